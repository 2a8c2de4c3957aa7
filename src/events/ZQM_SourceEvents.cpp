/*
 * Creates, edits and looks up the definitions of one source. Each new object gets its number and
 * name, and its colours or zone tables where these are set here, before it is moved into its list
 * and a pointer to it is returned. Lists are addressed by position while references use numbers,
 * so a number is first turned into a position by a Find method and then into an object by the
 * matching Get method.
 */
#include "events/ZQM_SourceEvents.h"

#include "app/ZorvUtil.h"

// Source 0 and number 0 give "Event 1.1" and "EV1.1". The returned pointer survives growth of the
// list, because the vector moves only the owning pointers; it ends with the event's deletion.
ZQM_TrackEvent* ZQM_SourceEvents::AddTrackEvent(int32_t zoneCount, const ColorDrawFn& draw) {
  auto ev = std::make_unique<ZQM_TrackEvent>();
  ev->number = NextNumber(trackEvents);
  ev->name = QString::asprintf("Event %d.%d", sourceIndex_ + 1, ev->number + 1);
  ev->shortName = QString::asprintf("EV%d.%d", sourceIndex_ + 1, ev->number + 1);
  // Only the colours of this source's tracking events are collected; other sources and the zone
  // sequences are not considered.
  std::vector<uint32_t> used;
  used.reserve(trackEvents.size());
  for (const auto& e : trackEvents)
    used.push_back(e->color);
  ev->color = DrawDistinctColor(used, draw);
  ev->SetZoneCount(zoneCount);
  trackEvents.push_back(std::move(ev));
  return trackEvents.back().get();
}

// Numbering runs separately from the tracking events but the name pattern is the same, so one
// event of each kind can be called "Event 1.1".
ZQM_TrackEventAnal* ZQM_SourceEvents::AddAnalysisEvent(int32_t zoneCount) {
  auto ev = std::make_unique<ZQM_TrackEventAnal>();
  ev->number = NextNumber(analysisEvents);
  ev->name = QString::asprintf("Event %d.%d", sourceIndex_ + 1, ev->number + 1);
  ev->shortName = QString::asprintf("EV%d.%d", sourceIndex_ + 1, ev->number + 1);
  ev->SetZoneCount(zoneCount);
  analysisEvents.push_back(std::move(ev));
  return analysisEvents.back().get();
}

ZQM_EventComb* ZQM_SourceEvents::AddCombinationEvent() {
  auto comb = std::make_unique<ZQM_EventComb>();
  comb->number = NextNumber(combinationEvents);
  comb->name = QString::asprintf("Comb %d.%d", sourceIndex_ + 1, comb->number + 1);
  comb->shortName = QString::asprintf("EC%d.%d", sourceIndex_ + 1, comb->number + 1);
  combinationEvents.push_back(std::move(comb));
  return combinationEvents.back().get();
}

ZQM_ZoneSeq* ZQM_SourceEvents::AddZoneSequence(const ColorDrawFn& draw) {
  auto seq = std::make_unique<ZQM_ZoneSeq>();
  // The number has to be set first, since the name is built from it.
  seq->SetNumber(sourceIndex_, NextNumber(zoneSequences));
  seq->name = QString::asprintf("Sequence %d.%d", sourceIndex_ + 1, seq->number + 1);
  std::vector<uint32_t> used;
  used.reserve(zoneSequences.size());
  for (const auto& s : zoneSequences)
    used.push_back(MakeColorRef(s->outlineColor.red, s->outlineColor.green, s->outlineColor.blue));
  const uint32_t outline = DrawDistinctColor(used, draw);
  // The record starts with blue, so the channels are filled in reverse: a drawn 0x0000FF, pure
  // red, becomes {0, 0, 255, 255}.
  seq->outlineColor = {ColorRefBlue(outline), ColorRefGreen(outline), ColorRefRed(outline), 255};
  const uint32_t fill = LightenColor(ColorRefRed(outline), ColorRefGreen(outline), ColorRefBlue(outline));
  seq->fillColor = {ColorRefBlue(fill), ColorRefGreen(fill), ColorRefRed(fill), 255};
  zoneSequences.push_back(std::move(seq));
  return zoneSequences.back().get();
}

bool ZQM_SourceEvents::AddZoneSequenceStep(int32_t sequence) {
  ZQM_ZoneSeq* seq = GetZoneSeq(sequence);
  if (seq == nullptr)
    return false;
  seq->steps.push_back(-1);
  return true;
}

// The zone number is stored as given; -1 leaves the step without a zone again.
bool ZQM_SourceEvents::SetZoneSeqZone(int32_t sequence, int32_t step, int32_t zoneNumber) {
  ZQM_ZoneSeq* seq = GetZoneSeq(sequence);
  if (seq == nullptr || step < 0 || size_t(step) >= seq->steps.size())
    return false;
  seq->steps[size_t(step)] = zoneNumber;
  return true;
}

bool ZQM_SourceEvents::DeleteZoneSeqStep(int32_t sequence, int32_t step) {
  ZQM_ZoneSeq* seq = GetZoneSeq(sequence);
  if (seq == nullptr || step < 0 || size_t(step) >= seq->steps.size())
    return false;
  // Later steps move up by one: removing step 1 from 4, 7, 9 leaves 4, 9.
  seq->steps.erase(seq->steps.begin() + step);
  return true;
}

// Changes the sequence's number, not its position in the list.
bool ZQM_SourceEvents::SetZoneSeqIndex(int32_t sequence, int32_t newNumber) {
  ZQM_ZoneSeq* seq = GetZoneSeq(sequence);
  if (seq == nullptr)
    return false;
  seq->SetNumber(sourceIndex_, newNumber);
  return true;
}

bool ZQM_SourceEvents::DeleteAnalysisEvent(int32_t index) {
  if (index < 0 || size_t(index) >= analysisEvents.size())
    return false;
  analysisEvents.erase(analysisEvents.begin() + index);
  return true;
}

void ZQM_SourceEvents::ResizeEventZoneTables(int32_t zoneCount) {
  for (auto& ev : trackEvents)
    ev->SetZoneCount(zoneCount);
}

ZQM_TrackEvent* ZQM_SourceEvents::GetTrackEvent(int32_t index) const { return ElementAt(trackEvents, index); }
ZQM_TrackEventAnal* ZQM_SourceEvents::GetAnalEvent(int32_t index) const { return ElementAt(analysisEvents, index); }
ZQM_EventComb* ZQM_SourceEvents::GetCombinationEvent(int32_t index) const { return ElementAt(combinationEvents, index); }
ZQM_ZoneSeq* ZQM_SourceEvents::GetZoneSeq(int32_t index) const { return ElementAt(zoneSequences, index); }

// A result of -1 may go straight into the matching Get method, which answers it with null.
int32_t ZQM_SourceEvents::FindTrackEvent(int32_t number) const { return FindByNumber(trackEvents, number); }
int32_t ZQM_SourceEvents::FindCombinationEvent(int32_t number) const {
  return FindByNumber(combinationEvents, number);
}
int32_t ZQM_SourceEvents::FindZoneSeq(int32_t number) const { return FindByNumber(zoneSequences, number); }
