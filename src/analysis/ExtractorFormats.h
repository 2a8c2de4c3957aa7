// What the Extractor writes from a recording: the rows a user can choose
// ("Available Data"), the CSV header and lines of the chosen rows, the
// DVT 2.0 lines and the names of the three files. Everything here works on
// values taken once when a run starts (ExtractInputs), so a run never reads
// the dialog or the engine while it goes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class AviFrameData;
class SettingsBlockSet;

enum ExtractItemKind : uint8_t {
  kExtractTimestamp = 1,
  kExtractFrameNumber = 2,
  kExtractLed = 3,
  kExtractMarker = 4,
  kExtractCenterOfGravity = 5,
  kExtractMotion = 6,
  kExtractZoneEvent = 7,
  kExtractSequenceEvent = 8,
  kExtractSpeedEvent = 9,
  kExtractHeadDirectionEvent = 10,
  kExtractAngleEvent = 11,
  kExtractHeadDirToZoneEvent = 12,
  kExtractEventComb = 13,
};

struct ExtractItem {
  uint8_t kind = 0;
  uint16_t index = 0;
  uint16_t ordinal = 0;
  bool inExtract = false;
  std::string text;
};

// The view number and tracking-event count of the recording's one 1004
// block (view -1, events 0 without exactly one), events cut to 0..100.
struct ExtractViewInfo {
  int32_t view = -1;
  int32_t events = 0;
};
ExtractViewInfo ReadExtractViewInfo(const SettingsBlockSet* set);

// The rows of "Available Data": only "Timestamp" without a per-frame record.
std::vector<ExtractItem> AvailableExtractItems(const AviFrameData* record, const SettingsBlockSet* set,
                                               int32_t trackingMode);

// LED (1016) or marker (1018) count and active flags of block 0, the count
// cut to 0..3 or 0..12; count 0 when the set has no such block.
struct ExtractActiveFlags {
  int count = 0;
  std::array<bool, 12> active{};
  int ActiveAmong() const;
};
ExtractActiveFlags ReadExtractActiveFlags(const SettingsBlockSet* set, int32_t section);

// Everything a run needs, snapshotted when it starts.
struct ExtractInputs {
  bool hasRecord = false;        // kind 1: per-frame records
  std::vector<ExtractItem> rows; // "Data to Extract" in list order
  int precision = 2;             // 2 or 3 decimals
  std::array<int32_t, 4> version{};
  bool useCalib = false;
  int32_t units = 0;             // 0 cm, any other value inches
  double meanScale = 1.0;
  int32_t view = 0;
  ExtractActiveFlags leds, markers;
  int32_t trackingMode = 0;
  float xScale1023 = 0;          // 1023 / (frame width - 1)
};

// Version classes of the calibrated event values.
enum class ExtractVersionClass { A, B, C, D };
ExtractVersionClass ClassifyExtractVersion(const std::array<int32_t, 4>& v);

// Column titles of one row (each title its own field).
std::vector<std::string> ExtractColumnTitles(const ExtractItem& row, const ExtractInputs& in);
// The CSV header line, "\n" included.
std::string CsvHeaderLine(const ExtractInputs& in);
// One CSV line of the frame the record holds (`counter` from 0).
std::string CsvFrameLine(uint32_t counter, const AviFrameData& record, const ExtractInputs& in);
// One DVT 2.0 line of the frame the record holds.
std::string DvtFrameLine(uint32_t counter, const AviFrameData& record, const ExtractInputs& in);
// A coordinate in DVT 2.0 units: x times k, truncated; missing, negative or
// not finite gives 0, above 1023 gives 1023.
uint32_t DvtCoordinate(float value, float k);
// A line of a recording without per-frame records: its time.
std::string TimeOnlyLine(double seconds);

// The three file names from a recording's path (".avi" in any case replaced,
// else the ending appended), and the DVT name from a data name.
struct ExtractNames {
  std::string settings, data, dvt;
};
ExtractNames MakeExtractNames(const std::string& videoPath);
std::string DvtNameFromDataName(const std::string& dataName);
