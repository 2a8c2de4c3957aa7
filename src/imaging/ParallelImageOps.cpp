#include "imaging/ParallelImageOps.h"
#include "platform/SignalStack.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <time.h>
#ifdef _OPENMP
#include <omp.h>
#endif
#include <sched.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/SystemInfo.h"
#include "platform/Thread.h"

namespace {

std::atomic<int32_t> g_threadCount{1};
// Helper threads that stripe calls hold right now, and the processor time
// helpers spent on stripe work (what the core sampling must not count as other work).
std::atomic<int32_t> g_helpersInUse{0};
std::atomic<int32_t> g_forcedThreads{0};
std::atomic<int64_t> g_helperNanoseconds{0};

int64_t NowNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Processor time of the calling thread (a helper preempted by other work
// must not count that wait as its own).
int64_t ThreadCpuNanoseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Samples, every 100 ms on a thread of its own, how many of the process's
// cores the rest of the machine (other processes, and this one's threads
// outside stripe helpers) leaves free. Built on first use and never
// destroyed, so that no exit path (or forked child) waits for its thread.
class CoreSampler {
public:
    CoreSampler()
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0) {
            for (int c = 0; c < CPU_SETSIZE; ++c)
                if (CPU_ISSET(c, &set))
                    m_cpus.push_back(c);
        }
        if (m_cpus.empty())
            m_cores = std::max(1, int(std::thread::hardware_concurrency()));
        else
            m_cores = int32_t(m_cpus.size());
        m_free.store(m_cores, std::memory_order_relaxed);
        m_recent[0] = m_recent[1] = m_recent[2] = m_cores;
        const long tick = sysconf(_SC_CLK_TCK);
        m_nsPerTick = tick > 0 ? 1e9 / double(tick) : 1e7;
        try {
            std::thread([this] {
                platform::EnsureThreadSignalStack();
                Loop();
            }).detach();
        } catch (const std::exception&) {
            // Without the sampler every core counts as free.
        }
    }
    int32_t Cores() const { return m_cores; }
    int32_t FreeCores() const { return m_free.load(std::memory_order_relaxed); }

private:
    // Busy time of the process's cores in nanoseconds (user, nice, system,
    // interrupts, steal), from /proc/stat; false when it cannot be read.
    bool ReadBusy(double& busy) const
    {
        const int fd = ::open("/proc/stat", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        static thread_local std::vector<char> buffer(1 << 16);
        ssize_t total = 0;
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data() + total, buffer.size() - 1 - size_t(total));
            if (n <= 0)
                break;
            total += n;
            if (size_t(total) + 1 >= buffer.size())
                break;  // the per-processor lines come first
        }
        ::close(fd);
        buffer[size_t(total)] = 0;
        busy = 0;
        bool any = false;
        for (const char* line = buffer.data(); *line;) {
            const char* end = std::strchr(line, '\n');
            if (std::strncmp(line, "cpu", 3) == 0 && line[3] >= '0' && line[3] <= '9') {
                char* p = nullptr;
                const long cpu = std::strtol(line + 3, &p, 10);
                if (m_cpus.empty() || std::find(m_cpus.begin(), m_cpus.end(), int(cpu)) != m_cpus.end()) {
                    unsigned long long v[8] = {};
                    for (unsigned long long& x : v)
                        x = std::strtoull(p, &p, 10);
                    // user nice system idle iowait irq softirq steal
                    busy += double(v[0] + v[1] + v[2] + v[5] + v[6] + v[7]) * m_nsPerTick;
                    any = true;
                }
            } else if (any) {
                break;
            }
            if (!end)
                break;
            line = end + 1;
        }
        return any;
    }

    void Loop()
    {
        // Made by whichever thread strips an image first, often a camera's
        // time-critical frame thread: this one is neither of its kind nor
        // of its priority.
        platform::NamedThread::SetCurrentThreadName("CoreSampler");
        platform::NamedThread::SetCurrentThreadPriority(platform::ThreadPriority::Normal);
        double lastBusy = 0;
        if (!ReadBusy(lastBusy))
            return;
        int64_t lastWall = NowNanoseconds();
        int64_t lastHelpers = g_helperNanoseconds.load(std::memory_order_relaxed);
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            double busy = 0;
            if (!ReadBusy(busy))
                return;
            const int64_t wall = NowNanoseconds();
            const int64_t helpers = g_helperNanoseconds.load(std::memory_order_relaxed);
            const double span = double(wall - lastWall);
            if (span > 0) {
                // A core counts as free when less than a quarter of it was
                // taken; the least of the last three samples is used, so
                // the count drops at once under load and rises only when
                // the load has stayed away for 0.3 s.
                const double others = (busy - lastBusy - double(helpers - lastHelpers)) / span;
                const double free = std::clamp(double(m_cores) - others + 0.25, 0.0, double(m_cores));
                m_recent[m_next] = int32_t(free);
                m_next = (m_next + 1) % 3;
                m_free.store(std::min({m_recent[0], m_recent[1], m_recent[2]}), std::memory_order_relaxed);
            }
            lastBusy = busy;
            lastWall = wall;
            lastHelpers = helpers;
        }
    }

    std::vector<int> m_cpus;
    int32_t m_cores = 1;
    double m_nsPerTick = 1e7;
    std::atomic<int32_t> m_free{1};
    int32_t m_recent[3] = {0, 0, 0};
    int m_next = 0;
};

CoreSampler& Sampler()
{
    static CoreSampler* sampler = new CoreSampler;
    return *sampler;
}

}  // namespace

int32_t ChooseStripeThreads(int32_t stripes, double singleThreadMicros, int32_t freeCores,
                            int32_t helpersInUse)
{
    if (stripes <= 1)
        return 1;
    const double bySize = std::floor(singleThreadMicros / kMinStripeMicros);
    // The calling thread runs on its own core; helpers need free ones.
    const int32_t helpers = std::max(0, freeCores - std::max(0, helpersInUse));
    const double limit = std::min({double(stripes), bySize, double(1 + helpers)});
    return std::max(1, int32_t(limit));
}

int32_t FreeCoresForStripes() { return Sampler().FreeCores(); }

int32_t UsableCores() { return Sampler().Cores(); }

void ForceStripeThreads(int32_t n) { g_forcedThreads.store(std::max(0, n), std::memory_order_relaxed); }

int32_t StripeThreadsFor(int32_t stripes, double singleThreadMicros)
{
    if (const int32_t forced = g_forcedThreads.load(std::memory_order_relaxed); forced > 0)
        return std::clamp(forced, 1, std::max(stripes, 1));
    if (stripes <= 1 || singleThreadMicros < 2 * kMinStripeMicros)
        return 1;
    return ChooseStripeThreads(stripes, singleThreadMicros, FreeCoresForStripes(),
                               g_helpersInUse.load(std::memory_order_relaxed));
}

namespace {

int32_t RunStripesOnThreads(int32_t threads, int32_t stripes, void (*task)(void*, int32_t), void* context)
{
    if (threads <= 1) {
        for (int32_t i = 0; i < stripes; ++i)
            task(context, i);
        return 1;
    }
    g_helpersInUse.fetch_add(threads - 1, std::memory_order_relaxed);
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int32_t i = 0; i < stripes; ++i) {
#ifdef _OPENMP
        const bool helper = omp_get_thread_num() != 0;
#else
        const bool helper = false;  // built without OpenMP: every stripe on the calling thread
#endif
        const int64_t start = helper ? ThreadCpuNanoseconds() : 0;
        task(context, i);
        if (helper)
            g_helperNanoseconds.fetch_add(ThreadCpuNanoseconds() - start, std::memory_order_relaxed);
    }
    g_helpersInUse.fetch_sub(threads - 1, std::memory_order_relaxed);
    return threads;
}

}  // namespace

int32_t RunStripeTasks(int32_t stripes, double singleThreadMicros, void (*task)(void*, int32_t),
                       void* context)
{
    return RunStripesOnThreads(StripeThreadsFor(stripes, singleThreadMicros), stripes, task, context);
}

int32_t RunStripeTasksOrWhole(int32_t stripes, double singleThreadMicros, void (*task)(void*, int32_t),
                              void* context, void (*whole)(void*), void* wholeContext)
{
    const int32_t threads = StripeThreadsFor(stripes, singleThreadMicros);
    if (threads <= 1) {
        whole(wholeContext);
        return 1;
    }
    return RunStripesOnThreads(threads, stripes, task, context);
}

// Rows of stripe i of T over h rows: q + 1 rows for the first h mod T stripes.
void StripeRows(int32_t i, int32_t t, int32_t h, int32_t& first, int32_t& rows)
{
    const int32_t q = h / t, r = h % t;
    if (i < r) {
        first = i * (q + 1);
        rows = q + 1;
    } else {
        first = r + i * q;
        rows = q;
    }
}

namespace {

// Runs op(stripe, first row, rows) on every stripe; each stripe's status (0
// done) goes to a per-call array. The stripe count is read once, here, and
// handed to `done` with the statuses' verdict, so a count set by another
// engine meanwhile changes nothing in this call. nsPerPixel: the operation's
// single-thread cost, from which the threads worth using follow.
// On one thread the region goes to op(0, 0, height) in one piece, unless the
// stripes' results are their own (`seams`: each stripe on its own).
template <typename Op>
int RunStripes(int32_t width, int32_t height, double nsPerPixel, Op op, int32_t* stripesUsed = nullptr,
               bool seams = false)
{
    const int32_t t = std::clamp(g_threadCount.load(std::memory_order_relaxed), 1, kMaxImageStripes);
    if (stripesUsed)
        *stripesUsed = t;
    if (width <= 0 || height < t)
        return -2;  // a stripe of no rows is refused
    int statuses[kMaxImageStripes];
    const double micros = double(width) * double(height) * nsPerPixel * 1e-3;
    auto stripe = [&](int32_t i) {
        int32_t first = 0, rows = 0;
        StripeRows(i, t, height, first, rows);
        try {
            statuses[i] = op(i, first, rows);
        } catch (const std::exception&) {
            statuses[i] = -1;
        }
    };
    int32_t ran = t;
    if (seams) {
        RunStripeTasks(t, micros, stripe);
    } else {
        RunStripeTasksOrWhole(t, micros, stripe, [&] {
            ran = 1;
            try {
                statuses[0] = op(0, 0, height);
            } catch (const std::exception&) {
                statuses[0] = -1;
            }
        });
    }
    for (int32_t i = 0; i < ran; ++i)
        if (statuses[i] != 0)
            return -2;
    return 0;
}

// Single-thread costs per pixel, measured on one core (bench_stripes).
constexpr double kNsByteOp = 0.04;     // threshold, sum
constexpr double kNsPerPixelLoop = 1.5;  // the 4:2:2 conversions, pixel by pixel
constexpr double kNsDemosaic = 0.6;

cv::Mat Rows(const uint8_t* p, int32_t step, int32_t first, int32_t rows, int32_t width, int type)
{
    return cv::Mat(rows, width, type, const_cast<uint8_t*>(p) + size_t(first) * size_t(step),
                   size_t(step));
}

// One row of the threshold: pixels above (greater) or below (less) the
// threshold become the value, the others are copied. Sixteen pixels at a time
// where SSE2 is there.
void ThresholdRow(const uint8_t* s, uint8_t* d, int32_t width, uint8_t threshold, uint8_t value,
                  bool greater)
{
    int32_t x = 0;
#ifdef __SSE2__
    // "above t" is "at least t + 1", "below t" is "at most t - 1"; nothing is
    // above 255 or below 0.
    if ((greater && threshold < 255) || (!greater && threshold > 0)) {
        const __m128i limit = _mm_set1_epi8(char(greater ? threshold + 1 : threshold - 1));
        const __m128i v = _mm_set1_epi8(char(value));
        for (; x + 16 <= width; x += 16) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
            const __m128i hit = _mm_cmpeq_epi8(greater ? _mm_max_epu8(p, limit) : _mm_min_epu8(p, limit), p);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x),
                             _mm_or_si128(_mm_and_si128(hit, v), _mm_andnot_si128(hit, p)));
        }
    }
#endif
    for (; x < width; ++x) {
        const uint8_t p = s[x];
        d[x] = (greater ? p > threshold : p < threshold) ? value : p;
    }
}

int ThresholdRows(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                  int32_t width, int32_t height, uint8_t threshold, uint8_t value, bool greater)
{
    if (!src || !dst)
        return -2;
    return RunStripes(width, height, kNsByteOp, [&](int32_t, int32_t first, int32_t rows) {
        for (int32_t y = first; y < first + rows; ++y)
            ThresholdRow(src + size_t(y) * size_t(srcStep), dst + size_t(y) * size_t(dstStep),
                         width, threshold, value, greater);
        return 0;
    });
}

}  // namespace

void InitParallelImageOps(int32_t threadCount)
{
    g_threadCount.store(std::clamp(threadCount, 1, kMaxImageStripes), std::memory_order_relaxed);
}

int32_t ParallelImageThreadCount()
{
    return g_threadCount.load(std::memory_order_relaxed);
}

int ParallelSumC1(const uint8_t* src, int32_t srcStep, int32_t width, int32_t height, double* sum)
{
    if (!src || !sum)
        return -2;
    double partial[kMaxImageStripes] = {};
    int32_t stripes = 0;
    const int status = RunStripes(width, height, kNsByteOp, [&](int32_t i, int32_t first, int32_t rows) {
        partial[i] = cv::sum(Rows(src, srcStep, first, rows, width, CV_8UC1))[0];
        return 0;
    }, &stripes);
    if (status != 0)
        return status;
    double total = 0;
    for (int32_t i = 0; i < stripes; ++i)
        total += partial[i];
    *sum = total;
    return 0;
}

int ParallelThreshold(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                      int32_t width, int32_t height, uint8_t threshold, uint8_t value,
                      int32_t compareOp)
{
    if (compareOp != kCmpLess && compareOp != kCmpGreater)
        return -2;
    return ThresholdRows(src, srcStep, dst, dstStep, width, height, threshold, value,
                         compareOp == kCmpGreater);
}

namespace {
// BT.601 to YCbCr in fixed point (16 fractional bits): studio range, and
// the full-range (JFIF) form JPEG decoders expect (black 0, white 255).
struct StudioYcc {
    static constexpr int kYr = 16843, kYg = 33030, kYb = 6423, kY0 = 16 << 16;
    static constexpr int kCrR = 28770, kCrG = -24117, kCrB = -4653;
    static constexpr int kCbR = -9699, kCbG = -19071, kCbB = 28770;
};
struct JpegYcc {
    static constexpr int kYr = 19595, kYg = 38470, kYb = 7471, kY0 = 0;
    static constexpr int kCrR = 32768, kCrG = -27439, kCrB = -5329;
    static constexpr int kCbR = -11059, kCbG = -21709, kCbB = 32768;
};

inline int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// One row of pixel pairs in the order Y0 Cb Y1 Cr, or Cb Y0 Cr Y1, in
// chunks: every pixel's Y, Cr and Cb into small arrays, then the pairs
// packed. Both loops are written for the vectoriser (the same integer
// arithmetic as the pixel-by-pixel form, so the same bytes).
template <class W, bool kChromaFirst>
__attribute__((always_inline)) inline void RgbToYcc422RowChunked(const uint8_t* __restrict s,
                                                                 uint8_t* __restrict d, int32_t width)
{
    constexpr int kChunk = 256;
    alignas(64) int yv[kChunk], crv[kChunk], cbv[kChunk];
    for (int32_t x0 = 0; x0 < width; x0 += kChunk) {
        const int n = std::min<int32_t>(kChunk, width - x0);
        const uint8_t* sp = s + size_t(x0) * 3;
#pragma omp simd
        for (int i = 0; i < n; ++i) {
            const int b = sp[3 * i], g = sp[3 * i + 1], r = sp[3 * i + 2];
            yv[i] = (W::kYr * r + W::kYg * g + W::kYb * b + W::kY0 + 32768) >> 16;
            crv[i] = (W::kCrR * r + W::kCrG * g + W::kCrB * b + (128 << 16) + 32768) >> 16;
            cbv[i] = (W::kCbR * r + W::kCbG * g + W::kCbB * b + (128 << 16) + 32768) >> 16;
        }
        uint8_t* dp = d + size_t(x0) * 2;
#pragma omp simd
        for (int k = 0; k < n / 2; ++k) {
            const int l0 = Clamp255(yv[2 * k]), l1 = Clamp255(yv[2 * k + 1]);
            const int cb = Clamp255((cbv[2 * k] + cbv[2 * k + 1] + 1) / 2);
            const int cr = Clamp255((crv[2 * k] + crv[2 * k + 1] + 1) / 2);
            if constexpr (kChromaFirst) {
                dp[4 * k] = uint8_t(cb); dp[4 * k + 1] = uint8_t(l0);
                dp[4 * k + 2] = uint8_t(cr); dp[4 * k + 3] = uint8_t(l1);
            } else {
                dp[4 * k] = uint8_t(l0); dp[4 * k + 1] = uint8_t(cb);
                dp[4 * k + 2] = uint8_t(l1); dp[4 * k + 3] = uint8_t(cr);
            }
        }
    }
}

// Compiled for AVX2 as well, chosen at load time where the processor has it.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define MORVEXA_YCC_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define MORVEXA_YCC_CLONES
#endif
MORVEXA_YCC_CLONES void StudioYcc422Row(const uint8_t* s, uint8_t* d, int32_t width)
{
    RgbToYcc422RowChunked<StudioYcc, false>(s, d, width);
}
MORVEXA_YCC_CLONES void StudioCbYCrY422Row(const uint8_t* s, uint8_t* d, int32_t width)
{
    RgbToYcc422RowChunked<StudioYcc, true>(s, d, width);
}
MORVEXA_YCC_CLONES void JpegYcc422Row(const uint8_t* s, uint8_t* d, int32_t width)
{
    RgbToYcc422RowChunked<JpegYcc, false>(s, d, width);
}

using Ycc422Row = void (*)(const uint8_t*, uint8_t*, int32_t);

int RgbToYCrCb422Stripes(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, int32_t width,
                         int32_t height, Ycc422Row row)
{
    if (!src || !dst || width % 2 != 0)
        return -2;
    return RunStripes(width, height, kNsPerPixelLoop, [&](int32_t, int32_t first, int32_t rows) {
        for (int32_t y = first; y < first + rows; ++y)
            row(src + size_t(y) * size_t(srcStep), dst + size_t(y) * size_t(dstStep), width);
        return 0;
    });
}
}  // namespace

int ParallelRgbToYCrCb422(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                          int32_t width, int32_t height)
{
    return RgbToYCrCb422Stripes(src, srcStep, dst, dstStep, width, height, StudioYcc422Row);
}

int ParallelRgbToJpegYCrCb422(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                              int32_t width, int32_t height)
{
    return RgbToYCrCb422Stripes(src, srcStep, dst, dstStep, width, height, JpegYcc422Row);
}

int ParallelRgbToCbYCrY422(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                           int32_t width, int32_t height)
{
    return RgbToYCrCb422Stripes(src, srcStep, dst, dstStep, width, height, StudioCbYCrY422Row);
}

int BayerGridToColorCode(uint32_t grid, int32_t firstRow, int32_t firstColumn)
{
    if (grid > kBayerGRBG)
        return -1;
    // The 2x2 cell at the start: top row (c00, c01), bottom row (c10, c11).
    static const char kCells[4][4] = {{'B', 'G', 'G', 'R'}, {'R', 'G', 'G', 'B'},
                                      {'G', 'B', 'R', 'G'}, {'G', 'R', 'B', 'G'}};
    char cell[4] = {kCells[grid][0], kCells[grid][1], kCells[grid][2], kCells[grid][3]};
    if (firstRow & 1) {
        std::swap(cell[0], cell[2]);
        std::swap(cell[1], cell[3]);
    }
    if (firstColumn & 1) {
        std::swap(cell[0], cell[1]);
        std::swap(cell[2], cell[3]);
    }
    // OpenCV names a pattern by the second row's second and third pixels.
    if (cell[0] == 'B')
        return cv::COLOR_BayerRG2BGR;  // B G / G R
    if (cell[0] == 'R')
        return cv::COLOR_BayerBG2BGR;  // R G / G B
    if (cell[1] == 'B')
        return cv::COLOR_BayerGR2BGR;  // G B / R G
    return cv::COLOR_BayerGB2BGR;      // G R / B G
}

int ParallelBayerToRgb(const uint8_t* src, ImageRect srcRect, ImageSize srcSize, int32_t srcStep,
                       uint8_t* dst, int32_t dstStep, uint32_t grid)
{
    if (!src || !dst || srcRect.x < 0 || srcRect.y < 0 || srcRect.width < 2 ||
        srcRect.x + srcRect.width > srcSize.width || srcRect.y + srcRect.height > srcSize.height)
        return -2;
    if (BayerGridToColorCode(grid, 0, 0) < 0)
        return -2;
    const uint8_t* origin = src + size_t(srcRect.y) * size_t(srcStep) + size_t(srcRect.x);
    return RunStripes(srcRect.width, srcRect.height, kNsDemosaic, [&](int32_t, int32_t first, int32_t rows) {
        if (rows < 2)
            return -1;
        cv::Mat d = Rows(dst, dstStep, first, rows, srcRect.width, CV_8UC3);
        cv::demosaicing(Rows(origin, srcStep, first, rows, srcRect.width, CV_8UC1), d,
                        BayerGridToColorCode(grid, srcRect.y + first, srcRect.x));
        return 0;
    }, nullptr, true);
}
