// Events with auto or manual reset, timed waits and waits on several events
// at once: what the threads of the program use to hand work to each other.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace platform {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

class Event {
 public:
  // manualReset: a signalled event stays signalled until Reset; otherwise one
  // released waiter resets it.
  explicit Event(bool manualReset = false, bool initiallySignalled = false);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  bool IsSignalled() const;
  // Waits until signalled or timeoutMs passes (kInfinite: no limit).
  // True when the event was signalled.
  bool Wait(uint32_t timeoutMs = kInfinite);

  // Result of WaitAny: index of the signalled event, or -1 on time-out.
  static int WaitAny(const std::vector<Event*>& events, uint32_t timeoutMs = kInfinite);
  // True when all events were signalled at the same time (auto-reset ones are
  // then all reset together); false on time-out.
  static bool WaitAll(const std::vector<Event*>& events, uint32_t timeoutMs = kInfinite);

 private:
  struct Waiter;
  void NotifyLocked();
  bool manual_;
  bool signalled_;
  std::condition_variable cv_;
  std::vector<Waiter*> waiters_;  // multi-event waiters registered on this event
};

}  // namespace platform
