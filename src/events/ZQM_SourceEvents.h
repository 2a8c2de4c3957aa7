// The behaviour definitions of one video source: its tracking events,
// analysis events, combination events and zone sequences. The source's
// engine owns one and changes it under its own lock. Deletions that other
// lists may refer to go through ZQM_EventRegistry, which fixes up every
// reference.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "events/EventColors.h"
#include "events/ZQM_EventComb.h"
#include "events/ZQM_TrackEvent.h"
#include "events/ZQM_ZoneSeq.h"

class ZQM_SourceEvents {
 public:
  explicit ZQM_SourceEvents(int32_t sourceIndex) : sourceIndex_(sourceIndex) {}
  ZQM_SourceEvents(const ZQM_SourceEvents&) = delete;
  ZQM_SourceEvents& operator=(const ZQM_SourceEvents&) = delete;

  int32_t GetSourceIndex() const { return sourceIndex_; }

  // New objects are numbered after the last one of their list (0 for an
  // empty list) and named with the source and their number, both 1-based.
  ZQM_TrackEvent* AddTrackEvent(int32_t zoneCount, const ColorDrawFn& draw = DrawRandomEventColor);
  ZQM_TrackEventAnal* AddAnalysisEvent(int32_t zoneCount);
  ZQM_EventComb* AddCombinationEvent();
  ZQM_ZoneSeq* AddZoneSequence(const ColorDrawFn& draw = DrawRandomEventColor);

  // Appends a step without a zone; false for a sequence out of range.
  bool AddZoneSequenceStep(int32_t sequence);
  bool SetZoneSeqZone(int32_t sequence, int32_t step, int32_t zoneNumber);
  bool DeleteZoneSeqStep(int32_t sequence, int32_t step);
  bool SetZoneSeqIndex(int32_t sequence, int32_t newNumber);

  // Nothing refers to analysis events; false for an index out of range.
  bool DeleteAnalysisEvent(int32_t index);
  // Every tracking event's per-zone tables to the arena's zone count.
  void ResizeEventZoneTables(int32_t zoneCount);

  ZQM_TrackEvent* GetTrackEvent(int32_t index) const;
  ZQM_TrackEventAnal* GetAnalEvent(int32_t index) const;
  ZQM_EventComb* GetCombinationEvent(int32_t index) const;
  ZQM_ZoneSeq* GetZoneSeq(int32_t index) const;
  int32_t GetTrackEventCount() const { return int32_t(trackEvents.size()); }
  int32_t GetAnalEventCount() const { return int32_t(analysisEvents.size()); }
  int32_t GetCombinationEventCount() const { return int32_t(combinationEvents.size()); }
  int32_t GetZoneSeqCount() const { return int32_t(zoneSequences.size()); }

  // Position in the list of the object with that number, -1 when none.
  int32_t FindTrackEvent(int32_t number) const;
  int32_t FindCombinationEvent(int32_t number) const;
  int32_t FindZoneSeq(int32_t number) const;

  std::vector<std::unique_ptr<ZQM_TrackEvent>> trackEvents;
  std::vector<std::unique_ptr<ZQM_TrackEventAnal>> analysisEvents;
  std::vector<std::unique_ptr<ZQM_EventComb>> combinationEvents;
  std::vector<std::unique_ptr<ZQM_ZoneSeq>> zoneSequences;

 private:
  int32_t sourceIndex_;
};

// The number a new element of `list` gets: the last one's plus 1, 0 for an
// empty list.
template <class List>
int32_t NextNumber(const List& list) {
  return list.empty() ? 0 : list.back()->number + 1;
}

// The element at a position, null outside the list.
template <class List>
auto ElementAt(const List& list, int32_t index) -> decltype(list[0].get()) {
  if (index < 0 || size_t(index) >= list.size())
    return nullptr;
  return list[size_t(index)].get();
}

// Position of the element with that number, -1 when none.
template <class List>
int32_t FindByNumber(const List& list, int32_t number) {
  if (number < 0)
    return -1;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i]->number == number)
      return int32_t(i);
  return -1;
}
