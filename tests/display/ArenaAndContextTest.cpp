// The arena layer reaches the screen only in cycles that ask for it, a
// request is never lost to a cycle that does nothing, and a new context gets
// every layer again.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <thread>

#include "DisplayTestUtil.h"

namespace {

constexpr int kW = 32, kH = 24;
const uint32_t kVideo = dtest::Bgra(0, 0, 100);
const uint32_t kArena = dtest::Bgra(200, 0, 0);
// Half video, half arena (the default arena coefficient 0.5).
const QColor kBlended(100, 0, 50);

void DrawArena(ZQD3DWnd& w, uint32_t colour) {
  uint8_t* bits = nullptr;
  int pitch = 0;
  ASSERT_EQ(w.LockArenaTile(0, &bits, &pitch), 0);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) std::memcpy(bits + size_t(y) * size_t(pitch) + size_t(x) * 4, &colour, 4);
  w.UnlockArenaLayer();
}

void PutVideo(ZQD3DWnd& w) {
  dtest::Picture v(kW, kH, kVideo);
  w.TakeFrame(0, v.data(), kW, kH);
}

TEST(Arena, DrawingWithoutAnUploadRequestShowsNothingNew) {
  dtest::Started s(1, 1, kW, kH);
  ASSERT_EQ(s.start, 0);
  PutVideo(*s.window);
  {
    std::lock_guard<platform::CriticalSection> guard(s.window->ArenaLayerLock());
    DrawArena(*s.window, kArena);
    s.Cycle(false);
  }
  EXPECT_EQ(s.window->ReadComposite().pixelColor(5, 5), QColor(0, 0, 100));
  s.Cycle(true);
  EXPECT_EQ(s.window->ReadComposite().pixelColor(5, 5), kBlended);
  // Clearing the overlays leaves the video.
  s.window->ClearViewOverlays(0);
  s.Cycle(true);
  EXPECT_EQ(s.window->ReadComposite().pixelColor(5, 5), QColor(0, 0, 100));
}

double g_frozen = 1000.0;
double FrozenClock() { return g_frozen; }

TEST(Arena, ARenderThreadRequestSurvivesACycleThatDoesNothing) {
  dtest::Started s(1, 1, kW, kH);
  ASSERT_EQ(s.start, 0);
  PutVideo(*s.window);
  s.Cycle(false);
  DrawArena(*s.window, kArena);
  ZQMD3D::SetClockForTest(&FrozenClock);
  s.window->RenderAndPresent(false);  // takes the frozen reading
  const int composed = s.window->ComposedFrameCount();
  std::thread renderThread([&] { s.window->Render(true); });
  renderThread.join();
  dtest::Pump(20);  // the posted cycle reads no elapsed time and does nothing
  EXPECT_EQ(s.window->ComposedFrameCount(), composed);
  g_frozen += 0.016;
  s.window->RenderAndPresent(false);  // a later cycle that asks for nothing
  ZQMD3D::SetClockForTest(nullptr);
  EXPECT_EQ(s.window->ComposedFrameCount(), composed + 1);
  EXPECT_EQ(s.window->ReadComposite().pixelColor(5, 5), kBlended);
  // Once uploaded, the request is spent: a new drawing waits for the next.
  DrawArena(*s.window, dtest::Bgra(0, 200, 0));
  s.Cycle(false);
  EXPECT_EQ(s.window->ReadComposite().pixelColor(5, 5), kBlended);
}

// Frame threads asking for cycles faster than the screen shows pictures: a
// request that comes within a screen refresh of the last posted cycle waits
// for the next refresh, and the requests that come meanwhile join it.
TEST(Arena, PostedCyclesComeNoFasterThanTheScreenShows) {
  dtest::Started s(1, 1, kW, kH);
  ASSERT_EQ(s.start, 0);
  QScreen* screen = QGuiApplication::primaryScreen();
  const double refresh = screen && screen->refreshRate() > 1.0 ? screen->refreshRate() : 60.0;
  g_frozen = 2000.0;
  ZQMD3D::SetClockForTest(&FrozenClock);
  auto request = [&] {
    std::thread frameThread([&] { s.window->Render(false); });
    frameThread.join();
  };
  auto waitFor = [](const auto& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000) testsupport::ProcessEventsOrWait(5);
    return done();
  };
  const int started = s.window->ComposedFrameCount();
  PutVideo(*s.window);
  request();
  ASSERT_TRUE(waitFor([&] { return s.window->ComposedFrameCount() > started; }));
  const int first = s.window->ComposedFrameCount();
  // A fifth of a refresh later, three frames ask: nothing is composed yet.
  g_frozen += 0.2 / refresh;
  for (int i = 0; i < 3; ++i) {
    PutVideo(*s.window);
    request();
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(s.window->ComposedFrameCount(), first);
  // The waiting cycle comes with the next refresh, once for all three.
  ASSERT_TRUE(waitFor([&] { return s.window->ComposedFrameCount() > first; }));
  dtest::Pump(50);
  EXPECT_EQ(s.window->ComposedFrameCount(), first + 1);
  // A request a whole refresh after the last cycle is shown at once.
  g_frozen += 2.0 / refresh;
  PutVideo(*s.window);
  request();
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  ZQMD3D::SetClockForTest(nullptr);
  EXPECT_EQ(s.window->ComposedFrameCount(), first + 2);
}

TEST(Context, ANewDeviceContextGetsEveryLayerAgainCoefficientsKept) {
  dtest::Started s(1, 1, kW, kH);
  ASSERT_EQ(s.start, 0);
  PutVideo(*s.window);
  DrawArena(*s.window, kArena);
  s.window->SetArenaCoefficient(0.25f);
  s.Cycle(true);
  const QImage before = s.window->ReadComposite();
  s.window->SimulateDeviceLossForTest();
  s.Cycle(false);
  EXPECT_FALSE(s.window->IsDeviceLost());
  EXPECT_FLOAT_EQ(s.window->GetArenaCoefficient(), 0.25f);
  EXPECT_EQ(s.window->ReadComposite(), before);
  EXPECT_EQ(s.View(0).pixelColor(5, 5), before.pixelColor(5, 5));
}

TEST(Context, FloatingAndRedockingAPaneShowsTheSamePixels) {
  platform::MessageBoxScript boxes;
  ZQMD3D::ResetFatalErrorForTest();
  QMainWindow frame;
  auto* dock = new QDockWidget(QStringLiteral("View 1"), &frame);
  auto* surface = new ZQD3DSurface(0);
  surface->setFixedSize(kW, kH);
  dock->setWidget(surface);
  frame.addDockWidget(Qt::LeftDockWidgetArea, dock);
  frame.setCentralWidget(new QWidget);
  frame.resize(300, 200);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  ZQD3DWnd window(1, 1);
  window.SetTileSize(kW, kH);
  window.SetFrameSize(kW, kH);
  window.SetViewWindow(0, surface);
  window.SetViewEnabled(0, true);
  ASSERT_EQ(window.InitRenderer(0), 0);
  window.RenderAndPresent(true);
  PutVideo(window);
  DrawArena(window, kArena);
  window.RenderAndPresent(true);
  dtest::Pump(20);
  const QImage before = surface->grabFramebuffer();
  EXPECT_EQ(before.pixelColor(5, 5), kBlended);
  dock->setFloating(true);
  dtest::Pump(100);
  const QImage floating = surface->grabFramebuffer();
  dock->setFloating(false);
  dtest::Pump(100);
  const QImage docked = surface->grabFramebuffer();
  // The surface moved to another window and back; the picture stays.
  EXPECT_EQ(floating, before);
  EXPECT_EQ(docked, before);
  window.SetViewWindow(0, nullptr);
}

}  // namespace
