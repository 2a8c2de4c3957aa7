// The tracked-animal model: defaults, areas, colours, marker colour ranges,
// the speed window and the resolution choice.
#include <gtest/gtest.h>

#include <cmath>

#include "tracking/TrackingWorkspace.h"
#include "tracking/ZQM_OneRat.h"

TEST(TrackedAnimal, InitSetsWindowsAndLimitsOfBothResolutions)
{
    ZQM_OneRat rat;
    // The corners are inclusive coordinates and the window takes their plain difference, so a 640
    // pixel wide frame gives 639. The half values come from integer division: 639 / 2 is 319 and
    // 479 / 2 is 239. The largest area is quartered, 100000 to 25000, because it counts pixels in
    // two dimensions, while the smallest stays 5 at both resolutions.
    rat.InitBody(0, 0, 639, 479);
    const ZQM_WholeBody& b = rat.body;
    EXPECT_EQ(b.full.windowX, 0);
    EXPECT_EQ(b.full.windowW, 639);
    EXPECT_EQ(b.full.windowH, 479);
    EXPECT_EQ(b.full.windowSize, 20);
    EXPECT_EQ(b.half.windowW, 319);
    EXPECT_EQ(b.half.windowH, 239);
    EXPECT_EQ(b.half.windowSize, 10);
    EXPECT_EQ(b.full.minArea, 5);
    EXPECT_EQ(b.half.minArea, 5);
    EXPECT_EQ(b.full.maxArea, 100000);
    EXPECT_EQ(b.half.maxArea, 25000);
    EXPECT_EQ(b.full.vx, kNoVelocity);
    EXPECT_EQ(b.half.vy, kNoVelocity);

    // The half window is (x2 - x1) / 2, not x2 / 2 - x1 / 2.
    rat.InitLeds(3, 5, 100, 60);
    // With x from 3 to 100 the width is 97 / 2 = 48; halving the corners first would give 50 - 1 =
    // 49. The corners themselves are still halved one by one, 3 to 1 and 100 to 50.
    EXPECT_EQ(rat.leds[1].half.windowX, 1);
    EXPECT_EQ(rat.leds[1].half.windowW, 48);
    EXPECT_EQ(rat.leds[1].half.areaX2, 50);
    EXPECT_EQ(rat.leds[1].full.maxArea, 10000);
}

TEST(TrackedAnimal, DefaultsOfEveryKind)
{
    ZQM_LED lone;
    // An LED on its own starts at 210, but those inside a ZQM_OneRat start at 230, so the default
    // depends on where the object lives.
    EXPECT_EQ(lone.brightLevel, 210);
    ZQM_OneRat rat;
    EXPECT_EQ(rat.leds[0].brightLevel, 230);
    EXPECT_EQ(rat.leds[0].threshold, 130);
    EXPECT_EQ(rat.markers[0].threshold, 230);
    EXPECT_EQ(rat.markers[0].sensitivity, 255);
    EXPECT_EQ(rat.body.threshold, 128);
    EXPECT_FALSE(rat.avcg.show);
    // LED 2 is green, with the 0 components of its track colour stored as 1.
    EXPECT_EQ(rat.leds[1].targetColor[1], 255);
    EXPECT_EQ(rat.leds[1].trackColor[0], 1);
    EXPECT_EQ(rat.leds[1].trackColor[1], 255);
    EXPECT_EQ(rat.leds[1].fillColor.red, 128);
    // Marker 7 is (128, 0, 128) with fill (128, 64, 128).
    EXPECT_EQ(rat.markers[6].markColor.red, 128);
    EXPECT_EQ(rat.markers[6].markColor.green, 0);
    EXPECT_EQ(rat.markers[6].fillColor.green, 64);
    EXPECT_EQ(rat.body.trackColor[1], 255);
    EXPECT_EQ(rat.body.tailColor.blue, 255);
}

TEST(TrackedAnimal, ColourSettersKeepZeroOutOfDrawnPixels)
{
    ZQM_LED o;
    o.SetCentGravColor(0, 0, 0);
    EXPECT_EQ(o.markColor.red, 1);
    EXPECT_EQ(o.markColor.green, 0);
    // The scalar is in blue, green, red order, so index 2 is red. For the mark only the stored red
    // is raised to 1; the contour colour below carries the 1 into its scalar as well.
    EXPECT_EQ(o.markColor.scalar[2], 0.0);  // drawn black
    o.SetContourColor(0, 0, 0);
    EXPECT_EQ(o.contourColor.red, 1);
    EXPECT_EQ(o.contourColor.scalar[2], 1.0);
    o.SetTrackColor(0, 200, 0);
    EXPECT_EQ(o.trackColor[2], 1);
    EXPECT_EQ(o.trackColor[1], 200);
    EXPECT_EQ(o.trackColor[0], 1);
    o.SetWindowColor(0, 0, 0);
    EXPECT_EQ(o.windowColor.red, 0);
    ZQM_WholeBody b;
    b.SetThreshold(300);
    EXPECT_EQ(b.threshold, 255);
    b.SetThreshold(-4);
    EXPECT_EQ(b.threshold, 0);
}

TEST(TrackedAnimal, MarkerColourRanges)
{
    // Degrees are scaled by 255 / 360 and rounded: 350 with tolerance 20 gives 330 and 10, hence
    // 233.75 to 234 and 7.08 to 7. A low bound above the high one means that the range wraps
    // through 0.
    struct Case {
        int hue, tolerance, low, high;
    } cases[] = {
        {350, 20, 234, 7},   // 330..10 degrees wraps through 0
        {10, 20, 248, 21},   // 350..30 degrees
        {180, 20, 113, 142},
        {340, 20, 227, 255},  // exactly 360 stays 360
        {710, 20, 234, 7},    // a hue from outside goes round again: 350
        {370, 20, 248, 21},   // 10
    };
    for (const Case& c : cases) {
        ZQM_Marker m;
        m.hue = uint16_t(c.hue);
        m.hueTolerance = uint8_t(c.tolerance);
        m.UpdateHueRange();
        EXPECT_EQ(m.hueLow, c.low) << c.hue;
        EXPECT_EQ(m.hueHigh, c.high) << c.hue;
        // The update also writes the folded hue back into the marker, so 710 does not survive the
        // call.
        EXPECT_LE(m.hue, 360) << c.hue;
    }
    ZQM_Marker m;
    m.saturation = 90;
    m.saturationTolerance = 20;
    m.UpdateSaturationRange();
    // Percentages scale to 255 and clamp at both ends: 90 - 20 = 70 % is 178.5, rounded to 179,
    // and 110 % stops at 255.
    EXPECT_EQ(m.saturationLow, 179);
    EXPECT_EQ(m.saturationHigh, 255);
    m.value = 10;
    m.UpdateValueRange();
    EXPECT_EQ(m.valueLow, 0);
    EXPECT_EQ(m.valueHigh, 77);

    // The target colour goes through the frames' HSV conversion.
    m.SetTargetColor(255, 0, 0);
    EXPECT_EQ(m.saturation, 100);
    EXPECT_EQ(m.value, 100);
    m.SetTargetColor(0, 0, 255);
    // Blue lies in memory as the first byte, which the conversion takes as red.
    EXPECT_EQ(m.hue, 0);
    m.SetTargetColor(255, 0, 0);
    // Going back to degrees from the 8-bit hue costs precision: 171 * 360 / 255 is 241.4, stored
    // as 241 rather than 240.
    EXPECT_EQ(m.hue, 241);  // 8-bit hue 171 of 255
}

namespace {

// Feeds one frame to the speed window. The found flag and the full-resolution position must be set
// before UpdateSpeed, which works from them.
void Step(ZQM_TrackObject& o, bool found, float x, float y)
{
    o.found = found;
    o.full.x = x;
    o.full.y = y;
    o.UpdateSpeed();
}

}  // namespace

TEST(TrackedAnimal, SpeedIsNetDisplacementOverTheWindow)
{
    ZQM_LED o;
    o.SetFramePeriod(0.1);
    o.SetSpeedSamples(3);  // window of two periods: 0.2 s
    Step(o, true, 0, 0);
    EXPECT_EQ(o.GetSpeed(), 0.0);
    Step(o, true, 1, 0);
    EXPECT_EQ(o.GetSpeed(), 0.0);
    Step(o, true, 2, 0);
    EXPECT_NEAR(o.GetSpeed(), 10.0, 1e-4);  // 2 px in 0.2 s
    Step(o, true, 6, 0);
    // The oldest sample has dropped out, leaving 1, 2 and 6: 5 px in 0.2 s.
    EXPECT_NEAR(o.GetSpeed(), 25.0, 1e-4);  // from 1 to 6
    // Back and forth: only the net displacement counts.
    Step(o, true, 2, 0);
    Step(o, true, 6, 0);
    EXPECT_NEAR(o.GetSpeed(), 0.0, 1e-4);
    // A loss restarts the collection; the old value stays readable.
    Step(o, true, 9, 0);
    // The window now holds 2, 6 and 9, so this speed is about 35; being nonzero, it shows that the
    // loss below does not clear it.
    const double before = o.GetSpeed();
    Step(o, false, 0, 0);
    EXPECT_EQ(o.GetSpeed(), before);
    Step(o, true, 10, 0);
    EXPECT_EQ(o.GetSpeed(), 0.0);
    Step(o, true, 11, 3);
    EXPECT_EQ(o.GetSpeed(), 0.0);
    Step(o, true, 13, 3);
    // Only the ends count, (10, 0) to (13, 3), about 4.24 px; the detour over (11, 3) adds
    // nothing.
    EXPECT_NEAR(o.GetSpeed(), std::hypot(3.0, 3.0) / 0.2, 1e-3);
}

TEST(TrackedAnimal, ResolutionChoiceHasHysteresisAt640x480)
{
    TrackingWorkspace ws;
    ws.Allocate(640, 480, 4);
    EXPECT_EQ(ws.half.width, 320);
    EXPECT_EQ(ws.half.height, 240);
    EXPECT_EQ(ws.full.upperW, 320);
    EXPECT_EQ(ws.full.upperH, 240);
    EXPECT_EQ(ws.full.lowerW, 160);
    EXPECT_EQ(ws.full.lowerH, 120);
    // Half resolution starts when either side exceeds the upper limit, 320 or 240, and ends only
    // when both sides are below the lower one, 160 and 120. Sizes between keep the previous
    // choice, which is why 320x240 appears with both starting states.
    struct Case {
        int w, h;
        bool before, after;
    } cases[] = {
        {321, 10, false, true},  {10, 241, false, true},  {320, 240, false, false},
        {320, 240, true, true},  {159, 119, true, false}, {160, 119, true, true},
        {159, 120, true, true},  {100, 100, false, false},
    };
    for (const Case& c : cases) {
        ZQM_LED o;
        o.full.windowW = c.w;
        o.full.windowH = c.h;
        o.halfResolution = c.before;
        EXPECT_EQ(ws.ChooseResolution(o), c.after) << c.w << "x" << c.h << " from " << c.before;
    }
}

TEST(TrackedAnimal, ResetKeepsSettingsAndClearsState)
{
    ZQM_OneRat rat;
    rat.InitLeds(0, 0, 639, 479);
    ZQM_LED& l = rat.leds[2];
    l.active = true;
    l.threshold = 77;
    // Each state field gets a value different from its reset value, so a field that the reset
    // skipped would show up below.
    l.found = l.foundBefore = true;
    l.lostFrames = 4;
    l.maxSiblingDistance = 12;
    l.recentEmpty = false;
    l.full.minArea = 33;
    rat.ResetLeds(10, 10, 200, 100);
    EXPECT_TRUE(l.active);
    EXPECT_EQ(l.threshold, 77);
    EXPECT_EQ(l.full.minArea, 33);
    EXPECT_FALSE(l.found);
    EXPECT_EQ(l.lostFrames, 0);
    EXPECT_EQ(l.maxSiblingDistance, -1);
    EXPECT_TRUE(l.recentEmpty);
    EXPECT_EQ(l.full.windowW, 190);
}
