// The LED tracker on synthetic frames of coloured discs.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "TrackingTestUtil.h"
#include "tracking/ZQM_TrackingFunctionLED.h"

using namespace tracktest;

namespace {

struct LedRig : Harness {
    explicit LedRig(std::initializer_list<int> active) : tracker(settings)
    {
        tracker.SetFrames(&fullFrame, &halfFrame, 7);
        tracker.SetWorkspace(&ws, nullptr);
        for (int i : active)
            rat.leds[i].active = true;
        tracker.UpdateColorModel(rat);
        tracker.Restart(rat);
    }
    void Track(const cv::Mat& picture)
    {
        Show(picture);
        tracker.ProcessFrame(rat);
    }
    LedTrackerSettings settings;
    ZQM_TrackingFunctionLED tracker;
};

// Bright LEDs tinted red, green and blue: grey 144, above the threshold 130.
constexpr int kTint[3][3] = {{255, 160, 160}, {160, 255, 160}, {160, 160, 255}};

}  // namespace

TEST(LedTracker, FollowsThreeColouredLedsMovingTwoPixelsAFrame)
{
    LedRig r({0, 1, 2});
    const int base[3][2] = {{200, 200}, {260, 230}, {230, 290}};
    for (int k = 0; k < 20; ++k) {
        cv::Mat f = Floor(640, 480, 20, 4, unsigned(k + 1));
        for (int i = 0; i < 3; ++i)
            Disc(f, base[i][0] + 2 * k, base[i][1] + k, 6, kTint[i][0], kTint[i][1], kTint[i][2]);
        r.Track(f);
        for (int i = 0; i < 3; ++i) {
            const ZQM_LED& l = r.rat.leds[i];
            ASSERT_TRUE(l.found) << "LED " << i << " frame " << k;
            if (k < 2)
                continue;  // the first searches run at half resolution
            EXPECT_FALSE(l.halfResolution);
            EXPECT_NEAR(l.full.x, base[i][0] + 2 * k, 0.5) << i << " " << k;
            EXPECT_NEAR(l.full.y, base[i][1] + k, 0.5) << i << " " << k;
        }
    }
    // The averaged centre of the three.
    const ZQM_AvCG& g = r.rat.avcg;
    EXPECT_TRUE(g.found);
    EXPECT_NEAR(g.full.x, (200 + 260 + 230) / 3.0 + 38, 0.5);
    // Distances to the siblings are kept with a single animal.
    EXPECT_NEAR(r.rat.leds[0].siblingDistance[1], std::hypot(60.0, 30.0), 0.7);
    EXPECT_GE(r.rat.leds[0].maxSiblingDistance, r.rat.leds[0].siblingDistance[1]);
}

TEST(LedTracker, EqualSumsGoToTheEarlierHypothesis)
{
    // Two yellowish blobs are as far from red as from green: A-c1, B-c2
    // and A-c2, B-c1 score the same, and the first wins.
    LedRig r({0, 1});
    cv::Mat f = Floor(640, 480, 20);
    Disc(f, 200, 200, 9, 255, 255, 160);  // c1, the larger
    Disc(f, 400, 300, 6, 255, 255, 160);  // c2
    r.Track(f);
    ASSERT_TRUE(r.rat.leds[0].found);
    ASSERT_TRUE(r.rat.leds[1].found);
    EXPECT_NEAR(r.rat.leds[0].full.x, 200, 1.5);
    EXPECT_NEAR(r.rat.leds[1].full.x, 400, 1.5);
    EXPECT_NEAR(r.tracker.assignmentCost[0], r.tracker.assignmentCost[1], 1e-9);
}

TEST(LedTracker, SingleCandidateNeedsAStrictlyClosestActiveLed)
{
    struct Case {
        int r, g, b;
        bool found;
    } cases[] = {
        {255, 255, 160, false},  // as close to the inactive green LED
        {255, 200, 160, true},
        {160, 255, 160, false},  // closest to the inactive green LED
    };
    for (const Case& c : cases) {
        LedRig r({0});
        cv::Mat f = Floor(640, 480, 20);
        Disc(f, 300, 200, 7, c.r, c.g, c.b);
        r.Track(f);
        EXPECT_EQ(r.rat.leds[0].found, c.found) << c.r << "," << c.g << "," << c.b;
    }
}

TEST(LedTracker, BlackTargetNeverWins)
{
    LedRig r({0});
    r.rat.leds[0].targetColor[0] = 0;
    r.tracker.UpdateColorModel(r.rat);
    EXPECT_TRUE(std::isnan(r.rat.leds[0].targetDirection[0]));
    cv::Mat f = Floor(640, 480, 20);
    Disc(f, 300, 200, 7, 255, 160, 160);
    r.Track(f);
    EXPECT_FALSE(r.rat.leds[0].found);
}

TEST(LedTracker, ColourAngleIsClampedNotUndefined)
{
    ZQM_LED led;
    led.targetDirection[0] = 1;
    LedCandidate c;
    c.colorDirection[0] = 1.0000001f;  // a unit vector after rounding
    EXPECT_EQ(ZQM_TrackingFunctionLED::ColorAngle(c, led), 0.0);
    c.colorDirection[0] = -1.0000001f;
    EXPECT_NEAR(ZQM_TrackingFunctionLED::ColorAngle(c, led), 180.0, 1e-4);
    c.colorDirection[0] = 0;
    c.colorDirection[1] = 1;
    EXPECT_NEAR(ZQM_TrackingFunctionLED::ColorAngle(c, led), 90.0, 1e-4);
}

TEST(LedTracker, LostLedFollowsItsSiblingThenFallsBackOnTheSixtiethFrame)
{
    LedRig r({0, 1});
    auto frameAt = [](int k, bool withSecond) {
        cv::Mat f = Floor(640, 480, 20);
        Disc(f, 200 + k, 200, 6, 255, 160, 160);
        if (withSecond)
            Disc(f, 240 + k, 200, 6, 160, 255, 160);
        return f;
    };
    int k = 0;
    for (; k < 6; ++k)
        r.Track(frameAt(k, true));
    ZQM_LED& lost = r.rat.leds[1];
    const ZQM_LED& sibling = r.rat.leds[0];
    ASSERT_TRUE(lost.found);
    const float lastX = lost.full.x;
    r.Track(frameAt(k++, false));
    EXPECT_EQ(lost.lostFrames, 1);
    EXPECT_NEAR(lost.full.x, lastX + 1, 0.1);  // its own velocity
    for (; lost.lostFrames < 4; ++k)
        r.Track(frameAt(k, false));
    EXPECT_GT(lost.full.x, sibling.full.x + 20);  // still moving by the sibling's velocity
    r.Track(frameAt(k++, false));
    EXPECT_EQ(lost.lostFrames, 5);
    EXPECT_NEAR(lost.full.x, sibling.full.x, 0.01);  // the sibling's centre
    for (; lost.lostFrames < 59; ++k)
        r.Track(frameAt(k, false));
    EXPECT_NEAR(lost.full.x, sibling.full.x, 0.01);
    EXPECT_TRUE(sibling.found);
    r.Track(frameAt(k++, false));
    EXPECT_EQ(lost.lostFrames, 60);
    EXPECT_EQ(lost.full.x, 0);
    EXPECT_EQ(lost.full.windowX, 0);
}

TEST(LedTracker, LostLedWithoutASiblingFallsBackOnTheSixthFrame)
{
    LedRig r({0});
    for (int k = 0; k < 6; ++k) {
        cv::Mat f = Floor(640, 480, 20);
        Disc(f, 200 + k, 200, 6, 255, 160, 160);
        r.Track(f);
    }
    ZQM_LED& lost = r.rat.leds[0];
    ASSERT_TRUE(lost.found);
    for (int k = 1; k <= 5; ++k) {
        r.Track(Floor(640, 480, 20));
        ASSERT_EQ(lost.lostFrames, k);
        EXPECT_GT(lost.full.x, 200) << "kept near its last place on lost frame " << k;
    }
    r.Track(Floor(640, 480, 20));
    EXPECT_EQ(lost.lostFrames, 6);
    EXPECT_EQ(lost.full.x, 0);
    EXPECT_EQ(lost.full.y, 0);
    EXPECT_EQ(lost.full.windowX, 0);
}

TEST(LedTracker, QuarterFrameTestsWithoutActiveLeds)
{
    LedRig r({});
    EXPECT_FALSE(r.tracker.IsAnyLedLargerThanQuarterFrame(r.rat));
    EXPECT_TRUE(r.tracker.AreLedsNotLargerThanQuarterFrame(r.rat));
    EXPECT_FALSE(r.tracker.NeedsHalfResolution(r.rat));
    r.Track(Floor(640, 480, 20));  // nothing happens
    EXPECT_FALSE(r.rat.avcg.found);
    r.tracker.AssignLedSlots(r.rat);
    EXPECT_EQ(r.tracker.ledSlot[0], -1);
    r.rat.leds[2].active = true;
    r.rat.leds[0].active = true;
    r.tracker.Restart(r.rat);
    EXPECT_EQ(r.tracker.activeLedCount, 2);
    EXPECT_EQ(r.tracker.ledSlot[0], 0);
    EXPECT_EQ(r.tracker.ledSlot[1], 2);
    EXPECT_EQ(r.tracker.ledSlot[2], -1);
}

TEST(LedTracker, LedsSwitchedBetweenFramesWithoutARestartKeepCountAndSlotsTogether)
{
    // The engine (and the synchronisation code) recount after a switch without
    // restarting the tracker; the search must then index only active LEDs.
    struct Step {
        std::array<bool, 3> active;
        int count;
        std::array<int, 3> expectedSlots;
    };
    const Step steps[] = {
        {{true, true, false}, 2, {0, 1, -1}},  {{false, true, false}, 1, {1, -1, -1}},
        {{false, true, true}, 2, {1, 2, -1}},  {{true, true, true}, 3, {0, 1, 2}},
        {{false, false, true}, 1, {2, -1, -1}}, {{true, false, true}, 2, {0, 2, -1}},
    };
    LedRig r({0});
    auto frame = [](const std::array<bool, 3>& on) {
        cv::Mat f = Floor(640, 480, 20);
        for (int i = 0; i < 3; ++i)
            if (on[size_t(i)])
                Disc(f, 200 + 100 * i, 240, 6, kTint[i][0], kTint[i][1], kTint[i][2]);
        return f;
    };
    r.Track(frame({true, false, false}));
    for (const Step& s : steps) {
        SCOPED_TRACE(::testing::Message() << s.active[0] << s.active[1] << s.active[2]);
        for (int i = 0; i < 3; ++i)
            r.rat.leds[i].active = s.active[size_t(i)];
        EXPECT_EQ(r.tracker.CountActiveLeds(r.rat), s.count);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(r.tracker.ledSlot[k], s.expectedSlots[size_t(k)]) << "slot " << k;
        for (int k = 0; k < 4; ++k)
            r.Track(frame(s.active));
        for (int i = 0; i < 3; ++i) {
            if (!s.active[size_t(i)])
                continue;
            const ZQM_LED& l = r.rat.leds[i];
            EXPECT_TRUE(l.found) << "LED " << i;
            EXPECT_NEAR(l.full.x, 200 + 100 * i, 1.0) << "LED " << i;
        }
    }
}

TEST(LedTracker, AFrameTrackedBeforeTheRecountAfterEveryLedWasSwitchedOff)
{
    // The frame thread may track one frame with the count of the last switch
    // while the user has switched the counted LEDs off meanwhile.
    auto frame = [] {
        cv::Mat f = Floor(640, 480, 20);
        for (int i = 0; i < 3; ++i)
            Disc(f, 200 + 100 * i, 240, 6, kTint[i][0], kTint[i][1], kTint[i][2]);
        return f;
    };
    for (const std::initializer_list<int>& counted : {std::initializer_list<int>{0}, {0, 1}, {1, 2}}) {
        LedRig r(counted);
        r.Track(frame());
        for (ZQM_LED& l : r.rat.leds)
            l.active = false;
        r.Track(frame());
        EXPECT_EQ(r.tracker.CountActiveLeds(r.rat), 0);
        r.Track(frame());
        for (const ZQM_LED& l : r.rat.leds)
            EXPECT_FALSE(l.active);
    }
}

TEST(LedTracker, ASiblingAcrossAnEarlierLedsWindowEdgeIsTakenAsThatWindowShowsIt)
{
    // LED 1 and LED 2 fourteen pixels apart on a row, each a disc of radius
    // 4 (nine pixels across). Found first at half resolution (five pixels
    // across there), each gets a window of 30 pixels, which its nine pixels
    // at full resolution leave as it is. LED 2 reaches across the right
    // edge of LED 1's window, which is searched first: LED 2 is taken as
    // that window shows it, cut off by the edge, and its whole blob in its
    // own window, within 5 pixels of it, counts as the same one. Its centre
    // moves towards LED 1 along the row and stays on its own disc.
    LedRig r({0, 1});
    cv::Mat f = Floor(640, 480, 20);
    Disc(f, 300, 200, 4, kTint[0][0], kTint[0][1], kTint[0][2]);
    Disc(f, 314, 200, 4, kTint[1][0], kTint[1][1], kTint[1][2]);
    for (int k = 0; k < 6; ++k)
        r.Track(f);
    const ZQM_LED& first = r.rat.leds[0];
    const ZQM_LED& second = r.rat.leds[1];
    ASSERT_TRUE(first.found);
    ASSERT_TRUE(second.found);
    ASSERT_FALSE(first.halfResolution);
    ASSERT_FALSE(second.halfResolution);
    EXPECT_EQ(first.full.windowSize, 30);
    EXPECT_EQ(first.full.windowX + first.full.windowW - 1, 315);  // LED 2 spans 310..318
    EXPECT_NEAR(first.full.x, 300, 0.05);
    EXPECT_NEAR(first.full.y, 200, 0.05);
    // Only columns 310..315 of LED 2 count.
    EXPECT_LT(second.full.x, 314 - 0.8);
    EXPECT_GT(second.full.x, 314 - 4);
    EXPECT_NEAR(second.full.y, 200, 0.05);
    EXPECT_LT(second.full.objectArea, first.full.objectArea);
}
