// The "Scenes" pane of the running program while the frame changes what it
// may show: a timed recording start that locks the panes while the colour
// dialog of a zone is open, a zone name being typed while the tracker mode
// changes, the dynamic zone's "Available Objects" row following the LED
// mode switched on and off from the Tracker commands, and the shape rows
// following the mouse on the video.
#include <gtest/gtest.h>

#include <QColorDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include "arena/ZQM_Arena.h"
#include "arena/ZQM_Shape.h"
#include "arena/ui/CArenaZonesPropPane.h"
#include "display/ui/CVideoPane.h"
#include "display/ui/CVideoView.h"
#include "engine/SourceEngine.h"
#include "experiments/ZQM_ExperimentList.h"
#include "framelib/ZQMPropertyGrid.h"
#include "framelib/ZorvCommands.h"
#include "mainframe/DvrRig.h"
#include "mainframe/MainFrmDvrStates.h"
#include "mainframe/MainFrmModeIds.h"
#include "panes/PropPanes.h"
#include "panes/ZQMCheckBoxItems.h"
#include "panes/ZQMSliderItems.h"
#include "settings/RecordingStartStopConditions.h"
#include "tracking/TrackingModeState.h"

using namespace dvrtest;

namespace {

// Two simulated cameras (the BNC control box's card: Record starts the
// recordings), an experiment of the store, the frame shown with the first
// source's Scenes pane.
struct Program {
  LiveRig live;
  CMainFrame* frame = nullptr;
  RecordingStartStopConditions saved = GetRecordingStartStopConditions();

  // `control`: "Linked", or "Standalone" where Record follows the start
  // conditions (a delay among them).
  explicit Program(const QString& control = QStringLiteral("Linked"))
      : live(QStringLiteral("arena-pane-frame"), 2, control) {
    frame = &live.Start(2);
    frame->resize(1600, 1000);
    frame->show();
    (void)QTest::qWaitForWindowExposed(frame);
    live.rig.boxes.Clear();
    EXPECT_TRUE(WaitForFrames());
    // As the experiments view's choice does it: the panes follow the
    // experiment now current.
    AddCurrentExperiment(live.rig.folder, "Scenes");
    frame->RefreshAfterExperimentChange();
  }
  ~Program() {
    SetRecordingStartStopConditions(saved);
    (void)WaitFor([] { return !MainExperimentList().IsUpdateRunning(); }, 10000);
    MainExperimentList().ClearExperiments();
    MainExperimentList().SetCurrentExperimentIndex(-1);
    MainExperimentList().SetCurrentOverlayIndex(-1);
  }
  CArenaZonesPropPane* Pane() { return dynamic_cast<CArenaZonesPropPane*>(frame->FindPane(PaneId::kScene[0])); }
  // The first source's Video and Scenes panes presented from the View
  // menu; the source given an arena from the pane's toolbar when it has
  // none, and its "Arena" row selected.
  CArenaZonesPropWnd* Scenes() {
    frame->PresentPane(PaneId::kVideo[0]);
    frame->PresentPane(PaneId::kScene[0]);
    CArenaZonesPropPane* pane = Pane();
    if (!pane) return nullptr;
    pane->CreatePaneWindow();
    Pump();
    CArenaZonesPropWnd* w = pane->GetArenaWindow();
    if (!w) return nullptr;
    if (!Engine(0)->GetArena()) {
      PaneCommand(ArenaPaneCmd::kAddArena);
      (void)WaitFor([] { return !MainExperimentList().IsUpdateRunning(); }, 10000);
    }
    w->GetGrid()->SetSelectedItem(w->FindItem(ArenaRowId(0, 0, 0, 0)));
    return Engine(0)->GetArena() ? w : nullptr;
  }
  // A command of the frame's menus and toolbars, as its action runs it.
  void Command(unsigned id) {
    QAction* a = frame->Actions().Find(id);
    ASSERT_NE(a, nullptr) << id;
    a->trigger();
  }
  // A button of the Scenes pane's toolbar, clicked once it shows the pane's
  // state as it is now (the toolbar follows it a few times a second).
  void PaneCommand(unsigned id) {
    QAction* button = nullptr;
    for (QToolBar* bar : Pane()->findChildren<QToolBar*>())
      for (QAction* a : bar->actions())
        if (a->data().toUInt() == id) button = a;
    ASSERT_NE(button, nullptr) << id;
    zorvcmd::ApplyCmdUI(button, Pane());
    ASSERT_TRUE(button->isEnabled()) << id;
    button->trigger();
  }
  // The row shown and drawn, so that it places its swatch and editor.
  void Show(CArenaZonesPropWnd& w, CZQMPropertyGridItem* row) {
    w.GetGrid()->GetView()->scrollToItem(row);
    Pump();
    w.GetGrid()->GetView()->viewport()->repaint();
    Pump();
  }
  QWidget* Viewport(CArenaZonesPropWnd& w) { return w.GetGrid()->GetView()->viewport(); }
};

uint32_t ZoneRow(int zone, int type) { return ArenaRowId(1, zone, 0, type); }

}  // namespace

// The user has pressed Record with a start delay and, during the countdown,
// opens the colour dialog of a zone's outline. The recording starts (and
// locks the panes) while the dialog is open; the dialog's answer is still
// written into the row the user clicked.
TEST(ArenaPaneFollowsFrame, TimedStartUnderTheColourDialogLocksTheRowsTheDialogWrites) {
  Program p(QStringLiteral("Standalone"));
  CArenaZonesPropWnd* scenes = p.Scenes();
  ASSERT_NE(scenes, nullptr);
  scenes->GetGrid()->SetSelectedItem(scenes->FindItem(ArenaRowId(0, 0, 0, 0)));
  p.PaneCommand(ArenaPaneCmd::kAddStaticZone);
  ASSERT_EQ(Engine(0)->GetArena()->ZoneCount(), 1);
  ASSERT_TRUE(WaitFor([] { return !MainExperimentList().IsUpdateRunning(); }, 10000));

  RecordingStartStopConditions c = GetRecordingStartStopConditions();
  c.startMode = 1;
  c.startDelay = 1.0;
  c.startHours = c.startMinutes = 0;
  c.startSeconds = 1;
  SetRecordingStartStopConditions(c);
  p.Command(DvrCmd::kRecord);
  ASSERT_TRUE(p.frame->IsGlobalDelayedStartPending());

  auto* outline = dynamic_cast<CZQMCustomColorCheckBoxItem*>(scenes->FindItem(ZoneRow(0, ArenaRow::kOutline)));
  ASSERT_NE(outline, nullptr);
  p.Show(*scenes, outline);
  ASSERT_FALSE(outline->GetSwatchRect().isEmpty());
  // Inside the dialog's own event loop: once every source records (and the
  // panes had time to follow), the user picks a colour and presses OK.
  bool sawLock = false, answered = false;
  QElapsedTimer since;
  QTimer answer;
  answer.setInterval(50);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    if (!sawLock && p.frame->GetTrackingState()->AreAllSourcesRecording()) {
      sawLock = true;
      since.start();
    }
    if (!sawLock || since.elapsed() < 1200) return;
    dialog->setCurrentColor(QColor(10, 200, 30));
    dialog->accept();
    answered = true;
  });
  answer.start();
  QTest::mouseClick(p.Viewport(*scenes), Qt::LeftButton, Qt::NoModifier, outline->GetSwatchRect().center());
  answer.stop();
  ASSERT_TRUE(answered) << "the colour dialog ran and was answered while the recordings started";

  // The row the dialog wrote is the pane's own and shows the colour; the
  // rows follow the lock.
  CZQMPropertyGridItem* row = scenes->FindItem(ZoneRow(0, ArenaRow::kOutline));
  ASSERT_EQ(row, outline);
  EXPECT_EQ(outline->GetRed(), 10);
  EXPECT_EQ(outline->GetGreen(), 200);
  EXPECT_EQ(outline->GetBlue(), 30);
  EXPECT_TRUE(scenes->FindItem(ZoneRow(0, ArenaRow::kName))->GetReadOnly());

  p.Command(DvrCmd::kStop);
  ASSERT_TRUE(PumpUntil([] { return Finalised(0) && Finalised(1); }));
}

// Typing a zone's new name while the tracker mode changes from the Tracker
// toolbar (its buttons take no focus, the row's editor stays open): the
// typed text stays and becomes the name.
TEST(ArenaPaneFollowsFrame, ZoneNameBeingTypedSurvivesATrackerModeSwitch) {
  Program p;
  CArenaZonesPropWnd* scenes = p.Scenes();
  ASSERT_NE(scenes, nullptr);
  scenes->GetGrid()->SetSelectedItem(scenes->FindItem(ArenaRowId(0, 0, 0, 0)));
  p.PaneCommand(ArenaPaneCmd::kAddStaticZone);
  ASSERT_EQ(Engine(0)->GetArena()->ZoneCount(), 1);
  ASSERT_TRUE(WaitFor([] { return !MainExperimentList().IsUpdateRunning(); }, 10000));

  CZQMPropertyGridItem* name = scenes->FindItem(ZoneRow(0, ArenaRow::kName));
  ASSERT_NE(name, nullptr);
  p.Show(*scenes, name);
  const QPoint at = name->GetValueRect().center();
  QTest::mouseClick(p.Viewport(*scenes), Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseDClick(p.Viewport(*scenes), Qt::LeftButton, Qt::NoModifier, at);
  Pump();
  CZQMPropertyGridInplaceEdit* edit = scenes->GetGrid()->GetInplaceEdit();
  ASSERT_TRUE(edit->isVisible()) << "the name's editor opens";
  edit->selectAll();
  QTest::keyClicks(edit, QStringLiteral("Nest"));

  p.Command(ModeCmd::kObjectContour);
  ASSERT_EQ(p.frame->GetTrackingState()->GetTrackingMode(), TrackingModeState::kModeWholeBody);
  PumpFor(1500);
  ASSERT_TRUE(edit->isVisible()) << "the editor is still open";
  EXPECT_EQ(edit->text(), QStringLiteral("Nest"));
  QTest::keyClick(edit, Qt::Key_Return);
  Pump();
  EXPECT_EQ(Engine(0)->GetArena()->Zone(0)->name, QStringLiteral("Nest"));
}

// The LED command switched on shows a dynamic zone's "Available Objects"
// and Global Config's track layers; switched off it hides both.
TEST(ArenaPaneFollowsFrame, LedModeOnAndOffRefreshesTheModeDependentRows) {
  Program p;
  CArenaZonesPropWnd* scenes = p.Scenes();
  ASSERT_NE(scenes, nullptr);
  p.frame->PresentPane(PaneId::kGlobalConfig);
  Pump();
  ASSERT_NE(g_pPropWndGlobal, nullptr);

  p.Command(ModeCmd::kLed);
  ASSERT_EQ(p.frame->GetTrackingState()->GetTrackingMode(), TrackingModeState::kModeLeds);
  // The zone is added to every source with an arena: each has its LED.
  for (int s : {0, 1}) {
    std::lock_guard<platform::CriticalSection> guard(Engine(s)->EngineLock());
    Engine(s)->SetLedActive(0, true);
    Engine(s)->UpdateActiveLedCount();
  }
  scenes->GetGrid()->SetSelectedItem(scenes->FindItem(ArenaRowId(0, 0, 0, 0)));
  p.PaneCommand(ArenaPaneCmd::kAddDynamicZone);
  ASSERT_EQ(Engine(0)->GetArena()->ZoneCount(), 1) << p.live.rig.boxes.Texts().join('|').toStdString();
  ASSERT_TRUE(WaitFor([] { return !MainExperimentList().IsUpdateRunning(); }, 10000));
  CZQMPropertyGridItem* objects = scenes->FindItem(ZoneRow(0, ArenaRow::kObjects));
  ASSERT_NE(objects, nullptr);
  EXPECT_FALSE(objects->IsHidden());

  p.Command(ModeCmd::kLed);  // off
  ASSERT_EQ(p.frame->GetTrackingState()->GetTrackingMode(), TrackingModeState::kModeNone);
  Pump();
  EXPECT_TRUE(scenes->FindItem(ZoneRow(0, ArenaRow::kObjects))->IsHidden());
  CZQMPropertyGridItem* layer = g_pPropWndGlobal->FindItem(CPropWndGlobal::kTrajectoryLayerId);
  ASSERT_NE(layer, nullptr);
  EXPECT_TRUE(layer->IsHidden());

  p.Command(ModeCmd::kLed);  // on again
  Pump();
  objects = scenes->FindItem(ZoneRow(0, ArenaRow::kObjects));
  EXPECT_FALSE(objects->IsHidden());
  EXPECT_FALSE(g_pPropWndGlobal->FindItem(CPropWndGlobal::kTrajectoryLayerId)->IsHidden());

  // "Use Calibration" ticked in the Source pane: the radius row takes the
  // calibrated scale and units, so the next slider move stores the radius
  // in pixels again.
  auto* radius = dynamic_cast<CZQMCustomSliderItem*>(scenes->FindItem(ZoneRow(0, ArenaRow::kRadius)));
  ASSERT_NE(radius, nullptr);
  ASSERT_EQ(radius->GetCaption(), QStringLiteral("Radius (pixel)"));
  p.frame->PresentPane(PaneId::kSource[0]);
  Pump();
  CPropWndRec* source = g_pPropWndRec[0];
  ASSERT_NE(source, nullptr);
  CZQMPropertyGridItem* use = source->FindItem(701);
  ASSERT_NE(use, nullptr);
  source->GetGrid()->GetView()->scrollToItem(use);
  Pump();
  source->GetGrid()->GetView()->viewport()->repaint();
  const QRect value = use->GetValueRect();
  QTest::mouseClick(source->GetGrid()->GetView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(value.left() + 5, value.center().y()));
  Pump();
  ASSERT_TRUE(Engine(0)->GetUseCalib());
  const double s = Engine(0)->GetMeanScale();
  ASSERT_GT(s, 0.0);
  EXPECT_EQ(radius->GetCaption(), QStringLiteral("Radius (cm)"));
  const float r = Engine(0)->GetArena()->Zone(0)->Shape(0)->halfWidth;
  EXPECT_NEAR(radius->GetFloatValue(), r * s, 1e-3);
}

// The user draws a rectangle on the first video, picks it again and drags
// one of its handles: the pane's shape row is selected by the pick and shows
// the size while the handle moves, not only once the grid is rebuilt.
TEST(ArenaPaneFollowsFrame, ShapeRowFollowsTheMouseOnTheVideo) {
  Program p;
  CArenaZonesPropWnd* scenes = p.Scenes();
  ASSERT_NE(scenes, nullptr);
  auto* pane = dynamic_cast<CVideoPane*>(p.frame->FindPane(PaneId::kVideo[0]));
  ASSERT_NE(pane, nullptr);
  CVideoView& view = *pane->View();
  auto at = [&](QPointF f) { return QPoint(int(f.x() * view.ScaleX()) + 1, int(f.y() * view.ScaleY()) + 1); };
  auto move = [&](QPoint w, Qt::MouseButtons buttons) {
    QMouseEvent e(QEvent::MouseMove, QPointF(w), view.mapToGlobal(QPointF(w)), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&view, &e);
  };
  scenes->GetGrid()->SetSelectedItem(scenes->FindItem(ArenaRowId(0, 0, 0, 0)));
  const int before = Engine(0)->GetArena()->ShapeCount();
  p.PaneCommand(ArenaPaneCmd::kDrawRectangle);
  QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, at({200, 150}));
  move(at({300, 200}), Qt::LeftButton);
  QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, at({300, 200}));
  ZQM_Arena* arena = Engine(0)->GetArena();
  ASSERT_EQ(arena->ShapeCount(), before + 1);
  const int n = before;  // the new shape's index
  ZQM_Shape* shape = arena->Shape(n);
  auto sizeText = [&] {
    return QString::asprintf("%.0f x %.0f pixel", 2.0 * shape->halfWidth, 2.0 * shape->halfHeight);
  };
  const uint32_t rowId = ArenaRowId(0, 0, n + 1, ArenaRow::kArenaShapes);
  ASSERT_NE(scenes->FindItem(rowId), nullptr);
  EXPECT_EQ(scenes->FindItem(rowId)->GetValue(), sizeText());
  ASSERT_TRUE(WaitFor([] { return !MainExperimentList().IsUpdateRunning(); }, 10000));

  // Another row selected in the pane, then the shape picked on the video.
  scenes->GetGrid()->SetSelectedItem(scenes->FindItem(ArenaRowId(0, 0, 0, ArenaRow::kName)));
  const QPointF inside(shape->centreX, shape->centreY);
  QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, at(inside));
  QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, at(inside));
  ASSERT_NE(scenes->GetGrid()->GetSelectedItem(), nullptr);
  EXPECT_EQ(scenes->GetGrid()->GetSelectedItem()->GetID(), rowId);

  // A handle dragged: the size shows while the button is still down.
  ASSERT_TRUE(shape->handlesShown);
  const QPointF handle(shape->handles[0].x, shape->handles[0].y);
  const float width = shape->halfWidth;
  QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, at(handle));
  move(at(handle + QPointF(-20, -20)), Qt::LeftButton);
  ASSERT_NE(shape->halfWidth, width) << "the handle resized the shape";
  EXPECT_EQ(scenes->FindItem(rowId)->GetValue(), sizeText());
  // The frame mid-drag, for a look at the pane and the video together.
  QCoreApplication::processEvents();
  p.frame->grab().save(QStringLiteral(MORVEXA_TEST_BINARY_DIR "/arena-pane-resize.png"));
  QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, at(handle + QPointF(-20, -20)));
  EXPECT_EQ(scenes->FindItem(rowId)->GetValue(), sizeText());
}

// The experiment chosen away (none current: nothing may be edited) and then
// chosen again: the frame tells the Scenes pane, whose rows follow.
TEST(ArenaPaneFollowsFrame, NoExperimentLocksTheRowsAndAnExperimentFreesThem) {
  Program p;
  CArenaZonesPropWnd* scenes = p.Scenes();
  ASSERT_NE(scenes, nullptr);
  p.PaneCommand(ArenaPaneCmd::kAddStaticZone);
  ASSERT_EQ(Engine(0)->GetArena()->ZoneCount(), 1);
  ASSERT_TRUE(WaitFor([] { return !MainExperimentList().IsUpdateRunning(); }, 10000));
  ASSERT_FALSE(scenes->FindItem(ZoneRow(0, ArenaRow::kName))->GetReadOnly());
  p.frame->SelectExperiment(-1);
  Pump();
  EXPECT_TRUE(scenes->FindItem(ZoneRow(0, ArenaRow::kName))->GetReadOnly());
  MainExperimentList().SetCurrentExperimentIndex(int(MainExperimentList().experiments.size()) - 1);
  MainExperimentList().SetCurrentOverlayIndex(0);
  p.frame->RefreshAfterExperimentChange();
  Pump();
  EXPECT_FALSE(scenes->FindItem(ZoneRow(0, ArenaRow::kName))->GetReadOnly());
}
