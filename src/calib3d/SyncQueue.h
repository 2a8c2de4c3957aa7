// The per-source ring of the last 100 tracked frames for the synchronisation
// thread: each source's frame thread pushes its frame number, frame time,
// 2-D target positions and track-event states after every frame; the
// synchronisation thread matches the queues of all cameras by frame number
// and pops what it used. Pushes, matching and pops happen under the 3-D lock.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/Lock.h"

class ZQM_OneRat;

// The one process-wide 3-D lock: held around every push into a source's
// queue, by the synchronisation thread while it matches frames and fills
// UDP packets, and by the sender while it sends. Taken after an engine's lock.
platform::CriticalSection& Get3DLock();

class SyncQueue {
public:
    static constexpr int32_t kSlotCount = 100;

    // A position in pixels, y measured from the bottom of the frame;
    // (-1, -1) for a target not found.
    struct Point {
        float x = -1.0f;
        float y = -1.0f;
        bool operator==(const Point&) const = default;
    };
    // One track event's state: source number (slot + 1), event number
    // (index + 1), 1 while active, 0.
    struct EventState {
        uint8_t source = 0;
        uint8_t event = 0;
        uint8_t active = 0;
        uint8_t reserved = 0;
    };
    struct FrameRecord {
        int32_t flag = 1;
        int32_t pointCount = 0;
        std::vector<Point> points;
        int32_t hasAngle = 0;
        float angle = -1.0f;
        int32_t eventCount = 0;
        std::vector<EventState> eventStates;
    };
    struct Slot {
        int32_t frameNumber = 0;
        // The number the cameras' frames are matched by: the frame's place
        // in the recording, which the cameras share, where their own frame
        // numbers count from each camera's start.
        int32_t matchNumber = 0;
        double time = 0.0;
        std::unique_ptr<FrameRecord> record;  // none for record type 0
    };
    // What every push writes besides the targets: the frame's height (for
    // the y flip), its number and time, and per track event of the source
    // whether it is active now (non-zero: active).
    struct FrameStamp {
        int32_t frameHeight = 0;
        int32_t frameNumber = 0;
        // The frame's place in the recording (1 for its first frame); 0
        // matches by the frame number itself.
        int32_t recordedNumber = 0;
        double time = 0.0;
        std::span<const uint8_t> eventActive;
    };

    SyncQueue() = default;
    SyncQueue(const SyncQueue&) = delete;
    SyncQueue& operator=(const SyncQueue&) = delete;

    // Frees every slot's record; writeIndex and readIndex back to 0.
    void Clear();
    // Clear, then a new ring of the given kind (0 none, 1 whole body, 2 LEDs,
    // 3 and 4 colour markers) with every counter at 0. Each record holds
    // pointCount points (1 for the whole body), the angle when hasAngle (body
    // only) and eventCount event states. Other kinds make no records.
    void Init(int32_t recordType, int32_t pointCount, bool hasAngle, int32_t eventCount);

    // Fill the slot at writeIndex and advance; false when the frame was
    // dropped (the ring holds 100 frames not yet popped, or it has no
    // records). Points: the body (PushBody, with its angle when the records
    // carry one; -1 when not found), or the LEDs / colour markers in use in
    // their order, each (x, height - y) when found, else (-1, -1). A record
    // takes at most its pointCount points and eventCount states; points and
    // states it has beyond what the frame gives are (-1, -1) and inactive.
    bool PushBody(const ZQM_OneRat& animal, float bodyAngle, const FrameStamp& stamp);
    bool PushLeds(const ZQM_OneRat& animal, const FrameStamp& stamp);
    bool PushMarkers(const ZQM_OneRat& animal, const FrameStamp& stamp);

    bool HasFrames() const { return popped_ < pushed_; }
    // Drops the front frame when there is one; the count of frames popped.
    int32_t Pop();
    const Slot& Front() const { return slots_[size_t(readIndex_)]; }
    const Slot& GetSlot(int32_t index) const { return slots_[size_t(index)]; }

    void SetSource(int32_t index) { source_ = index; }
    int32_t GetSource() const { return source_; }
    int32_t GetRecordType() const { return recordType_; }
    int32_t GetWriteIndex() const { return writeIndex_; }
    int32_t GetReadIndex() const { return readIndex_; }
    int32_t GetPushed() const { return pushed_; }
    int32_t GetPopped() const { return popped_; }
    int32_t GetLastMatchedFrame() const { return lastMatchedFrame_; }
    void SetLastMatchedFrame(int32_t frame) { lastMatchedFrame_ = frame; }

private:
    // The record to fill, stamped with frame number and time; null when the
    // frame is dropped.
    FrameRecord* BeginPush(const FrameStamp& stamp);
    void FinishPush(FrameRecord& record, size_t pointsWritten, const FrameStamp& stamp);

    int32_t writeIndex_ = 0;
    int32_t readIndex_ = 0;
    int32_t pushed_ = 0;
    int32_t popped_ = 0;
    int32_t lastMatchedFrame_ = 0;
    int32_t source_ = 0;
    int32_t recordType_ = 0;
    std::array<Slot, kSlotCount> slots_;
};
