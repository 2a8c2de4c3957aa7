// The slider rows' scale between positions and values, their value texts,
// the two tables, and when a selected row shows its slider.
#include <cmath>
#include <gtest/gtest.h>

#include "GridTestUtil.h"
#include "panes/ZQMSliderItems.h"

namespace {

QString Text(const CZQMPropertyGridItem& item) { return item.GetValue(); }

TEST(SliderItemTest, ValueTextsFollowDisplayScaleAndId) {
  struct Row {
    const char* name;
    bool log;
    bool integer;
    uint32_t id;
    float value;
    const char* text;
  };
  const Row rows[] = {
      {"new item", false, true, 0, 12.46f, "12"},
      {"one decimal", false, false, 0, 12.46f, "12.5"},
      {"logarithmic", true, true, 0, 300.4f, "300"},
      {"logarithmic ignores the decimal switch", true, false, 0, 300.4f, "300"},
      {"shutter exponent -11", false, true, 503, -11, "1/2048 s"},
      {"shutter exponent -5", false, true, 503, -5, "1/32 s"},
  };
  for (const Row& r : rows) {
    CZQMCustomSliderItem item(QStringLiteral("S"), 1, 1000, r.log);
    item.SetID(r.id);
    if (!r.integer) item.SetIntegerDisplay(false);
    item.SetFloatValue(r.value);
    EXPECT_EQ(Text(item).toStdString(), r.text) << r.name;
  }
}

TEST(SliderItemTest, ScaleBetweenPositionsAndValues) {
  CZQMCustomSliderItem log(QStringLiteral("Log"), 1, 1000, true);
  log.SetRange(0, 1000);
  EXPECT_FLOAT_EQ(log.ValueAtPosition(0), 1.0f);
  EXPECT_NEAR(log.ValueAtPosition(1000), 1000.0f, 0.01f);
  log.SetFloatValue(31.6228f);  // the geometric middle
  EXPECT_NEAR(log.PositionOfValue(), 500, 1);
  EXPECT_NEAR(log.GetFloatValue(), 31.6228f, 0.001f);

  // A range end of 0 and a value of 0 under the log scale count as 1.
  log.SetFloatRange(0, 100);
  EXPECT_FLOAT_EQ(log.GetFloatSpan(), std::log(100.0f) - std::log(1.0f));
  log.SetFloatValue(0);
  EXPECT_FLOAT_EQ(log.GetFloatValue(), 1.0f);
  log.SetFloatValue(-5);
  EXPECT_FLOAT_EQ(log.GetFloatValue(), 1.0f);

  // Proportional ranges: integer 100..2000 with float 10..200.
  CZQMCustomSliderItem lin(QStringLiteral("Lin"), 10, 200, false);
  lin.SetRange(100, 2000);
  lin.SetFloatValue(95);
  EXPECT_EQ(lin.PositionOfValue(), 950);  // 95 * 1900 / 190
  EXPECT_NEAR(lin.ValueAtPosition(950), 95.0f, 0.001f);

  // Zero spans never divide.
  CZQMCustomSliderItem flat(QStringLiteral("Flat"), 5, 5, false);
  flat.SetRange(7, 7);
  flat.SetFloatValue(5);
  EXPECT_EQ(flat.PositionOfValue(), 7);
  EXPECT_FLOAT_EQ(flat.ValueAtPosition(7), 5.0f);
  EXPECT_TRUE(std::isfinite(flat.ValueAtPosition(3)));
}

TEST(SliderItemTest, ShutterTableMaximumAndThumbPositions) {
  const float entries[] = {0.032f, 0.1f, 0.2f, 0.3f, 0.5f, 1, 2, 3, 5, 10, 20, 30};
  CZQMCustomShutterSliderItem s(QStringLiteral("Shutter"));
  EXPECT_EQ(s.GetHighestPosition(), 22);
  s.SetMaximum(40);
  EXPECT_EQ(s.GetHighestPosition(), 12);
  EXPECT_FLOAT_EQ(s.ValueAtPosition(12), 40);
  for (int p = 0; p < 12; ++p) EXPECT_FLOAT_EQ(s.ValueAtPosition(p), entries[p]) << p;
  s.SetMaximum(10);
  EXPECT_EQ(s.GetHighestPosition(), 10);
  EXPECT_FLOAT_EQ(s.ValueAtPosition(9), 10);
  EXPECT_FLOAT_EQ(s.ValueAtPosition(10), 10);
  s.SetMaximum(20000);

  struct Thumb {
    float value;
    int position;
  };
  const Thumb thumbs[] = {
      {0.15f, 2}, {0.032f, 0}, {20000, 22}, {25000, 22},  // above the last entry: the highest position
      {10, 9},    {0.1f, 1},   {7, 9},      {0.01f, 0},
  };
  for (const Thumb& t : thumbs) {
    s.SetValue(t.value);
    EXPECT_EQ(s.PositionOfValue(), t.position) << t.value;
  }
  s.SetMaximum(40);
  s.SetValue(45);  // above the maximum
  EXPECT_EQ(s.PositionOfValue(), 12);
  s.SetValue(40);
  EXPECT_EQ(s.PositionOfValue(), 12);
  EXPECT_EQ(Text(s).toStdString(), "40.000");
}

TEST(SliderItemTest, FactorTable) {
  CZQMCustomFloatValueSliderItem f(QStringLiteral("Factor"));
  const struct {
    float value;
    int position;
  } thumbs[] = {{0.05f, 0}, {1.0f, 14}, {0.55f, 10}, {0.3f, 7}};
  for (const auto& t : thumbs) {
    f.SetValue(t.value);
    EXPECT_EQ(f.PositionOfValue(), t.position) << t.value;
  }
  EXPECT_FLOAT_EQ(f.ValueAtPosition(14), 1.0f);
  EXPECT_FLOAT_EQ(f.ValueAtPosition(0), 0.05f);
  f.SetValue(0.5f);
  EXPECT_EQ(Text(f).toStdString(), "0.50");
  EXPECT_FLOAT_EQ(f.GetValue(), 0.5f);
}

// The slider exists only while its row is selected and editable, sits
// right of the value text, and starts at the position of the value.
TEST(SliderItemTest, SliderShownOnlyOnASelectedEditableRowWithRoom) {
  test::ShownGrid g;
  auto* a = g.Add(new CZQMCustomSliderItem(QStringLiteral("A"), 0, 1000, false), 1);
  auto* b = g.Add(new CZQMCustomShutterSliderItem(QStringLiteral("B")), 2);
  a->SetFloatValue(250);
  b->SetValue(0.15f);
  a->Select();
  ASSERT_NE(a->GetSlider(), nullptr);
  EXPECT_TRUE(a->GetSlider()->isVisible());
  EXPECT_EQ(a->GetSlider()->value(), 250);
  EXPECT_GT(a->GetSlider()->geometry().left(), a->GetValueRect().left());
  EXPECT_EQ(a->GetSlider()->geometry().right(), a->GetValueRect().right());
  b->Select();
  QApplication::processEvents();
  EXPECT_EQ(a->GetSlider(), nullptr) << "destroyed on deselect";
  ASSERT_NE(b->GetSlider(), nullptr);
  EXPECT_EQ(b->GetSlider()->value(), 2);
  EXPECT_EQ(b->GetSlider()->maximum(), 22);

  a->SetEnabled(false);
  a->Select();
  EXPECT_EQ(a->GetSlider(), nullptr) << "read-only";
  a->SetEnabled(true);
  b->Select();
  g.grid->resize(80, 300);  // a value area narrower than the text room
  QApplication::processEvents();
  a->Select();
  EXPECT_EQ(a->GetSlider(), nullptr) << "no room " << a->GetValueRect().width() << " grid " << g.grid->width();
}

// Keys move the slider as Qt's horizontal slider does: Up and Right towards
// the maximum; each new position is one notification.
TEST(SliderItemTest, KeysMoveTowardsTheMaximumOneNotificationPerPosition) {
  test::ShownGrid g;
  auto* f = g.Add(new CZQMCustomFloatValueSliderItem(QStringLiteral("F")), 1);
  f->SetValue(0.5f);
  f->Select();
  ASSERT_NE(f->GetSlider(), nullptr);
  g.owner.notes.clear();
  QTest::keyClick(f->GetSlider(), Qt::Key_Up);
  EXPECT_FLOAT_EQ(f->GetValue(), 0.6f);
  QTest::keyClick(f->GetSlider(), Qt::Key_Down);
  QTest::keyClick(f->GetSlider(), Qt::Key_Down);
  EXPECT_FLOAT_EQ(f->GetValue(), 0.4f);
  QTest::keyClick(f->GetSlider(), Qt::Key_End);
  EXPECT_FLOAT_EQ(f->GetValue(), 1.0f);
  QTest::keyClick(f->GetSlider(), Qt::Key_End);  // already there
  EXPECT_EQ(g.owner.Count(ZQMGridNotify::kValueChanged), 4);
}

}  // namespace
