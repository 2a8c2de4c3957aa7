// CMainFrame: the session analysis and the session-file update on their
// worker threads, with the progress pane and the panes they lock.
#include "mainframe/MainFrmWorkers.h"

#include "analysis/ui/CTrackViewPanes.h"
#include "display/ui/CVideoView.h"
#include "engine/SourceEngine.h"
#include "experiments/ZQM_ExperimentList.h"
#include "framelib/ZQMStatusPanes.h"
#include "framelib/ZorvPane.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmModeIds.h"
#include "platform/PostMessage.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

QString CMainFrame::ProgressText(uint32_t done, uint32_t total) {
  const int percent = total == 0 ? 0 : int(double(done) * 100.0 / double(total));
  return QStringLiteral("%1 %").arg(percent);
}

void CMainFrame::ShowProgressPane(bool show) {
  if (m_pProgressPane) {
    m_pProgressPane->ShowProgress(show);
    m_pProgressPane->setVisible(show);
    // A new run starts at nothing done: neither the last recording's
    // progress text nor the previous run's count stays on show.
    if (show) {
      m_pProgressPane->SetPercent(0);
      m_pProgressPane->SetText(ProgressText(0, 0));
    }
  }
  if (m_pDvrPane) {
    if (show) m_pDvrPane->SetText(QString());
    m_pDvrPane->setVisible(show);
  }
  if (m_pMessagePane) m_pMessagePane->setVisible(!show);
  if (m_pMotionPane) m_pMotionPane->setVisible(!show);
  if (m_pQueuePane) m_pQueuePane->setVisible(show);
  update();
}

void CMainFrame::LockSessionPanes(bool locked) {
  m_bSessionPanesLocked = locked;
  // The arena and zones panes and the recording panes of every source
  // would edit the files the update rewrites.
  for (int slot = 0; slot < kSourceSlots; ++slot)
    for (unsigned id : {PaneId::kScene[slot], PaneId::kSource[slot]})
      if (CZorvPane* pane = FindPane(id); pane && pane->widget()) pane->widget()->setEnabled(!locked);
}

bool CMainFrame::StartSessionUpdate() {
  ZQM_ExperimentList& list = MainExperimentList();
  ZQM_Experiment* e = list.GetCurrentExperiment();
  // Two updates would rewrite the same session files.
  if (!e || !e->VersionAtLeast(4, 1, 1) || list.IsReadingSessionArenas() || list.IsUpdateRunning()) return false;
  if (!m_workers) m_workers = std::make_shared<MainFrmWorkers>();
  ShowProgressPane(true);
  LockSessionPanes(true);
  if (!m_workers->update.Start(list, this)) {
    // Refused after all, or no thread: a thread that could not start has
    // posted the end already; either way the panes are free again.
    if (!list.IsUpdateRunning()) {
      LockSessionPanes(false);
      ShowProgressPane(false);
    }
    return false;
  }
  return true;
}

void CMainFrame::WaitForSessionUpdate() {
  if (!m_workers || !MainExperimentList().IsUpdateRunning()) return;
  if (m_pProgressPane) m_pProgressPane->repaint();
  m_workers->update.Join();
  OnSessionUpdateProgress(1, 0);
}

void CMainFrame::OnSessionUpdateProgress(intptr_t wParam, intptr_t lParam) {
  if (wParam == 0) {
    const uint32_t done = uint32_t(lParam);
    const uint32_t total = uint32_t(std::max(0, MainExperimentList().GetUpdateTotal()));
    if (m_pProgressPane) {
      m_pProgressPane->SetPercent(ZQM_ExperimentList::UpdatePercent(int32_t(done), int32_t(total)));
      m_pProgressPane->SetText(ProgressText(done, total));
    }
    return;
  }
  if (wParam == 1) {
    // A late end of an update that a switch waited for; a newer one runs.
    if (MainExperimentList().IsUpdateRunning()) return;
    if (m_workers) m_workers->update.Join();
    LockSessionPanes(false);
    // The views show the arenas and zones the sessions now hold.
    for (int i = 0; i < kSourceSlots; ++i)
      if (CVideoView* v = IsVideoViewOpen(i) ? g_pVideoViews[i] : nullptr) v->Redraw();
    ShowProgressPane(false);
    if (CGroupTrackView* g = GroupTrackView()) g->update();
  }
}

bool CMainFrame::StartSessionAnalysis() {
  ZQM_ExperimentList& list = MainExperimentList();
  if (!m_workers) m_workers = std::make_shared<MainFrmWorkers>();
  MainFrmWorkers& w = *m_workers;
  if (w.analysisRunning.load() || list.IsAnalysisRunning()) return false;
  w.analysis.Join();
  // What the joined worker posted and the frame has not handled yet shows
  // the replaced run's progress: skipped when it comes.
  const uint64_t posted = w.analysisProgressPosted.load();
  w.analysisProgressStale = posted > w.analysisProgressHandled ? posted - w.analysisProgressHandled : 0;
  // With no worker left: the run's groups may be freed and made again.
  if (modeHooks.prepareAnalysis) modeHooks.prepareAnalysis();
  const intptr_t run = ++w.analysisRun;
  list.SetAnalysisRunning(true);
  w.analysisRunning = true;
  w.analysisStop = false;
  ShowProgressPane(true);
  UpdateEngineArenas();
  // The job is copied to the thread: a later change of the hook does not
  // reach a running analysis.
  auto job = modeHooks.analyseAllSessions;
  QObject* window = this;
  // The frame joins the worker before the record goes.
  MainFrmWorkers* workers = m_workers.get();
  const bool started = w.analysis.Start(
      "SessAnalysis",
      [job, window, workers, run, &list](platform::NamedThread&) {
        bool results = false;
        if (job)
          results = job(workers->analysisStop, [window, workers](uint32_t done, uint32_t total) {
            ++workers->analysisProgressPosted;
            platform::PostMessage(window, ModeMsg::kAnalysisProgress, 0, PackSessionAnalysisProgress(done, total));
          });
        list.SetAnalysisRunning(false);
        workers->analysisRunning = false;
        // A stopped run says so, then ends with the results it has.
        const bool stopped = workers->analysisStop.load();
        if (stopped || !results) platform::PostMessage(window, ModeMsg::kAnalysisProgress, 1, run);
        if (results) platform::PostMessage(window, ModeMsg::kAnalysisProgress, 2, run);
      },
      platform::ThreadPriority::BelowNormal);
  if (!started) {
    list.SetAnalysisRunning(false);
    w.analysisRunning = false;
    platform::PostMessage(this, ModeMsg::kAnalysisProgress, 1, run);
    return false;
  }
  return true;
}

bool CMainFrame::IsSessionAnalysisRunning() const {
  return (m_workers && m_workers->analysisRunning.load()) || MainExperimentList().IsAnalysisRunning();
}

void CMainFrame::StopSessionAnalysis() {
  if (!m_workers) return;
  m_workers->analysisStop = true;
  m_workers->analysis.Join();
}

bool CMainFrame::RestartSessionAnalysis() {
  // Joined under no list or engine lock, before the groups are made again.
  StopSessionAnalysis();
  return StartSessionAnalysis();
}

void CMainFrame::RequestSessionAnalysisStop() {
  if (m_workers) m_workers->analysisStop = true;
}

void CMainFrame::JoinWorkers() {
  if (!m_workers) return;
  StopSessionAnalysis();
  m_workers->update.Join();
}

void CMainFrame::OnAnalysisProgress(intptr_t wParam, intptr_t lParam) {
  if (wParam == 0) {
    if (m_workers) {
      ++m_workers->analysisProgressHandled;
      if (m_workers->analysisProgressStale > 0) {
        --m_workers->analysisProgressStale;
        return;
      }
    }
    uint32_t done = 0, total = 0;
    UnpackSessionAnalysisProgress(lParam, done, total);
    if (m_pProgressPane) {
      m_pProgressPane->SetPercent(total == 0 ? 0 : int(double(done) * 100.0 / double(total)));
      m_pProgressPane->SetText(ProgressText(done, total));
    }
    return;
  }
  if (wParam == 1 || wParam == 2) {
    // The end of a run that a restart replaced (lParam: its number).
    if (!m_workers || lParam != m_workers->analysisRun.load()) return;
    EndSessionAnalysis();
    if (modeHooks.analysisShown) modeHooks.analysisShown(wParam == 2);
  }
}

void CMainFrame::EndSessionAnalysis() {
  if (m_workers && !m_workers->analysisRunning.load()) m_workers->analysis.Join();
  ShowProgressPane(false);
}
