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
  // Active-high lines: the physical level is the active flag. A line never
  // written has no recorded level yet, so it is written.
  bool DriveLineActive(int line, bool on) override {
    auto it = active.find(line);
    if (it != active.end() && it->second == on)
      return false;
    on ? SetLineActive(line) : SetLineInactive(line);
    return true;
  }
  bool DriveLineLevel(int line, bool high) override { return DriveLineActive(line, high); }
  void ClearLineEntry(int line) override { cleared.push_back(line); }
};
