#include "arena/ArenaGeometry.h"

#include <algorithm>

bool ContourContainsPoint(const std::vector<ContourVertex>& v, int32_t x, int32_t y)
{
    const size_t n = v.size();
    if (n == 0)
        return false;
    bool inside = false;
    for (size_t k = 0; k < n; ++k) {
        const size_t next = (k + 1 == n) ? 0 : k + 1;
        const int32_t xa = TruncToInt(v[k].x), ya = TruncToInt(v[k].y);
        const int32_t xb = TruncToInt(v[next].x), yb = TruncToInt(v[next].y);
        if (std::min(ya, yb) <= y && y < std::max(ya, yb)) {
            // ya != yb here, so the division is defined.
            // 64-bit product: far-off vertices must not overflow.
            const int64_t cross = xa + int64_t(y - ya) * (xb - xa) / (yb - ya);
            if (x < cross)
                inside = !inside;
        }
    }
    return inside;
}

bool AreaContainsPoint(const AreaPolygon& area, int32_t x, int32_t y)
{
    bool inAny = false;
    for (const AreaContour& c : area) {
        if (ContourContainsPoint(c.vertices, x, y)) {
            if (c.hole)
                return false;
            inAny = true;
        }
    }
    return inAny;
}
