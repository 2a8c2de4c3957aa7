/*
 * Checks the path from camera points to 3D points, with geometry simple enough to work out by
 * hand. The fixture gives cameras known poses, projects board points into them, hands the pixels
 * to the reconstructor and compares what comes out. Poses must be prepared and points collected
 * before a frame is computed, and a changed pose setting needs the poses prepared again. The tests
 * without cameras cover the rejection of an outlier pair, the numbering of camera pairs and the
 * collection of tracked LEDs and markers.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <opencv2/calib3d.hpp>

#include "BoardScene.h"
#include "calib3d/CMetr3D.h"
#include "tracking/ZQM_OneRat.h"
#include "calib3d/CZyrema.h"

using namespace calibtest;

namespace {

// Cameras with exact poses handed to the calibration (no distortion, so
// exact pixels give exact points).
struct Rig : ::testing::Test {
    void SetUp() override
    {
        App();
        SetCalib3DHost(&host);
        SetZyrema(&zy);
        SetMetr3D(&metr);
    }
    void TearDown() override
    {
        SetMetr3D(nullptr);
        SetZyrema(nullptr);
        SetCalib3DHost(nullptr);
    }
    // Camera c: K with focal f, board-to-camera pose (rvec, t), side.
    void Place(int c, const cv::Matx44d& boardToCamera, double f = 1000.0, int side = 0)
    {
        // The pose is kept twice: in cams for projecting points, in zy for the reconstruction. A
        // test can then change one to make the camera's true place differ from the detected one.
        cams[size_t(c)].K = cv::Matx33d(f, 0, 320, 0, f, 240, 0, 0, 1);
        cams[size_t(c)].dist = cv::Vec4d(0, 0, 0, 0);
        cams[size_t(c)].worldToCamera = boardToCamera;
        zy.SetCameraMatrix(c, cams[size_t(c)].K);
        zy.SetDistortion(c, cams[size_t(c)].dist);
        // The matrix must exist before its elements are written below: row 0 holds the rotation
        // vector in columns 0 to 2 and the translation in 3 to 5.
        zy.CreateExtrinsics(c, 1);
        cv::Matx33d R;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                R(i, j) = boardToCamera(i, j);
        cv::Vec3d r;
        cv::Rodrigues(R, r);
        for (int i = 0; i < 3; ++i) {
            zy.Extrinsics(c).at<double>(0, i) = r[i];
            zy.Extrinsics(c).at<double>(0, 3 + i) = boardToCamera(i, 3);
        }
        zy.SetSide(c, side);
    }
    // What camera c reports for a world point: (x, y from the bottom).
    void See(int c, int target, const cv::Point3f& p)
    {
        const cv::Point2f q = Project(cams[size_t(c)], {p})[0];
        // Projected y runs down from the top, the reported one up from the bottom: 343.25 in a
        // frame 480 high becomes 136.75.
        seen[size_t(c)][size_t(target)] = {q.x, float(kH) - q.y};
    }
    void Collect()
    {
        for (int c = 0; c < host.count; ++c) {
            bool on[3] = {true, true, true};
            float xy[6];
            for (int t = 0; t < 3; ++t) {
                xy[2 * t] = seen[size_t(c)][size_t(t)].x;
                xy[2 * t + 1] = seen[size_t(c)][size_t(t)].y;
            }
            metr.CollectPoints(c, on, 3, xy, 3);
        }
    }
    SceneHost host{3};
    CZyrema zy{kW, kH, false};
    CMetr3D metr;
    std::vector<Camera> cams = std::vector<Camera>(3);
    // The braces leave zeros, not the (-1, -1) of an unseen point, so a test calls ClearSeen
    // before See.
    std::array<std::array<cv::Point2f, 3>, 3> seen{};
};

cv::Matx44d Shifted(double tx, double tz, double yaw = 0.0) { return Pose({0, yaw, 0}, {tx, 0, tz}); }

void ClearSeen(std::array<std::array<cv::Point2f, 3>, 3>& s)
{
    for (auto& c : s)
        c.fill(cv::Point2f(-1, -1));
}

}  // namespace

TEST_F(Rig, SentinelsAxesAndToleranceTable)
{
    Place(0, Shifted(0, 945));
    Place(1, Shifted(-200, 945, -0.2));
    Place(2, Shifted(150, 900, 0.15));
    metr.PrepareSingleReferencePoses();
    const cv::Point3f p(10, 20, 30);

    // The board point (10, 20, 30) comes out as (20, 10, 30), with x and y changing places, and
    // with a vertical grid as (20, 30, 10). Here -10000 stands for a target seen by one camera,
    // too few for a pair, and -11000 for two cameras whose rays pass farther apart than the
    // tolerance.
    struct Case {
        const char* name;
        std::vector<int> cameras;  // which see the target
        double offsetMm;           // camera 1 sees a point this far aside
        double tolerance;
        bool vertical;
        cv::Point3f expected;
        uint8_t valid;
    } cases[] = {
        {"one camera", {0}, 0, 5, false, {-10000, -10000, -10000}, 0},
        {"two cameras", {0, 1}, 0, 5, false, {20, 10, 30}, 1},
        {"three cameras", {0, 1, 2}, 0, 5, false, {20, 10, 30}, 1},
        {"vertical grid", {0, 1}, 0, 5, true, {20, 30, 10}, 1},
        {"rays 6 mm apart", {0, 1}, 6, 5, false, {-11000, -11000, -11000}, 0},
        // Accepted; where skew rays' midpoint lies is not this table's matter.
        {"rays 6 mm apart, tolerance 7", {0, 1}, 6, 7, false, {0, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zy.SetGridVertical(c.vertical);
        metr.PrepareSingleReferencePoses();
        metr.SetTolerance(c.tolerance);
        // Without this, a camera left out of the row would still report the previous row's point.
        ClearSeen(seen);
        for (int cam : c.cameras)
            See(cam, 0, cam == 1 ? cv::Point3f(p.x, p.y + float(c.offsetMm), p.z) : p);
        Collect();
        if (c.offsetMm > 0) {
            // Across the cameras' baseline the rays pass by each other.
            cv::Vec3d c0, d0, c1, d1, mid;
            metr.ComputeRay(0, seen[0][0].x, seen[0][0].y, c0, d0);
            metr.ComputeRay(1, seen[1][0].x, seen[1][0].y, c1, d1);
            // Both camera centres lie at y = 0, so moving camera 1's point 6 mm along y makes the
            // rays miss each other. The gap of 5 to 7 mm is refused with tolerance 5 and accepted
            // with 7.
            const float gap = CMetr3D::MidpointOfRays(c0, d0, c1, d1, mid);
            EXPECT_GT(gap, 5.0f);
            EXPECT_LT(gap, 7.0f);
        }
        metr.ComputeFrame();
        const Point3D out = metr.GetOutputPoint(0);
        EXPECT_EQ(out.valid, c.valid);
        // The 6 mm offset along x ends up half way, blurred by the rays' slant.
        if (c.offsetMm > 0 && c.valid)
            continue;
        EXPECT_NEAR(out.x, c.expected.x, 1e-3);
        EXPECT_NEAR(out.y, c.expected.y, 1e-3);
        EXPECT_NEAR(out.z, c.expected.z, 1e-3);
    }
}

TEST_F(Rig, CameraBehindTheBoardIsTurnedRound)
{
    // Camera 1 stands behind the board: its detection gives the board's
    // frame turned about the rows' axis.
    cv::Matx44d flip = cv::Matx44d::eye();
    // Half a turn about y with a shift along x: x becomes three squares minus x, z becomes -z and
    // y stays. Applied twice, it gives the starting point again.
    flip(0, 0) = -1;
    flip(2, 2) = -1;
    flip(0, 3) = 3 * double(zy.squareSize);
    const cv::Matx44d behind = Pose({0, CV_PI * 0.9, 0}, {0, 0, 900});
    Place(0, Shifted(0, 945));
    // The calibration gets the turned pose, and side 1 marks it as turned. The real pose goes into
    // cams afterwards, because Place overwrites that entry and See must project from where the
    // camera stands.
    Place(1, behind * flip, 1000.0, 1);
    cams[1].worldToCamera = behind;
    const cv::Point3f p(12, 30, 4);
    ClearSeen(seen);
    See(0, 0, p);
    See(1, 0, p);
    metr.PrepareSingleReferencePoses();
    Collect();
    metr.ComputeFrame();
    EXPECT_EQ(metr.GetOutputPoint(0).valid, 1);
    EXPECT_NEAR(metr.GetOutputPoint(0).x, 30, 1e-3);
    EXPECT_NEAR(metr.GetOutputPoint(0).y, 12, 1e-3);
    // Without the side the camera stands on the wrong side of the board.
    zy.SetSide(1, 0);
    // The collected pixels stay as they were; the changed side takes effect through the newly
    // prepared poses.
    metr.PrepareSingleReferencePoses();
    metr.ComputeFrame();
    const Point3D wrong = metr.GetOutputPoint(0);
    EXPECT_TRUE(!wrong.valid || std::hypot(wrong.x - 30.0f, wrong.y - 12.0f) > 5.0f);
}

TEST_F(Rig, LiveDv3LineIsWrittenByteForByte)
{
    QTemporaryDir dir;
    host.count = 2;
    Place(0, Shifted(0, 945));
    Place(1, Shifted(-200, 945));
    metr.PrepareSingleReferencePoses();
    for (int c = 0; c < 2; ++c) {
        metr.SetTargetEnabled(c, 0, true);
        metr.SetTargetEnabled(c, 1, true);
    }
    ASSERT_EQ(metr.CountEnabledTargets(), 2);
    metr.SetFileName(dir.filePath("rec.dv3"));
    ASSERT_TRUE(metr.OpenFile());
    metr.SetFileWriting(true);
    ClearSeen(seen);
    // Board point (-20.125, 103.25, 55): exact pixels in both cameras.
    const cv::Point3f p(-20.125f, 103.25f, 55.0f);
    See(0, 0, p);
    See(1, 0, p);
    EXPECT_EQ(seen[0][0], cv::Point2f(299.875f, 136.75f));
    Collect();
    MessageSink sink;
    metr.SetNotifyWindow(&sink);
    metr.SetFrameStamp(12, 0.4);
    metr.ComputeFrame();
    metr.CloseFile();
    QFile f(dir.filePath("rec.dv3"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("12,0.400000,103.250000,-20.125000,55.000000,1,"
                                      "-10000.000000,-10000.000000,-10000.000000,0\r\n"));
    // The message is posted, so the sink gets it only when its event queue is processed.
    QCoreApplication::sendPostedEvents(&sink);
    EXPECT_EQ(sink.Count(kFrame3DDoneMessage), 1);
}

TEST(OutlierPair, TableOfDeviations)
{
    // Cameras 0, 1 and 2 use pairs 0 (0,1), 1 (0,2) and 7 (1,2); tolerance 5.
    struct Case {
        const char* name;
        // The positions given by the three pairs; the first row's p7 is not handed over, as its
        // pair count is 2. Rows two and three bracket the limit at tolerance 5: 4.5 mm off is
        // rejected, 3.5 mm stays.
        cv::Vec3d p0, p1, p7;
        int pairs;
        int expected;
        // The count is passed by reference and comes back one lower when a pair is rejected; a
        // result of -1 leaves it alone.
        int pairsAfter;
    } cases[] = {
        {"two pairs: nothing rejected", {0, 0, 0}, {0, 0, 0}, {30, 0, 0}, 2, -1, 2},
        {"pair 7 4.5 mm off", {0, 0, 0}, {0, 0, 0}, {4.5, 0, 0}, 3, 7, 2},
        {"pair 7 3.5 mm off", {0, 0, 0}, {0, 0, 0}, {3.5, 0, 0}, 3, -1, 3},
        {"pair 1 farther than pair 7", {0, 0, 0}, {0, 9, 0}, {0, 1, 0}, 3, 1, 2},
        {"pair 0 off: never it, pair 1 goes", {10, 0, 0}, {0, 0, 0}, {0, 0, 0}, 3, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMetr3D metr;
        metr.SetTolerance(5.0);
        for (int k = 0; k < kCalibPairs; ++k) {
            metr.PairDeviation(k) = -1.0;
            metr.SetPairSum(k, {0, 0, 0}, false);
        }
        metr.SetPairSum(0, c.p0, true);
        metr.SetPairSum(1, c.p1, true);
        if (c.pairs == 3)
            metr.SetPairSum(7, c.p7, true);
        int pairs = c.pairs;
        EXPECT_EQ(metr.FindOutlierPair(pairs), c.expected);
        EXPECT_EQ(pairs, c.pairsAfter);
    }
}

TEST(PairTable, IndexAndCamerasAgree)
{
    // Pairs are numbered with the lower camera first: camera 0 has 0 to 6, camera 1 has 7 to 12,
    // and camera 2 starts at 13. Before camera 5 there are 7 + 6 + 5 + 4 + 3 = 25 pairs, so (5, 6)
    // is 25 and (5, 7) is 26.
    const int table[][3] = {{0, 1, 0}, {0, 7, 6}, {1, 2, 7}, {1, 7, 12}, {2, 3, 13}, {5, 7, 26}, {6, 7, 27}};
    CMetr3D metr;
    for (const auto& r : table) {
        EXPECT_EQ(CalibPairIndex(r[0], r[1]), r[2]);
        int a = -1, b = -1;
        CalibPairCameras(r[2], a, b);
        EXPECT_EQ(a, r[0]);
        EXPECT_EQ(b, r[1]);
        EXPECT_EQ(metr.GetPair(r[2]).first, r[0]);
        EXPECT_EQ(metr.GetPair(r[2]).second, r[1]);
    }
}

// A tracked animal's LEDs and markers reach the collector as the switched-on
// objects, measured from the bottom of the frame; one not found has no point.
TEST(LiveCollection, LedsAndMarkersGiveTheirSwitchedOnObjectsFromTheBottom)
{
    ZQM_OneRat rat;
    rat.leds[0].active = rat.leds[0].found = true;
    rat.leds[0].full.x = 10.0f;
    rat.leds[0].full.y = 20.0f;
    rat.leds[2].active = true;  // switched on, not found
    rat.markers[1].active = rat.markers[1].found = true;
    rat.markers[1].full.x = 30.0f;
    rat.markers[1].full.y = 70.0f;
    CMetr3D metr;
    metr.CollectLedPoints(rat, 0, 100);
    metr.CollectMarkerPoints(rat, 1, 100);
    struct Row {
        int camera, target;
        uint8_t valid;
        float x, y;
    };
    // Here valid tells that the object is switched on, not that it was found: LED 2 has valid 1
    // with coordinates 0, 0. With a height of 100, y = 20 becomes 80 and 70 becomes 30.
    for (const Row& r : {Row{0, 0, 1, 10, 80}, Row{0, 1, 0, 0, 0}, Row{0, 2, 1, 0, 0}, Row{1, 0, 0, 0, 0},
                         Row{1, 1, 1, 30, 30}, Row{1, 2, 0, 0, 0}}) {
        const CMetr3D::CameraPoint& p = metr.GetCameraPoint(r.camera, r.target);
        EXPECT_EQ(p.valid, r.valid) << r.camera << "/" << r.target;
        EXPECT_FLOAT_EQ(p.x, r.x) << r.camera << "/" << r.target;
        EXPECT_FLOAT_EQ(p.y, r.y) << r.camera << "/" << r.target;
    }
}
