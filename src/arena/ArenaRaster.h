// Drawing primitives of the arena layer: lines with clipping, filled and
// handle discs, and a coverage-counting scan-line fill that honours holes.
// Shapes and zones draw with these into a 32-bit tile of the video view; the
// tracking workspace counts coverage the same way for its arena mask.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "arena/ArenaGeometry.h"

// A 32-bit pixel image: row stride in bytes and the first pixel. Width and
// height travel beside it. Pixel (x, y) is element (y * stride) / 4 + x.
struct PixelBuffer {
    int32_t stride = 0;
    uint32_t* pixels = nullptr;
    uint32_t& At(int32_t x, int32_t y) const { return pixels[(y * stride) / 4 + x]; }
};

// Two counters per pixel (hole count, outer count), zeroed at construction.
class CoverageGrid {
public:
    CoverageGrid(int32_t width, int32_t height);
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    int32_t& Hole(int32_t x, int32_t y) { return m_hole[size_t(y) * size_t(m_width) + size_t(x)]; }
    int32_t& Outer(int32_t x, int32_t y) { return m_outer[size_t(y) * size_t(m_width) + size_t(x)]; }
    int32_t Hole(int32_t x, int32_t y) const { return m_hole[size_t(y) * size_t(m_width) + size_t(x)]; }
    int32_t Outer(int32_t x, int32_t y) const { return m_outer[size_t(y) * size_t(m_width) + size_t(x)]; }

private:
    int32_t m_width;
    int32_t m_height;
    std::vector<int32_t> m_hole;
    std::vector<int32_t> m_outer;
};

constexpr uint32_t kHandleInteriorWhite = 0xFFFFFFFFu;

// Every pixel (j, i) with (j - x)^2 + (i - y)^2 < radius^2.
void DrawFilledDisc(double x, double y, const PixelBuffer& image, int32_t width, int32_t height,
                    uint32_t colour, int32_t radius);
// A disc whose outer ring (radius^2 - d^2 < 2 radius - 1) takes the rim colour
// and whose inside takes the interior colour (the source's handle interior
// colour; white by default).
void DrawHandleDisc(double x, double y, const PixelBuffer& image, int32_t width, int32_t height,
                    uint32_t rimColour, int32_t radius, bool half,
                    uint32_t interiorColour = kHandleInteriorWhite);
// One-pixel line, both ends drawn; nothing when an end lies outside the image.
void DrawLineSegment(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const PixelBuffer& image,
                     int32_t width, int32_t height, uint32_t colour);
// Moves the ends onto the image, or sets all four to -1 when the segment lies
// outside it.
void ClipSegmentToImage(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1, int32_t width,
                        int32_t height);
// Line of the given width with round ends.
void DrawThickLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const PixelBuffer& image,
                   int32_t width, int32_t height, int32_t lineWidth, uint32_t colour, bool half);
// The four sides of a box as thick lines: top, right, bottom, left.
void DrawRectangleOutline(int32_t centreX, int32_t centreY, int32_t halfWidth, int32_t halfHeight,
                          const PixelBuffer& image, int32_t width, int32_t height,
                          int32_t lineWidth, uint32_t colour, bool half);
// Adds one to the hole (or outer) counter of every pixel inside the contour,
// scan lines firstRow..lastRow.
void CountContourCoverage(int32_t vertexCount, const ContourVertex* vertices, int32_t firstRow,
                          int32_t lastRow, int32_t width, int32_t height, CoverageGrid& grid,
                          bool hole);
// Paints covered pixels: the fill colour inside the area, the background colour
// in holes. Image row y shows the coverage of scan line y + 1.
void FillCoveredRuns(const CoverageGrid& grid, const PixelBuffer& image, int32_t width,
                     int32_t height, uint32_t fillColour, uint32_t backgroundColour);
