// CVideoView's editing steps: who may edit, the left press (create, pick,
// finish), the mouse move (open drawing, moving, vertex drags, resizing by
// the eight handles), the release, closing a polygon with the right button
// and the Delete key. Every change of a shape, an area or the mask runs
// under the source engine's lock, since the frame threads read them; no
// message box is shown while it is held.
#include <QApplication>
#include <algorithm>
#include <cmath>

#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "arena/ZQM_Arena.h"
#include "display/ui/CVideoView.h"
#include "display/ui/ShapeEdits.h"
#include "display/ui/VideoViewHost.h"
#include "display/ui/VideoViewSteps.h"
#include "engine/SourceEngine.h"
#include "platform/MessageBox.h"
#include "tracking/TrackingModeState.h"
#include "video/VideoSourceTable.h"

namespace {

using platform::Warn;

// Opposite handles h and h + 4 share a cursor, for instance 1 and 5 both give the vertical one.
// The default covers 3 and 7, and also any value outside 0..7, such as -1 for no handle.
int CursorOfHandle(int h) {
  switch (h) {
    case 0:
    case 4:
      return Qt::SizeFDiagCursor;
    case 1:
    case 5:
      return Qt::SizeVerCursor;
    case 2:
    case 6:
      return Qt::SizeBDiagCursor;
    default:
      return Qt::SizeHorCursor;
  }
}

// The arena pane's row of a shape of the arena (zone -1) or of a zone: the
// size drawn, or the row selected for a picked shape.
void ShowSize(const CVideoView& v, int zone, int shape, double width, double height) {
  CallHost(GetVideoViewHost().showShapeSize, v.GetSourceIndex(), zone, shape, width, height);
}

// Shapes store half extents while the pane shows full ones, so a half width of 4 is shown as 8.
void ShowHalfSizes(const CVideoView& v, int zone, int shape, const ZQM_Shape& s) {
  ShowSize(v, zone, shape, 2.0 * s.halfWidth, 2.0 * s.halfHeight);
}

// While a vertex or the moving end point follows the pointer: the box of the
// drawn points as they are now.
void ShowDrawnPoints(const CVideoView& v, int zone, int shape, const ZQM_FreehandShape& f) {
  // front() on an empty vector is undefined, so an empty polygon reports no size.
  if (f.points.empty()) return;
  // Coordinates are cut to whole pixels before comparing, so points at x 10.9 and 20.2 give a
  // width of 20 - 10 = 10.
  int minX = int(f.points.front().x), maxX = minX, minY = int(f.points.front().y), maxY = minY;
  for (const auto& q : f.points) {
    minX = std::min(minX, int(q.x));
    maxX = std::max(maxX, int(q.x));
    minY = std::min(minY, int(q.y));
    maxY = std::max(maxY, int(q.y));
  }
  ShowSize(v, zone, shape, double(maxX - minX), double(maxY - minY));
}

// Reports the box fields as stored, without looking at the points. Callers must have grown or
// recomputed the box beforehand, or the pane gets the old size.
void ShowStoredBox(const CVideoView& v, int zone, int shape, const ZQM_FreehandShape& f) {
  ShowSize(v, zone, shape, double(f.boxMaxX - f.boxMinX), double(f.boxMaxY - f.boxMinY));
}

void SelectPaneRow(const CVideoView& v, int zone, int shape) {
  CallHost(GetVideoViewHost().selectShapeRow, v.GetSourceIndex(), zone, shape);
}

// Takes the box from the outline, not from the points, so the result is as current as the outline
// at the time of the call. Circles, rectangles and ellipses fail the cast and pass through
// untouched, which lets callers hand in a shape of any kind.
void RecomputePolygonBox(ZQM_Shape& s) {
  auto* f = dynamic_cast<ZQM_FreehandShape*>(&s);
  // With an empty outline the old box is kept; otherwise the start values 100000 and -100000 would
  // be stored as an inverted box.
  if (!f || f->outline.empty()) return;
  int minX = 100000, maxX = -100000, minY = 100000, maxY = -100000;
  for (const ContourVertex& v : f->outline) {
    minX = std::min(minX, int(v.x));
    maxX = std::max(maxX, int(v.x));
    minY = std::min(minY, int(v.y));
    maxY = std::max(maxY, int(v.y));
  }
  f->boxMinX = minX;
  f->boxMaxX = maxX;
  f->boxMinY = minY;
  f->boxMaxY = maxY;
}

}  // namespace

// Clears what is drawn, not what is selected: the selected indices in the edit state keep their
// values, so callers that drop a selection must reset those themselves.
void ClearArenaSelections(ZQM_Arena& arena) {
  arena.HideAllHandles();
  arena.areaHandlesShown = false;
  for (auto& z : arena.zones) z->areaHandlesShown = false;
}

// Computes one resize step from the pointer's movement since the last step and touches no shape
// itself. An edge drag gives half the movement to the centre and half to the half extent, so the
// opposite edge stays put: with handle 3, cx 100, c 20 and dx 10, cx becomes 105 and c 25, moving
// the right edge from 120 to 130 while the left stays at 80.
ShapeSize ResizeShapeRule(int kind, int handle, float c, float d, float cx, float cy, float r, int dx, int dy, int x,
                          int y) {
  // Half extents stop at 4, the size a new shape starts with, so a shape can't collapse or turn
  // inside out.
  const auto clamp = [](float v) { return v <= 4.0f ? 4.0f : v; };
  // Halved as floats: a movement of one pixel counts as 0.5, where integer division would lose it.
  const float hx = float(dx) / 2.0f, hy = float(dy) / 2.0f;
  const bool circle = kind == kArenaObjectCircle;
  const bool boxLike = kind == kArenaObjectRectangle || kind == kArenaObjectPolygon;
  ShapeSize out{cx, cy, c, d, false};
  switch (handle) {
    // No handle is grabbed: a new shape is being drawn out from the press point. Pressed at x 100
    // and dragged to 120, the centre moves by 10 to 110 and the half width is |110 - 120| = 10, so
    // the shape spans 100 to 120. The result leaves changed false; the finish of a new shape does
    // not depend on it.
    case -1:
      out.cx = cx + hx;
      out.cy = cy + hy;
      out.c = clamp(std::fabs(out.cx - float(x)));
      out.d = circle ? out.c : clamp(std::fabs(out.cy - float(y)));
      return out;
    case 0:
    case 2:
    case 4:
    case 6: {
      // The ratio of height to width that the corner drag keeps: taken from the present size for
      // rectangles and polygons, from r for the other kinds. A zero width would divide by zero, so
      // it counts as ratio 1.
      const float q = boxLike ? (c != 0 ? d / c : 1.0f) : r;
      // The left corners 0 and 6 grow the shape when the pointer goes left, so the sign of hx is
      // turned for them.
      const float sx = (handle == 0 || handle == 6) ? -1.0f : 1.0f;
      // Corners use the horizontal movement alone and derive the vertical from it. With c 40, d 20
      // (q 0.5), handle 4 and dx 8, the centre moves by 4 and 2 and the halves become 44 and 22,
      // which leaves the opposite corner in place.
      const float sy = (handle == 0 || handle == 4) ? 1.0f : -1.0f;
      out.cx = cx + hx;
      out.cy = cy + sy * q * hx;
      out.c = clamp(c + sx * hx);
      out.d = q * out.c;
      // Vertical movement alone has no effect at a corner, so it doesn't count as a change.
      out.changed = dx != 0;
      return out;
    }
    case 3:
    case 7: {
      const float s = handle == 3 ? 1.0f : -1.0f;
      out.cx = cx + hx;
      out.c = clamp(c + s * hx);
      // A circle must stay round, so its height follows the width. The centre's y shifts with it
      // so that the top edge stays put: handle 3 with dx 10 and r 1 adds 5 to cy and 5 to d.
      if (circle) {
        out.cy = cy + s * r * hx;
        out.d = r * out.c;
      }
      out.changed = dx != 0;
      return out;
    }
    case 1:
    case 5: {
      const float s = handle == 5 ? 1.0f : -1.0f;
      out.cy = cy + hy;
      out.d = clamp(d + s * hy);
      // The same for a vertical drag of a circle: the width follows the height and the left edge
      // stays where it was.
      if (circle) {
        out.cx = cx + s * r * hy;
        // The division is skipped for a zero ratio, and the height is then used as the width.
        out.c = r != 0 ? out.d / r : out.d;
      }
      out.changed = dy != 0;
      return out;
    }
    default:
      return out;
  }
}

// Asked at the left press and at both releases. A left release refused here leaves the drag flags
// set, which is why the next press may find a move or resize still on.
bool CVideoView::EditingRefused() const {
  const VideoViewHost& host = GetVideoViewHost();
  return AskHost(host.isBackgroundUpdateRunning) || AskHost(host.isArmedOrRecording);
}

// With video files as the source, editing needs an engine in retrack mode; without an engine the
// press is refused. A running analysis refuses the press in either source mode.
bool CVideoView::PressRefused() const {
  if (g_SourceMode.load() == ZQM_VIDEO_SRC_FILES) {
    SourceEngine* engine = Engine();
    if (!engine || !engine->IsRetrackAviMode()) return true;
  }
  return AskHost(GetVideoViewHost().isAnalysisRunning);
}

// Ends the drag but keeps the selection, the modes, the tool and an open polygon. The changed
// flags are wiped too, so they have to be read before this call.
void CVideoView::ClearDragState() {
  m_edit.dragging = m_edit.moving = m_edit.resizing = false;
  m_edit.arenaVertexDrag = m_edit.zoneVertexDrag = false;
  m_edit.grabbedHandle = m_edit.grabbedVertex = -1;
  m_edit.arenaChanged = m_edit.zoneChanged = false;
}

void CVideoView::LeftButtonDown(QPoint p) {
  SyncArena();
  if (EditingRefused() || PressRefused()) return;
  m_edit.lastPoint = p;
  ZQM_Arena* engineArena = EngineArena();
  if (!engineArena) return;
  VideoEditState& e = m_edit;
  if (e.zoneMode && !e.arenaMode) e.zoneChanged = false;
  if (e.arenaMode && !e.zoneMode) e.arenaChanged = false;
  // Exactly one mode must be on for a tool to act. With neither on, the press searches zones and
  // arena for something to edit; with both on, it does nothing.
  if (e.arenaMode == e.zoneMode) {
    if (!e.arenaMode) {
      PickZone(p);
      TakeEditStart();
    }
    return;
  }
  const bool arena = e.arenaMode;
  ZQM_BasicZOI* target = arena ? static_cast<ZQM_BasicZOI*>(engineArena) : e.selectedZone;
  switch (e.tool) {
    case VideoEditState::kCircle:
    case VideoEditState::kRectangle:
    case VideoEditState::kEllipse:
      if (target) CreateShape(*target, arena, p);
      break;
    case VideoEditState::kPolygon:
      if (!target) break;
      // The first press creates the polygon, and later presses add vertices to it until the right
      // button closes it.
      if (e.polygonInProgress)
        AddPolygonPoint(*target, arena, p);
      else
        CreateShape(*target, arena, p);
      break;
    default:
      // Without a release the last move or resize is still on, so this press finishes it instead
      // of picking something else.
      if (e.moving || e.resizing) {
        if (arena)
          FinishArenaEdit();
        else
          FinishZoneEdit();
      } else if (e.swallowNextClick) {
        // The flag is used up by this one click; the next one picks as usual.
        e.swallowNextClick = false;
      } else if (arena) {
        PickArena(p);
      } else {
        PickZone(p);
      }
      // Has to follow the pick, because the modes, the selected zone and the drag flags set there
      // decide what is recorded.
      TakeEditStart();
  }
}

// Records the geometry before the first movement, so that the finished edit can be compared with
// it when it is repeated on the other sources. A press that starts no drag leaves an empty record
// rather than the one of an earlier edit.
void CVideoView::TakeEditStart() {
  const VideoEditState& e = m_edit;
  m_editStart.clear();
  // Zones count from 0 and the arena is -1, so -2 matches neither and means that nothing is
  // recorded.
  m_editStartZone = -2;
  ZQM_Arena* engineArena = EngineArena();
  // A press on an outline sets dragging without a kind of drag. It only selects, so there is
  // nothing to record.
  if (!engineArena || !e.dragging || !(e.moving || e.resizing || e.arenaVertexDrag || e.zoneVertexDrag)) return;
  if (e.arenaMode && !e.zoneMode) {
    m_editStart = TakeShapeGeometry(*engineArena);
    m_editStartZone = -1;
  } else if (e.zoneMode && !e.arenaMode && e.selectedZone) {
    m_editStart = TakeShapeGeometry(*e.selectedZone);
    m_editStartZone = e.selectedZoneIndex;
  }
}

// Repeats the edit just when the record belongs to the same arena or zone. The record is dropped
// in either case, so a second finish can't repeat the same edit.
void CVideoView::MirrorEditFromStart(int zone) {
  if (m_editStartZone == zone) MirrorShapeEdits(m_source, zone, m_editStart);
  m_editStart.clear();
  m_editStartZone = -2;
}

void CVideoView::CreateShape(ZQM_BasicZOI& target, bool arena, QPoint p) {
  if (target.ShapeCount() >= kMaxShapes) return;
  // The shape is appended, so the count before adding is its index.
  const int index = target.ShapeCount();
  const float x = float(p.x()), y = float(p.y());
  std::unique_ptr<ZQM_Shape> shape;
  ZQM_FreehandShape* polygon = nullptr;
  switch (m_edit.tool) {
    case VideoEditState::kCircle:
      // Starts with half extents of 4 around the press point; MouseMove then sizes it through
      // Resize with handle -1.
      shape = std::make_unique<ZQM_CircleShape>(m_source, x, y, 4.0f, 4.0f, 0.0f, m_edit.operation, target.zoneNumber,
                                                target.lineWidth);
      break;
    case VideoEditState::kRectangle:
      shape = std::make_unique<ZQM_RectangleShape>(m_source, x, y, 4.0f, 4.0f, 0.0f, m_edit.operation,
                                                   target.zoneNumber, target.lineWidth);
      break;
    case VideoEditState::kEllipse:
      shape = std::make_unique<ZQM_EllipseShape>(m_source, x, y, 4.0f, 4.0f, 0.0f, m_edit.operation, target.zoneNumber,
                                                 target.lineWidth);
      break;
    case VideoEditState::kPolygon: {
      auto f = std::make_unique<ZQM_FreehandShape>(m_source, 0.0f, m_edit.operation, target.zoneNumber,
                                                   target.lineWidth);
      // The first vertex and the moving end point.
      f->AddPoint(x, y);
      // The same point twice: the second one follows the pointer. An open polygon therefore holds
      // one point more than was clicked, a count ClosePolygon relies on.
      f->AddPoint(x, y);
      // The box starts as the single clicked pixel and grows with each accepted vertex.
      f->boxMinX = f->boxMaxX = p.x();
      f->boxMinY = f->boxMaxY = p.y();
      polygon = f.get();
      shape = std::move(f);
      break;
    }
    default:
      return;
  }
  // A zone shape keeps the handle size its constructor gave it; the arena's size is copied to
  // arena shapes alone.
  if (const ZQM_Arena* engineArena = arena ? EngineArena() : nullptr) shape->handleSize = engineArena->handleSize;
  // A polygon's two coincident points enclose nothing yet, so its fitting waits until
  // ClosePolygon.
  if (!polygon) shape->RecomputeGeometry();
  // The shape is built outside the lock, since no other thread can reach it yet; just the change
  // of the list has to be guarded.
  Locked([&] { target.AddShape(std::move(shape)); });
  if (arena) {
    m_edit.selectedArenaShape = index;
  } else {
    m_edit.selectedZoneShape = index;
  }
  if (polygon) {
    m_edit.polygonInProgress = true;
  } else {
    Redraw();
  }
  CallHost(GetVideoViewHost().shapeAdded, m_source, arena ? -1 : m_edit.selectedZoneIndex);
  if (arena)
    ZQM_REPORT("C172", "New shape added to arena");
  else
    ZQM_REPORT("C173", "New shape added to Zone #%d", m_edit.selectedZoneIndex + 1);
  m_edit.dragging = true;
}

void CVideoView::AddPolygonPoint(ZQM_BasicZOI& target, bool arena, QPoint p) {
  const int sel = arena ? m_edit.selectedArenaShape : m_edit.selectedZoneShape;
  auto* f = dynamic_cast<ZQM_FreehandShape*>(target.Shape(sel));
  m_edit.lastPoint = p;
  if (!f) return;
  // Checked before anything is stored: a refused click leaves the points as they are, and the end
  // point goes on following the pointer. The warning appears with no lock held.
  if (f->NewSegmentCrosses(p.x(), p.y())) {
    Warn(QStringLiteral("C910 Can not create self-intersecting polygons"));
    return;
  }
  Locked([&] {
    // Fixes the moving end point at the click and appends a new one there. Points A, A become A,
    // B, B after a click at B.
    f->SetPoint(int32_t(f->points.size()) - 1, float(p.x()), float(p.y()));
    f->AddPoint(float(p.x()), float(p.y()));
  });
  if (arena)
    GrowArenaShapeBounds(sel, p.x(), p.y());
  else
    GrowZoneShapeBounds(m_edit.selectedZoneIndex, sel, p.x(), p.y());
  Redraw();
}

// The engine extends the stored box under the lock first; the box is then read back for the pane,
// so the size shown includes the new vertex.
void CVideoView::GrowArenaShapeBounds(int shape, int x, int y) {
  if (SourceEngine* engine = Engine()) Locked([&] { engine->ExtendZoneBounds(shape, x, y); });
  ZQM_Arena* engineArena = EngineArena();
  if (auto* f = dynamic_cast<ZQM_FreehandShape*>(engineArena ? engineArena->Shape(shape) : nullptr))
    ShowStoredBox(*this, -1, shape, *f);
}

void CVideoView::GrowZoneShapeBounds(int zone, int shape, int x, int y) {
  if (SourceEngine* engine = Engine()) Locked([&] { engine->ExtendNestedZoneBounds(zone, shape, x, y); });
  ZQM_Arena* engineArena = EngineArena();
  if (ZQM_BasicZOI* z = engineArena ? engineArena->Zone(zone) : nullptr)
    if (auto* f = dynamic_cast<ZQM_FreehandShape*>(z->Shape(shape))) ShowStoredBox(*this, zone, shape, *f);
}

// Starts a move of whatever lies under the point and returns false, with nothing changed, when
// there is nothing. It sets exactly one of the two modes, which the later mouse moves and the
// release use to find their target.
bool CVideoView::SelectForMoving(ZQM_BasicZOI& target, bool arena, QPoint p) {
  int first = -1, count = 0;
  if (!target.FindShapesAt(float(p.x()), float(p.y()), first, count)) return false;
  int& sel = arena ? m_edit.selectedArenaShape : m_edit.selectedZoneShape;
  // Where several shapes overlap, a selection already made is kept, so a press doesn't jump to
  // another one: with sel 2, first 0 and count 2 it stays 2, but with count 1 it becomes 0. A
  // negative first selects no single shape.
  if (first < 0 || count == 1 || sel < 0) sel = first;
  target.selectedShape = sel;
  m_edit.dragging = m_edit.moving = true;
  m_edit.resizing = false;
  m_edit.arenaMode = arena;
  m_edit.zoneMode = !arena;
  if (ZQM_Shape* s = target.Shape(sel)) {
    // Handles on the arena and its zones are hidden first, so that just the picked shape shows its
    // own.
    if (ZQM_Arena* engineArena = EngineArena()) engineArena->HideAllHandles();
    s->handlesShown = true;
    SelectPaneRow(*this, arena ? -1 : m_edit.selectedZoneIndex, sel);
  } else {
    // No single shape was picked: the combined area gets the handles, and MouseMove moves the
    // shapes together if the target is grouped.
    target.areaHandlesShown = true;
    if (arena) SelectPaneRow(*this, -1, -1);
  }
  Redraw();
  return true;
}

// Tries the selected polygon's vertices, then outlines, the selected shape's handles, shape
// interiors and last the static zones; the first hit wins. The arena must exist, which
// LeftButtonDown has checked.
void CVideoView::PickArena(QPoint p) {
  ZQM_Arena& a = *EngineArena();
  VideoEditState& e = m_edit;
  const int sel = e.selectedArenaShape;
  if (!e.dragging) {
    const int v = a.FindShapeVertex(float(p.x()), float(p.y()), sel);
    if (v >= 0) {
      e.dragging = e.arenaVertexDrag = true;
      e.moving = e.resizing = false;
      e.grabbedVertex = v;
      SelectPaneRow(*this, -1, sel);
      Redraw();
      return;
    }
  }
  int hit = -1;
  if (a.IsOnOutline(p.x(), p.y(), hit)) {
    e.selectedArenaShape = hit;
    a.selectedShape = hit;
    // Dragging without moving or resizing: an outline press selects, and the mouse moves that
    // follow leave the shape where it is.
    e.dragging = true;
    e.moving = e.resizing = false;
    a.HideShapeHandles();
    if (ZQM_Shape* s = a.Shape(hit)) {
      s->handlesShown = true;
      SelectPaneRow(*this, -1, hit);
    } else {
      a.areaHandlesShown = true;
    }
    Redraw();
    return;
  }
  const int h = a.FindShapeHandle(p.x(), p.y(), sel);
  // A resize needs a selected shape to act on, so a handle found without one is ignored.
  if (h >= 0 && sel >= 0) {
    e.resizing = e.dragging = true;
    e.moving = false;
    e.grabbedHandle = h;
    SetCursorShape(CursorOfHandle(h));
    return;
  }
  if (SelectForMoving(a, true, p)) return;
  // The arena selection goes before the zones are tried. DeleteKey looks at it first, so an index
  // left here would make the key delete an arena shape while a zone shape is picked.
  e.selectedArenaShape = -1;
  a.selectedShape = -1;
  e.arenaVertexDrag = false;
  ClearArenaSelections(a);
  for (int z = 0; z < a.ZoneCount(); ++z) {
    ZQM_BasicZOI* zone = a.Zone(z);
    if (zone->kind != kArenaObjectStaticZone || zone->ShapeCount() == 0 || !zone->IsInside(p.x(), p.y())) continue;
    SetSelectedZone(z);
    // The old index belongs to another zone's list. With -1, SelectForMoving takes the shape it
    // finds here instead of keeping that index.
    e.selectedZoneShape = -1;
    if (SelectForMoving(*zone, false, p)) return;
  }
  SetSelectedZone(-1);
  // Nothing was hit. With both modes off, the next press starts a fresh search in PickZone.
  e.arenaMode = e.zoneMode = false;
  Redraw();
}

// With a zone selected, its vertices, outlines, handles and interiors are tried first, then the
// other zones, then the arena. Without one, the search starts at the zones. As in PickArena, the
// arena must exist.
void CVideoView::PickZone(QPoint p) {
  ZQM_Arena& a = *EngineArena();
  VideoEditState& e = m_edit;
  // Finds the first other static zone, in list order, that has shapes and contains the point, and
  // starts a move in it. The zone passed as skip has already been tried by the caller.
  auto tryOtherZones = [&](const ZQM_BasicZOI* skip) {
    for (int z = 0; z < a.ZoneCount(); ++z) {
      ZQM_BasicZOI* zone = a.Zone(z);
      if (zone == skip || zone->kind != kArenaObjectStaticZone || zone->ShapeCount() == 0 ||
          !zone->IsInside(p.x(), p.y()))
        continue;
      ClearArenaSelections(a);
      SetSelectedZone(z);
      e.selectedZoneShape = -1;
      if (SelectForMoving(*zone, false, p)) return true;
    }
    return false;
  };
  if (ZQM_BasicZOI* zone = e.selectedZone) {
    const int sel = e.selectedZoneShape;
    if (!e.dragging) {
      const int v = zone->FindShapeVertex(float(p.x()), float(p.y()), sel);
      if (v >= 0) {
        e.dragging = e.zoneVertexDrag = e.zoneMode = true;
        e.arenaMode = e.moving = e.resizing = false;
        e.grabbedVertex = v;
        SelectPaneRow(*this, m_edit.selectedZoneIndex, sel);
        Redraw();
        return;
      }
    }
    int hit = -1;
    if (zone->IsOnOutline(p.x(), p.y(), hit)) {
      e.selectedZoneShape = hit;
      zone->selectedShape = hit;
      e.dragging = e.zoneMode = true;
      e.arenaMode = e.moving = e.resizing = false;
      zone->HideShapeHandles();
      if (ZQM_Shape* s = zone->Shape(hit)) {
        s->handlesShown = true;
        SelectPaneRow(*this, m_edit.selectedZoneIndex, hit);
      } else {
        ClearArenaSelections(a);
        zone->areaHandlesShown = true;
      }
      Redraw();
      return;
    }
    const int h = zone->FindShapeHandle(p.x(), p.y(), sel);
    if (h >= 0 && sel >= 0) {
      e.resizing = e.dragging = e.zoneMode = true;
      e.arenaMode = e.moving = false;
      e.grabbedHandle = h;
      SetCursorShape(CursorOfHandle(h));
      return;
    }
    if (SelectForMoving(*zone, false, p)) return;
    if (tryOtherZones(zone)) return;
    // The zone is let go before the arena is tried, so an arena pick does not leave a zone
    // selected beside it.
    SetSelectedZone(-1);
    e.selectedZoneShape = -1;
    e.zoneMode = false;
    ClearArenaSelections(a);
    if (SelectForMoving(a, true, p)) return;
    e.selectedArenaShape = -1;
    a.selectedShape = -1;
    e.arenaMode = e.zoneMode = false;
    Redraw();
    return;
  }
  // Nothing edited: zones take precedence over arena shapes.
  if (tryOtherZones(nullptr)) return;
  if (SelectForMoving(a, true, p)) return;
  e.arenaMode = e.zoneMode = false;
  Redraw();
}

// During a drag it applies each movement at once, under the lock; otherwise it sets the cursor and
// lets an open polygon's end point follow. Finishing work, such as saving sections and repeating
// the edit on other sources, waits for the release.
void CVideoView::MouseMove(QPoint p) {
  SyncArena();
  ZQM_Arena* engineArena = EngineArena();
  if (!engineArena) return;
  VideoEditState& e = m_edit;
  if (!e.arenaMode && !e.zoneMode && engineArena->ShapeCount() == 0) return;
  if (e.tool != VideoEditState::kPick) SetCursorShape(Qt::CrossCursor);
  const bool arena = e.arenaMode;
  ZQM_BasicZOI* target = arena ? static_cast<ZQM_BasicZOI*>(engineArena) : e.zoneMode ? e.selectedZone : nullptr;
  if (!target || target->ShapeCount() == 0) return;
  const int sel = arena ? e.selectedArenaShape : e.selectedZoneShape;
  ZQM_Shape* shape = target->Shape(sel);
  // Movement since the last handled point, not since the press: pointer x 100, 103, 107 gives
  // steps of 3 and 4, which add up to 7.
  const int dx = p.x() - e.lastPoint.x(), dy = p.y() - e.lastPoint.y();
  bool& changed = arena ? e.arenaChanged : e.zoneChanged;
  if (e.dragging) {
    if (p == e.lastPoint) return;
    // A creation tool is active, so the drag sizes the new shape. The test relies on the creation
    // tools lying between kCircle and kEllipse in the enum.
    if (e.tool >= VideoEditState::kCircle && e.tool <= VideoEditState::kEllipse) {
      Resize(*target, arena, p);
    } else if (shape) {
      if (e.moving) {
        SetCursorShape(Qt::SizeAllCursor);
        Locked([&] {
          // The centre moves and the outline is refitted, both under one lock, so a frame can't
          // see one without the other. The combined area and the mask are left for the release.
          shape->centreX += float(dx);
          shape->centreY += float(dy);
          shape->RecomputeGeometry();
        });
        changed = true;
        Redraw();
        if (!arena) CallHost(GetVideoViewHost().refreshZoneEvents, m_source, e.selectedZoneIndex);
      } else if (e.arenaVertexDrag || e.zoneVertexDrag) {
        if (auto* f = dynamic_cast<ZQM_FreehandShape*>(shape)) {
          // The vertex follows freely, even across other edges; crossings are tested in
          // FinishVertexDrag.
          Locked([&] { f->SetVertex(e.grabbedVertex, p.x(), p.y()); });
          ShowDrawnPoints(*this, arena ? -1 : e.selectedZoneIndex, sel, *f);
        }
        Redraw();
      } else if (e.resizing) {
        SetCursorShape(CursorOfHandle(e.grabbedHandle));
        Resize(*target, arena, p);
      }
    } else if (target->grouped && e.moving) {
      // No single shape is selected: the grouped shapes move by the same step, so their layout is
      // kept. Here the combined area is rebuilt at each step.
      Locked([&] {
        for (auto& s : target->shapes) {
          s->centreX += float(dx);
          s->centreY += float(dy);
          s->RecomputeGeometry();
        }
        if (arena)
          RefreshZoneGeometry(m_source, nullptr);
        else
          target->RebuildArea();
      });
      changed = true;
      Redraw();
      if (!arena) CallHost(GetVideoViewHost().refreshZoneEvents, m_source, e.selectedZoneIndex);
    }
  } else {
    const int h = target->FindShapeHandle(p.x(), p.y(), sel);
    if (h >= 0) {
      SetCursorShape(CursorOfHandle(h));
    } else if (e.polygonInProgress && e.tool == VideoEditState::kPolygon) {
      if (auto* f = dynamic_cast<ZQM_FreehandShape*>(shape)) {
        Locked([&] { f->SetPoint(int32_t(f->points.size()) - 1, float(p.x()), float(p.y())); });
        ShowDrawnPoints(*this, arena ? -1 : e.selectedZoneIndex, sel, *f);
      }
      Redraw();
    } else if (e.tool == VideoEditState::kPick) {
      SetCursorShape(Qt::ArrowCursor);
    }
  }
  // Must come after the step has been applied, as the next dx and dy are measured from here.
  e.lastPoint = p;
}

void CVideoView::Resize(ZQM_BasicZOI& target, bool arena, QPoint p) {
  // A step that ends outside the frame is skipped; valid positions run from 0 to width - 1 and
  // height - 1.
  if (p.x() < 0 || p.y() < 0 || p.x() >= m_frameWidth || p.y() >= m_frameHeight) return;
  ZQM_Shape* s = target.Shape(arena ? m_edit.selectedArenaShape : m_edit.selectedZoneShape);
  if (!s) return;
  // Kinds other than the ellipse have no aspect of their own, and 1 keeps a circle's two halves
  // equal.
  float r = 1.0f;
  if (auto* ellipse = dynamic_cast<ZQM_EllipseShape*>(s)) r = ellipse->aspect;
  const ShapeSize n = ResizeShapeRule(s->type, m_edit.grabbedHandle, s->halfWidth, s->halfHeight, s->centreX,
                                      s->centreY, r, p.x() - m_edit.lastPoint.x(), p.y() - m_edit.lastPoint.y(),
                                      p.x(), p.y());
  // The new size was computed beforehand, so the lock is held just for storing centre and halves
  // together with the refitted outline.
  Locked([&] {
    s->centreX = n.cx;
    s->centreY = n.cy;
    s->halfWidth = n.c;
    s->halfHeight = n.d;
    s->RecomputeGeometry();
  });
  // Set but not cleared here: one step that changed the size is enough for the release to save the
  // edit, even if the last step changed nothing.
  if (n.changed) (arena ? m_edit.arenaChanged : m_edit.zoneChanged) = true;
  ShowHalfSizes(*this, arena ? -1 : m_edit.selectedZoneIndex, arena ? m_edit.selectedArenaShape : m_edit.selectedZoneShape, *s);
  Redraw();
}

// Closes the drag that LeftButtonDown began: a vertex drag, a new shape, or a move or resize. A
// release without a target or a drag does nothing.
void CVideoView::LeftButtonUp(QPoint p) {
  SyncArena();
  ZQM_Arena* engineArena = EngineArena();
  if (EditingRefused() || !engineArena) return;
  VideoEditState& e = m_edit;
  const bool arena = e.arenaMode && !e.zoneMode;
  ZQM_BasicZOI* target = arena ? static_cast<ZQM_BasicZOI*>(engineArena) : e.zoneMode ? e.selectedZone : nullptr;
  if (!target || !e.dragging) return;
  if (e.arenaVertexDrag || e.zoneVertexDrag) {
    // Returns without the common ClearDragState below, since a vertex drag may have to stay on
    // after a crossing.
    FinishVertexDrag(*target, arena, p);
    return;
  }
  if (e.tool >= VideoEditState::kCircle && e.tool <= VideoEditState::kEllipse) {
    SetCursorShape(Qt::ArrowCursor);
    // One drag makes one shape; the next press picks again.
    e.tool = VideoEditState::kPick;
    if (arena) {
      FinishNewArenaShape();
      RebuildMaskAndResetTracker();
    } else {
      FinishNewZoneShape();
    }
  } else if (e.moving || e.resizing) {
    SetCursorShape(Qt::ArrowCursor);
    const bool changed = e.arenaChanged;
    if (arena) {
      FinishArenaEdit();
      // Resetting the tracker discards its tracks, so a click that merely selected a shape must
      // not cause it.
      if (changed) RebuildMaskAndResetTracker();
    } else {
      FinishZoneEdit();
    }
  }
  ClearDragState();
}

void CVideoView::FinishVertexDrag(ZQM_BasicZOI& target, bool arena, QPoint p) {
  const int sel = arena ? m_edit.selectedArenaShape : m_edit.selectedZoneShape;
  auto* f = dynamic_cast<ZQM_FreehandShape*>(target.Shape(sel));
  if (!f) {
    ClearDragState();
    return;
  }
  if (f->VertexEdgesCross(m_edit.grabbedVertex)) {
    // The drag stays active until a release without crossings.
    Warn(arena ? QStringLiteral("C910 Can not create self-intersecting polygons.")
               : QStringLiteral("Can not create self-intersecting polygons"));
    return;
  }
  bool changed = false;
  Locked([&] {
    // Compared before SetVertex puts the vertex at p, after which the difference would be gone.
    changed = f->VertexDiffers(p.x(), p.y(), m_edit.grabbedVertex);
    f->SetVertex(m_edit.grabbedVertex, p.x(), p.y());
    RecomputePolygonBox(*f);
    f->RecomputeGeometry();
    if (arena)
      RefreshZoneGeometry(m_source, nullptr);
    else
      target.RebuildArea();
  });
  if (changed && !arena) CallHost(GetVideoViewHost().refreshZoneEvents, m_source, m_edit.selectedZoneIndex);
  ShowStoredBox(*this, arena ? -1 : m_edit.selectedZoneIndex, sel, *f);
  Redraw();
  if (arena) RebuildMaskAndResetTracker();
  // sel was copied at the start and the selected zone is kept, so the calls below still name the
  // edited shape.
  ClearDragState();
  CallHost(GetVideoViewHost().updateExperimentSettingsSection, 10028, m_source, arena ? -1 : m_edit.selectedZoneIndex,
           sel);
  AfterFileModeEdit();
  if (changed) MirrorEditFromStart(arena ? -1 : m_edit.selectedZoneIndex);
}

// Saves the arena with the session when files are the source; in other modes it does nothing.
void CVideoView::AfterFileModeEdit() {
  if (g_SourceMode.load() == ZQM_VIDEO_SRC_FILES) CallHost(GetVideoViewHost().saveSessionArena, m_source);
}

// Asks for one section when a shape is selected. Without one, the combined area was edited and
// each of its shapes may have moved, so their sections are written one by one.
void CVideoView::RewriteEditedSections(ZQM_BasicZOI& target, bool arena) {
  const int key = arena ? -1 : m_edit.selectedZoneIndex;
  const int sel = arena ? m_edit.selectedArenaShape : m_edit.selectedZoneShape;
  const VideoViewHost& host = GetVideoViewHost();
  if (const ZQM_Shape* s = target.Shape(sel)) {
    CallHost(host.updateExperimentSettingsSection, SectionTagOf(*s), m_source, key, sel);
  } else {
    for (int i = 0; i < target.ShapeCount(); ++i)
      CallHost(host.updateExperimentSettingsSection, SectionTagOf(*target.Shape(i)), m_source, key, i);
  }
  AfterFileModeEdit();
}

namespace {

// The selected shape (or, with the combined area shown, every shape)
// refitted; false when there is nothing to finish.
bool RefitEdited(ZQM_BasicZOI& target, int sel) {
  if (ZQM_Shape* s = target.Shape(sel)) {
    s->handlesShown = true;
    // The outline is refitted first, because RecomputePolygonBox reads the box from it.
    s->RecomputeGeometry();
    RecomputePolygonBox(*s);
    return true;
  }
  // Nothing selected and not grouped means that no edit took place, and the callers then skip the
  // redraw and the saving.
  if (!target.grouped) return false;
  for (auto& s : target.shapes) {
    s->RecomputeGeometry();
    RecomputePolygonBox(*s);
  }
  return true;
}

}  // namespace

void CVideoView::FinishArenaEdit() {
  ZQM_Arena* engineArena = EngineArena();
  if (!engineArena) return;
  bool done = false;
  Locked([&] {
    done = RefitEdited(*engineArena, m_edit.selectedArenaShape);
    // The combined area and mask are derived from the shapes, so they are refreshed after the
    // refit and under the same lock.
    if (done) RefreshZoneGeometry(m_source, nullptr);
  });
  if (!done) return;
  m_edit.grabbedHandle = -1;
  Redraw();
  // A press and release without movement ends here: nothing is rewritten and the other sources are
  // left alone.
  if (m_edit.arenaChanged) {
    RewriteEditedSections(*engineArena, true);
    MirrorEditFromStart(-1);
  }
}

// Works like FinishArenaEdit on the selected zone, but rebuilds just the zone's area, as no arena
// shape has changed.
void CVideoView::FinishZoneEdit() {
  ZQM_BasicZOI* zone = m_edit.selectedZone;
  if (!zone) return;
  bool done = false;
  Locked([&] {
    done = RefitEdited(*zone, m_edit.selectedZoneShape);
    if (done) zone->RebuildArea();
  });
  if (!done) return;
  m_edit.grabbedHandle = -1;
  Redraw();
  if (m_edit.zoneChanged) {
    RewriteEditedSections(*zone, false);
    MirrorEditFromStart(m_edit.selectedZoneIndex);
  }
}

// Mask, tracker and tracks change under one lock, so a frame can't be handled with the new mask
// and the old tracks.
void CVideoView::RebuildMaskAndResetTracker() {
  SourceEngine* engine = Engine();
  if (!engine) return;
  Locked([&] {
    engine->RebuildArenaMask();
    engine->ResetTrackerOfMode();
    engine->ClearTracks(true);
  });
}

void CVideoView::FinishNewArenaShape() {
  const int sel = m_edit.selectedArenaShape;
  ZQM_Arena* engineArena = EngineArena();
  ZQM_Shape* s = engineArena ? engineArena->Shape(sel) : nullptr;
  if (!s) return;
  // An open polygon is skipped here; its fitting is done in ClosePolygon.
  if (!m_edit.polygonInProgress) {
    Locked([&] {
      ClearArenaSelections(*engineArena);
      s->handlesShown = true;
      s->RecomputeGeometry();
      RefreshZoneGeometry(m_source, nullptr);
    });
    m_edit.grabbedHandle = -1;
  }
  // The copies on the other sources are made before saving: the host call below passes a shape
  // index and no source.
  MirrorNewArenaShape(m_source);
  CallHost(GetVideoViewHost().saveNewArenaShapeSections, sel);
  CallHost(GetVideoViewHost().startExperimentUpdate, ArenaUpdate::kNewArenaShape, -1, -1);
  Redraw();
}

void CVideoView::FinishNewZoneShape() {
  ZQM_BasicZOI* zone = m_edit.selectedZone;
  const int sel = m_edit.selectedZoneShape;
  ZQM_Shape* s = zone ? zone->Shape(sel) : nullptr;
  ZQM_Arena* engineArena = EngineArena();
  if (!s || !engineArena) return;
  if (!m_edit.polygonInProgress) {
    Locked([&] {
      ClearArenaSelections(*engineArena);
      s->handlesShown = true;
      s->RecomputeGeometry();
      zone->RebuildArea();
    });
    m_edit.grabbedHandle = -1;
  }
  CallHost(GetVideoViewHost().refreshZoneEvents, m_source, m_edit.selectedZoneIndex);
  Redraw();
  // As for the arena, the copies come before the save call, which names the zone and shape but no
  // source.
  MirrorNewZoneShape(m_source, m_edit.selectedZoneIndex);
  CallHost(GetVideoViewHost().saveNewZoneShapeSections, m_edit.selectedZoneIndex, sel, 0);
  CallHost(GetVideoViewHost().startExperimentUpdate, ArenaUpdate::kNewZoneShape, m_edit.selectedZoneIndex, -1);
}

// Returns true once the release was meant for an open polygon, even if ClosePolygon then refused
// to close it.
bool CVideoView::RightButtonUp(QPoint p) {
  SyncArena();
  ZQM_Arena* engineArena = EngineArena();
  if (EditingRefused() || !engineArena) return false;
  VideoEditState& e = m_edit;
  if (!e.polygonInProgress || e.tool != VideoEditState::kPolygon) return false;
  const bool arena = e.arenaMode;
  ZQM_BasicZOI* target = arena ? static_cast<ZQM_BasicZOI*>(engineArena) : e.zoneMode ? e.selectedZone : nullptr;
  if (!target) return false;
  ClosePolygon(*target, arena, p);
  return true;
}

// Checks the polygon, drops the moving end point, fits the shape and then does the work of a
// finished new shape. If it returns false, the polygon is still open and drawing can go on.
bool CVideoView::ClosePolygon(ZQM_BasicZOI& target, bool arena, QPoint p) {
  const int sel = arena ? m_edit.selectedArenaShape : m_edit.selectedZoneShape;
  auto* f = dynamic_cast<ZQM_FreehandShape*>(target.Shape(sel));
  ZQM_Arena* engineArena = EngineArena();
  if (!f || !engineArena) return false;
  const QString dot = arena ? QStringLiteral(".") : QString();
  // The moving end point is included, so three clicked vertices make four points; two clicks make
  // three and are refused.
  if (f->points.size() < 4) {
    Warn(QStringLiteral("C909 Polygon can not have less than 3 points") + dot);
    return false;
  }
  if (f->ClosingSegmentCrosses()) {
    Warn(QStringLiteral("C910 Can not create self-intersecting polygons") + dot);
    return false;
  }
  bool closed = false;
  Locked([&] {
    f->RemoveLastPoint();
    // Must come after the removal, or the end point under the pointer would count as a vertex.
    closed = f->NormalizePoints();
    if (!closed) {
      // Points without width or height make no polygon: it stays open.
      f->AddPoint(f->points.back().x, f->points.back().y);
      return;
    }
    f->RecomputeGeometry();
    RecomputePolygonBox(*f);
    if (arena)
      RefreshZoneGeometry(m_source, nullptr);
    else
      target.RebuildArea();
    f->boxMinX = std::min(f->boxMinX, p.x());
    f->boxMaxX = std::max(f->boxMaxX, p.x());
    f->boxMinY = std::min(f->boxMinY, p.y());
    f->boxMaxY = std::max(f->boxMaxY, p.y());
    ClearArenaSelections(*engineArena);
    f->handlesShown = true;
  });
  if (!closed) {
    Warn(QStringLiteral("C909 Polygon can not have less than 3 points") + dot);
    return false;
  }
  // Reached after a successful close alone, so a refused one keeps the polygon tool and the open
  // state.
  m_edit.polygonInProgress = m_edit.dragging = false;
  m_edit.tool = VideoEditState::kPick;
  m_edit.grabbedHandle = -1;
  ShowStoredBox(*this, arena ? -1 : m_edit.selectedZoneIndex, sel, *f);
  Redraw();
  if (arena) RebuildMaskAndResetTracker();
  // The same right-button release would otherwise go on to open the context menu.
  m_edit.suppressNextContextMenu = true;
  const VideoViewHost& host = GetVideoViewHost();
  if (arena) {
    MirrorNewArenaShape(m_source);
    CallHost(host.saveNewArenaShapeSections, sel);
    CallHost(host.startExperimentUpdate, ArenaUpdate::kNewArenaShape, -1, -1);
  } else {
    MirrorNewZoneShape(m_source, m_edit.selectedZoneIndex);
    CallHost(host.saveNewZoneShapeSections, m_edit.selectedZoneIndex, sel, 0);
    CallHost(host.startExperimentUpdate, ArenaUpdate::kNewZoneShape, m_edit.selectedZoneIndex, -1);
  }
  return true;
}

void CVideoView::DeleteKey() {
  SyncArena();
  VideoEditState& e = m_edit;
  // An arena shape takes precedence over a zone shape. Drawing is ended before the deletion, since
  // an open polygon would otherwise go on with a shape that is gone.
  if (e.selectedArenaShape >= 0) {
    e.polygonInProgress = e.dragging = false;
    e.tool = VideoEditState::kPick;
    DeleteArenaShape(m_source, e.selectedArenaShape);
  } else if (e.selectedZoneShape >= 0) {
    // A zone polygon being drawn goes with its shape.
    e.polygonInProgress = e.dragging = false;
    // Other tools stay chosen when a zone shape is deleted, unlike in the arena case above, which
    // returns to picking.
    if (e.tool == VideoEditState::kPolygon) e.tool = VideoEditState::kPick;
    DeleteZoneShape(m_source, e.selectedZoneIndex, e.selectedZoneShape);
  }
  // The arena's row selected in the pane: its shapes are edited next, and
  // no zone (both modes at once would take no click).
  if (AskHost(GetVideoViewHost().isArenaRowSelected, m_source)) {
    e.arenaMode = true;
    e.zoneMode = false;
  }
}
