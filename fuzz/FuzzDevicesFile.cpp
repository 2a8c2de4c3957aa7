// Feeds arbitrary text as the simulated devices file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "devices/SimDeviceConfig.h"

// Parses the input as text, then reads the result back by family and by camera, so that the parsed
// lists and strings are used too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const devices::SimDeviceConfig cfg =
      devices::ParseSimDeviceConfig(std::string(reinterpret_cast<const char*>(data), size));
  size_t sum = 0;
  for (devices::SimFamily f : {devices::SimFamily::FireGrab, devices::SimFamily::FlyCapture2, devices::SimFamily::V4l2})
    sum += cfg.OfFamily(f).size();
  for (const devices::SimCameraDesc& c : cfg.cameras) sum += c.model.size() + size_t(c.fps > 0);
  // The volatile store keeps the compiler from dropping the reads above.
  static volatile size_t sink;
  sink = sum;
  (void)sink;
  return 0;
}
