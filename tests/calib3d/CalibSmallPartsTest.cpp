/*
 * Checks three helpers of the calibration: bars of known length that give a real length per pixel,
 * a list of marker connections, and a ball controller that turns mouse drags and keys into a
 * rotation. Each test builds its own objects, so none depends on what another left behind.
 * Rotations are compared by angle and axis or by matrix elements.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "calib3d/CBallController.h"
#include "calib3d/CMrkConnect.h"
#include "calib3d/ZQM_CalibrDirectView.h"

namespace {
constexpr float kPi = 3.14159265358979f;

// The rotation angle of a unit quaternion and its axis.
float AngleOf(const quaternion& q) { return 2.0f * std::acos(std::clamp(q.w, -1.0f, 1.0f)); }
}  // namespace

// A scale is the real length, 100, divided by the bar's length in pixels. The default bars span
// the middle half of the frame: at 640 wide from 160 to 480, so 100 / 320. Type 0 takes both
// scales from the one bar, while types 1 and 2 take the vertical scale from the vertical bar, 100
// / 240 at 480 high. At 643 wide the halves are 321 and 160, so the bar ends at 321 + 160 = 481.
TEST(CalibrationBars, DefaultsScalesAndResizeTable)
{
    struct Case {
        const char* name;
        int w, h;
        float fx, fy;
        int type;
        CalibBarEnds horiz, vert, one;
        double hScale, vScale;
    } cases[] = {
        {"640 x 480 one bar", 640, 480, 1, 1, 0, {160, 240, 480, 240}, {320, 120, 320, 360}, {160, 240, 480, 240},
         100.0 / 320, 100.0 / 320},
        {"640 x 480 two bars", 640, 480, 1, 1, 1, {160, 240, 480, 240}, {320, 120, 320, 360}, {160, 240, 480, 240},
         100.0 / 320, 100.0 / 240},
        {"type 2 follows the two bars", 640, 480, 1, 1, 2, {160, 240, 480, 240}, {320, 120, 320, 360},
         {160, 240, 480, 240}, 100.0 / 320, 100.0 / 240},
        {"643 x 481 by integer halving", 643, 481, 1, 1, 1, {160, 240, 481, 240}, {321, 120, 321, 360},
         {160, 240, 481, 240}, 100.0 / 321, 100.0 / 240},
        // Real lengths stay; the ends move with the frame.
        {"scaled by (0.5, 0.5), two bars", 640, 480, 0.5f, 0.5f, 1, {80, 120, 240, 120}, {160, 60, 160, 180},
         {80, 120, 240, 120}, 100.0 / 160, 100.0 / 120},
        {"scaled by (0.5, 0.5), one bar", 640, 480, 0.5f, 0.5f, 0, {80, 120, 240, 120}, {160, 60, 160, 180},
         {80, 120, 240, 120}, 100.0 / 160, 100.0 / 160},
        {"scaled by (1, 1), one bar", 640, 480, 1, 1, 0, {160, 240, 480, 240}, {320, 120, 320, 360},
         {160, 240, 480, 240}, 100.0 / 320, 100.0 / 320},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZQM_CalibrDirectView v;
        v.Update(c.w, c.h);
        v.type = c.type;
        // The type is set after Update, so this call must also bring the scales in line with it,
        // even when the factors are 1. Halving the frame halves the pixels but not the real
        // length, so 100 / 320 becomes 100 / 160.
        v.Scale(c.fx, c.fy);
        auto same = [](const CalibBarEnds& a, const CalibBarEnds& b) {
            return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
        };
        EXPECT_TRUE(same(v.horizBar, c.horiz));
        EXPECT_TRUE(same(v.vertBar, c.vert));
        EXPECT_TRUE(same(v.oneBar, c.one));
        EXPECT_DOUBLE_EQ(v.horizScale, c.hScale);
        EXPECT_DOUBLE_EQ(v.vertScale, c.vScale);
        EXPECT_EQ(v.oneBarLength, 100.0);
    }
}

TEST(CalibrationBars, BarsFollowTheFrameUntilDefinedAndShortBars)
{
    ZQM_CalibrDirectView v;
    v.Update(640, 480);
    v.Update(320, 240);
    EXPECT_EQ(v.oneBar.x1, 80);
    // Until this flag is set, Update lays the bars out anew, here at 320 / 4 = 80. Afterwards it
    // must leave the ends alone, or the bar would return to 160.
    v.barSetDefined = true;
    v.Update(640, 480);
    EXPECT_EQ(v.oneBar.x1, 80);
    struct Bar {
        CalibBarEnds ends;
        double length, scale;
    } bars[] = {{{0, 0, 3, 4}, 10.0, 2.0}, {{0, 0, 1, 1}, 7.0, 7.0}, {{5, 5, 5, 5}, 7.0, 0.0}};
    // The ends (0, 0) and (3, 4) are 5 pixels apart, so 10 / 5 = 2. The diagonal of one pixel
    // counts as length 1, not 1.41, hence 7. A bar without length gives scale 0 instead of a
    // division by zero.
    for (const Bar& b : bars) {
        v.type = 0;
        v.oneBar = b.ends;
        v.oneBarLength = b.length;
        // The ends and the length were written straight into the fields, so the scales are stale
        // until this call.
        v.Recompute();
        EXPECT_DOUBLE_EQ(v.horizScale, b.scale);
        EXPECT_DOUBLE_EQ(v.vertScale, b.scale);
    }
}

TEST(MarkerConnections, IdsColoursAndRemoval)
{
    CMrkConnect list;
    for (int i = 0; i < 3; ++i)
        list.AddConnection();
    EXPECT_EQ(list.GetId(0), 0);
    EXPECT_EQ(list.GetId(2), 2);
    ASSERT_TRUE(list.RemoveConnection(1));
    list.AddConnection();
    // The connection added after the removal gets 3. Using the count, which was 2 at that moment,
    // would have repeated the id of the last connection.
    const int ids[] = {0, 2, 3};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list.GetId(i), ids[i]);
    // New connections are green and connect nothing.
    uint8_t r = 9, g = 9, b = 9;
    list.GetColor(2, r, g, b);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(list.GetFirstMarker(2), -1);
    EXPECT_EQ(list.GetSecondMarker(2), -1);
    list.SetColor(0, 255, 128, 0);
    EXPECT_FLOAT_EQ(list.GetRed(0), 1.0f);
    EXPECT_FLOAT_EQ(list.GetGreen(0), 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(list.GetBlue(0), 0.0f);
    const MarkerConnection* c = list.GetConnection(0);
    ASSERT_NE(c, nullptr);
    // The bytes run blue, green, red and then 255, the reverse of SetColor's argument order; the
    // red value is at index 2 in the doubles as well.
    EXPECT_EQ(c->bytes[0], 0);
    EXPECT_EQ(c->bytes[1], 128);
    EXPECT_EQ(c->bytes[2], 255);
    EXPECT_EQ(c->bytes[3], 255);
    EXPECT_EQ(c->doubles[2], 255.0);
    // Positions outside the list change nothing.
    list.SetName(7, QStringLiteral("x"));
    EXPECT_FALSE(list.RemoveConnection(3));
    EXPECT_EQ(list.GetCount(), 3);
    // The engine's pairs keep working.
    list.SetFirstMarker(1, 4);
    list.SetSecondMarker(1, 5);
    ZQM_MrkConnection pair;
    ASSERT_TRUE(list.Get(1, pair));
    EXPECT_EQ(pair.second, 5);
    // Find returns the position in the list, 1, and not the id, which is 2 there since the
    // removal.
    EXPECT_EQ(list.Find(4), 1);
}

TEST(Arcball, DragsKeysAndConstraints)
{
    CBallController ball;
    // With 200 x 200 pixels the centre is (100, 100) and x = 160 lies (160 - 100) / 100 = 0.6 to
    // the right, so the mouse points below match the two projected ones.
    ball.windowWidth = 200;
    ball.windowHeight = 200;
    // A drag from the centre to the rim (default method) turns by
    // 2 asin(|f - t| / 2r) about t x f.
    const vector3 f = ball.Project(0, 0);
    const vector3 t = ball.Project(0.6f, 0);
    ball.BeginDrag(100, 100);
    ball.MouseMove(160, 100);
    ball.EndDrag();
    const float expected = 2.0f * std::asin((f - t).length() / (2.0f * 0.6f));
    EXPECT_NEAR(AngleOf(ball.currentRotation), expected, 1e-5);
    const vector3 axis = t.cross(f).normalized();
    const vector3 got = ball.currentRotation.v.normalized();
    // A dot product near 1 checks the sense of the turn too: the same angle the other way round
    // would give -1.
    EXPECT_NEAR(got.dot(axis), 1.0f, 1e-5);

    // Outside the ball with the arcball method: on the circle r - 0.05, z 0.
    ball.arcballMethod = true;
    const vector3 rim = ball.Project(2.0f, 0.0f);
    EXPECT_NEAR(rim.x, 0.55f, 1e-6);
    EXPECT_EQ(rim.z, 0.0f);

    // Up 18 times: 90 degrees about X; Delete: identity.
    CBallController keys;
    // 18 presses for 90 degrees make each press 5 degrees.
    for (int i = 0; i < 18; ++i)
        keys.Key(38);
    EXPECT_NEAR(AngleOf(keys.currentRotation), kPi / 2, 1e-4);
    EXPECT_NEAR(keys.currentRotation.v.normalized().x, 1.0f, 1e-5);
    const matrix4 m = keys.GetRotationMatrix();
    // Elements are stored row by row, so the image of y is column 1: m[1], m[5], m[9]. A quarter
    // turn about X makes it (0, 0, 1).
    EXPECT_NEAR(m.m[5], 0.0f, 1e-5);   // y turned onto z
    EXPECT_NEAR(m.m[9], 1.0f, 1e-5);
    keys.Key(46);
    EXPECT_EQ(keys.currentRotation.w, 1.0f);

    // Esc restores the rotation the drag began with.
    CBallController esc;
    esc.windowWidth = esc.windowHeight = 100;
    esc.Key(39);
    const float w0 = esc.currentRotation.w;
    esc.BeginDrag(50, 50);
    esc.MouseMove(70, 40);
    // The drag must have changed the rotation first, or the check after Esc would pass without
    // anything being restored.
    EXPECT_NE(esc.currentRotation.w, w0);
    esc.Key(27);
    EXPECT_EQ(esc.currentRotation.w, w0);
    EXPECT_FALSE(esc.dragging);

    // Near the vertical diameter the constrained axis is the one whose
    // circle passes closest: about X the point swings in the y-z plane.
    CBallController c;
    c.windowWidth = c.windowHeight = 100;
    c.constraintSet = 1;
    // No drag has begun; moving the mouse is enough to choose the axis. Pixel x = 50 is the
    // centre, so the point lies in the plane x = 0, on the circle about X itself, and axis 0 wins.
    c.MouseMove(50, 20);
    EXPECT_EQ(c.constraintAxis, 0);

    // Radii are clamped.
    EXPECT_EQ(CBallController(2.0f).radius, 1.0f);
    EXPECT_EQ(CBallController(0.05f).radius, 0.1f);
}

TEST(Arcball, QuaternionMatricesAgree)
{
    // The length is sqrt(4 * 0.25) = 1, so the general and the unit formula must give the same
    // matrix. The angle is 2 acos(0.5) = 120 degrees.
    const quaternion q(0.5f, vector3(0.5f, 0.5f, 0.5f));
    const unitquaternion u(q);
    const matrix4 a = q.getRotMatrix(), b = u.getRotMatrix();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.m[i], b.m[i], 1e-6) << i;
    // A third of a turn about (1, 1, 1): x goes to y.
    EXPECT_NEAR(b.m[4], 1.0f, 1e-6);
    EXPECT_EQ(quaternion(0, {}).getRotMatrix().m[0], 1.0f);
}
