// A digital output device for event tests: remembers which lines are at
// their active level and records every write as "+line" (active) or
// "-line" (inactive).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "events/DigitalOutputLines.h"

class FakeOutputLines : public DigitalOutputLines {
 public:
  bool ready = true;
  std::map<int, bool> active;
  std::vector<std::string> writes;
  std::vector<int> cleared;

  bool IsDeviceFound() const override { return ready; }
  void SetLineActive(int line) override {
    active[line] = true;
    writes.push_back("+" + std::to_string(line));
  }
  void SetLineInactive(int line) override {
    active[line] = false;
    writes.push_back("-" + std::to_string(line));
  }
  bool IsLineActive(int line) const override {
    auto it = active.find(line);
    return it != active.end() && it->second;
  }
  void ResetAllLines() override { writes.push_back("reset"); }
  void ClearLineEntry(int line) override { cleared.push_back(line); }
};
