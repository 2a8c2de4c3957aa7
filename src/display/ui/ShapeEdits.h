// The structural edits of a source's arena and static zones and their
// repetition on the other configured sources, so that the arenas and zone
// lists of all sources stay parallel: deletions, zone copies, and the copy
// of one source's shape into another source. Every change of shapes, zones,
// areas and masks runs under that source's engine lock, one source at a time
// in slot order; no message box is shown while a lock is held.
#pragma once

#include <cstdint>
#include <vector>

#include "arena/ZQM_Shape.h"

class ZQM_Arena;
class ZQM_BasicZOI;
class SourceEngine;

// Update requests handed to the experiment's background update.
namespace ArenaUpdate {
constexpr int kNewArenaShape = 1, kZoneCopied = 2, kNewZoneShape = 3, kArenaShapeDeleted = 4;
constexpr int kAllArenaShapesDeleted = 5, kZoneShapeDeleted = 7, kAllZoneShapesDeleted = 8;
}  // namespace ArenaUpdate

// Configured source slots: 0 .. g_NumSourceSlots - 1.
int ConfiguredSourceCount();

// Rebuilds the zone's area, its bounds against the source image and the
// engine's arena mask (zone null: the arena). The caller holds the lock.
void RefreshZoneGeometry(int source, ZQM_BasicZOI* zone);

void DeleteArenaShape(int source, int shape);
void DeleteZoneShape(int source, int zone, int shape);
void DeleteAllArenaShapes(int source);
void DeleteAllZoneShapes(int source, int zone);

// The Copy Zone command of source `source` on its zone `zone`.
void CopyZoneOfSource(int source, int zone);
// Appends to source s's arena a copy of `copied` (zone index z), centred on
// the frame, and selects it in the view.
void CopyZoneInto(int source, ZQM_Arena& arena, ZQM_BasicZOI& copied, int zone);

// The copy of shape `shape` of source `from` into the arena (zone < 0) or
// zone `zone` of source `target`, as its last shape; false when either side
// lacks it. Its handles are hidden and the target view's grabbed handle
// cleared.
bool CopyShapeToSource(int target, int from, int zone, int shape);

// Repeats a new shape (the last of source s's arena or zone z) on every
// other source with fewer shapes there.
void MirrorNewArenaShape(int source);
void MirrorNewZoneShape(int source, int zone);

// The settings section of a shape by its kind (10025 circle, 10026 ellipse,
// 10027 rectangle, 10028 polygon).
int SectionTagOf(const ZQM_Shape& s);

// Where a shape lies and how big it is: what a move, a resize or a vertex
// drag changes.
struct ShapeGeometry {
  int32_t type = -1;
  float centreX = 0, centreY = 0, halfWidth = 0, halfHeight = 0, angle = 0, aspect = 1;
  std::vector<ZQM_FreehandShape::PointF> points;
  int32_t box[4] = {};
  static ShapeGeometry Of(const ZQM_Shape& s);
  bool Matches(const ZQM_Shape& s) const;
  // The geometry given to `s` (of the same kind) and its outline refitted.
  void ApplyTo(ZQM_Shape& s) const;
};
// The geometry of every shape of an arena or zone, in list order.
std::vector<ShapeGeometry> TakeShapeGeometry(const ZQM_BasicZOI& target);

// Repeats the moves, resizes and vertex drags of the first camera's arena
// shapes (zone < 0) or of its zone `zone`'s shapes, whose geometry was
// `before` when the edit began, on every other source whose same shape
// still lies where this one lay: the copies of one drawing follow it, a
// shape set in place on another camera's view stays. Each source changed
// gets its area, bounds and mask (the arena: its tracker reset), its view
// and pane redrawn and its sections rewritten. Cameras only: a file source
// shows its own session's arena.
void MirrorShapeEdits(int source, int zone, const std::vector<ShapeGeometry>& before);
