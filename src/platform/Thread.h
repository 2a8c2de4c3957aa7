// A named thread with a stop request. Its owner asks it to stop and joins it
// before anything the thread uses is destroyed; the destructor does both as a
// last resort.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "platform/Event.h"

namespace platform {

enum class ThreadPriority { Idle, Lowest, BelowNormal, Normal, AboveNormal, Highest, TimeCritical };

class NamedThread {
 public:
  NamedThread() = default;
  ~NamedThread();
  NamedThread(const NamedThread&) = delete;
  NamedThread& operator=(const NamedThread&) = delete;

  // Starts body on a new thread named name (at most 15 characters shown by
  // the system). The body should return soon after StopRequested() turns
  // true; WaitForStop lets it block until then. False when the thread cannot
  // be created (the caller reports it) or one is running already.
  bool Start(const std::string& name, std::function<void(NamedThread&)> body,
             ThreadPriority priority = ThreadPriority::Normal);

  // Sets the stop request and wakes a body blocked in WaitForStop.
  void RequestStop();
  // Joins the thread (no-op when not started or called from the thread itself).
  void Join();
  void StopAndJoin() {
    RequestStop();
    Join();
  }

  bool StopRequested() const { return stop_.load(std::memory_order_acquire); }
  // Blocks the body up to timeoutMs or until a stop request; true when stopping.
  bool WaitForStop(uint32_t timeoutMs) { return stopEvent_.Wait(timeoutMs) || StopRequested(); }
  Event& StopEvent() { return stopEvent_; }
  bool IsRunning() const { return thread_.joinable(); }
  const std::string& Name() const { return name_; }

  // Best effort: a refused priority change is ignored. The priority is
  // relative to the process's (see RaiseProcessPriority).
  static void SetCurrentThreadPriority(ThreadPriority p);
  static void SetCurrentThreadName(const std::string& name);

 private:
  std::thread thread_;
  std::string name_;
  std::atomic<bool> stop_{false};
  Event stopEvent_{true, false};
};

// Raises the whole process one step above normal: every thread's nice
// value goes down by kProcessPriorityRaise, and threads that set their
// priority later keep that step. False, with nothing changed, where the
// system does not permit it (an unprivileged user cannot lower nice values
// unless the resource limit allows it).
constexpr int kProcessPriorityRaise = 5;
bool RaiseProcessPriority();
// The process's nice step below normal (0 until RaiseProcessPriority).
int ProcessPriorityRaise();

}  // namespace platform
