// The steps of a calibration run: board detection, the per-camera
// snapshots and the intrinsic calibration, the reference frames and the
// camera-pair fundamental matrices.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "calib3d/CZyrema.h"
#include "calib3d/Calib3DHost.h"
#include "calib3d/CalibGeometry.h"

namespace {

Calib3DHost* Host() { return GetCalib3DHost(); }

// Interleaves the corners as x0, y0, x1, y1 and so on, for the host's drawing calls and for
// CalibGridRecalc. Those take the number of points or the grid size, never the number of floats.
std::vector<float> Flat(const CZyrema::CornerSet& corners)
{
    std::vector<float> xy;
    xy.reserve(corners.size() * 2);
    for (const cv::Point2f& p : corners) {
        xy.push_back(p.x);
        xy.push_back(p.y);
    }
    return xy;
}

// A cv::Point2f is two adjacent floats, so the address of the first x serves as an interleaved
// array over the whole vector. The vector must hold perRow * rows corners, and front() on an empty
// one is undefined, which is why DetectBoard checks the count before calling this.
double Quality(int32_t perRow, int32_t rows, const CZyrema::CornerSet& corners)
{
    return CalibGridResidual(perRow, rows, &corners.front().x);
}

}  // namespace

// ---- Detection ----------------------------------------------------------

bool CZyrema::DetectBoard(int32_t camera, Detection& result)
{
    // Starting from a fresh Detection means an early false return carries no corners over from an
    // earlier attempt. TakeReferenceSnapshot draws from such failed results too.
    result = Detection{};
    // Detected on a copy: the frame threads keep handing snapshots over.
    cv::Mat image;
    {
        std::lock_guard<std::mutex> hold(imageLock_);
        const cv::Mat& snapshot = image_[size_t(camera)];
        if (snapshot.empty() || !imageValid_[size_t(camera)])
            return false;
        // Assigning a cv::Mat only shares its pixels. clone() makes a private copy, so the slow
        // board search below runs after imageLock_ has been let go.
        image = snapshot.clone();
    }
    // The engines hand frames top-down, as OpenCV reads them: no flip.
    const cv::Size pattern(cornersX, cornersY);
    std::vector<cv::Point2f> corners;
    bool found = false;
    try {
        found = cv::findChessboardCorners(image, pattern, corners,
                                          cv::CALIB_CB_ADAPTIVE_THRESH | cv::CALIB_CB_NORMALIZE_IMAGE);
    } catch (const cv::Exception&) {
        found = false;
    }
    // Later steps index corners by row and column, so a partial board is as useless as none.
    if (!found || int32_t(corners.size()) != cornersX * cornersY)
        return false;
    result.found = true;
    result.raw = corners;
    result.rawQuality = Quality(cornersX, cornersY, result.raw);

    // Finds the smallest distance between any two corners, which limits the refinement window.
    // With d = 12 the product is 9.6 and w becomes 9, a search area of 19 x 19 pixels that stops
    // short of the neighbouring corner. The lower bound of 1 keeps the window valid when corners
    // nearly coincide.
    float d = 1e30f;
    for (size_t i = 0; i < corners.size(); ++i)
        for (size_t j = i + 1; j < corners.size(); ++j) {
            const float dx = corners[i].x - corners[j].x, dy = corners[i].y - corners[j].y;
            d = std::min(d, std::sqrt(dx * dx + dy * dy));
        }
    const int w = std::max(1, int(std::floor(0.8f * d)));
    cv::Mat grey;
    cv::cvtColor(image, grey, cv::COLOR_BGRA2GRAY);
    // cornerSubPix works in place, so it starts from a copy of the raw corners.
    result.refined = corners;
    try {
        cv::cornerSubPix(grey, result.refined, cv::Size(w, w), cv::Size(-1, -1),
                         cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, double(0.1f)));
    } catch (const cv::Exception&) {
        // An error may leave the list half changed, so the raw corners are put back and both
        // qualities come out equal.
        result.refined = corners;
    }
    result.refinedQuality = Quality(cornersX, cornersY, result.refined);
    // One good set is enough: a raw residual of 0.7 with a refined one of 0.4 is accepted. The
    // return value only says that the board was found, so callers must test accepted as well.
    result.accepted = result.refinedQuality < 0.5 || result.rawQuality < 0.5;
    return true;
}

// ---- Per-camera snapshots ----------------------------------------------

void CZyrema::TakeCameraSnapshot()
{
    // The index is read once and checked, so a request that arrives after the camera step has
    // ended does nothing.
    const int32_t c = currentCamera_;
    if (c < 0 || c >= kCalibCameras || !cameraStep_)
        return;
    Detection d;
    // A rejected frame asks for another one and leaves trialCounter_ alone, so only accepted views
    // count towards snapshotCount_.
    if (!DetectBoard(c, d) || !d.accepted) {
        Cue("BadCalibFrame.wav", 220, 200, 3);
        snapshotRequest_ = true;
        return;
    }
    if (drawCorners_ && Host()) {
        const std::vector<float> xy = Flat(d.raw);
        Host()->DrawBoardCorners(c, xy.data(), int32_t(d.raw.size()));
    }
    Cue("GoodCalibFrame.wav", 440, 200, 3);
    snapshots_[size_t(c)].push_back(d.Kept());
    // The counter holds the accepted views before this one. With snapshotCount_ at 10 it runs from
    // 0 to 9, and the tenth accepted view moves on to the next camera.
    if (trialCounter_ >= snapshotCount_ - 1) {
        NextCalibrationCamera();
    } else {
        ++trialCounter_;
        snapshotRequest_ = true;
    }
}

// Moves to the next camera taking part. After the last one it asks for the computation, and either
// keeps the run open for the pairwise step or ends the snapshot part here.
void CZyrema::NextCalibrationCamera()
{
    int32_t c = currentCamera_ + 1;
    while (c < SourceCount() && !takingPart_[size_t(c)])
        ++c;
    if (c < SourceCount()) {
        currentCamera_ = c;
        Cue("EndCalib.wav", 220, 600, 1);
        trialCounter_ = 0;
        firstSnapshot_ = true;
        snapshotRequest_ = true;
        return;
    }
    currentCamera_ = c;
    cameraStep_ = false;
    snapshotRequest_ = false;
    // The pairwise step still needs live frames, so running_ stays set and the images are kept.
    // The first pair is chosen now, before CalibrateAllCameras raises pairwiseRequest_ once the
    // intrinsics exist.
    if (pairwiseCalibration_ && !CamerasOnDifferentSides()) {
        trialCounter_ = 0;
        firstSnapshot_ = true;
        pairIndex_ = 0;
        SelectNextPairwisePair();
        computeRequest_ = true;
        Cue("EndCalib.wav", 220, 600, 1);
        return;
    }
    // No more frames are needed, so the images can go before the computation, which works from the
    // stored corners alone.
    running_ = false;
    ReleaseImages();
    restoreViewsRequest_ = true;
    computeRequest_ = true;
    Cue("EndCalib.wav", 220, 400, 1);
}

// ---- Intrinsic calibration ----------------------------------------------

namespace {
// Lists the board corners in the order of the detected ones, row after row, with the row index
// along x and the column index along y. With cornersX = 9, point 1 is (0, s, 0) and point 10 is
// (s, s, 0). The board plane is z = 0.
std::vector<cv::Point3f> BoardObjectPoints(int32_t cornersX, int32_t cornersY, float squareSize)
{
    std::vector<cv::Point3f> points;
    for (int32_t i = 0; i < cornersY; ++i)
        for (int32_t j = 0; j < cornersX; ++j)
            points.emplace_back(squareSize * float(i), squareSize * float(j), 0.0f);
    return points;
}
}  // namespace

// Computes the intrinsics of each camera that has snapshots and writes the records in file order:
// settings, links, cameras, sides. fileLock_ is held throughout, so FinishPair and
// FailReferenceChain cannot work on the file in between.
void CZyrema::CalibrateAllCameras()
{
    std::lock_guard<std::recursive_mutex> writing(fileLock_);
    if (runStopped_)
        return;
    WriteSettingsRecords();
    WriteReferenceLinks();
    averageError_.fill(0.0);
    bool ok = true;
    for (int32_t c = 0; c < SourceCount(); ++c) {
        if (snapshots_[size_t(c)].empty())
            continue;
        // Results of an earlier run are dropped before the new ones are computed.
        extrinsics_[size_t(c)].release();
        perViewErrors_[size_t(c)].release();
        // The call stands left of && so that it runs even after an earlier camera has failed; with
        // the operands swapped, the remaining cameras would be skipped.
        ok = CalibrateCamera(true, c) && ok;
        WriteCameraRecords(c);
    }
    WriteSideRecord();
    PreparePoses();
    const bool followUp = pairwiseCalibration_ && !CamerasOnDifferentSides();
    if (runStopped_) {
        // Stopped meanwhile: the stop drops the file and reports the run.
        DeleteCalibrationFile();
        return;
    }
    ok = ok && !writeFailed_;
    // With a pairwise step to follow, the file stays open, because ComputePairFundamental adds a
    // record for each pair. Otherwise a failed close makes the whole run fail.
    if (ok && !followUp)
        ok = CloseCalibrationFile();
    if (!ok) {
        // A failed run leaves an older file of that name as it was; with
        // nothing to pair the run is over.
        DeleteCalibrationFile();
        // Only a run waiting for pairs still has running_ set here; in the other case
        // NextCalibrationCamera has already ended it.
        if (followUp)
            StopRun();
        PostFinished(0);
    } else if (followUp) {
        pairwiseStep_ = true;
        pairwiseRequest_ = true;
    } else {
        PostFinished(1);
    }
}

// Calibrates one camera from its stored views and fills its matrix, distortion, per-view poses and
// errors. Those members are overwritten even when OpenCV fails, so the return value decides
// whether they are usable. With no views it returns false and changes nothing.
bool CZyrema::CalibrateCamera(bool recalculate, int32_t camera)
{
    const std::vector<CornerSet>& views = snapshots_[size_t(camera)];
    const int32_t n = int32_t(views.size());
    const int32_t P = cornersX * cornersY;
    if (n == 0)
        return false;
    const std::vector<cv::Point3f> board = BoardObjectPoints(cornersX, cornersY, squareSize);
    std::vector<std::vector<cv::Point3f>> objectPoints(size_t(n), board);
    std::vector<CornerSet> imagePoints = views;
    // Replaces each measured corner by the crossing of the curves fitted through its row and
    // column, which evens out single-corner errors. All views go through one packed array: with P
    // = 54, corner 3 of view 1 has its x at 2 * (54 + 3) = 114.
    if (recalculate) {
        std::vector<float> in, out(size_t(n) * size_t(P) * 2);
        for (const CornerSet& v : views) {
            const std::vector<float> xy = Flat(v);
            in.insert(in.end(), xy.begin(), xy.end());
        }
        CalibGridRecalc(n, cornersX, cornersY, in.data(), out.data());
        for (int32_t v = 0; v < n; ++v)
            for (int32_t i = 0; i < P; ++i)
                imagePoints[size_t(v)][size_t(i)] = {out[size_t(2 * (v * P + i))], out[size_t(2 * (v * P + i) + 1)]};
    }
    cv::Mat K = cv::Mat::zeros(3, 3, CV_64F);
    // With a fixed aspect ratio OpenCV takes only fx / fy from the given matrix, so aspectRatio
    // over 1.0 is all it needs.
    if (calibrationFlags & cv::CALIB_FIX_ASPECT_RATIO) {
        K.at<double>(0, 0) = aspectRatio;
        K.at<double>(1, 1) = 1.0;
    }
    // Four coefficients are kept, k1, k2, p1 and p2, which is why the call below adds
    // CALIB_FIX_K3: k3 then stays at zero and nothing is lost by not storing it.
    cv::Mat dist = cv::Mat::zeros(1, 4, CV_64F);
    std::vector<cv::Mat> rvecs, tvecs;
    bool ok = false;
    try {
        cv::calibrateCamera(objectPoints, imagePoints, cv::Size(imageWidth_, imageHeight_), K, dist, rvecs, tvecs,
                            calibrationFlags | cv::CALIB_FIX_K3,
                            cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, DBL_EPSILON));
        ok = true;
    } catch (const cv::Exception&) {
        ok = false;
    }
    CreateExtrinsics(camera, n);
    cv::Mat& ext = extrinsics_[size_t(camera)];
    // Each row of the extrinsics holds one view, the rotation vector in columns 0 to 2 and the
    // translation in 3 to 5. ComputeReprojectionError reads them in this layout.
    if (ok && int32_t(rvecs.size()) == n && int32_t(tvecs.size()) == n) {
        for (int32_t v = 0; v < n; ++v) {
            cv::Mat r, t;
            // reshape turns the vector into a single row of plain doubles, whichever shape OpenCV
            // returned, so that one index reaches each component.
            rvecs[size_t(v)].reshape(1, 3).convertTo(r, CV_64F);
            tvecs[size_t(v)].reshape(1, 3).convertTo(t, CV_64F);
            for (int i = 0; i < 3; ++i) {
                ext.at<double>(v, i) = r.at<double>(i);
                ext.at<double>(v, 3 + i) = t.at<double>(i);
            }
        }
    } else {
        ok = false;
    }
    cv::Mat distFlat = dist.reshape(1, 1);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            cameraMatrix_[size_t(camera)](i, j) = K.at<double>(i, j);
    for (int i = 0; i < 4; ++i)
        distortion_[size_t(camera)][i] = i < distFlat.cols ? distFlat.at<double>(0, i) : 0.0;
    // OpenCV can return without an exception and still deliver NaN or infinity. The quiet flag
    // makes checkRange report that as false.
    ok = ok && cv::checkRange(K, true) && cv::checkRange(dist, true) && cv::checkRange(ext, true);
    CreatePerViewErrors(camera, n);
    // The error is taken against the stored corners, not the recalculated ones used for the fit,
    // so it also shows how far the recalculation moved them. It does not influence the return
    // value.
    averageError_[size_t(camera)] = ComputeReprojectionError(camera, board, views, &perViewErrors_[size_t(camera)]);
    return ok;
}

// Projects the board with the stored pose of each view and averages |dx| + |dy| over the corners.
// This is not a root mean square: an offset of (0.3, 0.4) counts as 0.7, not 0.5. The camera's
// matrix, distortion and extrinsics must be filled first. It returns NaN when a projection fails
// and 0 without views.
double CZyrema::ComputeReprojectionError(int32_t camera, const std::vector<cv::Point3f>& objectPoints,
                                         const std::vector<CornerSet>& imagePoints, cv::Mat* perViewErrors)
{
    const cv::Mat& ext = extrinsics_[size_t(camera)];
    double total = 0.0;
    size_t points = 0;
    const cv::Mat K(cameraMatrix_[size_t(camera)]);
    const cv::Mat dist(distortion_[size_t(camera)]);
    for (size_t v = 0; v < imagePoints.size() && int32_t(v) < ext.rows; ++v) {
        const cv::Vec3d r(ext.at<double>(int(v), 0), ext.at<double>(int(v), 1), ext.at<double>(int(v), 2));
        const cv::Vec3d t(ext.at<double>(int(v), 3), ext.at<double>(int(v), 4), ext.at<double>(int(v), 5));
        std::vector<cv::Point2f> projected;
        try {
            cv::projectPoints(objectPoints, r, t, K, dist, projected);
        } catch (const cv::Exception&) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        double e = 0.0;
        for (size_t i = 0; i < projected.size() && i < imagePoints[v].size(); ++i)
            e += std::fabs(double(imagePoints[v][i].x) - projected[i].x) +
                 std::fabs(double(imagePoints[v][i].y) - projected[i].y);
        if (perViewErrors && int32_t(v) < perViewErrors->cols)
            perViewErrors->at<double>(0, int(v)) = e / double(objectPoints.size());
        total += e;
        points += objectPoints.size();
    }
    return points ? total / double(points) : 0.0;
}

// ---- Single reference ---------------------------------------------------

void CZyrema::BeginCameraStep()
{
    // Both reference procedures end here and hand over to TakeCameraSnapshot. The camera is chosen
    // and cameraStep_ is set before the request is raised, since that method ignores a request
    // without them.
    currentCamera_ = FirstTakingPart();
    firstSnapshot_ = true;
    referenceStep_ = false;
    referenceTimer_ = false;
    cameraStep_ = true;
    snapshotRequest_ = true;
    Cue("EndCalib.wav", 220, 600, 1);
    // The timer takes milliseconds, so a referenceDelay_ of 5 gives a period of 5000.
    if (Host())
        Host()->SetStepTimerPeriod(referenceDelay_ * 1000);
}

// Takes one view of the board with all switched-on cameras together. Nothing is stored until each
// of them has found and accepted it; otherwise referenceTimer_ is set for another attempt.
void CZyrema::TakeReferenceSnapshot()
{
    Calib3DHost* host = Host();
    std::array<Detection, kCalibCameras> d;
    bool allFound = true;
    for (int32_t c = 0; c < SourceCount(); ++c) {
        if (!IsCameraOn(c))
            continue;
        // The loop goes on after a miss, so that each camera's display shows whether it sees the
        // board.
        const bool found = DetectBoard(c, d[size_t(c)]);
        if (host) {
            if (qualityPrompts_) {
                const std::vector<float> xy = Flat(d[size_t(c)].raw);
                host->DrawBoardStatus(c, xy.data(), int32_t(d[size_t(c)].raw.size()), found);
            }
            host->SetBoardFound(c, found);
            host->SetCalibrationPromptVisible(c, true);
        }
        allFound = allFound && found;
    }
    if (!allFound) {
        referenceTimer_ = true;
        return;
    }
    bool allAccepted = true;
    for (int32_t c = 0; c < SourceCount(); ++c) {
        if (!IsCameraOn(c))
            continue;
        if (!d[size_t(c)].accepted) {
            if (qualityPrompts_ && host)
                host->DrawLowAccuracy(c);
            allAccepted = false;
        }
    }
    if (!allAccepted) {
        Cue("BadCalibFrame.wav", 220, 200, 3);
        referenceTimer_ = true;
        return;
    }
    Cue("GoodCalibFrame.wav", 880, 200, 3);
    for (int32_t c = 0; c < SourceCount(); ++c) {
        if (!IsCameraOn(c))
            continue;
        // The same detection serves twice: as a view for the intrinsic calibration and as the
        // common reference. Being stored first, it sits at the front of references_, where
        // TrimReferenceViews can keep it.
        snapshots_[size_t(c)].push_back(d[size_t(c)].Kept());
        references_[size_t(c)].push_back(d[size_t(c)].Kept());
    }
    if (host)
        for (int32_t c = 0; c < SourceCount(); ++c)
            host->SetCalibrationPromptVisible(c, false);
    BeginCameraStep();
}

// ---- Multi reference ----------------------------------------------------

void CZyrema::MakeLink()
{
    // Copies are needed because the pair members are changed at the end. Starting from indices 0
    // and 1, cameras 2 and 5 get 0 and 1 and form the link {0, 1}. Camera 5 then becomes the open
    // end, and the next link is {1, 2}.
    const int32_t a = pairCameraA_, b = pairCameraB_;
    referenceIndex_[size_t(a)] = nextReferenceA_;
    referenceIndex_[size_t(b)] = nextReferenceB_;
    referenceCamera_[size_t(nextReferenceA_.load())] = a;
    if (nextReferenceB_ < kCalibCameras)
        referenceCamera_[size_t(nextReferenceB_.load())] = b;
    links_.push_back({nextReferenceA_, nextReferenceB_});
    nextReferenceA_ = nextReferenceB_.load();
    ++nextReferenceB_;
    ++linkCount_[size_t(a)];
    ++linkCount_[size_t(b)];
    pairCameraA_ = b;
    // The search for the next partner starts again at slot 0, so cameras passed over for the
    // previous end get another chance with the new one.
    pairCameraB_ = 0;
}

void CZyrema::RejectMainReference()
{
    Cue("BadCalibFrame.wav", 220, 200, 3);
    mainReferenceRequest_ = true;
}

// Starts the chain with the two lowest-numbered cameras that accept the board. If 1, 3 and 4
// accept it, 1 and 3 are linked and the detection of 4 is dropped, leaving that camera to be
// linked later.
void CZyrema::TakeMainReferenceSnapshot()
{
    std::array<Detection, kCalibCameras> d;
    std::vector<int32_t> accepted;
    int32_t found = 0;
    for (int32_t c = 0; c < SourceCount(); ++c)
        if (IsCameraOn(c) && DetectBoard(c, d[size_t(c)]))
            ++found;
    if (found < 2) {
        RejectMainReference();
        return;
    }
    for (int32_t c = 0; c < SourceCount(); ++c)
        if (IsCameraOn(c) && d[size_t(c)].found && d[size_t(c)].accepted)
            accepted.push_back(c);
    if (accepted.size() < 2) {
        RejectMainReference();
        return;
    }
    pairCameraA_ = accepted[0];
    pairCameraB_ = accepted[1];
    for (int32_t c : {accepted[0], accepted[1]}) {
        if (drawCorners_ && Host()) {
            const std::vector<float> xy = Flat(d[size_t(c)].raw);
            Host()->DrawBoardCorners(c, xy.data(), int32_t(d[size_t(c)].raw.size()));
        }
        snapshots_[size_t(c)].push_back(d[size_t(c)].Kept());
    }
    Cue("GoodCalibFrame.wav", 440, 200, 3);
    MakeLink();
    // Must be set before the chain advances, because it permits the single turn of the chain
    // there.
    firstPair_ = true;
    AdvanceReferenceChain();
}

// Decides between another try with the same pair and the next partner. Either the trial limit or
// chainNextPairRequest_ ends a pair, depending on switchChainPairByTrials_. Incrementing
// pairCameraB_ makes the search resume behind the camera just given up.
void CZyrema::RejectPairReference()
{
    Cue("BadCalibFrame.wav", 220, 200, 3);
    if (switchChainPairByTrials_) {
        if (trialCounter_ >= maxChainTrials_) {
            ++pairCameraB_;
            AdvanceReferenceChain();
            return;
        }
    } else if (chainNextPairRequest_) {
        chainNextPairRequest_ = false;
        ++pairCameraB_;
        AdvanceReferenceChain();
        return;
    }
    pairRequest_ = true;
}

void CZyrema::TakePairReferenceSnapshot()
{
    const int32_t a = pairCameraA_, b = pairCameraB_;
    if (a < 0 || b < 0 || a >= kCalibCameras || b >= kCalibCameras)
        return;
    // Counted before the detection, so with maxChainTrials_ at 5 the fifth rejection gives up the
    // partner.
    ++trialCounter_;
    Detection da, db;
    if (!DetectBoard(a, da) || !DetectBoard(b, db) || !da.accepted || !db.accepted) {
        RejectPairReference();
        return;
    }
    // Views are stored only once both cameras have accepted the board, so a half-failed attempt
    // leaves no trace in either list.
    for (auto* p : {&da, &db}) {
        const int32_t c = p == &da ? a : b;
        if (drawCorners_ && Host()) {
            const std::vector<float> xy = Flat(p->raw);
            Host()->DrawBoardCorners(c, xy.data(), int32_t(p->raw.size()));
        }
        snapshots_[size_t(c)].push_back(p->Kept());
    }
    Cue("GoodCalibFrame.wav", 440, 200, 3);
    MakeLink();
    AdvanceReferenceChain();
}

bool CZyrema::AnyUnlinkedCamera() const
{
    for (int32_t c = 0; c < SourceCount(); ++c)
        if (takingPart_[size_t(c)] && linkCount_[size_t(c)] == 0)
            return true;
    return false;
}

// Finds the next camera without a link to join to the open end of the chain. It starts the camera
// step when all are linked and fails the run when no partner is left. The loop repeats at most
// once, after the chain has been turned.
void CZyrema::AdvanceReferenceChain()
{
    for (;;) {
        trialCounter_ = 0;
        if (!AnyUnlinkedCamera()) {
            multiReferenceStep_ = false;
            pairRequest_ = false;
            pairCameraA_ = pairCameraB_ = pairIndex_ = trialCounter_ = 0;
            BeginCameraStep();
            return;
        }
        for (int32_t c = std::max(0, pairCameraB_.load()); c < SourceCount(); ++c) {
            if (takingPart_[size_t(c)] && c != pairCameraA_ && linkCount_[size_t(c)] == 0) {
                pairCameraB_ = c;
                firstSnapshot_ = true;
                pairRequest_ = true;
                return;
            }
        }
        // The open end has no partner left and only the first link exists, so the chain is turned
        // round to grow from its other camera. With cameras 0 and 2 linked, camera 2 takes index 0
        // and camera 0 index 1. The link {0, 1} stays valid, and the next one, {1, 2}, starts at
        // camera 0.
        if (links_.size() == 1 && firstPair_) {
            firstPair_ = false;
            const int32_t a = referenceCamera_[0], b = referenceCamera_[1];
            referenceCamera_[0] = b;
            referenceCamera_[1] = a;
            referenceIndex_[size_t(a)] = 1;
            referenceIndex_[size_t(b)] = 0;
            pairCameraA_ = a;
            pairCameraB_ = 0;
            continue;
        }
        FailReferenceChain();
        return;
    }
}

void CZyrema::FailReferenceChain()
{
    std::lock_guard<std::recursive_mutex> writing(fileLock_);
    if (runStopped_)
        return;
    // StopRun ends by closing the calibration file, so the file is dropped first.
    DeleteCalibrationFile();
    StopRun();
    Cue("CalibFail.wav", 220, 400, 1);
    PostFinished(2);
}

// ---- Pairwise -----------------------------------------------------------

void CZyrema::SelectNextPairwisePair()
{
    // The search includes pairIndex_ itself, so FinishPair must step past the finished pair
    // beforehand. With no usable pair left the index ends at kCalibPairs, which the other pairwise
    // methods take as the end.
    int32_t k = std::max(0, pairIndex_.load());
    for (; k < kCalibPairs; ++k) {
        int32_t a = 0, b = 0;
        CalibPairCameras(k, a, b);
        if (a < SourceCount() && b < SourceCount() && takingPart_[size_t(a)] && takingPart_[size_t(b)]) {
            pairCameraA_ = a;
            pairCameraB_ = b;
            break;
        }
    }
    pairIndex_ = k;
}

void CZyrema::TakePairwiseSnapshot()
{
    const int32_t a = pairCameraA_, b = pairCameraB_;
    // Handles attempts that did not help. In the counting mode, with pairwiseTrialCount_ at 20, a
    // failure at counter 19 gives the pair up; otherwise only pairwiseNextPairRequest_ does.
    // pairComplete_ stays false on this path, so FinishPair computes no matrix.
    auto trialAccounting = [&] {
        if (useAllPairwiseTrials_) {
            if (trialCounter_ < pairwiseTrialCount_ - 1) {
                ++trialCounter_;
                pairwiseRequest_ = true;
            } else {
                trialCounter_ = 0;
                pairwiseGood_ = 0;
                FinishPair();
            }
        } else if (pairwiseNextPairRequest_) {
            pairwiseNextPairRequest_ = false;
            trialCounter_ = 0;
            pairwiseGood_ = 0;
            FinishPair();
        } else {
            ++trialCounter_;
            pairwiseRequest_ = true;
        }
    };
    if (a < 0 || b < 0 || a >= kCalibCameras || b >= kCalibCameras || pairIndex_ >= kCalibPairs)
        return;
    Detection da, db;
    if (!DetectBoard(a, da) || !DetectBoard(b, db) || !da.accepted || !db.accepted) {
        Cue("BadCalibFrame.wav", 220, 200, 3);
        trialAccounting();
        return;
    }
    for (auto* p : {&da, &db}) {
        const int32_t c = p == &da ? a : b;
        if (drawCorners_ && Host()) {
            const std::vector<float> xy = Flat(p->raw);
            Host()->DrawBoardCorners(c, xy.data(), int32_t(p->raw.size()));
        }
        references_[size_t(c)].push_back(p->Kept());
    }
    Cue("GoodCalibFrame.wav", 440, 200, 3);
    if (pairwiseGood_ >= snapshotCount_ - 1) {
        // ComputePairFundamental matches the two lists view by view, so unequal lengths would pair
        // corners from different moments.
        if (references_[size_t(a)].size() == references_[size_t(b)].size()) {
            pairComplete_ = true;
            FinishPair();
        } else {
            Cue("BadCalibFrame.wav", 220, 200, 3);
            trialAccounting();
        }
        return;
    }
    ++pairwiseGood_;
    ++trialCounter_;
    pairwiseRequest_ = true;
}

// Removes the views a pair has added, so they cannot mix with those of the next pair that uses the
// same camera. For calibrationType_ 0 the first view stays.
void CZyrema::TrimReferenceViews(int32_t camera)
{
    const size_t keep = calibrationType_ == 0 ? 1 : 0;
    std::vector<CornerSet>& refs = references_[size_t(camera)];
    if (refs.size() > keep)
        refs.resize(keep);
}

// Closes both completed and abandoned pairs, then selects the next one or ends the run. A pair
// without a matrix only changes the cue; writeFailed_ alone decides whether the run is reported as
// failed.
void CZyrema::FinishPair()
{
    std::lock_guard<std::recursive_mutex> writing(fileLock_);
    if (runStopped_)
        return;
    bool computed = false;
    if (pairComplete_) {
        pairComplete_ = false;
        // Must come before the trimming and the increment below, as it reads the collected views
        // and stores its result under the current pairIndex_.
        computed = ComputePairFundamental();
    }
    TrimReferenceViews(pairCameraA_);
    TrimReferenceViews(pairCameraB_);
    ++pairIndex_;
    if (pairIndex_ < kCalibPairs) {
        const int32_t before = pairIndex_;
        SelectNextPairwisePair();
        if (pairIndex_ < kCalibPairs) {
            (void)before;
            Cue(computed ? "EndCalib.wav" : "CalibFailed.wav", 220, 600, 1);
            pairwiseGood_ = 0;
            trialCounter_ = 0;
            firstSnapshot_ = true;
            pairwiseRequest_ = true;
            return;
        }
    }
    if (writeFailed_)
        DeleteCalibrationFile();
    StopRun();
    Cue("EndCalib.wav", 220, 400, 1);
    PostFinished(writeFailed_ ? 0 : 1);
}

bool CZyrema::ComputePairFundamental()
{
    const int32_t a = pairCameraA_, b = pairCameraB_;
    const std::vector<CornerSet>& va = references_[size_t(a)];
    const std::vector<CornerSet>& vb = references_[size_t(b)];
    std::vector<cv::Point2f> pa, pb;
    // Strings all views together so that entry i of both lists is the same board corner at the
    // same moment.
    for (size_t v = 0; v < va.size() && v < vb.size(); ++v) {
        pa.insert(pa.end(), va[v].begin(), va[v].end());
        pb.insert(pb.end(), vb[v].begin(), vb[v].end());
    }
    if (pa.size() < 8 || pa.size() != pb.size())
        return false;
    cv::Mat F;
    try {
        const cv::Mat Ka(cameraMatrix_[size_t(a)]), Kb(cameraMatrix_[size_t(b)]);
        std::vector<cv::Point2f> ua, ub;
        // Passing the camera matrix again as the new projection gives undistorted points in
        // pixels. The RANSAC limit of 3.0 depends on that; in normalised coordinates it would let
        // nearly everything through.
        cv::undistortPoints(pa, ua, Ka, cv::Mat(distortion_[size_t(a)]), cv::noArray(), Ka);
        cv::undistortPoints(pb, ub, Kb, cv::Mat(distortion_[size_t(b)]), cv::noArray(), Kb);
        F = cv::findFundamentalMat(ua, ub, cv::FM_RANSAC, 3.0, 0.99);
    } catch (const cv::Exception&) {
        return false;
    }
    // OpenCV returns an empty matrix when it finds no solution, and reading elements from that
    // would be invalid.
    if (F.rows != 3 || F.cols != 3)
        return false;
    const int32_t k = pairIndex_;
    cv::Matx33d f;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            f(i, j) = F.at<double>(i, j);
    SetPairMatrix(k, f);
    WritePairRecord(k);
    return true;
}

// Ends the run without reporting it; the callers post the result. It takes no lock itself, and the
// callers here hold fileLock_ because of the closing of the file.
void CZyrema::StopRun()
{
    pairwiseStep_ = false;
    pairwiseRequest_ = false;
    multiReferenceStep_ = false;
    pairRequest_ = false;
    mainReferenceRequest_ = false;
    running_ = false;
    ReleaseImages();
    restoreViewsRequest_ = true;
    CloseCalibrationFile();
}
