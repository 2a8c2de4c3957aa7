// Where the rows draw their swatches and place their buttons, how the
// buttons follow the visible list, and how enabling shows in the pixels.
#include <QImage>
#include <gtest/gtest.h>

#include "GridTestUtil.h"
#include "panes/ZQMButtonItems.h"

namespace {

// Paints rows in a small grid and compares their swatches and buttons with the row's value area.
// In-place controls are placed while the grid is drawn, so the tests configure a row, call Paint
// and then read the geometry. RightEdge adds x and width because QRect::right() gives one less: x
// 10 and width 50 make 60 here, but 59 there. The later tests follow buttons as their rows leave
// and rejoin the visible list, and read drawn pixels to see whether a row looks enabled.
int RightEdge(const QRect& r) { return r.x() + r.width(); }  // exclusive, as the drawing counts

TEST(ItemGeometryTest, SwatchStartsAfterCheckBoxOrIndentAndStopsBeforeANarrowEdge) {
  struct Row {
    bool showCheck, indent;
    int gridWidth;
    // 2 for a plain row, 22 with an indent and 17 with a check box. The check box wins over the
    // indent, as the row with both also starts at 17.
    int start;      // pixels into the value area
    int endBefore;  // pixels before the value area's right edge; -1: 50 wide
  };
  const Row rows[] = {
      {false, false, 400, 2, -1}, {false, true, 400, 22, -1}, {true, false, 400, 17, -1},
      {true, true, 400, 17, -1},  {true, false, 120, 17, 3},
  };
  for (const Row& r : rows) {
    test::ShownGrid g;
    g.grid->resize(r.gridWidth, 300);
    auto* item = g.Add(new CZQMCustomColorCheckBoxItem(QStringLiteral("C")), 1);
    item->SetColor(10, 20, 30);
    item->SetShowCheckBox(r.showCheck);
    item->SetIndent(r.indent);
    g.Paint();
    const QRect v = item->GetValueRect();
    const QRect s = item->GetSwatchRect();
    SCOPED_TRACE(testing::Message() << r.showCheck << r.indent << r.gridWidth);
    EXPECT_EQ(s.left() - v.left(), r.start);
    EXPECT_EQ(s.top() - v.top(), 2);
    EXPECT_EQ(RightEdge(v) - RightEdge(s) >= 3, true);
    // A wide row shows the full 50 pixels. In the grid of width 120 the swatch is shortened so
    // that exactly 3 pixels stay free at the right.
    if (r.endBefore < 0)
      EXPECT_EQ(s.width(), 50);
    else
      EXPECT_EQ(RightEdge(v) - RightEdge(s), r.endBefore);
  }
}

TEST(ItemGeometryTest, ButtonBoxButtonsEndAtTheRightEdge) {
  for (int count = 1; count <= 3; ++count) {
    test::ShownGrid g;
    auto* item = g.Add(new CZQMCustom3ButtonBoxItem(QStringLiteral("File")), 1);
    item->SetButtonCount(count);
    item->SetValue(QStringLiteral("video.avi"));
    g.Paint();
    const QRect v = item->GetValueRect();
    // Buttons are numbered from 1. One beyond the count may be absent or just hidden, and either
    // way it is not counted as shown.
    int shown = 0;
    for (int k = 1; k <= 3; ++k)
      if (item->GetButton(k) && item->GetButton(k)->isVisible()) ++shown;
    EXPECT_EQ(shown, count);
    // The buttons are laid out against the right edge. With two buttons in a value area ending at
    // 400, the last covers 381 to 400 and the first ends at 377, which leaves the gap of 4.
    const QRect last = item->GetButton(count)->geometry();
    EXPECT_EQ(RightEdge(last), RightEdge(v)) << count;
    EXPECT_EQ(last.width(), 19);
    if (count > 1) {
      EXPECT_EQ(last.left() - RightEdge(item->GetButton(count - 1)->geometry()), 4);
    }
  }
}

TEST(ItemGeometryTest, SendButtonFollowsSwatchOrLeftOffset) {
  struct Row {
    bool swatch, check;
    // Without a check box the swatch of a send row starts at 0, not at 2 as in a plain colour row,
    // so the button lands at 55. With a check box it starts at 17 and the button lands at 72.
    int left;  // button left relative to the value area
  };
  // With a swatch: 5 after its right edge (which starts at the left offset).
  const Row rows[] = {{false, false, 2}, {false, true, 17}, {true, false, 0 + 50 + 5}, {true, true, 17 + 50 + 5}};
  for (const Row& r : rows) {
    test::ShownGrid g;
    auto* item = g.Add(new CZQMCustomColorCheckBoxButtonItem(QStringLiteral("Send")), 1);
    item->SetColor(1, 2, 3);
    item->SetShowSwatch(r.swatch);
    item->SetShowCheckBox(r.check);
    item->SetHasButton(true);
    item->SetButtonShown(true);
    item->SetButtonTooltip(QStringLiteral("Send coordinates"));
    g.Paint();
    ASSERT_NE(item->GetButton(), nullptr);
    const QRect b = item->GetButton()->geometry();
    EXPECT_EQ(b.width(), 17) << r.swatch << r.check;
    EXPECT_EQ(b.left() - item->GetValueRect().left(), r.left) << r.swatch << r.check;
    EXPECT_TRUE(item->GetButton()->isVisible());
    EXPECT_EQ(item->GetButton()->toolTip(), QStringLiteral("Send coordinates")) << "tooltip set before creation";
  }
}

// Buttons leave with their row (collapsed category) and come back at the
// row's new place; a row moved by a change above it takes its buttons along.
TEST(ItemGeometryTest, ButtonsFollowTheVisibleList) {
  test::ShownGrid g;
  // Three rows above the file row, whose removal from the list later has to pull the buttons up.
  for (int i = 0; i < 3; ++i) g.Add(new CZQMCustomGridItem(QStringLiteral("Row %1").arg(i)), uint32_t(10 + i));
  CZQMPropertyGridCategory* second = g.grid->AddCategory(QStringLiteral("Files"));
  second->Expand();
  auto* item = second->AddChildItem(new CZQMCustom3ButtonBoxItem(QStringLiteral("File")));
  auto* box = static_cast<CZQMCustom3ButtonBoxItem*>(item);
  box->SetButtonCount(2);
  box->EnableButton(2, false);  // before the buttons exist
  g.Paint();
  ASSERT_NE(box->GetButton(1), nullptr);
  EXPECT_TRUE(box->GetButton(1)->isEnabled());
  EXPECT_FALSE(box->GetButton(2)->isEnabled()) << "enabled state given before creation holds";
  // Kept for two comparisons: collapsing and expanding its own category must bring the button back
  // to this height, and collapsing the category above must move it higher.
  const int firstTop = box->GetButton(1)->geometry().top();

  second->Collapse();
  EXPECT_FALSE(box->GetButton(1)->isVisible());
  EXPECT_FALSE(box->GetButton(2)->isVisible());
  second->Expand();
  EXPECT_TRUE(box->GetButton(1)->isVisible());
  EXPECT_EQ(box->GetButton(1)->geometry().top(), firstTop);

  g.category->Collapse();  // three rows above it leave the list
  EXPECT_TRUE(box->GetButton(1)->isVisible());
  // The button sits one pixel below the top of its row. Comparing with the current value area
  // shows that it moved along with the row, without an explicit Paint.
  EXPECT_EQ(box->GetButton(1)->geometry().top(), box->GetValueRect().top() + 1);
  EXPECT_LT(box->GetButton(1)->geometry().top(), firstTop);

  // Disabling the row also disables button 1, which was enabled on its own until now.
  box->SetEnabled(false);
  EXPECT_FALSE(box->GetButton(1)->isEnabled());
  EXPECT_TRUE(box->GetReadOnly());
  g.grid->ResetContent();  // rows gone: nothing of them stays on screen
  QApplication::processEvents();
  // The check asks that no remaining button is visible, not that the widgets are already
  // destroyed.
  for (QToolButton* b : g.Viewport()->findChildren<QToolButton*>()) EXPECT_FALSE(b->isVisible());
}

// Takes a point in widget coordinates. The grabbed image is in device pixels, so the point is
// scaled first: at a ratio of 2, (30, 10) reads the pixel at (60, 20).
QColor PixelAt(test::ShownGrid& g, const QPoint& p) {
  const QImage img = g.Viewport()->grab().toImage();
  return img.pixelColor(p * img.devicePixelRatio());
}

TEST(ItemGeometryTest, EnablingShowsInTheSwatch) {
  const QColor inactive(202, 200, 187);
  struct Row {
    const char* name;
    bool sendKind;
    std::function<void(CZQMCustomColorCheckBoxItem*)> change;
    // Disabling the row greys the swatch of a plain colour row, while a send row keeps its colour
    // and loses just its button. SetColorEnabled(false) greys the swatch in both kinds.
    bool colourShown;
    bool buttonDisabled = false;
  };
  const Row rows[] = {
      {"active colour row", false, [](CZQMCustomColorCheckBoxItem*) {}, true},
      {"colour row disabled", false, [](CZQMCustomColorCheckBoxItem* i) { i->SetEnabled(false); }, false},
      {"colour disabled", false, [](CZQMCustomColorCheckBoxItem* i) { i->SetColorEnabled(false); }, false},
      {"send row disabled keeps its colour", true, [](CZQMCustomColorCheckBoxItem* i) { i->SetEnabled(false); }, true, true},
      {"send row with colour disabled", true, [](CZQMCustomColorCheckBoxItem* i) { i->SetColorEnabled(false); }, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    test::ShownGrid g;
    CZQMCustomColorCheckBoxItem* item = r.sendKind ? new CZQMCustomColorCheckBoxButtonItem(QStringLiteral("S"))
                                                   : new CZQMCustomColorCheckBoxItem(QStringLiteral("C"));
    g.Add(item, 1);
    item->SetColor(220, 40, 60);
    if (r.sendKind) static_cast<CZQMCustomColorCheckBoxButtonItem*>(item)->SetHasButton(true);
    // Applied before Paint, because the result is read from the drawn pixels.
    r.change(item);
    g.Paint();
    const QColor c = PixelAt(g, item->GetSwatchRect().center());
    EXPECT_EQ(c, r.colourShown ? QColor(220, 40, 60) : inactive);
    if (r.buttonDisabled) {
      // The cast holds because buttonDisabled is set just in a table entry that also has sendKind.
      auto* send = static_cast<CZQMCustomColorCheckBoxButtonItem*>(item);
      ASSERT_NE(send->GetButton(), nullptr);
      EXPECT_FALSE(send->GetButton()->isEnabled());
      EXPECT_FALSE(send->IsButtonEnabled());
    }
  }
}

TEST(ItemGeometryTest, EnablingAColourRowEnablesItsCheckBoxAgain) {
  test::ShownGrid g;
  auto* item = g.Add(new CZQMCustomColorCheckBoxItem(QStringLiteral("C")), 1);
  // Disabled separately first, to show that SetEnabled(true) does not remember it: enabling the
  // row turns the check box on again as well.
  item->SetCheckEnabled(false);
  item->SetEnabled(false);
  EXPECT_TRUE(item->GetReadOnly());
  item->SetEnabled(true);
  EXPECT_FALSE(item->GetReadOnly());
  EXPECT_TRUE(item->IsCheckEnabled());
  g.Paint();
  // Five pixels into the value area lies on the check box, so the click proves that the box really
  // reacts and does not merely report itself enabled.
  g.Click(QPoint(item->GetValueRect().left() + 5, item->GetValueRect().center().y()));
  EXPECT_TRUE(item->GetCheck());
}

}  // namespace
