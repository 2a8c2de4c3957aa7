#include <gtest/gtest.h>

#include <cstdlib>

#include <opencv2/core.hpp>

#include "ArenaTestUtil.h"
#include "app/ZorvUtil.h"
#include "arena/ZoneMask.h"

using namespace arenatest;

TEST(ZoneTest, RectangleMinusInnerRectangleHasAHole)
{
    auto zone = ZoneWithHole(10, 10, 110, 110, 40, 40, 80, 80);
    ASSERT_EQ(zone->area.size(), 2u);
    int holes = 0;
    for (const AreaContour& c : zone->area)
        holes += c.hole;
    EXPECT_EQ(holes, 1);
    struct Case {
        int x, y;
        bool inside;
    } cases[] = {{60, 60, false}, {20, 20, true}, {100, 60, true}, {60, 90, true},
                 {5, 60, false},  {120, 60, false}, {40, 60, false}, {39, 60, true}};
    for (const Case& c : cases)
        EXPECT_EQ(zone->IsInside(c.x, c.y), c.inside) << c.x << "," << c.y;
}

TEST(ZoneTest, AreaFollowsTheOperationOfEachLaterShape)
{
    struct Case {
        const char* what;
        int32_t op;
        int px, py;  // a point in the second box only
        bool secondOnlyInside;
        bool overlapInside;
    } cases[] = {
        {"subtract", kShapeSubtract, 70, 30, false, false},
        {"intersect", kShapeIntersect, 70, 30, false, true},
        {"xor", kShapeExclusiveOr, 70, 30, true, false},
        {"union", kShapeUnion, 70, 30, true, true},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<ZQM_Shape>> shapes;
        shapes.push_back(Box(0, 0, 50, 50));
        shapes.push_back(Box(30, 10, 90, 40, c.op));
        auto zone = ZoneOf(std::move(shapes));
        EXPECT_EQ(zone->IsInside(c.px, c.py), c.secondOnlyInside) << c.what;
        EXPECT_EQ(zone->IsInside(40, 20), c.overlapInside) << c.what;
        EXPECT_EQ(zone->IsInside(10, 45), c.op != kShapeIntersect) << c.what;  // first box only
    }
}

TEST(ZoneTest, EmptyIntersectionIsInsideNowhere)
{
    std::vector<std::unique_ptr<ZQM_Shape>> shapes;
    shapes.push_back(Box(0, 0, 20, 20));
    shapes.push_back(Box(50, 50, 70, 70, kShapeIntersect));
    auto zone = ZoneOf(std::move(shapes));
    EXPECT_TRUE(zone->area.empty());
    for (int y = -5; y < 80; y += 3)
        for (int x = -5; x < 80; x += 3)
            ASSERT_FALSE(zone->IsInside(x, y)) << x << "," << y;
}

TEST(ZoneTest, FirstShapeOperationHasNoEffectAndUnknownOperationsTakeNoPart)
{
    std::vector<std::unique_ptr<ZQM_Shape>> one;
    one.push_back(Box(0, 0, 20, 20, kShapeSubtract));
    auto single = ZoneOf(std::move(one));
    ASSERT_EQ(single->area.size(), 1u);
    EXPECT_TRUE(single->IsInside(10, 10));
    // Handles of the area's box (corners and edge middles).
    EXPECT_FLOAT_EQ(single->areaCentreX, 10);
    EXPECT_FLOAT_EQ(single->areaHandles[0].x, 0);
    EXPECT_FLOAT_EQ(single->areaHandles[4].y, 20);

    std::vector<std::unique_ptr<ZQM_Shape>> three;
    three.push_back(Box(0, 0, 20, 20));
    three.push_back(Box(30, 0, 50, 20, kShapeUnion));
    three.push_back(Box(0, 0, 50, 20, 9));  // not an operation
    auto zone = ZoneOf(std::move(three));
    EXPECT_TRUE(zone->IsInside(10, 10));
    EXPECT_FALSE(zone->IsInside(25, 10));
    EXPECT_TRUE(zone->IsInside(40, 10));

    // The second shape's operation is read first of all: an unknown one must
    // leave the first shape (and the later ones) standing, not an empty zone.
    for (int32_t op : {7, -1, 4}) {
        std::vector<std::unique_ptr<ZQM_Shape>> shapes;
        shapes.push_back(Box(0, 0, 20, 20));
        shapes.push_back(Box(30, 0, 50, 20, op));
        shapes.push_back(Box(60, 0, 80, 20, kShapeUnion));
        auto z = ZoneOf(std::move(shapes));
        EXPECT_FALSE(z->area.empty()) << op;
        EXPECT_TRUE(z->IsInside(10, 10)) << op;
        EXPECT_FALSE(z->IsInside(40, 10)) << op;
        EXPECT_TRUE(z->IsInside(70, 10)) << op;
        EXPECT_FLOAT_EQ(z->areaHandles[0].x, 0) << op;
    }
}

TEST(ZoneTest, DynamicZoneUsesItsFirstShapeUnlessGrouped)
{
    ZQM_DynamicZOI dyn(0);
    EXPECT_EQ(dyn.kind, kArenaObjectDynamicZone);
    EXPECT_FALSE(dyn.IsInside(0, 0));  // no shape
    dyn.AddShape(std::make_unique<ZQM_CircleShape>(0, 50, 50, 10, 10, 0, kShapeUnion, 0, 2));
    EXPECT_TRUE(dyn.area.empty());  // not rebuilt: the area is not consulted
    EXPECT_TRUE(dyn.IsInside(50, 50));
    EXPECT_FALSE(dyn.IsInside(65, 50));
    // The tracker moves the circle without rebuilding the area.
    dyn.Shape(0)->centreX = 100;
    dyn.Shape(0)->RecomputeGeometry();
    EXPECT_TRUE(dyn.IsInside(100, 50));
    EXPECT_FALSE(dyn.IsInside(50, 50));
    dyn.grouped = true;
    EXPECT_FALSE(dyn.IsInside(100, 50));
}

TEST(ZoneTest, DynamicOutlineIsDrawnIntoTheFrameAtTheTrackedCentre)
{
    ZQM_DynamicZOI dyn(0);
    dyn.AddShape(std::make_unique<ZQM_CircleShape>(0, 0, 0, 10.7f, 10.7f, 0, kShapeUnion, 0, 2));
    dyn.SetOutlineColor(10, 20, 30);
    dyn.lineWidth = 1;
    cv::Mat frame(60, 80, CV_8UC3, cv::Scalar::all(0));
    dyn.DrawDynamicOutline(frame, PackPoint(40, 30));
    const cv::Vec3b ink(30, 20, 10);  // blue, green, red
    EXPECT_EQ(frame.at<cv::Vec3b>(30, 50), ink);  // radius truncated to 10
    EXPECT_EQ(frame.at<cv::Vec3b>(20, 40), ink);
    EXPECT_EQ(frame.at<cv::Vec3b>(30, 51), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(frame.at<cv::Vec3b>(30, 40), cv::Vec3b(0, 0, 0));
    cv::Mat untouched(60, 80, CV_8UC3, cv::Scalar::all(0));
    dyn.outlineOn = false;
    dyn.DrawDynamicOutline(untouched, PackPoint(40, 30));
    EXPECT_EQ(cv::countNonZero(untouched.reshape(1)), 0);
}

TEST(ZoneTest, GroupedAndUngroupedQueries)
{
    auto zone = ZoneWithHole(10, 10, 110, 110, 40, 40, 80, 80);
    int32_t first = 0, count = 0, shape = 0;
    // Not grouped: shape by shape.
    EXPECT_TRUE(zone->FindShapesAt(60.5f, 60.5f, first, count));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(zone->IsInsideShape(60, 60, 1));
    EXPECT_FALSE(zone->IsInsideShape(60, 60, 2));
    EXPECT_TRUE(zone->IsOnOutline(41, 60, shape));
    EXPECT_EQ(shape, 1);
    EXPECT_EQ(zone->FindShapeVertex(10, 10, 0), -1);  // not a polygon
    EXPECT_EQ(zone->FindShapeHandle(6, 6, 0), -1);    // handles not shown
    zone->Shape(0)->handlesShown = true;
    EXPECT_EQ(zone->FindShapeHandle(6, 6, 0), 0);
    EXPECT_EQ(zone->FindShapeHandle(6, 6, 5), -1);

    // Grouped: the area as a whole, holes included.
    zone->grouped = true;
    EXPECT_FALSE(zone->IsInsideShape(60, 60, 0));
    EXPECT_FALSE(zone->FindShapesAt(60.5f, 60.5f, first, count));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(zone->FindShapesAt(20.5f, 20.5f, first, count));
    EXPECT_EQ(first, -1);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(zone->IsOnOutline(41, 60, shape));
    EXPECT_EQ(shape, -1);
    EXPECT_FALSE(zone->IsOnOutline(60, 60, shape));
}

TEST(ZoneTest, DeletingShapesRebuildsTheArea)
{
    auto zone = ZoneWithHole(10, 10, 110, 110, 40, 40, 80, 80);
    zone->selectedShape = 1;
    zone->DeleteShape(5);  // out of range: nothing happens
    EXPECT_EQ(zone->ShapeCount(), 2);
    zone->DeleteShape(1);
    EXPECT_EQ(zone->ShapeCount(), 1);
    EXPECT_EQ(zone->selectedShape, -1);
    EXPECT_TRUE(zone->IsInside(60, 60));
    zone->DeleteAllShapes();
    EXPECT_TRUE(zone->area.empty());
    EXPECT_FALSE(zone->IsInside(60, 60));
}

TEST(ZoneTest, OutlineCrossingsOfRowsColumnsAndRectangles)
{
    auto zone = ZoneOf([] {
        std::vector<std::unique_ptr<ZQM_Shape>> s;
        s.push_back(Box(20, 20, 60, 60));
        return s;
    }());
    struct Case {
        int ax, ay, bx, by;
        bool row, column;
    } cases[] = {
        {10, 40, 30, 40, true, false},   // row across the left side
        {30, 40, 50, 40, false, false},  // row inside
        {0, 10, 80, 10, false, false},   // row above the area
        {40, 10, 40, 30, false, true},   // column across the top side
        {40, 30, 40, 50, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zone->RowCrossesOutline(PackPoint(c.ax, c.ay), PackPoint(c.bx, c.by)), c.row);
        EXPECT_EQ(zone->ColumnCrossesOutline(PackPoint(c.ax, c.ay), PackPoint(c.bx, c.by)), c.column);
    }
    auto rect = [&](int x1, int y1, int x2, int y2) {
        return zone->RectangleCrossesOutline(PackPoint(x1, y1), PackPoint(x2, y1), PackPoint(x2, y2),
                                             PackPoint(x1, y2));
    };
    EXPECT_FALSE(rect(30, 30, 50, 50));  // inside
    EXPECT_TRUE(rect(50, 30, 70, 50));   // across the right side
    EXPECT_FALSE(rect(0, 0, 80, 80));    // all round it

    // The segment test applies only when the first shape is a polygon.
    EXPECT_FALSE(zone->SegmentCrossesOutline(0, 40, 80, 40));
    ZQM_BasicZOI polyZone(0);
    polyZone.AddShape(Polygon({{20, 20}, {60, 20}, {40, 60}}));
    polyZone.RebuildArea();
    EXPECT_TRUE(polyZone.SegmentCrossesOutline(40, 0, 40, 30));
    EXPECT_FALSE(polyZone.SegmentCrossesOutline(38, 28, 42, 32));
}

// A track segment is left undrawn when it crosses the arena's outline; an
// edge parallel to the segment met earlier in the scan must not hide the
// crossing behind it. A square has two edges parallel to any axis-aligned
// segment, so whatever edge the area's contour starts with, some of these
// segments meet a parallel edge before the one they cross.
TEST(ZoneTest, SegmentCrossingIsFoundBehindAParallelEdge)
{
    ZQM_BasicZOI square(0);
    square.AddShape(Polygon({{20, 20}, {60, 20}, {60, 60}, {20, 60}}));
    square.RebuildArea();
    ASSERT_EQ(square.area.size(), 1u);
    struct Case {
        float x1, y1, x2, y2;
        bool crosses;
    } cases[] = {
        {40, 40, 80, 40, true},   // out through the right side
        {40, 40, 0, 40, true},    // out through the left side
        {40, 40, 40, 0, true},    // out through the top
        {40, 40, 40, 80, true},   // out through the bottom
        {30, 40, 50, 40, false},  // inside, parallel to two sides
        {40, 30, 40, 50, false},
        {10, 20, 30, 20, true},   // along the top side, sharing a stretch of it
        {0, 10, 80, 10, false},   // parallel to the top side, above it
    };
    for (const Case& c : cases)
        EXPECT_EQ(square.SegmentCrossesOutline(c.x1, c.y1, c.x2, c.y2), c.crosses)
            << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
}

TEST(ZoneTest, BlackColoursAreStoredAsRedOne)
{
    ZQM_BasicZOI zone(0);
    EXPECT_EQ(zone.outlineColor.Pixel(), 0xFF00FF00u);  // green
    EXPECT_EQ(zone.fillColor.Pixel(), 0xFF80FF80u);
    zone.SetOutlineColor(0, 0, 0);
    EXPECT_EQ(zone.outlineColor.red, 1);
    EXPECT_EQ(zone.outlineColor.green, 0);
    EXPECT_EQ(zone.outlineColor.blue, 0);
    zone.SetFillColor(10, 20, 30);
    EXPECT_EQ(zone.fillColor.Pixel(), 0xFF0A141Eu);
}

// A zone that counts how many of its kind were destroyed.
struct CountedZone : ZQM_BasicZOI {
    explicit CountedZone(int* counter) : ZQM_BasicZOI(0), destroyed(counter) {}
    ~CountedZone() override { ++*destroyed; }
    int* destroyed;
};

TEST(ArenaTest, DefaultsAndOwnership)
{
    int destroyed = 0;
    {
        ZQM_Arena arena(2, "Arena");
        EXPECT_EQ(arena.kind, kArenaObjectArena);
        EXPECT_EQ(arena.GetName(), "Arena");
        EXPECT_EQ(arena.lineWidth, 3);
        EXPECT_EQ(arena.outlineColor.Pixel(), 0xFFFF0000u);  // red
        const uint32_t light = LightenColor(255, 0, 0);
        EXPECT_EQ(arena.fillColor.red, light & 0xFF);
        EXPECT_EQ(arena.fillColor.blue, (light >> 16) & 0xFF);
        EXPECT_EQ(arena.boundsMaxX, -1);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(arena.AddZone(std::make_unique<CountedZone>(&destroyed)), i);
        EXPECT_EQ(arena.AddZone(nullptr), -1);
        arena.DeleteZone(7);
        EXPECT_EQ(arena.ZoneCount(), 3);
        EXPECT_EQ(arena.Zone(3), nullptr);
        EXPECT_FALSE(arena.ZonesOverlap(0, 3));
    }
    EXPECT_EQ(destroyed, 3);
}

TEST(ArenaTest, BoundsAreClampedToTheImage)
{
    const ZQM_Frame frame(640, 480);
    struct Case {
        float x1, y1, x2, y2;
        int maxX, maxY, minX, minY;
        bool valid;
    } cases[] = {
        {100.5f, 50.5f, 300.5f, 200.5f, 300, 200, 100, 50, true},
        {500, 100, 700, 200, 639, 200, 500, 100, true},   // beyond the right border
        {-20, -30, 100, 500, 100, 479, 0, 0, true},
    };
    for (const Case& c : cases) {
        ZQM_Arena arena(0, "Arena");
        arena.AddShape(Box(c.x1, c.y1, c.x2, c.y2));
        arena.RebuildArea();
        arena.ComputeBounds(frame);
        EXPECT_EQ(arena.boundsMaxX, c.maxX);
        EXPECT_EQ(arena.boundsMaxY, c.maxY);
        EXPECT_EQ(arena.boundsMinX, c.minX);
        EXPECT_EQ(arena.boundsMinY, c.minY);
        EXPECT_EQ(arena.HasValidBounds(), c.valid);
    }
    ZQM_Arena empty(0, "Arena");
    empty.boundsMaxX = 5;
    empty.ComputeBounds(frame);
    EXPECT_EQ(empty.boundsMaxX, -1);
    EXPECT_EQ(empty.boundsMinY, -1);
    EXPECT_FALSE(empty.HasValidBounds());
}

TEST(ArenaTest, ScaleReachesEveryZoneAndHidesHandles)
{
    ZQM_Arena arena(0, "Arena");
    arena.AddShape(Box(0, 0, 200, 200));
    arena.RebuildArea();
    arena.AddZone(ZoneWithHole(10, 10, 110, 110, 40, 40, 80, 80));
    arena.Zone(0)->Shape(0)->handlesShown = true;
    arena.areaHandlesShown = true;
    arena.Scale(2, 2);
    EXPECT_TRUE(arena.IsInside(300, 300));
    EXPECT_FALSE(arena.Zone(0)->IsInside(120, 120));  // the hole, scaled
    EXPECT_TRUE(arena.Zone(0)->IsInside(30, 30));
    EXPECT_FALSE(arena.Zone(0)->Shape(0)->handlesShown);
    EXPECT_FALSE(arena.areaHandlesShown);

    arena.SetLineWidth(5);
    EXPECT_EQ(arena.lineWidth, 3);  // not its own
    EXPECT_EQ(arena.Shape(0)->lineWidth, 5);
    EXPECT_EQ(arena.Zone(0)->lineWidth, 5);
    arena.SetHandleSize(6);
    EXPECT_EQ(arena.handleSize, 6);
    EXPECT_EQ(arena.Zone(0)->Shape(1)->handleSize, 6);
}

TEST(ArenaTest, OverlapOfZones)
{
    ZQM_Arena arena(0, "Arena");
    arena.AddZone(ZoneWithHole(0, 0, 100, 100, 20, 20, 80, 80));
    arena.AddZone(ZoneOf([] {
        std::vector<std::unique_ptr<ZQM_Shape>> s;
        s.push_back(Box(30, 30, 70, 70));  // inside the first zone's hole
        return s;
    }()));
    arena.AddZone(ZoneOf([] {
        std::vector<std::unique_ptr<ZQM_Shape>> s;
        s.push_back(Box(90, 90, 150, 150));
        return s;
    }()));
    EXPECT_FALSE(arena.ZonesOverlap(0, 1));
    EXPECT_TRUE(arena.ZonesOverlap(0, 2));
    EXPECT_FALSE(arena.ZonesOverlap(1, 2));
}

TEST(ArenaTest, NewZoneColourIsUnlikeEarlierZones)
{
    // The first colour the generator gives after this seed is given to an
    // earlier zone, so the new zone must draw again.
    std::srand(1234);
    uint8_t r = 0, g = 0, b = 0;
    RandomColor(r, g, b);
    ZQM_Arena arena(0, "Arena");
    arena.AddZone(std::make_unique<ZQM_BasicZOI>(0));
    arena.Zone(0)->SetOutlineColor(r, g, b);
    arena.AddZone(std::make_unique<ZQM_BasicZOI>(0));
    std::srand(1234);
    ZQM_BasicZOI& fresh = *arena.Zone(1);
    arena.PickZoneColour(fresh);
    const ZQM_ColorBytes& c = fresh.outlineColor;
    EXPECT_FALSE(std::abs(c.red - r) <= 5 && std::abs(c.green - g) <= 5 && std::abs(c.blue - b) <= 5);
    const uint32_t light = LightenColor(c.red, c.green, c.blue);
    EXPECT_EQ(fresh.fillColor.red, light & 0xFF);
    EXPECT_EQ(fresh.fillColor.green, (light >> 8) & 0xFF);
    EXPECT_EQ(fresh.fillColor.alpha, 255);
}

TEST(ZoneMaskTest, MaskAgreesWithThePointTestEverywhere)
{
    ZQM_Arena arena(0, "Arena");
    arena.AddZone(ZoneWithHole(10, 10, 110, 110, 40, 40, 80, 80));
    arena.AddZone(std::make_unique<ZQM_BasicZOI>(0));  // no shapes
    auto ellipse = std::make_unique<ZQM_BasicZOI>(0);
    ellipse->AddShape(std::make_unique<ZQM_EllipseShape>(0, 150.3f, 60.7f, 40, 25, 0.4f, kShapeUnion, 0, 2));
    ellipse->AddShape(std::make_unique<ZQM_CircleShape>(0, 150, 60, 8, 8, 0, kShapeSubtract, 0, 2));
    ellipse->RebuildArea();
    arena.AddZone(std::move(ellipse));
    auto dyn = std::make_unique<ZQM_DynamicZOI>(0);
    dyn->AddShape(std::make_unique<ZQM_CircleShape>(0, 20, 20, 10, 10, 0, kShapeUnion, 0, 2));
    arena.AddZone(std::move(dyn));
    arena.AddZone(ZoneOf([] {  // reaching past the image borders
        std::vector<std::unique_ptr<ZQM_Shape>> s;
        s.push_back(std::make_unique<ZQM_RectangleShape>(0, 190, 115, 30, 20, 0.3f, kShapeUnion, 0, 2));
        return s;
    }()));

    const int32_t w = 200, h = 120;
    ZoneMask mask;
    mask.Build(arena, w, h);
    EXPECT_TRUE(mask.Covers(0));
    EXPECT_TRUE(mask.Covers(2));
    EXPECT_FALSE(mask.Covers(3));  // dynamic
    EXPECT_FALSE(mask.Covers(5));
    for (int32_t z : {0, 1, 2, 4})
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                ASSERT_EQ(mask.IsInside(z, x, y), arena.Zone(z)->IsInside(x, y))
                    << "zone " << z << " at " << x << "," << y;
    EXPECT_EQ(mask.ZonesAt(-1, 5), 0u);
    EXPECT_EQ(mask.ZonesAt(20, 20), 1u);
}

TEST(ZoneTest, PointTestWithVerticesFarOut)
{
    // Settings files may hold any coordinates: the edge crossing must be
    // computed without overflow however far out the vertices lie.
    struct Case {
        double scale;
        int32_t x, y;
        bool inside;
    } cases[] = {
        // Triangle (0,0), (s,s), (0,s) holds the points with x < y.
        {100000, 40000, 50000, true},
        {100000, 60000, 50000, false},
        {100000, 99990, 99995, true},
        {1e9, 400000000, 500000000, true},
        {1e9, 600000000, 500000000, false},
    };
    for (const Case& c : cases) {
        const std::vector<ContourVertex> triangle = {{0, 0}, {c.scale, c.scale}, {0, c.scale}};
        EXPECT_EQ(ContourContainsPoint(triangle, c.x, c.y), c.inside) << c.scale << ": " << c.x << "," << c.y;
    }
    // Corners at the ends of the 32-bit range (a triangle x < y again).
    const std::vector<ContourVertex> huge = {{-2e9, -2e9}, {2e9, 2e9}, {-2e9, 2e9}};
    struct Point {
        int32_t x, y;
        bool inside;
    } points[] = {{0, 1000000000, true},           {1000000000, 0, false}, {1500000000, 1900000000, true},
                  {-1500000000, -1900000000, false}, {-1900000000, 0, true}, {2100000000, 2100000000, false}};
    for (const Point& p : points)
        EXPECT_EQ(ContourContainsPoint(huge, p.x, p.y), p.inside) << p.x << "," << p.y;
}
