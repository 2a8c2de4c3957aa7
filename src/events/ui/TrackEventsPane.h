// The per-source "Events %d" pane: one grid category per tracking event of
// the source, holding every setting an event of any target can have; items
// that do not apply to the target or the tracking mode are hidden. Adding,
// deleting and most edits are carried to the event at the same position in
// every other source, and the current experiment's settings follow.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "framelib/ZorvCommands.h"
#include "panes/PropPanes.h"

class SourceEngine;
class CZQMCustomEnumItem;

namespace TrackEventsCmd {
constexpr unsigned kToolBar = 238;
constexpr unsigned kAddEvent = 32916;
constexpr unsigned kDeleteEvent = 32917;
constexpr int kMaxEvents = 100;
constexpr int kNameLimit = 50;
}  // namespace TrackEventsCmd

// Item codes of an event's category (the low 16 bits of an item's id).
namespace TrackEventItem {
enum : uint32_t {
  kCategory = 0, kName = 1, kColor = 2, kTarget = 3, kZone = 4, kZoneCondition = 5, kSequence = 6,
  kSpeedValue = 7, kValueCondition = 8, kTimeThreshold = 9, kHeadAngle = 10, kTolerance = 11,
  kConnectionAngle = 12, kVectorStart = 13, kVectorEnd = 14, kHeadMount = 15, kHeadZone = 16,
  kCorrection = 17, kLedLeft = 18, kLedRight = 19, kLedNeck = 20, kLedNose = 21, kMarkerLeft = 22,
  kMarkerRight = 23, kMarkerNeck = 24, kMarkerNose = 25, kFirstConnection = 26, kSecondConnection = 27,
  kObject = 28, kAvailableObjects = 29, kOutputLine = 31, kSignalType = 33, kPulseDuration = 34,
};
}  // namespace TrackEventItem

class CTrackEventsPropWnd : public CPropWnd, public CZorvCommandTarget {
  Q_OBJECT
 public:
  CTrackEventsPropWnd(QWidget* parent, int sourceIndex);
  ~CTrackEventsPropWnd() override;

  int GetSourceIndex() const { return m_nSourceIndex; }
  int GetSelectedEvent() const { return m_nSelectedEvent; }

  // ---- Whole grid ----
  void RebuildGrid();
  void ClearGrid();
  void SelectEvent(int n);
  // Read-only items while the source's settings are locked ("Color" and
  // the time threshold stay editable).
  void SetItemsEditable(bool editable);
  int GetItemCount() const;
  // The categories follow a new tracking mode.
  void UpdateEventTypeLists();

  // ---- One category ----
  void AddEventCategory(int e);
  void UpdateEventTypeList(int e);
  // Shows, hides and loads the items of event e for its current target.
  void ShowTargetItems(int e);

  // ---- Commands ----
  void OnAddEvent();
  void OnDeleteEvent();
  bool CanAddEvent() const;
  bool CanDeleteEvent() const;
  void AddNewEvent();
  void DeleteSelectedEvent();
  // Event s (this window's selected one) deleted from source t too.
  void DeleteEventInSource(int t, int s);
  bool OnCommand(unsigned id) override;
  bool OnUpdateCommand(unsigned id, CZorvCmdUI& ui) override;

  // ---- Choice lists (other panes call these when what they show changes) ----
  void FillObjectLists(int e);
  void FillHeadPointLists(int e);
  void FillConnectionLists(int e);
  void FillObjectListsForAllEvents();
  void FillAllConnectionLists();
  void FillSequenceLists();
  void FillZoneLists();
  // Events that test zone `zone` (directly or through their sequence) reset.
  void ResetEventsUsingZone(int zone);
  // The speed items follow the source's calibration.
  void UpdateSpeedUnits();

  // The item (e, code), null when not in the grid.
  CZQMPropertyGridItem* Item(int e, uint32_t code) const;
  CZQMCustomEnumItem* EnumItem(int e, uint32_t code) const;

 protected:
  void OnItemValueChanged(CZQMPropertyGridItem* item) override;
  void OnSelectionChanged(CZQMPropertyGridItem* item) override;
  void OnInplaceTextChanged(CZQMPropertyGridInplaceEdit* edit) override;
  bool AcceptsNotifications() const override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class TrackEventEdits;
  SourceEngine* Engine() const;
  // Items set from code do not reach the handlers.
  struct Quiet {
    explicit Quiet(CTrackEventsPropWnd& w) : w(w) { ++w.m_nQuiet; }
    ~Quiet() { --w.m_nQuiet; }
    CTrackEventsPropWnd& w;
  };
  void RemoveEventCategory(int e);
  void SetShown(int e, uint32_t code, bool shown);
  void ShowObjectItems(int e);
  void LoadSpeedItem(int e);
  void ChooseTarget(int e);
  void ShowHeadPointItems(int e);
  void FillSequenceListOf(int e);
  void FillZoneListsOf(int e);
  // The edits of one item (TrackEventsEdits.cpp); true when this source's
  // event changed.
  bool ApplyEdit(CZQMPropertyGridItem* item, int e, uint32_t code);

  int m_nSelectedEvent = -1;
  int m_nSourceIndex = 0;
  int m_nQuiet = 0;
};

// The open events window of a source (null when none).
extern CTrackEventsPropWnd* g_pTrackEventsWnd[kMaxSourceSlots];
CTrackEventsPropWnd* TrackEventsWnd(int source);

class CTrackEventsPropPane : public CPropPane {
  Q_OBJECT
 public:
  explicit CTrackEventsPropPane(unsigned paneId);
  int GetSourceIndex() const { return m_nSourceIndex; }
  QWidget* CreateClientWnd(QWidget* parent) override;
  static void RegisterCommands();

 private:
  int m_nSourceIndex;
};

// The events pane of a pane id (909, 910, 940..945), null for another id.
CZorvPane* CreateTrackEventsPane(unsigned paneId);
// Every open events window follows the tracking mode.
void UpdateAllTrackEventTypeLists();
