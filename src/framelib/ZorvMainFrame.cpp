/*
 * Runs a main window with dockable panes, from building its bars to saving its state at the end.
 * Panes enter m_mapPanes through RegisterPane and leave through UnregisterPane, and that table
 * drives lookup, navigation, broadcasts and captions. OnCommand carries out commands and
 * OnUpdateCommand gives their checked and enabled state; both pass ids they do not know to
 * m_pFallback. Create has to run before status panes are added, as it makes the status bar, and it
 * loads the saved state only once the bars exist. DestroyFrame saves that state while the panes
 * are still registered.
 */
#include "framelib/ZorvMainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QProcess>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <algorithm>

#include "app/ZorvLog.h"
#include "app/ZorvPaths.h"
#include "framelib/ZQMStatusPanes.h"
#include "framelib/ZorvPropExchange.h"
#include "framelib/ZorvTools.h"
#include "platform/MessageBox.h"
#include "platform/PostMessage.h"

CZorvMainFrame* CZorvMainFrame::s_pInstance = nullptr;

namespace {

// The theme id last passed to ApplyTheme, shared by the whole process rather than kept per frame.
// It is 0 until the first call.
int g_nPaintTheme = 0;

const QString kLayoutFilter = QStringLiteral("XML Layout Files (*.xml);;All Files (*)");

Qt::DockWidgetArea AreaOf(int direction) {
  switch (direction) {
    case ZorvDock::kRight: return Qt::RightDockWidgetArea;
    case ZorvDock::kTop: return Qt::TopDockWidgetArea;
    case ZorvDock::kBottom: return Qt::BottomDockWidgetArea;
    default: return Qt::LeftDockWidgetArea;
  }
}

// Gives the axis that splitDockWidget and resizeDocks work along. Panes at the top or bottom are
// sized by height, hence Vertical, and those at the sides by width.
Qt::Orientation OrientationOf(int direction) {
  return direction == ZorvDock::kTop || direction == ZorvDock::kBottom ? Qt::Vertical : Qt::Horizontal;
}

QPalette ThemePalette(int theme) {
  QPalette p = QStyleFactory::create(QStringLiteral("Fusion"))->standardPalette();
  QColor window, button, highlight, base(Qt::white);
  switch (theme) {
    case 2:  // Zorvan Blue
      window = QColor(191, 219, 255);
      button = QColor(214, 232, 255);
      highlight = QColor(54, 95, 145);
      break;
    case 6:  // Zorvan Blue Vista
      window = QColor(221, 235, 250);
      button = QColor(233, 243, 253);
      highlight = QColor(51, 153, 255);
      break;
    // Also serves 4, the id that ApplyThemeIcyGray uses.
    default:  // Icy Gray
      window = QColor(233, 236, 238);
      button = QColor(242, 244, 245);
      highlight = QColor(98, 116, 132);
      break;
  }
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::Button, button);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::Highlight, highlight);
  // darker(115) divides the brightness by 1.15, so Mid stays a little darker than the window
  // colour in each theme.
  p.setColor(QPalette::Mid, window.darker(115));
  return p;
}

}  // namespace

int GetCurrentPaintTheme() { return g_nPaintTheme; }

// ---- construction ----

CZorvMainFrame::CZorvMainFrame(unsigned resourceId, QWidget* parent)
    : QMainWindow(parent), m_nResourceId(resourceId), m_actions(this, this) {
  zorvcmd::RegisterFrameLibraryCommands();
  ZorvPaths paths;
  const QString program = ZorvPaths::RemoveExtension(ZorvPaths::GetFileName(paths.GetModulePath()));
  SetStateFiles(ZorvPaths::GetProgramConfigFolder(), program);
  s_pInstance = this;
  setObjectName(QStringLiteral("ZorvMainFrame"));
  m_pMdiArea = new QMdiArea(this);
  setCentralWidget(m_pMdiArea);
  // Hidden while it holds no window, so that the panes fill the frame.
  m_pMdiArea->hide();
  m_pTimer = new QTimer(this);
  connect(m_pTimer, &QTimer::timeout, this, [this] {
    if (m_pfnTimerCallback) m_pfnTimerCallback();
  });
  m_focusConnection =
      connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { OnFocusChanged(now); });
}

CZorvMainFrame::~CZorvMainFrame() {
  // Nothing may call into the frame once this part is gone: the widget base
  // destroyed after it still hides the window (focus changes) and its panes.
  disconnect(m_focusConnection);
  for (PaneEntry& e : m_mapPanes) disconnect(e.pane, nullptr, this, nullptr);
  if (s_pInstance == this) s_pInstance = nullptr;
  KillFrameTimer();
  // The panes' signals to the frame were cut above, so no handler can change m_mapPanes while this
  // loop runs over it.
  for (PaneEntry& e : m_mapPanes) delete e.pane;
  m_mapPanes.clear();
  delete m_pDockingTheme;
}

// Folder and name are joined without a separator, so configFolder must end in one: "/cfg/" and
// "app" give "/cfg/app_gui.xml" for the GUI state and "/cfg/app.xml" for the settings.
void CZorvMainFrame::SetStateFiles(const QString& configFolder, const QString& programName) {
  m_strConfigFolder = configFolder;
  m_strGUIStateFile = configFolder + programName + QStringLiteral("_gui.xml");
  m_strSettingsFile = configFolder + programName + QStringLiteral(".xml");
  m_strLayoutFiles[0] = configFolder + programName + QStringLiteral("_gui1.xml");
  m_strLayoutFiles[1] = configFolder + programName + QStringLiteral("_gui2.xml");
}

// Gives false as soon as the menu or one of the tool bars cannot be built. What was made up to
// then stays in place, but no state is loaded and OnFrameCreated is not called.
bool CZorvMainFrame::Create() {
  // Status bar with the logo pane.
  m_wndStatusBar = new QStatusBar(this);
  setStatusBar(m_wndStatusBar);
  auto* logo = new ZQMStatusTextPane(m_wndStatusBar);
  logo->SetText(QStringLiteral("Zorvan, Inc."));
  logo->SetTextColor(QColor(54, 95, 145));
  QFont bold = QApplication::font("QMenu");
  bold.setWeight(QFont::Bold);
  logo->SetPaneFont(bold);
  logo->setToolTip(QStringLiteral("Application Logo"));
  logo->setAccessibleName(QStringLiteral("Application Logo"));
  AddStatusPane(kLogoPaneId, 0, logo);

  // Shortcuts of the frame's own commands, then the menu bar.
  m_actions.Action(ZorvCmd::kHideTitleBars)->setShortcut(QKeySequence(QStringLiteral("Alt+T")));
  const std::vector<CZorvMenuItem>* menu = zorvcmd::FindMenu(m_nResourceId);
  if (!menu) return false;
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("Menu Bar"));
  for (const CZorvMenuItem& popup : *menu) {
    QMenu* m = m_actions.BuildMenu(popup, bar);
    PersonalizeMenu(m);
    bar->addMenu(m);
  }
  // Every action reachable by its shortcut while the frame has the focus.
  for (QAction* a : m_actions.Actions()) addAction(a);

  m_pStandardBar = new QToolBar(QStringLiteral("Standard"), this);
  m_pStandardBar->setObjectName(QStringLiteral("Standard"));
  if (!m_actions.FillToolBar(m_pStandardBar, m_nResourceId)) return false;
  addToolBar(Qt::TopToolBarArea, m_pStandardBar);
  {
    // The layout bar registers the images of its commands only.
    QToolBar layoutBar(QStringLiteral("Layout"));
    if (!m_actions.FillToolBar(&layoutBar, ZorvCmd::kLayoutToolBar)) return false;
  }
  OnCreateCommandBars();
  // Every bar shows the icon size of the bars' option, which the GUI state
  // keeps: what is shown is what a saved layout brings back.
  SetLargeIcons(m_bLargeIcons);
  ApplyThemeBlue();
  setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks | QMainWindow::AllowNestedDocks);
  // Comes after the bars are built, because loading sets icon size, text style and shortcuts on
  // what exists by then.
  if (m_bLoadGUIStateOnCreate) LoadGUIStateFromFile(m_strGUIStateFile);
  // Keyboard navigation between the panes.
  for (const char* keys : {"Alt+F7", "Ctrl+F6"}) {
    auto* s = new QShortcut(QKeySequence(QLatin1String(keys)), this);
    connect(s, &QShortcut::activated, this, [this] { NavigatePanes(true); });
  }
  for (const char* keys : {"Alt+Shift+F7", "Ctrl+Shift+F6"}) {
    auto* s = new QShortcut(QKeySequence(QLatin1String(keys)), this);
    connect(s, &QShortcut::activated, this, [this] { NavigatePanes(false); });
  }
  auto* updater = new QTimer(this);  // toolbar states, as the idle update did
  connect(updater, &QTimer::timeout, this, [this] {
    for (QAction* a : m_actions.Actions())
      if (!a->associatedObjects().isEmpty()) zorvcmd::ApplyCmdUI(a, this);
  });
  updater->start(250);
  OnFrameCreated();
  return true;
}

// Saving comes before DestroyAllPanes, because the state lists the registered panes. The flag
// makes later calls return at once; a second save would overwrite the file with an empty pane
// list.
void CZorvMainFrame::DestroyFrame() {
  if (m_bDestroyed) return;
  m_bDestroyed = true;
  if (m_bSaveGUIStateOnExit) SaveGUIStateToFile(m_strGUIStateFile);
  DestroyAllPanes();
  KillFrameTimer();
}

void CZorvMainFrame::closeEvent(QCloseEvent* e) {
  DestroyFrame();
  QMainWindow::closeEvent(e);
}

bool CZorvMainFrame::event(QEvent* e) {
  // A frame shown without its saved placement (not through
  // ShowWithSavedPlacement) lays out the state it loaded once it is shown.
  if (e->type() == QEvent::Show && m_nShowFollowsLoad == 0) {
    // The base class handles the event first, and the docks are restored after that.
    const bool handled = QMainWindow::event(e);
    ApplyPendingDockState();
    return handled;
  }
  if (platform::IsPostedMessage(e)) {
    auto* m = static_cast<platform::PostedMessageEvent*>(e);
    OnPostedMessage(m->Message(), m->WParam(), m->LParam());
    return true;
  }
  return QMainWindow::event(e);
}

bool CZorvMainFrame::OnPostedMessage(int msg, intptr_t wParam, intptr_t lParam) {
  if (msg == kPostedBroadcast) {
    // The message carries the notification code in lParam and its parameter in wParam. With a null
    // sender no pane is left out.
    BroadcastToPanes(int(lParam), nullptr, wParam);
    return true;
  }
  return false;
}

// ---- pane table ----

std::vector<CZorvPane*> CZorvMainFrame::Panes() const {
  // Hash-table order: buckets by (docking id / 16) mod 17, newest first in a bucket.
  std::vector<PaneEntry> sorted = m_mapPanes;
  // The ids 101 to 111 all fall into bucket 6, as 101 / 16 = 6, and come newest first, while 112
  // begins bucket 7. Id 272 gives 17 mod 17 = 0 and so comes before all of these. This order
  // decides which pane FindPane and FindPaneByTitle return when several match.
  std::sort(sorted.begin(), sorted.end(), [](const PaneEntry& a, const PaneEntry& b) {
    const unsigned ba = (a.dockingId >> 4) % 17, bb = (b.dockingId >> 4) % 17;
    if (ba != bb) return ba < bb;
    return a.seq > b.seq;
  });
  std::vector<CZorvPane*> out;
  for (const PaneEntry& e : sorted) out.push_back(e.pane);
  return out;
}

// Gives the pane its docking id, its size limits, the current caption state and its links to the
// frame. A pane must be registered only once: a second call would add another table row and double
// the connections.
void CZorvMainFrame::RegisterPane(CZorvPane* pane, unsigned dockingId) {
  pane->SetDockingId(int(dockingId));
  pane->setWindowTitle(pane->GetTitle());
  if (pane->GetPaneId() != 0) pane->setWindowIcon(zorvcmd::CommandIcon(pane->GetPaneId()));
  pane->setMinimumSize(pane->GetMinTrackSize());
  pane->setMaximumSize(pane->GetMaxTrackSize());
  pane->SetCaptionVisible(!m_bCaptionsHidden);
  m_mapPanes.push_back(PaneEntry{dockingId, pane, m_nextSeq++});
  connect(pane, &CZorvPane::paneClosed, this, [this](CZorvPane* p) { RemovePane(p); });
  connect(pane, &CZorvPane::captionContextMenu, this, &CZorvMainFrame::OnPaneCaptionContextMenu);
  connect(pane, &CZorvPane::captionMenuButtonClicked, this, &CZorvMainFrame::OnPaneMenuButton);
  // This is what builds a pane's content late: OnPaneShown creates the window when the pane first
  // becomes visible, which for a tabbed pane means when its tab comes to the front.
  connect(pane, &QDockWidget::visibilityChanged, this, [this, pane](bool visible) {
    if (visible) OnPaneShown(pane);
  });
}

// The table row and the connections go first, so that hiding the pane does not call back into the
// frame. The active and context pointers are cleared if they refer to this pane. Deletion waits
// for the event loop, because the call may come from the pane's own paneClosed signal.
void CZorvMainFrame::UnregisterPane(CZorvPane* pane) {
  m_mapPanes.erase(std::remove_if(m_mapPanes.begin(), m_mapPanes.end(), [pane](const PaneEntry& e) { return e.pane == pane; }),
                   m_mapPanes.end());
  disconnect(pane, nullptr, this, nullptr);
  removeDockWidget(pane);
  pane->setObjectName(QString());  // no longer matched by a restored state
  pane->SetDockingId(-1);
  if (m_pActivePane == pane) m_pActivePane = nullptr;
  if (m_pContextPane == pane) m_pContextPane = nullptr;
  pane->hide();
  pane->deleteLater();
}

QDockWidget* CZorvMainFrame::AddPane(CZorvPane* pane, int direction, CZorvPane* neighbour) {
  return CreateDockingPane(pane, pane->GetDefaultSize(), direction, neighbour);
}

QDockWidget* CZorvMainFrame::CreateDockingPane(CZorvPane* pane, QSize size, int direction, CZorvPane* neighbour) {
  // The counter rises before it is used, so the first pane after DestroyAllPanes gets the id 101.
  // RestorePanes relies on the same offset of 100.
  ++m_nLastDockingId;
  const unsigned dockingId = unsigned(m_nLastDockingId + 100);
  // A neighbour counts only while it sits in a dock area. Otherwise the direction picks the side
  // of the frame.
  if (neighbour && neighbour->IsRegistered() && dockWidgetArea(neighbour) != Qt::NoDockWidgetArea) {
    addDockWidget(dockWidgetArea(neighbour), pane);
    splitDockWidget(neighbour, pane, OrientationOf(direction));
  } else {
    addDockWidget(AreaOf(direction), pane);
  }
  RegisterPane(pane, dockingId);
  // One length is passed, along the given axis: a size of 200 x 150 asks for a width of 200 at the
  // left and for a height of 150 at the top.
  resizeDocks({pane}, {OrientationOf(direction) == Qt::Horizontal ? size.width() : size.height()},
              OrientationOf(direction));
  return pane;
}

CZorvPane* CZorvMainFrame::FindPane(unsigned paneId) const {
  for (CZorvPane* p : Panes())
    if (p->GetPaneId() == paneId) return p;
  return nullptr;
}

// pane is written in both outcomes, and is null when the id is not found.
bool CZorvMainFrame::FindPaneByDockingId(unsigned dockingId, CZorvPane*& pane) const {
  for (const PaneEntry& e : m_mapPanes)
    if (e.dockingId == dockingId) {
      pane = e.pane;
      return true;
    }
  pane = nullptr;
  return false;
}

CZorvPane* CZorvMainFrame::FindPaneByViewClass(const CZorvViewClass* viewClass) const {
  for (CZorvPane* p : Panes())
    if (p->GetViewClass() == viewClass) return p;
  return nullptr;
}

CZorvPane* CZorvMainFrame::FindPaneByTitle(const QString& title) const {
  for (CZorvPane* p : Panes())
    if (p->GetTitle() == title) return p;
  return nullptr;
}

QRect CZorvMainFrame::CenteredPaneRect(CZorvPane* pane) const {
  const QSize size = pane->GetDefaultSize();
  const int w = width(), h = height();
  // Half sizes are laid around the frame's centre, with 20 pixels added to the width. In a 1000 x
  // 800 frame a 300 x 200 pane gets halfW = 160 and halfH = 100, so the local rectangle spans x
  // 340 to 659 and y 300 to 499, which is 320 x 200. The - 1 is there because QRect counts the
  // bottom right point as inside.
  const int halfW = (size.width() + 20) / 2, halfH = size.height() / 2;
  int top = h / 2 - halfH, bottom = h / 2 + halfH;
  if (top < 10) {
    top = 10;
    bottom += 10;
  }
  const QRect local(QPoint(w / 2 - halfW, top), QPoint(w / 2 + halfW - 1, bottom - 1));
  return QRect(mapToGlobal(local.topLeft()), local.size());
}

void CZorvMainFrame::ShowPane(CZorvPane* pane) {
  if (!pane->IsRegistered()) CreateDockingPane(pane, pane->GetDefaultSize(), ZorvDock::kLeft, nullptr);
  QRect r;
  // A floating pane that is away from (0, 0) keeps its place, and others are centred. The
  // rectangle is worked out before show() and setFloating(), which can change the geometry.
  if (pane->isFloating() && (pane->x() != 0 || pane->y() != 0))
    r = pane->geometry();
  else
    r = CenteredPaneRect(pane);
  pane->show();
  pane->setFloating(true);
  pane->setGeometry(r);
  pane->raise();
}

void CZorvMainFrame::RemovePane(CZorvPane* pane) {
  if (!pane || !pane->IsRegistered()) return;
  UnregisterPane(pane);
}

void CZorvMainFrame::DestroyAllPanes() {
  m_pendingDockState.clear();
  m_restoredDockState.clear();
  // The loop runs over a copy, since UnregisterPane erases from m_mapPanes. The dock states
  // dropped above describe the panes that go here.
  const std::vector<PaneEntry> all = m_mapPanes;
  for (const PaneEntry& e : all) UnregisterPane(e.pane);
  m_mapPanes.clear();
  m_nLastDockingId = 0;
  m_pActivePane = nullptr;
  m_pContextPane = nullptr;
}

// The remembered pane wins. Only when there is none is it looked up from the focus widget and then
// remembered, so the result can be a pane that no longer holds the focus.
CZorvPane* CZorvMainFrame::GetActivePane() {
  if (m_pActivePane) return m_pActivePane;
  QWidget* focus = QApplication::focusWidget();
  if (!focus) return nullptr;
  for (CZorvPane* p : Panes())
    if (p == focus || p->isAncestorOf(focus)) {
      m_pActivePane = p;
      return p;
    }
  return nullptr;
}

void CZorvMainFrame::OnFocusChanged(QWidget* now) {
  // now is null when no widget has the focus. The active pane is then kept, as it is when the
  // focus moves to a widget outside the panes.
  if (!now) return;
  for (const PaneEntry& e : m_mapPanes)
    if (e.pane == now || e.pane->isAncestorOf(now)) {
      if (m_pActivePane != e.pane) SetActivePane(e.pane);
      return;
    }
}

void CZorvMainFrame::DockPane(CZorvPane* pane, int direction, CZorvPane* neighbour) {
  if (!pane->IsRegistered()) return;
  pane->setFloating(false);
  if (neighbour && neighbour->IsRegistered()) {
    splitDockWidget(neighbour, pane, OrientationOf(direction));
  } else {
    addDockWidget(AreaOf(direction), pane);
  }
}

void CZorvMainFrame::AttachPane(CZorvPane* pane, CZorvPane* neighbour) {
  if (pane->IsRegistered() && neighbour && neighbour->IsRegistered()) {
    pane->setFloating(false);
    tabifyDockWidget(neighbour, pane);
  }
}

void CZorvMainFrame::ShowDockingPane(CZorvPane* pane) {
  if (!pane->IsRegistered()) return;
  pane->show();
  pane->raise();
}

void CZorvMainFrame::DockBarRightOf(QToolBar* bar, QToolBar* other) {
  addToolBar(toolBarArea(other), bar);
}

void CZorvMainFrame::OnPaneShown(CZorvPane* pane) {
  // Only the first showing builds the window. Later ones notify the pane, which is passed as its
  // own sender and as the parameter.
  if (pane->HasWindow()) {
    pane->OnPaneNotify(pane, ZorvPaneNotify::kShownAgain, reinterpret_cast<intptr_t>(pane));
    return;
  }
  pane->CreatePaneWindow();
  pane->AddCaptionMenuButton();
}

void CZorvMainFrame::OnPaneCaptionContextMenu(CZorvPane* pane, const QPoint& globalPos) {
  // The pointer is only compared with the table at first, so a pane that is no longer registered
  // is ignored without being used.
  bool known = false;
  for (const PaneEntry& e : m_mapPanes) known |= e.pane == pane;
  if (!known) return;
  // Stays set after the popup closes, because the pane commands in OnCommand act on it. It must be
  // set before UpdateMenu, which enables those commands through it.
  m_pContextPane = pane;
  const auto* menu = zorvcmd::FindMenu(ZorvCmd::kMenuPaneContext);
  if (!menu || menu->empty()) return;
  QMenu* popup = m_actions.BuildMenu(menu->front(), this);
  popup->setAttribute(Qt::WA_DeleteOnClose);
  m_actions.UpdateMenu(popup);
  popup->popup(globalPos);
}

void CZorvMainFrame::OnPaneMenuButton(CZorvPane* pane) {
  if (m_bMenuButtonTogglesToolbar) pane->ToggleToolBar();
}

void CZorvMainFrame::contextMenuEvent(QContextMenuEvent* e) {
  // A right click on the tab of a tabbed group of panes.
  QWidget* w = childAt(e->pos());
  if (auto* tabs = qobject_cast<QTabBar*>(w)) {
    const int index = tabs->tabAt(tabs->mapFrom(this, e->pos()));
    if (index >= 0) {
      const QString title = tabs->tabText(index);
      // A tab bar knows only titles, so the pane is found by the window title that RegisterPane
      // gave it. Floating panes are passed over, as they do not belong to a docked tab group.
      for (CZorvPane* p : Panes())
        if (p->windowTitle() == title && !p->isFloating()) {
          OnPaneCaptionContextMenu(p, e->globalPos());
          return;
        }
    }
    return;
  }
  QMainWindow::contextMenuEvent(e);
}

void CZorvMainFrame::ToggleCaptions() {
  m_bCaptionsHidden = !m_bCaptionsHidden;
  for (const PaneEntry& e : m_mapPanes) e.pane->SetCaptionVisible(!m_bCaptionsHidden);
}

void CZorvMainFrame::NavigatePanes(bool forward) {
  std::vector<CZorvPane*> visible;
  for (CZorvPane* p : Panes())
    if (p->isVisible()) visible.push_back(p);
  if (visible.empty()) return;
  auto it = std::find(visible.begin(), visible.end(), GetActivePane());
  // With three visible panes, stepping back from the first gives (-1 + 3) % 3 = 2, the last one.
  // If the active pane is not among the visible ones, the walk starts at 0 in either direction.
  int i = it == visible.end() ? 0 : int(it - visible.begin()) + (forward ? 1 : -1);
  i = (i + int(visible.size())) % int(visible.size());
  CZorvPane* next = visible[size_t(i)];
  next->raise();
  (next->GetView() ? next->GetView() : static_cast<QWidget*>(next))->setFocus();
  SetActivePane(next);
}

// ---- broadcasts ----

void CZorvMainFrame::BroadcastToPanes(int code, CZorvPane* sender, intptr_t param) {
  for (CZorvPane* p : Panes())
    if (p != sender) p->OnPaneNotify(sender, code, param);
}

// ---- commands ----

void CZorvMainFrame::HideCommands(const unsigned* ids, int count) {
  if (!ids) return;
  for (int i = 0; i < count; ++i) m_hiddenCommands.insert(ids[i]);
}

bool CZorvMainFrame::IsCommandHiddenInMenus(unsigned id) const {
  // A command is left out only if it was listed by HideCommands, has not been used from a menu yet
  // and full menus are not forced. One use is enough to keep it shown.
  return !m_barOptions.alwaysShowFullMenus && m_hiddenCommands.contains(id) && !m_usedCommands.contains(id);
}

// Visibility is decided anew each time the menu opens, so changed options and used commands count
// at once. With the delay option on, the hidden entries appear after 800 ms; the menu is the
// timer's context, so the timer is dropped if the menu is deleted. Submenus are treated the same
// way by recursion.
void CZorvMainFrame::PersonalizeMenu(QMenu* menu) {
  connect(menu, &QMenu::aboutToShow, menu, [this, menu] {
    bool anyHidden = false;
    for (QAction* a : menu->actions()) {
      const unsigned id = a->data().toUInt();
      const bool hide = id != 0 && IsCommandHiddenInMenus(id);
      if (hide)
        a->setVisible(false);
      else if (m_hiddenCommands.contains(id))
        a->setVisible(true);
      anyHidden |= hide;
    }
    if (anyHidden && m_barOptions.showFullMenusAfterDelay)
      QTimer::singleShot(800, menu, [this, menu] {
        for (QAction* a : menu->actions())
          if (m_hiddenCommands.contains(a->data().toUInt())) a->setVisible(true);
      });
  });
  connect(menu, &QMenu::triggered, this, [this](QAction* a) { m_usedCommands.insert(a->data().toUInt()); });
  for (QAction* a : menu->actions())
    if (a->menu()) PersonalizeMenu(a->menu());
}

void CZorvMainFrame::OnLoadLayoutFromFile(const QString& path) {
  if (!ZorvPaths::FileExists(path)) {
    platform::ShowMessageBox(QStringLiteral("Saved layout does not exist!"), platform::MB_OK);
    return;
  }
  ApplyLayoutCommand(path);
}

// True means that the id was dealt with, which includes a cancelled dialog and a pane command
// without a context pane. Ids not listed here are left to m_pFallback, and without one the result
// is false.
bool CZorvMainFrame::OnCommand(unsigned id) {
  using namespace ZorvCmd;
  switch (id) {
    case kCustomizeToolkit:
    case kCustomize: ShowCustomizeDialog(); return true;
    case kThemeBlue: ApplyThemeBlue(); return true;
    case kThemeBlueVista: ApplyThemeBlueVista(); return true;
    case kThemeIcyGray: ApplyThemeIcyGray(); return true;
    case kTextBelowIcons: SetTextBelowToolbarIcons(!m_bTextBelowIcons); return true;
    case kHideTitleBars: ToggleCaptions(); return true;
    case kResetLayout: ResetLayout(); return true;
    case kApplyLayout1:
    case kApplyLayout2: {
      const int i = id == kApplyLayout1 ? 0 : 1;
      // Checked first, because ApplyLayoutCommand destroys the current panes before it tries to
      // read the file.
      if (!LayoutExists(i)) {
        platform::ShowMessageBox(QStringLiteral("Saved layout does not exist!"), platform::MB_OK);
        return true;
      }
      ApplyLayoutCommand(m_strLayoutFiles[i]);
      return true;
    }
    case kLoadLayoutFromFile: {
      QFileDialog dlg(this, QString(), m_strConfigFolder, kLayoutFilter);
      dlg.setAcceptMode(QFileDialog::AcceptOpen);
      dlg.setDefaultSuffix(QStringLiteral("xml"));
      dlg.setOption(QFileDialog::DontUseNativeDialog, true);
      if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return true;
      OnLoadLayoutFromFile(dlg.selectedFiles().front());
      return true;
    }
    case kSaveAsLayout1: SaveGUIStateToFile(m_strLayoutFiles[0]); return true;
    case kSaveAsLayout2: SaveGUIStateToFile(m_strLayoutFiles[1]); return true;
    case kSaveLayoutToFile: {
      QFileDialog dlg(this, QString(), m_strConfigFolder, kLayoutFilter);
      dlg.setAcceptMode(QFileDialog::AcceptSave);
      dlg.setDefaultSuffix(QStringLiteral("xml"));
      dlg.setOption(QFileDialog::DontUseNativeDialog, true);
      if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
        SaveGUIStateToFile(dlg.selectedFiles().front());
      return true;
    }
    case kPaneToggleToolbar:
      if (m_pContextPane) m_pContextPane->ToggleToolBar();
      return true;
    case kPaneFloatCenter:
      if (m_pContextPane) {
        m_pContextPane->setFloating(true);
        m_pContextPane->setGeometry(CenteredPaneRect(m_pContextPane));
      }
      return true;
    case kPaneDockTop:
    case kPaneDockBottom:
    case kPaneDockLeft:
    case kPaneDockRight:
      if (m_pContextPane) {
        const int dir = id == kPaneDockTop      ? ZorvDock::kTop
                        : id == kPaneDockBottom ? ZorvDock::kBottom
                        : id == kPaneDockLeft   ? ZorvDock::kLeft
                                                : ZorvDock::kRight;
        DockPane(m_pContextPane, dir);
        // Docking alone does not bring up a pane that is hidden or behind another tab.
        ShowDockingPane(m_pContextPane);
      }
      return true;
    case kFilePrint:
    case kFilePrintDirect:
    case kFilePrintPreview: {
      CZorvPane* pane = GetActivePane();
      // Printing goes to the active pane's view, if that view is a command target. Direct printing
      // reaches it as kFilePrint, and only the preview keeps its own id.
      if (pane && pane->GetViewClass())
        if (auto* target = dynamic_cast<CZorvCommandTarget*>(pane->GetView()))
          target->OnCommand(id == kFilePrintPreview ? kFilePrintPreview : kFilePrint);
      return true;
    }
    default: break;
  }
  return m_pFallback ? m_pFallback->OnCommand(id) : false;
}

bool CZorvMainFrame::OnUpdateCommand(unsigned id, CZorvCmdUI& ui) {
  using namespace ZorvCmd;
  switch (id) {
    case kThemeBlue: ui.checkable = true; ui.checked = g_nPaintTheme == 2; return true;
    case kThemeBlueVista: ui.checkable = true; ui.checked = g_nPaintTheme == 6; return true;
    case kThemeIcyGray: ui.checkable = true; ui.checked = g_nPaintTheme == 4; return true;
    case kTextBelowIcons: ui.checkable = true; ui.checked = m_bTextBelowIcons; return true;
    case kHideTitleBars: ui.checkable = true; ui.checked = m_bCaptionsHidden; return true;
    case kPaneToggleToolbar:
      ui.checkable = true;
      // A null m_pContextPane makes enabled false, and the next line relies on that before it uses
      // the pointer, so the two must stay in this order.
      ui.enabled = m_pContextPane && m_pContextPane->GetToolBarId() != 0;
      ui.checked = ui.enabled && m_pContextPane->IsToolBarVisible();
      return true;
    case kPaneFloatCenter:
    case kPaneDockTop:
    case kPaneDockBottom:
    case kPaneDockLeft:
    case kPaneDockRight: ui.enabled = m_pContextPane != nullptr; return true;
    default: break;
  }
  return m_pFallback ? m_pFallback->OnUpdateCommand(id, ui) : false;
}

// ---- themes and bar options ----

void CZorvMainFrame::ApplyTheme(int theme) {
  // Recorded before the early return, so GetCurrentPaintTheme and the saved state know the theme
  // even without a QApplication.
  g_nPaintTheme = theme;
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QApplication::setPalette(ThemePalette(theme));
  delete m_pDockingTheme;
  m_pDockingTheme = nullptr;
  // Only the two blue themes have a docking theme. For the others the pointer stays null, which
  // clears the captions' style sheets below.
  if (theme == 2 || theme == 6) {
    m_pDockingTheme = new CZorvBlueDockingPaneTheme;
    m_pDockingTheme->RefreshMetrics();
  }
  // The window frame itself belongs to the window manager; Blue Vista only
  // records that it asked for a themed frame.
  m_bThemedFrame = theme == 6;
  for (const PaneEntry& e : m_mapPanes)
    if (QWidget* bar = e.pane->titleBarWidget())
      bar->setStyleSheet(m_pDockingTheme ? m_pDockingTheme->CaptionStyleSheet() : QString());
  update();
  // Comes last, so that panes react when palette, docking theme and captions are already the new
  // ones.
  BroadcastToPanes(ZorvPaneNotify::kLookChanged, nullptr, 0);
}

void CZorvMainFrame::ApplyThemeBlue() { ApplyTheme(2); }
void CZorvMainFrame::ApplyThemeBlueVista() { ApplyTheme(6); }
void CZorvMainFrame::ApplyThemeIcyGray() { ApplyTheme(4); }

void CZorvMainFrame::SetTextBelowToolbarIcons(bool on) {
  m_bTextBelowIcons = on;
  // Only direct children are changed, so tool bars inside the panes keep their own style.
  for (QToolBar* bar : findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly))
    bar->setToolButtonStyle(on ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
}

void CZorvMainFrame::SetLargeIcons(bool on) {
  m_bLargeIcons = on;
  for (QToolBar* bar : findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly))
    bar->setIconSize(on ? QSize(24, 24) : QSize(16, 16));
}

// ---- status bar, progress, timer ----

void CZorvMainFrame::AddStatusPane(unsigned id, int index, QWidget* pane) {
  // One id holds one widget. The old one goes first, so index counts the positions without it.
  RemoveStatusPane(id);
  m_statusPanes.insert(id, pane);
  m_wndStatusBar->insertWidget(index, pane);
  pane->show();
}

void CZorvMainFrame::RemoveStatusPane(unsigned id) {
  QWidget* w = m_statusPanes.take(id);
  if (!w) return;
  // removeWidget only hides the widget and does not delete it, hence the deleteLater.
  m_wndStatusBar->removeWidget(w);
  w->deleteLater();
}

void CZorvMainFrame::KillFrameTimer() {
  if (m_pTimer) m_pTimer->stop();
}

// ---- manual, web update, tools ----

int CZorvMainFrame::OpenLocalFile(const QString& path, QObject* context, std::function<void(int)> failed) {
  // A failed check returns at once: 3 when the folder is missing too, 2 when only the file is
  // missing or the path is not a file, 5 when it cannot be read. Later failures reach the callback
  // with 31, after kFileOpened was returned.
  const QFileInfo info(path);
  if (!info.exists()) return info.absoluteDir().exists() ? 2 : 3;
  if (!info.isFile()) return 2;
  if (!info.isReadable()) return 5;
  // The opener may run the reader until it is closed, so it is not waited
  // for. A desktop without a reader for the type makes it end with an error
  // (its exit codes 3 and 4), which it otherwise says only on standard error.
  auto* opener = new QProcess(context);
  auto fail = [opener, context, failed] {
    opener->deleteLater();
    // Sent through the event loop, because a failed start may be reported while start() is still
    // running, before the caller has its return value. If the context is destroyed first, the
    // callback is dropped.
    if (failed) QTimer::singleShot(0, context ? context : qApp, [failed] { failed(31); });
  };
  QObject::connect(opener, &QProcess::finished, opener, [opener, fail](int code, QProcess::ExitStatus status) {
    if (status != QProcess::NormalExit || code != 0)
      fail();
    else
      opener->deleteLater();
  });
  QObject::connect(opener, &QProcess::errorOccurred, opener, [fail](QProcess::ProcessError e) {
    // Only a failed start is handled here, as finished is not emitted for it. A crash emits
    // finished as well and would otherwise be reported twice.
    if (e == QProcess::FailedToStart) fail();
  });
  opener->setProcessChannelMode(QProcess::ForwardedChannels);
  opener->start(QStringLiteral("xdg-open"), {QUrl::fromLocalFile(info.absoluteFilePath()).toString()});
  return kFileOpened;
}

// ---- document windows ----

namespace {
// The document template's placeholders: an empty view in an empty child frame.
class CDoNothingView : public QWidget {
 public:
  using QWidget::QWidget;
};
class CDoNothingChildFrame : public QMdiSubWindow {
 public:
  using QMdiSubWindow::QMdiSubWindow;
};
}  // namespace

QMdiSubWindow* CZorvMainFrame::OpenDocumentWindow(const QString& title) {
  auto* child = new CDoNothingChildFrame;
  child->setWidget(new CDoNothingView);
  child->setAttribute(Qt::WA_DeleteOnClose);
  child->setWindowTitle(title);
  m_pMdiArea->addSubWindow(child);
  m_pMdiArea->show();
  // The handler captures the area instead of the frame, and the area is also the receiver, so the
  // connection ends with it and no frame member is read late.
  QMdiArea* area = m_pMdiArea;
  connect(child, &QObject::destroyed, area, [area] {
    if (area->subWindowList().isEmpty()) area->hide();
  });
  child->show();
  return child;
}

void CZorvMainFrame::DestroyActiveChild() {
  if (QMdiSubWindow* child = m_pMdiArea->activeSubWindow()) {
    // removeSubWindow gives the window back without deleting it, so it is deleted here.
    m_pMdiArea->removeSubWindow(child);
    delete child;
  }
  if (m_pMdiArea->subWindowList().isEmpty()) m_pMdiArea->hide();
}
