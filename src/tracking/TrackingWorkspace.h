// Everything a source's trackers need besides the tracked objects: the full-
// and half-resolution working images, twelve contour contourSlots of the current
// frame, the arena mask, the rules that place search windows, and the images
// into which tracks, marks and contours are drawn for the video view.
#pragma once
#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "tracking/ZQM_TrackImages.h"
#include "tracking/ZQM_TrackObject.h"

class ZQM_Arena;
class ZQM_VisualizStruct;
struct ZQM_Frame;

constexpr int kContourSlotCount = 12;

// Contours found by one search of the current frame.
struct ContourSlot {
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    bool storage = false;  // holds the contours of this frame
    int32_t first = -1;    // first top-level contour, -1 for none
    int32_t offsetX = 0, offsetY = 0;
    bool halfResolution = false;
    int32_t halfOffsetX = 0, halfOffsetY = 0;

    // Finds outer contours and holes of a binary window, every point kept;
    // the offset is added to every point (a part of the window searched alone).
    void Find(cv::Mat& input, cv::Point offset = cv::Point());
    void Release();
    // Index of the next top-level contour after i, -1 at the end.
    int32_t Next(int32_t i) const { return hierarchy[size_t(i)][0]; }
};

// The video view's side of the tracking images: the engine attaches the
// view of its source; tests attach their own.
class ITrackDisplay {
public:
    virtual ~ITrackDisplay() = default;
    virtual bool IsReady() const = 0;
    // The view's display scale factor (1 when the video is shown unscaled).
    virtual int32_t ScaleFactor() const = 0;
    // Copy the image into the source's tile under the view's layer lock.
    virtual void UploadContourLayer(int32_t sourceIndex, const cv::Mat& image) = 0;
    virtual void UploadTrackLayer(int32_t sourceIndex, const cv::Mat& image) = 0;
};

class ZQM_DrawTools {
public:
    virtual ~ZQM_DrawTools() = default;
};

class TrackingWorkspace {
public:
    TrackingWorkspace();
    ~TrackingWorkspace();
    TrackingWorkspace(const TrackingWorkspace&) = delete;
    TrackingWorkspace& operator=(const TrackingWorkspace&) = delete;

    // Both image sets (w x h and w/2 x h/2), the track and overlay images and
    // the counters, all cleared. The full colour image is a header over the
    // engine's frame once AttachFrame is called.
    void Allocate(int32_t w, int32_t h, int32_t c);
    void Release();
    // The engine's frame buffer (w x h x c bytes) behind the full colour image.
    void AttachFrame(uint8_t* pixels) { full.AttachColour(pixels); }
    bool IsAllocated() const { return full.IsAllocated(); }

    void SetSourceIndex(int32_t index);
    // The visualisation row of the source (a default row while none is set).
    const ZQM_VisualizStruct& Row() const;
    ZQM_VisualizStruct& MutableRow();

    void BuildArenaMask(const ZQM_Arena* arena);
    // Window of record R around the prediction from point and prevPoint.
    void PlaceWindow(TrackArea& R, uint32_t point, uint32_t prevPoint, int32_t windowSize,
                     const ZQM_Arena* arena, bool halfResolution) const;
    static double JitterThreshold(double area);
    void UpdateSpeed(ZQM_TrackObject& o) const { o.UpdateSpeed(); }
    void UpdateReplaySpeed(ZQM_TrackObject& o) const { o.UpdateReplaySpeed(); }
    void ReleaseContourSlots();
    ZQM_TrackImages& Set(bool halfResolution) { return halfResolution ? half : full; }
    bool ChooseResolution(const ZQM_TrackObject& o) const
    {
        return o.ChooseResolution(full.upperW, full.upperH, full.lowerW, full.lowerH);
    }

    // Intensity-weighted centre of a contour found in R's window; (0, 0) when
    // nothing lies above the level.
    void WeightedCentroid(ZQM_TrackImages& images, const TrackArea& R, ContourSlot& slot,
                          int32_t contourIndex, const cv::Rect& box, int32_t level, float& cx,
                          float& cy);
    // Ellipse of the grey-level moments under the contour's bounding box.
    void FitEllipse(ZQM_TrackObject& o, const std::vector<cv::Point>& contour);
    static bool SaveImageAsBmp(const std::string& fileName, const cv::Mat& image);

    // Track and overlay drawing.
    void AddTrackPoint(ZQM_TrackObject& o, uint32_t point, const ZQM_Frame& frame,
                       const ZQM_Arena* arena);
    void DrawObjectMarks(ZQM_TrackObject& o, const ZQM_Frame& frame, const ZQM_Arena* arena,
                         bool noWindow);
    void DrawLostWindow(const ZQM_TrackObject& o);
    void DrawMarkAtPoint(const ZQM_TrackObject& o);
    void DrawContour(const ZQM_TrackObject& o) { DrawContourInto(overlay, o); }
    void DrawContourExtra(const ZQM_TrackObject& o)
    {
        if (extraOverlay)
            DrawContourInto(*extraOverlay, o);
    }
    void DrawAllContours(const ZQM_TrackObject& o, const ContourSlot& slot)
    {
        DrawAllContoursInto(overlay, o, slot);
    }
    void DrawAllContoursExtra(const ZQM_TrackObject& o, const ContourSlot& slot)
    {
        if (extraOverlay)
            DrawAllContoursInto(*extraOverlay, o, slot);
    }
    void MaskOverlayWithArena(const ZQM_Arena* arena);
    void ScaleContourToFull(ZQM_TrackObject& o, int32_t offsetX, int32_t offsetY);
    // Converts every contour of the slot to full-resolution frame coordinates.
    void ScaleSlotToFull(ContourSlot& slot, int32_t offsetX, int32_t offsetY);
    void DrawArrow(float x0, float y0, float x1, float y1, double angle, const double colour[4],
                   int32_t size);
    void DrawLine(uint32_t a, uint32_t b, const double colour[4], int32_t thickness);
    void ClearWholeTrack(const ZQM_Frame& frame);
    void ClearRecentTrack(const ZQM_Frame& frame);
    void ClearOverlay();
    void RecolourTrack(uint8_t oldR, uint8_t oldG, uint8_t oldB, uint8_t newR, uint8_t newG,
                       uint8_t newB, const ZQM_Frame& frame);
    void ShowOverlay();
    void ShowBlankTrack();
    void ShowTrack(bool whole);

    ContourSlot contourSlots[kContourSlotCount];
    ZQM_TrackImages full;
    ZQM_TrackImages half;
    ITrackDisplay* display = nullptr;
    ZQM_DrawTools drawTools;
    cv::Mat wholeTrackImage;
    cv::Mat recentTrackImage;
    cv::Mat blankTrackImage;
    cv::Mat trackCounters;
    cv::Mat overlay;
    cv::Mat* extraOverlay = nullptr;
    int32_t grayBytesPerPixel = 1;
    int32_t colourBytesPerPixel = 4;
    bool maskPresent = false;
    int32_t sourceIndex = -1;
    bool drawOverlays = false;
    uint8_t ones[16];

private:
    void DrawContourInto(cv::Mat& target, const ZQM_TrackObject& o);
    void DrawAllContoursInto(cv::Mat& target, const ZQM_TrackObject& o, const ContourSlot& slot);
    void DrawMark(cv::Mat& target, int32_t x, int32_t y, const double colour[4], bool scaled);
    void DrawTrackSegment(cv::Mat& image, cv::Mat* counters, uint32_t a, uint32_t b,
                          const uint8_t bgr[3], const ZQM_Frame& frame);
    bool SegmentVisible(uint32_t older, uint32_t newer, const ZQM_Arena* arena) const;
    void AppendRecentPoint(ZQM_TrackObject& o, uint32_t point, const ZQM_Frame& frame,
                           const ZQM_Arena* arena);
    void EraseRecentSegment(ZQM_TrackObject& o, int32_t from, int32_t to, const ZQM_Frame& frame,
                            const ZQM_Arena* arena);
    void DrawRecentSegment(ZQM_TrackObject& o, int32_t from, int32_t to, const ZQM_Frame& frame,
                           const ZQM_Arena* arena);
    int32_t ScaleFactor() const;

    ZQM_VisualizStruct* m_row = nullptr;
};
