// A session's calibration file (.tvcb): 85 bytes of the source engine's
// pixel-to-distance calibration, whose first 13 bytes (use, units, type,
// bar colour) form the header that a units change patches alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class SourceEngine;
class ZQM_CalibrDirectView;

constexpr size_t kCalibrationFileSize = 85;
constexpr size_t kCalibrationHeaderSize = 13;

// The caller holds the engine's lock.
std::vector<uint8_t> EncodeSessionCalibration(const SourceEngine& engine);
std::vector<uint8_t> EncodeSessionCalibrationHeader(const SourceEngine& engine);
// Loads a whole file into the engine (false, nothing changed, unless it
// holds the 85 bytes). A type outside 0-2 is skipped, the rest applied.
bool ApplySessionCalibration(const std::vector<uint8_t>& bytes, SourceEngine& engine);
// The same file into a calibration of its own (a replay's copy): use,
// units, type, bars and lengths, scales recomputed. False, nothing changed,
// unless it holds the 85 bytes.
bool ApplySessionCalibrationToView(const std::vector<uint8_t>& bytes, ZQM_CalibrDirectView& view);
