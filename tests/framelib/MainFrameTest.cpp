// The main frame base: pane table, docking ids, broadcasts, GUI-state files,
// layouts, themes and window placement.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTabWidget>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>

#include "FrameTestUtil.h"
#include "framelib/ZorvPropExchange.h"
#include "framelib/ZorvTools.h"
#include "platform/MessageBox.h"

using namespace test;

namespace {

// Gives each test a shown frame over an empty folder named after the test. As no state file exists
// there, the frame starts with the default layout of three panes, and the counts in the tests
// build on that.
struct FrameFixture : ::testing::Test {
  void SetUp() override {
    folder = Scratch(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    frame = std::make_unique<TestFrame>(folder);
    ASSERT_TRUE(frame->Create());
    frame->resize(900, 700);
    frame->ShowWithSavedPlacement(ZorvShow::kShowNormal);
    // Showing the frame posts events; they are run here so that the test starts from a settled
    // window.
    Pump();
  }
  void TearDown() override {
    // The flag is cleared before the frame goes, since a test frame is to leave without saving its
    // state.
    frame->m_bSaveGUIStateOnExit = false;
    frame.reset();
    // The tools list is global, so entries left here would show up in the next test's frame.
    g_toolsList.clear();
    Pump();
  }
  // The cast holds because TestFrame makes the pane with this id as a TestPane, both in the
  // default layout and in the factory. The result is null once the pane has been closed.
  TestPane* ToolPane() { return static_cast<TestPane*>(frame->FindPane(kToolPaneId)); }
  QString folder;
  std::unique_ptr<TestFrame> frame;
};

TEST(MainFrameTeardown, NothingReachesTheFrameWhileItsWidgetBaseIsDestroyed) {
  // A child of the frame is destroyed by the widget base, after the frame's
  // own part is gone; the window hides then and focus changes are reported.
  struct Probe : QObject {
    using QObject::QObject;
    ~Probe() override { *listenersAtTeardown = TestApplication::FocusChangeListeners(); }
    int* listenersAtTeardown = nullptr;
  };
  const int before = TestApplication::FocusChangeListeners();
  // The start value can't be a listener count, so the last check also fails if the probe's
  // destructor did not run.
  int atTeardown = -1;
  {
    auto frame = std::make_unique<TestFrame>(Scratch(QStringLiteral("Teardown")));
    ASSERT_TRUE(frame->Create());
    frame->m_bSaveGUIStateOnExit = false;
    frame->show();
    Pump();
    // The shown frame accounts for exactly one more listener. Without this check the comparison
    // after the teardown could pass for a frame that had not connected at all.
    EXPECT_EQ(TestApplication::FocusChangeListeners(), before + 1);
    // The frame owns the probe through the parent link. It is deleted by the widget base when the
    // scope ends, after the destructors of TestFrame and CZorvMainFrame have run, and it takes the
    // count at that moment.
    auto* probe = new Probe(frame.get());
    probe->listenersAtTeardown = &atTeardown;
  }
  EXPECT_EQ(atTeardown, before);
  g_toolsList.clear();
  Pump();
}

TEST_F(FrameFixture, FirstStartBuildsTheDefaultLayoutWithDockingIdsFrom101) {
  EXPECT_EQ(frame->defaultLayouts, 1);  // no GUI-state file yet
  EXPECT_EQ(frame->defaultTools, 1);
  EXPECT_EQ(GetCurrentPaintTheme(), 2);
  std::vector<int> ids;
  for (CZorvPane* p : frame->Panes()) ids.push_back(p->GetDockingId());
  // The table lists the newest pane of a bucket first, so these ids are sorted before they are
  // compared.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int>{101, 102, 103}));
  EXPECT_EQ(frame->FindPane(kToolPaneId)->objectName(), QStringLiteral("901"));
  EXPECT_EQ(frame->FindPane(4242), nullptr);
  frame->DestroyAllPanes();
  EXPECT_EQ(frame->PaneCount(), 0);
  auto* again = new TestPane(kPlainPaneId, QStringLiteral("Plain"), false);
  frame->AddPane(again);
  // Emptying the table starts the numbering again, so the new pane gets 101 and not 104.
  EXPECT_EQ(again->GetDockingId(), 101);
}

TEST_F(FrameFixture, TableOrderFollowsTheHashBucketsAndFindPaneTakesTheFirstMet) {
  frame->DestroyAllPanes();
  // Docking ids 101..120: bucket (id / 16) mod 17 is 6 for 101..111 and 7
  // for 112..120; inside a bucket the newest comes first.
  std::vector<TestPane*> panes;
  for (int i = 0; i < 20; ++i) {
    panes.push_back(new TestPane(kPlainPaneId, QStringLiteral("P%1").arg(i), false));
    frame->AddPane(panes.back());
  }
  std::vector<int> order;
  for (CZorvPane* p : frame->Panes()) order.push_back(p->GetDockingId());
  std::vector<int> expected;
  // The bucket borders follow from whole-number division: 101 / 16 up to 111 / 16 give 6, while
  // 112 / 16 gives 7. Within each bucket the ids count down because a later pane goes in front.
  for (int id = 111; id >= 101; --id) expected.push_back(id);
  for (int id = 120; id >= 112; --id) expected.push_back(id);
  EXPECT_EQ(order, expected);
  // Two panes share the id: the first in table order (the newest of bucket 6) is found.
  EXPECT_EQ(frame->FindPane(kPlainPaneId)->GetDockingId(), 111);
  // Titles P0 to P19 went to ids 101 to 120, so P3 has 101 + 3 = 104. The search respects case,
  // which is why "p3" finds nothing.
  EXPECT_EQ(frame->FindPaneByTitle(QStringLiteral("P3"))->GetDockingId(), 104);
  EXPECT_EQ(frame->FindPaneByTitle(QStringLiteral("p3")), nullptr);
  CZorvPane* byId = nullptr;
  EXPECT_TRUE(frame->FindPaneByDockingId(115, byId));
  // Id 115 belongs to the pane added at index 115 - 101 = 14.
  EXPECT_EQ(byId, panes[14]);
  EXPECT_FALSE(frame->FindPaneByDockingId(99, byId));
}

TEST_F(FrameFixture, BroadcastSkipsTheSenderAndPacksItsParameter) {
  TestPane* sender = ToolPane();
  auto* plain = static_cast<TestPane*>(frame->FindPane(kPlainPaneId));
  sender->notifications.clear();  // the theme and show notifications of the start
  plain->notifications.clear();
  // The sender is in the pane table like the others, so its empty list shows that it is skipped on
  // purpose and not just out of reach.
  frame->BroadcastToPanes(10, sender, 7);
  EXPECT_TRUE(sender->notifications.empty());
  ASSERT_EQ(plain->notifications.size(), 1u);
  EXPECT_EQ(plain->notifications[0].code, 10);
  EXPECT_EQ(plain->notifications[0].param, 7);
}

TEST_F(FrameFixture, ClosingAPaneDeletesItAndClearsTheActivePane) {
  TestPane* pane = ToolPane();
  frame->SetActivePane(pane);
  // A QPointer turns null when its object is destroyed, so the deletion can be checked without
  // touching the dead pane.
  QPointer<CZorvPane> guard(pane);
  pane->close();
  // The guard is read after the events have run, because the deletion may be deferred until then.
  Pump();
  EXPECT_TRUE(guard.isNull());
  EXPECT_EQ(frame->FindPane(kToolPaneId), nullptr);
  // The pointer is compared as a value and not followed, since the pane is gone by now. Either no
  // active pane or another one satisfies the check.
  EXPECT_EQ(frame->GetActivePane() == nullptr || frame->GetActivePane() != pane, true);
  EXPECT_EQ(frame->PaneCount(), 2);
}

TEST_F(FrameFixture, PaneWindowIsBuiltOnFirstShowWithItsToolbarAndOptions) {
  TestPane* pane = ToolPane();
  // The window exists already because the fixture has shown the frame.
  ASSERT_TRUE(pane->HasWindow());
  ASSERT_NE(pane->GetToolBar(), nullptr);
  EXPECT_FALSE(pane->IsToolBarVisible());  // options never loaded: toolbar hidden
  EXPECT_EQ(pane->GetToolBarPosition(), 0);
  pane->OnCommand(ZorvCmd::kPaneLargeIcons);
  EXPECT_TRUE(pane->IsLargeIcons());
  pane->OnCommand(ZorvCmd::kPaneTextBelowIcons);
  EXPECT_TRUE(pane->IsTextBelowIcons());
  // The context pane's toggle and its menu state.
  frame->SetContextPane(pane);
  CZorvCmdUI ui;
  frame->OnUpdateCommand(ZorvCmd::kPaneToggleToolbar, ui);
  EXPECT_TRUE(ui.enabled);
  EXPECT_FALSE(ui.checked);
  frame->OnCommand(ZorvCmd::kPaneToggleToolbar);
  EXPECT_TRUE(pane->IsToolBarVisible());
  frame->SetContextPane(frame->FindPane(kPlainPaneId));
  // The same ui object is passed again with enabled still true from the first query, so the update
  // has to clear it for a pane without a toolbar and can't just leave it alone.
  frame->OnUpdateCommand(ZorvCmd::kPaneToggleToolbar, ui);
  EXPECT_FALSE(ui.enabled);
  EXPECT_FALSE(ui.checked);
}

TEST_F(FrameFixture, SaveLayoutOneMovePanesThenApplyItRestoresPanesAndOptions) {
  TestPane* pane = ToolPane();
  pane->SetToolBarVisible(true);
  pane->SetToolBarPosition(3);  // right
  pane->SetLargeIcons(true);
  // The command's layout 1 is index 0 for LayoutExists.
  frame->OnCommand(ZorvCmd::kSaveAsLayout1);
  ASSERT_TRUE(frame->LayoutExists(0));
  // The docking id and the area are noted at the time of saving, as the restored pane must come
  // back with both.
  const int dockingId = pane->GetDockingId();
  const Qt::DockWidgetArea area = frame->dockWidgetArea(pane);

  // Move it, change its options, close the plain pane.
  frame->DockPane(pane, ZorvDock::kBottom);
  pane->SetToolBarVisible(false);
  pane->SetToolBarPosition(0);
  pane->SetLargeIcons(false);
  // With this pane gone, the restore has to make a new one and can't merely move those that are
  // still there.
  frame->FindPane(kPlainPaneId)->close();
  Pump();
  ASSERT_EQ(frame->FindPane(kPlainPaneId), nullptr);

  // Collects the message boxes from here on, so it has to exist before the command runs. A count
  // of 0 afterwards means the layout was applied without a complaint.
  platform::MessageBoxScript boxes;
  frame->OnCommand(ZorvCmd::kApplyLayout1);
  Pump();
  EXPECT_EQ(boxes.Count(), 0);
  EXPECT_EQ(frame->PaneCount(), 3);
  // The pane is looked up again because the restore may have replaced the object that the old
  // pointer refers to.
  auto* restored = static_cast<TestPane*>(frame->FindPane(kToolPaneId));
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(restored->GetDockingId(), dockingId);
  EXPECT_EQ(frame->dockWidgetArea(restored), area);
  ASSERT_NE(frame->FindPane(kPlainPaneId), nullptr);
  ASSERT_TRUE(restored->HasWindow());
  EXPECT_TRUE(restored->IsToolBarVisible());
  EXPECT_EQ(restored->GetToolBarPosition(), 3);
  EXPECT_TRUE(restored->IsLargeIcons());
  // A new pane after the restore gets the largest restored id + 1.
  auto* extra = new TestPane(kPlainPaneId, QStringLiteral("Extra"), false);
  frame->AddPane(extra);
  // The default layout held ids 101 to 103 and they were restored, so the next one is 103 + 1 =
  // 104.
  EXPECT_EQ(extra->GetDockingId(), 104);
}

TEST_F(FrameFixture, ApplyingAMissingLayoutSaysSoAndKeepsThePanes) {
  platform::MessageBoxScript boxes;
  frame->OnCommand(ZorvCmd::kApplyLayout2);
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Texts()[0], QStringLiteral("Saved layout does not exist!"));
  // The missing layout is noticed before the present panes are touched, so the three of the
  // default layout are still there.
  EXPECT_EQ(frame->PaneCount(), 3);
}

// Files that cannot be restored: each gives the default layout and false.
TEST_F(FrameFixture, UnreadableOrUnrestorableStateFilesGiveTheDefaultLayout) {
  // loaded is the expected return value. obsolete is expected for the one case whose XML is sound
  // but names a pane the factory does not know.
  struct Case {
    const char* name;
    QByteArray content;  // empty name: no file at all
    bool loaded;
    bool obsolete;
    int panes;
  };
  // The first pane is one the factory knows and the second is not, so the restore fails halfway. A
  // pane left over from the first half would make the count 4 instead of 3.
  const QByteArray unknownPane =
      "<?xml version=\"1.0\"?><Settings><DockingPane><Pane Id=\"101\" IconId=\"901\"/>"
      "<Pane Id=\"102\" IconId=\"31337\"/></DockingPane></Settings>";
  // Sections nested far deeper than any the program writes: refused whole.
  const QByteArray deep = "<?xml version=\"1.0\"?><Settings>" + QByteArray("<DockingPane>").repeated(300000) +
                          QByteArray("</DockingPane>").repeated(300000) + "</Settings>";
  // The last case differs from the rest: without a docking section the file still counts as
  // loaded, no default layout is built, and the emptied frame keeps 0 panes.
  const Case cases[] = {
      {"missing", QByteArray(), false, false, 3},
      {"not xml", "this is { not XML", false, false, 3},
      {"wrong root", "<?xml version=\"1.0\"?><Other/>", false, false, 3},
      {"truncated", "<?xml version=\"1.0\"?><Settings><DockingPane>", false, false, 3},
      {"unknown pane id", unknownPane, false, true, 3},
      {"nested too deep", deep, false, false, 3},
      {"no docking section", "<?xml version=\"1.0\"?><Settings><ZorvGUI ZorvGUITheme=\"4\"/></Settings>", true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = folder + QStringLiteral("/case.xml");
    QFile::remove(path);
    if (!c.content.isEmpty()) {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.content);
    }
    // Each case starts with an empty table and a zeroed counter, so the counts below come from
    // this load alone. The obsolete mark is not reset here; the case after the unknown pane
    // expects it false, so each load has to set it anew.
    frame->DestroyAllPanes();
    Pump();
    frame->defaultLayouts = 0;
    EXPECT_EQ(frame->LoadGUIStateFromFile(path), c.loaded);
    Pump();
    EXPECT_EQ(frame->IsObsoleteLayout(), c.obsolete);
    EXPECT_EQ(frame->PaneCount(), c.panes);
    // A failed load builds the default layout once, and a successful one leaves CreatePanes
    // uncalled.
    EXPECT_EQ(frame->defaultLayouts, c.loaded ? 0 : 1);
    // The default layout is not built on top of panes restored before the unknown one.
    EXPECT_EQ(frame->FindPane(31337), nullptr);
  }
}

TEST(PropExchange, DocumentsNestUpToTheBound) {
  // The root element counts as level 1, so a document of depth d has d - 1 nested P elements. One
  // at the bound is read, and one level more gives no exchange at all.
  for (const size_t depth : {kMaxPropDepth, kMaxPropDepth + 1}) {
    SCOPED_TRACE(depth);
    const QByteArray xml = "<S>" + QByteArray("<P K=\"7\">").repeated(qsizetype(depth - 1)) +
                           QByteArray("</P>").repeated(qsizetype(depth - 1)) + "</S>";
    auto px = CZorvPropExchange::CreateLoading(xml, QStringLiteral("S"));
    ASSERT_EQ(px != nullptr, depth == kMaxPropDepth);
    if (!px) continue;
    CZorvPropExchange* s = px.get();
    // Walks from the root down to the innermost section. For depth 3 the loop runs for levels 1
    // and 2, which takes two steps into P. Each P carries the key, but the one read is the
    // deepest.
    for (size_t level = 1; level < depth; ++level) s = s->GetSection(QStringLiteral("P"));
    int k = 0;
    EXPECT_TRUE(s->ExchangeInt(QStringLiteral("K"), k));
    EXPECT_EQ(k, 7);
  }
}

// A stored 2 or 6 is kept, while 3, 4 and 5 end as 4. A state without the key gives 6, not the 2
// of a first start without a file, so the first case has to change the theme.
TEST_F(FrameFixture, StoredThemeAndTitleBarsApplyWhenShown) {
  struct Case {
    const char* keys;
    int theme;
  };
  const Case cases[] = {{"", 6}, {"ZorvGUITheme=\"2\"", 2}, {"ZorvGUITheme=\"6\"", 6},
                        {"ZorvGUITheme=\"3\"", 4}, {"ZorvGUITheme=\"5\"", 4}, {"ZorvGUITheme=\"4\"", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const QByteArray xml = QByteArray("<Settings><ZorvGUI HideTitleBars=\"true\" ") + c.keys + "/></Settings>";
    auto px = CZorvPropExchange::CreateLoading(xml, QStringLiteral("Settings"));
    ASSERT_TRUE(px);
    ASSERT_TRUE(frame->LoadGUIState(px.get()));
    // The theme and the captions are checked after this call because the loaded values take effect
    // when the frame is shown.
    frame->ShowWithSavedPlacement(ZorvShow::kShowNormal);
    EXPECT_EQ(GetCurrentPaintTheme(), c.theme);
    EXPECT_TRUE(frame->AreCaptionsHidden());
  }
}

TEST_F(FrameFixture, WindowPlacementRoundTripsAndZeroMaximizedPositionIsNotApplied) {
  frame->setGeometry(QRect(40, 50, 640, 480));
  Pump();
  const QByteArray saved = frame->SaveGUIStateToString();
  auto px = CZorvPropExchange::CreateLoading(saved, QStringLiteral("Settings"));
  ASSERT_TRUE(px);
  CZorvPropExchange* wp = px->GetSection(QStringLiteral("WindowPlacement"));
  ASSERT_NE(wp, nullptr);
  int showCmd = 0, x2 = 0;
  wp->ExchangeInt(QStringLiteral("ZorvWindowPos_showCmd"), showCmd);
  wp->ExchangeInt(QStringLiteral("ZorvWindowPos_rcNormalPosition_x2"), x2);
  EXPECT_EQ(showCmd, 1);
  // QRect::right() is the last column inside the rectangle, while the stored value is the edge
  // just past it. With x 40 and width 640, right() is 679 and x2 is 680.
  EXPECT_EQ(x2, frame->normalGeometry().right() + 1);

  CZorvWindowPlacement zero;  // as constructed: maximized position (0, 0)
  zero.normalPosition = QRect(1, 2, 300, 200);
  EXPECT_FALSE(zero.Restore(frame.get()));
  CZorvWindowPlacement stored;
  // Any nonzero maximized position will do here; together with the normal rectangle it makes
  // Restore() apply the placement, unlike the (0, 0) above.
  stored.maxPosition = QPoint(-1, -1);
  stored.normalPosition = QRect(10, 20, 500, 400);
  EXPECT_TRUE(stored.Restore(frame.get()));
  // The size alone is compared, since the position of a top-level window is also up to the window
  // system.
  EXPECT_EQ(frame->geometry().size(), QSize(500, 400));
}

TEST_F(FrameFixture, PaneSectionsAreNamedFromTitleIdsAndMissingDebugKeyMeansShown) {
  const QByteArray saved = frame->SaveGUIStateToString();
  CZorvPane* pane = ToolPane();
  // The space in the title "Events 1" becomes an underscore, followed by the pane id and the
  // docking id. With docking id 101 the name is Events_1_901_101.
  const QString name = QStringLiteral("Events_1_901_%1").arg(pane->GetDockingId());
  EXPECT_TRUE(saved.contains(name.toLatin1())) << saved.constData();
  EXPECT_TRUE(saved.contains("<Messages_46063_"));
  // A state without the messages pane's key shows debug messages.
  g_pZorvLog->SetThreshold(0);
  QByteArray edited = saved;
  // Takes the key out of an otherwise complete state, so the messages pane's section is still
  // found and just this value is missing.
  edited.replace("ShowDebugLevel=\"false\"", "");
  auto px = CZorvPropExchange::CreateLoading(edited, QStringLiteral("Settings"));
  ASSERT_TRUE(px);
  ASSERT_TRUE(frame->LoadGUIState(px.get()));
  EXPECT_EQ(g_pZorvLog->GetThreshold(), 1);
  // The log outlives the frame, so the threshold is put back for the tests that follow.
  g_pZorvLog->SetThreshold(0);
}

TEST_F(FrameFixture, GuiStateIsWrittenAtCloseThroughATemporaryFile) {
  frame->m_bSaveGUIStateOnExit = true;
  frame->close();
  EXPECT_TRUE(QFile::exists(frame->GetGUIStateFile()));
  // No temporary file may remain beside the finished one. The load below then shows that the file
  // is complete XML with the expected root.
  EXPECT_FALSE(QFile::exists(frame->GetGUIStateFile() + QStringLiteral(".tmp")));
  EXPECT_TRUE(CZorvPropExchange::LoadFile(frame->GetGUIStateFile(), QStringLiteral("Settings")) != nullptr);
}

// What opening a local file answers before any program is asked: a file
// missing from its folder, a folder missing, a folder in the file's place.
TEST(OpenLocalFile, MissingFilesAndFoldersAreToldApart) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // A folder that bears a file's name. The path exists, yet the answer is 2 as for a missing file,
  // while 3 is for a path whose folder is missing.
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Manual.pdf")));
  const struct {
    QString path;
    int result;
  } cases[] = {
      {dir.path() + QStringLiteral("/none.pdf"), 2},
      {dir.path() + QStringLiteral("/no-folder/none.pdf"), 3},
      {dir.path() + QStringLiteral("/Manual.pdf"), 2},
  };
  for (const auto& c : cases) EXPECT_EQ(CZorvMainFrame::OpenLocalFile(c.path), c.result) << c.path.toStdString();
}

}  // namespace

namespace {

// Closes the modal dialog once it is up, after looking at it.
void CloseModalLater(std::function<void(QDialog*)> look) {
  // The timer fires inside the modal dialog's own event loop, so this must be called before the
  // command that opens the dialog. The function object is captured by copy, because this call has
  // returned by the time it is used.
  QTimer::singleShot(0, [look] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // Without a dialog the callback is skipped. The caller's page list then stays empty and its
    // comparison fails.
    if (!dlg) return;
    look(dlg);
    dlg->reject();
  });
}

// Opens both sheets in turn: the frame's, with four pages, and the pane's, with two.
TEST_F(FrameFixture, CustomizeSheetsOfferTheirPagesAndApplyTheTools) {
  g_toolsList.append(CToolRec(QStringLiteral("Viewer"), QStringLiteral("viewer")));
  QStringList pages;
  CloseModalLater([&](QDialog* dlg) {
    auto* tabs = dlg->findChild<QTabWidget*>();
    for (int i = 0; tabs && i < tabs->count(); ++i) pages << tabs->tabText(i);
    // The item is added while the sheet is open, and the sheet is then closed by reject(). The
    // list still has to hold two tools afterwards, so the change is kept without an OK.
    if (auto* tools = dlg->findChild<CCustomizeToolsPage*>()) tools->AddItem(QStringLiteral("Added"));
  });
  frame->OnCommand(ZorvCmd::kCustomize);
  EXPECT_EQ(pages, (QStringList{QStringLiteral("Commands"), QStringLiteral("Keyboard"), QStringLiteral("Tools"),
                                QStringLiteral("Options")}));
  ASSERT_EQ(g_toolsList.size(), 2);
  EXPECT_EQ(g_toolsList[1].m_strTitle, QStringLiteral("Added"));

  pages.clear();
  bool large = false;
  CloseModalLater([&](QDialog* dlg) {
    auto* tabs = dlg->findChild<QTabWidget*>();
    for (int i = 0; tabs && i < tabs->count(); ++i) pages << tabs->tabText(i);
    if (auto* options = dlg->findChild<CZorvPaneCustomizeToolbarOptionsPage*>()) options->SetLargeIcons(true);
    // Read while the sheet is still open, to show that the option reaches the pane at once and not
    // when the sheet closes.
    large = ToolPane()->IsLargeIcons();
  });
  ToolPane()->OnCommand(ZorvCmd::kCustomizeToolkit);
  EXPECT_EQ(pages, (QStringList{QStringLiteral("Commands"), QStringLiteral("Options")}));
  EXPECT_TRUE(large);
}

}  // namespace

namespace {

TEST_F(FrameFixture, CaptionMenuOnlyForPanesInTheTableAndHiddenCommandsStayOutOfMenus) {
  // This pane is never added to the frame, so its signal must leave the context pane unset. The
  // check comes before the real pane's signal, which sets the context pane.
  TestPane stranger(kPlainPaneId, QStringLiteral("Stranger"), false);
  emit stranger.captionContextMenu(&stranger, QPoint(10, 10));
  EXPECT_EQ(frame->GetContextPane(), nullptr);
  TestPane* pane = ToolPane();
  emit pane->captionContextMenu(pane, QPoint(10, 10));
  EXPECT_EQ(frame->GetContextPane(), pane);
  // An open popup would take the input of whatever runs next, so it is closed here.
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();

  const unsigned hidden[] = {6001};
  frame->HideCommands(hidden, 1);
  // A null array with a nonzero count has to be ignored. The next check shows that it does not
  // undo the command hidden before.
  frame->HideCommands(nullptr, 3);
  EXPECT_TRUE(frame->IsCommandHiddenInMenus(6001));
  EXPECT_FALSE(frame->IsCommandHiddenInMenus(6002));
  frame->BarOptions().alwaysShowFullMenus = true;
  // The full-menus option overrides the hidden list, so 6001 counts as shown though it is still on
  // the list.
  EXPECT_FALSE(frame->IsCommandHiddenInMenus(6001));
}

}  // namespace
