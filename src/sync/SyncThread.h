// The camera synchronisation thread: waits until every switched-on camera
// delivered its frame data, matches the cameras' queued frames by frame
// number, has them triangulated and, with a connected UDP sender, fills the
// frame's packet and wakes the sender thread. Entries that can no longer
// line up (a camera lost a frame) are dropped and counted instead of
// stalling the matching for good.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "calib3d/SyncQueue.h"
#include "platform/Event.h"
#include "platform/Thread.h"
#include "sync/CTDTSender.h"

// What the thread reads of the sources (the source table and the engines).
class SyncSources {
public:
    virtual ~SyncSources() = default;
    virtual bool IsCameraMode() const = 0;
    // Switched-on camera cameraSlots in slot order; the first is the first active.
    virtual std::vector<int32_t> SwitchedOnCameras() const = 0;
    virtual SyncQueue* QueueOf(int32_t slot) = 0;
    virtual bool AreAllCamerasRecording() const = 0;
    virtual int32_t TrackingMode() const = 0;  // 1 body, 2 LEDs, 3 and 4 markers
    // Per combination event: it holds for the first active camera's engine.
    virtual std::vector<bool> CombinationStates() = 0;
};

// The 3-D reconstruction as the thread uses it; implemented over CMetr3D.
class Sync3DReconstruction {
public:
    virtual ~Sync3DReconstruction() = default;
    // A 3-D calibration is loaded and 3-D reconstruction is on.
    virtual bool IsReady() const = 0;
    virtual bool IsFileOutputOn() const = 0;
    virtual void SetFileWriting(bool on) = 0;
    virtual void SetFrameStamp(int32_t frameNumber, double time) = 0;
    virtual void CollectPoints(int32_t slot, const SyncQueue::FrameRecord& record) = 0;
    // Triangulates what was collected (or what the engines handed directly).
    virtual void ComputeFrame() = 0;
    virtual std::vector<Udp3DObject> Results() const = 0;
};

// Matches the fronts of `queues` (null entries count as empty) by their
// match numbers: fronts below the largest are dropped; when all fronts carry
// one number, `process` runs for it and the fronts are popped, each camera's
// last matched frame number set. Returns the frames processed; adds the drops to *dropped. The
// caller holds the 3-D lock.
int32_t MatchQueuedFrames(const std::vector<SyncQueue*>& queues, const std::function<void()>& process,
                          int64_t* dropped);

class SyncThread {
public:
    static constexpr int32_t kSlotCount = 8;
    static constexpr uint32_t kWaitMs = 5000;

    SyncThread(SyncSources& sources, Sync3DReconstruction* reconstruction, CExtSender* sender);
    ~SyncThread();
    SyncThread(const SyncThread&) = delete;
    SyncThread& operator=(const SyncThread&) = delete;

    // Creates the thread and resets the events; false when it cannot be
    // created (logged; frames are then not matched).
    bool Start();
    // Stops and joins the thread.
    void Stop();
    // "SynDataReadyEvent<slot>", set by a camera's engine after it queued its
    // frame data.
    void SignalDataReady(int32_t slot);
    // Resets the events of the switched-on cameras and sets the others, so
    // that the wait for all never waits for a slot not in use.
    void ResetSyncEvents();
    // One wake-up's work (the thread calls it after the wait; tests call it
    // directly).
    void Pass();
    int64_t GetDroppedEntries() const { return dropped_.load(); }
    int64_t GetProcessedFrames() const { return processed_.load(); }
    platform::Event& EventOf(int32_t slot) { return events_[size_t(slot)]; }

private:
    std::vector<int32_t> SlotsInUse() const;
    // Sets the events of the slots without a switched-on camera.
    void SetUnusedSlotEvents();
    void SetUnusedSlotEvents(const std::vector<int32_t>& on);
    // Every camera records, or every camera's queue still holds frames.
    bool HasFramesToSend(const std::vector<int32_t>& cameraSlots);
    std::vector<SyncQueue*> Queues(const std::vector<int32_t>& cameraSlots);
    void Match(const std::vector<int32_t>& cameraSlots, const std::function<void()>& process);
    void CollectFronts(const std::vector<int32_t>& cameraSlots);

    SyncSources& sources_;
    Sync3DReconstruction* reconstruction_;
    CExtSender* sender_;
    std::array<platform::Event, kSlotCount> events_;
    platform::NamedThread thread_;
    std::atomic<int64_t> dropped_{0};
    std::atomic<int64_t> processed_{0};
};

// The program's synchronisation thread, set by the main frame (null while
// there is none); engines signal through it.
void SetSyncThread(SyncThread* thread);
void SignalSyncDataReady(int32_t slot);
