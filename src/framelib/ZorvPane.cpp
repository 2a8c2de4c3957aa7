/*
 * Builds and runs the dockable panes that the main frame hosts: a caption bar of their own, an
 * optional inner main window holding a toolbar and the content, and display options that survive a
 * restart. The constructor makes only the caption; CreatePaneWindow later builds the content from
 * the toolbar id and view class set before it, then applies the loaded options. Commands and keys
 * that reach the pane go on to its view when the pane does not handle them itself. On saving, the
 * options are read back from the live toolbar, so the toolbar is the source of truth once it
 * exists. The customize page at the end changes that same toolbar directly.
 */
#include "framelib/ZorvPane.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "framelib/ZorvCustomizeSheet.h"
#include "framelib/ZorvPropExchange.h"

namespace {

constexpr int kSmallIcon = 16;
constexpr int kLargeIcon = 32;

// These numbers are the stored toolbar positions (0 top, 1 bottom, 2 left, 3 right) and differ
// from the ZorvDock directions, where 0 is left. PositionOfArea is the inverse, so both switches
// must change together or a saved position comes back on another side.
Qt::ToolBarArea AreaOfPosition(int position) {
  switch (position) {
    case 1: return Qt::BottomToolBarArea;
    case 2: return Qt::LeftToolBarArea;
    case 3: return Qt::RightToolBarArea;
    default: return Qt::TopToolBarArea;
  }
}

int PositionOfArea(Qt::ToolBarArea area) {
  switch (area) {
    case Qt::BottomToolBarArea: return 1;
    case Qt::LeftToolBarArea: return 2;
    case Qt::RightToolBarArea: return 3;
    default: return 0;
  }
}

// The caption of a pane: title, the optional menu button, float and close.
// Mouse presses on the free area are left to the dock widget, which drags and
// floats the pane as usual.
class CZorvPaneTitleBar : public QWidget {
 public:
  // Fills the caller's label and menu button pointers through the references, so the pane can
  // update them later without knowing this class. The buttons use the pane as connection context,
  // which ends the connections when the pane goes.
  CZorvPaneTitleBar(CZorvPane* pane, QLabel*& caption, QToolButton*& menuButton) : QWidget(pane), pane_(pane) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 1, 1, 1);
    row->setSpacing(1);
    caption = new QLabel(this);
    // The label stretches over the free part of the bar; letting the mouse through keeps a press
    // on the title text usable for dragging the pane.
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(caption, 1);
    menuButton = MakeButton(QStyle::SP_ArrowDown, QStringLiteral("Menu"));
    // Stays hidden until the pane asks for it through AddCaptionMenuButton and UpdateTitleBar.
    menuButton->hide();
    connect(menuButton, &QToolButton::clicked, pane, [pane] { emit pane->captionMenuButtonClicked(pane); });
    row->addWidget(menuButton);
    QToolButton* floatButton = MakeButton(QStyle::SP_TitleBarNormalButton, QStringLiteral("Float"));
    connect(floatButton, &QToolButton::clicked, pane, [pane] { pane->setFloating(!pane->isFloating()); });
    row->addWidget(floatButton);
    QToolButton* closeButton = MakeButton(QStyle::SP_TitleBarCloseButton, QStringLiteral("Close"));
    connect(closeButton, &QToolButton::clicked, pane, [pane] { pane->close(); });
    row->addWidget(closeButton);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Mid);
  }

 protected:
  void contextMenuEvent(QContextMenuEvent* e) override { emit pane_->captionContextMenu(pane_, e->globalPos()); }

 private:
  QToolButton* MakeButton(QStyle::StandardPixmap pm, const QString& tip) {
    auto* b = new QToolButton(this);
    b->setIcon(style()->standardIcon(pm));
    b->setAutoRaise(true);
    b->setIconSize(QSize(10, 10));
    b->setToolTip(tip);
    return b;
  }
  CZorvPane* pane_;
};

}  // namespace

// One routine serves both loading and storing; px decides the direction. The position is not
// range-checked here: SetToolBarPosition turns a stored 7 into 0, the top.
void CZorvPane::Options::DoPropExchange(CZorvPropExchange* px) {
  px->ExchangeBool(QStringLiteral("m_bShowToolbar"), m_bShowToolbar, false);
  px->ExchangeInt(QStringLiteral("m_eToolbarPos"), m_eToolbarPos, 0);
  px->ExchangeBool(QStringLiteral("m_bShowTextBelowIcons"), m_bShowTextBelowIcons, false);
  px->ExchangeBool(QStringLiteral("m_bShowLargeIcons"), m_bShowLargeIcons, false);
}

CZorvPane::CZorvPane(unsigned paneId) : m_nPaneId(paneId), m_actions(this, this) {
  zorvcmd::RegisterFrameLibraryCommands();
  // QMainWindow's saveState and restoreState match dock widgets by object name, so the name comes
  // from the pane id and must stay the same from one run to the next.
  setObjectName(QString::number(paneId));
  setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  m_pTitleBar = new CZorvPaneTitleBar(this, m_pCaption, m_pMenuButton);
  setTitleBarWidget(m_pTitleBar);
  // A custom title bar replaces the one Qt would draw, so the title has to be copied into the
  // label on each change.
  connect(this, &QDockWidget::windowTitleChanged, this, [this](const QString& t) { m_pCaption->setText(t); });
}

CZorvPane::~CZorvPane() = default;

void CZorvPane::OnPaneNotify(CZorvPane*, int, intptr_t) {}

QWidget* CZorvPane::CreateClientWnd(QWidget*) { return nullptr; }

// Builds the content once; later calls return true at once. A false result leaves m_bCreated
// unset, so the call can be repeated.
bool CZorvPane::CreatePaneWindow() {
  if (m_bCreated) return true;
  const QSize minSize = GetMinTrackSize();
  const QSize maxSize = GetMaxTrackSize();
  setMinimumSize(minSize);
  setMaximumSize(maxSize);
  // A toolbar needs a QMainWindow to dock in, so panes with a toolbar or a view class get an inner
  // one. Other panes hold their content directly and keep m_pFrame and m_pToolBar null, which the
  // toolbar methods below check for.
  if (m_pViewClass || m_nToolBarId != 0) {
    auto* frame = new QMainWindow(nullptr);
    // A QMainWindow is a top-level window by default; this flag lets it sit inside the pane as an
    // ordinary child.
    frame->setWindowFlags(Qt::Widget);
    frame->setContextMenuPolicy(Qt::CustomContextMenu);
    if (m_nToolBarId != 0) {
      auto* bar = new QToolBar(m_strToolBarTitle, frame);
      bar->setObjectName(QStringLiteral("PaneToolBar"));
      if (!m_actions.FillToolBar(bar, m_nToolBarId)) {
        // The bar is a child of the frame and goes with it. Neither pointer has been stored in a
        // member yet, so nothing is left dangling.
        delete frame;
        return false;
      }
      bar->setAllowedAreas(Qt::AllToolBarAreas);
      bar->setFloatable(true);
      bar->setMovable(true);
      bar->setIconSize(QSize(kSmallIcon, kSmallIcon));
      bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
      bar->setContextMenuPolicy(Qt::CustomContextMenu);
      connect(bar, &QWidget::customContextMenuRequested, this,
              [this, bar](const QPoint& p) { ShowToolBarMenu(bar->mapToGlobal(p)); });
      frame->addToolBar(Qt::TopToolBarArea, bar);
      m_pToolBar = bar;
      // The buttons follow the pane's command states (greyed, pressed,
      // hidden) while they are shown, as the frame's toolbars do.
      auto* updater = new QTimer(bar);
      // Polls four times a second. isVisible is also false while the whole pane is out of sight,
      // for example behind another tab, so such panes skip the work.
      connect(updater, &QTimer::timeout, this, [this, bar] {
        if (!bar->isVisible()) return;
        for (QAction* a : bar->actions())
          if (!a->isSeparator() && a->data().isValid()) zorvcmd::ApplyCmdUI(a, this);
      });
      updater->start(250);
    }
    m_pFrame = frame;
    QWidget* content = nullptr;
    if (m_pViewClass) {
      content = m_pViewClass->create(frame);
      if (content) SetView(content);
    } else {
      content = CreateClientWnd(frame);
    }
    if (content) frame->setCentralWidget(content);
    setWidget(frame);
    // Runs after setWidget, so the view is already in its place inside the pane when it does its
    // first update. The cast gives null for missing content or content of another kind.
    if (auto* view = dynamic_cast<CZorvView*>(content)) view->OnInitialUpdate();
  } else {
    QWidget* content = CreateClientWnd(this);
    if (content) setWidget(content);
  }
  m_bCreated = true;
  // Options loaded before the window existed had no toolbar to act on; they take effect here.
  ApplyOptions();
  return true;
}

// Only records the values; CreatePaneWindow reads them when it builds the bar, so this has to be
// called first.
void CZorvPane::SetToolBar(unsigned resourceId, const QString& title) {
  m_nToolBarId = resourceId;
  m_strToolBarTitle = title;
}

void CZorvPane::ApplyOptions() {
  if (!m_pOptions) return;
  if (m_pToolBar) {
    // Position comes before visibility, so that the stored show flag has the last word.
    SetToolBarPosition(m_pOptions->m_eToolbarPos);
    SetToolBarVisible(m_pOptions->m_bShowToolbar);
    SetTextBelowIcons(m_pOptions->m_bShowTextBelowIcons);
  }
  if (m_pFrame) SetLargeIcons(m_pOptions->m_bShowLargeIcons);
}

void CZorvPane::SetToolBarPosition(int position) {
  if (!m_pToolBar || !m_pFrame) return;
  if (position >= 4 || position < 0) position = 0;
  // Moving the bar must not change whether it is shown, so its own hidden flag is read first and
  // put back after addToolBar.
  const bool visible = !m_pToolBar->isHidden();
  m_pFrame->addToolBar(AreaOfPosition(position), m_pToolBar);
  m_pToolBar->setVisible(visible);
}

void CZorvPane::ToggleToolBar() {
  if (!m_pToolBar) return;
  SetToolBarVisible(m_pToolBar->isHidden());
}

void CZorvPane::AddCaptionMenuButton() {
  // The button is silently refused unless the pane is already registered and has a toolbar id, so
  // call this after both are set.
  if (!IsRegistered() || m_nToolBarId == 0) return;
  m_bMenuButton = true;
  UpdateTitleBar();
}

void CZorvPane::SetCaptionVisible(bool visible) {
  if (m_bCaptionVisible == visible) return;
  m_bCaptionVisible = visible;
  UpdateTitleBar();
}

// Swaps the real caption and an empty widget in and out. The comparisons with m_pTitleBar make
// repeated calls harmless: a hidden caption gets no second placeholder when only the menu button
// changes.
void CZorvPane::UpdateTitleBar() {
  m_pMenuButton->setVisible(m_bMenuButton);
  if (m_bCaptionVisible) {
    if (titleBarWidget() != m_pTitleBar) {
      QWidget* old = titleBarWidget();
      setTitleBarWidget(m_pTitleBar);
      m_pTitleBar->show();
      // Qt does not delete a replaced title bar widget. Without this, each hide and show of the
      // caption would leave one more empty widget in the pane.
      delete old;
    }
  } else if (titleBarWidget() == m_pTitleBar) {
    m_pTitleBar->hide();
    setTitleBarWidget(new QWidget(this));  // an empty title bar hides the caption
  }
}

// Tests the bar's own hidden flag rather than isVisible, so a pane that is closed or behind
// another tab still saves its toolbar as shown.
bool CZorvPane::IsToolBarVisible() const { return m_pToolBar && !m_pToolBar->isHidden(); }
bool CZorvPane::IsTextBelowIcons() const {
  return m_pToolBar && m_pToolBar->toolButtonStyle() == Qt::ToolButtonTextUnderIcon;
}
int CZorvPane::GetToolBarPosition() const {
  return (m_pToolBar && m_pFrame) ? PositionOfArea(m_pFrame->toolBarArea(m_pToolBar)) : 0;
}
bool CZorvPane::IsLargeIcons() const {
  return m_pFrame && m_pToolBar && m_pToolBar->iconSize().width() >= kLargeIcon;
}
void CZorvPane::SetToolBarVisible(bool visible) {
  if (m_pToolBar) m_pToolBar->setVisible(visible);
}
void CZorvPane::SetTextBelowIcons(bool on) {
  if (m_pToolBar) m_pToolBar->setToolButtonStyle(on ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
}
void CZorvPane::SetLargeIcons(bool on) {
  if (m_pFrame && m_pToolBar) m_pToolBar->setIconSize(on ? QSize(kLargeIcon, kLargeIcon) : QSize(kSmallIcon, kSmallIcon));
}

// Storing first copies the live toolbar state into the options; loading applies the values read.
// On a pane not built yet that changes nothing visible, and CreatePaneWindow applies them later.
void CZorvPane::ExchangeOptions(CZorvPropExchange* px) {
  if (!m_pOptions) return;
  if (px->IsStoring()) {
    // Without a toolbar the four values mean nothing, so defaults are written whatever was loaded
    // before.
    if (m_nToolBarId == 0) {
      m_pOptions->m_eToolbarPos = 0;
      m_pOptions->m_bShowToolbar = false;
      m_pOptions->m_bShowTextBelowIcons = false;
      m_pOptions->m_bShowLargeIcons = false;
    } else if (m_bCreated) {
      // A pane whose window was never built keeps the values it loaded.
      m_pOptions->m_eToolbarPos = GetToolBarPosition();
      m_pOptions->m_bShowToolbar = IsToolBarVisible();
      m_pOptions->m_bShowTextBelowIcons = IsTextBelowIcons();
      m_pOptions->m_bShowLargeIcons = IsLargeIcons();
    }
  }
  m_pOptions->DoPropExchange(px);
  if (px->IsLoading()) ApplyOptions();
}

// The pane's own toolbar commands come first; the rest go to the view if it is a command target,
// and its answer is returned. False tells the caller that nobody took the command.
bool CZorvPane::OnCommand(unsigned id) {
  switch (id) {
    case ZorvCmd::kPaneLargeIcons:
      SetLargeIcons(!IsLargeIcons());
      return true;
    case ZorvCmd::kPaneTextBelowIcons:
      SetTextBelowIcons(!IsTextBelowIcons());
      return true;
    case ZorvCmd::kPaneHideToolbar:
      SetToolBarVisible(false);
      return true;
    case ZorvCmd::kCustomizeToolkit:
      ShowCustomizeSheet();
      return true;
    default: break;
  }
  if (m_pView)
    if (auto* target = dynamic_cast<CZorvCommandTarget*>(m_pView)) return target->OnCommand(id);
  return false;
}

// Only the two toggles report a state of their own, read from the live toolbar, so their check
// marks follow changes made by the customize page too.
bool CZorvPane::OnUpdateCommand(unsigned id, CZorvCmdUI& ui) {
  switch (id) {
    case ZorvCmd::kPaneLargeIcons:
      ui.checkable = true;
      ui.checked = IsLargeIcons();
      return true;
    case ZorvCmd::kPaneTextBelowIcons:
      ui.checkable = true;
      ui.checked = IsTextBelowIcons();
      return true;
    default: break;
  }
  if (m_pView)
    if (auto* target = dynamic_cast<CZorvCommandTarget*>(m_pView)) return target->OnUpdateCommand(id, ui);
  return false;
}

void CZorvPane::ShowToolBarMenu(const QPoint& globalPos) {
  const auto* menu = zorvcmd::FindMenu(ZorvCmd::kMenuPaneToolbar);
  if (!menu || menu->empty()) return;
  QMenu* popup = m_actions.BuildMenu(menu->front(), this);
  popup->addSeparator();
  popup->addAction(m_actions.Action(ZorvCmd::kCustomizeToolkit));
  // popup returns at once while the menu is still open, so the menu has to delete itself when it
  // closes.
  popup->setAttribute(Qt::WA_DeleteOnClose);
  popup->popup(globalPos);
}

void CZorvPane::ShowCustomizeSheet() {
  std::vector<unsigned> ids;
  if (const auto* bar = zorvcmd::FindToolBar(m_nToolBarId))
    for (unsigned id : *bar)
      if (id != 0) ids.push_back(id);
  CZorvCustomizeSheet sheet(this, {{m_strToolBarTitle, ids}});
  sheet.AddPage(new CZorvPaneCustomizeToolbarOptionsPage(this, sheet.Tabs()), QStringLiteral("Options"));
  sheet.exec();
}

void CZorvPane::closeEvent(QCloseEvent* event) {
  QDockWidget::closeEvent(event);
  // Sent only after the base class has let the close go through, so a refused close is not
  // reported.
  if (event->isAccepted()) emit paneClosed(this);
}

// Returns true when the key was delivered to the view, not when the view used it; false leaves the
// key to the base class.
bool CZorvPane::ForwardKey(QKeyEvent* event) {
  // A key the content leaves unhandled comes back up to the pane: it is then
  // the pane's own, not forwarded again.
  if (!m_pView || m_bForwardingKey) return false;
  m_bForwardingKey = true;
  QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                 ushort(event->count()));
  QCoreApplication::sendEvent(m_pView, &copy);
  m_bForwardingKey = false;
  // Passing the view's answer back to the original event lets Qt offer an unused key to the pane's
  // parents.
  event->setAccepted(copy.isAccepted());
  return true;
}

void CZorvPane::keyPressEvent(QKeyEvent* event) {
  if (!ForwardKey(event)) QDockWidget::keyPressEvent(event);
}

void CZorvPane::keyReleaseEvent(QKeyEvent* event) {
  if (!ForwardKey(event)) QDockWidget::keyReleaseEvent(event);
}

CZorvPaneCustomizeToolbarOptionsPage::CZorvPaneCustomizeToolbarOptionsPage(CZorvPane* pane, QWidget* parent)
    : QWidget(parent), m_pPane(pane) {
  setWindowTitle(QStringLiteral("Options"));
  m_bLargeIcons = pane->IsLargeIcons();
  m_bTextUnderIcons = pane->IsTextBelowIcons();
  m_pTextBox = new QCheckBox(QStringLiteral("Show Text Under Icons"), this);
  m_pLargeBox = new QCheckBox(QStringLiteral("Show Large Icons"), this);
  m_pTextBox->setChecked(m_bTextUnderIcons);
  m_pLargeBox->setChecked(m_bLargeIcons);
  auto* v = new QVBoxLayout(this);
  v->addWidget(m_pTextBox);
  v->addWidget(m_pLargeBox);
  v->addStretch(1);
  // clicked fires only for the user, not for setChecked, so the setters can update their own box
  // without being called again.
  connect(m_pTextBox, &QCheckBox::clicked, this, &CZorvPaneCustomizeToolbarOptionsPage::SetTextUnderIcons);
  connect(m_pLargeBox, &QCheckBox::clicked, this, &CZorvPaneCustomizeToolbarOptionsPage::SetLargeIcons);
}

void CZorvPaneCustomizeToolbarOptionsPage::SetTextUnderIcons(bool on) {
  m_bTextUnderIcons = on;
  m_pTextBox->setChecked(on);
  m_pPane->SetTextBelowIcons(on);
}

void CZorvPaneCustomizeToolbarOptionsPage::SetLargeIcons(bool on) {
  m_bLargeIcons = on;
  m_pLargeBox->setChecked(on);
  m_pPane->SetLargeIcons(on);
}
