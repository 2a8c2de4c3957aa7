// The frame's own commands from its menus, as the user runs them: Help >
// "User Manual", the states of the File, Help and View items, Expand telling the
// current overlay, the status bar's recording indicator and motion measure,
// and the Chart and Table views' log entries.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenuBar>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <set>

#include "DvrRig.h"
#include "analysis/AnalysisRun.h"
#include "display/ui/CVideoView.h"
#include "experiments/ZQM_ExperimentList.h"
#include "framelib/ZQMStatusPanes.h"
#include "framelib/ZorvCommands.h"
#include "mainframe/MainFrmDvrStates.h"
#include "mainframe/MainFrmModeIds.h"
#include "tracking/TrackingModeState.h"

using namespace dvrtest;

namespace {

// The action of a menu item found by its text, as the user sees the menus.
QAction* MenuItem(QMainWindow& frame, const QStringList& path) {
  QList<QAction*> actions = frame.menuBar()->actions();
  QAction* found = nullptr;
  for (const QString& text : path) {
    found = nullptr;
    for (QAction* a : actions)
      if (a->text() == text) found = a;
    if (!found) return nullptr;
    if (found->menu()) {
      emit found->menu()->aboutToShow();
      actions = found->menu()->actions();
    }
  }
  return found;
}

// A command of the frame's menus and toolbars, its state brought up to date
// first as the shown menu does. As a user waits for a greyed button, the
// command is given until it is enabled: the frame's status refresh enables
// Record a moment after the cameras' first frames, later on a busy machine.
void RunCommand(CMainFrame& frame, unsigned id) {
  QAction* a = frame.Actions().Find(id);
  ASSERT_NE(a, nullptr) << id;
  ASSERT_TRUE(PumpUntil([&] {
    frame.Actions().Update();
    return a->isEnabled();
  }, 10000)) << id;
  a->trigger();
}

struct CommandsLiveFrame {
  LiveRig live;
  CMainFrame* frame = nullptr;
  // Card mode 2 (the BNC control box) unless given: Record starts at once.
  explicit CommandsLiveFrame(const QString& name, int cardMode = 2) : live(name, cardMode) {
    frame = &live.Start(cardMode);
    frame->resize(1600, 1000);
    frame->show();
    (void)QTest::qWaitForWindowExposed(frame);
    EXPECT_TRUE(WaitForFrames());
    live.rig.boxes.Clear();
  }
  ~CommandsLiveFrame() {
    MainExperimentList().ClearExperiments();
    MainExperimentList().SetCurrentExperimentIndex(-1);
    MainExperimentList().SetCurrentOverlayIndex(-1);
  }
};

QColor PaneColour(QWidget* pane) {
  pane->repaint();
  const QImage image = pane->grab().toImage();
  return image.pixelColor(image.width() / 2, image.height() / 2);
}

}  // namespace

// Help > "User Manual" with no manual beside the program: the box names the
// path where it was looked for.
TEST(FrameCommands, UserManualMissingShowsWhereItWasLookedFor) {
  mftest::Rig rig(QStringLiteral("frame-manual"));
  CMainFrame& frame = StartFileModeFrame(rig);
  QAction* item = MenuItem(frame, {QStringLiteral("&Help"), QStringLiteral("User &Manual")});
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(item->isEnabled());
  item->trigger();
  QString program = frame.GetProgramFolder();
  program.chop(1);
  const QString manual = QFileInfo(program).absolutePath() + QStringLiteral("/Manual/MorvexaV4Manual.pdf");
  EXPECT_EQ(rig.boxes.Texts(), QStringList{QStringLiteral("C907 Cannot find the manual at: ") + manual});
  EXPECT_EQ(rig.boxes.Captions(), QStringList{QStringLiteral("Morvexa")});
}

// The box for each way an open can end: nothing when the manual opened.
TEST(FrameCommands, UserManualFailuresAreToldByTheirOwnCodes) {
  const QString path = QStringLiteral("/opt/morvexa/Manual/MorvexaV4Manual.pdf");
  const struct {
    int result;
    QString text;
  } cases[] = {
      {CZorvMainFrame::kFileOpened, QString()},
      {2, QStringLiteral("C907 Cannot find the manual at: ") + path},
      {3, QStringLiteral("C907 Cannot find the manual at: ") + path},
      {31, QStringLiteral("C906 Apparently a PDF reader is not installed on this system. It is required to display "
                          "the help file.\nThe manual is at: ") + path},
      {5, QStringLiteral("C908 Error code 5 has occurred while trying to open ") + path + QLatin1Char('.')},
  };
  for (const auto& c : cases) EXPECT_EQ(CMainFrame::ManualFailureText(c.result, path), c.text) << c.result;
}

// While every camera records, Help > "User Manual" is disabled and does
// nothing; after Stop it is there again.
TEST(FrameCommands, UserManualIsDisabledWhileEveryCameraRecords) {
  LiveRig live(QStringLiteral("frame-manual-recording"), 2);
  CMainFrame& frame = StartReady(live, 2, false);
  QAction* item = MenuItem(frame, {QStringLiteral("&Help"), QStringLiteral("User &Manual")});
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->isEnabled());
  frame.OnDvrRecord();
  ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }));
  item = MenuItem(frame, {QStringLiteral("&Help"), QStringLiteral("User &Manual")});
  EXPECT_FALSE(item->isEnabled());
  live.rig.boxes.Clear();
  item->trigger();
  EXPECT_EQ(live.rig.boxes.Count(), 0);
  frame.OnDvrStop();
  ASSERT_TRUE(WaitStopped());
  ASSERT_TRUE(PumpUntil([&] {
    return MenuItem(frame, {QStringLiteral("&Help"), QStringLiteral("User &Manual")})->isEnabled();
  }));
}

// The states the menus show in File mode without open files: the eight All
// Windows items are hidden, External Equipment (a camera-mode command) is
// hidden, the Extractor needs open files, the manual and About are there.
TEST(FrameCommands, FileModeItemStates) {
  mftest::Rig rig(QStringLiteral("frame-item-states"));
  CMainFrame& frame = StartFileModeFrame(rig);
  frame.Actions().Update();
  const struct {
    unsigned id;
    bool shown, enabled;
  } cases[] = {
      {33049, false, true}, {33056, false, true}, {CMainFrame::kExternalEquipmentCommand, false, true},
      {32973, true, false}, {32891u, true, true}, {ZorvCmd::kAppAbout, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    QAction* a = frame.Actions().Find(c.id);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->isVisible(), c.shown);
    if (c.shown) {
      EXPECT_EQ(a->isEnabled(), c.enabled);
    }
  }
}

// Shrink, then Expand with an experiment and its overlay current: the
// message pane names the overlay.
TEST(FrameCommands, ExpandTellsTheCurrentOverlay) {
  mftest::Rig rig(QStringLiteral("frame-expand"));
  CMainFrame& frame = StartFileModeFrame(rig);
  frame.show();
  AddCurrentExperiment(rig.folder, "Expanded");
  QAction* shrink = frame.Actions().Find(32897);
  ASSERT_NE(shrink, nullptr);
  shrink->trigger();
  ASSERT_TRUE(frame.IsLayoutShrunk());
  frame.ClearMessagePane();
  shrink->trigger();
  ASSERT_FALSE(frame.IsLayoutShrunk());
  EXPECT_EQ(frame.MessagePane()->GetText(), QStringLiteral("Current Overlay: Master"));
  MainExperimentList().ClearExperiments();
  MainExperimentList().SetCurrentExperimentIndex(-1);
  MainExperimentList().SetCurrentOverlayIndex(-1);
}

// The recording indicator shows the program's own pictures: the idle one
// (grey) at start, the recording one (red) while both cameras record;
// paused, it blinks between the idle and the recording pictures from one
// refresh to the next.
TEST(FrameCommands, RecordingIndicatorShowsRecordingAndBlinksWhilePaused) {
  // The acquisition system's card: the local Pause pauses every source.
  CommandsLiveFrame f(QStringLiteral("frame-indicator"), 0);
  QWidget* indicator = f.frame->FindStatusPane(50147);
  ASSERT_NE(indicator, nullptr);
  f.frame->RefreshStatusBar();
  EXPECT_EQ(PaneColour(indicator), QColor(Qt::gray));
  RunCommand(*f.frame, DvrCmd::kRecord);
  ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }));
  ASSERT_TRUE(PumpUntil([&] { return f.frame->GetTrackingState()->AreAllSourcesRecording(); }));
  f.frame->RefreshStatusBar();
  EXPECT_EQ(PaneColour(indicator), QColor(Qt::red));
  RunCommand(*f.frame, DvrCmd::kPause);
  ASSERT_TRUE(PumpUntil([&] { return f.frame->GetTrackingState()->AreAllSourcesPaused(); }));
  std::set<QRgb> seen;
  for (int i = 0; i < 2; ++i) {
    f.frame->RefreshStatusBar();
    seen.insert(PaneColour(indicator).rgb());
  }
  EXPECT_EQ(seen, (std::set<QRgb>{QColor(Qt::red).rgb(), QColor(Qt::gray).rgb()}));
  RunCommand(*f.frame, DvrCmd::kStop);
  ASSERT_TRUE(PumpUntil([] { return Finalised(0) && Finalised(1); }));
  f.frame->RefreshStatusBar();
  EXPECT_EQ(PaneColour(indicator), QColor(Qt::gray));
}

// Tracking the whole body of the simulated animal, the motion measure pane
// shows the cameras' motion, not a constant.
TEST(FrameCommands, MotionMeasurePaneShowsTheTrackedMotion) {
  CommandsLiveFrame f(QStringLiteral("frame-motion"));
  AddCurrentExperimentIn(f.live.recordings, "Motion");
  RunCommand(*f.frame, ModeCmd::kObjectContour);
  ASSERT_EQ(f.frame->GetTrackingState()->GetTrackingMode(), TrackingModeState::kModeWholeBody);
  ZQMStatusTextPane* motion = f.frame->MotionPane();
  ASSERT_NE(motion, nullptr);
  EXPECT_TRUE(PumpUntil([&] {
    f.frame->RefreshStatusBar();
    return motion->GetText().toDouble() > 0.0;
  }, 10000)) << motion->GetText().toStdString();
}
