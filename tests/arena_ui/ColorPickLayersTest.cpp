// Picking an LED's colour from the video in the running program: while the
// frame stands still for the pick, the video shows no arena drawn over it;
// when the pick ends, the arena is there again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include "arena/ZQM_Arena.h"
#include "arena/ui/CArenaZonesPropPane.h"
#include "display/ZQD3DSurface.h"
#include "display/ui/CVideoPane.h"
#include "display/ui/CVideoView.h"
#include "display/ui/ColorPick.h"
#include "engine/SourceEngine.h"
#include "experiments/ZQM_ExperimentList.h"
#include "framelib/ZorvCommands.h"
#include "mainframe/MainFrameRig.h"
#include "mainframe/MainFrmModeIds.h"
#include "panes/PropPanes.h"
#include "panes/ZQMButtonItems.h"
#include "panes/ZQMCheckBoxItems.h"
#include "recording/SourceRecorder.h"
#include "tracking/TrackingModeState.h"

namespace color_pick_layers_test {

using namespace mftest;

namespace {

// Null while the pane does not exist or is of another type, which lets the start-up wait below
// poll it.
CVideoView* View(CMainFrame& f, int i) {
  auto* pane = dynamic_cast<CVideoPane*>(f.FindPane(PaneId::kVideo[i]));
  return pane ? pane->View() : nullptr;
}

// Pixels of the arena's red outline in what the view shows (the video is
// grey, the animal white).
int OutlinePixels(CVideoView& view) {
  // Reads the rendered picture back, so the count reflects what is drawn and not what the view's
  // state claims.
  const QImage image = view.Surface()->grabFramebuffer();
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      // Grey and white have equal channels and never pass. A pixel of 200, 60, 60 counts; one of
      // 120, 100, 100 does not, its red being only 20 higher.
      if (qRed(p) > qGreen(p) + 40 && qRed(p) > qBlue(p) + 40) ++n;
    }
  return n;
}

}  // namespace

// Counts the red outline pixels three times: with the arena drawn, while the pick holds the frame,
// and after the pick. The later counts are judged against the first, so the test does not depend
// on the size of the view.
TEST(ColorPickLayers, TheFrozenFrameOfAPickShowsNoArenaOverIt) {
  Rig rig(QStringLiteral("color-pick-layers"));
  SetSourceRecorderFactory(&MakeSourceRecorder);
  InstallSourceEngineFactory();
  Devices d;
  d.fps = testsupport::LiveCameraRate(30);
  CMainFrame& f = rig.Start(d);
  ASSERT_TRUE(f.Create());
  f.resize(1600, 1000);
  f.show();
  (void)QTest::qWaitForWindowExposed(&f);
  f.OnActivate();
  ASSERT_TRUE(WaitFor([&] { return View(f, 0) && IsVideoViewCreated(0) && FramesOf(EngineOf(0)) > 3; }, 30000));
  AddCurrentExperiment(rig.folder, "Pick");
  f.OnModeCommand(ModeCmd::kLed);
  ASSERT_EQ(f.GetTrackingState()->GetTrackingMode(), TrackingModeState::kModeLeds);

  // A circle of the arena on the first video.
  auto* scenesPane = dynamic_cast<CArenaZonesPropPane*>(f.FindPane(PaneId::kScene[0]));
  ASSERT_NE(scenesPane, nullptr);
  scenesPane->CreatePaneWindow();
  CArenaZonesPropWnd* scenes = scenesPane->GetArenaWindow();
  ASSERT_NE(scenes, nullptr);
  CZorvCmdUI ui;
  // An arena may exist from start-up; one is added only if there is none.
  if (!EngineOf(0)->GetArena()) {
    scenes->OnUpdateCommand(ArenaPaneCmd::kAddArena, ui);
    ASSERT_TRUE(ui.enabled);
    scenes->OnCommand(ArenaPaneCmd::kAddArena);
  }
  // Adding an arena can start an update of the session files, and the pane's commands wait until
  // that has ended.
  ASSERT_TRUE(WaitFor([] { return !MainExperimentList().IsUpdateRunning(); }, 10000));
  // Selecting the arena's row is what puts the video view into arena mode, checked below before
  // the circle tool is chosen.
  scenes->GetGrid()->SetSelectedItem(scenes->FindItem(ArenaRowId(0, 0, 0, 0)));
  Pump();
  CVideoView& view = *View(f, 0);
  ASSERT_TRUE(view.Edit().arenaMode);
  scenes->OnCommand(ArenaPaneCmd::kDrawCircle);
  // Turns video pixels into view positions: at a scale of 0.5 the point 320, 240 becomes 161, 121.
  // The added 1 makes up for the fraction that int() cuts off.
  const auto at = [&](QPoint p) { return QPoint(int(p.x() * view.ScaleX()) + 1, int(p.y() * view.ScaleY()) + 1); };
  QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, at({320, 240}));
  // The move names the left button as held and none as newly pressed, as in a real drag.
  QMouseEvent move(QEvent::MouseMove, QPointF(at({420, 240})), view.mapToGlobal(QPointF(at({420, 240}))),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&view, &move);
  QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, at({420, 240}));
  ASSERT_EQ(EngineOf(0)->GetArena()->ShapeCount(), 1);
  int before = 0;
  // The predicate stores each count, so "before" ends as the one that passed. Requiring more than
  // 100 keeps the later limits meaningful: they are then at least 10 and 50.
  ASSERT_TRUE(WaitFor([&] { return (before = OutlinePixels(view)) > 100; }, 10000)) << before;

  // The user clicks LED 1's colour swatch in the tracking pane with the
  // automatic colours off: the pick begins.
  CPropWndTracker* tracking = g_pPropWndTracker[0];
  // The window pointer can still be null here; presenting the pane and running the event loop
  // creates it.
  if (!tracking) {
    f.PresentPane(PaneId::kTracking[0]);
    Pump();
    tracking = g_pPropWndTracker[0];
  }
  ASSERT_NE(tracking, nullptr);
  if (EngineOf(0)->GetUseAutoColorsLed()) {
    // Switched off through the pane's own check box, so that the row and the engine agree.
    auto* automatic = dynamic_cast<CZQMCustomCheckBoxItem*>(
        tracking->FindItem(CPropWndTracker::Id(CPropWndTracker::kLedPropertiesKind, 0, 851)));
    ASSERT_NE(automatic, nullptr);
    automatic->SetCheck(false);
    Pump();
  }
  ASSERT_FALSE(EngineOf(0)->GetUseAutoColorsLed()) << "the pick needs the automatic colours off";
  auto* swatch = dynamic_cast<CZQMCustomColorCheckBoxButtonItem*>(
      tracking->FindItem(CPropWndTracker::Id(CPropWndTracker::kLedColorsKind, 0, 857)));
  ASSERT_NE(swatch, nullptr);
  // The flag must be set before OnValueChanged: the value passed is the unchanged one, so the flag
  // alone marks this as a click on the colour.
  swatch->SetColorClicked(true);
  swatch->OnValueChanged(swatch->GetValue());
  Pump();
  ASSERT_TRUE(CColorPick::IsActive());
  int during = before;
  // Polled, because the view needs time to repaint. With 800 pixels before, fewer than 80 must
  // remain.
  EXPECT_TRUE(WaitFor([&] { return (during = OutlinePixels(view)) < before / 10; }, 5000))
      << during << " outline pixels of " << before << " stay over the frozen frame";

  // A right click ends it; the arena comes back.
  QTest::mouseRelease(&view, Qt::RightButton, Qt::NoModifier, at({300, 200}));
  Pump();
  EXPECT_FALSE(CColorPick::IsActive());
  // Half of the first count is enough; the redrawn outline need not match it pixel for pixel.
  EXPECT_TRUE(WaitFor([&] { return OutlinePixels(view) > before / 2; }, 10000));

  // The update reads the experiment list on its own thread, so it has to end before the list is
  // emptied. The factories are reset only after the frame that used them is closed.
  ASSERT_TRUE(WaitFor([] { return !MainExperimentList().IsUpdateRunning(); }, 10000));
  MainExperimentList().ClearExperiments();
  MainExperimentList().SetCurrentExperimentIndex(-1);
  MainExperimentList().SetCurrentOverlayIndex(-1);
  rig.CloseFrame();
  SetSourceRecorderFactory(nullptr);
  SetVideoSourceEngineFactory(nullptr);
}

}  // namespace color_pick_layers_test
