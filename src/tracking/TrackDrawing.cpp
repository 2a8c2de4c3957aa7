// Drawing of tracks, marks, windows and contours into the workspace's track
// and overlay images, and handing them to the video view.
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "arena/Matrix3.h"
#include "arena/ZQM_Arena.h"
#include "tracking/TrackingWorkspace.h"
#include "tracking/ZQM_VisualizStruct.h"
#include "imaging/ParallelImageOps.h"
#include "imaging/RasterDraw.h"
#include "imaging/ZQM_Frame.h"

namespace {

// Limits how many contours DrawAllContoursInto fills per call, so that a noisy image with very
// many of them cannot hold up the drawing.
constexpr int kMaxFilledContours = 50;

cv::Scalar ToScalar(const double c[4]) { return cv::Scalar(c[0], c[1], c[2], c[3]); }

cv::Point ToPoint(uint32_t p) { return cv::Point(PackedX(p), PackedY(p)); }

// Coordinates start at 1 here: a point with x or y of 0 is refused, even if the other one is
// valid, such as (0, 57).
bool PointDrawable(uint32_t p) { return PackedX(p) >= 1 && PackedY(p) >= 1; }

// Draws a polygon with an offset: filled and/or outlined.
void DrawPolygon(cv::Mat& target, const std::vector<cv::Point>& c, cv::Point offset, bool fill,
                 const cv::Scalar& fillColour, bool outline, const cv::Scalar& outlineColour)
{
    if (c.empty() || target.empty())
        return;
    const cv::Point* pts = c.data();
    const int n = static_cast<int>(c.size());
    // The fill comes first so that the outline stays visible on top of it.
    if (fill)
        cv::fillPoly(target, &pts, &n, 1, fillColour, cv::LINE_8, 0, offset);
    if (outline) {
        // polylines has no offset parameter, so the outline is drawn into a sub-image that starts
        // at the offset and shares the target's pixels. With offset (100, 50) the point (3, 4)
        // lands on (103, 54). The sub-image needs its origin inside the target; otherwise the
        // outline is left out, though the fill has been drawn.
        if (offset.x < 0 || offset.y < 0 || offset.x >= target.cols || offset.y >= target.rows)
            return;
        cv::Mat sub = target(cv::Rect(offset.x, offset.y, target.cols - offset.x,
                                      target.rows - offset.y));
        cv::polylines(sub, &pts, &n, 1, true, outlineColour, 1, cv::LINE_8);
    }
}

}  // namespace

int32_t TrackingWorkspace::ScaleFactor() const
{
    // Never below 1, also without a display, so callers can multiply by it directly.
    return display ? std::max(display->ScaleFactor(), 1) : 1;
}

void TrackingWorkspace::DrawMark(cv::Mat& target, int32_t x, int32_t y, const double colour[4],
                                 bool scaled)
{
    if (target.empty())
        return;
    const ZQM_VisualizStruct& row = Row();
    const int32_t k = ScaleFactor();
    // Serves as radius, half side or arm length, so a mark spans 2 * d + 1 pixels. The display
    // scale changes only the line thickness, not this size.
    const int32_t d = row.centGravSize;
    // OpenCV takes a negative thickness as a request to fill, hence the lower limit of 1. At scale
    // 3 a thickness of 2 becomes 6.
    int32_t t = std::max(row.markThickness, 1);
    if (scaled && k >= 2)
        t *= k;
    const cv::Scalar c = ToScalar(colour);
    switch (row.centGravShape) {
    case 1:
        cv::circle(target, {x, y}, d, c, t, cv::LINE_8);
        break;
    case 2:
        cv::circle(target, {x, y}, d, c, cv::FILLED, cv::LINE_8);
        break;
    case 3:
        cv::rectangle(target, {x - d, y - d}, {x + d, y + d}, c, t, cv::LINE_8);
        break;
    case 4:
        cv::rectangle(target, {x - d, y - d}, {x + d, y + d}, c, cv::FILLED, cv::LINE_8);
        break;
    default:
        cv::line(target, {x - d, y}, {x + d, y}, c, t, cv::LINE_8);
        cv::line(target, {x, y - d}, {x, y + d}, c, t, cv::LINE_8);
        break;
    }
}

// Draws one segment of either track image. With a null or empty counter image the line is drawn
// without counts, as for the whole track, which is never erased piece by piece.
void TrackingWorkspace::DrawTrackSegment(cv::Mat& image, cv::Mat* counters, uint32_t a,
                                         uint32_t b, const uint8_t bgr[3], const ZQM_Frame& frame)
{
    if (image.empty() || !PointDrawable(a) || !PointDrawable(b))
        return;
    int32_t width = std::max(Row().trackWidth, 1);
    // Tracks are doubled once from scale 2 on and do not grow further, unlike the marks: at scale
    // 3 a width of 1 becomes 2.
    if (ScaleFactor() >= 2)
        width *= 2;
    // Blue lies in the lowest byte and the top byte is 0: blue 10, green 20, red 30 gives
    // 0x1E140A. RecolourTrack compares whole pixels and depends on this layout.
    const uint32_t colour = (uint32_t(bgr[2]) << 16) | (uint32_t(bgr[1]) << 8) | uint32_t(bgr[0]);
    int16_t* count = counters && !counters->empty() ? counters->ptr<int16_t>() : nullptr;
    RasterDraw::DrawCountedThickLine(PackedX(a), PackedY(a), PackedX(b), PackedY(b), frame,
                                     image.ptr<uint8_t>(), count, width, colour);
}

// Decides for drawing and erasing alike whether a segment belongs in the recent track. Without
// arena shapes, two drawable ends are enough.
bool TrackingWorkspace::SegmentVisible(uint32_t older, uint32_t newer, const ZQM_Arena* arena) const
{
    if (!PointDrawable(older) || !PointDrawable(newer))
        return false;
    if (arena == nullptr || arena->ShapeCount() == 0)
        return true;
    // Testing the ends alone is not enough: with both inside, the line may still leave the arena,
    // for instance across the gap between two shapes.
    return arena->IsInside(PackedX(older), PackedY(older)) &&
           !arena->SegmentCrossesOutline(float(PackedX(older)), float(PackedY(older)),
                                         float(PackedX(newer)), float(PackedY(newer))) &&
           arena->IsInside(PackedX(newer), PackedY(newer));
}

void TrackingWorkspace::DrawRecentSegment(ZQM_TrackObject& o, int32_t from, int32_t to,
                                          const ZQM_Frame& frame, const ZQM_Arena* arena)
{
    const uint32_t a = o.recentTrack[from], b = o.recentTrack[to];
    if (!SegmentVisible(a, b, arena))
        return;
    // Width, counters and end points here must stay the same as in EraseRecentSegment, or parts of
    // an old segment would remain.
    DrawTrackSegment(recentTrackImage, &trackCounters, a, b, o.trackColor, frame);
    // The mark goes on the older end, so the newest point gets its mark only when the next segment
    // is drawn.
    if (Row().showPoints)
        DrawMark(recentTrackImage, PackedX(a), PackedY(a), o.markColor.scalar, true);
}

void TrackingWorkspace::EraseRecentSegment(ZQM_TrackObject& o, int32_t from, int32_t to,
                                           const ZQM_Frame& frame, const ZQM_Arena* arena)
{
    const uint32_t a = o.recentTrack[from], b = o.recentTrack[to];
    if (!SegmentVisible(a, b, arena))
        return;
    const TrackColor& bg = Row().backgroundColor;
    // Holds the row's background colour, which need not be black.
    const uint8_t black[3] = {bg.blue, bg.green, bg.red};
    DrawTrackSegment(recentTrackImage, &trackCounters, a, b, black, frame);
}

// Adds a point without dropping one. The index does not wrap here, so the caller must make sure
// that the slot after recentNewest exists.
void TrackingWorkspace::AppendRecentPoint(ZQM_TrackObject& o, uint32_t point,
                                          const ZQM_Frame& frame, const ZQM_Arena* arena)
{
    const int32_t previous = o.recentNewest;
    ++o.recentNewest;
    o.recentTrack[o.recentNewest] = point;
    DrawRecentSegment(o, previous, o.recentNewest, frame, arena);
}

// Adds a point to the object's ring of recent points and keeps the image in step, drawing the new
// segment and erasing those that drop out. S is the length wanted now and N the one the ring was
// laid out for; when they differ, the ring is rearranged first. Stored points keep their
// coordinates, so segments that stay need no redrawing.
void TrackingWorkspace::AddTrackPoint(ZQM_TrackObject& o, uint32_t point, const ZQM_Frame& frame,
                                      const ZQM_Arena* arena)
{
    ZQM_VisualizStruct& row = MutableRow();
    // The ring stands still while the whole track is shown or neither lines nor points are wanted,
    // so points from that time are missing from it.
    if (row.showWholeTrack || !(row.connectPoints || row.showPoints))
        return;
    const int32_t S = std::clamp(row.trackPointsToShow, 1, kRecentTrackSize);
    int32_t N = std::clamp(row.trackRingCapacity, 1, kRecentTrackSize);
    auto fullRingAdd = [&](int32_t n) {
        const int32_t next = (o.recentOldest + 1) % n;
        // The oldest segment must be erased before its slot is reused, because its start point is
        // read from the ring. With n = 4, oldest 0 and newest 3, segment 0-1 goes, oldest becomes
        // 1, and the new point is written to slot 0.
        EraseRecentSegment(o, o.recentOldest, next, frame, arena);
        o.recentOldest = next;
        const int32_t previous = o.recentNewest;
        o.recentNewest = (o.recentNewest + 1) % n;
        o.recentTrack[o.recentNewest] = point;
        DrawRecentSegment(o, previous, o.recentNewest, frame, arena);
    };
    if (o.recentEmpty) {
        // A single point makes no segment, so nothing is drawn yet.
        o.recentTrack[o.recentNewest] = point;
        o.recentEmpty = false;
        row.trackRingCapacity = S;
        return;
    }
    uint32_t* ring = o.recentTrack;
    if (N == S) {
        // There is room while the ring has not wrapped and its last slot is free; otherwise the
        // new point replaces the oldest.
        if (o.recentNewest == o.recentOldest ||
            (o.recentOldest < o.recentNewest && o.recentNewest < N - 1))
            AppendRecentPoint(o, point, frame, arena);
        else
            fullRingAdd(N);
        return;
    }
    // Counts across the wrap: with N = 5, oldest 3 and newest 1, slots 3, 4, 0 and 1 are in use,
    // and 5 - 3 + 1 + 1 = 4.
    const int32_t count = o.recentNewest >= o.recentOldest
                              ? o.recentNewest - o.recentOldest + 1
                              : N - o.recentOldest + o.recentNewest + 1;
    if (N < S) {
        if (o.recentNewest < o.recentOldest) {
            // Lay the wrapped ring out in order before it grows.
            std::rotate(ring, ring + o.recentOldest, ring + N);
            o.recentOldest = 0;
            o.recentNewest = count - 1;
        }
        AppendRecentPoint(o, point, frame, arena);
        row.trackRingCapacity = S;
        return;
    }
    // Shrinking: keep the S newest points.
    if (count > S) {
        const int32_t drop = count - S;
        for (int32_t i = 0; i < drop; ++i) {
            // The dropped segments have to be erased while the ring still has its old layout,
            // since the indices wrap at N.
            const int32_t at = (o.recentOldest + i) % N;
            EraseRecentSegment(o, at, (at + 1) % N, frame, arena);
        }
        const int32_t firstKept = (o.recentOldest + drop) % N;
        if (o.recentNewest < o.recentOldest && firstKept > o.recentNewest) {
            // Some older points remain at firstKept..N-1: they move to end at S-1.
            const int32_t olderKept = N - firstKept;
            // With N = 8, S = 5, oldest 3 and newest 2, three points drop out and firstKept is 6.
            // Slots 6 and 7 move to 3 and 4, directly behind the newer points in 0..2, which stay
            // where they are. The target lies below the source, so copying forwards is correct
            // even if they overlap.
            std::copy(ring + firstKept, ring + N, ring + (S - olderKept));
            o.recentOldest = S - olderKept;
        } else {
            // The kept points are one run here but may overlap their new place, so they go through
            // a buffer. With N = 8, S = 5, oldest 6 and newest 5, slots 1..5 become 0..4.
            uint32_t kept[kRecentTrackSize];
            for (int32_t i = 0; i < S; ++i)
                kept[i] = ring[(firstKept + i) % N];
            std::copy(kept, kept + S, ring);
            o.recentOldest = 0;
            o.recentNewest = S - 1;
        }
    }
    row.trackRingCapacity = S;
    // After trimming, the ring holds exactly S points, so the new one takes the place of the
    // oldest.
    fullRingAdd(S);
}

// Adds the object's latest step to the whole-track image and puts its centre mark and window on
// the overlay. The track image is extended whether or not it is being shown, so switching to it
// later presents the full path.
void TrackingWorkspace::DrawObjectMarks(ZQM_TrackObject& o, const ZQM_Frame& frame,
                                        const ZQM_Arena* arena, bool noWindow)
{
    const ZQM_VisualizStruct& row = Row();
    const uint32_t a = o.full.prevPoint, b = o.full.point;
    const bool arenaShapes = arena && arena->ShapeCount() > 0;
    // Without a find before this one there is no previous point to join to. The arena test looks
    // only for a crossed outline and not, as SegmentVisible does, for ends inside the arena.
    if (o.foundBefore &&
        (!arenaShapes || !arena->SegmentCrossesOutline(float(PackedX(a)), float(PackedY(a)),
                                                       float(PackedX(b)), float(PackedY(b))))) {
        uint8_t colour[3] = {o.trackColor[0], o.trackColor[1], o.trackColor[2]};
        double markColour[4] = {o.markColor.scalar[0], o.markColor.scalar[1],
                                o.markColor.scalar[2], 0};
        if (row.showWholeTrack && row.staticZoneColor && arena && arena->ZoneCount() > 0) {
            for (const auto& zone : arena->zones) {
                if (zone->kind != kArenaObjectStaticZone)
                    continue;
                // Both ends must lie in the zone for the step to take its colour. The loop goes on
                // after a match, so where static zones overlap the last one in the list wins.
                if (zone->IsInside(PackedX(a), PackedY(a)) && zone->IsInside(PackedX(b), PackedY(b))) {
                    colour[0] = zone->outlineColor.blue;
                    colour[1] = zone->outlineColor.green;
                    colour[2] = zone->outlineColor.red;
                    markColour[0] = colour[0];
                    markColour[1] = colour[1];
                    markColour[2] = colour[2];
                }
            }
        }
        if (PointDrawable(a) && PointDrawable(b)) {
            DrawTrackSegment(wholeTrackImage, nullptr, a, b, colour, frame);
            if (row.showPoints)
                DrawMark(wholeTrackImage, PackedX(a), PackedY(a), markColour, true);
        }
    }
    // The centre mark does not depend on a previous find, so it appears from the first one on.
    if (drawOverlays && row.showCentGrav)
        DrawMark(overlay, PackedX(b), PackedY(b), o.markColor.scalar, true);
    if (!noWindow && drawOverlays && row.showTrackingWindow && !row.hideWindows && !overlay.empty()) {
        int32_t t = std::max(row.windowThickness, 1);
        if (ScaleFactor() >= 2)
            t *= ScaleFactor();
        // cv::rectangle includes both corners, hence the - 1: a window at x 10 with width 20
        // covers 10..29.
        cv::rectangle(overlay, {o.full.windowX, o.full.windowY},
                      {o.full.windowX + o.full.windowW - 1, o.full.windowY + o.full.windowH - 1},
                      ToScalar(o.windowColor.scalar), t, cv::LINE_8);
    }
}

// Draws the window by itself for an object without a current mark. Unlike DrawObjectMarks, it does
// not look at hideWindows and leaves the thickness unscaled.
void TrackingWorkspace::DrawLostWindow(const ZQM_TrackObject& o)
{
    const ZQM_VisualizStruct& row = Row();
    if (!drawOverlays || !row.showTrackingWindow || overlay.empty())
        return;
    cv::rectangle(overlay, {o.full.windowX, o.full.windowY},
                  {o.full.windowX + o.full.windowW - 1, o.full.windowY + o.full.windowH - 1},
                  ToScalar(o.windowColor.scalar), std::max(row.windowThickness, 1), cv::LINE_8);
}

void TrackingWorkspace::DrawMarkAtPoint(const ZQM_TrackObject& o)
{
    // Does not ask drawOverlays or showCentGrav; that decision is the caller's. An empty overlay
    // is handled in DrawMark.
    DrawMark(overlay, PackedX(o.full.point), PackedY(o.full.point), o.markColor.scalar, true);
}

void TrackingWorkspace::DrawContourInto(cv::Mat& target, const ZQM_TrackObject& o)
{
    // The contour is required even when the ellipse is drawn in its place.
    if (o.contour == nullptr || target.empty())
        return;
    const ZQM_VisualizStruct& row = Row();
    const bool S = row.showContour, F = row.fillContour;
    if (!S && !F)
        return;
    const cv::Scalar fill = ToScalar(o.fillColor.scalar), line = ToScalar(o.contourColor.scalar);
    if (o.drawAsEllipse && o.HasEllipse()) {
        const cv::Point centre = ToPoint(o.full.point);
        // cv::ellipse takes half axes, and the fractions are cut off. The centre is already a
        // point of the full image, so no contour offset is added.
        const cv::Size axes(static_cast<int>(o.ellipseMajor), static_cast<int>(o.ellipseMinor));
        if (F)
            cv::ellipse(target, centre, axes, o.ellipseAngle, 0, 360, fill, cv::FILLED, cv::LINE_8);
        if (S)
            cv::ellipse(target, centre, axes, o.ellipseAngle, 0, 360, line, 1, cv::LINE_8);
        return;
    }
    DrawPolygon(target, *o.contour, {o.contourOffsetX, o.contourOffsetY}, F, fill, S, line);
}

void TrackingWorkspace::DrawAllContoursInto(cv::Mat& target, const ZQM_TrackObject& o,
                                            const ContourSlot& slot)
{
    const ZQM_VisualizStruct& row = Row();
    if (!row.fillAllContours || !slot.storage || target.empty())
        return;
    const cv::Scalar fill = ToScalar(row.fillAllColor.scalar);
    int drawn = 0;
    for (int32_t i = slot.first; i >= 0 && drawn < kMaxFilledContours; i = slot.Next(i), ++drawn) {
        const std::vector<cv::Point>& c = slot.contours[size_t(i)];
        // The object's own contour is recognised by address, which works only while o.contour
        // points into this slot. The walk ends there, so contours linked after it are not filled.
        if (o.found && o.contour == &c)
            break;
        DrawPolygon(target, c, {slot.offsetX, slot.offsetY}, true, fill, false, fill);
    }
}

void TrackingWorkspace::MaskOverlayWithArena(const ZQM_Arena* arena)
{
    const ZQM_VisualizStruct& row = Row();
    if (arena == nullptr || !drawOverlays || arena->area.empty() ||
        !(row.fillContour || row.fillAllContours) || overlay.empty())
        return;
    // Mask bytes of 0 clear the overlay and 255 keeps it. bitwise_and requires equal sizes and
    // types, so a mask that does not match is passed over.
    if (full.colourMask.mat.size() == overlay.size() && full.colourMask.mat.type() == overlay.type())
        cv::bitwise_and(overlay, full.colourMask.mat, overlay);
}

void TrackingWorkspace::ScaleContourToFull(ZQM_TrackObject& o, int32_t offsetX, int32_t offsetY)
{
    const ZQM_VisualizStruct& row = Row();
    // With all contours filled the contour is left alone: it may lie in a slot that
    // ScaleSlotToFull converts, and would then be scaled twice.
    if (o.contour == nullptr || !(row.showContour || row.fillContour) || row.fillAllContours)
        return;
    for (cv::Point& p : *o.contour)
        p = cv::Point(2 * (p.x + offsetX), 2 * (p.y + offsetY));
}

void TrackingWorkspace::ScaleSlotToFull(ContourSlot& slot, int32_t offsetX, int32_t offsetY)
{
    for (auto& c : slot.contours)
        for (cv::Point& p : c)
            p = cv::Point(2 * (p.x + offsetX), 2 * (p.y + offsetY));
}

// The head is turned by the given angle, not by one worked out from the two points, so the caller
// must pass the angle that fits the line.
void TrackingWorkspace::DrawArrow(float x0, float y0, float x1, float y1, double angle,
                                  const double colour[4], int32_t size)
{
    if (overlay.empty())
        return;
    const cv::Scalar c = ToScalar(colour);
    const Matrix3 m = MultiplyMatrices(MakeRotationMatrix(float(-angle)),
                                       MakeTranslationMatrix(x1, y1));
    // The division is done in integers: size 9 gives 4. The barbs start out at (-size, h) and
    // (-size, -h) relative to the tip.
    const float h = float(size / 2);
    const Point3f h1 = TransformPoint(m, float(-size), h, 1);
    const Point3f h2 = TransformPoint(m, float(-size), -h, 1);
    const cv::Point tip(static_cast<int>(x1), static_cast<int>(y1));
    cv::line(overlay, {static_cast<int>(x0), static_cast<int>(y0)}, tip, c, 2, cv::LINE_8);
    cv::line(overlay, {static_cast<int>(h1.x), static_cast<int>(h1.y)}, tip, c, 2, cv::LINE_8);
    cv::line(overlay, {static_cast<int>(h2.x), static_cast<int>(h2.y)}, tip, c, 2, cv::LINE_8);
}

void TrackingWorkspace::DrawLine(uint32_t a, uint32_t b, const double colour[4], int32_t thickness)
{
    if (overlay.empty())
        return;
    cv::line(overlay, ToPoint(a), ToPoint(b), ToScalar(colour), std::max(thickness, 1), cv::LINE_8);
}

void TrackingWorkspace::ClearWholeTrack(const ZQM_Frame&)
{
    if (!wholeTrackImage.empty())
        wholeTrackImage.setTo(0);
}

void TrackingWorkspace::ClearRecentTrack(const ZQM_Frame&)
{
    if (!recentTrackImage.empty())
        recentTrackImage.setTo(0);
    // The counters belong to the segments in the image and must be cleared with it, or they would
    // go on counting lines that are gone.
    if (!trackCounters.empty())
        trackCounters.setTo(0);
}

void TrackingWorkspace::ClearOverlay()
{
    if (!overlay.empty())
        overlay.setTo(0);
}

// Changes each pixel of exactly the old colour in both track images, so tracks of other objects
// sharing that colour change too.
void TrackingWorkspace::RecolourTrack(uint8_t oldR, uint8_t oldG, uint8_t oldB, uint8_t newR,
                                      uint8_t newG, uint8_t newB, const ZQM_Frame&)
{
    // The top byte is 0 as in DrawTrackSegment; a pixel with anything else there does not match.
    const uint32_t from = (uint32_t(oldR) << 16) | (uint32_t(oldG) << 8) | oldB;
    const uint32_t to = (uint32_t(newR) << 16) | (uint32_t(newG) << 8) | newB;
    for (cv::Mat* image : {&wholeTrackImage, &recentTrackImage}) {
        if (image->empty())
            continue;
        const int rows = image->rows, cols = image->cols;
        // About half a nanosecond a pixel on one core; the rows in the
        // application's stripes on the threads the free cores allow.
        const int32_t stripes = std::clamp(ParallelImageThreadCount(), 1, std::max(rows, 1));
        // The cost is given in microseconds: 1920 x 1080 pixels come to about 1037. Each stripe
        // writes only its own rows, so no lock is needed between them.
        RunStripeTasks(stripes, double(rows) * double(cols) * 0.5e-3, [&](int32_t s) {
            int32_t first = 0, count = 0;
            StripeRows(s, stripes, rows, first, count);
            for (int y = first; y < first + count; ++y) {
                uint32_t* p = image->ptr<uint32_t>(y);
                for (int x = 0; x < cols; ++x)
                    if (p[x] == from)
                        p[x] = to;
            }
        });
    }
}

void TrackingWorkspace::ShowOverlay()
{
    if (display && display->IsReady())
        display->UploadContourLayer(sourceIndex, overlay);
}

void TrackingWorkspace::ShowBlankTrack()
{
    // Uploads the blank image in place of the track and leaves both track images as they are, so
    // ShowTrack can bring them back.
    if (display && display->IsReady())
        display->UploadTrackLayer(sourceIndex, blankTrackImage);
}

void TrackingWorkspace::ShowTrack(bool whole)
{
    if (display && display->IsReady())
        display->UploadTrackLayer(sourceIndex, whole ? wholeTrackImage : recentTrackImage);
}
