// The "Input Events" pane: one category per application-wide input event,
// its name and the digital input line it reads. The list changes under
// every engine lock; the experiment's settings follow each change.
#pragma once

#include <cstdint>

#include "framelib/ZorvCommands.h"
#include "panes/PropPanes.h"

namespace InputEventsCmd {
constexpr unsigned kPaneId = 1015, kToolBar = 387, kAdd = 33346, kDelete = 33347;
constexpr int kMaxInputEvents = 100;
}  // namespace InputEventsCmd

namespace InputEventItem {
enum : uint32_t { kCategory = 0, kName = 1, kLine = 3 };
}

// The input line list: choice 2..13 and the line each stands for.
int InputLineOfChoice(int choice);  // -1 for another value
int ChoiceOfInputLine(int line);    // 1 ("N/A") for another line

class CInputEventPropWnd : public CPropWnd, public CZorvCommandTarget {
  Q_OBJECT
 public:
  explicit CInputEventPropWnd(QWidget* parent);
  ~CInputEventPropWnd() override;
  int GetSelectedEvent() const { return m_nSelected; }

  void RebuildGrid();
  void ClearGrid();
  // The grid emptied and every input event deleted.
  void Clear();
  void SetItemsEditable(bool editable);
  CZQMPropertyGridItem* Item(int index, uint32_t code) const;

  bool CanAdd() const;
  bool CanDelete() const;
  void OnAddInputEvent();
  void DeleteSelectedInputEvent();
  bool OnCommand(unsigned id) override;
  bool OnUpdateCommand(unsigned id, CZorvCmdUI& ui) override;

 protected:
  void OnItemValueChanged(CZQMPropertyGridItem* item) override;
  void OnSelectionChanged(CZQMPropertyGridItem* item) override;
  void OnInplaceTextChanged(CZQMPropertyGridInplaceEdit* edit) override;
  bool AcceptsNotifications() const override { return m_nQuiet == 0; }
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AddEventItems(int index);
  int m_nSelected = -1;
  int m_nQuiet = 0;
};

extern CInputEventPropWnd* g_pInputEventWnd;

class CInputEventPropPane : public CPropPane {
  Q_OBJECT
 public:
  CInputEventPropPane();
  QWidget* CreateClientWnd(QWidget* parent) override;
};

CZorvPane* CreateInputEventsPane(unsigned paneId);
