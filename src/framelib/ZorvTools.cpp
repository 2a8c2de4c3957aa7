/*
 * Keeps the user's external tools in the global g_toolsList, converts that list to and from one
 * line of text, and runs a tool with the active path filled into its arguments. CCustomToolsMenu
 * turns the list into menu actions each time its menu is about to show. CCustomizeToolsPage edits
 * a private copy and puts it into the global list in Apply, which then refreshes the icons. Tools
 * are addressed by their position throughout, so icon ids and menu indexes hold only until the
 * list changes.
 */
#include "framelib/ZorvTools.h"

#include <QAction>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ZorvPaths.h"
#include "framelib/ZorvCommands.h"
#include "platform/MessageBox.h"

CToolsList g_toolsList;

namespace {

// Images by icon id, filled by RefreshToolIcons and read by ToolIcon. Entries of a former, longer
// list may remain, but a tool shows an image only through its own m_nIconId.
QHash<int, QIcon>& ToolImages() {
  static QHash<int, QIcon> images;
  return images;
}

bool IsToolDelimiter(QChar c) { return c == QLatin1Char('(') || c == QLatin1Char(',') || c == QLatin1Char(')'); }

// The next token from p on: delimiters in front are skipped; p ends just past
// the delimiter that ended the token (or at the end of the text).
QString NextToken(const QString& s, int& p) {
  while (p < s.size() && IsToolDelimiter(s[p])) ++p;
  const int start = p;
  while (p < s.size() && !IsToolDelimiter(s[p])) ++p;
  const QString token = s.mid(start, p - start);
  if (p < s.size()) ++p;
  return token;
}

// The leading decimal integer, as the C library reads it; 0 when none.
int LeadingInt(const QString& s) {
  // Reading stops at the first character that is not a digit, so "3 : (..." gives 3.
  int i = 0;
  while (i < s.size() && s[i].isSpace()) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+'))) negative = s[i++] == QLatin1Char('-');
  long long v = 0;
  while (i < s.size() && s[i] >= QLatin1Char('0') && s[i] <= QLatin1Char('9') && v < 1000000000LL)
    v = v * 10 + (s[i++].unicode() - '0');
  return int(negative ? -v : v);
}

}  // namespace

// The saved text has no escape for its delimiters, so a field containing one would split into two
// when read back. The page checks titles and fields here before storing them.
bool IsValidToolText(const QString& text) {
  for (QChar c : text)
    if (IsToolDelimiter(c)) return false;
  return true;
}

// Writes the count, a colon and one group per tool, as in "1 : (Edit,%1,gedit,) ". The fields go
// through a single arg() call, which replaces all places in one pass; chained calls would treat
// the %1 in a tool's arguments as a place to fill.
void CToolsList::GetText(QString& text) const {
  text = QStringLiteral("%1 : ").arg(size());
  for (const CToolRec& t : *this)
    text += QStringLiteral("(%1,%2,%3,%4) ").arg(t.m_strTitle, t.m_strArguments, t.m_strCommand, t.m_strInitialDirectory);
}

QString CToolsList::GetText() const {
  QString t;
  GetText(t);
  return t;
}

// Replaces the list even when it fails, since clearing comes first. False means the colon is
// missing or stands before index 2; a count of zero is a valid empty list.
bool CToolsList::SetText(const QString& text) {
  clear();
  const int colon = int(text.indexOf(QLatin1Char(':')));
  if (colon < 2) return false;
  const int count = LeadingInt(text);
  if (count <= 0) return true;
  QString rest = text.mid(colon + 1);
  for (int n = 0; n < count; ++n) {
    const int close = int(rest.indexOf(QLatin1Char(')')));
    if (close < 0) break;  // the groups ended before the count: keep what was read
    const QString group = rest.left(close + 1).trimmed();
    rest = rest.mid(close + 1);
    CToolRec rec;
    int p = 0;
    rec.m_strTitle = NextToken(group, p);
    // A delimiter right here means an empty field. For "(Edit,,gedit,)" the title ends with p at
    // 6, the second comma, so the arguments stay empty and p moves to 7. The command is then read
    // as "gedit", leaving p at 13 on the closing parenthesis, so the directory stays empty too.
    if (p < group.size() && group[p] == QLatin1Char(','))
      ++p;
    else
      rec.m_strArguments = NextToken(group, p);
    if (p < group.size() && group[p] == QLatin1Char(','))
      ++p;
    else
      rec.m_strCommand = NextToken(group, p);
    if (!(p < group.size() && group[p] == QLatin1Char(')'))) rec.m_strInitialDirectory = NextToken(group, p);
    append(rec);
  }
  return true;
}

// Must run again after the list is changed or reordered, since an icon id is kToolIconBase plus
// the tool's position.
void RefreshToolIcons() {
  ZorvPaths paths;
  QFileIconProvider provider;
  for (int i = 0; i < g_toolsList.size(); ++i) {
    CToolRec& tool = g_toolsList[i];
    // Reset first, so that a tool whose program is not found ends up without an image and not with
    // an earlier one.
    tool.m_nIconId = 0;
    QString path = paths.FindProgram(tool.m_strCommand);
    // A command that the search does not find is tried as a path of its own.
    if (path.isEmpty()) path = tool.m_strCommand;
    const QFileInfo info(path);
    if (!info.exists() || info.isDir()) continue;
    const QIcon icon = provider.icon(info);
    if (icon.isNull()) continue;
    ToolImages().insert(kToolIconBase + i, icon);
    tool.m_nIconId = kToolIconBase + i;
  }
}

// Id 0 marks a tool without an image and gives a null icon.
QIcon ToolIcon(int iconId) { return iconId ? ToolImages().value(iconId) : QIcon(); }

// Fills %1 with the active file and %2 with its folder. With no active path both marks are removed
// and the rest is trimmed, so "-n %1" becomes "-n".
QString ExpandToolArguments(const QString& arguments, const QString& activePath) {
  if (activePath.isEmpty()) {
    QString a = arguments;
    a.remove(QStringLiteral("%1"));
    a.remove(QStringLiteral("%2"));
    return a.trimmed();
  }
  QString file, folder;
  if (ZorvPaths::FolderExists(activePath)) {
    // When the path is itself a folder there is no file, and %1 expands to nothing.
    folder = activePath;
  } else {
    file = activePath;
    folder = ZorvPaths::GetFolderOfPath(activePath);
  }
  QString out;
  // A single pass, so percent signs inside an inserted path are not expanded again. For the file
  // /a/b.txt, "%1 100%% %x" becomes "/a/b.txt 100% %x": a doubled sign gives one, and an unknown
  // mark is kept, as is a lone sign at the end.
  for (int i = 0; i < arguments.size(); ++i) {
    const QChar c = arguments[i];
    if (c != QLatin1Char('%') || i + 1 == arguments.size()) {
      out += c;
      continue;
    }
    const QChar next = arguments[++i];
    if (next == QLatin1Char('%'))
      out += QLatin1Char('%');
    else if (next == QLatin1Char('1'))
      out += file;
    else if (next == QLatin1Char('2'))
      out += folder;
    else
      out += c, out += next;
  }
  return out;
}

// The message shows the expanded arguments, that is, what was really passed to the program.
bool RunTool(const CToolRec& tool, const QString& activePath) {
  const QString arguments = ExpandToolArguments(tool.m_strArguments, activePath);
  if (ZorvPaths().RunProgram(tool.m_strCommand, arguments)) return true;
  platform::ShowMessageBox(QStringLiteral("Unable to run tool\nTitle : %1\nCommand : %2\nArguments : %3\nDirectory : %4")
                               .arg(tool.m_strTitle, tool.m_strCommand, arguments, tool.m_strInitialDirectory),
                           platform::MB_OK);
  return false;
}

// ---- CCustomToolsMenu ----

CCustomToolsMenu::CCustomToolsMenu(QMenu* menu, QAction* placeholder, std::function<void(int)> run)
    : QObject(menu), menu_(menu), placeholder_(placeholder), run_(std::move(run)) {
  // The menu is the parent of this object, so the connection and the object end with it.
  connect(menu, &QMenu::aboutToShow, this, &CCustomToolsMenu::Expand);
  Expand();
}

// Finds the actions made by the last Expand: the unbroken run behind the placeholder whose data is
// kId. An action placed directly behind that run must not carry kId, or Expand would delete it as
// well.
QList<QAction*> CCustomToolsMenu::ToolActions() const {
  QList<QAction*> out;
  const QList<QAction*> all = menu_->actions();
  int i = int(all.indexOf(placeholder_));
  if (i < 0) return out;
  for (++i; i < all.size() && all[i]->data().toUInt() == kId; ++i) out.append(all[i]);
  return out;
}

void CCustomToolsMenu::Expand() {
  for (QAction* a : ToolActions()) {
    // Taken out at once so that the lookup of the insertion point below no longer meets it;
    // deleteLater alone would leave it in the menu until the event loop runs.
    menu_->removeAction(a);
    a->deleteLater();
  }
  // The placeholder stands in for the tools while customizing, when it is enabled, and for an
  // empty list, when it is greyed.
  if (customize_ || g_toolsList.isEmpty()) {
    placeholder_->setVisible(true);
    placeholder_->setEnabled(customize_);
    return;
  }
  // Hidden but not removed, because its position marks where the tools go.
  placeholder_->setVisible(false);
  const QList<QAction*> all = menu_->actions();
  const int at = int(all.indexOf(placeholder_));
  // Inserting each tool before this same action keeps list order; null makes insertAction append
  // at the end of the menu.
  QAction* before = at + 1 < all.size() ? all[at + 1] : nullptr;
  for (int i = 0; i < g_toolsList.size(); ++i) {
    const CToolRec& tool = g_toolsList[i];
    auto* a = new QAction(tool.m_strTitle, menu_);
    a->setData(kId);
    a->setIcon(ToolIcon(tool.m_nIconId));
    // Captures the position, not the record, so run_ receives an index into g_toolsList as it was
    // at the last Expand.
    connect(a, &QAction::triggered, this, [this, i] {
      if (run_) run_(i);
    });
    menu_->insertAction(before, a);
  }
}

// ---- CCustomizeToolsPage ----

CCustomizeToolsPage::CCustomizeToolsPage(QWidget* parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("Run Menu"));
  auto* caption = new QLabel(QStringLiteral(" &Menu contents:"), this);
  list_ = new QListWidget(this);
  caption->setBuddy(list_);
  auto* add = new QToolButton(this);
  add->setText(QStringLiteral("New"));
  auto* del = new QToolButton(this);
  del->setText(QStringLiteral("Delete"));
  auto* up = new QToolButton(this);
  up->setText(QStringLiteral("Up"));
  auto* down = new QToolButton(this);
  down->setText(QStringLiteral("Down"));
  commandLabel_ = new QLabel(QStringLiteral("&Command:"), this);
  argumentsLabel_ = new QLabel(QStringLiteral("&Arguments:"), this);
  directoryLabel_ = new QLabel(QStringLiteral("&Initial Directory:"), this);
  commandEdit_ = new QLineEdit(this);
  argumentsEdit_ = new QLineEdit(this);
  directoryEdit_ = new QLineEdit(this);
  commandLabel_->setBuddy(commandEdit_);
  argumentsLabel_->setBuddy(argumentsEdit_);
  directoryLabel_->setBuddy(directoryEdit_);
  auto* browse = new QToolButton(this);
  browse->setText(QStringLiteral("..."));
  browse->setToolTip(QStringLiteral("Browse"));
  auto* argMenuButton = new QToolButton(this);
  argMenuButton->setText(QStringLiteral(">"));
  auto* dirButton = new QToolButton(this);
  dirButton->setText(QStringLiteral("..."));

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(caption, 1);
  for (QToolButton* b : {add, del, up, down}) buttons->addWidget(b);
  auto* grid = new QGridLayout;
  grid->addWidget(commandLabel_, 0, 0);
  grid->addWidget(commandEdit_, 0, 1);
  grid->addWidget(browse, 0, 2);
  grid->addWidget(argumentsLabel_, 1, 0);
  grid->addWidget(argumentsEdit_, 1, 1);
  grid->addWidget(argMenuButton, 1, 2);
  grid->addWidget(directoryLabel_, 2, 0);
  grid->addWidget(directoryEdit_, 2, 1);
  grid->addWidget(dirButton, 2, 2);
  auto* v = new QVBoxLayout(this);
  v->addLayout(buttons);
  v->addWidget(list_, 1);
  v->addLayout(grid);

  // Row n of the list shows records_[n]. The other methods use one row number for both, so each
  // change has to be made to both sides.
  filling_ = true;
  for (const CToolRec& tool : std::as_const(g_toolsList)) {
    records_.append(tool);
    auto* item = new QListWidgetItem(tool.m_strTitle, list_);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
  }
  filling_ = false;

  connect(list_, &QListWidget::currentRowChanged, this, [this] { OnSelectionChanged(); });
  connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    // Changes made by the page itself also raise itemChanged; only the user's inline edits may go
    // on to RenameItem.
    if (filling_) return;
    RenameItem(list_->row(item), item->text());
  });
  // textEdited is raised by typing but not by setText, so filling the fields for a newly selected
  // row does not write them back. For the same reason the browse handlers call OnEditsChanged
  // themselves.
  for (QLineEdit* e : {commandEdit_, argumentsEdit_, directoryEdit_})
    connect(e, &QLineEdit::textEdited, this, [this] { OnEditsChanged(); });
  connect(add, &QToolButton::clicked, this, [this] {
    AddItem(QStringLiteral("New Tool"));
    // AddItem has made the new row current, so its title opens for editing right away.
    if (QListWidgetItem* item = list_->currentItem()) list_->editItem(item);
  });
  connect(del, &QToolButton::clicked, this, [this] { DeleteItem(list_->currentRow()); });
  connect(up, &QToolButton::clicked, this, [this] { MoveItemUp(list_->currentRow()); });
  connect(down, &QToolButton::clicked, this, [this] { MoveItemDown(list_->currentRow()); });
  connect(browse, &QToolButton::clicked, this, [this] {
    const QString f = QFileDialog::getOpenFileName(this, QStringLiteral("Browse"), commandEdit_->text(),
                                                   QStringLiteral("Executable (*)"));
    if (!f.isEmpty()) {
      commandEdit_->setText(f);
      OnEditsChanged();
    }
  });
  connect(dirButton, &QToolButton::clicked, this, [this] {
    const QString d = QFileDialog::getExistingDirectory(this, QStringLiteral("Browse"), directoryEdit_->text());
    if (!d.isEmpty()) {
      directoryEdit_->setText(d);
      OnEditsChanged();
    }
  });
  auto* argMenu = new QMenu(this);
  for (unsigned id : {ZorvCmd::kToolArgFilePath, ZorvCmd::kToolArgFileFolder}) {
    const auto* info = zorvcmd::FindCommand(id);
    QAction* a = argMenu->addAction(info ? info->text : QString::number(id));
    connect(a, &QAction::triggered, this, [this, id] { InsertArgument(id); });
  }
  argMenuButton->setMenu(argMenu);
  argMenuButton->setPopupMode(QToolButton::InstantPopup);

  if (list_->count() > 0) list_->setCurrentRow(0);
  // Needed for an empty list, where no row change is signalled and the fields must still be
  // disabled.
  OnSelectionChanged();
}

// The edits reach g_toolsList here at the latest if applyOnClose_ is set; otherwise they are
// dropped unless Apply was called.
CCustomizeToolsPage::~CCustomizeToolsPage() {
  if (applyOnClose_) Apply();
}

int CCustomizeToolsPage::Count() const { return list_->count(); }

void CCustomizeToolsPage::Select(int row) { list_->setCurrentRow(row); }

// A row out of range yields a default record, so callers need no check of their own.
CToolRec CCustomizeToolsPage::Record(int row) const {
  return row >= 0 && row < records_.size() ? records_[row] : CToolRec();
}

void CCustomizeToolsPage::EnableFields(bool on) {
  for (QWidget* w : std::initializer_list<QWidget*>{commandLabel_, argumentsLabel_, directoryLabel_, commandEdit_,
                                                    argumentsEdit_, directoryEdit_})
    w->setEnabled(on);
}

void CCustomizeToolsPage::ShowFields(const CToolRec* rec) {
  commandEdit_->setText(rec ? rec->m_strCommand : QString());
  argumentsEdit_->setText(rec ? rec->m_strArguments : QString());
  directoryEdit_->setText(rec ? rec->m_strInitialDirectory : QString());
  EnableFields(rec != nullptr);
}

// With no current row the row is -1, which clears and disables the fields.
void CCustomizeToolsPage::OnSelectionChanged() {
  const int row = list_->currentRow();
  ShowFields(row >= 0 && row < records_.size() ? &records_[row] : nullptr);
}

void CCustomizeToolsPage::OnEditsChanged() {
  SetFields(commandEdit_->text(), argumentsEdit_->text(), directoryEdit_->text());
}

// Stores the three values in the current row's record, all or none: one invalid value leaves the
// record as it was.
bool CCustomizeToolsPage::SetFields(const QString& command, const QString& arguments, const QString& directory) {
  const int row = list_->currentRow();
  if (row < 0 || row >= records_.size()) return false;
  if (!IsValidToolText(command) || !IsValidToolText(arguments) || !IsValidToolText(directory)) {
    platform::ShowMessageBox(QStringLiteral("The tool parameters may not contain commas or parentheses"), platform::MB_OK);
    return false;
  }
  records_[row].m_strCommand = command;
  records_[row].m_strArguments = arguments;
  records_[row].m_strInitialDirectory = directory;
  for (auto [edit, text] : {std::pair{commandEdit_, command}, std::pair{argumentsEdit_, arguments},
                            std::pair{directoryEdit_, directory}})
    if (edit->text() != text) edit->setText(text);
  return true;
}

void CCustomizeToolsPage::InsertArgument(unsigned commandId) {
  const QString text = commandId == ZorvCmd::kToolArgFileFolder ? QStringLiteral("%2") : QStringLiteral("%1");
  // insert() would replace selected text, so the cursor is first put behind the selection: with
  // "foo" selected in "-n foo" the result is "-n foo%1". The end is read before deselect(), which
  // discards it.
  if (argumentsEdit_->hasSelectedText()) {
    const int end = argumentsEdit_->selectionEnd();
    argumentsEdit_->deselect();
    argumentsEdit_->setCursorPosition(end);
  }
  argumentsEdit_->insert(text);
  OnEditsChanged();
}

bool CCustomizeToolsPage::AddItem(const QString& title) {
  if (!IsValidToolText(title)) {
    platform::ShowMessageBox(QStringLiteral("The tool name may not contain commas or parentheses"), platform::MB_OK);
    return false;
  }
  // Setting the flags of an item already in the list raises itemChanged, which would otherwise be
  // taken for a rename.
  filling_ = true;
  records_.append(CToolRec(title, QString()));
  auto* item = new QListWidgetItem(title, list_);
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  filling_ = false;
  list_->setCurrentRow(list_->count() - 1);
  OnSelectionChanged();
  return true;
}

// After an inline edit the row already shows the new text. Writing the record's title back
// therefore restores the old one when the new one is refused, and filling_ keeps that write from
// calling this method again.
bool CCustomizeToolsPage::RenameItem(int row, const QString& title) {
  if (row < 0 || row >= records_.size()) return false;
  bool ok = IsValidToolText(title);
  if (!ok)
    platform::ShowMessageBox(QStringLiteral("The tool name may not contain commas or parentheses"), platform::MB_OK);
  else
    records_[row].m_strTitle = title;
  filling_ = true;
  list_->item(row)->setText(records_[row].m_strTitle);
  filling_ = false;
  list_->setCurrentRow(row);
  return ok;
}

void CCustomizeToolsPage::DeleteItem(int row) {
  if (row < 0 || row >= records_.size()) return;
  records_.removeAt(row);
  // takeItem hands over ownership, so the item must be deleted here. It can also report a row
  // change while the rows are still shifting, which is why the fields are read again afterwards.
  delete list_->takeItem(row);
  OnSelectionChanged();
}

// Swaps the record with the one above and moves the list item along, keeping it selected. The
// first row can't move and is ignored.
void CCustomizeToolsPage::MoveItemUp(int row) {
  if (row <= 0 || row >= records_.size()) return;
  records_.swapItemsAt(row, row - 1);
  filling_ = true;
  QListWidgetItem* item = list_->takeItem(row);
  list_->insertItem(row - 1, item);
  filling_ = false;
  list_->setCurrentRow(row - 1);
  OnSelectionChanged();
}

// Moving a row down is moving the next one up. For A, B, C and row 0, MoveItemUp(1) gives B, A, C
// but leaves B selected, so row 1 is selected to follow A.
void CCustomizeToolsPage::MoveItemDown(int row) {
  if (row < 0 || row + 1 >= records_.size()) return;
  MoveItemUp(row + 1);
  list_->setCurrentRow(row + 1);
}

// Takes effect once per page: after a first call, neither the destructor's call nor later edits
// change g_toolsList.
void CCustomizeToolsPage::Apply() {
  if (applied_) return;
  applied_ = true;
  g_toolsList.clear();
  for (const CToolRec& rec : std::as_const(records_)) g_toolsList.append(rec);
  // Icon ids follow positions, so they are assigned anew once the list has its final order.
  RefreshToolIcons();
}
