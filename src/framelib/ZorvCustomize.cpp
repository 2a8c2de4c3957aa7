// The customize sheet of the main frame and its options page.
#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>

#include "framelib/ZorvCustomizeSheet.h"
#include "framelib/ZorvMainFrame.h"
#include "framelib/ZorvTools.h"
#include "platform/MessageBox.h"

// ---- customize sheet ----

void CZorvMainFrame::ShowCustomizeDialog() {
  // Commands: the categories of the menu, then all commands.
  std::vector<CZorvCustomizeSheet::Category> categories;
  // A std::function because the lambda calls itself for submenus. Separators and commands that
  // IsCustomizableCommand rejects are left out.
  std::function<void(const std::vector<CZorvMenuItem>&, std::vector<unsigned>&)> collect =
      [&](const std::vector<CZorvMenuItem>& items, std::vector<unsigned>& out) {
        for (const CZorvMenuItem& i : items) {
          if (!i.items.empty())
            collect(i.items, out);
          else if (i.id && IsCustomizableCommand(i.id))
            out.push_back(i.id);
        }
      };
  std::vector<unsigned> all;
  if (const auto* menu = zorvcmd::FindMenu(m_nResourceId))
    for (const CZorvMenuItem& popup : *menu) {
      // One category per top-level popup, named without its mnemonic: "&Tools" becomes "Tools".
      // Commands from its submenus land in the same list.
      categories.emplace_back(zorvcmd::PlainText(popup.text), std::vector<unsigned>());
      collect(popup.items, categories.back().second);
      // Joined in menu order without removing duplicates: a command in two popups is listed twice
      // under All Commands.
      all.insert(all.end(), categories.back().second.begin(), categories.back().second.end());
    }
  categories.emplace_back(QStringLiteral("All Commands"), all);
  CZorvCustomizeSheet sheet(this, categories);
  QTabWidget* tabs = sheet.Tabs();

  // Keyboard: a shortcut per command.
  auto* keyboard = new QWidget(tabs);
  auto* kl = new QVBoxLayout(keyboard);
  auto* keyList = new QTreeWidget(keyboard);
  keyList->setHeaderLabels({QStringLiteral("Command"), QStringLiteral("Keys")});
  // Lists the actions this frame's set has created so far, in ascending id order because the set
  // keeps them in a QMap.
  for (QAction* a : m_actions.Actions()) {
    if (!IsCustomizableCommand(a->data().toUInt())) continue;
    auto* item = new QTreeWidgetItem(keyList, {zorvcmd::PlainText(a->text()), a->shortcut().toString(QKeySequence::NativeText)});
    // The row carries the command id, since the handler below finds its action through it and not
    // through the shown text.
    item->setData(0, Qt::UserRole, a->data());
  }
  auto* keyEdit = new QKeySequenceEdit(keyboard);
  kl->addWidget(keyList, 1);
  kl->addWidget(keyEdit);
  // Writes the typed keys to the selected row's action and to the row itself. Without a selection
  // nothing changes; an empty sequence removes the shortcut. The change takes effect at once,
  // before the sheet is closed.
  connect(keyEdit, &QKeySequenceEdit::editingFinished, keyboard, [this, keyList, keyEdit] {
    QTreeWidgetItem* item = keyList->currentItem();
    if (!item) return;
    if (QAction* a = m_actions.Find(item->data(0, Qt::UserRole).toUInt())) {
      a->setShortcut(keyEdit->keySequence());
      item->setText(1, keyEdit->keySequence().toString(QKeySequence::NativeText));
    }
  });
  sheet.AddPage(keyboard, QStringLiteral("Keyboard"));

  // Stays null unless both flags below are set, and the Apply after exec is then skipped.
  CCustomizeToolsPage* toolsPage = nullptr;
  if (m_bToolsMenu && m_bCustomizeToolsPage) {
    toolsPage = new CCustomizeToolsPage(tabs);
    toolsPage->SetApplyOnClose(true);
    sheet.AddPage(toolsPage, QStringLiteral("Tools"));
  }
  sheet.AddPage(new CCustomizeToolbarsOptionsPage(this, tabs), QStringLiteral("Options"));
  // exec blocks until the sheet closes. Its result is ignored, so the tools page is applied
  // however the sheet was closed; the sheet itself lasts until the end of this function.
  sheet.exec();
  if (toolsPage) toolsPage->Apply();
}

CCustomizeToolbarsOptionsPage::CCustomizeToolbarsOptionsPage(CZorvMainFrame* frame, QWidget* parent)
    : QWidget(parent), m_pFrame(frame) {
  auto* v = new QVBoxLayout(this);
  v->addWidget(new QLabel(QStringLiteral("Personalized Menus and Toolbars"), this));
  m_pFull = new QCheckBox(QStringLiteral("Always show full me&nus"), this);
  m_pDelay = new QCheckBox(QStringLiteral("Show full menus after a short &delay"), this);
  auto* reset = new QPushButton(QStringLiteral("&Reset menu and toolbar usage data"), this);
  v->addWidget(m_pFull);
  v->addWidget(m_pDelay);
  v->addWidget(reset);
  v->addWidget(new QLabel(QStringLiteral("Tool Bars"), this));
  m_pLarge = new QCheckBox(QStringLiteral("&Large icons"), this);
  m_pText = new QCheckBox(QStringLiteral("Show Text Under Icons"), this);
  v->addWidget(m_pLarge);
  v->addWidget(m_pText);
  v->addStretch(1);
  m_pFull->setChecked(frame->BarOptions().alwaysShowFullMenus);
  m_pDelay->setChecked(frame->BarOptions().showFullMenusAfterDelay);
  m_pDelay->setEnabled(!frame->BarOptions().alwaysShowFullMenus);
  m_pLarge->setChecked(frame->IsLargeIcons());
  m_pText->setChecked(frame->IsTextBelowToolbarIcons());
  // clicked comes only from the user, not from setChecked, so the setters can set their own box
  // without being called again.
  connect(m_pFull, &QCheckBox::clicked, this, &CCustomizeToolbarsOptionsPage::SetAlwaysShowFullMenus);
  connect(m_pDelay, &QCheckBox::clicked, this, &CCustomizeToolbarsOptionsPage::SetShowFullMenusAfterDelay);
  connect(m_pLarge, &QCheckBox::clicked, this, &CCustomizeToolbarsOptionsPage::SetLargeIcons);
  connect(m_pText, &QCheckBox::clicked, this, &CCustomizeToolbarsOptionsPage::SetTextUnderIcons);
  connect(reset, &QPushButton::clicked, this, &CCustomizeToolbarsOptionsPage::ResetUsageData);
}

// Works from code as well as from a click: sets the box, stores the option in the frame and locks
// the delay box, which has no use while full menus are always shown.
void CCustomizeToolbarsOptionsPage::SetAlwaysShowFullMenus(bool on) {
  m_pFull->setChecked(on);
  m_pFrame->BarOptions().alwaysShowFullMenus = on;
  m_pDelay->setEnabled(!on);
}

void CCustomizeToolbarsOptionsPage::SetShowFullMenusAfterDelay(bool on) {
  m_pDelay->setChecked(on);
  m_pFrame->BarOptions().showFullMenusAfterDelay = on;
}

// Goes through the frame's own setter, unlike the two menu options, which are written straight
// into BarOptions.
void CCustomizeToolbarsOptionsPage::SetLargeIcons(bool on) {
  m_pLarge->setChecked(on);
  m_pFrame->SetLargeIcons(on);
}

void CCustomizeToolbarsOptionsPage::SetTextUnderIcons(bool on) {
  m_pText->setChecked(on);
  m_pFrame->SetTextBelowToolbarIcons(on);
}

// Only an answer of Yes resets; ending the question any other way leaves the usage data alone.
void CCustomizeToolbarsOptionsPage::ResetUsageData() {
  if (platform::ShowMessageBox(QStringLiteral("Are you sure you want to reset the data?"),
                               platform::MB_YESNO | platform::MB_ICONWARNING) == platform::IDYES)
    m_pFrame->ResetUsageData();
}
