// Deletions, zone copies and the repetition of structural edits on the
// other sources. Each source is changed under its own engine lock, taken
// and left in slot order; the refusals are decided before any lock is taken
// and before anything is deleted anywhere.
#include "display/ui/ShapeEdits.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "arena/ZQM_Arena.h"
#include "display/ui/CVideoView.h"
#include "display/ui/VideoViewHost.h"
#include "display/ui/VideoViewSteps.h"
#include "engine/SourceEngine.h"
#include "platform/MessageBox.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace {

using platform::Warn;

// Null for a source without an engine; the callers test the result and treat such a source as
// having nothing to edit.
ZQM_Arena* ArenaOf(int source) {
  SourceEngine* e = EngineOf(source);
  return e ? e->GetArena() : nullptr;
}

CVideoView* ViewOf(int source) { return source >= 0 && source < 8 ? g_pVideoViews[source] : nullptr; }

// Does nothing, and reports nothing, when the source has no engine, so fn can rely on a valid one.
// Calls to the view and the pane's host belong after it, once the lock is free.
template <class F>
void UnderLock(int source, F&& fn) {
  SourceEngine* e = EngineOf(source);
  if (!e) return;
  std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
  fn(*e);
}


// Shape i of source s's arena deleted with bounds, mask and tracker.
void DeleteOneArenaShape(int s, int i) {
  UnderLock(s, [&](SourceEngine& e) {
    ZQM_Arena* a = e.GetArena();
    a->DeleteShape(i);
    // The bounds are computed against a frame and are skipped until there is one. Mask and tracker
    // follow the deletion, so that neither goes on working with the removed shape.
    if (e.GetFrame()) a->ComputeBounds(*e.GetFrame());
    e.RebuildArenaMask();
    e.ResetTrackerOfMode();
  });
}

// A view whose arena target lost shapes: polygon abandoned, selection dropped.
void AbandonArenaEdit(CVideoView* v) {
  if (!v) return;
  VideoEditState& e = v->Edit();
  e.polygonInProgress = e.dragging = false;
  e.tool = VideoEditState::kPick;
  e.selectedArenaShape = -1;
}

// Runs after the engine lock is released. The pane is rebuilt first, so that this happens even for
// a source without a view.
void AfterArenaDeletion(int s) {
  CallHost(GetVideoViewHost().rebuildArenaPane, s);
  CVideoView* v = ViewOf(s);
  ZQM_Arena* a = ArenaOf(s);
  if (!v || !a) return;
  if (a->ShapeCount() == 0) v->Edit().operation = 3;
  v->Edit().selectedArenaShape = -1;
  v->Redraw();
}

// rowsInStep: the pane's rows already followed the deletion (a single
// shape's row is removed before the shape goes); otherwise it is rebuilt.
void AfterZoneDeletion(int s, int z, bool rowsInStep = false) {
  if (!rowsInStep) CallHost(GetVideoViewHost().rebuildArenaPane, s);
  CVideoView* v = ViewOf(s);
  ZQM_Arena* a = ArenaOf(s);
  if (!v || !a || !a->Zone(z)) return;
  if (a->Zone(z)->ShapeCount() == 0) v->Edit().operation = 3;
  v->Edit().selectedZoneShape = -1;
  v->Redraw();
}

// A negative zone stands for the arena itself, which is a ZQM_BasicZOI too; this lets one routine
// edit either. The result is null when the arena or the zone does not exist.
ZQM_BasicZOI* TargetOf(ZQM_Arena* a, int zone) {
  if (!a) return nullptr;
  return zone < 0 ? a : a->Zone(zone);
}

// The bounds centre of a zone's combined area.
bool AreaCentre(const ZQM_BasicZOI& zone, float& x, float& y) {
  // This is the middle of the bounding box, not an average of the vertices: x values 10, 12 and 50
  // give 30, however many points crowd one side. Without vertices it returns false and leaves x
  // and y as they were.
  float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
  bool any = false;
  for (const AreaContour& c : zone.area)
    for (const ContourVertex& v : c.vertices) {
      minX = std::min(minX, float(v.x));
      maxX = std::max(maxX, float(v.x));
      minY = std::min(minY, float(v.y));
      maxY = std::max(maxY, float(v.y));
      any = true;
    }
  if (!any) return false;
  x = (minX + maxX) / 2;
  y = (minY + maxY) / 2;
  return true;
}

// Appends a copy of `shape` to the arena (zone < 0) or zone `zone` of the
// engine; the caller holds its lock. Returns the new shape.
ZQM_Shape* AppendCopy(SourceEngine& e, int zone, const ZQM_Shape& shape) {
  ZQM_BasicZOI* dst = TargetOf(e.GetArena(), zone);
  if (!dst) return nullptr;
  const float cx = shape.centreX, cy = shape.centreY, hw = shape.halfWidth, hh = shape.halfHeight;
  const float angle = shape.angle;
  const int op = shape.operation;
  // The count before the call serves twice: it is the index the new shape will have, and the
  // measure of whether the engine added one at all.
  const int before = dst->ShapeCount();
  switch (shape.type) {
    case kArenaObjectCircle:
      zone < 0 ? e.AddArenaCircle(cx, cy, hw, hh, angle, op) : e.AddZoneCircle(zone, cx, cy, hw, hh, angle, op);
      break;
    case kArenaObjectEllipse:
      zone < 0 ? e.AddArenaEllipse(cx, cy, hw, hh, angle, op) : e.AddZoneEllipse(zone, cx, cy, hw, hh, angle, op);
      break;
    case kArenaObjectRectangle:
      zone < 0 ? e.AddArenaRectangle(cx, cy, hw, hh, angle, op) : e.AddZoneRectangle(zone, cx, cy, hw, hh, angle, op);
      break;
    default:
      // A freehand shape starts without its form; only angle and operation are passed here and the
      // vertices are added below.
      zone < 0 ? e.AddArenaFreehand(angle, op) : e.AddZoneFreehand(zone, angle, op);
      break;
  }
  // If the engine did not add exactly one shape, index before cannot be trusted to be the copy, so
  // the caller gets null.
  if (dst->ShapeCount() != before + 1) return nullptr;
  ZQM_Shape* added = dst->Shape(before);
  if (auto* f = dynamic_cast<ZQM_FreehandShape*>(added)) {
    // The vertices one by one; the first starts the drawn-points box.
    for (size_t k = 0; k < shape.outline.size(); ++k) {
      const ContourVertex& v = shape.outline[k];
      f->AddPoint(float(v.x), float(v.y));
      // The box has to begin as the first vertex alone. Extending whatever it held before could
      // leave it larger than the drawing.
      if (k == 0) {
        f->boxMinX = f->boxMaxX = int(v.x);
        f->boxMinY = f->boxMaxY = int(v.y);
      } else if (zone < 0) {
        e.ExtendZoneBounds(before, int(v.x), int(v.y));
      } else {
        e.ExtendNestedZoneBounds(zone, before, int(v.x), int(v.y));
      }
    }
    // Called once, after the last vertex, since it works on the whole set of points; the general
    // geometry is recomputed after that.
    f->NormalizePoints();
  }
  added->RecomputeGeometry();
  return added;
}

}  // namespace


// The clamp keeps loops over the sources inside the slot tables. A negative count becomes 0 and
// such a loop does not run.
int ConfiguredSourceCount() { return std::clamp(g_NumSourceSlots.load(), 0, kMaxSourceSlots); }

// Gives the section number that MirrorShapeEdits passes to the settings pane for a changed shape.
// A type other than circle, ellipse or rectangle is treated as freehand, as in AppendCopy.
int SectionTagOf(const ZQM_Shape& s) {
  switch (s.type) {
    case kArenaObjectCircle:
      return 10025;
    case kArenaObjectEllipse:
      return 10026;
    case kArenaObjectRectangle:
      return 10027;
    default:
      return 10028;
  }
}

// The shape's operation is not part of the snapshot, so Matches does not compare it and ApplyTo
// leaves the target's own in place.
ShapeGeometry ShapeGeometry::Of(const ZQM_Shape& s) {
  ShapeGeometry g;
  g.type = s.type;
  g.centreX = s.centreX;
  g.centreY = s.centreY;
  g.halfWidth = s.halfWidth;
  g.halfHeight = s.halfHeight;
  g.angle = s.angle;
  if (const auto* e = dynamic_cast<const ZQM_EllipseShape*>(&s)) g.aspect = e->aspect;
  if (const auto* f = dynamic_cast<const ZQM_FreehandShape*>(&s)) {
    g.points = f->points;
    g.box[0] = f->boxMinX;
    g.box[1] = f->boxMaxX;
    g.box[2] = f->boxMinY;
    g.box[3] = f->boxMaxY;
  }
  return g;
}

// Compares type, placement, aspect and points, but not the drawn-points box. With the tolerance of
// 0.001, a centre of 100.0005 still matches 100, while 100.01 does not. The point counts are
// compared before the loop, which indexes both lists together.
bool ShapeGeometry::Matches(const ZQM_Shape& s) const {
  // Copies are made from the same numbers: a tolerance only for the float
  // arithmetic a frame-size change applies to every source alike.
  constexpr float kNear = 1e-3f;
  const ShapeGeometry o = Of(s);
  auto near = [](float a, float b) { return std::fabs(a - b) <= kNear; };
  if (o.type != type || !near(o.centreX, centreX) || !near(o.centreY, centreY) || !near(o.halfWidth, halfWidth) ||
      !near(o.halfHeight, halfHeight) || !near(o.angle, angle) || !near(o.aspect, aspect) ||
      o.points.size() != points.size())
    return false;
  for (size_t i = 0; i < points.size(); ++i)
    if (!near(o.points[i].x, points[i].x) || !near(o.points[i].y, points[i].y)) return false;
  return true;
}

void ShapeGeometry::ApplyTo(ZQM_Shape& s) const {
  // A shape of another type is left untouched, since its fields would not carry the same form.
  if (s.type != type) return;
  s.centreX = centreX;
  s.centreY = centreY;
  s.halfWidth = halfWidth;
  s.halfHeight = halfHeight;
  s.angle = angle;
  if (auto* e = dynamic_cast<ZQM_EllipseShape*>(&s)) e->aspect = aspect;
  if (auto* f = dynamic_cast<ZQM_FreehandShape*>(&s)) {
    f->points = points;
    f->boxMinX = box[0];
    f->boxMaxX = box[1];
    f->boxMinY = box[2];
    f->boxMaxY = box[3];
  }
  // Comes last because the derived geometry depends on the fields written above.
  s.RecomputeGeometry();
}

// Take this before an edit and give it to MirrorShapeEdits afterwards: entry i describes shape i,
// and that order is what pairs old and new.
std::vector<ShapeGeometry> TakeShapeGeometry(const ZQM_BasicZOI& target) {
  std::vector<ShapeGeometry> out;
  out.reserve(size_t(target.ShapeCount()));
  for (int i = 0; i < target.ShapeCount(); ++i) out.push_back(ShapeGeometry::Of(*target.Shape(i)));
  return out;
}

// Compares the source's shapes with their state before the edit and carries each changed one to
// the other sources, but only where the counterpart still matched the old state. If shape 1 moves
// from x 100 to 120, a camera that has it at 100 follows, and one where it was set to 140 keeps
// its own.
void MirrorShapeEdits(int source, int zone, const std::vector<ShapeGeometry>& before) {
  // A file source shows its own session, whose arena was recorded with it;
  // the other cameras' copies follow the first camera's drawing, and each
  // of them can still be set in place on its own view.
  if (g_SourceMode.load() != ZQM_VIDEO_SRC_CAMERAS || source != GetFirstActiveCamera()) return;
  ZQM_BasicZOI* from = TargetOf(ArenaOf(source), zone);
  // A different count means that shapes were added or removed, so index k no longer names the same
  // shape before and after.
  if (!from || size_t(from->ShapeCount()) != before.size()) return;
  std::vector<int> edited;
  for (int k = 0; k < from->ShapeCount(); ++k)
    if (!before[size_t(k)].Matches(*from->Shape(k))) edited.push_back(k);
  if (edited.empty()) return;
  const VideoViewHost& host = GetVideoViewHost();
  for (int t = 0; t < ConfiguredSourceCount(); ++t) {
    ZQM_BasicZOI* to = t == source ? nullptr : TargetOf(ArenaOf(t), zone);
    if (!to || to->ShapeCount() != from->ShapeCount()) continue;
    std::vector<int> followed;
    UnderLock(t, [&](SourceEngine& e) {
      for (int k : edited) {
        ZQM_Shape* s = to->Shape(k);
        // The target's shape is tested against the old geometry, not the new one; a mismatch means
        // that it was placed separately and must stay.
        if (!s || !before[size_t(k)].Matches(*s)) continue;
        ShapeGeometry::Of(*from->Shape(k)).ApplyTo(*s);
        s->handlesShown = false;
        followed.push_back(k);
      }
      if (followed.empty()) return;
      to->RebuildArea();
      // The bounds, mask, tracker and tracks are refreshed only for an arena edit. For a zone,
      // rebuilding its area above is enough here.
      if (zone < 0) {
        if (e.GetFrame()) e.GetArena()->ComputeBounds(*e.GetFrame());
        e.RebuildArenaMask();
        e.ResetTrackerOfMode();
        e.ClearTracks(ViewOf(t) != nullptr);
      }
    });
    // A source where no shape followed is left alone, with no redraw and no pane update.
    if (followed.empty()) continue;
    if (CVideoView* v = ViewOf(t)) {
      v->ClearGrabbedHandle();
      v->Redraw();
    }
    CallHost(host.rebuildArenaPane, t);
    if (zone >= 0) CallHost(host.refreshZoneEvents, t, zone);
    for (int k : followed) CallHost(host.updateExperimentSettingsSection, SectionTagOf(*to->Shape(k)), t, zone, k);
  }
}

// A null zone means the arena's own area. The area is rebuilt first, then the bounds, when there
// is a frame, and the mask in either case. The tracker is not reset here.
void RefreshZoneGeometry(int source, ZQM_BasicZOI* zone) {
  SourceEngine* e = EngineOf(source);
  ZQM_Arena* a = e ? e->GetArena() : nullptr;
  if (!a) return;
  std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
  (zone ? zone : a)->RebuildArea();
  if (e->GetFrame()) a->ComputeBounds(*e->GetFrame());
  e->RebuildArenaMask();
}

// Appends shape number `shape` of one source to the same arena or zone of another. It returns
// false, with nothing added, when the target has no engine, the shape does not exist, or the
// target lacks that zone.
bool CopyShapeToSource(int target, int from, int zone, int shape) {
  SourceEngine* te = EngineOf(target);
  ZQM_BasicZOI* src = TargetOf(ArenaOf(from), zone);
  const ZQM_Shape* s = src ? src->Shape(shape) : nullptr;
  if (!te || !s || !TargetOf(te->GetArena(), zone)) return false;
  bool done = false;
  {
    std::lock_guard<platform::CriticalSection> guard(te->EngineLock());
    ZQM_Shape* added = AppendCopy(*te, zone, *s);
    if (added) {
      if (zone < 0) {
        RefreshZoneGeometry(target, nullptr);
      } else {
        // A zone copy needs only its own combined area rebuilt, while an arena copy also changes
        // the arena's bounds and mask.
        te->GetArena()->Zone(zone)->RebuildArea();
      }
      added->handlesShown = false;
      done = true;
    }
  }
  if (CVideoView* v = ViewOf(target)) v->ClearGrabbedHandle();
  return done;
}

// Call this after the shape has been added: the last shape of the source is taken as the new one.
void MirrorNewArenaShape(int source) {
  ZQM_Arena* a = ArenaOf(source);
  if (!a || a->ShapeCount() == 0) return;
  const int n = a->ShapeCount();
  for (int t = 0; t < ConfiguredSourceCount(); ++t) {
    ZQM_Arena* ta = t == source ? nullptr : ArenaOf(t);
    // A source that already has n shapes is taken to be in step. With 3 shapes here, a source with
    // 2 receives shape index 2; one with a single shape receives that same shape and ends with 2,
    // as the earlier gap is not filled.
    if (!ta || ta->ShapeCount() >= n) continue;
    CopyShapeToSource(t, source, -1, n - 1);
    if (CVideoView* v = ViewOf(t)) v->Redraw();
    CallHost(GetVideoViewHost().rebuildArenaPane, t);
  }
}

void MirrorNewZoneShape(int source, int zone) {
  ZQM_BasicZOI* z = TargetOf(ArenaOf(source), zone);
  // Arena shapes are refused here and go through MirrorNewArenaShape; a negative zone would
  // otherwise make TargetOf return the arena.
  if (!z || zone < 0 || z->ShapeCount() == 0) return;
  const int n = z->ShapeCount();
  for (int t = 0; t < ConfiguredSourceCount(); ++t) {
    ZQM_BasicZOI* tz = t == source ? nullptr : TargetOf(ArenaOf(t), zone);
    if (!tz || tz->ShapeCount() >= n) continue;
    CopyShapeToSource(t, source, zone, n - 1);
    if (CVideoView* v = ViewOf(t)) v->Redraw();
    CallHost(GetVideoViewHost().rebuildArenaPane, t);
  }
}

void DeleteArenaShape(int s, int i) {
  ZQM_Arena* a = ArenaOf(s);
  if (!a) return;
  CVideoView* v = ViewOf(s);
  if (v && a->ShapeCount() > 0 && v->Edit().selectedArenaShape >= 0) {
    AbandonArenaEdit(v);
    // AbandonArenaEdit has just dropped the selection. It is put on the shape being deleted for
    // the time of the deletion, and AfterArenaDeletion drops it again.
    v->Edit().selectedArenaShape = i;
  }
  DeleteOneArenaShape(s, i);
  ZQM_REPORT("C174", "Shape #%d deleted from Arena of View %d", i + 1, s + 1);
  AfterArenaDeletion(s);
  if (i >= 0) {
    // The count is taken after the deletion. If this source went from 3 shapes to 2, another one
    // with 3 loses shape i too, while one with 2 is taken to be without it already and is skipped.
    const int now = a->ShapeCount();
    for (int t = 0; t < ConfiguredSourceCount(); ++t) {
      ZQM_Arena* ta = t == s ? nullptr : ArenaOf(t);
      if (!ta || ta->ShapeCount() <= now || i >= ta->ShapeCount()) continue;
      if (CVideoView* tv = ViewOf(t); tv && tv->Edit().selectedArenaShape >= 0) AbandonArenaEdit(tv);
      DeleteOneArenaShape(t, i);
      ZQM_REPORT("C174", "Shape #%d deleted from Arena of View %d", i + 1, t + 1);
      AfterArenaDeletion(t);
    }
  }
  // Saving and the experiment update come once, after the last source, so they see the final state
  // of all of them.
  CallHost(GetVideoViewHost().saveExperimentSettings);
  CallHost(GetVideoViewHost().startExperimentUpdate, ArenaUpdate::kArenaShapeDeleted, -1, i);
}

void DeleteZoneShape(int s, int z, int i) {
  ZQM_Arena* a = ArenaOf(s);
  ZQM_BasicZOI* zone = a ? a->Zone(z) : nullptr;
  if (!zone) return;
  // Every source the deletion reaches is checked before anything goes.
  const int remaining = zone->ShapeCount() - 1;
  std::vector<int> reach{s};
  for (int t = 0; t < ConfiguredSourceCount(); ++t) {
    ZQM_BasicZOI* tz = t == s ? nullptr : TargetOf(ArenaOf(t), z);
    if (tz && i >= 0 && tz->ShapeCount() > remaining && i < tz->ShapeCount()) reach.push_back(t);
  }
  for (int r : reach) {
    ZQM_BasicZOI* rz = TargetOf(ArenaOf(r), z);
    // One source whose events need the zone stops the deletion for all of them. Only the last
    // shape is protected; a zone with two shapes may lose one even if events use it.
    if (EngineOf(r)->IsZoneUsedByEvents(z) && rz->ShapeCount() == 1 && i == 0) {
      Warn(QStringLiteral("C924 Can't delete the last remaining shape from the selected zone since it is used for "
                          "generation of tracking event(s). Modify the event(s) first."));
      return;
    }
  }
  if (i < 0 || i >= zone->ShapeCount()) return;
  for (int r : reach) {
    // The pane's row goes first, while the model still holds the shape.
    CallHost(GetVideoViewHost().zoneShapeRemoving, r, z, i);
    UnderLock(r, [&](SourceEngine& e) {
      // The zone is looked up again under the lock instead of reusing a pointer fetched before it
      // was held.
      if (ZQM_BasicZOI* rz = TargetOf(e.GetArena(), z)) rz->DeleteShape(i);
    });
    ZQM_REPORT("C175", "Shape #%d deleted from Zone #%d of Arena in View %d", i + 1, z + 1, r + 1);
    // The row was removed by zoneShapeRemoving above, so the pane must not be rebuilt as well.
    AfterZoneDeletion(r, z, true);
  }
  CallHost(GetVideoViewHost().saveExperimentSettings);
  CallHost(GetVideoViewHost().startExperimentUpdate, ArenaUpdate::kZoneShapeDeleted, z, i);
}

void DeleteAllArenaShapes(int s) {
  ZQM_Arena* a = ArenaOf(s);
  if (!ViewOf(s) || !a || a->ShapeCount() == 0) return;
  // Shared by the chosen source and the others. The arena is changed under the lock; the view's
  // edit state and the pane follow once it is released.
  auto clearOne = [](int t) {
    UnderLock(t, [](SourceEngine& e) {
      ZQM_Arena* ta = e.GetArena();
      ta->DeleteAllShapes();
      if (e.GetFrame()) ta->ComputeBounds(*e.GetFrame());
      e.RebuildArenaMask();
      e.ResetTrackerOfMode();
    });
    AbandonArenaEdit(ViewOf(t));
    AfterArenaDeletion(t);
  };
  clearOne(s);
  ZQM_REPORT("C179", "All shapes deleted from Arena in View %d", s + 1);
  for (int t = 0; t < ConfiguredSourceCount(); ++t) {
    if (t == s) continue;
    if (ZQM_Arena* ta = ArenaOf(t); ta && ta->ShapeCount() > 0) clearOne(t);
    ZQM_REPORT("C179", "All shapes deleted from Arena in View %d", t + 1);
  }
  CallHost(GetVideoViewHost().saveExperimentSettings);
  CallHost(GetVideoViewHost().startExperimentUpdate, ArenaUpdate::kAllArenaShapesDeleted, -1, -1);
}

void DeleteAllZoneShapes(int s, int z) {
  ZQM_Arena* a = ArenaOf(s);
  if (!a || !a->Zone(z)) return;
  // The chosen source is always in the list, even if its zone is empty; others join only when
  // their zone has shapes. That is why the check below asks for the shape count again.
  std::vector<int> reach{s};
  for (int t = 0; t < ConfiguredSourceCount(); ++t)
    if (ZQM_BasicZOI* tz = t == s ? nullptr : TargetOf(ArenaOf(t), z); tz && tz->ShapeCount() > 0) reach.push_back(t);
  for (int r : reach) {
    if (EngineOf(r)->IsZoneUsedByEvents(z) && TargetOf(ArenaOf(r), z)->ShapeCount() > 0) {
      Warn(QStringLiteral("C922 Can't delete all shapes from the selected zone since it is used for generation of "
                          "tracking event(s). Modify the event(s) first."));
      return;
    }
  }
  for (int r : reach) {
    UnderLock(r, [&](SourceEngine& e) {
      ZQM_BasicZOI* rz = TargetOf(e.GetArena(), z);
      rz->DeleteAllShapes();
      rz->selectedShape = -1;
    });
    ZQM_REPORT("C180", "All shapes deleted from Zone #%d of Arena in View #%d", z + 1, r + 1);
    // The rows have not followed this deletion, so the pane is rebuilt here, unlike after the
    // deletion of a single shape.
    AfterZoneDeletion(r, z);
  }
  CallHost(GetVideoViewHost().saveExperimentSettings);
  CallHost(GetVideoViewHost().startExperimentUpdate, ArenaUpdate::kAllZoneShapesDeleted, z, -1);
}

// Adds a zone with the settings and shapes of `copied` to the same source, moves it to the middle
// of the frame and makes it the view's selection. The caller passes the source's own arena and
// saves the settings afterwards.
void CopyZoneInto(int s, ZQM_Arena& arena, ZQM_BasicZOI& copied, int z) {
  SourceEngine* e = EngineOf(s);
  if (!e) return;
  ZQM_BasicZOI* added = nullptr;
  {
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    auto zone = std::make_unique<ZQM_BasicZOI>(s);
    // Counting on from the last zone's number, not from the number of zones, avoids repeating one
    // after a deletion. Zones numbered 0, 1 and 3 are followed by 4, which on source 0 is named
    // "Zone 1.5" with code "ZS1.5".
    const int number = arena.zones.empty() ? 0 : arena.zones.back()->zoneNumber + 1;
    zone->kind = kArenaObjectStaticZone;
    zone->zoneNumber = number;
    zone->name = QStringLiteral("Zone %1.%2").arg(s + 1).arg(number + 1);
    zone->code = QStringLiteral("ZS%1.%2").arg(s + 1).arg(number + 1);
    zone->outlineOn = copied.outlineOn;
    zone->fillOn = copied.fillOn;
    zone->transparency = copied.transparency;
    // Carried over with the other settings, but set to true at the end whatever the original had.
    zone->grouped = copied.grouped;
    zone->timeThreshold = copied.timeThreshold;
    zone->lineWidth = copied.lineWidth;
    zone->handleSize = copied.handleSize;
    const int index = arena.AddZone(std::move(zone));
    added = arena.Zone(index);
    arena.PickZoneColour(*added);
    // The event tables are sized by the zones, so they are adjusted as soon as the new one is in
    // the arena and before the lock is released.
    e->ResizeEventZoneTables();
    for (const auto& shape : copied.shapes) {
      if (ZQM_Shape* copy = AppendCopy(*e, index, *shape)) copy->handlesShown = false;
      added->RebuildArea();
    }
    float cx = 0, cy = 0;
    const ZQM_Frame* frame = e->GetFrame();
    if (copied.ShapeCount() > 0 && frame && AreaCentre(copied, cx, cy)) {
      // One shift for all shapes keeps their positions relative to each other. In a 640 by 480
      // frame, a zone centred on (100, 100) moves by 220 and 140. Without shapes, a frame or area
      // vertices, the copy stays where the original is.
      const float dx = float(frame->width / 2) - cx, dy = float(frame->height / 2) - cy;
      for (auto& shape : added->shapes) {
        shape->centreX += dx;
        shape->centreY += dy;
        shape->RecomputeGeometry();
      }
      added->RebuildArea();
    }
  }
  const int index = arena.ZoneCount() - 1;
  CVideoView* v = ViewOf(s);
  if (v) {
    v->ClearGrabbedHandle();
    v->Edit().zoneChanged = true;
  }
  CallHost(GetVideoViewHost().refreshZoneEvents, s, index);
  if (v) {
    // The view leaves arena editing and works on the new zone as a whole, with none of its shapes
    // selected.
    v->SetSelectedZone(index);
    v->Edit().zoneMode = true;
    v->Edit().arenaMode = false;
    v->Edit().selectedZoneShape = -1;
    v->Edit().swallowNextClick = false;
  }
  // Runs before the two flags below are set, so it cannot undo them for the new zone.
  ClearArenaSelections(arena);
  // The copy shows its combined area and is the selection.
  added->grouped = true;
  added->areaHandlesShown = true;
  if (v) v->Redraw();
  CallHost(GetVideoViewHost().rebuildArenaPane, s);
  ZQM_REPORT("C225", "Zone #%d copied for View #%d", z + 1, s + 1);
}

void CopyZoneOfSource(int s, int z) {
  ZQM_Arena* a = ArenaOf(s);
  ZQM_BasicZOI* zone = a ? a->Zone(z) : nullptr;
  if (!zone) return;
  const bool cameras = g_SourceMode.load() == ZQM_VIDEO_SRC_CAMERAS;
  // Only sources switched on in the current mode can refuse the copy, and this is settled before
  // any zone is added. A source without zone z does not refuse; it is passed over later.
  for (int t = 0; t < ConfiguredSourceCount(); ++t) {
    if (t == s || !(cameras ? g_CameraSwitches[t].load() : g_FileSwitches[t].load())) continue;
    ZQM_BasicZOI* tz = TargetOf(ArenaOf(t), z);
    if (tz && tz->ShapeCount() == 0) {
      Warn(QStringLiteral("C231 Cannot copy zone %1, since it doesn't have any shapes in View %2.")
               .arg(zone->GetCode())
               .arg(t + 1));
      return;
    }
  }
  CopyZoneInto(s, *a, *zone, z);
  // The count includes the zone just added. If it went from 2 to 3, a source with 2 zones gets a
  // copy and one with 3 is skipped.
  const int n = a->ZoneCount();
  for (int t = 0; t < ConfiguredSourceCount(); ++t) {
    ZQM_Arena* ta = t == s ? nullptr : ArenaOf(t);
    if (!ta || ta->ZoneCount() >= n || !ta->Zone(z)) continue;
    // Each source copies its own zone z, not the one of source s, so differences between the views
    // are kept.
    CopyZoneInto(t, *ta, *ta->Zone(z), z);
  }
  CallHost(GetVideoViewHost().saveExperimentSettings);
  CallHost(GetVideoViewHost().startExperimentUpdate, ArenaUpdate::kZoneCopied, -1, -1);
}
