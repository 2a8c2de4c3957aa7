// Command tables: every command of the program keeps its numeric id; its
// text, shortcut and image, the menus and the toolbars are tables filled in
// code (the frame and the panes register theirs at start-up). Menus and
// toolbars are built from the tables into QActions that route their command
// id to a command target.
#pragma once

#include <QIcon>
#include <QKeySequence>
#include <QMap>
#include <QString>
#include <functional>
#include <vector>

class QAction;
class QMenu;
class QToolBar;
class QWidget;

// State of one command for its menu entry or button, asked before showing.
struct CZorvCmdUI {
  bool enabled = true;
  bool checked = false;
  bool checkable = false;  // set by a handler that wants a check mark
  bool shown = true;       // false hides the item
  QString text;            // not empty: the item's text from now on
};

// Something that handles commands: a frame, a pane, a content control.
class CZorvCommandTarget {
 public:
  virtual ~CZorvCommandTarget() = default;
  // True when the command was handled.
  virtual bool OnCommand(unsigned id) = 0;
  // True when the target decides the command's state.
  virtual bool OnUpdateCommand(unsigned /*id*/, CZorvCmdUI& /*ui*/) { return false; }
};

struct CZorvMenuItem {
  unsigned id = 0;                  // 0 with no children: a separator
  QString text;                     // popup text; commands take theirs from the table
  std::vector<CZorvMenuItem> items; // non-empty (or popup true): a submenu
  bool popup = false;

  static CZorvMenuItem Command(unsigned id) { return CZorvMenuItem{id, QString(), {}, false}; }
  static CZorvMenuItem Separator() { return CZorvMenuItem{}; }
  static CZorvMenuItem Popup(const QString& text, std::vector<CZorvMenuItem> items) {
    return CZorvMenuItem{0, text, std::move(items), true};
  }
  bool IsSeparator() const { return !popup && id == 0; }
};

namespace zorvcmd {

struct CommandInfo {
  unsigned id = 0;
  QString text;          // menu text with its "&" mnemonic
  QKeySequence shortcut;
  QString toolTip;
};

// Registration (idempotent: a later registration replaces an earlier one).
void RegisterCommand(unsigned id, const QString& text, const QKeySequence& shortcut = QKeySequence(),
                     const QString& toolTip = QString());
// A menu resource: its top-level popups.
void RegisterMenu(unsigned resourceId, std::vector<CZorvMenuItem> popups);
// A toolbar resource: command ids in order, 0 for a separator.
void RegisterToolBar(unsigned resourceId, std::vector<unsigned> ids);

const CommandInfo* FindCommand(unsigned id);
const std::vector<CZorvMenuItem>* FindMenu(unsigned resourceId);
const std::vector<unsigned>* FindToolBar(unsigned resourceId);
// The command's image: registered, else from the icon theme
// (framelib/ZorvThemeIcons.h); a null icon, so that its buttons show their
// text, when it has none or the theme is missing.
QIcon CommandIcon(unsigned id);
// The text without "&" mnemonics and without a trailing "...".
QString PlainText(const QString& menuText);

// The commands registered by the frame library itself (customize, layouts,
// themes, pane context and toolbar menus, messages).
void RegisterFrameLibraryCommands();

// Actions of one frame or pane, by command id. An action routes its trigger
// to the target; Update asks the target for every action's state.
class ActionSet {
 public:
  ActionSet(QWidget* owner, CZorvCommandTarget* target);
  QAction* Action(unsigned id);  // created on first use
  QAction* Find(unsigned id) const;
  void Update();
  void UpdateMenu(QMenu* menu);
  QMenu* BuildMenu(const CZorvMenuItem& popup, QWidget* parent);
  void FillMenu(QMenu* menu, const std::vector<CZorvMenuItem>& items);
  // False when the toolbar resource is unknown.
  bool FillToolBar(QToolBar* bar, unsigned resourceId);
  const QMap<unsigned, QAction*>& Actions() const { return actions_; }
  CZorvCommandTarget* Target() const { return target_; }

 private:
  QWidget* owner_;
  CZorvCommandTarget* target_;
  QMap<unsigned, QAction*> actions_;
};

// Updates one action from a target's answer (enabled, check mark).
void ApplyCmdUI(QAction* action, CZorvCommandTarget* target);

}  // namespace zorvcmd

// Command ids used by the frame library.
namespace ZorvCmd {
constexpr unsigned kCustomizeToolkit = 35001;  // the toolbar's "&Customize..."
constexpr unsigned kCustomize = 46004;
constexpr unsigned kThemeIcyGray = 46009;
constexpr unsigned kThemeBlue = 46010;
constexpr unsigned kThemeBlueVista = 46062;
constexpr unsigned kTextBelowIcons = 46005;
constexpr unsigned kHideTitleBars = 46067;
constexpr unsigned kResetLayout = 46011;
constexpr unsigned kSaveLayoutToFile = 46012;
constexpr unsigned kLoadLayoutFromFile = 46013;
constexpr unsigned kApplyLayout1 = 46014;
constexpr unsigned kApplyLayout2 = 46015;
constexpr unsigned kSaveAsLayout1 = 46065;
constexpr unsigned kSaveAsLayout2 = 46066;
constexpr unsigned kLayoutToolBar = 46016;
constexpr unsigned kToolsMenuControl = 46003;
constexpr unsigned kToolItem = 14301;
constexpr unsigned kPaneLargeIcons = 46074;
constexpr unsigned kPaneTextBelowIcons = 46075;
constexpr unsigned kPaneHideToolbar = 46077;
constexpr unsigned kPaneToggleToolbar = 46087;
constexpr unsigned kPaneFloatCenter = 46095;
constexpr unsigned kPaneDockTop = 46096;
constexpr unsigned kPaneDockBottom = 46097;
constexpr unsigned kPaneDockLeft = 46098;
constexpr unsigned kPaneDockRight = 46099;
constexpr unsigned kToolArgFilePath = 46102;
constexpr unsigned kToolArgFileFolder = 46103;
constexpr unsigned kFilePrint = 57607;
constexpr unsigned kFilePrintDirect = 57608;
constexpr unsigned kFilePrintPreview = 57609;
constexpr unsigned kFileNew = 57600;
constexpr unsigned kFileOpen = 57601;
constexpr unsigned kAppExit = 57665;
constexpr unsigned kAppAbout = 57664;
constexpr unsigned kViewMessages = 46063;
// Menu resources of the frame library.
constexpr unsigned kMenuPaneContext = 14418;
constexpr unsigned kMenuPaneToolbar = 14417;
constexpr unsigned kMenuToolArguments = 14419;
constexpr unsigned kMenuMessages = 14002;
constexpr unsigned kMenuTools = 14003;
}  // namespace ZorvCmd
