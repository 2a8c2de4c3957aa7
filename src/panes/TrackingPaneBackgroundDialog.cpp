/*
 * Shows a background frame stretched over a dialog sized from the screen. A raw frame is converted
 * once, when it is set, and painting only scales the stored image, or draws a grey notice if
 * conversion gave none.
 */
#include "panes/TrackingPaneBackgroundDialog.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QStyle>

CShowBgrImageDialog::CShowBgrImageDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Background Image"));
  // Half the screen wide, with the frame's 4:3 below the caption, at the
  // screen's top left inside the window frame.
  const QScreen* screen = QGuiApplication::primaryScreen();
  // On a 1920 pixel wide screen w is 960 and the picture area 720 high; without a screen, 640 by
  // 480.
  const int w = screen ? int(screen->geometry().width() * 0.5) : 640;
  const int caption = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
  const int border = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
  resize(w, caption + int(w * 0.75));
  if (screen) move(screen->geometry().topLeft() + QPoint(border, caption));
}

QImage CShowBgrImageDialog::ImageFromBgr(const uint8_t* bgr, size_t bytes, int width, int height) {
  // Limits are checked before multiplying, so the byte count can't overflow.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return QImage();
  if (bytes != size_t(width) * size_t(height) * 3) return QImage();
  return ImageFromBgr(bgr, width, height);
}

QImage CShowBgrImageDialog::ImageFromBgr(const uint8_t* bgr, int width, int height) {
  if (!bgr || width <= 0 || height <= 0) return QImage();
  QImage image(width, height, QImage::Format_RGB888);
  const size_t stride = size_t(width) * 3;
  for (int y = 0; y < height; ++y) {
    // Flips the rows: at height 480, image row 0 reads source row 479.
    const uint8_t* src = bgr + size_t(height - 1 - y) * stride;
    // QImage pads lines to 4 bytes, so each is addressed through scanLine.
    uint8_t* dst = image.scanLine(y);
    for (int x = 0; x < width; ++x) {
      dst[3 * x] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x];
    }
  }
  return image;
}

void CShowBgrImageDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!m_image.isNull()) {
    p.drawImage(rect(), m_image);
    return;
  }
  p.fillRect(rect(), QColor(128, 128, 128));
  p.setPen(QColor(192, 192, 192));
  p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, NotReadyText());
}

void CShowBgrImageDialog::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  // The picture scales with the dialog, so all of it is repainted.
  update();
}
