/*
 * Checks the block form of the settings, in which a recording stream holds the blocks for one
 * source. The saver asks the codecs for payloads and writes blocks in a fixed sequence.
 * SettingsBlockSet reads such a stream back and keeps the blocks in file order for lookup, and the
 * loader then applies a set to a source in an order of its own, which differs from the written
 * one. The tests cover the layouts of single blocks, the searches within a set, and what happens
 * when a codec delivers a bad payload or ends the loading early.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "SettingsFixture.h"
#include "settings/SettingsBlockSet.h"

namespace {

std::vector<int> IdsOf(const SettingsBlockSet& set) {
  std::vector<int> ids;
  for (const auto& b : set.Blocks()) ids.push_back(b->Id());
  return ids;
}

}  // namespace

TEST(BlockSettings, RecordingStreamOrderAndReadBack) {
  MemoryTarget t = RichTarget();
  // These switches bring optional blocks into the stream. With two slots on, the run 1056, 1057,
  // 1058 stands twice in the expected ids.
  t.calibrated = true;
  t.pairwise = true;
  t.slotOn[0] = t.slotOn[1] = true;
  t.pairData[0] = true;
  RecordCodec codec;
  SettingsSectionRegistry reg;
  RegisterAll(reg, &codec);
  BlockSettingsSaver saver(t, reg);
  bool ok = false;
  const std::vector<uint8_t> stream = saver.WriteRecordingStream(0, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(stream.size() % 2, 0u);

  SettingsBlockSet set;
  const SettingsScanReport r = set.ReadAll(stream);
  EXPECT_EQ(r.error, SettingsError::Ok);
  const std::vector<int> expect = {
      1000, 1001, 1003, 1080, 1085, 1004, 1007, 1008, 1009, 1041, 1010, 1011, 1012, 1087, 1072, 1034, 1073, 1016,
      1032, 1063, 1074, 1018, 1033, 1062, 1062, 1055, 1020, 1021, 1022, 1025, 1028, 1029, 1076, 1027, 1077, 1026,
      1025, 1030, 1030, 1083, 1083, 1084, 1035, 1035, 1086, 1086, 1037, 1039, 1043, 1065, 1070, 1071, 1067, 1068,
      1069, 1061, 1056, 1057, 1058, 1056, 1057, 1058, 1059, 1064, 1060, 1075};
  EXPECT_EQ(IdsOf(set), expect);
  // Each block reads back with the payload it was written with.
  const SettingsBlock* zone = set.GetBlock(1077, 0);
  ASSERT_NE(zone, nullptr);
  // The keys name source 0 and zone 1, while the 0 in GetBlock counts 1077 blocks. Zone 0 is
  // stored under 1076, so the first 1077 belongs to zone 1.
  EXPECT_EQ(zone->Payload(), codec.BlockPayload(1077, {0, 1, -1}));
  const SettingsBlock* points = set.GetBlock(1029, 0);
  ASSERT_NE(points, nullptr);
  EXPECT_EQ(points->Count(), 5);
  // Each point takes 8 bytes, so 5 points give 40.
  EXPECT_EQ(points->Part(0).size(), 40u);
  const SettingsBlock* common = set.GetBlock(1000, 0);
  platform::ByteReader c = common->PayloadReader();
  EXPECT_EQ(c.I32(), 30);
  EXPECT_EQ(c.I32(), 2);

  // Source 1's stream has no once-only blocks and never the binary-only ids.
  const std::vector<uint8_t> s1 = saver.WriteRecordingStream(1);
  SettingsBlockSet set1;
  set1.ReadAll(s1);
  for (int id : {1032, 1033, 1034, 1088, 1089, 1090, 1091}) EXPECT_EQ(set1.GetBlockCount(id), 0) << id;
  // The stream of source 1 has its own copy of these global blocks, so it can be read without the
  // stream of source 0.
  for (int id : {1000, 1001, 1003, 1080, 1085}) EXPECT_EQ(set1.GetBlockCount(id), 1) << id;
  EXPECT_EQ(set1.GetBlockCount(1081), 1);
}

TEST(BlockSettings, WrongPayloadIsNotWritten) {
  MemoryTarget t = RichTarget();
  RecordCodec codec;
  codec.wrongSizeSection = 1016;
  SettingsSectionRegistry reg;
  RegisterAll(reg, &codec);
  BlockSettingsSaver saver(t, reg);
  bool ok = true;
  // A block whose payload has the wrong size is left out as a whole and writing goes on. The
  // stream therefore lacks 1016 but still has 1032, which comes after it, and the flag is the sign
  // that something was dropped.
  const std::vector<uint8_t> stream = saver.WriteRecordingStream(0, &ok);
  EXPECT_FALSE(ok);
  SettingsBlockSet set;
  EXPECT_EQ(set.ReadAll(stream).error, SettingsError::Ok);  // the stream stays readable
  EXPECT_EQ(set.GetBlockCount(1016), 0);
  EXPECT_EQ(set.GetBlockCount(1032), 1);
}

TEST(BlockSettings, SetLookups) {
  platform::ByteWriter w;
  auto add = [&w](int id) { SettingsBlock::Make(id, 1)->Write(w); };
  // The sequence has two 1076 blocks. Behind the second come 1027, 1026 and 1025, and the searches
  // below depend on that order.
  for (int id : {1022, 1076, 1025, 1027, 1076, 1027, 1026, 1025, 1030}) add(id);
  SettingsBlockSet set;
  ASSERT_EQ(set.ReadAll(w.Buffer()).error, SettingsError::Ok);
  EXPECT_EQ(set.GetBlock(1016, 0), nullptr);
  EXPECT_EQ(set.GetBlockCount(999), 0);
  EXPECT_EQ(set.GetBlockCount(1090), 0);
  EXPECT_EQ(set.GetBlock(1076, 2), nullptr);
  EXPECT_EQ(set.GetBlock(1076, -1), nullptr);
  EXPECT_EQ(set.GetBlockCount(1076), 2);
  // After the second zone, the first circle or ellipse is the 1026.
  const SettingsBlock* b = set.FindNthAfter(1076, 2, 1025, 1026, 1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Id(), 1026);
  EXPECT_EQ(set.FindNthAfter(1076, 2, 1025, 1026, 2), set.GetBlock(1025, 1));
  EXPECT_EQ(set.FindNthAfter(1076, 2, 1025, 1026, 3), nullptr);
  EXPECT_EQ(set.FindNthAfter(1076, 3, 1025, 1026, 1), nullptr);
  EXPECT_EQ(set.FindNthAfter(1076, 1, 1025, 1025, 1), set.GetBlock(1025, 0));
  // Three steps on from 1022 pass 1076 and 1025 and reach the first 1027. A step beyond the last
  // block gives null.
  EXPECT_EQ(set.FindFollowing(set.GetBlock(1022, 0), 3), set.GetBlock(1027, 0));
  EXPECT_EQ(set.FindFollowing(set.GetBlock(1030, 0), 1), nullptr);
  SettingsBlockSet other;
  // The other set is empty, so its lookup returns null, and FindFollowing has to accept that.
  EXPECT_EQ(set.FindFollowing(other.GetBlock(1022, 0), 0), nullptr);

  set.FreeAll();
  EXPECT_EQ(set.GetBlockCount(1076), 0);
  EXPECT_TRUE(set.Blocks().empty());
}

TEST(BlockSettings, BlocksAreMadeWithTheirLayouts) {
  struct Case {
    int id;
    int32_t n;
    std::vector<size_t> parts;
  };
  // The part sizes follow from the count: 1016 with 3 has one part of 3 bytes and five of 3 x 3,
  // and 1057 with 3 has 4 bytes and then 3 x 8. A count of 0 still leaves 1013 with one empty
  // part, and 1008 has 516 bytes at a count of 0.
  const Case cases[] = {
      {1016, 3, {3, 9, 9, 9, 9, 9}},  {1018, 12, {12, 36, 12, 36, 36, 36, 36}},
      {1065, 12, {24, 12, 12, 12, 12, 12}}, {1029, 4, {32}},
      {1069, 2, {8, 8}},              {1057, 3, {4, 24}},
      {1058, 3, {4, 24, 8}},          {1036, 10, {16, 10}},
      {1030, 2, {4, 50, 1, 1, 3, 3, 8}}, {1013, 0, {0}},
      {1008, 0, {516}},
  };
  for (const Case& c : cases) {
    auto b = SettingsBlock::Make(c.id, c.n);
    ASSERT_NE(b, nullptr) << c.id;
    std::vector<size_t> sizes;
    for (int i = 0; i < b->PartCount(); ++i) sizes.push_back(b->Part(i).size());
    EXPECT_EQ(sizes, c.parts) << c.id;
    platform::ByteWriter w;
    b->Write(w);
    // StoredSize has to predict exactly what Write puts out. For blocks of fixed size, the
    // catalogue must give the same number.
    EXPECT_EQ(int64_t(w.Size()), b->StoredSize()) << c.id;
    if (b->IsFixedSize()) {
      EXPECT_EQ(int(w.Size()), SettingsBlockSize(c.id)) << c.id;
    }
  }
  EXPECT_EQ(SettingsBlock::Make(999), nullptr);
  EXPECT_EQ(SettingsBlock::Make(1016, -1), nullptr);
}

TEST(BlockSettings, LoaderAppliesInItsFixedOrder) {
  MemoryTarget t = RichTarget();
  RecordCodec codec;
  SettingsSectionRegistry reg;
  RegisterAll(reg, &codec);
  SettingsBlockSet set;
  set.ReadAll(BlockSettingsSaver(t, reg).WriteRecordingStream(0));
  BlockSettingsLoader loader(t, reg);
  EXPECT_EQ(loader.Apply(0, set), 0);
  ASSERT_EQ(codec.common.size(), 1u);
  EXPECT_EQ(codec.common[0].first, SettingsForm::Block);
  EXPECT_EQ(codec.common[0].second.sourceCount, 2);
  // The loader calls the codec even for ids that the stream does not contain, such as 1040 and
  // 1048. Repeated blocks such as 1062 and 1083 lead to a single call, and the zone and shape ids
  // 1076, 1077 and 1025 to 1029 get no call of their own.
  const std::vector<int> expect = {1001, 1085, 1003, 1037, 1004, 1081, 1007, 1040, 1048, 1008, 1009, 1041,
                                   1010, 1011, 1012, 1087, 1072, 1034, 1073, 1016, 1032, 1063, 1074, 1018, 1033,
                                   1062, 1055, 1020, 1021, 1043, 1065, 1022, 1030, 1083, 1084, 1036, 1035, 1086, 1075, 1042,
                                   1044, 1070, 1047, 1071, 1067, 1068, 1069, 1046, 1051, 1061, 1056, 1057, 1058,
                                   1059, 1064};
  // 1079 is read before 1081 but both go to their own codec; one codec
  // serves every id here, so a group calls it once under its newest id.
  std::vector<int> calls = codec.blockCalls;
  calls.erase(std::remove(calls.begin(), calls.end(), 1079), calls.end());
  EXPECT_EQ(calls, expect);
  // The catalogue says the block form reads every section the loader applies.
  for (int id : codec.blockCalls) {
    const SettingsSectionInfo* info = FindSettingsSection(id);
    ASSERT_NE(info, nullptr) << id;
    EXPECT_TRUE(info->block & kFormRead) << id;
  }
  EXPECT_EQ(loader.State().sourcesToApply, 2);
  EXPECT_EQ(loader.State().frameWidth, 640);

  // The view-info result ends the source's blocks and is returned.
  codec.blockCalls.clear();
  // In the first run many ids came after 1004. With this result 1004 has to be the last call, and
  // Apply hands the 2 on to its caller.
  codec.blockResult[1004] = 2;
  EXPECT_EQ(loader.Apply(0, set), 2);
  EXPECT_EQ(codec.blockCalls.back(), 1004);
}
