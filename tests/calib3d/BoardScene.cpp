/*
 * Builds synthetic chessboard views from known camera parameters and poses. Poses come from the
 * simulator as twelve numbers and are widened to 4 x 4 matrices, which the renderer and the OpenCV
 * projection then take. SetExactCalibration hands the same camera values to the manager, so
 * images, projected points and stored calibration describe the same cameras. The rest supplies the
 * Qt application object and a recorder of posted messages.
 */
#include "BoardScene.h"

#include <cmath>
#include <map>
#include <memory>
#include <opencv2/calib3d.hpp>

#include "devices/SimBoard.h"

namespace calibtest {

namespace {

cv::Matx44d FromSim(const devices::SimPose& p)
{
    // Starting from the identity leaves the last row at 0 0 0 1. The twelve values fill the rows
    // above it, so the translation comes from p[3], p[7] and p[11].
    cv::Matx44d m = cv::Matx44d::eye();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            m(i, j) = p[size_t(4 * i + j)];
    return m;
}

devices::SimPose ToSim(const cv::Matx44d& m)
{
    devices::SimPose p{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            p[size_t(4 * i + j)] = m(i, j);
    return p;
}

// The simulated cameras' renderer of each camera matrix and distortion.
const devices::SimBoardRenderer& RendererOf(const Camera& cam)
{
    // The key is 13 values compared exactly, nine of K and four of the distortion; the pose is not
    // part of it. Map entries do not move and the static map owns the renderers, so a returned
    // reference stays valid when later cameras are added.
    static std::map<std::vector<double>, std::unique_ptr<devices::SimBoardRenderer>> cache;
    std::vector<double> key(cam.K.val, cam.K.val + 9);
    key.insert(key.end(), cam.dist.val, cam.dist.val + 4);
    std::unique_ptr<devices::SimBoardRenderer>& r = cache[key];
    if (!r) {
        devices::SimBoardDesc d;
        d.fx = cam.K(0, 0);
        d.fy = cam.K(1, 1);
        d.cx = cam.K(0, 2);
        d.cy = cam.K(1, 2);
        d.k1 = cam.dist[0];
        d.k2 = cam.dist[1];
        d.p1 = cam.dist[2];
        d.p2 = cam.dist[3];
        r = std::make_unique<devices::SimBoardRenderer>(kW, kH, d);
    }
    return *r;
}

}  // namespace

cv::Matx44d Pose(const cv::Vec3d& rvec, const cv::Vec3d& t)
{
    return FromSim(devices::SimPoseOf({rvec[0], rvec[1], rvec[2]}, {t[0], t[1], t[2]}));
}

cv::Matx44d LookAt(const cv::Vec3d& position, const cv::Vec3d& target)
{
    return FromSim(devices::SimLookAt({position[0], position[1], position[2]}, {target[0], target[1], target[2]}));
}

cv::Mat RenderBoard(const Camera& cam, const cv::Matx44d& boardToCamera, int cornersX, int cornersY, float square)
{
    cv::Mat grey(kH, kW, CV_8UC1);
    // A newly allocated Mat has no gaps between its rows, so the renderer can be given one block
    // of kW x kH bytes.
    RendererOf(cam).Render(ToSim(boardToCamera), cornersX, cornersY, square, grey.data);
    cv::Mat img(kH, kW, CV_8UC4);
    for (int y = 0; y < kH; ++y) {
        const uint8_t* in = grey.ptr<uint8_t>(y);
        uint8_t* row = img.ptr<uint8_t>(y);
        for (int x = 0; x < kW; ++x) {
            row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = in[x];
            row[4 * x + 3] = 255;
        }
    }
    return img;
}

std::vector<cv::Point2f> Project(const Camera& cam, const std::vector<cv::Point3f>& world)
{
    cv::Matx33d R;
    cv::Vec3d t;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            R(i, j) = cam.worldToCamera(i, j);
        t[i] = cam.worldToCamera(i, 3);
    }
    cv::Vec3d r;
    cv::Rodrigues(R, r);
    std::vector<cv::Point2f> out;
    cv::projectPoints(world, r, t, cv::Mat(cam.K), cv::Mat(cam.dist), out);
    return out;
}

std::vector<cv::Matx44d> BoardPoses(int count, double spread)
{
    std::vector<cv::Matx44d> poses;
    for (int k = 0; k < count; ++k)
        poses.push_back(FromSim(devices::SimBoardPose(k, spread, kSquare)));
    return poses;
}

std::vector<Camera> FrontCameras(int n)
{
    // The middle of the board: 4 corners along x span 3 squares and 7 along y span 6, which gives
    // (37.32, 74.64, 0). Only three positions follow, so n must not exceed 3.
    const cv::Vec3d target(1.5 * kSquare, 3.0 * kSquare, 0);
    const cv::Vec3d positions[3] = {{target[0] - 40, target[1] - 180, 520},
                                    {target[0] + 40, target[1] + 180, 520},
                                    {target[0] - 160, target[1] + 20, 500}};
    std::vector<Camera> cams(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        cams[size_t(i)].worldToCamera = LookAt(positions[i], target);
    return cams;
}

void SetExactCalibration(CZyrema& z, const std::vector<Camera>& cams)
{
    for (size_t c = 0; c < cams.size(); ++c) {
        const int32_t i = int32_t(c);
        z.SetCameraMatrix(i, cams[c].K);
        z.SetDistortion(i, cams[c].dist);
        // The row has to exist before the writes below: columns 0 to 2 take the rotation vector, 3
        // to 5 the translation, as doubles.
        z.CreateExtrinsics(i, 1);
        cv::Matx33d R;
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                R(r, k) = cams[c].worldToCamera(r, k);
        cv::Vec3d v;
        cv::Rodrigues(R, v);
        for (int r = 0; r < 3; ++r) {
            z.Extrinsics(i).at<double>(0, r) = v[r];
            z.Extrinsics(i).at<double>(0, 3 + r) = cams[c].worldToCamera(r, 3);
        }
    }
}

QCoreApplication* App()
{
    // Qt refers to argc and argv for as long as the application object lives, so they must be
    // static too.
    static int argc = 1;
    static char name[] = "test_calib3d";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return app;
}

bool MessageSink::event(QEvent* e)
{
    if (platform::IsPostedMessage(e)) {
        auto* m = static_cast<platform::PostedMessageEvent*>(e);
        messages.push_back({m->Message(), m->WParam()});
        return true;
    }
    return QObject::event(e);
}

int MessageSink::Count(int msg) const
{
    int n = 0;
    for (const auto& m : messages)
        n += m.first == msg;
    return n;
}

intptr_t MessageSink::Last(int msg) const
{
    // A result of -1 also means that no such message came; Count tells the two apart.
    intptr_t v = -1;
    for (const auto& m : messages)
        if (m.first == msg)
            v = m.second;
    return v;
}

}  // namespace calibtest
