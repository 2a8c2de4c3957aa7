// The buttons of a pane's own toolbar follow the pane's command states as
// the user sees them: greyed where the command cannot run, pressed for the
// drawing tool chosen. Only the mouse is used on the buttons; nothing here
// asks the pane for a state itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "mainframe/DvrRig.h"
#include "arena/ui/CArenaZonesPropPane.h"
#include "experiments/ZQM_ExperimentList.h"
#include "experiments/ui/CAddNewExperDlg.h"
#include "experiments/ui/CExperView.h"
#include "framelib/ZQMEdits.h"
#include "framelib/ZQMPropertyGrid.h"
#include "mainframe/MainFrmModeIds.h"

using namespace dvrtest;

namespace {

QToolButton* Button(QToolBar* bar, unsigned id) {
  for (QAction* a : bar->actions())
    if (!a->isSeparator() && a->data().toUInt() == id) return qobject_cast<QToolButton*>(bar->widgetForAction(a));
  return nullptr;
}

// What the user sees of the button: greyed or not, pressed or not.
struct Look {
  bool enabled;
  bool pressed;
};
Look Seen(QToolBar* bar, unsigned id) {
  PumpFor(800);  // the states are followed a few times a second
  QToolButton* b = Button(bar, id);
  return b ? Look{b->isEnabled(), b->isChecked()} : Look{false, false};
}

void ClickToolButton(QToolBar* bar, unsigned id) {
  QToolButton* b = Button(bar, id);
  ASSERT_NE(b, nullptr) << id;
  ASSERT_TRUE(b->isEnabled()) << id;
  QTest::mouseClick(b, Qt::LeftButton);
  Pump();
}

class PaneToolbarStates : public ::testing::Test {
 protected:
  void TearDown() override {
    MainExperimentList().ClearExperiments();
    MainExperimentList().SetCurrentExperimentIndex(-1);
    rig.CloseFrame();
    g_pMainFrame = nullptr;
  }
  Rig rig{QStringLiteral("PaneToolbarStates")};
};

}  // namespace

TEST_F(PaneToolbarStates, TheScenePaneGreysWhatCannotRunAndShowsTheChosenToolPressed) {
  CMainFrame& frame = StartAsTheApplication(rig, 2);
  ASSERT_TRUE(WaitForFrames());
  MainExperimentList().ClearExperiments();
  ASSERT_NO_FATAL_FAILURE(Trigger(frame, QStringLiteral("View"), QStringLiteral("Scene")));
  auto* scenes = dynamic_cast<CArenaZonesPropPane*>(frame.FindPane(PaneId::kScene[0]));
  ASSERT_NE(scenes, nullptr);
  QToolBar* bar = scenes->GetToolBar();
  ASSERT_NE(bar, nullptr);

  // No experiment yet: no arena can be added, nothing drawn.
  struct Row {
    unsigned id;
    bool enabled;
  };
  const Row before[] = {{ArenaPaneCmd::kAddArena, false},
                        {ArenaPaneCmd::kAddStaticZone, false},
                        {ArenaPaneCmd::kDrawRectangle, false},
                        {ArenaPaneCmd::kDelete, false}};
  for (const Row& r : before) EXPECT_EQ(Seen(bar, r.id).enabled, r.enabled) << "command " << r.id;

  // An experiment added with the Experiments pane's button and its dialog.
  ASSERT_NO_FATAL_FAILURE(Trigger(frame, QStringLiteral("View"), QStringLiteral("Experiments")));
  CZorvPane* experiments = frame.FindPane(PaneId::kExperiments);
  ASSERT_NE(experiments, nullptr);
  auto* watch = new QTimer;
  QObject::connect(watch, &QTimer::timeout, [watch] {
    auto* d = dynamic_cast<CAddNewExperDlg*>(QApplication::activeModalWidget());
    if (!d || !d->isVisible()) return;
    watch->stop();
    watch->deleteLater();
    QTest::keyClicks(d->NameEdit(), QStringLiteral("Toolbars"));
    QTest::keyClick(d->NameEdit(), Qt::Key_Return);
  });
  watch->start(20);
  ASSERT_TRUE(Seen(experiments->GetToolBar(), ExperCmd::kAdd).enabled);
  ASSERT_NO_FATAL_FAILURE(ClickToolButton(experiments->GetToolBar(), ExperCmd::kAdd));
  ASSERT_TRUE(PumpUntil([] { return MainExperimentList().GetCurrentExperimentIndex() >= 0; }, 20000));

  EXPECT_TRUE(Seen(bar, ArenaPaneCmd::kAddArena).enabled);
  ASSERT_NO_FATAL_FAILURE(ClickToolButton(bar, ArenaPaneCmd::kAddArena));
  ASSERT_TRUE(WaitFor([] { return !MainExperimentList().IsUpdateRunning(); }, 10000));
  EXPECT_FALSE(Seen(bar, ArenaPaneCmd::kAddArena).enabled) << "one arena per source";
  EXPECT_TRUE(Seen(bar, ArenaPaneCmd::kAddStaticZone).enabled);

  // The arena's row chosen, then Rectangle: its button stays pressed.
  CArenaZonesPropWnd* rows = scenes->GetArenaWindow();
  ASSERT_NE(rows, nullptr);
  CZQMPropertyGridItem* arenaRow = rows->FindItem(ArenaRowId(0, 0, 0, 0));
  ASSERT_NE(arenaRow, nullptr);
  QTreeWidget* view = rows->GetGrid()->GetView();
  view->scrollToItem(arenaRow);
  Pump();
  const QRect r = view->visualItemRect(arenaRow);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(r.left() + 30, r.center().y()));
  Pump();
  const Look chosen = Seen(bar, ArenaPaneCmd::kDrawRectangle);
  EXPECT_TRUE(chosen.enabled);
  EXPECT_FALSE(chosen.pressed);
  ASSERT_NO_FATAL_FAILURE(ClickToolButton(bar, ArenaPaneCmd::kDrawRectangle));
  const Look rectangle = Seen(bar, ArenaPaneCmd::kDrawRectangle);
  EXPECT_TRUE(rectangle.enabled);
  EXPECT_TRUE(rectangle.pressed);
  EXPECT_FALSE(Seen(bar, ArenaPaneCmd::kDrawEllipse).pressed);
  // Ellipse chosen instead: the pressed button follows.
  ASSERT_NO_FATAL_FAILURE(ClickToolButton(bar, ArenaPaneCmd::kDrawEllipse));
  EXPECT_TRUE(Seen(bar, ArenaPaneCmd::kDrawEllipse).pressed);
  EXPECT_FALSE(Seen(bar, ArenaPaneCmd::kDrawRectangle).pressed);
}
