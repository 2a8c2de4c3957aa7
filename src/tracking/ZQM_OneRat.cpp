/*
 * Sets up one animal's tracked objects and passes settings on to them. The constructor gives each
 * object its own defaults first and applies the LED and marker palettes last. The Init calls hand
 * on an area and, for LEDs and markers, put the palette back, whereas the Reset calls apply no
 * palette. Frame period and speed sample count reach all objects through one helper, so their
 * speeds cover the same time span.
 */
#include "tracking/ZQM_OneRat.h"

namespace {

struct DefaultColor {
    uint8_t c[3];
    uint8_t fill[3];
};

constexpr DefaultColor kLedColors[kLedCount] = {
    {{255, 0, 0}, {255, 128, 128}},
    {{0, 255, 0}, {128, 255, 128}},
    {{0, 0, 255}, {128, 128, 255}},
};

constexpr DefaultColor kMarkerColors[kMarkerCount] = {
    {{255, 0, 0}, {255, 0, 0}},       {{0, 255, 0}, {0, 255, 0}},
    {{0, 0, 255}, {0, 0, 255}},       {{255, 0, 255}, {255, 128, 255}},
    {{255, 255, 0}, {255, 255, 128}}, {{0, 255, 255}, {128, 255, 255}},
    {{128, 0, 128}, {128, 64, 128}},  {{0, 128, 128}, {64, 128, 128}},
    {{128, 255, 128}, {64, 255, 128}}, {{255, 128, 128}, {255, 64, 128}},
    {{128, 128, 0}, {128, 128, 64}},  {{128, 128, 255}, {128, 64, 255}},
};

// The setters take red, green, blue and lift zero values where needed: LED 0's (255, 0, 0) becomes
// the track colour {1, 1, 255}, stored in blue, green, red order.
void ApplyDefaultColor(ZQM_TrackObject& o, const DefaultColor& d)
{
    o.SetCentGravColor(d.c[0], d.c[1], d.c[2]);
    o.SetWindowColor(d.c[0], d.c[1], d.c[2]);
    o.SetContourColor(d.c[0], d.c[1], d.c[2]);
    o.SetTrackColor(d.c[0], d.c[1], d.c[2]);
    o.SetContourFillColor(d.fill[0], d.fill[1], d.fill[2]);
}

}  // namespace

ZQM_OneRat::ZQM_OneRat()
{
    for (auto& l : leds)
        l.SetDefaults();
    for (auto& m : markers)
        m.SetDefaults();
    body.SetDefaults();
    avcg.SetDefaults();
    SetLedDefaultColors();
    SetMarkerDefaultColors();
}

// f must accept every member's type; the callers below manage this by taking a ZQM_TrackObject
// reference.
template <typename F>
void ZQM_OneRat::ForAll(F f)
{
    for (auto& l : leds)
        f(l);
    for (auto& m : markers)
        f(m);
    f(body);
    f(avcg);
}

void ZQM_OneRat::SetLedDefaultColors()
{
    for (int i = 0; i < kLedCount; ++i) {
        ApplyDefaultColor(leds[i], kLedColors[i]);
        for (int c = 0; c < 3; ++c)
            leds[i].targetColor[c] = kLedColors[i].c[c];
    }
}

void ZQM_OneRat::SetMarkerDefaultColors()
{
    for (int i = 0; i < kMarkerCount; ++i) {
        ApplyDefaultColor(markers[i], kMarkerColors[i]);
        const uint8_t* c = kMarkerColors[i].c;
        markers[i].SetTargetColor(c[0], c[1], c[2]);
    }
}

void ZQM_OneRat::InitLeds(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    for (auto& l : leds)
        l.Init(x1, y1, x2, y2);
    // Comes after Init, so any LED colours chosen earlier are replaced by the palette.
    SetLedDefaultColors();
}

void ZQM_OneRat::InitMarkers(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    for (auto& m : markers)
        m.Init(x1, y1, x2, y2);
    SetMarkerDefaultColors();
}

void ZQM_OneRat::InitBody(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { body.Init(x1, y1, x2, y2); }

void ZQM_OneRat::ResetLeds(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    for (auto& l : leds)
        l.Reset(x1, y1, x2, y2);
}

void ZQM_OneRat::ResetMarkers(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    for (auto& m : markers)
        m.Reset(x1, y1, x2, y2);
}

void ZQM_OneRat::ResetBody(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { body.Reset(x1, y1, x2, y2); }

void ZQM_OneRat::SetFramePeriod(double seconds)
{
    ForAll([&](ZQM_TrackObject& o) { o.SetFramePeriod(seconds); });
}

void ZQM_OneRat::SetSpeedSamples(int32_t n)
{
    // Changing the count empties both speed rings of an object, so its speed drops to 0 until n
    // new positions have arrived.
    ForAll([&](ZQM_TrackObject& o) { o.SetSpeedSamples(n); });
}
