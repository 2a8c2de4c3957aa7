// The waits of the camera drivers and the camera reset (a camera needs time
// after a soft reset or an adjusted packet size). They end early when the
// source threads shut down. Tests install a hook that records them instead.
#pragma once

#include <cstdint>

using CameraDelayHook = void (*)(uint32_t ms);
void SetCameraDelayHook(CameraDelayHook hook);  // null: really wait
void CameraDelayMs(uint32_t ms);
// Makes waits in progress, and later ones, return at once (shut-down).
void CancelCameraDelays(bool cancel);
