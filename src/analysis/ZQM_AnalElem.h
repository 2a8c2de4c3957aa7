// What an analysis computes and for which tracked object: one global element
// (whole-session parameters), then one element per zone and one per zone
// sequence of the first video source. Each element carries the selection
// flags of its parameter slots; the list is the program's one list.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

enum AnalElemKind : int32_t { kAnalElemGlobal = 0, kAnalElemZone = 1, kAnalElemSequence = 2 };

class ZQM_AnalElemBasic {
 public:
  explicit ZQM_AnalElemBasic(int32_t kind = kAnalElemGlobal) : kind(kind) {}
  virtual ~ZQM_AnalElemBasic() = default;

  // Slots 0-2 for the global element, 0-4 for zones and sequences.
  int32_t SlotCount() const { return kind == kAnalElemGlobal ? 3 : 5; }
  bool IsSlotSelected(int32_t slot) const;
  void SetSlotSelected(int32_t slot, bool on);
  // The zone or sequence index; -1 for the global element.
  int32_t TargetIndex() const;

  int32_t kind;
  uint8_t computeTime = 1;
  uint8_t computeLength = 1;
  uint8_t computeSpeed = 1;
  uint8_t useAveragedCG = 1;
  int32_t ledIndex = -1;
  int32_t markerIndex = -1;
};

class ZQM_AnalElemZone : public ZQM_AnalElemBasic {
 public:
  explicit ZQM_AnalElemZone(int32_t zone = 0) : ZQM_AnalElemBasic(kAnalElemZone), zoneIndex(zone) {}
  int32_t zoneIndex;
  uint8_t computeEntries = 1;
  uint8_t computeLatency = 1;
};

class ZQM_AnalElemSeq : public ZQM_AnalElemBasic {
 public:
  explicit ZQM_AnalElemSeq(int32_t seq = 0) : ZQM_AnalElemBasic(kAnalElemSequence), sequenceIndex(seq) {}
  int32_t sequenceIndex;
  uint8_t computeOccurrences = 1;
  uint8_t computeLatency = 1;
};

class ZQM_AnalElemList {
 public:
  ZQM_AnalElemList() = default;
  virtual ~ZQM_AnalElemList() { Clear(); }
  ZQM_AnalElemList(const ZQM_AnalElemList&) = delete;
  ZQM_AnalElemList& operator=(const ZQM_AnalElemList&) = delete;

  // The global element, one zone element per zone (0 .. zoneCount-1), one
  // sequence element per sequence. Without an arena only the global element.
  void Rebuild(bool hasArena, int32_t zoneCount, int32_t sequenceCount);
  // Deletes every element, last first.
  void Clear();
  // Inserted after the last zone element (before the first sequence
  // element); appended when none follows.
  void AddZoneElement(int32_t zoneIndex);
  // Inserted after the run of sequence elements; appended otherwise.
  void AddSequenceElement(int32_t sequenceIndex);
  // Removes the element and moves the indices of the later ones of its kind
  // down by one, as the arena renumbers its zones. Nothing without one.
  void RemoveZoneElement(int32_t zoneIndex);
  void RemoveSequenceElement(int32_t sequenceIndex);

  bool HasZoneElement(int32_t i) const { return FindZoneElementPosition(i) >= 0; }
  bool HasSequenceElement(int32_t i) const { return FindSequenceElementPosition(i) >= 0; }
  ZQM_AnalElemZone* FindZoneElement(int32_t i) const;
  ZQM_AnalElemSeq* FindSequenceElement(int32_t i) const;
  int32_t FindZoneElementPosition(int32_t i) const;
  int32_t FindSequenceElementPosition(int32_t i) const;

  int32_t Count() const { return int32_t(elements_.size()); }
  // Null outside the list.
  ZQM_AnalElemBasic* At(int32_t i) const;
  ZQM_AnalElemBasic* Global() const { return At(0); }

  // Deep copies of the other list's elements (not its listener).
  void CopyFrom(const ZQM_AnalElemList& other);

  // The object selection into every element.
  void SetObjectSelection(bool useAveragedCG, int32_t ledIndex, int32_t markerIndex);

  // Told after every change of the list's make-up (not of a flag): results
  // computed for the old elements no longer follow them.
  void SetChangeListener(std::function<void()> fn) { onChanged_ = std::move(fn); }

 private:
  int32_t FindPosition(int32_t kind, int32_t index) const;
  void RemoveElement(int32_t kind, int32_t index);
  void Changed() {
    if (onChanged_) onChanged_();
  }

  std::vector<std::unique_ptr<ZQM_AnalElemBasic>> elements_;
  std::function<void()> onChanged_;
};

// The program's list (built before start-up, destroyed at exit).
ZQM_AnalElemList& AnalysisElements();
