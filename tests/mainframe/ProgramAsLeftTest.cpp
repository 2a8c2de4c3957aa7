// The program stays as the user left it: started in a fresh home folder over
// the demo devices, as scripts/run starts it, closed and started again in
// the same folder, it comes back with the panes where they were (also after
// Window > Layout > Reset to Default Layout) and with the experiment the
// user worked in current, ready to record.
#include <gtest/gtest.h>

#include <QDir>
#include <QDockWidget>
#include <QMdiArea>
#include <QScrollBar>
#include <QTest>
#include <map>

#include "DvrRig.h"
#include "UserHome.h"
#include "app/ZorvPaths.h"
#include "devices/SimDeviceConfig.h"
#include "experiments/ZQM_ExperimentList.h"
#include "experiments/ui/CAddNewExperDlg.h"
#include "experiments/ui/CExperView.h"
#include "framelib/ZQMEdits.h"
#include "framelib/UGCtrl.h"
#include "mainframe/MainFrmDvrStates.h"

using namespace dvrtest;

namespace asleft {

using namespace userhome;

// Every column of a list of the Experiments browser shows, and the list's
// filling column leaves no more room to its right than the list keeps for
// its vertical scroll bar.
bool ColumnsFitTheList(CUGCtrl* grid) {
  if (!grid) return false;
  int columns = 0;
  for (int c = 0; c < grid->GetNumberCols(); ++c) columns += grid->GetColWidth(c);
  const int room = grid->viewport()->width();
  const int bar = grid->verticalScrollBar()->isVisible() ? 0 : grid->verticalScrollBar()->sizeHint().width();
  return columns <= room && columns >= room - bar;
}

TEST(ProgramAsLeft, ThePanesComeBackWhereTheyWereAlsoAfterResetToDefaultLayout) {
  Home home(QStringLiteral("as-left-layout"));
  CMainFrame& first = home.Start();
  Trigger(first, QStringLiteral("Window"), QStringLiteral("Reset to Default Layout"));
  PumpFor(1800);
  const Placement left = PanesOf(first);
  ASSERT_TRUE(left.count(PaneId::kExperiments) && left.count(PaneId::kVideo[0]) && left.count(PaneId::kVideo[1]))
      << Describe(left);
  const QRect frameLeft = first.geometry();
  ASSERT_NE(GetExperView(), nullptr);
  ASSERT_TRUE(ColumnsFitTheList(GetExperView()->ExperGrid()));
  ASSERT_TRUE(ColumnsFitTheList(GetExperView()->InfoGrid()));
  home.Close();

  Placement second;
  for (int start = 2; start <= 3; ++start) {
    CMainFrame& again = home.Start();
    EXPECT_EQ(again.geometry(), frameLeft) << "start " << start;
    const Placement now = PanesOf(again);
    EXPECT_TRUE(Near(now, left)) << "start " << start << "\nleft:  " << Describe(left) << "\nnow:   " << Describe(now);
    if (start == 3) { EXPECT_EQ(now, second) << "a layout restored again stays as it was"; }
    second = now;
    // Nothing but the panes takes room: no empty document window.
    EXPECT_TRUE(again.GetMdiArea()->subWindowList().isEmpty());
    // The browser's lists fit its pane as they did (Name and Date, Time
    // side by side), whatever width the pane had while it was restored.
    CExperView* browser = GetExperView();
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(ColumnsFitTheList(browser->ExperGrid())) << "start " << start;
    EXPECT_TRUE(ColumnsFitTheList(browser->InfoGrid())) << "start " << start;
    home.Close();
  }
}

TEST(ProgramAsLeft, TheExperimentLeftCurrentIsCurrentAgainAndRecordIsReady) {
  Home home(QStringLiteral("as-left-experiment"));
  CMainFrame& first = home.Start();
  // Two experiments; the user works in the first one (a click on its row).
  for (const char* name : {"Open field", "Maze"}) ASSERT_TRUE(AddExperimentInBrowser(first, name)) << name;
  CExperView* browser = GetExperView();
  ASSERT_NE(browser, nullptr);
  browser->ExperGrid()->OnLClicked(0, 0, 1, QPoint(), false);
  ASSERT_TRUE(PumpUntil([] { return MainExperimentList().GetCurrentExperimentIndex() == 0; }, 20000));
  ASSERT_TRUE(PumpUntil([&] { return Enabled(first, DvrCmd::kRecord); }, 10000));
  home.Close();

  CMainFrame& again = home.Start();
  const ZQM_Experiment* current = MainExperimentList().GetCurrentExperiment();
  ASSERT_NE(current, nullptr) << "the experiment the user left is current again";
  EXPECT_EQ(current->name, "Open field");
  EXPECT_EQ(MainExperimentList().GetCurrentOverlayIndex(), 0) << "with its Master overlay";
  // The browser says so, as after a click on the row.
  browser = GetExperView();
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(browser->ConfigGrid()->QuickGetText(1, 1), QStringLiteral("Open field"));
  EXPECT_TRUE(PumpUntil([&] { return Enabled(again, DvrCmd::kRecord); }, 10000)) << "Record is ready at once";

  // An experiment that is gone when the program starts leaves none current.
  home.Close();
  QDir(home.rig.folder + QStringLiteral("/home/ZorvanData/Open field")).removeRecursively();
  home.Start();
  EXPECT_EQ(MainExperimentList().GetCurrentExperiment(), nullptr);
  EXPECT_EQ(home.rig.boxes.Count(), 0) << home.rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
}

}  // namespace asleft
