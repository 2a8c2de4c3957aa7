// The saved camera settings that the settings loaders hand to a video source
// and that the camera drivers apply.
#pragma once

#include <cstdint>

struct AvtCameraSettings {
  int32_t frameRate = 30;
  int32_t frameWidth = 640;
  int32_t frameHeight = 480;
  int32_t gain = 0;
  bool autoWhiteBalance = true;
  int32_t whiteBalanceCr = 255;
  int32_t whiteBalanceCb = 255;
  bool autoBrightness = false;
  int32_t brightness = 0;
  int32_t shutter = 0;  // us
  int32_t gamma = 0;
  int32_t sharpness = 0;
  int32_t saturation = 255;
  int32_t hue = 40;
  bool trigger = false;
  bool autoGain = false;
};

struct PgrCameraSettings {
  int32_t frameRate = 30;
  int32_t gain = 0;
  bool autoBrightness = false;
  int32_t brightness = 0;
  int32_t whiteBalanceRed = 470;
  int32_t whiteBalanceBlue = 650;
  float shutter = 0;  // ms
  int32_t frameWidth = 752;
  int32_t frameHeight = 480;
};
