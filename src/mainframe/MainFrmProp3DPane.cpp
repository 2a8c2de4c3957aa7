// What the "3D Properties" pane reaches of the main frame: the calibration
// run (its start and stop, the step texts in the pane's "Status" row, the
// pane enabled and refreshed when the run ends however it ends), the frame
// size a calibration is made for, and the playback position re-applied
// after an offline reconstruction; and the frame's calibration texts and
// recording lock, which reach the pane once the frame exists.
#include <QTimer>

#include "calib3d/CZyrema.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmDvrState.h"
#include "panes/Prop3DPaneHost.h"
#include "panes/PropPanes.h"
#include "tracking/TrackingModeState.h"
#include "video/VideoSourceTable.h"

namespace {

constexpr uint32_t kCalibrationStatusId = 1508;

void ShowStatusInPane(const QString& text) {
  if (!g_pPropWndZyrema) return;
  if (CZQMPropertyGridItem* status = g_pPropWndZyrema->FindItem(kCalibrationStatusId)) {
    status->SetValue(text);
    status->Redraw();
  }
}

void RunEndedInPane() {
  if (!g_pPropWndZyrema) return;
  g_pPropWndZyrema->EnableItems();
  g_pPropWndZyrema->RefreshItems();
}

// A run ends by its finish message, a failure, the user's Stop or an
// interruption; the pane follows the manager's running flag, whichever it was.
void WatchRunEnd() {
  if (!g_pMainFrame) return;
  auto* timer = new QTimer(g_pMainFrame);
  timer->setInterval(250);
  QObject::connect(timer, &QTimer::timeout, timer, [timer] {
    const CZyrema* z = GetZyrema();
    if (z && z->IsCalibrating()) return;
    timer->stop();
    timer->deleteLater();
    RunEndedInPane();
  });
  timer->start();
}

}  // namespace

void CMainFrame::InstallProp3DPaneHost() {
  static const bool installed = [] {
    Prop3DPaneHost& h = GetProp3DPaneHost();
    h.startCalibration = [] {
      if (!g_pMainFrame || !g_pMainFrame->StartCalibration()) return false;
      WatchRunEnd();
      return true;
    };
    h.stopCalibration = [] {
      if (g_pMainFrame) g_pMainFrame->ResetCalibrationState();
    };
    h.frameSize = [] { return g_pMainFrame ? g_pMainFrame->GetFrameSize() : QSize(); };
    h.reapplyPlaybackFrame = [] {
      if (g_pMainFrame) g_pMainFrame->SetPlaybackFrame(g_RequestedFileFrame.load());
    };
    h.rowsLocked = [] { return g_pMainFrame && g_pMainFrame->Is3DPaneLocked(); };
    return true;
  }();
  (void)installed;
}

// The frame's calibration step texts reach the pane's Status row, and the
// recording commands lock and unlock the pane with the other settings panes
// (Start included: no calibration run while a recording is armed or runs).
void CMainFrame::Join3DPaneToFrame() {
  modeHooks.calibrationStatusShown = [](const QString& text) { ShowStatusInPane(text); };
  if (m_dvr)
    m_dvr->enable3DPaneItems = [](bool enable) {
      if (!g_pPropWndZyrema) return;
      if (enable) {
        g_pPropWndZyrema->EnableItems();
        g_pPropWndZyrema->RefreshItems();
      } else {
        g_pPropWndZyrema->DisableItems(true);
      }
    };
}

// ---- the pane's rows and the frame's modes ----

// The 3-D pane's rows are locked while a recording runs or is armed (locally
// or by the remote control), and while the files' own data are shown (no
// retracking): what the recording was made with stands as recorded.
bool CMainFrame::Is3DPaneLocked() const {
  const TrackingModeState* t = GetTrackingState();
  if (t && (t->IsAnySourceRecording() || t->IsArmedForRemoteControl() || t->IsAnyCameraArmed())) return true;
  return g_SourceMode.load() == ZQM_VIDEO_SRC_FILES && !IsFirstFileSourceRetracking();
}

// A calibration run owns the rows (its Start reads "Stop" and stays usable).
void CMainFrame::Follow3DPaneLock() {
  CPropWndZyrema* w = g_pPropWndZyrema;
  if (!w || !GetZyrema() || IsCalibrationRunning()) return;
  if (Is3DPaneLocked())
    w->DisableItems(true);
  else
    w->EnableItems();
}

// The sources changed (a camera or a file on or off, another source mode):
// the pane is built again for them (and takes the lock as it stands).
void CMainFrame::Rebuild3DPaneForSources() {
  CPropWndZyrema* w = g_pPropWndZyrema;
  if (w && !IsCalibrationRunning()) w->RebuildGrid();
}

// Video files were closed or their data changed: the values are read again;
// a refresh enables some rows by the calibration, so the lock follows.
void CMainFrame::Refresh3DPane() {
  CPropWndZyrema* w = g_pPropWndZyrema;
  if (!w || IsCalibrationRunning()) return;
  w->RefreshItems();
  Follow3DPaneLock();
}
