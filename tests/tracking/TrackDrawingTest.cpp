// Tracks, marks and contours drawn into the workspace's images.
#include <gtest/gtest.h>

#include "TrackingTestUtil.h"
#include "../arena/ArenaTestUtil.h"

using namespace tracktest;

namespace {

struct DrawRig : Harness {
    DrawRig() : Harness(200, 150)
    {
        ZQM_VisualizStruct& row = ws.MutableRow();
        row.showWholeTrack = false;
        row.connectPoints = true;
    }
    void PartTrack(int pointsToShow)
    {
        ws.MutableRow().trackPointsToShow = pointsToShow;
        ws.MutableRow().trackRingCapacity = pointsToShow;
    }
    void Add(int x, int y) { ws.AddTrackPoint(led, PackPoint(x, y), fullFrame, nullptr); }
    uint32_t Recent(int x, int y) const { return ws.recentTrackImage.at<uint32_t>(y, x); }
    ZQM_LED led;
};

constexpr uint32_t kGreen = 0x0001FF01u;  // track colour (1, 255, 1) as blue, green, red bytes

}  // namespace

TEST(TrackDrawing, ErasingAnOldSegmentKeepsThePixelsOfACrossingOne)
{
    DrawRig r;
    r.PartTrack(3);
    r.led.SetTrackColor(1, 255, 1);
    r.Add(10, 10);
    r.Add(50, 50);  // the segment that will be erased
    r.Add(10, 50);
    EXPECT_EQ(r.Recent(20, 20), kGreen);
    r.Add(50, 10);  // crosses the first at (30, 30); the ring is full: the first goes
    EXPECT_EQ(r.Recent(20, 20), 0u);
    EXPECT_EQ(r.Recent(30, 30), kGreen);
    EXPECT_EQ(r.Recent(40, 20), kGreen);
    EXPECT_EQ(r.Recent(30, 50), kGreen);  // the middle segment stays
    EXPECT_EQ(r.Recent(50, 50), kGreen);  // its end was shared with the erased one
}

TEST(TrackDrawing, PointsOnTheFirstRowOrColumnAreNeverDrawn)
{
    DrawRig r;
    r.PartTrack(30);
    r.Add(0, 20);
    r.Add(40, 20);
    r.Add(40, 0);
    EXPECT_EQ(cv::countNonZero(r.ws.trackCounters), 0);
    r.Add(60, 20);
    EXPECT_EQ(cv::countNonZero(r.ws.trackCounters), 0);  // 40,0 - 60,20 touches row 0
    r.Add(80, 20);
    EXPECT_GT(cv::countNonZero(r.ws.trackCounters), 0);
    r.ws.ClearRecentTrack(r.fullFrame);
    EXPECT_EQ(cv::countNonZero(r.ws.trackCounters), 0);
    // A point with no position makes its segments invisible too.
    r.ws.AddTrackPoint(r.led, kNoTrackPoint, r.fullFrame, nullptr);
    r.Add(100, 20);
    EXPECT_EQ(cv::countNonZero(r.ws.trackCounters), 0);
}

TEST(TrackDrawing, RingCapacityFollowsThePointsToShow)
{
    DrawRig r;
    r.PartTrack(30);
    // 31 points along a row, one per 3 pixels.
    for (int i = 0; i <= 30; ++i)
        r.Add(5 + 3 * i, 20);
    EXPECT_EQ(r.Recent(6, 20), 0u);  // the first segment is gone
    EXPECT_NE(r.Recent(10, 20), 0u);
    EXPECT_NE(r.Recent(94, 20), 0u);
    // Raised to 60 while tracking: the drawn points stay and the track grows.
    r.ws.MutableRow().trackPointsToShow = 60;
    for (int i = 31; i < 60; ++i)
        r.Add(5 + 3 * i, 20);
    EXPECT_EQ(r.ws.Row().trackRingCapacity, 60);
    EXPECT_NE(r.Recent(10, 20), 0u);
    EXPECT_EQ(r.Recent(6, 20), 0u);
    // Lowered to 30: the oldest segments are erased down to the 30 newest points.
    r.ws.MutableRow().trackPointsToShow = 30;
    r.Add(5 + 3 * 60, 20);
    EXPECT_EQ(r.ws.Row().trackRingCapacity, 30);
    EXPECT_EQ(r.Recent(10, 20), 0u);
    EXPECT_EQ(r.Recent(5 + 3 * 30 + 1, 20), 0u);  // segment 30-31 went with the new point
    EXPECT_NE(r.Recent(5 + 3 * 31 + 1, 20), 0u);
    EXPECT_NE(r.Recent(5 + 3 * 59 + 1, 20), 0u);
}

TEST(TrackDrawing, ContourIsFilledAndOrOutlined)
{
    struct Case {
        bool show, fill;
        bool inside, edge;
    } cases[] = {{false, true, true, true}, {true, true, true, true}, {true, false, false, true},
                 {false, false, false, false}};
    std::vector<cv::Point> square{{0, 0}, {0, 20}, {20, 20}, {20, 0}};
    for (const Case& c : cases) {
        DrawRig r;
        r.ws.MutableRow().showContour = c.show;
        r.ws.MutableRow().fillContour = c.fill;
        r.led.SetContourColor(255, 1, 1);
        r.led.SetContourFillColor(1, 1, 255);
        r.led.contour = &square;
        r.led.contourOffsetX = 50;
        r.led.contourOffsetY = 40;
        r.ws.DrawContour(r.led);
        const cv::Vec4b inside = r.ws.overlay.at<cv::Vec4b>(50, 60);
        const cv::Vec4b edge = r.ws.overlay.at<cv::Vec4b>(40, 60);
        EXPECT_EQ(inside[0] == 255, c.inside) << c.show << c.fill;
        EXPECT_EQ(edge != cv::Vec4b(0, 0, 0, 0), c.edge) << c.show << c.fill;
        if (c.show) {
            EXPECT_EQ(edge, cv::Vec4b(1, 1, 255, 0));  // outlined in the contour colour
        }
    }
}

TEST(TrackDrawing, FillAllStopsAtTheObjectsOwnContour)
{
    DrawRig r;
    r.ws.MutableRow().fillAllContours = true;
    r.ws.MutableRow().SetFillAllColor(0, 200, 0);
    ContourSlot slot;
    slot.storage = true;
    slot.contours = {{{10, 10}, {10, 20}, {20, 20}, {20, 10}},
                     {{40, 10}, {40, 20}, {50, 20}, {50, 10}},
                     {{70, 10}, {70, 20}, {80, 20}, {80, 10}}};
    slot.hierarchy = {{1, -1, -1, -1}, {2, 0, -1, -1}, {-1, 1, -1, -1}};
    slot.first = 0;
    r.led.found = true;
    r.led.contour = &slot.contours[1];
    r.ws.DrawAllContours(r.led, slot);
    EXPECT_EQ(r.ws.overlay.at<cv::Vec4b>(15, 15)[1], 200);
    EXPECT_EQ(r.ws.overlay.at<cv::Vec4b>(15, 45)[1], 0);
    EXPECT_EQ(r.ws.overlay.at<cv::Vec4b>(15, 75)[1], 0);
    r.led.found = false;
    r.ws.DrawAllContours(r.led, slot);
    EXPECT_EQ(r.ws.overlay.at<cv::Vec4b>(15, 75)[1], 200);
}

TEST(TrackDrawing, RecolouringChangesOnlyPixelsOfExactlyTheOldColour)
{
    DrawRig r;
    r.ws.wholeTrackImage.at<uint32_t>(5, 5) = 0x00102030u;
    r.ws.wholeTrackImage.at<uint32_t>(5, 6) = 0x00102031u;  // another object's track
    r.ws.recentTrackImage.at<uint32_t>(7, 7) = 0x00102030u;
    r.ws.RecolourTrack(0x10, 0x20, 0x30, 1, 2, 3, r.fullFrame);
    EXPECT_EQ(r.ws.wholeTrackImage.at<uint32_t>(5, 5), 0x00010203u);
    EXPECT_EQ(r.ws.wholeTrackImage.at<uint32_t>(5, 6), 0x00102031u);
    EXPECT_EQ(r.ws.recentTrackImage.at<uint32_t>(7, 7), 0x00010203u);
}

TEST(TrackDrawing, WholeTrackTakesTheColourOfTheStaticZoneItRunsIn)
{
    DrawRig r;
    r.ws.MutableRow().showWholeTrack = true;
    r.ws.MutableRow().staticZoneColor = true;
    auto arena = RectangleArena(2, 2, 190, 140);
    auto zone = std::make_unique<ZQM_BasicZOI>(0);
    zone->AddShape(std::make_unique<ZQM_RectangleShape>(0, 50, 50, 30, 30, 0.0f, kShapeUnion, 0, 2));
    zone->RebuildArea();
    zone->SetOutlineColor(10, 20, 30);
    arena->AddZone(std::move(zone));
    r.SetArena(std::move(arena));
    r.led.SetTrackColor(1, 255, 1);
    r.led.foundBefore = true;
    r.led.full.prevPoint = PackPoint(40, 40);
    r.led.full.point = PackPoint(60, 40);  // inside the zone
    r.ws.DrawObjectMarks(r.led, r.fullFrame, r.arena.get(), true);
    EXPECT_EQ(r.ws.wholeTrackImage.at<uint32_t>(40, 50), 0x000A141Eu);
    r.led.full.prevPoint = PackPoint(120, 100);
    r.led.full.point = PackPoint(150, 100);  // outside it
    r.ws.DrawObjectMarks(r.led, r.fullFrame, r.arena.get(), true);
    EXPECT_EQ(r.ws.wholeTrackImage.at<uint32_t>(100, 130), 0x0001FF01u);
}

namespace {

// An arena drawn as a polygon, (20, 20) to (180, 130), with a hole from
// (80, 55) to (120, 95).
std::unique_ptr<ZQM_Arena> PolygonArenaWithHole()
{
    auto arena = std::make_unique<ZQM_Arena>(0, "Arena");
    arena->AddShape(arenatest::Polygon({{20, 20}, {180, 20}, {180, 130}, {20, 130}}));
    arena->AddShape(std::make_unique<ZQM_RectangleShape>(0, 100, 75, 20, 20, 0.0f, kShapeSubtract, 0, 2));
    arena->RebuildArea();
    EXPECT_EQ(arena->area.size(), 2u);
    return arena;
}

}  // namespace

// A track segment that crosses the outline of an arena drawn as a polygon
// is left out, whichever edge of the outline it crosses: an edge parallel to
// it met first does not hide the crossing. The whole track runs from inside
// out through each side; the recent track from one side of the arena's hole
// to the other, both its ends inside the arena.
TEST(TrackDrawing, ASegmentAcrossTheArenasOutlineIsLeftOutWhicheverEdgeItCrosses)
{
    struct Case {
        int x1, y1, x2, y2;
        bool drawn;
    };
    const Case whole[] = {
        {50, 40, 195, 40, false},  // out through the right side
        {150, 40, 5, 40, false},   // the left
        {50, 40, 50, 5, false},    // the top
        {50, 110, 50, 145, false}, // the bottom
        {40, 40, 160, 40, true},   // inside, beside the top and bottom sides
        {40, 40, 40, 110, true},   // inside, beside the left and right ones
    };
    DrawRig r;
    r.ws.MutableRow().showWholeTrack = true;
    r.SetArena(PolygonArenaWithHole());
    r.led.SetTrackColor(1, 255, 1);
    r.led.foundBefore = true;
    for (const Case& c : whole) {
        SCOPED_TRACE(testing::Message() << "whole " << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2);
        r.ws.wholeTrackImage.setTo(0);
        r.led.full.prevPoint = PackPoint(c.x1, c.y1);
        r.led.full.point = PackPoint(c.x2, c.y2);
        r.ws.DrawObjectMarks(r.led, r.fullFrame, r.arena.get(), true);
        EXPECT_EQ(cv::countNonZero(r.ws.wholeTrackImage.reshape(1)) > 0, c.drawn);
    }
    const Case recent[] = {
        {40, 75, 160, 75, false},   // across the hole, left to right
        {100, 40, 100, 115, false}, // and top to bottom
        {40, 40, 160, 40, true},    // above it
    };
    for (const Case& c : recent) {
        SCOPED_TRACE(testing::Message() << "recent " << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2);
        DrawRig track;
        track.PartTrack(30);
        track.SetArena(PolygonArenaWithHole());
        track.ws.AddTrackPoint(track.led, PackPoint(c.x1, c.y1), track.fullFrame, track.arena.get());
        track.ws.AddTrackPoint(track.led, PackPoint(c.x2, c.y2), track.fullFrame, track.arena.get());
        EXPECT_EQ(cv::countNonZero(track.ws.trackCounters) > 0, c.drawn);
    }
}
