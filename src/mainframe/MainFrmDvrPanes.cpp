// CMainFrame: the settings panes around a recording. A start locks them (the
// global pane's recording items, every source's panes by the program's lock
// rule), a stop unlocks them again; and the end of a session's track file
// (recorder status 10) refreshes the sessions view and the analysis groups.
#include <mutex>

#include "analysis/AnalysisRun.h"
#include "analysis/ui/CTrackViewPanes.h"
#include "arena/ui/CArenaZonesPropPane.h"
#include "calib3d/CZyrema.h"
#include "engine/SourceEngine.h"
#include "events/ui/CombEventsPane.h"
#include "events/ui/TrackEventsPane.h"
#include "events/ui/ZoneSeqPane.h"
#include "experiments/ZQM_ExperimentList.h"
#include "experiments/ui/CTrialsView.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmDvrState.h"
#include "mainframe/MainFrmSettings.h"
#include "mainframe/MainFrmSyncSources.h"
#include "panes/PropPanes.h"
#include "tracking/TrackingModeState.h"
#include "video/VideoSourceTable.h"

namespace {

// The panes of one source that follow its settings lock.
void SetSourcePanesEditable(int slot, bool editable) {
  if (CArenaZonesPropWnd* w = g_pArenaZonesPropWnd[slot]) {
    w->EnableEditing(editable);
    w->RedrawGrid();
  }
  if (CTrackEventsPropWnd* w = g_pTrackEventsWnd[slot]) {
    w->SetItemsEditable(editable);
    w->RedrawGrid();
  }
  if (CZoneSeqPropWnd* w = g_pZoneSeqWnd[slot]) {
    w->SetItemsEditable(editable);
    w->RedrawGrid();
  }
  if (CEventCombWnd* w = g_pSourceCombWnd[slot]) {
    w->SetItemsEditable(editable);
    w->RedrawGrid();
  }
}

void SetGlobalCombEditable(bool editable) {
  if (CEventCombWnd* w = g_pGlobalCombWnd) {
    w->SetItemsEditable(editable);
    w->RedrawGrid();
  }
}

}  // namespace

void CMainFrame::LockSettingsPanes() {
  if (CPropWndGlobal* g = g_pPropWndGlobal) g->DisableItems();
  if (m_dvr->enable3DPaneItems) m_dvr->enable3DPaneItems(false);
  for (int i = 0; i < kSourceSlots; ++i) RefreshSourcePanes(i);
}

// Every pane of the source takes the program's lock rule as it stands now.
void CMainFrame::RefreshSourcePanes(int slot) {
  if (slot < 0 || slot >= kSourceSlots) return;
  const TrackingModeState* t = GetTrackingState();
  const bool locked = t && t->IsSourceSettingsLocked(slot);
  if (CPropWndRec* w = g_pPropWndRec[slot]) {
    if (locked)
      w->DisableItems();
    else
      w->EnableItems();
  }
  RefreshTrackingPaneLock(slot, locked);
  SetSourcePanesEditable(slot, !locked);
  if (slot == 0) SetGlobalCombEditable(!locked);
}

// The tracking pane's refresh locks its rows but never unlocks them: an
// unlocked source's rows are made editable first, then the refresh applies
// what the experiment's sessions allow.
void CMainFrame::RefreshTrackingPaneLock(int slot, bool locked) {
  CPropWndTracker* w = g_pPropWndTracker[slot];
  if (!w) return;
  if (!locked) w->UpdateItemsForEditableSource();
  w->RefreshItemStates();
}

void CMainFrame::UnlockSettingsPanes() {
  if (CPropWndGlobal* g = g_pPropWndGlobal) g->EnableItems();
  if (m_dvr->enable3DPaneItems && GetZyrema()) m_dvr->enable3DPaneItems(true);
  for (int i = 0; i < kSourceSlots; ++i) UnlockSourcePanes(i);
  if (MainExperimentList().CurrentExperimentHasSessions() && settingsViews) settingsViews->UpdatePaneItemStates();
}

void CMainFrame::UnlockSourcePanes(int slot) {
  if (slot < 0 || slot >= kSourceSlots) return;
  if (CPropWndGlobal* g = g_pPropWndGlobal) g->EnableItems();
  if (SourceEngine* e = EngineOf(slot)) {
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    e->SetFillAllContours(e->GetSavedFillAllContours());
  }
  if (CPropWndRec* w = g_pPropWndRec[slot]) w->EnableItems();
  const TrackingModeState* t = GetTrackingState();
  RefreshTrackingPaneLock(slot, t && t->IsSourceSettingsLocked(slot));
  SetSourcePanesEditable(slot, true);
  SetGlobalCombEditable(true);
  if (MainExperimentList().CurrentExperimentHasSessions()) RefreshSourceItemStates(slot);
}

void CMainFrame::RefreshSourceItemStates(int slot) {
  if (slot < 0 || slot >= kSourceSlots) return;
  if (CPropWndTracker* w = g_pPropWndTracker[slot]) w->UpdateItemsForCameraSource();
  if (CPropWndRec* w = g_pPropWndRec[slot]) w->EnableItems();
}

// A recording has started or ended: the panes follow the lock, which holds
// only once every source records (its first frame) and lets go when the
// last has ended.
void CMainFrame::FollowRecordingLock(bool started) {
  TrackingModeState& t = *GetTrackingState();
  if (started) {
    if (t.AreAllSourcesRecording()) LockSettingsPanes();
    return;
  }
  // The stop unlocked the panes while the recordings still ran; the lock
  // rule is read again once the last has ended.
  if (t.IsAnySourceRecording() || t.IsArmedForRemoteControl()) return;
  for (int i = 0; i < kSourceSlots; ++i) RefreshSourcePanes(i);
}

// ---- status 10: a session's track file is complete ----

void CMainFrame::OnTrackFileClosed(int slot) {
  ZQM_ExperimentList& list = MainExperimentList();
  ZQM_Experiment* e = list.GetCurrentExperiment();
  if (!e) return;
  if (CTrialsView* v = IsTrialsViewOpen() ? GetTrialsView() : nullptr) {
    SourceEngine* engine = EngineOf(slot);
    const int session = engine ? engine->GetSessionIndex() : -1;
    UGTrialsGrid* grid = v->Grid();
    if (grid && session >= 0 && size_t(session) < e->sessions.size() && session < grid->GetNumberRows()) {
      grid->FillRow(*e, session, false);
      v->UpdateSessionRowColour(session);
      grid->RedrawAll();
    }
  }
  // The groups are rebuilt once every track file is complete; a running
  // analysis works on them, so they wait for its end then.
  if (!AreDvtFilesClosed() || !IsGroupTrackViewOpen() || IsSessionAnalysisRunning()) return;
  MainAnalysis().BuildGroups(e->groupingVariableIndex);
  int bytes = 0, width = 0, height = 0;
  FirstSourceFrameSize(bytes, width, height);
  if (CGroupTrackView* g = GroupTrackView()) {
    g->OnGroupsChanged(bytes, width, height);
    g->update();
  }
}
