// A file slot switched off from its Video File command, and Source > Close
// Video Files: the Source pane no longer shows the closed file (nor its
// Close button), and the slot's video shows no frame of it any more.
#include <gtest/gtest.h>

#include <QImage>

#include "DvrRig.h"
#include "ProgramRecordings.h"
#include "display/ZQD3DSurface.h"
#include "display/ui/CVideoPane.h"
#include "display/ui/CVideoView.h"
#include "engine/SourceEngine.h"
#include "experiments/ZQM_ExperimentList.h"
#include "mainframe/MainFrmModeIds.h"
#include "panes/PropPanes.h"
#include "panes/ZQMButtonItems.h"
#include "video/VideoSourceTable.h"

namespace closed_slot_panes {

using namespace mftest;

constexpr uint32_t kFileNameItem = 581;

CZQMCustom3ButtonBoxItem* FileItem(int slot) {
  CPropWndRec* w = g_pPropWndRec[size_t(slot)];
  return w ? dynamic_cast<CZQMCustom3ButtonBoxItem*>(w->FindItem(kFileNameItem)) : nullptr;
}

// The share of the view's pixels that are not black.
double LitShare(CMainFrame& f, int slot) {
  auto* pane = dynamic_cast<CVideoPane*>(f.FindPane(PaneId::kVideo[slot]));
  if (!pane || !pane->View() || !pane->View()->Surface()) return -1;
  const QImage image = pane->View()->Surface()->grabFramebuffer();
  if (image.isNull()) return -1;
  long lit = 0;
  for (int y = 0; y < image.height(); y += 4)
    for (int x = 0; x < image.width(); x += 4)
      if (qGray(image.pixel(x, y)) > 24) ++lit;
  return double(lit) / double(((image.height() + 3) / 4) * ((image.width() + 3) / 4));
}

struct TwoFiles {
  Rig rig{QStringLiteral("closed-slot-panes")};
  CMainFrame* frame = nullptr;
  void Start() {
    dvrtest::PrepareEngines();
    frame = &rig.Start({0, false, false});
    programrec::StartFileModeWithNoSlotOn(*frame);
    if (::testing::Test::HasFatalFailure()) return;
    // An experiment whose sessions were recorded by cameras 1 and 2.
    programrec::AddExperimentWithSessionsOf(rig.folder, "Slots", {0, 1});
    for (int i = 0; i < 2; ++i) {
      const QString path = programrec::WriteRecording(rig.folder, i == 0 ? "cam1.avi" : "cam2.avi", i);
      std::lock_guard<platform::CriticalSection> guard(EngineOf(i)->EngineLock());
      EngineOf(i)->SetVideoFilePath(path, int32_t(path.size()));
    }
    for (int i = 0; i < 2; ++i) {
      frame->PresentPane(PaneId::kSource[i]);
      frame->PresentPane(PaneId::kVideo[i]);
    }
    Pump();
    dvrtest::ChooseWhenEnabled(*frame, ModeCmd::kVideoFile1);
    dvrtest::ChooseWhenEnabled(*frame, ModeCmd::kVideoFile1 + 1);
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(EngineOf(i)->IsVideoFileLoaded()) << i;
      ASSERT_NE(FileItem(i), nullptr) << i;
      ASSERT_FALSE(FileItem(i)->GetValue().isEmpty()) << i;
      ASSERT_TRUE(FileItem(i)->IsButtonEnabled(2)) << i;
      ASSERT_TRUE(WaitFor([&] { return LitShare(*frame, i) > 0.5; }, 10000)) << "file " << i << " is shown";
    }
  }
  ~TwoFiles() {
    MainExperimentList().ClearExperiments();
    MainExperimentList().SetCurrentExperimentIndex(-1);
    MainExperimentList().SetCurrentOverlayIndex(-1);
    g_pMainFrame = nullptr;
    rig.CloseFrame();
  }
};

TEST(ClosedSlotPanes, ASlotSwitchedOffShowsNoFileInItsPaneNorInItsVideo) {
  TwoFiles t;
  t.Start();
  if (HasFatalFailure()) return;
  dvrtest::ChooseWhenEnabled(*t.frame, ModeCmd::kVideoFile1 + 1);
  ASSERT_FALSE(g_FileSwitches[1].load());
  Pump();
  // A slot not in use has no file section (the slot keeps the path for
  // when it is switched on again).
  ASSERT_NE(g_pPropWndRec[1], nullptr);
  CZQMPropertyGridItem* section = g_pPropWndRec[1]->FindItem(CPropWndRec::kFileCategory);
  ASSERT_NE(section, nullptr);
  EXPECT_TRUE(section->IsHidden()) << "the pane still shows the closed file";
  EXPECT_TRUE(WaitFor([&] { return LitShare(*t.frame, 1) < 0.01; }, 10000)) << LitShare(*t.frame, 1);
  // The other file plays on.
  EXPECT_FALSE(FileItem(0)->GetValue().isEmpty());
  EXPECT_GT(LitShare(*t.frame, 0), 0.5);
}

TEST(ClosedSlotPanes, CloseVideoFilesEmptiesEverySourcePaneAndVideo) {
  TwoFiles t;
  t.Start();
  if (HasFatalFailure()) return;
  Trigger(*t.frame, QStringLiteral("Tools"), QStringLiteral("Close Video Files"));
  EXPECT_EQ(t.rig.log.Count(QStringLiteral("C109")), 2);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(EngineOf(i)->IsVideoFileLoaded());
    ASSERT_NE(FileItem(i), nullptr);
    EXPECT_TRUE(FileItem(i)->GetValue().isEmpty()) << FileItem(i)->GetValue().toStdString();
    EXPECT_FALSE(FileItem(i)->IsButtonEnabled(2));
    EXPECT_TRUE(WaitFor([&] { return LitShare(*t.frame, i) < 0.01; }, 10000)) << LitShare(*t.frame, i);
  }
}

}  // namespace closed_slot_panes
