// The experiment browser and the sessions pane reach the running program:
// the main frame's experiment switch, settings, video files and modes.
#include "experiments/ui/ExperBrowserHosts.h"

#include <QFile>

#include "analysis/AnalysisRun.h"
#include "analysis/AnalysisSelectionFiles.h"
#include "analysis/ZQM_AnalElem.h"
#include "engine/SourceEngine.h"
#include "experiments/ZQM_ExperimentList.h"
#include "experiments/ui/CExperOptionsDialog.h"
#include "experiments/ui/CExperView.h"
#include "experiments/ui/CTrialsView.h"
#include "mainframe/MainFrm.h"
#include "platform/PostMessage.h"
#include "tracking/TrackingModeState.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace {

SourceEngine* FirstEngine() {
  VideoSource* v = g_pVideoSources[0].load();
  return v ? dynamic_cast<SourceEngine*>(v->GetEngine()) : nullptr;
}

}  // namespace

void InstallExperBrowserHosts(CMainFrame& frame) {
  CMainFrame* f = &frame;
  auto files = [] { return g_SourceMode.load() == ZQM_VIDEO_SRC_FILES; };
  auto blocked = [f] {
    const TrackingModeState* t = f->GetTrackingState();
    return (t && t->IsArmedForRemoteControl()) || f->AreAllSourcesRecording() || f->IsWizardRunning() ||
           f->IsCameraInitialising();
  };
  ExperBrowserHost h;
  h.recordingFolder = [f] {
    std::string s = QFile::encodeName(f->GetRecordingFolder()).toStdString();
    if (!s.empty() && s.back() != '/') s += '/';
    return s;
  };
  h.filesAsSources = files;
  h.sourceSlots = [] { return g_NumSourceSlots; };
  h.activeSourceCount = [] { return CountActiveSources(); };
  h.postSelectExperiment = [f](int index) { platform::PostMessage(f, FrameMsg::kSelectExperiment, 0, index); };
  h.closeVideoFiles = [f] { f->OnCloseVideoFiles(); };
  h.armedForRemoteControl = [f] {
    const TrackingModeState* t = f->GetTrackingState();
    return t && t->IsArmedForRemoteControl();
  };
  h.anyDelayedStart = [f] { return f->IsDelayedStartPending() || f->IsGlobalDelayedStartPending(); };
  h.anySourceRecording = [f] { return f->IsAnySourceRecording(); };
  h.recordingBlocked = blocked;
  h.firstSourceExists = [] { return FirstEngine() != nullptr; };
  h.saveFactorySettings = [f](const std::string& path) {
    f->RestoreFactoryDefaults();
    return f->SaveSettingsFile(QFile::decodeName(path.c_str()));
  };
  h.adoptSettingsFile = [f](const std::string& path) { f->LoadSettingsFile(QFile::decodeName(path.c_str()), false); };
  h.writeAnalysisParameters = [](const std::string& path) {
    const ZQM_ExperimentList& list = MainExperimentList();
    const bool selection = list.GetCurrentExperiment() && list.GetCurrentOverlayIndex() >= 0;
    return WriteAnalysisParameters(path, MainAnalysis().Elements(), selection);
  };
  h.rebuildAnalysisElements = [f] { f->RebuildAnalysisElementsAndPane(); };
  h.afterDelete = [f] {
    MainAnalysis().Elements().Clear();
    f->OnFileRestoreFactorySettings();
    f->SwitchToDataFromSessions();
    f->OnSessionsModeSelected(0);
  };
  h.showOptions = [f] {
    bool option = f->GetAlwaysShowCommentDialog();
    CExperOptionsDialog::Edit(option, f);
  };
  h.numFilesForNewExperiment = [f] { return f->GetNumFilesForNewExperiment(); };
  h.busy = [] { return MainExperimentList().IsAnalysisRunning() || MainExperimentList().IsUpdateRunning(); };
  SetExperBrowserHost(std::move(h));

  TrialsViewHost t;
  t.firstSourceTrackingMode = [] {
    SourceEngine* e = FirstEngine();
    return e ? e->GetTrackingMode() : 0;
  };
  t.filesAsSources = files;
  t.sourceSlots = [] { return g_NumSourceSlots; };
  t.recordingBlocked = blocked;
  t.saveExcludedSessions = [] {
    ZQM_ExperimentList& list = MainExperimentList();
    const std::string path = OverlaySelectionPath(list, ".tves");
    if (!path.empty() && !list.IsReadingSessionArenas() && !list.IsSwitchingTrackingMode() &&
        !list.IsOverlaySaveBlocked() && !list.IsSettingsUpdateInProgress())
      WriteExcludedSessions(path, list.GetCurrentExperiment());
  };
  t.saveExperimentSettings = [f] { f->SaveExperimentSettings(); };
  t.sessionSelected = [](int session) { MainExperimentList().LoadSessionFiles(session); };
  SetTrialsViewHost(std::move(t));
}
