// The panes joined in the running program: the frame started from a
// devices file with three simulated cameras and its default layout shown,
// as the program starts. Each case fails when its link is missing: the
// source panes filled after the first activation, a settings load reaching
// the open panes, a zone of the arena pane in the events pane's choices, an
// event's name and a calibration change in the statistics table, a
// statistics row opening its event, and the default layout made again.
#include <gtest/gtest.h>

#include <QDialog>
#include <QElapsedTimer>
#include <QTest>
#include <mutex>

#include "MainFrameRig.h"
#include "analysis/ui/CEventStatPane.h"
#include "arena/ZQM_Arena.h"
#include "arena/ui/CArenaZonesPropPane.h"
#include "display/ui/CVideoPane.h"
#include "display/ui/CVideoView.h"
#include "display/ui/VideoViewHost.h"
#include "analysis/ui/CAnalParamPropPane.h"
#include "experiments/ZQM_Descr.h"
#include <QComboBox>
#include "engine/SourceEngine.h"
#include "events/ui/EventPaneHost.h"
#include "events/ui/TrackEventsPane.h"
#include "experiments/ZQM_ExperimentList.h"
#include "framelib/ZQMPropertyGrid.h"
#include "mainframe/MainFrmPaneLinks.h"
#include "mainframe/MainFrmSettings.h"
#include "panes/PropPanes.h"
#include "panes/ZQMCheckBoxItems.h"
#include "tracking/TrackingModeState.h"
#include "video/VideoSource.h"
#include "video/VideoSourceEngine.h"

using namespace mftest;

namespace {


// The visible rows of a grid (categories and their shown children).
int VisibleRows(const CZQMPropertyGrid& grid) {
  int n = 0;
  for (int c = 0; c < grid.GetCategoryCount(); ++c) {
    const CZQMPropertyGridItem* cat = grid.GetCategory(c);
    if (cat->IsHidden()) continue;
    ++n;
    for (int i = 0; i < cat->GetChildCount(); ++i) n += cat->GetChild(i)->IsHidden() ? 0 : 1;
  }
  return n;
}

// The program as it starts: frame, default layout shown, first activation.
class PaneLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    rig = std::make_unique<Rig>(QStringLiteral("pane-links"));
    Devices d;
    d.cameras = 3;
    // Three cameras track while the panes are edited.
    d.fps = testsupport::LiveCameraRate(d.fps);
    InstallDevices(d, rig->folder);
    for (auto& row : g_HoldFlags)
      for (auto& flag : row) flag.store(0);
    InstallSourceEngineFactory();
    rig->frame = std::make_unique<CMainFrame>();
    frame = rig->frame.get();
    g_pMainFrame = frame;
    // The layouts of the rig's own folder: the process's configuration
    // folder holds what earlier frames of the process left there.
    frame->UseStateFolder(rig->folder);
    frame->m_bSaveGUIStateOnExit = false;
    ASSERT_TRUE(frame->Create());
    frame->resize(1600, 1000);
    frame->show();
    (void)QTest::qWaitForWindowExposed(frame);
    frame->OnActivate();
    ASSERT_TRUE(WaitFor([&] { return !frame->IsInitializingCameras(); }, 30000));
  }
  void TearDown() override {
    // A zone added starts the sessions' update on its worker, which reads
    // the experiments the clearing removes.
    EXPECT_TRUE(WaitFor([] { return !MainExperimentList().IsUpdateRunning(); }, 30000));
    MainExperimentList().ClearExperiments();
    MainExperimentList().SetCurrentExperimentIndex(-1);
    MainExperimentList().SetCurrentOverlayIndex(-1);
    SetGroupingDialogExec(nullptr);
    rig->frame.reset();
    g_pMainFrame = nullptr;
    rig.reset();
    SetVideoSourceEngineFactory(nullptr);
  }
  SourceEngine* Engine(int i) {
    VideoSource* v = g_pVideoSources[i].load();
    return v ? dynamic_cast<SourceEngine*>(v->GetEngine()) : nullptr;
  }
  void AddExperiment(const char* name) { AddCurrentExperiment(rig->folder, name); }
  // The pane shown (its window made, as a click on its tab does).
  void Show(unsigned paneId) {
    frame->PresentPane(paneId);
    Pump();
  }

  std::unique_ptr<Rig> rig;
  CMainFrame* frame = nullptr;
};

TEST_F(PaneLinks, TheSourcePanesShownAtStartHoldTheirSourcesRows) {
  for (int s = 0; s < 3; ++s) {
    ASSERT_NE(Engine(s), nullptr) << s;
    // The default layout shows every source pane in front of its tabs.
    CPropWndRec* w = g_pPropWndRec[s];
    ASSERT_NE(w, nullptr) << s;
    CZQMPropertyGridItem* camera = w->FindItem(CPropWndRec::kAvtCategory);
    ASSERT_NE(camera, nullptr) << s;
    EXPECT_FALSE(camera->IsHidden()) << s;
    EXPECT_FALSE(w->FindItem(CPropWndRec::kCalibCategory)->IsHidden()) << s;
    EXPECT_GT(VisibleRows(*w->GetGrid()), 10) << s;
  }
  // A zone edited on the video still reaches the events pane once the
  // views' host was made again at the activation.
  EXPECT_TRUE(bool(GetVideoViewHost().refreshZoneEvents));
  // The global pane too was filled once the sources existed.
  Show(PaneId::kGlobalConfig);
  ASSERT_NE(g_pPropWndGlobal, nullptr);
  EXPECT_GT(VisibleRows(*g_pPropWndGlobal->GetGrid()), 5);
}

TEST_F(PaneLinks, ASettingsLoadRebuildsTheOpenSourceAndTrackingPanes) {
  AddExperiment("Load");
  frame->SaveExperimentSettings();
  const QString path = frame->GetExperimentSettingsPath();
  ASSERT_FALSE(path.isEmpty());
  Show(PaneId::kTracking[1]);
  ASSERT_NE(g_pPropWndTracker[1], nullptr);
  // The engines change behind the panes' backs, then the file puts back
  // what it holds: calibration off, no tracking mode.
  for (int s = 0; s < 3; ++s) {
    std::lock_guard<platform::CriticalSection> lock(Engine(s)->EngineLock());
    Engine(s)->SetUseCalib(true);
  }
  g_pPropWndRec[1]->RebuildGrid();
  auto* use = dynamic_cast<CZQMCustomCheckBoxItem*>(g_pPropWndRec[1]->FindItem(701));
  ASSERT_NE(use, nullptr);
  ASSERT_TRUE(use->GetCheck());
  frame->GetTrackingState()->SetTrackingMode(1);
  g_pPropWndTracker[1]->RebuildGrid(1);
  ASSERT_TRUE(g_pPropWndTracker[1]->FindItem(CPropWndTracker::Id(CPropWndTracker::kNoModeKind, 0,
                                                                   CPropWndTracker::kNoModeKind))
                  ->IsHidden());
  frame->LoadSettingsFile(path, false);
  ASSERT_FALSE(Engine(1)->GetUseCalib());
  EXPECT_FALSE(use->GetCheck());
  EXPECT_EQ(g_pPropWndRec[1]->FindItem(CPropWndRec::kCalibCategory)->GetCaption(), QStringLiteral("Calibration"));
  // The tracking pane is laid out for the loaded mode.
  EXPECT_FALSE(g_pPropWndTracker[1]
                   ->FindItem(CPropWndTracker::Id(CPropWndTracker::kNoModeKind, 0, CPropWndTracker::kNoModeKind))
                   ->IsHidden());
}

TEST_F(PaneLinks, AZoneAddedInTheArenaPaneIsAChoiceOfTheEventsPane) {
  AddExperiment("Zones");
  frame->GetTrackingState()->SetTrackingMode(1);
  Show(PaneId::kTrackEvents[1]);
  Show(PaneId::kScene[0]);
  CTrackEventsPropWnd* events = TrackEventsWnd(1);
  CArenaZonesPropWnd* arena = ArenaZonesPropWnd(0);
  ASSERT_NE(events, nullptr);
  ASSERT_NE(arena, nullptr);
  events->OnAddEvent();
  ASSERT_EQ(Engine(1)->GetTrackEventCount(), 1);
  ASSERT_NE(events->EnumItem(0, TrackEventItem::kZone), nullptr);
  const size_t before = events->EnumItem(0, TrackEventItem::kZone)->GetConstraints().size();
  arena->OnAddArena();
  arena->OnAddStaticZone();
  ASSERT_EQ(rig->boxes.Count(), 0) << rig->boxes.Texts().join('|').toStdString();
  ASSERT_EQ(Engine(1)->GetArena()->ZoneCount(), 1);
  // Source 2's events pane offers the zone carried to it.
  const auto& choices = events->EnumItem(0, TrackEventItem::kZone)->GetConstraints();
  ASSERT_EQ(choices.size(), before + 1);
  EXPECT_TRUE(choices.back().text.startsWith(Engine(1)->GetArena()->zones[0]->GetCode())) << choices.back().text.toStdString();
}

TEST_F(PaneLinks, TheStatisticsTableFollowsTheEventsPane) {
  AddExperiment("Stats");
  frame->GetTrackingState()->SetTrackingMode(1);
  Show(PaneId::kEventStatistics);
  Show(PaneId::kTrackEvents[0]);
  CEventStatView* table = EventStatView();
  CTrackEventsPropWnd* events = TrackEventsWnd(0);
  ASSERT_NE(table, nullptr);
  ASSERT_NE(events, nullptr);
  const int rows = table->RowCount();
  events->OnAddEvent();
  // A row per source for the event carried to all three.
  QStringList shown;
  for (int r = 0; r < table->RowCount(); ++r) {
    int source = -1, index = -1, kind = -1;
    table->GetRowInfo(r, source, index, kind);
    shown << QStringLiteral("%1/%2/%3").arg(source).arg(index).arg(kind);
  }
  ASSERT_EQ(table->RowCount(), rows + 3) << shown.join(QLatin1Char(' ')).toStdString() << ", events "
                                         << Engine(0)->GetTrackEventCount() << Engine(1)->GetTrackEventCount()
                                         << Engine(2)->GetTrackEventCount();
  int row = -1;
  for (int r = 0; r < table->RowCount(); ++r) {
    int source = -1, index = -1, kind = -1;
    table->GetRowInfo(r, source, index, kind);
    if (source == 0 && index == 0 && kind == 0) row = r;
  }
  ASSERT_GE(row, 0);
  events->Item(0, TrackEventItem::kName)->OnValueChanged(QStringLiteral("Entered"));
  ASSERT_EQ(Engine(0)->GetTrackEvent(0)->name, QStringLiteral("Entered"));
  EXPECT_EQ(table->Text(0, row), QStringLiteral("Entered"));

  // A double-click on the row opens the event's pane with the event selected.
  Show(PaneId::kTrackEvents[2]);
  int source2 = -1;
  for (int r = 0; r < table->RowCount(); ++r) {
    int source = -1, index = -1, kind = -1;
    table->GetRowInfo(r, source, index, kind);
    if (source == 2) source2 = r;
  }
  ASSERT_GE(source2, 0);
  TrackEventsWnd(2)->SelectEvent(-1);
  frame->OnEventStatisticsRowOpened(source2);
  EXPECT_EQ(TrackEventsWnd(2)->GetSelectedEvent(), 0);

  // Calibration switched on in the source pane: the length heading follows.
  const QString pixels = table->Grid()->Heading(8);
  auto* use = dynamic_cast<CZQMCustomCheckBoxItem*>(g_pPropWndRec[0]->FindItem(701));
  ASSERT_NE(use, nullptr);
  use->SetCheck(true);
  ASSERT_TRUE(Engine(0)->GetUseCalib());
  EXPECT_NE(table->Grid()->Heading(8), pixels);
}

TEST_F(PaneLinks, GroupByAsksTheGroupingDialogOverTheCurrentExperiment) {
  AddExperiment("Groups");
  ZQM_Experiment* e = MainExperimentList().GetCurrentExperiment();
  ASSERT_NE(e, nullptr);
  for (const char* name : {"Dose", "Strain"}) {
    auto v = std::make_unique<ZQM_IntDescr>();
    v->SetName(name);
    e->sessionVariables.push_back(std::move(v));
  }
  QStringList offered;
  SetGroupingDialogExec([&](QDialog& dialog) {
    QComboBox* combo = dialog.findChild<QComboBox*>();
    for (int i = 0; combo && i < combo->count(); ++i) offered << combo->itemText(i);
    if (combo) combo->setCurrentIndex(2);
    dialog.accept();
    return int(QDialog::Accepted);
  });
  AnalysisViews* views = GetAnalysisPaneHooks().views;
  ASSERT_NE(views, nullptr);
  int32_t index = -1;
  ASSERT_TRUE(views->ChooseGroupingVariable(index));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(offered, QStringList({"No Grouping", "Dose", "Strain"}));
  // Cancelled: nothing chosen.
  SetGroupingDialogExec([](QDialog&) { return int(QDialog::Rejected); });
  EXPECT_FALSE(views->ChooseGroupingVariable(index));
  EXPECT_EQ(index, 1);
}

TEST_F(PaneLinks, ResetLayoutKeepsTheVideoAndSourcePanes) {
  ASSERT_TRUE(frame->IsVideoViewOpen(0));
  const QSize size = frame->size();
  frame->OnResetToDefaultLayout();
  Pump();
  EXPECT_TRUE(frame->isVisible());
  EXPECT_EQ(frame->size(), size);
  for (int s = 0; s < 3; ++s) {
    EXPECT_NE(frame->FindPane(PaneId::kVideo[s]), nullptr) << s;
    EXPECT_NE(frame->FindPane(PaneId::kSource[s]), nullptr) << s;
    EXPECT_TRUE(frame->IsVideoViewOpen(s)) << s;
    ASSERT_NE(g_pPropWndRec[s], nullptr) << s;
    EXPECT_FALSE(g_pPropWndRec[s]->FindItem(CPropWndRec::kAvtCategory)->IsHidden()) << s;
  }
  // The views show frames again.
  const int before = FramesOf(Engine(0));
  EXPECT_TRUE(WaitFor([&] { return FramesOf(Engine(0)) > before + 3; }, 10000));
}

}  // namespace
