// The behaviour definitions and behaviour occurrences panes: docked, sized,
// themed and with their toolbars, but holding no data yet. Their commands
// change nothing; Learning File only stops the file playback, leaves a
// learning request on the first source that nothing reads so far and wakes
// the view's learning worker, which has nothing to do yet.
#pragma once

#include <atomic>

#include "platform/Event.h"
#include "platform/Thread.h"

#include "framelib/UGBehavGrid.h"
#include "framelib/ZorvCommands.h"
#include "framelib/ZorvPane.h"
#include "panes/PropPanes.h"

namespace BehaviorCmd {
// The toolbar's check boxes "Show Prediction:" (133) and the hidden one (143).
constexpr unsigned kShowPrediction = 133, kShowPredictionHidden = 143;
constexpr unsigned kDefinitionsPaneId = 33249, kOccurrencesPaneId = 33260;
constexpr unsigned kDefinitionsToolBar = 340, kOccurrencesToolBar = 342;
constexpr unsigned kAdd = 33250, kDelete = 33251, kLoadDefinitions = 33255, kLoadOccurrences = 33258, kSave = 33254,
                   kSaveLearning = 33269, kLoadLearning = 33270, kLearningFile = 33256, kDeleteOccurrence = 33265,
                   kDeleteAllOccurrences = 33266;
}  // namespace BehaviorCmd

// Set by Learning File for the first source.
extern std::atomic<bool> g_BehaviorLearningRequested;

// The definitions view: the grid of behaviours (no rows yet) and the
// toolbar's commands.
class CBehavPropView : public QWidget, public CZorvCommandTarget {
  Q_OBJECT
 public:
  explicit CBehavPropView(QWidget* parent);
  ~CBehavPropView() override;
  bool OnCommand(unsigned id) override;
  bool OnUpdateCommand(unsigned id, CZorvCmdUI& ui) override;
  void OnLearningFile();
  static constexpr int kGridId = 1234;
  UGBehavGrid* Grid() const { return m_pGrid; }
  // How often the learning worker was woken by its event.
  int LearningWakes() const { return m_learningWakes.load(); }

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void StartLearningWorker();

  UGBehavGrid* m_pGrid;
  // "UpdateLProgressEvent": Learning File signals it; the worker blocks on
  // it (or on its stop request) and wakes for nothing else.
  platform::Event m_learningEvent{false, false};
  platform::NamedThread m_learningWorker;
  std::atomic<int> m_learningWakes{0};
};

class CBehavPropPane : public CZorvPane {
  Q_OBJECT
 public:
  CBehavPropPane();
  QString GetTitle() const override { return QStringLiteral("Behavior Definitions"); }
  QSize GetDefaultSize() const override { return QSize(500, 400); }
  QWidget* CreateClientWnd(QWidget* parent) override;

 private:
  void AddToolBarControls();
};

// The occurrences window: an empty grid whose notifications do nothing.
class CBehavOccPropWnd : public CPropWnd, public CZorvCommandTarget {
  Q_OBJECT
 public:
  explicit CBehavOccPropWnd(QWidget* parent) : CPropWnd(parent) {}
  bool OnCommand(unsigned id) override;
  bool OnUpdateCommand(unsigned id, CZorvCmdUI& ui) override;

 protected:
  bool AcceptsNotifications() const override { return false; }
};

class CBehavOccPropPane : public CPropPane {
  Q_OBJECT
 public:
  CBehavOccPropPane();
  QWidget* CreateClientWnd(QWidget* parent) override;
};

CZorvPane* CreateBehaviorPane(unsigned paneId);
