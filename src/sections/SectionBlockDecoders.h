// Block decoders for readers that walk a recording's block set without
// applying it (the Extractor): each block read through the one layout its
// section's codec uses, so that no reader keeps offsets of its own. A field
// the block is too short for reads 0.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class SettingsBlock;

// Section 1004, the view information of one source's stream.
struct ViewInfoBlock {
  int32_t view = 0;
  int32_t sourceType = 0;
  int32_t arenas = 0;
  float transparency = 0;
  int32_t zoneSeqs = 0;
  int32_t events = 0;
};
ViewInfoBlock DecodeViewInfoBlock(const SettingsBlock& block);

// One tracking event of layout 1031, 1054, 1078 or 1083 (the block's id
// chooses). Times in seconds for 1031 and 1054, in frames for 1078 and 1083.
struct TrackEventBlock {
  int32_t index = 0;
  std::string name;  // Latin-1, up to the first NUL or the field's width
  std::array<uint8_t, 3> colour{};
  int32_t animation = 0;
  int32_t target = 0;
  int32_t zoneOrSequence = 0;
  double threshold = 0;
  double tolerance = 0;
  bool timeInSeconds = false;
  double timeSeconds = 0;
  int32_t timeFrames = 0;
  int32_t condition = 0;
  int32_t averaged = 0;
  int32_t activeLed = 0, activeMarker = 0;
  std::array<int32_t, 2> ledVector{}, markerVector{};
  bool hasConnections = false;
  std::array<int32_t, 2> ledConnection{}, markerConnection{};
  bool hasHead = false;
  int32_t headType = 0, headZone = 0;
  std::array<int32_t, 4> ledHead{}, markerHead{};  // left, right, nose, neck
  int32_t line = 0;
  int32_t signalType = 0;
  double pulse = 0;
};
// false for a block of another id.
bool DecodeTrackEventBlock(const SettingsBlock& block, TrackEventBlock& out);
