#include <gtest/gtest.h>

#include <cmath>

#include "arena/Matrix3.h"
#include "arena/ZQM_Shape.h"

namespace {

ZQM_RectangleShape Rect(float cx, float cy, float hw, float hh, float angle = 0)
{
    return ZQM_RectangleShape(0, cx, cy, hw, hh, angle, kShapeUnion, 0, 2);
}

// A finished freehand polygon through the given image points.
std::unique_ptr<ZQM_FreehandShape> Polygon(std::initializer_list<std::pair<float, float>> pts)
{
    auto shape = std::make_unique<ZQM_FreehandShape>(0, 0.0f, kShapeUnion, 0, 2);
    for (auto [x, y] : pts)
        shape->AddPoint(x, y);
    EXPECT_TRUE(shape->NormalizePoints());
    shape->RecomputeGeometry();
    return shape;
}

}  // namespace

TEST(Matrix3Test, ProductAppliesLeftOperandFirst)
{
    const Matrix3 st = MultiplyMatrices(MakeScaleMatrix(2, 3), MakeTranslationMatrix(10, 20));
    const Point3f p = TransformPoint(st, 1, 1, 1);
    EXPECT_FLOAT_EQ(p.x, 12);  // scaled first, then moved
    EXPECT_FLOAT_EQ(p.y, 23);
    EXPECT_FLOAT_EQ(p.w, 1);
    const Point3f r = TransformPoint(MakeRotationMatrix(float(M_PI / 2)), 1, 0, 1);
    EXPECT_NEAR(r.x, 0, 1e-6);
    EXPECT_NEAR(r.y, 1, 1e-6);  // y' = x sin a + y cos a
}

TEST(ShapeTest, RectangleVerticesAndHandles)
{
    const ZQM_RectangleShape r = Rect(100, 50, 20, 10);
    const float expected[4][2] = {{120, 60}, {80, 60}, {80, 40}, {120, 40}};
    ASSERT_EQ(r.VertexCount(), 4);
    for (int k = 0; k < 4; ++k) {
        float x = 0, y = 0;
        ASSERT_TRUE(r.GetVertex(k, x, y));
        EXPECT_FLOAT_EQ(x, expected[k][0]) << k;
        EXPECT_FLOAT_EQ(y, expected[k][1]) << k;
    }
    float x = 0, y = 0;
    EXPECT_FALSE(r.GetVertex(4, x, y));
    EXPECT_FALSE(r.GetVertex(-1, x, y));
    const float handles[8][2] = {{76, 36}, {100, 36}, {124, 36}, {124, 50},
                                 {124, 64}, {100, 64}, {76, 64}, {76, 50}};
    for (int k = 0; k < 8; ++k) {
        EXPECT_FLOAT_EQ(r.handles[k].x, handles[k][0]) << k;
        EXPECT_FLOAT_EQ(r.handles[k].y, handles[k][1]) << k;
    }
    EXPECT_EQ(r.GetTypeName(), "Rectangle");
}

TEST(ShapeTest, RotatedRectangleAndInverseTransform)
{
    const ZQM_RectangleShape r = Rect(100, 50, 20, 10, float(M_PI / 2));
    float x = 0, y = 0;
    ASSERT_TRUE(r.GetVertex(0, x, y));  // unit point (1, 1) turned a quarter
    EXPECT_NEAR(x, 90, 1e-4);
    EXPECT_NEAR(y, 70, 1e-4);
    // The inverse brings an outline vertex back to the unrotated frame, with y
    // stretched by half width / half height.
    const Point3f back = TransformPoint(r.inverseTransform, x, y, 1);
    EXPECT_NEAR(back.x, 20, 1e-4);
    EXPECT_NEAR(back.y, 20, 1e-4);
}

TEST(ShapeTest, OutlineHitWithinThreePixels)
{
    const ZQM_RectangleShape r = Rect(100, 50, 20, 10);  // x 80..120, y 40..60
    struct Case {
        int x, y;
        bool hit;
    } cases[] = {
        {100, 60, true}, {100, 57, true}, {100, 63, true}, {100, 64, false},  // side 0 -> 1
        {80, 50, true},  {77, 50, true},  {76, 50, false},                    // side 1 -> 2
        {100, 40, true}, {100, 37, true}, {100, 36, false},                   // side 2 -> 3
        {120, 50, true}, {123, 50, true}, {124, 50, false},                   // closing side
        {100, 50, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.IsOnOutline(c.x, c.y), c.hit) << c.x << "," << c.y;

    // A sloped edge is measured vertically.
    auto tri = Polygon({{0, 0}, {100, 100}, {0, 100}});
    EXPECT_TRUE(tri->IsOnOutline(50, 53));
    EXPECT_FALSE(tri->IsOnOutline(50, 54));
}

TEST(ShapeTest, VertexAndHandleSearchLimits)
{
    const ZQM_RectangleShape r = Rect(100, 50, 20, 10);
    EXPECT_EQ(r.FindHandle(80, 40), 0);  // 4 px from handle 0 in both axes
    EXPECT_EQ(r.FindHandle(81, 41), -1);
    EXPECT_EQ(r.FindHandle(128, 68), 4);
    EXPECT_EQ(r.FindVertex(124.0f, 60.0f), -1);  // exactly 4.0 away
    EXPECT_EQ(r.FindVertex(123.9f, 63.9f), 0);
    EXPECT_EQ(r.FindVertex(80.5f, 41.0f), 2);
    EXPECT_FALSE(r.VertexDiffers(121, 59, 0));
    EXPECT_TRUE(r.VertexDiffers(122, 60, 0));
    EXPECT_FALSE(r.VertexDiffers(0, 0, 9));  // index out of range
}

TEST(ShapeTest, ContainsPointTakesUpperRowNotLower)
{
    const ZQM_RectangleShape r = Rect(100, 50, 20, 10);
    struct Case {
        int x, y;
        bool inside;
    } cases[] = {{100, 40, true}, {100, 60, false}, {100, 59, true}, {80, 50, true},
                 {120, 50, false}, {79, 50, false}, {100, 39, false}};
    for (const Case& c : cases)
        EXPECT_EQ(r.ContainsPoint(c.x, c.y), c.inside) << c.x << "," << c.y;
}

TEST(ShapeTest, ScaleRaisesToOne)
{
    ZQM_RectangleShape r = Rect(1.5f, 1.5f, 1, 1);
    r.Scale(0.5f, 0.5f);
    EXPECT_FLOAT_EQ(r.centreX, 1);
    EXPECT_FLOAT_EQ(r.centreY, 1);
    EXPECT_FLOAT_EQ(r.halfWidth, 1);
    EXPECT_FLOAT_EQ(r.halfHeight, 1);
    ZQM_RectangleShape big = Rect(100, 50, 20, 10);
    big.Scale(2, 0.5f);
    float x = 0, y = 0;
    big.GetVertex(0, x, y);
    EXPECT_FLOAT_EQ(x, 240);
    EXPECT_FLOAT_EQ(y, 30);
}

TEST(ShapeTest, CircleAndEllipse)
{
    const ZQM_CircleShape zero(0, 10, 10, 0, 5, 0, kShapeUnion, 0, 2);
    EXPECT_FLOAT_EQ(zero.aspect, 1);
    const ZQM_EllipseShape e(0, 50, 50, 20, 10, 0, kShapeUnion, 0, 2);
    EXPECT_FLOAT_EQ(e.aspect, 0.5f);
    ASSERT_EQ(e.VertexCount(), 32);
    float x = 0, y = 0;
    e.GetVertex(0, x, y);
    EXPECT_FLOAT_EQ(x, 70);
    EXPECT_FLOAT_EQ(y, 50);
    e.GetVertex(8, x, y);  // a quarter turn: (0, 1)
    EXPECT_NEAR(x, 50, 1e-4);
    EXPECT_NEAR(y, 60, 1e-4);
    EXPECT_TRUE(e.ContainsPoint(50, 50));
    EXPECT_FALSE(e.ContainsPoint(50, 62));
    EXPECT_EQ(e.GetTypeName(), "Ellipse");
    EXPECT_EQ(zero.GetTypeName(), "Circle");
}

TEST(FreehandShapeTest, NormalisedPointsReproduceTheDrawing)
{
    auto p = Polygon({{10, 10}, {50, 10}, {30, 40}});
    EXPECT_FLOAT_EQ(p->centreX, 30);
    EXPECT_FLOAT_EQ(p->centreY, 25);
    EXPECT_FLOAT_EQ(p->halfWidth, 20);
    EXPECT_FLOAT_EQ(p->halfHeight, 15);
    const float expected[3][2] = {{10, 10}, {50, 10}, {30, 40}};
    ASSERT_EQ(p->VertexCount(), 3);
    for (int k = 0; k < 3; ++k) {
        float x = 0, y = 0;
        p->GetVertex(k, x, y);
        EXPECT_NEAR(x, expected[k][0], 1e-4);
        EXPECT_NEAR(y, expected[k][1], 1e-4);
    }
    EXPECT_EQ(p->GetTypeName(), "Polygon");

    // Moving a vertex refits centre and half sizes from the outline.
    ASSERT_TRUE(p->SetVertex(2, 30, 70));
    p->RecomputeGeometry();
    EXPECT_FLOAT_EQ(p->centreY, 40);
    EXPECT_FLOAT_EQ(p->halfHeight, 30);
    float x = 0, y = 0;
    p->GetVertex(2, x, y);
    EXPECT_NEAR(y, 70, 1e-4);
    EXPECT_FALSE(p->SetVertex(3, 0, 0));
}

TEST(FreehandShapeTest, DegeneratePolygonsAreRefused)
{
    ZQM_FreehandShape line(0, 0, kShapeUnion, 0, 2);
    for (float x : {10.0f, 20.0f, 30.0f})
        line.AddPoint(x, 5);  // no height
    EXPECT_FALSE(line.NormalizePoints());
    EXPECT_EQ(line.VertexCount(), 0);
    line.RecomputeGeometry();  // nothing to compute yet
    EXPECT_EQ(line.VertexCount(), 0);

    ZQM_FreehandShape two(0, 0, kShapeUnion, 0, 2);
    two.AddPoint(0, 0);
    two.AddPoint(10, 10);
    EXPECT_FALSE(two.NormalizePoints());

    // Moving a vertex onto the others' row would leave no height.
    auto p = Polygon({{10, 10}, {50, 10}, {30, 40}});
    EXPECT_FALSE(p->SetVertex(2, 30, 10));
    float x = 0, y = 0;
    p->GetVertex(2, x, y);
    EXPECT_NEAR(y, 40, 1e-4);  // kept
}

TEST(FreehandShapeTest, CrossingSegmentsWhileDrawing)
{
    ZQM_FreehandShape p(0, 0, kShapeUnion, 0, 2);
    EXPECT_FALSE(p.NewSegmentCrosses(5, 5));  // fewer than 3 points
    // Drawn points (0,0) (100,0) (100,100), then the provisional point.
    for (auto [x, y] : {std::pair{0.f, 0.f}, {100.f, 0.f}, {100.f, 100.f}, {100.f, 100.f}})
        p.AddPoint(x, y);
    struct Case {
        int x, y;
        bool crosses;
    } cases[] = {
        {50, -50, true},   // back over the first segment
        {50, 0, true},     // touching it counts
        {0, 0, true},      // touching the first vertex exactly counts
        {0, 100, false},
        {50, 50, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(p.NewSegmentCrosses(c.x, c.y), c.crosses) << c.x << "," << c.y;

    // A bow tie: (0,0) (100,0) (0,100) (100,100) closed back to (0,0) crosses
    // the segment (100,0)-(0,100).
    ZQM_FreehandShape bow(0, 0, kShapeUnion, 0, 2);
    for (auto [x, y] : {std::pair{0.f, 0.f}, {100.f, 0.f}, {0.f, 100.f}, {100.f, 100.f}, {100.f, 100.f}})
        bow.AddPoint(x, y);
    EXPECT_TRUE(bow.ClosingSegmentCrosses());
    ZQM_FreehandShape square(0, 0, kShapeUnion, 0, 2);
    for (auto [x, y] : {std::pair{0.f, 0.f}, {100.f, 0.f}, {100.f, 100.f}, {0.f, 100.f}, {0.f, 100.f}})
        square.AddPoint(x, y);
    EXPECT_FALSE(square.ClosingSegmentCrosses());
}

// A segment parallel to the tested one cannot cross it, and must not end the
// search: a crossing with a later segment is still refused. One on the same
// line that shares a stretch or an end counts as a crossing.
TEST(FreehandShapeTest, AParallelSegmentDoesNotHideALaterCrossing)
{
    // Drawn (50,300) (50,250) (0,0) (100,0) (60,50): the first segment is
    // vertical, as is the next one from (60,50) down to (60,-50), which
    // crosses the segment (0,0)-(100,0).
    ZQM_FreehandShape p(0, 0, kShapeUnion, 0, 2);
    for (auto [x, y] : {std::pair{50.f, 300.f}, {50.f, 250.f}, {0.f, 0.f}, {100.f, 0.f}, {60.f, 50.f}, {60.f, 50.f}})
        p.AddPoint(x, y);
    struct Case {
        int x, y;
        bool crosses;
    } cases[] = {
        {60, -50, true},  // crosses the third segment behind a parallel first one
        {60, 20, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(p.NewSegmentCrosses(c.x, c.y), c.crosses) << c.x << "," << c.y;

    // From (120,0), on the line of the first segment (0,0)-(100,0).
    ZQM_FreehandShape along(0, 0, kShapeUnion, 0, 2);
    for (auto [x, y] : {std::pair{0.f, 0.f}, {100.f, 0.f}, {150.f, 50.f}, {120.f, 0.f}, {120.f, 0.f}})
        along.AddPoint(x, y);
    EXPECT_TRUE(along.NewSegmentCrosses(50, 0));    // back along it
    EXPECT_FALSE(along.NewSegmentCrosses(110, 0));  // on its line, short of it

    // Closing (0,100) back to (0,0): vertical like the first tested segment
    // (50,0)-(50,50), then crossing (50,50)-(-50,50).
    ZQM_FreehandShape closing(0, 0, kShapeUnion, 0, 2);
    for (auto [x, y] : {std::pair{0.f, 0.f}, {50.f, 0.f}, {50.f, 50.f}, {-50.f, 50.f}, {0.f, 100.f}, {0.f, 100.f}})
        closing.AddPoint(x, y);
    EXPECT_TRUE(closing.ClosingSegmentCrosses());

    // A finished polygon whose edge (100,300)-(100,0) crosses (20,200)-(200,0),
    // the vertical (20,300)-(20,200) being tested first.
    auto dragged = Polygon({{20, 300}, {20, 200}, {200, 0}, {100, 300}, {100, 0}});
    EXPECT_TRUE(dragged->VertexEdgesCross(3));
}

TEST(FreehandShapeTest, VertexEdgesCrossAfterDrag)
{
    auto square = Polygon({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(square->VertexEdgesCross(i)) << i;
    // Vertex 3 dragged across the opposite side makes its edges cross.
    square->outline[3] = ContourVertex{150, 50};
    EXPECT_TRUE(square->VertexEdgesCross(3));
    EXPECT_FALSE(square->VertexEdgesCross(7));
}
