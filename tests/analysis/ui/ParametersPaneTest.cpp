// The Analysis Parameters pane offscreen: what the grid shows per tracking
// mode, the object items, the parameter check boxes and the files they
// save, the command states and the warnings.
#include <gtest/gtest.h>

#include <QApplication>

#include "analysis/AnalysisSelectionFiles.h"
#include "app/ZorvUtil.h"
#include "analysis/ui/CAnalParamPropPane.h"
#include "analysis/AnalysisFixtures.h"  // IWYU pragma: keep
#include "panes/ZQMCheckBoxItems.h"
#include "platform/AtomicFile.h"
#include "platform/MessageBox.h"

namespace parameters_pane_test {

using namespace afx;

namespace {

// Makes the one QApplication on the first call and returns it afterwards. argc and argv are static
// because QApplication keeps referring to them for as long as it lives, and the object is
// deliberately never deleted here.
QApplication* GuiApp() {
  static int argc = 1;
  static char name[] = "test_analysis_ui";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

// Holds the store, the hooks and the parameters window for one test. The hooks only record or
// answer, so no worker thread is started. wnd is declared after st and is therefore destroyed
// before the analysis it refers to.
struct Pane {
  int32_t mode = 1;
  int runs = 0;
  // Records the order of the start and join hooks, which the counter alone cannot show.
  std::vector<std::string> order;
  Store st;
  std::unique_ptr<CAnalParamPropWnd> wnd;

  Pane() {
    GuiApp();
    AnalysisPaneHooks h;
    h.trackingMode = [this] { return mode; };
    h.guardsAllow = [](bool) { return true; };
    // Counts the request and starts nothing; a test that needs a real run calls the analysis
    // itself.
    h.startRun = [this] {
      ++runs;
      order.push_back("start");
    };
    // Ends the analysis directly, so the Stop command has a real effect on its state.
    h.stopRun = [this] { st.analysis.EndAnalysis(); };
    h.stopAndJoinRun = [this] { order.push_back("join"); };
    SetAnalysisPaneHooks(h);
    SourceEngine& e = *st.sources.engines[0];
    // Zones, sequence and LEDs must exist before UseEngineElements, which builds the element list
    // from them. The sequence refers to the zones by index, 0 for Center and 1 for Corner.
    AddZone(e, "Center", 100, 100, 20);
    AddZone(e, "Corner", 300, 300, 20);
    AddSequence(e, "Path", {0, 1});
    // Two active LEDs make "LED 1" and "LED 2" available as objects.
    e.GetTrackedAnimal()->leds[0].active = true;
    e.GetTrackedAnimal()->leds[1].active = true;
    st.UseEngineElements();
    // The master overlay, whose folder keeps the selection files.
    auto o = std::make_unique<ZQM_Overlay>();
    o->number = 0;
    st.e->overlays.push_back(std::move(o));
    st.list.SetCurrentOverlayIndex(0);
    // The folder must be there before a check box changes, because the parameters are saved into
    // it.
    std::filesystem::create_directories(st.Folder() + "Overlays/0");
  }
  // The hooks capture this object, so they are removed before its members go away.
  ~Pane() { SetAnalysisPaneHooks({}); }
  // Called after a test has set mode and the element list, because RebuildGrid lays out the grid
  // from both.
  CAnalParamPropWnd& Open() {
    wnd = std::make_unique<CAnalParamPropWnd>(nullptr, st.analysis);
    wnd->RebuildGrid();
    return *wnd;
  }
  // The last number tells items of the same kind and index apart: (2, 105, 0) is the entries box
  // of the first zone, and (2, 102, 1) belongs to the second.
  CZQMPropertyGridItem* Item(uint32_t kind, uint32_t index, uint32_t value) {
    return wnd->GetGrid()->FindItem(MakeItemId(kind, index, value));
  }
  std::vector<QString> Categories() {
    std::vector<QString> v;
    for (int i = 0; i < wnd->GetGrid()->GetCategoryCount(); ++i) v.push_back(wnd->GetGrid()->GetCategory(i)->GetCaption());
    return v;
  }
  bool Enabled(unsigned id) {
    CZorvCmdUI ui;
    // Expects the window to know the command; otherwise the state returned would merely be the
    // default of a fresh CZorvCmdUI.
    EXPECT_TRUE(wnd->OnUpdateCommand(id, ui));
    return ui.enabled;
  }
  bool Shown(unsigned id) {
    CZorvCmdUI ui;
    EXPECT_TRUE(wnd->OnUpdateCommand(id, ui));
    return ui.shown;
  }
  std::string TvapPath() { return st.Folder() + "Overlays/0/E.tvap"; }
};

}  // namespace

TEST(ParametersPane, CategoriesFollowTheTrackingMode) {
  using V = std::vector<QString>;
  // Mode 0 gives an empty grid. Modes 1 and 2 share the parameter categories, and mode 2 puts the
  // object choice in front of them.
  struct Case {
    int32_t mode;
    V categories;
  };
  const std::vector<Case> cases = {
      {0, V{}},
      {1, V{"Global Parameters", "Center Parameters", "Corner Parameters", "Sequence #1 Parameters"}},
      {2, V{"Object for Computations", "Global Parameters", "Center Parameters", "Corner Parameters",
            "Sequence #1 Parameters"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Pane p;
    p.mode = c.mode;
    p.Open();
    EXPECT_EQ(p.Categories(), c.categories);
    // The commands keep their own conditions: no run is going on, Stop
    // gives Analyze its place.
    EXPECT_FALSE(p.Shown(AnalysisCmd::kStop));
    EXPECT_TRUE(p.Shown(AnalysisCmd::kAnalyze));
  }
  Pane p;
  p.mode = 1;
  // Selects LED index 1 and no marker before the grid is built. Contour mode offers no object
  // choice, and building its grid must not wipe the stored one.
  p.st.elements.SetObjectSelection(false, 1, -1);
  p.Open();
  EXPECT_EQ(p.st.elements.Global()->ledIndex, 1);  // kept in contour mode
  auto* entries = dynamic_cast<CZQMCustomCheckBoxItem*>(p.Item(2, 105, 0));
  ASSERT_NE(entries, nullptr);
  // The caption starts with five spaces that indent it under its category, and they are part of
  // the compared text.
  EXPECT_EQ(entries->GetCaption(), "     Entries to Zone");
  EXPECT_TRUE(entries->GetCheck());
}

TEST(ParametersPane, PositionOfObjectWithoutAnObjectWarnsOnAnalyze) {
  Pane p;
  p.mode = 2;
  p.Open();
  auto* object = dynamic_cast<CZQMPropertyGridItemEnum*>(p.Item(0, 100, 0));
  ASSERT_NE(object, nullptr);
  // Acts as the user's choice in the list. It must reach both the element list and the engine's
  // analysis event, and bring up the list of available objects.
  object->OnValueChanged("Position of Object");
  EXPECT_EQ(p.st.elements.At(2)->useAveragedCG, 0);
  EXPECT_FALSE(p.st.sources.engines[0]->GetAnalEvent(0)->useAveragedCentGrav);
  EXPECT_FALSE(p.Item(0, 101, 0)->IsHidden());
  // Taken after the object changed, so that only a run started by Analyze itself would be noticed.
  const int before = p.runs;
  platform::MessageBoxScript boxes;
  // The command counts as handled although the run is refused; the message box and the unchanged
  // counter show the refusal.
  EXPECT_TRUE(p.wnd->OnCommand(AnalysisCmd::kAnalyze));
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Texts()[0], "Cannot start computations, since the object is not selected");
  EXPECT_EQ(p.runs, before);
}

TEST(ParametersPane, ChoosingLed2SetsItEverywhereAndRestarts) {
  Pane p;
  p.mode = 2;
  Sources second(2);
  p.st.AddSession(2);
  p.Open();
  auto* available = dynamic_cast<CZQMPropertyGridItemEnum*>(p.Item(0, 101, 0));
  ASSERT_NE(available, nullptr);
  std::vector<QString> texts;
  for (const auto& c : available->GetConstraints()) texts.push_back(c.text);
  EXPECT_EQ(texts, (std::vector<QString>{"N/A", "LED 1", "LED 2"}));
  available->OnValueChanged("LED 2");
  // "LED 2" is stored as index 1, since the texts count from one. The choice applies to all
  // elements, not just to one zone, and below to the engine's analysis events too.
  for (int32_t i = 0; i < p.st.elements.Count(); ++i) EXPECT_EQ(p.st.elements.At(i)->ledIndex, 1) << i;
  SourceEngine& e = *p.st.sources.engines[0];
  for (int32_t i = 0; i < e.GetAnalEventCount(); ++i) EXPECT_EQ(e.GetAnalEvent(i)->activeLed, 1) << i;
  EXPECT_EQ(p.runs, 1);
  // The running worker is joined before the selection it reads changes.
  EXPECT_EQ(p.order, (std::vector<std::string>{"join", "start"}));
}

TEST(ParametersPane, UncheckingEntriesOfTheFirstZoneSavesTheParameters) {
  Pane p;
  p.Open();
  auto* entries = dynamic_cast<CZQMCustomCheckBoxItem*>(p.Item(2, 105, 0));
  ASSERT_NE(entries, nullptr);
  // Unchecking saves the parameters at once, without a further command. The other zone and the
  // other parameters of this zone must stay as they were.
  entries->SetCheck(false);
  auto* zone0 = p.st.elements.FindZoneElement(0);
  EXPECT_EQ(zone0->computeEntries, 0);
  EXPECT_EQ(p.st.elements.FindZoneElement(1)->computeEntries, 1);
  EXPECT_EQ(zone0->computeTime, 1);
  std::vector<uint8_t> bytes;
  ASSERT_EQ(platform::ReadWholeFile(p.TvapPath(), 1 << 20, bytes), platform::FileReadResult::Ok);
  // Comparing with a fresh encoding of the list shows that the file was written after the change;
  // a save made before it would still have the entries on.
  EXPECT_EQ(bytes, EncodeAnalysisParameters(p.st.elements, true));
}

TEST(ParametersPane, ARebuildForAnotherExperimentKeepsItsParametersFile) {
  Pane p;
  // The experiment's file: the global element's length off.
  p.st.elements.Global()->SetSlotSelected(1, false);
  ASSERT_TRUE(WriteAnalysisParameters(p.TvapPath(), p.st.elements, true));
  std::vector<uint8_t> before;
  platform::ReadWholeFile(p.TvapPath(), 1 << 20, before);
  // The experiment is selected again: the list rebuilt, the file read, the
  // pane rebuilt.
  p.st.UseEngineElements();
  // The grid is built here from the rebuilt list, before the file has been read. If filling the
  // check boxes counted as a user's change, this would save that list over the experiment's file.
  p.Open();
  ReadAnalysisParameters(p.TvapPath(), p.st.elements, 2, 1);
  p.wnd->RebuildGrid();
  std::vector<uint8_t> after;
  platform::ReadWholeFile(p.TvapPath(), 1 << 20, after);
  EXPECT_EQ(after, before);
  // Item 103 of the global category shows slot 1, switched off above. Unchecked here, it proves
  // that the file's value reached both the list and the grid.
  auto* length = dynamic_cast<CZQMCustomCheckBoxItem*>(p.Item(1, 103, 0));
  ASSERT_NE(length, nullptr);
  EXPECT_FALSE(length->GetCheck());
}

TEST(ParametersPane, SelectionFollowsCheckedItemsOnly) {
  Pane p;
  p.Open();
  p.Item(2, 102, 1)->Select();
  // The elements count from the global one, 0, through Center, 1, to Corner, 2, so the second
  // zone's item selects element 2.
  EXPECT_EQ(p.wnd->selectedElement, 2);
  EXPECT_EQ(p.wnd->selectedParameter, 0);
  EXPECT_TRUE(p.wnd->IsSelectionValid());
  p.Item(2, 2, 0)->Select();  // a category keeps it
  EXPECT_EQ(p.wnd->selectedElement, 2);
  // Unchecked first, then selected: an item whose parameter is not computed clears the earlier
  // selection instead of keeping it.
  dynamic_cast<CZQMCustomCheckBoxItem*>(p.Item(1, 104, 0))->SetCheck(false);
  p.Item(1, 104, 0)->Select();
  EXPECT_EQ(p.wnd->selectedElement, -1);
  EXPECT_FALSE(p.wnd->IsSelectionValid());
}

TEST(ParametersPane, ExportsNeedTheResultsOfARun) {
  Pane p;
  for (double d : {2.0, 3.0, 4.0}) p.st.AddSession(d);
  p.Open();
  EXPECT_TRUE(p.Enabled(AnalysisCmd::kAnalyze));
  EXPECT_FALSE(p.Enabled(AnalysisCmd::kExportResults));
  // A stopped run ends with the results of what it analysed (here
  // nothing); they are results all the same.
  p.st.analysis.PrepareAnalysis();
  // Marks the run as going on but does no work yet, so the command states of a running analysis
  // can be checked on this thread before RunAnalysis is called.
  p.st.analysis.BeginAnalysisRun(nullptr);
  EXPECT_FALSE(p.Enabled(AnalysisCmd::kAnalyze));
  EXPECT_FALSE(p.Shown(AnalysisCmd::kAnalyze));
  EXPECT_TRUE(p.Enabled(AnalysisCmd::kStop));
  EXPECT_TRUE(p.Shown(AnalysisCmd::kStop));
  // Goes through the stopRun hook to EndAnalysis before RunAnalysis has begun, which is why that
  // call finds nothing left to analyse and still leaves results.
  p.wnd->OnCommand(AnalysisCmd::kStop);
  p.st.analysis.RunAnalysis();
  EXPECT_TRUE(p.Enabled(AnalysisCmd::kExportResults));
  EXPECT_FALSE(p.Enabled(AnalysisCmd::kChart));
  // A finished one allows them; statistics only with a grouping variable.
  p.st.Analyse();
  p.st.analysis.EndAnalysis();
  EXPECT_TRUE(p.Enabled(AnalysisCmd::kExportResults));
  EXPECT_FALSE(p.Enabled(AnalysisCmd::kExportStatistics));
  // The views are not there: their commands stay off.
  EXPECT_FALSE(p.Enabled(AnalysisCmd::kChart));
  EXPECT_FALSE(p.Enabled(AnalysisCmd::kInterval));
}

TEST(ParametersPane, ThePaneMakesItsWindowAndToolbar) {
  GuiApp();
  Store st;
  CAnalParamPropPane pane(&st.analysis);
  EXPECT_EQ(pane.GetTitle(), "Analysis Parameters");
  EXPECT_EQ(pane.GetDefaultSize(), QSize(300, 300));
  ASSERT_TRUE(pane.CreatePaneWindow());
  // The flag is checked after CreatePaneWindow, which makes the parameters window and registers
  // the toolbar looked up below.
  EXPECT_TRUE(IsAnalParamPropWndOpen());
  const auto* bar = zorvcmd::FindToolBar(AnalysisCmd::kToolBar);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->size(), 9u);
}

TEST(ParametersPane, AFinishedMessageOfAReplacedRunLeavesTheNewRunGoing) {
  GuiApp();
  Store st;
  st.AddSession(2);
  // Receives the progress messages on this thread, so they wait in the queue until processEvents
  // is called.
  AnalysisProgressReceiver receiver(st.analysis);
  st.analysis.PrepareAnalysis();
  st.analysis.BeginAnalysisRun(&receiver);
  st.analysis.RunAnalysis();  // its end is still queued
  st.analysis.PrepareAnalysis();
  // The second run uses the same receiver, so the first run's queued end still arrives there and
  // has to be told apart from an end of the new run.
  st.analysis.BeginAnalysisRun(&receiver);
  QCoreApplication::processEvents();
  EXPECT_TRUE(st.analysis.IsRunning());
  // The second run now posts its own end. Only after that one is delivered may the analysis stop
  // counting as running.
  st.analysis.RunAnalysis();
  QCoreApplication::processEvents();
  EXPECT_FALSE(st.analysis.IsRunning());
  EXPECT_TRUE(st.analysis.IsAnalysisDone());
}

}  // namespace parameters_pane_test
