// What the source, global and 3-D property panes reach of the main frame:
// their host, installed once; every entry finds the frame when it runs.
#include <QColorDialog>
#include <QFileDialog>
#include <QRegularExpression>
#include <mutex>

#include "calib3d/CMetr3D.h"
#include "display/ZQD3DWnd.h"
#include "display/ui/CVideoView.h"
#include "display/ui/CalibrationBar.h"
#include "engine/SourceEngine.h"
#include "experiments/ZQM_ExperimentList.h"
#include "experiments/ui/CExperView.h"
#include "framelib/ZQMDialogs.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmPaneLinks.h"
#include "panes/PropPanes.h"
#include "panes/SourcePaneHost.h"

namespace {

// The panes' file dialogs: a name typed without an extension takes the
// filter's own ("Zorvan 3D Calib Files (*.kcf)" gives rig.kcf for rig),
// as the panes' file types ask; a save asks before a file is replaced.
QString ChooseFileOfFilter(QWidget* parent, const QString& filter, const QString& folder, bool save) {
  // A dialog object is built instead of calling Qt's static helpers, because those offer no way to
  // set the default suffix.
  QFileDialog dialog(parent, QString(), folder, filter);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // AnyFile lets a save name a file that does not exist yet, while ExistingFile makes an open
  // accept only one that does.
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // Captures the letters and digits after the first "(*." of the filter: "(*.kcf)" gives kcf, and
  // a filter listing several types gives the first. "(*.*)" does not match, so no suffix is set
  // and a typed name stays as it is.
  static const QRegularExpression pattern(QStringLiteral("\\(\\*\\.([A-Za-z0-9]+)"));
  const QRegularExpressionMatch m = pattern.match(filter);
  if (m.hasMatch()) dialog.setDefaultSuffix(m.captured(1));
  // A cancelled dialog gives a null string, so callers must test for an empty name before using
  // the result.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().front();
}

}  // namespace

// Only stores the path: the experiment list keeps what it read before until rereadExperiments
// runs. A settings load also sets the folder through this method.
void CMainFrame::SetRecordingFolder(const QString& folder) { m_strRecordingFolder = folder; }

void CMainFrame::InstallPropPaneHost() {
  // The initialiser of a function-local static runs once even if several threads arrive together,
  // so calling this again leaves the entries as they are. The lambdas capture nothing and thus
  // hold no frame pointer that could go stale.
  static const bool installed = [] {
    PropPaneHost& h = GetPropPaneHost();
    h.resaveSection = [](uint16_t tag, int a, int b, int c) {
      if (g_pMainFrame) g_pMainFrame->UpdateExperimentSettingsSection(tag, a, b, c);
    };
    h.saveExperimentSettings = [] {
      if (g_pMainFrame) g_pMainFrame->SaveExperimentSettings();
    };
    h.updateSessionCalibration = [](int session) { MainExperimentList().SaveSessionCalibration(session); };
    h.startAnalysisJob = [](int job) {
      if (!g_pMainFrame) return;
      // The request is placed before the update is started, so that the job is already there when
      // StartSessionUpdate runs.
      MainExperimentList().RequestSessionUpdate({job, -1, -1});
      g_pMainFrame->StartSessionUpdate();
    };
    h.trackingState = []() -> TrackingModeState* { return g_pMainFrame ? g_pMainFrame->GetTrackingState() : nullptr; };
    h.isTestMode = [] { return g_pMainFrame && g_pMainFrame->IsTestMode(); };
    h.equipment = [] { return g_pMainFrame ? g_pMainFrame->GetEquipment() : QStringLiteral("Zorvan ZMU"); };
    // rgb is both input and output: its bytes seed the dialog and are overwritten only on
    // acceptance. A cancelled dialog yields an invalid colour, so the caller's array stays
    // untouched and false is returned.
    h.chooseColor = [](QWidget* parent, uint8_t rgb[3]) {
      const QColor c = QColorDialog::getColor(QColor(rgb[0], rgb[1], rgb[2]), parent);
      if (!c.isValid()) return false;
      rgb[0] = uint8_t(c.red());
      rgb[1] = uint8_t(c.green());
      rgb[2] = uint8_t(c.blue());
      return true;
    };
    h.chooseOpenFile = [](QWidget* parent, const QString& filter, const QString& folder) {
      return ChooseFileOfFilter(parent, filter, folder, false);
    };
    h.chooseSaveFile = [](QWidget* parent, const QString& filter, const QString& folder) {
      return ChooseFileOfFilter(parent, filter, folder, true);
    };
    h.chooseFolder = [](QWidget* parent, const QString& prompt, const QString& initial) {
      CFolderDialog dialog(prompt, initial, parent);
      return dialog.DoModal() == 1 ? dialog.GetFolderPath() : QString();
    };
    h.closeSourceVideoFile = [](int source) {
      if (g_pMainFrame) g_pMainFrame->CloseFileSource(source);
    };
    h.sourceFileOpened = [](int source) {
      if (g_pMainFrame) g_pMainFrame->OnSourceFileOpened(source);
    };
    h.stopFilePlayback = [] {
      if (g_pMainFrame) g_pMainFrame->OnDvrFileStop();
    };
    h.setPlaybackTimer = [](bool run) {
      if (!g_pMainFrame) return;
      if (run)
        g_pMainFrame->MediaTimer1().Start();
      else
        g_pMainFrame->MediaTimer1().Stop();
    };
    // Without a frame the result is a default QSize, which is -1 by -1 and not 0 by 0, so
    // isValid() tells it from a real size.
    h.arenaFrameSize = [](int source) { return g_pMainFrame ? g_pMainFrame->GetArenaFrameSize(source) : QSize(); };
    h.clear3DData = [] {
      if (CMetr3D* metr = GetMetr3D()) metr->ClearData();
    };
    h.startBarAdjustment = [](int source, int bar, std::function<void()> moved,
                              std::function<void()> ended) -> QObject* {
      // The range test comes before the array access: source 8 or -1 gives no view without
      // touching g_pVideoViews. In that case, or when the view has no engine, null is returned and
      // both callbacks are dropped uncalled, so the caller cannot wait for ended.
      CVideoView* view = source >= 0 && source < 8 ? g_pVideoViews[source] : nullptr;
      if (!view || !view->Engine()) return nullptr;
      return new CCalibrationBarMode(view, source, bar, std::move(moved), std::move(ended));
    };
    h.recordingFolder = [] { return g_pMainFrame ? g_pMainFrame->GetRecordingFolder() : QString(); };
    h.setRecordingFolder = [](const QString& folder) {
      if (g_pMainFrame) g_pMainFrame->SetRecordingFolder(folder);
    };
    h.changeFrameResolution = [](int width, int height) {
      if (g_pMainFrame) g_pMainFrame->ResizeSources(-1, width, height, true);
    };
    h.closeVideoFiles = [] {
      if (g_pMainFrame) g_pMainFrame->OnCloseVideoFiles();
    };
    h.rereadExperiments = [] {
      if (g_pMainFrame) {
        // Reads the folder the frame holds now, so setRecordingFolder has to be called first.
        // Without a frame the list is not read again, but an open browser is still refilled from
        // it.
        MainExperimentList().ReadFolder(g_pMainFrame->GetRecordingFolder().toStdString());
        g_pMainFrame->WarnLeftOutExperiments();
      }
      // The browser lists what the new folder holds, none of it current.
      if (CExperView* view = GetExperView()) {
        view->FillExperimentGrid();
        view->ShowCurrentExperiment();
      }
    };
    // The defaults without the command's own save: no experiment is written.
    h.restoreFactoryDefaults = [] {
      if (g_pMainFrame) g_pMainFrame->RestoreFactoryDefaults();
    };
    h.refreshAfterExperimentChange = [] {
      if (g_pMainFrame) g_pMainFrame->RefreshAfterExperimentChange();
    };
    h.refreshDependentViews = &RefreshCalibrationDependentViews;
    h.redrawVideoViews = [] {
      for (CVideoView* view : g_pVideoViews)
        if (view) {
          // The edit state is reset before the redraw, so that the new picture is drawn from the
          // reset state.
          view->ResetEditState();
          view->Redraw();
        }
    };
    return true;
  }();
  (void)installed;
}
