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
            // ya != yb here, so the division is defined. Vertices come from
            // settings files and may lie anywhere in the 32-bit range: the
            // differences take 33 bits and their product 66.
            const __int128 dy = int64_t(y) - ya, dx = int64_t(xb) - xa, h = int64_t(yb) - ya;
            const int64_t cross = xa + int64_t(dy * dx / h);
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
