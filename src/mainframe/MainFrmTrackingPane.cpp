// What the tracking panes ask of the main frame: the overlay re-saves, the
// frame's tracking state, the background image file of a source.
#include <QFile>
#include <QPointer>

#include "analysis/AnalysisRun.h"
#include "analysis/AnalysisSelectionFiles.h"
#include "arena/ui/CArenaZonesPropPane.h"
#include "events/ui/ZoneSeqPane.h"
#include "experiments/ZQM_Experiment.h"
#include "experiments/ZQM_ExperimentList.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmPaneLinks.h"
#include "panes/PropPanes.h"
#include "panes/TrackingPaneHost.h"
#include "tracking/TrackingModeState.h"

void CMainFrame::InstallTrackingPaneHost() {
  // The frame may go before the panes' last call (tests make several).
  QPointer<CMainFrame> self(this);
  TrackingPaneHost host;
  host.updateExperimentSettingsSection = [self](int tag, int a, int b, int c) {
    if (self) self->UpdateExperimentSettingsSection(uint16_t(tag), a, b, c);
  };
  host.saveExperimentSettings = [self] {
    if (self) self->SaveExperimentSettings();
  };
  // A tracking object switched on or off in every source: the overlay's
  // analysis parameters keep it (older formats keep everything in the
  // settings file).
  host.saveExperimentAnalysisParameters = [self] {
    if (self) self->SaveExperimentAnalysisParameters();
  };
  host.trackingMode = [self] {
    const TrackingModeState* t = self ? self->GetTrackingState() : nullptr;
    return t ? int(t->GetTrackingMode()) : 0;
  };
  host.isSourceSettingsLocked = [self](int source) {
    const TrackingModeState* t = self ? self->GetTrackingState() : nullptr;
    return t && t->IsSourceSettingsLocked(source);
  };
  host.isAnySourceRecording = [self] {
    const TrackingModeState* t = self ? self->GetTrackingState() : nullptr;
    return t && t->IsAnySourceRecording();
  };
  host.isTestMode = [self] { return self && self->IsTestMode(); };
  host.isGroupTrackViewOpen = [self] { return self && self->IsPaneOpen(PaneId::kTrackGroupView); };
  host.deleteBackgroundFile = [self](int source) {
    if (!self) return;
    const QString settings = self->GetExperimentSettingsPath();
    if (!settings.isEmpty()) QFile::remove(MakeBackgroundImagePath(settings, source));
  };
  // The events, arena, analysis, statistics, group and 3-D views.
  LinkTrackingPaneNeighbours(*this, host);
  SetTrackingPaneHost(std::move(host));
}

void CMainFrame::RebuildOpenTrackingPanes(int mode) {
  for (CPropWndTracker* wnd : g_pPropWndTracker)
    if (wnd) wnd->RebuildGrid(mode);
}

// A tracker-mode switch between `switched` (the command's mode) and the mode
// now set: every open pane whose content depends on the mode shows the new
// one. The arena panes' dynamic zones follow LEDs or markers only, so only
// the LED and marker commands touch them.
void RefreshModeDependentPanes(CMainFrame& frame, int switched, int mode) {
  if (CPropWndGlobal* w = g_pPropWndGlobal) w->UpdateItemVisibility(mode);
  frame.RebuildOpenTrackingPanes(mode);
  for (int i = 0; i < CMainFrame::kSourceSlots; ++i) {
    if (switched >= TrackingModeState::kModeLeds)
      if (CArenaZonesPropWnd* w = ArenaZonesPropWnd(i)) w->UpdateDynamicZoneObjectItems();
    if (CZoneSeqPropWnd* w = g_pZoneSeqWnd[i]) {
      w->SetItemsEditable(mode != TrackingModeState::kModeNone);
      w->RedrawGrid();
    }
  }
}
