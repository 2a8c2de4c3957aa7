/*
 * Runs fixed-function OpenGL inside a Qt widget: Qt's initialise, resize and paint callbacks keep
 * the size, aspect and flags, then hand over to virtual hooks for state, projection and scene. The
 * display list methods and the information query also work outside a paint; they make the context
 * current when it is not, and give back only what they took. A list slot holding 0 is free, and
 * one list at most is open at a time. Text needs a font chosen first; its images are then cached
 * by colour and string and drawn at the raster position.
 */
#include "display/CGLViewBase.h"

#include <QFontMetrics>
#include <QOpenGLContext>
#include <QPainter>
#include <QSurfaceFormat>
#include <GL/gl.h>
#include <GL/glu.h>

namespace {
// A paint that reaches another view's paint (a nested event loop) draws nothing.
bool g_inDraw = false;

// glGetString gives null when no context is current or the name is not accepted, and building a
// QString must not hide that, hence the fallback text.
QString GLString(GLenum name) {
  const auto* s = reinterpret_cast<const char*>(glGetString(name));
  return s ? QString::fromLatin1(s) : QStringLiteral("Not Available");
}

QString GLUString(GLenum name) {
  const auto* s = reinterpret_cast<const char*>(gluGetString(name));
  return s ? QString::fromLatin1(s) : QStringLiteral("Not Available");
}
}  // namespace

CGLEnableView::CGLEnableView(QWidget* parent) : QOpenGLWidget(parent) {
  setCursor(Qt::SizeAllCursor);
  // During this constructor the virtual call inside reaches CGLEnableView's own GetPixelMode,
  // because the derived part does not exist yet. A derived view with another mode has to call
  // ApplyPixelFormat again before it is first shown.
  ApplyPixelFormat();
}

CGLEnableView::~CGLEnableView() {
  // The context outlives this part of the object: no late notice may reach it.
  if (QOpenGLContext* c = context()) disconnect(c, nullptr, this, nullptr);
  // Only the view lists are freed here. The derived part is already gone, so its
  // ReleaseGLResources can no longer be reached and a derived view must free its own objects in
  // its own destructor.
  if (MakeContextCurrent()) {
    DeleteViewListsNow();
    ReleaseContext();
  }
}

void CGLEnableView::ApplyPixelFormat() {
  int colour = 2, depth = 0;
  bool doubleBuffer = true;
  GetPixelMode(colour, depth, doubleBuffer);
  // The widget draws into an RGBA framebuffer object of 8 bits a component,
  // whatever the colour code asks: only depth and buffering reach the format.
  QSurfaceFormat f = QSurfaceFormat::defaultFormat();
  f.setRenderableType(QSurfaceFormat::OpenGL);
  f.setProfile(QSurfaceFormat::CompatibilityProfile);
  if (depth == 0)
    f.setDepthBufferSize(16);
  else if (depth == 1)
    f.setDepthBufferSize(32);
  // A depth code other than 0 or 1 keeps the default format's size, which is -1 when nobody set
  // it; this lifts it to 16.
  if (f.depthBufferSize() < 16) f.setDepthBufferSize(16);
  f.setSwapBehavior(doubleBuffer ? QSurfaceFormat::DoubleBuffer : QSurfaceFormat::SingleBuffer);
  setFormat(f);
}

// ---- hooks ----

void CGLEnableView::ResizeGL(int width, int height) {
  // Qt gives sizes in logical pixels while glViewport takes device pixels: 800 x 600 at a ratio of
  // 1.5 becomes 1200 x 900.
  const qreal dpr = devicePixelRatioF();
  glViewport(0, 0, GLsizei(width * dpr), GLsizei(height * dpr));
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(40.0, m_aspect, 0.1, 10.0);
  // The camera distance sits in the projection matrix, which leaves the modelview matrix free for
  // the scene. With near 0.1 and far 10, scene depths from z = 3.9 down to z = -6 are visible.
  glTranslatef(0.0f, 0.0f, -4.0f);
  glMatrixMode(GL_MODELVIEW);
}

void CGLEnableView::DrawScene() {
  glBegin(GL_LINES);
  glColor3f(1.0f, 0.0f, 0.0f);
  glVertex3f(0.0f, 0.0f, 0.0f), glVertex3f(1.0f, 0.0f, 0.0f);
  glVertex3f(1.0f, 0.0f, 0.0f), glVertex3f(0.9f, 0.1f, 0.0f);
  glVertex3f(1.0f, 0.0f, 0.0f), glVertex3f(0.9f, -0.1f, 0.0f);
  glColor3f(0.0f, 1.0f, 0.0f);
  glVertex3f(0.0f, 0.0f, 0.0f), glVertex3f(0.0f, 1.0f, 0.0f);
  glVertex3f(0.0f, 1.0f, 0.0f), glVertex3f(0.1f, 0.9f, 0.0f);
  glVertex3f(0.0f, 1.0f, 0.0f), glVertex3f(-0.1f, 0.9f, 0.0f);
  glColor3f(0.0f, 0.0f, 1.0f);
  glVertex3f(0.0f, 0.0f, 0.0f), glVertex3f(0.0f, 0.0f, 1.0f);
  glVertex3f(0.0f, 0.0f, 1.0f), glVertex3f(0.0f, 0.1f, 0.9f);
  glVertex3f(0.0f, 0.0f, 1.0f), glVertex3f(0.0f, -0.1f, 0.9f);
  glEnd();
}

void CGLEnableView::GetPixelMode(int& colour, int& depth, bool& doubleBuffer) const {
  colour = 2;
  depth = 0;
  doubleBuffer = true;
}

void CGLEnableView::InitGLState() {
  glEnable(GL_DEPTH_TEST);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClearDepth(1.0);
}

// ---- widget protocol ----

void CGLEnableView::initializeGL() {
  // A view moved to another window gets a new context: what lived in the old
  // one is freed while it is still current, and made again here.
  connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &CGLEnableView::OnContextGone,
          Qt::DirectConnection);
  // A list left open belonged to the former context. If the flag stayed set, BeginViewList would
  // refuse every new list.
  m_listOpen = false;
  m_madeCurrentByList = false;
  InitGLState();
  // A new context of a view that keeps its size gets no resize: the
  // projection is set here again.
  if (m_clientWidth > 0 && m_clientHeight > 0) ResizeGL(m_clientWidth, m_clientHeight);
}

void CGLEnableView::OnContextGone() {
  if (!MakeContextCurrent()) return;
  ReleaseGLResources();
  // Zeroing the slots matters as much as freeing the lists: an id kept from this context could
  // name nothing, or a different list, in the next one.
  DeleteViewListsNow();
  ReleaseContext();
}

void CGLEnableView::resizeGL(int w, int h) {
  // A minimised or collapsed pane keeps its last projection.
  if (w <= 0 || h <= 0) return;
  // Size and aspect are stored before the hook runs because ResizeGL reads m_aspect, and
  // initializeGL replays the stored size for a new context.
  m_clientWidth = w;
  m_clientHeight = h;
  m_aspect = double(w) / double(h);
  ResizeGL(w, h);
  update();
}

void CGLEnableView::paintGL() {
  if (g_inDraw) return;
  g_inDraw = true;
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  DrawScene();
  g_inDraw = false;
}

// ---- context ----

bool CGLEnableView::MakeContextCurrent() {
  if (!context()) return false;
  makeCurrent();
  // makeCurrent returns no result, so success is judged by which context is current afterwards.
  return QOpenGLContext::currentContext() == context();
}

void CGLEnableView::ReleaseContext() { doneCurrent(); }

bool CGLEnableView::IsContextCurrent() const {
  return context() && QOpenGLContext::currentContext() == context();
}

// ---- view display lists ----

bool CGLEnableView::BeginViewList() {
  // OpenGL does not allow one glNewList inside another, so a second list has to wait for
  // EndViewList.
  if (m_listOpen) return false;
  int slot = -1;
  for (int i = 0; i < kViewLists && slot < 0; ++i)
    if (m_viewLists[size_t(i)] == 0) slot = i;
  if (slot < 0) {
    qWarning("3-D view: all %d display list slots are taken; the list is not compiled", kViewLists);
    return false;
  }
  // This flag carries the ownership of the context over to EndViewList: the context is released
  // there only if this call made it current. A list compiled during a paint therefore leaves the
  // paint's context alone.
  m_madeCurrentByList = false;
  if (!IsContextCurrent()) {
    if (!MakeContextCurrent()) return false;
    m_madeCurrentByList = true;
  }
  // glGenLists returns 0 on failure, which is also the mark of a free slot, so the slot needs no
  // clean-up.
  m_viewLists[size_t(slot)] = glGenLists(1);
  if (m_viewLists[size_t(slot)] == 0) {
    if (m_madeCurrentByList) ReleaseContext();
    m_madeCurrentByList = false;
    return false;
  }
  m_listOpen = true;
  // GL_COMPILE records the caller's following GL calls without running them; they show when
  // CallViewLists runs.
  glNewList(m_viewLists[size_t(slot)], GL_COMPILE);
  return true;
}

void CGLEnableView::EndViewList() {
  if (!m_listOpen) return;
  glEndList();
  m_listOpen = false;
  // The release comes after glEndList, which still needs the context.
  if (m_madeCurrentByList) ReleaseContext();
  m_madeCurrentByList = false;
}

// Lists run in slot order, so later ones are drawn after earlier ones, and empty slots are
// skipped.
void CGLEnableView::CallViewLists() {
  const bool made = !IsContextCurrent();
  if (made && !MakeContextCurrent()) return;
  for (uint32_t id : m_viewLists)
    if (id) glCallList(id);
  if (made) ReleaseContext();
}

void CGLEnableView::DeleteViewLists() {
  const bool made = !IsContextCurrent();
  if (made && !MakeContextCurrent()) {
    // No context: the lists went with it.
    m_viewLists.fill(0);
    return;
  }
  DeleteViewListsNow();
  if (made) ReleaseContext();
}

// The caller must have made the context current, as the ids mean nothing outside it.
void CGLEnableView::DeleteViewListsNow() {
  for (uint32_t& id : m_viewLists)
    if (id) {
      glDeleteLists(id, 1);
      id = 0;
    }
}

int CGLEnableView::CountViewLists() const {
  int n = 0;
  for (uint32_t id : m_viewLists) n += id ? 1 : 0;
  return n;
}

// ---- text ----

bool CGLEnableView::CreateBitmapFontLists(const QString& faceName, int height, bool bold, bool italic) {
  m_font = QFont(faceName);
  m_font.setPixelSize(height > 0 ? height : 12);
  m_font.setBold(bold);
  m_font.setItalic(italic);
  // Bitmap glyphs: every pixel on or off.
  m_font.setStyleStrategy(QFont::NoAntialias);
  const QFontMetrics metrics(m_font);
  m_fontAscent = metrics.ascent();
  m_fontDescent = metrics.descent();
  // The cache key holds colour and text but not the font, so images in the former font must be
  // dropped here.
  m_glyphCache.clear();
  m_hasFont = true;
  return true;
}

// The returned reference points into the cache and holds only until the next insertion or clear.
// The colour name has a fixed length (#AARRGGBB), so colour and text cannot run together into the
// same key for two different pairs.
const QImage& CGLEnableView::GlyphImage(const QString& text, const QColor& colour) {
  const QString key = colour.name(QColor::HexArgb) + text;
  auto it = m_glyphCache.find(key);
  if (it != m_glyphCache.end()) return *it;
  const QFontMetrics metrics(m_font);
  QImage image(std::max(1, metrics.horizontalAdvance(text)), std::max(1, m_fontAscent + m_fontDescent),
               QImage::Format_RGBA8888);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setFont(m_font);
    p.setPen(colour);
    p.drawText(0, m_fontAscent, text);
  }
  // OpenGL rows run bottom-up.
  return *m_glyphCache.insert(key, image.mirrored(false, true));
}

void CGLEnableView::DrawBitmapText(const QString& text) {
  if (!m_hasFont || text.isEmpty()) return;
  GLboolean valid = GL_FALSE;
  // The position is invalid when glRasterPos was given a clipped point; the whole text is then
  // left out, even if part of it would reach into the view.
  glGetBooleanv(GL_CURRENT_RASTER_POSITION_VALID, &valid);
  if (!valid) return;
  GLfloat c[4] = {1, 1, 1, 1};
  // The raster colour is latched by glRasterPos, so a caller has to set the colour before the
  // position.
  glGetFloatv(GL_CURRENT_RASTER_COLOR, c);
  const QImage& image =
      GlyphImage(text, QColor::fromRgbF(std::clamp(c[0], 0.0f, 1.0f), std::clamp(c[1], 0.0f, 1.0f),
                                        std::clamp(c[2], 0.0f, 1.0f)));
  // GL_CURRENT_BIT is not saved, so the raster position moved below survives the pop.
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_PIXEL_MODE_BIT);
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  // Transparent background pixels fail this test, so the scene stays visible between the strokes.
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.5f);
  glPixelZoom(1.0f, 1.0f);
  // Pixels of four bytes make each image row a multiple of 4, which matches this alignment without
  // padding.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  // The raster position is the text's baseline origin, as bitmap glyphs
  // place it; the image starts at its lowest row.
  glBitmap(0, 0, 0, 0, 0.0f, float(-m_fontDescent), nullptr);
  glDrawPixels(image.width(), image.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.constBits());
  // A glBitmap of size 0 only moves the raster position. With a width of 40 and a descent of 3,
  // the text starts 3 pixels below the baseline and the net move is (40, 0), so a following call
  // continues on the same line.
  glBitmap(0, 0, 0, 0, float(image.width()), float(m_fontDescent), nullptr);
  glPopClientAttrib();
  glPopAttrib();
}

// ---- information ----

bool CGLEnableView::QueryGLInfo(GLInfo& info) {
  const bool made = !IsContextCurrent();
  if (made && !MakeContextCurrent()) return false;
  info.vendor = GLString(GL_VENDOR);
  info.renderer = GLString(GL_RENDERER);
  info.version = GLString(GL_VERSION);
  info.extensions = GLString(GL_EXTENSIONS);
  info.gluVersion = GLUString(GLU_VERSION);
  info.gluExtensions = GLUString(GLU_EXTENSIONS);
  // A software rasterizer is what the generic pixel formats stood for.
  const QString r = info.renderer.toLower();
  const bool software = r.contains(QLatin1String("llvmpipe")) || r.contains(QLatin1String("softpipe")) ||
                        r.contains(QLatin1String("swrast")) || r.contains(QLatin1String("software"));
  info.acceleration =
      software ? QStringLiteral("Not Accelerated (Software)") : QStringLiteral("Fully Accelerated (ICD)");
  // A name the context does not accept leaves v at 0 and raises a GL error, which the loop at the
  // end clears.
  auto geti = [](GLenum name) {
    GLint v = 0;
    glGetIntegerv(name, &v);
    return int32_t(v);
  };
  info.maxLights = geti(GL_MAX_LIGHTS);
  info.maxClipPlanes = geti(GL_MAX_CLIP_PLANES);
  info.maxModelViewStack = geti(GL_MAX_MODELVIEW_STACK_DEPTH);
  info.maxProjectionStack = geti(GL_MAX_PROJECTION_STACK_DEPTH);
  info.maxTextureStack = geti(GL_MAX_TEXTURE_STACK_DEPTH);
  info.maxNameStack = geti(GL_MAX_NAME_STACK_DEPTH);
  info.maxAttribStack = geti(GL_MAX_ATTRIB_STACK_DEPTH);
  info.maxTextureSize = geti(GL_MAX_TEXTURE_SIZE);
  info.maxListNesting = geti(GL_MAX_LIST_NESTING);
  info.maxEvalOrder = geti(GL_MAX_EVAL_ORDER);
  GLint vp[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, vp);
  info.maxViewport[0] = vp[0];
  info.maxViewport[1] = vp[1];
  info.auxBuffers = geti(GL_AUX_BUFFERS);
  glGetFloatv(GL_POINT_SIZE_RANGE, info.pointSizeRange);
  glGetFloatv(GL_POINT_SIZE_GRANULARITY, &info.pointSizeGranularity);
  glGetFloatv(GL_LINE_WIDTH_RANGE, info.lineWidthRange);
  glGetFloatv(GL_LINE_WIDTH_GRANULARITY, &info.lineWidthGranularity);
  info.redBits = geti(GL_RED_BITS);
  info.greenBits = geti(GL_GREEN_BITS);
  info.blueBits = geti(GL_BLUE_BITS);
  info.alphaBits = geti(GL_ALPHA_BITS);
  info.depthBits = geti(GL_DEPTH_BITS);
  info.stencilBits = geti(GL_STENCIL_BITS);
  // glGetError hands out one recorded error per call, so it is repeated until none is left;
  // otherwise a later check would report errors of these queries.
  while (glGetError() != GL_NO_ERROR) {
  }
  if (made) ReleaseContext();
  return true;
}
