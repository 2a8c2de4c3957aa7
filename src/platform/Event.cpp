#include "platform/Event.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace platform {

namespace {
// All events share one mutex: it makes waits on several events exact (no
// event can change between the check of one and of the next) and events are
// signalled at frame rates at most, so it is never contended for long.
// It is never destroyed: threads owned by other statics (the engines'
// process threads, the source threads) still stop and wait through their
// events while the statics go at exit, in an order no one controls.
std::mutex& EventMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

template <class Pred>
bool WaitWithTimeout(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t timeoutMs,
                     Pred pred) {
  if (timeoutMs == kInfinite) {
    cv.wait(lock, pred);
    return true;
  }
  return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), pred);
}
}  // namespace

struct Event::Waiter {
  std::condition_variable cv;
};

Event::Event(bool manualReset, bool initiallySignalled) : manual_(manualReset), signalled_(initiallySignalled) {}

Event::~Event() = default;

void Event::NotifyLocked() {
  if (manual_)
    cv_.notify_all();
  else
    cv_.notify_one();
  for (Waiter* w : waiters_) w->cv.notify_all();
}

void Event::Set() {
  std::lock_guard<std::mutex> lock(EventMutex());
  signalled_ = true;
  NotifyLocked();
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(EventMutex());
  signalled_ = false;
}

bool Event::IsSignalled() const {
  std::lock_guard<std::mutex> lock(EventMutex());
  return signalled_;
}

bool Event::Wait(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(EventMutex());
  bool got = WaitWithTimeout(cv_, lock, timeoutMs, [this] { return signalled_; });
  if (got && !manual_) signalled_ = false;
  return got;
}

int Event::WaitAny(const std::vector<Event*>& events, uint32_t timeoutMs) {
  if (events.empty()) return -1;
  std::unique_lock<std::mutex> lock(EventMutex());
  Waiter w;
  for (Event* e : events) e->waiters_.push_back(&w);
  int found = -1;
  WaitWithTimeout(w.cv, lock, timeoutMs, [&] {
    for (size_t i = 0; i < events.size(); ++i)
      if (events[i]->signalled_) {
        found = int(i);
        return true;
      }
    return false;
  });
  for (Event* e : events) {
    auto it = std::find(e->waiters_.begin(), e->waiters_.end(), &w);
    if (it != e->waiters_.end()) e->waiters_.erase(it);
  }
  if (found >= 0 && !events[size_t(found)]->manual_) events[size_t(found)]->signalled_ = false;
  return found;
}

bool Event::WaitAll(const std::vector<Event*>& events, uint32_t timeoutMs) {
  if (events.empty()) return true;
  std::unique_lock<std::mutex> lock(EventMutex());
  Waiter w;
  for (Event* e : events) e->waiters_.push_back(&w);
  bool got = WaitWithTimeout(w.cv, lock, timeoutMs, [&] {
    return std::all_of(events.begin(), events.end(), [](Event* e) { return e->signalled_; });
  });
  for (Event* e : events) {
    auto it = std::find(e->waiters_.begin(), e->waiters_.end(), &w);
    if (it != e->waiters_.end()) e->waiters_.erase(it);
  }
  if (got)
    for (Event* e : events)
      if (!e->manual_) e->signalled_ = false;
  return got;
}

}  // namespace platform
