// External tools: programs the user lists with a title, a command, arguments
// (%1 the active file, %2 its folder) and an initial directory; kept in the
// GUI state as one text, edited on a customize page, expanded into a menu.
#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>
#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QToolButton;

class CToolRec {
 public:
  CToolRec() = default;
  CToolRec(const QString& title, const QString& command) : m_strTitle(title), m_strCommand(command) {}

  int m_nIconId = 0;  // 0 without an image, else 8000 + the tool's index
  QString m_strTitle;
  QString m_strArguments;
  QString m_strCommand;
  QString m_strInitialDirectory;

  bool operator==(const CToolRec& o) const {
    return m_nIconId == o.m_nIconId && m_strTitle == o.m_strTitle && m_strArguments == o.m_strArguments &&
           m_strCommand == o.m_strCommand && m_strInitialDirectory == o.m_strInitialDirectory;
  }
};

class CToolsList : public QList<CToolRec> {
 public:
  // "%d : " then "(%s,%s,%s,%s) " per tool (title, arguments, command, directory).
  void GetText(QString& text) const;
  QString GetText() const;
  // Empties the list and parses the text form; false (list empty) when the
  // text has no ":" at position 2 or later.
  bool SetText(const QString& text);
};

extern CToolsList g_toolsList;

constexpr int kToolIconBase = 8000;
// True when a text may be a tool's title, command, arguments or directory
// (no "(", "," or ")").
bool IsValidToolText(const QString& text);
// Registers each tool's program icon under 8000 + index and sets the tools'
// icon ids (0 for a program that cannot be found).
void RefreshToolIcons();
QIcon ToolIcon(int iconId);

// The arguments with %1 and %2 replaced for the active path (see RunTool).
QString ExpandToolArguments(const QString& arguments, const QString& activePath);
// Starts the tool; on failure shows "Unable to run tool..." and returns false.
bool RunTool(const CToolRec& tool, const QString& activePath);

// The Tools menu control: a placeholder action (command 46003) in a menu that
// expands into one entry per tool each time the menu is shown.
class CCustomToolsMenu : public QObject {
  Q_OBJECT
 public:
  static constexpr unsigned kId = 14301;
  CCustomToolsMenu(QMenu* menu, QAction* placeholder, std::function<void(int index)> run);
  static unsigned GetID() { return kId; }
  // Rebuilds the entries after the placeholder (as when the menu is laid out).
  void Expand();
  void SetCustomizeMode(bool on) { customize_ = on; }
  QList<QAction*> ToolActions() const;

 private:
  QMenu* menu_;
  QAction* placeholder_;
  std::function<void(int)> run_;
  bool customize_ = false;
};

// The customize-sheet page that edits the tools list.
class CCustomizeToolsPage : public QWidget {
  Q_OBJECT
 public:
  explicit CCustomizeToolsPage(QWidget* parent = nullptr);
  ~CCustomizeToolsPage() override;
  void SetApplyOnClose(bool on) { applyOnClose_ = on; }
  // Copies the page's tools into g_toolsList (once).
  void Apply();

  // Editing operations as the page's controls call them (tests use them too).
  int Count() const;
  void Select(int row);
  bool AddItem(const QString& title);     // false: refused name
  bool RenameItem(int row, const QString& title);
  void DeleteItem(int row);
  void MoveItemUp(int row);
  void MoveItemDown(int row);
  // The three edits changed: command, arguments, directory.
  bool SetFields(const QString& command, const QString& arguments, const QString& directory);
  void InsertArgument(unsigned commandId);  // 46102 %1, 46103 %2
  CToolRec Record(int row) const;
  QLineEdit* CommandEdit() const { return commandEdit_; }

 private:
  void OnSelectionChanged();
  void OnEditsChanged();
  void ShowFields(const CToolRec* rec);
  void EnableFields(bool on);

  QListWidget* list_ = nullptr;
  QLabel* commandLabel_ = nullptr;
  QLabel* argumentsLabel_ = nullptr;
  QLabel* directoryLabel_ = nullptr;
  QLineEdit* commandEdit_ = nullptr;
  QLineEdit* argumentsEdit_ = nullptr;
  QLineEdit* directoryEdit_ = nullptr;
  QList<CToolRec> records_;  // parallel to the list's rows
  bool applyOnClose_ = false;
  bool applied_ = false;
  bool filling_ = false;
};
