// Conversions of the cameras' packed 4:2:2 frames (2 bytes per pixel, byte
// order U Y0 V Y1): the byte-pair swap between U Y V Y and Y U Y V, and the
// conversion into the engine's 4-byte pixels (blue, green, red, then 0).
// The parallel forms split the rows among the image-stripe threads
// (ParallelImageThreadCount, stripes as StripeRows lays them out).
#pragma once
#include <cstdint>

// Swaps the two bytes of every 16-bit word of blocks16 16-byte blocks.
// source and destination may be the same buffer.
void SwapBytePairs(const uint8_t* src, uint8_t* dst, int32_t blocks16);
// The same over a width x height image of 2 bytes per pixel (any size).
void SwapBytePairsParallel(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height);

// pixelCount packed pixels into 4-byte pixels, with coefficients scaled by 64:
//   B = (74 (Y - 16) + 129 (U - 128)) / 64
//   G = (74 (Y - 16) - 25 (U - 128) - 52 (V - 128)) / 64
//   R = (74 (Y - 16) + 102 (V - 128)) / 64
// each saturated to 0..255; the 4th byte is 0. Eight pixels per step, the
// last pixels one pair at a time. An odd count's last pixel has no V byte of
// its own and is converted with V = 128; nothing past 2 x pixelCount source
// bytes is read.
void ConvertUyvyToBgra(const uint8_t* src, uint8_t* dst, int32_t pixelCount);
// The same over a width x height image. An odd width has no whole pixel
// pairs per row, so it is converted as one run, like the serial form.
void ConvertUyvyToBgraParallel(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height);
