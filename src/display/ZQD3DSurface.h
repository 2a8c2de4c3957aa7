// ZQD3DSurface: the surface of one video view. It draws its view's tile of
// the shared window's composite picture, scaled to its size with linear
// filtering. A new context (the pane floated or docked again) makes the
// window upload every layer again.
#pragma once

#include <QOpenGLWidget>
#include <memory>

class QOpenGLShaderProgram;
class ZQD3DWnd;

class ZQD3DSurface : public QOpenGLWidget {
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
  void SetWindow(ZQD3DWnd* window) { m_window = window; }
  ZQD3DWnd* Window() const { return m_window; }
  // How many contexts this surface has had.
  int ContextCount() const { return m_contextCount; }

 protected:
  void initializeGL() override;
  void paintGL() override;

 private:
  void ReleaseProgram();

  const int m_viewIndex;
  ZQD3DWnd* m_window = nullptr;
  std::unique_ptr<QOpenGLShaderProgram> m_program;
  int m_contextCount = 0;
  int m_paintCount = 0;
};
