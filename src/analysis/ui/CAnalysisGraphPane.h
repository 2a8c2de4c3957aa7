// The Chart pane: the analysis results as bars, one bar set per group at a
// single category, each the mean of the parameter chosen in the Analysis
// Parameters pane. The legend is the view's own (one column up to 10
// groups, two up to 20, none beyond); the chart's built-in legend stays off
// because it cannot lay its entries out in columns.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>

#include "framelib/ZorvPane.h"

class QBarSeries;
class QBarSet;
class QChart;
class QChartView;
class QGridLayout;
class QValueAxis;
class QBarCategoryAxis;
class ZQM_ExperimentAnalysis;

namespace ChartPane {
constexpr unsigned kPaneId = 1014;
}

// The legend's columns for a number of groups: 1 up to 10, 2 up to 20,
// 0 (hidden) beyond.
int ChartLegendColumns(int groups);

class CAnalysisGraphView : public QWidget, public CZorvView {
  Q_OBJECT
 public:
  // `analysis` null: the program's analysis.
  explicit CAnalysisGraphView(QWidget* parent = nullptr, ZQM_ExperimentAnalysis* analysis = nullptr);
  ~CAnalysisGraphView() override;

  void OnInitialUpdate() override;
  // Every bar value, then every bar set; the value axis is forgotten.
  void ClearChart();
  void ClearPoints();
  // One bar set per group, the legend and the axes' titles.
  void CreateSeries();
  // The selected parameter's group means (rounded to 3 decimals).
  void FillChart();
  void RefreshChart();
  // The bar sets and axes go; the title and the last series are forgotten.
  void ReleaseSeries();

  int32_t selectedElement = -1;
  int32_t selectedParameter = -1;

  // What is drawn: the chart with its bar sets and axes, and the legend
  // beside it (tests and the frame read these).
  QChart* Chart() const { return m_pChart; }
  int BarSetCount() const;
  int LegendColumns() const { return m_nLegendColumns; }
  bool IsLegendShown() const;

 private:
  void ApplyLegendRule();
  void RebuildLegend();
  ZQM_ExperimentAnalysis& Analysis() const;

  ZQM_ExperimentAnalysis* m_pAnalysis;
  bool m_bInitialised = false;
  QChart* m_pChart = nullptr;
  QChartView* m_pChartView = nullptr;
  QBarSeries* m_pSeries = nullptr;  // the last series made
  QValueAxis* m_pValueAxis = nullptr;
  QBarCategoryAxis* m_pCategoryAxis = nullptr;
  QWidget* m_pLegend = nullptr;
  QGridLayout* m_pLegendGrid = nullptr;
  int m_nLegendColumns = 1;
};

class CAnalysisGraphPane : public CZorvPane {
  Q_OBJECT
 public:
  CAnalysisGraphPane();
  ~CAnalysisGraphPane() override;
  QString GetTitle() const override { return QStringLiteral("Chart"); }
  QSize GetDefaultSize() const override { return QSize(500, 400); }
  void SetView(QWidget* view) override;
};

// The chart view while it exists (null otherwise).
CAnalysisGraphView* AnalysisGraphView();
