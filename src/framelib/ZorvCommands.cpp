#include "framelib/ZorvCommands.h"

#include <QAction>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QToolBar>

namespace zorvcmd {

namespace {

struct Tables {
  QHash<unsigned, CommandInfo> commands;
  QHash<unsigned, QIcon> icons;
  QHash<unsigned, std::vector<CZorvMenuItem>> menus;
  QHash<unsigned, std::vector<unsigned>> toolbars;
};

Tables& T() {
  static Tables t;
  return t;
}

QIcon DrawnIcon(unsigned id) {
  const CommandInfo* info = FindCommand(id);
  const QString text = info ? PlainText(info->text) : QString::number(id);
  QIcon icon;
  for (int size : {16, 32}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor base = QColor::fromHsv(int((id * 47u) % 360u), 140, 200);
    p.setBrush(base);
    p.setPen(base.darker(150));
    p.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 5.0, size / 5.0);
    QFont f;
    f.setPixelSize(size * 3 / 4);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, text.isEmpty() ? QStringLiteral("?") : text.left(1).toUpper());
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

}  // namespace

void RegisterCommand(unsigned id, const QString& text, const QKeySequence& shortcut, const QString& toolTip) {
  T().commands.insert(id, CommandInfo{id, text, shortcut, toolTip});
}

void RegisterIcon(unsigned id, const QIcon& icon) { T().icons.insert(id, icon); }

void RegisterMenu(unsigned resourceId, std::vector<CZorvMenuItem> popups) {
  T().menus.insert(resourceId, std::move(popups));
}

void RegisterToolBar(unsigned resourceId, std::vector<unsigned> ids) { T().toolbars.insert(resourceId, std::move(ids)); }

const CommandInfo* FindCommand(unsigned id) {
  auto it = T().commands.constFind(id);
  return it == T().commands.constEnd() ? nullptr : &it.value();
}

const std::vector<CZorvMenuItem>* FindMenu(unsigned resourceId) {
  auto it = T().menus.constFind(resourceId);
  return it == T().menus.constEnd() ? nullptr : &it.value();
}

const std::vector<unsigned>* FindToolBar(unsigned resourceId) {
  auto it = T().toolbars.constFind(resourceId);
  return it == T().toolbars.constEnd() ? nullptr : &it.value();
}

QIcon CommandIcon(unsigned id) {
  auto it = T().icons.constFind(id);
  if (it != T().icons.constEnd()) return it.value();
  QIcon icon = DrawnIcon(id);
  T().icons.insert(id, icon);
  return icon;
}

QString PlainText(const QString& menuText) {
  QString t;
  for (int i = 0; i < menuText.size(); ++i) {
    if (menuText[i] == QLatin1Char('&')) {
      if (i + 1 < menuText.size() && menuText[i + 1] == QLatin1Char('&')) t += QLatin1Char('&'), ++i;
      continue;
    }
    t += menuText[i];
  }
  t = t.trimmed();
  if (t.endsWith(QLatin1String("..."))) t.chop(3);
  return t.trimmed();
}

void RegisterFrameLibraryCommands() {
  using namespace ZorvCmd;
  static bool done = false;
  if (done) return;
  done = true;
  RegisterCommand(kCustomizeToolkit, QStringLiteral("&Customize..."));
  RegisterCommand(kCustomize, QStringLiteral("&Customize..."));
  RegisterCommand(kThemeBlue, QStringLiteral("&Zorvan Blue"));
  RegisterCommand(kThemeBlueVista, QStringLiteral("Zorvan &Blue Vista"));
  RegisterCommand(kThemeIcyGray, QStringLiteral("&Icy Gray"));
  RegisterCommand(kTextBelowIcons, QStringLiteral("&Text Below Toolbar Icons"));
  RegisterCommand(kHideTitleBars, QStringLiteral("&Hide Window Title Bars"), QKeySequence(QStringLiteral("Alt+T")));
  RegisterCommand(kResetLayout, QStringLiteral("Reset to Default Layout"));
  RegisterCommand(kApplyLayout1, QStringLiteral("Apply Layout 1"));
  RegisterCommand(kApplyLayout2, QStringLiteral("Apply Layout 2"));
  RegisterCommand(kLoadLayoutFromFile, QStringLiteral("Load Layout From File..."));
  RegisterCommand(kSaveAsLayout1, QStringLiteral("Save As Layout 1"));
  RegisterCommand(kSaveAsLayout2, QStringLiteral("Save As Layout 2"));
  RegisterCommand(kSaveLayoutToFile, QStringLiteral("Save Layout to File..."));
  RegisterCommand(kToolsMenuControl, QStringLiteral("Tools..."));
  RegisterCommand(kPaneLargeIcons, QStringLiteral("Large Icons"));
  RegisterCommand(kPaneTextBelowIcons, QStringLiteral("Text Below Icons"));
  RegisterCommand(kPaneHideToolbar, QStringLiteral("Hide Toolbar"));
  RegisterCommand(kPaneToggleToolbar, QStringLiteral("Toggle Toolbar"));
  RegisterCommand(kPaneFloatCenter, QStringLiteral("Float and Center"));
  RegisterCommand(kPaneDockTop, QStringLiteral("Top"));
  RegisterCommand(kPaneDockBottom, QStringLiteral("Bottom"));
  RegisterCommand(kPaneDockLeft, QStringLiteral("Left"));
  RegisterCommand(kPaneDockRight, QStringLiteral("Right"));
  RegisterCommand(kToolArgFilePath, QStringLiteral("Active File Path (%1)"));
  RegisterCommand(kToolArgFileFolder, QStringLiteral("Active File Folder (%2)"));
  RegisterCommand(kFilePrint, QStringLiteral("&Print..."), QKeySequence::Print);
  RegisterCommand(kFilePrintDirect, QStringLiteral("&Print"));
  RegisterCommand(kFilePrintPreview, QStringLiteral("Print Pre&view"));
  // The layout toolbar only registers the images of its commands.
  RegisterToolBar(kLayoutToolBar, {kResetLayout, 0, kApplyLayout1, kApplyLayout2, kLoadLayoutFromFile, 0,
                                   kSaveAsLayout1, kSaveAsLayout2, kSaveLayoutToFile});
  RegisterMenu(kMenuPaneToolbar, {CZorvMenuItem::Popup(QStringLiteral("Toolbar"),
                                                       {CZorvMenuItem::Command(kPaneLargeIcons),
                                                        CZorvMenuItem::Command(kPaneTextBelowIcons),
                                                        CZorvMenuItem::Command(kPaneHideToolbar)})});
  RegisterMenu(kMenuPaneContext,
               {CZorvMenuItem::Popup(QStringLiteral("Pane"),
                                     {CZorvMenuItem::Command(kPaneToggleToolbar), CZorvMenuItem::Command(kHideTitleBars),
                                      CZorvMenuItem::Separator(), CZorvMenuItem::Command(kPaneFloatCenter),
                                      CZorvMenuItem::Popup(QStringLiteral("Dock"),
                                                           {CZorvMenuItem::Command(kPaneDockTop),
                                                            CZorvMenuItem::Command(kPaneDockBottom),
                                                            CZorvMenuItem::Command(kPaneDockLeft),
                                                            CZorvMenuItem::Command(kPaneDockRight)})})});
  RegisterMenu(kMenuToolArguments,
               {CZorvMenuItem::Popup(QStringLiteral("Arguments"), {CZorvMenuItem::Command(kToolArgFilePath),
                                                                   CZorvMenuItem::Command(kToolArgFileFolder)})});
  RegisterMenu(kMenuTools,
               {CZorvMenuItem::Popup(QStringLiteral("&Tools"), {CZorvMenuItem::Command(kToolsMenuControl),
                                                                CZorvMenuItem::Separator(),
                                                                CZorvMenuItem::Command(kCustomize)})});
}

ActionSet::ActionSet(QWidget* owner, CZorvCommandTarget* target) : owner_(owner), target_(target) {}

QAction* ActionSet::Find(unsigned id) const { return actions_.value(id, nullptr); }

QAction* ActionSet::Action(unsigned id) {
  if (QAction* a = Find(id)) return a;
  const CommandInfo* info = FindCommand(id);
  auto* a = new QAction(info ? info->text : QStringLiteral("Command %1").arg(id), owner_);
  a->setData(id);
  a->setIcon(CommandIcon(id));
  a->setIconVisibleInMenu(false);
  if (info && !info->shortcut.isEmpty()) {
    a->setShortcut(info->shortcut);
    a->setShortcutContext(Qt::WindowShortcut);
  }
  if (info && !info->toolTip.isEmpty()) a->setToolTip(info->toolTip);
  CZorvCommandTarget* target = target_;
  QObject::connect(a, &QAction::triggered, owner_, [target, id] {
    if (target) target->OnCommand(id);
  });
  actions_.insert(id, a);
  return a;
}

void ApplyCmdUI(QAction* action, CZorvCommandTarget* target) {
  CZorvCmdUI ui;
  const unsigned id = action->data().toUInt();
  if (target && target->OnUpdateCommand(id, ui)) {
    action->setEnabled(ui.enabled);
    action->setCheckable(ui.checkable || ui.checked);
    action->setChecked(ui.checked);
    action->setVisible(ui.shown);
  }
}

void ActionSet::Update() {
  for (QAction* a : std::as_const(actions_)) ApplyCmdUI(a, target_);
}

void ActionSet::UpdateMenu(QMenu* menu) {
  for (QAction* a : menu->actions())
    if (!a->isSeparator() && !a->menu() && a->data().isValid()) ApplyCmdUI(a, target_);
}

void ActionSet::FillMenu(QMenu* menu, const std::vector<CZorvMenuItem>& items) {
  for (const CZorvMenuItem& item : items) {
    if (item.popup || !item.items.empty()) {
      menu->addMenu(BuildMenu(item, menu));
    } else if (item.IsSeparator()) {
      menu->addSeparator();
    } else {
      menu->addAction(Action(item.id));
    }
  }
}

QMenu* ActionSet::BuildMenu(const CZorvMenuItem& popup, QWidget* parent) {
  auto* menu = new QMenu(popup.text, parent);
  FillMenu(menu, popup.items);
  QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu] { UpdateMenu(menu); });
  return menu;
}

bool ActionSet::FillToolBar(QToolBar* bar, unsigned resourceId) {
  const std::vector<unsigned>* ids = FindToolBar(resourceId);
  if (!ids) return false;
  for (unsigned id : *ids) {
    if (id == 0)
      bar->addSeparator();
    else
      bar->addAction(Action(id));
  }
  return true;
}

}  // namespace zorvcmd
