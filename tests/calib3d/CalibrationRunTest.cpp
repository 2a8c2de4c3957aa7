#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <opencv2/calib3d.hpp>

#include "BoardScene.h"
#include "calib3d/CMetr3D.h"
#include "calib3d/CZyrema.h"

using namespace calibtest;

namespace {

cv::Matx44d Inverse(const cv::Matx44d& m) { return m.inv(); }

// Plays the step timer, the engines and the workers until the run ends.
struct RunDriver {
    CZyrema& zy;
    SceneHost& host;
    std::vector<Camera>& cams;
    std::vector<cv::Matx44d> snapshotPoses = BoardPoses(12);
    std::vector<cv::Matx44d> pairPoses = BoardPoses(12, 0.4);
    std::vector<int> cameraShots = std::vector<int>(8, 0);
    int pairShot = 0;
    // Cameras that never see the board (their frames show none).
    std::vector<bool> blind = std::vector<bool>(8, false);
    MessageSink sink;

    cv::Mat Frame(int slot, const cv::Matx44d& boardToWorld)
    {
        if (blind[size_t(slot)])
            return cv::Mat(kH, kW, CV_8UC4, cv::Scalar(128, 128, 128, 255));
        return RenderBoard(cams[size_t(slot)], cams[size_t(slot)].worldToCamera * boardToWorld);
    }

    int Run(int maxTicks = 400)
    {
        zy.SetMainWindow(&sink);
        for (int tick = 0; tick < maxTicks; ++tick) {
            zy.TimerStep();
            bool pairwiseDelivered = false;
            while (!host.requests.empty()) {
                const auto [slot, req] = host.requests.front();
                host.requests.pop_front();
                if (req == CZyrema::kRequestCompute) {
                    zy.TakeCalibrationImage(slot, req, nullptr, 0, 0);
                    continue;
                }
                cv::Matx44d pose = cv::Matx44d::eye();
                if (req == CZyrema::kRequestCameraSnapshot)
                    pose = snapshotPoses[size_t(cameraShots[size_t(slot)]++ % int(snapshotPoses.size()))];
                else if (req == CZyrema::kRequestPairwise) {
                    pose = pairPoses[size_t(pairShot % int(pairPoses.size()))];
                    pairwiseDelivered = true;
                }
                const cv::Mat img = Frame(slot, pose);
                zy.TakeCalibrationImage(slot, req, img.data, img.cols, img.rows);
            }
            if (pairwiseDelivered)
                ++pairShot;
            zy.PollWorkers();
            QCoreApplication::sendPostedEvents(&sink);
            if (sink.Count(kCalibrationFinishedMessage) > 0) {
                const int w = int(sink.Last(kCalibrationFinishedMessage));
                zy.OnCalibrationFinished(w);
                // The main frame's next ticks restore the views.
                for (int i = 0; i < 3; ++i)
                    zy.TimerStep();
                return w;
            }
        }
        return -1;
    }
};

struct CalibrationRun : ::testing::Test {
    void SetUp() override
    {
        App();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { SetCalib3DHost(nullptr); }
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
};

// Distance in pixels of point b from the epipolar line F a.
double EpipolarDistance(const cv::Matx33d& F, const cv::Point2f& a, const cv::Point2f& b)
{
    const cv::Vec3d l = F * cv::Vec3d(a.x, a.y, 1.0);
    return std::fabs(l[0] * b.x + l[1] * b.y + l[2]) / std::hypot(l[0], l[1]);
}

std::vector<cv::Point3f> HeldOutPoints()
{
    std::vector<cv::Point3f> pts;
    for (int i = 0; i < 6; ++i)
        pts.emplace_back(float(10 + 13 * i), float(20 + 21 * i), float(-15.0 * std::sin(i)));
    return pts;
}

}  // namespace

TEST_F(CalibrationRun, TwoCamerasSingleReferenceThenPairwiseCalibrateAndReconstruct)
{
    SceneHost host(2);
    SetCalib3DHost(&host);
    std::vector<Camera> cams = FrontCameras(2);
    CMetr3D metr;
    SetMetr3D(&metr);
    CZyrema zy(kW, kH, false);
    SetZyrema(&zy);
    zy.SetSnapshotCount(10);
    const QString path = Path("run.kcf");
    ASSERT_TRUE(zy.CreateCalibrationFile(path));
    ASSERT_TRUE(zy.StartCalibration());
    RunDriver driver{zy, host, cams};
    ASSERT_EQ(driver.Run(), 1);
    EXPECT_TRUE(zy.IsCalibrated());
    EXPECT_TRUE(zy.IsPairwiseCalibrated());
    EXPECT_FALSE(zy.IsCalibrating());
    EXPECT_TRUE(host.on[0] && host.on[1]);

    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const cv::Matx33d K = zy.GetCameraMatrix(c);
        EXPECT_NEAR(K(0, 0), 800.0, 16.0);
        EXPECT_NEAR(K(1, 1), 800.0, 16.0);
        EXPECT_NEAR(K(0, 2), 320.0, 5.0);
        EXPECT_NEAR(K(1, 2), 240.0, 5.0);
        EXPECT_LT(zy.GetAverageError(c), 0.5);
        EXPECT_EQ(zy.GetExtrinsics(c).rows, 11);
    }
    // The pair's matrix relates held-out points of the two cameras.
    ASSERT_TRUE(zy.IsPairValid(0));
    const std::vector<cv::Point3f> world = HeldOutPoints();
    std::vector<cv::Point2f> a = Project(cams[0], world), b = Project(cams[1], world);
    std::vector<cv::Point2f> ua, ub;
    cv::undistortPoints(a, ua, cv::Mat(cams[0].K), cv::Mat(cams[0].dist), cv::noArray(), cv::Mat(cams[0].K));
    cv::undistortPoints(b, ub, cv::Mat(cams[1].K), cv::Mat(cams[1].dist), cv::noArray(), cv::Mat(cams[1].K));
    for (size_t i = 0; i < world.size(); ++i)
        EXPECT_LT(EpipolarDistance(zy.GetPairMatrix(0), ua[i], ub[i]), 1.0) << i;

    // Known points come back within 1 mm, unmirrored, in the output axes.
    for (const cv::Point3f& p : world) {
        for (int c = 0; c < 2; ++c) {
            const cv::Point2f q = Project(cams[size_t(c)], {p})[0];
            const bool on[3] = {true, false, false};
            const float xy[2] = {q.x, float(kH) - q.y};
            metr.CollectPoints(c, on, 3, xy, 1);
        }
        metr.ComputeFrame();
        const Point3D out = metr.GetOutputPoint(0);
        ASSERT_EQ(out.valid, 1);
        EXPECT_NEAR(out.x, p.y, 1.0);
        EXPECT_NEAR(out.y, p.x, 1.0);
        EXPECT_NEAR(out.z, p.z, 1.0);
    }

    // The file of the run loads back the same matrices.
    CZyrema loaded(kW, kH, false);
    SetZyrema(&loaded);
    ASSERT_EQ(loaded.LoadCalibrationFile(path), 1);
    EXPECT_TRUE(loaded.IsCalibrated());
    EXPECT_TRUE(loaded.IsPairwiseCalibrated());
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(loaded.GetCameraMatrix(c), zy.GetCameraMatrix(c));
        EXPECT_EQ(loaded.GetDistortion(c), zy.GetDistortion(c));
        EXPECT_EQ(cv::norm(loaded.GetExtrinsics(c), zy.GetExtrinsics(c), cv::NORM_INF), 0.0);
    }
    EXPECT_EQ(loaded.GetPairMatrix(0), zy.GetPairMatrix(0));
    SetZyrema(nullptr);
    SetMetr3D(nullptr);
}
