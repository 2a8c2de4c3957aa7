#include "display/ZQD3DSurface.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>

#include "display/LayerTiles.h"
#include "display/SharedVideoWindow.h"
#include "display/ZQD3DWnd.h"

namespace {
constexpr const char* kVertexShader = R"(#version 120
attribute vec2 position;
attribute vec2 texCoord;
varying vec2 uv;
void main() {
  uv = texCoord;
  gl_Position = vec4(position, 0.0, 1.0);
})";
// The composite keeps the layers' byte order (blue, green, red, alpha).
constexpr const char* kFragmentShader = R"(#version 120
uniform sampler2D composite;
varying vec2 uv;
void main() {
  vec4 t = texture2D(composite, uv);
  gl_FragColor = vec4(t.b, t.g, t.r, 1.0);
})";
}  // namespace

ZQD3DSurface::ZQD3DSurface(int viewIndex, QWidget* parent) : QOpenGLWidget(parent), m_viewIndex(viewIndex) {}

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

ZQD3DSurface::~ZQD3DSurface() {
  if (m_window) {
    if (m_window == GetSharedVideoWindow())
      display::DetachVideoView(this);
    else
      m_window->SetViewWindow(m_viewIndex, nullptr);
  }
  makeCurrent();
  ReleaseProgram();
  doneCurrent();
}

void ZQD3DSurface::ReleaseProgram() { m_program.reset(); }

void ZQD3DSurface::initializeGL() {
  ReleaseProgram();
  // A new context shares the old one's objects, so the old program can be
  // released with the new one current.
  m_program = std::make_unique<QOpenGLShaderProgram>();
  m_program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader);
  m_program->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader);
  m_program->bindAttributeLocation("position", 0);
  m_program->bindAttributeLocation("texCoord", 1);
  if (!m_program->link()) m_program.reset();
  if (++m_contextCount > 1 && m_window) m_window->OnSurfaceContextRecreated(m_viewIndex);
}

void ZQD3DSurface::paintGL() {
  ++m_paintCount;
  QOpenGLFunctions* f = context()->functions();
  f->glClearColor(0, 0, 0, 1);
  f->glClear(GL_COLOR_BUFFER_BIT);
  const unsigned texture = m_window ? m_window->CompositeTexture() : 0;
  if (!texture || !m_program) return;
  const int wc = m_window->GetCompositeWidth(), hc = m_window->GetCompositeHeight();
  if (wc <= 0 || hc <= 0) return;
  const display::TileRect r =
      display::TileRectOf(m_viewIndex, m_window->GetRows(), m_window->GetTileWidth(), m_window->GetTileHeight());
  const float u0 = float(r.left) / float(wc), u1 = float(r.right + 1) / float(wc);
  const float v0 = float(r.top) / float(hc), v1 = float(r.bottom + 1) / float(hc);
  // Composite row 0 is the picture's top row.
  const GLfloat position[] = {-1, 1, 1, 1, -1, -1, 1, -1};
  const GLfloat texCoord[] = {u0, v0, u1, v0, u0, v1, u1, v1};
  const qreal dpr = devicePixelRatioF();
  f->glViewport(0, 0, GLsizei(width() * dpr), GLsizei(height() * dpr));
  m_program->bind();
  f->glActiveTexture(GL_TEXTURE0);
  f->glBindTexture(GL_TEXTURE_2D, texture);
  m_program->setUniformValue("composite", 0);
  m_program->enableAttributeArray(0);
  m_program->enableAttributeArray(1);
  m_program->setAttributeArray(0, GL_FLOAT, position, 2);
  m_program->setAttributeArray(1, GL_FLOAT, texCoord, 2);
  f->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  m_program->disableAttributeArray(0);
  m_program->disableAttributeArray(1);
  f->glBindTexture(GL_TEXTURE_2D, 0);
  m_program->release();
}
