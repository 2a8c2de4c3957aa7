/*
 * Checks the conversions and defaults of the display settings and the byte sizes a frame derives
 * from its width and height. The colour test works on a row of the global settings table, so it
 * puts the defaults back when done.
 */
#include <gtest/gtest.h>

#include "tracking/ZQM_VisualizStruct.h"
#include "imaging/ZQM_Frame.h"

TEST(VisualizSettingsTest, PointSizeSliderPositions)
{
    // A round trip may lose a step: position 10 gives 0.01982 and reads back as 9, while the
    // slightly larger default 0.02 reads as 10.
    struct Case {
        int32_t pos;
        float size;
        int32_t readBack;
    } cases[] = {{0, 0.0040f, 0}, {10, 0.01982f, 9}, {50, 11.93f, 50}};
    for (const Case& c : cases) {
        ZQM_VisualizStruct3D v;
        v.SetPointSizeFromSliderPos(c.pos);
        // The tolerance is relative, 0.2 percent, because the sizes span from 0.004 to nearly 12.
        EXPECT_NEAR(v.pointSize, c.size, c.size * 0.002f) << c.pos;
        EXPECT_EQ(v.GetPointSizeSliderPos(), c.readBack) << c.pos;
    }
    ZQM_VisualizStruct3D defaults;
    EXPECT_FLOAT_EQ(defaults.pointSize, 0.02f);
    EXPECT_EQ(defaults.GetPointSizeSliderPos(), 10);
    EXPECT_TRUE(defaults.show3DTrajectory);
    EXPECT_FALSE(defaults.connect3DPoints);
}

TEST(VisualizSettingsTest, ResetAndColourRules)
{
    ZQM_VisualizStruct& row = g_VisualizStruct[3];
    row.trackPointsToShow = 250;
    row.trackRingCapacity = 250;
    row.SetDefaults();
    EXPECT_EQ(row.trackPointsToShow, 60);
    EXPECT_EQ(row.trackRingCapacity, 60);
    EXPECT_EQ(row.windowColor.red, 255);
    EXPECT_EQ(row.windowColor.blue, 0);
    EXPECT_EQ(row.handleColor.Pixel(), 0xFF005A00u);
    EXPECT_EQ(row.maskInsideWord, -1);

    row.SetWindowColor(0, 0, 0);
    EXPECT_EQ(row.windowColor.red, 0);
    EXPECT_EQ(row.windowColor.green, 0);
    EXPECT_EQ(row.windowColor.blue, 0);
    EXPECT_EQ(row.windowColor.alpha, 255);
    // Unlike the window colour, the fill colour raises a zero channel to 1, each channel on its
    // own: (10, 0, 30) becomes (10, 1, 30).
    row.SetFillAllColor(0, 0, 0);
    EXPECT_EQ(row.fillAllColor.red, 1);
    EXPECT_EQ(row.fillAllColor.green, 1);
    EXPECT_EQ(row.fillAllColor.blue, 1);
    row.SetFillAllColor(10, 0, 30);
    EXPECT_DOUBLE_EQ(row.fillAllColor.scalar[0], 30);  // blue first
    EXPECT_DOUBLE_EQ(row.fillAllColor.scalar[1], 1);
    EXPECT_DOUBLE_EQ(row.fillAllColor.scalar[2], 10);
    row.SetDefaults();

    // Valid rows are 0 to 7; an index outside gives null, not a clamped row.
    EXPECT_EQ(VisualizRow(8), nullptr);
    EXPECT_EQ(VisualizRow(-1), nullptr);
    EXPECT_EQ(VisualizRow(7), &g_VisualizStruct[7]);
}

TEST(FrameLayoutTest, SizesFollowWidthAndHeight)
{
    ZQM_Frame f(641, 481);
    EXPECT_EQ(f.pixelCount, 641 * 481);
    EXPECT_EQ(f.frameSize3, 641 * 481 * 3);
    EXPECT_EQ(f.frameSize4, 641 * 481 * 4);
    EXPECT_EQ(f.frameSize2, 641 * 481 * 2);
    EXPECT_EQ(f.rowSize3, 1923);
    EXPECT_EQ(f.rowSize4, 2564);
    EXPECT_EQ(f.rowSize2, 1282);
    // Rounded down: 616642 bytes hold 38540 whole blocks of 16, and the last 2 bytes are not
    // counted.
    EXPECT_EQ(f.blocks16Of2, (641 * 481 * 2) / 16);
    EXPECT_EQ(f.bytesPerPixel4, 4);
    f.width = 320;
    f.height = 240;
    // The derived sizes are checked only after this call, which works them out from the newly
    // assigned width and height.
    f.UpdateLayout();
    EXPECT_EQ(f.frameSize4, 320 * 240 * 4);
    EXPECT_EQ(f.blocks16Of2, 9600);
}
