// SourceEngine: the frames it hands to the synchronisation thread, and the
// digital devices opened at start-up.
#include "engine/SourceEngine.h"

#include <vector>

#include "sync/DaqmxDigitalDevice.h"

void SourceEngine::InitSyncQueue()
{
    int32_t points = 0;
    if (trackingMode_ == 1)
        points = 1;
    else if (trackingMode_ == 2)
        points = UpdateActiveLedCount();
    else if (IsMarkerTrackingMode())
        points = UpdateActiveMarkerCount();
    // The engine computes no body angle, so body records carry none.
    syncQueue_.Init(trackingMode_, points, false, GetTrackEventCount());
}

bool SourceEngine::PushSyncFrame()
{
    if (!rat_ || trackingMode_ < 1 || trackingMode_ > 4)
        return false;
    std::vector<uint8_t> active;
    active.reserve(events_->trackEvents.size());
    for (const auto& ev : events_->trackEvents)
        active.push_back(ev && ev->live.active.load(std::memory_order_relaxed) ? 1 : 0);
    SyncQueue::FrameStamp stamp;
    stamp.frameHeight = GetFrameHeight();
    stamp.frameNumber = GetCurrentFrameNumber();
    stamp.time = recorder_ ? recorder_->GetFrameTime() : 0.0;
    stamp.eventActive = active;

    platform::CSLock guard(Get3DLock());
    if (trackingMode_ == 1)
        return syncQueue_.PushBody(*rat_, -1.0f, stamp);
    if (trackingMode_ == 2)
        return syncQueue_.PushLeds(*rat_, stamp);
    return syncQueue_.PushMarkers(*rat_, stamp);
}

void OpenDigitalDevices(bool /*reset*/)
{
    if (EngineIoBoard* board = GetEngineIoBoard())
        if (board->Detect())
            board->Start();
    GetDaqmxDigitalDevice().OpenWithAllOutputs();
}

void OpenDigitalLineDevice()
{
    GetDaqmxDigitalDevice().OpenWithMixedLines();
}

void SetTriggerFrameRate(int32_t fps)
{
    if (EngineIoBoard* board = GetEngineIoBoard())
        board->SetTriggerFrameRate(fps);
}
