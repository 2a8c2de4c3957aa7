// The device file, the synthetic scene and the FireGrab, FlyCapture2 and
// V4L2 layers over their simulated cameras.
#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "app/ZorvPaths.h"
#include "devices/CycleTime.h"
#include "devices/SimDeviceConfig.h"
#include "devices/SimScene.h"
#include "devices/TriggerLine.h"
#include "devices/firegrab/FGCamera.h"
#include "devices/flycapture2/FlyCapture2.h"
#include "devices/v4l2/V4l2Device.h"
#include "imaging/PackedPixelConversion.h"

namespace {

using devices::SimFamily;

std::string WriteFile(const std::string& text) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string folder = std::string(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") + "/" + info->name();
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/devices.ini";
  std::ofstream(path, std::ios::trunc) << text;
  setenv("MORVEXA_DEVICES", path.c_str(), 1);
  return path;
}

TEST(SimDeviceConfig, ParsesCamerasAndSkipsWhatItCannotUse) {
  const auto cfg = devices::ParseSimDeviceConfig(
      "; simulated rig\n"
      "[camera1]\nfamily=FireGrab\nmodel=AVT - Stingray F033C\nserial=0x10\ncard=1\nspeed=3\nfps=29.97\nscene=leds+markers\n"
      "[camera2]\r\nfamily=flycapture2\r\nmodel = Firefly MV FMVU-03MTC \r\nserial=77\r\nabsolute=0\r\n"
      "[bad family]\nfamily=usb\nmodel=X\n"
      "[no model]\nfamily=v4l2\n"
      "[camera3]\nfamily=v4l2\nmodel=DFK 21F04\nfps=5000\nspeed=9\ncard=-1\nserial=junk\nstoppolls=-1\nconnect=0\n"
      "orphan=1\n");
  ASSERT_EQ(cfg.cameras.size(), 3u);
  const auto& a = cfg.cameras[0];
  EXPECT_EQ(a.family, SimFamily::FireGrab);
  EXPECT_EQ(a.model, "AVT - Stingray F033C");
  EXPECT_EQ(a.serial, 0x10u);
  EXPECT_EQ(a.card, 1);
  EXPECT_EQ(a.speed, 3);
  EXPECT_DOUBLE_EQ(a.fps, 29.97);
  EXPECT_TRUE(a.leds);
  EXPECT_TRUE(a.markers);
  const auto& b = cfg.cameras[1];
  EXPECT_EQ(b.family, SimFamily::FlyCapture2);
  EXPECT_EQ(b.model, "Firefly MV FMVU-03MTC");
  EXPECT_EQ(b.serial, 77u);
  EXPECT_FALSE(b.absolute);
  EXPECT_FALSE(b.leds);
  const auto& c = cfg.cameras[2];
  EXPECT_EQ(c.family, SimFamily::V4l2);
  EXPECT_DOUBLE_EQ(c.fps, 30.0);  // out of range: default kept
  EXPECT_EQ(c.speed, 2);
  EXPECT_EQ(c.card, 0);
  EXPECT_EQ(c.serial, 0u);
  EXPECT_EQ(c.stopPolls, -1);
  EXPECT_FALSE(c.connectable);
  EXPECT_EQ(cfg.OfFamily(SimFamily::FlyCapture2).size(), 1u);
}

// A FireWire camera without a speed of its own is on its model's bus: the
// Stingray and Pike cameras on 800 Mbit/s (code 3), the Guppy on 400; one
// without fps is as fast as its model.
TEST(SimDeviceConfig, AFireWireCameraTakesItsModelsBusSpeedAndTopRate) {
  const auto cfg = devices::ParseSimDeviceConfig(
      "[a]\nfamily=firegrab\nmodel=AVT - Stingray F033C\n"
      "[b]\nfamily=firegrab\nmodel=AVT - Pike F100C\n"
      "[c]\nfamily=firegrab\nmodel=AVT - Guppy F033C\n"
      "[d]\nfamily=firegrab\nmodel=AVT - Stingray F033C\nspeed=1\nfps=15\n");
  ASSERT_EQ(cfg.cameras.size(), 4u);
  EXPECT_EQ(cfg.cameras[0].speed, 3);
  EXPECT_EQ(cfg.cameras[1].speed, 3);
  EXPECT_EQ(cfg.cameras[2].speed, 2);
  EXPECT_EQ(cfg.cameras[3].speed, 1);
  EXPECT_EQ(cfg.cameras[0].maxFps, 0.0);
  EXPECT_EQ(cfg.cameras[3].maxFps, 15.0);
}

TEST(SimDeviceConfig, FileComesFromTheEnvironmentOrTheConfigFolder) {
  setenv("MORVEXA_DEVICES", "/nonexistent/devices.ini", 1);
  EXPECT_EQ(devices::FindSimDeviceFile(), "");
  EXPECT_TRUE(devices::LoadSimDeviceConfig().cameras.empty());
  unsetenv("MORVEXA_DEVICES");
  // A file left in the configuration folder by an earlier run would be found.
  const QString path = ZorvPaths::GetConfigFolder(QStringLiteral("Morvexa")) + QStringLiteral("devices.ini");
  QFile::remove(path);
  ASSERT_FALSE(QFile::exists(path));
  EXPECT_EQ(devices::FindSimDeviceFile(), "");
  std::ofstream(path.toStdString()) << "[c]\nfamily=firegrab\nmodel=AVT - Pike F032C\nserial=5\n";
  EXPECT_EQ(devices::FindSimDeviceFile(), path.toStdString());
  EXPECT_EQ(devices::LoadSimDeviceConfig().cameras.size(), 1u);
  QFile::remove(path);
}

TEST(SimScene, BrightAnimalMovesSmoothlyOnADarkArena) {
  for (auto fmt : {devices::SimPixelFormat::Mono8, devices::SimPixelFormat::BayerRggb, devices::SimPixelFormat::Uyvy}) {
    devices::SimScene scene(640, 480, fmt, true, true);
    std::vector<uint8_t> frame(scene.FrameBytes());
    EXPECT_EQ(frame.size(), size_t(640 * 480 * devices::BytesPerPixel(fmt)));
    for (double t : {0.0, 1.3, 4.0}) {
      scene.Render(frame.data(), t);
      const auto p = scene.PoseAt(t);
      // Beside the centre, clear of the markers on the spine, the body shows its grey level.
      const int x = int(p.x - std::sin(p.heading) * 10), y = int(p.y + std::cos(p.heading) * 10);
      const size_t bpp = size_t(devices::BytesPerPixel(fmt));
      const size_t at = (size_t(y) * 640 + size_t(x)) * bpp + (fmt == devices::SimPixelFormat::Uyvy ? ((x & 1) ? 3 : 1) : 0);
      if (fmt != devices::SimPixelFormat::BayerRggb) { EXPECT_GT(frame[at], 150) << t; }
      EXPECT_EQ(frame[fmt == devices::SimPixelFormat::Uyvy ? 1 : 0], devices::SimScene::kOutside);
      const size_t mid = (size_t(240) * 640 + 520) * bpp + (fmt == devices::SimPixelFormat::Uyvy ? 1 : 0);
      EXPECT_LT(frame[mid], 60);  // the arena floor away from the animal stays dark
    }
    const auto a = scene.PoseAt(2.0), b = scene.PoseAt(2.04), c = scene.PoseAt(6.0);
    EXPECT_LT(std::hypot(a.x - b.x, a.y - b.y), 5.0);
    EXPECT_GT(std::hypot(a.x - c.x, a.y - c.y), 10.0);
  }
}

// The LEDs shine as the LED tracker expects a lit LED to (its factory
// settings: grey as a quarter of each colour byte at least the threshold
// 130, and a colour nearer its own LED's than the others'), on an animal
// too dim to pass that threshold, wherever the animal runs.
TEST(SimScene, LedsShineAboveTheLedTrackersThresholdOnADimAnimal) {
  const devices::SimScene scene(640, 480, devices::SimPixelFormat::Uyvy, true, false);
  std::vector<uint8_t> frame(scene.FrameBytes()), bgra(size_t(640 * 480 * 4));
  const double targets[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (double t : {0.0, 1.7, 3.1, 5.55, 9.0}) {
    SCOPED_TRACE(t);
    scene.Render(frame.data(), t);
    ConvertUyvyToBgra(frame.data(), bgra.data(), 640 * 480);
    const auto at = [&](double x, double y) {
      return bgra.data() + (size_t(std::lround(y)) * 640 + size_t(std::lround(x))) * 4;
    };
    const auto grey = [](const uint8_t* p) { return int(std::lround(0.25 * (p[0] + p[1] + p[2]))); };
    const devices::SimScene::Places leds = scene.LedsAt(t);
    ASSERT_EQ(leds.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const uint8_t* p = at(leds[i][0], leds[i][1]);
      EXPECT_GE(grey(p), 130);
      const double rgb[3] = {double(p[2]), double(p[1]), double(p[0])};
      const double n = std::sqrt(rgb[0] * rgb[0] + rgb[1] * rgb[1] + rgb[2] * rgb[2]);
      double angle[3];
      for (size_t c = 0; c < 3; ++c)
        angle[c] = std::acos((rgb[0] * targets[c][0] + rgb[1] * targets[c][1] + rgb[2] * targets[c][2]) / n);
      for (size_t c = 0; c < 3; ++c) {
        if (c == i) continue;
        EXPECT_LT(angle[i], angle[c] - 0.1) << "LED " << i << " looks like LED " << c;
      }
    }
    // The body between the LEDs and its middle, and the floor, stay dark.
    const devices::SimScenePose pose = scene.PoseAt(t);
    EXPECT_LT(grey(at(pose.x, pose.y)), 100);
    EXPECT_LT(grey(at(520, 240)), 30);
  }
}

TEST(CycleTime, FieldsAndWrap) {
  EXPECT_EQ(devices::CycleTimeFromPerf(0), 0u);
  EXPECT_EQ(devices::CycleTimeFromPerf(platform::kPerfFrequency), 1u << 25);
  EXPECT_EQ(devices::CycleTimeFromPerf(platform::kPerfFrequency * 128), 0u);
  EXPECT_EQ(devices::CycleTimeFromPerf(platform::kPerfFrequency / 8000), 1u << 12);
  EXPECT_NEAR(devices::CycleTimeDiffSeconds(1u << 25, 127u << 25), 2.0, 1e-9);
  EXPECT_NEAR(devices::CycleTimeToSeconds((3u << 25) | (4000u << 12) | 1536u), 3.5000625, 1e-9);
}

class FireGrabLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile("[a]\nfamily=firegrab\nmodel=AVT - Pike F032C\nserial=0x42\nspeed=1\n");
    ASSERT_EQ(FGInitModule(nullptr), FCE_NOERROR);
    ASSERT_EQ(FGGetNodeList(nodes_, 8, &count_), FCE_NOERROR);
    ASSERT_EQ(count_, 1u);
    ASSERT_EQ(cam_.Connect(&nodes_[0].Guid), FCE_NOERROR);
  }
  void TearDown() override {
    cam_.Disconnect();
    FGExitModule();
  }
  FGNODEINFO nodes_[8];
  uint32_t count_ = 0;
  CFGCamera cam_;
};

TEST_F(FireGrabLayer, ModuleAndConnectErrors) {
  EXPECT_EQ(FGInitModule(nullptr), FCE_ALREADYOPENED);
  CFGCamera second;
  EXPECT_EQ(second.Connect(&nodes_[0].Guid), FCE_NOTCONNECTED);  // in use
  UINT32HL unknown{0x99, nodes_[0].Guid.High};
  EXPECT_EQ(second.Connect(&unknown), FCE_NOTAVAIL);
  uint32_t v = 0;
  EXPECT_EQ(second.GetParameter(FGP_XSIZE, &v), FCE_NOTCONNECTED);
  EXPECT_EQ(cam_.ReadRegister(0xf0000410, &v), FCE_NOERROR);
  EXPECT_EQ(v, 0x42u);
  char small[4];
  EXPECT_EQ(cam_.GetDeviceName(small, sizeof(small)), FCE_INPARMS);
  FGExitModule();  // a connected camera loses its device
  EXPECT_EQ(cam_.GetParameter(FGP_XSIZE, &v), FCE_NOTCONNECTED);
  ASSERT_EQ(FGInitModule(nullptr), FCE_NOERROR);
}

TEST_F(FireGrabLayer, ParametersAreCheckedAndAdjusted) {
  struct Case {
    uint16_t param;
    uint32_t value, result, after;
  };
  const std::vector<Case> cases = {
      {FGP_PACKETSIZE, 1152, FCE_NOERROR, 1152},
      {FGP_PACKETSIZE, 1153, FCE_ADJUSTED, 1156},
      {FGP_PACKETSIZE, 9000, FCE_ADJUSTED, 2048},  // speed 1: at most 2048
      {FGP_PACKETSIZE, 1, FCE_ADJUSTED, 4},
      {FGP_XSIZE, 2000, FCE_RANGE, 640},
      {FGP_GAIN, 681, FCE_RANGE, 0},
      {FGP_GAIN, 680, FCE_NOERROR, 680},
      {FGP_GAIN, PVAL_AUTO, FCE_NOERROR, 680},
      {FGP_CARD, 3, FCE_RANGE, 0},
      {FGP_IMAGEFORMAT, MakeImageFormat(7, 0, kColorCodingYuv422), FCE_NOERROR, 0x80070002u},
      {FGP_IMAGEFORMAT, 0x12345678u, FCE_RANGE, 0x80070002u},
      {99, 1, FCE_NOTAVAIL, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cam_.SetParameter(c.param, c.value), c.result) << c.param << " " << c.value;
    uint32_t v = 0;
    if (c.param != 99) {
      cam_.GetParameter(c.param, &v);
      EXPECT_EQ(v, c.after) << c.param << " " << c.value;
    }
  }
  uint32_t fbs = 0;
  EXPECT_EQ(cam_.GetParameter(FGP_FRAMEBUFFERSIZE, &fbs), FCE_NOERROR);
  EXPECT_EQ(fbs, 640u * 480u * 2u);  // YUV 4:2:2 now
}

TEST_F(FireGrabLayer, FrameQueueHandsOutStampedFramesAndTakesThemBack) {
  EXPECT_EQ(cam_.StartDevice(), FCE_NOTOPENED);
  ASSERT_EQ(cam_.OpenCapture(), FCE_NOERROR);
  void* none[1] = {nullptr};
  EXPECT_EQ(cam_.AssignUserBuffers(1, 16, none), FCE_BUSY);
  FGFRAME f;
  EXPECT_EQ(cam_.GetFrame(&f, 0), FCE_TIMEOUT);
  ASSERT_EQ(cam_.StartDevice(), FCE_NOERROR);
  ASSERT_EQ(cam_.GetFrame(&f, 20000), FCE_NOERROR);
  uint32_t words[3];
  std::memcpy(words, f.pData, sizeof(words));
  EXPECT_EQ(words[0], f.BeginCycleTime);
  EXPECT_GE(words[1], 1u);
  EXPECT_EQ(words[2], 0u);  // free run: no trigger counted
  EXPECT_EQ(f.Length, 640u * 480u);
  EXPECT_EQ(cam_.PutFrame(&f), FCE_NOERROR);
  EXPECT_EQ(cam_.PutFrame(&f), FCE_INPARMS);  // given back twice
  // Let two more frames queue up before the stop, so there is a drain to check.
  const uint64_t taken = words[1];
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  firegrab::SimDeviceStats st;
  while (firegrab::GetSimDeviceStats(0, &st) && st.produced < taken + 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_GE(st.produced, taken + 2);
  ASSERT_EQ(cam_.StopDevice(), FCE_NOERROR);
  // Drain what was queued: only the last one carries the flag.
  std::vector<uint32_t> flags;
  while (cam_.GetFrame(&f, 0) == FCE_NOERROR) {
    flags.push_back(f.Flags);
    cam_.PutFrame(&f);
  }
  ASSERT_FALSE(flags.empty());
  EXPECT_EQ(flags.back() & FGF_LAST, FGF_LAST);
  for (size_t i = 0; i + 1 < flags.size(); ++i) EXPECT_EQ(flags[i] & FGF_LAST, 0u);
  EXPECT_EQ(cam_.CloseCapture(), FCE_NOERROR);
  EXPECT_EQ(cam_.GetFrame(&f, 0), FCE_NOTOPENED);
}

// The producer's notification can be held, so that a stop has to wait in
// its join for as long as the test wants.
struct HeldNotification {
  static inline std::mutex m;
  static inline std::condition_variable cv;
  static inline bool hold = false, held = false;
  static void Callback(void*, uint32_t, void*) {
    std::unique_lock<std::mutex> l(m);
    if (!hold) return;
    held = true;
    cv.notify_all();
    cv.wait(l, [] { return !hold; });
  }
  static void Release() {
    std::lock_guard<std::mutex> l(m);
    hold = false;
    cv.notify_all();
  }
};

bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A stop and a start while another stop joins the producer: they wait for
// that join, so the old producer cannot miss its stop and run on beside the
// new one (the first stop would then never return).
TEST(FireGrabStop, StopAndStartDuringAJoinWaitForIt) {
  WriteFile("[a]\nfamily=firegrab\nmodel=AVT - Pike F032C\nserial=0x42\nspeed=1\n");
  FGINIT init;
  init.pCallback = &HeldNotification::Callback;
  ASSERT_EQ(FGInitModule(&init), FCE_NOERROR);
  FGNODEINFO nodes[8];
  uint32_t count = 0;
  ASSERT_EQ(FGGetNodeList(nodes, 8, &count), FCE_NOERROR);
  CFGCamera cam;
  ASSERT_EQ(cam.Connect(&nodes[0].Guid), FCE_NOERROR);
  ASSERT_EQ(cam.OpenCapture(), FCE_NOERROR);
  {
    std::unique_lock<std::mutex> l(HeldNotification::m);
    HeldNotification::hold = true;
    HeldNotification::held = false;
  }
  ASSERT_EQ(cam.StartDevice(), FCE_NOERROR);
  {
    std::unique_lock<std::mutex> l(HeldNotification::m);
    ASSERT_TRUE(HeldNotification::cv.wait_for(l, std::chrono::seconds(20), [] { return HeldNotification::held; }));
  }
  std::atomic<bool> firstDone{false}, secondDone{false};
  std::thread first([&] {
    cam.StopDevice();
    firstDone = true;
  });
  // The first stop is joining the held producer by now; this only makes the
  // overlap likely, the checks below do not depend on it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::thread second([&] {
    cam.StopDevice();
    cam.StartDevice();
    secondDone = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  HeldNotification::Release();
  const bool ended = WaitUntil([&] { return firstDone && secondDone; }, std::chrono::seconds(10));
  EXPECT_TRUE(ended) << "first stop " << (firstDone ? "returned" : "still joining");
  cam.StopDevice();  // also ends a producer that missed its stop, so the threads can be joined
  first.join();
  second.join();
  firegrab::SimDeviceStats st;
  ASSERT_TRUE(firegrab::GetSimDeviceStats(0, &st));
  EXPECT_FALSE(st.running);
  EXPECT_EQ(cam.CloseCapture(), FCE_NOERROR);
  cam.Disconnect();
  FGExitModule();
}

// Cameras of one rate expose together, as the cameras one trigger clock
// fires do, however far apart they were started: the moments of the grid
// are the period's multiples of the steady clock, so the two cameras of a
// 3-D pair show the animal at the same moment (a frame apart, a moving LED
// was triangulated a few millimetres off).
TEST(FireGrabGrid, CamerasStartedApartExposeTogether) {
  for (const auto& period : {std::chrono::nanoseconds(33333333), std::chrono::nanoseconds(16666666)}) {
    const auto base = std::chrono::steady_clock::now();
    for (const auto& late : {std::chrono::nanoseconds(0), std::chrono::nanoseconds(1),
                             std::chrono::nanoseconds(11000000), period - std::chrono::nanoseconds(1)}) {
      const auto now = base + late;
      const auto next = devices::NextExposure(now, period);
      EXPECT_GT(next, now);
      EXPECT_LE(next - now, period);
      EXPECT_EQ(next.time_since_epoch().count() % period.count(), 0);
    }
  }
  WriteFile("[a]\nfamily=firegrab\nmodel=AVT - Pike F032C\nserial=0x42\nspeed=1\n"
            "[b]\nfamily=firegrab\nmodel=AVT - Pike F032C\nserial=0x43\nspeed=1\n");
  ASSERT_EQ(FGInitModule(nullptr), FCE_NOERROR);
  FGNODEINFO nodes[8];
  uint32_t count = 0;
  ASSERT_EQ(FGGetNodeList(nodes, 8, &count), FCE_NOERROR);
  ASSERT_EQ(count, 2u);
  CFGCamera cams[2];
  uint32_t stamps[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(cams[i].Connect(&nodes[i].Guid), FCE_NOERROR);
    ASSERT_EQ(cams[i].OpenCapture(), FCE_NOERROR);
  }
  ASSERT_EQ(cams[0].StartDevice(), FCE_NOERROR);
  // The second camera a third of a period later.
  std::this_thread::sleep_for(std::chrono::milliseconds(11));
  ASSERT_EQ(cams[1].StartDevice(), FCE_NOERROR);
  uint32_t packet = 0, frameBytes = 0;
  ASSERT_EQ(cams[0].GetParameter(FGP_PACKETSIZE, &packet), FCE_NOERROR);
  ASSERT_EQ(cams[0].GetParameter(FGP_FRAMEBUFFERSIZE, &frameBytes), FCE_NOERROR);
  const double period = double(frameBytes) / (double(packet) * devices::kCyclesPerSecond);
  for (int i = 0; i < 2; ++i) {
    FGFRAME f;
    ASSERT_EQ(cams[i].GetFrame(&f, 20000), FCE_NOERROR);
    stamps[i] = f.BeginCycleTime;
    cams[i].PutFrame(&f);
  }
  const double apart = devices::CycleTimeDiffSeconds(stamps[1], stamps[0]);
  const double off = apart - period * std::round(apart / period);
  EXPECT_LT(std::abs(off), 0.0005) << "the cameras' exposures are " << apart << " s apart, the period " << period;
  for (CFGCamera& cam : cams) {
    cam.StopDevice();
    cam.CloseCapture();
    cam.Disconnect();
  }
  FGExitModule();
}

// A camera exposes on its own grid: when the machine holds its producer up
// for half a second, the frames that fell due meanwhile are still
// counted and stamped a period apart, so a recording's frame count follows
// the time it ran, however loaded the machine.
TEST(FireGrabGrid, AHeldUpProducerCatchesUpOnTheFramesThatFellDue) {
  WriteFile("[a]\nfamily=firegrab\nmodel=AVT - Pike F032C\nserial=0x42\nspeed=1\n");
  FGINIT init;
  init.pCallback = &HeldNotification::Callback;
  ASSERT_EQ(FGInitModule(&init), FCE_NOERROR);
  FGNODEINFO nodes[8];
  uint32_t count = 0;
  ASSERT_EQ(FGGetNodeList(nodes, 8, &count), FCE_NOERROR);
  CFGCamera cam;
  ASSERT_EQ(cam.Connect(&nodes[0].Guid), FCE_NOERROR);
  ASSERT_EQ(cam.OpenCapture(), FCE_NOERROR);
  // A free-running camera's rate is what its packets carry on the bus.
  uint32_t packet = 0, frameBytes = 0;
  ASSERT_EQ(cam.GetParameter(FGP_PACKETSIZE, &packet), FCE_NOERROR);
  ASSERT_EQ(cam.GetParameter(FGP_FRAMEBUFFERSIZE, &frameBytes), FCE_NOERROR);
  const double rate = double(packet) * devices::kCyclesPerSecond / double(frameBytes);
  ASSERT_GT(rate, 10.0);
  {
    std::unique_lock<std::mutex> l(HeldNotification::m);
    HeldNotification::hold = true;
    HeldNotification::held = false;
  }
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(cam.StartDevice(), FCE_NOERROR);
  {
    std::unique_lock<std::mutex> l(HeldNotification::m);
    ASSERT_TRUE(HeldNotification::cv.wait_for(l, std::chrono::seconds(20), [] { return HeldNotification::held; }));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // many periods
  HeldNotification::Release();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  firegrab::SimDeviceStats st;
  ASSERT_TRUE(firegrab::GetSimDeviceStats(0, &st));
  const double ran = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Frames are taken from the camera's queue by nobody here, so a full queue
  // drops them; the frame counter counts every exposure either way.
  EXPECT_GE(double(st.produced), ran * rate - 8.0) << "ran " << ran << " s at " << rate << " fps";
  EXPECT_LE(double(st.produced), ran * rate + 1.0) << "ran " << ran << " s at " << rate << " fps";
  // The queued frames carry their own exposure times, a period apart.
  FGFRAME f;
  std::vector<uint32_t> cycles;
  while (cam.GetFrame(&f, 0) == FCE_NOERROR) {
    cycles.push_back(f.BeginCycleTime);
    cam.PutFrame(&f);
  }
  ASSERT_GE(cycles.size(), 2u);
  for (size_t i = 0; i + 1 < cycles.size(); ++i)
    EXPECT_NEAR(devices::CycleTimeDiffSeconds(cycles[i + 1], cycles[i]), 1.0 / rate, 0.002) << i;
  cam.StopDevice();
  EXPECT_EQ(cam.CloseCapture(), FCE_NOERROR);
  cam.Disconnect();
  FGExitModule();
}

// A camera exposes as the program set it up: on its own as fast as its
// packets on the bus, its shutter and its model allow; triggered, on every
// trigger pulse that finds it ready again, and on none without pulses. The
// frames' own stamps show it, however busy the machine.
TEST(FireGrabExposure, TheCameraFollowsItsPacketsShutterAndTrigger) {
  WriteFile("[a]\nfamily=firegrab\nmodel=AVT - Stingray F033C\nserial=0x42\n");
  constexpr uint32_t kExtShutter = 0xf100020c;
  const struct {
    const char* name;
    uint32_t packet;     // bytes a bus cycle (a 614400-byte frame)
    uint32_t shutterUs;  // 0: the camera's own
    double pulseMs;      // 0: running on its own; < 0: triggered without pulses
    double periodMs;     // between the frames
  } cases[] = {
      {"on its own, 10 fps of packets", 768, 0, 0, 100},
      {"on its own, the shutter longer than the packets' period", 2304, 98500, 0, 98.5},
      {"triggered at 20 fps", 8192, 0, 50, 50},
      {"triggered at 30 fps with 98.5 ms exposures", 8192, 98500, 100.0 / 3, 100},
      {"triggered at 10 fps with packets for 6.7 fps", 512, 0, 100, 200},
      {"triggered without pulses", 8192, 0, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(FGInitModule(nullptr), FCE_NOERROR);
    FGNODEINFO nodes[8];
    uint32_t count = 0;
    ASSERT_EQ(FGGetNodeList(nodes, 8, &count), FCE_NOERROR);
    CFGCamera cam;
    ASSERT_EQ(cam.Connect(&nodes[0].Guid), FCE_NOERROR);
    ASSERT_EQ(cam.SetParameter(FGP_IMAGEFORMAT, MakeImageFormat(7, 0, kColorCodingYuv422)), FCE_NOERROR);
    ASSERT_EQ(cam.SetParameter(FGP_PACKETSIZE, c.packet), FCE_NOERROR);
    if (c.shutterUs) {
      ASSERT_EQ(cam.WriteRegister(kExtShutter, c.shutterUs), FCE_NOERROR);
    }
    ASSERT_EQ(cam.SetParameter(FGP_TRIGGER, c.pulseMs != 0 ? 0x3000000u : 0x1000000u), FCE_NOERROR);
    devices::SetTriggerPulses(
        c.pulseMs > 0 ? devices::TriggerPulses{std::chrono::steady_clock::now(),
                                               std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                   std::chrono::duration<double, std::milli>(c.pulseMs))}
                      : devices::TriggerPulses{});
    ASSERT_EQ(cam.OpenCapture(), FCE_NOERROR);
    ASSERT_EQ(cam.StartDevice(), FCE_NOERROR);
    firegrab::SimDeviceStats st;
    ASSERT_TRUE(firegrab::GetSimDeviceStats(0, &st));
    if (c.periodMs > 0) {
      EXPECT_NEAR(st.rate, 1000.0 / c.periodMs, 0.01);
      std::vector<uint32_t> stamps;
      FGFRAME f;
      for (int k = 0; k < 4 && cam.GetFrame(&f, 5000) == FCE_NOERROR; ++k) {
        stamps.push_back(f.BeginCycleTime);
        cam.PutFrame(&f);
      }
      ASSERT_EQ(stamps.size(), 4u);
      for (size_t k = 1; k < stamps.size(); ++k)
        EXPECT_NEAR(devices::CycleTimeDiffSeconds(stamps[k], stamps[k - 1]), c.periodMs / 1000.0, 1e-4) << k;
    } else {
      EXPECT_EQ(st.rate, 0.0);
      // Pulses that start later are taken from then on.
      devices::SetTriggerPulses({std::chrono::steady_clock::now(), std::chrono::milliseconds(40)});
      FGFRAME f;
      ASSERT_EQ(cam.GetFrame(&f, 5000), FCE_NOERROR);
      cam.PutFrame(&f);
    }
    cam.StopDevice();
    cam.CloseCapture();
    cam.Disconnect();
    FGExitModule();
    devices::SetTriggerPulses({});
  }
}

TEST_F(FireGrabLayer, SoftResetRestoresDefaults) {
  ASSERT_EQ(cam_.SetParameter(FGP_GAIN, 100), FCE_NOERROR);
  ASSERT_EQ(cam_.WriteRegister(0xf1000510, 0x2000000u), FCE_NOERROR);
  uint32_t v = 1;
  cam_.GetParameter(FGP_GAIN, &v);
  EXPECT_EQ(v, 0u);
  firegrab::SimDeviceStats st;
  ASSERT_TRUE(firegrab::GetSimDeviceStats(0, &st));
  EXPECT_EQ(st.softResets, 1u);
  EXPECT_EQ(cam_.WriteRegister(0xf100020c, 3), FCE_RANGE);  // exposure too short
}

TEST(FlyCapture2Layer, RetrievalFailsWhenNotCapturingAndWakesOnStop) {
  WriteFile("[a]\nfamily=flycapture2\nmodel=Firefly MV FMVU-03MTC\nserial=9\nfps=5\n");
  FlyCapture2::BusManager bus;
  unsigned n = 0;
  ASSERT_EQ(bus.GetNumOfCameras(&n), FlyCapture2::PGRERROR_OK);
  ASSERT_EQ(n, 1u);
  FlyCapture2::PGRGuid guid;
  EXPECT_EQ(bus.GetCameraFromIndex(1, &guid), FlyCapture2::PGRERROR_NOT_FOUND);
  ASSERT_EQ(bus.GetCameraFromIndex(0, &guid), FlyCapture2::PGRERROR_OK);
  FlyCapture2::Camera cam;
  FlyCapture2::Image image;
  EXPECT_EQ(cam.RetrieveBuffer(&image), FlyCapture2::PGRERROR_NOT_CONNECTED);
  ASSERT_EQ(cam.Connect(&guid), FlyCapture2::PGRERROR_OK);
  EXPECT_EQ(cam.WaitForBufferEvent(&image, 0), FlyCapture2::PGRERROR_ISOCH_NOT_STARTED);
  FlyCapture2::Format7ImageSettings s;
  s.width = 800;  // wider than the sensor
  s.height = 480;
  s.pixelFormat = FlyCapture2::PIXEL_FORMAT_RAW8;
  bool valid = true;
  FlyCapture2::Format7PacketInfo packet;
  EXPECT_EQ(cam.ValidateFormat7Settings(&s, &valid, &packet), FlyCapture2::PGRERROR_OK);
  EXPECT_FALSE(valid);
  EXPECT_EQ(cam.SetFormat7Configuration(&s, 4096), FlyCapture2::PGRERROR_INVALID_PARAMETER);
  ASSERT_EQ(cam.StartCapture(), FlyCapture2::PGRERROR_OK);
  ASSERT_EQ(cam.RetrieveBuffer(&image), FlyCapture2::PGRERROR_OK);
  EXPECT_NE(image.GetData(), nullptr);
  // A retrieval blocked in another thread returns when the capture stops:
  // the stop comes only once the waiter is inside its wait, and a wait that
  // is not woken ends after 20 s with a time-out instead.
  FlyCapture2::FC2Config config;
  ASSERT_EQ(cam.GetConfiguration(&config), FlyCapture2::PGRERROR_OK);
  config.grabTimeout = 20000;
  ASSERT_EQ(cam.SetConfiguration(&config), FlyCapture2::PGRERROR_OK);
  std::atomic<int> result{-1};
  std::thread waiter([&] {
    FlyCapture2::Image img;
    for (;;) {
      const FlyCapture2::Error e = cam.WaitForBufferEvent(&img, 0);
      if (e != FlyCapture2::PGRERROR_OK) {
        result = int(e.GetType());
        return;
      }
    }
  });
  FlyCapture2::sim::Stats st;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (FlyCapture2::sim::GetStats(0, &st) && st.waiters == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
  ASSERT_EQ(st.waiters, 1);
  cam.StopCapture();
  waiter.join();
  EXPECT_EQ(result.load(), int(FlyCapture2::PGRERROR_ISOCH_NOT_STARTED));
  FlyCapture2::Property p(FlyCapture2::GAIN);
  ASSERT_EQ(cam.GetProperty(&p), FlyCapture2::PGRERROR_OK);
  p.absControl = true;
  p.absValue = 99.0f;  // beyond the camera's range
  EXPECT_EQ(cam.SetProperty(&p), FlyCapture2::PGRERROR_INVALID_PARAMETER);
}

// As the driver does with the program's buffers: the image handed out by
// RetrieveBuffer is not written while the program holds it (until its next
// retrieval), though the camera goes on producing into the other buffers.
TEST(FlyCapture2Layer, AHeldImageIsNotOverwrittenByLaterFrames) {
  WriteFile("[a]\nfamily=flycapture2\nmodel=Firefly MV FMVU-03MTC\nserial=9\nfps=60\n");
  FlyCapture2::BusManager bus;
  FlyCapture2::PGRGuid guid;
  ASSERT_EQ(bus.GetCameraFromIndex(0, &guid), FlyCapture2::PGRERROR_OK);
  FlyCapture2::Camera cam;
  ASSERT_EQ(cam.Connect(&guid), FlyCapture2::PGRERROR_OK);
  const int bytes = 752 * 480, count = 3;
  std::vector<unsigned char> block(size_t(bytes) * count);
  ASSERT_EQ(cam.SetUserBuffers(block.data(), bytes, count), FlyCapture2::PGRERROR_OK);
  ASSERT_EQ(cam.StartCapture(), FlyCapture2::PGRERROR_OK);
  FlyCapture2::Image image;
  ASSERT_EQ(cam.RetrieveBuffer(&image), FlyCapture2::PGRERROR_OK);
  ASSERT_NE(image.GetData(), nullptr);
  const unsigned char* held = image.GetData();
  const std::vector<unsigned char> copy(held, held + bytes);
  // Several times round the three buffers while the image is held.
  FlyCapture2::sim::Stats before, after;
  ASSERT_TRUE(FlyCapture2::sim::GetStats(0, &before));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(FlyCapture2::sim::GetStats(0, &after));
  } while (after.produced < before.produced + 3 * count && std::chrono::steady_clock::now() < until);
  ASSERT_GE(after.produced, before.produced + 3 * count);
  EXPECT_TRUE(std::equal(copy.begin(), copy.end(), held)) << "the held image was written over";
  // The next retrieval hands out a newer frame in another buffer.
  ASSERT_EQ(cam.RetrieveBuffer(&image), FlyCapture2::PGRERROR_OK);
  EXPECT_NE(image.GetData(), held);
  cam.StopCapture();
  cam.SetUserBuffers(nullptr, 0, 0);
}

TEST(V4l2Layer, ControlsHaveRangesAndTheDeviceIsHeldByOneOpener) {
  WriteFile("[a]\nfamily=v4l2\nmodel=DFK 21F04\n");
  const auto nodes = v4l2::EnumerateDevices();
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].card, "DFK 21F04");
  v4l2::Device d;
  EXPECT_EQ(d.SetControl(v4l2::kCidContrast, 1), EBADF);
  ASSERT_EQ(d.Open(nodes[0].path), v4l2::kOk);
  v4l2::Device other;
  EXPECT_EQ(other.Open(nodes[0].path), EBUSY);
  v4l2::QueryCtrl q;
  q.id = v4l2::kCidBrightness;
  ASSERT_EQ(d.QueryControl(&q), v4l2::kOk);
  EXPECT_EQ(q.maximum, 511);
  EXPECT_EQ(d.SetControl(v4l2::kCidBrightness, 512), ERANGE);
  EXPECT_EQ(d.SetControl(v4l2::kCidBrightness, 511), v4l2::kOk);
  int32_t v = 0;
  EXPECT_EQ(d.GetControl(v4l2::kCidBrightness, &v), v4l2::kOk);
  EXPECT_EQ(v, 511);
  EXPECT_EQ(d.SetFormat(v4l2::kPixRgb24, 640, 480), EINVAL);
  EXPECT_EQ(d.StreamOn(), v4l2::kOk);
  EXPECT_EQ(d.SetFormat(v4l2::kPixY41P, 640, 480), EBUSY);
  d.Close();
  EXPECT_EQ(other.Open(nodes[0].path), v4l2::kOk);
}

}  // namespace

// The site's defaults: each value on its own, case as a user types it;
// a value the program cannot take stays unset.
TEST(SimDeviceConfig, ReadsTheSitesDefaults) {
  struct Case {
    std::string lines;
    std::string control;
    int mode;
  };
  const std::vector<Case> cases = {
      {"recordingcontrol=Standalone\niocardmode=2\n", "Standalone", 2},
      {"RecordingControl = linked ; the lab's\n", "Linked", -1},
      {"iocardmode=3\n", "", 3},
      {"recordingcontrol=remote\niocardmode=4\n", "", -1},
      {"iocardmode=-1\niocardmode=x\n", "", -1},
      {"", "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    const auto cfg = devices::ParseSimDeviceConfig("[camera1]\nfamily=firegrab\nmodel=AVT - Stingray F033C\n[site]\n" +
                                                   c.lines + "[iocard]\nid=0x0E52\n");
    EXPECT_EQ(cfg.site.recordingControl, c.control);
    EXPECT_EQ(cfg.site.ioCardMode, c.mode);
    // The section is no camera, and the sections around it keep theirs.
    EXPECT_EQ(cfg.cameras.size(), 1u);
    EXPECT_TRUE(cfg.ioCard.present);
  }
}

// A simulated camera's busy time after a soft reset, and one that cannot
// tell when it is ready.
TEST(SimDeviceConfig, ReadsACamerasSettleTime) {
  const struct {
    const char* value;
    int settle;
  } cases[] = {{"0", 0}, {"1500", 1500}, {"-1", -1}, {"-2", 0}, {"60001", 0}, {"soon", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto cfg = devices::ParseSimDeviceConfig(std::string("[camera1]\nfamily=firegrab\nmodel=m\nsettle=") + c.value + "\n");
    ASSERT_EQ(cfg.cameras.size(), 1u);
    EXPECT_EQ(cfg.cameras[0].settleMs, c.settle);
  }
}

// The NI-DAQmx system of a devices file: its devices as NI-DAQmx lists
// them, each with its product (a USB-6501 unless named), and the files of
// its lines, "~/" in the home folder. Without the section there is none.
TEST(SimDeviceConfig, ReadsTheNiDaqmxSystem) {
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  using Products = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string lines;
    std::string names;
    Products products;
    std::string linesFile, inputsFile;
  };
  const std::vector<Case> cases = {
      {"", "Dev1", {{"Dev1", "USB-6501"}}, "", ""},
      {"devices=Dev1:USB-6008, Dev2\nlines=/tmp/l.txt\ninputs=~/in\n", "Dev1, Dev2",
       {{"Dev1", "USB-6008"}, {"Dev2", "USB-6501"}}, "/tmp/l.txt", home + "/in"},
      {"Devices = Lab : USB-6501 ,, :USB-6008\nlines=~/nidaqmx-lines.txt\n", "Lab", {{"Lab", "USB-6501"}},
       home + "/nidaqmx-lines.txt", ""},
      {"devices=\n", "", {}, "", ""},
      {"lines=relative/~/x\n", "Dev1", {{"Dev1", "USB-6501"}}, "relative/~/x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    const auto cfg = devices::ParseSimDeviceConfig("[nidaqmx]\n" + c.lines + "[camera1]\nfamily=firegrab\nmodel=m\n");
    EXPECT_TRUE(cfg.daqmx.present);
    EXPECT_EQ(cfg.daqmx.deviceNames, c.names);
    EXPECT_EQ(cfg.daqmx.productTypes, c.products);
    EXPECT_EQ(cfg.daqmx.linesFile, c.linesFile);
    EXPECT_EQ(cfg.daqmx.inputsFile, c.inputsFile);
    EXPECT_EQ(cfg.cameras.size(), 1u);
  }
  EXPECT_FALSE(devices::ParseSimDeviceConfig("[iocard]\nid=0x0E52\n").daqmx.present);
  // The card's port C file takes "~/" as well.
  EXPECT_EQ(devices::ParseSimDeviceConfig("[iocard]\nportc=~/portc\n").ioCard.portCFile, home + "/portc");
}
