/*
 * Provides the image buffers of one video source and the image geometry that works on them:
 * contour search, arena masks, search windows, centroids, ellipses and bitmap export. Allocate
 * sizes a full and a half resolution set, and BuildArenaMask does nothing until the full set
 * exists. Contours and their boxes are relative to the search window, so the centroid and ellipse
 * steps add the window's origin to reach image coordinates. Display settings come from a row
 * looked up by source index, with defaults standing in when there is none.
 */
#include "tracking/TrackingWorkspace.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "arena/ArenaRaster.h"
#include "arena/ZQM_Arena.h"
#include "imaging/ZeroedMemory.h"
#include "platform/ByteCodec.h"
#include "tracking/ZQM_VisualizStruct.h"

// Finds outer borders and, one level below, their holes, keeping every border point. `first` is
// the contour at which a walk over the top level starts, or -1 when there is none.
void ContourSlot::Find(cv::Mat& input, cv::Point offset)
{
    // Set even for empty input, so that ReleaseContourSlots recognises the slot as used.
    storage = true;
    contours.clear();
    hierarchy.clear();
    first = -1;
    if (input.empty())
        return;
    cv::findContours(input, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_NONE, offset);
    first = contours.empty() ? -1 : 0;
}

void ContourSlot::Release()
{
    contours.clear();
    hierarchy.clear();
    storage = false;
    first = -1;
}

TrackingWorkspace::TrackingWorkspace() { std::memset(ones, 255, sizeof ones); }

TrackingWorkspace::~TrackingWorkspace() { Release(); }

// Drops the old buffers first, so it can be called again for a new size. The half set rounds down:
// a width of 641 gives 320.
void TrackingWorkspace::Allocate(int32_t w, int32_t h, int32_t c)
{
    Release();
    full.Allocate(w, h, c);
    half.Allocate(w / 2, h / 2, c);
    wholeTrackImage = zeroed::Zeros(h, w, CV_8UC4);
    recentTrackImage = zeroed::Zeros(h, w, CV_8UC4);
    blankTrackImage = zeroed::Zeros(h, w, CV_8UC4);
    trackCounters = zeroed::Zeros(h, w, CV_16SC1);
    overlay = zeroed::Zeros(h, w, CV_8UC4);
    colourBytesPerPixel = c;
}

void TrackingWorkspace::Release()
{
    ReleaseContourSlots();
    full.Release();
    half.Release();
    wholeTrackImage.release();
    recentTrackImage.release();
    blankTrackImage.release();
    trackCounters.release();
    overlay.release();
}

void TrackingWorkspace::SetSourceIndex(int32_t index)
{
    sourceIndex = index;
    // The row is looked up once here and kept, so Row and MutableRow follow a new index only after
    // this call.
    m_row = VisualizRow(index);
}

const ZQM_VisualizStruct& TrackingWorkspace::Row() const
{
    static const ZQM_VisualizStruct kDefaults;
    return m_row ? *m_row : kDefaults;
}

// Without a row, writes land in a scratch object shared by all workspaces. Row does not read it
// and keeps returning the defaults.
ZQM_VisualizStruct& TrackingWorkspace::MutableRow()
{
    static ZQM_VisualizStruct scratch;
    return m_row ? *m_row : scratch;
}

void TrackingWorkspace::ReleaseContourSlots()
{
    for (ContourSlot& s : contourSlots)
        if (s.storage)
            s.Release();
}

void TrackingWorkspace::BuildArenaMask(const ZQM_Arena* arena)
{
    if (!full.IsAllocated())
        return;
    full.arenaMask.ResetRoi();
    full.colourMask.ResetRoi();
    full.arenaMask.mat.setTo(0);
    full.colourMask.mat.setTo(0);
    // Masks and flag are cleared before the arena is looked at, so a null arena leaves empty masks
    // and not those of the previous arena.
    maskPresent = false;
    if (arena == nullptr)
        return;
    const int32_t w = full.width, h = full.height;
    if (!arena->area.empty()) {
        CoverageGrid grid(w, h);
        const int32_t firstRow = TruncToInt(arena->areaHandles[0].y);
        const int32_t lastRow = TruncToInt(arena->areaHandles[4].y);
        std::vector<ContourVertex> reversed;
        // Outer contours are counted first, with their vertices reversed; holes follow in their
        // own order and with the last argument true. Both passes add to the same grid, which the
        // fill below reads.
        for (const AreaContour& c : arena->area) {
            if (c.hole)
                continue;
            reversed.assign(c.vertices.rbegin(), c.vertices.rend());
            CountContourCoverage(int32_t(reversed.size()), reversed.data(), firstRow, lastRow, w, h,
                                 grid, false);
        }
        for (const AreaContour& c : arena->area) {
            if (!c.hole)
                continue;
            CountContourCoverage(int32_t(c.vertices.size()), c.vertices.data(), firstRow, lastRow,
                                 w, h, grid, true);
        }
        // The colour mask takes 255 in every byte inside; the grey mask is
        // one byte of it.
        cv::Mat& cm = full.colourMask.mat;
        // The fill writes whole 32-bit pixels through one pointer, so it needs four channels and
        // rows without gaps. Otherwise both masks stay zero.
        if (cm.channels() == 4 && cm.isContinuous()) {
            PixelBuffer buffer{int32_t(cm.step[0]), reinterpret_cast<uint32_t*>(cm.data)};
            FillCoveredRuns(grid, buffer, w, h, 0xFFFFFFFFu, 0u);
            cv::extractChannel(cm, full.arenaMask.mat, 0);
        }
    }
    maskPresent = arena->ShapeCount() > 0 && arena->HasValidBounds();
}

// Expects the object to repeat its last step and centres the window there. With x 100 now and 90
// before, the centre is 110; a window size of 40 then covers 90 to 130, which is 41 pixels. If the
// prediction leaves the area, or the window would miss the arena, the whole area is searched.
void TrackingWorkspace::PlaceWindow(TrackArea& R, uint32_t point, uint32_t prevPoint,
                                    int32_t windowSize, const ZQM_Arena* arena,
                                    bool halfResolution) const
{
    // The cast to 16 signed bits keeps a prediction left of the image negative: 2 * 5 - 20 gives
    // -10, which the bounds test can then reject.
    const int32_t px = int16_t(uint16_t(2 * PackedX(point) - PackedX(prevPoint)));
    const int32_t py = int16_t(uint16_t(2 * PackedY(point) - PackedY(prevPoint)));
    bool wholeArea = !(px > R.areaX1 && px < R.areaX2) || !(py > R.areaY1 && py < R.areaY2);
    if (!wholeArea && arena != nullptr && arena->ShapeCount() > 0) {
        // This test uses the window's present size; the new windowSize only applies further down.
        const int32_t hw = R.windowW / 2, hh = R.windowH / 2;
        const int32_t l = px - hw, r = px + hw, t = py - hh, b = py + hh;
        const bool cornersInBounds = l > R.areaX1 && l < R.areaX2 && r > R.areaX1 &&
                                     r < R.areaX2 && t > R.areaY1 && t < R.areaY2 &&
                                     b > R.areaY1 && b < R.areaY2;
        if (cornersInBounds) {
            // The arena is tested in full resolution coordinates, so corners from the half image
            // are doubled.
            const int32_t m = halfResolution ? 2 : 1;
            const int32_t L = l * m, Rr = r * m, T = t * m, B = b * m;
            const bool cornerInside = arena->IsInside(L, T) || arena->IsInside(Rr, T) ||
                                      arena->IsInside(Rr, B) || arena->IsInside(L, B);
            // No corner inside is not enough to give up the window, since a narrow arena can pass
            // between the corners; the outline must also stay clear of the rectangle.
            if (!cornerInside &&
                !arena->RectangleCrossesOutline(PackPoint(L, T), PackPoint(Rr, T),
                                                PackPoint(Rr, B), PackPoint(L, B)))
                wholeArea = true;
        }
    }
    if (wholeArea) {
        R.SetWindow(R.areaX1, R.areaY1, R.areaX2 - R.areaX1 - 1, R.areaY2 - R.areaY1 - 1);
        return;
    }
    const int32_t h = windowSize / 2;
    // The window is cut at the area's edges and not shifted: with centre 10, half size 20 and a
    // left edge of 0 it runs from 0 to 30, 31 pixels wide.
    const int32_t wx = std::max(px - h, R.areaX1);
    const int32_t wy = std::max(py - h, R.areaY1);
    const int32_t ww = std::min(px + h, R.areaX2 - 1) - wx + 1;
    const int32_t wh = std::min(py + h, R.areaY2 - 1) - wy + 1;
    R.SetWindow(wx, wy, ww, wh);
}

// Evaluates a sixth-degree polynomial in the fourth root of a quarter of the area, times 3. An
// area of 64 gives a = 2 and a threshold of about 0.445; an area of 0 gives about 0.83. The area
// must not be negative, as the root would not be a number.
double TrackingWorkspace::JitterThreshold(double area)
{
    const double a = std::pow(area / 4.0, 0.25);
    return 3.0 * ((((((2.38185939636054e-8 * a - 2.08923581500737e-6) * a + 7.49108049372182e-5) * a -
                     0.00141277258649524) * a + 0.0150118545683949) * a - 0.0893238703708781) * a +
                  0.277108133232458);
}

// Averages the pixel positions of one blob, weighted by how far their grey value exceeds `level`.
// `box` is relative to the window and the result to the whole image. The centre stays 0, 0 when
// the box misses the window or no weight is left.
void TrackingWorkspace::WeightedCentroid(ZQM_TrackImages& images, const TrackArea& R,
                                         ContourSlot& slot, int32_t contourIndex,
                                         const cv::Rect& box, int32_t level, float& cx, float& cy)
{
    cx = cy = 0;
    images.auxiliary.roi = R.roi;
    const cv::Rect window = images.auxiliary.Clipped();
    const cv::Rect inWindow = box & cv::Rect(0, 0, window.width, window.height);
    if (inWindow.empty())
        return;
    cv::Mat aux = images.auxiliary.mat(window);
    cv::Mat auxBox = aux(inWindow);
    // Only the box is cleared because only the box is read afterwards. The auxiliary image is
    // working space, and its content there is overwritten.
    auxBox.setTo(0);
    // The blob with its holes cut out.
    cv::drawContours(aux, slot.contours, contourIndex, cv::Scalar(255), cv::FILLED, cv::LINE_8,
                     slot.hierarchy, 1);
    const cv::Mat grayBox = images.gray.mat(window)(inWindow);
    for (int y = 0; y < auxBox.rows; ++y) {
        uint8_t* a = auxBox.ptr<uint8_t>(y);
        const uint8_t* g = grayBox.ptr<uint8_t>(y);
        for (int x = 0; x < auxBox.cols; ++x) {
            // The mask is 0 or 255, so the AND keeps the grey value inside the blob and gives 0
            // elsewhere. The excess over `level` is then halved with ties going to the even
            // number: 3 becomes 2, and 5 becomes 2 as well.
            const int v = std::max(int(a[x] & g[x]) - level, 0);
            a[x] = uint8_t((v >> 1) + ((v & 1) & ((v >> 1) & 1)));
        }
    }
    const cv::Moments m = cv::moments(auxBox, false);
    if (m.m00 == 0)
        return;
    // The moments count from the box's corner, so the offsets of the box and of the window are
    // both added.
    cx = float(m.m10 / m.m00 + R.windowX + inWindow.x);
    cy = float(m.m01 / m.m00 + R.windowY + inWindow.y);
}

// Derives the ellipse from the grey values in the contour's bounding box; the contour itself only
// supplies that box. ellipseValid is cleared first, and an early return leaves the old axes in
// place, so they may only be read when it is set.
void TrackingWorkspace::FitEllipse(ZQM_TrackObject& o, const std::vector<cv::Point>& contour)
{
    const bool halfRes = ChooseResolution(o);
    const TrackArea& R = halfRes ? o.half : o.full;
    ZQM_TrackImages& images = Set(halfRes);
    o.ellipseValid = false;
    cv::Rect rect = cv::boundingRect(contour) + cv::Point(R.windowX, R.windowY);
    rect &= cv::Rect(0, 0, images.gray.mat.cols, images.gray.mat.rows);
    if (rect.empty())
        return;
    const cv::Moments m = cv::moments(images.gray.mat(rect), false);
    const double mu20 = m.mu20 / 255.0, mu02 = m.mu02 / 255.0, mu11 = m.mu11 / 255.0;
    const double diff = mu02 - mu20;
    // Equal second moments (a round blob) give no orientation.
    if (!(std::fabs(diff) > 1e-5))
        return;
    // At this angle and at 90 degrees from it the second moment reaches its extremes, which makes
    // them the two axes of the blob.
    const double theta = 0.5 * std::atan(2.0 * mu11 / diff);
    const double theta2 = theta + CV_PI / 2.0;
    auto inertia = [&](double phi) {
        const double s = std::sin(phi), c = std::cos(phi);
        return std::sin(2.0 * phi) * mu11 + s * s * mu20 + c * c * mu02;
    };
    double i1 = inertia(theta), i2 = inertia(theta2);
    // A blob without extent across one axis, such as a straight line, would lead to a division by
    // zero below.
    if (!(i1 > 1e-5) || !(i2 > 1e-5))
        return;
    double ratio, angle;
    if (i1 < i2) {
        ratio = i2 / i1;
        angle = theta;
    } else {
        ratio = i1 / i2;
        angle = theta2;
        i1 = i2;
    }
    // Solves the ellipse's second moment, pi * major * minor^3 / 4, for the half axes. For half
    // axes 20 and 10 the smaller moment is about 15708 and the ratio 4, so the fourth root of
    // 160000 gives 20 and 20 / 2 gives 10.
    double major = std::pow(4.0 * std::pow(ratio, 1.5) * i1 / CV_PI, 0.25);
    double minor = major / std::sqrt(ratio);
    double degrees = angle * 180.0 / CV_PI;
    if (major < minor) {
        std::swap(major, minor);
        degrees += 90.0;
    }
    // fmod keeps the sign, so -30 stays -30 and is then raised to 150; the stored angle lies from
    // 0 to below 180.
    degrees = std::fmod(degrees, 180.0);
    if (degrees < 0)
        degrees += 180.0;
    if (halfRes) {
        major *= 2;
        minor *= 2;
    }
    o.ellipseMajor = major;
    o.ellipseMinor = minor;
    o.ellipseAngle = degrees;
    o.ellipseValid = true;
}

// Writes an 8-bit image as an uncompressed bitmap file and refuses an empty image or another
// depth. The success reported is that of closing the file.
bool TrackingWorkspace::SaveImageAsBmp(const std::string& fileName, const cv::Mat& image)
{
    if (image.empty() || image.depth() != CV_8U)
        return false;
    const int channels = image.channels();
    const uint32_t rowBytes = uint32_t(image.cols * channels);
    // Rows of a bitmap file are padded to four bytes.
    const uint32_t paddedRow = (rowBytes + 3u) & ~3u;
    // Pixel data follow 54 header bytes; a one-channel image also carries a palette of 256 * 4 =
    // 1024 bytes, which makes 1078.
    const uint32_t offset = channels == 1 ? 1078u : 54u;
    const uint32_t fileSize = offset + paddedRow * uint32_t(image.rows);
    platform::FileByteWriter out;
    if (!out.Create(fileName))
        return false;
    out.WriteU8('B');
    out.WriteU8('M');
    out.WriteU32(fileSize);
    out.WriteU32(0);
    out.WriteU32(offset);
    out.WriteU32(40);
    out.WriteI32(image.cols);
    out.WriteI32(image.rows);
    out.WriteU16(1);
    out.WriteU16(uint16_t(8 * channels));
    out.WriteU32(0);
    out.WriteU32(paddedRow * uint32_t(image.rows));
    out.WriteU32(0);
    out.WriteU32(0);
    out.WriteU32(0);
    out.WriteU32(0);
    if (channels == 1)
        for (int i = 0; i < 256; ++i) {
            out.WriteU8(uint8_t(i));
            out.WriteU8(uint8_t(i));
            out.WriteU8(uint8_t(i));
            out.WriteU8(0);
        }
    for (int y = 0; y < image.rows; ++y) {
        out.WriteBytes(image.ptr<uint8_t>(y), rowBytes);
        // Fills the row up to the padded length: 10 pixels of three bytes make 30, so two zero
        // bytes follow.
        out.WriteZeros(paddedRow - rowBytes);
    }
    return out.Close();
}
