// The operating modes on a running main frame: two simulated cameras of the
// devices file, recordings written by the program's own writers, the
// experiment store's folders and the real calibration manager. Cameras and
// files, single slots, closing every file during playback, the data and
// session modes, the tracker modes, the frame size that follows a file, the
// calibration's end of run, the workers and the wizard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "MainFrameRig.h"
#include "../calib3d/BoardScene.h"
#include "app/CaptureLog.h"
#include "arena/ZQM_Arena.h"
#include "arena/ZQM_BasicZOI.h"
#include "avi/AviTestFrames.h"
#include "avi/MjpegAviWriter.h"
#include "calib3d/CMetr3D.h"
#include "calib3d/CZyrema.h"
#include "calib3d/Calib3DHost.h"
#include "display/SharedVideoWindow.h"
#include "display/ZQD3DWnd.h"
#include "display/ui/CVideoView.h"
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
#include "panes/PropPanes.h"
#include "panes/SourcePaneHost.h"
#include "panes/ZQMButtonItems.h"
#include "settings/SettingsIndex.h"
#include <QFileInfo>
#include <QtEndian>
#include "panes/ZQMCustomGridItem.h"
#include "platform/PostMessage.h"
#include "tracking/TrackingModeState.h"
#include "video/SourceThreads.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

using namespace mftest;

// Named: batched with other tests, its helpers meet theirs.
namespace modes_test {

SourceEngine* SlotEngine(int slot) {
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
// A recording of `source`, as the program writes one: its settings name
// the source.
std::string WriteMpeg4(const QString& folder, const char* name, int w, int h, float fps, int frames = 4,
                       int source = 0) {
  const std::string path = (folder + QLatin1Char('/') + QLatin1String(name)).toStdString();
  platform::ByteWriter settings;
  WriteRecordingViewBlock(settings, source);
  avitest::TimedMpeg4 spec;
  spec.width = w;
  spec.height = h;
  spec.fps = fps;
  spec.frames = frames;
  spec.settings = settings.Buffer();
  EXPECT_TRUE(avitest::WriteTimedMpeg4(path, spec));
  return path;
}

void SetFilePath(int slot, const std::string& path) {
  SourceEngine* e = SlotEngine(slot);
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
    // The camera initialisation ends with a message to the frame.
    mftest::WaitForCameraInitialisation(f);
    EXPECT_FALSE(f.IsInitializingCameras());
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
  int factory = 0, deselected = 0;
  f.modeHooks.loadFactorySettings = [&] { ++factory; };
  f.modeHooks.selectExperiment = [&](int index) { deselected += index == -1 ? 1 : 0; };
  MainExperimentList().SetCurrentOverlayIndex(2);
  LogWatch log;
  EXPECT_EQ(f.OnVideoSourceSelected(FilesIndex()), 1);
  EXPECT_EQ(g_SourceMode.load(), int(ZQM_VIDEO_SRC_FILES));
  EXPECT_EQ(log.Count(QStringLiteral("C198")), 1);
  EXPECT_FALSE(f.IsLiveSource());
  EXPECT_EQ(f.OnVideoSourceSelected(CamerasIndex()), 1);
  EXPECT_EQ(log.Count(QStringLiteral("C195")), 1);
  EXPECT_TRUE(f.IsLiveSource());
  EXPECT_EQ(Switches(g_CameraSwitches), (std::vector<int>{1, 1, 0, 0, 0, 0, 0, 0}));
  // Each switch starts from the factory settings with no experiment.
  EXPECT_EQ(factory, 2);
  EXPECT_EQ(deselected, 2);
  EXPECT_EQ(MainExperimentList().GetCurrentOverlayIndex(), -1);
  // The choice in use again does nothing.
  EXPECT_EQ(f.OnVideoSourceSelected(CamerasIndex()), 1);
  EXPECT_EQ(f.OnVideoSourceSelected(-1), 1);
  EXPECT_EQ(log.Count(QStringLiteral("C195")), 1);
}

TEST_F(LiveFrame, SecondCameraSwitchedOnTakesTheFirstCamerasRateAndSize) {
  CMainFrame& f = Start({2, true, true});
  ASSERT_NE(SlotEngine(1), nullptr);
  LogWatch log;
  f.ToggleCamera(1);
  EXPECT_EQ(log.Messages(QStringLiteral("C197")), QStringList{QStringLiteral("Camera 2 stopped")});
  EXPECT_EQ(g_ActiveCameraCount.load(), 1);
  EXPECT_TRUE(f.IsDuplicateSettingsEnabled() == false);
  // While it was off, camera 2 was set to another rate and size.
  VideoSource* second = g_pVideoSources[1].load();
  second->SetFrameSize(320, 240, 160, 120, true);
  {
    std::lock_guard<platform::CriticalSection> guard(SlotEngine(1)->EngineLock());
    SlotEngine(1)->SetCameraFrameRate(15);
  }
  f.ToggleCamera(1);
  EXPECT_EQ(log.Messages(QStringLiteral("C196")), QStringList{QStringLiteral("Camera 2 started")});
  VideoSource* first = g_pVideoSources[0].load();
  EXPECT_EQ(SlotEngine(1)->GetCameraFrameRate(), SlotEngine(0)->GetCameraFrameRate());
  EXPECT_EQ(QSize(second->GetFrameWidth(), second->GetFrameHeight()),
            QSize(first->GetFrameWidth(), first->GetFrameHeight()));
  EXPECT_EQ(g_ActiveCameraCount.load(), 2);
  EXPECT_TRUE(f.IsDuplicateSettingsEnabled());
  // Duplicating from a camera needs another camera on and an experiment.
  const struct {
    unsigned id;
    bool experiment;
    bool enabled;
  } duplicates[] = {{ModeCmd::kDuplicateFromCamera1, false, false}, {ModeCmd::kDuplicateFromCamera1, true, true},
                    {ModeCmd::kDuplicateFromCamera1 + 1, true, true}, {ModeCmd::kDuplicateFromCamera1 + 2, true, false},
                    {ModeCmd::kDuplicateFromFile1, true, false}};
  for (const auto& d : duplicates) {
    MainExperimentList().SetCurrentExperimentIndex(d.experiment ? 0 : -1);
    CZorvCmdUI ui;
    ASSERT_TRUE(f.OnUpdateModeCommand(d.id, ui));
    EXPECT_EQ(ui.enabled, d.enabled) << d.id << " " << d.experiment;
  }
  MainExperimentList().SetCurrentExperimentIndex(-1);
  f.ToggleCamera(0);
  CZorvCmdUI alone;
  MainExperimentList().SetCurrentExperimentIndex(0);
  f.OnUpdateModeCommand(ModeCmd::kDuplicateFromCamera1 + 1, alone);
  EXPECT_FALSE(alone.enabled);
  EXPECT_FALSE(f.IsDuplicateSettingsEnabled());
  MainExperimentList().SetCurrentExperimentIndex(-1);
}

TEST_F(LiveFrame, LastCameraOffKeepsTheCurrentSource) {
  CMainFrame& f = Start({1, true, true});
  ASSERT_EQ(f.GetCurrentSourceIndex(), 0);
  f.ToggleCamera(0);
  EXPECT_EQ(g_ActiveCameraCount.load(), 0);
  EXPECT_EQ(f.GetCurrentSourceIndex(), 0);
}


TEST_F(LiveFrame, ResetCamerasResetsEachCameraThenLoadsTheFactorySettings) {
  CMainFrame& f = Start({2, true, true});
  LogWatch log;
  f.OnModeCommand(ModeCmd::kResetCameras);
  EXPECT_EQ(log.Messages(QStringLiteral("C110")),
            (QStringList{QStringLiteral("Camera 1 reset"), QStringLiteral("Camera 2 reset")}));
  // The factory settings come once, after both cameras were reset.
  QStringList order = log.Codes().filter(QRegularExpression(QStringLiteral("^C1(10|07)$")));
  EXPECT_EQ(order, (QStringList{QStringLiteral("C110"), QStringLiteral("C110"), QStringLiteral("C107")}));
  EXPECT_EQ(g_CameraResetFlag.load(), 0);
  // Close Video Files in Cameras mode closes nothing but forgets the
  // session's data.
  f.SetSessionDataLoaded(true);
  f.OnCloseVideoFiles();
  EXPECT_EQ(log.Count(QStringLiteral("C109")), 0);
  EXPECT_FALSE(f.IsSessionDataLoaded());
}

TEST_F(LiveFrame, PostedCalibrationMessagesReachTheFrameOnItsOwnThread) {
  CMainFrame& f = Start({1, true, true});
  f.KillFrameTimer(FrameTimer::kCalibration);
  // A worker's new step period arrives as a message: the window timer is
  // the user-interface thread's.
  std::thread worker([&f] { GetCalib3DHost()->SetStepTimerPeriod(2000); });
  worker.join();
  EXPECT_FALSE(f.IsFrameTimerRunning(FrameTimer::kCalibration));
  Pump();
  EXPECT_TRUE(f.IsFrameTimerRunning(FrameTimer::kCalibration));
  f.KillFrameTimer(FrameTimer::kCalibration);
  LogWatch log;
  platform::PostMessage(&f, ModeMsg::kCalibrationFinished, 1, 0);
  Pump();
  EXPECT_EQ(log.Count(QStringLiteral("C203")), 1);
  EXPECT_TRUE(GetZyrema()->IsCalibrated());
}

// The default layout is made while the frame is hidden: the status bar's
// fields keep their widths through it (none is squeezed to "..."), whether
// the user resets the layout or a source mode switch does.
TEST_F(LiveFrame, TheStatusFieldsKeepTheirWidthsThroughALayoutReset) {
  CMainFrame& f = Start({2, true, true});
  ASSERT_NE(f.FrameRatePane(), nullptr);
  Pump();
  auto widths = [&f] {
    return std::vector<int>{f.FrameRatePane()->width(), f.FrameSizePane()->width(), f.DropsPane()->width(),
                            f.MessagePane()->width()};
  };
  const std::vector<int> before = widths();
  for (int w : before) ASSERT_GT(w, 0);
  const struct {
    const char* step;
    std::function<void()> act;
  } steps[] = {{"View reset", [&] { f.OnResetToDefaultLayout(); }},
               {"Files", [&] { f.OnVideoSourceSelected(FilesIndex()); }},
               {"Cameras", [&] { f.OnVideoSourceSelected(CamerasIndex()); }}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    s.act();
    Pump();
    const std::vector<int> after = widths();
    // The fixed fields keep their width; the message field takes what is left.
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(after[2], before[2]);
    EXPECT_GT(f.FrameRatePane()->width(), QFontMetrics(f.FrameRatePane()->font()).horizontalAdvance(QStringLiteral("30.0 fps")));
  }
}

// ---- files: frame size, data modes, pacing, closing ----

// File mode (no hardware), every file slot off; `slot` gets the file and is
// switched on through its command.
struct FileFrame : LiveFrame {
  CMainFrame& StartFiles() {
    CMainFrame& f = Start({0, false, false});
    EXPECT_EQ(g_SourceMode.load(), int(ZQM_VIDEO_SRC_FILES));
    for (int i = 0; i < kMaxSourceSlots; ++i)
      if (g_FileSwitches[i].load()) f.ToggleVideoFile(i);
    return f;
  }
  void Load(CMainFrame& f, int slot, const std::string& path) {
    SetFilePath(slot, path);
    f.ToggleVideoFile(slot);
    Pump();
  }
  // The Source pane of slot 0 (open), its file's Open button, `path` picked
  // in the open dialog.
  static void OpenInSourcePane(const QString& path) {
    ASSERT_NE(g_pPropWndRec[0], nullptr);
    PropPaneHost& host = GetPropPaneHost();
    const auto choose = host.chooseOpenFile;
    host.chooseOpenFile = [&](QWidget*, const QString&, const QString&) { return path; };
    auto* name = dynamic_cast<CZQMCustom3ButtonBoxItem*>(g_pPropWndRec[0]->FindItem(581));
    ASSERT_NE(name, nullptr);
    name->OnButtonClicked(1);
    Pump();
    host.chooseOpenFile = choose;
  }
};

TEST_F(FileFrame, AFileOfAnotherSizeChangesTheResolutionAndEveryArenaFollows) {
  CMainFrame& f = StartFiles();
  const std::string small = WriteMjpeg(rig.folder, "small.avi", 320, 240, 25.0f);
  // Every source has a zone in the lower right quarter of its 640 x 480 frame.
  for (int i = 0; i < kMaxSourceSlots; ++i)
    if (SourceEngine* e = SlotEngine(i)) {
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      ASSERT_EQ(QSize(e->GetFrameWidth(), e->GetFrameHeight()), QSize(640, 480));
      if (!e->GetArena()) e->SetArena(new ZQM_Arena(i, QStringLiteral("Arena")));
      e->GetArena()->AddZone(std::make_unique<ZQM_BasicZOI>(0));
      e->AddZoneRectangle(e->GetArena()->ZoneCount() - 1, 480, 360, 40, 30, 0, kShapeUnion);
      e->GetArena()->Zone(e->GetArena()->ZoneCount() - 1)->RebuildArea();
    }
  // A switched-on slot whose file is missing stays a file source without one.
  Load(f, 3, (rig.folder + QStringLiteral("/missing.avi")).toStdString());
  ASSERT_FALSE(SlotEngine(3)->IsVideoFileLoaded());
  ASSERT_EQ(g_pVideoSources[3].load()->GetSourceType(), 0);
  LogWatch log;
  Load(f, 1, small);
  ASSERT_TRUE(SlotEngine(1)->IsVideoFileLoaded());
  EXPECT_EQ(log.Messages(QStringLiteral("C111")), QStringList{QStringLiteral("Frame resolution for View 2 changed to 320x240")});
  EXPECT_EQ(f.GetFrameSize(), QSize(320, 240));
  if (f.FrameSizePane()) {
    EXPECT_EQ(f.FrameSizePane()->GetText(), QStringLiteral(" 320x240 "));
  }
  for (int i = 0; i < kMaxSourceSlots; ++i) {
    SourceEngine* e = SlotEngine(i);
    ASSERT_NE(e, nullptr);
    SCOPED_TRACE(i);
    // The sources share the frame size; the zones of each refer to it.
    EXPECT_EQ(QSize(e->GetFrameWidth(), e->GetFrameHeight()), QSize(320, 240));
    EXPECT_EQ(f.GetArenaFrameSize(i), QSize(320, 240));
    EXPECT_EQ(e->GetTimecodeLocation(), 1);
    EXPECT_EQ(e->GetFilenameLocation(), 4);
    // The zone stands in the same place of the smaller frame.
    const ZQM_BasicZOI* zone = e->GetArena()->Zone(e->GetArena()->ZoneCount() - 1);
    EXPECT_TRUE(zone->IsInside(240, 180));
    EXPECT_TRUE(zone->IsInside(221, 166));
    EXPECT_FALSE(zone->IsInside(200, 180));
  }
  // The same size again only reallocates the buffers.
  const std::string same = WriteMjpeg(rig.folder, "same.avi", 320, 240, 25.0f);
  LogWatch again;
  Load(f, 2, same);
  EXPECT_EQ(again.Count(QStringLiteral("C111")), 0);
}

// A file of another size opened in the Source pane while the experiment has
// no sessions: the experiment's settings file on disk takes the new frame size.
TEST_F(FileFrame, AFileOpenedInTheSourcePaneGivesTheExperimentItsFrameSize) {
  CMainFrame& f = StartFiles();
  AddCurrentExperiment(rig.folder, "sized");
  f.SaveExperimentSettingsAndIndex();
  const QString settings = f.GetExperimentSettingsPath();
  ASSERT_TRUE(QFileInfo::exists(settings)) << settings.toStdString();
  // The frame size the file names (x, y at the chunk's record).
  auto storedSize = [&] {
    int64_t at = 0;
    if (!SettingsIndex::Instance().Find(10039, -1, -1, -1, &at)) return QSize();
    QFile file(settings);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(at)) return QSize();
    const QByteArray record = file.read(8);
    if (record.size() != 8) return QSize();
    return QSize(qFromLittleEndian<int32_t>(record.constData()), qFromLittleEndian<int32_t>(record.constData() + 4));
  };
  ASSERT_EQ(storedSize(), QSize(640, 480));
  ASSERT_EQ(f.OnSessionsModeSelected(1), 1);  // Add New Sessions
  ASSERT_FALSE(MainExperimentList().IsDataFromSessionsMode());
  f.ToggleVideoFile(0);
  f.PresentPane(PaneId::kSource[0]);
  Pump();
  ASSERT_NE(g_pPropWndRec[0], nullptr);
  const QString small = QString::fromStdString(WriteMjpeg(rig.folder, "small.avi", 320, 240, 25.0f));
  ASSERT_NO_FATAL_FAILURE(OpenInSourcePane(small));
  EXPECT_EQ(rig.boxes.Texts(), QStringList{});
  ASSERT_TRUE(SlotEngine(0)->IsVideoFileLoaded());
  ASSERT_EQ(f.GetFrameSize(), QSize(320, 240));
  EXPECT_EQ(storedSize(), QSize(320, 240));
}

// A file opened in the Source pane: Global Config shows that file's frame
// rate and frame size, as it does for a file switched on.
TEST_F(FileFrame, AFileOpenedInTheSourcePaneShowsItsRateAndSizeInGlobalConfig) {
  rig.BecomeNewUser();
  CMainFrame& f = StartFiles();
  AddCurrentExperiment(rig.folder, "shown");
  ASSERT_EQ(f.OnSessionsModeSelected(1), 1);  // Add New Sessions
  f.ToggleVideoFile(0);
  f.PresentPane(PaneId::kSource[0]);
  f.PresentPane(PaneId::kGlobalConfig);
  Pump();
  ASSERT_NE(g_pPropWndRec[0], nullptr);
  ASSERT_NE(g_pPropWndGlobal, nullptr);
  constexpr uint32_t kFileRate = 754, kFileSize = 755;
  struct Row {
    const char* name;
    int width, height;
    float fps;
  };
  // The same size at another rate, then another size.
  for (const Row& r : {Row{"rate.avi", 640, 480, 15.0f}, Row{"size.avi", 320, 240, 15.0f}}) {
    SCOPED_TRACE(r.name);
    const QString path = QString::fromStdString(WriteMjpeg(rig.folder, r.name, r.width, r.height, r.fps));
    ASSERT_NO_FATAL_FAILURE(OpenInSourcePane(path));
    ASSERT_EQ(rig.boxes.Texts(), QStringList{});
    ASSERT_TRUE(SlotEngine(0)->IsVideoFileLoaded());
    EXPECT_EQ(g_pPropWndGlobal->FindItem(kFileRate)->GetValue(), QString::number(int(r.fps)));
    EXPECT_EQ(g_pPropWndGlobal->FindItem(kFileSize)->GetValue(), QStringLiteral("%1 x %2").arg(r.width).arg(r.height));
  }
}

// A file of another size changes the resolution: every open video view
// takes the new frame's scale, so that a click in the middle of the picture
// is the middle of the frame, and the new video window the sources' layer
// coefficients.
TEST_F(FileFrame, AFileOfAnotherSizeGivesEveryVideoViewItsScale) {
  CMainFrame& f = StartFiles();
  for (int i = 0; i < kMaxSourceSlots; ++i)
    if (SourceEngine* e = SlotEngine(i)) {
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      e->GetWorkspace().MutableRow().trackTransparency = 0.25f;
    }
  const std::string small = WriteMjpeg(rig.folder, "small.avi", 320, 240, 25.0f);
  Load(f, 0, small);
  ASSERT_EQ(f.GetFrameSize(), QSize(320, 240));
  int views = 0;
  for (int i = 0; i < kMaxSourceSlots; ++i) {
    CVideoView* v = g_pVideoViews[i];
    if (!IsVideoViewCreated(i)) continue;
    SCOPED_TRACE(i);
    ++views;
    EXPECT_EQ(QSize(v->FrameWidth(), v->FrameHeight()), QSize(320, 240));
    ASSERT_GT(v->DisplayWidth(), 0);
    const QPoint middle = v->ToFramePoint(QPoint(v->DisplayWidth() / 2, v->DisplayHeight() / 2));
    EXPECT_LE(std::abs(middle.x() - 160), 1) << middle.x();
    EXPECT_LE(std::abs(middle.y() - 120), 1) << middle.y();
  }
  EXPECT_GT(views, 0);
  ASSERT_NE(GetSharedVideoWindow(), nullptr);
  EXPECT_FLOAT_EQ(GetSharedVideoWindow()->GetTrackCoefficient(), 0.25f);
}

TEST_F(FileFrame, TheFileTypeChoosesDataOrRetrackAndTheComboFollows) {
  CMainFrame& f = StartFiles();
  const std::string mpeg = WriteMpeg4(rig.folder, "data.avi", 320, 240, 25.0f);
  const std::string mjpeg = WriteMjpeg(rig.folder, "video.avi", 320, 240, 25.0f);
  LogWatch log;
  Load(f, 0, mpeg);
  ASSERT_EQ(SlotEngine(0)->GetVideoFileType(), 1);
  EXPECT_EQ(log.Count(QStringLiteral("C206")), 1);
  EXPECT_EQ(f.GetFileDataSelection(), 0);
  EXPECT_FALSE(SlotEngine(0)->IsRetrackAviMode());
  EXPECT_TRUE(f.IsFileDataComboEnabled());
  LogWatch second;
  Load(f, 1, mjpeg);
  ASSERT_EQ(SlotEngine(1)->GetVideoFileType(), 0);
  EXPECT_EQ(second.Count(QStringLiteral("C207")), 1);
  EXPECT_EQ(f.GetFileDataSelection(), 1);
  // Frames without stored tracking data can only be tracked again.
  EXPECT_FALSE(f.IsFileDataComboEnabled());
  CZorvCmdUI ui;
  ASSERT_TRUE(f.OnUpdateModeCommand(ModeCmd::kFileDataItem, ui));
  EXPECT_FALSE(ui.enabled);
  f.ToggleVideoFile(1);
  EXPECT_TRUE(f.IsFileDataComboEnabled());
  // Playing disables it again.
  FilePlaybackClock::SetState(FilePlaybackClock::kPlaying);
  EXPECT_FALSE(f.IsFileDataComboEnabled());
  FilePlaybackClock::SetState(FilePlaybackClock::kStopped);
}

// Settings loaded over a recording open in Files mode: the recording is
// tracked again with them, and the File Data or Retrack choice stays on
// "Retrack AVI", greyed, until the file's own data stream is read again.
TEST_F(FileFrame, LoadedSettingsHoldBackDataFromAviUntilTheFileIsOpenedAgain) {
  CMainFrame& f = StartFiles();
  const std::string mpeg = WriteMpeg4(rig.folder, "data.avi", 320, 240, 25.0f);
  Load(f, 0, mpeg);
  ASSERT_EQ(SlotEngine(0)->GetVideoFileType(), 1);
  QToolBar* tracker = f.FindToolBar(QStringLiteral("Tracker"));
  ASSERT_NE(tracker, nullptr);
  QComboBox* combo = ToolBarCombo(tracker, ModeCmd::kFileData);
  ASSERT_NE(combo, nullptr);
  f.UpdateModeCombo(ModeCmd::kFileData, combo);
  EXPECT_EQ(combo->currentText(), QStringLiteral("Data from AVI"));
  EXPECT_TRUE(combo->isEnabled());

  const QString file = rig.folder + QStringLiteral("/mine");
  QString answer = file;
  f.settingsFileDialog = [&](const QString&, bool) { return answer; };
  Trigger(f, QStringLiteral("File"), QStringLiteral("Save Settings As..."));
  ASSERT_TRUE(QFileInfo::exists(file + QStringLiteral(".tvst")));
  answer = file + QStringLiteral(".tvst");
  LogWatch log;
  Trigger(f, QStringLiteral("File"), QStringLiteral("Load Settings ..."));
  f.settingsFileDialog = nullptr;
  ASSERT_TRUE(SlotEngine(0)->IsVideoFileLoaded());
  EXPECT_EQ(log.Count(QStringLiteral("C207")), 1);
  EXPECT_TRUE(SlotEngine(0)->IsRetrackAviMode());
  f.UpdateModeCombo(ModeCmd::kFileData, combo);
  EXPECT_EQ(combo->currentText(), QStringLiteral("Retrack AVI"));
  EXPECT_FALSE(combo->isEnabled()) << "the file's data was made with other settings";
  CZorvCmdUI ui;
  ASSERT_TRUE(f.OnUpdateModeCommand(ModeCmd::kFileDataItem, ui));
  EXPECT_FALSE(ui.enabled);

  // Switched off and on again, the file's data stream is read anew.
  f.ToggleVideoFile(0);
  ASSERT_FALSE(g_FileSwitches[0].load());
  Load(f, 0, mpeg);
  ASSERT_TRUE(SlotEngine(0)->IsVideoFileLoaded());
  f.UpdateModeCombo(ModeCmd::kFileData, combo);
  EXPECT_TRUE(combo->isEnabled());
}

TEST_F(FileFrame, DataFromTheFileIsLoggedOncePerSourceAndTheSameChoiceDoesNothing) {
  CMainFrame& f = StartFiles();
  Load(f, 0, WriteMpeg4(rig.folder, "data.avi", 320, 240, 25.0f));
  ASSERT_EQ(f.OnFileDataModeSelected(1), 1);
  ASSERT_TRUE(IsFirstFileSourceRetracking());
  LogWatch log;
  EXPECT_EQ(f.OnFileDataModeSelected(1), 1);
  EXPECT_TRUE(log.Codes().isEmpty());
  EXPECT_EQ(f.OnFileDataModeSelected(0), 1);
  int sources = 0;
  for (int i = 0; i < kMaxSourceSlots; ++i) sources += SlotEngine(i) ? 1 : 0;
  EXPECT_EQ(log.Count(QStringLiteral("C206")), sources);
  EXPECT_FALSE(IsFirstFileSourceRetracking());
}

TEST(FilePacing, PeriodFollowsTheFileRate) {
  const struct {
    int fps;
    uint32_t ms;
  } cases[] = {{20, 50}, {21, 50}, {10, 100}, {7, 142}, {1, 1000}, {30, 50}, {0, 50}, {-4, 50}};
  for (const auto& c : cases) EXPECT_EQ(CMainFrame::FilePacingPeriod(c.fps), c.ms) << c.fps;
}

TEST_F(FileFrame, TheFileClockTakesTheSlowFilesPeriod) {
  CMainFrame& f = StartFiles();
  Load(f, 0, WriteMjpeg(rig.folder, "slow.avi", 320, 240, 10.0f));
  EXPECT_EQ(f.MediaTimer1().GetPeriod(), 100u);
  EXPECT_TRUE(f.MediaTimer1().IsRunning());
}

TEST_F(FileFrame, CloseVideoFilesDuringPlaybackReturnsAndLogsEachFile) {
  CMainFrame& f = StartFiles();
  const std::string a = WriteMjpeg(rig.folder, "a.avi", 320, 240, 25.0f, 40);
  Load(f, 0, a);
  Load(f, 1, WriteMjpeg(rig.folder, "b.avi", 320, 240, 25.0f, 40));
  f.SetSessionDataLoaded(true);
  FilePlaybackClock::SetState(FilePlaybackClock::kPlaying);
  ASSERT_TRUE(f.MediaTimer1().IsRunning());
  // Let the ticks and the file threads run against the engine locks.
  for (int i = 0; i < 10; ++i) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  LogWatch log;
  f.OnCloseVideoFiles();
  FilePlaybackClock::SetState(FilePlaybackClock::kStopped);
  const QStringList closed = log.Messages(QStringLiteral("C109"));
  ASSERT_EQ(closed.size(), 2);
  EXPECT_EQ(closed[0], QStringLiteral("File %1 closed for View 1").arg(QString::fromStdString(a)));
  EXPECT_FALSE(SlotEngine(0)->IsVideoFileLoaded());
  EXPECT_FALSE(f.IsSessionDataLoaded());
  EXPECT_TRUE(f.MediaTimer1().IsRunning());
  EXPECT_EQ(g_SourceMode.load(), int(ZQM_VIDEO_SRC_FILES));
}

TEST_F(FileFrame, PlaybackFrameAtTwentyFramesASecondIsOneFrameAhead) {
  CMainFrame& f = StartFiles();
  Load(f, 0, WriteMjpeg(rig.folder, "p.avi", 320, 240, 20.0f, 30));
  GetSharedFilePlayback().playbackRate = 20.0;
  f.SetPlaybackFrame(12);
  EXPECT_EQ(g_RequestedFileFrame.load(), 12);
  EXPECT_EQ(g_TargetFileFrame.load(), 12);
  EXPECT_DOUBLE_EQ(GetSharedFilePlayback().position.load(), 13.0);
  EXPECT_EQ(SlotEngine(0)->GetPlaybackFrame(), 12);
  EXPECT_FALSE(SlotEngine(0)->GetSequentialFileRead());
  f.SeekPlayback(5);
  EXPECT_DOUBLE_EQ(GetSharedFilePlayback().position.load(), 5.0);
}

// ---- sessions ----

ZQM_Experiment& AddExperiment(uint8_t minor, uint16_t build) {
  auto e = std::make_unique<ZQM_Experiment>();
  e->versionMajor = 4;
  e->versionMinor = minor;
  e->versionBuild = build;
  e->name = "Exper";
  ZQM_ExperimentList& list = MainExperimentList();
  list.experiments.push_back(std::move(e));
  list.SetCurrentExperimentIndex(int32_t(list.experiments.size()) - 1);
  return *list.experiments.back();
}

TEST_F(FileFrame, AddingSessionsNeedsTheMasterOverlay) {
  CMainFrame& f = StartFiles();
  AddExperiment(1, 1);
  MainExperimentList().SetDataFromSessionsMode(true);
  MainExperimentList().SetCurrentOverlayIndex(1);
  LogWatch log;
  EXPECT_EQ(f.OnSessionsModeSelected(1), 0);
  EXPECT_EQ(f.GetSessionsSelection(), 0);
  EXPECT_TRUE(MainExperimentList().IsDataFromSessionsMode());
  EXPECT_EQ(rig.boxes.Texts(), QStringList{QStringLiteral(
                                   "Adding new sessions is possible only with Master Overlay. Please apply Master "
                                   "Overlay first.")});
  EXPECT_EQ(log.Count(QStringLiteral("C240")), 0);
  // The command bar's combo shows the existing sessions again.
  std::unique_ptr<QWidget> control(f.CreateModeComboControl(ModeCmd::kSessionsMode, nullptr));
  auto* combo = qobject_cast<QComboBox*>(control.get());
  ASSERT_NE(combo, nullptr);
  ASSERT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->itemText(1), QStringLiteral("Add New Sessions"));
  combo->setCurrentIndex(1);
  emit combo->activated(1);
  EXPECT_EQ(combo->currentIndex(), 0);
  EXPECT_EQ(rig.boxes.Count(), 2);
  // With the master overlay the switch goes through, and back.
  MainExperimentList().SetCurrentOverlayIndex(0);
  EXPECT_EQ(f.OnSessionsModeSelected(1), 1);
  EXPECT_FALSE(MainExperimentList().IsDataFromSessionsMode());
  EXPECT_EQ(f.OnSessionsModeSelected(0), 1);
  EXPECT_EQ(log.Count(QStringLiteral("C240")), 1);
  EXPECT_EQ(log.Count(QStringLiteral("C239")), 1);
  EXPECT_TRUE(SlotEngine(0)->IsDataFromSessionsMode());
}

// ---- the 3-D pane and the modes ----

// The 3D Properties pane as the View command presents it.
static CPropWndZyrema* Open3DPane(CMainFrame& f) {
  f.PresentPane(PaneId::k3DProperties);
  Pump();
  return g_pPropWndZyrema;
}

// A row is locked when the user cannot change it.
static bool Locked(CZQMPropertyGridItem* item) { return item && item->GetReadOnly(); }

// The files' own data lock the 3-D pane with the global and source panes;
// retracking (a refresh of the property panes) frees them again, unless a
// recording still holds them. A pane built while the lock holds is locked.
TEST_F(FileFrame, TheFilesOwnDataLockThe3DPaneAndRetrackingFreesIt) {
  CMainFrame& f = StartFiles();
  const std::string mpeg = WriteMpeg4(rig.folder, "data.avi", 640, 480, 25.0f);
  Load(f, 0, mpeg);
  ASSERT_EQ(SlotEngine(0)->GetVideoFileType(), 1);
  ASSERT_EQ(f.OnFileDataModeSelected(1), 1);
  // With an experiment the source's own settings are the user's to change.
  AddCurrentExperiment(rig.folder, "exp");
  f.PresentPane(PaneId::kGlobalConfig);
  f.PresentPane(PaneId::kSource[0]);
  CPropWndZyrema* pane = Open3DPane(f);
  ASSERT_NE(pane, nullptr);
  ASSERT_NE(g_pPropWndGlobal, nullptr);
  ASSERT_NE(g_pPropWndRec[0], nullptr);
  f.RefreshPropertyPanes();
  TrackingModeState* t = f.GetTrackingState();
  const struct {
    const char* step;
    std::function<void()> act;
    bool locked;
  } steps[] = {
      {"retracking", [] {}, false},
      {"Data from AVI", [&] { EXPECT_EQ(f.OnFileDataModeSelected(0), 1); }, true},
      {"Retrack AVI", [&] { EXPECT_EQ(f.OnFileDataModeSelected(1), 1); }, false},
      {"a recording's file loaded: its data",
       [&] { Load(f, 1, WriteMpeg4(rig.folder, "data_2.avi", 640, 480, 25.0f, 4, 1)); }, true},
      {"the pane built again", [&] { pane->RebuildGrid(); }, true},
      {"Retrack AVI again", [&] { EXPECT_EQ(f.OnFileDataModeSelected(1), 1); }, false},
      {"armed by the remote control",
       [&] {
         t->SetArmedForRemoteControl(true);
         f.LockSettingsPanes();
         f.RefreshPropertyPanes();
       },
       true},
      {"the pane built while armed", [&] { pane->RebuildGrid(); }, true},
      {"disarmed",
       [&] {
         t->SetArmedForRemoteControl(false);
         f.RefreshPropertyPanes();
       },
       false},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    s.act();
    for (uint32_t id : {1505u, 1529u, 1531u, 1532u, 1541u}) EXPECT_EQ(Locked(pane->FindItem(id)), s.locked) << id;
    // "2D Data Source" stays usable either way.
    EXPECT_FALSE(Locked(pane->FindItem(1526)));
    EXPECT_EQ(Locked(g_pPropWndGlobal->FindItem(753)), s.locked);
    EXPECT_EQ(Locked(g_pPropWndRec[0]->FindItem(605)), s.locked);
  }
}

// The pane is built again when the cameras change: a side row for each
// camera switched on, and "Start" only with two of them.
TEST_F(LiveFrame, The3DPaneRowsFollowTheCamerasSwitchedOn) {
  CMainFrame& f = Start({2, true, true});
  CPropWndZyrema* pane = Open3DPane(f);
  ASSERT_NE(pane, nullptr);
  const uint32_t side1 = 1523, side2 = (1u << 16) | 1523;
  const struct {
    int toggle;  // camera slot switched, -1 none
    bool first, second, start;
  } steps[] = {{-1, true, true, true}, {1, true, false, false}, {0, false, false, false}, {1, false, true, false},
               {0, true, true, true}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.toggle);
    if (s.toggle >= 0) f.ToggleCamera(s.toggle);
    EXPECT_EQ(pane->FindItem(side1) != nullptr, s.first);
    EXPECT_EQ(pane->FindItem(side2) != nullptr, s.second);
    ASSERT_NE(pane->FindItem(1507), nullptr);
    EXPECT_EQ(Locked(pane->FindItem(1507)), !s.start);
  }
}

// The 3-D points made from the files go when a file goes: switched off or
// closed, the pane's reconstruction status reads "Not ready".
TEST_F(FileFrame, The3DPaneStatusFollowsTheFilesSwitchedOffOrClosed) {
  CMainFrame& f = StartFiles();
  const std::string mjpeg = WriteMjpeg(rig.folder, "video.avi", 640, 480, 25.0f);
  Load(f, 0, mjpeg);
  Load(f, 1, mjpeg);
  CPropWndZyrema* pane = Open3DPane(f);
  ASSERT_NE(pane, nullptr);
  const QString dv3 = rig.folder + QStringLiteral("/points.dv3");
  {
    QFile file(dv3);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("1,0.0,10.0,20.0,30.0,1\n2,0.04,11.0,21.0,31.0,1\n");
  }
  const struct {
    const char* step;
    std::function<void()> act;
  } steps[] = {{"file 2 switched off", [&] { f.ToggleVideoFile(1); }},
               {"Close Video Files", [&] { f.OnCloseVideoFiles(); }}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    ASSERT_TRUE(GetMetr3D()->LoadFile(dv3).ok);
    pane->RefreshItems();
    ASSERT_EQ(pane->FindItem(1534)->GetValue(), QStringLiteral("Ready"));
    s.act();
    EXPECT_FALSE(GetMetr3D()->IsDataLoaded());
    EXPECT_EQ(pane->FindItem(1534)->GetValue(), QStringLiteral("Not ready"));
  }
}

// ---- tracker modes ----

TEST_F(LiveFrame, TrackerCommandsSwitchStraightToTheirModeAndBack) {
  CMainFrame& f = Start({2, true, true});
  TrackingModeState* t = f.GetTrackingState();
  ASSERT_NE(t, nullptr);
  // No experiment: refused, nothing changes.
  ASSERT_TRUE(f.OnModeCommand(ModeCmd::kLed));
  EXPECT_EQ(t->GetTrackingMode(), 0);
  EXPECT_EQ(rig.boxes.Texts(),
            QStringList{QStringLiteral("Can not switch to LED mode, since experiment is not selected")});
  AddExperiment(1, 1);
  LogWatch log;
  f.OnModeCommand(ModeCmd::kLed);
  f.OnModeCommand(ModeCmd::kObjectContour);
  EXPECT_EQ(t->GetTrackingMode(), 1);
  EXPECT_EQ(log.Codes().filter(QRegularExpression(QStringLiteral("^C1(4[5-9]|5[0-2])$"))),
            (QStringList{QStringLiteral("C148"), QStringLiteral("C145")}));
  f.OnModeCommand(ModeCmd::kObjectContour);
  EXPECT_EQ(t->GetTrackingMode(), 0);
  EXPECT_EQ(log.Count(QStringLiteral("C146")), 1);
  EXPECT_EQ(log.Count(QStringLiteral("C149")), 0);
  EXPECT_FALSE(MainExperimentList().IsSwitchingTrackingMode());
  CZorvCmdUI ui;
  f.OnUpdateModeCommand(ModeCmd::kLed, ui);
  EXPECT_TRUE(ui.enabled);
  EXPECT_FALSE(ui.checked);
}

TEST_F(LiveFrame, ExtendedMarkersSetTheExtendedFlagOnEverySource) {
  CMainFrame& f = Start({2, true, true});
  AddExperiment(1, 1);
  auto extended = [] {
    std::vector<int> out;
    for (int i = 0; i < kMaxSourceSlots; ++i)
      if (SourceEngine* e = SlotEngine(i)) out.push_back(e->IsExtendedMarkerMode() ? 1 : 0);
    return out;
  };
  const std::vector<int> all(extended().size(), 1), none(extended().size(), 0);
  f.OnModeCommand(ModeCmd::kExtendedColorMarkers);
  EXPECT_EQ(extended(), all);
  f.OnModeCommand(ModeCmd::kColorMarkers);
  EXPECT_EQ(extended(), none);
  f.OnModeCommand(ModeCmd::kExtendedColorMarkers);
  // The 3-D targets are each camera's active markers, and its active LEDs
  // once the mode is off.
  for (int i = 0; i < 2; ++i) {
    std::lock_guard<platform::CriticalSection> guard(SlotEngine(i)->EngineLock());
    for (int j = 0; j < 12; ++j) SlotEngine(i)->SetMarkerActive(j, j == 5 + i);
    for (int j = 0; j < 3; ++j) SlotEngine(i)->SetLedActive(j, j == 2 - i);
  }
  f.UpdateReconstructionTargetsFromMarkers();
  CMetr3D* metr = GetMetr3D();
  ASSERT_NE(metr, nullptr);
  auto targets = [metr](int camera) {
    std::vector<int> on;
    for (int j = 0; j < 12; ++j)
      if (metr->GetCameraTargetFlag(camera, j)) on.push_back(j);
    return on;
  };
  EXPECT_EQ(targets(0), std::vector<int>{5});
  EXPECT_EQ(targets(1), std::vector<int>{6});
  f.OnModeCommand(ModeCmd::kExtendedColorMarkers);
  EXPECT_EQ(extended(), none);
  EXPECT_EQ(f.GetTrackingState()->GetTrackingMode(), 0);
  EXPECT_EQ(targets(0), std::vector<int>{2});
  EXPECT_EQ(targets(1), std::vector<int>{1});
}

// ---- calibration ----

// Answers the engines' calibration requests of `cameras` slots as their
// frame threads would; `board(slot, request)` gives the rendered board, or
// an empty image for a frame without one (grey); a board stands in the top
// left corner of a frame of the cameras' size.
template <class Board>
void AnswerCalibrationRequests(CZyrema* z, int cameras, Board board) {
  for (int slot = 0; slot < cameras; ++slot)
    for (int request = CZyrema::kRequestReference; request <= CZyrema::kRequestCompute; ++request) {
      SourceEngine* e = SlotEngine(slot);
      {
        std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
        if (!e->GetCalibrationSnapshotRequest(request)) continue;
        e->SetCalibrationSnapshotRequest(request, false);
      }
      if (request == CZyrema::kRequestCompute) {
        z->TakeCalibrationImage(slot, request, nullptr, 0, 0);
        continue;
      }
      const cv::Mat& wanted = z->CalibrationImage(slot);
      cv::Mat frame(wanted.rows, wanted.cols, CV_8UC4, cv::Scalar(128, 128, 128, 255));
      const cv::Mat image = board(slot, request);
      if (!image.empty()) {
        const cv::Rect part(0, 0, std::min(image.cols, frame.cols), std::min(image.rows, frame.rows));
        image(part).copyTo(frame(part));
      }
      z->TakeCalibrationImage(slot, request, frame.data, frame.cols, frame.rows);
    }
}

// The end of a tick the test runs itself: the workers take what the engines
// handed over, the frame's messages are handled, its own step timer stops.
static void EndTestTick(CZyrema* z, CMainFrame& f) {
  z->PollWorkers();
  Pump();
  f.KillFrameTimer(FrameTimer::kCalibration);
}

// The calibration workers run beside the ticks, as fast as the machine
// lets them: a run is given time, not a count of ticks, which a loaded
// machine used up before the workers had fitted the main reference.
static bool CalibrationTimeIsUp(const QElapsedTimer& run) { return run.elapsed() > 120000 * testsupport::WaitScale(); }

// Each text once, where it first appears, in order.
static QStringList FirstAppearances(const QStringList& texts) {
  QStringList firsts;
  for (const QString& t : texts)
    if (!firsts.contains(t)) firsts << t;
  return firsts;
}

TEST_F(LiveFrame, CalibrationRunShowsItsStepAndEveryEndGivesTheTrackingModeBack) {
  CMainFrame& f = Start({2, true, true});
  CZyrema* z = GetZyrema();
  ASSERT_NE(z, nullptr);
  TrackingModeState* t = f.GetTrackingState();
  const struct {
    intptr_t wParam;  // -1: the Stop command
    const char* code;
    int boxes;
  } ends[] = {{1, "C203", 0}, {0, "C204", 1}, {2, "C218", 1}, {-1, "C205", 0}};
  for (const auto& end : ends) {
    SCOPED_TRACE(end.code);
    t->SetTrackingMode(2);
    {
      std::lock_guard<platform::CriticalSection> guard(SlotEngine(0)->EngineLock());
      SlotEngine(0)->SetTimecodeVisible(true);
      SlotEngine(0)->SetFilenameVisible(false);
    }
    ASSERT_TRUE(z->CreateCalibrationFile(rig.folder + QStringLiteral("/calib.zcf")));
    rig.boxes.Clear();
    LogWatch log;
    ASSERT_TRUE(f.StartCalibration());
    EXPECT_EQ(log.Count(QStringLiteral("C202")), 1);
    EXPECT_EQ(t->GetTrackingMode(), 0);
    // The first tick of a single-reference run takes the reference.
    f.StepCalibration();
    EXPECT_EQ(f.GetCalibrationStatusText(), QStringLiteral("R00"));
    {
      std::lock_guard<platform::CriticalSection> guard(SlotEngine(0)->EngineLock());
      SlotEngine(0)->SetTimecodeVisible(false);
      SlotEngine(0)->SetFilenameVisible(true);
    }
    if (end.wParam < 0) {
      f.ResetCalibrationState();
      EXPECT_EQ(log.Count(QStringLiteral("C205")), 0);
      f.StepCalibration();
    } else {
      z->StopCalibration();
      f.StepCalibration();  // the stopped run's tick
      log = LogWatch();
      EXPECT_EQ(f.OnCalibrationFinished(end.wParam), 0);
    }
    EXPECT_EQ(log.Count(QString::fromLatin1(end.code)), 1);
    EXPECT_EQ(rig.boxes.Count(), end.boxes);
    EXPECT_EQ(t->GetTrackingMode(), 2);
    EXPECT_TRUE(SlotEngine(0)->GetTimecodeVisible());
    EXPECT_FALSE(SlotEngine(0)->GetFilenameVisible());
    z->CloseCalibrationFile();
  }
}

// Start, Stop and Start again while the cameras still serve the snapshots
// the first run asked for: each start makes the run's snapshot images anew
// while a frame thread may be copying its frame into the old ones.
TEST_F(LiveFrame, StartingAgainWhileTheCamerasServeTheLastRunsSnapshotsKeepsTheirImages) {
  Devices d{2, true, true};
  d.fps = 120;
  CMainFrame& f = Start(d);
  CZyrema* z = GetZyrema();
  ASSERT_NE(z, nullptr);
  const auto served = [] {
    for (int i = 0; i < 2; ++i) {
      std::lock_guard<platform::CriticalSection> guard(SlotEngine(i)->EngineLock());
      if (SlotEngine(i)->GetCalibrationSnapshotRequest(CZyrema::kRequestReference)) return false;
    }
    return true;
  };
  LogWatch log;
  const int runs = 40;
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(z->CreateCalibrationFile(rig.folder + QStringLiteral("/again.kcf")));
    ASSERT_TRUE(f.StartCalibration());
    f.StepCalibration();  // the reference requests of both cameras
    f.ResetCalibrationState();
    f.StepCalibration();  // the stop's tick
    // The next start comes a little later each time, somewhere within the
    // cameras' next frame.
    QThread::usleep(unsigned(200 * (run % 40)));
  }
  EXPECT_TRUE(WaitFor(served, 5000));
  EXPECT_EQ(log.Count(QStringLiteral("C202")), runs);
  EXPECT_EQ(log.Count(QStringLiteral("C205")), runs);
  f.KillFrameTimer(FrameTimer::kCalibration);
}

TEST_F(LiveFrame, AMultiReferenceRunStartsWithTheMainReference) {
  CMainFrame& f = Start({2, true, true});
  CZyrema* z = GetZyrema();
  z->SetCalibrationType(1);
  ASSERT_TRUE(z->CreateCalibrationFile(rig.folder + QStringLiteral("/multi.zcf")));
  ASSERT_TRUE(f.StartCalibration());
  f.StepCalibration();
  EXPECT_EQ(f.GetCalibrationStatusText(), QStringLiteral("Main reference"));
  f.ResetCalibrationState();
  f.StepCalibration();
  EXPECT_FALSE(f.IsCalibrationRunning());
  z->SetCalibrationType(0);
  z->CloseCalibrationFile();
}

// A multi-reference run with pairwise calibration, its frames a rendered
// chessboard handed over as the frame's engines would: every step's text
// reaches the 3-D pane's status item (the frame's hook), in step order.
TEST_F(LiveFrame, CalibrationStepTextsReachThePaneInTheirOrder) {
  CMainFrame& f = Start({2, true, true});
  CZyrema* z = GetZyrema();
  ASSERT_NE(z, nullptr);
  // The frame threads stand still: the test answers the engines' requests.
  for (int i = 0; i < 2; ++i) g_HoldFlags[3][i].store(1);
  QStringList shown;
  f.modeHooks.calibrationStatusShown = [&shown](const QString& text) { shown << text; };
  z->SetCalibrationType(1);
  z->SetSnapshotCount(3);
  z->SetPairwiseCalibration(true);
  ASSERT_TRUE(z->CreateCalibrationFile(rig.folder + QStringLiteral("/texts.zcf")));
  ASSERT_TRUE(f.StartCalibration());
  const std::vector<calibtest::Camera> cams = calibtest::FrontCameras(2);
  const std::vector<cv::Matx44d> single = calibtest::BoardPoses(12), pair = calibtest::BoardPoses(12, 0.4);
  int shots[2] = {0, 0}, pairShots = 0;
  const QString last = QStringLiteral("A01 - B01 (01)");
  QElapsedTimer run;
  run.start();
  while (!CalibrationTimeIsUp(run) && !shown.contains(last)) {
    f.StepCalibration();
    bool pairShot = false;
    AnswerCalibrationRequests(z, 2, [&](int slot, int request) -> cv::Mat {
      cv::Matx44d pose = cv::Matx44d::eye();
      if (request == CZyrema::kRequestCameraSnapshot) pose = single[size_t(shots[slot]++) % single.size()];
      if (request == CZyrema::kRequestPairwise) {
        pose = pair[size_t(pairShots) % pair.size()];
        pairShot = true;
      }
      return calibtest::RenderBoard(cams[size_t(slot)], cams[size_t(slot)].worldToCamera * pose);
    });
    if (pairShot) ++pairShots;
    EndTestTick(z, f);
  }
  const QStringList firsts = FirstAppearances(shown);
  // Both cameras see the main reference, so no pair reference is taken.
  const QStringList expected = {QStringLiteral("Main reference"), QStringLiteral("A01"), QStringLiteral("B01"), last};
  QStringList seen;
  for (const QString& t : firsts)
    if (expected.contains(t)) seen << t;
  EXPECT_EQ(seen.join(QLatin1Char('|')).toStdString(), expected.join(QLatin1Char('|')).toStdString())
      << shown.join(QLatin1Char('|')).toStdString();
  f.ResetCalibrationState();
  f.StepCalibration();
  EXPECT_FALSE(f.IsCalibrationRunning());
  for (int i = 0; i < 2; ++i) g_HoldFlags[3][i].store(0);
  z->SetCalibrationType(0);
  z->CloseCalibrationFile();
}

// A multi-reference run over three cameras whose second camera misses the
// main reference: the chain tries the pair C with B, which B misses too,
// then falls back to A with B. Each pair reference shows both letters with
// R in the pane's Status row and leaves only the pair's cameras on.
TEST_F(LiveFrame, APairReferenceShowsItsCamerasLettersAndLeavesOnlyThePairOn) {
  // A sanitizer build's frame threads cannot keep up with three cameras at
  // 30 fps: each would hold its engine from one frame to the next, and the
  // frame's own look at the engines at its start waited behind them.
  Devices d{3, true, true};
  d.fps = testsupport::LiveCameraRate(d.fps);
  CMainFrame& f = Start(d);
  CZyrema* z = GetZyrema();
  ASSERT_NE(z, nullptr);
  CPropWndZyrema* pane = Open3DPane(f);
  ASSERT_NE(pane, nullptr);
  for (int i = 0; i < 3; ++i) g_HoldFlags[3][i].store(1);
  QStringList shown;
  const auto toPane = f.modeHooks.calibrationStatusShown;
  f.modeHooks.calibrationStatusShown = [&shown, toPane](const QString& text) {
    shown << text;
    if (toPane) toPane(text);
  };
  z->SetCalibrationType(1);
  z->SetSwitchChainPairByTrials(true);
  z->SetMaxChainTrials(1);
  z->SetSnapshotCount(3);
  ASSERT_TRUE(z->CreateCalibrationFile(rig.folder + QStringLiteral("/pairs.zcf")));
  ASSERT_TRUE(f.StartCalibration());
  const std::vector<calibtest::Camera> cams = calibtest::FrontCameras(3);
  const std::vector<cv::Matx44d> poses = calibtest::BoardPoses(12);
  int shots = 0;
  std::map<QString, std::vector<int>> onAt;
  std::map<QString, QString> paneAt;
  const QString pairs[] = {QStringLiteral("CR - BR"), QStringLiteral("AR - BR")};
  QElapsedTimer run;
  run.start();
  while (!CalibrationTimeIsUp(run) && !shown.contains(QStringLiteral("A01"))) {
    f.StepCalibration();
    const QString step = shown.isEmpty() ? QString() : shown.last();
    for (const QString& p : pairs)
      if (step == p && !onAt.count(p)) {
        onAt[p] = Switches(g_CameraSwitches);
        paneAt[p] = pane->FindItem(1508)->GetValue();
      }
    AnswerCalibrationRequests(z, 3, [&](int slot, int request) -> cv::Mat {
      if (slot == 1 && (request == CZyrema::kRequestMainReference || step == pairs[0])) return {};
      cv::Matx44d pose = cv::Matx44d::eye();
      if (request == CZyrema::kRequestCameraSnapshot) pose = poses[size_t(shots++) % poses.size()];
      return calibtest::RenderBoard(cams[size_t(slot)], cams[size_t(slot)].worldToCamera * pose);
    });
    EndTestTick(z, f);
  }
  const QStringList firsts = FirstAppearances(shown);
  EXPECT_EQ(firsts.mid(0, 4).join(QLatin1Char('|')).toStdString(), "Main reference|CR - BR|AR - BR|A01")
      << shown.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(onAt[pairs[0]], (std::vector<int>{0, 1, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(onAt[pairs[1]], (std::vector<int>{1, 1, 0, 0, 0, 0, 0, 0}));
  for (const QString& p : pairs) EXPECT_EQ(paneAt[p], p);
  f.ResetCalibrationState();
  f.StepCalibration();
  EXPECT_FALSE(f.IsCalibrationRunning());
  for (int i = 0; i < 3; ++i) g_HoldFlags[3][i].store(0);
  z->SetCalibrationType(0);
  z->SetSwitchChainPairByTrials(false);
  z->SetMaxChainTrials(10);
  z->CloseCalibrationFile();
}

TEST_F(LiveFrame, FailedRunWritesTheCaptureLogsOwnText) {
  CMainFrame& f = Start({1, true, true});
  ASSERT_TRUE(g_CaptureLog.Open(rig.folder));
  LogWatch log;
  f.OnCalibrationFinished(0);
  EXPECT_EQ(log.Messages(QStringLiteral("C204")), QStringList{QStringLiteral("3D calibration failed")});
  EXPECT_EQ(rig.boxes.Texts(), QStringList{QStringLiteral("C204 3D calibration failed.")});
  QFile capture(g_CaptureLog.FilePath());
  ASSERT_TRUE(capture.open(QIODevice::ReadOnly));
  const QByteArray text = capture.readAll();
  EXPECT_TRUE(text.contains("3D calibration falied")) << g_CaptureLog.FilePath().toStdString();
}

// ---- workers ----

TEST(WorkerProgress, PercentOfDoneAndTotal) {
  const struct {
    uint32_t done, total;
    const char* text;
  } cases[] = {{0, 0, "0 %"}, {5, 0, "0 %"}, {1, 3, "33 %"}, {2, 3, "66 %"}, {3, 3, "100 %"},
               {4000000000u, 4000000000u, "100 %"}};
  for (const auto& c : cases) EXPECT_EQ(CMainFrame::ProgressText(c.done, c.total), QLatin1String(c.text));
  uint32_t done = 0, total = 0;
  UnpackSessionAnalysisProgress(PackSessionAnalysisProgress(4000000000u, 7u), done, total);
  EXPECT_EQ(done, 4000000000u);
  EXPECT_EQ(total, 7u);
  // The analysis run's own messages: done low, total high.
  UnpackSessionAnalysisProgress(intptr_t((int64_t(9) << 32) | 3), done, total);
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(total, 9u);
}

TEST_F(LiveFrame, SessionUpdateOfAnOldExperimentIsRefusedAndLocksNothing) {
  CMainFrame& f = Start({1, true, true});
  AddExperiment(1, 0);
  EXPECT_FALSE(f.StartSessionUpdate());
  EXPECT_FALSE(f.AreSessionPanesLocked());
  EXPECT_FALSE(MainExperimentList().IsUpdateRunning());
}

TEST_F(LiveFrame, AnUnknownUpdateKindStillUnlocksThePanes) {
  CMainFrame& f = Start({1, true, true});
  AddExperiment(1, 1);
  MainExperimentList().RequestSessionUpdate({42, -1, -1});
  ASSERT_TRUE(f.StartSessionUpdate());
  EXPECT_TRUE(f.AreSessionPanesLocked());
  for (int i = 0; i < 200 && f.AreSessionPanesLocked(); ++i) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(f.AreSessionPanesLocked());
  EXPECT_FALSE(MainExperimentList().IsUpdateRunning());
}

TEST_F(LiveFrame, ASecondAnalysisIsRefusedAndAStoppedOneEndsItsPanes) {
  CMainFrame& f = Start({1, true, true});
  std::atomic<bool> entered{false};
  std::atomic<int> runs{0};
  f.modeHooks.analyseAllSessions = [&](const std::atomic<bool>& stop,
                                       const std::function<void(uint32_t, uint32_t)>& progress) {
    ++runs;
    progress(1, 4);
    entered = true;
    while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return false;
  };
  std::vector<bool> shown;
  f.modeHooks.analysisShown = [&](bool results) { shown.push_back(results); };
  ASSERT_TRUE(f.StartSessionAnalysis());
  while (!entered.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(f.StartSessionAnalysis());
  EXPECT_TRUE(MainExperimentList().IsAnalysisRunning());
  f.StopSessionAnalysis();
  EXPECT_FALSE(MainExperimentList().IsAnalysisRunning());
  Pump();
  EXPECT_EQ(shown, std::vector<bool>{false});
  // Stopped and joined, it starts again.
  entered = false;
  ASSERT_TRUE(f.StartSessionAnalysis());
  while (!entered.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  f.JoinWorkers();
  EXPECT_EQ(runs.load(), 2);
}

// ---- dialog and wizard ----

TEST(StartStopDialog, TypedTimesAreCappedAndIncompleteChoicesKeepTheDialogOpen) {
  platform::MessageBoxScript boxes;
  RecordingStartStopConditions record;
  CStartStopDialog dlg(nullptr, record, {QStringLiteral("Lever")});
  dlg.OnStartAfter();
  dlg.Edit(CStartStopDialog::kStartMinutes)->setText(QStringLiteral("75"));
  EXPECT_EQ(dlg.Edit(CStartStopDialog::kStartMinutes)->text(), QStringLiteral("59"));
  EXPECT_EQ(dlg.Working().startMinutes, 59);
  dlg.Edit(CStartStopDialog::kStopHours)->setText(QStringLiteral("99"));
  dlg.Edit(CStartStopDialog::kStopSeconds)->setText(QStringLiteral("60"));
  EXPECT_EQ(dlg.Edit(CStartStopDialog::kStopSeconds)->text(), QStringLiteral("59"));
  ASSERT_TRUE(dlg.OnOK());
  EXPECT_EQ(record.startMode, 1);
  EXPECT_EQ(record.startMinutes, 59);
  EXPECT_DOUBLE_EQ(record.startDelay, 59 * 60.0 + 30.0);
  EXPECT_DOUBLE_EQ(record.stopDuration, 99 * 3600.0 + 60.0 + 59.0);

  const RecordingStartStopConditions before = record;
  const struct {
    void (CStartStopDialog::*choose)();
    int timeId;  // emptied to 0 (0: none)
    const char* message;
  } refusals[] = {
      {&CStartStopDialog::OnStartAfter, 0, "Start recording after 00:00:00 is selected. Please set a valid time."},
      {&CStartStopDialog::OnStopAfter, 1, "Stop recording after 00:00:00 is selected. Please set a valid time."},
      {&CStartStopDialog::OnStartAtInput, -1,
       "Start recording at input event selected. Please set a valid input event."},
      {&CStartStopDialog::OnStopAtInput, -1, "Stop recording at input event selected. Please set a valid input event."},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.message);
    RecordingStartStopConditions fresh;
    fresh.startInput = fresh.stopInput = -1;
    CStartStopDialog d(nullptr, fresh, {});
    (d.*r.choose)();
    const int first = r.timeId == 0 ? CStartStopDialog::kStartHours : CStartStopDialog::kStopHours;
    if (r.timeId >= 0)
      for (int id = first; id < first + 3; ++id) d.Edit(id)->setText(QStringLiteral("0"));
    boxes.Clear();
    const RecordingStartStopConditions kept = fresh;
    EXPECT_FALSE(d.OnOK());
    EXPECT_EQ(boxes.Texts(), QStringList{QString::fromLatin1(r.message)});
    EXPECT_EQ(fresh.startMode, kept.startMode);
    EXPECT_EQ(fresh.stopMode, kept.stopMode);
    EXPECT_EQ(fresh.startSeconds, kept.startSeconds);
  }
  (void)before;
}

TEST(StartStopDialog, AStoredDelayOpensWithItsControlsEnabled) {
  RecordingStartStopConditions record;
  record.startMode = 1;
  record.startHours = 2;
  record.stopMode = 2;
  record.stopInput = 1;
  CStartStopDialog dlg(nullptr, record, {QStringLiteral("A"), QStringLiteral("B")});
  EXPECT_TRUE(static_cast<QRadioButton*>(dlg.Control(CStartStopDialog::kStartAfter))->isChecked());
  EXPECT_TRUE(dlg.Edit(CStartStopDialog::kStartHours)->isEnabled());
  EXPECT_EQ(dlg.Edit(CStartStopDialog::kStartHours)->text(), QStringLiteral("2"));
  EXPECT_FALSE(dlg.Control(CStartStopDialog::kStartInput)->isEnabled());
  EXPECT_TRUE(dlg.Control(CStartStopDialog::kStopInput)->isEnabled());
  EXPECT_FALSE(dlg.Edit(CStartStopDialog::kStopHours)->isEnabled());
  EXPECT_EQ(dlg.Working().stopInput, 1);
}

TEST_F(LiveFrame, WizardTakesTheLayoutOnYesAndGoesOnItsDoneMessage) {
  CMainFrame& f = Start({2, true, true});
  const int panes = int(f.findChildren<CZorvPane*>().size());
  ASSERT_GT(panes, 1);
  LogWatch log;
  rig.boxes.Answer(platform::IDNO);
  f.OnModeCommand(ModeCmd::kWizard);
  EXPECT_EQ(int(f.findChildren<CZorvPane*>().size()), panes);
  EXPECT_TRUE(log.Codes().isEmpty());
  rig.boxes.Answer(platform::IDYES);
  f.OnModeCommand(ModeCmd::kWizard);
  Pump();
  EXPECT_EQ(log.Count(QStringLiteral("C163")), 1);
  ASSERT_NE(f.FindPane(PaneId::kWizard), nullptr);
  EXPECT_TRUE(f.IsWizardRunning());
  // While it runs, the source and tracker commands are held back.
  CZorvCmdUI held;
  f.OnUpdateModeCommand(ModeCmd::kVideoCamera1, held);
  EXPECT_FALSE(held.enabled);
  EXPECT_NE(CWizardPane::PublishedView(), nullptr);
  // The cameras run again behind the wizard.
  const int32_t before = FramesOf(SlotEngine(0));
  for (int i = 0; i < 400 && FramesOf(SlotEngine(0)) == before; ++i) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_NE(FramesOf(SlotEngine(0)), before);
  // A wizard pane closed some other way takes the running flag with it.
  f.RemovePane(f.FindPane(PaneId::kWizard));
  Pump();
  EXPECT_FALSE(f.IsWizardRunning());
  rig.boxes.Answer(platform::IDYES);
  f.OnModeCommand(ModeCmd::kWizard);
  Pump();
  ASSERT_TRUE(f.IsWizardRunning());
  platform::PostMessage(&f, ModeMsg::kWizardDone, 0, 0);
  Pump();
  EXPECT_EQ(f.FindPane(PaneId::kWizard), nullptr);
  EXPECT_FALSE(f.IsWizardRunning());
  EXPECT_EQ(log.Count(QStringLiteral("C164")), 1);
  EXPECT_EQ(CWizardPane::PublishedView(), nullptr);
}

TEST(WizardView, StartShowsTheEmptyPagesAndSmallPanesKeepTheirBoxes) {
  CWizardView view(nullptr);
  view.resize(350, 200);
  view.OnInitialUpdate();
  view.OnModeChosen(CWizardView::kLed);
  EXPECT_EQ(view.GetMode(), 2);
  EXPECT_FALSE(view.Control(CWizardView::kDone)->isVisibleTo(&view));
  view.OnStart();
  EXPECT_FALSE(view.Control(CWizardView::kStart)->isVisibleTo(&view));
  EXPECT_TRUE(view.Control(CWizardView::kColoredBox)->isVisibleTo(&view));
  EXPECT_FALSE(view.Control(CWizardView::kDone)->isVisibleTo(&view));
  view.resize(60, 40);
  QCoreApplication::processEvents();
  EXPECT_GE(view.Control(CWizardView::kDescription)->height(), 20);
  EXPECT_GE(view.Control(CWizardView::kColoredBox)->height(), 20);
  CWizard model;
  EXPECT_EQ(model.GetExitCaption(), QString());
  model.AddStep(QStringLiteral("a"), {}, {}, 0, false);
  model.AddStep(QStringLiteral("b"), {}, {}, 0, true);
  EXPECT_EQ(model.GetExitCaption(), QStringLiteral("Exit"));
  model.Next();
  model.Next();
  EXPECT_EQ(model.GetCurrentStepIndex(), 1);
  EXPECT_EQ(model.GetExitCaption(), QStringLiteral("Finish"));
}


// ---- the menus, as a user meets them ----

TEST_F(LiveFrame, ATourOfTheMenusFilesAndBackCameraTwoOffAndOnTheWizard) {
  CMainFrame& f = Start({2, true, true});
  const QString shots = QStringLiteral(MORVEXA_TEST_BINARY_DIR);
  LogWatch log;
  Trigger(f, QStringLiteral("Source"), QStringLiteral("Files"));
  EXPECT_EQ(g_SourceMode.load(), int(ZQM_VIDEO_SRC_FILES));
  Trigger(f, QStringLiteral("Source"), QStringLiteral("Cameras"));
  EXPECT_EQ(g_SourceMode.load(), int(ZQM_VIDEO_SRC_CAMERAS));
  mftest::WaitForCameraInitialisation(f);
  Trigger(f, QStringLiteral("Source"), QStringLiteral("Video Camera 2"));
  EXPECT_EQ(g_CameraSwitches[1].load(), 0);
  Trigger(f, QStringLiteral("Source"), QStringLiteral("Video Camera 2"));
  EXPECT_EQ(g_CameraSwitches[1].load(), 1);
  // Let both cameras show a few frames before the picture.
  for (int i = 0; i < 100; ++i) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  f.grab().save(shots + QStringLiteral("/modes-tour-cameras.png"));
  EXPECT_EQ(log.Codes().filter(QRegularExpression(QStringLiteral("^C19[5-8]$"))),
            (QStringList{QStringLiteral("C198"), QStringLiteral("C195"), QStringLiteral("C197"), QStringLiteral("C196")}));
  rig.boxes.Answer(platform::IDYES);
  Trigger(f, QStringLiteral("Tracker"), QStringLiteral("Wizard"));
  ASSERT_NE(f.FindPane(PaneId::kWizard), nullptr);
  f.grab().save(shots + QStringLiteral("/modes-tour-wizard.png"));
  Trigger(f, QStringLiteral("Tracker"), QStringLiteral("Wizard"));
  EXPECT_EQ(f.FindPane(PaneId::kWizard), nullptr);
  EXPECT_EQ(log.Count(QStringLiteral("C163")), 1);
  EXPECT_EQ(log.Count(QStringLiteral("C164")), 1);
  // The conditions dialog as the recording command shows it.
  QTimer::singleShot(300, [shots] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<CStartStopDialog*>(w)) {
        d->grab().save(shots + QStringLiteral("/modes-tour-conditions.png"));
        d->reject();
      }
  });
  EXPECT_EQ(f.ShowStartStopConditions(), int(QDialog::Rejected));
}

// File > Exit during a calibration run is refused with its reason; the run
// and the frame's timers go on. Once the run is stopped the same command
// closes the frame.
TEST_F(LiveFrame, ExitDuringACalibrationRunIsRefusedUntilTheRunStops) {
  CMainFrame& f = Start({2, true, true});
  CZyrema* z = GetZyrema();
  ASSERT_NE(z, nullptr);
  ASSERT_TRUE(z->CreateCalibrationFile(rig.folder + QStringLiteral("/exit.kcf")));
  ASSERT_TRUE(f.StartCalibration());
  f.StepCalibration();
  rig.boxes.Clear();
  Trigger(f, QStringLiteral("File"), QStringLiteral("Exit"));
  EXPECT_EQ(rig.boxes.Texts(), QStringList{QStringLiteral("Cannot exit. Stop calibration first.")});
  EXPECT_EQ(rig.boxes.Captions(), QStringList{QStringLiteral("Morvexa")});
  EXPECT_TRUE(f.isVisible());
  EXPECT_TRUE(f.IsCalibrationRunning());
  EXPECT_TRUE(f.IsFrameTimerRunning(FrameTimer::kStatus));
  // The cameras' frames go on arriving after the refusal.
  const int32_t before = FramesOf(SlotEngine(0));
  EXPECT_TRUE(WaitFor([&] { return FramesOf(SlotEngine(0)) > before; }, 5000));
  f.ResetCalibrationState();
  f.StepCalibration();
  rig.boxes.Clear();
  Trigger(f, QStringLiteral("File"), QStringLiteral("Exit"));
  EXPECT_EQ(rig.boxes.Count(), 0) << rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
  EXPECT_FALSE(f.isVisible());
}

}  // namespace modes_test
