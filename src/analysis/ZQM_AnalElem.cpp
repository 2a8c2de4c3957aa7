/*
 * Keeps the ordered list of analysis elements and reads or sets their parameter flags by slot
 * number. Rebuild puts the global element at position 0, so the searches and insertions below
 * start at position 1. Rebuild, Clear, the insertions and a removal that finds its element each
 * finish by calling Changed(), so the listener sees the list in its new state. Flag changes,
 * SetObjectSelection and CopyFrom do not call it. The code takes no lock of its own.
 */
#include "analysis/ZQM_AnalElem.h"

namespace {

// Turns a slot number into the address of its flag. Slots 0 to 2 lie in the base class, while 3
// and 4 depend on the derived type: slot 3 is entries for a zone and occurrences for a sequence.
// The global element has neither, so slot 3 gives null there, which the getter reads as not
// selected and the setter ignores.
uint8_t* SlotFlag(ZQM_AnalElemBasic& e, int32_t slot) {
  switch (slot) {
    case 0: return &e.computeTime;
    case 1: return &e.computeLength;
    case 2: return &e.computeSpeed;
    default: break;
  }
  if (auto* z = dynamic_cast<ZQM_AnalElemZone*>(&e)) {
    if (slot == 3) return &z->computeEntries;
    if (slot == 4) return &z->computeLatency;
  } else if (auto* s = dynamic_cast<ZQM_AnalElemSeq*>(&e)) {
    if (slot == 3) return &s->computeOccurrences;
    if (slot == 4) return &s->computeLatency;
  }
  return nullptr;
}

}  // namespace

bool ZQM_AnalElemBasic::IsSlotSelected(int32_t slot) const {
  // The const_cast lets one lookup serve both getter and setter; the flag is only read here.
  const uint8_t* f = SlotFlag(const_cast<ZQM_AnalElemBasic&>(*this), slot);
  return f != nullptr && *f != 0;
}

void ZQM_AnalElemBasic::SetSlotSelected(int32_t slot, bool on) {
  if (uint8_t* f = SlotFlag(*this, slot)) *f = on ? 1 : 0;
}

int32_t ZQM_AnalElemBasic::TargetIndex() const {
  if (auto* z = dynamic_cast<const ZQM_AnalElemZone*>(this)) return z->zoneIndex;
  if (auto* s = dynamic_cast<const ZQM_AnalElemSeq*>(this)) return s->sequenceIndex;
  return -1;
}

// Every element is made anew, so all flags return to their defaults and pointers taken earlier
// from At() dangle. With 2 zones and 1 sequence the order is global, zone 0, zone 1, sequence 0.
void ZQM_AnalElemList::Rebuild(bool hasArena, int32_t zoneCount, int32_t sequenceCount) {
  while (!elements_.empty()) elements_.pop_back();
  elements_.push_back(std::make_unique<ZQM_AnalElemBasic>());
  if (hasArena) {
    for (int32_t z = 0; z < zoneCount; ++z) elements_.push_back(std::make_unique<ZQM_AnalElemZone>(z));
    for (int32_t s = 0; s < sequenceCount; ++s) elements_.push_back(std::make_unique<ZQM_AnalElemSeq>(s));
  }
  Changed();
}

void ZQM_AnalElemList::Clear() {
  // An already empty list has not changed, so the listener is not called.
  if (elements_.empty()) return;
  while (!elements_.empty()) elements_.pop_back();
  Changed();
}

void ZQM_AnalElemList::AddZoneElement(int32_t zoneIndex) {
  // After the last zone element; with none, after the global element.
  size_t at = elements_.empty() ? 0 : 1;
  // The loop runs to the end so that the last zone wins: with global, zone 0, zone 1, sequence 0
  // the position ends at 3, just before the sequence.
  for (size_t i = 1; i < elements_.size(); ++i)
    if (elements_[i]->kind == kAnalElemZone) at = i + 1;
  elements_.insert(elements_.begin() + std::ptrdiff_t(at), std::make_unique<ZQM_AnalElemZone>(zoneIndex));
  Changed();
}

void ZQM_AnalElemList::AddSequenceElement(int32_t sequenceIndex) {
  size_t at = elements_.size();
  for (size_t i = 1; i < elements_.size(); ++i)
    if (elements_[i]->kind == kAnalElemSequence) {
      at = i + 1;
      // The end of the first run of sequence elements.
      while (at < elements_.size() && elements_[at]->kind == kAnalElemSequence) ++at;
      break;
    }
  elements_.insert(elements_.begin() + std::ptrdiff_t(at), std::make_unique<ZQM_AnalElemSeq>(sequenceIndex));
  Changed();
}

void ZQM_AnalElemList::RemoveElement(int32_t kind, int32_t index) {
  const int32_t pos = FindPosition(kind, index);
  if (pos < 0) return;
  elements_.erase(elements_.begin() + pos);
  // After the erase, pos is the element that followed the removed one. Starting there is enough as
  // long as the indices of a kind ascend through the list: removing zone 1 from 0, 1, 2 turns the
  // old 2 into 1.
  for (size_t i = size_t(pos); i < elements_.size(); ++i) {
    if (kind == kAnalElemZone) {
      if (auto* z = dynamic_cast<ZQM_AnalElemZone*>(elements_[i].get()); z && z->zoneIndex > index) --z->zoneIndex;
    } else if (auto* s = dynamic_cast<ZQM_AnalElemSeq*>(elements_[i].get()); s && s->sequenceIndex > index) {
      --s->sequenceIndex;
    }
  }
  Changed();
}

void ZQM_AnalElemList::RemoveZoneElement(int32_t zoneIndex) { RemoveElement(kAnalElemZone, zoneIndex); }
void ZQM_AnalElemList::RemoveSequenceElement(int32_t sequenceIndex) {
  RemoveElement(kAnalElemSequence, sequenceIndex);
}

int32_t ZQM_AnalElemList::FindPosition(int32_t kind, int32_t index) const {
  for (size_t i = 1; i < elements_.size(); ++i)
    if (elements_[i]->kind == kind && elements_[i]->TargetIndex() == index) return int32_t(i);
  return -1;
}

int32_t ZQM_AnalElemList::FindZoneElementPosition(int32_t i) const { return FindPosition(kAnalElemZone, i); }
int32_t ZQM_AnalElemList::FindSequenceElementPosition(int32_t i) const {
  return FindPosition(kAnalElemSequence, i);
}

ZQM_AnalElemZone* ZQM_AnalElemList::FindZoneElement(int32_t i) const {
  // A failed search gives -1, At() turns that into null, and the cast passes null on, so a missing
  // zone yields null.
  return dynamic_cast<ZQM_AnalElemZone*>(At(FindZoneElementPosition(i)));
}

ZQM_AnalElemSeq* ZQM_AnalElemList::FindSequenceElement(int32_t i) const {
  return dynamic_cast<ZQM_AnalElemSeq*>(At(FindSequenceElementPosition(i)));
}

ZQM_AnalElemBasic* ZQM_AnalElemList::At(int32_t i) const {
  if (i < 0 || size_t(i) >= elements_.size()) return nullptr;
  return elements_[size_t(i)].get();
}

void ZQM_AnalElemList::SetObjectSelection(bool useAveragedCG, int32_t ledIndex, int32_t markerIndex) {
  for (auto& e : elements_) {
    e->useAveragedCG = useAveragedCG ? 1 : 0;
    e->ledIndex = ledIndex;
    e->markerIndex = markerIndex;
  }
}

void ZQM_AnalElemList::CopyFrom(const ZQM_AnalElemList& other) {
  // Without this test a copy onto itself would empty the source in the next loop.
  if (&other == this) return;
  while (!elements_.empty()) elements_.pop_back();
  for (const auto& e : other.elements_) {
    // The copy is made by the element's real type; copying through the base class would slice off
    // the index and the flags of slots 3 and 4.
    if (auto* z = dynamic_cast<const ZQM_AnalElemZone*>(e.get()))
      elements_.push_back(std::make_unique<ZQM_AnalElemZone>(*z));
    else if (auto* q = dynamic_cast<const ZQM_AnalElemSeq*>(e.get()))
      elements_.push_back(std::make_unique<ZQM_AnalElemSeq>(*q));
    else
      elements_.push_back(std::make_unique<ZQM_AnalElemBasic>(*e));
  }
}

ZQM_AnalElemList& AnalysisElements() {
  // The list is constructed on the first call, and each later call returns the same object.
  static ZQM_AnalElemList list;
  return list;
}
