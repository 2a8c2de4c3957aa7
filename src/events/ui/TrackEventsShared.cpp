/*
 * Translates between what the event panes' grids show and what the engine stores: packed item ids,
 * list values, degrees against radians, and list texts against object indexes. The zone, sequence
 * and object lists keep value 1 for "N/A", so their real entries start at 2. The object list is
 * filled and read back through its texts, because its values depend on which objects are active.
 * The last functions look beyond a single source, through the event registry and the pane host,
 * for the checks the panes make around adding and deleting.
 */
#include "events/ui/TrackEventsShared.h"

#include <cmath>

#include "app/ZorvUtil.h"
#include "engine/SourceEngine.h"
#include "events/ZQM_EventGlobal.h"
#include "events/ui/EventPaneHost.h"
#include "panes/ZQMCustomGridItem.h"
#include "platform/MessageBox.h"

namespace trackevents {

namespace {
// Target list values of the LED and marker modes, by target.
constexpr int kObjectModeChoice[6] = {1, 2, 4, 5, 3, 6};
// In seconds. The list value is the position plus one, so 0.5 at position 2 is value 3; both
// conversions below read this table.
constexpr double kPulseDurations[6] = {0.1, 0.2, 0.5, 1.0, 2.0, 5.0};
}  // namespace

uint32_t ItemId(int index, uint32_t code) {
  uint32_t id = 0;
  PackIndexedItemId(id, uint32_t(index), code);
  return id;
}

QString Indented(const char* caption) { return QStringLiteral("     ") + QString::fromLatin1(caption); }

bool IsObjectMode(int mode) { return mode >= 2 && mode <= 4; }
bool IsMarkerModeValue(int mode) { return mode == 3 || mode == 4; }

// In modes 2 to 4 the list order differs from the target order: target 3 gives 5 and target 4
// gives 3. The other modes hold nothing past kTargetSpeed.
int TargetToChoice(int mode, int target) {
  if (target < 0 || target > 5) return 0;
  if (IsObjectMode(mode)) return kObjectModeChoice[target];
  return target <= kTargetSpeed ? target + 1 : 0;
}

// Choice 3 is target 4 in modes 2 to 4 but target 2 in the others, so the mode must be the one the
// list was filled for.
int ChoiceToTarget(int mode, int choice) {
  if (IsObjectMode(mode)) {
    for (int t = 0; t < 6; ++t)
      if (kObjectModeChoice[t] == choice) return t;
    return -1;
  }
  return choice >= 1 && choice <= 3 ? choice - 1 : -1;
}

// With three zones in the arena, zone 2 gives 4, while zone 3 and -1 give 1.
int ZoneChoice(const SourceEngine& engine, int zone) {
  return zone >= 0 && zone < engine.GetArenaZoneCount() ? zone + 2 : 1;
}

// An event stores the sequence's number, which is first turned into its present position; a number
// found at position 0 gives 2.
int SequenceChoice(const SourceEngine& engine, int number) {
  const int p = engine.GetSourceEvents().FindZoneSeq(number);
  return p >= 0 ? p + 2 : 1;
}

// The finite test is needed for an infinite scale, which would pass the comparison with 0. Test
// the result before dividing by it.
double SpeedScale(const SourceEngine& engine) {
  const double scale = engine.GetMeanScale();
  return engine.GetUseCalib() && std::isfinite(scale) && scale > 0 ? scale : 0.0;
}

float RadiansToDegrees(double radians) { return float(radians * 180.0 / kPi); }
double DegreesToRadians(float degrees) { return double(degrees) * kPi / 180.0; }

// The tolerance accepts a stored value that is not the table's exact double: 0.2000001 still gives
// 2, 0.3 gives 0.
int PulseDurationChoice(double seconds) {
  for (int i = 0; i < 6; ++i)
    if (std::fabs(kPulseDurations[i] - seconds) < 1e-5) return i + 1;
  return 0;
}

double PulseDurationOfChoice(int choice) { return choice >= 1 && choice <= 6 ? kPulseDurations[choice - 1] : -1.0; }

// From kTargetHeadDirection on, the text speaks of the track length and shortForm has no effect.
QString ObjectDescription(int target, bool averaged, const QString& shortName, bool shortForm) {
  if (target >= kTargetHeadDirection)
    return (averaged ? QStringLiteral("Track Length for Event %1 is computed using center of gravity of all active "
                                      "objects")
                     : QStringLiteral("Track Length for Event %1 is computed using center of gravity of a selected "
                                      "object"))
        .arg(shortName);
  if (shortForm)
    return averaged ? QStringLiteral("The computations are made using center of gravity of all active objects")
                    : QStringLiteral("The computations are made using center of gravity of a selected object");
  return (averaged ? QStringLiteral("The computations for Event %1 are made using center of gravity of all active "
                                    "objects")
                   : QStringLiteral("The computations for Event %1 are made using center of gravity of a selected "
                                    "object"))
      .arg(shortName);
}

// Values run on without gaps over the active objects: with LEDs 1 and 3 active, LED 3 has value 3.
// The entries must be in before SetEnum, since ObjectChoice searches them.
void FillObjectChoices(CZQMCustomEnumItem& item, const SourceEngine& engine, bool markers, int current) {
  item.ClearConstraints();
  item.AddConstraint(QStringLiteral("N/A"), 1);
  int value = 2;
  for (int i = 0; i < (markers ? 12 : 3); ++i)
    if (markers ? engine.GetMarkerActive(i) : engine.GetLedActive(i))
      item.AddConstraint((markers ? QStringLiteral("Marker %1") : QStringLiteral("LED %1")).arg(i + 1), value++);
  item.SetEnum(ObjectChoice(item, markers, current));
}

// The text built here must match the one in FillObjectChoices exactly. An object that is not
// active has no entry and gives 1.
int ObjectChoice(const CZQMCustomEnumItem& item, bool markers, int index) {
  if (index < 0) return 1;
  const QString text = (markers ? QStringLiteral("Marker %1") : QStringLiteral("LED %1")).arg(index + 1);
  for (const auto& c : item.GetConstraints())
    if (c.text == text) return c.value;
  return 1;
}

// The index comes from the entry's text, not its value: "Marker 12" gives 11.
int ChosenObject(const CZQMCustomEnumItem& item) {
  for (const auto& c : item.GetConstraints())
    if (c.value == item.GetEnum()) {
      QString t = c.text;
      if (!t.startsWith(QLatin1String("LED ")) && !t.startsWith(QLatin1String("Marker "))) return -1;
      t = t.mid(t.indexOf(QLatin1Char(' ')) + 1);
      bool ok = false;
      const int n = t.toInt(&ok);
      return ok && n >= 1 ? n - 1 : -1;
    }
  return -1;
}

// "12 abc" gives 12; an empty text or one starting with a sign gives 0.
int ParseLeadingInt(const QString& text) {
  int n = 0;
  for (QChar c : text) {
    if (!c.isDigit()) break;
    n = n * 10 + c.digitValue();
  }
  return n;
}

void Warn(const QString& text) { platform::ShowMessageBox(text, platform::MB_OK | platform::MB_ICONWARNING); }

namespace {
// Source and number must match within the same operand.
bool Names(const ZQM_EventComb& c, int source, int number) {
  return (c.ev1ViewN == source && c.ev1N == number) || (c.ev2ViewN == source && c.ev2N == number);
}
}  // namespace

// The position alone does not tell which of the two lists it belongs to.
int CombinationUsingEvent(int source, int number) {
  ZQM_EventRegistry& registry = GetEventRegistry();
  if (const ZQM_SourceEvents* own = registry.GetSource(source))
    for (size_t i = 0; i < own->combinationEvents.size(); ++i)
      if (Names(*own->combinationEvents[i], source, number)) return int(i);
  const auto& global = registry.GlobalCombinations();
  for (size_t i = 0; i < global.size(); ++i)
    if (Names(*global[i], source, number)) return int(i);
  return -1;
}

bool EventPaneCommandsAllowed() {
  const EventPaneHost& h = GetEventPaneHost();
  return !h.armedForRemoteControl() && !h.allSourcesRecording() && h.experimentCurrent() &&
         !h.recordingStartPending();
}

// Without an engine at position 0 there is nothing to compare with, and the answer is true.
bool EventCountsAgree() {
  const EventPaneHost& h = GetEventPaneHost();
  SourceEngine* first = h.engineAt(0);
  if (!first) return true;
  for (int t = 1; t < std::min(h.sourceCount(), 8); ++t)
    if (SourceEngine* e = h.engineAt(t); e && e->GetTrackEventCount() != first->GetTrackEventCount()) return false;
  return true;
}

}  // namespace trackevents
