// The three trackers against the plain OpenCV pipeline (grey, threshold,
// outer contours, largest contour, moments) on the same 640 x 480 frames,
// so that the ratios come from one run. Run on one core:
//   OMP_NUM_THREADS=1 build/bench/bench_trackers
#include <benchmark/benchmark.h>
#include <omp.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <random>

#include "BenchCommon.h"
#include "tracking/TrackingWorkspace.h"
#include "tracking/ZQM_OneRat.h"
#include "tracking/ZQM_TrackingFunctionBody.h"
#include "tracking/ZQM_TrackingFunctionLED.h"
#include "tracking/ZQM_TrackingFunctionMarkers.h"
#include "imaging/ZQM_Frame.h"

namespace {

// Draws synthetic frames with known contents, runs a tracker on them and reports the time per
// frame along with what was found. Each tracker benchmark creates a Source, copies its picture
// into the Source's frame buffer, sets up a tracker on it and passes both to RunTracker, which
// holds the timed loop. Tracking state lives in the Source's rat and carries over from frame to
// frame, so the set-up has to be complete before the first ProcessFrame: frames and workspace,
// then thresholds or colours, then Restart where it is used. The whole-area variants reset the
// objects before each timed frame, the in-window variants do not. Baseline needs no Source and
// reads the picture directly.
constexpr int kW = 640, kH = 480;

cv::Mat NoisyFloor(unsigned seed)
{
    // The fixed seed makes repeated calls return the same pixels, so a baseline and its tracker
    // see identical noise. With v from 12 to 28 the colour channels stay within 11 to 29, below
    // both thresholds used here (40 and 100).
    cv::Mat f(kH, kW, CV_8UC4);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(12, 28);
    for (int y = 0; y < kH; ++y) {
        uint8_t* p = f.ptr<uint8_t>(y);
        for (int x = 0; x < kW; ++x) {
            const int v = d(rng);
            p[4 * x] = uint8_t(v);
            p[4 * x + 1] = uint8_t(v + 1);
            p[4 * x + 2] = uint8_t(v - 1);
            // A new cv::Mat is not cleared, so the fourth byte has to be written as well.
            p[4 * x + 3] = 0;
        }
    }
    return f;
}

// Dark floor with noise, a bright 60 x 30 animal and, if asked, 200 small
// bright noise blobs.
cv::Mat AnimalFrame(bool blobs)
{
    cv::Mat f = NoisyFloor(7);
    if (blobs) {
        std::mt19937 rng(11);
        // The upper limits keep the squares inside the frame: the largest x is 632 and the largest
        // size 3, so the last column touched is 635.
        std::uniform_int_distribution<int> x(5, kW - 8), y(5, kH - 8), s(1, 3);
        for (int i = 0; i < 200; ++i) {
            const int bx = x(rng), by = y(rng), bs = s(rng);
            // cv::rectangle includes both corners, so sizes 1 to 3 give squares of 2 to 4 pixels a
            // side.
            cv::rectangle(f, {bx, by}, {bx + bs, by + bs}, cv::Scalar(190, 190, 190, 0), cv::FILLED);
        }
    }
    // Drawn last, so that no blob covers part of the animal. Both corners are included: columns
    // 300 to 359 are 60 pixels, rows 220 to 249 are 30.
    cv::rectangle(f, {300, 220}, {359, 249}, cv::Scalar(200, 200, 200, 0), cv::FILLED);
    return f;
}

cv::Mat DiscFrame(const int colours[3][3])
{
    cv::Mat f = NoisyFloor(3);
    const int centre[3][2] = {{280, 220}, {330, 240}, {300, 280}};
    // The colour rows are red, green, blue while the frame stores blue first, hence the reversed
    // indices in the Scalar.
    for (int i = 0; i < 3; ++i)
        cv::circle(f, {centre[i][0], centre[i][1]}, 6,
                   cv::Scalar(colours[i][2], colours[i][1], colours[i][0], 0), cv::FILLED);
    return f;
}

// No channel is below 160, so the grey value of each disc is well above the baseline's threshold
// of 100.
constexpr int kLedColours[3][3] = {{255, 160, 160}, {160, 255, 160}, {160, 160, 255}};
constexpr int kMarkerColours[3][3] = {{220, 0, 0}, {0, 220, 0}, {0, 0, 220}};
// Twelve marker colours: the three above and nine mixtures.
constexpr int kTwelveColours[12][3] = {{220, 0, 0},   {0, 220, 0},   {0, 0, 220},   {220, 220, 0},
                                       {0, 220, 220}, {220, 0, 220}, {240, 120, 0}, {120, 0, 240},
                                       {0, 240, 120}, {240, 0, 120}, {120, 240, 0}, {0, 120, 240}};

// The noisy floor with twelve marker discs in a row.
cv::Mat TwelveDiscFrame()
{
    cv::Mat f = NoisyFloor(3);
    for (int i = 0; i < 12; ++i) {
        const int* c = kTwelveColours[i];
        // The centres are 50 pixels apart in x, from 50 to 600, and y steps through 150, 170, 190
        // and 210. With a radius of 6 the discs never touch; disc 5, for example, is centred at
        // (300, 170).
        cv::circle(f, {50 + 50 * i, 150 + 20 * (i % 4)}, 6, cv::Scalar(c[2], c[1], c[0], 0), cv::FILLED);
    }
    return f;
}

void OneCore()
{
    // A benchmark filter can make any of the callers the first to run, so each of them calls this
    // and only the first call has an effect.
    static bool done = false;
    if (!done) {
        cv::setNumThreads(1);
        omp_set_num_threads(1);
        done = true;
    }
}

// The plain pipeline the trackers are measured against.
void Baseline(benchmark::State& state, const cv::Mat& frame, int threshold)
{
    OneCore();
    // Declared outside the loop so that later iterations reuse the image buffers instead of timing
    // their allocation.
    cv::Mat gray, binary;
    std::vector<std::vector<cv::Point>> contours;
    for (auto _ : state) {
        cv::cvtColor(frame, gray, cv::COLOR_BGRA2GRAY);
        cv::threshold(gray, binary, threshold, 255, cv::THRESH_BINARY);
        cv::findContours(binary, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
        // Starting at -1 lets a contour of area 0, such as a single pixel, still be chosen.
        // contourArea measures the polygon through the pixel centres, so the 60 x 30 animal gives
        // 59 * 29 = 1711, not 1800. Among equal areas the first one stays.
        double best = -1;
        int bestIndex = -1;
        for (size_t i = 0; i < contours.size(); ++i) {
            const double a = cv::contourArea(contours[i]);
            if (a > best) {
                best = a;
                bestIndex = int(i);
            }
        }
        // Stays all zero when there is no contour, so m00 is defined in that case too.
        cv::Moments m;
        if (bestIndex >= 0)
            m = cv::moments(contours[size_t(bestIndex)]);
        benchmark::DoNotOptimize(m.m00);
    }
}

// The engine's side of a frame: the frame buffer behind the workspace, the
// half-size colour frame when the tracker asks for it.
struct Source {
    Source() : fullFrame(kW, kH), halfFrame(kW / 2, kH / 2), frame(kH, kW, CV_8UC4)
    {
        ws.Allocate(kW, kH, 4);
        // The workspace receives the raw address of the pixels. The benchmarks therefore fill the
        // frame with copyTo, which writes into the existing buffer because size and type match;
        // assigning another Mat to frame would leave this address behind.
        ws.AttachFrame(frame.data);
        ws.SetSourceIndex(0);
        // The areas are given by their last column and row, 639 and 479, not by width and height.
        rat.InitBody(0, 0, kW - 1, kH - 1);
        rat.InitLeds(0, 0, kW - 1, kH - 1);
        rat.InitMarkers(0, 0, kW - 1, kH - 1);
        rat.SetSpeedSamples(5);
        rat.SetFramePeriod(1.0 / 30);
    }
    // Every second pixel of every second row, as the engine prepares it.
    void PrepareHalf(bool needed)
    {
        if (!needed)
            return;
        // Pixels are picked, not averaged: half pixel (150, 110) is full pixel (300, 220), so the
        // animal becomes 30 x 15 and the noise keeps its range. The uint32_t pointers move all
        // four bytes of a pixel at once.
        cv::Mat& half = ws.half.colour.mat;
        for (int y = 0; y < half.rows; ++y) {
            const uint32_t* s = frame.ptr<uint32_t>(2 * y);
            uint32_t* d = half.ptr<uint32_t>(y);
            for (int x = 0; x < half.cols; ++x)
                d[x] = s[2 * x];
        }
    }
    // The trackers are given the addresses of these members, so a Source is declared before its
    // tracker and outlives it.
    ZQM_Frame fullFrame, halfFrame;
    cv::Mat frame;
    TrackingWorkspace ws;
    ZQM_OneRat rat;
};

// Settles the tracker on the frame, then times one tracked frame per
// iteration; with wholeArea the objects are reset first each time.
template <typename Tracker, typename Reset>
void RunTracker(benchmark::State& state, Source& src, Tracker& tracker, bool wholeArea, Reset reset)
{
    // Untimed frames, so that the in-window variants start from an object already being followed.
    for (int i = 0; i < 3; ++i) {
        // Asked anew before each frame, because the answer is taken from the rat, which the
        // previous ProcessFrame may have changed.
        src.PrepareHalf(tracker.NeedsHalfResolution(src.rat));
        tracker.ProcessFrame(src.rat);
    }
    for (auto _ : state) {
        // The reset and the half-size copy below are inside the timed loop, so their cost is part
        // of the result.
        if (wholeArea)
            reset();
        src.PrepareHalf(tracker.NeedsHalfResolution(src.rat));
        tracker.ProcessFrame(src.rat);
    }
}

// The frame is drawn once, before the timing starts, and the temporary lives until Baseline
// returns.
void BM_Baseline_Animal(benchmark::State& s) { Baseline(s, AnimalFrame(false), 100); }
void BM_Baseline_AnimalBlobs(benchmark::State& s) { Baseline(s, AnimalFrame(true), 100); }
void BM_Baseline_Leds(benchmark::State& s) { Baseline(s, DiscFrame(kLedColours), 100); }
void BM_Baseline_Markers(benchmark::State& s) { Baseline(s, DiscFrame(kMarkerColours), 40); }

void BodyBench(benchmark::State& state, bool blobs, bool wholeArea)
{
    OneCore();
    Source src;
    AnimalFrame(blobs).copyTo(src.frame);
    BodyTrackerSettings settings;
    settings.backgroundType = 1;
    ZQM_TrackingFunctionBody tracker(settings);
    tracker.SetFrames(&src.fullFrame, &src.halfFrame, 0);
    tracker.SetWorkspace(&src.ws);
    // The same threshold as the baseline on these frames: above the floor's 29, below the blobs'
    // 190 and the animal's 200.
    src.rat.body.threshold = 100;
    RunTracker(state, src, tracker, wholeArea, [&] { src.rat.ResetBody(0, 0, kW - 1, kH - 1); });
    // Read after the loop, so these describe the last frame only. They show whether the time
    // belongs to a successful search and whether it ran at half size.
    state.counters["found"] = src.rat.body.found;
    state.counters["half"] = src.rat.body.halfResolution;
}

// The flags are blobs, then wholeArea.
void BM_Body_WholeArea(benchmark::State& s) { BodyBench(s, false, true); }
void BM_Body_WholeAreaBlobs(benchmark::State& s) { BodyBench(s, true, true); }
void BM_Body_InWindow(benchmark::State& s) { BodyBench(s, false, false); }
void BM_Body_InWindowBlobs(benchmark::State& s) { BodyBench(s, true, false); }

void LedBench(benchmark::State& state, bool wholeArea)
{
    OneCore();
    Source src;
    DiscFrame(kLedColours).copyTo(src.frame);
    LedTrackerSettings settings;
    ZQM_TrackingFunctionLED tracker(settings);
    tracker.SetFrames(&src.fullFrame, &src.halfFrame, 0);
    tracker.SetWorkspace(&src.ws, nullptr);
    for (auto& l : src.rat.leds)
        l.active = true;
    // Activation comes first, then the colour model, then Restart, all before RunTracker processes
    // its first frame.
    tracker.UpdateColorModel(src.rat);
    tracker.Restart(src.rat);
    RunTracker(state, src, tracker, wholeArea, [&] { src.rat.ResetLeds(0, 0, kW - 1, kH - 1); });
    state.counters["found"] = src.rat.leds[0].found + src.rat.leds[1].found + src.rat.leds[2].found;
}

void BM_Leds_InWindows(benchmark::State& s) { LedBench(s, false); }
void BM_Leds_WholeArea(benchmark::State& s) { LedBench(s, true); }

// What the markers ended on, so that runs before and after a change can be
// compared: found count and the sums of centres and areas.
void ReportMarkers(benchmark::State& state, const ZQM_OneRat& rat, int count)
{
    double found = 0, x = 0, y = 0, area = 0;
    // Markers that were not found add their stored position too. The drawn centres add up to (910,
    // 740) for three discs and (3900, 2160) for twelve, which gives the sums something to be held
    // against.
    for (int i = 0; i < count; ++i) {
        const ZQM_Marker& m = rat.markers[i];
        found += m.found;
        x += m.full.x;
        y += m.full.y;
        area += m.full.objectArea;
    }
    state.counters["found"] = found;
    state.counters["sumX"] = x;
    state.counters["sumY"] = y;
    state.counters["sumArea"] = area;
}

// count 3: the three pure-colour discs; count 12: twelve discs. With
// discColours each marker is set to its disc's colour; without, the markers
// keep the default target (black), whose colour the grey floor has: every
// pixel then belongs to every marker, the worst case of the search.
void MarkerBench(benchmark::State& state, bool extended, bool wholeArea, int count = 3,
                 bool discColours = true)
{
    OneCore();
    Source src;
    (count == 12 ? TwelveDiscFrame() : DiscFrame(kMarkerColours)).copyTo(src.frame);
    MarkerTrackerSettings settings;
    ZQM_TrackingFunctionMarkers tracker(settings);
    tracker.SetFrames(&src.fullFrame, &src.halfFrame);
    tracker.SetWorkspace(&src.ws, nullptr);
    tracker.SetExtendedMode(extended);
    // count may not exceed 12, the number of rows in kTwelveColours.
    for (int i = 0; i < count; ++i) {
        ZQM_Marker& m = src.rat.markers[i];
        m.active = true;
        if (discColours) {
            const int* c = kTwelveColours[i];  // the first three are the discs
            m.SetTargetColor(uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]));
            // The brightest floor channel is 29 and every disc has a channel of at least 220, so a
            // lower value limit of 40 separates them.
            m.valueLow = 40;  // the floor stays out in the HSV mode
        }
        // Follows SetTargetColor so that the model is made from the marker's new colour; it is
        // called only outside the extended mode.
        if (!extended)
            tracker.UpdateColorModel(src.rat, i);
    }
    tracker.Restart(src.rat);
    RunTracker(state, src, tracker, wholeArea, [&] { src.rat.ResetMarkers(0, 0, kW - 1, kH - 1); });
    ReportMarkers(state, src.rat, count);
}

void BM_Markers_Lookup_InWindows(benchmark::State& s) { MarkerBench(s, false, false); }
void BM_Markers_Lookup_WholeArea(benchmark::State& s) { MarkerBench(s, false, true); }
void BM_Markers_Hsv_InWindows(benchmark::State& s) { MarkerBench(s, true, false); }
void BM_Markers_Hsv_WholeArea(benchmark::State& s) { MarkerBench(s, true, true); }
// The count of 3 is spelled out only to reach the last argument, which turns the disc colours off.
void BM_Markers_Lookup_WholeArea_DefaultColours(benchmark::State& s) { MarkerBench(s, false, true, 3, false); }
void BM_Markers_Hsv_WholeArea_DefaultColours(benchmark::State& s) { MarkerBench(s, true, true, 3, false); }
void BM_Baseline_Markers12(benchmark::State& s) { Baseline(s, TwelveDiscFrame(), 40); }
void BM_Markers12_Lookup_InWindows(benchmark::State& s) { MarkerBench(s, false, false, 12); }
void BM_Markers12_Lookup_WholeArea(benchmark::State& s) { MarkerBench(s, false, true, 12); }
void BM_Markers12_Hsv_InWindows(benchmark::State& s) { MarkerBench(s, true, false, 12); }
void BM_Markers12_Hsv_WholeArea(benchmark::State& s) { MarkerBench(s, true, true, 12); }

void BM_MarkerTableBuild(benchmark::State& state)
{
    const uint8_t red[3] = {255, 0, 0};
    for (auto _ : state)
        benchmark::DoNotOptimize(ZQM_TrackingFunctionMarkers::BuildColorTable(red));
}

}  // namespace

// Each baseline is registered just ahead of the trackers that use the same picture, so their rows
// stand together in the output.
BENCHMARK(BM_Baseline_Animal)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Body_WholeArea)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Body_InWindow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Baseline_AnimalBlobs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Body_WholeAreaBlobs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Body_InWindowBlobs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Baseline_Leds)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Leds_InWindows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Leds_WholeArea)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Baseline_Markers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Markers_Lookup_InWindows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Markers_Lookup_WholeArea)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Markers_Hsv_InWindows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Markers_Hsv_WholeArea)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Markers_Lookup_WholeArea_DefaultColours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Markers_Hsv_WholeArea_DefaultColours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Baseline_Markers12)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Markers12_Lookup_InWindows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Markers12_Lookup_WholeArea)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Markers12_Hsv_InWindows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Markers12_Hsv_WholeArea)->Unit(benchmark::kMicrosecond);
// A fixed count of two replaces the library's own choice of how often to repeat.
BENCHMARK(BM_MarkerTableBuild)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
