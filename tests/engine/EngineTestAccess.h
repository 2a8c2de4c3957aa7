// The engine's private state the tests set or read directly: one friend for
// every test file of the engine.
#pragma once
#include <memory>

#include "engine/SourceEngine.h"
#include "platform/TickClock.h"

struct SourceEngineTestAccess {
    // The frame number the pipeline sets for each frame.
    static void SetCurrentFrameNumber(SourceEngine& e, int32_t n) { e.file_.currentFrameNumber = n; }
    static void SetFrameSizeOnly(SourceEngine& e, int32_t w, int32_t h)
    {
        e.frame_ = std::make_unique<ZQM_Frame>(w, h);
        e.xScale1023_ = w > 1 ? 1023.0f / float(w - 1) : 0.0f;
    }
    static void SetCameraTime(SourceEngine& e, double t) { e.cameraTime_ = t; }
    static int32_t LostCount(const SourceEngine& e) { return e.lostFrameCount_; }
    static void SetFrameNumbers(SourceEngine& e, int32_t counter, int32_t displayed)
    {
        e.frameCounter_ = counter;
        e.pipe_.displayedNumber = displayed;
    }
    static void SetTriggered(SourceEngine& e, bool on) { e.run_.triggered = on; }
    static void SetShowFlag(SourceEngine& e, bool on) { e.pipe_.show = on; }
    static uint8_t* Processed(SourceEngine& e) { return e.buffers_.processed.Data(); }
    // The end of a tracked camera frame: its points to the 3-D reconstruction.
    static void HandOffTo3D(SourceEngine& e) { e.HandOffTo3D(); }
    // How far apart, in counter seconds, the camera clock's last two points were taken.
    static double ClockPointsApart(const SourceEngine& e)
    {
        return platform::PerfCountsToSeconds(e.pipe_.clockCounter[1] - e.pipe_.clockCounter[0]);
    }
};
