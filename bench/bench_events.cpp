// Behaviour events in the engine. Latency: from a frame entering its event
// step to the simulated NI-DAQmx system's stamp of the line write a zone event
// decides (threshold 0), beside a bare SetLineActive on the same device.
// Cost: one frame's judgement of 64 events (zones, speed, head direction,
// head direction to a 100-vertex zone, 8 zone sequences, 16 per-source and 8
// global combinations) beside the bare OpenCV pipeline (grey, threshold,
// contours, moments) on a 640x480 frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "arena/ZQM_Arena.h"
#include "engine/EngineFakes.h"
#include "engine/SourceEngine.h"
#include "events/ZQM_EventGlobal.h"
#include "devices/nidaqmx/SimNiDaqmx.h"
#include "sync/DaqmxDigitalDevice.h"

namespace {

constexpr int kLine = 10;  // active high in the mixed set-up

// Start times from here are subtracted from the simulated system's stampNs, so the latencies hold
// only while both count nanoseconds on the same clock.
int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The simulated NI-DAQmx system (one USB-6501) and its record of writes:
// the stamp of the last one.
struct SimLines {
    SimLines()
    {
        devices::SimDaqmxDesc desc;
        desc.present = true;
        nidaqmx::sim::Install(desc);
    }
    ~SimLines() { nidaqmx::sim::Install(std::nullopt); }
    // An empty record gives 0, which is no time at all: a caller must know that a write has
    // happened since the last clear() before it subtracts from this.
    int64_t LastStamp() const
    {
        const std::vector<nidaqmx::sim::LineWrite> writes = nidaqmx::sim::Writes();
        return writes.empty() ? 0 : writes.back().stampNs;
    }
    int32_t count() const { return int32_t(nidaqmx::sim::Writes().size()); }
    void clear() { nidaqmx::sim::ClearRecord(); }
};

// Takes over the shape and appends the zone to the engine's arena, which must exist already.
// Events name zones by the order of these calls, starting at 0. The area is rebuilt only once the
// shape is in.
void AddZone(SourceEngine& e, std::unique_ptr<ZQM_Shape> shape, int32_t threshold)
{
    auto zone = std::make_unique<ZQM_BasicZOI>(0);
    zone->AddShape(std::move(shape));
    zone->RebuildArea();
    zone->timeThreshold = threshold;
    e.GetArena()->AddZone(std::move(zone));
}

// A camera-less file source with LEDs, lines over the simulated system.
struct Bench {
    // The members are built before this body runs, so `lines` has installed the simulated system
    // by the time the device is opened. In the destructor the order turns round: the body closes
    // the device first, then `lines` removes the system.
    Bench()
    {
        GetDaqmxDigitalDevice().OpenWithMixedLines();
        engine.Init(0, 1, 640, 480);
        engine.SetSourceType(0);
        engine.SetTrackingMode(2);
        engine.SetTrackingFrameRate(30);
        engine.SetOutputMode(5);  // every source judges its combinations
        engine.CreateArena();
        for (int i = 0; i < kLedCount; ++i)
            engine.GetTrackedAnimal()->leds[i].active = true;
        recorder = FakeRecorderOf(engine);
    }
    ~Bench()
    {
        // The global combinations live in the registry, not in this engine. Left there, they would
        // take indexes 0 to 7 in the next run of a benchmark, which addresses its own by those
        // numbers.
        GetEventRegistry().DeleteAllGlobalCombinationEvents();
        engine.Release();
        GetDaqmxDigitalDevice().Close();
    }
    void PlaceLeds(float x, float y)
    {
        ZQM_OneRat& rat = *engine.GetTrackedAnimal();
        // LED 0 sits on the given point and the other two 12 px to its right, 4 px above and
        // below: (200, 200) gives (200, 200), (212, 196) and (212, 204). The offsets never change,
        // so the direction from one LED to another stays the same in every frame.
        const float offsets[kLedCount][2] = {{0, 0}, {12, -4}, {12, 4}};
        for (int i = 0; i < kLedCount; ++i) {
            rat.leds[i].found = true;
            rat.leds[i].full.x = x + offsets[i][0];
            rat.leds[i].full.y = y + offsets[i][1];
            rat.leds[i].speed = 40.0;
        }
    }
    ScopedFakeRecorders recorders;  // frame times through the recorder's test double
    SourceEngine engine;
    FakeRecorder* recorder = nullptr;
    SimLines lines;
};

// Sorts the caller's samples in place and picks by index, without interpolation: 4 samples give
// us[2] as the median and us[3] as p99. With no samples the counters are left out.
void Report(benchmark::State& state, std::vector<double>& us)
{
    if (us.empty())
        return;
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, size_t(double(us.size()) * 0.99))];
}

void BM_ZoneEventLineLatency(benchmark::State& state)
{
    Bench b;
    AddZone(b.engine, std::make_unique<ZQM_RectangleShape>(0, 200, 200, 50, 50, 0, kShapeUnion, 0, 2), 0);
    // Replaces the mode 5 that Bench sets, as this benchmark has no combinations to judge.
    b.engine.SetOutputMode(1);
    b.engine.AddTrackEvent();
    ZQM_TrackEvent& ev = *b.engine.GetTrackEvent(0);
    ev.target = kTargetZone;
    ev.targetIndex = 0;
    ev.activeLed = 0;
    ev.signalType = kSignalLevelRestingInactive;
    // Ties event 0 to the line, so that its decision shows up as a write in the simulated record.
    b.engine.SetEventBitNumber(0, kLine);
    std::vector<double> us;
    // Room for 65536 samples is taken before the loop, so storing one never reallocates between
    // frames. Once it is full, further samples are dropped.
    us.reserve(1 << 16);
    double t = 1.0;
    bool inside = false;
    for (auto _ : state) {
        inside = !inside;  // every frame enters or leaves: every frame writes
        b.PlaceLeds(inside ? 200.0f : 400.0f, inside ? 200.0f : 400.0f);
        b.recorder->frameTime = (t += 1.0 / 30.0);
        const int32_t before = b.lines.count();
        // Taken before the lock, so the latency includes getting the lock as well as the judgement
        // and the write.
        const int64_t start = NowNs();
        {
            platform::CSLock guard(b.engine.Lock());
            b.engine.EvaluateFrameEvents();
        }
        // Without a new write the last stamp would belong to an earlier frame and give a negative
        // latency, so such a frame adds no sample.
        if (b.lines.count() > before && us.size() < us.capacity())
            us.push_back(double(b.lines.LastStamp() - start) / 1000.0);
        // Keeps the record short, since it is fetched again for each count and stamp. Clearing
        // comes after the sample is stored and before the next `before` is read, so the comparison
        // still holds.
        if (b.lines.count() > 256)
            b.lines.clear();
    }
    Report(state, us);
}
BENCHMARK(BM_ZoneEventLineLatency)->Unit(benchmark::kMicrosecond);

void BM_BareSetLineActive(benchmark::State& state)
{
    Bench b;
    DaqmxDigitalDevice& dev = GetDaqmxDigitalDevice();
    std::vector<double> us;
    us.reserve(1 << 16);
    bool on = false;
    for (auto _ : state) {
        // The state flips before each call, so the first call activates the line and no call
        // repeats the previous state.
        on = !on;
        const int64_t start = NowNs();
        on ? dev.SetLineActive(kLine) : dev.SetLineInactive(kLine);
        if (us.size() < us.capacity())
            us.push_back(double(b.lines.LastStamp() - start) / 1000.0);
        if (b.lines.count() > 256)
            b.lines.clear();
    }
    Report(state, us);
}
BENCHMARK(BM_BareSetLineActive)->Unit(benchmark::kMicrosecond);

// A 100-vertex zone (a regular polygon) for the gaze events.
std::unique_ptr<ZQM_Shape> HundredVertexZone()
{
    auto shape = std::make_unique<ZQM_FreehandShape>(0, 0.0f, kShapeUnion, 0, 2);
    for (int k = 0; k < 100; ++k) {
        // The vertices lie 3.6 degrees apart on a circle of radius 60 around (520, 240): k = 0
        // gives (580, 240) and k = 25 gives (520, 300).
        const double a = 2.0 * std::numbers::pi * k / 100.0;
        shape->AddPoint(float(520 + 60 * std::cos(a)), float(240 + 60 * std::sin(a)));
    }
    shape->NormalizePoints();
    shape->RecomputeGeometry();
    return shape;
}

void BM_SixtyFourEventsPerFrame(benchmark::State& state)
{
    // Events are numbered in the order they are added, and the combinations below rely on it: 0-15
    // zones, 16-23 speed, 24-31 head direction, 32-39 head direction to a zone, 40-47 zone
    // sequences. These 48 and the 16 per-source combinations make the 64. Adding or moving a group
    // shifts the operand numbers.
    Bench b;
    SourceEngine& e = b.engine;
    // Eight zones in a row, 70 px apart, with x from 60 to 550, on the path the LEDs take in the
    // loop.
    for (int z = 0; z < 8; ++z)
        AddZone(e, std::make_unique<ZQM_RectangleShape>(0, 60.0f + 70.0f * float(z), 120, 30, 60, 0, kShapeUnion, z, 2),
                3);
    AddZone(e, HundredVertexZone(), 3);  // zone 8
    e.ResizeEventZoneTables();
    auto add = [&](int32_t target) -> ZQM_TrackEvent& {
        e.AddTrackEvent();
        ZQM_TrackEvent& ev = *e.GetTrackEvent(e.GetTrackEventCount() - 1);
        ev.target = target;
        ev.activeLed = 0;
        ev.timeThreshold = 3;
        return ev;
    };
    for (int i = 0; i < 16; ++i)
        add(kTargetZone).targetIndex = i % 8;
    // PlaceLeds gives every LED a speed of 40, so the threshold of 30 separates the four
    // higher-than events from the four less-than ones.
    for (int i = 0; i < 8; ++i) {
        ZQM_TrackEvent& ev = add(kTargetSpeed);
        ev.condition = i % 2 ? kConditionHigherThan : kConditionLessThan;
        ev.threshold = 30.0;
    }
    for (int i = 0; i < 8; ++i) {
        ZQM_TrackEvent& ev = add(kTargetHeadDirection);
        ev.ledVectorPoints[0] = 0;
        ev.ledVectorPoints[1] = 1;
        ev.activeLed = -1;
        ev.threshold = 0.2 * i;
        ev.angleTolerance = 0.5;
    }
    for (int i = 0; i < 8; ++i) {
        ZQM_TrackEvent& ev = add(kTargetHeadDirectionToZone);
        ev.ledHeadType = 1;
        ev.ledHeadPoints[3] = 0;  // neck
        ev.ledHeadPoints[2] = 1;  // nose
        ev.ledHeadZone = 8;
        ev.ledHeadCorrection = 5.0f * float(i);
    }
    // Sequence s runs through three neighbouring zones and wraps at the end of the row: s = 7
    // takes zones 7, 0 and 1.
    for (int s = 0; s < 8; ++s) {
        e.AddZoneSequence();
        for (int k = 0; k < 3; ++k) {
            e.AddZoneSequenceStep(s);
            e.SetZoneSeqZone(s, k, (s + k) % 8);
        }
        add(kTargetZoneSequence).targetIndex = e.GetZoneSeqIndex(s);
    }
    ZQM_EventRegistry& reg = GetEventRegistry();
    // Pairs a zone event with one from the far end of the list: i = 0 joins events 0 and 47, i =
    // 15 joins 15 and 32. The operations cycle through four values.
    for (int i = 0; i < 16; ++i) {
        e.AddCombinationEvent();
        e.GetSourceEvents().GetCombinationEvent(i)->operation = i % 4;
        reg.SetCombinationOperand(0, i, 0, i, 0);
        reg.SetCombinationOperand(0, i, 1, 47 - i, 0);
    }
    for (int i = 0; i < 8; ++i) {
        ZQM_EventComb* g = reg.AddGlobalCombinationEvent();
        g->operation = i % 4;
        // Source -1 selects the global combinations; each joins a speed event (16-23) with a zone
        // sequence event (40-47).
        reg.SetCombinationOperand(-1, i, 0, 16 + i, 0);
        reg.SetCombinationOperand(-1, i, 1, 40 + i, 0);
    }
    // Arg 0: arrows not drawn (the judgement alone); 1: every event's arrows.
    for (auto& ev : e.GetSourceEvents().trackEvents)
        ev->animation = state.range(0) != 0;
    double t = 1.0;
    // The position repeats after 560 frames: x is 40 at frame 0, 598 at 279, 600 at 280, 42 at 559
    // and 40 again at 560.
    int frame = 0;
    for (auto _ : state) {
        // Along the row of zones and back, 2 px a frame.
        const float x = 40.0f + float((frame / 280) % 2 ? 560 - 2 * (frame % 280) : 2 * (frame % 280));
        ++frame;
        b.PlaceLeds(x, 120.0f + 20.0f * std::sin(float(frame) * 0.05f));
        b.recorder->frameTime = (t += 1.0 / 30.0);
        platform::CSLock guard(e.Lock());
        e.EvaluateFrameEvents();
        if (b.lines.count() > 256)
            b.lines.clear();
    }
    state.SetLabel(state.range(0) ? "64 events + 8 global, arrows drawn" : "64 events + 8 global, no arrows");
}
BENCHMARK(BM_SixtyFourEventsPerFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_BareOpenCvPipeline(benchmark::State& state)
{
    cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(20, 20, 20));
    // A bright ellipse (230) on a dark ground (20): the threshold of 128 falls between them. It is
    // drawn once, outside the timed loop.
    cv::ellipse(frame, {300, 200}, {40, 18}, 30, 0, 360, cv::Scalar(230, 230, 230), cv::FILLED);
    cv::Mat grey, binary;
    std::vector<std::vector<cv::Point>> contours;
    for (auto _ : state) {
        cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
        cv::threshold(grey, binary, 128, 255, cv::THRESH_BINARY);
        cv::findContours(binary, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
        double area = 0.0;
        for (const auto& c : contours)
            area += cv::moments(c).m00;
        // Nothing else uses the area, so without this the compiler could drop the work that yields
        // it.
        benchmark::DoNotOptimize(area);
    }
    state.SetLabel("640x480 grey, threshold, contours, moments");
}
BENCHMARK(BM_BareOpenCvPipeline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
