// The marks a 3-D calibration draws over a camera's video where it found
// the chessboard: one green ring (radius 4, two pixels thick) on every
// inner corner, nothing in any other colour.
#include <gtest/gtest.h>

#include <QThread>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "MainFrameRig.h"
#include "../calib3d/BoardScene.h"
#include "calib3d/CZyrema.h"
#include "devices/SimBoard.h"
#include "devices/SimDeviceConfig.h"
#include "engine/SourceEngine.h"
#include "panes/PropPanes.h"
#include "platform/TickClock.h"
#include "recording/SourceRecorder.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace calib_board_marks {

using namespace mftest;

double Now() { return platform::PerfCountsToSeconds(platform::PerfCounter()); }

struct Rings {
  int green = 0, other = 0;
  std::vector<cv::Rect> boxes;  // of the green blobs
};

Rings ReadOverlay(SourceEngine* e) {
  cv::Mat overlay;
  {
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    overlay = e->GetWorkspace().overlay.clone();
  }
  Rings r;
  if (overlay.empty() || overlay.type() != CV_8UC4) return r;
  cv::Mat mask(overlay.rows, overlay.cols, CV_8U, cv::Scalar(0));
  for (int y = 0; y < overlay.rows; ++y)
    for (int x = 0; x < overlay.cols; ++x) {
      const cv::Vec4b p = overlay.at<cv::Vec4b>(y, x);
      if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
      if (p[0] == 0 && p[1] == 255 && p[2] == 0) {
        ++r.green;
        mask.at<uint8_t>(y, x) = 255;
      } else {
        ++r.other;
      }
    }
  // The prompt in the top left corner ("Yes"/"No") is left out.
  mask(cv::Rect(0, 0, std::min(100, mask.cols), std::min(68, mask.rows))).setTo(0);
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  for (const auto& c : contours) r.boxes.push_back(cv::boundingRect(c));
  return r;
}

TEST(CalibBoardMarks, EveryCornerOfAFoundBoardIsAGreenRing) {
  SetSourceRecorderFactory(&MakeSourceRecorder);
  InstallSourceEngineFactory();
  Rig rig(QStringLiteral("calib-board-marks"));
  Devices d{2, true, true};
  d.scene = "board";
  // The second camera sees no board: the reference is not taken, and the
  // first camera's marks stay in its video.
  d.cameraLines = [](int i) {
    if (i == 1) return QStringLiteral("scene=dark\n");
    const cv::Vec3d target(1.5 * calibtest::kSquare, 3.0 * calibtest::kSquare, 0);
    return QStringLiteral(
               "board=7x4\nsquare=24.88\nmatrix=800,800,320,240\ndistortion=0,0,0,0\n"
               "position=%1,%2,520\ntarget=%1,%2,0\nposes=2\nspread=0.3\nhold=%3\n")
        .arg(target[0])
        .arg(target[1])
        .arg(testsupport::WaitScale() > 1 ? 3.6 : 1.2);
  };
  InstallDevices(d, rig.folder);
  const devices::SimBoardDesc board = devices::LoadSimDeviceConfig().cameras[0].board;
  ASSERT_TRUE(board.enabled);
  CMainFrame& f = rig.StartInstalled();
  ASSERT_TRUE(CreateAndActivate(f));
  f.PresentPane(PaneId::k3DProperties);
  Pump();
  CZyrema* z = GetZyrema();
  ASSERT_NE(z, nullptr);
  z->SetCalibrationType(0);
  z->SetSnapshotCount(4);
  z->SetPairwiseCalibration(false);
  z->SetReferenceDelay(600);
  z->SetSnapshotDelay(600);
  ASSERT_TRUE(z->CreateCalibrationFile(rig.folder + QStringLiteral("/marks.kcf")));
  ASSERT_TRUE(f.StartCalibration());
  ASSERT_TRUE(z->IsReferenceStep());

  // One reference tick early in the board's turn at its reference position.
  ASSERT_TRUE(WaitFor(
      [&] {
        const double t = Now();
        const double phase = t / board.hold - std::floor(t / board.hold);
        return devices::SimBoardPositionAt(board, t) == 0 && phase < 0.35;
      },
      30000));
  f.StepCalibration();
  f.KillFrameTimer(FrameTimer::kCalibration);

  SourceEngine* camera = EngineOf(0);
  ASSERT_NE(camera, nullptr);
  Rings r;
  ASSERT_TRUE(WaitFor(
      [&] {
        r = ReadOverlay(camera);
        return r.boxes.size() >= 28;
      },
      10000))
      << r.boxes.size() << " green marks";
  EXPECT_EQ(r.other, 0) << "pixels of another colour than the rings' green";
  EXPECT_EQ(r.boxes.size(), 28u) << "one ring on each of the 7 x 4 inner corners";
  for (const cv::Rect& b : r.boxes) {
    // Radius 4 with a line two pixels wide: about 11 pixels across.
    EXPECT_GE(b.width, 9) << b;
    EXPECT_LE(b.width, 12) << b;
    EXPECT_GE(b.height, 9) << b;
    EXPECT_LE(b.height, 12) << b;
  }
  g_pPropWndZyrema->OnStartStopCalibration();
  z->WaitIdle();
  f.KillFrameTimer(FrameTimer::kCalibration);
  rig.CloseFrame();
  SetSourceRecorderFactory(nullptr);
  SetVideoSourceEngineFactory(nullptr);
}

}  // namespace calib_board_marks
