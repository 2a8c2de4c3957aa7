// The events pane in the running main frame with three simulated cameras:
// an event made on camera 1 reaches cameras 2 and 3, the experiment's
// settings file gains its section for all three, and after the file is
// read back (as at a restart) every source and the open panes hold it.
#include <QAction>
#include <QDir>
#include <QToolBar>
#include <QThread>
#include <gtest/gtest.h>

#include "MainFrameRig.h"
#include "engine/SourceEngine.h"
#include "events/ui/EventPaneHost.h"
#include "events/ui/TrackEventsPane.h"
#include "framelib/ZorvCommands.h"
#include "framelib/ZorvPane.h"
#include "panes/ZQMCustomGridItem.h"
#include "experiments/ZQM_ExperimentList.h"
#include "settings/SettingsIndex.h"
#include "tracking/TrackingModeState.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

using namespace mftest;
using namespace TrackEventItem;

namespace {

SourceEngine* Engine(int i) {
  VideoSource* v = g_pVideoSources[i].load();
  return v ? dynamic_cast<SourceEngine*>(v->GetEngine()) : nullptr;
}

class EventPanesFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig = std::make_unique<Rig>(QStringLiteral("EventPanes"));
    Devices d;
    d.cameras = 3;
    InstallSourceEngineFactory();
    frame = &rig->Start(d);
    frame->OnActivate();
    mftest::WaitForCameraInitialisation(*frame);
    ASSERT_FALSE(frame->IsInitializingCameras());
  }
  void TearDown() override {
    windows.clear();
    MainExperimentList().ClearExperiments();
    MainExperimentList().SetCurrentExperimentIndex(-1);
    MainExperimentList().SetCurrentOverlayIndex(-1);
    if (frame) frame->settingsViews = nullptr;
    rig.reset();
    SetVideoSourceEngineFactory(nullptr);
  }
  // An experiment of format 4.1.3 with its master overlay current.
  void AddExperiment(const char* name) { AddCurrentExperiment(rig->folder, name); }
  CTrackEventsPropWnd& W(int s) {
    while (int(windows.size()) <= s) windows.emplace_back();
    if (!windows[size_t(s)]) {
      windows[size_t(s)] = std::make_unique<CTrackEventsPropWnd>(nullptr, s);
      windows[size_t(s)]->RebuildGrid();
    }
    return *windows[size_t(s)];
  }

  std::unique_ptr<Rig> rig;
  CMainFrame* frame = nullptr;
  std::vector<std::unique_ptr<CTrackEventsPropWnd>> windows;
};

TEST_F(EventPanesFrameTest, AZoneEventMadeOnCameraOneIsOnEveryCameraAlsoAfterTheFileIsReadBack) {
  AddExperiment("Ev");
  frame->SaveExperimentSettings();
  const QString path = frame->GetExperimentSettingsPath();
  ASSERT_FALSE(path.isEmpty());
  frame->GetTrackingState()->SetTrackingMode(1);
  for (int s = 0; s < 3; ++s) ASSERT_NE(Engine(s), nullptr) << s;
  W(1);
  W(0).OnAddEvent();
  EXPECT_EQ(rig->boxes.Count(), 0) << rig->boxes.Texts().join('|').toStdString();
  for (int s = 0; s < 3; ++s) {
    ASSERT_EQ(Engine(s)->GetTrackEventCount(), 1) << s;
    EXPECT_TRUE(SettingsIndex::Instance().Find(10083, s, 0, -1)) << s;
  }
  EXPECT_NE(W(1).Item(0, kName), nullptr);
  // A condition chosen on camera 1 reaches the others and their sections.
  W(0).Item(0, kZoneCondition)->OnValueChanged(QStringLiteral("Absent from Zone"));
  for (int s = 0; s < 3; ++s) EXPECT_EQ(Engine(s)->GetEventCondition(0), kConditionOutOfZone) << s;

  // As at the next start: the sources lose the event, the file brings it back
  // (the frame's own refreshes rebuild the open panes).
  for (int s = 0; s < 3; ++s) {
    std::lock_guard<platform::CriticalSection> lock(Engine(s)->Lock());
    Engine(s)->DeleteAllTrackAndAnalysisEvents();
  }
  W(1).RebuildGrid();
  ASSERT_EQ(W(1).Item(0, kName), nullptr);
  frame->LoadSettingsFile(path, false);
  for (int s = 0; s < 3; ++s) {
    ASSERT_EQ(Engine(s)->GetTrackEventCount(), 1) << s;
    EXPECT_EQ(Engine(s)->GetEventCondition(0), kConditionOutOfZone) << s;
  }
  // The open pane of camera 2 was rebuilt by the load.
  ASSERT_NE(W(1).Item(0, kName), nullptr);
  EXPECT_EQ(W(1).EnumItem(0, kZoneCondition)->GetEnum(), 2);
}

}  // namespace

// The Events pane as the frame shows it: its toolbar's Add Event is offered
// once an experiment is current and a tracking mode is chosen, and adds an
// event on every camera.
TEST_F(EventPanesFrameTest, TheEventsPanesToolbarAddsAnEventOnEveryCamera) {
  frame->PresentPane(PaneId::kTrackEvents[0]);
  Pump();
  CZorvPane* pane = frame->FindPane(PaneId::kTrackEvents[0]);
  ASSERT_NE(pane, nullptr);
  ASSERT_TRUE(pane->CreatePaneWindow());
  ASSERT_NE(pane->GetToolBar(), nullptr);
  QAction* add = nullptr;
  for (QAction* a : pane->GetToolBar()->actions())
    if (!a->isSeparator() && a->data().toUInt() == TrackEventsCmd::kAddEvent) add = a;
  ASSERT_NE(add, nullptr);
  zorvcmd::ApplyCmdUI(add, pane);
  EXPECT_FALSE(add->isEnabled()) << "no experiment";
  AddExperiment("Bar");
  frame->GetTrackingState()->SetTrackingMode(1);
  zorvcmd::ApplyCmdUI(add, pane);
  ASSERT_TRUE(add->isEnabled());
  add->trigger();
  Pump();
  EXPECT_EQ(rig->boxes.Count(), 0) << rig->boxes.Texts().join('|').toStdString();
  for (int s = 0; s < 3; ++s) EXPECT_EQ(Engine(s)->GetTrackEventCount(), 1) << s;
}
