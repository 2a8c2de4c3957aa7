// Per-pixel membership of the static zones of an arena, built once after the
// zones change, so that the per-frame question "which zones hold this point"
// is one lookup instead of a walk over every zone's polygons. The answers are
// those of ZQM_BasicZOI::IsInside for every pixel of the frame.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class ZQM_Arena;
class ZQM_BasicZOI;

class ZoneMask {
public:
    static constexpr int32_t kMaxZones = 64;

    // Builds the mask for the arena's zones over a width x height frame.
    // Dynamic zones move every frame and are not part of it, nor are zones
    // beyond the first kMaxZones (Covers tells which are).
    void Build(const ZQM_Arena& arena, int32_t width, int32_t height);
    void Clear();

    bool Covers(int32_t zoneIndex) const
    {
        return zoneIndex >= 0 && zoneIndex < kMaxZones && ((m_covered >> zoneIndex) & 1u);
    }
    // Bit z is set when the point lies in zone z. Points outside the frame are
    // in no zone of the mask.
    uint64_t ZonesAt(int32_t x, int32_t y) const
    {
        if (x < 0 || y < 0 || x >= m_width || y >= m_height)
            return 0;
        return m_bits[size_t(y) * size_t(m_width) + size_t(x)];
    }
    bool IsInside(int32_t zoneIndex, int32_t x, int32_t y) const
    {
        return Covers(zoneIndex) && ((ZonesAt(x, y) >> zoneIndex) & 1u);
    }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }

private:
    void AddZone(const ZQM_BasicZOI& zone, int32_t index);

    int32_t m_width = 0;
    int32_t m_height = 0;
    uint64_t m_covered = 0;
    std::vector<uint64_t> m_bits;
    // Row scratch kept between builds.
    std::vector<uint8_t> m_inAny;
    std::vector<uint8_t> m_inHole;
    std::vector<int64_t> m_crossings;
};
