/*
 * Computes grey, object and copy rows together, so each row is finished while it is at hand, and
 * adds a brightness cut and morphology on the same windows. RunGreyPass shares the rows out in
 * stripes. With default weights and four channels a row goes through QuarterRow first, and scalar
 * loops finish the rest. Both paths must yield equal bytes, so a change to rounding or threshold
 * belongs in both. The grey and cut passes write through row pointers and allocate nothing, so
 * their output images must already have the window's size.
 */
#include "tracking/TrackPixelOps.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "imaging/ParallelImageOps.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Single-thread cost of the grey pass per pixel, from which the stripe
// calls choose their threads (small windows stay on the calling thread):
// the default weights sixteen pixels at a time, other weights one by one.
constexpr double kNsQuarterPixel = 0.3;
constexpr double kNsWeightedPixel = 2.5;

// QuarterRow repeats this formula on 16-bit lanes, so the two must change together. Sum 6 (1.5)
// gives (6 + 1 + 1) >> 2 = 2, and sum 10 (2.5) gives (10 + 1 + 0) >> 2 = 2.
inline uint8_t QuarterSum(uint32_t s)
{
    // s / 4 rounded to nearest, ties to even.
    return uint8_t((s + 1u + ((s >> 2) & 1u)) >> 2);
}

// One row of the default weights: grey = quarter of the byte sum, object by
// the band, masked, copied. Returns the number of pixels done (a multiple of
// 16); the caller finishes the rest.
int QuarterRow(const uint32_t* px, uint8_t* g, uint8_t* o, const uint8_t* m, uint8_t* k, int cols,
               int low, int high, bool keep)
{
#if defined(__SSE2__)
    // The bounds become bytes below, where 300 would wrap to 44. A band no byte can meet is
    // therefore replaced by 255..0, which the empty flag recognises, while one that merely
    // overhangs, such as -5..400, is clamped to 0..255.
    if (low > 255 || high < 0 || low > high) {
        // An empty band: grey only, object 0.
        low = 255;
        high = 0;
    }
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    const __m128i one16 = _mm_set1_epi16(1);
    const __m128i lowV = _mm_set1_epi8(char(uint8_t(std::max(low, 0))));
    const __m128i highV = _mm_set1_epi8(char(uint8_t(std::min(high, 255))));
    const bool empty = low > high;
    const __m128i all = _mm_set1_epi8(char(0xFF));
    int x = 0;
    for (; x + 16 <= cols; x += 16) {
        __m128i sums[4];
        for (int q = 0; q < 4; ++q) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x + 4 * q));
            sums[q] = _mm_add_epi32(_mm_add_epi32(_mm_and_si128(v, byteMask),
                                                  _mm_and_si128(_mm_srli_epi32(v, 8), byteMask)),
                                    _mm_and_si128(_mm_srli_epi32(v, 16), byteMask));
        }
        // Three bytes sum to at most 765, so the signed saturation of this pack never alters a
        // value, and pixel order is kept.
        __m128i s0 = _mm_packs_epi32(sums[0], sums[1]);
        __m128i s1 = _mm_packs_epi32(sums[2], sums[3]);
        // (s + 1 + ((s >> 2) & 1)) >> 2: a quarter rounded to nearest, ties to even.
        s0 = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(s0, one16),
                                          _mm_and_si128(_mm_srli_epi16(s0, 2), one16)), 2);
        s1 = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(s1, one16),
                                          _mm_and_si128(_mm_srli_epi16(s1, 2), one16)), 2);
        const __m128i grey = _mm_packus_epi16(s0, s1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(g + x), grey);
        if (!o)
            continue;
        // SSE2 has no unsigned byte >=, so max(grey, low) == grey stands in for it: grey 100 with
        // low 80 gives 100 and passes, grey 60 gives 80 and fails. The upper bound uses min in the
        // same way.
        __m128i in = empty ? _mm_setzero_si128()
                           : _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(grey, lowV), grey),
                                           _mm_cmpeq_epi8(_mm_min_epu8(grey, highV), grey));
        __m128i out = _mm_and_si128(in, keep ? grey : all);
        if (m)
            out = _mm_and_si128(out, _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + x), out);
        if (k)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(k + x), out);
    }
    // For 37 columns this is 32, which leaves five pixels to the scalar loops.
    return x;
#else
    (void)px, (void)g, (void)o, (void)m, (void)k, (void)cols, (void)low, (void)high, (void)keep;
    // Zero pixels done makes the caller's scalar loops handle the whole row.
    return 0;
#endif
}

}  // namespace

void RunGreyPass(const cv::Mat& colour, cv::Mat& gray, cv::Mat* object, const cv::Mat* mask,
                 cv::Mat* copy, const GreyPass& pass)
{
    const int rows = colour.rows, cols = colour.cols;
    if (rows <= 0 || cols <= 0)
        return;
    const int cn = colour.channels();
    // The exact float comparison works because 0.25 has an exact binary form. Weights that are
    // merely close take the weighted path.
    const bool quarter = pass.weights[0] == 0.25f && pass.weights[1] == 0.25f &&
                         pass.weights[2] == 0.25f;
    const int low = pass.low, high = pass.high;
    const bool keep = pass.keepGrey;
    // Rows in the application's stripes, on the threads the work and the
    // free cores allow; every row is done alike, so the split changes nothing.
    const int32_t stripes = std::clamp(ParallelImageThreadCount(), 1, rows);
    // Nanoseconds per pixel times 1e-3 gives microseconds: 640 x 480 pixels cost about 92 on the
    // quarter path and 768 on the weighted one.
    const double micros =
        double(rows) * double(cols) * (quarter && cn == 4 ? kNsQuarterPixel : kNsWeightedPixel) * 1e-3;
    auto row = [&](int y) {
        const uint8_t* c = colour.ptr<uint8_t>(y);
        uint8_t* g = gray.ptr<uint8_t>(y);
        uint8_t* o = object ? object->ptr<uint8_t>(y) : nullptr;
        const uint8_t* m = mask ? mask->ptr<uint8_t>(y) : nullptr;
        uint8_t* k = copy ? copy->ptr<uint8_t>(y) : nullptr;
        int done = 0;
        if (quarter && cn == 4) {
            const uint32_t* px = reinterpret_cast<const uint32_t*>(c);
            done = QuarterRow(px, g, o, m, k, cols, low, high, keep);
            for (int x = done; x < cols; ++x) {
                const uint32_t p = px[x];
                const uint32_t s = (p & 0xFFu) + ((p >> 8) & 0xFFu) + ((p >> 16) & 0xFFu);
                const uint8_t v = QuarterSum(s);
                g[x] = v;
            }
        } else {
            const float w0 = pass.weights[0], w1 = pass.weights[1], w2 = pass.weights[2];
            for (int x = 0; x < cols; ++x) {
                const uint8_t* p = c + x * cn;
                const float f = w0 * p[0] + w1 * p[1] + w2 * p[2];
                // lrint rounds ties to even in the default rounding mode, as QuarterSum does. The
                // clamp matters when weights are negative or add up to more than 1, since the cast
                // to a byte would wrap.
                const long r = std::lrint(f);
                const uint8_t v = uint8_t(r < 0 ? 0 : (r > 255 ? 255 : r));
                g[x] = v;
            }
        }
        if (!o)
            return;
        // QuarterRow has already written object and copy for the first done pixels; the weighted
        // branch leaves done at 0. The comparison is made in int, so bounds outside 0..255 need no
        // clamping here.
        for (int x = done; x < cols; ++x) {
            const uint8_t v = g[x];
            const bool in = v >= low && v <= high;
            uint8_t out = in ? (keep ? v : uint8_t(255)) : uint8_t(0);
            // This is a bitwise AND, so a mask byte of 255 keeps the value and 0 clears it, while
            // others would strip bits: 200 & 1 is 0.
            if (m)
                out &= m[x];
            o[x] = out;
            if (k)
                k[x] = out;
        }
    };
    // Both callables cover the same rows, by stripe or in one go. Stripes can share the row lambda
    // because a call writes to row y alone and changes no captured state.
    RunStripeTasksOrWhole(
        stripes, micros,
        [&](int32_t s) {
            int32_t first = 0, count = 0;
            StripeRows(s, stripes, rows, first, count);
            for (int y = first; y < first + count; ++y)
                row(y);
        },
        [&] {
            for (int y = 0; y < rows; ++y)
                row(y);
        });
}

void RunCutMaskCopy(cv::Mat& object, int32_t level, const cv::Mat* mask, cv::Mat& copy)
{
    const int rows = object.rows, cols = object.cols;
    for (int y = 0; y < rows; ++y) {
        uint8_t* o = object.ptr<uint8_t>(y);
        const uint8_t* m = mask ? mask->ptr<uint8_t>(y) : nullptr;
        uint8_t* k = copy.ptr<uint8_t>(y);
        for (int x = 0; x < cols; ++x) {
            // The level itself survives: with level 200, a 200 stays and a 201 becomes 0. A level
            // of 255 or more cuts nothing, and a negative one clears the image.
            uint8_t v = int32_t(o[x]) > level ? uint8_t(0) : o[x];
            if (m)
                v &= m[x];
            o[x] = v;
            k[x] = v;
        }
    }
}

// With zero iterations dst is left untouched, so a caller using separate images must not expect a
// copy of src. The empty kernel means 3 x 3. BORDER_ISOLATED keeps OpenCV from reading the parent
// image around the window, and the default border value keeps the window edge itself from eating
// into objects.
void ErodeWindow(const cv::Mat& src, cv::Mat& dst, int32_t iterations)
{
    if (iterations <= 0 || src.empty())
        return;
    cv::erode(src, dst, cv::Mat(), cv::Point(-1, -1), iterations,
              cv::BORDER_CONSTANT | cv::BORDER_ISOLATED, cv::morphologyDefaultBorderValue());
}

// Follows the same rules as ErodeWindow, including the untouched dst. Each iteration grows an
// object by one pixel on every side, cut off at the window edge.
void DilateWindow(const cv::Mat& src, cv::Mat& dst, int32_t iterations)
{
    if (iterations <= 0 || src.empty())
        return;
    cv::dilate(src, dst, cv::Mat(), cv::Point(-1, -1), iterations,
               cv::BORDER_CONSTANT | cv::BORDER_ISOLATED, cv::morphologyDefaultBorderValue());
}
