// CMainFrame: the pane factory (every pane id, its title and default size),
// the default arrangements for no, one or several switched-on sources, and
// the open-pane queries. Panes whose own classes are not built yet are
// stand-ins with their id, title and size.
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <map>
#include <numeric>

#include "analysis/ui/CAnalParamPropPane.h"
#include "analysis/ui/CAnalysisGraphPane.h"
#include "analysis/ui/CEventStatPane.h"
#include "analysis/ui/CReportPane.h"
#include "analysis/ui/CTrackViewPanes.h"
#include "app/CaptureLog.h"
#include "arena/ui/CArenaZonesPropPane.h"
#include "display/ui/CVideoEditView.h"
#include "display/ui/CVideoView.h"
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

QSize CMainFrame::PaneDefaultSize(unsigned paneId) {
  if (const GlobalPane* g = FindGlobal(paneId)) return QSize(g->width, g->height);
  int slot = -1;
  if (const SourceRow* r = FindRow(paneId, slot)) return QSize(r->width, r->height);
  return QSize();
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

// ---- the default layout fitted to the frame ----

namespace {

// Panes that share one extent side by side (a row of widths or a column of
// heights), each with its default extent; video views shrink last.
struct PaneChain {
  Qt::Orientation orientation;
  struct Entry {
    unsigned id;
    int extent;
    bool video;
    // A video view's most: the height its picture needs at the view's width
    // (0: none). What it leaves goes to the other panes of the chain but
    // those that keep their extent (the bottom row's).
    int most = 0;
    bool keeps = false;
  };
  std::vector<Entry> panes;
  // A column of two beside the video views: its first pane as high as
  // they are (the rows line up), its second below.
  bool besideVideos = false;
};

// The extents of a chain in `available` pixels: every pane at its default
// and the rest to the video views; where that does not fit, the other panes
// shrink in proportion (to a third at most) before the video views do.
std::vector<int> Distribute(int available, const std::vector<PaneChain::Entry>& panes) {
  constexpr double kFloor = 1.0 / 3.0;
  double others = 0, videos = 0;
  for (const auto& p : panes) (p.video ? videos : others) += p.extent;
  double otherScale = 1, videoScale = 1;
  if (others + videos <= available) {
    videoScale = videos > 0 ? (available - others) / videos : 1;
    if (videos <= 0) otherScale = others > 0 ? available / others : 1;
  } else if (videos + others * kFloor <= available) {
    otherScale = others > 0 ? (available - videos) / others : 1;
  } else {
    otherScale = kFloor;
    videoScale = videos > 0 ? std::max(0.0, available - others * kFloor) / videos : 1;
  }
  std::vector<int> out;
  for (const auto& p : panes) out.push_back(int(p.extent * (p.video ? videoScale : otherScale)));
  // A video view taller than its picture would show black below it: the
  // others take that room, in proportion to their default extents.
  int spare = 0;
  for (size_t i = 0; i < panes.size(); ++i)
    if (panes[i].video && panes[i].most > 0 && out[i] > panes[i].most) {
      spare += out[i] - panes[i].most;
      out[i] = panes[i].most;
    }
  double takers = 0;
  for (const auto& p : panes)
    if (!p.video && !p.keeps) takers += p.extent;
  if (spare > 0 && takers > 0) {
    const int given = spare;
    for (size_t i = 0; i < panes.size(); ++i)
      if (!panes[i].video && !panes[i].keeps) {
        const int share = int(given * (panes[i].extent / takers));
        out[i] += share;
        spare -= share;
      }
    for (size_t i = panes.size(); i-- > 0;)
      if (!panes[i].video && !panes[i].keeps) {
        out[i] += spare;
        spare = 0;
        break;
      }
  }
  if (spare > 0) {
    // Nothing else to give it to: the video views keep it.
    for (size_t i = 0; i < panes.size(); ++i)
      if (panes[i].video) {
        out[i] += spare;
        break;
      }
  }
  // The rounding's few pixels to the first video view, else the last pane.
  const int rest = available - std::accumulate(out.begin(), out.end(), 0);
  size_t at = out.size() - 1;
  for (size_t i = 0; i < panes.size(); ++i)
    if (panes[i].video) {
      at = i;
      break;
    }
  if (!out.empty()) out[at] += rest;
  return out;
}

// The chains of the default layout the frame's sources give (as
// CreateSingleSourceLayout and CreateMultiSourceLayout dock them): the rows,
// the column of the first video view down to the bottom row (Sessions), and
// the other columns beside it, whose height is the same.
struct LayoutChains {
  std::vector<PaneChain> rows;
  PaneChain videoColumn{Qt::Vertical, {}};
  std::vector<PaneChain> columns;
};

LayoutChains DefaultChains(const uint8_t* on, int count, bool files, bool cameras, int columnWidth) {
  using namespace PaneId;
  using H = PaneChain;
  LayoutChains c;
  int n = 0;
  while (n < 8 && !on[n]) ++n;
  if (count == 0 || n == 8) return c;
  c.videoColumn.panes.push_back({kVideo[n], 420, true});
  if (files) c.videoColumn.panes.insert(c.videoColumn.panes.end(), {{kVideoEdit, 150, false}, {kBehaviorDefinitions, 400, false}});
  if (count == 1) {
    c.rows.push_back(H{Qt::Horizontal, {{kExperiments, 350, false}, {kSource[n], 250, false}, {kVideo[n], 500, true},
                                        {kTrackGroupView, 600, false}}});
    c.rows.push_back(H{Qt::Horizontal, {{kSessions, 400, false}, {kEventStatistics, 500, false}}});
    c.columns.push_back(H{Qt::Vertical, {{kTrackGroupView, 300, false}, {kAnalysisParameters, 300, false}}});
  } else {
    H videos{Qt::Horizontal, {{kExperiments, columnWidth, false}}};
    H sources{Qt::Horizontal, {}};
    for (int k = 0; k < 8; ++k)
      if (on[k]) {
        videos.panes.push_back({kVideo[k], columnWidth, true});
        sources.panes.push_back({kSource[k], columnWidth, false});
      }
    c.rows.push_back(videos);
    c.rows.push_back(sources);
    if (cameras)
      c.rows.push_back(H{Qt::Horizontal,
                         {{kSessions, 400, false}, {kEventStatistics, 500, false}, {kAnalysisParameters, 300, false}}});
    else if (files)
      c.rows.push_back(H{Qt::Horizontal, {{kSessions, 400, false}, {kAnalysisParameters, 300, false}}});
    c.videoColumn.panes.push_back({kSource[n], 500, false});
    c.columns.push_back(H{Qt::Vertical, {{kExperiments, 500, false}, {kTrackGroupView, 300, false}}, true});
  }
  c.videoColumn.panes.push_back({kSessions, 200, false, 0, true});
  return c;
}

void FitDefaultLayout(CMainFrame& frame);

// Fits the default layout to the frame once it is shown at its size, and
// again on the resizes of the next moments (a window manager maximising
// it); a layout the user changed later is left alone.
class DefaultLayoutFitter : public QObject {
 public:
  explicit DefaultLayoutFitter(CMainFrame* frame) : QObject(frame), m_frame(frame), m_watched(frame) {
    setObjectName(QStringLiteral("DefaultLayoutFitter"));
    frame->installEventFilter(this);
  }
  void Schedule() {
    if (!m_frame || !m_frame->isVisible() || m_scheduled) return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
      m_scheduled = false;
      if (!m_frame || !m_frame->isVisible()) return;
      FitDefaultLayout(*m_frame);
      if (!m_ending) {
        m_ending = true;
        QTimer::singleShot(1500, this, [this] { deleteLater(); });
      }
    });
  }
  bool eventFilter(QObject* watched, QEvent* e) override {
    // The event's type first, and the frame compared as the object it is:
    // while the frame is destroyed its child events still pass here, and it
    // is no CMainFrame any more to cast to.
    if ((e->type() == QEvent::Show || e->type() == QEvent::Resize) && watched == m_watched) Schedule();
    return false;
  }

 private:
  QPointer<CMainFrame> m_frame;
  QObject* const m_watched;
  bool m_scheduled = false;
  bool m_ending = false;
};

// The default layout's panes at their default sizes within the frame, the
// others shrunk first where it is smaller.
void FitDefaultLayout(CMainFrame& frame) {
  const int mode = g_SourceMode.load();
  const std::atomic<uint8_t>* switches = mode == ZQM_VIDEO_SRC_CAMERAS ? g_CameraSwitches : g_FileSwitches;
  uint8_t on[8] = {};
  int count = 0;
  for (int i = 0; i < CMainFrame::kSourceSlots; ++i) {
    on[i] = switches[i].load();
    count += on[i] ? 1 : 0;
  }
  if (mode != ZQM_VIDEO_SRC_CAMERAS && mode != ZQM_VIDEO_SRC_FILES) count = 0;
  const LayoutChains chains = DefaultChains(on, count, mode == ZQM_VIDEO_SRC_FILES, mode == ZQM_VIDEO_SRC_CAMERAS,
                                            frame.width() / (count + 1));
  // The panes of a chain that are docked and shown, their extent together.
  auto present = [&frame](const PaneChain& chain, std::vector<CZorvPane*>& panes,
                          std::vector<PaneChain::Entry>& entries) {
    int extent = 0;
    for (const auto& e : chain.panes) {
      CZorvPane* pane = frame.FindPane(e.id);
      if (!pane || !pane->isVisible() || pane->isFloating()) return -1;
      panes.push_back(pane);
      entries.push_back(e);
      extent += chain.orientation == Qt::Horizontal ? pane->width() : pane->height();
    }
    return extent;
  };
  // One resize per orientation: the docking layout takes sizes that agree
  // with one another exactly, not a sequence of them.
  QList<QDockWidget*> docks[2];
  QList<int> sizes[2];
  auto add = [&](const std::vector<CZorvPane*>& panes, const std::vector<int>& extents, int o) {
    for (size_t i = 0; i < panes.size(); ++i) {
      docks[o].push_back(panes[i]);
      sizes[o].push_back(extents[i]);
    }
  };
  // The widths the video views will have.
  std::map<unsigned, int> videoWidths;
  for (const PaneChain& row : chains.rows) {
    std::vector<CZorvPane*> panes;
    std::vector<PaneChain::Entry> entries;
    const int extent = present(row, panes, entries);
    if (extent <= 0) continue;
    const std::vector<int> widths = Distribute(extent, entries);
    add(panes, widths, 0);
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i].video) videoWidths[entries[i].id] = widths[i];
  }
  std::vector<CZorvPane*> column;
  std::vector<PaneChain::Entry> entries;
  const int extent = present(chains.videoColumn, column, entries);
  if (extent > 0) {
    // Beside other sources each video view is as high as its picture at its
    // width needs (its frame's aspect, the pane's own bars on top), no more.
    const QSize frameSize = frame.GetFrameSize();
    if (count >= 2 && frameSize.width() > 0 && frameSize.height() > 0)
      for (size_t i = 0; i < entries.size(); ++i) {
        auto* video = dynamic_cast<CVideoSurfacePane*>(column[i]);
        const auto width = videoWidths.find(entries[i].id);
        if (!entries[i].video || !video || !video->View() || width == videoWidths.end()) continue;
        // The view shows the picture at its top, black below it.
        const QWidget* view = video->View();
        const int barsW = video->width() - view->width(), barsH = video->height() - view->height();
        const int pictureW = width->second - barsW;
        if (pictureW > 0) entries[i].most = pictureW * frameSize.height() / frameSize.width() + barsH;
      }
    const std::vector<int> heights = Distribute(extent, entries);
    add(column, heights, 1);
    // The columns beside it fill the same height above the bottom row; the
    // first pane beside the video views keeps the height an unbounded first
    // view would have (it is not a picture).
    for (auto& e : entries) e.most = 0;
    const int first = Distribute(extent, entries)[0];
    const int separator = frame.style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, &frame);
    const int above = std::accumulate(heights.begin(), heights.end() - 1, 0) + separator * (int(heights.size()) - 2);
    for (const PaneChain& c : chains.columns) {
      std::vector<CZorvPane*> panes;
      std::vector<PaneChain::Entry> es;
      if (present(c, panes, es) <= 0) continue;
      const int height = above - separator * (int(panes.size()) - 1);
      if (c.besideVideos && panes.size() == 2)
        add(panes, {first, height - first}, 1);
      else
        add(panes, Distribute(height, es), 1);
    }
  }
  if (!docks[0].isEmpty()) frame.resizeDocks(docks[0], sizes[0], Qt::Horizontal);
  if (!docks[1].isEmpty()) frame.resizeDocks(docks[1], sizes[1], Qt::Vertical);
}

}  // namespace

void CMainFrame::CreatePanes(bool) {
  QObject* fitter = findChild<QObject*>(QStringLiteral("DefaultLayoutFitter"), Qt::FindDirectChildrenOnly);
  static_cast<DefaultLayoutFitter*>(fitter ? fitter : new DefaultLayoutFitter(this))->Schedule();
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
