#include "events/EventEvaluation.h"

#include <cmath>
#include <numbers>

#include "events/DigitalOutputLines.h"

namespace {

bool CanDrive(const ZQM_TrackEventBasic& ev, DigitalOutputLines* lines) {
  return ev.bitNumber >= 0 && lines != nullptr && lines->IsDeviceFound();
}

// The level a line is driven to while its event holds (holding true) or at
// rest. Level types name the physical level while the event holds: type 1
// low, type 2 high, the other at rest, so that the panes' "high to low" and
// "low to high" mean what they say on active-low and active-high lines
// alike. In the level output modes both types are active while holding.
void DriveLevel(const ZQM_TrackEventBasic& ev, bool levelOutputModes, DigitalOutputLines* lines, bool holding) {
  if (levelOutputModes || ev.signalType == kSignalPulse)
    lines->DriveLineActive(ev.bitNumber, holding);
  else if (ev.signalType == kSignalLevelRestingActive)
    lines->DriveLineLevel(ev.bitNumber, !holding);
  else if (ev.signalType == kSignalLevelRestingInactive)
    lines->DriveLineLevel(ev.bitNumber, holding);
}

void EndOccurrence(ZQM_TrackEventBasic& ev, const EventFrameContext& ctx) {
  ZQM_TrackEventComputeBasic& b = ev.live;
  if (b.active.load(std::memory_order_relaxed)) {
    b.active.store(false, std::memory_order_relaxed);
    ReleaseEventOutput(ev, ctx);
  }
  b.pendingTime = 0.0;
  b.pendingPath = 0.0;
}

}  // namespace

void StartEventOutput(ZQM_TrackEventBasic& ev, const EventFrameContext& ctx) {
  if (!CanDrive(ev, ctx.lines))
    return;
  if (ev.signalType == kSignalPulse) {
    if (ev.pulseTimer < 0.0) {
      ctx.lines->SetLineActive(ev.bitNumber);
      ev.pulseTimer = 0.0;
    }
    return;
  }
  DriveLevel(ev, ctx.levelOutputModes, ctx.lines, true);
}

void ReleaseEventOutput(ZQM_TrackEventBasic& ev, const EventFrameContext& ctx) {
  // A pulse runs its whole duration whatever the occurrence does.
  if (!CanDrive(ev, ctx.lines) || ev.signalType == kSignalPulse)
    return;
  DriveLevel(ev, ctx.levelOutputModes, ctx.lines, false);
}

void StepEventPulse(ZQM_TrackEventBasic& ev, const EventFrameContext& ctx, double dt) {
  if (ev.signalType != kSignalPulse || ev.pulseTimer < 0.0 || !CanDrive(ev, ctx.lines))
    return;
  // Compared before it is advanced: a 0.1 s pulse at 30 fps ends on the
  // fourth step after its start. The allowance keeps three steps of 1/30 s
  // from falling short of 0.1 s by rounding.
  if (ev.pulseTimer >= ev.pulseDuration - kPulseTimeAllowance) {
    ctx.lines->DriveLineActive(ev.bitNumber, false);
    ev.pulseTimer = -1.0;
  } else if (ctx.lines->IsLineActive(ev.bitNumber)) {
    ev.pulseTimer += dt;
  }
}

void CutEventPulse(ZQM_TrackEventBasic& ev, DigitalOutputLines* lines) {
  if (ev.pulseTimer < 0.0)
    return;
  if (ev.signalType == kSignalPulse && CanDrive(ev, lines))
    lines->DriveLineActive(ev.bitNumber, false);
  ev.pulseTimer = -1.0;
}

void LoseEventPosition(ZQM_TrackEventBasic& ev, const EventFrameContext& ctx) {
  EndOccurrence(ev, ctx);
  CutEventPulse(ev, ctx.lines);
}


void UpdateEventLiveBlock(ZQM_TrackEventBasic& ev, const EventFrameContext& ctx, EventReading reading, float x, float y,
                          int32_t framesNeeded) {
  ZQM_TrackEventComputeBasic& b = ev.live;
  const bool wasActive = b.active.load(std::memory_order_relaxed);
  b.activeAtPreviousFrame = wasActive;

  const double dt = EventFrameInterval(b, ctx.frameTime);
  const double stepLength = EventStepPath(b, x, y);
  b.previousTime = ctx.frameTime;
  b.previousX = x;
  b.previousY = y;

  // A pulse steps on every evaluation but the one that starts it; stepped
  // after the occurrence's own output, so a pulse that ends as a new
  // occurrence starts ends there rather than being restarted at once.
  const bool pulseRunning = ev.pulseTimer >= 0.0;

  switch (reading) {
    case EventReading::kHolds:
      if (wasActive) {
        b.occurrenceDuration += dt;
        b.totalDuration += dt;
        b.occurrencePath += stepLength;
        b.totalPath += stepLength;
      } else if (IsPendingTimeReached(b.pendingTime, ctx.frameRate, framesNeeded)) {
        b.active.store(true, std::memory_order_relaxed);
        StartEventOutput(ev, ctx);
        b.occurrences++;
        b.occurrenceDuration = b.pendingTime + dt;
        b.totalDuration += b.pendingTime + dt;
        b.occurrencePath = b.pendingPath + stepLength;
        b.totalPath += b.pendingPath + stepLength;
      } else {
        b.pendingTime += dt;
        b.pendingPath += stepLength;
      }
      break;
    case EventReading::kDoesNotHold:
      EndOccurrence(ev, ctx);
      break;
    case EventReading::kNotMeasurable:
      LoseEventPosition(ev, ctx);
      break;
  }
  if (pulseRunning)
    StepEventPulse(ev, ctx, dt);
}

void UpdateTrackEventFrame(ZQM_TrackEventMain& ev, const EventFrameContext& ctx, EventReading reading, float x,
                           float y, int32_t framesNeeded) {
  if (reading == EventReading::kNotMeasurable && (ev.target == kTargetHeadDirection || ev.target == kTargetAngle))
    ev.measuredValue = kUnmeasuredAngle;
  UpdateEventLiveBlock(ev, ctx, reading, x, y, framesNeeded);
  // Absence from a zone and a speed below the threshold hold while the
  // animal is elsewhere or still: no path gathers before they happen.
  const bool pathless = (ev.target == kTargetZone && ev.condition != kConditionInZone) ||
                        (ev.target == kTargetSpeed && ev.condition == kConditionLessThan);
  if (pathless && !ev.live.active.load(std::memory_order_relaxed))
    ev.live.pendingPath = 0.0;
}

void SetEventLineIdle(const ZQM_TrackEventBasic& ev, bool levelOutputModes, DigitalOutputLines* lines) {
  if (!CanDrive(ev, lines))
    return;
  DriveLevel(ev, levelOutputModes, lines, false);
}

bool ZoneConditionHolds(int32_t condition, bool inside) {
  return condition == kConditionInZone ? inside : !inside;
}

bool SpeedConditionHolds(int32_t condition, double speed, double threshold) {
  if (condition == kConditionHigherThan)
    return speed >= threshold;
  if (condition == kConditionLessThan)
    return speed < threshold;
  return false;
}

bool AngleConditionHolds(int32_t condition, double angle, double threshold) {
  if (condition == kConditionHigherThan)
    return angle > threshold;
  if (condition == kConditionLessThan)
    return angle < threshold;
  return false;
}

