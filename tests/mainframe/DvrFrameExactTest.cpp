// Record, Pause and Stop act on the frames the cameras took at the command,
// not on whichever frames their threads happen to process next: with the
// BNC control box (card mode 2) two cameras record the same stretch of time
// even while one camera's frame thread lags behind (its engine held by the
// user interface, as a settings change holds it). The frames' times in the
// DVT files count from the recording's first frame: with the camera time of
// that frame, which the engine keeps as the recording's start, and turned
// into counter seconds, they show which frames each recording holds;
// ffprobe counts the AVIs' frames.
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "DvrRig.h"
#include "mainframe/MainFrmDvrStates.h"
#include "platform/TickClock.h"
#include "support/TestWaits.h"

using namespace dvrtest;

namespace {

// The simulated cameras' 30 fps; 5 in a sanitizer build, whose frame
// threads are too slow to drain a lagging camera's backlog before its
// driver runs out of buffers and drops the frames taken at the command.
const int kRate = testsupport::LiveCameraRate(30);
const double kPeriod = 1.0 / kRate;
// Frames dropped on a loaded machine may widen a gap by a few frames (three
// were seen on eight busy cores); a lagging frame thread's backlog (300 ms)
// is more. A sanitizer build's frame threads, several times slower, drop
// several times as many.
const double kNear = 0.2 * testsupport::WaitScale();
constexpr int kLagMs = 300;

double Now() { return platform::PerfCountsToSeconds(platform::PerfCounter()); }

// The simulated cameras stamp their frames from the counter, the cycle
// timer wrapping every 128 s: camera time + this offset is counter seconds.
double CounterOffset(int slot) {
  std::lock_guard<platform::CriticalSection> guard(Engine(slot)->EngineLock());
  return 128.0 * std::round((Now() - Engine(slot)->GetCameraTime()) / 128.0);
}

// The counter seconds at which slot's recorded frames were taken, from the
// DVT records' times and the camera time of the recording's first frame.
std::vector<double> TakenAt(const QString& dvt, int slot, double offset) {
  double start = 0.0;
  {
    std::lock_guard<platform::CriticalSection> guard(Engine(slot)->EngineLock());
    start = Engine(slot)->GetRecordingStartTime();
  }
  std::vector<double> out;
  QFile f(dvt);
  if (!f.open(QIODevice::ReadOnly)) return out;
  for (const QByteArray& line : f.readAll().split('\n')) {
    const QList<QByteArray> fields = line.trimmed().split(',');
    if (fields.size() >= 2) out.push_back(fields[1].trimmed().toDouble() + start + offset);
  }
  return out;
}

// A command given while camera `lagging`'s frame thread is held up: its
// frames of the last kLagMs wait in the driver and are processed after the
// command. The moments before and after the command are returned.
struct Moment {
  double before = 0.0, after = 0.0;
};
Moment GiveWhileLagging(CMainFrame& frame, const std::vector<unsigned>& commands, int lagging) {
  std::unique_lock<platform::CriticalSection> held(Engine(lagging)->EngineLock());
  QThread::msleep(kLagMs);
  Moment m;
  m.before = Now();
  for (unsigned id : commands) EXPECT_TRUE(frame.OnCommand(id)) << id;
  m.after = Now();
  held.unlock();
  return m;
}

}  // namespace

TEST(DvrFrameExact, BothCamerasRecordAndPauseTheStampedFrames) {
  LiveRig live(QStringLiteral("DvrFrameExact"), 2);
  CMainFrame& frame = StartReady(live, 2, true, kRate);
  const double offset[2] = {CounterOffset(0), CounterOffset(1)};
  // Each command while one camera lags: the second at the start and at the
  // resume, the first at the pause and at the stop.
  const Moment start = GiveWhileLagging(frame, {DvrCmd::kRecord}, 1);
  ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }));
  PumpFor(2000);
  const Moment pause = GiveWhileLagging(frame, {DvrCmd::kPause}, 0);
  EXPECT_TRUE(Engine(0)->IsRecordingPaused() && Engine(1)->IsRecordingPaused());
  PumpFor(1500);
  const Moment resume = GiveWhileLagging(frame, {DvrCmd::kPause}, 1);
  EXPECT_FALSE(Engine(0)->IsRecordingPaused() || Engine(1)->IsRecordingPaused());
  PumpFor(2000);
  const Moment stop = GiveWhileLagging(frame, {DvrCmd::kStop}, 0);
  ASSERT_TRUE(WaitStopped());

  std::vector<double> taken[2];
  int frames[2] = {0, 0};
  double lastBeforePause[2] = {0, 0}, firstAfterResume[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const QString stem = live.recordings + Today() + QStringLiteral("001_%1").arg(i + 1);
    frames[i] = ProbeFrames(stem + QStringLiteral(".AVI"));
    taken[i] = TakenAt(stem + QStringLiteral(".DVT"), i, offset[i]);
    ASSERT_GT(taken[i].size(), size_t(kRate * 10 / 3));  // of some 4 s recorded
    EXPECT_EQ(frames[i], int(taken[i].size()));
    const std::vector<double>& t = taken[i];
    // The first frame is the first one taken at or after the start: not one
    // of the lagging camera's older frames.
    EXPECT_GE(t.front(), start.before) << "taken " << start.before - t.front() << " s before the command";
    EXPECT_LT(t.front(), start.after + kNear);
    // The last is the last one taken before the stop.
    EXPECT_LT(t.back(), stop.after);
    EXPECT_GT(t.back(), stop.before - kNear) << "taken " << stop.before - t.back() << " s before the stop";
    // The pause withholds exactly the frames taken while paused.
    for (double s : t) {
      if (s < pause.after) lastBeforePause[i] = s;
      if (s >= resume.before && firstAfterResume[i] == 0.0) firstAfterResume[i] = s;
      EXPECT_FALSE(s >= pause.after && s < resume.before) << "a frame taken while paused, " << s - pause.after;
    }
    EXPECT_GT(lastBeforePause[i], pause.before - kNear) << "the last frame before the pause taken "
                                                         << pause.before - lastBeforePause[i] << " s before it";
    EXPECT_LT(firstAfterResume[i], resume.after + kNear);
  }
  // Both cameras: the same stretch, to the frame. A camera's frame is
  // stamped when its thread takes it, which a loaded machine delays by a few
  // milliseconds (5.5 ms was seen with the whole suite on eight cores); and
  // while the lagging camera's backlog drains there, its driver may drop the
  // one frame taken at the command (66 ms apart was seen beside a sanitizer
  // run). Acting on the backlog instead would put them 300 ms apart.
  const double frameApart = 2 * kPeriod + 0.010 * testsupport::WaitScale();
  EXPECT_LT(std::fabs(taken[0].front() - taken[1].front()), frameApart);
  EXPECT_LT(std::fabs(taken[0].back() - taken[1].back()), frameApart);
  EXPECT_LT(std::fabs(lastBeforePause[0] - lastBeforePause[1]), frameApart);
  EXPECT_LT(std::fabs(firstAfterResume[0] - firstAfterResume[1]), frameApart);
  // Each stretch (to the pause, from the resume) holds as many frames on
  // both cameras, within the one frame their frame grids' offset allows;
  // a frame a loaded machine kept a camera from taking is a gap in its times.
  for (int part = 0; part < 2; ++part) {
    SCOPED_TRACE(part);
    int count[2] = {0, 0}, missing[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      double previous = -1.0;
      for (double s : taken[i]) {
        if ((s < pause.after) != (part == 0)) continue;
        if (previous >= 0.0) missing[i] += std::max(0, int(std::lround((s - previous) / kPeriod)) - 1);
        previous = s;
        ++count[i];
      }
    }
    EXPECT_LE(std::abs(count[0] - count[1]), 1 + missing[0] + missing[1]) << count[0] << " and " << count[1];
  }
}

// Each source's own Record, Pause and Stop: the lagging camera's recording
// begins, pauses, resumes and ends on its own stamped frames.
TEST(DvrFrameExact, EachSourcesCommandsActOnItsStampedFrames) {
  LiveRig live(QStringLiteral("DvrFrameExactSource"), 2);
  CMainFrame& frame = StartReady(live, 2, true, kRate);
  const int slot = 1;
  const double offset = CounterOffset(slot);
  const auto cmd = [&](int which) { return DvrCmd::kSource[slot][which]; };
  const Moment start = GiveWhileLagging(frame, {cmd(DvrCmd::kSourceRecord)}, slot);
  ASSERT_TRUE(PumpUntil([] { return Engine(1)->IsRecordingActive(); }));
  PumpFor(1500);
  const Moment pause = GiveWhileLagging(frame, {cmd(DvrCmd::kSourcePause)}, slot);
  PumpFor(1000);
  const Moment resume = GiveWhileLagging(frame, {cmd(DvrCmd::kSourcePause)}, slot);
  PumpFor(1500);
  const Moment stop = GiveWhileLagging(frame, {cmd(DvrCmd::kSourceStop)}, slot);
  ASSERT_TRUE(PumpUntil([] { return Finalised(1); }));
  const QString stem = live.recordings + Today() + QStringLiteral("001_2");
  const std::vector<double> t = TakenAt(stem + QStringLiteral(".DVT"), slot, offset);
  ASSERT_GT(t.size(), size_t(kRate * 5 / 3));  // of some 3 s recorded
  EXPECT_EQ(ProbeFrames(stem + QStringLiteral(".AVI")), int(t.size()));
  EXPECT_GE(t.front(), start.before);
  EXPECT_LT(t.front(), start.after + kNear);
  EXPECT_LT(t.back(), stop.after);
  EXPECT_GT(t.back(), stop.before - kNear);
  double lastBeforePause = 0.0, firstAfterResume = 0.0;
  for (double s : t) {
    if (s < pause.after) lastBeforePause = s;
    if (s >= resume.before && firstAfterResume == 0.0) firstAfterResume = s;
    EXPECT_FALSE(s >= pause.after && s < resume.before) << s - pause.after;
  }
  EXPECT_GT(lastBeforePause, pause.before - kNear);
  EXPECT_LT(firstAfterResume, resume.after + kNear);
}
