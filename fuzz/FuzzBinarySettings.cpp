// Feeds arbitrary bytes to the binary settings reader, the index scan and
// the probes.
#include <cstddef>
#include <cstdint>

#include "FuzzTarget.h"
#include "settings/BinaryChunkReader.h"
#include "settings/BinarySettings.h"
#include "settings/SettingsIndex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzTarget target;
  FuzzCodec codec;
  SettingsSectionRegistry reg;
  for (const SettingsSectionInfo& s : SettingsSections()) reg.Register(s.id, &codec);
  SettingsIndex index;
  BinarySettingsLoader loader(target, reg, index);
  CheckBinarySettingsBytes(data, size);
  platform::ByteReader file(data, size);
  if (loader.ReadCommonSection(file) == SettingsError::Ok) loader.ReadAll(file);
  index.Sort();
  // Every entry points inside the data, after a chunk header.
  for (const SettingsChunkRef& e : index.Entries())
    if (e.position < 6 || e.position > int64_t(size)) __builtin_trap();

  SettingsIndex built;
  const SettingsScanReport r = built.Build(data, size);
  if (r.stopPosition > int64_t(size)) __builtin_trap();
  for (int mode = 0; mode <= 5; ++mode) loader.ProbeTrackerSettings(file, mode);
  loader.ProbeFrameSizeScaled(file);
  loader.ReadFrameRate(file);
  return 0;
}
