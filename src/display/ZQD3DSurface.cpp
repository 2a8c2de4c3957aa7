/*
 * Paints one view from a cached picture that the window draws on request. Painting and grabbing
 * both go through RefreshPicture, which compares the tile's generation and the size in device
 * pixels with those of the cache and asks for a new drawing only when one differs. The window sets
 * and clears the surface's pointer to it.
 */
#include "display/ZQD3DSurface.h"

#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QSurfaceFormat>

#include "display/SharedVideoWindow.h"
#include "display/ZQD3DWnd.h"

ZQD3DSurface::ZQD3DSurface(int viewIndex, QWidget* parent) : QWidget(parent), m_viewIndex(viewIndex) {
  // The picture covers the whole surface (or black does): nothing below it
  // is painted first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
}

void ZQD3DSurface::PrepareApplication() {
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setRedBufferSize(8);
  format.setGreenBufferSize(8);
  format.setBlueBufferSize(8);
  format.setAlphaBufferSize(8);
  QSurfaceFormat::setDefaultFormat(format);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

// A window destroyed earlier has already cleared m_window, so no call reaches a deleted object.
// Detaching from the shared window may delete it, if this was its last view.
ZQD3DSurface::~ZQD3DSurface() {
  if (m_window) {
    if (m_window == GetSharedVideoWindow())
      display::DetachVideoView(this);
    else
      m_window->SetViewWindow(m_viewIndex, nullptr);
  }
}

// Each window counts its own generations, so a number kept from the old window could match by
// chance and show a stale picture.
void ZQD3DSurface::SetWindow(ZQD3DWnd* window) {
  if (window == m_window) return;
  m_window = window;
  m_picture = QImage();
  m_pictureGeneration = 0;
}

bool ZQD3DSurface::RefreshPicture() {
  if (!m_window) return false;
  const qreal dpr = devicePixelRatioF();
  const QSize size(int(width() * dpr), int(height() * dpr));
  const uint64_t generation = m_window->TileGeneration(m_viewIndex);
  if (size.isEmpty()) return false;
  // Nothing composed yet (a new device): the last picture stays meanwhile.
  if (generation == 0) return !m_picture.isNull() && m_picture.size() == size;
  if (generation == m_pictureGeneration && m_picture.size() == size) return true;
  if (!m_window->DrawViewPicture(m_viewIndex, size, &m_picture)) {
    m_picture = QImage();
    m_pictureGeneration = 0;
    return false;
  }
  // Set after the drawing, which may have replaced the image with a new one.
  m_picture.setDevicePixelRatio(dpr);
  m_pictureGeneration = generation;
  return true;
}

void ZQD3DSurface::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // The source rectangle is in image pixels: at ratio 2, an exposed area of 30 x 40 at (10, 20)
  // reads 60 x 80 at (20, 40).
  if (RefreshPicture())
    painter.drawImage(event->rect().topLeft(), m_picture,
                      QRectF(QPointF(event->rect().topLeft()) * m_picture.devicePixelRatio(),
                             QSizeF(event->rect().size()) * m_picture.devicePixelRatio()));
  else
    painter.fillRect(event->rect(), Qt::black);
}

QImage ZQD3DSurface::grabFramebuffer() {
  if (RefreshPicture()) {
    QImage copy = m_picture.copy();
    copy.setDevicePixelRatio(1.0);
    return copy;
  }
  const qreal dpr = devicePixelRatioF();
  // At least one pixel each way, since a QImage of zero size would be null.
  QImage black(std::max(1, int(width() * dpr)), std::max(1, int(height() * dpr)), QImage::Format_RGB32);
  black.fill(Qt::black);
  return black;
}
