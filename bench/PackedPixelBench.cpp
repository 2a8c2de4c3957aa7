// The packed 4:2:2 conversions of camera frames at 640x480 and 1280x960:
// serial, on the image-stripe threads, and OpenCV's UYVY to BGRA conversion
// as a reference. Arguments: width, height, mode (0 serial, 1 stripes,
// 2 OpenCV on one thread).
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <thread>

#include "imaging/PackedPixelConversion.h"
#include "imaging/ParallelImageOps.h"

namespace {

// Each benchmark prepares a noise frame, has Label set up the stripe threads for the chosen mode,
// and then times one conversion per iteration. Sizes registers the argument triples, which Label
// and the benchmark bodies read back by position, so the order width, height, mode must stay the
// same in all of them.
int MaxStripes()
{
    // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into 2 and
    // holds 16 cores to 8.
    return int(std::clamp(std::thread::hardware_concurrency(), 2u, 8u));
}

cv::Mat Noise(int h, int w, int type)
{
    cv::Mat m(h, w, type);
    // The fixed seed gives the same bytes on every run, so the modes convert identical input; the
    // upper bound 256 is exclusive.
    cv::RNG rng(7);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

void Sizes(benchmark::internal::Benchmark* b, bool withOpenCv)
{
    for (auto [w, h] : {std::pair{640, 480}, {1280, 960}})
        for (int mode : {0, 1, 2})
            if (mode < 2 || withOpenCv)
                b->Args({w, h, mode});
    b->ArgNames({"w", "h", "mode"});
    // Stripe work runs on other threads, which the main thread's CPU time would miss.
    b->UseRealTime();
    b->Unit(benchmark::kMicrosecond);
}

void Label(benchmark::State& state)
{
    static const char* const names[] = {"serial", "stripes", "OpenCV cvtColor"};
    state.SetLabel(names[state.range(2)]);
    // Modes 0 and 2 ask for a single stripe. This runs before the timed loop, so the setup is not
    // measured.
    InitParallelImageOps(state.range(2) == 1 ? MaxStripes() : 1);
    cv::setNumThreads(1);  // the reference on one thread, as the serial form
}

void BM_UyvyToBgra(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1)), mode = int(state.range(2));
    const cv::Mat uyvy = Noise(h, w, CV_8UC2);
    cv::Mat out(h, w, CV_8UC4);
    Label(state);
    for (auto _ : state) {
        if (mode == 0)
            ConvertUyvyToBgra(uyvy.data, out.data, w * h);
        else if (mode == 1)
            ConvertUyvyToBgraParallel(uyvy.data, out.data, w, h);
        else
            cv::cvtColor(uyvy, out, cv::COLOR_YUV2BGRA_UYVY);
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
    // Counts input bytes, two per pixel: 614,400 for a 640x480 frame.
    state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 2);
}
BENCHMARK(BM_UyvyToBgra)->Apply([](benchmark::internal::Benchmark* b) { Sizes(b, true); });

void BM_SwapBytePairs(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1)), mode = int(state.range(2));
    const cv::Mat uyvy = Noise(h, w, CV_8UC2);
    cv::Mat out(h, w, CV_8UC2);
    Label(state);
    for (auto _ : state) {
        // The serial form takes its length as bytes / 16: 640 * 480 * 2 / 16 = 38,400. Sizes never
        // registers mode 2 here, so the else branch means stripes.
        if (mode == 0)
            SwapBytePairs(uyvy.data, out.data, w * h * 2 / 16);
        else
            SwapBytePairsParallel(uyvy.data, out.data, w, h);
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 2);
}
BENCHMARK(BM_SwapBytePairs)->Apply([](benchmark::internal::Benchmark* b) { Sizes(b, false); });

}  // namespace

BENCHMARK_MAIN();
