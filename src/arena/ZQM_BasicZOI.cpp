/*
 * Combines the shapes of a zone into one area of contours and answers hit, crossing and drawing
 * queries for it. The shape outlines feed RebuildArea, which stores the area with its centre and
 * handles; queries on the area read that stored result, so a shape added or changed counts there
 * only after a rebuild. Scale and the delete methods rebuild on their own, while AddShape leaves
 * it to the caller. The grouped flag decides whether hit tests look at single shapes or at the
 * merged area. A dynamic zone bypasses the area for IsInside and asks its first shape.
 */
#include "arena/ZQM_BasicZOI.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "arena/AreaClipper.h"

ZQM_ColorBytes ZoneColorFromRgb(uint8_t r, uint8_t g, uint8_t b)
{
    if (r == 0 && g == 0 && b == 0)
        r = 1;
    // Bytes are stored blue first with full alpha: (10, 20, 30) becomes {30, 20, 10, 255}, and
    // black becomes {0, 0, 1, 255}.
    return ZQM_ColorBytes{b, g, r, 255};
}

ZQM_BasicZOI::ZQM_BasicZOI(int32_t sourceIndex_) : sourceIndex(sourceIndex_) {}

ZQM_BasicZOI::~ZQM_BasicZOI()
{
    // Shapes go last first, as they were stacked.
    while (!shapes.empty())
        shapes.pop_back();
}

const ZQM_VisualizStruct& ZQM_BasicZOI::Visualiz() const
{
    // Static, so the returned reference stays valid when the source has no row of its own.
    static const ZQM_VisualizStruct defaults;
    const ZQM_VisualizStruct* row = VisualizRow(sourceIndex);
    return row ? *row : defaults;
}

void ZQM_BasicZOI::SetLineWidth(int32_t width)
{
    // Only the zone's own width changes here; the shapes keep theirs, unlike the handle size,
    // which is passed on.
    lineWidth = width;
}

void ZQM_BasicZOI::SetHandleSize(int32_t size)
{
    handleSize = size;
    for (auto& s : shapes)
        s->handleSize = size;
}

void ZQM_BasicZOI::HideHandles()
{
    HideShapeHandles();
    areaHandlesShown = false;
}

void ZQM_BasicZOI::Scale(float sx, float sy)
{
    for (auto& s : shapes)
        s->Scale(sx, sy);
    // Has to follow the loop, because the area is built from the outlines the shapes have just
    // recomputed.
    RebuildArea();
    HideHandles();
}

int32_t ZQM_BasicZOI::AddShape(std::unique_ptr<ZQM_Shape> shape)
{
    // Refusing null here lets the other methods dereference every element of shapes without a
    // test.
    if (!shape)
        return -1;
    shapes.push_back(std::move(shape));
    return ShapeCount() - 1;
}

ZQM_Shape* ZQM_BasicZOI::Shape(int32_t i) const
{
    if (i < 0 || i >= ShapeCount())
        return nullptr;
    return shapes[size_t(i)].get();
}

void ZQM_BasicZOI::SetOutlineColor(uint8_t r, uint8_t g, uint8_t b)
{
    outlineColor = ZoneColorFromRgb(r, g, b);
}

void ZQM_BasicZOI::SetFillColor(uint8_t r, uint8_t g, uint8_t b)
{
    fillColor = ZoneColorFromRgb(r, g, b);
}

void ZQM_BasicZOI::RebuildArea()
{
    // Without shapes the area ends up empty, while the centre and the area handles keep their last
    // values.
    area.clear();
    const size_t n = shapes.size();
    if (n == 0)
        return;
    auto outlineOf = [](const ZQM_Shape& s) {
        return AreaPolygon{AreaContour{s.outline, false}};
    };
    // Accepted values go to ClipAreas unchanged, so the shape operations in this range must mean
    // the same there.
    auto known = [](int32_t op) { return op >= kShapeSubtract && op <= kShapeUnion; };
    if (n == 1 || !known(shapes[1]->operation)) {
        // A second shape of an unknown operation takes no part, as any other
        // would: the area starts from the first shape alone.
        const AreaPolygon single = outlineOf(*shapes[0]);
        // The union of the outline with itself sends a lone shape through the clipper too, so the
        // area is clipper output in either branch.
        ClipAreas(kClipUnion, single, single, area);
    } else {
        // The operation belongs to the shape being added; the first shape's own operation is not
        // read.
        ClipAreas(shapes[1]->operation, outlineOf(*shapes[0]), outlineOf(*shapes[1]), area);
    }
    // Shapes are applied in list order onto the running result, so changing their order can change
    // the area. In these calls area is both an operand and the result, which ClipAreas has to
    // allow.
    for (size_t i = 2; i < n; ++i) {
        const int32_t op = shapes[i]->operation;
        // A difference depends on the order of its operands, so the running area comes first here,
        // whereas the branch below passes the shape first.
        if (op == kShapeSubtract)
            ClipAreas(kClipDifference, area, outlineOf(*shapes[i]), area);
        else if (known(op))
            ClipAreas(op, outlineOf(*shapes[i]), area, area);
        // Any other operation takes no part.
    }

    // The inverted starting values assume coordinates between -10000 and 10000.
    double minX = 10000, maxX = -10000, minY = 10000, maxY = -10000;
    bool anyOuter = false;
    for (const AreaContour& c : area) {
        // A hole lies within an outer contour and cannot widen the box.
        if (c.hole)
            continue;
        for (const ContourVertex& v : c.vertices) {
            anyOuter = true;
            minX = std::min(minX, v.x);
            maxX = std::max(maxX, v.x);
            minY = std::min(minY, v.y);
            maxY = std::max(maxY, v.y);
        }
    }
    if (!anyOuter)
        return;
    // Outer contours spanning x 10..30 and y 20..60 give half sizes 10 and 20 and the centre (20,
    // 40). The handles then start at (10, 20) and go round the box by corners and edge middles,
    // directly on it, without the margin that shape handles have.
    const float hx = float((maxX - minX) / 2), hy = float((maxY - minY) / 2);
    const float cx = float(minX) + hx, cy = float(minY) + hy;
    areaCentreX = cx;
    areaCentreY = cy;
    areaHandles = {Point3f{cx - hx, cy - hy, 1}, Point3f{cx, cy - hy, 1}, Point3f{cx + hx, cy - hy, 1},
                   Point3f{cx + hx, cy, 1},      Point3f{cx + hx, cy + hy, 1}, Point3f{cx, cy + hy, 1},
                   Point3f{cx - hx, cy + hy, 1}, Point3f{cx - hx, cy, 1}};
}

bool ZQM_BasicZOI::IsInside(int32_t x, int32_t y) const
{
    return AreaContainsPoint(area, x, y);
}

bool ZQM_BasicZOI::IsInsideShape(float x, float y, int32_t i) const
{
    if (grouped)
        return false;
    const ZQM_Shape* s = Shape(i);
    return s && s->ContainsPoint(TruncToInt(x), TruncToInt(y));
}

// Ungrouped, firstIndex is the lowest shape hit and count the number of shapes hit. Grouped, the
// area counts as one object: count is 1 on a hit and firstIndex stays -1.
bool ZQM_BasicZOI::FindShapesAt(float x, float y, int32_t& firstIndex, int32_t& count) const
{
    firstIndex = -1;
    count = 0;
    if (!grouped) {
        for (int32_t i = 0; i < ShapeCount(); ++i) {
            if (shapes[size_t(i)]->ContainsPoint(TruncToInt(x), TruncToInt(y))) {
                if (firstIndex < 0)
                    firstIndex = i;
                ++count;
            }
        }
        return count > 0;
    }
    bool result = false;
    for (const AreaContour& c : area) {
        const size_t n = c.vertices.size();
        bool inside = false;
        for (size_t k = 0; k < n; ++k) {
            const float xa = float(c.vertices[k].x), ya = float(c.vertices[k].y);
            const float xb = float(c.vertices[(k + 1) % n].x), yb = float(c.vertices[(k + 1) % n].y);
            // Even-odd rule: each edge to the right of the point flips inside. The half-open y
            // ranges count a vertex shared by two edges once and leave out horizontal edges, which
            // also keeps the divisor from being zero.
            if (((ya <= y && y < yb) || (yb <= y && y < ya)) && x < (xb - xa) * (y - ya) / (yb - ya) + xa)
                inside = !inside;
        }
        if (!inside)
            continue;
        // A hole overrides an outer contour already found, so the count set by that one is taken
        // back.
        if (c.hole) {
            count = 0;
            return false;
        }
        // The scan goes on after a hit because a later contour may be a hole around the same
        // point.
        count = 1;
        result = true;
    }
    return result;
}

bool ZQM_BasicZOI::IsOnOutline(int32_t x, int32_t y, int32_t& shapeIndex) const
{
    // Stays -1 for a grouped zone even when the outline is hit, since the area does not record
    // which shape an edge came from.
    shapeIndex = -1;
    if (!grouped) {
        for (int32_t i = 0; i < ShapeCount(); ++i) {
            if (shapes[size_t(i)]->IsOnOutline(x, y)) {
                shapeIndex = i;
                return true;
            }
        }
        return false;
    }
    for (const AreaContour& c : area) {
        const size_t n = c.vertices.size();
        if (n < 2)
            continue;
        for (size_t k = 1; k <= n; ++k) {
            const ContourVertex& a = c.vertices[k - 1];
            const ContourVertex& b = c.vertices[k == n ? 0 : k];
            if (EdgeHitWithin3(TruncToInt(a.x), TruncToInt(a.y), TruncToInt(b.x), TruncToInt(b.y), x, y))
                return true;
        }
    }
    return false;
}

int32_t ZQM_BasicZOI::FindShapeVertex(float x, float y, int32_t shapeIndex) const
{
    const ZQM_Shape* s = Shape(shapeIndex);
    if (!s || s->type != kArenaObjectPolygon)
        return -1;
    return s->FindVertex(x, y);
}

int32_t ZQM_BasicZOI::FindShapeHandle(int32_t x, int32_t y, int32_t shapeIndex) const
{
    const ZQM_Shape* s = Shape(shapeIndex);
    if (!s || !s->handlesShown)
        return -1;
    return s->FindHandle(x, y);
}

void ZQM_BasicZOI::HideShapeHandles()
{
    for (auto& s : shapes)
        s->handlesShown = false;
}

void ZQM_BasicZOI::DeleteShape(int32_t i)
{
    if (i < 0 || i >= ShapeCount())
        return;
    shapes.erase(shapes.begin() + i);
    // Later shapes move down one index, so a kept selection could point to another shape.
    selectedShape = -1;
    RebuildArea();
}

void ZQM_BasicZOI::DeleteAllShapes()
{
    while (!shapes.empty())
        shapes.pop_back();
    selectedShape = -1;
    RebuildArea();
}

bool ZQM_BasicZOI::SegmentCrossesOutline(float x1, float y1, float x2, float y2) const
{
    // Only a zone whose first shape is a polygon is tested; any other reports no crossing.
    if (shapes.empty() || shapes[0]->type != kArenaObjectPolygon)
        return false;
    const float dx = x2 - x1, dy = y2 - y1;
    for (const AreaContour& c : area) {
        const size_t n = c.vertices.size();
        for (size_t k = 1; k <= n && n >= 2; ++k) {
            const ContourVertex& a = c.vertices[k - 1];
            const ContourVertex& b = c.vertices[k == n ? 0 : k];
            if (SegmentTouchesEdge(x1, y1, dx, dy, float(a.x), float(a.y), float(b.x - a.x),
                                   float(b.y - a.y)))
                return true;
        }
    }
    return false;
}

namespace {

// A horizontal (or, with swapped axes, vertical) segment from a to b against
// every edge of the area, vertices truncated to 16-bit integers.
bool AxisSegmentCrosses(const AreaPolygon& area, int32_t fixed, int32_t from, int32_t to,
                        bool vertical)
{
    const int32_t lo = std::min(from, to), hi = std::max(from, to);
    for (const AreaContour& c : area) {
        const size_t n = c.vertices.size();
        for (size_t i = 0; i < n; ++i) {
            const ContourVertex& va = c.vertices[i];
            const ContourVertex& vb = c.vertices[(i + 1) % n];
            const int16_t ax = int16_t(TruncToInt(vertical ? va.y : va.x));
            const int16_t ay = int16_t(TruncToInt(vertical ? va.x : va.y));
            const int16_t bx = int16_t(TruncToInt(vertical ? vb.y : vb.x));
            const int16_t by = int16_t(TruncToInt(vertical ? vb.x : vb.y));
            // How far along the edge the fixed coordinate is reached: an edge from (10, 0) to (10,
            // 20) with fixed 5 gives t 0.25 and x 10. An edge parallel to the segment divides by
            // zero, and the infinity or NaN fails the range test.
            const double t = double(fixed - ay) / double(by - ay);
            if (t >= 0.0 && t <= 1.0) {
                const int32_t x = TruncToInt(ax + t * (bx - ax));
                // Strict on both sides, so an edge that only meets an end of the segment does not
                // count.
                if (lo < x && x < hi)
                    return true;
            }
        }
    }
    return false;
}

}  // namespace

bool ZQM_BasicZOI::RowCrossesOutline(uint32_t a, uint32_t b) const
{
    // The row's y comes from the first point alone; the second supplies just its x.
    return AxisSegmentCrosses(area, PackedPointY(a), PackedPointX(a), PackedPointX(b), false);
}

bool ZQM_BasicZOI::ColumnCrossesOutline(uint32_t a, uint32_t b) const
{
    return AxisSegmentCrosses(area, PackedPointX(a), PackedPointY(a), PackedPointY(b), true);
}

bool ZQM_BasicZOI::RectangleCrossesOutline(uint32_t topLeft, uint32_t topRight,
                                           uint32_t bottomRight, uint32_t bottomLeft) const
{
    // Only the four sides are tested, so a rectangle wholly inside or wholly outside the area
    // gives false.
    return RowCrossesOutline(topLeft, topRight) || RowCrossesOutline(bottomLeft, bottomRight) ||
           ColumnCrossesOutline(bottomLeft, topLeft) || ColumnCrossesOutline(bottomRight, topRight);
}

void ZQM_BasicZOI::DrawDynamicOutline(cv::Mat& image, uint32_t packedCentre) const
{
    if (!outlineOn || shapes.empty() || image.empty())
        return;
    // Only the size is taken from the shape; the position is the caller's packed centre.
    const int radius = TruncToInt(shapes[0]->halfWidth);
    if (radius < 0)
        return;
    try {
        // OpenCV takes colours as blue, green, red and rejects a thickness above 32767, hence the
        // order and the cap.
        cv::circle(image, cv::Point(PackedPointX(packedCentre), PackedPointY(packedCentre)), radius,
                   cv::Scalar(outlineColor.blue, outlineColor.green, outlineColor.red),
                   std::min(lineWidth, 32767), cv::LINE_8, 0);
    } catch (const cv::Exception&) {
        // A frame OpenCV cannot draw into stays as it is.
    }
}

ZQM_DynamicZOI::ZQM_DynamicZOI(int32_t sourceIndex_) : ZQM_BasicZOI(sourceIndex_)
{
    kind = kArenaObjectDynamicZone;
    ledNumber = -1;
    markerNumber = -1;
}

bool ZQM_DynamicZOI::IsInside(int32_t x, int32_t y) const
{
    if (grouped || shapes.empty())
        return false;
    // Asks the shape's current outline, so a circle that has moved is tested at its new place
    // without rebuilding the area.
    return shapes[0]->ContainsPoint(x, y);
}
