// The Delete key on a zone's shape in the running program: the shape goes,
// the zone stays the one being edited (its row is selected in the Scenes
// pane), and the next circle drawn with the pane's tool lands in the zone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "arena/ZQM_Arena.h"
#include "arena/ui/CArenaZonesPropPane.h"
#include "display/ui/CVideoPane.h"
#include "display/ui/CVideoView.h"
#include "engine/SourceEngine.h"
#include "experiments/ZQM_ExperimentList.h"
#include "framelib/ZorvCommands.h"
#include "mainframe/MainFrameRig.h"
#include "mainframe/MainFrmModeIds.h"
#include "recording/SourceRecorder.h"
#include "tracking/TrackingModeState.h"

namespace arena_pane_delete_key_test {

using namespace mftest;

namespace {

struct TwoCameras {
  Rig rig{QStringLiteral("arena-pane-delete-key")};
  CMainFrame* frame = nullptr;
  TwoCameras() {
    SetSourceRecorderFactory(&MakeSourceRecorder);
    InstallSourceEngineFactory();
    Devices d;
    d.fps = testsupport::LiveCameraRate(30);
    InstallDevices(d, rig.folder);
    rig.frame = std::make_unique<CMainFrame>();
    frame = rig.frame.get();
    EXPECT_TRUE(frame->Create());
    frame->UseStateFolder(rig.folder);
    frame->m_bSaveGUIStateOnExit = false;
    frame->resize(1600, 1000);
    frame->show();
    (void)QTest::qWaitForWindowExposed(frame);
    frame->OnActivate();
  }
  ~TwoCameras() {
    (void)WaitFor([] { return !MainExperimentList().IsUpdateRunning(); }, 10000);
    MainExperimentList().ClearExperiments();
    MainExperimentList().SetCurrentExperimentIndex(-1);
    MainExperimentList().SetCurrentOverlayIndex(-1);
    rig.frame.reset();
    Pump();
    SetSourceRecorderFactory(nullptr);
    SetVideoSourceEngineFactory(nullptr);
  }
  CVideoView* View(int i) {
    auto* pane = dynamic_cast<CVideoPane*>(frame->FindPane(PaneId::kVideo[i]));
    return pane ? pane->View() : nullptr;
  }
  bool Running() {
    for (int i = 0; i < 2; ++i)
      if (!EngineOf(i) || !View(i) || !IsVideoViewCreated(i) || FramesOf(EngineOf(i)) < 3) return false;
    return !frame->IsInitializingCameras();
  }
  CArenaZonesPropWnd* Scenes(int i) {
    auto* pane = dynamic_cast<CArenaZonesPropPane*>(frame->FindPane(PaneId::kScene[i]));
    if (!pane) return nullptr;
    pane->CreatePaneWindow();
    return pane->GetArenaWindow();
  }
  QPoint At(QPoint p) { return QPoint(int(p.x() * View(0)->ScaleX()) + 1, int(p.y() * View(0)->ScaleY()) + 1); }
  // A pane command as its toolbar button gives it: only while enabled.
  bool Command(CArenaZonesPropWnd& scenes, unsigned id) {
    CZorvCmdUI ui;
    scenes.OnUpdateCommand(id, ui);
    if (!ui.enabled) return false;
    scenes.OnCommand(id);
    Pump();
    return true;
  }
  // A circle dragged from the centre outwards on the first video.
  void DrawCircle(QPoint centreInFrame, int radius) {
    CVideoView& view = *View(0);
    const QPoint centre = At(centreInFrame), edge = At(centreInFrame + QPoint(radius, 0));
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, centre);
    QMouseEvent move(QEvent::MouseMove, QPointF(edge), view.mapToGlobal(QPointF(edge)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, edge);
    Pump();
  }
};

}  // namespace

TEST(ArenaPaneDeleteKey, AfterTheDeleteKeyOnAZoneShapeTheNextCircleLandsInTheZone) {
  TwoCameras p;
  ASSERT_TRUE(WaitFor([&] { return p.Running(); }, 30000));
  mftest::AddCurrentExperiment(p.rig.folder, "Zones");
  p.frame->OnModeCommand(ModeCmd::kObjectContour);
  ASSERT_EQ(p.frame->GetTrackingState()->GetTrackingMode(), TrackingModeState::kModeWholeBody);
  CArenaZonesPropWnd* scenes = p.Scenes(0);
  ASSERT_NE(scenes, nullptr);
  if (!EngineOf(0)->GetArena()) { ASSERT_TRUE(p.Command(*scenes, ArenaPaneCmd::kAddArena)); }
  ASSERT_NE(EngineOf(0)->GetArena(), nullptr);
  ASSERT_TRUE(WaitFor([] { return !MainExperimentList().IsUpdateRunning(); }, 10000));
  const int zone = EngineOf(0)->GetArena()->ZoneCount();
  ASSERT_TRUE(p.Command(*scenes, ArenaPaneCmd::kAddStaticZone));
  ASSERT_EQ(EngineOf(0)->GetArena()->ZoneCount(), zone + 1);
  // The user clicks the new zone's name: the video edits that zone.
  scenes->GetGrid()->SetSelectedItem(scenes->FindItem(ArenaRowId(1, zone, 0, ArenaRow::kName)));
  Pump();
  CVideoView& view = *p.View(0);
  ASSERT_TRUE(view.Edit().zoneMode) << "the new zone is the one edited";

  // A circle in the zone, then the Delete key on it.
  ASSERT_TRUE(WaitFor([] { return !MainExperimentList().IsUpdateRunning(); }, 10000));
  ASSERT_TRUE(p.Command(*scenes, ArenaPaneCmd::kDrawCircle));
  p.DrawCircle({320, 240}, 60);
  ASSERT_EQ(EngineOf(0)->GetArena()->Zone(zone)->ShapeCount(), 1);
  ASSERT_TRUE(WaitFor([] { return !MainExperimentList().IsUpdateRunning(); }, 10000));
  QTest::keyRelease(&view, Qt::Key_Delete);
  Pump();
  ASSERT_EQ(EngineOf(0)->GetArena()->Zone(zone)->ShapeCount(), 0);
  EXPECT_FALSE(scenes->IsArenaItemSelected());
  EXPECT_FALSE(view.Edit().arenaMode && view.Edit().zoneMode) << "both editing modes take no click";

  // The next circle goes where the user draws it: into the zone.
  ASSERT_TRUE(WaitFor([] { return !MainExperimentList().IsUpdateRunning(); }, 10000));
  ASSERT_TRUE(p.Command(*scenes, ArenaPaneCmd::kDrawCircle)) << "the circle tool is offered";
  p.DrawCircle({300, 220}, 50);
  EXPECT_EQ(EngineOf(0)->GetArena()->Zone(zone)->ShapeCount(), 1);
  EXPECT_TRUE(p.rig.boxes.Texts().isEmpty()) << p.rig.boxes.Texts().join('\n').toStdString();
}

}  // namespace arena_pane_delete_key_test
