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

#include <mutex>
#include <string>

#include "../calib3d/BoardScene.h"
#include "UserSteps.h"
#include "calib3d/CMetr3D.h"
#include "calib3d/CZyrema.h"
#include "engine/Calib3DBridge.h"
#include "engine/SourceEngine.h"
#include "panes/PropPanes.h"
#include "panes/ZQMButtonItems.h"
#include "support/AnswerFileDialog.h"
#include "tracking/ZQM_OneRat.h"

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

// docs/3d-tracking.md, step 6, before anything records: LEDs 1 and 3 ticked
// in Tracking 1, both cameras hand the LEDs they tracked in every frame to
// the calibrated pair, which reconstructs them live. Each camera's point of
// an LED is the LED where its engine tracked it, measured from the bottom
// of the frame; an LED not ticked is no point of either camera.
TEST_F(Demo3DLeds, EveryFrameHandsTheTrackedLedsToTheLiveReconstruction) {
  ASSERT_NO_FATAL_FAILURE(Start("3d-leds"));
  ExpectStartedAsANewUserOnTheDemo();
  ASSERT_NO_FATAL_FAILURE(AddExperiment(*frame_, QStringLiteral("LEDs live")));
  ASSERT_NO_FATAL_FAILURE(Trigger(*frame_, QStringLiteral("Tracker"), QStringLiteral("LED")));
  frame_->PresentPane(PaneId::kTracking[0]);
  Pump();
  CPropWndTracker* first = g_pPropWndTracker[0];
  ASSERT_NE(first, nullptr);
  for (int j : {0, 2}) {
    auto* led = dynamic_cast<CZQMCustomColorCheckBoxButtonItem*>(first->FindItem(CPropWndTracker::Id(4, j, 857)));
    ASSERT_NE(led, nullptr) << j;
    led->SetCheck(true);
    Pump();
  }
  CZyrema* z = GetZyrema();
  CMetr3D* metr = GetMetr3D();
  ASSERT_TRUE(z && metr);
  // The demo's cameras as a run calibrates them.
  calibtest::SetExactCalibration(*z, calibtest::FrontCameras(2));
  z->SetCalibrated(true);
  z->PreparePoses();
  ASSERT_TRUE(metr->IsReconstructionOn());

  struct Seen {
    int found = 0;  // LEDs found whose point is where they were tracked
    bool wrong = false;
    std::string what;
  };
  // Read under the engine's lock, which its frame thread holds from the
  // tracking of a frame to the hand-over of its points.
  const auto look = [metr](int camera) {
    Seen s;
    SourceEngine* e = Engine(camera);
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    platform::CSLock hold(metr->Lock());
    const ZQM_OneRat* rat = e->GetTrackedAnimal();
    const float height = float(e->GetFrameHeight());
    for (int j = 0; j < 3; ++j) {
      const ZQM_LED& led = rat->leds[size_t(j)];
      const CMetr3D::CameraPoint& p = metr->GetCameraPoint(camera, j);
      const std::string at = "camera " + std::to_string(camera) + " LED " + std::to_string(j) + ": ";
      if ((p.valid != 0) != (j != 1) || led.active != (j != 1)) {
        s.wrong = true;
        s.what = at + "valid " + std::to_string(p.valid) + ", active " + std::to_string(led.active);
      } else if (led.active && led.found) {
        if (p.x == led.full.x && p.y == height - led.full.y && p.x > 0.0f) {
          ++s.found;
        } else {
          s.wrong = true;
          s.what = at + "point (" + std::to_string(p.x) + ", " + std::to_string(p.y) + "), tracked (" +
                   std::to_string(led.full.x) + ", " + std::to_string(height - led.full.y) + ")";
        }
      } else if (p.x != 0.0f || p.y != 0.0f) {
        s.wrong = true;
        s.what = at + "a point for an LED not found";
      }
    }
    return s;
  };
  Seen a, b;
  ASSERT_TRUE(PumpUntil([&] {
    a = look(0);
    b = look(1);
    return !a.wrong && !b.wrong && a.found == 2 && b.found == 2;
  }, 20000)) << a.found << " " << a.what << " | " << b.found << " " << b.what;
  for (int k = 0; k < 5; ++k) {
    PumpFor(100);
    a = look(0);
    b = look(1);
    EXPECT_FALSE(a.wrong) << a.what;
    EXPECT_FALSE(b.wrong) << b.what;
  }
  // The pair reconstructs both ticked LEDs from those points.
  EXPECT_TRUE(PumpUntil([&] {
    platform::CSLock hold(metr->Lock());
    return metr->GetOutputPoint(0).valid && metr->GetOutputPoint(2).valid;
  }, 20000));
  z->SetCalibrated(false);
}

}  // namespace demo_pages_test
