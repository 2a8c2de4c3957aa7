// The GUI-state and settings documents of the main frame: sections, keys,
// layouts and the window placement.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <utility>

#include "app/ZorvPaths.h"
#include "framelib/ZorvMainFrame.h"
#include "framelib/ZorvPropExchange.h"
#include "framelib/ZorvTools.h"
#include "platform/MessageBox.h"

namespace {
const QString kRoot = QStringLiteral("Settings");
}  // namespace

// ---- CZorvGUIOptions, placement, docking theme ----

void CZorvGUIOptions::DoPropExchange(CZorvPropExchange* px) {
  // The theme passes through a local int and back, whether loading or storing. A missing key loads
  // 6, which ShowWithSavedPlacement turns into Blue Vista.
  int t = theme;
  px->ExchangeInt(QStringLiteral("ZorvGUITheme"), t, 6);
  theme = t;
  px->ExchangeBool(QStringLiteral("TextBelowToolbarIcons"), textBelowToolbarIcons, false);
  px->ExchangeBool(QStringLiteral("HideTitleBars"), hideTitleBars, false);
  px->ExchangeString(QStringLiteral("Tools"), tools, QString());
}

void CZorvWindowPlacement::DoPropExchange(CZorvPropExchange* px) {
  // The rectangle's far edges are written as left + width and top + height, not as QRect::right()
  // and bottom(), which lie one less. A window of 800 x 600 at (100, 50) stores x2 = 900 and y2 =
  // 650, and loading gets back 900 - 100 = 800 and 650 - 50 = 600. The order of v, of keys and of
  // the indices read below must agree.
  int v[10] = {flags,
               showCmd,
               minPosition.x(),
               minPosition.y(),
               maxPosition.x(),
               maxPosition.y(),
               normalPosition.left(),
               normalPosition.top(),
               normalPosition.left() + normalPosition.width(),
               normalPosition.top() + normalPosition.height()};
  static const char* const keys[10] = {"flags", "showCmd", "ptMinPosition_x", "ptMinPosition_y",
                                       "ptMaxPosition_x", "ptMaxPosition_y", "rcNormalPosition_x",
                                       "rcNormalPosition_y", "rcNormalPosition_x2", "rcNormalPosition_y2"};
  // Only showCmd, at index 1, defaults to 1. The others default to 0, so a missing section leaves
  // maxPosition at (0, 0), which Restore and ShowWithSavedPlacement take as nothing stored.
  for (int i = 0; i < 10; ++i)
    px->ExchangeInt(QStringLiteral("ZorvWindowPos_") + QLatin1String(keys[i]), v[i], i == 1 ? 1 : 0);
  if (px->IsLoading()) {
    flags = v[0];
    showCmd = v[1];
    minPosition = QPoint(v[2], v[3]);
    maxPosition = QPoint(v[4], v[5]);
    normalPosition = QRect(v[6], v[7], v[8] - v[6], v[9] - v[7]);
  }
}

namespace {
// The rectangle where it meets a screen's available area; else of its size
// (as far as it fits) centred on the primary screen, as on a screen that is
// gone.
QRect OnSomeScreen(const QRect& r) {
  for (QScreen* s : QGuiApplication::screens())
    if (s->availableGeometry().intersects(r)) return r;
  QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return r;
  const QRect a = primary->availableGeometry();
  // Only a side that is too long shrinks: a 1400 x 900 window on an available area of 1280 x 1000
  // becomes 1280 x 900.
  QRect moved(QPoint(0, 0), r.size().boundedTo(a.size()));
  moved.moveCenter(a.center());
  return moved;
}
}  // namespace

bool CZorvWindowPlacement::Restore(QWidget* window) const {
  // False means that no placement was stored. An empty normal rectangle still gives true but
  // leaves the geometry alone, and applying showCmd is left to the caller.
  if (!window || maxPosition == QPoint(0, 0)) return false;
  if (normalPosition.width() > 0 && normalPosition.height() > 0) window->setGeometry(OnSomeScreen(normalPosition));
  return true;
}

bool CZorvWindowPlacement::Save(QWidget* window) {
  // Without a native window there is nothing to read, so the previous values stay, and
  // SaveGUIState then writes those.
  if (!window || !window->windowHandle()) return false;
  flags = 0;
  showCmd = window->isMaximized() ? ZorvShow::kShowMaximized : ZorvShow::kShowNormal;
  // As a placement read from a window: no explicit minimized or maximized position.
  minPosition = QPoint(-1, -1);
  // This value also marks the placement as present, since (0, 0) means none.
  maxPosition = QPoint(-1, -1);
  // For a maximized window the normal geometry is the one to come back to. Where it is not valid,
  // the current geometry stands in.
  const QRect g = window->normalGeometry().isValid() ? window->normalGeometry() : window->geometry();
  normalPosition = g;
  return true;
}

void CZorvBlueDockingPaneTheme::RefreshMetrics() {
  // The base metric is the caption text's height plus a margin; the blue
  // themes fix it.
  m_nCaptionHeight = QFontMetrics(QApplication::font()).height() + 6;
  // m_nValue acts as a lower bound, so a large font still raises the caption.
  m_nCaptionHeight = std::max(m_nCaptionHeight, int(m_nValue));
}

QString CZorvBlueDockingPaneTheme::CaptionStyleSheet() const {
  // Uses the height that RefreshMetrics works out, so that call comes first, as in ApplyTheme. A
  // caption height of 21 gives "min-height: 19px;".
  return QStringLiteral("min-height: %1px;").arg(m_nCaptionHeight - 2);
}

// ---- GUI state ----

void CZorvMainFrame::ExchangeCommandBars(CZorvPropExchange* section) {
  section->ExchangeBool(QStringLiteral("AlwaysShowFullMenus"), m_barOptions.alwaysShowFullMenus, false);
  section->ExchangeBool(QStringLiteral("ShowFullMenusAfterDelay"), m_barOptions.showFullMenusAfterDelay, true);
  bool large = m_bLargeIcons;
  section->ExchangeBool(QStringLiteral("LargeIcons"), large, false);
  if (section->IsStoring()) {
    CZorvPropExchange* keys = section->AddSection(QStringLiteral("Shortcuts"));
    for (QAction* a : m_actions.Actions()) {
      if (a->shortcut().isEmpty()) continue;
      CZorvPropExchange* k = keys->AddSection(QStringLiteral("Shortcut"));
      int id = int(a->data().toUInt());
      QString seq = a->shortcut().toString(QKeySequence::PortableText);
      k->ExchangeInt(QStringLiteral("Command"), id);
      k->ExchangeString(QStringLiteral("Keys"), seq);
    }
    QString used;
    // Each id is followed by a space, as in "12 40 ", and the loading side skips the empty part
    // after the last one.
    for (unsigned id : std::as_const(m_usedCommands)) used += QString::number(id) + QLatin1Char(' ');
    section->ExchangeString(QStringLiteral("UsedCommands"), used);
    return;
  }
  SetLargeIcons(large);
  if (CZorvPropExchange* keys = section->GetSection(QStringLiteral("Shortcuts"))) {
    for (CZorvPropExchange* k : keys->GetSections()) {
      int id = 0;
      QString seq;
      k->ExchangeInt(QStringLiteral("Command"), id);
      k->ExchangeString(QStringLiteral("Keys"), seq);
      if (QAction* a = m_actions.Find(unsigned(id))) a->setShortcut(QKeySequence(seq, QKeySequence::PortableText));
    }
  }
  QString used;
  section->ExchangeString(QStringLiteral("UsedCommands"), used);
  m_usedCommands.clear();
  for (const QString& s : used.split(QLatin1Char(' '), Qt::SkipEmptyParts)) m_usedCommands.insert(s.toUInt());
}

void CZorvMainFrame::ExchangePaneSections(CZorvPropExchange* root) {
  for (CZorvPane* p : Panes()) {
    if (!p->GetOptions()) continue;
    // The name is built from title, pane id and docking id: "Log" with the ids 5 and 101 is
    // "Log_5_101" before MakeXmlTagName. LoadGUIState builds the same name, and the two must
    // change together, or saved pane options are no longer found.
    const QString name =
        MakeXmlTagName(QStringLiteral("%1_%2_%3").arg(p->GetTitle()).arg(p->GetPaneId()).arg(p->GetDockingId()));
    CZorvPropExchange* section = root->GetSection(name);
    if (section) p->ExchangeOptions(section);
  }
}

void CZorvMainFrame::SaveGUIState(CZorvPropExchange* root) {
  ExchangeCommandBars(root->GetSection(QStringLiteral("CommandBars")));
  CZorvPropExchange* docking = root->GetSection(QStringLiteral("DockingPane"));
  // A state not laid out yet is still the one to keep.
  QByteArray state = m_pendingDockState.isEmpty() ? saveState() : m_pendingDockState;
  docking->ExchangeBinary(QStringLiteral("Layout"), state);
  for (const PaneEntry& e : m_mapPanes) {
    CZorvPropExchange* s = docking->AddSection(QStringLiteral("Pane"));
    // A pane id of 0 is stored as -1, for which RestorePanes uses the docking id as the pane id.
    int dockingId = int(e.dockingId), iconId = e.pane->GetPaneId() ? int(e.pane->GetPaneId()) : -1;
    s->ExchangeInt(QStringLiteral("Id"), dockingId);
    s->ExchangeInt(QStringLiteral("IconId"), iconId);
  }
  // The live values are copied into m_options first, because DoPropExchange writes from there.
  m_options.theme = GetCurrentPaintTheme();
  m_options.textBelowToolbarIcons = m_bTextBelowIcons;
  m_options.hideTitleBars = m_bCaptionsHidden;
  m_options.tools = g_toolsList.GetText();
  m_options.DoPropExchange(root->GetSection(QStringLiteral("ZorvGUI")));
  OnSaveGUIState(root);
  ExchangePaneSections(root);
  m_wp.Save(this);
  m_wp.DoPropExchange(root->GetSection(QStringLiteral("WindowPlacement")));
}

bool CZorvMainFrame::RestorePanes(const Layout& layout) {
  m_nLastDockingId = 0;
  // Each pane has to exist before restoreState below, which matches dock widgets by object name
  // and cannot create them. The left area is only a provisional place.
  for (const auto& [dockingId, iconId] : layout.panes) {
    const unsigned paneId = unsigned(iconId == -1 ? dockingId : iconId);
    CZorvPane* existing = nullptr;
    if (!FindPaneByDockingId(unsigned(dockingId), existing)) {
      CZorvPane* pane = CreatePane(paneId, unsigned(dockingId));
      if (!pane) return false;
      addDockWidget(Qt::LeftDockWidgetArea, pane);
      RegisterPane(pane, unsigned(dockingId));
    }
    // Docking ids are handed out as this counter plus 100, so it is raised to the highest restored
    // one: the ids 101 and 104 give 4, and the next new pane gets 105.
    m_nLastDockingId = std::max(m_nLastDockingId, dockingId - 100);
  }
  // Laid out at once, so that the panes behind others' tabs stay hidden
  // (their windows are built when they are first shown); laid out again
  // once the frame is shown at its placement.
  restoreState(layout.state);
  if (!isVisible() || m_nShowFollowsLoad > 0) m_pendingDockState = layout.state;
  return true;
}

void CZorvMainFrame::RefitRestoredDockState() {
  if (m_restoredDockState.isEmpty() || !isVisible()) return;
  restoreState(std::exchange(m_restoredDockState, QByteArray()));
}

void CZorvMainFrame::ApplyPendingDockState() {
  if (m_pendingDockState.isEmpty()) return;
  // The state moves from pending to restored. A second call therefore does nothing, while
  // RefitRestoredDockState can still lay the state out once more before it is dropped.
  m_restoredDockState = std::exchange(m_pendingDockState, QByteArray());
  restoreState(m_restoredDockState);
}

// The old panes go first, then the bars and the docked panes are loaded, and last the panes' own
// sections, which need the panes to exist. The theme and the title bar option only reach m_options
// here; ShowWithSavedPlacement applies them.
bool CZorvMainFrame::LoadGUIState(CZorvPropExchange* root) {
  DestroyAllPanes();
  if (CZorvPropExchange* bars = root->GetSection(QStringLiteral("CommandBars"))) ExchangeCommandBars(bars);
  if (CZorvPropExchange* docking = root->GetSection(QStringLiteral("DockingPane"))) {
    Layout layout;
    docking->ExchangeBinary(QStringLiteral("Layout"), layout.state);
    for (CZorvPropExchange* s : docking->GetSections()) {
      if (s->GetName() != QLatin1String("Pane")) continue;
      int dockingId = 0, iconId = -1;
      if (!s->ExchangeInt(QStringLiteral("Id"), dockingId) || dockingId <= 0) continue;
      s->ExchangeInt(QStringLiteral("IconId"), iconId, -1);
      layout.panes.emplace_back(dockingId, iconId);
    }
    if (!layout.panes.empty() && !RestorePanes(layout)) return false;
  }
  // Sections that are missing load their keys' defaults.
  auto section = [root](const QString& name, std::unique_ptr<CZorvPropExchange>& holder) {
    CZorvPropExchange* s = root->GetSection(name);
    if (s) return s;
    holder = CZorvPropExchange::CreateLoading(QByteArray("<") + name.toLatin1() + "/>", name);
    return holder.get();
  };
  // These own the empty sections that the lambda creates, so they must live as long as the
  // pointers it returns.
  std::unique_ptr<CZorvPropExchange> h1, h2;
  m_options.DoPropExchange(section(QStringLiteral("ZorvGUI"), h1));
  SetTextBelowToolbarIcons(m_options.textBelowToolbarIcons);
  m_wp.DoPropExchange(section(QStringLiteral("WindowPlacement"), h2));
  g_toolsList.SetText(m_options.tools);
  RefreshToolIcons();
  if (g_toolsList.isEmpty()) AddDefaultTools();
  OnLoadGUIState(root);
  // Pane sections: a pane whose section is missing loads its defaults.
  for (CZorvPane* p : Panes()) {
    if (!p->GetOptions()) continue;
    const QString name =
        MakeXmlTagName(QStringLiteral("%1_%2_%3").arg(p->GetTitle()).arg(p->GetPaneId()).arg(p->GetDockingId()));
    std::unique_ptr<CZorvPropExchange> holder;
    p->ExchangeOptions(section(name, holder));
  }
  return true;
}

bool CZorvMainFrame::LoadGUIStateFromFile(const QString& path) {
  return LoadGUIStateFrom(CZorvPropExchange::LoadFile(path, kRoot));
}

bool CZorvMainFrame::LoadGUIStateFromString(const QByteArray& xml) {
  return LoadGUIStateFrom(CZorvPropExchange::CreateLoading(xml, kRoot));
}

// Returns false in both failing cases, where default panes and tools take the place of the state.
// m_bObsoleteLayout tells them apart: it is set only when the document was read but RestorePanes
// could not create one of its panes.
bool CZorvMainFrame::LoadGUIStateFrom(std::unique_ptr<CZorvPropExchange> px) {
  m_bObsoleteLayout = false;
  if (!px) {
    CreatePanes(true);
    AddDefaultTools();
    return false;
  }
  if (LoadGUIState(px.get())) return true;
  // Panes restored before the unknown one go, so the default layout is not
  // built on top of them.
  DestroyAllPanes();
  CreatePanes(true);
  AddDefaultTools();
  m_bObsoleteLayout = true;
  return false;
}

bool CZorvMainFrame::SaveGUIStateToFile(const QString& path) {
  auto px = CZorvPropExchange::CreateStoring(kRoot);
  SaveGUIState(px.get());
  px->WriteFile(path);
  return true;
}

QByteArray CZorvMainFrame::SaveGUIStateToString() {
  auto px = CZorvPropExchange::CreateStoring(kRoot);
  SaveGUIState(px.get());
  return px->ToXml();
}

// The mask maps every index onto the two layout files: 2 means file 0 and 3 means file 1.
bool CZorvMainFrame::LayoutExists(int index) const { return ZorvPaths::FileExists(m_strLayoutFiles[index & 1]); }

bool CZorvMainFrame::ApplyStoredLayout(int index) { return LoadLayoutFile(m_strLayoutFiles[index & 1]); }

bool CZorvMainFrame::LoadLayoutFile(const QString& path) {
  // While the counter is above zero, RestorePanes keeps the layout pending even for a visible
  // frame, since ShowWithSavedPlacement may still change its size.
  ++m_nShowFollowsLoad;
  const bool ok = LoadGUIStateFromFile(path);
  --m_nShowFollowsLoad;
  ShowWithSavedPlacement(ZorvShow::kShowNormal);
  return ok;
}

void CZorvMainFrame::ApplyLayoutCommand(const QString& path) {
  // Needed before the load, because for a document that cannot be read LoadGUIStateFrom creates
  // the default panes without clearing the old ones.
  DestroyAllPanes();
  ++m_nShowFollowsLoad;
  const bool ok = LoadGUIStateFromFile(path);
  --m_nShowFollowsLoad;
  ShowWithSavedPlacement(ZorvShow::kShowNormal);
  if (!ok) platform::ShowMessageBox(QStringLiteral("Unable to load the requested layout!"), platform::MB_OK);
  update();
}

void CZorvMainFrame::ResetLayout() {
  DestroyAllPanes();
  CreatePanes(true);
  update();
}

bool CZorvMainFrame::ShowWithSavedPlacement(int showCommand) {
  const bool wasVisible = isVisible();
  if (m_wp.maxPosition != QPoint(0, 0)) {
    m_wp.Restore(this);
    showCommand = m_wp.showCmd;
  } else if (!wasVisible && (showCommand == ZorvShow::kShowNormal || showCommand == ZorvShow::kShow)) {
    // No placement stored: maximised inside the available area of the
    // screen the frame opens on (a default layout needs more than a common
    // screen has), also where no window manager maximises it.
    if (QScreen* s = screen()) {
      setGeometry(s->availableGeometry());
      showCommand = ZorvShow::kShowMaximized;
    }
  }
  switch (showCommand) {
    case ZorvShow::kHide: hide(); break;
    case ZorvShow::kShowMaximized: showMaximized(); break;
    case ZorvShow::kShowMinimized:
    case 6:
    case 7:
    case 11: showMinimized(); break;
    default: showNormal(); break;
  }
  // Follows the show calls, so that the docks are laid out in the size the frame was given. If a
  // Show event has already done this, the pending state is empty and nothing happens.
  ApplyPendingDockState();
  // Once this succeeds maxPosition is (-1, -1), so later calls take the branch of a stored
  // placement, which overrides the caller's showCommand.
  m_wp.Save(this);
  switch (m_options.theme) {
    case 6: ApplyThemeBlueVista(); break;
    case 2: ApplyThemeBlue(); break;
    default: ApplyThemeIcyGray(); break;
  }
  // ToggleCaptions flips the state, so it may run only when the current state differs from the
  // loaded one.
  if (m_bCaptionsHidden != m_options.hideTitleBars) ToggleCaptions();
  return wasVisible;
}

bool CZorvMainFrame::LoadSettingsFromFile(const QString& path) {
  auto px = CZorvPropExchange::LoadFile(path, kRoot);
  // An empty document takes the place of one that could not be loaded, so LoadSettings still runs.
  if (!px) px = CZorvPropExchange::CreateLoading("<Settings/>", kRoot);
  LoadSettings(px.get());
  return true;
}

bool CZorvMainFrame::SaveSettingsToFile(const QString& path) {
  auto px = CZorvPropExchange::CreateStoring(kRoot);
  SaveSettings(px.get());
  px->WriteFile(path);
  return true;
}
