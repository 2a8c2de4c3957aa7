// Feeds arbitrary text to the text settings file check, loader and probes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "FuzzTarget.h"
#include "settings/TextSettings.h"

namespace {

// Reads every value line of a section the way a section reader would.
class FuzzTextCodec : public FuzzCodec {
 public:
  bool ReadTextSection(SettingsSectionId id, SettingsLoaderState& state, std::FILE* f) override {
    int c;
    for (int lines = 0; lines < 2 && (c = std::fgetc(f)) != EOF;)
      if (c == '\n') ++lines;
    if (id == 1004) state.currentSource = int(sum % 5) - 1;
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  std::FILE* f = fmemopen(copy.empty() ? nullptr : copy.data(), copy.size(), "r");
  if (!f) return 0;
  FuzzTarget target;
  FuzzTextCodec codec;
  SettingsSectionRegistry reg;
  for (const SettingsSectionInfo& s : SettingsSections()) reg.Register(s.id, &codec);
  TextSettingsLoader loader(target, reg);
  CheckTextSettingsFile(f);
  loader.ReadCommonSection(f);
  loader.ReadAll(f);
  for (int mode = 0; mode <= 5; ++mode) loader.ProbeTrackerSettings(f, mode);
  loader.ProbeFrameSizeScaled(f);
  loader.ReadFrameRate(f);
  std::fclose(f);
  return 0;
}
