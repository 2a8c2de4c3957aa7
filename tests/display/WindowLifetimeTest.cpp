// The shared window's lifetime: the first view starts the renderer, later
// ones only register; the last view to go deletes it; a change of frame
// resolution replaces it while engines deliver frames; and under four engines
// and the render thread no OpenGL call leaves the interface thread.
#include <gtest/gtest.h>

#include "DisplayTestUtil.h"
#include "SimEngines.h"
#include "display/SharedVideoWindow.h"

namespace {

display::DisplayGrid Grid(int w, int h) { return display::DisplayGrid{2, 1, w, h}; }

TEST(WindowLifetime, FirstViewStartsTheRendererLaterViewsOnlyRegister) {
  platform::MessageBoxScript boxes;
  ZQMD3D::ResetFatalErrorForTest();
  auto host = std::make_unique<dtest::Host>(2, 64, 48);
  ASSERT_EQ(GetSharedVideoWindow(), nullptr);
  ASSERT_EQ(display::AttachVideoView(host->surfaces[0], 2, Grid(64, 48), 64, 48), 0);
  ZQD3DWnd* window = GetSharedVideoWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(GetEngineVideoWindow(), window) << "installed for the engines";
  EXPECT_TRUE(window->IsReady());
  EXPECT_EQ(window->DeviceStartCount(), 1);
  ASSERT_EQ(display::AttachVideoView(host->surfaces[1], 2, Grid(64, 48), 64, 48), 0);
  EXPECT_EQ(GetSharedVideoWindow(), window);
  EXPECT_EQ(window->DeviceStartCount(), 1);
  EXPECT_TRUE(window->HasViewWindow(1));
  // An index of N or more is ignored.
  ZQD3DSurface extra(2, &host->widget);
  window->SetViewWindow(2, &extra);
  window->SetViewEnabled(2, true);
  EXPECT_FALSE(window->HasViewWindow(2));
  EXPECT_EQ(window->CountViewWindows(), 2);
  EXPECT_EQ(extra.Window(), nullptr);
  // One of two views closes: the window stays; the last one deletes it.
  delete host->surfaces[0];
  EXPECT_EQ(GetSharedVideoWindow(), window);
  EXPECT_FALSE(window->HasViewWindow(0));
  delete host->surfaces[1];
  EXPECT_EQ(GetSharedVideoWindow(), nullptr);
  EXPECT_EQ(GetEngineVideoWindow(), nullptr);
  EXPECT_EQ(boxes.Count(), 0);
  // The next view makes a new one.
  ZQD3DSurface again(0, &host->widget);
  again.setGeometry(0, 0, 64, 48);
  again.show();
  ASSERT_EQ(display::AttachVideoView(&again, 2, Grid(64, 48), 64, 48), 0);
  EXPECT_NE(GetSharedVideoWindow(), nullptr);
  EXPECT_EQ(GetSharedVideoWindow()->DeviceStartCount(), 1);
  display::DeleteSharedVideoWindow();
  EXPECT_EQ(again.Window(), nullptr);
}

TEST(WindowLifetime, AFailedStartCallsTheFailureHandler) {
  platform::MessageBoxScript boxes;
  ZQMD3D::ResetFatalErrorForTest();
  int failures = 0;
  display::SetRendererStartFailureHandler([&] { ++failures; });
  dtest::Host host(1, 64, 48);
  ZQD3DWnd::SetFragmentShaderForTest("#version 120\nvoid main() { broken }\n");
  EXPECT_EQ(uint32_t(display::AttachVideoView(host.surfaces[0], 1, display::DisplayGrid{1, 1, 64, 48}, 64, 48)),
            0x8200000Eu);
  ZQD3DWnd::SetFragmentShaderForTest(nullptr);
  display::SetRendererStartFailureHandler(nullptr);
  EXPECT_EQ(failures, 1);
  ASSERT_NE(GetSharedVideoWindow(), nullptr);
  EXPECT_FALSE(GetSharedVideoWindow()->IsReady());
  display::DeleteSharedVideoWindow();
}

TEST(WindowLifetime, ReplacedWhileFourEnginesDeliverFrames) {
  platform::MessageBoxScript boxes;
  ZQMD3D::ResetFatalErrorForTest();
  dtest::Host host(4, 80, 60);
  dtest::SimEngineSet engines(4, 160, 120);
  for (ZQD3DSurface* s : host.surfaces)
    ASSERT_EQ(display::AttachVideoView(s, 4, Grid(160, 120), 160, 120), 0);
  engines.Start(60);
  for (int round = 0; round < 6; ++round) {
    dtest::Pump(60);
    const int w = round % 2 ? 160 : 80, h = round % 2 ? 120 : 60;
    ASSERT_EQ(display::ReplaceSharedVideoWindow(4, Grid(w, h), 160, 120, host.surfaces), 0);
    ASSERT_TRUE(GetSharedVideoWindow()->IsReady());
    EXPECT_EQ(GetSharedVideoWindow()->GetTileWidth(), w);
  }
  dtest::Pump(100);
  engines.Stop();
  EXPECT_EQ(ZQMD3D::OffThreadGlCallCount(), 0);
  EXPECT_EQ(boxes.Count(), 0) << boxes.Texts().join(" | ").toStdString();
  for (int i = 0; i < 4; ++i) {
    EXPECT_GT(engines[size_t(i)].frames.load(), 10);
    EXPECT_EQ(engines[size_t(i)].window, GetSharedVideoWindow()) << "every engine has the new window";
  }
  display::DeleteSharedVideoWindow();
  EXPECT_EQ(engines[0].window, nullptr);
}

TEST(WindowThreads, FourEnginesAndTheRenderThreadForTenSeconds) {
  platform::MessageBoxScript boxes;
  ZQMD3D::ResetFatalErrorForTest();
  dtest::Host host(4, 160, 120);
  dtest::SimEngineSet engines(4, 160, 120);
  for (ZQD3DSurface* s : host.surfaces)
    ASSERT_EQ(display::AttachVideoView(s, 4, Grid(160, 120), 160, 120), 0);
  ZQD3DWnd* window = GetSharedVideoWindow();
  const int composedBefore = window->ComposedFrameCount();
  engines.Start(60);
  dtest::Pump(10000);
  engines.Stop();
  dtest::Pump(50);  // the last posted cycle
  EXPECT_EQ(ZQMD3D::OffThreadGlCallCount(), 0);
  EXPECT_GT(window->ComposedFrameCount() - composedBefore, 100) << "the render thread's requests were composed";
  EXPECT_GT(engines.Renders(), 100);
  window->RenderAndPresent(false);
  dtest::Pump(20);
  for (int i = 0; i < 4; ++i) {
    const QImage view = host.surfaces[size_t(i)]->grabFramebuffer();
    // A pixel away from the track and contour marks shows the last frame.
    EXPECT_EQ(view.pixel(3, 60) | 0xFF000000u, engines[size_t(i)].lastColour.load()) << "view " << i;
  }
  display::DeleteSharedVideoWindow();
}

}  // namespace
