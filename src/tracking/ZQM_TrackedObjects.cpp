/*
 * Gives the tracked objects their starting values and area limits, and turns a marker's target
 * colour into low and high HSV bounds. Init passes the search areas to InitAreas, which also
 * restores the defaults, while Reset clears what tracking has measured. For a marker,
 * SetTargetColor leads through UpdateTargetHsv to the three range updates, so the bounds follow
 * the colour. A tolerance changed on its own needs the matching update call afterwards.
 */
#include "tracking/ZQM_TrackedObjects.h"

#include <cmath>
#include <cstdlib>

namespace {

void SetSharedColors(ZQM_TrackObject& o)
{
    o.SetCentGravColor(255, 0, 0);
    o.SetContourColor(255, 1, 1);
    o.SetContourFillColor(255, 255, 1);
    o.SetWindowColor(255, 0, 0);
    o.SetTrackColor(1, 255, 1);
}

}  // namespace

void ZQM_LED::Init(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    InitAreas(x1, y1, x2, y2, 5, 10000);
}

void ZQM_LED::Reset(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    ResetAreas(x1, y1, x2, y2);
    // A distance cannot be negative, so -1 marks one that is not known.
    for (float& d : siblingDistance)
        d = -1;
    maxSiblingDistance = -1;
}

void ZQM_LED::SetDefaults()
{
    SetCommonDefaults();
    active = false;
    threshold = 130;
    brightLevel = 230;
    for (float& d : siblingDistance)
        d = -1;
    maxSiblingDistance = -1;
}

void ZQM_Marker::Init(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    InitAreas(x1, y1, x2, y2, 5, 10000);
}

void ZQM_Marker::Reset(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    ResetAreas(x1, y1, x2, y2);
    for (float& d : siblingDistance)
        d = -1;
    maxSiblingDistance = -1;
}

void ZQM_Marker::SetDefaults()
{
    SetCommonDefaults();
    active = false;
    threshold = 230;
    sensitivity = 255;
    hue = 0;
    hueTolerance = 20;
    saturation = 0;
    saturationTolerance = 20;
    value = 0;
    valueTolerance = 20;
    // The bounds stay 0 until an update function derives them from centre and tolerance.
    hueLow = hueHigh = 0;
    saturationLow = saturationHigh = 0;
    valueLow = valueHigh = 0;
    for (float& d : siblingDistance)
        d = -1;
    maxSiblingDistance = -1;
    // A reader that already holds the table keeps its own reference, so it is not freed under that
    // reader.
    colorTable.store(nullptr);
    missingTableReported = false;
}

void ZQM_Marker::SetTargetColor(uint8_t r, uint8_t g, uint8_t b)
{
    targetColor[0] = r;
    targetColor[1] = g;
    targetColor[2] = b;
    UpdateTargetHsv();
}

void ZQM_Marker::UpdateTargetHsv()
{
    uint8_t h8 = 0, s8 = 0, v8 = 0;
    // The frames lie in memory as blue, green, red; the target is converted
    // from the same byte order.
    ConvertBytesToHsv8(targetColor[2], targetColor[1], targetColor[0], h8, s8, v8);
    // Integer division rounds down: a hue byte of 85 gives 120 degrees, a saturation byte of 128
    // gives 50 percent.
    hue = uint16_t(int(h8) * 360 / 255);
    saturation = uint8_t(int(s8) * 100 / 255);
    value = uint8_t(int(v8) * 100 / 255);
    UpdateHueRange();
    UpdateSaturationRange();
    UpdateValueRange();
}

int32_t ZQM_Marker::HueDistance(uint32_t a, uint32_t b)
{
    // WrapHue lets 360 through, so the remainder makes 0 and 360 equal. Hues 350 and 10 differ by
    // 340, which becomes 20.
    const int32_t d = std::abs(int32_t(WrapHue(a)) - int32_t(WrapHue(b))) % 360;
    return d > 180 ? 360 - d : d;
}

void ZQM_Marker::UpdateHueRange()
{
    hue = WrapHue(hue);
    int low = int(hue) - int(hueTolerance);
    if (low < 0)
        low += 360;
    int high = int(hue) + int(hueTolerance);
    if (high > 360)
        high -= 360;
    // The bounds are on a 0..255 scale. Hue 0 with tolerance 20 gives 340 and 20 degrees, stored
    // as 241 and 14, so low above high means a range that passes through 0.
    hueLow = uint16_t(std::floor(double(low) * 255.0 / 360.0 + 0.5));
    hueHigh = uint16_t(std::floor(double(high) * 255.0 / 360.0 + 0.5));
}

namespace {

// Unlike hue, percentages are clamped, not wrapped: 50 with tolerance 20 gives 77..179, 0 with
// tolerance 20 gives 0..51.
void PercentRange(int centre, int tolerance, uint8_t& lowOut, uint8_t& highOut)
{
    int low = centre - tolerance;
    if (low < 0)
        low = 0;
    int high = centre + tolerance;
    if (high > 100)
        high = 100;
    lowOut = uint8_t(std::floor(double(low) * 255.0 / 100.0 + 0.5));
    highOut = uint8_t(std::floor(double(high) * 255.0 / 100.0 + 0.5));
}

}  // namespace

void ZQM_Marker::UpdateSaturationRange()
{
    PercentRange(saturation, saturationTolerance, saturationLow, saturationHigh);
}

void ZQM_Marker::UpdateValueRange()
{
    PercentRange(value, valueTolerance, valueLow, valueHigh);
}

void ZQM_WholeBody::Init(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    InitAreas(x1, y1, x2, y2, 20, 100000);
}

void ZQM_WholeBody::Reset(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    ResetAreas(x1, y1, x2, y2);
}

void ZQM_WholeBody::SetDefaults()
{
    SetCommonDefaults();
    threshold = 128;
    SetSharedColors(*this);
    noseColor.Set(255, 0, 0);
    tailColor.Set(0, 0, 255);
    sendMotionToAcquisition = false;
}

// The area arguments are ignored, as no search window is set up here.
void ZQM_AvCG::Init(int32_t, int32_t, int32_t, int32_t) { SetDefaults(); }

void ZQM_AvCG::Reset(int32_t, int32_t, int32_t, int32_t) { ClearTrackingState(); }

void ZQM_AvCG::SetDefaults()
{
    show = false;
    for (bool& s : markerSelected)
        s = true;
    for (bool& s : ledSelected)
        s = true;
    SetSharedColors(*this);
    ResetRecentTrack();
    sendToAcquisition = false;
    foundBefore = false;
    found = false;
    ResetSpeed();
}
