// Recordings cut short: the bytes a writer has put in its file when the
// program is killed (the writers flush every frame, so a copy of the file
// taken while the writer is still open is what a kill leaves), with and
// without a torn last chunk, in the first segment or in a later one. Both
// readers find every whole frame by walking the file's chunks, decode them,
// and agree with ffprobe on the count; a finished file is never taken for
// one cut short.
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include "avi/AviTestFrames.h"
#include "avi/FfmpegAviReader.h"
#include "avi/MjpegAviReader.h"
#include "avi/MjpegAviWriter.h"
#include "avi/Mpeg4AviWriter.h"

using namespace avitest;

namespace avi_cut_short_test {

namespace {

constexpr int kW = 96, kH = 64;
constexpr uint32_t kRecordSize = 20;

double FrameTime(int k) { return 0.25 + k / 30.0; }

std::vector<uint8_t> Record(int k) {
  std::vector<uint8_t> r(kRecordSize);
  for (uint32_t i = 0; i < kRecordSize; ++i) r[i] = uint8_t(k * 7 + i);
  return r;
}

enum class Codec { Mjpeg, Mpeg4 };

struct Case {
  const char* name;
  Codec codec;
  int written;       // frames written before the "kill"
  AviSegmentLimits limits;
  bool tornTail;     // the last frame's chunk cut in the middle
  int segmentsDone;  // RIFF segments finished before the kill (their index written); -1 at least one
};

// The file as a killed program leaves it: a copy taken while the writer is
// open, after `written` frames; the writer then finishes the original.
std::string KilledRecording(const Case& c) {
  const std::string live = ScratchPath(std::string("cut_live_") + c.name + ".avi");
  const std::string killed = ScratchPath(std::string("cut_") + c.name + ".avi");
  std::vector<uint8_t> bytes;
  if (c.codec == Codec::Mjpeg) {
    MjpegAviWriter w(c.limits);
    MjpegSettings s;
    s.frameRate = 30.0f;
    s.width = kW;
    s.height = kH;
    s.quality = 90;
    EXPECT_EQ(w.Open(live, s), 0);
    for (int k = 0; k < c.written; ++k)
      EXPECT_TRUE(w.WriteFrame(RgbTo422(MakeRgbScene(kW, kH, k), kW, kH, true, kYuyv).data(), FrameTime(k)));
    bytes = ReadFile(live);
    w.Close();
  } else {
    Mpeg4AviWriter w(c.limits);
    Mpeg4Settings s;
    s.frameRate = 30.0f;
    s.width = kW;
    s.height = kH;
    s.bitRate = 4000000;
    const std::vector<uint8_t> blob(10, 3), header(6, 4);
    EXPECT_EQ(w.Open(live, s, blob.data(), 10, header.data(), 6, kRecordSize), 0);
    for (int k = 0; k < c.written; ++k)
      EXPECT_TRUE(w.WriteFrame(RgbTo422(MakeRgbScene(kW, kH, k), kW, kH, false, kUyvy).data(), Record(k).data()));
    bytes = ReadFile(live);
    w.Close();
  }
  // Segments finished before the kill: their RIFF sizes are written, the
  // last one's is not.
  int finished = 0;
  for (int64_t pos = 0; pos + 8 <= int64_t(bytes.size());) {
    const uint32_t size = U32At(bytes, pos + 4);
    if (U32At(bytes, pos) != platform::FourCC("RIFF") || size == 0) break;
    ++finished;
    pos += 8 + size + (size & 1);
  }
  if (c.segmentsDone < 0)
    EXPECT_GE(finished, 1);
  else
    EXPECT_EQ(finished, c.segmentsDone);
  if (c.tornTail) {
    // Into the last frame's video data: behind it lie its time chunk (MJPEG,
    // 16 bytes) or its data record (MPEG-4).
    const size_t behind = c.codec == Codec::Mjpeg ? 16 : 8 + kRecordSize;
    bytes.resize(bytes.size() - behind - 40);
  }
  WriteFile(killed, bytes);
  return killed;
}

int FfprobeFrames(const std::string& path) {
  QProcess p;
  p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                                      QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                                      QStringLiteral("-show_entries"), QStringLiteral("stream=nb_read_frames"),
                                      QStringLiteral("-of"), QStringLiteral("csv=p=0"), QString::fromStdString(path)});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return -1;
  return QString::fromLatin1(p.readAllStandardOutput()).trimmed().toInt();
}

std::vector<uint8_t> DibToRgb(const uint8_t* pixels) {
  const size_t pitch = (size_t(kW) * 3 + 3) & ~size_t(3);
  std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < 3; ++c) rgb[(size_t(y) * kW + x) * 3 + c] = pixels[y * pitch + x * 3 + 2 - c];
  return rgb;
}

double MeanError(const std::vector<uint8_t>& rgb, int k) {
  const std::vector<uint8_t> want = MakeRgbScene(kW, kH, k);
  return Compare(rgb.data(), want.data(), want.size()).mean;
}

AviSegmentLimits Frames(uint32_t n) {
  AviSegmentLimits l;
  l.maxSegmentFrames = n;
  return l;
}
AviSegmentLimits Bytes(uint64_t n) {
  AviSegmentLimits l;
  l.maxSegmentBytes = n;
  return l;
}

}  // namespace

TEST(AviCutShort, MjpegRecordingsKilledMidWayOpenWithEveryWholeFrame) {
  const Case cases[] = {
      {"mjpeg_first_segment", Codec::Mjpeg, 20, {}, false, 0},
      {"mjpeg_torn", Codec::Mjpeg, 20, {}, true, 0},
      {"mjpeg_third_segment", Codec::Mjpeg, 20, Frames(8), false, 2},
      {"mjpeg_third_segment_torn", Codec::Mjpeg, 20, Frames(8), true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = KilledRecording(c);
    const int whole = c.written - (c.tornTail ? 1 : 0);
    MjpegAviReader r;
    MjpegAviInfo info;
    ASSERT_EQ(r.Open(path, &info), MjpegAviReader::kOpened);
    EXPECT_EQ(info.frameCount, uint32_t(whole));
    EXPECT_TRUE(r.HasFrameTimes());
    std::vector<uint8_t> dib(MjpegAviReader::kDibHeaderSize + r.GetFrameSize());
    for (int k = 0; k < whole; ++k) {
      SCOPED_TRACE(k);
      ASSERT_EQ(r.ReadFrame(uint32_t(k), dib.data(), dib.size()), MjpegAviReader::kDone);
      EXPECT_LT(MeanError(DibToRgb(dib.data() + MjpegAviReader::kDibHeaderSize), k), 4.0);
      double t = 0;
      ASSERT_EQ(r.ReadFrameTime(uint32_t(k), t), MjpegAviReader::kTimeDone);
      EXPECT_DOUBLE_EQ(t, FrameTime(k));
    }
    EXPECT_EQ(r.ReadFrame(uint32_t(whole), dib.data(), dib.size()), MjpegAviReader::kFrameOutOfRange);
    // The probe the engine runs first sees the same frames.
    FfmpegAviReader probe(path);
    EXPECT_TRUE(probe.IsMjpeg());
    EXPECT_TRUE(probe.IsCutShort());
    EXPECT_EQ(probe.GetTotalFrames(), uint32_t(whole));
    EXPECT_EQ(FfprobeFrames(path), whole);
  }
}

TEST(AviCutShort, Mpeg4RecordingsKilledMidWayOpenWithEveryWholeFrameAndRecord) {
  const Case cases[] = {
      {"mpeg4_first_segment", Codec::Mpeg4, 30, {}, false, 0},
      {"mpeg4_torn", Codec::Mpeg4, 30, {}, true, 0},
      {"mpeg4_later_segment", Codec::Mpeg4, 30, Bytes(6000), false, -1},
      {"mpeg4_later_segment_torn", Codec::Mpeg4, 30, Bytes(6000), true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = KilledRecording(c);
    const int whole = c.written - (c.tornTail ? 1 : 0);
    FfmpegAviReader r(path);
    ASSERT_EQ(r.GetOpenResult(), FfmpegAviReader::kOpenOk);
    EXPECT_TRUE(r.IsMpeg4());
    EXPECT_TRUE(r.IsCutShort());
    EXPECT_TRUE(r.HasFrameIndex());
    EXPECT_TRUE(r.HasFrameData());
    ASSERT_EQ(r.GetTotalFrames(), uint32_t(whole));
    EXPECT_EQ(r.GetSettingsBlobSize(), 10);
    std::vector<uint8_t> rgb(r.GetRgbFrameSize()), data(kRecordSize);
    uint32_t dataSize = 0;
    // Random access, also to frames between key frames (every 12th is one)
    // and across the walked segments.
    for (int k : {whole - 1, 0, 13, 5, 23, whole - 2}) {
      SCOPED_TRACE(k);
      ASSERT_EQ(r.ReadFrameAt(rgb.data(), rgb.size(), data.data(), data.size(), dataSize, uint32_t(k)),
                FfmpegAviReader::kRead);
      EXPECT_LT(MeanError(rgb, k), 12.0);
      ASSERT_EQ(dataSize, kRecordSize);
      EXPECT_EQ(data, Record(k));
    }
    // Played from the start, frame after frame.
    ASSERT_EQ(r.ReadFrameAt(rgb.data(), rgb.size(), data.data(), data.size(), dataSize, 0), FfmpegAviReader::kRead);
    int played = 1;
    while (r.ReadSequentialFrame(rgb.data(), rgb.size(), data.data(), data.size(), dataSize) == FfmpegAviReader::kRead &&
           dataSize == kRecordSize) {
      EXPECT_EQ(data, Record(played)) << played;
      EXPECT_LT(MeanError(rgb, played), 12.0) << played;
      ++played;
    }
    EXPECT_EQ(played, whole);
    EXPECT_EQ(FfprobeFrames(path), whole);
  }
}

// A finished recording is not taken for one cut short, whichever codec and
// however many segments.
TEST(AviCutShort, FinishedRecordingsAreNotCutShort) {
  for (const Codec codec : {Codec::Mjpeg, Codec::Mpeg4})
    for (const AviSegmentLimits& limits : {AviSegmentLimits{}, codec == Codec::Mjpeg ? Frames(8) : Bytes(6000)}) {
      const std::string path = ScratchPath("cut_finished.avi");
      if (codec == Codec::Mjpeg) {
        MjpegAviWriter w(limits);
        MjpegSettings s;
        s.width = kW;
        s.height = kH;
        ASSERT_EQ(w.Open(path, s), 0);
        for (int k = 0; k < 20; ++k)
          w.WriteFrame(RgbTo422(MakeRgbScene(kW, kH, k), kW, kH, true, kYuyv).data(), FrameTime(k));
        ASSERT_TRUE(w.Close());
        MjpegAviReader m;
        ASSERT_EQ(m.Open(path, nullptr), MjpegAviReader::kOpened);
        EXPECT_EQ(m.GetFrameCount(), 20u);
      } else {
        Mpeg4AviWriter w(limits);
        Mpeg4Settings s;
        s.width = kW;
        s.height = kH;
        s.bitRate = 4000000;
        ASSERT_EQ(w.Open(path, s, nullptr, 0, nullptr, 0, kRecordSize), 0);
        for (int k = 0; k < 30; ++k)
          w.WriteFrame(RgbTo422(MakeRgbScene(kW, kH, k), kW, kH, false, kUyvy).data(), Record(k).data());
        ASSERT_TRUE(w.Close());
      }
      FfmpegAviReader r(path);
      EXPECT_FALSE(r.IsCutShort());
      EXPECT_TRUE(r.HasSuperIndex());
      // (A one-segment MJPEG file keeps its odml header a placeholder.)
      if (codec == Codec::Mpeg4) {
        EXPECT_EQ(r.GetTotalFrames(), 30u);
      }
    }
}

}  // namespace avi_cut_short_test
