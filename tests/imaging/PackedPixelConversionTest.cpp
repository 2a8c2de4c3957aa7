#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "imaging/PackedPixelConversion.h"
#include "imaging/ParallelImageOps.h"
#include "engine/SourceEngine.h"

namespace {

struct Bgra {
    int b, g, r, a;
    bool operator==(const Bgra&) const = default;
};

// The conversion worked out in floating point: floor of the scaled sum, then
// clipped to a byte.
int Channel(double scaledSum)
{
    return int(std::clamp(std::floor(scaledSum / 64.0), 0.0, 255.0));
}

Bgra Reference(int y, int u, int v)
{
    const double c = 74.0 * (y - 16), du = u - 128.0, dv = v - 128.0;
    return {Channel(c + 129.0 * du), Channel(c - 25.0 * du - 52.0 * dv), Channel(c + 102.0 * dv), 0};
}

// Every pixel of a packed buffer of `count` pixels as the reference gives it.
std::vector<Bgra> ReferenceImage(const std::vector<uint8_t>& uyvy, int count)
{
    std::vector<Bgra> out;
    for (int i = 0; i < count; ++i) {
        const int pair = (i / 2) * 4;
        const int v = pair + 2 < int(uyvy.size()) ? uyvy[size_t(pair + 2)] : 128;
        out.push_back(Reference(uyvy[size_t(pair + 1 + (i % 2) * 2)], uyvy[size_t(pair)], v));
    }
    return out;
}

std::vector<Bgra> Pixels(const std::vector<uint8_t>& bgra, int count)
{
    std::vector<Bgra> out;
    for (int i = 0; i < count; ++i)
        out.push_back({bgra[size_t(i) * 4], bgra[size_t(i) * 4 + 1], bgra[size_t(i) * 4 + 2], bgra[size_t(i) * 4 + 3]});
    return out;
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

// Restores the stripe count after each test.
struct StripeCount {
    explicit StripeCount(int t) : saved(ParallelImageThreadCount()) { InitParallelImageOps(t); }
    ~StripeCount() { InitParallelImageOps(saved); }
    int saved;
};

}  // namespace

TEST(UyvyToBgraTest, PixelTableWithSaturation)
{
    // Y, U, V and blue, green, red worked out by hand from the scaled sums.
    struct Case {
        int y, u, v;
        Bgra expected;
    };
    const Case cases[] = {
        {16, 128, 128, {0, 0, 0, 0}},        // black
        {235, 128, 128, {253, 253, 253, 0}}, // 16206 / 64
        {126, 128, 128, {127, 127, 127, 0}}, // 8140 / 64
        {255, 255, 128, {255, 226, 255, 0}}, // blue 34069 (past 16 bits), red 17686
        {255, 255, 255, {255, 123, 255, 0}}, // red 30640
        {0, 0, 128, {0, 31, 0, 0}},          // blue -17696, red -1184
        {0, 255, 255, {237, 0, 183, 0}},     // green -10963
        {0, 0, 0, {0, 135, 0, 0}},           // red -14240
        {255, 0, 0, {18, 255, 72, 0}},       // green 27542
        {81, 90, 240, {0, 0, 253, 0}},       // green exactly -64
        {41, 240, 110, {254, 0, 0, 0}},      // green -14: truncated or floored, 0
        {145, 54, 34, {0, 254, 0, 0}},       // blue exactly 0, red -42
    };
    for (const Case& c : cases)
        EXPECT_EQ(Reference(c.y, c.u, c.v), c.expected) << c.y << " " << c.u << " " << c.v;

    // Each case as one pair whose second pixel has the mirrored luma, so the
    // two pixels of a pair differ: 12 pairs = 24 pixels (three steps of 8).
    // Then the same cases shifted by one pair so that each sits in another
    // lane of the step and some in the tail.
    for (int shift : {0, 1, 3}) {
        std::vector<uint8_t> uyvy(size_t(shift) * 4, 128);
        for (const Case& c : cases)
            uyvy.insert(uyvy.end(), {uint8_t(c.u), uint8_t(c.y), uint8_t(c.v), uint8_t(255 - c.y)});
        const int count = int(uyvy.size() / 2);
        std::vector<uint8_t> out(size_t(count) * 4, 0xAB);
        ConvertUyvyToBgra(uyvy.data(), out.data(), count);
        const std::vector<Bgra> got = Pixels(out, count);
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            const size_t at = size_t(shift) * 2 + i * 2;
            EXPECT_EQ(got[at], c.expected) << "case " << i << " shift " << shift;
            EXPECT_EQ(got[at + 1], Reference(255 - c.y, c.u, c.v)) << "case " << i << " shift " << shift;
        }
    }
}

TEST(UyvyToBgraTest, AnyPixelCount)
{
    // Counts around the 8-pixel step, odd ones included; the source holds
    // exactly 2 x count bytes and nothing past 4 x count is written.
    for (int count : {1, 2, 3, 5, 7, 8, 9, 10, 15, 16, 17, 23, 30, 33, 64, 101}) {
        const std::vector<uint8_t> uyvy = RandomBytes(size_t(count) * 2, uint32_t(count));
        std::vector<uint8_t> out(size_t(count) * 4 + 16, 0xAB);
        ConvertUyvyToBgra(uyvy.data(), out.data(), count);
        EXPECT_EQ(Pixels(out, count), ReferenceImage(uyvy, count)) << count;
        EXPECT_TRUE(std::all_of(out.begin() + count * 4, out.end(), [](uint8_t b) { return b == 0xAB; }))
            << count;
    }
    // Nothing happens for no pixels.
    uint8_t in[4] = {1, 2, 3, 4}, out[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    ConvertUyvyToBgra(in, out, 0);
    ConvertUyvyToBgra(in, out, -4);
    EXPECT_EQ(out[0], 7);
}

TEST(UyvyToBgraTest, ParallelEqualsSerial)
{
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{2, 1}, {10, 3}, {22, 7}, {64, 9}, {14, 13}, {640, 5}, {7, 5}, {9, 1}};
    for (int threads = 1; threads <= 8; ++threads) {
        StripeCount stripes(threads);
        for (const Size& s : sizes) {
            const int count = s.w * s.h;
            const std::vector<uint8_t> uyvy = RandomBytes(size_t(count) * 2, uint32_t(threads * 100 + s.h));
            std::vector<uint8_t> serial(size_t(count) * 4, 1), parallel(size_t(count) * 4, 2);
            ConvertUyvyToBgra(uyvy.data(), serial.data(), count);
            ConvertUyvyToBgraParallel(uyvy.data(), parallel.data(), s.w, s.h);
            EXPECT_EQ(parallel, serial) << s.w << "x" << s.h << " on " << threads;
        }
    }
}

TEST(SwapBytePairsTest, SwapsAndRoundTrips)
{
    // U Y V Y becomes Y U Y V and back, in place too.
    std::vector<uint8_t> uyvy;
    for (int i = 0; i < 8; ++i)
        uyvy.insert(uyvy.end(), {uint8_t(10 + i), uint8_t(20 + i), uint8_t(30 + i), uint8_t(40 + i)});
    std::vector<uint8_t> yuyv(uyvy.size());
    SourceEngine::SwapBytePairs(uyvy.data(), yuyv.data(), 2);
    for (size_t i = 0; i < uyvy.size(); i += 2) {
        EXPECT_EQ(yuyv[i], uyvy[i + 1]);
        EXPECT_EQ(yuyv[i + 1], uyvy[i]);
    }
    std::vector<uint8_t> back = yuyv;
    SwapBytePairs(back.data(), back.data(), 2);
    EXPECT_EQ(back, uyvy);

    // Only the given blocks are touched.
    const std::vector<uint8_t> data = RandomBytes(16 * 9, 5);
    std::vector<uint8_t> once(data.size(), 0), twice(data.size(), 0);
    SwapBytePairs(data.data(), once.data(), 7);
    SwapBytePairs(once.data(), twice.data(), 7);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 16 * 7, twice.begin()));
    EXPECT_TRUE(std::all_of(once.begin() + 16 * 7, once.end(), [](uint8_t b) { return b == 0; }));
}

TEST(SwapBytePairsTest, ParallelEqualsSerialForAnySize)
{
    struct Size {
        int w, h;
    };
    // Frames whose bytes fill whole blocks, and frames that leave a tail.
    const Size sizes[] = {{8, 1}, {640, 3}, {24, 7}, {5, 9}, {3, 13}, {1, 1}, {11, 2}};
    for (int threads = 1; threads <= 8; ++threads) {
        StripeCount stripes(threads);
        for (const Size& s : sizes) {
            const size_t bytes = size_t(s.w) * size_t(s.h) * 2;
            const std::vector<uint8_t> data = RandomBytes(bytes, uint32_t(threads + s.w));
            std::vector<uint8_t> expected(bytes);
            for (size_t i = 0; i < bytes; i += 2) {
                expected[i] = data[i + 1];
                expected[i + 1] = data[i];
            }
            if (bytes % 16 == 0) {
                std::vector<uint8_t> serial(bytes);
                SwapBytePairs(data.data(), serial.data(), int32_t(bytes / 16));
                EXPECT_EQ(serial, expected);
            }
            std::vector<uint8_t> parallel(bytes);
            SwapBytePairsParallel(data.data(), parallel.data(), s.w, s.h);
            EXPECT_EQ(parallel, expected) << s.w << "x" << s.h << " on " << threads;
            std::vector<uint8_t> inPlace = parallel;
            SwapBytePairsParallel(inPlace.data(), inPlace.data(), s.w, s.h);
            EXPECT_EQ(inPlace, data) << s.w << "x" << s.h << " on " << threads;
        }
    }
}
