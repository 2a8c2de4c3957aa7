// Recordings cut short: the bytes a writer has put in its file when the
// program is killed (the writers flush every frame, so a copy of the file
// taken while the writer is still open is what a kill leaves), with and
// without a torn last chunk, ending right behind the last frame's video
// chunk, in the first segment or in a later one. Both readers find every
// whole frame by walking the file's chunks, decode them, and agree with
// ffprobe on the count; a finished file is never taken for one cut short.
// Each is finished as its writer would have finished it: the same bytes as
// the writer's own file where the kill left every chunk of its frames, and
// headers that give ffprobe the frames and the duration.
#include <gtest/gtest.h>

#include <cerrno>

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "avi/AviCutShort.h"
#include "avi/AviTestFrames.h"
#include "avi/FfmpegAviReader.h"
#include "avi/MjpegAviReader.h"
#include "avi/MjpegAviWriter.h"
#include "avi/Mpeg4AviWriter.h"
#include "platform/FileSteps.h"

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

// How the kill left the file's end.
enum class Tail {
  kWhole,     // behind the last frame's last chunk
  kTorn,      // inside the last frame's video data
  kAtVideoEnd,  // right behind the last frame's video data: its time or data chunk never written
};

struct Case {
  const char* name;
  Codec codec;
  int written;       // frames written before the "kill"
  AviSegmentLimits limits;
  Tail tail;
  int segmentsDone;  // RIFF segments finished before the kill (their index written); -1 at least one
};

int WholeFrames(const Case& c) { return c.written - (c.tail == Tail::kTorn ? 1 : 0); }

// The file of the live writer, which it finished itself after the kill's
// copy was taken.
std::string LivePath(const Case& c) { return ScratchPath(std::string("cut_live_") + c.name + ".avi"); }

// The file as a killed program leaves it: a copy taken while the writer is
// open, after `written` frames; the writer then finishes the original.
std::string KilledRecording(const Case& c) {
  const std::string live = LivePath(c);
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
  // Behind the last frame's video data lie its time chunk (MJPEG, 16 bytes;
  // after the video chunk's pad byte when its size is odd) or its data
  // record (MPEG-4, whose frames are of even size).
  size_t behind = c.codec == Codec::Mjpeg ? 16 : 8 + kRecordSize;
  if (c.codec == Codec::Mjpeg) {
    // The last 00dc chunk that ends, with its pad byte, where the time chunk
    // begins.
    const int64_t timeChunk = int64_t(bytes.size()) - 16;
    EXPECT_EQ(U32At(bytes, timeChunk), platform::FourCC("jqdn"));
    int64_t video = -1;
    for (int64_t p = timeChunk - 8; p >= 0 && video < 0; --p)
      if (U32At(bytes, p) == platform::FourCC("00dc") && p + 8 + U32At(bytes, p + 4) + (U32At(bytes, p + 4) & 1) == timeChunk)
        video = p;
    EXPECT_GE(video, 0);
    behind = size_t(timeChunk - (video + 8 + U32At(bytes, video + 4)));
    behind += 16;
  }
  if (c.tail == Tail::kTorn) bytes.resize(bytes.size() - behind - 40);
  if (c.tail == Tail::kAtVideoEnd) bytes.resize(bytes.size() - behind);
  WriteFile(killed, bytes);
  return killed;
}

// The stream's duration in seconds as ffprobe reads it from the headers;
// -1 when it cannot.
double FfprobeDuration(const std::string& path) {
  QProcess p;
  p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                      QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                                      QStringLiteral("stream=duration"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
                                      QString::fromStdString(path)});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return -1;
  bool ok = false;
  const double d = QString::fromLatin1(p.readAllStandardOutput()).trimmed().toDouble(&ok);
  return ok ? d : -1;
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

const Case kMjpegCases[] = {
    {"mjpeg_first_segment", Codec::Mjpeg, 20, {}, Tail::kWhole, 0},
    {"mjpeg_torn", Codec::Mjpeg, 20, {}, Tail::kTorn, 0},
    {"mjpeg_at_video_end", Codec::Mjpeg, 20, {}, Tail::kAtVideoEnd, 0},
    {"mjpeg_third_segment", Codec::Mjpeg, 20, Frames(8), Tail::kWhole, 2},
    {"mjpeg_third_segment_torn", Codec::Mjpeg, 20, Frames(8), Tail::kTorn, 2},
    {"mjpeg_third_segment_at_video_end", Codec::Mjpeg, 20, Frames(8), Tail::kAtVideoEnd, 2},
};
const Case kMpeg4Cases[] = {
    {"mpeg4_first_segment", Codec::Mpeg4, 30, {}, Tail::kWhole, 0},
    {"mpeg4_torn", Codec::Mpeg4, 30, {}, Tail::kTorn, 0},
    {"mpeg4_at_video_end", Codec::Mpeg4, 30, {}, Tail::kAtVideoEnd, 0},
    {"mpeg4_later_segment", Codec::Mpeg4, 30, Bytes(6000), Tail::kWhole, -1},
    {"mpeg4_later_segment_torn", Codec::Mpeg4, 30, Bytes(6000), Tail::kTorn, -1},
    {"mpeg4_later_segment_at_video_end", Codec::Mpeg4, 30, Bytes(6000), Tail::kAtVideoEnd, -1},
};

}  // namespace

TEST(AviCutShort, MjpegRecordingsKilledMidWayOpenWithEveryWholeFrame) {
  for (const Case& c : kMjpegCases) {
    SCOPED_TRACE(c.name);
    const std::string path = KilledRecording(c);
    const int whole = WholeFrames(c);
    // A frame whose time chunk was never written has no time.
    const int timed = c.written - (c.tail == Tail::kWhole ? 0 : 1);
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
      if (k < timed) {
        ASSERT_EQ(r.ReadFrameTime(uint32_t(k), t), MjpegAviReader::kTimeDone);
        EXPECT_DOUBLE_EQ(t, FrameTime(k));
      } else {
        EXPECT_NE(r.ReadFrameTime(uint32_t(k), t), MjpegAviReader::kTimeDone);
      }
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
  for (const Case& c : kMpeg4Cases) {
    SCOPED_TRACE(c.name);
    const std::string path = KilledRecording(c);
    const int whole = WholeFrames(c);
    // The last frame of a kill right behind its video data has no record.
    const int recorded = c.written - (c.tail == Tail::kWhole ? 0 : 1);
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
      if (k >= recorded) {
        EXPECT_EQ(dataSize, 0u);
        continue;
      }
      ASSERT_EQ(dataSize, kRecordSize);
      EXPECT_EQ(data, Record(k));
    }
    // Played from the start, frame after frame.
    ASSERT_EQ(r.ReadFrameAt(rgb.data(), rgb.size(), data.data(), data.size(), dataSize, 0), FfmpegAviReader::kRead);
    int played = 1;
    while (r.ReadSequentialFrame(rgb.data(), rgb.size(), data.data(), data.size(), dataSize) == FfmpegAviReader::kRead &&
           (dataSize == kRecordSize || played >= recorded)) {
      if (played < recorded) {
        EXPECT_EQ(data, Record(played)) << played;
      }
      EXPECT_LT(MeanError(rgb, played), 12.0) << played;
      ++played;
    }
    EXPECT_EQ(played, whole);
    EXPECT_EQ(FfprobeFrames(path), whole);
  }
}

// Every kill of the tables finished: the writer's own bytes where the kill
// left all of its frames' chunks, and in every case headers from which
// ffprobe reads the frames and the duration, indexes the program's readers
// take without walking, and no temporary file left beside it.
TEST(AviCutShort, KilledRecordingsAreFinishedAsTheirWriterWouldHave) {
  std::vector<Case> all(std::begin(kMjpegCases), std::end(kMjpegCases));
  all.insert(all.end(), std::begin(kMpeg4Cases), std::end(kMpeg4Cases));
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    const std::string path = KilledRecording(c);
    const int whole = WholeFrames(c);
    const AviFinishReport r = FinishCutShortAvi(path);
    ASSERT_EQ(r.result, AviFinishReport::kFinished);
    EXPECT_EQ(r.frames, uint64_t(whole));
    EXPECT_NEAR(r.seconds, whole / 30.0, 1e-3);
    if (c.tail == Tail::kWhole) {
      EXPECT_TRUE(ReadFile(path) == ReadFile(LivePath(c))) << "not the writer's own bytes";
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path + ".tmp")));
    EXPECT_EQ(FfprobeFrames(path), whole);
    EXPECT_NEAR(FfprobeDuration(path), whole / 30.0, 0.5 / 30.0);
    FfmpegAviReader probe(path);
    EXPECT_FALSE(probe.IsCutShort());
    EXPECT_TRUE(probe.HasSuperIndex());
    if (c.codec == Codec::Mpeg4) {
      ASSERT_EQ(probe.GetOpenResult(), FfmpegAviReader::kOpenOk);
      ASSERT_EQ(probe.GetTotalFrames(), uint32_t(whole));
      std::vector<uint8_t> rgb(probe.GetRgbFrameSize()), data(kRecordSize);
      uint32_t dataSize = 0;
      ASSERT_EQ(probe.ReadFrameAt(rgb.data(), rgb.size(), data.data(), data.size(), dataSize, uint32_t(whole - 1)),
                FfmpegAviReader::kRead);
      EXPECT_LT(MeanError(rgb, whole - 1), 12.0);
    } else {
      MjpegAviReader m;
      MjpegAviInfo info;
      ASSERT_EQ(m.Open(path, &info), MjpegAviReader::kOpened);
      EXPECT_FALSE(m.IsCutShort());
      ASSERT_EQ(info.frameCount, uint32_t(whole));
      std::vector<uint8_t> dib(MjpegAviReader::kDibHeaderSize + m.GetFrameSize());
      ASSERT_EQ(m.ReadFrame(uint32_t(whole - 1), dib.data(), dib.size()), MjpegAviReader::kDone);
      EXPECT_LT(MeanError(DibToRgb(dib.data() + MjpegAviReader::kDibHeaderSize), whole - 1), 4.0);
    }
    // Finished once: the file is left alone from then on.
    const std::vector<uint8_t> finished = ReadFile(path);
    EXPECT_EQ(FinishCutShortAvi(path).result, AviFinishReport::kNotCutShort);
    EXPECT_TRUE(ReadFile(path) == finished);
  }
}

// The finished copy replaces the file only whole: a copy that cannot be
// written, a finish that cannot open it and a rename that fails each leave
// the file byte for byte as the kill left it, and no temporary beside it.
TEST(AviCutShort, AFinishThatCannotBeWrittenLeavesTheFileAsItWas) {
  const Case c{"finish_fails", Codec::Mpeg4, 30, {}, Tail::kTorn, 0};
  const std::string path = KilledRecording(c);
  const std::vector<uint8_t> killed = ReadFile(path);
  const std::string tmp = path + ".tmp";
  struct Fault {
    const char* what;
    platform::FileStep step;
    std::string on;
    size_t allowed;
  } faults[] = {
      {"the copy's volume fills up", platform::FileStep::Write, tmp, 4096},
      {"the copy cannot be opened to be finished", platform::FileStep::Create, tmp, 0},
      {"the rename is refused", platform::FileStep::Rename, path, 0},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    platform::SetFileFaultPlanForTesting([&f](platform::FileStep step, const std::string& p, size_t& allowed) {
      if (step != f.step || p != f.on) return 0;
      allowed = f.allowed;
      return ENOSPC;
    });
    EXPECT_EQ(FinishCutShortAvi(path).result, AviFinishReport::kWriteFailed);
    platform::SetFileFaultPlanForTesting(nullptr);
    EXPECT_TRUE(ReadFile(path) == killed);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(tmp)));
  }
  EXPECT_EQ(FinishCutShortAvi(path).result, AviFinishReport::kFinished);
  EXPECT_EQ(FfprobeFrames(path), WholeFrames(c));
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
