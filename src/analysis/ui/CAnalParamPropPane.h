// The Analysis Parameters pane: a property grid with one check box per
// parameter of every analysis element, the choice of the tracked object the
// computations follow, and the toolbar that runs the analysis, stops it and
// exports its results. What lies beyond this room (the views of the results,
// the interval and grouping dialogs, the frame's guards, the file dialog) is
// reached through hooks; a view's command stays off until it is installed.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>

#include "panes/PropPanes.h"

class CZQMCustomCheckBoxItem;
class CZQMPropertyGridItemEnum;
class ZQM_ExperimentAnalysis;
struct AnalysisInterval;

namespace AnalysisCmd {
constexpr unsigned kPaneId = 1016;
constexpr unsigned kToolBar = 381;
constexpr unsigned kInterval = 33342;
constexpr unsigned kGrouping = 33304;
constexpr unsigned kAnalyze = 33312;
constexpr unsigned kStop = 33340;
constexpr unsigned kGroupView = 33305;
constexpr unsigned kChart = 33313;
constexpr unsigned kTable = 33357;
constexpr unsigned kExportResults = 33344;
constexpr unsigned kExportStatistics = 33358;
}  // namespace AnalysisCmd

// The result views and dialogs of other panes (charts, tables, the group
// track view, the interval and grouping dialogs).
class AnalysisViews {
 public:
  virtual ~AnalysisViews() = default;
  virtual void ShowChart() = 0;
  virtual void ShowTable() = 0;
  virtual void ShowGroupTrackView() = 0;
  // The chart follows the pane's selection (element, slot; -1 none).
  virtual void SetChartSelection(int32_t element, int32_t slot) = 0;
  // OK: true and the edited interval in `interval`.
  virtual bool EditInterval(AnalysisInterval& interval) = 0;
  // OK: true and the chosen variable (-1 no grouping) in `index`.
  virtual bool ChooseGroupingVariable(int32_t& index) = 0;
  // A run finished with results: the views follow them.
  virtual void OnRunFinished() {}
};

struct AnalysisPaneHooks {
  // The application-wide tracking mode; by default the first source's.
  std::function<int32_t()> trackingMode;
  // The frame's guards: the camera guard (with or without remote control),
  // the recording guard and the frame guard; installed by the main frame at
  // start-up. Unset, the commands that need them stay off.
  std::function<bool(bool withRemoteControl)> guardsAllow;
  // The save-file dialog for the exports: the chosen path, empty on Cancel.
  std::function<QString()> askExportPath;
  // Starts a run (stop and join a running one, prepare, begin, the worker).
  std::function<void()> startRun;
  std::function<void()> stopRun;
  // Stops a run and waits for its worker (the object selection that the
  // worker reads is then written).
  std::function<void()> stopAndJoinRun;
  // Writes the overlay's analysis parameters after the frame's save guards
  // (an older experiment saves its settings file whole). Unset: the
  // parameters file of the current overlay is written as it is.
  std::function<void()> saveParameters;
  // Null: the views' commands stay off.
  AnalysisViews* views = nullptr;
};
void SetAnalysisPaneHooks(AnalysisPaneHooks hooks);
AnalysisPaneHooks& GetAnalysisPaneHooks();

// Registers the pane's commands and its toolbar (idempotent).
void RegisterAnalysisCommands();

class CAnalParamPropWnd : public CPropWnd {
  Q_OBJECT
 public:
  CAnalParamPropWnd(QWidget* parent, ZQM_ExperimentAnalysis& analysis);
  ~CAnalParamPropWnd() override;

  void RebuildGrid();
  void ResetSelection();
  bool IsSelectionValid() const;
  void SelectCurrentParameterItem();
  // The commands and their states.
  bool OnCommand(unsigned id);
  bool OnUpdateCommand(unsigned id, CZorvCmdUI& ui);
  // A change that invalidates the results: a new run when the experiment
  // has sessions.
  void StartAnalysisRun();

  int32_t selectedElement = -1;
  int32_t selectedParameter = -1;
  int32_t selectedKind = 0;
  int32_t selectedZone = -1;
  int32_t selectedSequence = -1;

 protected:
  void OnItemValueChanged(CZQMPropertyGridItem* item) override;
  void OnSelectionChanged(CZQMPropertyGridItem* item) override;
  bool AcceptsNotifications() const override { return !m_bRebuilding; }

 private:
  int32_t Mode() const;
  void AddObjectCategory();
  void FillAvailableObjects(CZQMPropertyGridItemEnum& item);
  void AddParameterItem(CZQMPropertyGridItem* category, const char* caption, const QString& description,
                        uint32_t kind, uint32_t slot, uint32_t index, bool checked);
  void OnObjectItemChanged(CZQMPropertyGridItem* item);
  void SaveParameters();
  void Export(bool statistics);

  ZQM_ExperimentAnalysis& m_analysis;
  bool m_bRebuilding = false;
};

class CAnalParamPropPane : public CPropPane {
  Q_OBJECT
 public:
  explicit CAnalParamPropPane(ZQM_ExperimentAnalysis* analysis = nullptr);
  QWidget* CreateClientWnd(QWidget* parent) override;
  bool OnCommand(unsigned id) override;
  bool OnUpdateCommand(unsigned id, CZorvCmdUI& ui) override;
  CAnalParamPropWnd* GetParamWindow() const;

 private:
  ZQM_ExperimentAnalysis& m_analysis;
};

// The window while it exists (null otherwise).
CAnalParamPropWnd* AnalParamPropWnd();
bool IsAnalParamPropWndOpen();

// The progress window of the program's runs until the main frame takes
// WM_USER+17 itself: progress text for the status bar, the end of a run
// and, after a finished one, the parameter item selected again.
class AnalysisProgressReceiver : public QObject {
  Q_OBJECT
 public:
  explicit AnalysisProgressReceiver(ZQM_ExperimentAnalysis& analysis) : m_analysis(analysis) {}
  std::function<void(const QString& text)> showProgress;

 protected:
  bool event(QEvent* e) override;

 private:
  ZQM_ExperimentAnalysis& m_analysis;
};
AnalysisProgressReceiver& ProgramAnalysisProgressReceiver();

// A finished run with results: the views follow them and the pane selects
// its parameter item again (the first parameter when none was chosen).
void ShowFinishedAnalysis(ZQM_ExperimentAnalysis& analysis);
