/*
 * Lets the user pick one overlay from a folder of experiments as a source of settings, and accepts
 * only one whose settings file passes a trial load. A selected row yields an experiment and an
 * overlay index, these yield a path, and the path goes to the host's loader with a check-only flag
 * raised. If the load passes, the choice is kept as paths in the dialog and as current indices in
 * the browsing list, so a later dialog on the same list can start from it.
 */
#include "experiments/ui/COverlaysForSettingsDlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

#include "app/ZorvUtil.h"
#include "experiments/ExperConversionFiles.h"
#include "experiments/ExperimentPaths.h"
#include "experiments/ZQM_ExperimentList.h"
#include "experiments/ui/COverlayDlg.h"
#include "experiments/ui/UGOverlayGrids.h"
#include "mainframe/MainFrmSettings.h"

COverlaysForSettingsDlg::COverlaysForSettingsDlg(ZQM_ExperimentList& browsing, const std::string& recordingFolder,
                                                 QWidget* parent)
    : QDialog(parent), m_browsing(browsing), m_recordingFolder(recordingFolder), m_folder(recordingFolder) {
  setWindowTitle(QStringLiteral("Select Overlay"));
  m_pFolderLabel = new QLabel(this);
  m_pChangeFolder = new QPushButton(QStringLiteral("Change Folder ..."), this);
  // The chooser's own list stands in for the program's: the grid marks the
  // folder list's choice, not the main list's current overlay.
  m_pGrid = new UGOverlaysForSettingsGrid(m_browsing, m_browsing, this);
  m_pGrid->AttachGrid();
  m_pUse = new QPushButton(QStringLiteral("Use Selected Overlay"), this);
  m_pCancel = new QPushButton(QStringLiteral("Cancel"), this);
  auto* layout = new QGridLayout(this);
  layout->addWidget(m_pFolderLabel, 0, 0, 1, 2);
  layout->addWidget(m_pChangeFolder, 0, 2);
  layout->addWidget(m_pGrid, 1, 0, 1, 3);
  layout->addWidget(m_pUse, 2, 1);
  layout->addWidget(m_pCancel, 2, 2);
  layout->setColumnStretch(0, 1);
  layout->setRowStretch(1, 1);
  connect(m_pUse, &QPushButton::clicked, this, &COverlaysForSettingsDlg::OnUseSelectedOverlay);
  connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(m_pChangeFolder, &QPushButton::clicked, this, &COverlaysForSettingsDlg::OnChangeFolder);
  resize(720, 480);

  m_pGrid->Fill(m_folder);
  // Both indices come from the list, not from this dialog, so they carry a choice over from an
  // earlier use. Either one being negative means that there is none.
  const int e = m_browsing.GetCurrentExperimentIndex(), o = m_browsing.GetCurrentOverlayIndex();
  if (e >= 0 && o >= 0) {
    m_pGrid->MarkOverlay(e, o);
    // A choice made earlier in the same folder list is kept.
    const std::string earlier = SettingsPathOf(e, o, ".tvst");
    // The path is rebuilt from the indices, and the file may have gone since, so it is adopted
    // only if it still exists as a regular file.
    if (!earlier.empty() && expfiles::IsRegularFile(earlier)) m_settingsPath = earlier;
  }
  m_pFolderLabel->setText(QStringLiteral("Current Folder: %1").arg(QString::fromStdString(m_folder)));
}


std::string COverlaysForSettingsDlg::SettingsPathOf(int experiment, int overlay, const char* extension) const {
  // An empty result covers every case without a usable file: an index out of range, an experiment
  // that fails the version test, or a name that cannot be joined to the folder. The extension is
  // passed with its dot, so one method serves both ".tvst" and ".tvap".
  if (experiment < 0 || size_t(experiment) >= m_browsing.experiments.size()) return std::string();
  const ZQM_Experiment& x = *m_browsing.experiments[size_t(experiment)];
  if (!x.IsVersionAbove412() || overlay < 0 || size_t(overlay) >= x.overlays.size()) return std::string();
  const std::string dir = JoinBareName(m_folder, x.name);
  if (dir.empty()) return std::string();
  return JoinBareName(OverlayFolder(dir + "/", x.overlays[size_t(overlay)]->number), x.name + extension);
}

void COverlaysForSettingsDlg::OnUseSelectedOverlay() {
  // The flag is global and must be lowered again, so the method has no early return: every outcome
  // runs on to the line that clears it.
  g_SettingsCameraCheckOnly.store(true);
  bool chosen = false;
  const int row = m_pGrid->GetCurrentRow();
  if (row >= 0) {
    const uint32_t id = uint32_t(m_pGrid->QuickGetParam(0, row));
    const int e = WideItemIdIndex(id), o = WideItemIdValue(id);
    // Only ids whose top four bits are 1 stand for an overlay here; for others the path stays
    // empty and nothing is loaded.
    const std::string path = (id >> 28) == 1 ? SettingsPathOf(e, o, ".tvst") : std::string();
    if (!path.empty()) {
      const OverlayDialogHost& host = GetOverlayDialogHost();
      ZQM_ExperimentList& main = MainExperimentList();
      // The loading flag is set on the program's main list, not on the browsing list, and spans
      // just this load.
      main.SetLoadingOverlay(true);
      const bool passed = host.loadBinarySettings && host.loadBinarySettings(path);
      main.SetLoadingOverlay(false);
      if (passed) {
        // Has to come first, while the browsing list still holds the previous choice; after the
        // two setters below the old mark could no longer be found.
        m_pGrid->UnmarkOverlay(m_browsing.GetCurrentExperimentIndex(), m_browsing.GetCurrentOverlayIndex());
        m_settingsPath = path;
        m_browsing.SetCurrentExperimentIndex(e);
        m_browsing.SetCurrentOverlayIndex(o);
        m_pGrid->MarkOverlay(e, o);
        // This path is only composed, without a check that the file exists.
        m_parametersPath = SettingsPathOf(e, o, ".tvap");
        chosen = true;
      }
    }
  }
  g_SettingsCameraCheckOnly.store(false);
  // If no row was selected or the load was refused, the dialog stays open and the previous choice
  // is kept.
  if (chosen) accept();
}

void COverlaysForSettingsDlg::OnChangeFolder() {
  const std::string chosen = ChooseExperimentsFolder(this, m_recordingFolder);
  if (chosen.empty()) return;
  // The folder and the list must change together, because SettingsPathOf joins m_folder with names
  // taken from the list. The grid is filled last, from the list just read.
  m_folder = chosen;
  m_browsing.ReadFolder(m_folder);
  m_pGrid->Fill(m_folder);
  m_pFolderLabel->setText(QStringLiteral("Current Folder: %1").arg(QString::fromStdString(m_folder)));
}

void COverlaysForSettingsDlg::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  m_pGrid->FitCommentColumn(m_pGrid->width());
}
