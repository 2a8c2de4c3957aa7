// The tracking pane's LED and colour-marker categories: the trackers'
// settings, one row per LED or marker (tick, target colour picked from the
// video, send button, drawing colours, the marker's detection values), and
// their value refresh. Every change of an active flag restarts the tracker
// in the same hold of the engine lock, so the tracker never sees a count
// of active objects that its slot table does not have.
#include <QPointer>

#include "app/ZorvUtil.h"
#include "engine/SourceEngine.h"
#include "calib3d/CMetr3D.h"
#include "display/ui/ColorPick.h"
#include "experiments/ZQM_ExperimentList.h"
#include "panes/TrackingPaneInternal.h"
#include "panes/ZQMButtonItems.h"
#include "panes/ZQMCheckBoxItems.h"
#include "panes/ZQMSliderItems.h"
#include "platform/MessageBox.h"

using namespace trackingpane;

namespace {


// Builds the LED and marker rows, turns edits into engine changes, and reloads the rows from the
// engine. Item IDs tie these paths together: each row is found by its kind, its index from 0 and
// its value number. Ticks are shared by the sources, so one tick may be refused for a use
// elsewhere, or mirrored into other engines and open panes. Handlers write under the engine lock
// and release it before calling helpers that lock again. Handlers compare with the engine first,
// so a row set by a refresh or a mirror causes no further change.
CZQMCustomSliderItem* Slider(const QString& caption, int lo, int hi, int page, const QString& help) {
  return MakeSlider(caption, lo, hi, page, help);
}


bool Active(SourceEngine* e, bool led, int i) { return led ? e->GetLedActive(i) : e->GetMarkerActive(i); }

// The flag, the colour model and the tracker's restart in one lock hold;
// then the drawn tracks and overlay cleared.
void SetActiveAndRestart(int source, bool led, int i, bool on, const CZQMCustomColorCheckBoxItem* target) {
  SourceEngine* e = EngineOf(source);
  if (!e) return;
  platform::CSLock lock(e->Lock());
  if (led) {
    e->SetLedActive(i, on);
    // A target colour is copied from the row when an LED is switched on from its own pane.
    // Mirrored and refreshed activations pass no row, and the engine keeps the colour it has.
    if (on && target) e->SetLedTargetColor(i, uint8_t(target->GetRed()), uint8_t(target->GetGreen()), uint8_t(target->GetBlue()));
    e->UpdateLedColorModel();
    e->ResetLedTracking();
  } else {
    e->SetMarkerActive(i, on);
    // The marker model is rebuilt for one index, while the LED call above covers all LEDs. Both
    // come before the reset, so tracking restarts with the current model.
    e->UpdateMarkerColorModel(i);
    e->ResetMarkerTracking();
  }
  e->UpdateLinkWordCount();
  const bool view = HasVideoView(source);
  e->ClearTracks(view);
  e->ClearOverlay(view);
}

// Restarts tracking without changing any active flag. The marker branch rebuilds no colour model,
// so a caller that changed a marker's target colour must have called UpdateMarkerColorModel first,
// as PickTargetColor does. It takes the lock itself; callers here have closed their own lock block
// before the call.
void RestartTracking(int source, bool led) {
  SourceEngine* e = EngineOf(source);
  if (!e) return;
  platform::CSLock lock(e->Lock());
  if (led) {
    e->UpdateLedColorModel();
    e->ResetLedTracking();
  } else {
    e->ResetMarkerTracking();
  }
  const bool view = HasVideoView(source);
  e->ClearTracks(view);
  e->ClearOverlay(view);
}

void RefreshNeighbours(int source) {
  if (Host().refreshEventObjects) Host().refreshEventObjects(source);
  if (Host().refreshDynamicZones) Host().refreshDynamicZones(source);
}

// Whether any source's events (events) or dynamic zones (zones) follow it.
bool UsedAnywhere(bool led, int i, bool events) {
  // Sources without an engine are skipped and the first use found ends the search, so one source's
  // event or zone is enough to hold an object on all of them.
  for (int j = 0; j < SourceCount(); ++j) {
    SourceEngine* e = EngineOf(j);
    if (!e) continue;
    const bool used = events ? (led ? e->IsLedUsedByEvent(i) : e->IsMarkerUsedByEvent(i))
                             : (led ? e->IsLedUsedByDynamicZone(i) : e->IsMarkerUsedByDynamicZone(i));
    if (used) return true;
  }
  return false;
}

// Prepares a row's send button, unpushed. Without a button the icon and tooltip are left out; has
// is false for the panes of later sources and in test mode.
void BuildSendButton(CZQMCustomColorCheckBoxButtonItem* item, bool has, const QString& tooltip) {
  item->SetHasButton(has);
  item->EnableButton(has);
  item->SetButtonPushed(false);
  if (!has) return;
  item->SetButtonIconSize(15, 11);
  item->SetButtonIcon(274);
  item->SetButtonTooltip(tooltip);
}

// A row that offers a colour swatch and no tick, used for the four drawing colours.
CZQMCustomColorCheckBoxItem* ColorItem(const QString& caption, const QString& help) {
  auto* c = new CZQMCustomColorCheckBoxItem(caption);
  c->SetShowCheckBox(false);
  c->SetDescription(help);
  return c;
}

}  // namespace

// ---- build ----

void CPropWndTracker::BuildLedSection() {
  CZQMPropertyGridCategory* props = AddCategory(m_pGrid, kLedPropertiesKind, QStringLiteral("LED Properties"), QStringLiteral("Properties for LED Tacking"));
  // Returns the item it added, so a row or group can serve at once as the parent of the rows below
  // it.
  auto add = [&](CZQMPropertyGridItem* parent, CZQMPropertyGridItem* item, int kind, int index, int value) {
    item->SetID(Id(kind, index, value));
    ApplyLook(item);
    parent->AddChildItem(item);
    return item;
  };
  auto* pure = new CZQMCustomCheckBoxItem(QStringLiteral("Pure Colors"));
  pure->SetDescription(QStringLiteral("When checked, Vexor automatically finds LEDs using pure red, green, and/or blue "
                                      "hues. The user can not select other colors."));
  // The 3 here and the 4 further down must equal kLedPropertiesKind and kLedColorsKind, because
  // the refresh and edit code finds these rows through the named constants.
  add(props, pure, 3, 0, 851);
  add(props,
      Slider(QStringLiteral("Min Object Size"), 1, 300, 10,
             QStringLiteral("Select the smallest allowable size - in pixels - for trackable objects. Spurious tracking "
                            "results are reduced because smaller objects are then ignored by tracking logic.")),
      3, 0, 852);
  add(props,
      Slider(QStringLiteral("Max Object Size"), 2, 10000, 100,
             QStringLiteral("Select the biggest allowable size - in pixels - for trackable objects. Spurious tracking "
                            "results are reduced because bigger objects are then ignored by tracking logic.")),
      3, 0, 853);
  auto* filter = new CZQMCustomCheckBoxItem(QStringLiteral("Filter Details"));
  filter->SetDescription(QStringLiteral(
      "Adjusts the fineness of detail removed from the tracked objects. Also helps to remove parasite objects."));
  add(props, filter, 3, 0, 855);
  add(props, Slider(QStringLiteral("Threshold"), 0, 255, 5, QStringLiteral("Threshold for brightness.")), 3, 0, 856);
  props->Expand();

  CZQMPropertyGridCategory* colors = AddCategory(m_pGrid, kLedColorsKind, QStringLiteral("LED Colors"), QStringLiteral("LED colors"));
  const bool buttons = m_nSourceIndex == 0 && !IsTestMode();
  // The ID carries the index from 0 and the texts count from 1: index 2 is shown as LED 3.
  // Handlers pass the index on to the engine unchanged.
  for (int i = 0; i < 3; ++i) {
    const int n = i + 1;
    auto* row = new CZQMCustomColorCheckBoxButtonItem(QStringLiteral("LED %1").arg(n));
    row->SetDescription(QStringLiteral("Select color of LED %1 to track.").arg(n));
    BuildSendButton(row, buttons, QStringLiteral("Press to send coordinates of LED %1 to JQD file").arg(n));
    add(colors, row, 4, i, 857);
    auto* group = add(row, new CZQMCustomGridItem(QStringLiteral("LED %1 Visualizations").arg(n)), 4, i, 858);
    group->SetFlags(0);
    group->SetDescription(QStringLiteral("Colors to draw LED %1").arg(n));
    add(group, ColorItem(QStringLiteral("Track"), QStringLiteral("Select color to draw track of LED %1.").arg(n)), 4, i, 859);
    add(group, ColorItem(QStringLiteral("Cent.Grav."), QStringLiteral("Select color to draw center of gravity of LED %1.").arg(n)), 4, i, 860);
    add(group, ColorItem(QStringLiteral("Contour"), QStringLiteral("Select color to show contour of LED %1 tracked.").arg(n)), 4, i, 861);
    add(group, ColorItem(QStringLiteral("Fill"), QStringLiteral("Select color to fill contour of LED %1 tracked.").arg(n)), 4, i, 862);
    group->Collapse();
    row->Collapse();
  }
  colors->Expand();
  BuildConnectionsCategory(kLedConnections);
}

void CPropWndTracker::BuildMarkerSection() {
  CZQMPropertyGridCategory* props = AddCategory(m_pGrid, kMarkerPropertiesKind, QStringLiteral("Marker Properties"), QStringLiteral("Properties for Color Marker Tracker"));
  auto add = [&](CZQMPropertyGridItem* item, int value) {
    item->SetID(Id(kMarkerPropertiesKind, 0, value));
    ApplyLook(item);
    props->AddChildItem(item);
  };
  auto* defaults = new CZQMCustomCheckBoxItem(QStringLiteral("Default Colors"));
  defaults->SetDescription(QStringLiteral("When checked, Vexor automatically finds Markers using default colors. The "
                                          "user can not select other colors."));
  add(defaults, 901);
  add(Slider(QStringLiteral("Min Object Size"), 1, 300, 10,
             QStringLiteral("Select the smallest allowable size - in pixels - for trackable objects. Spurious tracking "
                            "results are reduced because smaller objects are then ignored by tracking logic.")),
      902);
  add(Slider(QStringLiteral("Max Object Size"), 2, 10000, 10,
             QStringLiteral("Select the biggest allowable size - in pixels - for trackable objects. Spurious tracking "
                            "results are reduced because bigger objects are then ignored by tracking logic.")),
      903);
  add(Slider(QStringLiteral("Filter Details"), 0, 30, 1,
             QStringLiteral("Adjusts the fineness of detail removed from the tracked objects. Also helps to remove "
                            "parasite objects.")),
      905);
  props->Expand();
  CZQMPropertyGridCategory* first = AddCategory(m_pGrid, kMarkerColorsKind, QStringLiteral("Marker Colors"), QStringLiteral("Marker colors"));
  CZQMPropertyGridCategory* more = AddCategory(m_pGrid, kMoreMarkerColorsKind, QStringLiteral("Additional Marker Colors"), QStringLiteral("Marker colors"));
  // MarkerKind decides both the category a marker appears in and the kind in its ID. Taking both
  // from one function lets later lookups by MarkerKind(i) find the row in either category.
  for (int i = 0; i < 12; ++i) AddMarkerRow(i, MarkerKind(i) == kMarkerColorsKind ? first : more, MarkerKind(i));
  first->Expand();
  more->Collapse();
  BuildConnectionsCategory(kMarkerConnections);
}

// Adds one marker's row with its detection sliders, overlap text, HSV group and drawing colours.
// Every item gets the marker's index and the kind passed in, so a change in any of them leads back
// to the same marker.
void CPropWndTracker::AddMarkerRow(int i, CZQMPropertyGridItem* category, int k) {
  const int n = i + 1;
  auto add = [&](CZQMPropertyGridItem* parent, CZQMPropertyGridItem* item, int value) {
    item->SetID(Id(k, i, value));
    ApplyLook(item);
    parent->AddChildItem(item);
    return item;
  };
  auto* row = new CZQMCustomColorCheckBoxButtonItem(QStringLiteral("Marker %1").arg(n));
  row->SetDescription(QStringLiteral("Select color of Marker %1 to track.").arg(n));
  BuildSendButton(row, m_nSourceIndex == 0 && !IsTestMode(),
                  QStringLiteral("Press to send coordinates of Marker %1 to JQD file").arg(n));
  add(category, row, 906);
  add(row, Slider(QStringLiteral("Mrk %1 Threshold").arg(n), 0, 255, 5, QStringLiteral("Threshold for brightness.")), 912);
  add(row, Slider(QStringLiteral("Mrk %1, H Tolerance").arg(n), 0, 120, 5, QStringLiteral("Range for hue in degrees.")), 918);
  add(row, Slider(QStringLiteral("Mrk %1, S Tolerance (%)").arg(n), 0, 100, 5, QStringLiteral("Range for saturation.")), 919);
  add(row, Slider(QStringLiteral("Mrk %1, V Tolerance (%)").arg(n), 0, 100, 5, QStringLiteral("Range for value.")), 920);
  auto* intersects = new CZQMCustomGridItem(QStringLiteral("Mrk %1 HSV Intersects").arg(n));
  intersects->SetFlags(0);
  // The overlap text is computed by RefreshMarkerIntersections, so the user may read it but not
  // edit it.
  intersects->SetReadOnly(true);
  intersects->SetDescription(QStringLiteral("HSV intersections with other markers"));
  add(row, intersects, 921);
  auto* hsv = add(row, new CZQMCustomGridItem(QStringLiteral("Adjust HSV")), 914);
  hsv->SetFlags(0);
  hsv->SetDescription(QStringLiteral("Threshold for H, S and V for Mrk %1").arg(n));
  add(hsv, Slider(QStringLiteral("Mrk %1 H").arg(n), 0, 360, 5, QStringLiteral("Threshold for hue in degrees.")), 915);
  add(hsv, Slider(QStringLiteral("Mrk %1 S (%)").arg(n), 0, 100, 5, QStringLiteral("Threshold for saturation.")), 916);
  add(hsv, Slider(QStringLiteral("Mrk %1 V (%)").arg(n), 0, 100, 5, QStringLiteral("Threshold for value.")), 917);
  // The group is hidden but its sliders still exist: RefreshMarkerHsvItems fills them and the
  // change handler accepts their values 915 to 917.
  hsv->SetHidden(true);
  auto* group = add(row, new CZQMCustomGridItem(QStringLiteral("Mrk %1 Visualizations").arg(n)), 907);
  group->SetFlags(0);
  group->SetDescription(QStringLiteral("Colors to draw Marker %1").arg(n));
  add(group, ColorItem(QStringLiteral("Track"), QStringLiteral("Select color to draw track of Marker %1").arg(n)), 908);
  add(group, ColorItem(QStringLiteral("Cent.Grav."), QStringLiteral("Select color to draw center of gravity of Marker %1").arg(n)), 909);
  add(group, ColorItem(QStringLiteral("Contour"), QStringLiteral("Select color to show contour of Marker %1 tracked.").arg(n)), 910);
  add(group, ColorItem(QStringLiteral("Fill"), QStringLiteral("Select color to fill contour of Marker %1 tracked.").arg(n)), 911);
  group->Collapse();
  row->Collapse();
}

// ---- tracker settings ----

void CPropWndTracker::OnLedPropertiesItemChanged(CZQMPropertyGridItem* item) {
  SourceEngine* e = Engine();
  if (!e) return;
  // Both readings are made before the item's kind is known. A slider gives checked as false and a
  // tick box gives v as 0, and each case uses the one that fits its row.
  const bool checked = dynamic_cast<CZQMCustomCheckBoxItem*>(item) && static_cast<CZQMCustomCheckBoxItem*>(item)->GetCheck();
  const int v = WholeValue(item);
  switch (ItemIdValue(item->GetID())) {
    case 851:
      if (e->GetUseAutoColorsLed() == checked) return;
      // No lock is held at this point because ApplyLedPureColors takes it itself.
      ApplyLedPureColors(checked);
      break;
    case 852: {
      if (e->GetLedMinArea() == v) return;
      platform::CSLock lock(e->Lock());
      e->SetLedMinArea(v);
      break;
    }
    case 853: {
      if (e->GetLedMaxArea() == v) return;
      platform::CSLock lock(e->Lock());
      e->SetLedMaxArea(v);
      break;
    }
    case 855: {
      if (e->GetUseDetailFilterLed() == checked) return;
      platform::CSLock lock(e->Lock());
      e->SetUseDetailFilterLed(checked);
      break;
    }
    case 856: {
      // One slider drives three thresholds, so the edit counts as unchanged only when all three
      // match. With 40, 40 and 55 in the engine, a slider at 40 still writes, bringing the third
      // to 40.
      if (e->GetLedThreshold(0) == v && e->GetLedThreshold(1) == v && e->GetLedThreshold(2) == v) return;
      platform::CSLock lock(e->Lock());
      e->SetAllLedThresholds(v);
      break;
    }
    default: return;
  }
  Resave(10073);
}

// Switching on replaces the target colours with the defaults in both engine and rows. Switching
// off changes the flag and leaves the colours as they are. The caller must have checked the
// engine.
void CPropWndTracker::ApplyLedPureColors(bool on) {
  SourceEngine* e = Engine();
  // The lock spans the flag, all three colours and the model update, so code that takes it does
  // not see new colours with the old model.
  platform::CSLock lock(e->Lock());
  e->SetUseAutoColorsLed(on);
  for (int i = 0; i < 3; ++i) {
    auto* row = Item<CZQMCustomColorCheckBoxButtonItem>(kLedColorsKind, i, 857);
    if (row) row->SetHidden(false);
    // These have no starting value: they may be read only after DefaultColor has returned true,
    // which the condition below ensures.
    uint8_t r, g, b;
    if (on && DefaultColor(true, i, r, g, b)) {
      e->SetLedTargetColor(i, r, g, b);
      SetSwatch(row, r, g, b);
    }
  }
  e->UpdateLedColorModel();
}

void CPropWndTracker::OnMarkerPropertiesItemChanged(CZQMPropertyGridItem* item) {
  SourceEngine* e = Engine();
  if (!e) return;
  const bool checked = dynamic_cast<CZQMCustomCheckBoxItem*>(item) && static_cast<CZQMCustomCheckBoxItem*>(item)->GetCheck();
  const int v = WholeValue(item);
  switch (ItemIdValue(item->GetID())) {
    case 901:
      if (e->GetUseAutoColorsMarkers() == checked) return;
      ApplyMarkerDefaultColors(checked);
      break;
    case 902: {
      if (e->GetMarkersMinArea() == v) return;
      platform::CSLock lock(e->Lock());
      e->SetMarkersMinArea(v);
      break;
    }
    case 903: {
      if (e->GetMarkersMaxArea() == v) return;
      platform::CSLock lock(e->Lock());
      e->SetMarkersMaxArea(v);
      break;
    }
    case 905: {
      // The markers' detail filter is a level from 0 to 30, unlike the LEDs' plain tick, so the
      // slider's value is compared and stored.
      if (e->GetMarkersDetailFilterLevel() == v) return;
      platform::CSLock lock(e->Lock());
      e->SetMarkersDetailFilterLevel(v);
      break;
    }
    default: return;
  }
  Resave(10074);
}

// Works like the LED version, but the model is rebuilt marker by marker inside the loop. Markers
// without a default get the rebuild too, with their own colour.
void CPropWndTracker::ApplyMarkerDefaultColors(bool on) {
  SourceEngine* e = Engine();
  platform::CSLock lock(e->Lock());
  e->SetUseAutoColorsMarkers(on);
  for (int i = 0; i < 12; ++i) {
    auto* row = Item<CZQMCustomColorCheckBoxButtonItem>(MarkerKind(i), i, 906);
    if (row) row->SetHidden(false);
    // Markers 6 to 12 have no default colour: they keep their own.
    uint8_t r, g, b;
    if (on && DefaultColor(false, i, r, g, b)) {
      e->SetMarkerTargetColor(i, r, g, b);
      SetSwatch(row, r, g, b);
    }
    e->UpdateMarkerColorModel(i);
  }
}

// ---- LED and marker rows ----

void CPropWndTracker::OnLedColorsItemChanged(CZQMPropertyGridItem* item) {
  const int i = ItemIdIndex(item->GetID());
  const int value = ItemIdValue(item->GetID());
  if (i < 0 || i > 2) return;
  if (value == 857) return OnLedItemChanged(item, i);
  // A failed cast gives null here, which EditObjectColor tests before it does anything.
  if (value >= 859 && value <= 862) EditObjectColor(true, i, value, dynamic_cast<CZQMCustomColorCheckBoxItem*>(item));
}

// Passes ticks, buttons and colours to their own handlers, then treats what remains as one of
// seven detection sliders. The first switch reads the engine's value and rejects unknown rows; the
// second writes under the lock.
void CPropWndTracker::OnMarkerColorsItemChanged(CZQMPropertyGridItem* item) {
  SourceEngine* e = Engine();
  const int i = ItemIdIndex(item->GetID());
  const int value = ItemIdValue(item->GetID());
  if (!e || i < 0 || i > 11) return;
  if (value == 906) return OnMarkerItemChanged(item, i);
  if (value >= 908 && value <= 911) return EditObjectColor(false, i, value, dynamic_cast<CZQMCustomColorCheckBoxItem*>(item));
  const int raw = WholeValue(item);
  // Hue runs to 360 and needs more than one byte: 300 is 0x12C, and a one-byte mask would turn it
  // into 44. The other sliders end at 255 or below, so a byte holds them.
  const int v = value == 915 ? (raw & 0xFFFF) : (raw & 0xFF);
  int current = -1;
  switch (value) {
    case 912: current = e->GetMarkerThreshold(i); break;
    case 915: current = e->GetMarkerHueThreshold(i); break;
    case 916: current = e->GetMarkerSaturationThreshold(i); break;
    case 917: current = e->GetMarkerValueThreshold(i); break;
    case 918: current = e->GetMarkerDeltaHueThreshold(i); break;
    case 919: current = e->GetMarkerDeltaSaturationThreshold(i); break;
    case 920: current = e->GetMarkerDeltaValueThreshold(i); break;
    default: return;
  }
  // An equal value stops here, before the restart that would clear the drawn tracks for nothing.
  if (current == v) return;
  {
    platform::CSLock lock(e->Lock());
    switch (value) {
      case 912: e->SetMarkerThreshold(i, v); break;
      case 915: e->SetMarkerHueThreshold(i, uint16_t(v)); break;
      case 916: e->SetMarkerSaturationThreshold(i, uint8_t(v)); break;
      case 917: e->SetMarkerValueThreshold(i, uint8_t(v)); break;
      case 918: e->SetMarkerDeltaHueThreshold(i, uint8_t(v)); break;
      case 919: e->SetMarkerDeltaSaturationThreshold(i, uint8_t(v)); break;
      case 920: e->SetMarkerDeltaValueThreshold(i, uint8_t(v)); break;
      default: break;
    }
  }
  // The lock block above has closed, and RestartTracking takes the lock again for the reset.
  RestartTracking(m_nSourceIndex, false);
  // Value 912 is the brightness threshold, for which the overlap texts are not recomputed. The six
  // HSV values and tolerances do lead to a new comparison.
  if (value != 912) RefreshMarkerIntersections();
  Resave(10018);
}

// One row reports three actions, tested in order: a click on the colour, a press of the send
// button, and otherwise a tick.
void CPropWndTracker::OnLedItemChanged(CZQMPropertyGridItem* item, int i) {
  SourceEngine* e = Engine();
  auto* row = dynamic_cast<CZQMCustomColorCheckBoxButtonItem*>(item);
  if (!e || !row) return;
  if (row->IsColorClicked()) {
    // The click mark is cleared first, so that the row's next change is not taken for another
    // colour click.
    row->SetColorClicked(false);
    // With pure colours on, the target colours are set by ApplyLedPureColors, so the click is
    // dropped without opening the picker.
    if (e->GetUseAutoColorsLed()) return;
    PickTargetColor(true, i, row);
    return;
  }
  if (row->IsButtonClicked()) {
    {
      // The send flag and the link's word count change in one lock hold. The block then ends,
      // since RestartTracking below needs the lock for itself.
      platform::CSLock lock(e->Lock());
      e->SetLedCentGravToMmf(i, row->IsButtonPushed());
      e->UpdateLinkWordCount();
    }
    EnableLedSendButtons();
    Resave(10016);
    RestartTracking(m_nSourceIndex, true);
    return;
  }
  OnObjectTicked(true, i, row->GetCheck(), row);
}

// Takes the same three actions as an LED row. The difference is after a button press: all twelve
// send buttons are updated, because the press may reach or leave the limit on sent values.
void CPropWndTracker::OnMarkerItemChanged(CZQMPropertyGridItem* item, int i) {
  SourceEngine* e = Engine();
  auto* row = dynamic_cast<CZQMCustomColorCheckBoxButtonItem*>(item);
  if (!e || !row) return;
  if (row->IsColorClicked()) {
    row->SetColorClicked(false);
    if (e->GetUseAutoColorsMarkers()) return;
    PickTargetColor(false, i, row);
    return;
  }
  if (row->IsButtonClicked()) {
    {
      platform::CSLock lock(e->Lock());
      e->SetMarkerCentGravToMmf(i, row->IsButtonPushed());
      e->UpdateLinkWordCount();
    }
    UpdateMarkerSendButtons();
    Resave(10018);
    RestartTracking(m_nSourceIndex, false);
    return;
  }
  OnObjectTicked(false, i, row->GetCheck(), row);
}

// Handles a tick in three stages: refuse an untick that events or zones depend on, apply the
// change here and on the other sources, then save if the sources agree. A marker's row opens or
// closes with its tick before any of this.
void CPropWndTracker::OnObjectTicked(bool led, int i, bool checked, CZQMPropertyGridItem* item) {
  SourceEngine* e = Engine();
  auto* row = dynamic_cast<CZQMCustomColorCheckBoxButtonItem*>(item);
  if (!led && row) {
    if (checked)
      row->Expand();
    else
      row->Collapse();
  }
  // A tick carrying the engine's own state (a refresh, a mirror) is done.
  if (Active(e, led, i) == checked) {
    // The overlap texts depend on which markers are active, so they are brought up to date even
    // when the engine already has this state.
    if (!led) RefreshMarkerIntersections();
    return;
  }
  bool refused = false;
  if (!checked) {
    // Refused when the events or dynamic zones of any source follow it.
    QString text;
    // Events are asked about first and zones only when no event uses the object, so the user gets
    // one message even if both do.
    if (UsedAnywhere(led, i, true))
      text = led ? QStringLiteral("C935 Can't uncheck selected LED since it is used for generation of tracking "
                                  "event(s). Modify the event(s) first.")
                 : QStringLiteral("C936 Can't uncheck selected marker since it is used for generation of tracking "
                                  "event(s). Modify the event(s) first.");
    else if (UsedAnywhere(led, i, false))
      text = led ? QStringLiteral("C810 Can't uncheck selected LED since it is used for one of dynamic zones.")
                 : QStringLiteral("C809 Can't uncheck selected marker since it is used for one of dynamic zones.");
    if (!text.isEmpty()) {
      refused = true;
      platform::ShowMessageBox(text, platform::MB_OK | platform::MB_ICONWARNING);
      // The engine was not touched, so putting the tick back makes the row match it again. If that
      // reports a change, the comparison above ends it.
      if (row) row->SetCheck(true);
    }
  }
  if (!refused) {
    // Passing the LED's row makes its swatch colour the engine's target colour when switching on.
    // Markers pass null and keep the colour already in the engine.
    SetActiveAndRestart(m_nSourceIndex, led, i, checked, led ? row : nullptr);
    RefreshNeighbours(m_nSourceIndex);
    if (!led) RefreshMarkerIntersections();
    // The same objects are tracked on every source, and every camera that
    // tracks one sees it for the 3-D reconstruction (which reconstructs an
    // object that two cameras or more see).
    CMetr3D* metr = GetMetr3D();
    for (int j = 0; j < SourceCount(); ++j) {
      SourceEngine* other = EngineOf(j);
      // Sources already in the wanted state are skipped, so their trackers are not restarted and
      // their drawn tracks stay.
      if (j == m_nSourceIndex || !other || Active(other, led, i) == checked) continue;
      SetActiveAndRestart(j, led, i, checked, nullptr);
      // The engine is changed before the mirrored row, so the other pane's handler finds both
      // equal and does not start the round again.
      if (CPropWndTracker* pane = OpenPane(j))
        if (auto* mirrored = pane->Item<CZQMCustomColorCheckBoxButtonItem>(led ? kLedColorsKind : MarkerKind(i), i, led ? 857 : 906))
          mirrored->SetCheck(checked);
      if (metr) metr->SetTargetEnabled(j, i, checked);
      RefreshNeighbours(j);
    }
    if (Host().refreshAnalysisObjectChoices) Host().refreshAnalysisObjectChoices(led);
    if (metr) metr->SetTargetEnabled(m_nSourceIndex, i, checked);
  }
  SourceEngine* first = EngineOf(0);
  if (!first) return;
  // Saving waits until every source matches the first. If source 0 tracks LED 2 and source 1 does
  // not, the return here skips the section saves and the analysis parameters.
  for (int j = 0; j < SourceCount(); ++j)
    if (SourceEngine* other = EngineOf(j); other && Active(other, led, i) != Active(first, led, i)) return;
  for (int j = 0; j < SourceCount(); ++j)
    if (EngineOf(j)) ResaveSection(led ? 10016 : 10018, j);
  if (Host().refreshAnalysisObjectChoices) Host().refreshAnalysisObjectChoices(led);
  if (Host().saveExperimentAnalysisParameters) Host().saveExperimentAnalysisParameters();
}

// Starts the picker on this source's video. The first callback previews the colour in the row
// alone; the second, at the end, either restores the old colour or commits the new one to the
// engine.
void CPropWndTracker::PickTargetColor(bool led, int i, CZQMCustomColorCheckBoxButtonItem* item) {
  const uint32_t before = item->GetColor();
  // The callbacks can run after the pane or its row is gone. QPointer turns null when the pane is
  // destroyed, and the row is looked up by ID on each call instead of being kept as a pointer.
  QPointer<CPropWndTracker> self(this);
  const uint32_t id = item->GetID();
  const int source = m_nSourceIndex;
  auto itemOf = [self, id]() -> CZQMCustomColorCheckBoxButtonItem* {
    return self ? dynamic_cast<CZQMCustomColorCheckBoxButtonItem*>(self->FindItem(id)) : nullptr;
  };
  CColorPick::Start(
      source, CColorPick::TargetOfSource(source),
      [self, itemOf](int r, int g, int b) {
        if (auto* it = itemOf()) {
          it->SetColor(r, g, b);
          self->RedrawGrid();
        }
      },
      [self, itemOf, before, led, i, source](bool accepted) {
        CZQMCustomColorCheckBoxButtonItem* it = itemOf();
        if (!it) return;
        it->SetColorClicked(false);
        if (!accepted) {
          // The packed colour has red in its lowest byte. A saved 0x204080 gives red 128, green 64
          // and blue 32. The engine needs no restoring, since the preview did not reach it.
          it->SetColor(int(before & 0xFF), int((before >> 8) & 0xFF), int((before >> 16) & 0xFF));
          self->RedrawGrid();
          return;
        }
        // The engine is looked up again by source number, because the one present when the picker
        // opened may no longer be there.
        SourceEngine* e = EngineOf(source);
        if (!e) return;
        const uint8_t r = uint8_t(it->GetRed()), g = uint8_t(it->GetGreen()), b = uint8_t(it->GetBlue());
        {
          // The target colour and its model change together under the lock. The restart follows
          // once the lock is released, and for an LED it rebuilds the model again.
          platform::CSLock lock(e->Lock());
          if (led) {
            e->SetLedTargetColor(i, r, g, b);
            e->UpdateLedColorModel();
          } else {
            e->SetMarkerTargetColor(i, r, g, b);
            e->UpdateMarkerColorModel(i);
          }
        }
        RestartTracking(source, led);
        // The marker's HSV sliders are reread from the engine after its model update, so they show
        // what the engine holds for the new colour.
        if (!led) self->RefreshMarkerHsvItems(i, MarkerKind(i));
        RefreshNeighbours(source);
        ResaveSection(led ? 10016 : 10018, source);
        self->RedrawGrid();
      });
}

// Handles the four drawing colours, which affect display and not detection, so the tracker is not
// restarted. Changes without a colour click are ignored.
void CPropWndTracker::EditObjectColor(bool led, int i, int value, CZQMCustomColorCheckBoxItem* item) {
  SourceEngine* e = Engine();
  if (!e || !item || !item->IsColorClicked()) return;
  item->SetColorClicked(false);
  // 0 track, 1 centre of gravity, 2 contour, 3 fill.
  const int what = value - (led ? 859 : 908);
  uint8_t r = 0, g = 0, b = 0;
  if (led) {
    const decltype(&SourceEngine::GetLedTrackColor) get[4] = {&SourceEngine::GetLedTrackColor, &SourceEngine::GetLedCentGravColor,
                                                             &SourceEngine::GetLedContourColor, &SourceEngine::GetLedContourFillColor};
    (e->*get[what])(i, r, g, b);
  } else {
    const decltype(&SourceEngine::GetMarkerTrackColor) get[4] = {
        &SourceEngine::GetMarkerTrackColor, &SourceEngine::GetMarkerCentGravColor, &SourceEngine::GetMarkerContourColor,
        &SourceEngine::GetMarkerContourFillColor};
    (e->*get[what])(i, r, g, b);
  }
  // The dialog runs without the engine lock, so the tracker is not held up while the user chooses.
  // An empty answer means cancelled, and nothing has been changed by then except the click mark.
  const std::optional<QColor> c = ChooseTrackingColor(QColor(r, g, b));
  if (!c) return;
  r = uint8_t(c->red());
  g = uint8_t(c->green());
  b = uint8_t(c->blue());
  const bool view = HasVideoView(m_nSourceIndex);
  {
    platform::CSLock lock(e->Lock());
    if (led) {
      const decltype(&SourceEngine::SetLedTrackColor) set[4] = {&SourceEngine::SetLedTrackColor, &SourceEngine::SetLedCentGravColor,
                                                               &SourceEngine::SetLedContourColor, &SourceEngine::SetLedContourFillColor};
      (e->*set[what])(i, r, g, b);
    } else {
      const decltype(&SourceEngine::SetMarkerTrackColor) set[4] = {
          &SourceEngine::SetMarkerTrackColor, &SourceEngine::SetMarkerCentGravColor, &SourceEngine::SetMarkerContourColor,
          &SourceEngine::SetMarkerContourFillColor};
      (e->*set[what])(i, r, g, b);
    }
    if (what == 0 && view) e->RefreshTrackOverlay();
  }
  item->SetColor(r, g, b);
  RedrawGrid();
  // The 3-D view takes the track colour and the centre of gravity colour; contour and fill have no
  // counterpart passed to it.
  if (what <= 1)
    if (CMetr3D* metr = GetMetr3D()) {
      if (what == 0)
        metr->SetTrackColor(i, r, g, b);
      else
        metr->SetPointColor(i, r, g, b);
      if (Host().rebuild3DScene) Host().rebuild3DScene();
    }
  if (what == 0) {
    // The group track view is redrawn for a new track colour, but not while a source is recording.
    // An empty recording hook counts as not recording, and the view's own hooks are tested before
    // they are called.
    const bool recording = Host().isAnySourceRecording && Host().isAnySourceRecording();
    if (!recording && Host().isGroupTrackViewOpen && Host().isGroupTrackViewOpen() && Host().invalidateGroupTrackView)
      Host().invalidateGroupTrackView();
  }
  Resave(led ? 10016 : 10018);
}

// ---- send buttons ----

void CPropWndTracker::UpdateLedSendButton(CZQMCustomColorCheckBoxButtonItem* item, int i) {
  // Panes of later sources were built without a send button, so there is nothing to update for
  // them.
  SourceEngine* e = Engine();
  if (!item || !e || m_nSourceIndex != 0) return;
  item->SetButtonShown(SendButtonsShown());
  item->SetButtonPushed(e->GetLedCentGravToMmf(i));
  EnableLedSendButtons();
}

// LED buttons are enabled unconditionally; the limit on sent values is applied to the marker rows
// alone.
void CPropWndTracker::EnableLedSendButtons() {
  for (int i = 0; i < 3; ++i)
    if (auto* row = Item<CZQMCustomColorCheckBoxButtonItem>(kLedColorsKind, i, 857)) row->EnableButton(true);
}

// Sets one button's visibility and pushed state, then applies the shared limit. The limit step
// runs even when this button is hidden, because it covers all the marker rows.
void CPropWndTracker::UpdateMarkerSendButton(CZQMCustomColorCheckBoxButtonItem* item, int i) {
  SourceEngine* e = Engine();
  if (!item || !e) return;
  if (!SendButtonsShown()) {
    item->SetButtonShown(false);
  } else {
    item->SetButtonShown(true);
    item->SetButtonPushed(e->GetMarkerCentGravToMmf(i));
  }
  UpdateMarkerSendButtonLimit();
}

void CPropWndTracker::UpdateMarkerSendButtonLimit() {
  SourceEngine* e = Engine();
  if (!e) return;
  // At most three values go to the acquisition system at once.
  const bool full = e->CountSentValues() >= 3;
  // At the limit, a marker that is already sent keeps its button so the user can release it. With
  // three values sent and marker 5 among them, its button works while a marker not being sent has
  // its button off; releasing marker 5 opens the others again.
  for (int i = 0; i < 12; ++i)
    if (auto* row = Item<CZQMCustomColorCheckBoxButtonItem>(MarkerKind(i), i, 906))
      row->EnableButton(!full || e->GetMarkerCentGravToMmf(i));
}

void CPropWndTracker::UpdateMarkerSendButtons() {
  // A row that is not found is passed as null, which UpdateMarkerSendButton tests before use.
  for (int i = 0; i < 12; ++i) UpdateMarkerSendButton(Item<CZQMCustomColorCheckBoxButtonItem>(MarkerKind(i), i, 906), i);
}

// ---- value refresh ----

void CPropWndTracker::RefreshLedValues() {
  SourceEngine* e = Engine();
  if (!e) return;
  // Writes a tick only when it differs from the engine, so an unchanged row is left untouched. The
  // slide lambda does the same for sliders, comparing whole numbers.
  auto check = [&](int value, bool on) {
    if (auto* c = Item<CZQMCustomCheckBoxItem>(kLedPropertiesKind, 0, value); c && c->GetCheck() != on) c->SetCheck(on);
  };
  auto slide = [&](int value, int v) {
    if (auto* s = Item<CZQMCustomSliderItem>(kLedPropertiesKind, 0, value); s && int(s->GetFloatValue()) != v) s->SetFloatValue(float(v));
  };
  check(851, e->GetUseAutoColorsLed());
  check(855, e->GetUseDetailFilterLed());
  // The single slider shows the first LED's threshold as the value for all three.
  slide(856, e->GetLedThreshold(0));
  slide(852, e->GetLedMinArea());
  slide(853, e->GetLedMaxArea());
  for (int i = 0; i < 3; ++i) {
    auto* row = Item<CZQMCustomColorCheckBoxButtonItem>(kLedColorsKind, i, 857);
    if (!row) continue;
    uint8_t r = 0, g = 0, b = 0;
    // The engine's colour is read unless pure colours are on and a default exists. In that case
    // DefaultColor has already filled r, g and b while the condition was being tested.
    if (!(e->GetUseAutoColorsLed() && DefaultColor(true, i, r, g, b))) e->GetLedTargetColor(i, r, g, b);
    SetSwatch(row, r, g, b);
    if (m_nSourceIndex == 0) UpdateLedSendButton(row, i);
    bool active = e->GetLedActive(i);
    // The flag is read into a local because the next step may change it; the row is then set from
    // the corrected value.
    if (!active && e->IsLedUsedByDynamicZone(i)) {
      // A dynamic zone follows it: it must be tracked.
      SetActiveAndRestart(m_nSourceIndex, true, i, true, nullptr);
      active = true;
    }
    if (row->GetCheck() != active) row->SetCheck(active);
    using Get = void (SourceEngine::*)(int32_t, uint8_t&, uint8_t&, uint8_t&) const;
    const Get get[4] = {&SourceEngine::GetLedTrackColor, &SourceEngine::GetLedCentGravColor, &SourceEngine::GetLedContourColor,
                        &SourceEngine::GetLedContourFillColor};
    // Entry c of the table belongs to row 859 + c, so the table order must follow the rows: track,
    // centre of gravity, contour, fill.
    for (int c = 0; c < 4; ++c) {
      (e->*get[c])(i, r, g, b);
      SetSwatch(Item<CZQMCustomColorCheckBoxItem>(kLedColorsKind, i, 859 + c), r, g, b);
    }
  }
  RefreshConnectionValues(kLedConnections);
}

void CPropWndTracker::RefreshMarkerValues() {
  SourceEngine* e = Engine();
  if (!e) return;
  if (auto* c = Item<CZQMCustomCheckBoxItem>(kMarkerPropertiesKind, 0, 901); c && c->GetCheck() != e->GetUseAutoColorsMarkers())
    c->SetCheck(e->GetUseAutoColorsMarkers());
  auto slide = [&](int value, int v) {
    if (auto* s = Item<CZQMCustomSliderItem>(kMarkerPropertiesKind, 0, value); s && int(s->GetFloatValue()) != v)
      s->SetFloatValue(float(v));
  };
  slide(905, e->GetMarkersDetailFilterLevel());
  slide(902, e->GetMarkersMinArea());
  slide(903, e->GetMarkersMaxArea());
  for (int i = 0; i < 12; ++i) RefreshMarkerRow(i, MarkerKind(i));
  // The overlaps come after all twelve rows, since refreshing a row may switch a marker on and so
  // change which markers are compared.
  RefreshMarkerIntersections();
  RefreshConnectionValues(kMarkerConnections);
}

// Reloads one marker's row from the engine: colour, send button, threshold, tick, HSV sliders and
// drawing colours. The kind passed in must be the marker's own MarkerKind, or no row is found and
// nothing happens.
void CPropWndTracker::RefreshMarkerRow(int i, int k) {
  SourceEngine* e = Engine();
  auto* row = Item<CZQMCustomColorCheckBoxButtonItem>(k, i, 906);
  if (!e || !row) return;
  uint8_t r = 0, g = 0, b = 0;
  if (!(e->GetUseAutoColorsMarkers() && DefaultColor(false, i, r, g, b))) e->GetMarkerTargetColor(i, r, g, b);
  SetSwatch(row, r, g, b);
  if (m_nSourceIndex == 0) UpdateMarkerSendButton(row, i);
  if (auto* s = Item<CZQMCustomSliderItem>(k, i, 912); s && int(s->GetFloatValue()) != e->GetMarkerThreshold(i))
    s->SetFloatValue(float(e->GetMarkerThreshold(i)));
  bool active = e->GetMarkerActive(i);
  // As with the LEDs, a marker that a dynamic zone follows is switched on in the engine, with the
  // tracker restarted, before its tick is shown.
  if (!active && e->IsMarkerUsedByDynamicZone(i)) {
    SetActiveAndRestart(m_nSourceIndex, false, i, true, nullptr);
    active = true;
  }
  if (row->GetCheck() != active) row->SetCheck(active);
  RefreshMarkerHsvItems(i, k);
  using Get = void (SourceEngine::*)(int32_t, uint8_t&, uint8_t&, uint8_t&) const;
  const Get get[4] = {&SourceEngine::GetMarkerTrackColor, &SourceEngine::GetMarkerCentGravColor,
                      &SourceEngine::GetMarkerContourColor, &SourceEngine::GetMarkerContourFillColor};
  for (int c = 0; c < 4; ++c) {
    (e->*get[c])(i, r, g, b);
    SetSwatch(Item<CZQMCustomColorCheckBoxItem>(k, i, 908 + c), r, g, b);
  }
}

void CPropWndTracker::RefreshMarkerHsvItems(int i, int k) {
  SourceEngine* e = Engine();
  if (!e) return;
  // Pairs each slider's value number with the engine's present value, so one loop serves all six.
  // If hue reads 120 and slider 915 shows 90, that slider alone is moved.
  const std::pair<int, int> values[6] = {{915, e->GetMarkerHueThreshold(i)},          {918, e->GetMarkerDeltaHueThreshold(i)},
                                         {916, e->GetMarkerSaturationThreshold(i)},   {919, e->GetMarkerDeltaSaturationThreshold(i)},
                                         {917, e->GetMarkerValueThreshold(i)},        {920, e->GetMarkerDeltaValueThreshold(i)}};
  for (const auto& [value, v] : values)
    if (auto* s = Item<CZQMCustomSliderItem>(k, i, value); s && int(s->GetFloatValue()) != v) s->SetFloatValue(float(v));
}

// Compares every active marker with the other active ones and writes the overlapping numbers into
// its row. An inactive marker's row is passed over and keeps the text it had.
void CPropWndTracker::RefreshMarkerIntersections() {
  SourceEngine* e = Engine();
  if (!e) return;
  for (int i = 0; i < 12; ++i) {
    if (!e->GetMarkerActive(i)) continue;
    QString text;
    for (int k = 0; k < 12; ++k) {
      if (k == i || !e->GetMarkerActive(k) || !e->MarkerColorsOverlap(i, k)) continue;
      // Numbers are shown from 1, so overlaps with indexes 2 and 4 give "#3, #5".
      text += (text.isEmpty() ? QStringLiteral("#%1") : QStringLiteral(", #%1")).arg(k + 1);
    }
    // The text is set even when empty, which clears overlaps that no longer exist.
    if (CZQMPropertyGridItem* item = FindItem(Id(MarkerKind(i), i, 921))) item->SetValue(text);
  }
}
