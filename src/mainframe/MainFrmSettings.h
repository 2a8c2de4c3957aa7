// What the settings commands ask of the panes and views that show settings:
// one operation per refresh, each skipping a pane that is not open. Every
// operation is pure, so that an implementation cannot leave a refresh out:
// the frame's constructor installs the one that forwards each refresh to
// every open pane (MainFrmPaneLinks.cpp) as CMainFrame::settingsViews, and
// the start-up test of the links checks that it is there. What the
// analysis elements and events do after a load is the frame's own work
// (MainFrmSettingsLoad.cpp); only the views showing them are refreshed here.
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
  virtual void RefreshGlobalPane(int mode) = 0;
  // The 3-D properties pane rebuilt and refreshed.
  virtual void Rebuild3DPane() = 0;
  // Per source, after a load or a reset: the source, tracking, arena and
  // zones, tracking events, zone sequences and combination panes rebuilt.
  virtual void RebuildSourcePanes(int source, int mode) = 0;
  // Per source, before the objects are deleted: its object panes emptied.
  virtual void EmptySourcePanes(int source) = 0;
  // The application-wide combination events, input events and event
  // statistics panes rebuilt (or emptied).
  virtual void RebuildEventPanes() = 0;
  virtual void EmptyEventPanes() = 0;
  // The sessions view's grid and the track views repainted.
  virtual void RefreshSessionsView() = 0;
  virtual void RepaintTrackViews() = 0;
  // The video view of a source redraws its arena and zones.
  virtual void RedrawArena(int source) = 0;
  // The analysis parameters pane shows the elements as they are now, the
  // chart forgets what it showed.
  virtual void RefreshAnalysisViews() = 0;
  // The panes' item states for an experiment with sessions, and back for
  // one without.
  virtual void UpdatePaneItemStates() = 0;
  virtual void ResetPaneItemStates() = 0;
};
