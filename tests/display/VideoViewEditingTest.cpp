// The video view under real mouse and key events: its layout, the frame
// points it edits, drawing and resizing shapes, polygons, picking, the
// context menu's swallowed click, the refusals, the arena layer's pixels and
// the Record command's refusal while a polygon is open.
#include <gtest/gtest.h>

#include <cmath>

#include "VideoViewRig.h"
#include "display/ui/CVideoPane.h"
#include "display/ui/VideoViewSteps.h"

using vtest::ViewRig;

namespace {

const ZQM_Shape& ArenaShape(ViewRig& rig, int source, int i) { return *rig.Arena(source).Shape(i); }

TEST(VideoViewLayout, TheSurfaceKeepsTheFramesAspect) {
  struct Case {
    int frameW, frameH, cx, cy, w, h;
  };
  const Case cases[] = {
      {640, 480, 800, 600, 800, 600},  // scale 1.25 both ways
      {640, 480, 800, 500, 666, 500},  // height-bound: 640 / 480 * 500, truncated
      {640, 480, 800, 900, 800, 600},  // width-bound
      {480, 480, 800, 600, 600, 600},  // a square frame: the smaller side
      {480, 480, 300, 700, 300, 300},
  };
  for (const Case& c : cases) {
    ViewRig rig(1, c.frameW, c.frameH);
    rig.View(0).UpdateLayout(c.cx, c.cy);
    EXPECT_EQ(rig.View(0).DisplayWidth(), c.w) << c.frameW << "x" << c.frameH << " in " << c.cx << "x" << c.cy;
    EXPECT_EQ(rig.View(0).DisplayHeight(), c.h) << c.frameW << "x" << c.frameH << " in " << c.cx << "x" << c.cy;
    EXPECT_EQ(rig.View(0).Surface()->size(), QSize(c.w, c.h));
    EXPECT_FLOAT_EQ(rig.View(0).ScaleX(), float(c.w) / float(c.frameW));
    EXPECT_FLOAT_EQ(rig.View(0).ScaleY(), float(c.h) / float(c.frameH));
  }
}

TEST(VideoViewLayout, WithoutTwoSourcesAndSeveralCamerasThereIsNoToolbar) {
  for (int sources : {1, 2}) {
    g_NumSourceSlots = sources;
    CVideoPane pane(903, 0);
    EXPECT_EQ(pane.GetToolBarId(), 0u) << sources << " sources, no camera detected";
  }
}

TEST(VideoViewEditing, WindowPointsBecomeFramePointsTruncated) {
  ViewRig rig(1);  // 640 x 480 shown at 320 x 240
  const std::pair<QPoint, QPoint> cases[] = {
      {{0, 0}, {0, 0}}, {{50, 50}, {100, 100}}, {{159, 119}, {318, 238}}, {{319, 239}, {638, 478}}};
  for (auto [window, frame] : cases) EXPECT_EQ(rig.View(0).ToFramePoint(window), frame) << window.x() << "," << window.y();
  rig.View(0).UpdateLayout(480, 360);  // scale 0.75: 100 / 0.75 = 133.33
  EXPECT_EQ(rig.View(0).ToFramePoint(QPoint(100, 100)), QPoint(133, 133));
}

TEST(VideoViewEditing, ARectangleDrawnWithTheMouseTakesTheDraggedBox) {
  ViewRig rig(1);
  rig.UseTool(0, VideoEditState::kRectangle);
  rig.Drag(0, {50, 50}, {70, 60});  // frame (100, 100) -> (140, 120)
  ASSERT_EQ(rig.Arena(0).ShapeCount(), 1);
  const ZQM_Shape& r = ArenaShape(rig, 0, 0);
  EXPECT_EQ(r.type, kArenaObjectRectangle);
  EXPECT_FLOAT_EQ(r.centreX, 120);
  EXPECT_FLOAT_EQ(r.centreY, 110);
  EXPECT_FLOAT_EQ(r.halfWidth, 20);
  EXPECT_FLOAT_EQ(r.halfHeight, 10);
  EXPECT_EQ(rig.View(0).Edit().tool, VideoEditState::kPick);
  EXPECT_TRUE(r.handlesShown);
  // A drag shorter than 8 pixels leaves the smallest half sizes.
  rig.UseTool(0, VideoEditState::kEllipse);
  rig.Drag(0, {150, 150}, {151, 151});
  ASSERT_EQ(rig.Arena(0).ShapeCount(), 2);
  EXPECT_FLOAT_EQ(ArenaShape(rig, 0, 1).halfWidth, 4);
  EXPECT_FLOAT_EQ(ArenaShape(rig, 0, 1).halfHeight, 4);
  // The new shapes went to the experiment: their sections and update requests.
  EXPECT_EQ(rig.requests.newArenaSections, (std::vector<int>{0, 1}));
  ASSERT_EQ(rig.requests.updates.size(), 2u);
  EXPECT_EQ(rig.requests.updates[0], std::make_tuple(1, -1, -1));
}

TEST(VideoViewEditing, TheResizeRuleOfEachHandle) {
  // Shape: centre (100, 50), half sizes c = 20, d = 10; r the stored aspect.
  struct Case {
    const char* what;
    int kind, handle;
    float r;
    int dx, dy, x, y;
    float cx, cy, c, d;
    bool changed;
  };
  constexpr int R = kArenaObjectRectangle, E = kArenaObjectEllipse, C = kArenaObjectCircle, P = kArenaObjectPolygon;
  const Case cases[] = {
      {"drawn open: rectangle", R, -1, 1, 40, 20, 140, 120, 120, 60, 20, 60, false},
      {"drawn open: circle", C, -1, 1, 40, 20, 140, 120, 120, 60, 20, 20, false},
      {"corner 0, rectangle", R, 0, 1, 10, 0, 0, 0, 105, 52.5f, 15, 7.5f, true},
      {"corner 2, rectangle", R, 2, 1, 10, 0, 0, 0, 105, 47.5f, 25, 12.5f, true},
      {"corner 4, polygon", P, 4, 1, 10, 0, 0, 0, 105, 52.5f, 25, 12.5f, true},
      {"corner 6, rectangle", R, 6, 1, 10, 0, 0, 0, 105, 47.5f, 15, 7.5f, true},
      {"corner 0, ellipse by its aspect", E, 0, 2, 10, 0, 0, 0, 105, 60, 15, 30, true},
      {"edge 3, rectangle", R, 3, 1, 10, 7, 0, 0, 105, 50, 25, 10, true},
      {"edge 7, ellipse", E, 7, 1, 10, 7, 0, 0, 105, 50, 15, 10, true},
      {"edge 1, rectangle", R, 1, 1, 7, 10, 0, 0, 100, 55, 20, 5, true},
      {"edge 5, rectangle", R, 5, 1, 7, 10, 0, 0, 100, 55, 20, 15, true},
      {"edge 3, circle widens right and down", C, 3, 1, 10, 0, 0, 0, 105, 55, 25, 25, true},
      {"edge 7, circle", C, 7, 1, 10, 0, 0, 0, 105, 45, 15, 15, true},
      {"edge 1, circle", C, 1, 1, 0, 10, 0, 0, 95, 55, 5, 5, true},
      {"edge 5, circle", C, 5, 1, 0, 10, 0, 0, 105, 55, 15, 15, true},
      {"corner 0 shrinking past the minimum", R, 0, 1, 40, 0, 0, 0, 120, 60, 4, 2, true},
      {"edge 3 with dy only does not count", R, 3, 1, 0, 5, 0, 0, 100, 50, 20, 10, false},
  };
  for (const Case& k : cases) {
    const ShapeSize s = ResizeShapeRule(k.kind, k.handle, 20, 10, 100, 50, k.r, k.dx, k.dy, k.x, k.y);
    EXPECT_FLOAT_EQ(s.cx, k.cx) << k.what;
    EXPECT_FLOAT_EQ(s.cy, k.cy) << k.what;
    EXPECT_FLOAT_EQ(s.c, k.c) << k.what;
    EXPECT_FLOAT_EQ(s.d, k.d) << k.what;
    EXPECT_EQ(s.changed, k.changed) << k.what;
  }
}

TEST(VideoViewEditing, DraggingCornerZeroKeepsTheOppositeCorner) {
  ViewRig rig(1);
  rig.UseTool(0, VideoEditState::kRectangle);
  rig.Drag(0, {50, 50}, {70, 60});  // centre (120, 110), 20 x 10, handles shown
  const ZQM_Shape& r = ArenaShape(rig, 0, 0);
  // Handle 0 sits handle-size pixels outside the top-left corner: (96, 96).
  const QPoint h0(int(r.handles[0].x), int(r.handles[0].y));
  ASSERT_EQ(h0, QPoint(96, 96));
  rig.Drag(0, {h0.x() / 2, h0.y() / 2}, {h0.x() / 2 + 5, h0.y() / 2});  // frame dx = +10
  EXPECT_FLOAT_EQ(r.halfWidth, 15);
  EXPECT_FLOAT_EQ(r.halfHeight, 7.5f);
  EXPECT_FLOAT_EQ(r.centreX + r.halfWidth, 140);
  EXPECT_FLOAT_EQ(r.centreY + r.halfHeight, 120);
  // The resize was saved as the rectangle's section.
  ASSERT_FALSE(rig.requests.sections.empty());
  EXPECT_EQ(rig.requests.sections.back(), std::make_tuple(10027, 0, -1, 0));
}

TEST(VideoViewEditing, MovingAShapeFollowsThePointerAndRebuildsTheMask) {
  ViewRig rig(1);
  rig.UseTool(0, VideoEditState::kCircle);
  rig.Drag(0, {100, 100}, {110, 100});  // circle at (210, 200), radius 10
  const ZQM_Shape& c = ArenaShape(rig, 0, 0);
  const float x0 = c.centreX, y0 = c.centreY;
  ASSERT_TRUE(rig.Arena(0).IsInside(int(x0), int(y0)));
  rig.View(0).Edit().arenaMode = true;
  rig.Drag(0, {105, 100}, {125, 110});  // inside it: move by (40, 20)
  EXPECT_FLOAT_EQ(c.centreX, x0 + 40);
  EXPECT_FLOAT_EQ(c.centreY, y0 + 20);
  EXPECT_TRUE(rig.Arena(0).IsInside(int(x0 + 40), int(y0 + 20)));
  EXPECT_FALSE(rig.Arena(0).IsInside(int(x0), int(y0)));
  EXPECT_EQ(rig.Arena(0).boundsMinX, int(x0 + 40 - 10));
}

TEST(VideoViewEditing, APolygonIsRefusedWithTooFewPointsOrACrossingAndClosedOtherwise) {
  ViewRig rig(1);
  int menus = 0;
  CVideoView::SetMenuRunner([&](CVideoView*, const QPoint&) { ++menus; });
  rig.UseTool(0, VideoEditState::kPolygon);
  rig.Press(0, 50, 50);
  rig.Release(0, 50, 50);
  rig.Press(0, 100, 50);
  rig.Release(0, 100, 50);
  // Two fixed points and a right click: refused, still open, no menu.
  rig.Press(0, 100, 50, Qt::RightButton);
  rig.Release(0, 100, 50, Qt::RightButton);
  ASSERT_EQ(rig.boxes.Count(), 1);
  EXPECT_EQ(rig.boxes.Texts()[0], QStringLiteral("C909 Polygon can not have less than 3 points."));
  EXPECT_TRUE(rig.View(0).IsPolygonInProgress());
  EXPECT_EQ(menus, 0);
  rig.Press(0, 100, 100);
  rig.Release(0, 100, 100);
  rig.Press(0, 50, 100);
  rig.Release(0, 50, 100);
  auto* f = dynamic_cast<ZQM_FreehandShape*>(rig.Arena(0).Shape(0));
  ASSERT_NE(f, nullptr);
  const auto before = f->points.size();
  // (75, 25) from (50, 100) crosses the edge (100, 50) - (100, 100)? No:
  // it crosses the first edge (50, 50) - (100, 50).
  rig.Press(0, 75, 25);
  rig.Release(0, 75, 25);
  ASSERT_EQ(rig.boxes.Count(), 2);
  EXPECT_EQ(rig.boxes.Texts()[1], QStringLiteral("C910 Can not create self-intersecting polygons"));
  EXPECT_EQ(f->points.size(), before);
  // A valid close: normalised around its box, menu suppressed exactly once.
  rig.Press(0, 50, 100, Qt::RightButton);
  rig.Release(0, 50, 100, Qt::RightButton);
  EXPECT_FALSE(rig.View(0).IsPolygonInProgress());
  EXPECT_EQ(menus, 0);
  EXPECT_EQ(f->points.size(), 4u);
  EXPECT_FLOAT_EQ(f->centreX, 150);
  EXPECT_FLOAT_EQ(f->centreY, 150);
  EXPECT_FLOAT_EQ(f->halfWidth, 50);
  EXPECT_EQ(f->VertexCount(), 4);
  EXPECT_TRUE(rig.Arena(0).IsInside(150, 150));
  EXPECT_EQ(rig.View(0).Edit().tool, VideoEditState::kPick);
  rig.Press(0, 150, 150, Qt::RightButton);
  rig.Release(0, 150, 150, Qt::RightButton);
  EXPECT_EQ(menus, 1);
  // After the menu the next left press only clears the swallow flag.
  EXPECT_TRUE(rig.View(0).Edit().swallowNextClick);
  rig.Drag(0, {75, 75}, {85, 85});  // inside the polygon: would move it
  EXPECT_FALSE(rig.View(0).Edit().swallowNextClick);
  EXPECT_FLOAT_EQ(f->centreX, 150);
  EXPECT_FLOAT_EQ(f->centreY, 150);
  // The next press picks again.
  rig.Drag(0, {75, 75}, {85, 85});
  EXPECT_FLOAT_EQ(f->centreX, 170);
}

TEST(VideoViewEditing, TheHundredAndFirstShapeIsNotCreated) {
  ViewRig rig(1);
  for (int i = 0; i < CVideoView::kMaxShapes; ++i) rig.Engine(0).AddArenaCircle(20 + i, 20, 5, 5, 0, kShapeUnion);
  rig.UseTool(0, VideoEditState::kRectangle);
  rig.Drag(0, {200, 200}, {220, 220});
  EXPECT_EQ(rig.Arena(0).ShapeCount(), CVideoView::kMaxShapes);
  ZQM_BasicZOI& zone = rig.AddZone(0);
  for (int i = 0; i < CVideoView::kMaxShapes; ++i) rig.Engine(0).AddZoneCircle(0, 20 + i, 20, 5, 5, 0, kShapeUnion);
  rig.UseTool(0, VideoEditState::kCircle, false, 0);
  rig.Drag(0, {200, 200}, {220, 220});
  EXPECT_EQ(zone.ShapeCount(), CVideoView::kMaxShapes);
}

TEST(VideoViewEditing, WithNothingSelectedAZoneWinsOverTheArena) {
  ViewRig rig(1);
  rig.Engine(0).AddArenaRectangle(320, 240, 300, 220, 0, kShapeUnion);
  RefreshZoneGeometry(0, nullptr);
  ZQM_BasicZOI& zone = rig.AddZone(0);
  rig.Engine(0).AddZoneCircle(0, 200, 200, 30, 30, 0, kShapeUnion);
  zone.RebuildArea();
  rig.Press(0, 100, 100);  // frame (200, 200): in both
  EXPECT_TRUE(rig.View(0).Edit().zoneMode);
  EXPECT_FALSE(rig.View(0).Edit().arenaMode);
  EXPECT_EQ(rig.View(0).Edit().selectedZoneIndex, 0);
  EXPECT_EQ(rig.View(0).Edit().selectedZoneShape, 0);
  rig.Release(0, 100, 100);
  // Empty video of the zone but inside the arena: the arena shape.
  rig.Press(0, 250, 150);
  EXPECT_TRUE(rig.View(0).Edit().arenaMode);
  EXPECT_EQ(rig.View(0).Edit().selectedZoneIndex, -1);
  EXPECT_EQ(rig.View(0).Edit().selectedArenaShape, 0);
  rig.Release(0, 250, 150);
}

TEST(VideoViewEditing, NoEditWhileArmedRecordingUpdatingOrPlayingAFile) {
  struct Case {
    const char* what;
    bool blocked, update, analysis, fileMode, retrack;
    bool edits;
  };
  const Case cases[] = {
      {"cameras, nothing running", false, false, false, false, false, true},
      {"armed or recording", true, false, false, false, false, false},
      {"background update of the sessions", false, true, false, false, false, false},
      {"analysis running", false, false, true, false, false, false},
      {"file mode, playing", false, false, false, true, false, false},
      {"file mode, re-tracking", false, false, false, true, true, true},
  };
  for (const Case& c : cases) {
    ViewRig rig(1);
    rig.blocked = c.blocked;
    rig.backgroundUpdate = c.update;
    rig.analysis = c.analysis;
    if (c.fileMode) {
      g_SourceMode.store(ZQM_VIDEO_SRC_FILES);
      rig.Engine(0).SetRetrackAviMode(c.retrack);
    }
    rig.UseTool(0, VideoEditState::kRectangle);
    rig.Drag(0, {50, 50}, {70, 60});
    EXPECT_EQ(rig.Arena(0).ShapeCount(), c.edits ? 1 : 0) << c.what;
    g_SourceMode.store(ZQM_VIDEO_SRC_CAMERAS);
  }
}

TEST(VideoViewEditing, TheArenaLayerShowsTheDrawnOutline) {
  ViewRig rig(1, 640, 480, 640, 480);
  rig.Window().SetArenaCoefficient(0.0f);  // the arena layer opaque
  rig.UseTool(0, VideoEditState::kRectangle);
  rig.Drag(0, {100, 100}, {140, 120});  // frame = window here: 20 x 10 at (120, 110)
  rig.Window().RenderAndPresent(true);
  dtest::Pump(10);
  const QImage composite = rig.Window().ReadComposite();
  ASSERT_FALSE(composite.isNull());
  const int step = rig.Window().GetDisplayStep();
  auto at = [&](int x, int y) { return composite.pixelColor(x / step, y / step); };
  // The arena's red outline on the four edges, nothing inside or far away.
  for (QPoint p : {QPoint(120, 100), QPoint(100, 110), QPoint(140, 110), QPoint(120, 120)})
    EXPECT_GT(at(p.x(), p.y()).red(), 200) << p.x() << "," << p.y();
  EXPECT_LT(at(120, 110).red(), 50);
  EXPECT_LT(at(300, 300).red(), 50);
  // Its handles (white inside) a handle size outside the corners.
  EXPECT_GT(at(96, 96).green(), 200);
}

TEST(VideoViewEditing, RecordWhileAPolygonIsOpenIsRefused) {
  ViewRig rig(1);
  rig.UseTool(0, VideoEditState::kPolygon);
  rig.Press(0, 50, 50);
  rig.Release(0, 50, 50);
  ASSERT_TRUE(rig.View(0).IsPolygonInProgress());
  rig.View(0).OnCommand(VideoViewCmd::kRecord);
  ASSERT_EQ(rig.boxes.Count(), 1);
  EXPECT_EQ(rig.boxes.Texts()[0], QStringLiteral("C905 Can not start recording before arena definition is finished"));
  EXPECT_TRUE(rig.requests.recordingStarts.empty());
  // The Delete key drops the open polygon; Record then starts this source.
  QTest::keyClick(&rig.View(0), Qt::Key_Delete);
  EXPECT_FALSE(rig.View(0).IsPolygonInProgress());
  EXPECT_EQ(rig.Arena(0).ShapeCount(), 0);
  rig.View(0).OnCommand(VideoViewCmd::kRecord);
  EXPECT_EQ(rig.requests.recordingStarts, (std::vector<std::pair<int, bool>>{{0, true}}));
}

}  // namespace

namespace {

TEST(VideoViewEditing, AReplacedArenaDropsTheSelectionsIntoTheOldOne) {
  ViewRig rig(1);
  ZQM_BasicZOI& zone = rig.AddZone(0);
  rig.Engine(0).AddZoneCircle(0, 200, 200, 30, 30, 0, kShapeUnion);
  zone.RebuildArea();
  rig.Press(0, 100, 100);
  rig.Release(0, 100, 100);
  ASSERT_EQ(rig.View(0).Edit().selectedZone, &zone);
  rig.View(0).Edit().tool = VideoEditState::kRectangle;
  // Settings read: the engine's arena is replaced by a new one.
  {
    std::lock_guard<platform::CriticalSection> guard(rig.Engine(0).EngineLock());
    rig.Engine(0).SetArena(new ZQM_Arena(0, QStringLiteral("Arena")));
  }
  rig.Move(0, 110, 110);
  EXPECT_EQ(rig.View(0).Edit().selectedZone, nullptr);
  EXPECT_EQ(rig.View(0).Edit().selectedZoneIndex, -1);
  EXPECT_FALSE(rig.View(0).Edit().zoneMode);
  EXPECT_EQ(rig.View(0).Edit().tool, VideoEditState::kRectangle);
  EXPECT_EQ(rig.View(0).Arena(), rig.Engine(0).GetArena());
  // Drawing goes into the new arena.
  rig.View(0).Edit().arenaMode = true;
  rig.Drag(0, {50, 50}, {70, 60});
  EXPECT_EQ(rig.Engine(0).GetArena()->ShapeCount(), 1);
}

// The frame deselects the arena's shape as a recording starts. The engine's
// arena was replaced since the view last looked (a settings read, an arena
// made anew): the deselection is done on the engine's arena, not on the one
// the replacement freed.
TEST(VideoViewEditing, ADeselectionAfterTheArenaWasReplacedIsTheEnginesArenas) {
  ViewRig rig(1);
  {
    std::lock_guard<platform::CriticalSection> guard(rig.Engine(0).EngineLock());
    rig.Engine(0).AddArenaRectangle(320, 240, 200, 100, 0.0f, kShapeUnion);
  }
  ASSERT_NE(rig.View(0).Arena(), nullptr);
  rig.View(0).SetSelectedArenaShape(0);
  // The new arena made while the old one still lies where it is: the two
  // cannot share an address.
  auto* fresh = new ZQM_Arena(0, QStringLiteral("Arena"));
  fresh->selectedShape = 0;
  {
    std::lock_guard<platform::CriticalSection> guard(rig.Engine(0).EngineLock());
    rig.Engine(0).SetArena(fresh);
  }
  rig.View(0).DeselectArenaShape();
  EXPECT_EQ(fresh->selectedShape, -1);
  EXPECT_EQ(rig.View(0).Edit().selectedArenaShape, -1);
  EXPECT_EQ(rig.View(0).Arena(), fresh);
}

// A zone before the selected one deleted from the arena without the view
// being told: the selection named the zone by its place, which now holds
// another, so it is dropped rather than followed.
TEST(VideoViewEditing, AZoneDeletedUnderTheViewDropsTheSelection) {
  ViewRig rig(1);
  ZQM_BasicZOI& first = rig.AddZone(0);
  rig.Engine(0).AddZoneCircle(0, 100, 100, 20, 20, 0, kShapeUnion);
  first.RebuildArea();
  ZQM_BasicZOI& second = rig.AddZone(0);
  rig.Engine(0).AddZoneCircle(1, 300, 300, 20, 20, 0, kShapeUnion);
  second.RebuildArea();
  // Window points are half the frame's.
  rig.Press(0, 150, 150);
  rig.Release(0, 150, 150);
  ASSERT_EQ(rig.View(0).Edit().selectedZone, &second);
  ASSERT_EQ(rig.View(0).Edit().selectedZoneIndex, 1);
  {
    std::lock_guard<platform::CriticalSection> guard(rig.Engine(0).EngineLock());
    rig.Engine(0).DeleteArenaZone(0);
  }
  rig.Move(0, 155, 155);
  EXPECT_EQ(rig.View(0).Edit().selectedZone, nullptr);
  EXPECT_EQ(rig.View(0).Edit().selectedZoneIndex, -1);
  EXPECT_FALSE(rig.View(0).Edit().zoneMode);
}

}  // namespace

namespace {

TEST(VideoViewLayout, ClosingEveryVideoPaneDeletesTheSharedWindowAndANewPaneMakesIt) {
  ViewRig rig(2);
  // The rig's own views leave; two panes take their place.
  rig.host.reset();
  ASSERT_EQ(GetSharedVideoWindow(), nullptr);
  const display::DisplayGrid grid = display::ComputeDisplayGrid(2, 640, 480, 1920, 1080);
  auto open = [&](unsigned id, int slot) {
    auto pane = std::make_unique<CVideoPane>(id, slot);
    pane->CreatePaneWindow();
    pane->resize(320, 240);
    pane->show();
    (void)QTest::qWaitForWindowExposed(pane.get());
    display::AttachVideoView(pane->Surface(), 2, grid, 640, 480);
    return pane;
  };
  auto first = open(903, 0);
  auto second = open(904, 1);
  ASSERT_NE(GetSharedVideoWindow(), nullptr);
  EXPECT_EQ(GetSharedVideoWindow()->CountViewWindows(), 2);
  first.reset();
  ASSERT_NE(GetSharedVideoWindow(), nullptr);
  EXPECT_EQ(GetSharedVideoWindow()->GetViewWindow(0), nullptr);
  second.reset();
  EXPECT_EQ(GetSharedVideoWindow(), nullptr);
  auto again = open(903, 0);
  ASSERT_NE(GetSharedVideoWindow(), nullptr);
  EXPECT_TRUE(GetSharedVideoWindow()->IsReady());
}

}  // namespace
