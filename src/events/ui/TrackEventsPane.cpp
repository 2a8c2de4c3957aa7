// The events pane: the window, its categories and their items, the target
// list per tracking mode, which items each target shows, the choice lists,
// and the Add and Delete commands. The value handlers are in
// TrackEventsEdits.cpp.
#include "events/ui/TrackEventsPane.h"

#include <QEvent>
#include <QKeyEvent>
#include <algorithm>
#include <cmath>

#include "app/ZorvUtil.h"
#include "arena/ZQM_Arena.h"
#include "arena/ZQM_BasicZOI.h"
#include "engine/SourceEngine.h"
#include "events/ui/EventPaneHost.h"
#include "events/ui/TrackEventsShared.h"
#include "experiments/ZQM_ExperimentList.h"
#include "panes/ZQMCheckBoxItems.h"
#include "panes/ZQMCustomGridItem.h"
#include "panes/ZQMSliderItems.h"
#include "platform/MessageBox.h"
#include "sync/DaqmxDigitalDevice.h"

using namespace TrackEventItem;
using namespace trackevents;

// One slot per source, null while that source has no window. The table does not own the windows:
// the constructor enters each one and the destructor takes it out.
CTrackEventsPropWnd* g_pTrackEventsWnd[kMaxSourceSlots] = {};

namespace {

// The position in this table is the source index, so 909 belongs to the first source and 945 to
// the eighth. The order must not change on its own.
constexpr unsigned kPaneIds[kMaxSourceSlots] = {909, 910, 940, 941, 942, 943, 944, 945};

const QColor kItemText(0, 0, 0);
const QColor kItemBack(245, 254, 218);
const QColor kItemCaptionBack(233, 254, 167);

// Codes whose visibility the target decides.
constexpr uint32_t kTargetCodes[] = {kZone,       kZoneCondition, kSequence,   kSpeedValue,  kValueCondition,
                                     kTimeThreshold, kHeadAngle,  kTolerance,  kConnectionAngle, kVectorStart,
                                     kVectorEnd,  kHeadMount,     kHeadZone,   kCorrection,  kLedLeft,
                                     kLedRight,   kLedNeck,       kLedNose,    kMarkerLeft,  kMarkerRight,
                                     kMarkerNeck, kMarkerNose,    kFirstConnection, kSecondConnection};

// The three-digit frame count of the time threshold: leading digits only.
class CTimeThresholdItem : public CZQMCustomGridItem {
 public:
  explicit CTimeThresholdItem(const QString& caption) : CZQMCustomGridItem(caption) {}
  // The text is cut to three characters, then replaced by the number read from it. "1234" becomes
  // "123", "12a" becomes "12" and "007" becomes "7".
  bool OnAfterEdit(QString& text) override {
    text = QString::number(ParseLeadingInt(text.left(3)));
    return true;
  }
};

// The template returns the item under its own type, so callers can go on with calls such as
// SetColor or SetFlags. The ID set here is what Item and the edit handler later use to find the
// event and the field.
template <class T>
T* AddItem(CZQMPropertyGridItem* category, int e, uint32_t code, T* item, const QString& description) {
  category->AddChildItem(item);
  item->SetDescription(description);
  item->SetID(ItemId(e, code));
  item->SetTextColor(kItemText);
  item->SetBackColor(kItemBack);
  item->SetCaptionBackColor(kItemCaptionBack);
  return item;
}

// Entries are numbered from 1 in the order given, so {"Pulse", "Level"} get 1 and 2. The value 0
// matches no entry and serves to show that nothing fits. Lists that start with N/A add their own
// entries from 2.
CZQMCustomEnumItem* NewEnum(const QString& caption, std::initializer_list<const char*> texts) {
  auto* item = new CZQMCustomEnumItem(caption, 0);
  int v = 1;
  for (const char* t : texts) item->AddConstraint(QString::fromLatin1(t), v++);
  return item;
}

CZQMCustomSliderItem* NewSlider(const QString& caption, float lo, float hi, bool integer) {
  auto* item = new CZQMCustomSliderItem(caption, lo, hi, false);
  // The track runs in whole units here. For the speed slider LoadSpeedItem later sets another
  // range with ten steps to a unit.
  item->SetRange(int(lo), int(hi));
  item->SetPageSize(10);
  item->SetIntegerDisplay(integer);
  return item;
}

}  // namespace

// Returns null both for a source outside the table and for one whose pane is not open, so callers
// have to test the result.
CTrackEventsPropWnd* TrackEventsWnd(int source) {
  return source >= 0 && source < kMaxSourceSlots ? g_pTrackEventsWnd[source] : nullptr;
}

// ---- window ----

CTrackEventsPropWnd::CTrackEventsPropWnd(QWidget* parent, int sourceIndex)
    : CPropWnd(parent), m_nSourceIndex(std::clamp(sourceIndex, 0, kMaxSourceSlots - 1)) {
  // The index was clamped in the initializer list, so it is a valid slot. A second window for the
  // same source takes the slot over.
  g_pTrackEventsWnd[m_nSourceIndex] = this;
  // The key events go to the grid's view and not to this window. The filter is how eventFilter
  // gets to see the Delete key.
  m_pGrid->GetView()->installEventFilter(this);
}

CTrackEventsPropWnd::~CTrackEventsPropWnd() {
  // If another window has taken the slot since, its entry must stay, so only the window still
  // entered clears it.
  if (g_pTrackEventsWnd[m_nSourceIndex] == this) g_pTrackEventsWnd[m_nSourceIndex] = nullptr;
}

// The engine is asked for on each call and not kept, so a source that has none gives null and
// callers test for it.
SourceEngine* CTrackEventsPropWnd::Engine() const { return GetEventPaneHost().engineAt(m_nSourceIndex); }

// While m_nQuiet is not 0 the grid's notifications are not accepted. That is how values set by
// code are told apart from edits made by the user.
bool CTrackEventsPropWnd::AcceptsNotifications() const { return m_nQuiet == 0 && Engine() != nullptr; }

// A negative event is turned away before an ID is built from it. Callers test for null, since a
// category may not have been built for every event.
CZQMPropertyGridItem* CTrackEventsPropWnd::Item(int e, uint32_t code) const {
  return e < 0 ? nullptr : m_pGrid->FindItem(ItemId(e, code));
}

CZQMCustomEnumItem* CTrackEventsPropWnd::EnumItem(int e, uint32_t code) const {
  return dynamic_cast<CZQMCustomEnumItem*>(Item(e, code));
}

void CTrackEventsPropWnd::SetShown(int e, uint32_t code, bool shown) {
  if (CZQMPropertyGridItem* item = Item(e, code)) item->SetHidden(!shown);
}

int CTrackEventsPropWnd::GetItemCount() const { return int(m_pGrid->AllItems().size()); }

// ---- whole grid ----

void CTrackEventsPropWnd::RebuildGrid() {
  ZQM_ExperimentList::SettingsUpdateScope scope(MainExperimentList());
  m_pGrid->ResetContent();
  m_pGrid->ShowHelp(true);
  m_pGrid->BeginUpdate(m_updateContext);
  if (SourceEngine* en = Engine()) {
    // The lock is held over the whole loop so that the event list cannot change between two
    // categories. ShowTargetItems, reached through AddEventCategory, may lock the same engine
    // again, so the lock has to allow nesting on one thread.
    EngineLockOf lock(en);
    for (int e = 0; e < en->GetTrackEventCount(); ++e) AddEventCategory(e);
  }
  m_pGrid->EndUpdate(m_updateContext);
  // The new categories start with none selected, because a position kept from the old grid could
  // name another event.
  m_nSelectedEvent = -1;
  // SetItemsEditable redraws the grid itself, so only the other branch has to.
  if (GetEventPaneHost().settingsLocked(m_nSourceIndex))
    SetItemsEditable(false);
  else
    RedrawGrid();
}

void CTrackEventsPropWnd::ClearGrid() {
  m_pGrid->ResetContent();
  m_pGrid->ShowHelp(true);
  m_nSelectedEvent = -1;
}

// Only the category at n is left open. A value that matches no event, such as -1, collapses them
// all. m_nSelectedEvent is not set here but in OnSelectionChanged.
void CTrackEventsPropWnd::SelectEvent(int n) {
  SourceEngine* en = Engine();
  if (!en) return;
  for (int i = 0; i < en->GetTrackEventCount(); ++i) {
    CZQMPropertyGridItem* cat = Item(i, kCategory);
    if (!cat) continue;
    if (i == n) {
      cat->Select();
      cat->Expand();
    } else {
      cat->Collapse();
    }
  }
}

void CTrackEventsPropWnd::SetItemsEditable(bool editable) {
  SourceEngine* en = Engine();
  if (!en) return;
  for (int e = 0; e < en->GetTrackEventCount(); ++e) {
    CZQMPropertyGridItem* cat = Item(e, kCategory);
    if (!cat) continue;
    for (int i = 0; i < cat->GetChildCount(); ++i) {
      CZQMPropertyGridItem* item = cat->GetChild(i);
      const QString caption = item->GetCaption();
      // The colour is left as it is, whichever way the others are switched. Items are recognised
      // by caption here and not by code, so rewording a caption can change which ones stay
      // editable.
      if (caption == QLatin1String("Color")) continue;
      // A caption led by more than ten characters of "Time Threshold" (the
      // indented time threshold) stays editable.
      int run = 0;
      while (run < caption.size() && QStringLiteral("Time Threshold").contains(caption[run])) ++run;
      // The run counts leading characters that occur anywhere in those words, spaces included.
      // "Time Threshold (frames)" gives at least 15 before the bracket ends it, while "Zone" stops
      // at its Z.
      const bool edit = run > 10 ? true : editable;
      if (auto* en2 = dynamic_cast<CZQMCustomEnumItem*>(item))
        en2->SetEnabled(edit);
      else if (auto* custom = dynamic_cast<CZQMCustomGridItem*>(item))
        custom->SetEnabled(edit);
      else
        item->SetReadOnly(!edit);
    }
  }
  RedrawGrid();
}

// ---- one category ----

void CTrackEventsPropWnd::AddEventCategory(int e) {
  SourceEngine* en = Engine();
  const ZQM_TrackEvent* ev = en ? en->GetTrackEvent(e) : nullptr;
  if (!ev) return;
  // Filling the items sets many values. Without this each one could be taken for an edit and
  // written back to the event and the other sources.
  Quiet quiet(*this);
  const QString sn = ev->shortName;
  auto desc = [&sn](const char* text) { return QString::fromLatin1(text).arg(sn); };
  CZQMPropertyGridCategory* cat = m_pGrid->AddCategory(QStringLiteral("Event %1").arg(sn));
  // The ID holds the event's position and not its number, which is why RemoveEventCategory has to
  // renumber the categories that follow.
  cat->SetID(ItemId(e, kCategory));
  cat->SetDescription(QStringLiteral("Event %1").arg(sn));
  cat->Expand();

  auto* name = AddItem(cat, e, kName, new CZQMCustomGridItem(QStringLiteral("Name")), desc("Name of Event %1"));
  name->SetFlags(ZQMItemFlags::kHasEdit);
  name->SetValue(ev->name);
  auto* color =
      AddItem(cat, e, kColor, new CZQMCustomColorCheckBoxItem(QStringLiteral("Color")), desc("Animation color for Event %1"));
  color->SetColor(int(ev->color & 0xFF), int((ev->color >> 8) & 0xFF), int((ev->color >> 16) & 0xFF));
  color->SetCheck(ev->animation);
  AddItem(cat, e, kTarget, new CZQMCustomEnumItem(QStringLiteral("Target"), 0), desc("Target for Event %1"));
  AddItem(cat, e, kZone, NewEnum(Indented("Zone"), {"N/A"}), desc("Zone for Event %1"));
  AddItem(cat, e, kSequence, NewEnum(Indented("Sequence"), {"N/A"}), desc("Zone squence for Event %1"));
  AddItem(cat, e, kSpeedValue, NewSlider(Indented("Value (pixel/s)"), 0.0f, 1000.0f, false),
          desc("The Event %1 will be considered to happen if averaged speed of the object is lower or higher than "
               "this value during at least period of time set by Time Threshold"));
  const QString headHelp = desc(
      "The Event %1 will be considered to happen if head direction angle is within the Tolerance during at least "
      "period of time set by Time Threshold");
  AddItem(cat, e, kHeadAngle, NewSlider(Indented("Value (degrees)"), -180.0f, 180.0f, true), headHelp);
  AddItem(cat, e, kTolerance, NewSlider(QStringLiteral("     \u00B1 Tolerance"), 1.0f, 180.0f, true), headHelp);
  AddItem(cat, e, kConnectionAngle, NewSlider(Indented("Value (degrees)"), 0.0f, 180.0f, true),
          desc("The Event %1 will be considered to happen if angle between two connections <= Threshold value "
               "during at least period of time set by Time Threshold"));
  const QString startHelp = QStringLiteral(
      "Select one of the available objects to use its position as point 1 of of head direction vector");
  const QString endHelp = QStringLiteral(
      "Select one of the available objects to use its position as point 2 of of head direction vector");
  AddItem(cat, e, kVectorStart, NewEnum(Indented("Start"), {"N/A"}), startHelp);
  AddItem(cat, e, kVectorEnd, NewEnum(Indented("End"), {"N/A"}), endHelp);
  AddItem(cat, e, kHeadMount, NewEnum(Indented("LED on Head"), {"Left/Right", "Neck/Nose"}),
          QStringLiteral("Select if LEDs are mounted on the head from left to right side or from neck to nose"));
  const QString leftHelp =
      QStringLiteral("Select one of the available objects to use its position as a left side of the head");
  const QString rightHelp =
      QStringLiteral("Select one of the available objects to use its position as a right side of the head");
  // The additions rely on the codes for left, right, neck and nose being consecutive in this
  // order, in both the LED and the marker block. The event itself stores nose before neck.
  for (uint32_t base : {kLedLeft, kMarkerLeft}) {
    AddItem(cat, e, base, NewEnum(Indented("Left"), {"N/A"}), leftHelp);
    AddItem(cat, e, base + 1, NewEnum(Indented("Right"), {"N/A"}), rightHelp);
    AddItem(cat, e, base + 2, NewEnum(Indented("Neck"), {"N/A"}), startHelp);
    AddItem(cat, e, base + 3, NewEnum(Indented("Nose"), {"N/A"}), endHelp);
  }
  AddItem(cat, e, kCorrection, new CZQMCustomEditFloatGridItem(QStringLiteral("Correction, degrees"), -180.0, 180.0, 6),
          QStringLiteral("Correction angle for the head direction vector"))
      ->SetFlags(ZQMItemFlags::kHasEdit);
  AddItem(cat, e, kHeadZone, NewEnum(Indented("Zone"), {"N/A"}), desc("Zone for Head Direction (Event %1)"));
  AddItem(cat, e, kFirstConnection, NewEnum(Indented("1st Connection"), {"N/A"}),
          QStringLiteral("Select one of the available connections as Connection 1"));
  AddItem(cat, e, kSecondConnection, NewEnum(Indented("2nd Connection"), {"N/A"}),
          QStringLiteral("Select one of the available connections as Connection 2"));
  AddItem(cat, e, kTimeThreshold, new CTimeThresholdItem(Indented("Time Threshold (frames)")),
          desc("Time threshold (in frames) to determine Event %1"))
      ->SetFlags(ZQMItemFlags::kHasEdit);
  AddItem(cat, e, kZoneCondition, NewEnum(Indented("Condition"), {"Present in Zone", "Absent from Zone"}),
          desc("Condition for Event %1 to happen"));
  AddItem(cat, e, kValueCondition,
          NewEnum(Indented("Condition"), {"Higher than value threshold", "Less than value threshold"}),
          desc("Condition for Event %1 to happen"));
  AddItem(cat, e, kObject, NewEnum(QStringLiteral("Object"), {"Averaged Cent.Grav.", "Position of Object"}),
          QString());
  AddItem(cat, e, kAvailableObjects, NewEnum(QStringLiteral("Available Objects"), {"N/A"}),
          desc("Select one of the available objects to use its position for the Event %1 computations"));
  auto* line = AddItem(cat, e, kOutputLine, NewEnum(QStringLiteral("Output Line"), {"N/A"}), desc("Output line for Event %1"));
  if (GetEventPaneHost().outputDeviceReady()) {
    // N/A keeps entry 1, so the low true outputs take 2 to 7 and the high true outputs 8 to 13.
    // OutputLineToChoice and the output line handler depend on this numbering.
    for (int n = 1; n <= 6; ++n) line->AddConstraint(QStringLiteral("Low True Output %1").arg(n), n + 1);
    for (int n = 1; n <= 6; ++n) line->AddConstraint(QStringLiteral("High True Output %1").arg(n), n + 7);
    line->SetEnum(OutputLineToChoice(ev->bitNumber));
  } else {
    // Without the device N/A is the only entry. The event keeps its stored line, as only the item
    // is set.
    line->SetEnum(1);
  }
  AddItem(cat, e, kSignalType, NewEnum(QStringLiteral("Signal Type"), {"Pulse", "Level"}), QString());
  AddItem(cat, e, kPulseDuration, NewEnum(QStringLiteral("Pulse Duration (s)"), {"0.1", "0.2", "0.5", "1.0", "2.0", "5.0"}),
          desc("Duration of the digital pulse for Event %1 (in seconds)"));
  // The zone and sequence lists are filled first because UpdateEventTypeList ends in
  // ShowTargetItems, which chooses entries in them.
  FillZoneListsOf(e);
  FillSequenceListOf(e);
  UpdateEventTypeList(e);
}

void CTrackEventsPropWnd::ChooseTarget(int e) {
  CZQMCustomEnumItem* target = EnumItem(e, kTarget);
  SourceEngine* en = Engine();
  const ZQM_TrackEvent* ev = en ? en->GetTrackEvent(e) : nullptr;
  if (!target || !ev) return;
  // The entry depends on the mode as well as the target: Speed is entry 4 in the object modes and
  // entry 3 in the others.
  target->SetEnum(TargetToChoice(GetEventPaneHost().trackingMode(), ev->target));
}

void CTrackEventsPropWnd::UpdateEventTypeList(int e) {
  CZQMCustomEnumItem* target = EnumItem(e, kTarget);
  if (!target) return;
  Quiet quiet(*this);
  const int mode = GetEventPaneHost().trackingMode();
  target->ClearConstraints();
  if (IsObjectMode(mode)) {
    // Each entry gets the current length plus 1, so the numbers follow this order. TargetToChoice
    // and ChoiceToTarget use the same order, and a target added here has to be added there.
    for (const char* t : {"Zone", "Sequence", "Angle", "Speed", "Head Direction To Object", "Head Direction To Zone"})
      target->AddConstraint(QString::fromLatin1(t), int(target->GetConstraints().size()) + 1);
  } else {
    for (const char* t : {"Zone", "Sequence", "Speed"})
      target->AddConstraint(QString::fromLatin1(t), int(target->GetConstraints().size()) + 1);
  }
  ChooseTarget(e);
  // Objects and connections exist only in these modes. The lists are filled before ShowTargetItems
  // makes any of them visible.
  if (IsObjectMode(mode)) {
    FillObjectLists(e);
    FillConnectionLists(e);
  }
  ShowTargetItems(e);
  if (auto& hook = GetEventStatRowHooks().updateObject) hook(m_nSourceIndex, e);
  RedrawGrid();
}

void CTrackEventsPropWnd::UpdateEventTypeLists() {
  SourceEngine* en = Engine();
  if (!en) return;
  // The lock covers the pass over all events, and the calls inside may take it again.
  EngineLockOf lock(en);
  for (int e = 0; e < en->GetTrackEventCount(); ++e) UpdateEventTypeList(e);
  RedrawGrid();
}

void CTrackEventsPropWnd::LoadSpeedItem(int e) {
  auto* item = dynamic_cast<CZQMCustomSliderItem*>(Item(e, kSpeedValue));
  SourceEngine* en = Engine();
  const ZQM_TrackEvent* ev = en ? en->GetTrackEvent(e) : nullptr;
  if (!item || !ev) return;
  Quiet quiet(*this);
  const double scale = SpeedScale(*en);
  if (scale > 0) {
    item->SetCaption(Indented(en->GetCalibUnits() == 0 ? "Value (cm/s)" : "Value (in./s)"));
    item->SetFloatRange(0.0f, float(scale * 1000.0));
    // The track has ten steps to a unit. A scale of 0.5 gives a range of 0 to 500 and a track of 0
    // to 5000, so the upper end still stands for 1000 pixels per second.
    item->SetRange(0, int(scale * 1000.0 * 10.0));
    // The value is set after the ranges, so it is placed on the new scale. The event keeps pixels
    // per second, and the product is only for show.
    item->SetFloatValue(float(ev->threshold * scale));
  } else {
    item->SetFloatRange(0.0f, 1000.0f);
    item->SetRange(0, 10000);
    item->SetFloatValue(float(ev->threshold));
  }
}

void CTrackEventsPropWnd::ShowObjectItems(int e) {
  SourceEngine* en = Engine();
  const ZQM_TrackEvent* ev = en ? en->GetTrackEvent(e) : nullptr;
  CZQMCustomEnumItem* object = EnumItem(e, kObject);
  if (!ev || !object) return;
  // This goes by the order of the target constants, as the object case in ApplyEdit does. The
  // number given to a new target decides which caption and description it gets.
  const bool trackLength = ev->target >= kTargetHeadDirection;
  object->SetCaption(trackLength ? QStringLiteral("Object for Track Length") : QStringLiteral("Object"));
  object->SetDescription(ObjectDescription(ev->target, ev->useAveragedCentGrav, ev->shortName, false));
  if (IsObjectMode(GetEventPaneHost().trackingMode())) {
    object->SetEnum(ev->useAveragedCentGrav ? 1 : 2);
    object->SetHidden(false);
    SetShown(e, kAvailableObjects, !ev->useAveragedCentGrav);
    // The list is refilled as it becomes visible, so it offers the engine's current objects. The
    // vector and head point lists are refreshed in the same call.
    if (!ev->useAveragedCentGrav) FillObjectLists(e);
  } else {
    object->SetHidden(true);
    SetShown(e, kAvailableObjects, false);
  }
}

// Brings the items of one event in line with what the engine holds, and is called after edits,
// carried values and changes of mode. Data goes from event to items, except that the sequence
// target also puts a wrong condition right.
void CTrackEventsPropWnd::ShowTargetItems(int e) {
  SourceEngine* en = Engine();
  const ZQM_TrackEvent* ev = en ? en->GetTrackEvent(e) : nullptr;
  if (!ev || !Item(e, kCategory)) return;
  Quiet quiet(*this);
  const int mode = GetEventPaneHost().trackingMode();
  const bool objects = IsObjectMode(mode);
  const bool markers = IsMarkerModeValue(mode);
  // Every item that depends on the target is hidden first, so each case below lists only what it
  // shows and nothing stays over from the previous target.
  for (uint32_t code : kTargetCodes) SetShown(e, code, false);
  auto choose = [this, e](uint32_t code, int value) {
    if (CZQMCustomEnumItem* item = EnumItem(e, code)) item->SetEnum(value);
  };
  auto showThreshold = [&] {
    if (CZQMPropertyGridItem* t = Item(e, kTimeThreshold)) t->SetValue(QString::number(ev->timeThreshold));
    SetShown(e, kTimeThreshold, true);
  };
  auto setDegrees = [this, e](uint32_t code, double radians) {
    if (auto* s = dynamic_cast<CZQMCustomSliderItem*>(Item(e, code))) s->SetFloatValue(RadiansToDegrees(radians));
  };
  // 0 stands for a condition that is neither of the two, such as one left from a zone target, and
  // selects no entry.
  const int valueCondition = ev->condition == kConditionHigherThan ? 1 : ev->condition == kConditionLessThan ? 2 : 0;
  switch (ev->target) {
    case kTargetZone:
      choose(kZone, ZoneChoice(*en, ev->targetIndex));
      SetShown(e, kZone, true);
      choose(kZoneCondition, ev->condition == kConditionInZone ? 1 : ev->condition == kConditionOutOfZone ? 2 : 0);
      SetShown(e, kZoneCondition, true);
      break;
    case kTargetZoneSequence:
      choose(kSequence, SequenceChoice(*en, ev->targetIndex));
      SetShown(e, kSequence, true);
      choose(kZoneCondition, 1);
      // A sequence event is present in its sequence: no item shows another
      // condition (one read from a file included), so none stays.
      if (ev->condition != kConditionInZone) {
        // The event is reached again through the engine because `ev` is const here. When the
        // caller already holds this lock, as RebuildGrid does, it is taken a second time.
        EngineLockOf lock(en);
        en->GetTrackEvent(e)->condition = kConditionInZone;
      }
      break;
    case kTargetSpeed:
      LoadSpeedItem(e);
      SetShown(e, kSpeedValue, true);
      showThreshold();
      choose(kValueCondition, valueCondition);
      SetShown(e, kValueCondition, true);
      break;
    case kTargetHeadDirection:
      // The head direction and angle targets need objects. In the other modes their items stay
      // hidden, but the object and output items after the switch are still updated.
      if (!objects) break;
      setDegrees(kHeadAngle, ev->threshold);
      setDegrees(kTolerance, ev->angleTolerance);
      // The fixed angle is hidden only when an object is selected and averaging is off. The
      // tolerance applies either way and stays visible.
      SetShown(e, kHeadAngle, (markers ? ev->activeMarker : ev->activeLed) < 0 || ev->useAveragedCentGrav);
      SetShown(e, kTolerance, true);
      showThreshold();
      SetShown(e, kVectorStart, true);
      SetShown(e, kVectorEnd, true);
      break;
    case kTargetAngle:
      if (!objects) break;
      setDegrees(kConnectionAngle, ev->threshold);
      SetShown(e, kConnectionAngle, true);
      showThreshold();
      choose(kValueCondition, valueCondition);
      SetShown(e, kValueCondition, true);
      SetShown(e, kFirstConnection, true);
      SetShown(e, kSecondConnection, true);
      break;
    case kTargetHeadDirectionToZone: {
      if (!objects) break;
      showThreshold();
      CZQMCustomEnumItem* mount = EnumItem(e, kHeadMount);
      if (mount) {
        mount->SetCaption(Indented(markers ? "Markers on Head" : "LEDs on Head"));
        mount->SetDescription(markers ? QStringLiteral("Select if markers are mounted on the head from left to right "
                                                       "side or from neck to nose")
                                      : QStringLiteral("Select if LEDs are mounted on the head from left to right "
                                                       "side or from neck to nose"));
        mount->SetEnum(ev->ledHeadType != 0 ? 2 : 1);
        mount->SetHidden(false);
      }
      ShowHeadPointItems(e);
      // The zone and the correction are read from the set that belongs to the current mode. The
      // edit handlers write both sets, so a change of mode shows the same values.
      choose(kHeadZone, ZoneChoice(*en, markers ? ev->markerHeadZone : ev->ledHeadZone));
      SetShown(e, kHeadZone, true);
      if (CZQMPropertyGridItem* c = Item(e, kCorrection))
        c->SetValue(QString::asprintf("%.1f", double(markers ? ev->markerHeadCorrection : ev->ledHeadCorrection)));
      SetShown(e, kCorrection, true);
      break;
    }
    default: break;
  }
  ShowObjectItems(e);
  // The output items follow the event's line and signal type.
  if (CZQMCustomEnumItem* signal = EnumItem(e, kSignalType)) {
    if (ev->signalType == kSignalPulse) {
      signal->SetEnum(1);
      signal->SetDescription(QStringLiteral("Digital output signal for Event %1 is a pulse").arg(ev->shortName));
    } else if (ev->signalType == kSignalLevelRestingActive || ev->signalType == kSignalLevelRestingInactive) {
      // The two level types share entry 2. Which of them is stored is decided in the signal type
      // handler from the polarity of the line.
      signal->SetEnum(2);
      signal->SetDescription(
          QStringLiteral("Digital output signal for Event %1 is a continuous level.").arg(ev->shortName));
    } else {
      signal->SetEnum(0);
    }
    // A signal type has no use without an output line, so the item is hidden while bitNumber is
    // negative.
    signal->SetHidden(ev->bitNumber < 0);
  }
  if (CZQMCustomEnumItem* pulse = EnumItem(e, kPulseDuration)) {
    pulse->SetEnum(PulseDurationChoice(ev->pulseDuration));
    pulse->SetHidden(ev->signalType != kSignalPulse);
  }
}

void CTrackEventsPropWnd::ShowHeadPointItems(int e) {
  SourceEngine* en = Engine();
  const ZQM_TrackEvent* ev = en ? en->GetTrackEvent(e) : nullptr;
  if (!ev) return;
  const int mode = GetEventPaneHost().trackingMode();
  const bool shown = IsObjectMode(mode) && ev->target == kTargetHeadDirectionToZone;
  const bool markers = IsMarkerModeValue(mode);
  const bool neckNose = ev->ledHeadType != 0;
  for (uint32_t base : {kLedLeft, kMarkerLeft}) {
    // At most one pair of the eight items is visible. In a marker mode with neck and nose
    // mounting, only kMarkerNeck and kMarkerNose are shown. Any other target hides all eight.
    const bool set = shown && (base == kMarkerLeft) == markers;
    SetShown(e, base, set && !neckNose);
    SetShown(e, base + 1, set && !neckNose);
    SetShown(e, base + 2, set && neckNose);
    SetShown(e, base + 3, set && neckNose);
  }
}

// ---- choice lists ----

void CTrackEventsPropWnd::FillObjectLists(int e) {
  SourceEngine* en = Engine();
  const ZQM_TrackEvent* ev = en ? en->GetTrackEvent(e) : nullptr;
  if (!ev) return;
  const int mode = GetEventPaneHost().trackingMode();
  if (!IsObjectMode(mode)) return;
  const bool markers = IsMarkerModeValue(mode);
  Quiet quiet(*this);
  auto fill = [&](uint32_t code, int current) {
    if (CZQMCustomEnumItem* item = EnumItem(e, code)) FillObjectChoices(*item, *en, markers, current);
  };
  // `current` is the object stored for the mode in use, so each list is rebuilt and keeps its
  // choice in one step.
  fill(kAvailableObjects, markers ? ev->activeMarker : ev->activeLed);
  fill(kVectorStart, markers ? ev->markerVectorPoints[0] : ev->ledVectorPoints[0]);
  fill(kVectorEnd, markers ? ev->markerVectorPoints[1] : ev->ledVectorPoints[1]);
  FillHeadPointLists(e);
}

void CTrackEventsPropWnd::FillHeadPointLists(int e) {
  SourceEngine* en = Engine();
  const ZQM_TrackEvent* ev = en ? en->GetTrackEvent(e) : nullptr;
  if (!ev) return;
  const int mode = GetEventPaneHost().trackingMode();
  if (!IsObjectMode(mode)) return;
  const bool markers = IsMarkerModeValue(mode);
  const uint32_t base = markers ? kMarkerLeft : kLedLeft;
  const int32_t* points = markers ? ev->markerHeadPoints : ev->ledHeadPoints;
  Quiet quiet(*this);
  // Items left, right, neck, nose; the event keeps left, right, nose, neck.
  const int pointOf[4] = {0, 1, 3, 2};
  // For k 2 the item is the neck and the point is read from position 3. For k 3 it is the nose and
  // position 2. The head point handler applies the same swap when it writes.
  for (int k = 0; k < 4; ++k)
    if (CZQMCustomEnumItem* item = EnumItem(e, base + uint32_t(k)))
      FillObjectChoices(*item, *en, markers, points[pointOf[k]]);
}

void CTrackEventsPropWnd::FillConnectionLists(int e) {
  SourceEngine* en = Engine();
  const ZQM_TrackEvent* ev = en ? en->GetTrackEvent(e) : nullptr;
  if (!ev) return;
  const int mode = GetEventPaneHost().trackingMode();
  if (!IsObjectMode(mode)) return;
  const bool markers = IsMarkerModeValue(mode);
  CMrkConnect& list = markers ? en->GetMarkerConnections() : en->GetLedConnections();
  const int32_t* current = markers ? ev->markerConnections : ev->ledConnections;
  Quiet quiet(*this);
  for (int k = 0; k < 2; ++k) {
    CZQMCustomEnumItem* item = EnumItem(e, k == 0 ? kFirstConnection : kSecondConnection);
    if (!item) continue;
    item->ClearConstraints();
    item->AddConstraint(QStringLiteral("N/A"), 1);
    // For the first source, a connection with id 3 at position 0 reads "Connection 1.4" and has
    // entry 2. The edit handler reads the number after the last dot, so this format and that code
    // have to change together.
    for (int i = 0; i < list.GetCount(); ++i)
      item->AddConstraint(QStringLiteral("Connection %1.%2").arg(m_nSourceIndex + 1).arg(list.GetId(i) + 1), i + 2);
    // A stored position past the end of the list shows as N/A, but the event keeps it, since only
    // the item is set here.
    item->SetEnum(current[k] >= 0 && current[k] < list.GetCount() ? current[k] + 2 : 1);
  }
}

void CTrackEventsPropWnd::FillObjectListsForAllEvents() {
  SourceEngine* en = Engine();
  if (!en) return;
  {
    // The lock holds for all events, so every list is filled from the same set of objects. It is
    // released before the redraw.
    EngineLockOf lock(en);
    for (int e = 0; e < en->GetTrackEventCount(); ++e) FillObjectLists(e);
  }
  RedrawGrid();
}

void CTrackEventsPropWnd::FillAllConnectionLists() {
  SourceEngine* en = Engine();
  if (!en) return;
  for (int e = 0; e < en->GetTrackEventCount(); ++e) FillConnectionLists(e);
}

void CTrackEventsPropWnd::FillSequenceListOf(int e) {
  SourceEngine* en = Engine();
  const ZQM_TrackEvent* ev = en ? en->GetTrackEvent(e) : nullptr;
  CZQMCustomEnumItem* item = EnumItem(e, kSequence);
  if (!ev || !item) return;
  Quiet quiet(*this);
  item->ClearConstraints();
  item->AddConstraint(QStringLiteral("N/A"), 1);
  for (int j = 0; j < en->GetZoneSeqCount(); ++j) item->AddConstraint(en->GetZoneSeqShortName(j), j + 2);
  // targetIndex is a sequence number only under the sequence target. Under any other target the
  // list shows N/A, so that a zone position is not looked up as a sequence.
  item->SetEnum(ev->target == kTargetZoneSequence ? SequenceChoice(*en, ev->targetIndex) : 1);
}

void CTrackEventsPropWnd::FillSequenceLists() {
  SourceEngine* en = Engine();
  if (!en) return;
  for (int e = 0; e < en->GetTrackEventCount(); ++e) FillSequenceListOf(e);
}

void CTrackEventsPropWnd::FillZoneListsOf(int e) {
  SourceEngine* en = Engine();
  const ZQM_TrackEvent* ev = en ? en->GetTrackEvent(e) : nullptr;
  if (!ev) return;
  Quiet quiet(*this);
  const ZQM_Arena* arena = en->GetArena();
  const bool markers = IsMarkerModeValue(GetEventPaneHost().trackingMode());
  for (uint32_t code : {kZone, kHeadZone}) {
    CZQMCustomEnumItem* item = EnumItem(e, code);
    if (!item) continue;
    item->ClearConstraints();
    item->AddConstraint(QStringLiteral("N/A"), 1);
    // Without an arena the list holds N/A alone.
    if (arena)
      for (int j = 0; j < arena->ZoneCount(); ++j) {
        // The zone list shows the code with the name in quotes, the head zone list only the code.
        // Both use position plus 2, and the handlers subtract 2 again.
        const ZQM_BasicZOI& z = *arena->zones[size_t(j)];
        item->AddConstraint(code == kZone ? z.GetCode() + QStringLiteral(" \"") + z.GetName() + QLatin1Char('"')
                                          : z.GetCode(),
                            j + 2);
      }
    // targetIndex is read as a zone only under the zone target. The head zone has its own field
    // and is shown whatever the target is.
    const int zone = code == kZone ? (ev->target == kTargetZone ? ev->targetIndex : -1)
                                   : (markers ? ev->markerHeadZone : ev->ledHeadZone);
    item->SetEnum(ZoneChoice(*en, zone));
  }
}

void CTrackEventsPropWnd::FillZoneLists() {
  SourceEngine* en = Engine();
  if (!en) return;
  for (int e = 0; e < en->GetTrackEventCount(); ++e) FillZoneListsOf(e);
}

void CTrackEventsPropWnd::ResetEventsUsingZone(int zone) {
  SourceEngine* en = Engine();
  if (!en) return;
  for (int e = 0; e < en->GetTrackEventCount(); ++e) {
    const ZQM_TrackEvent* ev = en->GetTrackEvent(e);
    bool uses = ev->target == kTargetZone && ev->targetIndex == zone;
    if (ev->target == kTargetZoneSequence) {
      // A sequence event uses the zone if any step of its sequence does, so for zones 2 and 5 a
      // change to zone 5 resets it. A sequence that is no longer found gives a negative position,
      // and the loop does not run.
      const int p = en->GetSourceEvents().FindZoneSeq(ev->targetIndex);
      for (int j = 0; p >= 0 && j < en->GetZoneSeqZoneCount(p); ++j)
        if (en->GetZoneSeqZone(p, j) == zone) uses = true;
    }
    if (!uses) continue;
    {
      // The lock is taken anew for each event and released before the hook runs.
      EngineLockOf lock(en);
      en->ResetEventAndOutput(e);
    }
    if (auto& hook = GetEventStatRowHooks().clearActive) hook(m_nSourceIndex, e, 0);
  }
}

void CTrackEventsPropWnd::UpdateSpeedUnits() {
  SourceEngine* en = Engine();
  if (!en) return;
  Quiet quiet(*this);
  EngineLockOf lock(en);
  for (int e = 0; e < en->GetTrackEventCount(); ++e) {
    ZQM_TrackEvent* ev = en->GetTrackEvent(e);
    auto* item = dynamic_cast<CZQMCustomSliderItem*>(Item(e, kSpeedValue));
    // The threshold is a speed only under this target. Under the angle targets the same field
    // holds radians and must not be scaled.
    if (ev->target != kTargetSpeed || !item) continue;
    const double scale = SpeedScale(*en);
    if (scale > 0) {
      // The shown speed is rounded to one decimal: 123 pixels per second at a scale of 0.25 is
      // 30.75 and shows as 30.8. The threshold itself is not rounded, so repeated changes of
      // calibration do not add up errors.
      const double v = std::round(ev->threshold * scale * 10.0) / 10.0;
      item->SetFloatRange(0.0f, float(scale * 1000.0));
      item->SetRange(0, int(scale * 1000.0 * 10.0));
      item->SetFloatValue(float(v));
      ev->calibratedSpeedThreshold = v;
      item->SetCaption(Indented(en->GetCalibUnits() == 0 ? "Value (cm/s)" : "Value (in./s)"));
    } else {
      item->SetCaption(Indented("Value, pixel/s"));
      item->SetFloatRange(0.0f, 1000.0f);
      item->SetRange(0, 10000);
      item->SetFloatValue(float(ev->threshold));
      ev->calibratedSpeedThreshold = ev->threshold;
    }
  }
}

// ---- commands ----

bool CTrackEventsPropWnd::CanAddEvent() const {
  SourceEngine* en = Engine();
  return en && en->GetTrackEventCount() < TrackEventsCmd::kMaxEvents && EventPaneCommandsAllowed();
}

bool CTrackEventsPropWnd::CanDeleteEvent() const {
  SourceEngine* en = Engine();
  return en && en->GetTrackEventCount() > 0 && EventPaneCommandsAllowed();
}

// True means that the ID belongs to this pane, even if the command was refused with a message. Any
// other ID returns false and is left to the caller.
bool CTrackEventsPropWnd::OnCommand(unsigned id) {
  if (id == TrackEventsCmd::kAddEvent) {
    OnAddEvent();
    return true;
  }
  if (id == TrackEventsCmd::kDeleteEvent) {
    OnDeleteEvent();
    return true;
  }
  return false;
}

bool CTrackEventsPropWnd::OnUpdateCommand(unsigned id, CZorvCmdUI& ui) {
  if (id != TrackEventsCmd::kAddEvent && id != TrackEventsCmd::kDeleteEvent) return false;
  // The same tests that enable a command are used here, and OnDeleteEvent repeats its own before
  // acting.
  ui.enabled = id == TrackEventsCmd::kAddEvent ? CanAddEvent() : CanDeleteEvent();
  return true;
}

void CTrackEventsPropWnd::OnAddEvent() {
  SourceEngine* en = Engine();
  if (!en) return;
  const int mode = GetEventPaneHost().trackingMode();
  QString refusal;
  // The reasons are tested in order and only the first is shown. With no LED selected and a full
  // list, the message is the one about the LEDs.
  if (mode == 0)
    refusal = QStringLiteral("C937 Can't add event since tracking mode is not selected.");
  else if (mode == 2 && en->GetActiveLedCount() == 0)
    refusal = QStringLiteral("C938 Can't add event since no LEDs selected.");
  else if ((mode == 3 || mode == 4) && en->GetActiveMarkerCount() == 0)
    refusal = QStringLiteral("C939 Can't add event since no markers selected.");
  else if (en->GetTrackEventCount() >= TrackEventsCmd::kMaxEvents)
    refusal = QStringLiteral("C923 The number of events can't exceed 100.");
  if (!refusal.isEmpty()) {
    Warn(refusal);
    return;
  }
  AddNewEvent();
}

// Adds an event to this source and to every other source that had the same number of events. It
// makes no checks of its own on the mode or the limit, which OnAddEvent does first.
void CTrackEventsPropWnd::AddNewEvent() {
  const EventPaneHost& h = GetEventPaneHost();
  SourceEngine* en = Engine();
  if (!en) return;
  int n = 0;
  {
    ZQM_ExperimentList::SettingsUpdateScope scope(MainExperimentList());
    {
      EngineLockOf lock(en);
      // The count before the addition is the new event's position, and the rest of the method uses
      // it to find the event.
      n = en->GetTrackEventCount();
      en->AddTrackEvent();
      AddEventCategory(n);
    }
    if (CZQMPropertyGridItem* cat = Item(n, kCategory)) {
      cat->Select();
      cat->Expand();
    }
    if (auto& hook = GetEventStatRowHooks().addRow) hook(m_nSourceIndex, n, 0);
    RefreshCombinationOperands(-1);
    RefreshCombinationOperands(m_nSourceIndex);
    // The colour this source's engine gave the event is handed to the others, so the event at one
    // position looks the same in every source.
    const uint32_t c = en->GetEventColor(n);
    for (int t = 0; t < std::min(h.sourceCount(), int(kMaxSourceSlots)); ++t) {
      SourceEngine* te = h.engineAt(t);
      // Only a source that held exactly n events takes the new one. If this source went from 3 to
      // 4, a source with 3 follows, while one with 2 or 5 is left alone, as the new event would
      // get another position there.
      if (t == m_nSourceIndex || !te || te->GetTrackEventCount() != n) continue;
      {
        EngineLockOf lock(te);
        te->AddTrackEvent();
        te->SetEventColor(n, uint8_t(c & 0xFF), uint8_t((c >> 8) & 0xFF), uint8_t((c >> 16) & 0xFF));
      }
      if (CTrackEventsPropWnd* w = TrackEventsWnd(t)) {
        w->AddEventCategory(n);
        if (CZQMPropertyGridItem* cat = w->Item(n, kCategory)) {
          cat->Select();
          cat->Expand();
        }
      }
      if (auto& hook = GetEventStatRowHooks().addRow) hook(t, n, 0);
      RefreshCombinationOperands(t);
    }
  }
  // Written once every source holds as many events as the first.
  if (EventCountsAgree()) h.appendTrackEventSections(n);
}

void CTrackEventsPropWnd::OnDeleteEvent() {
  // The Delete key comes here without passing OnUpdateCommand, so the conditions are tested again.
  if (!CanDeleteEvent()) return;
  DeleteSelectedEvent();
}

void CTrackEventsPropWnd::RemoveEventCategory(int s) {
  CZQMPropertyGridItem* cat = Item(s, kCategory);
  if (!cat) return;
  // The selection is dropped if it is the category or one of its items. Otherwise the grid would
  // keep pointing at an item that has been removed.
  if (m_pGrid->GetSelectedItem() && (m_pGrid->GetSelectedItem() == cat || m_pGrid->GetSelectedItem()->GetParentItem() == cat))
    m_pGrid->SetSelectedItem(nullptr);
  cat->Remove();
  // Ids follow the model's positions: every later category moves down one.
  for (int j = s + 1;; ++j) {
    CZQMPropertyGridItem* later = Item(j, kCategory);
    if (!later) break;
    // The walk goes upward, so position j - 1 has already been freed when j takes it and no two
    // categories share an ID. Removing 2 out of 0 to 4 turns 3 into 2, then 4 into 3.
    later->SetID(ItemId(j - 1, kCategory));
    for (int i = 0; i < later->GetChildCount(); ++i) {
      CZQMPropertyGridItem* item = later->GetChild(i);
      // Only the event part of the ID changes. The code is taken from the old ID, so the item
      // still stands for the same field.
      item->SetID(ItemId(j - 1, uint32_t(IndexedItemIdCode(item->GetID()))));
    }
  }
  m_nSelectedEvent = -1;
}

void CTrackEventsPropWnd::DeleteSelectedEvent() {
  const EventPaneHost& h = GetEventPaneHost();
  // The position is copied because RemoveEventCategory sets m_nSelectedEvent to -1 while it is
  // still needed below.
  const int s = m_nSelectedEvent;
  SourceEngine* en = Engine();
  if (s < 0 || !en || s >= en->GetTrackEventCount()) return;
  // Only this source's combinations keep its event: another source's
  // combinations lose the operand with the event.
  const int use = CombinationUsingEvent(m_nSourceIndex, en->GetTrackEvent(s)->number);
  // Combinations name an event by its number, so the number and not the position is looked up. A
  // result of 0 or more is the combination's index, shown counted from 1.
  if (use >= 0) {
    Warn(QStringLiteral("Cannot delete selected event, since it is included into the Combination Event #%1 of "
                        "each video source.")
             .arg(use + 1));
    return;
  }
  // Collects the sources that lost an event, so that only their operand lists are refreshed once
  // the locks are released.
  std::vector<int> changed{m_nSourceIndex};
  bool agree = false;
  {
    ZQM_ExperimentList::SettingsUpdateScope scope(MainExperimentList());
    // The deletions clear the operands that named the events, in lists every
    // frame thread reads: every engine's lock is held.
    AllEngineLocks locks;
    // The category and the statistics row go while position s still names the event in the engine.
    // The event itself is deleted last.
    RemoveEventCategory(s);
    if (auto& hook = GetEventStatRowHooks().removeRow) hook(m_nSourceIndex, s, 0);
    en->DeleteTrackEvent(s);
    // A source whose list is no longer than this one's now holds another
    // event at this position (or none): it keeps its events.
    const int left = en->GetTrackEventCount();
    const int count = std::min(h.sourceCount(), int(kMaxSourceSlots));
    for (int t = 0; t < count; ++t) {
      SourceEngine* te = t == m_nSourceIndex ? nullptr : h.engineAt(t);
      // If this source went from 4 events to 3, another with 4 loses its event at s too, while one
      // with 3 keeps all of its own.
      if (!te || s >= te->GetTrackEventCount() || te->GetTrackEventCount() <= left) continue;
      DeleteEventInSource(t, s);
      changed.push_back(t);
    }
    agree = EventCountsAgree();
  }
  // The refresh waits until the locks are gone. It runs for each changed source, after the engines
  // have already dropped the operands.
  RefreshCombinationOperands(-1);
  for (int t : changed) RefreshCombinationOperands(t);
  m_nSelectedEvent = -1;
  // Saved once every source holds as many events as the first.
  if (agree) h.saveSettings();
}

void CTrackEventsPropWnd::DeleteEventInSource(int t, int s) {
  SourceEngine* te = GetEventPaneHost().engineAt(t);
  if (!te || s < 0 || s >= te->GetTrackEventCount()) return;
  CTrackEventsPropWnd* w = TrackEventsWnd(t);
  if (w) w->RemoveEventCategory(s);
  if (auto& hook = GetEventStatRowHooks().removeRow) hook(t, s, 0);
  {
    // The deletion clears every combination operand that named the event.
    AllEngineLocks locks;
    // DeleteSelectedEvent already holds these locks when it calls here, so they nest. Taking them
    // again keeps the rule inside this method for any other caller.
    te->DeleteTrackEvent(s);
  }
  if (w) w->m_nSelectedEvent = -1;
}

// ---- grid notifications ----

void CTrackEventsPropWnd::OnSelectionChanged(CZQMPropertyGridItem* item) {
  // A selection that goes away leaves the last event chosen, and so does one made while all
  // sources record. Any item will do, since its ID carries the event's position.
  if (!item || GetEventPaneHost().allSourcesRecording()) return;
  m_nSelectedEvent = IndexedItemIdIndex(item->GetID());
}

void CTrackEventsPropWnd::OnInplaceTextChanged(CZQMPropertyGridInplaceEdit* edit) {
  // The length limit is set only while a name is being edited. The other editors of the grid are
  // left without it.
  if (edit && edit->GetItem() && uint32_t(IndexedItemIdCode(edit->GetItem()->GetID())) == kName)
    LimitInplaceEditText(edit, TrackEventsCmd::kNameLimit);
  RedrawGrid();
}

bool CTrackEventsPropWnd::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete &&
      !m_pGrid->GetInplaceEdit()->isVisible()) {
    // While the in-place editor is visible, Delete belongs to the text and this point is not
    // reached. The key is also ignored under remote control and while the first source or all
    // sources record.
    const EventPaneHost& h = GetEventPaneHost();
    SourceEngine* first = h.engineAt(0);
    if (m_pGrid->GetSelectedItem() && m_nSelectedEvent >= 0 && !h.armedForRemoteControl() &&
        !(first && first->IsRecording()) && !h.allSourcesRecording())
      OnDeleteEvent();
  }
  // The event is passed on even after a deletion, so the grid still handles the key as usual.
  return CPropWnd::eventFilter(watched, event);
}

// ---- pane ----

CTrackEventsPropPane::CTrackEventsPropPane(unsigned paneId)
    : CPropPane(paneId,
                QStringLiteral("Events %1").arg(std::max(0, SourceIndexOfPaneId(kPaneIds, paneId)) + 1),
                QSize(250, 500)),
      m_nSourceIndex(std::max(0, SourceIndexOfPaneId(kPaneIds, paneId))) {
  RegisterCommands();
  // The tool bar is attached by its ID, so RegisterCommands has to define it first.
  SetToolBar(TrackEventsCmd::kToolBar, GetTitle());
}

void CTrackEventsPropPane::RegisterCommands() {
  // The static initializer runs once in the process. The panes of all sources share one set of
  // commands, and opening a second pane does not register them again.
  static const bool done = [] {
    zorvcmd::RegisterCommand(TrackEventsCmd::kAddEvent, QStringLiteral("Add Event"), QKeySequence(),
                             QStringLiteral("Add new tracking event"));
    zorvcmd::RegisterCommand(TrackEventsCmd::kDeleteEvent, QStringLiteral("Delete Event"), QKeySequence(),
                             QStringLiteral("Delete selected tracking event"));
    zorvcmd::RegisterToolBar(TrackEventsCmd::kToolBar, {TrackEventsCmd::kAddEvent, TrackEventsCmd::kDeleteEvent});
    return true;
  }();
  (void)done;
}

QWidget* CTrackEventsPropPane::CreateClientWnd(QWidget* parent) {
  auto* wnd = new CTrackEventsPropWnd(parent, m_nSourceIndex);
  m_pWnd = wnd;
  // The constructor has entered the window in the table but left its grid empty. The categories
  // are built here.
  wnd->RebuildGrid();
  return wnd;
}

CZorvPane* CreateTrackEventsPane(unsigned paneId) {
  // An ID outside the table gives no pane. Without this test the constructor would fall back to
  // source 0 and open a second pane on the first source.
  if (SourceIndexOfPaneId(kPaneIds, paneId) < 0) return nullptr;
  return new CTrackEventsPropPane(paneId);
}

// For use after a change of tracking mode, as the target list depends on it. Sources without an
// open window are skipped and get the right list when their grid is built.
void UpdateAllTrackEventTypeLists() {
  for (CTrackEventsPropWnd* w : g_pTrackEventsWnd)
    if (w) w->UpdateEventTypeLists();
}
