// The engine's per-frame pipeline on frames made by the simulated scene:
// camera frames converted, tracked and turned into words; the coordinate
// word table; the clock notice of the tracking-lost test; display pacing;
// the camera-time unwrap; buffer rebuilds at a new size.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <vector>

#include "EngineFakes.h"
#include "EngineTestAccess.h"
#include "arena/ZQM_Arena.h"
#include "devices/SimScene.h"
#include "engine/SourceEngine.h"
#include "platform/PostMessage.h"
#include "platform/TickClock.h"


// The units of a test program are compiled together; this file's helpers
// and tests keep to their own namespace.
namespace engine_pipeline_test {

namespace {

QCoreApplication* App()
{
    static int argc = 1;
    static char arg0[] = "test_engine";
    static char* argv[] = {arg0, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return app;
}

// Gathers the posted messages (number, wParam, lParam).
class Receiver : public QObject {
public:
    struct Message {
        int msg;
        intptr_t w, l;
    };
    bool event(QEvent* e) override
    {
        if (!platform::IsPostedMessage(e))
            return QObject::event(e);
        auto* m = static_cast<platform::PostedMessageEvent*>(e);
        messages.push_back({m->Message(), m->WParam(), m->LParam()});
        return true;
    }
    void Clear()
    {
        QCoreApplication::sendPostedEvents(this);
        messages.clear();
    }
    std::vector<intptr_t> Values(int msg)
    {
        QCoreApplication::sendPostedEvents(this);
        std::vector<intptr_t> v;
        for (const Message& m : messages)
            if (m.msg == msg)
                v.push_back(m.w);
        return v;
    }
    std::vector<Message> messages;
};

// A cycle-time register value for t seconds (t below 128).
uint32_t CycleTime(double t)
{
    const double seconds = std::floor(t);
    const double cycles = (t - seconds) / 0.000125;
    const uint32_t c = uint32_t(cycles);
    const uint32_t offset = uint32_t((cycles - double(c)) * 3072.0);
    return uint32_t(seconds) << 25 | c << 12 | offset;
}

// An open engine for 640 x 480 frames of a Stingray (4:2:2) tracking the
// whole body of a bright animal on a dark floor.
struct StingrayRig {
    explicit StingrayRig(int32_t source = 0)
    {
        App();
        CameraTimeStamp* ref = GetCameraTimeStamp(source);
        ref->counter = platform::PerfCounter();
        ref->seconds = 0.0;
        EXPECT_TRUE(engine.Init(source, 1, 640, 480));
        engine.SetSourceType(1);
        engine.SetCameraModelCode(2);
        engine.SetTrackingMode(1);
        engine.ReinitWholeBody();  // the body's defaults, as a source's reset gives them
        engine.SetObjectBackgroundType(1);
        engine.SetMotionMeasure(true);
        engine.GetTrackedAnimal()->body.threshold = 100;
        engine.SetNotifyWindow(&receiver);
        frame.resize(scene.FrameBytes());
    }
    void Feed(double t, uint32_t number)
    {
        scene.Render(frame.data(), t);
        platform::CSLock lock(engine.EngineLock());
        engine.ProcessAvtFrame(frame.data(), CycleTime(t), number);
    }
    ScopedFakeRecorders recorders;
    devices::SimScene scene{640, 480, devices::SimPixelFormat::Uyvy, false, false};
    std::vector<uint8_t> frame;
    SourceEngine engine;
    Receiver receiver;
};

}  // namespace

TEST(EnginePipeline, StingrayFramesAreTrackedWhereTheSceneDrewTheAnimal)
{
    StingrayRig rig;
    rig.engine.SetCameraFrameRate(30);
    FakeRecorder* recorder = FakeRecorderOf(rig.engine);
    ASSERT_NE(recorder, nullptr);
    const ZQM_WholeBody& body = rig.engine.GetTrackedAnimal()->body;
    int tracked = 0;
    for (int k = 0; k < 60; ++k) {
        const double t = 1.0 + k / 30.0;
        recorder->words.clear();
        rig.Feed(t, uint32_t(k + 1));
        ASSERT_TRUE(body.found) << k;
        const devices::SimScenePose pose = rig.scene.PoseAt(t);
        EXPECT_NEAR(body.full.x, pose.x, 1.5) << k;
        EXPECT_NEAR(body.full.y, pose.y, 1.5) << k;
        // Output mode 1: the body's untagged x and (height - y) words and
        // the motion measure, within 10 bits.
        ASSERT_EQ(recorder->words.size(), 3u) << k;
        EXPECT_EQ(recorder->words[0], rig.engine.WordValueX(body.full.x));
        EXPECT_EQ(recorder->words[1], rig.engine.WordValueY(body.full.y));
        EXPECT_EQ(recorder->words[2], std::clamp<int>(rig.engine.GetBodyTracker().motionMeasure, 0, 1023));
        ++tracked;
    }
    EXPECT_EQ(tracked, 60);
    EXPECT_EQ(rig.engine.GetFrameCounter(), 60);
    EXPECT_EQ(rig.engine.GetRelativeFrameNumber(), 60);
    ASSERT_EQ(recorder->intervals.size(), 60u);
    EXPECT_NEAR(recorder->intervals.back().secondsSinceLast, 1.0 / 30.0, 1e-3);
    EXPECT_EQ(recorder->intervals.back().framesSinceLast, 1);
}

TEST(EnginePipeline, WordValuesAreScaledOntoTenBitsAndClamped)
{
    SourceEngine engine;
    struct Row {
        int32_t w, h;
        float x, y;
        uint16_t wx, wy;
    } rows[] = {
        {640, 480, 639.0f, 0.0f, 1023, 768},        // the last column is 1023; 480 x 1023 / 639
        {640, 480, 0.0f, 480.0f, 0, 0},
        {640, 480, 700.0f, -10.0f, 1023, 784},      // outside the frame: still 10 bits
        {1280, 1280, 1100.0f, 100.0f, 1023, 1023},  // square: unscaled, clamped
        {480, 480, 100.0f, 30.0f, 100, 450},
        {752, 480, -3.0f, 900.0f, 0, 0},
    };
    for (const Row& r : rows) {
        SourceEngineTestAccess::SetFrameSizeOnly(engine, r.w, r.h);
        EXPECT_EQ(engine.WordValueX(r.x), r.wx) << r.w << "x" << r.h << " x=" << r.x;
        EXPECT_EQ(engine.WordValueY(r.y), r.wy) << r.w << "x" << r.h << " y=" << r.y;
    }
}

TEST(EnginePipeline, TrackingLostPostsTheClockNoticeAsItsReceiverReadsIt)
{
    App();
    Receiver receiver;
    SourceEngine engine;
    ASSERT_TRUE(engine.Init(2, 1, 64, 48));
    engine.SetNotifyWindow(&receiver);
    const int notice = platform::WM_USER + 3;
    platform::CSLock lock(engine.EngineLock());

    // Mode 0: "clock present" once, from a clear state, never "lost".
    EXPECT_TRUE(engine.IsClockPresentReported());  // set after Init
    engine.UpdateTrackingLost(30);
    EXPECT_TRUE(receiver.Values(notice).empty());

    engine.SetTrackingMode(1);
    ZQM_WholeBody& body = engine.GetTrackedAnimal()->body;
    // The large object seen: "clock lost" (0).
    body.full.objectArea = 64 * 48;
    body.found = true;
    engine.UpdateTrackingLost(30);
    EXPECT_EQ(receiver.Values(notice), (std::vector<intptr_t>{0}));
    EXPECT_FALSE(engine.IsClockPresentReported());

    engine.SetTrackingMode(0);
    engine.UpdateTrackingLost(30);
    engine.UpdateTrackingLost(30);
    EXPECT_EQ(receiver.Values(notice), (std::vector<intptr_t>{0, 1}));
    receiver.Clear();

    // Missing for exactly frame-rate frames is not yet reported; the next
    // missing frame is.
    engine.SetTrackingMode(1);
    body.full.objectArea = 64 * 48;
    engine.UpdateTrackingLost(30);  // seen: clock lost
    receiver.Clear();
    body.full.objectArea = 10;
    for (int k = 0; k < 30; ++k)
        engine.UpdateTrackingLost(30);
    EXPECT_TRUE(receiver.Values(notice).empty());
    EXPECT_EQ(SourceEngineTestAccess::LostCount(engine), 30);
    engine.UpdateTrackingLost(30);
    EXPECT_EQ(receiver.Values(notice), (std::vector<intptr_t>{1}));

    // A rate of 0 counts at least one frame and never divides.
    receiver.Clear();
    body.full.objectArea = 64 * 48;
    engine.UpdateTrackingLost(0);
    body.full.objectArea = 10;
    engine.UpdateTrackingLost(0);
    EXPECT_EQ(receiver.Values(notice), (std::vector<intptr_t>{0}));
    engine.UpdateTrackingLost(0);
    EXPECT_EQ(receiver.Values(notice), (std::vector<intptr_t>{0, 1}));
}

TEST(EnginePipeline, DisplayPacingShowsAtMostTwentyFramesASecond)
{
    struct Row {
        int32_t fps;
        int shownPerSecond;
    } rows[] = {{30, 20}, {15, 15}, {20, 20}, {60, 20}};
    for (const Row& r : rows) {
        SourceEngine engine;
        ASSERT_TRUE(engine.Init(1, 1, 64, 48));
        engine.SetTrackingFrameRate(r.fps);
        int shown = 0;
        // The first second after the restart, then one more whole second.
        for (int k = 0; k < 2 * r.fps; ++k) {
            SourceEngineTestAccess::SetCameraTime(engine, 10.0 + double(k) / r.fps + 1e-6);
            engine.UpdateFastTick();
            if (k >= r.fps && engine.GetFastTick())
                ++shown;
        }
        EXPECT_EQ(shown, r.shownPerSecond) << r.fps << " fps";
    }
}

// A frame arriving after a gap of several pacing slots (frames the camera
// dropped, a stalled source) is shown and is a status frame: the display
// never stays on a stale frame while frames keep coming.
TEST(EnginePipeline, PacingFlagsTheFirstFrameAfterAGap)
{
    struct Row {
        const char* what;
        std::vector<double> times;    // camera seconds after the first frame
        std::vector<bool> fast, slow; // the flags of each frame after the first
    } rows[] = {
        {"steps within slots", {0.04, 0.07, 0.11, 0.14}, {false, true, true, false}, {false, false, false, false}},
        {"150 ms gap", {0.11, 0.26, 0.27, 0.31}, {true, true, false, true}, {false, true, false, false}},
        {"1.4 s late", {0.11, 1.52, 1.53}, {true, true, false}, {false, true, false}},
        {"every frame two slots on", {0.11, 0.21, 0.31, 0.41}, {true, true, true, true}, {false, true, false, true}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SourceEngine engine;
        ASSERT_TRUE(engine.Init(1, 1, 64, 48));
        engine.SetTrackingFrameRate(30);
        const double start = 20.0 + 1e-6;  // the first frame restarts the display pacing
        SourceEngineTestAccess::SetCameraTime(engine, start);
        engine.UpdateFastTick();
        engine.UpdateSlowTick();
        EXPECT_TRUE(engine.GetFastTick());
        for (size_t k = 0; k < r.times.size(); ++k) {
            SourceEngineTestAccess::SetCameraTime(engine, start + r.times[k]);
            engine.UpdateFastTick();
            engine.UpdateSlowTick();
            EXPECT_EQ(engine.GetFastTick(), r.fast[k]) << "frame " << k + 1;
            EXPECT_EQ(engine.GetSlowTick(), r.slow[k]) << "frame " << k + 1;
        }
    }
}

TEST(EnginePipeline, CycleTimesUnwrapToTheNearestPeriod)
{
    EXPECT_DOUBLE_EQ(CycleStampToSeconds(3, 4000, 1536), 3.5000625);
    struct Row {
        double cycle, estimate, expected;
    } rows[] = {
        {3.5, 3.499, 3.5},      // the camera 1 ms ahead of the counter
        {3.5, 3.501, 3.5},
        {127.9, 128.1, 127.9},  // just before the wrap, seen just after
        {0.1, 127.95, 128.1},   // just after the wrap, seen just before
        {5.0, 261.0, 261.0},    // two periods on
        {127.0, 0.2, -1.0},     // a stamp from before the reference
    };
    for (const Row& r : rows)
        EXPECT_NEAR(UnwrapCameraSeconds(r.cycle, r.estimate), r.expected, 1e-9) << r.cycle << " at " << r.estimate;

    // Seconds 127 and then 0 keep increasing through the counter's unwrap.
    CameraTimeStamp* ref = GetCameraTimeStamp(4);
    ref->counter = platform::PerfCounter() - platform::SecondsToPerfCounts(127.5);
    ref->seconds = 0.0;
    const double before = CycleTimeToSeconds(4, 127u << 25 | 7000u << 12);
    const double after = CycleTimeToSeconds(4, 0u << 25 | 1000u << 12);
    EXPECT_GT(after, before);
    EXPECT_NEAR(after - before, 0.25, 1e-6);  // 127.875 s, then 128.125 s
}

TEST(EnginePipeline, CameraBufferRebuildFollowsTheNewFrameSize)
{
    SourceEngine engine;
    ASSERT_TRUE(engine.Init(5, 1, 8, 5));
    engine.SetCameraModelCode(2);
    engine.SetObjectBackgroundType(1);
    auto arena = std::make_unique<ZQM_Arena>(5, "Arena");
    arena->AddShape(std::make_unique<ZQM_RectangleShape>(0, 32.0f, 24.0f, 16.0f, 12.0f, 0.0f, kShapeUnion, 0, 2));
    arena->RebuildArea();
    engine.SetArena(arena.release());
    engine.BuildCameraFrameBuffers(64, 48, 64, 48, true);

    TrackingWorkspace& ws = engine.GetWorkspace();
    EXPECT_EQ(ws.full.width, 64);
    EXPECT_EQ(ws.full.height, 48);
    EXPECT_EQ(ws.half.width, 32);
    ASSERT_EQ(ws.full.arenaMask.mat.cols, 64);
    // The mask holds the arena at the new size, the half mask every second
    // pixel of every second row of it.
    EXPECT_NE(ws.full.arenaMask.mat.at<uint8_t>(24, 32), 0);
    EXPECT_EQ(ws.full.arenaMask.mat.at<uint8_t>(2, 2), 0);
    ASSERT_EQ(ws.half.arenaMask.mat.cols, 32);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(ws.half.arenaMask.mat.at<uint8_t>(y, x), ws.full.arenaMask.mat.at<uint8_t>(2 * y, 2 * x));
    // The processed frame is the workspace's colour image.
    EXPECT_EQ(ws.full.colour.mat.data, engine.GetBuffers().processed.Data());
    // Search areas follow the arena's bounds in the new frame.
    const ZQM_WholeBody& body = engine.GetTrackedAnimal()->body;
    EXPECT_LE(body.full.areaX2, 48);
    EXPECT_LE(body.full.areaY2, 36);
    EXPECT_GE(body.full.areaX1, 16);
    EXPECT_GE(body.full.areaY1, 12);
    // The tracker's settings outlive the rebuild.
    EXPECT_EQ(engine.GetObjectBackgroundType(), 1);
}

// A camera frame with the time code on: the tracker sees the video without
// the text, the shown frame carries it in its corner, and so does the
// recorded copy.
TEST(EnginePipeline, TimecodeIsDrawnIntoTheShownAndTheRecordedFrame)
{
    StingrayRig rig;
    rig.engine.SetCameraFrameRate(30);
    rig.engine.SetTimecodeVisible(true);
    rig.engine.SetTimecodeLocation(1);
    rig.engine.SetTimecodeColor(255, 255, 255);
    FakeRecorder* recorder = FakeRecorderOf(rig.engine);
    recorder->frameBuffer16.assign(size_t(640) * 480 * 2, 0);
    recorder->frameTime = 3725.5;
    rig.Feed(1.0, 1);
    ASSERT_TRUE(rig.engine.GetShowFlag());
    const devices::SimScenePose pose = rig.scene.PoseAt(1.0);
    EXPECT_NEAR(rig.engine.GetTrackedAnimal()->body.full.x, pose.x, 1.5);
    int shown = 0, recorded = 0, elsewhere = 0;
    const uint8_t* processed = SourceEngineTestAccess::Processed(rig.engine);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 640; ++x) {
            const bool white = processed[(size_t(y) * 640 + size_t(x)) * 4] == 255 &&
                               processed[(size_t(y) * 640 + size_t(x)) * 4 + 1] == 255;
            (y < 20 && x < 384 ? shown : elsewhere) += white;
            // MPEG-4 order (Cb Y0 Cr Y1): the Y of pixel x.
            recorded += y < 20 && x < 384 && recorder->frameBuffer16[(size_t(y) * 640 + size_t(x)) * 2 + 1] > 200;
        }
    EXPECT_GT(shown, 40);
    EXPECT_EQ(elsewhere, 0);
    EXPECT_GT(recorded, 40);
}

// A freshly initialised engine tracks the body without a settings load or a
// source reset: the body's search area and area limits come with Init.
TEST(EnginePipeline, BodyIsTrackedStraightAfterInit)
{
    App();
    CameraTimeStamp* ref = GetCameraTimeStamp(2);
    ref->counter = platform::PerfCounter();
    ref->seconds = 0.0;
    ScopedFakeRecorders recorders;
    SourceEngine engine;
    ASSERT_TRUE(engine.Init(2, 1, 640, 480));
    engine.SetSourceType(1);
    engine.SetCameraModelCode(2);
    engine.SetTrackingMode(1);
    engine.SetObjectBackgroundType(1);
    engine.GetTrackedAnimal()->body.threshold = 100;
    const ZQM_WholeBody& body = engine.GetTrackedAnimal()->body;
    EXPECT_GT(body.full.maxArea, body.full.minArea);
    devices::SimScene scene{640, 480, devices::SimPixelFormat::Uyvy, false, false};
    std::vector<uint8_t> frame(scene.FrameBytes());
    for (int k = 0; k < 3; ++k) {
        const double t = 1.0 + k / 30.0;
        scene.Render(frame.data(), t);
        platform::CSLock lock(engine.EngineLock());
        engine.ProcessAvtFrame(frame.data(), CycleTime(t), uint32_t(k + 1));
    }
    ASSERT_TRUE(body.found);
    EXPECT_NEAR(body.full.x, scene.PoseAt(1.0 + 2 / 30.0).x, 1.5);
}

}  // namespace engine_pipeline_test
