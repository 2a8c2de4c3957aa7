// The behaviour panes are shells: their commands change nothing, the load
// commands follow the source mode, and Learning File stops the playback
// before it touches the first source.
#include "events/ui/BehaviorPanes.h"
#include "events_ui/EventPaneRig.h"

#include <QTableWidget>

using namespace evtest;

namespace {

using BehaviorPanesTest = EventPaneRig;

TEST_F(BehaviorPanesTest, CommandsAreInertAndLoadsFollowTheSourceMode) {
  CBehavPropView view(nullptr);
  bool fileMode = false;
  EventPaneHost h = GetEventPaneHost();
  h.fileMode = [&fileMode] { return fileMode; };
  SetEventPaneHost(h);
  auto enabled = [&view](unsigned id) {
    CZorvCmdUI ui;
    EXPECT_TRUE(view.OnUpdateCommand(id, ui));
    return ui.enabled;
  };
  EXPECT_FALSE(enabled(BehaviorCmd::kLoadDefinitions));
  EXPECT_FALSE(enabled(BehaviorCmd::kLoadLearning));
  fileMode = true;
  EXPECT_TRUE(enabled(BehaviorCmd::kLoadOccurrences));
  E(0).SetTrackingMode(2);
  EXPECT_FALSE(enabled(BehaviorCmd::kLoadLearning));
  E(0).SetTrackingMode(1);
  EXPECT_TRUE(enabled(BehaviorCmd::kLoadLearning));
  for (unsigned id : {BehaviorCmd::kAdd, BehaviorCmd::kDelete, BehaviorCmd::kSave, BehaviorCmd::kLoadDefinitions})
    EXPECT_TRUE(view.OnCommand(id));
  EXPECT_EQ(view.Grid()->rowCount(), 0);
  EXPECT_EQ(fullSaves, 0);
  EXPECT_TRUE(rewritten.empty());
}

TEST_F(BehaviorPanesTest, LearningFileStopsPlaybackBeforeTakingTheFirstSource) {
  bool stopped = false;
  bool lockFreeWhenStopped = false;
  EventPaneHost h = GetEventPaneHost();
  h.stopPlayback = [&] {
    stopped = true;
    // The playback's tick would wait on this lock: nothing holds it yet.
    lockFreeWhenStopped = E(0).Lock().try_lock();
    if (lockFreeWhenStopped) E(0).Lock().unlock();
  };
  SetEventPaneHost(h);
  E(0).SetSequentialFileRead(true);
  g_BehaviorLearningRequested = false;
  CBehavPropView view(nullptr);
  view.OnCommand(BehaviorCmd::kLearningFile);
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(lockFreeWhenStopped);
  EXPECT_TRUE(g_BehaviorLearningRequested);
  EXPECT_FALSE(E(0).GetSequentialFileRead());
  g_BehaviorLearningRequested = false;
}

}  // namespace
