// Conversions of the engine's frame buffers between 3 and 4 bytes per pixel,
// in bands run in parallel. The 4th byte written is always 0.
#pragma once
#include <cstdint>

// 3 -> 4 bytes per pixel over pixelCount pixels: each pixel's 3 bytes, then 0.
void ExpandRgb24ToRgb32(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height);

// The same over bandCount bands of about width * height / bandCount pixels in
// parallel; any pixel count works (the last pixels of a band that do not fill
// a 16-pixel block are converted one by one).
void ExpandRgb24ToRgb32Parallel(const uint8_t* source, uint8_t* destination, int32_t width,
                                int32_t height, int32_t bandCount);
void PackRgb32ToRgb24Parallel(const uint8_t* source, uint8_t* destination, int32_t width,
                              int32_t height, int32_t bandCount);

// Swaps the first and third byte of each of pixelCount 3-byte pixels in
// place (R, G, B <-> B, G, R).
void SwapRedBlue(uint8_t* pixels, int32_t pixelCount);
