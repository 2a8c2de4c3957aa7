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
#include "app/ZorvUtil.h"
#include "framelib/ZQMPropertyGrid.h"
#include "framelib/ZQMStatusPanes.h"
#include "tracking/TrackingModeState.h"

namespace analysis_worker_test {

using namespace mftest;

namespace {

using mftest::WaitFor;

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

// Experiment "E" in the rig's recording folder, which the list reads as its
// own; the test adds its sessions and track files under root + "E/".
std::unique_ptr<ZQM_Experiment> NewExperimentE(const QString& folder, std::string& root) {
  root = (folder + QStringLiteral("/rec/")).toStdString();
  std::filesystem::create_directories(root + "E");
  MainExperimentList().ReadFolder(root);
  auto e = std::make_unique<ZQM_Experiment>();
  e->name = "E";
  e->versionMajor = 4;
  e->versionMinor = 1;
  e->versionBuild = 1;
  return e;
}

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

// The progress pane of a run begins at "0 %", whatever it showed before,
// and shows none of the counts a replaced run had posted before the
// restart joined it (those messages are still queued when the new run
// begins).
TEST_F(AnalysisFrame, ARunsProgressStartsAtNothingAndAReplacedRunsCountsAreNotShown) {
  CMainFrame& f = Start();
  auto* pane = dynamic_cast<ZQMRecordingProgressPane*>(f.FindStatusPane(50150));
  ASSERT_NE(pane, nullptr);
  std::atomic<int> runs{0};
  std::atomic<bool> posted{false}, finish{false};
  f.modeHooks.prepareAnalysis = nullptr;
  f.modeHooks.analyseAllSessions = [&](const std::atomic<bool>& stop,
                                       const std::function<void(uint32_t, uint32_t)>& progress) {
    const int run = ++runs;
    if (run == 1) {
      progress(1, 4);
      progress(3, 4);
      posted = true;
    }
    while (!stop.load() && !finish.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (run == 2 && !stop.load()) progress(1, 2);
    return !stop.load();
  };
  std::vector<bool> shown;
  f.modeHooks.analysisShown = [&](bool results) { shown.push_back(results); };
  // What the last recording left on the pane.
  pane->SetText(QStringLiteral("00:00:03 (1.2 MB) recorded - est. 10:00:00 (9.0 GB) remaining"));
  pane->SetPercent(60);

  ASSERT_TRUE(f.RestartSessionAnalysis());
  EXPECT_EQ(pane->GetText(), QStringLiteral("0 %"));
  EXPECT_EQ(pane->GetPercent(), 0);
  // No event loop meanwhile: the first run's reports wait in the queue.
  for (int i = 0; i < 4000 && !posted.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(posted.load());
  ASSERT_TRUE(f.RestartSessionAnalysis());
  Pump();
  EXPECT_EQ(pane->GetText(), QStringLiteral("0 %"));
  EXPECT_EQ(pane->GetPercent(), 0);

  finish = true;
  ASSERT_TRUE(WaitFor([&] { return !shown.empty(); }));
  Pump();
  EXPECT_EQ(shown, std::vector<bool>{true});
  EXPECT_EQ(pane->GetText(), QStringLiteral("50 %"));
  EXPECT_EQ(pane->GetPercent(), 50);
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
  std::string root;
  auto e = NewExperimentE(rig.folder, root);
  ZQM_ExperimentList& list = MainExperimentList();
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

// An analysis setting changed in the parameters pane while the frame's
// worker is replaying the sessions, with the camera running: the run is
// stopped and joined before the object selection is written, the analysis
// starts again and ends once, with every session of the new run. The worker
// is held inside its first session until the pane's stop reaches it, so the
// change always falls in the middle of a run; a ThreadSanitizer build checks
// that nothing the worker reads is written under it.
TEST_F(AnalysisFrame, AnObjectChangeMidRunStopsAndJoinsTheReplayThenRunsAgain) {
  CMainFrame& f = Start();
  ASSERT_FALSE(f.IsInitializingCameras());
  VideoSource* source = g_pVideoSources[0].load();
  ASSERT_NE(source, nullptr);
  auto* engine = dynamic_cast<SourceEngine*>(source->GetEngine());
  ASSERT_NE(engine, nullptr);
  // The camera keeps tracking its animal (two LEDs) through the whole test.
  ASSERT_NE(f.GetTrackingState(), nullptr);
  f.GetTrackingState()->SetTrackingMode(2);
  {
    platform::CSLock lock(engine->Lock());
    engine->SetTrackingMode(2);
    engine->SetTrackingFrameRate(afx::kRate);
    engine->GetTrackedAnimal()->leds[0].active = true;
    engine->GetTrackedAnimal()->leds[1].active = true;
    if (!engine->GetArena()) engine->SetArena(new ZQM_Arena(0, QStringLiteral("Arena")));
    afx::AddZone(*engine, "Center", 100, 100, 20, 0);
  }
  ASSERT_TRUE(WaitFor([&] { return FramesOf(engine) > 3; }, 10000));
  RebuildAnalysisElements(AnalysisElements(), ProgramExperimentSources());
  ASSERT_EQ(AnalysisElements().Count(), 2);

  // The pane follows LED 1 before any session exists (nothing runs yet).
  auto wnd = std::make_unique<CAnalParamPropWnd>(nullptr, MainAnalysis());
  wnd->RebuildGrid();
  auto item = [&](uint32_t index) {
    return dynamic_cast<CZQMPropertyGridItemEnum*>(wnd->GetGrid()->FindItem(MakeItemId(0, index, 0)));
  };
  ASSERT_NE(item(100), nullptr) << "the object item shows in LED mode";
  item(100)->OnValueChanged("Position of Object");
  ASSERT_NE(item(101), nullptr);
  item(101)->OnValueChanged("LED 1");
  ASSERT_EQ(AnalysisElements().Global()->ledIndex, 0);

  // Four sessions: LED 2 inside the zone for k records, LED 1 never.
  std::string root;
  auto e = NewExperimentE(rig.folder, root);
  ZQM_ExperimentList& list = MainExperimentList();
  const std::vector<int> inside = {10, 20, 30, 40};
  for (int k : inside) {
    auto s = std::make_unique<ZQM_Trial>();
    s->number = int32_t(e->sessions.size());
    s->trackFileName = "s" + std::to_string(s->number) + ".tvtk";
    std::vector<afx::Rec> recs;
    auto add = [&](float x, float row, int n) {
      for (int i = 0; i < n; ++i)
        recs.push_back({1.0 + double(recs.size()) / afx::kRate, {{300, 300}, {x, row}}});
    };
    add(20, 20, 2);
    add(100, 100, k);
    add(20, 20, 2);
    afx::WriteTrack(root + "E/" + s->trackFileName, 1, {0, 1}, recs);
    e->sessions.push_back(std::move(s));
  }
  list.experiments.push_back(std::move(e));
  list.SetCurrentExperimentIndex(0);

  // The frame's job, held after its first session until it is told to stop.
  std::atomic<int> runs{0};
  std::atomic<bool> held{false};
  const auto job = f.modeHooks.analyseAllSessions;
  ASSERT_TRUE(job);
  f.modeHooks.analyseAllSessions = [&, job](const std::atomic<bool>& stop,
                                            const std::function<void(uint32_t, uint32_t)>& progress) {
    const int run = ++runs;
    return job(stop, [&, run](uint32_t done, uint32_t total) {
      progress(done, total);
      if (run != 1) return;
      held = true;
      while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  };
  std::vector<bool> shown;
  const auto show = f.modeHooks.analysisShown;
  f.modeHooks.analysisShown = [&](bool results) {
    shown.push_back(results);
    if (show) show(results);
  };

  GetAnalysisPaneHooks().startRun();
  ASSERT_TRUE(WaitFor([&] { return held.load(); }, 20000));
  EXPECT_TRUE(list.IsAnalysisRunning());
  EXPECT_LT(MainAnalysis().GetDoneCount(), int32_t(inside.size()));

  // Mid-run: the pane writes the selection every source's events follow.
  item(101)->OnValueChanged("LED 2");
  // The new run's worker starts on its own thread.
  EXPECT_TRUE(WaitFor([&] { return runs.load() == 2; }, 20000)) << "the change started the analysis again";
  for (int32_t i = 0; i < AnalysisElements().Count(); ++i) EXPECT_EQ(AnalysisElements().At(i)->ledIndex, 1) << i;
  {
    platform::CSLock lock(engine->Lock());
    for (int32_t i = 0; i < engine->GetAnalEventCount(); ++i) EXPECT_EQ(engine->GetAnalEvent(i)->activeLed, 1) << i;
  }

  ASSERT_TRUE(WaitFor([&] { return !shown.empty(); }, 20000));
  Pump();
  // The replaced run's end shows nothing; the new one ends once, complete,
  // and follows LED 2 into the zone.
  EXPECT_EQ(shown, std::vector<bool>{true});
  ZQM_ExperimentAnalysis& a = MainAnalysis();
  EXPECT_TRUE(a.IsAnalysisDone());
  EXPECT_FALSE(list.IsAnalysisRunning());
  EXPECT_EQ(a.GetDoneCount(), int32_t(inside.size()));
  ASSERT_EQ(a.groups.size(), inside.size());
  for (size_t g = 0; g < inside.size(); ++g) {
    ASSERT_EQ(a.groups[g]->results.size(), 2u);
    const AnalysisSessionValues& v = a.groups[g]->results[1]->values[0];
    EXPECT_EQ(v.count, 1) << g;
    EXPECT_NEAR(v.value[0], inside[g] / double(afx::kRate), 1e-9) << g;
  }
  platform::CSLock lock(engine->Lock());
  EXPECT_FALSE(engine->IsAnalysisRunning());
}

}  // namespace analysis_worker_test
