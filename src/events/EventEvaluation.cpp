#include "events/EventEvaluation.h"

#include <cmath>
#include <numbers>

#include "events/DigitalOutputLines.h"

namespace {

bool CanDrive(const ZQM_TrackEventBasic& ev, DigitalOutputLines* lines) {
  return ev.bitNumber >= 0 && lines != nullptr && lines->IsDeviceFound();
}

void DriveOnHappening(ZQM_TrackEventBasic& ev, const EventFrameContext& ctx) {
  if (!CanDrive(ev, ctx.lines))
    return;
  if (ev.signalType == kSignalPulse) {
    if (ev.pulseTimer < 0.0) {
      ctx.lines->SetLineActive(ev.bitNumber);
      ev.pulseTimer = 0.0;
    }
    return;
  }
  if (ctx.levelOutputModes || ev.signalType == kSignalLevelRestingInactive)
    ctx.lines->SetLineActive(ev.bitNumber);
  else if (ev.signalType == kSignalLevelRestingActive)
    ctx.lines->SetLineInactive(ev.bitNumber);
}

void DriveOnEnding(ZQM_TrackEventBasic& ev, const EventFrameContext& ctx) {
  if (!CanDrive(ev, ctx.lines) || ev.signalType == kSignalPulse)
    return;
  if (ctx.levelOutputModes || ev.signalType == kSignalLevelRestingInactive)
    ctx.lines->SetLineInactive(ev.bitNumber);
  else if (ev.signalType == kSignalLevelRestingActive)
    ctx.lines->SetLineActive(ev.bitNumber);
}

void AdvancePulse(ZQM_TrackEventBasic& ev, const EventFrameContext& ctx, double dt) {
  if (ev.pulseTimer < 0.0 || !CanDrive(ev, ctx.lines) || !ctx.lines->IsLineActive(ev.bitNumber))
    return;
  ev.pulseTimer += dt;
  if (ev.pulseTimer >= ev.pulseDuration) {
    ctx.lines->SetLineInactive(ev.bitNumber);
    ev.pulseTimer = -1.0;
  }
}

void EndOccurrence(ZQM_TrackEventBasic& ev, const EventFrameContext& ctx) {
  ZQM_TrackEventComputeBasic& b = ev.live;
  if (b.active.load(std::memory_order_relaxed)) {
    b.active.store(false, std::memory_order_relaxed);
    DriveOnEnding(ev, ctx);
  }
  b.pendingTime = 0.0;
  b.pendingPath = 0.0;
}

}  // namespace

bool IsPendingTimeReached(double pendingTime, int32_t frameRate, int32_t framesNeeded) {
  return std::round(double(frameRate) * pendingTime) >= double(framesNeeded);
}

void UpdateEventLiveBlock(ZQM_TrackEventBasic& ev, const EventFrameContext& ctx, EventReading reading, float x, float y,
                          int32_t framesNeeded) {
  ZQM_TrackEventComputeBasic& b = ev.live;
  const bool wasActive = b.active.load(std::memory_order_relaxed);
  b.activeAtPreviousFrame = wasActive;

  const double dt = b.previousTime > 0.0 ? std::fabs(ctx.frameTime - b.previousTime) : 0.0;
  double stepLength = 0.0;
  if (b.previousX >= 0.0f && b.previousY >= 0.0f && x > 0.0f && y > 0.0f)
    stepLength = double(float(std::hypot(double(x) - b.previousX, double(y) - b.previousY)));
  b.previousTime = ctx.frameTime;
  b.previousX = x;
  b.previousY = y;

  AdvancePulse(ev, ctx, dt);

  switch (reading) {
    case EventReading::kHolds:
      if (wasActive) {
        b.occurrenceDuration += dt;
        b.totalDuration += dt;
        b.occurrencePath += stepLength;
        b.totalPath += stepLength;
      } else if (IsPendingTimeReached(b.pendingTime, ctx.frameRate, framesNeeded)) {
        b.active.store(true, std::memory_order_relaxed);
        DriveOnHappening(ev, ctx);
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
      EndOccurrence(ev, ctx);
      if (ev.pulseTimer >= 0.0) {
        if (CanDrive(ev, ctx.lines))
          ctx.lines->SetLineInactive(ev.bitNumber);
        ev.pulseTimer = -1.0;
      }
      break;
  }
}

void UpdateTrackEventFrame(ZQM_TrackEventMain& ev, const EventFrameContext& ctx, EventReading reading, float x,
                           float y, int32_t framesNeeded) {
  if (reading == EventReading::kNotMeasurable && (ev.target == kTargetHeadDirection || ev.target == kTargetAngle))
    ev.measuredValue = kUnmeasuredAngle;
  UpdateEventLiveBlock(ev, ctx, reading, x, y, framesNeeded);
}

void SetEventLineIdle(const ZQM_TrackEventBasic& ev, bool levelOutputModes, DigitalOutputLines* lines) {
  if (!CanDrive(ev, lines))
    return;
  if (!levelOutputModes && ev.signalType == kSignalLevelRestingActive)
    lines->SetLineActive(ev.bitNumber);
  else
    lines->SetLineInactive(ev.bitNumber);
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

double WrapAngleDifference(double difference) {
  constexpr double kTwoPi = 2.0 * std::numbers::pi;
  if (!std::isfinite(difference))
    return difference;
  while (difference > std::numbers::pi)
    difference -= kTwoPi;
  while (difference < -std::numbers::pi)
    difference += kTwoPi;
  return difference;
}

bool HeadDirectionHolds(double difference, double tolerance) {
  return std::fabs(WrapAngleDifference(difference)) <= tolerance;
}
