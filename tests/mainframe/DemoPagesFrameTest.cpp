// The demos' guide pages through the real frame, started as scripts/run
// DEMO starts the program for a new user: a fresh home, no profile value,
// the shipped devices file of the demo (scripts/demo-DEMO.ini). What the
// walks through the pages found: an LED ticked in the first camera's
// tracking pane was followed by the second camera too but reconstructed by
// neither, and the 3-D pane's calibration files typed without their
// extension were written, and looked for, without it.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "../calib3d/BoardScene.h"
#include "UserSteps.h"
#include "calib3d/CMetr3D.h"
#include "calib3d/CZyrema.h"
#include "engine/Calib3DBridge.h"
#include "panes/PropPanes.h"
#include "panes/ZQMButtonItems.h"
#include "support/AnswerFileDialog.h"

namespace demo_pages_test {
using namespace usersteps;

// The program on the demo's shipped devices file, as scripts/run DEMO starts
// it for a new user, both cameras delivering frames.
class DemoPage : public ::testing::Test {
 protected:
  void Start(const char* demo) {
    demo_ = demo;
    rig_ = std::make_unique<Rig>(QStringLiteral("demo-page-%1").arg(QLatin1String(demo)));
    rig_->BecomeNewUser();
    InstallDemo(demo);
    frame_ = &StartAsTheApplication(*rig_, 0);
    ASSERT_TRUE(WaitForFrames());
    MainExperimentList().ClearExperiments();
  }
  void TearDown() override {
    if (rig_) CloseTheProgram(*rig_);
    rig_.reset();
  }
  // Where a new user starts: nothing in the home folder or the profile, the
  // demo's own devices file. A rig that built a devices file of its own, or
  // left a profile value behind, fails here.
  void ExpectStartedAsANewUserOnTheDemo() const {
    ExpectStartsAsANewUser(rig_->startedWith, DemoFile(demo_));
  }
  const char* demo_ = "";
  std::unique_ptr<Rig> rig_;
  CMainFrame* frame_ = nullptr;
};

using Demo3DLeds = DemoPage;
using Demo3DCalibration = DemoPage;

// docs/3d-tracking.md, step 6: LED 1 ticked in Tracking 1 is tracked by both
// cameras, and both see it for the 3-D reconstruction: the calibrated pair
// reconstructs it (a target seen by one camera only is never reconstructed,
// and the recording's DV3 file held no coordinates).
TEST_F(Demo3DLeds, AnLedTickedInTheFirstPaneIsReconstructedFromBothCameras) {
  ASSERT_NO_FATAL_FAILURE(Start("3d-leds"));
  ExpectStartedAsANewUserOnTheDemo();
  ASSERT_NO_FATAL_FAILURE(AddExperiment(*frame_, QStringLiteral("LEDs in 3D")));
  ASSERT_NO_FATAL_FAILURE(Trigger(*frame_, QStringLiteral("Tracker"), QStringLiteral("LED")));
  frame_->PresentPane(PaneId::kTracking[0]);
  frame_->PresentPane(PaneId::kTracking[1]);
  Pump();
  CPropWndTracker* first = g_pPropWndTracker[0];
  ASSERT_NE(first, nullptr);
  CMetr3D* metr = GetMetr3D();
  ASSERT_NE(metr, nullptr);
  EXPECT_EQ(metr->CountEnabledTargets(), 0);
  auto* led1 = dynamic_cast<CZQMCustomColorCheckBoxButtonItem*>(first->FindItem(CPropWndTracker::Id(4, 0, 857)));
  ASSERT_NE(led1, nullptr);
  // The row's check box clicked.
  led1->SetCheck(true);
  Pump();
  ASSERT_TRUE(Engine(0)->GetLedActive(0));
  ASSERT_TRUE(Engine(1)->GetLedActive(0));
  EXPECT_TRUE(metr->GetCameraTargetFlag(0, 0));
  EXPECT_TRUE(metr->GetCameraTargetFlag(1, 0));
  EXPECT_TRUE(metr->IsTargetEnabled(0));
  EXPECT_EQ(metr->CountEnabledTargets(), 1);
  // Unticked again: neither camera reconstructs it any more.
  led1->SetCheck(false);
  Pump();
  EXPECT_FALSE(metr->GetCameraTargetFlag(1, 0));
  EXPECT_EQ(metr->CountEnabledTargets(), 0);
}

// docs/3d-tracking.md, steps 3 and 5: the calibration file named "room" in
// the 3-D pane's dialogs is the file room.kcf, saved so and loaded so.
TEST_F(Demo3DCalibration, ACalibrationFileNamedWithoutItsExtensionIsAKcfFile) {
  ASSERT_NO_FATAL_FAILURE(Start("3d-calibration"));
  ExpectStartedAsANewUserOnTheDemo();
  frame_->PresentPane(PaneId::k3DProperties);
  Pump();
  ASSERT_NE(g_pPropWndZyrema, nullptr);
  CZyrema* z = GetZyrema();
  ASSERT_NE(z, nullptr);
  // The demo's cameras as a run calibrates them (their own lenses and poses).
  calibtest::SetExactCalibration(*z, calibtest::FrontCameras(2));
  z->SetCalibrated(true);
  const QString folder = rig_->folder + QStringLiteral("/kcf");
  QDir().mkpath(folder);
  testsupport::AnswerNextFileDialog(folder + QStringLiteral("/room"));
  g_pPropWndZyrema->OnSaveCalibrationFile();
  ASSERT_TRUE(PumpUntil([&] { return QFileInfo(folder + QStringLiteral("/room.kcf")).size() > 26; }, 20000))
      << QDir(folder).entryList(QDir::Files).join(QLatin1Char(',')).toStdString();
  EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/room")));

  z->ReleaseCalibrationData();
  z->Reset(640, 480);
  ASSERT_FALSE(z->IsCalibrated());
  testsupport::AnswerNextFileDialog(folder + QStringLiteral("/room"));
  g_pPropWndZyrema->OnLoadCalibrationFile();
  ASSERT_TRUE(PumpUntil([&] { return z->IsCalibrated(); }, 20000));
  EXPECT_EQ(z->GetFileName(), folder + QStringLiteral("/room.kcf"));
}

}  // namespace demo_pages_test
