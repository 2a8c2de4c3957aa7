// One live 3-D frame: ComputeFrame over 8 cameras and 12 markers (rays of
// every camera, midpoints of the 28 pairs, under the 3-D lock), beside the
// bare OpenCV work on the same points: undistortPoints per camera and
// triangulatePoints for every pair.
#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <vector>

#include "calib3d/CMetr3D.h"
#include "calib3d/Calib3DHost.h"
#include "calib3d/CZyrema.h"

namespace {

// Sets up a synthetic rig in which eight cameras see the same twelve markers, and times two routes
// from image points to 3-D. TheRig builds it on first use and both benchmarks share it. The Rig
// constructor registers the host, CZyrema and CMetr3D through global setters, stores each camera's
// parameters and projected points, and prepares the poses last. The loops feed in no new points,
// so each iteration starts from the same input.
constexpr int kCams = 8;
constexpr int kMarkers = 12;

// Answers as a live system with all eight cameras on and active. The drawing and notification
// calls do nothing, so no user interface is needed.
class BenchHost : public Calib3DHost {
public:
    int32_t SourceCount() const override { return kCams; }
    bool IsCameraMode() const override { return true; }
    bool IsCameraOn(int32_t) const override { return true; }
    bool IsSourceActive(int32_t) const override { return true; }
    int32_t TrackingMode() const override { return 3; }
    void DrawBoardCorners(int32_t, const float*, int32_t) override {}
    void DrawBoardStatus(int32_t, const float*, int32_t, bool) override {}
    void SetBoardFound(int32_t, bool) override {}
    void SetCalibrationPromptVisible(int32_t, bool) override {}
    void DrawLowAccuracy(int32_t) override {}
    void ShowCalibrationStatus(const QString&) override {}
    void SwitchCamera(int32_t, bool) override {}
    void DiscardQueuedFrames(int32_t) override {}
    void RequestEngineSnapshot(int32_t, int32_t) override {}
    void SetStepTimerPeriod(int32_t) override {}
    void CalibrationInterrupted() override {}
};

struct Rig {
    // The setters receive the addresses of these three members, so a Rig must stay where it was
    // built; the destructor clears the registrations before the members go.
    BenchHost host;
    CZyrema zy{640, 480, false};
    CMetr3D metr;
    std::vector<cv::Matx33d> K;
    std::vector<cv::Vec4d> dist;
    std::vector<cv::Vec3d> rvec, tvec;
    std::vector<std::vector<cv::Point2f>> image;  // per camera, top-down
    Rig()
    {
        SetCalib3DHost(&host);
        SetZyrema(&zy);
        SetMetr3D(&metr);
        std::vector<cv::Point3f> world;
        // Spreads the markers in all three axes, so they do not lie in one plane: marker 5 is at
        // (50, 5, 6).
        for (int m = 0; m < kMarkers; ++m)
            world.emplace_back(float(10 * m), float(5 * (m % 4)), float(3 * (m % 3)));
        for (int c = 0; c < kCams; ++c) {
            K.emplace_back(800, 0, 320, 0, 800, 240, 0, 0, 1);
            dist.emplace_back(-0.1, 0.01, 0, 0);
            // Turns the cameras about the y axis in even steps from -0.4 to 0.4 radians, so every
            // pair sees the markers from different directions.
            const double a = -0.4 + 0.8 * c / (kCams - 1);
            rvec.emplace_back(0, a, 0);
            tvec.emplace_back(-40 + 10 * c, -10, 600);
            zy.SetCameraMatrix(c, K.back());
            zy.SetDistortion(c, dist.back());
            // The row must exist before the loop below writes to it. It holds the rotation vector
            // in columns 0 to 2 and the translation in columns 3 to 5.
            zy.CreateExtrinsics(c, 1);
            for (int i = 0; i < 3; ++i) {
                zy.Extrinsics(c).at<double>(0, i) = rvec.back()[i];
                zy.Extrinsics(c).at<double>(0, 3 + i) = tvec.back()[i];
            }
            std::vector<cv::Point2f> px;
            // Projects with lens distortion, so both routes have real undistortion to do.
            cv::projectPoints(world, rvec.back(), tvec.back(), cv::Mat(K.back()), cv::Mat(dist.back()), px);
            image.push_back(px);
            bool on[kMarkers];
            std::vector<float> xy;
            for (int m = 0; m < kMarkers; ++m) {
                on[m] = true;
                xy.push_back(px[size_t(m)].x);
                // CollectPoints gets y counted from the bottom edge, so a top-down 100 becomes
                // 380. image keeps the top-down form that OpenCV uses.
                xy.push_back(480.0f - px[size_t(m)].y);
            }
            metr.CollectPoints(c, on, kMarkers, xy.data(), kMarkers);
        }
        metr.PrepareSingleReferencePoses();
    }
    ~Rig()
    {
        // Clears the pointers in the reverse order of registration.
        SetMetr3D(nullptr);
        SetZyrema(nullptr);
        SetCalib3DHost(nullptr);
    }
};

Rig& TheRig()
{
    static Rig rig;
    return rig;
}

void BM_ComputeFrame(benchmark::State& state)
{
    Rig& rig = TheRig();
    for (auto _ : state) {
        platform::CSLock hold(rig.metr.Lock());
        rig.metr.ComputeFrame();
        benchmark::DoNotOptimize(rig.metr.GetOutputPoint(0));
    }
    // Both benchmarks count twelve markers per iteration, so their item rates compare directly.
    state.SetItemsProcessed(state.iterations() * kMarkers);
}
BENCHMARK(BM_ComputeFrame);

void BM_OpenCvUndistortTriangulate(benchmark::State& state)
{
    Rig& rig = TheRig();
    std::vector<cv::Matx34d> P(kCams);
    for (int c = 0; c < kCams; ++c) {
        cv::Matx33d R;
        cv::Rodrigues(rig.rvec[size_t(c)], R);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                P[size_t(c)](i, j) = R(i, j);
            // Completes [R|t] without the camera matrix, because the points triangulated below are
            // already normalised.
            P[size_t(c)](i, 3) = rig.tvec[size_t(c)][i];
        }
    }
    std::vector<std::vector<cv::Point2f>> normalised(kCams);
    for (auto _ : state) {
        for (int c = 0; c < kCams; ++c)
            cv::undistortPoints(rig.image[size_t(c)], normalised[size_t(c)], cv::Mat(rig.K[size_t(c)]),
                                cv::Mat(rig.dist[size_t(c)]));
        for (int a = 0; a < kCams; ++a)
            for (int b = a + 1; b < kCams; ++b) {
                cv::Mat out;
                cv::triangulatePoints(P[size_t(a)], P[size_t(b)], normalised[size_t(a)], normalised[size_t(b)], out);
                benchmark::DoNotOptimize(out.data);
            }
    }
    state.SetItemsProcessed(state.iterations() * kMarkers);
}
BENCHMARK(BM_OpenCvUndistortTriangulate);

}  // namespace

BENCHMARK_MAIN();
