// The analysis of the sessions on the running frame's worker: the
// parameters pane's start reaches the frame, the sessions are replayed,
// WM_USER+17 shows the progress and ends the run; a restart stops and joins
// the running run first, and the replaced run's end (its run number) ends
// nothing and shows nothing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "MainFrameRig.h"
#include "analysis/AnalysisFixtures.h"
#include "analysis/AnalysisRun.h"
#include "analysis/ZQM_AnalElem.h"
#include "analysis/ui/CAnalParamPropPane.h"
#include "engine/SourceEngine.h"
#include "experiments/ZQM_ExperimentList.h"
#include "mainframe/MainFrm.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

using namespace mftest;

namespace {

template <class Pred>
bool WaitFor(Pred done) {
  for (int i = 0; i < 4000 && !done(); ++i) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

struct AnalysisFrame : ::testing::Test {
  void SetUp() override { InstallSourceEngineFactory(); }
  CMainFrame& Start() {
    CMainFrame& f = rig.Start({1, true, true});
    EXPECT_TRUE(f.Create());
    g_pMainFrame = &f;
    f.show();
    f.OnActivate();
    Pump();
    EXPECT_TRUE(WaitFor([&] { return !f.IsInitializingCameras(); }));
    return f;
  }
  void TearDown() override {
    if (rig.frame) rig.frame->JoinWorkers();
    Pump();
    ZQM_ExperimentList& list = MainExperimentList();
    list.SetCurrentExperimentIndex(-1);
    list.experiments.clear();
    AnalysisElements().Clear();
    g_pMainFrame = nullptr;
    rig.CloseFrame();
    SetVideoSourceEngineFactory(nullptr);
  }
  Rig rig{QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())};
};

}  // namespace

TEST_F(AnalysisFrame, ARestartedRunsEndIsIgnoredAndTheNewRunEndsOnce) {
  CMainFrame& f = Start();
  std::atomic<int> runs{0};
  std::atomic<bool> finish{false};
  f.modeHooks.prepareAnalysis = nullptr;
  f.modeHooks.analyseAllSessions = [&](const std::atomic<bool>& stop,
                                       const std::function<void(uint32_t, uint32_t)>& progress) {
    ++runs;
    progress(0, 2);
    while (!stop.load() && !finish.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !stop.load();
  };
  std::vector<bool> shown;
  f.modeHooks.analysisShown = [&](bool results) { shown.push_back(results); };

  ASSERT_TRUE(f.RestartSessionAnalysis());
  ASSERT_TRUE(WaitFor([&] { return runs.load() == 1; }));
  // The restart stops and joins the first run before the second begins;
  // the first one's end message is still on its way.
  ASSERT_TRUE(f.RestartSessionAnalysis());
  ASSERT_TRUE(WaitFor([&] { return runs.load() == 2; }));
  Pump();
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(MainExperimentList().IsAnalysisRunning());

  finish = true;
  ASSERT_TRUE(WaitFor([&] { return !shown.empty(); }));
  Pump();
  EXPECT_EQ(shown, std::vector<bool>{true});
  EXPECT_FALSE(MainExperimentList().IsAnalysisRunning());

  // A stop asked for without waiting ends the run once, without results.
  finish = false;
  shown.clear();
  ASSERT_TRUE(f.RestartSessionAnalysis());
  ASSERT_TRUE(WaitFor([&] { return runs.load() == 3; }));
  f.RequestSessionAnalysisStop();
  ASSERT_TRUE(WaitFor([&] { return !shown.empty(); }));
  Pump();
  EXPECT_EQ(shown, std::vector<bool>{false});
}

TEST_F(AnalysisFrame, ThePanesStartReplaysTheSessionsOnTheFramesWorker) {
  CMainFrame& f = Start();
  VideoSource* source = g_pVideoSources[0].load();
  ASSERT_NE(source, nullptr);
  auto* engine = dynamic_cast<SourceEngine*>(source->GetEngine());
  ASSERT_NE(engine, nullptr);
  {
    platform::CSLock lock(engine->Lock());
    engine->SetTrackingFrameRate(afx::kRate);
    if (!engine->GetArena()) engine->SetArena(new ZQM_Arena(0, QStringLiteral("Arena")));
    afx::AddZone(*engine, "Center", 100, 100, 20, 0);
  }
  ASSERT_EQ(engine->GetFrameHeight(), afx::kH);  // the rows the track file flips
  RebuildAnalysisElements(AnalysisElements(), ProgramExperimentSources());
  ASSERT_EQ(AnalysisElements().Count(), 2);

  // Two sessions: 10 and 20 records inside the zone.
  ZQM_ExperimentList& list = MainExperimentList();
  const std::string root = (rig.folder + QStringLiteral("/rec/")).toStdString();
  std::filesystem::create_directories(root + "E");
  list.ReadFolder(root);
  auto e = std::make_unique<ZQM_Experiment>();
  e->name = "E";
  e->versionMajor = 4;
  e->versionMinor = 1;
  e->versionBuild = 1;
  for (int k : {10, 20}) {
    auto s = std::make_unique<ZQM_Trial>();
    s->number = int32_t(e->sessions.size());
    s->trackFileName = "s" + std::to_string(s->number) + ".tvtk";
    std::vector<afx::Pt> walk;
    afx::Repeat(walk, {20, 20}, 2);
    afx::Repeat(walk, {100, 100}, k);
    afx::Repeat(walk, {20, 20}, 2);
    afx::WriteTrack(root + "E/" + s->trackFileName, 3, {0}, afx::Walk(walk));
    e->sessions.push_back(std::move(s));
  }
  list.experiments.push_back(std::move(e));
  list.SetCurrentExperimentIndex(0);

  std::vector<bool> shown;
  const auto show = f.modeHooks.analysisShown;
  f.modeHooks.analysisShown = [&](bool results) {
    shown.push_back(results);
    show(results);
  };
  GetAnalysisPaneHooks().startRun();
  ASSERT_TRUE(WaitFor([&] { return !shown.empty(); }));
  Pump();
  EXPECT_EQ(shown, std::vector<bool>{true});
  ZQM_ExperimentAnalysis& a = MainAnalysis();
  EXPECT_TRUE(a.IsAnalysisDone());
  EXPECT_FALSE(list.IsAnalysisRunning());
  EXPECT_EQ(a.GetDoneCount(), 2);
  ASSERT_EQ(a.groups.size(), 2u);
  // The zone's entry in each session, timed one step per record inside
  // (threshold 0: confirmed on the first, with the step into the zone).
  for (size_t g = 0; g < 2; ++g) {
    ASSERT_EQ(a.groups[g]->results.size(), 2u);
    const AnalysisSessionValues& v = a.groups[g]->results[1]->values[0];
    EXPECT_EQ(v.count, 1);
    EXPECT_NEAR(v.value[0], (g == 0 ? 10 : 20) / double(afx::kRate), 1e-9);
  }
  platform::CSLock lock(engine->Lock());
  EXPECT_FALSE(engine->IsAnalysisRunning());
}
