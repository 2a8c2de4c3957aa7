/*
 * Keeps the combination, input and source event lists consistent while objects are added, linked
 * and deleted. Combinations store their operands as (number, view) pairs, and the pointers that
 * the evaluation follows are derived from them; attaching or detaching a source and deleting a
 * single tracking or combination event derive them again. Such a deletion takes the object out of
 * its list, clears the pairs naming it, renews the pointers and only then releases its line and
 * the object itself. The free functions at the end apply the same operations to one shared
 * registry.
 */
#include "events/ZQM_EventGlobal.h"

#include "events/DigitalOutputLines.h"
#include "sync/DaqmxDigitalDevice.h"

namespace {
// Clears a (number, view) pair naming the deleted object.
void ClearPair(int32_t& n, int32_t& viewN, bool matches) {
  if (matches) {
    n = -1;
    viewN = -1;
  }
}
}  // namespace

// The registry keeps a bare pointer and does not own the lists, so a source has to be detached
// before its lists are destroyed. Attaching at an occupied index replaces the entry.
bool ZQM_EventRegistry::AttachSource(ZQM_SourceEvents* lists) {
  if (lists == nullptr || lists->GetSourceIndex() < 0 || lists->GetSourceIndex() >= kMaxSources)
    return false;
  sources_[size_t(lists->GetSourceIndex())] = lists;
  // Pairs that name this source may have been waiting with null operands; they find their tracking
  // events now.
  ResolveOperands();
  return true;
}

void ZQM_EventRegistry::DetachSource(int32_t sourceIndex) {
  if (sourceIndex < 0 || sourceIndex >= kMaxSources)
    return;
  sources_[size_t(sourceIndex)] = nullptr;
  // Has to follow the emptying of the slot, otherwise the pairs would resolve to the departing
  // lists once more.
  ResolveOperands();
}

ZQM_SourceEvents* ZQM_EventRegistry::GetSource(int32_t sourceIndex) const {
  if (sourceIndex < 0 || sourceIndex >= kMaxSources)
    return nullptr;
  return sources_[size_t(sourceIndex)];
}

// ---- global combination events ----

ZQM_EventComb* ZQM_EventRegistry::AddGlobalCombinationEvent() {
  // Number 0 gives "Comb. 1" and "EC1". The new combination has no operands and stays inactive
  // until it gets them.
  auto comb = std::make_unique<ZQM_EventComb>();
  comb->number = NextNumber(globalCombinations_);
  comb->name = QString::asprintf("Comb. %d", comb->number + 1);
  comb->shortName = QString::asprintf("EC%d", comb->number + 1);
  globalCombinations_.push_back(std::move(comb));
  return globalCombinations_.back().get();
}

// Source -1 selects the global list, both for the lookup and for clearing references.
bool ZQM_EventRegistry::DeleteGlobalCombinationEvent(int32_t index, DigitalOutputLines* lines) {
  return DeleteCombinationEvent(-1, index, lines);
}

// No references need clearing: global combinations can be operands only of one another, and all of
// them go.
void ZQM_EventRegistry::DeleteAllGlobalCombinationEvents() {
  while (!globalCombinations_.empty())
    globalCombinations_.pop_back();
}

// Reaches beyond the combinations, since ResetAllLines is called for the device as a whole. With
// null lines only the states of the combinations are reset.
void ZQM_EventRegistry::ResetCombinationEventOutputs(DigitalOutputLines* lines) {
  if (lines != nullptr)
    lines->ResetAllLines();
  for (int32_t i = 0; i < GetGlobalCombinationEventCount(); ++i)
    ResetCombinationEventOutput(i, lines);
}

// The state is reset even when the combination has no line or no device is given.
void ZQM_EventRegistry::ResetCombinationEventOutput(int32_t index, DigitalOutputLines* lines) {
  ZQM_EventComb* comb = GetGlobalCombinationEvent(index);
  if (comb == nullptr)
    return;
  if (comb->bitNumber >= 0 && lines != nullptr)
    lines->SetLineInactive(comb->bitNumber);
  comb->ResetState();
}

ZQM_EventComb* ZQM_EventRegistry::GetGlobalCombinationEvent(int32_t index) const {
  return ElementAt(globalCombinations_, index);
}

// ---- input events ----

ZQM_InputEvent* ZQM_EventRegistry::AddInputEvent() {
  auto ev = std::make_unique<ZQM_InputEvent>();
  ev->number = NextNumber(inputEvents_);
  ev->name = QString::asprintf("Input Event %d", ev->number + 1);
  ev->shortName = QString::asprintf("IE%d", ev->number + 1);
  inputEvents_.push_back(std::move(ev));
  return inputEvents_.back().get();
}

bool ZQM_EventRegistry::IsInputLineUsed(int32_t line) const {
  for (const auto& ev : inputEvents_)
    if (ev->bitNumber == line)
      return true;
  return false;
}

// A combination's pair cannot name an input event, so erasing one needs no fix-up.
bool ZQM_EventRegistry::DeleteInputEvent(int32_t index) {
  if (index < 0 || size_t(index) >= inputEvents_.size())
    return false;
  inputEvents_.erase(inputEvents_.begin() + index);
  return true;
}

void ZQM_EventRegistry::DeleteAllInputEvents() {
  while (!inputEvents_.empty())
    inputEvents_.pop_back();
}

ZQM_InputEvent* ZQM_EventRegistry::GetInputEvent(int32_t index) const { return ElementAt(inputEvents_, index); }

// ---- operands ----

std::vector<std::unique_ptr<ZQM_EventComb>>* ZQM_EventRegistry::CombinationList(int32_t source) {
  if (source < 0)
    return &globalCombinations_;
  ZQM_SourceEvents* s = GetSource(source);
  return s != nullptr ? &s->combinationEvents : nullptr;
}

// A negative view searches only the list the combination itself is in, so combinations never refer
// across lists. The pair (3, 1) names tracking event number 3 of source 1, wherever it stands in
// that list; (3, -1) names combination number 3 of the same list.
const ZQM_TrackEventBasic* ZQM_EventRegistry::ResolveOperand(
    const std::vector<std::unique_ptr<ZQM_EventComb>>& sameList, int32_t n, int32_t viewN) const {
  if (n < 0)
    return nullptr;
  if (viewN < 0) {
    const int32_t i = FindByNumber(sameList, n);
    return i >= 0 ? sameList[size_t(i)].get() : nullptr;
  }
  const ZQM_SourceEvents* s = GetSource(viewN);
  if (s == nullptr)
    return nullptr;
  // An unknown number makes FindTrackEvent return -1, which GetTrackEvent turns into null.
  return s->GetTrackEvent(s->FindTrackEvent(n));
}

void ZQM_EventRegistry::ResolveList(std::vector<std::unique_ptr<ZQM_EventComb>>& list) {
  for (auto& comb : list) {
    comb->firstOperand = ResolveOperand(list, comb->ev1N, comb->ev1ViewN);
    comb->secondOperand = ResolveOperand(list, comb->ev2N, comb->ev2ViewN);
  }
}

// No cycle test is made here; a loop among the pairs is left to Formula, which breaks it during
// evaluation.
void ZQM_EventRegistry::ResolveOperands() {
  ResolveList(globalCombinations_);
  for (ZQM_SourceEvents* s : sources_)
    if (s != nullptr)
      ResolveList(s->combinationEvents);
}

bool ZQM_EventRegistry::SetCombinationOperand(int32_t source, int32_t index, int32_t which, int32_t n,
                                              int32_t viewN) {
  auto* list = CombinationList(source);
  if (list == nullptr || which < 0 || which > 1)
    return false;
  ZQM_EventComb* comb = ElementAt(*list, index);
  if (comb == nullptr)
    return false;
  const ZQM_TrackEventBasic* operand = ResolveOperand(*list, n, viewN);
  // If A already uses B, giving B the operand A is refused, because the walk from A reaches B. A
  // null operand passes, as nothing can be reached from it.
  if (operand == comb || WouldMakeCombinationCycle(*comb, operand))
    return false;
  if (which == 0) {
    comb->ev1N = n;
    comb->ev1ViewN = viewN;
    comb->firstOperand = operand;
  } else {
    comb->ev2N = n;
    comb->ev2ViewN = viewN;
    comb->secondOperand = operand;
  }
  return true;
}

// ---- deletions ----

void ZQM_EventRegistry::FixUpReferences(RefKind kind, int32_t source, int32_t number) {
  // -1 marks an empty reference. Let through as a deleted zone, it would count every real zone as
  // lying above it and shift them all down.
  if (number < 0)
    return;
  // A tracking event can be an operand in any list, so its pair is looked for everywhere by source
  // and number. A combination's number means something only within its own list, hence the
  // listSource test: number 2 of source 0 is not number 2 of source 1.
  auto fixCombinations = [&](std::vector<std::unique_ptr<ZQM_EventComb>>& list, int32_t listSource) {
    for (auto& c : list) {
      if (kind == RefKind::kTrackEvent) {
        ClearPair(c->ev1N, c->ev1ViewN, c->ev1ViewN == source && c->ev1N == number);
        ClearPair(c->ev2N, c->ev2ViewN, c->ev2ViewN == source && c->ev2N == number);
      } else if (kind == RefKind::kCombination && listSource == source) {
        ClearPair(c->ev1N, c->ev1ViewN, c->ev1ViewN < 0 && c->ev1N == number);
        ClearPair(c->ev2N, c->ev2ViewN, c->ev2ViewN < 0 && c->ev2N == number);
      }
    }
  };
  fixCombinations(globalCombinations_, -1);
  for (ZQM_SourceEvents* s : sources_)
    if (s != nullptr)
      fixCombinations(s->combinationEvents, s->GetSourceIndex());

  ZQM_SourceEvents* owner = GetSource(source);
  const bool zoneKind = kind == RefKind::kDeletedZone;
  if (owner != nullptr && (kind == RefKind::kZoneSequence || zoneKind)) {
    // Zones are referred to by position: after a deletion those above it
    // move down by one.
    auto fixZone = [&](int32_t& zone) {
      // Deleting zone 2 turns the steps 1, 2, 3 into 1, -1, 2. An entry that is already -1 stays
      // as it is.
      if (zone == number)
        zone = -1;
      else if (zone > number)
        zone--;
    };
    // The meaning of targetIndex depends on target, so it is touched only when target says it
    // holds the deleted kind. Sequences are named by number, which does not move when another one
    // is deleted, so a match is cleared and nothing is shifted.
    auto fixEvent = [&](ZQM_TrackEventMain& ev) {
      if (kind == RefKind::kZoneSequence) {
        if (ev.target == kTargetZoneSequence && ev.targetIndex == number)
          ev.targetIndex = -1;
        return;
      }
      if (ev.target == kTargetZone)
        fixZone(ev.targetIndex);
      // Unlike targetIndex, these two hold zones whatever the current target is, so they are
      // adjusted in every event.
      fixZone(ev.ledHeadZone);
      fixZone(ev.markerHeadZone);
    };
    for (auto& ev : owner->trackEvents)
      fixEvent(*ev);
    for (auto& ev : owner->analysisEvents)
      fixEvent(*ev);
    if (zoneKind)
      for (auto& seq : owner->zoneSequences)
        for (int32_t& step : seq->steps)
          fixZone(step);
    // Zones and sequences are no combination operands: the operands of
    // other sources, which their frame threads read, stay untouched.
    return;
  }
  // For a deleted tracking event or combination this turns the cleared pairs into null pointers
  // while the caller still keeps the object alive.
  ResolveOperands();
}

void ZQM_EventRegistry::ReleaseLine(ZQM_TrackEventBasic& ev, DigitalOutputLines* lines) {
  if (ev.bitNumber < 0 || lines == nullptr)
    return;
  // Forgotten first, then written: the recorded level is the one the line
  // really has afterwards.
  if (lines->IsDeviceFound())
    lines->ClearLineEntry(ev.bitNumber);
  lines->SetLineInactive(ev.bitNumber);
}

bool ZQM_EventRegistry::DeleteTrackEvent(int32_t source, int32_t index, DigitalOutputLines* lines) {
  ZQM_SourceEvents* s = GetSource(source);
  if (s == nullptr || s->GetTrackEvent(index) == nullptr)
    return false;
  // Ownership moves to a local variable because the number and the line are still needed after the
  // erase, and because operand pointers still lead to the event until FixUpReferences renews them.
  std::unique_ptr<ZQM_TrackEvent> ev = std::move(s->trackEvents[size_t(index)]);
  s->trackEvents.erase(s->trackEvents.begin() + index);
  FixUpReferences(RefKind::kTrackEvent, source, ev->number);
  ReleaseLine(*ev, lines);
  return true;
}

bool ZQM_EventRegistry::DeleteCombinationEvent(int32_t source, int32_t index, DigitalOutputLines* lines) {
  auto* list = CombinationList(source);
  if (list == nullptr || ElementAt(*list, index) == nullptr)
    return false;
  // Out of the list first, so that deriving the operands cannot find it again; destroyed last,
  // when no operand points to it.
  std::unique_ptr<ZQM_EventComb> comb = std::move((*list)[size_t(index)]);
  list->erase(list->begin() + index);
  FixUpReferences(RefKind::kCombination, source, comb->number);
  ReleaseLine(*comb, lines);
  return true;
}

// As with the global list, the references to these combinations sit in the same list and vanish
// with it.
void ZQM_EventRegistry::DeleteAllCombinationEvents(int32_t source) {
  auto* list = CombinationList(source);
  if (list == nullptr)
    return;
  while (!list->empty())
    list->pop_back();
}

bool ZQM_EventRegistry::DeleteZoneSequence(int32_t source, int32_t index) {
  ZQM_SourceEvents* s = GetSource(source);
  if (s == nullptr || s->GetZoneSeq(index) == nullptr)
    return false;
  // Copied before the erase, which destroys the sequence.
  const int32_t number = s->zoneSequences[size_t(index)]->number;
  s->zoneSequences.erase(s->zoneSequences.begin() + index);
  FixUpReferences(RefKind::kZoneSequence, source, number);
  return true;
}

void ZQM_EventRegistry::DeleteAllZoneSequences(int32_t source) {
  ZQM_SourceEvents* s = GetSource(source);
  if (s == nullptr)
    return;
  // Working from the end moves no other entry, and the index is valid in each round, so the list
  // shrinks until the loop ends.
  while (!s->zoneSequences.empty())
    DeleteZoneSequence(source, s->GetZoneSeqCount() - 1);
}

// Tracking events go one by one through DeleteTrackEvent, since combinations of any source may
// name them. Analysis events cannot be operands and are simply dropped.
void ZQM_EventRegistry::DeleteAllTrackAndAnalysisEvents(int32_t source, DigitalOutputLines* lines) {
  ZQM_SourceEvents* s = GetSource(source);
  if (s == nullptr)
    return;
  while (!s->trackEvents.empty())
    DeleteTrackEvent(source, s->GetTrackEventCount() - 1, lines);
  while (!s->analysisEvents.empty())
    s->analysisEvents.pop_back();
}

// Call this exactly once per deleted zone: a second call with the same number would shift the
// remaining references again.
void ZQM_EventRegistry::ShiftZoneReferencesAfterDelete(int32_t source, int32_t zone) {
  FixUpReferences(RefKind::kDeletedZone, source, zone);
}

// ---- the program's instances ----

ZQM_EventGlobal& GetEventGlobal() {
  // Built at the first call; C++ guarantees that this happens once even when several threads
  // arrive together.
  static ZQM_EventGlobal global;
  return global;
}

ZQM_EventRegistry& GetEventRegistry() {
  static ZQM_EventRegistry registry;
  return registry;
}

ZQM_EventComb* AddGlobalCombinationEvent() { return GetEventRegistry().AddGlobalCombinationEvent(); }
bool DeleteGlobalCombinationEvent(int32_t index) {
  return GetEventRegistry().DeleteGlobalCombinationEvent(index, &GetDaqmxDigitalDevice());
}
void DeleteAllGlobalCombinationEvents() { GetEventRegistry().DeleteAllGlobalCombinationEvents(); }
void ResetCombinationEventOutputs() { GetEventRegistry().ResetCombinationEventOutputs(&GetDaqmxDigitalDevice()); }
void ResetCombinationEventOutput(int32_t index) {
  GetEventRegistry().ResetCombinationEventOutput(index, &GetDaqmxDigitalDevice());
}
ZQM_InputEvent* AddInputEvent() { return GetEventRegistry().AddInputEvent(); }
bool IsInputLineUsed(int32_t line) { return GetEventRegistry().IsInputLineUsed(line); }
bool DeleteInputEvent(int32_t index) { return GetEventRegistry().DeleteInputEvent(index); }
void DeleteAllInputEvents() { GetEventRegistry().DeleteAllInputEvents(); }
