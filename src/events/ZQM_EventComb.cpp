/*
 * Computes combination events: a recursive evaluation over the operand pointers, a walk that tells
 * whether a new operand would close a cycle, and the per-frame step that hands the result to the
 * live block. Nested combinations are recomputed down to their tracking events rather than read
 * from their stored active flag, so the result does not depend on the order in which a list is
 * evaluated.
 */
#include "events/ZQM_EventComb.h"

#include <vector>

namespace {

// Deeper nesting than this is treated like a cycle; the lists hold far
// fewer combinations, and definitions that would loop are refused.
constexpr int kMaxNesting = 128;

const ZQM_EventComb* AsCombination(const ZQM_TrackEventBasic* ev) {
  if (ev == nullptr || ev->kind != kEventKindCombination)
    return nullptr;
  return dynamic_cast<const ZQM_EventComb*>(ev);
}

// The combinations being evaluated at this moment, outermost first, not all those visited: one
// reached through two separate branches is no cycle and is simply computed twice.
struct FormulaPath {
  const ZQM_EventComb* items[kMaxNesting];
  int depth = 0;
  bool Contains(const ZQM_EventComb* c) const {
    for (int i = 0; i < depth; ++i)
      if (items[i] == c)
        return true;
    return false;
  }
};

bool Formula(const ZQM_EventComb& comb, FormulaPath& path);

// The operand must not be null. Formula ensures this by testing HasCompleteOperands first and by
// leaving the second operand of NOT unread.
bool OperandValue(const ZQM_TrackEventBasic* operand, FormulaPath& path) {
  if (const ZQM_EventComb* c = AsCombination(operand))
    return Formula(*c, path);
  return operand->live.active.load(std::memory_order_relaxed);
}

// With A = NOT B and B = NOT A, evaluating A finds A again inside B and takes it as false, so B is
// true and A false.
bool Formula(const ZQM_EventComb& comb, FormulaPath& path) {
  if (!HasCompleteOperands(comb) || path.depth >= kMaxNesting || path.Contains(&comb))
    return false;
  path.items[path.depth++] = &comb;
  bool result = false;
  const bool a = OperandValue(comb.firstOperand, path);
  switch (comb.operation) {
    case kCombAnd:
      result = a && OperandValue(comb.secondOperand, path);
      break;
    case kCombOr:
      result = OperandValue(comb.secondOperand, path) || a;
      break;
    case kCombNot:
      result = !a;
      break;
    case kCombXor:
      result = a != OperandValue(comb.secondOperand, path);
      break;
    default:
      result = false;
      break;
  }
  path.depth--;
  return result;
}

}  // namespace

bool HasCompleteOperands(const ZQM_EventComb& comb) {
  if (comb.operation == kCombNot)
    return comb.firstOperand != nullptr;
  return comb.firstOperand != nullptr && comb.secondOperand != nullptr;
}

bool ComputeCombinationFormula(const ZQM_EventComb& comb) {
  FormulaPath path;
  return Formula(comb, path);
}

// Follows both operands even under NOT, which ignores its second, so a later change of the
// operation cannot bring a loop to life. The seen list keeps shared combinations from being walked
// twice.
bool WouldMakeCombinationCycle(const ZQM_EventComb& comb, const ZQM_TrackEventBasic* candidate) {
  std::vector<const ZQM_EventComb*> pending;
  std::vector<const ZQM_EventComb*> seen;
  if (const ZQM_EventComb* c = AsCombination(candidate))
    pending.push_back(c);
  while (!pending.empty()) {
    const ZQM_EventComb* c = pending.back();
    pending.pop_back();
    if (c == &comb)
      return true;
    bool known = false;
    for (const ZQM_EventComb* s : seen)
      known = known || s == c;
    if (known)
      continue;
    seen.push_back(c);
    for (const ZQM_TrackEventBasic* op : {c->firstOperand, c->secondOperand})
      if (const ZQM_EventComb* next = AsCombination(op))
        pending.push_back(next);
  }
  return false;
}

void EvaluateCombinationEvent(ZQM_EventComb& comb, const EventFrameContext& ctx) {
  if (!HasCompleteOperands(comb)) {
    // An operand deleted while the combination held: its line goes back to
    // rest rather than staying at the holding level.
    if (comb.live.active.exchange(false, std::memory_order_relaxed)) {
      SetEventLineIdle(comb, ctx.levelOutputModes, ctx.lines);
      CutEventPulse(comb, ctx.lines);
    }
    return;
  }
  const bool result = ComputeCombinationFormula(comb);
  UpdateEventLiveBlock(comb, ctx, result ? EventReading::kHolds : EventReading::kDoesNotHold, -1.0f, -1.0f, 0);
}
