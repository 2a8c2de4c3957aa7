// The start-up sequence: the hardware check over devices files and answers,
// the video configuration against the profile, the display check, the
// profile values, the start date and the date roll-over.
#include <QDir>
#include <QTest>
#include <QToolButton>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "DvrRig.h"
#include "UserHome.h"
#include "MainFrameRig.h"
#include "devices/flycapture2/FlyCapture2.h"
#include "display/ZQD3DWnd.h"
#include "engine/SourceEngineNeighbours.h"
#include "engine/SourceEngine.h"
#include "platform/Profile.h"
#include "platform/Thread.h"
#include "sync/DaqmxDigitalDevice.h"
#include "sync/CTDTSender.h"
#include "mainframe/MainFrmModeIds.h"
#include "panes/ZQMButtonItems.h"
#include "tracking/TrackingModeState.h"
#include "sync/DioCard.h"
#include "experiments/ZQM_ExperimentList.h"
#include "framelib/ZQMPropertyGrid.h"
#include "panes/PropPanes.h"
#include "video/CameraList.h"
#include "video/PgrCamera.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

using namespace mftest;

// The units of a test program are compiled together; this file's helpers
// and tests keep to their own namespace.
namespace startup_test {

namespace {

const QString kC900 = QStringLiteral("C900 CLOCK SIGNAL FROM ZORVAN HVQS SYSTEM NOT DETECTED!");
const QString kC941 = QStringLiteral("C941 Acces I/O board is not found");
const QString kC944 = QStringLiteral("C944 No clock signal from Zorvan HVQS system");

struct HardwareCase {
  const char* name;
  Devices devices;
  std::vector<int> answers;
  std::vector<QString> boxes;  // the beginnings of the boxes shown, in order
  std::vector<QString> logged;
  std::vector<QString> notLogged;
  std::vector<int> configs;
  bool testMode;
  bool forcedFile;
  int mode;  // with a profile that stored "Cameras"
  const char* control = "Linked";  // the site's recording control (devices file)
};

TEST(Startup, HardwareCheckSettlesCameraTestOrFileMode) {
  const std::vector<HardwareCase> cases = {
      {"cameras card clock", {2, true, true}, {}, {}, {}, {"C941", "C944", "C947", "C124"}, {1, 2}, false, false, 1},
      {"no clock, Yes", {2, true, false}, {platform::IDOK, platform::IDYES}, {kC900, kC944}, {"C945"}, {"C946"},
       {1, 2}, true, false, 1},
      {"no clock, No", {2, true, false}, {platform::IDOK, platform::IDNO}, {kC900, kC944}, {"C946", "C124", "C125"},
       {"C945"}, {2}, false, true, 2},
      {"no card, Yes", {2, false, true}, {platform::IDYES}, {kC941}, {"C942"}, {"C943", "C900"}, {1, 2}, true, false,
       1},
      {"no card, No", {2, false, true}, {platform::IDNO}, {kC941}, {"C943", "C124", "C125"}, {"C942"}, {2}, false,
       true, 2},
      {"no camera", {0, true, true}, {}, {}, {"C947", "C124", "C125"}, {"C941", "C944"}, {2}, false, true, 2},
      // Standalone recording looks for no card: nothing to ask, card or not.
      {"standalone, card", {2, true, true}, {}, {}, {}, {"C941", "C942", "C943", "C947"}, {1, 2}, false, false, 1,
       "Standalone"},
      {"standalone, no card", {2, false, false}, {}, {}, {}, {"C941", "C942", "C943", "C900"}, {1, 2}, false, false,
       1, "Standalone"},
  };
  for (const HardwareCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(QStringLiteral("Hardware"));
    platform::WriteProfileString(QStringLiteral("Config"), QStringLiteral("Video Src Config"), QStringLiteral("Cameras"));
    for (int a : c.answers) rig.boxes.Answer(a);
    Devices devices = c.devices;
    devices.recordingControl = c.control;
    CMainFrame& frame = rig.Start(devices);
    const QStringList texts = rig.boxes.Texts();
    ASSERT_EQ(texts.size(), int(c.boxes.size())) << texts.join(QLatin1Char('|')).toStdString();
    for (size_t i = 0; i < c.boxes.size(); ++i) EXPECT_TRUE(texts[int(i)].startsWith(c.boxes[i]));
    for (const QString& code : c.logged) EXPECT_EQ(rig.log.Count(code), 1) << code.toStdString();
    for (const QString& code : c.notLogged) EXPECT_EQ(rig.log.Count(code), 0) << code.toStdString();
    EXPECT_EQ(rig.Configs(), c.configs);
    EXPECT_EQ(frame.IsTestMode(), c.testMode);
    EXPECT_EQ(frame.IsForcedFileMode(), c.forcedFile);
    EXPECT_EQ(g_SourceMode.load(), c.mode);
    for (const QString& t : texts) EXPECT_TRUE(!t.startsWith(QLatin1String("C900")) || t.count(QLatin1Char('\n')) == 7);
  }
}

struct ConfigCase {
  const char* name;
  int cameras;
  QString stored;  // "" for an empty profile
  std::vector<QString> logged;
  int mode;
  int selected;
  std::vector<int> cameraSlots;  // switched on
  int fileSlotsOn;
};

TEST(Startup, VideoConfigurationFollowsTheProfileOrTheCamerasFound) {
  const std::vector<ConfigCase> cases = {
      {"empty profile, two cameras", 2, QString(), {"C130"}, 1, 0, {0, 1}, 0},
      {"empty profile, no camera", 0, QString(), {"C132"}, 2, 0, {}, 8},
      {"stored Cameras, no camera", 0, QStringLiteral("Cameras"), {"C124", "C125"}, 2, 0, {}, 8},
      {"stored Files, two cameras", 2, QStringLiteral("Files"), {}, 2, 1, {}, 0},
      {"stored Cameras, two cameras", 2, QStringLiteral("Cameras"), {}, 1, 0, {}, 0},
  };
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(QStringLiteral("Config"));
    if (!c.stored.isEmpty())
      platform::WriteProfileString(QStringLiteral("Config"), QStringLiteral("Video Src Config"), c.stored);
    rig.Start({c.cameras, true, true});
    for (const QString& code : c.logged) EXPECT_EQ(rig.log.Count(code), 1) << code.toStdString();
    for (const char* code : {"C124", "C125", "C130", "C132"}) {
      if (std::find(c.logged.begin(), c.logged.end(), QLatin1String(code)) == c.logged.end()) {
        EXPECT_EQ(rig.log.Count(QLatin1String(code)), 0) << code;
      }
    }
    EXPECT_EQ(g_SourceMode.load(), c.mode);
    EXPECT_EQ(g_SelectedSourceConfig, c.selected);
    std::vector<int> on;
    int files = 0;
    for (int i = 0; i < kMaxSourceSlots; ++i) {
      if (g_CameraSwitches[i].load()) on.push_back(i);
      files += g_FileSwitches[i].load() ? 1 : 0;
    }
    EXPECT_EQ(on, c.cameraSlots);
    EXPECT_EQ(files, c.fileSlotsOn);
  }
}

TEST(Startup, DisplayIsReadNeverChanged) {
  Rig rig(QStringLiteral("Display"));
  CMainFrame& frame = rig.Start({2, true, true});
  LogWatch after;
  frame.CheckDisplay(QSize(1920, 1080), 60);
  EXPECT_EQ(frame.GetGridSide(), 3);
  EXPECT_EQ(frame.GetSizeDivisor(), 2);
  EXPECT_EQ(frame.GetViewDisplaySize(), QSize(320, 240));
  EXPECT_EQ(after.Messages(QStringLiteral("C103")), QStringList{QStringLiteral("Current display frequency 60 Hz")});
  EXPECT_EQ(after.Count(QStringLiteral("C104")), 0);
  frame.CheckDisplay(QSize(3840, 2160), 60);
  EXPECT_EQ(frame.GetSizeDivisor(), 1);
  // The frame size follows the cameras' models.
  Rig pike(QStringLiteral("Pike"));
  EXPECT_EQ(pike.Start({1, true, true, "AVT - Pike F100C"}).GetFrameSize(), QSize(320, 320));
}

TEST(Startup, ProfileSlotsEquipmentAndDataFolder) {
  {
    // Slot 3 lies beyond the two cameras found.
    Rig rig(QStringLiteral("Slots"));
    platform::WriteProfileString(QStringLiteral("Config"), QStringLiteral("Video Src Config"), QStringLiteral("Cameras"));
    platform::WriteProfileInt(QStringLiteral("Config"), QStringLiteral("Max Src"), 8);
    platform::WriteProfileString(QStringLiteral("Config"), QStringLiteral("Cameras Config"), QStringLiteral("10100000"));
    platform::WriteProfileString(QStringLiteral("Config"), QStringLiteral("Equipment"), QStringLiteral("Unknown box"));
    platform::WriteProfileString(QStringLiteral("Config"), QStringLiteral("Recording Dir"), QStringLiteral("   "));
    CMainFrame& frame = rig.Start({2, true, true});
    EXPECT_EQ(g_CameraSwitches[0].load(), 1);
    EXPECT_EQ(g_CameraSwitches[1].load(), 0);
    EXPECT_EQ(g_CameraSwitches[2].load(), 0);
    EXPECT_EQ(frame.GetEquipment(), QStringLiteral("Zorvan ZMU"));
    EXPECT_EQ(rig.log.Messages(QStringLiteral("C105")),
              QStringList{QStringLiteral("External equipment configured as \"Unknown box\"")});
    EXPECT_EQ(frame.GetRecordingFolder(), QDir::homePath() + QStringLiteral("/ZorvanData/"));
    EXPECT_TRUE(QDir(frame.GetRecordingFolder()).exists());
  }
  {
    // A short slot string is never read past its end: its terminator
    // counts as on, what lies beyond stays off.
    Rig rig(QStringLiteral("ShortSlots"));
    platform::WriteProfileString(QStringLiteral("Config"), QStringLiteral("Video Src Config"), QStringLiteral("Files"));
    platform::WriteProfileInt(QStringLiteral("Config"), QStringLiteral("Max Src"), 8);
    platform::WriteProfileString(QStringLiteral("Config"), QStringLiteral("Files Config"), QStringLiteral("0"));
    rig.Start({0, false, false});
    std::vector<int> files;
    for (int i = 0; i < kMaxSourceSlots; ++i) files.push_back(g_FileSwitches[i].load());
    EXPECT_EQ(files, (std::vector<int>{0, 1, 0, 0, 0, 0, 0, 0}));
  }
  {
    // Written and read back: slots, equipment, shrunk layout, small icons.
    Rig rig(QStringLiteral("RoundTrip"));
    CMainFrame& frame = rig.Start({2, true, true});
    frame.SetEquipment(QStringLiteral("Vandrel 2.2 or earlier"));
    frame.WriteProfile();
    EXPECT_EQ(platform::GetProfileString(QStringLiteral("Config"), QStringLiteral("Cameras Config")),
              QStringLiteral("11000000"));
    EXPECT_EQ(platform::GetProfileInt(QStringLiteral("Config"), QStringLiteral("Max Src"), 0), 8);
    platform::WriteProfileString(QStringLiteral("Layout"), QStringLiteral("Layout Type"), QStringLiteral("Shrinked"));
    platform::WriteProfileString(QStringLiteral("Layout"), QStringLiteral("Expanded Wnd Icon Size"),
                                 QStringLiteral("Small"));
    rig.frame.reset();
    CMainFrame& again = rig.Start({2, true, true});
    EXPECT_EQ(again.GetEquipment(), QStringLiteral("Vandrel 2.2 or earlier"));
    EXPECT_EQ(CMainFrame::EquipmentModeOf(again.GetEquipment()), 3);
    EXPECT_TRUE(again.IsLayoutShrunk());
    EXPECT_FALSE(again.IsLargeIconsFlag());
  }
}

TEST(Startup, DigitalOutputDeviceStateIsReported) {
  Rig rig(QStringLiteral("Daqmx"));
  rig.Start({2, true, true});
  EXPECT_EQ(rig.log.Count(QStringLiteral("C989")), 1);
  rig.frame.reset();
  LogWatch withDevice;
  Devices lines{2, true, true};
  lines.digitalLines = true;
  rig.Start(lines);
  EXPECT_EQ(withDevice.Count(QStringLiteral("C989")), 0);
  EXPECT_EQ(withDevice.Count(QStringLiteral("C990")), 0);
}

TEST(Startup, StartDateAndOneDateChangeAtMidnight) {
  Rig rig(QStringLiteral("Date"));
  QDateTime now(QDate(2026, 12, 14), QTime(23, 59, 30));
  CMainFrame::SetLocalClock([&now] { return now; });
  CMainFrame& frame = rig.Start({0, false, false});
  EXPECT_EQ(rig.log.Messages(QStringLiteral("C101")), QStringList{QStringLiteral("Current date: 12.14.2026")});
  EXPECT_TRUE(frame.GetHourFlag());
  EXPECT_TRUE(frame.GetMinuteFlag());
  frame.OnTimer(FrameTimer::kStatus);
  now = QDateTime(QDate(2026, 12, 15), QTime(0, 0, 1));
  for (int i = 0; i < 5; ++i) frame.OnTimer(FrameTimer::kStatus);
  EXPECT_EQ(rig.log.Messages(QStringLiteral("C102")), QStringList{QStringLiteral("Date changed. Current date: 12.15.2026")});
}

// A system of Point Grey cameras only is found as FireWire cameras are:
// Cameras mode, a source per camera, each running its Point Grey camera.
TEST(Startup, PointGreyCamerasAloneStartInCamerasModeWithASourceEach) {
  InstallSourceEngineFactory();
  {
    Rig rig(QStringLiteral("PointGrey"));
    Devices d{2, true, true, "Firefly MV FMVU-03MTC"};
    d.family = "flycapture2";
    CMainFrame& f = rig.Start(d);
    EXPECT_EQ(rig.log.Count(QStringLiteral("C947")), 0);
    EXPECT_EQ(rig.log.Count(QStringLiteral("C130")), 1);
    EXPECT_EQ(rig.Configs(), (std::vector<int>{ZQM_VIDEO_SRC_CAMERAS, ZQM_VIDEO_SRC_FILES}));
    EXPECT_EQ(g_SourceMode.load(), int(ZQM_VIDEO_SRC_CAMERAS));
    EXPECT_FALSE(f.IsTestMode());
    EXPECT_FALSE(f.IsForcedFileMode());
    EXPECT_EQ(f.GetFrameSize(), QSize(752, 480));
    std::vector<int> on;
    for (int i = 0; i < kMaxSourceSlots; ++i)
      if (g_CameraSwitches[i].load()) on.push_back(i);
    EXPECT_EQ(on, (std::vector<int>{0, 1}));

    ASSERT_TRUE(CreateAndActivate(f));
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      VideoSource* s = g_pVideoSources[i].load();
      ASSERT_NE(s, nullptr);
      ASSERT_NE(s->GetPgrCamera(), nullptr);
      EXPECT_EQ(s->GetAvtCamera(), nullptr);
      EXPECT_EQ(s->GetSourceType(), 1);
      EXPECT_NE(s->GetEngine(), nullptr);
      // The camera behind the source captures.
      FlyCapture2::sim::Stats before;
      ASSERT_TRUE(FlyCapture2::sim::GetStats(unsigned(i), &before));
      EXPECT_TRUE(before.capturing);
      EXPECT_TRUE(WaitFor(
          [&] {
            FlyCapture2::sim::Stats now;
            return FlyCapture2::sim::GetStats(unsigned(i), &now) && now.produced >= before.produced + 3;
          },
          20000));
    }
    // The frames reach the engines: each one's count (the camera's embedded
    // frame counter) advances, and frames are shown.
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      auto* engine = dynamic_cast<SourceEngine*>(g_pVideoSources[i].load()->GetEngine());
      ASSERT_NE(engine, nullptr);
      const int32_t first = FramesOf(engine);
      EXPECT_TRUE(WaitFor([&] { return FramesOf(engine) >= first + 5; }, 20000))
          << "frame count stays at " << FramesOf(engine);
    }
    auto* window = dynamic_cast<ZQD3DWnd*>(GetEngineVideoWindow());
    ASSERT_NE(window, nullptr);
    const int composed = window->ComposedFrameCount();
    EXPECT_TRUE(WaitFor([&] { return window->ComposedFrameCount() >= composed + 3; }, 20000));
    g_pMainFrame = nullptr;
    rig.CloseFrame();
  }
  {
    // A FireWire camera on the bus keeps the system a FireWire one, and a
    // new start forgets the Point Grey cameras found before.
    Rig rig(QStringLiteral("PointGreyThenFireWire"));
    rig.Start({1, true, true});
    EXPECT_EQ(g_CameraList.GetPgrCameraCount(), 0);
    EXPECT_EQ(g_CameraList.GetAvtCameraCount(), 1);
    std::vector<int> on;
    for (int i = 0; i < kMaxSourceSlots; ++i)
      if (g_CameraSwitches[i].load()) on.push_back(i);
    EXPECT_EQ(on, (std::vector<int>{0}));
  }
  SetVideoSourceEngineFactory(nullptr);
}

// The recording status times: negative counts as none, and a time too large
// for the text (an estimate over no rate at all) shows the largest time.
TEST(Startup, DurationTextsNeverWrap) {
  struct Case {
    double seconds;
    int form;
    const char* text;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {75.5, 0, "00:01:15"},     {75.5, 1, "00075.500"},         {9000.0, 2, "02 hr 30 min"},
      {-5.0, 0, "00:00:00"},     {-inf, 2, "00 hr 00 min"},      {std::nan(""), 1, "00000.000"},
      {4294967295.0, 0, "1193046:28:15"},
      {1e12, 0, "1193046:28:15"}, {inf, 2, "1193046 hr 28 min"}, {5e9, 1, "4294967295.000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CMainFrame::FormatDuration(c.seconds, c.form), QString::fromLatin1(c.text)) << c.seconds << " " << c.form;
}

// ---- process priority ----

int NiceOf(pid_t thread) {
  errno = 0;
  const int n = getpriority(PRIO_PROCESS, id_t(thread));
  return errno == 0 ? n : 1000;
}

pid_t OwnThread() { return pid_t(syscall(SYS_gettid)); }

// The id of the process's thread named `name`; 0 when there is none.
pid_t ThreadNamed(const QString& name) {
  for (const QString& id : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(id));
    if (comm.open(QIODevice::ReadOnly) && QString::fromLatin1(comm.readAll()).trimmed() == name) return pid_t(id.toInt());
  }
  return 0;
}

int PriorityMessages(int first) {
  int n = 0;
  for (int i = first; i <= g_pZorvLog->GetLastIndex(); ++i)
    n += g_pZorvLog->GetMessage(i).contains(QStringLiteral("process priority could not be raised"));
  return n;
}

// Takes from this thread the right to raise priorities (its effective
// CAP_SYS_NICE and its nice limit) for its lifetime, and gives it back.
class NoPriorityRaise {
 public:
  NoPriorityRaise() {
    getrlimit(RLIMIT_NICE, &limit_);
    rlimit none = limit_;
    none.rlim_cur = 0;
    setrlimit(RLIMIT_NICE, &none);
    if (syscall(SYS_capget, &header_, caps_) == 0) {
      __user_cap_data_struct dropped[2] = {caps_[0], caps_[1]};
      dropped[0].effective &= ~(1u << CAP_SYS_NICE);
      syscall(SYS_capset, &header_, dropped);
    }
  }
  ~NoPriorityRaise() {
    syscall(SYS_capset, &header_, caps_);
    setrlimit(RLIMIT_NICE, &limit_);
  }

 private:
  rlimit limit_{};
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct caps_[2]{};
};

// Where the system refuses a higher priority the program starts all the
// same, at normal priority, and says so once however many frames it makes.
TEST(Startup, WherePriorityMayNotBeRaisedTheProgramStartsAndSaysSoOnce) {
  if (platform::ProcessPriorityRaise() != 0) GTEST_SKIP() << "raised by an earlier test of this process";
  NoPriorityRaise refused;
  const int before = NiceOf(OwnThread());
  const int first = g_pZorvLog->GetLastIndex() + 1;
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    Rig rig(QStringLiteral("startup-priority-refused"));
    Devices d;
    d.cameras = 0;
    CMainFrame& f = rig.Start(d);
    ASSERT_TRUE(CreateAndActivate(f));
    EXPECT_EQ(g_SourceMode.load(), int(ZQM_VIDEO_SRC_FILES));
    EXPECT_EQ(NiceOf(OwnThread()), before);
    EXPECT_EQ(platform::ProcessPriorityRaise(), 0);
    EXPECT_EQ(PriorityMessages(first), 1);
    rig.CloseFrame();
  }
}

// Where it is permitted every thread of the program runs a step above
// normal: the interface thread and the file threads started later alike.
TEST(Startup, ThePriorityIsRaisedAboveNormalWherePermitted) {
  // The process is raised once: an earlier frame of it may have done so.
  const int before = NiceOf(OwnThread()) + platform::ProcessPriorityRaise();
  const int first = g_pZorvLog->GetLastIndex() + 1;
  Rig rig(QStringLiteral("startup-priority"));
  Devices d;
  d.cameras = 0;
  CMainFrame& f = rig.Start(d);
  ASSERT_TRUE(CreateAndActivate(f));
  if (platform::ProcessPriorityRaise() == 0) {
    // Not permitted here: the refusal is told instead.
    EXPECT_EQ(PriorityMessages(first), 1);
    EXPECT_EQ(NiceOf(OwnThread()), before);
    return;
  }
  const int raised = std::max(-20, before - platform::kProcessPriorityRaise);
  EXPECT_EQ(NiceOf(OwnThread()), raised);
  const pid_t fileThread = ThreadNamed(QStringLiteral("FileFrame0"));
  ASSERT_NE(fileThread, 0);
  EXPECT_EQ(NiceOf(fileThread), raised);
  EXPECT_EQ(PriorityMessages(first), 0);
}

// A closed frame is no longer the program's frame: the panes destroyed after
// it and the next frame of the process (whose panes show before it is made
// the program's frame) reach nothing of it.
TEST(Startup, AClosedFrameIsNoLongerTheProgramsFrame) {
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    Rig rig(QStringLiteral("startup-frame-closed"));
    Devices d;
    d.cameras = 0;
    CMainFrame& f = rig.Start(d);
    ASSERT_TRUE(CreateAndActivate(f));
    ASSERT_EQ(g_pMainFrame, &f);
    rig.CloseFrame();
    EXPECT_EQ(g_pMainFrame, nullptr);
  }
}

}  // namespace

}  // namespace startup_test

// The demos of scripts/run as a new user starts them (`scripts/run DEMO`: a
// fresh home, the demo's devices file as it stands): each opens in Cameras
// mode with both cameras live and asks nothing, its hardware found as its
// guide page says.
namespace demos {
using namespace dvrtest;

TEST(Demos, EachDemoStartsInCamerasModeWithItsHardwareAndAsksNothing) {
  struct Case {
    const char* demo;
    bool lines;   // the NI USB-6501 of [nidaqmx] ready
    bool card;    // the I/O card found, its clock running
  } const cases[] = {
      {"lines", true, false},        // Standalone: the card is not looked for
      {"acquisition", false, true},  // mode 0, the acquisition system's clock
      {"udp", false, true},          // mode 2, the BNC control box's clock
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.demo);
    LiveRig live(QStringLiteral("Demos"), LiveRig::NewUser{});
    CMainFrame& frame = live.StartDemo(c.demo);
    ExpectStartsAsANewUser(live.rig.startedWith, DemoFile(c.demo));
    ASSERT_TRUE(WaitForFrames());
    EXPECT_EQ(live.rig.boxes.Texts().join(QLatin1Char('|')).toStdString(), "");
    EXPECT_EQ(g_SourceMode.load(), int(ZQM_VIDEO_SRC_CAMERAS));
    EXPECT_FALSE(frame.IsTestMode());
    EXPECT_EQ(GetDaqmxDigitalDevice().IsDeviceFound(), c.lines);
    EXPECT_EQ(live.rig.log.Count(QStringLiteral("C989")), c.lines ? 0 : 1);
    EXPECT_EQ(GetDioCard().IsFound() && GetDioCard().IsClockRunning(), c.card);
    for (const char* code : {"C900", "C941", "C944", "C945", "C990"})
      EXPECT_EQ(live.rig.log.Count(QString::fromLatin1(code)), 0) << code;
    live.rig.CloseFrame();
    qunsetenv("MORVEXA_DEVICES");
  }
}

// The UDP demo as a new user takes it: an experiment added (its factory
// settings), then Equipment TDT chosen in the Global Config pane. No
// receiver is named yet, so nothing is connected (not "0.0.0.0", which
// would send to this computer); naming one connects to it.
TEST(Demos, TheUdpDemosEquipmentConnectsOnlyToTheReceiverNamed) {
  LiveRig live(QStringLiteral("UdpDemoReceiver"), LiveRig::NewUser{});
  CMainFrame& frame = live.StartDemo("udp");
  g_pMainFrame = &frame;
  ASSERT_TRUE(WaitForFrames());
  MainExperimentList().ClearExperiments();
  ASSERT_TRUE(userhome::AddExperimentInBrowser(frame, "UDP 1"));
  QUdpSocket receiver;
  ASSERT_TRUE(receiver.bind(QHostAddress::LocalHost, 0));
  CExtSender* ext = GetProgramExtSender();
  ASSERT_NE(ext, nullptr);
  ext->Sender().SetPeerPort(receiver.localPort());
  frame.PresentPane(PaneId::kGlobalConfig);
  Pump();
  ASSERT_NE(g_pPropWndGlobal, nullptr);
  g_pPropWndGlobal->FindItem(773)->OnValueChanged(QStringLiteral("TDT"));
  Pump();
  EXPECT_EQ(g_pPropWndGlobal->FindItem(774)->GetValue().toStdString(), "");
  EXPECT_FALSE(ext->Sender().IsConnected());
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C214")), 0);
  g_pPropWndGlobal->FindItem(774)->OnValueChanged(QStringLiteral("localhost"));
  Pump();
  if (!ext->Sender().IsConnected() && live.rig.log.Count(QStringLiteral("C986")) == 1)
    GTEST_SKIP() << "this machine has no network beyond the loopback";
  EXPECT_TRUE(ext->Sender().IsConnected());
  EXPECT_EQ(live.rig.log.Messages(QStringLiteral("C214")).join(QLatin1Char('|')).toStdString(),
            "Connected to localhost 127.0.0.1");
  ASSERT_TRUE(receiver.waitForReadyRead(5000));
  EXPECT_EQ(receiver.receiveDatagram().data(), QByteArray("\x55\xAA\x02\x00", 4));
  ext->Sender().Disconnect();
  MainExperimentList().ClearExperiments();
  MainExperimentList().SetCurrentExperimentIndex(-1);
  live.rig.CloseFrame();
  g_pMainFrame = nullptr;
  qunsetenv("MORVEXA_DEVICES");
}

// The acquisition demo's first camera sends its animal's centre of gravity
// as a user chooses it: the button of the Tracking 1 pane's Center of
// Gravity row, which shows its image (the pane's row buttons showed none),
// puts the centre among the values sent once pressed.
TEST(Demos, TheCentreOfGravitysSendButtonShowsItsImageAndSendsTheCentre) {
  LiveRig live(QStringLiteral("AcquisitionDemoSend"), LiveRig::NewUser{});
  CMainFrame& frame = live.StartDemo("acquisition");
  g_pMainFrame = &frame;
  frame.resize(1600, 1000);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  ASSERT_TRUE(WaitForFrames());
  MainExperimentList().ClearExperiments();
  ASSERT_TRUE(userhome::AddExperimentInBrowser(frame, "Acquisition 1"));
  ChooseWhenEnabled(frame, ModeCmd::kObjectContour);
  ASSERT_EQ(frame.GetTrackingState()->GetTrackingMode(), 1);
  frame.PresentPane(PaneId::kTracking[0]);
  Pump();
  CPropWndTracker* tracker = g_pPropWndTracker[0];
  ASSERT_NE(tracker, nullptr);
  auto* cog = dynamic_cast<CZQMCustomColorCheckBoxButtonItem*>(
      tracker->FindItem(CPropWndTracker::Id(CPropWndTracker::kVisualizationKind, 0, 1012)));
  ASSERT_NE(cog, nullptr);
  ASSERT_TRUE(cog->IsButtonShown());
  cog->Select();
  ASSERT_TRUE(PumpUntil([&] { return cog->GetButton() && cog->GetButton()->isVisible(); }, 5000));
  EXPECT_FALSE(cog->GetButton()->icon().isNull());
  const auto sending = [] {
    std::lock_guard<platform::CriticalSection> g(Engine(0)->EngineLock());
    return Engine(0)->GetTrackedAnimal()->body.sendToAcquisition;
  };
  EXPECT_FALSE(sending());
  QTest::mouseClick(cog->GetButton(), Qt::LeftButton);
  Pump();
  EXPECT_TRUE(cog->IsButtonPushed());
  EXPECT_TRUE(sending());
  MainExperimentList().ClearExperiments();
  MainExperimentList().SetCurrentExperimentIndex(-1);
  live.rig.CloseFrame();
  g_pMainFrame = nullptr;
  qunsetenv("MORVEXA_DEVICES");
}

}  // namespace demos
