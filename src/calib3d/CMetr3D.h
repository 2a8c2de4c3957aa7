// The 3-D reconstruction: turns the 2-D positions of the tracked LEDs or
// markers seen by calibrated cameras into millimetres. Live, the engines
// (or the synchronisation thread from the queued frames) collect each
// camera's points and ComputeFrame triangulates them over every camera pair
// under the 3-D lock, writing a DV3 line while a recording runs. Offline,
// ReconstructFromFiles reads every file source's 2-D points from its DVT
// file or its AVI file and writes a DV3 file; LoadFile reads one back.
#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <opencv2/core.hpp>
#include <vector>

#include "calib3d/CMrkConnect.h"
#include "calib3d/CZyrema.h"
#include "calib3d/Dv3File.h"
#include "calib3d/SyncQueue.h"
#include "platform/Lock.h"

class QTextStream;
class ZQM_OneRat;

constexpr int32_t kMaxTargets3D = 12;
// WM_USER + 21: a 3-D frame is done.
constexpr int kFrame3DDoneMessage = 0x0400 + 21;
// Coordinates of a target without a result: seen by fewer than two cameras,
// or by pairs of which none passed the tolerance test.
constexpr float kNotSeen3D = -10000.0f;
constexpr float kNoPairAgrees3D = -11000.0f;

struct Point3D {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    uint8_t valid = 0;
};
struct Frame2D {
    int32_t frameNumber = 0;
    double time = 0.0;
    std::vector<cv::Point2f> points;  // (0, 0) for a missing point
};
struct Frame3D {
    int32_t frameNumber = 0;
    double time = 0.0;
    std::vector<Point3D> points;
};
struct CameraPair {
    int32_t first = 0;
    int32_t second = 0;
};
struct TargetStyle {
    float pointColor[3] = {0, 0, 0};
    float trackColor[3] = {0, 0, 0};
    uint8_t enabled = 0;
};

// What LoadFile made of a DV3 file.
struct Dv3LoadResult {
    bool ok = false;
    int32_t frames = 0;
    int32_t badLine = 0;  // 1-based line that stopped the reading, 0 none
    QString error;
};

class CMetr3D {
public:
    struct CameraPoint {
        float x = 0.0f, y = 0.0f;  // y measured from the bottom of the frame
        uint8_t valid = 0;
    };

    CMetr3D();
    virtual ~CMetr3D();
    CMetr3D(const CMetr3D&) = delete;
    CMetr3D& operator=(const CMetr3D&) = delete;

    void ClearData();
    void Reset();

    // ---- Options ----
    bool GetUsePairwise() const { return usePairwise_; }
    void SetUsePairwise(bool on) { usePairwise_ = on; }
    double GetTolerance() const { return tolerance_; }
    void SetTolerance(double mm) { tolerance_ = mm; }
    double GetPairwiseTolerance() const { return pairwiseTolerance_; }
    void SetPairwiseTolerance(double t) { pairwiseTolerance_ = t; }
    bool GetDataFromDvt() const { return dataFromDvt_; }
    void SetDataFromDvt(bool on) { dataFromDvt_ = on; }
    bool IsReconstructionOn() const { return reconstructionOn_; }
    bool GetRecordDv3() const { return recordDv3_; }
    void SetRecordDv3(bool on) { recordDv3_ = on; }
    void SetNotifyWindow(QObject* window) { notifyWindow_ = window; }

    // ---- Targets ----
    void SetTargetEnabled(int32_t camera, int32_t target, bool on);
    bool GetCameraTargetFlag(int32_t camera, int32_t target) const { return points_[size_t(camera)][size_t(target)].valid != 0; }
    void UpdateEnabledTargets();
    bool IsTargetEnabled(int32_t target) const { return styles_[size_t(target)].enabled != 0; }
    void SetTargetEnabledFlag(int32_t target, bool on) { styles_[size_t(target)].enabled = on ? 1 : 0; }
    int32_t CountEnabledTargets() const;
    void SetPointColor(int32_t target, uint8_t r, uint8_t g, uint8_t b);
    void SetTrackColor(int32_t target, uint8_t r, uint8_t g, uint8_t b);
    const TargetStyle& GetStyle(int32_t target) const { return styles_[size_t(target)]; }

    // ---- Camera poses ----
    void PrepareSingleReferencePoses();
    void PrepareMultiReferencePoses();
    int32_t CountChainCameras() const;

    // The ray of image point (x, y from the bottom) of camera c: its centre
    // and unit direction in the board frame of the first camera's first view.
    void ComputeRay(int32_t camera, float x, float yFromBottom, cv::Vec3d& centre, cv::Vec3d& direction) const;
    // Midpoint of the closest points of two rays; returns their distance.
    static float MidpointOfRays(const cv::Vec3d& p1, const cv::Vec3d& d1, const cv::Vec3d& p2,
                                const cv::Vec3d& d2, cv::Vec3d& out);

    // ---- Live ----
    platform::CriticalSection& Lock();
    // One camera's points of this frame: objects[j] says whether target j is
    // switched on for tracking; xy holds (x, y from the bottom) of the
    // switched-on targets in order, negative for one not found.
    void CollectPoints(int32_t camera, const bool* objects, int32_t objectCount, const float* xy,
                       int32_t pointCount);
    void CollectLedPoints(const ZQM_OneRat& animal, int32_t camera, int32_t frameHeight);
    void CollectMarkerPoints(const ZQM_OneRat& animal, int32_t camera, int32_t frameHeight);
    // The queued frame's points of the switched-on objects (objects[j]).
    void CollectPointsFromFrameRecord(const bool* objects, int32_t objectCount, int32_t camera,
                                      const SyncQueue::FrameRecord& r);
    const CameraPoint& GetCameraPoint(int32_t camera, int32_t target) const
    {
        return points_[size_t(camera)][size_t(target)];
    }
    void SetFrameStamp(int32_t frameNumber, double time);
    void SetFileWriting(bool on) { writingOn_ = on; }
    // Triangulates the collected points (3-D lock held by the caller).
    void ComputeFrame();
    const Point3D& GetOutputPoint(int32_t target) const { return output_[size_t(target)]; }
    // One target's result, written as ComputeFrame writes it (3-D lock held
    // by the caller).
    void SetOutputPoint(int32_t target, const Point3D& p)
    {
        if (target >= 0 && target < kMaxTargets3D)
            output_[size_t(target)] = p;
    }

    // ---- DV3 file of a recording ----
    void SetFileName(const QString& path) { writePath_ = path; }
    void SetFinalFileName(const QString& path) { finalPath_ = path; }
    QString GetFileName() const { return writePath_; }
    QString GetFinalFileName() const { return finalPath_; }
    bool OpenFile();
    void CloseFile();
    bool IsFileOpen() const { return dv3_.IsOpen(); }

    // ---- Offline ----
    bool AreTrackingDataAvailable() const;
    // Progress: called with (frames done, frames in all); returning false
    // stops the reconstruction (the file keeps the frames written).
    using Progress = std::function<bool(int32_t done, int32_t total)>;
    // False when the output cannot be created or written (the file that
    // was at the path stays as it was), or when the run was stopped.
    bool ReconstructFromFiles(const QString& path, const Progress& progress = {});
    Dv3LoadResult LoadFile(const QString& path);
    void Load2DFromDvt(QTextStream& in, int32_t source, int32_t width, int32_t height);
    void Load2DFromAvi(int32_t source);
    static QString MakeDvtPath(const QString& videoPath);
    int32_t FindOutlierPair(int32_t& pairs);
    bool AreFrameNumbersAligned(int32_t f) const;
    void UpdateFrameCount();
    int32_t GetFrameCount() const { return frameCount_; }
    void SetTargetCount(int32_t n) { targetCount_ = n; }
    std::vector<Frame2D>& Frames2D(int32_t source) { return frames2D_[size_t(source)]; }
    const std::vector<Frame3D>& GetStoredFrames() const { return stored_; }
    bool IsDataLoaded() const { return dataLoaded_; }
    void GetBounds(float b[6]) const;
    // Pair deviations and sums of the offline frame (FindOutlierPair's input).
    double& PairDeviation(int32_t k) { return deviation_[size_t(k)]; }
    void SetPairSum(int32_t k, const cv::Vec3d& p, bool used)
    {
        pairSum_[size_t(k)] = p;
        pairUsed_[size_t(k)] = used;
    }

    CMrkConnect& Connections() { return connections_; }
    const CMrkConnect& Connections() const { return connections_; }
    const CameraPair& GetPair(int32_t k) const { return pairs_[size_t(k)]; }

private:
    struct Accumulated {
        cv::Vec3d sum{0, 0, 0};
        int32_t pairs = 0;
        int32_t views = 0;
    };
    bool IsPoseSourceUsable(int32_t c) const;
    void ResetPoses();
    void CopyIntrinsics();
    bool PointCounts(const CameraPoint& p) const { return p.valid && p.x > 1e-5f && p.y > 1e-5f; }
    Point3D OutputOf(const cv::Vec3d& mean) const;
    void WidenBounds(const Point3D& p);
    void ResetBounds();
    // False when the line could not be written.
    bool WriteFileFrame(Dv3File& file, int32_t f, int32_t last);
    // The recording's DV3 file failed a step: said once per file; the
    // recording goes on without it.
    void ReportRecordingFileFault();
    void Load2DData();

    std::array<cv::Vec3d, kCalibCameras> centre_{};
    std::array<cv::Vec3d, kCalibCameras> ray_{};
    std::array<cv::Vec3d, kCalibPairs> pairPoint_{};
    std::array<cv::Matx44d, kCalibCameras> firstView_{};
    std::array<cv::Matx44d, kCalibCameras> secondView_{};
    std::array<cv::Matx44d, kCalibCameras> chain_{};
    // Per camera: K, its inverse, distortion and the inverse first-view pose
    // with the chain folded in, copied from the calibration with the poses.
    std::array<cv::Matx33d, kCalibCameras> K_{};
    std::array<cv::Vec4d, kCalibCameras> dist_{};
    std::array<cv::Matx44d, kCalibCameras> toBoard_{};
    std::array<cv::Matx33d, kCalibPairs> F_{};
    std::array<bool, kCalibPairs> hasF_{};
    int32_t imageHeight_ = 480;
    bool gridVertical_ = false;
    std::array<CameraPair, kCalibPairs> pairs_{};
    std::array<double, kCalibPairs> deviation_{};
    std::array<cv::Vec3d, kCalibPairs> pairSum_{};
    std::array<bool, kCalibPairs> pairUsed_{};
    bool dataLoaded_ = false;
    std::atomic<bool> usePairwise_{false};
    std::atomic<double> tolerance_{5.0};
    std::atomic<double> pairwiseTolerance_{0.05};
    std::atomic<bool> dataFromDvt_{false};
    std::atomic<bool> reconstructionOn_{true};
    std::atomic<bool> recordDv3_{true};
    QString writePath_, finalPath_;
    Dv3File dv3_;
    bool dv3FaultReported_ = false;
    std::atomic<bool> writingOn_{false};
    int32_t stampFrame_ = 0;
    double stampTime_ = 0.0;
    int32_t targetCount_ = 0;
    int32_t frameCount_ = 0;
    std::array<std::vector<Frame2D>, kCalibCameras> frames2D_;
    std::vector<Frame3D> stored_;
    float bounds_[6] = {100000, -100000, 100000, -100000, 100000, -100000};
    CMrkConnect connections_;
    std::array<std::array<CameraPoint, kMaxTargets3D>, kCalibCameras> points_{};
    std::array<Point3D, kMaxTargets3D> output_{};
    std::array<TargetStyle, kMaxTargets3D> styles_{};
    QPointer<QObject> notifyWindow_;
};

void SetMetr3D(CMetr3D* metr);
CMetr3D* GetMetr3D();
