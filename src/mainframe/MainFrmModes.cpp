// CMainFrame: the sources of the eight slots, the source mode applied to
// them, and the per-slot routines that start and stop cameras and activate
// and deactivate file sources. Every change holds the slot's engine lock
// and runs with media timer 1 stopped (the timer first: its tick takes
// engine locks).
#include <QCoreApplication>
#include <QThread>

#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "calib3d/SyncQueue.h"
#include "display/CGLView.h"
#include "display/ZQD3DWnd.h"
#include "display/ui/CVideoView.h"
#include "engine/Calib3DBridge.h"
#include "engine/SourceEngine.h"
#include "experiments/ZQM_ExperimentList.h"
#include "tracking/TrackingModeState.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmSyncSources.h"
#include "panes/PropPanes.h"
#include "sync/IoBoard.h"
#include "video/CameraList.h"
#include "video/SourceThreads.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace {

VideoSource* SourceAt(int n) { return n >= 0 && n < kMaxSourceSlots ? g_pVideoSources[n].load() : nullptr; }

// The calibration workers wait for the switched-on cameras only: with at
// least one camera on, every other camera's event counts as arrived.
void RearmCalibrationEvents() {
  if (CZyrema* z = GetZyrema()) z->PrimeAllWorkerEvents();
}

}  // namespace


void CMainFrame::CreateVideoSources() {
  for (int i = 0; i < kSourceSlots; ++i) {
    if (g_pVideoSources[i].load()) continue;
    auto* source = new VideoSource;
    if (!source->CreateEngine(this, nullptr, m_frameSize.width(), m_frameSize.height(), i)) {
      // A source without an engine takes no part; the slot stays empty.
      delete source;
      continue;
    }
    g_pVideoSources[i] = source;
  }
  InstallTrackingSources();
  const int mode = g_SourceMode.load();
  // In test mode no acquisition system is there, and standalone recording
  // uses no card: nothing sends the cameras trigger pulses, so they run on
  // their own.
  const bool freeRunning = m_bTestMode || (m_sync && m_sync->setup.control == RecordingControl::Standalone);
  for (int i = 0; i < kSourceSlots; ++i) {
    VideoSource* source = g_pVideoSources[i].load();
    if (!source) continue;
    if (SourceEngine* engine = EngineOf(i)) {
      std::lock_guard<platform::CriticalSection> guard(engine->EngineLock());
      engine->SetNotifyWindow(this);
      // The recorder's reports reach the frame from its first recording on,
      // also one the acquisition system starts.
      engine->SetRecorderNotifyWindow(this);
      engine->SetDisplayEnabled(false);
      engine->SetSendingCoords(2);
      // In test mode no acquisition system is there: its lines are not read
      // and no status bits are written.
      engine->SetRemoteLinesOff(m_bTestMode);
      engine->SetFreeRunning(freeRunning);
      engine->SetEquipmentCode(EquipmentModeOf(m_strEquipment));
      engine->SetOutputDvt(true);
    }
    if (mode == ZQM_VIDEO_SRC_CAMERAS)
      source->SetSourceType(g_CameraSwitches[i].load() ? 1 : -1);
    else if (mode == ZQM_VIDEO_SRC_FILES)
      source->SetSourceType(g_FileSwitches[i].load() ? 0 : -1);
  }
}

void CMainFrame::RecountActiveSources() {
  int cameras = 0, files = 0;
  for (int i = 0; i < kSourceSlots; ++i) {
    cameras += g_CameraSwitches[i].load() ? 1 : 0;
    files += g_FileSwitches[i].load() ? 1 : 0;
  }
  g_ActiveCameraCount = cameras;
  g_ActiveFileCount = files;
  // The card's sync outputs and the synchronisation thread's wait follow the
  // cameras now switched on.
  for (int i = 0; i < kSourceSlots; ++i) SetSyncOutputSourceOn(i, g_CameraSwitches[i].load() != 0);
  ResetSyncEvents();
}

void CMainFrame::SetSourceRunning(int n, bool on) {
  // The result-ready thread reports the event statistics of running sources only.
  if (SourceEngine* e = EngineOf(n)) {
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    e->SetSourceRunning(on);
  }
}

void CMainFrame::StartCamera(int n) {
  VideoSource* source = n >= 0 && n < kSourceSlots ? g_pVideoSources[n].load() : nullptr;
  if (!source) return;
  {
    // The camera's own settings applied at its opening are not the user's.
    ZQM_ExperimentList::SettingsUpdateScope settingsUpdate(MainExperimentList());
    if (g_CameraList.GetStingrayCount() > 0 || g_CameraList.GetPikeCount() > 0)
      source->StartAvtCamera();
    else if (g_CameraList.GetDirectShowCameraCount() > 0)
      source->StartDirectShowCamera();
    else if (g_CameraList.GetPgrCameraCount() > 0)
      source->StartPgrCamera();
  }
  SetSourceRunning(n, true);
  // The source pane shows the camera (its file items gone).
  if (CPropWndRec* w = g_pPropWndRec[size_t(n)]) w->RebuildGrid();
}

void CMainFrame::ClearSourceTile(int n) {
  ZQD3DWnd* window = GetSharedVideoWindow();
  if (!window || n < 0 || n >= window->GetViewCount()) return;
  window->ClearViewLayers(n);
  if (window->IsReady()) window->RenderAndPresent(true);
}

void CMainFrame::StopSource(int n) {
  VideoSource* source = n >= 0 && n < kSourceSlots ? g_pVideoSources[n].load() : nullptr;
  if (!source || !source->GetEngine()) return;
  {
    std::lock_guard<platform::CriticalSection> guard(source->GetEngine()->EngineLock());
    if (source->GetSourceType() == 0) {
      source->GetEngine()->CloseVideoFile(true);
    } else if (source->GetSourceType() == 1) {
      if (g_CameraList.GetDirectShowCameraCount() > 0)
        source->StopDirectShowCapture();
      else if (g_CameraList.GetStingrayCount() > 0 || g_CameraList.GetPikeCount() > 0)
        source->StopAvtCapture();
      else if (g_CameraList.GetPgrCameraCount() > 0)
        source->StopPgrCapture();
      source->SetSourceType(-1);
      SetFileFrameDone(n);
    }
    if (SourceEngine* e = EngineOf(n)) e->SetSourceRunning(false);
  }
  // The 3-D points were made from the sources as they were.
  if (GetZyrema()) Clear3DData();
}

void CMainFrame::Clear3DData() {
  if (CMetr3D* metr = GetMetr3D()) {
    platform::CSLock hold(Get3DLock());
    metr->ClearData();
  }
  if (CGLView* view = GetGLView()) view->SetShowData(false);
}

void CMainFrame::ActivateFileSource(int n) {
  VideoSource* source = n >= 0 && n < kSourceSlots ? g_pVideoSources[n].load() : nullptr;
  if (!source || !source->GetEngine()) return;
  {
    std::lock_guard<platform::CriticalSection> guard(source->GetEngine()->EngineLock());
    ZQM_ExperimentList::SettingsUpdateScope settingsUpdate(MainExperimentList());
    source->SetSourceType(0);
    FilePlaybackClock::SetState(FilePlaybackClock::kStopped);
    if (SourceEngine* engine = EngineOf(n)) engine->SetFilePlaybackState(1);
    SetFileFrameDone(n);
    // A stored path that names no file leaves the slot on without a file.
    source->GetEngine()->OpenVideoFile();
    if (SourceEngine* e = EngineOf(n)) e->SetSourceRunning(true);
  }
  // The engines, the window and the data mode follow the file.
  if (MainExperimentList().CurrentExperimentHasSessions())
    ReloadSessionFileSource(n);
  else
    OnFileActivated(n);
}

void CMainFrame::DeactivateSource(int n) {
  VideoSource* source = n >= 0 && n < kSourceSlots ? g_pVideoSources[n].load() : nullptr;
  if (!source) return;
  if (source->GetEngine()) {
    std::lock_guard<platform::CriticalSection> guard(source->GetEngine()->EngineLock());
    source->SetSourceType(-1);
    if (SourceEngine* e = EngineOf(n)) e->SetSourceRunning(false);
  } else {
    source->SetSourceType(-1);
  }
  // A slot not in use: its pane has nothing to show, its tile nothing.
  if (CPropWndRec* w = g_pPropWndRec[size_t(n)]) w->RebuildGrid();
  if (IsVideoViewOpen(n)) {
    if (SourceEngine* e = EngineOf(n)) {
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      ClearSourceTile(n);
    } else {
      ClearSourceTile(n);
    }
  }
}

void CMainFrame::ApplyVideoSourceMode() {
  m_mediaTimer1.Stop();
  for (int i = 0; i < kSourceSlots; ++i) {
    m_switching[size_t(i)] = 1;
    StopSource(i);
  }
  int last = -1;
  const int mode = g_SourceMode.load();
  if (mode == ZQM_VIDEO_SRC_CAMERAS) {
    // Exactly the detected cameras: a slot above them has no camera to show.
    const int detected = GetDetectedCameraCount();
    for (int i = 0; i < kSourceSlots; ++i) g_CameraSwitches[i] = i < detected ? 1 : 0;
    for (int i = 0; i < kSourceSlots; ++i) {
      VideoSource* source = g_pVideoSources[i].load();
      if (!source || !source->GetEngine()) continue;
      if (g_CameraSwitches[i].load()) {
        // Only the first activation initialises the cameras (and then starts
        // their capture); a camera first opened by a later switch from files
        // captures as soon as it is open.
        if (!m_bFirstActivationRunning && !m_bInitializingCameras.load()) source->SetStartDeferred(false);
        std::lock_guard<platform::CriticalSection> guard(source->GetEngine()->EngineLock());
        source->SetSourceType(1);
        StartCamera(i);
        last = i;
      } else {
        DeactivateSource(i);
      }
    }
    m_bLiveSource = true;
    RearmCalibrationEvents();
    ZQM_REPORT("C195", "Switched to Camera mode");
    LoadFactoryAndDeselect();
    // The default layout for the new sources (cameras stopped around it).
    if (!m_bFirstActivationRunning) OnResetToDefaultLayout();
  } else if (mode == ZQM_VIDEO_SRC_FILES) {
    for (int i = 0; i < kSourceSlots; ++i) {
      VideoSource* source = g_pVideoSources[i].load();
      if (!source || !source->GetEngine()) continue;
      if (g_FileSwitches[i].load()) {
        ActivateFileSource(i);
        last = i;
      } else {
        DeactivateSource(i);
      }
    }
    m_bLiveSource = false;
    ZQM_REPORT("C198", "Switched to File mode");
    LoadFactoryAndDeselect();
    // The default layout for the new sources (cameras stopped around it).
    if (!m_bFirstActivationRunning) OnResetToDefaultLayout();
    m_bSessionDataLoaded = false;
  }
  RecountActiveSources();
  if (last >= 0) m_nCurrentSource = last;
  g_MasterSource = last >= 0 ? last : 0;
  UpdateDuplicateSettingsMenu();
  m_mediaTimer1.Start();
  Clear3DData();
  for (int i = 0; i < kSourceSlots; ++i) m_switching[size_t(i)] = 0;
  Rebuild3DPaneForSources();
  KeepSourceConfigInProfile();
}

void CMainFrame::StartCameras() {
  for (int i = 0; i < kSourceSlots; ++i) {
    VideoSource* source = g_pVideoSources[i].load();
    if (!source || !source->GetEngine() || source->GetSourceType() != 1 || !g_CameraSwitches[i].load()) continue;
    // An AVT camera still waiting for its initialisation is started by it;
    // the initialisation starts no Point Grey camera.
    if (source->IsStartDeferred() && source->GetAvtCamera()) continue;
    std::lock_guard<platform::CriticalSection> guard(source->GetEngine()->EngineLock());
    if (source->GetAvtCamera())
      source->StartAvtCapture();
    else if (source->GetPgrCamera())
      source->StartPgrCapture();
    if (SourceEngine* e = EngineOf(i)) e->SetSourceRunning(true);
  }
  ResetSyncEvents();
}

void CMainFrame::StopCameras() {
  for (int i = 0; i < kSourceSlots; ++i) {
    VideoSource* source = g_pVideoSources[i].load();
    if (!source || !source->GetEngine() || source->GetSourceType() != 1) continue;
    std::lock_guard<platform::CriticalSection> guard(source->GetEngine()->EngineLock());
    if (source->GetAvtCamera())
      source->StopAvtCapture();
    else if (source->GetPgrCamera())
      source->StopPgrCapture();
    if (SourceEngine* e = EngineOf(i)) e->SetSourceRunning(false);
  }
}

// ---- source commands ----

int CMainFrame::GetDetectedCameraCount() const {
  return std::min(g_CameraList.GetAvtCameraCount() + g_CameraList.GetPgrCameraCount(), int(kSourceSlots));
}

bool CMainFrame::IsModeIdle() const {
  const TrackingModeState* t = GetTrackingState();
  if (t && (t->IsArmedForRemoteControl() || t->IsAnyCameraArmed())) return false;
  return !IsAnySourceRecording() && !m_bWizardRunning && !m_bInitializingCameras.load();
}

bool CMainFrame::IsCalibrationRunning() const {
  const CZyrema* z = GetZyrema();
  return z && z->IsCalibrating();
}

bool CMainFrame::IsBackgroundJobRunning() const {
  return MainExperimentList().IsUpdateRunning() || MainExperimentList().IsAnalysisRunning();
}

void CMainFrame::LoadFactoryAndDeselect() {
  // The start-up's own configuration of the engines stays (the settings
  // file of the first activation follows it).
  if (modeHooks.loadFactorySettings && !m_bFirstActivationRunning) modeHooks.loadFactorySettings();
  if (modeHooks.selectExperiment) modeHooks.selectExperiment(-1);
  MainExperimentList().SetCurrentOverlayIndex(-1);
}

void CMainFrame::WithSwitching(int n, const std::function<void()>& fn) {
  auto mark = [&](uint8_t v) {
    if (SourceEngine* e = EngineOf(n)) {
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      m_switching[size_t(n)] = v;
    } else {
      m_switching[size_t(n)] = v;
    }
  };
  // The timer first (its tick takes engine locks), then the slot's flag.
  m_mediaTimer1.Stop();
  mark(1);
  fn();
  m_mediaTimer1.Start();
  mark(0);
}

int CMainFrame::OnVideoSourceSelected(int selection) {
  if (selection < 0 || selection >= int(g_SourceConfigs.size()) || selection == g_SelectedSourceConfig) return 1;
  SelectSourceConfig(selection);
  m_bSwitchingMode = true;
  ApplyVideoSourceMode();
  m_bSwitchingMode = false;
  return 1;
}

void CMainFrame::ToggleCamera(int n) {
  VideoSource* source = SourceAt(n);
  if (!source || !source->GetEngine()) return;
  WithSwitching(n, [&] {
    StopSource(n);
    if (!g_CameraSwitches[n].load()) {
      const int first = GetFirstActiveCamera();
      g_CameraSwitches[n] = 1;
      {
        std::lock_guard<platform::CriticalSection> guard(source->GetEngine()->EngineLock());
        source->SetSourceType(1);
        StartCamera(n);
        VideoSource* model = first >= 0 && first != n ? SourceAt(first) : nullptr;
        SourceEngine* modelEngine = model ? EngineOf(first) : nullptr;
        SourceEngine* engine = EngineOf(n);
        if (modelEngine && engine && g_CameraList.GetDirectShowCameraCount() == 0) {
          // A second camera runs at the first camera's rate and size: the
          // sources share one frame size and the synchronisation one rate.
          bool matched = false;
          const int rate = modelEngine->GetCameraFrameRate();
          if (g_CameraList.GetStingrayCount() > 0 || g_CameraList.GetPikeCount() > 0) {
            if (rate != engine->GetCameraFrameRate()) source->ApplyAvtFrameRate(rate);
            matched = true;
          } else if (g_CameraList.GetFireflyColorCount() > 0) {
            if (rate != engine->GetCameraFrameRate()) source->ApplyPgrFrameRate(rate);
            matched = true;
          }
          if (matched && (model->GetFrameWidth() != source->GetFrameWidth() ||
                          model->GetFrameHeight() != source->GetFrameHeight()))
            source->SetFrameSize(model->GetFrameWidth(), model->GetFrameHeight(), model->GetDisplayWidth(),
                                 model->GetDisplayHeight(), true);
        }
      }
      ZQM_REPORT("C196", "Camera %d started", n + 1);
    } else {
      g_CameraSwitches[n] = 0;
      DeactivateSource(n);
      ZQM_REPORT("C197", "Camera %d stopped", n + 1);
    }
    RecountActiveSources();
    UpdateDuplicateSettingsMenu();
    ResetCalibrationForFrameSize();
    // The last camera going off leaves the current source as it was.
    if (const int last = GetLastActiveCamera(); last >= 0) m_nCurrentSource = last;
    ClearSourceTile(n);
    if (IsVideoViewOpen(n))
      if (CVideoView* v = g_pVideoViews[n]) v->Redraw();
  });
  Rebuild3DPaneForSources();
  KeepSourceConfigInProfile();
}

void CMainFrame::ToggleVideoFile(int n) {
  VideoSource* source = SourceAt(n);
  if (!source || !source->GetEngine()) return;
  WithSwitching(n, [&] {
    StopSource(n);
    if (!g_FileSwitches[n].load()) {
      g_FileSwitches[n] = 1;
      ActivateFileSource(n);
      ZQM_REPORT("C188", "File %d activated", n + 1);
    } else {
      g_FileSwitches[n] = 0;
      DeactivateSource(n);
      ZQM_REPORT("C189", "File %d closed", n + 1);
    }
    RecountActiveSources();
    if (const int last = GetLastOpenFileSource(); last >= 0) m_nCurrentSource = last;
    ClearSourceTile(n);
    UpdateDuplicateSettingsMenu();
  });
  // Global Config shows the files now on, whether one came or went.
  if (g_pPropWndGlobal) g_pPropWndGlobal->RefreshItems();
  Rebuild3DPaneForSources();
  KeepSourceConfigInProfile();
}

void CMainFrame::CloseFileSource(int n) {
  SourceEngine* engine = EngineOf(n);
  if (!engine) return;
  if (AreAllSourcesRecording()) OnDvrFileStop();
  {
    std::lock_guard<platform::CriticalSection> guard(engine->EngineLock());
    const QByteArray path = engine->GetVideoFilePath().toLocal8Bit();
    engine->CloseVideoFile(true);
    engine->SetSourceRunning(false);
    // A slot that held no file closes nothing worth a line: every choice of
    // an experiment in Files mode closes all slots, most of them empty.
    if (!path.isEmpty()) ZQM_REPORT("C109", "File %s closed for View %d", path.constData(), n + 1);
  }
  // The pane's file item empty with its Close button off; the tile shows
  // no frame of the file.
  if (CPropWndRec* w = g_pPropWndRec[size_t(n)]) {
    ZQM_ExperimentList::SettingsUpdateScope quiet(MainExperimentList());
    w->UpdateFileItems();
  }
  ClearSourceTile(n);
  Clear3DData();
  Refresh3DPane();
}

void CMainFrame::OnCloseVideoFiles() {
  // The timer is stopped once, before any engine lock: stopping it waits
  // for a running tick, and the tick takes the same locks.
  m_mediaTimer1.Stop();
  for (int i = 0; i < kSourceSlots; ++i) {
    VideoSource* source = SourceAt(i);
    if (!source || !source->GetEngine() || source->GetSourceType() != 0) continue;
    CloseFileSource(i);
  }
  m_mediaTimer1.Start();
  m_bSessionDataLoaded = false;
}

void CMainFrame::OnResetCameras() {
  // Stop, reset each camera (C110), flush, wait, restart: the routine the
  // camera initialisation uses.
  ResetCameras();
  // The cameras start over from the factory settings, with no experiment.
  RestoreFactoryDefaults();
}

void CMainFrame::SetCameraSwitchedOn(int n, bool on) {
  if (n < 0 || n >= kSourceSlots) return;
  m_mediaTimer1.Stop();
  g_CameraSwitches[n] = on ? 1 : 0;
  if (SourceEngine* engine = EngineOf(n)) {
    std::lock_guard<platform::CriticalSection> guard(engine->EngineLock());
    engine->SetBlankFrame(!on);
  }
  if (on)
    ZQM_REPORT("C196", "Camera %d started", n + 1);
  else
    ZQM_REPORT("C197", "Camera %d stopped", n + 1);
  RecountActiveSources();
  if (const int last = GetLastActiveCamera(); last >= 0) m_nCurrentSource = last;
  if (SourceEngine* engine = EngineOf(n)) {
    std::lock_guard<platform::CriticalSection> guard(engine->EngineLock());
    engine->ClearOverlay(false);
  }
  // The slot's tile shows nothing of what the camera showed before.
  ClearSourceTile(n);
  m_mediaTimer1.Start();
}

int CMainFrame::FileSourceForOpen() const {
  if (g_SourceMode.load() != ZQM_VIDEO_SRC_FILES) return -1;
  auto usable = [](int n) { return n >= 0 && n < kSourceSlots && g_FileSwitches[n].load() && EngineOf(n); };
  if (usable(m_nCurrentSource)) return m_nCurrentSource;
  for (int n = 0; n < kSourceSlots; ++n)
    if (usable(n)) return n;
  return -1;
}

QString CMainFrame::OpenRecordingOnFileSource() {
  const int n = FileSourceForOpen();
  if (n < 0) return QString();
  PresentPane(PaneId::kSource[n]);
  // The pane's window exists once it has been shown.
  if (CZorvPane* pane = FindPane(PaneId::kSource[n])) pane->CreatePaneWindow();
  QCoreApplication::processEvents();
  CPropWndRec* wnd = g_pPropWndRec[n];
  if (!wnd) return QString();
  wnd->OpenVideoFile();
  SourceEngine* e = EngineOf(n);
  if (!e) return QString();
  std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
  return e->HasVideoFilePath() ? e->GetVideoFilePath() : QString();
}

void CMainFrame::UpdateDuplicateSettingsMenu() {
  const int mode = g_SourceMode.load();
  m_bDuplicateSettingsEnabled = (mode == ZQM_VIDEO_SRC_CAMERAS && g_ActiveCameraCount >= 2) ||
                                (mode == ZQM_VIDEO_SRC_FILES && g_ActiveFileCount >= 2);
}

void CMainFrame::RefreshPropertyPanes() {
  // The source and global panes lay themselves out for the sources' new kinds
  // and are editable again unless a lock still holds (a recording, the files'
  // own data): a lock taken for the data from the files ends here.
  for (CPropWndRec* wnd : g_pPropWndRec)
    if (wnd) wnd->RebuildGrid();
  for (int i = 0; i < kSourceSlots; ++i) RefreshSourcePanes(i);
  if (g_pPropWndGlobal) {
    if (!Is3DPaneLocked()) g_pPropWndGlobal->EnableItems();
    g_pPropWndGlobal->RefreshItems();
    g_pPropWndGlobal->UpdateItemVisibility(ApplicationTrackingMode());
  }
  Follow3DPaneLock();
  // The other property panes read their items from the engines when they redraw.
  for (CZorvPane* pane : findChildren<CZorvPane*>())
    if (pane->GetView()) pane->GetView()->update();
}
