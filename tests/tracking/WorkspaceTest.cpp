// The tracking workspace: window placement, the jitter dead band, the arena
// mask, the weighted centre and the bitmap dump.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>

#include "TrackingTestUtil.h"
#include "imaging/ParallelImageOps.h"
#include "tracking/TrackPixelOps.h"

using namespace tracktest;

namespace {

// The area bounds are inclusive last pixels, so a 640 x 480 frame is passed as 0, 0, 639, 479. The
// window starts at the origin, so a test can tell when PlaceWindow has moved it.
TrackArea AreaOf(int x1, int y1, int x2, int y2, int windowW = 30, int windowH = 30)
{
    TrackArea a;
    a.areaX1 = x1;
    a.areaY1 = y1;
    a.areaX2 = x2;
    a.areaY2 = y2;
    a.SetWindow(0, 0, windowW, windowH);
    return a;
}

}  // namespace

TEST(TrackingWorkspace, PlacesTheWindowAroundThePrediction)
{
    TrackingWorkspace ws;
    // px, py is the newest point and qx, qy the one before. The prediction carries the last step
    // on: 2 * 100 - 90 = 110. A size of 30 reaches 15 to both sides with both ends counted, so x
    // runs 95..125, which is 31 pixels. At the right edge 630 - 15 = 615 and the width is cut to
    // 24. A prediction on the area's edge gives up the small window for nearly the whole area, 638
    // x 478.
    struct Case {
        int px, py, qx, qy, size;
        int x, y, w, h;
    } cases[] = {
        {100, 100, 90, 100, 30, 95, 85, 31, 31},     // prediction (110, 100)
        {620, 100, 610, 100, 30, 615, 85, 24, 31},   // prediction x 630 at the right edge
        {10, 8, 14, 12, 30, 0, 0, 22, 20},           // prediction (6, 4) at the top-left edge
        {0, 0, 0, 0, 30, 0, 0, 638, 478},            // (0, 0) lies on the area's edge
        {320, 240, 640, 240, 30, 0, 0, 638, 478},    // prediction x 0
        {630, 240, 621, 240, 30, 0, 0, 638, 478},    // prediction x 639 = areaX2
        {300, 200, 300, 200, 21, 290, 190, 21, 21},  // odd size: half of 21 is 10
    };
    for (const Case& c : cases) {
        TrackArea a = AreaOf(0, 0, 639, 479);
        ws.PlaceWindow(a, PackPoint(c.px, c.py), PackPoint(c.qx, c.qy), c.size, nullptr, false);
        EXPECT_EQ(a.windowX, c.x) << c.px << "," << c.py;
        EXPECT_EQ(a.windowY, c.y) << c.px << "," << c.py;
        EXPECT_EQ(a.windowW, c.w) << c.px << "," << c.py;
        EXPECT_EQ(a.windowH, c.h) << c.px << "," << c.py;
        // The roi is what cuts the images, so it has to follow the window after clipping too.
        EXPECT_EQ(a.roi, cv::Rect(c.x, c.y, c.w, c.h));
        EXPECT_EQ(a.sizeW, c.w);
    }
}

TEST(TrackingWorkspace, WindowWhollyOutsideTheArenaCoversTheWholeArea)
{
    Harness h;
    // Windows are 31 pixels wide here, so (190, 225) spans x 175..205 and crosses the arena's left
    // side at 200, while (100, 100) ends at 115 and touches nothing.
    h.SetArena(RectangleArena(200, 150, 400, 300));
    struct Case {
        int x, y;
        bool half;
        bool whole;
    } cases[] = {
        {100, 100, false, true},   // corners all outside, no side crosses
        {210, 160, false, false},  // inside
        {190, 225, false, false},  // straddles the left side
        {50, 40, true, true},      // half resolution: (100, 80) at full
        {105, 80, true, false},    // half resolution: (210, 160) is inside
    };
    for (const Case& c : cases) {
        TrackArea a = c.half ? AreaOf(0, 0, 319, 239, 30, 30) : AreaOf(0, 0, 639, 479, 30, 30);
        // Passing the same point twice means no movement, so the prediction is the point itself.
        // The arena stays in full-frame pixels even for a half-size area; the flag makes
        // PlaceWindow double the window's coordinates before comparing.
        h.ws.PlaceWindow(a, PackPoint(c.x, c.y), PackPoint(c.x, c.y), 30, h.arena.get(), c.half);
        // The width limit of 300 serves both resolutions: a placed window is about 31 wide, a
        // whole area over 300 even at half size.
        const bool whole = a.windowX == 0 && a.windowY == 0 && a.windowW > 300;
        EXPECT_EQ(whole, c.whole) << c.x << "," << c.y << " half " << c.half;
    }
}

TEST(TrackingWorkspace, JitterDeadBandFallsWithArea)
{
    // An area of 0 must give a finite threshold, about 0.83.
    EXPECT_NEAR(TrackingWorkspace::JitterThreshold(0), 3 * 0.277108133232458, 1e-12);
    EXPECT_NEAR(TrackingWorkspace::JitterThreshold(1000), 0.26, 0.01);
    EXPECT_NEAR(TrackingWorkspace::JitterThreshold(10000), 0.15, 0.01);
    EXPECT_GT(TrackingWorkspace::JitterThreshold(10), TrackingWorkspace::JitterThreshold(100));
}

TEST(TrackingWorkspace, ArenaMaskHonoursHolesAndNeverSetsTheFirstColumnOrLastRow)
{
    Harness h;
    // The arena spans 100..300 by 100..250 with a hole at 150..200 both ways. Mat::at takes the
    // row first, so (240, 290) below is y 240, x 290, just inside the far corner.
    h.SetArena(ArenaWithHole(100, 100, 300, 250, 150, 150, 200, 200));
    const cv::Mat& m = h.ws.full.arenaMask.mat;
    const cv::Mat& c = h.ws.full.colourMask.mat;
    EXPECT_TRUE(h.ws.maskPresent);
    EXPECT_EQ(m.at<uint8_t>(120, 120), 255);
    EXPECT_EQ(c.at<cv::Vec4b>(120, 120), cv::Vec4b(255, 255, 255, 255));
    EXPECT_EQ(m.at<uint8_t>(175, 175), 0);  // in the hole
    EXPECT_EQ(c.at<cv::Vec4b>(175, 175), cv::Vec4b(0, 0, 0, 0));
    EXPECT_EQ(m.at<uint8_t>(50, 50), 0);
    EXPECT_EQ(m.at<uint8_t>(240, 290), 255);

    // An arena reaching over the whole frame still leaves column 0 and the
    // last row empty.
    Harness big(64, 48);
    big.SetArena(RectangleArena(-10, -10, 80, 60));
    const cv::Mat& bm = big.ws.full.arenaMask.mat;
    EXPECT_EQ(cv::countNonZero(bm.col(0)), 0);
    EXPECT_EQ(cv::countNonZero(bm.row(47)), 0);
    // Shows that the empty column and row above do not come from a mask that is empty altogether.
    EXPECT_EQ(bm.at<uint8_t>(10, 10), 255);

    // Without an arena nothing is masked.
    h.SetArena(nullptr);
    // The harness held an arena before, so old mask bytes would show here. With the mask all zero,
    // maskPresent alone tells "no arena" from an arena that covers nothing.
    EXPECT_FALSE(h.ws.maskPresent);
    EXPECT_EQ(cv::countNonZero(h.ws.full.arenaMask.mat), 0);
}

TEST(TrackingWorkspace, BitmapDumpHasHeadersPaletteAndRows)
{
    cv::Mat img(3, 5, CV_8UC1);
    // Each byte equals its index, so a value read back from the file tells which pixel it came
    // from.
    for (int i = 0; i < 15; ++i)
        img.data[i] = uint8_t(i);
    const QString path = QDir::temp().filePath("tracking-dump-test.bmp");
    ASSERT_TRUE(TrackingWorkspace::SaveImageAsBmp(path.toStdString(), img));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray b = f.readAll();
    f.remove();
    // 1078 is 14 bytes of file header, 40 of info header and 256 palette entries of 4 bytes. Rows
    // of 5 pixels are padded to 8.
    ASSERT_EQ(b.size(), 1078 + 8 * 3);  // rows padded to four bytes
    EXPECT_EQ(b.left(2), QByteArray("BM"));
    // Header numbers are little-endian. The cast to uint8_t comes first because a signed char of
    // 128 or more would spread its sign over the upper bytes.
    auto u32 = [&](int at) {
        return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
               uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
    };
    EXPECT_EQ(u32(2), uint32_t(b.size()));
    EXPECT_EQ(u32(10), 1078u);
    EXPECT_EQ(u32(18), 5u);
    EXPECT_EQ(u32(22), 3u);
    EXPECT_EQ(uint8_t(b[28]), 8);
    EXPECT_EQ(uint8_t(b[54 + 4 * 200]), 200);  // palette entry 200 = (200, 200, 200, 0)
    // Row 1, column 2 holds 1 * 5 + 2 = 7.
    EXPECT_EQ(uint8_t(b[1078 + 8 + 2]), 7);     // second row as it lies in memory
}

TEST(TrackingWorkspace, GreyPassRoundsQuarterSumsToEvenAndCutsTheBand)
{
    // Every byte sum 0..765 once, in a row longer than the vector width.
    cv::Mat colour(1, 766, CV_8UC4, cv::Scalar::all(0));
    for (int s = 0; s <= 765; ++s) {
        cv::Vec4b& p = colour.at<cv::Vec4b>(0, s);
        // The sum fills the first byte, then the second, then the third: 600 becomes 255, 255, 90.
        p[0] = uint8_t(std::min(s, 255));
        p[1] = uint8_t(std::min(std::max(s - 255, 0), 255));
        p[2] = uint8_t(std::max(s - 510, 0));
        p[3] = 200;  // the fourth byte takes no part
    }
    cv::Mat gray(1, 766, CV_8UC1), object(1, 766, CV_8UC1), copy(1, 766, CV_8UC1);
    cv::Mat mask(1, 766, CV_8UC1, cv::Scalar(255));
    mask.at<uint8_t>(0, 700) = 0;
    GreyPass pass;
    pass.low = 100;
    pass.high = 150;
    pass.keepGrey = true;
    RunGreyPass(colour, gray, &object, &mask, &copy, pass);
    for (int s = 0; s <= 765; ++s) {
        // Ties decide the band's ends: 398 / 4 = 99.5 rounds up to 100 and 602 / 4 = 150.5 rounds
        // down to 150, so both sums are in.
        const int expected = int(std::nearbyint(s / 4.0));  // ties to even
        ASSERT_EQ(gray.at<uint8_t>(0, s), expected) << s;
        const bool in = expected >= 100 && expected <= 150 && s != 700;
        ASSERT_EQ(object.at<uint8_t>(0, s), in ? expected : 0) << s;
        ASSERT_EQ(copy.at<uint8_t>(0, s), object.at<uint8_t>(0, s)) << s;
    }
    pass.keepGrey = false;
    // A low above high is a valid, empty band. The object image still holds the previous result,
    // so the pass must write zeros over it.
    pass.low = 1;
    pass.high = 0;  // nothing is object
    RunGreyPass(colour, gray, &object, nullptr, nullptr, pass);
    EXPECT_EQ(cv::countNonZero(object), 0);
    pass.low = 0;
    pass.high = 255;
    RunGreyPass(colour, gray, &object, nullptr, nullptr, pass);
    // Even sum 0 counts, as without keepGrey an object pixel is marked 255 instead of carrying its
    // grey value of 0.
    EXPECT_EQ(cv::countNonZero(object), 766);
    EXPECT_EQ(object.at<uint8_t>(0, 3), 255);
}

// The grey pass over the application's stripes on several threads gives
// what one pass on the calling thread gives, for both kinds of weights.
TEST(TrackingWorkspace, GreyPassOnStripesEqualsOnePass)
{
    const int saved = ParallelImageThreadCount();
    InitParallelImageOps(8);
    // 243 rows do not divide evenly by 8 and 322 columns are no multiple of 16, so uneven stripes
    // and row remainders are covered.
    cv::Mat colour(243, 322, CV_8UC4);
    cv::RNG(9).fill(colour, cv::RNG::UNIFORM, 0, 256);
    cv::Mat mask(colour.size(), CV_8UC1);
    // The upper bound is exclusive, so the fill gives 0 or 1, scaled to 0 or 255 below.
    cv::RNG(10).fill(mask, cv::RNG::UNIFORM, 0, 2);
    mask *= 255;
    for (const bool quarter : {true, false}) {
        GreyPass pass;
        pass.low = 60;
        pass.high = 190;
        pass.keepGrey = !quarter;
        if (!quarter) {
            pass.weights[0] = 0.114f;
            pass.weights[1] = 0.587f;
            pass.weights[2] = 0.299f;
        }
        cv::Mat gray[2], object[2], copy[2];
        for (int k = 0; k < 2; ++k) {
            ForceStripeThreads(k == 0 ? 1 : 8);
            // The filler 7 is neither 0, 255 nor within the band 60..190, so an object pixel left
            // out by one stripe shows up as a difference.
            gray[k] = cv::Mat(colour.size(), CV_8UC1, cv::Scalar(7));
            object[k] = cv::Mat(colour.size(), CV_8UC1, cv::Scalar(7));
            copy[k] = cv::Mat(colour.size(), CV_8UC1, cv::Scalar(7));
            RunGreyPass(colour, gray[k], &object[k], &mask, &copy[k], pass);
        }
        ForceStripeThreads(0);
        EXPECT_EQ(cv::norm(gray[0], gray[1], cv::NORM_INF), 0) << quarter;
        EXPECT_EQ(cv::norm(object[0], object[1], cv::NORM_INF), 0) << quarter;
        EXPECT_EQ(cv::norm(copy[0], copy[1], cv::NORM_INF), 0) << quarter;
        // Two empty or two full images would also be equal; these checks make sure the band and
        // mask really split the picture.
        EXPECT_GT(cv::countNonZero(object[1]), 0);
        EXPECT_LT(cv::countNonZero(object[1]), colour.rows * colour.cols);
    }
    // The thread count outlives this test, so the saved value is put back for those that follow.
    InitParallelImageOps(saved);
}
