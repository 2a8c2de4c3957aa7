// Pausing a recording from the DVR menu, for all sources or for one: the
// paused stretch holds no frame and no DVT record; after the resume the
// recording goes on with the next frame number. ffprobe counts the frames.
#include <QElapsedTimer>
#include <gtest/gtest.h>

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

// The cameras' 30 fps; 6 in a sanitizer build, whose frame threads beside
// the whole suite could not keep two cameras at 30 and dropped over 40 %.
const int kRate = testsupport::LiveCameraRate(30);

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
    CMainFrame& frame = StartReady(live, 2, true, kRate);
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
      EXPECT_LE(frames, int((total - paused) * kRate) + kRate);
      EXPECT_GT(frames, int((total - paused) * kRate * 0.6));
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
