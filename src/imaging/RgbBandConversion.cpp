/*
 * Converts pixel buffers between 3-byte and 4-byte layouts, using SSSE3 shuffles for whole groups
 * of 16 pixels and plain loops for the remainder. The parallel entry points go through RunBands,
 * which cuts the frame into contiguous pixel ranges and hands each to the same converter that a
 * single-threaded run would use. Bands share no state and write disjoint output ranges, so they
 * may finish in any order. Null buffers and non-positive sizes make the conversions do nothing.
 */
#include "imaging/RgbBandConversion.h"

#include <algorithm>
#include <cstddef>

#include "imaging/ParallelImageOps.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MORVEXA_HAVE_SSSE3_PATH 1
#endif

namespace {

void ExpandScalar(const uint8_t* s, uint8_t* d, size_t pixels)
{
    for (size_t i = 0; i < pixels; ++i, s += 3, d += 4) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 0;
    }
}

void PackScalar(const uint8_t* s, uint8_t* d, size_t pixels)
{
    for (size_t i = 0; i < pixels; ++i, s += 4, d += 3) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    }
}

#ifdef MORVEXA_HAVE_SSSE3_PATH
// 16 pixels per step: 48 bytes in, 64 out (and back), with byte shuffles.
__attribute__((target("ssse3"))) size_t ExpandBlocks(const uint8_t* s, uint8_t* d, size_t blocks)
{
    // An index of -1 has its top bit set, which makes the shuffle write 0; that supplies each
    // pixel's fourth byte.
    const __m128i m = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    for (size_t b = 0; b < blocks; ++b, s += 48, d += 64) {
        const __m128i in0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i in1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        const __m128i in2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_shuffle_epi8(in0, m));
        // Pixels 4 to 7 occupy input bytes 12 to 27 of this window, so alignr joins the last 4
        // bytes of in0 to the first 12 of in1. The next two stores start at bytes 24 and 36 in the
        // same way, and no load goes past the block's 48 bytes.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16),
                         _mm_shuffle_epi8(_mm_alignr_epi8(in1, in0, 12), m));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32),
                         _mm_shuffle_epi8(_mm_alignr_epi8(in2, in1, 8), m));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 48),
                         _mm_shuffle_epi8(_mm_srli_si128(in2, 4), m));
    }
    return blocks * 16;
}

__attribute__((target("ssse3"))) size_t PackBlocks(const uint8_t* s, uint8_t* d, size_t blocks)
{
    // Gathers the 12 colour bytes at the low end and zeroes the top 4, so that neighbouring
    // vectors can be merged with a plain OR.
    const __m128i m = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    for (size_t b = 0; b < blocks; ++b, s += 64, d += 48) {
        const __m128i p0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), m);
        const __m128i p1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16)), m);
        const __m128i p2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32)), m);
        const __m128i p3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48)), m);
        // Each 16-byte output takes what is left of one vector and fills up from the next: 12 + 4,
        // then 8 + 8, then 4 + 12 bytes. That makes exactly 48, so nothing is written beyond the
        // block.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(p0, _mm_slli_si128(p1, 12)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16),
                         _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32),
                         _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4)));
    }
    return blocks * 16;
}

bool HaveSsse3()
{
    // A function-local static is initialised once even when several bands arrive here together.
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}
#endif

void ExpandPixels(const uint8_t* s, uint8_t* d, size_t pixels)
{
    // Counts pixels already converted, so the scalar loop resumes there. With 37 pixels, two
    // blocks cover 32 and the loop does 5, from source byte 96 and destination byte 128; without
    // SSSE3 it does all 37.
    size_t done = 0;
#ifdef MORVEXA_HAVE_SSSE3_PATH
    if (HaveSsse3())
        done = ExpandBlocks(s, d, pixels / 16);
#endif
    ExpandScalar(s + done * 3, d + done * 4, pixels - done);
}

void PackPixels(const uint8_t* s, uint8_t* d, size_t pixels)
{
    size_t done = 0;
#ifdef MORVEXA_HAVE_SSSE3_PATH
    if (HaveSsse3())
        done = PackBlocks(s, d, pixels / 16);
#endif
    PackScalar(s + done * 4, d + done * 3, pixels - done);
}

size_t PixelCount(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return 0;
    // Widening before the multiplication keeps large frames from overflowing 32 bits.
    return size_t(width) * size_t(height);
}

// Band i covers pixels [i * n / T, (i + 1) * n / T), so the bands tile the
// frame whatever its pixel count.
template <typename Convert>
void RunBands(size_t pixels, int32_t bandCount, size_t inBytes, size_t outBytes,
              const uint8_t* source, uint8_t* destination, Convert convert)
{
    if (pixels == 0 || !source || !destination)
        return;
    // At least one band, and no more bands than pixels, so no band is empty.
    const int32_t t = std::max<int32_t>(1, std::min<int64_t>(bandCount, int64_t(pixels)));
    // About 0.1 ns a pixel on one core; the bands stay as laid out, only the
    // threads running them follow the work and the free cores.
    const double micros = double(pixels) * 0.1e-3;
    RunStripeTasksOrWhole(
        t, micros,
        [&](int32_t i) {
            // With 100 pixels and 3 bands the ranges are 0 to 33, 33 to 66 and 66 to 100; each end
            // is computed exactly as the next start.
            const size_t first = pixels * size_t(i) / size_t(t);
            const size_t last = pixels * size_t(i + 1) / size_t(t);
            convert(source + first * inBytes, destination + first * outBytes, last - first);
        },
        [&] { convert(source, destination, pixels); });
}

}  // namespace

void ExpandRgb24ToRgb32(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height)
{
    // ExpandPixels does not test its pointers, so this direct path has to; the parallel path
    // relies on the test in RunBands.
    if (source && destination)
        ExpandPixels(source, destination, PixelCount(width, height));
}

void ExpandRgb24ToRgb32Parallel(const uint8_t* source, uint8_t* destination, int32_t width,
                                int32_t height, int32_t bandCount)
{
    RunBands(PixelCount(width, height), bandCount, 3, 4, source, destination, ExpandPixels);
}

void PackRgb32ToRgb24Parallel(const uint8_t* source, uint8_t* destination, int32_t width,
                              int32_t height, int32_t bandCount)
{
    RunBands(PixelCount(width, height), bandCount, 4, 3, source, destination, PackPixels);
}

void SwapRedBlue(uint8_t* pixels, int32_t pixelCount)
{
    if (!pixels)
        return;
    for (int32_t i = 0; i < pixelCount; ++i) {
        uint8_t* p = pixels + size_t(i) * 3;
        const uint8_t r = p[0];
        p[0] = p[2];
        p[2] = r;
    }
}
