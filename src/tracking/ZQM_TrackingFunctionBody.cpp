/*
 * Finds the body in each frame as the largest contour in a search window and moves that window
 * along with it. ProcessFrame picks full or half resolution, segments the window into a binary
 * object image, selects the contour, draws the overlay and lets FinishFrame update velocity and
 * window for the next frame. The work is done at one resolution and then copied to the other, so
 * that either can be used next. With the motion measure on, two object images take turns, so the
 * previous silhouette survives for comparison. A workspace and a frame must be set before either
 * processing method does anything.
 */
#include "tracking/ZQM_TrackingFunctionBody.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "arena/ZQM_Arena.h"
#include "tracking/TrackPixelOps.h"
#include "tracking/TrackerCommon.h"
#include "tracking/ZQM_VisualizStruct.h"
#include "imaging/ZQM_Frame.h"

// Scales the state of the resolution just tracked to the other one; m is 2 from half to full and
// 0.5 from full to half, so a centre of (100, 60) at half becomes (200, 120). O.windowSize is used
// but not scaled here, so the caller must have set it already.
void CopyToOtherResolution(TrackingWorkspace& ws, const TrackArea& R, TrackArea& O, float m,
                           const ZQM_Arena* arena, bool otherIsHalf)
{
    O.x = m * R.x;
    O.y = m * R.y;
    O.point = PackCentre(O.x, O.y);
    O.prevX = m * R.prevX;
    O.prevY = m * R.prevY;
    O.prevPoint = PackCentre(O.prevX, O.prevY);
    // A velocity not measured yet stays "not measured" at the other scale.
    auto scaled = [m](float v) { return v > kNoVelocity ? m * v : kNoVelocity; };
    O.vx = scaled(R.vx);
    O.vy = scaled(R.vy);
    O.measuredVx = scaled(R.measuredVx);
    O.measuredVy = scaled(R.measuredVy);
    ws.PlaceWindow(O, O.point, O.prevPoint, O.windowSize, arena, otherIsHalf);
}

// Null detaches the workspace. Otherwise both resolutions start again with objectA as the image to
// write.
void ZQM_TrackingFunctionBody::SetWorkspace(TrackingWorkspace* ws)
{
    workspace = ws;
    if (ws) {
        ws->ReleaseContourSlots();
        ws->full.object = &ws->full.objectA;
        ws->half.object = &ws->half.objectA;
    }
}

bool ZQM_TrackingFunctionBody::NeedsHalfResolution(const ZQM_OneRat& rat) const
{
    return workspace ? workspace->ChooseResolution(rat.body) : false;
}

// With both image pointers null, the next motion measure has nothing to compare and comes out as
// 0.
void ZQM_TrackingFunctionBody::ResetContourState()
{
    if (workspace) {
        workspace->full.Reset();
        workspace->half.Reset();
        workspace->full.object = &workspace->full.objectA;
        workspace->half.object = &workspace->half.objectA;
    }
    currentObjectImage = nullptr;
    previousObjectImage = nullptr;
}

void ZQM_TrackingFunctionBody::Reset()
{
    m_settings.contourTreatment = 0;
    m_settings.detailFilterLevel = 0;
    m_settings.closeContourLevel = 0;
    m_settings.backgroundType = 0;
    m_settings.useBackground = false;
    m_settings.motionMeasureOn = false;
    ResetContourState();
}

// The area is kept in full-resolution pixels even when tracking at half, so it can be compared
// with the frame directly: at 640 x 480 the body must exceed 76800 pixels.
bool ZQM_TrackingFunctionBody::IsBodyLargerThanQuarterFrame(const ZQM_OneRat& rat) const
{
    if (!rat.body.found || frame == nullptr)
        return false;
    return rat.body.full.objectArea > (frame->width * frame->height) / 4;
}

void ZQM_TrackingFunctionBody::ProcessFrame(ZQM_OneRat& rat)
{
    if (workspace == nullptr || !workspace->IsAllocated() || frame == nullptr)
        return;
    TrackingWorkspace& ws = *workspace;
    ZQM_WholeBody& body = rat.body;
    body.halfResolution = NeedsHalfResolution(rat);
    const bool half = body.halfResolution;
    ZQM_TrackImages& set = ws.Set(half);
    const TrackArea& R = half ? body.half : body.full;

    // Until a background has been loaded, the plain grey threshold is used even if background use
    // is switched on.
    if (m_settings.useBackground && m_settings.backgroundLoaded)
        SegmentWithBackground(set, R, body);
    else
        Segment(set, R, body);
    SelectContour(rat, half);

    if (ws.drawOverlays) {
        ws.ClearOverlay();
        // The accepted contour is drawn after the others so that it ends up on top, and the arena
        // mask comes last so that it cuts both.
        ws.DrawAllContours(body, ws.contourSlots[0]);
        if (body.found)
            ws.DrawContour(body);
        ws.MaskOverlayWithArena(rat.arena);
    }
    FinishFrame(rat, half);
    // The contour points into a slot of the workspace, so the pointer must not outlive the
    // release.
    ws.ReleaseContourSlots();
    body.contour = nullptr;
}

void ZQM_TrackingFunctionBody::Segment(ZQM_TrackImages& set, const TrackArea& R,
                                       const ZQM_WholeBody& body)
{
    for (RoiImage* img : {&set.gray, &set.smoothed, &set.temporary, set.object, &set.auxiliary,
                          &set.contourInput, &set.arenaMask})
        img->roi = R.roi;
    // The whole image is cleared, not just the window, because ComputeMotionMeasure also reads the
    // area of the other frame's window. Old pixels left there would count as motion.
    if (m_settings.motionMeasureOn)
        set.object->mat.setTo(0);
    const cv::Rect w = set.gray.Clipped();
    if (w.empty() || set.colour.mat.empty())
        return;
    GreyPass pass;
    for (int i = 0; i < 3; ++i)
        pass.weights[i] = grayWeights[i];
    const int32_t t = body.threshold;
    // Type 0 selects dark pixels, any other type light ones. A threshold of 128 gives 0..126 or
    // 129..255; at 255 both ranges are empty.
    if (m_settings.backgroundType == 0) {
        pass.low = 0;
        pass.high = 254 - t;
    } else {
        pass.low = t + 1;
        pass.high = 255;
    }
    cv::Mat colour = set.colour.mat(w), gray = set.gray.mat(w), obj = set.object->mat(w);
    cv::Mat copy = set.contourInput.mat(w), mask = set.arenaMask.mat(w);
    const bool treated = (m_settings.contourTreatment == 1 && m_settings.closeContourLevel > 0) ||
                         (m_settings.contourTreatment == 2 && m_settings.detailFilterLevel > 0) ||
                         (m_settings.contourTreatment == 3 && m_settings.closeContourLevel > 0);
    // Without contour treatment, one pass can threshold, mask and copy together. With it, mask and
    // copy must wait, because dilation can push pixels back across the arena edge.
    if (!treated) {
        RunGreyPass(colour, gray, &obj, workspace->maskPresent ? &mask : nullptr, &copy, pass);
        return;
    }
    RunGreyPass(colour, gray, &obj, nullptr, nullptr, pass);
    TreatContours(set, w);
    MaskAndCopy(set, w);
}

void ZQM_TrackingFunctionBody::TreatContours(ZQM_TrackImages& set, const cv::Rect& w)
{
    cv::Mat obj = set.object->mat(w);
    const int32_t L = m_settings.closeContourLevel;
    switch (m_settings.contourTreatment) {
    case 1:
        if (L > 0) {
            // Dilating before eroding closes gaps and small holes while roughly keeping the
            // outline.
            DilateWindow(obj, obj, L);
            ErodeWindow(obj, obj, L);
        }
        break;
    case 2:
        ErodeWindow(obj, obj, m_settings.detailFilterLevel);
        break;
    case 3:
        if (L > 0) {
            cv::Mat tmp = set.temporary.mat(w);
            // Erosion removes thin parts, and the larger dilation grows the rest beyond its old
            // edge (level 3 erodes by 3, dilates by 7). The AND with the untouched object then
            // restores the original outline without the thin parts, which is why a separate image
            // is needed.
            ErodeWindow(obj, tmp, L);
            DilateWindow(tmp, tmp, L + 4);
            cv::bitwise_and(obj, tmp, obj);
        }
        break;
    default:
        break;
    }
}

void ZQM_TrackingFunctionBody::MaskAndCopy(ZQM_TrackImages& set, const cv::Rect& w)
{
    cv::Mat obj = set.object->mat(w);
    if (workspace->maskPresent) {
        cv::Mat mask = set.arenaMask.mat(w);
        cv::bitwise_and(obj, mask, obj);
    }
    cv::Mat copy = set.contourInput.mat(w);
    // The contour search gets its own copy, so the object image stays available for the motion
    // measure. The window must already match in size and type, or copyTo would allocate new memory
    // and leave contourInput unchanged.
    obj.copyTo(copy);
}

void ZQM_TrackingFunctionBody::SegmentWithBackground(ZQM_TrackImages& set, const TrackArea& R,
                                                     const ZQM_WholeBody& body)
{
    for (RoiImage* img : {&set.gray, &set.smoothed, &set.temporary, set.object, &set.auxiliary,
                          &set.contourInput, &set.arenaMask, &set.difference})
        img->roi = R.roi;
    if (m_settings.motionMeasureOn)
        set.object->mat.setTo(0);
    const cv::Rect w = set.gray.Clipped();
    if (w.empty() || set.colour.mat.empty() || set.background.mat.empty())
        return;
    // Pixels the filter below does not reach, such as the two outermost rows and columns of the
    // image, stay 0 and so never pass a threshold of 0 or more.
    set.smoothed.mat(w).setTo(0);
    // An absolute difference responds to a body lighter or darker than the background, so
    // backgroundType plays no part here.
    cv::absdiff(set.colour.mat, set.background.mat, set.difference.mat);
    // The grey image also covers the two pixels around the window that the
    // 5 x 5 filter reads.
    const cv::Rect bounds(0, 0, set.width, set.height);
    const cv::Rect grown = cv::Rect(w.x - 2, w.y - 2, w.width + 4, w.height + 4) & bounds;
    GreyPass pass;
    for (int i = 0; i < 3; ++i)
        pass.weights[i] = grayWeights[i];
    cv::Mat diff = set.difference.mat(grown), grayGrown = set.gray.mat(grown);
    RunGreyPass(diff, grayGrown, nullptr, nullptr, nullptr, pass);

    const int x0 = std::max(w.x, 2), x1 = std::min(w.x + w.width - 1, set.width - 3);
    const int y0 = std::max(w.y, 2), y1 = std::min(w.y + w.height - 1, set.height - 3);
    const cv::Mat* source = &set.gray.mat;
    // If fewer than 5 pixels remain in either direction, the unsmoothed difference is thresholded
    // instead.
    if (x1 - x0 + 1 >= 5 && y1 - y0 + 1 >= 5) {
        static const float kKernel[25] = {2,  7,  12, 7,  2,  7,  31, 52, 31, 7,  12, 52, 127,
                                          52, 12, 7,  31, 52, 31, 7,  2,  7,  12, 7,  2};
        cv::Mat kernel(5, 5, CV_32F, const_cast<float*>(kKernel));
        const cv::Rect r(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
        cv::Mat dst = set.smoothed.mat(r);
        // The weights add up to 571, so the division keeps an even area at its grey level. OpenCV
        // reads neighbours outside a sub-matrix from the parent image, which is why the grey pass
        // covered the grown window.
        cv::filter2D(set.gray.mat(r), dst, CV_8U, kernel / 571.0, cv::Point(-1, -1), 0,
                     cv::BORDER_REPLICATE);
        source = &set.smoothed.mat;
    }
    cv::Mat obj = set.object->mat(w);
    cv::threshold((*source)(w), obj, body.threshold, 255, cv::THRESH_BINARY);
    TreatContours(set, w);
    MaskAndCopy(set, w);
}

void ZQM_TrackingFunctionBody::SelectContour(ZQM_OneRat& rat, bool half)
{
    TrackingWorkspace& ws = *workspace;
    ZQM_WholeBody& body = rat.body;
    ZQM_TrackImages& set = ws.Set(half);
    TrackArea& R = half ? body.half : body.full;
    body.found = false;
    ContourSlot& slot = ws.contourSlots[0];
    cv::Mat input = set.contourInput.Window();
    slot.Find(input);
    slot.halfResolution = half;
    // At half resolution the full offsets stay 0, since the window position is handed to
    // ScaleContourToFull instead.
    slot.offsetX = half ? 0 : body.full.windowX;
    slot.offsetY = half ? 0 : body.full.windowY;
    slot.halfOffsetX = half ? body.half.windowX : 0;
    slot.halfOffsetY = half ? body.half.windowY : 0;

    int32_t candidate = -1;
    int32_t best = -1;
    for (int32_t i = slot.first; i >= 0; i = slot.Next(i)) {
        // The oriented area is signed by the contour's direction, hence fabs. With a minArea of 0
        // or more, a contour without area cannot be chosen, so m00 is not zero in the centre
        // calculation below.
        const double a = std::fabs(cv::contourArea(slot.contours[size_t(i)], true));
        if (a > best && a > R.minArea) {
            candidate = i;
            best = static_cast<int32_t>(a);
        }
    }
    const ZQM_VisualizStruct& row = ws.Row();
    if (candidate < 0) {
        body.found = false;
        currentObjectImage = nullptr;
    } else {
        std::vector<cv::Point>& c = slot.contours[size_t(candidate)];
        bodyBox = cv::boundingRect(c);
        R.objectSize = std::max(bodyBox.width, bodyBox.height);
        if (half)
            body.full.objectSize = 2 * body.half.objectSize;
        const cv::Moments m = cv::moments(c, false);
        const double m00 = std::fabs(m.m00);
        const float cx = float(m.m10 / m.m00 + R.windowX);
        const float cy = float(m.m01 / m.m00 + R.windowY);
        bool keep = false;
        // A centre that moved no further than the threshold keeps its old value, so FinishFrame
        // gets a velocity of 0, while size, area and contour are still updated. The comparison is
        // made in full-resolution units: at half, a centre at x = 100.5 counts as 201 and the area
        // is multiplied by 4.
        if (body.useJitterDetection && body.foundBefore) {
            const double d = TrackingWorkspace::JitterThreshold(half ? 4.0 * m00 : m00);
            const double fx = half ? 2.0 * cx : cx, fy = half ? 2.0 * cy : cy;
            keep = std::hypot(fx - body.full.x, fy - body.full.y) <= d;
        }
        if (!keep) {
            if (half) {
                body.half.x = cx;
                body.half.y = cy;
                body.half.point = PackCentre(cx, cy);
                body.full.x = 2 * cx;
                body.full.y = 2 * cy;
                body.full.point = PackCentre(body.full.x, body.full.y);
            } else {
                body.full.x = cx;
                body.full.y = cy;
                body.full.point = PackCentre(cx, cy);
                body.half.x = cx / 2;
                body.half.y = cy / 2;
                body.half.point = PackCentre(body.half.x, body.half.y);
            }
        }
        body.found = true;
        if (half) {
            body.half.objectArea = static_cast<int32_t>(m00);
            // Halving both axes quarters the area: 300 pixels at half stand for 1200 at full.
            body.full.objectArea = 4 * body.half.objectArea;
        } else {
            body.full.objectArea = static_cast<int32_t>(m00);
            body.half.objectArea = static_cast<int32_t>(m00 * 0.25);
        }
        if (m_settings.motionMeasureOn) {
            // The image just written becomes the current one and the next frame writes to the
            // other, so this one is still intact when it is the previous image.
            currentObjectImage = set.object;
            set.object = set.object == &set.objectA ? &set.objectB : &set.objectA;
        }
        body.contour = &c;
        body.contourOffsetX = half ? 0 : body.full.windowX;
        body.contourOffsetY = half ? 0 : body.full.windowY;
        if (half)
            ws.ScaleContourToFull(body, body.half.windowX, body.half.windowY);
    }
    if (half && ws.drawOverlays && row.fillAllContours)
        ws.ScaleSlotToFull(slot, body.half.windowX, body.half.windowY);
}

// Relates the pixels that changed between two silhouettes to the pixels covered by either. With
// 200 changed out of 2000 the result is 102 on a scale up to 1023. Identical silhouettes give 1,
// because 0 is kept for no measurement: an image is absent, a window is empty, the image widths
// differ after a change of resolution, or neither silhouette has a pixel.
void ZQM_TrackingFunctionBody::ComputeMotionMeasure(ZQM_TrackImages& set)
{
    RoiImage* prev = previousObjectImage;
    RoiImage* cur = currentObjectImage;
    if (!prev || !cur || prev->Clipped().empty() || cur->Clipped().empty() ||
        prev->mat.cols != cur->mat.cols) {
        motionMeasure = 0;
        return;
    }
    const cv::Rect window = cur->roi;
    const cv::Rect region = (prev->roi | cur->roi) & cv::Rect(0, 0, cur->mat.cols, cur->mat.rows);
    prev->roi = cur->roi = set.orImage.roi = set.xorImage.roi = region;
    cv::Mat orW = set.orImage.mat(region), xorW = set.xorImage.mat(region);
    cv::bitwise_or(prev->mat(region), cur->mat(region), orW);
    cv::bitwise_xor(prev->mat(region), cur->mat(region), xorW);
    const int u = cv::countNonZero(orW);
    const int x = cv::countNonZero(xorW);
    if (u > 0) {
        const double ratio = std::min(double(x) / double(u), 1.0);
        const int v = static_cast<int>(ratio * 1023.0);
        motionMeasure = int16_t(v == 0 ? 1 : v);
    } else {
        motionMeasure = 0;
    }
    // This image is the previous one in the next frame, so it must get back its own window instead
    // of the joined region.
    cur->roi = window;
}

// Needs a nonzero framePeriod, because velocities are the change of position divided by it.
void ZQM_TrackingFunctionBody::FinishFrame(ZQM_OneRat& rat, bool half)
{
    TrackingWorkspace& ws = *workspace;
    ZQM_WholeBody& body = rat.body;
    const ZQM_Arena* arena = rat.arena;
    TrackArea& R = half ? body.half : body.full;
    TrackArea& O = half ? body.full : body.half;
    const float m = half ? 2.0f : 0.5f;
    const float period = float(body.framePeriod);
    ws.UpdateSpeed(body);
    if (body.found) {
        ws.AddTrackPoint(body, body.full.point, *frame, arena);
        ws.DrawObjectMarks(body, *frame, arena, false);
        const int32_t minSize = half ? 10 : 20;
        const int32_t s = R.objectSize;
        // The window is 1.5 times the object's longer side, but at least 20 at full or 10 at half
        // resolution: size 40 gives 60, size 10 at full gives 15 and is raised to 20.
        int32_t L = static_cast<int32_t>(1.5 * s);
        if (s <= 0 || L < minSize)
            L = minSize;
        if (IsWindowSizeChangeLarge(R.windowSize, L))
            SetSearchWindowSize(body, half, L);
        body.lostFrames = 0;
        if (m_settings.motionMeasureOn) {
            ComputeMotionMeasure(ws.Set(half));
            previousObjectImage = currentObjectImage;
        }
        if (body.foundBefore) {
            // Window and velocity both need the previous position, so it may be overwritten only
            // after they are done.
            ws.PlaceWindow(R, R.point, R.prevPoint, R.windowSize, arena, half);
            R.vx = (R.x - R.prevX) / period;
            R.vy = (R.y - R.prevY) / period;
            R.prevX = R.x;
            R.prevY = R.y;
            R.prevPoint = R.point;
        } else {
            R.prevX = R.x;
            R.prevY = R.y;
            R.prevPoint = R.point;
            // There is no earlier position to measure from, so the current point serves as both
            // and the velocity starts at 0, which counts as known.
            ws.PlaceWindow(R, R.point, R.point, R.windowSize, arena, half);
            R.vx = R.vy = 0;
            body.foundBefore = true;
        }
    } else {
        ws.AddTrackPoint(body, kNoTrackPoint, *frame, arena);
        ws.DrawLostWindow(body);
        // SelectContour left no current image, so the measure becomes 0 here, and also in the next
        // frame with a body, as that has no previous image.
        if (m_settings.motionMeasureOn) {
            ComputeMotionMeasure(ws.Set(half));
            previousObjectImage = currentObjectImage;
        }
        auto predictAndPlace = [&]() {
            // Assumes the last velocity still holds: x = 200 at 50 pixels per second and a period
            // of 0.04 s moves to 202.
            R.x += R.vx * period;
            R.y += R.vy * period;
            R.point = PackCentre(R.x, R.y);
            ws.PlaceWindow(R, R.point, R.prevPoint, R.windowSize, arena, half);
            R.prevX = R.x;
            R.prevY = R.y;
            R.prevPoint = R.point;
        };
        if (body.foundBefore) {
            if (R.VelocityKnown())
                predictAndPlace();
            ++body.lostFrames;
            // Clearing the flag also means that a body found again is taken at its new centre
            // without the jitter test.
            body.foundBefore = false;
        } else {
            ++body.lostFrames;
            // Lost frames 1 to 5 follow the prediction if a velocity is known. From the sixth on,
            // the position is given up and set to 0.
            if (body.lostFrames > 5) {
                R.x = R.y = R.prevX = R.prevY = 0;
                R.point = R.prevPoint = 0;
                ws.PlaceWindow(R, 0, 0, R.windowSize, arena, half);
            } else if (R.VelocityKnown()) {
                if (half) {
                    // A window at its minimum size is widened, as the prediction may miss a small
                    // object. Both sizes are set because CopyToOtherResolution relies on the other
                    // one.
                    if (body.half.windowSize <= 10)
                        body.half.windowSize = 100;
                    body.full.windowSize = 2 * body.half.windowSize;
                } else {
                    if (body.full.windowSize <= 20)
                        body.full.windowSize = 200;
                    body.half.windowSize = body.full.windowSize / 2;
                }
                predictAndPlace();
            }
        }
    }
    CopyToOtherResolution(ws, R, O, m, arena, !half);
}

// Replays a position already held in body: nothing is segmented and no search window is moved.
void ZQM_TrackingFunctionBody::ProcessStoredFrame(ZQM_OneRat& rat)
{
    if (workspace == nullptr || frame == nullptr)
        return;
    TrackingWorkspace& ws = *workspace;
    ZQM_WholeBody& body = rat.body;
    ws.ClearOverlay();
    ws.UpdateSpeed(body);
    const ZQM_Arena* arena = rat.arena;
    // An arena without shapes sets no limit. Otherwise a centre outside it counts as not found,
    // which also carries over to foundBefore.
    if (body.found && arena && arena->ShapeCount() > 0 &&
        !arena->IsInside(static_cast<int32_t>(body.full.x), static_cast<int32_t>(body.full.y)))
        body.found = false;
    if (body.found) {
        ws.AddTrackPoint(body, body.full.point, *frame, arena);
        ws.DrawObjectMarks(body, *frame, arena, true);
    } else {
        ws.AddTrackPoint(body, kNoTrackPoint, *frame, arena);
    }
    body.foundBefore = body.found;
    body.full.prevX = body.full.x;
    body.full.prevY = body.full.y;
    body.full.prevPoint = body.full.point;
}
