// CMainFrame: the first activation (sources, threads, status bar, camera
// initialisation, layout, timers), the frame's posted messages, closing
// (deferred while every source records; otherwise the recorders write out
// what they hold before anything stops) and the destruction in order.
#include <QCloseEvent>
#include <QResizeEvent>
#include <QTimer>

#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "analysis/ui/CEventStatPane.h"
#include "analysis/ui/CTrackViewPanes.h"
#include "arena/ui/CArenaZonesPropPane.h"
#include "engine/SourceEngine.h"
#include "experiments/ZQM_ExperimentList.h"
#include "framelib/ZQMStatusPanes.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmPaneLinks.h"

#include "engine/Calib3DBridge.h"
#include "platform/MessageBox.h"
#include "platform/PostMessage.h"
#include "mainframe/MainFrmDvrState.h"
#include "mainframe/MainFrmSyncSources.h"
#include "sections/SettingsPersistence.h"
#include "sync/DaqmxDigitalDevice.h"
#include "tracking/TrackingModeState.h"
#include "video/CameraList.h"
#include "video/SourceThreads.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace {
// Posted by the camera initialisation thread when the cameras run.
constexpr int kCamerasInitialised = platform::WM_USER + 0x7F0;
std::atomic<CMainFrame*> g_initialisingFrame{nullptr};
void OnCamerasInitialisedHook() {
  if (CMainFrame* f = g_initialisingFrame.load()) platform::PostMessage(f, kCamerasInitialised, 0, 0);
}
}  // namespace

bool CMainFrame::StartSourceThreads() {
  SetCamerasInitialisedHook(&OnCamerasInitialisedHook);
  g_initialisingFrame = this;
  // A thread that cannot start is logged and its slot goes off; the others run.
  const bool cameras = StartCameraFrameThreads();
  const bool files = StartFileFrameThreads();
  return cameras && files;
}

void CMainFrame::OnActivate() {
  // Every activation tries the acquisition system's client program (only
  // the first one that finds it pending does anything).
  ConnectAcquisitionClient();
  // Remote commands the engines saw before the frame could take them.
  for (int i = 0; i < kSourceSlots; ++i)
    if (SourceEngine* e = EngineOf(i)) {
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      e->DeliverPendingRemoteCommands();
    }
  if (m_bFirstActivationDone) return;
  for (auto& s : g_pVideoSources)
    if (s.load()) return;
  m_bFirstActivationDone = true;
  m_bFirstActivationRunning = true;
  ReportRecordingsCutShort();
  // Recordings that become sessions (standalone control) run the timed
  // pipeline, whose recorder writes each session's binary track file
  // (AVT frames in mode 5, Point Grey frames in mode 6); recordings for the
  // acquisition system keep its link mode. The engine takes Point Grey
  // frames only in the I/O-board mode 0 and the timed mode 6, so a system of
  // Point Grey cameras linked to the acquisition system sends its words
  // through the I/O board (in a link mode its video would stay black).
  const bool pgrOnly = g_CameraList.GetAvtCameraCount() == 0 && g_CameraList.GetPgrCameraCount() > 0;
  if (m_sync && m_sync->setup.control == RecordingControl::Standalone)
    g_ApplicationOutputMode = pgrOnly ? 6 : 5;
  else
    g_ApplicationOutputMode = pgrOnly ? 0 : 1;
  CreateVideoSources();
  m_bSwitchingMode = true;
  ApplyVideoSourceMode();
  m_bSwitchingMode = false;
  StartSourceThreads();
  SetEquipment(m_strEquipment);
  for (int i = 0; i < kSourceSlots; ++i)
    if (SourceEngine* e = EngineOf(i)) {
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      e->SetRecordingFolder(m_strRecordingFolder, int32_t(m_strRecordingFolder.size()));
    }
  BuildStatusBar();
  if (g_SourceMode.load() == ZQM_VIDEO_SRC_CAMERAS) {
    ZQM_REPORT("C211", "Initializing cameras at start");
    ShowStatusMessage(QStringLiteral("Initializing cameras. Please wait ..."), true);
    m_bInitializingCameras = true;
    SignalCameraInitEvent();
  }
  if (m_bLayoutShrunk) {
    if (QWidget* maker = FindStatusPane(kLogoPaneId)) maker->hide();
    if (m_pFrameSizePane) m_pFrameSizePane->hide();
    if (m_pMotionPane) m_pMotionPane->hide();
  }
  // The layout the frame's creation restored (or built) is fitted again now
  // that the status bar takes its room; its video views join the video
  // window now that the sources exist.
  RefitRestoredDockState();
  AfterLayoutLoaded();
  StartFrameTimer(FrameTimer::kStatus, 1000);
  StartFrameTimer(FrameTimer::kHour, 3600000);
  StartFrameTimer(FrameTimer::kMinute, 60000);
  UpdateStatusPaneWidths(m_bDvrStatusShown);
  OnSettingsFirstActivation();
  TellRecordingsCutShort();
  // Panes shown before the sources existed are filled now.
  RefreshPanesAfterSourcesMade(*this);
  m_bFirstActivationRunning = false;
}

bool CMainFrame::OnFrameMessage(int msg, intptr_t wParam, intptr_t lParam) {
  if (OnModeMessage(msg, wParam, lParam)) return true;
  switch (msg) {
    case FrameMsg::kPlaybackPosition: OnPlaybackPositionChanged(); return true;
    case FrameMsg::kPlaybackStoppedAtEnd: OnPlaybackStoppedAtEnd(); return true;
    case FrameMsg::kPlaybackRepeatSource: OnPlaybackRepeatSource(int(wParam)); return true;
    case FrameMsg::kRecorderStatus: OnRecorderStatus(wParam, lParam); return true;
    // The event statistics table asks for every event state to be reset.
    case platform::WM_USER + 11: OnEventStatResetAll(); return true;
    case FrameMsg::kBackgroundReady: OnBackgroundReady(int(wParam)); return true;
    case FrameMsg::kEventStatRefresh: OnEventStatRefresh(); return true;
    case FrameMsg::kEventStatUpdate: OnEventCounted(int(wParam), int(lParam)); return true;
    case FrameMsg::kEventOccurrence: OnEventOccurrence(int(wParam), int(lParam)); return true;
    // The row index travels in the message itself.
    case FrameMsg::kEventStatRowOpened: OnEventStatisticsRowOpened(int(lParam)); return true;
    case FrameMsg::kEventStatReset: OnEventStatReset(int(lParam)); return true;
    case kCamerasInitialised: OnCamerasInitialised(); return true;
    case FrameMsg::kBackgroundSnapshot: OnSaveBackgroundImage(int(lParam)); return true;
    case FrameMsg::kSelectExperiment:
      // A click during the session-file update switches once the update
      // has ended (its progress shows meanwhile): the update writes the
      // sources' arenas into the current experiment's sessions.
      if (MainExperimentList().IsUpdateRunning()) {
        const intptr_t index = lParam;
        QTimer::singleShot(50, this, [this, index] { platform::PostMessage(this, FrameMsg::kSelectExperiment, 0, index); });
        return true;
      }
      SelectExperiment(int(lParam));
      return true;
    default: return CZorvMainFrame::OnPostedMessage(msg, wParam, lParam);
  }
}

bool CMainFrame::AreAllSourcesRecording() const {
  const int mode = g_SourceMode.load();
  if (mode != ZQM_VIDEO_SRC_CAMERAS && mode != ZQM_VIDEO_SRC_FILES) return false;
  int on = 0;
  for (int i = 0; i < kSourceSlots; ++i) {
    const bool switched = mode == ZQM_VIDEO_SRC_CAMERAS ? g_CameraSwitches[i].load() : g_FileSwitches[i].load();
    if (!switched) continue;
    SourceEngine* e = EngineOf(i);
    if (!e || !e->IsRecording()) return false;
    ++on;
  }
  return on > 0;
}

bool CMainFrame::AreAllRecordingsRunning() const {
  for (int i = 0; i < kSourceSlots; ++i)
    if (SourceEngine* e = EngineOf(i); e && e->IsRecording() && !e->IsRecordingActive()) return false;
  return true;
}

bool CMainFrame::IsAnySourceRecording() const {
  for (int i = 0; i < kSourceSlots; ++i)
    if (SourceEngine* e = EngineOf(i); e && e->IsRecording()) return true;
  return false;
}

void CMainFrame::CloseAllSourceFiles() {
  for (int i = 0; i < kSourceSlots; ++i) {
    SourceEngine* e = EngineOf(i);
    if (!e || !e->IsRecording()) continue;
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    e->StopRecording();
    // Closing hands the close to the writer after every frame it was given.
    e->CloseRecordingFiles();
  }
  m_bRecordingFilesOpen = false;
}

void CMainFrame::closeEvent(QCloseEvent* e) {
  // A close asked while every source records waits until each recording has
  // ended (its writer has finalised the file), then completes.
  if (!m_bClosing && m_dvr->closeAfterStop) {
    e->ignore();
    return;
  }
  // Only recordings that run report their end: files opened for a recording
  // that has not started (armed for the acquisition system, waiting for its
  // record line) are closed below at once.
  if (!m_bClosing && AreAllSourcesRecording() && AreAllRecordingsRunning()) {
    KillFrameTimer(FrameTimer::kStatus);
    m_dvr->closeWaiting.fill(false);
    for (int i = 0; i < kSourceSlots; ++i)
      if (SourceEngine* engine = EngineOf(i); engine && engine->IsRecordingActive())
        m_dvr->closeWaiting[size_t(i)] = true;
    m_dvr->closeAfterStop = true;
    m_bExitPending = true;
    StopAllRecordings();
    e->ignore();
    return;
  }
  // A run would lose its file and leave the cameras switched as a step left them.
  if (!m_bClosing && IsCalibrationRunning()) {
    platform::ShowMessageBox(QStringLiteral("Cannot exit. Stop calibration first."), platform::MB_ICONWARNING);
    e->ignore();
    return;
  }
  if (!m_bClosing) {
    m_bClosing = true;
    KillFrameTimer(FrameTimer::kStatus);
    CloseAllSourceFiles();
    WriteProfile();
    ShutDownSources();
  }
  CZorvMainFrame::closeEvent(e);
}

// One recording source has ended (status 0, -1, 2 or 11): the deferred
// close completes when it was the last.
void CMainFrame::OnRecorderEnded(int slot) {
  if (!m_dvr->closeAfterStop) return;
  if (slot >= 0 && slot < kSourceSlots) m_dvr->closeWaiting[size_t(slot)] = false;
  for (bool waiting : m_dvr->closeWaiting)
    if (waiting) return;
  m_dvr->closeAfterStop = false;
  m_bExitPending = false;
  m_mediaTimer1.Stop();
  EndRecording3D();
  close();
}

void CMainFrame::ShutDownSources() {
  for (int id : {FrameTimer::kStatus, FrameTimer::kHour, FrameTimer::kMinute, FrameTimer::kCalibration,
                 FrameTimer::kAllCountdown})
    KillFrameTimer(id);
  for (int s = 0; s < kSourceSlots; ++s) KillFrameTimer(FrameTimer::kSourceCountdown + s);
  // The media timers first: a running tick takes engine locks.
  m_mediaTimer1.Stop();
  m_mediaTimer2.Stop();
  // The background workers use the sources: they end first.
  JoinWorkers();
  g_initialisingFrame = nullptr;
  SetCamerasInitialisedHook(nullptr);
  StopVideoViews();
  ShutDownVideoSources({&m_mediaTimer1, &m_mediaTimer2});
  GetDaqmxDigitalDevice().ResetAllLines();
}

CMainFrame::~CMainFrame() {
  if (!m_bClosing) {
    m_bClosing = true;
    CloseAllSourceFiles();
    ShutDownSources();
  }
  m_mediaTimer1.RemoveListener(this);
  m_mediaTimer2.RemoveListener(this);
  ReleaseScreenSaver();
  // The synchronisation thread uses the 3-D reconstruction.
  StopSyncThreads();
  ReleaseCalibration3D();
  ShutDownExternalSync();
  // The output device the start-up opened is the frame's to close.
  GetDaqmxDigitalDevice().Close();
  // The panes, destroyed after this body, and a later frame of the process
  // reach the program's frame through this pointer: none may find this one.
  if (g_pMainFrame == this) g_pMainFrame = nullptr;
  // So do the hooks the frame gave the panes: a pane made after it (a later
  // frame's) would call into this one. Every call of these checks for none.
  SetArenaPaneHooks({});
  SetEventStatHooks({});
  SetTrackViewHooks({});
  SetRecordingNamingHooks(nullptr, nullptr);
}

void CMainFrame::resizeEvent(QResizeEvent* e) {
  CZorvMainFrame::resizeEvent(e);
  UpdateStatusPaneWidths(m_bDvrStatusShown);
}
