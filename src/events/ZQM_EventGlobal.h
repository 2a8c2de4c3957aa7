// The application-wide behaviour definitions: the global combination
// events, the input events and the one event setting, plus the table of
// every source's event lists through which references between events,
// sequences and zones are resolved and fixed up.
//
// References are kept by the stable number of the object they name (a
// tracking event, combination event or zone sequence number, a zone
// number), never by a position in a list; deleting an object clears every
// reference to it in every list. The frame threads of all sources read the
// global lists and, through combination operands, other sources' tracking
// events: the user-interface thread calls the changing operations here only
// while holding every source's engine lock (in source order).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "events/ZQM_EventComb.h"
#include "events/ZQM_InputEvent.h"
#include "events/ZQM_SourceEvents.h"
#include "platform/Lock.h"

class DigitalOutputLines;

class ZQM_EventGlobal {
 public:
  virtual ~ZQM_EventGlobal() = default;
  // While a source is armed for remote recording and not recording, its
  // engine evaluates events only when this is set.
  bool computeEventsWhenArmed = false;
};

class ZQM_EventRegistry {
 public:
  static constexpr int32_t kMaxSources = 8;

  ZQM_EventRegistry() = default;
  ZQM_EventRegistry(const ZQM_EventRegistry&) = delete;
  ZQM_EventRegistry& operator=(const ZQM_EventRegistry&) = delete;

  // A source's engine registers its lists under the source's index (false
  // for an index outside 0..7); operands naming a detached source become
  // null while their numbers are kept.
  bool AttachSource(ZQM_SourceEvents* lists);
  void DetachSource(int32_t sourceIndex);
  ZQM_SourceEvents* GetSource(int32_t sourceIndex) const;

  // Global combination events.
  ZQM_EventComb* AddGlobalCombinationEvent();
  bool DeleteGlobalCombinationEvent(int32_t index, DigitalOutputLines* lines);
  void DeleteAllGlobalCombinationEvents();
  void ResetCombinationEventOutputs(DigitalOutputLines* lines);
  void ResetCombinationEventOutput(int32_t index, DigitalOutputLines* lines);
  ZQM_EventComb* GetGlobalCombinationEvent(int32_t index) const;
  int32_t GetGlobalCombinationEventCount() const { return int32_t(globalCombinations_.size()); }

  // Input events.
  ZQM_InputEvent* AddInputEvent();
  bool IsInputLineUsed(int32_t line) const;
  bool DeleteInputEvent(int32_t index);
  void DeleteAllInputEvents();
  ZQM_InputEvent* GetInputEvent(int32_t index) const;
  int32_t GetInputEventCount() const { return int32_t(inputEvents_.size()); }

  // Sets operand `which` (0 first, 1 second) of combination `index` of the
  // list of `source` (-1 the global list) to the pair (n, viewN) and derives
  // its pointer. Refused (false, nothing changed) for a combination out of
  // range or when the operand would lead back to the combination itself.
  // A pair that names nothing is kept with a null operand.
  bool SetCombinationOperand(int32_t source, int32_t index, int32_t which, int32_t n, int32_t viewN);
  // Derives every operand pointer of every list from its pair (after
  // loading settings or attaching sources).
  void ResolveOperands();

  // Deletions of objects that other lists refer to. Each clears every
  // reference to the deleted object's number, frees its output line and
  // re-derives the operand pointers. False for an index out of range.
  bool DeleteTrackEvent(int32_t source, int32_t index, DigitalOutputLines* lines);
  bool DeleteCombinationEvent(int32_t source, int32_t index, DigitalOutputLines* lines);
  void DeleteAllCombinationEvents(int32_t source);
  bool DeleteZoneSequence(int32_t source, int32_t index);
  // Whole lists of a source, last entry first, with the same fix-ups.
  void DeleteAllZoneSequences(int32_t source);
  void DeleteAllTrackAndAnalysisEvents(int32_t source, DigitalOutputLines* lines);
  // Zone `zone` of the source's arena was deleted: references to it are
  // cleared and those to zones above it move down by one, in zone events
  // (tracking and analysis), both head-direction-to-zone records and
  // sequence steps.
  void ShiftZoneReferencesAfterDelete(int32_t source, int32_t zone);

  // Held by a frame thread around its evaluation of the global
  // combinations, which several sources' frame threads may run at once
  // (taken after the engine's lock).
  platform::CriticalSection& GetGlobalEvaluationLock() { return globalEvaluationLock_; }

  const std::vector<std::unique_ptr<ZQM_EventComb>>& GlobalCombinations() const { return globalCombinations_; }
  const std::vector<std::unique_ptr<ZQM_InputEvent>>& InputEvents() const { return inputEvents_; }

 private:
  enum class RefKind { kTrackEvent, kCombination, kZoneSequence, kDeletedZone };
  // The one routine that clears references to a deleted object. For
  // combinations `source` is the list's source (-1 global).
  void FixUpReferences(RefKind kind, int32_t source, int32_t number);
  std::vector<std::unique_ptr<ZQM_EventComb>>* CombinationList(int32_t source);
  const ZQM_TrackEventBasic* ResolveOperand(const std::vector<std::unique_ptr<ZQM_EventComb>>& sameList, int32_t n,
                                            int32_t viewN) const;
  void ResolveList(std::vector<std::unique_ptr<ZQM_EventComb>>& list);
  static void ReleaseLine(ZQM_TrackEventBasic& ev, DigitalOutputLines* lines);

  platform::CriticalSection globalEvaluationLock_;
  std::array<ZQM_SourceEvents*, kMaxSources> sources_{};
  std::vector<std::unique_ptr<ZQM_EventComb>> globalCombinations_;
  std::vector<std::unique_ptr<ZQM_InputEvent>> inputEvents_;
};

// The program's instances, created before start-up and kept until exit.
ZQM_EventGlobal& GetEventGlobal();
ZQM_EventRegistry& GetEventRegistry();

// The operations on the application-wide lists, on the program's registry
// and digital device.
ZQM_EventComb* AddGlobalCombinationEvent();
bool DeleteGlobalCombinationEvent(int32_t index);
void DeleteAllGlobalCombinationEvents();
void ResetCombinationEventOutputs();
void ResetCombinationEventOutput(int32_t index);
ZQM_InputEvent* AddInputEvent();
bool IsInputLineUsed(int32_t line);
bool DeleteInputEvent(int32_t index);
void DeleteAllInputEvents();
