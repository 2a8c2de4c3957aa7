// CMainFrame: the factory defaults of every source and of the application
// values, applied while the program runs, and the File command that applies
// them to the selected experiment.
#include <mutex>

#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "calib3d/CMetr3D.h"
#include "calib3d/CZyrema.h"
#include "display/SharedVideoWindow.h"
#include "display/ZQD3DWnd.h"
#include "display/ui/CVideoView.h"
#include "engine/SourceEngine.h"
#include "events/ZQM_EventGlobal.h"
#include "experiments/ZQM_ExperimentList.h"
#include "mainframe/MainFrm.h"
#include "panes/PropPanes.h"
#include "mainframe/MainFrmSettings.h"
#include "sections/SettingsPersistence.h"
#include "sync/CTDTSender.h"
#include "tracking/TrackingModeState.h"
#include "video/SourceThreads.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace {

using Guard = std::lock_guard<platform::CriticalSection>;

bool AnySwitchedOnSourceRunning() {
  for (int i = 0; i < kMaxSourceSlots; ++i) {
    VideoSource* v = g_pVideoSources[i].load();
    if (!v) continue;
    if (g_SourceMode.load() == ZQM_VIDEO_SRC_CAMERAS && g_CameraSwitches[i].load() && v->GetSourceType() == 1)
      return true;
  }
  return false;
}

}  // namespace

bool CMainFrame::CanRestoreFactorySettings() const {
  if (const TrackingModeState* t = GetTrackingState(); t && t->IsArmedForRemoteControl()) return false;
  if (!CanUseSettingsFileCommands()) return false;
  const ZQM_ExperimentList& list = MainExperimentList();
  return list.GetCurrentExperiment() != nullptr && list.CurrentExperimentHasNoSessions();
}

void CMainFrame::OnFileRestoreFactorySettings() {
  ZQM_ExperimentList& list = MainExperimentList();
  // The defaults deselect the experiment; they are written into the overlay
  // that was current when the command began, in that experiment's form.
  const QString path = GetExperimentSettingsPath();
  const ZQM_Experiment* e = list.GetCurrentExperiment();
  const bool binary = !e || e->IsVersionAbove412();
  {
    ZQM_ExperimentList::SettingsUpdateScope updating(list);
    RestoreFactoryDefaults();
  }
  if (!path.isEmpty()) SaveSettingsInForm(path, binary, true);
}

void CMainFrame::ClearSourceTiles(const std::vector<int>& sources) {
  ZQD3DWnd* window = GetSharedVideoWindow();
  if (!window) return;
  for (int i : sources) {
    if (g_SourceMode.load() == ZQM_VIDEO_SRC_FILES)
      window->ClearViewOverlays(i);
    else
      window->ClearViewLayers(i);
  }
  if (window->IsReady()) window->RenderAndPresent(true);
}

void CMainFrame::RestoreFactoryDefaults() {
  ZQM_ExperimentList& list = MainExperimentList();
  ZQM_ExperimentList::SettingsUpdateScope updating(list);
  const int n = std::min(g_NumSourceSlots.load(), int(kSourceSlots));
  for (int i = 0; i < n; ++i)
    if (SourceEngine* e = EngineOf(i)) {
      Guard g(e->Lock());
      SettingsLoadingFlags()[i].store(1);
    }
  const bool restart = AnySwitchedOnSourceRunning();
  if (restart) StopCameras();
  const bool timerWasRunning = m_mediaTimer1.IsRunning();
  m_mediaTimer1.Stop();
  SetApplicationTrackingMode(0);
  if (CExtSender* ext = GetProgramExtSender()) {
    // The connection closes (C213) before its address is forgotten; the
    // receiver's name stays (it is no address: named "0.0.0.0", a choice of
    // the equipment would send to this computer).
    DisconnectExternalEquipment();
    ext->Reset();
  }
  if (CZyrema* z = GetZyrema()) {
    z->ReleaseCalibrationData();
    z->Reset(m_frameSize.width(), m_frameSize.height());
  }
  if (CMetr3D* m = GetMetr3D()) m->Reset();
  if (settingsViews) settingsViews->Rebuild3DPane();
  RecordingStartStopConditions conditions;
  conditions.startSeconds = 30;
  conditions.stopMinutes = 1;
  conditions.UpdateSeconds();
  m_settings->App().SetStartStop(conditions);
  for (int i = 0; i < n; ++i) {
    VideoSource* v = g_pVideoSources[i].load();
    SourceEngine* e = EngineOf(i);
    if (!v || !e) continue;
    Guard g(e->Lock());
    v->ResetToDefaults();
  }
  if (g_SourceMode.load() == ZQM_VIDEO_SRC_FILES) {
    bool ownAvi = false, retracking = false;
    for (int i = 0; i < kSourceSlots; ++i) {
      SourceEngine* e = EngineOf(i);
      if (!e || !g_FileSwitches[i].load()) continue;
      if (e->IsVideoFileLoaded() && e->GetVideoFileType() == 0) ownAvi = true;
    }
    if (SourceEngine* first = EngineOf(GetFirstActiveFileSource())) retracking = first->IsRetrackAviMode();
    if (ownAvi || retracking)
      SwitchToRetrackAvi();
    else
      SwitchToDataFromAvi();
  } else {
    // The source and global panes lay themselves out for the defaults.
    RefreshPropertyPanes();
  }
  ResetSourceObjects(n, true);
  const int first = g_SourceMode.load() == ZQM_VIDEO_SRC_CAMERAS ? GetFirstActiveCamera()
                    : g_SourceMode.load() == ZQM_VIDEO_SRC_FILES ? GetFirstActiveFileSource()
                                                                 : -1;
  if (SourceEngine* e = EngineOf(first);
      e && (e->GetFrameWidth() != m_frameSize.width() || e->GetFrameHeight() != m_frameSize.height())) {
    ResizeSources(-1, m_frameSize.width(), m_frameSize.height(), false);
  }
  GetEventGlobal().computeEventsWhenArmed = false;
  list.SetCurrentExperimentIndex(-1);
  list.SetCurrentOverlayIndex(-1);
  list.SetCurrentSessionIndex(-1);
  // No experiment: the engines leave its sessions, the views show none.
  SelectExperiment(-1);
  const int mode = ApplicationTrackingMode();
  if (settingsViews) {
    settingsViews->RefreshGlobalPane(mode);
    for (int i = 0; i < n; ++i) settingsViews->RebuildSourcePanes(i, mode);
  }
  // Nothing stays selected on the videos, and nothing the sources drew
  // stays on them (a file's picture stays).
  std::vector<int> sources;
  for (int i = 0; i < n; ++i) {
    if (CVideoView* v = g_pVideoViews[i]) v->ResetEditState();
    sources.push_back(i);
  }
  ClearSourceTiles(sources);
  for (int i = 0; i < n; ++i)
    if (SourceEngine* e = EngineOf(i)) {
      Guard g(e->Lock());
      SettingsLoadingFlags()[i].store(0);
    }
  if (restart) StartCameras();
  m_strSettingsFile.clear();
  if (timerWasRunning) m_mediaTimer1.Start();
  ZQM_REPORT("C107", "Factory default settings loaded");
  FlushAvtCameras();
}
