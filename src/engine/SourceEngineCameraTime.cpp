// SourceEngine: camera cycle times turned into seconds, the camera clock
// measured against the performance counter, and the display and status
// pacing flags derived from the camera time.
#include <chrono>
#include <cmath>

#include "devices/firegrab/FGCamera.h"
#include "engine/SourceEngine.h"
#include "platform/TickClock.h"
#include "video/AvtCamera.h"
#include "video/CameraDelay.h"
#include "video/VideoSource.h"

namespace {
constexpr double kCyclePeriod = 128.0;  // the cycle timer's seconds field wraps here
// The cycle timer's step: one 24.576 MHz offset.
constexpr double kCycleTimeStep = 1.0 / 24.576e6;
// The camera clock's first measurement: at most this long between its two
// points, and done sooner once the points' uncertainty is this small a part
// of the time between them (0.1 ms a second, far below a frame, until the
// frames' own once-a-second points take over).
constexpr uint32_t kClockCalibrationMs = 1000;
constexpr double kClockCalibrationPrecision = 1e-4;

// Whether `time` lies in a later slot of `period` seconds after `base` than
// the last frame's slot `count` (then updated). Any later slot counts: after
// a gap of several slots (frames dropped by the camera, a stalled source,
// camera time stepping by more than a slot) the next frame is still flagged,
// so the display and the status never stop on a stale frame.
bool EntersNewSlot(double time, double base, double period, int64_t& count)
{
    const int64_t m = int64_t(std::trunc((time - base) / period));
    const bool entered = m > count;
    count = m;
    return entered;
}

double CounterEstimate(int32_t sourceIndex, int64_t counterNow)
{
    const CameraTimeStamp* ref = GetCameraTimeStamp(sourceIndex);
    if (!ref)
        return 0.0;
    return platform::PerfCountsToSeconds(counterNow - ref->counter) + ref->seconds;
}
}  // namespace

double UnwrapCameraSeconds(double cycleSeconds, double estimate)
{
    // The multiple of the period nearest the estimate: a camera stamp a
    // little ahead of the counter is the same period, not one period early.
    const double periods = std::round((estimate - cycleSeconds) / kCyclePeriod);
    return periods * kCyclePeriod + cycleSeconds;
}

double CycleTimeToSeconds(int32_t sourceIndex, uint32_t cycleTime)
{
    return PgrCycleTimeToSeconds(sourceIndex, cycleTime >> 25, (cycleTime >> 12) & 0x1FFF, cycleTime & 0xFFF);
}

double PgrCycleTimeToSeconds(int32_t sourceIndex, uint32_t seconds, uint32_t cycles, uint32_t offset)
{
    const double t = CycleStampToSeconds(double(seconds), cycles, offset);
    return UnwrapCameraSeconds(t, CounterEstimate(sourceIndex, platform::PerfCounter()));
}

bool SourceEngine::ReadCameraTimeNow(double& seconds) const
{
    if (sourceIndex_ < 0 || sourceIndex_ >= kMaxSourceSlots)
        return false;
    VideoSource* source = g_pVideoSources[sourceIndex_].load();
    AvtCamera* camera = source ? source->GetAvtCamera() : nullptr;
    CFGCamera* device = camera ? camera->GetFireGrabCamera() : nullptr;
    uint32_t c = 0;
    if (!device || device->GetParameter(FGP_CYCLETIME, &c) != FCE_NOERROR)
        return false;
    seconds = CycleTimeToSeconds(sourceIndex_, c);
    return true;
}

bool SourceEngine::ReadCameraClockPoint(double& seconds, int64_t& counter, double* uncertainty) const
{
    // The counter is read on both sides of the camera's register, whose time
    // belongs to their middle. A read held up (by the bus, or by this thread
    // losing the processor) would pair the counter with a later camera time:
    // of a few tries, the quickest is kept.
    constexpr int kTries = 3;
    int64_t quickest = -1;
    for (int i = 0; i < kTries; ++i) {
        double t = 0.0;
        const int64_t before = platform::PerfCounter();
        if (!ReadCameraTimeNow(t))
            return quickest >= 0;
        const int64_t after = platform::PerfCounter();
        if (quickest < 0 || after - before < quickest) {
            quickest = after - before;
            seconds = t;
            counter = before + (after - before) / 2;
        }
    }
    // The camera's time lies within half the quickest read of the counter
    // value, give or take the cycle timer's step.
    if (uncertainty)
        *uncertainty = platform::PerfCountsToSeconds(quickest) / 2.0 + kCycleTimeStep;
    return true;
}

void SourceEngine::CalibrateCameraClock()
{
    double first = 0.0, second = 0.0, firstUncertainty = 0.0, secondUncertainty = 0.0;
    int64_t firstCounter = 0, secondCounter = 0;
    if (!ReadCameraClockPoint(first, firstCounter, &firstUncertainty))
        return;
    // The second point as soon as the two are far enough apart for the
    // precision: a camera whose register answers quickly is measured in a
    // few milliseconds, a slow one gets the whole second.
    bool read = false;
    const bool precise = CameraDelayUntil(kClockCalibrationMs, [&] {
        read = ReadCameraClockPoint(second, secondCounter, &secondUncertainty);
        if (!read)
            return true;  // the camera is gone: nothing to wait for
        const double apart = platform::PerfCountsToSeconds(secondCounter - firstCounter);
        return apart > 0.0 && firstUncertainty + secondUncertainty <= kClockCalibrationPrecision * apart;
    });
    // Not precise within the second: the point at its end.
    if (read && !precise)
        read = ReadCameraClockPoint(second, secondCounter);
    if (!read)
        return;
    pipe_.clockCameraTime[0] = first;
    pipe_.clockCounter[0] = firstCounter;
    pipe_.clockCameraTime[1] = second;
    pipe_.clockCounter[1] = secondCounter;
    const double cameraSeconds = second - first;
    // Without a camera-time difference there is no clock (and no division).
    SetCameraClock(second, secondCounter,
                   cameraSeconds != 0.0 ? double(secondCounter - firstCounter) / cameraSeconds : 0.0);
}

void SourceEngine::RecalibrateCameraClock()
{
    double now = cameraTime_;
    int64_t counter = platform::PerfCounter();
    ReadCameraClockPoint(now, counter);  // the frame's own time when the camera has no register
    pipe_.clockCameraTime[0] = pipe_.clockCameraTime[1];
    pipe_.clockCounter[0] = pipe_.clockCounter[1];
    pipe_.clockCameraTime[1] = now;
    pipe_.clockCounter[1] = counter;
    const double cameraSeconds = pipe_.clockCameraTime[1] - pipe_.clockCameraTime[0];
    if (pipe_.clockCounter[0] == 0 || cameraSeconds == 0.0) {
        // A first point or no camera time between the points: the previous
        // measurement stays.
        return;
    }
    SetCameraClock(now, counter, double(pipe_.clockCounter[1] - pipe_.clockCounter[0]) / cameraSeconds);
}

void SourceEngine::UpdateFastTick()
{
    UpdateFastTickFlag();
    // The trackers draw their marks and contours on the frames shown.
    workspace_.drawOverlays = pipe_.fastTick;
}

void SourceEngine::UpdateFastTickFlag()
{
    if (source_.trackingFrameRate <= 20) {
        pipe_.fastTick = true;
        return;
    }
    if (file_.refreshRequest) {
        file_.refreshRequest = false;
        pipe_.fastBase = cameraTime_;
        pipe_.fastCount = 1;
        pipe_.fastTick = true;
        return;
    }
    pipe_.fastTick = EntersNewSlot(cameraTime_, pipe_.fastBase, 0.05, pipe_.fastCount);
}

void SourceEngine::UpdateSlowTick()
{
    if (source_.trackingFrameRate <= 5) {
        pipe_.slowTick = true;
        return;
    }
    // Nothing restarts the status pacing: its slots count from camera time 0.
    pipe_.slowTick = EntersNewSlot(cameraTime_, pipe_.slowBase, 0.2, pipe_.slowCount);
}
