// Where each source lands: tiles in the grid column by column, the display
// step's reduction, frames upright in the views, and copies of odd sizes
// that stay inside both buffers.
#include <gtest/gtest.h>

#include "DisplayTestUtil.h"
#include "display/LayerTiles.h"

namespace {

const uint32_t kColours[4] = {dtest::Bgra(200, 0, 0), dtest::Bgra(0, 200, 0), dtest::Bgra(0, 0, 200),
                              dtest::Bgra(200, 200, 0)};

TEST(Placement, EachSourceInItsOwnTileAndViewOnly) {
  dtest::Started s(4, 2, 320, 240);
  ASSERT_EQ(s.start, 0);
  for (int v = 0; v < 4; ++v) {
    dtest::Picture p(320, 240, kColours[v]);
    std::lock_guard<platform::CriticalSection> guard(s.window->WindowLock());
    s.window->TakeFrame(v, p.data(), 320, 240);
  }
  s.Cycle(false);
  const QImage composite = s.window->ReadComposite();
  ASSERT_EQ(composite.size(), QSize(640, 480));
  const display::TileRect r3 = display::TileRectOf(3, 2, 320, 240);
  EXPECT_EQ(r3.left, 320);
  EXPECT_EQ(r3.top, 240);
  EXPECT_EQ(r3.right, 639);
  EXPECT_EQ(r3.bottom, 479);
  // Column by column: view 1 bottom left, view 2 top right.
  struct Corner {
    int x, y, view;
  } corners[] = {{0, 0, 0}, {319, 239, 0}, {0, 240, 1}, {319, 479, 1}, {320, 0, 2}, {639, 239, 2},
                 {320, 240, 3}, {639, 479, 3}};
  for (const Corner& c : corners)
    EXPECT_EQ(composite.pixel(c.x, c.y), kColours[c.view]) << c.x << "," << c.y;
  for (int v = 0; v < 4; ++v) {
    const QImage view = s.View(v);
    ASSERT_EQ(view.size(), QSize(320, 240));
    for (QPoint p : {QPoint(0, 0), QPoint(319, 239), QPoint(160, 120)})
      EXPECT_EQ(view.pixel(p) | 0xFF000000u, kColours[v]) << "view " << v;
  }
}

TEST(Placement, StepTwoKeepsEverySecondPixelOfEverySecondRow) {
  dtest::Started s(1, 1, 320, 240);
  ASSERT_EQ(s.start, 0);
  s.window->SetDisplayStep(2);
  dtest::Picture frame(640, 480);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) frame.at(x, y) = dtest::Bgra(x % 256, y % 256, (x / 256) * 64 + (y / 256) * 16 + 1);
  s.window->TakeFrame(0, frame.data(), 640, 480);
  s.Cycle(false);
  const QImage c = s.window->ReadComposite();
  for (QPoint p : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(130, 7), QPoint(319, 239)})
    EXPECT_EQ(c.pixel(p), frame.at(2 * p.x(), 2 * p.y())) << p.x() << "," << p.y();
}

TEST(Placement, AnAsymmetricFrameShowsUprightInItsView) {
  // A view twice the tile size: the tile is scaled with linear filtering.
  dtest::Started s(1, 1, 64, 48, 128, 96);
  ASSERT_EQ(s.start, 0);
  dtest::Picture frame(64, 48, dtest::Bgra(20, 20, 20));
  frame.Fill(0, 0, 16, 8, dtest::Bgra(255, 255, 255));  // top left, wide
  s.window->TakeFrame(0, frame.data(), 64, 48);
  s.Cycle(false);
  const QImage view = s.View(0);
  ASSERT_EQ(view.size(), QSize(128, 96));
  EXPECT_EQ(view.pixelColor(8, 4), QColor(255, 255, 255)) << "the mark is top left";
  EXPECT_EQ(view.pixelColor(120, 4), QColor(20, 20, 20));
  EXPECT_EQ(view.pixelColor(8, 90), QColor(20, 20, 20));
}

struct CopyCase {
  const char* what;
  int tileW, tileH;
  int srcW, srcH, step;
  size_t srcOffset;  // bytes past an aligned start
};

TEST(Placement, OddCopiesStayInsideBothBuffers) {
  const CopyCase cases[] = {
      {"width 636, not a multiple of 8", 636, 10, 636, 10, 1, 0},
      {"an unaligned source buffer", 40, 9, 40, 9, 1, 3},
      {"321 x 241 into 320 x 240", 320, 240, 321, 241, 1, 0},
      {"a smaller frame: the rest cleared", 32, 32, 20, 10, 1, 0},
      {"a reduced frame of odd size", 50, 40, 97, 61, 2, 1},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t srcStride = size_t(c.srcW) * 4;
    std::vector<uint8_t> src(srcStride * size_t(c.srcH) + c.srcOffset);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 7 + 1);
    const uint8_t* from = src.data() + c.srcOffset;
    // The tile sits in a layer with one guard pixel around it.
    const int layerW = c.tileW + 2;
    const size_t pitch = size_t(layerW) * 4;
    std::vector<uint8_t> layer(pitch * size_t(c.tileH + 2), 0xAB);
    uint8_t* tile = layer.data() + pitch + 4;
    display::CopyPictureToTile(tile, pitch, c.tileW, c.tileH, from, srcStride, c.srcW, c.srcH, c.step);
    for (int y = 0; y < c.tileH + 2; ++y)
      for (int x = 0; x < layerW; ++x) {
        const uint8_t* p = layer.data() + size_t(y) * pitch + size_t(x) * 4;
        const int tx = x - 1, ty = y - 1;
        uint8_t expected[4] = {0xAB, 0xAB, 0xAB, 0xAB};
        if (tx >= 0 && ty >= 0 && tx < c.tileW && ty < c.tileH) {
          const int sx = tx * c.step, sy = ty * c.step;
          for (int k = 0; k < 4; ++k)
            expected[k] = sx < c.srcW && sy < c.srcH ? from[size_t(sy) * srcStride + size_t(sx) * 4 + size_t(k)] : 0;
        }
        ASSERT_EQ(std::memcmp(p, expected, 4), 0) << "layer pixel " << x << "," << y;
      }
  }
}

}  // namespace
