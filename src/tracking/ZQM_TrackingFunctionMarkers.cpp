#include "tracking/ZQM_TrackingFunctionMarkers.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/ZorvLog.h"
#include "arena/ZQM_Arena.h"
#include "tracking/TrackPixelOps.h"
#include "tracking/TrackerCommon.h"
#include "tracking/ZQM_VisualizStruct.h"
#include "imaging/ZQM_Frame.h"

void ZQM_TrackingFunctionMarkers::SetWorkspace(TrackingWorkspace* ws, const ITrackConnections* list)
{
    activeMarkerCount = 0;
    workspace = ws;
    connections = list;
    if (ws)
        ws->ReleaseContourSlots();
}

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

std::shared_ptr<const MarkerColorTable> ZQM_TrackingFunctionMarkers::BuildColorTable(
    const uint8_t targetColor[3])
{
    float direction[3];
    ColorDirection(targetColor[0], targetColor[1], targetColor[2], direction);
    return BuildMarkerColorTable(direction);
}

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
    for (int c = 0; c < 3; ++c)
        if (table->direction[c] != M.targetDirection[c])
            return false;
    M.SetColorTable(std::move(table));
    M.missingTableReported = false;
    return true;
}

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

int32_t ZQM_TrackingFunctionMarkers::LargeBlobArea() const
{
    return frame ? (frame->width * frame->height) / 64 : 0;
}

bool ZQM_TrackingFunctionMarkers::IsAnyMarkerLargerThanQuarterFrame(const ZQM_OneRat& rat) const
{
    if (activeMarkerCount == 0 || frame == nullptr)
        return false;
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
    m_hsvValid = false;
    for (int32_t i = 0; i < kMarkerCount; ++i) {
        ZQM_Marker& M = rat.markers[i];
        if (!M.active)
            continue;
        if (extendedMode) {
            PrepareHsvImage(M);
        } else if (!PrepareLookupImage(M, i)) {
            M.found = false;
            continue;
        }
        FindMarker(rat, i);
    }
    DrawMarkerContours(rat);
    if (ws.drawOverlays)
        ws.MaskOverlayWithArena(rat.arena);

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
        ws.contourSlots[s].Release();
        rat.markers[s].contour = nullptr;
    }
}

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
    const uint8_t* lut = table->entries.data();
    const int32_t dark = darkLimit;
    const int32_t threshold = M.threshold;
    const bool filter = m_settings.detailFilterLevel > 0;
    const cv::Mat colour = set.colour.mat(w);
    cv::Mat gray = set.gray.mat(w), obj = set.objectA.mat(w);
    cv::Mat mask = set.arenaMask.mat(w), copy = set.contourInput.mat(w);
    const bool masked = ws.maskPresent && !filter;
    const int cn = colour.channels();
    for (int y = 0; y < w.height; ++y) {
        const uint8_t* c = colour.ptr<uint8_t>(y);
        uint8_t* g = gray.ptr<uint8_t>(y);
        uint8_t* o = obj.ptr<uint8_t>(y);
        const uint8_t* m = mask.ptr<uint8_t>(y);
        uint8_t* k = copy.ptr<uint8_t>(y);
        for (int x = 0; x < w.width; ++x, c += cn) {
            const uint32_t b0 = c[0], b1 = c[1], b2 = c[2];
            // Dark pixels read entry 0 (black's), which stays in the cache.
            const uint32_t index = int32_t(b0 + b1 + b2) < dark ? 0u : (b0 | (b1 << 8) | (b2 << 16));
            const uint8_t v = lut[index];
            g[x] = v;
            uint8_t out = v >= threshold ? v : uint8_t(0);
            if (masked)
                out &= m[x];
            o[x] = out;
            k[x] = out;  // overwritten after the filter when there is one
        }
    }
    if (filter)
        FilterMaskCopy(set, w);
    return true;
}

void ZQM_TrackingFunctionMarkers::FilterMaskCopy(ZQM_TrackImages& set, const cv::Rect& w)
{
    cv::Mat obj = set.objectA.mat(w);
    ErodeWindow(obj, obj, m_settings.detailFilterLevel);
    DilateWindow(obj, obj, m_settings.detailFilterLevel);
    if (workspace->maskPresent) {
        cv::Mat mask = set.arenaMask.mat(w);
        cv::bitwise_and(obj, mask, obj);
    }
    cv::Mat copy = set.contourInput.mat(w);
    obj.copyTo(copy);
}

void ZQM_TrackingFunctionMarkers::PrepareHsvImage(ZQM_Marker& M)
{
    TrackingWorkspace& ws = *workspace;
    M.halfResolution = ws.ChooseResolution(M);
    ZQM_TrackImages& set = ws.Set(M.halfResolution);
    const TrackArea& R = M.halfResolution ? M.half : M.full;
    for (RoiImage* img : {&set.objectA, &set.contourInput, &set.auxiliary, &set.arenaMask, &set.gray})
        img->roi = R.roi;
    const cv::Rect w = set.objectA.Clipped();
    if (w.empty() || set.colour.mat.empty() || set.colourSpare.empty())
        return;
    cv::Mat hsvImage(set.height, set.width, CV_8UC3, set.colourSpare.data);
    cv::Mat hsv = hsvImage(w);
    if (!m_hsvValid || m_hsvWindow != w || m_hsvHalf != M.halfResolution) {
        ConvertWindowToHsv8(set.colour.mat(w), hsv);
        m_hsvWindow = w;
        m_hsvHalf = M.halfResolution;
        m_hsvValid = true;
    }
    const int hl = M.hueLow, hh = M.hueHigh;
    const int sl = M.saturationLow, sh = M.saturationHigh;
    const int vl = M.valueLow, vh = M.valueHigh;
    const bool wraps = hh < hl;
    const bool filter = m_settings.detailFilterLevel > 0;
    const bool masked = ws.maskPresent && !filter;
    cv::Mat obj = set.objectA.mat(w), copy = set.contourInput.mat(w);
    cv::Mat mask = set.arenaMask.mat(w), gray = set.gray.mat(w);
    const int stripes = std::clamp(stripeCount, 1, std::max(w.height, 1));
    const int base = w.height / stripes, extra = w.height % stripes;
#pragma omp parallel for schedule(static, 1) if (stripes > 1)
    for (int s = 0; s < stripes; ++s) {
        // The remainder rows go to the first stripes.
        const int first = s * base + std::min(s, extra);
        const int rows = base + (s < extra ? 1 : 0);
        for (int y = first; y < first + rows; ++y) {
            const uint8_t* p = hsv.ptr<uint8_t>(y);
            uint8_t* o = obj.ptr<uint8_t>(y);
            uint8_t* g = gray.ptr<uint8_t>(y);
            uint8_t* k = copy.ptr<uint8_t>(y);
            const uint8_t* m = mask.ptr<uint8_t>(y);
            for (int x = 0; x < w.width; ++x, p += 3) {
                const int h = p[0], sat = p[1], val = p[2];
                const bool hueIn = wraps ? (h >= hl || h <= hh) : (h >= hl && h <= hh);
                uint8_t out = (hueIn && sat >= sl && sat <= sh && val >= vl && val <= vh) ? 255 : 0;
                if (masked)
                    out &= m[x];
                o[x] = out;
                // The grey image holds the marker's pixels too, for the
                // ellipse fit that reads it.
                g[x] = out;
                if (!filter)
                    k[x] = out;
            }
        }
    }
    if (filter)
        FilterMaskCopy(set, w);
}

void ZQM_TrackingFunctionMarkers::FindMarker(ZQM_OneRat& rat, int32_t i)
{
    TrackingWorkspace& ws = *workspace;
    ZQM_Marker& M = rat.markers[i];
    const bool half = M.halfResolution;
    ZQM_TrackImages& set = ws.Set(half);
    TrackArea& R = half ? M.half : M.full;
    M.found = false;
    ContourSlot& slot = ws.contourSlots[i];
    cv::Mat input = set.contourInput.Window();
    slot.Find(input);
    slot.halfResolution = half;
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
        const bool isLarge = half ? 4.0 * m00 > large : m00 > large;
        if (!extendedMode && !isLarge) {
            float wx = 0, wy = 0;
            ws.WeightedCentroid(set, R, slot, best[0], box, std::max(M.threshold - 1, 0), wx, wy);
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
        if (M.useJitterDetection && M.foundBefore) {
            const double d = TrackingWorkspace::JitterThreshold(scaledArea);
            const double fx = half ? 2.0 * cx : cx, fy = half ? 2.0 * cy : cy;
            keep = std::hypot(fx - M.full.x, fy - M.full.y) <= d;
        }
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
    if (half && ws.drawOverlays && row.fillAllContours)
        ws.ScaleSlotToFull(slot, M.half.windowX, M.half.windowY);
}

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

void ZQM_TrackingFunctionMarkers::RecordMarkerDistances(ZQM_OneRat& rat, int32_t i)
{
    TrackingWorkspace& ws = *workspace;
    ZQM_Marker& M = rat.markers[i];
    ws.AddTrackPoint(M, M.full.point, *frame, rat.arena);
    MoveDynamicZones(ws, rat.arena, M, i, true);
    ws.DrawObjectMarks(M, *frame, rat.arena, false);
    for (int32_t j = 0; j < kMarkerCount; ++j) {
        const ZQM_Marker& o = rat.markers[j];
        if (j == i || !o.active || !o.found)
            continue;
        const float d = float(std::hypot(double(M.full.x) - o.full.x, double(M.full.y) - o.full.y));
        M.siblingDistance[j] = d;
        if (d > M.maxSiblingDistance)
            M.maxSiblingDistance = d;
    }
}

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
