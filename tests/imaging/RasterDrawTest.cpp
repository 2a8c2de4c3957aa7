/*
 * Draws lines and single pixels into small images in memory and checks which pixels are lit and
 * with what colour. Each test makes its own zeroed images, passes their buffers to the drawing
 * calls and reads the result back as packed colours or as lists of lit rows and columns. A pixel
 * with colour zero counts as not drawn, so the shapes use other colours, and in counted drawing
 * black means erase. The expected blends are worked out in the same integer arithmetic as the
 * formula noted beside them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "arena/ArenaGeometry.h"
#include "imaging/RasterDraw.h"

namespace {

// An image with four bytes per pixel and no padding between rows, plus one counter per pixel for
// counted drawing. Both buffers start at zero.
struct Frame32 {
    Frame32(int w, int h) : frame(w, h), pixels(size_t(w) * size_t(h) * 4, 0), counters(size_t(w) * size_t(h), 0) {}
    // Packs the bytes, stored as blue, green, red, into 0xRRGGBB and leaves out the fourth. The
    // position is not checked, so it must lie inside the frame.
    uint32_t At(int x, int y) const
    {
        const uint8_t* p = &pixels[(size_t(x) + size_t(y) * size_t(frame.width)) * 4];
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    }
    // Stops at the first lit pixel of a row, so each row is listed once and in rising order.
    std::vector<int> Rows() const
    {
        std::vector<int> rows;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x)
                if (At(x, y)) {
                    rows.push_back(y);
                    break;
                }
        return rows;
    }
    std::vector<int> Columns() const
    {
        std::vector<int> cols;
        for (int x = 0; x < frame.width; ++x)
            for (int y = 0; y < frame.height; ++y)
                if (At(x, y)) {
                    cols.push_back(x);
                    break;
                }
        return cols;
    }
    int Count() const
    {
        int n = 0;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x)
                n += At(x, y) != 0;
        return n;
    }
    ZQM_Frame frame;
    std::vector<uint8_t> pixels;
    std::vector<int16_t> counters;
};

// Both ends are included: Range(5, 7) gives 5, 6, 7. If a is greater than b the result is empty.
std::vector<int> Range(int a, int b)
{
    std::vector<int> v;
    for (int i = a; i <= b; ++i)
        v.push_back(i);
    return v;
}

constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;

}  // namespace

TEST(RasterDrawTest, LinesAndThickLines)
{
    Frame32 dot(30, 30);
    // Colours are passed scaled by 256, so 255 << 8 arrives as the byte 255. A line whose ends
    // coincide still lights one pixel.
    RasterDraw::DrawLine(5, 5, 5, 5, dot.frame, dot.pixels.data(), nullptr, 0, 255 << 8, 0, 0);
    EXPECT_EQ(dot.Count(), 1);
    EXPECT_EQ(dot.At(5, 5), 0xFFu);

    // The extra lines go to one side, which depends on the direction: three lines to the right
    // from row 10 fill rows 10 to 12, to the left rows 8 to 10. A count of 0 draws nothing.
    struct Case {
        int x1, y1, x2, y2, n;
        std::vector<int> rows, columns;
    } cases[] = {
        {10, 10, 20, 10, 3, {10, 11, 12}, Range(10, 20)},
        {20, 10, 10, 10, 3, {8, 9, 10}, Range(10, 20)},
        {10, 5, 10, 20, 2, Range(5, 20), {9, 10}},   // downwards: shifted left
        {10, 20, 10, 5, 2, Range(5, 20), {10, 11}},  // upwards: shifted right
        {10, 10, 20, 10, 0, {}, {}},
    };
    for (const Case& c : cases) {
        Frame32 img(40, 30);
        RasterDraw::DrawThickLine(c.x1, c.y1, c.x2, c.y2, img.frame, img.pixels.data(), nullptr, c.n, kOpaqueWhite);
        EXPECT_EQ(img.Rows(), c.rows) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
        EXPECT_EQ(img.Columns(), c.columns);
    }

    // The Bresenham walk: a gentle slope steps once per half.
    Frame32 slope(30, 30);
    // Eight columns across and four rows down, with both ends included, give nine pixels, one per
    // column.
    RasterDraw::DrawLine(1, 1, 9, 5, slope.frame, slope.pixels.data(), nullptr, 0, 255 << 8, 0, 0);
    EXPECT_EQ(slope.Count(), 9);
    EXPECT_NE(slope.At(9, 5), 0u);
    EXPECT_NE(slope.At(1, 1), 0u);
}

TEST(RasterDrawTest, ColumnZeroAndRowZeroAreNeverDrawn)
{
    Frame32 img(20, 20);
    RasterDraw::DrawLine(0, 0, 19, 0, img.frame, img.pixels.data(), nullptr, 0, 65535, 65535, 65535);
    RasterDraw::DrawLine(0, 0, 0, 19, img.frame, img.pixels.data(), nullptr, 0, 65535, 65535, 65535);
    // Both ends lie outside the frame. Every point has x + y = 20, so the line passes through (10,
    // 10).
    RasterDraw::DrawLine(-5, 25, 25, -5, img.frame, img.pixels.data(), nullptr, 0, 65535, 65535, 65535);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(img.At(i, 0), 0u);
        EXPECT_EQ(img.At(0, i), 0u);
    }
    EXPECT_NE(img.At(10, 10), 0u);  // the diagonal inside is drawn
}

TEST(RasterDrawTest, BlendingInPlaceAndOverABackground)
{
    Frame32 img(4, 4), background(4, 4);
    uint8_t* px = &img.pixels[(1 + 1 * 4) * 4];
    px[0] = 200, px[1] = 100, px[2] = 0;
    uint8_t* bg = &background.pixels[(1 + 1 * 4) * 4];
    bg[0] = 0, bg[1] = 0, bg[2] = 255;
    // Half alpha of pure green in place: (a * c + (255 - a) * s) >> 8.
    RasterDraw::BlendPixel(1, 1, img.frame, img.pixels.data(), nullptr, 127, 0, 128 * 255, 0);
    EXPECT_EQ(px[0], (127 * 200) >> 8);
    EXPECT_EQ(px[1], (128 * 255 + 127 * 100) >> 8);
    EXPECT_EQ(px[2], 0);
    // With a background the old value is taken from there and not from the image, so blue drops
    // from 99 to 0 and red becomes 32385 >> 8 = 126.
    RasterDraw::BlendPixel(1, 1, img.frame, img.pixels.data(), background.pixels.data(), 127, 0, 128 * 255, 0);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], (128 * 255) >> 8);
    EXPECT_EQ(px[2], (127 * 255) >> 8);
}

TEST(RasterDrawTest, CountedPixelsEraseOnlyWhatWasDrawn)
{
    Frame32 img(10, 10);
    auto put = [&](uint8_t r, uint8_t g, uint8_t b) {
        RasterDraw::PutCountedPixel(3, 3, img.frame, img.pixels.data(), img.counters.data(), r, g, b);
    };
    put(255, 0, 0);
    put(255, 0, 0);
    // Two draws brought the counter to 2. The first erase lowers it to 1 and keeps the colour; the
    // second reaches 0 and clears the pixel.
    put(0, 0, 0);
    EXPECT_EQ(img.At(3, 3), 0xFF0000u);
    EXPECT_EQ(img.counters[3 + 3 * 10], 1);
    put(0, 0, 0);
    EXPECT_EQ(img.At(3, 3), 0u);
    EXPECT_EQ(img.counters[3 + 3 * 10], 0);

    // Two tracks crossing: erasing one keeps the crossing pixel of the other.
    Frame32 tracks(40, 40);
    RasterDraw::DrawCountedThickLine(5, 20, 35, 20, tracks.frame, tracks.pixels.data(), tracks.counters.data(), 1, 0x00FF00);
    RasterDraw::DrawCountedThickLine(20, 5, 20, 35, tracks.frame, tracks.pixels.data(), tracks.counters.data(), 1, 0x0000FF);
    // Erasing repeats the same line with colour 0, so each of its pixels is counted down once. The
    // crossing was drawn twice and stays lit, while (20, 10) was drawn once and goes dark.
    RasterDraw::DrawCountedThickLine(20, 5, 20, 35, tracks.frame, tracks.pixels.data(), tracks.counters.data(), 1, 0);
    EXPECT_EQ(tracks.At(20, 20), 0x0000FFu);  // last colour written stays
    EXPECT_EQ(tracks.At(20, 10), 0u);
    EXPECT_EQ(tracks.At(10, 20), 0x00FF00u);

    // Without a counter image the colour is simply written.
    RasterDraw::PutCountedPixel(4, 4, img.frame, img.pixels.data(), nullptr, 1, 2, 3);
    EXPECT_EQ(img.At(4, 4), 0x010203u);
}
