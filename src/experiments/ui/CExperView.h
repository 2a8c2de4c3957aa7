// The experiment browser: the "Experiments" pane (1010) with its toolbar and
// its view of three grids (the recording folder, current experiment and
// overlay; one row per experiment; the current experiment's descriptors),
// the in-place edits of names, descriptors and the comment, and the add,
// delete, folder, overlay, option and convert commands. What belongs to the
// main frame (selecting an experiment, the settings, the video files, the
// dialogs of other rooms) is reached through ExperBrowserHost.
#pragma once

#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

#include "framelib/UGCtrl.h"
#include "framelib/ZorvPane.h"

class ZQM_Experiment;
class ZQM_ExperimentList;
class CExperView;
class CAddNewExperDlg;

namespace ExperCmd {
constexpr unsigned kPaneId = 1010;
constexpr unsigned kToolBar = 365;
constexpr unsigned kRecFolder = 33364;
constexpr unsigned kAdd = 33289;
constexpr unsigned kDelete = 33290;
constexpr unsigned kOverlays = 33363;
constexpr unsigned kOriginalOverlay = 33359;
constexpr unsigned kOptions = 33354;
constexpr unsigned kComment = 1144;
constexpr unsigned kConvert = 33360;
}  // namespace ExperCmd

// What the browser asks of the main frame and of other rooms. Unset entries
// do nothing (queries answer false, 0 or empty).
struct ExperBrowserHost {
  std::function<std::string()> recordingFolder;  // ends with '/'
  std::function<bool()> filesAsSources;
  std::function<int()> sourceSlots;         // configured video sources
  std::function<int()> activeSourceCount;   // switched-on sources
  std::function<void(int index)> postSelectExperiment;  // WM_USER+22
  std::function<void()> closeVideoFiles;
  // UGExperGrid::CanSwitchExperiment's questions.
  std::function<bool()> armedForRemoteControl;
  std::function<bool()> anyDelayedStart;  // one source's or all sources' timed start pending
  std::function<bool()> anySourceRecording;
  // Armed for remote control, every source recording, the wizard, the
  // cameras' initialisation.
  std::function<bool()> recordingBlocked;
  std::function<bool()> firstSourceExists;
  // New experiment, base 0: the factory settings restored and saved to the
  // path, which becomes the current settings file. False: not written.
  std::function<bool(const std::string& path)> saveFactorySettings;
  // Base 1: the copied settings file becomes the current settings file.
  std::function<void(const std::string& path)> adoptSettingsFile;
  // The analysis-parameters file of a new master overlay.
  std::function<bool(const std::string& path)> writeAnalysisParameters;
  std::function<void()> rebuildAnalysisElements;
  // After a delete: the analysis results and views cleared, the factory
  // settings, "Use Existing Sessions", the pane items for no sessions.
  std::function<void()> afterDelete;
  std::function<void()> changeRecordingFolder;
  std::function<void()> showOverlays;  // the overlays dialog
  std::function<void()> showOptions;   // the experiment options dialog
  std::function<void()> convertCurrent;  // the conversion steps of the current experiment
  // The new-experiment dialog's overlay chooser: the settings file, the
  // analysis-parameters file, the folder; false when cancelled or missing.
  std::function<bool(std::string& settings, std::string& parameters, std::string& folder)> chooseOverlay;
  std::function<int()> numFilesForNewExperiment;
  std::function<void(int)> setNumFilesForNewExperiment;
  std::function<bool()> busy;  // an analysis run or a session-file update
};
void SetExperBrowserHost(ExperBrowserHost host);
ExperBrowserHost& GetExperBrowserHost();

// Registers the pane's commands and toolbar (idempotent).
void RegisterExperBrowserCommands();

class UGExperConfigGrid : public CUGCtrl {
  Q_OBJECT
 public:
  using CUGCtrl::CUGCtrl;
  void OnSetup() override;
};

class UGExperGrid : public CUGCtrl {
  Q_OBJECT
 public:
  explicit UGExperGrid(CExperView* view, QWidget* parent) : CUGCtrl(parent), m_pView(view) {}
  void OnSetup() override;
  bool CanSwitchExperiment();
  bool IsEditingName() const { return m_bNameEdit; }
  void OnLClicked(int col, int row, int updn, const QPoint& point, bool processed) override;
  void OnSH_LClicked(int col, int row, int updn, bool processed) override;
  void OnDClicked(int col, int row, const QPoint& point, bool processed) override;
  int OnEditStart(int col, int row, CUGEdit* edit) override;
  int OnEditVerify(int col, int row, CUGEdit* edit, int* key) override;
  int OnEditFinish(int col, int row, CUGEdit* edit, const QString& text, bool cancelFlag) override;

 private:
  void RequestSwitch(int row);
  CExperView* m_pView;
  bool m_bNameEdit = false;
};

class UGExperInfoGrid : public CUGCtrl {
  Q_OBJECT
 public:
  explicit UGExperInfoGrid(CExperView* view, QWidget* parent) : CUGCtrl(parent), m_pView(view) {}
  void OnSetup() override;
  void OnDClicked(int col, int row, const QPoint& point, bool processed) override;
  int OnEditStart(int col, int row, CUGEdit* edit) override;
  int OnEditVerify(int col, int row, CUGEdit* edit, int* key) override;
  int OnEditFinish(int col, int row, CUGEdit* edit, const QString& text, bool cancelFlag) override;

 private:
  CExperView* m_pView;
};

class CExperView : public QWidget, public CZorvView, public CZorvCommandTarget {
  Q_OBJECT
 public:
  explicit CExperView(QWidget* parent = nullptr, ZQM_ExperimentList* list = nullptr);
  ~CExperView() override;

  void OnInitialUpdate() override;
  bool OnCommand(unsigned id) override;
  bool OnUpdateCommand(unsigned id, CZorvCmdUI& ui) override;

  // Display operations the main frame and the commands call.
  void FillExperimentGrid();
  void AddExperimentRow(int index);
  void ShowCurrentExperiment();
  void ShowCurrentOverlay();
  void ShowSelectedExperiment(int row);
  void ClearSelectedExperiment();
  void DeselectExperiment();
  void FillDescriptorGrid();
  void ShowSessionsModeLabel();
  void ShowRecordingFolder(const QString& text);
  void UpdateSessionCount();
  bool IsEditingExperimentName() const { return m_pExperGrid && m_pExperGrid->IsEditingName(); }

  // The in-place edits (true: the text is taken).
  bool RenameExperiment(int row, const QString& name);
  bool RenameDescriptor(int row, const QString& name);
  bool SetDescriptorValue(int row, const QString& text);

  // The commands.
  void OnAddExperiment();
  void OnDeleteExperiment();
  void OnExperimentComment();
  void OnChangeRecordingFolder();
  void OnOverlays();
  void OnExperimentOptions();
  void OnConvertExperiment();
  // The new experiment from a dialog closed with OK (the Add command's body).
  bool CreateExperimentFrom(const CAddNewExperDlg& dlg);

  ZQM_ExperimentList& List() const { return m_list; }
  UGExperConfigGrid* ConfigGrid() const { return m_pConfigGrid; }
  UGExperGrid* ExperGrid() const { return m_pExperGrid; }
  UGExperInfoGrid* InfoGrid() const { return m_pInfoGrid; }

  // Tests: the dialog is shown through this (null: modal exec), and the
  // local time a new experiment is stamped with (null: the clock's).
  std::function<int(QDialog&)> execDialog;
  std::function<QDateTime()> localTime;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  int Exec(QDialog& dlg);
  void Layout();
  std::string RecordingFolder() const;

  ZQM_ExperimentList& m_list;
  UGExperConfigGrid* m_pConfigGrid = nullptr;
  UGExperGrid* m_pExperGrid = nullptr;
  UGExperInfoGrid* m_pInfoGrid = nullptr;
  bool m_bInitialised = false;
};

// The open browser view, or null.
CExperView* GetExperView();
// The main frame's experiment switch ended (index -1: none selected): the
// browser and the sessions view follow it.
void NotifyExperimentSelected(int index);
// A recording of `source` added a session: its row and the count follow.
void NotifySessionAdded(int source);

class CExperPane : public CZorvPane {
  Q_OBJECT
 public:
  CExperPane();
  ~CExperPane() override;
  QString GetTitle() const override { return QStringLiteral("Experiments"); }
  QSize GetDefaultSize() const override { return QSize(400, 500); }
  void SetView(QWidget* view) override;
  void OnPaneNotify(CZorvPane*, int, intptr_t) override {}
  QWidget* CreateClientWnd(QWidget* parent) override;
  bool OnCommand(unsigned id) override;
  bool OnUpdateCommand(unsigned id, CZorvCmdUI& ui) override;
  CExperView* View() const { return m_pExperView; }

 private:
  QPointer<CExperView> m_pExperView;
};
