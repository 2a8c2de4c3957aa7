// The settings a recording carries, written as commented text in the line
// syntax of the text settings files (version number 30, its own section
// order, the older block layouts under their own ids). Nothing reads it back.
// Every block is read through its section's layout; a count read from a
// block is cut to what the program holds, a value the block lacks reads 0
// and a text ends at its first NUL or its field, with TAB, CR and LF as
// spaces, so that no line is ever split or shifted.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class SettingsBlockSet;

// What the text takes from the running program rather than the recording.
struct ExtractAppValues {
  bool connect3D = false;
  std::vector<std::pair<int32_t, int32_t>> connections3D;  // first and second marker
};

class ExtractSettingsWriter {
 public:
  // The text of every section present in the set. The counts below keep
  // their values from one call to the next.
  std::string Text(const SettingsBlockSet& set, int32_t view, const std::array<int32_t, 4>& version,
                   const ExtractAppValues& app);

  int ledCount = 0;
  int markerCount = 0;
  int zoneCount = 0;
  int zoneSeqCount = 0;
  int eventCount = 0;
};
