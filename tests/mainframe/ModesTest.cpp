// The operating modes on a running main frame: two simulated cameras of the
// devices file, recordings written by the program's own writers, the
// experiment store's folders and the real calibration manager. Cameras and
// files, single slots, closing every file during playback, the data and
// session modes, the tracker modes, the frame size that follows a file, the
// calibration's end of run, the workers and the wizard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <atomic>
#include <thread>

#include "MainFrameRig.h"
#include "app/CaptureLog.h"
#include "avi/AviTestFrames.h"
#include "avi/MjpegAviWriter.h"
#include "avi/Mpeg4AviWriter.h"
#include "calib3d/CMetr3D.h"
#include "calib3d/CZyrema.h"
#include "engine/FilePlaybackClock.h"
#include "engine/SourceEngine.h"
#include "engine/SourceEnginePlayback.h"
#include "events/ZQM_EventGlobal.h"
#include "experiments/ZQM_ExperimentList.h"
#include "framelib/ZQMStatusPanes.h"
#include "mainframe/CStartStopDialog.h"
#include "mainframe/CWizard.h"
#include "mainframe/MainFrmModeIds.h"
#include "mainframe/MainFrmWorkers.h"
#include "platform/PostMessage.h"
#include "settings/AviFrameData.h"
#include "tracking/TrackingModeState.h"
#include "video/SourceThreads.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

using namespace mftest;

namespace {

SourceEngine* Engine(int slot) {
  VideoSource* s = g_pVideoSources[slot].load();
  return s ? dynamic_cast<SourceEngine*>(s->GetEngine()) : nullptr;
}

std::vector<int> Switches(const std::atomic<uint8_t>* flags) {
  std::vector<int> out;
  for (int i = 0; i < kMaxSourceSlots; ++i) out.push_back(flags[i].load());
  return out;
}

// A recording by the program's MJPEG writer (file type 0).
std::string WriteMjpeg(const QString& folder, const char* name, int w, int h, float fps, int frames = 4) {
  const std::string path = (folder + QLatin1Char('/') + QLatin1String(name)).toStdString();
  MjpegAviWriter writer;
  MjpegSettings s;
  s.frameRate = fps;
  s.width = w;
  s.height = h;
  s.quality = 90;
  EXPECT_EQ(writer.Open(path, s), 0);
  for (int k = 0; k < frames; ++k)
    EXPECT_TRUE(writer.WriteFrame(
        avitest::RgbTo422(avitest::MakeRgbScene(w, h, k), w, h, true, avitest::kYuyv).data(), k / double(fps)));
  EXPECT_TRUE(writer.Close());
  return path;
}

// A recording by the program's MPEG-4 writer with its data stream (type 1).
std::string WriteMpeg4(const QString& folder, const char* name, int w, int h, float fps, int frames = 4) {
  const std::string path = (folder + QLatin1Char('/') + QLatin1String(name)).toStdString();
  AviFrameData layout;
  layout.Reset();
  layout.AddTime();
  layout.AddFrameNumber();
  layout.MakeBuffers4DynValues();
  const std::vector<uint8_t> header = layout.MakeHeader();
  Mpeg4AviWriter writer;
  Mpeg4Settings s;
  s.frameRate = fps;
  s.width = w;
  s.height = h;
  EXPECT_EQ(writer.Open(path, s, nullptr, 0, header.data(), uint32_t(header.size()), uint32_t(layout.GetBufferSize())),
            0);
  std::vector<uint8_t> record(size_t(layout.GetBufferSize()));
  for (int k = 0; k < frames; ++k) {
    layout.SetTime(k / double(fps));
    layout.SetFrameNumber(k + 1);
    layout.CopyBufferTo(record.data());
    EXPECT_TRUE(writer.WriteFrame(
        avitest::RgbTo422(avitest::MakeRgbScene(w, h, k), w, h, false, avitest::kUyvy).data(), record.data()));
  }
  EXPECT_TRUE(writer.Close());
  return path;
}

void SetFilePath(int slot, const std::string& path) {
  SourceEngine* e = Engine(slot);
  ASSERT_NE(e, nullptr);
  const QString p = QString::fromStdString(path);
  std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
  e->SetVideoFilePath(p, int32_t(p.size()));
}

// The program as it runs: the engines the application installs, the frame
// created, shown and activated once.
struct LiveFrame : ::testing::Test {
  void SetUp() override { InstallSourceEngineFactory(); }
  CMainFrame& Start(const Devices& d = {}) {
    CMainFrame& f = rig.Start(d);
    EXPECT_TRUE(f.Create());
    g_pMainFrame = &f;
    f.resize(1280, 900);
    f.show();
    f.OnActivate();
    Pump();
    return f;
  }
  int FilesIndex() const {
    for (size_t i = 0; i < g_SourceConfigs.size(); ++i)
      if (g_SourceConfigs[i] == ZQM_VIDEO_SRC_FILES) return int(i);
    return -1;
  }
  int CamerasIndex() const {
    for (size_t i = 0; i < g_SourceConfigs.size(); ++i)
      if (g_SourceConfigs[i] == ZQM_VIDEO_SRC_CAMERAS) return int(i);
    return -1;
  }
  void TearDown() override {
    MainExperimentList().SetCurrentExperimentIndex(-1);
    MainExperimentList().SetCurrentOverlayIndex(-1);
    MainExperimentList().SetDataFromSessionsMode(true);
    MainExperimentList().experiments.clear();
    g_pMainFrame = nullptr;
    if (rig.frame) rig.frame->close();
    rig.frame.reset();
    Pump();
    SetVideoSourceEngineFactory(nullptr);
  }
  Rig rig{QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())};
};

// ---- source modes ----

TEST_F(LiveFrame, FilesAndBackSwitchOnExactlyTheDetectedCameras) {
  CMainFrame& f = Start({2, true, true});
  ASSERT_EQ(g_SourceMode.load(), int(ZQM_VIDEO_SRC_CAMERAS));
  ASSERT_GE(FilesIndex(), 0);
  // A slot left on by an older profile has no camera behind it.
  g_CameraSwitches[5] = 1;
  LogWatch log;
  EXPECT_EQ(f.OnVideoSourceSelected(FilesIndex()), 1);
  EXPECT_EQ(g_SourceMode.load(), int(ZQM_VIDEO_SRC_FILES));
  EXPECT_EQ(log.Count(QStringLiteral("C198")), 1);
  EXPECT_FALSE(f.IsLiveSource());
  EXPECT_EQ(f.OnVideoSourceSelected(CamerasIndex()), 1);
  EXPECT_EQ(log.Count(QStringLiteral("C195")), 1);
  EXPECT_TRUE(f.IsLiveSource());
  EXPECT_EQ(Switches(g_CameraSwitches), (std::vector<int>{1, 1, 0, 0, 0, 0, 0, 0}));
  // The choice in use again does nothing.
  EXPECT_EQ(f.OnVideoSourceSelected(CamerasIndex()), 1);
  EXPECT_EQ(f.OnVideoSourceSelected(-1), 1);
  EXPECT_EQ(log.Count(QStringLiteral("C195")), 1);
}

TEST_F(LiveFrame, SecondCameraSwitchedOnTakesTheFirstCamerasRateAndSize) {
  CMainFrame& f = Start({2, true, true});
  ASSERT_NE(Engine(1), nullptr);
  LogWatch log;
  f.ToggleCamera(1);
  EXPECT_EQ(log.Messages(QStringLiteral("C197")), QStringList{QStringLiteral("Camera 2 stopped")});
  EXPECT_EQ(g_ActiveCameraCount, 1);
  EXPECT_TRUE(f.IsDuplicateSettingsEnabled() == false);
  // While it was off, camera 2 was set to another rate and size.
  VideoSource* second = g_pVideoSources[1].load();
  second->SetFrameSize(320, 240, 160, 120, true);
  {
    std::lock_guard<platform::CriticalSection> guard(Engine(1)->EngineLock());
    Engine(1)->SetCameraFrameRate(15);
  }
  f.ToggleCamera(1);
  EXPECT_EQ(log.Messages(QStringLiteral("C196")), QStringList{QStringLiteral("Camera 2 started")});
  VideoSource* first = g_pVideoSources[0].load();
  EXPECT_EQ(Engine(1)->GetCameraFrameRate(), Engine(0)->GetCameraFrameRate());
  EXPECT_EQ(QSize(second->GetFrameWidth(), second->GetFrameHeight()),
            QSize(first->GetFrameWidth(), first->GetFrameHeight()));
  EXPECT_EQ(g_ActiveCameraCount, 2);
  EXPECT_TRUE(f.IsDuplicateSettingsEnabled());
  EXPECT_EQ(f.GetCurrentSourceIndex(), 1);
}

TEST_F(LiveFrame, LastCameraOffKeepsTheCurrentSource) {
  CMainFrame& f = Start({1, true, true});
  ASSERT_EQ(f.GetCurrentSourceIndex(), 0);
  f.ToggleCamera(0);
  EXPECT_EQ(g_ActiveCameraCount, 0);
  EXPECT_EQ(f.GetCurrentSourceIndex(), 0);
}

}  // namespace
