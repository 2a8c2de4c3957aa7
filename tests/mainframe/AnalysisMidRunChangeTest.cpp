// An analysis setting changed in the parameters pane while the frame's
// worker is replaying the sessions, with the camera running: the run is
// stopped and joined before the object selection is written, the analysis
// starts again and ends once, with every session of the new run. The worker
// is held inside its first session until the pane's stop reaches it, so the
// change always falls in the middle of a run; a ThreadSanitizer build checks
// that nothing the worker reads is written under it.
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
#include "app/ZorvUtil.h"
#include "engine/SourceEngine.h"
#include "experiments/ZQM_ExperimentList.h"
#include "mainframe/MainFrm.h"
#include "tracking/TrackingModeState.h"
#include "framelib/ZQMPropertyGrid.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

using namespace mftest;

namespace {

struct AnalysisMidRun : ::testing::Test {
  void SetUp() override { InstallSourceEngineFactory(); }
  void TearDown() override {
    wnd.reset();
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
  std::unique_ptr<CAnalParamPropWnd> wnd;
};

}  // namespace

TEST_F(AnalysisMidRun, AnObjectChangeStopsAndJoinsTheRunningReplayThenRunsAgain) {
  CMainFrame& f = rig.Start({1, true, true});
  ASSERT_TRUE(f.Create());
  g_pMainFrame = &f;
  f.show();
  f.OnActivate();
  WaitForCameraInitialisation(f);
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
  ASSERT_TRUE(WaitFor([&] { return engine->GetFrameCounter() > 3; }, 10000));
  RebuildAnalysisElements(AnalysisElements(), ProgramExperimentSources());
  ASSERT_EQ(AnalysisElements().Count(), 2);

  // The pane follows LED 1 before any session exists (nothing runs yet).
  wnd = std::make_unique<CAnalParamPropWnd>(nullptr, MainAnalysis());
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
  ZQM_ExperimentList& list = MainExperimentList();
  const std::string root = (rig.folder + QStringLiteral("/rec/")).toStdString();
  std::filesystem::create_directories(root + "E");
  list.ReadFolder(root);
  auto e = std::make_unique<ZQM_Experiment>();
  e->name = "E";
  e->versionMajor = 4;
  e->versionMinor = 1;
  e->versionBuild = 1;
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
