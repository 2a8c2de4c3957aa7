// A small V4L2-style capture layer for the DirectShow camera driver: device
// nodes with card names, integer controls with range and default, companion
// automatic-mode controls, a format and stream on/off. It runs over the
// simulated devices of the device file (family v4l2); no kernel device is
// opened.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace v4l2 {

// Control ids (user class and camera class, as V4L2 numbers them; the
// automatic companions of contrast, saturation and sharpness are private).
constexpr uint32_t kCidBrightness = 0x00980900;
constexpr uint32_t kCidContrast = 0x00980901;
constexpr uint32_t kCidSaturation = 0x00980902;
constexpr uint32_t kCidAutoBrightness = 0x00980920;
constexpr uint32_t kCidSharpness = 0x0098091b;
constexpr uint32_t kCidExposureAuto = 0x009a0901;
constexpr uint32_t kCidExposureAbsolute = 0x009a0902;
constexpr uint32_t kCidAutoContrast = 0x08000001;
constexpr uint32_t kCidAutoSaturation = 0x08000002;
constexpr uint32_t kCidAutoSharpness = 0x08000003;

constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kPixY41P = FourCC('Y', '4', '1', 'P');  // YUV 4:1:1 packed
constexpr uint32_t kPixRgb24 = FourCC('R', 'G', 'B', '3');

// Result codes: 0 success, else an errno value.
constexpr int kOk = 0;

struct QueryCtrl {
  uint32_t id = 0;
  int32_t minimum = 0, maximum = 0, step = 1, defaultValue = 0;
};

struct DeviceNode {
  std::string path;  // "/dev/videoN" of the simulated device
  std::string card;  // the device's name
};

// Lists the simulated capture devices (re-read from the device file).
std::vector<DeviceNode> EnumerateDevices();

namespace sim {
class Node;
}

class Device {
 public:
  Device();
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  int Open(const std::string& path);
  void Close();
  bool IsOpen() const { return node_ != nullptr; }
  int QueryControl(QueryCtrl* q) const;
  int GetControl(uint32_t id, int32_t* value) const;
  int SetControl(uint32_t id, int32_t value);
  int SetFormat(uint32_t fourcc, uint32_t width, uint32_t height);
  uint32_t Format() const;
  int StreamOn();
  int StreamOff();
  bool IsStreaming() const;

 private:
  std::shared_ptr<sim::Node> node_;
};

namespace sim {
// How many SetControl calls reached node `path` (for tests), -1 when unknown.
int ControlWrites(const std::string& path);
}  // namespace sim

}  // namespace v4l2
