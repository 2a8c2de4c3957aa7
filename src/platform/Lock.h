// The program's critical sections: re-entrant, like the Windows ones they
// stand for, so a thread that holds an engine lock may take it again.
//
// A frame thread that falls behind its camera releases its engine's lock
// between two frames only for a moment; a thread woken from its wait for the
// lock then mostly finds it taken again, and the interface could wait for
// seconds. A critical section counts the threads waiting for it, and a thread
// that takes the lock again at once lets them in first (LetWaitersIn).
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace platform {

class CriticalSection {
public:
  void lock() {
    if (mutex_.try_lock()) return;
    waiting_.fetch_add(1, std::memory_order_relaxed);
    mutex_.lock();
    waiting_.fetch_sub(1, std::memory_order_relaxed);
  }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }
  // Threads blocked in lock() now.
  int Waiting() const { return waiting_.load(std::memory_order_relaxed); }

private:
  std::recursive_mutex mutex_;
  std::atomic<int> waiting_{0};
};

using CSLock = std::lock_guard<CriticalSection>;
using CSUniqueLock = std::unique_lock<CriticalSection>;

// Called by a thread that does not hold `cs` and is about to take it again:
// waits until the threads waiting for it have had it, at most about 2 ms.
inline void LetWaitersIn(const CriticalSection& cs) {
  for (int i = 0; i < 40 && cs.Waiting() > 0; ++i) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

}  // namespace platform
