// The behaviour definitions pane as the user opens it from the View menu:
// its toolbar carries the learning's progress (hidden), the prediction's
// quality and the Show Prediction boxes, and Learning File wakes the pane's
// learning worker, which otherwise sleeps on its event.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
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
