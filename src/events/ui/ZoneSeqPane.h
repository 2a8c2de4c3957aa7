// The per-source "Sequences %d" pane: one grid category per zone sequence
// (name, outline, fill and its steps, each naming a zone of the arena).
// Sequences and steps added or deleted, and a step's zone, are carried to
// every other source whose list differs; the experiment's settings follow.
#pragma once

#include <cstdint>

#include "framelib/ZorvCommands.h"
#include "panes/PropPanes.h"

namespace ZoneSeqCmd {
constexpr unsigned kToolBar = 32928;
constexpr unsigned kAddSequence = 32929;
constexpr unsigned kDeleteSequence = 32930;
constexpr unsigned kAddZone = 32931;
constexpr unsigned kDeleteZone = 32932;
constexpr int kMaxSequences = 100;
constexpr int kMaxSteps = 100;
}  // namespace ZoneSeqCmd

namespace ZoneSeqItem {
enum : uint32_t { kCategory = 0, kName = 1, kOutline = 2, kFill = 3, kZones = 4, kStep = 5 };
}

class CZoneSeqPropWnd : public CPropWnd, public CZorvCommandTarget {
  Q_OBJECT
 public:
  CZoneSeqPropWnd(QWidget* parent, int sourceIndex);
  ~CZoneSeqPropWnd() override;
  static uint32_t ItemId(int sequence, int step, uint32_t code);

  int GetSourceIndex() const { return m_nSourceIndex; }
  int GetSelectedStep() const { return m_nSelectedStep; }

  void RebuildGrid();
  void ClearGrid();
  void SetItemsEditable(bool editable);
  // The items of sequence `a` editable or read-only.
  void SetSequenceEditable(int a, bool editable);
  // The category of sequence `a` with its items, added at the grid's end.
  void AddSequenceItems(int a);
  void FillZoneLists();
  CZQMPropertyGridItem* Item(int sequence, int step, uint32_t code) const;

  // Commands; each refusal is a warning box.
  bool CanAddSequence() const;
  bool CanDeleteSequence() const;
  bool CanAddZone() const;
  bool CanDeleteZone() const;
  void OnAddSequence();
  void OnDeleteSequence();
  void OnAddZone();
  void OnDeleteZone();
  bool OnCommand(unsigned id) override;
  bool OnUpdateCommand(unsigned id, CZorvCmdUI& ui) override;

 protected:
  void OnItemValueChanged(CZQMPropertyGridItem* item) override;
  void OnSelectionChanged(CZQMPropertyGridItem* item) override;
  void OnInplaceTextChanged(CZQMPropertyGridInplaceEdit* edit) override;
  bool AcceptsNotifications() const override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class SourceEngine* Engine() const;
  void AddStepItem(int a, int step);
  void FillStepChoices(int a, int step);
  void RemoveSequenceCategory(int a);
  void RemoveStepItem(int a, int step);
  void RemoveAllStepItems(int a);

  int m_nSourceIndex = 0;
  int m_nSelectedSequence = -1;
  int m_nSelectedStep = -1;
  int m_nQuiet = 0;
};

extern CZoneSeqPropWnd* g_pZoneSeqWnd[kMaxSourceSlots];
CZoneSeqPropWnd* ZoneSeqWnd(int source);

class CZoneSeqPropPane : public CPropPane {
  Q_OBJECT
 public:
  explicit CZoneSeqPropPane(unsigned paneId);
  QWidget* CreateClientWnd(QWidget* parent) override;
  static void RegisterCommands();

 private:
  int m_nSourceIndex;
};

// The sequences pane of a pane id (911, 912, 1003..1008), null otherwise.
CZorvPane* CreateZoneSeqPane(unsigned paneId);
