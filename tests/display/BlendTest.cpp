// The blend of the four layers, read back from the composite: one tile with
// a region for each of the eight combinations of arena, track and contour,
// against the layering computed here (below * k + layer * (1 - k): arena,
// then track, then contour).
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/core/mat.hpp>

#include "DisplayTestUtil.h"

namespace blend_test {

namespace {

struct Rgb {
  double r, g, b;
};

Rgb Layered(Rgb s, const Rgb* a, const Rgb* t, const Rgb* c, double kAr, double kTr, double kCont) {
  Rgb o = s;
  auto over = [&o](const Rgb* layer, double k) {
    if (!layer) return;
    o = {o.r * k + layer->r * (1 - k), o.g * k + layer->g * (1 - k), o.b * k + layer->b * (1 - k)};
  };
  over(a, kAr);
  over(t, kTr);
  over(c, kCont);
  return o;
}

constexpr int kW = 64, kH = 32;  // eight regions of 8 x 32

TEST(Blend, EveryCombinationOfOverlaysMatchesTheLayering) {
  dtest::Started s(1, 1, kW, kH);
  ASSERT_EQ(s.start, 0) << s.boxes.Texts().join(" | ").toStdString();
  const Rgb video{40, 120, 200}, arena{250, 10, 10}, track{10, 250, 10}, contour{10, 10, 250};
  auto bgra = [](Rgb c) { return dtest::Bgra(int(c.r), int(c.g), int(c.b)); };
  dtest::Picture v(kW, kH, bgra(video)), a(kW, kH), t(kW, kH), c(kW, kH);
  // Region m (x 8m .. 8m+7): bit 0 arena, bit 1 track, bit 2 contour.
  for (int m = 0; m < 8; ++m) {
    if (m & 1) a.Fill(8 * m, 0, 8 * m + 8, kH, bgra(arena));
    if (m & 2) t.Fill(8 * m, 0, 8 * m + 8, kH, bgra(track));
    if (m & 4) c.Fill(8 * m, 0, 8 * m + 8, kH, bgra(contour));
  }
  // Bottom rows of the first region: black video stays black without
  // overlays; a pure black overlay pixel with alpha is empty.
  v.Fill(0, kH - 4, 8, kH, dtest::Bgra(0, 0, 0));
  a.Fill(0, 0, 8, 4, 0xFF000000u);
  s.window->UploadVideoTile(0, v.data());
  s.window->UploadTrackTile(0, t.data());
  s.window->UploadContourTile(0, c.data());
  uint8_t* bits = nullptr;
  int pitch = 0;
  {
    std::lock_guard<platform::CriticalSection> guard(s.window->ArenaLayerLock());
    ASSERT_EQ(s.window->LockArenaTile(0, &bits, &pitch), 0);
    for (int y = 0; y < kH; ++y) std::memcpy(bits + size_t(y) * size_t(pitch), a.data() + size_t(y) * kW * 4, kW * 4);
    ASSERT_EQ(s.window->UnlockArenaLayer(), 0);
    s.Cycle(true);
  }

  struct Coeffs {
    double ar, tr, cont;
  };
  const Coeffs sets[] = {{0.5, 0.0, 0.0}, {0, 0, 0}, {1, 1, 1}, {0.8, 0.6, 0.3}};
  for (const Coeffs& k : sets) {
    SCOPED_TRACE(testing::Message() << "kAr " << k.ar << " kTr " << k.tr << " kCont " << k.cont);
    s.window->SetArenaCoefficient(float(k.ar));
    s.window->SetTrackCoefficient(float(k.tr));
    s.window->SetContourCoefficient(float(k.cont));
    s.Cycle(false);
    const QImage img = s.window->ReadComposite();
    ASSERT_EQ(img.size(), QSize(kW, kH));
    for (int m = 0; m < 8; ++m) {
      const Rgb e = Layered(video, (m & 1) ? &arena : nullptr, (m & 2) ? &track : nullptr,
                            (m & 4) ? &contour : nullptr, k.ar, k.tr, k.cont);
      const QColor got = img.pixelColor(8 * m + 4, kH / 2);
      EXPECT_NEAR(got.red(), e.r, 1.01) << "region " << m;
      EXPECT_NEAR(got.green(), e.g, 1.01) << "region " << m;
      EXPECT_NEAR(got.blue(), e.b, 1.01) << "region " << m;
    }
    EXPECT_EQ(img.pixelColor(4, 1), QColor(40, 120, 200)) << "a (0, 0, 0) overlay pixel is empty";
    EXPECT_EQ(img.pixelColor(4, kH - 1), QColor(0, 0, 0)) << "black video stays black";
  }
  // The plain cases in words: all 0 shows the contour, all 1 the video,
  // the arena alone at 0.5 half and half.
  s.window->SetArenaCoefficient(0);
  s.window->SetTrackCoefficient(0);
  s.window->SetContourCoefficient(0);
  s.Cycle(false);
  EXPECT_EQ(s.window->ReadComposite().pixelColor(7 * 8 + 4, 10), QColor(10, 10, 250));
}

TEST(Blend, AnAlmostBlackOverlayPixelIsBlended) {
  dtest::Started s(1, 1, 16, 16);
  ASSERT_EQ(s.start, 0);
  dtest::Picture v(16, 16, dtest::Bgra(100, 100, 100)), c(16, 16, dtest::Bgra(1, 0, 0));
  s.window->UploadVideoTile(0, v.data());
  s.window->UploadContourTile(0, c.data());
  s.window->SetContourCoefficient(0);
  s.Cycle(false);
  EXPECT_EQ(s.window->ReadComposite().pixelColor(8, 8), QColor(1, 0, 0));
  // The defaults of a started device: contour 0, track 0, arena 0.5.
  dtest::Started fresh(1, 1, 16, 16);
  EXPECT_FLOAT_EQ(fresh.window->GetContourCoefficient(), 0.0f);
  EXPECT_FLOAT_EQ(fresh.window->GetTrackCoefficient(), 0.0f);
  EXPECT_FLOAT_EQ(fresh.window->GetArenaCoefficient(), 0.5f);
}

// What the engines hand over, against the window's frame of 16 x 16: a
// frame-sized track image, a frame-sized contour image whose rows lie in a
// wider image (gaps between them), and a video picture of 8 x 8 at the start
// of a frame-sized buffer whose rest is red. Each lands in its tile as it is:
// rows unsheared, nothing read past the picture.
TEST(Blend, TheEnginesPicturesReachTheirTilesAsTheyAre) {
  dtest::Started s(1, 1, 16, 16);
  ASSERT_EQ(s.start, 0);
  const uint32_t grey = dtest::Bgra(100, 100, 100), red = dtest::Bgra(250, 0, 0);
  // Video: 8 x 8 grey, then red for the rest of a 16 x 16 buffer.
  std::vector<uint32_t> video(16 * 16, red);
  std::fill(video.begin(), video.begin() + 64, grey);
  {
    std::lock_guard<platform::CriticalSection> guard(s.window->WindowLock());
    s.window->TakeFrame(0, reinterpret_cast<const uint8_t*>(video.data()), 8, 8);
  }
  s.Cycle(false);
  QImage shot = s.window->ReadComposite();
  EXPECT_EQ(shot.pixelColor(3, 3), QColor(100, 100, 100));
  EXPECT_EQ(shot.pixelColor(12, 3), QColor(0, 0, 0)) << "past the picture's rows";
  EXPECT_EQ(shot.pixelColor(3, 12), QColor(0, 0, 0)) << "past the picture's end";
  // Track: frame-sized, continuous; contour: the left 16 columns of a
  // 24-column image, its left half green, its right half blue.
  cv::Mat track(16, 16, CV_8UC4, cv::Scalar(0, 0, 0, 0));
  track(cv::Rect(0, 0, 4, 16)).setTo(cv::Scalar(0, 250, 0, 255));
  cv::Mat wide(16, 24, CV_8UC4, cv::Scalar(250, 0, 0, 255));
  wide(cv::Rect(0, 0, 8, 16)).setTo(cv::Scalar(0, 250, 0, 255));
  const cv::Mat contour = wide(cv::Rect(0, 0, 16, 16));
  ASSERT_FALSE(contour.isContinuous());
  {
    std::lock_guard<platform::CriticalSection> guard(s.window->WindowLock());
    s.window->UploadTrackLayer(0, track);
  }
  s.Cycle(false);
  shot = s.window->ReadComposite();
  EXPECT_EQ(shot.pixelColor(1, 12), QColor(0, 250, 0)) << "the track";
  {
    std::lock_guard<platform::CriticalSection> guard(s.window->WindowLock());
    s.window->UploadContourLayer(0, contour);
  }
  s.Cycle(false);
  shot = s.window->ReadComposite();
  for (int y : {0, 7, 15}) {
    EXPECT_EQ(shot.pixelColor(2, y), QColor(0, 250, 0)) << y;
    EXPECT_EQ(shot.pixelColor(13, y), QColor(0, 0, 250)) << y;
  }
}

// A cycle after one source's frame uploads and blends only that source's
// tiles: each tile shows its own source's latest picture at its own place
// in the grid, and the others keep theirs.
TEST(Blend, ASourcesFrameRedrawsItsOwnTileAndTheOthersKeepTheirs) {
  constexpr int kTile = 16;
  dtest::Started s(4, 2, kTile, kTile);
  ASSERT_EQ(s.start, 0) << s.boxes.Texts().join(" | ").toStdString();
  auto frame = [](int r, int g, int b) { return cv::Mat(kTile, kTile, CV_8UC4, cv::Scalar(b, g, r, 255)); };
  // View i lies in column i / 2 and row i % 2.
  auto centre = [&](int view) { return QPoint((view / 2) * kTile + kTile / 2, (view % 2) * kTile + kTile / 2); };
  QColor shown[4] = {QColor(200, 10, 10), QColor(10, 200, 10), QColor(10, 10, 200), QColor(200, 200, 10)};
  auto expectShown = [&](const char* step) {
    SCOPED_TRACE(step);
    const QImage img = s.window->ReadComposite();
    for (int v = 0; v < 4; ++v) {
      EXPECT_EQ(img.pixelColor(centre(v)), shown[v]) << "view " << v;
      // A tile's corners are its own, not a neighbour's rows.
      const QPoint c = centre(v);
      EXPECT_EQ(img.pixelColor(c.x() - kTile / 2, c.y() - kTile / 2), shown[v]) << "view " << v;
      EXPECT_EQ(img.pixelColor(c.x() + kTile / 2 - 1, c.y() + kTile / 2 - 1), shown[v]) << "view " << v;
    }
  };
  for (int v = 0; v < 4; ++v) {
    const cv::Mat f = frame(shown[v].red(), shown[v].green(), shown[v].blue());
    s.window->TakeFrame(v, f.data, f.cols, f.rows);
    s.Cycle(false);
  }
  expectShown("each source's first frame");
  const struct {
    const char* step;
    int view;
    QColor colour;
  } steps[] = {{"a frame of source 3", 2, QColor(90, 30, 160)},
               {"a frame of source 4", 3, QColor(30, 160, 90)},
               {"a frame of source 1", 0, QColor(160, 90, 30)}};
  for (const auto& st : steps) {
    shown[st.view] = st.colour;
    const cv::Mat f = frame(st.colour.red(), st.colour.green(), st.colour.blue());
    s.window->TakeFrame(st.view, f.data, f.cols, f.rows);
    s.Cycle(false);
    expectShown(st.step);
  }
  s.window->ClearViewVideo(1);
  shown[1] = QColor(0, 0, 0);
  s.Cycle(false);
  expectShown("source 2's video cleared");
}

}  // namespace

}  // namespace blend_test
