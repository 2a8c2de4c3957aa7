// Damaged, cut and hostile settings files and block streams, made by code:
// each is read as far as it is sound and refused with a coded error beyond.
#include <gtest/gtest.h>

#include <functional>

#include "SettingsFixture.h"
#include "settings/BinaryChunkReader.h"
#include "settings/BinarySettings.h"
#include "settings/SettingsBlockSet.h"
#include "settings/SettingsIndex.h"

namespace {

// A valid file: header, version chunk and the chunks given.
struct FileMaker {
  platform::ByteWriter w;
  // Each file starts with the header and chunk 10000, which is six bytes of marker and tag plus
  // five 32-bit values, 26 bytes together. The cuts in the load test count on that size, and 410,
  // the first value, is the one that withVersion overwrites.
  FileMaker() {
    w.PutBytes(kBinarySettingsHeader, kBinaryHeaderSize);
    Chunk(10000);
    w.PutI32(410);
    w.PutI32(1);
    w.PutI32(30);
    w.PutI32(0);
    w.PutI32(1);
  }
  // Writes the marker and tag alone, so a case can leave a chunk without a record or put raw bytes
  // behind it.
  FileMaker& Chunk(uint16_t tag) {
    w.PutBytes("ZQM_", 4);
    w.PutU16(tag);
    return *this;
  }
  // The record is zeros except for the leading source number, and its size is the layout's base.
  // The tag must therefore have a layout; a tag without one, such as 12345, goes through Chunk
  // instead.
  FileMaker& Fixed(uint16_t tag, int32_t source = 0) {
    Chunk(tag);
    const BinaryRecordLayout* l = FindBinaryRecordLayout(tag);
    // Record 10075 is one byte long and has no room for a 32-bit source. Without this branch, base
    // - 4 would be negative and turn into a huge size.
    if (l->base < 4) {
      w.PutZeros(size_t(l->base));
      return *this;
    }
    w.PutI32(source);
    w.PutZeros(size_t(l->base - 4));
    return *this;
  }
  // The count and the bytes behind it are given apart so that they can disagree: 10020 with a
  // count of 4 and 3 bytes claims one row more than it holds. This suits records whose count
  // follows a single 32-bit value; 10028 has 32 bytes before its count and is built with Raw.
  FileMaker& Variable(uint16_t tag, int32_t n, int32_t bytesAfterCount) {
    Chunk(tag);
    w.PutI32(0);
    w.PutI32(n);
    w.PutZeros(size_t(bytesAfterCount));
    return *this;
  }
  FileMaker& Raw(std::vector<uint8_t> b) {
    w.PutBytes(b.data(), b.size());
    return *this;
  }
  // Works on a copy, so the maker keeps its full buffer. The number dropped must not exceed the
  // size of the file.
  std::vector<uint8_t> Cut(size_t drop) const {
    std::vector<uint8_t> b = w.Buffer();
    b.resize(b.size() - drop);
    return b;
  }
};

}  // namespace

TEST(MalformedSettings, BinaryFilesReadAsFarAsTheyAreSound) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    SettingsError error;
    int chunks;         // chunks read after the version chunk
    // The stop lies at the marker of the chunk that failed, not inside its record. An 80-byte
    // record 10022 that lacks its last byte thus leaves 6 + 80 - 1 = 85 bytes.
    int64_t stopDelta;  // stop position relative to the end (-1: not checked)
  };
  // A refused count also stops at the chunk's marker: for 10016 that is 6 bytes of marker and tag,
  // 8 of source and count, and 48 of rows, 62 in all. After an unknown tag the valid chunk behind
  // it is not looked for, because nothing tells how long the unknown record is.
  const std::vector<Case> cases = {
      {"ends exactly after a record", FileMaker().Fixed(10004).Fixed(10075).w.Buffer(), SettingsError::Ok, 2, 0},
      {"ends inside a chunk header", FileMaker().Fixed(10004).Raw({'Z', 'Q', 'M'}).w.Buffer(),
       SettingsError::TruncatedHeader, 1, 3},
      {"ends after the marker", FileMaker().Fixed(10004).Raw({'Z', 'Q', 'M', '_', 0x14}).w.Buffer(),
       SettingsError::TruncatedHeader, 1, 5},
      {"ends inside a fixed record", FileMaker().Fixed(10004).Fixed(10022).Cut(1), SettingsError::TruncatedRecord, 1,
       80 + 6 - 1},
      {"unknown tag stops the read", FileMaker().Fixed(10004).Chunk(12345).Fixed(10075).w.Buffer(),
       SettingsError::UnknownTag, 1, 6 + 6 + 1},
      {"no resync after an unknown tag", FileMaker().Chunk(9999).Raw({'Z', 'Q', 'M', '_', 0x1B, 0x27, 1}).w.Buffer(),
       SettingsError::UnknownTag, 0, 6 + 7},
      {"the writer-only tag is not read", FileMaker().Fixed(10070).w.Buffer(), SettingsError::UnknownTag, 0, 38},
      {"a second version chunk is not read", FileMaker().Fixed(10000).w.Buffer(), SettingsError::UnknownTag, 0, 26},
      {"huge LED count", FileMaker().Variable(10016, 0x7fffffff, 48).w.Buffer(), SettingsError::BadCount, 0, 62},
      {"negative marker count", FileMaker().Variable(10018, -1, 0).w.Buffer(), SettingsError::BadCount, 0, 14},
      {"count larger than what remains", FileMaker().Variable(10020, 4, 3).w.Buffer(), SettingsError::BadCount, 0, 17},
      {"huge freehand point count", FileMaker().Chunk(10028).Raw(std::vector<uint8_t>(32, 0)).Raw({0xff, 0xff, 0xff, 0x3f}).w.Buffer(),
       SettingsError::BadCount, 0, 42},
      {"variable record cut inside its head", FileMaker().Variable(10016, 3, 0).Cut(2), SettingsError::TruncatedRecord, 0,
       12},
      {"variable record with its exact bytes", FileMaker().Variable(10016, 3, 48).Variable(10065, 0, 0).w.Buffer(),
       SettingsError::Ok, 2, 0},
  };
  for (const Case& c : cases) {
    MemoryTarget t;
    t.sources.resize(1);
    RecordCodec codec;
    SettingsSectionRegistry reg;
    RegisterAll(reg, &codec);
    SettingsIndex index;
    BinarySettingsLoader loader(t, reg, index);
    platform::ByteReader file(c.bytes);
    // Has to run before ReadAll, which takes tag 10000 for an unknown one. It also moves the
    // reader past the version chunk, so the chunk counts of the cases start at zero behind it.
    ASSERT_EQ(loader.ReadCommonSection(file), SettingsError::Ok) << c.name;
    const SettingsScanReport r = loader.ReadAll(file);
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_EQ(r.chunks, c.chunks) << c.name;
    if (c.stopDelta >= 0) {
      // Subtracting from the file size keeps the expected numbers free of the header and version
      // chunk that precede each case.
      EXPECT_EQ(int64_t(c.bytes.size()) - r.stopPosition, c.stopDelta) << c.name;
    }
    // What was read is applied (10065 too, though it gets no index entry);
    // nothing after the stop.
    EXPECT_EQ(int(codec.applied.size()), c.chunks) << c.name;

    // The index scan stops at the same place, except that it knows the
    // record sizes of the tags no reader takes.
    SettingsIndex built;
    // Build gets the whole file from its header on, so its chunk count includes the version chunk,
    // while ReadAll's does not.
    const SettingsScanReport b = built.Build(c.bytes.data(), c.bytes.size());
    // One side is made a std::string so that the characters are compared and not two pointers.
    if (c.name != std::string("the writer-only tag is not read") &&
        c.name != std::string("a second version chunk is not read")) {
      EXPECT_EQ(b.error, c.error) << c.name;
      EXPECT_EQ(b.stopPosition, r.stopPosition) << c.name;
    } else {
      EXPECT_EQ(b.error, SettingsError::Ok) << c.name;
      // The version chunk and the one chunk of the case: both have a known size, so the scan steps
      // over them to the end of the file.
      EXPECT_EQ(b.chunks, 2) << c.name;
    }
  }
}

TEST(MalformedSettings, LoadRefusesWhatIsNotASettingsFile) {
  const std::string dir = ScratchDir("refuse");
  auto withVersion = [](int32_t v) {
    FileMaker f;
    // Offset 35 is where the version record begins: the tag stands at 33, as the notFirst case
    // uses it, and takes two bytes. 29 is the highest version refused here and 30 the lowest
    // accepted.
    platform::StoreLE32(f.w.Buffer().data() + 35, uint32_t(v));
    return f.w.Buffer();
  };
  std::vector<uint8_t> badHeader = FileMaker().w.Buffer();
  badHeader[3] = 'X';
  std::vector<uint8_t> notFirst = FileMaker().w.Buffer();
  platform::StoreLE16(notFirst.data() + 33, 10001);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    SettingsError error;
  };
  // Cut(26) removes the whole version chunk and leaves the header alone. Cut(18) leaves 8 of those
  // 26 bytes, the marker and tag plus two bytes of the record, so the failure moves from the chunk
  // header to the record.
  const std::vector<Case> cases = {
      {"empty", {}, SettingsError::BadHeader},
      {"header cut", std::vector<uint8_t>(kBinarySettingsHeader, kBinarySettingsHeader + 20), SettingsError::BadHeader},
      {"other header", badHeader, SettingsError::BadHeader},
      {"header only", FileMaker().Cut(26), SettingsError::TruncatedHeader},
      {"first chunk not common settings", notFirst, SettingsError::NotFirstChunk},
      {"version 29", withVersion(29), SettingsError::OldVersion},
      {"version cut", FileMaker().Cut(18), SettingsError::TruncatedRecord},
      {"version 30", withVersion(30), SettingsError::Ok},
  };
  MemoryTarget t;
  t.sources.resize(1);
  RecordCodec codec;
  SettingsSectionRegistry reg;
  RegisterAll(reg, &codec);
  for (const Case& c : cases) {
    SettingsIndex index;
    // One entry and a binding to another path give the index a state that can be recognised
    // afterwards. No old.tvst is ever written; its name alone is compared.
    index.Add(10004, {0, -1, -1}, 61);
    index.BindToFile(dir + "/old.tvst");
    const std::string path = dir + "/f.tvst";
    WriteFileBytes(path, c.bytes);
    BinarySettingsLoader loader(t, reg, index);
    EXPECT_EQ(loader.Load(path).error, c.error) << c.name;
    if (c.error != SettingsError::Ok) {
      // A refused file leaves the index of the previous file.
      EXPECT_EQ(index.Count(), 1u) << c.name;
      EXPECT_TRUE(index.DescribesFile(dir + "/old.tvst")) << c.name;
    } else {
      // A load that succeeds rebinds the index to the file just read, so later appends can rely on
      // it.
      EXPECT_TRUE(index.DescribesFile(path));
    }
  }
  SettingsIndex index;
  BinarySettingsLoader loader(t, reg, index);
  EXPECT_EQ(loader.Load(dir + "/none.tvst").error, SettingsError::OpenFailed);
}

TEST(MalformedSettings, BlockStreamsReadAsFarAsTheyAreSound) {
  auto stream = [](std::function<void(platform::ByteWriter&)> f) {
    platform::ByteWriter w;
    f(w);
    return w.Take();
  };
  // SettingsBlockSize includes the four bytes of the id, hence the subtraction. Block 1013 has
  // size 4 and is its id alone.
  auto fixed = [](platform::ByteWriter& w, int id) {
    w.PutI32(id);
    w.PutZeros(size_t(SettingsBlockSize(id) - 4));
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    SettingsError error;
    std::vector<int> ids;
  };
  // A single byte left at the end is padding, even 0xE8, the low byte of id 1000; two bytes left
  // are an id cut short. With 0x40000000 rows, a 32-bit product with any width divisible by four
  // would wrap to 0 and pass for an empty block, so that case must end in BadCount.
  const std::vector<Case> cases = {
      {"empty stream", {}, SettingsError::Ok, {}},
      {"a lone 1013 block", stream([](auto& w) { w.PutI32(1013); }), SettingsError::Ok, {1013}},
      {"odd stream and its padding byte", stream([&](auto& w) { fixed(w, 1004); w.PutI32(1020); w.PutI32(3); w.PutZeros(3); w.PutU8(0); }),
       SettingsError::Ok, {1004, 1020}},
      {"padding byte that looks like a block start", stream([&](auto& w) { w.PutI32(1020); w.PutI32(1); w.PutU8(7); w.PutU8(0xE8); }),
       SettingsError::Ok, {1020}},
      {"block cut short is dropped", stream([&](auto& w) { fixed(w, 1013); fixed(w, 1000); w.Buffer().pop_back(); }),
       SettingsError::TruncatedRecord, {1013}},
      {"id below the range stops", stream([&](auto& w) { fixed(w, 1001); w.PutI32(999); fixed(w, 1001); }),
       SettingsError::UnknownTag, {1001}},
      {"id above the range stops", stream([&](auto& w) { w.PutI32(1090); fixed(w, 1001); }), SettingsError::UnknownTag, {}},
      {"huge background image", stream([&](auto& w) { w.PutI32(1036); w.PutI32(0x7ffffff0); w.PutZeros(16); }),
       SettingsError::BadCount, {}},
      {"negative count", stream([&](auto& w) { w.PutI32(1029); w.PutI32(-5); }), SettingsError::BadCount, {}},
      {"count times width overflows", stream([&](auto& w) { w.PutI32(1016); w.PutI32(0x40000000); w.PutZeros(64); }),
       SettingsError::BadCount, {}},
      {"end inside an id", stream([&](auto& w) { fixed(w, 1013); fixed(w, 1013); w.PutU16(0x3f5); }),
       SettingsError::TruncatedHeader, {1013, 1013}},
      {"every layout part read", stream([&](auto& w) { w.PutI32(1058); w.PutI32(2); w.PutZeros(4 + 16 + 8); w.PutI32(1030); w.PutI32(1); w.PutZeros(62 + 4); }),
       SettingsError::Ok, {1058, 1030}},
  };
  for (const Case& c : cases) {
    SettingsBlockSet set;
    const SettingsScanReport r = set.ReadAll(c.bytes);
    EXPECT_EQ(r.error, c.error) << c.name;
    std::vector<int> ids;
    // Blocks come back in stream order and a repeated id stays repeated, as the two 1013 blocks
    // show.
    for (const auto& b : set.Blocks()) ids.push_back(b->Id());
    EXPECT_EQ(ids, c.ids) << c.name;
    // No block may claim more bytes than the stream had, whatever count was read.
    for (const auto& b : set.Blocks()) EXPECT_LE(b->StoredSize(), int64_t(c.bytes.size())) << c.name;
  }
}

// Variable-length blocks at the bound of their count: rows that fill the
// stream exactly are read with the count they give; a count one row larger
// than the rows stored, or the stream one byte short, drops the block.
TEST(MalformedSettings, CountedBlocksAtTheBoundOfTheirRows) {
  for (const int id : {1016, 1029, 1030, 1058}) {
    for (const int32_t n : {1, 3}) {
      SCOPED_TRACE("block " + std::to_string(id) + ", " + std::to_string(n) + " rows");
      std::unique_ptr<SettingsBlock> block = SettingsBlock::Make(id, n);
      ASSERT_NE(block, nullptr);
      ASSERT_FALSE(block->IsFixedSize());
      platform::ByteWriter w;
      block->Write(w);
      const std::vector<uint8_t> exact = w.Take();
      ASSERT_EQ(int64_t(exact.size()), block->StoredSize());
      // The count directly follows the four-byte id. The change to n + 1 below writes to this same
      // offset, so the check guards that it hits the count.
      ASSERT_EQ(platform::LoadLE32(exact.data() + 4), uint32_t(n));
      {
        SettingsBlockSet set;
        EXPECT_EQ(set.ReadAll(exact).error, SettingsError::Ok);
        ASSERT_EQ(set.GetBlockCount(id), 1);
        EXPECT_EQ(set.GetBlock(id, 0)->Count(), n);
        EXPECT_EQ(set.GetBlock(id, 0)->StoredSize(), int64_t(exact.size()));
      }
      std::vector<uint8_t> oneRowMore = exact;
      platform::StoreLE32(oneRowMore.data() + 4, uint32_t(n + 1));
      std::vector<uint8_t> oneByteShort(exact.begin(), exact.end() - 1);
      for (const auto* bad : {&oneRowMore, &oneByteShort}) {
        SettingsBlockSet set;
        const SettingsScanReport r = set.ReadAll(*bad);
        // Just the refusal is asked for, not its code, as a count too large and a missing byte may
        // be reported differently.
        EXPECT_NE(r.error, SettingsError::Ok);
        EXPECT_EQ(set.GetBlockCount(id), 0);
      }
    }
  }
}
