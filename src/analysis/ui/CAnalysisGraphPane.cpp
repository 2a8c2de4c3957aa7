/*
 * Draws one statistic of the analysis results as a bar chart, with one bar set per group and a
 * separate grid of colour swatches as legend. Building goes in two steps: CreateSeries makes the
 * empty bar sets and both axes, then FillChart appends the group means for the selected element
 * and parameter. RefreshChart repeats the second step alone, while ClearChart drops series and
 * axes, so CreateSeries must run again before the next fill. A file-wide pointer to the live view
 * lets other code find it; view and pane both maintain it.
 */
#include "analysis/ui/CAnalysisGraphPane.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QValueAxis>
#include <algorithm>

#include "analysis/AnalysisRun.h"
#include "analysis/ui/CAnalParamPropPane.h"
#include "app/NumericHelpers.h"
#include "experiments/ZQM_Experiment.h"
#include "experiments/ZQM_ExperimentList.h"

namespace {

CAnalysisGraphView* g_pGraphView = nullptr;

// The one argument every bar stands at.
const QString kArgument = QStringLiteral(" ");

QWidget* CreateGraphView(QWidget* parent) { return new CAnalysisGraphView(parent); }
const CZorvViewClass kGraphViewClass{"CAnalysisGraphView", &CreateGraphView};

}  // namespace

int ChartLegendColumns(int groups) {
  if (groups > 20) return 0;
  return groups > 10 ? 2 : 1;
}

CAnalysisGraphView* AnalysisGraphView() { return g_pGraphView; }

CAnalysisGraphView::CAnalysisGraphView(QWidget* parent, ZQM_ExperimentAnalysis* analysis)
    : QWidget(parent), m_pAnalysis(analysis) {
  // Registered here already, so the view can be found even when no pane hands it to SetView.
  g_pGraphView = this;
  m_pChart = new QChart();
  m_pChart->legend()->hide();
  m_pChartView = new QChartView(m_pChart, this);
  m_pChartView->setRenderHint(QPainter::Antialiasing);
  m_pLegend = new QWidget(this);
  m_pLegend->setAttribute(Qt::WA_TranslucentBackground);
  m_pLegendGrid = new QGridLayout(m_pLegend);
  m_pLegendGrid->setContentsMargins(4, 4, 4, 4);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(m_pChartView, 1);
  row->addWidget(m_pLegend, 0, Qt::AlignTop);
  m_pLegend->hide();
}

CAnalysisGraphView::~CAnalysisGraphView() {
  // The check keeps a newer view registered when an older one is destroyed after it.
  if (g_pGraphView == this) g_pGraphView = nullptr;
}

ZQM_ExperimentAnalysis& CAnalysisGraphView::Analysis() const { return m_pAnalysis ? *m_pAnalysis : MainAnalysis(); }

// Runs its work once; later calls return at the flag. Without a valid selection in the parameter
// window the chart keeps its empty bar sets and axes.
void CAnalysisGraphView::OnInitialUpdate() {
  if (m_bInitialised) return;
  m_bInitialised = true;
  m_pChart->setTitle(QString());
  CreateSeries();
  CAnalParamPropWnd* w = AnalParamPropWnd();
  if (w && w->IsSelectionValid()) {
    selectedElement = w->selectedElement;
    selectedParameter = w->selectedParameter;
    ClearChart();
    CreateSeries();
    FillChart();
  }
}

int CAnalysisGraphView::BarSetCount() const { return m_pSeries ? int(m_pSeries->count()) : 0; }

// Asks for the explicit hide flag, not visibility, so the answer holds even while the window
// around the legend is not shown.
bool CAnalysisGraphView::IsLegendShown() const { return !m_pLegend->isHidden(); }

void CAnalysisGraphView::ClearPoints() {
  if (!m_pSeries) return;
  for (QBarSet* set : m_pSeries->barSets())
    if (set->count() > 0) set->remove(0, set->count());
}

void CAnalysisGraphView::ClearChart() {
  ClearPoints();
  ReleaseSeries();
}

void CAnalysisGraphView::ReleaseSeries() {
  m_pChart->removeAllSeries();  // deletes the series and its sets
  m_pSeries = nullptr;
  // removeAxis hands ownership back to the caller, hence the delete. The pointers are nulled
  // afterwards because FillChart tests them before drawing.
  for (QAbstractAxis* axis : m_pChart->axes()) {
    m_pChart->removeAxis(axis);
    delete axis;
  }
  m_pValueAxis = nullptr;
  m_pCategoryAxis = nullptr;
  // With m_pSeries null the bar set count is 0, so this empties and hides the legend.
  RebuildLegend();
}

void CAnalysisGraphView::CreateSeries() {
  ZQM_ExperimentAnalysis& a = Analysis();
  // Without groups nothing is touched: a series made earlier stays as it is.
  if (a.groups.empty()) return;
  if (m_pSeries) ReleaseSeries();
  m_pSeries = new QBarSeries();
  for (const auto& g : a.groups) m_pSeries->append(new QBarSet(g->name));
  m_pChart->addSeries(m_pSeries);
  const ZQM_Experiment* e = a.List().GetCurrentExperiment();
  m_pCategoryAxis = new QBarCategoryAxis();
  m_pCategoryAxis->append(kArgument);
  m_pCategoryAxis->setTitleText(e && e->groupingVariableIndex < 0 ? QStringLiteral("Sessions")
                                                                  : QStringLiteral("Groups"));
  m_pCategoryAxis->setTitleVisible(true);
  m_pValueAxis = new QValueAxis();
  m_pValueAxis->setTitleText(QString());
  m_pValueAxis->setTitleVisible(true);
  m_pChart->addAxis(m_pCategoryAxis, Qt::AlignBottom);
  m_pChart->addAxis(m_pValueAxis, Qt::AlignLeft);
  // An axis can be attached only once both it and the series belong to the chart, so this follows
  // addSeries and addAxis.
  m_pSeries->attachAxis(m_pCategoryAxis);
  m_pSeries->attachAxis(m_pValueAxis);
  ApplyLegendRule();
}

// Appends to the bar sets without emptying them, so they must be empty on entry; RefreshChart and
// OnInitialUpdate see to that. A second call in a row would give each set a second value.
void CAnalysisGraphView::FillChart() {
  if (!m_pValueAxis || !m_pSeries) return;
  if (selectedElement < 0 || selectedParameter < 0 || selectedParameter > 4) {
    m_pValueAxis->setTitleText(QStringLiteral("No data"));
    return;
  }
  ZQM_ExperimentAnalysis& a = Analysis();
  // Both limits start at 0, so the axis always includes the zero line. Means 2 and 4 give 0 to
  // 4.2, means -3 and -1 give -3 to 0, and all zeros give 0 to 1.
  double low = 0.0, high = 0.0;
  const auto sets = m_pSeries->barSets();
  for (size_t i = 0; i < a.groups.size(); ++i) {
    const ZQM_Group& g = *a.groups[i];
    if (size_t(selectedElement) >= g.results.size() || !g.results[size_t(selectedElement)]) {
      // If the first group has no result for the element, the fill ends with title and range
      // unchanged; a later group without one just leaves its bar set empty.
      if (i == 0) return;
      continue;
    }
    const AnalysisStatistic& st = g.results[size_t(selectedElement)]->statistic[selectedParameter];
    if (i == 0) m_pValueAxis->setTitleText(st.fullTitle);
    // Groups added since CreateSeries have no bar set yet and are passed over.
    if (int(i) < sets.size()) {
      const double v = RoundToDecimals(st.mean, 3);
      sets.at(int(i))->append(v);
      low = std::min(low, v);
      high = std::max(high, v);
    }
  }
  // The axis spans every bar (the chart does not follow appended values).
  m_pValueAxis->setRange(low, high > low ? high * 1.05 : low + 1.0);
  ApplyLegendRule();
}

void CAnalysisGraphView::RefreshChart() {
  ClearPoints();
  FillChart();
}

void CAnalysisGraphView::ApplyLegendRule() {
  m_nLegendColumns = ChartLegendColumns(BarSetCount());
  RebuildLegend();
}

void CAnalysisGraphView::RebuildLegend() {
  // takeAt gives up the layout item but not the widget it holds, so both are deleted.
  while (QLayoutItem* item = m_pLegendGrid->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const int n = BarSetCount();
  if (n == 0 || m_nLegendColumns == 0) {
    m_pLegend->hide();
    return;
  }
  // Rounded up, and entries run down each column first: 13 sets in 2 columns give 7 rows, so entry
  // 8 lands in column 1, row 1. Each legend column takes two grid columns, swatch and name.
  const int rows = (n + m_nLegendColumns - 1) / m_nLegendColumns;
  const auto sets = m_pSeries->barSets();
  for (int i = 0; i < n; ++i) {
    const int col = i / rows, r = i % rows;
    auto* swatch = new QLabel(m_pLegend);
    swatch->setFixedSize(12, 12);
    swatch->setStyleSheet(QStringLiteral("background-color: %1;").arg(sets.at(i)->color().name()));
    auto* name = new QLabel(sets.at(i)->label(), m_pLegend);
    m_pLegendGrid->addWidget(swatch, r, col * 2);
    m_pLegendGrid->addWidget(name, r, col * 2 + 1);
  }
  m_pLegend->show();
}

// ---- The pane ----------------------------------------------------------------

CAnalysisGraphPane::CAnalysisGraphPane() : CZorvPane(ChartPane::kPaneId) { SetViewClass(&kGraphViewClass); }

CAnalysisGraphPane::~CAnalysisGraphPane() {
  if (QWidget* v = GetView()) {
    if (g_pGraphView == v) g_pGraphView = nullptr;
  }
}

void CAnalysisGraphPane::SetView(QWidget* view) {
  CZorvPane::SetView(view);
  // Another kind of widget, or null, leaves the registered view unchanged.
  if (auto* v = qobject_cast<CAnalysisGraphView*>(view)) g_pGraphView = v;
}
