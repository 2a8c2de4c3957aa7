// SourceEngine: the event lists, zone sequences and arena of the source, the
// resets of event outputs and statistics, and the fix-ups that keep events
// pointing at the same zones and sequences when those change.
#include "arena/ZQM_Arena.h"
#include "engine/SourceEngine.h"
#include "events/ZQM_EventGlobal.h"

namespace {
constexpr int32_t kStandardWidth = 320;
constexpr int32_t kFireflyStandardWidth = 376;
}  // namespace

// ---- Outputs and resets -------------------------------------------------------------

void SourceEngine::ResetEventsAndOutputs()
{
    // Source 0 first writes every line inactive; each source then puts its
    // own event lines at their resting level.
    if (sourceIndex_ == 0)
        ResetCombinationOutputs();
    const bool levelModes = IsTimedOutputMode();
    for (auto& ev : events_->trackEvents) {
        SetEventLineIdle(*ev, levelModes, outputLines_);
        ev->ResetState();
        ev->ResetComputation();
    }
    for (auto& comb : events_->combinationEvents) {
        SetEventLineIdle(*comb, levelModes, outputLines_);
        comb->ResetState();
    }
}

void SourceEngine::ResetEventsAndLines()
{
    ResetEventsAndOutputs();
    ResetTrackEventLines();
}

void SourceEngine::ResetTrackEventLines()
{
    for (auto& ev : events_->trackEvents)
        SetEventLineIdle(*ev, IsTimedOutputMode(), outputLines_);
}

void SourceEngine::ResetEventAndOutput(int32_t index)
{
    ZQM_TrackEvent* ev = events_->GetTrackEvent(index);
    if (!ev)
        return;
    SetEventLineIdle(*ev, IsTimedOutputMode(), outputLines_);
    ev->ResetState();
    ev->ResetComputation();
}

void SourceEngine::ResetCombinationOutputs()
{
    outputLines_->ResetAllLines();
    const bool levelModes = IsTimedOutputMode();
    for (auto& comb : events_->combinationEvents) {
        SetEventLineIdle(*comb, levelModes, outputLines_);
        comb->ResetState();
    }
    ZQM_EventRegistry& registry = GetEventRegistry();
    platform::CSLock global(registry.GetGlobalEvaluationLock());
    for (const auto& comb : registry.GlobalCombinations()) {
        SetEventLineIdle(*comb, levelModes, outputLines_);
        comb->ResetState();
    }
}

void SourceEngine::ResetCombinationEventOutput(int32_t index)
{
    ZQM_EventComb* comb = events_->GetCombinationEvent(index);
    if (!comb)
        return;
    SetEventLineIdle(*comb, IsTimedOutputMode(), outputLines_);
    comb->ResetState();
}

void SourceEngine::ResetCombinationEventStatistics(int32_t index)
{
    if (ZQM_EventComb* comb = events_->GetCombinationEvent(index))
        comb->ResetAnalysisState();
}

void SourceEngine::ResetAnalysisEvents()
{
    for (auto& ev : events_->analysisEvents) {
        ev->ResetAnalysisState();
        ev->ResetComputation();
    }
    for (auto& comb : events_->combinationEvents)
        comb->ResetAnalysisState();
}

void SourceEngine::ResetAnalEvent(int32_t index)
{
    if (ZQM_TrackEventAnal* ev = events_->GetAnalEvent(index)) {
        ev->ResetAnalysisState();
        ev->ResetComputation();
    }
}

// ---- Zones and sequences referred to by events ----------------------------------------

bool SourceEngine::IsZoneUsedByEvents(int32_t zone) const
{
    if (zone < 0)
        return false;
    for (const auto& ev : events_->trackEvents) {
        if (ev->target == kTargetZone && ev->targetIndex == zone)
            return true;
        if (ev->target == kTargetHeadDirectionToZone && (ev->ledHeadZone == zone || ev->markerHeadZone == zone))
            return true;
        if (ev->target == kTargetZoneSequence) {
            const ZQM_ZoneSeq* seq = events_->GetZoneSeq(events_->FindZoneSeq(ev->targetIndex));
            if (seq)
                for (int32_t step : seq->steps)
                    if (step == zone)
                        return true;
        }
    }
    return false;
}

bool SourceEngine::IsZoneInZoneSequence(int32_t zone) const
{
    if (zone < 0)
        return false;
    for (const auto& seq : events_->zoneSequences)
        for (int32_t step : seq->steps)
            if (step == zone)
                return true;
    return false;
}

bool SourceEngine::IsZoneSequenceUsedByEvents(int32_t sequence) const
{
    const ZQM_ZoneSeq* seq = events_->GetZoneSeq(sequence);
    if (!seq)
        return false;
    for (const auto& ev : events_->trackEvents)
        if (ev->target == kTargetZoneSequence && ev->targetIndex == seq->number)
            return true;
    return false;
}

int32_t SourceEngine::GetArenaZoneCount() const { return arena_ ? arena_->ZoneCount() : 0; }

void SourceEngine::ResizeEventZoneTables()
{
    const int32_t zones = GetArenaZoneCount();
    for (auto& ev : events_->trackEvents)
        ev->SetZoneCount(zones);
    for (auto& ev : events_->analysisEvents)
        ev->SetZoneCount(zones);
}

void SourceEngine::ShiftEventZonesAfterDelete(int32_t zone)
{
    GetEventRegistry().ShiftZoneReferencesAfterDelete(sourceIndex_, zone);
    ResizeEventZoneTables();
}

void SourceEngine::DeleteArenaZone(int32_t zone)
{
    if (!arena_ || !arena_->Zone(zone))
        return;
    arena_->DeleteZone(zone);
    ShiftEventZonesAfterDelete(zone);
}

// ---- Lists --------------------------------------------------------------------------

void SourceEngine::AddTrackEvent() { events_->AddTrackEvent(GetArenaZoneCount()); }
void SourceEngine::AddAnalysisEvent() { events_->AddAnalysisEvent(GetArenaZoneCount()); }
void SourceEngine::AddCombinationEvent() { events_->AddCombinationEvent(); }
void SourceEngine::AddZoneSequence() { events_->AddZoneSequence(); }
void SourceEngine::AddZoneSequenceStep(int32_t sequence) { events_->AddZoneSequenceStep(sequence); }

void SourceEngine::DeleteTrackEvent(int32_t index)
{
    GetEventRegistry().DeleteTrackEvent(sourceIndex_, index, outputLines_);
}

void SourceEngine::DeleteCombinationEvent(int32_t index)
{
    GetEventRegistry().DeleteCombinationEvent(sourceIndex_, index, outputLines_);
}

void SourceEngine::DeleteAnalysisEvent(int32_t index) { events_->DeleteAnalysisEvent(index); }

void SourceEngine::DeleteZoneSequence(int32_t index) { GetEventRegistry().DeleteZoneSequence(sourceIndex_, index); }

void SourceEngine::DeleteZoneSequenceStep(int32_t sequence, int32_t step)
{
    events_->DeleteZoneSeqStep(sequence, step);
}

void SourceEngine::DeleteAllCombinationEvents() { GetEventRegistry().DeleteAllCombinationEvents(sourceIndex_); }
void SourceEngine::DeleteAllZoneSequences() { GetEventRegistry().DeleteAllZoneSequences(sourceIndex_); }

void SourceEngine::DeleteAllAnalysisEvents()
{
    while (!events_->analysisEvents.empty())
        events_->analysisEvents.pop_back();
}

void SourceEngine::DeleteAllTrackAndAnalysisEvents()
{
    GetEventRegistry().DeleteAllTrackAndAnalysisEvents(sourceIndex_, outputLines_);
}

void SourceEngine::DeleteAllEvents()
{
    outputLines_->ClearLineTable();
    ZQM_EventRegistry& registry = GetEventRegistry();
    if (registry.GetSource(sourceIndex_) == events_.get()) {
        registry.DeleteAllTrackAndAnalysisEvents(sourceIndex_, nullptr);
        registry.DeleteAllCombinationEvents(sourceIndex_);
    } else {
        events_->trackEvents.clear();
        events_->analysisEvents.clear();
        events_->combinationEvents.clear();
    }
}

// ---- Arena ----------------------------------------------------------------------------

void SourceEngine::CreateArena()
{
    auto arena = std::make_unique<ZQM_Arena>(sourceIndex_, QString("Arena"));
    arena->selectedShape = -1;
    SetArena(arena.release());
    SetArenaDrawSizes(GetFrameWidth());
}

void SourceEngine::SetArenaDrawSizes(int32_t frameWidth)
{
    if (!arena_)
        return;
    const int32_t standard = IsFirefly() ? kFireflyStandardWidth : kStandardWidth;
    const int32_t width = frameWidth <= standard ? 2 : 3;
    arena_->SetLineWidth(width);
    arena_->SetHandleSize(width + 1);
}

void SourceEngine::DeleteArena()
{
    if (!arena_)
        return;
    arena_->DeleteAllShapes();
    arena_->RebuildArea();
    arena_->DeleteAllZones();
    SetArena(nullptr);
    // No arena: nothing is masked out of the tracking any more.
    workspace_.BuildArenaMask(nullptr);
}
