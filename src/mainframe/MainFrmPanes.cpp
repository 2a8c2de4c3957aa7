// CMainFrame: the pane factory (every pane id, its title and default size),
// the default arrangements for no, one or several switched-on sources, and
// the open-pane queries. Panes whose own classes are not built yet are
// stand-ins with their id, title and size.
#include <QLabel>
#include <QVBoxLayout>

#include "analysis/ui/CAnalParamPropPane.h"
#include "analysis/ui/CAnalysisGraphPane.h"
#include "analysis/ui/CEventStatPane.h"
#include "analysis/ui/CReportPane.h"
#include "analysis/ui/CTrackViewPanes.h"
#include "app/CaptureLog.h"
#include "arena/ui/CArenaZonesPropPane.h"
#include "display/ui/CVideoEditView.h"
#include "experiments/ui/CExperView.h"
#include "experiments/ui/CTrialsView.h"
#include "experiments/ui/ExperBrowserHosts.h"

#include "display/ui/C3DViewPane.h"
#include "framelib/MessagesPane.h"
#include "display/ZQD3DWnd.h"
#include "events/ui/BehaviorPanes.h"
#include "events/ui/CombEventsPane.h"
#include "events/ui/InputEventsPane.h"
#include "events/ui/TrackEventsPane.h"
#include "events/ui/ZoneSeqPane.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmPanes.h"
#include "panes/PropPanes.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace {

struct GlobalPane {
  unsigned id;
  const char* title;
  int width, height;
};
constexpr GlobalPane kGlobalPanes[] = {
    {PaneId::kEventStatistics, "Event Statistics", 500, 200},
    {PaneId::kGlobalConfig, "Global Config", 200, 500},
    {PaneId::kCombinationEvents, "Combination Events", 250, 500},
    {PaneId::kExperiments, "Experiments", 400, 500},
    {PaneId::kSessions, "Sessions", 500, 200},
    {PaneId::kTrackView, "Track View", 300, 300},
    {PaneId::kTrackGroupView, "Track Group View", 600, 300},
    {PaneId::kChart, "Chart", 500, 400},
    {PaneId::kInputEvents, "Input Events", 250, 500},
    {PaneId::kAnalysisParameters, "Analysis Parameters", 300, 300},
    {PaneId::kTable, "Table", 500, 200},
    {PaneId::kWizard, "Wizard", 350, 200},
    {PaneId::k3DProperties, "3D Properties", 300, 500},
    {PaneId::k3DView, "3D View", 500, 420},
    {PaneId::kBehaviorDefinitions, "Behavior Definitions", 500, 400},
    {PaneId::kVideoEdit, "Video Edit", 600, 150},
    {PaneId::kBehaviorOccurrences, "Behavior Ocurrences", 250, 300},
    {PaneId::kMessages, "Messages", 500, 200},
};

struct SourceRow {
  const unsigned* ids;
  const char* title;
  int width, height;
};
// In the factory's lookup order.
const SourceRow kSourceRows[] = {
    {PaneId::kSource, "Source %1", 300, 500},        {PaneId::kTracking, "Tracking %1", 300, 500},
    {PaneId::kVideo, "Video %1", 500, 420},          {PaneId::kScene, "Scenes %1", 300, 500},
    {PaneId::kTrackEvents, "Events %1", 250, 500},   {PaneId::kCombEvents, "Comb Events %1", 250, 500},
    {PaneId::kZoneSequences, "Sequences %1", 250, 500},
};

const GlobalPane* FindGlobal(unsigned id) {
  for (const GlobalPane& g : kGlobalPanes)
    if (g.id == id) return &g;
  return nullptr;
}

// The row and slot of a per-source id.
const SourceRow* FindRow(unsigned id, int& slot) {
  for (const SourceRow& r : kSourceRows)
    for (int k = 0; k < 8; ++k)
      if (r.ids[k] == id) {
        slot = k;
        return &r;
      }
  slot = -1;
  return nullptr;
}

}  // namespace

QWidget* CStandInPane::CreateClientWnd(QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* label = new QLabel(m_title, w);
  label->setAlignment(Qt::AlignCenter);
  label->setEnabled(false);
  auto* v = new QVBoxLayout(w);
  v->addWidget(label);
  return w;
}

QString CMainFrame::PaneTitle(unsigned paneId) {
  if (const GlobalPane* g = FindGlobal(paneId)) return QString::fromLatin1(g->title);
  int slot = -1;
  if (const SourceRow* r = FindRow(paneId, slot)) return QString::fromLatin1(r->title).arg(slot + 1);
  return QString();
}

QSize CMainFrame::PaneDefaultSize(unsigned paneId) {
  if (const GlobalPane* g = FindGlobal(paneId)) return QSize(g->width, g->height);
  int slot = -1;
  if (const SourceRow* r = FindRow(paneId, slot)) return QSize(r->width, r->height);
  return QSize();
}

int CMainFrame::SlotOfPaneId(unsigned paneId) {
  int slot = -1;
  FindRow(paneId, slot);
  return slot;
}

CZorvPane* CMainFrame::CreatePane(unsigned paneId, unsigned) {
  // The global pane's layer transparencies reach the shared video window.
  static const bool hooked = [] {
    SetLayerCoefficientHook([](int layer, float value) {
      ZQD3DWnd* window = GetSharedVideoWindow();
      if (!window) return;
      if (layer == 0)
        window->SetArenaCoefficient(value);
      else if (layer == 1)
        window->SetTrackCoefficient(value);
      else
        window->SetContourCoefficient(value);
    });
    return true;
  }();
  (void)hooked;
  if (paneId == PaneId::kMessages) return new CMessagesPane(true);
  if (paneId == PaneId::kAnalysisParameters) return new CAnalParamPropPane();

  if (paneId == PaneId::kWizard) return CreateWizardPane();
  // The global, 3-D, source and tracking property panes.
  InstallPropPaneHost();
  InstallProp3DPaneHost();
  if (CZorvPane* pane = CreatePropertyPane(paneId)) return pane;
  if (paneId == PaneId::kVideoEdit) return new CVideoEditPane();

  // The arena and zones panes.
  if (CZorvPane* pane = CreateArenaZonesPane(paneId)) return pane;

  // The behaviour event panes.
  if (CZorvPane* pane = CreateTrackEventsPane(paneId)) return pane;
  if (CZorvPane* pane = CreateZoneSeqPane(paneId)) return pane;
  if (CZorvPane* pane = CreateCombEventsPane(paneId)) return pane;
  if (CZorvPane* pane = CreateInputEventsPane(paneId)) return pane;
  if (CZorvPane* pane = CreateBehaviorPane(paneId)) return pane;

  // The experiment browser and the sessions pane.
  if (paneId == PaneId::kExperiments || paneId == PaneId::kSessions) {
    if (paneId == PaneId::kExperiments) return new CExperPane();
    return new CTrialsPane();
  }

  // Charts, track views and the event statistics.
  if (paneId == PaneId::kChart) return new CAnalysisGraphPane();
  if (paneId == PaneId::kEventStatistics) return new CEventStatPane();
  if (paneId == PaneId::kTable) return new CReportPane();
  if (paneId == PaneId::kTrackView || paneId == PaneId::kTrackGroupView) {
    int bytes = 0, w = 0, h = 0;
    FirstSourceFrameSize(bytes, w, h);
    if (paneId == PaneId::kTrackView) return new CSingleTrackPane(bytes, w, h);
    return new CGroupTrackPane(bytes, w, h);
  }

  // The 3-D view.
  if (paneId == PaneId::k3DView) return new CGLPane();

  if (const GlobalPane* g = FindGlobal(paneId))
    return new CStandInPane(paneId, QString::fromLatin1(g->title), QSize(g->width, g->height));
  int slot = -1;
  const SourceRow* r = FindRow(paneId, slot);
  if (!r) return nullptr;
  if (r->ids == PaneId::kVideo) return new CVideoSurfacePane(paneId, slot);
  return new CStandInPane(paneId, QString::fromLatin1(r->title).arg(slot + 1), QSize(r->width, r->height));
}

bool CMainFrame::IsPaneOpen(unsigned paneId) const {
  CZorvPane* pane = FindPane(paneId);
  // A stand-in hosts none of the windows the queries mean.
  if (!pane || dynamic_cast<CStandInPane*>(pane)) return false;
  if (auto* video = dynamic_cast<CVideoSurfacePane*>(pane)) return video->Surface() != nullptr;
  return pane->HasWindow();
}

// ---- default arrangements ----

void CMainFrame::DockNew(unsigned paneId, int side, unsigned neighbour) {
  CZorvPane* pane = CreatePane(paneId, 0);
  if (!pane) return;
  CZorvPane* next = neighbour ? FindPane(neighbour) : nullptr;
  AddPane(pane, side, next);
}

void CMainFrame::TabNew(unsigned paneId, unsigned neighbour) {
  CZorvPane* pane = CreatePane(paneId, 0);
  if (!pane) return;
  // Docked beside its group for now: the docking toolkit puts a pane split
  // off a tabbed pane into its tabs, so the tabs are made last.
  AddPane(pane, ZorvDock::kRight, FindPane(neighbour));
  m_pendingTabs.push_back({paneId, neighbour});
}

void CMainFrame::MakePendingTabs() {
  for (const auto& [paneId, neighbour] : m_pendingTabs) {
    CZorvPane* pane = FindPane(paneId);
    CZorvPane* group = FindPane(neighbour);
    if (pane && group) AttachPane(pane, group);
  }
  m_pendingTabs.clear();
}

void CMainFrame::RaisePane(unsigned paneId) {
  if (CZorvPane* p = FindPane(paneId)) p->raise();
}

void CMainFrame::FixWidth(unsigned paneId, int width) {
  if (CZorvPane* pane = FindPane(paneId)) resizeDocks({pane}, {width}, Qt::Horizontal);
  // The bottom row keeps its panes' default height.
  if (paneId == PaneId::kSessions)
    if (CZorvPane* pane = FindPane(paneId)) resizeDocks({pane}, {PaneDefaultSize(paneId).height()}, Qt::Vertical);
}

void CMainFrame::CreatePanes(bool) {
  const int mode = g_SourceMode.load();
  const std::atomic<uint8_t>* switches = mode == ZQM_VIDEO_SRC_CAMERAS ? g_CameraSwitches : g_FileSwitches;
  uint8_t on[8] = {};
  int count = 0;
  for (int i = 0; i < kSourceSlots; ++i) {
    on[i] = switches[i].load();
    count += on[i] ? 1 : 0;
  }
  if ((mode != ZQM_VIDEO_SRC_CAMERAS && mode != ZQM_VIDEO_SRC_FILES) || count == 0)
    CreateNoSourceLayout();
  else if (count == 1)
    CreateSingleSourceLayout(on);
  else
    CreateMultiSourceLayout(on);
}

void CMainFrame::CreateNoSourceLayout() {
  if (!FindPane(PaneId::kExperiments)) DockNew(PaneId::kExperiments, ZorvDock::kLeft);
  TabNew(PaneId::kGlobalConfig, PaneId::kExperiments);
  MakePendingTabs();
  RaisePane(PaneId::kExperiments);
}

void CMainFrame::CreateSingleSourceLayout(const uint8_t* on) {
  int n = 0;
  while (n < kSourceSlots && !on[n]) ++n;
  if (n == kSourceSlots) return CreateNoSourceLayout();
  const bool files = g_SourceMode.load() == ZQM_VIDEO_SRC_FILES;
  using namespace PaneId;
  if (!FindPane(kExperiments)) DockNew(kExperiments, ZorvDock::kLeft);
  TabNew(kGlobalConfig, kExperiments);
  TabNew(kInputEvents, kGlobalConfig);
  if (files) DockNew(kBehaviorOccurrences, ZorvDock::kRight, kGlobalConfig);
  DockNew(kSource[n], ZorvDock::kRight, kExperiments);
  TabNew(kTracking[n], kSource[n]);
  TabNew(kScene[n], kTracking[n]);
  DockNew(kSessions, ZorvDock::kBottom);
  DockNew(kEventStatistics, ZorvDock::kRight, kSessions);
  TabNew(kZoneSequences[n], kScene[n]);
  TabNew(kTrackEvents[n], kZoneSequences[n]);
  TabNew(kCombEvents[n], kTrackEvents[n]);
  TabNew(k3DProperties, kGlobalConfig);
  DockNew(kVideo[n], ZorvDock::kRight, kSource[n]);
  DockNew(kTrackGroupView, ZorvDock::kRight, kVideo[n]);
  TabNew(kChart, kTrackGroupView);
  TabNew(kTable, kChart);
  DockNew(kAnalysisParameters, ZorvDock::kBottom, kTrackGroupView);
  if (files) {
    DockNew(kVideoEdit, ZorvDock::kBottom, kVideo[n]);
    DockNew(kBehaviorDefinitions, ZorvDock::kBottom, kVideoEdit);
  }
  MakePendingTabs();
  for (unsigned id : {kSource[n], kTracking[n], kScene[n], kTrackEvents[n], kCombEvents[n]}) FixWidth(id, 250);
  FixWidth(kInputEvents, 350);
  FixWidth(kSessions, 400);
  RaisePane(kTrackGroupView);
  RaisePane(kExperiments);
  RaisePane(kSource[n]);
}

void CMainFrame::CreateMultiSourceLayout(const uint8_t* on) {
  const bool files = g_SourceMode.load() == ZQM_VIDEO_SRC_FILES;
  const bool cameras = g_SourceMode.load() == ZQM_VIDEO_SRC_CAMERAS;
  int count = 0;
  for (int i = 0; i < kSourceSlots; ++i) count += on[i] ? 1 : 0;
  const int w = width() / (count + 1);
  using namespace PaneId;
  if (!FindPane(kExperiments)) DockNew(kExperiments, ZorvDock::kLeft);
  TabNew(kGlobalConfig, kExperiments);
  TabNew(kInputEvents, kGlobalConfig);
  if (files) DockNew(kBehaviorOccurrences, ZorvDock::kRight, kGlobalConfig);
  int previous = -1;
  for (int n = 0; n < kSourceSlots; ++n) {
    if (!on[n]) continue;
    if (previous < 0) {
      DockNew(kVideo[n], ZorvDock::kRight, kExperiments);
      DockNew(kSource[n], ZorvDock::kBottom, kVideo[n]);
      if (files) {
        DockNew(kVideoEdit, ZorvDock::kBottom, kVideo[n]);
        DockNew(kBehaviorDefinitions, ZorvDock::kBottom, kVideoEdit);
      }
    } else {
      DockNew(kVideo[n], ZorvDock::kRight, kVideo[previous]);
      DockNew(kSource[n], ZorvDock::kRight, kSource[previous]);
    }
    TabNew(kTracking[n], kSource[n]);
    TabNew(kScene[n], kTracking[n]);
    if (previous < 0) {
      DockNew(kSessions, ZorvDock::kBottom);
      DockNew(kTrackGroupView, ZorvDock::kBottom, kExperiments);
      TabNew(kChart, kTrackGroupView);
      TabNew(kTable, kChart);
      if (cameras) {
        DockNew(kEventStatistics, ZorvDock::kRight, kSessions);
        DockNew(kAnalysisParameters, ZorvDock::kRight, kEventStatistics);
      } else if (files) {
        DockNew(kAnalysisParameters, ZorvDock::kRight, kSessions);
        TabNew(kEventStatistics, kAnalysisParameters);
      }
    }
    TabNew(kZoneSequences[n], kScene[n]);
    TabNew(kTrackEvents[n], kZoneSequences[n]);
    TabNew(kCombEvents[n], kTrackEvents[n]);
    if (previous < 0) TabNew(k3DProperties, kGlobalConfig);
    previous = n;
  }
  MakePendingTabs();
  RaisePane(kTrackGroupView);
  RaisePane(kAnalysisParameters);
  for (int n = 0; n < kSourceSlots; ++n)
    if (on[n]) RaisePane(kSource[n]);
  FixWidth(kGlobalConfig, w);
  for (int n = 0; n < kSourceSlots; ++n)
    if (on[n]) {
      FixWidth(kVideo[n], w);
      FixWidth(kSource[n], w);
    }
  FixWidth(kSessions, 400);
  RaisePane(kExperiments);
}
