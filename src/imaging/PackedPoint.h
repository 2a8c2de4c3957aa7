// The packed 32-bit point (x low 16 bits, y high 16 bits, both signed) that
// contours, zone outlines and drawn lines are kept in, and the truncation
// that produces its coordinates.
#pragma once
#include <cstdint>

// Truncation towards zero, limited to the 32-bit range (a far-off or invalid
// coordinate must not make the conversion undefined).
inline int32_t TruncToInt(double v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

inline uint32_t PackPoint(int32_t x, int32_t y)
{
    return (uint32_t(uint16_t(int16_t(x)))) | (uint32_t(uint16_t(int16_t(y))) << 16);
}
inline int32_t PackedPointX(uint32_t p) { return int16_t(uint16_t(p & 0xFFFF)); }
inline int32_t PackedPointY(uint32_t p) { return int16_t(uint16_t(p >> 16)); }
