// The "Video Edit" pane over two video files made by our writer: the slider
// and frame boxes, the steps at the ends, play and pause, event resets at
// the start and the end, repeat, slider drags and the narrow layout.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QSlider>
#include <QToolButton>
#include <QLineEdit>

#include "DisplayTestUtil.h"
#include "avi/MjpegAviWriter.h"
#include "display/ui/CVideoEditView.h"
#include "display/ui/ShapeEdits.h"
#include "display/ui/VideoViewHost.h"
#include "engine/SourceEngine.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace {

// Writes a plain grey clip of `frames` pictures and returns its path. The checks are EXPECT
// because a fatal assertion cannot be used in a function that returns a value.
std::string WriteFile(const QString& name, int frames) {
  const QByteArray root = qgetenv("MORVEXA_TEST_SCRATCH");
  // One folder per process: ctest runs this executable's tests side by side,
  // and each writes files of the same names.
  const QString dir = (root.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(root)) +
                      QStringLiteral("/playback-%1").arg(QCoreApplication::applicationPid());
  QDir().mkpath(dir);
  const std::string path = (dir + QLatin1Char('/') + name).toStdString();
  MjpegAviWriter w;
  MjpegSettings s;
  s.frameRate = 30.0f;
  s.width = 64;
  s.height = 48;
  EXPECT_EQ(w.Open(path, s), 0);
  std::vector<uint8_t> yuyv(size_t(64 * 48 * 2));
  // YUYV alternates brightness and colour bytes: 0x60 is a mid-dark luma, and 0x80 is neutral
  // chroma.
  for (size_t i = 0; i < yuyv.size(); ++i) yuyv[i] = i % 2 ? 0x80 : 0x60;
  // Time stamps start at 0.5 s and advance by 1/30 s, matching the frame rate set above.
  for (int k = 0; k < frames; ++k) EXPECT_TRUE(w.WriteFrame(yuyv.data(), 0.5 + k / 30.0));
  EXPECT_TRUE(w.Close());
  return path;
}

// Two file sources (5 and 8 frames), the pane's view, and the main frame's
// playback operations recorded in order.
struct PlaybackRig {
  // Owns the sources; the global table holds bare pointers to them, which the destructor clears
  // before these go.
  std::vector<std::unique_ptr<VideoSource>> sources;
  std::unique_ptr<CVideoEditPane> pane;
  CVideoEditView* view = nullptr;
  // What the host callbacks report. In the cases below state 0 is playing, 1 stopped and 2 paused;
  // `current` counts from 0. Tests change both directly.
  int state = 1, current = 0;
  std::vector<std::string> calls;

  // With `loadFiles` false the sources and their engines exist but have no file open, which is how
  // the tests get a missing file.
  explicit PlaybackRig(bool loadFiles = true) {
    InstallSourceEngineFactory();
    g_NumSourceSlots = 2;
    g_SourceMode.store(ZQM_VIDEO_SRC_FILES);
    g_ActiveFileCount = 2;
    const int frames[2] = {5, 8};
    for (int i = 0; i < 2; ++i) {
      // Cameras off and files on, so both slots count as active in file mode.
      g_CameraSwitches[i].store(0);
      g_FileSwitches[i].store(1);
      auto s = std::make_unique<VideoSource>();
      s->CreateEngine(nullptr, nullptr, 64, 48, i);
      g_pVideoSources[i].store(s.get());
      if (loadFiles) {
        SourceEngine& e = *EngineOf(i);
        e.SetVideoFilePath(QString::fromStdString(WriteFile(QStringLiteral("file%1.avi").arg(i), frames[i])), -1);
        EXPECT_EQ(e.OpenVideoFile(), 0);
        e.AllocateFileFrameBuffers(true);
      }
      sources.push_back(std::move(s));
    }
    VideoViewHost h;
    // The callbacks capture this rig, so it must stay where it is and must take them out of the
    // host before it ends.
    h.playbackState = [this] { return state; };
    h.currentFrame = [this] { return current; };
    h.setRepeat = [this](bool on) { calls.push_back(on ? "repeat on" : "repeat off"); };
    h.setPlaybackTimer = [this](bool on) { calls.push_back(on ? "timer on" : "timer off"); };
    h.filePause = [this] { calls.push_back("pause"); };
    h.filePlayback = [this] { calls.push_back("playback"); };
    h.seekPlayback = [this](int f) { calls.push_back("seek " + std::to_string(f)); };
    h.setPlaybackFrame = [this](int f) { calls.push_back("frame " + std::to_string(f)); };
    h.signalPlaybackEvents = [this] { calls.push_back("signal"); };
    h.clearActiveEventMarks = [this](int s) { calls.push_back("events reset " + std::to_string(s)); };
    SetVideoViewHost(std::move(h));
    pane = std::make_unique<CVideoEditPane>();
    // Created without a parent, so the rig deletes the view itself.
    view = static_cast<CVideoEditView*>(pane->CreateClientWnd(nullptr));
    view->resize(600, 80);
  }
  ~PlaybackRig() {
    // The view goes first, while the pane and the sources still exist. Then the global slots and
    // the host callbacks are cleared, and the members are destroyed after this body.
    delete view;
    for (auto& slot : g_pVideoSources) slot.store(nullptr);
    SetVideoViewHost({});
    g_SourceMode.store(ZQM_VIDEO_SRC_CAMERAS);
    g_ActiveFileCount = 0;
  }
  using Calls = std::vector<std::string>;
};

TEST(PlaybackPane, WithoutALoadedFileTheSliderRunsToAHundred) {
  PlaybackRig rig(false);
  // A text the pane would not write itself, to show that the count box is left untouched when no
  // file is loaded.
  rig.view->CountBox()->setText(QStringLiteral("42"));
  rig.view->UpdatePlaybackState();
  EXPECT_EQ(rig.view->Slider()->minimum(), 1);
  EXPECT_EQ(rig.view->Slider()->maximum(), 100);
  EXPECT_EQ(rig.view->Slider()->value(), 1);
  EXPECT_EQ(rig.view->CountBox()->text(), QStringLiteral("42"));
  EXPECT_EQ(rig.view->FrameBox()->text(), QStringLiteral("1"));
}

TEST(PlaybackPane, TheSliderSpansTheLongestFileAndShowsTheFrame) {
  PlaybackRig rig;
  rig.current = 3;
  rig.view->UpdatePlaybackState();
  // The longer of the two files, 5 and 8 frames, sets the range.
  EXPECT_EQ(rig.view->Slider()->maximum(), 8);
  // Slider and frame box count from 1: frame 3 shows as 4.
  EXPECT_EQ(rig.view->Slider()->value(), 4);
  EXPECT_EQ(rig.view->FrameBox()->text(), QStringLiteral("4"));
  EXPECT_EQ(rig.view->CountBox()->text(), QStringLiteral("8"));
  EXPECT_TRUE(rig.view->Button(CVideoEditView::kPlay)->isEnabled());
}

TEST(PlaybackPane, StepsAtTheEndsOnlyRestartTheTimer) {
  struct Case {
    const char* what;
    bool forward;
    int current;
    PlaybackRig::Calls calls;
  };
  // Source 0 has 5 frames, so frame 4 is its last and a forward step stops there although source 1
  // runs on to frame 7. The timer is stopped and restarted in all rows; the pause and the seek
  // come between, and only when there is a frame to go to.
  const Case cases[] = {
      {"backward at frame 0", false, 0, {"timer off", "timer on"}},
      {"backward at frame 3", false, 3, {"timer off", "pause", "seek 2", "timer on"}},
      {"forward on source 0's last frame", true, 4, {"timer off", "timer on"}},
      {"forward at frame 3", true, 3, {"timer off", "pause", "seek 4", "timer on"}},
  };
  for (const Case& c : cases) {
    PlaybackRig rig;
    rig.current = c.current;
    rig.view->Button(c.forward ? CVideoEditView::kForward : CVideoEditView::kBackward)->click();
    EXPECT_EQ(rig.calls, c.calls) << c.what;
  }
}

TEST(PlaybackPane, PlayResetsEventsAtTheStartOrAnEndAndPauseMovesToTheNextFrame) {
  struct Case {
    const char* what;
    int state, current;
    PlaybackRig::Calls calls;
    int icon;
  };
  // Resets come before playback, the signal after it. Stopped at frame 0 resets both sources. At
  // frame 4 source 0 is at its end and is reset alone, since source 1's last frame is 7. While
  // playing, the same button pauses and moves from frame 2 to 3 through the frame callback, not
  // through a seek.
  const Case cases[] = {
      {"stopped at frame 0: both sources start afresh", 1, 0,
       {"events reset 0", "events reset 1", "playback", "signal"}, 5},
      {"paused at source 0's end", 2, 4, {"events reset 0", "playback", "signal"}, 5},
      {"paused in the middle", 2, 2, {"playback", "signal"}, 5},
      {"playing: pause, the frame moves on without reloading", 0, 2, {"pause", "frame 3"}, 2},
  };
  for (const Case& c : cases) {
    PlaybackRig rig;
    rig.state = c.state;
    rig.current = c.current;
    rig.view->Button(CVideoEditView::kPlay)->click();
    EXPECT_EQ(rig.calls, c.calls) << c.what;
    EXPECT_EQ(rig.view->PlayIcon(), c.icon) << c.what;
    // The tooltip names what the next click does, so it reads Stop while playing.
    EXPECT_EQ(rig.view->Button(CVideoEditView::kPlay)->toolTip(),
              c.icon == 5 ? QStringLiteral("Stop") : QStringLiteral("Play"))
        << c.what;
  }
}

TEST(PlaybackPane, NothingOutsideFileModeOrWithAFileMissing) {
  PlaybackRig rig;
  // The mode changes after the pane is built, so the buttons must look at it on each click.
  g_SourceMode.store(ZQM_VIDEO_SRC_CAMERAS);
  for (int id : {CVideoEditView::kBackward, CVideoEditView::kForward, CVideoEditView::kPlay, CVideoEditView::kRepeat})
    rig.view->Button(id)->click();
  EXPECT_TRUE(rig.calls.empty());
  g_SourceMode.store(ZQM_VIDEO_SRC_FILES);
  // Its constructor puts its own sources and callbacks in the global places while the first rig
  // still exists, so clicks on this pane would be recorded in `missing.calls`.
  PlaybackRig missing(false);
  missing.view->Button(CVideoEditView::kPlay)->click();
  EXPECT_TRUE(missing.calls.empty());
}

TEST(PlaybackPane, RepeatTogglesItsTooltip) {
  PlaybackRig rig;
  QToolButton* repeat = rig.view->Button(CVideoEditView::kRepeat);
  // As with play, the text tells what a click will do, not the current setting.
  EXPECT_EQ(repeat->toolTip(), QStringLiteral("Turn repeat on"));
  repeat->click();
  EXPECT_EQ(repeat->toolTip(), QStringLiteral("Turn repeat off"));
  repeat->click();
  EXPECT_EQ(repeat->toolTip(), QStringLiteral("Turn repeat on"));
  EXPECT_EQ(rig.calls, (PlaybackRig::Calls{"repeat on", "repeat off"}));
}

TEST(PlaybackPane, ASliderDragStopsTheTimerWhilePlayingAndSetsTheFrame) {
  struct Case {
    int state;
    PlaybackRig::Calls calls;
  };
  // Position 6 is frame 5. In states 0 and 3 the timer is held off for the length of the drag;
  // when paused there is no timer to stop, so it must not be started either.
  const Case cases[] = {
      {0, {"timer off", "frame 5", "timer on"}},
      {3, {"timer off", "frame 5", "timer on"}},
      {2, {"frame 5"}},
  };
  for (const Case& c : cases) {
    PlaybackRig rig;
    // Sets the range to 1..8 and the value to 1 before the state changes, so position 6 is within
    // range and is a real move.
    rig.view->UpdatePlaybackState();
    rig.state = c.state;
    // A drag: pressed, moved to 6, released.
    rig.view->Slider()->setSliderDown(true);
    rig.view->Slider()->setSliderPosition(6);
    rig.view->Slider()->setSliderDown(false);
    // The exact list also shows that the frame is set once per drag, not again on release.
    EXPECT_EQ(rig.calls, c.calls) << "state " << c.state;
  }
  // A page step by a click on the groove ends its own tracking.
  PlaybackRig rig;
  rig.view->UpdatePlaybackState();
  rig.state = 0;
  rig.view->Slider()->setPageStep(3);
  // From 1 a page of 3 leads to position 4, which is frame 3. No press or release comes with it,
  // yet the timer has to be running again afterwards.
  rig.view->Slider()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  // Lets the event loop run before the calls are read, so anything the step left queued is
  // included.
  dtest::Pump(5);
  EXPECT_EQ(rig.calls, (PlaybackRig::Calls{"timer off", "frame 3", "timer on"}));
}

TEST(PlaybackPane, ANarrowViewShrinksTheButtonsToAnEighth) {
  PlaybackRig rig;
  const int b = rig.view->LayoutUnit();
  ASSERT_GT(b, 0);
  struct Case {
    int cx, margin, unit;
  };
  // The row is 8 units wide. With 8b + 40 the spare 40 is split into margins of 20 and the unit
  // stays b. With 8b - 16 there is no margin and the unit shrinks to an eighth of the width, b -
  // 2.
  const Case cases[] = {{8 * b + 40, 20, b}, {8 * b - 16, 0, (8 * b - 16) / 8}};
  for (const Case& c : cases) {
    rig.view->LayOut(c.cx);
    EXPECT_EQ(rig.view->Button(CVideoEditView::kBackward)->x(), c.margin) << c.cx;
    EXPECT_EQ(rig.view->Button(CVideoEditView::kBackward)->width(), c.unit) << c.cx;
    EXPECT_EQ(rig.view->Button(CVideoEditView::kForward)->x(), c.margin + c.unit) << c.cx;
    EXPECT_EQ(rig.view->Button(CVideoEditView::kPlay)->x(), c.margin + 2 * c.unit) << c.cx;
    // The count box takes the last two of the eight units, from 6 to 8.
    EXPECT_EQ(rig.view->CountBox()->x(), c.margin + 6 * c.unit) << c.cx;
    EXPECT_EQ(rig.view->CountBox()->width(), 2 * c.unit) << c.cx;
    // The slider ignores the margin and spans the full width.
    EXPECT_EQ(rig.view->Slider()->width(), c.cx) << c.cx;
  }
}

}  // namespace
