// The main frame's link routines over the program's sources and engines.
#include "mainframe/MainFrmSyncSources.h"

#include <mutex>

#include "engine/SourceEngine.h"
#include "events/ZQM_EventComb.h"
#include "platform/TickClock.h"
#include "sync/AcquisitionLink.h"
#include "sync/SyncThread.h"
#include "video/CameraList.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace {

// Both hooks stay empty until SetRecordingNamingHooks fills them, so the two naming methods test
// them before each call; calling an empty std::function would throw.
std::function<bool(int)> g_nameFiles;
std::function<void(const QString&)> g_applyRemoteName;

// The range test has to come before the table is indexed. A slot such as -1 gives null, the same
// answer as an empty table entry, so callers need only one check.
VideoSource* SourceAt(int slot)
{
    return slot >= 0 && slot < kMaxSourceSlots ? g_pVideoSources[slot].load() : nullptr;
}


// Keeps no state of its own: each call looks at the global mode, switches, camera list or source
// table, or asks the slot's engine afresh, so answers can change between two calls. A slot without
// an engine gets a neutral answer (false, 0, an empty string) and a setter does nothing for it, so
// callers may walk through the slots without checking first.
class ProgramSyncSources final : public MainFrmSyncSources {
public:
    bool IsFileMode() const override { return g_SourceMode.load() == ZQM_VIDEO_SRC_FILES; }
    bool IsCameraSwitchedOn(int slot) const override
    {
        // The comparisons guard the array index, so they must stay in front. A switch that is set
        // does not count by itself: without an engine the slot is reported as off.
        return slot >= 0 && slot < kMaxSourceSlots && g_CameraSwitches[slot].load() != 0 && EngineOf(slot);
    }
    bool IsSlotSwitchedOn(int slot) const override
    {
        if (slot < 0 || slot >= kMaxSourceSlots || !EngineOf(slot))
            return false;
        // The mode picks which switch array counts. With a slot's camera switch at 1 and its file
        // switch at 0, the result is false in file mode and true in any other mode.
        return (IsFileMode() ? g_FileSwitches[slot].load() : g_CameraSwitches[slot].load()) != 0;
    }
    CameraClock ClockOf(int slot) const override
    {
        VideoSource* s = SourceAt(slot);
        if (!s)
            return CameraClock::None;
        // The AVT camera is asked for first, so it decides the answer if a source has one. A
        // source with neither kind, for example one that plays a file, ends as None.
        if (s->GetAvtCamera())
            return CameraClock::Clocked;
        return s->GetPgrCamera() ? CameraClock::FreeRunning : CameraClock::None;
    }
    float MeasuredFrameRate(int slot) const override
    {
        SourceEngine* e = EngineOf(slot);
        return e ? e->GetMeasuredFrameRate() : 0.0f;
    }
    // The camera threads set the rate and count the frames under the
    // engine's lock while the once-a-second watchdog reads them.
    int NominalFrameRate(int slot) const override
    {
        SourceEngine* e = EngineOf(slot);
        if (!e)
            return 0;
        // The lock is held until the return value has been read, and is released when the method
        // leaves.
        platform::CSLock lock(e->Lock());
        return e->GetCameraFrameRate();
    }
    int32_t FrameNumber(int slot) const override
    {
        SourceEngine* e = EngineOf(slot);
        if (!e)
            return 0;
        platform::CSLock lock(e->Lock());
        return e->GetDeliveredFrameNumber();
    }
    int32_t ReceivedFrames(int slot) const override
    {
        SourceEngine* e = EngineOf(slot);
        if (!e)
            return 0;
        platform::CSLock lock(e->Lock());
        return e->GetFrameCounter();
    }
    // The camera's frame thread sets the line levels as it reads the lines.
    bool IsRecordLineHigh(int slot) const override
    {
        SourceEngine* e = EngineOf(slot);
        if (!e)
            return false;
        platform::CSLock lock(e->Lock());
        return e->GetRecordLineLevel() != 0;
    }
    bool IsPauseLineHigh(int slot) const override
    {
        SourceEngine* e = EngineOf(slot);
        if (!e)
            return false;
        platform::CSLock lock(e->Lock());
        return e->GetPauseLineLevel() != 0;
    }
    bool AreAllSourcesRecording() const override
    {
        // Counts the slots that are on, so that "all recording" is not true of an empty set. With
        // slots 0 and 2 on and only 0 recording, slot 1 is skipped and slot 2 returns false; with
        // nothing on, the count stays 0 and the result is false as well.
        int on = 0;
        for (int i = 0; i < kSlots; ++i) {
            if (!IsSlotSwitchedOn(i))
                continue;
            ++on;
            // EngineOf is not tested here because IsSlotSwitchedOn has already refused slots
            // without an engine.
            if (!EngineOf(i)->IsRecordingActive())
                return false;
        }
        return on > 0;
    }
    bool IsRecording(int slot) const override
    {
        // A slot that is switched off reports false without its engine being asked, whatever that
        // engine is doing.
        SourceEngine* e = IsSlotSwitchedOn(slot) ? EngineOf(slot) : nullptr;
        return e && e->IsRecordingActive();
    }
    bool IsCameraResetRunning() const override { return g_CameraResetFlag.load() != 0; }
    bool HasClockedCamera() const override { return g_CameraList.GetAvtCameraCount() > 0; }
    bool IsArmed(int slot) const override
    {
        SourceEngine* e = EngineOf(slot);
        return e && e->IsArmed();
    }
    void SetArmedForRemote(int slot, bool armed) override
    {
        if (SourceEngine* e = EngineOf(slot)) {
            std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
            e->SetArmed(armed);
        }
    }
    void ClearRecorderArmed(int slot) override
    {
        if (SourceEngine* e = EngineOf(slot)) {
            std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
            // The recorder is fetched under the lock and may be null, in which case there is
            // nothing to disarm.
            if (ISourceRecorder* r = e->GetRecorder())
                r->SetRemoteArmed(false);
        }
    }
    void SetArmedForConditions(int slot, bool armed) override
    {
        if (SourceEngine* e = EngineOf(slot)) {
            std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
            e->SetArmedFlag(armed);
        }
    }
    void SaveFillAllContours(int slot) override
    {
        if (SourceEngine* e = EngineOf(slot)) {
            std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
            e->SetSavedFillAllContours(e->GetFillAllContours());
        }
    }
    int32_t PrepareForRemoteStart(int slot) override
    {
        SourceEngine* e = EngineOf(slot);
        if (!e)
            return 0;
        // Only a camera in use was named; the others record nothing.
        const bool camera = IsCameraSwitchedOn(slot);
        // The writer finishes the last recording's files before the next
        // open, and waits for it are made without the engine lock: the frame
        // thread would stand still for as long.
        if (ISourceRecorder* r = e->GetRecorder(); r && camera)
            r->WaitWriterIdle();
        std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
        // The recorder is fetched again under the lock instead of reusing the pointer from before
        // the wait. The start state is cleared for a slot that is switched off too; only the
        // arming is limited to cameras in use.
        if (ISourceRecorder* r = e->GetRecorder())
            r->ClearStartedAndPaused();
        return camera ? e->ArmRecorderForRemote() : 0;
    }
    QString TemporaryRecordingName(int slot) const override
    {
        SourceEngine* e = EngineOf(slot);
        if (!e)
            return QString();
        std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
        // This refers to the engine's settings, so the guard must outlive it. The returned string
        // is built before the guard is released.
        const RecordingFileNames& n = e->GetRecordingSettings().names;
        return e->GetOutputAvi() ? n.temporaryAviName : n.temporaryDvtName;
    }
    StartRoom CheckStartRoom(int slot) override
    {
        SourceEngine* e = EngineOf(slot);
        // The drive is checked before the space, so an unavailable volume is never reported as
        // full. A slot without an engine also counts as unavailable.
        if (!e || !e->CheckRecordingDrive())
            return kVolumeUnavailable;
        return e->HasDiskSpace() ? kRoomReady : kNoRoom;
    }
    void OfferTimeZero(int slot, uint64_t ticks) override
    {
        if (SourceEngine* e = EngineOf(slot)) {
            e->StoreRecordingTimeZero(ticks);
            std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
            // The flag belongs to the link as a whole, not to a slot: an offer for any slot that
            // has an engine sets it.
            GetAcquisitionLink().timeZeroReceived = true;
        }
    }
    QString LinkFileName(int slot) const override
    {
        SourceEngine* e = EngineOf(slot);
        return e ? e->GetLinkFileName() : QString();
    }
    QString RecordingFolder(int slot) const override
    {
        SourceEngine* e = EngineOf(slot);
        return e ? e->GetRecordingFolder() : QString();
    }
    QString RecordingName(int slot) const override
    {
        SourceEngine* e = EngineOf(slot);
        return e ? e->GetAviFileName() : QString();
    }
    // The 0 for a slot without an engine looks the same as a recording that lost nothing, so it
    // does not prove that the slot recorded.
    int32_t DroppedFrames(int slot) const override
    {
        SourceEngine* e = EngineOf(slot);
        return e ? e->GetDroppedFrameCount() : 0;
    }
    int32_t MaxQueueUse(int slot) const override
    {
        SourceEngine* e = EngineOf(slot);
        return e ? e->GetMquCount() : 0;
    }
    void StopAllSources(int32_t cardMode) override
    {
        // Taken once before the loop, so that every engine gets the same stop time although the
        // loop may wait for each engine's lock in turn. Reading the counter inside the loop would
        // spread the stop times.
        const int64_t stamp = platform::PerfCounter();
        for (int i = 0; i < kSlots; ++i) {
            SourceEngine* e = EngineOf(i);
            if (!e)
                continue;
            std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
            e->StopRecordingAt(stamp);
            // The row is changed only for a slot whose camera switch is set and whose source has a
            // camera, and the engine's stop comes first. The call is made with that engine's lock
            // still held.
            if (cardMode == 2 && g_CameraSwitches[i].load() != 0 && ClockOf(i) != CameraClock::None)
                SetSyncOutputRecording(i, false, 9);
        }
    }
    // The source number is passed on unchecked because -1 is a valid request for all sources.
    // Without a hook the result is false, as for a naming that failed.
    bool NameRecordingFiles(int source) override { return g_nameFiles ? g_nameFiles(source) : false; }
    void ApplyRemoteRecordingName(const QString& name) override
    {
        if (g_applyRemoteName)
            g_applyRemoteName(name);
    }
};

// What the camera synchronisation thread reads: the switched-on cameras'
// engines and their queues.
class ProgramSyncThreadSources final : public SyncSources {
public:
    explicit ProgramSyncThreadSources(std::function<int32_t()> trackingMode) : trackingMode_(std::move(trackingMode))
    {
    }
    bool IsCameraMode() const override { return g_SourceMode.load() == ZQM_VIDEO_SRC_CAMERAS; }
    // The slots come out in ascending order, and CombinationStates relies on that when it takes
    // the first one. The source mode is not looked at here; IsCameraMode answers that separately.
    std::vector<int32_t> SwitchedOnCameras() const override
    {
        std::vector<int32_t> on;
        for (int i = 0; i < kMaxSourceSlots; ++i)
            if (g_CameraSwitches[i].load() != 0 && EngineOf(i))
                on.push_back(i);
        return on;
    }
    // The pointer leads into the engine's own queue. The caller does not own it and must not keep
    // it beyond the engine's life.
    SyncQueue* QueueOf(int32_t slot) override
    {
        SourceEngine* e = EngineOf(slot);
        return e ? &e->GetSyncQueue() : nullptr;
    }
    bool AreAllCamerasRecording() const override
    {
        const std::vector<int32_t> on = SwitchedOnCameras();
        for (int32_t s : on)
            if (!EngineOf(s)->IsRecording())
                return false;
        // With no camera switched on the loop checks nothing, so the empty list has to be turned
        // into false here.
        return !on.empty();
    }
    // Asks the function given at construction on each call, so a change of mode is seen at once;
    // an empty function counts as mode 0.
    int32_t TrackingMode() const override { return trackingMode_ ? trackingMode_() : 0; }
    std::vector<bool> CombinationStates() override
    {
        const std::vector<int32_t> on = SwitchedOnCameras();
        std::vector<bool> states;
        if (on.empty())
            return states;
        // Only the switched-on camera with the lowest slot number supplies the states: with slots
        // 2 and 5 on, the events of slot 2 are read.
        SourceEngine* e = EngineOf(on.front());
        for (const auto& comb : e->GetSourceEvents().combinationEvents)
            states.push_back(comb && HasCompleteOperands(*comb) &&
                             comb->live.active.load(std::memory_order_relaxed));
        return states;
    }

private:
    std::function<int32_t()> trackingMode_;
};

}  // namespace

std::unique_ptr<SyncSources> MakeProgramSyncThreadSources(std::function<int32_t()> trackingMode)
{
    return std::make_unique<ProgramSyncThreadSources>(std::move(trackingMode));
}

std::unique_ptr<MainFrmSyncSources> MakeProgramSyncSources() { return std::make_unique<ProgramSyncSources>(); }

// Replaces both hooks together, and passing empty functions removes them. No lock is taken, so
// this must not run while another thread may be calling the naming methods.
void SetRecordingNamingHooks(std::function<bool(int)> name, std::function<void(const QString&)> applyRemote)
{
    g_nameFiles = std::move(name);
    g_applyRemoteName = std::move(applyRemote);
}

// True only when both hooks are set; a single one does not count as installed.
bool AreRecordingNamingHooksInstalled() { return g_nameFiles && g_applyRemoteName; }
