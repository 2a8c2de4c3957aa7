// The rows the pane shows: size texts, the radius, the objects a dynamic
// zone follows, what stays hidden, and what stays editable while recording.
#include <gtest/gtest.h>

#include <QImage>
#include <QTreeWidget>

#include "PaneRig.h"

using atest::PaneRig;
using atest::WaitFor;

namespace {

// Puts one engine into calibrated display by writing the scales (units per pixel) directly, so a
// test needs no calibration bars drawn. The engine's lock covers the whole change. It refreshes no
// rows, so callers rebuild the pane afterwards.
void Calibrate(SourceEngine& e, double h, double v, int units) {
  std::lock_guard<platform::CriticalSection> guard(e.EngineLock());
  e.SetUseCalib(true);
  e.SetCalibUnits(units);
  // After the units: they recompute the scales from the bars.
  e.GetCalibrationView().horizScale = h;
  e.GetCalibrationView().vertScale = v;
}

}  // namespace

// Shapes are stored by half sizes and shown by full ones: 50 and 25 read "100 x 50 pixel", and at
// 0.1 units per pixel "10.0 x 5.0". A circle shows its diameter, so 40 reads "D = 80 pixel" or "D
// = 8.0 cm". Calibrated texts carry one decimal.
TEST(ArenaPaneRows, SizeTextsInPixelsAndInCalibratedUnits) {
  struct Case {
    const char* what;
    int kind;
    float hw, hh;
    double scale;  // 0: no calibration
    // 0 gives "cm" and 1 gives "in."; it has no effect while scale is 0, as Calibrate is then not
    // called.
    int units;
    const char* text;
  };
  const Case cases[] = {
      {"rectangle", kArenaObjectRectangle, 50, 25, 0, 0, "100 x 50 pixel"},
      {"rectangle at 0.1 cm/px", kArenaObjectRectangle, 50, 25, 0.1, 0, "10.0 x 5.0 cm"},
      {"ellipse in inches", kArenaObjectEllipse, 50, 25, 0.1, 1, "10.0 x 5.0 in."},
      {"circle", kArenaObjectCircle, 40, 40, 0, 0, "D = 80 pixel"},
      {"circle at 0.1 cm/px", kArenaObjectCircle, 40, 40, 0.1, 0, "D = 8.0 cm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PaneRig rig(1);
    rig.GiveZones({1});
    ZQM_BasicZOI& zone = *rig.Arena(0)->Zone(0);
    // GiveZones has already put a circle in the zone. It has to go, or the row read below would
    // describe that circle and not the shape of the case.
    zone.DeleteAllShapes();
    if (c.kind == kArenaObjectRectangle)
      rig.Engine(0).AddZoneRectangle(0, 200, 200, c.hw, c.hh, 0, kShapeUnion);
    else if (c.kind == kArenaObjectEllipse)
      rig.Engine(0).AddZoneEllipse(0, 200, 200, c.hw, c.hh, 0, kShapeUnion);
    else
      rig.Engine(0).AddZoneCircle(0, 200, 200, c.hw, c.hh, 0, kShapeUnion);
    if (c.scale > 0) Calibrate(rig.Engine(0), c.scale, c.scale, c.units);
    rig.RebuildAll();
    // Shape rows count from 1, because sub 0 addresses the zone's own rows: Shape(0) is found at
    // sub 1.
    const CZQMPropertyGridItem* row = rig.Row(0, 1, 0, 1, ArenaRow::kZoneShapes);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetValue(), QString::fromLatin1(c.text));
  }
}

// The typed radius is divided by the scale to reach pixels: 2.0 cm at 0.1 cm per pixel is 20
// pixels. With a scale of zero or NaN the row must fall back to pixels, in its caption and in the
// stored value, even though calibration is switched on.
TEST(ArenaPaneRows, ARadiusInCentimetresBecomesPixelsAndNoUsableScaleKeepsPixels) {
  struct Case {
    const char* what;
    double scale;
    float typed;
    float halfSize;
    const char* caption;
  };
  const Case cases[] = {
      {"2.0 cm at 0.1 cm/px", 0.1, 2.0f, 20.0f, "Radius (cm)"},
      {"scale 0: pixels", 0.0, 20.0f, 20.0f, "Radius (pixel)"},
      {"a scale that is not finite: pixels", std::nan(""), 30.0f, 30.0f, "Radius (pixel)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PaneRig rig(1);
    rig.GiveZones({1});
    rig.SetMode(2);
    rig.SetLeds(0, {0});
    rig.Wnd(0).OnAddDynamicZone();
    Calibrate(rig.Engine(0), c.scale, c.scale, 0);
    rig.RebuildAll();
    // Zone index 1 is the dynamic zone, added after the one static zone from GiveZones.
    auto* radius = dynamic_cast<CZQMCustomSliderItem*>(rig.Row(0, 1, 1, 0, ArenaRow::kRadius));
    ASSERT_NE(radius, nullptr);
    EXPECT_EQ(radius->GetCaption(), QString::fromLatin1(c.caption));
    // Setting the value on the row must reach the zone's circle without a further call; both half
    // sizes are checked because they have to stay equal.
    radius->SetFloatValue(c.typed);
    const ZQM_Shape& circle = *rig.Arena(0)->Zone(1)->Shape(0);
    EXPECT_NEAR(circle.halfWidth, c.halfSize, 1e-3);
    EXPECT_NEAR(circle.halfHeight, c.halfSize, 1e-3);
    // Dividing by the unusable scales would leave infinity or NaN in the shape.
    EXPECT_TRUE(std::isfinite(circle.halfWidth));
    EXPECT_TRUE(rig.Engine(0).GetReprocessFrame());
    // The list still holds whatever the setup saved, so the entry is searched for anywhere in it
    // and its position is not tested.
    EXPECT_NE(std::find(rig.Saves().sections.begin(), rig.Saves().sections.end(), std::make_tuple(10025, 0, 1, 0)),
              rig.Saves().sections.end());
  }
}

// LED numbers count from 0 in the engine and from 1 in the captions, so active LEDs 1 and 2 are
// offered as "LED 2" and "LED 3", after an "N/A" entry that is listed first.
TEST(ArenaPaneRows, TheObjectChoicesNameTheActiveLedsAndAnInactiveOneFollowsNothing) {
  PaneRig rig(1);
  rig.GiveZones({1});
  rig.SetMode(2);
  rig.SetLeds(0, {1, 2});
  rig.Wnd(0).OnAddDynamicZone();
  rig.Arena(0)->Zone(1)->ledNumber = 2;
  // The LED number was written straight into the zone, so the row shows it only after a rebuild.
  rig.RebuildAll();
  auto* objects = dynamic_cast<CZQMCustomEnumItem*>(rig.Row(0, 1, 1, 0, ArenaRow::kObjects));
  ASSERT_NE(objects, nullptr);
  std::vector<std::pair<QString, int>> choices;
  for (const auto& c : objects->GetConstraints()) choices.emplace_back(c.text, c.value);
  const std::vector<std::pair<QString, int>> expected{{"N/A", 1}, {"LED 2", 2}, {"LED 3", 3}};
  EXPECT_EQ(choices, expected);
  EXPECT_EQ(objects->GetEnum(), 3);
  // The LED the zone follows (number 2) goes off. The refresh must move the row to "N/A", value 1,
  // and also write -1 into the zone. The row pointer is used again afterwards, so this relies on
  // the refresh changing the row in place.
  rig.SetLeds(0, {1});
  rig.Wnd(0).RefreshDynamicZoneObjectChoices();
  EXPECT_EQ(objects->GetEnum(), 1);
  EXPECT_EQ(rig.Arena(0)->Zone(1)->ledNumber, -1);
}

// One dynamic zone is kept while the mode changes under it. It starts in mode 2, is hidden in 0
// and 1 and shown again from 2 on, so the update has to work in both directions.
TEST(ArenaPaneRows, AvailableObjectsIsHiddenInModesZeroAndOneAndHiddenNeverShows) {
  const struct {
    int mode;
    bool hidden;
  } cases[] = {{0, true}, {1, true}, {2, false}, {3, false}, {4, false}};
  PaneRig rig(1);
  rig.GiveZones({1});
  rig.SetMode(2);
  rig.SetLeds(0, {0});
  rig.Wnd(0).OnAddDynamicZone();
  for (const auto& c : cases) {
    rig.SetMode(c.mode);
    rig.Wnd(0).UpdateDynamicZoneObjectItems();
    EXPECT_EQ(rig.Row(0, 1, 1, 0, ArenaRow::kObjects)->IsHidden(), c.hidden) << c.mode;
    EXPECT_TRUE(rig.Row(0, 1, 0, 0, ArenaRow::kHidden)->IsHidden()) << c.mode;
  }
}

TEST(ArenaPaneRows, WhileRecordingOnlyOutlinesTheArenaFillAndThresholdsStayEditable) {
  PaneRig rig(1);
  rig.GiveZones({1});
  rig.SetMode(2);
  rig.SetLeds(0, {0});
  rig.Wnd(0).OnAddDynamicZone();
  // Stands in for a recording; none is started here.
  rig.Wnd(0).EnableEditing(false);
  struct Row {
    int kind, index, sub, type;
    bool editable;
  };
  // Kind 0 is the arena and kind 1 a zone; zone 0 is static and zone 1 dynamic.
  const Row rows[] = {
      {0, 0, 0, ArenaRow::kName, false},      {0, 0, 0, ArenaRow::kGroup, false},
      {0, 0, 0, ArenaRow::kOutline, true},    {0, 0, 0, ArenaRow::kFill, true},
      {1, 0, 0, ArenaRow::kName, false},      {1, 0, 0, ArenaRow::kGroup, false},
      {1, 0, 1, ArenaRow::kZoneShapes, false}, {1, 0, 0, ArenaRow::kOutline, true},
      {1, 0, 0, ArenaRow::kThreshold, true},  {1, 1, 0, ArenaRow::kName, false},
      {1, 1, 0, ArenaRow::kRadius, false},    {1, 1, 0, ArenaRow::kObjects, false},
      {1, 1, 0, ArenaRow::kOutline, true},    {1, 1, 0, ArenaRow::kThreshold, true},
  };
  for (const Row& r : rows) {
    const CZQMPropertyGridItem* item = rig.Row(0, r.kind, r.index, r.sub, r.type);
    ASSERT_NE(item, nullptr) << r.kind << " " << r.index << " " << r.type;
    if (r.kind == 1 && r.type == ArenaRow::kZoneShapes) {
      EXPECT_TRUE(item->GetReadOnly());
      continue;
    }
    EXPECT_EQ(!item->GetReadOnly(), r.editable) << r.kind << " " << r.index << " " << r.type;
  }
  // The static zone's fill row is not in the table above; only the state of its colour swatch is
  // checked.
  auto* fill = dynamic_cast<CZQMCustomColorCheckBoxItem*>(rig.Row(0, 1, 0, 0, ArenaRow::kFill));
  ASSERT_NE(fill, nullptr);
  EXPECT_FALSE(fill->IsColorEnabled()) << "a static zone's fill swatch is greyed";
}

// A rebuild must cope with an engine that has no arena, and a new arena without zones gives
// exactly one category.
TEST(ArenaPaneRows, ASourceWithoutAnArenaShowsAnEmptyGrid) {
  PaneRig rig(1);
  rig.Engine(0).DeleteArena();
  rig.RebuildAll();
  EXPECT_EQ(rig.Wnd(0).GetGrid()->GetCategoryCount(), 0);
  rig.Engine(0).CreateArena();
  rig.RebuildAll();
  EXPECT_EQ(rig.Wnd(0).GetGrid()->GetCategoryCount(), 1);
}

// The zone is added and deleted in the first pane only, yet the hook must be called once for each
// of the three sources, in source order.
TEST(ArenaPaneRows, TheTrackingPanesZoneColourRowShowsWithTheFirstStaticZoneAndGoesWithTheLast) {
  PaneRig rig;
  rig.SetMode(1);
  rig.Wnd(0).OnAddStaticZone();
  const std::vector<std::pair<int, bool>> shown{{0, true}, {1, true}, {2, true}};
  EXPECT_EQ(rig.calls.colourRows, shown);
  // Cleared so that the second comparison sees only the calls made by the delete.
  rig.calls.colourRows.clear();
  rig.Select(0, rig.Row(0, 1, 0, 0, 0));
  rig.Wnd(0).OnDelete();
  const std::vector<std::pair<int, bool>> hidden{{0, false}, {1, false}, {2, false}};
  EXPECT_EQ(rig.calls.colourRows, hidden);
}

// The half sizes and the drawn box differ on purpose, so the text tells which was measured: 30 and
// 20 give 60 x 40, while the box from 10 to 50 and 0 to 30 gives 40 x 30. At 0.1 cm per pixel
// these become 6.0 x 4.0 and 4.0 x 3.0. The steps build on each other, so their order matters.
TEST(ArenaPaneRows, APolygonIsMeasuredByItsHalfSizesWhenBuiltAndByItsDrawnBoxWhenRefreshed) {
  PaneRig rig(1);
  rig.GiveZones({1});
  rig.Engine(0).AddZoneFreehand(0, 0, kShapeUnion);
  auto* polygon = dynamic_cast<ZQM_FreehandShape*>(rig.Arena(0)->Zone(0)->Shape(1));
  ASSERT_NE(polygon, nullptr);
  polygon->halfWidth = 30;
  polygon->halfHeight = 20;
  polygon->boxMinX = 10;
  polygon->boxMaxX = 50;
  polygon->boxMinY = 0;
  polygon->boxMaxY = 30;
  // Looks the row up on each call, so no row pointer is held across a rebuild.
  auto text = [&] { return rig.Row(0, 1, 0, 2, ArenaRow::kZoneShapes)->GetValue(); };
  rig.RebuildAll();
  EXPECT_EQ(text(), QStringLiteral("60 x 40 pixel"));
  rig.Wnd(0).RefreshShapeSizeTexts();
  EXPECT_EQ(text(), QStringLiteral("40 x 30 pixel"));
  Calibrate(rig.Engine(0), 0.1, 0.1, 0);
  rig.RebuildAll();
  EXPECT_EQ(text(), QStringLiteral("4.0 x 3.0 cm")) << "a calibrated build measures the drawn box";
  rig.Wnd(0).RefreshAllShapeSizeTexts();
  EXPECT_EQ(text(), QStringLiteral("6.0 x 4.0 cm")) << "the sessions view's refresh takes the half sizes";
}

// What the user sees: every row under "Arena" (zone categories and their
// rows too) has its caption on lavender blue and its value on pale violet;
// the "Arena" row keeps the grid's own colours.
TEST(ArenaPaneRows, RowsBelowTheArenaShowTheirCaptionAndValueColours) {
  PaneRig rig(1);
  rig.GiveZones({1});
  CArenaZonesPropWnd& w = rig.Wnd(0);
  w.resize(320, 600);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  // Rows inside a collapsed category have no visible rectangle, and the colour check needs one for
  // each row.
  rig.Row(0, 1, 0, 0, 0)->Expand();
  // A selected row may be painted in highlight colours instead of its own.
  w.GetGrid()->SetSelectedItem(nullptr);
  QCoreApplication::processEvents();
  QTreeWidget* view = w.GetGrid()->GetView();
  const QImage image = view->viewport()->grab().toImage();
  // Samples lie 4 pixels inside the right edge of each column, at the far end from where
  // left-aligned text starts.
  const int captionX = view->columnWidth(0) - 4;
  const int valueX = view->columnWidth(0) + view->columnWidth(1) - 4;
  auto at = [&](CZQMPropertyGridItem* row, int x) {
    const QRect r = view->visualItemRect(row);
    EXPECT_FALSE(r.isEmpty());
    // The grabbed image is in device pixels while the row's rectangle is in logical ones, hence
    // the factor: at a ratio of 2, x 100 is read at 200.
    return QColor(image.pixel(QPoint(x, r.center().y()) * image.devicePixelRatio()));
  };
  const QColor caption(204, 204, 255), value(238, 221, 255);
  struct RowCase {
    const char* what;
    CZQMPropertyGridItem* row;
    bool category;
  };
  const RowCase rows[] = {
      {"arena name", rig.Row(0, 0, 0, 0, ArenaRow::kName), false},
      {"zone category", rig.Row(0, 1, 0, 0, 0), true},
      {"zone name", rig.Row(0, 1, 0, 0, ArenaRow::kName), false},
      {"zone threshold", rig.Row(0, 1, 0, 0, ArenaRow::kThreshold), false},
  };
  for (const RowCase& c : rows) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.row, nullptr);
    EXPECT_EQ(at(c.row, captionX), caption);
    // For the zone category only the caption colour is checked.
    if (!c.category) { EXPECT_EQ(at(c.row, valueX), value); }
  }
  const QColor arena = at(rig.Row(0, 0, 0, 0, 0), captionX);
  EXPECT_NE(arena, caption);
  EXPECT_NE(arena, value);
}
