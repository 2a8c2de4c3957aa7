/*
 * Carries objects from one frame to the next: found ones get a velocity and a fitted search
 * window, lost ones are coasted, tied to a sibling or reset. ObjectGroup wraps LEDs and markers in
 * the same pointer tables, so one set of functions serves both. UpdateTrackedObject works at the
 * object's own resolution and finally brings the other one into line. UpdateAverageCentre
 * condenses a group into one centre, and ReplayStoredObjects does the bookkeeping for positions
 * that are already known. Previous positions are overwritten last, after the speed update has seen
 * them.
 */
#include "tracking/TrackerCommon.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "arena/ZQM_Arena.h"
#include "tracking/ZQM_TrackingFunctionBody.h"
#include "tracking/ZQM_VisualizStruct.h"

// The group holds pointers into rat, so changes made through it land in rat, and rat must outlive
// it.
ObjectGroup LedGroup(ZQM_OneRat& rat)
{
    ObjectGroup g;
    g.count = kLedCount;
    for (int i = 0; i < kLedCount; ++i) {
        g.objects[i] = &rat.leds[i];
        g.active[i] = &rat.leds[i].active;
        g.maxSibling[i] = &rat.leds[i].maxSiblingDistance;
    }
    return g;
}

// The markers flag steers later code: zones are matched by markerNumber, measured velocities are
// stored, and a lost window is resized only on a large change.
ObjectGroup MarkerGroup(ZQM_OneRat& rat)
{
    ObjectGroup g;
    g.count = kMarkerCount;
    g.markers = true;
    for (int i = 0; i < kMarkerCount; ++i) {
        g.objects[i] = &rat.markers[i];
        g.active[i] = &rat.markers[i].active;
        g.maxSibling[i] = &rat.markers[i].maxSiblingDistance;
    }
    return g;
}

// Zones bound to this object follow its full-resolution position, and several zones may share one
// index. Just the first shape is moved, and its geometry has to be recomputed after the centre
// changes and before the outline is drawn.
void MoveDynamicZones(TrackingWorkspace& ws, ZQM_Arena* arena, const ZQM_TrackObject& o,
                      int32_t index, bool marker)
{
    if (arena == nullptr)
        return;
    for (auto& zone : arena->zones) {
        if (zone->kind != kArenaObjectDynamicZone || zone->shapes.empty())
            continue;
        if ((marker ? zone->markerNumber : zone->ledNumber) != index)
            continue;
        ZQM_Shape& shape = *zone->shapes[0];
        shape.centreX = o.full.x;
        shape.centreY = o.full.y;
        shape.RecomputeGeometry();
        if (ws.drawOverlays)
            zone->DrawDynamicOutline(ws.overlay, o.full.point);
    }
}

// Writes into the resolution L works in, so a full x of 300 becomes 150 for a half-resolution L
// whose sibling is not. The packed point is rebuilt each time because it must agree with x and y.
void CopySiblingPosition(ZQM_TrackObject& L, const ZQM_TrackObject& S)
{
    // The sibling's full record always holds full-resolution coordinates.
    if (L.halfResolution) {
        if (S.halfResolution) {
            L.half.x = S.half.x;
            L.half.y = S.half.y;
        } else {
            L.half.x = S.full.x * 0.5f;
            L.half.y = S.full.y * 0.5f;
        }
        L.half.point = PackCentre(L.half.x, L.half.y);
    } else {
        L.full.x = S.full.x;
        L.full.y = S.full.y;
        L.full.point = PackCentre(L.full.x, L.full.y);
    }
}

// Large means more than 20 % of the current size: from 100, 120 is not large but 121 is. A current
// size of 0 or less answers false, which also avoids the division by zero.
bool IsWindowSizeChangeLarge(int32_t current, int32_t wanted)
{
    return current > 0 && std::fabs(double(current - wanted)) / current > 0.2;
}

// Keeps the full window at twice the half one. An odd full size rounds down, so 45 gives 22.
void SetSearchWindowSize(ZQM_TrackObject& o, bool half, int32_t s)
{
    if (half) {
        o.half.windowSize = s;
        o.full.windowSize = 2 * s;
    } else {
        o.full.windowSize = s;
        o.half.windowSize = s / 2;
    }
}

namespace {

// The previous position is saved after placing, so the next velocity is measured from where the
// window was put.
void PlaceAndKeep(TrackingWorkspace& ws, ZQM_Arena* arena, TrackArea& R, bool half)
{
    ws.PlaceWindow(R, R.point, R.prevPoint, R.windowSize, arena, half);
    R.prevX = R.x;
    R.prevY = R.y;
    R.prevPoint = R.point;
}

// The side is ten times base, so 200 for a base of 20. With several animals and a known sibling
// distance it is three times that distance instead, 120 for 40. Under marker rules a change of up
// to 20 % is ignored and the old size stays.
void GrowLostWindow(TrackingWorkspace& ws, ZQM_Arena* arena, ZQM_TrackObject& L, float maxSibling,
                    bool singleAnimal, bool markerRules, int32_t base)
{
    const bool half = L.halfResolution;
    TrackArea& R = half ? L.half : L.full;
    int32_t s = 10 * base;
    if (!singleAnimal && maxSibling > 0)
        s = static_cast<int32_t>(3.0f * maxSibling);
    if (!markerRules || IsWindowSizeChangeLarge(R.windowSize, s))
        SetSearchWindowSize(L, half, s);
    PlaceAndKeep(ws, arena, R, half);
}

}  // namespace

// The pair found and foundBefore selects one of four cases: still found, found again, just lost,
// or lost for longer. UpdateSpeed comes first, while the previous position is still that of the
// last frame. R is the record of the working resolution and O the other one.
void UpdateTrackedObject(TrackingWorkspace& ws, const ZQM_Frame& frame, ZQM_Arena* arena,
                         ObjectGroup& group, int32_t i, bool singleAnimal, const std::function<void(int32_t)>& record)
{
    ZQM_TrackObject& L = *group.objects[i];
    const bool half = L.halfResolution;
    TrackArea& R = half ? L.half : L.full;
    TrackArea& O = half ? L.full : L.half;
    const float m = half ? 2.0f : 0.5f;
    const float period = float(L.framePeriod);
    ws.UpdateSpeed(L);
    if (L.found) {
        record(i);
        // The window is three times the object size with a floor of 20, or 10 at half resolution:
        // size 15 at full resolution gives 45, size 5 gives 15 and is raised to 20.
        const int32_t minSize = half ? 10 : 20;
        int32_t s = 3 * R.objectSize;
        if (R.objectSize < 1 || s < minSize)
            s = minSize;
        if (IsWindowSizeChangeLarge(R.windowSize, s))
            SetSearchWindowSize(L, half, s);
        L.lostFrames = 0;
        if (L.foundBefore) {
            ws.PlaceWindow(R, R.point, R.prevPoint, R.windowSize, arena, half);
            // The velocity needs the old prevX and prevY, so they are replaced only afterwards.
            R.vx = (R.x - R.prevX) / period;
            R.vy = (R.y - R.prevY) / period;
            if (group.markers) {
                R.measuredVx = R.vx;
                R.measuredVy = R.vy;
            }
            R.prevX = R.x;
            R.prevY = R.y;
            R.prevPoint = R.point;
        } else {
            // After a gap the previous position is no basis for a velocity, so it is set to the
            // current one before placing and the velocity starts at 0.
            R.prevX = R.x;
            R.prevY = R.y;
            R.prevPoint = R.point;
            ws.PlaceWindow(R, R.point, R.point, R.windowSize, arena, half);
            R.vx = R.vy = 0;
            L.foundBefore = true;
        }
    } else {
        ws.AddTrackPoint(L, kNoTrackPoint, frame, arena);
        ws.DrawLostWindow(L);
        auto predict = [&]() {
            R.x += R.vx * period;
            R.y += R.vy * period;
            R.point = PackCentre(R.x, R.y);
        };
        // On the first lost frame the window keeps its size and just moves on with the last
        // velocity, if known. Clearing foundBefore sends the next lost frame to the growing
        // branch.
        if (L.foundBefore) {
            if (R.VelocityKnown()) {
                predict();
                PlaceAndKeep(ws, arena, R, half);
            }
            ++L.lostFrames;
            L.foundBefore = false;
        } else {
            ++L.lostFrames;
            int32_t base = half ? 10 : 20;
            int32_t sibling = -1;
            // Takes the found, active object with the lowest index. With several animals sibling
            // stays -1, so the object relies on its own velocity.
            if (singleAnimal)
                for (int32_t j = 0; j < group.count && sibling < 0; ++j)
                    if (j != i && group.IsActive(j) && group.objects[j]->found)
                        sibling = j;
            const float maxSibling = *group.maxSibling[i];
            auto zeroAndWholeArea = [&]() {
                R.x = R.y = R.prevX = R.prevY = 0;
                R.point = R.prevPoint = 0;
                ws.PlaceWindow(R, 0, 0, R.windowSize, arena, half);
            };
            if (sibling >= 0) {
                // With a sibling in sight the position is given up at 60 lost frames, without one
                // already at the sixth.
                if (L.lostFrames >= 60) {
                    zeroAndWholeArea();
                } else {
                    const ZQM_TrackObject& S = *group.objects[sibling];
                    // For up to four lost frames the object moves along with the sibling's
                    // velocity from its own last position. After that, or if that velocity is
                    // unknown, it takes over the sibling's position.
                    if (L.lostFrames <= 4 && S.full.vx > kNoVelocity && S.full.vy > kNoVelocity) {
                        R.vx = S.full.vx;
                        R.vy = S.full.vy;
                        R.x += R.vx * float(S.framePeriod);
                        R.y += R.vy * float(S.framePeriod);
                        R.point = PackCentre(R.x, R.y);
                    } else {
                        CopySiblingPosition(L, S);
                    }
                    // A sibling window larger than the default base widens the search: 60 leads to
                    // a side of 600.
                    base = std::max(base, (S.halfResolution ? S.half : S.full).windowSize);
                    GrowLostWindow(ws, arena, L, maxSibling, singleAnimal, group.markers, base);
                }
            } else if (L.lostFrames <= 5) {
                if (R.VelocityKnown())
                    predict();
                GrowLostWindow(ws, arena, L, maxSibling, singleAnimal, group.markers, base);
            } else {
                zeroAndWholeArea();
            }
        }
    }
    // Runs for found and lost objects alike, once R is final, so both resolutions describe the
    // same state.
    CopyToOtherResolution(ws, R, O, m, arena, !half);
}

// The centre is the mean full-resolution position of objects that are active, selected and found;
// selected needs an entry for each object of the group. Without such an object, or with a mean
// outside the arena, the centre counts as lost.
void UpdateAverageCentre(TrackingWorkspace& ws, ZQM_OneRat& rat, ObjectGroup& group,
                         const bool* selected)
{
    ZQM_AvCG& G = rat.avcg;
    double sx = 0, sy = 0;
    int n = 0;
    for (int32_t i = 0; i < group.count; ++i) {
        const ZQM_TrackObject& o = *group.objects[i];
        if (group.IsActive(i) && selected[i] && o.found) {
            sx += o.full.x;
            sy += o.full.y;
            ++n;
        }
    }
    bool accepted = false;
    float mx = -1, my = -1;
    if (n > 0) {
        mx = float(sx / n);
        my = float(sy / n);
        const ZQM_Arena* arena = rat.arena;
        // An arena that is absent or has no shapes accepts every centre.
        accepted = !(arena && arena->ShapeCount() > 0 &&
                     !arena->IsInside(static_cast<int32_t>(mx), static_cast<int32_t>(my)));
    }
    if (accepted) {
        G.full.x = mx;
        G.full.y = my;
        G.full.point = PackCentre(mx, my);
        G.found = true;
        ws.UpdateSpeed(G);
        if (ws.drawOverlays && G.show)
            ws.DrawMarkAtPoint(G);
        G.full.prevX = mx;
        G.full.prevY = my;
        G.foundBefore = true;
    } else {
        // -1 marks the missing position, and clearing foundBefore keeps the next centre from being
        // linked to it.
        G.full.x = G.full.y = -1;
        G.full.point = PackCentre(-1, -1);
        G.found = false;
        ws.UpdateSpeed(G);
        G.full.prevX = G.full.prevY = -1;
        G.foundBefore = false;
    }
}

void DrawConnections(TrackingWorkspace& ws, const ITrackConnections* connections,
                     const ObjectGroup& group)
{
    if (connections == nullptr)
        return;
    const int32_t width = ws.Row().connectionWidth;
    TrackConnection c;
    for (int32_t k = 0; k < connections->ConnectionCount(); ++k) {
        if (!connections->GetConnection(k, c))
            continue;
        // The indices come from the connection source and may not fit this group, so they are
        // checked before they are used on the object table.
        if (c.first < 0 || c.first >= group.count || c.second < 0 || c.second >= group.count)
            continue;
        const ZQM_TrackObject& a = *group.objects[c.first];
        const ZQM_TrackObject& b = *group.objects[c.second];
        if (group.IsActive(c.first) && a.found && group.IsActive(c.second) && b.found)
            ws.DrawLine(a.full.point, b.full.point, c.colour, width);
    }
}

void SetRingCapacity(TrackingWorkspace& ws, int32_t value) { ws.MutableRow().trackRingCapacity = value; }

int32_t RingCapacity(const TrackingWorkspace& ws) { return ws.Row().trackRingCapacity; }

void SyncRingCapacity(TrackingWorkspace& ws)
{
    ZQM_VisualizStruct& row = ws.MutableRow();
    if (row.trackRingCapacity != row.trackPointsToShow)
        row.trackRingCapacity = row.trackPointsToShow;
}

// Nothing is searched here: the stored found flag and position are taken as given, except that an
// object outside the arena's shapes is turned into a lost one. Lost objects still add an empty
// track point.
void ReplayStoredObjects(TrackingWorkspace& ws, const ZQM_Frame& frame, ZQM_OneRat& rat,
                         ObjectGroup& group)
{
    const int32_t capacity = RingCapacity(ws);
    ZQM_Arena* arena = rat.arena;
    for (int32_t i = 0; i < group.count; ++i) {
        if (!group.IsActive(i))
            continue;
        ZQM_TrackObject& L = *group.objects[i];
        // The capacity read before the loop is put back for each object, so a change made while
        // handling one does not reach the next.
        SetRingCapacity(ws, capacity);
        ws.UpdateSpeed(L);
        if (L.found && arena && arena->ShapeCount() > 0 &&
            !arena->IsInside(static_cast<int32_t>(L.full.x), static_cast<int32_t>(L.full.y)))
            L.found = false;
        if (L.found) {
            ws.AddTrackPoint(L, L.full.point, frame, arena);
            MoveDynamicZones(ws, arena, L, i, group.markers);
            ws.DrawObjectMarks(L, frame, arena, true);
        } else {
            ws.AddTrackPoint(L, kNoTrackPoint, frame, arena);
        }
        // Taken after the arena check, so an object rejected there also counts as not found in the
        // next frame.
        L.foundBefore = L.found;
        L.full.prevX = L.full.x;
        L.full.prevY = L.full.y;
        L.full.prevPoint = L.full.point;
    }
}

// Keeps a short list sorted by falling area and returns how many places are filled; unused places
// of best stay -1. With keep 2, areas 40, 90 and 60 give first 40, then 90 and 40, then 90 and 60.
// Both area limits are exclusive.
int32_t RankContours(const ContourSlot& slot, int32_t minArea, int32_t maxArea, int32_t keep,
                     int32_t best[3])
{
    int32_t area[3] = {-1, -1, -1};
    best[0] = best[1] = best[2] = -1;
    keep = std::clamp(keep, 1, 3);
    for (int32_t i = slot.first; i >= 0; i = slot.Next(i)) {
        // The oriented area is signed by the contour's direction, so its magnitude is taken.
        const double a = std::fabs(cv::contourArea(slot.contours[size_t(i)], true));
        if (!(a > minArea && a < maxArea))
            continue;
        const int32_t ai = static_cast<int32_t>(a);
        for (int32_t r = 0; r < keep; ++r) {
            // Areas are compared as whole numbers and strictly, so among equals the contour met
            // first keeps the better place.
            if (ai > area[r]) {
                // Shifts from the back so that no entry is overwritten before it has moved down.
                for (int32_t k = keep - 1; k > r; --k) {
                    area[k] = area[k - 1];
                    best[k] = best[k - 1];
                }
                area[r] = ai;
                best[r] = i;
                break;
            }
        }
    }
    int32_t n = 0;
    while (n < keep && best[n] >= 0)
        ++n;
    return n;
}
