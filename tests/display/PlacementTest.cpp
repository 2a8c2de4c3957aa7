// Where each source lands: tiles in the grid column by column, the display
// step's reduction, and frames upright in the views.
#include <gtest/gtest.h>

#include "DisplayTestUtil.h"
#include "display/LayerTiles.h"

namespace {

// One distinct colour per view, so a tile in the wrong place is recognised by its pixel.
const uint32_t kColours[4] = {dtest::Bgra(200, 0, 0), dtest::Bgra(0, 200, 0), dtest::Bgra(0, 0, 200),
                              dtest::Bgra(200, 200, 0)};

TEST(Placement, EachSourceInItsOwnTileAndViewOnly) {
  dtest::Started s(4, 2, 320, 240);
  ASSERT_EQ(s.start, 0);
  for (int v = 0; v < 4; ++v) {
    dtest::Picture p(320, 240, kColours[v]);
    // The lock lasts for one pass of the loop and is free again before the cycle runs.
    std::lock_guard<platform::CriticalSection> guard(s.window->WindowLock());
    s.window->TakeFrame(v, p.data(), 320, 240);
  }
  s.Cycle(false);
  const QImage composite = s.window->ReadComposite();
  ASSERT_EQ(composite.size(), QSize(640, 480));
  // View 3 in a grid of 2 is column 3 / 2 = 1, row 3 % 2 = 1. Right and bottom are inclusive: 320
  // + 320 - 1 = 639.
  const display::TileRect r3 = display::TileRectOf(3, 2, 320, 240);
  EXPECT_EQ(r3.left, 320);
  EXPECT_EQ(r3.top, 240);
  EXPECT_EQ(r3.right, 639);
  EXPECT_EQ(r3.bottom, 479);
  // Column by column: view 1 bottom left, view 2 top right.
  struct Corner {
    // First and last pixel of each tile, so a tile shifted by a single pixel is noticed.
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
  // The first two channels repeat after 256 pixels; the third tells those blocks apart, so no two
  // pixels of the frame share a colour.
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) frame.at(x, y) = dtest::Bgra(x % 256, y % 256, (x / 256) * 64 + (y / 256) * 16 + 1);
  s.window->TakeFrame(0, frame.data(), 640, 480);
  s.Cycle(false);
  const QImage c = s.window->ReadComposite();
  // The last tile pixel (319, 239) comes from (638, 478).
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
  // The mark covers 32 x 16 in the doubled view. Mirrored sideways it would cover (120, 4), upside
  // down (8, 90), so the three points settle the orientation.
  EXPECT_EQ(view.pixelColor(8, 4), QColor(255, 255, 255)) << "the mark is top left";
  EXPECT_EQ(view.pixelColor(120, 4), QColor(20, 20, 20));
  EXPECT_EQ(view.pixelColor(8, 90), QColor(20, 20, 20));
}

}  // namespace
