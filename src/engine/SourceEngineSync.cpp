// SourceEngine: the frames it hands to the synchronisation thread, and the
// digital devices opened at start-up.
#include "engine/SourceEngine.h"
#include "sync/SyncThread.h"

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
    // The engine computes no body angle: a body record's angle value
    // carries the motion measure, which the UDP packet sends behind the
    // body's position.
    syncQueue_.Init(trackingMode_, points, trackingMode_ == 1 && GetMotionMeasure(), GetTrackEventCount());
}

bool SourceEngine::PushSyncFrame()
{
    if (!rat_ || trackingMode_ < 1 || trackingMode_ > 4)
        return false;
    // The states go into a buffer kept from frame to frame: it grows only
    // when the event list does.
    std::vector<uint8_t>& active = pipe_.eventActive;
    active.resize(events_->trackEvents.size());
    size_t i = 0;
    for (const auto& ev : events_->trackEvents)
        active[i++] = ev && ev->live.active.load(std::memory_order_relaxed) ? 1 : 0;
    SyncQueue::FrameStamp stamp;
    stamp.frameHeight = GetFrameHeight();
    stamp.frameNumber = GetCurrentFrameNumber();
    if (recordingOrigin_.recording)
        stamp.recordedNumber = stamp.frameNumber - recordingOrigin_.firstFrame + 1;
    // The recording's time, as its track file has it: the camera's own
    // clock runs on from the camera's start.
    stamp.time = recorder_ ? recorder_->GetRecordingTime() : 0.0;
    stamp.eventActive = active;

    bool stored;
    {
        platform::CSLock guard(Get3DLock());
        if (trackingMode_ == 1)
            stored = syncQueue_.PushBody(*rat_, float(bodyTracker_.motionMeasure), stamp);
        else if (trackingMode_ == 2)
            stored = syncQueue_.PushLeds(*rat_, stamp);
        else
            stored = syncQueue_.PushMarkers(*rat_, stamp);
    }
    GetSynDataReadyEvent(sourceIndex_).Set();
    SignalSyncDataReady(sourceIndex_);
    return stored;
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
