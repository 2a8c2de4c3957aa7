// What the application-wide tracking mode state needs of the video sources:
// the global source table (kind, started kinds, switched-on slots, the
// sources and their engines), the display windows, the experiment list and
// the sync-output rows. The source table implements it.
#pragma once

#include <QString>
#include <cstdint>

#include "platform/Lock.h"

// One source slot's source and engine as the state's queries and all-source
// operations use them.
class TrackingSource {
 public:
  virtual ~TrackingSource() = default;

  virtual int32_t GetSourceType() const = 0;  // -1: slot not in use
  virtual bool IsLiveCamera() const = 0;
  virtual bool HasEngine() const = 0;
  virtual platform::CriticalSection& GetEngineLock() = 0;

  // Engine state.
  virtual bool IsRecordingActive() const = 0;
  virtual bool IsRecordingPaused() const = 0;
  virtual bool IsRecording() const = 0;  // recording files open
  virtual bool IsArmedForRemoteControl() const = 0;
  virtual void SetArmedForRemoteControl(bool armed) = 0;
  virtual bool IsClockDetected() const = 0;
  virtual bool IsRetrackAviMode() const = 0;
  virtual bool IsVideoFileLoaded() const = 0;
  virtual bool GetOutOfSync() const = 0;

  // Tracking.
  virtual void SetTrackingMode(int32_t mode) = 0;
  virtual void ResetBodyTracking() = 0;
  virtual void UpdateLedColorModel() = 0;
  virtual void ResetLedTracking() = 0;
  virtual void ResetMarkerTracking() = 0;
  // The events' states and output lines back to rest: an event of the old
  // mode must not hold its line.
  virtual void ResetEventsAndLines() = 0;
  // Clear the track images / overlay, handing them to the display when
  // `refreshView` (the source's video view exists).
  virtual void ClearTracks(bool refreshView) = 0;
  virtual void ClearOverlay(bool refreshView) = 0;

  // Recorder values.
  virtual QString GetRecordingFolder() const = 0;
  virtual QString GetTemporaryAviPath() const = 0;
  virtual QString GetTemporaryDvtPath() const = 0;
  virtual QString GetAviDisplayName() const = 0;
  virtual QString GetDvtDisplayName() const = 0;
  virtual double GetFreeDiskSpace() const = 0;
  virtual double GetRecordedTime() const = 0;
  virtual double GetRemainingTime() const = 0;
  virtual int64_t GetAviFileSize() const = 0;

  // Recording.
  virtual void StartRecordingAt(int64_t stamp) = 0;
  virtual void PauseRecordingAt(int64_t stamp) = 0;
  virtual void ResumeRecordingAt(int64_t stamp) = 0;
  virtual void StopRecordingAt(int64_t stamp) = 0;
  // The armed recording starts on its first frame taken at or after the
  // stamp.
  virtual void RequestRecording(int64_t stamp) = 0;
  virtual void PrepareRecording() = 0;
  virtual void AbortRecording() = 0;
  virtual void CloseRecordingFiles() = 0;
  virtual void UpdateFreeDiskSpace() = 0;
};

class TrackingSourceTable {
 public:
  static constexpr int32_t kKindCameras = 1;
  static constexpr int32_t kKindFiles = 2;
  static constexpr int32_t kMaxSlots = 8;

  virtual ~TrackingSourceTable() = default;

  virtual int32_t GetSourceCount() const = 0;
  virtual int32_t GetSourceKind() const = 0;  // 1 cameras, 2 files, else none
  virtual bool IsKindStarted(int32_t kind) const = 0;
  virtual bool IsSlotSwitchedOn(int32_t kind, int32_t slot) const = 0;
  // Null when the slot holds no source.
  virtual TrackingSource* GetSource(int32_t slot) const = 0;
  virtual bool IsAnyFileSourceOpen() const = 0;

  virtual bool IsDisplayWindowCreated() const = 0;
  virtual bool IsVideoViewCreated(int32_t slot) const = 0;
  virtual int32_t GetCurrentExperimentIndex() const = 0;

  // The sync-output rows of the I/O card.
  virtual platform::CriticalSection& GetSyncOutputLock() = 0;
  virtual void SetSyncOutputRow(int32_t slot, int32_t flag, int32_t framesBetweenPulses) = 0;
};
