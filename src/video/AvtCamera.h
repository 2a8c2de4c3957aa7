// Drives one AVT FireWire camera of a source slot through FireGrab: model
// image format and defaults, shutter inside the frame period, isochronous
// packet size, the frame buffers, and start and stop of the transfer.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "devices/firegrab/FGCamera.h"
#include "imaging/ZeroedMemory.h"
#include "platform/Lock.h"
#include "video/CameraSettingsRecords.h"

class AvtCamera {
 public:
  static constexpr int kFrameBufferCount = 100;
  static constexpr uint32_t kRegUniqueIdLow = 0xf0000410;
  static constexpr uint32_t kRegStopStatus = 0xf1000104;
  static constexpr uint32_t kRegTimebase = 0xf1000208;
  static constexpr uint32_t kRegExtShutter = 0xf100020c;
  static constexpr uint32_t kRegSoftReset = 0xf1000510;
  static constexpr uint32_t kSoftResetBit = 0x2000000u;
  static constexpr uint32_t kRegAdvanced610 = 0xf1000610;
  static constexpr uint32_t kRegAdvanced620 = 0xf1000620;
  static constexpr uint32_t kRegAdvanced630 = 0xf1000630;
  // Reads of the stop status before a Guppy stop gives up waiting.
  static constexpr int kGuppyStopPollLimit = 2000;
  // The rate a camera runs at unless the bus's share allows less.
  static constexpr int32_t kDefaultFrameRate = 30;

  AvtCamera();
  ~AvtCamera();
  AvtCamera(const AvtCamera&) = delete;
  AvtCamera& operator=(const AvtCamera&) = delete;

  // Read by the notification callback through the context pointer: keep
  // the slot index the first field.
  int32_t slotIndex = 0;
  int32_t outputMode = 0;
  int32_t sameModelCount = 0;

  bool Open();
  void SetDefaultFrameRateAndSetup();
  void SetupModel();
  void ApplySettings(const AvtCameraSettings& s);
  // The camera's values as a settings record (what ApplySettings puts back).
  AvtCameraSettings TakeSettings() const;
  void UpdateShutterLimits(bool reset);
  uint32_t ComputePacketSize();
  uint32_t ApplyCommonPacketSize();
  void AllocateFrameBuffers();
  void SetTrigger(bool on);
  void WriteAdvancedRegisters();
  void PrepareAndStart(bool stopped);
  uint32_t StartCapture();
  void StopCapture();
  void DiscardFrames();
  void Reset();
  // The camera says it has come back from its soft reset and takes
  // commands; false while it is busy, not connected, or cannot tell.
  bool IsReady() const;
  void Close(bool exitModule);

  // The FireGrab camera that frame threads take frames from (null when closed).
  CFGCamera* GetFireGrabCamera() const { return camera_.get(); }
  // Held by a frame thread from taking a frame until it has put it back;
  // the capture (and with it the frames' buffers) closes only under it.
  platform::CriticalSection& FrameUseLock() { return frameUse_; }
  bool IsConnected() const { return connected_; }
  const char* GetModelName() const { return modelName_; }
  uint32_t GetUniqueIdLow() const { return uniqueIdLow_; }

  bool IsStingrayF033C() const;
  bool IsPikeF032C() const;
  bool IsPikeF100C() const;
  bool IsPike() const { return IsPikeF032C() || IsPikeF100C(); }
  bool IsGuppyF033C() const;

  uint32_t GetBrightness() const { return brightness_.IsValue; }
  uint32_t GetBrightnessMin() const { return brightness_.MinValue; }
  uint32_t GetBrightnessMax() const { return brightness_.MaxValue; }
  void SetBrightness(uint32_t v);
  void SetBrightnessValue(uint32_t v) { brightness_.IsValue = v; }
  bool GetAutoBrightness() const { return autoBrightness_; }
  void SetAutoBrightness(bool on);
  uint32_t GetGain() const { return gain_.IsValue; }
  uint32_t GetGainMin() const { return gain_.MinValue; }
  uint32_t GetGainMax() const { return gain_.MaxValue; }
  void SetGain(uint32_t v);
  bool GetAutoGain() const { return autoGain_; }
  void SetAutoGain(bool on);
  uint32_t GetGamma() const { return gamma_.IsValue; }
  void SetGamma(uint32_t v);
  uint32_t GetHue() const { return hue_.IsValue; }
  uint32_t GetHueMin() const { return hue_.MinValue; }
  uint32_t GetHueMax() const { return hue_.MaxValue; }
  void SetHue(uint32_t v);
  uint32_t GetSaturation() const { return saturation_.IsValue; }
  uint32_t GetSaturationMin() const { return saturation_.MinValue; }
  uint32_t GetSaturationMax() const { return saturation_.MaxValue; }
  void SetSaturation(uint32_t v);
  uint32_t GetSharpness() const { return sharpness_.IsValue; }
  uint32_t GetSharpnessMin() const { return sharpness_.MinValue; }
  uint32_t GetSharpnessMax() const { return sharpness_.MaxValue; }
  void SetSharpness(uint32_t v);
  uint32_t GetWhiteBalanceCb() const { return wbCb_.IsValue; }
  uint32_t GetWhiteBalanceCbMin() const { return wbCb_.MinValue; }
  uint32_t GetWhiteBalanceCbMax() const { return wbCb_.MaxValue; }
  void SetWhiteBalanceCb(uint32_t v);
  void SetWhiteBalanceCbValue(uint32_t v) { wbCb_.IsValue = v; }
  uint32_t GetWhiteBalanceCr() const { return wbCr_.IsValue; }
  uint32_t GetWhiteBalanceCrMin() const { return wbCr_.MinValue; }
  uint32_t GetWhiteBalanceCrMax() const { return wbCr_.MaxValue; }
  void SetWhiteBalanceCr(uint32_t v);
  void SetWhiteBalanceCrValue(uint32_t v) { wbCr_.IsValue = v; }
  bool GetAutoWhiteBalance() const { return autoWhiteBalance_; }
  void SetAutoWhiteBalance(bool on);
  int32_t GetShutter() const { return shutter_; }
  int32_t GetShutterMin() const { return shutterMin_; }
  int32_t GetShutterMax() const { return shutterMax_; }
  void SetShutter(int32_t us);
  uint32_t GetFrameWidth() const { return width_.IsValue; }
  void SetFrameWidth(uint32_t w);
  uint32_t GetFrameHeight() const { return height_.IsValue; }
  void SetFrameHeight(uint32_t h);
  int32_t GetFrameRate() const { return frameRate_; }
  int32_t GetMaxFrameRate() const { return frameRateCeiling_; }
  void SetFrameRateValue(int32_t fps) { frameRate_ = fps; }
  bool GetTrigger() const { return trigger_; }
  uint32_t GetPacketSize() const { return packet_.IsValue; }
  uint32_t GetTimebaseWord() const { return timebaseWord_; }
  int32_t GetTimebase() const { return timebase_; }
  uint32_t GetFrameBufferSize() const { return frameBufferSize_; }

  // Number of AvtCamera objects that hold the FireGrab module open.
  static int ModuleUsers();

 private:
  void FreeFrameBuffers();
  uint32_t Send(uint16_t param, uint32_t value);
  void ReadInfo(uint16_t param, FGPINFO& info);
  // Stores and sends a frame width or height, keeping it only when the
  // camera takes it: the engine's buffers follow the size kept, and a size
  // the camera refused is not the size of the frames it delivers.
  void SendFrameSize(uint16_t param, FGPINFO& info, uint32_t size);
  void WriteShutterRegister();

  std::unique_ptr<CFGCamera> camera_;
  platform::CriticalSection frameUse_;
  std::atomic<bool> connected_{false};  // read by the frame threads
  bool holdsModule_ = false;
  char modelName_[52] = {};
  uint32_t uniqueIdLow_ = 0;
  bool ownFrameBuffers_ = true;
  int32_t frameRate_ = 30;
  int32_t frameRateCeiling_ = 30;
  FGPINFO width_, height_, packet_;
  bool trigger_ = false;
  FGPINFO brightness_;
  bool autoBrightness_ = false;
  FGPINFO gain_;
  bool autoGain_ = false;
  ZeroedBlock frameBuffers_[kFrameBufferCount];
  uint32_t frameBufferSize_ = 0;
  uint32_t timebaseWord_ = 0;
  int32_t timebase_ = 0;
  int32_t shutter_ = 0;
  int32_t shutterMin_ = 0;
  int32_t shutterMax_ = 0;
  FGPINFO wbCb_, wbCr_;
  bool autoWhiteBalance_ = false;
  FGPINFO gamma_, saturation_, sharpness_, hue_;
};

// The FireGrab notification: frames ready on the camera whose AvtCamera is
// the argument sets that slot's frame-ready event.
void AvtNotificationCallback(void* moduleContext, uint32_t code, void* argument);
