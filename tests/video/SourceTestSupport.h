// Shared pieces of the source, camera and thread tests: a counting engine,
// a device file written into a scratch folder, and a clean global state.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "video/CameraDelay.h"
#include "video/CameraList.h"
#include "video/SourceThreads.h"
#include "video/VideoSource.h"
#include "video/VideoSourceEngine.h"
#include "video/VideoSourceTable.h"

namespace sourcetest {

struct AvtFrameSeen {
  uint32_t stamp, number;
  uint32_t firstWord;  // the image's first word, as the engine received it
};

// An engine that counts and records what the sources and threads call.
class CountingEngine : public VideoSourceEngine {
 public:
  platform::CriticalSection& EngineLock() override { return lock_; }
  void Init(int slot, int cameraCount, int, int) override {
    slot_ = slot;
    cameraCount_ = cameraCount;
    Log("Init");
  }
  void ChangeFrameSize(int, int, bool) override { Log("ChangeFrameSize"); }
  void SetVideoWindowAttached(bool) override {}
  void SetSourceType(int) override {}
  void SetOutputMode(int m) override { outputMode = m; }
  void SetCameraModelCode(int code) override { modelCode = code; }
  void CalibrateCameraClock() override { Log("CalibrateCameraClock"); }
  void RequestBufferRebuild() override {}
  void RequestLayerRedraw() override {}
  void RequestCameraClockReference() override {}
  void SetFileRefreshRequest() override {}
  void SetCameraFrameRate(int fps) override { cameraRate = fps; }
  int GetCameraFrameRate() const override { return cameraRate; }
  void SetMaxRecordingRate(int fps) override { maxRecordingRate = fps; }
  int GetMaxRecordingRate() const override { return maxRecordingRate; }
  void ClearImageNoise() override {}
  void ResetFrameCounter() override { ++frameCounterResets; }
  bool IsFreeRunning() const override { return freeRunning; }
  bool IsTriggered() const override { return triggered; }
  void SetTriggerMode(bool t) override { triggered = t; }
  void ResetEventOutputs() override {}
  void ProcessAvtFrame(const uint8_t* image, uint32_t stamp, uint32_t number) override {
    uint32_t first = 0;
    std::memcpy(&first, image, 4);
    {
      std::lock_guard<std::mutex> l(m_);
      avt_.push_back({stamp, number, first});
    }
    avtFrames.fetch_add(1);
    if (onFrame) onFrame();
  }
  void ProcessPgrFrame(const uint8_t*, const FlyCapture2::TimeStamp& ts, uint32_t counter) override {
    {
      std::lock_guard<std::mutex> l(m_);
      pgr_.push_back({uint32_t(ts.cycleSeconds << 25 | ts.cycleCount << 12 | ts.cycleOffset), counter, 0});
    }
    pgrFrames.fetch_add(1);
  }
  void AdvanceFilePlayback() override {
    const int now = inStep.fetch_add(1) + 1;
    int prev = maxConcurrentSteps.load();
    while (now > prev && !maxConcurrentSteps.compare_exchange_weak(prev, now)) {
    }
    ++filePosition;
    fileSteps.fetch_add(1);
    inStep.fetch_sub(1);
  }
  bool IsVideoFileLoaded() const override { return fileLoaded; }
  std::string GetVideoFilePath() const override { return filePath; }
  bool OpenVideoFile() override {
    fileLoaded = true;
    return true;
  }
  double GetFileFrameRate() const override { return 25.0; }
  void SetTrackingFrameRate(double fps) override { trackingRate = fps; }
  int64_t GetFilePosition() const override { return filePosition; }
  int64_t GetFileFrameCount() const override { return fileFrameCount; }
  int GetPlaybackState() const override { return playbackState; }
  bool IsRetracking() const override { return false; }
  void SetShowAndStatusFlags() override { ++showFlagsSet; }
  void ResetFilePlayback() override { Log("ResetFilePlayback"); }
  void CloseVideoFile(bool) override { Log("CloseVideoFile"); }
  void SetCoordinateSending(int) override { Log("SetCoordinateSending"); }
  void SetDvtOutput(bool) override {}
  void SetAviOutput(bool) override {}
  void SetSpeedWindow(int) override {}
  void ResetRecordingRateToTracking() override {}
  void CancelRecordingRequest() override {}
  void SetDefaultCompression() override {}
  void HideRecordedTexts() override {}
  void ResetCalibrationView() override {}
  void ReinitWholeBody() override {}
  void SetAutoLedColors(bool) override {}
  void InitLedObjects() override {}
  void InitMarkerObjects() override {}
  void ResetAveragedCogDefaults() override {}
  void ResetOverlayDefaults() override {}
  void SetDefaultSyncOutputs() override { Log("SetDefaultSyncOutputs"); }
  void RebuildArenaMask() override { Log("RebuildArenaMask"); }
  void ResetTracker() override { Log("ResetTracker"); }
  int GetTrackEventCount() const override { return 0; }
  void UpdateLinkWordCount() override {}
  bool HasRecorder() const override { return false; }
  int GetRecorderCompression() const override { return 1; }
  std::string GetRecordingFolder() const override { return {}; }
  bool CheckRecordingDrive() override { return false; }
  bool HasDiskSpace() override { return false; }
  bool IsDvtFileOpen() const override { return false; }
  bool WritesOutput() const override { return false; }

  std::vector<AvtFrameSeen> AvtFrames() {
    std::lock_guard<std::mutex> l(m_);
    return avt_;
  }
  std::vector<AvtFrameSeen> PgrFrames() {
    std::lock_guard<std::mutex> l(m_);
    return pgr_;
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> l(m_);
    return calls_;
  }
  void Log(const std::string& s) {
    std::lock_guard<std::mutex> l(m_);
    calls_.push_back(s);
  }

  std::atomic<int> avtFrames{0}, pgrFrames{0}, fileSteps{0}, inStep{0}, maxConcurrentSteps{0};
  std::atomic<int> cameraRate{30}, maxRecordingRate{1000};
  std::atomic<bool> freeRunning{true}, triggered{false}, fileLoaded{false};
  int outputMode = 0, modelCode = -1, frameCounterResets = 0, showFlagsSet = 0, playbackState = 1;
  double trackingRate = 0;
  std::atomic<int64_t> filePosition{0};
  int64_t fileFrameCount = 0;
  std::string filePath;
  std::function<void()> onFrame;
  int slot_ = -1, cameraCount_ = -1;

 private:
  platform::CriticalSection lock_;
  std::mutex m_;
  std::vector<AvtFrameSeen> avt_, pgr_;
  std::vector<std::string> calls_;
};

inline std::unique_ptr<VideoSourceEngine> MakeCountingEngine() { return std::make_unique<CountingEngine>(); }
inline CountingEngine* EngineOf(VideoSource* s) { return static_cast<CountingEngine*>(s->GetEngine()); }

inline std::vector<uint32_t>& RecordedDelays() {
  static std::vector<uint32_t> d;
  return d;
}
inline std::mutex& DelayMutex() {
  static std::mutex m;
  return m;
}
inline void RecordDelay(uint32_t ms) {
  std::lock_guard<std::mutex> l(DelayMutex());
  RecordedDelays().push_back(ms);
}

// Writes the device file into the test's scratch folder and points the
// layers at it. Tests of one binary may run at the same time and share the
// folder, so each test writes its own file.
inline std::string WriteDevices(const std::string& text) {
  const char* home = std::getenv("HOME");
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string folder = std::string(home ? home : "/tmp") + "/" + (info ? info->test_suite_name() : "test") + "." +
                             (info ? info->name() : "x");
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/devices.ini";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  setenv("MORVEXA_DEVICES", path.c_str(), 1);
  return path;
}

inline std::string CameraSection(const std::string& family, const std::string& model, uint32_t serial, int card = 0,
                                 int speed = 2, const std::string& extra = "") {
  char buf[64];
  std::snprintf(buf, sizeof(buf), "0x%x", serial);
  return "[camera]\nfamily=" + family + "\nmodel=" + model + "\nserial=" + buf + "\ncard=" + std::to_string(card) +
         "\nspeed=" + std::to_string(speed) + "\n" + extra + "\n";
}

// Waits (without asserting a duration) until pred holds; false after a
// generous limit, which only a fault reaches.
inline bool WaitFor(const std::function<bool()>& pred, int limitMs = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A clean global state before and after each test.
class SourceFixture : public ::testing::Test {
 protected:
  void SetUp() override { Clean(); }
  void TearDown() override {
    ShutDownVideoSources({});
    Clean();
  }
  static void Clean() {
    for (auto& s : g_pVideoSources) delete s.exchange(nullptr);
    for (int i = 0; i < kMaxSourceSlots; ++i) {
      g_CameraSwitches[i] = 0;
      g_FileSwitches[i] = 0;
      for (auto& row : g_HoldFlags) row[i] = 0;
    }
    g_NumSourceSlots = kMaxSourceSlots;
    g_SourceMode = 0;
    g_FrameWaitTimeoutMs = 1000;
    g_MasterSource = 0;
    g_ActiveCameraCount = g_ActiveFileCount = 0;
    g_ApplicationOutputMode = 1;
    g_CameraList = CameraList();
    DetectedCameraCount = 0;
    SetVideoSourceEngineFactory(&MakeCountingEngine);
    SetCameraDelayHook(&RecordDelay);
    SetSourceThreadStarter(nullptr);
    {
      std::lock_guard<std::mutex> l(DelayMutex());
      RecordedDelays().clear();
    }
    unsetenv("MORVEXA_DEVICES");
  }
  // A source in slot i with a counting engine.
  static VideoSource* AddSource(int slot, int type, int width = 640, int height = 480) {
    auto* s = new VideoSource;
    s->CreateEngine(nullptr, nullptr, width, height, slot);
    s->SetSourceType(type);
    g_pVideoSources[slot] = s;
    return s;
  }
};

}  // namespace sourcetest
