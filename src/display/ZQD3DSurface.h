// ZQD3DSurface: the surface of one video view. It shows its view's tile of
// the shared window's composite picture, scaled to its size with linear
// filtering. The window's device draws that picture at the surface's own
// size when the surface paints and its tile changed; the surface itself is
// an ordinary widget, so showing a camera frame costs the view's own pixels
// and never composes the rest of the main window again (a window holding an
// OpenGL widget is composed and presented whole on every repaint of any of
// its widgets, which on a software renderer costs many times the views).
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>

class ZQD3DWnd;

class ZQD3DSurface : public QWidget {
  Q_OBJECT
 public:
  explicit ZQD3DSurface(int viewIndex, QWidget* parent = nullptr);
  ~ZQD3DSurface() override;

  // One default surface format (compatibility profile, as the 3-D view
  // needs) and contexts that share their objects; before the application
  // object is made.
  static void PrepareApplication();

  int ViewIndex() const { return m_viewIndex; }
  // Set by the window when it registers or forgets this surface.
  void SetWindow(ZQD3DWnd* window);
  ZQD3DWnd* Window() const { return m_window; }
  // For tests: what the surface shows now, its tile of the composite at its
  // size (device pixels), black while there is none.
  QImage grabFramebuffer();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Brings the picture up to the composite and the size; false while the
  // window has nothing to show (the surface is black).
  bool RefreshPicture();

  const int m_viewIndex;
  ZQD3DWnd* m_window = nullptr;
  QImage m_picture;
  uint64_t m_pictureGeneration = 0;
};
