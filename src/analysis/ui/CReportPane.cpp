/*
 * Shows analysis results in a grid whose rows are rebuilt from scratch on each refresh.
 * CReportPane names the view class, CReportView holds the grid and sizes its columns, and
 * UGReportGrid::Fill reads elements and groups from the analysis the view was given. NoGrouping
 * steers both the headings in Fill and the columns shown by LayoutColumns, so UpdateTable runs the
 * two together. The latest view is reached through one file-wide pointer, which a view or pane
 * being destroyed resets only while it still points at its own view.
 */
#include "analysis/ui/CReportPane.h"

#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include "analysis/AnalysisRun.h"
#include "analysis/ZQM_AnalElem.h"
#include "app/NumericHelpers.h"
#include "experiments/ZQM_Experiment.h"
#include "experiments/ZQM_ExperimentList.h"

namespace {

CReportView* g_pReportView = nullptr;

QWidget* CreateReportView(QWidget* parent) { return new CReportView(parent); }
const CZorvViewClass kReportViewClass{"CReportView", &CreateReportView};

// Just two weights come out: 700 and above is bold, anything lower is thin, so the 2 that Fill
// passes gives thin cells.
QFont TahomaFont(int weight) {
  QFont f(QStringLiteral("Tahoma"));
  f.setPixelSize(13);
  f.setWeight(weight >= 700 ? QFont::Bold : QFont::Thin);
  return f;
}

// Also false when no experiment is current, which then gives the five-column layout.
bool NoGrouping(ZQM_ExperimentAnalysis& a) {
  const ZQM_Experiment* e = a.List().GetCurrentExperiment();
  return e && e->groupingVariableIndex < 0;
}

}  // namespace

QString FormatFixed3(double v) { return QString::asprintf("%.3f", RoundToDecimals(v, 3)); }

CReportView* ReportView() { return g_pReportView; }

UGReportGrid::UGReportGrid(ZQM_ExperimentAnalysis& analysis, QWidget* parent) : CUGCtrl(parent), m_analysis(analysis) {}

QColor UGReportGrid::OnGetDefBackColor(int) { return valueColor; }

void UGReportGrid::OnSetup() {
  SetNumberCols(5);
  SetNumberRows(0);
  EnableMenu(true);
  EmptyMenu();
  SetMultiSelectMode(false);
  SetTH_NumberRows(1);
  SetTH_Height(20);
  SetSH_NumberCols(1);
  SetSH_Width(10);
  const char* heads[6] = {"", "Parameter", "Group", "Mean", "Std Dev", "N Sessions"};
  // Column -1 is the side heading and row -1 the top one, hence heads[c + 1]: c = 0 picks
  // "Parameter".
  for (int c = -1; c < 5; ++c) {
    QuickSetText(c, -1, QString::fromLatin1(heads[c + 1]));
    QuickSetAlignment(c, -1, UGAlign::kCenter | UGAlign::kVCenter);
    QuickSetCellTypeEx(c, -1, UGCellTypeEx::kMultiLine);
    QuickSetFont(c, -1, TahomaFont(700));
    QuickSetBackColor(c, -1, headingColor);
  }
  SetColWidth(0, 240);
  SetColWidth(1, 100);
  // Read-only: the table only shows results.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void UGReportGrid::Fill() {
  EnableUpdate(false);
  SetNumberRows(0);
  const bool noGrouping = NoGrouping(m_analysis);
  // Without an experiment the two headings keep their last texts.
  if (m_analysis.List().GetCurrentExperiment()) {
    QuickSetText(1, -1, noGrouping ? QStringLiteral("Session") : QStringLiteral("Group"));
    QuickSetText(2, -1, noGrouping ? QStringLiteral("Value") : QStringLiteral("Mean"));
  }
  const ZQM_AnalElemList& elements = m_analysis.Elements();
  const QFont cellFont = TahomaFont(2);
  for (int32_t el = 0; el < elements.Count(); ++el) {
    const ZQM_AnalElemBasic& e = *elements.At(el);
    const int32_t slotCount = e.SlotCount();
    for (int32_t slot = 0; slot < slotCount; ++slot) {
      if (!e.IsSlotSelected(slot)) continue;
      for (const auto& g : m_analysis.groups) {
        // Results are held by element index; a group whose list is shorter, or has a null there,
        // gets no row.
        if (size_t(el) >= g->results.size() || !g->results[size_t(el)]) continue;
        const AnalysisResultRecord& r = *g->results[size_t(el)];
        const int row = AppendRow();
        for (int c = -1; c < 2; ++c) QuickSetBackColor(c, row, headingColor);
        QuickSetText(0, row, r.statistic[slot].fullTitle);
        QuickSetText(1, row, g->name);
        QuickSetText(2, row, FormatFixed3(r.statistic[slot].mean));
        QuickSetText(3, row, FormatFixed3(r.statistic[slot].sd));
        // N counts the sessions the mean is taken over (skipped ones not).
        QuickSetText(4, row, QString::asprintf("%d", int(r.n)));
        for (int c = 0; c < 5; ++c) QuickSetFont(c, row, cellFont);
        for (int c = 2; c < 5; ++c) {
          QuickSetBackColor(c, row, valueColor);
          QuickSetAlignment(c, row, UGAlign::kLeft | UGAlign::kVCenter);
        }
      }
    }
  }
  EnableUpdate(true);
}

CReportView::CReportView(QWidget* parent, ZQM_ExperimentAnalysis* analysis)
    : QWidget(parent), m_analysis(analysis ? *analysis : MainAnalysis()) {
  g_pReportView = this;
  m_pGrid = new UGReportGrid(m_analysis, this);
  m_pGrid->setProperty("controlId", ReportPane::kGridId);
  m_pGrid->AttachGrid();
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(m_pGrid);
  m_pGrid->ClearRows();
  LayoutColumns();
  m_pGrid->Fill();
}

CReportView::~CReportView() {
  // A newer view may have taken the pointer since, and its registration must survive.
  if (g_pReportView == this) g_pReportView = nullptr;
}

void CReportView::ClearTable() {
  m_pGrid->ClearRows();
  m_pGrid->RedrawAll();
  m_pGrid->update();
}

void CReportView::UpdateTable() {
  ClearTable();
  LayoutColumns();
  m_pGrid->Fill();
  m_pGrid->RedrawAll();
}

// With w = 700 and a scroll bar of 17, the value columns get (700 - 10 - 240 - 100 - 17) / 3 = 111
// pixels each. Ungrouped, w = 310 gives three columns of 100.
void CReportView::LayoutColumns() {
  const int sh = 10;
  m_pGrid->SetSH_Width(sh);
  const int w = width();
  if (NoGrouping(m_analysis)) {
    // Width 0: the header's minimum section size would keep them visible.
    m_pGrid->setColumnHidden(3, true);
    m_pGrid->setColumnHidden(4, true);
    for (int c = 0; c < 3; ++c) m_pGrid->SetColWidth(c, (w - sh) / 3);
    return;
  }
  // An earlier ungrouped layout may have hidden these two.
  m_pGrid->setColumnHidden(3, false);
  m_pGrid->setColumnHidden(4, false);
  const int v = m_pGrid->verticalScrollBar()->sizeHint().width();
  m_pGrid->SetColWidth(0, 240);
  m_pGrid->SetColWidth(1, 100);
  for (int c = 2; c < 5; ++c) m_pGrid->SetColWidth(c, (w - sh - 240 - 100 - v) / 3);
}

void CReportView::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  LayoutColumns();
}

CReportPane::CReportPane() : CZorvPane(ReportPane::kPaneId) { SetViewClass(&kReportViewClass); }

CReportPane::~CReportPane() {
  if (GetView() && g_pReportView == GetView()) g_pReportView = nullptr;
}

void CReportPane::SetView(QWidget* view) {
  CZorvPane::SetView(view);
  // A widget of another class leaves the pointer as it is.
  if (auto* v = qobject_cast<CReportView*>(view)) g_pReportView = v;
}
