// The commands of the "3D Properties" pane: the calibration run's Start and
// Stop, loading and saving the KCF calibration file, loading a DV3
// coordinate file and the offline reconstruction into a new one. A
// calibration file replaces the current calibration only once it has been
// read whole; no message box is shown while the 3-D lock is held.
#include <QFile>
#include <QPointer>
#include <QProgressDialog>
#include <memory>

#include "app/ZorvUtil.h"
#include "calib3d/CMetr3D.h"
#include "calib3d/CZyrema.h"
#include "calib3d/SyncQueue.h"
#include "display/CGLView.h"
#include "panes/Prop3DPaneHost.h"
#include "panes/PropPanes.h"
#include "panes/SourcePaneHost.h"
#include "panes/ZQMCheckBoxItems.h"
#include "video/VideoSourceTable.h"

namespace {

constexpr const char* kLocation = "PropWndZyrema";
const QString kKcfFilter = QStringLiteral("Zorvan 3D Calib Files (*.kcf)");
constexpr uint32_t kLoadKcf = 1505, kStart = 1507, kStatus = 1508, kLoadDv3 = 1532;

QString RecordingFolder() {
  const PropPaneHost& h = GetPropPaneHost();
  return h.recordingFolder ? h.recordingFolder() : QString();
}

QString ChooseOpen(QWidget* parent, const QString& filter) {
  const PropPaneHost& h = GetPropPaneHost();
  return h.chooseOpenFile ? h.chooseOpenFile(parent, filter, QString()) : QString();
}

// The save dialogs ask before an existing file is replaced.
QString ChooseSave(QWidget* parent, const QString& filter) {
  const PropPaneHost& h = GetPropPaneHost();
  return h.chooseSaveFile ? h.chooseSaveFile(parent, filter, RecordingFolder()) : QString();
}

// The calibration file's own mark at its start (both of its forms).
bool HasCalibrationHeader(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  return f.read(26).startsWith("Zorvan calibration file 3D");
}

QSize CalibrationFrameSize(const CZyrema& z) {
  const Prop3DPaneHost& h = GetProp3DPaneHost();
  const QSize size = h.frameSize ? h.frameSize() : QSize();
  return size.isValid() && !size.isEmpty() ? size : QSize(z.GetImageWidth(), z.GetImageHeight());
}

std::function<bool(int, int)> MakeProgress(QWidget* parent, int total) {
  const Prop3DPaneHost& h = GetProp3DPaneHost();
  if (h.progress) return h.progress(parent, total);
  auto dialog = std::make_shared<QProgressDialog>(QStringLiteral("3D reconstruction"), QStringLiteral("Stop"), 0,
                                                  std::max(total, 1), parent);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setMinimumDuration(500);
  return [dialog](int done, int all) {
    if (dialog->maximum() != std::max(all, 1)) dialog->setMaximum(std::max(all, 1));
    dialog->setValue(std::min(done, dialog->maximum()));
    return !dialog->wasCanceled();
  };
}

}  // namespace

void CPropWndZyrema::OnStartStopCalibration() {
  CZyrema* z = GetZyrema();
  if (!z) return;
  auto* start = dynamic_cast<CZQMCustomColorCheckBoxItem*>(FindItem(kStart));
  const Prop3DPaneHost& host = GetProp3DPaneHost();
  if (z->IsCalibrating()) {
    if (start) start->SetColorText(QStringLiteral("Start"));
    if (host.stopCalibration) host.stopCalibration();
    SetStatus(kStatus, QStringLiteral("Uncalibrated"), false);
    RedrawGrid();
    return;
  }
  QPointer<CPropWndZyrema> self(this);
  const QString path = ChooseSave(this, kKcfFilter);
  if (!self || path.isEmpty()) return;
  if (!z->CreateCalibrationFile(path)) {
    PaneWarning(QStringLiteral("Cannot create the 3D calibration file %1.").arg(path));
    return;
  }
  z->SetFileName(QString());
  if (CZQMPropertyGridItem* load = FindItem(kLoadKcf)) load->SetValue(QString());
  if (start) start->SetColorText(QStringLiteral("Stop"));
  SetStatus(kStatus, QStringLiteral("Uncalibrated"), false);
  if (!host.startCalibration || !host.startCalibration()) {
    // Nothing runs: the file made for the run goes, the button reads Start.
    z->DeleteCalibrationFile();
    if (start) start->SetColorText(QStringLiteral("Start"));
    RedrawGrid();
    return;
  }
  DisableItems(false);
  RedrawGrid();
}

void CPropWndZyrema::OnLoadCalibrationFile() {
  CZyrema* z = GetZyrema();
  if (!z) return;
  QPointer<CPropWndZyrema> self(this);
  const QString path = ChooseOpen(this, kKcfFilter);
  if (!self || path.isEmpty()) return;
  if (!HasCalibrationHeader(path)) {
    // Refused before anything is dropped: the calibration in use stays.
    PaneWarning(QStringLiteral("Not a Zorvan 3D calibration file"));
    return;
  }
  const QSize size = CalibrationFrameSize(*z);
  const QString previousName = z->GetFileName();
  int32_t result = 0;
  {
    platform::CSLock hold(Get3DLock());
    // The file is read whole into a scratch manager first; only a file that
    // reads replaces the current calibration.
    CZyrema probe(size.width(), size.height(), false);
    if (probe.LoadCalibrationFile(path) != 0) {
      z->ReleaseCalibrationData();
      z->Reset(size.width(), size.height());
      result = z->LoadCalibrationFile(path);
    }
  }
  if (result == 0) {
    PaneWarning(QStringLiteral("Cannot read the 3D calibration file %1. The current calibration is kept.").arg(path));
    return;
  }
  if (result == 2) {
    // The reset dropped the name with the calibration; the name stays.
    z->SetFileName(previousName);
    const int mode = g_SourceMode.load();
    if (mode == ZQM_VIDEO_SRC_CAMERAS || mode == ZQM_VIDEO_SRC_FILES)
      PaneReport(kLocation, "C988",
                 QStringLiteral("Cannot apply calibration: Number of cameras in the calibration file is less than "
                                "number of active cameras. Please try different calibration file or deactivate "
                                "cameras."));
  } else {
    z->SetFileName(path);
    if (CZQMPropertyGridItem* load = FindItem(kLoadKcf)) load->SetValue(path);
  }
  RefreshCalibrationItems();
  RefreshReconstructionItems();
  UpdateItemVisibility();
  RedrawGrid();
}

void CPropWndZyrema::OnSaveCalibrationFile() {
  CZyrema* z = GetZyrema();
  if (!z) return;
  if (!z->IsCalibrated()) {
    PaneWarning(QStringLiteral("System is uncalibrated. No calibration data to save."));
    return;
  }
  QPointer<CPropWndZyrema> self(this);
  const QString path = ChooseSave(this, kKcfFilter);
  if (!self || path.isEmpty()) return;
  // The manager writes beside the file and replaces it only when every
  // record was written.
  if (!z->SaveCalibration(path)) PaneWarning(QStringLiteral("Cannot write the 3D calibration file %1.").arg(path));
}

void CPropWndZyrema::OnLoadCoordinateFile() {
  CMetr3D* metr = GetMetr3D();
  if (!GetZyrema() || !metr) return;
  QPointer<CPropWndZyrema> self(this);
  const QString path = ChooseOpen(this, QStringLiteral("3D Reconstruction Files (*.dv3)"));
  if (!self) return;
  QString error;
  if (!path.isEmpty()) {
    if (CGLView* view = GetGLView()) view->SetShowStored(false);
    Dv3LoadResult loaded;
    {
      platform::CSLock hold(Get3DLock());
      loaded = metr->LoadFile(path);
    }
    if (CZQMPropertyGridItem* dv3 = FindItem(kLoadDv3)) dv3->SetValue(path);
    if (!loaded.ok) error = loaded.error;
  }
  RefreshCalibrationItems();
  RefreshReconstructionItems();
  UpdateItemVisibility();
  RedrawGrid();
  if (CGLView* view = GetGLView()) {
    if (metr->IsDataLoaded()) view->SetShowStored(true);
    view->RebuildScene();
  }
  if (!error.isEmpty()) PaneWarning(QStringLiteral("3D reconstruction data not loaded: %1").arg(error));
}

void CPropWndZyrema::OnStartReconstruction() {
  CZyrema* z = GetZyrema();
  CMetr3D* metr = GetMetr3D();
  if (!z || !metr) return;
  if (!AreFileSourcesOpen()) {
    PaneWarning(QStringLiteral("Not all active video sources have files opened. Cannot start reconstruction."));
    return;
  }
  if (!z->IsCalibrated()) {
    PaneWarning(QStringLiteral("Calibration data are not available. Cannot start reconstruction."));
    return;
  }
  if (!metr->AreTrackingDataAvailable()) {
    PaneWarning(QStringLiteral("Not all tracking data are available. Cannot start reconstruction."));
    return;
  }
  QPointer<CPropWndZyrema> self(this);
  const QString path = ChooseSave(this, QStringLiteral("3D Reconstruction Data Files (*.dv3)"));
  if (!self || path.isEmpty()) return;
  if (CGLView* view = GetGLView()) view->SetShowStored(false);
  DisableItems(true);
  bool stopped = false;
  const std::function<bool(int, int)> progress = MakeProgress(this, 0);
  // The run reads the files frame by frame with progress and a Stop button;
  // the 3-D lock is not held across it, so the frame threads go on.
  const bool ok = metr->ReconstructFromFiles(path, [&](int done, int total) {
    if (!progress(done, total)) stopped = true;
    return !stopped;
  });
  if (!self) return;
  EnableItems();
  RefreshItems();
  const Prop3DPaneHost& host = GetProp3DPaneHost();
  if (host.reapplyPlaybackFrame) host.reapplyPlaybackFrame();
  if (CGLView* view = GetGLView()) {
    view->SetShowStored(true);
    view->RebuildScene();
  }
  if (!ok && !stopped) PaneWarning(QStringLiteral("Cannot write the 3D reconstruction file %1.").arg(path));
}
