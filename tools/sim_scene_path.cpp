// Where a simulated camera's scene puts the animal's LEDs and markers, for
// the walks through the guides that judge a tracker from outside the
// program (scripts/led-tracking-check, ...): the scene of camera N (1 for
// the first camera section) of a devices file, at the times FROM, FROM +
// STEP, ... up to TO seconds of the scene's clock, one line each:
//
//   t led1x led1y led2x led2y led3x led3y mark1x mark1y mark2x mark2y [room]
//
// in pixels of the camera's frame (x right, y down from its top-left
// corner, a pixel's centre at its column and row); for a camera placed in
// the room, the LEDs' world positions follow (x y z of each, mm).
//
//   sim_scene_path DEVICES-FILE CAMERA FROM TO STEP [WIDTHxHEIGHT]
//
// The frame is 640x480 unless given. For a board scene's geometry:
//
//   sim_scene_path DEVICES-FILE CAMERA board
//
// prints "camera" and the camera's world-to-camera pose, then "position k"
// and the board-to-world pose of each position k the board takes (0 the
// reference, the world frame), each pose 12 numbers, [R | t] row by row.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "devices/SimDeviceConfig.h"
#include "devices/SimScene.h"

namespace {

void PrintPose(const char* what, int k, const devices::SimPose& m) {
  std::printf(k < 0 ? "%s" : "%s %d", what, k);
  for (double v : m) std::printf(" %.9g", v);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const bool board = argc == 4 && std::string(argv[3]) == "board";
  if (!board && (argc < 6 || argc > 7)) {
    std::fprintf(stderr, "usage: sim_scene_path DEVICES-FILE CAMERA FROM TO STEP [WIDTHxHEIGHT]\n"
                         "       sim_scene_path DEVICES-FILE CAMERA board\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "sim_scene_path: cannot read %s\n", argv[1]);
    return 2;
  }
  std::ostringstream text;
  text << in.rdbuf();
  const devices::SimDeviceConfig cfg = devices::ParseSimDeviceConfig(text.str());
  const int camera = std::atoi(argv[2]);
  if (board) {
    if (camera < 1 || size_t(camera) > cfg.cameras.size()) {
      std::fprintf(stderr, "sim_scene_path: %s has no camera %d\n", argv[1], camera);
      return 2;
    }
    const devices::SimBoardDesc& b = cfg.cameras[size_t(camera - 1)].board;
    PrintPose("camera", -1, devices::SimLookAt(b.position, b.target));
    for (int k = 0; k <= b.poses; ++k) PrintPose("position", k, devices::SimBoardPositionPose(b, k));
    return 0;
  }
  const double from = std::atof(argv[3]), to = std::atof(argv[4]), step = std::atof(argv[5]);
  int width = 640, height = 480;
  if (argc == 7 && std::sscanf(argv[6], "%dx%d", &width, &height) != 2) {
    std::fprintf(stderr, "sim_scene_path: the frame size is WIDTHxHEIGHT, not %s\n", argv[6]);
    return 2;
  }
  if (camera < 1 || size_t(camera) > cfg.cameras.size() || !(step > 0) || to < from) {
    std::fprintf(stderr, "sim_scene_path: %s has no camera %d, or the times are not FROM <= TO with STEP > 0\n",
                 argv[1], camera);
    return 2;
  }
  const devices::SimCameraDesc& desc = cfg.cameras[size_t(camera - 1)];
  const std::unique_ptr<devices::SimScene> scene =
      devices::MakeSimScene(width, height, devices::SimPixelFormat::Mono8, desc);
  const bool room = devices::SimCameraInRoom(desc);
  for (long k = 0;; ++k) {
    const double t = from + double(k) * step;
    if (t > to + step * 1e-6) break;
    std::printf("%.4f", t);
    for (const auto& p : scene->LedsAt(t)) std::printf(" %.3f %.3f", p[0], p[1]);
    for (const auto& p : scene->MarkersAt(t)) std::printf(" %.3f %.3f", p[0], p[1]);
    if (room)
      for (const auto& p : devices::SimRoomLedsAt(t, desc.board.square)) std::printf(" %.3f %.3f %.3f", p[0], p[1], p[2]);
    std::printf("\n");
  }
  return 0;
}
