// A periodic timer that counts elapsed milliseconds and ticks and calls its
// listeners on its own thread at every tick. The main frame owns two; the
// first paces file playback.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>

#include "platform/Lock.h"
#include "platform/PeriodicTimer.h"

class CMediaTimer;

class CMediaTimerListener {
 public:
  virtual void OnMediaTimer(CMediaTimer* timer) = 0;

 protected:
  ~CMediaTimerListener() = default;
};

// The timer device's capabilities (periods in ms).
struct TIMECAPS {
  uint32_t wPeriodMin = 0;
  uint32_t wPeriodMax = 0;
};

class CMediaTimer {
 public:
  CMediaTimer();
  virtual ~CMediaTimer();
  CMediaTimer(const CMediaTimer&) = delete;
  CMediaTimer& operator=(const CMediaTimer&) = delete;

  void SetPeriod(uint32_t ms) { period_ = ms; }
  void SetResolution(uint32_t ms) { resolution_ = ms; }
  uint32_t GetPeriod() const { return period_; }
  // True when running (already or now); a running timer keeps its period.
  bool Start();
  // Stops the ticks and waits for a tick in progress. Not from a listener
  // while it holds what Stop's caller holds; from a listener it only ends
  // the ticks (the owner's next Stop or the destructor joins).
  void Stop();
  bool IsRunning() const { return running_.load(); }
  uint32_t GetTimerId() const { return timerId_; }

  void AddListener(CMediaTimerListener* listener);
  void RemoveListener(CMediaTimerListener* listener);
  void NotifyListeners();
  void Reset();

  static uint32_t GetDevCaps(TIMECAPS* caps);

  uint32_t GetElapsed() const { return elapsed_.load(std::memory_order_relaxed); }
  uint32_t GetTickCount() const { return ticks_.load(std::memory_order_relaxed); }

  // One tick: what the timer thread runs every period.
  static void TimerCallback(CMediaTimer* timer);

 private:
  uint32_t timerId_ = 0;
  std::atomic<uint32_t> period_{0};
  std::atomic<uint32_t> resolution_{0};
  std::atomic<uint32_t> elapsed_{0};
  std::atomic<uint32_t> ticks_{0};
  std::atomic<bool> running_{false};
  std::list<CMediaTimerListener*> listeners_;
  platform::CriticalSection lock_;
  platform::PeriodicTimer timer_;
};
