// Zone masks: building the mask of an arena with 10 zones (some with holes) at
// 640x480, and asking which zones hold a point, by the mask and, for
// comparison, by every zone's polygon test.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "arena/ZQM_Arena.h"
#include "arena/ZoneMask.h"

namespace {

// Both lookup benchmarks use the same arena and the same 1024 points, so their times can be
// compared directly; one builds the mask once before timing, the other calls IsInside on each zone
// for each point. The build benchmark times the mask alone, with the arena made beforehand.
std::unique_ptr<ZQM_Arena> TenZoneArena()
{
    auto arena = std::make_unique<ZQM_Arena>(0, "Arena");
    arena->AddShape(std::make_unique<ZQM_RectangleShape>(0, 320, 240, 300, 220, 0, kShapeUnion, 0, 3));
    arena->RebuildArea();
    for (int i = 0; i < 10; ++i) {
        auto zone = std::make_unique<ZQM_BasicZOI>(0);
        // Two rows of five centres: zone 7 lies at x = 80 + 120 * 2 = 320, y = 130 + 220 = 350.
        // Zones 0, 3, 6 and 9 are ellipses, the others rectangles.
        const float cx = 80 + 120 * (i % 5), cy = 130 + 220 * (i / 5);
        if (i % 3 == 0) {
            zone->AddShape(std::make_unique<ZQM_EllipseShape>(0, cx, cy, 55, 80, 0.3f * i, kShapeUnion, 0, 2));
        } else {
            zone->AddShape(std::make_unique<ZQM_RectangleShape>(0, cx, cy, 50, 90, 0.1f * i, kShapeUnion, 0, 2));
        }
        if (i % 2 == 0)  // a hole
            zone->AddShape(std::make_unique<ZQM_CircleShape>(0, cx, cy, 20, 20, 0, kShapeSubtract, 0, 2));
        // Runs after the hole is added, so the rebuilt area takes it into account.
        zone->RebuildArea();
        arena->AddZone(std::move(zone));
    }
    return arena;
}

std::vector<std::pair<int, int>> Points()
{
    std::vector<std::pair<int, int>> pts;
    // The fixed seed gives the same points on every run. The unsigned product wraps modulo 2^32,
    // and the shifts skip the low bits, which repeat with short periods in such a generator.
    uint32_t s = 12345;
    for (int i = 0; i < 1024; ++i) {
        s = s * 1103515245u + 12345u;
        pts.emplace_back(int((s >> 8) % 640), int((s >> 20) % 480));
    }
    return pts;
}

void BM_BuildZoneMask(benchmark::State& state)
{
    const auto arena = TenZoneArena();
    ZoneMask mask;
    for (auto _ : state) {
        mask.Build(*arena, 640, 480);
        benchmark::DoNotOptimize(mask.ZonesAt(1, 1));
    }
    state.SetLabel("10 zones, 640x480");
}
BENCHMARK(BM_BuildZoneMask)->Unit(benchmark::kMicrosecond);

void BM_PointInAllZones_Mask(benchmark::State& state)
{
    const auto arena = TenZoneArena();
    ZoneMask mask;
    mask.Build(*arena, 640, 480);
    const auto pts = Points();
    size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index from 1023 back to 0, which works only while the number of
        // points is 1024.
        const auto& p = pts[i++ & 1023];
        benchmark::DoNotOptimize(mask.ZonesAt(p.first, p.second));
    }
    state.SetLabel("10 zones per point");
}
BENCHMARK(BM_PointInAllZones_Mask);

void BM_PointInAllZones_Polygons(benchmark::State& state)
{
    const auto arena = TenZoneArena();
    const auto pts = Points();
    size_t i = 0;
    for (auto _ : state) {
        const auto& p = pts[i++ & 1023];
        uint32_t bits = 0;
        // Bit z stands for zone z, so ten zones fit in the 32-bit word.
        for (int z = 0; z < arena->ZoneCount(); ++z)
            bits |= uint32_t(arena->Zone(z)->IsInside(p.first, p.second)) << z;
        benchmark::DoNotOptimize(bits);
    }
    state.SetLabel("10 zones per point");
}
BENCHMARK(BM_PointInAllZones_Polygons);

}  // namespace

BENCHMARK_MAIN();
