// Combination events: a logical formula over two other events (tracking
// events of any source or combination events of the same list) with an
// output line of its own.
#pragma once

#include <cstdint>

#include "events/EventEvaluation.h"
#include "events/ZQM_TrackEvent.h"

class ZQM_EventComb : public ZQM_TrackEventBasic {
 public:
  ZQM_EventComb() : ZQM_TrackEventBasic(kEventKindCombination) {}
  ~ZQM_EventComb() override = default;

  // Operands derived from the number pairs below (null when a pair names
  // nothing); the lists that own the events keep them current.
  const ZQM_TrackEventBasic* firstOperand = nullptr;
  const ZQM_TrackEventBasic* secondOperand = nullptr;
  // Ev1 N / Ev1 View N: with a view (source index) >= 0 the number of a
  // tracking event of that source, with a view < 0 the number of another
  // combination event of the same list; -1 for none.
  int32_t ev1N = -1;
  int32_t ev1ViewN = -1;
  int32_t ev2N = -1;
  int32_t ev2ViewN = -1;
  int32_t operation = kCombAnd;
};

// The operands the operation needs are present ("NOT" needs only the first).
bool HasCompleteOperands(const ZQM_EventComb& comb);

// The formula's current value: tracking-event operands give their active
// flag, combination operands their recomputed formula. Incomplete operands
// give false, and so does a combination reached again through a cycle.
bool ComputeCombinationFormula(const ZQM_EventComb& comb);

// True when `candidate` reaches `comb` through combination operands, so
// that making it an operand of `comb` would close a cycle.
bool WouldMakeCombinationCycle(const ZQM_EventComb& comb, const ZQM_TrackEventBasic* candidate);

// One frame of a combination event: with incomplete operands it is simply
// not active (a line it held goes back to rest, nothing else changes);
// otherwise its result drives the live block
// and the line without a time threshold.
void EvaluateCombinationEvent(ZQM_EventComb& comb, const EventFrameContext& ctx);
