// How a source shows its tracking (tracks, marks, windows, contours, the arena
// layer) and how the 3-D view shows reconstructed points. Plain records with
// defaults: one row per source, one 3-D record for the application.
#pragma once
#include <cstdint>

#include "tracking/TrackColor.h"

// Colour stored as bytes only (no scalar): blue, green, red, alpha.
struct ZQM_ColorBytes {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    uint8_t alpha = 255;
    // The colour as one 32-bit pixel value of the arena layer (blue in the
    // low byte).
    uint32_t Pixel() const
    {
        return uint32_t(blue) | (uint32_t(green) << 8) | (uint32_t(red) << 16) | (uint32_t(alpha) << 24);
    }
};

class ZQM_VisualizStruct {
public:
    ZQM_VisualizStruct() { SetDefaults(); }
    virtual ~ZQM_VisualizStruct() = default;

    void SetDefaults();
    // Window colour as given (a 0 component stays 0).
    void SetWindowColor(uint8_t r, uint8_t g, uint8_t b) { windowColor.Set(r, g, b); }
    // Fill-all colour with 0 components stored as 1.
    void SetFillAllColor(uint8_t r, uint8_t g, uint8_t b) { fillAllColor.SetNonZero(r, g, b); }

    bool showTrackingWindow;
    bool connectPoints;
    bool showPoints;
    bool showWholeTrack;
    int32_t trackRingCapacity;
    int32_t trackPointsToShow;
    bool staticZoneColor;
    bool showCentGrav;
    bool showContour;
    bool fillContour;
    bool fillAllContours;
    bool savedFillAllContours;
    int32_t centGravSize;
    int32_t centGravShape;
    int32_t noseTailSize;
    bool showNose;
    bool showTail;
    int32_t trackWidth;
    int32_t windowThickness;
    int32_t markThickness;
    TrackColor windowColor;
    TrackColor fillAllColor;
    float arenaTransparency;
    float trackTransparency;
    float contourTransparency;
    TrackColor backgroundColor;
    ZQM_ColorBytes handleColor;
    ZQM_ColorBytes handleInteriorColor;
    int32_t maskOutsideWord;
    int32_t maskInsideWord;
    uint8_t maskOutsideByte;
    uint8_t maskInsideByte;
    bool showConnections;
    int32_t connectionWidth;
    bool hideWindows;
};

class ZQM_VisualizStruct3D {
public:
    virtual ~ZQM_VisualizStruct3D() = default;

    // Slider position of the point size: (ln(size) + 5.521) / 0.16, truncated.
    int32_t GetPointSizeSliderPos() const;
    // size = exp(0.16 * pos - 5.521), in single precision before and after exp.
    void SetPointSizeFromSliderPos(int32_t pos);

    bool connect3DPoints = false;
    bool show3DTrajectory = true;
    float pointSize = 0.02f;
    float connectionsWidth = 5.0f;
};

constexpr int kVisualizRowCount = 8;

// Row i belongs to source i (0-based). Built with the defaults before start-up.
extern ZQM_VisualizStruct g_VisualizStruct[kVisualizRowCount];
extern ZQM_VisualizStruct3D g_VisualizStruct3D;

// The row of a source, or null for an index outside 0..7.
ZQM_VisualizStruct* VisualizRow(int sourceIndex);
