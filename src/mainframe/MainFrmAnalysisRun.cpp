// CMainFrame: the analysis of the current experiment's sessions on the
// frame's worker. The parameters pane starts, stops and restarts its runs
// here; the worker's progress and end reach the frame as WM_USER+17, the
// end carrying the run's number so that a replaced run cannot end a newer
// one or show its results.
#include "analysis/AnalysisRun.h"
#include "analysis/ui/CAnalParamPropPane.h"
#include "mainframe/MainFrm.h"
#include "tracking/TrackingModeState.h"
#include "video/VideoSourceTable.h"

void CMainFrame::InstallAnalysisWorker() {
  // On this thread, with no worker running: the groups freed and made
  // again, the elements copied for the worker, the run counted.
  modeHooks.prepareAnalysis = [] {
    ZQM_ExperimentAnalysis& a = MainAnalysis();
    a.PrepareAnalysis();
    a.BeginRunForWorker();
  };
  modeHooks.analyseAllSessions = [](const std::atomic<bool>& stop,
                                    const std::function<void(uint32_t, uint32_t)>& progress) {
    ZQM_ExperimentAnalysis& a = MainAnalysis();
    const bool finished = a.RunAnalysisJob(stop, progress);
    // Every source's analysis flag cleared before the end is posted.
    a.EndAnalysis(true);
    return finished;
  };
  modeHooks.analysisShown = [](bool withResults) {
    if (withResults) ShowFinishedAnalysis(MainAnalysis());
  };
  AnalysisPaneHooks hooks = GetAnalysisPaneHooks();
  // No analysis while the cameras are armed or every source records (a run
  // replays through the engines that record), nor while the wizard or the
  // camera initialisation runs.
  hooks.guardsAllow = [this](bool withRemoteControl) {
    if (g_SourceMode.load() == ZQM_VIDEO_SRC_CAMERAS) {
      const TrackingModeState* t = GetTrackingState();
      if (t && ((withRemoteControl && t->IsArmedForRemoteControl()) || t->AreAllCamerasArmed())) return false;
    }
    return !AreAllSourcesRecording() && !IsWizardRunning() && !IsInitializingCameras();
  };
  hooks.startRun = [this] { RestartSessionAnalysis(); };
  hooks.stopRun = [this] { RequestSessionAnalysisStop(); };
  hooks.stopAndJoinRun = [this] { StopSessionAnalysis(); };
  hooks.saveParameters = [this] { SaveExperimentAnalysisParameters(); };
  SetAnalysisPaneHooks(std::move(hooks));
}
