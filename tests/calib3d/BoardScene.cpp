#include "BoardScene.h"

#include <cmath>
#include <map>
#include <opencv2/calib3d.hpp>

namespace calibtest {

cv::Matx44d Pose(const cv::Vec3d& rvec, const cv::Vec3d& t)
{
    cv::Matx33d R;
    cv::Rodrigues(rvec, R);
    cv::Matx44d m = cv::Matx44d::eye();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            m(i, j) = R(i, j);
        m(i, 3) = t[i];
    }
    return m;
}

cv::Matx44d LookAt(const cv::Vec3d& position, const cv::Vec3d& target)
{
    // Camera z towards the target, camera y roughly along world -z... the
    // board lies in the world's z = 0 plane, cameras stand at negative z.
    cv::Vec3d z = cv::normalize(target - position);
    cv::Vec3d up(1, 0, 0);  // image rows run along the board's rows
    cv::Vec3d x = cv::normalize(z.cross(up));
    cv::Vec3d y = z.cross(x);
    cv::Matx44d m = cv::Matx44d::eye();
    for (int j = 0; j < 3; ++j) {
        m(0, j) = x[j];
        m(1, j) = y[j];
        m(2, j) = z[j];
    }
    const cv::Vec3d t(-x.dot(position), -y.dot(position), -z.dot(position));
    for (int i = 0; i < 3; ++i)
        m(i, 3) = t[i];
    return m;
}

namespace {
// Normalised undistorted coordinates of every 2 x 2 sub-sample of a frame,
// per camera matrix and distortion.
const std::vector<cv::Point2f>& Samples(const Camera& cam)
{
    static std::map<std::vector<double>, std::vector<cv::Point2f>> cache;
    std::vector<double> key(cam.K.val, cam.K.val + 9);
    key.insert(key.end(), cam.dist.val, cam.dist.val + 4);
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    std::vector<cv::Point2f> pix;
    pix.reserve(size_t(kW) * kH * 4);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int s = 0; s < 4; ++s)
                pix.emplace_back(float(x) - 0.25f + 0.5f * float(s % 2), float(y) - 0.25f + 0.5f * float(s / 2));
    std::vector<cv::Point2f> out;
    cv::undistortPoints(pix, out, cv::Mat(cam.K), cv::Mat(cam.dist));
    return cache.emplace(key, std::move(out)).first->second;
}
}  // namespace

cv::Mat RenderBoard(const Camera& cam, const cv::Matx44d& boardToCamera, int cornersX, int cornersY, float square)
{
    const std::vector<cv::Point2f>& n = Samples(cam);
    cv::Matx33d R;
    cv::Vec3d t;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            R(i, j) = boardToCamera(i, j);
        t[i] = boardToCamera(i, 3);
    }
    const cv::Vec3d normal(R(0, 2), R(1, 2), R(2, 2));
    const double nt = normal.dot(t);
    const cv::Matx33d Rt = R.t();
    const double s = square;
    cv::Mat img(kH, kW, CV_8UC4);
    for (int y = 0; y < kH; ++y) {
        uint8_t* row = img.ptr<uint8_t>(y);
        for (int x = 0; x < kW; ++x) {
            double acc = 0.0;
            for (int k = 0; k < 4; ++k) {
                const cv::Point2f& p = n[(size_t(y) * kW + size_t(x)) * 4 + size_t(k)];
                const cv::Vec3d d(p.x, p.y, 1.0);
                const double nd = normal.dot(d);
                double v = 0.5;
                if (std::fabs(nd) > 1e-12) {
                    const double lambda = nt / nd;
                    if (lambda > 0) {
                        const cv::Vec3d b = Rt * (lambda * d - t);
                        const double u = b[0] / s, w = b[1] / s;
                        if (u >= -1 && u < cornersY && w >= -1 && w < cornersX)
                            v = ((int(std::floor(u)) + int(std::floor(w))) & 1) ? 1.0 : 0.0;
                        else if (u >= -2 && u < cornersY + 1 && w >= -2 && w < cornersX + 1)
                            v = 1.0;
                    }
                }
                acc += v;
            }
            const uint8_t g = uint8_t(std::lround(20 + 215 * acc / 4.0));
            row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = g;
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
    // Board centre near (1.5, 3) squares; tilt about both board axes.
    const cv::Vec3d centre(1.5 * kSquare, 3.0 * kSquare, 0);
    std::vector<cv::Matx44d> poses;
    for (int k = 0; k < count; ++k) {
        const double a = spread * 0.35 * std::sin(1.7 * k + 0.3);
        const double b = spread * 0.35 * std::cos(1.1 * k + 0.5);
        const double c = spread * 0.15 * std::sin(0.9 * k);
        const cv::Vec3d shift(spread * 25.0 * std::sin(2.3 * k), spread * 35.0 * std::cos(1.3 * k),
                              spread * 60.0 * std::sin(0.7 * k + 1.0));
        const cv::Matx44d rot = Pose({a, b, c}, {0, 0, 0});
        // Rotate about the board centre, then shift.
        const cv::Matx44d toCentre = Pose({0, 0, 0}, -centre);
        const cv::Matx44d back = Pose({0, 0, 0}, centre + shift);
        poses.push_back(back * rot * toCentre);
    }
    return poses;
}

std::vector<Camera> FrontCameras(int n)
{
    const cv::Vec3d target(1.5 * kSquare, 3.0 * kSquare, 0);
    const cv::Vec3d positions[3] = {{target[0] - 40, target[1] - 180, 520},
                                    {target[0] + 40, target[1] + 180, 520},
                                    {target[0] - 160, target[1] + 20, 500}};
    std::vector<Camera> cams(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        cams[size_t(i)].worldToCamera = LookAt(positions[i], target);
    return cams;
}

QCoreApplication* App()
{
    static int argc = 1;
    static char name[] = "test_calib3d";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return app;
}

bool MessageSink::event(QEvent* e)
{
    if (e->type() == platform::PostedMessageEvent::EventType()) {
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
    intptr_t v = -1;
    for (const auto& m : messages)
        if (m.first == msg)
            v = m.second;
    return v;
}

}  // namespace calibtest
