// The camera initialisation at start and Tools > Reset Cameras wait for
// the cameras as long as they need: simulated cameras that are back at once
// from their soft reset start at once; cameras that stay busy after it are
// waited for. The waits are the program's own, with nothing installed by
// the test. Test mode (cameras but no I/O card, or a card without the
// acquisition system's clock) runs the cameras on their own: nothing would
// trigger them; with the card's clock they expose on its trigger pulses.
// Either way at the rate the program set.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "DvrRig.h"
#include "devices/firegrab/FGCamera.h"

using namespace dvrtest;

namespace {

// The cameras deliver frames (again) after `from`.
bool FramesAgain(int32_t from0, int32_t from1) {
  return PumpUntil([&] { return FramesOf(Engine(0)) > from0 + 3 && FramesOf(Engine(1)) > from1 + 3; });
}

}  // namespace

TEST(CameraReadiness, TheStartAndResetCamerasWaitAsLongAsTheCamerasNeed) {
  struct Case {
    const char* name;
    const char* settle;  // each camera's busy time after a soft reset
    // The least the start's camera initialisation and Reset Cameras take, ms.
    qint64 atLeast;
  };
  // Without the cameras' word the waits are 5 s in each camera's reset, 1 s
  // after it and 5 s at the end: 17 s for two cameras, whatever they say.
  // Ending before that shows the waits followed the cameras; the bound is
  // that and no tighter, so a loaded machine does not fail the test.
  constexpr qint64 kFixedWaits = 17000;
  const Case cases[] = {
      {"back at once", "settle=0", 0},
      {"busy 1.5 s after a reset", "settle=1500", 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiveRig live(QStringLiteral("CameraReadiness"), 0);
    PrepareEngines();
    Devices d;
    d.cameraLines = [&](int) { return QString::fromLatin1(c.settle); };
    InstallDevices(d, live.rig.folder);
    CMainFrame& frame = live.rig.StartInstalled();
    ASSERT_TRUE(frame.Create());
    frame.show();
    QElapsedTimer start;
    start.start();
    frame.OnActivate();
    ASSERT_TRUE(PumpUntil([&] { return !frame.IsInitializingCameras(); }, 60000));
    const qint64 started = start.elapsed();
    EXPECT_GE(started, c.atLeast);
    EXPECT_LT(started, kFixedWaits - 1000);
    ASSERT_TRUE(FramesAgain(0, 0));
    EXPECT_EQ(live.rig.log.Count(QStringLiteral("C110")), 2);

    // Tools > Reset Cameras follows the same rule.
    QElapsedTimer reset;
    reset.start();
    ASSERT_NO_FATAL_FAILURE(Trigger(frame, QStringLiteral("Tools"), QStringLiteral("Reset Cameras")));
    const qint64 took = reset.elapsed();
    EXPECT_GE(took, c.atLeast);
    EXPECT_LT(took, kFixedWaits - 1000);
    EXPECT_EQ(live.rig.log.Count(QStringLiteral("C110")), 4);
    for (int node = 0; node < 2; ++node) {
      firegrab::SimDeviceStats st;
      ASSERT_TRUE(firegrab::GetSimDeviceStats(node, &st));
      EXPECT_EQ(st.softResets, 2u) << node;
    }
    // The counters may start again from 0 after the reset.
    ASSERT_TRUE(FramesAgain(FramesOf(Engine(0)), FramesOf(Engine(1))));
    live.rig.CloseFrame();
  }
}

TEST(CameraReadiness, InTestModeTheCamerasRunOnTheirOwnAndWithTheClockOnItsTrigger) {
  struct Case {
    const char* name;
    bool card, clock;
    std::vector<int> answers;  // the hardware check's questions
    bool testMode;
  };
  const Case cases[] = {
      {"card and clock", true, true, {}, false},
      {"no card, test mode", false, true, {platform::IDYES}, true},
      {"card without clock, test mode", true, false, {platform::IDOK, platform::IDYES}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiveRig live(QStringLiteral("TestModeCameras"), 0);
    PrepareEngines();
    Devices d;
    d.card = c.card;
    d.clock = c.clock;
    for (int a : c.answers) live.rig.boxes.Answer(a);
    InstallDevices(d, live.rig.folder);
    CMainFrame& frame = live.rig.StartInstalled();
    ASSERT_EQ(frame.IsTestMode(), c.testMode);
    ASSERT_TRUE(frame.Create());
    frame.show();
    frame.OnActivate();
    ASSERT_TRUE(PumpUntil([&] { return !frame.IsInitializingCameras(); }, 60000));
    ASSERT_TRUE(WaitForFrames());
    for (int node = 0; node < 2; ++node) {
      firegrab::SimDeviceStats st;
      ASSERT_TRUE(firegrab::GetSimDeviceStats(node, &st));
      EXPECT_TRUE(st.running) << node;
      EXPECT_EQ(st.triggered, !c.testMode) << node;
      // At the rate the program set: on their own by their packets and
      // shutter, triggered by the pulses of the acquisition system.
      EXPECT_NEAR(st.rate, 30.0, 0.01) << node;
    }
    // The video goes on: each camera's frames keep reaching its engine.
    const int32_t from0 = FramesOf(Engine(0)), from1 = FramesOf(Engine(1));
    EXPECT_TRUE(PumpUntil([&] { return FramesOf(Engine(0)) > from0 + 10 && FramesOf(Engine(1)) > from1 + 10; }));
    live.rig.CloseFrame();
  }
}
