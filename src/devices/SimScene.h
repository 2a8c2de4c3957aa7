// The synthetic scene of the simulated cameras: a dark arena with a bright
// animal (or, with `dark`, a bright arena with a dark animal) on a smooth
// closed path, optionally three coloured LEDs on its head
// (red, green, blue) and two colour markers on its back, rendered straight
// into a camera's pixel format. The picture is a pure function of the time,
// so tests can predict where the animal is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "devices/SimBoard.h"

namespace devices {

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

class SimScene {
 public:
  SimScene(int width, int height, SimPixelFormat format, bool leds, bool markers, bool dark = false);
  // The chessboard scene instead of the animal (board->enabled).
  SimScene(int width, int height, SimPixelFormat format, const SimBoardDesc& board);

  int Width() const { return width_; }
  int Height() const { return height_; }
  size_t FrameBytes() const { return size_t(width_) * size_t(height_) * size_t(BytesPerPixel(format_)); }
  SimPixelFormat Format() const { return format_; }

  // Where the animal is at t seconds.
  SimScenePose PoseAt(double t) const;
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

 private:
  struct Rgb {
    uint8_t r, g, b;
  };
  void PutPixel(uint8_t* dst, int x, int y, Rgb c) const;
  void FillEllipse(uint8_t* dst, double cx, double cy, double ra, double rb, double angle, Rgb c) const;
  // The frame of a board position (-1: none shown), rendered once.
  const std::vector<uint8_t>& BoardFrame(int position) const;

  int width_;
  int height_;
  SimPixelFormat format_;
  bool leds_;
  bool markers_;
  uint8_t animal_;
  std::vector<uint8_t> background_;
  SimBoardDesc board_;
  std::unique_ptr<SimBoardRenderer> boardRenderer_;
  mutable std::mutex boardMutex_;
  mutable std::vector<std::vector<uint8_t>> boardFrames_;  // by position + 1
};

}  // namespace devices
