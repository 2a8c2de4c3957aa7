// The waits of the camera drivers and the camera reset (a camera needs time
// after a soft reset or an adjusted packet size). They end early when the
// source threads shut down.
#pragma once

#include <cstdint>
#include <functional>

// A fixed wait.
void CameraDelayMs(uint32_t ms);
// Waits at most ms for a camera that needs the time: ends as soon as
// `ready` holds (looked at first, then every few milliseconds). True when
// it held; a camera that cannot say gets the whole wait.
bool CameraDelayUntil(uint32_t ms, const std::function<bool()>& ready);
// Makes waits in progress, and later ones, return at once (shut-down).
void CancelCameraDelays(bool cancel);
