// SourceEngine: construction, opening, release and the queries of the
// sources and the main frame.
#include "engine/SourceEngine.h"

#include <algorithm>
#include <atomic>

#include "arena/ZQM_Arena.h"
#include "events/ZQM_EventGlobal.h"
#include "app/ZorvUtil.h"
#include "settings/AviFrameData.h"
#include "imaging/BayerStripeDemosaicer.h"
#include "imaging/ParallelImageOps.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

SourceEngine* EngineOf(int32_t slot) {
  if (slot < 0 || slot >= kMaxSourceSlots) return nullptr;
  VideoSource* s = g_pVideoSources[slot].load();
  return s ? dynamic_cast<SourceEngine*>(s->GetEngine()) : nullptr;
}

namespace {
std::atomic<int32_t> g_openEngines{0};
constexpr int32_t kMaxSourceIndex = 7;
}  // namespace

SourceEngine::SourceEngine()
    : events_(std::make_unique<ZQM_SourceEvents>(0)), outputLines_(&DefaultEngineOutputLines())
{
    savedCalib_.recomputed = false;
    UpdateD3DWindow();
    AcquisitionLink& link = GetAcquisitionLink();
    link.timeZeroReceived = false;
    link.fileNamePolling = false;
    link.timeZeroPolling = false;
}

SourceEngine::~SourceEngine() { Release(); }

int32_t SourceEngine::OpenEngineCount() { return g_openEngines.load(); }

bool SourceEngine::Init(int32_t sourceIndex, int32_t /*cameraCount*/, int32_t width, int32_t height)
{
    platform::CSLock guard(lock_);
    if (sourceIndex < 0 || sourceIndex > kMaxSourceIndex || width <= 0 || height <= 0)
        return false;
    if (!closed_)
        Release();

    closed_ = false;
    file_ = FilePlaybackSettings();
    file_.lastFrameRead = 0;
    file_.sessionIndex = -1;
    ResetSharedPlaybackPosition();
    ResetFilePlayback();

    source_.cameraModel = 0;
    source_.outputMode = 1;
    recording_.outputMode = 1;
    run_.triggered = false;
    run_.firstFrameNumber = 1;
    file_.refreshRequest = true;

    events_ = std::make_unique<ZQM_SourceEvents>(sourceIndex);
    ResetEngineState(sourceIndex, width, height);
    GetEventRegistry().AttachSource(events_.get());
    StartResultReadyThread();
    StartRenderThread();

    if (sourceIndex == 0) {
        InitParallelImageOps(std::max(1, CountProcessorCores()));
        RecordingNoticeFlags& notices = GetRecordingNoticeFlags();
        notices.stopNotice = true;
        notices.startNotice = false;
    }

    if (SourceRecorderFactory make = GetSourceRecorderFactory())
        recorder_ = make(sourceIndex, width, height, recording_);
    SetCameraFrameRate(30);
    if (VideoSource* source = g_pVideoSources[sourceIndex].load())
        if (source->HasStingrayCamera() || source->HasPikeCamera())
            RecordCameraTimeStamp(sourceIndex);

    run_.calibrationSnapshot.fill(false);
    run_.blankFrame = false;
    syncQueue_.SetSource(sourceIndex);

    countedOpen_ = true;
    ++g_openEngines;
    RegisterOpenEngine(this, sourceIndex);
    return true;
}

void SourceEngine::InitFrames(int32_t sourceIndex, int32_t width, int32_t height)
{
    LayOutFrames(width, height);
    pixelCount16_ = width * height / 16;
    pixelCount64_ = width * height / 64;

    run_.layerRedrawRequest = true;
    run_.bufferRebuildRequest = true;
    run_.pgrClockRequest = false;
    run_.backgroundSnapshotRequest = false;
    trackingMode_ = 0;

    workspace_.Release();
    workspace_.Allocate(width, height, 4);
    SetSourceIndex(sourceIndex);
    ledTracker_.SetWorkspace(&workspace_, &ledConnectionView_);
    markerTracker_.SetWorkspace(&workspace_, &markerConnectionView_);
    markerTracker_.SetStripeCount(ParallelImageThreadCount());
    bodyTracker_.SetWorkspace(&workspace_);
    AttachTrackerFrames();

    exposure_ = ExposureMeasurement();
    arena_.reset();
    rat_ = std::make_unique<ZQM_OneRat>();
    rat_->arena = nullptr;
    // The whole body gets its search area and area limits now: a fresh body
    // has a maximum area of 0 and would find nothing until a settings load.
    EngineRect area;
    GetTrackingArea(area);
    rat_->InitBody(area.left, area.top, area.right, area.bottom);
    bodySettings_.motionMeasureOn = true;

    calib_.Reset(width, height);
    SetDefaultSyncOutputs();
}

void SourceEngine::LayOutFrames(int32_t width, int32_t height)
{
    frame_ = std::make_unique<ZQM_Frame>(width, height);
    halfFrame_ = std::make_unique<ZQM_Frame>(width / 2, height / 2);
    AttachTrackerFrames();
}

void SourceEngine::AttachTrackerFrames()
{
    ledTracker_.SetFrames(frame_.get(), halfFrame_.get(), sourceIndex_);
    markerTracker_.SetFrames(frame_.get(), halfFrame_.get());
    bodyTracker_.SetFrames(frame_.get(), halfFrame_.get(), sourceIndex_);
}

void SourceEngine::Release()
{
    platform::CSLock guard(lock_);
    // What can still call into the engine goes first: the process-wide
    // threads (through the table of open engines), the recorder's writer
    // thread and the registry's view of the event lists.
    UnregisterOpenEngine(this);
    recorder_.reset();
    if (GetEventRegistry().GetSource(sourceIndex_) == events_.get())
        GetEventRegistry().DetachSource(sourceIndex_);
    // The lists go with the engine; the device forgets which lines they held
    // (nothing written), so that a new set of events can take them again.
    if (countedOpen_)
        DeleteAllEvents();
    DeleteAllZoneSequences();
    closed_ = true;

    if (countedOpen_) {
        countedOpen_ = false;
        if (--g_openEngines == 0) {
            if (EngineIoBoard* board = GetEngineIoBoard())
                board->StopTimer();
            outputLines_->Release();
        }
    }

    rat_.reset();
    workspace_.Release();
    arena_.reset();
    savedArena_.reset();
    frame_.reset();
    halfFrame_.reset();
    AttachTrackerFrames();
    FreeAllBuffers();
    settingsMemFile_.reset();
    frameData_.reset();
    frozenEntries_.clear();
    {
        platform::CSLock sync(Get3DLock());
        syncQueue_.Clear();
    }
    events_ = std::make_unique<ZQM_SourceEvents>(sourceIndex_ < 0 ? 0 : sourceIndex_);
    CloseVideoFile(true);
}

void SourceEngine::FreeAllBuffers()
{
    buffers_.FreeAll();
    demosaicer_.reset();
}

namespace {
// Whether a dynamic zone of the arena follows object `index` (its LED or
// marker field chosen by `member`).
bool DynamicZoneFollows(const ZQM_Arena* arena, int32_t index, int32_t ZQM_BasicZOI::*member)
{
    if (!arena || index < 0)
        return false;
    for (const auto& zone : arena->zones)
        if (zone && zone->kind == kArenaObjectDynamicZone && (*zone).*member == index)
            return true;
    return false;
}
}  // namespace

bool SourceEngine::IsLedUsedByDynamicZone(int32_t led) const
{
    return DynamicZoneFollows(arena_.get(), led, &ZQM_BasicZOI::ledNumber);
}

bool SourceEngine::IsMarkerUsedByDynamicZone(int32_t marker) const
{
    return DynamicZoneFollows(arena_.get(), marker, &ZQM_BasicZOI::markerNumber);
}

bool SourceEngine::IsLedUsedByEvent(int32_t led) const
{
    if (led < 0)
        return false;
    for (const auto& ev : events_->trackEvents)
        if (!ev->useAveragedCentGrav && ev->activeLed == led)
            return true;
    return false;
}

bool SourceEngine::IsMarkerUsedByEvent(int32_t marker) const
{
    if (marker < 0)
        return false;
    for (const auto& ev : events_->trackEvents)
        if (!ev->useAveragedCentGrav && ev->activeMarker == marker)
            return true;
    return false;
}

void SourceEngine::SetCameraClock(double lastCameraTime, int64_t lastCounter, double ticksPerCameraSecond)
{
    lastCameraTime_ = lastCameraTime;
    lastCounter_ = lastCounter;
    ticksPerCameraSecond_ = ticksPerCameraSecond;
}

bool SourceEngine::CameraTimeReaches(int64_t stamp) const
{
    const double counter = double(lastCounter_) + (cameraTime_ - lastCameraTime_) * ticksPerCameraSecond_;
    return counter >= double(stamp);
}

void SourceEngine::SetArena(ZQM_Arena* arena)
{
    // Numbered across the process: a view that drew another engine's arena
    // (its source's engine made anew) never takes this one for it.
    static std::atomic<uint32_t> arenasSet{0};
    arena_.reset(arena);
    arenaGeneration_ = ++arenasSet;
    if (rat_)
        rat_->arena = arena_.get();
    // A new or loaded arena brings its own zones: every event's dwell tables
    // follow before the next frame is judged.
    ResizeEventZoneTables();
}
