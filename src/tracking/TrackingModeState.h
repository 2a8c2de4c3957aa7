// The application-wide tracking state owned by the main frame: the tracking
// mode all sources share, the acquisition-link flags with the watchdog's
// miss counters, the stamps of the last recording start, stop, pause and
// resume, and the questions and operations over all video sources.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>

#include "tracking/TrackingSourceTable.h"

class TrackingModeState {
 public:
  // The mode values.
  static constexpr int32_t kModeNone = 0;
  static constexpr int32_t kModeWholeBody = 1;
  static constexpr int32_t kModeLeds = 2;
  static constexpr int32_t kModeMarkers = 3;
  static constexpr int32_t kModeExtendedMarkers = 4;

  // `sources` may be null (no source table yet): every slot is empty.
  explicit TrackingModeState(TrackingSourceTable* sources = nullptr) : sources_(sources) {}
  void SetSourceTable(TrackingSourceTable* sources) { sources_ = sources; }

  int32_t GetTrackingMode() const { return trackingMode.load(); }
  bool IsLedMode() const { return trackingMode.load() == kModeLeds; }
  bool IsMarkerMode() const {
    const int32_t mode = trackingMode.load();
    return mode == kModeMarkers || mode == kModeExtendedMarkers;
  }
  void SetTrackingMode(int32_t mode);

  bool IsArmedForRemoteControl() const { return armedForRemoteControl; }
  void SetArmedFlag(bool armed) { armedForRemoteControl = armed; }
  void SetArmedForRemoteControl(bool armed);
  bool IsClockPresent() const { return clockPresent; }
  void SetClockPresent(bool v) { clockPresent = v; }
  bool IsClockLost() const { return clockLost; }
  void SetClockLost(bool v) { clockLost = v; }
  bool IsVideoSignalLost() const { return videoSignalLost; }
  void SetVideoSignalLost(bool v) { videoSignalLost = v; }
  int32_t GetClockMissCount() const { return clockMissCount; }
  void SetClockMissCount(int32_t n) { clockMissCount = n; }
  int32_t GetVideoMissCount() const { return videoMissCount; }
  void SetVideoMissCount(int32_t n) { videoMissCount = n; }

  // Queries over the sources.
  bool AreAllSourcesRecording() const;
  bool IsAnySourceRecording() const;
  bool AreOtherSourcesIdle(int32_t index) const;
  bool AreAllCamerasRecording() const;
  bool IsSourceRecording(int32_t index) const;
  bool IsRecordingForStatus() const { return AreAllSourcesRecording(); }
  bool AreAllSourcesPaused() const;
  bool IsAnySourcePaused() const;
  bool AreAllCamerasArmed() const;
  bool IsAnyCameraArmed() const;
  bool AreNoSourcesArmed() const;
  bool IsClockDetectedOnAllSources() const;
  bool IsSourceSettingsLocked(int32_t index) const;

  // Per-source values (empty or 0 when the slot has no source).
  QString GetRecordingFolder(int32_t index) const;
  QString GetTemporaryAviPath(int32_t index) const;
  QString GetTemporaryDvtPath(int32_t index) const;
  QString GetAviDisplayName(int32_t index) const;
  QString GetDvtDisplayName(int32_t index) const;
  double GetSourceFreeDiskSpace(int32_t index) const;
  double GetRecordingFreeDiskSpace() const;
  double GetLongestRecordedTime() const;
  double GetShortestRemainingTime() const;
  double GetTotalRecordedBytes() const;

  // All-source operations.
  void StartAllSources();
  void PauseAllSources();
  void ResumeAllSources();
  void StopAllSources();
  void RequestRecordingOnAllSources();
  void AbortAllRecordings();
  void CloseAllSourceFiles();
  void UpdateFreeDiskSpace();

  int64_t GetStartTime() const { return startTime; }
  int64_t GetStopTime() const { return stopTime; }
  int64_t GetPauseTime() const { return pauseTime; }
  int64_t GetResumeTime() const { return resumeTime; }

 private:
  int32_t SlotCount() const;
  TrackingSource* Source(int32_t slot) const;
  // A source whose type is not -1.
  TrackingSource* TypedSource(int32_t slot) const;
  bool IsCamerasOrFiles(int32_t kind) const {
    return kind == TrackingSourceTable::kKindCameras || kind == TrackingSourceTable::kKindFiles;
  }
  bool AllSwitchedOnRecording(int32_t kind) const;
  // Runs `command` with one stamp taken while every source in use is held.
  void WithAllSourcesHeld(const std::function<void(int64_t)>& command);

  TrackingSourceTable* sources_;
  int64_t startTime = 0;
  int64_t stopTime = 0;
  int64_t pauseTime = 0;
  int64_t resumeTime = 0;
  // Read by the synchronisation thread while the interface changes it.
  std::atomic<int32_t> trackingMode{kModeNone};
  bool armedForRemoteControl = false;
  bool clockPresent = true;
  bool clockLost = false;
  bool videoSignalLost = false;
  int32_t clockMissCount = 0;
  int32_t videoMissCount = 0;
};

// The same test as TrackingModeState::IsAnySourceRecording for callers
// without the object.
bool IsAnySourceRecording(const TrackingSourceTable* sources);
