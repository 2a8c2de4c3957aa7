// The behaviour events of the settings: each source's tracking events (1083;
// the earlier 1031, 1054 and 1078 are only read) and combination events
// (1084), the global combination events (1035), the input events (1086) and
// the one setting common to all events (1075).
//
// Files name other objects by position: zones and zone sequences of the
// source, LEDs, markers and connections, and the operands of combinations
// (a tracking event of a source, or a combination of the same list). A
// reference that names nothing is read as none. The engine holds operands
// and the zone sequence of a sequence event by number: positions are turned
// into numbers once the object named has been read, so that an operand can
// name a combination further on in the file.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/NumericHelpers.h"
#include "arena/ZQM_Arena.h"
#include "engine/SourceEngine.h"
#include "events/ZQM_EventGlobal.h"
#include "sections/SectionBlockDecoders.h"
#include "sections/SectionCodecs.h"
#include "sections/SectionLines.h"
#include "sections/SettingsApplication.h"
#include "sections/SourceSettingsTarget.h"
#include "settings/SettingsBlockSet.h"
#include "settings/TextSettings.h"
#include "sync/DaqmxDigitalDevice.h"

namespace {

constexpr double kPi = 3.1415927410125732;  // the single-precision value the files were made with
constexpr int kMaxEvents = 100;
// Cap applied when an old time in seconds is turned into frames; times already stored in frames
// are not limited by it.
constexpr int kMaxEventThresholdFrames = 999;
constexpr int kLedCount = 3;
constexpr int kMarkerCount = 12;
constexpr int kHighestOutputLine = 11;


// Red sits in the lowest byte: 0x00FF8001 gives red 1, green 128, blue 255. JoinColour is the
// inverse, with the top byte left at zero.
SectionRgb SplitColour(uint32_t c) { return {uint8_t(c & 0xFF), uint8_t((c >> 8) & 0xFF), uint8_t((c >> 16) & 0xFF)}; }
uint32_t JoinColour(const SectionRgb& c) { return uint32_t(c.r) | (uint32_t(c.g) << 8) | (uint32_t(c.b) << 16); }

// Turns a stored position into one that can be used: with a count of 12, 11 stays 11, while 12 and
// -5 both become -1. A count of 0 makes every reference -1.
int32_t InRange(int32_t v, int32_t count) { return v >= 0 && v < count ? v : -1; }
// Gives a whole number of degrees, so an angle that is not a whole number of degrees comes back
// slightly changed after saving and loading.
int32_t Degrees(double radians) { return RoundToInt(radians * 180.0 / kPi); }
double Radians(double degrees) { return degrees * kPi / 180.0; }
// Rounds down and limits the result: 0.5 s at 25 frames/s is 12.5 and gives 12, 60 s gives 1500
// and becomes 999, a negative time gives 0. The finite test comes first because converting a NaN
// to int is undefined, and clamp would let it through.
int32_t FramesOf(double seconds, int32_t fps) {
  const double frames = std::floor(seconds * double(fps));
  return std::isfinite(frames) ? int32_t(std::clamp(frames, 0.0, double(kMaxEventThresholdFrames))) : 0;
}

// ---- One tracking event, whatever the form ---------------------------------------

struct EventValues {
  int32_t index = 0;
  QString name;
  SectionRgb colour;
  bool animation = true;
  int32_t target = -1;          // -1: not applied
  // Which list the position refers to depends on the target: zones for 0, zone sequences for 1.
  // AddTrackEvent does not use it for other targets.
  int32_t zoneOrSequence = -1;  // targets 0, 1: positions
  double threshold = 0;         // pixels/s (2) or whole degrees (3, 4)
  double toleranceDegrees = 0;
  // Cleared for blocks of recordings that did not store the tolerance. The event then keeps the
  // tolerance it was created with, whatever the bytes at that place say.
  bool tolerancePresent = true;
  int32_t timeFrames = 10;
  double timeSeconds = 0;
  // Selects which of the two times above holds the value. Seconds can be converted only when the
  // event is added, because the frame rate belongs to the source.
  bool timeInSeconds = false;
  int32_t condition = -1;
  bool averaged = false;
  int32_t activeLed = -1, activeMarker = -1;
  int32_t ledVector[2] = {-1, -1}, markerVector[2] = {-1, -1};
  int32_t ledConnection[2] = {-1, -1}, markerConnection[2] = {-1, -1};
  // False for the forms without head-direction fields; the event's own head settings are then left
  // untouched.
  bool hasHead = true;
  int32_t headType = 0, headZone = -1;
  float correction = 0;
  int32_t ledHead[4] = {-1, -1, -1, -1};     // left, right, nose, neck
  int32_t markerHead[4] = {-1, -1, -1, -1};
  int32_t line = -1;
  int32_t signalType = -1;
  double pulse = 1.0;
};

// Tells whether a text section has a value line right after the target line. In 1031, target 4 has
// none, and targets -1 and 5 have none in any version. A wrong answer here would shift every later
// line of the event by one.
bool HasValueLine(int version, int target) {
  if (version == 1031) return target >= 0 && target <= 3;
  if (version == 1083) return target >= 0 && target <= 4;
  return target >= 0 && target <= 4;
}
// For these targets the stored threshold is in degrees and has to become radians.
bool IsAngleTarget(int version, int target) {
  return version == 1031 ? target == 3 : (target == 3 || target == 4);
}
// Target 5 exists only in 1083; in the older forms a 5 is treated as no valid target.
int MaxTarget(int version) { return version == 1083 ? 5 : 4; }

// Byte offsets of one version's binary record or block payload; -1 where the
// version has no such field.
struct EventLayout {
  int size, index, name, nameSize, colour, animation, target, zone, threshold, tolerance, time, condition, averaged,
      led, marker, ledVector, markerVector, ledConnection, markerConnection, headType, headZone, correction,
      ledHead, markerHead, line, signal, pulse;
  // True where the time is an 8-byte double of seconds, false where it is a 4-byte count of
  // frames. That is why the condition follows at 96 in blocks 1031 and 1054 but at 92 in 1078 and
  // 1083.
  bool timeInSeconds;
};
// Head-direction points are stored left, right, nose, neck: four ints.
constexpr EventLayout kBinary1083{200, 24, 28, 52, 192, 195, 80, 84, 8, 16, 88, 92, 196, 96, 100, 104, 112, 120, 128,
                                  136, 140, 144, 148, 164, 180, 184, 188, false};
// A 50-byte name at 4 puts the colour at 54 and the animation flag at 57; the next int starts at
// 60. The double at 72 leaves a gap after the zone, which ends at 68.
constexpr EventLayout kBlock1083{200, 0, 4, 50, 54, 57, 60, 64, 72, 80, 88, 92, 96, 100, 104, 108, 116, 124, 132,
                                 140, 144, 148, 152, 168, 184, 188, 192, false};
constexpr EventLayout kBlock1031{144, 0, 4, 50, 54, 57, 60, 64, 72, 80, 88, 96, 100, 104, 108, 112, 120, -1, -1,
                                 -1, -1, -1, -1, -1, 128, 132, 136, true};
// The fields of 1031 with two pairs of connections added: those 16 bytes move the output line from
// 128 to 144.
constexpr EventLayout kBlock1054{160, 0, 4, 50, 54, 57, 60, 64, 72, 80, 88, 96, 100, 104, 108, 112, 120, 128, 136,
                                 -1, -1, -1, -1, -1, 144, 148, 152, true};
// As 1054, but with the time in frames. It is 4 bytes shorter, so the fields from the condition on
// are 4 bytes earlier, for example the output line at 140 instead of 144.
constexpr EventLayout kBlock1078{152, 0, 4, 50, 54, 57, 60, 64, 72, 80, 88, 92, 96, 100, 104, 108, 116, 124, 132,
                                 -1, -1, -1, -1, -1, 140, 144, 148, false};

// The head points in the order of the record: left, right, nose, neck; the
// engine keeps them left, right, nose, neck too.
void Pack(FixedRecord& r, const EventLayout& l, const EventValues& e) {
  // Offsets are used without a test for -1, so only a layout that has all the fields may be
  // passed; both callers use a 1083 layout.
  r.I32(size_t(l.index), e.index);
  PutFixedName(r, size_t(l.name), size_t(l.nameSize), e.name);
  PutRgb(r, l.colour, e.colour);
  r.U8(size_t(l.animation), e.animation);
  r.I32(size_t(l.target), e.target);
  // The zone and the threshold are written only for the targets that use them. For other targets
  // nothing is put at those bytes, and AddTrackEvent does not look at them either.
  if (e.target == 0 || e.target == 1) r.I32(size_t(l.zone), e.zoneOrSequence);
  if (e.target >= 2 && e.target <= 4) r.F64(size_t(l.threshold), e.threshold);
  r.F64(size_t(l.tolerance), e.toleranceDegrees);
  r.I32(size_t(l.time), e.timeFrames);
  r.I32(size_t(l.condition), e.condition);
  r.U8(size_t(l.averaged), e.averaged);
  r.I32(size_t(l.led), e.activeLed);
  r.I32(size_t(l.marker), e.activeMarker);
  for (int k = 0; k < 2; ++k) {
    r.I32(size_t(l.ledVector + 4 * k), e.ledVector[k]);
    r.I32(size_t(l.markerVector + 4 * k), e.markerVector[k]);
    r.I32(size_t(l.ledConnection + 4 * k), e.ledConnection[k]);
    r.I32(size_t(l.markerConnection + 4 * k), e.markerConnection[k]);
  }
  r.I32(size_t(l.headType), e.headType);
  r.I32(size_t(l.headZone), e.headZone);
  r.F32(size_t(l.correction), e.correction);
  for (int k = 0; k < 4; ++k) {
    r.I32(size_t(l.ledHead + 4 * k), e.ledHead[k]);
    r.I32(size_t(l.markerHead + 4 * k), e.markerHead[k]);
  }
  r.I32(size_t(l.line), e.line);
  r.I32(size_t(l.signal), e.signalType);
  // The pulse is a double in memory but a float in records and blocks, so it can lose digits
  // there; the text form writes the double.
  r.F32(size_t(l.pulse), float(e.pulse));
}

// Copies the fields as they stand, without checking ranges. AddTrackEvent does the checking, while
// DecodeTrackEventBlock hands the raw values on.
EventValues Unpack(const RecordView& v, const EventLayout& l) {
  EventValues e;
  e.index = v.I32(size_t(l.index));
  e.name = GetFixedName(v, size_t(l.name), size_t(l.nameSize));
  e.colour = GetRgb(v, l.colour);
  e.animation = v.U8(size_t(l.animation)) != 0;
  e.target = v.I32(size_t(l.target));
  e.zoneOrSequence = v.I32(size_t(l.zone));
  e.threshold = v.F64(size_t(l.threshold));
  e.toleranceDegrees = v.F64(size_t(l.tolerance));
  if (l.timeInSeconds) {
    e.timeInSeconds = true;
    e.timeSeconds = v.F64(size_t(l.time));
  } else {
    e.timeFrames = v.I32(size_t(l.time));
  }
  e.condition = v.I32(size_t(l.condition));
  e.averaged = v.U8(size_t(l.averaged)) != 0;
  e.activeLed = v.I32(size_t(l.led));
  e.activeMarker = v.I32(size_t(l.marker));
  for (int k = 0; k < 2; ++k) {
    e.ledVector[k] = v.I32(size_t(l.ledVector + 4 * k));
    e.markerVector[k] = v.I32(size_t(l.markerVector + 4 * k));
    // One test serves both pairs, because a layout has either both kinds of connections or
    // neither. Without them the values stay -1, which means no connection.
    if (l.ledConnection >= 0) {
      e.ledConnection[k] = v.I32(size_t(l.ledConnection + 4 * k));
      e.markerConnection[k] = v.I32(size_t(l.markerConnection + 4 * k));
    }
  }
  // The offset of the head type stands for the whole group of head fields: a layout has all of
  // them or none.
  e.hasHead = l.headType >= 0;
  if (e.hasHead) {
    e.headType = v.I32(size_t(l.headType));
    e.headZone = v.I32(size_t(l.headZone));
    e.correction = v.F32(size_t(l.correction));
    for (int k = 0; k < 4; ++k) {
      e.ledHead[k] = v.I32(size_t(l.ledHead + 4 * k));
      e.markerHead[k] = v.I32(size_t(l.markerHead + 4 * k));
    }
  }
  e.line = v.I32(size_t(l.line));
  e.signalType = v.I32(size_t(l.signal));
  e.pulse = v.F32(size_t(l.pulse));
  return e;
}

// ---- Combinations and input events ----------------------------------------------

struct CombValues {
  // The source that owns the combination, or -1 for the global list. AddCombination chooses the
  // list by this sign.
  int32_t source = 0;
  int32_t index = 0;
  QString name;
  SectionRgb colour;
  bool animation = true;
  int32_t operation = -1;
  // Each operand is a pair. With v at 0 or above, n is a tracking event of source v; with v at -1,
  // n is a combination of the owner's own list.
  int32_t n1 = -1, v1 = -1, n2 = -1, v2 = -1;  // positions in the files
  int32_t line = -1;
  int32_t signalType = -1;
  double pulse = 1.0;
};

// Form and age of the section an event came from. SetUpOutputLine and AddInput use it to decide
// what happens to the line number when the digital device is not ready, and whether the line is
// configured as well as marked.
enum class LineRule { TextCurrent, BinaryCurrent, BlockCurrent, TextOld, BlockOld };

class EventSections : public SectionCodecBase {
 public:
  using SectionCodecBase::SectionCodecBase;

  // ---- Binary ---------------------------------------------------------------------

  bool WriteBinaryRecord(SettingsSectionId id, const SettingsKeys& keys, platform::ByteWriter& out) override {
    switch (id) {
      case 1083: {
        SourceEngine* e = target_.Engine(keys.a);
        // ValuesOf uses the event without testing it, so this check has to come before the call.
        if (!e || !e->GetTrackEvent(keys.b)) return false;
        FixedRecord r(200);
        r.I32(0, keys.a);
        r.I32(4, keys.b);
        Pack(r, kBinary1083, ValuesOf(*e, keys.b));
        r.WriteTo(out);
        return true;
      }
      case 1084:
      case 1035: {
        const ZQM_EventComb* c = Combination(id == 1035 ? -1 : keys.a, keys.b);
        if (!c) return false;
        const CombValues v = CombOf(*c, id == 1035 ? -1 : keys.a);
        FixedRecord r(100);
        // A global combination stores 0 as its source, which looks like the first source. The
        // reader therefore goes by the section id and sets -1 itself.
        r.I32(0, id == 1035 ? 0 : keys.a);
        r.I32(4, keys.b);
        r.I32(8, v.index);
        PutFixedName(r, 12, 52, v.name);
        r.I32(64, v.operation);
        r.I32(68, v.n1);
        r.I32(72, v.v1);
        r.I32(76, v.n2);
        r.I32(80, v.v2);
        r.I32(84, v.line);
        r.I32(88, v.signalType);
        r.F32(92, float(v.pulse));
        PutRgb(r, 96, v.colour);
        r.U8(99, v.animation);
        r.WriteTo(out);
        return true;
      }
      case 1086: {
        const ZQM_InputEvent* ev = GetEventRegistry().GetInputEvent(keys.b);
        if (!ev) return false;
        FixedRecord r(68);
        r.I32(0, keys.b);
        r.I32(4, ev->number);
        PutFixedName(r, 8, 52, ev->name);
        r.I32(60, ev->bitNumber);
        PutRgb(r, 64, SplitColour(ev->color));
        r.U8(67, ev->animation);
        r.WriteTo(out);
        return true;
      }
      case 1075: out.PutU8(GetEventGlobal().computeEventsWhenArmed); return true;
      default: return false;
    }
  }

  void ApplyBinaryRecord(SettingsSectionId id, SettingsLoaderState& state, platform::ByteReader& rd) override {
    const RecordView v(rd);
    switch (id) {
      case 1083:
        // A record whose source has no engine is dropped. The source comes from byte 0; the
        // position at byte 4 is not used, since events are appended in the order of the records.
        if (SourceEngine* e = EngineOf(state, v.I32(0))) AddTrackEvent(*e, state, 1083, Unpack(v, kBinary1083), LineRule::BinaryCurrent);
        break;
      case 1084:
      case 1035: {
        // Offsets in the order index, name, name size, operation, colour, animation, line, signal
        // type, pulse. The operands need none, as CombFrom expects them right after the operation,
        // from byte 68 on.
        CombValues c = CombFrom(v, 8, 12, 52, 64, 96, 99, 84, 88, 92);
        c.source = id == 1035 ? -1 : v.I32(0);
        if (id == 1084 && !EngineOf(state, c.source)) break;
        AddCombination(state, c, LineRule::BinaryCurrent, id == 1035 ? ShortName::Global : ShortName::Source);
        break;
      }
      case 1086: {
        // The event's number is at byte 4. Byte 0 holds its position when it was written and is
        // not read.
        AddInput(v.I32(4), GetFixedName(v, 8, 52), GetRgb(v, 64), v.U8(67) != 0, v.I32(60), LineRule::BinaryCurrent);
        break;
      }
      case 1075: GetEventGlobal().computeEventsWhenArmed = v.U8(0) != 0; break;
      default: break;
    }
  }

  // ---- Text -----------------------------------------------------------------------

  bool WriteTextSection(SettingsSectionId id, const SettingsKeys& keys, TextSettingsWriter& out) override {
    switch (id) {
      case 1083: {
        SourceEngine* e = target_.Engine(keys.a);
        if (!e || !e->GetTrackEvent(keys.b)) return false;
        WriteEventText(out, e->GetEventShortName(keys.b).toStdString(), ValuesOf(*e, keys.b));
        return true;
      }
      case 1084:
      case 1035: {
        const int list = id == 1035 ? -1 : keys.a;
        const ZQM_EventComb* c = Combination(list, keys.b);
        if (!c) return false;
        const CombValues v = CombOf(*c, list);
        const std::string p = "//Comb " + c->shortName.toStdString(), q = "//Event " + c->shortName.toStdString();
        out.Head(id);
        // The source is written counting from 0, unlike the ends of connections, which are stored
        // plus 1. A global combination has no such line, so the reader must skip it by the id too.
        if (id == 1084) out.Int(keys.a, p + " View N");
        out.Int(v.index, p + " index");
        out.Text(v.name, p + " name");
        WriteRgbLine(out, v.colour, p + " color");
        out.Int(v.animation, p + " animation");
        out.Int(v.operation, p + " operation");
        // Operands go out as position and source, already converted by CombOf. If a number went
        // out here, it would be taken for a position on reading.
        out.Int(v.n1, p + " Ev1 N");
        out.Int(v.v1, p + " Ev1 View N");
        out.Int(v.n2, p + " Ev2 N");
        out.Int(v.v2, p + " Ev2 View N");
        out.Int(v.line, p + " bit number");
        out.Int(v.signalType, q + " signal type");
        out.Real(v.pulse, q + " pulse duration");
        return true;
      }
      case 1086: {
        // The text files of older experiments carried no input events, so a
        // text round trip lost them and the recording conditions that name
        // them; they are written now in the record the readers always took.
        const ZQM_InputEvent* ev = GetEventRegistry().GetInputEvent(keys.b);
        if (!ev) return false;
        const std::string p = "//Input Event " + ev->shortName.toStdString();
        out.Head(1086);
        out.Int(ev->number, p + " index");
        out.Text(ev->name, p + " name");
        WriteRgbLine(out, SplitColour(ev->color), p + " color");
        out.Int(ev->animation, p + " animation");
        out.Int(ev->bitNumber, "//input Event " + ev->shortName.toStdString() + " bit number");
        return true;
      }
      case 1075:
        out.Head(1075);
        out.Int(GetEventGlobal().computeEventsWhenArmed, "// Compute events when armed for remote recording");
        return true;
      default: return false;
    }
  }

  // The sections are read line by line in the order they were written. The values are read first
  // and only then is it decided whether they are used, so a section that is dropped still leaves
  // the file at the start of the next one.
  bool ReadTextSection(SettingsSectionId id, SettingsLoaderState& state, std::FILE* f) override {
    switch (id) {
      case 1031:
      case 1054:
      case 1078:
      case 1083: {
        const EventValues v = ReadEventText(f, id);
        if (SourceEngine* e = TextEngine(state))
          AddTrackEvent(*e, state, id, v, id == 1083 ? LineRule::TextCurrent : LineRule::TextOld);
        return true;
      }
      case 1084:
      case 1035: {
        CombValues c;
        if (id == 1084) c.source = ReadIntLine(f);
        c.index = ReadIntLine(f);
        ReadValueTextLine(f, c.name);
        c.colour = ReadRgbLine(f);
        c.animation = ReadFlagLine(f);
        c.operation = ReadIntLine(f);
        c.n1 = ReadIntLine(f);
        c.v1 = ReadIntLine(f);
        c.n2 = ReadIntLine(f);
        c.v2 = ReadIntLine(f);
        c.line = ReadIntLine(f);
        c.signalType = ReadIntLine(f);
        c.pulse = ReadDoubleLine(f);
        // Set after the fields are read, so that AddCombination puts the event into the global
        // list instead of the list of source 0, the default.
        if (id == 1035) c.source = -1;
        const bool current = TextEngine(state) != nullptr;
        // Even a global combination needs an engine for the text's current source. One that
        // belongs to a source also needs an engine for the source named in its own first line,
        // which may be a different one.
        if (current && (id == 1035 || EngineOf(state, c.source)))
          AddCombination(state, c, LineRule::TextCurrent, id == 1035 ? ShortName::Keep : ShortName::Source);
        return true;
      }
      case 1086: {
        const int32_t index = ReadIntLine(f);
        QString name;
        ReadValueTextLine(f, name);
        const SectionRgb colour = ReadRgbLine(f);
        const bool animation = ReadFlagLine(f);
        const int32_t line = ReadIntLine(f);
        if (TextEngine(state)) AddInput(index, name, colour, animation, line, LineRule::TextCurrent);
        return true;
      }
      case 1075:
        // The line is read in the first part of the condition, before the probe test, so it is
        // consumed either way.
        if (const bool on = ReadFlagLine(f); !state.probeOnly) GetEventGlobal().computeEventsWhenArmed = on;
        return true;
      default: return false;
    }
  }

  // ---- Block ----------------------------------------------------------------------

  bool WriteBlockPayload(SettingsSectionId id, const SettingsKeys& keys, platform::ByteWriter& out) override {
    switch (id) {
      case 1083: {
        SourceEngine* e = target_.Engine(keys.a);
        if (!e || !e->GetTrackEvent(keys.b)) return false;
        FixedRecord r(200);
        Pack(r, kBlock1083, ValuesOf(*e, keys.b));
        r.WriteTo(out);
        return true;
      }
      case 1084:
      case 1035: {
        const int list = id == 1035 ? -1 : keys.a;
        const ZQM_EventComb* c = Combination(list, keys.b);
        if (!c) return false;
        const CombValues v = CombOf(*c, list);
        // A source's combination has 4 more bytes in front, which ApplyBlocks skips: it takes the
        // owner from the stream being applied. All fields after them lie at the same distances in
        // both sections.
        const size_t o = id == 1084 ? 4 : 0;
        FixedRecord r(id == 1084 ? 96 : 92);
        r.I32(o + 0, v.index);
        PutFixedName(r, o + 4, 50, v.name);
        PutRgb(r, int(o) + 54, v.colour);
        r.U8(o + 57, v.animation);
        r.I32(o + 60, v.operation);
        r.I32(o + 64, v.n1);
        r.I32(o + 68, v.v1);
        r.I32(o + 72, v.n2);
        r.I32(o + 76, v.v2);
        r.I32(o + 80, v.line);
        r.I32(o + 84, v.signalType);
        r.F32(o + 88, float(v.pulse));
        r.WriteTo(out);
        return true;
      }
      case 1086: {
        const ZQM_InputEvent* ev = GetEventRegistry().GetInputEvent(keys.b);
        if (!ev) return false;
        FixedRecord r(64);
        r.I32(0, ev->number);
        PutFixedName(r, 4, 50, ev->name);
        PutRgb(r, 54, SplitColour(ev->color));
        r.U8(57, ev->animation);
        r.I32(60, ev->bitNumber);
        r.WriteTo(out);
        return true;
      }
      case 1075: {
        FixedRecord r(4);
        r.U8(0, GetEventGlobal().computeEventsWhenArmed);
        r.WriteTo(out);
        return true;
      }
      default: return false;
    }
  }

  // Applies the blocks of one source's stream and does nothing when probing. The engine may be
  // null here: the source's own lists need it, while the global combinations, the input events and
  // the common setting are applied without it.
  int ApplyBlocks(SettingsSectionId id, SettingsLoaderState& state, const SettingsBlockSet& set, int source) override {
    if (state.probeOnly) return 0;
    SourceEngine* e = EngineOf(state, source);
    switch (id) {
      case 1031:
      case 1054:
      case 1078:
      case 1083: {
        // The earliest generation in the set is read, never a mix.
        if (source == 0) carried_.clear();  // the streams of a recording set are applied from source 0
        if (!e) return 0;
        // Takes the first version that has blocks and leaves the loop after it, so with blocks of
        // both 1054 and 1083 in the set, only the 1054 ones are added.
        for (int version : {1031, 1054, 1078, 1083}) {
          if (set.GetBlockCount(version) == 0) continue;
          const EventLayout& l = version == 1031 ? kBlock1031 : version == 1054 ? kBlock1054
                                 : version == 1078 ? kBlock1078 : kBlock1083;
          // The number of events comes from the state, not from the blocks: with a count of 5 and
          // 7 blocks the last two are ignored, with 3 blocks the missing two are skipped. The
          // clamp keeps a negative or huge count from driving the loop.
          const int count = std::clamp(state.trackEventCount, 0, kMaxEvents);
          for (int i = 0; i < count; ++i) {
            const SettingsBlock* b = i < set.GetBlockCount(version) ? set.GetBlock(version, i) : nullptr;
            if (!b) continue;
            EventValues v = Unpack(RecordView(*b, 0), l);
            // Unpack cannot tell whether the tolerance was stored, as the layout is the same; the
            // recording version decides it here.
            v.tolerancePresent = ToleranceStored(state.recordingVersion);
            AddTrackEvent(*e, state, version, v, version == 1083 ? LineRule::BlockCurrent : LineRule::BlockOld);
          }
          break;
        }
        ResolvePending(state);
        return 0;
      }
      case 1084:
      case 1035: {
        if (id == 1084 && !e) return 0;
        for (int i = 0; i < set.GetBlockCount(id); ++i) {
          const RecordView v(*set.GetBlock(id, i), 0);
          const size_t o = id == 1084 ? 4 : 0;
          // Every source's stream carries the global list: a combination
          // already in it by number is not added again.
          if (id == 1035 && FindGlobal(v.I32(0)) >= 0) continue;
          CombValues c = CombFrom(v, o, o + 4, 50, o + 60, o + 54, o + 57, o + 80, o + 84, o + 88);
          const size_t k = o + 64;
          c.n1 = v.I32(k), c.v1 = v.I32(k + 4), c.n2 = v.I32(k + 8), c.v2 = v.I32(k + 12);
          c.source = id == 1035 ? -1 : source;
          // The short name is built from the number alone, even for a source's combination: number
          // 2 gives EC3 here, where the text and binary forms give EC1.3 for the first source.
          AddCombination(state, c, LineRule::BlockCurrent, ShortName::Number);
        }
        return 0;
      }
      case 1086:
        for (int i = 0; i < set.GetBlockCount(1086); ++i) {
          const RecordView v(*set.GetBlock(1086, i), 0);
          if (FindInput(v.I32(0)) >= 0) continue;  // as for the global combinations
          AddInput(v.I32(0), GetFixedName(v, 4, 50), GetRgb(v, 54), v.U8(57) != 0, v.I32(60), LineRule::BlockCurrent);
        }
        return 0;
      case 1075:
        if (set.GetBlockCount(1075) > 0) GetEventGlobal().computeEventsWhenArmed = RecordView(*set.GetBlock(1075, 0), 0).U8(0) != 0;
        // Operands naming a source whose stream comes later wait for it.
        carried_.insert(carried_.end(), state.pendingOperands.begin(), state.pendingOperands.end());
        state.pendingOperands.clear();
        return 0;
      default: return 0;
    }
  }

 private:
  // How AddCombination names the new event: Keep leaves the short name it was created with, Global
  // and Number build it from the number, Source puts the source in front.
  enum class ShortName { Keep, Global, Source, Number };

  // The tolerance is in the blocks of recordings made by version 3.0.0.4 and later.
  static bool ToleranceStored(const std::array<int32_t, 4>& v) {
    return v[0] > 3 || (v[0] == 3 && v[1] >= 0 && v[2] >= 0 && v[3] > 3);
  }

  // Returns the position of the first combination with this number, or -1. It serves both to skip
  // repeats when blocks are read and to turn an operand's number into a position when writing.
  static int FindGlobal(int32_t number) {
    const auto& g = GetEventRegistry().GlobalCombinations();
    for (size_t i = 0; i < g.size(); ++i)
      if (g[i]->number == number) return int(i);
    return -1;
  }
  // With a repeated number the first event wins, so of several input events with one number a
  // block set adds just the first.
  static int FindInput(int32_t number) {
    const auto& in = GetEventRegistry().InputEvents();
    for (size_t i = 0; i < in.size(); ++i)
      if (in[i]->number == number) return int(i);
    return -1;
  }

  // A negative list means the global one. The result is null when the source or the position does
  // not exist, which the writers turn into false and ResolvePending into waiting.
  static const ZQM_EventComb* Combination(int list, int i) {
    if (list < 0) return GetEventRegistry().GetGlobalCombinationEvent(i);
    const ZQM_SourceEvents* s = GetEventRegistry().GetSource(list);
    return s ? s->GetCombinationEvent(i) : nullptr;
  }

  // ---- Writing: numbers to positions ----------------------------------------------

  EventValues ValuesOf(const SourceEngine& e, int i) const {
    // The caller must have checked that event i exists.
    const ZQM_TrackEvent& ev = *e.GetTrackEvent(i);
    EventValues v;
    v.index = ev.number;
    v.name = ev.name;
    v.colour = SplitColour(ev.color);
    v.animation = ev.animation;
    v.target = ev.target;
    if (ev.target == kTargetZone) v.zoneOrSequence = ev.targetIndex;
    // A zone sequence is held by number, so it is looked up and written as a position; a zone,
    // above, is held by position already.
    if (ev.target == kTargetZoneSequence) v.zoneOrSequence = e.GetSourceEvents().FindZoneSeq(ev.targetIndex);
    // Only the uncalibrated speed is stored. AddTrackEvent works out the calibrated one again from
    // the scale of the source it loads into.
    if (ev.target == kTargetSpeed) v.threshold = ev.threshold;
    // The engine holds angles in radians and the files hold whole degrees, so pi/2 is written as
    // 90.
    if (ev.target == kTargetHeadDirection || ev.target == kTargetAngle) v.threshold = Degrees(ev.threshold);
    v.toleranceDegrees = Degrees(ev.angleTolerance);
    v.timeFrames = ev.timeThreshold;
    v.condition = ev.condition;
    v.averaged = ev.useAveragedCentGrav;
    v.activeLed = ev.activeLed;
    v.activeMarker = ev.activeMarker;
    for (int k = 0; k < 2; ++k) {
      v.ledVector[k] = ev.ledVectorPoints[k];
      v.markerVector[k] = ev.markerVectorPoints[k];
      v.ledConnection[k] = ev.ledConnections[k];
      v.markerConnection[k] = ev.markerConnections[k];
    }
    // Type, zone and correction are taken from the LED fields alone, because the files have one
    // value for both. Reading copies that value to the LED and the marker fields.
    v.headType = ev.ledHeadType;
    v.headZone = ev.ledHeadZone;
    v.correction = ev.ledHeadCorrection;
    for (int k = 0; k < 4; ++k) {
      v.ledHead[k] = ev.ledHeadPoints[k];
      v.markerHead[k] = ev.markerHeadPoints[k];
    }
    v.line = ev.bitNumber;
    v.signalType = ev.signalType;
    v.pulse = ev.pulseDuration;
    return v;
  }

  // The operand's position: a tracking event in its source's list, or a
  // combination of the same list; -1 when it names nothing.
  static int32_t OperandPosition(int list, int32_t n, int32_t view) {
    // The order of the tests matters: a source given with the operand means a tracking event,
    // whoever owns the combination. Only without one does the owning list decide where the number
    // is looked up.
    if (n < 0) return -1;
    if (view >= 0) {
      const ZQM_SourceEvents* s = GetEventRegistry().GetSource(view);
      return s ? s->FindTrackEvent(n) : -1;
    }
    if (list >= 0) {
      const ZQM_SourceEvents* s = GetEventRegistry().GetSource(list);
      return s ? s->FindCombinationEvent(n) : -1;
    }
    return FindGlobal(n);
  }

  // The list has to be passed in, because an operand without a source refers to the list the
  // combination itself is in.
  static CombValues CombOf(const ZQM_EventComb& c, int list) {
    CombValues v;
    v.index = c.number;
    v.name = c.name;
    v.colour = SplitColour(c.color);
    v.animation = c.animation;
    v.operation = c.operation;
    v.n1 = OperandPosition(list, c.ev1N, c.ev1ViewN);
    // If the operand could not be found, its source is cleared too, so the file holds -1 and -1
    // and not a source without an event.
    v.v1 = v.n1 < 0 ? -1 : c.ev1ViewN;
    v.n2 = OperandPosition(list, c.ev2N, c.ev2ViewN);
    v.v2 = v.n2 < 0 ? -1 : c.ev2ViewN;
    v.line = c.bitNumber;
    v.signalType = c.signalType;
    v.pulse = c.pulseDuration;
    return v;
  }

  // Reads the parts that records and blocks share at the offsets given. The four operand values
  // must follow the operation directly, 4 bytes each, as they do in both forms. The source is left
  // at its default of 0, so the caller has to set it.
  static CombValues CombFrom(const RecordView& v, size_t index, size_t name, size_t nameSize, size_t operation,
                             size_t colour, size_t animation, size_t line, size_t signal, size_t pulse) {
    CombValues c;
    c.index = v.I32(index);
    c.name = GetFixedName(v, name, nameSize);
    c.colour = GetRgb(v, int(colour));
    c.animation = v.U8(animation) != 0;
    c.operation = v.I32(operation);
    c.n1 = v.I32(operation + 4), c.v1 = v.I32(operation + 8), c.n2 = v.I32(operation + 12), c.v2 = v.I32(operation + 16);
    c.line = v.I32(line);
    c.signalType = v.I32(signal);
    c.pulse = v.F32(pulse);
    return c;
  }

  // ---- Text of a tracking event -----------------------------------------------------

  static void WriteEventText(TextSettingsWriter& out, const std::string& shortName, const EventValues& v) {
    const std::string c = "//Event " + shortName;
    out.Head(1083);
    out.Int(v.index, c + " index");
    out.Text(v.name, c + " name");
    WriteRgbLine(out, v.colour, c + " color");
    out.Int(v.animation, c + " animation");
    out.Int(v.target, c + " target");
    // Writes one value line for targets 0 to 4 and none for -1 or 5. This has to agree with
    // HasValueLine for 1083, or the reader would take the tolerance for the threshold.
    switch (v.target) {
      case 0: out.Int(v.zoneOrSequence, c + " zone number"); break;
      case 1: out.Int(v.zoneOrSequence, c + " zone sequence"); break;
      case 2: out.Real(v.threshold, c + " speed threshold"); break;
      case 3:
      case 4: out.Real(v.threshold, c + " angle threshold"); break;
      default: break;
    }
    out.Real(v.toleranceDegrees, c + " angle tolerance");
    out.Int(v.timeFrames, c + " time threshold in frames");
    out.Int(v.condition, c + " condition");
    out.Int(v.averaged, c + " use averaged cent.grav.");
    out.Int(v.activeLed, c + " active LED");
    out.Int(v.activeMarker, c + " active marker");
    out.Ints({v.ledVector[0], v.ledVector[1]}, c + " vector points for LED");
    out.Ints({v.markerVector[0], v.markerVector[1]}, c + " vector points for markers");
    out.Ints({v.ledConnection[0], v.ledConnection[1]}, c + " LED connections");
    out.Ints({v.markerConnection[0], v.markerConnection[1]}, c + " Markers connections");
    out.Int(v.headType, c + " Head direction to zone - type");
    out.Int(v.headZone, c + " Head direction zone");
    out.Real(v.correction, c + " Head direction zone - correction angle", 1);
    out.Int(v.ledHead[0], c + " Head direction Left LED");
    out.Int(v.ledHead[1], c + " Head direction Right LED");
    // In text the neck comes before the nose, the reverse of the arrays and binary records, hence
    // index 3 before index 2. ReadEventText uses the same order.
    out.Int(v.ledHead[3], c + " Head direction Neck LED");
    out.Int(v.ledHead[2], c + " Head direction Nose LED");
    out.Int(v.markerHead[0], c + " Head direction Left Mrk");
    out.Int(v.markerHead[1], c + " Head direction Right Mrk");
    out.Int(v.markerHead[3], c + " Head direction Neck Mrk");
    out.Int(v.markerHead[2], c + " Head direction Nose Mrk");
    out.Int(v.line, c + " bit number");
    out.Int(v.signalType, c + " signal type");
    out.Real(v.pulse, c + " pulse duration");
  }

  // Reads an event of any of the four versions. The lines have no marks of their own that are
  // checked here, so the version alone decides which are expected.
  static EventValues ReadEventText(std::FILE* f, int version) {
    EventValues v;
    v.index = ReadIntLine(f);
    ReadValueTextLine(f, v.name);
    v.colour = ReadRgbLine(f);
    v.animation = ReadFlagLine(f);
    v.target = ReadIntLine(f);
    // An unknown target becomes -1 before the next test, so it counts as having no value line.
    if (v.target < 0 || v.target > MaxTarget(version)) v.target = -1;
    if (HasValueLine(version, v.target)) {
      if (v.target <= 1)
        v.zoneOrSequence = ReadIntLine(f);
      else
        v.threshold = ReadDoubleLine(f);
    }
    if (version == 1031 && v.target == 4) v.threshold = 0;
    v.toleranceDegrees = ReadDoubleLine(f);
    // The two oldest versions give the time in seconds, the later ones in frames. Both take up one
    // line.
    if (version == 1031 || version == 1054) {
      v.timeInSeconds = true;
      v.timeSeconds = ReadDoubleLine(f);
    } else {
      v.timeFrames = ReadIntLine(f);
    }
    v.condition = ReadIntLine(f);
    v.averaged = ReadFlagLine(f);
    v.activeLed = ReadIntLine(f);
    v.activeMarker = ReadIntLine(f);
    ReadIntPairLine(f, v.ledVector[0], v.ledVector[1]);
    ReadIntPairLine(f, v.markerVector[0], v.markerVector[1]);
    if (version != 1031) {
      ReadIntPairLine(f, v.ledConnection[0], v.ledConnection[1]);
      ReadIntPairLine(f, v.markerConnection[0], v.markerConnection[1]);
    }
    v.hasHead = version == 1083;
    if (v.hasHead) {
      v.headType = ReadIntLine(f);
      v.headZone = ReadIntLine(f);
      v.correction = ReadFloatLine(f);
      v.ledHead[0] = ReadIntLine(f);
      v.ledHead[1] = ReadIntLine(f);
      v.ledHead[3] = ReadIntLine(f);
      v.ledHead[2] = ReadIntLine(f);
      v.markerHead[0] = ReadIntLine(f);
      v.markerHead[1] = ReadIntLine(f);
      v.markerHead[3] = ReadIntLine(f);
      v.markerHead[2] = ReadIntLine(f);
    }
    // The last three lines are the same in all versions; an older section reaches them right after
    // its connections, or in 1031 after its vector points.
    v.line = ReadIntLine(f);
    v.signalType = ReadIntLine(f);
    v.pulse = ReadDoubleLine(f);
    return v;
  }

  // ---- Reading: applying one event ----------------------------------------------------

  // Decides the line of an event from its form, and marks and configures it
  // on the device. Only output lines 0..11 reach the line table.
  int32_t SetUpOutputLine(bool ready, int32_t line, LineRule rule) const {
    // A negative number means no line and is passed back without touching the device.
    if (line < 0) return line;
    const bool tableLine = line <= kHighestOutputLine;
    switch (rule) {
      case LineRule::TextCurrent:
      case LineRule::TextOld:
        if (tableLine) {
          GetDaqmxDigitalDevice().SetLineAssigned(line, ready);
          // An event from an older text section gets its line marked but not configured.
          if (ready && rule == LineRule::TextCurrent) ConfigureDigitalOutputLine(app_.GetDigitalOutputsMixed(), line);
        }
        return line;
      case LineRule::BinaryCurrent:
        if (!tableLine) return line;  // kept as read, never in the table
        [[fallthrough]];
      case LineRule::BlockCurrent:
      case LineRule::BlockOld:
        if (!ready) return -1;
        if (tableLine) {
          GetDaqmxDigitalDevice().SetLineAssigned(line, true);
          // Blocks of the older versions mark the line as assigned and leave its configuration
          // alone, as the older text sections do.
          if (rule != LineRule::BlockOld) ConfigureDigitalOutputLine(app_.GetDigitalOutputsMixed(), line);
        }
        return line;
    }
    return line;
  }

  // The shared last step for tracking events of all forms and versions. It adds an event at the
  // end and then sets only what passes its check; a target, condition, signal type, pulse or angle
  // that fails leaves the value the event was created with.
  void AddTrackEvent(SourceEngine& e, SettingsLoaderState& state, int version, const EventValues& v, LineRule rule) {
    platform::CSLock lock(e.Lock());
    const bool ready = e.IsDigitalDeviceReady();
    // The count before adding is the position of the new event, which the setters below need.
    const int32_t c = e.GetTrackEventCount();
    e.AddTrackEvent();
    ZQM_TrackEvent* ev = e.GetTrackEvent(c);
    if (!ev) return;
    e.SetEventIndex(c, v.index);
    e.SetEventName(c, v.name);
    e.SetEventColor(c, v.colour.r, v.colour.g, v.colour.b);
    ev->animation = v.animation;
    const int target = v.target;
    if (target >= 0 && target <= MaxTarget(version)) ev->target = target;
    // Checked against the zones the source has at this moment, so the zones must be loaded before
    // the events. Otherwise the count is 0 and the reference is lost.
    if (target == kTargetZone) ev->targetIndex = InRange(v.zoneOrSequence, e.GetArenaZoneCount());
    if (target == kTargetZoneSequence) {
      const ZQM_ZoneSeq* seq = e.GetZoneSeq(v.zoneOrSequence);
      // Stores the sequence's number instead of its position; ValuesOf does the reverse when
      // saving.
      ev->targetIndex = seq ? seq->number : -1;
    }
    if (target == kTargetSpeed) {
      ev->threshold = v.threshold;
      // The second threshold is scaled by the mean scale when calibration is in use: a threshold
      // of 50 with a scale of 0.2 gives 10. Without calibration both are equal.
      ev->calibratedSpeedThreshold = e.GetUseCalib() ? v.threshold * e.GetMeanScale() : v.threshold;
    }
    if (IsAngleTarget(version, target) && std::isfinite(v.threshold)) ev->threshold = Radians(v.threshold);
    if (v.tolerancePresent && std::isfinite(v.toleranceDegrees))
      ev->angleTolerance = Radians(v.toleranceDegrees == 0 ? 1.0 : v.toleranceDegrees);
    // A time in frames is taken as read; a time in seconds uses this source's frame rate and is
    // limited to 0 to 999 frames.
    ev->timeThreshold = v.timeInSeconds ? FramesOf(v.timeSeconds, e.GetTrackingFrameRate()) : v.timeFrames;
    if (v.condition >= 0 && v.condition <= 3) ev->condition = v.condition;
    ev->useAveragedCentGrav = v.averaged;
    ev->activeLed = InRange(v.activeLed, kLedCount);
    ev->activeMarker = InRange(v.activeMarker, kMarkerCount);
    // The connections are counted as they stand now, so the source's connection sections have to
    // be applied before its events; with empty lists all connection references would become -1.
    const int ledConnections = e.GetLedConnections().GetCount();
    const int markerConnections = e.GetMarkerConnections().GetCount();
    for (int k = 0; k < 2; ++k) {
      ev->ledVectorPoints[k] = InRange(v.ledVector[k], kLedCount);
      ev->markerVectorPoints[k] = InRange(v.markerVector[k], kMarkerCount);
      ev->ledConnections[k] = InRange(v.ledConnection[k], ledConnections);
      ev->markerConnections[k] = InRange(v.markerConnection[k], markerConnections);
    }
    if (v.hasHead) {
      // One stored value sets both the LED and the marker field, and a type other than 0 becomes
      // 1.
      ev->ledHeadType = ev->markerHeadType = v.headType != 0 ? 1 : 0;
      ev->ledHeadZone = ev->markerHeadZone = InRange(v.headZone, e.GetArenaZoneCount());
      ev->ledHeadCorrection = ev->markerHeadCorrection = std::isfinite(v.correction) ? v.correction : 0.0f;
      for (int k = 0; k < 4; ++k) {
        ev->ledHeadPoints[k] = InRange(v.ledHead[k], kLedCount);
        ev->markerHeadPoints[k] = InRange(v.markerHead[k], kMarkerCount);
      }
    }
    e.SetEventBitNumber(c, v.line);
    // The device is set up only if the event really holds the number after the call above. If it
    // holds another one, that number stays and no line is marked or configured.
    if (ev->bitNumber == v.line) ev->bitNumber = SetUpOutputLine(ready, v.line, rule);
    if (v.signalType >= 0 && v.signalType <= 2) ev->signalType = v.signalType;
    if (std::isfinite(v.pulse)) ev->pulseDuration = v.pulse;
    // The new event may be the one a combination read earlier is waiting for.
    ResolvePending(state);
  }

  // Adds a combination without its operands, then queues these as positions and tries to resolve
  // them at once. The position in the list is remembered because the number read from the file
  // does not have to be unique.
  void AddCombination(SettingsLoaderState& state, const CombValues& c, LineRule rule, ShortName naming) {
    ZQM_EventComb* comb = nullptr;
    int32_t position = 0;
    SourceEngine* owner = c.source >= 0 ? target_.Engine(c.source) : nullptr;
    bool ready = false;
    {
      // The global list is read by every source's frame thread.
      auto locks = LockSources(state, c.source);
      if (c.source < 0) {
        // A global combination depends on the digital output as a whole, one that belongs to a
        // source on that source's own device.
        ready = (IsDigitalOutputReady() > 0);
        comb = GetEventRegistry().AddGlobalCombinationEvent();
        position = GetEventRegistry().GetGlobalCombinationEventCount() - 1;
      } else {
        if (!owner) return;
        ready = owner->IsDigitalDeviceReady();
        owner->AddCombinationEvent();
        position = owner->GetSourceEvents().GetCombinationEventCount() - 1;
        comb = owner->GetSourceEvents().GetCombinationEvent(position);
      }
      if (!comb) return;
      comb->number = c.index;
      comb->name = c.name;
      comb->color = JoinColour(c.colour);
      comb->animation = c.animation;
      if (c.operation >= 0 && c.operation <= 3) comb->operation = c.operation;
      switch (naming) {
        case ShortName::Keep: break;
        case ShortName::Global:
        // Numbers count from 0 and names from 1, so number 0 gives EC1.
        case ShortName::Number: comb->shortName = QString::asprintf("EC%d", c.index + 1); break;
        // With source 1 and number 2 this gives EC2.3.
        case ShortName::Source: comb->shortName = QString::asprintf("EC%d.%d", c.source + 1, c.index + 1); break;
      }
      comb->bitNumber = SetUpOutputLine(ready, c.line, rule);
      if (c.signalType >= 0 && c.signalType <= 2) comb->signalType = c.signalType;
      if (std::isfinite(c.pulse)) comb->pulseDuration = c.pulse;
    }
    for (int which = 0; which < 2; ++which) {
      const int32_t n = which == 0 ? c.n1 : c.n2, view = which == 0 ? c.v1 : c.v2;
      // A view of -1, a combination of the same list, passes this test. With two configured
      // sources a view of 2 is dropped, so the operand stays as it was created and does not wait
      // for a source that will not come.
      if (n >= 0 && view < state.configuredSources)
        state.pendingOperands.push_back({c.source, position, which, n, view});
    }
    ResolvePending(state);
  }

  // Adds an input event to the registry; the caller has to rule out repeats, which ApplyBlocks
  // does with FindInput.
  void AddInput(int32_t index, const QString& name, const SectionRgb& colour, bool animation, int32_t line,
                LineRule rule) {
    const bool ready = (IsDigitalOutputReady() > 0);
    ZQM_InputEvent* ev = GetEventRegistry().AddInputEvent();
    ev->number = index;
    ev->name = name;
    // From text the event keeps the short name it was created with; in the other forms number 0
    // gives IE1.
    if (rule != LineRule::TextCurrent) ev->shortName = QString::asprintf("IE%d", index + 1);
    ev->color = JoinColour(colour);
    ev->animation = animation;
    ev->bitNumber = line;
    if (line < 0) return;
    const bool tableLine = line >= 12 && line <= 23;  // input lines
    if (ready) {
      if (tableLine) {
        GetDaqmxDigitalDevice().SetLineAssigned(line, true);
        ConfigureDigitalInputLine(line);
      }
    } else if (rule == LineRule::TextCurrent) {
      if (tableLine) GetDaqmxDigitalDevice().SetLineAssigned(line, false);
    } else {
      ev->bitNumber = -1;
    }
  }

  // Every source's lock, in source order, for a change of the global list;
  // only the owner's for a source's own list.
  std::vector<std::unique_ptr<platform::CSLock>> LockSources(const SettingsLoaderState& state, int owner) const {
    // The locks are held as long as the caller keeps the returned vector, so it must be stored in
    // a named variable. Taking them in one fixed order keeps two threads that both do so from
    // waiting for each other.
    std::vector<std::unique_ptr<platform::CSLock>> locks;
    for (int s = 0; s < state.configuredSources; ++s)
      if (owner < 0 || s == owner)
        if (SourceEngine* e = target_.Engine(s)) locks.push_back(std::make_unique<platform::CSLock>(e->Lock()));
    return locks;
  }

  // Operands whose object has now been read get its number.
  void ResolvePending(SettingsLoaderState& state) {
    // Both lists are tried: operands from what is being read now and those left over from streams
    // applied before.
    ResolvePending(state, state.pendingOperands);
    ResolvePending(state, carried_);
  }
  // Suppose combination 0 names position 2 of its own list while two are read. The operand stays
  // queued; once the third is added, say with number 7, the operand becomes 7 and leaves the
  // queue.
  void ResolvePending(const SettingsLoaderState& state, std::vector<SettingsPendingOperand>& pending) {
    for (size_t i = 0; i < pending.size();) {
      // A copy, because the entry is erased from the vector further down.
      const SettingsPendingOperand p = pending[i];
      int32_t number = -1;
      if (p.view >= 0) {
        const ZQM_SourceEvents* s = GetEventRegistry().GetSource(p.view);
        const ZQM_TrackEvent* ev = s ? s->GetTrackEvent(p.position) : nullptr;
        if (ev) number = ev->number;
      } else if (const ZQM_EventComb* other = Combination(p.list, p.position)) {
        number = other->number;
      }
      // Not found yet, so the entry stays and the loop moves on. An entry that never finds its
      // object simply remains queued and its operand is not set.
      if (number < 0) {
        ++i;
        continue;
      }
      {
        auto locks = LockSources(state, p.list);
        GetEventRegistry().SetCombinationOperand(p.list, p.index, p.which, number, p.view);
      }
      // The index is not advanced here, since the next entry has moved into this place.
      pending.erase(pending.begin() + std::ptrdiff_t(i));
    }
  }

  // Block form: operands of one source's stream that name a source whose
  // stream has not been applied yet.
  std::vector<SettingsPendingOperand> carried_;
};

}  // namespace

// The codec keeps operands in carried_ from one call to the next, so all the streams of a
// recording have to go through the same object, with source 0 first.
std::unique_ptr<SettingsSectionCodec> MakeEventSections(SourceSettingsTarget& target) {
  return std::make_unique<EventSections>(target);
}

// Decodes one tracking-event block of any of the four versions without an engine. Positions,
// degrees and times are handed on as stored, with no range checks. For another id it returns false
// and leaves the output unchanged.
bool DecodeTrackEventBlock(const SettingsBlock& block, TrackEventBlock& out) {
  const SettingsSectionId id = block.Id();
  const EventLayout* l = id == 1031 ? &kBlock1031 : id == 1054 ? &kBlock1054 : id == 1078 ? &kBlock1078
                         : id == 1083 ? &kBlock1083 : nullptr;
  if (!l) return false;
  const RecordView v(block, 0);
  const EventValues e = Unpack(v, *l);
  // Starts from an empty result so that nothing from an earlier block remains in fields this
  // version does not have.
  out = TrackEventBlock{};
  out.index = e.index;
  // The name is given as Latin-1 bytes, not UTF-8, and characters outside Latin-1 cannot be kept.
  out.name = e.name.toLatin1().toStdString();
  out.colour = {e.colour.r, e.colour.g, e.colour.b};
  out.animation = e.animation ? 1 : 0;
  out.target = e.target;
  out.zoneOrSequence = e.zoneOrSequence;
  out.threshold = e.threshold;
  out.tolerance = e.toleranceDegrees;
  // The caller has to look at this flag first: for 1031 and 1054 only the seconds were read, and
  // the frames still hold their default of 10.
  out.timeInSeconds = e.timeInSeconds;
  out.timeSeconds = e.timeSeconds;
  out.timeFrames = e.timeFrames;
  out.condition = e.condition;
  out.averaged = e.averaged ? 1 : 0;
  out.activeLed = e.activeLed;
  out.activeMarker = e.activeMarker;
  out.hasConnections = l->ledConnection >= 0;
  for (int k = 0; k < 2; ++k) {
    out.ledVector[size_t(k)] = e.ledVector[k];
    out.markerVector[size_t(k)] = e.markerVector[k];
    // A version without connections gives 0 here, not -1. As 0 is also a valid position,
    // hasConnections must be tested before these values are used.
    out.ledConnection[size_t(k)] = out.hasConnections ? e.ledConnection[k] : 0;
    out.markerConnection[size_t(k)] = out.hasConnections ? e.markerConnection[k] : 0;
  }
  out.hasHead = e.hasHead;
  if (e.hasHead) {
    out.headType = e.headType;
    out.headZone = e.headZone;
    for (int k = 0; k < 4; ++k) {
      out.ledHead[size_t(k)] = e.ledHead[k];
      out.markerHead[size_t(k)] = e.markerHead[k];
    }
  }
  out.line = e.line;
  out.signalType = e.signalType;
  out.pulse = e.pulse;
  return true;
}
