// The default layout a lab with an eight-camera rig meets: a new user's
// first start on a devices file of eight simulated cameras
// (eight-cameras-devices.ini). The eight video views stand in one row, each
// as wide as the frame's ninth; each is as high as its picture at that
// width, and the room below the pictures goes to the source panes, where the
// Scenes pane shows a zone's rows down to its Shapes row without scrolling.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTreeWidget>

#include "UserHome.h"
#include "UserSteps.h"
#include "arena/ui/CArenaZonesPropPane.h"
#include "display/ZQD3DSurface.h"
#include "display/ui/CVideoPane.h"

namespace eight_cameras_layout_test {

using namespace userhome;
using usersteps::ClickButton;

TEST(EightCameras, EachPictureHasItsPanesRoomAndTheScenesPaneShowsAZonesShapesRow) {
  Home home(QStringLiteral("eight-cameras-layout"), QByteArray(MORVEXA_EIGHT_CAMERAS_DEVICES));
  CMainFrame& frame = home.Start();
  ASSERT_EQ(g_SourceMode.load(), int(ZQM_VIDEO_SRC_CAMERAS));
  ASSERT_EQ(g_ActiveCameraCount, 8);
  const QSize picture = frame.GetFrameSize();
  ASSERT_EQ(picture, QSize(640, 480));
  int top = -1;
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(k + 1);
    auto* pane = dynamic_cast<CVideoPane*>(frame.FindPane(PaneId::kVideo[k]));
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(pane->isVisible());
    ASSERT_NE(pane->Surface(), nullptr);
    // One row, as the layout for several sources docks them.
    if (top < 0) top = pane->geometry().top();
    EXPECT_EQ(pane->geometry().top(), top);
    const QSize view = pane->Surface()->size();
    EXPECT_NEAR(pane->width(), frame.width() / 9, 12) << pane->width();
    // The picture at the view's width fills the view: no black strip below.
    const int needed = view.width() * picture.height() / picture.width();
    EXPECT_LE(view.height(), needed + 4) << view.width() << "x" << view.height();
    EXPECT_GE(view.height(), needed - 4) << view.width() << "x" << view.height();
  }

  // Scenes 1: an arena and a static zone added; every row down to the zone's
  // Shapes row shows in the pane as it opens.
  Trigger(frame, QStringLiteral("View"), QStringLiteral("Scene"));
  auto* scenes = dynamic_cast<CArenaZonesPropPane*>(frame.FindPane(PaneId::kScene[0]));
  ASSERT_NE(scenes, nullptr);
  CArenaZonesPropWnd* rows = scenes->GetArenaWindow();
  ASSERT_NE(rows, nullptr);
  ASSERT_NO_FATAL_FAILURE(ClickButton(scenes->GetToolBar(), ArenaPaneCmd::kAddArena, scenes));
  ASSERT_TRUE(PumpUntil([] { return !MainExperimentList().IsUpdateRunning(); }, 10000));
  ASSERT_NO_FATAL_FAILURE(ClickButton(scenes->GetToolBar(), ArenaPaneCmd::kAddStaticZone, scenes));
  ASSERT_TRUE(PumpUntil([] { return !MainExperimentList().IsUpdateRunning(); }, 10000));
  Pump();
  CZQMPropertyGridItem* shapes = rows->FindItem(ArenaRowId(1, 0, 0, ArenaRow::kZoneShapes));
  ASSERT_NE(shapes, nullptr);
  QTreeWidget* view = rows->GetGrid()->GetView();
  view->verticalScrollBar()->setValue(0);
  Pump();
  const QRect row = view->visualItemRect(shapes);
  EXPECT_FALSE(row.isEmpty());
  EXPECT_TRUE(view->viewport()->rect().contains(row))
      << "the Shapes row at " << row.top() << ".." << row.bottom() << " of a view " << view->viewport()->height()
      << " high (Scenes pane " << scenes->width() << "x" << scenes->height() << ")";
  EXPECT_EQ(home.rig.boxes.Count(), 0) << home.rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
}

}  // namespace eight_cameras_layout_test
