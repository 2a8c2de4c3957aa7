// The OpenGL view base under the 3-D view: sizes, display list slots, the
// context's report, and a pane floated and docked again (a new context).
#include <QMainWindow>
#include <QOpenGLContext>
#include <gtest/gtest.h>
#include <GL/gl.h>

#include "View3DRig.h"
#include "display/ui/C3DViewPane.h"

using namespace v3d;

namespace {
// The base with its sizing and list calls in reach.
class CountingView : public CGLEnableView {
 public:
  // Counts the calls that get through the base's resizeGL to the virtual ResizeGL.
  int resizes = 0;
  void ResizeGL(int w, int h) override {
    ++resizes;
    CGLEnableView::ResizeGL(w, h);
  }
  // Calls the toolkit's handler directly, with the context current as it would be in a real
  // resize, so that zero and negative sizes can be tried as well.
  void Resize(int w, int h) {
    makeCurrent();
    resizeGL(w, h);
    doneCurrent();
  }
};
}  // namespace

TEST(GLView3DBase, AZeroSizedAreaCallsNoResize) {
  CountingView view;
  view.resize(300, 200);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  Pump(20);
  // Showing the view has already caused calls, so the rows below count from a fresh reading each
  // time.
  const int first = view.resizes;
  EXPECT_GE(first, 1);
  EXPECT_DOUBLE_EQ(view.GetAspect(), 1.5);
  struct Row {
    int w, h;
    int calls;
    double aspect;
  };
  // The rows share one view and depend on their order: the refused sizes must leave the aspect at
  // 300 / 200 = 1.5, and only the last row changes it, to 400 / 100 = 4.
  const Row rows[] = {{0, 200, 0, 1.5}, {300, 0, 0, 1.5}, {-5, -5, 0, 1.5}, {400, 100, 1, 4.0}};
  for (const Row& r : rows) {
    const int before = view.resizes;
    view.Resize(r.w, r.h);
    EXPECT_EQ(view.resizes - before, r.calls) << r.w << "x" << r.h;
    EXPECT_DOUBLE_EQ(view.GetAspect(), r.aspect);
  }
}

TEST(GLView3DBase, ListSlotsAreReusedAndAFullSetCompilesNothing) {
  CountingView view;
  view.resize(100, 100);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  Pump(10);
  // Fills every slot; each list is closed before the next begins, since OpenGL cannot compile two
  // at once.
  for (int i = 0; i < CGLEnableView::kViewLists; ++i) {
    ASSERT_TRUE(view.BeginViewList()) << i;
    view.EndViewList();
  }
  EXPECT_EQ(view.CountViewLists(), 20);
  EXPECT_FALSE(view.BeginViewList());
  // Nothing is being compiled, and ending changes nothing.
  view.makeCurrent();
  // GL_LIST_INDEX is 0 when no list is being compiled; starting at -1 keeps a query that writes
  // nothing from passing.
  GLint compiling = -1;
  glGetIntegerv(GL_LIST_INDEX, &compiling);
  EXPECT_EQ(compiling, 0);
  view.doneCurrent();
  view.EndViewList();
  EXPECT_EQ(view.CountViewLists(), 20);
  view.DeleteViewLists();
  EXPECT_EQ(view.CountViewLists(), 0);
  ASSERT_TRUE(view.BeginViewList());
  view.EndViewList();
  // OpenGL never gives out 0 as a list name, so a nonzero value shows that the first slot is
  // filled again after the deletion.
  EXPECT_NE(view.ViewList(0), 0u);
  EXPECT_EQ(view.CountViewLists(), 1);
}

TEST(GLView3DBase, RebuildingTheSceneKeepsOneListInTheFirstSlot) {
  ViewRig rig;
  // Far more rebuilds than the 20 slots: if each one took a new slot, the set would be full long
  // before the end.
  for (int i = 0; i < 100; ++i) rig.view->RebuildScene();
  EXPECT_EQ(rig.view->CountViewLists(), 1);
  EXPECT_NE(rig.view->ViewList(0), 0u);
  Pump(20);
  // Still drawn.
  const QImage img = rig.Grab();
  EXPECT_TRUE(AnyNear(img, rig.proj.Pixel({0.4, 0.05, 0}), 255, 128, 128));
}

TEST(GLView3DBase, TheContextReportsItselfAsSoftware) {
  ViewRig rig;
  CGLEnableView::GLInfo info;
  ASSERT_TRUE(rig.view->QueryGLInfo(info));
  for (const QString& s : {info.vendor, info.renderer, info.version, info.extensions, info.gluVersion})
    EXPECT_FALSE(s.isEmpty());
  // The placeholder text is not empty, so the loop above would let it through.
  EXPECT_NE(info.version, QStringLiteral("Not Available"));
  EXPECT_NE(info.gluVersion, QStringLiteral("Not Available"));
  // Holds only where OpenGL is rendered in software; a hardware driver would fail here.
  EXPECT_EQ(info.acceleration, QStringLiteral("Not Accelerated (Software)"));
  EXPECT_GE(info.maxTextureSize, 1024);
  EXPECT_GE(info.maxListNesting, 1);
  EXPECT_GE(info.maxModelViewStack, 16);
  EXPECT_GE(info.depthBits, 16);
  EXPECT_GE(info.lineWidthRange[1], 5.0f);
  // The report leaves no context current.
  EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);
}

TEST(GLView3DBase, FloatingAndDockingThePaneAgainGivesTheSamePicture) {
  const int savedMode = g_SourceMode.load();
  g_SourceMode = ZQM_VIDEO_SRC_FILES;
  CMetr3D metr;
  SetMetr3D(&metr);
  FileHost host(10);
  SetCalib3DHost(&host);
  const QString dir = Scratch(QStringLiteral("float"));
  // The position moves by 60 and 20 per index, so index 6 gives (60, 220, 50); the second function
  // is false for index 4 alone.
  WriteDv3(dir + QStringLiteral("/f.dv3"), 10,
           {{[](int i) { return Vec{-300.0 + 60 * i, 100.0 + 20 * i, 50.0}; }, [](int i) { return i != 4; }}});
  ASSERT_TRUE(metr.LoadFile(dir + QStringLiteral("/f.dv3")).ok);
  {
    QMainWindow window;
    window.setCentralWidget(new QWidget);
    auto* pane = new CGLPane;
    EXPECT_EQ(pane->GetTitle(), QStringLiteral("3D View"));
    EXPECT_EQ(pane->GetDefaultSize(), QSize(500, 420));
    ASSERT_TRUE(pane->CreatePaneWindow());
    CGLView* view = pane->View();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(GetGLView(), view);
    // A fixed size keeps the picture at 320 x 240 whether the pane floats or is docked, which the
    // pixel comparison needs.
    view->setFixedSize(320, 240);
    window.addDockWidget(Qt::LeftDockWidgetArea, pane);
    window.resize(700, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    view->SetShowStored(true);
    view->RebuildScene();
    view->ShowFrame(6);
    Pump(50);
    const QImage before = view->grabFramebuffer();
    bool contextGone = false;
    // Tied to the context in use now, so the flag tells of the loss of this one and not of a later
    // one.
    QObject::connect(view->context(), &QOpenGLContext::aboutToBeDestroyed, [&] { contextGone = true; });
    // Together the two checks rule out a blank picture: there is plenty of black background, but
    // not every pixel is black. Otherwise two empty pictures would compare as equal.
    ASSERT_GT(CountColour(before, before.rect(), 0, 0, 0), 1000);
    ASSERT_LT(CountColour(before, before.rect(), 0, 0, 0), before.width() * before.height());

    // With shared contexts the toolkit keeps the view's context across a
    // move to another window; without them it makes a new one, as other
    // window systems do.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, false);
    // Each change moves the view to another top-level window; pumping events in between lets one
    // move finish before the next starts.
    pane->setFloating(true);
    Pump(100);
    pane->setFloating(false);
    Pump(100);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    const QImage after = view->grabFramebuffer();
    // A new window gave a new context, whose lists were made again.
    EXPECT_TRUE(contextGone);
    // The frame chosen before the moves belongs to the view, not to the context, and must outlast
    // it.
    EXPECT_EQ(view->GetCurrentFrame(), 6);
    // Must hold before the loop, which reads both pictures at the same coordinates.
    ASSERT_EQ(after.size(), before.size());
    int differing = 0;
    for (int y = 0; y < after.height(); ++y)
      for (int x = 0; x < after.width(); ++x) differing += after.pixel(x, y) != before.pixel(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0);
    // Deleted while the window still exists, so that the global view pointer can be seen to go
    // back to null with the pane.
    delete pane;
    EXPECT_EQ(GetGLView(), nullptr);
  }
  // The host and the data object are locals of this test, so the global pointers to them are
  // cleared before they go out of scope.
  SetCalib3DHost(nullptr);
  SetMetr3D(nullptr);
  g_SourceMode = savedMode;
}
