// The "Overlays" dialog of the current experiment: its overlays to rename,
// comment, delete and make current, and the experiments of a folder whose
// overlays can be added to it. The settings loads it asks for belong to the
// main frame and are reached through OverlayDialogHost; the grids call back
// through OverlayDialogCalls while the dialog is open.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <string>

class QLabel;
class QPushButton;
class ZQM_Experiment;
class ZQM_ExperimentList;
class UGExperOverlaysGrid;
class UGOverlaysGrid;

// What the overlay dialogs ask of the running program. Unset entries do
// nothing (a load then counts as failed).
struct OverlayDialogHost {
  // The binary settings file into the sources (the list's flags say why);
  // false when it was refused or could not be read.
  std::function<bool(const std::string& path)> loadBinarySettings;
  // Tracking and event settings of the file into the sources, shown nowhere.
  std::function<void(const std::string& path)> loadBinarySettingsQuietly;
  // The settings file into the sources with every refresh.
  std::function<void(const std::string& path, bool warnArenaProblems)> loadSettingsFile;
  // The overlay's analysis parameters into the analysis elements.
  std::function<void(const std::string& path)> readAnalysisParameters;
  // A folder picker (empty: cancelled).
  std::function<QString(QWidget* parent, const QString& title, const QString& start)> chooseFolder;
};
void SetOverlayDialogHost(OverlayDialogHost host);
OverlayDialogHost& GetOverlayDialogHost();
// The host's folder picker titled as both dialogs have it, starting at
// `start`; the chosen folder ends with '/' (empty: cancelled).
std::string ChooseExperimentsFolder(QWidget* parent, const std::string& start);

class COverlayDlg : public QDialog {
  Q_OBJECT
 public:
  // `main` is the program's list (its current experiment is the one
  // edited), `browsing` the list of the folder shown below.
  COverlayDlg(ZQM_ExperimentList& main, ZQM_ExperimentList& browsing, QWidget* parent = nullptr);
  ~COverlayDlg() override;

  // The commands and the grids' callbacks. Overlays are named by their
  // position in the experiment's list, which the rows keep.
  void OnSetAsCurrent();
  void OnAddOverlay();
  void OnDeleteOverlay();
  void OnChangeFolder();
  void OnExistingOverlaySelected(int overlay);
  void OnFolderOverlaySelected(int row);
  bool RenameOverlay(int overlay, const QString& name);
  void SetOverlayComment(int overlay, const QString& text);

  int GetSelectedOverlay() const { return m_nSelected; }
  const std::string& GetFolder() const { return m_folder; }
  UGOverlaysGrid* ExistingGrid() const { return m_pExisting; }
  UGExperOverlaysGrid* FolderGrid() const { return m_pFolderGrid; }

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void ShowProgress(const QString& text);
  void HideProgress();
  void FitColumns();
  bool ShowsRecordingFolder() const;
  std::string RecordingFolder() const;
  std::string ExperimentFolder(const ZQM_Experiment& e) const;
  std::string OverlaySettingsPath(const std::string& folder, const ZQM_Experiment& e, int overlay) const;
  void ShowCurrentOverlayInBrowser();

  ZQM_ExperimentList& m_main;
  ZQM_ExperimentList& m_browsing;
  std::string m_folder;
  int m_nSelected = -1;
  UGOverlaysGrid* m_pExisting = nullptr;
  UGExperOverlaysGrid* m_pFolderGrid = nullptr;
  QPushButton* m_pSetCurrent = nullptr;
  QPushButton* m_pAdd = nullptr;
  QPushButton* m_pDelete = nullptr;
  QPushButton* m_pChangeFolder = nullptr;
  QLabel* m_pExistingLabel = nullptr;
  QLabel* m_pFolderLabel = nullptr;
  QLabel* m_pFolderText = nullptr;
  QLabel* m_pProgress = nullptr;
};
