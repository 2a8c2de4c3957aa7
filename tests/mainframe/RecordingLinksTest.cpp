// The recording links of the running program, installed by the start-up of
// the real main frame over simulated cameras: every camera's engine has its
// recorder reporting to the frame and the equipment chosen, the file
// naming reaches the acquisition-link routines, and the link routines see
// the program's sources.
#include <gtest/gtest.h>

#include "DvrRig.h"
#include "mainframe/MainFrmSyncSources.h"

using namespace dvrtest;

TEST(RecordingLinks, EveryRecordingLinkIsInstalledAfterStartUp) {
  LiveRig live(QStringLiteral("RecordingLinks"), 0);
  platform::WriteProfileString(QStringLiteral("Config"), QStringLiteral("Equipment"),
                               QStringLiteral("External equipment controlled by Sarnel"));
  CMainFrame& frame = StartReady(live, 0, false);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    SourceEngine* e = Engine(i);
    ASSERT_NE(e, nullptr);
    auto* recorder = dynamic_cast<SourceRecorder*>(e->GetRecorder());
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->GetNotifyWindow(), &frame);
    EXPECT_EQ(e->GetNotifyWindow(), &frame);
    EXPECT_EQ(e->GetEquipmentCode(), 3);
    EXPECT_FALSE(e->IsRemoteLinesOff());  // the card is there
  }
  EXPECT_TRUE(AreRecordingNamingHooksInstalled());
  MainFrmSyncState& sync = frame.GetSyncState();
  ASSERT_NE(sync.sources, nullptr);
  // The link routines see the program's cameras, not a stand-in.
  EXPECT_TRUE(sync.sources->IsCameraSwitchedOn(0) && sync.sources->IsCameraSwitchedOn(1));
  EXPECT_EQ(sync.sources->CheckStartRoom(0), MainFrmSyncSources::kRoomReady);
  const MainFrmDvrState& dvr = frame.GetDvrState();
  EXPECT_TRUE(dvr.saveSettings && dvr.deselectArenaShape && dvr.polygonInProgress);
}
