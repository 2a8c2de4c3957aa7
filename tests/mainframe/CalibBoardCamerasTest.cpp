// A calibration run through the engines: the two simulated cameras of the
// board demo (scripts/demo-3d-calibration.ini, started as a new user starts
// it) show a chessboard moved through its positions, the frame's
// step ticks ask the engines for snapshots, the engines' frame threads hand
// their frames to the manager, and the run ends with its finish message and
// a calibration file that loads back what the run computed.
#include <gtest/gtest.h>

#include <functional>

#include <QFile>
#include <QDir>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <cmath>

#include "MainFrameRig.h"
#include "../calib3d/BoardScene.h"
#include "calib3d/CZyrema.h"
#include "engine/Calib3DBridge.h"
#include "mainframe/SoundCuePlayer.h"
#include "panes/PropPanes.h"
#include "panes/ZQMCustomGridItem.h"
#include "devices/SimBoard.h"
#include "devices/SimDeviceConfig.h"
#include "engine/SourceEngine.h"
#include "engine/SourceEngineTextStrips.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"
#include "platform/TickClock.h"
#include "recording/SourceRecorder.h"
#include "support/AnswerFileDialog.h"

using namespace mftest;

namespace {

double Now() { return platform::PerfCountsToSeconds(platform::PerfCounter()); }

// The board demo's two cameras in front of the board's reference position
// (the calibration tests' camera placement, the board's twelve positions)
// and the I/O card with its clock, as scripts/run 3d-calibration starts the
// program for a new user: scripts/demo-3d-calibration.ini.
devices::SimBoardDesc InstallBoardDemo(Rig& rig) {
  rig.BecomeNewUser();
  InstallDemo("3d-calibration");
  const devices::SimDeviceConfig cfg = devices::LoadSimDeviceConfig();
  EXPECT_EQ(cfg.cameras.size(), 2u);
  return cfg.cameras.empty() ? devices::SimBoardDesc{} : cfg.cameras[0].board;
}

// Ticks the step timer once for every new board position, early in its
// time on screen, until `done` holds (at most 200 ticks): the reference step
// waits for the reference position, the other steps take each new position
// once. After a tick the engines answer on their next frames; the pause
// for them is a part of the board's hold and does not grow in a sanitizer
// build, or the ticks would skip positions and take some twice.
template <class Done>
void TickBoardPositions(CMainFrame& f, const devices::SimBoardDesc& board, Done done, int maxTicks = 200) {
  CZyrema* z = GetZyrema();
  int lastTicked = -2;
  double lastTickTime = 0.0;
  for (int ticks = 0; ticks < maxTicks && !done(); ++ticks) {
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
    QElapsedTimer answer;
    answer.start();
    while (!done() && answer.elapsed() < qint64(board.hold * 500)) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QThread::msleep(5);
    }
    f.KillFrameTimer(FrameTimer::kCalibration);
  }
}

// Both cameras' lenses as a run found them from the reference and 10
// snapshots: the board scene's camera (fx = fy = 800, centre (320, 240) at
// 640 x 480) in frames of `scale` times that size, within the tolerances.
void ExpectTheBoardScenesLenses(CZyrema& z, double scale, double focal, double centre) {
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    const cv::Matx33d& K = z.GetCameraMatrix(c);
    EXPECT_NEAR(K(0, 0), 800.0 * scale, focal);
    EXPECT_NEAR(K(1, 1), 800.0 * scale, focal);
    EXPECT_NEAR(K(0, 2), 320.0 * scale, centre);
    EXPECT_NEAR(K(1, 2), 240.0 * scale, centre);
    EXPECT_LT(z.GetAverageError(c), 0.5);
    EXPECT_EQ(z.GetExtrinsics(c).rows, 11);
  }
}

// The run's end is logged: success (C203) or either failure.
bool RunHasEnded(const LogWatch& log) {
  return log.Count(QStringLiteral("C203")) + log.Count(QStringLiteral("C204")) + log.Count(QStringLiteral("C218")) > 0;
}

struct BoardCameras : ::testing::Test {
  // The engines with their recorders, as the program makes them: the
  // frame's once-a-second clock check reads a camera's rate there.
  void SetUp() override {
    SetSourceRecorderFactory(&MakeSourceRecorder);
    InstallSourceEngineFactory();
  }
  Rig rig{QStringLiteral("calib-board-cameras")};
};

TEST_F(BoardCameras, ARunThroughTheEnginesEndsWellAndItsFileLoadsBackTheSameMatrices) {
  const devices::SimBoardDesc board = InstallBoardDemo(rig);
  CMainFrame& f = rig.StartInstalled();
  ExpectStartsAsANewUser(rig.startedWith, DemoFile("3d-calibration"));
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

  const auto ended = [&] { return RunHasEnded(log); };
  ASSERT_NO_FATAL_FAILURE(TickBoardPositions(f, board, ended));
  ASSERT_EQ(log.Count(QStringLiteral("C203")), 1) << log.Codes().join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(z->IsCalibrated());
  EXPECT_TRUE(z->IsPairwiseCalibrated());
  EXPECT_FALSE(f.IsCalibrationRunning());
  // The board scene's camera: fx = fy = 800, centre (320, 240).
  ExpectTheBoardScenesLenses(*z, 1.0, 16.0, 5.0);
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
  const devices::SimBoardDesc board = InstallBoardDemo(rig);
  CMainFrame& f = rig.StartInstalled();
  ExpectStartsAsANewUser(rig.startedWith, DemoFile("3d-calibration"));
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
  EXPECT_EQ(rig.boxes.Count(), 0) << rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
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

// The reason a camera's video gives for a board it did not accept: the text
// among `texts` that the engine's overlay shows in the calibration bar's
// colour, "" when it shows none of them.
std::string ReasonShown(SourceEngine* e, const std::vector<std::string>& texts) {
  if (!e) return "";
  cv::Mat overlay;
  EngineFont font;
  uint8_t bar[3] = {};
  {
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    overlay = e->GetWorkspace().overlay.clone();
    font = e->GetTextStrips().board;
    e->GetCalibrationBarColor(bar);
  }
  if (overlay.empty() || overlay.type() != CV_8UC4) return "";
  const auto barMask = [&](const cv::Mat& image) {
    cv::Mat mask(image.rows, image.cols, CV_8U, cv::Scalar(0));
    for (int y = 0; y < image.rows; ++y)
      for (int x = 0; x < image.cols; ++x) {
        const cv::Vec4b p = image.at<cv::Vec4b>(y, x);
        mask.at<uint8_t>(y, x) = p[0] == bar[0] && p[1] == bar[1] && p[2] == bar[2] ? 255 : 0;
      }
    return mask;
  };
  const cv::Mat shown = barMask(overlay);
  if (cv::countNonZero(shown) == 0) return "";
  std::string best;
  double bestOverlap = 0.0;
  for (const std::string& text : texts) {
    // Centred, its baseline its height below 10 pixels from the top, as
    // wide as the video allows.
    EngineFont f = font;
    cv::Size size = f.Measure(text);
    if (size.width > overlay.cols - 4) {
      f.hscale *= double(overlay.cols - 4) / double(size.width);
      size = f.Measure(text);
    }
    cv::Mat expected(overlay.rows, overlay.cols, CV_8UC4, cv::Scalar::all(0));
    cv::Mat scratch;
    f.Draw(expected, text, (overlay.cols - size.width) / 2 - 2, size.height + 10, bar, scratch);
    const cv::Mat want = barMask(expected);
    const double both = cv::countNonZero(shown & want), either = cv::countNonZero(shown | want);
    if (either > 0 && both / either > bestOverlap) {
      bestOverlap = both / either;
      best = text;
    }
  }
  return bestOverlap > 0.9 ? best : "";
}

// A board camera and a camera over a white floor take the reference: while
// the board is in view its camera gives no reason and the white one says
// "Too bright"; with the board away its camera says "Wrong or part board".
// The run goes on waiting for a good reference.
TEST_F(BoardCameras, ABoardNotAcceptedIsShownWithItsReasonInTheVideo) {
  Devices d{2, true, true};
  d.scene = "board";
  d.cameraLines = [](int i) {
    if (i == 1) return QStringLiteral("scene=dark\n");
    const cv::Vec3d target(1.5 * calibtest::kSquare, 3.0 * calibtest::kSquare, 0);
    return QStringLiteral(
               "board=7x4\nsquare=24.88\nmatrix=800,800,320,240\ndistortion=0,0,0,0\n"
               "position=%1,%2,520\ntarget=%1,%2,0\nposes=2\nspread=0.3\nhold=1.2\n")
        .arg(target[0])
        .arg(target[1]);
  };
  InstallDevices(d, rig.folder);
  const devices::SimDeviceConfig cfg = devices::LoadSimDeviceConfig();
  ASSERT_EQ(cfg.cameras.size(), 2u);
  const devices::SimBoardDesc board = cfg.cameras[0].board;
  ASSERT_TRUE(board.enabled);
  ASSERT_FALSE(cfg.cameras[1].board.enabled);

  CMainFrame& f = rig.StartInstalled();
  ASSERT_TRUE(CreateAndActivate(f));
  ASSERT_EQ(g_SourceMode.load(), int(ZQM_VIDEO_SRC_CAMERAS));
  ASSERT_TRUE(g_CameraSwitches[0].load() && g_CameraSwitches[1].load());
  f.PresentPane(PaneId::k3DProperties);
  Pump();
  ASSERT_NE(g_pPropWndZyrema, nullptr);
  CZyrema* z = GetZyrema();
  ASSERT_NE(z, nullptr);
  ASSERT_TRUE(z->GetQualityPrompts());
  z->SetCalibrationType(0);
  z->SetSnapshotCount(4);
  z->SetPairwiseCalibration(false);
  z->SetReferenceDelay(600);
  z->SetSnapshotDelay(600);
  const auto engineOf = [](int slot) -> SourceEngine* {
    VideoSource* s = g_pVideoSources[slot].load();
    return s ? dynamic_cast<SourceEngine*>(s->GetEngine()) : nullptr;
  };
  SourceEngine* boardCamera = engineOf(0);
  SourceEngine* whiteCamera = engineOf(1);
  ASSERT_TRUE(boardCamera && whiteCamera);
  for (SourceEngine* e : {boardCamera, whiteCamera}) {
    // A colour no corner mark uses.
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    e->SetCalibrationBarColor(250, 90, 30);
  }
  ASSERT_TRUE(z->CreateCalibrationFile(rig.folder + QStringLiteral("/reasons.kcf")));
  ASSERT_TRUE(f.StartCalibration());
  ASSERT_TRUE(z->IsReferenceStep());

  const std::vector<std::string> reasons = {"Too bright", "Too dark", "Cannot find all corners",
                                            "Wrong or part board"};
  // One reference tick early in the board's turn at `position`, or early in
  // the blank last quarter of a turn (-1).
  const auto tickAt = [&](int position) {
    ASSERT_TRUE(WaitFor(
        [&] {
          const double t = Now();
          const double phase = t / board.hold - std::floor(t / board.hold);
          return devices::SimBoardPositionAt(board, t) == position &&
                 (position < 0 ? phase > 0.75 && phase < 0.85 : phase < 0.35);
        },
        30000));
    f.StepCalibration();
    f.KillFrameTimer(FrameTimer::kCalibration);
  };

  // A tick judges the cameras' latest pictures, which on a loaded machine
  // may lag the clock into the board's previous place: the tick comes again
  // at the same place of the next turns until the pictures judged show it.
  const auto tickUntil = [&](int position, const std::function<bool()>& judged) {
    for (int turn = 0; turn < 5; ++turn) {
      tickAt(position);
      if (WaitFor(judged, 3000)) return true;
    }
    return false;
  };

  // The board at its reference position.
  EXPECT_TRUE(tickUntil(0, [&] {
    return ReasonShown(whiteCamera, reasons) == "Too bright" && ReasonShown(boardCamera, reasons).empty();
  })) << ReasonShown(whiteCamera, reasons) << " / " << ReasonShown(boardCamera, reasons);
  EXPECT_TRUE(f.IsCalibrationRunning());
  EXPECT_TRUE(z->IsReferenceStep());

  // The board away.
  EXPECT_TRUE(tickUntil(-1, [&] { return ReasonShown(boardCamera, reasons) == "Wrong or part board"; }))
      << ReasonShown(boardCamera, reasons);
  EXPECT_EQ(ReasonShown(whiteCamera, reasons), "Too bright");

  EXPECT_TRUE(z->IsReferenceStep());
  EXPECT_FALSE(z->IsCalibrated());
  LogWatch log;
  g_pPropWndZyrema->OnStartStopCalibration();
  f.StepCalibration();
  EXPECT_TRUE(WaitFor([&] { return log.Count(QStringLiteral("C205")) > 0; }, 30000));
  z->WaitIdle();
  f.KillFrameTimer(FrameTimer::kCalibration);
}

// The cameras set to 320 x 240 in Global Config after the program started
// at 640 x 480, then Start in the 3-D pane: the run takes its snapshots at
// the size the sources deliver now and ends well, with the lenses measured
// for that size (the camera's 640 x 480 picture halved).
TEST_F(BoardCameras, ARunAfterTheGlobalPanesResolutionChangeCalibratesAtTheNewSize) {
  const devices::SimBoardDesc board = InstallBoardDemo(rig);
  CMainFrame& f = rig.StartInstalled();
  ExpectStartsAsANewUser(rig.startedWith, DemoFile("3d-calibration"));
  ASSERT_TRUE(CreateAndActivate(f));
  ASSERT_EQ(g_SourceMode.load(), int(ZQM_VIDEO_SRC_CAMERAS));
  ASSERT_EQ(f.GetFrameSize(), QSize(640, 480));
  const auto engineOf = [](int slot) -> SourceEngine* {
    VideoSource* s = g_pVideoSources[slot].load();
    return s ? dynamic_cast<SourceEngine*>(s->GetEngine()) : nullptr;
  };
  const auto deliversAt = [&](QSize size) {
    for (int i = 0; i < 2; ++i) {
      SourceEngine* e = engineOf(i);
      if (!e) return false;
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      if (e->GetFrameWidth() != size.width() || e->GetFrameHeight() != size.height()) return false;
    }
    return true;
  };
  ASSERT_TRUE(WaitFor([&] { return deliversAt(QSize(640, 480)) && FramesOf(engineOf(1)) > 5; }, 20000));

  // Global Config: Frame Resolution 320 x 240.
  f.PresentPane(PaneId::kGlobalConfig);
  Pump();
  ASSERT_NE(g_pPropWndGlobal, nullptr);
  auto* resolution = dynamic_cast<CZQMCustomEnumItem*>(g_pPropWndGlobal->FindItem(752));
  ASSERT_NE(resolution, nullptr);
  resolution->OnValueChanged(QStringLiteral("320 x 240"));
  Pump();
  ASSERT_EQ(f.GetFrameSize(), QSize(320, 240));
  ASSERT_TRUE(WaitFor([&] { return deliversAt(QSize(320, 240)); }, 20000));
  const int32_t settled = FramesOf(engineOf(0));
  ASSERT_TRUE(WaitFor([&] { return FramesOf(engineOf(0)) > settled + 10; }, 20000));

  // The 3-D pane: Start, the run's file named in the dialog.
  f.PresentPane(PaneId::k3DProperties);
  Pump();
  ASSERT_NE(g_pPropWndZyrema, nullptr);
  CZyrema* z = GetZyrema();
  ASSERT_NE(z, nullptr);
  z->SetCalibrationType(0);
  z->SetSnapshotCount(10);
  z->SetPairwiseCalibration(false);
  // The test ticks; the frame's own step timer never comes due.
  z->SetReferenceDelay(600);
  z->SetSnapshotDelay(600);
  const QString path = rig.folder + QStringLiteral("/small.kcf");
  LogWatch log;
  testsupport::AnswerNextFileDialog(path);
  g_pPropWndZyrema->OnStartStopCalibration();
  Pump();
  ASSERT_TRUE(f.IsCalibrationRunning()) << log.Codes().join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(z->GetImageWidth(), 320);
  EXPECT_EQ(z->GetImageHeight(), 240);

  // The reference is taken at its first turns, as at the start-up size.
  ASSERT_NO_FATAL_FAILURE(TickBoardPositions(f, board, [&] { return !z->IsReferenceStep(); }, 3));
  ASSERT_FALSE(z->IsReferenceStep()) << "no reference snapshot was taken at 320 x 240";
  const auto ended = [&] { return RunHasEnded(log); };
  ASSERT_NO_FATAL_FAILURE(TickBoardPositions(f, board, ended));
  ASSERT_EQ(log.Count(QStringLiteral("C203")), 1) << log.Codes().join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(z->IsCalibrated());
  // The board scene's camera in the halved frames: fx = fy = 400, centre
  // (160, 120), found from corners of a board a quarter of the size.
  ExpectTheBoardScenesLenses(*z, 0.5, 40.0, 20.0);
  EXPECT_TRUE(QFile::exists(path));
  f.KillFrameTimer(FrameTimer::kCalibration);
}

}  // namespace
