// The step machine of zone-sequence events: each step counts once the
// animal has dwelt in its zone for the zone's time threshold, the sequence
// is in progress from the first step, it happens on reaching the last step
// and ends on leaving it; dwelling in another zone or losing the position
// breaks it. It works on any event block with its sequence state, so the
// live engine and the analysis of recordings share it.
#pragma once

#include <cstdint>

#include "events/EventEvaluation.h"
#include "events/ZQM_TrackEvent.h"
#include "events/ZQM_ZoneSeq.h"

class ZQM_Arena;

// What the machine reports; the engine posts WM_USER+7 and WM_USER+8.
class ZoneSequenceMessages {
 public:
  virtual ~ZoneSequenceMessages() = default;
  // A sequence in progress was broken or cancelled; its unfinished
  // occurrence was taken out of the totals.
  virtual void SequenceBroken() = 0;
  // A sequence was completed and ended within the same frame.
  virtual void SequenceCompletedAndEnded() = 0;
};

struct ZoneSequenceFrame {
  const ZQM_ZoneSeq* sequence = nullptr;
  const ZQM_Arena* arena = nullptr;
  int32_t trackingMode = 0;
  float x = -1.0f;  // the followed position; not both > 0: unknown
  float y = -1.0f;
  ZoneSequenceMessages* messages = nullptr;  // may be null
  // Static zones whose answer at the position is already known (bit i:
  // zone i), and those answers; the machine asks the other zones their own
  // test. The same answers either way, without a zone test per zone.
  uint64_t zonesKnown = 0;
  uint64_t zonesHolding = 0;
  // The analysis of recordings: the frame that leaves a held step other
  // than the last adds its time and path twice, and once the sequence has
  // ended or broken the zone spared from the wrong-zone check is the
  // arena's first zone.
  bool analysis = false;
};

// One frame. Nothing happens without a sequence or steps, with the expected
// step past the last one, or when the event's dwell tables do not cover the
// arena's zones (they are resized when the zones change).
void EvaluateZoneSequence(ZQM_TrackEventMain& ev, ZQM_TrackEventCompute& state, const ZoneSequenceFrame& frame,
                          const EventFrameContext& ctx);

// The frames of a sequence in progress on which the machine only adds the
// frame's time and path to the occurrence, answered without its walk over
// the zones: the position stays in the confirmed zone it waits to leave, or
// is on its way between zones (every zone answered by the frame's word and
// none holding it, the awaited zone not yet dwelt in). `dwells` false says
// no zone's dwell is under way, which spares the wrong-zone check; it is
// kept up to date. False, with nothing changed, for any other frame: the
// caller then runs EvaluateZoneSequence.
bool StepZoneSequenceInPassing(ZQM_TrackEventMain& ev, ZQM_TrackEventCompute& state, const ZoneSequenceFrame& frame,
                               const EventFrameContext& ctx, bool& dwells);

// Whether any zone's dwell time is under way.
bool AnyZoneDwellUnderWay(const ZQM_TrackEventCompute& state);

// A recording or playback stopped: a sequence in progress that has not
// happened is taken out of the totals, reported and started again.
void CancelZoneSequence(ZQM_TrackEventMain& ev, ZQM_TrackEventCompute& state, const EventFrameContext& ctx,
                        ZoneSequenceMessages* messages);
