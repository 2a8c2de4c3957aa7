/*
 * Finds the blobs of the active LEDs in a frame and decides by colour which blob belongs to which
 * LED. ProcessFrame runs TrackLeds, which thresholds a search window, turns its largest contours
 * into entries of candidates[], and lets AssignCandidates pick the pairing with the smallest sum
 * of colour angles. The winners' positions go into both the full and the half resolution record of
 * the LED, and the shared object code then updates tracks, zones and marks. The candidates point
 * into the workspace's contour slots, so the slots are released only after drawing and updating.
 * CountActiveLeds or Restart must run after a change of workspace or active LEDs, since the search
 * relies on activeLedCount and ledSlot.
 */
#include "tracking/ZQM_TrackingFunctionLED.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "arena/ZQM_Arena.h"
#include "tracking/TrackPixelOps.h"
#include "tracking/TrackerCommon.h"
#include "tracking/ZQM_VisualizStruct.h"
#include "imaging/ZQM_Frame.h"

namespace {

// Roles in the assignment tables: the active LEDs A, B, C in slot order and
// the inactive contourSlots X, Y in ascending index order.
enum Role : int8_t { kA = 0, kB = 1, kC = 2, kX = 3, kY = 4 };

// One link of a hypothesis. The role indexes the role array built in AssignCandidates, and the
// candidate is a rank by area there (0 is the largest blob), not an index into candidates[]. The
// first row for two blobs and one active LED thus reads: the active LED takes the largest blob,
// the first inactive one takes the second.
struct Pair {
    int8_t role;
    int8_t candidate;
};

// [k - 2][n - 1][hypothesis][pair], k candidates, n active LEDs.
constexpr Pair kHypotheses[2][3][6][3] = {
    {
        {{{kA, 0}, {kX, 1}}, {{kA, 0}, {kY, 1}}, {{kA, 1}, {kX, 0}}, {{kA, 1}, {kY, 0}},
         {{kX, 0}, {kY, 1}}, {{kY, 0}, {kX, 1}}},
        {{{kA, 0}, {kB, 1}}, {{kA, 1}, {kB, 0}}, {{kA, 0}, {kX, 1}}, {{kA, 1}, {kX, 0}},
         {{kB, 0}, {kX, 1}}, {{kB, 1}, {kX, 0}}},
        {{{kA, 0}, {kB, 1}}, {{kA, 1}, {kB, 0}}, {{kA, 0}, {kC, 1}}, {{kA, 1}, {kC, 0}},
         {{kB, 0}, {kC, 1}}, {{kB, 1}, {kC, 0}}},
    },
    {
        {{{kA, 0}, {kX, 1}, {kY, 2}}, {{kA, 0}, {kY, 1}, {kX, 2}}, {{kA, 1}, {kX, 0}, {kY, 2}},
         {{kA, 1}, {kY, 0}, {kX, 2}}, {{kA, 2}, {kX, 0}, {kY, 1}}, {{kA, 2}, {kX, 1}, {kY, 0}}},
        {{{kA, 0}, {kB, 1}, {kX, 2}}, {{kA, 0}, {kB, 2}, {kX, 1}}, {{kA, 1}, {kB, 0}, {kX, 2}},
         {{kA, 1}, {kB, 2}, {kX, 0}}, {{kA, 2}, {kB, 0}, {kX, 1}}, {{kA, 2}, {kB, 1}, {kX, 0}}},
        {{{kA, 0}, {kB, 1}, {kC, 2}}, {{kA, 1}, {kB, 0}, {kC, 2}}, {{kA, 0}, {kB, 2}, {kC, 1}},
         {{kA, 2}, {kB, 0}, {kC, 1}}, {{kA, 1}, {kB, 2}, {kC, 0}}, {{kA, 2}, {kB, 1}, {kC, 0}}},
    },
};

}  // namespace

// The count drops to 0 here, so ProcessFrame returns at once until CountActiveLeds or Restart has
// counted the LEDs again.
void ZQM_TrackingFunctionLED::SetWorkspace(TrackingWorkspace* ws, const ITrackConnections* list)
{
    workspace = ws;
    connections = list;
    activeLedCount = 0;
    if (ws)
        ws->ReleaseContourSlots();
}

// Must run again whenever an LED is switched on or off: AssignCandidates trusts the count to
// choose its table row and the slots to reach the LEDs.
int32_t ZQM_TrackingFunctionLED::CountActiveLeds(const ZQM_OneRat& rat)
{
    activeLedCount = 0;
    for (const ZQM_LED& l : rat.leds)
        if (l.active)
            ++activeLedCount;
    // The search indexes the LEDs through the slots up to the count: a count
    // without its slots would reach LEDs that are not there.
    AssignLedSlots(rat);
    return activeLedCount;
}

// Packs the indices of the active LEDs to the front and leaves -1 behind them. With LEDs 0 and 2
// active the slots become 0, 2, -1, so role A is LED 0 and role B is LED 2.
void ZQM_TrackingFunctionLED::AssignLedSlots(const ZQM_OneRat& rat)
{
    int32_t n = 0;
    for (int32_t& s : ledSlot)
        s = -1;
    for (int32_t i = 0; i < kLedCount; ++i)
        if (rat.leds[i].active)
            ledSlot[n++] = i;
}

void ZQM_TrackingFunctionLED::Restart(const ZQM_OneRat& rat)
{
    CountActiveLeds(rat);  // and the slots
    if (workspace) {
        workspace->full.ResetRois();
        workspace->half.ResetRois();
    }
}

void ZQM_TrackingFunctionLED::Reset(const ZQM_OneRat& rat)
{
    // These are the same values a fresh LedTrackerSettings starts with.
    m_settings.useAutoColors = true;
    m_settings.singleAnimal = true;
    m_settings.useDetailFilter = false;
    activeLedCount = 0;
    if (workspace)
        workspace->ReleaseContourSlots();
    Restart(rat);
}

// Splits each target colour into a length and a unit vector; (0, 200, 0) gives 200 and (0, 1, 0).
// Inactive LEDs are included, because AssignCandidates lets them compete for blobs and needs their
// directions too.
void ZQM_TrackingFunctionLED::UpdateColorModel(ZQM_OneRat& rat)
{
    for (ZQM_LED& l : rat.leds) {
        const float r = l.targetColor[0], g = l.targetColor[1], b = l.targetColor[2];
        l.targetMagnitude = std::sqrt(r * r + g * g + b * b);
        // A black target has no direction: 0 / 0 leaves it undefined, and
        // every comparison with it fails.
        l.targetDirection[0] = r / l.targetMagnitude;
        l.targetDirection[1] = g / l.targetMagnitude;
        l.targetDirection[2] = b / l.targetMagnitude;
    }
}

// One active LED that wants the half image is enough for true. The answer depends on the
// workspace's current choice per LED, the same call that PrepareSearchImages makes later.
bool ZQM_TrackingFunctionLED::NeedsHalfResolution(const ZQM_OneRat& rat) const
{
    if (activeLedCount == 0 || workspace == nullptr)
        return false;
    for (const ZQM_LED& l : rat.leds)
        if (l.active && workspace->ChooseResolution(l))
            return true;
    return false;
}

// Blobs above one sixty-fourth of the full frame count as large: 640 x 480 gives 307200 / 64 =
// 4800 pixels. The result is in full resolution pixels, so areas measured in the half image are
// multiplied by 4 before they are tested for isLarge.
int32_t ZQM_TrackingFunctionLED::LargeBlobArea() const
{
    return frame ? (frame->width * frame->height) / 64 : 0;
}

bool ZQM_TrackingFunctionLED::IsAnyLedLargerThanQuarterFrame(const ZQM_OneRat& rat) const
{
    if (activeLedCount == 0 || frame == nullptr)
        return false;
    // For 640 x 480 the limit is 76800 pixels, and a blob of exactly that area does not pass it.
    // The full record can be used for LEDs searched at half resolution as well, because
    // TakeCandidate fills both records.
    const int32_t quarter = (frame->width * frame->height) / 4;
    for (const ZQM_LED& l : rat.leds)
        if (l.active && l.found && l.full.objectArea > quarter)
            return true;
    return false;
}

// Also true when nothing is tracked or no frame is set, so it says that no large LED is known, not
// that one was measured and found small.
bool ZQM_TrackingFunctionLED::AreLedsNotLargerThanQuarterFrame(const ZQM_OneRat& rat) const
{
    return activeLedCount == 0 || !IsAnyLedLargerThanQuarterFrame(rat);
}

// The dot product of two unit vectors is the cosine of their angle, and the factor turns radians
// into degrees. Red against green gives acos(0) = 90, equal directions give 0. Brightness does not
// matter here, since both vectors were divided by their length.
double ZQM_TrackingFunctionLED::ColorAngle(const LedCandidate& c, const ZQM_LED& led)
{
    const double dot = double(c.colorDirection[0]) * led.targetDirection[0] +
                       double(c.colorDirection[1]) * led.targetDirection[1] +
                       double(c.colorDirection[2]) * led.targetDirection[2];
    // Rounding can carry the product of two unit vectors past 1; a NaN
    // (no direction) stays NaN.
    const double clamped = std::isnan(dot) ? dot : std::clamp(dot, -1.0, 1.0);
    return std::acos(clamped) * 57.295780181884766;
}

void ZQM_TrackingFunctionLED::ProcessFrame(ZQM_OneRat& rat)
{
    // TrackLeds reads ledSlot[0] without a test, so at least one LED must be counted before it
    // runs.
    if (activeLedCount == 0 || workspace == nullptr || !workspace->IsAllocated() || !frame)
        return;
    TrackLeds(rat);
    if (workspace->drawOverlays && workspace->Row().showConnections)
        DrawConnections(*workspace, connections, LedGroup(rat));
}

// Tells whether one segmentation can serve all active LEDs. Position and size must agree exactly;
// a window shifted by a single pixel already leads to separate searches.
bool ZQM_TrackingFunctionLED::HaveSharedWindow(const ZQM_OneRat& rat) const
{
    if (activeLedCount < 2)
        return false;
    const ZQM_LED& a = rat.leds[ledSlot[0]];
    const TrackArea& ra = a.halfResolution ? a.half : a.full;
    for (int32_t s = 1; s < activeLedCount; ++s) {
        const ZQM_LED& l = rat.leds[ledSlot[s]];
        const TrackArea& r = l.halfResolution ? l.half : l.full;
        if (r.windowX != ra.windowX || r.windowY != ra.windowY || r.windowW != ra.windowW ||
            r.windowH != ra.windowH)
            return false;
    }
    return true;
}

void ZQM_TrackingFunctionLED::TrackLeds(ZQM_OneRat& rat)
{
    TrackingWorkspace& ws = *workspace;
    const int32_t n = activeLedCount;
    const int32_t A = ledSlot[0];
    // Entries of the previous frame hold pointers into contour slots that were released at its
    // end, so the list has to start empty.
    candidateCount = 0;
    if (n == 1) {
        PrepareSearchImages(rat.leds[A]);
        // Three blobs are kept even for a single LED, because the largest one may be something
        // else and the colour comparison decides among them.
        CollectCandidates(rat, A, A, 3);
        AssignCandidates(rat, 3);
    } else if (HaveSharedWindow(rat)) {
        // One pass with the threshold and bright level of the first active LED serves the whole
        // group here; the other LEDs' own levels are not read.
        PrepareSearchImages(rat.leds[A]);
        for (int32_t s = 0; s < n; ++s) {
            rat.leds[ledSlot[s]].found = false;
            // The others skip PrepareSearchImages, so they take over the resolution that it chose
            // for the first LED.
            rat.leds[ledSlot[s]].halfResolution = rat.leds[A].halfResolution;
        }
        // Contour slot 0 holds the blobs of the shared search, whichever LED comes first. Two LEDs
        // keep two blobs and three keep three.
        CollectCandidates(rat, A, 0, n == 2 ? 2 : 3);
        AssignCandidates(rat, n == 2 ? 2 : 3);
    } else {
        for (int32_t s = 0; s < n; ++s) {
            const int32_t L = ledSlot[s];
            // The search images belong to the resolution, not to the LED, so the next LED
            // overwrites them. Its candidates, colours included, must therefore be measured before
            // the loop goes on. Three LEDs with three blobs each make at most nine candidates.
            PrepareSearchImages(rat.leds[L]);
            CollectCandidates(rat, L, L, 3);
        }
        AssignCandidates(rat, 3);
    }
    ConvertHalfContours();
    DrawLedContours(rat);
    if (ws.drawOverlays)
        ws.MaskOverlayWithArena(rat.arena);

    // Every LED sees the same ring capacity; it follows the setting after the last.
    const int32_t capacity = RingCapacity(ws);
    // Contours are drawn and positions stored before this loop, which lets the shared code do the
    // per-object bookkeeping and call RecordSiblingDistances back for the LED it is working on.
    ObjectGroup group = LedGroup(rat);
    for (int32_t i = 0; i < kLedCount; ++i) {
        if (!rat.leds[i].active)
            continue;
        SetRingCapacity(ws, capacity);
        UpdateTrackedObject(ws, *frame, rat.arena, group, i, m_settings.singleAnimal,
                            [this, &rat](int32_t k) { RecordSiblingDistances(rat, k); });
    }
    SyncRingCapacity(ws);
    UpdateAverageCentre(ws, rat, group, rat.avcg.ledSelected);
    // The LEDs' contour pointers lead into these slots, so they are cleared together with the
    // release and none outlives its contour.
    ws.ReleaseContourSlots();
    for (ZQM_LED& l : rat.leds)
        l.contour = nullptr;
}

// Builds the contour input for one LED's window: a weighted grey image, cut at the LED's threshold
// and bright level and limited by the arena mask. The images are shared by all LEDs of a
// resolution and hold just the latest call's result.
void ZQM_TrackingFunctionLED::PrepareSearchImages(ZQM_LED& L)
{
    TrackingWorkspace& ws = *workspace;
    L.halfResolution = ws.ChooseResolution(L);
    ZQM_TrackImages& set = ws.Set(L.halfResolution);
    const TrackArea& R = L.halfResolution ? L.half : L.full;
    for (RoiImage* img : {&set.gray, &set.smoothed, &set.objectA, &set.contourInput, &set.auxiliary,
                          &set.arenaMask})
        img->roi = R.roi;
    const cv::Rect w = set.gray.Clipped();
    if (w.empty() || set.colour.mat.empty())
        return;
    GreyPass pass;
    for (int i = 0; i < 3; ++i)
        pass.weights[i] = grayWeights[i];
    pass.keepGrey = true;
    pass.low = L.threshold;
    cv::Mat colour = set.colour.mat(w), gray = set.gray.mat(w), obj = set.objectA.mat(w);
    cv::Mat copy = set.contourInput.mat(w), mask = set.arenaMask.mat(w);
    const cv::Mat* maskIn = ws.maskPresent ? &mask : nullptr;
    // Without the filter a single pass over the pixels does everything, including the copy for the
    // contour search.
    if (!m_settings.useDetailFilter) {
        pass.high = L.brightLevel;
        RunGreyPass(colour, gray, &obj, maskIn, &copy, pass);
        return;
    }
    // With the filter the bright level, mask and copy wait. Erosion and then dilation drop specks
    // too small to survive and restore the rest to roughly their size; cutting or masking first
    // would make the erosion eat into the blobs along those new edges.
    pass.high = 255;
    RunGreyPass(colour, gray, &obj, nullptr, nullptr, pass);
    ErodeWindow(obj, obj, 1);
    DilateWindow(obj, obj, 1);
    RunCutMaskCopy(obj, L.brightLevel, maskIn, copy);
}

// Finds the contours of the images PrepareSearchImages has just made and measures the best of
// them. The index of the slot may differ from that of the LED, as in the shared search. At most 3
// may be asked for, the size of best.
void ZQM_TrackingFunctionLED::CollectCandidates(ZQM_OneRat& rat, int32_t led, int32_t slotIndex,
                                                int32_t keep)
{
    TrackingWorkspace& ws = *workspace;
    ZQM_LED& L = rat.leds[led];
    L.found = false;
    ZQM_TrackImages& set = ws.Set(L.halfResolution);
    const TrackArea& R = L.halfResolution ? L.half : L.full;
    ContourSlot& slot = ws.contourSlots[slotIndex];
    cv::Mat input = set.contourInput.Window();
    slot.Find(input);
    slot.halfResolution = L.halfResolution;
    // A contour found at full resolution stays in window coordinates and needs the window's corner
    // when it is drawn. One found at half resolution receives its corner while it is scaled up in
    // ConvertHalfContours, so its drawing offset is 0.
    slot.offsetX = L.halfResolution ? 0 : L.full.windowX;
    slot.offsetY = L.halfResolution ? 0 : L.full.windowY;
    slot.halfOffsetX = L.halfResolution ? L.half.windowX : 0;
    slot.halfOffsetY = L.halfResolution ? L.half.windowY : 0;
    int32_t best[3];
    const int32_t kept = RankContours(slot, R.minArea, R.maxArea, keep, best);
    MeasureCandidates(L, slot, best, kept);
}

// Turns the ranked contours into candidates with centre, size, area and mean colour. Centres are
// in full resolution, while size, area and offsets stay in the resolution searched, which
// TakeCandidate sorts out through halfResolution.
void ZQM_TrackingFunctionLED::MeasureCandidates(ZQM_LED& L, ContourSlot& slot,
                                                const int32_t* contours, int32_t count)
{
    TrackingWorkspace& ws = *workspace;
    const bool half = L.halfResolution;
    ZQM_TrackImages& set = ws.Set(half);
    const TrackArea& R = half ? L.half : L.full;
    const int32_t large = LargeBlobArea();
    const ZQM_VisualizStruct& row = ws.Row();
    for (int32_t k = 0; k < count; ++k) {
        const int32_t ci = contours[k];
        const std::vector<cv::Point>& c = slot.contours[size_t(ci)];
        const cv::Moments m = cv::moments(c, false);
        const cv::Rect box = cv::boundingRect(c);
        const double m00 = std::fabs(m.m00);
        float x = 0, y = 0;
        // A contour without area, such as a single point, has no moment centre. It keeps 0, 0 here
        // and is dropped by the area test further down.
        if (m.m00 != 0) {
            x = float(m.m10 / m.m00 + R.windowX);
            y = float(m.m01 / m.m00 + R.windowY);
        }
        // With a limit of 4800, a blob of 1300 pixels in the half image counts as 5200 and is
        // large. Large blobs keep the moment centre and save the weighted pass; smaller ones get
        // the weighted centre unless one of its coordinates is 0.
        const bool isLarge = half ? 4.0 * m00 > large : m00 > large;
        if (!isLarge) {
            float wx = 0, wy = 0;
            ws.WeightedCentroid(set, R, slot, ci, box, std::max(L.threshold - 1, 0), wx, wy);
            if (wx != 0 && wy != 0) {
                x = wx;
                y = wy;
            }
        }
        // The window corner was added in half pixels, so doubling comes last: corner 50 plus 10
        // inside the window is 60, and 120 in the full frame.
        if (half) {
            x *= 2;
            y *= 2;
        }
        // The LED serves as scratch space for the fit. The result is copied into the candidate
        // below, because this blob may end up with another LED; TakeCandidate writes the winner's
        // values back.
        if (ws.drawOverlays && (row.showContour || row.fillContour) && m00 >= large) {
            L.drawAsEllipse = true;
            ws.FitEllipse(L, c);
        } else {
            L.drawAsEllipse = false;
        }
        // Overlapping windows can deliver the same blob twice. Both axes must agree within
        // duplicateDistance: with 5, centres (100, 100) and (104, 97) are one blob, (100, 100) and
        // (106, 100) are two. The one found first stays.
        bool duplicate = false;
        for (int32_t j = 0; j < candidateCount && !duplicate; ++j)
            duplicate = std::fabs(candidates[j].x - x) <= duplicateDistance &&
                        std::fabs(candidates[j].y - y) <= duplicateDistance;
        if (duplicate || !(m00 > 0) || candidateCount >= 9)
            continue;
        LedCandidate& cand = candidates[candidateCount++];
        // This is a pointer, not a copy, so the slot must keep its contours until the frame is
        // finished.
        cand.contour = &c;
        cand.x = x;
        cand.y = y;
        cand.size = std::max(box.width, box.height);
        cand.area = m00;
        cand.ellipseMajor = L.ellipseMajor;
        cand.ellipseMinor = L.ellipseMinor;
        cand.ellipseAngle = L.ellipseAngle;
        cand.ellipseValid = L.ellipseValid;
        cand.drawAsEllipse = L.drawAsEllipse;
        cand.halfResolution = half;
        cand.offsetX = R.windowX;
        cand.offsetY = R.windowY;
        MeasureCandidateColor(set, R, slot, ci, box, cand);
        const float* mc = cand.meanColor;
        cand.colorMagnitude = std::sqrt(mc[0] * mc[0] + mc[1] * mc[1] + mc[2] * mc[2]);
        // A black mean has length 0 and yields NaN directions. Its angle to any LED is then NaN,
        // loses every comparison, and the blob stays unassigned.
        for (int i = 0; i < 3; ++i)
            cand.colorDirection[i] = mc[i] / cand.colorMagnitude;
    }
}

// Averages the colour image over the pixels inside one contour, which is drawn filled into the
// spare image as a mask. Contour, box and mask all use coordinates relative to the window.
void ZQM_TrackingFunctionLED::MeasureCandidateColor(ZQM_TrackImages& set, const TrackArea& R,
                                                    ContourSlot& slot, int32_t contourIndex,
                                                    const cv::Rect& box, LedCandidate& c)
{
    c.meanColor[0] = c.meanColor[1] = c.meanColor[2] = 0;
    set.spare.roi = R.roi;
    const cv::Rect window = set.spare.Clipped();
    // The box is limited to the clipped window so that the image views below stay inside their
    // images; if nothing is left, the mean colour remains 0.
    const cv::Rect inWindow = box & cv::Rect(0, 0, window.width, window.height);
    if (inWindow.empty())
        return;
    // Only the blob's box is cleared and measured: the mask is 0 elsewhere.
    cv::Mat spare = set.spare.mat(window);
    spare(inWindow).setTo(0);
    cv::drawContours(spare, slot.contours, contourIndex, cv::Scalar(255), cv::FILLED, cv::LINE_8);
    // The colour frame's first three bytes are what the three-channel image
    // holds (blue, green, red); the mean is taken over them directly.
    const cv::Scalar mean = cv::mean(set.colour.mat(window)(inWindow), spare(inWindow));
    c.meanColor[0] = float(mean[2]);
    c.meanColor[1] = float(mean[1]);
    c.meanColor[2] = float(mean[0]);
}

// Hands blobs to LEDs in three steps: rank the candidates by area, fill the roles, then take the
// cheapest pairing. Switched-off LEDs take part as decoys, so a blob that resembles one of them is
// not forced on an active LED.
void ZQM_TrackingFunctionLED::AssignCandidates(ZQM_OneRat& rat, int32_t keep)
{
    const int32_t n = activeLedCount;
    int32_t ranked[3] = {-1, -1, -1};
    double area[3] = {-1, -1, -1};
    keep = std::clamp(keep, 1, 3);
    for (int32_t i = 0; i < candidateCount; ++i) {
        // Insertion into a short sorted list. Areas 40, 90, 60 with two places give ranked 0, then
        // 1 0, then 1 2. Equal areas keep the order in which they were found.
        for (int32_t r = 0; r < keep; ++r) {
            if (candidates[i].area > area[r]) {
                for (int32_t k = keep - 1; k > r; --k) {
                    area[k] = area[k - 1];
                    ranked[k] = ranked[k - 1];
                }
                area[r] = candidates[i].area;
                ranked[r] = i;
                break;
            }
        }
    }
    int32_t k = 0;
    while (k < keep && ranked[k] >= 0)
        ++k;
    // With only LED 1 active the roles become 1, -1, -1, 0, 2: A is LED 1, X is LED 0 and Y is LED
    // 2. The table rows for two active LEDs use X but not Y, and those for three use neither.
    int32_t role[5] = {-1, -1, -1, -1, -1};
    for (int32_t s = 0; s < n && s < 3; ++s)
        role[s] = ledSlot[s];
    // The count was taken when the LEDs were last switched; the frame may
    // see more of them switched off than it leaves roles for.
    int32_t inactive = 0;
    for (int32_t i = 0; i < kLedCount && kX + inactive <= kY; ++i)
        if (!rat.leds[i].active)
            role[kX + inactive++] = i;
    // All LEDs start as lost, so whoever receives no blob below stays lost for this frame.
    for (int32_t s = 0; s < n; ++s)
        rat.leds[ledSlot[s]].found = false;
    if (k == 0 || n < 1 || n > 3)
        return;
    auto angle = [&](int32_t r, int32_t cand) {
        return ColorAngle(candidates[ranked[cand]], rat.leds[role[r]]);
    };
    // A single blob goes to the role with the strictly smallest angle. A tie, a NaN, or an
    // inactive LED in front leaves the blob with nobody.
    if (k == 1) {
        int32_t winner = -1;
        if (n == 1) {
            if (angle(kA, 0) < angle(kX, 0) && angle(kA, 0) < angle(kY, 0))
                winner = kA;
        } else if (n == 2) {
            const double a = angle(kA, 0), b = angle(kB, 0), x = angle(kX, 0);
            if (a < b && a < x)
                winner = kA;
            else if (b < a && b < x)
                winner = kB;
        } else {
            const double a = angle(kA, 0), b = angle(kB, 0), c = angle(kC, 0);
            if (a < b && a < c)
                winner = kA;
            else if (b < a && b < c)
                winner = kB;
            else if (c < a && c < b)
                winner = kC;
        }
        if (winner >= 0) {
            ZQM_LED& L = rat.leds[role[winner]];
            L.found = true;
            TakeCandidate(L, candidates[ranked[0]]);
        }
        return;
    }
    const auto& table = kHypotheses[k - 2][n - 1];
    // An angle is at most 180, so three sum to 540 at most and any real sum beats the start value.
    // A sum containing NaN never does, which rules that hypothesis out.
    double best = 1000;
    int32_t winner = -1;
    for (int32_t h = 0; h < 6; ++h) {
        double sum = 0;
        // Example with two active LEDs and two blobs: if A to blob 0 costs 10, B to blob 1 costs
        // 70 and X to blob 1 costs 20, then A with X wins at 30 against 80, and B stays lost.
        for (int32_t p = 0; p < k; ++p)
            sum += angle(table[h][p].role, table[h][p].candidate);
        assignmentCost[h] = sum;
        if (sum < best) {
            best = sum;
            winner = h;
        }
    }
    if (winner < 0)
        return;
    for (int32_t p = 0; p < k; ++p) {
        const Pair& pair = table[winner][p];
        if (pair.role >= n)
            continue;  // paired with an inactive slot: dropped
        ZQM_LED& L = rat.leds[role[pair.role]];
        L.found = true;
        TakeCandidate(L, candidates[ranked[pair.candidate]]);
    }
}

// Copies a won blob into the LED and keeps its full and half resolution records in step, whichever
// of them was searched.
void ZQM_TrackingFunctionLED::TakeCandidate(ZQM_LED& L, const LedCandidate& c)
{
    for (int i = 0; i < 3; ++i)
        L.measuredColorDirection[i] = c.colorDirection[i];
    L.measuredColorMagnitude = c.colorMagnitude;
    L.contour = const_cast<std::vector<cv::Point>*>(c.contour);
    L.ellipseMajor = c.ellipseMajor;
    L.ellipseMinor = c.ellipseMinor;
    L.ellipseAngle = c.ellipseAngle;
    L.ellipseValid = c.ellipseValid;
    L.drawAsEllipse = c.drawAsEllipse;
    // With jitter detection a move no longer than the threshold, which depends on the full
    // resolution area, leaves the old position standing. Size, area and contour are still renewed.
    bool keep = false;
    if (L.useJitterDetection && L.foundBefore) {
        const double d = TrackingWorkspace::JitterThreshold(c.halfResolution ? 4.0 * c.area : c.area);
        keep = std::hypot(double(c.x) - L.full.x, double(c.y) - L.full.y) <= d;
    }
    if (!keep) {
        L.full.x = c.x;
        L.full.y = c.y;
        L.full.point = PackCentre(c.x, c.y);
        L.half.x = c.x / 2;
        L.half.y = c.y / 2;
        L.half.point = PackCentre(L.half.x, L.half.y);
    }
    // Lengths differ by 2 and areas by 4 between the records: size 20 and area 300 in the half
    // image become 40 and 1200 in the full one.
    if (!c.halfResolution) {
        L.full.objectSize = c.size;
        L.full.objectArea = static_cast<int32_t>(c.area);
        L.half.objectSize = c.size / 2;
        L.half.objectArea = static_cast<int32_t>(c.area * 0.25);
        L.contourOffsetX = c.offsetX;
        L.contourOffsetY = c.offsetY;
    } else {
        L.half.objectSize = c.size;
        L.half.objectArea = static_cast<int32_t>(c.area);
        L.full.objectSize = 2 * c.size;
        L.full.objectArea = static_cast<int32_t>(c.area * 4);
        L.contourOffsetX = 0;
        L.contourOffsetY = 0;
        // Scaling puts the contour into full frame coordinates, window corner included, which is
        // why the offsets above are 0.
        if (!L.drawAsEllipse)
            workspace->ScaleContourToFull(L, c.offsetX, c.offsetY);
    }
}

// Needed only when all contours are filled on the overlay, and it has to run before
// DrawLedContours. Slots without storage took no part in this frame and are passed over.
void ZQM_TrackingFunctionLED::ConvertHalfContours()
{
    TrackingWorkspace& ws = *workspace;
    if (!ws.drawOverlays || !ws.Row().fillAllContours)
        return;
    for (ContourSlot& s : ws.contourSlots)
        if (s.storage && s.halfResolution)
            ws.ScaleSlotToFull(s, s.halfOffsetX, s.halfOffsetY);
}

void ZQM_TrackingFunctionLED::DrawLedContours(ZQM_OneRat& rat)
{
    TrackingWorkspace& ws = *workspace;
    if (!ws.drawOverlays)
        return;
    // Clearing comes first, then the contours of all blobs, and the LEDs' own contours last so
    // that they lie on top.
    ws.ClearOverlay();
    for (int32_t i = 0; i < kLedCount; ++i)
        if (rat.leds[i].active)
            ws.DrawAllContours(rat.leds[i], ws.contourSlots[i]);
    for (ZQM_LED& l : rat.leds)
        if (l.active && l.found)
            ws.DrawContour(l);
}

// Called back by UpdateTrackedObject for one LED: adds its track point, moves the zones tied to it
// and draws its marks. Distances are measured between full resolution centres, so (100, 100) and
// (130, 140) are 50 apart, and the maximum only grows here.
void ZQM_TrackingFunctionLED::RecordSiblingDistances(ZQM_OneRat& rat, int32_t i)
{
    TrackingWorkspace& ws = *workspace;
    ZQM_LED& L = rat.leds[i];
    ws.AddTrackPoint(L, L.full.point, *frame, rat.arena);
    MoveDynamicZones(ws, rat.arena, L, i, false);
    ws.DrawObjectMarks(L, *frame, rat.arena, false);
    if (!m_settings.singleAnimal)
        return;
    for (int32_t j = 0; j < kLedCount; ++j) {
        const float d = float(std::hypot(double(L.full.x) - rat.leds[j].full.x,
                                         double(L.full.y) - rat.leds[j].full.y));
        L.siblingDistance[j] = d;
        if (d > L.maxSiblingDistance)
            L.maxSiblingDistance = d;
    }
}

// Replays an LED frame from stored data without searching, then redoes average centre, connections
// and ring capacity as the live path does. The overlay is cleared here because DrawLedContours
// does not run.
void ZQM_TrackingFunctionLED::ProcessStoredFrame(ZQM_OneRat& rat)
{
    if (workspace == nullptr || frame == nullptr)
        return;
    TrackingWorkspace& ws = *workspace;
    ws.ClearOverlay();
    ObjectGroup group = LedGroup(rat);
    ReplayStoredObjects(ws, *frame, rat, group);
    UpdateAverageCentre(ws, rat, group, rat.avcg.ledSelected);
    if (ws.drawOverlays && ws.Row().showConnections)
        DrawConnections(ws, connections, group);
    SyncRingCapacity(ws);
}
