// SourceEngine: what a recording carries besides the frames: the per-frame
// data record's header, the recorded-objects header, the settings memory
// file, and the digital lines at a reset or at the end.
#include "events/ZQM_EventGlobal.h"
#include "settings/AviFrameData.h"
#include "engine/SourceEngine.h"

namespace {
constexpr size_t kSettingsMemFileGrowth = 1024;

// The data-record entry of a tracking event by its target; 0 for none.
int32_t EntryIdForTarget(int32_t target)
{
    switch (target) {
    case kTargetZone:
    case kTargetZoneSequence:
        return kFrameDataZoneEvent;
    case kTargetSpeed:
        return kFrameDataSpeedEvent;
    case kTargetHeadDirection:
    case kTargetAngle:
        return kFrameDataAngleEvent;
    case kTargetHeadDirectionToZone:
        return kFrameDataHeadDirZoneEvent;
    default:
        return 0;
    }
}
}  // namespace

void SourceEngine::BuildFrameDataHeader()
{
    frameData_ = std::make_unique<AviFrameData>();
    frameData_->Reset();
    frameData_->AddTime();
    frameData_->AddFrameNumber();
    switch (trackingMode_) {
    case 1:
        frameData_->Add2DPoints(1);
        if (GetMotionMeasure())
            frameData_->AddWord();
        break;
    case 2:
        if (GetActiveLedCount() > 0)
            frameData_->Add2DPoints(GetActiveLedCount());
        break;
    case 3:
    case 4:
        if (GetActiveMarkerCount() > 0)
            frameData_->Add2DPoints(GetActiveMarkerCount());
        break;
    default:
        break;
    }

    // The entries are frozen with the list as it stands: events added or
    // removed while recording are written from the next recording on.
    frozenEntries_.clear();
    for (const auto& ev : events_->trackEvents) {
        const int32_t id = EntryIdForTarget(ev->target);
        if (id == 0)
            continue;
        frameData_->AddEvent2header(id);
        frozenEntries_.push_back({id, ev->number, false});
    }
    for (const auto& comb : GetEventRegistry().GlobalCombinations()) {
        frameData_->AddEvent2header(kFrameDataCombinationEvent);
        frozenEntries_.push_back({kFrameDataCombinationEvent, comb->number, true});
    }

    frameData_->MakeBuffers4DynValues();
    std::vector<uint8_t> header = frameData_->MakeHeader();
    if (recorder_) {
        recorder_->SetStreamHeader(std::move(header));
        recorder_->ReallocateDataSlots(frameData_->GetBufferSize());
    }
}

void SourceEngine::FillRecordedObjectsHeader()
{
    RecordedObjectsHeader& h = recording_.objects;
    h = RecordedObjectsHeader();
    auto flagActive = [&h](int32_t i) {
        h.activeFlags[i] = 1;
        ++h.activeCount;
    };
    switch (trackingMode_) {
    case 1:
        h.objectKind = 3;
        flagActive(0);
        h.motionFlag = GetMotionMeasure() ? 1 : 0;
        break;
    case 2:
        h.objectKind = 1;
        for (int32_t i = 0; i < kLedCount; ++i)
            if (GetLedActive(i))
                flagActive(i);
        break;
    case 3:
    case 4:
        h.objectKind = 2;
        for (int32_t i = 0; i < kMarkerCount; ++i)
            if (GetMarkerActive(i))
                flagActive(i);
        break;
    default:
        break;
    }
}

void SourceEngine::CreateSettingsMemFile()
{
    auto file = std::make_unique<std::vector<uint8_t>>();
    file->reserve(kSettingsMemFileGrowth);
    settingsMemFile_ = std::move(file);
}
