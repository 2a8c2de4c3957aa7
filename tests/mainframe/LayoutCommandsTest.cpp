// The Window > Layout commands, Shrink and the wizard on the running program
// over two simulated cameras, as the user gives them from the menus: a
// layout saved to a file and loaded again keeps Event Statistics counting and
// the toolbars' icons as they were; Shrink keeps the frame on the screen,
// its command then reads Expand, and Expand brings the same layout back;
// closing the wizard brings back the panes it replaced.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLocale>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <map>

#include "DvrRig.h"
#include "UserHome.h"
#include "UserSteps.h"
#include "analysis/ui/CEventStatPane.h"
#include "arena/ZQM_Arena.h"
#include "arena/ZQM_BasicZOI.h"
#include "arena/ui/CArenaZonesPropPane.h"
#include "display/ui/CVideoPane.h"
#include "display/ui/CVideoView.h"
#include "mainframe/MainFrmModeIds.h"
#include "tracking/TrackingModeState.h"

using namespace dvrtest;

namespace layoutfrommenu {
void AnswerFileDialog(const QString& path);
}

namespace layoutcommands {

using namespace userhome;

using layoutfrommenu::AnswerFileDialog;

// The panes of a placement, each where nothing is compared.
Placement Ids(const Placement& p) {
  Placement ids;
  for (const auto& entry : p) ids[entry.first] = QRect();
  return ids;
}

// Every toolbar of the frame and of its panes, with its icon size.
std::map<QString, QSize> IconSizes(CMainFrame& frame) {
  std::map<QString, QSize> out;
  for (QToolBar* bar : frame.findChildren<QToolBar*>()) {
    QString owner;
    for (QObject* o = bar->parent(); o; o = o->parent())
      if (auto* pane = qobject_cast<CZorvPane*>(o)) {
        owner = QString::number(pane->GetPaneId()) + QLatin1Char('/');
        break;
      }
    out[owner + bar->objectName()] = bar->iconSize();
  }
  return out;
}

// The icon sizes of the bars that `earlier` lists, as the frame shows them now.
std::map<QString, QSize> IconSizesOf(CMainFrame& frame, const std::map<QString, QSize>& earlier) {
  std::map<QString, QSize> now = IconSizes(frame);
  for (auto it = now.begin(); it != now.end();) it = earlier.count(it->first) ? std::next(it) : now.erase(it);
  return now;
}

std::string DescribeIcons(const std::map<QString, QSize>& sizes) {
  std::string s;
  for (const auto& [bar, size] : sizes)
    s += bar.toStdString() + ":" + std::to_string(size.width()) + " ";
  return s;
}

// Window > Customize..., "Large icons" ticked on the sheet's options page.
void TickLargeIconsInCustomize(CMainFrame& frame) {
  auto* timer = new QTimer;
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* sheet = qobject_cast<QDialog*>(w);
      if (!sheet || !sheet->isVisible()) continue;
      for (QCheckBox* box : sheet->findChildren<QCheckBox*>())
        if (box->text() == QStringLiteral("&Large icons")) {
          if (!box->isChecked()) box->click();
          sheet->accept();
          timer->stop();
          timer->deleteLater();
          return;
        }
    }
  });
  timer->start();
  Trigger(frame, QStringLiteral("Window"), QStringLiteral("Customize..."));
}

// Window > Layout > Save Layout to File..., then Load Layout From File...
void SaveAndLoadLayout(CMainFrame& frame, const QString& path) {
  AnswerFileDialog(path);
  Trigger(frame, QStringLiteral("Window"), QStringLiteral("Save Layout to File..."));
  ASSERT_TRUE(QFileInfo::exists(path));
  AnswerFileDialog(path);
  Trigger(frame, QStringLiteral("Window"), QStringLiteral("Load Layout From File..."));
  PumpFor(600);
}

// The program over the demo's two cameras, started from a fresh home
// folder as scripts/run starts it: the layout is a first start's.
struct Program {
  Home home{QStringLiteral("layout-commands")};
  CMainFrame* frame = nullptr;
  Program() {
    frame = &home.Start();
    home.rig.boxes.Clear();
  }
  QString Text(unsigned id) { return userhome::Text(*frame, id); }
};

TEST(LayoutCommands, EventStatisticsKeepsCountingAfterALayoutIsLoadedFromAFile) {
  Program program;
  CMainFrame& frame = *program.frame;
  AddCurrentExperiment(program.home.rig.folder, "Counted");
  frame.GetTrackingState()->SetTrackingMode(1);
  SourceEngine* e = Engine(0);
  {
    // The demo's dark animal on its bright floor (the factory setting); a
    // zone over the left of the arena, which the animal's path crosses, and
    // its in-zone event.
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    e->GetTrackedAnimal()->body.threshold = 100;
    e->ResetBodyTracking();
    if (!e->GetArena()) e->CreateArena();
    auto zone = std::make_unique<ZQM_BasicZOI>(0);
    zone->kind = kArenaObjectStaticZone;
    zone->name = QStringLiteral("Left");
    zone->timeThreshold = 0;
    auto r = std::make_unique<ZQM_RectangleShape>(0, 160.0f, 240.0f, 160.0f, 240.0f, 0.0f, kShapeUnion, 0, 1);
    r->RecomputeGeometry();
    zone->AddShape(std::move(r));
    zone->RebuildArea();
    e->GetArena()->AddZone(std::move(zone));
    e->RebuildArenaMask();
    e->AddTrackEvent();
    e->ResizeEventZoneTables();
    ZQM_TrackEvent* ev = e->GetTrackEvent(0);
    ev->target = kTargetZone;
    ev->targetIndex = 0;
    ev->condition = kConditionInZone;
  }
  auto occurrences = [e] {
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    return e->GetTrackEvent(0)->live.occurrences;
  };
  SaveAndLoadLayout(frame, program.home.rig.folder + QStringLiteral("/my layout.xml"));
  ASSERT_EQ(program.home.rig.log.Count(QStringLiteral("C913")), 0);
  CEventStatView* table = EventStatView();
  ASSERT_NE(table, nullptr) << "the loaded layout holds Event Statistics: pane "
                            << (frame.FindPane(PaneId::kEventStatistics) ? "registered" : "missing") << ", "
                            << (frame.FindPane(PaneId::kEventStatistics) &&
                                        frame.FindPane(PaneId::kEventStatistics)->isVisible()
                                    ? "shown"
                                    : "not shown")
                            << "; panes " << Describe(PanesOf(frame));
  auto rowOfEvent = [&] {
    for (int r = 0; r < table->RowCount(); ++r) {
      int source = -1, index = -1, kind = -1;
      table->GetRowInfo(r, source, index, kind);
      if (source == 0 && index == 0 && kind == 0) return r;
    }
    return -1;
  };
  // The new table lists the event the engine had before the load.
  const int row = rowOfEvent();
  ASSERT_GE(row, 0);
  auto shown = [&] { return QLocale().toInt(table->Text(5, row)); };
  const int atLoad = std::max(shown(), occurrences());
  ASSERT_TRUE(PumpUntil([&] { return occurrences() >= atLoad + 2; }, 60000)) << "the animal never entered the zone";
  EXPECT_TRUE(PumpUntil([&] { return shown() > atLoad; }, 10000))
      << "the table still shows " << table->Text(5, row).toStdString() << " of " << occurrences();
}

TEST(LayoutCommands, ASavedAndLoadedLayoutKeepsTheToolbarsIcons) {
  Program program;
  CMainFrame& frame = *program.frame;
  // As the program starts, then with large icons chosen in Customize.
  for (bool large : {false, true}) {
    SCOPED_TRACE(large ? "large icons" : "as started");
    if (large) TickLargeIconsInCustomize(frame);
    const std::map<QString, QSize> before = IconSizes(frame);
    ASSERT_FALSE(before.empty());
    const QSize bars = before.at(QStringLiteral("Standard"));
    for (const char* name : {"Standard", "File", "Tracker", "DVR"})
      EXPECT_EQ(before.at(QString::fromLatin1(name)), bars) << name << ": the frame's bars show one size";
    if (large) {
      EXPECT_GT(bars.width(), 16);
    }
    SaveAndLoadLayout(frame, program.home.rig.folder + (large ? QStringLiteral("/large.xml") : QStringLiteral("/icons.xml")));
    // The panes' bars that were built before (the layout builds more of
    // them as it shows their panes) and the frame's bars.
    EXPECT_EQ(DescribeIcons(IconSizesOf(frame, before)), DescribeIcons(before));
  }
}

TEST(LayoutCommands, ShrinkStaysOnTheScreenReadsExpandAndExpandBringsTheSameLayoutBack) {
  Program program;
  CMainFrame& frame = *program.frame;
  const QRect area = frame.screen()->availableGeometry();
  const QRect normal = frame.geometry();
  const Placement panes = PanesOf(frame);
  ASSERT_EQ(program.Text(32897), QStringLiteral("&Shrink"));
  Placement shrunkPanes;
  // The first time the frame makes its small window; the second time it
  // comes back as it was left.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Trigger(frame, QStringLiteral("Window"), QStringLiteral("Shrink"));
    PumpFor(600);
    ASSERT_TRUE(frame.IsLayoutShrunk());
    const QRect small = frame.geometry();
    EXPECT_TRUE(area.contains(small)) << small.x() << "," << small.y() << " " << small.width() << "x"
                                      << small.height() << " on a screen of " << area.width() << "x" << area.height();
    EXPECT_EQ(small.bottomRight(), normal.bottomRight()) << "the corner it shrinks to";
    EXPECT_LT(small.width() * small.height(), normal.width() * normal.height() / 4);
    EXPECT_EQ(frame.FindPane(PaneId::kGlobalConfig), nullptr);
    // The panes left are those of the first time.
    const Placement kept = PanesOf(frame);
    if (round == 2) { EXPECT_EQ(Describe(Ids(kept)), Describe(Ids(shrunkPanes))); }
    shrunkPanes = kept;
    EXPECT_EQ(program.Text(32897), QStringLiteral("&Expand"));
    Trigger(frame, QStringLiteral("Window"), QStringLiteral("Expand"));
    PumpFor(600);
    EXPECT_FALSE(frame.IsLayoutShrunk());
    EXPECT_EQ(frame.geometry(), normal);
    const Placement back = PanesOf(frame);
    EXPECT_TRUE(Near(back, panes)) << "\nbefore: " << Describe(panes) << "\nafter:  " << Describe(back);
    EXPECT_EQ(program.Text(32897), QStringLiteral("&Shrink"));
  }
  EXPECT_EQ(program.home.rig.log.Count(QStringLiteral("C165")), 2);
  EXPECT_EQ(program.home.rig.log.Count(QStringLiteral("C166")), 2);
}

TEST(LayoutCommands, ShrinkAndExpandKeepTheLargeIconsTheUserChose) {
  Program program;
  CMainFrame& frame = *program.frame;
  TickLargeIconsInCustomize(frame);
  PumpFor(300);
  const std::map<QString, QSize> large = IconSizes(frame);
  ASSERT_GT(large.at(QStringLiteral("Standard")).width(), 16);
  // The small window shows small icons; each Expand brings the large ones
  // back, also once the small window's own layout is kept.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Trigger(frame, QStringLiteral("Window"), QStringLiteral("Shrink"));
    PumpFor(600);
    ASSERT_TRUE(frame.IsLayoutShrunk());
    EXPECT_EQ(IconSizes(frame).at(QStringLiteral("Standard")).width(), 16);
    Trigger(frame, QStringLiteral("Window"), QStringLiteral("Expand"));
    PumpFor(600);
    ASSERT_FALSE(frame.IsLayoutShrunk());
    EXPECT_EQ(DescribeIcons(IconSizesOf(frame, large)), DescribeIcons(large));
  }
}

TEST(LayoutCommands, ClosingTheWizardBringsBackThePanesItReplaced) {
  Program program;
  CMainFrame& frame = *program.frame;
  const Placement panes = PanesOf(frame);
  // By the wizard pane's close button, and by Tracker > Wizard again.
  for (bool byCaption : {true, false}) {
    SCOPED_TRACE(byCaption ? "closed by its caption" : "Tracker > Wizard again");
    program.home.rig.boxes.Answer(platform::IDYES);
    Trigger(frame, QStringLiteral("Tracker"), QStringLiteral("Wizard"));
    ASSERT_TRUE(PumpUntil([&] { return frame.FindPane(PaneId::kWizard) != nullptr; }, 5000));
    EXPECT_EQ(frame.Panes().size(), 1u);
    if (byCaption)
      frame.FindPane(PaneId::kWizard)->close();
    else
      Trigger(frame, QStringLiteral("Tracker"), QStringLiteral("Wizard"));
    PumpFor(600);
    EXPECT_EQ(frame.FindPane(PaneId::kWizard), nullptr);
    EXPECT_FALSE(frame.IsWizardRunning());
    const Placement back = PanesOf(frame);
    EXPECT_TRUE(Near(back, panes)) << "\nbefore: " << Describe(panes) << "\nafter:  " << Describe(back);
    EXPECT_TRUE(WaitForFrames()) << "the cameras run again";
  }
  EXPECT_EQ(program.home.rig.log.Count(QStringLiteral("C164")), 2);
}

}  // namespace layoutcommands

// The default layout a lab with an eight-camera rig meets: a new user's
// first start on the shipped eight-camera demo (scripts/demo-eight-cameras.ini). The eight video views stand in one row, each
// as wide as the frame's ninth; each is as high as its picture at that
// width, and the room below the pictures goes to the source panes, where the
// Scenes pane shows a zone's rows down to its Shapes row without scrolling.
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
    ASSERT_NE(pane->View(), nullptr);
    // One row, as the layout for several sources docks them.
    if (top < 0) top = pane->geometry().top();
    EXPECT_EQ(pane->geometry().top(), top);
    // The view shows the picture at its top, at the view's width.
    const QSize view = pane->View()->size();
    EXPECT_NEAR(pane->width(), frame.width() / 9, 12) << pane->width();
    // The picture fills the view: no black strip below it.
    const int needed = view.width() * picture.height() / picture.width();
    EXPECT_LE(view.height(), needed + 4) << view.width() << "x" << view.height();
    EXPECT_GE(view.height(), needed - 4) << view.width() << "x" << view.height();
  }

  // Scenes 1 of a new experiment: an arena and a static zone added; every
  // row down to the zone's Shapes row shows in the pane as it opens.
  ASSERT_TRUE(AddExperimentInBrowser(frame, "Eight"));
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
