// The Sequences panes of the running frame with two simulated cameras: a
// sequence added while no tracking mode is chosen is not edited, and a
// deleted sequence starts the events on the sequences after it over.
#include <gtest/gtest.h>

#include "FramePanes.h"
#include "MainFrameRig.h"
#include "engine/SourceEngine.h"
#include "events/EventTypes.h"
#include "events/ZQM_TrackEvent.h"
#include "events/ui/EventPaneHost.h"
#include "events/ui/ZoneSeqPane.h"
#include "experiments/ZQM_ExperimentList.h"
#include "framelib/ZorvCommands.h"
#include "framelib/ZorvPane.h"
#include "mainframe/MainFrmModeIds.h"
#include "tracking/TrackingModeState.h"

namespace zone_sequences_frame {

using namespace mftest;
using namespace ZoneSeqItem;

struct ZoneSequencePanes : ::testing::Test {
  void SetUp() override {
    InstallSourceEngineFactory();
    frame = &rig.Start(Devices{});
    ASSERT_TRUE(CreateAndActivate(*frame));
    AddCurrentExperiment(rig.folder, "Sequences");
  }
  void TearDown() override {
    framepanes::CloseFrameAndExperiments(rig);
    SetVideoSourceEngineFactory(nullptr);
  }
  CZoneSeqPropWnd* Pane(int s) {
    framepanes::PresentWithWindow(*frame, PaneId::kZoneSequences[s]);
    return ZoneSeqWnd(s);
  }
  void Command(int s, unsigned id) { framepanes::RunEnabledCommand(*Pane(s), id); }
  Rig rig{QStringLiteral("zone-sequences-frame")};
  CMainFrame* frame = nullptr;
};

TEST_F(ZoneSequencePanes, ASequenceAddedWithoutATrackingModeIsNotEdited) {
  ASSERT_EQ(frame->GetTrackingState()->GetTrackingMode(), 0);
  for (int s = 0; s < 2; ++s) ASSERT_NE(Pane(s), nullptr) << s;
  Command(0, ZoneSeqCmd::kAddSequence);
  for (int s = 0; s < 2; ++s) {
    SCOPED_TRACE(s);
    ASSERT_EQ(EngineOf(s)->GetZoneSeqCount(), 1);
    CZQMPropertyGridItem* name = Pane(s)->Item(0, 0, kName);
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->GetReadOnly());
  }
  // With a tracking mode the next one is edited.
  Pane(0)->GetGrid()->SetSelectedItem(Pane(0)->Item(0, 0, kCategory));
  Pump();
  Command(0, ZoneSeqCmd::kDeleteSequence);
  ASSERT_EQ(EngineOf(0)->GetZoneSeqCount(), 0);
  frame->OnModeCommand(ModeCmd::kObjectContour);
  ASSERT_EQ(frame->GetTrackingState()->GetTrackingMode(), TrackingModeState::kModeWholeBody);
  Command(0, ZoneSeqCmd::kAddSequence);
  for (int s = 0; s < 2; ++s) {
    CZQMPropertyGridItem* name = Pane(s)->Item(0, 0, kName);
    ASSERT_NE(name, nullptr) << s;
    EXPECT_FALSE(name->GetReadOnly()) << s;
  }
}

// Three sequences on both cameras; an event follows sequence 3 halfway
// through it. Deleting sequence 1 from the pane restarts that event.
TEST_F(ZoneSequencePanes, DeletingASequenceRestartsTheEventsOnTheLaterOnes) {
  for (int s = 0; s < 2; ++s) {
    AllEngineLocks locks;
    SourceEngine* e = EngineOf(s);
    for (int k = 0; k < 3; ++k) {
      e->AddZoneSequence();
      e->AddZoneSequenceStep(k);
    }
    e->AddTrackEvent();
    ZQM_TrackEvent* ev = e->GetTrackEvent(0);
    ev->target = kTargetZoneSequence;
    ev->targetIndex = e->GetZoneSeqIndex(2);
    // Halfway through the sequence, shown active in the statistics.
    ev->compute.inProgress = true;
    ev->compute.step = 1;
    ev->statisticsActiveMark = true;
  }
  for (int s = 0; s < 2; ++s) Pane(s)->RebuildGrid();
  Pane(0)->GetGrid()->SetSelectedItem(Pane(0)->Item(0, 0, kCategory));
  Pump();
  Command(0, ZoneSeqCmd::kDeleteSequence);
  EXPECT_EQ(rig.boxes.Count(), 0) << rig.boxes.Texts().join('|').toStdString();
  for (int s = 0; s < 2; ++s) {
    SCOPED_TRACE(s);
    SourceEngine* e = EngineOf(s);
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    ASSERT_EQ(e->GetZoneSeqCount(), 2);
    const ZQM_TrackEvent* ev = e->GetTrackEvent(0);
    // Still on the same sequence, now the second, and started over.
    EXPECT_EQ(e->GetSourceEvents().FindZoneSeq(ev->targetIndex), 1);
    EXPECT_FALSE(ev->compute.inProgress);
    EXPECT_EQ(ev->compute.step, -1);
    EXPECT_FALSE(ev->statisticsActiveMark);
  }
}

}  // namespace zone_sequences_frame
