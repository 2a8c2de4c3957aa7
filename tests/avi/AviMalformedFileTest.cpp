// Damaged recordings, made by code from good ones: truncated files, zero
// frame times, huge counts and sizes, offsets beyond the file. Each reader
// must refuse them with a result code (or refuse the damaged frame) and
// never read outside the file or its buffers.
#include <gtest/gtest.h>

#include <functional>

#include "avi/AviTestFrames.h"
#include "avi/MjpegAviWriter.h"
#include "avi/Mpeg4AviWriter.h"
#include "avi/FfmpegAviReader.h"
#include "avi/MjpegAviReader.h"

using namespace avitest;
using platform::FourCC;

namespace {

// RgbTo422 takes pixels in pairs, so the width has to be even. kFrames is also the number of
// frames the readers are expected to find.
constexpr int kFileW = 64, kFileH = 48, kFrames = 5;

// Returns the bytes of a sound recording for the cases to damage in memory. It checks with EXPECT
// because the ASSERT macros need a function that returns void.
std::vector<uint8_t> GoodMjpeg() {
  const std::string path = ScratchPath("good_mjpeg.avi");
  MjpegAviWriter w;
  MjpegSettings s;
  s.width = kFileW;
  s.height = kFileH;
  EXPECT_EQ(w.Open(path, s), 0);
  for (int k = 0; k < kFrames; ++k)
    w.WriteFrame(RgbTo422(MakeRgbScene(kFileW, kFileH, k), kFileW, kFileH, true, kYuyv).data(), k * 0.04);
  // The writer's destructor would run only after the returned vector is built, so the recording is
  // closed here, before its bytes are read.
  w.Close();
  return ReadFile(path);
}

std::vector<uint8_t> GoodMpeg4() {
  const std::string path = ScratchPath("good_mpeg4.avi");
  Mpeg4AviWriter w;
  Mpeg4Settings s;
  s.width = kFileW;
  s.height = kFileH;
  // The settings blob is all 33 bytes and the data header the first 20 of the same buffer. Each
  // record has 12 bytes, the size of the data buffer in the reading test below.
  const std::vector<uint8_t> blob(33, 7), record(12, 9);
  EXPECT_EQ(w.Open(path, s, blob.data(), 33, blob.data(), 20, 12), 0);
  for (int k = 0; k < kFrames; ++k)
    w.WriteFrame(RgbTo422(MakeRgbScene(kFileW, kFileH, k), kFileW, kFileH, false, kUyvy).data(), record.data());
  w.Close();
  return ReadFile(path);
}

using Mutation = std::function<void(std::vector<uint8_t>&)>;

// Gives the position of the chunk's header, so its size is at +4 and its data at +8. The result is
// -1 if the file has nth or fewer such chunks.
int64_t PosOf(const std::vector<uint8_t>& f, const char (&tag)[5], int nth = 0) {
  const auto all = Find(Walk(f), FourCC(tag));
  return all.size() > size_t(nth) ? all[size_t(nth)].pos : -1;
}
// Overwrites four bytes in place, so the file keeps its length and later chunks stay where they
// were.
void Put32(std::vector<uint8_t>& f, int64_t pos, uint32_t v) { platform::StoreLE32(&f[size_t(pos)], v); }
Mutation Truncate(double fraction) {
  return [fraction](std::vector<uint8_t>& f) { f.resize(size_t(double(f.size()) * fraction)); };
}
Mutation TruncateTo(size_t n) {
  // The min keeps a short file as it is, since resize to a larger n would append zeros.
  return [n](std::vector<uint8_t>& f) { f.resize(std::min(n, f.size())); };
}
// A field at a byte offset from the start of the nth chunk with this tag.
Mutation Field(const char (&tag)[5], int64_t offset, uint32_t value, int nth = 0) {
  // The mutation runs after this function has returned, so it captures a copy of the tag and not
  // the reference.
  std::string t(tag);
  return [t, offset, value, nth](std::vector<uint8_t>& f) {
    char code[5] = {t[0], t[1], t[2], t[3], 0};
    const auto all = Find(Walk(f), platform::LoadLE32(reinterpret_cast<const uint8_t*>(code)));
    // A fatal failure here leaves just the lambda. The calling test goes on with undamaged bytes,
    // but is already marked as failed.
    ASSERT_GT(all.size(), size_t(nth)) << t;
    Put32(f, all[size_t(nth)].pos + offset, value);
  };
}

// kOpenRefused wants the open to fail. The other two want it to succeed, then either a first
// refused frame at a given index or a frame count held to what the index has.
enum Expect { kOpenRefused, kFrameRefused, kFramesLimited };

struct Case {
  const char* name;
  Mutation mutate;
  Expect expect;
  int frame;  // the damaged frame for kFrameRefused, the frames left for kFramesLimited
};

// Reads every frame the reader admits to, with buffers of the exact sizes.
void ReadAllMjpeg(MjpegAviReader& r, int& refused) {
  // With no spare byte in the buffer, a memory checker can notice a write just past the frame.
  std::vector<uint8_t> dib(MjpegAviReader::kDibHeaderSize + r.GetFrameSize());
  refused = -1;
  // Two indexes past the end are tried as well. Their results do not count as refusals, because
  // line by line only indexes below the frame count are recorded.
  for (uint32_t k = 0; k < r.GetFrameCount() + 2; ++k) {
    const int res = r.ReadFrame(k, dib.data(), dib.size());
    double t;
    r.ReadFrameTime(k, t);
    if (k < r.GetFrameCount() && res != 0 && refused < 0) refused = int(k);
  }
}

}  // namespace

TEST(AviMalformedFiles, MjpegReaderRefusesDamage) {
  const std::vector<uint8_t> good = GoodMjpeg();
  // Offsets count from the chunk header, so 8 + 32 is byte 32 of the data. Index entries start at
  // 32: in ix00 they take 8 bytes, so entry 3 has its offset at 32 + 8 * 3 = 56, and in indx the
  // first entry has its frame count at 44.
  const Case cases[] = {
      {"empty file", TruncateTo(0), kOpenRefused, 0},
      {"11 bytes", TruncateTo(11), kOpenRefused, 0},
      {"cut in the header", TruncateTo(300), kOpenRefused, 0},
      {"cut in the frames", Truncate(0.995), kOpenRefused, 0},
      {"not RIFF", Field("RIFF", 0, FourCC("RIFX")), kOpenRefused, 0},
      {"zero frame time", Field("avih", 8, 0), kOpenRefused, 0},
      {"zero width", Field("avih", 8 + 32, 0), kOpenRefused, 0},
      {"huge height", Field("avih", 8 + 36, 0x7FFFFFFF), kOpenRefused, 0},
      {"hdrl larger than the file", Field("LIST", 4, 0xFFFFFFF0), kOpenRefused, 0},
      {"super index count huge", Field("indx", 12, 0xFFFFFFFF), kOpenRefused, 0},
      {"segment frame count huge", Field("indx", 44, 0x7FFFFFFF), kOpenRefused, 0},
      {"standard index beyond the file", Field("indx", 32, 0xFFFFFF00), kOpenRefused, 0},
      {"standard index base beyond the file", Field("ix00", 20, 0xFFFFFF00), kOpenRefused, 0},
      {"standard index count smaller", Field("ix00", 12, 2), kOpenRefused, 0},
      {"frame offset into the void", Field("ix00", 32 + 8 * 3, 0x100), kFrameRefused, 3},
      {"frame chunk size huge", Field("00dc", 4, 0xFFFFFFF0, 2), kFrameRefused, 2},
      {"frame chunk of another stream", Field("00dc", 0, FourCC("01dc"), 2), kFrameRefused, 2},
      {"frame chunk not compressed video", Field("00dc", 0, FourCC("00db"), 3), kFrameRefused, 3},
      {"frame without start of scan",
       [](std::vector<uint8_t>& f) {
         const int64_t p = PosOf(f, "00dc", 1);
         const uint32_t n = platform::LoadLE32(&f[size_t(p) + 4]);
         // Stopping at i + 1 < n keeps both bytes of the marker inside this chunk. Turning FF DA
         // into FF 00 leaves all sizes and indexes valid, so just the JPEG data is damaged.
         for (uint32_t i = 0; i + 1 < n; ++i)
           if (f[size_t(p) + 8 + i] == 0xFF && f[size_t(p) + 9 + i] == 0xDA) f[size_t(p) + 9 + i] = 0x00;
       },
       kFrameRefused, 1},
      {"frame count above the index", Field("avih", 8 + 16, 0xFFFFFFFF), kFramesLimited, kFrames},
      {"no video stream", Field("strh", 8, FourCC("txts")), kOpenRefused, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case damages its own copy, so no damage carries over to the next.
    std::vector<uint8_t> bytes = good;
    c.mutate(bytes);
    const std::string path = ScratchPath("bad_mjpeg.avi");
    WriteFile(path, bytes);
    MjpegAviReader r;
    MjpegAviInfo info;
    const int opened = r.Open(path, &info);
    if (c.expect == kOpenRefused) {
      EXPECT_NE(opened, 0);
      EXPECT_FALSE(r.IsOpen());
    } else {
      ASSERT_EQ(opened, 0);
      int refused = -1;
      ReadAllMjpeg(r, refused);
      if (c.expect == kFrameRefused) {
        // refused is the first index that failed, so this also proves that the frames before the
        // damaged one could still be read.
        EXPECT_EQ(refused, c.frame);
      }
      if (c.expect == kFramesLimited) {
        EXPECT_EQ(r.GetFrameCount(), uint32_t(c.frame));
        EXPECT_EQ(refused, -1);
      }
    }
    FfmpegAviReader other(path);  // must not trip over the same damage
    (void)other.IsMjpeg();
  }
}

TEST(AviMalformedFiles, FfmpegReaderRefusesDamage) {
  const std::vector<uint8_t> good = GoodMpeg4();
  // The outcomes differ from the MJPEG table in places: a standard index base beyond the file
  // still opens here, and the refusal comes at frame 0.
  const Case cases[] = {
      {"empty file", TruncateTo(0), kOpenRefused, 0},
      {"cut in the header", TruncateTo(200), kOpenRefused, 0},
      {"not AVI", Field("RIFF", 8, FourCC("WAVE")), kOpenRefused, 0},
      {"zero frame time", Field("avih", 8, 0), kOpenRefused, 0},
      {"settings blob larger than the file", Field("JQST", 4, 0x7FFFFFF0), kOpenRefused, 0},
      {"super index count huge", Field("indx", 12, 0xFFFFFFFF), kOpenRefused, 0},
      {"standard index beyond the file", Field("indx", 32, 0xFFFFFF00), kOpenRefused, 0},
      {"standard index base beyond the file", Field("ix00", 20, 0xFFFFFF00), kFrameRefused, 0},
      {"frame offset beyond the file", Field("ix00", 32 + 8 * 2, 0x7FFFFF00), kFrameRefused, 2},
      {"frame size beyond the file", Field("ix00", 36 + 8 * 4, 0x7FFFFF00), kFrameRefused, 4},
      {"record size beyond the file", Field("01jq", 4, 0x7FFFFF00, 3), kFrameRefused, 3},
      {"frame count above the index", Field("dmlh", 8, 0xFFFFFFF0), kFramesLimited, kFrames},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = good;
    c.mutate(bytes);
    const std::string path = ScratchPath("bad_mpeg4.avi");
    WriteFile(path, bytes);
    FfmpegAviReader r(path);
    if (c.expect == kOpenRefused) {
      // The test goes on after a refused open, so the read calls below also run on a reader that
      // has no usable file.
      EXPECT_NE(r.GetOpenResult(), FfmpegAviReader::kOpenOk);
    } else {
      ASSERT_EQ(r.GetOpenResult(), FfmpegAviReader::kOpenOk);
    }
    std::vector<uint8_t> rgb(r.GetRgbFrameSize()), data(12);
    uint32_t dataSize = 0;
    int refused = -1, read = 0;
    for (uint32_t k = 0; k < kFrames + 2; ++k) {
      const int res = r.ReadFrameAt(rgb.data(), rgb.size(), data.data(), data.size(), dataSize, k);
      // The reported size must fit the buffer even when the call fails, as in the case with a huge
      // record size.
      EXPECT_LE(dataSize, data.size());
      if (res == 0) ++read;
      if (k < kFrames && res != 0 && refused < 0) refused = int(k);
      r.ReadFrameDataAt(data.data(), data.size(), dataSize, k);
      EXPECT_LE(dataSize, data.size());
    }
    // Reads on from wherever the calls above left the reader. The loop needs a nonzero result to
    // end, so damage must not keep the reader returning success.
    while (r.ReadSequentialFrame(rgb.data(), rgb.size(), data.data(), data.size(), dataSize) == 0) {
    }
    if (c.expect == kOpenRefused) {
      EXPECT_EQ(read, 0);
    } else if (c.expect == kFrameRefused) {
      EXPECT_EQ(refused, c.frame);
    } else {
      // Seven indexes were tried and exactly five may succeed, although the header claims far
      // more.
      EXPECT_EQ(read, kFrames);
    }
  }
}
