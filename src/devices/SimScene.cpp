/*
 * Renders the frames of a simulated camera as a function of time: an animal in an arena seen flat,
 * the same animal in a room seen through a lens, or a calibration board. The constructors paint
 * the still background once; drawing a frame copies it and adds the animal and its lights on top.
 * Board frames are drawn when first needed and then kept. LedsAt and MarkersAt derive their places
 * from the same pose as the drawing does, so the reported places agree with the pixels.
 * MakeSimScene picks the kind of scene from the camera's description.
 */
#include "devices/SimScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "devices/SimDeviceConfig.h"

namespace devices {
namespace {
constexpr double kPi = 3.14159265358979323846;

// A lit LED's core as the camera sees it: bright, tinted with its colour.
constexpr uint8_t kLedCore[3][3] = {{255, 170, 170}, {170, 255, 170}, {170, 170, 255}};

// The path of the animal: a Lissajous figure, smooth, closed, never still,
// of half-widths ax and ay round (cx, cy).
SimScenePose PathAt(double t, double cx, double cy, double ax, double ay) {
  // Periods of 11 s and 7 s: the figure closes after 77 s, their least common multiple.
  const double w1 = 2 * kPi / 11.0, w2 = 2 * kPi / 7.0;
  SimScenePose p;
  p.x = cx + ax * std::sin(w1 * t);
  p.y = cy + ay * std::sin(w2 * t + 0.7);
  // The derivatives of x and y above, so the body points the way it moves; a change to the path
  // has to be made here too.
  const double vx = ax * w1 * std::cos(w1 * t), vy = ay * w2 * std::cos(w2 * t + 0.7);
  p.heading = std::atan2(vy, vx);
  return p;
}

// The LEDs' places (nose, left, right) of an animal at p, half as long as len.
std::array<std::array<double, 2>, 3> LedPlaces(const SimScenePose& p, double len) {
  const double ch = std::cos(p.heading), sh = std::sin(p.heading);
  // The head's centre, three quarters of len ahead of the middle. With len 30 and heading 0 it
  // lies 22.5 ahead, the nose LED 28.5 ahead, and the side LEDs 7.5 to either side of the head.
  // The order matches the rows of kLedCore.
  const double hx = p.x + ch * len * 0.75, hy = p.y + sh * len * 0.75;
  return {{{hx + ch * len * 0.2, hy + sh * len * 0.2},
           {hx - sh * len * 0.25, hy + ch * len * 0.25},
           {hx + sh * len * 0.25, hy - ch * len * 0.25}}};
}

// The room (mm): the animal's half length, its path's half-widths round
// the middle of the board's reference position.
constexpr double kRoomBody = 30.0;
SimScenePose RoomPoseAt(double t, double square) { return PathAt(t, 1.5 * square, 3.0 * square, 60.0, 80.0); }

using Vec3 = std::array<double, 3>;
Vec3 Apply(const SimPose& m, const Vec3& p) {
  return {m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3], m[4] * p[0] + m[5] * p[1] + m[6] * p[2] + m[7],
          m[8] * p[0] + m[9] * p[1] + m[10] * p[2] + m[11]};
}

// A world point on the camera's image (pixels, through its distortion);
// false behind the camera.
bool Project(const SimBoardDesc& cam, const SimPose& worldToCamera, const Vec3& w, double& u, double& v,
             double& depth) {
  const Vec3 c = Apply(worldToCamera, w);
  // Also keeps the divisions below away from zero; u, v and depth are left as they were.
  if (c[2] <= 1e-9) return false;
  const double x = c[0] / c[2], y = c[1] / c[2], r2 = x * x + y * y;
  // With k1 = -0.1 and the rest 0, x = 0.1 and y = 0 give radial 0.999, so fx = 800 and cx = 320
  // put the point at 399.92 instead of 400.
  const double radial = 1 + (cam.k1 + cam.k2 * r2) * r2;
  const double xd = x * radial + 2 * cam.p1 * x * y + cam.p2 * (r2 + 2 * x * x);
  const double yd = y * radial + cam.p1 * (r2 + 2 * y * y) + 2 * cam.p2 * x * y;
  u = cam.fx * xd + cam.cx;
  v = cam.fy * yd + cam.cy;
  depth = c[2];
  return true;
}

// The floor of the room at (x, y), mm: the arena round the middle of the
// board, the animal's body on it.
double Floor(double x, double y, double square) {
  const double dx = x - 1.5 * square, dy = y - 3.0 * square;
  return dx * dx + dy * dy <= SimScene::kRoomArena * SimScene::kRoomArena ? SimScene::kArenaFloor : SimScene::kOutside;
}
}  // namespace

SimRoomLeds SimRoomLedsAt(double t, double square) {
  const auto places = LedPlaces(RoomPoseAt(t, square), kRoomBody);
  SimRoomLeds leds{};
  for (size_t i = 0; i < 3; ++i) leds[i] = {places[i][0], places[i][1], SimScene::kRoomLedHeight};
  return leds;
}

int BytesPerPixel(SimPixelFormat f) { return f == SimPixelFormat::Uyvy ? 2 : 1; }

// Sizes are raised to at least 2. A dark animal takes precedence over the dim one, which is used
// only for LEDs without markers. The other two constructors delegate here first, so they start
// with a valid background and format.
SimScene::SimScene(int width, int height, SimPixelFormat format, bool leds, bool markers, bool dark)
    : width_(std::max(width, 2)),
      height_(std::max(height, 2)),
      format_(format),
      leds_(leds),
      markers_(markers),
      animal_(dark ? kDarkAnimal : leds && !markers ? kDimAnimal : kAnimal) {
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
  // Slot 0 is the blank between positions, slot 1 the reference, then one per pose: 14 slots for
  // 12 poses.
  boardFrames_.resize(size_t(std::max(0, board_.poses)) + 2);
}

// Returns the kept frame of a position from -1 to poses, drawing it on first use. The lock stops
// two threads from filling one slot at once. A filled slot is not written again and the outer
// vector keeps its size, so the reference stays good after the lock is released.
const std::vector<uint8_t>& SimScene::BoardFrame(int position) const {
  std::lock_guard<std::mutex> hold(boardMutex_);
  std::vector<uint8_t>& frame = boardFrames_[size_t(position + 1)];
  if (!frame.empty()) return frame;
  // The same grey the renderer gives the surroundings, 127.5 rounded to 128, so a blank differs
  // from a shown position only by the board.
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

// The description's matrix, distortion, position and target serve here as the camera in the room,
// though no board is drawn. The flat background made by the first constructor is replaced by the
// floor traced through the lens.
SimScene::SimScene(int width, int height, SimPixelFormat format, const SimBoardDesc& camera, Room)
    : SimScene(width, height, format, true, false) {
  board_ = camera;
  room_ = true;
  worldToCamera_ = SimLookAt(camera.position, camera.target);
  boardRenderer_ = std::make_unique<SimBoardRenderer>(width_, height_, camera);
  std::vector<uint8_t> grey(size_t(width_) * size_t(height_));
  const double square = camera.square;
  boardRenderer_->RenderPlane(
      worldToCamera_, [square](double x, double y) { return Floor(x, y, square); }, kOutside, 0, 0, width_, height_,
      grey.data());
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      const uint8_t g = grey[size_t(y) * size_t(width_) + size_t(x)];
      PutPixel(background_.data(), x, y, Rgb{g, g, g});
    }
}

SimScenePose SimScene::PoseAt(double t) const {
  // Millimetres on the floor here, pixels below: the caller must know which scene it has.
  if (room_) return RoomPoseAt(t, board_.square);
  // Inside the arena.
  const double a = 0.28 * std::min(width_, height_);
  return PathAt(t, width_ / 2.0, height_ / 2.0, a, a);
}

void SimScene::PutPixel(uint8_t* dst, int x, int y, Rgb c) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  switch (format_) {
    case SimPixelFormat::Mono8:
      // The weights add up to 256, so the shift by 8 keeps white at 255.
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
      // The weights of u and of v each add up to 0, so greys get exactly 128 in both.
      const int u = std::clamp(128 + ((-43 * c.r - 85 * c.g + 128 * c.b) >> 8), 0, 255);
      const int v = std::clamp(128 + ((128 * c.r - 107 * c.g - 21 * c.b) >> 8), 0, 255);
      // x & ~1 is the pair's even column: x = 5 uses the four bytes from offset 8 of its row and
      // puts its luma in the last. The chroma is that of whichever pixel of the pair was written
      // last.
      uint8_t* pair = dst + (size_t(y) * width_ + (x & ~1)) * 2;
      pair[0] = uint8_t(u);
      pair[2] = uint8_t(v);
      pair[(x & 1) ? 3 : 1] = uint8_t(yv);
      break;
    }
  }
}

void SimScene::FillEllipse(uint8_t* dst, double cx, double cy, double ra, double rb, double angle, Rgb c) const {
  // The larger radius bounds the ellipse at every angle, so the box needs no trigonometry. Both
  // radii must be above zero, as they divide below.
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

// Used as the ellipse's half axis, so the animal drawn is twice this long: 33.6 gives 67.2 pixels
// in a 640 x 480 frame.
double SimScene::BodyLength() const { return 0.07 * std::min(width_, height_); }

SimScene::Places SimScene::LedsAt(double t) const {
  Places out;
  if (room_) {
    for (const auto& led : SimRoomLedsAt(t, board_.square)) {
      double u = -1, v = -1, depth = 0;
      // An LED behind the camera is reported at (-1, -1), which keeps three entries in the order
      // nose, left, right.
      if (!Project(board_, worldToCamera_, led, u, v, depth)) u = v = -1;
      out.push_back({u, v});
    }
    return out;
  }
  // The animal's drawing puts a pixel's centre at (column + 0.5, row + 0.5).
  for (const auto& led : LedPlaces(PoseAt(t), BodyLength())) out.push_back({led[0] - 0.5, led[1] - 0.5});
  return out;
}

SimScene::Places SimScene::MarkersAt(double t) const {
  const SimScenePose p = PoseAt(t);
  const double len = BodyLength(), ch = std::cos(p.heading), sh = std::sin(p.heading);
  return {{p.x + ch * len * 0.1 - 0.5, p.y + sh * len * 0.1 - 0.5},
          {p.x - ch * len * 0.45 - 0.5, p.y - sh * len * 0.45 - 0.5}};
}

void SimScene::RenderRoom(uint8_t* dst, double t) const {
  std::memcpy(dst, background_.data(), background_.size());
  const SimScenePose p = PoseAt(t);
  const double square = board_.square;
  // The body on the floor, where the floor round it shows.
  double u0 = width_, v0 = height_, u1 = -1, v1 = -1;
  for (int corner = 0; corner < 4; ++corner) {
    double u = 0, v = 0, depth = 0;
    // A square of this half side holds the body at any heading, with 2 mm to spare.
    const double r = kRoomBody + 2.0;
    if (!Project(board_, worldToCamera_, {p.x + ((corner & 1) ? r : -r), p.y + ((corner & 2) ? r : -r), 0}, u, v, depth))
      return;
    u0 = std::min(u0, u);
    v0 = std::min(v0, v);
    u1 = std::max(u1, u);
    v1 = std::max(v1, v);
  }
  const int x0 = std::max(0, int(std::floor(u0)) - 1), y0 = std::max(0, int(std::floor(v0)) - 1);
  const int x1 = std::min(width_, int(std::ceil(u1)) + 2), y1 = std::min(height_, int(std::ceil(v1)) + 2);
  if (x0 < x1 && y0 < y1) {
    const double ca = std::cos(p.heading), sa = std::sin(p.heading), animal = animal_;
    const auto shade = [&](double x, double y) {
      const double dx = x - p.x, dy = y - p.y;
      const double a = (dx * ca + dy * sa) / kRoomBody, b = (-dx * sa + dy * ca) / (kRoomBody * 0.45);
      return a * a + b * b <= 1.0 ? animal : Floor(x, y, square);
    };
    // Full size though only the box is used, because RenderPlane addresses grey by whole frame
    // rows.
    std::vector<uint8_t> grey(size_t(width_) * size_t(height_));
    boardRenderer_->RenderPlane(worldToCamera_, shade, kOutside, x0, y0, x1, y1, grey.data());
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const uint8_t g = grey[size_t(y) * size_t(width_) + size_t(x)];
        PutPixel(dst, x, y, Rgb{g, g, g});
      }
  }
  // The LEDs above it, as the lens shows them.
  const SimRoomLeds leds = SimRoomLedsAt(t, square);
  for (size_t i = 0; i < 3; ++i) {
    double u = 0, v = 0, depth = 0;
    if (!Project(board_, worldToCamera_, leds[i], u, v, depth)) continue;
    // The size shrinks with distance, as a sphere's would: doubling the depth halves r, down to
    // 1.5 pixels, below which an LED could slip between pixel centres.
    const double r = std::max(1.5, kRoomLedRadius * board_.fx / depth);
    // Project puts pixel centres at whole numbers and FillEllipse at halves, hence the 0.5.
    FillEllipse(dst, u + 0.5, v + 0.5, r, r, 0, Rgb{kLedCore[i][0], kLedCore[i][1], kLedCore[i][2]});
  }
}

void SimScene::RenderAnimal(uint8_t* dst, double t) const {
  std::memcpy(dst, background_.data(), background_.size());
  const SimScenePose p = PoseAt(t);
  // The half width is 0.45 of the half length, the same shape as in RenderRoom.
  FillEllipse(dst, p.x, p.y, BodyLength(), BodyLength() * 0.45, p.heading, Rgb{animal_, animal_, animal_});
  if (leds_) {
    // Three LEDs on the head: red at the nose, green left, blue right.
    const Places leds = LedsAt(t);
    const double r = std::max(1.5, BodyLength() * 0.12);
    for (size_t i = 0; i < 3; ++i)
      FillEllipse(dst, leds[i][0] + 0.5, leds[i][1] + 0.5, r, r, 0,
                  Rgb{kLedCore[i][0], kLedCore[i][1], kLedCore[i][2]});
  }
  if (markers_) {
    // Two on the back: yellow before the middle, magenta behind it.
    const Places markers = MarkersAt(t);
    const double r = std::max(2.0, BodyLength() * 0.18);
    FillEllipse(dst, markers[0][0] + 0.5, markers[0][1] + 0.5, r, r, 0, Rgb{255, 220, 0});
    FillEllipse(dst, markers[1][0] + 0.5, markers[1][1] + 0.5, r, r, 0, Rgb{230, 0, 230});
  }
}

void SimScene::Render(uint8_t* dst, double t) const {
  // Tested first, because a room scene has a boardRenderer_ too but no board frames to show.
  if (room_) {
    RenderRoom(dst, t);
    return;
  }
  if (boardRenderer_) {
    const std::vector<uint8_t>& frame = BoardFrame(SimBoardPositionAt(board_, t));
    std::memcpy(dst, frame.data(), frame.size());
    return;
  }
  RenderAnimal(dst, t);
}

bool SimCameraInRoom(const SimCameraDesc& camera) {
  return !camera.board.enabled && camera.placed && camera.leds && !camera.markers && !camera.dark;
}

std::unique_ptr<SimScene> MakeSimScene(int width, int height, SimPixelFormat format, const SimCameraDesc& camera) {
  // The board comes first: a position key marks a board camera as placed as well.
  if (camera.board.enabled) return std::make_unique<SimScene>(width, height, format, camera.board);
  if (SimCameraInRoom(camera))
    return std::make_unique<SimScene>(width, height, format, camera.board, SimScene::Room{});
  return std::make_unique<SimScene>(width, height, format, camera.leds, camera.markers, camera.dark);
}

}  // namespace devices
