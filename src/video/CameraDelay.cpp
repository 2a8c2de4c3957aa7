#include "video/CameraDelay.h"

#include <atomic>

#include "platform/Event.h"

namespace {
std::atomic<CameraDelayHook> g_hook{nullptr};
platform::Event& CancelEvent() {
  static platform::Event e(true, false);
  return e;
}
}  // namespace

void SetCameraDelayHook(CameraDelayHook hook) { g_hook.store(hook); }

void CameraDelayMs(uint32_t ms) {
  if (CameraDelayHook h = g_hook.load()) {
    h(ms);
    return;
  }
  CancelEvent().Wait(ms);
}

void CancelCameraDelays(bool cancel) {
  if (cancel) CancelEvent().Set();
  else CancelEvent().Reset();
}
