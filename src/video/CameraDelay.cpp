/*
 * Lets camera code wait on one shared event instead of a plain sleep, so that setting the event
 * through CancelCameraDelays cuts the waits short.
 */
#include "video/CameraDelay.h"

#include <algorithm>
#include <chrono>

#include "platform/Event.h"

namespace {
platform::Event& CancelEvent() {
  static platform::Event e(true, false);
  return e;
}
// How often a waiting reset asks the cameras again.
constexpr uint32_t kReadyPollMs = 10;
}  // namespace

void CameraDelayMs(uint32_t ms) { CancelEvent().Wait(ms); }

bool CameraDelayUntil(uint32_t ms, const std::function<bool()>& ready) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (ready()) return true;
    // Whole milliseconds, cut down: with 0.9 ms left this is 0 and the wait ends; with 25 ms left
    // it waits 10.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return false;
    // A cancelled wait (shut-down) ends at once.
    if (CancelEvent().Wait(uint32_t(std::min<long long>(left, kReadyPollMs)))) return false;
  }
}

void CancelCameraDelays(bool cancel) {
  if (cancel) CancelEvent().Set();
  else CancelEvent().Reset();
}
