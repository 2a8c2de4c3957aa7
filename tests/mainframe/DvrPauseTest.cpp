// Pausing a recording from the DVR menu, for all sources or for one: the
// paused stretch holds no frame and no DVT record; after the resume the
// recording goes on with the next frame number. ffprobe counts the frames.
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "DvrRig.h"
#include "mainframe/MainFrmDvrStates.h"

using namespace dvrtest;

namespace {

// The DVT records' frame numbers and times.
std::vector<std::pair<int, double>> DvtTimes(const QString& path) {
  std::vector<std::pair<int, double>> out;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return out;
  for (const QByteArray& line : f.readAll().split('\n')) {
    const QList<QByteArray> fields = line.trimmed().split(',');
    if (fields.size() < 2) continue;
    out.emplace_back(fields[0].trimmed().toInt(), fields[1].trimmed().toDouble());
  }
  return out;
}

// The cameras' 30 fps; 5 in a sanitizer build, whose frame threads beside
// the whole suite could not keep two cameras at 30 and dropped over 40 %.
const int kPauseRate = testsupport::LiveCameraRate(30);

}  // namespace

TEST(DvrPause, TenSecondsPausedForThreeHoldSevenSecondsOfFrames) {
  struct Case {
    const char* name;
    std::vector<unsigned> pause;  // the commands that pause and resume
  };
  const Case cases[] = {
      {"DVR Pause", {DvrCmd::kPause}},
      {"each source's Pause", {DvrCmd::kSource[0][DvrCmd::kSourcePause], DvrCmd::kSource[1][DvrCmd::kSourcePause]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiveRig live(QStringLiteral("DvrPause"), 2);
    CMainFrame& frame = StartReady(live, 2, true, kPauseRate);
    ASSERT_TRUE(frame.OnCommand(DvrCmd::kRecord));
    ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }));
    QElapsedTimer clock;
    clock.start();
    PumpFor(3500);
    for (unsigned id : c.pause) frame.OnCommand(id);
    const qint64 pausedAt = clock.elapsed();
    EXPECT_TRUE(Engine(0)->IsRecordingPaused() && Engine(1)->IsRecordingPaused());
    PumpFor(3000);
    for (unsigned id : c.pause) frame.OnCommand(id);
    const double paused = double(clock.elapsed() - pausedAt) / 1000.0;
    EXPECT_FALSE(Engine(0)->IsRecordingPaused() || Engine(1)->IsRecordingPaused());
    PumpFor(3500);
    frame.OnCommand(DvrCmd::kStop);
    const double total = double(clock.elapsed()) / 1000.0;
    ASSERT_TRUE(WaitStopped());
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      const QString stem = live.recordings + Today() + QStringLiteral("001_%1").arg(i + 1);
      const int frames = ProbeFrames(stem + QStringLiteral(".AVI"));
      const std::vector<std::pair<int, double>> records = DvtTimes(stem + QStringLiteral(".DVT"));
      EXPECT_EQ(frames, int(records.size()));
      // About 7 s of frames: the 3 s paused are not in the file. The
      // machine may drop frames, and a loaded one take the commands up to a
      // second late (the three seconds of paused frames would be far more).
      EXPECT_LE(frames, int((total - paused) * kPauseRate) + kPauseRate);
      EXPECT_GT(frames, int((total - paused) * kPauseRate * 0.6));
      // The numbers run on without a gap; the times have one gap, the pause.
      int gaps = 0;
      for (size_t k = 1; k < records.size(); ++k) {
        EXPECT_EQ(records[k].first, records[k - 1].first + 1) << k;
        if (records[k].second - records[k - 1].second > paused * 0.8) ++gaps;
      }
      EXPECT_EQ(gaps, 1);
    }
  }
}

// Ten minutes of one local recording from two simulated cameras of modest
// size (320 x 320 at 30 fps), paused and resumed every 30 seconds from the
// DVR menu, as a lab runs a long session: each AVI holds the frames of the
// unpaused time at the cameras' rate (ffprobe counts them, within 1 %), its
// DVT file one record per frame with a gap in time at every pause and none
// in the numbers. ctest starts it first (its COST) and gives it longer
// (SoakTestProperties.cmake).
TEST(RecordingSoak, TenMinutesPausedAndResumedEveryThirtySeconds) {
  constexpr int kCycles = 20;               // of 30 s: 25 s recording, 5 s paused
  constexpr int kRecordMs = 25000, kPauseMs = 5000;
  const int rate = testsupport::LiveCameraRate(30);
  // A new user's first start: the cameras found become the video source,
  // the recordings go to the default data folder of a fresh home.
  Rig rig(QStringLiteral("soak-local"));
  rig.BecomeNewUser();
  const QString recordings = CMainFrame::DefaultDataFolder();
  PrepareEngines();
  Devices d;
  d.cameras = 2;
  // The site's set-up: linked control on card mode 0, where DVR > Pause is offered.
  d.recordingControl = "Linked";
  d.ioCardMode = 0;
  d.model = "AVT - Pike F100C";
  d.fps = rate;
  CMainFrame& frame = rig.Start(d);
  frame.GetDvrState().fileDialog = [](const QString&, const QString& proposed, bool, QString& typed) {
    typed = proposed;
    return true;
  };
  ASSERT_TRUE(frame.Create());
  frame.OnActivate();
  rig.boxes.Clear();
  ExpectStartsAsANewUser(rig.startedWith, rig.folder + QStringLiteral("/devices.ini"));
  ASSERT_EQ(g_SourceMode.load(), int(ZQM_VIDEO_SRC_CAMERAS));
  ASSERT_EQ(frame.GetRecordingFolder(), recordings);
  ASSERT_TRUE(WaitForFrames());
  ASSERT_EQ(frame.GetFrameSize(), QSize(320, 320));

  QElapsedTimer wall;
  wall.start();
  ChooseWhenEnabled(frame, DvrCmd::kRecord);
  ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }));
  QElapsedTimer clock;
  clock.start();
  qint64 paused = 0;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE(cycle);
    PumpFor(kRecordMs - 300);
    ChooseWhenEnabled(frame, DvrCmd::kPause);
    const qint64 from = clock.elapsed();
    ASSERT_TRUE(Engine(0)->IsRecordingPaused() && Engine(1)->IsRecordingPaused());
    PumpFor(kPauseMs - 300);
    ChooseWhenEnabled(frame, DvrCmd::kPause);
    paused += clock.elapsed() - from;
    ASSERT_FALSE(Engine(0)->IsRecordingPaused() || Engine(1)->IsRecordingPaused());
  }
  ChooseWhenEnabled(frame, DvrCmd::kStop);
  const double unpaused = double(clock.elapsed() - paused) / 1000.0;
  ASSERT_TRUE(WaitStopped());
  const int dropped[2] = {int(Engine(0)->GetDroppedFrameCount()), int(Engine(1)->GetDroppedFrameCount())};

  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const QString stem = recordings + Today() + QStringLiteral("001_%1").arg(i + 1);
    const int frames = ProbeFrames(stem + QStringLiteral(".AVI"));
    const std::vector<std::pair<int, double>> records = DvtTimes(stem + QStringLiteral(".DVT"));
    std::printf("soak camera %d: %d frames for %.2f s unpaused at %d fps (%.3f %% off), %d dropped\n", i + 1, frames,
                unpaused, rate, 100.0 * (frames - unpaused * rate) / (unpaused * rate), dropped[i]);
    EXPECT_NEAR(frames, unpaused * rate, unpaused * rate * 0.01);
    EXPECT_EQ(int(records.size()), frames);
    int gaps = 0;
    for (size_t k = 1; k < records.size(); ++k) {
      if (records[k].first != records[k - 1].first + 1) {
        ADD_FAILURE() << "record " << k << " numbered " << records[k].first << " after " << records[k - 1].first;
        break;
      }
      if (records[k].second - records[k - 1].second > kPauseMs / 2000.0) ++gaps;
    }
    EXPECT_EQ(gaps, kCycles);
  }
  std::printf("soak: %.1f s in all\n", double(wall.elapsed()) / 1000.0);
  rig.frame.reset();
  Pump();
  ClearProfile();
}
