// A periodic timer on its own thread, standing for the multimedia timers and
// timer queues: ticks fall on a fixed grid from the start (steady clock,
// sleep until the next due time), so they do not drift; a late tick skips
// the due times it missed instead of bursting. Stop requests and joins.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Thread.h"

namespace platform {

class PeriodicTimer {
 public:
  using Clock = std::chrono::steady_clock;

  PeriodicTimer() = default;
  ~PeriodicTimer() { Stop(); }
  PeriodicTimer(const PeriodicTimer&) = delete;
  PeriodicTimer& operator=(const PeriodicTimer&) = delete;

  // Starts a thread named name that calls tick every period, the first time
  // one period after the start. False when running already, the period is
  // not positive, or the thread cannot be created.
  bool Start(const std::string& name, std::chrono::nanoseconds period, std::function<void()> tick,
             ThreadPriority priority = ThreadPriority::Normal);
  bool StartMs(const std::string& name, uint32_t periodMs, std::function<void()> tick,
               ThreadPriority priority = ThreadPriority::Normal) {
    return Start(name, std::chrono::milliseconds(periodMs), std::move(tick), priority);
  }
  // Requests the stop and joins; no tick runs after it returns. Called from
  // the tick itself it only requests the stop (the owner joins later).
  void Stop();
  bool IsRunning() const { return thread_.joinable(); }
  std::chrono::nanoseconds Period() const { return period_; }
  // Ticks delivered since the start.
  uint64_t TickCount() const { return ticks_.load(std::memory_order_acquire); }

  // The due time after `due`: one period later, or, when that lies a period
  // or more before now, the last due time of the grid that is not after now
  // (one late tick at once, the missed ones skipped).
  static Clock::time_point NextDue(Clock::time_point due, std::chrono::nanoseconds period, Clock::time_point now);

 private:
  void Run(std::function<void()> tick, ThreadPriority priority, std::string name);

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::chrono::nanoseconds period_{0};
  std::atomic<uint64_t> ticks_{0};
};

}  // namespace platform
