#include "platform/PeriodicTimer.h"
#include "platform/SignalStack.h"

#include <system_error>

namespace platform {

namespace {
// The timer whose tick runs on this thread, so that Stop called from a tick
// knows it without reading the thread handle, which its owner may still be
// writing at that moment.
thread_local const PeriodicTimer* t_tickingTimer = nullptr;
}  // namespace

PeriodicTimer::Clock::time_point PeriodicTimer::NextDue(Clock::time_point due, std::chrono::nanoseconds period,
                                                        Clock::time_point now) {
  Clock::time_point next = due + period;
  if (now - next >= period) next += ((now - next) / period) * period;
  return next;
}

bool PeriodicTimer::Start(const std::string& name, std::chrono::nanoseconds period, std::function<void()> tick,
                          ThreadPriority priority) {
  if (thread_.joinable() || period.count() <= 0 || !tick) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = false;
  }
  period_ = period;
  ticks_.store(0, std::memory_order_release);
  try {
    thread_ = std::thread(&PeriodicTimer::Run, this, std::move(tick), priority, name);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void PeriodicTimer::Run(std::function<void()> tick, ThreadPriority priority, std::string name) {
  EnsureThreadSignalStack();
  NamedThread::SetCurrentThreadName(name);
  NamedThread::SetCurrentThreadPriority(priority);
  t_tickingTimer = this;
  Clock::time_point due = Clock::now() + period_;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (cv_.wait_until(lock, due, [this] { return stop_; })) return;
    lock.unlock();
    tick();
    ticks_.fetch_add(1, std::memory_order_acq_rel);
    due = NextDue(due, period_, Clock::now());
    lock.lock();
  }
}

void PeriodicTimer::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  if (t_tickingTimer == this) return;  // the owner joins later
  if (thread_.joinable()) thread_.join();
}

}  // namespace platform
