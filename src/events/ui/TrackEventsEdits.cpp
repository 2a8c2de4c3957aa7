// The events pane's value handlers: each edit is checked, written under the
// source's engine lock, and most are carried to the event at the same
// position in every other source where that source's own checks pass. No
// box or dialog is shown while a lock is held.
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "app/ZorvUtil.h"
#include "arena/ZQM_Arena.h"
#include "arena/ZQM_BasicZOI.h"
#include "engine/SourceEngine.h"
#include "events/ui/EventPaneHost.h"
#include "events/ui/TrackEventsPane.h"
#include "events/ui/TrackEventsShared.h"
#include "panes/ZQMCheckBoxItems.h"
#include "panes/ZQMCustomGridItem.h"
#include "panes/ZQMSliderItems.h"
#include "sync/DaqmxDigitalDevice.h"

using namespace TrackEventItem;
using namespace trackevents;

namespace {

// Writes the target and clears what the new target reads; nothing when the
// event already has it. True when the event changed.
bool ApplyTargetSetup(ZQM_TrackEvent& ev, int target) {
  // Choosing the target the event already has leaves its zone, condition and threshold alone. In
  // another source the false result becomes kSame, so nothing there is refreshed.
  if (ev.target == target) return false;
  switch (target) {
    case kTargetZone:
      // targetIndex holds a zone position under the zone target and a sequence number under the
      // sequence target. A value left from one would name something unrelated under the other, so
      // a change of target starts from -1, nothing chosen.
      ev.targetIndex = -1;
      ev.condition = kConditionInZone;
      break;
    case kTargetZoneSequence:
      ev.targetIndex = -1;
      ev.condition = kConditionInZone;
      break;
    case kTargetSpeed:
    case kTargetAngle:
      ev.threshold = 0.0;
      // The value condition list offers only these two conditions. One left over from a zone
      // target becomes higher-than, while less-than survives a switch between speed and angle.
      if (ev.condition != kConditionLessThan && ev.condition != kConditionHigherThan)
        ev.condition = kConditionHigherThan;
      break;
    case kTargetHeadDirection: ev.threshold = 0.0; break;
    // Head direction to a zone reads its own head points, head zone and correction, so switching
    // to it leaves targetIndex, condition and threshold as they were.
    default: break;
  }
  ev.target = target;
  return true;
}

// Whether zone `zone` of the engine's arena is a dynamic zone following
// object `object` (an LED, or a marker in the marker modes).
bool ZoneFollows(const SourceEngine& en, int zone, int object, bool markers) {
  const ZQM_Arena* a = en.GetArena();
  // No arena, a zone outside the arena or no object all count as not following. An event with zone
  // -1 or selected object -1 therefore passes the checks built on this.
  if (!a || zone < 0 || zone >= a->ZoneCount() || object < 0) return false;
  const ZQM_BasicZOI& z = *a->zones[size_t(zone)];
  // Only the kind makes a zone count as following. A zone of another kind does not match, whatever
  // LED or marker number it carries.
  return z.kind == kArenaObjectDynamicZone && (markers ? z.markerNumber : z.ledNumber) == object;
}

// These four accessors let one handler serve both LED and marker modes. The event keeps separate
// values for the two, and the flag picks the set to use. They hand out the event's own storage, so
// a write through them belongs under the engine lock.
int& ActiveObject(ZQM_TrackEvent& ev, bool markers) { return markers ? ev.activeMarker : ev.activeLed; }
int32_t* VectorPoints(ZQM_TrackEvent& ev, bool markers) { return markers ? ev.markerVectorPoints : ev.ledVectorPoints; }
int32_t* HeadPoints(ZQM_TrackEvent& ev, bool markers) { return markers ? ev.markerHeadPoints : ev.ledHeadPoints; }
int32_t* Connections(ZQM_TrackEvent& ev, bool markers) { return markers ? ev.markerConnections : ev.ledConnections; }

// The object may be the event's selected object (C959, C960, C806).
bool ObjectAllowed(const SourceEngine& en, ZQM_TrackEvent& ev, int object, bool markers, QString* refusal) {
  // A negative object means none. Clearing the choice passes before the other tests, so it works
  // whatever the vector points and the zone are.
  if (object < 0) return true;
  const int32_t* pts = VectorPoints(ev, markers);
  // The selected object is held against both ends of the vector, but only while the target is head
  // direction. Under another target the stored points are ignored.
  if (ev.target == kTargetHeadDirection && (object == pts[0] || object == pts[1])) {
    if (refusal)
      *refusal = QStringLiteral(
          "C959 Start point of head direction vector and end point of reference vector should be different.");
    return false;
  }
  if (ev.target == kTargetZone && ZoneFollows(en, ev.targetIndex, object, markers)) {
    if (refusal)
      *refusal = markers ? QStringLiteral("C806 Can't associate selected Marker with event since this marker is "
                                          "associated with dynamic zone used for generation of this event. Select "
                                          "another Marker.")
                         : QStringLiteral("C960 Can't associate selected LED with event since this LED is associated "
                                          "with dynamic zone used for generation of this event. Select another LED.");
    return false;
  }
  return true;
}

// Vector point k (0 start, 1 end) may be `object` (C958, C959).
bool VectorPointAllowed(ZQM_TrackEvent& ev, int k, int object, bool markers, QString* refusal) {
  if (object < 0) return true;
  // 1 - k is the other end. With points {3, 5} and k 0, object 5 is refused and object 3 passes,
  // since it is only compared with the end.
  if (object == VectorPoints(ev, markers)[1 - k]) {
    if (refusal) *refusal = QStringLiteral("C958 Start and end point of head direction vector should be different.");
    return false;
  }
  // This is the reverse of the test in ObjectAllowed: there the selected object is held against
  // the points, here a point against the selected object. It does not look at the target, so a
  // selected object blocks the point under any target, and -1 blocks nothing.
  const int selected = ActiveObject(ev, markers);
  if (selected != -1 && object == selected) {
    if (refusal)
      *refusal = QStringLiteral(
          "C959 Start point of head direction vector and end point of reference vector should be different.");
    return false;
  }
  return true;
}

// Head point at array position p (0 left, 1 right, 2 nose, 3 neck) may be
// `object`: it differs from its pair's other point (C800, C801).
int HeadPartner(int p) { return p ^ 1; }
bool HeadPointAllowed(ZQM_TrackEvent& ev, int p, int object, bool markers, QString* refusal) {
  // p ^ 1 flips the lowest bit, so 0 pairs with 1 and 2 with 3. Left and nose may share an object,
  // because only the two points of one pair have to differ.
  if (object < 0 || object != HeadPoints(ev, markers)[HeadPartner(p)]) return true;
  if (refusal)
    *refusal = p < 2 ? QStringLiteral("C800 Left and right point of head direction vector should be different.")
                     : QStringLiteral("C801 Neck and nose point of head direction vector should be different.");
  return false;
}

// Connection k may be the connection at `position` of the list (C983).
bool ConnectionAllowed(ZQM_TrackEvent& ev, int k, int position, int listCount, bool markers, QString* refusal) {
  if (position < 0) return true;
  // A position past the end is refused without a text, and the caller takes the empty refusal as a
  // sign to show no box. In another source this makes an event keep its connection when that
  // source's list is shorter.
  if (position >= listCount) return false;
  if (position == Connections(ev, markers)[1 - k]) {
    if (refusal) *refusal = QStringLiteral("C983 Connections should be different.");
    return false;
  }
  return true;
}

// The sequence at `position` may be an event's target (C929).
bool SequenceAllowed(const SourceEngine& en, int position, QString* refusal) {
  if (position < 0) return true;
  // A usable sequence exists and holds at least one zone. Position -1 has already passed as no
  // sequence. A position past the list is refused with the text left empty, so the caller has to
  // supply one.
  if (position < en.GetZoneSeqCount() && en.GetZoneSeqZoneCount(position) > 0) return true;
  if (refusal && position < en.GetZoneSeqCount())
    *refusal = QStringLiteral(
        "C929 Sequence can't be used in tracking event since it doesn't contain zones. Add zones to the sequence "
        "and try again.");
  return false;
}

// The statistics hooks may be unset, and then the edit goes on without a table to update. The
// handlers call these two outside the engine lock.
void StatDefinition(int source, int e) {
  if (auto& hook = GetEventStatRowHooks().updateDefinition) hook(source, e, 0);
}
void StatObject(int source, int e) {
  if (auto& hook = GetEventStatRowHooks().updateObject) hook(source, e);
}

}  // namespace

// What carrying a value did to another source's event: it held the value
// already, took it, or kept its own (its own checks refused the value).
enum class Carried { kSame, kWritten, kKept };

// Carries a value to event e of every other source: `write` runs under that
// source's lock, compares, runs that source's own checks and says what it
// did; `show` then brings that source's open window in line. The edited
// source's section is always rewritten, and so is every other source's that
// holds the value now; a source whose own checks kept its value keeps its
// section as it is.
static void CarryToOthers(int source, int e,
                          const std::function<Carried(SourceEngine& t, ZQM_TrackEvent& tev)>& write,
                          const std::function<void(CTrackEventsPropWnd& w)>& show) {
  const EventPaneHost& h = GetEventPaneHost();
  // Sources beyond the number of window slots are left out of the carry, even if the host reports
  // more of them.
  const int count = std::min(h.sourceCount(), int(kMaxSourceSlots));
  // The sections are written after the loop, in source order, when the locks taken for the writes
  // have been released. The edited source is put in without calling `write`, since ApplyEdit has
  // already stored its value.
  std::vector<int> holding;
  for (int t = 0; t < count; ++t) {
    SourceEngine* te = h.engineAt(t);
    // Sources may hold different numbers of events. One with no event at this position is passed
    // over, and its section is not rewritten.
    if (!te || !te->GetTrackEvent(e)) continue;
    if (t == source) {
      holding.push_back(t);
      continue;
    }
    ZQM_TrackEvent* tev = te->GetTrackEvent(e);
    Carried done = Carried::kSame;
    {
      // One source is locked at a time, and only for the compare, check and write. The lock is
      // released before the hooks and the window are touched.
      EngineLockOf lock(te);
      done = write(*te, *tev);
    }
    if (done == Carried::kKept) continue;
    holding.push_back(t);
    // A source that already had the value stops here. Its section is still rewritten, but its rows
    // and window have nothing new to show.
    if (done != Carried::kWritten) continue;
    // The statistics table shows every source's rows, whether or not its
    // events pane is open.
    StatDefinition(t, e);
    StatObject(t, e);
    if (CTrackEventsPropWnd* w = TrackEventsWnd(t)) show(*w);
  }
  for (int t : holding) h.rewriteTrackEventSection(t, e);
}

// The item's ID gives both the event's position and the code of the edited field, and a category
// carries no value to edit. ApplyEdit runs first, and its result does not decide whether the event
// is restarted or the grid redrawn.
void CTrackEventsPropWnd::OnItemValueChanged(CZQMPropertyGridItem* item) {
  if (!item) return;
  const int e = IndexedItemIdIndex(item->GetID());
  const uint32_t code = uint32_t(IndexedItemIdCode(item->GetID()));
  SourceEngine* en = Engine();
  if (!en || !en->GetTrackEvent(e) || code == kCategory) return;
  ApplyEdit(item, e, code);
  // Every edit but the name and the colour restarts the event.
  if (code != kName && code != kColor) {
    {
      // The braces end the lock before the statistics hook is called.
      EngineLockOf lock(en);
      en->ResetEventAndOutput(e);
    }
    if (auto& hook = GetEventStatRowHooks().clearActive) hook(m_nSourceIndex, e, 0);
  }
  RedrawGrid();
}

// Relies on OnItemValueChanged having checked the engine and the event, as both are dereferenced
// at once. A typical case checks the new value, writes it under the lock, refreshes rows and
// items, then carries the value the event now holds. Some cases, such as the name and the speed
// value, return true for an accepted edit even if the value is the same.
bool CTrackEventsPropWnd::ApplyEdit(CZQMPropertyGridItem* item, int e, uint32_t code) {
  const EventPaneHost& h = GetEventPaneHost();
  SourceEngine& en = *Engine();
  ZQM_TrackEvent& ev = *en.GetTrackEvent(e);
  const int src = m_nSourceIndex;
  const int mode = h.trackingMode();
  const bool objects = IsObjectMode(mode);
  const bool markers = IsMarkerModeValue(mode);
  // v stays 0 when the item is not a list. Real entries count from 1, and in the zone, sequence,
  // object and connection lists entry 1 is N/A.
  auto* choice = dynamic_cast<CZQMCustomEnumItem*>(item);
  const int v = choice ? choice->GetEnum() : 0;
  // The box comes first and the item is put back afterwards. Quiet covers the restore so that
  // setting the old value is not taken for another edit.
  auto refuse = [this](const QString& text, const std::function<void()>& restore) {
    Warn(text);
    Quiet quiet(*this);
    restore();
  };
  auto rewriteSelf = [&] { h.rewriteTrackEventSection(src, e); };
  // A plain value carried as it is: `field` names the member on any event.
  auto carryField = [&](auto field, const std::function<void(CTrackEventsPropWnd&)>& show) {
    // The value is copied from the event after the handler has written it, so the other sources
    // get what was stored and not the item's text. No source can refuse here, as the callback
    // returns only kSame or kWritten.
    const auto value = field(ev);
    CarryToOthers(
        src, e,
        [&](SourceEngine&, ZQM_TrackEvent& tev) {
          if (field(tev) == value) return Carried::kSame;
          field(tev) = value;
          return Carried::kWritten;
        },
        show);
  };
  // This suits lists whose entries have the same numbers in every window, such as the conditions,
  // the pulse durations and the head zones. Object lists need a lookup in the window's own list
  // instead.
  auto chooseIn = [e](uint32_t c, int value) {
    return [e, c, value](CTrackEventsPropWnd& w) {
      Quiet quiet(w);
      if (CZQMCustomEnumItem* it = w.EnumItem(e, c)) it->SetEnum(value);
    };
  };

  switch (code) {
    case kName: {
      const QString name = item->GetValue();
      const QString old = ev.name;
      QString refusal;
      if (name.isEmpty()) refusal = QStringLiteral("Event name can't be blank.");
      // The loop stops at the first refusal and does not start for a blank name. The comparison is
      // case-sensitive and covers this source only, and e is skipped so that an event does not
      // clash with itself.
      for (int i = 0; refusal.isEmpty() && i < en.GetTrackEventCount(); ++i)
        if (i != e && en.GetTrackEvent(i)->name == name) refusal = QStringLiteral("Event name must be unique.");
      if (!refusal.isEmpty()) {
        refuse(refusal, [item, old] { item->SetValue(old); });
        return false;
      }
      {
        EngineLockOf lock(&en);
        ev.name = name;
      }
      if (auto& hook = GetEventStatRowHooks().updateName) hook(src, e, 0);
      // Names are not carried, because each source checks uniqueness among its own events. Only
      // this source's section is rewritten.
      rewriteSelf();
      return true;
    }
    case kColor: {
      auto* c = dynamic_cast<CZQMCustomColorCheckBoxItem*>(item);
      if (!c) return false;
      if (c->IsColorClicked()) {
        // A click on the colour and a change of the tick arrive under the same code. The flag is
        // cleared before the dialog opens, so that after a cancelled dialog the next tick is not
        // read as another click.
        c->SetColorClicked(false);
        uint32_t rgb = ev.color;
        if (!h.chooseColor(rgb)) return false;
        {
          EngineLockOf lock(&en);
          // Red sits in the lowest byte. 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF.
          en.SetEventColor(e, uint8_t(rgb & 0xFF), uint8_t((rgb >> 8) & 0xFF), uint8_t((rgb >> 16) & 0xFF));
        }
        c->SetColor(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF));
        c->Redraw();
      } else {
        const bool on = c->GetCheck();
        {
          EngineLockOf lock(&en);
          ev.animation = on;
          // Turning animation on also writes the colour the item shows into the event. Turning it
          // off leaves the stored colour and only calls the table's resetColor hook.
          if (on) en.SetEventColor(e, uint8_t(c->GetRed()), uint8_t(c->GetGreen()), uint8_t(c->GetBlue()));
        }
        if (!on)
          if (auto& hook = GetEventStatRowHooks().resetColor) hook(src, e, 0);
      }
      rewriteSelf();
      return true;
    }
    case kTarget: {
      // The list depends on the tracking mode, so the same entry can mean different targets: entry
      // 3 is Angle in the object modes and Speed in the others. A negative result means the entry
      // names no target, and the event is left alone.
      const int target = ChoiceToTarget(mode, v);
      if (target < 0) return false;
      bool changed = false;
      {
        EngineLockOf lock(&en);
        changed = ApplyTargetSetup(ev, target);
      }
      // The items are loaded again from the event, since ApplyTargetSetup may have cleared the
      // zone, sequence or threshold they showed.
      ShowTargetItems(e);
      if (target == kTargetAngle) FillConnectionLists(e);
      StatDefinition(src, e);
      CarryToOthers(
          src, e,
          [target](SourceEngine&, ZQM_TrackEvent& tev) {
            return ApplyTargetSetup(tev, target) ? Carried::kWritten : Carried::kSame;
          },
          [e](CTrackEventsPropWnd& w) {
            w.ChooseTarget(e);
            w.FillConnectionLists(e);
            w.ShowTargetItems(e);
          });
      StatObject(src, e);
      return changed;
    }
    case kZone: {
      // Entry j + 2 stands for the zone at position j and entry 1 for N/A. Choice 5 gives zone 3,
      // and choice 1 gives -1.
      const int z = v - 2 < 0 ? -1 : v - 2;
      const bool changed = ev.targetIndex != z;
      {
        EngineLockOf lock(&en);
        ev.targetIndex = z;
      }
      StatDefinition(src, e);
      CarryToOthers(
          src, e,
          [z, markers, objects](SourceEngine& t, ZQM_TrackEvent& tev) {
            if (tev.targetIndex == z) return Carried::kSame;
            // Position z must exist in that source's own arena. -1 passes this test, so clearing
            // the zone is carried too. The next line keeps a source's zone if the new one follows
            // the object its event has selected.
            if (z >= t.GetArenaZoneCount()) return Carried::kKept;
            if (objects && ZoneFollows(t, z, ActiveObject(tev, markers), markers)) return Carried::kKept;
            tev.targetIndex = z;
            return Carried::kWritten;
          },
          [e](CTrackEventsPropWnd& w) {
            w.ShowTargetItems(e);
          });
      return changed;
    }
    case kZoneCondition:
    case kValueCondition: {
      // Two items edit the one condition field, and only the meaning of their entries differs.
      // Entry 1 is in-zone for the first and higher-than for the second, in the order
      // AddEventCategory lists them.
      const int cond = code == kZoneCondition ? (v == 1 ? kConditionInZone : kConditionOutOfZone)
                                              : (v == 1 ? kConditionHigherThan : kConditionLessThan);
      const bool changed = ev.condition != cond;
      {
        EngineLockOf lock(&en);
        ev.condition = cond;
      }
      carryField([](ZQM_TrackEvent& x) -> int32_t& { return x.condition; }, chooseIn(code, v));
      return changed;
    }
    case kSequence: {
      const int p = v - 2 < 0 ? -1 : v - 2;
      QString refusal;
      bool changed = false;
      if (SequenceAllowed(en, p, &refusal)) {
        // The event stores the number GetZoneSeqIndex gives and not the position in the list.
        // FindZoneSeq turns it back into a position where one is needed.
        const int number = p < 0 ? -1 : en.GetZoneSeqIndex(p);
        changed = ev.targetIndex != number;
        EngineLockOf lock(&en);
        ev.targetIndex = number;
      } else {
        refuse(refusal.isEmpty() ? QStringLiteral("C929 Sequence can't be used in tracking event since it doesn't "
                                                  "contain zones. Add zones to the sequence and try again.")
                                 : refusal,
               [choice, &en, &ev] { choice->SetEnum(SequenceChoice(en, ev.targetIndex)); });
      }
      StatDefinition(src, e);
      // A sequence is carried by its position: t's own sequence there.
      const int stored = en.GetSourceEvents().FindZoneSeq(ev.targetIndex);
      // The position comes from what the event holds now and not from p, so after a refusal the
      // sequence it kept is the one carried.
      CarryToOthers(
          src, e,
          [stored](SourceEngine& t, ZQM_TrackEvent& tev) {
            if (!SequenceAllowed(t, stored, nullptr)) return Carried::kKept;
            // The shared position is turned into this source's own number, so two sources can
            // store different numbers for the same choice. Comparing before this step could take
            // unlike sequences for equal ones.
            const int number = stored < 0 ? -1 : t.GetZoneSeqIndex(stored);
            if (tev.targetIndex == number) return Carried::kSame;
            tev.targetIndex = number;
            return Carried::kWritten;
          },
          [e](CTrackEventsPropWnd& w) {
            w.ShowTargetItems(e);
          });
      return changed;
    }
    case kSpeedValue: {
      auto* slider = dynamic_cast<CZQMCustomSliderItem*>(item);
      // The threshold field also holds angles in radians under other targets. The test on the
      // target keeps a speed from being written over one of them.
      if (!slider || ev.target != kTargetSpeed) return false;
      const double x = slider->GetFloatValue();
      const double scale = SpeedScale(en);
      {
        EngineLockOf lock(&en);
        if (scale > 0) {
          // The threshold is kept in pixels per second and x is in calibrated units. With a scale
          // of 0.5, an entry of 50 is stored as 100, and calibratedSpeedThreshold keeps the 50.
          // Without a calibration x is already in pixels per second.
          ev.threshold = x / scale;
          ev.calibratedSpeedThreshold = x;
        } else {
          ev.threshold = x;
        }
      }
      StatDefinition(src, e);
      CarryToOthers(
          src, e,
          [x, scale](SourceEngine& t, ZQM_TrackEvent& tev) {
            const double ts = SpeedScale(t);
            // x means the same in both sources only if both are calibrated or neither is. A source
            // that differs in this, or whose event no longer targets speed, keeps its value.
            if (tev.target != kTargetSpeed || (ts > 0) != (scale > 0)) return Carried::kKept;
            if (ts > 0) {
              // The comparison is made in the units shown and with a tolerance, because dividing
              // by the scale and multiplying back need not give exactly x. With a scale of 0.25,
              // the same 50 is stored here as 200.
              if (std::fabs(tev.threshold * ts - x) <= 1e-5) return Carried::kSame;
              tev.threshold = x / ts;
              tev.calibratedSpeedThreshold = x;
            } else {
              if (tev.threshold == x) return Carried::kSame;
              tev.threshold = x;
            }
            return Carried::kWritten;
          },
          [e, x](CTrackEventsPropWnd& w) {
            Quiet quiet(w);
            if (auto* s = dynamic_cast<CZQMCustomSliderItem*>(w.Item(e, kSpeedValue))) s->SetFloatValue(float(x));
          });
      return true;
    }
    case kTimeThreshold: {
      const int frames = ParseLeadingInt(item->GetValue());
      const bool changed = ev.timeThreshold != frames;
      {
        EngineLockOf lock(&en);
        ev.timeThreshold = frames;
      }
      carryField([](ZQM_TrackEvent& x) -> int32_t& { return x.timeThreshold; },
                 [e, frames](CTrackEventsPropWnd& w) {
                   if (CZQMPropertyGridItem* it = w.Item(e, kTimeThreshold)) it->SetValue(QString::number(frames));
                 });
      return changed;
    }
    case kHeadAngle:
    case kTolerance:
    case kConnectionAngle: {
      auto* slider = dynamic_cast<CZQMCustomSliderItem*>(item);
      if (!slider) return false;
      const double radians = DegreesToRadians(slider->GetFloatValue());
      // The head angle and the connection angle share the threshold field, and only the tolerance
      // has its own. The unary plus turns each lambda into a plain function pointer, which gives
      // both branches of the conditional one type.
      auto field = code == kTolerance ? +[](ZQM_TrackEvent& x) -> double& { return x.angleTolerance; }
                                      : +[](ZQM_TrackEvent& x) -> double& { return x.threshold; };
      const bool changed = field(ev) != radians;
      {
        EngineLockOf lock(&en);
        field(ev) = radians;
      }
      StatDefinition(src, e);
      // Other windows get the slider's own figure in degrees, so no rounding from the trip through
      // radians shows up there.
      const float degrees = slider->GetFloatValue();
      carryField(field, [e, code, degrees](CTrackEventsPropWnd& w) {
        Quiet quiet(w);
        if (auto* s = dynamic_cast<CZQMCustomSliderItem*>(w.Item(e, code))) s->SetFloatValue(degrees);
      });
      return changed;
    }
    case kVectorStart:
    case kVectorEnd: {
      if (!objects || !choice) return false;
      const int k = code == kVectorStart ? 0 : 1;
      const int n = ChosenObject(*choice);
      QString refusal;
      bool changed = false;
      if (VectorPointAllowed(ev, k, n, markers, &refusal)) {
        changed = VectorPoints(ev, markers)[k] != n;
        EngineLockOf lock(&en);
        VectorPoints(ev, markers)[k] = n;
      } else {
        refuse(refusal, [choice, &ev, k, markers] {
          choice->SetEnum(ObjectChoice(*choice, markers, VectorPoints(ev, markers)[k]));
        });
      }
      // Read back from the event after either branch. After a refusal this is the old point, so
      // that one is compared with the other sources and not the rejected one. The head point,
      // connection and object cases do the same.
      const int stored = VectorPoints(ev, markers)[k];
      CarryToOthers(
          src, e,
          [k, stored, markers](SourceEngine&, ZQM_TrackEvent& tev) {
            // Equality is tested before the checks. A source that already has this point counts as
            // holding it, even if its selected object would now make the point refusable.
            if (VectorPoints(tev, markers)[k] == stored) return Carried::kSame;
            if (!VectorPointAllowed(tev, k, stored, markers, nullptr)) return Carried::kKept;
            VectorPoints(tev, markers)[k] = stored;
            return Carried::kWritten;
          },
          [e, code, stored, markers](CTrackEventsPropWnd& w) {
            Quiet quiet(w);
            // The entry is looked up in that window's own list, which was filled from its own
            // engine, so the same object may have another entry number there.
            if (CZQMCustomEnumItem* it = w.EnumItem(e, code)) it->SetEnum(ObjectChoice(*it, markers, stored));
          });
      return changed;
    }
    case kHeadMount: {
      if (v != 1 && v != 2) return false;
      const int type = v == 1 ? 0 : 1;
      const bool changed = (markers ? ev.markerHeadType : ev.ledHeadType) != type;
      {
        EngineLockOf lock(&en);
        // Both types are written whatever the mode. ShowHeadPointItems reads ledHeadType in the
        // marker modes too, so the two have to stay equal for the right pair of items to appear.
        ev.ledHeadType = type;
        ev.markerHeadType = type;
      }
      ShowHeadPointItems(e);
      CarryToOthers(
          src, e,
          [type, markers](SourceEngine&, ZQM_TrackEvent& tev) {
            if ((markers ? tev.markerHeadType : tev.ledHeadType) == type) return Carried::kSame;
            tev.ledHeadType = type;
            tev.markerHeadType = type;
            return Carried::kWritten;
          },
          [e, v](CTrackEventsPropWnd& w) {
            {
              Quiet quiet(w);
              if (CZQMCustomEnumItem* it = w.EnumItem(e, kHeadMount)) it->SetEnum(v);
            }
            w.ShowHeadPointItems(e);
          });
      return changed;
    }
    case kHeadZone: {
      const int z = v - 2 < 0 ? -1 : v - 2;
      // The LED and marker zones are set together, so a difference in either one counts as a
      // change. As in the zone case, the entry is the position plus 2.
      const bool changed = ev.ledHeadZone != z || ev.markerHeadZone != z;
      {
        EngineLockOf lock(&en);
        ev.ledHeadZone = z;
        ev.markerHeadZone = z;
      }
      StatDefinition(src, e);
      CarryToOthers(
          src, e,
          [z](SourceEngine& t, ZQM_TrackEvent& tev) {
            if (tev.ledHeadZone == z) return Carried::kSame;
            if (z >= t.GetArenaZoneCount()) return Carried::kKept;
            tev.ledHeadZone = z;
            tev.markerHeadZone = z;
            return Carried::kWritten;
          },
          chooseIn(kHeadZone, v));
      return changed;
    }
    case kCorrection: {
      // The correction stays in degrees, unlike the slider angles, which are stored in radians.
      // Text that is not a number reads as 0.
      const float value = float(item->GetValue().toDouble());
      const bool changed = ev.ledHeadCorrection != value;
      {
        EngineLockOf lock(&en);
        ev.ledHeadCorrection = value;
        ev.markerHeadCorrection = value;
      }
      CarryToOthers(
          src, e,
          [value](SourceEngine&, ZQM_TrackEvent& tev) {
            if (tev.ledHeadCorrection == value) return Carried::kSame;
            tev.ledHeadCorrection = value;
            tev.markerHeadCorrection = value;
            return Carried::kWritten;
          },
          [e, value](CTrackEventsPropWnd& w) {
            if (CZQMPropertyGridItem* it = w.Item(e, kCorrection)) it->SetValue(QString::asprintf("%.1f", double(value)));
          });
      return changed;
    }
    case kLedLeft:
    case kLedRight:
    case kLedNeck:
    case kLedNose:
    case kMarkerLeft:
    case kMarkerRight:
    case kMarkerNeck:
    case kMarkerNose: {
      // The eight codes form an LED block followed by a marker block. An item of the block that
      // does not belong to the current mode is ignored, so it cannot write an object number of the
      // wrong kind.
      const bool markerItem = code >= kMarkerLeft;
      if (!choice || !objects || markerItem != markers) return false;
      // Items left, right, neck, nose; the event keeps left, right, nose, neck.
      const int offset = int(code - (markerItem ? kMarkerLeft : kLedLeft));
      // The last two positions are swapped between items and event. The neck item has offset 2 and
      // is stored at 3, and the nose item has offset 3 and is stored at 2. This keeps each pair
      // together for HeadPartner.
      const int p = offset < 2 ? offset : (offset == 2 ? 3 : 2);
      const int n = ChosenObject(*choice);
      QString refusal;
      bool changed = false;
      if (HeadPointAllowed(ev, p, n, markers, &refusal)) {
        changed = HeadPoints(ev, markers)[p] != n;
        EngineLockOf lock(&en);
        HeadPoints(ev, markers)[p] = n;
      } else {
        refuse(refusal, [choice, &ev, p, markers] {
          choice->SetEnum(ObjectChoice(*choice, markers, HeadPoints(ev, markers)[p]));
        });
      }
      const int stored = HeadPoints(ev, markers)[p];
      CarryToOthers(
          src, e,
          [p, stored, markers](SourceEngine&, ZQM_TrackEvent& tev) {
            if (HeadPoints(tev, markers)[p] == stored) return Carried::kSame;
            if (!HeadPointAllowed(tev, p, stored, markers, nullptr)) return Carried::kKept;
            HeadPoints(tev, markers)[p] = stored;
            return Carried::kWritten;
          },
          [e, code, stored, markers](CTrackEventsPropWnd& w) {
            Quiet quiet(w);
            if (CZQMCustomEnumItem* it = w.EnumItem(e, code)) it->SetEnum(ObjectChoice(*it, markers, stored));
          });
      return changed;
    }
    case kFirstConnection:
    case kSecondConnection: {
      if (!choice || !objects) return false;
      const int k = code == kFirstConnection ? 0 : 1;
      CMrkConnect& list = markers ? en.GetMarkerConnections() : en.GetLedConnections();
      int position = -1;
      if (v != 1)
        for (const auto& c : choice->GetConstraints())
          if (c.value == v) {
            // The connection is found through the entry's text, which ends in its id plus 1.
            // "Connection 1.4" gives 4, so id 3 is looked up for its position in the list. This
            // depends on the text FillConnectionLists builds.
            const int number = c.text.mid(c.text.lastIndexOf(QLatin1Char('.')) + 1).toInt();
            position = markers ? en.FindMarkerConnection(number - 1) : en.FindLedConnection(number - 1);
          }
      QString refusal;
      bool changed = false;
      // N/A clears the connection without any check. A clash with the other connection gives a
      // text and restores the item, while a position past the list gives no text and shows no box.
      if (v == 1 || ConnectionAllowed(ev, k, position, list.GetCount(), markers, &refusal)) {
        changed = Connections(ev, markers)[k] != position;
        EngineLockOf lock(&en);
        Connections(ev, markers)[k] = position;
      } else if (!refusal.isEmpty()) {
        refuse(refusal, [choice, &ev, k, markers, &list] {
          const int c = Connections(ev, markers)[k];
          choice->SetEnum(c >= 0 && c < list.GetCount() ? c + 2 : 1);
        });
      }
      const int stored = Connections(ev, markers)[k];
      CarryToOthers(
          src, e,
          [k, stored, markers](SourceEngine& t, ZQM_TrackEvent& tev) {
            const int count = markers ? t.GetMarkerConnections().GetCount() : t.GetLedConnections().GetCount();
            if (Connections(tev, markers)[k] == stored) return Carried::kSame;
            // The position is carried and not the connection's id, and it is checked against this
            // source's own list. If the position is past its end, or taken by the event's other
            // connection, the source keeps what it has.
            if (!ConnectionAllowed(tev, k, stored, count, markers, nullptr)) return Carried::kKept;
            Connections(tev, markers)[k] = stored;
            return Carried::kWritten;
          },
          [e, code, stored](CTrackEventsPropWnd& w) {
            Quiet quiet(w);
            if (CZQMCustomEnumItem* it = w.EnumItem(e, code)) it->SetEnum(stored >= 0 ? stored + 2 : 1);
          });
      return changed;
    }
    case kObject: {
      if (v != 1 && v != 2) return false;
      const bool averaged = v == 1;
      const bool changed = ev.useAveragedCentGrav != averaged;
      {
        EngineLockOf lock(&en);
        ev.useAveragedCentGrav = averaged;
      }
      ShowTargetItems(e);
      // This has to come after ShowTargetItems, which writes a description of its own through
      // ShowObjectItems and would replace this one.
      if (CZQMPropertyGridItem* object = Item(e, kObject); object && ev.target < kTargetHeadDirection)
        object->SetDescription(ObjectDescription(ev.target, averaged, ev.shortName, true));
      StatObject(src, e);
      StatDefinition(src, e);
      carryField([](ZQM_TrackEvent& x) -> bool& { return x.useAveragedCentGrav; },
                 [e](CTrackEventsPropWnd& w) {
                   w.ShowTargetItems(e);
                 });
      return changed;
    }
    case kAvailableObjects: {
      if (!choice || !objects) {
        rewriteSelf();
        return false;
      }
      const int n = ChosenObject(*choice);
      QString refusal;
      bool changed = false;
      if (ObjectAllowed(en, ev, n, markers, &refusal)) {
        changed = ActiveObject(ev, markers) != n;
        EngineLockOf lock(&en);
        ActiveObject(ev, markers) = n;
      } else {
        refuse(refusal, [choice, &ev, markers] {
          choice->SetEnum(ObjectChoice(*choice, markers, ActiveObject(ev, markers)));
        });
      }
      // The whole set of items is refreshed and not this list alone: under head direction, with
      // averaging off, selecting an object hides the fixed angle slider.
      ShowTargetItems(e);
      StatObject(src, e);
      StatDefinition(src, e);
      const int stored = ActiveObject(ev, markers);
      CarryToOthers(
          src, e,
          [stored, markers](SourceEngine& t, ZQM_TrackEvent& tev) {
            if (ActiveObject(tev, markers) == stored) return Carried::kSame;
            // The check uses the other source's engine and event, so an object is kept out there
            // if that source's zone follows it, even when this source accepted it.
            if (!ObjectAllowed(t, tev, stored, markers, nullptr)) return Carried::kKept;
            ActiveObject(tev, markers) = stored;
            return Carried::kWritten;
          },
          [e](CTrackEventsPropWnd& w) {
            w.ShowTargetItems(e);
          });
      return changed;
    }
    case kOutputLine: {
      // Entry 1 means no line and is stored as -1. Later entries are passed on counted from 0, so
      // entry 2 becomes 0 for ChoiceToOutputLine.
      const int line = v <= 1 ? -1 : ChoiceToOutputLine(v - 2);
      {
        EngineLockOf lock(&en);
        en.SetEventBitNumber(e, line);
      }
      if (line >= 0) ConfigureDigitalOutputLine(1, line);
      // The signal type item is hidden while the event has no line, so a change of line can make
      // it appear or go. The line is not carried, and only this source's section is rewritten
      // below.
      ShowTargetItems(e);
      if (auto& hook = GetEventStatRowHooks().updateOutput) hook(src, e, 0);
      rewriteSelf();
      return true;
    }
    case kSignalType: {
      int type = -1;
      QString help;
      if (v == 1) {
        type = kSignalPulse;
        help = QStringLiteral("Digital output signal is a pulse");
      } else if (v == 2) {
        int polarity = 1;
        const int32_t line = en.GetEventBitNumber(e);
        if (line >= 0) {
          polarity = GetDaqmxDigitalDevice().GetLinePolarity(line);
          // Without the device the line's own kind holds: 0..5 active low.
          if (polarity < 0 && line < 12) polarity = line < 6 ? 0 : 1;
        }
        type = line < 0 ? kSignalLevelRestingInactive
               : polarity == 0  ? kSignalLevelRestingActive
               : polarity == 1  ? kSignalLevelRestingInactive
                                : -1;
        if (polarity == 0)
          help = QStringLiteral("Digital output signal for Event %1 is a continuous level. It changes from high to low "
                                "when Event %1 happens and stays low while the event is true")
                     .arg(ev.shortName);
        else if (polarity == 1)
          help = QStringLiteral("Digital output signal for Event %1 is a continuous level. It changes from low to high "
                                "when Event %1 happens and stays high while the event is true")
                     .arg(ev.shortName);
      }
      if (type >= 0) {
        EngineLockOf lock(&en);
        ev.signalType = type;
      }
      // The stored type decides and not the one just worked out, so the duration item stays right
      // when nothing was written.
      SetShown(e, kPulseDuration, ev.signalType == kSignalPulse);
      item->SetDescription(help);
      rewriteSelf();
      return type >= 0;
    }
    case kPulseDuration: {
      const double d = PulseDurationOfChoice(v);
      bool changed = false;
      // A choice with no positive duration behind it leaves the event's own duration in place.
      if (d > 0) {
        changed = ev.pulseDuration != d;
        EngineLockOf lock(&en);
        ev.pulseDuration = d;
      }
      carryField([](ZQM_TrackEvent& x) -> double& { return x.pulseDuration; }, chooseIn(kPulseDuration, v));
      return changed;
    }
    default: return false;
  }
}
