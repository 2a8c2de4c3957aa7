/*
 * Keeps one source's ring of tracked frames, whose records Init allocates once and later pushes
 * overwrite in place. A push runs BeginPush to claim and stamp the slot at writeIndex_, fills in
 * its points, then calls FinishPush to pad the rest, write the event states and advance. Pop moves
 * the read side forward and so frees a slot for reuse. No method here takes Get3DLock() itself, so
 * the caller has to hold it.
 */
#include "calib3d/SyncQueue.h"

#include <algorithm>

#include "tracking/ZQM_OneRat.h"

platform::CriticalSection& Get3DLock()
{
    // Built on the first call, and only once even when several threads race to it.
    static platform::CriticalSection lock;
    return lock;
}

namespace {

SyncQueue::Point PointOf(const ZQM_TrackObject& o, int32_t frameHeight)
{
    if (!o.found)
        return {};
    // Flips y to count from the bottom: in a frame 480 high, y 100 becomes 380.
    return {o.full.x, float(frameHeight) - o.full.y};
}

// The positions of the objects in use, in their order, into at most
// points.size() entries; the count written.
template <typename Object, size_t N>
size_t PackInUse(const Object (&objects)[N], int32_t frameHeight, std::vector<SyncQueue::Point>& points)
{
    size_t n = 0;
    // An active object that was not found still takes an entry, as (-1, -1), while an inactive one
    // takes none: with only objects 0 and 2 active, they land in entries 0 and 1.
    for (const Object& o : objects)
        if (o.active && n < points.size())
            points[n++] = PointOf(o, frameHeight);
    return n;
}

}  // namespace

void SyncQueue::Clear()
{
    for (Slot& slot : slots_)
        slot.record.reset();
    writeIndex_ = 0;
    readIndex_ = 0;
}

void SyncQueue::Init(int32_t recordType, int32_t pointCount, bool hasAngle, int32_t eventCount)
{
    Clear();
    recordType_ = recordType;
    writeIndex_ = readIndex_ = pushed_ = popped_ = lastMatchedFrame_ = 0;
    if (recordType < 1 || recordType > 4)
        return;
    const int32_t points = recordType == 1 ? 1 : std::max(0, pointCount);
    const int32_t events = std::max(0, eventCount);
    for (Slot& slot : slots_) {
        slot.frameNumber = slot.matchNumber = 0;
        slot.time = 0.0;
        auto record = std::make_unique<FrameRecord>();
        record->pointCount = points;
        record->points.assign(size_t(points), Point{});
        record->hasAngle = recordType == 1 && hasAngle ? 1 : 0;
        record->eventCount = events;
        record->eventStates.assign(size_t(events), EventState{});
        slot.record = std::move(record);
    }
}

SyncQueue::FrameRecord* SyncQueue::BeginPush(const FrameStamp& stamp)
{
    Slot& slot = slots_[size_t(writeIndex_)];
    // The running totals tell a full ring from an empty one; the two indices are equal in both
    // cases.
    if (pushed_ - popped_ >= kSlotCount || !slot.record)
        return nullptr;
    slot.frameNumber = stamp.frameNumber;
    slot.matchNumber = stamp.recordedNumber > 0 ? stamp.recordedNumber : stamp.frameNumber;
    slot.time = stamp.time;
    return slot.record.get();
}

void SyncQueue::FinishPush(FrameRecord& record, size_t pointsWritten, const FrameStamp& stamp)
{
    // The record may still hold an earlier frame's points, so entries past pointsWritten are
    // reset; pointsWritten may not exceed the record's size.
    std::fill(record.points.begin() + ptrdiff_t(pointsWritten), record.points.end(), Point{});
    for (size_t i = 0; i < record.eventStates.size(); ++i) {
        EventState& e = record.eventStates[i];
        e.source = uint8_t(source_ + 1);
        e.event = uint8_t(i + 1);
        e.active = i < stamp.eventActive.size() && stamp.eventActive[i] != 0 ? 1 : 0;
        e.reserved = 0;
    }
    writeIndex_ = (writeIndex_ + 1) % kSlotCount;
    ++pushed_;
}

bool SyncQueue::PushBody(const ZQM_OneRat& animal, float bodyAngle, const FrameStamp& stamp)
{
    FrameRecord* record = BeginPush(stamp);
    if (!record)
        return false;
    size_t written = 0;
    if (!record->points.empty())
        record->points[written++] = PointOf(animal.body, stamp.frameHeight);
    if (record->hasAngle)
        record->angle = animal.body.found ? bodyAngle : -1.0f;
    FinishPush(*record, written, stamp);
    return true;
}

bool SyncQueue::PushLeds(const ZQM_OneRat& animal, const FrameStamp& stamp)
{
    FrameRecord* record = BeginPush(stamp);
    if (!record)
        return false;
    FinishPush(*record, PackInUse(animal.leds, stamp.frameHeight, record->points), stamp);
    return true;
}

bool SyncQueue::PushMarkers(const ZQM_OneRat& animal, const FrameStamp& stamp)
{
    FrameRecord* record = BeginPush(stamp);
    if (!record)
        return false;
    FinishPush(*record, PackInUse(animal.markers, stamp.frameHeight, record->points), stamp);
    return true;
}

int32_t SyncQueue::Pop()
{
    if (popped_ < pushed_) {
        readIndex_ = (readIndex_ + 1) % kSlotCount;
        ++popped_;
    }
    // A running total, unchanged when the ring was empty.
    return popped_;
}
