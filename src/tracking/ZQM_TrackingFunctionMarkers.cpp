/*
 * Tracks coloured markers by turning each search window into an image of the marker's own pixels
 * and taking the best ranked blob. Pixels are judged by a colour table per marker, or by hue,
 * saturation and value ranges in extended mode. PlanSearches groups markers with the same window;
 * such a group is read once through a class table that names the marker claiming each colour,
 * after which the exact test runs only around the claimed pixels. If that table cannot be built,
 * the markers are searched one by one. ProcessFrame needs a workspace, a frame and a fresh
 * CountActiveMarkers, and lookup mode also an installed colour table per marker.
 */
#include "tracking/ZQM_TrackingFunctionMarkers.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <bit>
#include <climits>
#include <new>
#include <cmath>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/ZorvLog.h"
#include "arena/ZQM_Arena.h"
#include "tracking/TrackPixelOps.h"
#include "tracking/TrackerCommon.h"
#include "tracking/ZQM_VisualizStruct.h"
#include "imaging/ParallelImageOps.h"
#include "imaging/ZQM_Frame.h"

// Leaves the count at 0, so ProcessFrame does nothing until CountActiveMarkers or Restart has run
// with the new workspace.
void ZQM_TrackingFunctionMarkers::SetWorkspace(TrackingWorkspace* ws, const ITrackConnections* list)
{
    activeMarkerCount = 0;
    workspace = ws;
    connections = list;
    if (ws)
        ws->ReleaseContourSlots();
}

// Has to be repeated after a marker is switched on or off. The count only gates the work; the
// loops themselves test each marker's active flag.
int32_t ZQM_TrackingFunctionMarkers::CountActiveMarkers(const ZQM_OneRat& rat)
{
    activeMarkerCount = 0;
    for (const ZQM_Marker& m : rat.markers)
        if (m.active)
            ++activeMarkerCount;
    return activeMarkerCount;
}

void ZQM_TrackingFunctionMarkers::Restart(const ZQM_OneRat& rat)
{
    CountActiveMarkers(rat);
    if (workspace) {
        workspace->full.ResetRois();
        workspace->half.ResetRois();
    }
}

void ZQM_TrackingFunctionMarkers::Reset(const ZQM_OneRat& rat)
{
    if (workspace)
        workspace->ReleaseContourSlots();
    Restart(rat);
    m_settings.detailFilterLevel = 0;
    m_settings.useAutoColors = false;
    m_settings.singleAnimal = true;
    activeMarkerCount = 0;
}

// Works from the colour passed in and reads no marker, so building is separate from installing.
// The result may be null when memory runs out, which InstallColorModel accepts.
std::shared_ptr<const MarkerColorTable> ZQM_TrackingFunctionMarkers::BuildColorTable(
    const uint8_t targetColor[3])
{
    float direction[3];
    ColorDirection(targetColor[0], targetColor[1], targetColor[2], direction);
    return BuildMarkerColorTable(direction);
}

// Refreshes the marker's target length and direction, then takes the table if it was built for
// that direction. On refusal the marker keeps the table it had, while length and direction are
// already new.
bool ZQM_TrackingFunctionMarkers::InstallColorModel(ZQM_OneRat& rat, int32_t i,
                                                    std::shared_ptr<const MarkerColorTable> table)
{
    if (i < 0 || i >= kMarkerCount || !rat.markers[i].active)
        return false;
    ZQM_Marker& M = rat.markers[i];
    const float r = M.targetColor[0], g = M.targetColor[1], b = M.targetColor[2];
    M.targetMagnitude = std::sqrt(r * r + g * g + b * b);
    ColorDirection(r, g, b, M.targetDirection);
    if (!table)
        return false;
    // The target colour may have changed since the table was built. Exact comparison of floats
    // works, as both directions come from ColorDirection for the same three channel values.
    for (int c = 0; c < 3; ++c)
        if (table->direction[c] != M.targetDirection[c])
            return false;
    M.SetColorTable(std::move(table));
    // Clearing the flag lets PrepareLookupImage log again, should the table be missing at some
    // later time.
    M.missingTableReported = false;
    return true;
}

// Builds and installs in one go. A null table is still passed on, so that target length and
// direction follow the new colour even when no table could be made.
void ZQM_TrackingFunctionMarkers::UpdateColorModel(ZQM_OneRat& rat, int32_t i)
{
    if (i < 0 || i >= kMarkerCount || !rat.markers[i].active)
        return;
    auto table = BuildColorTable(rat.markers[i].targetColor);
    if (!table)
        ZORV_LOG("C4MT", "Not enough memory for the colour table of marker %d", i + 1);
    InstallColorModel(rat, i, std::move(table));
}

bool ZQM_TrackingFunctionMarkers::NeedsHalfResolution(const ZQM_OneRat& rat) const
{
    if (activeMarkerCount == 0 || workspace == nullptr)
        return false;
    for (const ZQM_Marker& m : rat.markers)
        if (m.active && workspace->ChooseResolution(m))
            return true;
    return false;
}

// The bound between small and large blobs in full resolution pixels: 800 x 600 gives 480000 / 64 =
// 7500. Without a frame it is 0.
int32_t ZQM_TrackingFunctionMarkers::LargeBlobArea() const
{
    return frame ? (frame->width * frame->height) / 64 : 0;
}

bool ZQM_TrackingFunctionMarkers::IsAnyMarkerLargerThanQuarterFrame(const ZQM_OneRat& rat) const
{
    if (activeMarkerCount == 0 || frame == nullptr)
        return false;
    // For 800 x 600 this is 120000 pixels. FindMarker fills the full record's area at both
    // resolutions, so half resolution searches need no special case.
    const int32_t quarter = (frame->width * frame->height) / 4;
    for (const ZQM_Marker& m : rat.markers)
        if (m.active && m.found && m.full.objectArea > quarter)
            return true;
    return false;
}

bool ZQM_TrackingFunctionMarkers::AreMarkersNotLargerThanQuarterFrame(const ZQM_OneRat& rat) const
{
    return activeMarkerCount == 0 || !IsAnyMarkerLargerThanQuarterFrame(rat);
}

// Treats each channel as a centre with a tolerance on both sides; two ranges meet when the centres
// are closer than the tolerances added. Saturation 100 with 20 and 150 with 25 lie 50 apart
// against 45 and do not overlap. All three channels must overlap, and ranges that just touch do
// not count.
bool ZQM_TrackingFunctionMarkers::DoMarkerRangesOverlap(int32_t i, int32_t j,
                                                        const ZQM_Marker* markers)
{
    if (markers == nullptr || i < 0 || j < 0 || i >= kMarkerCount || j >= kMarkerCount)
        return false;
    const ZQM_Marker& a = markers[i];
    const ZQM_Marker& b = markers[j];
    const int d = ZQM_Marker::HueDistance(a.hue, b.hue);
    return d < int(a.hueTolerance) + int(b.hueTolerance) &&
           std::abs(int(a.saturation) - int(b.saturation)) <
               int(a.saturationTolerance) + int(b.saturationTolerance) &&
           std::abs(int(a.value) - int(b.value)) < int(a.valueTolerance) + int(b.valueTolerance);
}

void ZQM_TrackingFunctionMarkers::ProcessFrame(ZQM_OneRat& rat)
{
    if (activeMarkerCount == 0 || workspace == nullptr || !workspace->IsAllocated() || !frame)
        return;
    TrackingWorkspace& ws = *workspace;
    // The kept conversion belongs to the previous frame's pixels, even if the window is the same.
    m_hsvValid = false;
    PlanSearches(rat);
    int32_t searchOf[kMarkerCount], memberOf[kMarkerCount];
    bool classified[kMarkerCount] = {}, shared[kMarkerCount] = {};
    // A -1 marks a marker that searches alone. The entries of memberOf are set only together with
    // searchOf, so they may be read only after searchOf was found to be 0 or more.
    std::fill(std::begin(searchOf), std::end(searchOf), -1);
    for (int32_t s = 0; s < m_searchCount; ++s)
        for (int32_t k = 0; k < m_searches[s].count; ++k) {
            searchOf[m_searches[s].markers[k]] = s;
            memberOf[m_searches[s].markers[k]] = k;
        }
    for (int32_t i = 0; i < kMarkerCount; ++i) {
        ZQM_Marker& M = rat.markers[i];
        if (!M.active)
            continue;
        const int32_t s = searchOf[i];
        if (s >= 0) {
            SharedSearch& g = m_searches[s];
            // The group is classified when its first member comes up, and the outcome is
            // remembered for the others. If it fails, all members fall through to their own search
            // below.
            if (!classified[s]) {
                classified[s] = true;
                shared[s] = extendedMode ? ClassifyHsv(rat, g) : ClassifyLookup(rat, g);
            }
            if (shared[s]) {
                // Classification only found boxes. The member's images are made and searched here,
                // one member at a time, because they all use the same image buffers.
                SearchClaimed(rat, g, memberOf[i]);
                continue;
            }
        }
        if (extendedMode) {
            PrepareHsvImage(M);
        } else if (!PrepareLookupImage(M, i)) {
            M.found = false;
            continue;
        }
        // Must directly follow the preparation, since the next marker at this resolution
        // overwrites the images.
        FindMarker(rat, i);
    }
    DrawMarkerContours(rat);
    if (ws.drawOverlays)
        ws.MaskOverlayWithArena(rat.arena);

    // Read once and set again before each marker, so that all of them start from the same
    // capacity; the setting takes effect after the last one.
    const int32_t capacity = RingCapacity(ws);
    ObjectGroup group = MarkerGroup(rat);
    for (int32_t i = 0; i < kMarkerCount; ++i) {
        if (!rat.markers[i].active)
            continue;
        SetRingCapacity(ws, capacity);
        UpdateTrackedObject(ws, *frame, rat.arena, group, i, m_settings.singleAnimal,
                            [this, &rat](int32_t k) { RecordMarkerDistances(rat, k); });
    }
    SyncRingCapacity(ws);
    UpdateAverageCentre(ws, rat, group, rat.avcg.markerSelected);
    if (ws.drawOverlays && ws.Row().showConnections)
        DrawConnections(ws, connections, group);
    for (int32_t s = 0; s < kContourSlotCount; ++s) {
        if (!ws.contourSlots[s].storage)
            continue;
        // Slot s was filled by marker s, whose contour pointer leads into it, so both go together.
        // This happens only after the drawing and bookkeeping above.
        ws.contourSlots[s].Release();
        rat.markers[s].contour = nullptr;
    }
}

// Groups the markers whose clipped windows and resolutions are identical. With markers 0 and 2 on
// one window and marker 1 on another, the result is one search with members 0 and 2, and marker 1
// is left to search alone.
void ZQM_TrackingFunctionMarkers::PlanSearches(ZQM_OneRat& rat)
{
    TrackingWorkspace& ws = *workspace;
    m_searchCount = 0;
    SharedSearch all[kMarkerCount];
    int32_t n = 0;
    for (int32_t i = 0; i < kMarkerCount; ++i) {
        ZQM_Marker& M = rat.markers[i];
        // In lookup mode a marker without a table cannot claim pixels. It stays out of the groups
        // and reaches PrepareLookupImage, which reports it.
        if (!M.active || (!extendedMode && !M.ColorTable()))
            continue;
        // The resolution does not depend on the other markers' searches, so
        // it can be chosen for all of them first.
        M.halfResolution = ws.ChooseResolution(M);
        const ZQM_TrackImages& set = ws.Set(M.halfResolution);
        const cv::Rect roi = (M.halfResolution ? M.half : M.full).roi;
        const cv::Rect w = roi & cv::Rect(0, 0, set.gray.mat.cols, set.gray.mat.rows);
        // Only windows inside the image are shared (the contours' offsets
        // and the grey image's then agree).
        if (w.empty() || w != roi || set.colour.mat.empty())
            continue;
        int32_t g = 0;
        // Stops at the first group that matches, or at n, where a new one is opened. A marker
        // joins exactly one group, so the array cannot overflow.
        while (g < n && !(all[g].half == M.halfResolution && all[g].window == w))
            ++g;
        if (g == n) {
            all[n].half = M.halfResolution;
            all[n].window = w;
            all[n].count = 0;
            ++n;
        }
        all[g].markers[all[g].count++] = i;
    }
    // Groups of one gain nothing from the class table and are dropped here.
    for (int32_t g = 0; g < n; ++g)
        if (all[g].count >= 2)
            m_searches[m_searchCount++] = all[g];
}

// Makes the marker's grey and contour images from its colour table. False means only that there is
// no table; an empty window returns true without writing a pixel. The local shared pointer keeps
// the table alive for the whole pass, even if a new one is installed meanwhile.
bool ZQM_TrackingFunctionMarkers::PrepareLookupImage(ZQM_Marker& M, int32_t i)
{
    TrackingWorkspace& ws = *workspace;
    // The table is swapped in whole by the colour-model update; without one
    // the marker is not searched (and that is said once).
    const std::shared_ptr<const MarkerColorTable> table = M.ColorTable();
    if (!table) {
        if (!M.missingTableReported) {
            ZORV_LOG("C4MT", "Marker %d has no colour table yet and is not tracked", i + 1);
            M.missingTableReported = true;
        }
        return false;
    }
    M.halfResolution = ws.ChooseResolution(M);
    ZQM_TrackImages& set = ws.Set(M.halfResolution);
    const TrackArea& R = M.halfResolution ? M.half : M.full;
    for (RoiImage* img : {&set.gray, &set.smoothed, &set.objectA, &set.contourInput, &set.auxiliary,
                          &set.arenaMask})
        img->roi = R.roi;
    const cv::Rect w = set.gray.Clipped();
    if (w.empty() || set.colour.mat.empty())
        return true;
    LookupPass(M, *table, set, w, cv::Rect(0, 0, w.width, w.height));
    if (m_settings.detailFilterLevel > 0)
        FilterMaskCopy(set, w);
    return true;
}

// Looks up each pixel of a part of the window and writes the grey, object and contour images. The
// part is given relative to w and moved into image coordinates by w's corner.
void ZQM_TrackingFunctionMarkers::LookupPass(ZQM_Marker& M, const MarkerColorTable& table,
                                             ZQM_TrackImages& set, const cv::Rect& w,
                                             const cv::Rect& part)
{
    const uint8_t* lut = table.entries.data();
    const int32_t dark = darkLimit;
    const int32_t threshold = M.threshold;
    const bool filter = m_settings.detailFilterLevel > 0;
    const cv::Rect abs = part + w.tl();
    const cv::Mat colour = set.colour.mat(abs);
    cv::Mat gray = set.gray.mat(abs), obj = set.objectA.mat(abs);
    cv::Mat mask = set.arenaMask.mat(abs), copy = set.contourInput.mat(abs);
    // With a detail filter the mask has to wait until after the filter; FilterMaskCopy applies it
    // then.
    const bool masked = workspace->maskPresent && !filter;
    const int cn = colour.channels();
    for (int y = 0; y < abs.height; ++y) {
        const uint8_t* c = colour.ptr<uint8_t>(y);
        uint8_t* g = gray.ptr<uint8_t>(y);
        uint8_t* o = obj.ptr<uint8_t>(y);
        const uint8_t* m = mask.ptr<uint8_t>(y);
        uint8_t* k = copy.ptr<uint8_t>(y);
        for (int x = 0; x < abs.width; ++x, c += cn) {
            const uint32_t b0 = c[0], b1 = c[1], b2 = c[2];
            // Dark pixels read entry 0 (black's), which stays in the cache.
            const uint32_t index = int32_t(b0 + b1 + b2) < dark ? 0u : (b0 | (b1 << 8) | (b2 << 16));
            // The three colour bytes form the index, the first one lowest: 10, 20, 200 read entry
            // 10 + 20 * 256 + 200 * 65536 = 13112330.
            const uint8_t v = lut[index];
            // The grey image keeps the table value as it is, before threshold and mask, while the
            // other two images get the cut value.
            g[x] = v;
            uint8_t out = v >= threshold ? v : uint8_t(0);
            if (masked)
                out &= m[x];
            o[x] = out;
            k[x] = out;  // overwritten after the filter when there is one
        }
    }
}

// Erosion and dilation by the same level remove specks and bring the remaining blobs back to
// roughly their size. The rectangle is in image coordinates, so a part of a window must have the
// window's corner added by the caller.
void ZQM_TrackingFunctionMarkers::FilterMaskCopy(ZQM_TrackImages& set, const cv::Rect& w)
{
    cv::Mat obj = set.objectA.mat(w);
    ErodeWindow(obj, obj, m_settings.detailFilterLevel);
    DilateWindow(obj, obj, m_settings.detailFilterLevel);
    // Masking after the filter matters: masked first, a blob at the arena's edge would be eroded
    // there as if it ended at the mask.
    if (workspace->maskPresent) {
        cv::Mat mask = set.arenaMask.mat(w);
        cv::bitwise_and(obj, mask, obj);
    }
    cv::Mat copy = set.contourInput.mat(w);
    obj.copyTo(copy);
}

// Gives a view of the window's HSV pixels and converts them only if the last conversion this frame
// was for another window or resolution. Markers with equal windows thereby share one conversion.
// False means there is no window or image to convert, and hsv is left untouched.
bool ZQM_TrackingFunctionMarkers::ConvertHsvWindow(ZQM_TrackImages& set, const cv::Rect& w,
                                                   bool half, cv::Mat& hsv)
{
    if (w.empty() || set.colour.mat.empty() || set.colourSpare.empty())
        return false;
    // The spare image's memory is reused as a three-byte image without row padding; the Mat owns
    // nothing and is valid as long as the spare image is. Every pixel keeps its place in the full
    // image, so converted parts and windows do not shift against each other.
    cv::Mat hsvImage(set.height, set.width, CV_8UC3, set.colourSpare.data);
    hsv = hsvImage(w);
    if (!m_hsvValid || m_hsvWindow != w || m_hsvHalf != half) {
        ConvertWindowToHsv8(set.colour.mat(w), hsv);
        m_hsvWindow = w;
        m_hsvHalf = half;
        m_hsvValid = true;
    }
    return true;
}

// The extended mode's counterpart of PrepareLookupImage: choose the resolution, set the windows,
// convert, then test the marker's ranges.
void ZQM_TrackingFunctionMarkers::PrepareHsvImage(ZQM_Marker& M)
{
    TrackingWorkspace& ws = *workspace;
    M.halfResolution = ws.ChooseResolution(M);
    ZQM_TrackImages& set = ws.Set(M.halfResolution);
    const TrackArea& R = M.halfResolution ? M.half : M.full;
    for (RoiImage* img : {&set.objectA, &set.contourInput, &set.auxiliary, &set.arenaMask, &set.gray})
        img->roi = R.roi;
    const cv::Rect w = set.objectA.Clipped();
    cv::Mat hsv;
    if (!ConvertHsvWindow(set, w, M.halfResolution, hsv))
        return;
    HsvPass(M, set, w, cv::Rect(0, 0, w.width, w.height));
    if (m_settings.detailFilterLevel > 0)
        FilterMaskCopy(set, w);
}

// Writes 255 where a pixel lies within all three ranges of the marker and 0 elsewhere. It reads
// the spare image, so the part must have been converted to HSV before the call.
void ZQM_TrackingFunctionMarkers::HsvPass(ZQM_Marker& M, ZQM_TrackImages& set, const cv::Rect& w,
                                          const cv::Rect& part)
{
    const int hl = M.hueLow, hh = M.hueHigh;
    const int sl = M.saturationLow, sh = M.saturationHigh;
    const int vl = M.valueLow, vh = M.valueHigh;
    // Hue is a circle, so a low bound above the high one means the range runs through 0. From 170
    // to 10, hues 175 and 5 are in and 90 is out.
    const bool wraps = hh < hl;
    const bool filter = m_settings.detailFilterLevel > 0;
    const bool masked = workspace->maskPresent && !filter;
    const cv::Rect abs = part + w.tl();
    const cv::Mat hsv = cv::Mat(set.height, set.width, CV_8UC3, set.colourSpare.data)(abs);
    cv::Mat obj = set.objectA.mat(abs), copy = set.contourInput.mat(abs);
    cv::Mat mask = set.arenaMask.mat(abs), gray = set.gray.mat(abs);
    // No more stripes than rows, and at least one even for an empty part.
    const int stripes = std::clamp(stripeCount, 1, std::max(abs.height, 1));
    // About a nanosecond a pixel on one core.
    RunStripeTasks(stripes, double(abs.area()) * 1e-3, [&](int32_t s) {
        int32_t first = 0, rows = 0;
        // The stripes cover separate rows, so the tasks never write the same pixel and need no
        // lock.
        StripeRows(s, stripes, abs.height, first, rows);
        for (int y = first; y < first + rows; ++y) {
            const uint8_t* p = hsv.ptr<uint8_t>(y);
            uint8_t* o = obj.ptr<uint8_t>(y);
            uint8_t* g = gray.ptr<uint8_t>(y);
            uint8_t* k = copy.ptr<uint8_t>(y);
            const uint8_t* m = mask.ptr<uint8_t>(y);
            for (int x = 0; x < abs.width; ++x, p += 3) {
                const int h = p[0], sat = p[1], val = p[2];
                const bool hueIn = wraps ? (h >= hl || h <= hh) : (h >= hl && h <= hh);
                uint8_t out = (hueIn && sat >= sl && sat <= sh && val >= vl && val <= vh) ? 255 : 0;
                if (masked)
                    out &= m[x];
                o[x] = out;
                // The grey image holds the marker's pixels too, for the
                // ellipse fit that reads it.
                g[x] = out;
                // With a filter the contour image is filled by FilterMaskCopy instead.
                if (!filter)
                    k[x] = out;
            }
        }
    });
}

namespace {

// Boxes of the pixels each member of a shared search claims, grown pixel by
// pixel.
struct ClaimBoxes {
    // Corners are inclusive and kept per group member, not per marker index. The start values are
    // chosen so that the first pixel added replaces all four.
    int32_t x0[kMarkerCount], y0[kMarkerCount], x1[kMarkerCount], y1[kMarkerCount];
    ClaimBoxes()
    {
        std::fill(std::begin(x0), std::end(x0), INT32_MAX);
        std::fill(std::begin(y0), std::end(y0), INT32_MAX);
        std::fill(std::begin(x1), std::end(x1), -1);
        std::fill(std::begin(y1), std::end(y1), -1);
    }
    void Add(int32_t k, int32_t x, int32_t y)
    {
        x0[k] = std::min(x0[k], x);
        x1[k] = std::max(x1[k], x);
        y0[k] = std::min(y0[k], y);
        y1[k] = std::max(y1[k], y);
    }
    cv::Rect Box(int32_t k) const
    {
        // An x1 still at -1 means no pixel was added and gives an empty box. The + 1 counts both
        // ends: columns 3 to 7 are 5 wide.
        return x1[k] < 0 ? cv::Rect() : cv::Rect(x0[k], y0[k], x1[k] - x0[k] + 1, y1[k] - y0[k] + 1);
    }
};

}  // namespace

// Tells whether a class table built for one key still fits another. Fields of inactive markers are
// ignored, and thresholds count only in lookup mode, ranges only in extended mode.
bool ZQM_TrackingFunctionMarkers::ClassKey::operator==(const ClassKey& o) const
{
    if (extended != o.extended)
        return false;
    for (int32_t i = 0; i < kMarkerCount; ++i) {
        if (active[i] != o.active[i])
            return false;
        if (!active[i])
            continue;
        // Tables are compared by address, not content. That is sound because the stored key holds
        // its tables, so a new table cannot appear at an address the key still names.
        if (extended ? !std::equal(std::begin(ranges[i]), std::end(ranges[i]), std::begin(o.ranges[i]))
                     : (tables[i] != o.tables[i] || thresholds[i] != o.thresholds[i]))
            return false;
    }
    return true;
}

// Keeps the class table in step with the markers and rebuilds it only on a change. The key covers
// all active markers, not just one group, so several shared searches in a frame use the same
// table. The dark limit is left out, as it is applied to the pixels when they are looked up.
bool ZQM_TrackingFunctionMarkers::UpdateClassTable(ZQM_OneRat& rat)
{
    ClassKey key;
    key.extended = extendedMode;
    for (int32_t i = 0; i < kMarkerCount; ++i) {
        const ZQM_Marker& M = rat.markers[i];
        if (!M.active)
            continue;
        if (extendedMode) {
            key.active[i] = true;
            const int32_t r[6] = {M.hueLow, M.hueHigh, M.saturationLow, M.saturationHigh, M.valueLow, M.valueHigh};
            std::copy(std::begin(r), std::end(r), key.ranges[i]);
        } else if ((key.tables[i] = M.ColorTable())) {
            // A marker without a colour table is left inactive in the key and claims nothing.
            key.active[i] = true;
            key.thresholds[i] = M.threshold;
        }
    }
    if (m_classValid && key == m_classKey)
        return true;
    // Marked invalid before the build, so a failure leaves no half-filled table in use and the
    // next call tries again.
    m_classValid = false;
    m_classKey = ClassKey();  // lets go of the tables it held
    if (!BuildClassTable(key))
        return false;
    // Stored only after success; ClassifyLookup and SearchClaimed take their tables from this key.
    m_classKey = std::move(key);
    m_classValid = true;
    return true;
}

// Fills one byte per possible colour: 0 for no marker, i + 1 for marker i alone, kSeveral for more
// than one. The index is the same as in LookupPass. False means the table is unusable.
bool ZQM_TrackingFunctionMarkers::BuildClassTable(const ClassKey& key)
{
    try {
        m_classTable.assign(MarkerColorTable::kEntries, 0);
    } catch (const std::bad_alloc&) {
        // Gives the memory back instead of keeping a partly grown buffer while the markers are
        // searched separately.
        m_classTable.clear();
        m_classTable.shrink_to_fit();
        return false;
    }
    int32_t members = 0;
    for (bool a : key.active)
        members += a ? 1 : 0;
    uint8_t* cls = m_classTable.data();
    constexpr int32_t kParts = 64;
    // Each task owns one block of 262144 entries, four red values with all greens and blues, so no
    // two tasks write the same byte.
    constexpr size_t kPart = MarkerColorTable::kEntries / kParts;
    if (!key.extended) {
        // About 3 ms a table on one core; the parts share the free cores.
        RunStripeTasks(kParts, 3000.0 * members, [&](int32_t part) {
            uint8_t* c = cls + size_t(part) * kPart;
            // Marker i's claim on colour e: its number, or kSeveral when
            // another marker claimed e already.
            for (int32_t i = 0; i < kMarkerCount; ++i) {
                // Table values are bytes and cannot reach a threshold above 255. Without this test
                // the cast below would wrap 256 to 0 and let the marker claim every colour.
                if (!key.active[i] || key.thresholds[i] > 255)
                    continue;  // nothing reaches it
                const uint8_t* lut = key.tables[i]->entries.data() + size_t(part) * kPart;
                // A negative threshold behaves like 0, as in LookupPass, where every value passes
                // it.
                const uint8_t level = uint8_t(std::max(key.thresholds[i], 0));
                const uint8_t id = uint8_t(i + 1);
                for (size_t e = 0; e < kPart; ++e) {
                    const uint8_t was = c[e];
                    // If markers 0 and 2 both accept a colour, its byte goes from 0 to 1 and then
                    // to kSeveral, where further claims leave it.
                    c[e] = lut[e] >= level ? (was ? kSeveral : id) : was;
                }
            }
        });
        return true;
    }
    // Extended mode: every colour converted as the frames are, then tested
    // against each marker's ranges (one bit per marker and channel value).
    uint16_t hues[256] = {}, saturations[256] = {}, values[256] = {};
    // Turns the ranges into three small tables, so that testing a colour against all markers takes
    // two AND operations. Marker 0 with hues 170 to 10 sets bit 0 in hues[175] and hues[5], but
    // not in hues[90].
    for (int32_t i = 0; i < kMarkerCount; ++i) {
        if (!key.active[i])
            continue;
        const int32_t* r = key.ranges[i];
        const bool wraps = r[1] < r[0];
        const uint16_t bit = uint16_t(1u << i);
        for (int v = 0; v < 256; ++v) {
            if (wraps ? (v >= r[0] || v <= r[1]) : (v >= r[0] && v <= r[1]))
                hues[v] |= bit;
            if (v >= r[2] && v <= r[3])
                saturations[v] |= bit;
            if (v >= r[4] && v <= r[5])
                values[v] |= bit;
        }
    }
    bool ok = true;
    // About 25 ms on one core for all colours.
    RunStripeTasks(kParts, 25000.0, [&](int32_t part) {
        try {
            // Part p: red bytes 4p .. 4p + 3, every green and blue.
            cv::Mat colours(int(kPart / 256), 256, CV_8UC4), hsv;
            for (int y = 0; y < colours.rows; ++y) {
                uint8_t* p = colours.ptr<uint8_t>(y);
                const size_t first = size_t(part) * kPart + size_t(y) * 256;
                for (int x = 0; x < 256; ++x, p += 4) {
                    const size_t e = first + size_t(x);
                    // Takes the index apart again: entry 13112330 gives the bytes 10, 20 and 200.
                    // The fourth byte just fills the four-channel pixel.
                    p[0] = uint8_t(e);
                    p[1] = uint8_t(e >> 8);
                    p[2] = uint8_t(e >> 16);
                    p[3] = 0;
                }
            }
            // The same conversion as for the frames, so a colour gets the class that HsvPass would
            // decide for it.
            ConvertWindowToHsv8(colours, hsv);
            uint8_t* c = cls + size_t(part) * kPart;
            // Walks through all rows as one run, which relies on hsv having no gaps between its
            // rows.
            const uint8_t* h = hsv.ptr<uint8_t>(0);
            for (size_t e = 0; e < kPart; ++e, h += 3) {
                // A bit survives only if that marker accepts hue, saturation and value alike.
                const uint32_t bits = hues[h[0]] & saturations[h[1]] & values[h[2]];
                // Clearing the lowest bit leaves something only when several are set. Bits 0100
                // name marker 2 and store class 3; bits 0101 store kSeveral.
                if (bits)
                    c[e] = (bits & (bits - 1)) ? kSeveral : uint8_t(std::countr_zero(bits) + 1);
            }
        } catch (const std::exception&) {
            // The exception is stopped inside the task, and one failed part makes the whole table
            // count as failed.
            ok = false;
        }
    });
    return ok;
}

// Reads the shared window once and gives each member the box of the pixels that pass its table and
// threshold. False sends the members to their separate searches.
bool ZQM_TrackingFunctionMarkers::ClassifyLookup(ZQM_OneRat& rat, SharedSearch& g)
{
    if (!UpdateClassTable(rat))
        return false;
    ZQM_TrackImages& set = workspace->Set(g.half);
    const uint8_t* luts[kMarkerCount];
    int32_t levels[kMarkerCount], memberOf[kMarkerCount];
    std::fill(std::begin(memberOf), std::end(memberOf), -1);
    for (int32_t k = 0; k < g.count; ++k) {
        const int32_t i = g.markers[k];
        // Each member needs the table the key holds; with one missing, its pixels could not be
        // told apart in a colour claimed by several.
        if (!m_classKey.tables[i])
            return false;
        // Indexed by member k, while the key is indexed by marker i; memberOf leads back from a
        // class to the member.
        luts[k] = m_classKey.tables[i]->entries.data();
        levels[k] = m_classKey.thresholds[i];
        memberOf[i] = k;
    }
    const uint8_t* cls = m_classTable.data();
    const int32_t dark = darkLimit;
    ClaimBoxes boxes;
    // A colour claimed by one marker names it; by several, each member's own
    // table says whether it is among them.
    auto claim = [&](uint8_t c, uint32_t index, int32_t x, int32_t y) {
        if (c == kSeveral) {
            for (int32_t k = 0; k < g.count; ++k)
                if (luts[k][index] >= levels[k])
                    boxes.Add(k, x, y);
        } else if (memberOf[c - 1] >= 0) {
            boxes.Add(memberOf[c - 1], x, y);
        }
    };
    const cv::Mat colour = set.colour.mat(g.window);
    const int cn = colour.channels();
    for (int y = 0; y < colour.rows; ++y) {
        const uint8_t* p = colour.ptr<uint8_t>(y);
        int x = 0;
#if defined(__SSE2__)
        // Where black claims nothing, dark pixels claim nothing either: the
        // dark limit is tested for sixteen pixels at a time, and only the
        // others are looked up (most floors are dark, and many straddle the
        // limit, where a test a pixel would branch unpredictably).
        if (cn == 4 && cls[0] == 0) {
            const __m128i byte = _mm_set1_epi32(0xFF), limit = _mm_set1_epi32(dark);
            for (; x + 16 <= colour.cols; x += 16) {
                const uint8_t* q = p + size_t(x) * 4;
                uint32_t darkBits = 0;
                for (int part = 0; part < 4; ++part) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * part));
                    // Adds the three colour bytes of four pixels in 32-bit lanes and ignores the
                    // fourth byte. The comparison is strict, as in the loop for single pixels.
                    const __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_and_si128(v, byte),
                                                                    _mm_and_si128(_mm_srli_epi32(v, 8), byte)),
                                                      _mm_and_si128(_mm_srli_epi32(v, 16), byte));
                    darkBits |= uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(sum, limit)))) << (4 * part);
                }
                // Visits the set bits from the lowest up, one per bright pixel. If darkBits is
                // FFF6, bright is 0009 and pixels x and x + 3 are looked up.
                for (uint32_t bright = ~darkBits & 0xFFFFu; bright != 0; bright &= bright - 1) {
                    const int k = std::countr_zero(bright);
                    const uint8_t* px = q + 4 * k;
                    const uint32_t index = uint32_t(px[0]) | (uint32_t(px[1]) << 8) | (uint32_t(px[2]) << 16);
                    if (const uint8_t c = cls[index])
                        claim(c, index, x + k, y);
                }
            }
        }
#endif
        // Continues where the blocks of sixteen stopped, or does the whole row when they were not
        // used.
        for (const uint8_t* q = p + size_t(x) * size_t(cn); x < colour.cols; ++x, q += cn) {
            const uint32_t b0 = q[0], b1 = q[1], b2 = q[2];
            // Dark pixels read entry 0, black's class.
            const uint32_t index = int32_t(b0 + b1 + b2) < dark ? 0u : (b0 | (b1 << 8) | (b2 << 16));
            if (const uint8_t c = cls[index])
                claim(c, index, x, y);
        }
    }
    // The boxes are relative to the window's corner, as SearchClaimed expects.
    for (int32_t k = 0; k < g.count; ++k)
        g.claimed[k] = boxes.Box(k);
    return true;
}

// The extended mode's version of ClassifyLookup. It looks up the raw colour bytes and converts
// nothing to HSV, since the table was built through that conversion; the dark limit plays no part
// here.
bool ZQM_TrackingFunctionMarkers::ClassifyHsv(ZQM_OneRat& rat, SharedSearch& g)
{
    ZQM_TrackImages& set = workspace->Set(g.half);
    // The spare image is checked here because SearchClaimed will convert into it.
    if (set.colourSpare.empty() || !UpdateClassTable(rat))
        return false;
    int32_t memberOf[kMarkerCount];
    std::fill(std::begin(memberOf), std::end(memberOf), -1);
    for (int32_t k = 0; k < g.count; ++k)
        memberOf[g.markers[k]] = k;
    const uint8_t* cls = m_classTable.data();
    ClaimBoxes boxes;
    const cv::Mat colour = set.colour.mat(g.window);
    const int cn = colour.channels();
    for (int y = 0; y < colour.rows; ++y) {
        const uint8_t* p = colour.ptr<uint8_t>(y);
        for (int x = 0; x < colour.cols; ++x, p += cn) {
            const uint8_t c = cls[p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16)];
            if (!c)
                continue;
            // A colour of several markers counts for every member: its box
            // only has to hold the member's pixels, the test then runs exactly.
            if (c == kSeveral) {
                for (int32_t k = 0; k < g.count; ++k)
                    boxes.Add(k, x, y);
            } else if (memberOf[c - 1] >= 0) {
                boxes.Add(memberOf[c - 1], x, y);
            }
        }
    }
    for (int32_t k = 0; k < g.count; ++k)
        g.claimed[k] = boxes.Box(k);
    return true;
}

// Searches one member of a classified group, making its images only around the box it claimed. It
// relies on M.halfResolution as set by PlanSearches and on the class table used for the boxes.
void ZQM_TrackingFunctionMarkers::SearchClaimed(ZQM_OneRat& rat, SharedSearch& g, int32_t k)
{
    TrackingWorkspace& ws = *workspace;
    const int32_t i = g.markers[k];
    ZQM_Marker& M = rat.markers[i];
    ZQM_TrackImages& set = ws.Set(g.half);
    const TrackArea& R = g.half ? M.half : M.full;
    for (RoiImage* img : {&set.gray, &set.smoothed, &set.objectA, &set.contourInput, &set.auxiliary,
                          &set.arenaMask})
        img->roi = R.roi;
    const cv::Rect& w = g.window;
    cv::Rect part;
    // With nothing claimed, part stays empty, and FindMarker then finds no contour and leaves the
    // marker lost.
    if (!g.claimed[k].empty()) {
        // Outside the box every image of the marker would be 0: the filter
        // (erosion, then dilation, each reaching `level` pixels) changes
        // nothing there as long as the part keeps that far from the box.
        const int32_t level = std::max(m_settings.detailFilterLevel, 0);
        // For filter level 2 the margin is 6: a box at column 50 with width 10 becomes a part from
        // 44 with width 22, then cut at the window's edge. Without a filter one pixel of border is
        // enough.
        const int32_t margin = level > 0 ? 2 * level + 2 : 1;
        const cv::Rect& b = g.claimed[k];
        part = cv::Rect(b.x - margin, b.y - margin, b.width + 2 * margin, b.height + 2 * margin) &
               cv::Rect(0, 0, w.width, w.height);
        if (extendedMode) {
            // The conversion of the part only (the same bytes as a whole-
            // window conversion would give there).
            const cv::Rect abs = part + w.tl();
            cv::Mat hsv = cv::Mat(set.height, set.width, CV_8UC3, set.colourSpare.data)(abs);
            ConvertWindowToHsv8(set.colour.mat(abs), hsv);
            HsvPass(M, set, w, part);
        } else {
            // Uses the table held by the class key, the one the box was made with, and not the
            // marker's current one, which may have been replaced since.
            LookupPass(M, *m_classKey.tables[i], set, w, part);
        }
        if (m_settings.detailFilterLevel > 0)
            FilterMaskCopy(set, part + w.tl());
    }
    // Outside the part the images still hold pixels of earlier searches, so the contour search
    // must be told to stay inside it.
    FindMarker(rat, i, &part);
}

// Takes the first ranked contour from the prepared images and stores its centre, size and area in
// the marker. A null part means the whole window; an empty part means nothing to find.
void ZQM_TrackingFunctionMarkers::FindMarker(ZQM_OneRat& rat, int32_t i, const cv::Rect* part)
{
    TrackingWorkspace& ws = *workspace;
    ZQM_Marker& M = rat.markers[i];
    const bool half = M.halfResolution;
    ZQM_TrackImages& set = ws.Set(half);
    TrackArea& R = half ? M.half : M.full;
    M.found = false;
    ContourSlot& slot = ws.contourSlots[i];
    cv::Mat input;
    if (!part)
        input = set.contourInput.Window();
    else if (!part->empty())
        input = set.contourInput.Window()(*part);
    // The part's corner shifts the contours into window coordinates, so everything below is the
    // same for whole and partial searches.
    slot.Find(input, part ? part->tl() : cv::Point());
    slot.halfResolution = half;
    // Full resolution contours are drawn with the window's corner as offset. Half resolution ones
    // get their corner when they are scaled up, so theirs stays 0.
    slot.offsetX = half ? 0 : M.full.windowX;
    slot.offsetY = half ? 0 : M.full.windowY;
    slot.halfOffsetX = half ? M.half.windowX : 0;
    slot.halfOffsetY = half ? M.half.windowY : 0;
    const ZQM_VisualizStruct& row = ws.Row();
    int32_t best[3];
    if (RankContours(slot, R.minArea, R.maxArea, 1, best) > 0) {
        std::vector<cv::Point>& c = slot.contours[size_t(best[0])];
        const cv::Rect box = cv::boundingRect(c);
        const cv::Moments m = cv::moments(c, false);
        const double m00 = std::fabs(m.m00);
        if (half) {
            M.half.objectSize = std::max(box.width, box.height);
            M.full.objectSize = 2 * M.half.objectSize;
        } else {
            M.full.objectSize = std::max(box.width, box.height);
        }
        const int32_t large = LargeBlobArea();
        float cx = float(m.m10 / m.m00 + R.windowX);
        float cy = float(m.m01 / m.m00 + R.windowY);
        // The limit is in full resolution pixels, so half image areas count four times: with 7500
        // as the limit, 1900 half pixels make 7600 and are large.
        const bool isLarge = half ? 4.0 * m00 > large : m00 > large;
        // The weighted centre refines small blobs in lookup mode, where the grey image holds
        // graded table values. HsvPass writes no such grades, so extended mode keeps the moment
        // centre.
        if (!extendedMode && !isLarge) {
            float wx = 0, wy = 0;
            ws.WeightedCentroid(set, R, slot, best[0], box, std::max(M.threshold - 1, 0), wx, wy);
            // If either coordinate is 0, the weighted result is not used and the moment centre
            // stands.
            if (wx != 0 && wy != 0) {
                cx = wx;
                cy = wy;
            }
        }
        const double scaledArea = half ? 4.0 * m00 : m00;
        if (ws.drawOverlays && (row.showContour || row.fillContour) && scaledArea >= large) {
            M.drawAsEllipse = true;
            ws.FitEllipse(M, c);
        } else {
            M.drawAsEllipse = false;
        }
        bool keep = false;
        // Compares in full resolution: a half image centre is doubled first. A move within the
        // threshold keeps the old position, while size, area and contour are still renewed.
        if (M.useJitterDetection && M.foundBefore) {
            const double d = TrackingWorkspace::JitterThreshold(scaledArea);
            const double fx = half ? 2.0 * cx : cx, fy = half ? 2.0 * cy : cy;
            keep = std::hypot(fx - M.full.x, fy - M.full.y) <= d;
        }
        // Both records are written whichever was searched, so (60, 45) in the half image also
        // gives (120, 90) in the full one.
        if (!keep) {
            if (half) {
                M.half.x = cx;
                M.half.y = cy;
                M.half.point = PackCentre(cx, cy);
                M.full.x = 2 * cx;
                M.full.y = 2 * cy;
                M.full.point = PackCentre(M.full.x, M.full.y);
            } else {
                M.full.x = cx;
                M.full.y = cy;
                M.full.point = PackCentre(cx, cy);
                M.half.x = cx / 2;
                M.half.y = cy / 2;
                M.half.point = PackCentre(M.half.x, M.half.y);
            }
        }
        M.found = true;
        // Points into the slot, so it holds only until ProcessFrame releases the slots. It must be
        // set before ScaleContourToFull, which is given just the marker.
        M.contour = &c;
        if (half) {
            M.half.objectArea = static_cast<int32_t>(m00);
            M.full.objectArea = static_cast<int32_t>(4.0 * m00);
            M.contourOffsetX = M.contourOffsetY = 0;
            if (!M.drawAsEllipse)
                ws.ScaleContourToFull(M, M.half.windowX, M.half.windowY);
        } else {
            M.full.objectArea = static_cast<int32_t>(m00);
            M.contourOffsetX = M.full.windowX;
            M.contourOffsetY = M.full.windowY;
        }
    }
    // Converts the slot's contours for filling on the overlay. It comes last, after the chosen
    // contour has been measured in its original scale.
    if (half && ws.drawOverlays && row.fillAllContours)
        ws.ScaleSlotToFull(slot, M.half.windowX, M.half.windowY);
}

// Draws the contours of all blobs first and the markers' own contours over them. The extra overlay
// gets the same two rounds and does not depend on drawOverlays.
void ZQM_TrackingFunctionMarkers::DrawMarkerContours(ZQM_OneRat& rat)
{
    TrackingWorkspace& ws = *workspace;
    if (ws.drawOverlays) {
        ws.ClearOverlay();
        for (int32_t i = 0; i < kMarkerCount; ++i)
            if (rat.markers[i].active)
                ws.DrawAllContours(rat.markers[i], ws.contourSlots[i]);
        for (ZQM_Marker& m : rat.markers)
            if (m.active && m.found)
                ws.DrawContour(m);
    }
    if (ws.extraOverlay) {
        for (int32_t i = 0; i < kMarkerCount; ++i)
            if (rat.markers[i].active)
                ws.DrawAllContoursExtra(rat.markers[i], ws.contourSlots[i]);
        for (ZQM_Marker& m : rat.markers)
            if (m.active && m.found)
                ws.DrawContourExtra(m);
    }
}

// Called back by UpdateTrackedObject for one marker: adds the track point, moves the zones tied to
// it, draws its marks and measures the distance to the other markers.
void ZQM_TrackingFunctionMarkers::RecordMarkerDistances(ZQM_OneRat& rat, int32_t i)
{
    TrackingWorkspace& ws = *workspace;
    ZQM_Marker& M = rat.markers[i];
    ws.AddTrackPoint(M, M.full.point, *frame, rat.arena);
    MoveDynamicZones(ws, rat.arena, M, i, true);
    ws.DrawObjectMarks(M, *frame, rat.arena, false);
    for (int32_t j = 0; j < kMarkerCount; ++j) {
        const ZQM_Marker& o = rat.markers[j];
        // Lost markers are skipped, so their entry keeps the last distance measured. The flags are
        // from this frame, because all searches finish before these calls begin.
        if (j == i || !o.active || !o.found)
            continue;
        // Full resolution centres are used, so markers searched at different resolutions can be
        // compared: (200, 100) and (260, 180) are 100 apart.
        const float d = float(std::hypot(double(M.full.x) - o.full.x, double(M.full.y) - o.full.y));
        M.siblingDistance[j] = d;
        if (d > M.maxSiblingDistance)
            M.maxSiblingDistance = d;
    }
}

// Repeats a frame from stored positions: no search runs and the active count is not asked for, so
// just a workspace and a frame are required. The overlay is cleared here, as DrawMarkerContours
// does in the live path.
void ZQM_TrackingFunctionMarkers::ProcessStoredFrame(ZQM_OneRat& rat)
{
    if (workspace == nullptr || frame == nullptr)
        return;
    TrackingWorkspace& ws = *workspace;
    ws.ClearOverlay();
    ObjectGroup group = MarkerGroup(rat);
    ReplayStoredObjects(ws, *frame, rat, group);
    UpdateAverageCentre(ws, rat, group, rat.avcg.markerSelected);
    if (ws.drawOverlays && ws.Row().showConnections)
        DrawConnections(ws, connections, group);
    SyncRingCapacity(ws);
}
