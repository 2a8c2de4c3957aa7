/*
 * Runs a chessboard calibration as a state machine of atomic flags shared by the timer tick, the
 * frame threads and the workers. TimerStep turns a pending request flag into engine snapshot
 * requests; the frames come back through TakeCalibrationImage, which copies them and sets the
 * event of that camera and kind. Once all eight events of a kind are set, its worker wakes and
 * RunWorkerStep runs the matching step. Single-camera snapshots run directly on the thread that
 * hands in the frame. The calibration file must be open before StartCalibration; a stop only sets
 * flags, and a later tick drops the file.
 */
#include "calib3d/CZyrema.h"

#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "calib3d/CMetr3D.h"
#include "calib3d/Calib3DHost.h"
#include "platform/FileSteps.h"
#include "platform/PostMessage.h"

namespace {
// Set and cleared by the interface thread while the manager's workers and
// the frame threads ask for them; the objects outlive the workers' join.
std::atomic<Calib3DHost*> g_host{nullptr};
std::atomic<CalibCuePlayer*> g_cuePlayer{nullptr};
std::atomic<CZyrema*> g_zyrema{nullptr};

// Indexed by WorkerKind, so the order has to follow that enum.
constexpr const char* kWorkerNames[4] = {"ZyrRefCalib", "ZyrMultRefFirst", "ZyrMultRef", "ZyrFundCalib"};
}  // namespace

void SetCalib3DHost(Calib3DHost* host) { g_host.store(host); }
Calib3DHost* GetCalib3DHost() { return g_host.load(); }
void SetCalibCuePlayer(CalibCuePlayer* player) { g_cuePlayer.store(player); }
CalibCuePlayer* GetCalibCuePlayer() { return g_cuePlayer.load(); }
void SetZyrema(CZyrema* manager) { g_zyrema.store(manager); }
CZyrema* GetZyrema() { return g_zyrema.load(); }

// Counts through the pairs in table order until it reaches `pair`. Camera 0 takes indices 0 to 6,
// so index 7 gives cameras 1 and 2.
void CalibPairCameras(int32_t pair, int32_t& a, int32_t& b)
{
    int32_t k = 0;
    for (int32_t i = 0; i < kCalibCameras; ++i)
        for (int32_t j = i + 1; j < kCalibCameras; ++j, ++k)
            if (k == pair) {
                a = i;
                b = j;
                return;
            }
    // An index outside 0 to 27 gives -1 for both cameras.
    a = b = -1;
}

// Needs a < b. Cameras 1 and 2 give 14 * 1 / 2 + 0 = 7, and 6 and 7 give 9 * 6 / 2 + 0 = 27. The
// division is exact because one of a and 15 - a is even.
int32_t CalibPairIndex(int32_t a, int32_t b) { return (15 - a) * a / 2 + (b - a - 1); }

CZyrema::CZyrema(int32_t width, int32_t height, bool startWorkers)
{
    // Reset leaves the live frame size alone, so it is set separately below.
    Reset(width, height);
    liveWidth_ = width;
    liveHeight_ = height;
    for (auto& v : imageValid_)
        v = false;
    // The workers start last because their loops use the members set above.
    if (startWorkers)
        StartWorkers();
}

CZyrema::~CZyrema()
{
    // The threads are joined first, since their steps use the file and the matrices released
    // below.
    StopWorkers();
    // A file still open here was never completed: only its `.tmp` is removed, and a file under the
    // final name stays.
    if (file_) {
        platform::FileClose(file_);
        file_ = nullptr;
        std::remove((filePath_ + ".tmp").toLocal8Bit().constData());
    }
    ReleaseCalibrationData();
    // Another manager may have been registered meanwhile; its pointer is left in place.
    if (GetZyrema() == this)
        SetZyrema(nullptr);
}

// Restores the default options and clears the run state. Collected views, extrinsics and pair
// matrices stay until ReleaseCalibrationData.
void CZyrema::Reset(int32_t width, int32_t height)
{
    imageWidth_ = width;
    imageHeight_ = height;
    cornersX = 7;
    cornersY = 4;
    squareSize = 24.88f;
    aspectRatio = 1.0f;
    calibrationFlags = 0;
    switchChainPairByTrials_ = false;
    maxChainTrials_ = 10;
    snapshotCount_ = 10;
    snapshotDelay_ = 3;
    referenceDelay_ = 3;
    gridVertical_ = false;
    pairwiseCalibration_ = true;
    qualityPrompts_ = true;
    drawCorners_ = true;
    useAllPairwiseTrials_ = false;
    pairwiseTrialCount_ = 10;
    side_.fill(0);
    calibrated_ = pairwiseCalibrated_ = running_ = false;
    referenceStep_ = referenceTimer_ = multiReferenceStep_ = false;
    pairRequest_ = mainReferenceRequest_ = false;
    cameraStep_ = snapshotRequest_ = pairwiseStep_ = pairwiseRequest_ = false;
    pairComplete_ = restoreViewsRequest_ = computeRequest_ = interrupted_ = firstSnapshot_ = false;
    trialCounter_ = currentCamera_ = pairIndex_ = pairwiseGood_ = pairCameraA_ = pairCameraB_ = 0;
    // A file being written is forgotten here, not closed (its caller does).
    filePath_.clear();
    fileName_.clear();
    calibrationType_ = 0;
    links_.clear();
    // -1 means that a camera has no chain position, or a position no camera.
    referenceIndex_.fill(-1);
    referenceCamera_.fill(-1);
}

// Drops the collected views, the extrinsics and the per-view errors. Camera matrices, distortion
// and average errors keep their old values.
void CZyrema::ReleaseCalibrationData()
{
    ReleaseImages();
    for (int32_t c = 0; c < kCalibCameras; ++c) {
        snapshots_[size_t(c)].clear();
        references_[size_t(c)].clear();
        extrinsics_[size_t(c)].release();
        perViewErrors_[size_t(c)].release();
    }
    // Only the flags are cleared; the matrices keep their numbers until CreatePairMatrices zeroes
    // them, so IsPairValid has to be asked first.
    pairValid_.fill(false);
    pairMatricesCreated_ = false;
}

void CZyrema::ReleaseImages()
{
    // A frame thread may be copying into these images. Once they are empty, a late frame fails the
    // size test in TakeCalibrationImage and is not copied.
    std::lock_guard<std::mutex> hold(imageLock_);
    for (int32_t c = 0; c < kCalibCameras; ++c) {
        image_[size_t(c)].release();
        imageValid_[size_t(c)] = false;
    }
}

void CZyrema::OnCalibrationFinished(int32_t wParam)
{
    if (wParam == 1) {
        calibrated_ = true;
        // With the pairwise option off, the flag keeps the false that StartCalibration gave it.
        if (pairwiseCalibration_)
            pairwiseCalibrated_ = HasPairMatrix();
    } else {
        DeleteCalibrationFile();
    }
    PrimeAllWorkerEvents();
}

void CZyrema::SetBoardPreset(int32_t preset)
{
    static constexpr float kSizes[4] = {19.99f, 24.88f, 50.63f, 101.63f};
    // An unknown preset changes nothing. Preset 1 gives the same board as Reset: 7 by 4 corners
    // and 24.88.
    if (preset < 0 || preset > 3)
        return;
    cornersX = 7;
    cornersY = 4;
    squareSize = kSizes[preset];
}

int32_t CZyrema::SourceCount() const
{
    Calib3DHost* host = GetCalib3DHost();
    // Clamped because callers use the count to index arrays of eight; without a host it is 0 and
    // their loops do nothing.
    return host ? std::clamp(host->SourceCount(), 0, kCalibCameras) : 0;
}

bool CZyrema::IsCameraOn(int32_t c) const
{
    Calib3DHost* host = GetCalib3DHost();
    return host && c >= 0 && c < SourceCount() && host->IsCameraOn(c);
}

int32_t CZyrema::FirstSwitchedOnCamera() const
{
    for (int32_t c = 0; c < SourceCount(); ++c)
        if (IsCameraOn(c))
            return c;
    return -1;
}

// Differs from FirstSwitchedOnCamera during a run: SwitchOnlyCameras turns cameras off, but they
// still take part.
int32_t CZyrema::FirstTakingPart() const
{
    for (int32_t c = 0; c < SourceCount(); ++c)
        if (takingPart_[size_t(c)])
            return c;
    return -1;
}

void CZyrema::CreateExtrinsics(int32_t camera, int32_t rows)
{
    // Six doubles per row, all zero; a negative row count gives an empty matrix.
    extrinsics_[size_t(camera)] = cv::Mat::zeros(std::max(rows, 0), 6, CV_64F);
}

void CZyrema::CreatePerViewErrors(int32_t camera, int32_t count)
{
    perViewErrors_[size_t(camera)] = cv::Mat::zeros(1, std::max(count, 0), CV_64F);
}

void CZyrema::CreatePairMatrices()
{
    pairValid_.fill(false);
    for (auto& f : pairMatrix_)
        f = cv::Matx33d::zeros();
    pairMatricesCreated_ = true;
}

bool CZyrema::HasPairMatrix() const
{
    return std::any_of(pairValid_.begin(), pairValid_.end(), [](bool v) { return v; });
}

// Comparing with one camera is enough: if no other differs from the first, all share its side.
// Sides 0, 0, 1 give true; with no camera on the result is false.
bool CZyrema::CamerasOnDifferentSides() const
{
    const int32_t first = FirstSwitchedOnCamera();
    if (first < 0)
        return false;
    for (int32_t c = 0; c < SourceCount(); ++c)
        if (c != first && takingPart_[size_t(c)] && side_[size_t(c)] != side_[size_t(first)])
            return true;
    return false;
}

// Looks at active sources, whether or not they take part in a run.
bool CZyrema::AnySourceOnSideB() const
{
    Calib3DHost* host = GetCalib3DHost();
    if (!host)
        return false;
    for (int32_t c = 0; c < SourceCount(); ++c)
        if (host->IsSourceActive(c) && side_[size_t(c)] == 1)
            return true;
    return false;
}

void CZyrema::PreparePoses()
{
    CMetr3D* metr = GetMetr3D();
    if (!metr)
        return;
    if (calibrationType_ != 0)
        metr->PrepareMultiReferencePoses();
    else
        metr->PrepareSingleReferencePoses();
}

// ---- Cues and the finish message ---------------------------------------

void CZyrema::Cue(const char* file, int32_t frequency, int32_t ms, int32_t count)
{
    CalibCuePlayer* player = GetCalibCuePlayer();
    if (!player)
        return;
    // Folder and file name are joined without a separator, so the host's folder string has to end
    // with one. If the folder is empty or the file is missing, the beep is used instead.
    Calib3DHost* host = GetCalib3DHost();
    const QString folder = host ? host->SoundsFolder() : QString();
    const QString path = folder + QString::fromLatin1(file);
    if (!folder.isEmpty() && QFileInfo(path).isFile())
        player->PlayFile(path);
    else
        player->Beep(frequency, ms, count);
}

void CZyrema::PostFinished(int32_t wParam)
{
    // The QPointer becomes null when the window is destroyed, and then nothing is posted.
    if (mainWindow_)
        platform::PostMessage(mainWindow_.data(), kCalibrationFinishedMessage, wParam, 0);
}

// ---- Start, stop and the step timer -------------------------------------

bool CZyrema::StartCalibration()
{
    // The run writes its results as it goes: without a file to write to it
    // would lose them, so it does not start.
    if (!file_ || writeFailed_)
        return false;
    calibrated_ = pairwiseCalibrated_ = false;
    trialCounter_ = 0;
    // No slot equals -1, so a late single-camera frame cannot match before the camera step picks a
    // camera.
    currentCamera_ = -1;
    pairwiseGood_ = 0;
    links_.clear();
    referenceIndex_.fill(-1);
    referenceCamera_.fill(-1);

    runStopped_ = false;
    running_ = true;
    // Type 0 starts with one reference snapshot of all cameras; other types start with the main
    // reference, from which the chain of camera pairs continues.
    if (calibrationType_ == 0) {
        referenceStep_ = true;
        referenceTimer_ = true;
        multiReferenceStep_ = false;
        pairRequest_ = false;
        mainReferenceRequest_ = false;
        firstSnapshot_ = false;
    } else {
        referenceStep_ = referenceTimer_ = false;
        multiReferenceStep_ = true;
        pairRequest_ = false;
        mainReferenceRequest_ = true;
        firstPair_ = false;
        pairCameraA_ = pairCameraB_ = 0;
        firstSnapshot_ = true;
        nextReferenceA_ = 0;
        nextReferenceB_ = 1;
    }
    cameraStep_ = snapshotRequest_ = false;
    chainNextPairRequest_ = pairwiseNextPairRequest_ = false;
    restoreViewsRequest_ = computeRequest_ = interrupted_ = false;
    pairwiseStep_ = pairwiseRequest_ = pairComplete_ = false;

    // Has to come before the new images are made, because it releases the images too.
    ReleaseCalibrationData();
    takingPart_.fill(false);
    // Read once, so that all eight images and the stored size agree even if the live size changes
    // meanwhile.
    const int32_t w = liveWidth_, h = liveHeight_;
    imageWidth_ = w;
    imageHeight_ = h;
    {
        std::lock_guard<std::mutex> hold(imageLock_);
        for (int32_t c = 0; c < kCalibCameras; ++c) {
            // Four channels, matching the four bytes per pixel that TakeCalibrationImage copies.
            image_[size_t(c)] = cv::Mat(h, w, CV_8UC4, cv::Scalar::all(0));
            imageValid_[size_t(c)] = false;
        }
    }
    for (int32_t c = 0; c < kCalibCameras; ++c) {
        // Fixes the set of cameras for the whole run; later steps switch cameras off and use this
        // to bring them back.
        takingPart_[size_t(c)] = IsCameraOn(c);
        linkCount_[size_t(c)] = 0;
    }
    CreatePairMatrices();
    pairIndex_ = 0;
    PrimeAllWorkerEvents();
    return true;
}

// Sets flags only. A step under way can see runStopped_, and the next tick finds interrupted_ and
// does the cleanup.
void CZyrema::StopCalibration()
{
    runStopped_ = true;
    running_ = false;
    referenceStep_ = referenceTimer_ = false;
    cameraStep_ = snapshotRequest_ = false;
    pairRequest_ = mainReferenceRequest_ = firstPair_ = false;
    chainNextPairRequest_ = false;
    multiReferenceStep_ = false;
    pairwiseStep_ = pairwiseRequest_ = false;
    // TimerStep tests these two before interrupted_, so a leftover request would be served ahead
    // of the cleanup.
    computeRequest_ = restoreViewsRequest_ = false;
    interrupted_ = true;
}

void CZyrema::SwitchTakingPartOn()
{
    Calib3DHost* host = GetCalib3DHost();
    if (!host)
        return;
    for (int32_t c = 0; c < SourceCount(); ++c)
        if (takingPart_[size_t(c)] && !host->IsCameraOn(c))
            host->SwitchCamera(c, true);
}

// Every camera off, then a and b (when they take part) on again.
void CZyrema::SwitchOnlyCameras(int32_t a, int32_t b)
{
    Calib3DHost* host = GetCalib3DHost();
    if (!host)
        return;
    for (int32_t c = 0; c < SourceCount(); ++c)
        if (host->IsCameraOn(c))
            host->SwitchCamera(c, false);
    // Passing -1 for b leaves a single camera on, as the camera step does.
    for (int32_t c : {a, b})
        if (c >= 0 && c < SourceCount() && takingPart_[size_t(c)] && !host->IsCameraOn(c))
            host->SwitchCamera(c, true);
}

namespace {
// Index 0 is A and 7 is H.
QString CameraLetter(int32_t c) { return QString(QChar(char16_t(u'A' + c))); }
}  // namespace

// Serves at most one request per tick. Request flags are cleared when served, so later ticks do
// nothing until a step running on another thread raises the next one.
void CZyrema::TimerStep()
{
    Calib3DHost* host = GetCalib3DHost();
    if (!host)
        return;
    auto request = [&](int32_t c, int32_t kind) {
        // Queued frames go first, so that the snapshot is not answered with a picture from before
        // the request.
        host->DiscardQueuedFrames(c);
        host->RequestEngineSnapshot(c, kind);
    };
    auto computeStep = [&] {
        computeRequest_ = false;
        // The cameras stay as they are only when pairwise calibration is on and all cameras are on
        // one side; otherwise every camera taking part is switched on.
        if (!(pairwiseCalibration_ && !CamerasOnDifferentSides()))
            SwitchTakingPartOn();
        // One camera is enough: its answer only sets computeEvent_, which wakes the compute
        // worker.
        const int32_t first = FirstSwitchedOnCamera();
        if (first >= 0)
            host->RequestEngineSnapshot(first, kRequestCompute);
    };

    if (!running_) {
        if (computeRequest_) {
            computeStep();
        } else if (restoreViewsRequest_) {
            restoreViewsRequest_ = false;
            SwitchTakingPartOn();
        } else if (interrupted_) {
            // A step still writing the file finishes first; it writes
            // nothing more and reports nothing once it sees the stop.
            std::unique_lock<std::recursive_mutex> writing(fileLock_, std::try_to_lock);
            // Only tries the lock, so the interface thread never blocks here; interrupted_ stays
            // set and the next tick tries again.
            if (!writing.owns_lock())
                return;
            interrupted_ = false;
            DeleteCalibrationFile();
            SwitchTakingPartOn();
            host->CalibrationInterrupted();
        }
        return;
    }
    if (referenceStep_) {
        if (referenceTimer_) {
            referenceTimer_ = false;
            host->ShowCalibrationStatus(QStringLiteral("R00"));
            for (int32_t c = 0; c < SourceCount(); ++c)
                if (host->IsCameraOn(c))
                    request(c, kRequestReference);
        }
        return;
    }
    if (multiReferenceStep_) {
        if (mainReferenceRequest_) {
            mainReferenceRequest_ = false;
            host->ShowCalibrationStatus(QStringLiteral("Main reference"));
            // Has to precede the requests: priming resets the events of the cameras that are on,
            // and would wipe out a frame that had already arrived.
            PrimeWorkerEvents(kMainReferenceWorker);
            for (int32_t c = 0; c < SourceCount(); ++c)
                if (host->IsCameraOn(c))
                    request(c, kRequestMainReference);
        } else if (pairRequest_) {
            pairRequest_ = false;
            const int32_t a = pairCameraA_, b = pairCameraB_;
            host->ShowCalibrationStatus(QStringLiteral("%1R - %2R").arg(CameraLetter(a), CameraLetter(b)));
            // Only the first snapshot of a pair changes the cameras. This comes before the priming
            // below, which depends on which cameras are on.
            if (trialCounter_ == 0 && firstSnapshot_) {
                firstSnapshot_ = false;
                SwitchOnlyCameras(a, b);
            }
            PrimeWorkerEvents(kPairReferenceWorker);
            request(a, kRequestPairReference);
            request(b, kRequestPairReference);
        }
        return;
    }
    if (cameraStep_) {
        if (snapshotRequest_) {
            snapshotRequest_ = false;
            const int32_t c = currentCamera_;
            // The first snapshot of the first camera sets the timer to the snapshot delay, in
            // milliseconds: 3 becomes 3000.
            if (c == FirstTakingPart() && trialCounter_ == 0)
                host->SetStepTimerPeriod(snapshotDelay_ * 1000);
            // Camera 0 on its first trial shows as "A01".
            host->ShowCalibrationStatus(
                QStringLiteral("%1%2").arg(CameraLetter(c)).arg(trialCounter_ + 1, 2, 10, QChar(u'0')));
            if (trialCounter_ == 0 && firstSnapshot_) {
                firstSnapshot_ = false;
                SwitchOnlyCameras(c, -1);
            }
            if (c >= 0 && host->IsCameraOn(c))
                request(c, kRequestCameraSnapshot);
        }
        return;
    }
    // Between the steps of a run, only a pending intrinsic calibration is served.
    if (!pairwiseStep_) {
        if (computeRequest_)
            computeStep();
        return;
    }
    if (pairwiseRequest_) {
        pairwiseRequest_ = false;
        const int32_t a = pairCameraA_, b = pairCameraB_;
        // Cameras 0 and 2 with trial counter 4 and two good views show as "A05 - C05 (03)".
        host->ShowCalibrationStatus(QStringLiteral("%1%2 - %3%4 (%5)")
                                        .arg(CameraLetter(a))
                                        .arg(trialCounter_ + 1, 2, 10, QChar(u'0'))
                                        .arg(CameraLetter(b))
                                        .arg(trialCounter_ + 1, 2, 10, QChar(u'0'))
                                        .arg(pairwiseGood_ + 1, 2, 10, QChar(u'0')));
        if (trialCounter_ == 0 && firstSnapshot_) {
            firstSnapshot_ = false;
            SwitchOnlyCameras(a, b);
        }
        PrimeWorkerEvents(kPairwiseWorker);
        request(a, kRequestPairwise);
        request(b, kRequestPairwise);
    }
}

// ---- The engines' snapshots and the workers ----------------------------

void CZyrema::TakeCalibrationImage(int32_t slot, int32_t request, const uint8_t* pixels, int32_t width,
                                   int32_t height)
{
    if (slot < 0 || slot >= kCalibCameras)
        return;
    // This request is a signal only and its pixels are ignored; the long calibration then runs on
    // its own worker instead of the calling thread.
    if (request == kRequestCompute) {
        computeEvent_.Set();
        return;
    }
    if (request < kRequestReference || request > kRequestPairwise)
        return;
    {
        std::lock_guard<std::mutex> hold(imageLock_);
        cv::Mat& image = image_[size_t(slot)];
        // The copy below is one block, so the size has to match exactly: 640 by 480 takes
        // 1,228,800 bytes. Null pixels or a released image also count as not fitting.
        const bool fits = pixels && !image.empty() && width == image.cols && height == image.rows;
        if (fits)
            std::memcpy(image.data, pixels, size_t(width) * size_t(height) * 4);
        imageValid_[size_t(slot)] = fits;
    }
    // The event is set after the copy, so a woken worker finds the finished image. It is set for a
    // frame that did not fit too, or the worker would keep waiting for this camera.
    switch (request) {
    case kRequestReference:
        events_[kReferenceWorker][size_t(slot)].Set();
        break;
    case kRequestMainReference:
        events_[kMainReferenceWorker][size_t(slot)].Set();
        break;
    case kRequestPairReference:
        events_[kPairReferenceWorker][size_t(slot)].Set();
        break;
    case kRequestCameraSnapshot:
        // No worker is involved: the step runs on the calling thread. A frame from a camera that
        // is no longer the current one is ignored.
        if (slot == currentCamera_ && cameraStep_)
            TakeCameraSnapshot();
        break;
    case kRequestPairwise:
        events_[kPairwiseWorker][size_t(slot)].Set();
        break;
    default:
        break;
    }
}

// Lets a worker that waits for all eight events depend only on the cameras that are on. With
// cameras 0 and 2 on, the other six events are set and these two are reset. With no camera on all
// are reset, since eight set events would start a step without frames.
void CZyrema::PrimeWorkerEvents(int32_t kind)
{
    if (kind < 0 || kind > 3)
        return;
    auto& ev = events_[size_t(kind)];
    const bool any = FirstSwitchedOnCamera() >= 0;
    for (int32_t c = 0; c < kCalibCameras; ++c) {
        if (!any || IsCameraOn(c))
            ev[size_t(c)].Reset();
        else
            ev[size_t(c)].Set();
    }
}

void CZyrema::PrimeAllWorkerEvents()
{
    for (int32_t k = 0; k < 4; ++k)
        PrimeWorkerEvents(k);
}

void CZyrema::RunWorkerStep(int32_t kind)
{
    // The three reference kinds share one lock and never overlap; the pairwise step has its own.
    platform::CriticalSection& lock = kind == kPairwiseWorker ? lockB_ : lockA_;
    platform::CSLock hold(lock);
    bool active = false;
    switch (kind) {
    case kReferenceWorker:
        // The step may have ended between the events and this call, so its flag is tested first.
        // It is read again afterwards because the step can end itself.
        if (referenceStep_)
            TakeReferenceSnapshot();
        active = referenceStep_;
        break;
    case kMainReferenceWorker:
        if (multiReferenceStep_)
            TakeMainReferenceSnapshot();
        active = multiReferenceStep_;
        break;
    case kPairReferenceWorker:
        if (multiReferenceStep_)
            TakePairReferenceSnapshot();
        active = multiReferenceStep_;
        break;
    case kPairwiseWorker:
        if (pairwiseStep_)
            TakePairwiseSnapshot();
        active = pairwiseStep_;
        break;
    default:
        return;
    }
    // The wait used up the auto-reset events, including those of cameras that are off. Without
    // setting these again, the next wait would not complete.
    if (active)
        PrimeWorkerEvents(kind);
}

void CZyrema::WorkerLoop(int32_t kind, platform::NamedThread& self)
{
    std::vector<platform::Event*> ev;
    for (auto& e : events_[size_t(kind)])
        ev.push_back(&e);
    while (!self.StopRequested()) {
        // The timeout of five seconds only leads back to the stop test; no step runs on it.
        if (!platform::Event::WaitAll(ev, 5000))
            continue;
        // StopWorkers sets every event to wake the threads, so a completed wait does not prove
        // that frames arrived.
        if (self.StopRequested() || stopping_)
            break;
        ++busy_;
        RunWorkerStep(kind);
        --busy_;
    }
}

void CZyrema::ComputeLoop(platform::NamedThread& self)
{
    while (!self.StopRequested()) {
        if (!computeEvent_.Wait(5000))
            continue;
        if (self.StopRequested() || stopping_)
            break;
        ++busy_;
        CalibrateAllCameras();
        --busy_;
    }
}

void CZyrema::StartWorkers()
{
    for (int32_t k = 0; k < 4; ++k) {
        // k is captured by value because the loop changes it while the thread keeps running. A
        // thread that fails to start ends the program.
        if (!workers_[size_t(k)].Start(kWorkerNames[k],
                                       [this, k](platform::NamedThread& self) { WorkerLoop(k, self); }))
            std::exit(-2);
    }
    if (!computeWorker_.Start("ZyrCompute", [this](platform::NamedThread& self) { ComputeLoop(self); }))
        std::exit(-2);
}

void CZyrema::StopWorkers()
{
    // The stop flags come before the events; a thread woken earlier could run a step or go back to
    // waiting. All threads are told to stop before the first join, so they wind down together.
    stopping_ = true;
    for (auto& w : workers_)
        w.RequestStop();
    computeWorker_.RequestStop();
    // Wake every wait so each loop sees the stop request.
    for (auto& kind : events_)
        for (auto& e : kind)
            e.Set();
    computeEvent_.Set();
    for (auto& w : workers_)
        w.Join();
    computeWorker_.Join();
}

int32_t CZyrema::PollWorkers()
{
    int32_t ran = 0;
    for (int32_t k = 0; k < 4; ++k) {
        std::vector<platform::Event*> ev;
        for (auto& e : events_[size_t(k)])
            ev.push_back(&e);
        // A timeout of zero makes this a test that does not wait. The step runs on the caller's
        // thread, through the same RunWorkerStep as in the worker loop.
        if (platform::Event::WaitAll(ev, 0)) {
            RunWorkerStep(k);
            ++ran;
        }
    }
    if (computeEvent_.Wait(0)) {
        CalibrateAllCameras();
        ++ran;
    }
    return ran;
}

// Checks busy_ every 5 ms, at most 2000 times, so it gives up after about ten seconds and returns
// even if a step is still running.
void CZyrema::WaitIdle()
{
    for (int i = 0; i < 2000 && busy_.load() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}
