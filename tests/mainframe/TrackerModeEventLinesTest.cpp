// A tracking event that holds its digital output line active while the
// animal stays in its zone, on the lines demo as a new user starts it:
// switching the tracking off from the Tracker menu puts the line back at
// rest (the lines file shows every change), and switching to another mode
// does the same.
#include <gtest/gtest.h>

#include "DvrRig.h"
#include "EventLineRig.h"
#include "mainframe/MainFrmModeIds.h"
#include "sync/DaqmxDigitalDevice.h"
#include "tracking/TrackingModeState.h"

namespace modelines {

constexpr int kLine = 9;  // "HTO3", active high

}  // namespace modelines

TEST(TrackerModeEventLines, SwitchingTheModeLeavesNoEventLineActive) {
  using namespace dvrtest;
  LiveRig live(QStringLiteral("ModeEventLines"), LiveRig::NewUser{});
  CMainFrame& frame = live.StartDemo("lines");
  ExpectStartsAsANewUser(live.rig.startedWith, DemoFile("lines"));
  ASSERT_TRUE(WaitForFrames());
  ASSERT_TRUE(dvrtest::Engine(0)->IsDigitalDeviceReady());
  mftest::LineFile wire(live.rig.home->Path());
  MainExperimentList().ClearExperiments();
  AddCurrentExperimentIn(live.recordings, "Lines");
  QAction* contour = frame.Actions().Find(ModeCmd::kObjectContour);
  QAction* led = frame.Actions().Find(ModeCmd::kLed);
  ASSERT_TRUE(contour && led);
  struct Step {
    const char* what;
    QAction* command;  // switches from whole-body tracking
    int mode;          // the mode after it
  };
  for (const Step step : {Step{"tracking off", contour, 0}, Step{"to LEDs", led, 2}}) {
    SCOPED_TRACE(step.what);
    PumpFor(300);  // the command states follow the running cameras
    if (frame.GetTrackingState()->GetTrackingMode() != 1) {
      ASSERT_TRUE(contour->isEnabled());
      contour->trigger();
      Pump();
    }
    ASSERT_EQ(frame.GetTrackingState()->GetTrackingMode(), 1)
        << live.rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
    if (dvrtest::Engine(0)->GetTrackEventCount() == 0) mftest::ZoneEventOnLine(*dvrtest::Engine(0), modelines::kLine);
    // The animal is found and stays in the zone: the line goes high.
    ASSERT_TRUE(PumpUntil([&] { return wire.Last(modelines::kLine) == 1; }, 10000)) << wire.Last(modelines::kLine);
    EXPECT_TRUE(GetDaqmxDigitalDevice().IsLineActive(modelines::kLine));
    ASSERT_TRUE(step.command->isEnabled());
    step.command->trigger();
    Pump();
    ASSERT_EQ(frame.GetTrackingState()->GetTrackingMode(), step.mode);
    EXPECT_EQ(wire.Last(modelines::kLine), 0);
    EXPECT_FALSE(GetDaqmxDigitalDevice().IsLineActive(modelines::kLine));
    // No frame of the new mode raises it again.
    PumpFor(1000);
    EXPECT_EQ(wire.Last(modelines::kLine), 0);
  }
  MainExperimentList().ClearExperiments();
  MainExperimentList().SetCurrentExperimentIndex(-1);
}
