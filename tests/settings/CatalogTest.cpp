#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include <set>

#include "settings/SettingsCatalog.h"

TEST(SettingsCatalog, FormsAgreeWithRecordAndBlockTables) {
  int written = 0;
  for (const SettingsSectionInfo& s : SettingsSections()) {
    const BinaryRecordLayout* l = s.id < 5000 ? FindBinaryRecordLayout(BinaryTagOf(s.id)) : nullptr;
    // Every section the binary form carries has a record layout, and the
    // loader reads every one the save sequence writes.
    // 1070 has a record layout (a writer and a rewrite) that no save or read uses.
    EXPECT_EQ(s.binary != kFormNone || s.id == 1070, l != nullptr) << s.id;
    if (s.binary & kFormWrite) {
      ++written;
      EXPECT_TRUE(l->readByLoader || s.id == 1000) << s.id;
      EXPECT_NE(l->rewrite, ChunkRewriteKeys::NoRewrite) << s.id;
    }
    // The block form knows ids 1000..1089 only.
    if (s.block != kFormNone) {
      EXPECT_NE(SettingsBlockSize(s.id), 0) << s.id;
    }
    if (s.id >= 1088) {
      EXPECT_EQ(s.block, kFormNone) << s.id;
    }
    EXPECT_EQ(FindSettingsSection(s.id), &s);
  }
  EXPECT_GT(written, 40);
  EXPECT_EQ(FindSettingsSection(1092), nullptr);
  EXPECT_EQ(TextHeadIdOf(1091), 10091);
  EXPECT_EQ(TextHeadIdOf(1004), 1004);
  EXPECT_EQ(BinaryTagOf(1091), 10091);
}

TEST(SettingsCatalog, RecordSizesOfSingleTags) {
  struct Case {
    uint16_t tag;
    int32_t n;
    int64_t size;
  };
  const Case cases[] = {{10000, 0, 20}, {10071, 0, 40}, {10075, 0, 1},    {10016, 3, 56},  {10018, 12, 212},
                        {10020, 3, 11}, {10065, 12, 92}, {10028, 4, 68}, {10083, 0, 200}, {10088, 0, 44}};
  for (const Case& c : cases) {
    const BinaryRecordLayout* l = FindBinaryRecordLayout(c.tag);
    ASSERT_NE(l, nullptr) << c.tag;
    std::vector<uint8_t> r(size_t(l->base), 0);
    if (l->perCount) r[size_t(l->countOffset)] = uint8_t(c.n);
    EXPECT_EQ(BinaryRecordSize(*l, r.data(), r.size()), c.size) << c.tag;
  }
  for (uint16_t bad : {0, 9999, 10002, 10013, 10029, 10036, 10092}) EXPECT_EQ(FindBinaryRecordLayout(bad), nullptr) << bad;
}

// A row count read from a file: none is a record of its base alone, a
// negative one or one whose rows pass the largest record is refused.
TEST(SettingsCatalog, RecordSizesAtTheBoundsOfTheRowCount) {
  const BinaryRecordLayout* l = FindBinaryRecordLayout(10016);
  ASSERT_NE(l, nullptr);
  ASSERT_GT(l->perCount, 0);
  const int64_t base = l->base, per = l->perCount;
  const int64_t most = (int64_t(INT32_MAX) - base) / per;  // the most rows a record holds
  struct Case {
    int64_t n;
    int64_t size;
  };
  const Case cases[] = {{0, base},  {1, base + per},  {-1, -1}, {-2, -1}, {INT32_MIN, -1},
                        {most, base + most * per},   {most + 1, -1}, {INT32_MAX, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    std::vector<uint8_t> r(size_t(base), 0);
    const int32_t n = int32_t(c.n);
    std::memcpy(r.data() + l->countOffset, &n, 4);
    EXPECT_EQ(BinaryRecordSize(*l, r.data(), r.size()), c.size);
  }
}

TEST(SettingsCatalog, VariableBlocksAreTheSixteenIds) {
  const std::set<int> variable = {1016, 1018, 1020, 1021, 1029, 1030, 1032, 1033,
                                  1036, 1043, 1057, 1058, 1064, 1065, 1069, 1080};
  for (int id = kFirstBlockId; id <= kLastBlockId; ++id) {
    EXPECT_EQ(!IsFixedSizeBlock(id), variable.count(id) == 1) << id;
    EXPECT_EQ(SettingsBlockSize(id) == -1, variable.count(id) == 1) << id;
    EXPECT_EQ(VariableBlockParts(id).empty(), variable.count(id) == 0) << id;
  }
  EXPECT_EQ(SettingsBlockSize(1013), 4);
  EXPECT_EQ(SettingsBlockSize(1008), 520);
  EXPECT_EQ(SettingsBlockSize(1083), 204);
  EXPECT_EQ(SettingsBlockSize(999), 0);
  EXPECT_EQ(SettingsBlockSize(1090), 0);
}

#include "platform/ByteCodec.h"

// Name fields: cut to the field and terminated when written, read up to the
// terminator or the end of the field.
TEST(SettingsNameFields, CutTerminatedAndReadBack) {
  struct Case {
    std::string name;
    size_t field;
    std::string back;
  };
  const Case cases[] = {{"Zone 1", 52, "Zone 1"},
                        {std::string(60, 'z'), 52, std::string(51, 'z')},
                        {std::string(49, 'b'), 50, std::string(49, 'b')},
                        {"", 50, ""},
                        {"a", 1, ""}};
  for (const Case& c : cases) {
    platform::ByteWriter w;
    w.PutFixedString(c.name, c.field);
    w.PutU8(0xEE);
    ASSERT_EQ(w.Size(), c.field + 1);
    EXPECT_EQ(w.Buffer()[c.field - 1], 0) << c.name;
    platform::ByteReader r(w.Buffer());
    std::string s;
    ASSERT_TRUE(r.ReadFixedString(s, c.field));
    EXPECT_EQ(s, c.back);
    EXPECT_EQ(r.U8(), 0xEE);
  }
  // A field without a terminator (a damaged file) ends at the field.
  const uint8_t raw[] = {'a', 'b', 'c', 'd', 'X'};
  platform::ByteReader r(raw, sizeof raw);
  std::string s;
  ASSERT_TRUE(r.ReadFixedString(s, 4));
  EXPECT_EQ(s, "abcd");
  EXPECT_FALSE(r.ReadFixedString(s, 2));
  EXPECT_EQ(s, "abcd");
}
