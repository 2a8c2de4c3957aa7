#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "arena/ArenaGeometry.h"
#include "imaging/RasterDraw.h"

namespace {

struct Frame32 {
    Frame32(int w, int h) : frame(w, h), pixels(size_t(w) * size_t(h) * 4, 0), counters(size_t(w) * size_t(h), 0) {}
    uint32_t At(int x, int y) const
    {
        const uint8_t* p = &pixels[(size_t(x) + size_t(y) * size_t(frame.width)) * 4];
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    }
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
    RasterDraw::DrawLine(5, 5, 5, 5, dot.frame, dot.pixels.data(), nullptr, 0, 255 << 8, 0, 0);
    EXPECT_EQ(dot.Count(), 1);
    EXPECT_EQ(dot.At(5, 5), 0xFFu);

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
    RasterDraw::DrawCountedThickLine(20, 5, 20, 35, tracks.frame, tracks.pixels.data(), tracks.counters.data(), 1, 0);
    EXPECT_EQ(tracks.At(20, 20), 0x0000FFu);  // last colour written stays
    EXPECT_EQ(tracks.At(20, 10), 0u);
    EXPECT_EQ(tracks.At(10, 20), 0x00FF00u);

    // Without a counter image the colour is simply written.
    RasterDraw::PutCountedPixel(4, 4, img.frame, img.pixels.data(), nullptr, 1, 2, 3);
    EXPECT_EQ(img.At(4, 4), 0x010203u);
}

TEST(RasterDrawTest, CirclesAndRectangles)
{
    Frame32 img(60, 60);
    RasterDraw::DrawCircle(30, 30, 10, img.frame, img.pixels.data(), nullptr, 0, 65535, 65535, 65535);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            if (img.At(x, y)) {
                const double d = std::hypot(x - 30, y - 30);
                ASSERT_NEAR(d, 10, 0.75) << x << "," << y;
            }
    EXPECT_NE(img.At(30, 20), 0u);
    EXPECT_NE(img.At(40, 30), 0u);
    EXPECT_NE(img.At(20, 30), 0u);
    EXPECT_NE(img.At(30, 40), 0u);

    Frame32 thick(60, 60);
    RasterDraw::DrawThickCircle(30, 30, 10, thick.frame, thick.pixels.data(), nullptr, 3, 0, 65535, 65535, 65535);
    EXPECT_NE(thick.At(30, 40), 0u);
    EXPECT_NE(thick.At(30, 38), 0u);  // grown inwards
    EXPECT_EQ(thick.At(30, 41), 0u);
    EXPECT_EQ(thick.At(30, 30), 0u);

    Frame32 rect(40, 40);
    RasterDraw::DrawRectangle(10, 10, 30, 25, rect.frame, rect.pixels.data(), nullptr, 2, kOpaqueWhite);
    EXPECT_EQ(rect.Rows(), Range(10, 25));
    EXPECT_EQ(rect.Columns(), Range(10, 30));
    EXPECT_NE(rect.At(20, 11), 0u);  // the top side grows inwards
    EXPECT_EQ(rect.At(20, 9), 0u);
    EXPECT_NE(rect.At(29, 20), 0u);  // the right side too
    EXPECT_EQ(rect.At(20, 20), 0u);
}

TEST(RasterDrawTest, SegmentEndMarkers)
{
    Frame32 img(60, 60);
    RasterDraw::DrawSegmentEndMarkers(15, 30, 45, 30, img.pixels.data(), nullptr, img.frame, kOpaqueWhite, 3);
    // Both ends moved 3 px down; squares of half size 4 and 5 round them.
    EXPECT_EQ(img.Rows(), Range(28, 38));
    EXPECT_NE(img.At(15, 29), 0u);  // 33 - 4
    EXPECT_NE(img.At(15, 28), 0u);  // 33 - 5
    EXPECT_EQ(img.At(15, 33), 0u);
    EXPECT_NE(img.At(50, 33), 0u);
    EXPECT_EQ(img.At(30, 33), 0u);
}

TEST(RasterDrawTest, PolygonFillRowsAndColumns)
{
    RasterDraw raster;
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> points;
        std::vector<int> rows, columns;
    } cases[] = {
        // Bottom rows are left out: an edge leaves the active table on its last row.
        {"diamond", {{20, 5}, {35, 20}, {20, 35}, {5, 20}}, Range(5, 34), Range(5, 35)},
        {"rectangle", {{10, 10}, {30, 10}, {30, 25}, {10, 25}}, Range(10, 24), Range(10, 30)},
        {"triangle", {{10, 10}, {30, 10}, {20, 30}}, Range(10, 29), Range(10, 30)},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> packed;
        for (auto [x, y] : c.points)
            packed.push_back(PackPoint(x, y));
        Frame32 img(50, 50);
        EXPECT_EQ(raster.FillPolygon(int32_t(packed.size()), packed.data(), img.pixels.data(), nullptr,
                                     img.frame, 0, 65535, 65535, 65535), 1) << c.what;
        EXPECT_EQ(img.Rows(), c.rows) << c.what;
        EXPECT_EQ(img.Columns(), c.columns) << c.what;
    }
    // The diamond's row 20 spans its full width; row 10 a narrower run.
    Frame32 img(50, 50);
    std::vector<uint32_t> diamond = {PackPoint(20, 5), PackPoint(35, 20), PackPoint(20, 35), PackPoint(5, 20)};
    raster.FillPolygon(4, diamond.data(), img.pixels.data(), nullptr, img.frame, 0, 65535, 65535, 65535);
    EXPECT_NE(img.At(5, 20), 0u);
    EXPECT_NE(img.At(35, 20), 0u);
    EXPECT_EQ(img.At(14, 10), 0u);
    EXPECT_NE(img.At(15, 10), 0u);
    EXPECT_NE(img.At(25, 10), 0u);
    EXPECT_EQ(img.At(26, 10), 0u);
}

TEST(RasterDrawTest, PolygonFillFailures)
{
    RasterDraw raster;
    Frame32 img(20, 20);
    // 501 distinct top rows: a zig-zag of 1002 points.
    std::vector<uint32_t> zigzag;
    for (int i = 0; i < 501; ++i) {
        zigzag.push_back(PackPoint(2 * i, i));
        zigzag.push_back(PackPoint(2 * i + 1, i + 600));
    }
    struct Case {
        std::vector<uint32_t> points;
        const char* message;
    } cases[] = {
        {zigzag, "Edge Table capacity exceeded!\n"},
        {{PackPoint(1, 1), PackPoint(5, 5)}, "Edge List capacity exceeded!\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(raster.FillPolygon(int32_t(c.points.size()), c.points.data(), img.pixels.data(), nullptr,
                                     img.frame, 0, 65535, 65535, 65535), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
    EXPECT_EQ(img.Count(), 0);
    // 51 edges starting on one row overflow that row's bucket.
    std::vector<uint32_t> comb;
    for (int i = 0; i < 26; ++i) {
        comb.push_back(PackPoint(4 * i, 0));
        comb.push_back(PackPoint(4 * i + 2, 10));
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(raster.FillPolygon(int32_t(comb.size()), comb.data(), img.pixels.data(), nullptr, img.frame, 0, 1, 1, 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Edge List capacity exceeded!\n");
}

TEST(ContourCornerFinderTest, SquareContourGivesFourCorners)
{
    // Every border pixel of the square (10, 10)-(40, 40), walked round.
    std::vector<uint32_t> contour;
    for (int x = 10; x < 40; ++x) contour.push_back(PackPoint(x, 10));
    for (int y = 10; y < 40; ++y) contour.push_back(PackPoint(40, y));
    for (int x = 40; x > 10; --x) contour.push_back(PackPoint(x, 40));
    for (int y = 40; y > 10; --y) contour.push_back(PackPoint(10, y));
    ContourCornerFinder finder;
    std::vector<uint32_t> corners;
    finder.FindCorners(contour, corners, 0.5, 0.5);
    EXPECT_EQ(finder.PointCount(), 120);
    ASSERT_EQ(finder.CornerCount(), 4);
    ASSERT_EQ(corners.size(), 4u);
    // Each true corner has a found corner within a pixel (the fitted runs
    // may take in a point of the next side, and the result is truncated).
    for (auto [cx, cy] : {std::pair{10, 10}, {40, 10}, {40, 40}, {10, 40}}) {
        int near = 0;
        for (uint32_t c : corners)
            near += std::abs(PackedPointX(c) - cx) <= 1 && std::abs(PackedPointY(c) - cy) <= 1;
        EXPECT_EQ(near, 1) << cx << "," << cy;
    }

    // A tight minimum determinant keeps no corner of nearly parallel lines.
    std::vector<uint32_t> none;
    finder.FindCorners(contour, none, 0.5, 2.0);
    EXPECT_TRUE(none.empty());
}

TEST(ContourCornerFinderTest, IntersectLines)
{
    float x = -7, y = -7;
    EXPECT_FLOAT_EQ(IntersectLines(x, y, 1, 0, -3, 0, 1, -4), 1.0f);  // x = 3 and y = 4
    EXPECT_FLOAT_EQ(x, 3);
    EXPECT_FLOAT_EQ(y, 4);
    x = -7, y = -7;
    EXPECT_FLOAT_EQ(IntersectLines(x, y, 1, 0, -3, 2, 0, -8), 0.0f);  // parallel
    EXPECT_FLOAT_EQ(x, -7);
    EXPECT_FLOAT_EQ(y, -7);
}
