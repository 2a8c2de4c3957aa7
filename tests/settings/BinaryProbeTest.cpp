/*
 * Saves a small target into a byte buffer, patches or cuts those bytes, and checks what the
 * loader's probes report when the buffer is compared with a live target. A result of 0 means a
 * match, but the other codes differ between the two families. The frame size probes give 2 for a
 * difference and 1 for a missing chunk, while the tracker probes give 1 for a difference and 2 for
 * a missing chunk. The input stays in memory, and each loader reads it through a ByteReader.
 */
#include <gtest/gtest.h>

#include "SettingsFixture.h"
#include "settings/BinarySettings.h"

namespace {

// The index here is needed just to construct the saver. PokeRecord indexes the returned bytes anew
// when it has to find a record.
std::vector<uint8_t> SavedBytes(MemoryTarget& t, RecordCodec& codec) {
  SettingsSectionRegistry reg;
  RegisterAll(reg, &codec);
  SettingsIndex index;
  std::vector<uint8_t> bytes;
  std::vector<SettingsChunkRef> entries;
  BinarySettingsSaver(t, reg, index).BuildFile(bytes, entries);
  return bytes;
}

// Sets a byte of the first record of `tag` in a saved file.
void PokeRecord(std::vector<uint8_t>& bytes, uint16_t tag, size_t offset, uint8_t value) {
  SettingsIndex index;
  index.Build(bytes.data(), bytes.size());
  for (const SettingsChunkRef& e : index.Entries())
    if (e.tag == tag) {
      bytes[size_t(e.position) + offset] = value;
      return;
    }
  FAIL() << "no chunk " << tag;
}

}  // namespace

TEST(BinaryProbe, FrameSizeProbes) {
  struct Case {
    int w, h;
    int exact, scaled;
  };
  // The scaled probe accepts a size that differs by the same factor on both axes. Against 640 x
  // 480, 320 x 240 is half on both and gives 0, while 640 x 240 halves the height alone and gives
  // 2.
  const Case cases[] = {{640, 480, 0, 0}, {320, 240, 2, 0}, {1280, 960, 2, 0}, {640, 240, 2, 2}, {1280, 480, 2, 2}};
  for (const Case& c : cases) {
    MemoryTarget saved;
    saved.sources.resize(1);
    saved.sources[0].width = c.w;
    saved.sources[0].height = c.h;
    RecordCodec codec;
    const std::vector<uint8_t> bytes = SavedBytes(saved, codec);
    MemoryTarget now;
    now.sources.resize(1);  // 640 x 480
    SettingsSectionRegistry reg;
    RegisterAll(reg, &codec);
    SettingsIndex index;
    BinarySettingsLoader loader(now, reg, index);
    // One reader serves the three calls below, so no call may depend on where the one before it
    // left the reader.
    platform::ByteReader file(bytes);
    EXPECT_EQ(loader.ProbeFrameSize(file), c.exact) << c.w << "x" << c.h;
    EXPECT_EQ(loader.ProbeFrameSizeScaled(file), c.scaled) << c.w << "x" << c.h;
    // Probing applies nothing and indexes nothing.
    EXPECT_TRUE(codec.applied.empty());
    EXPECT_EQ(index.Count(), 0u);
    EXPECT_EQ(loader.ReadFrameRate(file), 30);
  }
  // A file without 1039 (header and version only) gives 1.
  MemoryTarget t;
  t.sources.resize(1);
  RecordCodec codec;
  std::vector<uint8_t> bytes = SavedBytes(t, codec);
  // 55 is the 29-byte header, a 6-byte chunk header and five 4-byte values.
  bytes.resize(55);
  SettingsSectionRegistry reg;
  SettingsIndex index;
  BinarySettingsLoader loader(t, reg, index);
  platform::ByteReader file(bytes);
  EXPECT_EQ(loader.ProbeFrameSize(file), 1);
  EXPECT_EQ(loader.ProbeFrameSizeScaled(file), 1);

  // A read that ran into a cut chunk header does not spoil the probes that
  // follow on the same bytes.
  std::vector<uint8_t> cut = SavedBytes(t, codec);
  cut.resize(55 + 6 + 12 + 6 + 8 + 3);  // the version, 10001, 10037, then half a header
  platform::ByteReader cutFile(cut);
  loader.SetProbeOnly(true);
  ASSERT_EQ(loader.ReadCommonSection(cutFile), SettingsError::Ok);
  // The chunks 10001 and 10037 are whole, so the walk fails at byte 87, where 3 of the 6 header
  // bytes are left.
  EXPECT_EQ(loader.ReadAll(cutFile).error, SettingsError::TruncatedHeader);
  EXPECT_EQ(loader.ReadFrameRate(cutFile), 30);
  EXPECT_EQ(loader.ProbeFrameSize(cutFile), 1);
  EXPECT_EQ(loader.ReadCommonSection(cutFile), SettingsError::Ok);
}

TEST(BinaryProbe, TrackerProbes) {
  MemoryTarget t;
  t.sources.resize(1);
  RecordCodec codec;
  const std::vector<uint8_t> bytes = SavedBytes(t, codec);
  SettingsSectionRegistry reg;
  SettingsIndex index;

  struct Case {
    const char* name;
    int mode;
    std::function<void(std::vector<uint8_t>&, MemoryTarget&)> change;
    int expect;
  };
  // Each LED or marker case first sets its whole group of bytes, so the codec's own fill cannot
  // decide the result. The LED cases then clear one byte of the record, and the marker cases
  // change the live target instead.
  const Case cases[] = {
      {"no tracking", 0, [](auto&, auto&) {}, 0},
      {"unknown mode", 7, [](auto&, auto&) {}, 1},
      {"body same", 1, [](auto& b, auto&) { PokeRecord(b, 10072, 38, 0); }, 0},
      {"body differs", 1, [](auto& b, auto&) { PokeRecord(b, 10072, 38, 1); }, 1},
      {"body of a source not configured", 1, [](auto& b, auto&) { PokeRecord(b, 10072, 0, 5); }, 1},
      {"led same", 2, [](auto& b, auto&) { for (size_t i = 0; i < 3; ++i) PokeRecord(b, 10016, 53 + i, 1); }, 0},
      {"led differs", 2, [](auto& b, auto&) { for (size_t i = 0; i < 3; ++i) PokeRecord(b, 10016, 53 + i, 1); PokeRecord(b, 10016, 55, 0); }, 1},
      {"marker same", 3, [](auto& b, auto& now) { for (size_t i = 0; i < 12; ++i) PokeRecord(b, 10018, 188 + i, 0); now.sources[0].markerActive[4] = false; }, 0},
      {"marker differs", 4, [](auto& b, auto& now) { for (size_t i = 0; i < 12; ++i) PokeRecord(b, 10018, 188 + i, 0); now.sources[0].markerActive[4] = true; }, 1},
  };
  for (const Case& c : cases) {
    // Fresh copies keep the changes of one case out of the next.
    std::vector<uint8_t> b = bytes;
    MemoryTarget now = t;
    c.change(b, now);
    BinarySettingsLoader loader(now, reg, index);
    platform::ByteReader file(b);
    EXPECT_EQ(loader.ProbeTrackerSettings(file, c.mode), c.expect) << c.name;
  }

  // Files without the probed chunks (header and version only) give 2.
  std::vector<uint8_t> bare(bytes.begin(), bytes.begin() + 55);
  BinarySettingsLoader loader(t, reg, index);
  for (int mode : {1, 2, 3}) {
    platform::ByteReader file(bare);
    EXPECT_EQ(loader.ProbeTrackerSettings(file, mode), 2) << mode;
  }
  // The older whole-body record is the fallback of the body probe.
  platform::ByteWriter w;
  w.PutBytes(bare.data(), bare.size());
  w.PutBytes("ZQM_", 4);
  w.PutU16(10001);
  w.PutZeros(12);
  w.PutBytes("ZQM_", 4);
  w.PutU16(10088);
  // The 1 lands at offset 38 of a 44-byte record. It differs from the default target and matches
  // once motionMeasure is set.
  w.PutZeros(38);
  w.PutU8(1);
  w.PutZeros(5);
  platform::ByteReader file(w.Buffer());
  EXPECT_EQ(loader.ProbeBodySettings(file), 1);
  MemoryTarget moving = t;
  moving.sources[0].motionMeasure = true;
  BinarySettingsLoader loader2(moving, reg, index);
  EXPECT_EQ(loader2.ProbeBodySettings(file), 0);
}
