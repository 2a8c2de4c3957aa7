/*
 * Reconstructs 3-D target positions from the 2-D points of several calibrated cameras. One of the
 * two Prepare methods first turns the calibration's extrinsics into camera-to-board transforms.
 * For each frame the Collect methods store a camera's points, SetFrameStamp sets the frame number
 * and time, and ComputeFrame casts a ray per camera, averages the midpoints of the camera pairs
 * that agree and adds a line to the DV3 file while writing is on. Points, stamp, calibration
 * copies and the file are shared under the 3-D lock.
 */
#include "calib3d/CMetr3D.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <opencv2/calib3d.hpp>

#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "calib3d/Calib3DHost.h"
#include "platform/PostMessage.h"
#include "tracking/ZQM_OneRat.h"

namespace {
CMetr3D* g_metr = nullptr;

platform::CriticalSection& The3DLock() { return Get3DLock(); }

constexpr uint8_t kDefaultColors[kMaxTargets3D][3] = {
    {255, 0, 0},   {0, 255, 0},     {0, 0, 255},     {255, 0, 255}, {255, 255, 0}, {0, 255, 255},
    {128, 0, 128}, {0, 128, 128}, {128, 255, 128}, {255, 128, 128}, {128, 128, 0}, {128, 128, 255}};

// A row holds the rotation vector in columns 0 to 2 and the translation in columns 3 to 5, as
// doubles. The result maps board coordinates to camera coordinates; the caller must make sure that
// the row exists.
cv::Matx44d PoseFromRow(const cv::Mat& ext, int row)
{
    const cv::Vec3d r(ext.at<double>(row, 0), ext.at<double>(row, 1), ext.at<double>(row, 2));
    cv::Matx33d R;
    cv::Rodrigues(r, R);
    cv::Matx44d pose = cv::Matx44d::eye();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            pose(i, j) = R(i, j);
        pose(i, 3) = ext.at<double>(row, 3 + i);
    }
    return pose;
}

cv::Vec3d Apply(const cv::Matx44d& m, const cv::Vec3d& p)
{
    const cv::Vec4d h = m * cv::Vec4d(p[0], p[1], p[2], 1.0);
    return {h[0], h[1], h[2]};
}

Calib3DHost* Host() { return GetCalib3DHost(); }

// Gives 0 without a host, so loops bounded by it do not run and their bodies may use the host.
int32_t SourceSlots()
{
    Calib3DHost* h = Host();
    return h ? std::clamp(h->SourceCount(), 0, kCalibCameras) : 0;
}

}  // namespace

void SetMetr3D(CMetr3D* metr) { g_metr = metr; }
CMetr3D* GetMetr3D() { return g_metr; }

CMetr3D::CMetr3D()
{
    // Numbers the camera pairs (0,1), (0,2) and so on, with the lower camera first. The
    // calibration must number its pairs the same way, because CopyIntrinsics stores its pair
    // matrices under the same index k.
    int32_t k = 0;
    for (int32_t i = 0; i < kCalibCameras; ++i)
        for (int32_t j = i + 1; j < kCalibCameras; ++j)
            pairs_[size_t(k++)] = {i, j};
    ResetPoses();
    for (int32_t t = 0; t < kMaxTargets3D; ++t) {
        const auto& c = kDefaultColors[t];
        SetPointColor(t, c[0], c[1], c[2]);
        SetTrackColor(t, c[0], c[1], c[2]);
        styles_[size_t(t)].enabled = 0;
    }
    deviation_.fill(-1.0);
}

CMetr3D::~CMetr3D()
{
    CloseFile();
    // Unregisters the global pointer only when it still points here, so that destroying an older
    // object does not remove its successor.
    if (GetMetr3D() == this)
        SetMetr3D(nullptr);
}

platform::CriticalSection& CMetr3D::Lock() { return The3DLock(); }

void CMetr3D::ClearData()
{
    for (auto& f : frames2D_)
        f.clear();
    stored_.clear();
    dataLoaded_ = false;
}

// Leaves poses, colours and an open DV3 file as they are; ComputeFrame stops adding lines because
// writingOn_ is off, but the file stays open until CloseFile.
void CMetr3D::Reset()
{
    reconstructionOn_ = true;
    recordDv3_ = true;
    writingOn_ = false;
    centre_.fill({0, 0, 0});
    ray_.fill({0, 0, 0});
    ClearData();
    connections_.Clear();
}

// ---- Targets -------------------------------------------------------------

void CMetr3D::SetTargetEnabled(int32_t camera, int32_t target, bool on)
{
    if (camera < 0 || camera >= kCalibCameras || target < 0 || target >= kMaxTargets3D)
        return;
    points_[size_t(camera)][size_t(target)].valid = on ? 1 : 0;
    UpdateEnabledTargets();
}

void CMetr3D::UpdateEnabledTargets()
{
    Calib3DHost* host = Host();
    for (int32_t t = 0; t < kMaxTargets3D; ++t) {
        int32_t n = 0;
        for (int32_t k = 0; k < SourceSlots(); ++k)
            if (host && host->IsSourceActive(k) && points_[size_t(k)][size_t(t)].valid)
                ++n;
        // A position needs rays from two cameras, so a target that is switched on in a single
        // active source does not count as enabled.
        styles_[size_t(t)].enabled = n > 1 ? 1 : 0;
    }
}

int32_t CMetr3D::CountEnabledTargets() const
{
    int32_t n = 0;
    for (const TargetStyle& s : styles_)
        n += s.enabled ? 1 : 0;
    return n;
}

void CMetr3D::SetPointColor(int32_t t, uint8_t r, uint8_t g, uint8_t b)
{
    if (t < 0 || t >= kMaxTargets3D)
        return;
    float* c = styles_[size_t(t)].pointColor;
    c[0] = float(r / 255.0);
    c[1] = float(g / 255.0);
    c[2] = float(b / 255.0);
}

void CMetr3D::SetTrackColor(int32_t t, uint8_t r, uint8_t g, uint8_t b)
{
    if (t < 0 || t >= kMaxTargets3D)
        return;
    float* c = styles_[size_t(t)].trackColor;
    c[0] = float(r / 255.0);
    c[1] = float(g / 255.0);
    c[2] = float(b / 255.0);
}

// ---- Poses ---------------------------------------------------------------

void CMetr3D::ResetPoses()
{
    // An all-zero view means that the camera has no pose, which CopyIntrinsics recognises by its
    // zero determinant. The chain starts as the identity, so a camera that is not chained maps
    // straight to its own board.
    for (int32_t c = 0; c < kCalibCameras; ++c) {
        firstView_[size_t(c)] = cv::Matx44d::zeros();
        secondView_[size_t(c)] = cv::Matx44d::zeros();
        chain_[size_t(c)] = cv::Matx44d::eye();
        toBoard_[size_t(c)] = cv::Matx44d::zeros();
    }
}

bool CMetr3D::IsPoseSourceUsable(int32_t c) const
{
    Calib3DHost* host = Host();
    CZyrema* calib = GetZyrema();
    if (!host)
        return false;
    // In camera mode a running calibration decides by who takes part in it, otherwise the camera
    // merely has to be on; outside camera mode the host judges the file source.
    if (host->IsCameraMode())
        return calib && calib->IsCalibrating() ? calib->IsTakingPart(c) : host->IsCameraOn(c);
    return host->IsFileSourceUsable(c);
}

// The calibration's intrinsics, pair matrices and board-frame transforms,
// copied under the 3-D lock so that triangulation never reads a
// calibration being rewritten.
void CMetr3D::CopyIntrinsics()
{
    CZyrema* calib = GetZyrema();
    if (!calib)
        return;
    platform::CSLock hold(Lock());
    imageHeight_ = calib->GetImageHeight();
    gridVertical_ = calib->GetGridVertical();
    for (int32_t c = 0; c < kCalibCameras; ++c) {
        K_[size_t(c)] = calib->GetCameraMatrix(c);
        dist_[size_t(c)] = calib->GetDistortion(c);
        const cv::Matx44d& E = firstView_[size_t(c)];
        cv::Matx44d inv = cv::Matx44d::zeros();
        // The view maps board to camera, so its inverse maps camera to board. A camera without a
        // pose keeps a zero transform, for which ComputeRay gives a zero centre and direction.
        if (cv::determinant(E) != 0.0)
            inv = E.inv();
        toBoard_[size_t(c)] = chain_[size_t(c)] * inv;
    }
    for (int32_t k = 0; k < kCalibPairs; ++k) {
        hasF_[size_t(k)] = calib->IsPairValid(k);
        F_[size_t(k)] = calib->GetPairMatrix(k);
    }
}

void CMetr3D::PrepareSingleReferencePoses()
{
    CZyrema* calib = GetZyrema();
    ResetPoses();
    if (!calib) {
        CopyIntrinsics();
        return;
    }
    for (int32_t c = 0; c < SourceSlots(); ++c) {
        if (!IsPoseSourceUsable(c))
            continue;
        const cv::Mat& ext = calib->GetExtrinsics(c);
        if (ext.empty() || ext.rows < 1)
            continue;
        cv::Matx44d pose = PoseFromRow(ext, 0);
        // A camera on side 1 sees the board from behind. The flip is a half turn about the board's
        // y axis plus a shift along x, so both sides share one frame: with cornersY = 6 and
        // squareSize = 30 the shift is 150, and x = 0 and x = 150 change places. It acts on board
        // points before the pose does, hence its place on the right.
        if (calib->GetSide(c) == 1) {
            cv::Matx44d flip = cv::Matx44d::eye();
            flip(0, 0) = -1;
            flip(2, 2) = -1;
            flip(0, 3) = double(calib->cornersY - 1) * double(calib->squareSize);
            pose = pose * flip;
        }
        firstView_[size_t(c)] = pose;
    }
    CopyIntrinsics();
}

// The caller uses this count as the chain's length and reads positions 0 to n - 1, so the
// reference cameras must fill the positions from 0 without gaps.
int32_t CMetr3D::CountChainCameras() const
{
    CZyrema* calib = GetZyrema();
    int32_t n = 0;
    if (calib)
        for (int32_t p = 0; p < kCalibCameras; ++p)
            if (calib->GetReferenceCamera(p) >= 0)
                ++n;
    return n;
}

void CMetr3D::PrepareMultiReferencePoses()
{
    CZyrema* calib = GetZyrema();
    ResetPoses();
    if (!calib) {
        CopyIntrinsics();
        return;
    }
    const int32_t n = CountChainCameras();
    for (int32_t i = 0; i < n; ++i) {
        const int32_t c = calib->GetReferenceCamera(i);
        if (c < 0 || c >= SourceSlots())
            continue;
        const cv::Mat& ext = calib->GetExtrinsics(c);
        if (ext.empty())
            continue;
        firstView_[size_t(c)] = PoseFromRow(ext, 0);
        // A camera inside the chain sees two boards: row 0 is the one shared with the camera
        // before it, row 1 the one shared with the camera after it. The two end cameras have one
        // view each.
        if (i != 0 && i != n - 1 && ext.rows > 1)
            secondView_[size_t(c)] = PoseFromRow(ext, 1);
        // Cameras 0 and 1 share the first board and need no link. For camera 2, read from the
        // right, the product goes from the second board to camera 1, then to the first board, then
        // through camera 1's own chain. The loop must follow the chain's order, since each link
        // builds on the one before.
        if (i > 1) {
            const int32_t p = calib->GetReferenceCamera(i - 1);
            if (p >= 0 && p < kCalibCameras && cv::determinant(firstView_[size_t(p)]) != 0.0)
                chain_[size_t(c)] = chain_[size_t(p)] * firstView_[size_t(p)].inv() * secondView_[size_t(p)];
        }
    }
    CopyIntrinsics();
}

void CMetr3D::ComputeRay(int32_t c, float x, float yFromBottom, cv::Vec3d& centre, cv::Vec3d& direction) const
{
    const cv::Matx33d& K = K_[size_t(c)];
    // Points are kept measured from the bottom of the frame; the
    // calibration's pixels run top-down.
    const double u = x, v = double(imageHeight_) - double(yFromBottom);
    // Undistorted normalised coordinates, K^-1 (u', v', 1) of the pixel
    // undistortPoints gives: its five fixed-point iterations, without its
    // allocations on the frame path.
    const double fx = K(0, 0), fy = K(1, 1), cx = K(0, 2), cy = K(1, 2);
    // Both focal lengths are divisors below; a camera matrix without them gives a zero ray.
    if (fx == 0.0 || fy == 0.0) {
        centre = direction = cv::Vec3d(0, 0, 0);
        return;
    }
    const cv::Vec4d& d = dist_[size_t(c)];
    const double x0 = (u - cx) / fx, y0 = (v - cy) / fy;
    // Distortion depends on the undistorted point being sought, so the loop starts from the
    // distorted one and each pass corrects x0, y0 with the radial factor (d[0], d[1]) and the
    // tangential shift (d[2], d[3]) of the latest estimate.
    double xn = x0, yn = y0;
    for (int i = 0; i < 5; ++i) {
        const double r2 = xn * xn + yn * yn;
        const double icdist = 1.0 / (1.0 + (d[0] + d[1] * r2) * r2);
        const double dx = 2.0 * d[2] * xn * yn + d[3] * (r2 + 2.0 * xn * xn);
        const double dy = d[2] * (r2 + 2.0 * yn * yn) + 2.0 * d[3] * xn * yn;
        xn = (x0 - dx) * icdist;
        yn = (y0 - dy) * icdist;
    }
    const cv::Vec3d m(xn, yn, 1.0);
    // The camera's origin and a point at depth 1 are both taken to the board frame; their
    // difference is the viewing direction, normalised because MidpointOfRays expects unit vectors.
    centre = Apply(toBoard_[size_t(c)], {0, 0, 0});
    const cv::Vec3d a = Apply(toBoard_[size_t(c)], m);
    direction = a - centre;
    const double len = cv::norm(direction);
    if (len > 0)
        direction /= len;
}

// Finds the closest points q1 and q2 of two lines, returns their distance and puts the point
// halfway between them in out. Directions must have unit length and must not be parallel, as 1 - w
// * w is a divisor. For p1 = (0,0,0), d1 = (1,0,0), p2 = (5,-3,2), d2 = (0,1,0): w = 0, t = 3 and
// s = 5, giving (5,0,0) and (5,0,2), the midpoint (5,0,1) and a distance of 2.
float CMetr3D::MidpointOfRays(const cv::Vec3d& p1, const cv::Vec3d& d1, const cv::Vec3d& p2, const cv::Vec3d& d2,
                              cv::Vec3d& out)
{
    const double w = d1.dot(d2);
    const cv::Vec3d diff = p2 - p1;
    const double A = diff.dot(d1);
    const double C = diff.dot(d2);
    const double t = (w * A - C) / (1.0 - w * w);
    const double s = w * t + A;
    const cv::Vec3d q1 = p1 + s * d1;
    const cv::Vec3d q2 = p2 + t * d2;
    out = (q1 + q2) * 0.5;
    const float dx = float(q1[0]) - float(q2[0]);
    const float dy = float(q1[1]) - float(q2[1]);
    const float dz = float(q1[2]) - float(q2[2]);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

Point3D CMetr3D::OutputOf(const cv::Vec3d& mean) const
{
    Point3D p;
    // Reorders the board axes for output: a mean of (1, 2, 3) becomes (2, 3, 1) with a vertical
    // grid and (2, 1, 3) otherwise.
    p.x = float(mean[1]);
    if (gridVertical_) {
        p.y = float(mean[2]);
        p.z = float(mean[0]);
    } else {
        p.y = float(mean[0]);
        p.z = float(mean[2]);
    }
    p.valid = 1;
    return p;
}

// ---- Live ----------------------------------------------------------------

void CMetr3D::CollectPoints(int32_t camera, const bool* objects, int32_t objectCount, const float* xy,
                            int32_t pointCount)
{
    if (camera < 0 || camera >= kCalibCameras)
        return;
    platform::CSLock hold(Lock());
    // xy is packed: it holds points for the switched-on objects alone, and next counts those. With
    // flags on, off, on, object 0 takes the first pair and object 2 the second.
    int32_t next = 0;
    for (int32_t j = 0; j < kMaxTargets3D; ++j) {
        CameraPoint& p = points_[size_t(camera)][size_t(j)];
        const bool on = j < objectCount && objects[j];
        p.valid = on ? 1 : 0;
        p.x = p.y = 0.0f;
        if (!on)
            continue;
        if (next < pointCount) {
            const float x = xy[2 * next], y = xy[2 * next + 1];
            // A negative coordinate marks an object that was not found; the target stays switched
            // on, with its point at (0, 0).
            if (x >= 0.0f && y >= 0.0f) {
                p.x = x;
                p.y = y;
            }
        }
        // Advances for a point that was not found too, otherwise the later objects would take
        // their neighbours' points.
        ++next;
    }
}

namespace {

// The switched-on objects of one kind (LEDs or markers) as the collector takes
// them: a flag per object, then the points of the switched-on ones in order,
// measured from the bottom of the frame; an object not found gives (-1, -1).
template <class Object, size_t N>
int32_t GatherObjectPoints(const Object (&objects)[N], int32_t frameHeight, bool (&on)[N], float (&xy)[2 * N])
{
    int32_t n = 0;
    for (size_t j = 0; j < N; ++j) {
        const Object& o = objects[j];
        on[j] = o.active;
        if (!o.active)
            continue;
        // CollectPoints recognises the -1 pair as not found. The y flip made here is undone in
        // ComputeRay.
        xy[2 * n] = o.found ? o.full.x : -1.0f;
        xy[2 * n + 1] = o.found ? float(frameHeight) - o.full.y : -1.0f;
        ++n;
    }
    return n;
}

}  // namespace

void CMetr3D::CollectLedPoints(const ZQM_OneRat& animal, int32_t camera, int32_t frameHeight)
{
    bool on[kLedCount];
    float xy[2 * kLedCount];
    const int32_t n = GatherObjectPoints(animal.leds, frameHeight, on, xy);
    CollectPoints(camera, on, kLedCount, xy, n);
}

void CMetr3D::CollectMarkerPoints(const ZQM_OneRat& animal, int32_t camera, int32_t frameHeight)
{
    bool on[kMarkerCount];
    float xy[2 * kMarkerCount];
    const int32_t n = GatherObjectPoints(animal.markers, frameHeight, on, xy);
    CollectPoints(camera, on, kMarkerCount, xy, n);
}

void CMetr3D::CollectPointsFromFrameRecord(const bool* objects, int32_t objectCount, int32_t camera,
                                           const SyncQueue::FrameRecord& r)
{
    // At most one point per object: the record holds no more.
    std::array<float, 2 * kMaxTargets3D> xy{};
    // Further points would overrun the array and are dropped. The record's y values are passed on
    // unflipped, so they must already be measured from the bottom of the frame.
    const int32_t n = std::min<int32_t>(int32_t(r.points.size()), kMaxTargets3D);
    for (int32_t i = 0; i < n; ++i) {
        xy[size_t(2 * i)] = r.points[size_t(i)].x;
        xy[size_t(2 * i + 1)] = r.points[size_t(i)].y;
    }
    CollectPoints(camera, objects, std::min(objectCount, kMaxTargets3D), xy.data(), n);
}

// Must be called before ComputeFrame, which begins the frame's DV3 line with this stamp.
void CMetr3D::SetFrameStamp(int32_t frameNumber, double time)
{
    platform::CSLock hold(Lock());
    stampFrame_ = frameNumber;
    stampTime_ = time;
}

void CMetr3D::ComputeFrame()
{
    // Held for the whole frame, so that no camera's points, transforms or file change between two
    // targets.
    platform::CSLock hold(Lock());
    Calib3DHost* host = Host();
    if (!host)
        return;
    int32_t last = -1;
    for (int32_t c = 0; c < SourceSlots(); ++c)
        if (host->IsCameraOn(c))
            last = c;
    // After a failed step the file takes nothing more (EndLine refuses).
    const bool writing = recordDv3_ && writingOn_ && dv3_.IsOpen();
    if (writing)
        dv3_.BeginLine(stampFrame_, &stampTime_);
    const int32_t mode = host->TrackingMode();
    // Sets how many targets are computed; entries of output_ beyond that number keep their earlier
    // values, and in other modes no target is computed.
    const int32_t targets = mode == 2 ? 3 : (mode == 3 || mode == 4) ? 12 : 0;
    for (int32_t t = 0; t < targets; ++t) {
        std::array<bool, kCalibCameras> counts{};
        for (int32_t c = 0; c < SourceSlots(); ++c) {
            const CameraPoint& p = points_[size_t(c)][size_t(t)];
            if (host->IsCameraOn(c) && PointCounts(p)) {
                counts[size_t(c)] = true;
                ComputeRay(c, p.x, p.y, centre_[size_t(c)], ray_[size_t(c)]);
            }
        }
        cv::Vec3d sum(0, 0, 0);
        int32_t pairs = 0, views = 0;
        for (int32_t k = 0; k < kCalibPairs; ++k) {
            const int32_t a = pairs_[size_t(k)].first, b = pairs_[size_t(k)].second;
            // Leaves out pairs beyond the highest camera that is on and pairs where either camera
            // lacks the point. With no camera on, last is -1, which as an unsigned number excludes
            // nothing, and counts then rules out the pairs.
            if (uint32_t(a) > uint32_t(last) || uint32_t(b) > uint32_t(last) || !counts[size_t(a)] ||
                !counts[size_t(b)])
                continue;
            views += 2;
            cv::Vec3d mid;
            const float distance = MidpointOfRays(centre_[size_t(a)], ray_[size_t(a)], centre_[size_t(b)],
                                                  ray_[size_t(b)], mid);
            bool accept;
            if (usePairwise_ && hasF_[size_t(k)]) {
                const CameraPoint& pa = points_[size_t(a)][size_t(t)];
                const CameraPoint& pb = points_[size_t(b)][size_t(t)];
                const cv::Vec3d xa(pa.x, double(imageHeight_) - pa.y, 1.0);
                const cv::Vec3d xb(pb.x, double(imageHeight_) - pb.y, 1.0);
                // For a true match the product of the two pixels with the pair matrix is near
                // zero. It is a raw residual and not a distance, so pairwiseTolerance_ is on
                // another scale than tolerance_.
                accept = std::fabs(xb.dot(F_[size_t(k)] * xa)) < pairwiseTolerance_;
            } else {
                // Without a pair matrix the rays themselves decide: they must pass each other
                // within tolerance_, measured in the board's length unit.
                accept = distance < tolerance_;
            }
            if (accept) {
                ++pairs;
                pairPoint_[size_t(k)] = mid;
                sum += mid;
            }
        }
        Point3D& out = output_[size_t(t)];
        if (pairs > 0) {
            // Each accepted pair weighs the same: three cameras that all agree form three pairs,
            // and the sum is divided by 3.
            out = OutputOf(sum / double(pairs));
        } else {
            // Two different marks tell a target that at least two cameras saw, but on which no
            // pair agreed, from one seen by fewer than two cameras.
            const float s = views >= 2 ? kNoPairAgrees3D : kNotSeen3D;
            out = {s, s, s, 0};
        }
        // The number of points in a line follows the enabled targets, so a target without a
        // position is still written, with its mark and a false flag.
        if (writing && styles_[size_t(t)].enabled)
            dv3_.AddPoint(out.x, out.y, out.z, out.valid != 0);
    }
    if (writing && !dv3_.EndLine())
        ReportRecordingFileFault();
    if (host->IsMasterFlagSet() && notifyWindow_)
        platform::PostMessage(notifyWindow_.data(), kFrame3DDoneMessage, 0, 0);
}

// ---- DV3 of a recording --------------------------------------------------

bool CMetr3D::OpenFile()
{
    // Opening leaves writing off; writingOn_ has to be switched on separately before ComputeFrame
    // adds lines.
    writingOn_ = false;
    CloseFile();
    if (writePath_.isEmpty())
        return false;
    // Cleared after CloseFile, so that a fault in closing the previous file does not use up the
    // new file's single report.
    dv3FaultReported_ = false;
    return dv3_.Open(QFile::encodeName(writePath_).toStdString(), Dv3File::Mode::Direct);
}

void CMetr3D::CloseFile()
{
    writingOn_ = false;
    // Waits for a running ComputeFrame, so the file is not closed in the middle of a line.
    platform::CSLock hold(Lock());
    if (dv3_.IsOpen() && !dv3_.Close())
        ReportRecordingFileFault();
}

void CMetr3D::ReportRecordingFileFault()
{
    if (dv3FaultReported_)
        return;
    dv3FaultReported_ = true;
    const QByteArray name = QFile::encodeName(writePath_);
    // The recording goes on: its video and tracking files matter more.
    ZQM_REPORT("C169", "3D coordinate file \"%s\" could not be written after %d frame(s); recording without it",
               name.constData(), int(dv3_.LinesWritten()));
}

void CMetr3D::GetBounds(float b[6]) const { std::copy(bounds_, bounds_ + 6, b); }

void CMetr3D::ResetBounds()
{
    // Starts with minimum above maximum, so the first point sets both: after x = 12 the x range is
    // 12 to 12. The order is minimum then maximum, for x, y and z in turn.
    bounds_[0] = bounds_[2] = bounds_[4] = 100000.0f;
    bounds_[1] = bounds_[3] = bounds_[5] = -100000.0f;
}

// Does not look at p.valid, so callers have to leave out points that hold a mark instead of a
// position.
void CMetr3D::WidenBounds(const Point3D& p)
{
    bounds_[0] = std::min(bounds_[0], p.x);
    bounds_[1] = std::max(bounds_[1], p.x);
    bounds_[2] = std::min(bounds_[2], p.y);
    bounds_[3] = std::max(bounds_[3], p.y);
    bounds_[4] = std::min(bounds_[4], p.z);
    bounds_[5] = std::max(bounds_[5], p.z);
}
