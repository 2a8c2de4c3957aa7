// CMainFrame: the status bar (maker, recording indicator, DVR status,
// progress, messages, motion measure, queue usage, drops, acquisition link,
// frame size and frame rate), its refresh once a second on timer 100, and
// the notifications the workers post to the frame.
#include <algorithm>
#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>
#include <QStatusBar>
#include <QStringList>

#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "engine/SourceEngine.h"
#include "framelib/ZQMStatusPanes.h"
#include "mainframe/MainFrm.h"
#include "panes/PropPanes.h"
#include "mainframe/MainFrmPanes.h"
#include "mainframe/MainFrmSyncSources.h"
#include "tracking/TrackingModeState.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace {

constexpr unsigned kMakerPane = 50145, kRecordPane = 50147, kDvrPane = 50149, kProgressPane = 50150;
constexpr unsigned kMessagePane = 50158, kMotionPane = 50151, kQueuePane = 50159, kDropsPane = 50152;
constexpr unsigned kLinkPane1 = 50153, kLinkPane2 = 50154, kFrameSizePane = 50157, kFrameRatePane = 50156;
const QColor kRed(255, 0, 0);
const QColor kYellow(255, 255, 0);

// The recording-state pictures: a disc, grey while idle, red while
// recording, yellow while armed; drawn here so the indicator needs no files.
QPixmap IndicatorDisc(const QColor& colour) {
  QPixmap p(16, 16);
  p.fill(Qt::transparent);
  QPainter painter(&p);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(colour.darker(150), 1));
  painter.setBrush(colour);
  painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  return p;
}

void RegisterRecordingIndicatorPictures() {
  RegisterStatusBitmap(141u, IndicatorDisc(Qt::gray));
  RegisterStatusBitmap(139u, IndicatorDisc(kRed));
  RegisterStatusBitmap(142u, IndicatorDisc(kYellow));
}

ZQMStatusTextPane* TextPane(QWidget* parent, const QString& text, bool red) {
  auto* p = new ZQMStatusTextPane(parent);
  p->SetText(text);
  p->SetPlain(true);
  if (red) p->SetBackgroundColor(kRed);
  p->SetWidth(QFontMetrics(p->font()).horizontalAdvance(text) + 6);
  return p;
}

// A field the frame hid takes no room. A field of a hidden frame (the layout
// is remade hidden) still counts, and at no less than its text needs: else
// the message field takes the bar and squeezes the others to "...".
int WidthOf(const QWidget* w) { return w && !w->isHidden() ? std::max(w->width(), w->sizeHint().width()) : 0; }

}  // namespace

void CMainFrame::BuildStatusBar() {
  if (m_pFrameRatePane) return;
  QStatusBar* bar = GetStatusBar();
  if (!bar) return;
  // The maker pane is the frame library's logo pane (index 0).
  RegisterRecordingIndicatorPictures();
  m_pRecordPane = new ZQMStatusBitmapPane(bar);
  m_pRecordPane->SetBitmap(141u);
  m_pRecordPane->setFixedWidth(26);
  AddStatusPane(kRecordPane, 1, m_pRecordPane);
  m_pDvrPane = TextPane(bar, QStringLiteral(" DVR Status "), false);
  m_pDvrPane->SetWidth(213);
  AddStatusPane(kDvrPane, 2, m_pDvrPane);
  m_pDvrPane->hide();
  m_pProgressPane = new ZQMRecordingProgressPane(bar);
  m_pProgressPane->SetText(QStringLiteral(" Progress Bar "));
  // Wide enough for the recording's progress text, whatever it holds.
  m_pProgressPane->SetWidth(
      QFontMetrics(m_pProgressPane->GetPaneFont())
          .horizontalAdvance(QStringLiteral(" 00:00:00 (000.00 MB) recorded - est. 000 hr 00 min (000.00 GB) remaining ")) +
      12);
  AddStatusPane(kProgressPane, 3, m_pProgressPane);
  m_pProgressPane->hide();
  m_pMessagePane = TextPane(bar, QString(), true);
  m_pMessagePane->SetAlignment(0);
  AddStatusPane(kMessagePane, 4, m_pMessagePane);
  m_pMotionPane = TextPane(bar, QStringLiteral("FDM           "), false);
  AddStatusPane(kMotionPane, 5, m_pMotionPane);
  m_pQueuePane = TextPane(bar, QStringLiteral("MQU:      /      "), false);
  AddStatusPane(kQueuePane, 6, m_pQueuePane);
  m_pQueuePane->hide();
  m_pDropsPane = TextPane(bar, QStringLiteral("Drops:               "), true);
  AddStatusPane(kDropsPane, 7, m_pDropsPane);
  m_pLinkPane1 = TextPane(bar, QStringLiteral("   "), false);
  AddStatusPane(kLinkPane1, 8, m_pLinkPane1);
  m_pLinkPane2 = TextPane(bar, QStringLiteral("   "), false);
  AddStatusPane(kLinkPane2, 9, m_pLinkPane2);
  m_pFrameSizePane =
      TextPane(bar, QStringLiteral(" %1x%2 ").arg(m_frameSize.width()).arg(m_frameSize.height()), true);
  AddStatusPane(kFrameSizePane, 10, m_pFrameSizePane);
  m_pFrameRatePane = TextPane(bar, QStringLiteral("  30.0 fps "), true);
  AddStatusPane(kFrameRatePane, 11, m_pFrameRatePane);
  // No status thread: the refresh runs on timer 100 alone.
}

void CMainFrame::ShowStatusMessage(const QString& text, bool yellow) {
  if (!m_pMessagePane) return;
  m_pMessagePane->SetBackgroundColor(yellow ? kYellow : kRed);
  m_pMessagePane->SetText(text);
  m_pMessagePane->SetPlain(false);
  m_pMessagePane->update();
}

namespace {

// Paused recordings blink between the idle and the recording pictures,
// armed cameras with their files open between idle and armed; the
// progress bar takes the colour of the picture shown.
void UpdateRecordingIndicator(const TrackingModeState* t, bool allRecording, bool blink, ZQMStatusBitmapPane& pane,
                              ZQMRecordingProgressPane* progress, bool filesOpen) {
  enum { kIdle, kRecording, kArmed } state = kIdle;
  if (t && t->AreAllSourcesPaused()) {
    state = blink ? kIdle : kRecording;
  } else if (allRecording) {
    state = kRecording;
  } else if (t && t->AreAllCamerasArmed() && filesOpen) {
    state = blink ? kIdle : kArmed;
  } else {
    pane.SetBitmap(141u);
    pane.update();
    return;
  }
  pane.SetBitmap(state == kRecording ? 139u : state == kArmed ? 142u : 141u);
  if (progress) {
    if (state == kRecording)
      progress->UseLightGreenState();
    else if (state == kArmed)
      progress->UseYellowState();
    else
      progress->UseGreyState();
    progress->update();
  }
  pane.update();
}

}  // namespace

void CMainFrame::ClearMessagePane() {
  if (!m_pMessagePane) return;
  m_pMessagePane->SetText(QString());
  m_pMessagePane->SetPlain(true);
  m_pMessagePane->update();
}

void CMainFrame::OnCamerasInitialised() {
  m_bInitializingCameras = false;
  ClearMessagePane();
}

void CMainFrame::RefreshStatusBar() {
  RefreshStatusPanes();
  // Last, the acquisition system's clock and the video signal (from the
  // first activation on, once the acquisition system was looked for).
  if (m_sync && m_sync->watchdogOn) OnWatchdogTick();
}

void CMainFrame::RefreshStatusPanes() {
  if (!m_pFrameRatePane) return;
  m_bBlink = !m_bBlink;
  const bool allRecording = AreAllSourcesRecording();
  // Armed with its files open: the frame opened them, or a source's
  // recording files are open (armed, recording or paused).
  UpdateRecordingIndicator(GetTrackingState(), allRecording, m_bBlink, *m_pRecordPane, m_pProgressPane,
                           m_bRecordingFilesOpen || IsAnySourceRecording());
  if (!m_bLayoutShrunk) UpdateDropsPane();
  // While every camera is armed the recording waits for its start: whether
  // it may start is no longer news.
  const TrackingModeState* t = GetTrackingState();
  if (!allRecording && !(t && t->AreAllCamerasArmed())) UpdateRecordingEnabled();
  if (!m_bRecordingFilesOpen && !allRecording) UpdateMotionMeasurePane();
  UpdateFrameRatePane();
}

void CMainFrame::UpdateDropsPane() {
  int drops = 0;
  if (g_SourceMode.load() == ZQM_VIDEO_SRC_CAMERAS)
    for (int s = 0; s < kSourceSlots; ++s)
      if (g_CameraSwitches[s].load())
        if (SourceEngine* e = EngineOf(s)) drops += e->GetDroppedFrameCount();
  m_pDropsPane->SetText(QStringLiteral("Drops: %1").arg(drops));
  m_pDropsPane->SetPlain(true);
  m_pDropsPane->update();
}

void CMainFrame::UpdateRecordingEnabled() {
  if (!GetTrackingState() || !m_pMessagePane) return;
  if (GetTrackingState()->IsClockPresent()) {
    if (m_nRecordingEnabledCount >= 0 && m_nRecordingEnabledCount <= 4) {
      m_pMessagePane->SetText(QStringLiteral("Recording enabled"));
      m_pMessagePane->SetPlain(true);
      ++m_nRecordingEnabledCount;
    } else if (m_nRecordingEnabledCount == 5) {
      m_pMessagePane->SetText(QString());
      m_pMessagePane->SetPlain(true);
    }
  } else if (!m_bInitializingCameras.load()) {
    // The camera initialisation message stays until the cameras run.
    if (!m_bDisabledAlternate) {
      m_pMessagePane->SetText(QString());
      m_pMessagePane->SetPlain(true);
      m_bDisabledAlternate = true;
    } else {
      m_nRecordingEnabledCount = 0;
      m_bDisabledAlternate = false;
      m_pMessagePane->SetBackgroundColor(kRed);
      m_pMessagePane->SetText(QStringLiteral(
          "Recording disabled \u2013 the detected objects are unreasonably large. Adjust threshold setting."));
      m_pMessagePane->SetPlain(false);
    }
  }
  m_pMessagePane->update();
}

// The sum of the switched-on sources' whole-body motion measures, each read
// under its engine's lock as the frame thread writes it under it.
void CMainFrame::UpdateMotionMeasurePane() {
  const bool cameras = g_SourceMode.load() == ZQM_VIDEO_SRC_CAMERAS;
  double sum = 0.0;
  for (int s = 0; s < kSourceSlots; ++s) {
    if (!(cameras ? g_CameraSwitches[s] : g_FileSwitches[s]).load()) continue;
    if (SourceEngine* e = EngineOf(s)) {
      platform::CSLock lock(e->Lock());
      sum += double(e->GetBodyTracker().motionMeasure);
    }
  }
  m_pMotionPane->SetText(QString::asprintf("%3.2f", sum));
  m_pMotionPane->update();
}

QString CMainFrame::PlaybackRateText(double f, double t, bool& plain) {
  plain = f >= 0.9 * t && f <= 1.1 * t;
  if (f > 0.0 && f < 2.0 * t) return QString::asprintf("%3.1f fps", f);
  return QStringLiteral("N/A");
}

void CMainFrame::UpdateFrameRatePane() {
  QString text;
  bool plain = true;
  const int mode = g_SourceMode.load();
  if (mode == ZQM_VIDEO_SRC_CAMERAS) {
    const int s = GetFirstActiveCamera();
    SourceEngine* e = EngineOf(s >= 0 ? s : 0);
    double r = 0.0;
    if (e) {
      // The camera threads set the rates under the engine's lock (a camera
      // reset does so while the cameras run).
      double measured = 0.0, nominal = 0.0;
      {
        platform::CSLock lock(e->Lock());
        measured = double(e->GetMeasuredFrameRate());
        nominal = double(e->GetCameraFrameRate());
      }
      r = s >= 0 ? measured : nominal;
      const bool clockLost = GetTrackingState() && GetTrackingState()->IsClockLost();
      if (s >= 0 && r < nominal && !clockLost) r = nominal;
    }
    const bool lost = GetTrackingState() && (GetTrackingState()->IsClockLost() || GetTrackingState()->IsVideoSignalLost());
    if (!lost || g_CameraResetFlag.load()) {
      text = QString::asprintf("%3.1f fps", r);
    } else {
      text = QStringLiteral("N/A");
      plain = m_bBlink;
    }
  } else if (mode == ZQM_VIDEO_SRC_FILES) {
    const int s = GetFirstActiveFileSource();
    SourceEngine* e = EngineOf(s);
    // A file's opening and closing set these under the engine's lock.
    bool loaded = false;
    double fileRate = 0.0, measured = 0.0, tracking = 0.0;
    if (e) {
      platform::CSLock lock(e->Lock());
      loaded = e->IsVideoFileLoaded();
      fileRate = double(e->GetFileFrameRate());
      // The rate the files' frames are paced at: the recorder's second
      // counter, which times every file frame, recorded or not.
      measured = double(e->GetSecondMeasuredFrameRate());
      tracking = double(e->GetTrackingFrameRate());
    }
    if (!loaded) {
      text = QStringLiteral("N/A");
    } else if (FilePlaybackClock::GetState() != FilePlaybackClock::kPlaying &&
               FilePlaybackClock::GetState() != FilePlaybackClock::kPlayingWhileRecording) {
      text = QString::asprintf("%3.1f fps", fileRate);
    } else {
      bool steady = true;
      text = PlaybackRateText(measured, tracking, steady);
      plain = steady || m_bBlink;
    }
  } else {
    text = QStringLiteral("N/A");
  }
  m_pFrameRatePane->SetText(text);
  m_pFrameRatePane->SetPlain(plain);
  m_pFrameRatePane->setToolTip(NoiseLevelText());
  m_pFrameRatePane->update();
}

// The image noise of every switched-on source of the current mode, a line
// each; the frame threads measure it under the engine's lock.
QString CMainFrame::NoiseLevelText() const {
  const int mode = g_SourceMode.load();
  if (mode != ZQM_VIDEO_SRC_CAMERAS && mode != ZQM_VIDEO_SRC_FILES) return QString();
  QStringList lines;
  for (int s = 0; s < kSourceSlots; ++s) {
    if (!(mode == ZQM_VIDEO_SRC_CAMERAS ? g_CameraSwitches[s] : g_FileSwitches[s]).load()) continue;
    SourceEngine* e = EngineOf(s);
    if (!e) continue;
    float noise = 0.0f;
    {
      platform::CSLock lock(e->Lock());
      noise = e->GetNoiseLevel();
    }
    lines << QString::asprintf("Source %d noise level: %3.2f", s + 1, double(noise));
  }
  return lines.join(QLatin1Char('\n'));
}

void CMainFrame::UpdateStatusPaneWidths(bool dvrShown) {
  if (!m_pMessagePane) return;
  const int W = width();
  QWidget* maker = FindStatusPane(kLogoPaneId);
  int w;
  // The progress and queue panes shown while recording take their room too:
  // panes that do not fit would all be squeezed unreadable.
  const int recording = WidthOf(m_pProgressPane) + WidthOf(m_pQueuePane);
  if (m_bLayoutShrunk) {
    w = W - recording - WidthOf(m_pRecordPane) - WidthOf(m_pDropsPane) - WidthOf(m_pLinkPane1) - WidthOf(m_pLinkPane2) -
        WidthOf(m_pFrameRatePane) - (dvrShown ? WidthOf(m_pDvrPane) + 41 : (AreAllSourcesRecording() ? 191 : 41));
  } else {
    w = W - recording - WidthOf(maker) - WidthOf(m_pRecordPane) - WidthOf(m_pDropsPane) - WidthOf(m_pLinkPane1) -
        WidthOf(m_pLinkPane2) - WidthOf(m_pFrameSizePane) - WidthOf(m_pFrameRatePane) -
        (dvrShown ? WidthOf(m_pDvrPane) : WidthOf(m_pMotionPane)) - 53;
  }
  m_pMessagePane->SetWidth(std::max(w, 0));
}

// ---- worker notifications ----

void CMainFrame::OnBackgroundReady(int slot) {
  SourceEngine* e = EngineOf(slot);
  if (!e) return;
  // The tracking pane shows "Ready" and offers its show and delete buttons.
  if (slot >= 0 && slot < kSourceSlots && g_pPropWndTracker[slot]) g_pPropWndTracker[slot]->OnBackgroundCaptured();
}

bool CMainFrame::IsVideoViewOpen(int slot) const {
  if (slot < 0 || slot >= kSourceSlots) return false;
  auto* pane = dynamic_cast<CVideoSurfacePane*>(FindPane(PaneId::kVideo[slot]));
  return pane && pane->Surface();
}
