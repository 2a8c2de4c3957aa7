// The multi-camera calibration manager: the options of a chessboard
// calibration, each camera's intrinsic and extrinsic results, the reference
// chain between cameras, the 28 camera-pair fundamental matrices, the state
// of a running calibration and its file. A run is driven by the step timer
// (TimerStep on the user-interface thread), the engines' frame threads
// (which copy the requested frames into the calibration images) and four
// worker threads, one per kind of simultaneous snapshot; the intrinsic
// calibration runs on a fifth worker, never under a frame thread's engine
// lock.
#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <vector>

#include "platform/Event.h"
#include "platform/Lock.h"
#include "platform/Thread.h"

constexpr int32_t kCalibCameras = 8;
constexpr int32_t kCalibPairs = 28;
// WM_USER + 20: a calibration run ended (wParam 1 success, 0 an intrinsic
// calibration failed, 2 a camera cannot be linked to a reference frame).
constexpr int kCalibrationFinishedMessage = 0x0400 + 20;

// One link of the multi-reference chain: two consecutive chain positions.
struct CamPair {
    int32_t referenceA = 0;
    int32_t referenceB = 0;
};

// The two cameras of pair index k of the camera-pair table (0,1), (0,2) ...
// (6,7); the index of cameras i < j is (15 - i) i / 2 + (j - i - 1).
void CalibPairCameras(int32_t pair, int32_t& a, int32_t& b);
int32_t CalibPairIndex(int32_t a, int32_t b);

class CZyrema {
public:
    using CornerSet = std::vector<cv::Point2f>;

    // Snapshot request kinds of the engines.
    enum Request : int32_t {
        kRequestReference = 1,
        kRequestMainReference = 2,
        kRequestPairReference = 3,
        kRequestCameraSnapshot = 4,
        kRequestPairwise = 5,
        kRequestCompute = 6,
    };
    enum WorkerKind : int32_t { kReferenceWorker = 0, kMainReferenceWorker, kPairReferenceWorker, kPairwiseWorker };

    // Result of DetectBoard.
    struct Detection {
        bool found = false;
        bool accepted = false;
        double rawQuality = 0.0;
        double refinedQuality = 0.0;
        CornerSet raw;
        CornerSet refined;
        const CornerSet& Kept() const { return refinedQuality < 0.5 ? refined : raw; }
    };

    CZyrema(int32_t width, int32_t height, bool startWorkers = true);
    virtual ~CZyrema();
    CZyrema(const CZyrema&) = delete;
    CZyrema& operator=(const CZyrema&) = delete;

    void Reset(int32_t width, int32_t height);
    void ReleaseCalibrationData();

    // ---- Run ----
    // Prepares a run; false (nothing started) when the calibration file was
    // not created first.
    bool StartCalibration();
    // The main frame's stop command: the run ends at the next step.
    void StopCalibration();
    // One tick of the step timer (user-interface thread).
    void TimerStep();
    // The engine side: request `request` of camera `slot` handed its frame
    // (4 bytes per pixel, rows top-down). A frame of another size than the
    // calibration images is not copied: that snapshot counts as no board.
    void TakeCalibrationImage(int32_t slot, int32_t request, const uint8_t* pixels, int32_t width,
                              int32_t height);
    // The manager's part of the finish message's handler: 1 sets calibrated
    // (and pairwise calibrated when a pair got its matrix), 0 and 2 drop the
    // file being written; every case primes the workers' events.
    void OnCalibrationFinished(int32_t wParam);
    // Primes the events of all four workers (the finish message's handler).
    void PrimeAllWorkerEvents();
    void PrimeWorkerEvents(int32_t kind);
    // Runs one worker's step now, as its thread does when all its events
    // arrived (tests and the thread).
    void RunWorkerStep(int32_t kind);
    // Without worker threads (tests): runs every worker step whose events
    // have all arrived and a requested intrinsic calibration; the count run.
    int32_t PollWorkers();
    // Waits until no worker step and no intrinsic calibration runs.
    void WaitIdle();

    // ---- Steps ----
    bool DetectBoard(int32_t camera, Detection& result);
    void TakeReferenceSnapshot();
    void TakeMainReferenceSnapshot();
    void RejectMainReference();
    void TakePairReferenceSnapshot();
    void RejectPairReference();
    void AdvanceReferenceChain();
    void FailReferenceChain();
    void TakeCameraSnapshot();
    void NextCalibrationCamera();
    void CalibrateAllCameras();
    bool CalibrateCamera(bool recalculate, int32_t camera);
    double ComputeReprojectionError(int32_t camera, const std::vector<cv::Point3f>& objectPoints,
                                    const std::vector<CornerSet>& imagePoints, cv::Mat* perViewErrors);
    void TakePairwiseSnapshot();
    void FinishPair();
    bool ComputePairFundamental();
    void SelectNextPairwisePair();
    void TrimReferenceViews(int32_t camera);
    void StopRun();

    // ---- Calibration file ----
    bool CreateCalibrationFile(const QString& path);
    bool WriteSettingsRecords();
    bool WriteReferenceLinks();
    bool WriteCameraRecords(int32_t camera);
    bool WritePairRecord(int32_t pair);
    bool WriteSideRecord();
    // Flushes and closes; the written `.tmp` replaces the file. False when a
    // write failed (the file then stays as it was).
    bool CloseCalibrationFile();
    // Drops the file being written; an older file of that name is kept.
    void DeleteCalibrationFile();
    // Saves the current calibration (3-D pane): false when uncalibrated or
    // the file could not be written.
    bool SaveCalibration(const QString& path);
    int32_t LoadCalibrationFile(const QString& path);
    int32_t ReadBinaryCalibration(const QString& path);
    int32_t ImportTextCalibration(const QString& path);

    // ---- Results ----
    void CreateExtrinsics(int32_t camera, int32_t rows);
    void CreatePerViewErrors(int32_t camera, int32_t count);
    void CreatePairMatrices();
    void PreparePoses();
    bool HasPairMatrix() const;
    bool CamerasOnDifferentSides() const;
    bool AnySourceOnSideB() const;
    int32_t GetLinkCount() const { return int32_t(links_.size()); }

    const cv::Matx33d& GetCameraMatrix(int32_t c) const { return cameraMatrix_[size_t(c)]; }
    void SetCameraMatrix(int32_t c, const cv::Matx33d& m) { cameraMatrix_[size_t(c)] = m; }
    const cv::Vec4d& GetDistortion(int32_t c) const { return distortion_[size_t(c)]; }
    void SetDistortion(int32_t c, const cv::Vec4d& d) { distortion_[size_t(c)] = d; }
    const cv::Mat& GetExtrinsics(int32_t c) const { return extrinsics_[size_t(c)]; }
    cv::Mat& Extrinsics(int32_t c) { return extrinsics_[size_t(c)]; }
    const cv::Mat& GetPerViewErrors(int32_t c) const { return perViewErrors_[size_t(c)]; }
    double GetAverageError(int32_t c) const { return averageError_[size_t(c)]; }
    // Results restored from a recording's settings.
    cv::Mat& PerViewErrors(int32_t c) { return perViewErrors_[size_t(c)]; }
    void SetAverageError(int32_t c, double e) { averageError_[size_t(c)] = e; }
    bool IsPairValid(int32_t k) const { return pairValid_[size_t(k)]; }
    const cv::Matx33d& GetPairMatrix(int32_t k) const { return pairMatrix_[size_t(k)]; }
    void SetPairMatrix(int32_t k, const cv::Matx33d& f)
    {
        pairMatrix_[size_t(k)] = f;
        pairValid_[size_t(k)] = true;
    }
    int32_t GetReferenceIndex(int32_t c) const { return referenceIndex_[size_t(c)]; }
    int32_t GetReferenceCamera(int32_t p) const { return referenceCamera_[size_t(p)]; }
    void SetReferenceCamera(int32_t p, int32_t c) { referenceCamera_[size_t(p)] = c; }
    void SetReferenceIndex(int32_t c, int32_t p) { referenceIndex_[size_t(c)] = p; }
    int32_t GetSide(int32_t c) const { return side_[size_t(c)]; }
    void SetSide(int32_t c, int32_t s) { side_[size_t(c)] = uint8_t(s != 0); }
    bool IsTakingPart(int32_t c) const { return takingPart_[size_t(c)]; }
    int32_t SnapshotViews(int32_t c) const { return int32_t(snapshots_[size_t(c)].size()); }
    int32_t ReferenceViews(int32_t c) const { return int32_t(references_[size_t(c)].size()); }
    const std::vector<CornerSet>& Snapshots(int32_t c) const { return snapshots_[size_t(c)]; }
    cv::Mat& CalibrationImage(int32_t c) { return image_[size_t(c)]; }

    // ---- Options and state ----
    int32_t GetImageWidth() const { return imageWidth_; }
    int32_t GetImageHeight() const { return imageHeight_; }
    // The size of the frames the engines copy into the calibration images;
    // a run makes its images at this size, so the main frame gives it every
    // new video size.
    void SetLiveWidth(int32_t width) { liveWidth_ = width; }
    void SetLiveHeight(int32_t height) { liveHeight_ = height; }
    int32_t cornersX = 7;
    int32_t cornersY = 4;
    float squareSize = 24.88f;
    float aspectRatio = 1.0f;
    int32_t calibrationFlags = 0;
    void SetBoardPreset(int32_t preset);

    int32_t GetCalibrationType() const { return calibrationType_; }
    void SetCalibrationType(int32_t t) { calibrationType_ = t; }
    bool IsCalibrated() const { return calibrated_; }
    void SetCalibrated(bool on) { calibrated_ = on; }
    bool IsPairwiseCalibrated() const { return pairwiseCalibrated_; }
    void SetPairwiseCalibrated(bool on) { pairwiseCalibrated_ = on; }
    bool IsCalibrating() const { return running_; }
    bool IsReferenceStep() const { return referenceStep_; }
    bool IsCameraStep() const { return cameraStep_; }
    bool IsPairwiseStep() const { return pairwiseStep_; }
    bool IsComputeRequested() const { return computeRequest_; }
    void RequestNextChainPair() { chainNextPairRequest_ = true; }
    void RequestNextPairwisePair() { pairwiseNextPairRequest_ = true; }
    int32_t GetSnapshotCount() const { return snapshotCount_; }
    void SetSnapshotCount(int32_t n) { snapshotCount_ = n; }
    int32_t GetSnapshotDelay() const { return snapshotDelay_; }
    void SetSnapshotDelay(int32_t s) { snapshotDelay_ = s; }
    int32_t GetReferenceDelay() const { return referenceDelay_; }
    void SetReferenceDelay(int32_t s) { referenceDelay_ = s; }
    bool GetQualityPrompts() const { return qualityPrompts_; }
    void SetQualityPrompts(bool on) { qualityPrompts_ = on; }
    bool GetGridVertical() const { return gridVertical_; }
    void SetGridVertical(bool on) { gridVertical_ = on; }
    bool GetPairwiseCalibration() const { return pairwiseCalibration_; }
    void SetPairwiseCalibration(bool on) { pairwiseCalibration_ = on; }
    bool GetUseAllPairwiseTrials() const { return useAllPairwiseTrials_; }
    void SetUseAllPairwiseTrials(bool on) { useAllPairwiseTrials_ = on; }
    int32_t GetPairwiseTrialCount() const { return pairwiseTrialCount_; }
    void SetPairwiseTrialCount(int32_t n) { pairwiseTrialCount_ = n; }
    bool GetSwitchChainPairByTrials() const { return switchChainPairByTrials_; }
    void SetSwitchChainPairByTrials(bool on) { switchChainPairByTrials_ = on; }
    int32_t GetMaxChainTrials() const { return maxChainTrials_; }
    void SetMaxChainTrials(int32_t n) { maxChainTrials_ = n; }
    void SetMainWindow(QObject* window) { mainWindow_ = window; }
    int32_t GetSavedTrackingMode() const { return savedTrackingMode_; }
    void SetSavedTrackingMode(int32_t m) { savedTrackingMode_ = m; }
    bool GetSavedFilenameVisible(int32_t c) const { return savedFilenameVisible_[size_t(c)]; }
    void SetSavedFilenameVisible(int32_t c, bool on) { savedFilenameVisible_[size_t(c)] = on; }
    bool GetSavedTimecodeVisible(int32_t c) const { return savedTimecodeVisible_[size_t(c)]; }
    void SetSavedTimecodeVisible(int32_t c, bool on) { savedTimecodeVisible_[size_t(c)] = on; }
    QString GetFileName() const { return fileName_; }
    void SetFileName(const QString& name) { fileName_ = name; }
    int32_t GetTrialCounter() const { return trialCounter_; }

private:
    void Cue(const char* file, int32_t frequency, int32_t ms, int32_t count);
    void PostFinished(int32_t wParam);
    void StartWorkers();
    void StopWorkers();
    void WorkerLoop(int32_t kind, platform::NamedThread& self);
    void ComputeLoop(platform::NamedThread& self);
    int32_t FirstSwitchedOnCamera() const;
    int32_t FirstTakingPart() const;
    bool AnyUnlinkedCamera() const;
    void MakeLink();
    void BeginCameraStep();
    void SwitchOnlyCameras(int32_t a, int32_t b);
    void SwitchTakingPartOn();
    void ReleaseImages();
    bool WriteBytes(const void* data, size_t size);
    // The snapshot count the stored extrinsics were made with.
    int32_t ResultSnapshotCount() const;
    int32_t SourceCount() const;
    bool IsCameraOn(int32_t c) const;

    int32_t imageWidth_ = 640;
    int32_t imageHeight_ = 480;
    std::array<std::vector<CornerSet>, kCalibCameras> snapshots_;
    std::array<std::vector<CornerSet>, kCalibCameras> references_;
    // The snapshots change hands under imageLock_: a frame thread copies
    // into them while the interface thread starts a run or a step ends it.
    std::mutex imageLock_;
    std::array<cv::Mat, kCalibCameras> image_;
    std::array<std::atomic<bool>, kCalibCameras> imageValid_{};
    std::array<cv::Matx33d, kCalibCameras> cameraMatrix_{};
    std::array<cv::Vec4d, kCalibCameras> distortion_{};
    std::array<cv::Mat, kCalibCameras> extrinsics_;
    std::array<cv::Mat, kCalibCameras> perViewErrors_;
    std::array<double, kCalibCameras> averageError_{};
    std::array<bool, kCalibPairs> pairValid_{};
    std::array<cv::Matx33d, kCalibPairs> pairMatrix_{};
    bool pairMatricesCreated_ = false;
    std::atomic<bool> switchChainPairByTrials_{false};
    std::atomic<int32_t> maxChainTrials_{10};
    std::vector<CamPair> links_;
    std::array<int32_t, kCalibCameras> referenceIndex_{};
    std::array<int32_t, kCalibCameras> referenceCamera_{};
    std::array<int32_t, kCalibCameras> linkCount_{};
    std::atomic<int32_t> calibrationType_{0};
    int32_t savedTrackingMode_ = 0;
    std::array<bool, kCalibCameras> savedFilenameVisible_{};
    std::array<bool, kCalibCameras> savedTimecodeVisible_{};
    std::atomic<int32_t> snapshotCount_{10};
    std::atomic<int32_t> snapshotDelay_{3};
    std::atomic<int32_t> referenceDelay_{3};
    std::atomic<bool> gridVertical_{false};
    std::atomic<bool> pairwiseCalibration_{true};
    std::atomic<int32_t> liveWidth_{640};
    std::atomic<int32_t> liveHeight_{480};
    std::atomic<bool> qualityPrompts_{true};
    std::atomic<bool> drawCorners_{true};
    std::atomic<bool> useAllPairwiseTrials_{false};
    std::atomic<int32_t> pairwiseTrialCount_{10};
    QPointer<QObject> mainWindow_;
    std::array<uint8_t, kCalibCameras> side_{};
    std::array<bool, kCalibCameras> takingPart_{};

    // The file being written: `path.tmp`, renamed over `path` when closed.
    // A step that writes it holds fileLock_ from its check of runStopped_
    // to its last record; the tick that drops a stopped run's file waits
    // for that step's end.
    std::recursive_mutex fileLock_;
    std::atomic<bool> runStopped_{false};
    std::FILE* file_ = nullptr;
    QString filePath_;
    bool writeFailed_ = false;
    QString fileName_;

    // Step flags and counters: written by the step that runs, read by the
    // next timer tick on another thread.
    std::atomic<bool> calibrated_{false}, pairwiseCalibrated_{false}, running_{false};
    std::atomic<bool> referenceStep_{false}, referenceTimer_{false}, multiReferenceStep_{false};
    std::atomic<bool> pairRequest_{false}, mainReferenceRequest_{false}, firstPair_{false};
    std::atomic<bool> chainNextPairRequest_{false}, cameraStep_{false}, snapshotRequest_{false};
    std::atomic<bool> pairwiseStep_{false}, pairwiseRequest_{false}, pairwiseNextPairRequest_{false};
    std::atomic<bool> pairComplete_{false}, restoreViewsRequest_{false}, computeRequest_{false};
    std::atomic<bool> interrupted_{false}, firstSnapshot_{false};
    std::atomic<int32_t> trialCounter_{0}, currentCamera_{0}, pairIndex_{0}, pairwiseGood_{0};
    std::atomic<int32_t> nextReferenceA_{0}, nextReferenceB_{1}, pairCameraA_{0}, pairCameraB_{0};

    // Workers: one auto-reset event per camera and kind.
    std::array<std::array<platform::Event, kCalibCameras>, 4> events_;
    std::array<platform::NamedThread, 4> workers_;
    platform::NamedThread computeWorker_;
    platform::Event computeEvent_;
    std::atomic<bool> stopping_{false};
    std::atomic<int32_t> busy_{0};
    platform::CriticalSection lockA_;
    platform::CriticalSection lockB_;
};

// The program's manager, created by the main frame; null while none exists.
void SetZyrema(CZyrema* manager);
CZyrema* GetZyrema();
