/*
 * Checks what the engine puts into its SyncQueue for a tracked frame: frame number, recording
 * time, points, event states and angle. The order of calls is fixed: set the tracking mode, call
 * InitSyncQueue to make records for that mode, then push. A push fails when the ring has no
 * records, be it from tracking mode 0 or after Release. The last test is separate and covers
 * opening the digital board and passing on its trigger rate.
 */
#include <gtest/gtest.h>

#include <vector>

#include "EngineFakes.h"
#include "EngineTestAccess.h"
#include "calib3d/SyncQueue.h"
#include "sync/DaqmxDigitalDevice.h"

namespace {

using Point = SyncQueue::Point;

class EngineSyncQueue : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine.SetOutputLines(&lines);
        ASSERT_TRUE(engine.Init(3, 1, 64, 48));
    }
    // LEDs 1 and 3 in use, LED 3 lost; two track events, the second active.
    void TrackLeds()
    {
        // The arrays count from 0, so leds[0] is LED 1 and leds[2] is LED 3; leds[1] is left
        // untouched.
        ZQM_OneRat& rat = *engine.GetTrackedAnimal();
        rat.leds[0].active = true;
        rat.leds[0].found = true;
        rat.leds[0].full.x = 10;
        rat.leds[0].full.y = 8;
        rat.leds[2].active = true;
        rat.leds[2].found = false;
        engine.GetSourceEvents().AddTrackEvent(0);
        engine.GetSourceEvents().AddTrackEvent(0)->live.active.store(true);
        engine.SetTrackingMode(2);
    }
    ScopedFakeRecorders recorders;
    FakeOutputLines lines;
    SourceEngine engine;
};

}  // namespace

TEST_F(EngineSyncQueue, PushesTheCurrentFrameOfTheTrackingMode)
{
    EXPECT_EQ(engine.GetSyncQueue().GetSource(), 3);
    TrackLeds();
    // Must follow the tracking mode, since the record type, here 2, is taken from it when the ring
    // is made.
    engine.InitSyncQueue();
    const SyncQueue& q = engine.GetSyncQueue();
    EXPECT_EQ(q.GetRecordType(), 2);

    // The slot's time is the recording's (2.75 s into it), not the camera's.
    FakeRecorderOf(engine)->running = true;
    FakeRecorderOf(engine)->frameTime = 2.75;
    SourceEngineTestAccess::SetCurrentFrameNumber(engine, 17);
    ASSERT_TRUE(engine.PushSyncFrame());
    const SyncQueue::Slot& s = q.GetSlot(0);
    EXPECT_EQ(s.frameNumber, 17);
    EXPECT_EQ(s.time, 2.75);
    // Heights are flipped against the 48-pixel frame: 8 becomes 40. The lost LED 3 keeps its place
    // as {-1, -1}, but the unused LED 2 gets no entry, so an index here is not an LED number.
    EXPECT_EQ(s.record->points, (std::vector<Point>{{10, 48 - 8}, {-1, -1}}));
    ASSERT_EQ(s.record->eventCount, 2);
    EXPECT_EQ(s.record->eventStates[0].active, 0);
    EXPECT_EQ(s.record->eventStates[1].active, 1);
    // Sources are stored counting from 1, so source 3 is written as 4.
    EXPECT_EQ(s.record->eventStates[1].source, 4);
    EXPECT_EQ(q.GetPushed(), 1);

    // The whole body: one point, and with the motion measure on (as the
    // engine starts) the measure in the angle value the UDP packet sends;
    // with it off no angle.
    ZQM_OneRat& rat = *engine.GetTrackedAnimal();
    rat.body.found = true;
    rat.body.full.x = 30;
    rat.body.full.y = 40;
    engine.SetTrackingMode(1);
    ASSERT_TRUE(engine.GetMotionMeasure());
    engine.GetBodyTracker().motionMeasure = 321;
    // Making the ring again also starts it over, which is why each later push is read from slot 0.
    engine.InitSyncQueue();
    ASSERT_TRUE(engine.PushSyncFrame());
    // The height is flipped here too: 48 - 40 = 8.
    EXPECT_EQ(q.GetSlot(0).record->points, (std::vector<Point>{{30, 8}}));
    EXPECT_EQ(q.GetSlot(0).record->hasAngle, 1);
    EXPECT_EQ(q.GetSlot(0).record->angle, 321.0f);
    engine.SetMotionMeasure(false);
    engine.InitSyncQueue();
    ASSERT_TRUE(engine.PushSyncFrame());
    EXPECT_EQ(q.GetSlot(0).record->hasAngle, 0);
}

TEST_F(EngineSyncQueue, NothingWithoutTrackingAndClearedOnRelease)
{
    engine.InitSyncQueue();  // tracking mode 0: no records
    EXPECT_FALSE(engine.PushSyncFrame());
    // Changing the mode alone does not make records; only the next InitSyncQueue does.
    engine.SetTrackingMode(1);
    EXPECT_FALSE(engine.PushSyncFrame());  // the ring was made without records

    TrackLeds();
    engine.InitSyncQueue();
    ASSERT_TRUE(engine.PushSyncFrame());
    engine.Release();
    // Release must drop the record of every slot, not just the one that was pushed.
    for (int32_t i = 0; i < SyncQueue::kSlotCount; ++i)
        EXPECT_EQ(engine.GetSyncQueue().GetSlot(i).record, nullptr);
    EXPECT_FALSE(engine.PushSyncFrame());
}

TEST(EngineSyncQueueTime, ZeroWithoutRecorder)
{
    FakeOutputLines lines;
    SourceEngine engine;
    engine.SetOutputLines(&lines);
    ASSERT_TRUE(engine.Init(0, 1, 64, 48));
    ASSERT_EQ(engine.GetRecorder(), nullptr);
    // A body that is not found still lets the push succeed; the slot then holds one default Point.
    engine.GetTrackedAnimal()->body.found = false;
    engine.SetTrackingMode(1);
    engine.InitSyncQueue();
    ASSERT_TRUE(engine.PushSyncFrame());
    EXPECT_EQ(engine.GetSyncQueue().GetSlot(0).time, 0.0);
    EXPECT_EQ(engine.GetSyncQueue().GetSlot(0).record->points, std::vector<Point>{Point{}});
}

TEST(EngineDigitalDevices, BoardDetectedStartedAndTriggered)
{
    struct Case {
        bool installed, detected;
        int starts;
    };
    const Case cases[] = {{false, false, 0}, {true, false, 0}, {true, true, 1}};
    for (const Case& c : cases) {
        FakeIoBoard board;
        board.detected = c.detected;
        SetEngineIoBoard(c.installed ? &board : nullptr);
        OpenDigitalDevices(true);
        OpenDigitalDevices(false);
        SetTriggerFrameRate(25);
        // Both calls, with true and with false, start a detected board once, hence two starts per
        // detected case.
        EXPECT_EQ(board.starts, c.starts * 2) << c.installed << c.detected;
        // The trigger rate reaches an installed board even if it was not detected; -1 shows that a
        // board which was never installed got no call.
        EXPECT_EQ(board.lastTriggerFps, c.installed ? 25 : -1);
        SetEngineIoBoard(nullptr);
    }
    // Without the NI-DAQmx library no device becomes ready.
    OpenDigitalLineDevice();
    EXPECT_EQ(IsDigitalOutputReady(), 0);
}
