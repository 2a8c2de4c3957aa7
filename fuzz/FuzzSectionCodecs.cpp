// Feeds arbitrary bytes to the section codecs over two real engines: as a
// binary settings file (loaded, then probed) or, with FUZZ_SECTION_BLOCKS,
// as a recording's block stream applied to each source, or, with
// FUZZ_SECTION_TEXT, as a text settings file (loaded, then probed).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "FuzzSectionEngines.h"
#include "settings/BinaryChunkReader.h"
#include "settings/TextSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzSectionEngines* e = new FuzzSectionEngines();  // engines start threads: made once
  SettingsPersistence& s = e->settings;
#if defined(FUZZ_SECTION_BLOCKS)
  SettingsBlockSet set;
  set.ReadAll(data, size);
  for (int source = 0; source < 2; ++source) s.blockLoader.Apply(source, set);
#elif defined(FUZZ_SECTION_TEXT)
  std::vector<uint8_t> copy(data, data + size);
  std::FILE* f = fmemopen(copy.empty() ? nullptr : copy.data(), copy.size(), "r");
  if (!f) return 0;
  TextSettingsLoader& loader = s.textLoader;
  loader.Reset();
  if (CheckTextSettingsFile(f) == SettingsError::Ok) {
    loader.ReadCommonSection(f);
    loader.ReadAll(f);
  }
  for (int mode = 0; mode <= 4; ++mode) loader.ProbeTrackerSettings(f, mode);
  loader.ProbeFrameSizeScaled(f);
  loader.ReadFrameRate(f);
  std::fclose(f);
#else
  SettingsIndex index;
  BinarySettingsLoader loader(s.target, s.codecs, index);
  platform::ByteReader file(data, size);
  if (loader.ReadCommonSection(file) == SettingsError::Ok) loader.ReadAll(file);
  for (int mode = 0; mode <= 4; ++mode) loader.ProbeTrackerSettings(file, mode);
  loader.ProbeFrameSizeScaled(file);
#endif
  // What was loaded is written again: every section must still build a record of its layout.
  std::vector<uint8_t> bytes;
  std::vector<SettingsChunkRef> entries;
  if (s.binarySaver.BuildFile(bytes, entries) != SettingsError::Ok) __builtin_trap();
  bool ok = false;
  for (int source = 0; source < 2; ++source) {
    s.blockSaver.WriteRecordingStream(source, &ok);
    if (!ok) __builtin_trap();
  }
  return 0;
}
