/*
 * Advances a zone-sequence event by one frame. EvaluateZoneSequence builds a Step from the frame's
 * time and path and hands it to InExpectedZone or OutsideExpectedZone, depending on whether the
 * awaited zone holds the position; the latter also looks for a dwell in a wrong zone. Progress
 * lives in the ZQM_TrackEventCompute block, time and path in ev.live, and both carry over from
 * frame to frame. StepZoneSequenceInPassing is a shortcut that has to give the same result as the
 * full evaluation, so a change to one must be matched in the other.
 */
#include "events/ZoneSequenceEvaluation.h"

#include <cmath>

#include "arena/ZQM_Arena.h"

namespace {

// One frame's work on one event. Zone() and StepCount() dereference the arena and the sequence
// unchecked: the callers test the sequence first, and a null arena counts as 0 zones, so no zone
// index passes their range check.
struct Step {
  ZQM_TrackEventMain& ev;
  ZQM_TrackEventCompute& state;
  const ZoneSequenceFrame& frame;
  const EventFrameContext& ctx;
  double dt = 0.0;
  double d = 0.0;

  ZQM_TrackEventComputeBasic& live() { return ev.live; }
  int32_t StepCount() const { return int32_t(frame.sequence->steps.size()); }
  const ZQM_BasicZOI* Zone(int32_t i) const { return frame.arena->Zone(i); }
  double Frames(double seconds) const { return double(ctx.frameRate) * seconds; }
  // Whether zone i holds the followed position.
  bool Holds(int32_t i) const {
    // The frame's words have 64 bits, and shifting by 64 or more is undefined, so zones from 64 on
    // are asked directly.
    if (i < 64 && ((frame.zonesKnown >> i) & 1u))
      return (frame.zonesHolding >> i) & 1u;
    return Zone(i)->IsInside(int32_t(frame.x), int32_t(frame.y));
  }
  bool DwellReached(int32_t i) const {
    // Dwell is kept in seconds and the threshold in frames. At 25 frames/s, 0.4 s is 10 frames and
    // meets a threshold of 10; rounding lets 0.39 s (9.75 frames) meet it too.
    return std::round(Frames(state.zoneTime[size_t(i)])) >= double(Zone(i)->timeThreshold);
  }
  bool IsComplete() const {
    // step stays -1 through the whole first zone and jumps to 1 on leaving it. With three steps
    // the last one is therefore step 2, while a one-step sequence completes at -1.
    return (state.step > 0 && state.step == StepCount() - 1) || (state.step == -1 && StepCount() == 1);
  }
  void Post(bool broken) {
    if (frame.messages != nullptr)
      broken ? frame.messages->SequenceBroken() : frame.messages->SequenceCompletedAndEnded();
  }
  // Relaxed order is enough for the flag alone; it gives other threads no ordering for the
  // accumulators around it.
  void SetActive(bool on) { live().active.store(on, std::memory_order_relaxed); }
  bool IsActive() { return live().active.load(std::memory_order_relaxed); }
  void AddToOccurrence(double time, double path) {
    live().occurrenceDuration += time;
    live().totalDuration += time;
    live().occurrencePath += path;
    live().totalPath += path;
  }
  // Leaves the dwell tables and the event output alone; callers clear and release those
  // themselves.
  void StopSequence() {
    state.step = -1;
    state.inProgress = false;
    SetActive(false);
  }

  void InExpectedZone(int32_t z);
  void OutsideExpectedZone(int32_t z);
  bool DwelltInWrongZone(int32_t z);
};

// Takes the unfinished occurrence back out of the totals.
void DropUnfinishedOccurrence(ZQM_TrackEventComputeBasic& b) {
  // Subtract before zeroing. With a total of 12 s and an occurrence of 3 s this leaves 9 s, and a
  // second call in the same frame takes out nothing more.
  b.totalDuration -= b.occurrenceDuration;
  b.occurrenceDuration = 0.0;
  b.totalPath -= b.occurrencePath;
  b.occurrencePath = 0.0;
}

void Step::InExpectedZone(int32_t z) {
  // Three phases: a confirmed zone feeds the occurrence, an unconfirmed one gathers time and path
  // aside, and the first frame that finds the dwell long enough confirms it.
  if (state.zoneEntered[size_t(z)] != 0) {
    AddToOccurrence(dt, d);
    return;
  }
  if (!DwellReached(z)) {
    state.zoneTime[size_t(z)] += dt;
    live().pendingPath += d;
    return;
  }
  state.zoneEntered[size_t(z)] = 1;
  // The first confirmed zone opens a new occurrence. Only the occurrence figures are zeroed, so an
  // earlier completed one stays in the totals.
  if (state.step == -1) {
    state.inProgress = true;
    live().occurrenceDuration = 0.0;
    live().occurrencePath = 0.0;
  }
  if (IsComplete()) {
    SetActive(true);
    StartEventOutput(ev, ctx);
    live().occurrences++;
  }
  // The dwell counts only once confirmed, and then all at once: 0.4 s gathered plus a frame of
  // 0.04 s adds 0.44 s.
  AddToOccurrence(state.zoneTime[size_t(z)] + dt, live().pendingPath + d);
  // The dwell's path is in the occurrence now; the next dwell gathers anew.
  live().pendingPath = 0.0;
}

// Whether the animal stayed long enough in a zone that is not the expected
// one: that breaks the sequence.
bool Step::DwelltInWrongZone(int32_t z) {
  // Read after OutsideExpectedZone may have moved the step on. With steps 2, 5, 7, leaving zone 2
  // makes 5 the expected zone, so both are spared here and an early arrival in 5 is no error.
  const int32_t expectedStep = state.step < 0 ? 0 : state.step;
  int32_t expectedZone = expectedStep < StepCount() ? frame.sequence->steps[size_t(expectedStep)] : -1;
  if (frame.analysis && state.step < 0) expectedZone = 0;
  const int32_t mode = frame.trackingMode;
  for (int32_t i = 0; i < frame.arena->ZoneCount(); ++i) {
    if (i == z || i == expectedZone)
      continue;
    const bool known = i < 64 && ((frame.zonesKnown >> i) & 1u);
    if (!known) {
      const ZQM_BasicZOI* zone = Zone(i);
      // A dynamic zone around the followed object always holds it.
      if (zone->kind == kArenaObjectDynamicZone && !ev.useAveragedCentGrav &&
          ((mode == 2 && zone->ledNumber == ev.activeLed) ||
           ((mode == 3 || mode == 4) && zone->markerNumber == ev.activeMarker)))
        continue;
    }
    const size_t n = size_t(i);
    if (Holds(i)) {
      if (state.zoneEntered[n] == 0 && DwellReached(i)) {
        state.ResetProgress();
        DropUnfinishedOccurrence(live());
        live().pendingPath = 0.0;
        Post(true);
        return true;
      }
      state.zoneTime[n] += dt;
      live().pendingPath += d;
    } else if (state.zoneTime[n] > 0.0 && !DwellReached(i)) {
      state.zoneTime[n] = 0.0;
    }
  }
  return false;
}

void Step::OutsideExpectedZone(int32_t z) {
  const size_t zn = size_t(z);
  bool occurrenceGoesOn = true;
  if (state.zoneEntered[zn] != 0) {
    // A completed step was left.
    state.zoneEntered[zn] = 0;
    // Step -1 stands for the first zone, so the one after it is index 1.
    state.step = state.step == -1 ? 1 : state.step + 1;
    if (state.step == StepCount()) {
      StopSequence();
      live().pendingPath = 0.0;
      // Needed besides StopSequence, which clears the active flag but no dwell times;
      // ResetProgress does the reverse.
      state.ResetProgress();
      ReleaseEventOutput(ev, ctx);
    } else {
      // A zone may occur again later in the sequence, as in 2, 5, 2, and must then be dwelt in
      // from zero.
      state.zoneTime[zn] = 0.0;
      if (frame.analysis) AddToOccurrence(dt, d);
    }
  } else if (state.zoneTime[zn] > 0.0) {
    const double frames = Frames(state.zoneTime[zn]);
    // Compared unrounded, unlike DwellReached: at a threshold of 10, leaving after 9.75 frames
    // breaks the sequence.
    if (double(Zone(z)->timeThreshold) > frames) {
      // Left before the dwell was long enough.
      StopSequence();
      DropUnfinishedOccurrence(live());
      state.zoneTime[zn] = 0.0;
      live().pendingPath = 0.0;
      Post(true);
      occurrenceGoesOn = false;
    } else if (DwellReached(z) && IsComplete()) {
      // InExpectedZone tests the dwell before adding the frame, so the last dwell can fill up on
      // one frame and the animal be gone on the next, before it was confirmed. The sequence then
      // happens and ends here at once.
      StopSequence();
      state.zoneTime[zn] = 0.0;
      live().pendingPath = 0.0;
      StartEventOutput(ev, ctx);
      // It ended in the same frame: a level must not stay at its holding
      // level (a pulse runs its duration).
      ReleaseEventOutput(ev, ctx);
      live().occurrences++;
      Post(false);
    }
  }
  // A break has already taken the occurrence out of the totals, so this frame's time must not be
  // added to it.
  if (DwelltInWrongZone(z))
    return;
  if (occurrenceGoesOn)
    AddToOccurrence(dt, d);
}

// Both coordinates must be strictly positive, so a position on the zero edge counts as unknown.
bool IsKnown(float x, float y) { return x > 0.0f && y > 0.0f; }

}  // namespace

void EvaluateZoneSequence(ZQM_TrackEventMain& ev, ZQM_TrackEventCompute& state, const ZoneSequenceFrame& frame,
                          const EventFrameContext& ctx) {
  const ZQM_ZoneSeq* seq = frame.sequence;
  if (seq == nullptr || seq->steps.empty())
    return;
  const int32_t expected = state.step < 0 ? 0 : state.step;
  if (expected >= int32_t(seq->steps.size()))
    return;
  const int32_t zoneCount = frame.arena != nullptr ? frame.arena->ZoneCount() : 0;
  // Covering the last zone means covering all of them, so later code can index the tables without
  // a check.
  if (zoneCount > 0 && !state.CoversZone(zoneCount - 1))
    return;  // tables not yet sized to the zones: left untouched this frame

  ZQM_TrackEventComputeBasic& b = ev.live;
  b.activeAtPreviousFrame = b.active.load(std::memory_order_relaxed);
  // Interval and path are taken while b still holds the previous frame's time and position, which
  // the end of this function overwrites.
  Step step{ev, state, frame, ctx, EventFrameInterval(b, ctx.frameTime), EventStepPath(b, frame.x, frame.y)};
  const bool pulseRunning = ev.pulseTimer >= 0.0;

  const int32_t z = seq->steps[size_t(expected)];
  if (IsKnown(frame.x, frame.y)) {
    if (z >= 0 && z < zoneCount) {
      // Being in the awaited zone counts even before the sequence is in progress, since that is
      // how the first dwell builds up. Being outside matters only afterwards.
      if (step.Holds(z))
        step.InExpectedZone(z);
      else if (state.inProgress)
        step.OutsideExpectedZone(z);
    }
  } else if (state.inProgress) {
    // Before completion a lost position drops the occurrence and reports a break. Once the event
    // is active it ends as if the last zone had been left, and its occurrence stays counted.
    if (!b.active.load(std::memory_order_relaxed)) {
      DropUnfinishedOccurrence(b);
      step.Post(true);
      LoseEventPosition(ev, ctx);
      state.ResetProgress();
    } else {
      step.StopSequence();
      b.pendingPath = 0.0;
      state.ResetProgress();
      ReleaseEventOutput(ev, ctx);
    }
  }
  // Stepped after the frame's own output, never on the frame that starts it.
  if (pulseRunning)
    StepEventPulse(ev, ctx, step.dt);
  b.previousTime = ctx.frameTime;
  b.previousX = IsKnown(frame.x, frame.y) ? frame.x : -1.0f;
  b.previousY = IsKnown(frame.x, frame.y) ? frame.y : -1.0f;
}

bool AnyZoneDwellUnderWay(const ZQM_TrackEventCompute& state) {
  for (double time : state.zoneTime)
    if (time > 0.0) return true;
  return false;
}

bool StepZoneSequenceInPassing(ZQM_TrackEventMain& ev, ZQM_TrackEventCompute& state, const ZoneSequenceFrame& frame,
                               const EventFrameContext& ctx, bool& dwells) {
  const ZQM_ZoneSeq* seq = frame.sequence;
  // Every refusal comes before the first write, so the caller can run EvaluateZoneSequence on the
  // same frame without counting it twice. A running pulse is refused because only the full
  // evaluation steps it.
  if (seq == nullptr || !state.inProgress || ev.pulseTimer >= 0.0 || !IsKnown(frame.x, frame.y)) return false;
  const int32_t expected = state.step < 0 ? 0 : state.step;
  const int32_t zoneCount = frame.arena != nullptr ? frame.arena->ZoneCount() : 0;
  if (expected >= int32_t(seq->steps.size()) || zoneCount <= 0 || zoneCount > 64 || !state.CoversZone(zoneCount - 1))
    return false;
  const int32_t z = seq->steps[size_t(expected)];
  if (z < 0 || z >= zoneCount || !((frame.zonesKnown >> z) & 1u)) return false;
  Step step{ev, state, frame, ctx};
  if ((frame.zonesHolding >> z) & 1u) {
    // InExpectedZone, its step already entered.
    if (state.zoneEntered[size_t(z)] == 0) return false;
  } else {
    // OutsideExpectedZone with nothing entered or dwelt, then the
    // wrong-zone check with no zone holding the position: it only clears
    // the dwells not yet long enough of the zones it does not spare.
    const uint64_t all = zoneCount == 64 ? ~uint64_t(0) : (uint64_t(1) << zoneCount) - 1;
    if ((frame.zonesKnown & all) != all || (frame.zonesHolding & all) != 0) return false;
    if (state.zoneEntered[size_t(z)] != 0 || state.zoneTime[size_t(z)] > 0.0) return false;
    if (dwells) {
      // The same exception as in DwelltInWrongZone; otherwise the expected zone is z itself.
      const int32_t spared = frame.analysis && state.step < 0 ? 0 : z;
      for (int32_t i = 0; i < zoneCount; ++i) {
        double& time = state.zoneTime[size_t(i)];
        if (i != z && i != spared && time > 0.0 && !step.DwellReached(i)) time = 0.0;
      }
      dwells = AnyZoneDwellUnderWay(state);
    }
  }
  ZQM_TrackEventComputeBasic& b = ev.live;
  b.activeAtPreviousFrame = b.active.load(std::memory_order_relaxed);
  step.AddToOccurrence(EventFrameInterval(b, ctx.frameTime), EventStepPath(b, frame.x, frame.y));
  b.previousTime = ctx.frameTime;
  b.previousX = frame.x;
  b.previousY = frame.y;
  return true;
}

void CancelZoneSequence(ZQM_TrackEventMain& ev, ZQM_TrackEventCompute& state, const EventFrameContext& ctx,
                        ZoneSequenceMessages* messages) {
  // An active event has already happened, so its occurrence stays in the totals and nothing is
  // reported.
  if (ev.target != kTargetZoneSequence || ev.targetIndex < 0 || !state.inProgress ||
      ev.live.active.load(std::memory_order_relaxed))
    return;
  DropUnfinishedOccurrence(ev.live);
  if (messages != nullptr)
    messages->SequenceBroken();
  LoseEventPosition(ev, ctx);
  state.ResetProgress();
}
