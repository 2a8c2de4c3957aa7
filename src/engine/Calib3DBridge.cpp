/*
 * Connects the calibration manager and the 3-D reconstruction to the engines of the individual
 * sources: points and snapshots go in, while board drawing, file records and computed results come
 * out. Drawing on an engine and reading its file frames happen under that engine's lock; computing
 * a frame and opening or closing the DV3 file happen under the reconstruction's lock. A recording
 * runs from PrepareRecording3D to EndRecording3D, after which the file's paths can be taken once;
 * openedDv3_ carries the path between these steps. File-level pointers own the three objects, and
 * the install and release functions keep the registered raw pointers in step with them.
 */
#include "engine/Calib3DBridge.h"

#include <QFile>
#include <algorithm>

#include "engine/SourceEngine.h"
#include "settings/AviFrameData.h"
#include "settings/SettingsBlockSet.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace {

// The engine's objects switched on for tracking in its mode; their count.
int32_t ActiveObjects(const SourceEngine& e, bool* on)
{
    // Returns the number of flags written, not how many are true, so `on` needs room for kLedCount
    // entries in mode 2 and for kMarkerCount in any other mode.
    if (e.GetTrackingMode() == 2) {
        for (int32_t j = 0; j < kLedCount; ++j)
            on[j] = e.GetLedActive(j);
        return kLedCount;
    }
    for (int32_t j = 0; j < kMarkerCount; ++j)
        on[j] = e.GetMarkerActive(j);
    return kMarkerCount;
}

// The bridge keeps plain references to the other two objects, so both must exist for as long as it
// is used.
std::unique_ptr<CZyrema> g_manager;
std::unique_ptr<CMetr3D> g_metr;
std::unique_ptr<Calib3DBridge> g_bridge;

}  // namespace

Calib3DBridge::Calib3DBridge(CZyrema& manager, CMetr3D& reconstruction) : manager_(manager), metr_(reconstruction) {}

bool Calib3DBridge::IsUdpSendingOn() const
{
    // The flag alone is enough for a yes; otherwise a missing sender counts as not connected.
    if (udpSendingOn.load())
        return true;
    CExtSender* sender = GetProgramExtSender();
    return sender && sender->Sender().IsConnected();
}

Calib3DBridge::~Calib3DBridge() = default;

void Calib3DBridge::TakeSourcePoints(int32_t slot, const ZQM_OneRat& animal, int32_t frameHeight, bool leds)
{
    if (leds)
        metr_.CollectLedPoints(animal, slot, frameHeight);
    else
        metr_.CollectMarkerPoints(animal, slot, frameHeight);
}

void Calib3DBridge::TakeCalibrationImage(int32_t slot, int32_t request, const uint8_t* pixels, int32_t width,
                                         int32_t height)
{
    manager_.TakeCalibrationImage(slot, request, pixels, width, height);
}

// Clamped so that loops over the slots stay within kMaxSourceSlots; a negative count gives 0 and
// no iterations.
int32_t Calib3DBridge::SourceCount() const { return std::clamp(g_NumSourceSlots.load(), 0, kMaxSourceSlots); }

bool Calib3DBridge::IsCameraMode() const { return g_SourceMode.load() == ZQM_VIDEO_SRC_CAMERAS; }

bool Calib3DBridge::IsCameraOn(int32_t slot) const
{
    // The range tests come first because the slot indexes g_CameraSwitches directly.
    return slot >= 0 && slot < SourceCount() && g_CameraSwitches[slot].load() != 0;
}

// The leading :: picks the free function; without it the method would call itself without end.
bool Calib3DBridge::IsSourceActive(int32_t slot) const { return ::IsSourceActive(slot); }

int32_t Calib3DBridge::TrackingMode() const
{
    // The hook decides when set. Otherwise the first active source that has an engine speaks for
    // all: with source 0 inactive and source 1 active in mode 3, the answer is 3. With no such
    // source it is 0.
    if (trackingMode)
        return trackingMode();
    for (int32_t i = 0; i < SourceCount(); ++i)
        if (::IsSourceActive(i))
            if (SourceEngine* e = EngineOf(i))
                return e->GetTrackingMode();
    return 0;
}

void Calib3DBridge::DrawBoardCorners(int32_t slot, const float* xy, int32_t count)
{
    // A slot without an engine drops the request silently, as in the other display calls below.
    if (SourceEngine* e = EngineOf(slot)) {
        platform::CSLock hold(e->Lock());
        e->DrawBoardCorners(xy, count);
    }
}

void Calib3DBridge::DrawBoardStatus(int32_t slot, const float* xy, int32_t count, bool found)
{
    if (SourceEngine* e = EngineOf(slot)) {
        platform::CSLock hold(e->Lock());
        e->DrawBoardStatus(xy, count, found);
    }
}

void Calib3DBridge::SetBoardFound(int32_t slot, bool found)
{
    if (SourceEngine* e = EngineOf(slot)) {
        platform::CSLock hold(e->Lock());
        e->SetBoardFound(found);
    }
}

void Calib3DBridge::SetCalibrationPromptVisible(int32_t slot, bool visible)
{
    if (SourceEngine* e = EngineOf(slot)) {
        platform::CSLock hold(e->Lock());
        e->SetCalibrationPromptVisible(visible);
    }
}

void Calib3DBridge::DrawLowAccuracy(int32_t slot)
{
    if (SourceEngine* e = EngineOf(slot)) {
        platform::CSLock hold(e->Lock());
        e->DrawLowAccuracy();
    }
}

void Calib3DBridge::ShowCalibrationStatus(const QString& text)
{
    if (showStatus)
        showStatus(text);
}

void Calib3DBridge::SwitchCamera(int32_t slot, bool on)
{
    // An installed hook replaces the default entirely, so it has to change the switch itself.
    if (switchCamera) {
        switchCamera(slot, on);
        return;
    }
    if (slot >= 0 && slot < kMaxSourceSlots) {
        g_CameraSwitches[slot].store(on ? 1 : 0);
        // Runs after the store so that the count can take the new switch into account.
        CountActiveSources();
    }
}

void Calib3DBridge::DiscardQueuedFrames(int32_t slot)
{
    if (discardQueuedFrames)
        discardQueuedFrames(slot);
}

void Calib3DBridge::RequestEngineSnapshot(int32_t slot, int32_t request)
{
    if (SourceEngine* e = EngineOf(slot)) {
        platform::CSLock hold(e->Lock());
        e->SetCalibrationSnapshotRequest(request, true);
    }
}

void Calib3DBridge::SetStepTimerPeriod(int32_t ms)
{
    if (setStepTimerPeriod)
        setStepTimerPeriod(ms);
}

void Calib3DBridge::CalibrationInterrupted()
{
    if (interrupted)
        interrupted();
}

bool Calib3DBridge::IsFileSourceUsable(int32_t slot) const
{
    SourceEngine* e = EngineOf(slot);
    if (!e || !::IsSourceActive(slot) || !e->IsVideoFileLoaded())
        return false;
    const int32_t mode = e->GetTrackingMode();
    // Only modes 2 to 4 qualify; a file in mode 1 is refused even when its data stream is present.
    return (mode >= 2 && mode <= 4) && e->GetDataStreamDecoder() != nullptr;
}

QString Calib3DBridge::VideoPath(int32_t slot) const
{
    SourceEngine* e = EngineOf(slot);
    return e ? e->GetVideoFilePath() : QString();
}

int32_t Calib3DBridge::FileFrameCount(int32_t slot) const
{
    SourceEngine* e = EngineOf(slot);
    return e ? e->GetFileFrameCount() : 0;
}

void Calib3DBridge::FrameSize(int32_t slot, int32_t& width, int32_t& height) const
{
    SourceEngine* e = EngineOf(slot);
    // Both outputs are written in every case, so a caller sees 0 by 0 when the slot has no engine.
    width = e ? e->GetFrameWidth() : 0;
    height = e ? e->GetFrameHeight() : 0;
}

bool Calib3DBridge::ReadFileFrame(int32_t slot, int32_t frame, int32_t& frameNumber, double& time,
                                  std::vector<float>& xy, std::vector<uint8_t>& objectOn)
{
    SourceEngine* e = EngineOf(slot);
    if (!e)
        return false;
    // Held to the end of the function, because the record and the stored settings belong to the
    // engine and are read through pointers.
    platform::CSLock hold(e->Lock());
    const AviFrameData* record = e->GetDataStreamDecoder();
    // The tests run left to right, so a read is tried only with a decoder and a loaded file. On
    // failure the outputs keep their old contents. After the last frame, EndFileFrameReads
    // switches sequential reading off.
    if (!record || !e->IsVideoFileLoaded() || !e->ReadFileFrameRecord(frame, frame == 0))
        return false;
    frameNumber = record->GetFrameNumber();
    time = record->GetTime();
    // Coordinates are stored as x, y pairs: three points give six floats.
    xy.clear();
    for (int k = 0; k < record->Get2DPointCount(); ++k) {
        const FramePoint2D p = record->GetPoint(k);
        xy.push_back(p.x);
        xy.push_back(p.y);
    }
    // The objects switched on when the file was recorded: the LED block
    // (1016) or the marker block (1018) of the settings stored with it.
    objectOn.clear();
    const int32_t mode = e->GetTrackingMode();
    const SettingsBlockSet* stored = e->GetDataStreamRecords();
    // Without a matching block, objectOn stays empty and the read still succeeds, so callers must
    // accept an empty list.
    const SettingsBlock* block =
        stored && mode >= 2 && mode <= 4 ? stored->GetBlock(mode == 2 ? 1016 : 1018, 0) : nullptr;
    if (block && block->PartCount() > 0) {
        const std::vector<uint8_t>& flags = block->Part(0);
        const int32_t limit = mode == 2 ? kLedCount : kMarkerCount;
        // The stored count is limited by the mode's object count and by the flags really present:
        // a count of 10 with 6 flags reads at most 6, and a negative count reads none.
        const int32_t n = std::clamp(block->Count(), 0, std::min(limit, int32_t(flags.size())));
        for (int32_t j = 0; j < n; ++j)
            objectOn.push_back(flags[size_t(j)] != 0 ? 1 : 0);
    }
    return true;
}

void Calib3DBridge::EndFileFrameReads(int32_t slot)
{
    if (SourceEngine* e = EngineOf(slot)) {
        platform::CSLock hold(e->Lock());
        e->SetSequentialFileRead(false);
    }
}

void Calib3DBridge::CollectPoints(int32_t slot, const SyncQueue::FrameRecord& record)
{
    SourceEngine* e = EngineOf(slot);
    if (!e)
        return;
    // Zeroed first, so entries beyond the returned count stay off.
    bool on[kMaxTargets3D] = {};
    const int32_t count = ActiveObjects(*e, on);
    metr_.CollectPointsFromFrameRecord(on, count, slot, record);
}

void Calib3DBridge::ComputeFrame()
{
    // Opening and closing the DV3 file take the same lock, so neither can happen in the middle of
    // a computation.
    platform::CSLock hold(metr_.Lock());
    metr_.ComputeFrame();
}

std::vector<Udp3DObject> Calib3DBridge::Results() const
{
    // Disabled targets keep their place with eligible false, so an entry's index is always its
    // target number. MakeUdpLayout counts triples over the same range.
    const int32_t n = TrackingMode() == 2 ? 3 : kMaxTargets3D;
    std::vector<Udp3DObject> out(static_cast<size_t>(n));
    for (int32_t t = 0; t < n; ++t) {
        const Point3D& p = metr_.GetOutputPoint(t);
        out[size_t(t)].eligible = metr_.IsTargetEnabled(t);
        out[size_t(t)].valid = p.valid != 0;
        out[size_t(t)].x = p.x;
        out[size_t(t)].y = p.y;
        out[size_t(t)].z = p.z;
    }
    return out;
}

bool Calib3DBridge::RecordsDv3File() const
{
    return manager_.IsCalibrated() && metr_.IsReconstructionOn() && metr_.GetRecordDv3();
}

bool Calib3DBridge::PrepareRecording3D(const std::vector<int32_t>& activeCameras, bool udpSenderConnected)
{
    // The queues are needed for either purpose, whereas the DV3 file has its own conditions in
    // OpenRecording3DFile. Only that file can make the result false; a camera without an engine is
    // skipped.
    const bool reconstructing = manager_.IsCalibrated() && metr_.IsReconstructionOn();
    if (udpSenderConnected || reconstructing)
        for (int32_t slot : activeCameras)
            if (SourceEngine* e = EngineOf(slot)) {
                platform::CSLock hold(e->Lock());
                e->InitSyncQueue();
            }
    return OpenRecording3DFile(activeCameras.size());
}

UdpLayout Calib3DBridge::MakeUdpLayout(const std::vector<int32_t>& activeCameras, int32_t trackingMode) const
{
    UdpLayout layout;
    // A mode outside 1 to 4 becomes 0, which leaves each camera with no objects and no motion.
    layout.trackingType = trackingMode >= 1 && trackingMode <= 4 ? trackingMode : 0;
    for (int32_t slot : activeCameras) {
        SourceEngine* e = EngineOf(slot);
        if (!e)
            continue;
        platform::CSLock hold(e->Lock());
        UdpCameraLayout c;
        c.slot = slot;
        // The counts the synchronisation queue is made with.
        c.objects = layout.trackingType == 2 ? e->UpdateActiveLedCount()
                    : layout.trackingType >= 3 ? e->UpdateActiveMarkerCount()
                                               : 0;
        c.motion = layout.trackingType == 1 && e->GetMotionMeasure();
        c.events = e->GetTrackEventCount();
        // Tested before push_back, so it holds only for the first camera that has an engine; if
        // the first slot has none, the next one supplies the count.
        if (layout.cameras.empty())
            layout.combinationEvents = int32_t(e->GetSourceEvents().combinationEvents.size());
        layout.cameras.push_back(c);
    }
    if (layout.trackingType >= 2 && manager_.IsCalibrated() && metr_.IsReconstructionOn()) {
        const int32_t objects = layout.trackingType == 2 ? 3 : kMaxTargets3D;
        // With LEDs and only targets 0 and 2 enabled, this adds 2.
        for (int32_t t = 0; t < objects; ++t)
            layout.triples += metr_.IsTargetEnabled(t) ? 1 : 0;
    }
    return layout;
}

bool Calib3DBridge::OpenRecording3DFile(size_t activeCameraCount)
{
    // A file that is not due counts as success: one active camera returns true and opens nothing.
    if (!RecordsDv3File() || activeCameraCount < 2)
        return true;
    platform::CSLock hold(metr_.Lock());
    // openedDv3_ is left alone here, so a file that was opened elsewhere is not claimed as this
    // bridge's own.
    if (metr_.IsFileOpen())
        return true;
    if (!metr_.OpenFile())
        return false;
    // Besides giving the path, a non-empty value marks the file as opened here, which
    // DiscardRecording3D and TakeClosedRecording3DFile both test.
    openedDv3_ = metr_.GetFileName();
    return true;
}

void Calib3DBridge::EndRecording3D()
{
    if (!RecordsDv3File())
        return;
    platform::CSLock hold(metr_.Lock());
    // openedDv3_ stays set, so the paths can still be taken for the renaming.
    metr_.CloseFile();
}

void Calib3DBridge::DiscardRecording3D()
{
    platform::CSLock hold(metr_.Lock());
    if (!metr_.IsFileOpen() || openedDv3_.isEmpty())
        return;
    // Closed before removal, since Windows can refuse to delete an open file. Clearing the path
    // then keeps TakeClosedRecording3DFile from offering a deleted file.
    metr_.CloseFile();
    QFile::remove(openedDv3_);
    openedDv3_.clear();
}

bool Calib3DBridge::TakeClosedRecording3DFile(QString& writePath, QString& finalPath)
{
    platform::CSLock hold(metr_.Lock());
    // While the file is still open the path is kept, so a later call can succeed.
    if (openedDv3_.isEmpty() || metr_.IsFileOpen())
        return false;
    writePath = openedDv3_;
    finalPath = metr_.GetFinalFileName();
    openedDv3_.clear();
    return true;
}

Calib3DBridge* InstallCalibration3D(QObject* mainWindow, int32_t width, int32_t height)
{
    // A repeated call returns the existing bridge and ignores its arguments.
    if (g_bridge)
        return g_bridge.get();
    g_metr = std::make_unique<CMetr3D>();
    g_manager = std::make_unique<CZyrema>(width, height);
    g_bridge = std::make_unique<Calib3DBridge>(*g_manager, *g_metr);
    // The setters receive raw pointers while ownership stays here, which is why release has to set
    // each one back to null.
    SetMetr3D(g_metr.get());
    SetZyrema(g_manager.get());
    SetCalib3DHost(g_bridge.get());
    SetEngine3DReconstruction(g_bridge.get());
    g_manager->SetMainWindow(mainWindow);
    g_metr->SetNotifyWindow(mainWindow);
    return g_bridge.get();
}

void ReleaseCalibration3D()
{
    if (!g_bridge)
        return;
    // The bridge is withdrawn from both interfaces before anything behind it is destroyed.
    SetEngine3DReconstruction(nullptr);
    SetCalib3DHost(nullptr);
    // The manager's workers are joined before the objects they use go.
    g_manager.reset();
    SetZyrema(nullptr);
    g_metr.reset();
    SetMetr3D(nullptr);
    // Its references are dead by now, but the defaulted destructor does not use them.
    g_bridge.reset();
}

// Null before installation and after release.
Calib3DBridge* GetCalibration3D() { return g_bridge.get(); }
