// Drawing into the engine's 32-bit frame and overlay images without a graphics
// library: blended pixels (mixed in with an alpha weight, in place or over a
// background image) and counted pixels (a 16-bit counter image beside the
// colour image lets a drawing be erased by drawing it again in black without
// destroying what other drawings left). Only pixels with 0 < x < W and
// 0 < y < H are touched.
#pragma once
#include <cstdint>
#include <vector>

#include "imaging/ZQM_Frame.h"

class RasterDraw {
public:
    // destination = (add + keep * source) >> 8 per colour byte; source is the
    // background pixel when a background is given, else the destination pixel.
    static void BlendPixel(int32_t x, int32_t y, const ZQM_Frame& frame, uint8_t* destination,
                           const uint8_t* background, uint16_t keep, uint16_t addBlue,
                           uint16_t addGreen, uint16_t addRed);
    static void PutCountedPixel(int32_t x, int32_t y, const ZQM_Frame& frame, uint8_t* colourImage,
                                int16_t* counterImage, uint8_t red, uint8_t green, uint8_t blue);
    static void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const ZQM_Frame& frame,
                         uint8_t* destination, const uint8_t* background, uint16_t keep,
                         uint16_t addBlue, uint16_t addGreen, uint16_t addRed);
    // colour 0x00RRGGBB
    static void DrawCountedLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                const ZQM_Frame& frame, uint8_t* colourImage,
                                int16_t* counterImage, uint32_t colour);
    // n parallel lines grown to the right-hand side of the direction; colour
    // 0xAARRGGBB. n < 1 draws nothing.
    static void DrawThickLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                              const ZQM_Frame& frame, uint8_t* destination,
                              const uint8_t* background, int32_t thickness, uint32_t colour);
    // colour 0x00RRGGBB
    static void DrawCountedThickLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                     const ZQM_Frame& frame, uint8_t* colourImage,
                                     int16_t* counterImage, int32_t thickness, uint32_t colour);
};
