// The arena of one source: itself a zone (named "Arena") that owns the
// source's static and dynamic zones and keeps the box of its area inside the
// image for tracking.
#pragma once
#include <memory>
#include <vector>

#include "arena/ZQM_BasicZOI.h"
#include "imaging/ZQM_Frame.h"

class ZQM_Arena : public ZQM_BasicZOI {
public:
    ZQM_Arena(int32_t sourceIndex, const QString& name);
    ~ZQM_Arena() override;

    // The arena's shapes and every zone's (not the arena's own width).
    void SetLineWidth(int32_t width) override;
    // Its own, its shapes' and every zone's.
    void SetHandleSize(int32_t size) override;
    // Its shapes, area and handles, then every zone.
    void Scale(float sx, float sy) override;

    void ResetToDefaults(const QString& name);

    // Takes ownership of a zone and appends it; returns its index, or -1 for
    // a null zone.
    int32_t AddZone(std::unique_ptr<ZQM_BasicZOI> zone);
    int32_t ZoneCount() const { return static_cast<int32_t>(zones.size()); }
    // Zone i, or null for an index out of range.
    ZQM_BasicZOI* Zone(int32_t i) const;

    // Ignored for an index out of range.
    void DeleteZone(int32_t i);
    void DeleteAllZones();
    // Gives the zone (the last of the list) a random colour unlike the other
    // zones' outline colours.
    void PickZoneColour(ZQM_BasicZOI& zone);
    void HideAllHandles();
    void ComputeBounds(const ZQM_Frame& frame);
    bool HasValidBounds() const;
    // False for an index out of range.
    bool ZonesOverlap(int32_t i, int32_t j) const;

    int32_t boundsMaxX = -1;
    int32_t boundsMaxY = -1;
    int32_t boundsMinX = -1;
    int32_t boundsMinY = -1;
    std::vector<std::unique_ptr<ZQM_BasicZOI>> zones;
};
