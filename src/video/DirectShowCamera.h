// A capture device driven as a small graph: the device ("DFK 21F04"), a
// 4:1:1-to-RGB conversion stage and a null sink that drops every frame.
// CameraImageProperties keeps the device's brightness, contrast, saturation,
// sharpness and exposure ranges and converts the program's 0..255 scale.
#pragma once

#include <cstdint>
#include <memory>

#include "devices/v4l2/V4l2Device.h"

class CameraImageProperties {
 public:
  CameraImageProperties() = default;

  // The controls the properties act on (null: every device operation is skipped).
  void Attach(v4l2::Device* device) { device_ = device; }
  void Detach() { device_ = nullptr; }

  void ReadRangesAndApplyDefaults();
  // The program's 0..255 scale of the device's own range.
  int GetBrightness();
  int GetContrast();
  int GetSaturation();
  int GetSharpness();
  void SetBrightness(int u, bool automatic);
  void SetContrast(int u, bool automatic);
  void SetSaturation(int u);
  void SetSharpness(int u);
  // Exposure in the device's own units.
  int GetExposure();
  void SetExposure(int v, bool automatic);
  // Each value back to the device's default, in automatic mode.
  void ApplyDefaultBrightness();
  void ApplyDefaultContrast();
  void ApplyDefaultSaturation();
  void ApplyDefaultSharpness();
  void ApplyDefaultExposure();
  // The current value set again in the mode its flag gives.
  void ApplyBrightnessMode();
  void ApplyContrastMode();
  void ApplyExposureMode();
  bool GetAutoBrightness() const { return autoBrightness_; }
  void SetAutoBrightness(bool on) { autoBrightness_ = on; }
  bool GetAutoExposure() const { return autoExposure_; }
  void SetAutoExposure(bool on) { autoExposure_ = on; }
  // What a source's settings reset does: automatic brightness, exposure and
  // contrast, then every default applied.
  void ResetToDefaults();

  struct Range {
    int32_t minimum, maximum, defaultValue;
  };
  Range BrightnessRange() const { return brightness_; }

  // The program's 0..255 scale and a device range, in single precision.
  static int ToScale(int32_t v, const Range& r);
  static int32_t FromScale(int u, const Range& r);

 private:
  void ReadRange(uint32_t id, Range& r);
  void Set(uint32_t id, int32_t value, bool automatic);
  int GetScaled(uint32_t id, const Range& r);
  // The device's own value of a control, 0 without the device.
  int32_t GetRaw(uint32_t id);

  Range brightness_{0, 511, 0};
  Range contrast_{0, 255, 80};
  Range saturation_{0, 255, 64};
  Range sharpness_{0, 255, 64};
  int32_t unused_[3] = {0, 0, 0};
  Range exposure_{-11, -5, -5};
  bool autoExposure_ = true;
  bool autoBrightness_ = true;
  v4l2::Device* device_ = nullptr;
};

class DirectShowCamera {
 public:
  static constexpr const char* kDeviceName = "DFK 21F04";
  static constexpr const char* kModelName = "IS - DFK 21F04";

  DirectShowCamera() = default;
  ~DirectShowCamera();
  DirectShowCamera(const DirectShowCamera&) = delete;
  DirectShowCamera& operator=(const DirectShowCamera&) = delete;

  // 0 on success, 1 when no such device exists, else the error of the graph.
  int Open(int target, int slot);
  void Run();
  void Stop();
  bool IsOpen() const { return target_ != 0; }
  void Close();

  CameraImageProperties& ImageProperties() { return properties_; }
  bool IsRunning() const { return device_ && device_->IsStreaming(); }
  int GetSlot() const { return slot_; }

 private:
  CameraImageProperties properties_;
  int32_t target_ = 0;
  std::unique_ptr<v4l2::Device> device_;  // the capture stage
  bool converterReady_ = false;           // 4:1:1 to RGB, into the null sink
  bool mediaControl_ = false;
  int32_t slot_ = 0;
};
