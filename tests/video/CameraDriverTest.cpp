// The AVT, Point Grey and DirectShow drivers against the simulated devices.
#include <gtest/gtest.h>

#include "SourceTestSupport.h"
#include "devices/v4l2/V4l2Device.h"
#include "video/DirectShowCamera.h"

using namespace sourcetest;

namespace {

const std::string kStingray = "AVT - Stingray F033C";
const std::string kPike032 = "AVT - Pike F032C";
const std::string kPike100 = "AVT - Pike F100C";

class CameraDriverTest : public SourceFixture {
 protected:
  // An opened AVT camera on the first node of a one-camera file.
  std::unique_ptr<AvtCamera> OpenAvt(const std::string& model, int speed = 2, const std::string& extra = "") {
    WriteDevices(CameraSection("firegrab", model, 0x77, 0, speed, extra));
    g_CameraList.DetectAvtCameras();
    auto cam = std::make_unique<AvtCamera>();
    cam->slotIndex = 0;
    EXPECT_TRUE(cam->Open());
    return cam;
  }
  static uint32_t Param(AvtCamera& c, uint16_t p) {
    uint32_t v = 0;
    EXPECT_EQ(c.GetFireGrabCamera()->GetParameter(p, &v), FCE_NOERROR);
    return v;
  }
  static uint32_t Register(AvtCamera& c, uint32_t a) {
    uint32_t v = 0;
    EXPECT_EQ(c.GetFireGrabCamera()->ReadRegister(a, &v), FCE_NOERROR);
    return v;
  }
};

TEST_F(CameraDriverTest, AvtOpenFailsForUnconnectableNodesAndOtherModels) {
  WriteDevices(CameraSection("firegrab", kStingray, 0x10, 0, 2, "connect=0") +
               CameraSection("firegrab", "AVT - Marlin F033C", 0x20));
  g_CameraList.DetectAvtCameras();
  for (int slot : {0, 1}) {
    AvtCamera cam;
    cam.slotIndex = slot;
    EXPECT_FALSE(cam.Open()) << slot;
  }
  AvtCamera other;
  other.slotIndex = 1;
  EXPECT_FALSE(other.Open());
  EXPECT_TRUE(other.IsConnected());  // stays connected, as the model is not one of ours
  EXPECT_STREQ(other.GetModelName(), "AVT - Marlin F033C");
}

TEST_F(CameraDriverTest, AvtModelSetUp) {
  struct Case {
    std::string model;
    int slotCount;
    uint32_t format, width, height;
  };
  const std::vector<Case> cases = {
      {kStingray, 8, 0x80070002u, 640, 480},
      {kPike032, 8, 0x80070009u, 640, 480},
      {kPike100, 8, 0x80070009u, 320, 320},
      {kPike100, 1, 0x80070009u, 960, 960},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model + " slotCount " + std::to_string(c.slotCount));
    Clean();
    g_NumSourceSlots = c.slotCount;
    auto cam = OpenAvt(c.model, 3);
    cam->SetDefaultFrameRateAndSetup();
    EXPECT_EQ(Param(*cam, FGP_IMAGEFORMAT), c.format);
    EXPECT_EQ(Param(*cam, FGP_XSIZE), c.width);
    EXPECT_EQ(Param(*cam, FGP_YSIZE), c.height);
    EXPECT_EQ(cam->GetFrameWidth(), c.width);
    EXPECT_EQ(Param(*cam, FGP_GAMMA), 1u);
    EXPECT_EQ(Param(*cam, FGP_SATURATION), 256u);
    EXPECT_EQ(Param(*cam, FGP_HUE), 1u);
    EXPECT_EQ(Param(*cam, FGP_SHARPNESS), cam->IsStingrayF033C() ? 1u : 0u);
    EXPECT_TRUE(cam->GetAutoWhiteBalance());
    EXPECT_FALSE(cam->GetAutoBrightness());
    EXPECT_EQ(cam->GetGainMax(), 680u);
    EXPECT_EQ(cam->GetFrameRate(), 30);
  }
}

TEST_F(CameraDriverTest, AvtFreeRunPacketSizeInSinglePrecision) {
  struct Case {
    std::string model;
    int slotCount, fps;
    uint32_t packet;  // after the camera's adjustment to a multiple of 4
    bool adjusted;
  };
  const std::vector<Case> cases = {
      {kStingray, 8, 30, 2304, false},
      {kPike032, 8, 30, 1152, false},
      {kPike100, 1, 30, 3460, true},   // 3457 computed
      {kPike032, 8, 200, 7684, true},  // 7681 computed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model + " " + std::to_string(c.fps));
    Clean();
    g_NumSourceSlots = c.slotCount;
    auto cam = OpenAvt(c.model, 3);
    cam->SetDefaultFrameRateAndSetup();
    cam->SetFrameRateValue(c.fps);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(cam->ComputePacketSize(), FCE_NOERROR);
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    EXPECT_EQ(cam->GetPacketSize(), c.packet);
    EXPECT_EQ(Param(*cam, FGP_PACKETSIZE), c.packet);
    // An adjusted size gives the camera 500 ms before it is read back; a
    // size taken as it is, no wait (a few register accesses).
    if (c.adjusted)
      EXPECT_GE(tookMs, 500);
    else
      EXPECT_LT(tookMs, 500);
  }
}

TEST_F(CameraDriverTest, AvtShutterLimitsFollowTheFramePeriod) {
  struct Case {
    int fps;
    uint32_t index;
    int timebase, shutterMax;
    uint32_t shutterParam;
  };
  const std::vector<Case> cases = {
      {30, 3, 10, 31833, 3180},
      {200, 0, 1, 3500, 3473},
      {1, 8, 500, 998500, 1996},
      {60, 2, 5, 15166, 3027},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps);
    Clean();
    auto cam = OpenAvt(kPike032, 3);
    cam->SetFrameRateValue(c.fps);
    cam->UpdateShutterLimits(true);
    EXPECT_EQ(cam->GetTimebaseWord(), c.index);
    EXPECT_EQ(cam->GetTimebase(), c.timebase);
    EXPECT_EQ(cam->GetShutterMax(), c.shutterMax);
    EXPECT_EQ(cam->GetShutter(), c.shutterMax);
    EXPECT_EQ(cam->GetShutterMin(), c.timebase * 1 + 27);
    EXPECT_EQ(Register(*cam, AvtCamera::kRegTimebase), c.index);
    EXPECT_EQ(Register(*cam, AvtCamera::kRegExtShutter), uint32_t(c.shutterMax));
    EXPECT_EQ(Param(*cam, FGP_SHUTTER), c.shutterParam);
  }
}

TEST_F(CameraDriverTest, AvtSettingsAreSentAndRefusedShutterIsNotKept) {
  auto cam = OpenAvt(kStingray);
  cam->SetDefaultFrameRateAndSetup();
  cam->SetBrightness(120);
  cam->SetAutoBrightness(true);
  cam->SetAutoBrightness(false);
  EXPECT_EQ(Param(*cam, FGP_BRIGHTNESS), 120u);
  cam->SetWhiteBalanceCbValue(300);
  cam->SetWhiteBalanceCrValue(400);
  cam->SetAutoWhiteBalance(false);
  EXPECT_EQ(Param(*cam, FGP_WHITEBALCB), 300u);
  EXPECT_EQ(Param(*cam, FGP_WHITEBALCR), 400u);
  cam->SetShutter(2000);
  EXPECT_EQ(cam->GetShutter(), 2000);
  cam->SetShutter(5);  // too short for the camera: refused
  EXPECT_EQ(cam->GetShutter(), 2000);
  cam->SetTrigger(true);
  EXPECT_EQ(Param(*cam, FGP_TRIGGER), 0x3000000u);
  cam->SetTrigger(false);
  EXPECT_EQ(Param(*cam, FGP_TRIGGER), 0x1000000u);
  AvtCameraSettings saved;
  saved.frameRate = 500;  // above the ceiling
  saved.gain = 33;
  saved.autoBrightness = false;
  saved.brightness = 77;
  saved.sharpness = 2;
  saved.autoWhiteBalance = false;
  saved.whiteBalanceCr = 111;
  saved.whiteBalanceCb = 222;
  saved.gamma = 0;
  saved.saturation = 300;
  saved.hue = 12;
  saved.shutter = 1234;
  cam->ApplySettings(saved);
  EXPECT_EQ(cam->GetFrameRate(), g_CameraList.GetCommonFrameRate());
  EXPECT_EQ(Param(*cam, FGP_GAIN), 33u);
  EXPECT_EQ(Param(*cam, FGP_BRIGHTNESS), 77u);
  EXPECT_EQ(Param(*cam, FGP_SHARPNESS), 2u);
  EXPECT_EQ(Param(*cam, FGP_WHITEBALCR), 111u);
  EXPECT_EQ(Param(*cam, FGP_WHITEBALCB), 222u);
  EXPECT_EQ(Param(*cam, FGP_SATURATION), 300u);
  EXPECT_EQ(Param(*cam, FGP_HUE), 12u);
  EXPECT_EQ(cam->GetShutter(), 1234);
  EXPECT_EQ(Register(*cam, AvtCamera::kRegExtShutter), 1234u);
}

// The frame size the driver keeps is the size of the frames the camera
// delivers: one the camera refuses (beyond a Pike F032C's 640 x 480 sensor,
// or while its capture is open) leaves the size it has.
TEST_F(CameraDriverTest, AvtFrameSizeIsKeptOnlyAsTheCameraTakesIt) {
  auto cam = OpenAvt(kPike032, 3);
  cam->SetDefaultFrameRateAndSetup();
  const struct {
    const char* what;
    int width, height;
    bool captureOpen;
    uint32_t keptWidth, keptHeight;
  } cases[] = {
      {"a size within the sensor", 320, 240, false, 320, 240},
      {"a Pike F100C's 960 x 960", 960, 960, false, 320, 240},
      {"a width beyond the sensor", 800, 480, false, 320, 480},
      {"while capturing", 640, 480, true, 320, 480},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.captureOpen) { ASSERT_EQ(cam->StartCapture(), FCE_NOERROR); }
    AvtCameraSettings saved;
    saved.frameWidth = c.width;
    saved.frameHeight = c.height;
    cam->ApplySettings(saved);
    EXPECT_EQ(cam->GetFrameWidth(), c.keptWidth);
    EXPECT_EQ(cam->GetFrameHeight(), c.keptHeight);
    EXPECT_EQ(Param(*cam, FGP_XSIZE), c.keptWidth);
    EXPECT_EQ(Param(*cam, FGP_YSIZE), c.keptHeight);
    // The loaders' setters keep the size the same way.
    cam->SetFrameWidth(uint32_t(c.width));
    cam->SetFrameHeight(uint32_t(c.height));
    EXPECT_EQ(cam->GetFrameWidth(), c.keptWidth);
    EXPECT_EQ(cam->GetFrameHeight(), c.keptHeight);
    if (c.captureOpen) cam->StopCapture();
  }
}

// A reconnect resets the camera to its model's defaults; the source puts
// back what the user had set, with the engine free-running or triggered.
TEST_F(CameraDriverTest, AvtReconnectKeepsTheCamerasSettings) {
  for (bool freeRunning : {true, false}) {
    SCOPED_TRACE(freeRunning ? "free-running" : "triggered");
    Clean();
    WriteDevices(CameraSection("firegrab", kStingray, 0x77, 0, 2));
    g_CameraList.DetectAvtCameras();
    g_SourceMode = ZQM_VIDEO_SRC_CAMERAS;
    g_CameraSwitches[0] = 1;
    VideoSource* s = AddSource(0, 1);
    EngineOf(s)->freeRunning = freeRunning;
    s->SetStartDeferred(true);
    s->StartAvtCamera();
    AvtCamera* cam = s->GetAvtCamera();
    ASSERT_NE(cam, nullptr);
    s->SetFrameRate(20);
    cam->SetFrameWidth(320);
    cam->SetFrameHeight(240);
    cam->SetGain(55);
    cam->SetWhiteBalanceCrValue(111);
    cam->SetWhiteBalanceCbValue(222);
    cam->SetAutoWhiteBalance(false);
    cam->SetBrightness(77);
    cam->SetShutter(2500);
    cam->SetGamma(0);
    cam->SetSharpness(2);
    cam->SetSaturation(300);
    cam->SetHue(12);

    s->ReconnectAvtCamera();
    firegrab::SimDeviceStats st;
    ASSERT_TRUE(firegrab::GetSimDeviceStats(0, &st));
    EXPECT_EQ(st.softResets, 1u);
    ASSERT_TRUE(cam->IsConnected());
    EXPECT_EQ(cam->GetFrameRate(), 20);
    EXPECT_EQ(EngineOf(s)->cameraRate.load(), 20);
    EXPECT_EQ(cam->GetTrigger(), !freeRunning);
    struct Value {
      const char* name;
      uint32_t kept, sent;
    };
    const Value values[] = {
        {"width", cam->GetFrameWidth(), Param(*cam, FGP_XSIZE)},
        {"height", cam->GetFrameHeight(), Param(*cam, FGP_YSIZE)},
        {"gain", cam->GetGain(), Param(*cam, FGP_GAIN)},
        {"white balance CR", cam->GetWhiteBalanceCr(), Param(*cam, FGP_WHITEBALCR)},
        {"white balance CB", cam->GetWhiteBalanceCb(), Param(*cam, FGP_WHITEBALCB)},
        {"gamma", cam->GetGamma(), Param(*cam, FGP_GAMMA)},
        {"sharpness", cam->GetSharpness(), Param(*cam, FGP_SHARPNESS)},
        {"saturation", cam->GetSaturation(), Param(*cam, FGP_SATURATION)},
        {"hue", cam->GetHue(), Param(*cam, FGP_HUE)},
        {"brightness", cam->GetBrightness(), Param(*cam, FGP_BRIGHTNESS)},
        {"shutter", uint32_t(cam->GetShutter()), Register(*cam, AvtCamera::kRegExtShutter)},
    };
    const uint32_t expected[] = {320, 240, 55, 111, 222, 0, 2, 300, 12, 77, 2500};
    for (size_t i = 0; i < std::size(values); ++i) {
      EXPECT_EQ(values[i].kept, expected[i]) << values[i].name;
      EXPECT_EQ(values[i].sent, expected[i]) << values[i].name;
    }
    EXPECT_FALSE(cam->GetAutoWhiteBalance());
    ShutDownVideoSources({});
  }
}

TEST_F(CameraDriverTest, AvtFrameBuffersAreWholePackets) {
  struct Case {
    uint32_t packet, size;
  };
  for (const Case& c : std::vector<Case>{{1024, 307200}, {1152, 307584}, {4096, 307200}, {1000, 308000}}) {
    Clean();
    auto cam = OpenAvt(kPike032, 3);
    cam->SetDefaultFrameRateAndSetup();
    ASSERT_EQ(cam->GetFireGrabCamera()->SetParameter(FGP_PACKETSIZE, c.packet), FCE_NOERROR);
    cam->AllocateFrameBuffers();
    EXPECT_EQ(cam->GetFrameBufferSize(), c.size) << c.packet;
    EXPECT_EQ(cam->StartCapture(), FCE_NOERROR);
    cam->StopCapture();
  }
}

// A frame thread works on a frame under the camera's frame lock: a stop
// from the interface closes the capture, and with it the frame's buffer,
// only once that frame is put back.
TEST_F(CameraDriverTest, StopCaptureWaitsForTheFrameAFrameThreadHolds) {
  Clean();
  auto cam = OpenAvt(kStingray, 3);
  cam->SetDefaultFrameRateAndSetup();
  ASSERT_EQ(cam->StartCapture(), FCE_NOERROR);
  CFGCamera* fg = cam->GetFireGrabCamera();
  std::unique_lock<platform::CriticalSection> use(cam->FrameUseLock());
  FGFRAME frame{};
  ASSERT_EQ(fg->GetFrame(&frame, 20000), FCE_NOERROR);
  ASSERT_NE(frame.pData, nullptr);
  const std::vector<uint8_t> taken(frame.pData, frame.pData + frame.Length);
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    cam->StopCapture();
    stopped = true;
  });
  // The stop gets as far as the closing and waits there for the frame.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (cam->FrameUseLock().Waiting() == 0 && !stopped.load() && std::chrono::steady_clock::now() < bound)
    std::this_thread::yield();
  EXPECT_EQ(cam->FrameUseLock().Waiting(), 1);
  EXPECT_FALSE(stopped.load());
  EXPECT_TRUE(std::equal(taken.begin(), taken.end(), frame.pData));
  EXPECT_EQ(fg->PutFrame(&frame), FCE_NOERROR);
  use.unlock();
  stopper.join();
  EXPECT_TRUE(stopped.load());
  EXPECT_EQ(fg->GetFrame(&frame, 0), FCE_NOTOPENED);
}

TEST_F(CameraDriverTest, TwoStingraysOnOneCardShareFortyFramesAndHalfThePacket) {
  WriteDevices(CameraSection("firegrab", kStingray, 0x2, 0, 2, "fps=40") + CameraSection("firegrab", kStingray, 0x1, 0, 2, "fps=40"));
  g_CameraList.DetectAvtCameras();
  ASSERT_EQ(g_CameraList.GetCommonFrameRate(), 40);
  ASSERT_EQ(g_CameraList.GetCommonPacketSize(), 2048);
  for (int slot = 0; slot < 2; ++slot) {
    AvtCamera cam;
    cam.slotIndex = slot;
    ASSERT_TRUE(cam.Open());
    EXPECT_EQ(cam.GetUniqueIdLow(), slot == 0 ? 0x1u : 0x2u);  // slot 0 gets the lower serial
    cam.SetDefaultFrameRateAndSetup();
    EXPECT_EQ(cam.GetMaxFrameRate(), 40);
    EXPECT_EQ(cam.GetFrameRate(), 30);
    cam.SetTrigger(true);
    EXPECT_EQ(cam.ApplyCommonPacketSize(), FCE_NOERROR);
    EXPECT_EQ(cam.GetPacketSize(), 2048u);
    EXPECT_EQ(Param(cam, FGP_PACKETSIZE), 2048u);
    // 614400-byte frames in whole 2048-byte packets.
    EXPECT_EQ(cam.GetFrameBufferSize(), 614400u);
  }
}

TEST_F(CameraDriverTest, PgrOpenAcceptsMonoOnlyInOutputModeSix) {
  WriteDevices(CameraSection("flycapture2", "Firefly MV FMVU-03MTM", 10) + CameraSection("flycapture2", "Chameleon", 20));
  g_CameraList.DetectPgrCameras();
  for (int mode : {1, 5, 6}) {
    PgrCamera cam;
    cam.SetIndex(0);
    cam.outputMode = mode;
    EXPECT_EQ(cam.Open(), mode == 6) << mode;
    cam.Close();
  }
  PgrCamera other;
  other.SetIndex(1);
  other.outputMode = 6;
  EXPECT_FALSE(other.Open());
}

TEST_F(CameraDriverTest, PgrSetUpWithAndWithoutAbsoluteValues) {
  for (bool absolute : {true, false}) {
    SCOPED_TRACE(absolute);
    Clean();
    WriteDevices(CameraSection("flycapture2", "Firefly MV FMVU-03MTC", 10, 0, 2, absolute ? "" : "absolute=0"));
    g_CameraList.DetectPgrCameras();
    PgrCamera cam;
    cam.SetIndex(0);
    ASSERT_TRUE(cam.Open());
    cam.Setup();
    EXPECT_EQ(cam.GetFrameWidth(), 752);
    EXPECT_EQ(cam.GetFrameHeight(), 480);
    cam.SetFrameWidth(640);
    EXPECT_EQ(cam.GetFrameWidth(), 752);
    EXPECT_EQ(cam.GetBufferImageSize(), 364544u);  // 89 packets of 4096
    EXPECT_EQ(cam.GetFrameRate(), 30);
    EXPECT_EQ(cam.GetMaxFrameRate(), 50);
    EXPECT_EQ(cam.GetWhiteBalanceRed(), 470);
    EXPECT_EQ(cam.GetWhiteBalanceBlue(), 650);
    if (absolute) {
      EXPECT_EQ(cam.GetBrightnessMax(), 12);
      EXPECT_EQ(cam.GetBrightness(), 6);
      EXPECT_NEAR(cam.GetShutter(), 1000.0f / 30.0f, 1e-3);
      cam.SetShutter(12.7f);
      EXPECT_NEAR(cam.GetShutter(), 12.7f, 1e-4);
    } else {
      EXPECT_EQ(cam.GetBrightnessMin(), 0);
      EXPECT_EQ(cam.GetBrightnessMax(), 255);
      EXPECT_EQ(cam.GetBrightness(), 127);
      cam.SetShutter(12.7f);
      EXPECT_EQ(cam.GetShutter(), 12.0f);
    }
    cam.SetFrameRateValue(50);
    EXPECT_LE(cam.GetShutterMax(), 20.0f);
    cam.LimitShutter(true);
    EXPECT_NEAR(cam.GetShutter(), absolute ? 20.0f : 20.0f, 1e-4);
    cam.SetAutoBrightness(true);
    EXPECT_TRUE(cam.GetAutoBrightness());
    PgrCameraSettings saved;
    saved.frameRate = 60;  // above the ceiling of 50
    saved.whiteBalanceRed = 300;
    saved.whiteBalanceBlue = 400;
    cam.ApplySettings(saved);
    EXPECT_EQ(cam.GetFrameRate(), 50);
    EXPECT_EQ(cam.GetWhiteBalanceRed(), 300);
    EXPECT_EQ(cam.GetWhiteBalanceBlue(), 400);
    cam.Close();
  }
}

// The settings a source keeps for its Point Grey camera are applied when the
// camera opens; a stored rate the camera cannot run at (a hand-edited text
// settings file) leaves the camera at its own rate, one above its ceiling is
// capped.
TEST_F(CameraDriverTest, PgrStoredFrameRateIsTakenOnlyWhenTheCameraCanRunAtIt) {
  const struct Case {
    int32_t stored;
    int expected;
  } cases[] = {{0, 30}, {-4, 30}, {25, 25}, {60, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Clean();
    WriteDevices(CameraSection("flycapture2", "Firefly MV FMVU-03MTC", 500, 0, 2));
    g_CameraList.DetectPgrCameras();
    g_SourceMode = ZQM_VIDEO_SRC_CAMERAS;
    g_CameraSwitches[0] = 1;
    PgrCameraSettings stored;
    stored.frameRate = c.stored;
    VideoSource* s = AddSource(0, 1);
    s->SetPgrCameraSettings(&stored);
    s->StartPgrCamera();
    PgrCamera* cam = s->GetPgrCamera();
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->GetFrameRate(), c.expected);
    EXPECT_EQ(EngineOf(s)->cameraRate.load(), c.expected);
    FlyCapture2::Property rate(FlyCapture2::FRAME_RATE);
    ASSERT_EQ(cam->GetCamera()->GetProperty(&rate), FlyCapture2::PGRERROR_OK);
    EXPECT_FLOAT_EQ(rate.absValue, float(c.expected)) << "the rate the camera was sent";
    ShutDownVideoSources({});
  }
}

TEST_F(CameraDriverTest, DirectShowCameraAndImagePropertyScaling) {
  DirectShowCamera none;
  EXPECT_EQ(none.Open(5, 0), 1);  // no device at all
  EXPECT_FALSE(none.IsRunning());
  WriteDevices(CameraSection("v4l2", "Other Camera", 1) + CameraSection("v4l2", "DFK 21F04", 2) +
               CameraSection("v4l2", "DFK 21F04", 3));
  DirectShowCamera cam;
  EXPECT_FALSE(cam.IsOpen());
  ASSERT_EQ(cam.Open(5, 2), 0);
  EXPECT_TRUE(cam.IsOpen());
  EXPECT_EQ(cam.GetSlot(), 2);
  EXPECT_EQ(v4l2::sim::ControlWrites("/dev/video1"), -1 + 1);  // the last matching device was kept
  EXPECT_GT(v4l2::sim::ControlWrites("/dev/video2"), 0);
  cam.Run();
  EXPECT_TRUE(cam.IsRunning());
  cam.Stop();
  EXPECT_FALSE(cam.IsRunning());

  CameraImageProperties& p = cam.ImageProperties();
  EXPECT_EQ(p.BrightnessRange().maximum, 511);
  v4l2::Device probe;  // the properties go to the opened device; read them back through a second handle
  EXPECT_NE(probe.Open("/dev/video2"), v4l2::kOk);  // held by the camera
  struct Case {
    int u;
    bool automatic;
    int32_t device;
  };
  for (const Case& c : std::vector<Case>{{255, true, 511}, {128, false, 256}, {0, false, 0}, {1, true, 2}}) {
    p.SetBrightness(c.u, c.automatic);
    EXPECT_EQ(p.GetBrightness(), CameraImageProperties::ToScale(c.device, p.BrightnessRange())) << c.u;
    EXPECT_EQ(CameraImageProperties::FromScale(c.u, p.BrightnessRange()), c.device) << c.u;
  }
  p.SetSaturation(255);
  EXPECT_EQ(p.GetSaturation(), 255);
  cam.Close();
  // Without the device every operation is skipped and getters give 0.
  EXPECT_EQ(p.GetBrightness(), 0);
  p.SetBrightness(200, true);
  EXPECT_EQ(p.GetExposure(), 0);
}

// Contrast and exposure, the defaults and the modes, on a device whose
// ranges are those of the camera model: the values read back through the
// properties (the device is held by the camera).
TEST_F(CameraDriverTest, DirectShowImagePropertiesDefaultsAndModes) {
  WriteDevices(CameraSection("v4l2", "DFK 21F04", 1));
  DirectShowCamera cam;
  ASSERT_EQ(cam.Open(1, 0), 0);
  CameraImageProperties& p = cam.ImageProperties();
  EXPECT_EQ(p.GetContrast(), 80) << "a device value 80 of 0..255 reads 80";
  // Contrast 0..255 on the device: the program's scale is the device's.
  for (int u : {255, 128, 0}) {
    p.SetContrast(u, false);
    EXPECT_EQ(p.GetContrast(), u) << u;
  }
  // Exposure goes in the device's own units, not scaled.
  p.SetExposure(-9, false);
  EXPECT_EQ(p.GetExposure(), -9);
  // Modes set the current value again: it stays.
  p.SetAutoExposure(false);
  p.ApplyExposureMode();
  p.ApplyContrastMode();
  EXPECT_EQ(p.GetExposure(), -9);
  EXPECT_EQ(p.GetContrast(), 0);
  p.SetBrightness(255, false);
  p.SetAutoBrightness(false);
  p.ApplyBrightnessMode();
  EXPECT_EQ(p.GetBrightness(), 255);
  p.SetSaturation(10);
  p.SetSharpness(20);
  // The settings reset: automatic again, every value at the device's default.
  p.ResetToDefaults();
  EXPECT_TRUE(p.GetAutoBrightness());
  EXPECT_TRUE(p.GetAutoExposure());
  EXPECT_EQ(p.GetBrightness(), 0);
  EXPECT_EQ(p.GetContrast(), 80);
  EXPECT_EQ(p.GetSaturation(), 64);
  EXPECT_EQ(p.GetSharpness(), 64);
  EXPECT_EQ(p.GetExposure(), -5);
}

// A source with the DirectShow driver: named after the camera, its image
// properties back at their defaults when its settings are reset.
TEST_F(CameraDriverTest, ASourcesSettingsResetBringsTheDirectShowPropertiesBack) {
  WriteDevices(CameraSection("v4l2", "DFK 21F04", 1));
  g_CameraSwitches[0] = 1;
  VideoSource* s = AddSource(0, 1);
  s->StartDirectShowCamera();
  EXPECT_EQ(s->GetName(), QStringLiteral("IS - DFK 21F04"));
  EXPECT_EQ(EngineOf(s)->modelCode, 1);
  // Each of the five values: its automatic control and its default.
  const int before = v4l2::sim::ControlWrites("/dev/video0");
  ASSERT_GE(before, 0);
  s->ResetToDefaults();
  EXPECT_EQ(v4l2::sim::ControlWrites("/dev/video0"), before + 10);
  s->StopDirectShowCapture();
  ShutDownVideoSources({});
}

}  // namespace
