/*
 * Lets the user move one end of a calibration bar, or the whole bar, with the mouse on a frozen
 * video view. The mode grabs the mouse and filters the view's events: a left press goes through
 * Press to Pick, which records in m_grab what was hit, and later moves go through Move to Drag,
 * which shifts the ends kept by the engine. The ends are read and written under the engine lock,
 * while drawing and callbacks come after its release. A right click, the destructor and a vanished
 * source lead to End, which releases the mouse and filters.
 */
#include "display/ui/CalibrationBar.h"

#include <QCursor>
#include <QMouseEvent>
#include <cmath>
#include <mutex>

#include "display/ui/CVideoView.h"
#include "engine/SourceEngine.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace calibbar {

QPoint ClampToImage(QPoint c, const QRect& image) {
  const int x = std::clamp(c.x(), image.left(), image.left() + image.width());
  const int y = std::clamp(c.y(), image.top(), image.top() + image.height());
  return QPoint(x - image.left(), y - image.top());
}

void Pick(const CalibBarEnds& b, QPoint p, float scaleX, float scaleY, int w, int h, QSize displayed, Grab& g) {
  if (displayed.width() <= 0 || displayed.height() <= 0 || scaleX <= 0 || scaleY <= 0) return;
  // The scale is displayed pixels per frame pixel, so dividing gives frame coordinates: p.x 101 at
  // scale 0.5 is column 202. The tolerances of 4 below are therefore frame pixels, not screen
  // pixels.
  const int fx = int(std::trunc(float(p.x()) / scaleX)), fy = int(std::trunc(float(p.y()) / scaleY));
  if (fx < 0 || fx >= w || fy < 0 || fy >= h) return;
  g.first = g.second = g.whole = false;
  if (std::abs(fx - b.x1) <= 4 && std::abs(fy - b.y1) <= 4) {
    g.first = true;
  } else if (std::abs(fx - b.x2) <= 4 && std::abs(fy - b.y2) <= 4) {
    g.second = true;
  } else {
    const double dx = b.x2 - b.x1, dy = b.y2 - b.y1;
    const double length = std::sqrt(dx * dx + dy * dy);
    // A bar of no length has no line to grab.
    if (length > 0) {
      const double ux = dx / length, uy = dy / length;
      // With the unit vector (ux, uy), across is the distance from the bar's line and along the
      // position on it from the first end. For a bar from (100, 50) to (200, 50), a press at (150,
      // 53) gives across 3 and along 50 and grabs the bar; (205, 50) gives along 105, past the
      // length of 100, and grabs nothing.
      const double across = std::abs((fx - b.x1) * uy - (fy - b.y1) * ux);
      const double along = (fx - b.x1) * ux + (fy - b.y1) * uy;
      g.whole = across <= 4 && along >= 0 && along <= length;
    }
  }
  g.lastX = fx;
  g.lastY = fy;
}

bool Drag(CalibBarEnds& b, int kind, QPoint p, int w, int h, QSize displayed, Grab& g) {
  if (displayed.width() <= 0 || displayed.height() <= 0) return false;
  const int fx = int(std::trunc(double(w) * p.x() / displayed.width()));
  const int fy = int(std::trunc(double(h) * p.y() / displayed.height()));
  if (fx < 0 || fx >= w || fy < 0 || fy >= h || !g.Any()) return false;
  if (g.first || g.second) {
    int& x = g.first ? b.x1 : b.x2;
    int& y = g.first ? b.y1 : b.y2;
    if (kind != kVertical) x = fx;
    if (kind != kHorizontal) y = fy;
  } else {
    // A whole bar moves on both axes whatever its kind. The shift is cut rather than the single
    // end, so the bar keeps its length and angle: with w 640 and x from 600 to 630, a dx of 20
    // becomes 9 and the ends land on 609 and 639.
    int dx = fx - g.lastX, dy = fy - g.lastY;
    if (b.x1 + dx < 0) dx = -b.x1;
    if (b.x2 + dx < 0) dx = -b.x2;
    if (b.x1 + dx >= w) dx = w - 1 - b.x1;
    if (b.x2 + dx >= w) dx = w - 1 - b.x2;
    if (b.y1 + dy < 0) dy = -b.y1;
    if (b.y2 + dy < 0) dy = -b.y2;
    if (b.y1 + dy >= h) dy = h - 1 - b.y1;
    if (b.y2 + dy >= h) dy = h - 1 - b.y2;
    b.x1 += dx;
    b.x2 += dx;
    b.y1 += dy;
    b.y2 += dy;
  }
  // The pointer is stored, not the bar, so travel cut off at the frame border is not made up later
  // and the bar follows at once when the pointer turns back.
  g.lastX = fx;
  g.lastY = fy;
  return true;
}

}  // namespace calibbar

namespace {

CalibBarEnds EndsOf(SourceEngine* e, int bar) {
  return bar == calibbar::kHorizontal ? e->GetTwoBarHorizEnds()
         : bar == calibbar::kVertical ? e->GetTwoBarVertEnds()
                                      : e->GetOneBarEnds();
}

void SetEnds(SourceEngine* e, int bar, const CalibBarEnds& ends) {
  if (bar == calibbar::kHorizontal)
    e->SetTwoBarHorizEnds(ends);
  else if (bar == calibbar::kVertical)
    e->SetTwoBarVertEnds(ends);
  else
    e->SetOneBarEnds(ends);
}

}  // namespace

CCalibrationBarMode::CCalibrationBarMode(CVideoView* view, int source, int bar, Callback moved, Callback ended)
    : QObject(view),
      m_pView(view),
      m_pEngine(view ? view->Engine() : nullptr),
      m_nSource(source),
      m_nBar(bar),
      m_moved(std::move(moved)),
      m_ended(std::move(ended)) {
  // Without a view or an engine the mode does not start: IsRunning stays false, End returns at
  // once and the ended callback does not run.
  if (!view || !m_pEngine) return;
  m_bRunning = true;
  view->installEventFilter(this);
  for (QObject* child : view->children())
    if (child->isWidgetType()) child->installEventFilter(this);
  view->grabMouse();
  {
    std::lock_guard<platform::CriticalSection> lock(m_pEngine->EngineLock());
    m_pEngine->SetFreezeFrame(true);
    m_pEngine->ClearTracks(false);
    m_pEngine->ClearOverlay(false);
    m_pEngine->SetMagnifierVisible(false);
  }
  view->SetCalibrationBarMode(bar);
  view->DrawCalibrationBars();
}

CCalibrationBarMode::~CCalibrationBarMode() { End(); }

SourceEngine* CCalibrationBarMode::Engine() const {
  // The source may have gone (or been replaced) since the mode began.
  VideoSource* s = g_pVideoSources[m_nSource].load();
  // Only pointers are compared, since m_pEngine may no longer exist; it is handed out for use only
  // while the source still holds it.
  return s && s->GetEngine() == m_pEngine ? m_pEngine : nullptr;
}

void CCalibrationBarMode::End() {
  if (!m_bRunning) return;
  // Cleared first, so a second call, such as the destructor's, returns above and the ended
  // callback runs at most once.
  m_bRunning = false;
  if (SourceEngine* e = Engine()) {
    std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
    e->SetFreezeFrame(false);
  }
  m_grab = calibbar::Grab();
  if (CVideoView* view = m_pView.data()) {
    view->releaseMouse();
    view->removeEventFilter(this);
    for (QObject* child : view->children()) child->removeEventFilter(this);
    if (Engine()) view->Redraw();
  }
  // Moved to a local so that the callable survives if the callback destroys this object; no member
  // is used after the call.
  Callback ended = std::move(m_ended);
  if (ended) ended();
}

QRect CCalibrationBarMode::ImageRect() const {
  CVideoView* v = m_pView.data();
  return v ? QRect(0, 0, v->DisplayWidth(), v->DisplayHeight()) : QRect();
}

void CCalibrationBarMode::Press(QPoint client) {
  CVideoView* v = m_pView.data();
  SourceEngine* e = Engine();
  if (!v || !e) return;
  const QRect image = ImageRect();
  const QPoint p = calibbar::ClampToImage(client, image);
  QCursor::setPos(v->mapToGlobal(p + image.topLeft()));
  CalibBarEnds ends;
  {
    std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
    ends = EndsOf(e, m_nBar);
  }
  calibbar::Pick(ends, p, v->ScaleX(), v->ScaleY(), v->FrameWidth(), v->FrameHeight(), image.size(), m_grab);
}

void CCalibrationBarMode::Move(QPoint client) {
  CVideoView* v = m_pView.data();
  SourceEngine* e = Engine();
  if (!v || !e) return;
  const QRect image = ImageRect();
  const QPoint p = calibbar::ClampToImage(client, image);
  if (m_grab.Any()) QCursor::setPos(v->mapToGlobal(p + image.topLeft()));
  bool moved;
  {
    // Reading, dragging and writing back share one lock, so no other holder of it can change the
    // ends in between and have its change overwritten.
    std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
    CalibBarEnds ends = EndsOf(e, m_nBar);
    moved = calibbar::Drag(ends, m_nBar, p, v->FrameWidth(), v->FrameHeight(), image.size(), m_grab);
    if (moved) SetEnds(e, m_nBar, ends);
  }
  if (!moved) return;
  v->DrawCalibrationBars();
  if (m_moved) m_moved();
}

bool CCalibrationBarMode::eventFilter(QObject* watched, QEvent* event) {
  if (!m_bRunning) return false;
  if (!Engine()) {
    End();
    return false;
  }
  auto* widget = qobject_cast<QWidget*>(watched);
  CVideoView* v = m_pView.data();
  if (!widget || !v) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::MouseButtonDblClick: {
      auto* m = static_cast<QMouseEvent*>(event);
      const QPoint client = widget == v ? m->position().toPoint() : widget->mapTo(v, m->position().toPoint());
      if (event->type() == QEvent::MouseButtonRelease && m->button() == Qt::RightButton) {
        End();
      } else if (event->type() == QEvent::MouseButtonRelease && m->button() == Qt::LeftButton) {
        m_grab.first = m_grab.second = m_grab.whole = false;
      } else if (event->type() == QEvent::MouseButtonPress && m->button() == Qt::LeftButton) {
        Press(client);
      } else if (event->type() == QEvent::MouseMove) {
        Move(client);
      }
      // The view's own editing sees none of the mode's mouse.
      return true;
    }
    case QEvent::ContextMenu: return true;
    default: return false;
  }
}
