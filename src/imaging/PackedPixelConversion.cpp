#include "imaging/PackedPixelConversion.h"

#include <algorithm>
#include <cstddef>

#include "imaging/ParallelImageOps.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Swaps the bytes of every word of `bytes` bytes (an even count).
void SwapBytes(const uint8_t* s, uint8_t* d, size_t bytes)
{
    size_t i = 0;
#ifdef __SSE2__
    for (; i + 16 <= bytes; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                         _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8)));
    }
#endif
    for (; i + 1 < bytes; i += 2) {
        const uint8_t a = s[i];
        d[i] = s[i + 1];
        d[i + 1] = a;
    }
}

uint8_t Saturate(int v)
{
    return uint8_t(std::clamp(v, 0, 255));
}

// One pixel from its luma and its pair's chroma. The sums are divided by 64
// with truncation; a negative sum saturates to 0 either way.
void PixelFromYuv(int y, int u, int v, uint8_t* bgra)
{
    const int c = 74 * (y - 16), du = u - 128, dv = v - 128;
    bgra[0] = Saturate((c + 129 * du) / 64);
    bgra[1] = Saturate((c - 25 * du - 52 * dv) / 64);
    bgra[2] = Saturate((c + 102 * dv) / 64);
    bgra[3] = 0;
}

#ifdef __SSE2__
// Eight pixels (16 source bytes, 32 destination bytes) per step.
size_t ConvertBlocks(const uint8_t* s, uint8_t* d, size_t blocks)
{
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    const __m128i lowWords = _mm_set1_epi32(0x0000FFFF);
    const __m128i k16 = _mm_set1_epi16(16), k128 = _mm_set1_epi16(128);
    const __m128i k74 = _mm_set1_epi16(74), k129 = _mm_set1_epi16(129), k25 = _mm_set1_epi16(25),
                  k52 = _mm_set1_epi16(52), k102 = _mm_set1_epi16(102);
    const __m128i zero = _mm_setzero_si128();
    for (size_t b = 0; b < blocks; ++b, s += 16, d += 32) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        // Words: Y0..Y7, and U0 V0 U1 V1 U2 V2 U3 V3.
        const __m128i y = _mm_srli_epi16(x, 8);
        const __m128i uv = _mm_and_si128(x, lowBytes);
        // Each pair's U and V for both of its pixels.
        __m128i u = _mm_and_si128(uv, lowWords);
        u = _mm_or_si128(u, _mm_slli_epi32(u, 16));
        __m128i v = _mm_srli_epi32(uv, 16);
        v = _mm_or_si128(v, _mm_slli_epi32(v, 16));
        const __m128i c = _mm_mullo_epi16(_mm_sub_epi16(y, k16), k74);
        const __m128i du = _mm_sub_epi16(u, k128), dv = _mm_sub_epi16(v, k128);
        // Only blue can leave the 16-bit range (up to 34069); a sum clipped
        // at 32767 still saturates to 255 after the division.
        const __m128i bw = _mm_srai_epi16(_mm_adds_epi16(c, _mm_mullo_epi16(du, k129)), 6);
        const __m128i gw = _mm_srai_epi16(
            _mm_sub_epi16(_mm_sub_epi16(c, _mm_mullo_epi16(du, k25)), _mm_mullo_epi16(dv, k52)), 6);
        const __m128i rw = _mm_srai_epi16(_mm_adds_epi16(c, _mm_mullo_epi16(dv, k102)), 6);
        const __m128i bg = _mm_unpacklo_epi8(_mm_packus_epi16(bw, bw), _mm_packus_epi16(gw, gw));
        const __m128i r0 = _mm_unpacklo_epi8(_mm_packus_epi16(rw, rw), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi16(bg, r0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi16(bg, r0));
    }
    return blocks * 8;
}
#endif

void ConvertPixels(const uint8_t* s, uint8_t* d, size_t pixels)
{
    size_t done = 0;
#ifdef __SSE2__
    done = ConvertBlocks(s, d, pixels / 8);
#endif
    s += done * 2;
    d += done * 4;
    for (; done + 2 <= pixels; done += 2, s += 4, d += 8) {
        PixelFromYuv(s[1], s[0], s[2], d);
        PixelFromYuv(s[3], s[0], s[2], d + 4);
    }
    if (done < pixels)
        PixelFromYuv(s[1], s[0], 128, d);
}

// Runs op(first row, rows) on the stripes of `height` rows, at most one
// stripe per row.
// singleThreadMicros: the whole conversion's time on one core.
template <typename Op>
void RunRowStripes(int32_t height, double singleThreadMicros, Op op)
{
    const int32_t t = std::min(std::clamp(ParallelImageThreadCount(), 1, kMaxImageStripes), height);
    RunStripeTasksOrWhole(
        t, singleThreadMicros,
        [&](int32_t i) {
            int32_t first = 0, rows = 0;
            StripeRows(i, t, height, first, rows);
            op(first, rows);
        },
        [&] { op(0, height); });
}

}  // namespace

void SwapBytePairs(const uint8_t* src, uint8_t* dst, int32_t blocks16)
{
    if (src && dst && blocks16 > 0)
        SwapBytes(src, dst, size_t(blocks16) * 16);
}

void SwapBytePairsParallel(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height)
{
    if (!src || !dst || width <= 0 || height <= 0)
        return;
    const size_t rowBytes = size_t(width) * 2;
    // About 0.1 ns a pixel on one core.
    RunRowStripes(height, double(width) * double(height) * 0.1e-3, [&](int32_t first, int32_t rows) {
        const size_t offset = size_t(first) * rowBytes;
        SwapBytes(src + offset, dst + offset, size_t(rows) * rowBytes);
    });
}

void ConvertUyvyToBgra(const uint8_t* src, uint8_t* dst, int32_t pixelCount)
{
    if (src && dst && pixelCount > 0)
        ConvertPixels(src, dst, size_t(pixelCount));
}

void ConvertUyvyToBgraParallel(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height)
{
    if (!src || !dst || width <= 0 || height <= 0)
        return;
    if (width % 2 != 0 || int64_t(width) * int64_t(height) > INT32_MAX) {
        ConvertPixels(src, dst, size_t(width) * size_t(height));
        return;
    }
    // About 0.55 ns a pixel on one core. Each stripe is the serial
    // conversion of its rows.
    RunRowStripes(height, double(width) * double(height) * 0.55e-3, [&](int32_t first, int32_t rows) {
        const size_t offset = size_t(first) * size_t(width);
        ConvertUyvyToBgra(src + offset * 2, dst + offset * 4, rows * width);
    });
}
