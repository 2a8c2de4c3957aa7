// The behaviour definitions pane as the user opens it from the View menu:
// its toolbar carries the learning's progress (hidden), the prediction's
// quality and the Show Prediction boxes, and Learning File wakes the pane's
// learning worker, which otherwise sleeps on its event.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <QToolBar>

#include "MainFrameRig.h"
#include "events/ui/BehaviorPanes.h"
#include "framelib/ZorvCommands.h"

using namespace mftest;

namespace {

// What the toolbar shows, in order: a widget's kind and text, or a button's
// command id; hidden ones are marked.
QStringList Shown(QToolBar* bar) {
  QStringList out;
  for (QAction* a : bar->actions()) {
    QString item;
    QWidget* w = bar->widgetForAction(a);
    if (auto* l = qobject_cast<QLabel*>(w))
      item = l->text();
    else if (auto* e = qobject_cast<QLineEdit*>(w))
      item = QStringLiteral("edit %1%2").arg(e->width()).arg(e->isReadOnly() ? QStringLiteral(" read-only") : QString());
    else if (auto* c = qobject_cast<QCheckBox*>(w))
      item = QStringLiteral("%1 %2%3")
                 .arg(w->objectName())
                 .arg(c->isChecked() ? QStringLiteral("checked") : QStringLiteral("clear"))
                 .arg(c->isEnabled() ? QString() : QStringLiteral(" disabled"));
    else if (qobject_cast<QProgressBar*>(w))
      item = QStringLiteral("progress");
    else if (a->isSeparator())
      item = QStringLiteral("|");
    else
      item = QString::number(a->data().toUInt());
    if (!a->isVisible()) item += QStringLiteral(" (hidden)");
    out << item;
  }
  return out;
}

}  // namespace

TEST(BehaviorPanesFrame, TheDefinitionsToolbarHasItsControlsAndLearningFileWakesTheWorker) {
  InstallSourceEngineFactory();
  Rig rig(QStringLiteral("behaviour-panes"));
  CMainFrame& f = rig.Start(Devices{});
  ASSERT_TRUE(CreateAndActivate(f));
  Trigger(f, QStringLiteral("View"), QStringLiteral("Behavior Definitions"));
  CZorvPane* pane = f.FindPane(BehaviorCmd::kDefinitionsPaneId);
  ASSERT_NE(pane, nullptr);
  ASSERT_TRUE(WaitFor([&] { return pane->GetToolBar() && pane->findChild<CBehavPropView*>(); }, 5000));
  EXPECT_EQ(Shown(pane->GetToolBar()).join(QLatin1Char(',')).toStdString(),
            (QStringList{QStringLiteral("progress (hidden)"), QStringLiteral("33250"), QStringLiteral("33251"),
                         QStringLiteral("33255"), QStringLiteral("33258"), QStringLiteral("33254"),
                         QStringLiteral("|"), QStringLiteral("33269"), QStringLiteral("33270"),
                         QStringLiteral("33256"), QStringLiteral("Prediction Quality:"),
                         QStringLiteral("edit 50 read-only"), QStringLiteral("Show Prediction:"),
                         QStringLiteral("ShowPrediction133 clear disabled"),
                         QStringLiteral("ShowPrediction143 clear disabled (hidden)")})
                .join(QLatin1Char(','))
                .toStdString());

  // Learning File from the toolbar: the playback clock stops and the worker
  // wakes once.
  CBehavPropView* view = pane->findChild<CBehavPropView*>();
  EXPECT_EQ(view->LearningWakes(), 0);
  QAction* learning = nullptr;
  for (QAction* a : pane->GetToolBar()->actions())
    if (a->data().toUInt() == BehaviorCmd::kLearningFile) learning = a;
  ASSERT_NE(learning, nullptr);
  zorvcmd::ApplyCmdUI(learning, pane);
  ASSERT_TRUE(learning->isEnabled());
  g_BehaviorLearningRequested = false;
  learning->trigger();
  EXPECT_TRUE(WaitFor([&] { return view->LearningWakes() == 1; }, 5000));
  EXPECT_TRUE(g_BehaviorLearningRequested.load());
  EXPECT_FALSE(f.MediaTimer1().IsRunning());
  // Nothing else wakes it.
  Pump();
  EXPECT_EQ(view->LearningWakes(), 1);
  g_BehaviorLearningRequested = false;
  g_pMainFrame = nullptr;
  rig.CloseFrame();
  SetVideoSourceEngineFactory(nullptr);
}

// The definitions pane opened from the View menu shows the behaviour grid:
// the "#" corner and the four headings in the heading colour, no rows; of
// the cells of a row, a double click edits only the name, and the name
// typed stays in the cell.
TEST(BehaviorPanesFrame, TheDefinitionsGridShowsItsHeadingsAndEditsOnlyNames) {
  InstallSourceEngineFactory();
  Rig rig(QStringLiteral("behaviour-grid"));
  CMainFrame& f = rig.Start(Devices{});
  ASSERT_TRUE(CreateAndActivate(f));
  Trigger(f, QStringLiteral("View"), QStringLiteral("Behavior Definitions"));
  CZorvPane* pane = f.FindPane(BehaviorCmd::kDefinitionsPaneId);
  ASSERT_NE(pane, nullptr);
  ASSERT_TRUE(WaitFor([&] { return pane->findChild<CBehavPropView*>() != nullptr; }, 5000));
  CBehavPropView* view = pane->findChild<CBehavPropView*>();
  UGBehavGrid* grid = view->findChild<UGBehavGrid*>();
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid, view->Grid());
  EXPECT_EQ(grid->property("controlId").toInt(), 1234);
  ASSERT_TRUE(WaitFor([&] { return view->isVisible() && grid->isVisible() && view->width() > 0; }, 5000));
  EXPECT_EQ(grid->geometry(), view->rect());

  EXPECT_EQ(grid->GetNumberRows(), 0);
  ASSERT_EQ(grid->GetNumberCols(), 4);
  QStringList headings{grid->CornerText()};
  for (int c = 0; c < 4; ++c) headings << grid->QuickGetText(c, -1);
  EXPECT_EQ(headings, (QStringList{QStringLiteral("#"), QStringLiteral("Name"), QStringLiteral("Color"),
                                   QStringLiteral("Code"), QStringLiteral("Button")}));
  for (int c = 0; c < 4; ++c) {
    CUGCell cell;
    ASSERT_TRUE(grid->GetCell(c, -1, &cell));
    EXPECT_EQ(cell.GetBackColor(), QColor(182, 207, 242)) << c;
    EXPECT_TRUE(cell.GetFont().bold()) << c;
  }

  // A row as the pane's owner would add it.
  grid->SetNumberRows(1);
  Pump();
  auto doubleClick = [&](int col) {
    QTableWidgetItem* item = grid->item(0, col);
    if (!item) {
      grid->QuickSetText(col, 0, QString());
      item = grid->item(0, col);
    }
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(item).center());
    Pump();
  };
  for (int col : {1, 2, 3}) {
    doubleClick(col);
    EXPECT_FALSE(grid->IsEditing()) << col;
  }
  doubleClick(0);
  ASSERT_TRUE(grid->IsEditing());
  QTest::keyClicks(grid->GetEditCtrl(), QStringLiteral("Rearing"));
  QTest::keyClick(grid->GetEditCtrl(), Qt::Key_Return);
  Pump();
  EXPECT_FALSE(grid->IsEditing());
  EXPECT_EQ(grid->QuickGetText(0, 0), QStringLiteral("Rearing"));
  g_pMainFrame = nullptr;
  rig.CloseFrame();
  SetVideoSourceEngineFactory(nullptr);
}
