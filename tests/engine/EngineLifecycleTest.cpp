/*
 * Checks how a SourceEngine opens, closes and answers questions about its modes, with fakes
 * standing in for recorders, output lines and the I/O board. Init takes an index and a frame size,
 * creates the recorder and registers the event lists under that index; Release or the destructor
 * undoes this. The number of open engines is counted across the whole program, and the shared
 * devices are let go when it falls to zero. Fakes handed to an engine are declared before it, so
 * that they outlive its destructor.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "EngineFakes.h"
#include "arena/ZQM_Arena.h"
#include "events/ZQM_EventGlobal.h"

namespace {

TEST(EngineLifecycle, NewEngineIsClosedWithoutFramesOrRecorder)
{
    SourceEngine e;
    EXPECT_TRUE(e.IsClosed());
    EXPECT_EQ(e.GetFrame(), nullptr);
    EXPECT_EQ(e.GetRecorder(), nullptr);
    EXPECT_EQ(e.GetFrameWidth(), 0);
}

TEST(EngineLifecycle, InitRefusesBadIndexOrSizeAndStaysClosed)
{
    ScopedFakeRecorders recorders;
    struct Case {
        int index, w, h;
    };
    // Indexes run from 0 to 7, so -1 and 8 lie just outside, and a zero or negative side is
    // refused as well. The zero counts after the loop show that a refused Init makes no recorder
    // and is not counted as an open engine.
    for (const Case c : {Case{-1, 640, 480}, Case{8, 640, 480}, Case{0, 0, 480}, Case{0, 640, -1}}) {
        SourceEngine e;
        EXPECT_FALSE(e.Init(c.index, 1, c.w, c.h)) << c.index << " " << c.w << "x" << c.h;
        EXPECT_TRUE(e.IsClosed());
        EXPECT_EQ(e.GetFrame(), nullptr);
        EXPECT_EQ(e.GetRecorder(), nullptr);
    }
    EXPECT_EQ(RecorderLog().created, 0);
    EXPECT_EQ(SourceEngine::OpenEngineCount(), 0);
}

TEST(EngineLifecycle, InitLaysOutFullAndHalfFramesAndStartUpValues)
{
    ScopedFakeRecorders recorders;
    SourceEngine e;
    // Odd sizes show the rounding: the half frame drops the extra column and row, 641 / 2 = 320
    // and 481 / 2 = 240.
    ASSERT_TRUE(e.Init(3, 1, 641, 481));
    EXPECT_FALSE(e.IsClosed());
    EXPECT_EQ(e.GetFrameWidth(), 641);
    EXPECT_EQ(e.GetFrameHeight(), 481);
    EXPECT_EQ(e.GetFrameBytes24(), 3 * 641 * 481);
    EXPECT_EQ(e.GetFrameBytes32(), 4 * 641 * 481);
    EXPECT_EQ(e.GetFrameBytes16(), 2 * 641 * 481);
    ASSERT_NE(e.GetHalfFrame(), nullptr);
    EXPECT_EQ(e.GetHalfFrame()->width, 320);
    EXPECT_EQ(e.GetHalfFrame()->height, 240);

    EXPECT_EQ(e.GetSourceIndex(), 3);
    EXPECT_EQ(e.GetCameraFrameRate(), 30);
    EXPECT_EQ(e.GetTrackingFrameRate(), 30);
    EXPECT_EQ(e.GetOutputMode(), 1);
    EXPECT_EQ(e.GetTrackingMode(), 0);
    EXPECT_EQ(e.GetSendingCoords(), 1);
    EXPECT_EQ(e.GetFirstFrameNumber(), 1);
    EXPECT_EQ(e.GetSessionIndex(), -1);
    EXPECT_EQ(e.GetFilePlaybackState(), 1);
    EXPECT_EQ(e.GetVideoFileType(), -1);
    EXPECT_TRUE(e.IsDataFromSessionsMode());
    EXPECT_TRUE(e.GetFileRefreshRequest());
    // Init does not build the image buffers; it leaves this request standing until
    // BuildCameraFrameBuffers clears it.
    EXPECT_TRUE(e.IsBufferRebuildRequested());
    EXPECT_TRUE(e.IsLayerRedrawRequested());
    EXPECT_TRUE(e.GetOutputSyncPulse());
    EXPECT_TRUE(e.GetOutputRecordLevel());
    EXPECT_EQ(e.GetSyncPulseFrameInterval(), 9);
    EXPECT_FALSE(e.GetFilenameVisible());
    uint8_t r, g, b;
    e.GetFilenameColor(r, g, b);
    EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{1, 255, 1}));
    for (int n = 1; n <= 6; ++n)
        EXPECT_FALSE(e.GetCalibrationSnapshotRequest(n));
    EXPECT_FALSE(e.GetBlankFrame());
    // The calibration view is sized to the frame.
    EXPECT_EQ(e.GetOneBarEnds().x1, 641 / 4);
    EXPECT_EQ(e.GetOneBarEnds().x2, 3 * 641 / 4);

    ASSERT_NE(e.GetRecorder(), nullptr);
    EXPECT_EQ(RecorderLog().createdIndex, 3);
    EXPECT_EQ(RecorderLog().createdWidth, 641);
    EXPECT_EQ(RecorderLog().createdHeight, 481);
    EXPECT_EQ(RecorderLog().lastTimingFps, 30);
    // The event lists are registered under the source's index.
    EXPECT_EQ(GetEventRegistry().GetSource(3), &e.GetSourceEvents());
}

TEST(EngineLifecycle, ReleaseClosesFreesAndIsRepeatable)
{
    ScopedFakeRecorders recorders;
    FakeOutputLines lines;
    SourceEngine e;
    e.SetOutputLines(&lines);
    ASSERT_TRUE(e.Init(1, 1, 64, 48));
    e.BuildCameraFrameBuffers(64, 48, 64, 48, true);
    e.GetSourceEvents().AddTrackEvent(0);
    e.Release();
    EXPECT_TRUE(e.IsClosed());
    EXPECT_EQ(e.GetFrame(), nullptr);
    EXPECT_EQ(e.GetRecorder(), nullptr);
    EXPECT_TRUE(e.GetBuffers().processed.Empty());
    EXPECT_EQ(e.GetTrackEventCount(), 0);
    EXPECT_EQ(GetEventRegistry().GetSource(1), nullptr);
    EXPECT_EQ(RecorderLog().destroyed, 1);
    // A second Release finds the engine closed and does nothing, so neither the recorder nor the
    // output lines are let go twice.
    e.Release();
    EXPECT_EQ(RecorderLog().destroyed, 1);
    EXPECT_EQ(lines.releases, 1);
}

TEST(EngineLifecycle, SharedDevicesAreReleasedWhenTheLastEngineGoes)
{
    FakeOutputLines lines;
    FakeIoBoard board;
    SetEngineIoBoard(&board);
    {
        // This inner scope ends before the final checks, so the destructor of engines[1], which is
        // not released by hand, closes the last engine and frees the devices.
        std::array<SourceEngine, 3> engines;
        for (int i = 0; i < 3; ++i) {
            engines[size_t(i)].SetOutputLines(&lines);
            ASSERT_TRUE(engines[size_t(i)].Init(i, 3, 32, 32));
        }
        EXPECT_EQ(SourceEngine::OpenEngineCount(), 3);
        // Source 0 goes first; the others still use the devices.
        engines[0].Release();
        EXPECT_EQ(lines.releases, 0);
        EXPECT_EQ(board.timerStops, 0);
        engines[2].Release();
        EXPECT_EQ(lines.releases, 0);
    }
    EXPECT_EQ(lines.releases, 1);
    EXPECT_EQ(board.timerStops, 1);
    EXPECT_EQ(SourceEngine::OpenEngineCount(), 0);
    // The board is registered globally but lives in this function, so the pointer must be cleared
    // before the test returns.
    SetEngineIoBoard(nullptr);
}

TEST(EngineLifecycle, EightEnginesOpenAndCloseRepeatedly)
{
    ScopedFakeRecorders recorders;
    FakeOutputLines lines;
    for (int round = 0; round < 3; ++round) {
        std::array<std::unique_ptr<SourceEngine>, 8> engines;
        for (int i = 0; i < 8; ++i) {
            engines[size_t(i)] = std::make_unique<SourceEngine>();
            engines[size_t(i)]->SetOutputLines(&lines);
            ASSERT_TRUE(engines[size_t(i)]->Init(i, 8, 160 + 16 * i, 120));
            engines[size_t(i)]->BuildCameraFrameBuffers(160 + 16 * i, 120, 160 + 16 * i, 120, true);
            engines[size_t(i)]->GetSourceEvents().AddTrackEvent(0);
            engines[size_t(i)]->GetSourceEvents().AddZoneSequence();
        }
        EXPECT_EQ(SourceEngine::OpenEngineCount(), 8);
        // Odd engines are released explicitly, the rest by their destructors;
        // a second Init re-opens an engine cleanly.
        for (int i = 1; i < 8; i += 2)
            engines[size_t(i)]->Release();
        // Engine 0 is still open here, so Init has to clear the earlier run first; the track event
        // added above must be gone afterwards.
        ASSERT_TRUE(engines[0]->Init(0, 8, 320, 240));
        EXPECT_EQ(engines[0]->GetFrameWidth(), 320);
        EXPECT_EQ(engines[0]->GetTrackEventCount(), 0);
    }
    EXPECT_EQ(SourceEngine::OpenEngineCount(), 0);
    EXPECT_EQ(RecorderLog().created, RecorderLog().destroyed);
    // One release for each of the three rounds. Re-opening engine 0 adds none, because engines 2,
    // 4 and 6 are still open then and the count does not reach zero until the round ends.
    EXPECT_EQ(lines.releases, 3);
}

TEST(EngineLifecycle, CameraModelPredicates)
{
    SourceEngine e;
    struct Case {
        int model;
        bool mono, color;
    };
    // Codes 4 and 5 get a demosaicer just as 6 does, yet do not count as Firefly, while 7 is
    // Firefly without one. The two questions cannot stand in for each other.
    const Case cases[] = {{0, false, false}, {1, false, false}, {2, false, false}, {3, false, false},
                          {4, false, false}, {5, false, false}, {6, false, true},  {7, true, false}};
    for (const Case& c : cases) {
        e.SetCameraModelCode(c.model);
        EXPECT_EQ(e.IsFireflyMono(), c.mono) << c.model;
        EXPECT_EQ(e.IsFireflyColor(), c.color) << c.model;
        EXPECT_EQ(e.IsFirefly(), c.mono || c.color) << c.model;
    }
}

TEST(EngineLifecycle, TrackingModeAndOutputModePredicates)
{
    SourceEngine e;
    // Tracking modes: 0 none, 1 body, 2 LEDs, 3 colour markers, 4 extended markers.
    const struct {
        int mode;
        bool led, marker;
    } tracking[] = {{0, false, false}, {1, false, false}, {2, true, false}, {3, false, true}, {4, false, true}};
    // One engine steps through the modes, so setting a mode must also end the answers of the mode
    // before it.
    for (const auto& c : tracking) {
        e.SetTrackingMode(c.mode);
        EXPECT_EQ(e.IsLedMode(), c.led) << c.mode;
        EXPECT_EQ(e.IsMarkerTrackingMode(), c.marker) << c.mode;
    }
    // Output modes 1 to 4 send to the acquisition system, 5 and 6 are timed.
    const struct {
        int mode;
        bool link, timed;
    } output[] = {{0, false, false}, {1, true, false},  {2, true, false}, {3, true, false},
                  {4, true, false},  {5, false, true},  {6, false, true}};
    for (const auto& c : output) {
        e.SetOutputMode(c.mode);
        EXPECT_EQ(e.IsLinkOutputMode(), c.link) << c.mode;
        EXPECT_EQ(e.IsTimedOutputMode(), c.timed) << c.mode;
        // The mode is passed on to the recording settings too, so both places must agree after
        // each change.
        EXPECT_EQ(e.GetRecordingSettings().outputMode, c.mode);
    }
}

TEST(EngineLifecycle, ObjectUseByEventsAndDynamicZones)
{
    SourceEngine e;
    ASSERT_TRUE(e.Init(0, 1, 64, 64));
    ZQM_TrackEvent* a = e.GetSourceEvents().AddTrackEvent(0);
    a->activeLed = 1;
    a->activeMarker = 4;
    ZQM_TrackEvent* avg = e.GetSourceEvents().AddTrackEvent(0);
    avg->activeLed = 2;
    avg->useAveragedCentGrav = true;
    EXPECT_TRUE(e.IsLedUsedByEvent(1));
    EXPECT_FALSE(e.IsLedUsedByEvent(2));  // only through the averaged centre of gravity
    EXPECT_TRUE(e.IsMarkerUsedByEvent(4));
    // -1 stands for no object and must give false, even with an event such as avg whose marker is
    // not set here.
    EXPECT_FALSE(e.IsMarkerUsedByEvent(-1));
    EXPECT_FALSE(e.IsLedUsedByEvent(-1));

    EXPECT_FALSE(e.IsLedUsedByDynamicZone(0));  // no arena
    auto* arena = new ZQM_Arena(0, QStringLiteral("Arena"));
    auto zone = std::make_unique<ZQM_DynamicZOI>(0);
    zone->kind = kArenaObjectDynamicZone;
    zone->ledNumber = 0;
    zone->markerNumber = 7;
    // AddZone takes the zone over, so its fields are filled in first; the local pointer is null
    // after the move.
    arena->AddZone(std::move(zone));
    auto fixed = std::make_unique<ZQM_BasicZOI>(0);
    fixed->ledNumber = 1;  // a static zone follows nothing
    arena->AddZone(std::move(fixed));
    e.SetArena(arena);
    EXPECT_TRUE(e.IsLedUsedByDynamicZone(0));
    // LED 1 is used by event a and named by the fixed zone, but neither counts here: the answer
    // comes from dynamic zones alone.
    EXPECT_FALSE(e.IsLedUsedByDynamicZone(1));
    EXPECT_TRUE(e.IsMarkerUsedByDynamicZone(7));
    EXPECT_FALSE(e.IsMarkerUsedByDynamicZone(-1));
}

TEST(EngineLifecycle, StopPauseResumeMomentsUseTheCameraClock)
{
    ScopedFakeRecorders recorders;
    SourceEngine e;
    ASSERT_TRUE(e.Init(0, 1, 64, 48));
    FakeRecorderOf(e)->clientMode = true;  // the stop stamp is kept by a client recorder only
    // Counter 1000 at camera time 2 s, 10 ticks per camera second.
    e.SetCameraClock(2.0, 1000, 10.0);
    // The clock turns a camera time t into the counter 1000 + (t - 2.0) * 10, so 5.0 s gives 1030,
    // 5.1 s gives 1031 and 5.2 s gives 1032. The three stamps lie one tick apart, so each step of
    // 0.1 s reaches one more of them.
    e.StopRecordingAt(1032);
    e.SetPauseStamp(1030);
    e.SetResumeStamp(1031);
    e.SetCameraTime(5.0);  // counter 1030
    // A moment counts as reached as soon as the counter equals its stamp: the pause stamp 1030 is
    // met at counter 1030.
    EXPECT_TRUE(e.IsPauseTimeReached());
    EXPECT_FALSE(e.IsResumeTimeReached());
    EXPECT_FALSE(e.IsStopTimeReached());
    e.SetCameraTime(5.1);
    EXPECT_TRUE(e.IsResumeTimeReached());
    EXPECT_FALSE(e.IsStopTimeReached());
    e.SetCameraTime(5.2);  // counter 1032
    EXPECT_TRUE(e.IsStopTimeReached());
}

}  // namespace
