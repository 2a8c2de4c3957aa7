// AVI recording and playback against the bare codecs on the same 640x480
// frames: the writers' container cost over TurboJPEG and libavcodec, the
// readers' cost over TurboJPEG decoding and a plain libav read loop, and
// the FFmpeg reader against OpenCV's video capture. Wall-clock time: the
// capture decodes on several threads.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#ifdef MORVEXA_HAVE_VIDEOIO
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#endif

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchCommon.h"
#include "avi/MjpegAviWriter.h"
#include "avi/Mpeg4AviWriter.h"
#include "avi/FfmpegAviReader.h"
#include "avi/MjpegAviReader.h"

namespace {

// Runs AVI writers and readers on a cycle of 24 synthetic frames held in memory, and sets bare
// TurboJPEG, libavcodec and libavformat loops beside them. GetScenes builds the frames once;
// MjpegFile and Mpeg4File each write a 120-frame file on first use, which the reader benchmarks
// then share. Those first calls come before the timed loops, so generating input stays out of the
// figures. The plane and stride arithmetic relies on an even kW and on rows without padding.
constexpr int kW = 640, kH = 480, kScenes = 24;

// Files go to MORVEXA_BENCH_DIR (default /tmp): a memory file system there
// separates the container work from the disk.
std::string BenchPath(const char* name) {
  const char* dir = std::getenv("MORVEXA_BENCH_DIR");
  return std::string(dir ? dir : "/tmp") + "/morvexa_bench_" + name;
}

// Saturates before the cast, because converting an out-of-range double to uint8_t is undefined.
// Fractions are cut off, so 176.9 gives 176.
uint8_t Clamp(double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Moving gradients with some texture: a camera-like scene, packed 4:2:2.
struct Scenes {
  // The same scene in three layouts, indexed by k. The two 4:2:2 forms hold identical samples in
  // swapped byte order; bgr is built from the luma value alone, so its colours differ from theirs.
  std::vector<std::vector<uint8_t>> yuyv, uyvy, bgr;
  Scenes() {
    for (int k = 0; k < kScenes; ++k) {
      std::vector<uint8_t> a(size_t(kW) * kH * 2), b(a.size()), c(size_t(kW) * kH * 3);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          // Each step of k moves the pattern 3 pixels left and 2 down, so successive frames differ
          // as in a moving picture. The value stays within 50 to 176: 110 plus or minus 60, plus a
          // texture term of 0 to 6.
          const double v = 110 + 60 * std::sin((x + 3 * k) * 0.05) * std::cos((y - 2 * k) * 0.04) + ((x * y) % 7);
          const size_t i = (size_t(y) * kW + x) * 2;
          a[i] = Clamp(v);
          // The byte after each luma sample is chroma: Cb at even x, Cr at odd x. Both come from
          // one formula that stays between 98 and 158.
          a[i + 1] = Clamp(128 + 30 * std::sin((x + y + k) * 0.01));
          // UYVY puts chroma first, so each byte pair is the YUYV pair reversed.
          b[i] = a[i + 1];
          b[i + 1] = a[i];
          uint8_t* p = &c[(size_t(y) * kW + x) * 3];
          p[0] = Clamp(v + 20);
          p[1] = Clamp(v);
          p[2] = Clamp(v - 20);
        }
      yuyv.push_back(std::move(a));
      uyvy.push_back(std::move(b));
      bgr.push_back(std::move(c));
    }
  }
};
const Scenes& GetScenes() {
  // Built on the first call and kept until exit; callers may hold the reference and pointers into
  // the frames.
  static const Scenes s;
  return s;
}

MjpegSettings MjSettings() {
  MjpegSettings s;
  s.frameRate = 30;
  s.width = kW;
  s.height = kH;
  // Must equal the 75 passed to TurboJPEG in CompressYuyv and BM_RawTjCompress2, or the writer and
  // the bare encoders would do different amounts of work.
  s.quality = 75;
  return s;
}
Mpeg4Settings MpSettings() {
  Mpeg4Settings s;
  s.frameRate = 30;
  s.width = kW;
  s.height = kH;
  return s;
}

// Splits a packed Y0 Cb Y1 Cr frame into planes and encodes them, as the
// MJPEG writer does; returns the JPEG size.
unsigned long CompressYuyv(tjhandle tj, const uint8_t* f, std::vector<uint8_t>& planes, std::vector<uint8_t>& out) {
  // The three planes lie back to back in one buffer: 307,200 bytes of Y, then 153,600 each of Cb
  // and Cr. planes must therefore hold kW * kH * 2 bytes.
  uint8_t* y = planes.data();
  uint8_t* cb = y + kW * kH;
  uint8_t* cr = cb + kW / 2 * kH;
  // Each group of four bytes carries two pixels. For i = 1, bytes 4 to 7 go to y[2], cb[1], y[3]
  // and cr[1]. Rows have no padding, so one loop covers the whole frame.
  for (size_t i = 0; i < size_t(kW / 2) * kH; ++i) {
    y[2 * i] = f[4 * i];
    cb[i] = f[4 * i + 1];
    y[2 * i + 1] = f[4 * i + 2];
    cr[i] = f[4 * i + 3];
  }
  const unsigned char* src[3] = {y, cb, cr};
  const int strides[3] = {kW, kW / 2, kW / 2};
  unsigned char* o = out.data();
  unsigned long len = out.size();
  // TJFLAG_NOREALLOC forbids TurboJPEG to grow the buffer, so out must already have the worst-case
  // size from tjBufSize. len is overwritten with the actual JPEG size.
  tjCompressFromYUVPlanes(tj, src, kW, strides, kH, TJSAMP_422, &o, &len, 75, TJFLAG_NOREALLOC);
  return len;
}

// ---- MJPEG writing ----

void BM_MjpegWriter(benchmark::State& state) {
  const Scenes& sc = GetScenes();
  MjpegAviWriter w;
  w.Open(BenchPath("mjpeg_w.avi"), MjSettings());
  int k = 0;
  for (auto _ : state) {
    // Starts the file afresh every 3000 frames, 100 seconds at 30 fps, so its size stays bounded
    // however many iterations run. Closing and reopening happen with the timer paused.
    if (w.GetTotalFrames() >= 3000) {
      state.PauseTiming();
      w.Close();
      w.Open(BenchPath("mjpeg_w.avi"), MjSettings());
      state.ResumeTiming();
    }
    const uint8_t* frame = sc.yuyv[size_t(k % kScenes)].data();
    // k was already used to pick the frame, so raising it here only affects the timestamp: the
    // first frame gets 1/30 s. k is not reset when the file is reopened, so times keep rising
    // across files.
    if (!w.WriteFrame(frame, ++k / 30.0)) state.SkipWithError("write failed");
  }
  w.Close();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MjpegWriter)->Unit(benchmark::kMillisecond)->UseRealTime();

// The encoder alone from the same planes (what the writer adds is the
// container and the split of the packed frame).
void BM_RawTjCompressFromPlanes(benchmark::State& state) {
  const Scenes& sc = GetScenes();
  tjhandle tj = tjInitCompress();
  // Both buffers are allocated once and reused, which keeps allocation out of the timed loop.
  std::vector<uint8_t> planes(size_t(kW) * kH * 2), out(tjBufSize(kW, kH, TJSAMP_422));
  int k = 0;
  for (auto _ : state) {
    const uint8_t* f = sc.yuyv[size_t(k++ % kScenes)].data();
    // The timed call covers the split into planes as well as the JPEG encoding.
    benchmark::DoNotOptimize(CompressYuyv(tj, f, planes, out));
  }
  tjDestroy(tj);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawTjCompressFromPlanes)->Unit(benchmark::kMillisecond)->UseRealTime();

// The encoder starting from BGR: TurboJPEG must also convert the colours and subsample the chroma,
// work that the planar path does not need.
void BM_RawTjCompress2(benchmark::State& state) {
  const Scenes& sc = GetScenes();
  tjhandle tj = tjInitCompress();
  std::vector<uint8_t> out(tjBufSize(kW, kH, TJSAMP_422));
  int k = 0;
  for (auto _ : state) {
    // The call takes the pointer and the length by address and writes the length back, so both are
    // set again for each frame.
    unsigned char* o = out.data();
    unsigned long len = out.size();
    // Pitch 0 tells TurboJPEG that the rows are packed, kW * 3 bytes each.
    tjCompress2(tj, sc.bgr[size_t(k++ % kScenes)].data(), kW, 0, kH, TJPF_BGR, &o, &len, TJSAMP_422, 75,
                TJFLAG_NOREALLOC);
    benchmark::DoNotOptimize(len);
  }
  tjDestroy(tj);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawTjCompress2)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- MJPEG reading ----

constexpr int kFileFrames = 120;

const std::string& MjpegFile() {
  // The lambda runs once per process. It writes each of the 24 scenes five times and closes the
  // writer before the path is handed out, so readers open a finished file.
  static const std::string path = [] {
    const std::string p = BenchPath("mjpeg_r.avi");
    MjpegAviWriter w;
    w.Open(p, MjSettings());
    for (int k = 0; k < kFileFrames; ++k) w.WriteFrame(GetScenes().yuyv[size_t(k % kScenes)].data(), k / 30.0);
    w.Close();
    return p;
  }();
  return path;
}

void BM_MjpegReader(benchmark::State& state) {
  MjpegAviReader r;
  MjpegAviInfo info;
  if (r.Open(MjpegFile(), &info) != 0) return state.SkipWithError("open failed");
  // One buffer takes the DIB header followed by the pixels. Its size depends on info, so it can be
  // allocated only after Open has succeeded.
  std::vector<uint8_t> dib(MjpegAviReader::kDibHeaderSize + info.frameSize);
  uint32_t k = 0;
  for (auto _ : state) {
    // The modulo wraps back to frame 0 after the last one, so reading goes round the file in order
    // for as long as the benchmark runs.
    if (r.ReadFrame(k++ % info.frameCount, dib.data(), dib.size()) != 0) state.SkipWithError("read failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MjpegReader)->Unit(benchmark::kMillisecond)->UseRealTime();

// The decoder alone on the same JPEG images, already in memory.
void BM_RawTjDecompress2(benchmark::State& state) {
  // The scenes encoded the way the writer encodes them.
  std::vector<std::vector<uint8_t>> jpegs(kScenes);
  tjhandle enc = tjInitCompress();
  for (int k = 0; k < kScenes; ++k) {
    const uint8_t* f = GetScenes().yuyv[size_t(k)].data();
    std::vector<uint8_t> planes(size_t(kW) * kH * 2), out(tjBufSize(kW, kH, TJSAMP_422));
    // Shrinks the worst-case buffer to the real JPEG length, which the decoder later receives as
    // j.size(). The buffer is then moved away, so each scene needs a new one.
    out.resize(CompressYuyv(enc, f, planes, out));
    jpegs[size_t(k)] = std::move(out);
  }
  tjDestroy(enc);
  tjhandle tj = tjInitDecompress();
  // Rounds the row up to a multiple of 4 bytes, as DIB rows are. At 640 pixels, 1920 is already a
  // multiple; 641 pixels would give 1923, rounded to 1924.
  const int pitch = (kW * 3 + 3) & ~3;
  std::vector<uint8_t> dst(size_t(pitch) * kH);
  int k = 0;
  for (auto _ : state) {
    const auto& j = jpegs[size_t(k++ % kScenes)];
    tjDecompress2(tj, j.data(), j.size(), dst.data(), kW, pitch, kH, TJPF_BGR, 0);
  }
  tjDestroy(tj);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawTjDecompress2)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- MPEG-4 writing ----

void BM_Mpeg4Writer(benchmark::State& state) {
  const Scenes& sc = GetScenes();
  // One 64-byte block serves as both blocks passed to Open and as the data stored with each frame.
  const std::vector<uint8_t> record(64, 1);
  Mpeg4AviWriter w;
  w.Open(BenchPath("mpeg4_w.avi"), MpSettings(), record.data(), 64, record.data(), 64, 64);
  int k = 0;
  for (auto _ : state) {
    // The same 3000-frame limit as in BM_MjpegWriter, with the restart untimed.
    if (w.GetTotalFrames() >= 3000) {
      state.PauseTiming();
      w.Close();
      w.Open(BenchPath("mpeg4_w.avi"), MpSettings(), record.data(), 64, record.data(), 64, 64);
      state.ResumeTiming();
    }
    if (!w.WriteFrame(sc.uyvy[size_t(k++ % kScenes)].data(), record.data())) state.SkipWithError("write failed");
  }
  w.Close();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Mpeg4Writer)->Unit(benchmark::kMillisecond)->UseRealTime();

// libavcodec with the writer's settings, from the same packed frames.
void BM_RawAvcodecEncode(benchmark::State& state) {
  const Scenes& sc = GetScenes();
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->bit_rate = 2000000;
  c->width = kW;
  c->height = kH;
  // One tick is one frame at 30 fps, which is why pts below rises by 1 per frame.
  c->time_base = AVRational{1, 30};
  c->gop_size = 12;
  // Without B-frames the encoder does not hold pictures back for reordering.
  c->max_b_frames = 0;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  avcodec_open2(c, codec, nullptr);
  AVFrame* f = av_frame_alloc();
  f->format = AV_PIX_FMT_YUV420P;
  f->width = kW;
  f->height = kH;
  av_frame_get_buffer(f, 32);
  AVPacket* p = av_packet_alloc();
  int64_t pts = 0;
  int k = 0;
  for (auto _ : state) {
    // The encoder may still hold a reference to the previous picture. This call gives the frame a
    // private buffer in that case, so the conversion below does not overwrite data in use.
    av_frame_make_writable(f);
    // The conversion from packed 4:2:2 to planar 4:2:0 is part of the timed work, since this
    // benchmark starts from packed frames too.
    Mpeg4AviWriter::ConvertUyvyTo420(sc.uyvy[size_t(k++ % kScenes)].data(), kW, kH, f->data[0], f->linesize[0],
                                     f->data[1], f->linesize[1], f->data[2], f->linesize[2]);
    f->pts = pts++;
    avcodec_send_frame(c, f);
    // One frame sent may yield no packet or several, so the encoder is drained until it has
    // nothing ready.
    while (avcodec_receive_packet(c, p) == 0) {
      benchmark::DoNotOptimize(p->size);
      av_packet_unref(p);
    }
  }
  av_packet_free(&p);
  av_frame_free(&f);
  avcodec_free_context(&c);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawAvcodecEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- MPEG-4 reading ----

const std::string& Mpeg4File() {
  // Written once on first use, like the MJPEG file, with a 64-byte record beside each frame. The
  // readers' data buffers have the same 64 bytes.
  static const std::string path = [] {
    const std::string p = BenchPath("mpeg4_r.avi");
    const std::vector<uint8_t> record(64, 1);
    Mpeg4AviWriter w;
    w.Open(p, MpSettings(), record.data(), 64, record.data(), 64, 64);
    for (int k = 0; k < kFileFrames; ++k) w.WriteFrame(GetScenes().uyvy[size_t(k % kScenes)].data(), record.data());
    w.Close();
    return p;
  }();
  return path;
}

void BM_FfmpegReaderSequential(benchmark::State& state) {
  auto r = std::make_unique<FfmpegAviReader>(Mpeg4File());
  std::vector<uint8_t> rgb(r->GetRgbFrameSize()), data(64);
  uint32_t size = 0;
  // Frame 0 is read before timing, so opening the file and the first decode are not counted and
  // the sequential reads continue from there.
  r->ReadFrameAt(rgb.data(), rgb.size(), data.data(), data.size(), size, 0);
  for (auto _ : state) {
    // A nonzero result is taken as the end of the file: a new reader is opened and again placed on
    // frame 0 with the timer paused.
    if (r->ReadSequentialFrame(rgb.data(), rgb.size(), data.data(), data.size(), size) != 0) {
      state.PauseTiming();
      r = std::make_unique<FfmpegAviReader>(Mpeg4File());
      r->ReadFrameAt(rgb.data(), rgb.size(), data.data(), data.size(), size, 0);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FfmpegReaderSequential)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegReaderRandom(benchmark::State& state) {
  FfmpegAviReader r(Mpeg4File());
  std::vector<uint8_t> rgb(r.GetRgbFrameSize()), data(64);
  uint32_t size = 0, k = 0;
  for (auto _ : state) {
    // A repeatable jump sequence within 0 to 119 that goes both forwards and backwards: 11, 58,
    // 117, 20 and so on. Neighbouring frames are rarely asked for in a row, so seeking is
    // measured.
    k = (k * 37 + 11) % kFileFrames;
    if (r.ReadFrameAt(rgb.data(), rgb.size(), data.data(), data.size(), size, k) != 0)
      state.SkipWithError("read failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FfmpegReaderRandom)->Unit(benchmark::kMillisecond)->UseRealTime();

// A plain libavformat/libavcodec/swscale loop to RGB24 over the same file.
struct RawLoop {
  AVFormatContext* fmt = nullptr;
  AVCodecContext* dec = nullptr;
  // Stays null until the first decoded frame shows the source pixel format.
  SwsContext* sws = nullptr;
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  int stream = -1;
  explicit RawLoop(const std::string& path) {
    avformat_open_input(&fmt, path.c_str(), nullptr, nullptr);
    avformat_find_stream_info(fmt, nullptr);
    stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id);
    dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, fmt->streams[stream]->codecpar);
    // Keeps the baseline on one thread; frame threading would also delay the first pictures by
    // several packets.
    dec->thread_count = 1;
    avcodec_open2(dec, codec, nullptr);
  }
  ~RawLoop() {
    // The object owns all five libav handles. These free functions accept null, so a converter
    // that was never created needs no check.
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
  }
  // Decodes up to the next video picture and writes it as packed RGB24; rgb must hold kW * kH * 3
  // bytes. Returns false when no more packets can be read, and the caller then builds a new
  // RawLoop.
  bool Next(uint8_t* rgb) {
    while (av_read_frame(fmt, pkt) >= 0) {
      if (pkt->stream_index != stream) {
        // av_read_frame hands over a reference with each packet, so skipped packets must be
        // released too.
        av_packet_unref(pkt);
        continue;
      }
      avcodec_send_packet(dec, pkt);
      // The decoder keeps its own reference to the data, so the packet can be released at once.
      av_packet_unref(pkt);
      // If the decoder has no picture ready yet, the loop feeds it the next packet.
      if (avcodec_receive_frame(dec, frame) == 0) {
        if (!sws)
          sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width, frame->height,
                               AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
        uint8_t* dst[4] = {rgb, nullptr, nullptr, nullptr};
        const int stride[4] = {kW * 3, 0, 0, 0};
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
        return true;
      }
    }
    return false;
  }
};

void BM_RawLibavLoop(benchmark::State& state) {
  auto loop = std::make_unique<RawLoop>(Mpeg4File());
  std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
  for (auto _ : state) {
    // At the end of the file the whole loop object is replaced, decoder included, with the timer
    // paused.
    if (!loop->Next(rgb.data())) {
      state.PauseTiming();
      loop = std::make_unique<RawLoop>(Mpeg4File());
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawLibavLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef MORVEXA_HAVE_VIDEOIO
void BM_CvVideoCapture(benchmark::State& state) {
  // CAP_FFMPEG fixes the backend, so OpenCV cannot choose another one for this file.
  auto cap = std::make_unique<cv::VideoCapture>(Mpeg4File(), cv::CAP_FFMPEG);
  if (!cap->isOpened()) return state.SkipWithError("cv::VideoCapture cannot open the file");
  cv::Mat frame;
  for (auto _ : state) {
    // read returns false at the end of the file; the capture is then reopened untimed.
    if (!cap->read(frame)) {
      state.PauseTiming();
      cap = std::make_unique<cv::VideoCapture>(Mpeg4File(), cv::CAP_FFMPEG);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CvVideoCapture)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
