// Behaviour events judged by the engine: tracked objects are set directly,
// frame times come from the fake recorder, and the lines are the program's
// digital device over the simulated NI-DAQmx system, whose record of writes
// shows the physical levels.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "EngineFakes.h"
#include "arena/ZQM_Arena.h"
#include "devices/SimScene.h"
#include "platform/TickClock.h"
#include "events/ZQM_EventGlobal.h"
#include "support/SimDigitalLines.h"
#include "platform/PostMessage.h"
#include "sync/DaqmxDigitalDevice.h"

namespace {

using testsupport::SimDigitalLines;

// What the main frame would receive: message, wParam, lParam.
class MessageSink : public QObject {
public:
    struct Message {
        int msg;
        intptr_t wParam, lParam;
    };
    bool event(QEvent* e) override
    {
        if (!platform::IsPostedMessage(e))
            return QObject::event(e);
        auto* m = static_cast<platform::PostedMessageEvent*>(e);
        received.push_back({m->Message(), m->WParam(), m->LParam()});
        return true;
    }
    std::vector<Message> Take()
    {
        QCoreApplication::sendPostedEvents(this);
        std::vector<Message> out;
        out.swap(received);
        return out;
    }
    std::vector<Message> received;
};

// File slot `slot` switched on, every other off (-1: none).
void SetFileSwitches(int slot)
{
    for (int i = 0; i < kMaxSourceSlots; ++i)
        g_FileSwitches[i].store(i == slot ? 1 : 0);
}

constexpr int kLowTrueLine = 4;    // polarity 0 in the mixed set-up
constexpr int kHighTrueLine = 10;  // polarity 1
constexpr double kFrame = 1.0 / 30.0;

// A rectangular static zone of the arena.
void AddRectZone(SourceEngine& e, float cx, float cy, float hw, float hh, int32_t threshold)
{
    auto zone = std::make_unique<ZQM_BasicZOI>(e.GetSourceIndex());
    zone->AddShape(std::make_unique<ZQM_RectangleShape>(e.GetSourceIndex(), cx, cy, hw, hh, 0.0f, kShapeUnion,
                                                        e.GetArenaZoneCount(), 2));
    zone->RebuildArea();
    zone->timeThreshold = threshold;
    e.GetArena()->AddZone(std::move(zone));
}

class EngineEventEvaluation : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        ASSERT_TRUE(GetDaqmxDigitalDevice().OpenWithMixedLines());
        ASSERT_TRUE(engine.Init(0, 1, 640, 480));
        engine.SetSourceType(0);
        engine.SetTrackingMode(2);
        engine.SetTrackingFrameRate(30);
        engine.SetNotifyWindow(&sink);
        engine.GetTrackedAnimal()->leds[0].active = true;
        GetEventGlobal().computeEventsWhenArmed = false;
        SetFileSwitches(0);
        writes.Clear();
    }
    void TearDown() override
    {
        SetFileSwitches(-1);
        engine.Release();
        GetDaqmxDigitalDevice().Close();
    }
    FakeRecorder& Recorder() { return *FakeRecorderOf(engine); }
    // LED 0 found at (x, y); a coordinate of 0 or less still counts as found,
    // which is what the position rules must handle.
    void Place(float x, float y, bool found = true)
    {
        ZQM_LED& led = engine.GetTrackedAnimal()->leds[0];
        led.found = found;
        led.full.x = x;
        led.full.y = y;
    }
    // One frame: the next frame time, then the frame's event step.
    void Frame()
    {
        t += kFrame;
        Recorder().frameTime = t;
        engine.EvaluateFrameEvents();
    }
    ZQM_TrackEvent& NewEvent(int32_t target, int32_t condition)
    {
        engine.AddTrackEvent();
        ZQM_TrackEvent& ev = *engine.GetTrackEvent(engine.GetTrackEventCount() - 1);
        ev.target = target;
        ev.condition = condition;
        ev.activeLed = 0;
        return ev;
    }
    // A zone event on zone 0 (a 100x100 square around (200, 200)).
    ZQM_TrackEvent& ZoneEvent(int32_t threshold)
    {
        if (!engine.GetArena())
            engine.CreateArena();
        AddRectZone(engine, 200, 200, 50, 50, threshold);
        ZQM_TrackEvent& ev = NewEvent(kTargetZone, kConditionInZone);
        ev.targetIndex = 0;
        return ev;
    }

    ScopedFakeRecorders recorders;
    SimDigitalLines writes;
    MessageSink sink;
    SourceEngine engine;
    double t = 1.0;
};

TEST_F(EngineEventEvaluation, ZoneEventFiresOnTheEleventhFrameWithPendingTimePlusTheLastInterval)
{
    ZQM_TrackEvent& ev = ZoneEvent(10);
    Place(400, 400);  // judged outside first: the next frames all count
    Frame();
    Place(200, 200);
    for (int frame = 1; frame <= 10; ++frame) {
        Frame();
        ASSERT_FALSE(ev.live.active) << "frame " << frame;
    }
    const double pending = ev.live.pendingTime;
    EXPECT_NEAR(pending, 10 * kFrame, 1e-9);
    Frame();
    EXPECT_TRUE(ev.live.active);
    EXPECT_EQ(ev.live.occurrences, 1);
    EXPECT_NEAR(ev.live.occurrenceDuration, pending + kFrame, 1e-12);
    EXPECT_NEAR(ev.live.totalDuration, pending + kFrame, 1e-12);

    Place(400, 400);  // outside: the occurrence ends
    Frame();
    EXPECT_FALSE(ev.live.active);
    EXPECT_EQ(ev.live.pendingTime, 0.0);
    EXPECT_EQ(ev.live.occurrences, 1);
}

TEST_F(EngineEventEvaluation, ACoordinateOfZeroCutsThePulseWhileANormalEndLetsItRun)
{
    struct Case {
        const char* name;
        float x, y;  // where the animal goes after the event fired
        bool pulseRuns;
    } cases[] = {
        {"x exactly 0", 0.0f, 200.0f, false},
        {"y exactly 0", 200.0f, 0.0f, false},
        {"outside the zone", 400.0f, 400.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.DeleteArena();
        engine.DeleteAllTrackAndAnalysisEvents();
        ZQM_TrackEvent& ev = ZoneEvent(0);
        engine.SetEventBitNumber(0, kHighTrueLine);
        ev.signalType = kSignalPulse;
        ev.pulseDuration = 1.0;
        writes.Clear();
        Place(200, 200);
        Frame();
        ASSERT_TRUE(ev.live.active);
        EXPECT_EQ(writes.Levels(kHighTrueLine), std::vector<int>{1});
        Place(c.x, c.y);
        Frame();
        EXPECT_FALSE(ev.live.active);
        EXPECT_EQ(ev.live.occurrences, 1);
        EXPECT_EQ(ev.pulseTimer >= 0.0, c.pulseRuns);
        EXPECT_EQ(writes.Levels(kHighTrueLine), (c.pulseRuns ? std::vector<int>{1} : std::vector<int>{1, 0}));
    }
}

TEST_F(EngineEventEvaluation, SpeedEventComparesTheCalibratedSpeedRoundedToHundredths)
{
    ZQM_TrackEvent& ev = NewEvent(kTargetSpeed, kConditionHigherThan);
    ev.timeThreshold = 0;
    engine.SetUseCalib(true);
    engine.GetCalibrationView().horizScale = 0.1;
    engine.GetCalibrationView().vertScale = 0.3;
    Place(100, 100);
    engine.GetTrackedAnimal()->leds[0].speed = 10.0;  // compared as 2.0 units/s
    struct Case {
        double calibrated;
        bool holds;
    } cases[] = {{2.0, true}, {2.01, false}, {1.99, true}};
    for (const Case& c : cases) {
        ev.calibratedSpeedThreshold = c.calibrated;
        ev.threshold = 100.0;  // the pixel threshold is not used with calibration on
        Frame();
        EXPECT_EQ(bool(ev.live.active), c.holds) << c.calibrated;
        EXPECT_EQ(ev.measuredValue, 10.0);
    }
    // Lower than: only the pending time gathers, never a path.
    ev.condition = kConditionLessThan;
    ev.ResetState();
    ev.timeThreshold = 100;
    ev.calibratedSpeedThreshold = 5.0;
    for (int i = 0; i < 5; ++i) {
        Place(100.0f + 10.0f * float(i), 100);
        Frame();
    }
    EXPECT_GT(ev.live.pendingTime, 0.0);
    EXPECT_EQ(ev.live.pendingPath, 0.0);
    // An unknown speed loses the position.
    engine.GetTrackedAnimal()->leds[0].speed = -1.0;
    Frame();
    EXPECT_EQ(ev.live.pendingTime, 0.0);
}

TEST_F(EngineEventEvaluation, AnArmedCameraOnlyDrawsArrowsUnlessEventsAreComputedWhenArmed)
{
    ZQM_TrackEvent& zone = ZoneEvent(0);
    ZQM_TrackEvent& head = NewEvent(kTargetHeadDirection, kConditionInZone);
    head.ledVectorPoints[0] = 1;
    head.ledVectorPoints[1] = 2;
    head.activeLed = -1;
    head.angleTolerance = 4.0;  // any heading holds
    head.timeThreshold = 0;
    for (int i = 1; i <= 2; ++i) {
        ZQM_LED& led = engine.GetTrackedAnimal()->leds[i];
        led.active = true;
        led.found = true;
        led.full.x = 100.0f * float(i);
        led.full.y = 100.0f;
    }
    Place(200, 200);
    engine.SetSourceType(1);
    SetFirstActiveCamera(0);
    struct Case {
        int outputMode;
        bool armed, computeWhenArmed, recording, analysis;
        bool judged;
    } cases[] = {
        {0, true, false, false, false, false}, {4, true, false, false, false, false},
        {1, true, true, false, false, true},   {1, true, false, true, false, true},
        {1, false, false, false, false, true}, {5, true, false, false, false, true},
        {6, false, false, false, true, false}, {2, false, false, false, true, true},
    };
    for (const Case& c : cases) {
        zone.ResetState();
        head.ResetState();
        engine.SetOutputMode(c.outputMode);
        engine.SetArmedFlag(c.armed);
        engine.SetAnalysisRunning(c.analysis);
        GetEventGlobal().computeEventsWhenArmed = c.computeWhenArmed;
        Recorder().running = c.recording;
        Frame();
        EXPECT_EQ(bool(zone.live.active), c.judged) << "mode " << c.outputMode << " armed " << c.armed;
        EXPECT_EQ(bool(head.live.active), c.judged) << "mode " << c.outputMode;
        // Only drawn: the head-direction event still follows time and place.
        EXPECT_EQ(head.live.previousTime, t);
        EXPECT_EQ(head.live.previousX, 100.0f);
    }
}

// Signal type x polarity x output mode x list, as the stand-in records the
// physical levels: while holding, then after the end.
TEST_F(EngineEventEvaluation, OutputLevelsFollowOneRuleForEveryList)
{
    enum List { kTrack, kSourceComb, kGlobalComb };
    struct Case {
        int signalType;
        int line;
        int outputMode;
        int holding, resting;  // physical levels
    } cases[] = {
        // "High to low" and "low to high" name the physical level.
        {kSignalLevelRestingActive, kLowTrueLine, 1, 0, 1},
        {kSignalLevelRestingActive, kHighTrueLine, 1, 0, 1},
        {kSignalLevelRestingInactive, kHighTrueLine, 0, 1, 0},
        {kSignalLevelRestingInactive, kLowTrueLine, 4, 1, 0},
        // Output modes 5 and 6: both level types are active while holding.
        {kSignalLevelRestingActive, kLowTrueLine, 5, 0, 1},
        {kSignalLevelRestingActive, kHighTrueLine, 6, 1, 0},
        {kSignalLevelRestingInactive, kLowTrueLine, 6, 0, 1},
        {kSignalLevelRestingInactive, kHighTrueLine, 5, 1, 0},
    };
    engine.CreateArena();
    AddRectZone(engine, 200, 200, 50, 50, 0);
    for (List list : {kTrack, kSourceComb, kGlobalComb}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("list " + std::to_string(list) + " type " + std::to_string(c.signalType) + " line " +
                         std::to_string(c.line) + " mode " + std::to_string(c.outputMode));
            engine.DeleteAllTrackAndAnalysisEvents();
            engine.DeleteAllCombinationEvents();
            GetEventRegistry().DeleteAllGlobalCombinationEvents();
            engine.SetOutputMode(c.outputMode);
            ZQM_TrackEvent& ev = NewEvent(kTargetZone, kConditionInZone);
            ev.targetIndex = 0;
            ZQM_TrackEventBasic* driver = &ev;
            if (list == kSourceComb) {
                engine.AddCombinationEvent();
                engine.GetSourceEvents().GetCombinationEvent(0)->operation = kCombNot;
                ASSERT_TRUE(GetEventRegistry().SetCombinationOperand(0, 0, 0, ev.number, 0));
                driver = engine.GetSourceEvents().GetCombinationEvent(0);
            } else if (list == kGlobalComb) {
                ZQM_EventComb* g = GetEventRegistry().AddGlobalCombinationEvent();
                g->operation = kCombNot;
                ASSERT_TRUE(GetEventRegistry().SetCombinationOperand(-1, 0, 0, ev.number, 0));
                driver = g;
            }
            driver->bitNumber = c.line;
            driver->signalType = c.signalType;
            engine.ResetEventsAndOutputs();
            writes.Clear();
            // The track event holds inside; NOT of it holds outside.
            const bool holdInside = list == kTrack;
            Place(holdInside ? 200 : 400, holdInside ? 200 : 400);
            Frame();
            Frame();
            ASSERT_TRUE(driver->live.active);
            Place(holdInside ? 400 : 200, holdInside ? 400 : 200);
            Frame();
            ASSERT_FALSE(driver->live.active);
            EXPECT_EQ(writes.Levels(c.line), (std::vector<int>{c.holding, c.resting}));
        }
    }
    GetEventRegistry().DeleteAllGlobalCombinationEvents();
}

TEST_F(EngineEventEvaluation, APulseOfATenthOfASecondAt30FpsEndsOnTheFourthStep)
{
    ZQM_TrackEvent& ev = ZoneEvent(0);
    engine.SetEventBitNumber(0, kLowTrueLine);
    ev.signalType = kSignalPulse;
    ev.pulseDuration = 0.1;
    writes.Clear();
    Place(200, 200);
    Frame();  // rising edge: active (low on this line), timer 0
    EXPECT_EQ(ev.pulseTimer, 0.0);
    EXPECT_EQ(writes.Levels(kLowTrueLine), std::vector<int>{0});
    // The condition changes meanwhile; the pulse does not care.
    const float places[][2] = {{400, 400}, {200, 200}, {400, 400}};
    for (const auto& p : places) {
        Place(p[0], p[1]);
        Frame();
        EXPECT_EQ(writes.Levels(kLowTrueLine), std::vector<int>{0});
    }
    EXPECT_NEAR(ev.pulseTimer, 0.1, 1e-9);
    Place(200, 200);  // fourth step: the pulse ends though an occurrence starts
    Frame();
    EXPECT_EQ(writes.Levels(kLowTrueLine), (std::vector<int>{0, 1}));
    EXPECT_EQ(ev.live.occurrences, 3);
    Frame();  // still holding: no new pulse without a new rising edge
    EXPECT_EQ(writes.Levels(kLowTrueLine), (std::vector<int>{0, 1}));
    Place(400, 400);
    Frame();
    Place(200, 200);
    Frame();
    EXPECT_EQ(writes.Levels(kLowTrueLine), (std::vector<int>{0, 1, 0}));
}

TEST_F(EngineEventEvaluation, CombinationsAndTheirOperands)
{
    ZQM_TrackEvent& zone = ZoneEvent(0);
    ZQM_EventRegistry& reg = GetEventRegistry();
    engine.AddCombinationEvent();  // NOT zone
    engine.AddCombinationEvent();  // NOT nothing
    engine.AddCombinationEvent();  // zone AND nothing
    engine.AddCombinationEvent();  // zone OR zone, pulse on the high-true line
    ZQM_SourceEvents& lists = engine.GetSourceEvents();
    lists.GetCombinationEvent(0)->operation = kCombNot;
    lists.GetCombinationEvent(1)->operation = kCombNot;
    lists.GetCombinationEvent(3)->operation = kCombOr;
    ASSERT_TRUE(reg.SetCombinationOperand(0, 0, 0, zone.number, 0));
    ASSERT_TRUE(reg.SetCombinationOperand(0, 2, 0, zone.number, 0));
    ASSERT_TRUE(reg.SetCombinationOperand(0, 3, 0, zone.number, 0));
    ASSERT_TRUE(reg.SetCombinationOperand(0, 3, 1, zone.number, 0));
    ZQM_EventComb& notZone = *lists.GetCombinationEvent(0);
    ZQM_EventComb& notNothing = *lists.GetCombinationEvent(1);
    ZQM_EventComb& andMissing = *lists.GetCombinationEvent(2);
    ZQM_EventComb& pulse = *lists.GetCombinationEvent(3);
    pulse.bitNumber = kHighTrueLine;
    pulse.pulseDuration = 0.1;
    writes.Clear();

    Place(400, 400);  // zone false
    Frame();
    EXPECT_TRUE(notZone.live.active);
    EXPECT_FALSE(notNothing.live.active);
    EXPECT_EQ(notNothing.live.previousTime, 0.0);  // no bookkeeping at all
    Place(200, 200);  // zone true for a single frame
    Frame();
    EXPECT_FALSE(notZone.live.active);
    EXPECT_FALSE(andMissing.live.active);
    EXPECT_TRUE(pulse.live.active);
    Place(400, 400);
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(pulse.live.occurrences, 1);
    EXPECT_NEAR(pulse.live.occurrenceDuration, kFrame, 1e-9);
    // The whole pulse: written active on the edge, inactive four steps on.
    EXPECT_EQ(writes.Levels(kHighTrueLine), (std::vector<int>{1, 0}));
    EXPECT_EQ(notNothing.live.occurrences, 0);
    EXPECT_EQ(andMissing.live.occurrences, 0);
}

TEST_F(EngineEventEvaluation, TwoCamerasEvaluateTheListsOfTheirOutputMode)
{
    ScopedFakeRecorders more;
    SourceEngine second;
    ASSERT_TRUE(second.Init(1, 1, 640, 480));
    second.SetSourceType(1);
    second.SetTrackingMode(2);
    engine.SetSourceType(1);
    g_ActiveCameraCount = 2;
    g_CameraSwitches[0].store(1);
    g_CameraSwitches[1].store(1);
    for (SourceEngine* e : {&engine, &second}) {
        e->AddCombinationEvent();
        e->GetSourceEvents().GetCombinationEvent(0)->operation = kCombNot;
        e->AddTrackEvent();
        ASSERT_TRUE(GetEventRegistry().SetCombinationOperand(e->GetSourceIndex(), 0, 0, 0, e->GetSourceIndex()));
    }
    ZQM_EventComb* global = GetEventRegistry().AddGlobalCombinationEvent();
    global->operation = kCombNot;
    ASSERT_TRUE(GetEventRegistry().SetCombinationOperand(-1, 0, 0, 0, 1));
    ZQM_EventComb& firstComb = *engine.GetSourceEvents().GetCombinationEvent(0);
    ZQM_EventComb& secondComb = *second.GetSourceEvents().GetCombinationEvent(0);

    struct Case {
        int outputMode;
        bool othersEvaluate;  // the second camera's lists and the global list from it
    } cases[] = {{0, false}, {3, false}, {5, true}, {6, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outputMode);
        for (SourceEngine* e : {&engine, &second}) {
            e->SetOutputMode(c.outputMode);
            e->GetSourceEvents().GetCombinationEvent(0)->ResetState();
        }
        global->ResetState();
        t += kFrame;
        for (SourceEngine* e : {&engine, &second}) {
            FakeRecorderOf(*e)->frameTime = t;
            e->EvaluateFrameEvents();
        }
        EXPECT_TRUE(firstComb.live.active);
        EXPECT_EQ(bool(secondComb.live.active), c.othersEvaluate);
        EXPECT_TRUE(global->live.active);
        EXPECT_EQ(global->live.previousTime, t);
        // A tick of the second camera alone reaches the global list only where
        // every source evaluates it.
        t += kFrame;
        FakeRecorderOf(second)->frameTime = t;
        second.EvaluateFrameEvents();
        EXPECT_EQ(global->live.previousTime == t, c.othersEvaluate);
    }
    GetEventRegistry().DeleteAllGlobalCombinationEvents();
    SetFirstActiveCamera(-1);
    second.Release();
}

TEST_F(EngineEventEvaluation, ListsNumberOnAndDeletingAZoneMovesEveryKindOfReference)
{
    for (int i = 0; i < 3; ++i)
        engine.AddTrackEvent();
    engine.DeleteTrackEvent(1);
    engine.AddTrackEvent();
    EXPECT_EQ(engine.GetEventIndex(2), 3);
    EXPECT_EQ(engine.GetEventName(2), QStringLiteral("Event 1.4"));
    engine.DeleteAllTrackAndAnalysisEvents();

    engine.CreateArena();
    for (int z = 0; z < 4; ++z)
        AddRectZone(engine, 50.0f + 100.0f * float(z), 50, 40, 40, 0);
    engine.ResizeEventZoneTables();
    // One reference of each kind to zones 1, 2 and 3.
    struct Ref {
        int32_t* field;
        int32_t before, after;
    };
    std::vector<Ref> refs;
    for (int32_t zone : {1, 2, 3}) {
        const int32_t after = zone < 2 ? zone : zone == 2 ? -1 : 2;
        ZQM_TrackEvent& onZone = NewEvent(kTargetZone, kConditionInZone);
        onZone.targetIndex = zone;
        ZQM_TrackEvent& toZone = NewEvent(kTargetHeadDirectionToZone, kConditionInZone);
        toZone.ledHeadZone = zone;
        toZone.markerHeadZone = zone;
        engine.AddAnalysisEvent();
        ZQM_TrackEventAnal& anal = *engine.GetAnalEvent(engine.GetAnalEventCount() - 1);
        anal.target = kTargetZone;
        anal.targetIndex = zone;
        refs.push_back({&onZone.targetIndex, zone, after});
        refs.push_back({&toZone.ledHeadZone, zone, after});
        refs.push_back({&toZone.markerHeadZone, zone, after});
        refs.push_back({&anal.targetIndex, zone, after});
    }
    engine.AddZoneSequence();
    for (int32_t zone : {1, 2, 3}) {
        engine.AddZoneSequenceStep(0);
        engine.SetZoneSeqZone(0, engine.GetZoneSeqZoneCount(0) - 1, zone);
    }
    ZQM_TrackEvent& speed = NewEvent(kTargetSpeed, kConditionHigherThan);
    speed.targetIndex = 3;  // not a zone reference
    EXPECT_TRUE(engine.IsZoneUsedByEvents(3));
    EXPECT_TRUE(engine.IsZoneInZoneSequence(2));
    EXPECT_FALSE(engine.IsZoneInZoneSequence(-1));

    engine.DeleteArenaZone(2);
    for (const Ref& r : refs)
        EXPECT_EQ(*r.field, r.after) << "was " << r.before;
    EXPECT_EQ(engine.GetSourceEvents().GetZoneSeq(0)->steps, (std::vector<int32_t>{1, -1, 2}));
    EXPECT_EQ(speed.targetIndex, 3);
    EXPECT_EQ(engine.GetTrackEvent(0)->compute.zoneTime.size(), 3u);
    // Only head direction to a zone asks for target 5's zone.
    EXPECT_TRUE(engine.IsZoneUsedByEvents(2));
    engine.DeleteAllTrackAndAnalysisEvents();
    engine.AddTrackEvent();
    engine.GetTrackEvent(0)->target = kTargetHeadDirectionToZone;
    engine.GetTrackEvent(0)->ledHeadZone = 1;
    EXPECT_TRUE(engine.IsZoneUsedByEvents(1));
    EXPECT_FALSE(engine.IsZoneUsedByEvents(0));
}

TEST_F(EngineEventEvaluation, ArenaLinesAndHandlesFollowTheFrameWidth)
{
    struct Case {
        int32_t model, width, line, handle;
    } cases[] = {{0, 320, 2, 3}, {0, 640, 3, 4}, {0, 321, 3, 4}, {6, 376, 2, 3}, {7, 377, 3, 4}};
    engine.CreateArena();
    AddRectZone(engine, 100, 100, 20, 20, 0);
    for (const Case& c : cases) {
        engine.SetCameraModelCode(c.model);
        engine.SetArenaDrawSizes(c.width);
        EXPECT_EQ(engine.GetArena()->Zone(0)->lineWidth, c.line) << c.width;
        EXPECT_EQ(engine.GetArena()->handleSize, c.handle) << c.width;
    }
    engine.DeleteArena();
    EXPECT_EQ(engine.GetArena(), nullptr);
    EXPECT_EQ(engine.GetTrackedAnimal()->arena, nullptr);
    engine.SetArenaDrawSizes(640);  // nothing without an arena
}

TEST_F(EngineEventEvaluation, ZoneSequencesStepActivateAndBreak)
{
    engine.CreateArena();
    AddRectZone(engine, 100, 100, 40, 40, 3);  // zone 0
    AddRectZone(engine, 300, 100, 40, 40, 3);  // zone 1
    engine.AddZoneSequence();
    engine.AddZoneSequenceStep(0);
    engine.SetZoneSeqZone(0, 0, 0);
    ZQM_TrackEvent& ev = NewEvent(kTargetZoneSequence, kConditionInZone);
    ev.targetIndex = engine.GetZoneSeqIndex(0);

    // One step: active once the dwell reaches 3 frames, ends on leaving.
    Place(100, 100);
    for (int i = 0; i < 4; ++i) {
        Frame();
        EXPECT_FALSE(ev.live.active) << i;
    }
    Frame();
    EXPECT_TRUE(ev.live.active);
    EXPECT_EQ(ev.live.occurrences, 1);
    Place(500, 400);
    Frame();
    EXPECT_FALSE(ev.live.active);
    EXPECT_FALSE(ev.compute.inProgress);
    EXPECT_TRUE(sink.Take().empty());

    // Two steps: leaving the second zone before its dwell breaks the sequence.
    engine.AddZoneSequenceStep(0);
    engine.SetZoneSeqZone(0, 1, 1);
    Place(100, 100);
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_TRUE(ev.compute.inProgress);
    Place(200, 300);  // between the zones
    Frame();
    Place(300, 100);
    Frame();
    Frame();
    Place(500, 400);  // out of zone 1 after two frames of it
    Frame();
    EXPECT_FALSE(ev.compute.inProgress);
    EXPECT_EQ(ev.live.occurrences, 1);
    const auto messages = sink.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].msg, platform::WM_USER + 7);
    EXPECT_EQ(messages[0].wParam, 0);  // event index
    EXPECT_EQ(messages[0].lParam, 0);  // source index
}

TEST_F(EngineEventEvaluation, ZonesAddedAfterTheEventsAreDweltInSafely)
{
    engine.CreateArena();
    engine.AddZoneSequence();
    engine.AddZoneSequenceStep(0);
    engine.AddZoneSequenceStep(0);
    ZQM_TrackEvent& ev = NewEvent(kTargetZoneSequence, kConditionInZone);
    ev.targetIndex = engine.GetZoneSeqIndex(0);
    ASSERT_EQ(ev.compute.zoneTime.size(), 0u);
    // Zones appear behind the engine's back (as a settings reader might add
    // them): the event is left alone until its tables cover them.
    AddRectZone(engine, 100, 100, 40, 40, 0);
    AddRectZone(engine, 300, 100, 40, 40, 0);
    engine.SetZoneSeqZone(0, 0, 0);
    engine.SetZoneSeqZone(0, 1, 1);
    Place(100, 100);
    Frame();
    Frame();
    EXPECT_FALSE(ev.compute.inProgress);
    EXPECT_EQ(ev.live.previousTime, 0.0);
    engine.ResizeEventZoneTables();
    Frame();
    EXPECT_TRUE(ev.compute.inProgress);
    Place(300, 100);
    Frame();  // step 0 left for the zone of step 1
    Frame();  // dwelt there: the last step
    EXPECT_TRUE(ev.live.active);
    EXPECT_EQ(ev.live.occurrences, 1);
}

TEST_F(EngineEventEvaluation, GazeRayAgainstAZone)
{
    engine.CreateArena();
    // Zone 0: a square 200..300 x 100..200 (freehand, so the vertex order is
    // known) with a second contour, a square 200..300 x 300..400.
    auto zone = std::make_unique<ZQM_BasicZOI>(0);
    AreaPolygon area = {
        AreaContour{{{200, 100}, {300, 100}, {300, 200}, {200, 200}}, false},
        AreaContour{{{200, 300}, {300, 300}, {300, 400}, {200, 400}}, false},
    };
    zone->area = area;
    engine.GetArena()->AddZone(std::move(zone));
    ZQM_BasicZOI* z = engine.GetArena()->Zone(0);
    struct Case {
        const char* name;
        float x1, y1, x2, y2;  // neck, nose
        bool hit;
    } cases[] = {
        // Looking right along y = 150 from x = 100: the first edge met is
        // the closing edge (200, 200) -> (200, 100); the top edge before it in
        // the list is parallel.
        {"parallel edge before the hit edge", 100, 150, 110, 150, true},
        {"only the first contour's closing edge", 100, 120, 110, 120, true},
        {"hit in the later contour", 100, 350, 110, 350, true},
        {"looking away", 100, 150, 90, 150, false},
        {"between the contours", 100, 250, 110, 250, false},
        {"nose inside the zone", 190, 150, 210, 150, false},
        {"neck inside the zone", 250, 150, 350, 150, false},
        {"no direction", 100, 150, 100, 150, false},
        {"not a number", NAN, 150, 110, 150, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine.HeadDirectionCrossesZoneAlong(0, 0.0f, c.x1, c.y1, c.x2, c.y2), c.hit) << c.name;
    // Side points: the gaze is perpendicular to the left-right line.
    EXPECT_TRUE(engine.HeadDirectionCrossesZoneSide(0, 0.0f, 100, 140, 100, 160));
    EXPECT_FALSE(engine.HeadDirectionCrossesZoneSide(0, 0.0f, 100, 160, 100, 140));
    EXPECT_TRUE(engine.HeadDirectionCrossesZoneSide(0, 180.0f, 100, 160, 100, 140));
    // A zone without contours, or no such zone.
    z->area.clear();
    EXPECT_FALSE(engine.HeadDirectionCrossesZoneAlong(0, 0.0f, 100, 150, 110, 150));
    EXPECT_FALSE(engine.HeadDirectionCrossesZoneAlong(1, 0.0f, 100, 150, 110, 150));
}

// A cycle-time register value for t seconds (t below 128).
uint32_t AvtCycleTime(double t)
{
    const double seconds = std::floor(t);
    const double cycles = (t - seconds) / 0.000125;
    const uint32_t c = uint32_t(cycles);
    const uint32_t offset = uint32_t((cycles - double(c)) * 3072.0);
    return uint32_t(seconds) << 25 | c << 12 | offset;
}

// Camera frames of the simulated scene through the whole frame step: the
// body tracked, then a zone event on the animal's path driving a line.
// Head direction: the heading from LED 1 to LED 2 against the event's angle
// (no reference) or against the bearing of LED 0 (the reference), wrapped
// into -pi..pi; it holds when the tolerance reaches the difference. Each
// case is met just inside and just outside its tolerance.
TEST_F(EngineEventEvaluation, HeadDirectionComparesHeadingWithAngleOrBearing)
{
    ZQM_TrackEvent& head = NewEvent(kTargetHeadDirection, kConditionInZone);
    head.ledVectorPoints[0] = 1;
    head.ledVectorPoints[1] = 2;
    head.timeThreshold = 0;
    engine.SetOutputMode(1);
    engine.SetArmedFlag(false);
    ZQM_LED* leds = engine.GetTrackedAnimal()->leds;
    for (int i = 1; i <= 2; ++i)
        leds[i].active = leds[i].found = true;
    leds[1].full.x = 100.0f;
    leds[1].full.y = 100.0f;
    struct Case {
        const char* what;
        float x2, y2;        // LED 2; LED 1 stays at (100, 100)
        bool reference;      // LED 0 is the reference target
        float rx, ry;        // LED 0
        double angle;        // the event's angle without a reference
        double value;        // worked out by hand
    } cases[] = {
        {"straight right, angle 0", 200, 100, false, 0, 0, 0.0, 0.0},
        {"up the screen, angle 0", 100, 50, false, 0, 0, 0.0, 1.5707963267948966},
        {"up the screen, angle pi/2", 100, 50, false, 0, 0, 1.5707963267948966, 0.0},
        // Heading -pi (left, dy = -0), less 3: -6.14159 wraps to 0.14159.
        {"left, angle 3 wraps", 50, 100, false, 0, 0, 3.0, -3.1415927410125732 - 3.0 + 6.2831854820251465},
        {"3-4-5 against angle 0.5", 130, 60, false, 0, 0, 0.5, 0.92729521800161219 - 0.5},
        {"right, bearing down", 200, 100, true, 100, 200, 0.0, 1.5707963267948966},
        {"right, bearing down-right", 200, 100, true, 150, 150, 0.0, 0.78539816339744828},
        {"up, bearing right", 100, 50, true, 200, 100, 0.0, 1.5707963267948966},
        // Heading -2.94420 less bearing 2.94420 wraps to +0.39479.
        {"left-down against left-up wraps", 50, 110, true, 50, 90, 0.0,
         -2.9441970937399127 - 2.9441970937399127 + 6.2831854820251465},
    };
    for (const Case& c : cases) {
        for (const double margin : {0.002, -0.002}) {
            // The tolerance counts by its size: nothing lies outside a difference of 0.
            if (margin < 0 && std::fabs(c.value) < 0.01)
                continue;
            SCOPED_TRACE(std::string(c.what) + (margin > 0 ? " (inside)" : " (outside)"));
            head.ResetState();
            head.activeLed = c.reference ? 0 : -1;
            head.threshold = c.angle;
            head.angleTolerance = std::fabs(c.value) + margin;
            leds[2].full.x = c.x2;
            leds[2].full.y = c.y2;
            Place(c.rx > 0 ? c.rx : 300, c.ry > 0 ? c.ry : 300);
            Frame();
            EXPECT_NEAR(head.measuredValue, c.value, 1e-5);
            EXPECT_EQ(bool(head.live.active), margin > 0);
        }
    }
    // A tolerance given as a negative number counts by its size.
    head.ResetState();
    head.activeLed = -1;
    head.threshold = 0.0;
    head.angleTolerance = -1.6;
    leds[2].full.x = 100.0f;
    leds[2].full.y = 50.0f;
    Frame();
    EXPECT_TRUE(bool(head.live.active));
}

// Angle events: the angle between two LED connections, the vectors turned
// so that they leave a shared LED, compared strictly with the threshold.
TEST_F(EngineEventEvaluation, AngleEventsMeasureTheAngleBetweenTwoConnections)
{
    ZQM_LED* leds = engine.GetTrackedAnimal()->leds;
    for (int i = 0; i < 3; ++i)
        leds[i].active = leds[i].found = true;
    leds[0].full.x = 100.0f;
    leds[0].full.y = 100.0f;
    leds[1].full.x = 200.0f;
    leds[1].full.y = 100.0f;
    leds[2].full.x = 50.0f;
    leds[2].full.y = 200.0f;
    // The triangle's angles: 116.565 degrees at LED 0, 33.690 at LED 1,
    // 29.745 at LED 2.
    CMrkConnect& connections = engine.GetLedConnections();
    connections.Add(0, 1);  // 0: LED 0 -> LED 1
    connections.Add(2, 0);  // 1: LED 2 -> LED 0
    connections.Add(1, 2);  // 2: LED 1 -> LED 2
    connections.Add(0, 2);  // 3: LED 0 -> LED 2
    engine.SetOutputMode(1);
    engine.SetArmedFlag(false);
    ZQM_TrackEvent& ev = NewEvent(kTargetAngle, kConditionHigherThan);
    ev.animation = true;
    ev.timeThreshold = 0;
    struct Case {
        const char* what;
        int32_t first, second;
        double angle;  // worked out by hand
    } cases[] = {
        // A = D (LED 0): 0 -> 1 against 0 -> 2, acos(-1 / sqrt 5).
        {"the first starts where the second ends", 0, 1, 2.0344439357957027},
        // B = C (LED 0): 0 -> 2 against 0 -> 1.
        {"the first ends where the second starts", 1, 0, 2.0344439357957027},
        // B = C (LED 1): 1 -> 0 against 1 -> 2, atan(2 / 3).
        {"head to tail at LED 1", 0, 2, 0.5880026035475675},
        // Nothing to turn: 1 -> 2 against 0 -> 2.
        {"both end at LED 2", 2, 3, 0.5191461142465229},
        {"one connection twice", 3, 3, 0.0},
    };
    for (const Case& c : cases) {
        for (const int32_t condition : {kConditionHigherThan, kConditionLessThan}) {
            for (const double margin : {0.002, -0.002}) {
                SCOPED_TRACE(std::string(c.what) + (condition == kConditionLessThan ? " less" : " higher") +
                             (margin > 0 ? " threshold above" : " threshold below"));
                ev.ResetState();
                ev.condition = condition;
                ev.ledConnections[0] = c.first;
                ev.ledConnections[1] = c.second;
                ev.threshold = c.angle + margin;
                Frame();
                EXPECT_NEAR(ev.measuredValue, c.angle, 1e-4);
                EXPECT_EQ(bool(ev.live.active), (condition == kConditionLessThan) == (margin > 0));
            }
        }
    }
}

TEST(EngineEventsEndToEnd, AZoneOnTheSyntheticPathDrivesItsLineAtEveryEntry)
{
    TestApplication();
    ScopedFakeRecorders recorders;
    SimDigitalLines writes;
    ASSERT_TRUE(GetDaqmxDigitalDevice().OpenWithMixedLines());
    devices::SimScene scene{640, 480, devices::SimPixelFormat::Uyvy, false, false};
    std::vector<uint8_t> image(scene.FrameBytes());
    SourceEngine engine;
    CameraTimeStamp* ref = GetCameraTimeStamp(0);
    ref->counter = platform::PerfCounter();
    ref->seconds = 0.0;
    ASSERT_TRUE(engine.Init(0, 1, 640, 480));
    engine.SetSourceType(1);
    engine.SetCameraModelCode(2);
    engine.SetTrackingMode(1);
    engine.ReinitWholeBody();
    engine.SetObjectBackgroundType(1);
    engine.GetTrackedAnimal()->body.threshold = 100;
    engine.SetCameraFrameRate(30);
    engine.SetTrackingFrameRate(30);
    SetFirstActiveCamera(0);
    engine.CreateArena();
    AddRectZone(engine, 250, 300, 40, 40, 0);  // the path enters it twice in 10 s
    engine.AddTrackEvent();
    ZQM_TrackEvent& ev = *engine.GetTrackEvent(0);
    ev.target = kTargetZone;
    ev.targetIndex = 0;
    ev.signalType = kSignalLevelRestingInactive;
    engine.SetEventBitNumber(0, kHighTrueLine);
    const ZQM_BasicZOI& zone = *engine.GetArena()->Zone(0);
    writes.Clear();

    int entries = 0;
    int firstInside = -1, firstActive = -1;
    bool wasInside = false;
    for (int k = 0; k < 300; ++k) {  // 10 s at 30 frames a second
        const double t = 1.0 + k / 30.0;
        scene.Render(image.data(), t);
        FakeRecorderOf(engine)->frameTime = t;
        {
            platform::CSLock lock(engine.EngineLock());
            engine.ProcessAvtFrame(image.data(), AvtCycleTime(t), uint32_t(k + 1));
        }
        const devices::SimScenePose pose = scene.PoseAt(t);
        const bool inside = zone.IsInside(int32_t(pose.x), int32_t(pose.y));
        entries += inside && !wasInside ? 1 : 0;
        wasInside = inside;
        if (inside && firstInside < 0)
            firstInside = k;
        if (ev.live.active && firstActive < 0) {
            firstActive = k;
            EXPECT_EQ(writes.Levels(kHighTrueLine), std::vector<int>{1});
        }
    }
    ASSERT_GT(entries, 1);
    EXPECT_EQ(firstActive, firstInside);
    EXPECT_EQ(ev.live.occurrences, entries);
    // Every entry raised the line and every exit lowered it.
    const std::vector<int> levels = writes.Levels(kHighTrueLine);
    EXPECT_EQ(int(std::count(levels.begin(), levels.end(), 1)), entries);
    SetFirstActiveCamera(-1);
    engine.Release();
    GetDaqmxDigitalDevice().Close();
}

// An engine released while another runs: its own lines are written to
// their inactive level (nothing drives them any more), the other's lines
// keep their owner and recorded level, so that the other's next change is
// still written.
TEST(EngineReleaseLines, AReleasedEngineLowersItsOwnLinesAndLeavesTheOthers)
{
    TestApplication();
    ScopedFakeRecorders recorders;
    SimDigitalLines writes;
    DaqmxDigitalDevice& device = GetDaqmxDigitalDevice();
    ASSERT_TRUE(device.OpenWithMixedLines());
    // A third engine keeps the device open (the last engine to go closes it).
    SourceEngine first, second, third;
    ASSERT_TRUE(first.Init(0, 1, 640, 480));
    ASSERT_TRUE(second.Init(1, 1, 640, 480));
    ASSERT_TRUE(third.Init(2, 1, 640, 480));
    struct Held {
        SourceEngine* engine;
        int line;
        int activeLevel;
    } held[] = {{&first, kLowTrueLine, 0}, {&second, kHighTrueLine, 1}};
    for (const Held& h : held) {
        h.engine->AddTrackEvent();
        h.engine->SetEventBitNumber(0, h.line);
        device.SetLineAssigned(h.line, true);
        device.SetLineActive(h.line);  // held by a level event
    }
    // A combination's line goes the same way.
    first.AddCombinationEvent();
    first.GetSourceEvents().GetCombinationEvent(0)->bitNumber = 11;
    device.SetLineAssigned(11, true);
    device.SetLineActive(11);
    writes.Clear();

    first.Release();
    EXPECT_EQ(writes.Levels(kLowTrueLine), std::vector<int>{1}) << "left active with its event gone";
    EXPECT_EQ(writes.Levels(11), std::vector<int>{0});
    EXPECT_EQ(device.GetLineEntry(kLowTrueLine).assigned, 0);
    EXPECT_TRUE(writes.Levels(kHighTrueLine).empty());
    EXPECT_EQ(device.GetLineEntry(kHighTrueLine).assigned, 1) << "another source's line was forgotten";
    EXPECT_TRUE(device.IsLineActive(kHighTrueLine));
    // The second source's event ends: its write is not skipped.
    EXPECT_TRUE(device.DriveLineActive(kHighTrueLine, false));
    EXPECT_EQ(writes.Levels(kHighTrueLine), std::vector<int>{0});

    device.SetLineActive(kHighTrueLine);
    writes.Clear();
    second.Release();
    EXPECT_EQ(writes.Levels(kHighTrueLine), std::vector<int>{0});
    EXPECT_EQ(device.GetLineEntry(kHighTrueLine).assigned, 0);
    third.Release();
    device.Close();
}

}  // namespace
