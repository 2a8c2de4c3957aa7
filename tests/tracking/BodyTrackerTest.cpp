// The whole-body contour tracker on synthetic frames.
#include <gtest/gtest.h>

#include <cmath>

#include "TrackingTestUtil.h"
#include "tracking/ZQM_TrackingFunctionBody.h"

using namespace tracktest;

namespace {

// Joins the harness's frames, workspace and rat to a body tracker set up for a bright animal.
// Tests change settings after construction and expect the tracker to follow, so it has to see this
// rig's object and not a snapshot of it.
struct BodyRig : Harness {
    BodyRig() : tracker(settings)
    {
        tracker.SetFrames(&fullFrame, &halfFrame, 7);
        tracker.SetWorkspace(&ws);
        settings.backgroundType = 1;  // bright animal on a dark floor
        rat.body.threshold = 100;
    }
    // One call is one frame: the picture goes in first, then the tracker searches it. Lost-frame
    // counts in the tests are therefore counts of calls.
    void Track(const cv::Mat& picture)
    {
        Show(picture);
        tracker.ProcessFrame(rat);
    }
    // Searches the body at full resolution from a small window at (x, y).
    void StartAt(int x, int y)
    {
        // The window is centred on the point: (320, 215) gives columns 280 to 359 and rows 175 to
        // 254. What a test draws has to fit inside it.
        rat.body.full.SetWindow(x - 40, y - 40, 80, 80);
        rat.body.full.windowSize = 80;
    }
    // Must stay declared before the tracker: members are built in this order, and the tracker's
    // constructor is handed the settings.
    BodyTrackerSettings settings;
    ZQM_TrackingFunctionBody tracker;
};

// Box takes inclusive corners, hence the - 1. The default animal covers columns x0 to x0 + 59 and
// rows y0 to y0 + 29, so its centre lies at x0 + 29.5, y0 + 14.5.
cv::Mat AnimalAt(int x0, int y0, int w = 60, int h = 30, int level = 200)
{
    cv::Mat f = Floor(640, 480, 20);
    Box(f, x0, y0, x0 + w - 1, y0 + h - 1, level, level, level);
    return f;
}

}  // namespace

TEST(BodyTracker, FollowsAnAnimalMovingThreePixelsAFrame)
{
    BodyRig r;
    for (int k = 0; k < 40; ++k) {
        const int x0 = 100 + 3 * k, y0 = 200 + k;
        r.Track(AnimalAt(x0, y0));
        ASSERT_TRUE(r.rat.body.found) << k;
        if (k == 0) {
            // The first search covers the whole area, at half resolution.
            EXPECT_TRUE(r.rat.body.halfResolution);
            continue;
        }
        EXPECT_FALSE(r.rat.body.halfResolution) << k;
        EXPECT_NEAR(r.rat.body.full.x, x0 + 29.5, 0.5) << k;
        EXPECT_NEAR(r.rat.body.full.y, y0 + 14.5, 0.5) << k;
        EXPECT_EQ(r.rat.body.full.point, PackCentre(r.rat.body.full.x, r.rat.body.full.y));
        EXPECT_NEAR(r.rat.body.half.x, r.rat.body.full.x / 2, 1e-4);
    }
    const ZQM_WholeBody& b = r.rat.body;
    // Velocities are in pixels per second with frames 0.04 s apart: 3 / 0.04 = 75 across and 1 /
    // 0.04 = 25 down.
    EXPECT_NEAR(b.full.vx, 3 / 0.04, 1.0);
    EXPECT_NEAR(b.full.vy, 1 / 0.04, 1.0);
    EXPECT_EQ(b.full.objectSize, 60);
    // The contour runs through the centres of the edge pixels, so 60 x 30 pixels enclose 59 x 29 =
    // 1711. The half-size area is a quarter of that in whole numbers, 427.
    EXPECT_EQ(b.full.objectArea, 59 * 29);
    EXPECT_EQ(b.half.objectArea, (59 * 29) / 4);
    // Speed over the window of three samples: two frames of (3, 1) pixels.
    EXPECT_NEAR(b.GetSpeed(), std::hypot(6.0, 2.0) / 0.08, 0.5);
    // The window follows: 1.5 x 60, centred on the prediction.
    EXPECT_EQ(b.full.windowSize, 90);
    // The loop ended at k = 39, but the window is already placed for the next frame, where the
    // animal would start at column 220 and end just before 280.
    EXPECT_LE(b.full.windowX, 100 + 3 * 40);
    EXPECT_GE(b.full.windowX + b.full.windowW, 100 + 3 * 40 + 60);
}

TEST(BodyTracker, PredictsALostBodyThenSearchesTheWholeAreaOnTheSixthLostFrame)
{
    BodyRig r;
    int k = 0;
    for (; k < 10; ++k)
        r.Track(AnimalAt(100 + 3 * k, 200));
    const float lastX = r.rat.body.full.x;
    const float vx = r.rat.body.full.vx;
    ASSERT_NEAR(vx, 75.0, 0.5);
    // Makes sure the speed window holds samples, so that the zero after the loss shows a reset and
    // not a window that was never filled.
    ASSERT_GT(r.rat.body.speedCount, 0);

    const cv::Mat empty = Floor(640, 480, 20);
    r.Track(empty);  // lost for one frame
    // A reference, so the checks below see the state after each further frame.
    const ZQM_WholeBody& b = r.rat.body;
    EXPECT_FALSE(b.found);
    EXPECT_EQ(b.lostFrames, 1);
    EXPECT_NEAR(b.full.x, lastX + vx * 0.04f, 1e-3);
    EXPECT_EQ(b.full.point, PackCentre(b.full.x, b.full.y));
    EXPECT_EQ(b.speedCount, 0);  // the speed window starts again
    EXPECT_LE(b.full.windowX, int(b.full.x));
    EXPECT_GE(b.full.windowX + b.full.windowW, int(b.full.x));
    // The prediction goes on at the last velocity, 75 x 0.04 = 3 pixels a frame, and reaches 15
    // pixels beyond lastX on the fifth lost frame.
    for (int lost = 2; lost <= 5; ++lost) {
        r.Track(empty);
        EXPECT_EQ(b.lostFrames, lost);
        EXPECT_NEAR(b.full.x, lastX + lost * 3, 0.05) << lost;
    }
    r.Track(empty);
    EXPECT_EQ(b.lostFrames, 6);
    // The sixth lost frame drops the prediction: position and packed point go to zero and the
    // window opens to the whole area again.
    EXPECT_EQ(b.full.x, 0);
    EXPECT_EQ(b.full.point, 0u);
    EXPECT_EQ(b.full.windowX, 0);
    EXPECT_EQ(b.full.windowW, 638);
    EXPECT_EQ(b.full.windowH, 478);

    // Found again anywhere.
    r.Track(AnimalAt(400, 300));
    EXPECT_TRUE(b.found);
    EXPECT_EQ(b.lostFrames, 0);
    // The position is checked only after a second frame, since a search of the whole area starts
    // at half resolution. Columns 400 to 459 give the centre 429.5.
    r.Track(AnimalAt(400, 300));
    EXPECT_NEAR(b.full.x, 429.5, 0.5);
}

TEST(BodyTracker, NeverFoundAndNoVelocityChangesOnlyTheLostCount)
{
    BodyRig r;
    // A copy, not a reference, so it keeps the values from before the two empty frames.
    const TrackArea before = r.rat.body.full;
    r.Track(Floor(640, 480, 20));
    r.Track(Floor(640, 480, 20));
    EXPECT_EQ(r.rat.body.lostFrames, 2);
    EXPECT_EQ(r.rat.body.half.windowW, 319);  // still the whole area
    EXPECT_EQ(r.rat.body.full.windowX, 0);
    EXPECT_GE(r.rat.body.full.windowW, 638);
    EXPECT_EQ(r.rat.body.full.x, before.x);
    EXPECT_EQ(r.rat.body.full.windowSize, before.windowSize);
    EXPECT_EQ(r.rat.body.full.vx, kNoVelocity);
}

// The limits differ by type. With threshold 128 a dark animal (type 0) is found at grey 126 but
// not at 127, a bright one (type 1) at 129 but not at 128.
TEST(BodyTracker, ThresholdComparisonsOfBothBackgroundTypes)
{
    struct Case {
        int type, threshold, grey;
        bool found;
    } cases[] = {
        {0, 128, 126, true}, {0, 128, 127, false}, {1, 128, 129, true}, {1, 128, 128, false},
    };
    for (const Case& c : cases) {
        BodyRig r;
        r.settings.backgroundType = c.type;
        r.rat.body.threshold = c.threshold;
        // Floor on the other side of the threshold, animal of grey c.grey:
        // 4 x grey as the byte sum (grey = sum / 4).
        cv::Mat f = Floor(640, 480, c.type == 0 ? 240 : 10);
        // The last channel takes the remainder of the division, so the sum is exact: grey 127
        // gives 508 = 169 + 169 + 170.
        const int s = 4 * c.grey;
        Box(f, 300, 200, 339, 229, s / 3, s / 3, s - 2 * (s / 3));
        r.StartAt(320, 215);
        r.Track(f);
        EXPECT_EQ(r.rat.body.found, c.found) << c.type << " " << c.grey;
    }
}

TEST(BodyTracker, BlobMustBeLargerThanTheMinimumArea)
{
    // A rectangle of w x h pixels has a contour area of (w - 1) x (h - 1).
    struct Case {
        int minArea;
        bool found;
    } cases[] = {{99, true}, {100, false}};
    for (const Case& c : cases) {
        BodyRig r;
        r.rat.body.full.minArea = c.minArea;
        // Starting at full resolution matters here: the limit is tested against the full-size area
        // of 100, which a half-size search would not measure exactly.
        r.StartAt(320, 240);
        cv::Mat f = Floor(640, 480, 20);
        Box(f, 315, 235, 325, 245, 200, 200, 200);  // 11 x 11 pixels: area 100
        r.Track(f);
        EXPECT_EQ(r.rat.body.found, c.found) << c.minArea;
    }
}

// The wanted size is 1.5 times the body. From 20, a body of 20 wants 30, which is 50 % more, so
// the window size changes.
TEST(BodyTracker, WindowGrowsWithTheBodyOnlyBeyondTwentyPercent)
{
    BodyRig r;
    r.StartAt(320, 240);
    auto square = [](int size) {
        cv::Mat f = Floor(640, 480, 20);
        Box(f, 310, 230, 310 + size - 1, 230 + size - 1, 200, 200, 200);
        return f;
    };
    r.rat.body.full.windowSize = 20;
    r.Track(square(20));
    EXPECT_EQ(r.rat.body.full.windowSize, 30);
    EXPECT_EQ(r.rat.body.half.windowSize, 15);
    r.StartAt(320, 240);  // a window the larger squares fit in
    // StartAt sets windowSize to 80, so the size to compare with has to be put back after it. The
    // searched rectangle stays 80 pixels wide.
    r.rat.body.full.windowSize = 30;
    r.Track(square(22));  // 33 is within 20 % of 30
    EXPECT_EQ(r.rat.body.full.windowSize, 30);
    r.StartAt(320, 240);
    r.rat.body.full.windowSize = 30;
    // 1.5 x 40 = 60 is twice the present 30, well beyond the 20 %.
    r.Track(square(40));
    EXPECT_EQ(r.rat.body.full.windowSize, 60);
}

TEST(BodyTracker, JitterDeadBandKeepsThePositionButUpdatesTheArea)
{
    for (bool jitter : {true, false}) {
        BodyRig r;
        r.rat.body.SetUseJitterDetection(jitter);
        r.StartAt(330, 215);
        r.Track(AnimalAt(300, 200));
        r.Track(AnimalAt(300, 200));
        const float x = r.rat.body.full.x;
        const uint32_t point = r.rat.body.full.point;
        const int area = r.rat.body.full.objectArea;
        // A bump of a few pixels on one side moves the centre by much less
        // than the dead band of about 0.2 pixel.
        cv::Mat f = AnimalAt(300, 200);
        // Column 360 adjoins the animal's last column, 359, so the bump joins the same contour and
        // enlarges its area.
        Box(f, 360, 210, 360, 212, 200, 200, 200);
        r.Track(f);
        EXPECT_TRUE(r.rat.body.found);
        EXPECT_GT(r.rat.body.full.objectArea, area);
        if (jitter) {
            EXPECT_EQ(r.rat.body.full.x, x);
            EXPECT_EQ(r.rat.body.full.point, point);
        } else {
            // Shows that the bump really does move the centre, so the unchanged position in the
            // other branch is the dead band's doing.
            EXPECT_NE(r.rat.body.full.x, x);
        }
    }
}

TEST(BodyTracker, ArenaMaskWithAHoleHidesTheAnimalInTheHole)
{
    BodyRig r;
    r.SetArena(ArenaWithHole(50, 50, 600, 450, 200, 150, 400, 350));
    // Columns 270 to 329 and rows 235 to 264 lie wholly within the hole.
    r.Track(AnimalAt(270, 235));  // inside the hole
    EXPECT_FALSE(r.rat.body.found);
    r.Track(AnimalAt(450, 380));  // in the arena, outside the hole
    r.Track(AnimalAt(450, 380));
    EXPECT_TRUE(r.rat.body.found);
    EXPECT_NEAR(r.rat.body.full.x, 479.5, 0.5);
}

TEST(BodyTracker, MotionMeasureComparesTheBodyWithThePreviousFrame)
{
    BodyRig r;
    r.settings.motionMeasureOn = true;
    r.StartAt(330, 235);
    auto frameWith = [](int x0, int y0, int size) {
        cv::Mat f = Floor(640, 480, 20);
        Box(f, x0, y0, x0 + size - 1, y0 + size - 1, 200, 200, 200);
        return f;
    };
    r.Track(frameWith(310, 215, 40));
    EXPECT_EQ(r.tracker.motionMeasure, 0);  // nothing to compare with yet
    r.Track(frameWith(310, 215, 40));
    EXPECT_EQ(r.tracker.motionMeasure, 1);  // the same mask
    // A small blob in the window's corner, apart from the last mask.
    const TrackArea& w = r.rat.body.full;
    r.Track(frameWith(w.windowX + 1, w.windowY + 1, 8));
    ASSERT_TRUE(r.rat.body.found);
    EXPECT_EQ(r.tracker.motionMeasure, 1023);
    // A frame without a body measures 0, and it also leaves nothing for the next frame to compare
    // with.
    r.Track(Floor(640, 480, 20));
    EXPECT_EQ(r.tracker.motionMeasure, 0);
    r.Track(frameWith(w.windowX + 1, w.windowY + 1, 8));
    EXPECT_TRUE(r.rat.body.found);
    EXPECT_EQ(r.tracker.motionMeasure, 0);  // the previous frame had no body
}

TEST(BodyTracker, BackgroundSubtractionFindsWhatDiffersFromTheStoredImage)
{
    BodyRig r;
    cv::Mat background = Floor(640, 480, 90, 3, 5);
    Box(background, 10, 10, 200, 100, 250, 250, 250);  // a bright fixture of the floor
    r.ws.full.StoreBackground(background.data);
    cv::Mat halfBackground;
    // The first search runs at half resolution, so that workspace needs a background of its own,
    // at 320 x 240.
    cv::resize(background, halfBackground, {320, 240}, 0, 0, cv::INTER_NEAREST);
    r.ws.half.StoreBackground(halfBackground.data);
    r.settings.useBackground = true;
    r.settings.backgroundLoaded = true;
    r.settings.backgroundType = 0;  // ignored with a background
    r.rat.body.threshold = 40;
    for (int k = 0; k < 4; ++k) {
        cv::Mat f = background.clone();
        Box(f, 300 + 2 * k, 300, 359 + 2 * k, 329, 20, 20, 20);  // darker than the floor
        r.Track(f);
    }
    ASSERT_TRUE(r.rat.body.found);
    // The last frame has k = 3: columns 306 to 365 give 335.5, rows 300 to 329 give 314.5.
    EXPECT_NEAR(r.rat.body.full.x, 335.5, 0.5);
    EXPECT_NEAR(r.rat.body.full.y, 314.5, 0.5);
}

TEST(BodyTracker, StoredFrameIsCheckedAgainstTheArena)
{
    BodyRig r;
    r.SetArena(RectangleArena(100, 100, 300, 300));
    ZQM_WholeBody& b = r.rat.body;
    struct Case {
        float x, y;
        bool found;
    } cases[] = {{150, 150, true}, {350, 150, false}};
    for (const Case& c : cases) {
        // No picture is shown here; the stored position alone is judged. Setting found each time
        // makes a false result the work of the arena check: x = 350 lies beyond the right edge at
        // 300.
        b.found = true;
        b.full.x = c.x;
        b.full.y = c.y;
        b.full.point = PackCentre(c.x, c.y);
        r.tracker.ProcessStoredFrame(r.rat);
        EXPECT_EQ(b.found, c.found);
        EXPECT_EQ(b.foundBefore, c.found);
        // The previous point takes over the current one even when the position is rejected.
        EXPECT_EQ(b.full.prevPoint, b.full.point);
    }
}

TEST(BodyTracker, QuarterFrameTests)
{
    BodyRig r;
    r.rat.body.found = true;
    // The comparison is strict: a quarter of the frame is 76800 pixels, so 76801 is larger and
    // 76800 itself is not.
    r.rat.body.full.objectArea = 640 * 480 / 4 + 1;
    EXPECT_TRUE(r.tracker.IsBodyLargerThanQuarterFrame(r.rat));
    r.rat.body.full.objectArea = 640 * 480 / 4;
    EXPECT_FALSE(r.tracker.IsBodyLargerThanQuarterFrame(r.rat));
    r.rat.body.found = false;
    EXPECT_TRUE(r.tracker.IsBodyNotLargerThanQuarterFrame(r.rat));
}
