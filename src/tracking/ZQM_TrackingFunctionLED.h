// The LED tracker: finds up to three coloured LEDs worn by the animal as
// bright blobs of their search windows and hands the blobs to the LEDs by
// the angle between each blob's mean colour and each LED's target colour.
#pragma once
#include <cstdint>

#include "tracking/TrackConnections.h"
#include "tracking/TrackingWorkspace.h"
#include "tracking/ZQM_OneRat.h"

struct ZQM_Frame;

// The LED tracker's settings, held by the engine.
struct LedTrackerSettings {
    bool useAutoColors = true;   // kept for the settings and panes only
    bool singleAnimal = true;    // the LEDs belong to one animal
    bool useDetailFilter = false;
};

struct LedCandidate {
    const std::vector<cv::Point>* contour = nullptr;
    float meanColor[3] = {0, 0, 0};  // red, green, blue
    float colorMagnitude = 0;
    float colorDirection[3] = {0, 0, 0};
    float x = 0, y = 0;  // full resolution
    int32_t size = 0;
    double area = 0;
    int32_t offsetX = 0, offsetY = 0;
    bool halfResolution = false;
    double ellipseMajor = 0, ellipseMinor = 0, ellipseAngle = 0;
    bool ellipseValid = false;
    bool drawAsEllipse = false;
};

class ZQM_TrackingFunctionLED {
public:
    explicit ZQM_TrackingFunctionLED(LedTrackerSettings& settings) : m_settings(settings) {}
    virtual ~ZQM_TrackingFunctionLED() = default;

    void SetFrames(const ZQM_Frame* fullFrame, const ZQM_Frame* halfFrameIn, int32_t index)
    {
        frame = fullFrame;
        halfFrame = halfFrameIn;
        sourceIndex = index;
    }
    void SetWorkspace(TrackingWorkspace* ws, const ITrackConnections* connectionList);
    // Counts the active LEDs and gives them their slots, always together.
    int32_t CountActiveLeds(const ZQM_OneRat& rat);
    void AssignLedSlots(const ZQM_OneRat& rat);
    void Restart(const ZQM_OneRat& rat);
    void Reset(const ZQM_OneRat& rat);
    void UpdateColorModel(ZQM_OneRat& rat);
    bool NeedsHalfResolution(const ZQM_OneRat& rat) const;
    void ProcessFrame(ZQM_OneRat& rat);
    void ProcessStoredFrame(ZQM_OneRat& rat);
    bool IsAnyLedLargerThanQuarterFrame(const ZQM_OneRat& rat) const;
    bool AreLedsNotLargerThanQuarterFrame(const ZQM_OneRat& rat) const;
    LedTrackerSettings& Settings() { return m_settings; }

    // Colour angle in degrees between a candidate and an LED's target; NaN
    // when either has no direction.
    static double ColorAngle(const LedCandidate& c, const ZQM_LED& led);

    float grayWeights[4] = {0.25f, 0.25f, 0.25f, 0.25f};
    int32_t ledSlot[kLedCount] = {-1, -1, -1};
    const ZQM_Frame* frame = nullptr;
    const ZQM_Frame* halfFrame = nullptr;
    LedCandidate candidates[9];
    int32_t candidateCount = 0;
    float duplicateDistance = 5.0f;
    double assignmentCost[6] = {};
    int32_t sourceIndex = 0;
    int32_t activeLedCount = 0;
    const ITrackConnections* connections = nullptr;
    TrackingWorkspace* workspace = nullptr;

private:
    void TrackLeds(ZQM_OneRat& rat);
    bool HaveSharedWindow(const ZQM_OneRat& rat) const;
    void PrepareSearchImages(ZQM_LED& L);
    void CollectCandidates(ZQM_OneRat& rat, int32_t led, int32_t slotIndex, int32_t keep);
    void MeasureCandidates(ZQM_LED& L, ContourSlot& slot, const int32_t* contours, int32_t count);
    void MeasureCandidateColor(ZQM_TrackImages& set, const TrackArea& R, ContourSlot& slot,
                               int32_t contourIndex, const cv::Rect& box, LedCandidate& c);
    void AssignCandidates(ZQM_OneRat& rat, int32_t keep);
    void TakeCandidate(ZQM_LED& L, const LedCandidate& c);
    void ConvertHalfContours();
    void DrawLedContours(ZQM_OneRat& rat);
    void RecordSiblingDistances(ZQM_OneRat& rat, int32_t i);
    int32_t LargeBlobArea() const;

    LedTrackerSettings& m_settings;
};
