// The simulated NI-DAQmx system with one USB-6501 ("Dev1"), as a devices
// file's [nidaqmx] section gives it, from the next open of the digital lines
// for the life of the object; and the levels written to its lines.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "devices/nidaqmx/SimNiDaqmx.h"

namespace testsupport {

class SimDigitalLines {
 public:
  SimDigitalLines() {
    devices::SimDaqmxDesc desc;
    desc.present = true;
    nidaqmx::sim::Install(desc);
  }
  ~SimDigitalLines() { nidaqmx::sim::Install(std::nullopt); }
  SimDigitalLines(const SimDigitalLines&) = delete;
  SimDigitalLines& operator=(const SimDigitalLines&) = delete;

  static std::string Channel(int line) {
    return "Dev1/port" + std::to_string(line / 8) + "/line" + std::to_string(line % 8);
  }
  void Clear() { nidaqmx::sim::ClearRecord(); }
  // Levels written to `line` since the open or the last clear, in order.
  std::vector<int> Levels(int line) const {
    std::vector<int> out;
    for (const nidaqmx::sim::LineWrite& w : nidaqmx::sim::Writes())
      if (w.channel == Channel(line)) out.push_back(w.level);
    return out;
  }
};

}  // namespace testsupport
