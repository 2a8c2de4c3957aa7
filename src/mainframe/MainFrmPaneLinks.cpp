// The links between the panes of the running program: the one refresh
// object behind CMainFrame::settingsViews, and the neighbour hooks of the
// arena, tracking, source, event and result panes. Every link looks its
// pane up when it runs, so a pane that is closed (or not made yet) is
// simply skipped.
#include "mainframe/MainFrmPaneLinks.h"

#include <QPointer>

#include "analysis/ZQM_AnalElem.h"
#include "analysis/ui/CAnalParamPropPane.h"
#include "analysis/ui/CAnalysisGraphPane.h"
#include "analysis/ui/CEventStatPane.h"
#include "analysis/ui/CTrackViewPanes.h"
#include "arena/ui/CArenaZonesPropPane.h"
#include "display/CGLView.h"
#include "display/ui/CVideoView.h"
#include "display/ui/VideoViewHost.h"
#include "events/ui/CombEventsPane.h"
#include "events/ui/EventPaneHost.h"
#include "events/ui/InputEventsPane.h"
#include "events/ui/TrackEventsPane.h"
#include "events/ui/ZoneSeqPane.h"
#include "experiments/ZQM_ExperimentList.h"
#include "experiments/ui/CEnterTrialDescrValuesDialog.h"
#include "experiments/ui/CTrialsView.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmSettings.h"
#include "panes/PropPanes.h"
#include "panes/SourcePaneHost.h"
#include "panes/SourcePaneItems.h"
#include "panes/TrackingPaneHost.h"
#include "tracking/TrackingModeState.h"
#include "video/VideoSourceTable.h"

namespace {

bool ValidSource(int source) { return source >= 0 && source < kMaxSourceSlots; }

CVideoView* VideoViewOf(int source) { return ValidSource(source) ? g_pVideoViews[source] : nullptr; }

// The open combination window of a list (-1 the application-wide one).
CEventCombWnd* CombWindowOf(int source) {
  if (source < 0) return g_pGlobalCombWnd;
  return ValidSource(source) ? g_pSourceCombWnd[source] : nullptr;
}

// The settings refreshes, each forwarded to every open pane that shows
// what the settings replaced.
class PaneLinkSettingsViews : public SettingsViews {
 public:
  void RefreshGlobalPane(int mode) override {
    if (CPropWndGlobal* w = g_pPropWndGlobal) {
      w->RefreshItems();
      w->UpdateItemVisibility(mode);
      w->ClearSelection();
    }
  }

  void Rebuild3DPane() override {
    if (CPropWndZyrema* w = g_pPropWndZyrema) w->RebuildGrid();
  }

  void RebuildSourcePanes(int source, int mode) override {
    if (!ValidSource(source)) return;
    if (CPropWndRec* w = g_pPropWndRec[source]) {
      w->RebuildGrid();
      w->ClearSelection();
    }
    if (CPropWndTracker* w = g_pPropWndTracker[source]) {
      if (!w->IsBuilt()) w->RebuildGrid();
      w->RebuildConnectionRows();
      w->RebuildGrid(mode);
      w->ClearSelection();
    }
    if (CArenaZonesPropWnd* w = ArenaZonesPropWnd(source)) {
      w->RebuildGrid();
      w->UpdateDynamicZoneObjectItems();
    }
    if (CTrackEventsPropWnd* w = TrackEventsWnd(source)) {
      w->RebuildGrid();
      w->UpdateEventTypeLists();
    }
    if (CZoneSeqPropWnd* w = ZoneSeqWnd(source)) w->RebuildGrid();
    if (CEventCombWnd* w = g_pSourceCombWnd[source]) w->RebuildGrid();
  }

  void EmptySourcePanes(int source) override {
    if (!ValidSource(source)) return;
    if (CEventCombWnd* w = g_pSourceCombWnd[source]) w->ClearGrid();
    if (CTrackEventsPropWnd* w = TrackEventsWnd(source)) w->ClearGrid();
    if (CZoneSeqPropWnd* w = ZoneSeqWnd(source)) w->ClearGrid();
    if (CArenaZonesPropWnd* w = ArenaZonesPropWnd(source)) w->ResetGrid();
    if (CPropWndTracker* w = g_pPropWndTracker[source]) {
      w->ClearLedConnectionRows();
      w->ClearMarkerConnectionRows();
    }
  }

  void RebuildEventPanes() override {
    if (g_pGlobalCombWnd) g_pGlobalCombWnd->RebuildGrid();
    if (g_pInputEventWnd) g_pInputEventWnd->RebuildGrid();
    if (CEventStatView* v = EventStatView()) v->RebuildTable();
  }

  void EmptyEventPanes() override {
    if (g_pGlobalCombWnd) g_pGlobalCombWnd->ClearGrid();
    if (g_pInputEventWnd) g_pInputEventWnd->ClearGrid();
    if (CEventStatView* v = EventStatView()) v->RemoveAllRows();
  }

  void RefreshSessionsView() override {
    if (CTrialsView* v = GetTrialsView()) v->FillGrid();
  }

  void RepaintTrackViews() override {
    if (CSingleTrackView* v = SingleTrackView()) v->update();
    if (CGroupTrackView* v = GroupTrackView()) v->update();
  }

  void RedrawArena(int source) override {
    if (CVideoView* v = VideoViewOf(source)) v->Redraw();
  }

  void RefreshAnalysisViews() override {
    if (CAnalParamPropWnd* w = AnalParamPropWnd()) {
      w->ResetSelection();
      w->RebuildGrid();
    }
    if (CAnalysisGraphView* v = AnalysisGraphView()) {
      v->selectedElement = v->selectedParameter = -1;
      v->ClearChart();
    }
  }

  void UpdatePaneItemStates() override { FixSessionItems(true); }
  void ResetPaneItemStates() override { FixSessionItems(false); }

  // An experiment with sessions fixes the frame rate, size and animals and
  // the objects the trackers send; without sessions every one of them is
  // free again (the animals too, else a new experiment could never change
  // them).
  static void FixSessionItems(bool fixed) {
    if (CPropWndGlobal* w = g_pPropWndGlobal) {
      for (uint32_t id : {751u, 752u, 769u}) paneitems::EnableRow(w->FindItem(id), !fixed);
      w->RedrawGrid();
    }
    for (int i = 0; i < kMaxSourceSlots; ++i) {
      if (CPropWndTracker* w = g_pPropWndTracker[i]) {
        if (fixed)
          w->UpdateItemsForCameraSource();
        else
          w->EnableSendItems();
      }
      if (CPropWndRec* w = g_pPropWndRec[i]) w->EnableItems();
    }
  }
};

PaneLinkSettingsViews g_views;
std::function<int(QDialog&)> g_groupingExec;

// The Event Statistics rows the event panes keep in step.
void InstallEventStatRowLinks() {
  EventStatRowHooks& h = GetEventStatRowHooks();
  // The event panes carry a new event to every configured source; the
  // table, like its rebuild, holds rows of the sources it shows only.
  h.addRow = [](int source, int event, int kind) {
    const EventStatHooks& stat = GetEventStatHooks();
    if (source >= 0 && stat.shownSourceCount && source >= stat.shownSourceCount()) return;
    if (CEventStatView* v = EventStatView()) v->AddEventRow(source, event, kind == 1);
  };
  h.removeRow = [](int source, int event, int kind) {
    if (CEventStatView* v = EventStatView()) v->RemoveEventRow(source, event, kind == 1);
  };
  h.clearActive = [](int source, int event, int kind) {
    if (CEventStatView* v = EventStatView()) v->ClearActiveEvent(source, event, kind == 1);
  };
  h.updateName = [](int source, int event, int kind) {
    if (CEventStatView* v = EventStatView()) v->UpdateNameCell(source, event, kind == 1);
  };
  h.updateDefinition = [](int source, int event, int kind) {
    if (CEventStatView* v = EventStatView()) v->UpdateTargetCells(source, event, kind == 1);
  };
  h.updateOutput = [](int source, int event, int kind) {
    if (CEventStatView* v = EventStatView()) v->UpdateOutputCell(source, event, kind == 1);
  };
  h.resetColor = [](int source, int event, int kind) {
    if (CEventStatView* v = EventStatView()) v->ClearOutputMark(source, event, kind == 1);
  };
  h.updateObject = [](int source, int event) {
    if (CEventStatView* v = EventStatView()) v->UpdateObjectCell(source, event);
  };
  h.updateSequenceName = [](int source, int sequence) {
    if (CEventStatView* v = EventStatView()) v->UpdateSequenceNameCells(source, sequence);
  };
}

}  // namespace

SettingsViews& PaneLinkViews(CMainFrame& frame) {
  // One frame at a time: every refresh finds the open panes itself.
  (void)frame;
  return g_views;
}

void InstallPaneLinks(CMainFrame& frame) {
  frame.settingsViews = &PaneLinkViews(frame);
  InstallEventPaneHost(frame);
  InstallEventStatRowLinks();
  // A double-click on a statistics row: the event's pane shows it selected.
  frame.selectEventInPane = [](int kind, int source, int index) {
    if (kind == 0) {
      if (CTrackEventsPropWnd* w = TrackEventsWnd(source)) w->SelectEvent(index);
    } else if (CEventCombWnd* w = CombWindowOf(source)) {
      w->SelectCombination(index);
    }
  };
}

void RefreshPanesAfterSourcesMade(CMainFrame& frame) {
  SettingsViews* views = frame.settingsViews;
  if (!views) return;
  const TrackingModeState* t = frame.GetTrackingState();
  const int mode = t ? int(t->GetTrackingMode()) : 0;
  views->RefreshGlobalPane(mode);
  for (int i = 0; i < kMaxSourceSlots; ++i)
    if (g_pVideoSources[i].load()) views->RebuildSourcePanes(i, mode);
  views->RebuildEventPanes();
}

void LinkArenaPaneNeighbours(CMainFrame& frame, ArenaPaneHooks& hooks) {
  QPointer<CMainFrame> self(&frame);
  hooks.refreshEventZoneLists = [](int source) {
    if (CTrackEventsPropWnd* w = TrackEventsWnd(source)) w->FillZoneLists();
  };
  hooks.refreshSequenceZoneLists = [](int source) {
    if (CZoneSeqPropWnd* w = ZoneSeqWnd(source)) w->FillZoneLists();
  };
  hooks.updateZoneNameCells = [](int source, int zone) {
    if (CEventStatView* v = EventStatView()) v->UpdateZoneNameCells(source, zone);
  };
  hooks.clearActiveEvent = [](int source, int event) {
    if (CEventStatView* v = EventStatView()) v->ClearActiveEvent(source, event, false);
  };
  hooks.invalidateTrackViews = [](bool single) {
    if (CGroupTrackView* v = GroupTrackView()) {
      v->FreeImages();
      v->update();
    }
    if (single)
      if (CSingleTrackView* v = SingleTrackView()) v->update();
  };
  // The chart takes over the parameters pane's selection; after a removal
  // the analysis is drawn again.
  hooks.analysisGraphFollowsParameters = [self](bool recompute) {
    CAnalysisGraphView* v = AnalysisGraphView();
    CAnalParamPropWnd* w = AnalParamPropWnd();
    if (!v || !w) return;
    v->selectedElement = w->selectedElement;
    v->selectedParameter = w->selectedParameter;
    if (recompute && self) self->UpdateAnalysisGraph();
  };
  hooks.updateSessionRowColour = [](int session) {
    if (CTrialsView* v = GetTrialsView(); v && session >= 0) v->UpdateSessionRowColour(session);
  };
}

void LinkTrackingPaneNeighbours(CMainFrame& frame, TrackingPaneHost& host) {
  QPointer<CMainFrame> self(&frame);
  host.refreshEventObjects = [](int source) {
    if (CTrackEventsPropWnd* w = TrackEventsWnd(source)) w->FillObjectListsForAllEvents();
  };
  host.refreshDynamicZones = [](int source) {
    if (CArenaZonesPropWnd* w = ArenaZonesPropWnd(source)) {
      w->RefreshDynamicZoneObjectChoices();
      w->UpdateDynamicZoneObjectItems();
    }
  };
  host.rebuildEventConnectionChoices = [](int source, bool) {
    if (CTrackEventsPropWnd* w = TrackEventsWnd(source)) w->FillAllConnectionLists();
  };
  host.refreshAnalysisObjectChoices = [](bool) {
    if (CAnalParamPropWnd* w = AnalParamPropWnd()) w->RebuildGrid();
  };
  host.clearEventStatistics = [](int source, int event) {
    if (CEventStatView* v = EventStatView()) v->ClearActiveEvent(source, event, false);
  };
  host.invalidateGroupTrackView = [] {
    if (CGroupTrackView* v = GroupTrackView()) {
      v->FreeImages();
      v->update();
    }
  };
  host.rebuild3DScene = [] {
    if (CGLView* v = GetGLView()) v->RebuildScene();
  };
  (void)self;
}

void LinkVideoViewNeighbours(VideoViewHost& host) {
  // A zone edited on the video restarts the events that test it.
  host.refreshZoneEvents = [](int source, int zone) {
    if (CTrackEventsPropWnd* w = TrackEventsWnd(source)) w->ResetEventsUsingZone(zone);
  };
}

void RefreshCalibrationDependentViews(int source) {
  if (!ValidSource(source)) return;
  // The shape rows and the dynamic zones' radius rows take the new scale.
  if (CArenaZonesPropWnd* w = ArenaZonesPropWnd(source)) w->RefreshShapeSizeTexts();
  if (CTrackEventsPropWnd* w = TrackEventsWnd(source); w && w->GetItemCount() > 0) w->UpdateSpeedUnits();
  // The engine's events were reset by the pane itself.
  if (CEventStatView* v = EventStatView()) {
    v->ClearActiveEvents(source, false);
    v->ClearActiveEvents(source, true);
    v->UpdateLengthHeading();
    v->UpdateMeasureTargetCells(source);
  }
}

bool ChooseGroupingVariable(CMainFrame& frame, int& index) {
  const ZQM_Experiment* experiment = MainExperimentList().GetCurrentExperiment();
  if (!experiment) return false;
  CSelectDescrForGroupDlg dialog(experiment, index, &frame);
  const int result = g_groupingExec ? g_groupingExec(dialog) : dialog.exec();
  if (result != QDialog::Accepted) return false;
  // A typed text selects nothing.
  index = dialog.Chosen() < 0 ? -1 : dialog.Chosen();
  return true;
}

void SetGroupingDialogExec(std::function<int(QDialog&)> exec) { g_groupingExec = std::move(exec); }
