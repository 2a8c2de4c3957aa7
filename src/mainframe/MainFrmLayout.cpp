// CMainFrame: stored layouts, layouts from a file, the default layout, and
// the Shrink command that turns the frame into a small window and back.
// The cameras stop while panes (and with them the video views) are rebuilt.
#include <QApplication>
#include <QScreen>
#include <QStatusBar>

#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "app/ZorvPaths.h"
#include "experiments/ZQM_Experiment.h"
#include "experiments/ZQM_ExperimentList.h"
#include "framelib/ZQMStatusPanes.h"
#include "mainframe/MainFrm.h"
#include "platform/MessageBox.h"

namespace {
// Moves a window that reaches beyond its screen's free area back into it
// (a window larger than the area keeps its top-left corner in it).
void KeepOnScreen(QWidget& w) {
  QScreen* screen = w.screen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  QRect r = w.geometry();
  if (area.contains(r)) return;
  if (r.bottom() > area.bottom()) r.moveBottom(area.bottom());
  if (r.right() > area.right()) r.moveRight(area.right());
  if (r.top() < area.top()) r.moveTop(area.top());
  if (r.left() < area.left()) r.moveLeft(area.left());
  w.setGeometry(r);
  QApplication::processEvents();
}

void ReportMissingLayout() {
  ZQM_REPORT("C912", "Saved layout does not exist");
  platform::ShowMessageBox(QStringLiteral("C912 Saved layout does not exist!"),
                           platform::MB_OK | platform::MB_ICONWARNING);
}
}  // namespace

void CMainFrame::OnApplyLayout(int index) {
  if (!LayoutExists(index)) return ReportMissingLayout();
  StopCameras();
  StopVideoViews();
  DestroyAllPanes();
  if (!ApplyStoredLayout(index)) {
    ZQM_REPORT("C913", "Unable to load the requested layout! The default layout applied");
    platform::ShowMessageBox(QStringLiteral("C913 Unable to load the requested layout! The default layout applied."),
                             platform::MB_OK | platform::MB_ICONWARNING);
  }
  AfterLayoutLoaded();
  update();
  StartCameras();
}

void CMainFrame::OnLoadLayoutFromFile(const QString& path) {
  if (!ZorvPaths::FileExists(path)) return ReportMissingLayout();
  StopCameras();
  StopVideoViews();
  DestroyAllPanes();
  if (!LoadLayoutFile(path)) {
    ZQM_REPORT("C913", "Unable to load the requested layout! The default layout applied");
    platform::ShowMessageBox(QStringLiteral("C913 Unable to load the requested layout!"),
                             platform::MB_OK | platform::MB_ICONWARNING);
  }
  AfterLayoutLoaded();
  update();
  StartCameras();
}

void CMainFrame::OnResetToDefaultLayout() {
  m_bLayoutReset = true;
  StopCameras();
  const bool running = m_mediaTimer1.IsRunning();
  RebuildDefaultLayout();
  if (running) m_mediaTimer1.Start();
  StartCameras();
  m_bLayoutReset = false;
}

void CMainFrame::RebuildDefaultLayout() {
  StopVideoViews();
  // Panes split off one another while the frame is shown get no place in
  // the docking layout (the video and source panes were lost): the default
  // layout is made while the frame is hidden, as at start-up, and the
  // frame shown again in its state.
  const bool shown = isVisible();
  const Qt::WindowStates state = windowState();
  const QRect placement = geometry();
  if (shown) hide();
  ResetLayout();
  if (shown) {
    setGeometry(placement);
    setWindowState(state);
    show();
  }
  AttachVideoViews();
}

void CMainFrame::AfterLayoutLoaded() {
  // The panes that follow the frame's text-below-icons option are not
  // built yet; the video panes the layout restored join the video window.
  AttachVideoViews();
}

void CMainFrame::HidePanesForShrink() {
  std::vector<unsigned> ids{PaneId::kGlobalConfig};
  for (int k = 0; k < kSourceSlots; ++k)
    for (unsigned id : {PaneId::kScene[k], PaneId::kTrackEvents[k], PaneId::kZoneSequences[k], PaneId::kSource[k],
                        PaneId::kTracking[k]})
      ids.push_back(id);
  for (unsigned id : {PaneId::kEventStatistics, PaneId::kCombinationEvents, PaneId::kMessages}) ids.push_back(id);
  for (unsigned id : ids)
    if (CZorvPane* pane = FindPane(id)) RemovePane(pane);
  // 445 x 460 with the old bottom-right corner kept. The panes that stay
  // may need more room than that: the frame then takes the least it can be,
  // still from that corner, and never leaves the screen.
  const QRect r = geometry();
  // A small window is a normal one (a maximized frame would keep, and
  // store, the rectangle it had before it was maximized).
  if (windowState() & Qt::WindowMaximized) setWindowState(windowState() & ~Qt::WindowMaximized);
  QSize size(445, 460);
  // The size the frame takes is known once its layout has settled.
  for (int pass = 0; pass < 3; ++pass) {
    QRect small(QPoint(0, 0), size);
    small.moveBottomRight(r.bottomRight());
    setGeometry(small);
    QApplication::processEvents();
    if (geometry() == small) break;
    size = geometry().size();
  }
  KeepOnScreen(*this);
}

void CMainFrame::OnShrink() {
  if (m_bLayoutShrunk)
    Expand();
  else
    Shrink();
}

void CMainFrame::Shrink() {
  SaveGUIStateToFile(m_strNormalLayoutFile);
  // The expanded frame's icon size, taken before the small window's own
  // layout (which carries small icons) is applied.
  const bool largeIcons = IsLargeIcons();
  if (ZorvPaths::FileExists(m_strShrunkLayoutFile)) {
    StopVideoViews();
    DestroyAllPanes();
    LoadLayoutFile(m_strShrunkLayoutFile);
    AttachVideoViews();
    // Its panes may need a little more room than the stored rectangle.
    QApplication::processEvents();
    KeepOnScreen(*this);
  } else {
    HidePanesForShrink();
  }
  ZQM_REPORT("C165", "ZQM Sarnel window size reduced by Shrink button");
  m_bLayoutShrunk = true;
  if (QWidget* maker = FindStatusPane(kLogoPaneId)) maker->hide();
  if (m_pFrameSizePane) m_pFrameSizePane->hide();
  if (m_pMotionPane) m_pMotionPane->hide();
  UpdateStatusPaneWidths(false);
  ClearMessagePane();
  m_bLargeIconsFlag = largeIcons;
  SetLargeIcons(false);
  update();
  SaveGUIStateToFile(m_strShrunkLayoutFile);
}

void CMainFrame::Expand() {
  SaveGUIStateToFile(m_strShrunkLayoutFile);
  StopVideoViews();
  DestroyAllPanes();
  if (ZorvPaths::FileExists(m_strNormalLayoutFile))
    LoadLayoutFile(m_strNormalLayoutFile);
  else
    CreatePanes(true);
  AttachVideoViews();
  SetLargeIcons(m_bLargeIconsFlag);
  m_bLayoutShrunk = false;
  if (QWidget* maker = FindStatusPane(kLogoPaneId)) maker->show();
  if (m_pFrameSizePane) m_pFrameSizePane->show();
  if (m_pMotionPane) m_pMotionPane->show();
  UpdateStatusPaneWidths(false);
  // Without an experiment or an overlay the message pane keeps its text.
  const ZQM_ExperimentList& list = MainExperimentList();
  const ZQM_Experiment* experiment = list.GetCurrentExperiment();
  const int overlay = list.GetCurrentOverlayIndex();
  if (experiment && overlay >= 0 && size_t(overlay) < experiment->overlays.size())
    ShowStatusMessage(
        QStringLiteral("Current Overlay: %1").arg(QString::fromLatin1(experiment->overlays[size_t(overlay)]->name.Get())),
        false);
  ZQM_REPORT("C166", "Vexor window size restored by Expand button");
  update();
}
