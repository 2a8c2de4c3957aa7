// A drawing colour kept twice: as blue, green, red, alpha bytes for the raster
// code and as a (blue, green, red, 0) scalar for OpenCV's drawing functions.
#pragma once
#include <cstdint>

struct TrackColor {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    uint8_t alpha = 255;
    double scalar[4] = {0.0, 0.0, 0.0, 0.0};

    // Stores the colour as given (alpha 255) and the matching scalar.
    void Set(uint8_t r, uint8_t g, uint8_t b)
    {
        red = r;
        green = g;
        blue = b;
        alpha = 255;
        scalar[0] = b;
        scalar[1] = g;
        scalar[2] = r;
        scalar[3] = 0.0;
    }
    // The same with every 0 component stored as 1: 0 marks an empty pixel of
    // the track and overlay images.
    void SetNonZero(uint8_t r, uint8_t g, uint8_t b)
    {
        Set(r ? r : 1, g ? g : 1, b ? b : 1);
    }
};
