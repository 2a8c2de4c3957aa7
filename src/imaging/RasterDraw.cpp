/*
 * Draws straight lines pixel by pixel into images of four bytes per pixel, either blending each
 * pixel or keeping a count of drawings per pixel. A thick line becomes several shifted thin ones,
 * and one shared integer walk hands each position to a pixel writer. Bounds are checked only in
 * those writers, so a line may run outside the image. The counts live in the caller's counter
 * image and nothing else is kept between calls.
 */
#include "imaging/RasterDraw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "imaging/PackedPoint.h"

namespace {

bool Drawable(int32_t x, int32_t y, const ZQM_Frame& frame)
{
    // Column 0 and row 0 are never touched.
    return x > 0 && y > 0 && x < frame.width && y < frame.height;
}

// Rows lie exactly frame.width pixels apart. Coordinates must pass Drawable first, since a
// negative one would wrap to a huge size_t.
size_t PixelIndex(int32_t x, int32_t y, const ZQM_Frame& frame)
{
    return size_t(x) + size_t(y) * size_t(frame.width);
}

struct BlendTerms {
    uint16_t keep, blue, green, red;
};

BlendTerms TermsOf(uint32_t argb)
{
    const uint16_t a = uint16_t((argb >> 24) & 0xFF);
    // The largest product, 255 * 255 = 65025, fits 16 bits. For 0x80FF0000 keep is 127 and red is
    // 128 * 255 = 32640; over a red of 100, BlendPixel stores (32640 + 12700) >> 8 = 177.
    return BlendTerms{uint16_t(255 - a), uint16_t(a * (argb & 0xFF)),
                      uint16_t(a * ((argb >> 8) & 0xFF)), uint16_t(a * ((argb >> 16) & 0xFF))};
}

// The Bresenham walk shared by the blended and the counted lines.
template <typename Plot>
void WalkLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Plot plot)
{
    const int32_t dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    const int32_t sx = x2 >= x1 ? 1 : -1, sy = y2 >= y1 ? 1 : -1;
    int32_t x = x1, y = y1;
    if (dx < dy) {
        int32_t e = 2 * dx - dy;
        for (int32_t k = 0; k <= dy; ++k) {
            plot(x, y);
            y += sy;
            if (e >= 1) {
                x += sx;
                e += 2 * dx - 2 * dy;
            } else {
                e += 2 * dx;
            }
        }
    } else {
        // From (1,1) to (5,3) e runs 0, 4, 0, 4, 0 and the rows are 1, 1, 2, 2, 3. A tie at 0
        // stays on the row, so walking the same line backwards can pick other pixels. Equal end
        // points plot one pixel.
        int32_t e = 2 * dy - dx;
        for (int32_t k = 0; k <= dx; ++k) {
            plot(x, y);
            x += sx;
            if (e >= 1) {
                y += sy;
                e += 2 * dy - 2 * dx;
            } else {
                e += 2 * dy;
            }
        }
    }
}

// Pass k of a thick line, shifted k pixels to the right-hand side of the
// direction (image y grows downwards).
template <typename Line>
void WalkThick(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t n, Line line)
{
    // Shifting across the longer axis gives each pass its own pixels, so none is blended or
    // counted twice within one thick line. Exact diagonals shift along x.
    const bool mostlyHorizontal = std::abs(x2 - x1) > std::abs(y2 - y1);
    for (int32_t k = 0; k < n; ++k) {
        if (mostlyHorizontal) {
            const int32_t s = x2 >= x1 ? k : -k;
            line(x1, y1 + s, x2, y2 + s);
        } else {
            const int32_t s = y2 < y1 ? k : -k;
            line(x1 + s, y1, x2 + s, y2);
        }
    }
}

}  // namespace

void RasterDraw::BlendPixel(int32_t x, int32_t y, const ZQM_Frame& frame, uint8_t* destination,
                            const uint8_t* background, uint16_t keep, uint16_t addBlue,
                            uint16_t addGreen, uint16_t addRed)
{
    if (!destination || !Drawable(x, y, frame))
        return;
    const size_t at = PixelIndex(x, y, frame) * 4;
    uint8_t* d = destination + at;
    const uint8_t* s = background ? background + at : d;
    const uint32_t b = (uint32_t(addBlue) + uint32_t(keep) * s[0]) >> 8;
    const uint32_t g = (uint32_t(addGreen) + uint32_t(keep) * s[1]) >> 8;
    const uint32_t r = (uint32_t(addRed) + uint32_t(keep) * s[2]) >> 8;
    // The fourth byte stays as it was. The casts keep the low 8 bits, so add + keep * source must
    // stay below 65536.
    d[0] = uint8_t(b);
    d[1] = uint8_t(g);
    d[2] = uint8_t(r);
}

void RasterDraw::PutCountedPixel(int32_t x, int32_t y, const ZQM_Frame& frame,
                                 uint8_t* colourImage, int16_t* counterImage, uint8_t red,
                                 uint8_t green, uint8_t blue)
{
    if (!colourImage || !Drawable(x, y, frame))
        return;
    const size_t i = PixelIndex(x, y, frame);
    uint8_t* p = colourImage + i * 4;
    if (!counterImage) {
        p[0] = blue;
        p[1] = green;
        p[2] = red;
        return;
    }
    // Where two coloured lines cross the count is 2: erasing one leaves 1 and the colour drawn
    // last, erasing the other reaches 0 and clears the pixel. Each black drawing must match an
    // earlier coloured one.
    if (red != 0 || green != 0 || blue != 0) {
        ++counterImage[i];
        p[0] = blue;
        p[1] = green;
        p[2] = red;
    } else if (--counterImage[i] == 0) {
        p[0] = p[1] = p[2] = 0;
    }
}

void RasterDraw::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const ZQM_Frame& frame,
                          uint8_t* destination, const uint8_t* background, uint16_t keep,
                          uint16_t addBlue, uint16_t addGreen, uint16_t addRed)
{
    WalkLine(x1, y1, x2, y2, [&](int32_t x, int32_t y) {
        BlendPixel(x, y, frame, destination, background, keep, addBlue, addGreen, addRed);
    });
}

void RasterDraw::DrawCountedLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                 const ZQM_Frame& frame, uint8_t* colourImage,
                                 int16_t* counterImage, uint32_t colour)
{
    // The top byte is dropped, so 0xFF000000 also counts as black and erases.
    const uint8_t r = uint8_t(colour >> 16), g = uint8_t(colour >> 8), b = uint8_t(colour);
    WalkLine(x1, y1, x2, y2, [&](int32_t x, int32_t y) {
        PutCountedPixel(x, y, frame, colourImage, counterImage, r, g, b);
    });
}

void RasterDraw::DrawThickLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                               const ZQM_Frame& frame, uint8_t* destination,
                               const uint8_t* background, int32_t thickness, uint32_t colour)
{
    const BlendTerms t = TermsOf(colour);
    WalkThick(x1, y1, x2, y2, thickness, [&](int32_t ax, int32_t ay, int32_t bx, int32_t by) {
        DrawLine(ax, ay, bx, by, frame, destination, background, t.keep, t.blue, t.green, t.red);
    });
}

void RasterDraw::DrawCountedThickLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                      const ZQM_Frame& frame, uint8_t* colourImage,
                                      int16_t* counterImage, int32_t thickness, uint32_t colour)
{
    // Erasing must repeat the end points in the same order and the same thickness, because
    // reversed ends grow the line to the other side.
    WalkThick(x1, y1, x2, y2, thickness, [&](int32_t ax, int32_t ay, int32_t bx, int32_t by) {
        DrawCountedLine(ax, ay, bx, by, frame, colourImage, counterImage, colour);
    });
}
