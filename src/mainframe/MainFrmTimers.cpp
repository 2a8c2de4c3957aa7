// CMainFrame: the two media timers (the first paces file playback, the
// second's ticks are ignored), the window timers (status refresh, date
// roll-over watch, countdowns of a delayed recording start) and the small
// formatting helpers of the recording texts.
#include <QTimerEvent>
#include <algorithm>
#include <cmath>

#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "display/CGLView.h"
#include "display/ui/CVideoEditView.h"
#include "display/ui/CVideoView.h"
#include "engine/FilePlaybackClock.h"
#include "engine/SourceEngine.h"
#include "mainframe/MainFrm.h"
#include "platform/PostMessage.h"
#include "tracking/TrackingModeState.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace {
// Turns a FrameTimer id into an index of m_timerIds: kStatus takes 0 and the run from kHour to
// kSourceCountdown + 7 takes 1 upward, so kHour gives 1. Other ids give -1, which the callers test
// before they index. timerEvent holds the inverse of this mapping, so the two must change
// together.
int TimerSlot(int id) {
  if (id == FrameTimer::kStatus) return 0;
  if (id >= FrameTimer::kHour && id <= FrameTimer::kSourceCountdown + 7) return id - FrameTimer::kHour + 1;
  return -1;
}
}  // namespace

void CMainFrame::PrepareMediaTimers() {
  // The clock runs on the timer's thread: what it tells the panes and views
  // reaches them as posted messages.
  m_playback.onStoppedAtEnd = [this] { platform::PostMessage(this, FrameMsg::kPlaybackStoppedAtEnd, 0, 0); };
  m_playback.onRepeatSource = [this](int slot) {
    platform::PostMessage(this, FrameMsg::kPlaybackRepeatSource, slot, 0);
  };
  TIMECAPS caps;
  CMediaTimer::GetDevCaps(&caps);
  m_mediaTimer1.AddListener(this);
  m_mediaTimer1.SetPeriod(50);
  m_mediaTimer1.SetResolution(caps.wPeriodMax);
  m_mediaTimer2.AddListener(this);
  m_mediaTimer2.SetPeriod(200);
  m_mediaTimer2.SetResolution(caps.wPeriodMax);
  // The first timer is left stopped here; the video view host's setPlaybackTimer hook starts and
  // stops it.
  m_mediaTimer2.Start();
}

void CMainFrame::OnMediaTimer(CMediaTimer* timer) {
  if (timer != &m_mediaTimer1) return;
  // The message carries no position: OnPlaybackPositionChanged reads the clock itself, so a
  // message handled late still shows the current frame.
  if (m_playback.Tick()) platform::PostMessage(this, FrameMsg::kPlaybackPosition, 0, 0);
}

void CMainFrame::OnPlaybackPositionChanged() {
  ++m_nPlaybackMessages;
  if (g_pVideoEditView) {
    // Past a file's end the pane shows the last frame, not the rewound
    // position.
    int switchedOn = 0, firstOn = -1;
    for (int i = 0; i < kSourceSlots; ++i)
      if (g_FileSwitches[i].load()) {
        ++switchedOn;
        if (firstOn < 0) firstOn = i;
      }
    int64_t shown = FilePlaybackClock::GetPosition();
    if (IsAnyFileSourceAtEnd()) {
      SourceEngine* e = EngineOf(firstOn);
      // With a single file switched on its own length counts, with several the longest one. Frames
      // count from 0, so a file of 300 frames shows 299; a missing engine counts as 0 frames and
      // the clamp below keeps the result at 0.
      const int64_t count = switchedOn < 2 ? (e ? e->GetFileFrameCount() : 0) : GetMaxFileFrameCount();
      shown = std::max<int64_t>(count - 1, 0);
    }
    g_pVideoEditView->ShowFrameNumber(int(shown));
  }
  // The stored 3-D frame of the same position.
  if (CGLView* view = GetGLView()) view->ShowFrame(int32_t(FilePlaybackClock::GetPosition()));
}

void CMainFrame::OnPlaybackStoppedAtEnd() {
  if (!g_pVideoEditView) return;
  g_pVideoEditView->UpdatePlaybackState();
  g_pVideoEditView->ShowPlayButton();
}

void CMainFrame::OnPlaybackRepeatSource(int slot) {
  if (slot >= 0 && slot < kSourceSlots && g_pVideoViews[slot]) g_pVideoViews[slot]->OnClearTrack();
}

// ---- window timers ----

void CMainFrame::StartFrameTimer(int id, int periodMs) {
  const int i = TimerSlot(id);
  if (i < 0) return;
  // A restart must kill the old Qt timer first. Overwriting its id would leave it firing with no
  // slot that knows it, and KillFrameTimer could no longer stop it.
  if (m_timerIds[size_t(i)]) killTimer(m_timerIds[size_t(i)]);
  m_timerIds[size_t(i)] = startTimer(periodMs);
}

void CMainFrame::KillFrameTimer(int id) {
  const int i = TimerSlot(id);
  if (i < 0 || !m_timerIds[size_t(i)]) return;
  killTimer(m_timerIds[size_t(i)]);
  // Zero marks the slot as stopped; IsFrameTimerRunning and the next StartFrameTimer both rely on
  // it.
  m_timerIds[size_t(i)] = 0;
}

bool CMainFrame::IsFrameTimerRunning(int id) const {
  const int i = TimerSlot(id);
  return i >= 0 && m_timerIds[size_t(i)] != 0;
}

void CMainFrame::timerEvent(QTimerEvent* e) {
  for (size_t i = 0; i < m_timerIds.size(); ++i)
    if (m_timerIds[i] == e->timerId()) {
      // Undoes TimerSlot: index 0 is the status timer, index 1 is kHour, index 2 is kHour + 1. A
      // timer id not found in the table goes to the base class.
      OnTimer(i == 0 ? FrameTimer::kStatus : FrameTimer::kHour + int(i) - 1);
      return;
    }
  CZorvMainFrame::timerEvent(e);
}

void CMainFrame::OnTimer(int id) {
  const QTime now = LocalNow().time();
  switch (id) {
    case FrameTimer::kStatus:
      RefreshStatusBar();
      // The date is compared only near midnight, in two stages: the hour timer raises its flag in
      // hours 23 and 0, and while that is up the minute timer raises the second flag in minutes 59
      // and 0.
      if (m_bMinuteRollover) CheckDateChange();
      break;
    case FrameTimer::kHour: m_bHourRollover = now.hour() == 23 || now.hour() == 0; break;
    case FrameTimer::kMinute:
      if (m_bHourRollover) m_bMinuteRollover = now.minute() == 59 || now.minute() == 0;
      break;
    case FrameTimer::kAllCountdown: AllCountdownTick(); break;
    case FrameTimer::kCalibration: StepCalibration(); break;
    default: break;
  }
  // The ids of the source countdowns follow one another from kSourceCountdown, so the offset is
  // the slot.
  for (int s = 0; s < kSourceSlots; ++s)
    if (id == FrameTimer::kSourceCountdown + s) CountdownTick(s);
}

void CMainFrame::CheckDateChange() {
  const QDate d = LocalNow().date();
  // The stored day, month and year keep the status ticks after a change from logging it again.
  if (d.day() == m_nDay && d.month() == m_nMonth && d.year() == m_nYear) return;
  m_nDay = d.day();
  m_nMonth = d.month();
  m_nYear = d.year();
  const QByteArray date = QStringLiteral("%1.%2.%3").arg(m_nMonth).arg(m_nDay).arg(m_nYear).toLatin1();
  ZORV_LOG("C102", "Date changed. Current date: %s", date.constData());
  g_CaptureLog.Print("C102", "Date Changed. Current date: %s", date.constData());
}

// ---- countdowns of a delayed start ----

void CMainFrame::StartAllSourcesCountdown() {
  m_nAllCountdown = 0;
  StartFrameTimer(FrameTimer::kAllCountdown, 1000);
}

void CMainFrame::StartSourceCountdown(int slot) {
  if (slot < 0 || slot >= kSourceSlots) return;
  m_sourceCountdown[size_t(slot)] = 0;
  // While this flag is up, AllCountdownTick shows the source's own count instead of the common
  // one, and IsDelayedStartPending reports a pending start if the camera is switched on.
  m_sourceCountdownRunning[size_t(slot)] = true;
  StartFrameTimer(FrameTimer::kSourceCountdown + slot, 1000);
}

bool CMainFrame::IsDelayedStartPending() const {
  for (int s = 0; s < kSourceSlots; ++s)
    if (g_CameraSwitches[s].load() && m_sourceCountdownRunning[size_t(s)]) return true;
  return false;
}

void CMainFrame::AllCountdownTick() {
  // The test comes before the increment. With a delay of 5, the first five ticks show 4, 3, 2, 1
  // and 0, and the sixth ends the countdown.
  if (double(m_nAllCountdown) >= m_dStartDelay) {
    KillFrameTimer(FrameTimer::kAllCountdown);
    if (GetTrackingState()) GetTrackingState()->UpdateFreeDiskSpace();
    const double free = GetTrackingState() ? GetTrackingState()->GetSourceFreeDiskSpace(0) : 0.0;
    ZQM_REPORT("C134", "%s of disk space remaining", FormatByteSize(free).toUtf8().constData());
    // Minus one stands for the countdown of all sources; CountdownTick passes its slot instead.
    if (onCountdownDone) onCountdownDone(-1);
    return;
  }
  ++m_nAllCountdown;
  for (int s = 0; s < kSourceSlots; ++s) {
    if (!g_CameraSwitches[s].load()) continue;
    SourceEngine* engine = EngineOf(s);
    if (!engine) continue;
    const int elapsed = m_sourceCountdownRunning[size_t(s)] ? m_sourceCountdown[size_t(s)] : m_nAllCountdown;
    std::lock_guard<platform::CriticalSection> guard(engine->EngineLock());
    engine->SetStartCountdownSeconds(int32_t(m_dStartDelay - double(elapsed)));
  }
}

void CMainFrame::CountdownTick(int s) {
  SourceEngine* engine = EngineOf(s);
  // A reference into the member array, so the reset and the increment below change the stored
  // count.
  int& count = m_sourceCountdown[size_t(s)];
  if (double(count) >= m_dStartDelay) {
    // Timer, count and flag are cleared before onCountdownDone runs, so the callback finds this
    // countdown finished and may start another.
    KillFrameTimer(FrameTimer::kSourceCountdown + s);
    count = 0;
    m_sourceCountdownRunning[size_t(s)] = false;
    if (engine && g_CameraSwitches[s].load()) {
      std::lock_guard<platform::CriticalSection> guard(engine->EngineLock());
      engine->SetRecordingAllSources(false);
      engine->SetStartCountdownVisible(false);
      // The full delay is put back in place of the 0 reached by the last tick.
      engine->SetStartCountdownSeconds(int32_t(m_dStartDelay));
    }
    const double free = GetTrackingState() ? GetTrackingState()->GetSourceFreeDiskSpace(s) : 0.0;
    ZQM_REPORT("C134", "%s of disk space remaining", FormatByteSize(free).toUtf8().constData());
    if (onCountdownDone) onCountdownDone(s);
    return;
  }
  ++count;
  if (engine) {
    std::lock_guard<platform::CriticalSection> guard(engine->EngineLock());
    engine->SetStartCountdownSeconds(int32_t(m_dStartDelay - double(count)));
  }
}

// ---- formatting ----

QString CMainFrame::FormatByteSize(double bytes) {
  // Units are powers of 1024 and the limits are strict: 512 bytes give "0.50 KB", and exactly
  // 1048576 give "1.00 MB".
  if (bytes < 1048576.0) return QString::asprintf("%0.2lf KB", bytes / 1024.0);
  if (bytes < 1073741824.0) return QString::asprintf("%0.2lf MB", bytes / 1048576.0);
  return QString::asprintf("%0.2lf GB", bytes / 1073741824.0);
}

QString CMainFrame::FormatDuration(double seconds, int form) {
  // The negated test also catches NaN, which fails every comparison; it becomes 0 like a negative
  // time.
  if (!(seconds > 0.0)) seconds = 0.0;
  // Past what the text's unsigned fields hold (an estimate over an empty
  // rate, an unset time) the text shows that largest time, never a wrapped one.
  constexpr double kLargest = 4294967295.0;
  if (seconds > kLargest) seconds = kLargest;
  const auto whole = unsigned(seconds);
  // For 3725.5 seconds form 1 gives "03725.500", form 2 "01 hr 02 min" and any other form
  // "01:02:05". Fractions are cut off, not rounded.
  if (form == 1) return QString::asprintf("%05u.%03u", whole, unsigned((seconds - whole) * 1000.0));
  const unsigned h = whole / 3600, m = (whole % 3600) / 60, s = whole % 60;
  if (form == 2) return QString::asprintf("%02u%s %02u%s", h, " hr", m, " min");
  return QString::asprintf("%02u:%02u:%02u", h, m, s);
}
