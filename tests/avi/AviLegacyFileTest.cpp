// AVI files built byte by byte as older recordings and other writers hold
// them: AVI 1.0 files with only idx1 (offsets to the chunk header or, as the
// program's older recordings have them, to the data), frames without
// Huffman tables, frames without time chunks, odd-sized frames, other
// codecs, and an odml frame count.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <map>

#include "avi/AviStructure.h"
#include "avi/AviTestFrames.h"
#include "avi/FfmpegAviReader.h"
#include "avi/MjpegAviReader.h"

using namespace avitest;
using platform::ByteWriter;
using platform::FourCC;

namespace {

// Both sides are whole multiples of the 16x8 blocks of a 4:2:2 JPEG, and a row of 80 * 3 = 240
// bytes is already a multiple of 4, so DIB rows carry no padding.
constexpr int kW = 80, kH = 48;

// With a null buffer and size 0, TurboJPEG allocates the output itself, so the bytes are copied
// out before tjFree releases them. DecodeReference calls this again for the same k to get the
// frame a file holds.
std::vector<uint8_t> EncodeJpeg(int k) {
  const auto rgb = MakeRgbScene(kW, kH, k);
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(tj, rgb.data(), kW, 0, kH, TJPF_RGB, &out, &size, TJSAMP_422, 90, 0);
  std::vector<uint8_t> jpeg(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return jpeg;
}

// The same image without its DHT segments.
std::vector<uint8_t> StripHuffmanTables(const std::vector<uint8_t>& j) {
  // The two bytes of the start marker have no length field, so they are copied before the segment
  // walk begins.
  std::vector<uint8_t> out(j.begin(), j.begin() + 2);
  size_t i = 2;
  // The walk stops at the start-of-scan marker (0xDA): behind it lies entropy-coded data that
  // can't be stepped over by segment lengths.
  while (i + 4 <= j.size() && j[i] == 0xFF && j[i + 1] != 0xDA) {
    // The length is big-endian and counts its own two bytes but not the marker, so a segment spans
    // 2 + len bytes: length bytes 00 43 give 67, and the next marker is 69 bytes on.
    const size_t len = size_t(j[i + 2]) << 8 | j[i + 3];
    if (j[i + 1] != 0xC4) out.insert(out.end(), j.begin() + long(i), j.begin() + long(i + 2 + len));
    i += 2 + len;
  }
  out.insert(out.end(), j.begin() + long(i), j.end());
  return out;
}

struct LegacyOptions {
  // Goes into both the stream header's handler and the bitmap header's compression, so the two
  // always agree.
  uint32_t handler = FourCC("MJPG");
  uint32_t flags = avi::kAvifHasIndex;
  uint16_t bitCount = 24;
  uint32_t microSecPerFrame = 33333;
  bool idx1ToData = false;  // older recordings: offsets point at the data
  bool timeChunks = true;
  bool stripTables = false;
  bool oddFrames = false;
  int64_t dmlhFrames = -1;  // adds an odml list when >= 0
};

// RIFF "AVI " and the hdrl list up to the avih chunk's data; returns the
// position of the hdrl size field.
size_t PutFileStart(ByteWriter& b) {
  b.PutU32(FourCC("RIFF"));
  // Stays 0 until the caller patches offset 4 at the end; that fixed offset is right only when the
  // writer was empty on entry.
  b.PutU32(0);
  b.PutU32(FourCC("AVI "));
  b.PutU32(FourCC("LIST"));
  const size_t hdrl = b.Size();
  b.PutU32(0);
  b.PutU32(FourCC("hdrl"));
  b.PutU32(FourCC("avih"));
  // Only the chunk header is written here; the caller must put the main header's 56 bytes next.
  b.PutU32(56);
  return hdrl;
}

// Sizes unknown in advance are written as 0 and patched once the content is there. The idx1
// entries grow in a writer of their own while the frames are written, because the index follows
// the movi list.
std::vector<uint8_t> BuildLegacyAvi(int frames, const LegacyOptions& o) {
  ByteWriter b;
  const size_t hdrl = PutFileStart(b);
  avi::MainHeader mh;
  mh.microSecPerFrame = o.microSecPerFrame;
  mh.flags = o.flags;
  mh.totalFrames = uint32_t(frames);
  mh.width = kW;
  mh.height = kH;
  avi::PutMainHeader(b, mh);
  b.PutU32(FourCC("LIST"));
  const size_t strl = b.Size();
  b.PutU32(0);
  b.PutU32(FourCC("strl"));
  b.PutU32(FourCC("strh"));
  b.PutU32(56);
  avi::StreamHeader sh;
  sh.handler = o.handler;
  sh.scale = 1;
  sh.rate = 30;
  avi::PutStreamHeader(b, sh);
  b.PutU32(FourCC("strf"));
  b.PutU32(40);
  avi::BitmapInfo bi;
  bi.width = kW;
  bi.height = kH;
  bi.bitCount = o.bitCount;
  bi.compression = o.handler;
  avi::PutBitmapInfo(b, bi);
  // A size counts what lies behind its own 4-byte field, hence the - 4. The same sum closes the
  // hdrl and movi lists.
  b.PatchU32(strl, uint32_t(b.Size() - strl - 4));
  if (o.dmlhFrames >= 0) {
    b.PutU32(FourCC("LIST"));
    // List type (4), the dmlh chunk header (8) and its data (248), which is the 4-byte frame count
    // and 244 zeros.
    b.PutU32(4 + 8 + 248);
    b.PutU32(FourCC("odml"));
    b.PutU32(FourCC("dmlh"));
    b.PutU32(248);
    b.PutU32(uint32_t(o.dmlhFrames));
    b.PutZeros(244);
  }
  b.PatchU32(hdrl, uint32_t(b.Size() - hdrl - 4));
  b.PutU32(FourCC("LIST"));
  const size_t movi = b.Size();
  b.PutU32(0);
  b.PutU32(FourCC("movi"));
  // Index offsets count from the movi type code, not from the start of the file. The first frame's
  // chunk header is therefore at offset 4, and its data at 12.
  const size_t moviType = movi + 4;
  ByteWriter idx;
  for (int k = 0; k < frames; ++k) {
    std::vector<uint8_t> jpeg = EncodeJpeg(k);
    if (o.stripTables) jpeg = StripHuffmanTables(jpeg);
    // Only even sizes grow, so every frame ends up odd and needs a pad byte. The added byte is 0
    // and lies behind the JPEG's own data.
    if (o.oddFrames && jpeg.size() % 2 == 0) jpeg.push_back(0xD9 - 0xD9);  // one trailing byte
    // The entry has to be made before the chunk is written, while b.Size() is still the position
    // of the chunk's header.
    idx.PutU32(FourCC("00dc"));
    idx.PutU32(0x10);
    idx.PutU32(uint32_t(b.Size() - moviType + (o.idx1ToData ? 8 : 0)));
    idx.PutU32(uint32_t(jpeg.size()));
    b.PutU32(FourCC("00dc"));
    b.PutU32(uint32_t(jpeg.size()));
    b.PutBytes(jpeg.data(), jpeg.size());
    // The pad byte is counted neither in the chunk's size nor in the index entry, but it does move
    // the next chunk's offset.
    if (jpeg.size() & 1) b.PutU8(0);
    // Time chunks get no idx1 entry; they are found only by their place behind the video chunk.
    if (o.timeChunks) {
      b.PutU32(FourCC("jqdn"));
      b.PutU32(8);
      b.PutF64(0.5 * k);
    }
  }
  b.PatchU32(movi, uint32_t(b.Size() - movi - 4));
  b.PutU32(FourCC("idx1"));
  b.PutU32(uint32_t(idx.Size()));
  b.PutBytes(idx.Buffer().data(), idx.Size());
  // The RIFF size leaves out the 8 bytes of its own chunk header.
  b.PatchU32(4, uint32_t(b.Size() - 8));
  return b.Take();
}

// Always decodes the frame with its tables and without a trailing byte, so the stripped and
// odd-sized cases must give the same pixels as the plain one.
std::vector<uint8_t> DecodeReference(int k) {
  // What TurboJPEG makes of the original frame, in the reader's DIB layout.
  const auto jpeg = EncodeJpeg(k);
  tjhandle tj = tjInitDecompress();
  const int pitch = (kW * 3 + 3) & ~3;
  std::vector<uint8_t> out(size_t(pitch) * kH);
  tjDecompress2(tj, jpeg.data(), jpeg.size(), out.data(), kW, pitch, kH, TJPF_BGR, 0);
  tjDestroy(tj);
  return out;
}

}  // namespace

TEST(AviLegacyFiles, IndexConventionsTablesAndTimeChunks) {
  struct Case {
    const char* name;
    LegacyOptions options;
    bool frameTimes;
    uint32_t frameCount;
  };
  LegacyOptions headerOffsets;
  LegacyOptions dataOffsets;
  dataOffsets.idx1ToData = true;
  LegacyOptions noTables;
  noTables.stripTables = true;
  LegacyOptions noTimes;
  noTimes.timeChunks = false;
  LegacyOptions odd;
  odd.oddFrames = true;
  LegacyOptions lower;
  lower.handler = FourCC("mjpg");
  LegacyOptions ffds;
  ffds.handler = FourCC("ffds");
  LegacyOptions odmlCount;
  odmlCount.dmlhFrames = 3;  // only read from an OpenDML file; avih counts here
  const Case cases[] = {
      {"idx1 to chunk headers", headerOffsets, true, 6},
      {"idx1 to chunk data (older recordings)", dataOffsets, true, 6},
      {"frames without Huffman tables", noTables, true, 6},
      {"no time chunks", noTimes, false, 6},
      {"odd frame sizes", odd, true, 6},
      {"codec mjpg", lower, true, 6},
      {"codec ffds", ffds, true, 6},
      {"odml list in an AVI 1.0 file", odmlCount, true, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = ScratchPath("legacy.avi");
    WriteFile(path, BuildLegacyAvi(6, c.options));
    MjpegAviReader r;
    MjpegAviInfo info;
    ASSERT_EQ(r.Open(path, &info), MjpegAviReader::kOpened);
    EXPECT_EQ(info.frameCount, c.frameCount);
    EXPECT_NEAR(info.frameRate, 30.0f, 0.001f);
    EXPECT_EQ(r.HasFrameTimes(), c.frameTimes);
    std::vector<uint8_t> dib(MjpegAviReader::kDibHeaderSize + info.frameSize);
    for (uint32_t k = 0; k < info.frameCount; ++k) {
      ASSERT_EQ(r.ReadFrame(k, dib.data(), dib.size()), MjpegAviReader::kDone) << k;
      const auto want = DecodeReference(int(k));
      // Skips the 40-byte DIB header. The pixels must match exactly, with no tolerance for
      // decoding differences.
      EXPECT_TRUE(std::equal(want.begin(), want.end(), dib.begin() + 40)) << "frame " << k;
      // Starts at -1 because frame 0's time is 0: a read that reports success without setting t
      // would otherwise pass.
      double t = -1;
      EXPECT_EQ(r.ReadFrameTime(k, t), c.frameTimes ? 0 : MjpegAviReader::kNoFrameTime);
      if (c.frameTimes) {
        EXPECT_EQ(t, 0.5 * k);
      }
    }
  }
}

// Each case changes one field of options that the reader accepts in the test above, so the result
// code can be tied to that field. A refused file must also leave the reader closed.
TEST(AviLegacyFiles, RefusedHeaders) {
  struct Case {
    const char* name;
    LegacyOptions options;
    int result;
  };
  LegacyOptions xvid;
  xvid.handler = FourCC("XVID");
  LegacyOptions noIndexFlag;
  noIndexFlag.flags = 0;
  LegacyOptions gray;
  gray.bitCount = 8;
  LegacyOptions zeroPeriod;
  zeroPeriod.microSecPerFrame = 0;
  const Case cases[] = {
      {"other codec", xvid, MjpegAviReader::kWrongCodec},
      {"no index flag", noIndexFlag, MjpegAviReader::kNoIndexFlag},
      {"8 bits per pixel", gray, MjpegAviReader::kNot24Bit},
      {"zero frame time", zeroPeriod, MjpegAviReader::kBadHeaderValues},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = ScratchPath("legacy_refused.avi");
    WriteFile(path, BuildLegacyAvi(3, c.options));
    MjpegAviReader r;
    EXPECT_EQ(r.Open(path, nullptr), c.result);
    EXPECT_FALSE(r.IsOpen());
  }
}

// The segment inserted when a frame has no tables is exactly the standard
// one: with it, the stripped frame decodes like the original.
TEST(AviLegacyFiles, StandardHuffmanSegmentMatchesTheEncoderTables) {
  const auto jpeg = EncodeJpeg(2);
  const auto stripped = StripHuffmanTables(jpeg);
  // Makes sure there were tables to strip; otherwise the case without Huffman tables would test
  // nothing.
  ASSERT_LT(stripped.size(), jpeg.size());
  const uint8_t* dht = MjpegAviReader::StandardHuffmanSegment();
  EXPECT_EQ(dht[0], 0xFF);
  EXPECT_EQ(dht[1], 0xC4);
  // The stored length leaves out the 2-byte marker, while the segment size includes it.
  EXPECT_EQ((dht[2] << 8 | dht[3]) + 2, int(MjpegAviReader::kHuffmanSegmentSize));
  // TurboJPEG writes the standard tables; split its DHT segments into
  // tables (class/id byte, 16 counts, values) and join them in the
  // segment's order: DC 0, DC 1, AC 0, AC 1.
  std::map<int, std::vector<uint8_t>> tables;
  for (size_t i = 2; i + 4 <= jpeg.size() && jpeg[i + 1] != 0xDA;) {
    const size_t len = size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
    if (jpeg[i + 1] == 0xC4) {
      // One DHT segment may hold several tables back to back. Each takes 1 + 16 + n bytes, n being
      // the sum of its 16 counts: a table of 12 values is 29 bytes long.
      for (size_t t = i + 4; t < i + 2 + len;) {
        size_t n = 0;
        for (int c = 1; c <= 16; ++c) n += jpeg[t + size_t(c)];
        tables[jpeg[t]] = std::vector<uint8_t>(jpeg.begin() + long(t), jpeg.begin() + long(t + 17 + n));
        t += 17 + n;
      }
    }
    i += 2 + len;
  }
  std::vector<uint8_t> joined;
  // A table the encoder did not write would come out empty here, and the comparison below would
  // fail.
  for (int id : {0x00, 0x01, 0x10, 0x11}) joined.insert(joined.end(), tables[id].begin(), tables[id].end());
  EXPECT_EQ(joined, std::vector<uint8_t>(dht + 4, dht + MjpegAviReader::kHuffmanSegmentSize));
}

// Odd-sized JQST/JQRN blobs: the writer pads them as RIFF wants, older
// recordings put the next chunk right behind them. Both read exactly.
TEST(AviLegacyFiles, OddBlobsWithAndWithoutPadByte) {
  // Both lengths are odd, so each blob tests the step to whatever follows it: the second blob,
  // then the odml list.
  const std::vector<uint8_t> settings = {1, 2, 3, 4, 5}, header = {9, 8, 7};
  for (bool pad : {true, false}) {
    SCOPED_TRACE(pad ? "padded" : "unpadded");
    ByteWriter b;
    const size_t hdrl = PutFileStart(b);
    avi::MainHeader mh;
    mh.microSecPerFrame = 40000;
    mh.width = kW;
    mh.height = kH;
    mh.reserved[1] = 0x3F800000;  // 1.0f
    avi::PutMainHeader(b, mh);
    // Here strh lies directly in hdrl, with no strl list around it and no strf chunk.
    b.PutU32(FourCC("strh"));
    b.PutU32(56);
    avi::StreamHeader sh;
    sh.handler = FourCC("FMP4");
    sh.suggestedBufferSize = 1234;
    avi::PutStreamHeader(b, sh);
    b.PutU32(FourCC("LIST"));
    const size_t jqdn = b.Size();
    b.PutU32(0);
    b.PutU32(FourCC("JQDN"));
    for (const auto* blob : {&settings, &header}) {
      b.PutU32(blob == &settings ? FourCC("JQST") : FourCC("JQRN"));
      b.PutU32(uint32_t(blob->size()));
      b.PutBytes(blob->data(), blob->size());
      if (pad) b.PutU8(0);
    }
    // The list's size follows the padding: 4 + 13 + 11 = 28 bytes unpadded, 30 padded.
    b.PatchU32(jqdn, uint32_t(b.Size() - jqdn - 4));
    b.PutU32(FourCC("LIST"));
    b.PutU32(4 + 8 + 248);
    b.PutU32(FourCC("odml"));
    b.PutU32(FourCC("dmlh"));
    b.PutU32(248);
    b.PutU32(77);
    b.PutZeros(244);
    b.PatchU32(hdrl, uint32_t(b.Size() - hdrl - 4));
    b.PutU32(FourCC("LIST"));
    // An empty movi list, just its type code: the frame count expected below can't come from
    // counting chunks.
    b.PutU32(4);
    b.PutU32(FourCC("movi"));
    b.PatchU32(4, uint32_t(b.Size() - 8));
    const std::string path = ScratchPath("blobs.avi");
    WriteFile(path, b.Take());
    FfmpegAviReader r(path);
    EXPECT_TRUE(r.IsMpeg4());
    EXPECT_EQ(r.GetSuggestedBufferSize(), 1234u);
    EXPECT_EQ(r.GetTotalFrames(), 77u);  // the dmlh behind the blobs was found
    ASSERT_EQ(r.GetSettingsBlobSize(), 5);
    EXPECT_TRUE(std::equal(settings.begin(), settings.end(), r.GetSettingsBlob()));
    ASSERT_EQ(r.GetDataHeaderBlobSize(), 3);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), r.GetDataHeaderBlob()));
    uint8_t reserved[16];
    r.GetReservedWords(reserved);
    // The reserved words are copied out as 16 bytes, so reserved[1] is at offset 4, little-endian.
    EXPECT_EQ(platform::LoadLE32(reserved + 4), 0x3F800000u);
    EXPECT_FALSE(r.HasSuperIndex());
    EXPECT_FALSE(r.HasFrameData());
  }
}
