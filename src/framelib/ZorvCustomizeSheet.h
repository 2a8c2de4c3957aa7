// The customize sheet shared by the main frame and the panes: a commands
// page listing commands by category, then the pages the caller adds.
#pragma once

#include <QDialog>
#include <QString>
#include <utility>
#include <vector>

class QTabWidget;

class CZorvCustomizeSheet : public QDialog {
  Q_OBJECT
 public:
  using Category = std::pair<QString, std::vector<unsigned>>;
  CZorvCustomizeSheet(QWidget* parent, std::vector<Category> categories);
  void AddPage(QWidget* page, const QString& title);
  QTabWidget* Tabs() const { return m_pTabs; }

 private:
  std::vector<Category> m_categories;
  QTabWidget* m_pTabs = nullptr;
};
