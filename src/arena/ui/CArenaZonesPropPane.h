// The arena and zones pane of one source ("Scenes n"): a property grid of
// the source's arena, its static and dynamic zones and their shapes, a
// toolbar that adds and deletes them and picks the video view's drawing
// tool and shape operation, and the handling of every edit of a row. Adds,
// deletes and most edits are carried to every other source, so that a zone
// index names the same zone on every source, and saved into the current
// experiment's settings once all sources agree.
#pragma once

#include <QColor>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>

#include "panes/PropPanes.h"

class CVideoView;
class CZQMCustomColorCheckBoxItem;
class CZQMCustomEnumItem;
class CZQMCustomSliderItem;
class SourceEngine;
class TrackingModeState;
class ZQM_Arena;
class ZQM_BasicZOI;
class ZQM_Shape;

namespace ArenaPaneCmd {
constexpr unsigned kToolBar = 197;
constexpr unsigned kAddArena = 32996, kAddStaticZone = 32920, kAddDynamicZone = 32921, kDelete = 32927;
constexpr unsigned kDrawCircle = 32844, kDrawEllipse = 32845, kDrawRectangle = 32846, kDrawPolygon = 32848;
constexpr unsigned kUnion = 32922, kIntersect = 32923, kSubtract = 32924, kXor = 32933;
}  // namespace ArenaPaneCmd

// Row roles (the low four bits of a row id).
namespace ArenaRow {
constexpr int kCategory = 0, kName = 1, kOutline = 2, kFill = 3, kHidden = 4, kGroup = 5;
constexpr int kArenaShapes = 6, kZoneCount = 7;               // arena rows
constexpr int kThreshold = 6, kZoneShapes = 7, kRadius = 8, kObjects = 9;  // zone rows
constexpr int kMaxZones = 100, kMaxShapes = 100, kNameLimit = 50;
}  // namespace ArenaRow

uint32_t ArenaRowId(int kind, int index, int subIndex, int type);

// What the pane reaches beyond its room: the frame's tracking state and the
// savers of new elements, and the neighbours built elsewhere (the tracking
// pane's "Static Zone Color" row, the events and sequences panes' zone
// lists, the statistics and track views, the analysis graph, the sessions
// view). The main frame installs them; an empty hook does nothing. The
// section rewrites, whole saves, the background update and the session
// arena go through the video views' host (VideoViewHost.h).
struct ArenaPaneHooks {
  std::function<TrackingModeState*()> tracking;
  std::function<void()> saveNewArena;                // the arenas appended to the settings file
  std::function<void(bool dynamic)> saveNewZone;     // every source's newest zone appended
  std::function<void(int source, bool show)> showStaticZoneColorRow;
  std::function<void(int source)> refreshEventZoneLists;
  std::function<void(int source)> refreshSequenceZoneLists;
  std::function<void(int source, int zone)> updateZoneNameCells;
  std::function<void(int source, int event)> clearActiveEvent;
  std::function<void(bool single)> invalidateTrackViews;  // the group view, and the single one too
  std::function<void(bool recompute)> analysisGraphFollowsParameters;
  std::function<void(int session)> updateSessionRowColour;
  // The colour dialog (fully open, any colour): true on OK with the colour.
  std::function<bool(QColor& colour)> chooseColor;
};
void SetArenaPaneHooks(ArenaPaneHooks hooks);
ArenaPaneHooks& GetArenaPaneHooks();

class CArenaZonesPropWnd : public CPropWnd {
  Q_OBJECT
 public:
  CArenaZonesPropWnd(QWidget* parent, int sourceIndex);
  ~CArenaZonesPropWnd() override;
  int GetSourceIndex() const { return m_nSource; }

  // ---- The grid ----
  void RebuildGrid();
  void ResetGrid();
  void EnableEditing(bool enable);
  void UpdateZoneCountItem();
  // A row of the arena (kind 0) is selected.
  bool IsArenaItemSelected() const;
  // Drops the list's selection once the video view edits neither the arena
  // nor a zone (a recording start leaves both).
  void ClearGridSelection();
  void UpdateDynamicZoneObjectItems();
  void RefreshDynamicZoneObjectChoices();
  void RefreshShapeSizeTexts();
  void RefreshAllShapeSizeTexts();
  // Rows kept in step with the model by the other operations.
  void AddArenaRows();
  void AddZoneRows(int zone);
  void OnArenaShapeAdded();
  void OnZoneShapeAdded(int zone);
  void RemoveZoneShapeItem(int zone, int i);
  // The video view's edits: a shape's row (zone -1: an arena shape) shows
  // the size drawn (pixels, as calibration shows them), and a picked shape's
  // row (shape -1 of the arena: the arena's row) is selected.
  void ShowShapeSize(int zone, int shape, double width, double height);
  void SelectShapeRow(int zone, int shape);

  // ---- Commands ----
  bool OnCommand(unsigned id);
  bool OnUpdateCommand(unsigned id, CZorvCmdUI& ui);
  void OnAddArena();
  void OnAddStaticZone();
  void OnAddDynamicZone();
  void OnDelete();
  // Adds a zone here and carries it to the sources with no more zones;
  // false (nothing changed anywhere) on a refusal.
  bool AddZone(bool dynamic);
  void OnDrawTool(int tool);
  void OnOperation(int operation);
  // The Delete key on the selected row; true when handled.
  bool OnDeleteKey();

  // ---- Edits ----
  bool CanUseLedForZone(int zone, int led);
  bool CanUseMarkerForZone(int zone, int marker);

 protected:
  void OnItemValueChanged(CZQMPropertyGridItem* item) override;
  void OnSelectionChanged(CZQMPropertyGridItem* item) override;
  void OnInplaceTextChanged(CZQMPropertyGridInplaceEdit* edit) override;
  bool AcceptsNotifications() const override { return m_nQuiet == 0; }
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class ArenaRowBuilder;
  SourceEngine* Engine() const;
  ZQM_Arena* Arena() const;
  CVideoView* View() const;
  void AddArenaRowsLocked(SourceEngine& e, ZQM_Arena& a);
  void AddZoneCategory(CZQMPropertyGridItem* arenaCategory, int zone);
  void RefreshShapeSizeTextsLocked(bool drawnBox);
  CZQMPropertyGridItem* ArenaCategory() const;
  void SetupRadiusItem(CZQMCustomSliderItem& item, const ZQM_BasicZOI& zone);
  void UpdateDynamicZoneObjectItem(int mode, int zone);
  void FillObjectChoices(int zone, bool markers);
  void UpdateArenaShapeSizeText(int i);
  void UpdateZoneShapeSizeTexts(int zone, bool drawnBox);
  int ShowSelection(ZQM_Arena& a, ZQM_BasicZOI& target, int n, int& operation);
  void SelectArenaInView(CZQMPropertyGridItem* row);
  void SelectZoneInView(CZQMPropertyGridItem* row);
  void ApplyArenaEdit(CZQMPropertyGridItem* row);
  void ApplyZoneEdit(CZQMPropertyGridItem* row);
  void ApplyDynamicZoneRadius(CZQMPropertyGridItem* row);
  void ApplyDynamicZoneObject(CZQMPropertyGridItem* row);
  void ApplyTimeThreshold(CZQMPropertyGridItem* row, int zone);
  bool ApplyColourRule(CZQMCustomColorCheckBoxItem& row, ZQM_BasicZOI& target, bool outline);
  // The row shows the model's value again (a refused or ignored edit).
  void RestoreRow(CZQMPropertyGridItem* row);
  void ShowObjectOfZone(CZQMCustomEnumItem& item, const ZQM_BasicZOI& zone, bool markers);
  void OnAddZone(bool dynamic);
  void RedrawView();
  void RefreshTrackViews(bool single);

  int m_nSource;
  int m_nQuiet = 0;  // rows set from code: their notifications are not edits
};

class CArenaZonesPropPane : public CPropPane {
  Q_OBJECT
 public:
  explicit CArenaZonesPropPane(int sourceIndex);
  QWidget* CreateClientWnd(QWidget* parent) override;
  bool OnCommand(unsigned id) override;
  bool OnUpdateCommand(unsigned id, CZorvCmdUI& ui) override;
  int GetSourceIndex() const { return m_nSource; }
  CArenaZonesPropWnd* GetArenaWindow() const;

 private:
  int m_nSource;
};

// The pane's ids by source slot ("Scenes 1" .. "Scenes 8").
constexpr unsigned kArenaZonesPaneIds[8] = {905, 906, 928, 929, 930, 931, 932, 933};
// A new pane for one of those ids, null for any other.
CZorvPane* CreateArenaZonesPane(unsigned paneId);
void RegisterArenaPaneCommands();

// The open windows by source.
extern CArenaZonesPropWnd* g_pArenaZonesPropWnd[8];
bool IsArenaZonesPropWndOpen(int source);
CArenaZonesPropWnd* ArenaZonesPropWnd(int source);

// The operations other panes, the frame and the views reach by source.
bool AddStaticZoneToSource(int source, const ZQM_BasicZOI* templ);
bool AddDynamicZoneToSource(int source, const ZQM_BasicZOI* templ);
void DeleteSourceZone(int source, int zone);
void DeleteSourceArena(int source);
void RemoveZoneItems(int source, int zone);
void ClearArenaShapeItems(int source);
void RemoveArenaCategoryItem(int source);
