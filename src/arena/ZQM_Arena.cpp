/*
 * Manages an arena: a zone of interest with its own shapes and area that also owns a list of
 * further zones. Settings such as line width, handle size and scale are passed on to those zones.
 * Zones are addressed by their position in the list, and a bad index is answered with null, false
 * or no action. ComputeBounds derives the pixel box of the area, and HasValidBounds tells whether
 * that box can be used, so it has to run after the area or the frame size changes.
 */
#include "arena/ZQM_Arena.h"

#include <cmath>
#include <cstdlib>

#include "app/ZorvUtil.h"
#include "arena/AreaClipper.h"

namespace {

// LightenColor gives red in the low byte, then green, then blue.
ZQM_ColorBytes LightenedZoneColor(uint8_t r, uint8_t g, uint8_t b)
{
    const uint32_t light = LightenColor(r, g, b);
    return ZoneColorFromRgb(uint8_t(light & 0xFF), uint8_t((light >> 8) & 0xFF),
                            uint8_t((light >> 16) & 0xFF));
}

}  // namespace

// ResetToDefaults leaves the handle size and the area alone, so both are set here after it.
ZQM_Arena::ZQM_Arena(int32_t sourceIndex_, const QString& name_) : ZQM_BasicZOI(sourceIndex_)
{
    kind = kArenaObjectArena;
    ResetToDefaults(name_);
    handleSize = 4;
    area.clear();
}

ZQM_Arena::~ZQM_Arena()
{
    DeleteAllZones();
}

void ZQM_Arena::ResetToDefaults(const QString& name_)
{
    name = name_;
    selectedShape = -1;
    lineWidth = 3;
    grouped = false;
    outlineColor = ZoneColorFromRgb(255, 0, 0);
    fillColor = LightenedZoneColor(255, 0, 0);
    transparency = 0.5f;
    outlineOn = true;
    fillOn = false;
    boundsMaxX = boundsMaxY = boundsMinX = boundsMinY = -1;
    areaHandlesShown = false;
}

void ZQM_Arena::SetLineWidth(int32_t width)
{
    for (auto& s : shapes)
        s->lineWidth = width;
    for (auto& z : zones)
        z->SetLineWidth(width);
}

void ZQM_Arena::SetHandleSize(int32_t size)
{
    ZQM_BasicZOI::SetHandleSize(size);
    for (auto& z : zones)
        z->SetHandleSize(size);
}

void ZQM_Arena::Scale(float sx, float sy)
{
    ZQM_BasicZOI::Scale(sx, sy);
    for (auto& z : zones)
        z->Scale(sx, sy);
}

// Takes ownership and returns the new zone's index, or -1 for null. Zones live on the heap, so
// pointers from Zone stay valid while the list grows, until that zone is deleted.
int32_t ZQM_Arena::AddZone(std::unique_ptr<ZQM_BasicZOI> zone)
{
    if (!zone)
        return -1;
    zones.push_back(std::move(zone));
    return ZoneCount() - 1;
}

ZQM_BasicZOI* ZQM_Arena::Zone(int32_t i) const
{
    if (i < 0 || i >= ZoneCount())
        return nullptr;
    return zones[size_t(i)].get();
}

// Later zones move down by one, so indices held above i must be adjusted. The handles are hidden
// first, while the zone still exists.
void ZQM_Arena::DeleteZone(int32_t i)
{
    if (i < 0 || i >= ZoneCount())
        return;
    zones[size_t(i)]->HideShapeHandles();
    zones.erase(zones.begin() + i);
}

void ZQM_Arena::DeleteAllZones()
{
    while (!zones.empty())
        zones.pop_back();
}

// Draws random colours until one differs from every other zone's outline by more than 5 in at
// least one channel. Next to (200, 10, 10), the colour (204, 12, 8) is refused and (206, 10, 10)
// is accepted.
void ZQM_Arena::PickZoneColour(ZQM_BasicZOI& zone)
{
    uint8_t r = 0, g = 0, b = 0;
    for (;;) {
        RandomColor(r, g, b);
        bool tooClose = false;
        // The last zone is left out, as the zone being coloured is expected to have been added
        // already and must not be compared with itself. Writing k + 1 also keeps an empty list
        // from wrapping around.
        for (size_t k = 0; k + 1 < zones.size(); ++k) {
            const ZQM_ColorBytes& c = zones[k]->outlineColor;
            if (std::abs(c.red - r) <= 5 && std::abs(c.green - g) <= 5 && std::abs(c.blue - b) <= 5) {
                tooClose = true;
                break;
            }
        }
        if (!tooClose)
            break;
    }
    zone.outlineColor = ZoneColorFromRgb(r, g, b);
    zone.fillColor = LightenedZoneColor(r, g, b);
}

void ZQM_Arena::HideAllHandles()
{
    HideHandles();
    for (auto& z : zones) {
        z->HideShapeHandles();
        z->areaHandlesShown = false;
    }
}

void ZQM_Arena::ComputeBounds(const ZQM_Frame& frame)
{
    float minX = 10000, maxX = -10000, minY = 10000, maxY = -10000;
    bool any = false;
    for (const AreaContour& c : area) {
        if (c.hole)
            continue;
        for (const ContourVertex& v : c.vertices) {
            any = true;
            minX = std::min(minX, float(v.x));
            maxX = std::max(maxX, float(v.x));
            minY = std::min(minY, float(v.y));
            maxY = std::max(maxY, float(v.y));
        }
    }
    if (area.empty() || !any) {
        boundsMaxX = boundsMaxY = boundsMinX = boundsMinY = -1;
        return;
    }
    const int32_t w = frame.width, h = frame.height;
    // Each side is limited at one border only. With a frame 640 wide, x from -3.5 to 700.2 becomes
    // 0 to 639, while an area wholly to the left, from -20 to -5, gives 0 and -5, which
    // HasValidBounds rejects.
    boundsMaxX = maxX > float(w - 1) ? w - 1 : TruncToInt(std::floor(maxX));
    boundsMaxY = maxY > float(h - 1) ? h - 1 : TruncToInt(std::floor(maxY));
    boundsMinX = minX < 0 ? 0 : TruncToInt(std::floor(minX));
    boundsMinY = minY < 0 ? 0 : TruncToInt(std::floor(minY));
}

// Rejects the -1 markers of an empty area as well as boxes whose first and last column or row
// coincide.
bool ZQM_Arena::HasValidBounds() const
{
    return boundsMaxX > 0 && boundsMaxY > 0 && boundsMinX >= 0 && boundsMinY >= 0 &&
           boundsMinX < boundsMaxX && boundsMinY < boundsMaxY;
}

bool ZQM_Arena::ZonesOverlap(int32_t i, int32_t j) const
{
    const ZQM_BasicZOI* a = Zone(i);
    const ZQM_BasicZOI* b = Zone(j);
    if (!a || !b)
        return false;
    AreaPolygon common;
    // The return value is not needed: a failed operation leaves the common area empty, which
    // counts as no overlap.
    ClipAreas(kClipIntersection, a->area, b->area, common);
    return !common.empty();
}
