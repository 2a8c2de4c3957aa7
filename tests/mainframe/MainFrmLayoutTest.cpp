// The running frame's command bars, customize sheet, default layouts by
// the number of sources, the per-source pane titles, the missing stored
// layout, and Shrink / Expand.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <algorithm>
#include <set>
#include <vector>

#include "MainFrameRig.h"
#include "analysis/ui/CEventStatPane.h"
#include "arena/ui/CArenaZonesPropPane.h"
#include "framelib/ZorvPane.h"
#include "mainframe/MainFrmSyncSources.h"
#include "video/VideoSourceTable.h"

namespace {

// Flattens a toolbar into its command ids in order, with 0 for a separator, so one vector
// comparison checks commands, order and grouping together. An action that carries no data also
// reads as 0.
std::vector<unsigned> BarIds(const QToolBar* bar) {
  std::vector<unsigned> ids;
  for (QAction* a : bar->actions()) ids.push_back(a->isSeparator() ? 0u : a->data().toUInt());
  return ids;
}

// A frame without cameras (File mode), created, with the panes of a test.
struct LayoutRig : mftest::Rig {
  // The frame is created here but neither shown nor activated; a test that needs real geometry
  // shows it itself. A failed Create is reported with EXPECT because a fatal gtest assertion
  // cannot be used in a constructor.
  explicit LayoutRig(const QString& name) : mftest::Rig(name) {
    mftest::Devices none;
    none.cameras = 0;
    none.card = false;
    Start(none);
    frame->resize(1600, 1000);
    EXPECT_TRUE(frame->Create());
  }
  // The default layout for the cameras in `on` switched on.
  void Layout(const std::vector<int>& on) {
    // Pump delivers deferred deletes, so a pane released through deleteLater is gone before the
    // new set is made and Panes() cannot count it.
    frame->DestroyAllPanes();
    mftest::Pump();
    // The source mode and switches are program globals written directly, so a slot can be on
    // although the rig's devices file has no camera. Clearing every slot first keeps one call from
    // inheriting another's: after {2}, a call with {0, 1, 4} leaves slot 2 off.
    g_SourceMode = ZQM_VIDEO_SRC_CAMERAS;
    for (int i = 0; i < kMaxSourceSlots; ++i) g_CameraSwitches[i] = 0;
    for (int s : on) g_CameraSwitches[s] = 1;
    frame->CreatePanes(true);
  }
  // Searches the frame's children at any depth, so a pane is found wherever it is docked. As a
  // set, it tells which ids are present, not how many panes share one.
  std::set<unsigned> Panes() const {
    std::set<unsigned> ids;
    for (CZorvPane* p : frame->findChildren<CZorvPane*>()) ids.insert(p->GetPaneId());
    return ids;
  }
  // A missing pane gives NoDockWidgetArea, so a comparison with a named area also fails when the
  // pane was never made.
  Qt::DockWidgetArea Area(unsigned id) const {
    CZorvPane* p = frame->FindPane(id);
    return p ? frame->dockWidgetArea(p) : Qt::NoDockWidgetArea;
  }
  // Qt lists the other docks in pa's tab group, not pa itself. A missing pane gives false, so an
  // expected false tells something only once both panes are known to exist.
  bool Tabbed(unsigned a, unsigned b) const {
    CZorvPane* pa = frame->FindPane(a);
    CZorvPane* pb = frame->FindPane(b);
    if (!pa || !pb) return false;
    const QList<QDockWidget*> tabs = frame->tabifiedDockWidgets(pa);
    return std::find(tabs.begin(), tabs.end(), pb) != tabs.end();
  }
};

}  // namespace

TEST(FrameCommandBars, FileTrackerAndDvrToolbarsFollowTheStandardBarWithTheirCommands) {
  LayoutRig rig(QStringLiteral("command-bars"));
  CMainFrame& f = *rig.frame;
  struct Bar {
    const char* title;
    std::vector<unsigned> ids;
  };
  // A 0 stands for a separator, as BarIds writes it: Tracker is one command, a separator, then
  // five more.
  const Bar bars[] = {
      {"File", {32992, 33353, 0, 33033, 33034, 33035, 33036, 33037, 33038, 33039, 33040, 0, 33041, 33042, 33043, 33044,
                33045, 33046, 33047, 33048, 0, 32775, 32773, 33365, 32776, 0, 32973, 32830}},
      {"Tracker", {33014, 0, 32820, 32821, 32822, 33272, 32823}},
      {"DVR", {32812, 32813, 32814, 32815, 0, 32938, 32939, 32940, 32941, 0, 33278}},
  };
  // The positions compared below exist only once the window is shown and its toolbars are laid
  // out.
  f.show();
  QApplication::processEvents();
  QToolBar* previous = f.GetStandardBar();
  ASSERT_NE(previous, nullptr);
  for (const Bar& b : bars) {
    SCOPED_TRACE(b.title);
    QToolBar* bar = f.FindToolBar(QString::fromLatin1(b.title));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(BarIds(bar), b.ids);
    EXPECT_EQ(f.toolBarArea(bar), Qt::TopToolBarArea);
    // Side by side in one row, each right of the one before.
    EXPECT_EQ(bar->y(), previous->y());
    // At least, not exactly, the previous right edge: the style may leave a gap. Since `previous`
    // moves on with each pass, the bars are checked as a chain starting at the standard bar.
    EXPECT_GE(bar->x(), previous->x() + previous->width());
    EXPECT_EQ(bar->iconSize(), QSize(16, 16));
    previous = bar;
  }
}

TEST(FrameCommandBars, TheCustomizeSheetLeavesInputEventsOutAndShowsTheViewMenuAgain) {
  LayoutRig rig(QStringLiteral("customize"));
  CMainFrame& f = *rig.frame;
  std::vector<unsigned> keyboardIds;
  QStringList pages;
  // Queued before the command is sent, because the sheet is modal: the timer fires inside the
  // sheet's own event loop, while OnCommand is still waiting.
  QTimer::singleShot(0, [&] {
    QWidget* sheet = QApplication::activeModalWidget();
    // Leaves only the lambda, not the test; the lists then stay empty and the checks after
    // OnCommand fail too.
    ASSERT_NE(sheet, nullptr);
    if (auto* tabs = sheet->findChild<QTabWidget*>())
      for (int i = 0; i < tabs->count(); ++i) pages << tabs->tabText(i);
    if (auto* keys = sheet->findChild<QTreeWidget*>())
      for (int i = 0; i < keys->topLevelItemCount(); ++i)
        keyboardIds.push_back(keys->topLevelItem(i)->data(0, Qt::UserRole).toUInt());
    // Ends the modal loop; without it OnCommand would not return.
    sheet->close();
  });
  // A View item hidden before the sheet opens is shown again.
  QAction* events = f.Actions().Action(PaneId::kEventStatistics);
  events->setVisible(false);
  f.OnCommand(ZorvCmd::kCustomize);
  EXPECT_EQ(pages.join(QLatin1Char(',')), QStringLiteral("Commands,Keyboard,Options"));
  // Keeps the zero count for Input Events from passing merely because no keyboard list was read.
  EXPECT_FALSE(keyboardIds.empty());
  EXPECT_EQ(std::count(keyboardIds.begin(), keyboardIds.end(), PaneId::kInputEvents), 0);
  EXPECT_EQ(std::count(keyboardIds.begin(), keyboardIds.end(), PaneId::kEventStatistics), 1);
  EXPECT_TRUE(events->isVisible());
}

TEST(FrameLayouts, DefaultLayoutsForNoneOneAndThreeSources) {
  LayoutRig rig(QStringLiteral("layouts"));
  using namespace PaneId;

  rig.Layout({});
  EXPECT_EQ(rig.Panes(), (std::set<unsigned>{kExperiments, kGlobalConfig}));
  EXPECT_EQ(rig.Area(kExperiments), Qt::LeftDockWidgetArea);
  EXPECT_TRUE(rig.Tabbed(kExperiments, kGlobalConfig));

  // One camera, slot 2 (Source 3).
  rig.Layout({2});
  const std::set<unsigned> one = rig.Panes();
  for (unsigned id : {kVideo[2], kSource[2], kTracking[2], kScene[2], kZoneSequences[2], kTrackEvents[2],
                      kCombEvents[2], kExperiments, kGlobalConfig, kInputEvents, kSessions, kEventStatistics})
    EXPECT_EQ(one.count(id), 1u) << id;
  // Checks that the other slots' video panes do not appear, and that these two panes are not part
  // of the default layout even with a camera on.
  for (unsigned id : {kVideo[0], kVideo[1], kVideoEdit, kBehaviorOccurrences}) EXPECT_EQ(one.count(id), 0u) << id;
  EXPECT_TRUE(rig.Tabbed(kSource[2], kTracking[2]));
  EXPECT_TRUE(rig.Tabbed(kSource[2], kScene[2]));
  EXPECT_TRUE(rig.Tabbed(kExperiments, kInputEvents));
  EXPECT_EQ(rig.Area(kSessions), Qt::BottomDockWidgetArea);
  // The video beside its source, not behind it.
  EXPECT_EQ(rig.Area(kVideo[2]), rig.Area(kSource[2]));
  EXPECT_FALSE(rig.Tabbed(kVideo[2], kSource[2]));

  // Three cameras: slots 0, 1 and 4 get Video 1, Video 2 and Video 5.
  rig.Layout({0, 1, 4});
  const std::set<unsigned> three = rig.Panes();
  for (int s : {0, 1, 4})
    for (unsigned id : {kVideo[s], kSource[s], kTracking[s], kScene[s]}) EXPECT_EQ(three.count(id), 1u) << id;
  // The remaining slots of 0 to 7, including slot 2, which the previous layout had switched on.
  for (int s : {2, 3, 5, 6, 7}) EXPECT_EQ(three.count(kVideo[s]), 0u) << s;
  EXPECT_EQ(rig.frame->FindPane(kVideo[1])->GetTitle(), QStringLiteral("Video 2"));
  EXPECT_EQ(rig.frame->FindPane(kVideo[4])->GetTitle(), QStringLiteral("Video 5"));
  EXPECT_TRUE(rig.Tabbed(kSource[4], kScene[4]));
  // Each source's panes form their own tab group; both panes were found above, so false here means
  // separate groups.
  EXPECT_FALSE(rig.Tabbed(kSource[0], kSource[4]));
  EXPECT_EQ(rig.Area(kEventStatistics), rig.Area(kSessions));

  EXPECT_EQ(rig.frame->CreatePane(950, 0), nullptr);
}

TEST(FrameLayouts, SceneOfSourceThreeIsPresentedAsScenesThreeAndLogged) {
  LayoutRig rig(QStringLiteral("scenes"));
  rig.Layout({});
  // The layout without sources holds no scene pane, so the command has to create it. Slot 2 is
  // shown to the user as number 3, in the title and in the log.
  rig.frame->OnCommand(PaneId::kScene[2]);
  CZorvPane* pane = rig.frame->FindPane(PaneId::kScene[2]);
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(pane->GetTitle(), QStringLiteral("Scenes 3"));
  EXPECT_EQ(rig.log.Messages(QStringLiteral("C122")),
            QStringList{QStringLiteral("Area Properties for source 3 presented")});
  // Again: the same pane, logged again.
  rig.frame->OnCommand(PaneId::kScene[2]);
  EXPECT_EQ(rig.frame->FindPane(PaneId::kScene[2]), pane);
  // The log watch counts from the start of the rig, so this is the first presentation plus the
  // repeat.
  EXPECT_EQ(rig.log.Count(QStringLiteral("C122")), 2);
}

// The panes of a frame reach it through hooks the frame installs as it
// starts; a frame closed before leaves none that lead back to it, so a
// pane the next frame of the process makes does not call into a dead one.
TEST(FrameLayouts, APaneOfTheNextFrameFindsNothingOfAClosedOne) {
  {
    // The inner scope matters: the rig's destructor destroys the frame and pumps its events before
    // the hooks are looked at again.
    mftest::Rig first(QStringLiteral("closed-before"));
    ASSERT_TRUE(mftest::CreateAndActivate(first.Start(mftest::Devices{})));
    // Seen installed first, so that the checks after the scope prove removal rather than hooks
    // that were never set.
    ASSERT_TRUE(bool(GetArenaPaneHooks().tracking));
    ASSERT_TRUE(AreRecordingNamingHooksInstalled());
  }
  EXPECT_FALSE(bool(GetArenaPaneHooks().tracking));
  EXPECT_FALSE(bool(GetArenaPaneHooks().saveNewZone));
  EXPECT_EQ(GetEventStatHooks().window, nullptr);
  EXPECT_FALSE(bool(GetEventStatHooks().trackingMode));
  EXPECT_FALSE(AreRecordingNamingHooksInstalled());

  LayoutRig rig(QStringLiteral("after-a-closed-frame"));
  rig.Layout({});
  // Making a scene pane in the second frame is the step that would follow a hook left over from
  // the first.
  rig.frame->OnCommand(PaneId::kScene[2]);
  CZorvPane* pane = rig.frame->FindPane(PaneId::kScene[2]);
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(pane->GetTitle(), QStringLiteral("Scenes 3"));
}

TEST(FrameLayouts, AMissingStoredLayoutChangesNothing) {
  LayoutRig rig(QStringLiteral("missing-layout"));
  rig.Layout({0});
  const std::set<unsigned> before = rig.Panes();
  // No layout can be stored yet: the frame's state folder is the rig's scratch folder, emptied
  // when the rig was made.
  rig.frame->OnApplyLayout(1);
  EXPECT_EQ(rig.boxes.Count(), 1);
  // value(0) gives an empty string when no box was shown, so the test fails here instead of
  // reading past the list.
  EXPECT_EQ(rig.boxes.Texts().value(0), QStringLiteral("C912 Saved layout does not exist!"));
  EXPECT_EQ(rig.log.Count(QStringLiteral("C912")), 1);
  EXPECT_EQ(rig.Panes(), before);
}

TEST(FrameLayouts, ShrinkKeepsTheBottomRightCornerAndExpandGoesBack) {
  LayoutRig rig(QStringLiteral("shrink"));
  CMainFrame& f = *rig.frame;
  rig.Layout({});
  f.show();
  const QRect normal(100, 80, 1400, 900);
  f.setGeometry(normal);
  QApplication::processEvents();
  // Read back rather than taken from `normal`, since the window system may adjust the requested
  // rectangle.
  const QRect before = f.geometry();
  f.Shrink();
  QApplication::processEvents();
  EXPECT_TRUE(f.IsLayoutShrunk());
  EXPECT_EQ(f.geometry().size(), QSize(445, 460));
  // If the request was honoured exactly, the corner is (1499, 979), as QRect counts the last pixel
  // inside; at 445 by 460 the top left then moves to (1055, 520).
  EXPECT_EQ(f.geometry().bottomRight(), before.bottomRight());
  // This pane belongs to the layout without sources, so its absence shows that shrinking took the
  // panes away, and its return below that Expand made them again.
  EXPECT_EQ(f.FindPane(PaneId::kGlobalConfig), nullptr);
  EXPECT_EQ(rig.log.Count(QStringLiteral("C165")), 1);
  f.Expand();
  QApplication::processEvents();
  EXPECT_FALSE(f.IsLayoutShrunk());
  EXPECT_EQ(f.geometry(), before);
  EXPECT_NE(f.FindPane(PaneId::kGlobalConfig), nullptr);
  EXPECT_EQ(rig.log.Count(QStringLiteral("C166")), 1);
}
