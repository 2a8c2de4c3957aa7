// What the views show is what they showed before they became pictures of
// their own size: the composite against the previous blend of the same four
// layers (every pixel, the tiles the cycles blend again and the whole
// composite), and each view as the screen shows it against the previous
// OpenGL widget drawing the same composite at the same place and size.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <array>
#include <cstring>
#include <random>

#include "DisplayTestUtil.h"
#include "PreviousPresentation.h"
#include "support/OwnScreen.h"

namespace previous_pictures_test {

namespace {

// Tiles of 96 x 72: the blocks the blend works in (32 x 32) do not divide
// them, so every tile ends in narrower blocks.
constexpr int kW = 96, kH = 72;

QImage PreviousComposite(ZQD3DWnd& window) {
  std::array<QImage, 4> layers;
  for (int i = 0; i < 4; ++i) layers[size_t(i)] = window.ReadLayer(i);
  return previous::Blend(layers, window.GetContourCoefficient(), window.GetTrackCoefficient(),
                         window.GetArenaCoefficient());
}

// A picture of noise, and overlays that hold a few marks: scattered pixels,
// a bar across block edges, an almost black pixel (present) and pure black
// pixels with alpha (empty).
dtest::Picture Noise(std::mt19937& rng) {
  dtest::Picture p(kW, kH);
  for (uint32_t& px : p.pixels) px = rng() | 0xFF000000u;
  return p;
}
dtest::Picture Marks(std::mt19937& rng, uint32_t colour, int barY) {
  dtest::Picture p(kW, kH);
  for (int k = 0; k < 12; ++k) p.at(int(rng() % kW), int(rng() % kH)) = colour;
  p.Fill(20, barY, 70, barY + 3, colour);
  p.at(31, 31) = dtest::Bgra(1, 0, 0);
  p.at(32, 33) = 0xFF000000u;
  p.at(95, 71) = 0x7F000000u;
  return p;
}

void DrawArena(ZQD3DWnd& window, int view, const dtest::Picture& arena) {
  std::lock_guard<platform::CriticalSection> guard(window.ArenaLayerLock());
  uint8_t* bits = nullptr;
  int pitch = 0;
  ASSERT_EQ(window.LockArenaTile(view, &bits, &pitch), 0);
  for (int y = 0; y < kH; ++y) std::memcpy(bits + size_t(y) * size_t(pitch), arena.data() + size_t(y) * kW * 4, kW * 4);
  ASSERT_EQ(window.UnlockArenaLayer(), 0);
  window.RenderAndPresent(true);
}

TEST(PreviousPictures, TheCompositeIsThePreviousBlendOfTheSameLayers) {
  // Three views in a grid of 2 x 2: the fourth cell has no view.
  dtest::Started s(3, 2, kW, kH);
  ASSERT_EQ(s.start, 0) << s.boxes.Texts().join(" | ").toStdString();
  std::mt19937 rng(76);
  for (int v = 0; v < 3; ++v) {
    s.window->UploadVideoTile(v, Noise(rng).data());
    // View 2 has no overlay at all.
    if (v == 2) continue;
    s.window->UploadTrackTile(v, Marks(rng, dtest::Bgra(10, 240, 10), 10).data());
    s.window->UploadContourTile(v, Marks(rng, dtest::Bgra(240, 10, 240), 40).data());
    DrawArena(*s.window, v, Marks(rng, dtest::Bgra(250, 250, 0), 60));
  }
  s.Cycle(false);
  auto expectPrevious = [&](const char* step) {
    SCOPED_TRACE(step);
    const QImage now = s.window->ReadComposite(), before = PreviousComposite(*s.window);
    ASSERT_FALSE(before.isNull());
    EXPECT_EQ(previous::CountDifferent(now, before), 0);
  };
  expectPrevious("every layer written");
  // New transparencies blend the whole composite again.
  s.window->SetArenaCoefficient(0.25f);
  s.window->SetTrackCoefficient(0.7f);
  s.window->SetContourCoefficient(0.4f);
  s.Cycle(false);
  expectPrevious("new transparencies");
  // One source's frame: only its tile is blended again, its marks moved.
  s.window->UploadVideoTile(1, Noise(rng).data());
  s.window->UploadContourTile(1, Marks(rng, dtest::Bgra(240, 10, 240), 5).data());
  s.Cycle(false);
  expectPrevious("a frame of source 2");
  // Marks that go leave the video where they were.
  s.window->UploadTrackTile(0, dtest::Picture(kW, kH).data());
  s.window->ClearViewArena(0);
  s.Cycle(true);
  expectPrevious("the track and the arena of source 1 gone");
  // Marks everywhere: every block of the tile is blended.
  dtest::Picture full(kW, kH, dtest::Bgra(0, 0, 200));
  s.window->UploadContourTile(2, full.data());
  s.Cycle(false);
  expectPrevious("source 3 covered by its contour layer");
  // A new device: every layer goes up again, every tile is blended.
  s.window->RequestLayerRedraw(true);
  s.Cycle(false);
  expectPrevious("every layer again");
}

// Views larger than their tile, smaller, and of its size.
// Runs only on the screen of its own the test after it starts for it: it
// looks at the screen, where another test's window could lie over its views.
TEST(PreviousPicturesOnOwnScreen, EachViewShowsWhatThePreviousViewShowedOnTheScreen) {
  if (OwnScreenSize().isEmpty()) GTEST_SKIP() << "runs on a screen of its own";
  struct Size {
    int w, h;
  };
  const Size sizes[3] = {{151, 113}, {61, 47}, {kW, kH}};
  platform::MessageBoxScript boxes;
  ZQMD3D::ResetFatalErrorForTest();
  QWidget host;
  host.setWindowFlag(Qt::FramelessWindowHint);
  std::vector<ZQD3DSurface*> surfaces;
  int x = 0;
  for (int i = 0; i < 3; ++i) {
    auto* surface = new ZQD3DSurface(i, &host);
    surface->setGeometry(x, 0, sizes[i].w, sizes[i].h);
    x += sizes[i].w + 3;
    surfaces.push_back(surface);
  }
  host.setGeometry(40, 30, x, 120);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  ZQD3DWnd window(3, 2);
  window.SetTileSize(kW, kH);
  window.SetFrameSize(kW, kH);
  for (int i = 0; i < 3; ++i) {
    window.SetViewWindow(i, surfaces[size_t(i)]);
    window.SetViewEnabled(i, true);
  }
  ASSERT_EQ(window.InitRenderer(0), 0) << boxes.Texts().join(" | ").toStdString();
  window.RenderAndPresent(true);
  std::mt19937 rng(7600);
  for (int v = 0; v < 3; ++v) {
    window.UploadVideoTile(v, Noise(rng).data());
    window.UploadContourTile(v, Marks(rng, dtest::Bgra(240, 10, 240), 30).data());
  }
  window.RenderAndPresent(true);
  dtest::Pump(50);
  std::vector<QImage> shown;
  for (ZQD3DSurface* s : surfaces) shown.push_back(previous::ShownOnScreen(s, [s] { return s->grabFramebuffer(); }));

  // The previous views over the same place, drawing the same composite.
  QWidget before;
  before.setWindowFlag(Qt::FramelessWindowHint);
  std::vector<previous::ViewWidget*> views;
  for (int i = 0; i < 3; ++i) {
    auto* view = new previous::ViewWidget(window.CompositeTexture(), i, 2, kW, kH);
    view->setParent(&before);
    view->setGeometry(surfaces[size_t(i)]->geometry());
    views.push_back(view);
  }
  before.setGeometry(host.geometry());
  before.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&before));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(views[size_t(i)]->mapToGlobal(QPoint(0, 0)), surfaces[size_t(i)]->mapToGlobal(QPoint(0, 0)));
    previous::ViewWidget* view = views[size_t(i)];
    const QImage previousView = previous::ShownOnScreen(view, [view] { return view->grabFramebuffer(); });
    EXPECT_EQ(previous::CountDifferent(shown[size_t(i)], previousView), 0);
    // The surface's own picture is what the screen shows.
    EXPECT_EQ(previous::CountDifferent(surfaces[size_t(i)]->grabFramebuffer(), previousView), 0);
  }
  before.hide();
  for (int i = 0; i < 3; ++i) window.SetViewWindow(i, nullptr);
}

TEST(PreviousPictures, EachViewShowsWhatThePreviousViewShowedOnTheScreen) {
  ExpectPassesOnOwnScreen(QStringLiteral("PreviousPicturesOnOwnScreen.EachViewShowsWhatThePreviousViewShowedOnTheScreen"));
}

}  // namespace

}  // namespace previous_pictures_test
