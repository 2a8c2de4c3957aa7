// The settings panes around a recording in the running frame (locked from
// the start of every source's recording until the last has ended), and the
// sessions view and analysis groups refreshed when a session's track file
// is complete (recorder status 10).
#include <gtest/gtest.h>

#include "../experiments/ExperimentFixtures.h"
#include "DvrRig.h"
#include "analysis/AnalysisRun.h"
#include "analysis/ui/CTrackViewPanes.h"
#include "experiments/ZQM_ExperimentList.h"
#include "experiments/ui/CTrialsView.h"
#include "panes/PropPanes.h"
#include "tracking/TrackingModeState.h"

using namespace dvrtest;

namespace {

// The rows each pane locks while recording: the global pane's NetBIOS name,
// a source pane's first calibration row, a tracking pane's fill-all row.
struct PaneRows {
  bool global, source[2], tracking[2];
};

PaneRows ReadOnlyRows() {
  PaneRows r{};
  r.global = g_pPropWndGlobal->FindItem(CPropWndGlobal::kNetBiosNameId)->GetReadOnly();
  for (int i = 0; i < 2; ++i) {
    r.source[i] = g_pPropWndRec[i]->FindItem(701)->GetReadOnly();
    CZQMPropertyGridItem* fill =
        g_pPropWndTracker[i]->FindItem(CPropWndTracker::Id(CPropWndTracker::kVisualizationKind, 0, 1024));
    r.tracking[i] = fill && fill->GetReadOnly();
  }
  return r;
}

std::string Describe(const PaneRows& r) {
  return "global " + std::to_string(r.global) + " source " + std::to_string(r.source[0]) +
         std::to_string(r.source[1]) + " tracking " + std::to_string(r.tracking[0]) + std::to_string(r.tracking[1]);
}

bool AllAre(const PaneRows& r, bool readOnly) {
  return r.global == readOnly && r.source[0] == readOnly && r.source[1] == readOnly && r.tracking[0] == readOnly &&
         r.tracking[1] == readOnly;
}

// An experiment read from the recording folder, current.
// A pane of the frame opened from the View menu, with its window (the
// frame of these tests is never shown, which would make it).
void Present(CMainFrame& frame, unsigned id) {
  frame.PresentPane(id);
  if (CZorvPane* pane = frame.FindPane(id); pane && !pane->HasWindow()) pane->CreatePaneWindow();
}

ZQM_Experiment& ReadExperiment(const QString& folder, const fx::Experiment& e) {
  ZQM_ExperimentList& list = MainExperimentList();
  list.ClearExperiments();
  fx::WriteExperiment(folder.toStdString(), "E", e);
  list.ReadFolder(folder.toStdString());
  EXPECT_EQ(list.experiments.size(), 1u);
  list.SetCurrentExperimentIndex(0);
  return *list.GetCurrentExperiment();
}

void ForgetExperiments() {
  ZQM_ExperimentList& list = MainExperimentList();
  list.ClearExperiments();
  list.SetCurrentExperimentIndex(-1);
  list.SetCurrentSessionIndex(-1);
}

}  // namespace

TEST(DvrPanes, SettingsPanesAreLockedWhileTheCamerasRecord) {
  LiveRig live(QStringLiteral("DvrPanesLock"), 3, QStringLiteral("Standalone"));
  CMainFrame& frame = live.Start(3);
  live.rig.boxes.Clear();
  ASSERT_TRUE(WaitForFrames());
  frame.GetDvrState().saveSettings = [] {};
  ReadExperiment(live.recordings, fx::Experiment{});
  frame.GetDvrState().naming.reset();  // the experiment is read now
  for (unsigned id : {PaneId::kGlobalConfig, PaneId::kSource[0], PaneId::kSource[1], PaneId::kTracking[0],
                      PaneId::kTracking[1]})
    Present(frame, id);
  ASSERT_TRUE(g_pPropWndGlobal && g_pPropWndRec[0] && g_pPropWndRec[1] && g_pPropWndTracker[0] &&
              g_pPropWndTracker[1])
      << g_pPropWndGlobal << g_pPropWndRec[0] << g_pPropWndRec[1] << g_pPropWndTracker[0] << g_pPropWndTracker[1];
  frame.RefreshPropertyPanes();
  for (int i = 0; i < 2; ++i) g_pPropWndTracker[i]->RefreshItemStates();
  ASSERT_TRUE(AllAre(ReadOnlyRows(), false)) << Describe(ReadOnlyRows());

  frame.OnDvrRecord();
  ASSERT_EQ(live.rig.boxes.Count(), 0) << live.rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
  ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }));
  PumpFor(300);  // both recorders' starts (status 1) reach the frame
  EXPECT_TRUE(AllAre(ReadOnlyRows(), true)) << Describe(ReadOnlyRows());
  // A pane laid out again while recording stays locked.
  g_pPropWndRec[1]->RebuildGrid();
  EXPECT_TRUE(g_pPropWndRec[1]->FindItem(701)->GetReadOnly());

  frame.OnDvrStop();
  ASSERT_TRUE(WaitStopped());
  PumpFor(300);  // the recorders' ends (status 0)
  EXPECT_TRUE(AllAre(ReadOnlyRows(), false)) << Describe(ReadOnlyRows());

  {
    SCOPED_TRACE("one camera of two: the other's recording keeps the lock rule's state");
    frame.StartSourceRecording(0, true);
    ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive(); }));
    PumpFor(300);
    EXPECT_FALSE(frame.GetTrackingState()->IsSourceSettingsLocked(0));
    EXPECT_FALSE(ReadOnlyRows().source[0]);
    frame.StopSourceRecording(0);
    ASSERT_TRUE(PumpUntil([] { return Finalised(0); }));
    PumpFor(300);
    EXPECT_TRUE(AllAre(ReadOnlyRows(), false)) << Describe(ReadOnlyRows());
  }
  ForgetExperiments();
}

// Session 1's track file is written by its recording; session 2's is done.
TEST(DvrPanes, ACompleteTrackFileRefreshesItsSessionRowAndTheGroups) {
  Rig rig(QStringLiteral("DvrPanesTrack"));
  CMainFrame& frame = StartFileModeFrame(rig);
  const QString root = rig.folder + QStringLiteral("/rec");
  QDir().mkpath(root);
  fx::Experiment spec;
  for (int i = 0; i < 2; ++i) {
    fx::Session s;
    s.number = i;
    s.source = uint16_t(i);
    s.track = "t" + std::to_string(i) + ".dvt";
    spec.sessions.push_back(s);
  }
  const std::string folder = root.toStdString() + "/E/";
  fx::WriteExperiment(root.toStdString(), "E", spec);
  fx::WriteFile(folder + "t0.dvt", fx::Bytes{});  // being written
  fx::WriteFile(folder + "t1.dvt", fx::TrackFile(3, 0, 0, false, 65.0));
  ZQM_Experiment& e = ReadExperiment(root, spec);
  ASSERT_EQ(e.sessions.size(), 2u);
  Present(frame, PaneId::kSessions);
  Present(frame, PaneId::kTrackGroupView);
  ASSERT_TRUE(IsTrialsViewOpen());
  ASSERT_TRUE(IsGroupTrackViewOpen());
  CTrialsView* view = GetTrialsView();
  view->FillGrid();
  UGTrialsGrid& grid = *view->Grid();
  ASSERT_EQ(grid.GetNumberRows(), 2);
  constexpr int kDurationColumn = 23;
  EXPECT_EQ(grid.QuickGetText(kDurationColumn, 0), QStringLiteral("N/A"));
  {
    std::lock_guard<platform::CriticalSection> guard(Engine(0)->EngineLock());
    Engine(0)->SetSessionIndex(0);
  }
  ZQM_ExperimentAnalysis& analysis = MainAnalysis();
  analysis.ClearGroups();
  fx::WriteFile(folder + "t0.dvt", fx::TrackFile(3, 0, 0, false, 3725.0));

  {
    SCOPED_TRACE("while an analysis runs its groups stay as they are");
    MainExperimentList().SetAnalysisRunning(true);
    frame.OnRecorderStatus(10, 0);
    MainExperimentList().SetAnalysisRunning(false);
    EXPECT_EQ(grid.QuickGetText(kDurationColumn, 0), QStringLiteral("01:02:05"));
    EXPECT_TRUE(analysis.groups.empty());
  }
  grid.QuickSetText(kDurationColumn, 0, QString());
  frame.OnRecorderStatus(10, 0);
  EXPECT_EQ(grid.QuickGetText(kDurationColumn, 0), QStringLiteral("01:02:05"));
  EXPECT_EQ(grid.QuickGetText(kDurationColumn, 1), QStringLiteral("00:01:05"));
  EXPECT_EQ(analysis.CountGroupSessions(), 2);
  // An index out of range names no source.
  frame.OnRecorderStatus(10, 8);
  analysis.ClearGroups();
  ForgetExperiments();
}

// The frame threads of a frame that was shut down hold no flag for the next
// frame of the same process: its cameras deliver frames and record.
TEST(DvrPanes, ASecondFrameOfTheProcessRecords) {
  {
    LiveRig first(QStringLiteral("DvrPanesFirst"), 2);
    first.Start(2);
    ASSERT_TRUE(WaitForFrames());
  }
  for (auto& row : g_HoldFlags)
    for (auto& hold : row) EXPECT_EQ(hold.load(), 0);
  LiveRig live(QStringLiteral("DvrPanesSecond"), 2);
  CMainFrame& frame = StartReady(live, 2, true);
  frame.OnDvrRecord();
  ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }));
  PumpFor(1000);
  frame.OnDvrStop();
  ASSERT_TRUE(WaitStopped());
  for (int i = 0; i < 2; ++i) {
    const QString stem = live.recordings + Today() + QStringLiteral("001_%1").arg(i + 1);
    const int frames = ProbeFrames(stem + QStringLiteral(".AVI"));
    EXPECT_GT(frames, 10);
    EXPECT_EQ(frames, DvtRecords(stem + QStringLiteral(".DVT")));
  }
}
