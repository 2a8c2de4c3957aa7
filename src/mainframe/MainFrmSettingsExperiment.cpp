// CMainFrame: selecting an experiment of the experiment store and bringing
// the sources, the file slots and the panes in line with it; what the frame
// does with the store at its first activation.
#include <QFile>
#include <mutex>

#include "analysis/AnalysisRun.h"
#include "analysis/AnalysisSelectionFiles.h"
#include "analysis/ZQM_AnalElem.h"
#include "analysis/ui/CAnalParamPropPane.h"
#include "analysis/ui/CReportPane.h"
#include "app/CaptureLog.h"
#include "arena/ZQM_Arena.h"
#include "app/ZorvLog.h"
#include "display/ui/CVideoView.h"
#include "engine/SourceEngine.h"
#include "engine/SourceEngineNeighbours.h"
#include "experiments/ExperimentSessionNaming.h"
#include "experiments/ZQM_ExperimentList.h"
#include "experiments/ui/CExperView.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmSettings.h"
#include "sections/SettingsPersistence.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace {

using Guard = std::lock_guard<platform::CriticalSection>;

// The current experiment's format as one number (major, minor, build), for
// the engine's background reader; -1 without an experiment.
int32_t CurrentFormatVersion() {
  const ZQM_Experiment* e = MainExperimentList().GetCurrentExperiment();
  if (!e) return -1;
  return int32_t(e->versionMajor) * 1000000 + int32_t(e->versionMinor) * 10000 + int32_t(e->versionBuild);
}

bool CurrentHasNoSessions() { return !MainExperimentList().CurrentExperimentHasSessions(); }

}  // namespace

void CMainFrame::OnSettingsFirstActivation() {
  SetCurrentExperimentFormatVersionQuery(&CurrentFormatVersion);
  SetCurrentExperimentHasNoSessionsQuery(&CurrentHasNoSessions);
  ZQM_ExperimentList& list = MainExperimentList();
  list.ReadFolder(QFile::encodeName(m_strRecordingFolder).toStdString());
  WarnLeftOutExperiments();
  // The experiment the program was left in is current again, checked as a
  // click in the browser would check it.
  int last = -1;
  const std::string name = m_strLastExperiment.toLatin1().toStdString();
  for (size_t i = 0; !name.empty() && i < list.experiments.size(); ++i)
    if (list.experiments[i]->name == name) last = int(i);
  SelectExperiment(last);
  // In the sessions mode it was left in: adding sessions to it (with its
  // Master overlay) as the user chose, not showing them; only over the
  // sources it was left with (a start in File mode shows the sessions).
  // Its settings were just loaded with it.
  if (m_bLastAddingSessions && m_nProfileConfig == g_SourceMode.load() && list.GetCurrentExperiment() &&
      list.IsDataFromSessionsMode() && list.GetCurrentOverlayIndex() <= 0) {
    list.SetRefreshingAfterSelection(true);
    OnSessionsModeSelected(1);
    list.SetRefreshingAfterSelection(false);
  }
}

void CMainFrame::WarnLeftOutExperiments() {
  const std::vector<std::string>& left = MainExperimentList().LeftOutExperiments();
  if (left.empty()) return;
  QStringList lines;
  for (const std::string& l : left) lines << QFile::decodeName(QByteArray::fromStdString(l));
  PostWarning(lines.join(QStringLiteral("\n")) +
              QStringLiteral("\nThe files are left as they are; restore them from a copy to use the experiment."));
}

int CMainFrame::CountOpenVideoViews() const {
  int n = 0;
  for (int i = 0; i < kSourceSlots; ++i) n += IsVideoViewOpen(i) ? 1 : 0;
  return n;
}

void CMainFrame::SetFileSourceOn(int slot, bool on) {
  if ((g_FileSwitches[slot].load() != 0) != on) ToggleVideoFile(slot);
}

void CMainFrame::SelectExperiment(int index) {
  // The workers read the current experiment's sessions and groups: an
  // update is waited for, an analysis run stopped (the browser refuses a
  // switch while one runs; the other callers replace its groups).
  WaitForSessionUpdate();
  StopSessionAnalysis();
  ZQM_ExperimentList& list = MainExperimentList();
  auto clearSessions = [this] {
    for (int i = 0; i < kSourceSlots; ++i)
      if (SourceEngine* e = EngineOf(i)) {
        Guard g(e->Lock());
        e->SetSessionIndex(-1);
      }
  };
  if (index < 0 || list.experiments.empty() || size_t(index) >= list.experiments.size()) {
    list.SetCurrentExperimentIndex(-1);
    list.SetCurrentOverlayIndex(-1);
    if (list.experiments.empty()) list.SetCurrentSessionIndex(-1);
    list.SetSessionSourceCount(CountActiveSources());
    clearSessions();
    RefreshAfterExperimentChange();
    if (settingsViews) settingsViews->RefreshSessionsView();
    NotifyExperimentSelected(-1);
    KeepCurrentExperimentInProfile();
    return;
  }
  const int previous = list.GetCurrentExperimentIndex();
  const int previousOverlay = list.GetCurrentOverlayIndex();
  // A refused experiment falls back to the one before; one that no longer
  // passes either leaves none selected (no endless re-selection).
  auto refuse = [&] {
    list.SetCurrentOverlayIndex(previousOverlay);
    if (previous == index || m_nSelectDepth > 1)
      SelectExperiment(-1);
    else
      SelectExperiment(previous);
  };
  ++m_nSelectDepth;
  struct DepthGuard {
    int& depth;
    ~DepthGuard() { --depth; }
  } depthGuard{m_nSelectDepth};

  if (g_SourceMode.load() == ZQM_VIDEO_SRC_CAMERAS && !CheckExperimentResolution(index)) {
    refuse();
    return;
  }
  ZQM_Experiment& e = *list.experiments[size_t(index)];
  if (e.IsVersionAbove411()) list.SetCurrentOverlayIndex(0);
  if (!CanOpenExperimentSettings(index)) {
    refuse();
    return;
  }
  const bool files = g_SourceMode.load() == ZQM_VIDEO_SRC_FILES;
  // The previous experiment's files are closed (C109), their paths
  // forgotten: a slot the selection switches on opens none of them.
  if (files) OnCloseVideoFiles();
  list.SetCurrentExperimentIndex(index);
  // A recording's values typed for the experiment before do not belong to
  // this one.
  for (int i = 0; i < ZQM_ExperimentList::kMaxSources; ++i) {
    ClearLastFirst(ProgramSessionNaming().WorkingSession(i).values);
    ClearLastFirst(ProgramSessionNaming().WorkingSession(i).commentValues);
  }
  const bool sessions = !e.sessions.empty();
  // The previous experiment's groups name its own sessions.
  MainAnalysis().ClearGroups();
  if (files) {
    if (sessions)
      list.CountSessionsPerSource();
    else
      list.SetSessionSourceCount(GetNumFilesForNewExperiment());
    const int count = list.GetSessionSourceCount();
    if (!m_bSelectRestartGuard) {
      for (int i = 0; i < g_NumSourceSlots && i < kSourceSlots; ++i)
        SetFileSourceOn(i, i < count && list.GetSessionsPerSource(i) > 0);
      OnCloseVideoFiles();
      // The same number of sources can still be other slots: each slot the
      // sessions use needs its Source pane and video view, the others none.
      const bool otherSlots = list.NeedsSourcePaneUpdate([this](int32_t i) { return FindPane(PaneId::kSource[i]) != nullptr; },
                                                         [this](int32_t i) { return IsVideoViewOpen(i); });
      if (count != g_ActiveFileCount || count != CountOpenVideoViews() || otherSlots) {
        m_bSelectRestartGuard = true;
        StopCameras();
        const bool running = m_mediaTimer1.IsRunning();
        RebuildDefaultLayout();
        if (running) m_mediaTimer1.Start();
        StartCameras();
        m_bSelectRestartGuard = false;
      }
    }
  }
  // What the views showed of the previous experiment's arenas goes with it.
  for (int i = 0; i < kSourceSlots; ++i)
    if (IsVideoViewOpen(i))
      if (CVideoView* v = g_pVideoViews[i]) v->ResetEditState();
  list.SetCurrentSessionIndex(sessions ? 0 : -1);
  if (files) clearSessions();
  LoadExperimentSettings(true);
  RefreshAnalysisElements();
  // The overlay's exclusions and parameters, read once the elements follow
  // its zones and sequences (a later rebuild would set every parameter
  // again, and the next edit would save that). The object they choose is
  // the one every source's zone and sequence figures follow.
  int32_t zones = 0, sequences = 0;
  WithOpenEngine(0, [&](SourceEngine& first) {
    zones = first.GetArena() ? first.GetArena()->ZoneCount() : 0;
    sequences = first.GetZoneSeqCount();
  });
  ReadCurrentOverlaySelection(list, AnalysisElements(), zones, sequences);
  RebuildAnalysisEvents();
  e.groupingVariableIndex = -1;
  MainAnalysis().BuildGroups(-1);
  if (CAnalParamPropWnd* w = AnalParamPropWnd()) w->RebuildGrid();
  // The previous experiment's figures are not this one's.
  if (CReportView* r = ReportView()) r->ClearTable();
  if (settingsViews) {
    if (sessions)
      settingsViews->UpdatePaneItemStates();
    else
      settingsViews->ResetPaneItemStates();
  }
  // The settings were just loaded: a switch to adding sessions does not
  // load them again.
  list.SetRefreshingAfterSelection(true);
  RefreshAfterExperimentChange();
  list.SetRefreshingAfterSelection(false);
  if (settingsViews) settingsViews->RefreshSessionsView();
  NotifyExperimentSelected(index);
  KeepCurrentExperimentInProfile();
}

void CMainFrame::RefreshAfterExperimentChange() {
  ZQM_ExperimentList& list = MainExperimentList();
  // The result views start over for the experiment now current.
  ResetViewsForExperiment();
  ZQM_ExperimentList::SettingsUpdateScope updating(list);
  // No results of the experiment before; the interval covers the first
  // session analysed of this one (a minute without sessions or experiment).
  MainAnalysis().ForgetResults();
  if (list.GetCurrentExperiment())
    list.SetIntervalToFirstSessionDuration();
  else
    list.SetAnalysisInterval(AnalysisInterval{});
  const bool noSessions = list.CurrentExperimentHasNoSessions();
  // Without sessions new ones are added; otherwise (or without an
  // experiment) the sessions' data are shown: the switch closes the video
  // files, logs it (C239, C240) and shows the current session again.
  if (noSessions)
    SwitchToAddTrackingData();
  else
    SwitchToDataFromSessions();
  if (list.GetCurrentExperiment() && settingsViews) {
    for (int i = 0; i < kSourceSlots; ++i) settingsViews->RebuildSourcePanes(i, ApplicationTrackingMode());
  } else {
    // Without an experiment nothing may be edited: the panes take the lock.
    for (int i = 0; i < kSourceSlots; ++i) RefreshSourcePanes(i);
  }
  if (settingsViews) settingsViews->RepaintTrackViews();
}
