/*
 * Draws lines, discs and filled areas into a 32-bit image without writing outside it. A box
 * outline is made of thick lines, and a thick line of parallel one-pixel lines that are first
 * clipped and then drawn, with a disc at each end. Filling takes two steps that share a
 * CoverageGrid: CountContourCoverage is called for each contour and adds to the counters, then
 * FillCoveredRuns turns the totals into colours. The counters are zeroed only when the grid is
 * built, so a new fill needs a new grid.
 */
#include "arena/ArenaRaster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Negative sizes become 0 before the counters are allocated; this relies on the width and height
// being declared ahead of the two vectors, since members are initialised in declaration order.
CoverageGrid::CoverageGrid(int32_t width, int32_t height)
    : m_width(std::max(width, 0)),
      m_height(std::max(height, 0)),
      m_hole(size_t(m_width) * size_t(m_height), 0),
      m_outer(size_t(m_width) * size_t(m_height), 0)
{
}

namespace {

bool InImage(int32_t x, int32_t y, int32_t width, int32_t height)
{
    return x >= 0 && y >= 0 && x < width && y < height;
}

// The disc's row and column range, clipped to the image.
struct DiscRange {
    int32_t rowFirst, rowEnd, colFirst, colEnd;
};

// For y = 10.5 and radius 4 the rows run from 6 up to, but not including, 15. A disc wholly
// outside the image gives an empty range, so the callers' loops do nothing.
DiscRange DiscBounds(double x, double y, int32_t radius, int32_t width, int32_t height)
{
    // Rows i from trunc(y - r) while i < y + r; the same for columns.
    DiscRange r;
    r.rowFirst = std::max(TruncToInt(y - radius), 0);
    r.colFirst = std::max(TruncToInt(x - radius), 0);
    const double rowLimit = std::min(y + radius, double(height));
    const double colLimit = std::min(x + radius, double(width));
    r.rowEnd = TruncToInt(std::ceil(rowLimit));
    r.colEnd = TruncToInt(std::ceil(colLimit));
    return r;
}

}  // namespace

void DrawFilledDisc(double x, double y, const PixelBuffer& image, int32_t width, int32_t height,
                    uint32_t colour, int32_t radius)
{
    // The comparison with this square is strict, so radius 0 draws nothing and radius 1 around a
    // whole-numbered centre draws a single pixel.
    const float r2 = float(radius) * float(radius);
    const DiscRange b = DiscBounds(x, y, radius, width, height);
    for (int32_t i = b.rowFirst; i < b.rowEnd && i < y + radius; ++i) {
        for (int32_t j = b.colFirst; j < b.colEnd && j < x + radius; ++j) {
            const float dx = float(j - x), dy = float(i - y);
            if (dx * dx + dy * dy < r2)
                image.At(j, i) = colour;
        }
    }
}

void DrawHandleDisc(double x, double y, const PixelBuffer& image, int32_t width, int32_t height,
                    uint32_t rimColour, int32_t radius, bool half, uint32_t interiorColour)
{
    // Half scale shrinks the centre and the radius together; the radius is cut to a whole number,
    // so 5 becomes 2.
    if (half) {
        x *= 0.5;
        y *= 0.5;
        radius = TruncToInt(radius * 0.5);
    }
    const float r2 = float(radius) * float(radius);
    // The rim is the zone between radius - 1 and radius, as r² - (r - 1)² = 2r - 1. With radius 4
    // the limit is 7, so squared distances above 9 and below 16 take the rim colour and 9 itself
    // is still interior.
    const float rimLimit = float(2 * radius - 1);
    const DiscRange b = DiscBounds(x, y, radius, width, height);
    for (int32_t i = b.rowFirst; i < b.rowEnd && i < y + radius; ++i) {
        for (int32_t j = b.colFirst; j < b.colEnd && j < x + radius; ++j) {
            const float dx = float(j - x), dy = float(i - y);
            const float d2 = dx * dx + dy * dy;
            if (d2 < r2)
                image.At(j, i) = (r2 - d2 < rimLimit) ? rimColour : interiorColour;
        }
    }
}

// Integer error stepping along the longer axis. Checking the two ends is enough, as every pixel
// between them lies in their bounding box. From (0, 0) to (4, 2) it sets (0, 0), (1, 0), (2, 1),
// (3, 1) and (4, 2).
void DrawLineSegment(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const PixelBuffer& image,
                     int32_t width, int32_t height, uint32_t colour)
{
    if (!InImage(x0, y0, width, height) || !InImage(x1, y1, width, height))
        return;
    const int32_t dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const int32_t sx = x1 >= x0 ? 1 : -1, sy = y1 >= y0 ? 1 : -1;
    int32_t x = x0, y = y0;
    if (dx >= dy) {
        int32_t e = 2 * dy - dx;
        // The count includes dx itself so that the far end is drawn; a segment of zero length
        // still gives one pixel.
        for (int32_t k = 0; k <= dx; ++k) {
            image.At(x, y) = colour;
            if (e > 0) {
                y += sy;
                e += 2 * (dy - dx);
            } else {
                e += 2 * dy;
            }
            x += sx;
        }
    } else {
        int32_t e = 2 * dx - dy;
        for (int32_t k = 0; k <= dy; ++k) {
            image.At(x, y) = colour;
            if (e > 0) {
                x += sx;
                e += 2 * (dx - dy);
            } else {
                e += 2 * dx;
            }
            y += sy;
        }
    }
}

void ClipSegmentToImage(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1, int32_t width,
                        int32_t height)
{
    if ((x0 < 0 && x1 < 0) || (y0 < 0 && y1 < 0) || (x0 >= width - 1 && x1 >= width - 1) ||
        (y0 >= height - 1 && y1 >= height - 1)) {
        // These ends fail the image test in DrawLineSegment, so a rejected segment draws nothing
        // without a separate flag.
        x0 = y0 = x1 = y1 = -1;
        return;
    }
    if (InImage(x0, y0, width, height) && InImage(x1, y1, width, height))
        return;

    // In x: move ends left of 0 or right of the last column onto the border.
    {
        const double ddx = double(x1) - x0;
        // The line is y = g * x + l. The gradient of 1 only avoids dividing by zero: a vertical
        // segment that got this far has its column inside the image, so clipX moves neither end.
        // For a sloped one from (-10, 0) to (10, 20), g is 1 and l is 10, which moves the first
        // end to (0, 10).
        const double g = std::fabs(ddx) < 1 ? 1.0 : (double(y1) - y0) / ddx;
        const double l = y0 - x0 * g;
        auto clipX = [&](int32_t& x, int32_t& y) {
            if (x < 0) {
                x = 0;
                y = TruncToInt(std::floor(l));
            } else if (x >= width) {
                x = width - 1;
                y = TruncToInt(std::floor((width - 1) * g + l));
            }
        };
        clipX(x0, y0);
        clipX(x1, y1);
    }
    // Then the same in y on the moved ends.
    {
        // Taken again from the ends as the x step left them. A line that only passes a corner can
        // end up with x outside the image here: (-10, 5) to (5, -10) finishes with both ends at
        // (-5, 0), which DrawLineSegment then refuses.
        const double ddy = double(y1) - y0;
        const double g = std::fabs(ddy) < 1 ? 1.0 : (double(x1) - x0) / ddy;
        const double l = x0 - y0 * g;
        auto clipY = [&](int32_t& x, int32_t& y) {
            if (y < 0) {
                y = 0;
                x = TruncToInt(std::floor(l));
            } else if (y >= height) {
                y = height - 1;
                x = TruncToInt(std::floor((height - 1) * g + l));
            }
        };
        clipY(x0, y0);
        clipY(x1, y1);
    }
}

// Half scale applies to the ends only; the line width is used as given. Mostly horizontal lines
// are stacked in y, others, including exact diagonals, in x.
void DrawThickLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const PixelBuffer& image,
                   int32_t width, int32_t height, int32_t lineWidth, uint32_t colour, bool half)
{
    if (half) {
        x0 = TruncToInt(x0 * 0.5);
        y0 = TruncToInt(y0 * 0.5);
        x1 = TruncToInt(x1 * 0.5);
        y1 = TruncToInt(y1 * 0.5);
    }
    const int32_t h = lineWidth / 2;
    const bool mostlyHorizontal = std::abs(x1 - x0) > std::abs(y1 - y0);
    // The sign follows the drawing direction. An even width has one line more on one side, and
    // this puts it on the left of the direction of travel as seen on screen: for width 4 drawn
    // left to right the offsets in y are -2, -1, 0 and 1.
    int32_t s;
    if (mostlyHorizontal)
        s = x1 >= x0 ? -1 : 1;
    else
        s = y1 >= y0 ? 1 : -1;
    for (int32_t k = 0; k < lineWidth; ++k) {
        const int32_t off = s * (h - k);
        // Fresh copies for each parallel line, because clipping changes the ends it is given and
        // the next offset must start from the unclipped ones.
        int32_t ax = x0, ay = y0, bx = x1, by = y1;
        if (mostlyHorizontal) {
            ay += off;
            by += off;
        } else {
            ax += off;
            bx += off;
        }
        ClipSegmentToImage(ax, ay, bx, by, width, height);
        DrawLineSegment(ax, ay, bx, by, image, width, height, colour);
    }
    // The discs round the ends and close the notch where two thick lines meet at a corner. For
    // width 1 their radius is 0 and they draw nothing.
    DrawFilledDisc(x0, y0, image, width, height, colour, h);
    DrawFilledDisc(x1, y1, image, width, height, colour, h);
}

// The sides run clockwise on screen, so the extra line of an even width falls on the outside of
// the box on all four sides.
void DrawRectangleOutline(int32_t centreX, int32_t centreY, int32_t halfWidth, int32_t halfHeight,
                          const PixelBuffer& image, int32_t width, int32_t height,
                          int32_t lineWidth, uint32_t colour, bool half)
{
    const int32_t left = centreX - halfWidth, right = centreX + halfWidth;
    const int32_t top = centreY - halfHeight, bottom = centreY + halfHeight;
    DrawThickLine(left, top, right, top, image, width, height, lineWidth, colour, half);
    DrawThickLine(right, top, right, bottom, image, width, height, lineWidth, colour, half);
    DrawThickLine(right, bottom, left, bottom, image, width, height, lineWidth, colour, half);
    DrawThickLine(left, bottom, left, top, image, width, height, lineWidth, colour, half);
}

void CountContourCoverage(int32_t vertexCount, const ContourVertex* vertices, int32_t firstRow,
                          int32_t lastRow, int32_t width, int32_t height, CoverageGrid& grid,
                          bool hole)
{
    if (vertexCount < 2 || vertices == nullptr || width <= 0 || height <= 0)
        return;
    // The grid may be smaller than the image it was asked for; never count
    // outside it.
    width = std::min(width, grid.Width());
    height = std::min(height, grid.Height());
    const int32_t rowFirst = std::max(firstRow, 0);
    const int32_t rowLast = std::min(lastRow, height - 1);
    std::vector<int32_t> crossings;
    crossings.reserve(size_t(vertexCount));
    for (int32_t r = rowFirst; r <= rowLast; ++r) {
        crossings.clear();
        for (int32_t k = 0; k < vertexCount; ++k) {
            const ContourVertex& a = vertices[k == 0 ? vertexCount - 1 : k - 1];
            const ContourVertex& b = vertices[k];
            // Open at the upper end and closed at the lower one, so a vertex where the outline
            // passes through the scan line counts once, and a peak or dip counts not at all or
            // twice. That keeps the crossings paired. It also leaves out horizontal edges, which
            // would divide by zero.
            if (std::min(a.y, b.y) < r && r <= std::max(a.y, b.y))
                crossings.push_back(TruncToInt((r - b.y) / (a.y - b.y) * (a.x - b.x) + b.x));
        }
        std::sort(crossings.begin(), crossings.end());
        for (size_t p = 0; p + 1 < crossings.size(); p += 2) {
            int32_t start = crossings[p], end = crossings[p + 1];
            // The crossings are sorted, so the pairs that follow start beyond the right edge too.
            if (start >= width)
                break;
            if (end <= 0)
                continue;
            start = std::max(start, 0);
            end = std::min(end, width - 1);
            if (r <= 0 || r >= height)
                continue;
            // Counting starts at column 1 and, by the test above, at row 1, the same first row and
            // column that FillCoveredRuns paints from.
            start = std::clamp(start, 1, std::max(width - 1, 1));
            end = std::clamp(end, 1, std::max(width - 1, 1));
            if (start > end)
                std::swap(start, end);
            // The clamp has just produced column 1, which a one-column grid does not have.
            if (width < 2)
                continue;
            for (int32_t c = start; c <= end; ++c) {
                if (hole)
                    ++grid.Hole(c, r);
                else
                    ++grid.Outer(c, r);
            }
        }
    }
}

// Groups neighbouring pixels with equal counters into runs and fills each run at once. Pixels with
// both counters at 0 keep what the image already holds.
void FillCoveredRuns(const CoverageGrid& grid, const PixelBuffer& image, int32_t width,
                     int32_t height, uint32_t fillColour, uint32_t backgroundColour)
{
    width = std::min(width, grid.Width());
    height = std::min(height, grid.Height());
    for (int32_t r = 1; r < height; ++r) {
        int32_t c = 0;
        while (c < width) {
            const int32_t holeCount = grid.Hole(c, r), outerCount = grid.Outer(c, r);
            int32_t runEnd = c + 1;
            while (runEnd < width && grid.Hole(runEnd, r) == holeCount &&
                   grid.Outer(runEnd, r) == outerCount)
                ++runEnd;
            if (holeCount != 0 || outerCount != 0) {
                const int32_t first = std::max(c, 1);
                const int32_t last = std::min(runEnd - 1, width - 1);
                if (first <= last) {
                    uint32_t* row = &image.At(0, r - 1);
                    // A hole cancels one outer contour: one outer and one hole give the
                    // background, while two outers and one hole still give the fill colour.
                    std::fill(row + first, row + last + 1,
                              holeCount >= outerCount ? backgroundColour : fillColour);
                }
            }
            c = runEnd;
        }
    }
}
