// File playback as a user drives it: a recording opened in File mode (by
// switching its file slot on, or through the source pane's Open), played
// with the DVR menu's Playback to its last frame, and the Video Edit pane
// that follows the opened files, seeks past frame 100 and shows the
// transport's state.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include <QImage>
#include <QProcess>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include "DvrRig.h"
#include "avi/AviTestFrames.h"
#include "avi/MjpegAviWriter.h"
#include "display/ui/CVideoEditView.h"
#include "mainframe/MainFrmDvrStates.h"
#include "engine/FilePlaybackClock.h"
#include "engine/SourceEnginePlayback.h"
#include "panes/PropPanes.h"
#include "panes/SourcePaneHost.h"
#include "tracking/TrackingModeState.h"

using namespace dvrtest;

namespace {

// A recording by the program's MJPEG writer at 30 frames a second, by
// default of the size the sources have at start.
QString WriteRecording(const QString& folder, const char* name, int frames, int w = 640, int h = 480) {
  const QString path = folder + QLatin1Char('/') + QLatin1String(name);
  MjpegAviWriter writer;
  MjpegSettings s;
  s.frameRate = 30.0f;
  s.width = w;
  s.height = h;
  s.quality = 60;
  EXPECT_EQ(writer.Open(path.toStdString(), s), 0);
  for (int k = 0; k < frames; ++k)
    EXPECT_TRUE(writer.WriteFrame(avitest::RgbTo422(avitest::MakeRgbScene(w, h, k), w, h, true, avitest::kYuyv).data(),
                                  k / 30.0));
  EXPECT_TRUE(writer.Close());
  return path;
}

enum class Way { SwitchOn, SourcePane };

struct FilesRig {
  Rig rig{QStringLiteral("FilePlayback")};
  QString recordings;
  CMainFrame* frame = nullptr;
  FilesRig() {
    // A new user's start: the recordings go to the default data folder.
    rig.BecomeNewUser();
    recordings = CMainFrame::DefaultDataFolder();
    frame = &StartFileModeFrame(rig);
    g_pMainFrame = frame;
    frame->resize(1600, 1000);
    frame->show();
    (void)QTest::qWaitForWindowExposed(frame);
    Pump();
    frame->GetDvrState().fileDialog = [](const QString&, const QString& proposed, bool, QString& typed) {
      typed = proposed;
      return true;
    };
    // One file source: the user switches the other seven off.
    for (int i = 1; i < kMaxSourceSlots; ++i)
      if (g_FileSwitches[i].load()) frame->ToggleVideoFile(i);
  }
  ~FilesRig() {
    FilePlaybackClock::SetState(FilePlaybackClock::kStopped);
    MainExperimentList().ClearExperiments();
    MainExperimentList().SetCurrentExperimentIndex(-1);
    MainExperimentList().SetCurrentOverlayIndex(-1);
    g_pMainFrame = nullptr;
    rig.CloseFrame();
    ClearProfile();
  }
  // Opens `path` in file source 1 the given way; the other slots stay as the
  // program started them.
  void Open(Way way, const QString& path) {
    if (way == Way::SwitchOn) {
      if (g_FileSwitches[0].load()) frame->ToggleVideoFile(0);
      {
        std::lock_guard<platform::CriticalSection> guard(Engine(0)->EngineLock());
        Engine(0)->SetVideoFilePath(path, int32_t(path.size()));
      }
      frame->ToggleVideoFile(0);
    } else {
      // The pane opens files for an experiment taking new sessions.
      AddCurrentExperimentIn(recordings, "Played");
      if (MainExperimentList().IsDataFromSessionsMode()) frame->OnSessionsModeSelected(1);
      if (!g_FileSwitches[0].load()) frame->ToggleVideoFile(0);
      ASSERT_NE(g_pPropWndRec[0], nullptr);
      auto& choose = GetPropPaneHost().chooseOpenFile;
      const auto dialog = choose;
      choose = [&](QWidget*, const QString&, const QString&) { return path; };
      g_pPropWndRec[0]->OpenVideoFile();
      choose = dialog;
    }
    Pump();
    ASSERT_TRUE(Engine(0)->IsVideoFileLoaded());
  }
  // The Video Edit pane, opened by its View command when it is not shown.
  CVideoEditView* VideoEdit() {
    if (!g_pVideoEditView) frame->OnCommand(33253);
    Pump();
    return g_pVideoEditView;
  }
  // The frames the engine of source 1 has played of its file.
  static int64_t Played() {
    std::lock_guard<platform::CriticalSection> guard(Engine(0)->EngineLock());
    return Engine(0)->GetFilePosition();
  }
};

TEST(FilePlayback, AnOpenedRecordingPlaysEveryFrame) {
  constexpr int kFrames = 45;
  {
    // The source pane's Open: no slot's file events are touched on the way.
    const Way way = Way::SourcePane;
    FilesRig f;
    const QString played = WriteRecording(f.rig.folder, "rat7.AVI", kFrames);
    f.Open(way, played);
    ASSERT_EQ(Engine(0)->GetFileFrameCount(), kFrames);

    PlaybackToTheEnd playback(&FilesRig::Played);
    Trigger(*f.frame, QStringLiteral("DVR"), QStringLiteral("Playback"));
    EXPECT_TRUE(PumpUntil([&] { return playback.Reached(kFrames); }, 20000))
        << "played up to frame " << playback.Played() << ", asked for " << playback.Asked();
    EXPECT_TRUE(PumpUntil([] { return FilePlaybackClock::GetState() == FilePlaybackClock::kStopped; }, 5000));
  }
}

// The Video Edit pane over a 300-frame file: its slider spans the file, the
// count box shows it, a move of the slider past frame 100 shows that frame,
// and the play button shows Stop while playing and Play again when the
// playback stops at the file's end.
TEST(FilePlayback, TheVideoEditPaneSpansTheOpenedFileAndFollowsThePlayback) {
  constexpr int kFrames = 300;
  FilesRig f;
  const QString played = WriteRecording(f.rig.folder, "long.AVI", kFrames);
  CVideoEditView* pane = f.VideoEdit();
  ASSERT_NE(pane, nullptr);
  f.Open(Way::SwitchOn, played);
  EXPECT_EQ(pane->Slider()->minimum(), 1);
  EXPECT_EQ(pane->Slider()->maximum(), kFrames);
  EXPECT_EQ(pane->CountBox()->text(), QStringLiteral("300"));
  EXPECT_EQ(pane->FrameBox()->text(), QStringLiteral("1"));

  // The user drags the slider to frame 250: the source shows that frame.
  pane->Slider()->setValue(250);
  EXPECT_TRUE(PumpUntil([] { return FilesRig::Played() == 249; }, 10000)) << FilesRig::Played();
  EXPECT_EQ(pane->FrameBox()->text(), QStringLiteral("250"));
  const QString shot = QStringLiteral(MORVEXA_TEST_BINARY_DIR "/video-edit-pane.png");
  pane->grab().save(shot);
  f.frame->grab().save(QStringLiteral(MORVEXA_TEST_BINARY_DIR "/video-edit-pane-in-frame.png"));

  // Play from there to the end.
  QTest::mouseClick(pane->Button(CVideoEditView::kPlay), Qt::LeftButton);
  EXPECT_EQ(pane->PlayIcon(), 5);
  EXPECT_EQ(pane->Button(CVideoEditView::kPlay)->toolTip(), QStringLiteral("Stop"));
  EXPECT_TRUE(PumpUntil([] { return FilePlaybackClock::GetState() == FilePlaybackClock::kStopped; }, 20000));
  Pump();
  EXPECT_EQ(pane->PlayIcon(), 2) << "the play button still offers Stop after the end";
  EXPECT_EQ(pane->Button(CVideoEditView::kPlay)->toolTip(), QStringLiteral("Play"));
}

// The Video Edit pane of the default File layouts shows its whole transport:
// the slider above the buttons and the two number boxes, none of them cut
// off by the panes around it, as the program starts (every file slot on) and
// after the user keeps one file and resets the layout.
TEST(FilePlayback, TheDefaultLayoutsShowTheWholeVideoEditPane) {
  constexpr int kFrames = 300;
  const struct {
    const char* layout;
    bool oneFile;
  } layouts[] = {{"as started", false}, {"one file, layout reset", true}};
  for (const auto& c : layouts) {
    SCOPED_TRACE(c.layout);
    FilesRig f;
    if (c.oneFile) {
      Trigger(*f.frame, QStringLiteral("Window"), QStringLiteral("Reset to Default Layout"));
      ASSERT_EQ(f.frame->FindPane(PaneId::kVideo[1]), nullptr) << "the layout keeps the switched-off sources";
    }
    // The layout is fitted once the frame is shown at its size.
    PumpFor(300);
    CVideoEditView* view = g_pVideoEditView;
    ASSERT_NE(view, nullptr) << "no Video Edit pane in the default File layout";
    const QString played = WriteRecording(f.rig.folder, "long.AVI", kFrames);
    f.Open(Way::SwitchOn, played);
    PumpFor(100);
    ASSERT_EQ(view->CountBox()->text(), QStringLiteral("300"));
    const int button = view->Button(CVideoEditView::kPlay)->height();
    EXPECT_GE(view->height(), 2 * button) << "the pane is " << view->height() << " px high";
    const struct {
      const char* name;
      QWidget* w;
    } parts[] = {{"slider", view->Slider()},
                 {"play button", view->Button(CVideoEditView::kPlay)},
                 {"frame box", view->FrameBox()},
                 {"count box", view->CountBox()}};
    for (const auto& p : parts) {
      SCOPED_TRACE(p.name);
      EXPECT_TRUE(p.w->isVisible());
      EXPECT_GE(p.w->height(), 20);
      // Wholly inside the pane: nothing of it is cut off at the pane's edge.
      EXPECT_TRUE(view->rect().contains(p.w->geometry())) << p.w->geometry().y() << "+" << p.w->height()
                                                          << " in " << view->height();
      EXPECT_EQ(p.w->visibleRegion().boundingRect().size(), p.w->size());
    }
  }
}

// The menu's item as the user sees it: the menu is opened (its commands'
// states asked) and its shown item of that text triggered, which must be
// enabled. The DVR menu holds a Record for cameras and one for files.
void TriggerShown(CMainFrame& f, const QString& menu, const QString& text) {
  QMenu* m = nullptr;
  for (QAction* top : f.menuBar()->actions())
    if (QString(top->text()).remove(QLatin1Char('&')) == menu) m = top->menu();
  ASSERT_NE(m, nullptr) << menu.toStdString();
  emit m->aboutToShow();
  QAction* shown = nullptr;
  for (QAction* a : m->actions())
    if (a->isVisible() && QString(a->text()).remove(QLatin1Char('&')) == text) shown = a;
  ASSERT_NE(shown, nullptr) << text.toStdString();
  ASSERT_TRUE(shown->isEnabled()) << text.toStdString();
  shown->trigger();
  Pump();
}

// The width and height ffprobe reads from the first video stream, or an
// empty size.
QSize ProbeSize(const QString& path) {
  QProcess p;
  p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                      QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                                      QStringLiteral("stream=width,height"), QStringLiteral("-of"),
                                      QStringLiteral("csv=p=0"), path});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
  const QStringList wh = QString::fromLatin1(p.readAllStandardOutput()).trimmed().split(QLatin1Char(','));
  return wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize();
}

// What ffmpeg says while it decodes every frame of the file (empty when
// every frame decodes), or why it could not run.
QString DecodeErrors(const QString& path) {
  QProcess p;
  p.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                     QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
  if (!p.waitForFinished(60000)) return QStringLiteral("ffmpeg did not finish");
  const QString errors = QString::fromLatin1(p.readAllStandardError()).trimmed();
  return p.exitCode() != 0 && errors.isEmpty() ? QStringLiteral("ffmpeg failed") : errors;
}

// The temporary files of source 1's recording, taken on a thread of its
// own once the recording is active: a short file's retrack may have ended
// before a slow interface thread looks.
class RecordingSeen {
 public:
  RecordingSeen()
      : watch_([this] {
          while (!done_.load()) {
            {
              std::lock_guard<platform::CriticalSection> guard(Engine(0)->EngineLock());
              if (Engine(0)->IsRecordingActive()) {
                avi_ = Engine(0)->GetTemporaryAviPath();
                dvt_ = Engine(0)->GetTemporaryDvtPath();
                seen_.store(true);
                return;
              }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  ~RecordingSeen() {
    done_.store(true);
    watch_.join();
  }
  bool Seen() const { return seen_.load(); }
  // Once Seen().
  QString Avi() const { return avi_; }
  QString Dvt() const { return dvt_; }

 private:
  std::atomic<bool> done_{false}, seen_{false};
  QString avi_, dvt_;
  std::thread watch_;
};

// A recording opened in File mode and recorded again with the DVR menu's
// Record (the retrack): the new recording ends at the file's end and holds
// every frame of it, at the file's frame size also when that differs from
// the size the source had before, with one DVT record per frame.
TEST(FilePlayback, ARetrackRecordsEveryFrameOfTheFileAtItsSize) {
  constexpr int kFrames = 60;
  const QSize sizes[] = {{640, 480}, {320, 240}};
  for (const QSize size : sizes) {
    SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
    FilesRig f;
    const QString played = WriteRecording(f.rig.folder, "rat9.AVI", kFrames, size.width(), size.height());
    f.Open(Way::SourcePane, played);
    ASSERT_EQ(Engine(0)->GetFileFrameCount(), kFrames);
    ASSERT_EQ(Engine(0)->GetFrameWidth(), size.width());

    RecordingSeen recording;
    TriggerShown(*f.frame, QStringLiteral("DVR"), QStringLiteral("Record"));
    EXPECT_EQ(f.rig.boxes.Count(), 0) << f.rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(PumpUntil([&] { return recording.Seen(); }, 10000));
    const QString avi = recording.Avi(), dvt = recording.Dvt();
    // No Stop: the recording ends with the file.
    ASSERT_TRUE(PumpUntil([] { return Finalised(0); }, 30000)) << "played up to frame " << FilesRig::Played();
    PumpFor(300);
    ASSERT_TRUE(QFileInfo::exists(avi)) << avi.toStdString();
    EXPECT_EQ(ProbeFrames(avi), kFrames);
    EXPECT_EQ(DvtRecords(dvt), kFrames) << dvt.toStdString();
    EXPECT_EQ(ProbeSize(avi), size);
    EXPECT_EQ(DecodeErrors(avi), QString());
  }
}

}  // namespace

// Pause and Stop of the DVR menu's file group while a file plays: the file
// stands at the frame the playback stopped on, and the Video Edit pane
// shows that frame's number.
TEST(FilePlayback, PauseAndStopLeaveTheFileAndThePaneOnTheSameFrame) {
  constexpr int kFrames = 300;
  FilesRig f;
  const QString played = WriteRecording(f.rig.folder, "pause.AVI", kFrames);
  CVideoEditView* pane = f.VideoEdit();
  ASSERT_NE(pane, nullptr);
  f.Open(Way::SwitchOn, played);
  for (unsigned halt : {DvrCmd::kFilePause, DvrCmd::kFileStop}) {
    SCOPED_TRACE(halt);
    ASSERT_TRUE(f.frame->OnCommand(DvrCmd::kFilePlayback));
    const int64_t from = FilePlaybackClock::GetPosition();
    ASSERT_TRUE(PumpUntil([&] { return FilesRig::Played() > from + 40; }, 20000)) << FilesRig::Played();
    ASSERT_TRUE(f.frame->OnCommand(halt));
    PumpFor(300);
    const int64_t at = FilePlaybackClock::GetPosition();
    EXPECT_EQ(FilesRig::Played(), at);
    EXPECT_EQ(pane->FrameBox()->text(), QString::number(at + 1));
    EXPECT_EQ(pane->Slider()->value(), int(at + 1));
    EXPECT_TRUE(pane->Slider()->isEnabled());
  }
}

// Stop of the DVR menu's file group while a file records: the recording
// ends with the stop, not with the file, and its AVI and DVT hold the same
// frames, fewer than the file has.
TEST(FilePlayback, StopWhileRecordingEndsTheRecordingAtTheStop) {
  constexpr int kFrames = 300;
  FilesRig f;
  const QString played = WriteRecording(f.rig.folder, "stopped.AVI", kFrames);
  f.Open(Way::SourcePane, played);
  ASSERT_EQ(Engine(0)->GetFileFrameCount(), kFrames);
  TriggerShown(*f.frame, QStringLiteral("DVR"), QStringLiteral("Record"));
  ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive(); }, 10000));
  const QString avi = Engine(0)->GetTemporaryAviPath(), dvt = Engine(0)->GetTemporaryDvtPath();
  const int64_t from = FilePlaybackClock::GetPosition();
  ASSERT_TRUE(PumpUntil([&] { return FilesRig::Played() > from + 20; }, 20000)) << FilesRig::Played();
  ASSERT_TRUE(f.frame->OnCommand(DvrCmd::kFileStop));
  EXPECT_TRUE(PumpUntil([] { return Finalised(0); }, 5000)) << "still recording after Stop";
  PumpFor(300);
  EXPECT_NE(FilePlaybackClock::GetState(), FilePlaybackClock::kPlayingWhileRecording);
  const int frames = ProbeFrames(avi);
  EXPECT_GT(frames, 20) << avi.toStdString();
  EXPECT_LT(frames, kFrames - 100);
  EXPECT_EQ(DvtRecords(dvt), frames) << dvt.toStdString();
}

// Playback of a recording to its end as a user does it. While Video File 2
// is switched on without a file, Playback and the Video Edit pane's Play
// wait for it; switched off, the recording plays and stops on its last
// frame (the pane showing that frame and the file's count), and the pane's
// Play plays it again from its first frame. At 30 fps the playback steps
// 1.5 frames a tick: a 90-frame file's last step lands exactly on its end.
TEST(FilePlayback, PlaybackWaitsForEverySwitchedOnFileStopsOnTheLastFrameAndPlaysAgain) {
  constexpr int kFrames = 90;
  FilesRig f;
  const QString played = WriteRecording(f.rig.folder, "rat90.AVI", kFrames);
  CVideoEditView* pane = f.VideoEdit();
  ASSERT_NE(pane, nullptr);
  f.Open(Way::SourcePane, played);
  ASSERT_EQ(Engine(0)->GetFileFrameCount(), kFrames);
  auto playbackEnabled = [&] {
    QAction* a = MenuAction(f.frame->menuBar(), QStringLiteral("DVR"), QStringLiteral("Playback"));
    for (QObject* o : a ? a->associatedObjects() : QList<QObject*>())
      if (auto* m = qobject_cast<QMenu*>(o)) emit m->aboutToShow();
    return a && a->isVisible() && a->isEnabled();
  };

  Trigger(*f.frame, QStringLiteral("Source"), QStringLiteral("Video File 2"));
  ASSERT_TRUE(g_FileSwitches[1].load());
  EXPECT_FALSE(playbackEnabled());
  QTest::mouseClick(pane->Button(CVideoEditView::kPlay), Qt::LeftButton);
  Pump();
  EXPECT_EQ(FilePlaybackClock::GetState(), FilePlaybackClock::kStopped);
  Trigger(*f.frame, QStringLiteral("Source"), QStringLiteral("Video File 2"));
  ASSERT_FALSE(g_FileSwitches[1].load());
  ASSERT_TRUE(playbackEnabled());

  {
    PlaybackToTheEnd playback(&FilesRig::Played);
    TriggerShown(*f.frame, QStringLiteral("DVR"), QStringLiteral("Playback"));
    ASSERT_TRUE(PumpUntil([&] {
      return playback.Reached(kFrames) && FilePlaybackClock::GetState() == FilePlaybackClock::kStopped;
    }, 20000)) << playback.Played() << " of " << kFrames;
  }
  PumpFor(300);
  EXPECT_EQ(FilePlaybackClock::GetPosition(), kFrames - 1);
  {
    std::lock_guard<platform::CriticalSection> guard(Engine(0)->EngineLock());
    EXPECT_EQ(Engine(0)->GetLastFileFrameIndex(), kFrames - 1);
  }
  EXPECT_EQ(pane->FrameBox()->text(), QString::number(kFrames));
  EXPECT_EQ(pane->Slider()->value(), kFrames);
  EXPECT_EQ(pane->Button(CVideoEditView::kPlay)->toolTip(), QStringLiteral("Play"));

  // Play again, from the first frame to the last.
  f.rig.boxes.Clear();
  QTest::mouseClick(pane->Button(CVideoEditView::kPlay), Qt::LeftButton);
  Pump();
  EXPECT_EQ(f.rig.boxes.Count(), 0) << f.rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(PumpUntil([] { return FilesRig::Played() < kFrames / 2; }, 10000)) << FilesRig::Played();
  EXPECT_TRUE(PumpUntil([] {
    return FilesRig::Played() == kFrames && FilePlaybackClock::GetState() == FilePlaybackClock::kStopped;
  }, 20000)) << FilesRig::Played();
  PumpFor(300);
  EXPECT_EQ(pane->FrameBox()->text(), QString::number(kFrames));
}
