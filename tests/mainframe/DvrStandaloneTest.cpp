// Recordings as sessions of the current experiment: the Record command
// without an experiment does nothing; with one, every camera's recording is
// a new session, in slot order, and the first session becomes current.
#include <gtest/gtest.h>

#include "../experiments/ExperimentFixtures.h"
#include "DvrRig.h"
#include "experiments/ZQM_ExperimentList.h"

using namespace dvrtest;

// Runs one frame through four record commands that build on each other: without an experiment,
// twice with one, and with the recording folder moved away. The session count carries over between
// the phases, going from 0 to 2 to 4 and staying at 4. Each recording has to be stopped and
// finalised before the next command. The experiment list outlives the test, so it is emptied, with
// both indexes at -1, at the start and again at the end.
TEST(DvrStandalone, RecordAddsOneSessionPerCameraInSlotOrder) {
  LiveRig live(QStringLiteral("DvrStandalone"), 3, QStringLiteral("Standalone"));
  CMainFrame& frame = live.Start(3);
  // The start without a card brings up a question box; clearing here lets the counts below speak
  // of the record command alone.
  live.rig.boxes.Clear();
  ASSERT_TRUE(WaitForFrames());
  ASSERT_EQ(g_SourceMode.load(), ZQM_VIDEO_SRC_CAMERAS);
  ASSERT_TRUE(Engine(0) && Engine(1));
  int saves = 0;
  frame.GetDvrState().saveSettings = [&] { ++saves; };
  ZQM_ExperimentList& list = MainExperimentList();
  list.ClearExperiments();
  list.SetCurrentExperimentIndex(-1);
  list.SetCurrentSessionIndex(-1);
  {
    SCOPED_TRACE("no experiment");
    LogWatch log;
    frame.OnDvrRecord();
    EXPECT_TRUE(log.Codes().isEmpty()) << log.Codes().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(live.rig.boxes.Count(), 0);
    EXPECT_EQ(saves, 0);
    EXPECT_FALSE(Engine(0)->IsRecording());
  }
  fx::Experiment e;
  fx::WriteExperiment(live.recordings.toStdString(), "E", e);
  list.ReadFolder(live.recordings.toStdString());
  ASSERT_EQ(list.experiments.size(), 1u);
  list.SetCurrentExperimentIndex(0);
  frame.GetDvrState().naming.reset();  // the experiment is read now
  frame.OnDvrRecord();
  // One save for the whole command, not one per camera: two sessions are added and the count is
  // still 1.
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(live.rig.boxes.Count(), 0) << live.rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
  // Kept for the later phases, so the list must not be read again or cleared before the last use
  // of this pointer.
  ZQM_Experiment* ex = list.GetCurrentExperiment();
  ASSERT_TRUE(ex);
  ASSERT_EQ(ex->sessions.size(), 2u);
  EXPECT_EQ(ex->sessions[0]->sourceIndex, 0);
  EXPECT_EQ(ex->sessions[1]->sourceIndex, 1);
  EXPECT_EQ(list.GetCurrentSessionIndex(), 0);
  EXPECT_EQ(Engine(0)->GetSessionIndex(), 0);
  EXPECT_EQ(Engine(1)->GetSessionIndex(), 1);
  EXPECT_TRUE(frame.GetDvrState().localRecording);
  frame.OnDvrStop();
  ASSERT_TRUE(PumpUntil([] { return Finalised(0) && Finalised(1); }));
  // A second recording: two more sessions, the current one unchanged.
  list.SetCurrentSessionIndex(1);
  frame.OnDvrRecord();
  EXPECT_EQ(ex->sessions.size(), 4u);
  // Index 1 was set just before the command. A command that selected its own first session would
  // leave 2 here.
  EXPECT_EQ(list.GetCurrentSessionIndex(), 1);
  frame.OnDvrStop();
  ASSERT_TRUE(PumpUntil([] { return Finalised(0) && Finalised(1); }));
  {
    SCOPED_TRACE("folder missing: no session is added");
    live.rig.boxes.Clear();
    // Renaming rather than deleting keeps the earlier recordings, and the folder can be put back
    // afterwards.
    const QString moved = live.rig.folder + QStringLiteral("/moved");
    ASSERT_TRUE(QDir().rename(live.recordings, moved));
    frame.OnDvrRecord();
    EXPECT_EQ(live.rig.boxes.Texts(),
              QStringList{QStringLiteral("C911 Recording folder doesn't exist. Please choose another one.")});
    EXPECT_EQ(ex->sessions.size(), 4u);
    ASSERT_TRUE(QDir().rename(moved, live.recordings));
  }
  list.ClearExperiments();
  list.SetCurrentExperimentIndex(-1);
  list.SetCurrentSessionIndex(-1);
}
