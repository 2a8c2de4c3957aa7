// The arena and zones pane: its window and registry, the grid's rows and
// their ids, the size texts and the object choices, and the pane with its
// toolbar. The commands are in ArenaPaneCommands.cpp, the edits in
// ArenaPaneEdits.cpp.
#include "arena/ui/CArenaZonesPropPane.h"

#include <QColorDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QTimer>
#include <cmath>

#include "engine/SourceEngine.h"
#include "app/ZorvUtil.h"
#include "arena/ui/ArenaPaneSteps.h"
#include "experiments/ZQM_ExperimentList.h"
#include "framelib/ZorvCommands.h"
#include "panes/ZQMCheckBoxItems.h"
#include "panes/ZQMCustomGridItem.h"
#include "panes/ZQMSliderItems.h"
#include "video/VideoSourceTable.h"

// Builds and maintains the property grid that shows one source's arena and zones. RebuildGrid lays
// out the arena category from the model under the engine lock, then hangs a category for each zone
// below it; later additions, removals and size changes touch single rows. Rows are found again by
// an id packed from kind, zone index, shape number and row type, so removing a zone or shape means
// renumbering the rows after it. This table, with one slot per source, lets free functions reach
// an open window. Tracking state and the colour chooser come in through installable hooks.
CArenaZonesPropWnd* g_pArenaZonesPropWnd[8] = {};

// Takes any number: an index outside 0 to 7 is simply not open, so callers need no range check of
// their own.
bool IsArenaZonesPropWndOpen(int source) {
  return source >= 0 && source < 8 && g_pArenaZonesPropWnd[source] != nullptr;
}

CArenaZonesPropWnd* ArenaZonesPropWnd(int source) {
  return IsArenaZonesPropWndOpen(source) ? g_pArenaZonesPropWnd[source] : nullptr;
}

// Kind is 0 for the arena and 1 for a zone. The sub-index is 0 for ordinary rows and the 1-based
// shape number for shape rows; type 0 marks a category. The third shape of the zone at index 1 is
// (1, 1, 3, kZoneShapes).
uint32_t ArenaRowId(int kind, int index, int subIndex, int type) {
  uint32_t id = 0;
  PackArenaItemId(id, uint32_t(kind), uint32_t(index), uint32_t(subIndex), uint32_t(type));
  return id;
}

ArenaPaneHooks& GetArenaPaneHooks() {
  static ArenaPaneHooks hooks;
  return hooks;
}

// Replaces the whole set. To change a single hook, start from a copy of the current ones, or the
// others are lost.
void SetArenaPaneHooks(ArenaPaneHooks hooks) { GetArenaPaneHooks() = std::move(hooks); }

namespace arenapane {

// Sources without an arena are skipped, and -1 means no count has been seen yet. Counts 3, 3, 4
// fail at the third; a single arena, or none, agrees.
bool ZoneCountsAgree() {
  int count = -1;
  for (int s : Sources()) {
    const ZQM_Arena* a = ArenaOf(s);
    if (!a) continue;
    if (count >= 0 && a->ZoneCount() != count) return false;
    count = a->ZoneCount();
  }
  return true;
}

TrackingModeState* Tracking() {
  const ArenaPaneHooks& h = GetArenaPaneHooks();
  return h.tracking ? h.tracking() : nullptr;
}

// Without a tracking state the mode is 0.
int ApplicationMode() {
  const TrackingModeState* t = Tracking();
  return t ? t->GetTrackingMode() : 0;
}

// With no tracking state nobody counts as recording, so this is false and not vacuously true.
bool AreAllSourcesRecording() {
  const TrackingModeState* t = Tracking();
  return t && t->AreAllSourcesRecording();
}

bool IsAnySourceRecording() {
  const TrackingModeState* t = Tracking();
  return t && t->IsAnySourceRecording();
}

// Takes whole widths and heights in pixels, not halves. With a horizontal scale of 0.05 and a
// vertical one of 0.1, 100 by 60 pixels becomes "5.0 x 6.0 cm". A circle uses the width alone,
// times the mean or the horizontal scale as the caller asks.
QString SizeText(bool circle, double w, double hh, const SourceEngine& e, bool meanForCircle, bool calibrated) {
  const double h = e.GetHorizScale(), v = e.GetVertScale();
  const QString unit = e.GetCalibUnits() != 0 ? QStringLiteral("in.") : QStringLiteral("cm");
  if (circle) {
    if (!calibrated) return QString::asprintf("D = %.0f pixel", w);
    return QString::asprintf("D = %.1f ", w * (meanForCircle ? e.GetMeanScale() : h)) + unit;
  }
  if (!calibrated) return QString::asprintf("%.0f x %.0f pixel", w, hh);
  return QString::asprintf("%.1f x %.1f ", w * h, hh * v) + unit;
}

QString ShapeSizeText(const ZQM_Shape& shape, const SourceEngine& e, bool meanForCircle, bool drawnBox,
                      bool calibrated) {
  // Shapes store half extents, so a halfWidth of 20 gives a width of 40.
  double w = 2.0 * shape.halfWidth, hh = 2.0 * shape.halfHeight;
  // Only a freehand polygon carries a box of drawn points; in other cases the doubled half extents
  // stand.
  if (shape.type == kArenaObjectPolygon && drawnBox)
    if (const auto* f = dynamic_cast<const ZQM_FreehandShape*>(&shape)) {
      w = double(f->boxMaxX - f->boxMinX);
      hh = double(f->boxMaxY - f->boxMinY);
    }
  return SizeText(shape.type == kArenaObjectCircle, w, hh, e, meanForCircle, calibrated);
}

}  // namespace arenapane

using namespace arenapane;

namespace {

// Three digits at most; the value is the text's leading digits.
class CThresholdGridItem : public CZQMCustomGridItem {
 public:
  using CZQMCustomGridItem::CZQMCustomGridItem;
  // Rewrites what was typed before it is accepted, so the edit itself is never refused: "12ab5"
  // becomes "12", "4567" becomes "456" and "abc" becomes "0". The result lies between 0 and 999.
  bool OnAfterEdit(QString& text) override {
    int n = 0;
    while (n < text.size() && n < 3 && text[n].isDigit()) ++n;
    text = text.left(n);
    if (text.isEmpty()) text = QStringLiteral("0");
    return true;
  }
};

// Every row under the "Arena" category: black text, the caption and the
// value on their own colours.
CZQMPropertyGridItem* ApplyRowColours(CZQMPropertyGridItem* item) {
  // Hands the item back so that the call can be wrapped around the argument of AddChildItem.
  item->SetTextColor(QColor(0, 0, 0));
  item->SetCaptionBackColor(QColor(204, 204, 255));
  item->SetBackColor(QColor(238, 221, 255));
  return item;
}

void MakeReadOnly(CZQMPropertyGridItem* item) {
  item->SetFlags(0);
  item->SetReadOnly(true);
}

// The row gets its id, value and colours before it is attached to the parent. The returned pointer
// lets the caller hang further rows below it, as the Shapes rows do.
CZQMPropertyGridItem* AddText(CZQMPropertyGridItem* parent, const QString& caption, const QString& description,
                              uint32_t id, const QString& value, bool readOnly) {
  auto* item = new CZQMCustomGridItem(caption);
  item->SetID(id);
  item->SetDescription(description);
  item->SetValue(value);
  if (readOnly) MakeReadOnly(item);
  ApplyRowColours(item);
  parent->AddChildItem(item);
  return item;
}

CZQMCustomColorCheckBoxItem* AddColour(CZQMPropertyGridItem* parent, const QString& caption, const QString& description,
                                       uint32_t id, const ZQM_ColorBytes& colour, bool on) {
  auto* item = new CZQMCustomColorCheckBoxItem(caption);
  item->SetID(id);
  item->SetDescription(description);
  item->SetColor(colour.red, colour.green, colour.blue);
  item->SetCheck(on);
  ApplyRowColours(item);
  parent->AddChildItem(item);
  return item;
}

CZQMCustomCheckBoxItem* AddCheck(CZQMPropertyGridItem* parent, const QString& caption, const QString& description,
                                 uint32_t id, bool on) {
  auto* item = new CZQMCustomCheckBoxItem(caption);
  item->SetID(id);
  item->SetDescription(description);
  item->SetCheck(on);
  ApplyRowColours(item);
  parent->AddChildItem(item);
  return item;
}

// RemoveShapeRow renumbers a caption by cutting it at the first colon, so the number and colon
// have to stay in front.
QString ShapeCaption(int n, const ZQM_Shape& s) { return QString::asprintf("%d: ", n) + s.GetTypeName(); }


}  // namespace

// ---- window ------------------------------------------------------------------

CArenaZonesPropWnd::CArenaZonesPropWnd(QWidget* parent, int sourceIndex) : CPropWnd(parent), m_nSource(sourceIndex) {
  // Registers the window for its source. An index outside the table leaves the window working but
  // not reachable through ArenaZonesPropWnd.
  if (m_nSource >= 0 && m_nSource < 8) g_pArenaZonesPropWnd[m_nSource] = this;
  // Key events go to the grid's inner view, so that is where eventFilter has to listen for the
  // Delete key.
  m_pGrid->GetView()->installEventFilter(this);
}

CArenaZonesPropWnd::~CArenaZonesPropWnd() {
  // The slot is emptied only if it still holds this window. Another window made for the same
  // source may have taken it over, and that one must stay registered.
  if (m_nSource >= 0 && m_nSource < 8 && g_pArenaZonesPropWnd[m_nSource] == this)
    g_pArenaZonesPropWnd[m_nSource] = nullptr;
}

// Looked up anew on each call and not kept in the window, so callers have to expect null.
SourceEngine* CArenaZonesPropWnd::Engine() const { return EngineOf(m_nSource); }
ZQM_Arena* CArenaZonesPropWnd::Arena() const { return ArenaOf(m_nSource); }
CVideoView* CArenaZonesPropWnd::View() const { return ViewOf(m_nSource); }

CZQMPropertyGridItem* CArenaZonesPropWnd::ArenaCategory() const { return FindItem(ArenaRowId(0, 0, 0, 0)); }

void CArenaZonesPropWnd::ResetGrid() {
  Quiet q(m_nQuiet);
  m_pGrid->ResetContent();
  m_pGrid->ShowHelp(true);
}

void CArenaZonesPropWnd::RebuildGrid() {
  // The scope covers the whole rebuild, and Quiet marks what the grid reports meanwhile as not
  // coming from the user.
  ZQM_ExperimentList::SettingsUpdateScope guard(MainExperimentList());
  Quiet q(m_nQuiet);
  m_pGrid->ResetContent();
  m_pGrid->ShowHelp(true);
  m_pGrid->BeginUpdate(m_updateContext);
  m_pGrid->ResetContent();
  if (SourceEngine* e = Engine()) {
    // Taken once for the whole model walk. AddArenaRowsLocked, AddZoneCategory and
    // RefreshShapeSizeTextsLocked take no lock themselves and count on this one.
    std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
    if (ZQM_Arena* a = e->GetArena()) {
      // The arena category must come first, because the zone categories are attached to it and
      // find it by its id.
      AddArenaRowsLocked(*e, *a);
      for (int z = 0; z < a->ZoneCount(); ++z) AddZoneCategory(ArenaCategory(), z);
      // Arena shape rows are created with pixel texts, so a calibrated source needs this second
      // pass to show units.
      if (e->GetUseCalib()) RefreshShapeSizeTextsLocked(true);
    }
  }
  m_pGrid->EndUpdate(m_updateContext);
  // Fills the object lists, which AddZoneCategory leaves empty. It takes the engine lock itself
  // and therefore stands after the block that held it.
  UpdateDynamicZoneObjectItems();
  const TrackingModeState* t = Tracking();
  // With an arena present, EnableEditing ends in a redraw of its own, so the grid is drawn once on
  // either path.
  if (t && t->IsSourceSettingsLocked(m_nSource))
    EnableEditing(false);
  else
    RedrawGrid();
}

void CArenaZonesPropWnd::AddArenaRows() {
  SourceEngine* e = Engine();
  if (!e) return;
  Quiet q(m_nQuiet);
  std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
  ZQM_Arena* a = e->GetArena();
  // An existing category ends the call, so asking twice does not give a second set of rows.
  if (!a || ArenaCategory()) return;
  AddArenaRowsLocked(*e, *a);
}

// The caller holds the engine lock and has made sure that no arena category exists yet.
void CArenaZonesPropWnd::AddArenaRowsLocked(SourceEngine& e, ZQM_Arena& a) {
  CZQMPropertyGridCategory* cat = m_pGrid->AddCategory(QStringLiteral("Arena"));
  cat->SetID(ArenaRowId(0, 0, 0, 0));
  cat->SetDescription(QStringLiteral("Arena"));
  AddText(cat, QStringLiteral("Name"), QStringLiteral("Arena Name"), ArenaRowId(0, 0, 0, ArenaRow::kName), a.name,
          false);
  AddColour(cat, QStringLiteral("Outline"), QStringLiteral("Arena Outline"), ArenaRowId(0, 0, 0, ArenaRow::kOutline),
            a.outlineColor, a.outlineOn);
  AddColour(cat, QStringLiteral("Fill"), QStringLiteral("Arena Fill"), ArenaRowId(0, 0, 0, ArenaRow::kFill),
            a.fillColor, a.fillOn);
  AddCheck(cat, QStringLiteral("Group"), QStringLiteral("Group/ungroup arena shapes"),
           ArenaRowId(0, 0, 0, ArenaRow::kGroup), a.grouped);
  CZQMPropertyGridItem* shapes =
      AddText(cat, QStringLiteral("Shapes"), QStringLiteral("Shapes included to the arena"),
              ArenaRowId(0, 0, 0, ArenaRow::kArenaShapes), QString::number(a.ShapeCount()), true);
  // Shape rows are numbered from 1 because sub-index 0 with the same type is the Shapes row above
  // them. The sizes are given in pixels here, whatever the calibration.
  for (int i = 0; i < a.ShapeCount(); ++i) {
    const ZQM_Shape& s = *a.Shape(i);
    AddText(shapes, ShapeCaption(i + 1, s), QString::asprintf("Shape %d of Arena", i + 1),
            ArenaRowId(0, 0, i + 1, ArenaRow::kArenaShapes), ShapeSizeText(s, e, false, false, false), true);
  }
  AddText(cat, QStringLiteral("Number of Zones"), QStringLiteral("Number of zones of interest for the arena"),
          ArenaRowId(0, 0, 0, ArenaRow::kZoneCount), QString::number(a.ZoneCount()), true);
  cat->Expand();
}

void CArenaZonesPropWnd::AddZoneRows(int zone) {
  SourceEngine* e = Engine();
  if (!e) return;
  Quiet q(m_nQuiet);
  {
    std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
    ZQM_Arena* a = e->GetArena();
    CZQMPropertyGridItem* arenaCat = ArenaCategory();
    // The zone must already be in the model, the arena category in the grid, and the zone's rows
    // not yet there; otherwise nothing is added.
    if (!a || !a->Zone(zone) || !arenaCat || FindItem(ArenaRowId(1, zone, 0, 0))) return;
    AddZoneCategory(arenaCat, zone);
    // The new object row has no choices yet. RebuildGrid fills them for the whole grid, so a
    // single added zone needs it done here.
    if (a->Zone(zone)->kind == kArenaObjectDynamicZone) UpdateDynamicZoneObjectItem(ApplicationMode(), zone);
  }
  // Done after the lock's block has ended, so whatever selecting a row sets off does not run under
  // the engine lock.
  if (CZQMPropertyGridItem* cat = FindItem(ArenaRowId(1, zone, 0, 0))) {
    cat->Select();
    cat->Expand();
  }
  UpdateZoneCountItem();
}

// The caller holds the engine lock.
void CArenaZonesPropWnd::AddZoneCategory(CZQMPropertyGridItem* arenaCat, int z) {
  SourceEngine* e = Engine();
  const ZQM_Arena* a = e ? e->GetArena() : nullptr;
  const ZQM_BasicZOI* zone = a ? a->Zone(z) : nullptr;
  if (!zone || !arenaCat) return;
  const QString code = zone->code;
  const bool dynamic = zone->kind == kArenaObjectDynamicZone;
  auto* cat = new CZQMPropertyGridCategory(QStringLiteral("Zone ") + code);
  cat->SetID(ArenaRowId(1, z, 0, 0));
  cat->SetDescription((dynamic ? QStringLiteral("Dynamic Zone ") : QStringLiteral("Zone ")) + code);
  arenaCat->AddChildItem(ApplyRowColours(cat));
  const QString thresholdHelp =
      QStringLiteral("Time threshold (in frames) to determine enter/exit event for Zone ") + code;
  // A static zone gets fill, group and a list of shapes. A dynamic one, built after the return
  // below, has an object to follow and a radius in their place.
  if (!dynamic) {
    AddText(cat, QStringLiteral("Name"), QStringLiteral("Name of Zone ") + code, ArenaRowId(1, z, 0, ArenaRow::kName),
            zone->name, false);
    AddColour(cat, QStringLiteral("Outline"), QStringLiteral("Zone %1 outline").arg(code),
              ArenaRowId(1, z, 0, ArenaRow::kOutline), zone->outlineColor, zone->outlineOn);
    AddColour(cat, QStringLiteral("Fill"), QStringLiteral("Zone %1 fill").arg(code),
              ArenaRowId(1, z, 0, ArenaRow::kFill), zone->fillColor, zone->fillOn);
    // The row exists but is not displayed. It keeps its id, so code can still find it.
    AddCheck(cat, QStringLiteral("Hidden"), QStringLiteral("Define if Zone %1 is hidden").arg(code),
             ArenaRowId(1, z, 0, ArenaRow::kHidden), zone->hidden)
        ->SetHidden(true);
    AddCheck(cat, QStringLiteral("Group"), QStringLiteral("Group/ungroup Zone %1 shapes").arg(code),
             ArenaRowId(1, z, 0, ArenaRow::kGroup), zone->grouped);
    auto* threshold = new CThresholdGridItem(QStringLiteral("Time Threshold (frames)"));
    threshold->SetID(ArenaRowId(1, z, 0, ArenaRow::kThreshold));
    threshold->SetDescription(thresholdHelp);
    threshold->SetValue(QString::number(zone->timeThreshold));
    cat->AddChildItem(ApplyRowColours(threshold));
    CZQMPropertyGridItem* shapes =
        AddText(cat, QStringLiteral("Shapes"), QStringLiteral("Shapes included to Zone ") + code,
                ArenaRowId(1, z, 0, ArenaRow::kZoneShapes), QString::number(zone->ShapeCount()), true);
    // Unlike the arena's shape rows, these show units at once when the source is calibrated, with
    // the mean scale for circles.
    for (int i = 0; i < zone->ShapeCount(); ++i) {
      const ZQM_Shape& s = *zone->Shape(i);
      AddText(shapes, ShapeCaption(i + 1, s), QString::asprintf("Shape %d of Zone ", i + 1) + code,
              ArenaRowId(1, z, i + 1, ArenaRow::kZoneShapes), ShapeSizeText(s, *e, true, false, e->GetUseCalib()),
              true);
    }
    return;
  }
  AddText(cat, QStringLiteral("Name"), QStringLiteral("Name of dynamic Zone ") + code,
          ArenaRowId(1, z, 0, ArenaRow::kName), zone->name, false);
  AddColour(cat, QStringLiteral("Outline"), QStringLiteral("Dynamic Zone %1 outline").arg(code),
            ArenaRowId(1, z, 0, ArenaRow::kOutline), zone->outlineColor, zone->outlineOn);
  auto* threshold = new CThresholdGridItem(QStringLiteral("Time Threshold (frames)"));
  threshold->SetID(ArenaRowId(1, z, 0, ArenaRow::kThreshold));
  threshold->SetDescription(thresholdHelp);
  threshold->SetValue(QString::number(zone->timeThreshold));
  cat->AddChildItem(ApplyRowColours(threshold));
  auto* objects = new CZQMCustomEnumItem(QStringLiteral("Available Objects"), 1);
  // Created without choices; FillObjectChoices adds them according to the tracking mode and the
  // objects switched on.
  objects->SetID(ArenaRowId(1, z, 0, ArenaRow::kObjects));
  objects->SetDescription(
      QStringLiteral("Select one of the available objects to use its position as center of circular dynamic Zone ") +
      code);
  cat->AddChildItem(ApplyRowColours(objects));
  // Caption and limits here are those of an uncalibrated source. SetupRadiusItem corrects them
  // before the row is attached.
  auto* radius = new CZQMCustomSliderItem(QStringLiteral("Radius (pixel)"), 10.0f, 200.0f, false);
  radius->SetID(ArenaRowId(1, z, 0, ArenaRow::kRadius));
  radius->SetDescription(QStringLiteral("Radius for dynamic Zone ") + code);
  SetupRadiusItem(*radius, *zone);
  cat->AddChildItem(ApplyRowColours(radius));
}

// Shows the first shape's half width, stored in pixels, as the radius; a zone without a shape
// shows 0. The limits are always 10 to 200 pixels, converted when the source is calibrated.
void CArenaZonesPropWnd::SetupRadiusItem(CZQMCustomSliderItem& item, const ZQM_BasicZOI& zone) {
  SourceEngine* e = Engine();
  if (!e) return;
  Quiet q(m_nQuiet);
  const ZQM_Shape* circle = zone.Shape(0);
  const float r = circle ? circle->halfWidth : 0.0f;
  item.SetPageSize(10);
  if (!RadiusCalibrated(*e)) {
    item.SetIntegerDisplay(true);
    item.SetRange(10, 200);
    item.SetFloatRange(10.0f, 200.0f);
    item.SetCaption(QStringLiteral("Radius (pixel)"));
    item.SetFloatValue(r);
    return;
  }
  const float s = float(e->GetMeanScale());
  item.SetIntegerDisplay(false);
  // The whole-number range is ten times the displayed one, so a slider step is a tenth of a unit.
  // With a scale of 0.5 it runs from 50 to 1000 for 5.0 to 100.0, and a radius of 40 pixels shows
  // as 20.
  item.SetRange(int(100 * s), int(2000 * s));
  // As in the pixel case, the limits are set before the value, so the new value is not set against
  // the old range.
  item.SetFloatRange(10 * s, 200 * s);
  item.SetFloatValue(r * s);
  item.SetCaption(e->GetCalibUnits() != 0 ? QStringLiteral("Radius (in.)") : QStringLiteral("Radius (cm)"));
}

void CArenaZonesPropWnd::UpdateZoneCountItem() {
  const ZQM_Arena* a = Arena();
  if (CZQMPropertyGridItem* item = FindItem(ArenaRowId(0, 0, 0, ArenaRow::kZoneCount)); item && a)
    item->SetValue(QString::number(a->ZoneCount()));
}

bool CArenaZonesPropWnd::IsArenaItemSelected() const {
  const CZQMPropertyGridItem* row = m_pGrid->GetSelectedItem();
  // Goes by the id and not by the place in the tree: zone categories sit below the arena's, but
  // their kind is 1, so they do not count.
  return row && ArenaItemIdKind(row->GetID()) == 0;
}

void CArenaZonesPropWnd::ClearGridSelection() {
  CVideoView* v = View();
  // While arena or zone mode is on, the selected row belongs to what is being edited and has to
  // stay selected.
  if (!v || v->Edit().arenaMode || v->Edit().zoneMode) return;
  m_pGrid->SetSelectedItem(nullptr);
  RedrawGrid();
}

// Switches the rows one by one through their ids, so it must run after the grid has been built.
// Without an arena it returns before the redraw.
void CArenaZonesPropWnd::EnableEditing(bool enable) {
  const ZQM_Arena* a = Arena();
  if (!a) return;
  Quiet q(m_nQuiet);
  auto set = [&](uint32_t id) {
    // The cast passes over ids that have no row as well as rows of another item class, so the list
    // below need not check for either.
    if (auto* item = dynamic_cast<CZQMCustomGridItem*>(FindItem(id))) item->SetEnabled(enable);
  };
  set(ArenaRowId(0, 0, 0, ArenaRow::kName));
  set(ArenaRowId(0, 0, 0, ArenaRow::kGroup));
  set(ArenaRowId(0, 0, 0, ArenaRow::kZoneCount));
  for (int i = 1; i <= a->ShapeCount(); ++i) set(ArenaRowId(0, 0, i, ArenaRow::kArenaShapes));
  for (int z = 0; z < a->ZoneCount(); ++z) {
    const ZQM_BasicZOI* zone = a->Zone(z);
    set(ArenaRowId(1, z, 0, ArenaRow::kName));
    if (zone->kind == kArenaObjectDynamicZone) {
      set(ArenaRowId(1, z, 0, ArenaRow::kRadius));
      // The object list is fetched as its own class here and does not go through the helper above.
      if (auto* objects = dynamic_cast<CZQMCustomEnumItem*>(FindItem(ArenaRowId(1, z, 0, ArenaRow::kObjects))))
        objects->SetEnabled(enable);
      continue;
    }
    set(ArenaRowId(1, z, 0, ArenaRow::kHidden));
    set(ArenaRowId(1, z, 0, ArenaRow::kGroup));
    for (int i = 1; i <= zone->ShapeCount(); ++i) set(ArenaRowId(1, z, i, ArenaRow::kZoneShapes));
    // For the fill row only the colour part is switched; SetEnabled is not called on it.
    if (auto* fill = dynamic_cast<CZQMCustomColorCheckBoxItem*>(FindItem(ArenaRowId(1, z, 0, ArenaRow::kFill))))
      fill->SetColorEnabled(enable);
  }
  RedrawGrid();
}

// ---- objects a dynamic zone follows ----------------------------------------

void CArenaZonesPropWnd::FillObjectChoices(int z, bool markers) {
  // Rebuilds the list from the objects now switched on and selects the one the zone follows. It
  // can also change the zone, so the calls in the code here are made with the engine lock held.
  SourceEngine* e = Engine();
  ZQM_Arena* a = Arena();
  ZQM_BasicZOI* zone = a ? a->Zone(z) : nullptr;
  auto* item = dynamic_cast<CZQMCustomEnumItem*>(FindItem(ArenaRowId(1, z, 0, ArenaRow::kObjects)));
  if (!e || !zone || !item) return;
  Quiet q(m_nQuiet);
  item->ClearConstraints();
  item->AddConstraint(QStringLiteral("N/A"), 1);
  // Values are handed out without gaps. With LEDs 1 and 3 switched on, "N/A" is 1, "LED 1" is 2
  // and "LED 3" is 3.
  int data = 2;
  const int count = markers ? 12 : 3;
  for (int i = 0; i < count; ++i) {
    if (!(markers ? e->GetMarkerActive(i) : e->GetLedActive(i))) continue;
    item->AddConstraint(QString::asprintf(markers ? "Marker %d" : "LED %d", i + 1), data++);
  }
  // A reference into the zone, so the assignment further down changes the model and not a copy.
  int& followed = markers ? zone->markerNumber : zone->ledNumber;
  if (followed >= 0) {
    // The stored number is 0-based, so 2 looks for "LED 3". The search goes by text because an
    // object's value shifts when others are switched on or off.
    const QString name = QString::asprintf(markers ? "Marker %d" : "LED %d", followed + 1);
    bool found = false;
    for (const auto& c : item->GetConstraints())
      if (c.text == name) {
        item->SetEnum(c.value);
        found = true;
      }
    if (found) return;
    // The object is no longer switched on: the zone follows nothing.
    followed = -1;
  }
  item->SetEnum(1);
}

// Only displays: unlike FillObjectChoices it leaves both the choices and the zone alone. A
// followed object missing from the list shows as "N/A" while the zone keeps its number.
void CArenaZonesPropWnd::ShowObjectOfZone(CZQMCustomEnumItem& item, const ZQM_BasicZOI& zone, bool markers) {
  Quiet q(m_nQuiet);
  const int followed = markers ? zone.markerNumber : zone.ledNumber;
  const QString name = QString::asprintf(markers ? "Marker %d" : "LED %d", followed + 1);
  int value = 1;
  if (followed >= 0)
    for (const auto& c : item.GetConstraints())
      if (c.text == name) value = c.value;
  item.SetEnum(value);
  item.Redraw();
}

void CArenaZonesPropWnd::UpdateDynamicZoneObjectItem(int mode, int z) {
  const ZQM_Arena* a = Arena();
  auto* item = FindItem(ArenaRowId(1, z, 0, ArenaRow::kObjects));
  if (!a || !item) return;
  Quiet q(m_nQuiet);
  // These two modes have no single object to choose, so the row is hidden. Its choices stay as
  // they are and are refilled when a later call shows the row again.
  if (mode == TrackingModeState::kModeNone || mode == TrackingModeState::kModeWholeBody) {
    item->SetHidden(true);
    return;
  }
  item->SetHidden(false);
  FillObjectChoices(z, mode != TrackingModeState::kModeLeds);
}

void CArenaZonesPropWnd::UpdateDynamicZoneObjectItems() {
  SourceEngine* e = Engine();
  if (!e) return;
  {
    // The lock covers the walk over the zones and is released before the redraw.
    std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
    const ZQM_Arena* a = e->GetArena();
    const int mode = ApplicationMode();
    for (int z = 0; a && z < a->ZoneCount(); ++z)
      if (a->Zone(z)->kind == kArenaObjectDynamicZone) UpdateDynamicZoneObjectItem(mode, z);
  }
  RedrawGrid();
}

void CArenaZonesPropWnd::RefreshDynamicZoneObjectChoices() {
  SourceEngine* e = Engine();
  if (!e) return;
  const int mode = ApplicationMode();
  // Only refills the choices; whether a row is hidden is left to UpdateDynamicZoneObjectItem. In
  // modes below kModeLeds just the redraw remains.
  if (mode >= TrackingModeState::kModeLeds) {
    std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
    const ZQM_Arena* a = e->GetArena();
    for (int z = 0; a && z < a->ZoneCount(); ++z)
      if (a->Zone(z)->kind == kArenaObjectDynamicZone) FillObjectChoices(z, mode != TrackingModeState::kModeLeds);
  }
  RedrawGrid();
}

// ---- size texts ------------------------------------------------------------------

void CArenaZonesPropWnd::UpdateArenaShapeSizeText(int i) {
  const SourceEngine* e = Engine();
  const ZQM_Arena* a = Arena();
  const ZQM_Shape* s = a ? a->Shape(i) : nullptr;
  // The shape is reached through the engine's arena, so a shape that was found also means the
  // engine is there. Arena circles use the horizontal scale here, polygons the box of their drawn
  // points.
  if (CZQMPropertyGridItem* row = FindItem(ArenaRowId(0, 0, i + 1, ArenaRow::kArenaShapes)); row && s)
    row->SetValue(ShapeSizeText(*s, *e, false, true, e->GetUseCalib()));
}

// Zone circles use the mean scale. The caller decides whether polygons are measured by their drawn
// box.
void CArenaZonesPropWnd::UpdateZoneShapeSizeTexts(int z, bool drawnBox) {
  const SourceEngine* e = Engine();
  const ZQM_Arena* a = Arena();
  const ZQM_BasicZOI* zone = a ? a->Zone(z) : nullptr;
  if (!zone) return;
  for (int i = 0; i < zone->ShapeCount(); ++i)
    if (CZQMPropertyGridItem* row = FindItem(ArenaRowId(1, z, i + 1, ArenaRow::kZoneShapes)))
      row->SetValue(ShapeSizeText(*zone->Shape(i), *e, true, drawnBox, e->GetUseCalib()));
}

void CArenaZonesPropWnd::RefreshShapeSizeTextsLocked(bool drawnBox) {
  const ZQM_Arena* a = Arena();
  if (!a) return;
  for (int i = 0; i < a->ShapeCount(); ++i) UpdateArenaShapeSizeText(i);
  for (int z = 0; z < a->ZoneCount(); ++z) {
    const ZQM_BasicZOI* zone = a->Zone(z);
    if (zone->kind != kArenaObjectDynamicZone) {
      // A dynamic zone has no shape rows; its size appears in the radius row, which needs new
      // limits and a new caption when the scale changes.
      UpdateZoneShapeSizeTexts(z, drawnBox);
    } else if (auto* radius = dynamic_cast<CZQMCustomSliderItem*>(FindItem(ArenaRowId(1, z, 0, ArenaRow::kRadius)))) {
      SetupRadiusItem(*radius, *zone);
    }
  }
}

void CArenaZonesPropWnd::RefreshShapeSizeTexts() {
  SourceEngine* e = Engine();
  if (!e) return;
  std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
  RefreshShapeSizeTextsLocked(true);
  RedrawGrid();
}

// Differs from RefreshShapeSizeTexts in three ways: arena circles take the mean scale, polygons
// are measured by their half extents, and radius rows are not touched.
void CArenaZonesPropWnd::RefreshAllShapeSizeTexts() {
  SourceEngine* e = Engine();
  if (!e) return;
  std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
  const ZQM_Arena* a = e->GetArena();
  if (!a) return;
  for (int i = 0; i < a->ShapeCount(); ++i)
    if (CZQMPropertyGridItem* row = FindItem(ArenaRowId(0, 0, i + 1, ArenaRow::kArenaShapes)))
      row->SetValue(ShapeSizeText(*a->Shape(i), *e, true, false, e->GetUseCalib()));
  for (int z = 0; z < a->ZoneCount(); ++z)
    if (a->Zone(z)->kind != kArenaObjectDynamicZone) UpdateZoneShapeSizeTexts(z, false);
  RedrawGrid();
}

// ---- rows kept in step ------------------------------------------------------------

uint32_t ShapeRowId(int zone, int shape) {
  // A negative zone stands for the arena. The 0-based shape index becomes the 1-based number used
  // in row ids, so shape 0 is row 1.
  return zone < 0 ? ArenaRowId(0, 0, shape + 1, ArenaRow::kArenaShapes)
                  : ArenaRowId(1, zone, shape + 1, ArenaRow::kZoneShapes);
}

// Shows a size handed in by the caller, so the row can differ from the stored extents. The model
// only supplies the shape's type. Width and height are whole extents in pixels.
void CArenaZonesPropWnd::ShowShapeSize(int zone, int shape, double width, double height) {
  const SourceEngine* e = Engine();
  const ZQM_Arena* a = Arena();
  const ZQM_BasicZOI* target = !a ? nullptr : zone < 0 ? a : a->Zone(zone);
  const ZQM_Shape* s = target ? target->Shape(shape) : nullptr;
  CZQMPropertyGridItem* row = FindItem(ShapeRowId(zone, shape));
  if (!e || !s || !row) return;
  Quiet q(m_nQuiet);
  row->SetValue(SizeText(s->type == kArenaObjectCircle, width, height, *e, true, e->GetUseCalib()));
  row->Redraw();
}

void CArenaZonesPropWnd::SelectShapeRow(int zone, int shape) {
  // Without a shape, the arena falls back to its category, while a zone selects nothing.
  CZQMPropertyGridItem* row = shape >= 0 ? FindItem(ShapeRowId(zone, shape)) : zone < 0 ? ArenaCategory() : nullptr;
  if (!row) return;
  // The view picked it: the selection is not sent back to the view.
  Quiet q(m_nQuiet);
  // The parent is expanded first so that the selected row is not hidden in a closed branch.
  if (CZQMPropertyGridItem* parent = dynamic_cast<CZQMPropertyGridItem*>(row->parent())) parent->Expand();
  m_pGrid->SetSelectedItem(row);
}

void CArenaZonesPropWnd::OnArenaShapeAdded() {
  SourceEngine* e = Engine();
  const ZQM_Arena* a = Arena();
  CZQMPropertyGridItem* shapes = FindItem(ArenaRowId(0, 0, 0, ArenaRow::kArenaShapes));
  if (!e || !a || !shapes) return;
  Quiet q(m_nQuiet);
  shapes->SetValue(View() ? QString::number(a->ShapeCount()) : QStringLiteral("0"));
  // The new shape is already in the model as the last one, so the count is also its 1-based
  // number.
  const int n = a->ShapeCount();
  if (n == 0) return;
  CZQMPropertyGridItem* row =
      AddText(shapes, ShapeCaption(n, *a->Shape(n - 1)), QString::asprintf("Shape %d of Arena", n),
              ArenaRowId(0, 0, n, ArenaRow::kArenaShapes), ShapeSizeText(*a->Shape(n - 1), *e, false, false, false), true);
  shapes->Expand();
  row->Select();
}

// Call after the shape has been added to the zone. A dynamic zone has no Shapes row, so for it
// nothing happens.
void CArenaZonesPropWnd::OnZoneShapeAdded(int z) {
  SourceEngine* e = Engine();
  const ZQM_Arena* a = Arena();
  const ZQM_BasicZOI* zone = a && z >= 0 ? a->Zone(z) : nullptr;
  CZQMPropertyGridItem* shapes = FindItem(ArenaRowId(1, z, 0, ArenaRow::kZoneShapes));
  if (!e || !zone || !shapes) return;
  Quiet q(m_nQuiet);
  const int n = zone->ShapeCount();
  shapes->SetValue(QString::number(n));
  if (n == 0) return;
  CZQMPropertyGridItem* row = AddText(shapes, ShapeCaption(n, *zone->Shape(n - 1)),
                                      QString::asprintf("Shape %d of Zone ", n) + zone->code,
                                      ArenaRowId(1, z, n, ArenaRow::kZoneShapes),
                                      ShapeSizeText(*zone->Shape(n - 1), *e, true, false, e->GetUseCalib()), true);
  shapes->Expand();
  row->Select();
}

namespace {
// Removes shape row i + 1 under `shapes` and numbers the later rows down.
void RemoveShapeRow(CZQMPropertyGridItem* shapes, int kind, int zone, int type, int i, int countBefore) {
  if (!shapes) return;
  // Runs backwards because Remove shortens the child list, which would make a forward loop skip
  // the row that moves up.
  for (int c = shapes->GetChildCount() - 1; c >= 0; --c) {
    CZQMPropertyGridItem* row = shapes->GetChild(c);
    const int n = ArenaItemIdSubIndex(row->GetID());
    if (n == i + 1) {
      row->Remove();
    }
  }
  for (int c = 0; c < shapes->GetChildCount(); ++c) {
    CZQMPropertyGridItem* row = shapes->GetChild(c);
    const int n = ArenaItemIdSubIndex(row->GetID());
    // Later rows move down only after the removal, so no two rows share an id. Removing the first
    // of three shapes turns numbers 2 and 3 into 1 and 2, and "3: " at the start of a caption into
    // "2: ".
    if (n <= i + 1) continue;
    row->SetID(ArenaRowId(kind, zone, n - 1, type));
    const QString caption = row->GetCaption();
    row->SetCaption(QString::asprintf("%d:", n - 1) + caption.mid(caption.indexOf(':') + 1));
  }
  // The count passed in is the one from before the removal, hence one less.
  shapes->SetValue(QString::number(countBefore - 1));
}
}  // namespace

void CArenaZonesPropWnd::RemoveZoneShapeItem(int z, int i) {
  const ZQM_Arena* a = Arena();
  const ZQM_BasicZOI* zone = a ? a->Zone(z) : nullptr;
  if (!zone) return;
  Quiet q(m_nQuiet);
  // ShapeCount is taken as the count before the removal, so this has to be called while the zone
  // still holds the shape.
  RemoveShapeRow(FindItem(ArenaRowId(1, z, 0, ArenaRow::kZoneShapes)), 1, z, ArenaRow::kZoneShapes, i,
                 zone->ShapeCount());
}

void ClearArenaShapeItems(int source) {
  CArenaZonesPropWnd* w = ArenaZonesPropWnd(source);
  const ZQM_Arena* a = ArenaOf(source);
  if (!w) return;
  CZQMPropertyGridItem* shapes = w->FindItem(ArenaRowId(0, 0, 0, ArenaRow::kArenaShapes));
  if (!shapes) return;
  // Takes the first child until none is left, since each removal moves the others up.
  while (shapes->GetChildCount() > 0) {
    CZQMPropertyGridItem* row = shapes->GetChild(0);
    row->Remove();
  }
  // The number comes from the model, so it reads 0 only if the shapes are gone there too or there
  // is no arena.
  shapes->SetValue(QString::number(a ? a->ShapeCount() : 0));
}

void RemoveArenaCategoryItem(int source) {
  CArenaZonesPropWnd* w = ArenaZonesPropWnd(source);
  if (!w) return;
  if (CZQMPropertyGridItem* cat = w->FindItem(ArenaRowId(0, 0, 0, 0))) {
    cat->Remove();
  }
}

// Has to run while the model still contains the zone: the loop below goes up to the old count, and
// the count row is set to one less.
void RemoveZoneItems(int source, int zone) {
  CArenaZonesPropWnd* w = ArenaZonesPropWnd(source);
  const ZQM_Arena* a = ArenaOf(source);
  if (!w || !a) return;
  if (CZQMPropertyGridItem* cat = w->FindItem(ArenaRowId(1, zone, 0, 0))) {
    cat->Remove();
  }
  // Every later zone's rows, shape rows included, move down one index.
  for (int i = zone + 1; i < a->ZoneCount(); ++i) {
    CZQMPropertyGridItem* cat = w->FindItem(ArenaRowId(1, i, 0, 0));
    if (!cat) continue;
    std::vector<CZQMPropertyGridItem*> rows{cat};
    // The list grows while it is walked: each row adds its children, so the whole branch is
    // reached. An index is used because push_back may move the elements.
    for (size_t k = 0; k < rows.size(); ++k) {
      CZQMPropertyGridItem* row = rows[k];
      const uint32_t id = row->GetID();
      row->SetID(ArenaRowId(1, i - 1, ArenaItemIdSubIndex(id), ArenaItemIdType(id)));
      for (int c = 0; c < row->GetChildCount(); ++c) rows.push_back(row->GetChild(c));
    }
  }
  if (CZQMPropertyGridItem* count = w->FindItem(ArenaRowId(0, 0, 0, ArenaRow::kZoneCount)))
    count->SetValue(QString::number(a->ZoneCount() - 1));
}

// ---- notifications ------------------------------------------------------------

bool CArenaZonesPropWnd::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_pGrid->GetView() && event->type() == QEvent::KeyRelease &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    // The key is swallowed only when the delete was handled; otherwise it goes on to the base
    // class.
    if (OnDeleteKey()) return true;
  }
  return CPropWnd::eventFilter(watched, event);
}

void CArenaZonesPropWnd::OnInplaceTextChanged(CZQMPropertyGridInplaceEdit* edit) {
  if (!View() || !edit || !edit->GetItem()) return;
  // Only the row type is tested, so the limit holds for the arena's name and for zone names alike.
  if (ArenaItemIdType(edit->GetItem()->GetID()) == ArenaRow::kName) LimitInplaceEditText(edit, ArenaRow::kNameLimit);
}

// ---- pane -------------------------------------------------------------------------

void RegisterArenaPaneCommands() {
  using namespace ArenaPaneCmd;
  static const struct {
    unsigned id;
    const char* text;
    const char* tip;
  } commands[] = {
      {kAddArena, "Add arena", "Add arena"},
      {kAddStaticZone, "Add static zone", "Add static zone to current arena"},
      {kAddDynamicZone, "Add dynamic zone", "Add dynamic zone to current arena"},
      {kDelete, "Delete", "Delete arena or zone"},
      {kDrawCircle, "Circle", "Draw Circle"},
      {kDrawEllipse, "Ellipse", "Draw Ellipse"},
      {kDrawRectangle, "Rectangle", "Draw Rectangle"},
      {kDrawPolygon, "Polygon", "Draw Polygon"},
      {kUnion, "Union", "Union shapes"},
      {kIntersect, "Intersect", "Intersect shapes"},
      {kSubtract, "Subtract", "Subtract shapes"},
      {kXor, "XOR", "XOR shapes"},
  };
  // The static initialiser runs on the first call only, so creating a pane for each source
  // registers the commands and the toolbar once.
  static const bool once = [] {
    std::vector<unsigned> ids;
    for (const auto& c : commands) {
      zorvcmd::RegisterCommand(c.id, QString::fromLatin1(c.text), QKeySequence(), QString::fromLatin1(c.tip));
      ids.push_back(c.id);
    }
    zorvcmd::RegisterToolBar(kToolBar, ids);
    return true;
  }();
  (void)once;
}

// The index is used directly to pick the pane id, so it must be a valid source slot. The title
// counts from 1: source 0 is "Scenes 1". The toolbar has to be registered before SetToolBar refers
// to it.
CArenaZonesPropPane::CArenaZonesPropPane(int sourceIndex)
    : CPropPane(kArenaZonesPaneIds[sourceIndex], QStringLiteral("Scenes %1").arg(sourceIndex + 1), QSize(300, 500)),
      m_nSource(sourceIndex) {
  RegisterArenaPaneCommands();
  SetToolBar(ArenaPaneCmd::kToolBar, QStringLiteral("Tools"));
}

QWidget* CArenaZonesPropPane::CreateClientWnd(QWidget* parent) {
  auto* wnd = new CArenaZonesPropWnd(parent, m_nSource);
  // Stored before the grid is built, since GetArenaWindow and the command handlers reach the
  // window through this pointer.
  m_pWnd = wnd;
  wnd->RebuildGrid();
  return wnd;
}

CArenaZonesPropWnd* CArenaZonesPropPane::GetArenaWindow() const {
  // The cast holds because CreateClientWnd stores no other type here. The result is null until the
  // window has been created.
  return static_cast<CArenaZonesPropWnd*>(m_pWnd.data());
}

// The window is asked first; the base class gets what it does not handle, or everything while
// there is no window. OnUpdateCommand follows the same order, so a button's state and its action
// come from the same place.
bool CArenaZonesPropPane::OnCommand(unsigned id) {
  if (CArenaZonesPropWnd* w = GetArenaWindow(); w && w->OnCommand(id)) return true;
  return CPropPane::OnCommand(id);
}

bool CArenaZonesPropPane::OnUpdateCommand(unsigned id, CZorvCmdUI& ui) {
  if (CArenaZonesPropWnd* w = GetArenaWindow(); w && w->OnUpdateCommand(id, ui)) return true;
  return CPropPane::OnUpdateCommand(id, ui);
}

// An id outside the table gives null; otherwise the caller receives a newly created pane.
CZorvPane* CreateArenaZonesPane(unsigned paneId) {
  for (int s = 0; s < 8; ++s)
    if (kArenaZonesPaneIds[s] == paneId) return new CArenaZonesPropPane(s);
  return nullptr;
}

bool ChooseZoneColour(QColor& colour) {
  const ArenaPaneHooks& h = GetArenaPaneHooks();
  // An installed chooser replaces the dialog entirely, and its answer is passed on as it is.
  if (h.chooseColor) return h.chooseColor(colour);
  const QColor chosen = QColorDialog::getColor(colour, nullptr, QString());
  // A cancelled dialog returns an invalid colour. The caller's colour is then left alone, and
  // false keeps ApplyColourRule from storing anything.
  if (!chosen.isValid()) return false;
  colour = chosen;
  return true;
}
