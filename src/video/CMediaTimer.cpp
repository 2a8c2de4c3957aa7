#include "video/CMediaTimer.h"

#include <chrono>

namespace {
std::atomic<uint32_t> g_nextTimerId{1};
constexpr uint32_t kPeriodMin = 1;
constexpr uint32_t kPeriodMax = 1000000;
}  // namespace

CMediaTimer::CMediaTimer() = default;

CMediaTimer::~CMediaTimer() {
  timer_.Stop();
  running_.store(false);
}

bool CMediaTimer::Start() {
  if (running_.load()) return true;
  timer_.Stop();  // joins a timer that a listener ended
  if (period_ == 0) return false;
  // The period is kept on a fixed grid of the steady clock, so the
  // resolution asks for nothing more.
  timerId_ = g_nextTimerId.fetch_add(1);
  if (timerId_ == 0) timerId_ = g_nextTimerId.fetch_add(1);
  // Running before the first tick can come, so that a listener stopping the
  // timer from that tick is not undone by this start.
  running_.store(true);
  if (!timer_.Start("MediaTimer", std::chrono::milliseconds(period_.load()), [this] { TimerCallback(this); },
                    platform::ThreadPriority::TimeCritical)) {
    running_.store(false);
    return false;
  }
  return true;
}

void CMediaTimer::Stop() {
  if (!running_.exchange(false)) return;
  timer_.Stop();
}

void CMediaTimer::TimerCallback(CMediaTimer* timer) {
  timer->elapsed_.fetch_add(timer->period_.load(), std::memory_order_relaxed);
  timer->ticks_.fetch_add(1, std::memory_order_relaxed);
  timer->NotifyListeners();
}

void CMediaTimer::AddListener(CMediaTimerListener* listener) {
  platform::CSLock l(lock_);
  listeners_.push_back(listener);
}

void CMediaTimer::RemoveListener(CMediaTimerListener* listener) {
  platform::CSLock l(lock_);
  listeners_.remove(listener);
}

void CMediaTimer::NotifyListeners() {
  platform::CSLock l(lock_);
  for (CMediaTimerListener* listener : listeners_)
    if (listener) listener->OnMediaTimer(this);
}

void CMediaTimer::Reset() {
  elapsed_.store(0);
  ticks_.store(0);
  NotifyListeners();
}

uint32_t CMediaTimer::GetDevCaps(TIMECAPS* caps) {
  if (!caps) return 1;
  caps->wPeriodMin = kPeriodMin;
  caps->wPeriodMax = kPeriodMax;
  return 0;
}
