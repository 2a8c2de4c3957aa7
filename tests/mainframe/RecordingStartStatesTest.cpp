// What a recording's start leaves around it in the running frame with two
// simulated cameras: the Scenes pane without a selected row and the video
// out of shape editing; a delayed start that cannot start logs no start;
// while every camera is armed the message pane keeps what it showed.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "DvrRig.h"
#include "FramePanes.h"
#include "arena/ZQM_Arena.h"
#include "arena/ui/CArenaZonesPropPane.h"
#include "display/ui/CVideoPane.h"
#include "display/ui/CVideoView.h"
#include "experiments/ZQM_ExperimentList.h"
#include "framelib/ZQMStatusPanes.h"
#include "framelib/ZorvCommands.h"
#include "mainframe/MainFrmDvrStates.h"
#include "mainframe/MainFrmModeIds.h"
#include "settings/RecordingStartStopConditions.h"
#include "tracking/TrackingModeState.h"

namespace recording_start_states {

using namespace dvrtest;

CArenaZonesPropWnd* Scenes(CMainFrame& f, int i) {
  framepanes::PresentWithWindow(f, PaneId::kScene[i]);
  auto* pane = dynamic_cast<CArenaZonesPropPane*>(f.FindPane(PaneId::kScene[i]));
  return pane ? pane->GetArenaWindow() : nullptr;
}

CVideoView* ViewOf(CMainFrame& f, int i) {
  f.PresentPane(PaneId::kVideo[i]);
  Pump();
  auto* pane = dynamic_cast<CVideoPane*>(f.FindPane(PaneId::kVideo[i]));
  return pane ? pane->View() : nullptr;
}

void Command(CArenaZonesPropWnd& w, unsigned id) { framepanes::RunEnabledCommand(w, id); }

// Record from the DVR menu, and from a source's submenu, both find the
// zone being edited: the pane's row is dropped, the video leaves zone
// editing with no tool.
TEST(RecordingStartStates, RecordDropsTheScenesSelectionAndTheVideosEditing) {
  for (bool perSource : {false, true}) {
    SCOPED_TRACE(perSource ? "Source 1 > Record" : "DVR > Record");
    LiveRig live(QStringLiteral("RecordScenesSelection"), 2);
    CMainFrame& frame = StartReady(live, 2, false);
    frame.resize(1400, 900);
    frame.show();
    mftest::AddCurrentExperimentIn(live.recordings, "Scenes");
    CArenaZonesPropWnd* scenes = Scenes(frame, 0);
    CVideoView* view = ViewOf(frame, 0);
    ASSERT_TRUE(scenes && view);
    ASSERT_TRUE(PumpUntil([] { return IsVideoViewCreated(0); }, 10000));
    // The pane opened after the start shows the source's arena.
    if (!scenes->FindItem(ArenaRowId(0, 0, 0, 0))) scenes->RebuildGrid();
    if (!EngineOf(0)->GetArena()) Command(*scenes, ArenaPaneCmd::kAddArena);
    ASSERT_TRUE(PumpUntil([] { return !MainExperimentList().IsUpdateRunning(); }, 10000));
    Command(*scenes, ArenaPaneCmd::kAddStaticZone);
    // The user clicks the new zone's name: the video edits that zone.
    const int zone = EngineOf(0)->GetArena()->ZoneCount() - 1;
    scenes->GetGrid()->SetSelectedItem(scenes->FindItem(ArenaRowId(1, zone, 0, ArenaRow::kName)));
    Pump();
    Command(*scenes, ArenaPaneCmd::kDrawCircle);
    ASSERT_NE(scenes->GetGrid()->GetSelectedItem(), nullptr);
    ASSERT_TRUE(view->Edit().zoneMode);
    ASSERT_EQ(view->Edit().tool, VideoEditState::kCircle);

    if (perSource)
      mftest::Trigger(frame, QStringLiteral("DVR"), QStringLiteral("Record"));
    else
      frame.OnDvrRecord();
    ASSERT_TRUE(PumpUntil([&] { return Engine(0)->IsRecordingActive(); }));
    EXPECT_EQ(scenes->GetGrid()->GetSelectedItem(), nullptr);
    EXPECT_FALSE(view->Edit().zoneMode);
    EXPECT_FALSE(view->Edit().arenaMode);
    EXPECT_EQ(view->Edit().tool, VideoEditState::kPick);
    frame.OnDvrStop();
    ASSERT_TRUE(PumpUntil([] { return Finalised(0) && Finalised(1); }));
    ASSERT_TRUE(PumpUntil([] { return !MainExperimentList().IsUpdateRunning(); }, 10000));
    MainExperimentList().ClearExperiments();
    MainExperimentList().SetCurrentExperimentIndex(-1);
    MainExperimentList().SetCurrentOverlayIndex(-1);
  }
}

// A delayed start whose recording folder went away during the countdown:
// the user is told, and the log says nothing of a recording started.
TEST(RecordingStartStates, ADelayedStartThatCannotStartLogsNoStart) {
  RecordingStartStopConditions c = GetRecordingStartStopConditions();
  const RecordingStartStopConditions saved = c;
  for (bool allSources : {false, true}) {
    SCOPED_TRACE(allSources ? "all sources" : "source 1");
    LiveRig live(QStringLiteral("DelayedStartFails"), 2);
    CMainFrame& frame = StartReady(live, 2, false);
    c.startMode = 1;
    c.startDelay = 1;
    SetRecordingStartStopConditions(c);
    if (allSources) {
      frame.StartRecordingLocally(false);
      ASSERT_TRUE(frame.GetDvrState().namesReady);
      frame.SetDelayedStart(true);
    } else {
      frame.OnDvrSourceRecord(0);
      ASSERT_TRUE(frame.IsDelayedStartPending());
    }
    live.rig.boxes.Clear();
    // The recording folder goes while the countdown runs.
    const QString away = live.recordings.chopped(1) + QStringLiteral("-gone");
    ASSERT_TRUE(QDir().rename(live.recordings, away));
    ASSERT_TRUE(PumpUntil(
        [&] { return !frame.IsDelayedStartPending() && !frame.IsGlobalDelayedStartPending(); }, 20000));
    Pump();
    EXPECT_EQ(live.rig.boxes.Texts(),
              QStringList{QStringLiteral("C911 Recording folder doesn't exist. Please choose another one.")});
    EXPECT_EQ(live.rig.log.Count(QStringLiteral("C141")), 0) << live.rig.log.Messages("C141").join('|').toStdString();
    EXPECT_FALSE(Engine(0)->IsRecording());
    ASSERT_TRUE(QDir().rename(away, live.recordings));
  }
  SetRecordingStartStopConditions(saved);
}

// Card mode 0: the cameras armed while "Recording enabled" shows; while they
// wait armed, the status refreshes leave the message pane as it is.
TEST(RecordingStartStates, RecordingEnabledDoesNotCycleWhileEveryCameraIsArmed) {
  LiveRig live(QStringLiteral("ArmedMessagePane"), 0);
  CMainFrame& frame = StartReady(live, 0, false);
  mftest::AddCurrentExperimentIn(live.recordings, "Armed");
  ZQMStatusTextPane* message = frame.MessagePane();
  ASSERT_NE(message, nullptr);
  // Tracking the animal: the objects are judged, recording is disabled...
  frame.OnModeCommand(ModeCmd::kObjectContour);
  ASSERT_EQ(frame.GetTrackingState()->GetTrackingMode(), TrackingModeState::kModeWholeBody);
  ASSERT_TRUE(PumpUntil([&] { return message->GetText().startsWith(QStringLiteral("Recording disabled")); }, 20000))
      << message->GetText().toStdString();
  // ...until tracking is switched off again.
  frame.OnModeCommand(ModeCmd::kObjectContour);
  ASSERT_EQ(frame.GetTrackingState()->GetTrackingMode(), 0);
  ASSERT_TRUE(PumpUntil([&] { return message->GetText() == QStringLiteral("Recording enabled"); }, 20000))
      << message->GetText().toStdString();
  ChooseWhenEnabled(frame, DvrCmd::kArm);
  ASSERT_TRUE(frame.GetTrackingState()->AreAllCamerasArmed());
  const QString shown = message->GetText();
  for (int refresh = 0; refresh < 8; ++refresh) {
    frame.OnTimer(FrameTimer::kStatus);
    Pump();
    EXPECT_EQ(message->GetText(), shown) << refresh;
  }
  ChooseWhenEnabled(frame, DvrCmd::kArm);
  EXPECT_FALSE(frame.GetTrackingState()->AreAllCamerasArmed());
  MainExperimentList().ClearExperiments();
  MainExperimentList().SetCurrentExperimentIndex(-1);
  MainExperimentList().SetCurrentOverlayIndex(-1);
}

// Armed first, then tracking judges the objects unreasonably large: the
// disabled message would alternate with an empty text at every refresh; while
// every camera waits armed the pane keeps what it showed.
TEST(RecordingStartStates, ObjectsJudgedTooLargeWhileArmedLeaveTheMessagePaneAlone) {
  LiveRig live(QStringLiteral("ArmedTooLarge"), 0);
  CMainFrame& frame = StartReady(live, 0, false);
  mftest::AddCurrentExperimentIn(live.recordings, "ArmedTooLarge");
  ZQMStatusTextPane* message = frame.MessagePane();
  ASSERT_NE(message, nullptr);
  ChooseWhenEnabled(frame, DvrCmd::kArm);
  ASSERT_TRUE(frame.GetTrackingState()->AreAllCamerasArmed());
  frame.OnModeCommand(ModeCmd::kObjectContour);
  ASSERT_EQ(frame.GetTrackingState()->GetTrackingMode(), TrackingModeState::kModeWholeBody);
  ASSERT_TRUE(PumpUntil([&] { return !frame.GetTrackingState()->IsClockPresent(); }, 20000))
      << "the demo cameras' objects are judged too large once tracked";
  ASSERT_TRUE(frame.GetTrackingState()->AreAllCamerasArmed());
  const QString shown = message->GetText();
  for (int refresh = 0; refresh < 6; ++refresh) {
    frame.OnTimer(FrameTimer::kStatus);
    Pump();
    EXPECT_EQ(message->GetText(), shown) << refresh;
  }
  frame.OnModeCommand(ModeCmd::kObjectContour);
  ChooseWhenEnabled(frame, DvrCmd::kArm);
  EXPECT_FALSE(frame.GetTrackingState()->AreAllCamerasArmed());
  MainExperimentList().ClearExperiments();
  MainExperimentList().SetCurrentExperimentIndex(-1);
  MainExperimentList().SetCurrentOverlayIndex(-1);
}

}  // namespace recording_start_states
