// One source slot: owns the slot's camera driver and its engine, knows the
// frame size and the windows, and starts, stops and re-configures the
// camera. The frame threads deliver every frame through it to the engine.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>

#include "video/AvtCamera.h"
#include "video/CameraSettingsRecords.h"
#include "video/DirectShowCamera.h"
#include "video/PgrCamera.h"
#include "video/VideoSourceEngine.h"

class QObject;

class VideoSource {
 public:
  VideoSource();
  ~VideoSource();
  VideoSource(const VideoSource&) = delete;
  VideoSource& operator=(const VideoSource&) = delete;

  // False when no engine could be made (no factory installed).
  bool CreateEngine(QObject* ownerWindow, QObject* viewWindow, int width, int height, int slot);

  void SetFrameSize(int width, int height, int displayWidth, int displayHeight, bool reset);
  void AttachView(QObject* ownerWindow, QObject* viewWindow);
  void DetachView();
  bool HasView() const { return ownerWindow_ && viewWindow_; }
  QString GetName() const { return name_; }
  uint32_t GetCameraId() const;
  bool HasStingrayCamera() const { return avt_ && avt_->IsStingrayF033C(); }
  bool HasPikeCamera() const { return avt_ && avt_->IsPike(); }

  int GetSourceType() const { return sourceType_.load(); }
  void SetSourceType(int type);

  void StartAvtCamera();
  void ApplyTriggerMode();
  void ApplyAvtFrameRate(int fps);
  void ApplyPgrFrameRate(int fps);
  void SetFrameRate(int fps);
  void StartPgrCamera();
  void ReconnectAvtCamera();
  void StartAvtCapture();
  void StopAvtCapture();
  void StartPgrCapture();
  // Stops the capture; the engine's commands waiting for a frame act then.
  void StopPgrCapture();
  // The capture device of the DirectShow driver: made when missing, opened
  // and run; the source is then named after it.
  void StartDirectShowCamera();
  void StopDirectShowCapture();
  // The settings reset (the camera's image properties back to theirs too).
  void ResetToDefaults();
  void ResetTracker();

  // The saved settings last handed in (not owned; null when none).
  void SetAvtCameraSettings(const AvtCameraSettings* s) { avtSettings_ = s; }
  void SetPgrCameraSettings(const PgrCameraSettings* s) { pgrSettings_ = s; }

  int GetSlot() const { return slot_.load(); }
  // Read by the frame threads while the user interface may replace them.
  VideoSourceEngine* GetEngine() const { return enginePtr_.load(); }
  AvtCamera* GetAvtCamera() const { return avtPtr_.load(); }
  PgrCamera* GetPgrCamera() const { return pgrPtr_.load(); }
  bool IsStartDeferred() const { return startDeferred_.load() != 0; }
  void SetStartDeferred(bool d) { startDeferred_.store(d ? 1 : 0); }
  int GetFrameWidth() const { return frameWidth_; }
  int GetFrameHeight() const { return frameHeight_; }
  int GetDisplayWidth() const { return displayWidth_; }
  int GetDisplayHeight() const { return displayHeight_; }
  QObject* GetViewWindow() const { return viewWindow_; }

 private:
  void ActAtCameraStop();
  void RecomputeDisplaySize();
  void ReapplyAvtPacketSize();
  void UpdateFrameWaitTimeout(int fps);
  // Display size from the camera's frame, the camera's rates into the
  // engine, and a new image-noise measurement.
  void TakeCameraRates(int fps, int maxFps);

  std::atomic<int32_t> slot_{0};
  QObject* viewWindow_ = nullptr;
  QObject* ownerWindow_ = nullptr;
  std::unique_ptr<AvtCamera> avt_;
  const AvtCameraSettings* avtSettings_ = nullptr;
  std::unique_ptr<PgrCamera> pgr_;
  std::unique_ptr<DirectShowCamera> directShow_;
  const PgrCameraSettings* pgrSettings_ = nullptr;
  int displayWidth_ = 0, displayHeight_ = 0;
  int frameWidth_ = 0, frameHeight_ = 0;
  QString name_;
  std::unique_ptr<VideoSourceEngine> engine_;
  std::atomic<int32_t> sourceType_{-1};
  std::atomic<VideoSourceEngine*> enginePtr_{nullptr};
  std::atomic<AvtCamera*> avtPtr_{nullptr};
  std::atomic<PgrCamera*> pgrPtr_{nullptr};
  std::atomic<uint8_t> startDeferred_{1};
};
