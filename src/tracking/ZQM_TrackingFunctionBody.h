// The whole-body contour tracker: follows the animal as the largest blob of
// its search window, predicts it for a few frames when lost, lets the window
// follow and grow with it, and can measure how much of the body moved.
#pragma once
#include <cstdint>

#include "tracking/TrackingWorkspace.h"
#include "tracking/ZQM_OneRat.h"

struct ZQM_Frame;

// The body tracker's settings, held by the engine and edited under its lock.
struct BodyTrackerSettings {
    int32_t contourTreatment = 0;   // 0 None, 1 Close Contour, 2 Detail Filter, 3 Advanced Filter
    int32_t detailFilterLevel = 0;  // erosions of Detail Filter
    int32_t closeContourLevel = 0;  // iterations of Close Contour and Advanced Filter
    int32_t backgroundType = 0;     // 0 "Dark on Bright", 1 "Bright on Dark"
    bool useBackground = false;
    bool backgroundLoaded = false;
    bool motionMeasureOn = false;

    void SetDefaults() { *this = BodyTrackerSettings(); }
};

class ZQM_TrackingFunctionBody {
public:
    explicit ZQM_TrackingFunctionBody(BodyTrackerSettings& settings) : m_settings(settings) {}
    virtual ~ZQM_TrackingFunctionBody() = default;

    // The source's frame descriptors and index, set when the frame size is set.
    void SetFrames(const ZQM_Frame* fullFrame, const ZQM_Frame* halfFrameIn, int32_t index)
    {
        frame = fullFrame;
        halfFrame = halfFrameIn;
        sourceIndex = index;
    }
    void SetWorkspace(TrackingWorkspace* ws);
    bool NeedsHalfResolution(const ZQM_OneRat& rat) const;
    void ProcessFrame(ZQM_OneRat& rat);
    void ProcessStoredFrame(ZQM_OneRat& rat);
    void ResetContourState();
    void Reset();
    bool IsBodyLargerThanQuarterFrame(const ZQM_OneRat& rat) const;
    bool IsBodyNotLargerThanQuarterFrame(const ZQM_OneRat& rat) const
    {
        return !IsBodyLargerThanQuarterFrame(rat);
    }
    BodyTrackerSettings& Settings() { return m_settings; }

    int16_t motionMeasure = 0;
    cv::Rect bodyBox;
    RoiImage* currentObjectImage = nullptr;
    RoiImage* previousObjectImage = nullptr;
    const ZQM_Frame* frame = nullptr;
    const ZQM_Frame* halfFrame = nullptr;
    int32_t sourceIndex = 0;
    float grayWeights[4] = {0.25f, 0.25f, 0.25f, 0.25f};
    TrackingWorkspace* workspace = nullptr;

private:
    void Segment(ZQM_TrackImages& set, const TrackArea& R, const ZQM_WholeBody& body);
    void SegmentWithBackground(ZQM_TrackImages& set, const TrackArea& R, const ZQM_WholeBody& body);
    void TreatContours(ZQM_TrackImages& set, const cv::Rect& w);
    void MaskAndCopy(ZQM_TrackImages& set, const cv::Rect& w);
    void SelectContour(ZQM_OneRat& rat, bool half);
    void FinishFrame(ZQM_OneRat& rat, bool half);
    void ComputeMotionMeasure(ZQM_TrackImages& set);

    BodyTrackerSettings& m_settings;
};

// Copies position, previous position and velocity of record R into the
// other resolution's record O (scaled by m) and places O's window there.
void CopyToOtherResolution(TrackingWorkspace& ws, const TrackArea& R, TrackArea& O, float m,
                           const ZQM_Arena* arena, bool otherIsHalf);
