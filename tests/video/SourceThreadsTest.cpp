// Frames from simulated cameras reaching counting engines through the source
// threads; hold flags, source types, the camera reset, file steps and the
// shut-down with frames flowing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "SourceTestSupport.h"
#include "app/ZorvLog.h"
#include "devices/CycleTime.h"
#include "devices/TriggerLine.h"
#include "devices/firegrab/FGCamera.h"
#include "video/CMediaTimer.h"

namespace source_threads_test {

using namespace sourcetest;

namespace {

const std::string kStingray = "AVT - Stingray F033C";
const std::string kPike032 = "AVT - Pike F032C";
const std::string kGuppy = "AVT - Guppy F033C";

class SourceThreadsTest : public SourceFixture {
 protected:
  // Detects the FireWire cameras of the file and starts a camera source in
  // each of the first n slots.
  std::vector<VideoSource*> StartAvtSources(const std::string& devices, int n, bool startThreads = true) {
    WriteDevices(devices);
    g_CameraList.DetectAvtCameras();
    g_SourceMode = ZQM_VIDEO_SRC_CAMERAS;
    std::vector<VideoSource*> out;
    for (int i = 0; i < n; ++i) {
      g_CameraSwitches[i] = 1;
      out.push_back(AddSource(i, 1));
    }
    if (startThreads) { EXPECT_TRUE(StartCameraFrameThreads()); }
    for (VideoSource* s : out) {
      s->SetStartDeferred(false);
      s->StartAvtCamera();
    }
    return out;
  }
  // Detects a 60 fps Point Grey camera and starts it as the source of slot 1.
  VideoSource* StartPgrSource() {
    WriteDevices(CameraSection("flycapture2", "Firefly MV FMVU-03MTC", 500, 0, 2, "fps=60"));
    g_CameraList.DetectPgrCameras();
    g_SourceMode = ZQM_VIDEO_SRC_CAMERAS;
    g_CameraSwitches[0] = 1;
    VideoSource* s = AddSource(0, 1);
    s->StartPgrCamera();
    return s;
  }
};

// Frame counters count up by one and the stamps are the cycle times the
// camera wrote into the image's first word.
void ExpectCountedFrames(const std::vector<AvtFrameSeen>& frames, size_t atLeast) {
  ASSERT_GE(frames.size(), atLeast);
  const uint32_t now = devices::CycleTimeNow();
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].stamp, frames[i].firstWord);
    EXPECT_LT(devices::CycleTimeDiffSeconds(now, frames[i].stamp), 60.0);
    if (i == 0) continue;
    EXPECT_EQ(frames[i].number, frames[i - 1].number + 1) << i;
    const double step = devices::CycleTimeDiffSeconds(frames[i].stamp, frames[i - 1].stamp);
    EXPECT_GT(step, 0.0) << i;
    EXPECT_LT(step, 10.0) << i;
  }
}

TEST_F(SourceThreadsTest, FireWireFramesReachTheEnginesWithCountersAndStamps) {
  auto sources = StartAvtSources(CameraSection("firegrab", kStingray, 0x11, 0) + CameraSection("firegrab", kPike032, 0x22, 1), 2);
  ASSERT_NE(sources[0]->GetAvtCamera(), nullptr);
  ASSERT_NE(sources[1]->GetAvtCamera(), nullptr);
  EXPECT_EQ(sources[0]->GetName(), QString::fromStdString(kStingray));
  EXPECT_EQ(sources[0]->GetCameraId(), 0x11u);
  EXPECT_TRUE(sources[1]->HasPikeCamera());
  EXPECT_EQ(EngineOf(sources[0])->modelCode, 2);
  EXPECT_EQ(EngineOf(sources[1])->modelCode, 4);
  for (VideoSource* s : sources) ASSERT_TRUE(WaitFor([&] { return EngineOf(s)->avtFrames.load() >= 6; }));
  SuspendAllFrameThreads();
  StopSourceThreads();  // no frame arrives while they are read
  for (VideoSource* s : sources) ExpectCountedFrames(EngineOf(s)->AvtFrames(), 6);
}

TEST_F(SourceThreadsTest, FramesKeepTheirCountersAcrossTheDrain) {
  auto sources = StartAvtSources(CameraSection("firegrab", kPike032, 0x22, 0), 1);
  CountingEngine* engine = EngineOf(sources[0]);
  ASSERT_TRUE(WaitFor([&] { return engine->avtFrames.load() >= 8; }));
  SuspendAllFrameThreads();
  StopSourceThreads();
  ExpectCountedFrames(engine->AvtFrames(), 8);
  firegrab::SimDeviceStats stats;
  ASSERT_TRUE(firegrab::GetSimDeviceStats(0, &stats));
  EXPECT_EQ(stats.dropped, 0u);
  EXPECT_EQ(stats.lastRegister630, 0x82000000u);
  EXPECT_EQ(stats.lastRegister610, 0xc0000000u);
}

// A camera that gives no further frame: the capture stopped by the program
// tells the engine at once, and so does a frame wait that ends without a
// frame (the engine's commands waiting for a frame act then).
TEST_F(SourceThreadsTest, FramesThatStopReachTheEngine) {
  auto sources = StartAvtSources(CameraSection("firegrab", kPike032, 0x22, 0), 1);
  CountingEngine* engine = EngineOf(sources[0]);
  ASSERT_TRUE(WaitFor([&] { return engine->avtFrames.load() >= 3; }));
  EXPECT_EQ(engine->stopActs.load(), 0);
  g_FrameWaitTimeoutMs.store(100);
  sources[0]->StopAvtCapture();
  EXPECT_GE(engine->stopActs.load(), 1);
  const int atStop = engine->stopActs.load();
  EXPECT_TRUE(WaitFor([&] { return engine->stopActs.load() > atStop; }));
  SuspendAllFrameThreads();
  StopSourceThreads();
}

// A camera started again (as the camera-initialisation thread does after a
// reset) resets its engine's noise measurement under the engine lock: the
// status bar reads it meanwhile.
TEST_F(SourceThreadsTest, ARestartedCameraResetsItsNoiseMeasurementUnderTheEngineLock) {
  VideoSource* s = StartAvtSources(CameraSection("firegrab", kPike032, 0x22, 0), 1, false)[0];
  EngineOf(s)->noiseClearedUnderLock.clear();
  s->StartAvtCamera();
  ASSERT_FALSE(EngineOf(s)->noiseClearedUnderLock.empty());
  for (bool locked : EngineOf(s)->noiseClearedUnderLock) EXPECT_TRUE(locked);
}

TEST_F(SourceThreadsTest, TriggeredEngineTakesTheTriggerCounter) {
  WriteDevices(CameraSection("firegrab", kPike032, 0x22, 0, 2, "fps=50"));
  g_CameraList.DetectAvtCameras();
  g_SourceMode = ZQM_VIDEO_SRC_CAMERAS;
  g_CameraSwitches[0] = 1;
  VideoSource* s = AddSource(0, 1);
  EngineOf(s)->freeRunning = false;  // runs on an external clock
  // The trigger pulses the acquisition system sends the camera, 50 a second.
  devices::SetTriggerPulses({std::chrono::steady_clock::now(), std::chrono::milliseconds(20)});
  ASSERT_TRUE(StartCameraFrameThreads());
  s->SetStartDeferred(false);
  s->StartAvtCamera();
  EXPECT_TRUE(EngineOf(s)->triggered.load());
  EXPECT_TRUE(s->GetAvtCamera()->GetTrigger());
  EXPECT_EQ(s->GetAvtCamera()->GetPacketSize(), uint32_t(g_CameraList.GetCommonPacketSize()));
  ASSERT_TRUE(WaitFor([&] { return EngineOf(s)->avtFrames.load() >= 4; }));
  StopSourceThreads();
  devices::SetTriggerPulses({});
  ExpectCountedFrames(EngineOf(s)->AvtFrames(), 4);
  EXPECT_EQ(EngineOf(s)->AvtFrames().front().number, 1u);  // trigger counter from the first trigger
}

TEST_F(SourceThreadsTest, HeldOrUnusedSourcesAreDrainedWithoutProcessing) {
  struct Case {
    const char* name;
    int holdRow;  // -1 none
    int type;
  };
  const std::vector<Case> cases = {{"hold flag 1", 0, 1}, {"hold flag 3", 2, 1}, {"file source", -1, 0}, {"unused slot", -1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clean();
    auto sources = StartAvtSources(CameraSection("firegrab", kPike032, 0x22, 0), 1);
    VideoSource* s = sources[0];
    ASSERT_TRUE(WaitFor([&] { return EngineOf(s)->avtFrames.load() >= 1; }));
    if (c.holdRow >= 0) g_HoldFlags[c.holdRow][0] = 1;
    s->SetSourceType(c.type);
    {
      // Whatever frame was being handed over is done once the lock is free.
      platform::CSLock lock(s->GetEngine()->EngineLock());
    }
    const int before = EngineOf(s)->avtFrames.load();
    firegrab::SimDeviceStats start;
    ASSERT_TRUE(firegrab::GetSimDeviceStats(0, &start));
    // The camera keeps producing and its queue keeps being emptied: with
    // 100 buffers it would drop frames after 100 if nobody drained it.
    ASSERT_TRUE(WaitFor([&] {
      firegrab::SimDeviceStats now;
      firegrab::GetSimDeviceStats(0, &now);
      return now.produced >= start.produced + 12;
    }));
    EXPECT_EQ(EngineOf(s)->avtFrames.load(), before);
    firegrab::SimDeviceStats end;
    ASSERT_TRUE(firegrab::GetSimDeviceStats(0, &end));
    EXPECT_EQ(end.dropped, 0u);
    ShutDownVideoSources({});
  }
}

TEST_F(SourceThreadsTest, FrameRateChangesReachTheCameraAndTheWaitTimeOut) {
  auto sources = StartAvtSources(CameraSection("firegrab", kPike032, 0x22, 0, 3), 1, false);
  VideoSource* s = sources[0];
  struct Case {
    int fps, engineRate, timeout;
  };
  // Pike F032C: ceiling 200; 27 fps gives 80000 / 27 = 2962 ms.
  const std::vector<Case> cases = {{27, 27, 2962}, {20, 20, 3000}, {5, 5, 3000}, {100, 100, 800}, {500, 200, 400}};
  for (const Case& c : cases) {
    s->SetFrameRate(c.fps);
    EXPECT_EQ(EngineOf(s)->cameraRate.load(), c.engineRate) << c.fps;
    EXPECT_EQ(s->GetAvtCamera()->GetFrameRate(), c.engineRate) << c.fps;
    EXPECT_EQ(g_FrameWaitTimeoutMs.load(), c.timeout) << c.fps;
  }
  // Another slot's rate does not touch the time-out; a non-camera source
  // only sets its engine's rate.
  VideoSource* file = AddSource(1, 0);
  file->SetFrameRate(27);
  EXPECT_EQ(EngineOf(file)->cameraRate.load(), 27);
  EXPECT_EQ(g_FrameWaitTimeoutMs.load(), 400);
  EXPECT_EQ(FrameWaitTimeoutFor(27), 2962);
  EXPECT_EQ(FrameWaitTimeoutFor(0), 3000);
}

// The reset's waits (5 s in each camera's own reset, 1 s after each, 5 s at
// the end) are for cameras that need them: a camera that says it is back
// ends them, one that cannot tell gets them whole.
TEST_F(SourceThreadsTest, CameraResetReconnectsEveryCameraAndNumbersThemFromOne) {
  struct Case {
    const char* name;
    int cameras;
    std::string settle;  // the cameras' busy time after a soft reset
    int64_t atLeastMs, belowMs;
  };
  const std::vector<Case> cases = {
      // Back at once: less than any one of the reset's 5 s waits.
      {"ready at once", 2, "settle=0", 0, 5000},
      // Busy 1.5 s each: each reset waits for its camera, nothing more.
      {"busy for a while", 2, "settle=1500", 3000, 5000 + 3000},
      // Cannot tell: 5 s in its reset, 1 s after it, 5 s at the end.
      {"cannot tell", 1, "settle=-1", 11000, 1000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clean();
    ZorvLog log;
    ZorvLog* previous = g_pZorvLog;
    g_pZorvLog = &log;
    std::string devices;
    for (int i = 0; i < c.cameras; ++i) devices += CameraSection("firegrab", kStingray, 0x11 + i, i, 2, c.settle);
    auto sources = StartAvtSources(devices, c.cameras);
    for (VideoSource* s : sources) ASSERT_TRUE(WaitFor([&] { return EngineOf(s)->avtFrames.load() >= 2; }));
    const auto began = std::chrono::steady_clock::now();
    ResetCameras();
    const int64_t tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    EXPECT_GE(tookMs, c.atLeastMs);
    EXPECT_LT(tookMs, c.belowMs);
    EXPECT_EQ(g_CameraResetFlag.load(), 0);
    for (int node = 0; node < c.cameras; ++node) {
      firegrab::SimDeviceStats st;
      ASSERT_TRUE(firegrab::GetSimDeviceStats(node, &st));
      EXPECT_EQ(st.softResets, 1u) << node;
    }
    for (int n = 1; n <= c.cameras; ++n) {
      bool saw = false;
      for (int i = 0; i <= log.GetLastIndex(); ++i)
        saw |= log.GetCode(i) == "C110" && log.GetMessage(i) == QStringLiteral("Camera %1 reset").arg(n);
      EXPECT_TRUE(saw) << n;
    }
    // Frames flow again after the reset.
    for (VideoSource* s : sources) {
      const int before = EngineOf(s)->avtFrames.load();
      ASSERT_TRUE(WaitFor([&] { return EngineOf(s)->avtFrames.load() >= before + 3; }));
    }
    ShutDownVideoSources({});
    g_pZorvLog = previous;
  }
}

// A shut-down during the reset's waits ends them at once.
TEST_F(SourceThreadsTest, AShutDownEndsTheResetsWaits) {
  auto sources = StartAvtSources(CameraSection("firegrab", kStingray, 0x11, 0, 2, "settle=-1"), 1);
  ASSERT_TRUE(WaitFor([&] { return EngineOf(sources[0])->avtFrames.load() >= 2; }));
  std::thread reset([] { ResetCameras(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto began = std::chrono::steady_clock::now();
  CancelCameraDelays(true);
  reset.join();
  CancelCameraDelays(false);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count(),
            5000);
  ShutDownVideoSources({});
}

TEST_F(SourceThreadsTest, InitThreadStartsDeferredCameras) {
  auto sources = StartAvtSources(CameraSection("firegrab", kPike032, 0x22, 0), 1, true);
  // Restart deferred: stop, then let the init thread start it.
  VideoSource* s = sources[0];
  s->StopAvtCapture();
  s->SetStartDeferred(true);
  std::atomic<int> initialised{0};
  static std::atomic<int>* counter;
  counter = &initialised;
  SetCamerasInitialisedHook([] { counter->fetch_add(1); });
  const int before = EngineOf(s)->avtFrames.load();
  SignalCameraInitEvent();
  ASSERT_TRUE(WaitFor([&] { return initialised.load() == 1; }));
  EXPECT_FALSE(s->IsStartDeferred());
  ASSERT_TRUE(WaitFor([&] { return EngineOf(s)->avtFrames.load() >= before + 3; }));
  SetCamerasInitialisedHook(nullptr);
}

TEST_F(SourceThreadsTest, GuppyStopWaitsForTheCameraAndGivesUpOnOneThatNeverReports) {
  for (int polls : {5, -1}) {
    SCOPED_TRACE(polls);
    Clean();
    WriteDevices(CameraSection("firegrab", kGuppy, 0x33, 0, 2, "stoppolls=" + std::to_string(polls)));
    g_CameraList.DetectAvtCameras();
    AvtCamera cam;
    cam.slotIndex = 0;
    ASSERT_TRUE(cam.Open());
    cam.SetDefaultFrameRateAndSetup();
    cam.AllocateFrameBuffers();
    ASSERT_EQ(cam.StartCapture(), FCE_NOERROR);
    cam.StopCapture();  // returns: bounded even when the bit never comes
    uint32_t status = 0;
    ASSERT_EQ(cam.GetFireGrabCamera()->ReadRegister(AvtCamera::kRegStopStatus, &status), FCE_NOERROR);
    EXPECT_EQ(status & 1, polls < 0 ? 0u : 1u);
  }
}

TEST_F(SourceThreadsTest, FireGrabModuleEndsOnlyWithTheLastCamera) {
  WriteDevices(CameraSection("firegrab", kPike032, 0x22, 0) + CameraSection("firegrab", kPike032, 0x23, 1));
  g_CameraList.DetectAvtCameras();
  auto a = std::make_unique<AvtCamera>();
  auto b = std::make_unique<AvtCamera>();
  a->slotIndex = 0;
  b->slotIndex = 1;
  ASSERT_TRUE(a->Open());
  ASSERT_TRUE(b->Open());
  EXPECT_EQ(AvtCamera::ModuleUsers(), 2);
  a.reset();  // closes with exitModule: the other camera keeps working
  EXPECT_EQ(AvtCamera::ModuleUsers(), 1);
  char name[128] = {};
  EXPECT_EQ(b->GetFireGrabCamera()->GetDeviceName(name, sizeof(name)), FCE_NOERROR);
  b.reset();
  EXPECT_EQ(AvtCamera::ModuleUsers(), 0);
  EXPECT_EQ(FGGetNodeList(nullptr, 0, nullptr), FCE_NOTINITIALIZED);
  // A later open starts the module again.
  AvtCamera c;
  c.slotIndex = 0;
  EXPECT_TRUE(c.Open());
}

TEST_F(SourceThreadsTest, PointGreyFramesReachTheEngineWithEmbeddedCounters) {
  VideoSource* s = StartPgrSource();
  ASSERT_NE(s->GetPgrCamera(), nullptr);
  EXPECT_TRUE(ArePgrGrabThreadsRunning());
  EXPECT_EQ(EngineOf(s)->modelCode, 6);
  EXPECT_EQ(s->GetCameraId(), 500u);
  ASSERT_TRUE(WaitFor([&] { return EngineOf(s)->pgrFrames.load() >= 6; }));
  // Source mode 2: the grab thread leaves the camera alone.
  g_SourceMode = ZQM_VIDEO_SRC_FILES;
  s->StopPgrCapture();
  s->StartPgrCapture();
  {
    platform::CSLock lock(s->GetEngine()->EngineLock());
  }
  const int before = EngineOf(s)->pgrFrames.load();
  FlyCapture2::sim::Stats st0;
  ASSERT_TRUE(FlyCapture2::sim::GetStats(0, &st0));
  ASSERT_TRUE(WaitFor([&] {
    FlyCapture2::sim::Stats st;
    FlyCapture2::sim::GetStats(0, &st);
    return st.produced >= st0.produced + 5;
  }));
  EXPECT_EQ(EngineOf(s)->pgrFrames.load(), before);
  StopSourceThreads();
  const auto frames = EngineOf(s)->PgrFrames();
  ASSERT_GE(frames.size(), 6u);
  for (size_t i = 1; i < frames.size(); ++i) {
    EXPECT_GT(frames[i].number, frames[i - 1].number);
    EXPECT_GT(devices::CycleTimeDiffSeconds(frames[i].stamp, frames[i - 1].stamp), 0.0);
  }
}

TEST_F(SourceThreadsTest, PointGreyFramesKeepComingAfterAFailedBufferWait) {
  const struct {
    const char* name;
    FlyCapture2::ErrorType error;
  } cases[] = {{"time-out", FlyCapture2::PGRERROR_TIMEOUT}, {"failure", FlyCapture2::PGRERROR_FAILED}};
  VideoSource* s = StartPgrSource();
  ASSERT_NE(s->GetPgrCamera(), nullptr);
  ASSERT_TRUE(WaitFor([&] { return EngineOf(s)->pgrFrames.load() >= 2; }));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(FlyCapture2::sim::FailNextWaits(0, 1, c.error));
    ASSERT_TRUE(WaitFor([&] {
      FlyCapture2::sim::Stats st;
      FlyCapture2::sim::GetStats(0, &st);
      return st.failWaitsLeft == 0;
    }));
    const int after = EngineOf(s)->pgrFrames.load();
    EXPECT_TRUE(WaitFor([&] { return EngineOf(s)->pgrFrames.load() >= after + 5; }))
        << "the grab thread stopped after one failed wait";
  }
  StopSourceThreads();
}

// The grab thread has taken a frame and waits for the engine lock when the
// capture stops (as a frame-rate change or the defaults do, which then write
// or free the buffers): the stop waits for that frame, and once it returns
// no frame of the stopped capture reaches the engine.
TEST_F(SourceThreadsTest, NoPointGreyFrameReachesTheEngineAfterItsCaptureStopped) {
  VideoSource* s = StartPgrSource();
  ASSERT_NE(s->GetPgrCamera(), nullptr);
  ASSERT_TRUE(WaitFor([&] { return EngineOf(s)->pgrFrames.load() >= 2; }));
  auto stats = [] {
    FlyCapture2::sim::Stats st;
    FlyCapture2::sim::GetStats(0, &st);
    return st;
  };
  std::atomic<bool> stopped{false};
  std::atomic<int> framesAtStop{-1};
  std::thread stopper;
  {
    platform::CSLock lock(s->GetEngine()->EngineLock());
    const uint64_t produced = stats().produced;
    // Out of its buffer wait with a frame made while the lock was held: the
    // grab thread is waiting for the lock.
    ASSERT_TRUE(WaitFor([&] {
      const auto st = stats();
      return st.produced >= produced + 2 && st.waiters == 0;
    }));
    stopper = std::thread([&] {
      s->GetPgrCamera()->StopCapture();
      framesAtStop = EngineOf(s)->pgrFrames.load();
      stopped = true;
    });
    // The stop cannot end while the frame is still to be handed over.
    WaitFor([&] { return stopped.load(); }, 500);
    EXPECT_FALSE(stopped.load()) << "the capture's stop returned while the grab thread held one of its frames";
  }
  stopper.join();
  // The frame the grab thread held was handed over before the stop ended,
  // or dropped: none comes after it.
  WaitFor([&] { return EngineOf(s)->pgrFrames.load() != framesAtStop.load(); }, 2000);
  EXPECT_EQ(EngineOf(s)->pgrFrames.load(), framesAtStop.load());
  StopSourceThreads();
}

TEST_F(SourceThreadsTest, FileStepsNeverOverlapAndSkipSourcesWithoutFile) {
  g_SourceMode = ZQM_VIDEO_SRC_FILES;
  std::vector<VideoSource*> sources;
  for (int i = 0; i < 3; ++i) {
    g_FileSwitches[i] = 1;
    sources.push_back(AddSource(i, 0));
  }
  EngineOf(sources[0])->fileLoaded = true;
  EngineOf(sources[1])->fileLoaded = true;  // slot 2 has no file
  ASSERT_TRUE(StartFileFrameThreads());
  for (int i = 0; i < kMaxSourceSlots; ++i) SetFileFrameDone(i);
  for (int step = 1; step <= 20; ++step) {
    StepFileSources();
    ASSERT_TRUE(WaitFor([&] {
      return EngineOf(sources[0])->fileSteps.load() == step && EngineOf(sources[1])->fileSteps.load() == step;
    }));
  }
  EXPECT_EQ(EngineOf(sources[2])->fileSteps.load(), 0);
  EXPECT_EQ(GetFileStepFlag(0), 1);
  StopSourceThreads();
  EXPECT_LE(EngineOf(sources[0])->maxConcurrentSteps.load(), 1);
}

// The media timer paces the file steps from its own thread.
TEST_F(SourceThreadsTest, MediaTimerDrivesFileStepsAndShutsDownFirst) {
  g_SourceMode = ZQM_VIDEO_SRC_FILES;
  g_FileSwitches[0] = 1;
  VideoSource* s = AddSource(0, 0);
  EngineOf(s)->fileLoaded = true;
  ASSERT_TRUE(StartFileFrameThreads());
  for (int i = 0; i < kMaxSourceSlots; ++i) SetFileFrameDone(i);
  struct Stepper : CMediaTimerListener {
    void OnMediaTimer(CMediaTimer*) override { StepFileSources(); }
  } stepper;
  CMediaTimer timer;
  timer.AddListener(&stepper);
  timer.SetPeriod(2);
  ASSERT_TRUE(timer.Start());
  ASSERT_TRUE(WaitFor([&] { return EngineOf(s)->fileSteps.load() >= 5; }));
  ShutDownVideoSources({&timer});
  EXPECT_FALSE(timer.IsRunning());
  EXPECT_TRUE(IsSourceTableEmpty());
}

TEST_F(SourceThreadsTest, CleanShutDownWithFramesFlowing) {
  std::string devices;
  for (int i = 0; i < 3; ++i) devices += CameraSection("firegrab", kPike032, 0x40 + uint32_t(i), i);
  auto sources = StartAvtSources(devices, 3);
  for (VideoSource* s : sources) ASSERT_TRUE(WaitFor([&] { return EngineOf(s)->avtFrames.load() >= 3; }));
  CMediaTimer timer;
  timer.SetPeriod(3);
  ASSERT_TRUE(timer.Start());
  SignalCameraInitEvent();  // a reset in progress must end with the shut-down
  ShutDownVideoSources({&timer});
  EXPECT_TRUE(IsSourceTableEmpty());
  EXPECT_EQ(AvtCamera::ModuleUsers(), 0);
  EXPECT_EQ(firegrab::ConnectedCameraCount(), 0);
}

// A process that ends while file-frame threads wait, without the shut-down
// call: the threads are stopped before the events they wait on are gone
// (under AddressSanitizer a late wait reports a use after free, and the
// child's status is not 0).
TEST_F(SourceThreadsTest, ProcessEndWithoutShutDownStopsTheThreadsFirst) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    g_SourceMode = ZQM_VIDEO_SRC_FILES;
    for (int i = 0; i < 3; ++i) {
      g_FileSwitches[i] = 1;
      EngineOf(AddSource(i, 0))->fileLoaded = true;
    }
    if (!StartFileFrameThreads()) _exit(3);
    // Time for the threads to reach their waits on the shared events; the
    // check is the child's end, not a wake-up.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::exit(0);
  }
  int status = 0;
  const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(ended) << "the process did not end";
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(SourceThreadsTest, ThreadCreationFailureRefusesOnlyThatSource) {
  ZorvLog log;
  ZorvLog* previous = g_pZorvLog;
  g_pZorvLog = &log;
  g_SourceMode = ZQM_VIDEO_SRC_CAMERAS;
  for (int i = 0; i < 3; ++i) {
    g_CameraSwitches[i] = 1;
    AddSource(i, 1);
  }
  SetSourceThreadStarter([](platform::NamedThread& t, const std::string& name,
                            std::function<void(platform::NamedThread&)> body, platform::ThreadPriority p) {
    if (name == "CamFrame1") return false;
    return t.Start(name, std::move(body), p);
  });
  EXPECT_FALSE(StartCameraFrameThreads());
  EXPECT_EQ(g_CameraSwitches[1].load(), 0);
  EXPECT_EQ(g_pVideoSources[1].load()->GetSourceType(), -1);
  EXPECT_EQ(g_CameraSwitches[0].load(), 1);
  EXPECT_EQ(g_pVideoSources[2].load()->GetSourceType(), 1);
  bool logged = false;
  for (int i = 0; i <= log.GetLastIndex(); ++i) logged |= log.GetCode(i) == "C112";
  EXPECT_TRUE(logged);
  ShutDownVideoSources({});
  g_pZorvLog = previous;
}

}  // namespace

}  // namespace source_threads_test
