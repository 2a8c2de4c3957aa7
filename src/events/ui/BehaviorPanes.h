// The behaviour definitions and behaviour occurrences panes: docked, sized,
// themed and with their toolbars, but holding no data yet. Their commands
// change nothing; Learning File only stops the file playback and leaves a
// learning request on the first source that nothing reads so far.
#pragma once

#include <atomic>

#include "framelib/ZorvCommands.h"
#include "framelib/ZorvPane.h"
#include "panes/PropPanes.h"

class QTableWidget;

namespace BehaviorCmd {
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
  bool OnCommand(unsigned id) override;
  bool OnUpdateCommand(unsigned id, CZorvCmdUI& ui) override;
  void OnLearningFile();
  QTableWidget* Grid() const { return m_pGrid; }

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  QTableWidget* m_pGrid;
};

class CBehavPropPane : public CZorvPane {
  Q_OBJECT
 public:
  CBehavPropPane();
  QString GetTitle() const override { return QStringLiteral("Behavior Definitions"); }
  QSize GetDefaultSize() const override { return QSize(500, 400); }
  QWidget* CreateClientWnd(QWidget* parent) override;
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
