/*
 * Fills a tabbed dialog whose first tab pairs a list of categories with the commands of the
 * selected one. The row handler reads m_categories on each selection change, so the rows of the
 * names list must keep the order of m_categories. Pages given to AddPage follow behind that tab.
 */
#include "framelib/ZorvCustomizeSheet.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include "framelib/ZorvCommands.h"

CZorvCustomizeSheet::CZorvCustomizeSheet(QWidget* parent, std::vector<Category> categories)
    : QDialog(parent), m_categories(std::move(categories)) {
  setWindowTitle(QStringLiteral("Customize"));
  m_pTabs = new QTabWidget(this);
  auto* commands = new QWidget(m_pTabs);
  auto* row = new QHBoxLayout(commands);
  auto* names = new QListWidget(commands);
  auto* list = new QListWidget(commands);
  for (const Category& c : m_categories) names->addItem(c.first);
  connect(names, &QListWidget::currentRowChanged, list, [this, list](int r) {
    list->clear();
    if (r < 0 || r >= int(m_categories.size())) return;
    for (unsigned id : m_categories[size_t(r)].second) {
      const auto* info = zorvcmd::FindCommand(id);
      // A command without a registered description still gets a row, labelled with its number.
      list->addItem(new QListWidgetItem(zorvcmd::CommandIcon(id), info ? zorvcmd::PlainText(info->text) : QString::number(id)));
    }
  });
  // Comes after the connect, since this selection is what fills the command list the first time.
  names->setCurrentRow(0);
  row->addWidget(names);
  row->addWidget(list, 1);
  m_pTabs->addTab(commands, QStringLiteral("Commands"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* v = new QVBoxLayout(this);
  v->addWidget(m_pTabs);
  v->addWidget(buttons);
}

void CZorvCustomizeSheet::AddPage(QWidget* page, const QString& title) { m_pTabs->addTab(page, title); }
