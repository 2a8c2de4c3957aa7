// The program stays as the user left it: started in a fresh home folder over
// the demo devices, as scripts/run starts it, closed and started again in
// the same folder, it comes back with the panes where they were (also after
// Window > Layout > Reset to Default Layout) and with the experiment the
// user worked in current, ready to record.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QMdiArea>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>
#include <csignal>
#include <map>

#include "DvrRig.h"
#include "UserHome.h"
#include "app/ZorvPaths.h"
#include "devices/SimDeviceConfig.h"
#include "experiments/ZQM_ExperimentList.h"
#include "experiments/ui/CAddNewExperDlg.h"
#include "experiments/ui/CEnterTrialDescrValuesDialog.h"
#include "experiments/ui/CExperView.h"
#include "framelib/ZQMEdits.h"
#include "framelib/UGCtrl.h"
#include "mainframe/MainFrmDvrStates.h"
#include "mainframe/MainFrmModeIds.h"
#include "framelib/ZorvCommands.h"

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

namespace asleft_more {

using namespace userhome;

constexpr const char* kCrashChild = "MORVEXA_AS_LEFT_CRASH_CHILD";

// The Video Source list's choice as the File toolbar shows it.
QString ShownVideoSource(CMainFrame& frame) {
  QToolBar* bar = frame.FindToolBar(QStringLiteral("File"));
  QComboBox* combo = bar ? mftest::ToolBarCombo(bar, ModeCmd::kVideoSource) : nullptr;
  return combo ? combo->currentText() : QString();
}
QString ShownSessionsMode(CMainFrame& frame) {
  QToolBar* bar = frame.FindToolBar(QStringLiteral("File"));
  QComboBox* combo = bar ? mftest::ToolBarCombo(bar, ModeCmd::kSessionsMode) : nullptr;
  if (!combo) return QString();
  zorvcmd::ApplyCmdUI(mftest::ToolBarAction(bar, ModeCmd::kSessionsMode), &frame);
  return combo->currentText();
}

// The copy of this program that its parent starts: the user goes on where
// the parent's program was closed (File mode), switches to Cameras, adds an
// experiment, and the program dies (SIGKILL) with Record ready.
[[noreturn]] void SwitchToCamerasChooseAndDie(const char* parentFolders) {
  // The parent's profile, configuration and scratch folders (a test program
  // gives each process its own).
  const QList<QByteArray> folders = QByteArray(parentFolders).split('\n');
  if (folders.size() != 3) _exit(2);
  qputenv("XDG_CONFIG_HOME", folders[0]);
  qputenv("XDG_DATA_HOME", folders[1]);
  qputenv("MORVEXA_TEST_SCRATCH", folders[2]);
  Home home(QStringLiteral("as-left-crash-child"), Home::LeftByParent{});
  CMainFrame& frame = home.Start();
  if (g_SourceMode.load() != ZQM_VIDEO_SRC_FILES) _exit(3);
  mftest::ChooseVideoSource(frame, QStringLiteral("Cameras"));
  if (g_SourceMode.load() != ZQM_VIDEO_SRC_CAMERAS || !WaitForFrames()) _exit(4);
  if (!AddExperimentInBrowser(frame, "Open field")) _exit(5);
  if (!PumpUntil([&] { return Enabled(frame, DvrCmd::kRecord); }, 10000)) _exit(6);
  raise(SIGKILL);
  _exit(7);
}

// A program that dies comes back as the user left it: the video source and
// the experiment are kept when the user changes them, not only when the
// program ends.
TEST(ProgramAsLeft, AProgramKilledInCamerasModeStartsAgainInCamerasModeWithItsExperiment) {
  if (const char* folders = std::getenv(kCrashChild)) SwitchToCamerasChooseAndDie(folders);
  Home home(QStringLiteral("as-left-crash"));
  // The last clean end was in File mode.
  CMainFrame& first = home.Start();
  mftest::ChooseVideoSource(first, QStringLiteral("Files"));
  ASSERT_EQ(g_SourceMode.load(), int(ZQM_VIDEO_SRC_FILES));
  home.Close();
  {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kCrashChild), QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME") + '\n' +
                                                                       qgetenv("XDG_DATA_HOME") + '\n' +
                                                                       qgetenv("MORVEXA_TEST_SCRATCH")));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                {QStringLiteral("--gtest_filter=ProgramAsLeft.AProgramKilledInCamerasModeStartsAgainInCamerasModeWithItsExperiment")});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(child.waitForFinished(300000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << "exit code " << child.exitCode();
    ASSERT_EQ(child.exitCode(), SIGKILL);
  }
  CMainFrame& again = home.Start();
  EXPECT_EQ(g_SourceMode.load(), int(ZQM_VIDEO_SRC_CAMERAS));
  EXPECT_EQ(ShownVideoSource(again), QStringLiteral("Cameras"));
  EXPECT_EQ(home.rig.log.Messages(QStringLiteral("C194")).filter(QStringLiteral("Cameras")).size(), 1)
      << home.rig.log.Messages(QStringLiteral("C194")).join(QLatin1Char('|')).toStdString();
  const ZQM_Experiment* current = MainExperimentList().GetCurrentExperiment();
  ASSERT_NE(current, nullptr) << "the experiment chosen before the program died is current again";
  EXPECT_EQ(current->name, "Open field");
  EXPECT_TRUE(PumpUntil([&] { return Enabled(again, DvrCmd::kRecord); }, 10000)) << "Record is ready at once";
}

// A user who adds sessions to an experiment that has some finds it so after
// a restart: the sessions mode is taken again with the experiment.
TEST(ProgramAsLeft, AddNewSessionsStaysChosenForAnExperimentWithSessions) {
  Home home(QStringLiteral("as-left-adding"));
  CMainFrame& first = home.Start();
  ASSERT_TRUE(AddExperimentInBrowser(first, "Open field"));
  ASSERT_FALSE(MainExperimentList().IsDataFromSessionsMode()) << "a new experiment takes new sessions";
  SetSessionValuesExecForTesting([](CEnterTrialDescrValuesDialog& d) {
    d.accept();
    return d.result();
  });
  ASSERT_TRUE(PumpUntil([&] { return Enabled(first, DvrCmd::kRecord); }, 10000));
  first.OnDvrRecord();
  ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }));
  const int32_t from = FramesOf(Engine(0));
  ASSERT_TRUE(PumpUntil([&] { return FramesOf(Engine(0)) > from + 20; }));
  first.OnDvrStop();
  ASSERT_TRUE(WaitStopped());
  Pump();
  SetSessionValuesExecForTesting(nullptr);
  const ZQM_Experiment* recorded = MainExperimentList().GetCurrentExperiment();
  ASSERT_NE(recorded, nullptr);
  ASSERT_EQ(recorded->sessions.size(), 2u);
  ASSERT_FALSE(MainExperimentList().IsDataFromSessionsMode());
  ASSERT_EQ(ShownSessionsMode(first), QStringLiteral("Add New Sessions"));
  home.Close();

  CMainFrame& again = home.Start();
  const ZQM_Experiment* current = MainExperimentList().GetCurrentExperiment();
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->name, "Open field");
  EXPECT_EQ(current->sessions.size(), 2u);
  EXPECT_FALSE(MainExperimentList().IsDataFromSessionsMode());
  EXPECT_EQ(ShownSessionsMode(again), QStringLiteral("Add New Sessions"));
  EXPECT_TRUE(PumpUntil([&] { return Enabled(again, DvrCmd::kRecord); }, 10000)) << "the next recording adds sessions";

  // Use Existing Sessions chosen, the program closed: it comes back so.
  QToolBar* bar = again.FindToolBar(QStringLiteral("File"));
  QComboBox* combo = mftest::ToolBarCombo(bar, ModeCmd::kSessionsMode);
  ASSERT_NE(combo, nullptr);
  combo->setCurrentIndex(0);
  emit combo->activated(0);
  Pump();
  ASSERT_TRUE(MainExperimentList().IsDataFromSessionsMode());
  home.Close();
  CMainFrame& third = home.Start();
  EXPECT_TRUE(MainExperimentList().IsDataFromSessionsMode());
  EXPECT_EQ(ShownSessionsMode(third), QStringLiteral("Use Existing Sessions"));
  EXPECT_EQ(home.rig.boxes.Count(), 0) << home.rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
}

}  // namespace asleft_more
