// What the settings commands ask of the panes and views that show settings:
// one operation per refresh, each a no-op for a pane that is not open. The
// frame's constructor installs the one implementation that forwards each
// refresh to every open pane (MainFrmPaneLinks.cpp) as
// CMainFrame::settingsViews; without one nothing is refreshed. The
// analysis hooks bring the analysis elements and views in line with a load.
#pragma once

#include <atomic>
#include <cstdint>

// Set by the new-experiment and select-overlay dialogs around their loader
// calls: a loader then only checks the file against the connected cameras.
extern std::atomic<bool> g_SettingsCameraCheckOnly;
// One per source slot: while set, the slot's frame threads pass frames by
// without running its engine (set and cleared under the engine's lock).
std::atomic<uint8_t>* SettingsLoadingFlags();

class SettingsViews {
 public:
  virtual ~SettingsViews() = default;

  // The global configuration pane: items, visibility for the mode, selection.
  virtual void RefreshGlobalPane(int mode) { (void)mode; }
  // The 3-D properties pane rebuilt and refreshed.
  virtual void Rebuild3DPane() {}
  // Per source, after a load or a reset: the source, tracking, arena and
  // zones, tracking events, zone sequences and combination panes rebuilt.
  virtual void RebuildSourcePanes(int source, int mode) { (void)source, (void)mode; }
  // Per source, before the objects are deleted: its object panes emptied.
  virtual void EmptySourcePanes(int source) { (void)source; }
  // The application-wide combination events, input events and event
  // statistics panes rebuilt (or emptied).
  virtual void RebuildEventPanes() {}
  virtual void EmptyEventPanes() {}
  // The sessions view's grid and the track views repainted.
  virtual void RefreshSessionsView() {}
  virtual void RepaintTrackViews() {}
  // The video view of a source redraws its arena and zones.
  virtual void RedrawArena(int source) { (void)source; }
  // The analysis elements follow the loaded zones and sequences, then every
  // source's analysis events follow the elements.
  virtual void RefreshAnalysisElements(int mode) { (void)mode; }
  virtual void RebuildAnalysisEvents() {}
  // The panes' item states for an experiment with sessions, and back for
  // one without.
  virtual void UpdatePaneItemStates() {}
  virtual void ResetPaneItemStates() {}
};
