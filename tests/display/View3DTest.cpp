// The 3-D view drawn by Mesa and read back: axes and their labels, live and
// stored frames with trajectories and connections, the arcball and the
// wheel. Expected pixels come from the test's own projection.
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "View3DRig.h"

using namespace v3d;

namespace {
constexpr int kAxisX[3] = {255, 128, 128};

bool XAxisColourAt(const QImage& img, const Projector& p, double x, double y) {
  return AnyNear(img, p.Pixel({x, y, 0}), kAxisX[0], kAxisX[1], kAxisX[2]);
}
}  // namespace

// ---- axes ----

TEST(View3DAxes, TicksOfTheXAxisFollowTheAxisLength) {
  struct Row {
    int mode;
    double length;
    std::vector<double> shortTicks;  // h = 0.05
    std::vector<double> longTicks;   // h = 0.1
    std::vector<double> noTicks;
  };
  const Row rows[] = {
      {ZQM_VIDEO_SRC_CAMERAS, 1.0, {0.2, 0.4, 0.6, 0.8, -0.2, -0.4, -0.6, -0.8}, {}, {1.0, -1.0}},
      // Stored data reaching 1000 mm: L = 1.5.
      {ZQM_VIDEO_SRC_FILES, 1.5, {0.2, 0.8, 1.2, 1.4, -0.4, -1.2, -1.4}, {1.0, -1.0}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    ViewRig rig(row.mode);
    if (row.mode == ZQM_VIDEO_SRC_FILES) {
      const QString dir = Scratch(QStringLiteral("ticks"));
      WriteDv3(dir + QStringLiteral("/a.dv3"), 2,
               {{[](int i) { return Vec{i ? -1000.0 : 1000.0, 0, 0}; }, [](int) { return true; }}});
      SetCalib3DHost(nullptr);
      ASSERT_TRUE(rig.metr.LoadFile(dir + QStringLiteral("/a.dv3")).ok);
      rig.view->RebuildScene();
      // The axes alone: no frame is drawn.
      rig.view->SetShowData(false);
    }
    Pump(20);
    ASSERT_FLOAT_EQ(rig.view->GetAxisLength(), float(row.length));
    const QImage img = rig.Grab();
    for (double x : row.shortTicks) {
      EXPECT_TRUE(XAxisColourAt(img, rig.proj, x, 0.05)) << x;
      EXPECT_TRUE(XAxisColourAt(img, rig.proj, x, -0.05)) << x;
    }
    for (double x : row.longTicks) {
      EXPECT_TRUE(XAxisColourAt(img, rig.proj, x, 0.1)) << x;
      EXPECT_TRUE(XAxisColourAt(img, rig.proj, x, -0.1)) << x;
    }
    for (double x : row.noTicks) {
      // Far enough from the axis line for the check to mean something.
      ASSERT_GT(rig.proj.DistanceToSegment({x, 0.05, 0}, {-2, 0, 0}, {2, 0, 0}), 3.0);
      EXPECT_FALSE(XAxisColourAt(img, rig.proj, x, 0.05)) << x;
      EXPECT_FALSE(XAxisColourAt(img, rig.proj, x, -0.05)) << x;
    }
  }
}

TEST(View3DAxes, LabelsStandAtTheirRasterPositions) {
  ViewRig rig;
  // The labels come with a frame: live data without a valid point.
  const QImage bare = rig.Grab();
  rig.view->SetShowLive(true);
  rig.view->update();
  Pump(20);
  const QImage labelled = rig.Grab();
  struct Label {
    const char* text;
    Vec at;
    int r, g, b;
  };
  const Label labels[] = {
      {"0", {0.1, 0.1, 0}, 255, 255, 255},
      {"1.0", {0.9, 0.1, 0}, 255, 128, 128},
      {"-1.0", {-1.1, 0.1, 0}, 255, 128, 128},
  };
  for (const Label& l : labels) {
    SCOPED_TRACE(l.text);
    const QPoint p = rig.proj.Pixel(l.at);
    // Glyphs stand on the baseline, right of the raster position.
    const QRect glyphs(p.x(), p.y() - 24, 14 * int(strlen(l.text)), 28);
    const int before = CountColour(bare, glyphs, l.r, l.g, l.b);
    const int after = CountColour(labelled, glyphs, l.r, l.g, l.b);
    EXPECT_GT(after - before, 15);
    // Nothing of the label left of its position.
    const QRect left(p.x() - 30, p.y() - 24, 26, 28);
    EXPECT_LE(CountColour(labelled, left, l.r, l.g, l.b) - CountColour(bare, left, l.r, l.g, l.b), 0);
  }
}

// ---- live frames ----

namespace {
const Vec kRed{500, 300, 300}, kGreen{-400, -600, 300}, kNone{600, 200, -400};

// The point is clear of the three axes in the picture.
void ExpectOffAxes(const Projector& p, const Vec& at) {
  for (const auto& [a, b] : {std::pair<Vec, Vec>{{-1.5, 0, 0}, {1.5, 0, 0}},
                             {{0, -1.5, 0}, {0, 1.5, 0}},
                             {{0, 0, -1.5}, {0, 0, 1.5}}})
    ASSERT_GT(p.DistanceToSegment(at, a, b), 8.0);
}

void PrepareLive(ViewRig& rig) {
  rig.view->SetPointRadius(0.05f);
  for (int t : {0, 1, 2}) rig.metr.SetTargetEnabledFlag(t, true);
  rig.metr.SetPointColor(0, 255, 0, 0);
  rig.metr.SetPointColor(1, 0, 255, 0);
  rig.metr.SetPointColor(2, 255, 255, 0);
  rig.SetLive(0, kRed, true);
  rig.SetLive(1, kGreen, true);
  rig.SetLive(2, kNone, false);
}
}  // namespace

TEST(View3DLive, SpheresAtTheirCentresAndConnectionsInTheirColour) {
  ViewRig rig;
  PrepareLive(rig);
  CMrkConnect& c = rig.metr.Connections();
  c.Add(0, 1);
  c.SetColor(0, 0, 0, 255);
  // A connection to no marker, one past the targets, one to the invalid
  // target: none of them may show.
  c.Add(0, -1);
  c.SetColor(1, 255, 0, 255);
  c.Add(12, 1);
  c.SetColor(2, 0, 255, 255);
  c.Add(2, 1);
  c.SetColor(3, 255, 255, 255);
  g_VisualizStruct3D.connect3DPoints = false;
  // What the frame's notice does: live data, the scene rebuilt.
  rig.view->SetShowLive(true);
  rig.view->RebuildScene();
  Pump(20);
  QImage img = rig.Grab();
  for (const Vec& v : {kRed, kGreen, kNone}) ExpectOffAxes(rig.proj, ViewRig::M(v));
  EXPECT_TRUE(AnyNear(img, rig.proj.Pixel(ViewRig::M(kRed)), 255, 0, 0));
  EXPECT_TRUE(AnyNear(img, rig.proj.Pixel(ViewRig::M(kGreen)), 0, 255, 0));
  EXPECT_TRUE(IsBackground(img, rig.proj.Pixel(ViewRig::M(kNone)), 3));
  const Vec mid = ViewRig::M({(kRed.x + kGreen.x) / 2, (kRed.y + kGreen.y) / 2, (kRed.z + kGreen.z) / 2});
  ExpectOffAxes(rig.proj, mid);
  EXPECT_FALSE(AnyNear(img, rig.proj.Pixel(mid), 0, 0, 255)) << "connections are off";

  g_VisualizStruct3D.connect3DPoints = true;
  rig.view->update();
  Pump(20);
  img = rig.Grab();
  EXPECT_TRUE(AnyNear(img, rig.proj.Pixel(mid), 0, 0, 255));
  EXPECT_EQ(CountColour(img, img.rect(), 255, 0, 255), 0);
  EXPECT_EQ(CountColour(img, img.rect(), 0, 255, 255), 0);
  EXPECT_EQ(CountColour(img, img.rect(), 255, 255, 255) > 0, true);  // the white "0" only
  const Vec midNone = ViewRig::M({(kNone.x + kGreen.x) / 2, (kNone.y + kGreen.y) / 2, (kNone.z + kGreen.z) / 2});
  EXPECT_FALSE(AnyNear(img, rig.proj.Pixel(midNone), 255, 255, 255, 2));

  // A disabled target takes its connections with it.
  rig.metr.SetTargetEnabledFlag(1, false);
  rig.view->update();
  Pump(20);
  EXPECT_FALSE(AnyNear(rig.Grab(), rig.proj.Pixel(mid), 0, 0, 255));

  // Cleared: the axes stay, no target and no label.
  rig.view->SetShowData(false);
  Pump(20);
  img = rig.Grab();
  EXPECT_EQ(CountColour(img, img.rect(), 255, 0, 0), 0);
  EXPECT_EQ(CountColour(img, img.rect(), 0, 255, 0), 0);
  EXPECT_EQ(CountColour(img, img.rect(), 255, 255, 255), 0);
  EXPECT_GT(CountColour(img, img.rect(), kAxisX[0], kAxisX[1], kAxisX[2]), 100);
}

// ---- stored frames ----

namespace {
// Target 0 moves along x from -400 to +400 mm over 15 frames at y = 200,
// lost in frames 5 to 9; target 1 stands still.
Vec Walk(int i) { return {-400.0 + i * (800.0 / 14.0), 200.0, 100.0}; }
const Vec kStill{-150, -250, 300};

struct StoredRig : ViewRig {
  FileHost host{15};
  QString dir = Scratch(QStringLiteral("stored"));
  StoredRig() : ViewRig(ZQM_VIDEO_SRC_FILES) {
    SetCalib3DHost(&host);
    view->SetPointRadius(0.05f);
    g_VisualizStruct3D.show3DTrajectory = true;
  }
  void Load(const QString& name, int frames, bool gap = true) {
    WriteDv3(dir + QLatin1Char('/') + name, frames,
             {{Walk, [gap](int i) { return !gap || i < 5 || i > 9; }},
              {[](int) { return kStill; }, [](int) { return true; }}});
    ASSERT_TRUE(metr.LoadFile(dir + QLatin1Char('/') + name).ok);
    metr.SetPointColor(0, 255, 0, 0);
    metr.SetTrackColor(0, 255, 255, 0);
    metr.SetPointColor(1, 0, 255, 0);
    metr.SetTrackColor(1, 0, 255, 255);
  }
};
}  // namespace

TEST(View3DStored, TrajectoryWithAGapAndTheFrameOfThePlaybackPosition) {
  StoredRig rig;
  rig.Load(QStringLiteral("walk.dv3"), 15);
  rig.view->SetShowStored(true);
  rig.view->RebuildScene();
  Pump(20);
  EXPECT_TRUE(rig.view->IsShowingStored());
  EXPECT_FLOAT_EQ(rig.view->GetAxisLength(), 1.5f * 400.0f / 1000.0f);
  rig.proj.zoom = 0.8;
  QImage img = rig.Grab();
  const auto at = [](int i) { return ViewRig::M(Walk(i)); };
  // Drawn between frames 1 and 2, and 11 and 12; not between 4 and 10.
  const auto between = [&](int a, int b) {
    const Vec p = at(a), q = at(b);
    return Vec{(p.x + q.x) / 2, (p.y + q.y) / 2, (p.z + q.z) / 2};
  };
  EXPECT_TRUE(AnyNear(img, rig.proj.Pixel(between(1, 2)), 255, 255, 0));
  EXPECT_TRUE(AnyNear(img, rig.proj.Pixel(between(11, 12)), 255, 255, 0));
  EXPECT_TRUE(IsBackground(img, rig.proj.Pixel(between(4, 10)), 1));
  // Frame 0 after loading.
  EXPECT_TRUE(AnyNear(img, rig.proj.Pixel(at(0)), 255, 0, 0));
  EXPECT_TRUE(AnyNear(img, rig.proj.Pixel(ViewRig::M(kStill)), 0, 255, 0));

  struct Step {
    int showFrame;
    int expectedFrame;
  };
  // Past the last frame, or negative: nothing changes.
  const Step steps[] = {{12, 12}, {15, 12}, {40, 12}, {-1, 12}, {14, 14}, {3, 3}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.showFrame);
    rig.view->ShowFrame(s.showFrame);
    EXPECT_EQ(rig.view->GetCurrentFrame(), s.expectedFrame);
    img = rig.Grab();
    EXPECT_TRUE(AnyNear(img, rig.proj.Pixel(at(s.expectedFrame)), 255, 0, 0));
    if (s.expectedFrame != 0) {
      EXPECT_FALSE(AnyNear(img, rig.proj.Pixel(at(0)), 255, 0, 0, 0));
    }
  }

  // A shorter file: frame 3 is past its frames until the view starts it
  // again at its first frame.
  rig.view->ShowFrame(12);
  rig.Load(QStringLiteral("short.dv3"), 4, false);
  rig.view->RebuildScene();
  Pump(20);
  img = rig.Grab();
  EXPECT_EQ(CountColour(img, img.rect(), 255, 0, 0), 0);
  EXPECT_EQ(CountColour(img, img.rect(), 0, 255, 0), 0);
  rig.view->SetShowStored(true);
  EXPECT_EQ(rig.view->GetCurrentFrame(), 0);
  rig.view->update();
  Pump(20);
  EXPECT_TRUE(AnyNear(rig.Grab(), rig.proj.Pixel(at(0)), 255, 0, 0));
}

TEST(View3DStored, ConnectionsOutsideTheStoredPointsAreNotDrawn) {
  StoredRig rig;
  rig.Load(QStringLiteral("walk.dv3"), 15);
  g_VisualizStruct3D.connect3DPoints = true;
  CMrkConnect& c = rig.metr.Connections();
  c.Add(0, 1);
  c.SetColor(0, 0, 0, 255);
  // Target 2 exists in the reconstruction but not in the two-target file.
  rig.metr.SetTargetEnabledFlag(2, true);
  c.Add(2, 1);
  c.SetColor(1, 255, 0, 255);
  c.Add(1, -1);
  c.SetColor(2, 255, 0, 255);
  rig.view->SetShowStored(true);
  rig.view->RebuildScene();
  Pump(20);
  const QImage img = rig.Grab();
  const Vec a = ViewRig::M(Walk(0)), b = ViewRig::M(kStill);
  EXPECT_TRUE(AnyNear(img, rig.proj.Pixel({(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2}), 0, 0, 255));
  EXPECT_EQ(CountColour(img, img.rect(), 255, 0, 255), 0);
}

TEST(View3DStored, AnAllInvalidFileGivesAxesOf150) {
  StoredRig rig;
  WriteDv3(rig.dir + QStringLiteral("/none.dv3"), 6,
           {{[](int) { return Vec{}; }, [](int) { return false; }},
            {[](int) { return Vec{}; }, [](int) { return false; }}});
  ASSERT_TRUE(rig.metr.LoadFile(rig.dir + QStringLiteral("/none.dv3")).ok);
  rig.view->RebuildScene();
  EXPECT_FLOAT_EQ(rig.view->GetAxisLength(), 150.0f);
  EXPECT_TRUE(rig.view->AreAxesBuilt());
}

// ---- mouse, wheel and keys ----

namespace {
void Send(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held,
          Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QMouseEvent e(type, at, w->mapToGlobal(at), button, held, mods);
  QCoreApplication::sendEvent(w, &e);
}
void Drag(QWidget* w, QPointF from, QPointF to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  Send(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, mods);
  Send(w, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, mods);
  Send(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, mods);
}
}  // namespace

TEST(View3DMouse, ADragFromTheCentreToTheRimTurnsTheScene) {
  ViewRig rig;
  // Normalised (0, 0) to (0.8, 0), the rim of the ball of radius 0.8.
  const QPointF centre(250, 210), rim(0.9 * 500, 210);
  Drag(rig.view.get(), centre, rim);
  Pump(20);
  // From f = (0, 0, 0.8) to t = (0.8, 0, 0.4) on the hyperbolic sheet:
  // 2 asin(|f - t| / 1.6) about t x f = (0, -0.64, 0).
  const double angle = 2.0 * std::asin(std::sqrt(0.8 * 0.8 + 0.4 * 0.4) / 1.6) * 180.0 / M_PI;
  const Quat expected = Mul(StartRotation(), AngleAxis(angle, 0, -1, 0));
  const unitquaternion& q = rig.view->Ball().currentRotation;
  EXPECT_NEAR(q.w, expected.w, 1e-4);
  EXPECT_NEAR(q.v.x, expected.x, 1e-4);
  EXPECT_NEAR(q.v.y, expected.y, 1e-4);
  EXPECT_NEAR(q.v.z, expected.z, 1e-4);
  // The axes moved with it.
  rig.proj.rotation = expected;
  const QImage img = rig.Grab();
  for (double x : {0.4, -0.6, 0.8}) {
    SCOPED_TRACE(x);
    EXPECT_TRUE(XAxisColourAt(img, rig.proj, x, 0.05));
    EXPECT_TRUE(XAxisColourAt(img, rig.proj, x, -0.05));
    EXPECT_TRUE(AnyNear(img, rig.proj.Pixel({0.05, 0, x}), 128, 128, 255));
    EXPECT_TRUE(AnyNear(img, rig.proj.Pixel({-0.05, 0, x}), 128, 128, 255));
  }
  // The Z axis's tick ends at 0.8 moved far from where they stood.
  Projector before = rig.proj;
  before.rotation = StartRotation();
  const QPoint was = before.Pixel({0.05, 0, 0.8}), now = rig.proj.Pixel({0.05, 0, 0.8});
  ASSERT_GT(std::hypot(was.x() - now.x(), was.y() - now.y()), 30.0);
  EXPECT_FALSE(AnyNear(img, was, 128, 128, 255));
}

TEST(View3DMouse, ModifiersChooseTheConstraintSetAndTheBallIsDrawn) {
  ViewRig rig;
  struct Row {
    Qt::KeyboardModifiers mods;
    int set;
  };
  const Row rows[] = {{Qt::NoModifier, 0},
                      {Qt::ControlModifier, 1},
                      {Qt::ShiftModifier, 2},
                      {Qt::ControlModifier | Qt::ShiftModifier, 1}};
  for (const Row& r : rows) {
    Send(rig.view.get(), QEvent::MouseButtonPress, {250, 210}, Qt::LeftButton, Qt::LeftButton, r.mods);
    EXPECT_EQ(rig.view->Ball().constraintSet, r.set) << int(r.mods);
    Send(rig.view.get(), QEvent::MouseButtonRelease, {250, 210}, Qt::LeftButton, Qt::NoButton, r.mods);
  }
  // The top of the ball's circle (normalised (0, 0.8)).
  const QPoint top(250, int(210 - 0.8 * 210));
  Send(rig.view.get(), QEvent::MouseButtonPress, {250, 210}, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
  Pump(20);
  EXPECT_TRUE(AnyNear(rig.Grab(), top, 0, 191, 0));
  Send(rig.view.get(), QEvent::MouseButtonRelease, {250, 210}, Qt::LeftButton, Qt::NoButton);
  Send(rig.view.get(), QEvent::MouseButtonPress, {250, 210}, Qt::LeftButton, Qt::LeftButton);
  Pump(20);
  EXPECT_FALSE(AnyNear(rig.Grab(), top, 0, 191, 0));
  EXPECT_FALSE(AnyNear(rig.Grab(), top, 130, 80, 30));
  Send(rig.view.get(), QEvent::MouseButtonRelease, {250, 210}, Qt::LeftButton, Qt::NoButton);
  // The space bar switches to the sphere method, whose ball shows while dragging.
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  QCoreApplication::sendEvent(rig.view.get(), &space);
  EXPECT_TRUE(rig.view->Ball().arcballMethod);
  Send(rig.view.get(), QEvent::MouseButtonPress, {250, 210}, Qt::LeftButton, Qt::LeftButton);
  Pump(20);
  EXPECT_TRUE(AnyNear(rig.Grab(), top, 130, 80, 30));
  Send(rig.view.get(), QEvent::MouseButtonRelease, {250, 210}, Qt::LeftButton, Qt::NoButton);
}

// The keys the user presses in the view turn the scene as the arcball's key
// rotations give (its virtual-key codes); other keys leave it.
TEST(View3DKeys, ArrowsPageUpHomeDeleteAndTheKeypadTurnTheBall) {
  struct Row {
    int key;
    Qt::KeyboardModifiers mods;
    uint32_t code;  // 0: the scene stays as it was
  };
  const Row rows[] = {
      {Qt::Key_Left, Qt::NoModifier, 37},   {Qt::Key_Right, Qt::NoModifier, 39},
      {Qt::Key_Up, Qt::NoModifier, 38},     {Qt::Key_Down, Qt::NoModifier, 40},
      {Qt::Key_PageUp, Qt::NoModifier, 33}, {Qt::Key_Home, Qt::NoModifier, 36},
      {Qt::Key_Delete, Qt::NoModifier, 46}, {Qt::Key_9, Qt::KeypadModifier, 105},
      {Qt::Key_4, Qt::KeypadModifier, 100}, {Qt::Key_5, Qt::KeypadModifier, 101},
      {Qt::Key_4, Qt::NoModifier, 0},       {Qt::Key_A, Qt::NoModifier, 0},
  };
  ViewRig rig;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key);
    CBallController expected = rig.view->Ball();
    if (r.code) expected.Key(r.code);
    QKeyEvent press(QEvent::KeyPress, r.key, r.mods);
    QCoreApplication::sendEvent(rig.view.get(), &press);
    const matrix4 got = rig.view->Ball().GetRotationMatrix(), want = expected.GetRotationMatrix();
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(got.m[i], want.m[i]) << i;
  }
  // Turned by a key, the picture moves with the ball.
  const QImage before = rig.Grab();
  QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  QCoreApplication::sendEvent(rig.view.get(), &right);
  Pump(20);
  EXPECT_NE(rig.Grab(), before);
}

TEST(View3DWheel, NotchesStepTheZoomAndItNeverFallsBelowATenth) {
  struct Row {
    std::vector<int> deltas;
    float zoom;
  };
  const Row rows[] = {
      {{}, 0.8f},              // the first scale
      {{120}, 1.1f},           // from the current zoom of 1.0
      {{-120}, 0.9f},
      {{60, 60}, 1.1f},        // a fine wheel adds up to one notch
      {{60, -30}, 0.8f},       // not a notch yet
      {{240}, 1.2f},           // two notches at once
      {std::vector<int>(30, -120), 0.1f},
      {{-1200, 120}, 0.2f},
  };
  for (const Row& r : rows) {
    CGLView::SetCurrentZoom(1.0f);
    CGLView view;
    for (int d : r.deltas) {
      QWheelEvent e({10, 10}, {10, 10}, {}, {0, d}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(&view, &e);
    }
    EXPECT_NEAR(view.GetZoomMatrix()[0], r.zoom, 1e-5) << r.deltas.size();
    EXPECT_NEAR(view.GetZoomMatrix()[5], r.zoom, 1e-5);
    EXPECT_NEAR(view.GetZoomMatrix()[10], r.zoom, 1e-5);
    EXPECT_EQ(view.GetZoomMatrix()[15], 1.0f);
  }
  CGLView::SetCurrentZoom(1.0f);
}
