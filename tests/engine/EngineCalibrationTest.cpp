/*
 * Checks how calibration bars laid over a picture become scales, first on the view record alone
 * and then through the engine's setters, and ends with a small list of index pairs. A scale is a
 * bar's length in units divided by its length in pixels. One bar serves both directions in type 0,
 * while type 1 takes one bar for each. Moving a bar end through the engine recomputes the scales,
 * but changing the type alone does not.
 */
#include <gtest/gtest.h>

#include "calib3d/CMrkConnect.h"
#include "engine/SourceEngine.h"

namespace {

TEST(CalibrDirectView, ResetPlacesBarsForTheFrame)
{
    ZQM_CalibrDirectView v;
    // Non-zero values first, so the checks show that Reset puts both back to 0.
    v.units = 1;
    v.type = 1;
    v.Reset(640, 480);
    EXPECT_EQ(v.type, 0);
    EXPECT_EQ(v.units, 0);
    EXPECT_EQ(v.oneBar.x1, 160);
    EXPECT_EQ(v.oneBar.y1, 240);
    EXPECT_EQ(v.oneBar.x2, 480);
    EXPECT_EQ(v.oneBar.y2, 240);
    EXPECT_EQ(v.horizBar.x1, v.oneBar.x1);
    EXPECT_EQ(v.horizBar.x2, v.oneBar.x2);
    EXPECT_EQ(v.vertBar.x1, 320);
    EXPECT_EQ(v.vertBar.y1, 120);
    EXPECT_EQ(v.vertBar.y2, 360);
    EXPECT_EQ(v.barColor[1], 255);
    // 100 units over 320 pixels.
    EXPECT_DOUBLE_EQ(v.horizScale, 100.0 / 320.0);
    // The vertical bar is 240 pixels long, yet this scale also uses 320, because type 0 takes both
    // from the single bar.
    EXPECT_DOUBLE_EQ(v.vertScale, 100.0 / 320.0);
}

TEST(CalibrDirectView, ScalesFromOneOrTwoBars)
{
    struct Case {
        int type;
        CalibBarEnds one, horiz, vert;
        double h, v;
    };
    // Ends are given as x1, y1, x2, y2, and a bar left at its default length counts 100 units.
    const Case cases[] = {
        // One bar 3-4-5: both scales from the length 5.
        {0, {0, 0, 30, 40}, {}, {}, 100.0 / 50.0, 100.0 / 50.0},
        // The pixel length is truncated: sqrt(2) * 10 = 14.14 -> 14.
        {0, {0, 0, 10, 10}, {}, {}, 100.0 / 14.0, 100.0 / 14.0},
        // Two bars: |x1 - x2| and |y1 - y2| only.
        {1, {}, {50, 7, 10, 99}, {3, 100, 80, 20}, 100.0 / 40.0, 100.0 / 80.0},
        // Bars of no length in pixels never divide.
        {0, {5, 5, 5, 5}, {}, {}, 0.0, 0.0},
        {1, {}, {10, 0, 10, 50}, {0, 7, 100, 7}, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        ZQM_CalibrDirectView v;
        v.type = c.type;
        v.oneBar = c.one;
        v.horizBar = c.horiz;
        v.vertBar = c.vert;
        v.Recompute();
        EXPECT_DOUBLE_EQ(v.horizScale, c.h);
        EXPECT_DOUBLE_EQ(v.vertScale, c.v);
        // Set even when a bar has no length and its scale is 0.
        EXPECT_TRUE(v.recomputed);
    }
}

TEST(CalibrDirectView, RescaleMovesEndsAndRecomputes)
{
    ZQM_CalibrDirectView v;
    v.Reset(640, 480);
    // The ends move from 160 and 480 to 80 and 240. The bar still counts 100 units over half the
    // pixels, so the scale doubles.
    v.Rescale(0.5f, 0.5f);
    EXPECT_EQ(v.oneBar.x1, 80);
    EXPECT_EQ(v.oneBar.x2, 240);
    EXPECT_EQ(v.vertBar.y2, 180);
    EXPECT_DOUBLE_EQ(v.horizScale, 100.0 / 160.0);
}

TEST(EngineCalibration, UnitChangesConvertLengthsOnce)
{
    SourceEngine e;
    ASSERT_TRUE(e.Init(0, 1, 640, 480));
    // 254 / 2.54 = 100. A second conversion would give about 39.37, which the repeated call below
    // would expose.
    e.SetOneBarNumUnits(254.0);
    e.SetTwoBarNumHorizUnits(2.54);
    e.SetCalibUnits(1);
    EXPECT_EQ(e.GetCalibUnits(), 1);
    EXPECT_NEAR(e.GetOneBarNumUnits(), 100.0, 1e-9);
    EXPECT_NEAR(e.GetTwoBarNumHorizUnits(), 1.0, 1e-12);
    e.SetCalibUnits(1);  // already inches: nothing changes
    EXPECT_NEAR(e.GetOneBarNumUnits(), 100.0, 1e-9);
    e.SetCalibUnits(0);
    EXPECT_NEAR(e.GetOneBarNumUnits(), 254.0, 1e-9);
    e.SetCalibUnits(7);  // not a unit: lengths stay
    EXPECT_EQ(e.GetCalibUnits(), 0);
    EXPECT_NEAR(e.GetOneBarNumUnits(), 254.0, 1e-9);
}

TEST(EngineCalibration, EndSettersRecomputeAndColourIsReversed)
{
    SourceEngine e;
    ASSERT_TRUE(e.Init(0, 1, 640, 480));
    e.SetOneBarNumUnits(50.0);
    e.SetOneBarEnds({0, 0, 0, 100});
    int32_t x, y;
    e.GetOneBarEnd2(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 100);
    EXPECT_EQ(e.GetOneBarPixelLength(), 100);
    EXPECT_DOUBLE_EQ(e.GetHorizScale(), 0.5);
    EXPECT_DOUBLE_EQ(e.GetMeanScale(), 0.5);

    e.SetCalibType(1);  // only stored
    // Still 50 units over 100 pixels from the single bar.
    EXPECT_DOUBLE_EQ(e.GetHorizScale(), 0.5);
    e.SetTwoBarHorizEnds({10, 0, 110, 0});
    // Set before the vertical ends, whose setter recomputes with it: 10 / 40 = 0.25. The mean is
    // then (1.0 + 0.25) / 2 = 0.625.
    e.SetTwoBarNumVertUnits(10.0);
    e.SetTwoBarVertEnds({0, 0, 0, 40});
    EXPECT_EQ(e.GetHorizBarPixelLength(), 100);
    EXPECT_EQ(e.GetVertBarPixelLength(), 40);
    EXPECT_DOUBLE_EQ(e.GetHorizScale(), 1.0);
    EXPECT_DOUBLE_EQ(e.GetVertScale(), 0.25);
    EXPECT_DOUBLE_EQ(e.GetMeanScale(), 0.625);

    e.SetCalibrationBarColor(1, 2, 3);
    uint8_t record[3];
    e.GetCalibrationBarColor(record);
    EXPECT_EQ(record[0], 3);
    EXPECT_EQ(record[1], 2);
    EXPECT_EQ(record[2], 1);
}

TEST(MrkConnect, OrderedPairsLookedUpByFirstIndex)
{
    CMrkConnect c;
    c.Add(0, 2);
    c.Add(1, 2);
    c.Add(0, 1);
    EXPECT_EQ(c.GetCount(), 3);
    EXPECT_EQ(c.Find(0), 0);
    EXPECT_EQ(c.Find(1), 1);
    // 2 occurs only as a second index, which Find ignores. For 0, the earliest of its two pairs is
    // returned.
    EXPECT_EQ(c.Find(2), -1);
    ZQM_MrkConnection out;
    EXPECT_FALSE(c.Get(3, out));
    EXPECT_TRUE(c.Remove(0));
    // Later pairs move down one place, so (0, 1) goes from index 2 to 1.
    EXPECT_EQ(c.Find(0), 1);
    ASSERT_TRUE(c.Get(1, out));
    EXPECT_EQ(out.second, 1);
    EXPECT_FALSE(c.Remove(-1));
}

}  // namespace
