// Structure of the files written by the MJPEG and MPEG-4 AVI writers, read
// back with an independent chunk walk: header values, indexes, segments,
// blobs, pads, and the reporting of failed writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "avi/AviTestFrames.h"
#include "platform/ByteCodec.h"
#include "avi/MjpegAviWriter.h"
#include "avi/Mpeg4AviWriter.h"

using namespace avitest;
using platform::FourCC;

// The units of a test program are compiled together; this file's helpers
// and tests keep to their own namespace.
namespace avi_writer_test {

namespace {

constexpr int kW = 64, kH = 48;

// Writes a closed recording and returns its path. The tests pass it to FileView, which reads the
// bytes without using the program's own readers.
std::string WriteMjpeg(const std::string& name, int frames, float fps, AviSegmentLimits limits = {}) {
  const std::string path = ScratchPath(name);
  MjpegAviWriter w(limits);
  MjpegSettings s;
  s.frameRate = fps;
  s.width = kW;
  s.height = kH;
  EXPECT_EQ(w.Open(path, s), 0);
  for (int k = 0; k < frames; ++k) {
    const auto yuv = RgbTo422(MakeRgbScene(kW, kH, k), kW, kH, true, kYuyv);
    // The added third has no exact binary form, so a time rounded or stored with less precision
    // would not compare equal later.
    EXPECT_TRUE(w.WriteFrame(yuv.data(), 0.04 * k + 1.0 / 3));
  }
  EXPECT_EQ(w.GetTotalFrames(), uint32_t(frames));
  EXPECT_TRUE(w.Close());
  return path;
}

// Record k starts at k * 7 and counts up by one, modulo 256. Size 0 gives an empty vector, used
// for recordings without data.
std::vector<uint8_t> Record(int k, uint32_t size) {
  std::vector<uint8_t> r(size);
  for (uint32_t i = 0; i < size; ++i) r[i] = uint8_t(k * 7 + i);
  return r;
}

std::string WriteMpeg4(const std::string& name, int frames, float fps, const std::vector<uint8_t>& settingsBlob,
                       const std::vector<uint8_t>& dataHeader, uint32_t recordSize, AviSegmentLimits limits = {}) {
  const std::string path = ScratchPath(name);
  Mpeg4AviWriter w(limits);
  Mpeg4Settings s;
  s.frameRate = fps;
  s.width = kW;
  s.height = kH;
  EXPECT_EQ(w.Open(path, s, settingsBlob.data(), uint32_t(settingsBlob.size()), dataHeader.data(),
                   uint32_t(dataHeader.size()), recordSize),
            0);
  for (int k = 0; k < frames; ++k) {
    const auto yuv = RgbTo422(MakeRgbScene(kW, kH, k), kW, kH, false, kUyvy);
    EXPECT_TRUE(w.WriteFrame(yuv.data(), Record(k, recordSize).data()));
  }
  EXPECT_TRUE(w.Close());
  // Asked after Close here and before it in the MJPEG helper, so the count must outlast the
  // closing.
  EXPECT_EQ(w.GetTotalFrames(), uint32_t(frames));
  return path;
}

// A finished file held in memory with its list of chunks. bytes has to stay declared before
// chunks: members are initialised in that order, and the walk reads bytes.
struct FileView {
  std::vector<uint8_t> bytes;
  std::vector<Chunk> chunks;
  explicit FileView(const std::string& path) : bytes(ReadFile(path)), chunks(Walk(bytes)) {}
  // Keeps file order, so index k is the kth such chunk. Callers use at(0) where a chunk must
  // exist, and a missing one then throws and fails the test.
  std::vector<Chunk> Of(const char (&tag)[5]) const { return Find(chunks, FourCC(tag)); }
  uint32_t U32(int64_t pos) const { return U32At(bytes, pos); }
  // RIFF and LIST chunks share their tags, so they are told apart by the type word after the size,
  // such as movi or AVIX.
  std::vector<Chunk> Lists(const char (&type)[5]) const {
    std::vector<Chunk> r;
    for (const Chunk& c : chunks)
      if ((c.tag == FourCC("LIST") || c.tag == FourCC("RIFF")) && c.listType == FourCC(type)) r.push_back(c);
    return r;
  }
};

}  // namespace

TEST(MjpegAviWriter, ShortRecordingHasOneSegmentWithEveryIndex) {
  const int n = 7;
  FileView f(WriteMjpeg("mjpeg_short.avi", n, 25.0f));
  ASSERT_EQ(f.Lists("AVI ").size(), 1u);
  EXPECT_TRUE(f.Lists("AVIX").empty());
  // The size leaves out the RIFF tag and the size field itself, so a file of 1000 bytes would hold
  // 992 here.
  EXPECT_EQ(f.U32(4), f.bytes.size() - 8);  // RIFF size covers the file
  const Chunk avih = f.Of("avih").at(0);
  EXPECT_EQ(f.U32(avih.pos + 8), 40000u);       // microseconds per frame at 25 fps
  EXPECT_EQ(f.U32(avih.pos + 8 + 12), 0x10u);   // has index
  EXPECT_EQ(f.U32(avih.pos + 8 + 16), uint32_t(n));
  EXPECT_EQ(f.U32(avih.pos + 8 + 40), 4u);      // first reserved word
  const Chunk strh = f.Of("strh").at(0);
  EXPECT_EQ(f.U32(strh.pos + 8 + 4), FourCC("mjpg"));
  EXPECT_EQ(f.U32(strh.pos + 8 + 20), 40000u);  // scale
  // Rate divided by scale is the frame rate: 1000000 / 40000 = 25.
  EXPECT_EQ(f.U32(strh.pos + 8 + 24), 1000000u);  // rate
  EXPECT_EQ(f.U32(strh.pos + 8 + 32), uint32_t(n));
  // The code is in capitals in the stream format and in small letters in the stream header. The
  // two are different values when compared.
  EXPECT_EQ(f.U32(f.Of("strf").at(0).pos + 8 + 16), FourCC("MJPG"));

  // The odml placeholder stays JUNK with one segment.
  EXPECT_TRUE(f.Lists("odml").empty());
  const auto frames = f.Of("00dc");
  const auto times = f.Of("jqdn");
  ASSERT_EQ(frames.size(), size_t(n));
  ASSERT_EQ(times.size(), size_t(n));
  for (int k = 0; k < n; ++k) {
    // Each frame is followed, after its pad byte, by its time chunk.
    EXPECT_EQ(times[k].pos, frames[k].pos + 8 + frames[k].size + (frames[k].size & 1));
    EXPECT_EQ(times[k].size, 8u);
    double t;
    // Copied byte by byte, because a chunk's data need not be aligned for a double.
    std::memcpy(&t, &f.bytes[size_t(times[k].pos) + 8], 8);
    EXPECT_EQ(t, 0.04 * k + 1.0 / 3);
    if (frames[k].size & 1) {
      EXPECT_EQ(f.bytes[size_t(frames[k].pos + 8 + frames[k].size)], 0);
    }
  }
  // Index offsets count from the word movi itself, which follows the list's tag and size.
  const int64_t moviType = f.Lists("movi").at(0).pos + 8;
  // Standard index: inside the reserved space, base = movi type, offsets to data.
  const Chunk ix = f.Of("ix00").at(0);
  // The chunk has this size whatever the number of frames. Readers must go by the entry count:
  // with 7 frames just 7 * 8 = 56 bytes hold entries.
  EXPECT_EQ(ix.size, MjpegAviWriter::kStdIndexDataSize);
  EXPECT_EQ(f.U32(ix.pos + 12), uint32_t(n));
  EXPECT_EQ(U64At(f.bytes, ix.pos + 20), uint64_t(moviType));
  for (int k = 0; k < n; ++k) {
    EXPECT_EQ(moviType + f.U32(ix.pos + 32 + 8 * k), frames[k].pos + 8);
    EXPECT_EQ(f.U32(ix.pos + 36 + 8 * k), frames[k].size);  // key frame: bit 31 clear
  }
  // Super index: one entry covering the whole reserved chunk.
  const Chunk indx = f.Of("indx").at(0);
  // The size is fixed as well: a 24-byte head and room for (16376 - 24) / 16 = 1022 entries, of
  // which one is used.
  EXPECT_EQ(indx.size, 16376u);
  EXPECT_EQ(f.U32(indx.pos + 12), 1u);
  EXPECT_EQ(U64At(f.bytes, indx.pos + 32), uint64_t(ix.pos));
  EXPECT_EQ(f.U32(indx.pos + 40), 0x200000u);
  EXPECT_EQ(f.U32(indx.pos + 44), uint32_t(n));
  // idx1 behind the movi list, offsets from the movi type to the chunk header.
  const Chunk idx1 = f.Of("idx1").at(0);
  // An entry is four words: tag, flags, offset and size. Seven frames make 112 bytes.
  ASSERT_EQ(idx1.size, 16u * n);
  for (int k = 0; k < n; ++k) {
    EXPECT_EQ(f.U32(idx1.pos + 8 + 16 * k), FourCC("00dc"));
    // This is the key frame flag. Every MJPEG frame decodes alone, so each one carries it.
    EXPECT_EQ(f.U32(idx1.pos + 12 + 16 * k), 0x10u);
    EXPECT_EQ(moviType + f.U32(idx1.pos + 16 + 16 * k), frames[k].pos);
    EXPECT_EQ(f.U32(idx1.pos + 20 + 16 * k), frames[k].size);
  }
}

// The indexes of a short MJPEG recording compared whole with the layout,
// built here from the frame chunks the walk found: idx1 with every entry
// (the last one included), the standard index head and entries, the super
// index entry.
TEST(MjpegAviWriter, IndexesAreTheLayoutWholeToTheLastEntry) {
  // With one frame the first entry is also the last. Two and nine show that the entries grow in
  // step with the frames.
  for (const int n : {1, 2, 9}) {
    SCOPED_TRACE(n);
    FileView f(WriteMjpeg("mjpeg_index_" + std::to_string(n) + ".avi", n, 30.0f));
    const auto frames = f.Of("00dc");
    ASSERT_EQ(frames.size(), size_t(n));
    const int64_t moviType = f.Lists("movi").at(0).pos + 8;
    platform::ByteWriter idx1;
    idx1.PutU32(FourCC("idx1"));
    idx1.PutU32(16u * uint32_t(n));
    for (const Chunk& c : frames) {
      idx1.PutU32(FourCC("00dc"));
      idx1.PutU32(0x10);
      // Here the offset leads to the chunk header. The standard index below adds 8 to reach the
      // data, so the same frame has different offsets in the two indexes.
      idx1.PutU32(uint32_t(c.pos - moviType));
      idx1.PutU32(c.size);
    }
    const Chunk i1 = f.Of("idx1").at(0);
    // Must hold before the comparison, which takes everything from idx1 to the end of the file as
    // the index.
    ASSERT_EQ(size_t(i1.pos + 8 + i1.size), f.bytes.size()) << "idx1 ends the file";
    EXPECT_EQ(std::vector<uint8_t>(f.bytes.begin() + i1.pos, f.bytes.end()), idx1.Buffer());

    platform::ByteWriter ix;
    ix.PutU32(FourCC("ix00"));
    // States the whole reserved size, although the bytes built here end after the last entry.
    ix.PutU32(MjpegAviWriter::kStdIndexDataSize);
    // The head gives two words per entry, subtype 0 and type 1, an index of chunks. The super
    // index differs in its type.
    ix.PutU16(2);
    ix.PutU8(0);
    ix.PutU8(1);
    ix.PutU32(uint32_t(n));
    ix.PutU32(FourCC("00dc"));
    // The base has 64 bits while the entries have 32, so a segment may start far into the file
    // with small offsets in its index.
    ix.PutU64(uint64_t(moviType));
    ix.PutU32(0);
    for (const Chunk& c : frames) {
      ix.PutU32(uint32_t(c.pos + 8 - moviType));
      ix.PutU32(c.size);
    }
    const Chunk x = f.Of("ix00").at(0);
    // Compares just the part built above, for two frames 8 + 24 + 16 = 48 bytes. What fills the
    // rest of the reserved space is left open.
    EXPECT_EQ(std::vector<uint8_t>(f.bytes.begin() + x.pos, f.bytes.begin() + x.pos + int64_t(ix.Size())),
              ix.Buffer());

    platform::ByteWriter entry;
    entry.PutU64(uint64_t(x.pos));
    entry.PutU32(0x200000);
    entry.PutU32(uint32_t(n));
    const Chunk indx = f.Of("indx").at(0);
    EXPECT_EQ(f.U32(indx.pos + 8 + 4), 1u);
    // The first entry follows the 24-byte head and takes 16 bytes, so it spans data offsets 24 to
    // 40.
    EXPECT_EQ(std::vector<uint8_t>(f.bytes.begin() + indx.pos + 8 + 24, f.bytes.begin() + indx.pos + 8 + 40),
              entry.Buffer());
  }
}

TEST(MjpegAviWriter, SegmentsByFrameCountAndByBytes) {
  struct Case {
    const char* name;
    AviSegmentLimits limits;
    int frames;
    // The exact number of segments, or 0 where it depends on the compressed sizes and the size
    // rules are checked instead.
    uint32_t segments;
  };
  // Ten frames with at most four in a segment make 4, 4 and 2.
  const Case cases[] = {
      {"mjpeg_seg_frames.avi", {avi::kDefaultSegmentBytes, 4}, 10, 3},
      // The 2 MB reserved index space counts, so a limit just above it
      // closes a segment after a few frames.
      {"mjpeg_seg_bytes.avi", {MjpegAviWriter::kStdIndexDataSize + 8 + 6000, 262138}, 12, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileView f(WriteMjpeg(c.name, c.frames, 30.0f, c.limits));
    const auto avix = f.Lists("AVIX");
    const auto ix = f.Of("ix00");
    ASSERT_GE(avix.size(), 1u);
    if (c.segments) {
      EXPECT_EQ(ix.size(), c.segments);
    } else {
      // The frame count alone would keep one segment: the byte limit must
      // have closed some. A segment is closed at the first frame that finds
      // it past the limit, so none outgrows it by more than one frame with
      // its time chunk.
      EXPECT_GE(ix.size(), 2u) << "the byte limit closed no segment";
      uint64_t largestFrame = 0;
      for (const Chunk& fr : f.Of("00dc")) largestFrame = std::max<uint64_t>(largestFrame, fr.size);
      // The bound is checked on the later segments only. The first also holds the file header and
      // idx1.
      for (const Chunk& x : avix) EXPECT_LE(uint64_t(x.size) + 8, c.limits.maxSegmentBytes + largestFrame + 8 + 24);
    }
    // Each segment has one standard index, and the first segment is the one that is not an AVIX.
    ASSERT_EQ(ix.size(), avix.size() + 1);
    EXPECT_EQ(f.Of("idx1").size(), 1u);
    // The old-style index covers the first segment alone and must stand before the second begins,
    // so that a reader without super index support still finds it.
    EXPECT_LT(f.Of("idx1")[0].pos, avix[0].pos);
    const Chunk indx = f.Of("indx").at(0);
    EXPECT_EQ(f.U32(indx.pos + 12), uint32_t(ix.size()));
    uint32_t sum = 0;
    for (size_t s = 0; s < ix.size(); ++s) {
      // Entries are 16 bytes apart: the third, s = 2, has its position at 64 and its frame count
      // at 76, both counted from the chunk header.
      EXPECT_EQ(U64At(f.bytes, indx.pos + 32 + 16 * int64_t(s)), uint64_t(ix[s].pos));
      sum += f.U32(indx.pos + 44 + 16 * int64_t(s));
    }
    // No frame may be lost or counted twice where a segment is closed and the next one opened.
    EXPECT_EQ(sum, uint32_t(c.frames));
    // avih keeps the first segment's frames; dmlh and strh hold them all.
    const uint32_t first = f.U32(indx.pos + 44);
    EXPECT_EQ(f.U32(f.Of("avih")[0].pos + 8 + 16), first);
    EXPECT_EQ(f.Of("idx1")[0].size, 16 * first);
    EXPECT_EQ(f.U32(f.Of("strh")[0].pos + 8 + 32), uint32_t(c.frames));
    // With more than one segment the placeholder has become a real odml list. The short recording
    // above has none.
    ASSERT_EQ(f.Lists("odml").size(), 1u);
    EXPECT_EQ(f.U32(f.Of("dmlh").at(0).pos + 8), uint32_t(c.frames));
    // Every RIFF size covers its segment exactly.
    const auto riffs = f.Lists("AVI ");
    // The first segment must end exactly where the next begins, as a gap would make a reader miss
    // the following RIFF header.
    EXPECT_EQ(riffs[0].pos + 8 + riffs[0].size, avix[0].pos);
    EXPECT_EQ(avix.back().pos + 8 + avix.back().size, int64_t(f.bytes.size()));
  }
}

TEST(Mpeg4AviWriter, HeaderValuesFollowTheFrameRate) {
  struct Case {
    float fps;
    uint32_t usec, scale, rate;
  };
  // The period is cut to whole microseconds, 1000000 / 7.5 = 133333.3 to 133333, while scale and
  // rate keep the exact ratio: 15 / 2 = 7.5.
  const Case cases[] = {{30.0f, 33333, 1, 30}, {25.0f, 40000, 1, 25}, {7.5f, 133333, 2, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps);
    FileView f(WriteMpeg4("mpeg4_rate.avi", 2, c.fps, {}, {}, 0));
    const Chunk avih = f.Of("avih").at(0);
    EXPECT_EQ(f.U32(avih.pos + 8), c.usec);
    // Bytes per second, so 250000 * 8 = 2000000 bits per second.
    EXPECT_EQ(f.U32(avih.pos + 12), 250000u);  // default bit rate / 8
    EXPECT_EQ(f.U32(avih.pos + 20), 0x910u);
    const Chunk strh = f.Of("strh").at(0);
    EXPECT_EQ(f.U32(strh.pos + 12), FourCC("FMP4"));
    EXPECT_EQ(f.U32(strh.pos + 28), c.scale);
    EXPECT_EQ(f.U32(strh.pos + 32), c.rate);
    EXPECT_EQ(f.U32(strh.pos + 48), 0xFFFFFFFFu);
    // This is the number of pixels, 64 * 48 = 3072, and not the size of an unpacked picture.
    EXPECT_EQ(f.U32(f.Of("strf").at(0).pos + 8 + 20), uint32_t(kW * kH));
  }
}

TEST(Mpeg4AviWriter, FramesDataRecordsIndexesAndBlobs) {
  // More than one group of 12, so a second key frame, number 12, falls inside the recording.
  const int n = 15;
  const std::vector<uint8_t> settingsBlob = Record(3, 301);  // odd: padded
  const std::vector<uint8_t> dataHeader = Record(5, 40);
  // Odd, so each record is followed by a pad byte that its size field leaves out. The next frame
  // is found only if that byte is there.
  const uint32_t recordSize = 37;
  FileView f(WriteMpeg4("mpeg4_short.avi", n, 25.0f, settingsBlob, dataHeader, recordSize));
  EXPECT_EQ(f.U32(4), f.bytes.size() - 8);
  // The chunk size must be 301 without the pad byte, or the comparison below would see one byte
  // too many.
  const Chunk jqst = f.Of("JQST").at(0), jqrn = f.Of("JQRN").at(0);
  EXPECT_EQ(std::vector<uint8_t>(f.bytes.begin() + jqst.pos + 8, f.bytes.begin() + jqst.pos + 8 + jqst.size),
            settingsBlob);
  EXPECT_EQ(std::vector<uint8_t>(f.bytes.begin() + jqrn.pos + 8, f.bytes.begin() + jqrn.pos + 8 + jqrn.size),
            dataHeader);
  EXPECT_EQ(f.Lists("JQDN").size(), 1u);
  const auto frames = f.Of("00dc"), records = f.Of("01jq");
  ASSERT_EQ(frames.size(), size_t(n));
  ASSERT_EQ(records.size(), size_t(n));
  const int64_t moviType = f.Lists("movi").at(0).pos + 8;
  const Chunk ix = f.Of("ix00").at(0);
  // Sized to its entries, 24 + 8 * 15 = 144, unlike the MJPEG file's fixed reserved chunk.
  EXPECT_EQ(ix.size, 24u + 8 * n);
  const Chunk idx1 = f.Of("idx1").at(0);
  EXPECT_EQ(idx1.size, 16u * n);
  int keys = 0;
  for (int k = 0; k < n; ++k) {
    EXPECT_EQ(frames[k].size % 2, 0u);                           // rounded up to even
    EXPECT_EQ(records[k].pos, frames[k].pos + 8 + frames[k].size);  // no pad in between
    EXPECT_EQ(records[k].size, recordSize);
    EXPECT_EQ(std::vector<uint8_t>(f.bytes.begin() + records[k].pos + 8,
                                   f.bytes.begin() + records[k].pos + 8 + recordSize),
              Record(k, recordSize));
    // The top bit marks a frame that is not a key frame and the other 31 bits hold the size, so it
    // must be masked off before sizes are compared.
    const uint32_t sizeField = f.U32(ix.pos + 36 + 8 * k);
    EXPECT_EQ(moviType + f.U32(ix.pos + 32 + 8 * k), frames[k].pos + 8);
    EXPECT_EQ(sizeField & 0x7FFFFFFF, frames[k].size);
    const bool key = !(sizeField & 0x80000000u);
    keys += key;
    EXPECT_EQ(key, k % 12 == 0) << k;  // GOP of 12
    EXPECT_EQ(moviType + f.U32(idx1.pos + 16 + 16 * k), frames[k].pos);
    // Both indexes must agree on the key frames, though the marks are opposite: idx1 sets a flag
    // for a key frame and ix00 sets a bit for the others.
    EXPECT_EQ(f.U32(idx1.pos + 12 + 16 * k), key ? 0x10u : 0u);
  }
  EXPECT_EQ(keys, 2);
  // ix00 closes the movi list; idx1 follows it.
  const Chunk movi = f.Lists("movi").at(0);
  EXPECT_EQ(ix.pos + 8 + ix.size, movi.pos + 8 + movi.size);
  EXPECT_EQ(idx1.pos, movi.pos + 8 + movi.size);
  const Chunk indx = f.Of("indx").at(0);
  EXPECT_EQ(f.U32(indx.pos + 12), 1u);
  // The super index counts the 8-byte chunk header too, so it has 152 where the chunk's own size
  // field has 144.
  EXPECT_EQ(f.U32(indx.pos + 40), 32u + 8 * n);
  EXPECT_EQ(f.U32(indx.pos + 44), uint32_t(n));
  // The MPEG-4 file has its odml list even with one segment, where the MJPEG file keeps a
  // placeholder.
  ASSERT_EQ(f.Lists("odml").size(), 1u);
  EXPECT_EQ(f.U32(f.Of("dmlh").at(0).pos + 8), uint32_t(n));
  EXPECT_EQ(f.U32(f.Of("avih").at(0).pos + 8 + 16), uint32_t(n));
}

TEST(Mpeg4AviWriter, EmptyBlobsGiveEmptyChunks) {
  // The chunks must be present with size 0. If they were left out, at(0) would throw.
  FileView f(WriteMpeg4("mpeg4_empty_blobs.avi", 1, 25.0f, {}, {}, 0));
  EXPECT_EQ(f.Of("JQST").at(0).size, 0u);
  EXPECT_EQ(f.Of("JQRN").at(0).size, 0u);
  EXPECT_EQ(f.Of("01jq").at(0).size, 0u);
}

TEST(Mpeg4AviWriter, SegmentsPastTheByteLimit) {
  const int n = 150;
  FileView f(WriteMpeg4("mpeg4_segments.avi", n, 25.0f, Record(1, 10), Record(2, 10), 16, {17900, 0}));
  const auto avix = f.Lists("AVIX");
  const auto ix = f.Of("ix00");
  // Two AVIX segments at least, so that one lies between the first and the last and is closed in
  // the middle of the recording.
  ASSERT_GE(avix.size(), 2u);
  ASSERT_EQ(ix.size(), avix.size() + 1);
  ASSERT_EQ(f.Of("idx1").size(), 1u);
  EXPECT_LT(f.Of("idx1")[0].pos, avix[0].pos);
  const Chunk indx = f.Of("indx").at(0);
  EXPECT_EQ(f.U32(indx.pos + 12), uint32_t(ix.size()));
  uint32_t sum = 0;
  for (size_t s = 0; s < ix.size(); ++s) sum += f.U32(indx.pos + 44 + 16 * int64_t(s));
  EXPECT_EQ(sum, uint32_t(n));
  // The first segment must not be closed before it holds a frame.
  EXPECT_GT(f.U32(indx.pos + 44), 0u);
  EXPECT_EQ(f.U32(f.Of("avih")[0].pos + 8 + 16), f.U32(indx.pos + 44));
  EXPECT_EQ(f.U32(f.Of("dmlh").at(0).pos + 8), uint32_t(n));
  // The walk relies on the sizes of all RIFF and LIST chunks, so finding all 150 frames also shows
  // that the segments join up.
  EXPECT_EQ(f.Of("00dc").size(), size_t(n));
  EXPECT_EQ(avix.back().pos + 8 + avix.back().size, int64_t(f.bytes.size()));
}

TEST(AviWriters, RefuseSettingsThatCannotBeRecorded) {
  MjpegAviWriter mj;
  Mpeg4AviWriter mp;
  const std::string path = ScratchPath("refused.avi");
  struct Case {
    float fps;
    int w, h;
  };
  // Width 63 is refused because two neighbouring pixels share their colour values in 4:2:2. The
  // same writers are used for all the cases, so one refused Open must not let the next succeed.
  for (const Case& c : {Case{0.0f, 64, 48}, Case{-5.0f, 64, 48}, Case{25.0f, 0, 48}, Case{25.0f, 63, 48}}) {
    MjpegSettings ms;
    ms.frameRate = c.fps;
    ms.width = c.w;
    ms.height = c.h;
    EXPECT_NE(mj.Open(path, ms), 0);
    Mpeg4Settings ps;
    ps.frameRate = c.fps;
    ps.width = c.w;
    ps.height = c.h;
    EXPECT_NE(mp.Open(path, ps, nullptr, 0, nullptr, 0, 0), 0);
  }
  MjpegSettings ms;
  ms.width = 64;
  ms.height = 48;
  // The settings are valid this time, so the code must come from the folder that does not exist.
  EXPECT_EQ(mj.Open("/nonexistent-folder/x.avi", ms), MjpegAviWriter::kCannotCreate);
}

// A full disk must be reported: the header write fails on /dev/full, and a
// recording that runs into a file size limit fails its frame writes and
// its close (run in a child so the limit stays there).
TEST(AviWriters, ReportFailedWrites) {
  MjpegSettings ms;
  ms.width = kW;
  ms.height = kH;
  MjpegAviWriter mj;
  // Opening /dev/full succeeds and the writes to it fail for lack of space, so the expected code
  // is that of a failed write and not of a failed creation.
  EXPECT_EQ(mj.Open("/dev/full", ms), MjpegAviWriter::kWriteFailed);
  Mpeg4Settings ps;
  ps.width = kW;
  ps.height = kH;
  Mpeg4AviWriter mp;
  EXPECT_EQ(mp.Open("/dev/full", ps, nullptr, 0, nullptr, 0, 0), Mpeg4AviWriter::kFailed);

  for (int kind = 0; kind < 2; ++kind) {
    SCOPED_TRACE(kind);
    const std::string path = ScratchPath(kind ? "limit_mpeg4.avi" : "limit_mjpeg.avi");
    // The child works on its own copies of both writers. What it opens and breaks does not touch
    // the parent's.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // By default this signal ends the process when a file reaches its size limit. Ignored, it
      // lets the write fail with an error that the writer can report.
      signal(SIGXFSZ, SIG_IGN);
      // Both packed orders take two bytes per pixel, so one buffer serves both writers. The
      // colours do not matter here, just the write results.
      const auto yuyv = RgbTo422(MakeRgbScene(kW, kH, 1), kW, kH, true, kYuyv);
      const std::vector<uint8_t> record(16, 1);
      rlimit lim{};
      bool opened = false;
      if (kind == 0) {
        opened = mj.Open(path, ms) == 0;
        // Counted from what Open has written, with room for the first frames, since a failure at
        // frame 0 already counts as a test failure.
        lim.rlim_cur = lim.rlim_max = rlim_t(mj.GetBytesWritten() + 2 * 1024 * 1024 + 40000);
      } else {
        opened = mp.Open(path, ps, nullptr, 0, nullptr, 0, 16) == 0;
        lim.rlim_cur = lim.rlim_max = 40000;
      }
      // Set after Open so that the header is written without hindrance. Lowering the hard limit
      // cannot normally be undone, one more reason to do it in a child.
      setrlimit(RLIMIT_FSIZE, &lim);
      int failedAt = -1;
      // The bound of 400 ends the loop if no write reports a failure. failedAt then stays -1.
      for (int k = 0; k < 400 && failedAt < 0; ++k) {
        const bool ok = kind == 0 ? mj.WriteFrame(yuyv.data(), k) : mp.WriteFrame(yuyv.data(), record.data());
        if (!ok) failedAt = k;
      }
      const bool closed = kind == 0 ? mj.Close() : mp.Close();
      // The first condition that holds sets the code: a failure at frame 5 followed by a failed
      // close gives 0, while -1 or 0 in failedAt gives 2. _exit leaves out the exit handlers and
      // stream buffers inherited from the parent, which would otherwise run or print twice.
      _exit(!opened ? 1 : failedAt <= 0 ? 2 : closed ? 3 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The exit status has a meaning only after a normal exit. A child ended by a signal fails
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1 open failed, 2 no frame write failed, 3 close reported success";
  }
}

}  // namespace avi_writer_test
