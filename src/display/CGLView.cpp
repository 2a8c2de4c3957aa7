/*
 * Draws the 3-D scene: axes, marker spheres, trajectories and connecting lines, turned by an
 * arcball and scaled by a zoom matrix. Points come either from the live output of CMetr3D or from
 * the stored frame ShowFrame picked, and stored data wins when both are switched on. Axes and
 * trajectories are compiled into display lists that belong to the GL context, so they are built
 * and deleted with it current. Input handlers change the ball or the zoom and ask for a repaint.
 */
#include "display/CGLView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <GL/gl.h>
#include <GL/glu.h>
#include <algorithm>
#include <array>

#include "calib3d/CMetr3D.h"
#include "platform/Lock.h"
#include "tracking/ZQM_VisualizStruct.h"
#include "video/VideoSourceTable.h"

namespace {
CGLView* g_glView = nullptr;
float g_currentZoom = 1.0f;
// Point coordinates are multiplied by this before drawing, so 250 lands at 0.25 in the scene.
constexpr float kToMetres = 1.0f / 1000.0f;
}  // namespace

CGLView* GetGLView() { return g_glView; }
void SetGLView(CGLView* view) { g_glView = view; }

// ---- DisplayList ----

void DisplayList::Begin() {
  // The id is made once and reused, so a second Begin replaces the list's content. With
  // m_pushState set the commands are also drawn while they are compiled.
  if (m_id == 0) m_id = glGenLists(1);
  if (m_id) glNewList(m_id, m_pushState ? GL_COMPILE_AND_EXECUTE : GL_COMPILE);
}

// GL_LIST_INDEX names the list being compiled, or 0 for none. The comparison keeps End from
// closing another list, or from calling glEndList when none is open, which is a GL error.
void DisplayList::End() {
  GLint compiling = 0;
  glGetIntegerv(GL_LIST_INDEX, &compiling);
  if (m_id && GLuint(compiling) == m_id) glEndList();
}

void DisplayList::Call() const {
  if (!m_id) return;
  // Saves matrix and attributes so that colours or transforms set inside the list do not reach
  // whatever is drawn next.
  if (m_pushState) {
    glPushMatrix();
    glPushAttrib(GL_ALL_ATTRIB_BITS);
  }
  glCallList(m_id);
  if (m_pushState) {
    glPopAttrib();
    glPopMatrix();
  }
}

// Resetting the id to 0 turns Call into a no-op and lets Begin make a new list.
void DisplayList::Delete() {
  if (m_id) glDeleteLists(m_id, 1);
  m_id = 0;
}

// ---- CGLView ----

CGLView::CGLView(QWidget* parent) : CGLEnableView(parent) {
  m_ball.SetupFor3DView();
  // The values the settings gave before this view existed.
  m_sphereRadius = g_VisualizStruct3D.pointSize;
  m_connectionWidth = g_VisualizStruct3D.connectionsWidth;
  // The first scale; kept across a new context (float or dock).
  std::fill(std::begin(m_zoomMatrix), std::end(m_zoomMatrix), 0.0f);
  // Elements 0, 5 and 10 are the x, y and z scale of the 4 by 4 matrix; equal values keep the
  // scene's proportions.
  m_zoomMatrix[0] = m_zoomMatrix[5] = m_zoomMatrix[10] = 0.8f;
  m_zoomMatrix[15] = 1.0f;
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  ApplyPixelFormat();
}

// The global pointer is cleared only if it still names this view, so a view registered later
// stays. GL objects can be deleted only with the context current, hence the check before the
// release.
CGLView::~CGLView() {
  if (g_glView == this) g_glView = nullptr;
  if (MakeContextCurrent()) {
    ReleaseGLResources();
    ReleaseContext();
  }
}

float CGLView::GetCurrentZoom() { return g_currentZoom; }
// Stores the number alone. The matrix is left as it is, and the next wheel step counts from this
// value.
void CGLView::SetCurrentZoom(float z) { g_currentZoom = z; }

void CGLView::GetPixelMode(int& colour, int& depth, bool& doubleBuffer) const {
  colour = 1;
  depth = 0;
  doubleBuffer = true;
}

// Every handle is reset along with its deletion, so InitGLState can build the objects anew in
// another context. Clearing m_axesBuilt stops DrawScene from calling the deleted axis lists.
void CGLView::ReleaseGLResources() {
  DeleteTrajectories();
  if (m_quadric) gluDeleteQuadric(m_quadric);
  m_quadric = nullptr;
  if (m_ball.ballList) glDeleteLists(m_ball.ballList, 1);
  m_ball.ForgetDisplayList();
  DeleteViewLists();
  m_axesBuilt = false;
}

void CGLView::InitGLState() {
  glEnable(GL_DEPTH_TEST);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClearDepth(1.0);
  BuildAxesForSourceMode();
  CreateBitmapFontLists(QStringLiteral("Arial"), 25, false, false);
  if (!m_quadric) {
    m_quadric = gluNewQuadric();
    if (m_quadric) gluQuadricDrawStyle(m_quadric, GLU_FILL);
  }
  BuildTrajectories();
}

void CGLView::ResizeGL(int width, int height) {
  m_ball.windowWidth = float(width);
  m_ball.windowHeight = float(height);
  CGLEnableView::ResizeGL(width, height);
}

// ---- scene ----

void CGLView::ShowFrame(int32_t i) {
  const CMetr3D* metr = GetMetr3D();
  if (!metr || !metr->IsDataLoaded() || i < 0) return;
  // An index beyond either count is ignored and the current frame stays.
  if (i >= metr->GetFrameCount() || size_t(i) >= metr->GetStoredFrames().size()) return;
  m_currentFrame = i;
  // Draws before returning; update() would merge quick steps through the frames into one repaint.
  repaint();
}

// With both flags on, DrawScene takes the stored branch, so live points appear only after stored
// data is switched off.
void CGLView::SetShowData(bool on) {
  m_showStored = on;
  m_showLive = on;
  update();
}

void CGLView::SetShowLive(bool on) { m_showLive = on; }

// Switching on goes back to the first frame. Unlike SetShowData, no repaint is requested, so the
// change shows at the next one.
void CGLView::SetShowStored(bool on) {
  m_showStored = on;
  if (on) m_currentFrame = 0;
}

void CGLView::RebuildScene() {
  BuildAxesForSourceMode();
  BuildTrajectories();
  // Coalesced with any repaint already asked for.
  update();
}

// Camera mode uses a fixed axis length of 1, file mode a length fitted to the loaded data. In any
// other mode the existing axes stay.
void CGLView::BuildAxesForSourceMode() {
  const int mode = g_SourceMode.load();
  if (mode == ZQM_VIDEO_SRC_CAMERAS) {
    m_axisLength = 1.0f;
    BuildAxes();
  } else if (mode == ZQM_VIDEO_SRC_FILES) {
    FitAxesToData();
  }
}

void CGLView::BuildAxes() {
  DeleteViewLists();
  if (!BeginViewList()) return;
  const float L = m_axisLength;
  glBegin(GL_LINES);
  // X
  glColor3f(1.0f, 0.5f, 0.5f);
  glVertex3f(-L, 0.0f, 0.0f), glVertex3f(L, 0.0f, 0.0f);
  // Half heights of the ticks, doubled at 1 and -1. The exact comparison works because five float
  // steps of 0.2f round to 1.0f; another step size may miss it. With L = 1 the loops draw 0.2 to
  // 0.8 and stop before the tick at 1.
  auto tickHeight = [](float v) { return v == 1.0f || v == -1.0f ? 0.1f : 0.05f; };
  for (float x = 0.2f; x < L; x += 0.2f) glVertex3f(x, tickHeight(x), 0.0f), glVertex3f(x, -tickHeight(x), 0.0f);
  for (float x = -0.2f; x > -L; x -= 0.2f) glVertex3f(x, tickHeight(x), 0.0f), glVertex3f(x, -tickHeight(x), 0.0f);
  // Y
  glColor3f(0.5f, 1.0f, 0.5f);
  glVertex3f(0.0f, -L, 0.0f), glVertex3f(0.0f, L, 0.0f);
  for (float y = 0.2f; y < L; y += 0.2f) glVertex3f(-tickHeight(y), y, 0.0f), glVertex3f(tickHeight(y), y, 0.0f);
  for (float y = -0.2f; y > -L; y -= 0.2f) glVertex3f(-tickHeight(y), y, 0.0f), glVertex3f(tickHeight(y), y, 0.0f);
  // Z
  glColor3f(0.5f, 0.5f, 1.0f);
  glVertex3f(0.0f, 0.0f, -L), glVertex3f(0.0f, 0.0f, L);
  for (float z = 0.2f; z < L; z += 0.2f) glVertex3f(-tickHeight(z), 0.0f, z), glVertex3f(tickHeight(z), 0.0f, z);
  for (float z = -0.2f; z > -L; z -= 0.2f) glVertex3f(-tickHeight(z), 0.0f, z), glVertex3f(tickHeight(z), 0.0f, z);
  // Letters and arrowheads.
  glColor3f(1.0f, 0.5f, 0.5f);
  // Arrow tips lie at 1.2 L and the letters between 1.3 L and 1.5 L. Only positions along the axis
  // scale with L; the 0.1 offsets to the side stay fixed.
  glVertex3f(1.3f * L, 0.1f, 0.0f), glVertex3f(1.5f * L, -0.1f, 0.0f);
  glVertex3f(1.5f * L, 0.1f, 0.0f), glVertex3f(1.3f * L, -0.1f, 0.0f);
  glVertex3f(1.2f * L, 0.0f, 0.0f), glVertex3f(1.1f * L, 0.1f, 0.0f);
  glVertex3f(1.2f * L, 0.0f, 0.0f), glVertex3f(1.1f * L, -0.1f, 0.0f);
  glVertex3f(L, 0.0f, 0.0f), glVertex3f(1.2f * L, 0.0f, 0.0f);
  glColor3f(0.5f, 1.0f, 0.5f);
  glVertex3f(-0.1f, 1.5f * L, 0.0f), glVertex3f(0.0f, 1.4f * L, 0.0f);
  glVertex3f(0.1f, 1.5f * L, 0.0f), glVertex3f(0.0f, 1.4f * L, 0.0f);
  glVertex3f(0.0f, 1.4f * L, 0.0f), glVertex3f(0.0f, 1.3f * L, 0.0f);
  glVertex3f(0.0f, 1.2f * L, 0.0f), glVertex3f(0.1f, 1.1f * L, 0.0f);
  glVertex3f(0.0f, 1.2f * L, 0.0f), glVertex3f(-0.1f, 1.1f * L, 0.0f);
  glVertex3f(0.0f, L, 0.0f), glVertex3f(0.0f, 1.2f * L, 0.0f);
  glColor3f(0.5f, 0.5f, 1.0f);
  glVertex3f(0.0f, -0.1f, 1.5f * L), glVertex3f(0.0f, 0.1f, 1.5f * L);
  glVertex3f(0.0f, 0.1f, 1.5f * L), glVertex3f(0.0f, -0.1f, 1.3f * L);
  glVertex3f(0.0f, -0.1f, 1.3f * L), glVertex3f(0.0f, 0.1f, 1.3f * L);
  glVertex3f(0.0f, 0.0f, 1.2f * L), glVertex3f(0.0f, 0.1f, 1.1f * L);
  glVertex3f(0.0f, 0.0f, 1.2f * L), glVertex3f(0.0f, -0.1f, 1.1f * L);
  glVertex3f(0.0f, 0.0f, L), glVertex3f(0.0f, 0.0f, 1.2f * L);
  glEnd();
  EndViewList();
  m_axesBuilt = true;
}

void CGLView::FitAxesToData() {
  const CMetr3D* metr = GetMetr3D();
  if (!metr || metr->GetStoredFrames().empty()) return;
  float b[6];
  metr->GetBounds(b);
  float m = 0.0f;
  // The axes are symmetric, so the largest absolute bound sets their length: a bound of -400 gives
  // 1.5 * 400 / 1000 = 0.6.
  for (float v : b) m = std::max(m, std::fabs(v));
  m_axisLength = 1.5f * m / 1000.0f;
  BuildAxes();
}

void CGLView::DeleteTrajectories() {
  for (DisplayList& l : m_trajectories) l.Delete();
  m_trajectories.clear();
}

void CGLView::BuildTrajectories() {
  // Stored display goes off here and comes back on below only if the first stored frame has
  // points. With no such data DrawScene falls back to the live branch, if that is on.
  m_showStored = false;
  const CMetr3D* metr = GetMetr3D();
  if (!metr) return;
  // Remembers whether this call made the context current, so that at the end it releases only what
  // it took and a caller's context stays current.
  const bool made = !IsContextCurrent() && MakeContextCurrent();
  const bool current = IsContextCurrent();
  if (current)
    DeleteTrajectories();
  else
    m_trajectories.clear();  // no context: the lists went with it
  const std::vector<Frame3D>& stored = metr->GetStoredFrames();
  if (!stored.empty() && !stored[0].points.empty()) {
    if (current) {
      // The first stored frame decides how many trajectories there are. Later frames may hold
      // fewer points, which the size check in the loop covers.
      const size_t targets = std::min<size_t>(stored[0].points.size(), kMaxTargets3D);
      m_trajectories.resize(targets);
      for (size_t i = 0; i < targets; ++i) {
        DisplayList& list = m_trajectories[i];
        list.Begin();
        glColor3fv(metr->GetStyle(int32_t(i)).trackColor);
        bool open = false;
        for (const Frame3D& f : stored) {
          // Each unbroken run of valid points becomes its own line strip, so a gap is not bridged.
          // Valid, valid, invalid, valid gives one line, then a strip of a single point, which
          // draws nothing.
          if (i < f.points.size() && f.points[i].valid) {
            if (!open) glBegin(GL_LINE_STRIP);
            open = true;
            const Point3D& p = f.points[i];
            glVertex3f(p.x * kToMetres, p.y * kToMetres, p.z * kToMetres);
          } else if (open) {
            glEnd();
            open = false;
          }
        }
        if (open) glEnd();
        list.End();
      }
    }
    m_showStored = true;
  }
  if (made) ReleaseContext();
}

// ---- drawing ----

void CGLView::DrawScene() {
  glPushMatrix();
  m_ball.ApplyRotation();
  // Multiplied after the rotation, so GL scales the vertices first and then turns them. The inner
  // push and pop keep matrix changes made by the points and the ball away from the axes.
  glMultMatrixf(m_zoomMatrix);
  glPushMatrix();
  if (m_showStored)
    DrawStoredFrame();
  else if (m_showLive)
    DrawLiveFrame();
  m_ball.Draw();
  glPopMatrix();
  glPushAttrib(GL_ENABLE_BIT);
  // Without the depth test the axes, drawn last, stay visible through the spheres. The attribute
  // push restores both switches afterwards.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  if (m_axesBuilt) CallViewLists();
  glPopAttrib();
  const qreal dpr = devicePixelRatioF();
  // The viewport is in device pixels: a client width of 800 at a ratio of 1.5 gives 1200.
  glViewport(0, 0, GLsizei(ClientWidth() * dpr), GLsizei(ClientHeight() * dpr));
  glPopMatrix();
}

void CGLView::DrawAxisLabels() {
  const float L = m_axisLength;
  const QString plus = QString::asprintf("%.1f", double(L));
  const QString minus = QString::asprintf("%.1f", double(-L));
  // A bitmap takes the colour that was current when glRasterPos ran, so each colour is set before
  // the position, not just before the text.
  glColor3f(1.0f, 1.0f, 1.0f);
  glRasterPos3f(0.1f, 0.1f, 0.0f);
  DrawBitmapText(QStringLiteral("0"));
  glColor3f(1.0f, 0.5f, 0.5f);
  glRasterPos3f(0.9f * L, 0.1f, 0.0f);
  DrawBitmapText(plus);
  glRasterPos3f(-1.1f * L, 0.1f, 0.0f);
  DrawBitmapText(minus);
  glColor3f(0.5f, 1.0f, 0.5f);
  glRasterPos3f(0.1f, 0.9f * L, 0.0f);
  DrawBitmapText(plus);
  glRasterPos3f(0.1f, -1.1f * L, 0.0f);
  DrawBitmapText(minus);
  glColor3f(0.5f, 0.5f, 1.0f);
  glRasterPos3f(0.1f, 0.0f, L);
  DrawBitmapText(plus);
  glRasterPos3f(0.1f, 0.0f, -1.1f * L);
  DrawBitmapText(minus);
}

void CGLView::DrawSphere(const float colour[3], float x, float y, float z) {
  if (!m_quadric) return;
  glPushMatrix();
  glColor3fv(colour);
  glTranslatef(x * kToMetres, y * kToMetres, z * kToMetres);
  // The radius is not multiplied by kToMetres as the position is, so it is given in scene units.
  gluSphere(m_quadric, m_sphereRadius, 10, 5);
  glPopMatrix();
}

void CGLView::DrawLiveFrame() {
  CMetr3D* metr = GetMetr3D();
  // Drawn before the null check, so the labels appear even without any data.
  DrawAxisLabels();
  if (!metr) return;
  // The synchronisation thread writes the next frame under the 3-D lock:
  // one consistent frame is copied out.
  std::array<Point3D, kMaxTargets3D> points;
  {
    // Held only for the copy; the slower GL drawing runs after the release, so the writing thread
    // is not kept waiting. Invalid points are copied too, because a point's index is its marker
    // number for the connections.
    platform::CSLock hold(metr->Lock());
    for (int32_t i = 0; i < kMaxTargets3D; ++i) points[size_t(i)] = metr->GetOutputPoint(i);
  }
  for (int32_t i = 0; i < kMaxTargets3D; ++i) {
    const Point3D& p = points[size_t(i)];
    if (p.valid) DrawSphere(metr->GetStyle(i).pointColor, p.x, p.y, p.z);
  }
  if (g_VisualizStruct3D.connect3DPoints) DrawConnections(*metr, points.data(), kMaxTargets3D);
}

void CGLView::DrawStoredFrame() {
  CMetr3D* metr = GetMetr3D();
  DrawAxisLabels();
  if (!metr) return;
  if (g_VisualizStruct3D.show3DTrajectory)
    for (const DisplayList& l : m_trajectories) l.Call();
  const std::vector<Frame3D>& stored = metr->GetStoredFrames();
  // A shorter set of frames than the index: nothing to show.
  if (m_currentFrame < 0 || size_t(m_currentFrame) >= stored.size()) return;
  const std::vector<Point3D>& points = stored[size_t(m_currentFrame)].points;
  // Bounded by the number of trajectory lists, so no stored spheres appear until BuildTrajectories
  // has run with a context.
  for (size_t i = 0; i < m_trajectories.size() && i < points.size(); ++i)
    if (points[i].valid) DrawSphere(metr->GetStyle(int32_t(i)).pointColor, points[i].x, points[i].y, points[i].z);
  if (!g_VisualizStruct3D.connect3DPoints) return;
  // Markers count within the first frame's points (and this frame's).
  const int32_t count =
      int32_t(std::min({stored[0].points.size(), points.size(), size_t(kMaxTargets3D)}));
  DrawConnections(*metr, points.data(), count);
}

void CGLView::DrawConnections(const CMetr3D& metr, const Point3D* points, int32_t count) {
  const CMrkConnect& connections = metr.Connections();
  // Line width may not change between glBegin and glEnd, so it is set once for all connections and
  // put back to 1 afterwards.
  glLineWidth(m_connectionWidth);
  glBegin(GL_LINES);
  for (int32_t k = 0; k < connections.GetCount(); ++k) {
    const int32_t a = connections.GetFirstMarker(k), b = connections.GetSecondMarker(k);
    // No marker (-1), or one the frame does not hold.
    if (a < 0 || b < 0 || a >= count || b >= count) continue;
    // Must follow the index check, which keeps -1 and numbers past the frame away from this call
    // and from the array.
    if (!metr.IsTargetEnabled(a) || !metr.IsTargetEnabled(b)) continue;
    const Point3D& p = points[a];
    const Point3D& q = points[b];
    if (!p.valid || !q.valid) continue;
    glColor3f(connections.GetRed(k), connections.GetGreen(k), connections.GetBlue(k));
    glVertex3f(p.x * kToMetres, p.y * kToMetres, p.z * kToMetres);
    glVertex3f(q.x * kToMetres, q.y * kToMetres, q.z * kToMetres);
  }
  glEnd();
  glLineWidth(1.0f);
}

// ---- input ----

void CGLView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return CGLEnableView::mousePressEvent(event);
  const Qt::KeyboardModifiers mods = event->modifiers();
  // Control wins when both keys are held; neither key gives set 0.
  m_ball.constraintSet = mods & Qt::ControlModifier ? 1 : mods & Qt::ShiftModifier ? 2 : 0;
  m_ball.BeginDrag(float(event->position().x()), float(event->position().y()));
  // The toolkit keeps sending the moves here until the button is released.
  m_grabbed = true;
  update();
}

void CGLView::mouseMoveEvent(QMouseEvent* event) {
  // Mouse tracking is on, so the ball also gets moves without a button down, but only a drag asks
  // for a repaint.
  m_ball.MouseMove(float(event->position().x()), float(event->position().y()));
  if (m_grabbed) update();
}

void CGLView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return CGLEnableView::mouseReleaseEvent(event);
  m_ball.EndDrag();
  m_grabbed = false;
  update();
}

void CGLView::SetZoom(float z) {
  // At 0 nothing would be drawn and below it the scene turns inside out.
  g_currentZoom = std::max(z, kMinZoom);
  m_zoomMatrix[0] = m_zoomMatrix[5] = m_zoomMatrix[10] = g_currentZoom;
  m_zoomMatrix[15] = 1.0f;
  update();
}

void CGLView::wheelEvent(QWheelEvent* event) {
  // One step per notch of 120; finer wheels add up to a notch.
  m_wheelRemainder += event->angleDelta().y();
  // A remainder of 100 plus a delta of 60 makes 160: one step, and 40 carried over. A delta of 240
  // from zero makes two steps.
  while (m_wheelRemainder >= 120) {
    m_wheelRemainder -= 120;
    SetZoom(g_currentZoom + 0.1f);
  }
  while (m_wheelRemainder <= -120) {
    m_wheelRemainder += 120;
    SetZoom(g_currentZoom - 0.1f);
  }
  event->accept();
}

namespace {
// The arcball's key code of a key: the virtual-key numbers its rotations
// are given by; 0 for a key it does not take.
uint32_t BallKeyCode(const QKeyEvent& e) {
  // Keypad digits have codes of their own. Other keypad keys, such as the arrows with Num Lock
  // off, leave this switch and get the plain codes below.
  if (e.modifiers() & Qt::KeypadModifier) {
    switch (e.key()) {
      case Qt::Key_9: return 105;
      case Qt::Key_7: return 103;
      case Qt::Key_4: return 100;
      case Qt::Key_8: return 104;
      case Qt::Key_6: return 102;
      case Qt::Key_2: return 98;
      case Qt::Key_5: return 101;
      default: break;
    }
  }
  switch (e.key()) {
    case Qt::Key_Tab: return 9;
    case Qt::Key_Escape: return 27;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Delete: return 46;
    default: return 0;
  }
}
}  // namespace

void CGLView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space) {
    m_ball.arcballMethod = !m_ball.arcballMethod;
    update();
    return;
  }
  // Code 0 means the ball does not take the key, which then goes to the base class.
  if (const uint32_t code = BallKeyCode(*event)) {
    m_ball.Key(code);
    update();
    return;
  }
  CGLEnableView::keyPressEvent(event);
}

bool CGLView::focusNextPrevChild(bool next) {
  // While the ball is dragged Tab steps its constraint axis.
  if (m_ball.dragging) return false;
  return CGLEnableView::focusNextPrevChild(next);
}
