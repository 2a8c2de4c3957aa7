// A new lab user's first session on the demo cameras, through the real frame
// and its menus, toolbars, panes and dialogs, with a picture of the screen
// after every step: an experiment added, Object Contour tracking, an arena
// and a zone drawn with the mouse on the video, a zone event, a 20 s
// recording, Analyze, Export Results, the recording opened in File mode and
// played to its last frame. Every step is checked before its picture is
// taken, so the pictures of docs/first-session/ (made by scripts/screenshots)
// show what the program does.
//
// The pictures go into $MORVEXA_SCREENSHOTS_DIR, else into first-session/
// of this program's build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "support/AnswerFileDialog.h"
#include "mainframe/DvrRig.h"
#include "mainframe/UserSteps.h"
#include "analysis/AnalysisRun.h"
#include "analysis/ZQM_AnalElem.h"
#include "analysis/ui/CAnalParamPropPane.h"
#include "arena/ZQM_Arena.h"
#include "arena/ZQM_BasicZOI.h"
#include "arena/ui/CArenaZonesPropPane.h"
#include "display/ui/CVideoPane.h"
#include "display/ui/CVideoView.h"
#include "display/ZQD3DSurface.h"
#include "engine/FilePlaybackClock.h"
#include "events/EventTypes.h"
#include "events/ui/TrackEventsPane.h"
#include "experiments/ZQM_ExperimentList.h"
#include "experiments/ui/CAddNewExperDlg.h"
#include "experiments/ui/CExperView.h"
#include "experiments/ui/CTrialsView.h"
#include "framelib/ZQMEdits.h"
#include "framelib/ZQMPropertyGrid.h"
#include "framelib/ZorvCommands.h"
#include "mainframe/MainFrmDvrStates.h"
#include "mainframe/MainFrmModeIds.h"
#include "panes/ZQMCustomGridItem.h"
#include "tracking/TrackingModeState.h"
#include "tracking/ZQM_OneRat.h"
#include "video/VideoSourceTable.h"

using namespace dvrtest;
using namespace usersteps;

namespace {

constexpr char kExperiment[] = "Open Field 1";
constexpr int kRecordSeconds = 20;

QString OutputFolder() {
  const QByteArray env = qgetenv("MORVEXA_SCREENSHOTS_DIR");
  const QString dir = env.isEmpty() ? QStringLiteral(MORVEXA_TEST_BINARY_DIR "/first-session") : QString::fromLocal8Bit(env);
  QDir().mkpath(dir);
  return dir;
}

// The whole screen as the user sees it, once the panes have repainted.
void Shot(const QString& name) {
  PumpFor(400);
  const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  ASSERT_FALSE(image.isNull()) << name.toStdString();
  const QString path = OutputFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
  ASSERT_TRUE(image.save(path)) << path.toStdString();
}

class FirstSession : public ::testing::Test {
 protected:
  void TearDown() override {
    FilePlaybackClock::SetState(FilePlaybackClock::kStopped);
    CloseTheProgram(rig);
  }

  // A drag with the left button on the video of `source`, in frame pixels.
  void Drag(int source, QPointF from, QPointF to) { usersteps::Drag(*frame, source, from, to); }
  CZorvPane* Pane(unsigned id) { return frame->FindPane(id); }
  // No message box came up since the last look.
  void ExpectNoMessages() {
    EXPECT_EQ(rig.boxes.Count(), 0) << rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
    rig.boxes.Clear();
  }

  Rig rig{QStringLiteral("FirstSession")};
  CMainFrame* frame = nullptr;
};

}  // namespace

TEST_F(FirstSession, OnTheDemoCameras) {
  // The program started on the demo devices of scripts/run.
  qputenv("MORVEXA_DEVICES", QByteArray(MORVEXA_DEMO_DEVICES));
  aiowdm::sim::Install(devices::LoadSimDeviceConfig().ioCard);
  frame = &StartAsTheApplication(rig, 0);
  // As scripts/run starts it from a fresh home.
  ExpectStartsAsANewUser(rig.startedWith, QStringLiteral(MORVEXA_DEMO_DEVICES));
  ASSERT_TRUE(WaitForFrames());
  MainExperimentList().ClearExperiments();
  ASSERT_EQ(frame->FindToolBar(QStringLiteral("DVR")) != nullptr, true);
  ExpectNoMessages();
  ASSERT_NO_FATAL_FAILURE(Shot(QStringLiteral("01-started")));

  // View > Experiments, then the pane's "Add Exper": the name typed, Enter.
  ASSERT_NO_FATAL_FAILURE(Trigger(*frame, QStringLiteral("View"), QStringLiteral("Experiments")));
  CZorvPane* experiments = Pane(PaneId::kExperiments);
  ASSERT_NE(experiments, nullptr);
  bool dialogSeen = false;
  WhenModal([&](QWidget* w) {
    auto* d = dynamic_cast<CAddNewExperDlg*>(w);
    if (!d) {
      ADD_FAILURE() << "another window: " << w->windowTitle().toStdString();
      w->close();
      return;
    }
    dialogSeen = true;
    QTest::keyClicks(d->NameEdit(), QString::fromLatin1(kExperiment));
    ASSERT_NO_FATAL_FAILURE(Shot(QStringLiteral("02-new-experiment")));
    QTest::keyClick(d->NameEdit(), Qt::Key_Return);
  });
  ASSERT_NO_FATAL_FAILURE(ClickButton(experiments->GetToolBar(), ExperCmd::kAdd, experiments));
  ASSERT_TRUE(PumpUntil([] { return MainExperimentList().GetCurrentExperimentIndex() >= 0; }, 20000))
      << rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
  ASSERT_TRUE(dialogSeen);
  ZQM_Experiment* experiment = MainExperimentList().GetCurrentExperiment();
  ASSERT_NE(experiment, nullptr);
  ASSERT_EQ(experiment->name, kExperiment);
  const QString folder = QString::fromStdString(MainExperimentList().ExperimentFolder(*experiment));
  ASSERT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
  ExpectNoMessages();
  ASSERT_NO_FATAL_FAILURE(Shot(QStringLiteral("03-experiment-added")));

  // Tracker > Object Contour: both cameras find the animal.
  PumpFor(300);
  ASSERT_NO_FATAL_FAILURE(Trigger(*frame, QStringLiteral("Tracker"), QStringLiteral("Object Contour")));
  ASSERT_EQ(frame->GetTrackingState()->GetTrackingMode(), 1);
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(PumpUntil([i] {
      std::lock_guard<platform::CriticalSection> guard(Engine(i)->EngineLock());
      return Engine(i)->GetTrackedAnimal()->body.found;
    })) << "camera " << i + 1;
  ExpectNoMessages();
  ASSERT_NO_FATAL_FAILURE(Shot(QStringLiteral("04-object-contour")));

  // View > Source 1 > Scene: "Add arena", "Rectangle", a drag over the floor.
  ASSERT_NO_FATAL_FAILURE(Trigger(*frame, QStringLiteral("View"), QStringLiteral("Scene")));
  auto* scenes = dynamic_cast<CArenaZonesPropPane*>(Pane(PaneId::kScene[0]));
  ASSERT_NE(scenes, nullptr);
  CArenaZonesPropWnd* arenaRows = scenes->GetArenaWindow();
  ASSERT_NE(arenaRows, nullptr);
  ASSERT_NO_FATAL_FAILURE(ClickButton(scenes->GetToolBar(), ArenaPaneCmd::kAddArena, scenes));
  ASSERT_TRUE(WaitFor([] { return !MainExperimentList().IsUpdateRunning(); }, 10000));
  for (int i = 0; i < 2; ++i) ASSERT_NE(Engine(i)->GetArena(), nullptr) << i;
  ASSERT_NO_FATAL_FAILURE(ClickRow(arenaRows->GetGrid(), arenaRows->FindItem(ArenaRowId(0, 0, 0, 0))));
  ASSERT_NO_FATAL_FAILURE(ClickButton(scenes->GetToolBar(), ArenaPaneCmd::kDrawRectangle, scenes));
  ASSERT_TRUE(Pressed(scenes->GetToolBar(), ArenaPaneCmd::kDrawRectangle, scenes));
  ASSERT_NO_FATAL_FAILURE(Drag(0, {40, 20}, {600, 460}));
  ASSERT_EQ(Engine(0)->GetArena()->ShapeCount(), 1);
  ExpectNoMessages();
  ASSERT_NO_FATAL_FAILURE(Shot(QStringLiteral("05-arena")));

  // "Add static zone", its row chosen, "Rectangle", a drag in the middle.
  ASSERT_NO_FATAL_FAILURE(ClickButton(scenes->GetToolBar(), ArenaPaneCmd::kAddStaticZone, scenes));
  ASSERT_TRUE(WaitFor([] { return !MainExperimentList().IsUpdateRunning(); }, 10000));
  for (int i = 0; i < 2; ++i) ASSERT_EQ(Engine(i)->GetArena()->ZoneCount(), 1) << i;
  // The zone's Shapes row chosen: the shape drawn next is the zone's.
  ASSERT_NO_FATAL_FAILURE(ClickRow(arenaRows->GetGrid(), arenaRows->FindItem(ArenaRowId(1, 0, 0, ArenaRow::kZoneShapes))));
  // The arena's rectangle ended its tool: Rectangle is chosen again.
  ASSERT_FALSE(Pressed(scenes->GetToolBar(), ArenaPaneCmd::kDrawRectangle, scenes));
  ASSERT_NO_FATAL_FAILURE(ClickButton(scenes->GetToolBar(), ArenaPaneCmd::kDrawRectangle, scenes));
  ASSERT_TRUE(Pressed(scenes->GetToolBar(), ArenaPaneCmd::kDrawRectangle, scenes));
  ASSERT_NO_FATAL_FAILURE(Drag(0, {220, 140}, {420, 340}));
  ASSERT_EQ(Engine(0)->GetArena()->Zone(0)->ShapeCount(), 1);
  ExpectNoMessages();
  ASSERT_NO_FATAL_FAILURE(Shot(QStringLiteral("06-zone")));

  // View > Source 1 > Tracking Events: "Add Event", Target Zone, the zone,
  // Present in Zone.
  ASSERT_NO_FATAL_FAILURE(Trigger(*frame, QStringLiteral("View"), QStringLiteral("Tracking Events")));
  CZorvPane* eventsPane = Pane(PaneId::kTrackEvents[0]);
  ASSERT_NE(eventsPane, nullptr);
  CTrackEventsPropWnd* events = TrackEventsWnd(0);
  ASSERT_NE(events, nullptr);
  ASSERT_NO_FATAL_FAILURE(ClickButton(eventsPane->GetToolBar(), TrackEventsCmd::kAddEvent, eventsPane));
  ASSERT_EQ(Engine(0)->GetTrackEventCount(), 1);
  ASSERT_NO_FATAL_FAILURE(Choose(events->Item(0, TrackEventItem::kTarget), QStringLiteral("Zone")));
  const QString zoneChoice =
      ChoiceStartingWith(events->Item(0, TrackEventItem::kZone), Engine(0)->GetArena()->Zone(0)->GetCode());
  ASSERT_FALSE(zoneChoice.isEmpty());
  ASSERT_NO_FATAL_FAILURE(Choose(events->Item(0, TrackEventItem::kZone), zoneChoice));
  ASSERT_NO_FATAL_FAILURE(Choose(events->Item(0, TrackEventItem::kZoneCondition), QStringLiteral("Present in Zone")));
  {
    const ZQM_TrackEvent* ev = Engine(0)->GetTrackEvent(0);
    ASSERT_EQ(ev->target, kTargetZone);
    ASSERT_EQ(ev->targetIndex, 0);
    ASSERT_EQ(ev->condition, kConditionInZone);
  }
  ExpectNoMessages();
  ASSERT_NO_FATAL_FAILURE(Shot(QStringLiteral("07-zone-event")));

  // The DVR toolbar's Record; 20 s later its Stop.
  ASSERT_NO_FATAL_FAILURE(ClickFrameButton(*frame, QStringLiteral("DVR"), DvrCmd::kRecord));
  ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }))
      << rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
  const int32_t from = FramesOf(Engine(0));
  const int fps = 30;
  ASSERT_TRUE(PumpUntil([&] { return FramesOf(Engine(0)) > from + fps * kRecordSeconds / 2; }, 60000));
  ASSERT_NO_FATAL_FAILURE(Shot(QStringLiteral("08-recording")));
  ASSERT_TRUE(PumpUntil([&] { return FramesOf(Engine(0)) > from + fps * kRecordSeconds; }, 60000));
  ASSERT_NO_FATAL_FAILURE(ClickFrameButton(*frame, QStringLiteral("DVR"), DvrCmd::kStop));
  ASSERT_TRUE(WaitStopped());
  Pump();
  ExpectNoMessages();
  ASSERT_EQ(experiment->sessions.size(), 2u);
  for (const auto& s : experiment->sessions) {
    const QString video = folder + QString::fromStdString(s->videoFileName);
    EXPECT_GE(ProbeFrames(video), fps * kRecordSeconds * 9 / 10) << video.toStdString();
  }
  ASSERT_NO_FATAL_FAILURE(Trigger(*frame, QStringLiteral("View"), QStringLiteral("Sessions")));
  CTrialsView* sessions = GetTrialsView();
  ASSERT_NE(sessions, nullptr);
  ASSERT_EQ(sessions->Grid()->GetNumberRows(), 2);
  ASSERT_NO_FATAL_FAILURE(Shot(QStringLiteral("09-recorded")));

  // View > Analysis Parameters, its "Analyze".
  ASSERT_NO_FATAL_FAILURE(Trigger(*frame, QStringLiteral("View"), QStringLiteral("Analysis Parameters")));
  CZorvPane* analysisPane = Pane(AnalysisCmd::kPaneId);
  ASSERT_NE(analysisPane, nullptr);
  ASSERT_NE(AnalParamPropWnd(), nullptr);
  ASSERT_NO_FATAL_FAILURE(ClickButton(analysisPane->GetToolBar(), AnalysisCmd::kAnalyze, analysisPane));
  ZQM_ExperimentAnalysis& analysis = MainAnalysis();
  ASSERT_TRUE(PumpUntil([&] { return analysis.IsAnalysisDone() && !MainExperimentList().IsAnalysisRunning(); }, 60000));
  ASSERT_EQ(analysis.GetDoneCount(), 2);
  ASSERT_GE(AnalysisElements().Count(), 2) << "the whole body and the zone";
  ExpectNoMessages();
  ASSERT_NO_FATAL_FAILURE(Shot(QStringLiteral("10-analysed")));

  // "Export Results": the file dialog, a name typed, Save.
  // Saved where the dialog opens, the recording folder.
  const QString csv = QDir(QString::fromStdString(MainExperimentList().GetRecordingFolder()))
                          .filePath(QStringLiteral("first-session.csv"));
  bool saveSeen = false;
  WhenModal([&](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    if (!d) {
      ADD_FAILURE() << "another window: " << w->windowTitle().toStdString();
      w->close();
      return;
    }
    saveSeen = true;
    d->selectFile(QFileInfo(csv).fileName());
    // Save once the picture is taken, again at every tick until the dialog
    // has taken it.
    testsupport::AnswerNextFileDialog(csv);
    ASSERT_NO_FATAL_FAILURE(Shot(QStringLiteral("11-export-results")));
  });
  ASSERT_NO_FATAL_FAILURE(ClickButton(analysisPane->GetToolBar(), AnalysisCmd::kExportResults, analysisPane));
  ASSERT_TRUE(PumpUntil([&] { return saveSeen && QFileInfo::exists(csv); }, 20000));
  {
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Session Duration (s)"))) << lines[0].toStdString();
  }
  ExpectNoMessages();

  // Source > Video Source > Files; session 1 chosen in the Sessions pane,
  // its "Video for session".
  ASSERT_NO_FATAL_FAILURE(Trigger(*frame, QStringLiteral("Source"), QStringLiteral("Files")));
  ASSERT_TRUE(PumpUntil([] { return g_SourceMode.load() == ZQM_VIDEO_SRC_FILES; }, 20000));
  PumpFor(300);
  // The switch starts from the factory settings with no experiment chosen:
  // the experiment is picked again in the browser.
  {
    CExperView* browser = GetExperView();
    ASSERT_NE(browser, nullptr);
    browser->ExperGrid()->OnLClicked(0, 0, 1, QPoint(), false);
    ASSERT_TRUE(PumpUntil([] { return MainExperimentList().GetCurrentExperimentIndex() == 0; }, 20000));
    Pump();
  }
  // The experiment's sessions switch a file source on for each camera they
  // were recorded from, each with its video view in the layout.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i + 1);
    ASSERT_TRUE(g_FileSwitches[i].load());
    auto* view = dynamic_cast<CVideoPane*>(Pane(PaneId::kVideo[i]));
    ASSERT_NE(view, nullptr) << "no Video " << i + 1 << " pane after the experiment was chosen in File mode";
    // Shown in the frame, not only made: a pane docked while the frame is
    // shown may get no place in its layout.
    EXPECT_TRUE(PumpUntil([&] {
      return view->isVisible() && !view->isFloating() && frame->rect().contains(view->geometry()) && view->Surface() &&
             view->Surface()->width() >= 320 && view->Surface()->height() >= 240;
    }, 10000)) << view->width() << "x" << view->height() << "+" << view->x() << "+" << view->y();
    EXPECT_NE(Pane(PaneId::kSource[i]), nullptr);
  }
  if (!g_FileSwitches[0].load()) Trigger(*frame, QStringLiteral("Source"), QStringLiteral("Video File 1"));
  ASSERT_TRUE(g_FileSwitches[0].load());
  // Data > Use Existing Sessions: the sources take the experiment's sessions.
  if (!MainExperimentList().IsDataFromSessionsMode()) {
    ASSERT_NO_FATAL_FAILURE(Trigger(*frame, QStringLiteral("Data"), QStringLiteral("Use Existing Sessions")));
  }
  ASSERT_TRUE(MainExperimentList().IsDataFromSessionsMode());
  ASSERT_NO_FATAL_FAILURE(Trigger(*frame, QStringLiteral("View"), QStringLiteral("Sessions")));
  sessions = GetTrialsView();
  ASSERT_NE(sessions, nullptr);
  ASSERT_EQ(sessions->Grid()->GetNumberRows(), 2);
  CZorvPane* sessionsPane = Pane(PaneId::kSessions);
  ASSERT_NE(sessionsPane, nullptr);
  // The experiment's two sessions, one per camera, each switched on as a
  // file source: each session's "Video for session" opens its recording.
  for (int row = 0; row < 2; ++row) {
    sessions->Grid()->OnLClicked(0, row, 1, QPoint(), false);
    Pump();
    ASSERT_EQ(MainExperimentList().GetCurrentSessionIndex(), row);
    ASSERT_NO_FATAL_FAILURE(ClickButton(sessionsPane->GetToolBar(), TrialsCmd::kVideo, sessionsPane));
    const ZQM_Experiment* chosen = MainExperimentList().GetCurrentExperiment();
    ASSERT_NE(chosen, nullptr);
    const int v = chosen->sessions[size_t(row)]->sourceIndex;
    ASSERT_TRUE(PumpUntil([v] { return Engine(v) && Engine(v)->IsVideoFileLoaded(); }, 20000))
        << "session " << row << " on source " << v + 1 << " (switched on: " << int(g_FileSwitches[size_t(v)].load())
        << ", engine " << (Engine(v) != nullptr) << "): "
        << rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
  }
  for (int i = 0; i < 2; ++i)
    if (g_FileSwitches[i].load()) {
      EXPECT_TRUE(Engine(i) && Engine(i)->IsVideoFileLoaded()) << "file source " << i + 1;
    }
  // The recording shown in the video view of its file source, with the
  // room the file-mode layout gives it.
  auto* video = dynamic_cast<CVideoPane*>(Pane(PaneId::kVideo[0]));
  ASSERT_NE(video, nullptr);
  ASSERT_TRUE(PumpUntil([&] {
    return video->isVisible() && video->Surface() && video->Surface()->width() >= 320 && video->Surface()->height() >= 240;
  }, 10000)) << video->width() << "x" << video->height();
  const int64_t frames = Engine(0)->GetFileFrameCount();
  ASSERT_GE(frames, fps * kRecordSeconds * 9 / 10);
  ExpectNoMessages();
  ASSERT_NO_FATAL_FAILURE(Shot(QStringLiteral("12-file-mode")));

  // DVR > Playback to the file's last frame.
  auto played = [] {
    std::lock_guard<platform::CriticalSection> guard(Engine(0)->EngineLock());
    return Engine(0)->GetFilePosition();
  };
  PlaybackToTheEnd playback(played);
  ASSERT_NO_FATAL_FAILURE(Trigger(*frame, QStringLiteral("DVR"), QStringLiteral("Playback")));
  ASSERT_TRUE(PumpUntil([&] { return playback.Played() >= frames / 2; }, 60000)) << playback.Played();
  ASSERT_NO_FATAL_FAILURE(Shot(QStringLiteral("13-playing")));
  ASSERT_TRUE(PumpUntil([&] { return playback.Reached(frames); }, 60000))
      << playback.Played() << " of " << frames << ", asked for " << playback.Asked();
  ASSERT_TRUE(PumpUntil([] { return FilePlaybackClock::GetState() == FilePlaybackClock::kStopped; }, 10000));
  ExpectNoMessages();
  ASSERT_NO_FATAL_FAILURE(Shot(QStringLiteral("14-played")));
}
