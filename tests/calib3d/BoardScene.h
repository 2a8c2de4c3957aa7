// Test scenes of the calibration: a 7 x 4 inner-corner chessboard rendered
// through a known camera matrix, distortion and pose, cameras placed around
// a world whose frame is the board's reference position, and a host that
// plays the engines, the camera switch and the step timer.
#pragma once
#include <QCoreApplication>
#include <QObject>
#include <deque>
#include <opencv2/core.hpp>
#include <vector>

#include "calib3d/CZyrema.h"
#include "calib3d/Calib3DHost.h"
#include "platform/PostMessage.h"

namespace calibtest {

constexpr int kW = 640;
constexpr int kH = 480;
constexpr float kSquare = 24.88f;

struct Camera {
    cv::Matx33d K{800, 0, 320, 0, 800, 240, 0, 0, 1};
    cv::Vec4d dist{-0.1, 0, 0, 0};
    cv::Matx44d worldToCamera = cv::Matx44d::eye();
};

cv::Matx44d Pose(const cv::Vec3d& rvec, const cv::Vec3d& t);
// A camera at `position` (world mm) looking at `target`.
cv::Matx44d LookAt(const cv::Vec3d& position, const cv::Vec3d& target);
// The board (corner (0,0) at the board frame's origin, rows along x,
// columns along y) seen through the camera with the board at boardToCamera;
// 4 bytes per pixel, rows top-down.
cv::Mat RenderBoard(const Camera& cam, const cv::Matx44d& boardToCamera, int cornersX = 7, int cornersY = 4,
                    float square = kSquare);
// Projection of world points (with distortion), top-down pixels.
std::vector<cv::Point2f> Project(const Camera& cam, const std::vector<cv::Point3f>& world);
// Board poses (board to world) around the reference, tilted and shifted.
std::vector<cv::Matx44d> BoardPoses(int count, double spread = 1.0);
// Two or three cameras in front of the reference board.
std::vector<Camera> FrontCameras(int n);

// Gives the manager the cameras' own matrices, distortions and poses (one
// view each: the world frame is the reference board's).
void SetExactCalibration(CZyrema& z, const std::vector<Camera>& cams);

QCoreApplication* App();

// Records the finish and 3-D-done messages.
class MessageSink : public QObject {
public:
    bool event(QEvent* e) override;
    std::vector<std::pair<int, intptr_t>> messages;
    int Count(int msg) const;
    intptr_t Last(int msg) const;
};

// The engines and the main frame as the calibration sees them.
class SceneHost : public Calib3DHost {
public:
    explicit SceneHost(int cameras) : on(size_t(cameras), true), count(cameras) {}
    int32_t SourceCount() const override { return count; }
    bool IsCameraMode() const override { return cameraMode; }
    bool IsCameraOn(int32_t s) const override { return s >= 0 && s < count && on[size_t(s)]; }
    bool IsSourceActive(int32_t s) const override
    {
        return cameraMode ? IsCameraOn(s) : (s >= 0 && s < count && fileOpen.size() > size_t(s) && fileOpen[size_t(s)]);
    }
    int32_t TrackingMode() const override { return trackingMode; }
    void DrawBoardCorners(int32_t s, const float*, int32_t n) override { drawn.push_back({s, n}); }
    void DrawBoardStatus(int32_t, const float*, int32_t, bool) override {}
    void SetBoardFound(int32_t, bool) override {}
    void SetCalibrationPromptVisible(int32_t, bool) override {}
    void DrawLowAccuracy(int32_t) override {}
    void ShowCalibrationStatus(const QString& t) override { status.push_back(t); }
    void SwitchCamera(int32_t s, bool v) override { on[size_t(s)] = v; }
    void DiscardQueuedFrames(int32_t) override {}
    void RequestEngineSnapshot(int32_t s, int32_t r) override { requests.push_back({s, r}); }
    void SetStepTimerPeriod(int32_t ms) override { periods.push_back(ms); }
    void CalibrationInterrupted() override { ++interrupted; }
    QString SoundsFolder() const override { return sounds; }
    bool IsFileSourceUsable(int32_t s) const override { return IsSourceActive(s) && usable; }
    QString VideoPath(int32_t s) const override { return s < int(videos.size()) ? videos[size_t(s)] : QString(); }
    int32_t FileFrameCount(int32_t) const override { return frameCount; }
    void FrameSize(int32_t, int32_t& w, int32_t& h) const override
    {
        w = kW;
        h = kH;
    }

    std::vector<bool> on;
    int count;
    bool cameraMode = true;
    std::vector<bool> fileOpen;
    bool usable = true;
    std::vector<QString> videos;
    int32_t frameCount = 0;
    int32_t trackingMode = 2;
    QString sounds;
    std::deque<std::pair<int32_t, int32_t>> requests;
    std::vector<std::pair<int32_t, int32_t>> drawn;
    std::vector<QString> status;
    std::vector<int32_t> periods;
    int interrupted = 0;
};

}  // namespace calibtest
