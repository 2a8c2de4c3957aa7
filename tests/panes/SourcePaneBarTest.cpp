// The calibration bar's pick and drag rules on frame points, on a 640 x 480
// frame shown at its own size.
#include <gtest/gtest.h>

#include "display/ui/CalibrationBar.h"

using namespace calibbar;

namespace {

const QSize kShown(640, 480);
constexpr int kW = 640, kH = 480;

Grab PickAt(const CalibBarEnds& bar, int x, int y) {
  Grab g;
  Pick(bar, QPoint(x, y), 1.0f, 1.0f, kW, kH, kShown, g);
  return g;
}

}  // namespace

TEST(SourcePaneBar, PressesGrabAnEndTheWholeBarOrNothing) {
  const CalibBarEnds bar{100, 100, 200, 100};
  struct Row {
    int x, y;
    bool first, second, whole;
  };
  const Row rows[] = {
      {150, 103, false, false, true},  {150, 97, false, false, true},  {150, 105, false, false, false},
      {150, 95, false, false, false},  {103, 104, true, false, false}, {196, 96, false, true, false},
      {205, 100, false, false, false}, {95, 100, false, false, false}, {-1, 100, false, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.x << "," << r.y);
    const Grab g = PickAt(bar, r.x, r.y);
    EXPECT_EQ(g.first, r.first);
    EXPECT_EQ(g.second, r.second);
    EXPECT_EQ(g.whole, r.whole);
  }
  // Under 9 pixels both ends are in reach: the first wins.
  EXPECT_TRUE(PickAt(CalibBarEnds{300, 200, 306, 200}, 303, 200).first);
  // A bar of no length has no line: only its ends can be taken, and not
  // from beside them (a division by its length would give NaN).
  const Grab none = PickAt(CalibBarEnds{50, 50, 50, 50}, 56, 50);
  EXPECT_FALSE(none.Any());
  // An empty display picks nothing.
  Grab g;
  Pick(bar, QPoint(150, 100), 1.0f, 1.0f, kW, kH, QSize(0, 0), g);
  EXPECT_FALSE(g.Any());
}

TEST(SourcePaneBar, DraggingTheWholeBarStopsAtTheEdgeWithItsLengthAndHeight) {
  CalibBarEnds bar{100, 100, 200, 100};
  Grab g = PickAt(bar, 150, 101);
  ASSERT_TRUE(g.whole);
  for (int x = 160; x <= 700; x += 40) Drag(bar, kHorizontal, QPoint(std::min(x, 639), 101), kW, kH, kShown, g);
  EXPECT_EQ(bar.x2, 639);
  EXPECT_EQ(bar.x2 - bar.x1, 100);
  EXPECT_EQ(bar.y1, 100);
  EXPECT_EQ(bar.y2, 100);
  // And the other way, against the left edge.
  for (int x = 600; x >= 0; x -= 50) Drag(bar, kHorizontal, QPoint(x, 101), kW, kH, kShown, g);
  EXPECT_EQ(bar.x1, 0);
  EXPECT_EQ(bar.x2, 100);
}

TEST(SourcePaneBar, EndsFollowThePointerWithinTheirBarsKind) {
  struct Row {
    int kind;
    CalibBarEnds expect;
  };
  const Row rows[] = {
      {kOneBar, {100, 100, 250, 180}},
      {kHorizontal, {100, 100, 250, 100}},
      {kVertical, {100, 100, 200, 180}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kind);
    CalibBarEnds bar{100, 100, 200, 100};
    Grab g = PickAt(bar, 200, 100);
    ASSERT_TRUE(g.second);
    EXPECT_TRUE(Drag(bar, r.kind, QPoint(250, 180), kW, kH, kShown, g));
    EXPECT_EQ(bar.x1, r.expect.x1);
    EXPECT_EQ(bar.x2, r.expect.x2);
    EXPECT_EQ(bar.y2, r.expect.y2);
  }
  // Nothing grabbed: nothing moves.
  CalibBarEnds bar{100, 100, 200, 100};
  Grab none;
  EXPECT_FALSE(Drag(bar, kOneBar, QPoint(300, 300), kW, kH, kShown, none));
  EXPECT_EQ(bar.x2, 200);
}

TEST(SourcePaneBar, ThePointerIsClampedIntoTheShownImage) {
  const QRect image(10, 20, 320, 240);
  EXPECT_EQ(ClampToImage(QPoint(500, 5), image), QPoint(320, 0));
  EXPECT_EQ(ClampToImage(QPoint(-3, 300), image), QPoint(0, 240));
  EXPECT_EQ(ClampToImage(QPoint(100, 100), image), QPoint(90, 80));
  // Half size: a drag at the display's right edge maps past the frame and is ignored.
  CalibBarEnds bar{100, 100, 200, 100};
  Grab g;
  Pick(bar, QPoint(100, 50), 0.5f, 0.5f, kW, kH, QSize(320, 240), g);
  ASSERT_TRUE(g.second);
  EXPECT_FALSE(Drag(bar, kOneBar, QPoint(320, 50), kW, kH, QSize(320, 240), g));
  EXPECT_TRUE(Drag(bar, kOneBar, QPoint(300, 50), kW, kH, QSize(320, 240), g));
  EXPECT_EQ(bar.x2, 600);
}
