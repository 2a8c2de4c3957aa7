#include "sync/SyncThread.h"

#include <algorithm>

#include "app/ZorvLog.h"

namespace {

std::atomic<SyncThread*> g_syncThread{nullptr};

bool IsObjectMode(int32_t mode) { return mode >= 2 && mode <= 4; }

}  // namespace

int32_t MatchQueuedFrames(const std::vector<SyncQueue*>& queues, const std::function<void()>& process,
                          int64_t* dropped)
{
    if (queues.empty())
        return 0;
    int32_t frames = 0;
    for (;;) {
        int32_t newest = 0;
        for (SyncQueue* q : queues) {
            if (!q || !q->HasFrames())
                return frames;
            newest = std::max(newest, q->Front().matchNumber);
        }
        bool empty = false;
        for (SyncQueue* q : queues) {
            while (q->HasFrames() && q->Front().matchNumber < newest) {
                q->Pop();
                if (dropped)
                    ++*dropped;
            }
            empty = empty || !q->HasFrames();
        }
        if (empty)
            return frames;
        process();
        ++frames;
        for (SyncQueue* q : queues) {
            q->SetLastMatchedFrame(q->Front().frameNumber);
            q->Pop();
        }
    }
}

SyncThread::SyncThread(SyncSources& sources, Sync3DReconstruction* reconstruction, CExtSender* sender)
    : sources_(sources), reconstruction_(reconstruction), sender_(sender)
{
}

SyncThread::~SyncThread() { Stop(); }

bool SyncThread::Start()
{
    if (thread_.IsRunning())
        return true;
    ResetSyncEvents();
    const bool ok = thread_.Start("SyncFrames", [this](platform::NamedThread& self) {
        std::vector<platform::Event*> all;
        for (platform::Event& e : events_)
            all.push_back(&e);
        while (!self.StopRequested()) {
            if (!platform::Event::WaitAll(all, kWaitMs)) {
                // Two frames a camera queued before a pass leave one signal:
                // at a recording's end its last frame waits in the queue
                // with its signal spent, and the partner's arriving later
                // signals alone. The frames still queued are matched now.
                if (!self.StopRequested())
                    Pass();
                continue;
            }
            if (self.StopRequested())
                break;
            // The wait consumed the signals of the cameras in use; only the
            // slots not in use are set again. Resetting the cameras' events
            // here would lose a frame signalled since the wait returned: a
            // recording's last frame would then never be matched.
            SetUnusedSlotEvents();
            Pass();
        }
    });
    if (!ok)
        ZORV_LOG("", "The camera synchronisation thread could not be created; frames are not matched");
    return ok;
}

void SyncThread::Stop()
{
    if (!thread_.IsRunning())
        return;
    thread_.RequestStop();
    for (platform::Event& e : events_)
        e.Set();
    thread_.Join();
}

void SyncThread::SignalDataReady(int32_t slot)
{
    if (slot >= 0 && slot < kSlotCount)
        events_[size_t(slot)].Set();
}

void SyncThread::ResetSyncEvents()
{
    const std::vector<int32_t> on = SlotsInUse();
    for (int32_t s = 0; s < kSlotCount; ++s)
        if (on.empty() || std::find(on.begin(), on.end(), s) != on.end())
            events_[size_t(s)].Reset();
    SetUnusedSlotEvents(on);
}

std::vector<int32_t> SyncThread::SlotsInUse() const
{
    return sources_.IsCameraMode() ? sources_.SwitchedOnCameras() : std::vector<int32_t>();
}

void SyncThread::SetUnusedSlotEvents() { SetUnusedSlotEvents(SlotsInUse()); }

void SyncThread::SetUnusedSlotEvents(const std::vector<int32_t>& on)
{
    if (on.empty())
        return;
    for (int32_t s = 0; s < kSlotCount; ++s)
        if (std::find(on.begin(), on.end(), s) == on.end())
            events_[size_t(s)].Set();
}

bool SyncThread::HasFramesToSend(const std::vector<int32_t>& cameraSlots)
{
    if (sources_.AreAllCamerasRecording())
        return true;
    // After the stop the recordings' last frames may still wait in the
    // queues (a camera stopped before the pass that matches them ran):
    // they are sent too. Only recorded frames are queued for sending.
    platform::CSLock guard(Get3DLock());
    for (int32_t s : cameraSlots) {
        const SyncQueue* q = sources_.QueueOf(s);
        if (!q || !q->HasFrames())
            return false;
    }
    return true;
}

std::vector<SyncQueue*> SyncThread::Queues(const std::vector<int32_t>& cameraSlots)
{
    std::vector<SyncQueue*> queues;
    for (int32_t s : cameraSlots)
        queues.push_back(sources_.QueueOf(s));
    return queues;
}

void SyncThread::Match(const std::vector<int32_t>& cameraSlots, const std::function<void()>& process)
{
    int64_t dropped = 0;
    processed_ += MatchQueuedFrames(Queues(cameraSlots), process, &dropped);
    if (dropped > 0) {
        const int64_t total = dropped_ += dropped;
        ZORV_LOG("", "%lld queued camera frames without a partner were dropped (%lld in all)",
                 static_cast<long long>(dropped), static_cast<long long>(total));
    }
}

void SyncThread::CollectFronts(const std::vector<int32_t>& cameraSlots)
{
    SyncQueue* first = sources_.QueueOf(cameraSlots.front());
    reconstruction_->SetFrameStamp(first->Front().frameNumber, first->Front().time);
    for (int32_t s : cameraSlots) {
        const SyncQueue* q = sources_.QueueOf(s);
        if (q && q->HasFrames() && q->Front().record)
            reconstruction_->CollectPoints(s, *q->Front().record);
    }
}

void SyncThread::Pass()
{
    if (!sources_.IsCameraMode())
        return;
    const std::vector<int32_t> cameraSlots = sources_.SwitchedOnCameras();
    if (cameraSlots.empty())
        return;
    const int32_t mode = sources_.TrackingMode();
    const bool ready3D = reconstruction_ && reconstruction_->IsReady();
    if (sender_ && sender_->Sender().IsConnected() && mode >= 1 && mode <= 4 && HasFramesToSend(cameraSlots)) {
        {
            platform::CSLock guard(Get3DLock());
            std::vector<const SyncQueue*> fronts;
            for (int32_t s : cameraSlots)
                fronts.push_back(sources_.QueueOf(s));
            Match(cameraSlots, [&] {
                if (ready3D && IsObjectMode(mode)) {
                    reconstruction_->SetFileWriting(reconstruction_->IsFileOutputOn());
                    CollectFronts(cameraSlots);
                    reconstruction_->ComputeFrame();
                    sender_->Sender().Set3DCoords(reconstruction_->Results());
                }
                sender_->Sender().FillPacket(fronts, sources_.CombinationStates());
            });
        }
        sender_->Signal();
        return;
    }
    if (!ready3D || !IsObjectMode(mode))
        return;
    platform::CSLock guard(Get3DLock());
    if (!reconstruction_->IsFileOutputOn() || !sources_.AreAllCamerasRecording()) {
        // Frames not matched across the recording cameras are no lines of
        // the DV3 file (a recording's last matched stamp would repeat).
        reconstruction_->SetFileWriting(false);
        reconstruction_->ComputeFrame();
        return;
    }
    reconstruction_->SetFileWriting(true);
    Match(cameraSlots, [&] {
        CollectFronts(cameraSlots);
        reconstruction_->ComputeFrame();
    });
}

void SetSyncThread(SyncThread* thread) { g_syncThread = thread; }

void SignalSyncDataReady(int32_t slot)
{
    if (SyncThread* t = g_syncThread.load())
        t->SignalDataReady(slot);
}
