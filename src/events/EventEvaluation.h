// The frame-by-frame rules of behaviour events: how an event's live block
// and its output line follow the reading of its condition, and the tests of
// the speed, angle, head-direction and zone targets. The engine measures
// and calls these under its own lock on the source's frame thread; nothing
// here allocates.
#pragma once

#include <cmath>
#include <cstdint>

#include "events/ZQM_TrackEvent.h"

class DigitalOutputLines;

enum class EventReading {
  kHolds,          // the condition holds in this frame
  kDoesNotHold,    // measured, and the condition does not hold
  kNotMeasurable,  // lost object, missing points, index out of range
};

struct EventFrameContext {
  double frameTime = 0.0;  // seconds, from the source
  int32_t frameRate = 0;   // working frame rate, whole frames per second
  // Engine output modes 5 and 6: both level types go active on happening
  // and inactive on ending.
  bool levelOutputModes = false;
  DigitalOutputLines* lines = nullptr;  // null: no device
};

// Seconds a pulse may fall short of its duration and still end: frame
// intervals summed in floating point must not add a frame to it.
constexpr double kPulseTimeAllowance = 1e-6;

// round(frameRate x pendingTime) >= framesNeeded, halves away from zero.
inline bool IsPendingTimeReached(double pendingTime, int32_t frameRate, int32_t framesNeeded) {
  return std::round(double(frameRate) * pendingTime) >= double(framesNeeded);
}

// One evaluation of an event whose condition was read as `reading`; (x, y)
// is the selected object's position (-1 when none). framesNeeded is the
// event's time threshold, or the zone's for zone targets, 0 for
// combination events.
void UpdateEventLiveBlock(ZQM_TrackEventBasic& ev, const EventFrameContext& ctx, EventReading reading, float x, float y,
                          int32_t framesNeeded);

// The same for a tracking or analysis event; an unmeasurable head-direction
// or angle event also gets the measured value 900.
void UpdateTrackEventFrame(ZQM_TrackEventMain& ev, const EventFrameContext& ctx, EventReading reading, float x,
                           float y, int32_t framesNeeded);

// The output of an occurrence that starts or ends (a pulse starts when none
// runs and is left to run its duration; levels follow the occurrence).
void StartEventOutput(ZQM_TrackEventBasic& ev, const EventFrameContext& ctx);
void ReleaseEventOutput(ZQM_TrackEventBasic& ev, const EventFrameContext& ctx);
// One step of a running pulse: it ends once its timer has reached the
// duration, else the timer grows by dt while the line is active.
void StepEventPulse(ZQM_TrackEventBasic& ev, const EventFrameContext& ctx, double dt);
// Ends a running pulse at once.
void CutEventPulse(ZQM_TrackEventBasic& ev, DigitalOutputLines* lines);
// The followed position is lost: an occurrence ends (levels back to rest),
// the pending values clear and a running pulse is cut; counts and totals
// stay.
void LoseEventPosition(ZQM_TrackEventBasic& ev, const EventFrameContext& ctx);
// |frame time - last time|, 0 before the first evaluation. Inline: the
// analysis replay takes both on most records.
inline double EventFrameInterval(const ZQM_TrackEventComputeBasic& b, double frameTime) {
  return b.previousTime > 0.0 ? std::fabs(frameTime - b.previousTime) : 0.0;
}
// Distance from the last position (float precision); 0 unless both are known.
inline double EventStepPath(const ZQM_TrackEventComputeBasic& b, float x, float y) {
  if (b.previousX >= 0.0f && b.previousY >= 0.0f && x > 0.0f && y > 0.0f) {
    // The float distance as hypotf gives it for finite values (the squares
    // of floats are exact in double, one rounding for the sum, one for the
    // root), without its call on every evaluation.
    const float dx = x - b.previousX, dy = y - b.previousY;
    const float d = float(std::sqrt(double(dx) * dx + double(dy) * dy));
    return std::isfinite(d) ? double(d) : double(std::hypot(dx, dy));
  }
  return 0.0;
}

// Returns the line to the resting level of the event's signal type (the
// inactive level in the level output modes).
void SetEventLineIdle(const ZQM_TrackEventBasic& ev, bool levelOutputModes, DigitalOutputLines* lines);

// Target tests.
bool ZoneConditionHolds(int32_t condition, bool inside);
bool SpeedConditionHolds(int32_t condition, double speed, double threshold);
bool AngleConditionHolds(int32_t condition, double angle, double threshold);
