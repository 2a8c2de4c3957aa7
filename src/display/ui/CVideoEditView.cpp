/*
 * Shows and steers the playback of video files with four buttons, a slider and two read-only
 * number boxes. Commands leave through the callbacks of the VideoViewHost, and frame and state are
 * read back from there, so playback itself is not tracked here. Frames count from 0 in the host
 * and from 1 on the controls. User input on the slider reaches OnSlider through its signals, while
 * moves made by the code block those signals. The constructor only creates and connects the
 * widgets; OnInitialUpdate must follow to give them icons, state and layout.
 */
#include "display/ui/CVideoEditView.h"

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPolygonF>
#include <QSlider>
#include <QToolButton>
#include <algorithm>

#include "display/ui/ShapeEdits.h"
#include "display/ui/VideoViewHost.h"
#include "engine/SourceEngine.h"
#include "events/ZQM_EventGlobal.h"
#include "framelib/ZorvThemeIcons.h"
#include "video/VideoSourceTable.h"

CVideoEditView* g_pVideoEditView = nullptr;

namespace {

constexpr int kButtonSize = 28;
bool FileMode() { return g_SourceMode.load() == ZQM_VIDEO_SRC_FILES; }
// State 0 is the one in which the button offers Stop. Without a callback the answer is 1, so the
// view behaves as if nothing were playing.
int State() {
  const VideoViewHost& h = GetVideoViewHost();
  return h.playbackState ? h.playbackState() : 1;
}
int CurrentFrame() {
  const VideoViewHost& h = GetVideoViewHost();
  return h.currentFrame ? h.currentFrame() : 0;
}
void Timer(bool on) { CallHost(GetVideoViewHost().setPlaybackTimer, on); }

}  // namespace

QIcon CVideoEditView::MakeIcon(int image) {
  // 0 backward, 1 forward, 2 play, 3 pause, 4 repeat, 5 stop: the icon
  // theme's images, else drawn 24 x 24.
  static const char* const kNames[] = {"media-skip-backward", "media-skip-forward", "media-playback-start",
                                       "media-playback-pause", "media-playlist-repeat", "media-playback-stop"};
  if (image >= 0 && image < 6) {
    const QIcon themed = zorvcmd::ThemeIcon(QLatin1String(kNames[image]));
    if (!themed.isNull()) return themed;
  }
  QPixmap pm(24, 24);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(40, 40, 40));
  p.setPen(Qt::NoPen);
  // Draws a triangle 12 wide and 14 high whose left edge is at x0; the tip points right or left.
  auto triangle = [&](bool right, int x0) {
    QPolygonF t;
    if (right)
      t << QPointF(x0, 5) << QPointF(x0 + 12, 12) << QPointF(x0, 19);
    else
      t << QPointF(x0 + 12, 5) << QPointF(x0, 12) << QPointF(x0 + 12, 19);
    p.drawPolygon(t);
  };
  switch (image) {
    case 0:
      p.drawRect(5, 5, 3, 14);
      triangle(false, 8);
      break;
    case 1:
      triangle(true, 4);
      p.drawRect(16, 5, 3, 14);
      break;
    case 2:
      triangle(true, 7);
      break;
    case 3:
      p.drawRect(6, 5, 4, 14);
      p.drawRect(14, 5, 4, 14);
      break;
    case 4:
      p.setPen(QPen(QColor(40, 40, 40), 2));
      p.setBrush(Qt::NoBrush);
      // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. Starting
      // at 30 and spanning 300 degrees leaves a 60 degree gap on the right.
      p.drawArc(5, 5, 14, 14, 30 * 16, 300 * 16);
      break;
    // Image 5 and numbers out of range both end up as the stop square.
    default:
      p.drawRect(6, 6, 12, 12);
      break;
  }
  return QIcon(pm);
}

CVideoEditView::CVideoEditView(QWidget* parent) : QWidget(parent) {
  m_hidden = new QLabel(this);
  auto button = [&](const QString& name) {
    auto* b = new QToolButton(this);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setIconSize(QSize(24, 24));
    b->resize(kButtonSize, kButtonSize);
    return b;
  };
  m_backward = button(QStringLiteral("backward"));
  m_play = button(QStringLiteral("play"));
  m_forward = button(QStringLiteral("forward"));
  m_repeat = button(QStringLiteral("repeat"));
  m_repeat->setCheckable(true);
  m_slider = new QSlider(Qt::Horizontal, this);
  m_slider->setRange(1, 100);
  m_frameBox = new QLineEdit(this);
  m_countBox = new QLineEdit(this);
  m_frameBox->setReadOnly(true);
  m_countBox->setReadOnly(true);
  connect(m_backward, &QToolButton::clicked, this, [this] { OnBackward(); });
  connect(m_forward, &QToolButton::clicked, this, [this] { OnForward(); });
  connect(m_play, &QToolButton::clicked, this, [this] { OnPlayPause(); });
  connect(m_repeat, &QToolButton::clicked, this, [this] { OnRepeat(); });
  // One notification per position the user gives (the programme's own
  // moves block the slider's signals), and the end of tracking after a
  // drag or a step by click or key.
  connect(m_slider, &QSlider::valueChanged, this, [this](int) { OnSlider(5); });
  connect(m_slider, &QSlider::sliderReleased, this, [this] { OnSlider(8); });
  connect(m_slider, &QSlider::actionTriggered, this, [this](int action) {
    // Steps by click or key have no sliderReleased, so the end of tracking is sent from here. Qt
    // emits actionTriggered before the value changes; the queued call makes OnSlider(8) run after
    // OnSlider(5), otherwise the timer would be restarted first and then stay stopped.
    if (action != QAbstractSlider::SliderMove && action != QAbstractSlider::SliderNoAction && !m_slider->isSliderDown())
      QMetaObject::invokeMethod(this, [this] { OnSlider(8); }, Qt::QueuedConnection);
  });
  g_pVideoEditView = this;
}

CVideoEditView::~CVideoEditView() {
  // A view created later may have taken over the pointer, which must then stay.
  if (g_pVideoEditView == this) g_pVideoEditView = nullptr;
}

QToolButton* CVideoEditView::Button(int id) const {
  switch (id) {
    case kBackward:
      return m_backward;
    case kPlay:
      return m_play;
    case kForward:
      return m_forward;
    case kRepeat:
      return m_repeat;
    default:
      return nullptr;
  }
}

// May be called again: icons, fonts and tips are set once, while enabling, geometry and playback
// display are refreshed on each call.
void CVideoEditView::OnInitialUpdate() {
  m_hidden->hide();
  if (!m_initialised) {
    m_initialised = true;
    m_backward->setIcon(MakeIcon(0));
    m_forward->setIcon(MakeIcon(1));
    m_play->setIcon(MakeIcon(2));
    m_repeat->setIcon(MakeIcon(4));
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(15);
    m_frameBox->setFont(font);
    m_countBox->setFont(font);
    m_backward->setToolTip(QStringLiteral("One frame backward"));
    m_forward->setToolTip(QStringLiteral("One frame forward"));
    m_play->setToolTip(QStringLiteral("Play"));
    m_repeat->setToolTip(QStringLiteral("Turn repeat on"));
  }
  EnableControls(FileMode());
  // Set before updateGeometry and LayOut, since the size hint and the layout are computed from it.
  m_unit = m_backward->width();
  updateGeometry();
  UpdatePlaybackState();
  LayOut(width());
}

void CVideoEditView::EnableControls(bool enabled) {
  for (QWidget* w : {static_cast<QWidget*>(m_backward), static_cast<QWidget*>(m_play),
                     static_cast<QWidget*>(m_repeat), static_cast<QWidget*>(m_forward),
                     static_cast<QWidget*>(m_slider)})
    w->setEnabled(enabled);
}

void CVideoEditView::ShowFrameNumber(int i) {
  m_frameBox->setText(QString::number(i + 1));
  // Without the blocker, setValue would reach OnSlider and send the displayed frame back to the
  // host as a seek.
  const QSignalBlocker block(m_slider);
  m_slider->setValue(i + 1);
}

void CVideoEditView::SetPlayIcon(int image, const QString& tip) {
  m_playIcon = image;
  m_play->setIcon(MakeIcon(image));
  m_play->setToolTip(tip);
}

void CVideoEditView::ShowPlayButton() {
  if (FileMode()) SetPlayIcon(2, QStringLiteral("Play"));
}

// The slider spans the longest loaded file among the switched-on slots: files of 300 and 450
// frames give 1 to 450. If the first active source has no loaded file, or no frames are found, it
// falls back to 1 to 100 at position 1.
void CVideoEditView::UpdatePlaybackState() {
  const int current = CurrentFrame();
  m_frameBox->setText(QString::number(current + 1));
  m_frameBox->update();
  const int first = GetFirstActiveFileSource();
  SourceEngine* firstEngine = first >= 0 ? EngineOf(first) : nullptr;
  if (firstEngine && firstEngine->IsVideoFileLoaded()) {
    int largest = 0;
    for (int i = 0; i < kMaxSourceSlots; ++i) {
      if (!g_FileSwitches[i].load()) continue;
      SourceEngine* e = EngineOf(i);
      if (e && e->IsVideoFileLoaded()) largest = std::max(largest, int(e->GetFileFrameCount()));
    }
    // Needed before setRange already, because a new range can clamp the value and so emit
    // valueChanged.
    const QSignalBlocker block(m_slider);
    if (largest < 1) {
      m_slider->setRange(1, 100);
      m_slider->setValue(1);
    } else {
      m_slider->setRange(1, largest);
      m_countBox->setText(QString::number(largest));
      m_countBox->update();
      // Follows setRange, as the old range could cut off the position.
      m_slider->setValue(current + 1);
    }
    m_slider->update();
  } else {
    const QSignalBlocker block(m_slider);
    m_slider->setRange(1, 100);
    m_slider->setValue(1);
  }
  if (FileMode()) {
    // The button shows what a click will do, not what is going on.
    if (State() != 0)
      SetPlayIcon(2, QStringLiteral("Play"));
    else
      SetPlayIcon(5, QStringLiteral("Stop"));
  }
}

void CVideoEditView::OnBackward() {
  if (!FileMode()) return;
  const VideoViewHost& h = GetVideoViewHost();
  // The playback timer is off while the position is changed and comes back on in either case, even
  // when the first frame leaves nothing to step to.
  Timer(false);
  const int current = CurrentFrame();
  if (current > 0) {
    CallHost(h.filePause);
    CallHost(h.seekPlayback, current - 1);
    SetPlayIcon(2, QStringLiteral("Play"));
    UpdatePlaybackState();
  }
  Timer(true);
}

void CVideoEditView::OnForward() {
  if (!FileMode()) return;
  const VideoViewHost& h = GetVideoViewHost();
  Timer(false);
  const int current = CurrentFrame();
  SourceEngine* first = EngineOf(0);
  // The end comes from the engine in slot 0: with 300 frames the last index is 299, and 299 + 1 <
  // 300 fails, so nothing moves.
  if (first && current + 1 < first->GetFileFrameCount()) {
    CallHost(h.filePause);
    CallHost(h.seekPlayback, current + 1);
    SetPlayIcon(2, QStringLiteral("Play"));
    UpdatePlaybackState();
  }
  Timer(true);
}

void CVideoEditView::OnPlayPause() {
  // Besides file mode, the file sources must be open; otherwise the click has no effect.
  if (!FileMode() || !AreFileSourcesOpen()) return;
  const VideoViewHost& h = GetVideoViewHost();
  const int current = CurrentFrame();
  if (State() != 0) {
    for (int i = 0; i < ConfiguredSourceCount(); ++i) {
      SourceEngine* e = EngineOf(i);
      if (!e) continue;
      // Playback from the start or from a file's end begins with fresh events.
      if (current == e->GetFileFrameCount() - 1 || current == 0) {
        {
          // The inner block frees the engine lock before the combination outputs are reset and the
          // host is called, so neither runs with it held.
          std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
          e->ResetEventsAndOutputs();
        }
        ResetCombinationEventOutputs();
        CallHost(h.clearActiveEventMarks, i);
      }
    }
    CallHost(h.filePlayback);
    CallHost(h.signalPlaybackEvents);
    SetPlayIcon(5, QStringLiteral("Stop"));
  } else {
    CallHost(h.filePause);
    // current was read before the pause, so the host gets the frame after the one seen at the
    // click: index 41 passes 42.
    CallHost(h.setPlaybackFrame, current + 1);
    UpdatePlaybackState();
    SetPlayIcon(2, QStringLiteral("Play"));
  }
}

void CVideoEditView::OnRepeat() {
  if (!FileMode()) return;
  // A checkable button has already toggled when clicked arrives, so this is the new state.
  const bool on = m_repeat->isChecked();
  CallHost(GetVideoViewHost().setRepeat, on);
  m_repeat->setToolTip(on ? QStringLiteral("Turn repeat off") : QStringLiteral("Turn repeat on"));
}

// Code 8 ends tracking and seeks nowhere; the other accepted codes seek to the slider's position.
// The timer is stopped on a seek and restarted at the end only in states 0 and 3, so in other
// states the slider leaves it alone.
void CVideoEditView::OnSlider(int code) {
  if (code < 0 || code > 8) return;
  const int state = State();
  if (code == 8) {
    if (state == 0 || state == 3) Timer(true);
    return;
  }
  if (state == 0 || state == 3) Timer(false);
  // Slider position 1 is frame 0.
  CallHost(GetVideoViewHost().setPlaybackFrame, m_slider->sliderPosition() - 1);
}

// The lower row is eight units wide: four buttons of one unit and two boxes of two. With a unit of
// 28 and a width of 300 it starts at (300 - 224) / 2 = 38. At width 160 the margin would be -32,
// so it becomes 0 and the unit shrinks to 20.
void CVideoEditView::LayOut(int cx) {
  if (cx <= 0 || !m_backward) return;
  // m_unit is preferred to the button's current width, which an earlier narrow layout may have
  // reduced.
  int b = m_unit > 0 ? m_unit : m_backward->width();
  const int h = m_backward->height();
  int c = (cx - 8 * b) / 2;
  if (c <= 0) {
    c = 0;
    b = cx / 8;
  }
  m_slider->setGeometry(0, 0, cx, h);
  m_backward->setGeometry(c, h, b, h);
  m_forward->setGeometry(c + b, h, b, h);
  m_play->setGeometry(c + 2 * b, h, b, h);
  m_repeat->setGeometry(c + 3 * b, h, b, h);
  m_frameBox->setGeometry(c + 4 * b, h, 2 * b, h);
  m_countBox->setGeometry(c + 6 * b, h, 2 * b, h);
  m_hidden->setGeometry(QRect());
}

QSize CVideoEditView::minimumSizeHint() const {
  const int b = m_unit > 0 ? m_unit : kButtonSize;
  // Eight units across and two rows: 224 x 56 for a unit of 28.
  return QSize(8 * b, 2 * b);
}

void CVideoEditView::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  LayOut(width());
}

void CVideoEditView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().button());
}

QWidget* CVideoEditPane::CreateClientWnd(QWidget* parent) {
  m_view = new CVideoEditView(parent);
  // Called straight after construction, as the view has no icons, enabled state or layout before
  // it.
  m_view->OnInitialUpdate();
  return m_view;
}
