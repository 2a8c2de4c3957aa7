// A lab user's steps through the real frame on the demo cameras, each done
// as the user does it: toolbar buttons and property-grid rows clicked with
// the mouse, a list's choice picked, a drag with the left button on a video
// view, the menus' commands. The steps check what the user would see before
// they go on.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "DvrRig.h"
#include "arena/ZQM_Arena.h"
#include "arena/ZQM_BasicZOI.h"
#include "arena/ui/CArenaZonesPropPane.h"
#include "display/ui/CVideoPane.h"
#include "display/ui/CVideoView.h"
#include "events/EventTypes.h"
#include "events/ui/TrackEventsPane.h"
#include "experiments/ZQM_ExperimentList.h"
#include "experiments/ui/CAddNewExperDlg.h"
#include "experiments/ui/CExperView.h"
#include "framelib/ZQMEdits.h"
#include "framelib/ZQMPropertyGrid.h"
#include "framelib/ZorvCommands.h"
#include "mainframe/MainFrmDvrStates.h"
#include "mainframe/MainFrmModeIds.h"
#include "panes/ZQMCustomGridItem.h"
#include "recording/TrackFileHeader.h"
#include "tracking/TrackingModeState.h"
#include "tracking/ZQM_OneRat.h"

namespace usersteps {
using namespace dvrtest;

// A session's track file as a user's program reads it: each record's time
// stamp and, for the whole body, its position.
struct Track {
  std::vector<double> stamps;
  std::vector<QPointF> body;  // y from the bottom edge, as stored
  uint32_t headerCount = 0;
};

inline Track ReadTrack(const QString& path) {
  Track t;
  std::ifstream in(path.toStdString(), std::ios::binary);
  std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TrackFileHeader h;
  if (!h.Parse(reinterpret_cast<const uint8_t*>(b.data()), b.size()) || h.RecordSize() == 0) return t;
  t.headerCount = h.recordCount;
  const size_t size = h.RecordSize();
  for (size_t i = 0; 32 + (i + 1) * size <= b.size() && i < h.recordCount; ++i) {
    const char* r = b.data() + 32 + i * size;
    double s;
    std::memcpy(&s, r + 4, 8);
    t.stamps.push_back(s);
    if (h.objectKind != 3) continue;
    float x, y;
    std::memcpy(&x, r + 12, 4);
    std::memcpy(&y, r + 16, 4);
    t.body.emplace_back(x, y);
  }
  return t;
}


// The first modal window that opens from now on is handed to `handle`.
inline void WhenModal(std::function<void(QWidget*)> handle) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, handle] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    handle(w);
  });
  timer->start(20);
}

// The action of `bar` that runs command `id`, its state asked of `pane`.
inline QAction* BarAction(QToolBar* bar, unsigned id, CZorvCommandTarget* pane) {
  if (!bar) return nullptr;
  for (QAction* a : bar->actions())
    if (!a->isSeparator() && a->data().toUInt() == id) {
      if (pane) zorvcmd::ApplyCmdUI(a, pane);
      return a;
    }
  return nullptr;
}

// The button of `bar` that runs command `id`, clicked: it must be shown and
// enabled.
inline void ClickButton(QToolBar* bar, unsigned id, CZorvCommandTarget* pane = nullptr) {
  QAction* action = BarAction(bar, id, pane);
  ASSERT_NE(action, nullptr) << id;
  auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
  ASSERT_NE(button, nullptr) << action->text().toStdString();
  ASSERT_TRUE(button->isVisible()) << action->text().toStdString();
  ASSERT_TRUE(action->isEnabled()) << action->text().toStdString();
  QTest::mouseClick(button, Qt::LeftButton);
  Pump();
}

// Whether the button of `bar` that runs command `id` is shown pressed.
inline bool Pressed(QToolBar* bar, unsigned id, CZorvCommandTarget* pane) {
  QAction* a = BarAction(bar, id, pane);
  return a && a->isCheckable() && a->isChecked();
}

// A button of the frame's toolbar `bar`, clicked once the command states
// have followed the program's state.
inline void ClickFrameButton(CMainFrame& frame, const QString& bar, unsigned id) {
  QToolBar* b = frame.FindToolBar(bar);
  ASSERT_NE(b, nullptr) << bar.toStdString();
  QAction* action = frame.Actions().Find(id);
  ASSERT_NE(action, nullptr) << id;
  PumpFor(300);
  auto* button = qobject_cast<QToolButton*>(b->widgetForAction(action));
  ASSERT_NE(button, nullptr) << action->text().toStdString();
  ASSERT_TRUE(button->isVisible()) << action->text().toStdString();
  ASSERT_TRUE(action->isEnabled()) << action->text().toStdString();
  QTest::mouseClick(button, Qt::LeftButton);
  Pump();
}

// Whether the frame's command `id` is enabled once its menu `menu` was
// opened (its commands' states asked).
inline bool MenuCommandEnabled(CMainFrame& frame, const QString& menu, const QString& text) {
  QAction* a = MenuAction(frame.menuBar(), menu, text);
  if (!a) return false;
  for (QObject* o : a->associatedObjects())
    if (auto* m = qobject_cast<QMenu*>(o)) emit m->aboutToShow();
  return a->isEnabled();
}

// A row of a property grid clicked with the mouse.
inline void ClickRow(CZQMPropertyGrid* grid, CZQMPropertyGridItem* row) {
  ASSERT_NE(row, nullptr);
  QTreeWidget* view = grid->GetView();
  view->scrollToItem(row);
  Pump();
  const QRect r = view->visualItemRect(row);
  ASSERT_FALSE(r.isEmpty()) << row->GetCaption().toStdString();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(r.left() + 30, r.center().y()));
  Pump();
  ASSERT_EQ(grid->GetSelectedItem(), row) << row->GetCaption().toStdString();
}

// A choice of a property grid's list, picked as the list's activation does.
inline void Choose(CZQMPropertyGridItem* item, const QString& text) {
  auto* list = dynamic_cast<CZQMPropertyGridItemEnum*>(item);
  ASSERT_NE(list, nullptr) << text.toStdString();
  bool offered = false;
  for (const auto& c : list->GetConstraints()) offered = offered || c.text == text;
  ASSERT_TRUE(offered) << item->GetCaption().toStdString() << ": " << text.toStdString();
  list->Select();
  Pump();
  list->OnValueChanged(text);
  Pump();
}

// The first choice of the list that starts with `prefix`.
inline QString ChoiceStartingWith(CZQMPropertyGridItem* item, const QString& prefix) {
  if (auto* list = dynamic_cast<CZQMPropertyGridItemEnum*>(item))
    for (const auto& c : list->GetConstraints())
      if (c.text.startsWith(prefix)) return c.text;
  return QString();
}

inline CVideoView* VideoViewOf(CMainFrame& frame, int source) {
  auto* pane = dynamic_cast<CVideoPane*>(frame.FindPane(PaneId::kVideo[source]));
  return pane ? pane->View() : nullptr;
}

// A drag with the left button on the video of `source`, in frame pixels;
// done once the experiment's files have taken the edit.
inline void Drag(CMainFrame& frame, int source, QPointF from, QPointF to) {
  CVideoView* view = VideoViewOf(frame, source);
  ASSERT_NE(view, nullptr) << source;
  auto at = [&](QPointF f) { return QPoint(int(f.x() * view->ScaleX()) + 1, int(f.y() * view->ScaleY()) + 1); };
  QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, at(from));
  for (int k = 1; k <= 8; ++k) {
    const QPointF p = from + (to - from) * (k / 8.0);
    QMouseEvent e(QEvent::MouseMove, QPointF(at(p)), view->mapToGlobal(QPointF(at(p))), Qt::NoButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(view, &e);
  }
  QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, at(to));
  Pump();
  ASSERT_TRUE(WaitFor([] { return !MainExperimentList().IsUpdateRunning(); }, 10000));
}

// The program on the demo devices, as scripts/run starts it, both cameras
// delivering frames.
inline CMainFrame& StartOnTheDemoCameras(Rig& rig) {
  qputenv("MORVEXA_DEVICES", QByteArray(MORVEXA_DEMO_DEVICES));
  aiowdm::sim::Install(devices::LoadSimDeviceConfig().ioCard);
  CMainFrame& frame = StartAsTheApplication(rig, 0);
  EXPECT_TRUE(WaitForFrames());
  MainExperimentList().ClearExperiments();
  return frame;
}

// Ends what StartOnTheDemoCameras began.
inline void CloseTheProgram(Rig& rig) {
  MainExperimentList().ClearExperiments();
  MainExperimentList().SetCurrentExperimentIndex(-1);
  rig.CloseFrame();
  g_pMainFrame = nullptr;
  qunsetenv("MORVEXA_DEVICES");
  aiowdm::sim::Install(devices::SimIoCardDesc());
}

// View > Experiments, the pane's "Add Exper", the name typed, Enter: the
// experiment becomes the current one.
inline void AddExperiment(CMainFrame& frame, const QString& name) {
  ASSERT_NO_FATAL_FAILURE(Trigger(frame, QStringLiteral("View"), QStringLiteral("Experiments")));
  CZorvPane* experiments = frame.FindPane(PaneId::kExperiments);
  ASSERT_NE(experiments, nullptr);
  bool seen = false;
  WhenModal([&seen, name](QWidget* w) {
    auto* d = dynamic_cast<CAddNewExperDlg*>(w);
    if (!d) {
      w->close();
      return;
    }
    seen = true;
    QTest::keyClicks(d->NameEdit(), name);
    QTest::keyClick(d->NameEdit(), Qt::Key_Return);
  });
  ASSERT_NO_FATAL_FAILURE(ClickButton(experiments->GetToolBar(), ExperCmd::kAdd, experiments));
  ASSERT_TRUE(PumpUntil([] { return MainExperimentList().GetCurrentExperimentIndex() >= 0; }, 20000));
  ASSERT_TRUE(seen);
}

// Tracker > Object Contour: both cameras find the animal.
inline void TrackObjectContour(CMainFrame& frame) {
  PumpFor(300);
  ASSERT_NO_FATAL_FAILURE(Trigger(frame, QStringLiteral("Tracker"), QStringLiteral("Object Contour")));
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(PumpUntil([i] {
      std::lock_guard<platform::CriticalSection> guard(Engine(i)->EngineLock());
      return Engine(i)->GetTrackedAnimal()->body.found;
    })) << "camera " << i + 1;
}

// View > Source 1 > Scene: the pane of source 1's arena and zones.
inline CArenaZonesPropPane* OpenScenes(CMainFrame& frame) {
  Trigger(frame, QStringLiteral("View"), QStringLiteral("Scene"));
  return dynamic_cast<CArenaZonesPropPane*>(frame.FindPane(PaneId::kScene[0]));
}

// "Add arena", the Arena row, "Rectangle", a drag over the floor of the
// first video from corner to corner.
inline void DrawArena(CMainFrame& frame, CArenaZonesPropPane& scenes, QPointF from, QPointF to) {
  CArenaZonesPropWnd* rows = scenes.GetArenaWindow();
  ASSERT_NE(rows, nullptr);
  ASSERT_NO_FATAL_FAILURE(ClickButton(scenes.GetToolBar(), ArenaPaneCmd::kAddArena, &scenes));
  ASSERT_TRUE(WaitFor([] { return !MainExperimentList().IsUpdateRunning(); }, 10000));
  ASSERT_NO_FATAL_FAILURE(ClickRow(rows->GetGrid(), rows->FindItem(ArenaRowId(0, 0, 0, 0))));
  ASSERT_NO_FATAL_FAILURE(ClickButton(scenes.GetToolBar(), ArenaPaneCmd::kDrawRectangle, &scenes));
  ASSERT_NO_FATAL_FAILURE(Drag(frame, 0, from, to));
}

// "Add static zone", the new zone's Shapes row, "Rectangle", a drag on the
// first video.
inline void DrawStaticZone(CMainFrame& frame, CArenaZonesPropPane& scenes, int zone, QPointF from, QPointF to) {
  CArenaZonesPropWnd* rows = scenes.GetArenaWindow();
  ASSERT_NE(rows, nullptr);
  ASSERT_NO_FATAL_FAILURE(ClickButton(scenes.GetToolBar(), ArenaPaneCmd::kAddStaticZone, &scenes));
  ASSERT_TRUE(WaitFor([] { return !MainExperimentList().IsUpdateRunning(); }, 10000));
  ASSERT_NO_FATAL_FAILURE(ClickRow(rows->GetGrid(), rows->FindItem(ArenaRowId(1, zone, 0, ArenaRow::kZoneShapes))));
  ASSERT_NO_FATAL_FAILURE(ClickButton(scenes.GetToolBar(), ArenaPaneCmd::kDrawRectangle, &scenes));
  ASSERT_NO_FATAL_FAILURE(Drag(frame, 0, from, to));
}

// View > Source 1 > Tracking Events, "Add Event", Target Zone, the zone
// `zone`, Present in Zone: the event of both cameras.
inline void AddZoneEvent(CMainFrame& frame, int zone) {
  ASSERT_NO_FATAL_FAILURE(Trigger(frame, QStringLiteral("View"), QStringLiteral("Tracking Events")));
  CZorvPane* pane = frame.FindPane(PaneId::kTrackEvents[0]);
  ASSERT_NE(pane, nullptr);
  CTrackEventsPropWnd* events = TrackEventsWnd(0);
  ASSERT_NE(events, nullptr);
  const int e = Engine(0)->GetTrackEventCount();
  ASSERT_NO_FATAL_FAILURE(ClickButton(pane->GetToolBar(), TrackEventsCmd::kAddEvent, pane));
  ASSERT_EQ(Engine(0)->GetTrackEventCount(), e + 1);
  ASSERT_NO_FATAL_FAILURE(Choose(events->Item(e, TrackEventItem::kTarget), QStringLiteral("Zone")));
  const QString choice = ChoiceStartingWith(events->Item(e, TrackEventItem::kZone), Engine(0)->GetArena()->Zone(zone)->GetCode());
  ASSERT_FALSE(choice.isEmpty());
  ASSERT_NO_FATAL_FAILURE(Choose(events->Item(e, TrackEventItem::kZone), choice));
  ASSERT_NO_FATAL_FAILURE(Choose(events->Item(e, TrackEventItem::kZoneCondition), QStringLiteral("Present in Zone")));
}

}  // namespace usersteps
