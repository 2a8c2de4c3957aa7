// The four kinds of tracked object: a head-mounted LED, a colour marker, the
// whole body and the averaged centre of gravity of selected LEDs or markers.
#pragma once
#include <atomic>
#include <memory>

#include "tracking/MarkerColorModel.h"
#include "tracking/ZQM_TrackObject.h"

class ZQM_LED : public ZQM_TrackObject {
public:
    ZQM_LED() { SetDefaults(); brightLevel = 210; }
    void Init(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void Reset(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void SetDefaults() override;

    bool active = false;
    int32_t threshold = 130;
    int32_t brightLevel = 230;
    float measuredColorMagnitude = 0;
    float measuredColorDirection[3] = {0, 0, 0};
    uint8_t targetColor[3] = {0, 0, 0};  // red, green, blue
    float targetDirection[3] = {0, 0, 0};
    float targetMagnitude = 0;
    float siblingDistance[3] = {-1, -1, -1};
    float maxSiblingDistance = -1;
};

class ZQM_Marker : public ZQM_TrackObject {
public:
    ZQM_Marker() { SetDefaults(); }
    void Init(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void Reset(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void SetDefaults() override;

    // Hues are degrees on the circle, 0..360; a larger one (from a settings
    // file or a caller) goes round the circle again.
    static uint16_t WrapHue(uint32_t degrees) { return uint16_t(degrees > 360 ? degrees % 360 : degrees); }
    // Distance of two hues round the circle, 0..180.
    static int32_t HueDistance(uint32_t a, uint32_t b);

    // Hue, saturation, value and their ranges from targetColor.
    void UpdateTargetHsv();
    // Also brings the hue into its range first.
    void UpdateHueRange();
    void UpdateSaturationRange();
    void UpdateValueRange();
    // Target colour given as (r, g, b); the HSV values follow.
    void SetTargetColor(uint8_t r, uint8_t g, uint8_t b);

    // The lookup table in use, or null while none has been built. Swapped as
    // a whole so that a table built aside never shows half-written.
    std::shared_ptr<const MarkerColorTable> ColorTable() const { return colorTable.load(); }
    void SetColorTable(std::shared_ptr<const MarkerColorTable> table) { colorTable.store(std::move(table)); }

    bool active = false;
    std::atomic<std::shared_ptr<const MarkerColorTable>> colorTable;
    int32_t threshold = 230;
    int32_t sensitivity = 255;
    uint8_t targetColor[3] = {0, 0, 0};  // red, green, blue
    float targetDirection[3] = {0, 0, 0};
    float targetMagnitude = 0;
    uint16_t hue = 0;
    uint8_t hueTolerance = 20;
    uint16_t hueLow = 0, hueHigh = 0;
    uint8_t saturation = 0;
    uint8_t saturationTolerance = 20;
    uint8_t saturationLow = 0, saturationHigh = 0;
    uint8_t value = 0;
    uint8_t valueTolerance = 20;
    uint8_t valueLow = 0, valueHigh = 0;
    float siblingDistance[12] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    float maxSiblingDistance = -1;
    // Set once the missing table has been reported, cleared when one arrives.
    bool missingTableReported = false;
};

class ZQM_WholeBody : public ZQM_TrackObject {
public:
    ZQM_WholeBody() { SetDefaults(); }
    void Init(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void Reset(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void SetDefaults() override;
    // Clamped to 0..255.
    void SetThreshold(int32_t t) { threshold = t < 0 ? 0 : (t > 255 ? 255 : t); }

    int32_t threshold = 128;
    TrackColor noseColor;
    TrackColor tailColor;
    bool sendMotionToAcquisition = false;
};

class ZQM_AvCG : public ZQM_TrackObject {
public:
    ZQM_AvCG() { SetDefaults(); }
    void Init(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void Reset(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void SetDefaults() override;

    bool show = false;
    bool markerSelected[12] = {true, true, true, true, true, true, true, true, true, true, true, true};
    bool ledSelected[3] = {true, true, true};
};
