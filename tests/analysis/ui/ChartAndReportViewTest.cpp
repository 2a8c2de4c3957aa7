// The Chart pane, the Analysis Interval dialog and the Table pane offscreen,
// on analyses run over track files made by the fixtures.
#include <gtest/gtest.h>

#include "support/ControlsByCaption.h"

#include <QApplication>

#include "analysis/ui/ViewTestApp.h"
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include "analysis/AnalysisFixtures.h"  // IWYU pragma: keep
#include "analysis/ui/CAnalysisGraphPane.h"
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QValueAxis>
#include "analysis/ui/CAnalysisIntervalDialog.h"
#include "analysis/ui/CReportPane.h"
#include "app/NumericHelpers.h"
#include "platform/MessageBox.h"

using namespace afx;

namespace {

// An experiment of `sessions` sessions; grouped by an integer variable
// with `groups` values when groups > 0, else one group per session.
struct Analysed {
  // Holds the experiment and the analysis that the views get a pointer to, so an Analysed is
  // declared before its view and outlives it.
  Store st;
  explicit Analysed(int sessions, int groups = 0) {
    // Comes first because Qt needs its application object before a widget is made.
    ViewTestApp();
    if (groups > 0) {
      st.AddVariable<ZQM_IntDescr>("Dose");
      // Index 0 is the variable just added; without this branch the analysis makes one group per
      // session.
      st.e->groupingVariableIndex = 0;
    }
    for (int i = 0; i < sessions; ++i) {
      ZQM_Trial& s = st.AddSession(1.0 + i % 3);
      // Deals the sessions out in turn: four sessions and two groups give the values 0, 1, 0, 1,
      // two sessions to a group.
      if (groups > 0) st.AddValue<ZQM_IntDescr>(s, i % groups);
    }
    // Runs last, once the sessions and their values are in place.
    st.Analyse();
  }
};


// What the chart draws, read from the chart itself.
namespace chartview {
// Returns the first bar series, or null when the chart has none, which the helpers below turn into
// empty results.
QBarSeries* Bars(const CAnalysisGraphView& v) {
  for (QAbstractSeries* s : v.Chart()->series())
    if (auto* b = qobject_cast<QBarSeries*>(s)) return b;
  return nullptr;
}
// Only the upper bound is checked, so i must not be negative.
QString BarSetName(const CAnalysisGraphView& v, int i) {
  QBarSeries* b = Bars(v);
  return b && i < b->count() ? b->barSets().at(i)->label() : QString();
}
// An empty result means either no such bar set or a set without values; BarSetCount tells the two
// apart.
std::vector<double> BarValues(const CAnalysisGraphView& v, int i) {
  std::vector<double> out;
  QBarSeries* b = Bars(v);
  if (!b || i >= b->count()) return out;
  const QBarSet* set = b->barSets().at(i);
  for (int k = 0; k < set->count(); ++k) out.push_back(set->at(k));
  return out;
}
// The title shown under the bars (none while hidden).
QString CategoryAxisTitle(const CAnalysisGraphView& v) {
  for (QAbstractAxis* a : v.Chart()->axes(Qt::Horizontal))
    if (qobject_cast<QBarCategoryAxis*>(a)) return a->isTitleVisible() ? a->titleText() : QString();
  return QString();
}
QValueAxis* ValueAxis(const CAnalysisGraphView& v) {
  for (QAbstractAxis* a : v.Chart()->axes(Qt::Vertical))
    if (auto* va = qobject_cast<QValueAxis*>(a)) return va;
  return nullptr;
}
// Gives an empty string when there is no value axis, as after ClearChart.
QString ValueAxisTitle(const CAnalysisGraphView& v) {
  QValueAxis* a = ValueAxis(v);
  return a ? a->titleText() : QString();
}
}  // namespace chartview
using namespace chartview;

// The legend takes one column up to 10 groups and two up to 20; from 21 on it is hidden and
// reports 0 columns. The cases sit on both sides of each limit.
TEST(ChartView, LegendColumnsFollowTheGroupCount) {
  const struct {
    int groups, columns;
    bool shown;
  } cases[] = {{1, 1, true}, {10, 1, true}, {11, 2, true}, {20, 2, true}, {21, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.groups);
    // No grouping variable is set, so the number of sessions is also the number of groups.
    Analysed a(c.groups);
    ASSERT_EQ(int(a.st.analysis.groups.size()), c.groups);
    CAnalysisGraphView v(nullptr, &a.st.analysis);
    v.CreateSeries();
    EXPECT_EQ(v.BarSetCount(), c.groups);
    EXPECT_EQ(v.LegendColumns(), c.columns);
    EXPECT_EQ(v.IsLegendShown(), c.shown);
  }
}

TEST(ChartView, CategoryAxisNamesSessionsWithoutGroupingVariable) {
  Analysed plain(3);
  CAnalysisGraphView v(nullptr, &plain.st.analysis);
  // The axis title and the bar set names are already there after CreateSeries; FillChart is not
  // needed for them.
  v.CreateSeries();
  EXPECT_EQ(CategoryAxisTitle(v), "Sessions");
  Analysed grouped(4, 2);
  CAnalysisGraphView g(nullptr, &grouped.st.analysis);
  g.CreateSeries();
  EXPECT_EQ(CategoryAxisTitle(g), "Groups");
  EXPECT_EQ(BarSetName(g, 0), grouped.st.analysis.groups[0]->name);
}

TEST(ChartView, BarsAreGroupMeansRoundedToThreeDecimals) {
  Analysed a(2);
  // Overwrites the mean after the analysis has run, so the figure drawn is known exactly.
  a.st.analysis.groups[0]->results[0]->statistic[0].mean = 1.23456;
  a.st.analysis.groups[1]->results[0]->statistic[0].mean = 2.0;
  CAnalysisGraphView v(nullptr, &a.st.analysis);
  v.CreateSeries();
  v.selectedElement = 0;
  v.selectedParameter = 0;
  v.FillChart();
  // Each group is a bar set of its own, holding a single value.
  ASSERT_EQ(BarValues(v, 0).size(), 1u);
  EXPECT_EQ(QString::asprintf("%.3f", BarValues(v, 0)[0]), "1.235");
  // The text check above would also pass for an unrounded 1.23456. This one shows that the value
  // stored in the bar is itself rounded.
  EXPECT_NEAR(BarValues(v, 0)[0], 1.235, 1e-12);
  EXPECT_EQ(ValueAxisTitle(v), a.st.analysis.groups[0]->results[0]->statistic[0].fullTitle);
  // A new selection replaces the points instead of adding to them.
  v.selectedParameter = 1;
  v.RefreshChart();
  EXPECT_EQ(BarValues(v, 0).size(), 1u);
}

TEST(ChartView, NegativeSelectionReadsNoDataAndMissingRecordsDrawNothing) {
  Analysed a(2);
  CAnalysisGraphView v(nullptr, &a.st.analysis);
  v.CreateSeries();
  // Nothing has been selected yet, and the view starts with a negative selection.
  v.FillChart();
  EXPECT_EQ(ValueAxisTitle(v), "No data");
  EXPECT_TRUE(BarValues(v, 0).empty());
  v.selectedElement = 7;  // beyond the first group's records
  v.selectedParameter = 0;
  v.FillChart();
  EXPECT_TRUE(BarValues(v, 0).empty());
  EXPECT_TRUE(BarValues(v, 1).empty());
  // Removes the bar sets and the value axis too, so CreateSeries has to run again before the chart
  // can be filled.
  v.ClearChart();
  EXPECT_EQ(v.BarSetCount(), 0);
  EXPECT_EQ(ValueAxis(v), nullptr);
}

// ---- The interval dialog ----

TEST(IntervalDialog, TypedValuesAreCutToTheFieldRange) {
  // Fields 0 to 2 are the start's hours, minutes and seconds, and 3 to 5 the end's. A two-digit
  // value over the limit becomes the limit, 75 giving 59, while a digit that would make a third is
  // not taken, 120 staying at 12.
  ViewTestApp();
  const struct {
    int field;
    const char* typed;
    const char* shown;
    int32_t AnalysisInterval::*value;
  } cases[] = {
      {1, "75", "59", &AnalysisInterval::startMinutes},  {2, "60", "59", &AnalysisInterval::startSeconds},
      {0, "99", "99", &AnalysisInterval::startHours},    {4, "120", "12", &AnalysisInterval::endMinutes},
      {5, "", "0", &AnalysisInterval::endSeconds},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    CAnalysisIntervalDialog d;
    // The fields are disabled in whole-session mode, so interval mode is set before typing.
    d.interval.wholeSession = false;
    d.UpdateControls();
    QLineEdit* e = d.Field(c.field);
    e->clear();
    QTest::keyClicks(e, QString::fromLatin1(c.typed));
    // For an emptied field only the values are checked, not the text: the interval and the spin
    // box both read 0.
    if (QString::fromLatin1(c.typed).isEmpty()) EXPECT_EQ(d.interval.*c.value, 0);
    else EXPECT_EQ(e->text(), QString::fromLatin1(c.shown));
    // The interval follows the typing at once, without the dialog being accepted.
    EXPECT_EQ(d.interval.*c.value, QString::fromLatin1(c.shown).toInt());
    EXPECT_EQ(d.Spin(c.field)->value(), QString::fromLatin1(c.shown).toInt());
  }
}

// Start and end are both one minute, so equal times are refused as well: the start must lie
// strictly before the end. In whole-session mode the times are not compared.
TEST(IntervalDialog, StartNotBeforeEndIsRefusedOnlyInIntervalMode) {
  ViewTestApp();
  const struct {
    bool whole;
    bool accepted;
  } cases[] = {{false, false}, {true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.whole);
    // Has to exist before accept() is called, so that it catches the message box.
    platform::MessageBoxScript boxes;
    CAnalysisIntervalDialog d;
    d.interval.wholeSession = c.whole;
    d.interval.startMinutes = 1;
    d.interval.endMinutes = 1;
    d.UpdateControls();
    d.accept();
    EXPECT_EQ(d.result() == QDialog::Accepted, c.accepted);
    EXPECT_EQ(boxes.Count(), c.accepted ? 0 : 1);
    if (!c.accepted) {
      EXPECT_EQ(boxes.Texts()[0],
                "Interval start time exxceeds its end time. Please set valid values for the interval begin and end");
      EXPECT_EQ(boxes.Captions()[0], "Morvexa");
    }
    // The totals are worked out in both cases, even when the dialog refuses: 1 minute gives 60
    // seconds.
    EXPECT_DOUBLE_EQ(d.interval.startTotalSeconds, 60.0);
    EXPECT_DOUBLE_EQ(d.interval.endTotalSeconds, 60.0);
  }
}

TEST(IntervalDialog, WholeSessionDisablesTheFieldsAndIntervalEnablesThem) {
  ViewTestApp();
  CAnalysisIntervalDialog d;
  d.interval.wholeSession = true;
  // A value in a disabled field is still shown, here in field 3, the end hours.
  d.interval.endHours = 2;
  d.UpdateControls();
  EXPECT_TRUE(testsupport::ButtonCaptioned(&d, QStringLiteral("Analyze Whole Session"))->isChecked());
  EXPECT_FALSE(d.Field(0)->isEnabled());
  EXPECT_EQ(d.Field(3)->text(), "2");
  testsupport::ButtonCaptioned(&d, QStringLiteral("Interval"))->click();
  // The click changes the interval itself, not just the state of the buttons.
  EXPECT_FALSE(d.interval.wholeSession);
  EXPECT_FALSE(testsupport::ButtonCaptioned(&d, QStringLiteral("Analyze Whole Session"))->isChecked());
  EXPECT_TRUE(d.Field(0)->isEnabled());
  EXPECT_TRUE(d.Spin(5)->isEnabled());
}

// ---- The report table ----

TEST(ReportView, RowsComeByElementParameterAndGroup) {
  Analysed a(4, 2);
  SourceEngine& e = *a.st.sources.engines[0];
  AddZone(e, "Center", 100, 100, 20);
  // Takes the zone just added into the element list, where it follows the global element as
  // element 1.
  a.st.UseEngineElements();
  // Only time and latency of the zone, only length of the global element.
  ZQM_AnalElemBasic& g = *a.st.elements.At(0);
  // Leaves slot 1 of the global element; the loop below leaves slots 0 and 4 of the zone.
  g.SetSlotSelected(0, false);
  g.SetSlotSelected(2, false);
  ZQM_AnalElemBasic& z = *a.st.elements.At(1);
  for (int slot : {1, 2, 3}) z.SetSlotSelected(slot, false);
  // The constructor's analysis ran before the zone and the slot choice, so its results do not fit
  // the new elements.
  a.st.Analyse();
  ASSERT_EQ(a.st.analysis.groups.size(), 2u);
  CReportView v(nullptr, &a.st.analysis);
  v.resize(800, 300);
  v.UpdateTable();
  UGReportGrid& grid = *v.Grid();
  // Three selected parameters times two groups.
  ASSERT_EQ(grid.GetNumberRows(), 6);
  const auto& groups = a.st.analysis.groups;
  // The element changes slowest, then the parameter, and the group fastest, which is why r % 2
  // gives the group of a row.
  const QString titles[6] = {groups[0]->results[0]->statistic[1].fullTitle, groups[1]->results[0]->statistic[1].fullTitle,
                             groups[0]->results[1]->statistic[0].fullTitle, groups[1]->results[1]->statistic[0].fullTitle,
                             groups[0]->results[1]->statistic[4].fullTitle, groups[1]->results[1]->statistic[4].fullTitle};
  for (int r = 0; r < 6; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(grid.QuickGetText(0, r), titles[r]);
    EXPECT_EQ(grid.QuickGetText(1, r), groups[size_t(r % 2)]->name);
  }
  // Row -1 is the heading row of the grid.
  EXPECT_EQ(grid.QuickGetText(1, -1), "Group");
  EXPECT_EQ(grid.QuickGetText(2, -1), "Mean");
  EXPECT_FALSE(grid.isColumnHidden(3));
}

TEST(ReportView, FiguresAreFixedThreeDecimalsAndNCountsSessions) {
  Analysed a(4, 2);
  AnalysisResultRecord& r = *a.st.analysis.groups[0]->results[0];
  // Set by hand after the analysis, so the expected texts do not depend on the tracks.
  r.statistic[0].mean = 15.0;
  r.statistic[0].sd = 7.0710678;
  CReportView v(nullptr, &a.st.analysis);
  v.UpdateTable();
  EXPECT_EQ(v.Grid()->QuickGetText(2, 0), "15.000");
  EXPECT_EQ(v.Grid()->QuickGetText(3, 0), "7.071");
  // Four sessions dealt into two groups leave two in the first.
  EXPECT_EQ(v.Grid()->QuickGetText(4, 0), "2");
}

TEST(ReportView, WithoutGroupingSessionsShowValuesAndStatisticsColumnsHide) {
  Analysed a(3);
  CReportView v(nullptr, &a.st.analysis);
  // The column widths come from the view's width, so it is resized before the table is filled.
  v.resize(610, 200);
  v.UpdateTable();
  UGReportGrid& grid = *v.Grid();
  EXPECT_EQ(grid.QuickGetText(1, -1), "Session");
  EXPECT_EQ(grid.QuickGetText(2, -1), "Value");
  EXPECT_TRUE(grid.isColumnHidden(3));
  EXPECT_TRUE(grid.isColumnHidden(4));
  // Columns 3 and 4 are hidden, so the three left share the width less 10 pixels: 600 / 3 = 200
  // each.
  EXPECT_EQ(grid.GetColWidth(0), (610 - 10) / 3);
  EXPECT_EQ(grid.GetColWidth(2), (610 - 10) / 3);
  v.ClearTable();
  EXPECT_EQ(grid.GetNumberRows(), 0);
}

}  // namespace
