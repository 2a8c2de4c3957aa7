/*
 * Puts the event panes into the main frame's chain of settings views. Each override calls the next
 * link first; those for the source and event panes then rebuild or empty this group's own windows.
 * The windows are found through their global pointers at the time of the call, and one whose
 * pointer is null is skipped.
 */
#include "events/ui/EventPaneSettingsViews.h"

#include "display/ui/VideoViewHost.h"
#include "events/ui/CombEventsPane.h"
#include "events/ui/InputEventsPane.h"
#include "events/ui/TrackEventsPane.h"
#include "events/ui/ZoneSeqPane.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmSettings.h"

namespace {

class EventPaneSettingsViews : public SettingsViews {
 public:
  // The views that were installed before this one; null ends the chain.
  SettingsViews* next = nullptr;

  void RefreshGlobalPane(int mode) override {
    if (next) next->RefreshGlobalPane(mode);
  }
  void Rebuild3DPane() override {
    if (next) next->Rebuild3DPane();
  }
  void RebuildSourcePanes(int source, int mode) override {
    if (next) next->RebuildSourcePanes(source, mode);
    // Checked before the window arrays are indexed; the next link has by then had the call,
    // whatever the source.
    if (source < 0 || source >= kMaxSourceSlots) return;
    if (CTrackEventsPropWnd* w = g_pTrackEventsWnd[source]) w->RebuildGrid();
    if (CZoneSeqPropWnd* w = g_pZoneSeqWnd[source]) w->RebuildGrid();
    if (CEventCombWnd* w = g_pSourceCombWnd[source]) w->RebuildGrid();
  }
  void EmptySourcePanes(int source) override {
    if (next) next->EmptySourcePanes(source);
    if (source < 0 || source >= kMaxSourceSlots) return;
    if (CTrackEventsPropWnd* w = g_pTrackEventsWnd[source]) w->ClearGrid();
    if (CZoneSeqPropWnd* w = g_pZoneSeqWnd[source]) w->ClearGrid();
    if (CEventCombWnd* w = g_pSourceCombWnd[source]) w->ClearGrid();
  }
  void RebuildEventPanes() override {
    if (next) next->RebuildEventPanes();
    if (g_pGlobalCombWnd) g_pGlobalCombWnd->RebuildGrid();
    if (g_pInputEventWnd) g_pInputEventWnd->RebuildGrid();
  }
  void EmptyEventPanes() override {
    if (next) next->EmptyEventPanes();
    if (g_pGlobalCombWnd) g_pGlobalCombWnd->ClearGrid();
    if (g_pInputEventWnd) g_pInputEventWnd->ClearGrid();
  }
  // This and the overrides below only pass the call on; without them the views behind this one
  // would stop getting it.
  void RefreshSessionsView() override {
    if (next) next->RefreshSessionsView();
  }
  void RepaintTrackViews() override {
    if (next) next->RepaintTrackViews();
  }
  void RedrawArena(int source) override {
    if (next) next->RedrawArena(source);
  }
  void RefreshAnalysisElements(int mode) override {
    if (next) next->RefreshAnalysisElements(mode);
  }
  void RebuildAnalysisEvents() override {
    if (next) next->RebuildAnalysisEvents();
  }
  void UpdatePaneItemStates() override {
    if (next) next->UpdatePaneItemStates();
  }
};

}  // namespace

void InstallEventPaneSettingsViews(CMainFrame& frame) {
  // A zone edited on the video restarts the events that test it.
  if (!GetVideoViewHost().refreshZoneEvents) {
    VideoViewHost host = GetVideoViewHost();
    host.refreshZoneEvents = [](int source, int zone) {
      // Looked up at each edit, so the hook holds no window pointer.
      if (CTrackEventsPropWnd* w = TrackEventsWnd(source)) w->ResetEventsUsingZone(zone);
    };
    SetVideoViewHost(std::move(host));
  }
  // Static because the frame keeps its address.
  static EventPaneSettingsViews views;
  // A second call would otherwise set next to the object itself, and the first forwarded call
  // would never return.
  if (frame.settingsViews == &views) return;
  views.next = frame.settingsViews;
  frame.settingsViews = &views;
}
