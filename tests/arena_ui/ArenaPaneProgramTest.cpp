// The "Scenes" panes in the running program: three simulated cameras, the
// panes made by the frame's factory, a real experiment of the store. An
// arena added and drawn on, a zone added, renamed and given a threshold
// from the panes come back from the experiment's settings file.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include "arena/ZQM_Arena.h"
#include "arena/ui/CArenaZonesPropPane.h"
#include "display/ui/CVideoPane.h"
#include "display/ui/CVideoView.h"
#include "display/ui/ShapeEdits.h"
#include "engine/SourceEngine.h"
#include "experiments/ZQM_ExperimentList.h"
#include "mainframe/MainFrameRig.h"
#include "mainframe/MainFrmModeIds.h"
#include "recording/SourceRecorder.h"
#include "PaneRig.h"

namespace arena_pane_program_test {

using namespace mftest;

namespace {

struct Program {
  Rig rig{QStringLiteral("arena-pane-program")};
  CMainFrame* frame = nullptr;
  Program() {
    for (auto& row : g_HoldFlags)
      for (auto& flag : row) flag.store(0);
    SetSourceRecorderFactory(&MakeSourceRecorder);
    InstallSourceEngineFactory();
    Devices d;
    d.cameras = 3;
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
  ~Program() {
    // The session files' update of the last edit reads the list on its own
    // thread: it ends before the list is emptied.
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
    for (int i = 0; i < 3; ++i)
      if (!EngineOf(i) || !View(i) || !IsVideoViewCreated(i) || FramesOf(EngineOf(i)) < 3)
        return false;
    return !frame->IsInitializingCameras();
  }
  CArenaZonesPropWnd* Scenes(int i) {
    auto* pane = dynamic_cast<CArenaZonesPropPane*>(frame->FindPane(PaneId::kScene[i]));
    if (!pane) return nullptr;
    pane->CreatePaneWindow();
    return pane->GetArenaWindow();
  }
  // A store experiment of the in-place format with its Master overlay current.
  void AddExperiment() { mftest::AddCurrentExperiment(rig.folder, "Arenas"); }
  QPoint At(int i, QPoint p) { return QPoint(int(p.x() * View(i)->ScaleX()) + 1, int(p.y() * View(i)->ScaleY()) + 1); }
};

}  // namespace

TEST(ArenaPaneProgram, AnArenaACircleAndARenamedZoneComeBackFromTheExperimentsFile) {
  Program p;
  ASSERT_TRUE(WaitFor([&] { return p.Running(); }, 30000));
  p.AddExperiment();
  // The cameras track the whole body while the panes edit.
  p.frame->OnModeCommand(ModeCmd::kObjectContour);
  ASSERT_EQ(p.frame->GetTrackingState()->GetTrackingMode(), TrackingModeState::kModeWholeBody);
  for (int i = 0; i < 3; ++i) {
    std::lock_guard<platform::CriticalSection> guard(EngineOf(i)->EngineLock());
    ASSERT_EQ(EngineOf(i)->GetTrackingMode(), TrackingModeState::kModeWholeBody) << i;
  }
  p.frame->SaveExperimentSettings();
  const QString path = p.frame->GetExperimentSettingsPath();
  ASSERT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
  CArenaZonesPropWnd* scenes = p.Scenes(0);
  ASSERT_NE(scenes, nullptr) << "the factory makes the Scenes pane";
  ASSERT_NE(p.Scenes(1), nullptr);

  // The start-up arenas go, then the pane adds one to every source.
  scenes->GetGrid()->SetSelectedItem(scenes->FindItem(ArenaRowId(0, 0, 0, 0)));
  scenes->OnDelete();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(EngineOf(i)->GetArena(), nullptr) << i;
  // The commands wait for the session files' update the delete started.
  ASSERT_TRUE(WaitFor([] { return !MainExperimentList().IsUpdateRunning(); }, 10000));
  CZorvCmdUI ui;
  scenes->OnUpdateCommand(ArenaPaneCmd::kAddArena, ui);
  ASSERT_TRUE(ui.enabled);
  scenes->OnAddArena();

  // The pane picks the circle; the user draws it on the first video.
  ASSERT_TRUE(WaitFor([] { return !MainExperimentList().IsUpdateRunning(); }, 10000));
  scenes->OnDrawTool(VideoEditState::kCircle);
  CVideoView& view = *p.View(0);
  ASSERT_EQ(view.Edit().tool, VideoEditState::kCircle);
  const QPoint centre = p.At(0, {320, 240}), edge = p.At(0, {400, 240});
  QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, centre);
  QMouseEvent move(QEvent::MouseMove, QPointF(edge), view.mapToGlobal(QPointF(edge)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(&view, &move);
  QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, edge);
  ASSERT_EQ(EngineOf(0)->GetArena()->ShapeCount(), 1);
  ASSERT_EQ(EngineOf(1)->GetArena()->ShapeCount(), 1);

  ASSERT_TRUE(WaitFor([] { return !MainExperimentList().IsUpdateRunning(); }, 10000));
  scenes->OnAddStaticZone();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(EngineOf(i)->GetArena()->ZoneCount(), 1) << i;
  scenes->FindItem(ArenaRowId(1, 0, 0, ArenaRow::kName))->OnValueChanged(QStringLiteral("Nest"));
  scenes->FindItem(ArenaRowId(1, 0, 0, ArenaRow::kThreshold))->OnValueChanged(QStringLiteral("25"));
  EXPECT_TRUE(p.rig.boxes.Texts().isEmpty()) << p.rig.boxes.Texts().join('\n').toStdString();

  // As after a restart: the values in memory go, the file brings them back.
  for (int i = 0; i < 3; ++i) {
    std::lock_guard<platform::CriticalSection> guard(EngineOf(i)->EngineLock());
    EngineOf(i)->DeleteArena();
  }
  ASSERT_TRUE(p.frame->LoadBinarySettings(path));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const ZQM_Arena* a = EngineOf(i)->GetArena();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->ShapeCount(), 1);
    EXPECT_EQ(a->Shape(0)->type, kArenaObjectCircle);
    EXPECT_NEAR(a->Shape(0)->halfWidth, 40, 3);
    ASSERT_EQ(a->ZoneCount(), 1);
    EXPECT_EQ(a->Zone(0)->name, i == 0 ? QStringLiteral("Nest") : QStringLiteral("Zone %1.1").arg(i + 1));
    EXPECT_EQ(a->Zone(0)->timeThreshold, 25);
  }
  // The panes follow the loaded arenas.
  ASSERT_TRUE(WaitFor([&] { return p.Scenes(2)->FindItem(ArenaRowId(1, 0, 0, 0)) != nullptr; }, 3000));
}

}  // namespace arena_pane_program_test
