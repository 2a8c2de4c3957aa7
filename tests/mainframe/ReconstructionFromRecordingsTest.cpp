// The offline 3-D reconstruction of the program's own recordings: two
// MPEG-4 files by the program's writer, their per-frame records holding the
// LEDs' projected points and their settings the LEDs switched on, opened as
// the frame's file sources and reconstructed from the files' records.
#include <gtest/gtest.h>

#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "MainFrameRig.h"
#include "../avi/AviTestFrames.h"
#include "../calib3d/BoardScene.h"
#include "avi/Mpeg4AviWriter.h"
#include "display/ui/CVideoEditView.h"
#include "engine/FilePlaybackClock.h"
#include "calib3d/CMetr3D.h"
#include "calib3d/CZyrema.h"
#include "engine/SourceEngine.h"
#include "panes/PropPanes.h"
#include "settings/AviFrameData.h"
#include "settings/SettingsBlockSet.h"
#include "tracking/TrackingModeState.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"
#include "support/AnswerFileDialog.h"
#include "support/FileFaults.h"

using namespace mftest;

// The units of a test program are compiled together; this file's helpers
// and tests keep to their own namespace.
namespace reconstruction_from_recordings_test {

namespace {

constexpr int kW = 640, kH = 480, kFrames = 12;

SourceEngine* Engine(int slot) {
  VideoSource* s = g_pVideoSources[slot].load();
  return s ? dynamic_cast<SourceEngine*>(s->GetEngine()) : nullptr;
}

// Two cameras with exact poses in front of the board frame.
std::vector<calibtest::Camera> Cameras() {
  std::vector<calibtest::Camera> cams(2);
  cams[0].worldToCamera = calibtest::Pose({0, 0.15, 0}, {-30, -40, 600});
  cams[1].worldToCamera = calibtest::Pose({0, -0.25, 0.05}, {60, -30, 620});
  return cams;
}

// LED k of frame f, in millimetres of the board frame.
cv::Point3f Led(int k, int f) {
  return {float(20 + 3 * f + 15 * k), float(40 + 2 * f - 10 * k), float(5 * std::sin(0.3 * f) + 4 * k)};
}

// A recording of camera c made by source `source` (its view block, 1004,
// names it): LEDs 0 and 2 switched on (settings block 1016), each frame's
// record holding their points measured from the bottom.
std::string WriteLedRecording(const QString& folder, const char* name, const calibtest::Camera& cam, int source,
                              int frames = kFrames) {
  const std::string path = (folder + QLatin1Char('/') + QLatin1String(name)).toStdString();
  std::unique_ptr<SettingsBlock> leds = SettingsBlock::Make(1016, 3);
  leds->Part(0) = {1, 0, 1};
  platform::ByteWriter settings;
  WriteRecordingViewBlock(settings, source);
  leds->Write(settings);
  AviFrameData layout;
  layout.Reset();
  layout.AddTime();
  layout.AddFrameNumber();
  layout.Add2DPoints(2);
  layout.MakeBuffers4DynValues();
  const std::vector<uint8_t> header = layout.MakeHeader();
  Mpeg4AviWriter writer;
  Mpeg4Settings s;
  s.frameRate = 25.0f;
  s.width = kW;
  s.height = kH;
  EXPECT_EQ(writer.Open(path, s, settings.Buffer().data(), uint32_t(settings.Size()), header.data(),
                        uint32_t(header.size()), uint32_t(layout.GetBufferSize())),
            0);
  std::vector<uint8_t> record(size_t(layout.GetBufferSize()));
  const std::vector<uint8_t> frame = avitest::RgbTo422(avitest::MakeRgbScene(kW, kH, 0), kW, kH, false, avitest::kUyvy);
  for (int f = 0; f < frames; ++f) {
    const std::vector<cv::Point2f> px = calibtest::Project(cam, {Led(0, f), Led(2, f)});
    layout.SetTime(f / 25.0);
    layout.SetFrameNumber(f + 1);
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(layout.Set2DPoint({px[size_t(i)].x, kH - px[size_t(i)].y}, i));
    layout.CopyBufferTo(record.data());
    EXPECT_TRUE(writer.WriteFrame(frame.data(), record.data()));
  }
  EXPECT_TRUE(writer.Close());
  return path;
}

struct RecordingsFrame : ::testing::Test {
  void SetUp() override { InstallSourceEngineFactory(); }
  CMainFrame& StartFiles() {
    CMainFrame& f = rig.Start({0, false, false});
    EXPECT_TRUE(f.Create());
    g_pMainFrame = &f;
    f.show();
    f.OnActivate();
    Pump();
    WaitForCameraInitialisation(f);
    EXPECT_EQ(g_SourceMode.load(), int(ZQM_VIDEO_SRC_FILES));
    for (int i = 0; i < kMaxSourceSlots; ++i)
      if (g_FileSwitches[i].load()) f.ToggleVideoFile(i);
    return f;
  }
  void Load(CMainFrame& f, int slot, const std::string& path) {
    SourceEngine* e = Engine(slot);
    ASSERT_NE(e, nullptr);
    const QString p = QString::fromStdString(path);
    {
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      e->SetVideoFilePath(p, int32_t(p.size()));
    }
    f.ToggleVideoFile(slot);
    // As the source pane reports a file it opened.
    f.OnSourceFileOpened(slot);
    Pump();
  }
  // The cameras' exact calibration, every LED taking part, the 2-D points
  // taken from the files' records.
  void Calibrate(const std::vector<calibtest::Camera>& cams) {
    CZyrema* z = GetZyrema();
    CMetr3D* metr = GetMetr3D();
    ASSERT_TRUE(z && metr);
    calibtest::SetExactCalibration(*z, cams);
    for (int c = 0; c < 2; ++c)
      for (int j = 0; j < 3; ++j) metr->SetTargetEnabled(c, j, true);
    z->SetCalibrated(true);
    z->PreparePoses();
    metr->SetDataFromDvt(false);
    ASSERT_TRUE(metr->AreTrackingDataAvailable());
  }
  Rig rig{QStringLiteral("recon-recordings")};
};

TEST_F(RecordingsFrame, TwoMpeg4RecordingsGiveTheLedsWithinOneMillimetre) {
  CMainFrame& f = StartFiles();
  const std::vector<calibtest::Camera> cams = Cameras();
  Load(f, 0, WriteLedRecording(rig.folder, "led_1.avi", cams[0], 0));
  Load(f, 1, WriteLedRecording(rig.folder, "led_2.avi", cams[1], 1));
  f.GetTrackingState()->SetTrackingMode(2);
  for (int c = 0; c < 2; ++c) {
    ASSERT_EQ(Engine(c)->GetVideoFileType(), 1);
    ASSERT_EQ(Engine(c)->GetTrackingMode(), 2);
  }

  ASSERT_NO_FATAL_FAILURE(Calibrate(cams));
  CZyrema* z = GetZyrema();
  CMetr3D* metr = GetMetr3D();

  const QString out = rig.folder + QStringLiteral("/led.dv3");
  // Twice: the second pass reads the files from their first frame again.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    ASSERT_TRUE(metr->ReconstructFromFiles(out));
    const std::vector<Frame3D>& frames = metr->GetStoredFrames();
    ASSERT_EQ(frames.size(), size_t(kFrames));
    for (int fr = 0; fr < kFrames; ++fr) {
      SCOPED_TRACE(fr);
      EXPECT_EQ(frames[size_t(fr)].frameNumber, fr);  // the frame's index; the DV3 line counts from 1
      EXPECT_NEAR(frames[size_t(fr)].time, fr / 25.0, 1e-6);
      // The LEDs switched on take the records' points in order; the one
      // switched off has no result. The board frame's x and y swap places.
      for (int k : {0, 2}) {
        const Point3D& p = frames[size_t(fr)].points[size_t(k)];
        const cv::Point3f truth = Led(k, fr);
        ASSERT_EQ(p.valid, 1) << k;
        EXPECT_NEAR(p.x, truth.y, 1.0);
        EXPECT_NEAR(p.y, truth.x, 1.0);
        EXPECT_NEAR(p.z, truth.z, 1.0);
      }
      EXPECT_EQ(frames[size_t(fr)].points[1].valid, 0);
      EXPECT_EQ(frames[size_t(fr)].points[1].x, kNotSeen3D);
    }
    // The file sources' own reading positions itself again afterwards.
    for (int c = 0; c < 2; ++c) EXPECT_FALSE(Engine(c)->GetSequentialFileRead());
  }
  QFile dv3(out);
  ASSERT_TRUE(dv3.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = dv3.readAll().split('\n');
  ASSERT_EQ(lines.size(), kFrames + 1);
  for (int fr = 0; fr < kFrames; ++fr)
    EXPECT_TRUE(lines[fr].startsWith(QByteArray::number(fr + 1) + ',' + QByteArray::number(fr / 25.0, 'f', 6) + ','))
        << lines[fr].toStdString();
  z->SetCalibrated(false);
}

// Answers Yes when the save dialog asks whether to replace an existing file.
void AnswerReplaceWithYes() {
  auto* timer = new QTimer;
  timer->setInterval(20);
  auto ticks = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, ticks] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
        if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
          yes->click();
          *ticks = 1 << 20;
        }
      }
    if (++*ticks < 500) return;  // ten seconds at most
    timer->stop();
    timer->deleteLater();
  });
  timer->start();
}

// The user starts the reconstruction from the 3-D pane, naming an older DV3
// file, and the volume fills while the new one is written: the pane says
// the file could not be written, the older file stays byte for byte and no
// temporary file is left. With room again the same Start replaces it whole.
TEST_F(RecordingsFrame, AVolumeThatFillsLeavesTheOlderDv3FileAsItWas) {
  CMainFrame& f = StartFiles();
  const std::vector<calibtest::Camera> cams = Cameras();
  Load(f, 0, WriteLedRecording(rig.folder, "full_1.avi", cams[0], 0));
  Load(f, 1, WriteLedRecording(rig.folder, "full_2.avi", cams[1], 1));
  f.GetTrackingState()->SetTrackingMode(2);
  ASSERT_NO_FATAL_FAILURE(Calibrate(cams));
  f.PresentPane(PaneId::k3DProperties);
  Pump();
  ASSERT_NE(g_pPropWndZyrema, nullptr);

  const QString out = rig.folder + QStringLiteral("/older.dv3");
  const QByteArray older = "1,0.000000,1.000000,2.000000,3.000000,1\r\n";
  {
    QFile w(out);
    ASSERT_TRUE(w.open(QIODevice::WriteOnly));
    w.write(older);
  }
  const auto bytesOf = [&] {
    QFile r(out);
    return r.open(QIODevice::ReadOnly) ? r.readAll() : QByteArray();
  };
  const QString refused = QStringLiteral("Cannot write the 3D reconstruction file %1.").arg(out);
  {
    // Room for two lines and part of a third.
    testsupport::FileFaultScope full(testsupport::FileFault::FullVolume, QFile::encodeName(out).toStdString(), 1,
                                     300);
    rig.boxes.Clear();
    testsupport::AnswerNextFileDialog(out);
    AnswerReplaceWithYes();
    g_pPropWndZyrema->OnStartReconstruction();
    Pump();
    EXPECT_TRUE(full.Struck());
    EXPECT_EQ(full.WritesAfter(), 0);
  }
  EXPECT_EQ(rig.boxes.Texts(), QStringList{refused});
  EXPECT_EQ(bytesOf(), older);
  EXPECT_TRUE(testsupport::TemporariesIn(rig.folder.toStdString()).empty());

  rig.boxes.Clear();
  testsupport::AnswerNextFileDialog(out);
  AnswerReplaceWithYes();
  g_pPropWndZyrema->OnStartReconstruction();
  Pump();
  EXPECT_TRUE(rig.boxes.Texts().isEmpty()) << rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
  const QByteArray whole = bytesOf();
  EXPECT_EQ(whole.count('\n'), kFrames);
  EXPECT_TRUE(whole.startsWith("1,0.000000,"));
  EXPECT_TRUE(testsupport::TemporariesIn(rig.folder.toStdString()).empty());
  GetZyrema()->SetCalibrated(false);
}

// The user starts the reconstruction while the files play: the playback
// steps read frames of the same files between the reconstruction's reads of
// their records, and every frame is reconstructed all the same, each from
// its own records.
TEST_F(RecordingsFrame, AReconstructionWhileTheFilesPlayTakesEveryFrameFromItsOwnRecords) {
  constexpr int kPlayed = 60;
  CMainFrame& f = StartFiles();
  const std::vector<calibtest::Camera> cams = Cameras();
  Load(f, 0, WriteLedRecording(rig.folder, "play_1.avi", cams[0], 0, kPlayed));
  Load(f, 1, WriteLedRecording(rig.folder, "play_2.avi", cams[1], 1, kPlayed));
  f.GetTrackingState()->SetTrackingMode(2);
  ASSERT_NO_FATAL_FAILURE(Calibrate(cams));
  CZyrema* z = GetZyrema();
  CMetr3D* metr = GetMetr3D();

  if (!g_pVideoEditView) f.OnCommand(33253);
  Pump();
  CVideoEditView* pane = g_pVideoEditView;
  ASSERT_NE(pane, nullptr);
  const QString out = rig.folder + QStringLiteral("/played.dv3");
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    // Played from the start (again, once a playback reached the end).
    // As a user does, Play is pressed once the pane offers it (a loaded
    // machine may be a moment behind with the stop of the last pass).
    if (FilePlaybackClock::GetState() == FilePlaybackClock::kStopped) {
      auto* play = pane->Button(CVideoEditView::kPlay);
      ASSERT_TRUE(WaitFor([play] { return play->isEnabled(); }, 20000));
      QTest::mouseClick(play, Qt::LeftButton);
    }
    ASSERT_TRUE(WaitFor([] { return FilePlaybackClock::GetState() != FilePlaybackClock::kStopped; }, 20000));
    ASSERT_TRUE(metr->ReconstructFromFiles(out));
    const std::vector<Frame3D>& frames = metr->GetStoredFrames();
    ASSERT_EQ(frames.size(), size_t(kPlayed));
    for (int fr = 0; fr < kPlayed; ++fr) {
      SCOPED_TRACE(fr);
      ASSERT_EQ(frames[size_t(fr)].frameNumber, fr);
      const Point3D& p = frames[size_t(fr)].points[0];
      ASSERT_EQ(p.valid, 1);
      EXPECT_NEAR(p.x, Led(0, fr).y, 1.0);
      EXPECT_NEAR(p.y, Led(0, fr).x, 1.0);
    }
    Pump();
  }
  z->SetCalibrated(false);
}

}  // namespace

}  // namespace reconstruction_from_recordings_test
