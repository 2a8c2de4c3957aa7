/*
 * Tests the life of a single event: a reading must hold long enough before the event happens, then
 * durations and path add up and an output line is driven until the event ends. Runner plays the
 * frames, passing one reading per step to UpdateTrackEventFrame and moving its clock on, while
 * FakeOutputLines records the writes in order. State carries over from step to step inside the
 * event, so the order of the steps is part of each test. Resets, zone tables and the condition
 * functions are checked directly, without a Runner.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "FakeOutputLines.h"
#include "events/EventEvaluation.h"
#include "events/ZQM_TrackEvent.h"

namespace {

// Runs one evaluation per reading at a fixed frame interval.
struct Runner {
  ZQM_TrackEventMain& ev;
  FakeOutputLines* lines = nullptr;
  double t = 1.0;
  double dt = 0.04;
  int rate = 25;
  // Threshold in frames, passed to every evaluation; the runner does not read the event's own
  // timeThreshold. With 0 the event happens on the first reading that holds.
  int frames = 10;
  bool levelModes = false;
  void Step(EventReading r, float x = 10.0f, float y = 10.0f) {
    EventFrameContext ctx;
    ctx.frameTime = t;
    ctx.frameRate = rate;
    ctx.levelOutputModes = levelModes;
    ctx.lines = lines;
    UpdateTrackEventFrame(ev, ctx, r, x, y, frames);
    // The clock moves after the evaluation, so the first one sees 1.0 and the next 1.0 + dt.
    t += dt;
  }
};

}  // namespace

TEST(TrackEvent, NewEventHasItsDefaults) {
  ZQM_TrackEvent ev;
  EXPECT_EQ(ev.kind, kEventKindTrack);
  EXPECT_EQ(ev.timeThreshold, 10);
  EXPECT_EQ(ev.color, 0x00FF00u);
  EXPECT_EQ(ev.pulseDuration, 1.0);
  // -1.0 means that no pulse is running; 0.0 would be a pulse that has just started.
  EXPECT_EQ(ev.pulseTimer, -1.0);
  EXPECT_EQ(ev.bitNumber, -1);
  EXPECT_EQ(ev.statisticsRow, -1);
  EXPECT_TRUE(ev.animation);
  EXPECT_EQ(ev.targetIndex, -1);
  for (int v : {ev.activeLed, ev.activeMarker, ev.ledConnections[0], ev.ledConnections[1], ev.markerConnections[0],
                ev.markerConnections[1], ev.ledVectorPoints[0], ev.ledVectorPoints[1], ev.markerVectorPoints[0],
                ev.markerVectorPoints[1], ev.ledHeadZone, ev.markerHeadZone})
    EXPECT_EQ(v, -1);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ev.ledHeadPoints[i], -1);
    EXPECT_EQ(ev.markerHeadPoints[i], -1);
  }
  EXPECT_EQ(ev.compute.zoneCount, 0);
  EXPECT_EQ(ev.compute.step, -1);
  EXPECT_EQ(ev.live.previousX, -1.0f);
}

TEST(TrackEvent, PendingTimeThresholdRoundsHalvesAwayFromZero) {
  struct Case {
    double pending;
    int rate;
    int frames;
    bool reached;
  } cases[] = {
      {0.40, 25, 10, true},  {0.36, 25, 10, false}, {0.38, 25, 10, true},   // 9.5 rounds to 10
      {0.37, 25, 10, false}, {0.0, 25, 0, true},    {0.1, 30, 3, true},     // 3.0
      {0.0833, 30, 3, false},                                              // 2.499
      // Halves that round differently to even or by truncation: 10.5 and 0.5
      // go up, away from zero.
      {5.25, 2, 11, true},   {5.25, 2, 12, false},  {0.25, 2, 1, true},
  };
  // Seconds times rate is rounded to whole frames before the comparison: 0.37 x 25 = 9.25 gives 9,
  // one short of 10. 5.25 and 0.25 are exact in binary, so 10.5 and 0.5 are true halves: 10.5
  // counts as 11 frames, which reaches 11 but not 12.
  for (const Case& c : cases)
    EXPECT_EQ(IsPendingTimeReached(c.pending, c.rate, c.frames), c.reached) << c.pending << " s at " << c.rate;
}

TEST(TrackEvent, LiveBlockHappensAfterTenFramesAt25fps) {
  ZQM_TrackEvent ev;
  Runner run{ev};
  // The first evaluation only records the time; then 0.04 s per frame.
  for (int i = 0; i < 10; ++i) {
    run.Step(EventReading::kHolds);
    EXPECT_FALSE(ev.live.active) << "frame " << i;
  }
  // Pending time is now 9 x 0.04 = 0.36 s: not yet.
  EXPECT_NEAR(ev.live.pendingTime, 0.36, 1e-9);
  // The threshold is compared with the time gathered before this frame. 0.36 s is 9 frames, so the
  // event still waits, and only then does the time grow to 0.40.
  run.Step(EventReading::kHolds);
  EXPECT_FALSE(ev.live.active);
  EXPECT_NEAR(ev.live.pendingTime, 0.40, 1e-9);
  run.Step(EventReading::kHolds);  // 0.40 s pending: happens
  EXPECT_TRUE(ev.live.active);
  EXPECT_EQ(ev.live.occurrences, 1);
  // The occurrence counts from the start of the wait: 0.40 s pending plus this frame's 0.04.
  EXPECT_NEAR(ev.live.occurrenceDuration, 0.44, 1e-9);
  EXPECT_NEAR(ev.live.totalDuration, 0.44, 1e-9);

  run.Step(EventReading::kHolds);
  EXPECT_NEAR(ev.live.occurrenceDuration, 0.48, 1e-9);
  EXPECT_TRUE(ev.live.activeAtPreviousFrame);

  run.Step(EventReading::kDoesNotHold);
  EXPECT_FALSE(ev.live.active);
  EXPECT_EQ(ev.live.pendingTime, 0.0);
  // The frame that ends the event adds nothing to the total.
  EXPECT_NEAR(ev.live.totalDuration, 0.48, 1e-9);

  // A second occurrence adds to the totals.
  for (int i = 0; i < 11; ++i)
    run.Step(EventReading::kHolds);
  // Eleven steps are enough this time, against twelve at the start, because the previous frame's
  // time is already known: ten bring the pending time to 0.40 and the eleventh happens. The totals
  // become 0.48 + 0.44 = 0.92.
  EXPECT_EQ(ev.live.occurrences, 2);
  EXPECT_NEAR(ev.live.occurrenceDuration, 0.44, 1e-9);
  EXPECT_NEAR(ev.live.totalDuration, 0.92, 1e-9);
}

TEST(TrackEvent, PathGrowsOnlyWithValidPositions) {
  ZQM_TrackEvent ev;
  Runner run{ev};
  run.frames = 0;  // happens at once
  run.Step(EventReading::kHolds, 10.0f, 10.0f);
  EXPECT_TRUE(ev.live.active);
  run.Step(EventReading::kHolds, 13.0f, 14.0f);  // 5 px
  EXPECT_FLOAT_EQ(float(ev.live.occurrencePath), 5.0f);
  run.Step(EventReading::kHolds, 0.0f, 14.0f);  // x = 0 is no position
  EXPECT_FLOAT_EQ(float(ev.live.occurrencePath), 5.0f);
  // The rejected point still became the previous position, so this step adds 3 px from (0, 14).
  // Measured from (13, 14) it would add 10 and the total would be 15.
  run.Step(EventReading::kHolds, 3.0f, 14.0f);  // previous x 0 is a position
  EXPECT_FLOAT_EQ(float(ev.live.totalPath), 8.0f);
}

TEST(TrackEvent, SignalTypesDriveTheLine) {
  struct Case {
    int signalType;
    bool levelModes;
    std::vector<std::string> writes;  // happening, then ending
  } cases[] = {
      {kSignalPulse, false, {"+3"}},
      {kSignalLevelRestingActive, false, {"-3", "+3"}},
      {kSignalLevelRestingInactive, false, {"+3", "-3"}},
      {kSignalLevelRestingActive, true, {"+3", "-3"}},
      {kSignalLevelRestingInactive, true, {"+3", "-3"}},
  };
  for (const Case& c : cases) {
    ZQM_TrackEvent ev;
    ev.bitNumber = 3;
    ev.signalType = c.signalType;
    // Far longer than the three steps of 0.04 s, so a pulse cannot expire here and its ending
    // leaves no write. With level modes on, both level types write active on happening and
    // inactive on ending.
    ev.pulseDuration = 10.0;
    FakeOutputLines lines;
    Runner run{ev, &lines};
    run.frames = 0;
    run.levelModes = c.levelModes;
    run.Step(EventReading::kHolds);
    run.Step(EventReading::kHolds);
    run.Step(EventReading::kDoesNotHold);
    EXPECT_EQ(lines.writes, c.writes) << "signal type " << c.signalType << " level modes " << c.levelModes;
  }
}

TEST(TrackEvent, NoLineOrNoDeviceWritesNothing) {
  // Variant 0 has no line number, variant 1 a device that is not ready, variant 2 no device at
  // all. The event must still happen and count once in each, without starting a pulse.
  for (int variant = 0; variant < 3; ++variant) {
    ZQM_TrackEvent ev;
    ev.bitNumber = variant == 0 ? -1 : 2;
    FakeOutputLines lines;
    lines.ready = variant != 1;
    Runner run{ev, variant == 2 ? nullptr : &lines};
    run.frames = 0;
    run.Step(EventReading::kHolds);
    run.Step(EventReading::kDoesNotHold);
    EXPECT_TRUE(ev.live.occurrences == 1);
    EXPECT_TRUE(lines.writes.empty()) << variant;
    EXPECT_EQ(ev.pulseTimer, -1.0);
  }
}

TEST(TrackEvent, PulseExpiresAfterItsDuration) {
  ZQM_TrackEvent ev;
  ev.bitNumber = 7;
  ev.pulseDuration = 1.0;
  FakeOutputLines lines;
  Runner run{ev, &lines};
  // A quarter second is exact in binary, so the timer can be compared with EXPECT_EQ.
  run.dt = 0.25;
  run.frames = 0;
  run.Step(EventReading::kHolds);  // happens: pulse starts
  EXPECT_EQ(lines.writes, std::vector<std::string>{"+7"});
  EXPECT_EQ(ev.pulseTimer, 0.0);
  run.Step(EventReading::kDoesNotHold);  // the pulse outlives the occurrence
  run.Step(EventReading::kHolds);        // happens again while the pulse runs: no new pulse
  EXPECT_EQ(ev.live.occurrences, 2);
  EXPECT_EQ(ev.pulseTimer, 0.5);
  run.Step(EventReading::kHolds);
  EXPECT_EQ(ev.pulseTimer, 0.75);
  EXPECT_EQ(lines.writes.size(), 1u);
  run.Step(EventReading::kHolds);  // compared before it grows: 1.0 s now
  EXPECT_EQ(ev.pulseTimer, 1.0);
  EXPECT_EQ(lines.writes.size(), 1u);
  // The timer read 0.0, 0.25, 0.5, 0.75 and 1.0 after the first five steps, so the line goes back
  // on the sixth. The event is still active then, and a new pulse has to wait for a new
  // occurrence.
  run.Step(EventReading::kHolds);  // 1.0 s reached: the line goes back
  EXPECT_EQ(ev.pulseTimer, -1.0);
  EXPECT_EQ(lines.writes, (std::vector<std::string>{"+7", "-7"}));
  run.Step(EventReading::kDoesNotHold);
  run.Step(EventReading::kHolds);  // next occurrence: a new pulse
  EXPECT_EQ(lines.writes.back(), "+7");
}

TEST(TrackEvent, UnmeasurableObjectEndsTheEventAndCutsThePulse) {
  ZQM_TrackEvent ev;
  ev.bitNumber = 1;
  ev.target = kTargetAngle;
  ev.measuredValue = 1.0;
  FakeOutputLines lines;
  Runner run{ev, &lines};
  run.frames = 0;
  run.Step(EventReading::kHolds);
  EXPECT_EQ(ev.pulseTimer, 0.0);
  // Only 0.04 s into a pulse of the default 1.0 s, so the write back to inactive comes from the
  // lost measurement and not from expiry.
  run.Step(EventReading::kNotMeasurable, -1.0f, -1.0f);
  EXPECT_FALSE(ev.live.active);
  EXPECT_EQ(ev.pulseTimer, -1.0);
  EXPECT_EQ(ev.measuredValue, kUnmeasuredAngle);
  EXPECT_EQ(lines.writes, (std::vector<std::string>{"+1", "-1"}));
  EXPECT_EQ(ev.live.previousX, -1.0f);

  ZQM_TrackEvent speed;
  speed.target = kTargetSpeed;
  speed.measuredValue = 12.0;
  Runner run2{speed};
  run2.Step(EventReading::kNotMeasurable);
  EXPECT_EQ(speed.measuredValue, 12.0);  // only the angle targets get 900
}

TEST(TrackEvent, IdleLevelFollowsTheSignalType) {
  struct Case {
    int signalType;
    bool levelModes;
    const char* write;
  } cases[] = {{kSignalPulse, false, "-4"},
               {kSignalLevelRestingActive, false, "+4"},
               {kSignalLevelRestingInactive, false, "-4"},
               {kSignalLevelRestingActive, true, "-4"}};
  for (const Case& c : cases) {
    ZQM_TrackEvent ev;
    ev.bitNumber = 4;
    ev.signalType = c.signalType;
    // A fresh device for each case, because the fake's DriveLineActive skips a line already
    // recorded at the wanted level.
    FakeOutputLines lines;
    SetEventLineIdle(ev, c.levelModes, &lines);
    EXPECT_EQ(lines.writes, std::vector<std::string>{c.write}) << c.signalType;
  }
}

TEST(TrackEvent, ResetStateKeepsTheStatisticsRow) {
  ZQM_TrackEvent ev;
  ev.statisticsRow = 4;
  ev.statisticsActiveMark = true;
  ev.pulseTimer = 0.3;
  ev.live.active = true;
  ev.live.occurrences = 3;
  ev.live.previousX = 5.0f;
  // The row survives while the mark, the timer and the live block return to their starting values.
  ev.ResetState();
  EXPECT_EQ(ev.statisticsRow, 4);
  EXPECT_FALSE(ev.statisticsActiveMark);
  EXPECT_EQ(ev.pulseTimer, -1.0);
  EXPECT_FALSE(ev.live.active);
  EXPECT_EQ(ev.live.occurrences, 0);
  EXPECT_EQ(ev.live.previousX, -1.0f);
}

TEST(TrackEvent, ZoneTablesResizeAndReset) {
  ZQM_TrackEvent ev;
  ev.SetZoneCount(3);
  ASSERT_EQ(ev.compute.zoneCount, 3);
  ASSERT_EQ(ev.compute.zoneEntered.size(), 3u);
  ev.compute.zoneEntered[1] = 1;
  ev.compute.zoneTime[2] = 0.5;
  ev.compute.step = 2;
  ev.compute.inProgress = true;
  // Clears the contents of the zone tables but keeps their size; only SetZoneCount changes the
  // number of entries.
  ev.ResetComputation();
  EXPECT_EQ(ev.compute.step, -1);
  EXPECT_FALSE(ev.compute.inProgress);
  EXPECT_EQ(ev.compute.zoneEntered, (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(ev.compute.zoneTime, (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(ev.compute.zoneCount, 3);
  ev.SetZoneCount(0);
  EXPECT_EQ(ev.compute.zoneCount, 0);
  EXPECT_TRUE(ev.compute.zoneEntered.empty());
  EXPECT_TRUE(ev.compute.zoneTime.empty());
}

TEST(TrackEvent, TargetConditions) {
  struct SpeedCase {
    int condition;
    double speed;
    bool holds;
  } speeds[] = {{kConditionHigherThan, 10.0, true}, {kConditionLessThan, 10.0, false},
                {kConditionHigherThan, 9.99, false}, {kConditionLessThan, 9.99, true},
                {kConditionInZone, 50.0, false},     {kConditionOutOfZone, 0.0, false}};
  // A speed equal to the limit counts as higher, so at 10.0 exactly one of the two comparisons
  // holds. Zone conditions never hold for a speed.
  for (const SpeedCase& c : speeds)
    EXPECT_EQ(SpeedConditionHolds(c.condition, c.speed, 10.0), c.holds) << c.condition << " " << c.speed;

  struct AngleCase {
    int condition;
    double angle;
    bool holds;
  } angles[] = {{kConditionHigherThan, 1.0, false}, {kConditionLessThan, 1.0, false},
                {kConditionHigherThan, 1.1, true},  {kConditionLessThan, 0.9, true},
                {kConditionInZone, 3.0, false}};
  // Both angle comparisons are strict, unlike the speed ones, so an angle equal to the threshold
  // satisfies neither.
  for (const AngleCase& c : angles)
    EXPECT_EQ(AngleConditionHolds(c.condition, c.angle, 1.0), c.holds) << c.condition << " " << c.angle;

  EXPECT_TRUE(ZoneConditionHolds(kConditionInZone, true));
  EXPECT_FALSE(ZoneConditionHolds(kConditionInZone, false));
  EXPECT_TRUE(ZoneConditionHolds(kConditionOutOfZone, false));
  EXPECT_FALSE(ZoneConditionHolds(kConditionOutOfZone, true));

}

TEST(TrackEvent, SpeedEventWithZoneConditionNeverHappens) {
  for (int condition : {kConditionInZone, kConditionOutOfZone}) {
    ZQM_TrackEvent ev;
    ev.target = kTargetSpeed;
    ev.condition = condition;
    Runner run{ev};
    // Fifteen steps per speed are more than the twelve a new event needs at the runner's threshold
    // of 10 frames, so a condition that held would show up as an occurrence. The speeds lie below,
    // at and above the limit of 5.
    for (double speed : {0.0, 5.0, 500.0, 1e6})
      for (int i = 0; i < 15; ++i)
        run.Step(SpeedConditionHolds(ev.condition, speed, 5.0) ? EventReading::kHolds : EventReading::kDoesNotHold);
    EXPECT_EQ(ev.live.occurrences, 0);
  }
}
