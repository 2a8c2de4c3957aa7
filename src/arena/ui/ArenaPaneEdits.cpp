// What the arena pane does with its grid's notifications: a selected row
// puts the arena or a zone into editing on the video view; a changed value
// is checked (refusals asked before any lock is taken), applied under the
// engine lock, carried to the other sources where they are kept alike, and
// the changed sections of the experiment's settings are rewritten.
#include <QColor>
#include <mutex>

#include "app/ZorvUtil.h"
#include "arena/ui/ArenaPaneSteps.h"
#include "arena/ui/CArenaZonesPropPane.h"
#include "experiments/ZQM_ExperimentList.h"
#include "panes/ZQMCheckBoxItems.h"
#include "panes/ZQMCustomGridItem.h"
#include "panes/ZQMSliderItems.h"
#include "video/VideoSourceTable.h"

using namespace arenapane;

namespace {

// Carries the user's work in the grid over to the arena model, the video view and the settings. A
// notification is routed by the row's packed id: kind 0 is the arena, kind 1 a zone, the index
// names the zone, and a sub-index above 0 names a shape. Selections fill the view's
// VideoEditState, where arena mode and zone mode exclude each other. Value edits go on by row type
// to a handler that stores the value and then has views and settings follow. A refused edit puts
// the model's value back into the row.
constexpr uint16_t kArenaSection = 10022, kStaticZoneSection = 10076, kDynamicZoneSection = 10077;
constexpr uint16_t kCircleSection = 10025;

// The three numbers are source, zone index and shape index, with -1 for a level that does not
// apply: an arena passes (source, -1, -1), a zone (source, z, -1), and a dynamic zone's circle
// (source, z, 0).
void RewriteSection(uint16_t tag, int a, int b, int c) {
  CallHost(GetVideoViewHost().updateExperimentSettingsSection, int(tag), a, b, c);
}

uint16_t ZoneSection(const ZQM_BasicZOI& zone) {
  return zone.kind == kArenaObjectDynamicZone ? kDynamicZoneSection : kStaticZoneSection;
}


// The integer of a text's leading digits (0 when none).
int LeadingNumber(const QString& text) {
  // The bound on value keeps the sum inside an int: the last step starts from at most 99999999 and
  // ends at 999999999. Further digits are dropped, so "12345678901" gives 123456789.
  int n = 0, value = 0;
  while (n < text.size() && text[n].isDigit() && value < 100000000) value = value * 10 + text[n++].digitValue();
  return value;
}

// The object number a choice names ("LED 3" gives 3, "N/A" 0).
int ChosenObject(const CZQMCustomEnumItem& item, const QString& prefix) {
  // The item's value is only a position among the choices on offer, so the object number has to be
  // read back from the text. With marker 5 alone switched on, its value is 2 but "Marker 5" gives
  // 5.
  for (const auto& c : item.GetConstraints())
    if (c.value == item.GetEnum()) return c.text.startsWith(prefix) ? LeadingNumber(c.text.mid(prefix.size())) : 0;
  // Reached when the current value matches no choice; it then counts as "N/A".
  return 0;
}

// Whether a dynamic zone of source s may follow `object` (-1: nothing):
// not while a zone event on it uses exactly that LED or marker as its
// object. When it may, the zone events on the zone start again.
bool CanUseObjectOn(int s, int zone, int object, bool markers) {
  // "N/A" arrives here as -1. It conflicts with no event, and the zone's events are not restarted
  // for it.
  if (object < 0) return true;
  bool allowed = true;
  std::vector<int> reset;
  // Events are first only collected and then reset once the whole list has passed, so a refusal
  // leaves each of them as it was.
  UnderLock(s, [&](SourceEngine& e) {
    for (int i = 0; i < e.GetTrackEventCount(); ++i) {
      if (e.GetEventTarget(i) != 0 || e.GetEventZoneNumber(i) != zone) continue;
      const int used = markers ? e.GetEventActiveMarker(i) : e.GetEventActiveLed(i);
      // An event that works on the averaged centre of gravity does not block the choice, whatever
      // object number it holds, but it is still restarted with the others.
      if (!e.GetEventUseAveragedCentGrav(i) && used == object) allowed = false;
      reset.push_back(i);
    }
    if (!allowed) return;
    for (int i : reset) e.ResetEventAndOutput(i);
  });
  if (!allowed) return false;
  // The hooks run after the lock is released, from the indices gathered under it.
  for (int i : reset) CallHost(GetArenaPaneHooks().clearActiveEvent, s, i);
  return true;
}

}  // namespace

// More than a question: when the answer is true for a real object, the zone's events have already
// been reset. Ask only when the object is about to be assigned. The number is 0-based, so 2 stands
// for "LED 3".
bool CArenaZonesPropWnd::CanUseLedForZone(int zone, int led) { return CanUseObjectOn(m_nSource, zone, led, false); }
bool CArenaZonesPropWnd::CanUseMarkerForZone(int zone, int marker) {
  return CanUseObjectOn(m_nSource, zone, marker, true);
}

void CArenaZonesPropWnd::RedrawView() {
  if (CVideoView* v = View()) v->Redraw();
}

// While even one source records, the track views are left alone. The flag is handed on to the
// hook: group changes pass true, outline changes false.
void CArenaZonesPropWnd::RefreshTrackViews(bool single) {
  if (!IsAnySourceRecording()) CallHost(GetArenaPaneHooks().invalidateTrackViews, single);
}

// ---- notifications --------------------------------------------------------------

void CArenaZonesPropWnd::OnItemValueChanged(CZQMPropertyGridItem* row) {
  if (!row) return;
  CVideoView* v = View();
  const ZQM_Arena* a = Arena();
  if (!v) {
    // Nothing is edited without the view: the row shows the model again.
    RestoreRow(row);
    return;
  }
  v->SyncArena();
  const uint32_t id = row->GetID();
  // A zone row whose index is past the zone count matches neither branch, so nothing is applied
  // and the grid is just redrawn.
  if (ArenaItemIdKind(id) == 1 && a && ArenaItemIdIndex(id) < a->ZoneCount())
    ApplyZoneEdit(row);
  else if (ArenaItemIdKind(id) == 0 && a)
    ApplyArenaEdit(row);
  m_pGrid->RedrawGrid();
}

// Selection is ignored only when all sources record; one idle source is enough to let it through.
// The view is synced first because both handlers take the arena from the view, not from the
// engine.
void CArenaZonesPropWnd::OnSelectionChanged(CZQMPropertyGridItem* row) {
  CVideoView* v = View();
  const ZQM_Arena* a = Arena();
  if (!row || !v || !a || AreAllSourcesRecording()) return;
  v->SyncArena();
  const uint32_t id = row->GetID();
  if (ArenaItemIdKind(id) == 1 && a->Zone(ArenaItemIdIndex(id)))
    SelectZoneInView(row);
  else if (ArenaItemIdKind(id) == 0)
    SelectArenaInView(row);
  m_pGrid->RedrawGrid();
}

// Every handle hidden, then shape n's (1-based; 0 none) shown unless the
// target is grouped, or the target's own when it is; the shape's operation
// becomes the view's. Returns the selected shape index (-1 none).
int CArenaZonesPropWnd::ShowSelection(ZQM_Arena& a, ZQM_BasicZOI& target, int n, int& operation) {
  // The arena's handles are all hidden first, so those of an earlier selection, in the arena or
  // another zone, do not stay on screen. The target may be the arena itself, which is also a
  // ZQM_BasicZOI.
  int selected = -1;
  UnderLock(m_nSource, [&](SourceEngine&) {
    a.HideAllHandles();
    // n is the row's sub-index: 0 for rows such as the name, 3 for the third shape, which gives
    // Shape(2) and a result of 2. Without a shape the operation keeps its former value.
    if (ZQM_Shape* s = n > 0 ? target.Shape(n - 1) : nullptr) {
      selected = n - 1;
      if (!target.grouped) s->handlesShown = true;
      operation = s->operation;
    }
    if (target.grouped) target.areaHandlesShown = true;
  });
  return selected;
}

// Clears the zone part of the edit state before the handles are shown, so the view is never left
// with both an arena and a zone selected. The arena is passed twice because it is both the owner
// of all handles and the target.
void CArenaZonesPropWnd::SelectArenaInView(CZQMPropertyGridItem* row) {
  CVideoView* v = View();
  ZQM_Arena* a = v ? v->Arena() : nullptr;
  if (!a) return;
  VideoEditState& e = v->Edit();
  e.arenaMode = true;
  e.zoneMode = false;
  e.selectedZoneShape = -1;
  e.selectedZone = nullptr;
  e.selectedZoneIndex = -1;
  e.selectedArenaShape = ShowSelection(*a, *a, ArenaItemIdSubIndex(row->GetID()), e.operation);
  v->DrawArenaAndZones(a);
}

void CArenaZonesPropWnd::SelectZoneInView(CZQMPropertyGridItem* row) {
  CVideoView* v = View();
  ZQM_Arena* a = v ? v->Arena() : nullptr;
  const int z = ArenaItemIdIndex(row->GetID());
  ZQM_BasicZOI* zone = a ? a->Zone(z) : nullptr;
  if (!zone) return;
  VideoEditState& e = v->Edit();
  e.arenaMode = false;
  e.selectedArenaShape = -1;
  // The zone is made the view's current one before the kind is looked at, so this holds for
  // dynamic zones too.
  v->SetSelectedZone(z);
  // A dynamic zone offers no shape editing: both modes end up false, ShowSelection is not run and
  // the arena is not drawn from here.
  if (zone->kind == kArenaObjectDynamicZone) {
    e.zoneMode = false;
    return;
  }
  e.zoneMode = true;
  e.selectedZoneShape = ShowSelection(*a, *zone, ArenaItemIdSubIndex(row->GetID()), e.operation);
  v->DrawArenaAndZones(a);
}

// ---- rows shown again ----------------------------------------------------------

void CArenaZonesPropWnd::RestoreRow(CZQMPropertyGridItem* row) {
  // Writes the model's value back into a row, which is how a refused edit disappears from the
  // grid. The row type and the item class together tell which field belongs to the row.
  SourceEngine* e = Engine();
  ZQM_Arena* a = e ? e->GetArena() : nullptr;
  if (!row || !a) return;
  const uint32_t id = row->GetID();
  const ZQM_BasicZOI* target = ArenaItemIdKind(id) == 0 ? a : a->Zone(ArenaItemIdIndex(id));
  // Shape rows have a sub-index above 0 and show read-only size texts, so there is no edit in them
  // to take back.
  if (!target || ArenaItemIdSubIndex(id) != 0) return;
  Quiet q(m_nQuiet);
  std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
  const int type = ArenaItemIdType(id);
  const bool arenaRow = ArenaItemIdKind(id) == 0;
  if (type == ArenaRow::kName) {
    row->SetValue(target->name);
  } else if (auto* colour = dynamic_cast<CZQMCustomColorCheckBoxItem*>(row)) {
    const bool outline = type == ArenaRow::kOutline;
    const ZQM_ColorBytes& c = outline ? target->outlineColor : target->fillColor;
    colour->SetColor(c.red, c.green, c.blue);
    colour->SetCheck(outline ? target->outlineOn : target->fillOn);
  } else if (auto* check = dynamic_cast<CZQMCustomCheckBoxItem*>(row)) {
    // The Hidden and Group rows share this item class; only the row type tells them apart.
    check->SetCheck(type == ArenaRow::kHidden ? target->hidden : target->grouped);
  } else if (!arenaRow && type == ArenaRow::kThreshold) {
    row->SetValue(QString::number(target->timeThreshold));
  } else if (auto* radius = dynamic_cast<CZQMCustomSliderItem*>(row)) {
    SetupRadiusItem(*radius, *target);
  } else if (auto* objects = dynamic_cast<CZQMCustomEnumItem*>(row)) {
    ShowObjectOfZone(*objects, *target, ApplicationMode() != TrackingModeState::kModeLeds);
  }
  row->Redraw();
}

// ---- colour rule ------------------------------------------------------------------

bool CArenaZonesPropWnd::ApplyColourRule(CZQMCustomColorCheckBoxItem& row, ZQM_BasicZOI& target, bool outline) {
  // One colour row reports two kinds of edit: a click on the colour and a change of the tick. The
  // clicked flag is cleared before the dialog opens, so that after a cancel the next notification
  // is again read as a tick. A false result tells the caller that nothing changed and that redraws
  // and rewriting can be skipped.
  if (row.IsColorClicked()) {
    row.SetColorClicked(false);
    const ZQM_ColorBytes& now = outline ? target.outlineColor : target.fillColor;
    QColor colour(now.red, now.green, now.blue);
    // The dialog is shown with no engine lock held.
    if (!ChooseZoneColour(colour)) return false;
    UnderLock(m_nSource, [&](SourceEngine&) {
      if (outline)
        target.SetOutlineColor(uint8_t(colour.red()), uint8_t(colour.green()), uint8_t(colour.blue()));
      else
        target.SetFillColor(uint8_t(colour.red()), uint8_t(colour.green()), uint8_t(colour.blue()));
    });
    // The row takes its colour from the target after the setter has run, so it shows what was
    // stored and not what was chosen. Quiet marks this as a change made by code.
    Quiet q(m_nQuiet);
    const ZQM_ColorBytes& stored = outline ? target.outlineColor : target.fillColor;
    row.SetColor(stored.red, stored.green, stored.blue);
    row.Redraw();
    return true;
  }
  UnderLock(m_nSource, [&](SourceEngine&) {
    const bool on = row.GetCheck();
    (outline ? target.outlineOn : target.fillOn) = on;
    // Switching off changes the flag alone. The target keeps its colour for the next time it is
    // switched on.
    if (!on) return;
    if (outline)
      target.SetOutlineColor(uint8_t(row.GetRed()), uint8_t(row.GetGreen()), uint8_t(row.GetBlue()));
    else
      target.SetFillColor(uint8_t(row.GetRed()), uint8_t(row.GetGreen()), uint8_t(row.GetBlue()));
  });
  return true;
}

// ---- arena edits -----------------------------------------------------------------

void CArenaZonesPropWnd::ApplyArenaEdit(CZQMPropertyGridItem* row) {
  ZQM_Arena* a = Arena();
  const uint32_t id = row->GetID();
  // Shape rows of the arena only display sizes, so a change reported for one is ignored.
  if (ArenaItemIdSubIndex(id) != 0) return;
  switch (ArenaItemIdType(id)) {
    case ArenaRow::kName: {
      const QString value = row->GetValue();
      if (IsBlankText(value)) {
        Warn(QStringLiteral("Arena name can not be blank."));
        RestoreRow(row);
        return;
      }
      UnderLock(m_nSource, [&](SourceEngine&) { a->name = value; });
      RewriteSection(kArenaSection, m_nSource, -1, -1);
      return;
    }
    case ArenaRow::kOutline:
      // An outline change reaches the video view and the track views; the fill case below redraws
      // the video view only. Both skip all of it when the colour dialog was cancelled.
      if (auto* c = dynamic_cast<CZQMCustomColorCheckBoxItem*>(row); c && ApplyColourRule(*c, *a, true)) {
        RedrawView();
        RefreshTrackViews(false);
        RewriteSection(kArenaSection, m_nSource, -1, -1);
      }
      return;
    case ArenaRow::kFill:
      if (auto* c = dynamic_cast<CZQMCustomColorCheckBoxItem*>(row); c && ApplyColourRule(*c, *a, false)) {
        RedrawView();
        RewriteSection(kArenaSection, m_nSource, -1, -1);
      }
      return;
    case ArenaRow::kGroup:
      if (auto* c = dynamic_cast<CZQMCustomCheckBoxItem*>(row)) {
        // The group flag and the shared handles change in one step under the lock, so the engine
        // side cannot meet one without the other.
        UnderLock(m_nSource, [&](SourceEngine&) { a->grouped = a->areaHandlesShown = c->GetCheck(); });
        RedrawView();
        RewriteSection(kArenaSection, m_nSource, -1, -1);
        RefreshTrackViews(true);
      }
      return;
    default: return;
  }
}

// ---- zone edits -------------------------------------------------------------------

void CArenaZonesPropWnd::ApplyZoneEdit(CZQMPropertyGridItem* row) {
  ZQM_Arena* a = Arena();
  const uint32_t id = row->GetID();
  const int z = ArenaItemIdIndex(id);
  ZQM_BasicZOI* zone = a ? a->Zone(z) : nullptr;
  if (!zone || ArenaItemIdSubIndex(id) != 0) return;
  // Taken from the zone's kind once, so that each case below rewrites the section the zone is
  // stored in.
  const uint16_t section = ZoneSection(*zone);
  switch (ArenaItemIdType(id)) {
    case ArenaRow::kName: {
      const QString value = row->GetValue();
      QString refusal;
      if (IsBlankText(value)) refusal = QStringLiteral("Zone name can not be blank.");
      // The loop stops at the first refusal. The zone itself is skipped, so confirming an
      // unchanged name passes. The comparison is exact, which makes "Left" and "left" two
      // different names.
      for (int i = 0; refusal.isEmpty() && i < a->ZoneCount(); ++i)
        if (i != z && a->Zone(i)->name == value) refusal = QStringLiteral("Zone name must be unique.");
      if (!refusal.isEmpty()) {
        Warn(refusal);
        RestoreRow(row);
        return;
      }
      UnderLock(m_nSource, [&](SourceEngine&) { zone->name = value; });
      // Event lists and zone name cells show the name as well, so they are refreshed after it is
      // stored and the lock released.
      CallHost(GetArenaPaneHooks().refreshEventZoneLists, m_nSource);
      CallHost(GetArenaPaneHooks().updateZoneNameCells, m_nSource, z);
      RewriteSection(section, m_nSource, z, -1);
      return;
    }
    case ArenaRow::kOutline:
      if (auto* c = dynamic_cast<CZQMCustomColorCheckBoxItem*>(row); c && ApplyColourRule(*c, *zone, true)) {
        RedrawView();
        RefreshTrackViews(false);
        RewriteSection(section, m_nSource, z, -1);
      }
      return;
    case ArenaRow::kFill:
      if (auto* c = dynamic_cast<CZQMCustomColorCheckBoxItem*>(row); c && ApplyColourRule(*c, *zone, false)) {
        RedrawView();
        RewriteSection(section, m_nSource, z, -1);
      }
      return;
    case ArenaRow::kHidden:
      if (auto* c = dynamic_cast<CZQMCustomCheckBoxItem*>(row)) {
        UnderLock(m_nSource, [&](SourceEngine&) { zone->hidden = c->GetCheck(); });
        RewriteSection(section, m_nSource, z, -1);
      }
      return;
    case ArenaRow::kGroup:
      if (auto* c = dynamic_cast<CZQMCustomCheckBoxItem*>(row)) {
        CVideoView* v = View();
        // The shared handles follow the tick only when this zone is the one selected in the view.
        // Otherwise, ticking Group on another zone would change handles that do not belong to the
        // current selection.
        const bool current = v && v->Edit().selectedZone == zone;
        UnderLock(m_nSource, [&](SourceEngine&) {
          zone->grouped = c->GetCheck();
          if (current) zone->areaHandlesShown = c->GetCheck();
        });
        RedrawView();
        RewriteSection(section, m_nSource, z, -1);
        RefreshTrackViews(true);
      }
      return;
    case ArenaRow::kThreshold: ApplyTimeThreshold(row, z); return;
    case ArenaRow::kRadius:
      if (zone->kind != kArenaObjectDynamicZone) return;
      ApplyDynamicZoneRadius(row);
      // The radius is stored in the zone's first shape, so the circle section with shape index 0
      // has to be rewritten along with the zone's own.
      RewriteSection(kDynamicZoneSection, m_nSource, z, -1);
      RewriteSection(kCircleSection, m_nSource, z, 0);
      // Sessions come into play only for video files whose data is taken from sessions. The
      // session's arena is then saved too and its row colour brought up to date.
      if (g_SourceMode.load() == ZQM_VIDEO_SRC_FILES && MainExperimentList().IsDataFromSessionsMode()) {
        CallHost(GetVideoViewHost().saveSessionArena, m_nSource);
        if (const SourceEngine* e = Engine())
          CallHost(GetArenaPaneHooks().updateSessionRowColour, e->GetSessionIndex());
      }
      return;
    case ArenaRow::kObjects:
      if (zone->kind == kArenaObjectDynamicZone) ApplyDynamicZoneObject(row);
      return;
    default: return;
  }
}

// Relies on the caller having found zone z. The text is reduced to its leading digits, so "12
// frames" gives 12 and a text without them gives 0.
void CArenaZonesPropWnd::ApplyTimeThreshold(CZQMPropertyGridItem* row, int z) {
  ZQM_Arena* a = Arena();
  ZQM_BasicZOI* zone = a->Zone(z);
  const int value = LeadingNumber(row->GetValue());
  const int count = a->ZoneCount();
  UnderLock(m_nSource, [&](SourceEngine&) { zone->timeThreshold = value; });
  // Carried to the same zone of every source with as many zones, each
  // under its own lock.
  for (int t : Sources()) {
    ZQM_Arena* other = t == m_nSource ? nullptr : ArenaOf(t);
    // Equal zone counts are also what makes index z valid in the other arena. Sources that already
    // have the value are passed over.
    if (!other || other->ZoneCount() != count || other->Zone(z)->timeThreshold == value) continue;
    UnderLock(t, [&](SourceEngine&) { other->Zone(z)->timeThreshold = value; });
    if (CArenaZonesPropWnd* w = ArenaZonesPropWnd(t))
      if (CZQMPropertyGridItem* r = w->FindItem(ArenaRowId(1, z, 0, ArenaRow::kThreshold))) {
        r->SetValue(QString::number(value));
        r->Redraw();
      }
  }
  // Written once every source's zone z has the first source's threshold (a
  // source with other zones keeps its own, and the file stays as it is);
  // then every source's section, so that the file holds what they hold.
  const std::vector<int> sources = Sources();
  const ZQM_Arena* first = sources.empty() ? nullptr : ArenaOf(sources.front());
  const ZQM_BasicZOI* reference = first ? first->Zone(z) : nullptr;
  // Say zone 1 gets 5 here, and another source with a different zone count holds 8 for its zone 1:
  // nothing is written for any source. A source without a zone 1 is passed over and does not hold
  // the others back.
  for (int t : sources)
    if (const ZQM_Arena* other = ArenaOf(t); reference && other && other->Zone(z) &&
                                             other->Zone(z)->timeThreshold != reference->timeThreshold)
      return;
  for (int t : sources)
    if (const ZQM_Arena* other = ArenaOf(t); other && other->Zone(z))
      RewriteSection(ZoneSection(*other->Zone(z)), t, z, -1);
}

// The inverse of SetupRadiusItem: the slider shows units, the shape stores pixels. With a mean
// scale of 0.5 cm per pixel, 20 cm is stored as 40.
void CArenaZonesPropWnd::ApplyDynamicZoneRadius(CZQMPropertyGridItem* row) {
  auto* slider = dynamic_cast<CZQMCustomSliderItem*>(row);
  SourceEngine* e = Engine();
  ZQM_BasicZOI* zone = Arena()->Zone(ArenaItemIdIndex(row->GetID()));
  if (!slider || !e || !zone) return;
  float r = slider->GetFloatValue();
  // A scale that is not positive and finite is no calibration: pixels.
  if (RadiusCalibrated(*e)) r = float(double(r) / e->GetMeanScale());
  UnderLock(m_nSource, [&](SourceEngine& engine) {
    if (ZQM_Shape* circle = zone->Shape(0)) {
      // Both halves get the same value so that the shape stays a circle, and the geometry is
      // recomputed because it depends on them.
      circle->halfWidth = circle->halfHeight = r;
      circle->RecomputeGeometry();
    }
    engine.SetReprocessFrame(true);
  });
}

void CArenaZonesPropWnd::ApplyDynamicZoneObject(CZQMPropertyGridItem* row) {
  auto* item = dynamic_cast<CZQMCustomEnumItem*>(row);
  const int mode = ApplicationMode();
  // Modes below kModeLeds have no LED or marker to follow.
  if (!item || mode < TrackingModeState::kModeLeds) return;
  const bool markers = mode != TrackingModeState::kModeLeds;
  ZQM_Arena* a = Arena();
  const int z = ArenaItemIdIndex(row->GetID());
  ZQM_BasicZOI* zone = a->Zone(z);
  // k is 1-based with 0 for "N/A", while the zone stores a 0-based number with -1 for nothing.
  // Comparing with followed + 1 covers both: "LED 3" gives 3 and matches a stored 2.
  const int k = ChosenObject(*item, markers ? QStringLiteral("Marker ") : QStringLiteral("LED "));
  const int followed = markers ? zone->markerNumber : zone->ledNumber;
  if (k == followed + 1) return;
  // A pass has already restarted this source's events on the zone. That is why an unchanged choice
  // returns before this line.
  if (!(markers ? CanUseMarkerForZone(z, k - 1) : CanUseLedForZone(z, k - 1))) {
    Warn(markers ? QStringLiteral("C972 Can't associate dynamic zone with selected Marker since this Marker is used "
                                  "for generation of event associated with this zone. Select another Marker.")
                 : QStringLiteral("C971 Can't associate dynamic zone with selected LED since this LED is used for "
                                  "generation of event associated with this zone. Select another LED."));
    ShowObjectOfZone(*item, *zone, markers);
    return;
  }
  auto follow = [&](SourceEngine& e, ZQM_BasicZOI& target) {
    (markers ? target.markerNumber : target.ledNumber) = k - 1;
    // Asks for the current frame to be processed again, now with the zone tied to its new object.
    e.SetReprocessFrame(true);
  };
  UnderLock(m_nSource, [&](SourceEngine& e) { follow(e, *zone); });
  bool agree = true;
  const int count = a->ZoneCount();
  for (int t : Sources()) {
    ZQM_Arena* other = t == m_nSource ? nullptr : ArenaOf(t);
    ZQM_BasicZOI* theirs = other && other->ZoneCount() == count ? other->Zone(z) : nullptr;
    // A source with another zone count, or with a static zone at this index, takes no part: it is
    // neither changed nor counted as disagreeing.
    if (!theirs || theirs->kind != kArenaObjectDynamicZone) continue;
    // Already following the same object, so its events are not restarted for nothing.
    if ((markers ? theirs->markerNumber : theirs->ledNumber) == k - 1) continue;
    // Only where that source's own events allow it; no box for it.
    if (!CanUseObjectOn(t, z, k - 1, markers)) {
      agree = false;
      continue;
    }
    UnderLock(t, [&](SourceEngine& e) { follow(e, *theirs); });
    if (CArenaZonesPropWnd* w = ArenaZonesPropWnd(t))
      if (auto* r = dynamic_cast<CZQMCustomEnumItem*>(w->FindItem(ArenaRowId(1, z, 0, ArenaRow::kObjects))))
        w->ShowObjectOfZone(*r, *theirs, markers);
  }
  // Written once every source's zone follows the same object, for each of
  // them; while one keeps its own the file stays as it is.
  if (!agree) return;
  for (int t : Sources())
    if (const ZQM_Arena* other = ArenaOf(t); other && other->ZoneCount() == count && other->Zone(z) &&
                                             other->Zone(z)->kind == kArenaObjectDynamicZone)
      RewriteSection(kDynamicZoneSection, t, z, -1);
}
