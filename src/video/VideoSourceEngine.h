// What the video sources, their frame threads and the media timer's file
// steps call on a source's engine. SourceEngine implements it; the sources
// reach the engine only through it.
#pragma once

#include <cstdint>
#include <memory>
#include <QString>
#include <string>

#include "devices/flycapture2/FlyCapture2.h"
#include "platform/Lock.h"

class QObject;

class VideoSourceEngine {
 public:
  virtual ~VideoSourceEngine() = default;

  // The engine lock: held by a frame thread for one whole frame, by a
  // file-frame thread for one whole step and by the user interface around
  // every engine change.
  virtual platform::CriticalSection& EngineLock() = 0;

  // Lifecycle and frame size.
  // False when the engine could not be opened (it stays closed).
  virtual bool Init(int slot, int cameraCount, int width, int height) = 0;
  virtual void ChangeFrameSize(int width, int height, bool reset) = 0;
  virtual void SetVideoWindowAttached(bool attached) = 0;
  virtual void SetSourceType(int type) = 0;
  virtual void SetOutputMode(int mode) = 0;
  // The window that receives the engine's posted notices (the main frame).
  virtual void SetNotifyWindow(QObject* window) = 0;

  // Camera set-up.
  virtual void SetCameraModelCode(int code) = 0;
  virtual void CalibrateCameraClock() = 0;
  virtual void RequestBufferRebuild() = 0;
  virtual void RequestLayerRedraw() = 0;
  virtual void RequestCameraClockReference() = 0;
  virtual void SetFileRefreshRequest() = 0;
  virtual void SetCameraFrameRate(int fps) = 0;
  virtual int GetCameraFrameRate() const = 0;
  virtual void SetMaxRecordingRate(int fps) = 0;
  virtual int GetMaxRecordingRate() const = 0;
  virtual void ClearImageNoise() = 0;
  virtual void ResetFrameCounter() = 0;
  virtual bool IsFreeRunning() const = 0;
  virtual bool IsTriggered() const = 0;
  virtual void SetTriggerMode(bool triggered) = 0;
  virtual void ResetEventOutputs() = 0;

  // Frame steps (called with the engine lock held).
  virtual void ProcessAvtFrame(const uint8_t* image, uint32_t cycleTimeStamp, uint32_t frameNumber) = 0;
  virtual void ProcessPgrFrame(const uint8_t* image, const FlyCapture2::TimeStamp& stamp, uint32_t frameCounter) = 0;
  virtual void AdvanceFilePlayback() = 0;
  // The camera gives no further frame (its capture stopped, or no frame
  // came within the frame thread's wait): what waited for a frame acts now.
  virtual void ActOnWaitingCommandsAtStop() = 0;

  // Video files.
  virtual bool IsVideoFileLoaded() const = 0;
  virtual QString GetVideoFilePath() const = 0;
  // 0 when the file was opened; otherwise the reader's failure code.
  virtual int32_t OpenVideoFile() = 0;
  virtual int32_t GetFileFrameRate() const = 0;
  virtual void SetTrackingFrameRate(int32_t fps) = 0;
  virtual int64_t GetFilePosition() const = 0;
  virtual int32_t GetFileFrameCount() const = 0;
  virtual int GetPlaybackState() const = 0;  // 1 stopped
  virtual bool IsRetracking() const = 0;
  virtual void SetShowAndStatusFlags() = 0;  // the master source at its file's end
  virtual void ResetFilePlayback() = 0;
  virtual void CloseVideoFile(bool forgetPath) = 0;
  // The media timer's tick: the frame the file source plays from, and the
  // fresh pass from the first frame (nothing read yet) when playback rewinds.
  virtual void SetPlaybackFrame(int32_t frame) { (void)frame; }
  virtual void RewindFilePlayback() {}
  // Playback that repeats: the events start again as at the first pass
  // (pending zone sequences cancelled, events and their outputs reset).
  virtual void ResetEventsForReplay() {}

  // Defaults of a source's settings, in the order a settings reset uses.
  virtual void SetCoordinateSending(int on) = 0;
  virtual void SetDvtOutput(bool on) = 0;
  virtual void SetAviOutput(bool on) = 0;
  virtual void SetSpeedWindow(int frames) = 0;
  virtual void ResetRecordingRateToTracking() = 0;
  virtual void CancelRecordingRequest() = 0;
  virtual void SetDefaultCompression() = 0;
  virtual void HideRecordedTexts() = 0;  // time code, file name, results not drawn into recordings
  virtual void ResetCalibrationView() = 0;
  virtual void ReinitWholeBody() = 0;
  virtual void SetAutoLedColors(bool on) = 0;
  virtual void InitLedObjects() = 0;
  virtual void InitMarkerObjects() = 0;
  virtual void ResetAveragedCogDefaults() = 0;
  virtual void ResetOverlayDefaults() = 0;
  virtual void SetDefaultSyncOutputs() = 0;

  // Tracking.
  virtual void RebuildArenaMask() = 0;
  virtual void ResetTracker() = 0;  // of the engine's tracking mode
  virtual int GetTrackEventCount() const = 0;
  virtual void UpdateLinkWordCount() = 0;

  // The engine's recorder; false when it has none.
  virtual bool HasRecorder() const = 0;
  virtual int GetRecorderCompression() const = 0;
  virtual QString GetRecordingFolder() const = 0;
  virtual bool CheckRecordingDrive() = 0;
  virtual bool HasDiskSpace() = 0;
  virtual bool IsDvtFileOpen() const = 0;
  virtual bool WritesOutput() const = 0;
};

// Makes the engine of a source; installed by whoever provides SourceEngine
// (tests install their own). Without a factory a source has no engine.
using VideoSourceEngineFactory = std::unique_ptr<VideoSourceEngine> (*)();
void SetVideoSourceEngineFactory(VideoSourceEngineFactory factory);
VideoSourceEngineFactory GetVideoSourceEngineFactory();

// The digital I/O board as the sources see it; null when none is installed.
class SourceIoBoard {
 public:
  virtual ~SourceIoBoard() = default;
  virtual void SetNotifyWindow(QObject* window) = 0;
  virtual bool IsDetected() const = 0;
  virtual bool IsClockRunning() const = 0;
  virtual void SetClockRate(int fps) = 0;
};
void SetSourceIoBoard(SourceIoBoard* board);
SourceIoBoard* GetSourceIoBoard();
