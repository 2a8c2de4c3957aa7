// Feeds arbitrary bytes to the section codecs over two real engines: as a
// binary settings file (loaded, then probed) or, with FUZZ_SECTION_BLOCKS,
// as a recording's block stream applied to each source.
#include <cstddef>
#include <cstdint>

#include "engine/SourceEngine.h"
#include "sections/SettingsPersistence.h"
#include "settings/BinaryChunkReader.h"
#include "video/CameraList.h"

namespace {

struct Engines {
  Engines() : settings(cameras) {
    const int sizes[2][2] = {{640, 480}, {320, 240}};
    for (int s = 0; s < 2; ++s) {
      engines[s].Init(s, 1, sizes[s][0], sizes[s][1]);
      SourceSettingsTarget::Slot slot;
      slot.engine = &engines[s];
      slot.sourceType = s == 0 ? 1 : 0;
      slot.avtStored = &avt[s];
      slot.pgrStored = &pgr[s];
      settings.target.SetSlot(s, slot);
    }
    settings.target.SetConfiguredSourceCount(2);
  }
  CameraList cameras;
  SourceEngine engines[2];
  AvtCameraSettings avt[2];
  PgrCameraSettings pgr[2];
  SettingsPersistence settings;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Engines* e = new Engines();  // engines start threads: made once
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
