// The background image dialog: a source's image stretched over the whole
// dialog, a grey area with its light-grey text without one, and only
// buffers of a frame's size made into an image.
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <gtest/gtest.h>

#include "panes/TrackingPaneBackgroundDialog.h"

namespace {

int CountOf(const QImage& image, QRgb colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == colour;
  return n;
}

}  // namespace

TEST(BackgroundImageDialog, WithoutAnImageAGreyAreaSaysSoAtAnySize) {
  CShowBgrImageDialog dlg;
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const int w = int(screen->geometry().width() * 0.5);
  const int caption = dlg.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &dlg);
  EXPECT_EQ(dlg.width(), w);
  EXPECT_EQ(dlg.height(), caption + int(w * 0.75));
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Background Image"));
  for (QSize size : {QSize(270, 201), QSize(600, 120)}) {
    SCOPED_TRACE(size.width());
    dlg.resize(size);
    const QImage shot = dlg.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot.pixel(0, 0), qRgb(128, 128, 128));
    EXPECT_EQ(shot.pixel(shot.width() - 1, shot.height() - 1), qRgb(128, 128, 128));
    // The text, light grey, on one line through the middle.
    const QImage middle = shot.copy(0, shot.height() / 2 - 10, shot.width(), 20);
    EXPECT_GT(CountOf(middle, qRgb(192, 192, 192)), 0);
    EXPECT_EQ(CountOf(shot.copy(0, 0, shot.width(), shot.height() / 4), qRgb(192, 192, 192)), 0);
  }
  EXPECT_EQ(CShowBgrImageDialog::NotReadyText(), QStringLiteral("Backround image is not ready."));
}

TEST(BackgroundImageDialog, TheImageIsStretchedOverTheWholeDialog) {
  // 2 x 2 pixels, rows bottom-up: the bottom row blue, red; the top row green, white.
  const uint8_t bgr[] = {255, 0, 0, 0, 0, 255, 0, 255, 0, 255, 255, 255};
  CShowBgrImageDialog dlg;
  dlg.SetImage(CShowBgrImageDialog::ImageFromBgr(bgr, sizeof bgr, 2, 2));
  ASSERT_FALSE(dlg.GetImage().isNull());
  dlg.resize(400, 300);
  const QImage shot = dlg.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(shot.pixel(10, 10), qRgb(0, 255, 0));
  EXPECT_EQ(shot.pixel(390, 10), qRgb(255, 255, 255));
  EXPECT_EQ(shot.pixel(10, 290), qRgb(0, 0, 255));
  EXPECT_EQ(shot.pixel(390, 290), qRgb(255, 0, 0));
  EXPECT_EQ(CountOf(shot, qRgb(128, 128, 128)), 0);
}

TEST(BackgroundImageDialog, OnlyABufferOfTheFramesSizeBecomesAnImage) {
  std::vector<uint8_t> pixels(size_t(64) * 48 * 3, 9);
  struct Case {
    const char* name;
    size_t bytes;
    int w, h;
    bool image;
  };
  const Case cases[] = {
      {"64 x 48", pixels.size(), 64, 48, true},
      {"one byte short", pixels.size() - 1, 64, 48, false},
      {"a byte more", pixels.size() + 1, 64, 48, false},
      {"no width", 0, 0, 48, false},
      {"negative height", pixels.size(), 64, -48, false},
      {"wider than any frame", size_t(16385) * 1 * 3, 16385, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the first bytes the size claims are ever read.
    std::vector<uint8_t> buffer(std::max(c.bytes, pixels.size()), 9);
    EXPECT_EQ(!CShowBgrImageDialog::ImageFromBgr(buffer.data(), c.bytes, c.w, c.h).isNull(), c.image);
  }
}
