/*
 * Drives the saver, loader and index of binary settings files against an in-memory target, mostly
 * by comparing whole files byte for byte. A save writes the file and fills the index with record
 * positions. A later rewrite or append looks up its chunk there, so a Save or Build has to come
 * first, and the index must describe the file named in the call. The codec behind the registry
 * makes a record from a section, its keys and a seed, so a changed seed gives new bytes at the
 * same size. Calls that are refused or fail are expected to leave the bytes on disk as they were.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "SettingsFixture.h"
#include "settings/BinaryChunkReader.h"
#include "settings/BinarySettings.h"
#include "settings/SettingsFileIo.h"
#include "settings/SettingsIndex.h"

namespace {

struct Saved {
  std::vector<uint8_t> bytes;
  std::vector<SettingsChunkRef> entries;
};

// The result is checked with EXPECT because ASSERT returns without a value and so cannot be used
// in a function that returns one.
Saved Build(MemoryTarget& t, RecordCodec& codec) {
  SettingsSectionRegistry reg;
  RegisterAll(reg, &codec);
  SettingsIndex index;
  BinarySettingsSaver saver(t, reg, index);
  Saved s;
  EXPECT_EQ(saver.BuildFile(s.bytes, s.entries), SettingsError::Ok);
  return s;
}

// The tags of the chunks in file order, found by walking the file.
std::vector<uint16_t> TagsInFile(const std::vector<uint8_t>& bytes) {
  std::vector<uint16_t> tags;
  platform::ByteReader r(bytes);
  r.Skip(kBinaryHeaderSize);
  BinaryChunk c;
  SettingsError e;
  while (ReadBinaryChunk(r, c, e) == ChunkRead::Chunk) tags.push_back(c.tag);
  // The loop ends on anything other than a chunk. The error value tells a clean end of the file
  // from a damaged chunk.
  EXPECT_EQ(e, SettingsError::Ok);
  return tags;
}

// Works on its own copy and keeps the order of the remaining entries, which matters because
// callers compare the lists with ==.
std::vector<SettingsChunkRef> Without(std::vector<SettingsChunkRef> v, uint16_t tag) {
  v.erase(std::remove_if(v.begin(), v.end(), [tag](const SettingsChunkRef& r) { return r.tag == tag; }), v.end());
  return v;
}

}  // namespace

TEST(BinarySettings, FileStartsWithHeaderAndVersionRecord) {
  MemoryTarget t = RichTarget();
  t.frameRate = 25;
  t.playSpeed = 3;
  t.trackingMode = 2;
  RecordCodec codec;
  const Saved s = Build(t, codec);
  ASSERT_GE(s.bytes.size(), 55u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.bytes.data()), 29),
            std::string("Morvexa Application Settings\0", 29));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.bytes.data()) + 29, 4), "ZQM_");
  EXPECT_EQ(platform::LoadLE16(s.bytes.data() + 33), 10000);
  // The values are the version, the number of sources, the frame rate, the play speed and the
  // tracking mode. They fill bytes 35 to 54, which is why the file must hold at least 55 bytes.
  const int32_t expect[5] = {410, 2, 25, 3, 2};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(int32_t(platform::LoadLE32(s.bytes.data() + 35 + 4 * i)), expect[i]);
  EXPECT_EQ(CheckBinarySettingsBytes(s.bytes.data(), s.bytes.size()), SettingsError::Ok);
}

TEST(BinarySettings, SaveSequenceOrderAndItems) {
  MemoryTarget t = RichTarget();
  RecordCodec codec;
  const std::vector<uint16_t> tags = TagsInFile(Build(t, codec).bytes);
  // Source 1 has 10081 where source 0 has 10007, and it lacks 10032, 10033 and 10034, which are
  // written once per file. Its two 10025 chunks are an arena shape and, after 10076, a zone shape.
  const std::vector<uint16_t> source1 = {10004, 10081, 10008, 10009, 10041, 10010, 10011, 10012, 10087, 10072,
                                         10073, 10016, 10074, 10018, 10043, 10065, 10055, 10020, 10021,
                                         10022, 10025, 10076, 10025, 10083};
  std::vector<uint16_t> expect = {10000, 10001, 10037, 10039, 10003, 10085,
                                  // source 0
                                  10004, 10007, 10008, 10009, 10041, 10010, 10011, 10012, 10087, 10072, 10034,
                                  10073, 10016, 10032, 10063, 10074, 10018, 10043, 10065, 10033, 10062, 10062,
                                  10055, 10020, 10021, 10022, 10025, 10028, 10076, 10027, 10077, 10026, 10025,
                                  10030, 10090, 10090, 10030, 10083, 10083, 10084};
  expect.insert(expect.end(), source1.begin(), source1.end());
  for (uint16_t tag : {10035, 10035, 10071, 10061, 10060, 10075, 10086, 10086, 10091}) expect.push_back(tag);
  EXPECT_EQ(tags, expect);
}

TEST(BinarySettings, FileWithoutSourcesHoldsGlobalChunksOnly) {
  MemoryTarget t;
  // One global combination gives a single 10035 chunk. The rich target in the test above yields
  // two.
  t.globalCombinations = 1;
  RecordCodec codec;
  EXPECT_EQ(TagsInFile(Build(t, codec).bytes),
            (std::vector<uint16_t>{10000, 10001, 10037, 10039, 10003, 10085, 10035, 10071, 10075, 10091}));
}

TEST(BinarySettings, IndexOfSaveEqualsIndexOfBuildAndOfLoad) {
  const std::string dir = ScratchDir("index");
  const std::string path = dir + "/a.tvst";
  MemoryTarget t = RichTarget();
  RecordCodec codec;
  SettingsSectionRegistry reg;
  RegisterAll(reg, &codec);
  // Three separate indexes are filled in three ways: by the save itself, by a scan of the finished
  // file and as a side effect of loading. They have to agree, since a rewrite may start from an
  // index that came from a save or from a scan.
  SettingsIndex saved, built, loaded;
  ASSERT_EQ(BinarySettingsSaver(t, reg, saved).Save(path), SettingsError::Ok);
  EXPECT_TRUE(saved.DescribesFile(path));
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

  const SettingsScanReport b = built.Build(path);
  EXPECT_EQ(b.error, SettingsError::Ok);
  // A stop position equal to the file size shows that the scan reached the end and did not give up
  // at an earlier chunk.
  EXPECT_EQ(b.stopPosition, int64_t(std::filesystem::file_size(path)));
  EXPECT_EQ(built.Entries(), saved.Entries());

  // A second codec receives the loaded records, so what it holds in applied can have come from the
  // file alone and not from the codec that produced the bytes.
  RecordCodec into;
  SettingsSectionRegistry reg2;
  RegisterAll(reg2, &into);
  BinarySettingsLoader loader(t, reg2, loaded);
  const SettingsScanReport l = loader.Load(path);
  EXPECT_EQ(l.error, SettingsError::Ok);
  // Loading makes no entry for the advanced marker records.
  EXPECT_EQ(loaded.Entries(), Without(saved.Entries(), 10065));
  EXPECT_TRUE(loaded.DescribesFile(path));
  // The load still counts the 10065 chunks although it indexes none of them, so its count equals
  // that of the full saved index.
  EXPECT_EQ(l.chunks, int(saved.Count()));

  // Every record came back byte for byte, keyed from its own fields.
  for (const SettingsChunkRef& e : saved.Entries()) {
    // The common record is delivered through into.common, which is checked at the end of this
    // test, and not through applied.
    if (e.tag == 10000 || e.tag == 10039 || e.tag == 10065) continue;
    const int section = SectionOfBinaryTag(e.tag);
    auto it = into.applied.find({section, e.a, e.b, e.c});
    ASSERT_NE(it, into.applied.end()) << e.tag;
    EXPECT_EQ(it->second, codec.Record(section, {e.a, e.b, e.c})) << e.tag;
  }
  // Arena and zone shapes with the same source and shape index differ by b.
  EXPECT_TRUE(saved.Find(10025, 0, -1, 0));
  EXPECT_TRUE(saved.Find(10025, 0, 1, 1));
  EXPECT_TRUE(saved.Find(10025, 1, -1, 0));
  EXPECT_TRUE(saved.Find(10025, 1, 0, 0));
  // The once-only sections carry source 0.
  for (uint16_t tag : {10032, 10033, 10034}) {
    EXPECT_TRUE(saved.Find(tag, 0, -1, -1));
    EXPECT_FALSE(saved.Find(tag, 1, -1, -1));
  }
  // The experiment visualisation position is right after its chunk header.
  int64_t pos = 0;
  ASSERT_TRUE(saved.Find(10091, -1, -1, -1, &pos));
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  // An indexed position points at the record itself, so the two bytes before it are the tag.
  // Adding the 8 bytes of this record reaches the end of the file, which makes it the last chunk.
  EXPECT_EQ(platform::LoadLE16(bytes.data() + pos - 2), 10091);
  EXPECT_EQ(pos + 8, int64_t(bytes.size()));
  EXPECT_EQ(loader.State().sourcesToApply, 2);
  EXPECT_EQ(loader.State().trackingMode, 1);
  ASSERT_EQ(into.common.size(), 1u);
  EXPECT_EQ(into.common[0].first, SettingsForm::Binary);
  EXPECT_EQ(into.common[0].second.version, 410);
  EXPECT_EQ(into.common[0].second.cameraFrameRate, 30);
}

TEST(BinarySettings, RewriteChangesOnlyThatRecord) {
  const std::string dir = ScratchDir("rewrite");
  const std::string path = dir + "/a.tvst";
  MemoryTarget t = RichTarget();
  RecordCodec codec;
  SettingsSectionRegistry reg;
  RegisterAll(reg, &codec);
  SettingsIndex index;
  BinarySettingsSaver saver(t, reg, index);
  ASSERT_EQ(saver.Save(path), SettingsError::Ok);
  const std::vector<uint8_t> before = ReadFileBytes(path);

  struct Case {
    uint16_t tag;
    SettingsKeys keys;
    int recordSize;
  };
  const Case cases[] = {
      {10077, {0, 1, -1}, 88},  {10026, {0, 1, 0}, 36}, {10090, {0, 0, 1}, 16}, {10035, {-1, 1, -1}, 100},
      {10004, {1, -1, -1}, 24}, {10075, {}, 1},         {10016, {0, -1, -1}, 56}, {10028, {0, -1, 1}, 76},
  };
  // The expected bytes build up over the loop: each case patches its record into the result of the
  // earlier ones. A rewrite that undid a previous change or touched a neighbour would therefore
  // show up at once.
  std::vector<uint8_t> expect = before;
  for (const Case& c : cases) {
    const int section = SectionOfBinaryTag(c.tag);
    // The new seed changes the content of this one record but not its length, which is what allows
    // it to be written over the old bytes.
    codec.seeds[KeyOf(section, c.keys)] = 0xC3;
    // Starts as true so that the check below fails unless the call itself sets it to false.
    bool whole = true;
    ASSERT_EQ(saver.RewriteSection(path, c.tag, c.keys.a, c.keys.b, c.keys.c, &whole), SettingsError::Ok) << c.tag;
    EXPECT_FALSE(whole);
    int64_t pos = 0;
    ASSERT_TRUE(index.Find(c.tag, c.keys.a, c.keys.b, c.keys.c, &pos));
    const std::vector<uint8_t> rec = codec.Record(section, c.keys);
    ASSERT_EQ(int(rec.size()), c.recordSize);
    std::copy(rec.begin(), rec.end(), expect.begin() + pos);
    const std::vector<uint8_t> after = ReadFileBytes(path);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after, expect) << c.tag;
    EXPECT_NE(after, before);
  }
}

// The common record and the frame size are built by the saver itself, not by
// a section codec: a tracking mode switch or a new frame size still goes in
// place.
TEST(BinarySettings, CommonRecordAndFrameSizeAreRewrittenInPlace) {
  const std::string dir = ScratchDir("rewritecommon");
  const std::string path = dir + "/a.tvst";
  MemoryTarget t = RichTarget();
  RecordCodec codec;
  SettingsSectionRegistry reg;
  RegisterAll(reg, &codec);
  SettingsIndex index;
  BinarySettingsSaver saver(t, reg, index);
  ASSERT_EQ(saver.Save(path), SettingsError::Ok);
  std::vector<uint8_t> expect = ReadFileBytes(path);
  // Both changes are made before the first rewrite. The comparison after rewriting 10000 thus also
  // shows that the new frame size, already in the target, has not reached the file with it.
  t.trackingMode = 3;
  t.sources[0].width = 1280;
  t.sources[0].height = 960;

  struct Case {
    uint16_t tag;
    std::vector<int32_t> record;
  };
  const Case cases[] = {
      {10000, {kBinarySettingsVersion, int32_t(t.sources.size()), t.frameRate, t.playSpeed, 3}},
      {10039, {1280, 960}},
  };
  for (const Case& c : cases) {
    bool whole = true;
    ASSERT_EQ(saver.RewriteSection(path, c.tag, -1, -1, -1, &whole), SettingsError::Ok) << c.tag;
    EXPECT_FALSE(whole) << c.tag;
    int64_t pos = 0;
    ASSERT_TRUE(index.Find(c.tag, -1, -1, -1, &pos));
    // Both records are plain runs of little-endian 32-bit values, so 10000 covers 20 bytes from
    // its position and 10039 covers 8.
    for (size_t i = 0; i < c.record.size(); ++i) platform::StoreLE32(expect.data() + pos + 4 * i, uint32_t(c.record[i]));
    EXPECT_EQ(ReadFileBytes(path), expect) << c.tag;
  }
}

TEST(BinarySettings, RewritesThatCannotBeDoneLeaveTheFileAlone) {
  const std::string dir = ScratchDir("norewrite");
  const std::string path = dir + "/a.tvst";
  const std::string other = dir + "/b.tvst";
  MemoryTarget t = RichTarget();
  RecordCodec codec;
  SettingsSectionRegistry reg;
  RegisterAll(reg, &codec);
  SettingsIndex index;
  BinarySettingsSaver saver(t, reg, index);
  // The order of the two saves matters: the index describes the file saved last. With b saved
  // first, a rewrite of b has to be refused as the wrong file even though its chunks lie at the
  // same places.
  ASSERT_EQ(saver.Save(other), SettingsError::Ok);
  ASSERT_EQ(saver.Save(path), SettingsError::Ok);
  const std::vector<uint8_t> before = ReadFileBytes(path);
  const std::vector<uint8_t> otherBefore = ReadFileBytes(other);
  // Makes the zone record differ from what is on disk, so that a write that should have been
  // refused would alter the bytes and be noticed.
  codec.seeds[KeyOf(1076, {0, 0, -1})] = 0x11;

  struct Case {
    const char* name;
    std::string file;
    uint16_t tag;
    SettingsKeys keys;
    SettingsError expect;
  };
  const Case cases[] = {
      {"missing key", path, 10076, {0, 5, -1}, SettingsError::NotIndexed},
      {"missing tag", path, 10070, {}, SettingsError::NotIndexed},
      {"another file", other, 10076, {0, 0, -1}, SettingsError::WrongFile},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(saver.RewriteSection(c.file, c.tag, c.keys.a, c.keys.b, c.keys.c), c.expect) << c.name;
    EXPECT_EQ(ReadFileBytes(path), before) << c.name;
    EXPECT_EQ(ReadFileBytes(other), otherBefore) << c.name;
  }

  // A section without a codec is not rewritten.
  reg.Register(1076, nullptr);
  EXPECT_EQ(saver.RewriteSection(path, 10076, 0, 0, -1), SettingsError::NoRewrite);
  EXPECT_EQ(ReadFileBytes(path), before);
  // Puts the codec back, so that the next refusal comes from the check of the file and not from a
  // missing codec.
  RegisterAll(reg, &codec);

  // The file changed behind the index's back: the chunk is not where it was.
  std::vector<uint8_t> moved = before;
  // One extra byte at offset 60 moves the later chunks by one. The indexed position of 10076 then
  // no longer follows its chunk header, and writing there would damage the file.
  moved.insert(moved.begin() + 60, uint8_t(0));
  WriteFileBytes(path, moved);
  EXPECT_EQ(saver.RewriteSection(path, 10076, 0, 0, -1), SettingsError::WrongFile);
  EXPECT_EQ(ReadFileBytes(path), moved);
}

TEST(BinarySettings, RecordOfAnotherSizeFallsBackToAFullSave) {
  const std::string dir = ScratchDir("resize");
  const std::string path = dir + "/a.tvst";
  MemoryTarget t = RichTarget();
  RecordCodec codec;
  SettingsSectionRegistry reg;
  RegisterAll(reg, &codec);
  SettingsIndex index;
  BinarySettingsSaver saver(t, reg, index);
  ASSERT_EQ(saver.Save(path), SettingsError::Ok);
  codec.counts[1028] = 9;  // the freehand shape was redrawn with more points
  bool whole = false;
  // A record of a new length cannot go over the old one without running into the next chunk or
  // leaving a gap, so the whole file is written again and the call still returns Ok.
  EXPECT_EQ(saver.RewriteSection(path, 10028, 0, -1, 1, &whole), SettingsError::Ok);
  EXPECT_TRUE(whole);
  std::vector<uint8_t> fresh;
  std::vector<SettingsChunkRef> entries;
  // BuildFile gives the bytes and entries that a complete save of the current target has to
  // produce. The index must match too, because chunks after the longer record have moved.
  ASSERT_EQ(saver.BuildFile(fresh, entries), SettingsError::Ok);
  EXPECT_EQ(ReadFileBytes(path), fresh);
  EXPECT_EQ(index.Entries(), entries);
  SettingsIndex built;
  built.Build(path);
  EXPECT_EQ(built.Entries(), entries);
}

TEST(BinarySettings, FailedSaveLeavesTheOldFile) {
  const std::string dir = ScratchDir("failsave");
  const std::string path = dir + "/a.tvst";
  MemoryTarget t = RichTarget();
  RecordCodec codec;
  SettingsSectionRegistry reg;
  RegisterAll(reg, &codec);
  SettingsIndex index;
  BinarySettingsSaver saver(t, reg, index);
  ASSERT_EQ(saver.Save(path), SettingsError::Ok);
  const std::vector<uint8_t> before = ReadFileBytes(path);

  codec.wrongSizeSection = 1022;  // a section codec that builds a short record
  // Section 1001 comes before 1022 in the file. With its seed changed, a save that overwrote the
  // old file up to the bad record would leave different bytes behind.
  codec.seeds[KeyOf(1001, {})] = 0x42;
  EXPECT_EQ(saver.Save(path), SettingsError::BadRecord);
  EXPECT_EQ(ReadFileBytes(path), before);
  // After a failed save the index stops describing the file, even though the file is intact. It
  // has to be built again, or a save has to succeed, before a rewrite in place.
  EXPECT_FALSE(index.DescribesFile(path));
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  codec.wrongSizeSection = 0;

  // The parent folder does not exist and the saver does not create it, so the save ends at
  // opening.
  EXPECT_EQ(saver.Save(dir + "/missing/a.tvst"), SettingsError::OpenFailed);
  // The target is a folder: rename fails and the written name.tmp goes away.
  std::filesystem::create_directories(dir + "/folder.tvst/x");
  EXPECT_EQ(saver.Save(dir + "/folder.tvst"), SettingsError::RenameFailed);
  EXPECT_FALSE(std::filesystem::exists(dir + "/folder.tvst.tmp"));
}

TEST(BinarySettings, AppendAddsMissingChunksOnly) {
  const std::string dir = ScratchDir("append");
  const std::string path = dir + "/a.tvst";
  MemoryTarget t = RichTarget();
  RecordCodec codec;
  SettingsSectionRegistry reg;
  RegisterAll(reg, &codec);
  SettingsIndex index;
  BinarySettingsSaver saver(t, reg, index);
  ASSERT_EQ(saver.Save(path), SettingsError::Ok);
  const std::vector<uint8_t> before = ReadFileBytes(path);

  // Zone 1 of source 0 is in the file: nothing happens.
  EXPECT_EQ(saver.AppendZoneSection(path, 0, 1, true), SettingsError::Ok);
  EXPECT_EQ(ReadFileBytes(path), before);

  // A new zone with one shape is appended with its shape chunk.
  t.sources[1].zones.push_back({false, {SettingsShapeKind::Rectangle}});
  // Source 1 already has zone 0, so the new zone gets index 1. With false as the last argument,
  // the zone is stored under 10076, and its rectangle follows as a 10027 chunk.
  EXPECT_EQ(saver.AppendZoneSection(path, 1, 1, false), SettingsError::Ok);
  const std::vector<uint8_t> after = ReadFileBytes(path);
  // The growth is two chunks, each with a 6-byte header: 84 bytes for the zone and 36 for the
  // shape, 132 in all.
  ASSERT_EQ(after.size(), before.size() + 6 + 84 + 6 + 36);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
  int64_t pos = 0;
  ASSERT_TRUE(index.Find(10076, 1, 1, -1, &pos));
  // The zone's header starts at the old end of the file, so its record lies 6 bytes further on.
  EXPECT_EQ(pos, int64_t(before.size()) + 6);
  EXPECT_TRUE(index.Find(10027, 1, 1, 0));
  SettingsIndex built;
  built.Build(path);
  // A fresh scan must give the same entries in the same order, so the append has to keep the index
  // up to date by itself.
  EXPECT_EQ(built.Entries(), index.Entries());

  // The experiment visualisation exists, so it is rewritten in place.
  codec.seeds[KeyOf(1091, {})] = 0x5A;
  EXPECT_EQ(saver.StoreExperimentVisualisation(path), SettingsError::Ok);
  EXPECT_EQ(ReadFileBytes(path).size(), after.size());
  ASSERT_TRUE(index.Find(10091, -1, -1, -1, &pos));
  EXPECT_EQ(ReadFileBytes(path)[size_t(pos)], 0x5A);
}

TEST(BinarySettings, AnUnknownIndexedTagHasNoRewrite) {
  const std::string dir = ScratchDir("tag88");
  const std::string path = dir + "/a.tvst";
  MemoryTarget t = RichTarget();
  RecordCodec codec;
  SettingsSectionRegistry reg;
  RegisterAll(reg, &codec);
  SettingsIndex index;
  BinarySettingsSaver saver(t, reg, index);
  std::vector<uint8_t> bytes;
  std::vector<SettingsChunkRef> entries;
  ASSERT_EQ(saver.BuildFile(bytes, entries), SettingsError::Ok);
  // The saver does not write 10088, so the chunk is added by hand behind a complete file, with the
  // marker, the tag and 44 zero bytes.
  platform::ByteWriter w;
  w.PutBytes(bytes.data(), bytes.size());
  w.PutBytes("ZQM_", 4);
  w.PutU16(10088);
  w.PutZeros(44);
  WriteFileBytes(path, w.Buffer());
  ASSERT_EQ(index.Build(path).error, SettingsError::Ok);
  EXPECT_TRUE(index.Find(10088, -1, -1, -1));
  // Being in the index is not enough for a rewrite: the saver must also be able to produce the
  // record. Here the lookup succeeds and the call is still refused, with the file unchanged.
  EXPECT_EQ(saver.RewriteSection(path, 10088, -1, -1, -1), SettingsError::NoRewrite);
  EXPECT_EQ(ReadFileBytes(path), w.Buffer());
}
