// Stripe-parallel image operations against the single OpenCV call that does
// the same work, at 640x480 and 1280x960, on 1 and on N stripes, on the idle
// machine and with eight busy background threads that this program starts
// (what eight sources' frame threads on a small computer look like to the
// stripes).
// Arguments: width, height, stripes (0 = the single OpenCV call), load
// (1 = the eight busy threads run while it is measured).
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>

#include "BenchCommon.h"
#include "imaging/BayerStripeDemosaicer.h"
#include "imaging/ParallelImageOps.h"
#include "imaging/RgbBandConversion.h"

namespace {

int MaxStripes()
{
    return int(std::clamp(std::thread::hardware_concurrency(), 2u, 8u));
}

cv::Mat Noise(int h, int w, int type)
{
    cv::Mat m(h, w, type);
    cv::RNG rng(42);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

void Sizes(benchmark::internal::Benchmark* b)
{
    for (int load : {0, 1})
        for (auto [w, h] : {std::pair{640, 480}, {1280, 960}})
            for (int t : {0, 1, MaxStripes()})
                b->Args({w, h, t, load});
    b->ArgNames({"w", "h", "stripes", "load"});
    b->UseRealTime();
    b->Unit(benchmark::kMicrosecond);
}

// Eight threads that keep a core busy each for as long as the object lives.
// The stripes' core sampling sees them after its next sample (every 100 ms),
// so the measurement starts a little later.
class BusyThreads {
public:
    explicit BusyThreads(bool on)
    {
        if (!on)
            return;
        for (int i = 0; i < 8; ++i)
            m_threads.emplace_back([this] {
                uint64_t x = 1;
                while (!m_stop.load(std::memory_order_relaxed))
                    for (int k = 0; k < 10000; ++k)
                        x = x * 6364136223846793005ull + 1442695040888963407ull;
                m_sink.fetch_add(x, std::memory_order_relaxed);
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(morvexa::bench::IsSmoke() ? 5 : 350));
    }
    ~BusyThreads()
    {
        m_stop = true;
        for (std::thread& t : m_threads)
            t.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_sink{0};
    std::vector<std::thread> m_threads;
};

void Label(benchmark::State& state)
{
    std::string label = state.range(2) == 0 ? "single OpenCV call" : "stripes";
    if (state.range(3) != 0)
        label += ", 8 busy threads";
    state.SetLabel(label);
    state.counters["freeCores"] = FreeCoresForStripes();
}

void BM_Demosaic(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1)), t = int(state.range(2));
    const cv::Mat raw = Noise(h, w, CV_8UC1);
    cv::Mat out24(h, w, CV_8UC3), out32(h, w, CV_8UC4);
    std::unique_ptr<BayerStripeDemosaicer> d;
    if (t > 0)
        d = std::make_unique<BayerStripeDemosaicer>(w, h, t, kBayerGBRG);
    const int code = BayerGridToColorCode(kBayerGBRG, 0, 0);
    BusyThreads load(state.range(3) != 0);
    for (auto _ : state) {
        if (d)
            benchmark::DoNotOptimize(d->Run(raw.data, out32.data, out24.data));
        else
            cv::demosaicing(raw, out24, code);
        benchmark::ClobberMemory();
    }
    Label(state);
}
BENCHMARK(BM_Demosaic)->Apply(Sizes);

// One benchmark body for the operations that read one image and write
// another: the stripes when stripes > 0, else the single OpenCV call.
template <typename Stripes, typename Single>
void RunOp(benchmark::State& state, int srcType, int dstType, Stripes stripes, Single single)
{
    const int w = int(state.range(0)), h = int(state.range(1)), t = int(state.range(2));
    const cv::Mat src = Noise(h, w, srcType);
    cv::Mat dst(h, w, dstType);
    if (t > 0)
        InitParallelImageOps(t);
    BusyThreads load(state.range(3) != 0);
    for (auto _ : state) {
        if (t > 0)
            stripes(src, dst, t);
        else
            single(src, dst);
        benchmark::ClobberMemory();
    }
    Label(state);
}

void BM_Expand3To4(benchmark::State& state)
{
    RunOp(state, CV_8UC3, CV_8UC4,
          [](const cv::Mat& s, cv::Mat& d, int t) { ExpandRgb24ToRgb32Parallel(s.data, d.data, s.cols, s.rows, t); },
          [](const cv::Mat& s, cv::Mat& d) { cv::cvtColor(s, d, cv::COLOR_BGR2BGRA); });
}
BENCHMARK(BM_Expand3To4)->Apply(Sizes);

void BM_Pack4To3(benchmark::State& state)
{
    RunOp(state, CV_8UC4, CV_8UC3,
          [](const cv::Mat& s, cv::Mat& d, int t) { PackRgb32ToRgb24Parallel(s.data, d.data, s.cols, s.rows, t); },
          [](const cv::Mat& s, cv::Mat& d) { cv::cvtColor(s, d, cv::COLOR_BGRA2BGR); });
}
BENCHMARK(BM_Pack4To3)->Apply(Sizes);

void BM_Threshold(benchmark::State& state)
{
    RunOp(state, CV_8UC1, CV_8UC1,
          [](const cv::Mat& s, cv::Mat& d, int) {
              benchmark::DoNotOptimize(ParallelThreshold(s.data, s.cols, d.data, d.cols, s.cols,
                                                         s.rows, 128, 255, kCmpGreater));
          },
          [](const cv::Mat& s, cv::Mat& d) { cv::threshold(s, d, 128, 255, cv::THRESH_TRUNC); });
}
BENCHMARK(BM_Threshold)->Apply(Sizes);

void BM_Sum(benchmark::State& state)
{
    RunOp(state, CV_8UC1, CV_8UC1,
          [](const cv::Mat& s, cv::Mat&, int) {
              double sum = 0;
              benchmark::DoNotOptimize(ParallelSumC1(s.data, s.cols, s.cols, s.rows, &sum));
              benchmark::DoNotOptimize(sum);
          },
          [](const cv::Mat& s, cv::Mat&) { benchmark::DoNotOptimize(cv::sum(s)[0]); });
}
BENCHMARK(BM_Sum)->Apply(Sizes);

double median(std::vector<double>& v)
{
    if (v.empty())
        return 0.0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Every iteration: call(1), then call(n), each timed on its own (us).
template <typename Call>
void TimePairs(benchmark::State& state, Call& call, int n, std::vector<double>& single, std::vector<double>& striped)
{
    for (auto _ : state) {
        const auto a = std::chrono::steady_clock::now();
        call(1);
        const auto b = std::chrono::steady_clock::now();
        call(n);
        const auto c = std::chrono::steady_clock::now();
        single.push_back(std::chrono::duration<double, std::micro>(b - a).count());
        striped.push_back(std::chrono::duration<double, std::micro>(c - b).count());
    }
}

// The goal under load compares an N-stripe call with the 1-stripe call of
// the same operation. Measured row by row, the machine's load drifts
// between the two rows; here the two calls alternate within one run and
// each is timed on its own, so both see the same load. Counters: the median
// time of each call and the median of the pairs' ratios (N stripes / 1).
enum PairedOp { kPairDemosaic, kPairExpand, kPairPack, kPairThreshold, kPairSum, kPairFill };

void BM_PairedStripes(benchmark::State& state)
{
    const int op = int(state.range(0)), w = int(state.range(1)), h = int(state.range(2));
    const int n = MaxStripes();
    const cv::Mat raw = Noise(h, w, CV_8UC1), bgr = Noise(h, w, CV_8UC3), bgra = Noise(h, w, CV_8UC4);
    cv::Mat out24(h, w, CV_8UC3), out32(h, w, CV_8UC4), grey(h, w, CV_8UC1);
    BayerStripeDemosaicer one(w, h, 1, kBayerGBRG), many(w, h, n, kBayerGBRG);
    auto call = [&](int t) {
        double sum = 0;
        switch (op) {
            case kPairDemosaic: (t == 1 ? one : many).Run(raw.data, out32.data, out24.data); break;
            case kPairExpand: ExpandRgb24ToRgb32Parallel(bgr.data, out32.data, w, h, t); break;
            case kPairPack: PackRgb32ToRgb24Parallel(bgra.data, out24.data, w, h, t); break;
            case kPairThreshold:
                InitParallelImageOps(t);
                ParallelThreshold(raw.data, w, grey.data, w, w, h, 128, 255, kCmpGreater);
                break;
            default:
                InitParallelImageOps(t);
                ParallelSumC1(raw.data, w, w, h, &sum);
                benchmark::DoNotOptimize(sum);
                break;
        }
        benchmark::ClobberMemory();
    };
    BusyThreads load(state.range(3) != 0);
    std::vector<double> single, striped;
    TimePairs(state, call, n, single, striped);
    std::vector<double> ratios(single.size());
    for (size_t i = 0; i < single.size(); ++i)
        ratios[i] = single[i] > 0 ? striped[i] / single[i] : 1.0;
    // Medians: a call that the scheduler kept off the processor for a
    // whole time slice says nothing about the stripes.
    static const char* const kNames[] = {"Demosaic", "Expand3To4", "Pack4To3", "Threshold", "Sum"};
    state.SetLabel(std::string(kNames[op]) + (state.range(3) != 0 ? ", 8 busy threads" : ""));
    state.counters["oneStripeUs"] = median(single);
    state.counters["stripesUs"] = median(striped);
    state.counters["ratio"] = median(ratios);
    state.counters["freeCores"] = FreeCoresForStripes();
}
BENCHMARK(BM_PairedStripes)
    ->ArgsProduct({{kPairDemosaic, kPairExpand, kPairPack, kPairThreshold, kPairSum}, {640}, {480}, {0, 1}})
    ->Args({kPairDemosaic, 1280, 960, 0})
    ->Args({kPairExpand, 1280, 960, 0})
    ->Args({kPairPack, 1280, 960, 0})
    ->Args({kPairThreshold, 1280, 960, 0})
    ->Args({kPairSum, 1280, 960, 0})
    ->Args({kPairDemosaic, 1280, 960, 1})
    ->Args({kPairExpand, 1280, 960, 1})
    ->Args({kPairPack, 1280, 960, 1})
    ->Args({kPairThreshold, 1280, 960, 1})
    ->Args({kPairSum, 1280, 960, 1})
    ->ArgNames({"op", "w", "h", "load"})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// The gain of the stripes where they have cores: the calls on as many
// threads as this process's affinity mask holds (at most 8; pin it with
// taskset), forced past the free-core sampling, alternating with the
// 1-stripe call, each timed on its own. gain = 1-stripe median / N-thread
// median (above 1: the stripes are faster). On a machine whose other work
// takes those cores the gain shrinks with that load, which `uptime` beside
// the figures tells.
int AffinityCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return 1;
    return std::clamp(CPU_COUNT(&set), 1, 8);
}

void BM_PairedForcedStripes(benchmark::State& state)
{
    const int op = int(state.range(0)), w = int(state.range(1)), h = int(state.range(2));
    const int n = AffinityCores();
    const cv::Mat raw = Noise(h, w, CV_8UC1), bgr = Noise(h, w, CV_8UC3), bgra = Noise(h, w, CV_8UC4);
    cv::Mat out24(h, w, CV_8UC3), out32(h, w, CV_8UC4);
    BayerStripeDemosaicer one(w, h, 1, kBayerGBRG), many(w, h, n, kBayerGBRG);
    auto call = [&](int t) {
        ForceStripeThreads(t);
        switch (op) {
            case kPairDemosaic: (t == 1 ? one : many).Run(raw.data, out32.data, out24.data); break;
            case kPairExpand: ExpandRgb24ToRgb32Parallel(bgr.data, out32.data, w, h, t); break;
            case kPairFill:
                // The demosaicer's output bytes written and nothing else: the
                // gain the memory allows a call that writes that much.
                RunStripeTasks(t, 1e6, [&](int32_t i) {
                    int32_t first = 0, rows = 0;
                    StripeRows(i, t, h, first, rows);
                    std::memset(out24.ptr(first), i + 1, size_t(rows) * out24.step[0]);
                    std::memset(out32.ptr(first), i + 1, size_t(rows) * out32.step[0]);
                });
                break;
            default: PackRgb32ToRgb24Parallel(bgra.data, out24.data, w, h, t); break;
        }
        benchmark::ClobberMemory();
    };
    std::vector<double> single, striped;
    TimePairs(state, call, n, single, striped);
    std::vector<double> gains(single.size());
    for (size_t i = 0; i < single.size(); ++i)
        gains[i] = striped[i] > 0 ? single[i] / striped[i] : 1.0;
    ForceStripeThreads(0);
    static const char* const kNames[] = {"Demosaic", "Expand3To4", "Pack4To3", "", "", "Fill 3+4 bytes"};
    state.SetLabel(std::string(kNames[op]) + ", " + std::to_string(n) + " threads");
    state.counters["threads"] = n;
    state.counters["oneStripeUs"] = median(single);
    state.counters["stripesUs"] = median(striped);
    state.counters["gain"] = median(gains);
}
BENCHMARK(BM_PairedForcedStripes)
    ->Args({kPairDemosaic, 640, 480})
    ->Args({kPairDemosaic, 1280, 960})
    ->Args({kPairExpand, 640, 480})
    ->Args({kPairExpand, 1280, 960})
    ->Args({kPairPack, 640, 480})
    ->Args({kPairPack, 1280, 960})
    ->Args({kPairFill, 640, 480})
    ->Args({kPairFill, 1280, 960})
    ->ArgNames({"op", "w", "h"})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // The single OpenCV call runs on one thread, as one stripe would.
    cv::setNumThreads(1);
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("opencv_threads", std::to_string(cv::getNumThreads()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
