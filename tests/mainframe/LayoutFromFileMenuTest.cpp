// Window > Layout > "Load Layout From File..." from the menu of the running
// frame over two simulated cameras: the file dialog answered as a user
// does, a missing file refused with C912 and nothing rebuilt, a saved
// layout applied with the video panes showing the cameras again.
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "DvrRig.h"
#include "support/AnswerFileDialog.h"
#include "display/ui/CVideoPane.h"
#include "display/ui/CVideoView.h"

using namespace dvrtest;

namespace layoutfrommenu {

// Chooses `path` in the next file dialog that opens.
void AnswerFileDialog(const QString& path) { testsupport::AnswerNextFileDialog(path); }

CVideoView* ViewOf(CMainFrame& frame, int slot) {
  auto* pane = dynamic_cast<CVideoPane*>(frame.FindPane(PaneId::kVideo[slot]));
  return pane ? pane->View() : nullptr;
}

// Both video panes show their camera: a view with its arena, sized, over a
// camera whose frames keep coming.
bool VideoShown(CMainFrame& frame) {
  for (int i = 0; i < 2; ++i) {
    CVideoView* v = ViewOf(frame, i);
    if (!v || !v->Arena() || v->DisplayWidth() <= 0) {
      ADD_FAILURE() << "view " << i << (frame.FindPane(PaneId::kVideo[i]) ? " pane" : " no pane") << (v ? "" : " missing") << (v && !v->Arena() ? " without arena" : "")
                    << (v ? " width " + std::to_string(v->DisplayWidth()) : std::string());
      return false;
    }
  }
  const int before = FramesOf(Engine(0));
  return PumpUntil([&] { return FramesOf(Engine(0)) > before + 5; }, 5000);
}

TEST(LayoutFromFileMenu, AMissingFileGivesC912AndASavedLayoutShowsTheCamerasAgain) {
  // Two cameras, no I/O card (the test mode question answered Yes); the
  // frame shown before its first activation, as the program does.
  LiveRig live(QStringLiteral("LayoutFromFileMenu"), 3);
  PrepareEngines();
  Devices devices;
  devices.card = false;
  live.rig.boxes.Answer(platform::IDYES);
  InstallDevices(devices, live.rig.folder);
  // A first start switches both cameras on: the default layout holds their
  // video panes.
  CMainFrame& frame = live.rig.StartInstalled();
  ASSERT_TRUE(frame.Create());
  frame.resize(1600, 1000);
  frame.show();
  (void)QTest::qWaitForWindowExposed(&frame);
  frame.OnActivate();
  Pump();
  ASSERT_TRUE(WaitForFrames());
  ASSERT_TRUE(VideoShown(frame));
  const QString saved = live.rig.folder + QStringLiteral("/saved-layout.xml");
  ASSERT_TRUE(frame.SaveGUIStateToFile(saved));
  live.rig.boxes.Clear();

  const QString missing = live.rig.folder + QStringLiteral("/no-such-layout.xml");
  CZorvPane* paneBefore = frame.FindPane(PaneId::kVideo[0]);
  AnswerFileDialog(missing);
  Trigger(frame, QStringLiteral("Window"), QStringLiteral("Load Layout From File..."));
  EXPECT_EQ(live.rig.boxes.Texts(), QStringList{QStringLiteral("C912 Saved layout does not exist!")});
  EXPECT_EQ(live.rig.log.Messages(QStringLiteral("C912")), QStringList{QStringLiteral("Saved layout does not exist")});
  EXPECT_EQ(frame.FindPane(PaneId::kVideo[0]), paneBefore) << "nothing is rebuilt for a missing file";

  live.rig.boxes.Clear();
  AnswerFileDialog(saved);
  Trigger(frame, QStringLiteral("Window"), QStringLiteral("Load Layout From File..."));
  Pump();
  EXPECT_EQ(live.rig.boxes.Count(), 0) << live.rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C913")), 0);
  EXPECT_TRUE(VideoShown(frame)) << "the video panes of the loaded layout show the cameras";
}

}  // namespace layoutfrommenu
