// A session's arena-and-zones file (.tvsc): the geometry of the source's
// arena and zones when the session was recorded or last edited. Encoded
// from an arena, parsed whole with the byte range of every record (so the
// update kinds copy records unchanged), applied to an arena by position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ZQM_Arena;
class ZQM_BasicZOI;
class ZQM_Shape;
struct ZQM_Frame;

constexpr int64_t kMaxSessionArenaFileSize = 64ll << 20;

struct ArenaFileShape {
  int32_t type = 0, operation = 0;
  float centreX = 0, centreY = 0, halfWidth = 0, halfHeight = 0, angle = 0;
  std::vector<double> points;  // x, y pairs of a polygon
  size_t begin = 0, end = 0;   // the record's bytes
};

struct ArenaFileZone {
  int32_t index = 0, kind = 0, ledNumber = -1, markerNumber = -1;
  std::vector<ArenaFileShape> shapes;
  size_t begin = 0, countAt = 0, end = 0;  // record start, its shape count field, record end
};

struct ArenaFileLayout {
  int32_t present = 0;
  int32_t index = 0;
  std::vector<ArenaFileShape> shapes;
  size_t zoneCountAt = 0;  // the offset of Z
  std::vector<ArenaFileZone> zones;
};

enum class ArenaFileParse { Ok, NoArena, Malformed };

// Parses the whole file. Malformed: cut anywhere, a negative count or one
// the bytes cannot hold, a shape type outside 0-3, a zone kind other than 4
// or 5, a coordinate, size or angle that is not finite or beyond 1e7, or
// bytes after the last zone.
ArenaFileParse ParseSessionArenaFile(const std::vector<uint8_t>& bytes, ArenaFileLayout& out);

// The file for the arena (null: no arena, 4 bytes).
std::vector<uint8_t> EncodeSessionArena(const ZQM_Arena* arena);
// One shape's record; `dynamicCircle` writes centre 0, 0 and angle 0.
void AppendShapeRecord(std::vector<uint8_t>& out, const ZQM_Shape& shape, bool dynamicCircle = false);
void AppendZoneRecord(std::vector<uint8_t>& out, const ZQM_BasicZOI& zone);

struct ArenaApplyResult {
  bool arenaChanged = false;  // counts differ: the rest was not applied
};
// Applies the file's geometry to the arena by position (a record whose type
// differs from the shape's is skipped), stopping at the first count that
// differs. `frame` may be null.
ArenaApplyResult ApplySessionArena(const ArenaFileLayout& file, ZQM_Arena* arena, const ZQM_Frame* frame);
// Compares the counts only: true when they differ. No arena in the source
// ends the check without a difference.
bool SessionArenaDiffers(const ArenaFileLayout& file, const ZQM_Arena* arena, bool withZones);
