#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "calib3d/CalibGeometry.h"

namespace {

// A 7 x 4 grid whose rows and columns are arcs of known circles: corner
// (j, k) lies where row circle j meets column circle k.
std::vector<float> Grid(double bend)
{
    std::vector<float> pts;
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 7; ++k) {
            const double x = 100 + 40 * k, y = 100 + 40 * j;
            const double dx = x - 220, dy = y - 160;
            const double f = 1.0 + bend * (dx * dx + dy * dy);
            pts.push_back(float(220 + dx * f));
            pts.push_back(float(160 + dy * f));
        }
    return pts;
}

}  // namespace

TEST(CalibGeometry, QuadraticRootsTable)
{
    struct Case {
        double a, b, c;
        int roots;
        double x1, x2;
    } cases[] = {
        {1, -3, 2, 2, 1, 2},      // b < 0: 2c/(sqrt D - b), (sqrt D - b)/2a
        {1, 3, 2, 2, -2, -1},     // b >= 0
        {1, 2, 1, 2, -1, -1},     // double root counts twice
        {1, 0, 1, 0, 0, 0},       // D < 0
        {0, 2, -4, 1, 2, 0},      // linear
        {0, 0, 5, 0, 0, 0},       // nothing to solve
        {3, 0, 0, 1, 0, 0},       // b = c = 0
    };
    for (const Case& c : cases) {
        double x1 = 0, x2 = 0;
        const int n = CalibSolveQuadratic(c.a, c.b, c.c, x1, x2);
        EXPECT_EQ(n, c.roots) << c.a << " " << c.b << " " << c.c;
        if (n >= 1) {
            EXPECT_DOUBLE_EQ(x1, c.x1);
        }
        if (n == 2) {
            EXPECT_DOUBLE_EQ(x2, c.x2);
        }
    }
}

TEST(CalibGeometry, CircleIntersectionTable)
{
    struct Case {
        double x1, y1, r1, x2, y2, r2;
        int result;
        double xa, ya, xb, yb;
    } cases[] = {
        {0, 0, 5, 8, 0, 5, 2, 4, -3, 4, 3},    // same y: solved for y
        {0, 0, 5, 0, 8, 5, 2, -3, 4, 3, 4},    // different y: solved for x
        {0, 0, 5, 6, 8, 5, 2, 3, 4, 3, 4},     // touching: two equal roots
        {1, 1, 3, 1, 1, 3, -1, 0, 0, 0, 0},    // identical circles
        {1, 1, 3, 1, 1, 4, 0, 0, 0, 0, 0},     // same centre
        {0, 0, 1, 10, 0, 1, 0, 0, 0, 0, 0},    // apart
    };
    for (const Case& c : cases) {
        double xa = 0, ya = 0, xb = 0, yb = 0;
        const int n = CalibCircleIntersection(c.x1, c.y1, c.r1, c.x2, c.y2, c.r2, xa, ya, xb, yb);
        ASSERT_EQ(n, c.result);
        if (n == 2) {
            EXPECT_NEAR(xa, c.xa, 1e-9);
            EXPECT_NEAR(ya, c.ya, 1e-9);
            EXPECT_NEAR(xb, c.xb, 1e-9);
            EXPECT_NEAR(yb, c.yb, 1e-9);
        }
    }
}

TEST(CalibGeometry, CircleFitRecoversCircleAndRejectsLine)
{
    std::vector<double> x, y;
    for (int i = 0; i < 7; ++i) {
        x.push_back(50 + 30 * std::cos(0.2 * i));
        y.push_back(-20 + 30 * std::sin(0.2 * i));
    }
    double cx = 0, cy = 0, r = 0;
    ASSERT_TRUE(CalibFitCircle(7, x.data(), y.data(), cx, cy, r));
    EXPECT_NEAR(cx, 50, 1e-6);
    EXPECT_NEAR(cy, -20, 1e-6);
    EXPECT_NEAR(r, 30, 1e-6);

    const double lx[] = {0, 10, 20, 30, 40}, ly[] = {5, 10, 15, 20, 25};
    EXPECT_FALSE(CalibFitCircle(5, lx, ly, cx, cy, r));
    const CalibCurve line = CalibFitCurve(5, lx, ly);
    ASSERT_TRUE(line.isLine);
    EXPECT_NEAR(line.Distance(50, 30), 0.0, 1e-9);
}

TEST(CalibGeometry, GridQualityOfStraightCurvedAndNoisyBoards)
{
    // A straight board has no circles at all: the lines make its quality 0,
    // never a NaN from a zero determinant.
    const std::vector<float> straight = Grid(0.0);
    const double q0 = CalibGridResidual(7, 4, straight.data());
    EXPECT_TRUE(std::isfinite(q0));
    EXPECT_NEAR(q0, 0.0, 1e-3);
    // Barrel-like bending stays close to circles.
    const std::vector<float> bent = Grid(-2e-6);
    EXPECT_LT(CalibGridResidual(7, 4, bent.data()), 0.1);
    // One corner 3 px off: 4 row and 7 column residuals, sqrt(sum / 11).
    std::vector<float> off = straight;
    off[2 * 10 + 1] += 3.0f;
    const double rowR = CalibRowResidual(14, 7, 1, off.data());
    const double colR = CalibRowResidual(28, 3, 7, off.data());
    EXPECT_GT(rowR, 0.5);
    EXPECT_NEAR(CalibGridResidual(7, 4, off.data()), std::sqrt((rowR * rowR + colR * colR) / 11.0), 1e-9);
}

TEST(CalibGeometry, RecalcMovesCornersOntoTheirCurvesAndKeepsUnmatched)
{
    std::vector<float> bent = Grid(-2e-6);
    std::vector<float> noisy = bent;
    noisy[2 * 9] += 0.8f;  // pulled off its row and column
    std::vector<float> out(noisy.size());
    CalibGridRecalc(1, 7, 4, noisy.data(), out.data());
    EXPECT_LT(std::hypot(out[18] - bent[18], out[19] - bent[19]), std::hypot(noisy[18] - bent[18], noisy[19] - bent[19]));
    // Straight rows and columns meet as lines.
    const std::vector<float> straight = Grid(0.0);
    CalibGridRecalc(1, 7, 4, straight.data(), out.data());
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_NEAR(out[i], straight[i], 1e-3) << i;
    // Two views are recalculated independently.
    std::vector<float> two = straight;
    two.insert(two.end(), bent.begin(), bent.end());
    std::vector<float> out2(two.size());
    CalibGridRecalc(2, 7, 4, two.data(), out2.data());
    EXPECT_NEAR(out2[56], bent[0], 0.05);
}
