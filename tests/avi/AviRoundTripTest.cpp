// Recordings written by the two writers, read back by the program's two
// readers and by ffprobe: frames, frame times, data records, blobs, random
// access and multi-segment files.
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include "avi/AviTestFrames.h"
#include "avi/MjpegAviWriter.h"
#include "avi/Mpeg4AviWriter.h"
#include "avi/FfmpegAviReader.h"
#include "avi/MjpegAviReader.h"

using namespace avitest;

// The units of a test program are compiled together; this file's helpers
// and tests keep to their own namespace.
namespace avi_round_trip_test {

namespace {

// A row of 96 pixels takes 288 bytes, already a multiple of 4, so the delivered rows have no
// padding and a frame is 288 * 64 = 18432 bytes.
constexpr int kW = 96, kH = 64;

// The times start at 0.1 and step by 1 / 29.97 while the file is written at 30 fps. A reader that
// worked the time out from the frame index would give 0 for frame 0 and fail.
double FrameTime(int k) { return 0.1 + k / 29.97; }

// Fills a record from its frame number: Record(2, 3) is 26, 29, 32. The first byte moves by 13 per
// frame, so a record taken from a neighbouring frame does not compare equal.
std::vector<uint8_t> Record(int k, uint32_t size) {
  std::vector<uint8_t> r(size);
  for (uint32_t i = 0; i < size; ++i) r[i] = uint8_t(k * 13 + i * 3);
  return r;
}

// Writes the scenes in full-range YUYV, each with its own time, and returns the path. Failures are
// recorded with EXPECT, so the path comes back even then.
std::string WriteMjpeg(const std::string& name, int frames, AviSegmentLimits limits = {}) {
  const std::string path = ScratchPath(name);
  MjpegAviWriter w(limits);
  MjpegSettings s;
  s.frameRate = 30.0f;
  s.width = kW;
  s.height = kH;
  s.quality = 90;
  EXPECT_EQ(w.Open(path, s), 0);
  for (int k = 0; k < frames; ++k)
    EXPECT_TRUE(w.WriteFrame(RgbTo422(MakeRgbScene(kW, kH, k), kW, kH, true, kYuyv).data(), FrameTime(k)));
  EXPECT_TRUE(w.Close());
  return path;
}

// Takes studio-level UYVY and a data record per frame instead of a time. Scene k goes with
// Record(k, recordSize), which lets the tests tell whether picture and record belong together.
std::string WriteMpeg4(const std::string& name, int frames, const std::vector<uint8_t>& settingsBlob,
                       const std::vector<uint8_t>& dataHeader, uint32_t recordSize, AviSegmentLimits limits = {}) {
  const std::string path = ScratchPath(name);
  Mpeg4AviWriter w(limits);
  Mpeg4Settings s;
  s.frameRate = 25.0f;
  s.width = kW;
  s.height = kH;
  s.bitRate = 4000000;
  EXPECT_EQ(w.Open(path, s, settingsBlob.data(), uint32_t(settingsBlob.size()), dataHeader.data(),
                   uint32_t(dataHeader.size()), recordSize),
            0);
  for (int k = 0; k < frames; ++k)
    EXPECT_TRUE(w.WriteFrame(RgbTo422(MakeRgbScene(kW, kH, k), kW, kH, false, kUyvy).data(),
                             Record(k, recordSize).data()));
  EXPECT_TRUE(w.Close());
  return path;
}

// BGR rows padded to 4 bytes, as the MJPEG reader delivers them, to RGB.
std::vector<uint8_t> DibToRgb(const uint8_t* pixels, int w, int h) {
  // Rounds the row up to a multiple of 4: 97 pixels give 291 bytes, and (291 + 3) & ~3 is 292.
  const size_t pitch = (size_t(w) * 3 + 3) & ~size_t(3);
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) rgb[(size_t(y) * w + x) * 3 + c] = pixels[y * pitch + x * 3 + 2 - c];
  return rgb;
}

void ExpectCloseTo(const std::vector<uint8_t>& got, int k, double meanLimit) {
  const auto want = MakeRgbScene(kW, kH, k);
  // Both codecs lose detail, so the pictures are compared by mean difference and not byte for
  // byte.
  const ImageDiff d = Compare(got.data(), want.data(), want.size());
  EXPECT_LT(d.mean, meanLimit) << "frame " << k;
  // The red block must come back red, the blue one blue.
  const uint8_t* red = &got[(size_t(4) * kW + 4) * 3];
  // The blocks are 24 pixels wide and 16 rows high. Column 4 lies in the red one and column 2 * 96
  // / 4 + 4 = 52 in the blue one, both at row 4, away from the edges where compression blurs
  // colours. Swapped red and blue channels fail the two checks below.
  const uint8_t* blue = &got[(size_t(4) * kW + 2 * kW / 4 + 4) * 3];
  EXPECT_GT(red[0], red[2] + 100) << "frame " << k;
  EXPECT_GT(blue[2], blue[0] + 100) << "frame " << k;
}

// Frames counted and decoded by ffprobe; stderr must stay empty.
void ExpectFfprobeCounts(const std::string& path, int frames, const char* codec) {
  QProcess p;
  p.start("ffprobe", QStringList{"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                 "stream=codec_name,nb_read_frames", "-of", "csv=p=0",
                                 QString::fromStdString(path)});
  // The wait also returns false if ffprobe could not be started, so the test needs it on the
  // search path.
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0);
  // ffprobe can report decoding errors and still exit with 0, so the exit code alone is not
  // enough.
  EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()).toStdString(), "");
  // The output is one line such as mjpeg,9 and trimmed removes its newline.
  EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed().toStdString(),
            std::string(codec) + "," + std::to_string(frames));
}

}  // namespace

TEST(MjpegRoundTrip, FramesAndTimesComeBack) {
  struct Case {
    const char* name;
    int frames;
    AviSegmentLimits limits;
    bool segmented;
  };
  // With at most 4 frames in a segment, 11 frames fall into segments of 4, 4 and 3.
  const Case cases[] = {
      {"rt_mjpeg_one.avi", 9, {}, false},
      {"rt_mjpeg_segments.avi", 11, {avi::kDefaultSegmentBytes, 4}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteMjpeg(c.name, c.frames, c.limits);
    MjpegAviReader r;
    MjpegAviInfo info;
    ASSERT_EQ(r.Open(path, &info), MjpegAviReader::kOpened);
    EXPECT_EQ(info.width, uint32_t(kW));
    EXPECT_EQ(info.height, uint32_t(kH));
    EXPECT_EQ(info.frameCount, uint32_t(c.frames));
    // 30 fps is not a whole number of microseconds per frame: 33333 gives about 30.0003, hence the
    // tolerance.
    EXPECT_NEAR(info.frameRate, 30.0f, 0.01f);
    EXPECT_EQ(info.bytesPerPixel, 3u);
    EXPECT_EQ(info.frameSize, uint32_t(kW * 3 * kH));
    EXPECT_TRUE(r.HasFrameTimes());
    std::vector<uint8_t> dib(MjpegAviReader::kDibHeaderSize + info.frameSize);
    // Out of order on purpose: every frame is found by its index.
    for (int k = c.frames - 1; k >= 0; --k) {
      ASSERT_EQ(r.ReadFrame(uint32_t(k), dib.data(), dib.size()), MjpegAviReader::kDone);
      // The buffer starts with a 40-byte bitmap header: its own size at 0, the width at 4 and the
      // bits per pixel at 14. The pixels follow at 40.
      EXPECT_EQ(platform::LoadLE32(dib.data()), 40u);
      EXPECT_EQ(platform::LoadLE32(dib.data() + 4), uint32_t(kW));
      EXPECT_EQ(platform::LoadLE16(dib.data() + 14), 24);
      ExpectCloseTo(DibToRgb(dib.data() + 40, kW, kH), k, 4.0);
      double t = 0;
      ASSERT_EQ(r.ReadFrameTime(uint32_t(k), t), 0);
      // Exact comparison is right here, because the time is stored as the 8 bytes of the double
      // and is not rounded.
      EXPECT_EQ(t, FrameTime(k));
    }
    EXPECT_EQ(r.ReadFrame(uint32_t(c.frames), dib.data(), dib.size()), MjpegAviReader::kFrameOutOfRange);
    // A buffer one byte short and a null buffer give the same code. The null case passes the full
    // size, so it is the pointer that is refused.
    EXPECT_EQ(r.ReadFrame(0, dib.data(), dib.size() - 1), MjpegAviReader::kNoDestination);
    EXPECT_EQ(r.ReadFrame(0, nullptr, dib.size()), MjpegAviReader::kNoDestination);

    FfmpegAviReader probe(path);
    EXPECT_TRUE(probe.IsMjpeg());
    EXPECT_FALSE(probe.IsMpeg4());
    // The super index is expected in the file of one segment too.
    EXPECT_TRUE(probe.HasSuperIndex());
    ExpectFfprobeCounts(path, c.frames, "mjpeg");
  }
}

TEST(MjpegRoundTrip, ClosedReader) {
  MjpegAviReader r;
  uint8_t buf[64];
  double t;
  // Frames and times have separate codes for a reader that is not open.
  EXPECT_EQ(r.ReadFrame(0, buf, sizeof buf), MjpegAviReader::kNotOpen);
  EXPECT_EQ(r.ReadFrameTime(0, t), MjpegAviReader::kTimeNotOpen);
  // The info pointer may be null, at least when the open fails.
  EXPECT_EQ(r.Open(ScratchPath("does-not-exist.avi"), nullptr), MjpegAviReader::kCannotOpen);
  r.Close();  // safe twice
}

TEST(Mpeg4RoundTrip, FramesRecordsAndBlobsComeBack) {
  struct Case {
    const char* name;
    int frames;
    AviSegmentLimits limits;
  };
  const Case cases[] = {
      {"rt_mpeg4_one.avi", 30, {}},
      {"rt_mpeg4_segments.avi", 30, {21000, 0}},
  };
  // The two blobs differ in content and length, so a mix-up shows. Both lengths are odd, so a pad
  // byte counted as data would show in the sizes below.
  const std::vector<uint8_t> settingsBlob = Record(9, 1001);
  const std::vector<uint8_t> dataHeader = Record(4, 77);
  const uint32_t recordSize = 45;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteMpeg4(c.name, c.frames, settingsBlob, dataHeader, recordSize, c.limits);
    FfmpegAviReader r(path);
    ASSERT_EQ(r.GetOpenResult(), FfmpegAviReader::kOpenOk);
    EXPECT_TRUE(r.IsMpeg4());
    EXPECT_FALSE(r.IsMjpeg());
    EXPECT_TRUE(r.HasFrameData());
    EXPECT_EQ(r.GetTotalFrames(), uint32_t(c.frames));
    EXPECT_EQ(r.GetFramePeriod(), 40000u);
    EXPECT_EQ(r.GetWidth(), uint32_t(kW));
    EXPECT_EQ(r.GetCodec(), avi::kFmp4);
    uint8_t reserved[16];
    r.GetReservedWords(reserved);
    EXPECT_EQ(platform::LoadLE32(reserved), 4u);
    // The size must match before std::equal runs, because that call reads settingsBlob.size()
    // bytes from the reader's pointer.
    ASSERT_EQ(r.GetSettingsBlobSize(), int64_t(settingsBlob.size()));
    EXPECT_TRUE(std::equal(settingsBlob.begin(), settingsBlob.end(), r.GetSettingsBlob()));
    ASSERT_EQ(r.GetDataHeaderBlobSize(), int64_t(dataHeader.size()));
    EXPECT_TRUE(std::equal(dataHeader.begin(), dataHeader.end(), r.GetDataHeaderBlob()));

    // Sequential reading from frame 0.
    std::vector<std::vector<uint8_t>> sequential;
    std::vector<uint8_t> rgb(r.GetRgbFrameSize()), data(recordSize);
    uint32_t dataSize = 0;
    // Reading frame 0 by index sets the position from which the sequential calls go on with frame
    // 1.
    ASSERT_EQ(r.ReadFrameAt(rgb.data(), rgb.size(), data.data(), data.size(), dataSize, 0), 0);
    // A copy is kept, since rgb is overwritten by the next read. These pictures are the reference
    // for random access.
    sequential.push_back(rgb);
    EXPECT_EQ(data, Record(0, recordSize));
    for (int k = 1; k < c.frames; ++k) {
      ASSERT_EQ(r.ReadSequentialFrame(rgb.data(), rgb.size(), data.data(), data.size(), dataSize), 0) << k;
      EXPECT_EQ(dataSize, recordSize);
      EXPECT_EQ(data, Record(k, recordSize)) << k;
      sequential.push_back(rgb);
    }
    EXPECT_EQ(r.ReadSequentialFrame(rgb.data(), rgb.size(), data.data(), data.size(), dataSize),
              FfmpegAviReader::kEndOfFile);
    // Checked against the scenes first, because the later comparisons only show that two ways of
    // reading agree.
    for (int k = 0; k < c.frames; ++k) ExpectCloseTo(sequential[size_t(k)], k, 6.0);

    // Random access returns exactly frame k, from the key frame before it
    // (in the multi-segment file some lie in the previous segment).
    for (int k : {29, 0, 13, 12, 11, 25, 1, 24, 7}) {
      // With key frames at 0, 12 and 24, the order 13, 12, 11 steps back over a key frame, while
      // 25 and 24 come after jumps forward. The result must not depend on where the reader stood
      // before.
      ASSERT_EQ(r.ReadFrameAt(rgb.data(), rgb.size(), data.data(), data.size(), dataSize, uint32_t(k)), 0) << k;
      EXPECT_EQ(rgb, sequential[size_t(k)]) << "frame " << k;
      EXPECT_EQ(data, Record(k, recordSize)) << k;
      // Cleared so that the size left by the call before cannot satisfy the check below.
      dataSize = 0;
      ASSERT_EQ(r.ReadFrameDataAt(data.data(), data.size(), dataSize, uint32_t(k)), 0);
      EXPECT_EQ(dataSize, recordSize);
      EXPECT_EQ(data, Record(k, recordSize)) << k;
      // Reading a record by index also moves the sequential position, so the next one belongs to k
      // + 1. Frame 29 has no successor and is skipped.
      if (k + 1 < c.frames) {
        ASSERT_EQ(r.ReadSequentialFrameData(data.data(), data.size(), dataSize), 0);
        EXPECT_EQ(data, Record(k + 1, recordSize)) << k;
      }
    }
    EXPECT_NE(r.ReadFrameAt(rgb.data(), rgb.size(), data.data(), data.size(), dataSize, uint32_t(c.frames)), 0);
    // Each buffer is made one byte short in turn, with the other left at full size.
    EXPECT_EQ(r.ReadFrameAt(rgb.data(), rgb.size() - 1, data.data(), data.size(), dataSize, 0),
              FfmpegAviReader::kBufferTooSmall);
    EXPECT_EQ(r.ReadFrameAt(rgb.data(), rgb.size(), data.data(), recordSize - 1, dataSize, 0),
              FfmpegAviReader::kBufferTooSmall);
    ExpectFfprobeCounts(path, c.frames, "mpeg4");
  }
}

// The decoder works on several threads, so a picture comes out some packets
// after its own. In a file of several segments (no B-frames, key frames every
// 12 frames, some of them in the segment before their frames) every read
// still gives the picture of the frame asked for: sequential reading gives
// frame k as the k-th, closer to scene k than to its neighbours; random
// access gives the same pixels, and sequential reading after it goes on with
// the very next frames.
TEST(Mpeg4RoundTrip, ThreadedDecodingStaysFrameExactAcrossSegments) {
  const uint32_t recordSize = 16;
  const int frames = 60;
  const std::string path = WriteMpeg4("rt_mpeg4_threads.avi", frames, Record(1, 64), Record(2, 32), recordSize,
                                      {19500, 0});
  FfmpegAviReader r(path);
  ASSERT_EQ(r.GetOpenResult(), FfmpegAviReader::kOpenOk);
  ASSERT_EQ(r.GetTotalFrames(), uint32_t(frames));
  const auto bytes = ReadFile(path);
  const Chunk indx = Find(Walk(bytes), platform::FourCC("indx")).at(0);
  // The entry count of the super index sits 12 bytes from the chunk header. If the byte limit
  // produced a single segment, the test would prove nothing about segment borders, so it stops
  // here.
  ASSERT_GE(U32At(bytes, indx.pos + 12), 2u);  // two segments at least
  uint32_t dataSize = 0;

  std::vector<uint8_t> rgb(r.GetRgbFrameSize()), data(recordSize);
  std::vector<std::vector<uint8_t>> sequential;
  ASSERT_EQ(r.ReadFrameAt(rgb.data(), rgb.size(), data.data(), data.size(), dataSize, 0), 0);
  sequential.push_back(rgb);
  for (int k = 1; k < frames; ++k) {
    ASSERT_EQ(r.ReadSequentialFrame(rgb.data(), rgb.size(), data.data(), data.size(), dataSize), 0) << k;
    EXPECT_EQ(data, Record(k, recordSize)) << k;
    sequential.push_back(rgb);
  }
  EXPECT_EQ(r.ReadSequentialFrame(rgb.data(), rgb.size(), data.data(), data.size(), dataSize),
            FfmpegAviReader::kEndOfFile);
  for (int k = 0; k < frames; ++k) {
    // The temporary scene lives until the end of the whole expression, so its data pointer stays
    // valid during the comparison.
    const double own = Compare(sequential[size_t(k)].data(), MakeRgbScene(kW, kH, k).data(), rgb.size()).mean;
    for (int n : {k - 1, k + 1}) {
      // The first and the last frame have just one neighbour.
      if (n < 0 || n >= frames) continue;
      // From one scene to the next red moves by 5 levels and green by 3 over most of the picture,
      // enough for a picture one frame off to lie nearer to the neighbour.
      EXPECT_LT(own, Compare(sequential[size_t(k)].data(), MakeRgbScene(kW, kH, n).data(), rgb.size()).mean)
          << "frame " << k << " looks like frame " << n;
    }
  }

  // The list mixes long jumps both ways with key frames (24, 36, 0, 12) and the frames just before
  // one (23, 47, 11).
  for (int k : {37, 5, 59, 24, 23, 36, 0, 47, 12, 11, 58}) {
    SCOPED_TRACE(k);
    ASSERT_EQ(r.ReadFrameAt(rgb.data(), rgb.size(), data.data(), data.size(), dataSize, uint32_t(k)), 0);
    EXPECT_EQ(rgb, sequential[size_t(k)]);
    EXPECT_EQ(data, Record(k, recordSize));
    // Follows up to three frames: 37 is followed by 38, 39 and 40, 58 by 59 alone and 59 by none.
    for (int n = k + 1; n < std::min(k + 4, frames); ++n) {
      ASSERT_EQ(r.ReadSequentialFrame(rgb.data(), rgb.size(), data.data(), data.size(), dataSize), 0) << n;
      EXPECT_EQ(rgb, sequential[size_t(n)]) << "next frame " << n;
      EXPECT_EQ(data, Record(n, recordSize)) << n;
    }
  }
  // A record read alone after random access is the next frame's, although
  // the decoder has read past it already.
  ASSERT_EQ(r.ReadFrameAt(rgb.data(), rgb.size(), data.data(), data.size(), dataSize, 30), 0);
  ASSERT_EQ(r.ReadSequentialFrameData(data.data(), data.size(), dataSize), 0);
  EXPECT_EQ(data, Record(31, recordSize));
  // Sequential frames and sequential records share one position. Record 31 has been used up, so
  // the next frame is 32, and frame 31 does not come back.
  ASSERT_EQ(r.ReadSequentialFrame(rgb.data(), rgb.size(), data.data(), data.size(), dataSize), 0);
  EXPECT_EQ(data, Record(32, recordSize));
}

TEST(Mpeg4RoundTrip, FindFrameAcrossSegments) {
  const std::string path = WriteMpeg4("rt_mpeg4_find.avi", 30, {}, {}, 8, {19500, 0});
  const auto bytes = ReadFile(path);
  const auto chunks = Walk(bytes);
  // Walk goes through all segments in file order, so frames[k] is the chunk of frame k in the
  // whole recording.
  const auto frames = Find(chunks, platform::FourCC("00dc"));
  const Chunk indx = Find(chunks, platform::FourCC("indx")).at(0);
  ASSERT_GE(U32At(bytes, indx.pos + 12), 2u);
  const uint32_t first = U32At(bytes, indx.pos + 44);  // frames of segment 0
  // Keeps first - 1 below from wrapping round to a huge unsigned number.
  ASSERT_GT(first, 0u);
  // If segment 0 held 20 frames, for example, frame 20 would open segment 1 and depend on key
  // frame 12.
  ASSERT_NE(first % 12, 0u);  // so its key frame lies in segment 0
  FfmpegAviReader r(path);
  ASSERT_TRUE(r.HasSuperIndex());
  int64_t framePos, keyPos, dataPos;
  uint32_t dataSize;
  // Takes the frames on both sides of the segment border and both ends of the recording.
  for (uint32_t k : {first, first + 1, first - 1, 0u, 29u}) {
    SCOPED_TRACE(k);
    ASSERT_EQ(r.FindFrame(k, framePos, keyPos, dataPos, dataSize), 0);
    // FindFrame gives positions of data, 8 bytes behind the chunk header that Walk reports.
    EXPECT_EQ(framePos, frames[k].pos + 8);
    // The frame's data ends at framePos + size, and 8 more bytes skip the header of the record
    // chunk.
    EXPECT_EQ(dataPos, framePos + frames[k].size + 8);  // no pad byte between
    EXPECT_EQ(dataSize, 8u);
    // For frame 29 this is 29 - 5 = 24.
    EXPECT_EQ(keyPos, frames[k - k % 12].pos + 8);  // key frames every 12 frames
  }
  EXPECT_EQ(r.FindFrame(30, framePos, keyPos, dataPos, dataSize), FfmpegAviReader::kOutOfRange);
  // A segment number past the end is refused with false and not with a result code.
  EXPECT_FALSE(r.LoadSegment(99));
}

}  // namespace avi_round_trip_test
