// The "Table" pane: the last analysis run's results, one row per element,
// enabled parameter and group (in that order) with the parameter's title,
// the group, mean, SD and the number of sessions. Without a grouping
// variable every group is one session and the table shows its value.
#pragma once

#include <QColor>
#include <QWidget>

#include "framelib/UGCtrl.h"
#include "framelib/ZorvPane.h"

class ZQM_ExperimentAnalysis;

namespace ReportPane {
constexpr unsigned kPaneId = 1017;
constexpr int kGridId = 1234;
}  // namespace ReportPane

class UGReportGrid : public CUGCtrl {
  Q_OBJECT
 public:
  explicit UGReportGrid(ZQM_ExperimentAnalysis& analysis, QWidget* parent = nullptr);
  void OnSetup() override;
  void ClearRows() { SetNumberRows(0); }
  void Fill();
  QColor OnGetDefBackColor(int section) override;

  const QColor headingColor{182, 207, 242};
  const QColor valueColor{255, 255, 255};

 private:
  ZQM_ExperimentAnalysis& m_analysis;
};

class CReportView : public QWidget, public CZorvView {
  Q_OBJECT
 public:
  // `analysis` null: the program's analysis.
  explicit CReportView(QWidget* parent = nullptr, ZQM_ExperimentAnalysis* analysis = nullptr);
  ~CReportView() override;
  void ClearTable();
  void UpdateTable();
  void LayoutColumns();
  UGReportGrid* Grid() const { return m_pGrid; }

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  ZQM_ExperimentAnalysis& m_analysis;
  UGReportGrid* m_pGrid = nullptr;
};

class CReportPane : public CZorvPane {
  Q_OBJECT
 public:
  CReportPane();
  ~CReportPane() override;
  QString GetTitle() const override { return QStringLiteral("Table"); }
  QSize GetDefaultSize() const override { return QSize(500, 200); }
  void SetView(QWidget* view) override;
  void OnPaneNotify(CZorvPane*, int, intptr_t) override {}
};

CReportView* ReportView();

// "%.3f" of a value rounded to 3 decimals, in the C locale.
QString FormatFixed3(double v);
