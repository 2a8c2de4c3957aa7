/*
 * Checks how the layout of a per-frame data record is described, stored and read back. A layout is
 * built either by adding parts one after another or by decoding a stored header of id and count
 * pairs; MakeBuffers4DynValues then has to run before values are set or a block is loaded. The
 * tests send one full record from a writer through header and block into a reader, compare layouts
 * with hand-computed sizes, and feed in wrong ids, counts, sizes and indexes. Message boxes are
 * caught by a script object, so their texts can be compared.
 */
#include <gtest/gtest.h>

#include "platform/ByteCodec.h"
#include "platform/MessageBox.h"
#include "settings/AviFrameData.h"

namespace {

// Each pair takes two 32-bit integers, so a header is 8 bytes long for each part it names.
std::vector<uint8_t> HeaderOf(const std::vector<std::pair<int32_t, int32_t>>& pairs) {
  platform::ByteWriter w;
  for (auto [id, n] : pairs) {
    w.PutI32(id);
    w.PutI32(n);
  }
  return w.Take();
}

// Time, frame number, two 2-D points, three 3-D points, one word and the
// events 2004, 2006, 2005, 2004, 2007, 2008.
void BuildExample(AviFrameData& d) {
  // The order of these calls is the order of the pairs in the header. The events come after the
  // fixed parts, and the buffers are made last, when the layout is complete.
  d.AddTime();
  d.AddFrameNumber();
  d.Add2DPoints(2);
  d.Add3DPoints(3);
  d.AddWord();
  for (int32_t id : {2004, 2006, 2005, 2004, 2007, 2008}) ASSERT_TRUE(d.AddEvent2header(id));
  d.MakeBuffers4DynValues();
}

}  // namespace

TEST(AviFrameData, ExampleRecordRoundTripsByteExactly) {
  AviFrameData writer;
  BuildExample(writer);
  const std::vector<uint8_t> header = writer.MakeHeader();
  EXPECT_EQ(header, HeaderOf({{2000, 1}, {2001, 1}, {2002, 2}, {2003, 3}, {3000, 1}, {2004, 1}, {2006, 1},
                              {2005, 1}, {2004, 1}, {2007, 1}, {2008, 1}}));
  // Eleven pairs of 8 bytes: five for the fixed parts and six for the events, where the repeated
  // 2004 has a pair of its own.
  EXPECT_EQ(writer.GetHeaderSize(), 88);
  ASSERT_EQ(writer.GetBufferSize(), 184);

  writer.SetTime(123.0);
  writer.SetFrameNumber(234);
  EXPECT_TRUE(writer.Set2DPoint({1.0f, 2.0f}, 0));
  EXPECT_TRUE(writer.Set2DPoint({3.5f, 4.5f}, 1));
  EXPECT_TRUE(writer.Set3DPoint({5, 6, 7}, 2));
  writer.SetWordValue(0xBEEF);
  EXPECT_TRUE(writer.SetZoneEventEntry({2004, 1, 0, 9.5f}, 1));
  EXPECT_TRUE(writer.SetAngleEventEntry({2006, 1, 45.0f, 2.0f}, 0));
  // The zone, angle and head direction setters count positions within their own kind, but this one
  // counts through all events: 2005 is the third event added, hence 2.
  EXPECT_TRUE(writer.SetGenEvent({2005, 1, 12.5f, 3.0f}, 2));
  EXPECT_TRUE(writer.SetHeadDirectionZoneEventEntry({2008, 1, 0, 8.0f}, 0));
  std::vector<uint8_t> block(size_t(writer.GetBufferSize()));
  writer.CopyBufferTo(block.data());

  // Byte layout of the fixed part: time id, padding, the double.
  EXPECT_EQ(platform::LoadLE32(block.data()), 2000u);
  EXPECT_EQ(platform::LoadLE32(block.data() + 4), 0u);
  EXPECT_EQ(platform::LoadLE32(block.data() + 16), 2001u);
  EXPECT_EQ(platform::LoadLE32(block.data() + 20), 234u);

  AviFrameData reader;
  ASSERT_TRUE(reader.DecodeDynHeader(header.data(), header.size()));
  // The decoded header gives the sizes, and the buffer is made from them before the block is
  // loaded into it.
  reader.MakeBuffers4DynValues();
  ASSERT_EQ(reader.GetBufferSize(), 184);
  EXPECT_EQ(reader.GetHeaderSize(), 88);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(reader.GetDynamicEntryOffset(i), writer.GetDynamicEntryOffset(i)) << i;
    EXPECT_EQ(reader.GetDynamicEntryId(i), writer.GetDynamicEntryId(i)) << i;
  }
  EXPECT_EQ(reader.Get3DPointOffset(), writer.Get3DPointOffset());
  EXPECT_EQ(reader.GetWordOffset(), writer.GetWordOffset());
  ASSERT_TRUE(reader.LoadBuffer(block.data(), block.size()));
  EXPECT_EQ(reader.Buffer(), block);
  EXPECT_EQ(reader.MakeHeader(), header);

  EXPECT_EQ(reader.GetTime(), 123.0);
  EXPECT_EQ(reader.GetFrameNumber(), 234);
  EXPECT_EQ(reader.GetPoint(0).x, 1.0f);
  EXPECT_EQ(reader.GetPoint(0).y, 2.0f);
  EXPECT_EQ(reader.GetPoint(1).y, 4.5f);
  EXPECT_EQ(reader.Get3DPoint(2).z, 7.0f);
  EXPECT_EQ(reader.GetWordValue(), 0xBEEF);
  // Per-id positions count separately: the second 2004 is zone entry 1 and
  // dynamic entry 3.
  EXPECT_EQ(reader.GetZoneEventEntry(1).value, 9.5f);
  EXPECT_EQ(reader.GetDynamicEntry(3).value, 9.5f);
  EXPECT_EQ(reader.GetAngleEventEntry(0).measured, 45.0f);
  EXPECT_EQ(reader.GetSpeedEventEntry(0).measured, 12.5f);
  EXPECT_EQ(reader.GetSpeedEventEntry(0).value, 3.0f);
  EXPECT_EQ(reader.GetHeadDirectionZoneEventEntry(0).value, 8.0f);
  EXPECT_EQ(reader.GetEventCount(2004), 2);
  EXPECT_EQ(reader.GetEventCount(2006), 1);
  // An id that is no event gives -1, which keeps it apart from an event that is merely absent.
  EXPECT_EQ(reader.GetEventCount(1999), -1);
  EXPECT_EQ(reader.GetDynamicEntryCount(), 6);
}

TEST(AviFrameData, HeadersDecodeToTheirLayouts) {
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> pairs;
    int blockSize;
    int points2D;
    int dynamic;
  };
  // Time and frame number take 16 + 8 = 24 bytes. A 2-D point adds 12, so three give 60; the 2005
  // entry adds 16 for 40; the 2004 and 2007 entries add 12 each for 48.
  const Case cases[] = {
      {"time and frame only", {{2000, 1}, {2001, 1}}, 24, 0, 0},
      {"stored counts of time and frame are not used", {{2000, 7}, {2001, 0}}, 24, 0, 0},
      {"unknown fixed id is skipped", {{2000, 1}, {2999, 5}, {2001, 1}, {2002, 3}}, 60, 3, 0},
      {"one dynamic entry", {{2000, 1}, {2001, 1}, {2005, 1}}, 40, 0, 1},
      {"fixed id among the dynamic ones is dropped", {{2000, 1}, {2001, 1}, {2004, 1}, {2002, 4}, {2007, 1}}, 48, 0, 2},
      {"empty header", {}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    platform::MessageBoxScript boxes;
    const std::vector<uint8_t> h = HeaderOf(c.pairs);
    AviFrameData d;
    ASSERT_TRUE(d.DecodeDynHeader(h.data(), h.size())) << c.name;
    d.MakeBuffers4DynValues();
    EXPECT_EQ(d.GetBufferSize(), c.blockSize) << c.name;
    EXPECT_EQ(d.Get2DPointCount(), c.points2D) << c.name;
    EXPECT_EQ(d.GetDynamicEntryCount(), c.dynamic) << c.name;
  }
}

TEST(AviFrameData, WrongEventIdsAreReportedAndNotAdded) {
  platform::MessageBoxScript boxes;
  AviFrameData d;
  d.AddTime();
  EXPECT_FALSE(d.AddEvent2header(2009));
  EXPECT_EQ(d.GetDynamicEntryCount(), 0);
  // 2002 is a valid fixed id, but it comes after the first event, where just event ids are
  // accepted.
  const std::vector<uint8_t> h = HeaderOf({{2000, 1}, {2001, 1}, {2004, 1}, {2002, 4}});
  AviFrameData r;
  // A stored header's wrong ids are counted for one report, without a box.
  r.DecodeDynHeader(h.data(), h.size());
  EXPECT_EQ(r.GetWrongEventIdCount(), 1);
  EXPECT_EQ(r.GetFirstWrongEventId(), 2002);
  EXPECT_EQ(r.GetDynamicEntryCount(), 1);
  r.MakeBuffers4DynValues();
  EXPECT_FALSE(r.SetGenEvent({1234, 1, 0, 1}, 0));
  // A 16-byte entry cannot go into a 12-byte slot.
  EXPECT_FALSE(r.SetGenEvent({2005, 1, 0, 1}, 0));
  EXPECT_TRUE(r.SetGenEvent({2004, 1, 0, 1}, 0));
  // The two boxes come from AddEvent2header and from the unknown id 1234. Neither the decoded
  // header nor the entry that is too large for its slot shows one.
  ASSERT_EQ(boxes.Count(), 2);
  EXPECT_EQ(boxes.Texts()[0], "Wrong Event Id in AddEvent2header : Id = 2009!");
  EXPECT_EQ(boxes.Captions()[0], "Error in reading AVI data!");
  EXPECT_EQ(boxes.Texts()[1], "Wrong Struct Id in SetGenEvent : ge->Id = 1234!");
  EXPECT_EQ(boxes.Captions()[1], "Error in making AVI data!");
}

TEST(AviFrameData, StoredSizesBoundWhatIsDecodedAndCopied) {
  AviFrameData d;
  // At 12 bytes a point this count goes far beyond a 32-bit size, so the header must be refused
  // before a size is worked out from it. The negative count below is refused as well.
  const std::vector<uint8_t> huge = HeaderOf({{2000, 1}, {2001, 1}, {2002, 0x7fffffff}});
  EXPECT_FALSE(d.DecodeDynHeader(huge.data(), huge.size()));
  EXPECT_EQ(d.GetBufferSize(), 0);
  const std::vector<uint8_t> negative = HeaderOf({{2000, 1}, {2003, -2}});
  EXPECT_FALSE(d.DecodeDynHeader(negative.data(), negative.size()));
  const std::vector<uint8_t> ok = HeaderOf({{2000, 1}, {2001, 1}, {2002, 2}});
  // The layout needs 24 + 2 * 12 = 48 bytes. A stored block size of 47 is one too few, and exactly
  // 48 is enough.
  EXPECT_FALSE(d.DecodeDynHeader(ok.data(), ok.size(), 47)) << "the stored block is smaller than the layout";
  ASSERT_TRUE(d.DecodeDynHeader(ok.data(), ok.size(), 48));
  d.MakeBuffers4DynValues();
  std::vector<uint8_t> shortBlock(47, 0xAA);
  EXPECT_FALSE(d.LoadBuffer(shortBlock.data(), shortBlock.size()));
  // The refused block was filled with 0xAA, so a time of 0 shows that no part of it was copied.
  EXPECT_EQ(d.GetTime(), 0.0);
  // Indexes outside the layout neither write nor read memory.
  EXPECT_FALSE(d.Set2DPoint({1, 1}, 2));
  EXPECT_FALSE(d.Set2DPoint({1, 1}, -1));
  EXPECT_EQ(d.GetPoint(5).x, 0.0f);
  EXPECT_EQ(d.GetZoneEventEntry(0).id, 0);
}
