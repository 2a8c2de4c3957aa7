// The property-pane frame against the real main frame and pane table:
// titles and source indexes, themes from the frame's broadcasts, the window
// registries, the per-source gate on notifications, the typed-name limits,
// and the cameras around the tracking pane's first build.
#include <QAction>
#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "GridTestUtil.h"
#include "app/ZorvUtil.h"
#include "engine/SourceEngine.h"
#include "mainframe/MainFrm.h"
#include "panes/PropPanes.h"
#include "panes/ZQMCheckBoxItems.h"
#include "panes/ZQMSliderItems.h"
#include "tracking/ZQM_VisualizStruct.h"
#include "video/CameraList.h"
#include "video/SourceThreads.h"
#include "video/VideoSource.h"

namespace {

// Deferred deletions are sent explicitly because processEvents does not deliver them by itself
// outside a running event loop. Three rounds let events posted by earlier events be handled too.
void Pump() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

// A shown main frame for one test, kept apart from any stored window layout: nothing is loaded at
// creation and nothing is saved at the end.
struct Frame {
  Frame() {
    frame.m_bLoadGUIStateOnCreate = false;
    frame.m_bSaveGUIStateOnExit = false;
    EXPECT_TRUE(frame.Create());
    frame.resize(900, 700);
    frame.show();
  }
  // Runs before the frame member is destroyed, so deletions still waiting are carried out while
  // the frame exists.
  ~Frame() { Pump(); }
  // Creates the pane, hands it to the frame and builds its window at once. The frame owns the
  // result. The cast is unchecked, so the caller has to name the pane class that belongs to the
  // id.
  template <class T = CPropPane>
  T* Open(unsigned id) {
    auto* pane = static_cast<T*>(CreatePropertyPane(id));
    frame.AddPane(pane);
    frame.ShowPane(pane);
    pane->CreatePaneWindow();
    return pane;
  }
  CMainFrame frame;
};

// Covers the table from pane id to title, source index and size, without a frame.
TEST(PropPanesTest, TitlesSizesAndSourceIndexesFollowThePaneId) {
  struct Row {
    unsigned id;
    const char* title;
    int index;  // -1: an application-wide pane
    QSize size;
  };
  // The ids are not one continuous run. Source panes from the third on have 932 plus the index, so
  // 934 is index 2 and 939 is index 7, while Source 1 has 907. Tracking panes from the third on
  // have 914 plus the index, and the first two have 901 and 902.
  const Row rows[] = {
      {934, "Source 3", 2, {300, 500}},    {907, "Source 1", 0, {300, 500}},   {939, "Source 8", 7, {300, 500}},
      {916, "Tracking 3", 2, {300, 500}},  {901, "Tracking 1", 0, {300, 500}}, {902, "Tracking 2", 1, {300, 500}},
      {921, "Tracking 8", 7, {300, 500}},  {33242, "3D Properties", -1, {300, 500}},
      {914, "Global Config", -1, {200, 500}},
  };
  for (const Row& r : rows) {
    // No frame takes this pane over, so the test has to delete it.
    std::unique_ptr<CZorvPane> pane(CreatePropertyPane(r.id));
    ASSERT_NE(pane, nullptr) << r.id;
    EXPECT_EQ(pane->GetPaneId(), r.id);
    EXPECT_EQ(pane->GetTitle().toStdString(), r.title);
    EXPECT_EQ(pane->GetDefaultSize(), r.size) << r.id;
    // The index exists in the two per-source classes alone; for the application-wide panes both
    // casts give null and the index is not checked.
    if (auto* rec = dynamic_cast<CPropPaneRec*>(pane.get())) { EXPECT_EQ(rec->GetSourceIndex(), r.index); }
    if (auto* tr = dynamic_cast<CPropPaneTracker*>(pane.get())) { EXPECT_EQ(tr->GetSourceIndex(), r.index); }
  }
  // Numbers close to the valid ids, such as 915 just below Tracking 3 and 940 just above Source 8,
  // must give no pane.
  for (unsigned other : {903u, 913u, 915u, 940u, 0u}) {
    EXPECT_EQ(CreatePropertyPane(other), nullptr) << other;
  }
}

// The theme is applied to the frame and must arrive in all the open grids, while the grey of
// read-only text stays the same in each theme.
TEST(PropPanesTest, ThemeChangesRethemeEveryOpenGridAndKeepReadOnlyTextGrey) {
  Frame f;
  std::vector<CPropPane*> panes = {f.Open(33242), f.Open(914), f.Open(934), f.Open(916)};
  for (CPropPane* p : panes) ASSERT_NE(p->GetWindow(), nullptr) << p->GetTitle().toStdString();
  struct Step {
    void (CZorvMainFrame::*apply)();
    int gridTheme;
  };
  // Icy gray stands at both ends, so the change is tested in both directions. The two blue themes
  // share grid theme 2, so the step between them must leave the number as it is.
  const Step steps[] = {{&CZorvMainFrame::ApplyThemeIcyGray, 6},
                        {&CZorvMainFrame::ApplyThemeBlue, 2},
                        {&CZorvMainFrame::ApplyThemeBlueVista, 2},
                        {&CZorvMainFrame::ApplyThemeIcyGray, 6}};
  for (const Step& s : steps) {
    (f.frame.*s.apply)();
    for (CPropPane* p : panes) {
      CZQMPropertyGrid* grid = p->GetWindow()->GetGrid();
      EXPECT_EQ(grid->GetTheme(), s.gridTheme) << p->GetTitle().toStdString();
      EXPECT_EQ(grid->GetPaintColors().readOnlyText, QColor(128, 128, 128));
    }
  }
  // A read-only row is drawn in that grey.
  CZQMPropertyGrid* grid = panes[1]->GetWindow()->GetGrid();
  auto* cat = grid->AddCategory(QStringLiteral("Info"));
  cat->Expand();
  // A wide letter repeated eight times gives strokes solid enough to contain pixels of the pure
  // text colour.
  auto* row = cat->AddChildItem(new CZQMPropertyGridItem(QStringLiteral("Version"), QStringLiteral("MMMMMMMM")));
  row->SetReadOnly(true);
  grid->resize(300, 300);
  // The global pane's own rows come first: bring the added one into view.
  grid->GetView()->scrollToItem(row);
  // Layout and scrolling have to be finished before the picture is taken and the cell's rectangle
  // is read.
  Pump();
  const QImage img = grid->GetView()->viewport()->grab().toImage();
  const QRect v = row->GetValueRect();
  bool grey = false;
  // Both loops stop at the first pixel that matches exactly; one is enough to show the colour was
  // used.
  for (int x = v.left(); x < v.right() && !grey; ++x)
    for (int y = v.top(); y < v.bottom() && !grey; ++y) grey = img.pixelColor(x, y) == QColor(128, 128, 128);
  EXPECT_TRUE(grey);
}

// The global pointers to the pane windows must be set while a window lives and null before and
// after, since other code finds the panes through them.
TEST(PropPanesTest, RegistryEntriesLiveExactlyAsLongAsTheWindows) {
  Frame f;
  struct Row {
    unsigned id;
    // A function and not a stored pointer, so that the global is read anew at each check.
    std::function<QWidget*()> entry;
  };
  // Id 936 is the source pane with index 4 and id 919 the tracking pane with index 5, so a wrong
  // index would leave the expected entry null.
  const Row rows[] = {
      {33242, [] { return static_cast<QWidget*>(g_pPropWndZyrema); }},
      {914, [] { return static_cast<QWidget*>(g_pPropWndGlobal); }},
      {936, [] { return static_cast<QWidget*>(g_pPropWndRec[4]); }},
      {919, [] { return static_cast<QWidget*>(g_pPropWndTracker[5]); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    EXPECT_EQ(r.entry(), nullptr);
    CPropPane* pane = f.Open(r.id);
    ASSERT_NE(r.entry(), nullptr);
    EXPECT_EQ(r.entry(), pane->GetWindow());
    EXPECT_EQ(f.frame.FindPane(r.id), pane);
    pane->close();  // the frame unregisters and destroys it
    // The closed pane is deleted here, so its pointer must not be used below; the lookup goes by
    // id.
    Pump();
    EXPECT_EQ(r.entry(), nullptr);
    EXPECT_EQ(f.frame.FindPane(r.id), nullptr);
  }
  // The frame's reset destroys every pane: no entry outlives its window.
  f.Open(33242);
  f.Open(938);
  f.frame.DestroyAllPanes();
  Pump();
  EXPECT_EQ(g_pPropWndZyrema, nullptr);
  EXPECT_EQ(g_pPropWndRec[6], nullptr);
}

// The View commands of the running program open the four panes (once each),
// and the opened panes follow the frame's theme.
TEST(PropPanesTest, ViewMenuOpensThePanesAndTheyFollowTheTheme) {
  Frame f;
  // The per-source panes are represented by their first slot.
  const unsigned ids[] = {PropPaneIds::kGlobal, PropPaneIds::kSource[0], PropPaneIds::kTracking[0], PropPaneIds::k3D};
  for (unsigned id : ids) {
    QAction* action = f.frame.Actions().Find(id);
    ASSERT_NE(action, nullptr) << id << " is in a menu";
    // The command itself, not the action: the frame's update handlers
    // disable the per-source commands of slots without a source (this frame
    // has none), and under load they may have run before the trigger.
    f.frame.OnCommand(id);
    f.frame.OnCommand(id);  // a second time shows the same pane
    Pump();
    CZorvPane* pane = f.frame.FindPane(id);
    ASSERT_NE(pane, nullptr) << id;
    EXPECT_TRUE(pane->HasWindow());
    int count = 0;
    // Adds 1 for each pane with this id, so a second command that made another pane would give 2.
    for (CZorvPane* p : f.frame.Panes()) count += p->GetPaneId() == id;
    EXPECT_EQ(count, 1);
  }
  EXPECT_NE(g_pPropWndGlobal, nullptr);
  EXPECT_NE(g_pPropWndRec[0], nullptr);
  EXPECT_NE(g_pPropWndTracker[0], nullptr);
  EXPECT_NE(g_pPropWndZyrema, nullptr);
  f.frame.ApplyThemeIcyGray();
  for (unsigned id : ids) EXPECT_EQ(static_cast<CPropPane*>(f.frame.FindPane(id))->GetWindow()->GetGrid()->GetTheme(), 6);
  f.frame.ApplyThemeBlue();
  for (unsigned id : ids) EXPECT_EQ(static_cast<CPropPane*>(f.frame.FindPane(id))->GetWindow()->GetGrid()->GetTheme(), 2);
}

// A window whose dispatch a test can count.
template <class Base>
class Counting : public Base {
 public:
  using Base::Base;
  int changes = 0;

 protected:
  // The count goes up before the base class acts. It shows that the notification got through the
  // gate, whatever the window then does with it.
  void OnItemValueChanged(CZQMPropertyGridItem* item) override {
    ++changes;
    Base::OnItemValueChanged(item);
  }
};

// A per-source window must drop changes while its slot has no source, because there is nothing to
// apply them to. The 3-D window belongs to no slot and always passes them on.
TEST(PropPanesTest, PerSourceWindowsIgnoreNotificationsWhileTheirSlotIsEmpty) {
  struct Row {
    const char* name;
    std::function<CPropWnd*()> make;
    // The counter lives in the derived template, so each row brings the cast that fits its own
    // window class.
    std::function<int(CPropWnd*)> count;
    bool perSource;
  };
  const Row rows[] = {
      {"source", [] { return new Counting<CPropWndRec>(nullptr, 2); },
       [](CPropWnd* w) { return static_cast<Counting<CPropWndRec>*>(w)->changes; }, true},
      {"tracking", [] { return new Counting<CPropWndTracker>(nullptr, 2); },
       [](CPropWnd* w) { return static_cast<Counting<CPropWndTracker>*>(w)->changes; }, true},
      {"3-D", [] { return new Counting<CPropWndZyrema>(nullptr); },
       [](CPropWnd* w) { return static_cast<Counting<CPropWndZyrema>*>(w)->changes; }, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::unique_ptr<CPropWnd> wnd(r.make());
    wnd->resize(300, 300);
    wnd->show();
    auto* cat = wnd->GetGrid()->AddCategory(QStringLiteral("C"));
    cat->Expand();
    auto* check = static_cast<CZQMCustomCheckBoxItem*>(cat->AddChildItem(new CZQMCustomCheckBoxItem(QStringLiteral("On"))));
    // The windows are made for slot 2, and the first half of the test depends on that slot being
    // empty.
    ASSERT_EQ(g_pVideoSources[2].load(), nullptr);
    check->SetCheck(true);
    EXPECT_EQ(r.count(wnd.get()), r.perSource ? 0 : 1) << "empty slot";
    // The same window now has a source, so the gate is tested at each notification and not once at
    // creation.
    g_pVideoSources[2] = new VideoSource;
    check->SetCheck(false);
    // The count runs on from the first change: a per-source window goes from 0 to 1, the 3-D
    // window from 1 to 2.
    EXPECT_EQ(r.count(wnd.get()), r.perSource ? 1 : 2) << "slot with a source";
    // The pointer is taken out of the slot before the source is deleted, so the slot never holds a
    // dead pointer.
    delete g_pVideoSources[2].exchange(nullptr);
  }
}

// The limit depends on the row's id, so each case gives a plain row the id to be tested and types
// into its editor.
TEST(PropPanesTest, TypedNamesAreCutAtTheirLimitWithOneBeep) {
  int beeps = 0;
  // The hook refers to a local counter and therefore has to be removed before the test returns.
  SetZQMBeepHook([&] { ++beeps; });
  // The windows use two ways of building ids: the 3-D pane packs an index with a code, while the
  // tracking pane also has a kind in front.
  const auto packed = [](int index, int code) {
    uint32_t id = 0;
    PackIndexedItemId(id, uint32_t(index), uint32_t(code));
    return id;
  };
  const auto kinded = [](int kind, int index, int value) { return MakeItemId(uint32_t(kind), uint32_t(index), uint32_t(value)); };
  struct Row {
    const char* name;
    std::function<CPropWnd*()> make;
    uint32_t id;
    int limit;  // -1: not watched
  };
  const Row rows[] = {
      {"3-D connection name", [] { return new CPropWndZyrema(nullptr); }, packed(1, 1542), 50},
      {"3-D other row", [] { return new CPropWndZyrema(nullptr); }, packed(1, 1543), -1},
      {"LED connection name", [] { return new CPropWndTracker(nullptr, 0); }, kinded(5, 2, 864), 50},
      {"marker connection name", [] { return new CPropWndTracker(nullptr, 0); }, kinded(9, 1, 923), 50},
      {"tracking row of another kind", [] { return new CPropWndTracker(nullptr, 0); }, kinded(4, 0, 864), -1},
      {"NetBIOS name", [] { return new CPropWndGlobal(nullptr); }, 774, 15},
  };
  for (const Row& r : rows) {
    // Types exactly up to the limit and then one character more, so both sides of the edge are
    // covered.
    for (int extra : {0, 1}) {
      SCOPED_TRACE(testing::Message() << r.name << " +" << extra);
      std::unique_ptr<CPropWnd> wnd(r.make());
      wnd->resize(400, 300);
      wnd->show();
      auto* cat = wnd->GetGrid()->AddCategory(QStringLiteral("C"));
      cat->Expand();
      auto* item = cat->AddChildItem(new CZQMPropertyGridItem(QStringLiteral("Name")));
      item->SetID(r.id);
      // Selecting the row opens its in-place editor, which the next check relies on.
      item->Select();
      CZQMPropertyGridInplaceEdit* edit = wnd->GetGrid()->GetInplaceEdit();
      ASSERT_TRUE(edit->isVisible());
      // A row without a limit gets 50 and 51 characters, the same as the longest limited name, so
      // a limit applied to it by mistake would show.
      const int limit = r.limit < 0 ? 50 : r.limit;
      beeps = 0;
      // Characters arrive one at a time, so a text one over the limit goes wrong at its last key
      // alone and gives a single beep.
      QTest::keyClicks(edit, QString(limit + extra, QLatin1Char('a')));
      const bool cut = r.limit >= 0 && extra > 0;
      EXPECT_EQ(beeps, cut ? 1 : 0);
      // The surplus character is dropped: 51 typed leave 50, and 16 typed for the NetBIOS name
      // leave 15.
      EXPECT_EQ(edit->text().size(), cut ? limit : limit + extra);
    }
  }
  SetZQMBeepHook(nullptr);
}

TEST(PropPanesTest, SelectingConnectionNameRowsNotesTheConnection) {
  // The tracking window ignores notifications while its slot is empty, so slot 0 gets a source
  // first. The inner block ends both windows before that source is deleted.
  g_pVideoSources[0] = new VideoSource;
  {
    CPropWndZyrema zyrema(nullptr);
    CPropWndTracker tracker(nullptr, 0);
    for (CPropWnd* w : std::initializer_list<CPropWnd*>{&zyrema, &tracker}) {
      w->resize(300, 300);
      w->show();
    }
    // Puts the rows of a window under its first category, which is created on the first call.
    auto add = [](CPropWnd* w, uint32_t id) {
      CZQMPropertyGridItem* cat = w->GetGrid()->GetCategory(0);
      if (!cat) {
        cat = w->GetGrid()->AddCategory(QStringLiteral("C"));
        cat->Expand();
      }
      auto* item = cat->AddChildItem(new CZQMPropertyGridItem(QStringLiteral("Row")));
      item->SetID(id);
      return item;
    };
    uint32_t name = 0, colour = 0;
    PackIndexedItemId(name, 3, 1542);
    PackIndexedItemId(colour, 1, 1543);
    auto* nameRow = add(&zyrema, name);
    auto* colourRow = add(&zyrema, colour);
    EXPECT_EQ(zyrema.GetSelectedConnection(), -1);
    nameRow->Select();
    // The selected number is the index packed into the row id, not the row's place in the grid:
    // this is the first row, yet it gives 3.
    EXPECT_EQ(zyrema.GetSelectedConnection(), 3);
    colourRow->Select();
    EXPECT_EQ(zyrema.GetSelectedConnection(), 3) << "a connection's other rows do not select it";

    auto* led = add(&tracker, MakeItemId(5, 2, 864));
    auto* marker = add(&tracker, MakeItemId(9, 4, 923));
    led->Select();
    marker->Select();
    // The two selections are kept apart; selecting the marker row afterwards does not clear the
    // LED one.
    EXPECT_EQ(tracker.GetSelectedLedConnection(), 2);
    EXPECT_EQ(tracker.GetSelectedMarkerConnection(), 4);
    tracker.RebuildGrid();
    // A rebuild replaces the rows, so an index from the old grid must not stay selected.
    EXPECT_EQ(tracker.GetSelectedLedConnection(), -1);
  }
  delete g_pVideoSources[0].exchange(nullptr);
}

// ---- cameras around the tracking pane's first build ----

std::string WriteDevices(const std::string& text) {
  // Falls back to the temporary folder when no home folder is set in the environment.
  const char* home = std::getenv("HOME");
  const std::string folder = std::string(home ? home : "/tmp") + "/PropPanesTest";
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/devices.ini";
  // The stream is a temporary, so it is closed at the end of this statement and the file is
  // complete before the variable points to it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  setenv("MORVEXA_DEVICES", path.c_str(), 1);
  return path;
}

// Provides one simulated camera running in slot 1, with slot 0 left empty so that a slot number
// cannot be mistaken for a position in a list.
class TrackingPaneCameras : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteDevices("[camera]\nfamily=firegrab\nmodel=AVT - Stingray F033C\nserial=0x61\ncard=0\nspeed=2\n");
    InstallSourceEngineFactory();
    // The list is emptied before detection, so the cameras found come from the devices file
    // written above.
    g_CameraList = CameraList();
    g_CameraList.DetectAvtCameras();
    ASSERT_GE(g_CameraList.GetAvtCameraCount(), 1);
    g_SourceMode = ZQM_VIDEO_SRC_CAMERAS;
    // Slot 0 stays empty; slot 1 holds a real source with the simulated camera.
    auto* s = new VideoSource;
    ASSERT_TRUE(s->CreateEngine(nullptr, nullptr, 640, 480, 1));
    s->SetSourceType(1);
    g_CameraSwitches[1] = 1;
    g_pVideoSources[1] = s;
    // The deferral is lifted before the camera starts. The tests read this flag to tell a stopped
    // camera from a running one.
    s->SetStartDeferred(false);
    s->StartAvtCamera();
    ASSERT_NE(s->GetAvtCamera(), nullptr);
    source = s;
  }
  void TearDown() override {
    // The control functions go first, as a test may have installed some that refer to its own
    // variables.
    SetPropPaneCameraControl({});
    // The sources are shut down before they are deleted, so that nothing still works on an object
    // that is going away.
    ShutDownVideoSources({});
    for (auto& slot : g_pVideoSources) delete slot.exchange(nullptr);
    for (auto& c : g_CameraSwitches) c = 0;
    g_CameraList = CameraList();
    unsetenv("MORVEXA_DEVICES");
  }
  SourceEngine* Engine() const { return dynamic_cast<SourceEngine*>(source->GetEngine()); }
  VideoSource* source = nullptr;
};

// Stopping returns the slots it stopped, and the restart takes that list, so cameras that were
// idle before stay idle.
TEST_F(TrackingPaneCameras, RunningCamerasStopForTheBuildAndStartAgain) {
  const std::vector<int> stopped = StopRunningCamerasForPaneBuild();
  // The list holds the slot number, here 1, not a count of cameras.
  EXPECT_EQ(stopped, std::vector<int>{1});
  EXPECT_TRUE(source->IsStartDeferred());
  RestartCamerasAfterPaneBuild(stopped);
  EXPECT_FALSE(source->IsStartDeferred());

  // A camera that was not running is neither stopped nor started.
  source->SetStartDeferred(true);
  EXPECT_TRUE(StopRunningCamerasForPaneBuild().empty());
  // An empty list starts nothing, so the deferral set above remains.
  RestartCamerasAfterPaneBuild({});
  EXPECT_TRUE(source->IsStartDeferred());
}

// An armed source must not be interrupted by the building of a grid, so the stop returns an empty
// list and leaves the camera running.
TEST_F(TrackingPaneCameras, NothingStopsWhileASourceIsArmed) {
  ASSERT_NE(Engine(), nullptr);
  {
    // The flag belongs to the engine and is changed under its lock. The block gives the lock back
    // before the stop function is called.
    platform::CSLock lock(Engine()->EngineLock());
    Engine()->SetArmedFlag(true);
  }
  EXPECT_TRUE(StopRunningCamerasForPaneBuild().empty());
  EXPECT_FALSE(source->IsStartDeferred());
  {
    // The flag is taken down again so that TearDown shuts down an unarmed source.
    platform::CSLock lock(Engine()->EngineLock());
    Engine()->SetArmedFlag(false);
  }
}

TEST_F(TrackingPaneCameras, FirstBuildOfTheTrackingPaneStopsAndRestartsAroundTheGrid) {
  // Records the order of the calls; declared before the frame, so it outlives the panes that may
  // write to it.
  std::vector<std::string> calls;
  SetPropPaneCameraControl({[&] {
                              // The text tells whether the pane's window was already registered
                              // when the cameras were stopped, which the comparison below
                              // requires.
                              calls.push_back(g_pPropWndTracker[1] ? "stop after window" : "stop");
                              return StopRunningCamerasForPaneBuild();
                            },
                            [&](const std::vector<int>& s) {
                              calls.push_back("start " + std::to_string(s.size()));
                              RestartCamerasAfterPaneBuild(s);
                            }});
  Frame f;
  // The frame's construction settles the source mode and switches from the
  // hardware it finds; the fixture's camera slot is put back on.
  g_SourceMode = ZQM_VIDEO_SRC_CAMERAS;
  g_CameraSwitches[1] = 1;
  // Creating the frame must not have replaced the fixture's source, or the checks on its flag
  // would look at the wrong object.
  ASSERT_EQ(g_pVideoSources[1].load(), source);
  f.Open(902);  // Tracking 2: slot 1
  // The expected order is window, stop, start; start 1 means that one camera was handed back to
  // the restart.
  EXPECT_EQ(calls, (std::vector<std::string>{"stop after window", "start 1"}));
  EXPECT_FALSE(source->IsStartDeferred()) << "the camera runs again";
  f.Open(914);  // other panes leave the cameras alone
  EXPECT_EQ(calls.size(), 2u);
}

}  // namespace

TEST(PropPanesTest, LayerTransparencySlidersReachEveryRowAndTheVideoWindow) {
  Frame f;
  // All rows get the same three values, different for each layer, so a slider tied to the wrong
  // layer shows the wrong number.
  for (ZQM_VisualizStruct& row : g_VisualizStruct) {
    row.arenaTransparency = 0.2f;
    row.trackTransparency = 0.3f;
    row.contourTransparency = 0.4f;
  }
  std::vector<std::pair<int, float>> sent;
  SetLayerCoefficientHook([&](int layer, float value) { sent.emplace_back(layer, value); });
  CPropWndGlobal wnd(nullptr);
  wnd.BuildGrid();
  CZQMPropertyGrid* grid = wnd.GetGrid();
  struct Row {
    uint32_t id;
    const char* caption;
    float shown;
    // The layer number sent to the video window, used below as the index into the three values of
    // a row.
    int layer;
  };
  const Row rows[] = {{CPropWndGlobal::kScenesLayerId, "Scenes", 0.2f, 0},
                      {CPropWndGlobal::kTrajectoryLayerId, "Trajectory", 0.3f, 1},
                      {CPropWndGlobal::kObjectsLayerId, "Objects", 0.4f, 2}};
  ASSERT_NE(grid->FindItem(CPropWndGlobal::kLayersCategoryId), nullptr);
  for (const Row& r : rows) {
    auto* slider = dynamic_cast<CZQMCustomSliderItem*>(grid->FindItem(r.id));
    ASSERT_NE(slider, nullptr) << r.caption;
    EXPECT_EQ(slider->GetCaption().toStdString(), r.caption);
    EXPECT_FLOAT_EQ(slider->GetFloatValue(), r.shown);  // row 0's value
    // Cleared for each slider, so the count of one proves that a single change sends a single
    // message, and for the right layer.
    sent.clear();
    slider->SetFloatValue(0.7f);
    ASSERT_EQ(sent.size(), 1u) << r.caption;
    EXPECT_EQ(sent[0].first, r.layer);
    EXPECT_FLOAT_EQ(sent[0].second, 0.7f);
    for (const ZQM_VisualizStruct& row : g_VisualizStruct) {
      // The order of this array has to match the layer numbers: 0 scenes, 1 trajectory, 2 objects.
      const float v[3] = {row.arenaTransparency, row.trackTransparency, row.contourTransparency};
      EXPECT_FLOAT_EQ(v[r.layer], 0.7f) << r.caption;
    }
  }
  // Out of range values are kept within 0.0 .. 0.9.
  ApplyLayerTransparency(1, 5.0f);
  // 5.0 is cut to 0.9, and row 7 is read to show that the limit applies beyond the first row.
  EXPECT_FLOAT_EQ(g_VisualizStruct[7].trackTransparency, 0.9f);
  // The hook writes into a local list, so it is removed before that list ends.
  SetLayerCoefficientHook(nullptr);
}
