// The chessboard scene of the simulated cameras: a board of inner corners
// cornersX x cornersY rendered through a known camera matrix, distortion
// and camera placement, held in a fixed sequence of positions. Like the
// animal scene it is a pure function of the time, and every board camera
// shows the same position at the same time, so calibration runs through the
// engines see the sequence the way a lab sees an operator moving a board.
//
// Geometry: millimetres; the world frame is the board's reference position
// (corner (0, 0) at the origin, the board's rows along x, its columns along
// y, the board in the z = 0 plane). Poses are 3 x 4 row-major [R | t].
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace devices {

using SimPose = std::array<double, 12>;

struct SimBoardDesc {
  bool enabled = false;
  int cornersX = 7, cornersY = 4;   // inner corners across and down
  double square = 24.88;            // side of a square, mm
  double fx = 800, fy = 800, cx = 320, cy = 240;
  double k1 = 0, k2 = 0, p1 = 0, p2 = 0;
  std::array<double, 3> position{0, 0, -500};  // camera centre in the world
  std::array<double, 3> target{0, 0, 0};       // the point it looks at
  int poses = 12;      // positions after the reference one
  double spread = 1.0; // how far they tilt and move (1: up to 0.35 rad, 60 mm)
  double hold = 1.0;   // seconds per position; its last quarter shows no board
};

SimPose SimPoseProduct(const SimPose& a, const SimPose& b);
// Rotation vector (radians, axis times angle) and translation.
SimPose SimPoseOf(const std::array<double, 3>& rvec, const std::array<double, 3>& t);
// World to camera of a camera at `position` looking at `target`; image rows
// run along the world's x axis.
SimPose SimLookAt(const std::array<double, 3>& position, const std::array<double, 3>& target);
// Board to world of sequence position k (k >= 0): tilted about the board's
// centre and shifted, by `spread`.
SimPose SimBoardPose(int k, double spread, double square);
// The position shown at t seconds: -1 between positions (no board), 0 the
// reference position (the world frame), 1..poses the tilted ones.
int SimBoardPositionAt(const SimBoardDesc& d, double t);
// Board to world of a shown position (the identity for 0).
SimPose SimBoardPositionPose(const SimBoardDesc& d, int position);

// Renders boards into 8-bit grey frames, 2 x 2 samples per pixel; the rays
// of the samples are undistorted once, at construction.
class SimBoardRenderer {
 public:
  SimBoardRenderer(int width, int height, const SimBoardDesc& camera);
  int Width() const { return width_; }
  int Height() const { return height_; }
  // grey: Width() * Height() bytes, rows top-down. The board's corner
  // squares are black, a white margin of one square surrounds it, the rest
  // is mid grey.
  void Render(const SimPose& boardToCamera, int cornersX, int cornersY, double square, uint8_t* grey) const;
  // The plane z = 0 of a frame placed by planeToCamera (the board's, or the
  // room's floor) in the pixels x0 <= x < x1, y0 <= y < y1 of grey (rows of
  // Width() bytes): each pixel the mean of shade(x, y) (0..255, a function
  // of the plane's own coordinates, mm) over its samples, `miss` for a
  // sample whose ray does not meet the plane.
  template <class Shade>
  void RenderPlane(const SimPose& planeToCamera, Shade shade, double miss, int x0, int y0, int x1, int y1,
                   uint8_t* grey) const;

 private:
  // Where sample `sample`'s ray meets the plane (the plane's coordinates);
  // false when it does not.
  bool PlanePoint(const SimPose& m, size_t sample, double& px, double& py) const;

  int width_, height_;
  std::vector<float> rays_;  // per sample: normalised x, y
};

template <class Shade>
void SimBoardRenderer::RenderPlane(const SimPose& m, Shade shade, double miss, int x0, int y0, int x1, int y1,
                                   uint8_t* grey) const {
  x0 = x0 < 0 ? 0 : x0;
  y0 = y0 < 0 ? 0 : y0;
  x1 = x1 > width_ ? width_ : x1;
  y1 = y1 > height_ ? height_ : y1;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      double acc = 0.0;
      for (size_t k = 0; k < 4; ++k) {
        double px = 0, py = 0;
        acc += PlanePoint(m, (size_t(y) * size_t(width_) + size_t(x)) * 4 + k, px, py) ? double(shade(px, py)) : miss;
      }
      const double v = acc / 4.0 + 0.5;
      grey[size_t(y) * size_t(width_) + size_t(x)] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

}  // namespace devices
