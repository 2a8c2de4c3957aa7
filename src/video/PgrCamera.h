// Drives one Point Grey camera of a source slot through FlyCapture2: a fixed
// 752 x 480 Format 7 image, frame rate, brightness, gain, shutter and white
// balance, a time stamp and frame counter embedded in every image, and the
// image buffers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "devices/flycapture2/FlyCapture2.h"
#include "video/CameraSettingsRecords.h"

class PgrCamera {
 public:
  static constexpr int kImageBufferCount = 30;
  static constexpr int kFrameWidth = 752;
  static constexpr int kFrameHeight = 480;

  PgrCamera();
  ~PgrCamera();
  PgrCamera(const PgrCamera&) = delete;
  PgrCamera& operator=(const PgrCamera&) = delete;

  int32_t outputMode = 0;
  int32_t sameModelCount = 0;

  void SetIndex(int slot);
  int GetIndex() const { return slot_; }
  bool Open();
  void Setup();
  void ApplySettings(const PgrCameraSettings& s);
  void SetFrameRate(int fps);
  void SetFrameRateValue(int fps) { frameRate_ = fps; }
  void LimitShutter(bool force);
  void StartCapture();
  void StartCaptureUnlessStopped(bool stopped) {
    if (!stopped) StartCapture();
  }
  void StopCapture();
  void Close();

  // The FlyCapture2 camera the grab thread retrieves images from.
  FlyCapture2::Camera* GetCamera() const { return camera_.get(); }
  bool IsConnected() const { return connected_; }
  const char* GetModelName() const { return modelName_; }
  uint32_t GetSerialNumber() const { return serial_; }
  bool IsFireflyColor() const;
  bool IsFireflyMono() const;

  int GetBrightness();
  int GetBrightnessMin();
  int GetBrightnessMax();
  void SetBrightness(int v);
  bool GetAutoBrightness();
  void SetAutoBrightness(bool on);
  int GetGain();
  int GetGainMin();
  int GetGainMax();
  void SetGain(int v);
  float GetShutter();
  float GetShutterMin();
  float GetShutterMax();
  void SetShutter(float ms);
  int GetWhiteBalanceRed();
  int GetWhiteBalanceBlue();
  int GetWhiteBalanceMin();
  int GetWhiteBalanceMax();
  void SetWhiteBalance(int red, int blue);
  void SetWhiteBalanceRed(int red);
  void SetWhiteBalanceBlue(int blue);
  int GetFrameRate() const { return frameRate_; }
  int GetMaxFrameRate() const { return frameRateCeiling_; }
  int GetFrameWidth() const { return width_; }
  int GetFrameHeight() const { return height_; }
  void SetFrameWidth(int) {}
  void SetFrameHeight(int) {}

  // The recommended packet size the image buffers were made for (0: none).
  unsigned GetBufferImageSize() const { return imageSize_; }

 private:
  bool ReadProperty(FlyCapture2::PropertyType type, FlyCapture2::Property& cache, FlyCapture2::PropertyInfo* info);
  int ReadInt(FlyCapture2::PropertyType type, FlyCapture2::Property& cache);
  int RangeInt(FlyCapture2::PropertyType type, bool max);
  void WriteInt(FlyCapture2::PropertyType type, FlyCapture2::Property& cache, int v);
  void SetupFormat7(FlyCapture2::PixelFormat format);
  void AllocateImageBuffers(unsigned packetSize);
  void ReleaseImageBuffers();

  int32_t slot_ = 0;
  std::unique_ptr<FlyCapture2::Camera> camera_;
  std::atomic<bool> connected_{false};  // read by the frame threads
  bool ownImageBuffers_ = true;
  std::unique_ptr<uint8_t[]> imageBuffer_;
  unsigned imageSize_ = 0;
  char modelName_[100] = {};
  uint32_t serial_ = 0;
  int32_t frameRate_ = 30;
  int32_t frameRateCeiling_ = 30;
  int32_t width_ = 0;
  int32_t height_ = 0;
  FlyCapture2::Property brightness_, gain_, shutter_, whiteBalance_;
};
