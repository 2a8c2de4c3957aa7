/*
 * Runs the striped image operations on random or flat images and compares them with a reference
 * worked out in the test: an OpenCV call, a per-pixel formula or a number computed by hand. The
 * stripe count, which says how an image is cut, and the forced thread count, which says how many
 * threads run the pieces, are settings shared between calls, so the tests set them through scope
 * objects that reset them on exit. Later tests cover how many threads a call takes and the sampler
 * thread that counts free cores; the last one starts this program again to see that thread being
 * created.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "imaging/BayerStripeDemosaicer.h"
#include "imaging/ParallelImageOps.h"
#include "imaging/RgbBandConversion.h"
#include "platform/Thread.h"

// POSIX leaves it to the program to declare environ; posix_spawn below passes it on to the child
// process.
extern char** environ;

namespace stripe_ops_test {

namespace {

// The same seed gives the same pixels on every run, so a failure can be repeated.
cv::Mat RandomImage(int rows, int cols, int type, uint64_t seed)
{
    cv::Mat m(rows, cols, type);
    cv::RNG rng(seed);
    // The upper bound of a uniform fill is exclusive, so 256 lets bytes take the full range 0 to
    // 255.
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

// Restores the stripe count after each test.
struct StripeCount {
    // The old count is read in the initializer, before the body sets the new one. In the other
    // order the destructor would put back t instead of the count that was there.
    explicit StripeCount(int t) : saved(ParallelImageThreadCount()) { InitParallelImageOps(t); }
    ~StripeCount() { InitParallelImageOps(saved); }
    int saved;
};

// Every stripe call of the scope on `n` threads: 1 takes the one-pass path
// of the calls whose results do not depend on the stripes, more the stripes.
struct ForcedThreads {
    // The destructor sets 0, not the previous value, so these scopes must not be nested: the end
    // of an inner one would also end the forcing of the outer one.
    explicit ForcedThreads(int n) { ForceStripeThreads(n); }
    ~ForcedThreads() { ForceStripeThreads(0); }
};

bool Same(const cv::Mat& a, const cv::Mat& b)
{
    // Size and type are compared first because cv::norm throws on matrices that do not match. An
    // infinity norm of 0 means that the largest difference of any channel is 0, so the images are
    // equal byte for byte.
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

}  // namespace

// Rows are shared out evenly and the first stripes take one more each when there is a remainder:
// 482 rows in 3 stripes give 161, 161, 160. A stripe also demosaics 2 rows beyond each border it
// shares with a neighbour, so the outer stripes read 2 extra rows and the inner ones 4: 163, 165,
// 162.
TEST(StripeDemosaicTest, StripeLayout)
{
    struct Case {
        int height, threads;
        std::vector<int32_t> rows, demosaiced;
    } cases[] = {
        {480, 4, {120, 120, 120, 120}, {122, 124, 124, 122}},
        {481, 4, {121, 120, 120, 120}, {123, 124, 124, 122}},
        {482, 3, {161, 161, 160}, {163, 165, 162}},
        {480, 1, {480}, {480}},  // one stripe reads only its own rows
    };
    for (const Case& c : cases) {
        BayerStripeDemosaicer d(640, c.height, c.threads, kBayerGBRG);
        ASSERT_EQ(d.StripeCount(), int32_t(c.rows.size()));
        // Running sum of the rows so far. Each stripe must start exactly there, which rules out
        // gaps and overlaps, and the sum must end at the image height.
        int32_t next = 0;
        for (int32_t i = 0; i < d.StripeCount(); ++i) {
            EXPECT_EQ(d.StripeFirstRow(i), next);
            EXPECT_EQ(d.StripeRowCount(i), c.rows[size_t(i)]) << c.height << " stripe " << i;
            EXPECT_EQ(d.StripeDemosaicedRows(i), c.demosaiced[size_t(i)]) << c.height << " stripe " << i;
            next += d.StripeRowCount(i);
        }
        EXPECT_EQ(next, c.height);
        EXPECT_EQ(d.GetWidth(), 640);
        EXPECT_EQ(d.GetHeight(), c.height);
    }
}

// The stripes together give exactly what one demosaicing pass over the whole
// frame gives: no seam at the stripe borders, whatever the grid and the
// parity of the rows where stripes start.
TEST(StripeDemosaicTest, StripesEqualOnePass)
{
    struct Case {
        int width, height, threads;
    } cases[] = {{640, 480, 4}, {640, 481, 4}, {320, 243, 3}, {64, 40, 8}, {64, 40, 1}, {50, 7, 2}};
    // Each case runs on one thread and on eight, since the two take different paths through the
    // code and must agree.
    for (int forced : {1, 8})
    for (const Case& c : cases) {
        ForcedThreads f(forced);
        const cv::Mat raw = RandomImage(c.height, c.width, CV_8UC1, 11 + c.height);
        for (uint32_t grid : {kBayerBGGR, kBayerRGGB, kBayerGBRG, kBayerGRBG}) {
            cv::Mat expected;
            cv::demosaicing(raw, expected, BayerGridToColorCode(grid, 0, 0));
            // Both outputs start filled with 7, so rows that no stripe writes show up as
            // differences, and a 4th byte left alone fails the zero check below.
            cv::Mat out24(c.height, c.width, CV_8UC3, cv::Scalar::all(7));
            cv::Mat out32(c.height, c.width, CV_8UC4, cv::Scalar::all(7));
            BayerStripeDemosaicer d(c.width, c.height, c.threads, grid);
            // One run fills both outputs, the 4-byte image and the 3-byte one, from the same raw
            // frame.
            ASSERT_EQ(d.Run(raw.data, out32.data, out24.data), 0);
            EXPECT_TRUE(Same(out24, expected)) << c.width << "x" << c.height << " T" << c.threads
                                               << " grid " << grid << " on " << forced;
            // The 4-byte output holds the same colours with a 0 byte.
            std::vector<cv::Mat> channels;
            cv::split(out32, channels);
            cv::Mat bgr;
            // The first three channels are put back together without the 4th, so that the 4-byte
            // output can be compared with the same 3-channel reference.
            cv::merge(std::vector<cv::Mat>{channels[0], channels[1], channels[2]}, bgr);
            EXPECT_TRUE(Same(bgr, expected));
            EXPECT_EQ(cv::countNonZero(channels[3]), 0);
        }
    }
}

TEST(StripeDemosaicTest, GridCodesGiveTheSensorsColours)
{
    // A flat colour seen through each grid demosaics back to that colour.
    const uint8_t b = 10, g = 100, r = 200;
    // Indexed by the grid code; each string lists the colours of the 2 by 2 cell row by row.
    const char* cells[] = {"BGGR", "RGGB", "GBRG", "GRBG"};
    for (uint32_t grid = 0; grid < 4; ++grid) {
        cv::Mat raw(16, 16, CV_8UC1);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // For grid 2, "GBRG", the pixel at row 1, column 0 has index 1 * 2 + 0 = 2 and so
                // carries R.
                const char c = cells[grid][(y % 2) * 2 + (x % 2)];
                raw.at<uint8_t>(y, x) = c == 'B' ? b : (c == 'G' ? g : r);
            }
        cv::Mat out(16, 16, CV_8UC3);
        StripeCount t(2);
        ASSERT_EQ(ParallelBayerToRgb(raw.data, ImageRect{0, 0, 16, 16}, ImageSize{16, 16}, 16,
                                     out.data, 16 * 3, grid), 0);
        // A pixel well inside the image, where the missing colours are averages of equal
        // neighbours and so come out exact.
        const cv::Vec3b px = out.at<cv::Vec3b>(5, 6);
        EXPECT_EQ(px, cv::Vec3b(b, g, r)) << cells[grid];
        // Started one row and one column in, the same grid still fits.
        cv::Mat part(14, 14, CV_8UC3);
        // An odd start moves the pattern: the first pixel of this part is raw (1, 1), which is R
        // in a BGGR frame, so the part on its own looks like RGGB. The grid code still describes
        // the whole frame, and the call has to allow for the offset; without that red and blue
        // would change places.
        ASSERT_EQ(ParallelBayerToRgb(raw.data, ImageRect{1, 1, 14, 14}, ImageSize{16, 16}, 16,
                                     part.data, 14 * 3, grid), 0);
        EXPECT_EQ(part.at<cv::Vec3b>(4, 5), cv::Vec3b(b, g, r)) << cells[grid];
    }
    EXPECT_EQ(BayerGridToColorCode(4, 0, 0), -1);
    cv::Mat raw(8, 8, CV_8UC1), out(8, 8, CV_8UC3), out4(8, 8, CV_8UC4);
    // The constructor accepts a grid code outside 0 to 3 without reporting it; the error comes
    // back from Run as -2. Run gives the same status after Destroy.
    BayerStripeDemosaicer bad(8, 8, 2, 9);
    EXPECT_EQ(bad.Run(raw.data, out4.data, out.data), -2);
    BayerStripeDemosaicer gone(8, 8, 2, kBayerBGGR);
    gone.Destroy();
    EXPECT_EQ(gone.Run(raw.data, out4.data, out.data), -2);
}

TEST(ParallelImageOpsTest, StripesEqualOneCall)
{
    struct Case {
        int width, height, threads, pad;
    } cases[] = {{640, 480, 4, 0}, {13, 37, 8, 3}, {1, 8, 8, 0}, {100, 50, 1, 16}, {31, 9, 3, 1}};
    for (int forced : {1, 8})
    for (const Case& c : cases) {
        ForcedThreads f(forced);
        StripeCount t(c.threads);
        // Row length in bytes including the padding, for instance 13 + 3 = 16. The padding shows
        // whether a call steps by the row length or wrongly by the width.
        const int step1 = c.width + c.pad;
        const cv::Mat a = RandomImage(c.height, step1, CV_8UC1, 1);
        const cv::Rect roi(0, 0, c.width, c.height);
        // A view into a, not a copy: it skips the padding and shares the pixels.
        const cv::Mat ra = a(roi);
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " T" +
                                 std::to_string(c.threads) + " on " + std::to_string(forced);

        // Starts as zeros so that a write into the padding can be seen afterwards.
        cv::Mat out = cv::Mat::zeros(c.height, step1, CV_8UC1), expected;
        ASSERT_EQ(ParallelThreshold(a.data, step1, out.data, step1, c.width, c.height, 100, 7, kCmpGreater), 0);
        // Cloned because ra shares its pixels with a, which the sum below still reads. Pixels over
        // 100 become 7 and the others keep their value, so 101 turns into 7 while 100 stays.
        expected = ra.clone();
        expected.setTo(7, ra > 100);
        EXPECT_TRUE(Same(out(roi), expected)) << "threshold greater " << what;
        if (c.pad) {
            EXPECT_EQ(cv::countNonZero(out(cv::Rect(c.width, 0, c.pad, c.height))), 0)
                << "padding untouched " << what;
        }

        // A sum of bytes cannot be negative, so -1 still in place would show that no result was
        // written.
        double sum = -1;
        ASSERT_EQ(ParallelSumC1(a.data, step1, c.width, c.height, &sum), 0);
        EXPECT_DOUBLE_EQ(sum, cv::sum(ra)[0]) << what;
    }
}

TEST(ParallelImageOpsTest, FailuresAndSums)
{
    StripeCount t(4);
    cv::Mat ones(480, 640, CV_8UC1, cv::Scalar(1));
    double sum = 0;
    ASSERT_EQ(ParallelSumC1(ones.data, 640, 640, 480, &sum), 0);
    EXPECT_DOUBLE_EQ(sum, 307200.0);
    cv::Mat out(480, 640, CV_8UC1);
    // The calls run while this array is being filled; the loop after it only compares the
    // statuses. Each entry breaks one precondition, such as 3 rows for 4 stripes, and must give
    // -2.
    struct Case {
        const char* what;
        int status;
    } failures[] = {
        {"compare op 2", ParallelThreshold(ones.data, 640, out.data, 640, 640, 480, 1, 1, 2)},
        {"fewer rows than threads", ParallelThreshold(ones.data, 640, out.data, 640, 640, 3, 1, 1, kCmpLess)},
        {"no width", ParallelThreshold(ones.data, 640, out.data, 640, 0, 480, 1, 1, kCmpLess)},
        {"null image", ParallelThreshold(nullptr, 640, out.data, 640, 640, 480, 1, 1, kCmpLess)},
        {"odd width 4:2:2", ParallelRgbToYCrCb422(out.data, 640, out.data, 640, 5, 480)},
    };
    for (const Case& c : failures)
        EXPECT_EQ(c.status, -2) << c.what;
    // A valid call after the refused ones still works: every pixel is 1, which is less than 2, so
    // each becomes 9.
    ASSERT_EQ(ParallelThreshold(ones.data, 640, out.data, 640, 640, 480, 2, 9, kCmpLess), 0);
    EXPECT_EQ(out.at<uint8_t>(100, 100), 9);
}

TEST(ParallelImageOpsTest, ThresholdAtTheEndsOfTheRange)
{
    StripeCount t(3);
    const cv::Mat src = RandomImage(9, 45, CV_8UC1, 77);  // 45: two blocks of 16 and a tail
    // No byte is greater than 255 or less than 0, so those two cases must return the source
    // unchanged. Greater than 254 replaces only the value 255, and less than 1 only the value 0.
    struct Case {
        int op, threshold, value;
    } cases[] = {{kCmpGreater, 255, 1}, {kCmpGreater, 254, 1}, {kCmpGreater, 0, 9},
                 {kCmpLess, 0, 1},      {kCmpLess, 1, 200},   {kCmpLess, 255, 3},
                 {kCmpGreater, 128, 128}};
    for (const Case& c : cases) {
        cv::Mat out(9, 45, CV_8UC1);
        ASSERT_EQ(ParallelThreshold(src.data, 45, out.data, 45, 45, 9, uint8_t(c.threshold),
                                    uint8_t(c.value), c.op), 0);
        cv::Mat expected = src.clone();
        expected.setTo(c.value, c.op == kCmpGreater ? src > c.threshold : src < c.threshold);
        EXPECT_TRUE(Same(out, expected)) << c.op << " " << c.threshold;
    }
}

TEST(ParallelImageOpsTest, OverlappingCallsKeepTheirOwnPartialSums)
{
    StripeCount t(2);
    // Two sources' frame threads summing different images at the same time.
    cv::Mat low(240, 320, CV_8UC1, cv::Scalar(1)), high(240, 320, CV_8UC1, cv::Scalar(3));
    // One vector per worker, so the threads share no container and need no lock. They are read
    // only after both joins.
    std::vector<double> got[2];
    auto worker = [&](int k) {
        const cv::Mat& img = k == 0 ? low : high;
        for (int i = 0; i < 40; ++i) {
            double s = 0;
            // The status is not checked here, but s starts at 0, so a call that wrote nothing
            // would fail the comparison with 320 * 240 * 1 = 76800 or 320 * 240 * 3 = 230400.
            ParallelSumC1(img.data, 320, 320, 240, &s);
            got[k].push_back(s);
        }
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    for (double s : got[0])
        ASSERT_DOUBLE_EQ(s, 76800.0);
    for (double s : got[1])
        ASSERT_DOUBLE_EQ(s, 230400.0);
}

TEST(ParallelImageOpsTest, YCrCb422OfGrey)
{
    StripeCount t(2);
    // Grey has equal colour values, so the chroma weights cancel and leave 128. Luma is scaled
    // into 16 to 235: for 128 the studio weights used further down give (128 * 56296 + 1048576 +
    // 32768) >> 16 = 126.
    struct Case {
        uint8_t grey;
        uint8_t y;
    } cases[] = {{0, 16}, {255, 235}, {128, 126}};
    for (const Case& c : cases) {
        cv::Mat rgb(4, 8, CV_8UC3, cv::Scalar::all(c.grey)), packed(4, 8, CV_8UC2);
        ASSERT_EQ(ParallelRgbToYCrCb422(rgb.data, 24, packed.data, 16, 8, 4), 0);
        // Row 2 of 4 is the first row of the second stripe. Each pair of pixels takes 4 bytes
        // there.
        const uint8_t* p = packed.ptr<uint8_t>(2);
        EXPECT_EQ(p[0], c.y);
        EXPECT_EQ(p[1], 128);  // Cr
        EXPECT_EQ(p[2], c.y);
        EXPECT_EQ(p[3], 128);  // Cb
    }
}

TEST(BandConversionTest, AnyPixelCountConvertsExactly)
{
    // The cases include pixel counts that do not divide by the bands, such as 641 * 3 = 1923 in 4,
    // and more bands than pixels, such as 1 pixel in 8.
    struct Case {
        int width, height, bands;
    } cases[] = {{640, 480, 8}, {641, 3, 4}, {5, 3, 7}, {17, 1, 2}, {1, 1, 8}, {48, 48, 3}};
    for (int forced : {1, 8})
    for (const Case& c : cases) {
        ForcedThreads f(forced);
        const int n = c.width * c.height;
        const cv::Mat rgb = RandomImage(1, n * 3, CV_8UC1, 5 + n);
        // Each buffer is one pixel longer than needed, and the 0xEE bytes at its end act as a
        // guard against writing too far.
        std::vector<uint8_t> wide(size_t(n) * 4 + 4, 0xEE), narrow(size_t(n) * 3 + 3, 0xEE);
        ExpandRgb24ToRgb32Parallel(rgb.data, wide.data(), c.width, c.height, c.bands);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(wide[size_t(i) * 4 + 0], rgb.data[i * 3 + 0]) << i;
            ASSERT_EQ(wide[size_t(i) * 4 + 1], rgb.data[i * 3 + 1]) << i;
            ASSERT_EQ(wide[size_t(i) * 4 + 2], rgb.data[i * 3 + 2]) << i;
            ASSERT_EQ(wide[size_t(i) * 4 + 3], 0) << i;
        }
        EXPECT_EQ(wide[size_t(n) * 4], 0xEE);  // nothing written past the end
        for (int i = 0; i < n; ++i)
            wide[size_t(i) * 4 + 3] = 0x55;  // the 4th byte is dropped
        PackRgb32ToRgb24Parallel(wide.data(), narrow.data(), c.width, c.height, c.bands);
        EXPECT_EQ(std::memcmp(narrow.data(), rgb.data, size_t(n) * 3), 0)
            << c.width << "x" << c.height << " in " << c.bands;
        EXPECT_EQ(narrow[size_t(n) * 3], 0xEE);
    }
}

// Another engine's Init may set the stripe count while a sum runs: the sum
// adds exactly the partial sums of the stripes it ran with.
TEST(ParallelImageOpsTest, SumKeepsItsStripeCountWhileTheCountChanges)
{
    // The flipper leaves the count at 2 or 8, whichever it set last. The destructor of keep runs
    // after the join and puts back the count from before the test.
    StripeCount keep(8);
    const cv::Mat ones(480, 640, CV_8UC1, cv::Scalar(1));
    std::atomic<bool> stop{false};
    std::thread flipper([&] {
        // Relaxed order is enough, as the flag carries no other data between the threads.
        for (int i = 0; !stop.load(std::memory_order_relaxed); ++i)
            InitParallelImageOps(i % 2 == 0 ? 2 : 8);
    });
    int wrong = 0;
    for (int i = 0; i < 400; ++i) {
        double sum = 0;
        ASSERT_EQ(ParallelSumC1(ones.data, 640, 640, 480, &sum), 0);
        // Whole numbers of this size are exact in a double, so a plain comparison works. A sum cut
        // into 8 stripes of 38400 that added only 2 of them would give 76800.
        if (sum != 307200.0)
            ++wrong;
    }
    stop = true;
    flipper.join();
    EXPECT_EQ(wrong, 0);
}

// The threads a stripe call takes: one per 10 us of single-thread work, no
// more than the stripes, and helpers only on cores that nothing else holds.
TEST(ParallelImageOpsTest, StripeThreadsFollowTheWorkAndTheFreeCores)
{
    // The expected count is the smallest of three limits and at least 1: the stripes, the whole
    // tens of microseconds, and the caller plus the free cores not yet used by other helpers. With
    // 6 cores free and 3 helpers in use, 3 helpers and the caller make 4; 35 us of work allows 3.
    struct Case {
        const char* what;
        int32_t stripes;
        double micros;
        int32_t freeCores, helpersInUse, threads;
    } cases[] = {
        {"idle machine, large work", 8, 200, 8, 0, 8},
        {"large work, more cores than stripes", 4, 200, 16, 0, 4},
        {"small work runs on the caller", 8, 12, 8, 0, 1},
        {"work for three threads", 8, 35, 8, 0, 3},
        {"every core busy", 8, 200, 0, 0, 1},
        {"two cores free", 8, 200, 2, 0, 3},
        {"other calls hold the free cores", 8, 200, 4, 4, 1},
        {"other calls hold some", 8, 200, 6, 3, 4},
        {"one stripe", 1, 500, 8, 0, 1},
        {"negative counts", 8, 200, -3, -2, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseStripeThreads(c.stripes, c.micros, c.freeCores, c.helpersInUse), c.threads)
            << c.what;
    // These values depend on the machine and its load, so only their bounds can be tested.
    EXPECT_GE(UsableCores(), 1);
    EXPECT_GE(FreeCoresForStripes(), 0);
    EXPECT_LE(FreeCoresForStripes(), UsableCores());
}

// However many threads the work and the load allow, every stripe runs once.
TEST(ParallelImageOpsTest, StripeTasksRunEveryStripeOnce)
{
    for (double micros : {0.0, 15.0, 1000.0}) {
        // Atomics cannot be copied, so the vector is built at its final size, with every counter
        // at 0.
        std::vector<std::atomic<int>> runs(24);
        // Stripes may run on several threads at once, hence the atomic counters. The counters are
        // read straight after the call, so it must not return before the last stripe has finished.
        const int32_t threads = RunStripeTasks(24, micros, [&](int32_t i) { runs[size_t(i)]++; });
        EXPECT_GE(threads, 1);
        EXPECT_LE(threads, 24);
        for (const auto& r : runs)
            EXPECT_EQ(r.load(), 1) << micros;
    }
}

TEST(ParallelImageOpsTest, CbYCrYOrderInOnePassEqualsTheSwappedPairs)
{
    // Odd stripe boundaries and a padded destination row: the one-pass
    // conversion gives the swapped pairs of the Y Cb Y Cr one on every pixel
    // and leaves the padding alone.
    const cv::Mat rgb = RandomImage(37, 46, CV_8UC3, 11);
    for (int threads : {1, 3}) {
        ForcedThreads forced(threads);
        StripeCount t(4);
        // 92 bytes of pixels and 8 of padding make 100 per row. Both buffers are filled with 0xA5
        // so that the padding can be checked.
        const int step = 46 * 2 + 8;
        std::vector<uint8_t> ycbycr(size_t(step) * 37, 0xA5), cbycry(size_t(step) * 37, 0xA5);
        ASSERT_EQ(ParallelRgbToYCrCb422(rgb.data, int32_t(rgb.step), ycbycr.data(), step, 46, 37), 0);
        ASSERT_EQ(ParallelRgbToCbYCrY422(rgb.data, int32_t(rgb.step), cbycry.data(), step, 46, 37), 0);
        for (int y = 0; y < 37; ++y) {
            const uint8_t* a = ycbycr.data() + size_t(y) * step;
            const uint8_t* b = cbycry.data() + size_t(y) * step;
            for (int i = 0; i < 46 * 2; i += 2) {
                // The two orders differ only by a swap within each pair of bytes: Y Cb becomes Cb
                // Y, and Y Cr becomes Cr Y.
                ASSERT_EQ(b[i], a[i + 1]) << "row " << y << " byte " << i;
                ASSERT_EQ(b[i + 1], a[i]) << "row " << y << " byte " << i;
            }
            for (int i = 46 * 2; i < step; ++i)
                ASSERT_EQ(b[i], 0xA5) << "padding of row " << y;
        }
    }
    std::vector<uint8_t> out(64);
    EXPECT_EQ(ParallelRgbToCbYCrY422(rgb.data, int32_t(rgb.step), out.data(), 6, 3, 1), -2);  // odd width
}

TEST(ParallelImageOpsTest, YCbCr422ConversionsGiveTheFixedPointFormulaExactly)
{
    // The row loops work in chunks of pixels on vector units; every byte must
    // still be the pixel-by-pixel fixed-point formula's, at the clamps, across
    // chunk ends and on the last pair of a row.
    struct Weights {
        int yr, yg, yb, y0, crR, crG, crB, cbR, cbG, cbB;
    };
    const Weights studio{16843, 33030, 6423, 16 << 16, 28770, -24117, -4653, -9699, -19071, 28770};
    const Weights jpeg{19595, 38470, 7471, 0, 32768, -27439, -5329, -11059, -21709, 32768};
    // Reference for one pair of pixels: each has its own luma, while the chroma is the average of
    // both.
    auto expected = [](const Weights& w, const uint8_t* p, uint8_t out[4], bool chromaFirst) {
        int y[2], cr[2], cb[2];
        for (int i = 0; i < 2; ++i) {
            // The bytes of a pixel are in the order blue, green, red.
            const int b = p[3 * i], g = p[3 * i + 1], r = p[3 * i + 2];
            // Adding 32768, half of 65536, before the shift rounds to the nearest value instead of
            // down.
            y[i] = (w.yr * r + w.yg * g + w.yb * b + w.y0 + 32768) >> 16;
            cr[i] = (w.crR * r + w.crG * g + w.crB * b + (128 << 16) + 32768) >> 16;
            cb[i] = (w.cbR * r + w.cbG * g + w.cbB * b + (128 << 16) + 32768) >> 16;
        }
        auto c8 = [](int v) { return uint8_t(std::clamp(v, 0, 255)); };
        // The average rounds halves up, so 107 and 256 give 182. Clamping comes after averaging:
        // with the full-range weights a pure red pixel has a Cr of (8355840 + 8388608 + 32768) >>
        // 16 = 256, and a pair of them is cut to 255.
        const uint8_t l0 = c8(y[0]), l1 = c8(y[1]), u = c8((cb[0] + cb[1] + 1) / 2), v = c8((cr[0] + cr[1] + 1) / 2);
        if (chromaFirst) {
            out[0] = u; out[1] = l0; out[2] = v; out[3] = l1;
        } else {
            out[0] = l0; out[1] = u; out[2] = l1; out[3] = v;
        }
    };
    using Fn = int (*)(const uint8_t*, int32_t, uint8_t*, int32_t, int32_t, int32_t);
    struct Case {
        const char* name;
        Fn fn;
        const Weights* w;
        bool chromaFirst;
    } cases[] = {{"studio Y Cb Y Cr", ParallelRgbToYCrCb422, &studio, false},
                 {"studio Cb Y Cr Y", ParallelRgbToCbYCrY422, &studio, true},
                 {"full range Y Cb Y Cr", ParallelRgbToJpegYCrCb422, &jpeg, false}};
    // All widths are even, as pairs require. 2 is a row with a single pair, and 254 and 258 lie
    // one pair on either side of 256.
    for (int width : {2, 254, 256, 258, 646}) {
        cv::Mat rgb = RandomImage(5, width, CV_8UC3, uint64_t(width));
        // Saturated colours in the first row: the clamps.
        const uint8_t extremes[][3] = {{0, 0, 255}, {255, 0, 0}, {0, 255, 0}, {255, 255, 255}, {0, 0, 0}, {255, 0, 255}};
        for (int x = 0; x < width; ++x)
            std::memcpy(rgb.ptr<uint8_t>(0) + 3 * x, extremes[x % 6], 3);
        for (const Case& c : cases) {
            std::vector<uint8_t> out(size_t(width) * 2 * 5);
            ASSERT_EQ(c.fn(rgb.data, int32_t(rgb.step), out.data(), width * 2, width, 5), 0);
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < width; x += 2) {
                    uint8_t want[4];
                    expected(*c.w, rgb.ptr<uint8_t>(y) + 3 * x, want, c.chromaFirst);
                    // Output rows have no padding and 2 bytes per pixel: with width 258, pixel 4
                    // of row 1 starts at byte 516 + 8 = 524.
                    ASSERT_EQ(std::memcmp(want, out.data() + size_t(y) * width * 2 + size_t(x) * 2, 4), 0)
                        << c.name << ", width " << width << ", row " << y << ", pixel " << x;
                }
        }
    }
}

// The core sampler is one thread for the whole process, made by whichever
// thread strips an image first: in the program a camera's time-critical frame
// thread. It is named for what it is and runs at normal priority, so that it
// neither passes for that source's thread left behind (every later check for
// threads of a closed source found one) nor keeps its real-time policy. The
// sampler is made once in a process, so the check runs in a fresh copy of
// this program.
TEST(ParallelImageOpsTest, TheCoreSamplerIsNotTakenForTheThreadThatFirstNeededIt)
{
    const char* const kChild = "MORVEXA_CORE_SAMPLER_CHECK";
    // Without the variable this is the parent: it starts the copy, takes its exit status as the
    // result and returns. It cannot check for itself, since an earlier test may already have
    // started the sampler here.
    if (std::getenv(kChild) == nullptr) {
        // readlink adds no terminating zero, so the buffer starts zeroed and its last byte is kept
        // out of the call.
        char exe[4096] = {};
        const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        ASSERT_GT(n, 0);
        // The full name of the running test, so that the copy runs this test and no other that
        // could start the sampler first.
        std::string filter = std::string("--gtest_filter=") +
                             ::testing::UnitTest::GetInstance()->current_test_suite()->name() + "." +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
        char* argv[] = {exe, filter.data(), nullptr};
        ::setenv(kChild, "1", 1);
        pid_t child = 0;
        // environ is read after the variable was set, so the copy inherits it. The variable is
        // removed before the status is checked, so a failed start does not leave it behind for a
        // repeat of this test.
        const int spawned = ::posix_spawn(&child, exe, nullptr, nullptr, argv, environ);
        ::unsetenv(kChild);
        ASSERT_EQ(spawned, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The exit code has a meaning only if the process ended normally, so that is tested first;
        // a copy killed by a signal counts as a failure.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the fresh copy's check failed (above)";
        return;
    }
    struct Thread {
        std::string name;
        int policy;
    };
    auto threads = [] {
        std::vector<Thread> out;
        // Linux keeps one directory per thread here, named by the thread id. A thread that ends
        // during the listing gives an empty name, which matches neither name looked for.
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(e.path() / "comm");
            std::string name;
            std::getline(comm, name);
            out.push_back({name, sched_getscheduler(pid_t(std::stol(e.path().filename().string())))});
        }
        return out;
    };
    auto named = [](const std::vector<Thread>& all, const std::string& name) {
        return std::count_if(all.begin(), all.end(), [&](const Thread& t) { return t.name == name; });
    };
    // Checks the starting point: with a sampler already running, the frame thread below would not
    // be the one that creates it.
    ASSERT_EQ(named(threads(), "CoreSampler"), 0) << "made before the frame thread";
    platform::NamedThread frame;
    std::atomic<int> framePolicy{-1};
    ASSERT_TRUE(frame.Start(
        "CamFrame0",
        [&](platform::NamedThread&) {
            // 0 means the calling thread, so this records the policy the frame thread really got.
            // The next call makes this thread the first to need the sampler.
            framePolicy = sched_getscheduler(0);
            (void)FreeCoresForStripes();
        },
        platform::ThreadPriority::TimeCritical));
    frame.Join();
    // The sampler names itself as it starts.
    std::vector<Thread> now;
    // Waits at most 100 * 50 ms = 5 s for the sampler to take its name and the frame thread to
    // vanish from the list. The last listing is kept for the checks below.
    for (int waited = 0; waited < 100; ++waited) {
        now = threads();
        if (named(now, "CoreSampler") == 1 && named(now, "CamFrame0") == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(named(now, "CamFrame0"), 0);
    ASSERT_EQ(named(now, "CoreSampler"), 1);
    // The system may refuse a real-time policy to a process without the right to it. The frame
    // thread then has no such policy to pass on, and the comparison would prove nothing.
    if (framePolicy.load() == SCHED_RR) {
        const auto sampler = std::find_if(now.begin(), now.end(), [](const Thread& t) { return t.name == "CoreSampler"; });
        EXPECT_EQ(sampler->policy, SCHED_OTHER);
    }
}

}  // namespace stripe_ops_test
