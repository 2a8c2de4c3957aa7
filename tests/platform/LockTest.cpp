#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Lock.h"

using namespace platform;

// A thread that holds the lock for a frame of 2 ms and takes it again at
// once, as a frame thread behind its camera does, lets the thread waiting
// for the lock (the interface) in within a frame or two. Taking it again
// without letting the waiter in held the waiter off for many frames.
TEST(CriticalSection, AThreadTakingTheLockBackToBackLetsAWaiterInWithinAFrame) {
  CriticalSection cs;
  std::atomic<bool> stop{false};
  std::atomic<int> frames{0};
  std::thread frameThread([&] {
    while (!stop.load()) {
      {
        CSLock hold(cs);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
        while (std::chrono::steady_clock::now() < end) {
        }
        frames.fetch_add(1);
      }
      LetWaitersIn(cs);
    }
  });
  while (frames.load() < 3) std::this_thread::yield();
  constexpr int kTries = 20;
  int soon = 0, worst = 0;
  for (int i = 0; i < kTries; ++i) {
    const int before = frames.load();
    int waited;
    {
      CSLock hold(cs);
      waited = frames.load() - before;
    }
    worst = std::max(worst, waited);
    soon += waited <= 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop.store(true);
  frameThread.join();
  // A busy machine may hold a thread off now and then.
  EXPECT_GE(soon, kTries * 3 / 4) << "the longest wait lasted " << worst << " frames";
  EXPECT_EQ(cs.Waiting(), 0);
}

// The lock stays re-entrant, and a thread that takes it again holds no
// other thread off by it.
TEST(CriticalSection, IsReentrantAndCountsOnlyBlockedWaiters) {
  CriticalSection cs;
  cs.lock();
  cs.lock();
  EXPECT_EQ(cs.Waiting(), 0);
  std::atomic<bool> got{false};
  std::thread other([&] {
    CSLock hold(cs);
    got.store(true);
  });
  while (cs.Waiting() == 0) std::this_thread::yield();
  EXPECT_EQ(cs.Waiting(), 1);
  cs.unlock();
  EXPECT_FALSE(got.load());  // still held once
  cs.unlock();
  other.join();
  EXPECT_TRUE(got.load());
  EXPECT_EQ(cs.Waiting(), 0);
  EXPECT_TRUE(cs.try_lock());
  cs.unlock();
}
