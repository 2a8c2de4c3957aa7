// The engine's whole camera frame step against the bare OpenCV pipeline on
// the same frames, and eight sources stepped at 120 fps on two cores.
//
// BM_EngineStep: ProcessAvtFrame on 640x480 4:2:2 frames of the simulated
// scene, whole-body tracking, output mode 1, one thread.
// BM_BareOpenCv: the same frames through cv::cvtColor (4:2:2 to BGRA, then
// grey), cv::threshold, cv::findContours and cv::moments of the largest
// contour, one thread.
// BM_EightSources: eight engines, each stepped by its own thread at 120 fps
// (the simulated bus does not deliver 8 x 120 frames a second, so the steps
// are driven at that rate here), all threads confined to two cores, 10 s
// (0.5 s under MORVEXA_BENCH_SMOKE): frames processed against frames due,
// the process CPU time as a share of the two cores, and the latency from a
// frame's due moment to the end of its step (median and p99).
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "BenchCommon.h"
#include "devices/CycleTime.h"
#include "devices/SimScene.h"
#include "engine/SourceEngine.h"
#include "imaging/ParallelImageOps.h"
#include "platform/TickClock.h"

namespace {

constexpr int kW = 640, kH = 480, kFrames = 64;

// The scene's frames of one second at 30 fps, made once.
const std::vector<std::vector<uint8_t>>& SceneFrames()
{
    static const std::vector<std::vector<uint8_t>> frames = [] {
        devices::SimScene scene{kW, kH, devices::SimPixelFormat::Uyvy, false, false};
        std::vector<std::vector<uint8_t>> out(kFrames, std::vector<uint8_t>(scene.FrameBytes()));
        for (int k = 0; k < kFrames; ++k)
            scene.Render(out[size_t(k)].data(), 1.0 + k / 30.0);
        return out;
    }();
    return frames;
}

// An engine tracking the whole body of a Stingray's frames.
std::unique_ptr<SourceEngine> MakeEngine(int32_t source)
{
    CameraTimeStamp* ref = GetCameraTimeStamp(source);
    ref->counter = platform::PerfCounter();
    ref->seconds = 0.0;
    auto engine = std::make_unique<SourceEngine>();
    engine->Init(source, 1, kW, kH);
    engine->SetSourceType(1);
    engine->SetCameraModelCode(2);
    engine->SetCameraFrameRate(30);
    engine->SetOutputMode(1);
    engine->SetTrackingMode(1);
    engine->ReinitWholeBody();
    engine->SetObjectBackgroundType(1);
    engine->GetTrackedAnimal()->body.threshold = 100;
    return engine;
}

// Frame n of an endless run: the scene's frames forwards, then backwards,
// so the animal never jumps.
const std::vector<uint8_t>& FrameAt(int64_t n)
{
    const int64_t i = n % (2 * kFrames - 2);
    return SceneFrames()[size_t(i < kFrames ? i : 2 * kFrames - 2 - i)];
}

void Step(SourceEngine& engine, const std::vector<uint8_t>& frame, double t, uint32_t number)
{
    platform::CSLock lock(engine.EngineLock());
    engine.ProcessAvtFrame(frame.data(), devices::CycleTimeFromSeconds(t), number);
}

// The first frames build the buffers and settle the tracker: not measured.
void WarmUp(SourceEngine& engine)
{
    for (uint32_t k = 0; k < 8; ++k)
        Step(engine, SceneFrames()[k], 0.5 + k / 30.0, k + 1);
}

void BM_EngineStep(benchmark::State& state)
{
    cv::setNumThreads(1);
    auto engine = MakeEngine(1);
    InitParallelImageOps(1);
    WarmUp(*engine);
    uint32_t n = 0;
    for (auto _ : state) {
        Step(*engine, FrameAt(n), 1.0 + n / 30.0, n + 1);
        ++n;
    }
    state.counters["found"] = engine->GetTrackedAnimal()->body.found ? 1 : 0;
    state.SetItemsProcessed(state.iterations());
    engine->Release();
}
BENCHMARK(BM_EngineStep)->Unit(benchmark::kMicrosecond);

void BM_BareOpenCv(benchmark::State& state)
{
    cv::setNumThreads(1);
    cv::Mat bgra, grey, mask;
    std::vector<std::vector<cv::Point>> contours;
    size_t n = 0;
    double x = 0;
    for (auto _ : state) {
        const cv::Mat uyvy(kH, kW, CV_8UC2, const_cast<uint8_t*>(FrameAt(int64_t(n++)).data()));
        cv::cvtColor(uyvy, bgra, cv::COLOR_YUV2BGRA_UYVY);
        cv::cvtColor(bgra, grey, cv::COLOR_BGRA2GRAY);
        cv::threshold(grey, mask, 100, 255, cv::THRESH_BINARY);
        cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
        size_t largest = 0;
        for (size_t i = 1; i < contours.size(); ++i)
            if (contours[i].size() > contours[largest].size())
                largest = i;
        if (!contours.empty()) {
            const cv::Moments m = cv::moments(contours[largest]);
            x = m.m00 > 0 ? m.m10 / m.m00 : 0;
        }
        benchmark::DoNotOptimize(x);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareOpenCv)->Unit(benchmark::kMicrosecond);

double ProcessCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

void BM_EightSources(benchmark::State& state)
{
    constexpr int kSources = 8, kRate = 120;
    const double seconds = morvexa::bench::IsSmoke() ? 0.5 : 10.0;
    // Two cores of the machine for every thread of the run.
    cpu_set_t all;
    sched_getaffinity(0, sizeof(all), &all);
    cpu_set_t two;
    CPU_ZERO(&two);
    int taken = 0;
    for (int c = 0; c < CPU_SETSIZE && taken < 2; ++c)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &two);
            ++taken;
        }
    sched_setaffinity(0, sizeof(two), &two);
    cv::setNumThreads(1);
    InitParallelImageOps(1);
    std::vector<std::unique_ptr<SourceEngine>> engines;
    for (int s = 0; s < kSources; ++s) {
        engines.push_back(MakeEngine(s));
        WarmUp(*engines.back());
    }
    for (auto _ : state) {
        const int64_t due = int64_t(seconds * kRate);
        std::vector<std::vector<double>> latency(kSources);
        std::vector<int64_t> processed(kSources, 0);
        const double cpu0 = ProcessCpuSeconds();
        const auto start = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
        std::vector<std::thread> threads;
        for (int s = 0; s < kSources; ++s)
            threads.emplace_back([&, s] {
                pthread_setaffinity_np(pthread_self(), sizeof(two), &two);
                latency[size_t(s)].reserve(size_t(due));
                for (int64_t k = 0; k < due; ++k) {
                    const auto at = start + std::chrono::microseconds(k * 1000000 / kRate);
                    std::this_thread::sleep_until(at);
                    Step(*engines[size_t(s)], FrameAt(k), 1.0 + double(k) / kRate, uint32_t(k + 1));
                    latency[size_t(s)].push_back(
                        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - at).count());
                    ++processed[size_t(s)];
                }
            });
        for (std::thread& t : threads)
            t.join();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = ProcessCpuSeconds() - cpu0;
        std::vector<double> all_latency;
        int64_t done = 0;
        for (int s = 0; s < kSources; ++s) {
            all_latency.insert(all_latency.end(), latency[size_t(s)].begin(), latency[size_t(s)].end());
            done += processed[size_t(s)];
        }
        std::sort(all_latency.begin(), all_latency.end());
        const auto at = [&](double q) { return all_latency[size_t(q * double(all_latency.size() - 1))]; };
        state.counters["processed_share"] = double(done) / double(due * kSources);
        state.counters["cpu_share_of_2_cores"] = cpu / (2.0 * wall);
        state.counters["latency_median_us"] = at(0.5);
        state.counters["latency_p99_us"] = at(0.99);
    }
    for (auto& e : engines)
        e->Release();
    sched_setaffinity(0, sizeof(all), &all);
}
BENCHMARK(BM_EightSources)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
