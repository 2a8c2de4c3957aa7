// The colour-marker tracker: the similarity table, the lookup and HSV modes,
// the missing-table rule and the lost-marker window.
#include <gtest/gtest.h>

#include <cmath>

#include "TrackingTestUtil.h"
#include "tracking/ZQM_TrackingFunctionMarkers.h"

using namespace tracktest;

namespace {

struct MarkerRig : Harness {
    explicit MarkerRig(std::initializer_list<int> active, bool buildTables = true, int width = 640)
        : Harness(width), tracker(settings)
    {
        tracker.SetFrames(&fullFrame, &halfFrame);
        tracker.SetWorkspace(&ws, nullptr);
        tracker.SetStripeCount(3);
        for (int i : active) {
            rat.markers[i].active = true;
            if (buildTables)
                tracker.UpdateColorModel(rat, i);
        }
        tracker.Restart(rat);
    }
    void Track(const cv::Mat& picture)
    {
        Show(picture);
        tracker.ProcessFrame(rat);
    }
    MarkerTrackerSettings settings;
    ZQM_TrackingFunctionMarkers tracker;
};

uint8_t Entry(const MarkerColorTable& t, int r, int g, int b)
{
    return t.entries[size_t(b) + 256 * size_t(g) + 65536 * size_t(r)];
}

// A filled rectangle of exactly these bytes (first, second, third).
void Bytes(cv::Mat& f, int x0, int y0, int x1, int y1, int b0, int b1, int b2)
{
    cv::rectangle(f, {x0, y0}, {x1, y1}, cv::Scalar(b0, b1, b2, 0), cv::FILLED);
}

}  // namespace

TEST(MarkerColorTable, SimilarityFallsWithTheDistanceOfDirections)
{
    const uint8_t red[3] = {255, 0, 0};
    auto table = ZQM_TrackingFunctionMarkers::BuildColorTable(red);
    ASSERT_TRUE(table);
    for (int r : {80, 128, 255})
        EXPECT_GE(Entry(*table, r, 0, 0), 254) << r;
    EXPECT_EQ(Entry(*table, 0, 200, 0), 0);
    EXPECT_EQ(Entry(*table, 0, 0, 200), 0);
    EXPECT_NEAR(Entry(*table, 0, 0, 0), 89, 1);  // black takes the grey direction
    EXPECT_NEAR(Entry(*table, 100, 100, 100), 89, 1);
    // Brightness does not matter, only the direction.
    EXPECT_NEAR(Entry(*table, 200, 100, 0), Entry(*table, 100, 50, 0), 1);
}

TEST(MarkerTracker, FollowsMarkersMovingAcrossTheFrame)
{
    MarkerRig r({0, 1, 2});
    const int base[3][2] = {{150, 150}, {300, 200}, {200, 320}};
    const int colour[3][3] = {{220, 0, 0}, {0, 220, 0}, {0, 0, 220}};
    for (int k = 0; k < 15; ++k) {
        cv::Mat f = Floor(640, 480, 20);
        for (int i = 0; i < 3; ++i)
            Disc(f, base[i][0] + 3 * k, base[i][1] - k, 5, colour[i][0], colour[i][1], colour[i][2]);
        r.Track(f);
        for (int i = 0; i < 3; ++i) {
            const ZQM_Marker& m = r.rat.markers[i];
            ASSERT_TRUE(m.found) << i << " " << k;
            if (k < 2)
                continue;
            EXPECT_NEAR(m.full.x, base[i][0] + 3 * k, 0.5) << i << " " << k;
            EXPECT_NEAR(m.full.y, base[i][1] - k, 0.5) << i << " " << k;
        }
    }
    EXPECT_NEAR(r.rat.markers[0].full.measuredVx, 75, 1);
    EXPECT_NEAR(r.rat.markers[0].half.measuredVx, 37.5, 0.5);
    EXPECT_GT(r.rat.markers[1].siblingDistance[0], 0);
}

TEST(MarkerTracker, DarkPixelsTakeTheBlackEntry)
{
    struct Case {
        int red;
        bool found;
    } cases[] = {{79, false}, {80, true}};
    for (const Case& c : cases) {
        MarkerRig r({0});
        cv::Mat f = Floor(640, 480, 0);
        Box(f, 300, 200, 310, 210, c.red, 0, 0);
        r.Track(f);
        EXPECT_EQ(r.rat.markers[0].found, c.found) << c.red;
    }
}

TEST(MarkerTracker, HsvModeHueWrapsThroughZeroAndRangesAreInclusive)
{
    uint8_t h, s, v;
    struct Case {
        int b0, b1, b2;
        bool found;
    } cases[] = {
        {255, 0, 40, true},   // hue near 350 degrees
        {255, 20, 0, true},   // hue near 5 degrees
        {255, 70, 0, false},  // hue near 16 degrees
        {0, 255, 0, false},
    };
    for (const Case& c : cases) {
        MarkerRig r({0}, false);
        r.tracker.SetExtendedMode(true);
        ZQM_Marker& m = r.rat.markers[0];
        m.hueLow = 234;
        m.hueHigh = 7;
        m.saturationLow = 0;
        m.saturationHigh = 255;
        m.valueLow = 50;  // the black floor stays out
        m.valueHigh = 255;
        ConvertBytesToHsv8(uint8_t(c.b0), uint8_t(c.b1), uint8_t(c.b2), h, s, v);
        cv::Mat f = Floor(640, 480, 0);
        Bytes(f, 300, 200, 312, 212, c.b0, c.b1, c.b2);
        r.Track(f);
        EXPECT_EQ(m.found, c.found) << "hue " << int(h);
    }
    // Saturation bounds are inclusive: the exact value passes, one more fails.
    ConvertBytesToHsv8(200, 100, 100, h, s, v);
    for (int low : {int(s), int(s) + 1}) {
        MarkerRig r({0}, false);
        r.tracker.SetExtendedMode(true);
        ZQM_Marker& m = r.rat.markers[0];
        m.hueLow = 0;
        m.hueHigh = 255;
        m.saturationLow = uint8_t(low);
        m.saturationHigh = uint8_t(low);
        m.valueLow = v;
        m.valueHigh = v;
        cv::Mat f = Floor(640, 480, 0);
        Bytes(f, 300, 200, 312, 212, 200, 100, 100);
        r.Track(f);
        EXPECT_EQ(m.found, low == int(s)) << low;
    }
}

TEST(MarkerTracker, LookupModeTracksNothingWithoutATable)
{
    MarkerRig r({0}, false);
    cv::Mat f = Floor(640, 480, 20);
    Disc(f, 300, 200, 6, 220, 0, 0);
    r.Track(f);
    EXPECT_FALSE(r.rat.markers[0].found);
    EXPECT_TRUE(r.rat.markers[0].missingTableReported);
    EXPECT_EQ(r.rat.markers[0].lostFrames, 1);

    // A table built for another colour is not installed.
    const uint8_t green[3] = {0, 255, 0};
    EXPECT_FALSE(r.tracker.InstallColorModel(r.rat, 0, ZQM_TrackingFunctionMarkers::BuildColorTable(green)));
    EXPECT_FALSE(r.rat.markers[0].ColorTable());
    // Built aside for the marker's own colour and swapped in.
    auto table = ZQM_TrackingFunctionMarkers::BuildColorTable(r.rat.markers[0].targetColor);
    EXPECT_TRUE(r.tracker.InstallColorModel(r.rat, 0, table));
    EXPECT_FALSE(r.rat.markers[0].missingTableReported);
    r.Track(f);
    EXPECT_TRUE(r.rat.markers[0].found);
    // Defaults free the table.
    r.rat.markers[0].SetDefaults();
    EXPECT_FALSE(r.rat.markers[0].ColorTable());
}

TEST(MarkerTracker, LostMarkerOfSeveralAnimalsSearchesThreeSiblingDistances)
{
    struct Case {
        int windowSize;
        int expected;
    } cases[] = {{20, 120}, {110, 110}};  // within 20 % stays
    for (const Case& c : cases) {
        MarkerRig r({0});
        r.settings.singleAnimal = false;
        ZQM_Marker& m = r.rat.markers[0];
        m.maxSiblingDistance = 40;
        m.full.windowSize = c.windowSize;
        m.full.SetWindow(290, 190, 20, 20);
        m.lostFrames = 2;
        m.foundBefore = false;
        r.Track(Floor(640, 480, 20));
        EXPECT_EQ(m.full.windowSize, c.expected) << c.windowSize;
    }
}

TEST(MarkerTracker, ColourRangesOverlap)
{
    ZQM_Marker markers[kMarkerCount];
    struct Case {
        int h1, h2, tol;
        bool overlap;
    } cases[] = {{350, 10, 10, false}, {350, 5, 10, true}, {100, 130, 20, true}, {100, 150, 20, false},
                 // hues over 360 from a settings file: 400 is 40, 1000 is 280
                 {400, 200, 20, false}, {400, 30, 10, true}, {1000, 100, 20, false}, {1000, 290, 10, true}};
    for (const Case& c : cases) {
        markers[0].hue = uint16_t(c.h1);
        markers[1].hue = uint16_t(c.h2);
        markers[0].hueTolerance = markers[1].hueTolerance = uint8_t(c.tol);
        EXPECT_EQ(ZQM_TrackingFunctionMarkers::DoMarkerRangesOverlap(0, 1, markers), c.overlap)
            << c.h1 << " " << c.h2;
    }
    markers[1].hue = 350;
    markers[1].saturation = 50;  // saturations 0 and 50 with tolerances 20 apart
    EXPECT_FALSE(ZQM_TrackingFunctionMarkers::DoMarkerRangesOverlap(0, 1, markers));
}

namespace {

// Twelve marker colours (r, g, b): primaries and mixtures, a second red and
// a near-red (colours that several markers claim), a grey that takes the
// dark floor's entry, and a pale yellow.
constexpr int kTwelve[12][3] = {{220, 0, 0},   {0, 220, 0},     {0, 0, 220},    {220, 220, 0},
                                {0, 220, 220}, {220, 0, 220},   {240, 120, 0},  {120, 0, 240},
                                {220, 0, 0},   {200, 40, 30},   {150, 150, 150}, {250, 250, 190}};

// Noisy floor (its pixels' byte sums on both sides of the dark limit), a
// disc per colour (one large ellipse, one ring with a hole, one on the left
// edge), scattered single pixels of the first colour, shifted by `shift`
// pixels.
cv::Mat TwelveMarkerFrame(int shift, int width = 640)
{
    cv::Mat f = Floor(width, 480, 22, 9, 5 + unsigned(shift));
    for (int i = 0; i < 12; ++i) {
        const int cx = 60 + 48 * i + shift, cy = 120 + 23 * (i % 5) + 2 * shift;
        const int* c = kTwelve[i];
        if (i == 3)
            cv::ellipse(f, {cx, cy + 150}, {70, 30}, 25 + 10 * shift, 0, 360, cv::Scalar(c[2], c[1], c[0], 0),
                        cv::FILLED);
        else if (i == 4)
            cv::circle(f, {cx, cy + 200}, 14, cv::Scalar(c[2], c[1], c[0], 0), 5);
        else if (i == 5)
            Disc(f, 2, cy, 7, c[0], c[1], c[2]);
        else
            Disc(f, cx, cy, 5 + i % 4, c[0], c[1], c[2]);
    }
    std::mt19937 rng(99 + unsigned(shift));
    std::uniform_int_distribution<int> x(0, width - 1), y(0, 479);
    for (int k = 0; k < 60; ++k) {
        const int px = x(rng), py = y(rng);
        Box(f, px, py, px, py, 220, 0, 0);
    }
    return f;
}

struct SearchCase {
    bool hsv;
    int filter;
    bool arena;
    bool overlays;
    bool grey = true;  // the grey marker, which claims the dark floor
    int width = 640;   // 628: the half-size window's rows end in a part of 16 pixels
};

struct TwelveRig : MarkerRig {
    TwelveRig(const SearchCase& c, std::initializer_list<int> active,
              const std::shared_ptr<const MarkerColorTable>* tables)
        : MarkerRig({}, false, c.width)
    {
        settings.detailFilterLevel = c.filter;
        tracker.SetExtendedMode(c.hsv);
        if (c.arena)
            SetArena(RectangleArena(20, 30, 600, 460));
        ws.drawOverlays = c.overlays;
        ws.MutableRow().showContour = c.overlays;
        for (int i : active) {
            if (i == 10 && !c.grey)
                continue;
            ZQM_Marker& m = rat.markers[i];
            m.active = true;
            m.SetTargetColor(uint8_t(kTwelve[i][0]), uint8_t(kTwelve[i][1]), uint8_t(kTwelve[i][2]));
            m.threshold = i == 10 ? 250 : 225;
            m.valueLow = 40;  // the floor stays out in the HSV mode
            if (!c.hsv) {
                EXPECT_TRUE(tracker.InstallColorModel(rat, i, tables[i]));
            }
        }
        tracker.Restart(rat);
    }
};

}  // namespace

// Markers that search the same window are classified in one pass over it;
// each must still find exactly what it finds when it is the only marker:
// colours claimed by several markers, the dark floor claimed by a grey
// marker, holes, the image edge, the detail filter, the arena mask and the
// ellipse of large blobs.
TEST(MarkerTracker, SharedWholeAreaSearchFindsWhatEachMarkerFindsAlone)
{
    std::shared_ptr<const MarkerColorTable> tables[12];
    for (int i = 0; i < 12; ++i) {
        const uint8_t c[3] = {uint8_t(kTwelve[i][0]), uint8_t(kTwelve[i][1]), uint8_t(kTwelve[i][2])};
        tables[i] = i == 8 ? tables[0] : ZQM_TrackingFunctionMarkers::BuildColorTable(c);
    }
    const SearchCase cases[] = {{false, 0, false, false}, {false, 2, true, true}, {false, 1, false, true},
                                {true, 0, false, false},  {true, 2, true, true},
                                // Nothing claims black: dark pixels are passed over.
                                {false, 0, false, false, false, 628}, {false, 2, true, true, false, 628}};
    int found = 0;
    for (const SearchCase& c : cases) {
        TwelveRig together(c, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, tables);
        TwelveRig a(c, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, tables);
        for (int shift = 0; shift < 2; ++shift) {
            const cv::Mat f = TwelveMarkerFrame(shift, c.width);
            together.rat.ResetMarkers(0, 0, c.width - 1, 479);
            together.Track(f);
            for (int i = 0; i < 12; ++i) {
                // Marker i as the only active one.
                if (i == 10 && !c.grey)
                    continue;
                for (int k = 0; k < 12; ++k)
                    a.rat.markers[k].active = k == i;
                a.tracker.Restart(a.rat);
                a.rat.ResetMarkers(0, 0, c.width - 1, 479);
                a.Track(f);
                const ZQM_Marker& s = together.rat.markers[i];
                const ZQM_Marker& o = a.rat.markers[i];
                const std::string what = "case hsv " + std::to_string(c.hsv) + " filter " +
                                         std::to_string(c.filter) + " shift " + std::to_string(shift) +
                                         " marker " + std::to_string(i);
                ASSERT_EQ(s.found, o.found) << what;
                EXPECT_EQ(s.halfResolution, o.halfResolution) << what;
                if (!o.found)
                    continue;
                ++found;
                EXPECT_EQ(s.full.x, o.full.x) << what;
                EXPECT_EQ(s.full.y, o.full.y) << what;
                EXPECT_EQ(s.full.objectArea, o.full.objectArea) << what;
                EXPECT_EQ(s.half.objectArea, o.half.objectArea) << what;
                EXPECT_EQ(s.full.objectSize, o.full.objectSize) << what;
                EXPECT_EQ(s.drawAsEllipse, o.drawAsEllipse) << what;
                EXPECT_EQ(s.ellipseMajor, o.ellipseMajor) << what;
                EXPECT_EQ(s.ellipseAngle, o.ellipseAngle) << what;
            }
        }
    }
    EXPECT_GT(found, 120);  // most markers are found in most cases
}

// A grey marker claims the dark pixels (black takes the grey direction's
// entry): searching the whole area beside another marker, it finds the dark
// patch on a bright brown floor as it does alone.
TEST(MarkerTracker, SharedSearchOfAMarkerClaimingBlackFindsTheDarkPatch)
{
    std::shared_ptr<const MarkerColorTable> tables[12];
    for (int i : {0, 10}) {
        const uint8_t c[3] = {uint8_t(kTwelve[i][0]), uint8_t(kTwelve[i][1]), uint8_t(kTwelve[i][2])};
        tables[i] = ZQM_TrackingFunctionMarkers::BuildColorTable(c);
    }
    cv::Mat f(480, 640, CV_8UC4, cv::Scalar(30, 60, 120, 0));
    Bytes(f, 400, 300, 439, 329, 10, 10, 10);
    Disc(f, 100, 100, 8, 220, 0, 0);
    const SearchCase c{false, 0, false, false};
    TwelveRig together(c, {0, 10}, tables), alone(c, {10}, tables);
    for (TwelveRig* r : {&together, &alone}) {
        r->rat.ResetMarkers(0, 0, 639, 479);
        r->Track(f);
    }
    const ZQM_Marker& s = together.rat.markers[10];
    ASSERT_TRUE(alone.rat.markers[10].found);
    ASSERT_TRUE(s.found);
    EXPECT_EQ(s.full.x, alone.rat.markers[10].full.x);
    EXPECT_EQ(s.full.y, alone.rat.markers[10].full.y);
    EXPECT_NEAR(s.full.x, 420, 2);
    EXPECT_NEAR(s.full.y, 315, 2);
    EXPECT_TRUE(together.rat.markers[0].found);
}

