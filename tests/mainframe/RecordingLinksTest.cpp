// The recording links of the running program, installed by the start-up of
// the real main frame over simulated cameras: every camera's engine has its
// recorder reporting to the frame and the equipment chosen, the file
// naming reaches the acquisition-link routines, and the link routines see
// the program's sources.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QTimer>

#include "DvrRig.h"
#include "display/ui/CVideoView.h"
#include "mainframe/MainFrmDvrStates.h"
#include "mainframe/MainFrmSyncSources.h"
#include "sync/ui/CEquipmentDlg.h"

using namespace dvrtest;

TEST(RecordingLinks, EveryRecordingLinkIsInstalledAfterStartUp) {
  LiveRig live(QStringLiteral("RecordingLinks"), 0);
  CMainFrame& frame = StartReady(live, 0, false);
  // File > External Equipment, the system type picked, OK.
  bool chosen = false;
  QTimer::singleShot(0, [&chosen] {
    auto* dlg = dynamic_cast<CEquipmentDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    auto* type = dlg->findChild<QComboBox*>(QString::number(CEquipmentDlg::kComboId));
    const int index = type ? type->findText(QString::fromLatin1(CEquipmentDlg::kExternalBySarnel)) : -1;
    if (index < 0) {
      dlg->reject();
      return;
    }
    type->setCurrentIndex(index);
    dlg->accept();
    chosen = true;
  });
  ASSERT_NO_FATAL_FAILURE(Trigger(frame, QStringLiteral("File"), QStringLiteral("External Equipment ...")));
  ASSERT_TRUE(chosen);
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

// A recording started from the DVR menu, for all sources or for one, drops
// the arena shape the user had selected in the source's video view: its
// handles are not drawn into the recording.
TEST(RecordingLinks, RecordDropsTheArenaShapeSelectedInTheVideoView) {
  for (unsigned record : {DvrCmd::kRecord, DvrCmd::kSource[0][DvrCmd::kSourceRecord]}) {
    SCOPED_TRACE(record);
    LiveRig live(QStringLiteral("RecordDeselects"), 2);
    CMainFrame& frame = StartReady(live, 2, false);
    frame.PresentPane(PaneId::kVideo[0]);
    Pump();
    CVideoView* view = g_pVideoViews[0];
    ASSERT_NE(view, nullptr);
    view->SetSelectedArenaShape(0);
    ASSERT_TRUE(frame.OnCommand(record));
    EXPECT_EQ(view->Edit().selectedArenaShape, -1);
    ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive(); }));
    frame.OnCommand(record == DvrCmd::kRecord ? DvrCmd::kStop : DvrCmd::kSource[0][DvrCmd::kSourceStop]);
    ASSERT_TRUE(PumpUntil([] { return Finalised(0); }));
  }
}
