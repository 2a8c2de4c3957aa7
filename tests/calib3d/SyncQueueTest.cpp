/*
 * Pushes tracked frames into SyncQueue and checks what its ring of 100 slots stores and when it
 * refuses. Init chooses the record type, the number of points, whether an angle is kept and the
 * number of events, and gives the slots their records; a push then fills the slot at the write
 * index and a pop moves the read index on. The helpers set up tracked objects and frame stamps,
 * and each test reads the slots back directly. Stored points have y turned over against the frame
 * height, and (-1, -1) stands for an object that was not found.
 */
#include <gtest/gtest.h>

#include <vector>

#include "calib3d/SyncQueue.h"
#include "tracking/ZQM_OneRat.h"

namespace {

// Tracked y is stored as this height minus y, so 20 becomes 460 and 480 becomes 0.
constexpr int32_t kHeight = 480;

using Point = SyncQueue::Point;

// Leaves the active flag alone, so a test can have an object that is found but not in use.
void Place(ZQM_TrackObject& o, bool found, float x, float y)
{
    o.found = found;
    o.full.x = x;
    o.full.y = y;
}

// The events are a span, which owns nothing: the caller's array must live until the push has read
// it.
SyncQueue::FrameStamp Stamp(int32_t frame, double time = 0.0, std::span<const uint8_t> events = {})
{
    SyncQueue::FrameStamp s;
    s.frameHeight = kHeight;
    s.frameNumber = frame;
    s.time = time;
    s.eventActive = events;
    return s;
}

// Valid only while the slot has a record, that is, after an Init with a type from 1 to 4 and
// before Clear.
const SyncQueue::FrameRecord& RecordAt(const SyncQueue& q, int32_t slot)
{
    return *q.GetSlot(slot).record;
}

}  // namespace

TEST(SyncQueueTest, RingDropsWhenFullAndWraps)
{
    ZQM_OneRat rat;
    SyncQueue q;
    q.Init(1, 0, false, 0);
    // Frames 1 to 99 fill slots 0 to 98, which leaves one slot free.
    for (int32_t f = 1; f <= 99; ++f)
        ASSERT_TRUE(q.PushBody(rat, 0.0f, Stamp(f)));
    EXPECT_EQ(q.GetWriteIndex(), 99);
    ASSERT_TRUE(q.PushBody(rat, 0.0f, Stamp(100)));
    EXPECT_EQ(q.GetWriteIndex(), 0);  // wrapped
    EXPECT_EQ(q.GetPushed(), 100);

    // The 101st frame is dropped: slot 0 keeps frame 1.
    EXPECT_FALSE(q.PushBody(rat, 0.0f, Stamp(101)));
    EXPECT_EQ(q.GetPushed(), 100);
    EXPECT_EQ(q.GetWriteIndex(), 0);
    EXPECT_EQ(q.GetSlot(0).frameNumber, 1);
    EXPECT_EQ(q.Front().frameNumber, 1);

    // One pop frees one slot; the front moves on.
    EXPECT_EQ(q.Pop(), 1);
    // Pop returned the running total of pops, not a frame number or slot.
    EXPECT_EQ(q.Front().frameNumber, 2);
    // Frame 102 takes slot 0, just freed by the pop, and the ring is full again, so 103 is
    // refused.
    ASSERT_TRUE(q.PushBody(rat, 0.0f, Stamp(102)));
    EXPECT_EQ(q.GetSlot(0).frameNumber, 102);
    EXPECT_FALSE(q.PushBody(rat, 0.0f, Stamp(103)));

    // Popping everything empties it; a pop of an empty queue changes nothing.
    for (int i = 0; i < 100; ++i)
        q.Pop();
    EXPECT_FALSE(q.HasFrames());
    // One pop before and 100 in the loop. The further pop below returns the same total because
    // nothing was left to take.
    EXPECT_EQ(q.GetPopped(), 101);
    EXPECT_EQ(q.Pop(), 101);
    // Empty again: the front is the slot the next push fills.
    EXPECT_EQ(q.GetReadIndex(), 1);
    // 101 frames have gone in and out of 100 slots, so both indexes stand at 1. Equal indexes also
    // occur when the ring is full, so they alone don't tell the two states apart.
    EXPECT_EQ(q.GetWriteIndex(), 1);
    ASSERT_TRUE(q.PushBody(rat, 0.0f, Stamp(104)));
    EXPECT_EQ(q.Front().frameNumber, 104);
}

TEST(SyncQueueTest, LedPointsOfTheLedsInUse)
{
    struct Led {
        bool inUse, found;
        float x, y;
    };
    struct Case {
        const char* what;
        int32_t pointCount;  // LEDs in use when the ring was made
        Led leds[3];
        std::vector<Point> expected;
    };
    // LEDs in use are packed in order and the others skipped: in the first case LED 2 is found but
    // not in use, so the lost LED 3 becomes the second point. The ring's point count then cuts off
    // what is too many and fills what is missing with (-1, -1).
    const Case cases[] = {
        {"LEDs 1 and 3 in use, 3 not found", 2,
         {{true, true, 10, 20}, {false, true, 30, 40}, {true, false, 50, 60}},
         {{10, kHeight - 20}, {-1, -1}}},
        {"all three found", 3,
         {{true, true, 1, 2}, {true, true, 3, 4.5f}, {true, true, 5, 480}},
         {{1, kHeight - 2}, {3, kHeight - 4.5f}, {5, 0}}},
        {"only LED 2", 1, {{false, true, 1, 1}, {true, true, 7, 8}, {false, true, 2, 2}}, {{7, kHeight - 8}}},
        {"more in use than the ring holds", 1,
         {{true, true, 1, 1}, {true, true, 2, 2}, {true, true, 3, 3}},
         {{1, kHeight - 1}}},
        {"fewer in use than the ring holds", 3,
         {{false, true, 1, 1}, {false, true, 2, 2}, {true, true, 9, 9}},
         {{9, kHeight - 9}, {-1, -1}, {-1, -1}}},
    };
    for (const Case& c : cases) {
        ZQM_OneRat rat;
        for (int i = 0; i < 3; ++i) {
            rat.leds[i].active = c.leds[i].inUse;
            Place(rat.leds[i], c.leds[i].found, c.leds[i].x, c.leds[i].y);
        }
        SyncQueue q;
        // An angle is asked for here on purpose, to show that LED records still don't store one.
        q.Init(2, c.pointCount, true, 0);
        ASSERT_TRUE(q.PushLeds(rat, Stamp(5))) << c.what;
        const SyncQueue::FrameRecord& r = RecordAt(q, 0);
        EXPECT_EQ(r.flag, 1);
        EXPECT_EQ(r.pointCount, c.pointCount) << c.what;
        EXPECT_EQ(r.hasAngle, 0) << c.what;  // only body records carry an angle
        EXPECT_EQ(r.points, c.expected) << c.what;
    }
}

TEST(SyncQueueTest, MarkerAndBodyPoints)
{
    ZQM_OneRat rat;
    rat.markers[0].active = true;
    Place(rat.markers[0], true, 11, 12);
    rat.markers[5].active = true;
    Place(rat.markers[5], false, 13, 14);
    rat.markers[11].active = true;
    Place(rat.markers[11], true, 15.25f, 0);
    Place(rat.markers[3], true, 99, 99);  // found, but not in use
    // Both marker types give the same points from the same push; marker 3 leaves no gap, while the
    // lost marker 5 keeps its place.
    for (int32_t type : {3, 4}) {
        SyncQueue q;
        q.Init(type, 3, false, 0);
        ASSERT_TRUE(q.PushMarkers(rat, Stamp(1)));
        EXPECT_EQ(RecordAt(q, 0).points, (std::vector<Point>{{11, kHeight - 12}, {-1, -1}, {15.25f, kHeight}}));
    }

    // The body: one point whatever count was asked for; its angle only when
    // the records carry one, -1 while the body is lost.
    struct Case {
        bool hasAngle, found;
        Point point;
        int32_t storedHasAngle;
        float angle;
    };
    const Case cases[] = {
        {true, true, {100, kHeight - 200}, 1, 37.5f},
        {true, false, {-1, -1}, 1, -1.0f},
        {false, true, {100, kHeight - 200}, 0, -1.0f},
    };
    for (const Case& c : cases) {
        Place(rat.body, c.found, 100, 200);
        SyncQueue q;
        // Asks for 7 points, though a body record has just one.
        q.Init(1, 7, c.hasAngle, 0);
        ASSERT_TRUE(q.PushBody(rat, 37.5f, Stamp(1)));
        const SyncQueue::FrameRecord& r = RecordAt(q, 0);
        EXPECT_EQ(r.pointCount, 1);
        EXPECT_EQ(r.points, std::vector<Point>{c.point});
        EXPECT_EQ(r.hasAngle, c.storedHasAngle);
        EXPECT_EQ(r.angle, c.angle);
    }
}

TEST(SyncQueueTest, FrameNumberTimeAndEventStates)
{
    ZQM_OneRat rat;
    SyncQueue q;
    // The source is set before Init and counts from 0; the event states below show it as 3.
    q.SetSource(2);
    q.Init(1, 1, false, 3);
    // Non-zero states are stored as 1, so the 5 reads back as 1.
    const std::vector<uint8_t> first = {1, 0, 5};
    ASSERT_TRUE(q.PushBody(rat, 0.0f, Stamp(41, 1.25, first)));
    // A frame that reports fewer events than the ring was made for: the
    // rest are inactive.
    const std::vector<uint8_t> second = {0};
    ASSERT_TRUE(q.PushBody(rat, 0.0f, Stamp(42, 1.5, second)));

    struct Expected {
        int32_t frame;
        double time;
        uint8_t active[3];
    };
    const Expected expected[] = {{41, 1.25, {1, 0, 1}}, {42, 1.5, {0, 0, 0}}};
    // Nothing is popped, so the slot number is the order of the pushes.
    for (int32_t slot = 0; slot < 2; ++slot) {
        const SyncQueue::Slot& s = q.GetSlot(slot);
        EXPECT_EQ(s.frameNumber, expected[slot].frame);
        EXPECT_EQ(s.time, expected[slot].time);
        ASSERT_EQ(s.record->eventCount, 3);
        for (int i = 0; i < 3; ++i) {
            const SyncQueue::EventState& e = s.record->eventStates[size_t(i)];
            EXPECT_EQ(e.source, 3) << slot;  // slot index 2, numbered from 1
            EXPECT_EQ(e.event, i + 1) << slot;
            EXPECT_EQ(e.active, expected[slot].active[i]) << slot << " " << i;
            EXPECT_EQ(e.reserved, 0);
        }
    }
}

TEST(SyncQueueTest, RecordTypesWithoutRecords)
{
    ZQM_OneRat rat;
    // Types on both sides of the valid range of 1 to 4. Init keeps the number but makes no
    // records, and a refused push is not counted.
    for (int32_t type : {0, -1, 5}) {
        SyncQueue q;
        q.Init(type, 3, true, 2);
        EXPECT_EQ(q.GetRecordType(), type);
        for (int32_t i = 0; i < SyncQueue::kSlotCount; ++i)
            EXPECT_EQ(q.GetSlot(i).record, nullptr) << type;
        EXPECT_FALSE(q.PushBody(rat, 0.0f, Stamp(1)));
        EXPECT_FALSE(q.PushLeds(rat, Stamp(1)));
        EXPECT_EQ(q.GetPushed(), 0);
        EXPECT_FALSE(q.HasFrames());
    }
}

TEST(SyncQueueTest, InitResetsAndClearFrees)
{
    ZQM_OneRat rat;
    rat.leds[0].active = true;
    Place(rat.leds[0], true, 3, 4);
    SyncQueue q;
    q.Init(2, 1, false, 1);
    // Leaves the queue with five pushes, a pop and a matched frame, so that the second Init has
    // something to reset in each counter.
    for (int32_t f = 0; f < 5; ++f)
        q.PushLeds(rat, Stamp(f));
    q.Pop();
    q.SetLastMatchedFrame(3);

    q.Init(2, 1, false, 2);
    EXPECT_EQ(q.GetWriteIndex(), 0);
    EXPECT_EQ(q.GetReadIndex(), 0);
    EXPECT_EQ(q.GetPushed(), 0);
    EXPECT_EQ(q.GetPopped(), 0);
    EXPECT_EQ(q.GetLastMatchedFrame(), 0);
    EXPECT_FALSE(q.HasFrames());
    // Fresh records of the new shape: nothing of the earlier frames remains.
    EXPECT_EQ(RecordAt(q, 0).points, std::vector<Point>{Point{}});
    // The event count follows the second Init, which asked for 2 instead of 1.
    EXPECT_EQ(RecordAt(q, 0).eventCount, 2);
    EXPECT_EQ(q.GetSlot(0).frameNumber, 0);

    // Puts a frame in first, so Clear works on a queue that isn't empty. After it a push fails, as
    // the slots have no records left to fill.
    q.PushLeds(rat, Stamp(9));
    q.Clear();
    EXPECT_EQ(q.GetWriteIndex(), 0);
    EXPECT_EQ(q.GetReadIndex(), 0);
    for (int32_t i = 0; i < SyncQueue::kSlotCount; ++i)
        EXPECT_EQ(q.GetSlot(i).record, nullptr);
    EXPECT_FALSE(q.PushLeds(rat, Stamp(10)));
}
