// The media timer: its tick count, listeners and the start/stop rules.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/Event.h"
#include "video/CMediaTimer.h"

namespace {

class RecordingListener : public CMediaTimerListener {
 public:
  void OnMediaTimer(CMediaTimer* timer) override {
    seen.push_back(timer);
    calls.fetch_add(1);
    if (signal) signal->Set();
  }
  std::vector<CMediaTimer*> seen;
  std::atomic<int> calls{0};
  platform::Event* signal = nullptr;
};

TEST(MediaTimerTest, TickCountsAndNotifiesEveryEntryInOrder) {
  CMediaTimer timer;
  RecordingListener a, b;
  timer.SetPeriod(40);
  CMediaTimer::TimerCallback(&timer);  // no listeners: still counts
  EXPECT_EQ(timer.GetElapsed(), 40u);
  EXPECT_EQ(timer.GetTickCount(), 1u);
  timer.AddListener(&a);
  timer.AddListener(&b);
  timer.AddListener(&a);
  CMediaTimer::TimerCallback(&timer);
  EXPECT_EQ(a.calls.load(), 2);
  EXPECT_EQ(b.calls.load(), 1);
  EXPECT_EQ(a.seen[0], &timer);
  timer.RemoveListener(&a);  // removes both entries
  CMediaTimer::TimerCallback(&timer);
  EXPECT_EQ(a.calls.load(), 2);
  EXPECT_EQ(b.calls.load(), 2);
  EXPECT_EQ(timer.GetElapsed(), 120u);
  EXPECT_EQ(timer.GetTickCount(), 3u);
  // Reset clears the counters and notifies once, also while stopped.
  timer.Reset();
  EXPECT_EQ(timer.GetElapsed(), 0u);
  EXPECT_EQ(timer.GetTickCount(), 0u);
  EXPECT_EQ(b.calls.load(), 3);
}

TEST(MediaTimerTest, StartAndStopRules) {
  CMediaTimer timer;
  EXPECT_FALSE(timer.Start());  // no period
  EXPECT_FALSE(timer.IsRunning());
  timer.Stop();  // stopped: nothing happens
  TIMECAPS caps;
  EXPECT_EQ(CMediaTimer::GetDevCaps(&caps), 0u);
  EXPECT_GE(caps.wPeriodMax, caps.wPeriodMin);
  timer.SetResolution(caps.wPeriodMax);
  constexpr uint32_t kStartedPeriod = 40, kNewPeriod = 9;
  timer.SetPeriod(kStartedPeriod);
  ASSERT_TRUE(timer.Start());
  const uint32_t id = timer.GetTimerId();
  EXPECT_NE(id, 0u);
  timer.SetPeriod(kNewPeriod);  // long before the first tick is due
  EXPECT_TRUE(timer.Start());  // running: keeps the old timer
  EXPECT_EQ(timer.GetTimerId(), id);
  // The running timer keeps its pace, but every tick adds the period as it
  // is stored now: the elapsed time counts the new period.
  platform::Event ticked(false, false);
  RecordingListener l;
  l.signal = &ticked;
  timer.AddListener(&l);
  ASSERT_TRUE(ticked.Wait(20000));
  timer.Stop();
  EXPECT_FALSE(timer.IsRunning());
  const uint32_t ticks = timer.GetTickCount();
  EXPECT_GE(ticks, 1u);
  EXPECT_EQ(timer.GetElapsed(), ticks * kNewPeriod);
  // No tick comes after Stop returned, not even within a few periods.
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * kStartedPeriod));
  EXPECT_EQ(timer.GetTickCount(), ticks);
  EXPECT_EQ(timer.GetElapsed(), ticks * kNewPeriod);
  ASSERT_TRUE(timer.Start());             // a restart takes the new period
  EXPECT_NE(timer.GetTimerId(), id);
  // The listener goes before the timer: no tick may reach it then.
  timer.Stop();
  timer.RemoveListener(&l);
}

// A listener may stop its own timer from the tick without deadlocking.
TEST(MediaTimerTest, ListenerStopsItsTimer) {
  struct Stopper : CMediaTimerListener {
    void OnMediaTimer(CMediaTimer* t) override {
      t->Stop();
      done.Set();
    }
    platform::Event done{true, false};
  } stopper;
  CMediaTimer timer;
  timer.SetPeriod(2);
  timer.AddListener(&stopper);
  ASSERT_TRUE(timer.Start());
  ASSERT_TRUE(stopper.done.Wait(20000));
  EXPECT_FALSE(timer.IsRunning());
  EXPECT_TRUE(timer.Start());
  timer.Stop();
}

}  // namespace
