// Feeds arbitrary bytes to the block stream reader and the block loader.
#include <cstddef>
#include <cstdint>

#include "FuzzTarget.h"
#include "settings/SettingsBlockSet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SettingsBlockSet set;
  set.ReadAll(data, size);
  int64_t total = 0;
  for (const auto& b : set.Blocks()) total += b->StoredSize();
  // The blocks read never hold more than the stream.
  if (total > int64_t(size)) __builtin_trap();
  set.FindNthAfter(1076, 1, 1025, 1026, 1);
  if (!set.Blocks().empty()) set.FindFollowing(set.Blocks().front().get(), 1);

  FuzzTarget target;
  FuzzCodec codec;
  SettingsSectionRegistry reg;
  for (const SettingsSectionInfo& s : SettingsSections()) reg.Register(s.id, &codec);
  BlockSettingsLoader loader(target, reg);
  loader.Apply(0, set);
  return 0;
}
