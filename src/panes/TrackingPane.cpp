// The tracking pane's core: the categories, the layout of each tracking
// mode, the dispatch of the grid's notifications and the item states.
#include <QColorDialog>
#include <QPointer>
#include <algorithm>

#include "app/ZorvUtil.h"
#include "engine/SourceEngine.h"
#include "arena/ZQM_Arena.h"
#include "display/ui/CVideoView.h"
#include "display/ui/ColorPick.h"
#include "experiments/ZQM_ExperimentList.h"
#include "panes/TrackingPaneInternal.h"
#include "panes/ZQMButtonItems.h"
#include "panes/ZQMCheckBoxItems.h"
#include "panes/ZQMSliderItems.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

using namespace trackingpane;

// ---- shared helpers ----

namespace trackingpane {


// The slot count is held within 0 to kMaxSourceSlots, so the loops over sources in the pane code
// stay inside the per-source arrays whatever the global holds.
int SourceCount() { return std::clamp(g_NumSourceSlots.load(), 0, int(kMaxSourceSlots)); }

// Categories get a slightly darker blue than the rows below them; text is black in both cases.
void ApplyLook(CZQMPropertyGridItem* item) {
  item->SetTextColor(QColor(0, 0, 0));
  item->SetBackColor(item->IsCategory() ? QColor(221, 221, 255) : QColor(236, 236, 255));
}

// A category's id carries its kind twice, as kind and as value, with index 0. FindItem(Id(kind, 0,
// kind)) relies on this everywhere in the pane to reach the category again.
CZQMPropertyGridCategory* AddCategory(CZQMPropertyGrid* grid, int kind, const QString& caption, const QString& help) {
  CZQMPropertyGridCategory* cat = grid->AddCategory(caption);
  cat->SetID(CPropWndTracker::Id(kind, 0, kind));
  if (!help.isEmpty()) cat->SetDescription(help);
  ApplyLook(cat);
  return cat;
}

// The float range equals the position range, so a slider position and its value are the same
// number. WholeValue depends on that to read a setting back.
CZQMCustomSliderItem* MakeSlider(const QString& caption, int lo, int hi, int page, const QString& help) {
  auto* s = new CZQMCustomSliderItem(caption, float(lo), float(hi), false);
  s->SetRange(lo, hi);
  s->SetPageSize(page);
  s->SetDescription(help);
  return s;
}

// The cast cuts the fraction off, so 7.9 reads as 7. An item that is null or not a slider reads as
// 0.
int WholeValue(CZQMPropertyGridItem* item) {
  auto* s = dynamic_cast<CZQMCustomSliderItem*>(item);
  return s ? int(s->GetFloatValue()) : 0;
}

void SetSwatch(CZQMCustomColorCheckBoxItem* item, uint8_t r, uint8_t g, uint8_t b) {
  if (item) item->SetColor(r, g, b);
}

// Returns null both for an index outside the slots and for a source with no pane registered, so
// callers can test the result alone.
CPropWndTracker* OpenPane(int source) {
  return source >= 0 && source < kMaxSourceSlots ? g_pPropWndTracker[source] : nullptr;
}

bool HasVideoView(int source) { return IsVideoViewCreated(source); }

// The host's callback is optional. Without one, a changed setting stays in the engine and nothing
// is saved here.
void ResaveSection(int tag, int source, int b) {
  if (GetTrackingPaneHost().updateExperimentSettingsSection)
    GetTrackingPaneHost().updateExperimentSettingsSection(tag, source, b, -1);
}

bool IsTestMode() { return GetTrackingPaneHost().isTestMode && GetTrackingPaneHost().isTestMode(); }

// LEDs have the first three colours and markers all five. For an index outside that range, such as
// LED 3, the result is false and r, g and b keep the caller's values.
bool DefaultColor(bool led, int i, uint8_t& r, uint8_t& g, uint8_t& b) {
  static const uint8_t kColors[5][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 0, 255}, {255, 255, 0}};
  if (i < 0 || i >= (led ? 3 : 5)) return false;
  r = kColors[i][0];
  g = kColors[i][1];
  b = kColors[i][2];
  return true;
}

}  // namespace trackingpane

namespace {


// A host without this callback counts as mode 0, for which RebuildGrid(int) shows no mode's rows.
int TrackingMode() { return Host().trackingMode ? Host().trackingMode() : 0; }

}  // namespace

// The one host record, built on first use, so it exists even if called during static
// initialisation. It is returned by reference, and its callbacks may be empty, which is why
// callers test each one before calling it.
TrackingPaneHost& GetTrackingPaneHost() {
  static TrackingPaneHost host;
  return host;
}

// Replaces the whole record: a callback left empty in the new host is empty afterwards, even if
// the old host had it.
void SetTrackingPaneHost(TrackingPaneHost host) { GetTrackingPaneHost() = std::move(host); }

// A host chooser takes the place of the Qt dialog entirely. QColorDialog reports a cancelled
// choice as an invalid colour, which becomes nullopt here, and callers then leave the old colour
// alone.
std::optional<QColor> ChooseTrackingColor(const QColor& initial) {
  if (GetTrackingPaneHost().chooseColor) return GetTrackingPaneHost().chooseColor(initial);
  const QColor c = QColorDialog::getColor(initial, nullptr, QString());
  if (!c.isValid()) return std::nullopt;
  return c;
}

uint32_t CPropWndTracker::Id(int kind, int index, int value) { return MakeItemId(uint32_t(kind), uint32_t(index), uint32_t(value)); }

SourceEngine* CPropWndTracker::Engine() const { return EngineOf(m_nSourceIndex); }

// A row that isn't in the grid is skipped, so the layout code can name rows without checking that
// they were built.
void CPropWndTracker::SetHidden(int kind, int index, int value, bool hidden) {
  if (CZQMPropertyGridItem* item = FindItem(Id(kind, index, value))) item->SetHidden(hidden);
}

void CPropWndTracker::Resave(int tag, int a) {
  ResaveSection(tag, m_nSourceIndex, a);
}

bool CPropWndTracker::IsPickingColor() const { return CColorPick::ActiveSource() == m_nSourceIndex; }

// ---- construction and build ----

CPropWndTracker::CPropWndTracker(QWidget* parent, int sourceIndex) : CPropWndSource(parent, sourceIndex) {
  // Registers the pane under its source, which is how OpenPane lets one source's pane update the
  // rows of another's.
  g_pPropWndTracker[m_nSourceIndex] = this;
}

CPropWndTracker::~CPropWndTracker() {
  // A pick from this pane's video ends with the pane (the freeze goes off).
  if (IsPickingColor()) CColorPick::Cancel();
  // The slot is cleared only while it still points here. If a new pane for the same source was
  // created before this one went, the new pane stays registered.
  if (g_pPropWndTracker[m_nSourceIndex] == this) g_pPropWndTracker[m_nSourceIndex] = nullptr;
}

// Builds the full set of rows from nothing; which of them are visible is decided later by
// RebuildGrid(int). The remembered connection selections are dropped because they are positions of
// rows that no longer exist.
void CPropWndTracker::RebuildGrid() {
  m_pGrid->ResetContent();
  m_pGrid->ShowHelp(true);
  m_bBuilt = false;
  m_nSelectedLedConnection = -1;
  m_nSelectedMarkerConnection = -1;
  // The building runs between BeginUpdate and EndUpdate, which share one context object, so both
  // calls must stay paired around the two build steps.
  m_pGrid->BeginUpdate(m_updateContext);
  BuildTrackerCategories();
  BuildVisualizationCategory();
  m_pGrid->EndUpdate(m_updateContext);
}

// Cameras are stopped for the whole rebuild, and only those that stop() reported are started
// again, so a camera that was already idle stays idle. An early return added between the two calls
// would leave them stopped.
void CPropWndTracker::BuildGridWithCamerasStopped() {
  const PropPaneCameraControl control = GetPropPaneCameraControl();
  const std::vector<int> stopped = control.stop();
  RebuildGrid();
  // Without a video source the grid is built but no mode layout is applied to it here.
  if (HasVideoSource()) {
    RefreshItemStates();
    RebuildGrid(TrackingMode());
  }
  control.start(stopped);
}

// The built flag goes up as soon as the first category exists, before the sections are built.
// Functions that return early on an unbuilt grid therefore already work while the sections are
// being added.
void CPropWndTracker::BuildTrackerCategories() {
  AddCategory(m_pGrid, kNoModeKind, QStringLiteral("No tracking mode has been selected"), QString());
  m_bBuilt = true;
  BuildContourTrackerSection();
  BuildLedSection();
  BuildMarkerSection();
}

// ---- layout ----

void CPropWndTracker::HideModeCategories() {
  // Starting point of each layout: only the "no mode" row is visible. The Show functions then hide
  // that row and reveal their own, so a mode outside 1 to 4 leaves it showing.
  SetHidden(kNoModeKind, 0, kNoModeKind, false);
  for (int kind : {2, 3, 4, 6, 7, 8, 5, 9, 10}) SetHidden(kind, 0, kind, true);
}

// Changes the layout without creating rows, so it needs a grid built by RebuildGrid(). Hiding
// comes first because hidden flags persist: rows of the previous mode would otherwise stay on
// screen.
void CPropWndTracker::RebuildGrid(int mode) {
  {
    // The inner braces end this scope before RefreshItemStates, which opens its own.
    ZQM_ExperimentList::SettingsUpdateScope quiet(MainExperimentList());
    HideModeCategories();
    switch (mode) {
      case 1: ShowWholeBodyItems(); break;
      case 2: ShowLedItems(); break;
      case 3: ShowColorMarkerItems(); break;
      case 4: ShowExtendedMarkerItems(); break;
      default: break;
    }
  }
  RefreshItemStates();
  RedrawGrid();
}

// Puts the number of active objects behind three category captions, for example "LED Properties
// (Active Objects: 2)". Only the pane of source 0 shows it. Elsewhere, or without an engine, count
// stays -1 and the plain caption is restored.
void CPropWndTracker::UpdateActiveObjectsCaption() {
  if (!m_bBuilt) return;
  static const struct {
    int kind;
    const char* caption;
  } kObjects[] = {{kContourKind, "Object Contour Tracker"},
                  {kLedPropertiesKind, "LED Properties"},
                  {kMarkerPropertiesKind, "Marker Properties"}};
  SourceEngine* e = Engine();
  int count = -1;
  if (e && m_nSourceIndex == 0) {
    // The lock covers just the count and is released before the grid is touched.
    platform::CSLock lock(e->Lock());
    count = e->CountActiveObjects();
  }
  for (const auto& o : kObjects) {
    CZQMPropertyGridItem* cat = FindItem(Id(o.kind, 0, o.kind));
    if (!cat) continue;
    QString caption = QString::fromLatin1(o.caption);
    if (count >= 0) caption += QStringLiteral(" (Active Objects: %1)").arg(count);
    // Comparing first avoids setting a caption that hasn't changed, since this runs after each
    // item change.
    if (cat->GetCaption() != caption) cat->SetCaption(caption);
  }
}

void CPropWndTracker::ShowWholeBodyItems() {
  SourceEngine* e = Engine();
  SetHidden(kNoModeKind, 0, kNoModeKind, true);
  SetHidden(kContourKind, 0, kContourKind, false);
  for (int v : {801, 803, 804, 805, 808, 810}) SetHidden(kContourKind, 0, v, false);
  // This row gives way when the engine uses a background. With no engine the condition is false
  // and the row is shown.
  SetHidden(kContourKind, 0, 802, e && e->GetUseBackground());
  SetHidden(kContourKind, 0, 806, true);
  SetHidden(kContourKind, 0, 807, true);
  RefreshContourTreatment();
  SetHidden(kLedConnectionsKind, 0, kLedConnectionsKind, true);
  SetHidden(kMarkerConnectionsKind, 0, kMarkerConnectionsKind, true);
  ShowVisualizationForMode(1);
}

void CPropWndTracker::ShowLedItems() {
  SetHidden(kNoModeKind, 0, kNoModeKind, true);
  for (int kind : {3, 4, 5}) SetHidden(kind, 0, kind, false);
  SetHidden(kMarkerConnectionsKind, 0, kMarkerConnectionsKind, true);
  ShowVisualizationForMode(2);
  // The send buttons are updated per LED row once the layout is in place; rows that are missing or
  // of another type are passed over.
  for (int i = 0; i < 3; ++i)
    if (auto* item = Item<CZQMCustomColorCheckBoxButtonItem>(kLedColorsKind, i, 857)) UpdateLedSendButton(item, i);
}

// Shares its categories with ShowExtendedMarkerItems and differs in the rows inside them. Each of
// the two sets both the rows it shows and those it hides, because switching between modes 3 and 4
// keeps the rows from the other layout.
void CPropWndTracker::ShowColorMarkerItems() {
  SetHidden(kNoModeKind, 0, kNoModeKind, true);
  for (int kind : {6, 7, 8, 9}) SetHidden(kind, 0, kind, false);
  SetHidden(kLedConnectionsKind, 0, kLedConnectionsKind, true);
  SetHidden(kMarkerPropertiesKind, 0, 901, false);
  for (int i = 0; i < 12; ++i) {
    const int k = MarkerKind(i);
    SetHidden(k, i, 912, false);
    SetHidden(k, i, 914, true);
    for (int v : {918, 919, 920, 921}) SetHidden(k, i, v, true);
  }
  ShowVisualizationForMode(3);
  UpdateMarkerSendButtons();
}

// The counterpart of ShowColorMarkerItems: 901 and 912 are hidden here and 918 to 921 shown, the
// reverse of that layout. A row added to one of the two functions needs its opposite in the other.
void CPropWndTracker::ShowExtendedMarkerItems() {
  SetHidden(kNoModeKind, 0, kNoModeKind, true);
  for (int kind : {6, 7, 8, 9}) SetHidden(kind, 0, kind, false);
  SetHidden(kLedConnectionsKind, 0, kLedConnectionsKind, true);
  SetHidden(kMarkerPropertiesKind, 0, 901, true);
  for (int i = 0; i < 12; ++i) {
    const int k = MarkerKind(i);
    SetHidden(k, i, 912, true);
    SetHidden(k, i, 914, true);
    for (int v : {918, 919, 920, 921}) SetHidden(k, i, v, false);
  }
  ShowVisualizationForMode(4);
  UpdateMarkerSendButtons();
}

// One category serves all four modes, so its caption and rows are set afresh for each. Mode 1 is
// the whole-body case, 2 is LEDs, and 3 and 4 share the marker wording.
void CPropWndTracker::ShowVisualizationForMode(int mode) {
  const bool body = mode == 1;
  const int k = kVisualizationKind;
  if (CZQMPropertyGridItem* cat = FindItem(Id(k, 0, k))) {
    cat->SetHidden(false);
    cat->SetCaption(body ? QStringLiteral("Whole Body Visualizations")
                         : mode == 2 ? QStringLiteral("LED Visualizations") : QStringLiteral("Marker Visualizations"));
  }
  SetHidden(k, 0, 1002, !body);
  SetHidden(k, 0, 1003, body);
  SourceEngine* e = Engine();
  // Hidden without an engine, and also while the engine shows the whole track.
  SetHidden(k, 0, 1006, !e || e->GetShowWholeTrack());
  // Hidden by default and shown again only if the engine has an arena with at least one zone; a
  // missing engine or arena leaves it hidden.
  SetHidden(k, 0, 1007, true);
  if (e && e->GetArena() && e->GetArena()->ZoneCount() > 0) SetHidden(k, 0, 1007, false);
  SetHidden(k, 0, 1010, body);
  SetHidden(k, 0, 1011, false);
  // The row is visible in all modes, but its colour swatch belongs to whole-body mode only.
  if (auto* w = Item<CZQMCustomColorCheckBoxItem>(k, 0, 1011)) w->SetShowColor(body);
  SetHidden(k, 0, 1012, !body);
  SetHidden(k, 0, 1013, body);
  SetHidden(k, 0, 1014, body);
  if (!body)
    if (CZQMPropertyGridItem* avg = FindItem(Id(k, 0, 1014)))
      avg->SetDescription(mode == 2
                              ? QStringLiteral("When checked, the averaged center of gravity for selected LEDs will be shown.")
                              : QStringLiteral("When checked, the averaged center of gravity for selected markers will be shown."));
  // Per-object rows: three for LEDs in mode 2, and twelve for markers in modes 3 and 4. Whole-body
  // mode hides both sets.
  for (int i = 0; i < 3; ++i) SetHidden(k, i, 1015, mode != 2);
  for (int i = 0; i < 12; ++i) SetHidden(k, i, 1016, mode != 3 && mode != 4);
  for (int v : {1017, 1018, 1024}) SetHidden(k, 0, v, false);
  SetHidden(k, 0, 1020, !body);
  SetHidden(k, 0, 1022, !body);
  SetHidden(k, 0, 1021, body);
  SetHidden(k, 0, 1023, body);
  if (body) {
    const bool shown = SendButtonsShown();
    // The two rows live in different categories, so the kind is picked from the value: 810 is in
    // the contour category and 1012 in this one.
    for (int v : {810, 1012})
      if (auto* item = Item<CZQMCustomColorCheckBoxButtonItem>(v == 810 ? kContourKind : k, 0, v)) item->SetButtonShown(shown);
  }
}

// ---- notifications ----

void CPropWndTracker::OnItemValueChanged(CZQMPropertyGridItem* item) {
  // The kind part of the id selects the handler, so a row's id must carry the kind of its section
  // or its changes are ignored. Both marker colour kinds go to one handler.
  if (!item) return;
  switch (ItemIdKind(item->GetID())) {
    case kContourKind: OnContourTrackerItemChanged(item); break;
    case kLedPropertiesKind: OnLedPropertiesItemChanged(item); break;
    case kLedColorsKind: OnLedColorsItemChanged(item); break;
    case kLedConnectionsKind: OnConnectionItemChanged(kLedConnections, item); break;
    case kMarkerPropertiesKind: OnMarkerPropertiesItemChanged(item); break;
    case kMarkerColorsKind:
    case kMoreMarkerColorsKind: OnMarkerColorsItemChanged(item); break;
    case kMarkerConnectionsKind: OnConnectionItemChanged(kMarkerConnections, item); break;
    case kVisualizationKind: OnVisualizationItemChanged(item); break;
    default: break;
  }
  // Done after each handler, since a change may alter how many objects are active. The item
  // pointer must not be used from here on, as the handler may have removed the item.
  UpdateActiveObjectsCaption();
  // The handler may have rebuilt the grid; redraw only what is still there.
  RedrawGrid();
}

// Remembers which connection was selected last, for the Remove button. Selecting another row,
// including the one that holds the button, doesn't clear the memory; otherwise a click on Remove
// would lose its target.
void CPropWndTracker::OnSelectionChanged(CZQMPropertyGridItem* item) {
  if (!item) return;
  const uint32_t id = item->GetID();
  const int value = ItemIdValue(id);
  if (value == kMarkerConnectionValue) m_nSelectedMarkerConnection = ItemIdIndex(id);
  if (value == kLedConnectionValue) m_nSelectedLedConnection = ItemIdIndex(id);
  if (value == 6 || value == 906 || value == 914 || value == 907) {
    for (int i = 0; i < 12; ++i)
      if (auto* m = Item<CZQMCustomColorCheckBoxButtonItem>(MarkerKind(i), i, 906)) m->DestroyButton();
  } else if (value == 3 || value == 857 || value == 858) {
    for (int i = 0; i < 3; ++i)
      if (auto* l = Item<CZQMCustomColorCheckBoxButtonItem>(kLedColorsKind, i, 857)) l->DestroyButton();
  }
}

// Only connection names are limited in length while typing. Kind and value are both compared, so
// other text rows keep their own behaviour.
void CPropWndTracker::OnInplaceTextChanged(CZQMPropertyGridInplaceEdit* edit) {
  if (!edit || !edit->GetItem()) return;
  const uint32_t id = edit->GetItem()->GetID();
  const bool led = ItemIdKind(id) == kLedConnectionKind && ItemIdValue(id) == kLedConnectionValue;
  const bool marker = ItemIdKind(id) == kMarkerConnectionKind && ItemIdValue(id) == kMarkerConnectionValue;
  if (led || marker) LimitInplaceEditText(edit, kConnectionNameLimit);
}

// ---- values and item states ----

void CPropWndTracker::RefreshItemStates() {
  // Loads the engine's values into the rows, then picks one enabling rule. A locked source comes
  // first, then an experiment with sessions, then one without. If the source isn't locked and
  // there is no current experiment, the enabled states stay as they were.
  ZQM_ExperimentList::SettingsUpdateScope quiet(MainExperimentList());
  if (!m_bBuilt) return;
  if (Engine()) {
    RefreshLedValues();
    RefreshMarkerValues();
    RefreshContourTrackerValues();
    RefreshVisualizationValues();
  }
  UpdateActiveObjectsCaption();
  ZQM_ExperimentList& list = MainExperimentList();
  // A host without this callback means the source isn't locked.
  const bool locked = Host().isSourceSettingsLocked ? Host().isSourceSettingsLocked(m_nSourceIndex) : false;
  if (locked) {
    UpdateItemsForLockedSource();
  } else if (list.GetCurrentExperiment() && list.CurrentExperimentHasSessions()) {
    // With sessions recorded, camera sources keep their object ticks fixed. File sources become
    // read-only when their data comes from sessions and stay editable otherwise. Other source
    // modes only get a redraw.
    const int mode = g_SourceMode.load();
    if (mode == ZQM_VIDEO_SRC_CAMERAS) {
      UpdateItemsForCameraSource();
    } else if (mode == ZQM_VIDEO_SRC_FILES) {
      SourceEngine* e = Engine();
      if (e && e->IsDataFromSessionsMode())
        UpdateItemsForFileSource();
      else
        UpdateItemsForEditableSource();
    }
    RedrawGrid();
  } else if (list.GetCurrentExperiment() && list.CurrentExperimentHasNoSessions()) {
    UpdateItemsForEditableSource();
    RedrawGrid();
  }
}

namespace {
// Row classes differ in how they are switched off, so the type is tried in turn, and plain rows
// fall back to read-only. A null item fails both casts and the last test, so FindItem results can
// be passed unchecked.
void Enable(CZQMPropertyGridItem* item, bool on) {
  if (auto* custom = dynamic_cast<CZQMCustomGridItem*>(item))
    custom->SetEnabled(on);
  else if (auto* en = dynamic_cast<CZQMCustomEnumItem*>(item))
    en->SetEnabled(on);
  else if (item)
    item->SetReadOnly(!on);
}
}  // namespace

// Reaches direct children only; rows nested deeper keep their state. A kind whose category isn't
// in the grid is ignored.
void CPropWndTracker::SetDisabledChildren(int kind, bool disabled) {
  CZQMPropertyGridItem* cat = FindItem(Id(kind, 0, kind));
  if (!cat) return;
  for (int c = 0; c < cat->GetChildCount(); ++c) Enable(cat->GetChild(c), !disabled);
}

// Greys the tracking settings. In the connection categories the add/remove row and both end
// choices are disabled for each listed connection, while the name and colour rows aren't touched.
void CPropWndTracker::UpdateItemsForLockedSource() {
  if (!m_bBuilt) return RedrawGrid();
  if (auto* bg = Item<CZQMCustom3ButtonBoxItem>(kContourKind, 0, 801)) {
    // The row and its buttons have separate states, so each button is switched off too.
    bg->SetEnabled(false);
    for (int b = 1; b <= 3; ++b) bg->EnableButton(b, false);
  }
  for (int v : {802, 803, 804, 805, 806, 807, 808, 810}) Enable(FindItem(Id(kContourKind, 0, v)), false);
  for (int kind : {3, 4, 6, 7, 8}) SetDisabledChildren(kind, true);
  for (const TrackingConnectionKind* k : {&kLedConnections, &kMarkerConnections}) {
    Enable(FindItem(Id(k->kind, 0, k->addValue)), false);
    SourceEngine* e = Engine();
    const int n = e ? k->List(*e).GetCount() : 0;
    for (int p = 0; p < n; ++p) {
      Enable(FindItem(Id(k->kind, p, k->firstValue)), false);
      Enable(FindItem(Id(k->kind, p, k->secondValue)), false);
    }
  }
  // Fill-all is only greyed: the engine keeps the flag that arming and
  // recording set from the saved one.
  Enable(FindItem(Id(kVisualizationKind, 0, 1024)), false);
  // These display rows are disabled only for file sources that aren't being tracked again; in
  // other cases this function leaves them as they are.
  if (g_SourceMode.load() == ZQM_VIDEO_SRC_FILES && !IsFirstFileSourceRetracking())
    for (int v : {1002, 1011, 1020, 1021, 1022, 1023}) Enable(FindItem(Id(kVisualizationKind, 0, v)), false);
  // Only the button of this row is disabled here, not its colour or tick box.
  if (auto* cog = Item<CZQMCustomColorCheckBoxButtonItem>(kVisualizationKind, 0, 1012)) cog->EnableButton(false);
  for (int i = 0; i < 3; ++i) Enable(FindItem(Id(kVisualizationKind, i, 1015)), false);
  for (int i = 0; i < 12; ++i) Enable(FindItem(Id(kVisualizationKind, i, 1016)), false);
  RedrawGrid();
}

// These two are opposites: the first fixes the object ticks, and the second releases them again.
void CPropWndTracker::UpdateItemsForCameraSource() { SetObjectRowsTickable(false); }
void CPropWndTracker::EnableSendItems() { SetObjectRowsTickable(true); }

// Sessions recorded from cameras fix which objects are tracked; their
// colours stay editable.
void CPropWndTracker::SetObjectRowsTickable(bool tickable) {
  if (!m_bBuilt) return RedrawGrid();
  Enable(FindItem(Id(kContourKind, 0, 810)), tickable);
  // The row as a whole is enabled first, then the tick box gets its own state, so the colour can
  // still be changed while the tick is fixed.
  auto set = [tickable](CZQMCustomColorCheckBoxButtonItem* item) {
    if (!item) return;
    item->SetEnabled(true);
    item->SetCheckEnabled(tickable);
    item->SetColorEnabled(true);
  };
  for (int i = 0; i < 3; ++i) set(Item<CZQMCustomColorCheckBoxButtonItem>(kLedColorsKind, i, 857));
  for (int i = 0; i < 12; ++i) set(Item<CZQMCustomColorCheckBoxButtonItem>(MarkerKind(i), i, 906));
  RedrawGrid();
}

// Disables contour, LED and marker settings. The background buttons are set only when the source
// mode isn't files; in file mode neither branch applies and they keep their state.
void CPropWndTracker::UpdateItemsForFileSource() {
  if (!m_bBuilt) return RedrawGrid();
  SourceEngine* e = Engine();
  const bool loaded = e && e->GetBackgroundLoaded();
  if (auto* bg = Item<CZQMCustom3ButtonBoxItem>(kContourKind, 0, 801)) {
    const int mode = g_SourceMode.load();
    if (mode != ZQM_VIDEO_SRC_CAMERAS && mode != ZQM_VIDEO_SRC_FILES && MainExperimentList().IsDataFromSessionsMode()) {
      bg->SetEnabled(loaded);
      bg->EnableButton(1, false);
      bg->EnableButton(2, loaded);
      bg->EnableButton(3, false);
    } else if (mode != ZQM_VIDEO_SRC_FILES) {
      bg->SetEnabled(true);
      bg->EnableButton(1, true);
      bg->EnableButton(2, loaded);
      bg->EnableButton(3, loaded);
    }
  }
  for (int v : {802, 803, 804, 805, 806, 807, 808, 810}) Enable(FindItem(Id(kContourKind, 0, v)), false);
  for (int kind : {3, 4, 6, 7, 8}) SetDisabledChildren(kind, true);
  RedrawGrid();
}

// Undoes what the locked, camera and file variants disabled, so a row newly disabled in one of
// those must be enabled again here.
void CPropWndTracker::UpdateItemsForEditableSource() {
  if (!m_bBuilt) return RedrawGrid();
  SourceEngine* e = Engine();
  const bool loaded = e && e->GetBackgroundLoaded();
  if (auto* bg = Item<CZQMCustom3ButtonBoxItem>(kContourKind, 0, 801)) {
    bg->SetEnabled(true);
    bg->EnableButton(1, true);
    bg->EnableButton(2, loaded);
    bg->EnableButton(3, loaded);
  }
  for (int v : {802, 804, 805, 806, 807, 808, 810}) Enable(FindItem(Id(kContourKind, 0, v)), true);
  // Kept out of the list above because it needs a loaded background; OnBackgroundCaptured enables
  // it once there is one.
  Enable(FindItem(Id(kContourKind, 0, 803)), loaded);
  for (int kind : {3, 4, 6, 7, 8}) SetDisabledChildren(kind, false);
  // Enabling the row above doesn't cover the separate tick state that SetObjectRowsTickable may
  // have switched off, so it is restored for each LED and marker.
  for (int i = 0; i < 3; ++i)
    if (auto* l = Item<CZQMCustomColorCheckBoxButtonItem>(kLedColorsKind, i, 857)) l->SetCheckEnabled(true);
  for (int i = 0; i < 12; ++i)
    if (auto* m = Item<CZQMCustomColorCheckBoxButtonItem>(MarkerKind(i), i, 906)) m->SetCheckEnabled(true);
  UpdateMarkerSendButtons();
  for (const TrackingConnectionKind* k : {&kLedConnections, &kMarkerConnections}) {
    Enable(FindItem(Id(k->kind, 0, k->addValue)), true);
    const int n = e ? k->List(*e).GetCount() : 0;
    for (int p = 0; p < n; ++p) {
      Enable(FindItem(Id(k->kind, p, k->firstValue)), true);
      Enable(FindItem(Id(k->kind, p, k->secondValue)), true);
    }
  }
  if (auto* fill = Item<CZQMCustomColorCheckBoxItem>(kVisualizationKind, 0, 1024)) {
    fill->SetEnabled(true);
    // Works one way: a flag set in the engine ticks the box, but a cleared flag doesn't untick it.
    if (e && e->GetFillAllContours() && !fill->GetCheck()) fill->SetCheck(true);
  }
  for (int v : {1002, 1011, 1020, 1021, 1022, 1023}) Enable(FindItem(Id(kVisualizationKind, 0, v)), true);
  if (auto* cog = Item<CZQMCustomColorCheckBoxButtonItem>(kVisualizationKind, 0, 1012)) {
    cog->SetColorEnabled(true);
    cog->EnableButton(true);
  }
  for (int i = 0; i < 3; ++i) Enable(FindItem(Id(kVisualizationKind, i, 1015)), true);
  for (int i = 0; i < 12; ++i) Enable(FindItem(Id(kVisualizationKind, i, 1016)), true);
  RedrawGrid();
}

void CPropWndTracker::ClearSelection() { m_pGrid->SetSelectedItem(nullptr); }

// Builds the rows again in list order, so a row's index is the connection's position in the
// engine's list. Without an engine the existing rows are left in place.
void CPropWndTracker::RebuildConnectionRows() {
  SourceEngine* e = Engine();
  if (!e) return;
  for (const TrackingConnectionKind* k : {&kLedConnections, &kMarkerConnections}) {
    // The rows shown before go first: each connection has one row.
    ClearConnectionRows(*k);
    const int n = k->List(*e).GetCount();
    for (int p = 0; p < n; ++p) AddConnectionRow(*k, p);
  }
}

// Does nothing unless the engine really holds a background, so a failed capture leaves the buttons
// as they were.
void CPropWndTracker::OnBackgroundCaptured() {
  SourceEngine* e = Engine();
  if (!e || !m_bBuilt || !e->GetBackgroundLoaded()) return;
  Enable(FindItem(Id(kContourKind, 0, 803)), true);
  if (auto* bg = Item<CZQMCustom3ButtonBoxItem>(kContourKind, 0, 801)) {
    bg->EnableButton(2, true);
    bg->EnableButton(3, true);
    bg->SetValue(QStringLiteral("Ready"));
  }
  {
    // Tracks are cleared under the engine lock, which is released before the redraw.
    platform::CSLock lock(e->Lock());
    e->ClearTracks(HasVideoView(m_nSourceIndex));
  }
  RedrawGrid();
}
