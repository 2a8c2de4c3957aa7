/*
 * Drives a SourceEngine through its position-based setters and getters and checks what each call
 * stores, derives or refuses. The engine sits on a fake set of output lines that records inactive
 * writes and clears, so tests can assert on hardware traffic as well as on stored values. Track
 * events, analysis events and zone sequences are first appended through the engine's source event
 * list and are then addressed by zero-based position. Output line assignment also depends on the
 * current output mode, so those tests set the mode before the line.
 */
#include <gtest/gtest.h>

#include "EngineFakes.h"

namespace {

// Gives each test a fresh engine with three track events at positions 0 to 2. The source is
// initialised as 2, which shows up as 3 in generated names.
class EngineEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine.SetOutputLines(&lines);
        // A fatal failure here makes GoogleTest skip the test body, so no test runs on an engine
        // that failed to initialise.
        ASSERT_TRUE(engine.Init(2, 1, 64, 48));
        for (int i = 0; i < 3; ++i)
            engine.GetSourceEvents().AddTrackEvent(0);
    }
    // Declared before the engine because the engine is given its address. Members are destroyed in
    // reverse order, so the fake outlives the engine.
    FakeOutputLines lines;
    SourceEngine engine;
};

// Both numbers in a name are one-based: source 2 and position 0 give "Event 3.1".
TEST_F(EngineEvents, NewEventsAreNamedBySourceAndNumber)
{
    EXPECT_EQ(engine.GetEventName(0), QStringLiteral("Event 3.1"));
    EXPECT_EQ(engine.GetEventName(2), QStringLiteral("Event 3.3"));
    EXPECT_EQ(engine.GetEventShortName(1), QStringLiteral("EV3.2"));
}

TEST_F(EngineEvents, IndexRebuildsShortName)
{
    // The index is zero-based and displayed plus one, so 4 becomes the 5 in "EV3.5". The event
    // keeps its position 0 in the list.
    engine.SetEventIndex(0, 4);
    EXPECT_EQ(engine.GetEventIndex(0), 4);
    EXPECT_EQ(engine.GetEventShortName(0), QStringLiteral("EV3.5"));
    EXPECT_EQ(engine.GetEventName(0), QStringLiteral("Event 3.1"));  // the user's name stays
}

TEST_F(EngineEvents, ColourPacksRedLowBlueHigh)
{
    struct Case {
        uint8_t r, g, b;
        uint32_t packed;
    };
    // The last row catches swapped channels, since its three values differ: 1 + 2 * 256 + 3 *
    // 65536 = 0x030201.
    const Case cases[] = {{255, 0, 0, 255u}, {0, 0, 255, 16711680u}, {0, 255, 0, 65280u}, {1, 2, 3, 0x030201u}};
    for (const Case& c : cases) {
        engine.SetEventColor(1, c.r, c.g, c.b);
        EXPECT_EQ(engine.GetEventColor(1), c.packed);
    }
}

// Zone number and zone sequence are two views of one stored value, so writing either changes what
// both return. The threshold is held apart and must survive both writes.
TEST_F(EngineEvents, ZoneIndexAndThresholdAreSeparateValues)
{
    engine.SetEventZoneNumber(0, 3);
    engine.SetEventThreshold(0, 2.5);
    EXPECT_EQ(engine.GetEventZoneNumber(0), 3);
    EXPECT_EQ(engine.GetEventZoneSequence(0), 3);
    EXPECT_DOUBLE_EQ(engine.GetEventThreshold(0), 2.5);
    engine.SetEventZoneSequence(0, 7);
    EXPECT_EQ(engine.GetEventZoneNumber(0), 7);
    EXPECT_DOUBLE_EQ(engine.GetEventThreshold(0), 2.5);
}

TEST_F(EngineEvents, FieldAccessorsReachTheirOwnFields)
{
    // Every setter writes a distinct value; every getter must read back its own.
    engine.SetEventTarget(1, 5);
    engine.SetEventCondition(1, 3);
    engine.SetEventTimeThreshold(1, 42);
    engine.SetEventActiveLed(1, 2);
    engine.SetEventActiveMarker(1, 11);
    engine.SetEventLedVectorPoint1(1, 0);
    engine.SetEventLedVectorPoint2(1, 1);
    engine.SetEventMarkerVectorPoint1(1, 5);
    engine.SetEventMarkerVectorPoint2(1, 6);
    engine.SetEventLedFirstConnection(1, 8);
    engine.SetEventLedSecondConnection(1, 9);
    engine.SetEventMarkerFirstConnection(1, 10);
    engine.SetEventMarkerSecondConnection(1, 12);
    engine.SetEventHeadDirectionLeftLed(1, 13);
    engine.SetEventHeadDirectionRightLed(1, 14);
    engine.SetEventHeadDirectionNoseLed(1, 15);
    engine.SetEventHeadDirectionNeckLed(1, 16);
    engine.SetEventHeadDirectionLeftMarker(1, 17);
    engine.SetEventHeadDirectionRightMarker(1, 18);
    engine.SetEventHeadDirectionNoseMarker(1, 19);
    engine.SetEventHeadDirectionNeckMarker(1, 20);
    engine.SetEventLedHeadDirectionZone(1, 21);
    engine.SetEventMarkerHeadDirectionZone(1, 22);
    engine.SetEventLedHeadDirectionToZoneType(1, 1);
    engine.SetEventMarkerHeadDirectionCorrectionAngle(1, 12.5f);
    engine.SetEventPulseDuration(1, 0.25);
    engine.SetEventAngleTolerance(1, 0.5);
    engine.SetEventCalibratedSpeedThreshold(1, 7.5);
    const std::pair<int, int> ints[] = {
        {engine.GetEventTarget(1), 5},
        {engine.GetEventCondition(1), 3},
        {engine.GetEventTimeThreshold(1), 42},
        {engine.GetEventActiveLed(1), 2},
        {engine.GetEventActiveMarker(1), 11},
        {engine.GetEventLedVectorPoint1(1), 0},
        {engine.GetEventLedVectorPoint2(1), 1},
        {engine.GetEventMarkerVectorPoint1(1), 5},
        {engine.GetEventMarkerVectorPoint2(1), 6},
        {engine.GetEventLedFirstConnection(1), 8},
        {engine.GetEventLedSecondConnection(1), 9},
        {engine.GetEventMarkerFirstConnection(1), 10},
        {engine.GetEventMarkerSecondConnection(1), 12},
        {engine.GetEventHeadDirectionLeftLed(1), 13},
        {engine.GetEventHeadDirectionRightLed(1), 14},
        {engine.GetEventHeadDirectionNoseLed(1), 15},
        {engine.GetEventHeadDirectionNeckLed(1), 16},
        {engine.GetEventHeadDirectionLeftMarker(1), 17},
        {engine.GetEventHeadDirectionRightMarker(1), 18},
        {engine.GetEventHeadDirectionNoseMarker(1), 19},
        {engine.GetEventHeadDirectionNeckMarker(1), 20},
        {engine.GetEventLedHeadDirectionZone(1), 21},
        {engine.GetEventMarkerHeadDirectionZone(1), 22},
        {engine.GetEventLedHeadDirectionToZoneType(1), 1},
        {engine.GetEventMarkerHeadDirectionToZoneType(1), 0},
    };
    for (size_t k = 0; k < std::size(ints); ++k)
        EXPECT_EQ(ints[k].first, ints[k].second) << "row " << k;
    EXPECT_FLOAT_EQ(engine.GetEventMarkerHeadDirectionCorrectionAngle(1), 12.5f);
    // Only the marker angle was set, so a zero here shows that the LED angle has its own storage.
    // The marker zone type in the table above is left unset for the same reason.
    EXPECT_FLOAT_EQ(engine.GetEventLedHeadDirectionCorrectionAngle(1), 0.0f);
    EXPECT_DOUBLE_EQ(engine.GetEventPulseDuration(1), 0.25);
    EXPECT_DOUBLE_EQ(engine.GetEventAngleTolerance(1), 0.5);
    EXPECT_DOUBLE_EQ(engine.GetEventCalibratedSpeedThreshold(1), 7.5);
    // The neighbours are untouched.
    EXPECT_EQ(engine.GetEventTarget(0), 0);
    EXPECT_EQ(engine.GetEventActiveLed(2), -1);
}

TEST_F(EngineEvents, PositionsOutsideTheListReadDefaultsAndChangeNothing)
{
    // The count is 3, which makes it the first position past the end; -1 covers the other side.
    const int count = engine.GetTrackEventCount();
    EXPECT_EQ(engine.GetTrackEvent(count), nullptr);
    EXPECT_EQ(engine.GetTrackEvent(-1), nullptr);
    engine.SetEventTimeThreshold(count, 99);
    engine.SetEventName(-1, QStringLiteral("x"));
    engine.SetEventBitNumber(count, 3);
    // Reads at a bad position return a field's default, which need not be zero: 10 for the time
    // threshold and -1 for the output line.
    EXPECT_EQ(engine.GetEventTimeThreshold(count), 10);
    EXPECT_EQ(engine.GetEventBitNumber(count), -1);
    EXPECT_TRUE(engine.GetEventName(-1).isEmpty());
    // A refused position must be rejected before the output lines are touched, not merely left
    // unstored.
    EXPECT_TRUE(lines.inactiveWrites.empty());
    EXPECT_EQ(engine.GetZoneSeqZone(0, 0), -1);
    EXPECT_EQ(engine.GetZoneSeqZoneCount(5), 0);
}

// In mode 1 a line above 11 is accepted, as 17 shows, unlike in modes 5 and 6.
TEST_F(EngineEvents, OutputLineOutsideTimedModes)
{
    engine.SetOutputMode(1);
    engine.SetEventBitNumber(0, 4);
    EXPECT_EQ(engine.GetEventBitNumber(0), 4);
    EXPECT_EQ(lines.inactiveWrites, (std::vector<int>{4}));
    engine.SetEventBitNumber(0, 17);  // the old line is released first
    EXPECT_EQ(engine.GetEventBitNumber(0), 17);
    EXPECT_EQ(lines.cleared, (std::vector<int>{4}));
    // The first 4 comes from assigning the line, the second from driving it inactive on release,
    // and 17 from the new assignment.
    EXPECT_EQ(lines.inactiveWrites, (std::vector<int>{4, 4, 17}));
    engine.SetEventBitNumber(0, -1);
    EXPECT_EQ(engine.GetEventBitNumber(0), -1);
    EXPECT_EQ(lines.cleared, (std::vector<int>{4, 17}));
}

// In modes 5 and 6 the new line's polarity also selects the type of a level signal, while lines
// outside -1 to 11 are refused.
TEST_F(EngineEvents, OutputLineInTimedModes)
{
    lines.polarity = {{2, 1}, {3, 0}};
    struct Case {
        int mode;
        int signalBefore;
        int line;
        int storedLine;
        int signalAfter;
    };
    const Case cases[] = {
        {5, 1, 2, 2, 2},    // level signal, polarity 1: type 2
        {6, 2, 3, 3, 1},    // polarity 0: type 1
        {5, 0, 2, 2, 0},    // a pulse stays a pulse
        {6, 1, 12, 7, 1},   // above 11: nothing changes
        {5, 1, -5, 7, 1},   // nor below -1
        {6, 1, -1, -1, 1},  // no line is stored as -1
    };
    for (const Case& c : cases) {
        engine.SetOutputMode(1);
        engine.SetEventBitNumber(2, 7);
        engine.SetEventSignalType(2, c.signalBefore);
        engine.SetOutputMode(c.mode);
        // Setup may itself release the line left by the previous row, so the record is emptied to
        // leave only clears from the next call.
        lines.cleared.clear();
        engine.SetEventBitNumber(2, c.line);
        EXPECT_EQ(engine.GetEventBitNumber(2), c.storedLine) << "line " << c.line;
        EXPECT_EQ(engine.GetEventSignalType(2), c.signalAfter) << "line " << c.line;
        EXPECT_EQ(lines.cleared.empty(), c.storedLine == 7) << "line " << c.line;
    }
}

// An analysis event's target decides how its zone value is matched: 0 means a zone and 1 a
// sequence. Events 0 and 1 both hold 4, yet each lookup finds its own kind.
TEST_F(EngineEvents, AnalysisEventsAndLookups)
{
    ZQM_SourceEvents& ev = engine.GetSourceEvents();
    ev.AddAnalysisEvent(0);
    ev.AddAnalysisEvent(0);
    ev.AddAnalysisEvent(0);
    engine.SetAnalEventTarget(0, 0);
    engine.SetAnalEventZoneNumber(0, 4);
    engine.SetAnalEventTarget(1, 1);
    engine.SetAnalEventZoneSequence(1, 4);
    engine.SetAnalEventTarget(2, 0);
    engine.SetAnalEventZoneNumber(2, 6);
    EXPECT_EQ(engine.FindAnalysisEventForZone(4), 0);
    EXPECT_EQ(engine.FindAnalysisEventForSequence(4), 1);
    EXPECT_EQ(engine.FindAnalysisEventForZone(6), 2);
    // Event 2 holds 6 but targets a zone, so the sequence lookup finds no match and returns -1.
    EXPECT_EQ(engine.FindAnalysisEventForSequence(6), -1);
    EXPECT_EQ(engine.GetAnalEvent(3), nullptr);
    engine.SetAnalEventActiveMarker(2, 9);
    engine.SetAnalEventUseAveragedCentGrav(2, true);
    EXPECT_EQ(engine.GetAnalEventActiveMarker(2), 9);
    EXPECT_TRUE(engine.GetAnalEventUseAveragedCentGrav(2));
    EXPECT_EQ(engine.GetAnalEventActiveLed(2), -1);
}

TEST(EngineZoneSequences, SettingsByPosition)
{
    SourceEngine e;
    ASSERT_TRUE(e.Init(0, 1, 64, 48));
    ZQM_SourceEvents& ev = e.GetSourceEvents();
    ev.AddZoneSequence();
    ev.AddZoneSequence();
    // Both steps go to the sequence at position 1, giving it step positions 0 and 1 and leaving
    // sequence 0 alone.
    ev.AddZoneSequenceStep(1);
    ev.AddZoneSequenceStep(1);
    e.SetZoneSeqIndex(0, 0);
    EXPECT_EQ(e.GetZoneSeqShortName(0), QStringLiteral("SQ1.1"));
    EXPECT_EQ(e.GetZoneSeqLabel(0), QStringLiteral("Sequence 1"));
    // The index is independent of the position: the second sequence takes index 6 and is shown as
    // 7.
    e.SetZoneSeqIndex(1, 6);
    EXPECT_EQ(e.GetZoneSeqIndex(1), 6);
    EXPECT_EQ(e.GetZoneSeqShortName(1), QStringLiteral("SQ1.7"));

    e.SetZoneSeqOutlineColor(1, 0, 0, 0);
    // Starting from 9 proves that the getter really writes the zeros expected below.
    uint8_t r = 9, g = 9, b = 9;
    e.GetZoneSeqOutlineColor(1, r, g, b);
    EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{0, 0, 0}));  // stored unchanged
    // The setter takes no alpha, yet the stored colour must be opaque even when it is black.
    EXPECT_EQ(e.GetZoneSeq(1)->outlineColor.alpha, 255);
    e.SetZoneSeqFillColor(1, 10, 20, 30);
    e.GetZoneSeqFillColor(1, r, g, b);
    EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{10, 20, 30}));

    EXPECT_EQ(e.GetZoneSeqZoneCount(1), 2);
    e.SetZoneSeqZone(1, 1, 5);
    e.SetZoneSeqZone(4, 0, 5);  // no such sequence: nothing happens
    EXPECT_EQ(e.GetZoneSeqZone(1, 1), 5);
    // A bad step position reads as -1 on either side of the two existing steps.
    EXPECT_EQ(e.GetZoneSeqZone(1, -1), -1);
    EXPECT_EQ(e.GetZoneSeqZone(1, 2), -1);
    e.SetZoneSeqOutline(0, false);
    e.SetZoneSeqFill(0, true);
    EXPECT_FALSE(e.GetZoneSeqOutline(0));
    EXPECT_TRUE(e.GetZoneSeqFill(0));
}

}  // namespace
