// How the video views were drawn before they became pictures of their own
// size: the blend of the four layers over the whole composite (every texel
// sampled at its centre, the composite cleared to white first) and a view as
// an OpenGL widget drawing its tile of the composite scaled with linear
// filtering, which the toolkit then composed into its window. The tests hold
// what the program shows now against these, pixel for pixel.
#pragma once

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>
#include <array>
#include <memory>

namespace previous {

constexpr const char* kQuadVertexShader = R"(#version 120
attribute vec2 position;
attribute vec2 texCoord;
varying vec2 Stage;
void main() {
  Stage = texCoord;
  gl_Position = vec4(position, 0.0, 1.0);
})";

constexpr const char* kBlendShader = R"(#version 120
uniform sampler2D m_pStageTexture;
uniform sampler2D m_pTrTexture;
uniform sampler2D m_pArenaTexture;
uniform sampler2D m_pContTexture;
uniform float m_fCoeffCont;
uniform float m_fCoeffAr;
uniform float m_fCoeffTr;
varying vec2 Stage;
bool Present(vec4 c) { return any(notEqual(c.rgb, vec3(0.0))); }
void main() {
  vec4 s = texture2D(m_pStageTexture, Stage);
  vec4 t = texture2D(m_pTrTexture, Stage);
  vec4 a = texture2D(m_pArenaTexture, Stage);
  vec4 c = texture2D(m_pContTexture, Stage);
  vec4 o = s;
  if (Present(a)) o = o * m_fCoeffAr + a * (1.0 - m_fCoeffAr);
  if (Present(t)) o = o * m_fCoeffTr + t * (1.0 - m_fCoeffTr);
  if (Present(c)) o = o * m_fCoeffCont + c * (1.0 - m_fCoeffCont);
  gl_FragColor = o;
})";

constexpr const char* kViewVertexShader = R"(#version 120
attribute vec2 position;
attribute vec2 texCoord;
varying vec2 uv;
void main() {
  uv = texCoord;
  gl_Position = vec4(position, 0.0, 1.0);
})";
constexpr const char* kViewFragmentShader = R"(#version 120
uniform sampler2D composite;
varying vec2 uv;
void main() {
  vec4 t = texture2D(composite, uv);
  gl_FragColor = vec4(t.b, t.g, t.r, 1.0);
})";

// Pixels that differ between two pictures (all of them, and one more, when
// their sizes differ); alpha is not compared.
inline int CountDifferent(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return a.width() * a.height() + 1;
  const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  int n = 0;
  for (int row = 0; row < x.height(); ++row)
    for (int col = 0; col < x.width(); ++col) n += (x.pixel(col, row) & 0xFFFFFFu) != (y.pixel(col, row) & 0xFFFFFFu);
  return n;
}

// The composite the previous blend made of the four layer pictures (video,
// track, arena, contour as ZQD3DWnd::ReadLayer gives them), read back as
// ZQD3DWnd::ReadComposite reads it. Needs the interface thread.
inline QImage Blend(const std::array<QImage, 4>& layers, float kCont, float kTr, float kAr) {
  const int w = layers[0].width(), h = layers[0].height();
  QOffscreenSurface surface;
  surface.setFormat(QOpenGLContext::globalShareContext()->format());
  surface.create();
  QOpenGLContext context;
  context.setFormat(QOpenGLContext::globalShareContext()->format());
  context.setShareContext(QOpenGLContext::globalShareContext());
  if (!context.create() || !context.makeCurrent(&surface)) return QImage();
  QOpenGLFunctions* f = context.functions();
  QImage out;
  {
    GLuint textures[4];
    f->glGenTextures(4, textures);
    for (int i = 0; i < 4; ++i) {
      f->glBindTexture(GL_TEXTURE_2D, textures[i]);
      f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      const QImage picture = layers[size_t(i)].convertToFormat(QImage::Format_ARGB32);
      f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, picture.constBits());
    }
    QOpenGLFramebufferObject fbo(w, h, QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D, GL_RGBA8);
    QOpenGLShaderProgram program;
    program.addShaderFromSourceCode(QOpenGLShader::Vertex, kQuadVertexShader);
    program.addShaderFromSourceCode(QOpenGLShader::Fragment, kBlendShader);
    program.bindAttributeLocation("position", 0);
    program.bindAttributeLocation("texCoord", 1);
    program.link();
    fbo.bind();
    f->glViewport(0, 0, w, h);
    f->glDisable(GL_DEPTH_TEST);
    f->glDisable(GL_BLEND);
    f->glClearColor(1, 1, 1, 1);
    program.bind();
    program.setUniformValue("m_pStageTexture", 0);
    program.setUniformValue("m_pTrTexture", 1);
    program.setUniformValue("m_pArenaTexture", 2);
    program.setUniformValue("m_pContTexture", 3);
    program.setUniformValue("m_fCoeffCont", kCont);
    program.setUniformValue("m_fCoeffTr", kTr);
    program.setUniformValue("m_fCoeffAr", kAr);
    for (int i = 0; i < 4; ++i) {
      f->glActiveTexture(GLenum(GL_TEXTURE0 + i));
      f->glBindTexture(GL_TEXTURE_2D, textures[i]);
    }
    static const GLfloat position[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    static const GLfloat texCoord[] = {0, 0, 1, 0, 0, 1, 1, 1};
    program.enableAttributeArray(0);
    program.enableAttributeArray(1);
    program.setAttributeArray(0, GL_FLOAT, position, 2);
    program.setAttributeArray(1, GL_FLOAT, texCoord, 2);
    f->glClear(GL_COLOR_BUFFER_BIT);
    f->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    program.disableAttributeArray(0);
    program.disableAttributeArray(1);
    program.release();
    out = QImage(w, h, QImage::Format_ARGB32);
    f->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    f->glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.bits());
    fbo.release();
    for (int i = 3; i >= 0; --i) {
      f->glActiveTexture(GLenum(GL_TEXTURE0 + i));
      f->glBindTexture(GL_TEXTURE_2D, 0);
    }
    f->glDeleteTextures(4, textures);
  }
  context.doneCurrent();
  for (int y = 0; y < out.height(); ++y) {
    uint8_t* row = out.scanLine(y);
    for (int x = 0; x < out.width(); ++x) row[x * 4 + 3] = 255;
  }
  return out;
}

// A view as it was: an OpenGL widget drawing tile `view` of the composite
// texture `texture` (R x R tiles of W x H) over its whole size.
class ViewWidget : public QOpenGLWidget {
 public:
  ViewWidget(unsigned texture, int view, int rows, int tileWidth, int tileHeight)
      : m_texture(texture), m_view(view), m_rows(rows), m_tileWidth(tileWidth), m_tileHeight(tileHeight) {}
  ~ViewWidget() override {
    makeCurrent();
    m_program.reset();
    doneCurrent();
  }

 protected:
  void initializeGL() override {
    m_program = std::make_unique<QOpenGLShaderProgram>();
    m_program->addShaderFromSourceCode(QOpenGLShader::Vertex, kViewVertexShader);
    m_program->addShaderFromSourceCode(QOpenGLShader::Fragment, kViewFragmentShader);
    m_program->bindAttributeLocation("position", 0);
    m_program->bindAttributeLocation("texCoord", 1);
    m_program->link();
  }
  void paintGL() override {
    QOpenGLFunctions* f = context()->functions();
    f->glClearColor(0, 0, 0, 1);
    f->glClear(GL_COLOR_BUFFER_BIT);
    const int wc = m_tileWidth * m_rows, hc = m_tileHeight * m_rows;
    const int left = m_tileWidth * (m_view / m_rows), top = m_tileHeight * (m_view % m_rows);
    const float u0 = float(left) / float(wc), u1 = float(left + m_tileWidth) / float(wc);
    const float v0 = float(top) / float(hc), v1 = float(top + m_tileHeight) / float(hc);
    const GLfloat position[] = {-1, 1, 1, 1, -1, -1, 1, -1};
    const GLfloat texCoord[] = {u0, v0, u1, v0, u0, v1, u1, v1};
    const qreal dpr = devicePixelRatioF();
    f->glViewport(0, 0, GLsizei(width() * dpr), GLsizei(height() * dpr));
    m_program->bind();
    f->glActiveTexture(GL_TEXTURE0);
    f->glBindTexture(GL_TEXTURE_2D, m_texture);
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

 private:
  unsigned m_texture;
  int m_view, m_rows, m_tileWidth, m_tileHeight;
  std::unique_ptr<QOpenGLShaderProgram> m_program;
};

}  // namespace previous
