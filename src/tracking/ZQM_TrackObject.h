// The things a source tracks: a search window at full and half resolution,
// the current and previous centre, a velocity to predict a lost object, size
// and area, drawing colours, the last contour, a ring of recent track points
// and a sliding window for speed. ZQM_TrackObject is the common base of the
// LEDs, markers, whole body and averaged centre of gravity.
#pragma once
#include <opencv2/core/types.hpp>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "tracking/TrackColor.h"

// A velocity component that has not been measured yet.
constexpr float kNoVelocity = -100000.0f;
// Capacity of every object's recent-track ring.
constexpr int kRecentTrackSize = 300;
// A track point that marks "no position in this frame".
constexpr uint32_t kNoTrackPoint = 0xFFFFFFFFu;

// Packs a centre: low 16 bits floor(x + 0.5), high 16 bits floor(y + 0.5).
inline uint32_t PackCentre(float x, float y)
{
    const int32_t ix = static_cast<int32_t>(std::floor(double(x) + 0.5));
    const int32_t iy = static_cast<int32_t>(std::floor(double(y) + 0.5));
    return uint32_t(uint16_t(ix)) | (uint32_t(uint16_t(iy)) << 16);
}
inline int32_t PackedX(uint32_t p) { return int16_t(uint16_t(p & 0xFFFFu)); }
inline int32_t PackedY(uint32_t p) { return int16_t(uint16_t(p >> 16)); }

// Search window, centre and limits of one object at one resolution.
struct TrackArea {
    int32_t windowX = 0, windowY = 0;
    int32_t windowW = 0, windowH = 0;
    int32_t sizeW = 0, sizeH = 0;
    cv::Rect roi;
    int32_t areaX1 = 0, areaY1 = 0, areaX2 = 0, areaY2 = 0;
    float x = 0, y = 0;
    float prevX = 0, prevY = 0;
    uint32_t point = 0;
    uint32_t prevPoint = 0;
    int32_t windowSize = 20;
    int32_t minArea = 0;
    int32_t maxArea = 0;
    int32_t objectSize = 0;
    int32_t objectArea = 0;
    float vx = kNoVelocity, vy = kNoVelocity;
    float measuredVx = kNoVelocity, measuredVy = kNoVelocity;

    // Window = (x, y, w, h) in all three forms.
    void SetWindow(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        windowX = x;
        windowY = y;
        windowW = w;
        windowH = h;
        sizeW = w;
        sizeH = h;
        roi = cv::Rect(x, y, w, h);
    }
    bool VelocityKnown() const { return vx > kNoVelocity || vy > kNoVelocity; }
};

class ZQM_TrackObject {
public:
    ZQM_TrackObject() = default;
    virtual ~ZQM_TrackObject() = default;
    ZQM_TrackObject(const ZQM_TrackObject&) = delete;
    ZQM_TrackObject& operator=(const ZQM_TrackObject&) = delete;

    virtual void Init(int32_t x1, int32_t y1, int32_t x2, int32_t y2) = 0;
    virtual void Reset(int32_t x1, int32_t y1, int32_t x2, int32_t y2) = 0;
    virtual void SetDefaults() = 0;

    void SetArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t minArea, int32_t maxArea);
    void SetHalfArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t minArea,
                     int32_t maxArea);
    void ResetArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void ResetHalfArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

    void ResetSpeed();
    void ResetReplaySpeed();
    void ResetRecentTrack();
    // Reallocates both rings for n samples (at least 1) and empties them.
    void SetSpeedSamples(int32_t n);
    void SetFramePeriod(double seconds);
    void UpdateSpeed();
    void UpdateReplaySpeed();
    double GetSpeed() const { return speed; }

    // An all-zero colour is stored as red 1 (0 marks an empty pixel).
    void SetCentGravColor(uint8_t r, uint8_t g, uint8_t b);
    void SetContourColor(uint8_t r, uint8_t g, uint8_t b);
    void SetContourFillColor(uint8_t r, uint8_t g, uint8_t b);
    // Stored as given.
    void SetWindowColor(uint8_t r, uint8_t g, uint8_t b) { windowColor.Set(r, g, b); }
    // Every 0 component stored as 1.
    void SetTrackColor(uint8_t r, uint8_t g, uint8_t b);
    void SetUseJitterDetection(bool on) { useJitterDetection = on; }
    bool GetUseJitterDetection() const { return useJitterDetection; }
    bool HasEllipse() const { return ellipseMajor > 0 && ellipseMinor > 0 && ellipseValid; }
    // New value of halfResolution from the full window size, with hysteresis.
    bool ChooseResolution(int32_t upperW, int32_t upperH, int32_t lowerW, int32_t lowerH) const;

    TrackArea full;
    TrackArea half;
    TrackArea replay;

    bool halfResolution = false;
    bool foundBefore = false;
    bool found = false;
    int32_t lostFrames = 0;
    bool replayFound = false;

    TrackColor markColor;
    TrackColor contourColor;
    TrackColor fillColor;
    TrackColor windowColor;
    uint8_t trackColor[3] = {1, 1, 1};  // blue, green, red

    // The accepted contour of this frame, owned by the workspace's contour
    // slot; valid only until the tracker's step ends.
    std::vector<cv::Point>* contour = nullptr;
    int32_t contourOffsetX = 0;
    int32_t contourOffsetY = 0;

    double ellipseMajor = 0;
    double ellipseMinor = 0;
    double ellipseAngle = 0;
    bool ellipseValid = false;
    bool drawAsEllipse = false;

    uint32_t recentTrack[kRecentTrackSize] = {};
    int32_t recentNewest = 0;
    int32_t recentOldest = 0;
    bool recentEmpty = true;

    bool sendToAcquisition = false;
    bool useJitterDetection = true;

    int32_t speedSamples = 0;
    double framePeriod = 0;
    double speedWindow = 0;
    std::vector<std::pair<float, float>> speedRing;
    int32_t speedWrite = 0, speedOldest = 0, speedCount = 0;
    double speed = 0;
    std::vector<std::pair<float, float>> replayRing;
    int32_t replayWrite = 0, replayOldest = 0, replayCount = 0;
    double replaySpeed = 0;

protected:
    // What SetDefaults of the LED, marker and body have in common.
    void SetCommonDefaults();
    // Positions, flags, counters, recent track and speed window cleared.
    void ClearTrackingState();
    // The Init and Reset steps every searched object shares: both search
    // areas set (and the defaults restored), or both areas reset and the
    // tracking state cleared.
    void InitAreas(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t minArea, int32_t maxArea);
    void ResetAreas(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
};

// One step of a speed window over the ring; shared by the live and the
// replay window.
void StepSpeedWindow(std::vector<std::pair<float, float>>& ring, int32_t& write, int32_t& oldest,
                     int32_t& count, double& speed, double window, bool found, float x, float y);
