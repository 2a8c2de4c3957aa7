// The live 3-D reconstruction of a recording: three simulated LED cameras
// recorded by the program's recorders, their engines queueing each frame's
// LED points, the frame's synchronisation thread matching the cameras'
// frames: one DV3 line and one 3-D frame notice (WM_USER+21) per matched
// frame.
#include <gtest/gtest.h>

#include <QEvent>
#include <set>

#include "Dv3Rig.h"
#include "../calib3d/BoardScene.h"
#include "calib3d/CMetr3D.h"
#include "calib3d/CZyrema.h"
#include "engine/Calib3DBridge.h"
#include "platform/PostMessage.h"
#include "tracking/TrackingModeState.h"

using namespace dvrtest;

namespace {

// Counts the 3-D frame notices the frame receives.
class NoticeCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* e) override {
    if (platform::IsPostedMessage(e) &&
        static_cast<platform::PostedMessageEvent*>(e)->Message() == kFrame3DDoneMessage)
      ++count;
    return false;
  }
  int count = 0;
};

TEST(LiveReconstruction, ThreeLedCamerasWriteOneDv3LineAndOneNoticePerMatchedFrame) {
  LiveRig live(QStringLiteral("recon-live"), 0);
  CMainFrame& f = StartLedCameras(live, 3);
  if (HasFailure()) return;

  // Three calibrated cameras, all LEDs taking part.
  CZyrema* z = GetZyrema();
  CMetr3D* metr = GetMetr3D();
  Calib3DBridge* bridge = GetCalibration3D();
  ASSERT_TRUE(z && metr && bridge);
  const std::vector<calibtest::Camera> cams = calibtest::FrontCameras(3);
  calibtest::SetExactCalibration(*z, cams);
  for (int c = 0; c < 3; ++c)
    for (int j = 0; j < 3; ++j) metr->SetTargetEnabled(c, j, true);
  z->SetCalibrated(true);
  z->PreparePoses();
  ASSERT_TRUE(metr->IsReconstructionOn());
  ASSERT_TRUE(metr->GetRecordDv3());

  NoticeCounter notices;
  f.installEventFilter(&notices);
  TrackingModeState* t = f.GetTrackingState();
  // The frame's Record makes the queues for LED tracking and opens the DV3
  // file under the recording's name. Tracking then pauses until every
  // camera records, so that every 3-D frame is one of the recording's.
  t->SetTrackingMode(2);
  f.OnDvrRecord();
  t->SetTrackingMode(0);
  ASSERT_TRUE(metr->IsFileOpen());
  const QString dv3 = metr->GetFileName();
  ASSERT_TRUE(PumpUntil([] {
    for (int i = 0; i < 3; ++i)
      if (!Engine(i)->IsRecordingActive()) return false;
    return true;
  }));
  // Frames tracked as the recordings started may still be matched, and
  // those matched once every camera records are lines of the file: the
  // notices and lines are counted from a moment neither has come for a while.
  const auto linesIn = [&dv3] {
    QFile written(dv3);
    return written.open(QIODevice::ReadOnly) ? int(written.readAll().count('\n')) : -1;
  };
  int before = -1, linesBefore = -1;
  for (int k = 0; k < 50; ++k) {
    PumpFor(testsupport::ScaledWaitMs(300));
    if (notices.count == before && linesIn() == linesBefore) break;
    before = notices.count;
    linesBefore = linesIn();
  }
  ASSERT_GE(linesBefore, 0);
  t->SetTrackingMode(2);
  ASSERT_TRUE(PumpUntil([&] { return notices.count - before >= 20; }, 30000));
  t->SetTrackingMode(0);
  PumpFor(500);  // the last queued frames are matched
  f.OnDvrStop();
  // Stopped: the file is closed.
  EXPECT_FALSE(metr->IsFileOpen());
  ASSERT_TRUE(PumpUntil([] { return Finalised(0) && Finalised(1) && Finalised(2); }));

  QFile out(dv3);
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = out.readAll().split('\n');
  std::vector<int> numbers;
  for (const QByteArray& line : lines) {
    if (line.isEmpty()) continue;
    ASSERT_TRUE(line.endsWith('\r')) << line.toStdString();
    // Frame number, time, then x, y, z and the valid flag of 3 LEDs.
    ASSERT_EQ(line.count(','), 1 + 3 * 4) << line.toStdString();
    numbers.push_back(line.left(line.indexOf(',')).toInt());
  }
  EXPECT_GE(numbers.size(), 20u);
  // The notice of a frame follows its line: the last ones, posted as the
  // file closed, are given the time to arrive.
  PumpUntil([&] { return notices.count - before >= int(numbers.size()); }, 2000);
  PumpFor(100);
  f.removeEventFilter(&notices);
  EXPECT_EQ(int(numbers.size()) - linesBefore, notices.count - before);
  // One line per matched frame: each frame number once, in order.
  for (size_t i = 1; i < numbers.size(); ++i) EXPECT_LT(numbers[i - 1], numbers[i]) << i;
  z->SetCalibrated(false);
}

}  // namespace
