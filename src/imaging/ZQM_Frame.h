// Layout record of one image size: bytes per pixel, byte sizes and row sizes
// of the 3-, 4- and 2-byte pixel forms. Each engine keeps a full-size and a
// half-size record; drawing code and trackers read their sizes from it.
#pragma once
#include <cstdint>

struct ZQM_Frame {
    ZQM_Frame() = default;
    ZQM_Frame(int32_t w, int32_t h) : width(w), height(h) { UpdateLayout(); }
    virtual ~ZQM_Frame() = default;

    // Derives every size below from width and height. Called whenever the
    // frame size is set.
    void UpdateLayout();

    int32_t bytesPerPixel3 = 3;
    int32_t bytesPerPixel4 = 4;
    int32_t bytesPerPixel2 = 2;
    int32_t width = 0;
    int32_t height = 0;
    int32_t frameSize3 = 0;   // 3 * width * height
    int32_t frameSize4 = 0;   // 4 * width * height
    int32_t frameSize2 = 0;   // 2 * width * height
    int32_t pixelCount = 0;   // width * height
    int32_t rowSize3 = 0;     // 3 * width
    int32_t rowSize4 = 0;     // 4 * width
    int32_t rowSize2 = 0;     // 2 * width
    int32_t blocks16Of2 = 0;  // (2 * width * height) / 16

    // Further counts that the engine derives for file sources when it sets
    // their frame size; UpdateLayout leaves them alone.
    int32_t pixelCountDiv4 = 0;
    int32_t pixelCountDiv16 = 0;
    int32_t pixelCountDiv64 = 0;
    int32_t pixelCountDiv256 = 0;
    int32_t widthDiv2 = 0;
    int32_t widthDiv4 = 0;
    int32_t widthDiv8 = 0;
};
