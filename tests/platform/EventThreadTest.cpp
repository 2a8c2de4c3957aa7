#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/Event.h"
#include "platform/PeriodicTimer.h"
#include "platform/Thread.h"

using namespace platform;

TEST(Event, ManualAndAutoReset) {
  Event manual(true, false);
  EXPECT_FALSE(manual.Wait(0));
  manual.Set();
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));  // stays signalled
  manual.Reset();
  EXPECT_FALSE(manual.IsSignalled());
  EXPECT_FALSE(manual.Wait(5));

  Event autoReset(false, true);
  EXPECT_TRUE(autoReset.Wait(0));
  EXPECT_FALSE(autoReset.Wait(0));  // the released waiter reset it
  EXPECT_FALSE(autoReset.Wait(5));
}

TEST(Event, AutoResetReleasesOneWaiterPerSet) {
  Event e(false, false);
  std::atomic<int> released{0};
  std::thread a([&] { if (e.Wait(kInfinite)) ++released; });
  std::thread b([&] { if (e.Wait(kInfinite)) ++released; });
  e.Set();
  // One waiter goes; the other stays until the second Set.
  while (released.load() < 1) std::this_thread::yield();
  EXPECT_FALSE(e.IsSignalled());
  EXPECT_EQ(released.load(), 1);
  e.Set();
  a.join();
  b.join();
  EXPECT_EQ(released.load(), 2);
  EXPECT_FALSE(e.IsSignalled());
}

TEST(Event, WaitAnyPicksTheSignalledOne) {
  Event a(false, false), b(false, false), m(true, false);
  EXPECT_EQ(Event::WaitAny({&a, &b, &m}, 5), -1);
  b.Set();
  m.Set();
  EXPECT_EQ(Event::WaitAny({&a, &b, &m}, 0), 1);  // the lowest signalled index
  EXPECT_FALSE(b.IsSignalled());                  // auto-reset: consumed
  EXPECT_EQ(Event::WaitAny({&a, &b, &m}, 0), 2);
  EXPECT_TRUE(m.IsSignalled());  // manual: stays
  m.Reset();
  std::thread setter([&] { a.Set(); });
  EXPECT_EQ(Event::WaitAny({&a, &b, &m}, kInfinite), 0);
  setter.join();
  EXPECT_EQ(Event::WaitAny({}, 0), -1);
}

TEST(Event, WaitAllNeedsEveryEventAtOnce) {
  Event a(false, false), b(false, false), m(true, false);
  a.Set();
  m.Set();
  EXPECT_FALSE(Event::WaitAll({&a, &b, &m}, 5));
  EXPECT_TRUE(a.IsSignalled());  // a failed wait consumes nothing
  std::thread setter([&] { b.Set(); });
  EXPECT_TRUE(Event::WaitAll({&a, &b, &m}, kInfinite));
  setter.join();
  EXPECT_FALSE(a.IsSignalled());
  EXPECT_FALSE(b.IsSignalled());
  EXPECT_TRUE(m.IsSignalled());
  EXPECT_TRUE(Event::WaitAll({}, 0));
}

TEST(NamedThread, RunsNamedAndStopsOnRequest) {
  NamedThread t;
  std::atomic<bool> stopped{false};
  char name[32] = {};
  Event started(true, false);
  ASSERT_TRUE(t.Start("CamFrameThread12345", [&](NamedThread& self) {
    pthread_getname_np(pthread_self(), name, sizeof name);
    started.Set();
    while (!self.WaitForStop(kInfinite)) {
    }
    stopped = true;
  }));
  EXPECT_FALSE(t.Start("again", [](NamedThread&) {}));  // one body at a time
  ASSERT_TRUE(started.Wait(kInfinite));
  EXPECT_STREQ(name, "CamFrameThread1");  // the system keeps 15 characters
  EXPECT_TRUE(t.IsRunning());
  t.StopAndJoin();
  EXPECT_TRUE(stopped.load());
  EXPECT_FALSE(t.IsRunning());
  // It can run again after the join, and the destructor stops and joins.
  std::atomic<bool> second{false};
  {
    NamedThread u;
    ASSERT_TRUE(u.Start("second", [&](NamedThread& self) {
      self.WaitForStop(kInfinite);
      second = true;
    }));
  }
  EXPECT_TRUE(second.load());
}

TEST(PeriodicTimer, TicksUntilStopped) {
  PeriodicTimer timer;
  EXPECT_FALSE(timer.StartMs("zero", 0, [] {}));
  std::atomic<int> ticks{0};
  Event fifth(true, false);
  ASSERT_TRUE(timer.StartMs("MediaTimer", 1, [&] {
    if (++ticks == 5) fifth.Set();
  }));
  EXPECT_FALSE(timer.StartMs("again", 1, [] {}));
  ASSERT_TRUE(fifth.Wait(kInfinite));
  timer.Stop();
  const int atStop = ticks.load();
  EXPECT_GE(atStop, 5);
  EXPECT_EQ(timer.TickCount(), uint64_t(atStop));
  EXPECT_FALSE(timer.IsRunning());
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(ticks.load(), atStop);  // nothing after Stop returned
}

TEST(PeriodicTimer, StopFromInsideTheTick) {
  PeriodicTimer timer;
  std::atomic<int> ticks{0};
  Event done(true, false);
  ASSERT_TRUE(timer.StartMs("self", 1, [&] {
    ++ticks;
    timer.Stop();  // only requests: the tick thread cannot join itself
    done.Set();
  }));
  ASSERT_TRUE(done.Wait(kInfinite));
  timer.Stop();
  EXPECT_EQ(ticks.load(), 1);
}

TEST(PeriodicTimer, DueTimesStayOnTheGrid) {
  using namespace std::chrono;
  using TP = PeriodicTimer::Clock::time_point;
  const TP t0{};
  const auto p = milliseconds(50);
  struct Case {
    int dueMs, nowMs, nextMs;
  };
  const Case cases[] = {
      {50, 51, 100},    // on time
      {50, 99, 100},    // a slow tick still keeps the grid
      {50, 100, 100},   // due right now
      {50, 149, 100},   // late by less than a period: at once
      {50, 150, 150},   // late by a period: the missed one is skipped
      {50, 321, 300},   // several missed: the last due time before now
  };
  for (const Case& c : cases)
    EXPECT_EQ(PeriodicTimer::NextDue(t0 + milliseconds(c.dueMs), p, t0 + milliseconds(c.nowMs)),
              t0 + milliseconds(c.nextMs))
        << c.dueMs << " " << c.nowMs;
}

// A thread started from a time-critical one (a camera's frame thread starts
// helpers) runs at the priority it asks for: the real-time policy it inherits
// from its creator does not stay with it.
TEST(NamedThread, APriorityBelowTheRealTimeOnesLeavesTheInheritedPolicy) {
  NamedThread outer;
  std::atomic<int> outerPolicy{-1};
  struct Case {
    ThreadPriority priority;
    const char* what;
  };
  const Case cases[] = {{ThreadPriority::Idle, "idle"},
                        {ThreadPriority::BelowNormal, "below normal"},
                        {ThreadPriority::Normal, "normal"},
                        {ThreadPriority::AboveNormal, "above normal"}};
  std::vector<int> innerPolicies;
  Event done(true, false);
  ASSERT_TRUE(outer.Start(
      "TimeCritical",
      [&](NamedThread&) {
        outerPolicy = sched_getscheduler(0);
        for (const Case& c : cases) {
          NamedThread inner;
          std::atomic<int> policy{-1};
          inner.Start("Helper", [&](NamedThread&) { policy = sched_getscheduler(0); }, c.priority);
          inner.Join();
          innerPolicies.push_back(policy.load());
        }
        done.Set();
      },
      ThreadPriority::TimeCritical));
  ASSERT_TRUE(done.Wait(kInfinite));
  outer.Join();
  if (outerPolicy.load() != SCHED_RR) GTEST_SKIP() << "real-time scheduling is not permitted here";
  ASSERT_EQ(innerPolicies.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(innerPolicies[i], SCHED_OTHER) << cases[i].what;
}
