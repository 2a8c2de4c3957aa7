// Small pieces the event panes share: item ids, choice values and texts,
// unit conversions and the checks that look across sources.
#pragma once

#include <QString>
#include <cstdint>

class SourceEngine;
class CZQMCustomEnumItem;

namespace trackevents {

// pi as the single-precision value, widened: angles are shown and stored
// with it.
constexpr double kPi = 3.1415927410125732;

uint32_t ItemId(int index, uint32_t code);
// Five blanks indent an item under the one it belongs to.
QString Indented(const char* caption);
bool IsObjectMode(int mode);       // LEDs or colour markers
bool IsMarkerModeValue(int mode);  // colour markers (3, 4)
// Target list values per tracking mode; 0 (no choice) for a target the
// mode's list does not hold.
int TargetToChoice(int mode, int target);
int ChoiceToTarget(int mode, int choice);  // -1 for another value
// Zone position + 2 when the arena has it, else 1 ("N/A").
int ZoneChoice(const SourceEngine& engine, int zone);
// The list value of the sequence with that number, 1 when none.
int SequenceChoice(const SourceEngine& engine, int number);
// Units per pixel for speeds, 0 when the source has no usable calibration
// (off, or a mean scale that is not positive and finite).
double SpeedScale(const SourceEngine& engine);
float RadiansToDegrees(double radians);
double DegreesToRadians(float degrees);
// The pulse duration list's value within 1e-5 s, 0 when none.
int PulseDurationChoice(double seconds);
double PulseDurationOfChoice(int choice);  // -1 for another value
QString ObjectDescription(int target, bool averaged, const QString& shortName, bool shortForm);
// "N/A" and the active LEDs ("LED %d") or markers ("Marker %d"), choosing
// the entry of `current` (an index), else "N/A".
void FillObjectChoices(CZQMCustomEnumItem& item, const SourceEngine& engine, bool markers, int current);
// The value of the entry naming object `index`, 1 when none.
int ObjectChoice(const CZQMCustomEnumItem& item, bool markers, int index);
// The object index a chosen entry names, -1 for "N/A" or another text.
int ChosenObject(const CZQMCustomEnumItem& item);
int ParseLeadingInt(const QString& text);
// A warning box titled "Morvexa".
void Warn(const QString& text);
// The position of the first combination event (the source's own list
// before the global one) with a tracking-event operand naming event
// `number` of `source`, -1 when none.
int CombinationUsingEvent(int source, int number);
// The panes' add and delete commands: not armed for remote control, not
// every source recording, an experiment current and no timed or delayed
// recording start counting down.
bool EventPaneCommandsAllowed();
// Every source with an engine holds as many tracking events as the first.
bool EventCountsAgree();

}  // namespace trackevents
