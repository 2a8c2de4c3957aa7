/*
 * Checks how a SourceEngine stores and passes on the tracking settings of its animal: the body,
 * the LEDs and the markers. The fixture opens source 0 for each test; a test then changes settings
 * through the setters and reads them back through the getters, the animal's own objects, or the
 * shared acquisition link, event registry and recorder log. Derived results such as active counts
 * and frame data headers are built by explicit calls, made after the mode and the flags are set.
 * Where a test changes process-wide state directly, it puts it back itself, because that state
 * outlives the fixture.
 */
#include <gtest/gtest.h>

#include <array>

#include "EngineFakes.h"
#include "arena/ZQM_Arena.h"
#include "events/ZQM_EventGlobal.h"
#include "settings/AviFrameData.h"

namespace {

using Rgb = std::array<int, 3>;

// GoogleTest builds a new fixture for each test, so engine settings never carry over. Member order
// matters: the engine is declared last and destroyed first, while the output lines and fake
// recorders it works with still exist.
class EngineTracking : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The output lines are handed over before Init opens the source. A failed ASSERT in SetUp
        // keeps the test body from running, so the tests may take an opened engine for granted.
        engine.SetOutputLines(&lines);
        ASSERT_TRUE(engine.Init(0, 1, 64, 48));
    }
    ScopedFakeRecorders recorders;
    FakeOutputLines lines;
    SourceEngine engine;
};

TEST_F(EngineTracking, BodyClampsAndHalfResolutionAreas)
{
    // One input goes to three setters. The threshold is limited to 0..255, while the detail filter
    // and the contour level share the range 0..10, so 300 is stored as 255 and as 10.
    struct Case {
        int in, threshold, filter;
    };
    const Case cases[] = {{300, 255, 10}, {-5, 0, 0}, {12, 12, 10}, {7, 7, 7}, {255, 255, 10}};
    for (const Case& c : cases) {
        engine.SetBodyThreshold(c.in);
        engine.SetBodyDetailFilter(c.in);
        engine.SetBodyCloseContourLevel(c.in);
        EXPECT_EQ(engine.GetBodyThreshold(), c.threshold) << c.in;
        EXPECT_EQ(engine.GetBodyDetailFilter(), c.filter) << c.in;
        EXPECT_EQ(engine.GetBodyCloseContourLevel(), c.filter) << c.in;
    }
    // The half-resolution area is the full area divided by four with the fraction dropped, as both
    // sides of the image are halved: 103 gives 25 and 4001 gives 1000. The full values must come
    // back unrounded.
    engine.SetBodyMinArea(103);
    engine.SetBodyMaxArea(4001);
    EXPECT_EQ(engine.GetBodyMinArea(), 103);
    EXPECT_EQ(engine.GetBodyHalfMinArea(), 25);
    EXPECT_EQ(engine.GetBodyMaxArea(), 4001);
    EXPECT_EQ(engine.GetBodyHalfMaxArea(), 1000);
}

// One setting covers all objects of a kind, so the value is checked in each LED and marker and not
// just through the getter. The quarter rule applies here too: 41 gives 10 and 801 gives 200.
TEST_F(EngineTracking, LedAndMarkerAreasReachEveryObject)
{
    engine.SetLedMinArea(41);
    engine.SetMarkersMaxArea(801);
    const ZQM_OneRat& rat = *engine.GetTrackedAnimal();
    for (const ZQM_LED& l : rat.leds) {
        EXPECT_EQ(l.full.minArea, 41);
        EXPECT_EQ(l.half.minArea, 10);
    }
    for (const ZQM_Marker& m : rat.markers) {
        EXPECT_EQ(m.full.maxArea, 801);
        EXPECT_EQ(m.half.maxArea, 200);
    }
    EXPECT_EQ(engine.GetLedMinArea(), 41);
    EXPECT_EQ(engine.GetMarkersMaxArea(), 801);
}

TEST_F(EngineTracking, ThresholdsKeepTheLowEightBits)
{
    // Unlike the body threshold, these are not clamped but cut to one byte: 300 - 256 leaves 44,
    // and -1 becomes 255. A caller that passes a value out of range gets a wrapped threshold, not
    // the nearest limit.
    const std::pair<int, int> cases[] = {{300, 44}, {255, 255}, {-1, 255}, {17, 17}};
    for (auto [in, stored] : cases) {
        engine.SetLedThreshold(1, in);
        engine.SetMarkerThreshold(11, in);
        engine.SetMarkerSensitivityThreshold(3, in);
        EXPECT_EQ(engine.GetLedThreshold(1), stored) << in;
        EXPECT_EQ(engine.GetMarkerThreshold(11), stored) << in;
        EXPECT_EQ(engine.GetMarkerSensitivityThreshold(3), stored) << in;
    }
    // The loop above left LED 1 at 17, so reading 99 from all three shows that the common setter
    // overwrites individual values.
    engine.SetAllLedThresholds(99);
    for (int i = 0; i < 12; ++i)
        engine.SetMarkerThreshold(i, 88);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(engine.GetLedThreshold(i), 99);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(engine.GetMarkerThreshold(i), 88);
}

TEST_F(EngineTracking, TrackAndObjectColourRules)
{
    // Two rules for dark colours. A track colour has every zero channel raised to 1, while an
    // object colour changes only when it is fully black, and then to (1, 0, 0). The input (0, 200,
    // 0) tells them apart: it becomes (1, 200, 1) as a track but stays as it is for an object.
    struct Case {
        Rgb in, track, object;
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 1, 1}, {1, 0, 0}},
        {{0, 200, 0}, {1, 200, 1}, {0, 200, 0}},
        {{9, 8, 7}, {9, 8, 7}, {9, 8, 7}},
    };
    using Setter = void (SourceEngine::*)(uint8_t, uint8_t, uint8_t);
    using Getter = void (SourceEngine::*)(uint8_t&, uint8_t&, uint8_t&) const;
    // Pointers to the setter and getter let one loop cover all body colours. The track flag picks
    // which of the two expected colours applies, and the name identifies the failing pair.
    struct Accessor {
        const char* name;
        Setter set;
        Getter get;
        bool track;
    };
    const Accessor accessors[] = {
        {"body track", &SourceEngine::SetBodyTrackColor, &SourceEngine::GetBodyTrackColor, true},
        {"body centre", &SourceEngine::SetBodyCentGravColor, &SourceEngine::GetBodyCentGravColor, false},
        {"body contour", &SourceEngine::SetBodyContourColor, &SourceEngine::GetBodyContourColor, false},
        {"body fill", &SourceEngine::SetBodyContourFillColor, &SourceEngine::GetBodyContourFillColor, false},
        {"nose", &SourceEngine::SetNosePointColor, &SourceEngine::GetNosePointColor, false},
        {"tail", &SourceEngine::SetTailPointColor, &SourceEngine::GetTailPointColor, false},
        {"average centre", &SourceEngine::SetAverageCentGravColor, &SourceEngine::GetAverageCentGravColor, false},
    };
    for (const Case& c : cases)
        for (const Accessor& a : accessors) {
            (engine.*a.set)(uint8_t(c.in[0]), uint8_t(c.in[1]), uint8_t(c.in[2]));
            uint8_t r, g, b;
            (engine.*a.get)(r, g, b);
            EXPECT_EQ((Rgb{r, g, b}), a.track ? c.track : c.object) << a.name;
        }

    // LED and marker colours take an index first, so they do not fit the pointer types above and
    // are called directly. The same two rules must hold for them.
    for (const Case& c : cases) {
        engine.SetLedTrackColor(2, uint8_t(c.in[0]), uint8_t(c.in[1]), uint8_t(c.in[2]));
        engine.SetLedCentGravColor(2, uint8_t(c.in[0]), uint8_t(c.in[1]), uint8_t(c.in[2]));
        engine.SetMarkerTrackColor(7, uint8_t(c.in[0]), uint8_t(c.in[1]), uint8_t(c.in[2]));
        engine.SetMarkerContourFillColor(7, uint8_t(c.in[0]), uint8_t(c.in[1]), uint8_t(c.in[2]));
        uint8_t r, g, b;
        engine.GetLedTrackColor(2, r, g, b);
        EXPECT_EQ((Rgb{r, g, b}), c.track);
        engine.GetLedCentGravColor(2, r, g, b);
        EXPECT_EQ((Rgb{r, g, b}), c.object);
        engine.GetMarkerTrackColor(7, r, g, b);
        EXPECT_EQ((Rgb{r, g, b}), c.track);
        engine.GetMarkerContourFillColor(7, r, g, b);
        EXPECT_EQ((Rgb{r, g, b}), c.object);
    }
}

TEST_F(EngineTracking, ObjectColoursKeepAlphaAndDrawingScalar)
{
    // Black is stored as (1, 0, 0) by the object rule, which is why the red entry of the scalar is
    // 1.0 and the blue one 0.0. The scalar must be made from the corrected colour, not from the
    // input.
    engine.SetLedCentGravColor(0, 0, 0, 0);
    const ZQM_LED& led = engine.GetTrackedAnimal()->leds[0];
    EXPECT_EQ(led.markColor.alpha, 255);
    EXPECT_EQ(led.markColor.scalar[2], 1.0);  // red of (blue, green, red, 0)
    EXPECT_EQ(led.markColor.scalar[0], 0.0);
    // The search window takes the centre's colour.
    EXPECT_EQ(led.windowColor.red, 1);

    engine.SetTrackingWindowColor(0, 0, 0);  // stored unchanged
    // The start value 9 differs from the expected 0, so a getter that wrote nothing would fail the
    // check.
    uint8_t r = 9, g = 9, b = 9;
    engine.GetTrackingWindowColor(r, g, b);
    EXPECT_EQ((Rgb{r, g, b}), (Rgb{0, 0, 0}));
    EXPECT_EQ(engine.GetTrackedAnimal()->body.windowColor.red, 0);
    // This colour follows the track rule: both zero channels rise to 1 and the 5 stays.
    engine.SetFillAllContoursColor(0, 5, 0);
    engine.GetFillAllContoursColor(r, g, b);
    EXPECT_EQ((Rgb{r, g, b}), (Rgb{1, 5, 1}));
}

TEST_F(EngineTracking, TrackColourChangeRecoloursTheDrawnTrack)
{
    // The old colour has to be set before the pixel is planted, since recolouring finds track
    // pixels by the colour in force until then.
    engine.SetBodyTrackColor(10, 20, 30);
    cv::Mat& whole = engine.GetWorkspace().wholeTrackImage;
    // Matrix access through at() is unchecked in release builds, so an empty image or another
    // pixel type must end the test here.
    ASSERT_FALSE(whole.empty());
    ASSERT_EQ(whole.type(), CV_8UC4);
    whole.at<cv::Vec4b>(5, 5) = cv::Vec4b(30, 20, 10, 0);  // blue, green, red
    // The zero green is raised to 1 before the track is repainted, so the pixel must read 100, 1,
    // 200 in blue, green, red order. Painting with the raw input would leave the image and the
    // stored colour different.
    engine.SetBodyTrackColor(200, 0, 100);
    const cv::Vec4b px = whole.at<cv::Vec4b>(5, 5);
    EXPECT_EQ(px[0], 100);
    EXPECT_EQ(px[1], 1);
    EXPECT_EQ(px[2], 200);
}

TEST_F(EngineTracking, JitterDetectionReachesEveryObject)
{
    engine.SetUseJitterDetection(false);
    const ZQM_OneRat& rat = *engine.GetTrackedAnimal();
    EXPECT_FALSE(engine.GetUseJitterDetection());
    for (const ZQM_LED& l : rat.leds)
        EXPECT_FALSE(l.useJitterDetection);
    for (const ZQM_Marker& m : rat.markers)
        EXPECT_FALSE(m.useJitterDetection);
}

TEST_F(EngineTracking, ExtendedMarkerModeFollowsTrackingMode)
{
    // Mode 4 comes up again after mode 3, so the flag has to be switched on and off repeatedly,
    // not just set once.
    const std::pair<int, bool> steps[] = {{4, true}, {3, false}, {4, true}, {0, false}, {2, false}};
    for (auto [mode, extended] : steps) {
        engine.SetTrackingMode(mode);
        EXPECT_EQ(engine.IsExtendedMarkerMode(), extended) << mode;
    }
}

TEST_F(EngineTracking, TrackPointsToShowAlsoSetsDisplayedWhileNothingIsTracked)
{
    // The displayed count follows the setting as long as the current mode has nothing to track:
    // mode 0, LED mode without an active LED, or marker mode without an active marker. Active LEDs
    // do not count in mode 3, and whole-body mode 1 counts as tracking even with no LED on.
    struct Case {
        int mode;
        std::array<bool, 3> leds;
        bool displayedFollows;
    };
    const Case cases[] = {{0, {true, true, false}, true},
                          {2, {false, false, false}, true},
                          {2, {true, true, false}, false},
                          {3, {true, true, false}, true},  // markers: none active
                          {1, {false, false, false}, false}};
    for (const Case& c : cases) {
        engine.SetTrackingMode(c.mode);
        for (int i = 0; i < 3; ++i)
            engine.SetLedActive(i, c.leds[size_t(i)]);
        // The counts are refreshed after the flags change and before the setter under test, whose
        // result depends on whether anything is active.
        engine.UpdateActiveLedCount();
        engine.UpdateActiveMarkerCount();
        // Put back to 7 in every round, because an earlier case may have left 50 there, which
        // would hide a setter that did nothing.
        engine.SetDisplayedTrackPoints(7);
        engine.SetTrackPointsToShow(50);
        EXPECT_EQ(engine.GetTrackPointsToShow(), 50);
        EXPECT_EQ(engine.GetDisplayedTrackPoints(), c.displayedFollows ? 50 : 7) << "mode " << c.mode;
    }
}

TEST_F(EngineTracking, MarkerChannelSettersRebuildRanges)
{
    // The ranges must be those the marker itself derives from the values.
    ZQM_Marker reference;
    reference.hue = 100;
    reference.hueTolerance = 10;
    reference.saturation = 80;
    reference.saturationTolerance = 30;
    reference.value = 50;
    reference.valueTolerance = 5;
    reference.UpdateHueRange();
    reference.UpdateSaturationRange();
    reference.UpdateValueRange();

    // Each value goes through its own setter, and no range update is called from here. The setters
    // must therefore rebuild the limits themselves, or the marker would go on matching the old
    // colour.
    engine.SetMarkerHueThreshold(2, 100);
    engine.SetMarkerDeltaHueThreshold(2, 10);
    engine.SetMarkerSaturationThreshold(2, 80);
    engine.SetMarkerDeltaSaturationThreshold(2, 30);
    engine.SetMarkerValueThreshold(2, 50);
    engine.SetMarkerDeltaValueThreshold(2, 5);
    const ZQM_Marker& m = engine.GetTrackedAnimal()->markers[2];
    EXPECT_EQ(engine.GetMarkerHueThreshold(2), 100);
    EXPECT_EQ(m.hueLow, reference.hueLow);
    EXPECT_EQ(m.hueHigh, reference.hueHigh);
    EXPECT_EQ(m.saturationLow, reference.saturationLow);
    EXPECT_EQ(m.saturationHigh, reference.saturationHigh);
    EXPECT_EQ(m.valueLow, reference.valueLow);
    EXPECT_EQ(m.valueHigh, reference.valueHigh);
    // Equal limits in both markers would also pass the comparisons above, so this makes sure that
    // the hue range has a width.
    EXPECT_NE(m.hueLow, m.hueHigh);
}

TEST_F(EngineTracking, MarkerColourOverlapUsesCircularHue)
{
    // Two markers overlap when their distance is below the sum of both tolerances in hue,
    // saturation and value alike. Hue distance is the shorter way round: 350 and 5 differ by 345
    // directly but by 15 across zero, which is less than 10 + 10. One channel that is far enough
    // apart is enough to separate them.
    struct Case {
        int h0, h1, dh, s0, s1, ds, v0, v1, dv;
        bool overlap;
    };
    const Case cases[] = {
        {350, 5, 10, 100, 100, 10, 100, 100, 10, true},   // 15 apart around 0
        {350, 30, 10, 100, 100, 10, 100, 100, 10, false}, // 40 apart
        {100, 110, 5, 100, 100, 10, 100, 100, 10, false}, // exactly the sum is no overlap
        {100, 110, 6, 100, 100, 10, 100, 100, 10, true},
        {100, 100, 10, 50, 100, 20, 100, 100, 10, false}, // saturation apart
        {100, 100, 10, 100, 100, 10, 10, 200, 50, false}, // value apart
    };
    for (const Case& c : cases) {
        engine.SetMarkerHueThreshold(0, uint16_t(c.h0));
        engine.SetMarkerHueThreshold(1, uint16_t(c.h1));
        for (int i : {0, 1}) {
            engine.SetMarkerDeltaHueThreshold(i, uint8_t(c.dh));
            engine.SetMarkerDeltaSaturationThreshold(i, uint8_t(c.ds));
            engine.SetMarkerDeltaValueThreshold(i, uint8_t(c.dv));
        }
        engine.SetMarkerSaturationThreshold(0, uint8_t(c.s0));
        engine.SetMarkerSaturationThreshold(1, uint8_t(c.s1));
        engine.SetMarkerValueThreshold(0, uint8_t(c.v0));
        engine.SetMarkerValueThreshold(1, uint8_t(c.v1));
        EXPECT_EQ(engine.MarkerColorsOverlap(0, 1), c.overlap) << c.h0 << "/" << c.h1;
        // The answer must not depend on the order in which the markers are given.
        EXPECT_EQ(engine.MarkerColorsOverlap(1, 0), c.overlap);
    }
}

TEST_F(EngineTracking, CountsAndLinkWords)
{
    // Each sending LED takes two words, so three give 6. An active LED that does not send still
    // counts as an object. In mode 1 the body takes two words, and motion adds one word and one
    // object. Mode 0 gives zero whatever the flags say.
    struct Case {
        int mode;
        bool motion;
        std::array<bool, 3> active, sending;
        int objects, words;
    };
    const Case cases[] = {
        {2, false, {true, false, true}, {false, false, true}, 2, 2},
        {2, false, {true, true, true}, {true, true, true}, 3, 6},
        {1, true, {}, {}, 2, 3},
        {1, false, {}, {}, 1, 2},
        {0, true, {true, true, true}, {true, true, true}, 0, 0},
    };
    for (const Case& c : cases) {
        engine.SetTrackingMode(c.mode);
        engine.SetMotionMeasure(c.motion);
        for (int i = 0; i < 3; ++i) {
            engine.SetLedActive(i, c.active[size_t(i)]);
            engine.SetLedCentGravToMmf(i, c.sending[size_t(i)]);
        }
        // The value -1 can come from no case, so a count left over from the previous round cannot
        // pass.
        GetAcquisitionLink().wordCount = -1;
        engine.UpdateLinkWordCount();
        EXPECT_EQ(engine.CountActiveObjects(), c.objects) << "mode " << c.mode;
        EXPECT_EQ(GetAcquisitionLink().wordCount, c.words) << "mode " << c.mode;
    }
    // Only source 0 sends: another source leaves the count alone and shows
    // no objects.
    SourceEngine other;
    other.SetOutputLines(&lines);
    ASSERT_TRUE(other.Init(1, 2, 64, 48));
    other.SetTrackingMode(1);
    // The last case left the count at 0. Mode 1 would give 2 or 3 words on source 0, so a count
    // still at 0 shows that source 1 did not write.
    other.UpdateLinkWordCount();
    EXPECT_EQ(GetAcquisitionLink().wordCount, 0);
    EXPECT_EQ(other.CountActiveObjects(), 0);
    // The link is shared by the whole process, so it is left at zero for later tests.
    GetAcquisitionLink().wordCount = 0;
}

TEST_F(EngineTracking, RecordedObjectsHeaderByMode)
{
    engine.SetTrackingMode(2);
    engine.SetLedActive(0, true);
    engine.SetLedActive(2, true);
    engine.FillRecordedObjectsHeader();
    // A reference into the engine's settings, so the checks below see each refill without fetching
    // the header again.
    const RecordedObjectsHeader& h = engine.GetRecordingSettings().objects;
    EXPECT_EQ(h.objectKind, 1);
    EXPECT_EQ(h.activeCount, 2);
    EXPECT_EQ(h.activeFlags[0], 1);
    EXPECT_EQ(h.activeFlags[1], 0);
    EXPECT_EQ(h.activeFlags[2], 1);

    engine.SetTrackingMode(1);
    engine.SetMotionMeasure(true);
    engine.FillRecordedObjectsHeader();
    EXPECT_EQ(h.objectKind, 3);
    // Motion has its own flag here and is not part of the count, unlike CountActiveObjects, which
    // gives 2 for the same settings.
    EXPECT_EQ(h.activeCount, 1);
    EXPECT_EQ(h.motionFlag, 1);
    // LED 2 is still switched on and had set this flag in the first fill. Each fill must clear the
    // flags of the previous mode.
    EXPECT_EQ(h.activeFlags[2], 0);

    engine.SetTrackingMode(4);
    engine.SetMarkerActive(11, true);
    engine.FillRecordedObjectsHeader();
    EXPECT_EQ(h.objectKind, 2);
    EXPECT_EQ(h.activeCount, 1);
    EXPECT_EQ(h.activeFlags[11], 1);

    engine.SetTrackingMode(0);
    engine.FillRecordedObjectsHeader();
    EXPECT_EQ(h.objectKind, 0);
    EXPECT_EQ(h.activeCount, 0);
}

TEST_F(EngineTracking, FrameDataHeaderForWholeBodyWithMotion)
{
    // The body gives one point entry and motion gives one word. The slot size given to the
    // recorder must equal the record's buffer size, or frame data and slot would not match.
    engine.SetTrackingMode(1);
    engine.SetMotionMeasure(true);
    engine.BuildFrameDataHeader();
    const AviFrameData* d = engine.GetFrameDataRecord();
    ASSERT_NE(d, nullptr);
    EXPECT_GE(d->GetTimeOffset(), 0);
    EXPECT_GE(d->GetFrameNumberOffset(), 0);
    EXPECT_EQ(d->Get2DPointCount(), 1);
    EXPECT_EQ(d->GetWordCount(), 1);
    EXPECT_EQ(d->GetDynamicEntryCount(), 0);
    EXPECT_EQ(RecorderLog().lastSlotSize, d->GetBufferSize());
    EXPECT_FALSE(RecorderLog().lastHeader.empty());

    // Motion is still switched on, yet the word count must fall to 0, because motion is recorded
    // with the whole body and not in LED mode.
    engine.SetTrackingMode(2);  // no active LED: no point entry
    engine.UpdateActiveLedCount();
    engine.BuildFrameDataHeader();
    // The record is fetched again after the second build, so the check does not depend on the
    // earlier pointer staying valid.
    EXPECT_EQ(engine.GetFrameDataRecord()->Get2DPointCount(), 0);
    EXPECT_EQ(engine.GetFrameDataRecord()->GetWordCount(), 0);
}

TEST_F(EngineTracking, FrameDataEventEntriesInListOrderAndFrozen)
{
    ZQM_SourceEvents& ev = engine.GetSourceEvents();
    // Entries follow the order of the event list: zone gives 2004, speed 2005, angle 2006 and head
    // direction 2008. Target 9 gives none. The two global combination events come last, each as
    // 2007, so seven events make six entries.
    const int targets[] = {kTargetZone, kTargetSpeed, kTargetAngle, 9, kTargetHeadDirectionToZone};
    for (int t : targets)
        ev.AddTrackEvent(0)->target = t;
    GetEventRegistry().AddGlobalCombinationEvent();
    GetEventRegistry().AddGlobalCombinationEvent();
    engine.SetTrackingMode(3);
    engine.SetMarkerActive(0, true);
    engine.SetMarkerActive(5, true);
    engine.UpdateActiveMarkerCount();
    engine.BuildFrameDataHeader();
    // The registry is shared by the process and must be emptied for other tests. Doing it before
    // the checks also shows that the built entries do not depend on the events still being there.
    GetEventRegistry().DeleteAllGlobalCombinationEvents();

    const AviFrameData* d = engine.GetFrameDataRecord();
    EXPECT_EQ(d->Get2DPointCount(), 2);
    const std::vector<int32_t> expected = {2004, 2005, 2006, 2008, 2007, 2007};
    // The sizes must agree before the loop, which indexes the expected list by the record's count.
    ASSERT_EQ(d->GetDynamicEntryCount(), int(expected.size()));
    for (int i = 0; i < d->GetDynamicEntryCount(); ++i)
        EXPECT_EQ(d->GetDynamicEntryId(i), expected[size_t(i)]) << i;
    const auto& frozen = engine.GetFrozenFrameDataEntries();
    ASSERT_EQ(frozen.size(), expected.size());
    // Entry numbers and event numbers drift apart after a skipped event: the fourth entry belongs
    // to the event at position 4, counted from zero.
    EXPECT_EQ(frozen[3].eventNumber, 4);  // the event of target 9 has no entry
    EXPECT_TRUE(frozen[4].global);

    // Events added while recording do not change what is written.
    ev.AddTrackEvent(0)->target = kTargetSpeed;
    EXPECT_EQ(engine.GetFrozenFrameDataEntries().size(), expected.size());
    EXPECT_EQ(engine.GetFrameDataRecord()->GetDynamicEntryCount(), int(expected.size()));
}

TEST_F(EngineTracking, TrackerResetsOfAFileSourceForceARead)
{
    using Reset = void (SourceEngine::*)();
    // All five calls must behave alike. Source type 1 is the camera and 0 the file; only for the
    // file do they end sequential reading and set the last index to -1, so that no frame counts as
    // already read.
    for (Reset reset : {&SourceEngine::ResetLedTracking, &SourceEngine::ResetMarkerTracking,
                        &SourceEngine::ResetBodyTracking, &SourceEngine::InitLedObjects,
                        &SourceEngine::InitMarkerObjects}) {
        // The state is set anew in each round, since the file half of the previous round cleared
        // it.
        engine.SetSourceType(1);
        engine.SetSequentialFileRead(true);
        engine.SetLastFileFrameIndex(5);
        (engine.*reset)();
        EXPECT_EQ(engine.GetLastFileFrameIndex(), 5);  // a camera source reads nothing
        engine.SetSourceType(0);
        (engine.*reset)();
        EXPECT_FALSE(engine.GetSequentialFileRead());
        EXPECT_EQ(engine.GetLastFileFrameIndex(), -1);
    }
}

TEST_F(EngineTracking, TrackingAreaReachesTheObjects)
{
    auto* arena = new ZQM_Arena(0, QStringLiteral("Arena"));
    arena->AddShape(std::make_unique<ZQM_CircleShape>(0, 30.f, 20.f, 5.f, 5.f, 0.f, 0, 0, 1));
    // The bounds are written by hand, so the expected corners are these numbers and not something
    // worked out from the circle.
    arena->boundsMinX = 10;
    arena->boundsMinY = 4;
    arena->boundsMaxX = 50;
    arena->boundsMaxY = 40;
    engine.SetArena(arena);
    EXPECT_EQ(engine.GetTrackedAnimal()->arena, arena);
    // The arena has to be set first, as its bounds are what this call copies to the objects. The
    // checks take a different corner from each kind of object.
    engine.ApplyTrackingArea();
    const ZQM_OneRat& rat = *engine.GetTrackedAnimal();
    EXPECT_EQ(rat.leds[1].full.areaX1, 10);
    EXPECT_EQ(rat.markers[9].full.areaY2, 40);
    EXPECT_EQ(rat.body.full.areaX2, 50);
}

TEST_F(EngineTracking, SpeedWindowReachesTheObjects)
{
    // The window in seconds becomes a number of samples through the frame rate: 25 * 0.4 = 10. The
    // frame period is 1 / 25 = 0.04 s.
    engine.SetCameraFrameRate(25);
    engine.SetSpeedWindowSize(0.4);
    const ZQM_OneRat& rat = *engine.GetTrackedAnimal();
    EXPECT_EQ(rat.body.speedSamples, 10);
    EXPECT_DOUBLE_EQ(rat.leds[2].framePeriod, 0.04);
}

TEST_F(EngineTracking, ArenaTransparencyReachesRowArenaAndZones)
{
    auto* arena = new ZQM_Arena(0, QStringLiteral("Arena"));
    arena->AddZone(std::make_unique<ZQM_BasicZOI>(0));
    engine.SetArena(arena);
    // One call must update three places that each hold their own value: the row of source 0, the
    // arena and each of its zones. A quarter is exact in binary, so no rounding enters the
    // comparison.
    engine.SetArenaTransparency(0.25f);
    EXPECT_FLOAT_EQ(VisualizRow(0)->arenaTransparency, 0.25f);
    EXPECT_FLOAT_EQ(arena->transparency, 0.25f);
    EXPECT_FLOAT_EQ(arena->zones[0]->transparency, 0.25f);
}

TEST_F(EngineTracking, SelectionsAndSingleAnimal)
{
    engine.SetLedSelectedForAverageCentGrav(1, false);
    engine.SetMarkerSelectedForAverageCentGrav(10, false);
    EXPECT_FALSE(engine.GetLedSelectedForAverageCentGrav(1));
    EXPECT_FALSE(engine.GetMarkerSelectedForAverageCentGrav(10));

    // The flag for markers is separate and must stay true when the general one is cleared.
    engine.SetSingleAnimal(false);
    EXPECT_FALSE(engine.GetSingleAnimal());
    EXPECT_TRUE(engine.GetSingleAnimalMarkers());
    EXPECT_TRUE(engine.GetMotionMeasure());  // start-up value
}

TEST(EngineTrackingClosed, ObjectSettingsWithoutAnimalReadDefaults)
{
    // Init is not called, so there is no animal to hold the settings. Setters must then do nothing
    // and getters return fixed defaults: 128 for the threshold and false for the flags, even for
    // an index as high as 20.
    SourceEngine e;
    e.SetBodyThreshold(10);
    e.SetLedActive(0, true);
    EXPECT_FALSE(e.GetLedActive(0));
    EXPECT_EQ(e.GetBodyThreshold(), 128);
    EXPECT_FALSE(e.GetMarkerActive(20));
}

}  // namespace

TEST_F(EngineTracking, LedCountAfterASwitchAlsoGivesTheTrackerItsSlots)
{
    // The tracker's slot list holds the indices of the active LEDs packed to the front, with -1 in
    // unused slots. With LEDs 0 and 1 on it reads 0, 1, -1; when LED 0 goes off, LED 1 moves into
    // slot 0. Updating the count must rebuild this list, or an LED switched on after the reset
    // would have no slot.
    engine.SetTrackingMode(2);
    engine.SetLedActive(0, true);
    engine.ResetLedTracking();
    engine.SetLedActive(1, true);  // switched on after the restart
    EXPECT_EQ(engine.UpdateActiveLedCount(), 2);
    const ZQM_TrackingFunctionLED& t = engine.GetLedTracker();
    EXPECT_EQ(t.ledSlot[0], 0);
    EXPECT_EQ(t.ledSlot[1], 1);
    EXPECT_EQ(t.ledSlot[2], -1);
    engine.SetLedActive(0, false);
    EXPECT_EQ(engine.UpdateActiveLedCount(), 1);
    EXPECT_EQ(t.ledSlot[0], 1);
    EXPECT_EQ(t.ledSlot[1], -1);
}

TEST_F(EngineTracking, HueOverThreeSixtyGoesRoundTheCircle)
{
    // A hue above 360 is reduced by full turns: 370 is stored as 10 and 725 as 5. Exactly 360 is
    // kept, yet it must still overlap with hue 0, as both are the same point on the circle.
    // Tolerances, saturation and value keep their start values, so only hue decides.
    struct Case {
        uint16_t hue0, hue1;
        uint16_t stored0;
        bool overlap;
    } cases[] = {{370, 200, 10, false}, {370, 20, 10, true}, {725, 100, 5, false}, {360, 0, 360, true}};
    for (const Case& c : cases) {
        engine.SetMarkerHueThreshold(0, c.hue0);
        engine.SetMarkerHueThreshold(1, c.hue1);
        EXPECT_EQ(engine.GetMarkerHueThreshold(0), c.stored0) << c.hue0;
        EXPECT_EQ(engine.MarkerColorsOverlap(0, 1), c.overlap) << c.hue0 << " " << c.hue1;
    }
}
