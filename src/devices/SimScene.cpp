#include "devices/SimScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace devices {
namespace {
constexpr double kPi = 3.14159265358979323846;
}

int BytesPerPixel(SimPixelFormat f) { return f == SimPixelFormat::Uyvy ? 2 : 1; }

SimScene::SimScene(int width, int height, SimPixelFormat format, bool leds, bool markers, bool dark)
    : width_(std::max(width, 2)),
      height_(std::max(height, 2)),
      format_(format),
      leds_(leds),
      markers_(markers),
      animal_(dark ? kDarkAnimal : kAnimal) {
  const uint8_t floor = dark ? kBrightFloor : kArenaFloor, outside = dark ? kBrightOutside : kOutside;
  background_.assign(FrameBytes(), 0);
  const double cx = width_ / 2.0, cy = height_ / 2.0;
  const double r = 0.46 * std::min(width_, height_);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      const uint8_t v = dx * dx + dy * dy <= r * r ? floor : outside;
      PutPixel(background_.data(), x, y, Rgb{v, v, v});
    }
}

SimScene::SimScene(int width, int height, SimPixelFormat format, const SimBoardDesc& board)
    : SimScene(width, height, format, false, false) {
  if (!board.enabled) return;
  board_ = board;
  boardRenderer_ = std::make_unique<SimBoardRenderer>(width_, height_, board_);
  boardFrames_.resize(size_t(std::max(0, board_.poses)) + 2);
}

const std::vector<uint8_t>& SimScene::BoardFrame(int position) const {
  std::lock_guard<std::mutex> hold(boardMutex_);
  std::vector<uint8_t>& frame = boardFrames_[size_t(position + 1)];
  if (!frame.empty()) return frame;
  std::vector<uint8_t> grey(size_t(width_) * size_t(height_), 128);
  if (position >= 0) {
    const SimPose boardToCamera =
        SimPoseProduct(SimLookAt(board_.position, board_.target), SimBoardPositionPose(board_, position));
    boardRenderer_->Render(boardToCamera, board_.cornersX, board_.cornersY, board_.square, grey.data());
  }
  frame.assign(FrameBytes(), 0);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      const uint8_t g = grey[size_t(y) * size_t(width_) + size_t(x)];
      PutPixel(frame.data(), x, y, Rgb{g, g, g});
    }
  return frame;
}

SimScenePose SimScene::PoseAt(double t) const {
  // A Lissajous figure inside the arena: smooth, closed, never still.
  const double cx = width_ / 2.0, cy = height_ / 2.0;
  const double a = 0.28 * std::min(width_, height_);
  const double w1 = 2 * kPi / 11.0, w2 = 2 * kPi / 7.0;
  SimScenePose p;
  p.x = cx + a * std::sin(w1 * t);
  p.y = cy + a * std::sin(w2 * t + 0.7);
  const double vx = a * w1 * std::cos(w1 * t), vy = a * w2 * std::cos(w2 * t + 0.7);
  p.heading = std::atan2(vy, vx);
  return p;
}

void SimScene::PutPixel(uint8_t* dst, int x, int y, Rgb c) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  switch (format_) {
    case SimPixelFormat::Mono8:
      dst[size_t(y) * width_ + x] = uint8_t((c.r * 77 + c.g * 150 + c.b * 29) >> 8);
      break;
    case SimPixelFormat::BayerRggb: {
      const bool oddRow = y & 1, oddCol = x & 1;
      dst[size_t(y) * width_ + x] = !oddRow ? (!oddCol ? c.r : c.g) : (!oddCol ? c.g : c.b);
      break;
    }
    case SimPixelFormat::Uyvy: {
      // BT.601 full range; both pixels of a pair share their chroma.
      const int yv = (77 * c.r + 150 * c.g + 29 * c.b) >> 8;
      const int u = std::clamp(128 + ((-43 * c.r - 85 * c.g + 128 * c.b) >> 8), 0, 255);
      const int v = std::clamp(128 + ((128 * c.r - 107 * c.g - 21 * c.b) >> 8), 0, 255);
      uint8_t* pair = dst + (size_t(y) * width_ + (x & ~1)) * 2;
      pair[0] = uint8_t(u);
      pair[2] = uint8_t(v);
      pair[(x & 1) ? 3 : 1] = uint8_t(yv);
      break;
    }
  }
}

void SimScene::FillEllipse(uint8_t* dst, double cx, double cy, double ra, double rb, double angle, Rgb c) const {
  const double rmax = std::max(ra, rb);
  const int x0 = std::max(0, int(std::floor(cx - rmax))), x1 = std::min(width_ - 1, int(std::ceil(cx + rmax)));
  const int y0 = std::max(0, int(std::floor(cy - rmax))), y1 = std::min(height_ - 1, int(std::ceil(cy + rmax)));
  const double ca = std::cos(angle), sa = std::sin(angle);
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      const double u = (dx * ca + dy * sa) / ra, v = (-dx * sa + dy * ca) / rb;
      if (u * u + v * v <= 1.0) PutPixel(dst, x, y, c);
    }
}

void SimScene::Render(uint8_t* dst, double t) const {
  if (boardRenderer_) {
    const std::vector<uint8_t>& frame = BoardFrame(SimBoardPositionAt(board_, t));
    std::memcpy(dst, frame.data(), frame.size());
    return;
  }
  std::memcpy(dst, background_.data(), background_.size());
  const SimScenePose p = PoseAt(t);
  const double len = 0.07 * std::min(width_, height_);  // half body length
  FillEllipse(dst, p.x, p.y, len, len * 0.45, p.heading, Rgb{animal_, animal_, animal_});
  const double ch = std::cos(p.heading), sh = std::sin(p.heading);
  if (leds_) {
    // Three LEDs on the head: red at the nose, green left, blue right.
    const double hx = p.x + ch * len * 0.75, hy = p.y + sh * len * 0.75;
    const double led = std::max(1.5, len * 0.12);
    FillEllipse(dst, hx + ch * len * 0.2, hy + sh * len * 0.2, led, led, 0, Rgb{255, 0, 0});
    FillEllipse(dst, hx - sh * len * 0.25, hy + ch * len * 0.25, led, led, 0, Rgb{0, 255, 0});
    FillEllipse(dst, hx + sh * len * 0.25, hy - ch * len * 0.25, led, led, 0, Rgb{0, 0, 255});
  }
  if (markers_) {
    const double m = std::max(2.0, len * 0.18);
    FillEllipse(dst, p.x + ch * len * 0.1, p.y + sh * len * 0.1, m, m, 0, Rgb{255, 220, 0});
    FillEllipse(dst, p.x - ch * len * 0.45, p.y - sh * len * 0.45, m, m, 0, Rgb{230, 0, 230});
  }
}

}  // namespace devices
