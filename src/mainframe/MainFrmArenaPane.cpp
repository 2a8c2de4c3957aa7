// CMainFrame: the hooks of the arena and zones panes, and the video views'
// questions to them.
#include "app/ZorvUtil.h"
#include "arena/ui/CArenaZonesPropPane.h"
#include "display/ui/VideoViewHost.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmPaneLinks.h"
#include "panes/PropPanes.h"

void CMainFrame::InstallArenaPaneHooks(VideoViewHost& host) {
  host.isArenaRowSelected = [](int source) {
    CArenaZonesPropWnd* w = ArenaZonesPropWnd(source);
    return w && w->IsArenaItemSelected();
  };
  host.rebuildArenaPane = [](int source) {
    if (CArenaZonesPropWnd* w = ArenaZonesPropWnd(source)) w->RebuildGrid();
  };
  host.showShapeSize = [](int source, int zone, int shape, double width, double height) {
    if (CArenaZonesPropWnd* w = ArenaZonesPropWnd(source)) w->ShowShapeSize(zone, shape, width, height);
  };
  host.selectShapeRow = [](int source, int zone, int shape) {
    if (CArenaZonesPropWnd* w = ArenaZonesPropWnd(source)) w->SelectShapeRow(zone, shape);
  };
  host.shapeAdded = [](int source, int zone) {
    CArenaZonesPropWnd* w = ArenaZonesPropWnd(source);
    if (!w) return;
    if (zone < 0)
      w->OnArenaShapeAdded();
    else
      w->OnZoneShapeAdded(zone);
  };
  host.zoneShapeRemoving = [](int source, int zone, int shape) {
    if (CArenaZonesPropWnd* w = ArenaZonesPropWnd(source)) w->RemoveZoneShapeItem(zone, shape);
  };
  ArenaPaneHooks hooks;
  hooks.tracking = [this] { return GetTrackingState(); };
  hooks.saveNewArena = [this] { SaveNewArena(); };
  hooks.saveNewZone = [this](bool dynamic) { SaveNewZone(dynamic); };
  // The tracking pane's "Static Zone Color" row, once that pane has it.
  hooks.showStaticZoneColorRow = [](int source, bool show) {
    if (source < 0 || source >= kMaxSourceSlots || !g_pPropWndTracker[source]) return;
    if (CZQMPropertyGridItem* row = g_pPropWndTracker[source]->FindItem(MakeItemId(10, 0, 1007)))
      row->SetHidden(!show);
  };
  // The events, sequences, statistics, track, chart and sessions views.
  LinkArenaPaneNeighbours(*this, hooks);
  SetArenaPaneHooks(std::move(hooks));
}
