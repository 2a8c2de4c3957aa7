#include "arena/ZoneMask.h"

#include <algorithm>

#include "arena/ZQM_Arena.h"

void ZoneMask::Clear()
{
    m_width = m_height = 0;
    m_covered = 0;
    m_bits.clear();
}

void ZoneMask::Build(const ZQM_Arena& arena, int32_t width, int32_t height)
{
    Clear();
    if (width <= 0 || height <= 0)
        return;
    m_width = width;
    m_height = height;
    m_bits.assign(size_t(width) * size_t(height), 0);
    m_inAny.resize(size_t(width));
    m_inHole.resize(size_t(width));
    const int32_t n = std::min(arena.ZoneCount(), kMaxZones);
    for (int32_t z = 0; z < n; ++z) {
        const ZQM_BasicZOI* zone = arena.Zone(z);
        if (zone->kind == kArenaObjectDynamicZone)
            continue;
        AddZone(*zone, z);
        m_covered |= uint64_t(1) << z;
    }
}

// Row by row, the same crossing count as the point test: an edge spanning the
// row (min <= y < max) crosses it at the integer column c, and a point x is
// inside a contour when an odd number of crossings lie right of it (x < c).
// So the parity flips at every crossing column when walking from the left.
void ZoneMask::AddZone(const ZQM_BasicZOI& zone, int32_t index)
{
    const uint64_t bit = uint64_t(1) << index;
    // Only the rows the area spans can hold inside points.
    int32_t rowFirst = m_height, rowLast = -1;
    for (const AreaContour& c : zone.area)
        for (const ContourVertex& v : c.vertices) {
            rowFirst = std::min(rowFirst, TruncToInt(v.y));
            rowLast = std::max(rowLast, TruncToInt(v.y));
        }
    rowFirst = std::max(rowFirst, 0);
    rowLast = std::min(rowLast, m_height - 1);
    for (int32_t y = rowFirst; y <= rowLast; ++y) {
        std::fill(m_inAny.begin(), m_inAny.end(), 0);
        std::fill(m_inHole.begin(), m_inHole.end(), 0);
        bool rowTouched = false;
        for (const AreaContour& c : zone.area) {
            const size_t n = c.vertices.size();
            m_crossings.clear();
            for (size_t k = 0; k < n; ++k) {
                const ContourVertex& va = c.vertices[k];
                const ContourVertex& vb = c.vertices[k + 1 == n ? 0 : k + 1];
                const int32_t xa = TruncToInt(va.x), ya = TruncToInt(va.y);
                const int32_t xb = TruncToInt(vb.x), yb = TruncToInt(vb.y);
                if (std::min(ya, yb) <= y && y < std::max(ya, yb))
                    m_crossings.push_back(xa + int64_t(y - ya) * (xb - xa) / (yb - ya));
            }
            if (m_crossings.empty())
                continue;
            std::sort(m_crossings.begin(), m_crossings.end());
            // Left of every crossing the count is the number of crossings.
            bool inside = (m_crossings.size() % 2) == 1;
            int64_t from = 0;
            std::vector<uint8_t>& target = c.hole ? m_inHole : m_inAny;
            auto mark = [&](int64_t a, int64_t b) {  // columns a..b-1
                a = std::max<int64_t>(a, 0);
                b = std::min<int64_t>(b, m_width);
                for (int64_t x = a; x < b; ++x)
                    target[size_t(x)] = 1;
                if (a < b)
                    rowTouched = true;
            };
            for (const int64_t cx : m_crossings) {
                // Columns x < cx keep the current parity; at x = cx it flips.
                if (inside)
                    mark(from, cx);
                from = cx;
                inside = !inside;
            }
            if (inside)
                mark(from, m_width);
        }
        if (!rowTouched)
            continue;
        uint64_t* row = &m_bits[size_t(y) * size_t(m_width)];
        for (int32_t x = 0; x < m_width; ++x)
            if (m_inAny[size_t(x)] && !m_inHole[size_t(x)])
                row[x] |= bit;
    }
}
