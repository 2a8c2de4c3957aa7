// CMainFrame: the result views (chart, table, track views) and the event
// statistics: the commands that show them, their reset when another
// experiment is chosen, the group view's options saved into the overlay,
// and the engines' messages WM_USER+6 to +11 forwarded to the table.
#include <memory>

#include "analysis/AnalysisRun.h"
#include "analysis/ui/CAnalParamPropPane.h"
#include "analysis/ui/CAnalysisGraphPane.h"
#include "analysis/ui/CAnalysisIntervalDialog.h"
#include "analysis/ui/CEventStatPane.h"
#include "events/ZQM_EventGlobal.h"
#include "analysis/ui/CReportPane.h"
#include "analysis/ui/CTrackViewPanes.h"
#include "app/CaptureLog.h"
#include "sections/SettingsApplication.h"
#include "sections/SettingsPersistence.h"
#include "app/ZorvLog.h"
#include "engine/SourceEngine.h"
#include "experiments/ZQM_Experiment.h"
#include "experiments/ZQM_ExperimentList.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmPaneLinks.h"
#include "mainframe/MainFrmPanes.h"
#include "mainframe/MainFrmSettings.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace {

// What the parameters pane asks of the result views and dialogs.
class FrameAnalysisViews : public AnalysisViews {
 public:
  explicit FrameAnalysisViews(CMainFrame& frame) : m_frame(frame) {}
  void ShowChart() override { m_frame.UpdateAnalysisGraph(); }
  void ShowTable() override { m_frame.ShowReportTable(); }
  void ShowGroupTrackView() override { m_frame.ShowGroupTrackView(); }
  // Without an open chart the selection is dropped, not kept for later; UpdateAnalysisGraph takes
  // it from the parameters pane when it next draws the chart.
  void SetChartSelection(int32_t element, int32_t slot) override {
    CAnalysisGraphView* v = AnalysisGraphView();
    if (!v) return;
    v->selectedElement = element;
    v->selectedParameter = slot;
    v->RefreshChart();
  }
  bool EditInterval(AnalysisInterval& interval) override {
    CAnalysisIntervalDialog dlg(&m_frame);
    // The dialog works on a copy, so the caller's interval stays as it was unless the dialog is
    // accepted.
    dlg.interval = interval;
    if (dlg.exec() != QDialog::Accepted) return false;
    interval = dlg.interval;
    return true;
  }
  // The grouping dialog (installed by the frame; unset, nothing changes).
  bool ChooseGroupingVariable(int32_t& index) override {
    // Calling an empty std::function would throw, hence the test; false tells the caller that no
    // variable was chosen.
    return chooseGrouping ? chooseGrouping(index) : false;
  }
  void OnRunFinished() override {
    // The group view shows the new groups; then the chart, unless the table
    // is the pane in front.
    m_frame.RefreshGroupTrackView();
    // A pane counts as in front when part of it can really be seen. Qt may report a widget as
    // visible while others cover it, so the visible region is tested too.
    auto inFront = [this](unsigned id) {
      CZorvPane* p = m_frame.FindPane(id);
      return p && p->isVisible() && !p->visibleRegion().isEmpty();
    };
    // The chart wins when both panes are in front, and also when neither is; the table is shown
    // only when it alone is in front.
    if (inFront(PaneId::kChart) || !inFront(PaneId::kTable))
      m_frame.UpdateAnalysisGraph();
    else
      m_frame.ShowReportTable();
  }
  std::function<bool(int32_t&)> chooseGrouping;

 private:
  CMainFrame& m_frame;
};

// Owns the object that the analysis hooks know by plain pointer, so it must live as long as those
// hooks may be used. The object in turn refers to the frame.
std::unique_ptr<FrameAnalysisViews> g_frameViews;

// The pane of `id`, made and registered when missing, shown with its
// window built.
CZorvPane* PresentResultPane(CMainFrame& frame, unsigned id) {
  CZorvPane* pane = frame.FindPane(id);
  if (!pane) {
    pane = frame.CreatePane(id, 0);
    if (!pane) return nullptr;
    frame.AddPane(pane, ZorvDock::kRight);
  }
  frame.ShowDockingPane(pane);
  // The window is built after the pane has been shown; a pane that already has one keeps it. Null
  // is returned only when the pane could not be created.
  if (!pane->HasWindow()) pane->CreatePaneWindow();
  return pane;
}

}  // namespace

void CMainFrame::InstallResultViews() {
  g_frameViews = std::make_unique<FrameAnalysisViews>(*this);
  g_frameViews->chooseGrouping = [this](int32_t& index) {
    // The choice is made on a copy, so a cancelled dialog leaves the caller's index unchanged.
    int chosen = index;
    if (!ChooseGroupingVariable(*this, chosen)) return false;
    index = chosen;
    return true;
  };
  // The present hooks are read, changed and set again, so those installed elsewhere survive.
  AnalysisPaneHooks hooks = GetAnalysisPaneHooks();
  hooks.views = g_frameViews.get();
  SetAnalysisPaneHooks(std::move(hooks));
  TrackViewHooks track;
  // The track views get a pointer to the application's own settings, not a copy, so m_settings
  // must outlive these hooks.
  track.options = &m_settings->App().experVisualiz;
  track.saveOptions = [this] { SaveExperimentVisualization(); };
  SetTrackViewHooks(std::move(track));
  EventStatHooks stat;
  stat.window = this;
  stat.shownSourceCount = [this] {
    const int mode = g_SourceMode.load();
    if (mode == ZQM_VIDEO_SRC_CAMERAS) return GetDetectedCameraCount();
    if (mode == ZQM_VIDEO_SRC_FILES) return int(MainExperimentList().GetSessionSourceCount());
    return 0;
  };
  stat.trackingMode = [this] { return ApplicationTrackingMode(); };
  stat.refreshSource = [this] { return GetCurrentSourceIndex(); };
  SetEventStatHooks(std::move(stat));
  // The frame's own analysis worker ends like the parameters pane's runs.
  if (!modeHooks.analysisShown)
    modeHooks.analysisShown = [](bool withResults) {
      if (withResults && g_frameViews) g_frameViews->OnRunFinished();
    };
}

void CMainFrame::UpdateAnalysisGraph() {
  ZQM_ExperimentAnalysis& a = MainAnalysis();
  // Without an experiment or groups the pane is not even opened.
  if (!a.List().GetCurrentExperiment() || a.groups.empty()) return;
  PresentResultPane(*this, PaneId::kChart);
  ZQM_REPORT("C228", "%s", "Group track view presented");
  CAnalysisGraphView* v = AnalysisGraphView();
  if (!v) return;
  // Clearing comes before the test for results, so a chart without results stands empty instead of
  // showing the previous run.
  v->ClearChart();
  if (!a.HasGroupResults()) return;
  CAnalParamPropWnd* w = AnalParamPropWnd();
  // The pane's selection must reach the chart before CreateSeries. When it is missing or invalid
  // the chart keeps the selection it had. A true value also implies that w is not null, which the
  // last line relies on.
  const bool valid = w && w->IsSelectionValid();
  if (valid) {
    v->selectedElement = w->selectedElement;
    v->selectedParameter = w->selectedParameter;
  }
  v->CreateSeries();
  v->FillChart();
  if (valid) w->SelectCurrentParameterItem();
}

void CMainFrame::ShowReportTable() {
  ZQM_ExperimentAnalysis& a = MainAnalysis();
  if (!a.List().GetCurrentExperiment() || a.groups.empty()) return;
  PresentResultPane(*this, PaneId::kTable);
  ZQM_REPORT("C241", "%s", "Analysis report view presented");
  CReportView* v = ReportView();
  if (!v) return;
  // As with the chart, old rows go first, so a table without group results stays empty.
  v->ClearTable();
  if (a.HasGroupResults()) v->UpdateTable();
}

void CMainFrame::FirstSourceFrameSize(int& bytes, int& width, int& height) const {
  // The zeros are what the callers get when source 0 has no open engine and the callback does not
  // run.
  bytes = width = height = 0;
  WithOpenEngine(0, [&](SourceEngine& e) {
    bytes = e.GetFrameBytes32();
    width = e.GetImageWidth();
    height = e.GetImageHeight();
  });
}

void CMainFrame::ShowSingleTrackView() {
  int bytes = 0, w = 0, h = 0;
  FirstSourceFrameSize(bytes, w, h);
  // A new pane takes the frame size from the factory, an open one here.
  PresentResultPane(*this, PaneId::kTrackView);
  if (CSingleTrackView* v = SingleTrackView()) {
    v->SetFrameSize(bytes, w, h);
    v->update();
  }
  ZQM_REPORT("C228", "%s", "Single track view presented");
}

void CMainFrame::ShowGroupTrackView() {
  int bytes = 0, w = 0, h = 0;
  FirstSourceFrameSize(bytes, w, h);
  PresentResultPane(*this, PaneId::kTrackGroupView);
  if (CGroupTrackView* v = GroupTrackView()) {
    // Unlike RefreshGroupTrackView, which passes the frame size and frees the images, this tells
    // the view that the groups themselves may have changed.
    v->OnGroupsChanged(bytes, w, h);
    v->update();
  }
  ZQM_REPORT("C228", "%s", "Group track view presented");
}

void CMainFrame::RefreshGroupTrackView() {
  CGroupTrackView* v = GroupTrackView();
  // A refresh never creates the view; an existing one is brought up with its pane.
  if (!v) return;
  if (CZorvPane* pane = FindPane(PaneId::kTrackGroupView)) ShowDockingPane(pane);
  int bytes = 0, w = 0, h = 0;
  FirstSourceFrameSize(bytes, w, h);
  v->SetFrameSize(bytes, w, h);
  v->FreeImages();
  v->update();
}

void CMainFrame::OnSessionGroupsChanged() {
  CGroupTrackView* v = GroupTrackView();
  if (!v) return;
  // The worker holds the groups it analyses; freeing them under it would
  // let it write its figures into freed memory.
  if (IsSessionAnalysisRunning()) {
    v->update();
    return;
  }
  // The groups are built anew before the view hears of the change below, so it does not work from
  // the old ones.
  if (const ZQM_Experiment* e = MainExperimentList().GetCurrentExperiment())
    MainAnalysis().BuildGroups(e->groupingVariableIndex);
  int bytes = 0, w = 0, h = 0;
  FirstSourceFrameSize(bytes, w, h);
  v->OnGroupsChanged(bytes, w, h);
  v->update();
}

void CMainFrame::ResetViewsForExperiment() {
  // The interval follows the first session in SelectExperiment itself.
  if (CAnalysisGraphView* chart = AnalysisGraphView()) {
    chart->selectedElement = chart->selectedParameter = -1;
    chart->ClearChart();
  }
  int bytes = 0, w = 0, h = 0;
  FirstSourceFrameSize(bytes, w, h);
  if (CGroupTrackView* g = GroupTrackView()) {
    g->OnGroupsChanged(bytes, w, h);
    g->update();
  }
  if (CSingleTrackView* s = SingleTrackView()) {
    // The zero size goes with the freed track: no track is chosen yet in the new experiment.
    // ShowSingleTrackView sets the real size again.
    s->SetFrameSize(0, 0, 0);
    s->FreeTrack();
    s->update();
  }
  // The table shows the groups now current, none of the results before.
  if (CReportView* r = ReportView()) r->UpdateTable();
  if (CAnalysisGraphView* chart = AnalysisGraphView()) chart->ReleaseSeries();
}

// ---- The event statistics' messages ----------------------------------------------

bool CMainFrame::IsAnySwitchedOnSourceHeld() const {
  // The source mode decides which switches count. A hold on a source that is switched off is
  // ignored, and in a mode other than cameras or files the answer is false.
  const int mode = g_SourceMode.load();
  for (int s = 0; s < kSourceSlots; ++s) {
    const bool on = mode == ZQM_VIDEO_SRC_CAMERAS ? g_CameraSwitches[s].load()
                    : mode == ZQM_VIDEO_SRC_FILES ? g_FileSwitches[s].load()
                                                  : false;
    if (on && AnyHoldFlag(s)) return true;
  }
  return false;
}

// The three messages reach the table only while it is open.
void CMainFrame::OnEventStatRefresh() {
  // One held source stops the refresh of the whole table, not just of its own rows.
  if (!IsEventStatViewOpen() || IsAnySwitchedOnSourceHeld()) return;
  EventStatView()->RefreshActiveRows();
}

void CMainFrame::OnEventOccurrence(int event, int slot) {
  if (!IsEventStatViewOpen() || IsAnySwitchedOnSourceHeld()) return;
  // Both numbers arrive with a message, so they are checked before they are used as indices.
  if (slot < 0 || slot >= kSourceSlots || event < 0) return;
  EventStatView()->UpdateEventFigures(slot, event);
}

void CMainFrame::OnEventCounted(int event, int slot) {
  // Not stopped by a hold, unlike the two handlers above, so a counted event still reaches the
  // table.
  if (IsEventStatViewOpen()) EventStatView()->OnEventCounted(event, slot);
}

void CMainFrame::OnEventStatReset(int row) {
  CEventStatView* v = EventStatView();
  if (row < 0 || !v) return;
  // The index starts at -1, so a row that GetRowInfo leaves unfilled ends the call below.
  int source = 0, index = -1, kind = -1;
  v->GetRowInfo(row, source, index, kind);
  if (index < 0) return;
  // A negative source means a combination event across sources, which the frame resets itself.
  // Otherwise the source's engine does it under its lock, with kind 1 for a combination event and
  // other kinds for a single event.
  if (source < 0) {
    ResetCombinationEventOutput(index);  // the line and the event's state
  } else if (SourceEngine* e = EngineOf(source)) {
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    if (kind == 1) {
      e->ResetCombinationEventOutput(index);
    } else {
      e->ResetEventAndOutput(index);
    }
  }
  // The mark in the table is cleared after the engine lock is released, and also when the source
  // has no engine.
  v->ClearActiveEvent(source, index, kind == 1);
}

void CMainFrame::OnEventStatResetAll() {
  // The states are reset before the marks are cleared, the same order as for a single row.
  ResetAllEventStates();
  if (CEventStatView* v = EventStatView()) v->ClearAllActiveEvents();
}

void CMainFrame::OnEventStatisticsRowOpened(int row) {
  CEventStatView* v = EventStatView();
  if (row < 0 || !v) return;
  int source = 0, index = -1, kind = -1;
  v->GetRowInfo(row, source, index, kind);
  if (index < 0) return;
  unsigned pane = 0;
  // Kind 0 with a valid source opens that source's events pane, kind 1 with a negative source the
  // global combinations, and kind 1 with a valid source that source's combinations. For instance,
  // kind 1 with source 2 gives kCombEvents[2]. Anything else leaves pane at 0 and nothing opens.
  if (kind == 0 && source >= 0 && source < kSourceSlots)
    pane = PaneId::kTrackEvents[source];
  else if (kind == 1 && source < 0)
    pane = PaneId::kCombinationEvents;
  else if (kind == 1 && source < kSourceSlots)
    pane = PaneId::kCombEvents[source];
  if (!pane) return;
  // The pane is presented first, so that it is there when the event is selected in it.
  PresentPane(pane);
  if (selectEventInPane) selectEventInPane(kind, source, index);
}
