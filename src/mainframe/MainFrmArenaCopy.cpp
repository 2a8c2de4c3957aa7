// CMainFrame: copies of one source's arena and zone shapes into another
// source, as the settings readers and the mirrored edits make them. The
// copy itself is the display's CopyShapeToSource (one piece of code for
// every kind); these keep the kind the caller names.
#include "arena/ZQM_Arena.h"
#include "display/ui/ShapeEdits.h"
#include "engine/SourceEngine.h"
#include "mainframe/MainFrm.h"

namespace {

// Copies only a shape of the named kind.
void CopyOfKind(int target, int source, int zone, int shape, int kind) {
  SourceEngine* e = SourceEngineAt(source);
  ZQM_Arena* a = e ? e->GetArena() : nullptr;
  ZQM_BasicZOI* from = !a ? nullptr : zone < 0 ? a : a->Zone(zone);
  const ZQM_Shape* s = from ? from->Shape(shape) : nullptr;
  if (s && s->type == kind) CopyShapeToSource(target, source, zone, shape);
}

}  // namespace

void CMainFrame::CopyArenaCircle(int t, int s, int i) { CopyOfKind(t, s, -1, i, kArenaObjectCircle); }
void CMainFrame::CopyArenaEllipse(int t, int s, int i) { CopyOfKind(t, s, -1, i, kArenaObjectEllipse); }
void CMainFrame::CopyArenaRectangle(int t, int s, int i) { CopyOfKind(t, s, -1, i, kArenaObjectRectangle); }
void CMainFrame::CopyArenaPolygon(int t, int s, int i) { CopyOfKind(t, s, -1, i, kArenaObjectPolygon); }
void CMainFrame::CopyZoneCircle(int t, int s, int z, int i) {
  if (z >= 0) CopyOfKind(t, s, z, i, kArenaObjectCircle);
}
void CMainFrame::CopyZoneEllipse(int t, int s, int z, int i) {
  if (z >= 0) CopyOfKind(t, s, z, i, kArenaObjectEllipse);
}
void CMainFrame::CopyZoneRectangle(int t, int s, int z, int i) {
  if (z >= 0) CopyOfKind(t, s, z, i, kArenaObjectRectangle);
}
void CMainFrame::CopyZonePolygon(int t, int s, int z, int i) {
  if (z >= 0) CopyOfKind(t, s, z, i, kArenaObjectPolygon);
}
