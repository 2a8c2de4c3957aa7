// The recorder from the frame thread to the disk, beside the bare writers on
// the same frames; eight simulated sources recording at 60 fps (the soak);
// and what a killed program leaves on disk.
//
//   bench_recorder --benchmark_filter=Throughput
//   MORVEXA_SOAK_SECONDS=600 taskset -c 0,1 bench_recorder --benchmark_filter=Soak
#include <benchmark/benchmark.h>

#include <QDir>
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

#include "BenchCommon.h"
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
        settings.names.temporaryAviPath = QDir(folder).filePath(stem + ".AVI");
        settings.names.temporaryDvtPath = QDir(folder).filePath(stem + ".DVT");
        settings.names.temporaryAviName = stem + ".AVI";
        settings.outputDvt = true;
        rec = std::make_unique<SourceRecorder>(0, kW, kH, settings);
        RecordingLimits limits;
        limits.reserve = 0;
        rec->SetLimits(limits);
        rec->SetFrameRate(fps);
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
        rec->WriteDvtTextLine(0);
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

// Baseline: the bare writer encoding and writing the same frames.
void BM_BareWriter(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const auto frames = MakeFrames(kind, 16);
    const QString folder = Folder("bare");
    int64_t total = 0;
    for (auto _ : state) {
        const std::string path = QDir(folder).filePath("bare.avi").toStdString();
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
        total += Frames();
    }
    state.counters["fps"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
    state.counters["us_per_encode"] =
        benchmark::Counter(double(total), benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
BENCHMARK(BM_BareWriter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The recorder on the same frames: the frame thread queues as fast as the
// ring lets it (waiting, not dropping, when the writer holds every slot);
// the time runs until the file is closed. frame_thread_us is the frame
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
            while (!s.rec->GetRing().IsCurrentSlotFree())
                std::this_thread::yield();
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
// written:
// what ffprobe counts in the AVI and how many DVT records stand, at once and
// after the once-a-second DVT flush.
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
