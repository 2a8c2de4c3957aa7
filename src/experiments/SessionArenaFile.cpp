/*
 * Turns an arena with its zones into the bytes of a session's arena file and back into geometry on
 * a live arena. Encoding runs through PutShape and PutZone, which the two Append functions share,
 * so a record appended alone has the same layout as one inside a whole file. Reading takes two
 * steps: ParseSessionArenaFile checks all bytes and fills a layout without touching an arena, then
 * ApplySessionArena or SessionArenaDiffers compares that layout with an arena by position. A
 * layout should reach them only after the parse returned Ok, since a malformed file leaves it
 * partly filled.
 */
#include "experiments/SessionArenaFile.h"

#include <algorithm>
#include <cmath>

#include "arena/ZQM_Arena.h"
#include "platform/ByteCodec.h"

using platform::ByteReader;
using platform::ByteWriter;

namespace {

// Type, operation, angle and point count, 4 bytes each; the other shapes take 28 bytes, so this is
// the lower bound ParseShapes checks a count against.
constexpr size_t kMinShapeRecord = 16;  // a polygon without points
// Far outside any image, yet safe for the integer conversions and the
// polygon clipper's fixed-point scale; NaN and infinities fail too.
constexpr double kMaxCoordinate = 1e7;

bool Sane(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxCoordinate; }

// Reads one record and notes where it begins and ends. Values are range-checked as they arrive,
// while the closing r.ok() catches a record cut short in its last fields.
bool ParseShape(ByteReader& r, ArenaFileShape& s) {
  s.begin = r.Position();
  s.type = r.I32();
  s.operation = r.I32();
  if (!r.ok()) return false;
  if (s.type >= 0 && s.type <= 2) {
    s.centreX = r.F32();
    s.centreY = r.F32();
    s.halfWidth = r.F32();
    s.halfHeight = r.F32();
    s.angle = r.F32();
    for (float v : {s.centreX, s.centreY, s.halfWidth, s.halfHeight, s.angle})
      if (!Sane(v)) return false;
  } else if (s.type == 3) {
    s.angle = r.F32();
    const int32_t p = r.I32();
    // The count is checked against the bytes left before the resize, so a damaged count cannot ask
    // for huge memory: 3 points need 48 bytes. The 64-bit product cannot overflow for any int32_t.
    if (!r.ok() || p < 0 || uint64_t(p) * 16 > r.Remaining()) return false;
    s.points.resize(size_t(p) * 2);
    for (double& v : s.points) {
      v = r.F64();
      if (!Sane(v)) return false;
    }
    if (!Sane(s.angle)) return false;
  } else {
    return false;
  }
  s.end = r.Position();
  return r.ok();
}

bool ParseShapes(ByteReader& r, int32_t count, std::vector<ArenaFileShape>& shapes) {
  if (count < 0 || uint64_t(count) * kMinShapeRecord > r.Remaining()) return false;
  shapes.resize(size_t(count));
  for (auto& s : shapes)
    if (!ParseShape(r, s)) return false;
  return true;
}

// Must write the fields in the order ParseShape reads them. A polygon stores its outline as
// doubles, the other shapes five floats.
void PutShape(ByteWriter& w, const ZQM_Shape& shape, bool dynamicCircle) {
  w.PutI32(shape.type);
  w.PutI32(shape.operation);
  if (shape.type == kArenaObjectPolygon) {
    w.PutF32(shape.angle);
    w.PutI32(int32_t(shape.outline.size()));
    for (const ContourVertex& v : shape.outline) {
      w.PutF64(v.x);
      w.PutF64(v.y);
    }
    return;
  }
  // Only the centre and angle of a circle are zeroed; its half sizes are kept and the record stays
  // 28 bytes long. Other shape types ignore the flag.
  const bool zeroed = dynamicCircle && shape.type == kArenaObjectCircle;
  w.PutF32(zeroed ? 0.0f : shape.centreX);
  w.PutF32(zeroed ? 0.0f : shape.centreY);
  w.PutF32(shape.halfWidth);
  w.PutF32(shape.halfHeight);
  w.PutF32(zeroed ? 0.0f : shape.angle);
}

// A static zone's fields take 12 bytes before its shapes, a dynamic one's 20, because the LED and
// marker numbers stand between kind and shape count.
void PutZone(ByteWriter& w, const ZQM_BasicZOI& zone) {
  w.PutI32(zone.zoneNumber);
  w.PutI32(zone.kind);
  if (zone.kind == kArenaObjectDynamicZone) {
    w.PutI32(zone.ledNumber);
    w.PutI32(zone.markerNumber);
  }
  w.PutI32(zone.ShapeCount());
  for (const auto& s : zone.shapes) PutShape(w, *s, false);
}

void Append(std::vector<uint8_t>& out, ByteWriter& w) {
  out.insert(out.end(), w.Buffer().begin(), w.Buffer().end());
}

// Geometry of one record into the shape of the same type.
void ApplyShape(const ArenaFileShape& f, ZQM_Shape& shape) {
  // Only geometry is taken over; the shape keeps its own operation.
  if (f.type != 3) {
    shape.centreX = f.centreX;
    shape.centreY = f.centreY;
    shape.halfWidth = f.halfWidth;
    shape.halfHeight = f.halfHeight;
    shape.angle = f.angle;
  } else if (auto* poly = dynamic_cast<ZQM_FreehandShape*>(&shape)) {
    const size_t p = f.points.size() / 2;
    poly->points.assign(p, {});
    for (size_t j = 0; j < p; ++j) {
      const float x = float(f.points[2 * j]), y = float(f.points[2 * j + 1]);
      poly->SetPoint(int32_t(j), x, y);
      // The first point seeds the box, so a box left from earlier points cannot widen the new one.
      // The casts cut towards zero (-2.7 gives -2) and fit an int32_t because the parse limits
      // coordinates to 1e7.
      if (j == 0) {
        poly->boxMinX = poly->boxMaxX = int32_t(x);
        poly->boxMinY = poly->boxMaxY = int32_t(y);
      } else {
        poly->boxMinX = std::min(poly->boxMinX, int32_t(x));
        poly->boxMaxX = std::max(poly->boxMaxX, int32_t(x));
        poly->boxMinY = std::min(poly->boxMinY, int32_t(y));
        poly->boxMaxY = std::max(poly->boxMaxY, int32_t(y));
      }
    }
    poly->NormalizePoints();
  }
  // Comes after the fields and points are in place, as it works from them.
  shape.RecomputeGeometry();
  shape.handlesShown = false;
}

}  // namespace

ArenaFileParse ParseSessionArenaFile(const std::vector<uint8_t>& bytes, ArenaFileLayout& out) {
  out = ArenaFileLayout{};
  ByteReader r(bytes);
  out.present = r.I32();
  if (!r.ok()) return ArenaFileParse::Malformed;
  // Anything after a present value of 0 or less is not looked at, so such a file is never
  // malformed.
  if (out.present <= 0) return ArenaFileParse::NoArena;
  out.index = r.I32();
  const int32_t s = r.I32();
  if (!r.ok() || !ParseShapes(r, s, out.shapes)) return ArenaFileParse::Malformed;
  out.zoneCountAt = r.Position();
  const int32_t z = r.I32();
  // A zone record takes at least its index, kind and shape count.
  if (!r.ok() || z < 0 || uint64_t(z) * 12 > r.Remaining()) return ArenaFileParse::Malformed;
  out.zones.resize(size_t(z));
  for (auto& zone : out.zones) {
    // The positions noted here, at countAt and at the end let a caller copy or replace a zone's
    // bytes without encoding it again.
    zone.begin = r.Position();
    zone.index = r.I32();
    zone.kind = r.I32();
    if (zone.kind == kArenaObjectDynamicZone) {
      zone.ledNumber = r.I32();
      zone.markerNumber = r.I32();
    } else if (zone.kind != kArenaObjectStaticZone) {
      return ArenaFileParse::Malformed;
    }
    zone.countAt = r.Position();
    const int32_t n = r.I32();
    if (!r.ok() || !ParseShapes(r, n, zone.shapes)) return ArenaFileParse::Malformed;
    zone.end = r.Position();
  }
  // Leftover bytes mean the counts and the content disagree.
  if (r.Remaining() != 0) return ArenaFileParse::Malformed;
  return ArenaFileParse::Ok;
}

std::vector<uint8_t> EncodeSessionArena(const ZQM_Arena* arena) {
  ByteWriter w(256);
  w.PutI32(arena ? 1 : 0);
  if (arena) {
    w.PutI32(arena->zoneNumber);
    w.PutI32(arena->ShapeCount());
    for (const auto& s : arena->shapes) PutShape(w, *s, false);
    w.PutI32(arena->ZoneCount());
    for (const auto& z : arena->zones) PutZone(w, *z);
  }
  return w.Take();
}

void AppendShapeRecord(std::vector<uint8_t>& out, const ZQM_Shape& shape, bool dynamicCircle) {
  ByteWriter w(64);
  PutShape(w, shape, dynamicCircle);
  Append(out, w);
}

void AppendZoneRecord(std::vector<uint8_t>& out, const ZQM_BasicZOI& zone) {
  ByteWriter w(128);
  PutZone(w, zone);
  Append(out, w);
}

// Works in file order and does not roll back: when the zone counts differ, the arena's own shapes
// have already been changed. A missing arena counts as changed here, whereas SessionArenaDiffers
// reports no difference for it.
ArenaApplyResult ApplySessionArena(const ArenaFileLayout& file, ZQM_Arena* arena, const ZQM_Frame* frame) {
  ArenaApplyResult result;
  if (file.present <= 0) return result;
  if (!arena || int32_t(file.shapes.size()) != arena->ShapeCount()) {
    result.arenaChanged = true;
    return result;
  }
  for (size_t i = 0; i < file.shapes.size(); ++i) {
    ZQM_Shape* shape = arena->Shape(int32_t(i));
    // A type mismatch skips this one record without setting arenaChanged.
    if (!shape || shape->type != file.shapes[i].type) continue;
    ApplyShape(file.shapes[i], *shape);
    arena->RebuildArea();
    if (frame) arena->ComputeBounds(*frame);
  }
  if (int32_t(file.zones.size()) != arena->ZoneCount()) {
    result.arenaChanged = true;
    return result;
  }
  for (size_t z = 0; z < file.zones.size(); ++z) {
    ZQM_BasicZOI* zone = arena->Zone(int32_t(z));
    // Checked zone by zone, so zones before the differing one keep the geometry just applied.
    if (int32_t(file.zones[z].shapes.size()) != zone->ShapeCount()) {
      result.arenaChanged = true;
      return result;
    }
    for (size_t i = 0; i < file.zones[z].shapes.size(); ++i) {
      ZQM_Shape* shape = zone->Shape(int32_t(i));
      if (!shape || shape->type != file.zones[z].shapes[i].type) continue;
      ApplyShape(file.zones[z].shapes[i], *shape);
      zone->RebuildArea();
    }
  }
  return result;
}

bool SessionArenaDiffers(const ArenaFileLayout& file, const ZQM_Arena* arena, bool withZones) {
  if (file.present <= 0 || !arena) return false;
  if (int32_t(file.shapes.size()) != arena->ShapeCount()) return true;
  // Without zones the arena's shape count alone decides.
  if (!withZones) return false;
  if (int32_t(file.zones.size()) != arena->ZoneCount()) return true;
  for (size_t z = 0; z < file.zones.size(); ++z)
    if (int32_t(file.zones[z].shapes.size()) != arena->Zone(int32_t(z))->ShapeCount()) return true;
  return false;
}
