// SourceEngine: the behaviour events judged on every frame against the
// tracked animal, the arena's zones and the zone sequences, and the
// combination events over them.
#include <cmath>
#include <numbers>

#include "arena/ZQM_Arena.h"
#include "engine/SourceEngine.h"
#include "events/EventGeometry.h"
#include "events/ZQM_EventGlobal.h"
#include "events/ZoneSequenceEvaluation.h"
#include "platform/PostMessage.h"

namespace {

// The receiving window tells the two outcomes apart by these numbers, so both sides have to use
// the same ones.
constexpr int kSequenceBrokenMessage = platform::WM_USER + 7;
constexpr int kSequenceCompletedMessage = platform::WM_USER + 8;
constexpr int32_t kHeadDirectionArrowSize = 20;
constexpr int32_t kHeadToZoneArrowSize = 10;

// Zero counts as unknown along with negative values, so the -1 that GetEventPosition gives for a
// missing position fails here.
bool IsKnown(float x, float y) { return x > 0.0f && y > 0.0f; }

bool IsUsable(const ZQM_TrackObject* o) { return o != nullptr && o->found; }

// The messages of one zone-sequence event: its index and the source's.
class PostedSequenceMessages final : public ZoneSequenceMessages {
public:
    PostedSequenceMessages(QObject* window, int32_t eventIndex, int32_t sourceIndex)
        : window_(window), eventIndex_(eventIndex), sourceIndex_(sourceIndex)
    {
    }
    void SequenceBroken() override { Post(kSequenceBrokenMessage); }
    void SequenceCompletedAndEnded() override { Post(kSequenceCompletedMessage); }

private:
    void Post(int message)
    {
        // Without a window the message is dropped. The event's index travels first and the
        // source's second.
        if (window_ != nullptr)
            platform::PostMessage(window_, message, intptr_t(eventIndex_), intptr_t(sourceIndex_));
    }
    // Borrowed, not owned. The object is made on the stack for one evaluation and holds the
    // pointer no longer than that.
    QObject* window_;
    int32_t eventIndex_;
    int32_t sourceIndex_;
};

}  // namespace

// Gathers what the event functions need to know about the present frame. Without a recorder the
// frame time is 0.
EventFrameContext SourceEngine::MakeEventFrameContext() const
{
    EventFrameContext ctx;
    ctx.frameTime = recorder_ ? recorder_->GetFrameTime() : 0.0;
    ctx.frameRate = GetTrackingFrameRate();
    ctx.levelOutputModes = IsTimedOutputMode();
    ctx.lines = outputLines_;
    return ctx;
}

// ---- The frame's step ---------------------------------------------------------

void SourceEngine::EvaluateFrameEvents()
{
    if (trackingMode_ == 0 || !rat_)
        return;
    // Track events are judged before the combinations, so a combination works on this frame's
    // states and not on the previous frame's.
    EvaluateTrackEvents();
    // In timed output mode every source evaluates the combinations. Otherwise only the first
    // active camera, or the first active file source, does so, which keeps several running sources
    // from evaluating them repeatedly for the same moment.
    bool combinations = IsTimedOutputMode();
    if (!combinations && sourceIndex_ >= 0) {
        if (sourceType_ == 1)
            combinations = GetFirstActiveCamera() == sourceIndex_;
        else if (sourceType_ == 0)
            combinations = GetFirstActiveFileSource() == sourceIndex_;
    }
    if (combinations)
        EvaluateCombinationEvents();
}

void SourceEngine::EvaluateTrackEvents()
{
    if (!rat_)
        return;
    // Decides whether this source's events are judged at all. File sources are. A camera in timed
    // output mode is judged while no analysis is running; in the other modes it is skipped only
    // when armed, not recording and not set to compute events while armed. Any other source type
    // stays unjudged.
    bool full = false;
    if (sourceType_ == 0) {
        full = true;
    } else if (sourceType_ == 1) {
        if (IsTimedOutputMode())
            full = !run_.analysisRunning;
        else
            full = !(run_.armed && !GetEventGlobal().computeEventsWhenArmed && !IsRecordingActive());
    }
    auto& list = events_->trackEvents;
    for (size_t i = 0; i < list.size(); ++i) {
        ZQM_TrackEvent& ev = *list[i];
        const int32_t index = int32_t(i);
        if (!full) {
            // Sources that are not judged still show their head directions.
            if (ev.target == kTargetHeadDirection)
                EvaluateHeadDirectionEvent(ev, index, false);
            continue;
        }
        switch (ev.target) {
        case kTargetZone:
            EvaluateZoneEvent(ev, index);
            break;
        case kTargetZoneSequence:
            EvaluateZoneSequenceEvent(ev, index);
            break;
        case kTargetSpeed:
            EvaluateSpeedEvent(ev, index);
            break;
        case kTargetHeadDirection:
            EvaluateHeadDirectionEvent(ev, index, true);
            break;
        case kTargetAngle:
            EvaluateAngleEvent(ev, index, true);
            break;
        case kTargetHeadDirectionToZone:
            EvaluateHeadDirectionToZoneEvent(ev, index, true);
            break;
        default:
            break;
        }
    }
}

// Picks the tracked point an event refers to: the body in mode 1; in modes 2 to 4 the averaged
// centre if the event asks for it, else its LED (mode 2) or marker (modes 3 and 4). Whatever
// cannot be found leaves all three results at -1, which callers read as not measurable.
void SourceEngine::GetEventPosition(const ZQM_TrackEventMain& ev, float& x, float& y, double& speed) const
{
    x = -1.0f;
    y = -1.0f;
    speed = -1.0;
    if (!rat_)
        return;
    const ZQM_TrackObject* o = nullptr;
    if (trackingMode_ == 1) {
        o = rat_->body.found ? &rat_->body : nullptr;
    } else if (trackingMode_ >= 2 && trackingMode_ <= 4) {
        if (ev.useAveragedCentGrav) {
            o = rat_->avcg.found ? &rat_->avcg : nullptr;
        } else if (trackingMode_ == 2) {
            if (ev.activeLed >= 0 && ev.activeLed < kLedCount && rat_->leds[ev.activeLed].active)
                o = &rat_->leds[ev.activeLed];
        } else if (ev.activeMarker >= 0 && ev.activeMarker < kMarkerCount && rat_->markers[ev.activeMarker].active) {
            o = &rat_->markers[ev.activeMarker];
        }
        // The branches above checked only that the LED or marker is selected; it must also have
        // been found in this frame.
        if (o != nullptr && !o->found)
            o = nullptr;
    }
    if (o == nullptr)
        return;
    x = o->full.x;
    y = o->full.y;
    speed = o->GetSpeed();
}

// ---- Zone and speed events ----------------------------------------------------

void SourceEngine::EvaluateZoneEvent(ZQM_TrackEvent& ev, int32_t /*index*/)
{
    // An event whose zone does not exist is left untouched, not reported as unmeasurable.
    const ZQM_BasicZOI* zone = arena_ ? arena_->Zone(ev.targetIndex) : nullptr;
    if (zone == nullptr)
        return;
    float x, y;
    double speed;
    GetEventPosition(ev, x, y, speed);
    const EventFrameContext ctx = MakeEventFrameContext();
    EventReading reading = EventReading::kNotMeasurable;
    if (IsKnown(x, y)) {
        // The position is cut to whole pixels, so 12.9 is tested as column 12.
        const bool inside = zone->IsInside(int32_t(x), int32_t(y));
        reading = ZoneConditionHolds(ev.condition, inside) ? EventReading::kHolds : EventReading::kDoesNotHold;
    } else {
        x = y = -1.0f;
    }
    // The time threshold comes from the zone here, whereas the other events pass their own.
    UpdateTrackEventFrame(ev, ctx, reading, x, y, zone->timeThreshold);
}

void SourceEngine::EvaluateSpeedEvent(ZQM_TrackEvent& ev, int32_t /*index*/)
{
    if (ev.condition != kConditionLessThan && ev.condition != kConditionHigherThan)
        return;
    float x, y;
    double speed;
    GetEventPosition(ev, x, y, speed);
    // Stored in uncalibrated units, and as -1 when there is no position, before any calibration
    // below.
    ev.measuredValue = speed;
    const EventFrameContext ctx = MakeEventFrameContext();
    if (speed < 0.0) {
        UpdateTrackEventFrame(ev, ctx, EventReading::kNotMeasurable, x, y, ev.timeThreshold);
        return;
    }
    double compared = speed;
    double threshold = ev.threshold;
    if (GetUseCalib()) {
        // Calibration multiplies by the mean of the two scales and rounds to two decimals: a speed
        // of 33.33 with scales 0.11 and 0.13 gives 3.9996, compared as 4.00. The threshold
        // switches to its calibrated counterpart, so both sides are in the same unit.
        compared = std::round(speed * (GetHorizScale() + GetVertScale()) * 0.5 * 100.0) / 100.0;
        threshold = ev.calibratedSpeedThreshold;
    }
    const bool holds = SpeedConditionHolds(ev.condition, compared, threshold);
    UpdateTrackEventFrame(ev, ctx, holds ? EventReading::kHolds : EventReading::kDoesNotHold, x, y,
                          ev.timeThreshold);
}

// ---- Zone sequences -------------------------------------------------------------

void SourceEngine::EvaluateZoneSequenceEvent(ZQM_TrackEvent& ev, int32_t index)
{
    ZoneSequenceFrame frame;
    frame.sequence = events_->GetZoneSeq(events_->FindZoneSeq(ev.targetIndex));
    frame.arena = arena_.get();
    frame.trackingMode = trackingMode_;
    double speed;
    GetEventPosition(ev, frame.x, frame.y, speed);
    // This local object has to outlive the evaluation below, since the frame holds only a pointer
    // to it.
    PostedSequenceMessages messages(notifyWindow_, index, sourceIndex_);
    frame.messages = &messages;
    EvaluateZoneSequence(ev, ev.compute, frame, MakeEventFrameContext());
}

// Goes through all track events, not just those aimed at a sequence, and gives each its own
// message sender so that the posted index names the right event.
void SourceEngine::CancelZoneSequenceEvents()
{
    const EventFrameContext ctx = MakeEventFrameContext();
    auto& list = events_->trackEvents;
    for (size_t i = 0; i < list.size(); ++i) {
        PostedSequenceMessages messages(notifyWindow_, int32_t(i), sourceIndex_);
        CancelZoneSequence(*list[i], list[i]->compute, ctx, &messages);
    }
}

void SourceEngine::EndAllEventOccurrences()
{
    const EventFrameContext ctx = MakeEventFrameContext();
    for (auto& ev : events_->trackEvents) {
        // The position is given up while the progress is still there; only then is the progress
        // reset. Swapping the two would make the first call work on cleared data.
        LoseEventPosition(*ev, ctx);
        ev->compute.ResetProgress();
    }
}

// ---- Direction events -------------------------------------------------------------

const ZQM_TrackObject* SourceEngine::EventObject(int32_t led, int32_t marker) const
{
    // The tracking mode decides which of the two indexes counts, so callers holding a single index
    // may pass it twice. An index out of range, or a mode without LEDs or markers, gives null. The
    // caller must have checked rat_, which is used here without a test.
    if (trackingMode_ == 2)
        return led >= 0 && led < kLedCount ? &rat_->leds[led] : nullptr;
    if (trackingMode_ == 3 || trackingMode_ == 4)
        return marker >= 0 && marker < kMarkerCount ? &rat_->markers[marker] : nullptr;
    return nullptr;
}

namespace {
// A selected and found LED or marker.
bool IsSelectedAndFound(const ZQM_TrackObject* o)
{
    if (o == nullptr || !o->found)
        return false;
    // Only LEDs and markers carry a selection. Another tracked object, such as the averaged
    // centre, passes on being found alone.
    if (const auto* led = dynamic_cast<const ZQM_LED*>(o))
        return led->active;
    if (const auto* marker = dynamic_cast<const ZQM_Marker*>(o))
        return marker->active;
    return true;
}
}  // namespace

void SourceEngine::KeepEventUnevaluated(ZQM_TrackEventBasic& ev, float x, float y) const
{
    // Moves the previous-frame fields on to this frame without judging the event, whose active
    // state stays as it was. Later frames then compare with this one and not with an older one.
    ZQM_TrackEventComputeBasic& b = ev.live;
    b.activeAtPreviousFrame = b.active.load(std::memory_order_relaxed);
    b.previousTime = recorder_ ? recorder_->GetFrameTime() : 0.0;
    b.previousX = x;
    b.previousY = y;
}

void SourceEngine::DrawEventArrow(float x0, float y0, float x1, float y1, uint32_t color, int32_t size)
{
    // The overlay's colour order: blue, green, red, alpha; the event's colour
    // keeps red in its low byte.
    const double colour[4] = {double((color >> 16) & 0xFF), double((color >> 8) & 0xFF), double(color & 0xFF),
                              255.0};
    // A colour of 0x0000FF, for example, is pure red and arrives as 0, 0, 255, 255.
    workspace_.DrawArrow(x0, y0, x1, y1, VectorAngle(x0, y0, x1, y1), colour, size);
}

void SourceEngine::EvaluateHeadDirectionEvent(ZQM_TrackEvent& ev, int32_t /*index*/, bool evaluate)
{
    if (!rat_)
        return;
    const EventFrameContext ctx = MakeEventFrameContext();
    const ZQM_TrackObject* p1 = EventObject(ev.ledVectorPoints[0], ev.markerVectorPoints[0]);
    const ZQM_TrackObject* p2 = EventObject(ev.ledVectorPoints[1], ev.markerVectorPoints[1]);
    // The reference the heading is compared with, when there is one: the
    // averaged centre of gravity, or the active LED or marker.
    const ZQM_TrackObject* target = nullptr;
    if (ev.useAveragedCentGrav)
        target = rat_->avcg.found ? &rat_->avcg : nullptr;
    else
        target = EventObject(ev.activeLed, ev.activeMarker);

    // The null check inside IsSelectedAndFound comes first, and the short-circuit keeps the
    // coordinates of a missing point from being read.
    const bool pointsUsable = IsSelectedAndFound(p1) && IsSelectedAndFound(p2) &&
                              IsKnown(p1->full.x, p1->full.y) && IsKnown(p2->full.x, p2->full.y);
    // Having no reference is acceptable, as the heading is then compared with the event's own
    // angle. A reference that exists must be found and have a known position; it need not be
    // selected.
    const bool targetUsable = target == nullptr || (IsUsable(target) && IsKnown(target->full.x, target->full.y));
    if (!pointsUsable || !targetUsable) {
        if (evaluate)
            UpdateTrackEventFrame(ev, ctx, EventReading::kNotMeasurable, -1.0f, -1.0f, ev.timeThreshold);
        else
            KeepEventUnevaluated(ev, -1.0f, -1.0f);
        return;
    }
    const float x1 = p1->full.x, y1 = p1->full.y;
    const float heading = VectorAngle(x1, y1, p2->full.x, p2->full.y);
    double value = 0.0;
    if (ev.animation)
        DrawEventArrow(x1, y1, p2->full.x, p2->full.y, ev.color, kHeadDirectionArrowSize);
    if (target == nullptr) {
        // Without a reference object the event's threshold serves as the direction to compare
        // with.
        value = NormalizeAngle(double(heading) - ev.threshold);
    } else {
        const float bearing = VectorAngle(x1, y1, target->full.x, target->full.y);
        if (ev.animation) {
            const TrackColor& c = target->markColor;
            // Packed with red in the low byte, the order in which DrawEventArrow takes a colour
            // apart.
            const uint32_t rgb = uint32_t(c.red) | (uint32_t(c.green) << 8) | (uint32_t(c.blue) << 16);
            DrawEventArrow(x1, y1, target->full.x, target->full.y, rgb, kHeadDirectionArrowSize);
        }
        value = NormalizeAngle(double(heading) - double(bearing));
    }
    // The arrows are drawn before this return, which is how a source that is not judged still
    // shows its directions.
    if (!evaluate) {
        KeepEventUnevaluated(ev, x1, y1);
        return;
    }
    ev.measuredValue = value;
    // The comparison ignores the side: with a tolerance of 45, a difference of 30 or -30 holds and
    // 50 does not.
    const bool holds = std::fabs(ev.angleTolerance) >= std::fabs(value);
    UpdateTrackEventFrame(ev, ctx, holds ? EventReading::kHolds : EventReading::kDoesNotHold, x1, y1,
                          ev.timeThreshold);
}

void SourceEngine::EvaluateAngleEvent(ZQM_TrackEvent& ev, int32_t /*index*/, bool evaluate)
{
    if (!rat_)
        return;
    float x, y;
    double speed;
    GetEventPosition(ev, x, y, speed);
    const CMrkConnect* connections = trackingMode_ == 2                          ? &ledConnections_
                                     : (trackingMode_ == 3 || trackingMode_ == 4) ? &markerConnections_
                                                                                  : nullptr;
    // Holds the numbers of the two connections whose angle is measured; each connection joins two
    // LEDs or markers.
    const int32_t* which = trackingMode_ == 2 ? ev.ledConnections : ev.markerConnections;
    float angle = 0.0f;
    bool measured = false;
    ZQM_MrkConnection c1, c2;
    if (connections != nullptr && connections->Get(which[0], c1) && connections->Get(which[1], c2)) {
        int32_t a = c1.first, b = c1.second, c = c2.first, d = c2.second;
        // The vectors should leave a shared point together, or the angle would come out as its
        // supplement. Connections 1-2 and 2-3 meet at 2, so the first is turned round to give 2 to
        // 1 and 2 to 3. Sharing both first points needs no change, nor does sharing both second
        // points: two reversed vectors enclose the same angle.
        int32_t u0 = a, u1 = b, v0 = c, v1 = d;  // vectors u0 -> u1 and v0 -> v1
        if (a == d) {
            v0 = d;
            v1 = c;
        } else if (b == c) {
            u0 = b;
            u1 = a;
        }
        const ZQM_TrackObject* o[4] = {EventObject(u0, u0), EventObject(u1, u1), EventObject(v0, v0),
                                       EventObject(v1, v1)};
        bool all = true;
        for (const ZQM_TrackObject* p : o)
            all = all && IsSelectedAndFound(p);
        if (all) {
            const float ux = o[1]->full.x - o[0]->full.x, uy = o[1]->full.y - o[0]->full.y;
            const float vx = o[3]->full.x - o[2]->full.x, vy = o[3]->full.y - o[2]->full.y;
            const float lengths = std::sqrt(ux * ux + uy * uy) * std::sqrt(vx * vx + vy * vy);
            // Two points at the same place give a length of zero, which has no direction and would
            // divide by zero.
            if (lengths > 0.0f && std::isfinite(lengths)) {
                // Rounding can push the quotient just past 1 or -1, where acos would return NaN.
                const float cosine = std::fmax(-1.0f, std::fmin(1.0f, (ux * vx + uy * vy) / lengths));
                // The angle is in radians, from 0 to pi, and is compared with the threshold in
                // that unit: a right angle is about 1.5708.
                angle = std::acos(cosine);
                measured = true;
            }
        }
    }
    if (!measured) {
        if (evaluate)
            UpdateTrackEventFrame(ev, MakeEventFrameContext(), EventReading::kNotMeasurable, -1.0f, -1.0f,
                                  ev.timeThreshold);
        return;
    }
    // Done before the returns below, so an event that is measured but not judged still carries its
    // state over to the next frame.
    ev.live.activeAtPreviousFrame = ev.live.active.load(std::memory_order_relaxed);
    // Angle events are judged only while they are shown.
    if (!ev.animation || !evaluate)
        return;
    if (ev.condition != kConditionLessThan && ev.condition != kConditionHigherThan)
        return;
    ev.measuredValue = angle;
    const bool holds = AngleConditionHolds(ev.condition, std::fabs(double(angle)), ev.threshold);
    // The reported position is that of the event's own tracked point and may be -1 although the
    // angle was measured.
    UpdateTrackEventFrame(ev, MakeEventFrameContext(), holds ? EventReading::kHolds : EventReading::kDoesNotHold, x,
                          y, ev.timeThreshold);
}

// ---- Head direction to a zone ---------------------------------------------------

void SourceEngine::EvaluateHeadDirectionToZoneEvent(ZQM_TrackEvent& ev, int32_t /*index*/, bool evaluate)
{
    if (!rat_)
        return;
    const bool led = trackingMode_ == 2;
    const int32_t type = led ? ev.ledHeadType : ev.markerHeadType;
    const int32_t* points = led ? ev.ledHeadPoints : ev.markerHeadPoints;  // left, right, nose, neck
    const int32_t zone = led ? ev.ledHeadZone : ev.markerHeadZone;
    const float correction = led ? ev.ledHeadCorrection : ev.markerHeadCorrection;
    // Type 0 uses the left and right points of the head; other types use neck and nose, in that
    // order, so p to q is the direction of looking.
    const int32_t pIndex = type == 0 ? points[0] : points[3];
    const int32_t qIndex = type == 0 ? points[1] : points[2];
    const ZQM_TrackObject* p = EventObject(pIndex, pIndex);
    const ZQM_TrackObject* q = EventObject(qIndex, qIndex);
    const EventFrameContext ctx = MakeEventFrameContext();
    if (!IsSelectedAndFound(p) || !IsSelectedAndFound(q) || !IsKnown(p->full.x, p->full.y) ||
        !IsKnown(q->full.x, q->full.y)) {
        if (evaluate)
            UpdateTrackEventFrame(ev, ctx, EventReading::kNotMeasurable, -1.0f, -1.0f, ev.timeThreshold);
        else
            KeepEventUnevaluated(ev, -1.0f, -1.0f);
        return;
    }
    const float px = p->full.x, py = p->full.y, qx = q->full.x, qy = q->full.y;
    if (ev.animation) {
        const float theta = float(double(correction) * std::numbers::pi / 180.0);
        const float c = std::cos(theta), s = std::sin(theta);
        const float dx = qx - px, dy = qy - py;
        // Type 0 starts midway between the sides and looks along the perpendicular (dy, -dx); the
        // others start at the neck and look towards the nose. The correction turns either one.
        // With sides at (100, 100) and (120, 100) and no correction, the arrow runs from (110,
        // 100) to (110, 80). The same geometry is computed again in the HeadDirectionCrossesZone
        // functions, so a change here has to be made there too or the arrow stops matching the
        // judgement.
        const float ox = type == 0 ? px + 0.5f * dx : px;
        const float oy = type == 0 ? py + 0.5f * dy : py;
        const float rx = type == 0 ? c * dy + s * dx : c * dx - s * dy;
        const float ry = type == 0 ? s * dy - c * dx : s * dx + c * dy;
        DrawEventArrow(ox, oy, ox + rx, oy + ry, ev.color, kHeadToZoneArrowSize);
    }
    if (!evaluate) {
        KeepEventUnevaluated(ev, px, py);
        return;
    }
    // The uncorrected points are passed on together with the correction, which is applied inside
    // the call.
    const bool holds = HeadDirectionCrossesZone(type, zone, correction, px, py, qx, qy);
    UpdateTrackEventFrame(ev, ctx, holds ? EventReading::kHolds : EventReading::kDoesNotHold, px, py,
                          ev.timeThreshold);
}

// Tests a ray from (ox, oy) along (dx, dy) against the zone's outline. The points (x1, y1) and
// (x2, y2) are the head points and serve only for the checks before that.
bool SourceEngine::GazeMeetsZone(int32_t zone, float ox, float oy, float dx, float dy, float x1, float y1, float x2,
                                 float y2) const
{
    const ZQM_BasicZOI* z = arena_ ? arena_->Zone(zone) : nullptr;
    if (z == nullptr || z->area.empty())
        return false;
    // Converting an infinite or NaN coordinate to an integer is undefined, so such points are
    // turned away before IsInside.
    for (float v : {x1, y1, x2, y2})
        if (!std::isfinite(v))
            return false;
    // Looking at a zone from inside it is not looking at it.
    if (z->IsInside(int32_t(x1), int32_t(y1)) || z->IsInside(int32_t(x2), int32_t(y2)))
        return false;
    return RayHitsOutline(z->area, ox, oy, dx, dy);
}

bool SourceEngine::HeadDirectionCrossesZoneSide(int32_t zone, float correctionDegrees, float x1, float y1, float x2,
                                                float y2) const
{
    // The correction is given in degrees, while the trigonometric functions take radians.
    const float theta = float(double(correctionDegrees) * std::numbers::pi / 180.0);
    const float c = std::cos(theta), s = std::sin(theta);
    const float dx = x2 - x1, dy = y2 - y1;
    // The perpendicular (dy, -dx) of the side line, turned by the correction.
    return GazeMeetsZone(zone, x1 + 0.5f * dx, y1 + 0.5f * dy, dy * c + dx * s, dy * s - dx * c, x1, y1,
                                    x2, y2);
}

bool SourceEngine::HeadDirectionCrossesZoneAlong(int32_t zone, float correctionDegrees, float x1, float y1, float x2,
                                                 float y2) const
{
    const float theta = float(double(correctionDegrees) * std::numbers::pi / 180.0);
    const float c = std::cos(theta), s = std::sin(theta);
    const float dx = x2 - x1, dy = y2 - y1;
    // The ray starts at the first point, and the line to the second is turned by the correction:
    // (10, 0) with 90 degrees becomes (0, 10), give or take rounding.
    return GazeMeetsZone(zone, x1, y1, dx * c - dy * s, dx * s + dy * c, x1, y1, x2, y2);
}

bool SourceEngine::HeadDirectionCrossesZone(int32_t toZoneType, int32_t zone, float correctionDegrees, float x1,
                                            float y1, float x2, float y2) const
{
    // Type 0 takes the points as the two sides of the head, any other type as a line along it,
    // matching the choice of points in EvaluateHeadDirectionToZoneEvent.
    return toZoneType == 0 ? HeadDirectionCrossesZoneSide(zone, correctionDegrees, x1, y1, x2, y2)
                           : HeadDirectionCrossesZoneAlong(zone, correctionDegrees, x1, y1, x2, y2);
}

// ---- Combinations ------------------------------------------------------------------

void SourceEngine::EvaluateCombinationEvents()
{
    // An armed camera is held back under the same three conditions as its track events outside
    // timed output mode; here they apply in timed output mode too. File sources go straight on,
    // and other source types evaluate nothing.
    if (sourceType_ == 1) {
        if (run_.armed && !GetEventGlobal().computeEventsWhenArmed && !IsRecordingActive())
            return;
    } else if (sourceType_ != 0) {
        return;
    }
    // One context serves the source's own and the global combinations, so all of them are judged
    // at the same frame time.
    const EventFrameContext ctx = MakeEventFrameContext();
    for (auto& comb : events_->combinationEvents)
        EvaluateCombinationEvent(*comb, ctx);
    // Several sources' frame threads may reach the global list at once (in
    // output modes 5 and 6 every source evaluates it).
    ZQM_EventRegistry& registry = GetEventRegistry();
    // Held until the function ends, so one thread finishes the whole global list before another
    // starts it. The source's own combinations above run outside this lock.
    platform::CSLock global(registry.GetGlobalEvaluationLock());
    for (const auto& comb : registry.GlobalCombinations())
        EvaluateCombinationEvent(*comb, ctx);
}
