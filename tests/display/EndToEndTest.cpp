// Two engines fed by the simulated scene, their views shown through the
// shared window: the animal appears where the scene put it, upright, with
// its track and contour over it; the screenshot is saved under the build
// folder.
#include <gtest/gtest.h>

#include <cmath>

#include "DisplayTestUtil.h"
#include "devices/SimScene.h"
#include "display/SharedVideoWindow.h"
#include "engine/SourceEngine.h"
#include "platform/TickClock.h"

namespace {

// A cycle-time register value for t seconds (t below 128).
uint32_t CycleTime(double t) {
  const double seconds = std::floor(t);
  const double cycles = (t - seconds) / 0.000125;
  const uint32_t c = uint32_t(cycles);
  const uint32_t offset = uint32_t((cycles - double(c)) * 3072.0);
  return uint32_t(seconds) << 25 | c << 12 | offset;
}

// A Stingray engine (30 fps) tracking the whole body of the scene's animal.
struct Camera {
  explicit Camera(int source) {
    CameraTimeStamp* ref = GetCameraTimeStamp(source);
    ref->counter = platform::PerfCounter();
    ref->seconds = 0.0;
    EXPECT_TRUE(engine.Init(source, 2, 640, 480));
    engine.SetSourceType(1);
    engine.SetCameraModelCode(2);
    engine.SetTrackingMode(1);
    engine.ReinitWholeBody();
    engine.SetObjectBackgroundType(1);
    engine.GetTrackedAnimal()->body.threshold = 100;
    engine.SetShowContour(true);
    engine.SetBodyContourColor(0, 0, 255);
    engine.SetDisplayEnabled(true);
    frame.resize(scene.FrameBytes());
  }
  void Feed(double t, uint32_t number) {
    scene.Render(frame.data(), t);
    platform::CSLock lock(engine.EngineLock());
    engine.ProcessAvtFrame(frame.data(), CycleTime(t), number);
  }
  devices::SimScene scene{640, 480, devices::SimPixelFormat::Uyvy, false, false};
  std::vector<uint8_t> frame;
  SourceEngine engine;
};

// Centre of the animal's bright pixels.
QPointF BrightCentre(const QImage& img) {
  double sx = 0, sy = 0, n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QColor c = img.pixelColor(x, y);
      if (c.red() > 180 && c.green() > 180 && c.blue() > 180) {
        sx += x;
        sy += y;
        ++n;
      }
    }
  return n ? QPointF(sx / n, sy / n) : QPointF(-1, -1);
}

// Pixels within r of p whose colour is dominated by one channel (0 red,
// 1 green, 2 blue) by far: marks drawn over the grey video.
int ChannelNear(const QImage& img, QPointF p, int r, int channel) {
  int n = 0;
  for (int y = std::max(0, int(p.y()) - r); y < std::min(img.height(), int(p.y()) + r); ++y)
    for (int x = std::max(0, int(p.x()) - r); x < std::min(img.width(), int(p.x()) + r); ++x) {
      const QColor c = img.pixelColor(x, y);
      const int v[3] = {c.red(), c.green(), c.blue()};
      n += v[channel] > 150 && v[(channel + 1) % 3] < 80 && v[(channel + 2) % 3] < 80;
    }
  return n;
}

TEST(EndToEnd, TwoSimulatedCamerasShowTheAnimalWithTrackAndContour) {
  platform::MessageBoxScript boxes;
  ZQMD3D::ResetFatalErrorForTest();
  dtest::Host host(2, 320, 240);
  const display::DisplayGrid grid{2, 2, 320, 240};
  Camera cameras[2] = {Camera(0), Camera(1)};
  for (ZQD3DSurface* s : host.surfaces) ASSERT_EQ(display::AttachVideoView(s, 2, grid, 640, 480), 0);
  for (Camera& c : cameras) {
    platform::CSLock lock(c.engine.EngineLock());
    c.engine.SetVideoWindowAttached(true);
  }
  double t = 1.0;
  for (int k = 0; k < 45; ++k) {
    t = 1.0 + k / 30.0;
    for (Camera& c : cameras) c.Feed(t, uint32_t(k + 1));
  }
  // The next frames come 0.25 s late (the camera dropped some): the first of
  // them is shown, not the last frame before the gap.
  t += 0.25;
  for (Camera& c : cameras) c.Feed(t, 53);
  GetSharedVideoWindow()->RenderAndPresent(false);
  dtest::Pump(50);
  const QImage shot = host.widget.grab().toImage();
  ASSERT_TRUE(shot.save(QStringLiteral(MORVEXA_TEST_BINARY_DIR) + QStringLiteral("/display_two_cameras.png")));
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const QImage view = host.surfaces[size_t(i)]->grabFramebuffer();
    const devices::SimScenePose pose = cameras[i].scene.PoseAt(t);
    const QPointF expected(pose.x / 2.0, pose.y / 2.0);  // display step 2, top row first
    const QPointF seen = BrightCentre(view);
    EXPECT_NEAR(seen.x(), expected.x(), 3.0);
    EXPECT_NEAR(seen.y(), expected.y(), 3.0);
    EXPECT_GT(ChannelNear(view, expected, 12, 2), 10) << "the contour around the animal";
    EXPECT_GT(ChannelNear(view, expected, 40, 1), 10) << "the track leading to the animal";
    EXPECT_GT(ChannelNear(view, expected, 40, 0), 10) << "the centre mark and the tracking window";
  }
  for (Camera& c : cameras) {
    platform::CSLock lock(c.engine.EngineLock());
    c.engine.SetVideoWindowAttached(false);
  }
  display::DeleteSharedVideoWindow();
  EXPECT_EQ(ZQMD3D::OffThreadGlCallCount(), 0);
}

}  // namespace
