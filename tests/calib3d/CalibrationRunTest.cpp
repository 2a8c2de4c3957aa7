/*
 * Runs whole calibrations without real cameras: frames of a board are rendered from known camera
 * models, handed to CZyrema, and the outcome is compared with those models. RunDriver takes the
 * application's part. On each tick it steps the timer, answers the requests the manager has queued
 * on the host, polls the workers and delivers posted messages, until the finished message arrives.
 * CreateCalibrationFile and StartCalibration have to come before Run. One test feeds its frames by
 * hand instead, because it needs a frame of the wrong size at an exact step.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <opencv2/calib3d.hpp>

#include "BoardScene.h"
#include "calib3d/CMetr3D.h"
#include "calib3d/CZyrema.h"

using namespace calibtest;

namespace {


// Plays the step timer, the engines and the workers until the run ends.
struct RunDriver {
    // The three references come first so that a test can write RunDriver{zy, host, cams} and leave
    // the rest at its defaults. They are not copies: all three objects must outlive the driver.
    CZyrema& zy;
    SceneHost& host;
    std::vector<Camera>& cams;
    std::vector<cv::Matx44d> snapshotPoses = BoardPoses(12);
    std::vector<cv::Matx44d> pairPoses = BoardPoses(12, 0.4);
    // One counter per camera slot, so each camera walks through the poses from the start. The
    // tables have 8 entries, which bounds the slot numbers the driver can serve.
    std::vector<int> cameraShots = std::vector<int>(8, 0);
    int pairShot = 0;
    // Cameras that never see the board (their frames show none).
    std::vector<bool> blind = std::vector<bool>(8, false);
    MessageSink sink{};

    // The product takes board coordinates to the world and then to the camera. A blind camera gets
    // an even grey image of the normal size, so the frame is turned down for lack of a board and
    // not for its dimensions.
    cv::Mat Frame(int slot, const cv::Matx44d& boardToWorld)
    {
        if (blind[size_t(slot)])
            return cv::Mat(kH, kW, CV_8UC4, cv::Scalar(128, 128, 128, 255));
        return RenderBoard(cams[size_t(slot)], cams[size_t(slot)].worldToCamera * boardToWorld);
    }

    // Returns the code carried by the finished message, or -1 if none came within maxTicks. A
    // stalled run therefore fails the test instead of hanging it.
    int Run(int maxTicks = 400)
    {
        zy.SetMainWindow(&sink);
        for (int tick = 0; tick < maxTicks; ++tick) {
            zy.TimerStep();
            bool pairwiseDelivered = false;
            // The queue is drained completely, so a request added while an image is being taken is
            // served in the same tick.
            while (!host.requests.empty()) {
                // The entry is copied out, so slot and req stay valid after pop_front.
                const auto [slot, req] = host.requests.front();
                host.requests.pop_front();
                if (req == CZyrema::kRequestCompute) {
                    // A compute request needs no picture; it is answered with a null image of size
                    // zero.
                    zy.TakeCalibrationImage(slot, req, nullptr, 0, 0);
                    continue;
                }
                // A reference request keeps the identity pose, which puts the world frame on the
                // reference board.
                cv::Matx44d pose = cv::Matx44d::eye();
                // The counter moves with every request, whether or not the snapshot is accepted,
                // so a rejected pose is not offered again at once. The modulo starts the list over
                // when it is used up.
                if (req == CZyrema::kRequestCameraSnapshot)
                    pose = snapshotPoses[size_t(cameraShots[size_t(slot)]++ % int(snapshotPoses.size()))];
                else if (req == CZyrema::kRequestPairwise) {
                    pose = pairPoses[size_t(pairShot % int(pairPoses.size()))];
                    pairwiseDelivered = true;
                }
                const cv::Mat img = Frame(slot, pose);
                zy.TakeCalibrationImage(slot, req, img.data, img.cols, img.rows);
            }
            // Advanced once per tick and not per image: all cameras asked in one tick must see the
            // board in the same pose, or their points would not belong together.
            if (pairwiseDelivered)
                ++pairShot;
            zy.PollWorkers();
            // The finished message is posted, not sent, and no event loop runs here, so it has to
            // be delivered by hand before the sink is looked at.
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
    // The hosts are locals of the tests. Clearing the pointer keeps the next test from finding a
    // host that is gone.
    void TearDown() override { SetCalib3DHost(nullptr); }
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
};

// Distance in pixels of point b from the epipolar line F a.
double EpipolarDistance(const cv::Matx33d& F, const cv::Point2f& a, const cv::Point2f& b)
{
    // F times the point gives the line l0 x + l1 y + l2 = 0 in the other image; dividing by the
    // length of (l0, l1) turns the residual into pixels. With l = (0, 1, -100) and b at y = 101
    // the distance is 1. Both points must be free of lens distortion.
    const cv::Vec3d l = F * cv::Vec3d(a.x, a.y, 1.0);
    return std::fabs(l[0] * b.x + l[1] * b.y + l[2]) / std::hypot(l[0], l[1]);
}

// Six points in world millimetres that are no board corners. Their depth changes with i: the first
// is (10, 20, 0), the second about (23, 41, -12.6).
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
        // Ten snapshots and the reference view make 11 rows.
        EXPECT_EQ(zy.GetExtrinsics(c).rows, 11);
    }
    // The pair's matrix relates held-out points of the two cameras.
    ASSERT_TRUE(zy.IsPairValid(0));
    const std::vector<cv::Point3f> world = HeldOutPoints();
    std::vector<cv::Point2f> a = Project(cams[0], world), b = Project(cams[1], world);
    std::vector<cv::Point2f> ua, ub;
    // The true camera matrix is passed again as the new one, so the result is in undistorted
    // pixels and not in normalised coordinates. Using the true models keeps this check independent
    // of the estimated intrinsics.
    cv::undistortPoints(a, ua, cv::Mat(cams[0].K), cv::Mat(cams[0].dist), cv::noArray(), cv::Mat(cams[0].K));
    cv::undistortPoints(b, ub, cv::Mat(cams[1].K), cv::Mat(cams[1].dist), cv::noArray(), cv::Mat(cams[1].K));
    for (size_t i = 0; i < world.size(); ++i)
        EXPECT_LT(EpipolarDistance(zy.GetPairMatrix(0), ua[i], ub[i]), 1.0) << i;

    // Known points come back within 1 mm, unmirrored, in the output axes.
    for (const cv::Point3f& p : world) {
        for (int c = 0; c < 2; ++c) {
            const cv::Point2f q = Project(cams[size_t(c)], {p})[0];
            const bool on[3] = {true, false, false};
            // CollectPoints takes y counted from the bottom of the image, while Project counts
            // from the top, hence kH - q.y.
            const float xy[2] = {q.x, float(kH) - q.y};
            metr.CollectPoints(c, on, 3, xy, 1);
        }
        // The frame is computed only after both cameras have delivered their view of the point.
        metr.ComputeFrame();
        const Point3D out = metr.GetOutputPoint(0);
        ASSERT_EQ(out.valid, 1);
        // The output axes swap x and y: a world point (23, 41, z) is expected as (41, 23, z).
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
    // Both objects are locals, so the shared pointers are cleared before they go out of scope.
    SetZyrema(nullptr);
    SetMetr3D(nullptr);
}

namespace {
// Records the cues instead of playing them.
struct CueRecorder : CalibCuePlayer {
    // Keeps the bare file name, because the temporary directory differs from run to run.
    void PlayFile(const QString& path) override { files.push_back(QFileInfo(path).fileName()); }
    void Beep(int32_t f, int32_t ms, int32_t count) override { beeps.push_back({f, ms, count}); }
    std::vector<QString> files;
    std::vector<std::array<int32_t, 3>> beeps;
    // Counts the calls with this pitch and length; the third value, the number of beeps in a call,
    // is ignored.
    int Count(int32_t f, int32_t ms) const
    {
        int n = 0;
        for (const auto& b : beeps)
            n += b[0] == f && b[1] == ms;
        return n;
    }
};
}  // namespace

TEST_F(CalibrationRun, CameraZeroOffAtStartAndCuesWithAndWithoutSoundFiles)
{
    SceneHost host(3);
    host.on[0] = false;  // camera 0 switched off when the run starts
    SetCalib3DHost(&host);
    std::vector<Camera> cams = FrontCameras(3);
    CMetr3D metr;
    SetMetr3D(&metr);
    CZyrema zy(kW, kH, false);
    SetZyrema(&zy);
    zy.SetSnapshotCount(3);
    zy.SetPairwiseCalibration(false);
    CueRecorder cues;
    SetCalibCuePlayer(&cues);
    // Only the accepted-snapshot sound is there: the others beep.
    QDir(dir.path()).mkdir("Sounds");
    host.sounds = dir.filePath("Sounds/");
    // The file stays empty. Its presence is enough to choose the sound over the beep, as the
    // recorder never opens it.
    QFile good(host.sounds + "GoodCalibFrame.wav");
    ASSERT_TRUE(good.open(QIODevice::WriteOnly));
    good.close();
    ASSERT_TRUE(zy.CreateCalibrationFile(Path("off0.kcf")));
    ASSERT_TRUE(zy.StartCalibration());
    RunDriver driver{zy, host, cams};
    ASSERT_EQ(driver.Run(), 1);
    SetCalibCuePlayer(nullptr);
    EXPECT_FALSE(zy.IsTakingPart(0));
    EXPECT_EQ(zy.SnapshotViews(0), 0);
    // Three snapshots and the reference view make 4; camera 0 took no part and has none.
    EXPECT_EQ(zy.SnapshotViews(1), 4);
    EXPECT_EQ(zy.SnapshotViews(2), 4);
    EXPECT_TRUE(zy.GetExtrinsics(0).empty());
    EXPECT_FALSE(host.on[0]);  // a camera that took no part stays off
    // The reference and 3 + 3 snapshots played the file; camera 1 done with
    // camera 2 to follow (220/600), the last camera without pairwise (220/400).
    EXPECT_EQ(std::count(cues.files.begin(), cues.files.end(), QStringLiteral("GoodCalibFrame.wav")), 7);
    EXPECT_EQ(cues.Count(220, 400), 1);
    EXPECT_GE(cues.Count(220, 600), 2);
    EXPECT_EQ(host.status.front(), QStringLiteral("R00"));
    EXPECT_NE(std::find(host.status.begin(), host.status.end(), QStringLiteral("B01")), host.status.end());
    EXPECT_NE(std::find(host.status.begin(), host.status.end(), QStringLiteral("C03")), host.status.end());
}

TEST_F(CalibrationRun, FramesOfAnotherSizeAreRejectedSnapshots)
{
    SceneHost host(1);
    SetCalib3DHost(&host);
    CZyrema zy(kW, kH, false);
    SetZyrema(&zy);
    CueRecorder cues;
    SetCalibCuePlayer(&cues);
    ASSERT_TRUE(zy.CreateCalibrationFile(Path("size.kcf")));
    ASSERT_TRUE(zy.StartCalibration());
    std::vector<Camera> cams = FrontCameras(1);
    // Rendered with the board in the reference pose and used twice: as the reference and later as
    // an accepted snapshot.
    const cv::Mat img = RenderBoard(cams[0], cams[0].worldToCamera);
    // The reference goes through; then a snapshot of a larger frame.
    zy.TimerStep();
    zy.TakeCalibrationImage(0, CZyrema::kRequestReference, img.data, img.cols, img.rows);
    zy.PollWorkers();
    ASSERT_TRUE(zy.IsCameraStep());
    // Four bytes per pixel, as in the rendered frames, at twice the width and height.
    const std::vector<uint8_t> big(size_t(kW) * 2 * kH * 2 * 4, 255);
    zy.TakeCalibrationImage(0, CZyrema::kRequestCameraSnapshot, big.data(), kW * 2, kH * 2);
    // The one view is the reference; the large frame added nothing.
    EXPECT_EQ(zy.SnapshotViews(0), 1);
    EXPECT_EQ(cues.Count(220, 200), 1);  // the rejected cue
    EXPECT_EQ(zy.GetTrialCounter(), 0);
    // The same size again is taken.
    zy.TakeCalibrationImage(0, CZyrema::kRequestCameraSnapshot, img.data, img.cols, img.rows);
    EXPECT_EQ(zy.SnapshotViews(0), 2);
    SetCalibCuePlayer(nullptr);
    zy.StopCalibration();
}

TEST_F(CalibrationRun, ChainThatCannotReachEveryCameraFails)
{
    // Cameras 1 and 2 see the main reference; camera 0 never sees a board.
    SceneHost host(3);
    SetCalib3DHost(&host);
    std::vector<Camera> cams = FrontCameras(3);
    CZyrema zy(kW, kH, false);
    SetZyrema(&zy);
    zy.SetCalibrationType(1);
    zy.SetSwitchChainPairByTrials(true);
    // With at most 2 trials per pair, the run gives up on blind camera 0 well within the driver's
    // tick limit. It then ends with code 2 and not with the driver's -1.
    zy.SetMaxChainTrials(2);
    const QString path = Path("chain.kcf");
    QFile older(path);
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write("older");
    older.close();
    ASSERT_TRUE(zy.CreateCalibrationFile(path));
    ASSERT_TRUE(zy.StartCalibration());
    RunDriver driver{zy, host, cams};
    driver.blind[0] = true;
    ASSERT_EQ(driver.Run(), 2);
    EXPECT_FALSE(zy.IsCalibrating());
    // The first link gave camera 1 position 0 and camera 2 position 1, the
    // chain was then reversed to grow from camera 1's end.
    EXPECT_EQ(zy.GetLinkCount(), 1);
    // GetReferenceCamera goes from chain position to camera, GetReferenceIndex from camera to
    // position. Camera 0 never joined the chain, so its index is -1.
    EXPECT_EQ(zy.GetReferenceCamera(0), 2);
    EXPECT_EQ(zy.GetReferenceCamera(1), 1);
    EXPECT_EQ(zy.GetReferenceIndex(0), -1);
    // The failed run's file is dropped; the older one of that name stays.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("older"));
}

TEST_F(CalibrationRun, ThreeCameraChainAndPairwiseOnlyForTakingPartPairs)
{
    SceneHost host(3);
    host.on[1] = false;  // pairwise over cameras 0 and 2 only
    SetCalib3DHost(&host);
    std::vector<Camera> cams = FrontCameras(3);
    CMetr3D metr;
    SetMetr3D(&metr);
    CZyrema zy(kW, kH, false);
    SetZyrema(&zy);
    zy.SetSnapshotCount(4);
    ASSERT_TRUE(zy.CreateCalibrationFile(Path("p02.kcf")));
    ASSERT_TRUE(zy.StartCalibration());
    RunDriver driver{zy, host, cams};
    ASSERT_EQ(driver.Run(), 1);
    // CalibPairIndex turns two cameras into the pair's slot. Only the pair of the two active
    // cameras gets a matrix, and this is enough for IsPairwiseCalibrated below.
    EXPECT_TRUE(zy.IsPairValid(CalibPairIndex(0, 2)));
    EXPECT_FALSE(zy.IsPairValid(CalibPairIndex(0, 1)));
    // The reference sequence holds the reference view again after the pair.
    EXPECT_EQ(zy.ReferenceViews(0), 1);
    EXPECT_EQ(zy.ReferenceViews(2), 1);
    EXPECT_TRUE(zy.IsPairwiseCalibrated());
}
