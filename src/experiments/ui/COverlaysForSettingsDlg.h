// "Select Overlay": one overlay of any experiment of any folder chosen as the
// starting settings of a new experiment. The chosen overlay's settings file
// is only checked against the connected cameras, never loaded.
#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QPushButton;
class ZQM_ExperimentList;
class UGOverlaysForSettingsGrid;

class COverlaysForSettingsDlg : public QDialog {
  Q_OBJECT
 public:
  // `browsing` has been read from the recording folder by the caller;
  // `recordingFolder` ends with '/'.
  COverlaysForSettingsDlg(ZQM_ExperimentList& browsing, const std::string& recordingFolder, QWidget* parent = nullptr);
  // The folder list keeps its experiments and the choice after the dialog
  // has gone: the new-experiment dialog names the chosen overlay from it.

  void OnUseSelectedOverlay();
  void OnChangeFolder();

  // The results (empty until an overlay passed the check).
  const std::string& GetSettingsPath() const { return m_settingsPath; }
  const std::string& GetParametersPath() const { return m_parametersPath; }
  const std::string& GetFolder() const { return m_folder; }

  UGOverlaysForSettingsGrid* Grid() const { return m_pGrid; }
  QLabel* FolderLabel() const { return m_pFolderLabel; }

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  std::string SettingsPathOf(int experiment, int overlay, const char* extension) const;

  ZQM_ExperimentList& m_browsing;
  std::string m_recordingFolder;
  std::string m_folder;
  std::string m_settingsPath;
  std::string m_parametersPath;
  UGOverlaysForSettingsGrid* m_pGrid = nullptr;
  QLabel* m_pFolderLabel = nullptr;
  QPushButton* m_pUse = nullptr;
  QPushButton* m_pCancel = nullptr;
  QPushButton* m_pChangeFolder = nullptr;
};
