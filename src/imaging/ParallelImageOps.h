// Image operations of the engine and the trackers run over horizontal stripes,
// one stripe per OpenMP thread, on OpenCV primitives. Every member takes
// images as (pointer, step in bytes) and the region as width and height in
// pixels, and returns 0 when every stripe succeeded, otherwise -2. A region
// with fewer rows than the stripe count fails. Each call cuts the region into
// the stripe count it read at its start, and runs those stripes on as many
// threads as the work and the free cores allow (StripeThreadsFor).
//
// Colour images are in the frames' byte order: blue, green, red (then a 4th
// byte for 4 bytes per pixel). Stripe statuses and partial sums live on each
// call's own stack, so calls from several sources' frame threads may overlap.
#pragma once
#include <cstdint>
#include <type_traits>

// Highest stripe count a call uses (more threads are not used).
constexpr int32_t kMaxImageStripes = 64;

// Stores the stripe count (the application-wide worker-thread count) used by
// every member below; 1 until it is called.
void InitParallelImageOps(int32_t threadCount);
int32_t ParallelImageThreadCount();
// The rows of stripe i of t over h rows: h / t rows each, one more for the
// first h mod t stripes.
void StripeRows(int32_t i, int32_t t, int32_t h, int32_t& first, int32_t& rows);

// How many threads a stripe call may use. A call is worth one thread per
// kMinStripeMicros of single-thread work (small operations on small frames
// run on the calling thread alone), never more threads than stripes, and
// never more than the cores that other work leaves free: the calling thread
// plus at most (free cores - helper threads other calls hold now) helpers.
// The layout of the stripes never depends on it, so neither do the results.
constexpr double kMinStripeMicros = 10.0;
int32_t ChooseStripeThreads(int32_t stripes, double singleThreadMicros, int32_t freeCores,
                            int32_t helpersInUse);
// The same with the free cores sampled in the background (the cores of this
// process's affinity mask less what everything but the stripe helpers kept
// busy over the last tenth of a second) and the helpers held right now.
int32_t StripeThreadsFor(int32_t stripes, double singleThreadMicros);
// Tests and benchmarks: n > 0 makes every call take min(n, stripes) threads
// whatever the work and the load (1: the one-thread path), 0 restores the
// choice above.
void ForceStripeThreads(int32_t n);
// Latest sample of the free cores, and the cores the process may run on.
int32_t FreeCoresForStripes();
int32_t UsableCores();

// Runs task(i) for every i in [0, stripes) on StripeThreadsFor(stripes,
// singleThreadMicros) threads (the calling thread among them, static
// schedule); returns the threads used.
int32_t RunStripeTasks(int32_t stripes, double singleThreadMicros, void (*task)(void*, int32_t),
                       void* context);
template <typename Task>
int32_t RunStripeTasks(int32_t stripes, double singleThreadMicros, Task&& task)
{
    return RunStripeTasks(
        stripes, singleThreadMicros,
        [](void* c, int32_t i) { (*static_cast<std::remove_reference_t<Task>*>(c))(i); },
        static_cast<void*>(&task));
}

// The same, except that a call coming to one thread runs whole() instead:
// the work of every stripe in one pass, without the stripes' own set-up or
// seams. Only for operations whose results do not depend on the stripes.
int32_t RunStripeTasksOrWhole(int32_t stripes, double singleThreadMicros, void (*task)(void*, int32_t),
                              void* context, void (*whole)(void*), void* wholeContext);
template <typename Task, typename Whole>
int32_t RunStripeTasksOrWhole(int32_t stripes, double singleThreadMicros, Task&& task, Whole&& whole)
{
    return RunStripeTasksOrWhole(
        stripes, singleThreadMicros,
        [](void* c, int32_t i) { (*static_cast<std::remove_reference_t<Task>*>(c))(i); },
        static_cast<void*>(&task), [](void* c) { (*static_cast<std::remove_reference_t<Whole>*>(c))(); },
        static_cast<void*>(&whole));
}

// Comparison codes accepted by the thresholds.
constexpr int32_t kCmpLess = 0;
constexpr int32_t kCmpGreater = 4;

// Each stripe's sum, then the partial sums added in stripe order.
int ParallelSumC1(const uint8_t* src, int32_t srcStep, int32_t width, int32_t height, double* sum);
// Pixels comparing true with the threshold (kCmpLess: below, kCmpGreater:
// above) become the value, the others are copied; other operations fail.
int ParallelThreshold(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                      int32_t width, int32_t height, uint8_t threshold, uint8_t value,
                      int32_t compareOp);
// 3 bytes per pixel (B, G, R) to 2: Y0 Cb Y1 Cr for each pair of pixels
// (BT.601 studio range; the pair's chroma from the mean of its two pixels);
// with its byte pairs swapped it is the MPEG-4 writer's Cb Y0 Cr Y1. Odd
// widths fail.
int ParallelRgbToYCrCb422(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                          int32_t width, int32_t height);
// The same in full range (black 0, white 255), as a JPEG decoder reads
// YCbCr: the MJPEG writer's frames.
int ParallelRgbToJpegYCrCb422(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                              int32_t width, int32_t height);
// The same studio-range values in the MPEG-4 writer's order, Cb Y0 Cr Y1,
// written in one pass (no byte-pair swap afterwards).
int ParallelRgbToCbYCrY422(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                           int32_t width, int32_t height);

struct ImageRect {
    int32_t x, y, width, height;
};
struct ImageSize {
    int32_t width, height;
};
// Bayer grid codes of the sensors.
enum BayerGrid : uint32_t { kBayerBGGR = 0, kBayerRGGB = 1, kBayerGBRG = 2, kBayerGRBG = 3 };

// Bayer to 3 bytes per pixel over the rectangle, each stripe on its own (no
// overlap between stripes).
int ParallelBayerToRgb(const uint8_t* src, ImageRect srcRect, ImageSize srcSize, int32_t srcStep,
                       uint8_t* dst, int32_t dstStep, uint32_t grid);

// The OpenCV conversion code (to blue, green, red bytes) for a Bayer grid
// whose image starts at the given frame row and column: an odd start swaps
// the grid's rows or columns. -1 for an unknown grid.
int BayerGridToColorCode(uint32_t grid, int32_t firstRow, int32_t firstColumn);
