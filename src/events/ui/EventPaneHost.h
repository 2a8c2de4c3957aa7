// What the behaviour event panes need of the running program: the engines
// of the source slots, the application's tracking and recording state, the
// current experiment's settings saves and the colour chooser. The main frame
// installs the program's host at its start-up; tests install their own.
// Every member is required (a pane calls it unchecked). Also the narrow hooks
// to neighbours built elsewhere (the Event Statistics view, the combination
// windows), each optional, and the all-engine lock the shared lists need.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class SourceEngine;

struct EventPaneHost {
  std::function<SourceEngine*(int source)> engineAt;
  std::function<int()> sourceCount;
  std::function<int()> trackingMode;
  std::function<bool()> armedForRemoteControl;
  std::function<bool()> allSourcesRecording;
  std::function<bool(int source)> settingsLocked;
  std::function<bool()> experimentCurrent;
  // A timed start of all sources or a delayed start of one is counting down.
  std::function<bool()> recordingStartPending;
  std::function<bool()> outputDeviceReady;
  // Settings of the current experiment: one event's section of a source
  // rewritten, every source's section of a new event appended, the whole
  // file saved. Each does nothing without a current experiment.
  std::function<void(int source, int event)> rewriteTrackEventSection;
  std::function<void(int event)> appendTrackEventSections;
  std::function<void()> saveSettings;
  // Any section of the current experiment's file rewritten in place (tag,
  // keys), and the sections of a new zone sequence or step of every source
  // appended.
  std::function<void(int tag, int a, int b, int c)> rewriteSection;
  std::function<void(int sequence)> appendZoneSequenceSections;
  std::function<void(int sequence, int step)> appendZoneSequenceStepSections;
  std::function<void(int combination)> appendCombinationSections;
  std::function<void(int input)> appendInputEventSection;
  // The sources are video files (source mode 2); the file playback's timer
  // stopped.
  std::function<bool()> fileMode;
  std::function<void()> stopPlayback;
  // The colour dialog: true with the chosen colour (red bits 0-7, green
  // 8-15, blue 16-23), false when cancelled.
  std::function<bool(uint32_t& rgb)> chooseColor;
  // A sequence's analysis element came or went: the analysis parameters
  // pane rebuilt (its selection reset after a removal) and the chart
  // following it (drawn again after a removal).
  std::function<void(bool removed)> analysisElementsChanged;
};

// The host in use: empty until the main frame (or a test) installs one.
EventPaneHost& GetEventPaneHost();
// Installs a host, every member filled.
void SetEventPaneHost(EventPaneHost host);

// The Event Statistics view's row operations, addressed as (source, event
// index, kind 0 tracking / 1 combination; source -1 the global list). The
// view installs them while it is open; unset members are skipped.
struct EventStatRowHooks {
  std::function<void(int source, int event, int kind)> addRow;
  std::function<void(int source, int event, int kind)> removeRow;
  std::function<void(int source, int event, int kind)> clearActive;
  std::function<void(int source, int event, int kind)> updateName;
  std::function<void(int source, int event, int kind)> updateDefinition;
  std::function<void(int source, int event, int kind)> updateOutput;
  std::function<void(int source, int event, int kind)> resetColor;
  std::function<void(int source, int event)> updateObject;
  // A zone sequence's new name in the rows of the events that test it.
  std::function<void(int source, int sequence)> updateSequenceName;
};
EventStatRowHooks& GetEventStatRowHooks();

// The combination windows refresh their operand lists after events come or
// go (source -1 the global window).
void SetCombinationOperandRefresh(std::function<void(int source)> refresh);
void RefreshCombinationOperands(int source);

// Every engine lock of the configured sources, taken in slot order and
// given back in reverse (the shared lists and the registry's operand
// pointers are read by every frame thread).
class AllEngineLocks {
 public:
  AllEngineLocks();
  ~AllEngineLocks();
  AllEngineLocks(const AllEngineLocks&) = delete;
  AllEngineLocks& operator=(const AllEngineLocks&) = delete;

 private:
  std::vector<SourceEngine*> held_;
};

// One source's engine lock, or nothing for a missing engine.
class EngineLockOf {
 public:
  explicit EngineLockOf(SourceEngine* engine);
  ~EngineLockOf();
  EngineLockOf(const EngineLockOf&) = delete;
  EngineLockOf& operator=(const EngineLockOf&) = delete;

 private:
  SourceEngine* engine_;
};
