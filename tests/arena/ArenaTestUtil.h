// Small fixtures for the arena tests: shapes, zones and a pixel image made by code.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "arena/ArenaRaster.h"
#include "arena/ZQM_Arena.h"

namespace arenatest {

// A finished freehand polygon through the given image points.
inline std::unique_ptr<ZQM_FreehandShape> Polygon(std::initializer_list<std::pair<float, float>> pts)
{
    // Points are collected as drawn; NormalizePoints() must accept them before RecomputeGeometry()
    // has any outline to work on. A refused polygon is reported as a test failure, but the shape
    // is still returned.
    auto shape = std::make_unique<ZQM_FreehandShape>(0, 0.0f, kShapeUnion, 0, 2);
    for (auto [x, y] : pts)
        shape->AddPoint(x, y);
    EXPECT_TRUE(shape->NormalizePoints());
    shape->RecomputeGeometry();
    return shape;
}

// Axis-aligned rectangle from its corners.
inline std::unique_ptr<ZQM_Shape> Box(float x1, float y1, float x2, float y2,
                                      int32_t op = kShapeUnion)
{
    // The shape takes a centre and half sizes: corners (10, 20) and (30, 40) become centre (20,
    // 30) with half sizes 10 and 10. Pass the smaller corner first, or the half sizes turn
    // negative.
    return std::make_unique<ZQM_RectangleShape>(0, (x1 + x2) / 2, (y1 + y2) / 2, (x2 - x1) / 2,
                                                (y2 - y1) / 2, 0.0f, op, 0, 2);
}

// Takes over the shapes and adds them in the given order, then rebuilds the area once, since
// drawing a filled or grouped zone relies on it.
inline std::unique_ptr<ZQM_BasicZOI> ZoneOf(std::vector<std::unique_ptr<ZQM_Shape>> shapes)
{
    auto zone = std::make_unique<ZQM_BasicZOI>(0);
    for (auto& s : shapes)
        zone->AddShape(std::move(s));
    zone->RebuildArea();
    return zone;
}

// A zone: box (x1, y1)-(x2, y2) with the hole (hx1, hy1)-(hx2, hy2).
inline std::unique_ptr<ZQM_BasicZOI> ZoneWithHole(float x1, float y1, float x2, float y2, float hx1,
                                                  float hy1, float hx2, float hy2)
{
    std::vector<std::unique_ptr<ZQM_Shape>> shapes;
    shapes.push_back(Box(x1, y1, x2, y2));
    shapes.push_back(Box(hx1, hy1, hx2, hy2, kShapeSubtract));
    return ZoneOf(std::move(shapes));
}

// A 32-bit image stored row by row without padding, blank unless a fill is given. Buffer() points
// into the pixel vector, so it must not outlive the image, and its stride is in bytes: 40 pixels
// give 160. At() does no range check.
struct Image {
    Image(int32_t w, int32_t h, uint32_t fill = 0) : width(w), height(h), pixels(size_t(w) * size_t(h), fill) {}
    PixelBuffer Buffer() { return PixelBuffer{width * 4, pixels.data()}; }
    uint32_t At(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    // Rows (or columns) holding at least one pixel of the colour.
    std::vector<int32_t> RowsWith(uint32_t colour) const
    {
        std::vector<int32_t> rows;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if (At(x, y) == colour) {
                    rows.push_back(y);
                    // One match is enough: each row is listed once, in ascending order, so the
                    // result compares directly with Range().
                    break;
                }
        return rows;
    }
    std::vector<int32_t> ColumnsWith(uint32_t colour) const
    {
        std::vector<int32_t> cols;
        for (int32_t x = 0; x < width; ++x)
            for (int32_t y = 0; y < height; ++y)
                if (At(x, y) == colour) {
                    cols.push_back(x);
                    break;
                }
        return cols;
    }
    int32_t Count(uint32_t colour) const
    {
        int32_t n = 0;
        for (uint32_t p : pixels)
            n += p == colour;
        return n;
    }
    int32_t width, height;
    std::vector<uint32_t> pixels;
};

// Both ends are included: Range(10, 20) has 11 values, and a first above last gives an empty list.
inline std::vector<int32_t> Range(int32_t first, int32_t last)
{
    std::vector<int32_t> v;
    for (int32_t i = first; i <= last; ++i)
        v.push_back(i);
    return v;
}

}  // namespace arenatest
