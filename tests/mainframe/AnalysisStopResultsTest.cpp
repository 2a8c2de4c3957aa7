// An analysis stopped from the parameters pane while the frame's worker
// replays the sessions: the run still ends as a finished one does, with
// the results of the sessions analysed so far shown in the chart.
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
#include "analysis/ui/CAnalysisGraphPane.h"
#include "engine/SourceEngine.h"
#include "experiments/ZQM_ExperimentList.h"
#include "framelib/ZorvCommands.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace analysis_stop_results {

using namespace mftest;

TEST(AnalysisStopResults, AStoppedRunShowsTheResultsOfTheSessionsAnalysedSoFar) {
  InstallSourceEngineFactory();
  Rig rig(QStringLiteral("analysis-stop-results"));
  CMainFrame& f = rig.Start({1, true, true});
  ASSERT_TRUE(CreateAndActivate(f));
  SourceEngine* engine = EngineOf(0);
  ASSERT_NE(engine, nullptr);
  {
    platform::CSLock lock(engine->Lock());
    engine->SetTrackingFrameRate(afx::kRate);
    if (!engine->GetArena()) engine->SetArena(new ZQM_Arena(0, QStringLiteral("Arena")));
    afx::AddZone(*engine, "Center", 100, 100, 20, 0);
  }
  RebuildAnalysisElements(AnalysisElements(), ProgramExperimentSources());

  // Six sessions, one group each, every one inside the zone for a while.
  const std::string root = (rig.folder + QStringLiteral("/rec/")).toStdString();
  std::filesystem::create_directories(root + "E");
  ZQM_ExperimentList& list = MainExperimentList();
  list.ReadFolder(root);
  auto e = std::make_unique<ZQM_Experiment>();
  e->name = "E";
  e->versionMajor = 4;
  e->versionMinor = 1;
  e->versionBuild = 1;
  constexpr int kSessions = 6;
  for (int k = 0; k < kSessions; ++k) {
    auto s = std::make_unique<ZQM_Trial>();
    s->number = k;
    s->trackFileName = "s" + std::to_string(k) + ".tvtk";
    std::vector<afx::Pt> walk;
    afx::Repeat(walk, {20, 20}, 2);
    afx::Repeat(walk, {100, 100}, 10 + k);
    afx::Repeat(walk, {20, 20}, 2);
    afx::WriteTrack(root + "E/" + s->trackFileName, 3, {0}, afx::Walk(walk));
    e->sessions.push_back(std::move(s));
  }
  list.experiments.push_back(std::move(e));
  list.SetCurrentExperimentIndex(0);

  f.PresentPane(PaneId::kAnalysisParameters);
  Pump();
  CAnalParamPropWnd* pane = AnalParamPropWnd();
  ASSERT_NE(pane, nullptr);
  auto command = [&](unsigned id) {
    CZorvCmdUI ui;
    pane->OnUpdateCommand(id, ui);
    if (!ui.enabled) return false;
    pane->OnCommand(id);
    return true;
  };

  // The sessions' files are busy (another part of the program writes a
  // session) while the user presses Analyze and then Stop.
  std::atomic<bool> release{false}, held{false};
  std::thread writer([&] {
    platform::CSLock lock(list.GetLock());
    held = true;
    for (int i = 0; i < 20000 && !release.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!held.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  LogWatch log;
  ASSERT_TRUE(command(AnalysisCmd::kAnalyze));
  ASSERT_TRUE(list.IsAnalysisRunning());
  ASSERT_TRUE(command(AnalysisCmd::kStop));
  release = true;
  writer.join();

  ZQM_ExperimentAnalysis& a = MainAnalysis();
  ASSERT_TRUE(WaitFor([&] { return !f.IsSessionAnalysisRunning() && log.Count(QStringLiteral("C228")) > 0; }, 30000))
      << "the stopped run ends with its results shown";
  Pump();
  EXPECT_TRUE(a.IsAnalysisDone());
  EXPECT_LT(a.GetDoneCount(), kSessions);
  ASSERT_EQ(a.groups.size(), size_t(kSessions));
  // The chart shows one bar set per group.
  CAnalysisGraphView* chart = AnalysisGraphView();
  ASSERT_NE(chart, nullptr);
  EXPECT_GT(chart->BarSetCount(), 0);
  // What was analysed counts; the groups the stop left are empty.
  for (int g = 0; g < kSessions; ++g) {
    const AnalysisResultRecord& zone = *a.groups[size_t(g)]->results[1];
    if (g < a.GetDoneCount()) {
      EXPECT_EQ(zone.n, 1) << g;
      EXPECT_NEAR(zone.statistic[0].mean, (10 + g) / double(afx::kRate), 1e-9) << g;
    } else {
      EXPECT_EQ(zone.n, 0) << g;
    }
  }

  list.SetCurrentExperimentIndex(-1);
  list.experiments.clear();
  AnalysisElements().Clear();
  f.JoinWorkers();
  g_pMainFrame = nullptr;
  rig.CloseFrame();
  SetVideoSourceEngineFactory(nullptr);
}

}  // namespace analysis_stop_results
