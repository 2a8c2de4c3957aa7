/*
 * Works out which data rows a recording offers and turns its frames into CSV and DVT text.
 * AvailableExtractItems gives an event row two numbers: its block index, used in titles, and its
 * ordinal, the place in the frame record's entry array. CsvHeaderLine and CsvFrameLine walk the
 * same rows, and the frame line takes its field count from ExtractColumnTitles, so missing data
 * leaves empty fields and the columns stay aligned. ClassifyExtractVersion decides which event
 * values still need the calibration scale. The last functions derive output file names from paths.
 */
#include "analysis/ExtractorFormats.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdarg>
#include <cstdio>

#include "app/NumericHelpers.h"
#include "sections/SectionBlockDecoders.h"
#include "settings/AviFrameData.h"
#include "settings/SettingsBlockSet.h"

namespace {

constexpr int kMaxEvents = 100;
constexpr int kMaxCombinations = 100;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed buffer. vsnprintf returns the length the full text would have had, so it is
// cut to the 127 characters that fit.
std::string Format(const char* format, ...) {
  char buffer[128];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return n < 0 ? std::string() : std::string(buffer, size_t(std::min(n, int(sizeof buffer) - 1)));
}

// The entry array of an event row, by the per-frame record's ids.
int32_t EntryIdOf(uint8_t kind) {
  // Zone and sequence events share one array, as do head direction and angle events;
  // AvailableExtractItems therefore counts their ordinals together. 0 means the row has no event
  // array.
  switch (kind) {
    case kExtractZoneEvent:
    case kExtractSequenceEvent: return kFrameDataZoneEvent;
    case kExtractSpeedEvent: return kFrameDataSpeedEvent;
    case kExtractHeadDirectionEvent:
    case kExtractAngleEvent: return kFrameDataAngleEvent;
    case kExtractHeadDirToZoneEvent: return kFrameDataHeadDirZoneEvent;
    case kExtractEventComb: return kFrameDataCombinationEvent;
    default: return 0;
  }
}

const char* UnitWord(const ExtractInputs& in) {
  if (!in.useCalib) return "pix";
  return in.units == 0 ? "cm" : "inches";
}

// A value with the run's decimals, rounded first so that printing does not
// fall below a half.
std::string Decimal(double x, int precision) {
  // The comma is part of the field, so fields can be appended as they come: 1.5 gives ",1.500"
  // with precision 3 and ",1.50" with any other.
  const double r = RoundToDecimals(x, precision);
  return precision == 3 ? Format(",%.3f", r) : Format(",%.2f", r);
}

// A row of two columns without data adds ",,".
std::string EmptyFields(size_t n) { return std::string(n, ','); }

}  // namespace

int ExtractActiveFlags::ActiveAmong() const {
  int n = 0;
  for (int i = 0; i < count; ++i) n += active[size_t(i)] ? 1 : 0;
  return n;
}

ExtractViewInfo ReadExtractViewInfo(const SettingsBlockSet* set) {
  ExtractViewInfo out;
  if (!set || set->GetBlockCount(1004) != 1) return out;
  const ViewInfoBlock v = DecodeViewInfoBlock(*set->GetBlock(1004, 0));
  out.view = v.view;
  out.events = std::clamp(v.events, 0, kMaxEvents);
  return out;
}

ExtractActiveFlags ReadExtractActiveFlags(const SettingsBlockSet* set, int32_t section) {
  ExtractActiveFlags out;
  const SettingsBlock* b = set ? set->GetBlock(section, 0) : nullptr;
  if (!b || b->PartCount() < 1) return out;
  // Twelve is also the size of the active array, so the limit keeps the index in range.
  const int limit = section == 1016 ? 3 : 12;
  const auto& flags = b->Part(0);
  // The count is cut to the flag bytes present as well, so a block that claims more than it holds
  // is not read past its end.
  out.count = std::clamp(b->Count(), 0, std::min(limit, int(flags.size())));
  for (int i = 0; i < out.count; ++i) out.active[size_t(i)] = flags[size_t(i)] != 0;
  return out;
}

std::vector<ExtractItem> AvailableExtractItems(const AviFrameData* record, const SettingsBlockSet* set,
                                               int32_t trackingMode) {
  std::vector<ExtractItem> items;
  auto add = [&](uint8_t kind, uint16_t index, uint16_t ordinal, std::string text) {
    items.push_back(ExtractItem{kind, index, ordinal, false, std::move(text)});
  };
  add(kExtractTimestamp, 0, 0, "Timestamp");
  // Without per-frame records the time is all there is to offer.
  if (!record) return items;
  add(kExtractFrameNumber, 0, 0, "Frame Number");
  const int points = std::max(0, record->Get2DPointCount());
  if (trackingMode == 1) {
    if (points >= 1) add(kExtractCenterOfGravity, 0, 0, "Center of Gravity");
    if (record->GetWordCount() > 0) add(kExtractMotion, 0, 0, "Motion Measure");
  } else if (trackingMode == 2) {
    // The text counts from 1 and the index from 0: "LED 1 Coords" has index 0.
    for (int n = 1; n <= std::min(points, 3); ++n) add(kExtractLed, uint16_t(n - 1), 0, Format("LED %d Coords", n));
  } else if (trackingMode == 3 || trackingMode == 4) {
    for (int n = 1; n <= std::min(points, 12); ++n)
      add(kExtractMarker, uint16_t(n - 1), 0, Format("Marker %d Coords", n));
  }
  const ExtractViewInfo info = ReadExtractViewInfo(set);
  // A view of 0 or more also proves that set is not null, since ReadExtractViewInfo leaves -1
  // without one.
  if (info.view >= 0) {
    // Ordinals count per entry array. Zone, speed and sequence events in blocks 0, 1 and 2 get
    // ordinals 0, 0 and 1.
    uint16_t zoneOrdinal = 0, speedOrdinal = 0, angleOrdinal = 0, headZoneOrdinal = 0;
    for (int i = 0; i < info.events; ++i) {
      const SettingsBlock* b = nullptr;
      SettingsSectionId layout = 0;
      // The first layout that has a block for this event wins; it is remembered because target 5
      // gives a row only with 1083.
      for (SettingsSectionId id : {1083, 1078, 1054, 1031})
        if ((b = set->GetBlock(id, i))) {
          layout = id;
          break;
        }
      TrackEventBlock e;
      // A block that cannot be decoded gives no row and takes no ordinal, but i moves on, so later
      // events keep their numbers.
      if (!b || !DecodeTrackEventBlock(*b, e)) continue;
      const std::string name = Format("EV%lld.%d, ", static_cast<long long>(info.view) + 1, i + 1);
      const uint16_t index = uint16_t(i);
      switch (e.target) {
        case 0: add(kExtractZoneEvent, index, zoneOrdinal++, name + "Zone Event"); break;
        case 1: add(kExtractSequenceEvent, index, zoneOrdinal++, name + "Sequence Event"); break;
        case 2: add(kExtractSpeedEvent, index, speedOrdinal++, name + "Speed Event"); break;
        case 3: add(kExtractHeadDirectionEvent, index, angleOrdinal++, name + "Head Direction Event"); break;
        case 4: add(kExtractAngleEvent, index, angleOrdinal++, name + "Angle Event"); break;
        case 5:
          if (layout == 1083)
            add(kExtractHeadDirToZoneEvent, index, headZoneOrdinal++, name + "Head Direction to Zone Event");
          break;
        default: break;
      }
    }
  }
  const int combinations = set ? std::min(set->GetBlockCount(1035), kMaxCombinations) : 0;
  for (int c = 0; c < combinations; ++c)
    add(kExtractEventComb, uint16_t(c), uint16_t(c), Format("EC%d, Event Comb", c + 1));
  return items;
}

ExtractVersionClass ClassifyExtractVersion(const std::array<int32_t, 4>& v) {
  if (v[0] > 3) return ExtractVersionClass::C;
  if (v[0] != 3 || v[1] < 0 || v[2] < 0) return ExtractVersionClass::D;
  if (v[3] < 2) return ExtractVersionClass::A;
  if (v[3] <= 3) return ExtractVersionClass::B;
  return ExtractVersionClass::C;
}

std::vector<std::string> ExtractColumnTitles(const ExtractItem& row, const ExtractInputs& in) {
  const char* u = UnitWord(in);
  // Widened: a damaged recording can store the largest int as its view.
  const long long v = static_cast<long long>(in.view) + 1;
  const int i = int(row.index) + 1;
  // The number of titles is also the number of fields CsvFrameLine leaves empty for missing data,
  // so a new column has to be added in both places.
  switch (row.kind) {
    case kExtractTimestamp: return {"Timestamp"};
    case kExtractFrameNumber: return {"Frame_Number"};
    case kExtractLed:
    case kExtractMarker: return {Format("X%d.%lld_%s", i, v, u), Format("Y%d.%lld_%s", i, v, u)};
    case kExtractCenterOfGravity: return {Format("X_%s", u), Format("Y_%s", u)};
    case kExtractMotion: return {"MM"};
    case kExtractZoneEvent:
    case kExtractSequenceEvent:
    case kExtractHeadDirToZoneEvent: return {Format("EV%lld.%d", v, i), Format("EV%lld.%d_Track_Length_%s", v, i, u)};
    case kExtractSpeedEvent:
      return {Format("EV%lld.%d", v, i), Format("EV%lld.%d_Track_Length_%s", v, i, u),
              Format("EV%lld.%d_Speed_%s/s", v, i, u)};
    case kExtractHeadDirectionEvent:
    case kExtractAngleEvent:
      return {Format("EV%lld.%d", v, i), Format("EV%lld.%d_Track_Length_%s", v, i, u), Format("EV%lld.%d_Angle", v, i)};
    case kExtractEventComb: return {Format("EC%d", i)};
    default: return {};
  }
}

std::string CsvHeaderLine(const ExtractInputs& in) {
  if (!in.hasRecord) return "Timestamp\n";
  // The "#" heads the frame counter that starts each CSV line.
  std::string line = "#";
  for (const ExtractItem& row : in.rows)
    for (const std::string& title : ExtractColumnTitles(row, in)) line += "," + title;
  return line + "\n";
}

std::string CsvFrameLine(uint32_t counter, const AviFrameData& record, const ExtractInputs& in) {
  std::string line = Format("%u", counter + 1);
  const double s = in.meanScale;
  const ExtractVersionClass cls = ClassifyExtractVersion(in.version);
  for (const ExtractItem& row : in.rows) {
    // Taken from the titles so that a row without data still fills its columns.
    const size_t fields = ExtractColumnTitles(row, in).size();
    auto point = [&](int k) {
      if (k < 0 || k >= record.Get2DPointCount()) return EmptyFields(fields);
      const FramePoint2D p = record.GetPoint(k);
      // Stored points are in pixels; without calibration they are printed unscaled.
      const double f = in.useCalib ? s : 1.0;
      return Decimal(double(p.x) * f, in.precision) + Decimal(double(p.y) * f, in.precision);
    };
    switch (row.kind) {
      case kExtractTimestamp: line += Format(",%f", record.GetTime()); break;
      case kExtractFrameNumber: line += Format(",%u", uint32_t(record.GetFrameNumber())); break;
      case kExtractLed:
      case kExtractMarker: {
        const ExtractActiveFlags& flags = row.kind == kExtractLed ? in.leds : in.markers;
        // The index is compared with the number of active flags, not looked up among them. With
        // flags on, off, on the number is 2, so indices 0 and 1 print points and index 2 stays
        // empty.
        line += flags.ActiveAmong() >= int(row.index) + 1 ? point(row.index) : EmptyFields(fields);
        break;
      }
      case kExtractCenterOfGravity: line += point(0); break;
      case kExtractMotion:
        line += record.GetWordCount() > 0 ? Format(",%d", int(record.GetWordValue())) : EmptyFields(fields);
        break;
      default: {
        const int32_t id = EntryIdOf(row.kind);
        // Three cases leave the fields empty: a kind without an array, fewer entries in this frame
        // than the ordinal needs, and calibrated output of a class D recording.
        if (!id || int(row.ordinal) >= record.GetEventCount(id) || (in.useCalib && cls == ExtractVersionClass::D)) {
          line += EmptyFields(fields);
          break;
        }
        const AviFrameEventEntry e = id == kFrameDataZoneEvent    ? record.GetZoneEventEntry(row.ordinal)
                                     : id == kFrameDataSpeedEvent ? record.GetSpeedEventEntry(row.ordinal)
                                     : id == kFrameDataAngleEvent ? record.GetAngleEventEntry(row.ordinal)
                                     : id == kFrameDataHeadDirZoneEvent
                                         ? record.GetHeadDirectionZoneEventEntry(row.ordinal)
                                         : record.GetCombinationEventEntry(row.ordinal);
        line += Format(",%d", int(e.state));
        // A combination has one title, so its state is the whole row.
        if (row.kind == kExtractEventComb) break;
        double length = e.value;
        if (in.useCalib && cls == ExtractVersionClass::C) length *= s;
        line += Decimal(length, in.precision);
        if (row.kind == kExtractSpeedEvent) {
          double speed = e.measured;
          // A negative speed is printed as stored, without the scale.
          if (in.useCalib && cls != ExtractVersionClass::A && speed >= 0) speed *= s;
          line += Decimal(speed, in.precision);
        } else if (row.kind == kExtractHeadDirectionEvent || row.kind == kExtractAngleEvent) {
          line += Decimal(e.measured, in.precision);
        }
        break;
      }
    }
  }
  return line + "\n";
}

uint32_t DvtCoordinate(float value, float k) {
  const double v = double(value) * double(k);
  // This comes before the conversion because a negative or non-finite double has no valid unsigned
  // value. A frame 640 wide has k = 1023 / 639, so x = 320 gives 512.3 and is written as 512.
  if (!std::isfinite(v) || value < 0 || v < 0) return 0;
  return v > 1023.0 ? 1023u : uint32_t(v);
}

std::string DvtFrameLine(uint32_t counter, const AviFrameData& record, const ExtractInputs& in) {
  std::string line = Format("%u", counter + 1) + Format(",%f", record.GetTime());
  // Both axes use the one factor taken from the frame width. A point the record lacks becomes 0,0,
  // so the fields after it keep their place.
  auto point = [&](int p) {
    if (p >= record.Get2DPointCount()) return std::string(",0,0");
    const FramePoint2D pt = record.GetPoint(p);
    return Format(",%u,%u", DvtCoordinate(pt.x, in.xScale1023), DvtCoordinate(pt.y, in.xScale1023));
  };
  if (in.trackingMode == 1) {
    line += point(0);
    if (record.GetWordCount() > 0) line += Format(",%d", int(record.GetWordValue()));
  } else if (in.trackingMode >= 2 && in.trackingMode <= 4) {
    const ExtractActiveFlags& flags = in.trackingMode == 2 ? in.leds : in.markers;
    // Points are stored packed by active object: flags on, off, on write points 0 and 1, not 0 and
    // 2.
    int next = 0;
    for (int j = 0; j < flags.count; ++j)
      if (flags.active[size_t(j)]) line += point(next++);
  }
  return line + "\n";
}

std::string TimeOnlyLine(double seconds) { return Format("%f\n", seconds); }

namespace {
bool EndsWithAvi(const std::string& path) {
  // A shorter path would make the subtraction below wrap around.
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  // tolower needs a value in the unsigned char range, so bytes above 127 must not arrive negative.
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return tail == ".avi";
}
}  // namespace

ExtractNames MakeExtractNames(const std::string& videoPath) {
  if (videoPath.empty()) return {};
  // "run.AVI" gives runSet.txt, runDat.csv and runDat.DVT; "run" gives the same names.
  const std::string base = EndsWithAvi(videoPath) ? videoPath.substr(0, videoPath.size() - 4) : videoPath;
  return {base + "Set.txt", base + "Dat.csv", base + "Dat.DVT"};
}

std::string DvtNameFromDataName(const std::string& dataName) {
  if (dataName.empty()) return {};
  const size_t slash = dataName.find_last_of('/');
  const size_t dot = dataName.find_last_of('.');
  // A dot before the last slash belongs to a folder: "run.csv" becomes "run.dvt", but "a.b/run"
  // becomes "a.b/run.dvt".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot + 1 < dataName.size())
    return dataName.substr(0, dot + 1) + "dvt";
  // A trailing dot is reused, so "run." becomes "run.dvt" without a second dot.
  if (dot != std::string::npos && dot + 1 == dataName.size()) return dataName + "dvt";
  return dataName + ".dvt";
}
