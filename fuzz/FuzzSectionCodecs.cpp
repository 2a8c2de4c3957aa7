// Feeds arbitrary bytes to the section codecs over two real engines: as a
// binary settings file (loaded, then probed) or, with FUZZ_SECTION_BLOCKS,
// as a recording's block stream applied to each source.
#include <cstddef>
#include <cstdint>

#include "FuzzSectionEngines.h"
#include "settings/BinaryChunkReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzSectionEngines* e = new FuzzSectionEngines();  // engines start threads: made once
  SettingsPersistence& s = e->settings;
#ifdef FUZZ_SECTION_BLOCKS
  SettingsBlockSet set;
  set.ReadAll(data, size);
  for (int source = 0; source < 2; ++source) s.blockLoader.Apply(source, set);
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
