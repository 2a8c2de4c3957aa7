/*
 * Keeps the state of one tracked object: its search areas at full and half resolution, its
 * colours, its found and lost flags and its speed. Areas are set for full resolution first, since
 * the half-resolution record copies positions from it. Speed comes from a ring of recent
 * positions, advanced once per update, with separate rings for live tracking and replay but one
 * shared time window. Init calls also set area limits and defaults, while Reset calls keep the
 * limits and clear only the tracking state.
 */
#include "tracking/ZQM_TrackObject.h"

#include <algorithm>
#include <cmath>

namespace {

void FillArea(TrackArea& a, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    a.SetWindow(x1, y1, x2 - x1, y2 - y1);
    a.areaX1 = x1;
    a.areaY1 = y1;
    a.areaX2 = x2;
    a.areaY2 = y2;
    a.x = a.y = 0;
    a.prevX = a.prevY = 0;
    a.objectSize = 0;
    a.objectArea = 0;
    a.vx = a.vy = kNoVelocity;
}

// Only the window and area corners are halved. Position, previous position and velocity are copied
// from f unscaled, so f must already be filled in.
void FillHalfArea(TrackArea& h, const TrackArea& f, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // The size is halved as a difference, so rounding can differ from the corners: x1 = 5 and x2 =
    // 20 give a window 7 wide at 2, with areaX2 at 10.
    h.SetWindow(x1 / 2, y1 / 2, (x2 - x1) / 2, (y2 - y1) / 2);
    h.areaX1 = x1 / 2;
    h.areaY1 = y1 / 2;
    h.areaX2 = x2 / 2;
    h.areaY2 = y2 / 2;
    h.objectSize = 0;
    h.objectArea = 0;
    h.x = f.x;
    h.y = f.y;
    h.prevX = f.prevX;
    h.prevY = f.prevY;
    h.vx = f.vx;
    h.vy = f.vy;
}

}  // namespace

void ZQM_TrackObject::SetArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t minArea,
                              int32_t maxArea)
{
    FillArea(full, x1, y1, x2, y2);
    full.windowSize = 20;
    full.minArea = minArea;
    full.maxArea = maxArea;
}

void ZQM_TrackObject::SetHalfArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                  int32_t minArea, int32_t maxArea)
{
    FillHalfArea(half, full, x1, y1, x2, y2);
    half.windowSize = 10;
    // Halving both directions leaves a quarter of the pixels, so a full-size limit of 200 becomes
    // 50 here.
    half.minArea = minArea / 4;
    half.maxArea = maxArea / 4;
}

void ZQM_TrackObject::ResetArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    FillArea(full, x1, y1, x2, y2);
    full.windowSize = 20;
}

void ZQM_TrackObject::ResetHalfArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    FillHalfArea(half, full, x1, y1, x2, y2);
    half.windowSize = 10;
}

void ZQM_TrackObject::ResetSpeed()
{
    speedWrite = speedOldest = speedCount = 0;
    speed = 0;
}

void ZQM_TrackObject::ResetReplaySpeed()
{
    replayWrite = replayOldest = replayCount = 0;
    replaySpeed = 0;
}

void ZQM_TrackObject::ResetRecentTrack()
{
    recentNewest = 0;
    recentOldest = 0;
    recentEmpty = true;
}

void ZQM_TrackObject::SetSpeedSamples(int32_t n)
{
    speedSamples = std::max(n, 1);
    speedRing.assign(size_t(speedSamples), {0.0f, 0.0f});
    replayRing.assign(size_t(speedSamples), {0.0f, 0.0f});
    ResetSpeed();
    ResetReplaySpeed();
    // n samples span n - 1 frame intervals: 5 samples at 0.04 s cover 0.16 s.
    speedWindow = double(speedSamples - 1) * framePeriod;
}

void ZQM_TrackObject::SetFramePeriod(double seconds)
{
    framePeriod = seconds;
    // Stored positions stay in the rings; only the time they are divided by changes. The test
    // covers a call made before any sample count is set.
    speedWindow = double(speedSamples > 0 ? speedSamples - 1 : 0) * framePeriod;
}

// Advances one speed window by a frame. Until the ring is full, positions are only collected and
// speed stays 0; after that each new position overwrites the oldest one and is compared with the
// next oldest. The result is the straight-line distance between the two ends over the window time,
// not the path length. With 3 samples and a window of 0.08 s, going from (10, 10) to (13, 14)
// gives 5 / 0.08 = 62.5.
void StepSpeedWindow(std::vector<std::pair<float, float>>& ring, int32_t& write, int32_t& oldest,
                     int32_t& count, double& speed, double window, bool found, float x, float y)
{
    const int32_t n = static_cast<int32_t>(ring.size());
    if (n == 0)
        return;
    auto computeSpeed = [&]() {
        const float w = static_cast<float>(window);
        const float dx = (ring[size_t(write)].first - ring[size_t(oldest)].first) / w;
        const float dy = (ring[size_t(write)].second - ring[size_t(oldest)].second) / w;
        speed = static_cast<double>(std::sqrt(dx * dx + dy * dy));
    };
    if (count == 0) {
        if (found) {
            speed = 0;
            ring[size_t(write)] = {x, y};
            ++write;
            ++count;
            if (write >= n)
                write = 0;
        }
        return;
    }
    if (!found) {
        // One missed frame discards the collected positions, since a gap would break the fixed
        // time span. The last speed stays visible until the object is found again, which sets it
        // to 0.
        write = oldest = count = 0;
        return;
    }
    ring[size_t(write)] = {x, y};
    if (count < n) {
        ++count;
        if (count == n) {
            computeSpeed();
            // The ring has just filled: slot 0 is the next to be overwritten, which makes slot 1
            // the oldest for the next frame.
            write = 0;
            ++oldest;
        } else {
            ++write;
        }
        return;
    }
    computeSpeed();
    ++count;
    write = (write + 1) % n;
    oldest = (oldest + 1) % n;
}

void ZQM_TrackObject::UpdateSpeed()
{
    // Reads the position from the full-resolution record only, so a half-resolution result has to
    // be stored there before this call.
    StepSpeedWindow(speedRing, speedWrite, speedOldest, speedCount, speed, speedWindow, found,
                    full.x, full.y);
}

void ZQM_TrackObject::UpdateReplaySpeed()
{
    StepSpeedWindow(replayRing, replayWrite, replayOldest, replayCount, replaySpeed, speedWindow,
                    replayFound, replay.x, replay.y);
}

void ZQM_TrackObject::SetCentGravColor(uint8_t r, uint8_t g, uint8_t b)
{
    markColor.Set(r, g, b);
    // Pure black is stored as (1, 0, 0), so this setter never leaves an all-zero mark colour.
    if (r == 0 && g == 0 && b == 0)
        markColor.red = 1;
}

void ZQM_TrackObject::SetContourColor(uint8_t r, uint8_t g, uint8_t b)
{
    if (r == 0 && g == 0 && b == 0)
        r = 1;
    contourColor.Set(r, g, b);
}

void ZQM_TrackObject::SetContourFillColor(uint8_t r, uint8_t g, uint8_t b)
{
    fillColor.Set(r, g, b);
    if (r == 0 && g == 0 && b == 0)
        fillColor.red = 1;
}

void ZQM_TrackObject::SetTrackColor(uint8_t r, uint8_t g, uint8_t b)
{
    // Unlike the other colour setters, each zero channel is raised to 1 on its own, and the order
    // is blue, green, red.
    trackColor[0] = b ? b : 1;
    trackColor[1] = g ? g : 1;
    trackColor[2] = r ? r : 1;
}

// Returns true for half resolution. In a 640 x 480 frame, a window over 320 wide or 240 high
// selects half, and one under both 160 and 120 selects full. Anything between, such as 200 x 100,
// keeps the current choice, so a window hovering near one limit does not switch every frame. The
// result is not stored here.
bool ZQM_TrackObject::ChooseResolution(int32_t upperW, int32_t upperH, int32_t lowerW,
                                       int32_t lowerH) const
{
    if (full.windowW > upperW || full.windowH > upperH)
        return true;
    if (full.windowW < lowerW && full.windowH < lowerH)
        return false;
    return halfResolution;
}

void ZQM_TrackObject::SetCommonDefaults()
{
    full.minArea = 5;
    ResetRecentTrack();
    sendToAcquisition = false;
    contour = nullptr;
    ellipseMajor = ellipseMinor = ellipseAngle = 0;
    ellipseValid = false;
    drawAsEllipse = false;
    ResetSpeed();
    ResetReplaySpeed();
    halfResolution = false;
    foundBefore = false;
    found = false;
    lostFrames = 0;
    useJitterDetection = true;
}

// Leaves settings such as useJitterDetection, sendToAcquisition and the area limits alone, so a
// reset does not undo the configuration.
void ZQM_TrackObject::ClearTrackingState()
{
    halfResolution = false;
    foundBefore = false;
    found = false;
    lostFrames = 0;
    replayFound = false;
    contour = nullptr;
    ellipseValid = false;
    drawAsEllipse = false;
    ResetRecentTrack();
    ResetSpeed();
    ResetReplaySpeed();
}

void ZQM_TrackObject::InitAreas(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t minArea, int32_t maxArea)
{
    SetArea(x1, y1, x2, y2, minArea, maxArea);
    SetHalfArea(x1, y1, x2, y2, minArea, maxArea);
    // Runs last, so any value it sets replaces what the two area calls stored.
    SetDefaults();
}

void ZQM_TrackObject::ResetAreas(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    ResetArea(x1, y1, x2, y2);
    ResetHalfArea(x1, y1, x2, y2);
    ClearTrackingState();
}
