// SourceEngine: the tracking mode, the settings of the three trackers and
// their objects, the visualisation row and the tracker restarts.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "arena/ZQM_Arena.h"
#include "tracking/ZQM_VisualizStruct.h"
#include "engine/SourceEngine.h"

namespace {
constexpr int32_t kMaxFilterLevel = 10;
// An image halved in both directions has a quarter of the pixels, so area limits shrink by 4, not
// 2.
constexpr int32_t kHalfAreaDivisor = 4;

// Object-colour rule: an all-zero colour is stored as (1, 0, 0); alpha 255
// and the drawing scalar follow the stored colour.
void StoreObjectColor(TrackColor& c, uint8_t r, uint8_t g, uint8_t b)
{
    if (r == 0 && g == 0 && b == 0)
        c.Set(1, 0, 0);
    else
        c.Set(r, g, b);
}

// Built on the first call and shared from then on. It stands in while no rat exists, so getters
// return default settings instead of dereferencing null.
const ZQM_OneRat& DefaultRat()
{
    static const ZQM_OneRat rat;
    return rat;
}

// The pointer to member picks minArea or maxArea, so one function serves both limits and keeps the
// full and half settings in step. The division truncates: an area of 50 gives 12 for the half
// setting, and 3 gives 0.
void SetAreaLimits(TrackArea& full, TrackArea& half, int32_t TrackArea::*limit, int32_t area)
{
    full.*limit = area;
    half.*limit = area / kHalfAreaDivisor;
}
}  // namespace

// `out` is written after the lookup succeeds; on false it keeps the caller's values.
bool EngineConnections::GetConnection(int32_t i, TrackConnection& out) const
{
    ZQM_MrkConnection c;
    if (!list_.Get(i, c))
        return false;
    out.first = c.first;
    out.second = c.second;
    return true;
}

// ---- Object access ----------------------------------------------------------

const ZQM_OneRat& SourceEngine::rat() const { return rat_ ? *rat_ : DefaultRat(); }

// Null without a rat or with an index out of range. The LED setters test this pointer, so such
// calls change nothing.
ZQM_LED* SourceEngine::Led(int32_t i) { return rat_ && i >= 0 && i < kLedCount ? &rat_->leds[i] : nullptr; }

ZQM_Marker* SourceEngine::Marker(int32_t i)
{
    return rat_ && i >= 0 && i < kMarkerCount ? &rat_->markers[i] : nullptr;
}

// Read counterpart of Led: a bad index or a missing rat yields LED 0 of the default rat, so
// getters need no test of their own.
const ZQM_LED& SourceEngine::LedOrDefault(int32_t i) const
{
    return rat_ && i >= 0 && i < kLedCount ? rat_->leds[i] : DefaultRat().leds[0];
}

const ZQM_Marker& SourceEngine::MarkerOrDefault(int32_t i) const
{
    return rat_ && i >= 0 && i < kMarkerCount ? rat_->markers[i] : DefaultRat().markers[0];
}

void SourceEngine::ReadTrackColor(const ZQM_TrackObject& o, uint8_t& r, uint8_t& g, uint8_t& b)
{
    // trackColor holds blue first, unlike targetColor, which the getters below read red first.
    b = o.trackColor[0];
    g = o.trackColor[1];
    r = o.trackColor[2];
}

void SourceEngine::RecolourAndStoreTrack(ZQM_TrackObject& o, uint8_t r, uint8_t g, uint8_t b)
{
    // Has to run before SetTrackColor, which replaces the old colour passed here. Zero channels of
    // the new colour go in as 1: (0, 255, 0) becomes (1, 255, 1). Without a frame or an allocated
    // workspace, just the object's colour changes.
    if (frame_ && workspace_.IsAllocated())
        workspace_.RecolourTrack(o.trackColor[2], o.trackColor[1], o.trackColor[0], r ? r : 1, g ? g : 1, b ? b : 1,
                                 *frame_);
    o.SetTrackColor(r, g, b);
}

// ---- Tracking mode ----------------------------------------------------------

void SourceEngine::SetTrackingMode(int32_t mode)
{
    trackingMode_ = mode;
    // Called for every mode, so that leaving mode 4 switches the extended mode off again.
    markerTracker_.SetExtendedMode(mode == 4);
}

// ---- Whole body -------------------------------------------------------------

void SourceEngine::SetBodyThreshold(int32_t t)
{
    if (rat_)
        rat_->body.SetThreshold(t);
}

void SourceEngine::SetBodyDetailFilter(int32_t level)
{
    // Levels outside the range move to its nearer end: 15 becomes 10 and -3 becomes 0. The level
    // lives in bodySettings_, so it can be set before a rat exists.
    bodySettings_.detailFilterLevel = std::clamp(level, 0, kMaxFilterLevel);
}

void SourceEngine::SetBodyCloseContourLevel(int32_t level)
{
    bodySettings_.closeContourLevel = std::clamp(level, 0, kMaxFilterLevel);
}

void SourceEngine::SetBodyMinArea(int32_t area)
{
    if (rat_)
        SetAreaLimits(rat_->body.full, rat_->body.half, &TrackArea::minArea, area);
}

void SourceEngine::SetBodyMaxArea(int32_t area)
{
    if (rat_)
        SetAreaLimits(rat_->body.full, rat_->body.half, &TrackArea::maxArea, area);
}

void SourceEngine::SetUseJitterDetection(bool on)
{
    if (!rat_)
        return;
    // One switch for the body, the LEDs and the markers; the averaged centre in avcg is left as it
    // is.
    rat_->body.SetUseJitterDetection(on);
    for (ZQM_LED& l : rat_->leds)
        l.SetUseJitterDetection(on);
    for (ZQM_Marker& m : rat_->markers)
        m.SetUseJitterDetection(on);
}

void SourceEngine::SetBodyTrackColor(uint8_t r, uint8_t g, uint8_t b)
{
    if (rat_)
        RecolourAndStoreTrack(rat_->body, r, g, b);
}

void SourceEngine::SetSendBodyCentGravToMmf(bool on)
{
    if (rat_)
        rat_->body.sendToAcquisition = on;
}

void SourceEngine::SetSendMotionMeasureToMmf(bool on)
{
    if (rat_)
        rat_->body.sendMotionToAcquisition = on;
}

void SourceEngine::SetBodyCentGravColorImpl(uint8_t r, uint8_t g, uint8_t b)
{
    if (rat_)
        StoreObjectColor(rat_->body.markColor, r, g, b);
}
void SourceEngine::SetBodyContourColorImpl(uint8_t r, uint8_t g, uint8_t b)
{
    if (rat_)
        StoreObjectColor(rat_->body.contourColor, r, g, b);
}
void SourceEngine::SetBodyContourFillColorImpl(uint8_t r, uint8_t g, uint8_t b)
{
    if (rat_)
        StoreObjectColor(rat_->body.fillColor, r, g, b);
}
void SourceEngine::SetNosePointColorImpl(uint8_t r, uint8_t g, uint8_t b)
{
    if (rat_)
        StoreObjectColor(rat_->body.noseColor, r, g, b);
}
void SourceEngine::SetTailPointColorImpl(uint8_t r, uint8_t g, uint8_t b)
{
    if (rat_)
        StoreObjectColor(rat_->body.tailColor, r, g, b);
}
void SourceEngine::SetAverageCentGravColorImpl(uint8_t r, uint8_t g, uint8_t b)
{
    if (rat_)
        StoreObjectColor(rat_->avcg.markColor, r, g, b);
}
void SourceEngine::SetTrackingWindowColorImpl(uint8_t r, uint8_t g, uint8_t b)
{
    // The window colour is kept twice, in the visualisation row and in the body, and both must
    // change together. The row takes it even without a rat.
    workspace_.MutableRow().SetWindowColor(r, g, b);
    if (rat_)
        rat_->body.SetWindowColor(r, g, b);
}

// Returns -1 unless the loaded flag is set and the matrix holds an image.
int32_t SourceEngine::GetBackgroundImageWidth() const
{
    const cv::Mat& bg = workspace_.full.background.mat;
    return bodySettings_.backgroundLoaded && !bg.empty() ? bg.cols : -1;
}

int32_t SourceEngine::GetBackgroundImageHeight() const
{
    const cv::Mat& bg = workspace_.full.background.mat;
    return bodySettings_.backgroundLoaded && !bg.empty() ? bg.rows : -1;
}

void SourceEngine::CopyBackgroundImage(uint8_t* destination) const
{
    // The width test doubles as the test for a loaded background: -1 skips the copy. No size is
    // passed, so the caller must provide room for the whole image.
    if (destination && GetBackgroundImageWidth() > 0)
        workspace_.full.LoadBackground(destination);
}

// ---- LEDs -------------------------------------------------------------------

void SourceEngine::SetLedMinArea(int32_t area)
{
    if (rat_)
        for (ZQM_LED& l : rat_->leds)
            SetAreaLimits(l.full, l.half, &TrackArea::minArea, area);
}

void SourceEngine::SetLedMaxArea(int32_t area)
{
    if (rat_)
        for (ZQM_LED& l : rat_->leds)
            SetAreaLimits(l.full, l.half, &TrackArea::maxArea, area);
}

void SourceEngine::SetLedThreshold(int32_t i, int32_t t)
{
    // Keeps the low byte, so values wrap instead of being clamped: 256 becomes 0 and 300 becomes
    // 44.
    if (ZQM_LED* l = Led(i))
        l->threshold = t & 0xFF;
}

void SourceEngine::SetAllLedThresholds(int32_t t)
{
    for (int32_t i = 0; i < kLedCount; ++i)
        SetLedThreshold(i, t);
}

void SourceEngine::GetLedTargetColor(int32_t i, uint8_t& r, uint8_t& g, uint8_t& b) const
{
    const ZQM_LED& l = LedOrDefault(i);
    r = l.targetColor[0];
    g = l.targetColor[1];
    b = l.targetColor[2];
}

void SourceEngine::SetLedTargetColor(int32_t i, uint8_t r, uint8_t g, uint8_t b)
{
    // Stores the colour alone; the colour model is updated by a separate call to
    // UpdateLedColorModel, which takes the whole rat and so can follow several colour changes at
    // once.
    if (ZQM_LED* l = Led(i)) {
        l->targetColor[0] = r;
        l->targetColor[1] = g;
        l->targetColor[2] = b;
    }
}

void SourceEngine::SetLedTrackColor(int32_t i, uint8_t r, uint8_t g, uint8_t b)
{
    if (ZQM_LED* l = Led(i))
        RecolourAndStoreTrack(*l, r, g, b);
}

void SourceEngine::SetLedCentGravColor(int32_t i, uint8_t r, uint8_t g, uint8_t b)
{
    if (ZQM_LED* l = Led(i)) {
        StoreObjectColor(l->markColor, r, g, b);
        // Copied after the store, so the window follows the black rule too: (0, 0, 0) gives (1, 0,
        // 0) to both mark and window.
        l->windowColor = l->markColor;
    }
}

void SourceEngine::SetLedContourColor(int32_t i, uint8_t r, uint8_t g, uint8_t b)
{
    if (ZQM_LED* l = Led(i))
        StoreObjectColor(l->contourColor, r, g, b);
}

void SourceEngine::SetLedContourFillColor(int32_t i, uint8_t r, uint8_t g, uint8_t b)
{
    if (ZQM_LED* l = Led(i))
        StoreObjectColor(l->fillColor, r, g, b);
}

bool SourceEngine::GetLedSelectedForAverageCentGrav(int32_t i) const
{
    // The index tests come first so that the array is not read out of range. Without a rat the
    // answer comes from the default rat's flags.
    return i >= 0 && i < kLedCount && rat().avcg.ledSelected[i];
}

void SourceEngine::SetLedSelectedForAverageCentGrav(int32_t i, bool on)
{
    if (rat_ && i >= 0 && i < kLedCount)
        rat_->avcg.ledSelected[i] = on;
}

void SourceEngine::UpdateLedColorModel()
{
    if (rat_)
        ledTracker_.UpdateColorModel(*rat_);
}

// ---- Colour markers ---------------------------------------------------------

void SourceEngine::SetMarkersMinArea(int32_t area)
{
    if (rat_)
        for (ZQM_Marker& m : rat_->markers)
            SetAreaLimits(m.full, m.half, &TrackArea::minArea, area);
}

void SourceEngine::SetMarkersMaxArea(int32_t area)
{
    if (rat_)
        for (ZQM_Marker& m : rat_->markers)
            SetAreaLimits(m.full, m.half, &TrackArea::maxArea, area);
}

void SourceEngine::GetMarkerTargetColor(int32_t i, uint8_t& r, uint8_t& g, uint8_t& b) const
{
    const ZQM_Marker& m = MarkerOrDefault(i);
    r = m.targetColor[0];
    g = m.targetColor[1];
    b = m.targetColor[2];
}

void SourceEngine::SetMarkerTargetColor(int32_t i, uint8_t r, uint8_t g, uint8_t b)
{
    if (ZQM_Marker* m = Marker(i))
        m->SetTargetColor(r, g, b);
}

void SourceEngine::SetMarkerThreshold(int32_t i, int32_t t)
{
    if (ZQM_Marker* m = Marker(i))
        m->threshold = t & 0xFF;
}

void SourceEngine::SetMarkerSensitivityThreshold(int32_t i, int32_t t)
{
    if (ZQM_Marker* m = Marker(i))
        m->sensitivity = t & 0xFF;
}

void SourceEngine::SetMarkerHueThreshold(int32_t i, uint16_t v)
{
    // The range must be updated after each change of the hue or its tolerance, or it would still
    // describe the old pair. The saturation and value setters keep the same order: store first,
    // then update.
    if (ZQM_Marker* m = Marker(i)) {
        m->hue = v;
        m->UpdateHueRange();
    }
}

void SourceEngine::SetMarkerDeltaHueThreshold(int32_t i, uint8_t v)
{
    if (ZQM_Marker* m = Marker(i)) {
        m->hueTolerance = v;
        m->UpdateHueRange();
    }
}

void SourceEngine::SetMarkerSaturationThreshold(int32_t i, uint8_t v)
{
    if (ZQM_Marker* m = Marker(i)) {
        m->saturation = v;
        m->UpdateSaturationRange();
    }
}

void SourceEngine::SetMarkerDeltaSaturationThreshold(int32_t i, uint8_t v)
{
    if (ZQM_Marker* m = Marker(i)) {
        m->saturationTolerance = v;
        m->UpdateSaturationRange();
    }
}

void SourceEngine::SetMarkerValueThreshold(int32_t i, uint8_t v)
{
    if (ZQM_Marker* m = Marker(i)) {
        m->value = v;
        m->UpdateValueRange();
    }
}

void SourceEngine::SetMarkerDeltaValueThreshold(int32_t i, uint8_t v)
{
    if (ZQM_Marker* m = Marker(i)) {
        m->valueTolerance = v;
        m->UpdateValueRange();
    }
}

void SourceEngine::SetMarkerTrackColor(int32_t i, uint8_t r, uint8_t g, uint8_t b)
{
    if (ZQM_Marker* m = Marker(i))
        RecolourAndStoreTrack(*m, r, g, b);
}

void SourceEngine::SetMarkerCentGravColor(int32_t i, uint8_t r, uint8_t g, uint8_t b)
{
    if (ZQM_Marker* m = Marker(i)) {
        StoreObjectColor(m->markColor, r, g, b);
        m->windowColor = m->markColor;
    }
}

void SourceEngine::SetMarkerContourColor(int32_t i, uint8_t r, uint8_t g, uint8_t b)
{
    if (ZQM_Marker* m = Marker(i))
        StoreObjectColor(m->contourColor, r, g, b);
}

void SourceEngine::SetMarkerContourFillColor(int32_t i, uint8_t r, uint8_t g, uint8_t b)
{
    if (ZQM_Marker* m = Marker(i))
        StoreObjectColor(m->fillColor, r, g, b);
}

bool SourceEngine::GetMarkerSelectedForAverageCentGrav(int32_t i) const
{
    return i >= 0 && i < kMarkerCount && rat().avcg.markerSelected[i];
}

void SourceEngine::SetMarkerSelectedForAverageCentGrav(int32_t i, bool on)
{
    if (rat_ && i >= 0 && i < kMarkerCount)
        rat_->avcg.markerSelected[i] = on;
}

void SourceEngine::UpdateMarkerColorModel(int32_t i)
{
    // Updates marker i alone, whereas the LED version takes no index.
    if (rat_ && i >= 0 && i < kMarkerCount)
        markerTracker_.UpdateColorModel(*rat_, i);
}

bool SourceEngine::MarkerColorsOverlap(int32_t i, int32_t j) const
{
    // The marker tracker owns the colour-range test; the pane's warning and
    // the tracker judge overlapping markers alike.
    return rat_ && ZQM_TrackingFunctionMarkers::DoMarkerRangesOverlap(i, j, rat_->markers);
}

// ---- Averaged centre of gravity ---------------------------------------------

void SourceEngine::SetShowAverageCentGrav(bool on)
{
    if (rat_)
        rat_->avcg.show = on;
}

// ---- Visualisation row ------------------------------------------------------

void SourceEngine::SetTrackPointsToShow(int32_t n)
{
    ZQM_VisualizStruct& row = workspace_.MutableRow();
    row.trackPointsToShow = n;
    // The ring capacity follows n just while no object is tracked. Mode 1 does not qualify, since
    // the body counts as an object by itself. In mode 2 with two active LEDs, n = 500 sets
    // trackPointsToShow to 500 and leaves the capacity alone; with no active LED both become 500.
    const bool nothingTracked = trackingMode_ == 0 || (trackingMode_ == 2 && GetActiveLedCount() == 0) ||
                                ((trackingMode_ == 3 || trackingMode_ == 4) && GetActiveMarkerCount() == 0);
    if (nothingTracked)
        row.trackRingCapacity = n;
}

void SourceEngine::SetArenaTransparency(float t)
{
    // The row takes the value even without an arena. The arena and its zones keep copies of their
    // own, which must be set too; empty zone slots are skipped.
    workspace_.MutableRow().arenaTransparency = t;
    if (!arena_)
        return;
    arena_->transparency = t;
    for (auto& zone : arena_->zones)
        if (zone)
            zone->transparency = t;
}

// ---- Restarts and tracking areas --------------------------------------------

void SourceEngine::RestartLedTracking()
{
    // A restart clears the recent tracks and leaves the tracker, the areas and the file position
    // alone. ResetLedTracking is the stronger form.
    if (rat_)
        for (ZQM_LED& l : rat_->leds)
            l.ResetRecentTrack();
}

void SourceEngine::RestartMarkerTracking()
{
    if (rat_)
        for (ZQM_Marker& m : rat_->markers)
            m.ResetRecentTrack();
}

void SourceEngine::RestartBodyTracking()
{
    if (rat_)
        rat_->body.ResetRecentTrack();
}

void SourceEngine::RestartAverageTracking()
{
    if (rat_)
        rat_->avcg.ResetRecentTrack();
}

void SourceEngine::ApplyTrackingArea()
{
    if (!rat_)
        return;
    // The current area goes to all three kinds of object, whatever the tracking mode. Unlike the
    // Reset...Tracking methods, this neither restarts a tracker nor forces a reread.
    EngineRect a;
    GetTrackingArea(a);
    rat_->ResetLeds(a.left, a.top, a.right, a.bottom);
    rat_->ResetMarkers(a.left, a.top, a.right, a.bottom);
    rat_->ResetBody(a.left, a.top, a.right, a.bottom);
}

void SourceEngine::ForceFileReread()
{
    if (sourceType_ != 0)
        return;
    // Both fields change together: reading no longer counts as sequential, and -1 matches no frame
    // number, so the last frame read cannot pass for the wanted one. Other source types returned
    // above.
    file_.sequentialRead = false;
    file_.lastFrameRead = -1;
}

void SourceEngine::InitLedObjects()
{
    if (!rat_)
        return;
    EngineRect a;
    GetTrackingArea(a);
    // The order matters: the LEDs are initialised with the current area first, then the tracker
    // restarts on those fresh objects, and the reread comes last. ResetLedTracking runs the same
    // steps with ResetLeds in place of InitLeds.
    rat_->InitLeds(a.left, a.top, a.right, a.bottom);
    ledTracker_.Restart(*rat_);
    ForceFileReread();
}

void SourceEngine::InitMarkerObjects()
{
    if (!rat_)
        return;
    EngineRect a;
    GetTrackingArea(a);
    rat_->InitMarkers(a.left, a.top, a.right, a.bottom);
    markerTracker_.Restart(*rat_);
    ForceFileReread();
}

// ---- Object counts and tracker resets -----------------------------------------

int32_t SourceEngine::UpdateActiveLedCount()
{
    // Without a rat there is nothing to recount, so the count already known is returned.
    return rat_ ? ledTracker_.CountActiveLeds(*rat_) : GetActiveLedCount();
}

int32_t SourceEngine::UpdateActiveMarkerCount()
{
    return rat_ ? markerTracker_.CountActiveMarkers(*rat_) : GetActiveMarkerCount();
}

namespace {
// Active objects of the mode (the whole body always counts as one) and,
// with sendingOnly, only those whose centre goes to the acquisition system.
template <size_t N, class Object>
int32_t CountObjects(const Object (&objects)[N], bool sendingOnly)
{
    return int32_t(std::count_if(std::begin(objects), std::end(objects), [&](const Object& o) {
        // An inactive object is left out even when its send flag is set.
        return o.active && (!sendingOnly || o.sendToAcquisition);
    }));
}
}  // namespace

int32_t SourceEngine::CountActiveObjects() const
{
    // Engines with another source index report 0 whatever they track.
    if (sourceIndex_ != 0 || !rat_)
        return 0;
    switch (trackingMode_) {
    case 1:
        // The motion measure counts as an object of its own, so mode 1 gives 1 or 2.
        return 1 + (GetMotionMeasure() ? 1 : 0);
    case 2:
        return CountObjects(rat_->leds, false);
    case 3:
    case 4:
        return CountObjects(rat_->markers, false);
    default:
        return 0;
    }
}

int32_t SourceEngine::CountSentValues() const
{
    if (!rat_)
        return 0;
    switch (trackingMode_) {
    case 1:
        // The body's two send flags count separately, giving 0 to 2. For LEDs and markers each
        // sending object counts once, while UpdateLinkWordCount reckons two words for it.
        return (rat_->body.sendToAcquisition ? 1 : 0) + (rat_->body.sendMotionToAcquisition ? 1 : 0);
    case 2:
        return CountObjects(rat_->leds, true);
    case 3:
    case 4:
        return CountObjects(rat_->markers, true);
    default:
        return 0;
    }
}

void SourceEngine::UpdateLinkWordCount()
{
    if (sourceIndex_ != 0 || !rat_)
        return;
    int32_t words = 0;
    switch (trackingMode_) {
    case 1:
        // Gives 2 words, or 3 with the motion measure.
        words = 2 + (GetMotionMeasure() ? 1 : 0);
        break;
    case 2:
        // Two words for each active LED that is sent: three such LEDs make 6 words. Markers are
        // reckoned alike.
        words = 2 * CountObjects(rat_->leds, true);
        break;
    case 3:
    case 4:
        words = 2 * CountObjects(rat_->markers, true);
        break;
    default:
        break;
    }
    // Reached in every mode, so a mode without objects sets the count to 0 instead of leaving the
    // previous one. Engines with another source index returned above and do not touch the link.
    GetAcquisitionLink().wordCount = words;
}

void SourceEngine::ResetLedTracking()
{
    if (!rat_)
        return;
    EngineRect a;
    GetTrackingArea(a);
    // The objects take the current area before the tracker restarts on them; the reread follows
    // once both are ready.
    rat_->ResetLeds(a.left, a.top, a.right, a.bottom);
    ledTracker_.Restart(*rat_);
    ForceFileReread();
}

void SourceEngine::ResetMarkerTracking()
{
    if (!rat_)
        return;
    EngineRect a;
    GetTrackingArea(a);
    rat_->ResetMarkers(a.left, a.top, a.right, a.bottom);
    markerTracker_.Restart(*rat_);
    ForceFileReread();
}

void SourceEngine::ResetBodyTracking()
{
    if (!rat_)
        return;
    EngineRect a;
    GetTrackingArea(a);
    rat_->ResetBody(a.left, a.top, a.right, a.bottom);
    // The body tracker drops its contour state here, where the LED and marker trackers are
    // restarted with the rat.
    bodyTracker_.ResetContourState();
    ForceFileReread();
}
