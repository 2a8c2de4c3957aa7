/*
 * Works out where a calibration board stands at a given time and draws it by casting rays from a
 * simulated camera. The time gives a position index, the index a board-to-world pose, and a
 * look-at matrix times that pose gives the board-to-camera pose that the renderer takes. The
 * renderer solves the lens distortion for its sample rays in the constructor, so drawing a frame
 * only intersects those stored rays with the plane z = 0 and shades the points found.
 */
#include "devices/SimBoard.h"

#include <algorithm>
#include <cmath>

namespace devices {
namespace {

using Vec3 = std::array<double, 3>;

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 Normalised(const Vec3& a) {
  const double n = std::sqrt(Dot(a, a));
  return n > 0 ? Vec3{a[0] / n, a[1] / n, a[2] / n} : a;
}

}  // namespace

// Applies b first, then a. The implied bottom row is 0 0 0 1, so only column 3 starts from a's
// translation.
SimPose SimPoseProduct(const SimPose& a, const SimPose& b) {
  SimPose m{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) {
      double v = j == 3 ? a[size_t(4 * i + 3)] : 0.0;
      for (int k = 0; k < 3; ++k) v += a[size_t(4 * i + k)] * b[size_t(4 * k + j)];
      m[size_t(4 * i + j)] = v;
    }
  }
  return m;
}

SimPose SimPoseOf(const std::array<double, 3>& rvec, const std::array<double, 3>& t) {
  const double theta = std::sqrt(Dot(rvec, rvec));
  double R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // Below this angle R stays the identity, as the axis would need a division by almost zero. For
  // rvec (0, 0, pi/2) the formula gives R[1] = -1 and R[3] = 1: x turns to y.
  if (theta > 1e-15) {
    const Vec3 k{rvec[0] / theta, rvec[1] / theta, rvec[2] / theta};
    const double c = std::cos(theta), s = std::sin(theta), v = 1 - c;
    R[0] = c + k[0] * k[0] * v;
    R[1] = k[0] * k[1] * v - k[2] * s;
    R[2] = k[0] * k[2] * v + k[1] * s;
    R[3] = k[1] * k[0] * v + k[2] * s;
    R[4] = c + k[1] * k[1] * v;
    R[5] = k[1] * k[2] * v - k[0] * s;
    R[6] = k[2] * k[0] * v - k[1] * s;
    R[7] = k[2] * k[1] * v + k[0] * s;
    R[8] = c + k[2] * k[2] * v;
  }
  SimPose m{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m[size_t(4 * i + j)] = R[3 * i + j];
    m[size_t(4 * i + 3)] = t[size_t(i)];
  }
  return m;
}

// The rows are the camera's axes in world terms. From (0, 0, -500) towards the origin, x is (0, 1,
// 0), y is (-1, 0, 0), z is (0, 0, 1) and the last translation is 500, the origin's depth. The
// view must not run along the world's x axis, where the cross product vanishes.
SimPose SimLookAt(const std::array<double, 3>& position, const std::array<double, 3>& target) {
  const Vec3 z = Normalised(Sub(target, position));
  const Vec3 x = Normalised(Cross(z, Vec3{1, 0, 0}));
  const Vec3 y = Cross(z, x);
  return {x[0], x[1], x[2], -Dot(x, position), y[0], y[1], y[2], -Dot(y, position),
          z[0], z[1], z[2], -Dot(z, position)};
}

SimPose SimBoardPose(int k, double spread, double square) {
  // About the board's centre (1.5, 3) squares, then shifted.
  const Vec3 centre{1.5 * square, 3.0 * square, 0};
  const double a = spread * 0.35 * std::sin(1.7 * k + 0.3);
  const double b = spread * 0.35 * std::cos(1.1 * k + 0.5);
  const double c = spread * 0.15 * std::sin(0.9 * k);
  const Vec3 shift{spread * 25.0 * std::sin(2.3 * k), spread * 35.0 * std::cos(1.3 * k),
                   spread * 60.0 * std::sin(0.7 * k + 1.0)};
  const SimPose toCentre = SimPoseOf({0, 0, 0}, {-centre[0], -centre[1], -centre[2]});
  const SimPose back = SimPoseOf({0, 0, 0}, {centre[0] + shift[0], centre[1] + shift[1], centre[2] + shift[2]});
  // Read from the right: centre to the origin, tilt there, then back with the shift added, so the
  // tilt itself does not displace the centre.
  return SimPoseProduct(back, SimPoseProduct(SimPoseOf({a, b, c}, {0, 0, 0}), toCentre));
}

int SimBoardPositionAt(const SimBoardDesc& d, double t) {
  const double hold = d.hold > 0 ? d.hold : 1.0;
  const double held = std::floor(t / hold);
  if (t / hold - held >= 0.75) return -1;
  const double cycle = double(std::max(0, d.poses) + 1);
  // Floor keeps the index in 0..poses for negative times too: with 12 poses, held = 13 gives 0
  // again and held = -1 gives 12.
  return int(held - cycle * std::floor(held / cycle));
}

SimPose SimBoardPositionPose(const SimBoardDesc& d, int position) {
  if (position <= 0) return SimPoseOf({0, 0, 0}, {0, 0, 0});
  return SimBoardPose(position - 1, d.spread, d.square);
}

SimBoardRenderer::SimBoardRenderer(int width, int height, const SimBoardDesc& cam)
    : width_(std::max(width, 1)), height_(std::max(height, 1)) {
  rays_.resize(size_t(width_) * size_t(height_) * 8);
  const double fx = cam.fx != 0 ? cam.fx : 1.0, fy = cam.fy != 0 ? cam.fy : 1.0;
  size_t n = 0;
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x)
      for (int s = 0; s < 4; ++s) {
        // Distorted normalised coordinates, undistorted by fixed-point
        // iteration (the distortion model of the calibration).
        const double x0 = (x - 0.25 + 0.5 * (s % 2) - cam.cx) / fx;
        const double y0 = (y - 0.25 + 0.5 * (s / 2) - cam.cy) / fy;
        double u = x0, v = y0;
        for (int it = 0; it < 10; ++it) {
          const double r2 = u * u + v * v;
          // Inverts the distortion that Project in SimScene.cpp applies forwards; change both
          // together, or drawn LEDs drift from the traced floor.
          const double icdist = 1.0 / (1.0 + (cam.k1 + cam.k2 * r2) * r2);
          const double dx = 2 * cam.p1 * u * v + cam.p2 * (r2 + 2 * u * u);
          const double dy = cam.p1 * (r2 + 2 * v * v) + 2 * cam.p2 * u * v;
          u = (x0 - dx) * icdist;
          v = (y0 - dy) * icdist;
        }
        rays_[n++] = float(u);
        rays_[n++] = float(v);
      }
}

bool SimBoardRenderer::PlanePoint(const SimPose& m, size_t sample, double& px, double& py) const {
  const Vec3 normal{m[2], m[6], m[10]};
  const Vec3 t{m[3], m[7], m[11]};
  const Vec3 d{rays_[2 * sample], rays_[2 * sample + 1], 1.0};
  const double nd = Dot(normal, d);
  if (std::fabs(nd) <= 1e-12) return false;
  // Solves normal . (lambda d - t) = 0. As d has z = 1, lambda is the depth, and zero or less is
  // not in front of the camera.
  const double lambda = Dot(normal, t) / nd;
  if (lambda <= 0) return false;
  // The sample's point on the plane, in the plane's frame (R^T (p - t)).
  const Vec3 p = Sub(Vec3{lambda * d[0], lambda * d[1], lambda * d[2]}, t);
  px = m[0] * p[0] + m[4] * p[1] + m[8] * p[2];
  py = m[1] * p[0] + m[5] * p[1] + m[9] * p[2];
  return true;
}

void SimBoardRenderer::Render(const SimPose& m, int cornersX, int cornersY, double square, uint8_t* grey) const {
  const double s = square > 0 ? square : 1.0;
  const auto board = [&](double px, double py) {
    const double bu = px / s, bw = py / s;
    // Inner corners sit at whole numbers, so a 7 x 4 board has 5 by 8 squares from -1 on. Floors
    // -1 and -1 sum to an even -2, dark; 0 and -1 give an odd sum, light.
    if (bu >= -1 && bu < cornersY && bw >= -1 && bw < cornersX)
      return ((int(std::floor(bu)) + int(std::floor(bw))) & 1) ? 235.0 : 20.0;
    if (bu >= -2 && bu < cornersY + 1 && bw >= -2 && bw < cornersX + 1) return 235.0;
    return 127.5;
  };
  RenderPlane(m, board, 127.5, 0, 0, width_, height_, grey);
}

}  // namespace devices
