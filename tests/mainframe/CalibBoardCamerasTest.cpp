// A calibration run through the engines: two simulated cameras of the
// devices file show a chessboard moved through its positions, the frame's
// step ticks ask the engines for snapshots, the engines' frame threads hand
// their frames to the manager, and the run ends with its finish message and
// a calibration file that loads back what the run computed.
#include <gtest/gtest.h>

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <cmath>

#include "MainFrameRig.h"
#include "../calib3d/BoardScene.h"
#include "calib3d/CZyrema.h"
#include "engine/Calib3DBridge.h"
#include "mainframe/SoundCuePlayer.h"
#include "panes/PropPanes.h"
#include "devices/SimBoard.h"
#include "devices/SimDeviceConfig.h"
#include "engine/SourceEngine.h"
#include "video/VideoSourceTable.h"
#include "platform/TickClock.h"

using namespace mftest;

namespace {

double Now() { return platform::PerfCountsToSeconds(platform::PerfCounter()); }

// Two board cameras in front of the board's reference position (the
// calibration tests' camera placement) and the I/O card with its clock.
devices::SimBoardDesc InstallBoardDevices(const QString& folder, double hold) {
  Devices d{2, true, true};
  d.scene = "board";
  d.cameraLines = [hold](int i) {
    const cv::Vec3d target(1.5 * calibtest::kSquare, 3.0 * calibtest::kSquare, 0);
    const cv::Vec3d position = target + cv::Vec3d(i == 0 ? -40 : 40, i == 0 ? -180 : 180, 520);
    return QStringLiteral(
               "board=7x4\nsquare=24.88\nmatrix=800,800,320,240\ndistortion=-0.1,0,0,0\n"
               "position=%1,%2,%3\ntarget=%4,%5,0\nposes=12\nspread=1\nhold=%6\n")
        .arg(position[0])
        .arg(position[1])
        .arg(position[2])
        .arg(target[0])
        .arg(target[1])
        .arg(hold);
  };
  InstallDevices(d, folder);
  const devices::SimDeviceConfig cfg = devices::LoadSimDeviceConfig();
  EXPECT_EQ(cfg.cameras.size(), 2u);
  return cfg.cameras.empty() ? devices::SimBoardDesc{} : cfg.cameras[0].board;
}

struct BoardCameras : ::testing::Test {
  void SetUp() override { InstallSourceEngineFactory(); }
  Rig rig{QStringLiteral("calib-board-cameras")};
};

TEST_F(BoardCameras, ARunThroughTheEnginesEndsWellAndItsFileLoadsBackTheSameMatrices) {
  const devices::SimBoardDesc board = InstallBoardDevices(rig.folder, 0.8);
  CMainFrame& f = rig.StartInstalled();
  ASSERT_TRUE(f.Create());
  g_pMainFrame = &f;
  f.show();
  f.OnActivate();
  Pump();
  WaitForCameraInitialisation(f);
  ASSERT_FALSE(f.IsInitializingCameras());
  ASSERT_EQ(g_SourceMode.load(), int(ZQM_VIDEO_SRC_CAMERAS));
  ASSERT_TRUE(g_CameraSwitches[0].load() && g_CameraSwitches[1].load());

  CZyrema* z = GetZyrema();
  ASSERT_NE(z, nullptr);
  z->SetCalibrationType(0);
  z->SetSnapshotCount(10);
  z->SetPairwiseCalibration(true);
  // The test ticks; the frame's own step timer never comes due.
  z->SetReferenceDelay(600);
  z->SetSnapshotDelay(600);
  const QString path = rig.folder + QStringLiteral("/board.kcf");
  ASSERT_TRUE(z->CreateCalibrationFile(path));
  LogWatch log;
  ASSERT_TRUE(f.StartCalibration());

  // One tick per board position, early in its time on screen: the
  // reference step waits for the reference position, the other steps take
  // each new position once.
  int lastTicked = -2;
  double lastTickTime = 0.0;
  const auto ended = [&] {
    return log.Count(QStringLiteral("C203")) + log.Count(QStringLiteral("C204")) +
               log.Count(QStringLiteral("C218")) >
           0;
  };
  for (int ticks = 0; ticks < 200 && !ended(); ++ticks) {
    const bool wantsReference = z->IsReferenceStep();
    ASSERT_TRUE(WaitFor(
        [&] {
          const double t = Now();
          const int p = devices::SimBoardPositionAt(board, t);
          const double phase = t / board.hold - std::floor(t / board.hold);
          // A reference retried waits for the reference position's next turn.
          const bool fresh = wantsReference ? p == 0 && t - lastTickTime > board.hold : p != lastTicked;
          return p >= 0 && fresh && phase < 0.25 && (!wantsReference || p == 0);
        },
        30000));
    lastTickTime = Now();
    lastTicked = devices::SimBoardPositionAt(board, lastTickTime);
    f.StepCalibration();
    f.KillFrameTimer(FrameTimer::kCalibration);
    // The engines answer on their next frames; the workers and the
    // intrinsic calibration follow.
    WaitFor([&] { return ended(); }, int(board.hold * 500));
    f.KillFrameTimer(FrameTimer::kCalibration);
  }
  ASSERT_EQ(log.Count(QStringLiteral("C203")), 1) << log.Codes().join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(z->IsCalibrated());
  EXPECT_TRUE(z->IsPairwiseCalibrated());
  EXPECT_FALSE(f.IsCalibrationRunning());
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    const cv::Matx33d& K = z->GetCameraMatrix(c);
    // The board scene's camera: fx = fy = 800, centre (320, 240).
    EXPECT_NEAR(K(0, 0), 800.0, 16.0);
    EXPECT_NEAR(K(1, 1), 800.0, 16.0);
    EXPECT_NEAR(K(0, 2), 320.0, 5.0);
    EXPECT_NEAR(K(1, 2), 240.0, 5.0);
    EXPECT_LT(z->GetAverageError(c), 0.5);
    EXPECT_EQ(z->GetExtrinsics(c).rows, 11);  // the reference and 10 snapshots
  }
  ASSERT_TRUE(z->IsPairValid(0));

  // The file written by the run holds exactly the run's results.
  ASSERT_TRUE(QFile::exists(path));
  EXPECT_FALSE(QFile::exists(path + QStringLiteral(".tmp")));
  CZyrema loaded(640, 480);
  ASSERT_EQ(loaded.LoadCalibrationFile(path), 1);
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(loaded.GetCameraMatrix(c), z->GetCameraMatrix(c));
    EXPECT_EQ(loaded.GetDistortion(c), z->GetDistortion(c));
    ASSERT_EQ(loaded.GetExtrinsics(c).size(), z->GetExtrinsics(c).size());
    EXPECT_EQ(cv::norm(loaded.GetExtrinsics(c), z->GetExtrinsics(c), cv::NORM_INF), 0.0);
  }
  ASSERT_TRUE(loaded.IsPairValid(0));
  EXPECT_EQ(loaded.GetPairMatrix(0), z->GetPairMatrix(0));
  z->CloseCalibrationFile();
}

// Ticks the step timer once for every new board position, as the existing
// run does, until `done` holds (at most 200 ticks).
template <class Done>
void TickBoardPositions(CMainFrame& f, const devices::SimBoardDesc& board, Done done) {
  CZyrema* z = GetZyrema();
  int lastTicked = -2;
  double lastTickTime = 0.0;
  for (int ticks = 0; ticks < 200 && !done(); ++ticks) {
    const bool wantsReference = z->IsReferenceStep();
    ASSERT_TRUE(WaitFor(
        [&] {
          const double t = Now();
          const int p = devices::SimBoardPositionAt(board, t);
          const double phase = t / board.hold - std::floor(t / board.hold);
          const bool fresh = wantsReference ? p == 0 && t - lastTickTime > board.hold : p != lastTicked;
          return p >= 0 && fresh && phase < 0.25 && (!wantsReference || p == 0);
        },
        30000));
    lastTickTime = Now();
    lastTicked = devices::SimBoardPositionAt(board, lastTickTime);
    f.StepCalibration();
    f.KillFrameTimer(FrameTimer::kCalibration);
    WaitFor(done, int(board.hold * 500));
    f.KillFrameTimer(FrameTimer::kCalibration);
  }
}

qint64 FileSize(const QString& path) { return QFileInfo(path).size(); }

// A short 440 Hz tone as a 16-bit mono WAV file.
void WriteToneWav(const QString& path) {
  const int rate = 22050, samples = rate / 10;
  QByteArray data;
  for (int i = 0; i < samples; ++i) {
    const int16_t v = int16_t(8000.0 * std::sin(2.0 * M_PI * 440.0 * i / rate));
    data.append(reinterpret_cast<const char*>(&v), 2);
  }
  auto u32 = [](QByteArray& b, uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](QByteArray& b, uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); };
  QByteArray w("RIFF");
  u32(w, uint32_t(36 + data.size()));
  w += "WAVEfmt ";
  u32(w, 16);
  u16(w, 1);
  u16(w, 1);
  u32(w, uint32_t(rate));
  u32(w, uint32_t(rate * 2));
  u16(w, 2);
  u16(w, 16);
  w += "data";
  u32(w, uint32_t(data.size()));
  w += data;
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(w);
}

// The user stops the run from the 3-D pane while the intrinsic calibration
// writes the run's file, and the step timer comes due at once: the run ends
// as stopped (C205), never as failed, and leaves no file behind.
TEST_F(BoardCameras, StopWhileTheIntrinsicCalibrationWritesEndsTheRunAsStopped) {
  const devices::SimBoardDesc board = InstallBoardDevices(rig.folder, 0.8);
  CMainFrame& f = rig.StartInstalled();
  ASSERT_TRUE(CreateAndActivate(f));
  ASSERT_EQ(g_SourceMode.load(), int(ZQM_VIDEO_SRC_CAMERAS));
  f.PresentPane(PaneId::k3DProperties);
  Pump();
  ASSERT_NE(g_pPropWndZyrema, nullptr);

  CZyrema* z = GetZyrema();
  ASSERT_NE(z, nullptr);
  z->SetCalibrationType(0);
  z->SetSnapshotCount(4);
  z->SetPairwiseCalibration(true);
  z->SetReferenceDelay(600);
  z->SetSnapshotDelay(600);
  // The cue of an accepted snapshot is a sound file beside the program;
  // the other cues have none and beep.
  Calib3DBridge* bridge = GetCalibration3D();
  ASSERT_NE(bridge, nullptr);
  const QString sounds = bridge->soundsFolder;
  ASSERT_FALSE(sounds.isEmpty());
  const QString good = sounds + QStringLiteral("GoodCalibFrame.wav");
  const bool hadSounds = QDir(sounds).exists();
  ASSERT_TRUE(QDir().mkpath(sounds));
  WriteToneWav(good);
  auto* cues = dynamic_cast<SoundCuePlayer*>(GetCalibCuePlayer());
  ASSERT_NE(cues, nullptr);
  const int cuesBefore = int(cues->Played().size());
  const QString path = rig.folder + QStringLiteral("/stopped.kcf");
  const QString written = path + QStringLiteral(".tmp");
  ASSERT_TRUE(z->CreateCalibrationFile(path));
  rig.boxes.Clear();
  LogWatch log;
  ASSERT_TRUE(f.StartCalibration());
  TickBoardPositions(f, board, [&] { return z->IsComputeRequested() || !f.IsCalibrationRunning(); });
  ASSERT_TRUE(z->IsComputeRequested()) << log.Codes().join(QLatin1Char(' ')).toStdString();
  ASSERT_EQ(FileSize(written), 26);

  // The tick that asks for the intrinsic calibration; its worker writes the
  // settings first, then computes and writes every camera.
  f.StepCalibration();
  ASSERT_TRUE(WaitFor([&] { return FileSize(written) > 26; }, 10000));
  g_pPropWndZyrema->OnStartStopCalibration();
  f.StepCalibration();
  EXPECT_FALSE(f.IsCalibrationRunning());

  // The frame's own step timer completes the stop.
  ASSERT_TRUE(WaitFor([&] { return log.Count(QStringLiteral("C205")) > 0; }, 30000));
  z->WaitIdle();
  WaitFor([] { return false; }, 500);
  EXPECT_EQ(log.Count(QStringLiteral("C205")), 1);
  EXPECT_EQ(log.Count(QStringLiteral("C204")), 0) << log.Codes().join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(log.Count(QStringLiteral("C203")), 0);
  EXPECT_EQ(rig.boxes.Count(), 0);
  EXPECT_FALSE(z->IsPairwiseStep());
  EXPECT_FALSE(z->IsCalibrated());
  EXPECT_FALSE(QFile::exists(written));
  EXPECT_FALSE(QFile::exists(path));
  // Heard during the run: the file for the accepted reference and each
  // accepted snapshot (never their beeps), and the 600 ms tone when the
  // first camera had its snapshots.
  const QStringList heard = cues->Played().mid(cuesBefore);
  QFile::remove(good);
  if (!hadSounds) QDir(sounds).removeRecursively();
  EXPECT_GE(heard.count(good), 8) << heard.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(heard.contains(QStringLiteral("beep 220/600 x1"))) << heard.join(QLatin1Char('|')).toStdString();
  EXPECT_FALSE(heard.contains(QStringLiteral("beep 440/200 x3")));
  EXPECT_FALSE(heard.contains(QStringLiteral("beep 880/200 x3")));
  f.KillFrameTimer(FrameTimer::kCalibration);
}

}  // namespace
