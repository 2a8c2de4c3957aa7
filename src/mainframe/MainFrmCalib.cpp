// CMainFrame: the 3-D calibration run as the frame drives it: its start and
// stop, the step timer (104), the end of a run (WM_USER+20) and the 3-D
// frame notice (WM_USER+21). The calibration manager decides the steps; the
// frame switches cameras, shows the step and keeps the timer.
#include <QThread>
#include <QTimer>

#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "calib3d/CMetr3D.h"
#include "calib3d/CZyrema.h"
#include "display/CGLView.h"
#include "engine/Calib3DBridge.h"
#include "engine/SourceEngine.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmModeIds.h"
#include "mainframe/SoundCuePlayer.h"
#include "platform/MessageBox.h"
#include "platform/PostMessage.h"
#include "sync/CTDTSender.h"
#include "tracking/TrackingModeState.h"
#include "video/AvtCamera.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace {

// What a run changes on the sources and gives back at its end: the
// tracking mode and each camera's file-name and time-code flags.
void RestoreSavedRunState(CZyrema& z, TrackingModeState* t, const std::function<SourceEngine*(int)>& engineAt) {
  if (t && z.GetSavedTrackingMode() > 0) {
    t->SetTrackingMode(z.GetSavedTrackingMode());
    z.SetSavedTrackingMode(0);
  }
  for (int i = 0; i < kMaxSourceSlots; ++i) {
    if (!g_CameraSwitches[i].load()) continue;
    if (SourceEngine* e = engineAt(i)) {
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      e->ClearOverlay(false);
      e->SetFilenameVisible(z.GetSavedFilenameVisible(i));
      e->SetTimecodeVisible(z.GetSavedTimecodeVisible(i));
    }
  }
}

}  // namespace

void CMainFrame::InstallCalibrationHooks() {
  Calib3DBridge* bridge = GetCalibration3D();
  if (!bridge) return;
  // The run's cues, from the sounds folder beside the program's folder.
  bridge->soundsFolder = m_strSoundsFolder;
  if (!GetCalibCuePlayer()) SetCalibCuePlayer(new SoundCuePlayer(this));
  bridge->showStatus = [this](const QString& text) {
    if (text == m_strCalibrationStatus && text != QLatin1String("Main reference")) return;
    m_strCalibrationStatus = text;
    if (modeHooks.calibrationStatusShown) modeHooks.calibrationStatusShown(text);
  };
  bridge->switchCamera = [this](int32_t slot, bool on) { SetCameraSwitchedOn(slot, on); };
  bridge->setStepTimerPeriod = [this](int32_t ms) {
    // A window timer belongs to the user-interface thread: a worker posts.
    if (QThread::currentThread() == thread())
      StartFrameTimer(FrameTimer::kCalibration, ms);
    else
      platform::PostMessage(this, ModeMsg::kCalibrationTimer, ms, 0);
  };
  bridge->interrupted = [] { ZQM_REPORT("C205", "3D calibration interrupted and not ready"); };
  bridge->trackingMode = [this] {
    const TrackingModeState* t = GetTrackingState();
    return t ? t->GetTrackingMode() : 0;
  };
  // Before a snapshot request the camera drops the frames it still holds,
  // so that the snapshot is of the board as it is now. Only the AVT driver
  // queues frames in the camera.
  bridge->discardQueuedFrames = [](int32_t slot) {
    if (slot < 0 || slot >= kMaxSourceSlots) return;
    VideoSource* source = g_pVideoSources[slot].load();
    VideoSourceEngine* engine = source ? source->GetEngine() : nullptr;
    if (!engine || source->GetSourceType() != 1 || !source->GetAvtCamera()) return;
    platform::CSLock hold(engine->EngineLock());
    source->GetAvtCamera()->DiscardFrames();
  };
}

// ---- the DV3 file of a recording ----

namespace {

std::vector<int32_t> ActiveCameras(const std::function<SourceEngine*(int)>& engineAt) {
  std::vector<int32_t> cameras;
  if (g_SourceMode.load() != ZQM_VIDEO_SRC_CAMERAS) return cameras;
  for (int i = 0; i < kMaxSourceSlots; ++i)
    if (g_CameraSwitches[i].load() && engineAt(i)) cameras.push_back(i);
  return cameras;
}

void ReportUnopenedDv3() {
  const CMetr3D* metr = GetMetr3D();
  const QByteArray name = metr ? metr->GetFileName().toLocal8Bit() : QByteArray();
  // The recording goes on: its video and tracking files matter more.
  ZQM_REPORT("C169", "3D coordinate file \"%s\" could not be created; recording without it", name.constData());
}

}  // namespace

void CMainFrame::PrepareRecording3D(bool udpSenderConnected) {
  Calib3DBridge* bridge = GetCalibration3D();
  const std::vector<int32_t> cameras = ActiveCameras([this](int i) { return EngineOf(i); });
  if (!bridge || cameras.empty()) return;
  if (!bridge->PrepareRecording3D(cameras, udpSenderConnected)) ReportUnopenedDv3();
}

void CMainFrame::PrepareUdpLayout() {
  CExtSender* ext = GetProgramExtSender();
  Calib3DBridge* bridge = GetCalibration3D();
  if (!ext || !bridge || !ext->Sender().IsConnected()) return;
  const std::vector<int32_t> cameras = ActiveCameras([this](int i) { return EngineOf(i); });
  const UdpLayout layout = bridge->MakeUdpLayout(cameras, GetTrackingState()->GetTrackingMode());
  // The sender thread sends the ring under the 3-D lock.
  platform::CSLock hold(Get3DLock());
  ext->Sender().PrepareLayout(layout);
}

void CMainFrame::OpenNextRecording3DFile() {
  Calib3DBridge* bridge = GetCalibration3D();
  if (bridge && !bridge->OpenRecording3DFile(ActiveCameras([this](int i) { return EngineOf(i); }).size()))
    ReportUnopenedDv3();
}

void CMainFrame::EndRecording3D() {
  if (Calib3DBridge* bridge = GetCalibration3D()) bridge->EndRecording3D();
}

void CMainFrame::DiscardRecording3D() {
  if (Calib3DBridge* bridge = GetCalibration3D()) bridge->DiscardRecording3D();
}

bool CMainFrame::StartCalibration() {
  CZyrema* z = GetZyrema();
  if (!z) return false;
  InstallCalibrationHooks();
  TrackingModeState* t = GetTrackingState();
  const int mode = t ? t->GetTrackingMode() : 0;
  for (int i = 0; i < kSourceSlots; ++i) {
    SourceEngine* e = EngineOf(i);
    if (!e || !g_CameraSwitches[i].load()) continue;
    z->SetSavedFilenameVisible(i, e->GetFilenameVisible());
    z->SetSavedTimecodeVisible(i, e->GetTimecodeVisible());
  }
  // The manager refuses a run without its file: nothing is changed then.
  if (!z->StartCalibration()) return false;
  ZQM_REPORT("C202", "3D calibration started");
  z->SetSavedTrackingMode(mode);
  if (mode != 0 && t) t->SetTrackingMode(0);
  for (int i = 0; i < kSourceSlots; ++i) {
    SourceEngine* e = EngineOf(i);
    if (!e || !g_CameraSwitches[i].load()) continue;
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    e->ClearTracks(false);
    e->ClearOverlay(false);
  }
  // The cameras settle for 2 s before the reference delay begins; the
  // user interface keeps running meanwhile.
  const int delayMs = std::max(1, z->GetReferenceDelay()) * 1000;
  QTimer::singleShot(2000, this, [this, delayMs] {
    if (IsCalibrationRunning()) StartFrameTimer(FrameTimer::kCalibration, delayMs);
  });
  return true;
}

void CMainFrame::ResetCalibrationState() {
  CZyrema* z = GetZyrema();
  if (!z || !z->IsCalibrating()) return;
  z->StopCalibration();
  RestoreSavedRunState(*z, GetTrackingState(), [this](int i) { return EngineOf(i); });
  // The next tick completes the stop (C205) with the cameras on again.
  if (!IsFrameTimerRunning(FrameTimer::kCalibration)) StartFrameTimer(FrameTimer::kCalibration, 1000);
}

void CMainFrame::StepCalibration() {
  if (CZyrema* z = GetZyrema()) z->TimerStep();
}

int CMainFrame::OnCalibrationFinished(intptr_t wParam) {
  CZyrema* z = GetZyrema();
  if (!z) return 0;
  z->OnCalibrationFinished(int32_t(wParam));
  if (wParam == 1) {
    ZQM_REPORT("C203", "3D calibration finished successfully");
  } else if (wParam == 0) {
    ZORV_LOG("C204", "3D calibration failed");
    g_CaptureLog.Print("C204", "3D calibration falied");
    platform::ShowMessageBox(QStringLiteral("C204 3D calibration failed."), platform::MB_OK | platform::MB_ICONWARNING);
  } else if (wParam == 2) {
    ZORV_LOG("C218", "3D calibration failed: there are cameras without reference frame");
    g_CaptureLog.Print("C218", "3D calibration falied: there are cameras without reference frame");
    platform::ShowMessageBox(QStringLiteral("C218 3D calibration failed: there are cameras without reference frame"),
                             platform::MB_OK | platform::MB_ICONWARNING);
  }
  // Every end of a run gives the sources back what the run took.
  RestoreSavedRunState(*z, GetTrackingState(), [this](int i) { return EngineOf(i); });
  return 0;
}

void CMainFrame::On3DFrameDone() {
  // Once per live 3-D frame: the view shows the live data and asks for one
  // repaint, coalesced with any still pending.
  if (CGLView* view = GetGLView()) {
    view->SetShowLive(true);
    view->RebuildScene();
  }
}
