// CMainFrame: the hooks of the arena and zones panes, and the video views'
// questions to them.
#include "app/ZorvUtil.h"
#include "arena/ui/CArenaZonesPropPane.h"
#include "display/ui/VideoViewHost.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmPaneLinks.h"
#include "panes/PropPanes.h"

void CMainFrame::InstallArenaPaneHooks(VideoViewHost& host) {
  host.isArenaPaneOpen = [](int source) { return IsArenaZonesPropWndOpen(source); };
  host.rebuildArenaPane = [](int source) {
    if (CArenaZonesPropWnd* w = ArenaZonesPropWnd(source)) w->RebuildGrid();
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
