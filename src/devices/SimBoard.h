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

 private:
  int width_, height_;
  std::vector<float> rays_;  // per sample: normalised x, y
};

}  // namespace devices
