// The synthetic scene of the simulated cameras: a dark arena with a bright
// animal (or, with `dark`, a bright arena with a dark animal) on a smooth
// closed path, optionally three coloured LEDs on its head
// (red, green, blue) and two colour markers on its back, rendered straight
// into a camera's pixel format. The picture is a pure function of the time,
// so tests can predict where the animal is.
//
// The LEDs shine as a camera sees a lit LED: a core bright enough for the
// LED tracker's brightness threshold, tinted with the LED's colour. Without
// markers the animal wearing them is dim, as in the dark room LEDs are
// tracked in (a bright body would hold the LEDs inside its own blob).
//
// A camera the devices file places in the room (its `position`) sees the
// LED-wearing animal through its own lens and placement: the animal runs on
// the floor, the plane of the chessboard's reference position (z = 0, mm),
// round the middle of that board, its LEDs `kRoomLedHeight` above the
// floor, so that calibrated cameras reconstruct the LEDs where the room has
// them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "devices/SimBoard.h"

namespace devices {

struct SimCameraDesc;

enum class SimPixelFormat {
  Uyvy,       // YUV 4:2:2, U Y0 V Y1, 2 bytes per pixel
  BayerRggb,  // raw 8-bit Bayer, R G / G B
  Mono8,
};

int BytesPerPixel(SimPixelFormat f);

struct SimScenePose {
  double x = 0, y = 0;  // body centre, pixels
  double heading = 0;   // radians, direction of motion
};

// The room's LEDs at t seconds: red at the nose, green left, blue right,
// world millimetres; `square` is the board's square, whose reference
// position's middle the animal runs round.
using SimRoomLeds = std::array<std::array<double, 3>, 3>;
SimRoomLeds SimRoomLedsAt(double t, double square);

class SimScene {
 public:
  SimScene(int width, int height, SimPixelFormat format, bool leds, bool markers, bool dark = false);
  // The chessboard scene instead of the animal (board->enabled).
  SimScene(int width, int height, SimPixelFormat format, const SimBoardDesc& board);
  // The room with the LED-wearing animal seen by the camera of `camera`
  // (its matrix, distortion, position, target and the board's square).
  struct Room {};
  SimScene(int width, int height, SimPixelFormat format, const SimBoardDesc& camera, Room);

  int Width() const { return width_; }
  int Height() const { return height_; }
  size_t FrameBytes() const { return size_t(width_) * size_t(height_) * size_t(BytesPerPixel(format_)); }
  SimPixelFormat Format() const { return format_; }

  // Where the animal is at t seconds (the room's: on its floor, mm).
  SimScenePose PoseAt(double t) const;
  // Where the centres of its LEDs (red, green, blue) and its markers
  // (yellow, magenta) are on the frame at t seconds: pixels, x right and y
  // down, a pixel's own centre at (column, row), as image moments and the
  // calibration measure them.
  using Places = std::vector<std::array<double, 2>>;
  Places LedsAt(double t) const;
  Places MarkersAt(double t) const;
  // Renders the frame of time t into dst (FrameBytes() bytes, rows packed).
  void Render(uint8_t* dst, double t) const;

  static constexpr uint8_t kArenaFloor = 24;   // grey level inside the arena
  static constexpr uint8_t kOutside = 8;       // outside the arena
  static constexpr uint8_t kAnimal = 230;      // grey level of the animal's body
  // The dark scene: a white floor and wall around a dark animal (the
  // factory contour threshold counts every grey below white as dark).
  static constexpr uint8_t kBrightFloor = 255;
  static constexpr uint8_t kBrightOutside = 255;
  static constexpr uint8_t kDarkAnimal = 35;
  // The animal wearing LEDs without markers.
  static constexpr uint8_t kDimAnimal = 70;
  // The room (mm): the arena's radius on the floor, the LEDs' height above
  // it and their radius.
  static constexpr double kRoomArena = 140.0;
  static constexpr double kRoomLedHeight = 25.0;
  static constexpr double kRoomLedRadius = 3.0;

 private:
  struct Rgb {
    uint8_t r, g, b;
  };
  void PutPixel(uint8_t* dst, int x, int y, Rgb c) const;
  void FillEllipse(uint8_t* dst, double cx, double cy, double ra, double rb, double angle, Rgb c) const;
  // The frame of a board position (-1: none shown), rendered once.
  const std::vector<uint8_t>& BoardFrame(int position) const;
  double BodyLength() const;  // half of it, pixels
  void RenderAnimal(uint8_t* dst, double t) const;
  void RenderRoom(uint8_t* dst, double t) const;

  int width_;
  int height_;
  SimPixelFormat format_;
  bool leds_;
  bool markers_;
  uint8_t animal_;
  std::vector<uint8_t> background_;
  SimBoardDesc board_;
  std::unique_ptr<SimBoardRenderer> boardRenderer_;
  bool room_ = false;
  SimPose worldToCamera_{};
  mutable std::mutex boardMutex_;
  mutable std::vector<std::vector<uint8_t>> boardFrames_;  // by position + 1
};

// The camera of the devices file sees the room (an leds scene it is placed in).
bool SimCameraInRoom(const SimCameraDesc& camera);
// The scene a simulated camera of the devices file shows.
std::unique_ptr<SimScene> MakeSimScene(int width, int height, SimPixelFormat format, const SimCameraDesc& camera);

}  // namespace devices
