#include "imaging/RasterDraw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "imaging/PackedPoint.h"

namespace {

bool Drawable(int32_t x, int32_t y, const ZQM_Frame& frame)
{
    // Column 0 and row 0 are never touched.
    return x > 0 && y > 0 && x < frame.width && y < frame.height;
}

size_t PixelIndex(int32_t x, int32_t y, const ZQM_Frame& frame)
{
    return size_t(x) + size_t(y) * size_t(frame.width);
}

struct BlendTerms {
    uint16_t keep, blue, green, red;
};

BlendTerms TermsOf(uint32_t argb)
{
    const uint16_t a = uint16_t((argb >> 24) & 0xFF);
    return BlendTerms{uint16_t(255 - a), uint16_t(a * (argb & 0xFF)),
                      uint16_t(a * ((argb >> 8) & 0xFF)), uint16_t(a * ((argb >> 16) & 0xFF))};
}

// The Bresenham walk shared by the blended and the counted lines.
template <typename Plot>
void WalkLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Plot plot)
{
    const int32_t dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    const int32_t sx = x2 >= x1 ? 1 : -1, sy = y2 >= y1 ? 1 : -1;
    int32_t x = x1, y = y1;
    if (dx < dy) {
        int32_t e = 2 * dx - dy;
        for (int32_t k = 0; k <= dy; ++k) {
            plot(x, y);
            y += sy;
            if (e >= 1) {
                x += sx;
                e += 2 * dx - 2 * dy;
            } else {
                e += 2 * dx;
            }
        }
    } else {
        int32_t e = 2 * dy - dx;
        for (int32_t k = 0; k <= dx; ++k) {
            plot(x, y);
            x += sx;
            if (e >= 1) {
                y += sy;
                e += 2 * dy - 2 * dx;
            } else {
                e += 2 * dy;
            }
        }
    }
}

// Pass k of a thick line, shifted k pixels to the right-hand side of the
// direction (image y grows downwards).
template <typename Line>
void WalkThick(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t n, Line line)
{
    const bool mostlyHorizontal = std::abs(x2 - x1) > std::abs(y2 - y1);
    for (int32_t k = 0; k < n; ++k) {
        if (mostlyHorizontal) {
            const int32_t s = x2 >= x1 ? k : -k;
            line(x1, y1 + s, x2, y2 + s);
        } else {
            const int32_t s = y2 < y1 ? k : -k;
            line(x1 + s, y1, x2 + s, y2);
        }
    }
}

}  // namespace

RasterDraw::RasterDraw() : m_buckets(kMaxBuckets), m_active(kMaxActiveEdges) {}

void RasterDraw::BlendPixel(int32_t x, int32_t y, const ZQM_Frame& frame, uint8_t* destination,
                            const uint8_t* background, uint16_t keep, uint16_t addBlue,
                            uint16_t addGreen, uint16_t addRed)
{
    if (!destination || !Drawable(x, y, frame))
        return;
    const size_t at = PixelIndex(x, y, frame) * 4;
    uint8_t* d = destination + at;
    const uint8_t* s = background ? background + at : d;
    const uint32_t b = (uint32_t(addBlue) + uint32_t(keep) * s[0]) >> 8;
    const uint32_t g = (uint32_t(addGreen) + uint32_t(keep) * s[1]) >> 8;
    const uint32_t r = (uint32_t(addRed) + uint32_t(keep) * s[2]) >> 8;
    d[0] = uint8_t(b);
    d[1] = uint8_t(g);
    d[2] = uint8_t(r);
}

void RasterDraw::PutCountedPixel(int32_t x, int32_t y, const ZQM_Frame& frame,
                                 uint8_t* colourImage, int16_t* counterImage, uint8_t red,
                                 uint8_t green, uint8_t blue)
{
    if (!colourImage || !Drawable(x, y, frame))
        return;
    const size_t i = PixelIndex(x, y, frame);
    uint8_t* p = colourImage + i * 4;
    if (!counterImage) {
        p[0] = blue;
        p[1] = green;
        p[2] = red;
        return;
    }
    if (red != 0 || green != 0 || blue != 0) {
        ++counterImage[i];
        p[0] = blue;
        p[1] = green;
        p[2] = red;
    } else if (--counterImage[i] == 0) {
        p[0] = p[1] = p[2] = 0;
    }
}

void RasterDraw::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const ZQM_Frame& frame,
                          uint8_t* destination, const uint8_t* background, uint16_t keep,
                          uint16_t addBlue, uint16_t addGreen, uint16_t addRed)
{
    WalkLine(x1, y1, x2, y2, [&](int32_t x, int32_t y) {
        BlendPixel(x, y, frame, destination, background, keep, addBlue, addGreen, addRed);
    });
}

void RasterDraw::DrawCountedLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                 const ZQM_Frame& frame, uint8_t* colourImage,
                                 int16_t* counterImage, uint32_t colour)
{
    const uint8_t r = uint8_t(colour >> 16), g = uint8_t(colour >> 8), b = uint8_t(colour);
    WalkLine(x1, y1, x2, y2, [&](int32_t x, int32_t y) {
        PutCountedPixel(x, y, frame, colourImage, counterImage, r, g, b);
    });
}

void RasterDraw::DrawThickLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                               const ZQM_Frame& frame, uint8_t* destination,
                               const uint8_t* background, int32_t thickness, uint32_t colour)
{
    const BlendTerms t = TermsOf(colour);
    WalkThick(x1, y1, x2, y2, thickness, [&](int32_t ax, int32_t ay, int32_t bx, int32_t by) {
        DrawLine(ax, ay, bx, by, frame, destination, background, t.keep, t.blue, t.green, t.red);
    });
}

void RasterDraw::DrawCountedThickLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                      const ZQM_Frame& frame, uint8_t* colourImage,
                                      int16_t* counterImage, int32_t thickness, uint32_t colour)
{
    WalkThick(x1, y1, x2, y2, thickness, [&](int32_t ax, int32_t ay, int32_t bx, int32_t by) {
        DrawCountedLine(ax, ay, bx, by, frame, colourImage, counterImage, colour);
    });
}

void RasterDraw::PlotCirclePoints8(int32_t x, int32_t y, int32_t cx, int32_t cy,
                                   const ZQM_Frame& frame, uint8_t* destination,
                                   const uint8_t* background, uint16_t keep, uint16_t addBlue,
                                   uint16_t addGreen, uint16_t addRed)
{
    const int32_t pts[8][2] = {{cx + x, cy + y}, {cx + y, cy + x}, {cx + y, cy - x},
                               {cx + x, cy - y}, {cx - x, cy - y}, {cx - y, cy - x},
                               {cx - y, cy + x}, {cx - x, cy + y}};
    for (const auto& p : pts)
        BlendPixel(p[0], p[1], frame, destination, background, keep, addBlue, addGreen, addRed);
}

namespace {

// The midpoint steps of a circle of radius r: visit(x, y) for every step after
// the first point (0, r).
template <typename Visit>
void MidpointSteps(int32_t r, Visit visit)
{
    int32_t x = 0, y = r, d = 1 - r, s = 5 - 2 * r;
    while (y > x) {
        if (d >= 0) {
            y -= 1;
            d += s;
            s += 4;
        } else {
            d += 2 * x + 3;
            s += 2;
        }
        x += 1;
        visit(x, y);
    }
}

}  // namespace

void RasterDraw::DrawCircle(int32_t cx, int32_t cy, int32_t radius, const ZQM_Frame& frame,
                            uint8_t* destination, const uint8_t* background, uint16_t keep,
                            uint16_t addBlue, uint16_t addGreen, uint16_t addRed)
{
    PlotCirclePoints8(0, radius, cx, cy, frame, destination, background, keep, addBlue, addGreen,
                      addRed);
    MidpointSteps(radius, [&](int32_t x, int32_t y) {
        PlotCirclePoints8(x, y, cx, cy, frame, destination, background, keep, addBlue, addGreen,
                          addRed);
    });
}

void RasterDraw::DrawThickCircle(int32_t cx, int32_t cy, int32_t radius, const ZQM_Frame& frame,
                                 uint8_t* destination, const uint8_t* background,
                                 int32_t thickness, uint16_t keep, uint16_t addBlue,
                                 uint16_t addGreen, uint16_t addRed)
{
    const int32_t n = std::min(thickness, radius);
    for (int32_t j = 0; j < n; ++j)
        PlotCirclePoints8(-j, radius - j, cx, cy, frame, destination, background, keep, addBlue,
                          addGreen, addRed);
    MidpointSteps(radius, [&](int32_t x, int32_t y) {
        for (int32_t j = 0; j < n; ++j)
            PlotCirclePoints8(x - j, y - j, cx, cy, frame, destination, background, keep, addBlue,
                              addGreen, addRed);
    });
}

void RasterDraw::DrawRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                               const ZQM_Frame& frame, uint8_t* destination,
                               const uint8_t* background, int32_t thickness, uint32_t colour)
{
    DrawThickLine(x1, y1, x2, y1, frame, destination, background, thickness, colour);
    DrawThickLine(x2, y1, x2, y2, frame, destination, background, thickness, colour);
    DrawThickLine(x2, y2, x1, y2, frame, destination, background, thickness, colour);
    DrawThickLine(x1, y2, x1, y1, frame, destination, background, thickness, colour);
}

void RasterDraw::DrawSegmentEndMarkers(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                       uint8_t* destination, const uint8_t* background,
                                       const ZQM_Frame& frame, uint32_t colour, int32_t f)
{
    if (std::abs(y2 - y1) < std::abs(x2 - x1)) {
        const int32_t s = x1 < x2 ? f : (x1 > x2 ? -f : 0);
        y1 += s;
        y2 += s;
    } else {
        const int32_t s = y2 < y1 ? f : (y2 > y1 ? -f : 0);
        x1 += s;
        x2 += s;
    }
    for (const auto& end : {std::pair{x1, y1}, std::pair{x2, y2}})
        for (int32_t h : {4, 5})
            DrawRectangle(end.first - h, end.second - h, end.first + h, end.second + h, frame,
                          destination, background, 1, colour);
}

int RasterDraw::BuildEdgeTable(int32_t count, const uint32_t* points)
{
    m_edgesNotTaken = 0;
    m_bucketCount = 0;
    if (count < 3 || points == nullptr)
        return 1;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t a = points[i == 0 ? count - 1 : i - 1];
        const uint32_t b = points[i];
        int32_t ax = PackedPointX(a), ay = PackedPointY(a);
        int32_t bx = PackedPointX(b), by = PackedPointY(b);
        if (ay == by)
            continue;  // horizontal edges take no part
        if (by < ay) {
            std::swap(ax, bx);
            std::swap(ay, by);
        }
        // (ax, ay) is now the top end.
        int32_t k = 0;
        while (k < m_bucketCount && m_buckets[size_t(k)].y != ay)
            ++k;
        if (k == m_bucketCount) {
            if (m_bucketCount == kMaxBuckets)
                return 2;
            m_buckets[size_t(k)].y = ay;
            m_buckets[size_t(k)].count = 0;
            ++m_bucketCount;
        }
        Bucket& bucket = m_buckets[size_t(k)];
        if (bucket.count == kMaxEdgesPerBucket)
            return 1;
        bucket.edges[bucket.count++] = Edge{by, ax, bx - ax, by - ay, ax};
        ++m_edgesNotTaken;
    }
    std::sort(m_buckets.begin(), m_buckets.begin() + m_bucketCount,
              [](const Bucket& l, const Bucket& r) { return l.y < r.y; });
    return 0;
}

int RasterDraw::FillPolygon(int32_t count, const uint32_t* points, uint8_t* destination,
                            const uint8_t* background, const ZQM_Frame& frame, uint16_t keep,
                            uint16_t addBlue, uint16_t addGreen, uint16_t addRed)
{
    const int built = BuildEdgeTable(count, points);
    if (built != 0) {
        std::fputs(built == 1   ? "Edge List capacity exceeded!\n"
                   : built == 2 ? "Edge Table capacity exceeded!\n"
                                : "Bug in createET?????\n",
                   stderr);
        return 0;
    }
    if (m_bucketCount == 0)
        return 1;  // only horizontal edges: nothing to fill
    // A single bucket (every non-horizontal edge starting on one row, as for
    // an axis-aligned rectangle) is filled like any other table.
    m_activeCount = 0;
    int32_t next = 0;
    int32_t y = m_buckets[0].y;
    for (;;) {
        bool changed = false;
        if (next < m_bucketCount && m_buckets[size_t(next)].y == y) {
            const Bucket& bucket = m_buckets[size_t(next)];
            for (int32_t e = 0; e < bucket.count; ++e) {
                if (m_activeCount < kMaxActiveEdges)
                    m_active[size_t(m_activeCount++)] = bucket.edges[e];
            }
            m_edgesNotTaken -= bucket.count;
            changed = true;
            ++next;
        }
        int32_t kept = 0;
        for (int32_t e = 0; e < m_activeCount; ++e) {
            if (m_active[size_t(e)].yMax == y) {
                changed = true;
                continue;
            }
            m_active[size_t(kept++)] = m_active[size_t(e)];
        }
        m_activeCount = kept;
        if (changed)
            std::sort(m_active.begin(), m_active.begin() + m_activeCount,
                      [](const Edge& l, const Edge& r) {
                          return l.x != r.x ? l.x < r.x : l.dx < r.dx;
                      });
        if (m_activeCount % 2 != 0) {
            std::fputs("weird, odd number of edges in AET!\n", stderr);
            return 0;
        }
        for (int32_t e = 0; e + 1 < m_activeCount; e += 2) {
            Edge& first = m_active[size_t(e)];
            Edge& second = m_active[size_t(e + 1)];
            for (int32_t x = first.currentX; x <= second.currentX; ++x)
                BlendPixel(x, y, frame, destination, background, keep, addBlue, addGreen, addRed);
            auto xAtNextRow = [y](const Edge& edge) {
                const int32_t top = edge.yMax - edge.dy;
                return double(edge.x) + double(edge.dx) * double(y + 1 - top) / double(edge.dy);
            };
            first.currentX = int32_t(std::ceil(xAtNextRow(first)));
            second.currentX = int32_t(std::floor(xAtNextRow(second)));
        }
        ++y;
        if (m_edgesNotTaken <= 0 && m_activeCount == 0)
            return 1;
    }
}

float IntersectLines(float& x, float& y, double a1, double b1, double c1, double a2, double b2,
                     double c2)
{
    const double d = a1 * b2 - a2 * b1;
    if (d == 0)
        return 0;
    x = float((b1 * c2 - b2 * c1) / d);
    y = float((a2 * c1 - a1 * c2) / d);
    return float(std::fabs(d));
}

namespace {

// Running means of x, y, x^2, y^2 and x*y over a run of contour points.
struct RunningMoments {
    double mx = 0, my = 0, mxx = 0, myy = 0, mxy = 0;
    int k = 0;
    void Add(double x, double y)
    {
        ++k;
        mx += (x - mx) / k;
        my += (y - my) / k;
        mxx += (x * x - mxx) / k;
        myy += (y * y - myy) / k;
        mxy += (x * y - mxy) / k;
    }
};

// The line through the run's points with the smaller spread along its
// normal; the spread is the residual.
ContourCornerFinder::Line FitLine(const RunningMoments& m, double& residual)
{
    const double vx = m.mxx - m.mx * m.mx;
    const double vy = m.myy - m.my * m.my;
    const double c = m.mxy - m.mx * m.my;
    double n[2][2];
    if (c == 0) {
        n[0][0] = 1, n[0][1] = 0;
        n[1][0] = 0, n[1][1] = 1;
    } else {
        const double t = vx + vy;
        const double g = std::sqrt(std::max(0.0, t * t - 4 * (vx * vy - c * c)));
        for (int i = 0; i < 2; ++i) {
            const double q = ((i == 0 ? t + g : t - g) / 2 - vx) / c;
            const double len = std::sqrt(1 + q * q);
            n[i][0] = 1 / len;
            n[i][1] = q / len;
        }
    }
    double spread[2];
    for (int i = 0; i < 2; ++i)
        spread[i] = n[i][0] * n[i][0] * vx + n[i][1] * n[i][1] * vy + 2 * n[i][0] * n[i][1] * c;
    const int pick = spread[0] < spread[1] ? 0 : 1;  // the second on a tie
    residual = spread[pick];
    return ContourCornerFinder::Line{n[pick][0], n[pick][1],
                                     -(n[pick][0] * m.mx + n[pick][1] * m.my)};
}

}  // namespace

void ContourCornerFinder::FindCorners(const std::vector<uint32_t>& contour,
                                      std::vector<uint32_t>& corners, double varianceThreshold,
                                      double minimumDeterminant)
{
    corners.clear();
    m_pointCount = static_cast<int32_t>(contour.size());
    m_lines.assign(contour.size(), Line{0, 0, 0});
    m_lineCount = 0;
    m_cornerCount = 0;
    const int32_t p = m_pointCount;
    if (p < 2)
        return;

    int32_t start = 0;
    while (start < p - 1) {
        RunningMoments moments;
        Line current{0, 0, 0}, previous{0, 0, 0};
        int32_t stop = start;
        for (int32_t i = start; i < p; ++i) {
            moments.Add(PackedPointX(contour[size_t(i)]), PackedPointY(contour[size_t(i)]));
            stop = i;
            if (moments.k >= 2) {
                previous = current;
                double residual = 0;
                current = FitLine(moments, residual);
                if (residual > varianceThreshold)
                    break;
            }
        }
        // Keep the line before the stopping point, ending there; a run that
        // stopped at its first or second point keeps its own line so that the
        // next run always starts further on.
        int32_t end;
        Line kept;
        if (stop - start <= 1) {
            kept = current;
            end = stop;
        } else {
            kept = previous;
            end = stop - 1;
        }
        if (m_lineCount < p)
            m_lines[size_t(m_lineCount++)] = kept;
        start = std::max(end, start + 1);
    }

    for (int32_t i = 0; i < m_lineCount && m_lineCount >= 2; ++i) {
        const Line& a = m_lines[size_t(i)];
        const Line& b = m_lines[size_t(i + 1 == m_lineCount ? 0 : i + 1)];
        float x = 0, y = 0;
        float det = IntersectLines(x, y, a.a, a.b, a.c, b.a, b.b, b.c);
        if (std::isnan(det))
            det = 0;
        if (det > minimumDeterminant) {
            corners.push_back(PackPoint(TruncToInt(x), TruncToInt(y)));
            ++m_cornerCount;
        }
    }
}
