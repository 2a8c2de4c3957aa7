// The colour-marker tracker: follows up to twelve coloured markers, each as
// the largest blob of its colour in its own search window. The colour test
// is a per-marker lookup table of similarity to the target colour, or (in
// the extended mode) the marker's hue, saturation and value ranges.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "tracking/MarkerColorModel.h"
#include "tracking/TrackConnections.h"
#include "tracking/TrackingWorkspace.h"
#include "tracking/ZQM_OneRat.h"

struct ZQM_Frame;

// The marker tracker's settings, held by the engine.
struct MarkerTrackerSettings {
    int32_t detailFilterLevel = 0;  // erosions, then as many dilations
    bool useAutoColors = false;     // kept for the settings and panes only
    bool singleAnimal = true;
};

class ZQM_TrackingFunctionMarkers {
public:
    explicit ZQM_TrackingFunctionMarkers(MarkerTrackerSettings& settings) : m_settings(settings) {}
    virtual ~ZQM_TrackingFunctionMarkers() = default;

    void SetFrames(const ZQM_Frame* fullFrame, const ZQM_Frame* halfFrameIn)
    {
        frame = fullFrame;
        halfFrame = halfFrameIn;
    }
    void SetWorkspace(TrackingWorkspace* ws, const ITrackConnections* connectionList);
    int32_t CountActiveMarkers(const ZQM_OneRat& rat);
    void Restart(const ZQM_OneRat& rat);
    void Reset(const ZQM_OneRat& rat);
    void SetExtendedMode(bool on) { extendedMode = on; }
    void SetStripeCount(int32_t n) { stripeCount = n; }
    void SetSourceIndex(int32_t index) { sourceIndex = index; }

    // Direction, magnitude and lookup table of marker i (nothing for an
    // inactive marker), built here and swapped in. Building takes a while:
    // callers holding the engine lock on the user-interface thread use
    // BuildColorTable outside the lock and InstallColorModel under it.
    void UpdateColorModel(ZQM_OneRat& rat, int32_t i);
    // Builds the table for a target colour (r, g, b); touches nothing shared.
    static std::shared_ptr<const MarkerColorTable> BuildColorTable(const uint8_t targetColor[3]);
    // Sets marker i's direction and magnitude from its target colour and
    // installs the table when it was built for that colour; false (nothing
    // installed) for an inactive marker, a table of another colour or none.
    bool InstallColorModel(ZQM_OneRat& rat, int32_t i, std::shared_ptr<const MarkerColorTable> table);

    bool NeedsHalfResolution(const ZQM_OneRat& rat) const;
    void ProcessFrame(ZQM_OneRat& rat);
    void ProcessStoredFrame(ZQM_OneRat& rat);
    bool IsAnyMarkerLargerThanQuarterFrame(const ZQM_OneRat& rat) const;
    bool AreMarkersNotLargerThanQuarterFrame(const ZQM_OneRat& rat) const;
    static bool DoMarkerRangesOverlap(int32_t i, int32_t j, const ZQM_Marker* markers);
    MarkerTrackerSettings& Settings() { return m_settings; }

    int32_t darkLimit = 80;
    const ZQM_Frame* frame = nullptr;
    const ZQM_Frame* halfFrame = nullptr;
    int32_t sourceIndex = 0;
    int32_t activeMarkerCount = 0;
    const ITrackConnections* connections = nullptr;
    bool extendedMode = false;
    int32_t stripeCount = 1;
    TrackingWorkspace* workspace = nullptr;

private:
    // Markers that search the same window at the same resolution in this
    // frame (after a reset or a loss: the whole area), classified together.
    struct SharedSearch {
        bool half = false;
        cv::Rect window;                // clipped window of the set
        int32_t markers[kMarkerCount];  // in index order
        int32_t count = 0;
        cv::Rect claimed[kMarkerCount];  // per member: pixels of its colour, in the window
    };
    // The resolution and window of every marker to search, grouped.
    void PlanSearches(ZQM_OneRat& rat);
    // False when the marker cannot be searched (no table in lookup mode).
    bool PrepareLookupImage(ZQM_Marker& M, int32_t i);
    void PrepareHsvImage(ZQM_Marker& M);
    // The colour test of marker M over the part `part` of its window (window
    // coordinates): grey, object and contour input there.
    void LookupPass(ZQM_Marker& M, const MarkerColorTable& table, ZQM_TrackImages& set,
                    const cv::Rect& w, const cv::Rect& part);
    void HsvPass(ZQM_Marker& M, ZQM_TrackImages& set, const cv::Rect& w, const cv::Rect& part);
    bool ConvertHsvWindow(ZQM_TrackImages& set, const cv::Rect& w, bool half, cv::Mat& hsv);
    void FilterMaskCopy(ZQM_TrackImages& set, const cv::Rect& w);
    // One pass over the shared window finds, for every member, the box of
    // the pixels of its colour; false when the search cannot be shared.
    bool ClassifyLookup(ZQM_OneRat& rat, SharedSearch& g);
    bool ClassifyHsv(ZQM_OneRat& rat, SharedSearch& g);
    // Searches member k of g inside the box of its pixels only.
    void SearchClaimed(ZQM_OneRat& rat, SharedSearch& g, int32_t k);
    bool UpdateClassTable(ZQM_OneRat& rat);
    // part: the part of the window to search (window coordinates), or null
    // for the whole window.
    void FindMarker(ZQM_OneRat& rat, int32_t i, const cv::Rect* part = nullptr);
    void DrawMarkerContours(ZQM_OneRat& rat);
    void RecordMarkerDistances(ZQM_OneRat& rat, int32_t i);
    int32_t LargeBlobArea() const;

    MarkerTrackerSettings& m_settings;
    // The window converted to HSV in this frame (markers searched in the
    // same window share one conversion).
    cv::Rect m_hsvWindow;
    bool m_hsvHalf = false;
    bool m_hsvValid = false;
    SharedSearch m_searches[kMarkerCount];
    int32_t m_searchCount = 0;
    // Colour -> the one active marker it belongs to (index + 1), 0 for none,
    // kSeveral for more than one: in the lookup mode the markers whose
    // similarity reaches their threshold, in the extended mode those whose
    // ranges hold the colour's hue, saturation and value. Kept with what it
    // was built from.
    static constexpr uint8_t kSeveral = 255;
    struct ClassKey {
        bool extended = false;
        std::shared_ptr<const MarkerColorTable> tables[kMarkerCount];
        int32_t thresholds[kMarkerCount] = {};
        bool active[kMarkerCount] = {};
        int32_t ranges[kMarkerCount][6] = {};
        bool operator==(const ClassKey& o) const;
    };
    bool BuildClassTable(const ClassKey& key);
    std::vector<uint8_t> m_classTable;
    ClassKey m_classKey;
    bool m_classValid = false;
};
