/*
 * Keeps the process-wide tables of commands, menus, toolbars and theme icon names, and turns them
 * into QActions, menus and toolbars. Registration only stores data: text, shortcut and icon are
 * looked up when an ActionSet first needs an action, so registrations have to come before that. An
 * ActionSet keeps one QAction per id and shares it between its menus and toolbars, so one state
 * change shows in both. A trigger goes to the target's OnCommand, while state comes back through
 * OnUpdateCommand and ApplyCmdUI, on Update or just before a built menu opens.
 */
#include "framelib/ZorvCommands.h"

#include "framelib/ZorvThemeIcons.h"

#include <QAction>
#include <QColor>
#include <QFileInfo>
#include <QFont>
#include <QHash>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QToolBar>
#include <algorithm>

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

// Theme lookup for one command: the icon's file name without folder or extension, and the text
// painted over its corner, empty for none.
struct ThemeIconName {
  QString name;
  QString badge;
};

QHash<unsigned, ThemeIconName>& ThemeNames() {
  static QHash<unsigned, ThemeIconName> names;
  return names;
}

// The theme's file of that name drawn for `size` pixels, empty when none.
QString ThemeFile(const QString& name, int size) {
  static const char* const kinds[] = {"actions", "places", "devices", "status", "apps",
                                      "mimetypes", "categories", "emblems", "preferences"};
  // The first existing file wins, with the search path outranking the category. For "folder" at 16
  // px the tries in each root end in actions/16/folder.svg, places/16/folder.svg and so on; only
  // the folder of that exact size is looked at.
  for (const QString& root : QIcon::themeSearchPaths()) {
    const QString theme = root + QLatin1Char('/') + QLatin1String(kIconTheme) + QLatin1Char('/');
    for (const char* kind : kinds) {
      const QString path = theme + QLatin1String(kind) + QLatin1Char('/') + QString::number(size) + QLatin1Char('/') +
                           name + QStringLiteral(".svg");
      if (QFileInfo::exists(path)) return path;
    }
  }
  return QString();
}

// The badge in the lower right corner: white on the frame's logo blue, so it
// reads on every theme colour.
void DrawBadge(QPixmap& pm, const QString& badge) {
  // Nine sixteenths of the width, rounded: 9 of 16 px, 14 of 24, 18 of 32. The width also serves
  // as the height, so the pixmap has to be square.
  const int s = pm.width(), b = (s * 9 + 8) / 16;
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(s - b, s - b, b, b);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(54, 95, 145));
  p.drawRoundedRect(box, b / 4.0, b / 4.0);
  QFont f;
  f.setPixelSize(b - 1);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(box, Qt::AlignCenter, badge);
}

}  // namespace

void RegisterCommand(unsigned id, const QString& text, const QKeySequence& shortcut, const QString& toolTip) {
  T().commands.insert(id, CommandInfo{id, text, shortcut, toolTip});
}

void RegisterMenu(unsigned resourceId, std::vector<CZorvMenuItem> popups) {
  T().menus.insert(resourceId, std::move(popups));
}

void RegisterToolBar(unsigned resourceId, std::vector<unsigned> ids) { T().toolbars.insert(resourceId, std::move(ids)); }

// The pointer leads into the table, so use it before the next registration, which may move or
// replace the entry; null means the id is unknown.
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

void RegisterThemeIcon(unsigned id, const QString& name, const QString& badge) {
  ThemeNames().insert(id, ThemeIconName{name, badge});
}

QIcon ThemeIcon(const QString& name, const QString& badge) {
  // Rendered once per name, badge and theme folders.
  static QHash<QString, QIcon> cache;
  // The search paths are part of the key, so changing them leads to a fresh lookup instead of
  // icons from the old folders.
  const QString key = name + QLatin1Char('|') + badge + QLatin1Char('|') + QIcon::themeSearchPaths().join(QLatin1Char(':'));
  auto hit = cache.constFind(key);
  if (hit != cache.constEnd()) return hit.value();
  QIcon icon;
  const QString small = ThemeFile(name, 16);
  QString large = ThemeFile(name, 22);
  if (large.isEmpty()) large = ThemeFile(name, 32);
  if (large.isEmpty()) large = small;
  if (!large.isEmpty()) {
    for (int size : {16, 24, 32}) {
      QPixmap pm = QIcon(size == 16 && !small.isEmpty() ? small : large).pixmap(QSize(size, size));
      if (pm.isNull()) continue;
      // On a high-density screen the pixmap may hold more pixels than asked for, say 32 for 16 at
      // ratio 2. With the ratio set to 1 the size check and the badge work in real pixels.
      pm.setDevicePixelRatio(1);
      if (pm.size() != QSize(size, size)) pm = pm.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      if (!badge.isEmpty()) DrawBadge(pm, badge);
      icon.addPixmap(pm);
    }
  }
  // A null icon is cached too, so a missing name doesn't search the folders again.
  cache.insert(key, icon);
  return icon;
}

QIcon CommandIcon(unsigned id) {
  auto it = T().icons.constFind(id);
  if (it != T().icons.constEnd()) return it.value();
  auto named = ThemeNames().constFind(id);
  if (named == ThemeNames().constEnd()) return QIcon();
  return ThemeIcon(named->name, named->badge);
}

namespace {
void CollectIds(const std::vector<CZorvMenuItem>& items, std::vector<unsigned>& out) {
  for (const CZorvMenuItem& item : items) {
    if (item.id) out.push_back(item.id);
    CollectIds(item.items, out);
  }
}
}  // namespace

// Gathers ids from the menu and toolbar tables, not from the command table: a command that none of
// them lists is left out.
std::vector<unsigned> RegisteredCommandIds() {
  std::vector<unsigned> ids;
  for (const auto& menu : std::as_const(T().menus)) CollectIds(menu, ids);
  for (const auto& bar : std::as_const(T().toolbars))
    for (unsigned id : bar)
      if (id) ids.push_back(id);
  // unique drops only neighbouring duplicates, so a command found in both a menu and a toolbar
  // needs the sort first.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// Single mnemonic marks vanish and a doubled one becomes a literal ampersand: "&Customize..."
// gives "Customize", "Save && Exit" gives "Save & Exit".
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
  // Later calls do nothing, so what the program registers over these defaults after the first call
  // stays in place.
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
  // Pairs each command with its theme icon. The badges 1 and 2 tell the layout commands apart
  // where two share a picture. No file is looked for until CommandIcon asks.
  const struct {
    unsigned id;
    const char* name;
    const char* badge;
  } images[] = {
      {kCustomizeToolkit, "configure-toolbars", ""}, {kCustomize, "configure-toolbars", ""},
      {kThemeBlue, "color-management", ""},          {kThemeBlueVista, "color-management", ""},
      {kThemeIcyGray, "color-management", ""},       {kTextBelowIcons, "text-field", ""},
      {kHideTitleBars, "view-hidden", ""},           {kResetLayout, "view-split-left-right", ""},
      {kApplyLayout1, "window", "1"},                {kApplyLayout2, "window", "2"},
      {kLoadLayoutFromFile, "folder-open", ""},      {kSaveAsLayout1, "document-save", "1"},
      {kSaveAsLayout2, "document-save", "2"},        {kSaveLayoutToFile, "document-save-as", ""},
      {kToolsMenuControl, "system-run", ""},         {kPaneLargeIcons, "zoom-in", ""},
      {kPaneTextBelowIcons, "text-field", ""},       {kPaneHideToolbar, "view-hidden", ""},
      {kPaneToggleToolbar, "configure-toolbars", ""}, {kPaneFloatCenter, "window-pin", ""},
      {kPaneDockTop, "go-top", ""},                  {kPaneDockBottom, "go-bottom", ""},
      {kPaneDockLeft, "go-previous", ""},            {kPaneDockRight, "go-next", ""},
      {kToolArgFilePath, "document-open", ""},       {kToolArgFileFolder, "folder", ""},
      {kFilePrint, "document-print", ""},            {kFilePrintDirect, "document-print", ""},
      {kFilePrintPreview, "document-print-preview", ""},
  };
  for (const auto& image : images) RegisterThemeIcon(image.id, QLatin1String(image.name), QLatin1String(image.badge));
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

// Creates the action at the first request and returns the same one after that, so a later
// registration of the id does not change it. The owner, as its QObject parent, deletes it; the map
// holds a bare pointer.
QAction* ActionSet::Action(unsigned id) {
  if (QAction* a = Find(id)) return a;
  const CommandInfo* info = FindCommand(id);
  // arg applies to the fallback text alone, so a registered text with %1 in it, such as that of
  // kToolArgFilePath, keeps its marker.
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
  // The owner as context ends the connection when it is destroyed. The target is held as a bare
  // pointer, so it has to live as long as the action can be triggered.
  QObject::connect(a, &QAction::triggered, owner_, [target, id] {
    if (target) target->OnCommand(id);
  });
  actions_.insert(id, a);
  return a;
}

// Asks the target for one command's state and copies it to the action. Without a target, or when
// OnUpdateCommand returns false, the action keeps the state it had.
void ApplyCmdUI(QAction* action, CZorvCommandTarget* target) {
  CZorvCmdUI ui;
  const unsigned id = action->data().toUInt();
  if (target && target->OnUpdateCommand(id, ui)) {
    action->setEnabled(ui.enabled);
    // Checkable has to be set before setChecked, and a handler that sets only checked still gets
    // its mark.
    action->setCheckable(ui.checkable || ui.checked);
    action->setChecked(ui.checked);
    action->setVisible(ui.shown);
    if (!ui.text.isEmpty() && action->text() != ui.text) action->setText(ui.text);
  }
}

void ActionSet::Update() {
  for (QAction* a : std::as_const(actions_)) ApplyCmdUI(a, target_);
}

// Submenu entries are passed over because a menu from BuildMenu refreshes itself on opening. Other
// entries count as commands if they carry data, so data put on a foreign action would be read as a
// command id.
void ActionSet::UpdateMenu(QMenu* menu) {
  for (QAction* a : menu->actions())
    if (!a->isSeparator() && !a->menu() && a->data().isValid()) ApplyCmdUI(a, target_);
}

void ActionSet::FillMenu(QMenu* menu, const std::vector<CZorvMenuItem>& items) {
  for (const CZorvMenuItem& item : items) {
    // Popups are tested before separators because IsSeparator is also true for an item with
    // children, id 0 and no popup flag. A flagged popup without items still becomes an empty
    // submenu.
    if (item.popup || !item.items.empty()) {
      menu->addMenu(BuildMenu(item, menu));
    } else if (item.IsSeparator()) {
      menu->addSeparator();
    } else {
      menu->addAction(Action(item.id));
    }
  }
}

// FillMenu and BuildMenu call each other, so nesting in the table becomes nested menus. The lambda
// uses this set at each opening, so the set has to outlive the menu, which belongs to its parent.
QMenu* ActionSet::BuildMenu(const CZorvMenuItem& popup, QWidget* parent) {
  auto* menu = new QMenu(popup.text, parent);
  FillMenu(menu, popup.items);
  QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu] { UpdateMenu(menu); });
  return menu;
}

// Appends to the bar without clearing it; an unknown resource leaves it untouched.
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
