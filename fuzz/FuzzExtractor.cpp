// The Extractor's two writers over what a damaged recording can hold.
// FUZZ_EXTRACT_SETTINGS: the bytes are a block stream, written as settings
// text. Otherwise: two length bytes, a per-frame record header of that
// length, then one frame's bytes, written as CSV and DVT 2.0 lines with every
// row the header offers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/ExtractorFormats.h"
#include "analysis/ExtractorSettingsText.h"
#include "platform/MessageBox.h"
#include "settings/AviFrameData.h"
#include "settings/SettingsBlockSet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    platform::SetMessageBoxHook([](const QString&, const QString&, unsigned) { return 1; });
    return true;
  }();
  (void)quiet;
#ifdef FUZZ_EXTRACT_SETTINGS
  SettingsBlockSet set;
  set.ReadAll(data, size);
  ExtractAppValues app;
  app.connect3D = size % 2 == 1;
  app.connections3D = {{0, 1}, {-1, 400}};
  ExtractSettingsWriter writer;
  const std::string text = writer.Text(set, int32_t(size % 3), {3, 0, 0, int32_t(size % 4)}, app);
  // A text never carries a NUL: every field ends at its first one.
  if (text.find('\0') != std::string::npos) __builtin_trap();
#else
  if (size < 3) return 0;
  const size_t headerSize = std::min<size_t>(size - 2, size_t(data[0]) | size_t(data[1]) << 8);
  const uint8_t* header = data + 2;
  AviFrameData record;
  if (!record.DecodeDynHeader(header, headerSize)) return 0;
  record.MakeBuffers4DynValues();
  std::vector<uint8_t> frame(size_t(record.GetBufferSize()), 0);
  const uint8_t* rest = header + headerSize;
  const size_t restSize = size - 2 - headerSize;
  std::copy(rest, rest + std::min(restSize, frame.size()), frame.begin());
  if (!record.LoadBuffer(frame.data(), frame.size())) return 0;

  ExtractInputs in;
  in.hasRecord = true;
  in.precision = 2 + int(size % 2);
  in.version = {4, 1, 3, 0};
  in.useCalib = size % 3 == 0;
  in.meanScale = 0.5;
  in.view = int32_t(size % 2);
  in.leds.count = 3;
  in.leds.active = {true, false, true};
  in.markers.count = 12;
  in.markers.active.fill(true);
  in.trackingMode = int32_t(size % 4);
  in.xScale1023 = 1023.0f / 639.0f;
  in.rows = AvailableExtractItems(&record, nullptr, in.trackingMode);
  const std::string titles = CsvHeaderLine(in);
  const size_t fields = size_t(std::count(titles.begin(), titles.end(), ','));
  const std::string line = CsvFrameLine(0, record, in);
  // Columns never shift: a line has as many fields as the header.
  if (size_t(std::count(line.begin(), line.end(), ',')) != fields) __builtin_trap();
  (void)DvtFrameLine(0, record, in);
#endif
  return 0;
}
