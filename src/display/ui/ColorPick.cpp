/*
 * Runs one colour pick at a time, held in g_pActivePick from Start until Finish. The constructor
 * freezes the engine's video, turns on the magnifier and installs the filter on the whole
 * application; OnMove then maps the cursor to a frame pixel with MapToFrame, reads its colour
 * under the engine lock and passes it on. Accepting, cancelling, a destroyed view and a replaced
 * engine all end in Finish, which unfreezes the engine if it is still there, releases the mouse,
 * schedules the deletion and calls the done callback last.
 */
#include "display/ui/ColorPick.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <algorithm>

#include "display/ZQD3DWnd.h"
#include "display/ui/CVideoView.h"
#include "engine/SourceEngine.h"
#include "platform/Lock.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace {

CColorPick* g_pActivePick = nullptr;

}  // namespace

namespace colorpick {

PickPoint MapToFrame(QPoint client, const QRect& video, QSize frame) {
  PickPoint out;
  // The cursor is kept inside the video, even where it cannot be moved.
  const int right = video.left() + std::max(video.width(), 1) - 1;
  const int bottom = video.top() + std::max(video.height(), 1) - 1;
  out.clamped = QPoint(std::clamp(client.x(), video.left(), right), std::clamp(client.y(), video.top(), bottom));
  if (video.width() <= 0 || video.height() <= 0) return out;
  // With the video 320 wide at left 0 and a frame 640 wide, a client x of 400 is clamped to 319
  // and gives pixel 638.
  const int x = int(double(frame.width()) * (out.clamped.x() - video.left()) / video.width());
  const int y = int(double(frame.height()) * (out.clamped.y() - video.top()) / video.height());
  if (x < 0 || y < 0 || x >= frame.width() || y >= frame.height()) return out;
  out.hasPixel = true;
  out.pixel = QPoint(x, y);
  return out;
}

}  // namespace colorpick

CColorPick::Target CColorPick::TargetOfSource(int source) {
  Target t;
  if (source < 0 || source >= 8 || !IsVideoViewCreated(source)) return t;
  CVideoView* view = g_pVideoViews[source];
  t.view = view;
  t.video = QRect(0, 0, view->DisplayWidth(), view->DisplayHeight());
  t.frame = QSize(view->FrameWidth(), view->FrameHeight());
  // The engine's own frame size replaces the view's once it is known, because the colour is read
  // from the engine by these coordinates.
  if (SourceEngine* e = EngineOf(source); e && e->GetFrameWidth() > 0)
    t.frame = QSize(e->GetFrameWidth(), e->GetFrameHeight());
  return t;
}

bool CColorPick::Start(int source, const Target& target, ColorFn onColor, DoneFn onDone) {
  SourceEngine* engine = EngineOf(source);
  if (g_pActivePick || !target.view || !engine) return false;
  // The object deletes itself through Finish, so no caller owns it or may keep a pointer to it.
  g_pActivePick = new CColorPick(source, engine, target, std::move(onColor), std::move(onDone));
  return true;
}

void CColorPick::Cancel() {
  if (g_pActivePick) g_pActivePick->Finish(false);
}

bool CColorPick::IsActive() { return g_pActivePick != nullptr; }

int CColorPick::ActiveSource() { return g_pActivePick ? g_pActivePick->m_source : -1; }

CColorPick::CColorPick(int source, SourceEngine* engine, const Target& target, ColorFn onColor, DoneFn onDone)
    : m_source(source), m_engine(engine), m_target(target), m_onColor(std::move(onColor)), m_onDone(std::move(onDone)) {
  {
    platform::CSLock lock(engine->Lock());
    // The still frame shows no tracks or overlay of its own, nor what the
    // view's layers still hold of them and of the arena.
    engine->ClearTracks(false);
    engine->ClearOverlay(false);
    if (ZQD3DWnd* window = GetSharedVideoWindow()) {
      window->ClearViewOverlays(source);
      if (window->IsReady()) window->RenderAndPresent(true);
    }
    engine->SetMagnifierPoint(-1, -1);
    engine->SetMagnifierVisible(true);
    engine->SetFreezeFrame(true);
  }
  QWidget* view = m_target.view;
  // The view is already being destroyed here; dropping the pointer first keeps Finish from calling
  // into it.
  connect(view, &QObject::destroyed, this, [this] {
    m_target.view = nullptr;
    Finish(false);
  });
  view->setCursor(Qt::CrossCursor);
  if (view->isVisible()) view->grabMouse(Qt::CrossCursor);
  qApp->installEventFilter(this);
}

CColorPick::~CColorPick() { qApp->removeEventFilter(this); }

bool CColorPick::EngineStillThere() const { return EngineOf(m_source) == m_engine; }

void CColorPick::OnMove(const QPoint& global) {
  QWidget* view = m_target.view;
  if (!view) return;
  const QPoint client = view->mapFromGlobal(global);
  const colorpick::PickPoint p = colorpick::MapToFrame(client, m_target.video, m_target.frame);
  if (p.clamped != client && view->isVisible()) QCursor::setPos(view->mapToGlobal(p.clamped));
  if (!p.hasPixel || !EngineStillThere()) return;
  uint8_t r = 0, g = 0, b = 0;
  {
    platform::CSLock lock(m_engine->Lock());
    m_engine->SetMagnifierPoint(p.pixel.x(), p.pixel.y());
    // This call takes y before x, the reverse of SetMagnifierPoint above.
    m_engine->GetPixelColor(p.pixel.y(), p.pixel.x(), r, g, b);
  }
  if (m_onColor) m_onColor(r, g, b);
}

bool CColorPick::eventFilter(QObject* watched, QEvent* event) {
  (void)watched;
  if (m_finishing) return false;
  if (!EngineStillThere()) {
    Finish(false);
    return false;
  }
  // The filter sits on the application, so the mouse events swallowed here are lost to every
  // widget in it, not just the view. Other events, such as painting and keys, pass through.
  switch (event->type()) {
    case QEvent::MouseMove:
      OnMove(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
      return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) Finish(true);
      return true;
    case QEvent::MouseButtonRelease:
      // Cancelling on the press would remove the filter too early, and the release would then
      // reach the widget under the cursor.
      if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) Finish(false);
      return true;
    case QEvent::ContextMenu:
      return true;
    default:
      return false;
  }
}

void CColorPick::Finish(bool accepted) {
  if (m_finishing) return;
  m_finishing = true;
  // Cleared before the done callback runs, so that the callback can already start another pick and
  // IsActive tells it that this one is over.
  if (g_pActivePick == this) g_pActivePick = nullptr;
  qApp->removeEventFilter(this);
  if (EngineStillThere()) {
    platform::CSLock lock(m_engine->Lock());
    m_engine->SetFreezeFrame(false);
    // A file source reads and shows its current frame again.
    m_engine->SetLastFileFrameIndex(-1);
  }
  if (QWidget* view = m_target.view) {
    view->releaseMouse();
    view->unsetCursor();
    if (auto* v = qobject_cast<CVideoView*>(view)) v->Redraw();
  }
  DoneFn done = std::move(m_onDone);
  // Deletion is deferred because Finish can be running inside this object's own eventFilter, which
  // still has to return.
  deleteLater();
  if (done) done(accepted);
}
