// The combination events panes: "Comb Events %d" per source and the one
// "Combination Events" pane of the application-wide list. One category per
// combination (name, colour, operation, two operands, formula, output line,
// signal type, pulse duration). A per-source list is kept alike on every
// source: adding, deleting, the operation, operands, signal type and pulse
// duration reach the combination at the same position everywhere.
#pragma once

#include <cstdint>
#include <vector>

#include "framelib/ZorvCommands.h"
#include "panes/PropPanes.h"

class ZQM_EventComb;
class ZQM_TrackEventBasic;
class SourceEngine;

namespace CombEventItem {
enum : uint32_t {
  kCategory = 0, kName = 1, kColor = 2, kOperation = 3, kEvent1 = 4, kEvent2 = 5, kFormula = 6, kOutputLine = 7,
  kSignalType = 8, kPulseDuration = 9,
};
}

namespace CombEventsCmd {
constexpr unsigned kSourceToolBar = 389, kSourceAdd = 33350, kSourceDelete = 33351;
constexpr unsigned kGlobalToolBar = 239, kGlobalAdd = 33001, kGlobalDelete = 33002;
constexpr unsigned kGlobalPaneId = 915;
constexpr int kMaxCombinations = 100;
}  // namespace CombEventsCmd

// The formula of a combination, "(EV1.2 &  !(EV1.1))"; a combination met
// again on the way adds nothing.
QString CombinationFormula(const ZQM_EventComb& comb);

class CEventCombWnd : public CPropWnd, public CZorvCommandTarget {
  Q_OBJECT
 public:
  // source -1: the application-wide list.
  CEventCombWnd(QWidget* parent, int source);
  ~CEventCombWnd() override;

  int GetSourceIndex() const { return m_nSource; }
  bool IsGlobal() const { return m_nSource < 0; }

  void RebuildGrid();
  void ClearGrid();
  void RefreshOperandLists();
  void SelectCombination(int index);
  void SetItemsEditable(bool editable);
  CZQMPropertyGridItem* Item(int index, uint32_t code) const;

  bool CanAdd() const;
  bool CanDelete() const;
  void OnAddCombination();
  void DeleteSelectedCombination();
  bool OnCommand(unsigned id) override;
  bool OnUpdateCommand(unsigned id, CZorvCmdUI& ui) override;

  // One operand choice: its text and the pair it stands for.
  struct Operand {
    QString text;
    int n = -1;
    int view = -1;
    int position = -1;  // in its own list (tracking events or combinations)
  };
  std::vector<Operand> OperandsFor(int index) const;

 protected:
  void OnItemValueChanged(CZQMPropertyGridItem* item) override;
  void OnSelectionChanged(CZQMPropertyGridItem* item) override;
  void OnInplaceTextChanged(CZQMPropertyGridInplaceEdit* edit) override;
  bool AcceptsNotifications() const override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  SourceEngine* Engine() const;
  ZQM_EventComb* Comb(int index) const;
  int Count() const;
  void AddCategory(int index);
  // Values, visibility and formula of one category from the model.
  void ShowCombination(int index);
  void FillOperands(int index);
  void ApplyEdit(CZQMPropertyGridItem* item, int index, uint32_t code);
  // Sets operand `which` of combination `index` of `list` (-1 global) to the
  // pair under every engine lock; false when refused as a cycle.
  static bool SetOperand(int list, int index, int which, int n, int view);

  int m_nSource;
  int m_nSelected = -1;
  int m_nQuiet = 0;
};

// The open windows: per source, and the global one.
extern CEventCombWnd* g_pSourceCombWnd[kMaxSourceSlots];
extern CEventCombWnd* g_pGlobalCombWnd;

class CEventCombPane : public CPropPane {
  Q_OBJECT
 public:
  explicit CEventCombPane(unsigned paneId);
  QWidget* CreateClientWnd(QWidget* parent) override;
  static void RegisterCommands();

 private:
  int m_nSource;
};

// The per-source (1020..1027) and global (915) combination panes.
CZorvPane* CreateCombEventsPane(unsigned paneId);
