/*
 * Draws lines, discs, rectangles and whole zones into small in-memory images and compares the
 * pixels with hand-worked positions. The first tests call the raster functions directly; the later
 * ones go through a zone, whose area must be built before it is filled, which the fixtures take
 * care of. Default colours come partly from row 0 of the global settings table, so tests that
 * depend on it reset that row first. The last test draws into a QImage and checks the picture
 * again after a trip through a PNG file.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include "ArenaTestUtil.h"
#include "tracking/ZQM_VisualizStruct.h"

using namespace arenatest;

namespace {
constexpr uint32_t kInk = 0xFF112233u;
}

// An odd width is centred on the line. An even one has its extra row on a side that depends on the
// drawing direction: at y = 10, width 2 covers rows 9 and 10 going right, but 10 and 11 going
// left. The columns stay 10 to 20, both ends included, whatever the width.
TEST(ArenaRasterTest, ThickLineRowsDependOnWidthAndDirection)
{
    struct Case {
        int x0, y0, x1, y1, width;
        std::vector<int32_t> rows;
    } cases[] = {
        {10, 10, 20, 10, 3, {9, 10, 11}},
        {10, 10, 20, 10, 2, {9, 10}},
        {20, 10, 10, 10, 2, {10, 11}},
        {10, 10, 20, 10, 1, {10}},
    };
    for (const Case& c : cases) {
        Image img(40, 30);
        DrawThickLine(c.x0, c.y0, c.x1, c.y1, img.Buffer(), img.width, img.height, c.width, kInk, false);
        EXPECT_EQ(img.RowsWith(kInk), c.rows) << "width " << c.width << " from x " << c.x0;
        EXPECT_EQ(img.ColumnsWith(kInk), Range(10, 20));
    }
    // A mostly vertical line grows sideways: width 2 downwards puts the extra
    // column on the right (x + 1), upwards on the left.
    Image down(40, 30), up(40, 30);
    DrawThickLine(15, 5, 15, 20, down.Buffer(), 40, 30, 2, kInk, false);
    DrawThickLine(15, 20, 15, 5, up.Buffer(), 40, 30, 2, kInk, false);
    EXPECT_EQ(down.ColumnsWith(kInk), (std::vector<int32_t>{15, 16}));
    EXPECT_EQ(up.ColumnsWith(kInk), (std::vector<int32_t>{14, 15}));
}

// A line lying in the last column or row draws nothing, yet one that crosses the image still
// reaches column 39, which gives the full 40 pixels. Entering from the left, x = 0 to 20 leaves 21
// pixels.
TEST(ArenaRasterTest, SegmentsAreClippedToTheImage)
{
    struct Case {
        const char* what;
        int x0, y0, x1, y1;
        int expectedPixels;  // -1: some
    } cases[] = {
        {"left of the image", -30, 5, -10, 25, 0},
        {"along the last column", 39, 0, 39, 29, 0},
        {"along the last row", 0, 29, 39, 29, 0},
        {"above the image", 5, -20, 30, -2, 0},
        {"across the image", -20, 15, 60, 15, 40},
        {"in from the left", -10, 5, 20, 5, 21},
    };
    for (const Case& c : cases) {
        Image img(40, 30);
        DrawThickLine(c.x0, c.y0, c.x1, c.y1, img.Buffer(), 40, 30, 1, kInk, false);
        EXPECT_EQ(img.Count(kInk), c.expectedPixels) << c.what;
    }
    // The ends are passed by reference and changed in place. This segment lies wholly left of the
    // image, and the coordinates checked come back as -1.
    int x0 = -10, y0 = -10, x1 = -5, y1 = 20;
    ClipSegmentToImage(x0, y0, x1, y1, 40, 30);
    EXPECT_EQ(x0, -1);
    EXPECT_EQ(y1, -1);
    // Set again because the call above overwrote them. Only the end outside moves, from x = -10 to
    // 0; the end at x = 30 is kept.
    x0 = -10, y0 = 10, x1 = 30, y1 = 10;
    ClipSegmentToImage(x0, y0, x1, y1, 40, 30);
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(y0, 10);
    EXPECT_EQ(x1, 30);
    // A one-pixel segment with an end outside draws nothing at all.
    Image img(40, 30);
    DrawLineSegment(5, 5, 40, 5, img.Buffer(), 40, 30, kInk);
    EXPECT_EQ(img.Count(kInk), 0);
    DrawLineSegment(5, 5, 5, 5, img.Buffer(), 40, 30, kInk);
    EXPECT_EQ(img.Count(kInk), 1);
}

TEST(ArenaRasterTest, HandleDiscRimAndInterior)
{
    constexpr uint32_t kRim = 0xFF005A00u;
    Image img(40, 40);
    DrawHandleDisc(20, 20, img.Buffer(), 40, 40, kRim, 4, false);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            // Squared distances avoid rounding. With radius 4, a pixel at offset (4, 0) has 16 and
            // is left alone; (3, 1) has 10, and 16 - 10 = 6 is below 7, so it is rim; (3, 0) has
            // 9, and 16 - 9 = 7 makes it interior.
            const int d2 = (x - 20) * (x - 20) + (y - 20) * (y - 20);
            const uint32_t expected = d2 >= 16 ? 0u : (16 - d2 < 7 ? kRim : kHandleInteriorWhite);
            ASSERT_EQ(img.At(x, y), expected) << x << "," << y;
        }
    EXPECT_EQ(img.At(20, 20), kHandleInteriorWhite);
    EXPECT_EQ(img.At(23, 21), kRim);  // d^2 = 10

    // With the half flag the disc at (100, 60) of radius 4 lands at (50, 30)
    // with radius 2.
    Image half(120, 80), direct(120, 80);
    DrawHandleDisc(100, 60, half.Buffer(), 120, 80, kRim, 4, true);
    DrawHandleDisc(50, 30, direct.Buffer(), 120, 80, kRim, 2, false);
    EXPECT_EQ(half.pixels, direct.pixels);
    // Two blank images would also compare equal, so this proves that something was drawn.
    EXPECT_GT(half.Count(kRim), 0);

    Image filled(20, 20);
    DrawFilledDisc(10, 10, filled.Buffer(), 20, 20, kInk, 3);
    EXPECT_EQ(filled.Count(kInk), 25);  // d^2 < 9, rows and columns 7..12
    Image corner(20, 20);
    // Only offsets 0 to 2 in both directions fall inside the image; the farthest, (2, 2), has d^2
    // = 8 and still counts, so 3 * 3 pixels remain.
    DrawFilledDisc(0, 0, corner.Buffer(), 20, 20, kInk, 3);
    EXPECT_EQ(corner.Count(kInk), 9);   // the quarter inside the image
}

TEST(ArenaRasterTest, RectangleOutlineSides)
{
    Image img(60, 60);
    DrawRectangleOutline(30, 30, 10, 5, img.Buffer(), 60, 60, 1, kInk, false);
    EXPECT_EQ(img.RowsWith(kInk), Range(25, 35));
    EXPECT_EQ(img.ColumnsWith(kInk), Range(20, 40));
    EXPECT_EQ(img.At(30, 30), 0u);
    // The top and bottom sides have 21 pixels each, corners included; the left and right sides add
    // rows 26 to 34, 9 each, which makes 60.
    EXPECT_EQ(img.Count(kInk), 2 * 21 + 2 * 9);
}

TEST(ZoneFillTest, FilledRectanglePaintsRowsAndColumns)
{
    // The colour a zone fills with when none has been set, as here.
    constexpr uint32_t kFill = 0xFF80FF80u;
    // The vector is filled in a lambda because an initializer list can only copy its elements, and
    // unique_ptr cannot be copied.
    auto zone = ZoneOf([] {
        std::vector<std::unique_ptr<ZQM_Shape>> s;
        s.push_back(Box(10, 20, 30, 40));
        return s;
    }());
    // With the outline on, its pixels would cover the rim of the fill and spoil the counts below.
    zone->outlineOn = false;
    zone->fillOn = true;
    Image img(64, 64, 0x01010101u);
    zone->Draw(img.Buffer(), 64, 64, false);
    // The fill leaves out the bottom row but keeps the right column: the box from (10, 20) to (30,
    // 40) gives 20 rows of 21 pixels.
    EXPECT_EQ(img.RowsWith(kFill), Range(20, 39));
    EXPECT_EQ(img.ColumnsWith(kFill), Range(10, 30));
    EXPECT_EQ(img.Count(kFill), 20 * 21);

    // The same at half size.
    Image half(32, 32, 0x01010101u);
    // The zone keeps its full-size coordinates; the flag halves them while drawing, so rows 20 to
    // 39 become 10 to 19.
    zone->Draw(half.Buffer(), 32, 32, true);
    EXPECT_EQ(half.RowsWith(kFill), Range(10, 19));
    EXPECT_EQ(half.ColumnsWith(kFill), Range(5, 15));
}

TEST(ZoneFillTest, HoleTakesTheBackgroundAndOutsideIsUntouched)
{
    constexpr uint32_t kUntouched = 0x01020304u;
    ZQM_VisualizStruct& vis = g_VisualizStruct[0];
    // The row is global and other tests change the table, so start from known values.
    vis.SetDefaults();
    auto zone = ZoneWithHole(10, 10, 50, 50, 20, 20, 40, 40);
    zone->SetFillColor(200, 100, 50);
    zone->outlineOn = false;
    zone->fillOn = true;
    Image img(64, 64, kUntouched);
    zone->FillArea(img.Buffer(), 64, 64, false);
    const uint32_t fill = zone->fillColor.Pixel();
    const uint32_t background = 0xFF000000u;  // black, alpha 255
    // The points sit on both sides of each border: x = 19 is still fill and x = 20 already hole,
    // while row 50, the lower edge of the box, stays untouched like the pixels outside.
    struct Case {
        int x, y;
        uint32_t colour;
    } cases[] = {{15, 15, fill},       {30, 30, background}, {30, 15, fill},
                 {45, 45, fill},       {5, 30, kUntouched},  {55, 30, kUntouched},
                 {30, 50, kUntouched}, {30, 9, kUntouched},  {20, 30, background},
                 {19, 30, fill}};
    for (const Case& c : cases)
        EXPECT_EQ(img.At(c.x, c.y), c.colour) << c.x << "," << c.y;
}

// The box covers column 0 and row 29 of the image, but the fill starts at column 1 and stops at
// row 28. On the sides that lie inside the image the usual rule holds: column 20 and row 10 are
// painted, column 21 and row 9 are not.
TEST(ZoneFillTest, LeftColumnAndBottomRowAreNeverPainted)
{
    auto zone = ZoneOf([] {
        std::vector<std::unique_ptr<ZQM_Shape>> s;
        s.push_back(Box(-10, 10, 20, 45));  // over the left and bottom borders
        return s;
    }());
    zone->fillOn = true;
    zone->outlineOn = false;
    Image img(30, 30);
    zone->Draw(img.Buffer(), 30, 30, false);
    const uint32_t fill = zone->fillColor.Pixel();
    for (int32_t y = 0; y < 30; ++y)
        EXPECT_EQ(img.At(0, y), 0u) << y;
    for (int32_t x = 0; x < 30; ++x)
        EXPECT_EQ(img.At(x, 29), 0u) << x;
    EXPECT_EQ(img.At(1, 28), fill);
    EXPECT_EQ(img.At(20, 10), fill);
    EXPECT_EQ(img.At(21, 10), 0u);
    EXPECT_EQ(img.At(5, 9), 0u);
}

TEST(ZoneDrawTest, OutlinesHandlesAndPolygonInProgress)
{
    g_VisualizStruct[0].SetDefaults();
    const uint32_t handle = g_VisualizStruct[0].handleColor.Pixel();
    auto zone = ZoneOf([] {
        std::vector<std::unique_ptr<ZQM_Shape>> s;
        s.push_back(Box(20, 20, 60, 50));
        return s;
    }());
    const uint32_t outline = zone->outlineColor.Pixel();
    // Handles are drawn only where asked for; this flag belongs to the single shape, while
    // areaHandlesShown below belongs to the grouped zone.
    zone->Shape(0)->handlesShown = true;
    Image img(80, 80);
    zone->Draw(img.Buffer(), 80, 80, false);
    EXPECT_EQ(img.At(40, 20), outline);
    EXPECT_EQ(img.At(60, 35), outline);
    EXPECT_EQ(img.At(40, 35), 0u);
    EXPECT_EQ(img.At(16, 16), kHandleInteriorWhite);  // handle 0 at (16, 16)
    EXPECT_GT(img.Count(handle), 0);

    // Grouped: area outline and area handles instead.
    zone->grouped = true;
    zone->areaHandlesShown = true;
    Image grouped(80, 80);
    zone->Draw(grouped.Buffer(), 80, 80, false);
    EXPECT_EQ(grouped.At(30, 50), outline);
    EXPECT_EQ(grouped.At(20, 20), kHandleInteriorWhite);  // area handle 0 sits on the corner
    Image none(0, 0);
    zone->Draw(none.Buffer(), 0, 0, false);  // nothing, no crash

    // A polygon being drawn: joined (not closed) and its last point marked.
    ZQM_BasicZOI drawing(0);
    auto poly = std::make_unique<ZQM_FreehandShape>(0, 0.0f, kShapeUnion, 0, 1);
    // The polygon is not normalised, as it is still being drawn, so these are plain image
    // positions. The fractions are dropped, not rounded: 10.7 lands on column 10.
    poly->AddPoint(10.7f, 10.2f);
    poly->AddPoint(40, 10);
    poly->AddPoint(40, 40);
    drawing.AddShape(std::move(poly));
    drawing.lineWidth = 1;
    Image inProgress(60, 60);
    drawing.DrawWhileDrawingPolygon(inProgress.Buffer(), 60, 60, true, false);
    const uint32_t ink = drawing.outlineColor.Pixel();
    EXPECT_EQ(inProgress.At(10, 10), ink);  // floored first point
    EXPECT_EQ(inProgress.At(25, 10), ink);
    EXPECT_EQ(inProgress.At(40, 25), ink);
    EXPECT_EQ(inProgress.At(25, 25), 0u);  // not closed
    EXPECT_EQ(inProgress.At(40, 40), kHandleInteriorWhite);
    // Offset (3, 1) gives d^2 = 10, which is rim for a disc of radius 4; here the rim has the
    // outline colour, not the handle colour.
    EXPECT_EQ(inProgress.At(43, 41), ink);  // rim of the last-point marker

    Image vertex(60, 60);
    zone->grouped = false;
    // Vertices count from the lower right corner: 0 is (60, 50), 1 is (20, 50), 2 is (20, 20).
    zone->DrawSelectedVertex(vertex.Buffer(), 60, 60, 0, 2, false);  // vertex 2 = (20, 20)
    EXPECT_EQ(vertex.At(20, 20), kHandleInteriorWhite);
    Image nothing(60, 60);
    // Neither a shape index of -1 nor vertex 9 of a four-cornered box may draw, so all 60 * 60
    // pixels stay 0.
    zone->DrawSelectedVertex(nothing.Buffer(), 60, 60, -1, 0, false);
    zone->DrawSelectedVertex(nothing.Buffer(), 60, 60, 0, 9, false);
    EXPECT_EQ(nothing.Count(0), 3600);
}

TEST(ZoneRenderTest, ZoneWithHoleRendersToPng)
{
    g_VisualizStruct[0].SetDefaults();
    const int32_t w = 160, h = 120;
    auto zone = ZoneWithHole(20, 20, 140, 100, 60, 40, 100, 80);
    zone->SetOutlineColor(255, 0, 0);
    zone->SetFillColor(0, 0, 255);
    zone->fillOn = true;
    // Grouped, the outline follows the combined area, so the border of the hole is drawn in red as
    // well.
    zone->grouped = true;
    zone->lineWidth = 1;
    // This format holds each pixel as a 32-bit 0xAARRGGBB value, the layout the drawing code
    // writes, so the zone can draw straight into the image memory.
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(0u);
    // The stride comes from the image itself, in bytes. The buffer only borrows the pixels, so the
    // image must stay alive and unchanged in size while it is used.
    PixelBuffer buffer{int32_t(image.bytesPerLine()), reinterpret_cast<uint32_t*>(image.bits())};
    zone->Draw(buffer, w, h, false);

    const QString path = QStringLiteral(MORVEXA_TEST_BINARY_DIR) + "/zone_with_hole.png";
    ASSERT_TRUE(image.save(path, "PNG"));
    QImage back(path);
    ASSERT_FALSE(back.isNull());
    // The PNG reader picks the format of the loaded image itself, so convert it before comparing.
    back = back.convertToFormat(QImage::Format_ARGB32);
    struct Case {
        int x, y;
        QRgb colour;
    } cases[] = {
        {30, 60, qRgba(0, 0, 255, 255)},   // fill between the outline and the hole
        {80, 60, qRgba(0, 0, 0, 255)},     // the hole, in the background colour
        {10, 60, qRgba(0, 0, 0, 0)},       // outside: untouched
        {80, 20, qRgba(255, 0, 0, 255)},   // outer outline
        {80, 40, qRgba(255, 0, 0, 255)},   // hole outline
        {150, 110, qRgba(0, 0, 0, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(back.pixel(c.x, c.y), c.colour) << c.x << "," << c.y;
}
