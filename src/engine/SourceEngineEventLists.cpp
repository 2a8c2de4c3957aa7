// SourceEngine: the event lists, zone sequences and arena of the source, the
// resets of event outputs and statistics, and the fix-ups that keep events
// pointing at the same zones and sequences when those change.
#include <algorithm>
#include <iterator>

#include "arena/ZQM_Arena.h"
#include "engine/SourceEngine.h"
#include "events/ZQM_EventGlobal.h"

namespace {
// SetArenaDrawSizes compares the frame width with one of these two limits; a frame no wider than
// its limit gets the thinner outline.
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
    // Track events lose both their state and their computation here, while the combination events
    // below have only their state reset.
    for (auto& ev : events_->trackEvents) {
        SetEventLineIdle(*ev, levelModes, outputLines_);
        ev->ResetState();
        ev->ResetComputation();
    }
    // For source 0 these events were already idled by ResetCombinationOutputs; for the other
    // sources this loop is the only place in the reset that reaches them.
    for (auto& comb : events_->combinationEvents) {
        SetEventLineIdle(*comb, levelModes, outputLines_);
        comb->ResetState();
    }
}

void SourceEngine::ResetEventsAndLines()
{
    // The track event lines are written a second time after the combination events, so on a line
    // shared by both kinds the track event's resting level is the one that remains.
    ResetEventsAndOutputs();
    ResetTrackEventLines();
}

void SourceEngine::ResetTrackEventLines()
{
    // Touches line levels only; the state and computation of the events carry on unchanged.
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
    // This hits every line, including those of track events, which are not put back here. A caller
    // that needs them at their resting level must write them afterwards, as ResetEventsAndOutputs
    // does.
    outputLines_->ResetAllLines();
    const bool levelModes = IsTimedOutputMode();
    for (auto& comb : events_->combinationEvents) {
        SetEventLineIdle(*comb, levelModes, outputLines_);
        comb->ResetState();
    }
    ZQM_EventRegistry& registry = GetEventRegistry();
    // Held until the function returns, so the whole walk over the global combination events
    // happens under the lock. This source's own events are handled before it is taken.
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

// ---- Zones and sequences referred to by events ----------------------------------------

bool SourceEngine::IsZoneUsedByEvents(int32_t zone) const
{
    // A negative number is no zone. Without this test it would match any event whose zone field
    // also holds that negative value.
    if (zone < 0)
        return false;
    for (const auto& ev : events_->trackEvents) {
        if (ev->target == kTargetZone && ev->targetIndex == zone)
            return true;
        if (ev->target == kTargetHeadDirectionToZone && (ev->ledHeadZone == zone || ev->markerHeadZone == zone))
            return true;
        // For a sequence target, targetIndex holds the sequence's number, not its position in the
        // list. FindZoneSeq turns the number into the position that GetZoneSeq takes: if number 7
        // sits at position 2, the steps read are those of position 2. A number that finds no
        // sequence counts as no use.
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
    // Looks through every sequence of the source, whether or not an event refers to it, so a zone
    // can be found here and still be reported unused by IsZoneUsedByEvents.
    for (const auto& seq : events_->zoneSequences)
        for (int32_t step : seq->steps)
            if (step == zone)
                return true;
    return false;
}

bool SourceEngine::IsZoneSequenceUsedByEvents(int32_t sequence) const
{
    // The argument is a position in the list, but events store the sequence's number, so the
    // sequence is fetched first and its number compared. Passing a number instead of a position
    // would test the wrong sequence.
    const ZQM_ZoneSeq* seq = events_->GetZoneSeq(sequence);
    if (!seq)
        return false;
    for (const auto& ev : events_->trackEvents)
        if (ev->target == kTargetZoneSequence && ev->targetIndex == seq->number)
            return true;
    return false;
}

// Without an arena the count is 0, so events added before one exists start with tables for no
// zones.
int32_t SourceEngine::GetArenaZoneCount() const { return arena_ ? arena_->ZoneCount() : 0; }

void SourceEngine::ResizeEventZoneTables()
{
    // Reads the count from the arena as it is now, so call this after zones have been added or
    // removed, not before. Combination events are not sized here.
    const int32_t zones = GetArenaZoneCount();
    for (auto& ev : events_->trackEvents)
        ev->SetZoneCount(zones);
    for (auto& ev : events_->analysisEvents)
        ev->SetZoneCount(zones);
}

void SourceEngine::ShiftEventZonesAfterDelete(int32_t zone)
{
    // Expects the zone to be gone from the arena already, since the resize takes the arena's
    // current count. With four zones and one deleted, the tables are sized for three.
    GetEventRegistry().ShiftZoneReferencesAfterDelete(sourceIndex_, zone);
    ResizeEventZoneTables();
}

void SourceEngine::DeleteArenaZone(int32_t zone)
{
    // Looking the zone up first keeps a bad index from shifting the events' references when no
    // zone was removed.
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

// Works directly on this source's own list, whereas track and combination events are deleted
// through the registry by source index.
void SourceEngine::DeleteAnalysisEvent(int32_t index) { events_->DeleteAnalysisEvent(index); }

void SourceEngine::DeleteAllAnalysisEvents() { events_->analysisEvents.clear(); }

void SourceEngine::DeleteZoneSequence(int32_t index) { GetEventRegistry().DeleteZoneSequence(sourceIndex_, index); }

void SourceEngine::DeleteZoneSequenceStep(int32_t sequence, int32_t step)
{
    events_->DeleteZoneSeqStep(sequence, step);
}

void SourceEngine::DeleteAllCombinationEvents() { GetEventRegistry().DeleteAllCombinationEvents(sourceIndex_); }
void SourceEngine::DeleteAllZoneSequences()
{
    // The registry finds lists by source index, and the entry there may not be this engine's list.
    // In that case the registry call would empty somebody else's sequences, so only the local list
    // is cleared.
    if (GetEventRegistry().GetSource(sourceIndex_) == events_.get())
        GetEventRegistry().DeleteAllZoneSequences(sourceIndex_);
    else
        events_->zoneSequences.clear();
}

void SourceEngine::DeleteAllTrackAndAnalysisEvents()
{
    GetEventRegistry().DeleteAllTrackAndAnalysisEvents(sourceIndex_, outputLines_);
}

// OpenEngineCount includes this engine only if countedOpen_ is set. A count of 1 therefore means
// no other engine when this one is counted, but one other engine when it is not. Zone sequences
// are kept.
void SourceEngine::DeleteAllEvents()
{
    // Nothing drives this source's lines once its events are gone, so they
    // go to their inactive level now rather than staying where the last
    // frame left them. The whole line table is forgotten only when no other
    // engine is open: another source's lines keep their recorded levels, or
    // its next write would be skipped against a level the line does not have.
    const bool othersOpen = OpenEngineCount() > (countedOpen_ ? 1 : 0);
    // A negative bitNumber means the event has no line. The line is set inactive before it is
    // unassigned, so the level is written while the line still belongs to the event.
    auto release = [&](const ZQM_TrackEventBasic& ev) {
        if (ev.bitNumber < 0)
            return;
        outputLines_->SetLineInactive(ev.bitNumber);
        if (othersOpen)
            outputLines_->UnassignLine(ev.bitNumber);
    };
    for (const auto& ev : events_->trackEvents)
        release(*ev);
    for (const auto& comb : events_->combinationEvents)
        release(*comb);
    // Must follow both loops, which still write the lines through outputLines_.
    if (!othersOpen)
        outputLines_->ClearLineTable();
    ZQM_EventRegistry& registry = GetEventRegistry();
    if (registry.GetSource(sourceIndex_) == events_.get()) {
        // No output lines are passed because the lines were already released above, unlike in
        // DeleteAllTrackAndAnalysisEvents.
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
    // No shape is selected in a new arena.
    arena->selectedShape = -1;
    // SetArena takes a raw pointer, so release() gives up the local ownership. The draw sizes come
    // after it because SetArenaDrawSizes works on arena_ and would otherwise miss the new arena.
    SetArena(arena.release());
    SetArenaDrawSizes(GetFrameWidth());
}

void SourceEngine::SetArenaDrawSizes(int32_t frameWidth)
{
    if (!arena_)
        return;
    const int32_t standard = IsFirefly() ? kFireflyStandardWidth : kStandardWidth;
    // The limit itself still counts as narrow: with the standard limit, a 320 wide frame gives
    // lines of 2 and handles of 3, and a 321 wide frame gives 3 and 4.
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
    // No arena: nothing is masked out of the tracking any more, at either size.
    RebuildArenaMask();
}

void SourceEngine::ClearArenaShapes()
{
    if (!arena_)
        return;
    // Only shapes are removed. The zone objects stay in the list, so zone numbers held by events
    // remain valid and RestoreArenaCopy can refill the zones by position.
    arena_->DeleteAllShapes();
    arena_->RebuildArea();
    RebuildArenaMask();
    for (auto& zone : arena_->zones) {
        zone->DeleteAllShapes();
        zone->RebuildArea();
    }
}

// ---- Shapes -----------------------------------------------------------------------------

ZQM_BasicZOI* SourceEngine::ShapeOwner(int32_t zone) const
{
    if (!arena_)
        return nullptr;
    // Any negative zone stands for the arena itself, which is also a ZQM_BasicZOI. The result is
    // null when there is no arena.
    return zone < 0 ? arena_.get() : arena_->Zone(zone);
}

void SourceEngine::AppendShape(ZQM_BasicZOI* owner, int32_t kind, float cx, float cy, float halfWidth,
                               float halfHeight, float angle, int32_t operation)
{
    if (!owner)
        return;
    // The count before the append becomes the new shape's index: with three shapes present (0 to
    // 2) the next one gets 3.
    const int32_t index = owner->ShapeCount();
    const int32_t width = owner->lineWidth;
    std::unique_ptr<ZQM_Shape> shape;
    switch (kind) {
    case kArenaObjectCircle:
        shape = std::make_unique<ZQM_CircleShape>(sourceIndex_, cx, cy, halfWidth, halfHeight, angle, operation,
                                                  index, width);
        break;
    case kArenaObjectEllipse:
        shape = std::make_unique<ZQM_EllipseShape>(sourceIndex_, cx, cy, halfWidth, halfHeight, angle, operation,
                                                   index, width);
        break;
    case kArenaObjectRectangle:
        shape = std::make_unique<ZQM_RectangleShape>(sourceIndex_, cx, cy, halfWidth, halfHeight, angle, operation,
                                                     index, width);
        break;
    // Every other kind, including kArenaObjectPolygon, becomes a freehand shape, which takes no
    // centre or size; that is why the freehand callers pass zeros for them.
    default:
        shape = std::make_unique<ZQM_FreehandShape>(sourceIndex_, angle, operation, index, width);
        break;
    }
    owner->AddShape(std::move(shape));
}

void SourceEngine::AddArenaCircle(float cx, float cy, float hw, float hh, float angle, int32_t operation)
{
    AppendShape(ShapeOwner(-1), kArenaObjectCircle, cx, cy, hw, hh, angle, operation);
}

void SourceEngine::AddArenaEllipse(float cx, float cy, float hw, float hh, float angle, int32_t operation)
{
    AppendShape(ShapeOwner(-1), kArenaObjectEllipse, cx, cy, hw, hh, angle, operation);
}

void SourceEngine::AddArenaRectangle(float cx, float cy, float hw, float hh, float angle, int32_t operation)
{
    AppendShape(ShapeOwner(-1), kArenaObjectRectangle, cx, cy, hw, hh, angle, operation);
}

void SourceEngine::AddArenaFreehand(float angle, int32_t operation)
{
    AppendShape(ShapeOwner(-1), kArenaObjectPolygon, 0, 0, 0, 0, angle, operation);
}

void SourceEngine::AddZoneCircle(int32_t zone, float cx, float cy, float hw, float hh, float angle, int32_t operation)
{
    // ShapeOwner would read a negative zone as the arena, so without this test the shape would
    // land among the arena's own shapes. The other zone methods guard for the same reason.
    if (zone >= 0)
        AppendShape(ShapeOwner(zone), kArenaObjectCircle, cx, cy, hw, hh, angle, operation);
}

void SourceEngine::AddZoneEllipse(int32_t zone, float cx, float cy, float hw, float hh, float angle,
                                  int32_t operation)
{
    if (zone >= 0)
        AppendShape(ShapeOwner(zone), kArenaObjectEllipse, cx, cy, hw, hh, angle, operation);
}

void SourceEngine::AddZoneRectangle(int32_t zone, float cx, float cy, float hw, float hh, float angle,
                                    int32_t operation)
{
    if (zone >= 0)
        AppendShape(ShapeOwner(zone), kArenaObjectRectangle, cx, cy, hw, hh, angle, operation);
}

void SourceEngine::AddZoneFreehand(int32_t zone, float angle, int32_t operation)
{
    if (zone >= 0)
        AppendShape(ShapeOwner(zone), kArenaObjectPolygon, 0, 0, 0, 0, angle, operation);
}

namespace {
void WidenDrawnBox(ZQM_BasicZOI* owner, int32_t shape, int32_t x, int32_t y)
{
    // Shapes of other types, and a missing owner or shape, give a null pointer here and are left
    // alone.
    auto* freehand = owner ? dynamic_cast<ZQM_FreehandShape*>(owner->Shape(shape)) : nullptr;
    if (!freehand)
        return;
    // The box can only grow: with x from 10 to 20, a point at 25 makes it 10 to 25, and a point at
    // 15 changes nothing.
    freehand->boxMinX = std::min(freehand->boxMinX, x);
    freehand->boxMaxX = std::max(freehand->boxMaxX, x);
    freehand->boxMinY = std::min(freehand->boxMinY, y);
    freehand->boxMaxY = std::max(freehand->boxMaxY, y);
}

// A copy of the shape with its geometry rebuilt and its handles hidden.
std::unique_ptr<ZQM_Shape> CopyShape(const ZQM_Shape& shape)
{
    // The concrete type has to be found first, because copying through the base class would lose
    // the geometry of the derived shape.
    std::unique_ptr<ZQM_Shape> copy;
    if (auto* f = dynamic_cast<const ZQM_FreehandShape*>(&shape))
        copy = std::make_unique<ZQM_FreehandShape>(*f);
    else if (auto* r = dynamic_cast<const ZQM_RectangleShape*>(&shape))
        copy = std::make_unique<ZQM_RectangleShape>(*r);
    else if (auto* c = dynamic_cast<const ZQM_CircleShape*>(&shape))
        copy = std::make_unique<ZQM_CircleShape>(*c);
    else if (auto* e = dynamic_cast<const ZQM_EllipseShape*>(&shape))
        copy = std::make_unique<ZQM_EllipseShape>(*e);
    else
        return nullptr;
    copy->RecomputeGeometry();
    copy->handlesShown = false;
    return copy;
}

// The shapes of `from` appended to `to`, its area rebuilt.
void CopyShapes(const ZQM_BasicZOI& from, ZQM_BasicZOI& to)
{
    // Shapes are appended and nothing is cleared, so the target must be empty beforehand if it is
    // to match the source.
    for (const auto& shape : from.shapes)
        if (shape)
            to.AddShape(CopyShape(*shape));
    to.RebuildArea();
    to.HideShapeHandles();
}
}  // namespace

void SourceEngine::ExtendZoneBounds(int32_t shape, int32_t x, int32_t y)
{
    // The owner is the arena itself, so `shape` indexes the arena's own shapes;
    // ExtendNestedZoneBounds is the one that reaches a zone's shapes.
    WidenDrawnBox(ShapeOwner(-1), shape, x, y);
}

void SourceEngine::ExtendNestedZoneBounds(int32_t zone, int32_t shape, int32_t x, int32_t y)
{
    if (zone >= 0)
        WidenDrawnBox(ShapeOwner(zone), shape, x, y);
}

// ---- Scale and the saved copies ---------------------------------------------------------

void SourceEngine::RescaleArena(int32_t newWidth, int32_t newHeight, int32_t oldWidth, int32_t oldHeight)
{
    // A zero old size would divide by zero, and a zero new size would collapse all geometry so
    // that no later rescale could bring it back.
    if (oldWidth <= 0 || oldHeight <= 0 || newWidth <= 0 || newHeight <= 0)
        return;
    // The conversion to float comes before the division; going from 640 to 320 must give 0.5,
    // where integer division would give 0.
    const float sx = float(newWidth) / float(oldWidth), sy = float(newHeight) / float(oldHeight);
    if (arena_) {
        arena_->Scale(sx, sy);
        if (frame_)
            arena_->ComputeBounds(*frame_);
    }
    // The calibration is scaled even without an arena. Calling RescaleCalibration for the same
    // size change as well would apply the factor twice.
    calib_.Rescale(sx, sy);
}

void SourceEngine::RescaleCalibration(int32_t newWidth, int32_t newHeight, int32_t oldWidth, int32_t oldHeight)
{
    if (oldWidth <= 0 || oldHeight <= 0 || newWidth <= 0 || newHeight <= 0)
        return;
    calib_.Rescale(float(newWidth) / float(oldWidth), float(newHeight) / float(oldHeight));
}

void SourceEngine::SaveArenaCopy()
{
    // With no arena, an earlier saved copy is kept as it was.
    if (!arena_)
        return;
    savedArena_ = std::make_unique<ZQM_Arena>(sourceIndex_, QString("Arena"));
    CopyShapes(*arena_, *savedArena_);
    if (frame_)
        savedArena_->ComputeBounds(*frame_);
    for (const auto& zone : arena_->zones) {
        std::unique_ptr<ZQM_BasicZOI> copy;
        // Dynamic zones need their own class, and carry the LED and marker numbers that a plain
        // zone copy does not take over.
        if (zone->kind == kArenaObjectDynamicZone) {
            copy = std::make_unique<ZQM_DynamicZOI>(sourceIndex_);
            copy->ledNumber = zone->ledNumber;
            copy->markerNumber = zone->markerNumber;
        } else {
            copy = std::make_unique<ZQM_BasicZOI>(sourceIndex_);
        }
        copy->kind = zone->kind;
        copy->lineWidth = zone->lineWidth;
        CopyShapes(*zone, *copy);
        // Zones are added in the arena's order, so position z in the copy matches position z in
        // the arena, which RestoreArenaCopy depends on.
        savedArena_->AddZone(std::move(copy));
    }
}

namespace {
// Copies the settings only. The frame size and the values worked out from the settings are not
// carried over, so both callers set the frame size first and call Recompute afterwards.
void CopyCalibrationSettings(const ZQM_CalibrDirectView& from, ZQM_CalibrDirectView& to)
{
    to.useCalibration = from.useCalibration;
    to.type = from.type;
    to.units = from.units;
    to.oneBarLength = from.oneBarLength;
    to.horizBarLength = from.horizBarLength;
    to.vertBarLength = from.vertBarLength;
    to.barSetDefined = from.barSetDefined;
    to.oneBar = from.oneBar;
    to.horizBar = from.horizBar;
    to.vertBar = from.vertBar;
    std::copy(std::begin(from.barColor), std::end(from.barColor), std::begin(to.barColor));
}
}  // namespace

void SourceEngine::SaveCalibrationCopy()
{
    savedCalib_.SetFrameSize(GetFrameWidth(), GetFrameHeight());
    CopyCalibrationSettings(calib_, savedCalib_);
    savedCalib_.Recompute();
}

void SourceEngine::RestoreArenaCopy()
{
    if (!savedArena_ || !arena_)
        return;
    // CopyShapes appends, so the present shapes must go first or they would be mixed with the
    // restored ones.
    ClearArenaShapes();
    CopyShapes(*savedArena_, *arena_);
    if (frame_)
        arena_->ComputeBounds(*frame_);
    // ClearArenaShapes built the mask for an arena without shapes, so it has to be built again now
    // that they are back.
    RebuildArenaMask();
    // Only shapes are restored, matched by position; zones are neither created nor removed. With
    // three saved zones and two present, the third is skipped, and a present zone with no saved
    // counterpart stays empty.
    for (int32_t z = 0; z < savedArena_->ZoneCount(); ++z)
        if (ZQM_BasicZOI* zone = arena_->Zone(z))
            CopyShapes(*savedArena_->Zone(z), *zone);
}

void SourceEngine::RestoreCalibrationCopy()
{
    calib_.SetFrameSize(GetFrameWidth(), GetFrameHeight());
    CopyCalibrationSettings(savedCalib_, calib_);
    calib_.Recompute();
    // Speed events keep a converted threshold that depends on the bar calibration, so it is
    // refreshed after Recompute. A threshold of 10 with a mean scale of 0.5 becomes 5, or stays 10
    // when calibration is switched off. Other calibration types leave the converted value
    // untouched.
    if (calib_.type == ZQM_CalibrDirectView::kOneBar || calib_.type == ZQM_CalibrDirectView::kTwoBars) {
        for (auto& ev : events_->trackEvents)
            if (ev->target == kTargetSpeed)
                ev->calibratedSpeedThreshold = calib_.useCalibration ? ev->threshold * calib_.MeanScale()
                                                                     : ev->threshold;
    }
    calib_.recomputed = true;
}
