// The recorder from the frame thread to the disk, beside the bare writers on
// the same frames; eight simulated sources recording at 60 fps (the soak);
// and what a killed program leaves on disk.
//
//   taskset -c 4,5 bench_recorder --benchmark_filter='Paired|FirstOpen|RecordingCopy'
//   taskset -c 4,5 bench_recorder --benchmark_filter='DvtRecordPaired|KilledRecording'
//   bench_recorder --benchmark_filter=Throughput
//   MORVEXA_SOAK_SECONDS=600 taskset -c 0,1 bench_recorder --benchmark_filter=Soak
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <sys/mman.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchCommon.h"
#include "imaging/PackedPixelConversion.h"
#include "imaging/ParallelImageOps.h"
#include "platform/TickClock.h"
#include "recording/SourceRecorder.h"

namespace {
constexpr int kW = 640, kH = 480;

QString Folder(const char* name)
{
    const char* base = std::getenv("MORVEXA_BENCH_DIR");
    QDir dir(QString::fromLocal8Bit(base ? base : "/tmp"));
    const QString path = dir.filePath(QString("morvexa_bench_rec/") + name);
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

// A moving scene in the writer's byte order, so the encoder does real work.
void FillFrame(uint8_t* f, int kind, int k)
{
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; x += 2) {
            uint8_t* p = f + (size_t(y) * kW + x) * 2;
            const uint8_t l0 = uint8_t(16 + ((x + k * 3) ^ (y + k)) % 200);
            const uint8_t l1 = uint8_t(l0 + 5);
            const uint8_t cb = uint8_t(128 + (x / 8 + k) % 40 - 20), cr = uint8_t(128 + (y / 8) % 40 - 20);
            if (kind == 0) {
                p[0] = l0; p[1] = cb; p[2] = l1; p[3] = cr;
            } else {
                p[0] = cb; p[1] = l0; p[2] = cr; p[3] = l1;
            }
        }
}

struct Source {
    RecordingSettings settings;
    std::unique_ptr<SourceRecorder> rec;
    Source(const QString& folder, const QString& stem, int kind, int fps)
    {
        settings.folder = folder;
        settings.compression = kind;
        Name(stem);
        settings.outputDvt = true;
        rec = std::make_unique<SourceRecorder>(0, kW, kH, settings);
        RecordingLimits limits;
        limits.reserve = 0;
        rec->SetLimits(limits);
        rec->SetFrameRate(fps);
    }
    // The files of the next recording.
    void Name(const QString& stem)
    {
        const QString folder = settings.folder;
        settings.names.temporaryAviPath = QDir(folder).filePath(stem + ".AVI");
        settings.names.temporaryDvtPath = QDir(folder).filePath(stem + ".DVT");
        settings.names.temporaryAviName = stem + ".AVI";
    }
    // One frame as the engine runs it; false when it was dropped.
    bool Frame(int seq, double t, int k, const std::vector<uint8_t>* source)
    {
        rec->BeginFrame();
        rec->EndFrameIfStopping();
        rec->SetFrameTimeAndNumber(t, seq);
        if (!rec->IsFrameWriting())
            return false;
        rec->PushWord(uint16_t(k));
        rec->WriteDvtTextRecord(0);
        if (uint8_t* buf = rec->GetFrameBuffer16()) {
            if (source)
                std::memcpy(buf, source->data(), source->size());
            else
                FillFrame(buf, rec->GetFrameForm(), k);
        }
        rec->QueueFrame();
        return true;
    }
    void Finish(int seq)
    {
        rec->Stop();
        Frame(seq, 0, 0, nullptr);
        rec->WaitWriterIdle();
    }
};

std::vector<std::vector<uint8_t>> MakeFrames(int kind, int n)
{
    std::vector<std::vector<uint8_t>> frames(size_t(n), std::vector<uint8_t>(size_t(kW) * kH * 2));
    for (int i = 0; i < n; ++i)
        FillFrame(frames[size_t(i)].data(), kind, i);
    return frames;
}

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

int Frames() { return morvexa::bench::IsSmoke() ? 20 : 300; }

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The bare writer's recording of the frames, seconds from open to close.
double BareRecording(int kind, const std::vector<std::vector<uint8_t>>& frames, const std::string& path)
{
    const double t0 = Now();
    if (kind == 0) {
        MjpegAviWriter w;
        MjpegSettings s;
        s.width = kW;
        s.height = kH;
        s.frameRate = 60;
        w.Open(path, s);
        for (int i = 0; i < Frames(); ++i)
            w.WriteFrame(frames[size_t(i % 16)].data(), i / 60.0);
        w.Close();
    } else {
        Mpeg4AviWriter w;
        Mpeg4Settings s;
        s.width = kW;
        s.height = kH;
        s.frameRate = 60;
        w.Open(path, s, nullptr, 0, nullptr, 0, 0);
        for (int i = 0; i < Frames(); ++i)
            w.WriteFrame(frames[size_t(i % 16)].data(), nullptr);
        w.Close();
    }
    return Now() - t0;
}

// Baseline: the bare writer encoding and writing the same frames.
void BM_BareWriter(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const auto frames = MakeFrames(kind, 16);
    const QString folder = Folder("bare");
    int64_t total = 0;
    for (auto _ : state) {
        BareRecording(kind, frames, QDir(folder).filePath("bare.avi").toStdString());
        total += Frames();
    }
    state.counters["fps"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
    state.counters["us_per_encode"] =
        benchmark::Counter(double(total), benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
BENCHMARK(BM_BareWriter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The recorder on the same frames, a new recorder for every recording (its
// ring's memory mapped at the first open): the frame thread queues as fast
// as the ring lets it (waiting, not dropping, when the writer holds every
// slot); the time runs until the file is closed. frame_thread_us is the frame
// thread's own processor time per frame (waits and preemption excluded).
void BM_RecorderThroughput(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const auto frames = MakeFrames(kind, 16);
    const QString folder = Folder("through");
    int64_t total = 0;
    double frameThreadSeconds = 0;
    int run = 0;
    for (auto _ : state) {
        Source s(folder, QString("through%1").arg(run++), kind, 60);
        s.rec->Start();
        for (int i = 1; i <= Frames(); ++i) {
            // Wait without spinning: a spinning frame thread takes the
            // processor the writer needs on a machine with few free cores.
            while (!s.rec->GetRing().IsCurrentSlotFree())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            const double t0 = ThreadCpuSeconds();
            s.Frame(i, (i - 1) / 60.0, i, &frames[size_t(i % 16)]);
            frameThreadSeconds += ThreadCpuSeconds() - t0;
        }
        s.Finish(Frames() + 1);
        total += Frames();
    }
    state.counters["fps"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
    state.counters["frame_thread_us"] = total ? frameThreadSeconds * 1e6 / double(total) : 0;
}
BENCHMARK(BM_RecorderThroughput)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// 3-byte moving scenes, as the engine has them before its recording copy.
std::vector<std::vector<uint8_t>> MakeRgbFrames(int n)
{
    std::vector<std::vector<uint8_t>> frames(size_t(n), std::vector<uint8_t>(size_t(kW) * kH * 3));
    for (int k = 0; k < n; ++k)
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                uint8_t* p = frames[size_t(k)].data() + (size_t(y) * kW + x) * 3;
                p[0] = uint8_t(40 + ((x + k * 3) ^ (y + k)) % 180);
                p[1] = uint8_t(30 + (x / 8 + y / 8 + k) % 160);
                p[2] = uint8_t(60 + (y / 4 + k * 2) % 150);
            }
    return frames;
}

// The engine's recording copy: a 3-byte frame in the writer's order.
void RecordingConversion(int kind, const uint8_t* rgb, uint8_t* slot)
{
    if (kind == 0)
        ParallelRgbToJpegYCrCb422(rgb, kW * 3, slot, kW * 2, kW, kH);
    else
        ParallelRgbToCbYCrY422(rgb, kW * 3, slot, kW * 2, kW, kH);
}

// The recorder's recording of the frames, start to closed file, each frame
// in the engine's order: the slot reserved, the engine's conversion straight
// into it, then the recorder's steps and the hand-over. `book` gets the
// recorder's own steps on the frame thread (reserve, begin, timing, DVT line,
// queueing), `convUs` the engine's conversion into the slot; nothing is
// copied.
double RecorderRecording(Source& s, int kind, const std::vector<std::vector<uint8_t>>& rgb, std::vector<double>& book,
                         std::vector<double>& convUs)
{
    const double t0 = Now();
    s.rec->Start();
    for (int i = 1; i <= Frames(); ++i) {
        // A full ring is refilled once half of it is written: the frame
        // thread wakes twice per 40 frames, not between every two, and so
        // takes nothing from the writer's processor in between.
        if (!s.rec->GetRing().IsCurrentSlotFree())
            while (s.rec->GetRing().GetFill() > RecordingRing::kSlots / 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const double a = Now();
        uint8_t* slot = s.rec->ReserveFrameBuffer16();
        const double b = Now();
        if (slot)
            RecordingConversion(kind, rgb[size_t(i % 16)].data(), slot);
        const double c = Now();
        s.rec->BeginFrame();
        s.rec->EndFrameIfStopping();
        s.rec->SetFrameTimeAndNumber((i - 1) / 60.0, i);
        s.rec->PushWord(uint16_t(i));
        s.rec->WriteDvtTextRecord(0);
        s.rec->QueueFrame();
        const double d = Now();
        book.push_back((b - a + d - c) * 1e6);
        convUs.push_back((c - b) * 1e6);
    }
    s.Finish(Frames() + 1);
    return Now() - t0;
}

// The recorder and the bare writer paired in one run: each iteration makes
// one recording with the bare writer on the calling thread, one with it on a
// thread of its own and one with the recorder (their order rotating, so that
// a change of the machine's load falls on all three), with one recorder kept
// across recordings as a source keeps it. ratio = bare time / recorder time
// of the same iteration (the recorder's rate against the bare rate),
// ratio_thread the same against the bare writer on its own thread; medians
// over the iterations. The frame-thread figures are medians over every
// frame, share_book_pct the recorder's steps against one bare encode. The
// engine's conversion (conv_us) runs on the frame thread beside the writer,
// as in the program; the bare writers get its output ready made.
void BM_RecorderPaired(benchmark::State& state)
{
    const int kind = int(state.range(0));
    // The bare writers get the frames the recorder's slots get.
    const auto rgb = MakeRgbFrames(16);
    std::vector<std::vector<uint8_t>> frames(rgb.size(), std::vector<uint8_t>(size_t(kW) * kH * 2));
    for (size_t i = 0; i < rgb.size(); ++i)
        RecordingConversion(kind, rgb[i].data(), frames[i].data());
    const QString folder = Folder("paired");
    const std::string barePath = QDir(folder).filePath("bare.avi").toStdString();
    Source s(folder, "warm", kind, 60);
    std::vector<double> book, convUs, bare, rec, ratio;
    RecorderRecording(s, kind, rgb, book, convUs);  // maps the ring, as the first recording does
    book.clear();
    convUs.clear();
    std::vector<double> bareThread, ratioThread;
    int run = 0;
    for (auto _ : state) {
        s.Name(QString("paired%1").arg(run));
        double b = 0, bt = 0, r = 0;
        // The bare writer also on a thread of its own, as the writer thread
        // runs: what moving the encode off the calling thread costs alone.
        auto onThread = [&] {
            std::thread t([&] { bt = BareRecording(kind, frames, barePath); });
            t.join();
        };
        switch (run % 3) {
        case 0:
            b = BareRecording(kind, frames, barePath);
            onThread();
            r = RecorderRecording(s, kind, rgb, book, convUs);
            break;
        case 1:
            r = RecorderRecording(s, kind, rgb, book, convUs);
            b = BareRecording(kind, frames, barePath);
            onThread();
            break;
        default:
            onThread();
            r = RecorderRecording(s, kind, rgb, book, convUs);
            b = BareRecording(kind, frames, barePath);
            break;
        }
        QFile::remove(QDir(folder).filePath(QString("paired%1.AVI").arg(run)));
        QFile::remove(QDir(folder).filePath(QString("paired%1.DVT").arg(run)));
        bare.push_back(b);
        bareThread.push_back(bt);
        rec.push_back(r);
        ratio.push_back(b / r);
        ratioThread.push_back(bt / r);
        state.SetIterationTime(r);
        ++run;
    }
    const double encodeUs = Median(bare) * 1e6 / Frames();
    state.counters["bare_ms"] = Median(bare) * 1e3;
    state.counters["bare_thread_ms"] = Median(bareThread) * 1e3;
    state.counters["recorder_ms"] = Median(rec) * 1e3;
    state.counters["ratio"] = Median(ratio);
    state.counters["ratio_thread"] = Median(ratioThread);
    state.counters["encode_us"] = encodeUs;
    state.counters["book_us"] = Median(book);
    state.counters["conv_us"] = Median(convUs);
    state.counters["share_book_pct"] = Median(book) / encodeUs * 100;
}
BENCHMARK(BM_RecorderPaired)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(morvexa::bench::IsSmoke() ? 1 : 9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A new ring's first open maps its 80 slots (48 MB at 640x480); the
// baseline is what the ring did before: a memset of a fresh block of the
// same size, page by page. Paired per iteration.
void BM_RingFirstOpen(benchmark::State& state)
{
    const QString folder = Folder("firstopen");
    const std::string path = QDir(folder).filePath("first.avi").toStdString();
    std::vector<double> open, memsetMs;
    for (auto _ : state) {
        {
            RecordingRing ring;
            ring.Init(60, kW, kH);
            ring.SetWriterKind(RecordingRing::kMjpeg);
            const double t0 = Now();
            ring.Open(path);
            open.push_back((Now() - t0) * 1e3);
            ring.Discard();
        }
        const size_t bytes = size_t(kW) * kH * 2 * RecordingRing::kSlots;
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        const double t0 = Now();
        std::memset(p, 0, bytes);
        memsetMs.push_back((Now() - t0) * 1e3);
        ::munmap(p, bytes);
    }
    state.counters["open_ms"] = Median(open);
    state.counters["memset_ms"] = Median(memsetMs);
    state.counters["ratio"] = Median(memsetMs) / std::max(Median(open), 1e-9);
}
BENCHMARK(BM_RingFirstOpen)->Iterations(morvexa::bench::IsSmoke() ? 1 : 9)->Unit(benchmark::kMillisecond);

// The conversion as it was: pixel by pixel, the weights applied through a
// function pointer (studio range when `jpeg` is false), Y0 Cb Y1 Cr.
void PixelByPixelYcc422(const uint8_t* src, uint8_t* dst, bool jpeg)
{
    using Convert = void (*)(int, int, int, int&, int&, int&);
    static const Convert studio = [](int b, int g, int r, int& y, int& cr, int& cb) {
        y = (16843 * r + 33030 * g + 6423 * b + (16 << 16) + 32768) >> 16;
        cr = (28770 * r - 24117 * g - 4653 * b + (128 << 16) + 32768) >> 16;
        cb = (-9699 * r - 19071 * g + 28770 * b + (128 << 16) + 32768) >> 16;
    };
    static const Convert full = [](int b, int g, int r, int& y, int& cr, int& cb) {
        y = (19595 * r + 38470 * g + 7471 * b + 32768) >> 16;
        cr = (32768 * r - 27439 * g - 5329 * b + (128 << 16) + 32768) >> 16;
        cb = (-11059 * r - 21709 * g + 32768 * b + (128 << 16) + 32768) >> 16;
    };
    Convert convert = jpeg ? full : studio;
    benchmark::DoNotOptimize(convert);
    auto c8 = [](int v) { return uint8_t(std::clamp(v, 0, 255)); };
    const uint8_t* s = src;
    uint8_t* d = dst;
    for (int i = 0; i < kW * kH; i += 2, s += 6, d += 4) {
        int y0, y1, cr0, cb0, cr1, cb1;
        convert(s[0], s[1], s[2], y0, cr0, cb0);
        convert(s[3], s[4], s[5], y1, cr1, cb1);
        d[0] = c8(y0);
        d[1] = c8((cb0 + cb1 + 1) / 2);
        d[2] = c8(y1);
        d[3] = c8((cr0 + cr1 + 1) / 2);
    }
}

// The engine's recording copy of a 640x480 3-byte frame, into the slots of
// a ring in turn, one stripe. MPEG-4: before, converted pixel by pixel into
// a work frame and byte-pair swapped into the slot (two passes); now the
// writer's order straight into the slot, by the chunked row loop. MJPEG:
// pixel by pixel against the row loop. cv_ycrcb_us: cv::cvtColor BGR to
// YCrCb (4:4:4) on the same frame, one thread, as a library's reference.
// Paired per iteration; medians.
void BM_RecordingCopy(benchmark::State& state)
{
    const size_t bytes16 = size_t(kW) * kH * 2;
    std::vector<uint8_t> rgb(size_t(kW) * kH * 3), work(bytes16), ycc444(size_t(kW) * kH * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t((i * 7) ^ (i >> 9));
    RecordingRing ring;
    ring.Init(60, kW, kH);
    ring.SetWriterKind(RecordingRing::kMjpeg);
    const QString folder = Folder("copy");
    const std::string path = QDir(folder).filePath("copy.avi").toStdString();
    ring.Open(path);  // maps the slots
    uint8_t* block = ring.CurrentBuffer();
    const size_t stride = (bytes16 + 15) / 16 * 16;
    const int cvThreads = cv::getNumThreads();
    cv::setNumThreads(1);
    std::vector<double> before, now, jpegBefore, jpegNow, cvRef;
    int k = 0;
    auto nextSlot = [&] { return block + size_t(k++ % RecordingRing::kSlots) * stride; };
    for (auto _ : state) {
        double t[6];
        t[0] = Now();
        PixelByPixelYcc422(rgb.data(), work.data(), false);
        SwapBytePairs(work.data(), nextSlot(), int32_t(bytes16 / 16));
        t[1] = Now();
        ParallelRgbToCbYCrY422(rgb.data(), kW * 3, nextSlot(), kW * 2, kW, kH);
        t[2] = Now();
        PixelByPixelYcc422(rgb.data(), nextSlot(), true);
        t[3] = Now();
        ParallelRgbToJpegYCrCb422(rgb.data(), kW * 3, nextSlot(), kW * 2, kW, kH);
        t[4] = Now();
        cv::Mat in(kH, kW, CV_8UC3, rgb.data()), out(kH, kW, CV_8UC3, ycc444.data());
        cv::cvtColor(in, out, cv::COLOR_BGR2YCrCb);
        t[5] = Now();
        before.push_back((t[1] - t[0]) * 1e6);
        now.push_back((t[2] - t[1]) * 1e6);
        jpegBefore.push_back((t[3] - t[2]) * 1e6);
        jpegNow.push_back((t[4] - t[3]) * 1e6);
        cvRef.push_back((t[5] - t[4]) * 1e6);
    }
    cv::setNumThreads(cvThreads);
    ring.Discard();
    state.counters["mpeg4_before_us"] = Median(before);
    state.counters["mpeg4_us"] = Median(now);
    state.counters["mpeg4_ratio"] = Median(before) / Median(now);
    state.counters["mjpeg_before_us"] = Median(jpegBefore);
    state.counters["mjpeg_us"] = Median(jpegNow);
    state.counters["mjpeg_ratio"] = Median(jpegBefore) / Median(jpegNow);
    state.counters["cv_ycrcb_us"] = Median(cvRef);
}
BENCHMARK(BM_RecordingCopy)->Iterations(morvexa::bench::IsSmoke() ? 5 : 500)->Unit(benchmark::kMicrosecond);

// Eight sources, each on its own frame thread at 60 fps, 640x480 MJPEG.
void BM_Soak(benchmark::State& state)
{
    const char* env = std::getenv("MORVEXA_SOAK_SECONDS");
    const double seconds = morvexa::bench::IsSmoke() ? 1.0 : env ? std::atof(env) : 30.0;
    const QString folder = Folder("soak");
    const auto frames = MakeFrames(0, 16);
    int drops = 0, ringDrops = 0, mqu = 0;
    int64_t written = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<Source>> sources;
        for (int i = 0; i < 8; ++i) {
            sources.push_back(std::make_unique<Source>(folder, QString("soak%1").arg(i), 0, 60));
            sources.back()->rec->Start();
        }
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&, i] {
                Source& s = *sources[size_t(i)];
                const auto start = std::chrono::steady_clock::now();
                const int n = int(seconds * 60);
                for (int k = 1; k <= n; ++k) {
                    std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(k) * 1000000 / 60));
                    s.Frame(k, (k - 1) / 60.0, k, &frames[size_t(k % 16)]);
                }
                s.Finish(n + 1);
            });
        for (auto& t : threads)
            t.join();
        for (auto& s : sources) {
            drops += s->rec->GetDroppedFrameCount();
            ringDrops += s->rec->GetSecondDroppedFrameCount();
            mqu = std::max(mqu, s->rec->GetMquCount());
            written += s->rec->GetAviWriterCount();
        }
    }
    state.counters["drops"] = drops;
    state.counters["ring_drops"] = ringDrops;
    state.counters["max_mqu"] = mqu;
    state.counters["frames_written"] = double(written);
    state.counters["seconds"] = seconds;
}
BENCHMARK(BM_Soak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// What a frame's DVT record costs the writer thread, paired per frame: the
// record written into a fully buffered stream that reaches the kernel once
// a second (60 records), as it was, against the record written to the kernel
// with its frame, as it is, beside the encode and write of that frame by the
// codec's bare writer. added_pct is the difference in percent of the encode.
void BM_DvtRecordPaired(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const auto frames = MakeFrames(kind, 16);
    const QString folder = Folder("dvt_paired");
    const std::string before = QDir(folder).filePath("before.DVT").toStdString();
    const std::string now = QDir(folder).filePath("now.DVT").toStdString();
    const std::string avi = QDir(folder).filePath("encode.avi").toStdString();
    std::FILE* old = std::fopen(before.c_str(), "wb");
    static char oldBuffer[DvtFile::kTextBufferBytes];
    std::setvbuf(old, oldBuffer, _IOFBF, sizeof oldBuffer);
    DvtFile dvt;
    dvt.Open(now, DvtFile::Form::Text, false, RecordedObjectsHeader{});
    MjpegAviWriter mjpeg;
    Mpeg4AviWriter mpeg4;
    if (kind == 0) {
        MjpegSettings s;
        s.width = kW;
        s.height = kH;
        s.frameRate = 60;
        mjpeg.Open(avi, s);
    } else {
        Mpeg4Settings s;
        s.width = kW;
        s.height = kH;
        s.frameRate = 60;
        mpeg4.Open(avi, s, nullptr, 0, nullptr, 0, 0);
    }
    std::vector<double> beforeUs, nowUs, encodeUs;
    const uint16_t values[6] = {312, 205, 1023, 0, 511, 77};
    int k = 0;
    for (auto _ : state) {
        const double t0 = Now();
        char line[64 + 24 * 8];
        int n = std::snprintf(line, 64, "%ld, %lf", long(k + 1), k / 60.0);
        for (int i = 0; i < 6; ++i) {
            line[n++] = ',';
            n = int(std::to_chars(line + n, line + sizeof line, unsigned(values[i])).ptr - line);
        }
        line[n++] = '\r';
        line[n++] = '\n';
        std::fwrite(line, 1, size_t(n), old);
        if (k % 60 == 59)
            std::fflush(old);
        const double t1 = Now();
        dvt.MakeTextRecord(k + 1, k / 60.0, values, 6, 0xFFFF);
        dvt.HandToSlot(k % RecordingRing::kSlots);
        dvt.WriteSlotRecord(k % RecordingRing::kSlots);
        const double t2 = Now();
        if (kind == 0)
            mjpeg.WriteFrame(frames[size_t(k % 16)].data(), k / 60.0);
        else
            mpeg4.WriteFrame(frames[size_t(k % 16)].data(), nullptr);
        const double t3 = Now();
        beforeUs.push_back((t1 - t0) * 1e6);
        nowUs.push_back((t2 - t1) * 1e6);
        encodeUs.push_back((t3 - t2) * 1e6);
        ++k;
    }
    std::fclose(old);
    dvt.Close(uint32_t(k));
    if (kind == 0)
        mjpeg.Close();
    else
        mpeg4.Close();
    state.counters["before_us"] = Median(beforeUs);
    state.counters["now_us"] = Median(nowUs);
    state.counters["encode_us"] = Median(encodeUs);
    state.counters["added_pct"] = 100.0 * (Median(nowUs) - Median(beforeUs)) / Median(encodeUs);
}
BENCHMARK(BM_DvtRecordPaired)->Arg(0)->Arg(1)->Iterations(morvexa::bench::IsSmoke() ? 10 : 2000)
    ->Unit(benchmark::kMicrosecond);

int CountLines(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    int n = 0;
    for (std::string line; std::getline(in, line);)
        ++n;
    return n;
}

int FfprobeFrames(const QString& path)
{
    QProcess p;
    p.start("ffprobe", QStringList{"-v", "quiet", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                   "stream=nb_read_frames", "-of", "csv=p=0", path});
    if (!p.waitForFinished(60000))
        return -1;
    bool ok = false;
    const int n = QString::fromUtf8(p.readAllStandardOutput()).trimmed().toInt(&ok);
    return ok ? n : -1;
}

// A recording of 300 frames at 60 fps killed (SIGKILL) once 150 frames are
// written: what ffprobe counts in the AVI and how many DVT records stand.
void BM_KilledRecording(benchmark::State& state)
{
    const int waitMs = int(state.range(0));
    const int kind = int(state.range(1));
    const QString folder = Folder("killed");
    int aviFrames = -1, dvtRecords = -1;
    for (auto _ : state) {
        const QString stem = QString("killed_%1_%2").arg(waitMs).arg(kind);
        const pid_t pid = fork();
        if (pid == 0) {
            Source s(folder, stem, kind, 60);
            s.rec->Start();
            const auto start = std::chrono::steady_clock::now();
            for (int k = 1; k <= 300; ++k) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(k) * 1000000 / 60));
                s.Frame(k, (k - 1) / 60.0, k, nullptr);
                if (k == 150) {
                    s.rec->WaitWriterIdle();
                    std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
                    raise(SIGKILL);
                }
            }
            _exit(1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        aviFrames = FfprobeFrames(QDir(folder).filePath(stem + ".AVI"));
        dvtRecords = CountLines(QDir(folder).filePath(stem + ".DVT"));
    }
    state.counters["ffprobe_frames"] = aviFrames;
    state.counters["dvt_records"] = dvtRecords;
}
BENCHMARK(BM_KilledRecording)->Args({0, 0})->Args({0, 1})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
