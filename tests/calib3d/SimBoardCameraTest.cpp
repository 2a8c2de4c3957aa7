// The simulated cameras' chessboard scene: the devices file describes it,
// and what a camera shows is the board where the camera's matrix,
// distortion and the position sequence put it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "BoardScene.h"
#include "devices/SimDeviceConfig.h"
#include "devices/SimScene.h"

namespace {

using namespace calibtest;

// The extra text lands in the same [camera1] section, so it has to be complete key=value lines,
// each ended by a newline. The count check is an EXPECT because a gtest ASSERT can't be used in a
// function that returns a value; a parse without a camera therefore yields a default description
// instead of an index into an empty vector.
devices::SimCameraDesc BoardCamera(const std::string& extra)
{
    const devices::SimDeviceConfig cfg = devices::ParseSimDeviceConfig(
        "[camera1]\nfamily=firegrab\nmodel=AVT - Guppy F033C\nscene=board\n" + extra);
    EXPECT_EQ(cfg.cameras.size(), 1u);
    return cfg.cameras.empty() ? devices::SimCameraDesc{} : cfg.cameras[0];
}

TEST(SimBoardCamera, TheDevicesFileDescribesTheBoardAndIgnoresBadValues)
{
    // Values such as 9x6, 30.5 and 0.4 differ from the defaults checked further down (7x4, 24.88
    // and 1.0), so a key that was silently skipped would show up here.
    const devices::SimCameraDesc d = BoardCamera(
        "board=9x6\nsquare=30.5\nmatrix=810,805,322.5,241\ndistortion=-0.1,0.02,0.001,-0.002\n"
        "position=10,-20,500\ntarget=1,2,3\nposes=5\nspread=0.5\nhold=0.4\n");
    ASSERT_TRUE(d.board.enabled);
    EXPECT_FALSE(d.leds);
    EXPECT_EQ(d.board.cornersX, 9);
    EXPECT_EQ(d.board.cornersY, 6);
    EXPECT_DOUBLE_EQ(d.board.square, 30.5);
    EXPECT_DOUBLE_EQ(d.board.fx, 810);
    EXPECT_DOUBLE_EQ(d.board.fy, 805);
    EXPECT_DOUBLE_EQ(d.board.cx, 322.5);
    EXPECT_DOUBLE_EQ(d.board.cy, 241);
    EXPECT_DOUBLE_EQ(d.board.k1, -0.1);
    EXPECT_DOUBLE_EQ(d.board.k2, 0.02);
    EXPECT_DOUBLE_EQ(d.board.p1, 0.001);
    EXPECT_DOUBLE_EQ(d.board.p2, -0.002);
    EXPECT_EQ(d.board.position, (std::array<double, 3>{10, -20, 500}));
    EXPECT_EQ(d.board.target, (std::array<double, 3>{1, 2, 3}));
    EXPECT_EQ(d.board.poses, 5);
    EXPECT_DOUBLE_EQ(d.board.spread, 0.5);
    EXPECT_DOUBLE_EQ(d.board.hold, 0.4);

    // A malformed value leaves the default in place.
    const struct {
        const char* line;
        // The lambdas capture nothing, so they convert to this plain function pointer; each tells
        // whether the default survived its bad line.
        bool (*kept)(const devices::SimBoardDesc&);
    } bad[] = {
        {"board=9\n", [](const devices::SimBoardDesc& b) { return b.cornersX == 7 && b.cornersY == 4; }},
        {"board=1x4\n", [](const devices::SimBoardDesc& b) { return b.cornersX == 7; }},
        {"square=-3\n", [](const devices::SimBoardDesc& b) { return b.square == 24.88; }},
        {"matrix=800,800,320\n", [](const devices::SimBoardDesc& b) { return b.cx == 320 && b.fx == 800; }},
        {"matrix=0,800,320,240\n", [](const devices::SimBoardDesc& b) { return b.fx == 800; }},
        {"distortion=-0.1,0,0,0,5\n", [](const devices::SimBoardDesc& b) { return b.k1 == 0; }},
        {"position=1,2,x\n", [](const devices::SimBoardDesc& b) { return b.position[2] == -500; }},
        {"poses=-1\n", [](const devices::SimBoardDesc& b) { return b.poses == 12; }},
        {"hold=0\n", [](const devices::SimBoardDesc& b) { return b.hold == 1.0; }},
    };
    // Each bad line is parsed in a file of its own, so one rejected value can't hide behind
    // another. In "matrix=800,800,320" the fourth number is missing, and in the distortion line
    // there is one too many.
    for (const auto& c : bad) {
        SCOPED_TRACE(c.line);
        EXPECT_TRUE(c.kept(BoardCamera(c.line).board));
    }
    // Other scenes have no board.
    EXPECT_FALSE(devices::ParseSimDeviceConfig("[camera1]\nfamily=firegrab\nmodel=m\nscene=leds\n")
                     .cameras[0]
                     .board.enabled);
}

TEST(SimBoardCamera, PositionsFollowTheClockWithABlankBetweenThem)
{
    // Three poses come after position 0, so a round has four positions of 2 s, 8 s in all. Each is
    // shown for its first 1.5 s: 9.6 is 1.6 s into the second round and blank. Negative times
    // count back from the end of a round: -1.8 is the same as 6.2, which is position 3, and -0.4
    // is 7.6, in that position's blank.
    devices::SimBoardDesc d;
    d.poses = 3;
    d.hold = 2.0;
    const struct {
        double t;
        int position;
    } cases[] = {{0.1, 0}, {1.49, 0}, {1.5, -1}, {1.99, -1}, {2.0, 1}, {4.2, 2}, {7.0, 3},
                 {8.0, 0}, {9.6, -1}, {-1.8, 3}, {-0.4, -1}, {2000.1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(devices::SimBoardPositionAt(d, c.t), c.position) << c.t;
}

// The corners a camera shows lie where projectPoints puts the board's
// corners of the position on screen (upright, top-down rows); between
// positions no board is there.
TEST(SimBoardCamera, ShowsTheBoardWhereTheCameraModelProjectsIt)
{
    const std::vector<Camera> cams = FrontCameras(2);
    // The middle of the 4 x 7 corner grid built below: rows 0 to 3 along x and corners 0 to 6
    // along y, in squares.
    const cv::Vec3d target(1.5 * kSquare, 3.0 * kSquare, 0);
    // The two cameras stand on opposite sides of the target, 40 off in x and 180 in y, at height
    // 520. They have to agree with what FrontCameras returns, because the scene is rendered from
    // these and the expected corners are projected with those.
    const cv::Vec3d positions[2] = {{target[0] - 40, target[1] - 180, 520}, {target[0] + 40, target[1] + 180, 520}};
    for (int c = 0; c < 2; ++c) {
        devices::SimBoardDesc d;
        d.enabled = true;
        // Only k1 is set; the focal lengths and the image centre stay at the description's
        // defaults, which must match the test cameras too.
        d.k1 = -0.1;
        d.position = {positions[c][0], positions[c][1], positions[c][2]};
        d.target = {target[0], target[1], target[2]};
        d.poses = 4;
        d.hold = 1.0;
        const devices::SimScene scene(kW, kH, devices::SimPixelFormat::Uyvy, d);
        std::vector<uint8_t> frame(scene.FrameBytes());
        // The board untransformed, two of its poses including the last, and -1 for the blank.
        for (int position : {0, 2, 4, -1}) {
            SCOPED_TRACE(testing::Message() << "camera " << c << " position " << position);
            // With a hold of 1 s, 0.3 s into a position its board is on screen, and 0.9 s falls in
            // the blank after position 0. The ASSERT below stops the test if that timing changes,
            // before a wrong picture is compared.
            const double t = position < 0 ? 0.9 : position + 0.3;
            ASSERT_EQ(devices::SimBoardPositionAt(d, t), position);
            scene.Render(frame.data(), t);
            cv::Mat grey(kH, kW, CV_8UC1);
            for (int i = 0; i < kW * kH; ++i)
                grey.data[i] = frame[size_t(2 * i + 1)];  // Y of U Y0 V Y1
            std::vector<cv::Point2f> found;
            const bool ok = cv::findChessboardCorners(grey, cv::Size(7, 4), found,
                                                      cv::CALIB_CB_ADAPTIVE_THRESH | cv::CALIB_CB_NORMALIZE_IMAGE);
            // The blank must give no detection, and there are then no corners to compare.
            if (position < 0) {
                EXPECT_FALSE(ok);
                continue;
            }
            ASSERT_TRUE(ok);
            // The half window of 5 searches 11 x 11 pixels around each corner, and (-1, -1) means
            // no excluded zone in its middle. Refinement ends after 30 steps or once a step moves
            // less than 0.01 pixel.
            cv::cornerSubPix(grey, found, cv::Size(5, 5), cv::Size(-1, -1),
                             cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01));
            // Position 0 has no pose of its own, so position 4 is entry 3 of the list. The list is
            // asked for with as many poses as the position, not the scene's 4, which works only
            // while a pose doesn't depend on the count.
            const cv::Matx44d pose = position == 0 ? cv::Matx44d::eye() : BoardPoses(position)[size_t(position - 1)];
            std::vector<cv::Point3f> corners;
            for (int r = 0; r < 4; ++r)
                for (int k = 0; k < 7; ++k) {
                    // The fourth coordinate of 1 makes the pose's translation count as well as its
                    // rotation.
                    const cv::Vec4d p = pose * cv::Vec4d(r * kSquare, k * kSquare, 0, 1);
                    corners.emplace_back(float(p[0]), float(p[1]), float(p[2]));
                }
            const std::vector<cv::Point2f> expected = Project(cams[size_t(c)], corners);
            // Sub-pixel corners of a rendered (2 x 2 sampled) board: a few
            // tenths of a pixel off where the board is steeply tilted.
            double sum = 0.0, worst = 0.0;
            // Each expected corner is matched to the closest one found, not by index, since the
            // detector may list the board from either end. The mean catches a general shift, the
            // worst a single stray corner.
            for (const cv::Point2f& e : expected) {
                double nearest = 1e9;
                for (const cv::Point2f& f : found)
                    nearest = std::min(nearest, double(cv::norm(e - f)));
                sum += nearest;
                worst = std::max(worst, nearest);
            }
            EXPECT_LT(sum / double(expected.size()), 0.3);
            EXPECT_LT(worst, 0.6);
        }
    }
}

// A camera the devices file places in the room sees the LED-wearing
// animal through its lens: each LED's lit core is where projectPoints puts
// the LED's world position, and the animal stays in both front cameras'
// view all along its path.
TEST(SimRoomCamera, ShowsTheLedsWhereTheCameraModelProjectsThem)
{
    const std::vector<Camera> cams = FrontCameras(2);
    const cv::Vec3d target(1.5 * kSquare, 3.0 * kSquare, 0);
    const cv::Vec3d positions[2] = {{target[0] - 40, target[1] - 180, 520}, {target[0] + 40, target[1] + 180, 520}};
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        // The same cameras as in the board test, this time written as text. std::to_string keeps
        // six decimals, far finer than the 0.01 pixel allowed below.
        const devices::SimDeviceConfig cfg = devices::ParseSimDeviceConfig(
            "[camera1]\nfamily=firegrab\nmodel=AVT - Stingray F033C\nscene=leds\nmatrix=800,800,320,240\n"
            "distortion=-0.1,0,0,0\nposition=" + std::to_string(positions[c][0]) + "," + std::to_string(positions[c][1]) +
            "," + std::to_string(positions[c][2]) + "\ntarget=" + std::to_string(target[0]) + "," +
            std::to_string(target[1]) + ",0\n");
        ASSERT_EQ(cfg.cameras.size(), 1u);
        // A camera counts as in the room only with LEDs and a complete position, as the two
        // refusals at the end show; without this the LEDs would come from the flat scene and the
        // projection would not apply.
        ASSERT_TRUE(devices::SimCameraInRoom(cfg.cameras[0]));
        const std::unique_ptr<devices::SimScene> scene =
            devices::MakeSimScene(kW, kH, devices::SimPixelFormat::Mono8, cfg.cameras[0]);
        std::vector<uint8_t> frame(scene->FrameBytes());
        // 22 moments, from 0 to 73.5 s.
        for (double t = 0; t < 77; t += 3.5) {
            SCOPED_TRACE(t);
            const devices::SimRoomLeds world = devices::SimRoomLedsAt(t, kSquare);
            std::vector<cv::Point3f> points;
            for (const auto& w : world) {
                EXPECT_DOUBLE_EQ(w[2], devices::SimScene::kRoomLedHeight);
                points.emplace_back(float(w[0]), float(w[1]), float(w[2]));
            }
            const std::vector<cv::Point2f> expected = Project(cams[size_t(c)], points);
            // The places come straight from the scene and are compared closely, while the rendered
            // pixels below are only checked for brightness.
            const devices::SimScene::Places shown = scene->LedsAt(t);
            scene->Render(frame.data(), t);
            for (size_t i = 0; i < 3; ++i) {
                EXPECT_NEAR(shown[i][0], expected[i].x, 0.01);
                EXPECT_NEAR(shown[i][1], expected[i].y, 0.01);
                // Being an ASSERT, this also keeps the rounded pixel index below inside the frame.
                ASSERT_TRUE(expected[i].x > 5 && expected[i].x < kW - 5 && expected[i].y > 5 && expected[i].y < kH - 5);
                // The lit core's middle (a mono camera: the core's luma) and
                // the dim floor beside the animal.
                EXPECT_GT(frame[size_t(std::lround(expected[i].y)) * kW + size_t(std::lround(expected[i].x))], 150);
            }
            EXPECT_LT(frame[5 * kW + 5], 30);
        }
    }
    // Without a position the LEDs are the flat scene's.
    EXPECT_FALSE(devices::SimCameraInRoom(
        devices::ParseSimDeviceConfig("[camera1]\nfamily=firegrab\nmodel=m\nscene=leds\nposition=1,2\n").cameras[0]));
    // Here the position is complete but the scene has markers and no LEDs, so the camera is still
    // not in the room.
    EXPECT_FALSE(devices::SimCameraInRoom(
        devices::ParseSimDeviceConfig("[camera1]\nfamily=firegrab\nmodel=m\nscene=markers\nposition=1,2,3\n").cameras[0]));
}

}  // namespace
