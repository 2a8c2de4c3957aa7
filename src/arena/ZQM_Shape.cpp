/*
 * Holds a shape as centre, half sizes and angle, derives its outline and handles from them, and
 * tests points and segments against the result. ApplyUnitPoints turns points of a unit form into
 * image vertices; circles, ellipses and rectangles keep fixed unit points for it. A freehand shape
 * first collects points in image coordinates, which NormalizePoints converts to unit points before
 * RecomputeGeometry can fill the outline. Editing a vertex runs the other way: SetVertex changes
 * the outline and refits the box and unit points to it.
 */
#include "arena/ZQM_Shape.h"

#include <algorithm>
#include <cmath>

#include "tracking/ZQM_VisualizStruct.h"

namespace {

enum class SegmentHit { None, Cross, Parallel };

struct Vec2f {
    float x, y;
};

// Segment P->P+d against Q->Q+e in single precision, ends included. Parallel
// segments (zero denominator) are reported apart: the callers stop their scan
// there.
SegmentHit TestSegments(Vec2f p, Vec2f d, Vec2f q, Vec2f e)
{
    // Cross product of the two directions, zero when they are parallel. For P (0, 0), d (10, 0)
    // and Q (5, -5), e (0, 10) it is 100, and t and u both come out as 0.5, so the segments cross
    // at their middles.
    const float den = e.y * d.x - e.x * d.y;
    if (den == 0.0f)
        return SegmentHit::Parallel;
    const float t = ((q.x - p.x) * e.y - (q.y - p.y) * e.x) / den;
    const float u = ((p.x - q.x) * d.y - (p.y - q.y) * d.x) / (-den);
    if (t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f)
        return SegmentHit::Cross;
    return SegmentHit::None;
}

// For the self-intersection checks: a parallel segment crosses only when it
// lies on the same line and shares a stretch or an end with the tested one
// ("ends count"); any other parallel segment cannot cross, and the scan goes
// on to the next one, so a crossing further on is still found.
bool ParallelSegmentsTouch(Vec2f p, Vec2f d, Vec2f q, Vec2f e)
{
    const float dd = d.x * d.x + d.y * d.y;
    if (dd == 0.0f)
        return false;  // a zero-length tested segment has no line to share
    const Vec2f w{q.x - p.x, q.y - p.y};
    // The cross product of the offset with d is zero only when Q lies on the tested segment's
    // line; the comparison is exact, without tolerance.
    if (w.x * d.y - w.y * d.x != 0.0f)
        return false;  // parallel, on another line
    // Both ends of the other segment are expressed as fractions of d, where 0..1 is the tested
    // segment. With P (0, 0), d (10, 0), Q (10, 0) and e (5, 0) they are 1 and 1.5, which touch
    // the range at 1; starting at x 11 gives 1.1 and no contact.
    const float t0 = (w.x * d.x + w.y * d.y) / dd;
    const float t1 = ((w.x + e.x) * d.x + (w.y + e.y) * d.y) / dd;
    // The two fractions are sorted first because e may run against d.
    return std::max(std::min(t0, t1), 0.0f) <= std::min(std::max(t0, t1), 1.0f);
}

bool SegmentsCrossForShape(Vec2f p, Vec2f d, Vec2f q, Vec2f e)
{
    const SegmentHit hit = TestSegments(p, d, q, e);
    if (hit == SegmentHit::Parallel)
        return ParallelSegmentsTouch(p, d, q, e);
    return hit == SegmentHit::Cross;
}

Vec2f VertexF(const std::vector<ContourVertex>& v, size_t i)
{
    return Vec2f{float(v[i].x), float(v[i].y)};
}

const ZQM_VisualizStruct& VisualizOf(int32_t sourceIndex)
{
    // Shapes look up their display settings by source index themselves, with the same fallback to
    // defaults that zones use.
    static const ZQM_VisualizStruct defaults;
    const ZQM_VisualizStruct* row = VisualizRow(sourceIndex);
    return row ? *row : defaults;
}

}  // namespace

// Only stores the values. The circle, ellipse and rectangle constructors compute the geometry
// themselves once their unit points exist.
ZQM_Shape::ZQM_Shape(int32_t type_, int32_t sourceIndex_, float centreX_, float centreY_,
                     float halfWidth_, float halfHeight_, float angle_, int32_t operation_,
                     int32_t zoneNumber_, int32_t lineWidth_)
    : type(type_),
      centreX(centreX_),
      centreY(centreY_),
      angle(angle_),
      zoneNumber(zoneNumber_),
      lineWidth(lineWidth_),
      handleSize(4),
      sourceIndex(sourceIndex_),
      operation(operation_),
      halfWidth(halfWidth_),
      halfHeight(halfHeight_)
{
}

void ZQM_Shape::Scale(float sx, float sy)
{
    // Small results are raised to 1: a half width of 3 scaled by 0.25 would be 0.75 and becomes 1.
    // This keeps both half sizes above zero for the ratios computed from them.
    auto atLeastOne = [](float v) { return v < 1.0f ? 1.0f : v; };
    centreX = atLeastOne(centreX * sx);
    centreY = atLeastOne(centreY * sy);
    halfWidth = atLeastOne(halfWidth * sx);
    halfHeight = atLeastOne(halfHeight * sy);
    RecomputeGeometry();
}

// Scales, rotates and then moves the unit points. At angle 0, with half sizes 20 and 10 and centre
// (100, 50), the unit point (1, 1) lands on (120, 60). The half sizes, centre and angle must be
// set before the call.
void ZQM_Shape::ApplyUnitPoints(const std::vector<Point3f>& unitPoints)
{
    const Matrix3 s = MakeScaleMatrix(halfWidth, halfHeight);
    const Matrix3 r = MakeRotationMatrix(angle);
    const Matrix3 t = MakeTranslationMatrix(centreX, centreY);
    const Matrix3 rt = MultiplyMatrices(r, t);
    forwardTransform = MultiplyMatrices(s, rt);

    unitPointCount = static_cast<int32_t>(unitPoints.size());
    outline.resize(unitPoints.size());
    for (size_t k = 0; k < unitPoints.size(); ++k) {
        const Point3f p = TransformPoint(forwardTransform, unitPoints[k].x, unitPoints[k].y,
                                         unitPoints[k].w);
        outline[k] = ContourVertex{p.x, p.y};
    }

    // Undoes the move and the rotation but not the size: only y is stretched, by halfWidth /
    // halfHeight, so an ellipse maps to a circle of radius halfWidth around the origin. With the
    // half sizes 20 and 10 above, (100, 60) maps to (0, 20).
    const Matrix3 ti = MakeTranslationMatrix(-centreX, -centreY);
    const Matrix3 ri = MakeRotationMatrix(-angle);
    const Matrix3 si = halfHeight > 0 ? MakeScaleMatrix(1.0f, halfWidth / halfHeight)
                                      : MakeScaleMatrix(1.0f, 1.0f);
    inverseTransform = MultiplyMatrices(MultiplyMatrices(ti, ri), si);

    // Gets the transform without scaling, so the handle margin stays the same number of pixels
    // whatever the shape's size.
    ComputeHandles(halfWidth, halfHeight, rt);
}

void ZQM_Shape::ComputeHandles(float w, float h, const Matrix3& rotateTranslate)
{
    // The handles sit outside the box by the handle size: half sizes 20 and 10 with size 4 put the
    // first at (-24, -14) before rotation. Their order, corners and edge middles in turn, defines
    // the index that FindHandle returns.
    const float e = float(handleSize);
    const float local[8][2] = {{-(w + e), -(h + e)}, {0, -(h + e)}, {w + e, -(h + e)},
                               {w + e, 0},           {w + e, h + e}, {0, h + e},
                               {-(w + e), h + e},    {-(w + e), 0}};
    for (int k = 0; k < 8; ++k)
        handles[k] = TransformPoint(rotateTranslate, local[k][0], local[k][1], 1.0f);
}

void ZQM_Shape::Draw(const PixelBuffer& image, int32_t width, int32_t height, int32_t lineWidth_,
                     uint32_t colour, bool half) const
{
    const size_t n = outline.size();
    if (n < 2)
        return;
    // The step with k equal to n joins the last vertex to the first; the outline does not repeat
    // its first vertex.
    for (size_t k = 1; k <= n; ++k) {
        const ContourVertex& a = outline[k - 1];
        const ContourVertex& b = outline[k == n ? 0 : k];
        DrawThickLine(TruncToInt(a.x), TruncToInt(a.y), TruncToInt(b.x), TruncToInt(b.y), image,
                      width, height, lineWidth_, colour, half);
    }
}

void ZQM_Shape::DrawHandles(const PixelBuffer& image, int32_t width, int32_t height,
                            bool half) const
{
    const ZQM_VisualizStruct& vis = VisualizOf(sourceIndex);
    for (const Point3f& h : handles)
        DrawHandleDisc(h.x, h.y, image, width, height, vis.handleColor.Pixel(), handleSize, half,
                       vis.handleInteriorColor.Pixel());
}

bool ZQM_Shape::GetVertex(int32_t i, float& x, float& y) const
{
    // On a bad index x and y are left as the caller had them.
    if (i < 0 || i >= VertexCount())
        return false;
    x = float(outline[size_t(i)].x);
    y = float(outline[size_t(i)].y);
    return true;
}

QString ZQM_Shape::GetTypeName() const
{
    switch (type) {
    case kArenaObjectCircle: return QStringLiteral("Circle");
    case kArenaObjectEllipse: return QStringLiteral("Ellipse");
    case kArenaObjectRectangle: return QStringLiteral("Rectangle");
    case kArenaObjectPolygon: return QStringLiteral("Polygon");
    default: return QStringLiteral("N/A");
    }
}

bool ZQM_Shape::IsOnOutline(int32_t x, int32_t y) const
{
    const size_t n = outline.size();
    if (n < 2)
        return false;
    for (size_t k = 1; k <= n; ++k) {
        const ContourVertex& a = outline[k - 1];
        const ContourVertex& b = outline[k == n ? 0 : k];
        if (EdgeHitWithin3(TruncToInt(a.x), TruncToInt(a.y), TruncToInt(b.x), TruncToInt(b.y), x,
                           y))
            return true;
    }
    return false;
}

// Treats slanted, horizontal and vertical edges separately, because the slope exists only when the
// x values differ. An edge whose ends coincide is never hit.
bool EdgeHitWithin3(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x, int32_t y)
{
    if (x0 != x1 && y0 != y1) {
        // The distance is measured vertically, not perpendicular to the edge.
        const float k = float(double(y0 - y1) / double(x0 - x1));
        // Height of the edge at the tested x. For an edge from (0, 0) to (10, 20) and x 5 it is
        // 10, so y 13 is a hit and y 14 is not.
        const float yl = float(y1) - float(x1) * k + float(x) * k;
        if (std::fabs(yl - float(y)) > 3.0f)
            return false;
        // Keeping this height between the ends also keeps x within the edge, so x needs no test of
        // its own.
        if (y1 <= y0)
            return float(y1) <= yl && yl <= float(y0);
        return float(y0) < yl && yl < float(y1);
    }
    if (y0 == y1 && x0 != x1) {
        if (std::abs(y - y1) > 3)
            return false;
        // Whether the ends count depends on the edge's direction: running towards larger x they
        // are left out, otherwise they are included. The other two cases do the same with y.
        return x1 > x0 ? (x0 < x && x < x1) : (x1 <= x && x <= x0);
    }
    if (x0 == x1 && y0 != y1) {
        if (std::abs(x - x1) > 3)
            return false;
        return y1 <= y0 ? (y1 <= y && y <= y0) : (y0 < y && y < y1);
    }
    return false;
}

bool ZQM_Shape::ContainsPoint(int32_t x, int32_t y) const
{
    return ContourContainsPoint(outline, x, y);
}

int32_t ZQM_Shape::FindVertex(float x, float y) const
{
    // Searches a square, not a circle, and returns the first match rather than the nearest. A
    // distance of exactly 4 misses here but still hits in FindHandle.
    for (size_t i = 0; i < outline.size(); ++i)
        if (std::fabs(outline[i].x - x) < 4.0 && std::fabs(outline[i].y - y) < 4.0)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t ZQM_Shape::FindHandle(int32_t x, int32_t y) const
{
    // Does not look at handlesShown; FindShapeHandle checks that before calling.
    for (int k = 0; k < 8; ++k) {
        const int32_t hx = TruncToInt(handles[k].x), hy = TruncToInt(handles[k].y);
        if (std::abs(hx - x) <= 4 && std::abs(hy - y) <= 4)
            return k;
    }
    return -1;
}

bool ZQM_Shape::VertexDiffers(int32_t x, int32_t y, int32_t i) const
{
    if (i < 0 || i >= VertexCount())
        return false;
    const ContourVertex& v = outline[size_t(i)];
    // A move of exactly one pixel on either axis still counts as the same position.
    return std::fabs(v.x - x) > 1.0 || std::fabs(v.y - y) > 1.0;
}

// Checks the two edges that meet at vertex i against the rest of the outline, which is enough
// after moving that one vertex. In a triangle every other edge shares a vertex with the tested
// one, so the result is false.
bool ZQM_Shape::VertexEdgesCross(int32_t i) const
{
    const int32_t n = VertexCount();
    if (i < 0 || i >= n)
        return false;
    const int32_t last = n - 1;
    const int32_t tested[2][2] = {{i, i == last ? 0 : i + 1}, {i == 0 ? last : i - 1, i}};
    for (const auto& seg : tested) {
        const Vec2f p = VertexF(outline, size_t(seg[0]));
        const Vec2f pb = VertexF(outline, size_t(seg[1]));
        const Vec2f d{pb.x - p.x, pb.y - p.y};
        for (int32_t j = 0; j <= last; ++j) {
            // Edge j runs from vertex j - 1 to vertex j, and edge 0 is the closing one from the
            // last vertex. With five vertices and i = 2, the tested edge 2-3 is compared with
            // edges 4-0 and 0-1.
            const int32_t a = j == 0 ? last : j - 1;
            // Neighbouring edges meet at their shared vertex, and because segment ends count as
            // crossing they would be reported every time.
            if (a == seg[0] || a == seg[1] || j == seg[0] || j == seg[1])
                continue;  // shares a vertex with the tested edge
            const Vec2f q = VertexF(outline, size_t(a));
            const Vec2f qb = VertexF(outline, size_t(j));
            if (SegmentsCrossForShape(p, d, q, Vec2f{qb.x - q.x, qb.y - q.y}))
                return true;
        }
    }
    return false;
}

bool SegmentTouchesEdge(float px, float py, float dx, float dy, float qx, float qy, float ex,
                        float ey, bool* parallel)
{
    const SegmentHit hit = TestSegments(Vec2f{px, py}, Vec2f{dx, dy}, Vec2f{qx, qy}, Vec2f{ex, ey});
    // Lets a caller tell parallel segments from a plain miss, as both return false.
    if (parallel)
        *parallel = hit == SegmentHit::Parallel;
    return hit == SegmentHit::Cross;
}

// ---- ellipse and circle ----

namespace {

std::vector<Point3f> UnitCirclePoints()
{
    std::vector<Point3f> pts(32);
    float theta = 0.0f;
    for (int k = 0; k < 32; ++k) {
        pts[size_t(k)] = Point3f{float(std::cos(double(theta))), float(std::sin(double(theta))), 1.0f};
        // One 32nd of a full turn in radians. The points run from angle 0 to one step short of the
        // full turn, since the outline is closed by its last edge.
        theta += 0.19634955f;
    }
    return pts;
}

float AspectOf(float halfWidth, float halfHeight)
{
    // Height over width, so half sizes 20 and 10 give 0.5; a width of zero or less gives 1 instead
    // of a division by zero.
    return halfWidth > 0 ? halfHeight / halfWidth : 1.0f;
}

}  // namespace

// Leaves the geometry uncomputed so that both the ellipse and the circle constructor can delegate
// here and then run their own version.
ZQM_EllipseShape::ZQM_EllipseShape(int32_t type_, int32_t sourceIndex_, float cx, float cy,
                                   float hw, float hh, float angle_, int32_t operation_,
                                   int32_t zoneNumber_, int32_t lineWidth_)
    : ZQM_Shape(type_, sourceIndex_, cx, cy, hw, hh, angle_, operation_, zoneNumber_, lineWidth_),
      unitPoints(UnitCirclePoints())
{
}

ZQM_EllipseShape::ZQM_EllipseShape(int32_t sourceIndex_, float cx, float cy, float hw, float hh,
                                   float angle_, int32_t operation_, int32_t zoneNumber_,
                                   int32_t lineWidth_)
    : ZQM_EllipseShape(kArenaObjectEllipse, sourceIndex_, cx, cy, hw, hh, angle_, operation_,
                       zoneNumber_, lineWidth_)
{
    ZQM_EllipseShape::RecomputeGeometry();
}

void ZQM_EllipseShape::RecomputeGeometry()
{
    ApplyUnitPoints(unitPoints);
    aspect = AspectOf(halfWidth, halfHeight);
}

ZQM_CircleShape::ZQM_CircleShape(int32_t sourceIndex_, float cx, float cy, float hw, float hh,
                                 float angle_, int32_t operation_, int32_t zoneNumber_,
                                 int32_t lineWidth_)
    : ZQM_EllipseShape(kArenaObjectCircle, sourceIndex_, cx, cy, hw, hh, angle_, operation_,
                       zoneNumber_, lineWidth_)
{
    // Set here because the circle's RecomputeGeometry, unlike the ellipse's, does not touch
    // aspect; it therefore keeps this value after Scale.
    aspect = AspectOf(halfWidth, halfHeight);
    ZQM_CircleShape::RecomputeGeometry();
}

void ZQM_CircleShape::RecomputeGeometry()
{
    ApplyUnitPoints(unitPoints);
}

// ---- rectangle ----

ZQM_RectangleShape::ZQM_RectangleShape(int32_t sourceIndex_, float cx, float cy, float hw,
                                       float hh, float angle_, int32_t operation_,
                                       int32_t zoneNumber_, int32_t lineWidth_)
    : ZQM_Shape(kArenaObjectRectangle, sourceIndex_, cx, cy, hw, hh, angle_, operation_,
                zoneNumber_, lineWidth_),
      unitPoints{{1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}}
{
    // With half sizes 20 and 10, centre (100, 50) and angle 0 the corners become (120, 60), (80,
    // 60), (80, 40) and (120, 40), in that order.
    ZQM_RectangleShape::RecomputeGeometry();
}

ZQM_RectangleShape::ZQM_RectangleShape(int32_t sourceIndex_, float angle_, int32_t operation_,
                                       int32_t zoneNumber_, int32_t lineWidth_)
    : ZQM_Shape(kArenaObjectPolygon, sourceIndex_, 0, 0, 0, 0, angle_, operation_, zoneNumber_,
                lineWidth_),
      unitPoints{{1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}}
{
}

void ZQM_RectangleShape::RecomputeGeometry()
{
    ApplyUnitPoints(unitPoints);
}

// ---- freehand polygon ----

ZQM_FreehandShape::ZQM_FreehandShape(int32_t sourceIndex_, float angle_, int32_t operation_,
                                     int32_t zoneNumber_, int32_t lineWidth_)
    : ZQM_RectangleShape(sourceIndex_, angle_, operation_, zoneNumber_, lineWidth_)
{
}

// Until NormalizePoints has run, points holds image coordinates, and applying the half sizes and
// centre to them would give a meaningless outline. The unit point count is what marks the change.
void ZQM_FreehandShape::RecomputeGeometry()
{
    if (unitPointCount <= 0)
        return;  // the points are not normalised yet
    std::vector<Point3f> unit(points.size());
    for (size_t k = 0; k < points.size(); ++k)
        unit[k] = Point3f{points[k].x, points[k].y, 1.0f};
    ApplyUnitPoints(unit);
}

void ZQM_FreehandShape::AddPoint(float x, float y)
{
    // Expects image coordinates while the shape is being drawn; after NormalizePoints the same
    // list holds unit coordinates.
    points.push_back(PointF{x, y});
}

bool ZQM_FreehandShape::SetPoint(int32_t i, float x, float y)
{
    if (i < 0 || size_t(i) >= points.size())
        return false;
    points[size_t(i)] = PointF{x, y};
    return true;
}

void ZQM_FreehandShape::RemoveLastPoint()
{
    if (!points.empty())
        points.pop_back();
}

namespace {
// Whether the segment from p along d crosses one of the drawn segments
// (points[j - 1], points[j]) for j = first .. last.
using FreehandPoints = std::vector<ZQM_FreehandShape::PointF>;
bool SegmentCrossesDrawnSegments(const FreehandPoints& points, const Vec2f& p, const Vec2f& d, size_t first,
                                 size_t last)
{
    // first must be at least 1 because of the j - 1 below. When first is greater than last nothing
    // is tested and the result is false.
    for (size_t j = first; j <= last; ++j) {
        const Vec2f q{points[j - 1].x, points[j - 1].y};
        const Vec2f e{points[j].x - q.x, points[j].y - q.y};
        if (SegmentsCrossForShape(p, d, q, e))
            return true;
    }
    return false;
}
}  // namespace

// The last entry of points is the one still being placed, so the new segment starts at the entry
// before it and ends at (x, y).
bool ZQM_FreehandShape::NewSegmentCrosses(int32_t x, int32_t y) const
{
    const size_t m = points.size();
    if (m < 3)
        return false;
    const Vec2f p{points[m - 2].x, points[m - 2].y};
    const Vec2f d{float(x) - p.x, float(y) - p.y};
    // Stops before the segment that ends at p, which would always touch. With five points p is
    // points[3], and segments 0-1 and 1-2 are tested.
    return SegmentCrossesDrawnSegments(points, p, d, 1, m - 3);
}

bool ZQM_FreehandShape::ClosingSegmentCrosses() const
{
    const size_t m = points.size();
    if (m < 4)
        return false;
    const size_t k = m - 2;  // the last real point
    const Vec2f p{points[k].x, points[k].y};
    const Vec2f d{points[0].x - p.x, points[0].y - p.y};
    // Leaves out the first and the last drawn segment, which share an end with the closing one.
    // With six points the closing segment runs from points[4] to points[0] and is tested against
    // 1-2 and 2-3.
    return SegmentCrossesDrawnSegments(points, p, d, 2, k - 1);
}

bool ZQM_FreehandShape::NormalizePoints()
{
    if (points.size() < 3)
        return false;
    float minX = 10000, maxX = -10000, minY = 10000, maxY = -10000;
    for (const PointF& p : points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    const float hw = (maxX - minX) / 2, hh = (maxY - minY) / 2;
    // A polygon without width or height is refused before any member changes, so the divisions
    // below have non-zero divisors.
    if (!(hw > 0) || !(hh > 0))
        return false;
    boxMinX = TruncToInt(minX);
    boxMaxX = TruncToInt(maxX);
    boxMinY = TruncToInt(minY);
    boxMaxY = TruncToInt(maxY);
    halfWidth = hw;
    halfHeight = hh;
    centreX = minX + hw;
    centreY = minY + hh;
    for (PointF& p : points)
        p = PointF{(p.x - centreX) / hw, (p.y - centreY) / hh};
    unitPointCount = static_cast<int32_t>(points.size());
    // Only sizes the outline; the vertices are zero until RecomputeGeometry fills them.
    outline.assign(points.size(), ContourVertex{});
    return true;
}

bool ZQM_FreehandShape::SetVertex(int32_t i, int32_t x, int32_t y)
{
    if (i < 0 || i >= VertexCount())
        return false;
    const ContourVertex old = outline[size_t(i)];
    // The new position is written first because the refit reads the whole outline. A failed refit
    // changes nothing itself, so putting back this one vertex restores the shape.
    outline[size_t(i)] = ContourVertex{double(x), double(y)};
    if (!RefitFromVertices()) {
        outline[size_t(i)] = old;
        return false;
    }
    return true;
}

bool ZQM_FreehandShape::RefitFromVertices()
{
    // Each vertex needs its counterpart in points, which holds once NormalizePoints has run and no
    // point was added or removed since.
    if (outline.empty() || outline.size() != points.size())
        return false;
    int32_t minX = 10000, maxX = -10000, minY = 10000, maxY = -10000;
    for (const ContourVertex& v : outline) {
        minX = std::min(minX, TruncToInt(v.x));
        maxX = std::max(maxX, TruncToInt(v.x));
        minY = std::min(minY, TruncToInt(v.y));
        maxY = std::max(maxY, TruncToInt(v.y));
    }
    // Integer halves: x from 10 to 31 gives half width 10 and centre 20, so the vertex at 31 gets
    // the unit value 1.1. Values slightly above 1 are therefore normal, and 1.1 * 10 + 20 leads
    // back to 31.
    const int32_t hw = (maxX - minX) / 2, hh = (maxY - minY) / 2;
    // A box less than two pixels wide or high has a half of 0 and is refused before anything is
    // stored.
    if (hw <= 0 || hh <= 0)
        return false;
    boxMinX = minX;
    boxMaxX = maxX;
    boxMinY = minY;
    boxMaxY = maxY;
    halfWidth = float(hw);
    halfHeight = float(hh);
    centreX = float(minX + hw);
    centreY = float(minY + hh);
    // Divides by the same halves that were just stored, so scaling the points up again gives the
    // vertices back. The transforms and handles are not updated here; RecomputeGeometry does that.
    for (size_t k = 0; k < outline.size(); ++k)
        points[k] = PointF{float((outline[k].x - double(centreX)) / double(hw)),
                           float((outline[k].y - double(centreY)) / double(hh))};
    return true;
}
