// A counting engine for the source tests and benchmarks: it records what the
// sources and the frame threads call on it.
#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "video/VideoSourceEngine.h"

namespace sourcetest {

// Also used for Point Grey frames, where number is the embedded counter and firstWord stays 0
// because the image is not read.
struct AvtFrameSeen {
  uint32_t stamp, number;
  uint32_t firstWord;  // the image's first word, as the engine received it
};

// An engine that counts and records what the sources and threads call.
class CountingEngine : public VideoSourceEngine {
 public:
  platform::CriticalSection& EngineLock() override { return lock_; }
  bool Init(int slot, int cameraCount, int, int) override {
    slot_ = slot;
    cameraCount_ = cameraCount;
    Log("Init");
    return true;
  }
  void ChangeFrameSize(int, int, bool) override { Log("ChangeFrameSize"); }
  void SetVideoWindowAttached(bool) override {}
  void SetSourceType(int) override {}
  void SetOutputMode(int m) override { outputMode = m; }
  void SetNotifyWindow(QObject* w) override { notifyWindow = w; }
  void SetCameraModelCode(int code) override { modelCode = code; }
  void CalibrateCameraClock() override { Log("CalibrateCameraClock"); }
  void RequestBufferRebuild() override {}
  void RequestLayerRedraw() override {}
  void RequestCameraClockReference() override {}
  void SetFileRefreshRequest() override {}
  // Stored as given, without a limit, so when a test asks for 500 and finds 200 here, the source
  // has done the limiting.
  void SetCameraFrameRate(int fps) override { cameraRate = fps; }
  int GetCameraFrameRate() const override { return cameraRate; }
  void SetMaxRecordingRate(int fps) override { maxRecordingRate = fps; }
  int GetMaxRecordingRate() const override { return maxRecordingRate; }
  void ClearImageNoise() override {
    // Whether another thread (the interface reading the noise level) is
    // kept out meanwhile.
    bool free = false;
    // The try needs a second thread: the calling thread may own the lock itself, and then its own
    // try would prove nothing. The join comes before free is read, so a plain bool is enough.
    std::thread([&] {
      if (lock_.try_lock()) {
        free = true;
        lock_.unlock();
      }
    }).join();
    // True means that the try failed, so some thread held the engine lock during the call.
    noiseClearedUnderLock.push_back(!free);
  }
  void ResetFrameCounter() override { ++frameCounterResets; }
  bool IsFreeRunning() const override { return freeRunning; }
  bool IsTriggered() const override { return triggered; }
  void SetTriggerMode(bool t) override { triggered = t; }
  void ResetEventOutputs() override {}
  void ProcessAvtFrame(const uint8_t* image, uint32_t stamp, uint32_t number) override {
    uint32_t first = 0;
    // The image must have at least four bytes. Copying them avoids any demand on the pointer's
    // alignment.
    std::memcpy(&first, image, 4);
    {
      std::lock_guard<std::mutex> l(m_);
      avt_.push_back({stamp, number, first});
    }
    // Counted only after the record is stored, so a test that has waited for six frames finds at
    // least six in AvtFrames().
    avtFrames.fetch_add(1);
    // Called with m_ released, so the callback may itself use AvtFrames() or Log().
    if (onFrame) onFrame();
  }
  void ProcessPgrFrame(const uint8_t*, const FlyCapture2::TimeStamp& ts, uint32_t counter) override {
    {
      std::lock_guard<std::mutex> l(m_);
      // Packs the stamp into one cycle-time word: seconds from bit 25, cycle count from bit 12,
      // offset below. Seconds 1, count 2 and offset 3 give 33554432 + 8192 + 3 = 33562627. The
      // tests can then compare it with the same cycle-time functions as FireWire stamps.
      pgr_.push_back({uint32_t(ts.cycleSeconds << 25 | ts.cycleCount << 12 | ts.cycleOffset), counter, 0});
    }
    pgrFrames.fetch_add(1);
  }
  void ActOnWaitingCommandsAtStop() override { stopActs.fetch_add(1); }
  // Measures overlap: inStep is the number of calls inside at this moment, and maxConcurrentSteps
  // keeps its peak. A second call entering before the first has left gets now = 2 and raises the
  // peak to 2, where the file step test allows 1.
  void AdvanceFilePlayback() override {
    const int now = inStep.fetch_add(1) + 1;
    int prev = maxConcurrentSteps.load();
    // A failed exchange reloads prev, so the loop ends once this call has stored its value or
    // another thread has stored one at least as high.
    while (now > prev && !maxConcurrentSteps.compare_exchange_weak(prev, now)) {
    }
    ++filePosition;
    // Raised before inStep falls, so a next step that starts on this count while the call is still
    // inside shows up as an overlap.
    fileSteps.fetch_add(1);
    inStep.fetch_sub(1);
  }
  bool IsVideoFileLoaded() const override { return fileLoaded; }
  QString GetVideoFilePath() const override { return QString::fromStdString(filePath); }
  int32_t OpenVideoFile() override {
    fileLoaded = true;
    return 0;
  }
  int32_t GetFileFrameRate() const override { return 25; }
  void SetTrackingFrameRate(int32_t fps) override { trackingRate = fps; }
  int64_t GetFilePosition() const override { return filePosition; }
  int32_t GetFileFrameCount() const override { return int32_t(fileFrameCount); }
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
  QString GetRecordingFolder() const override { return {}; }
  bool CheckRecordingDrive() override { return false; }
  bool HasDiskSpace() override { return false; }
  bool IsDvtFileOpen() const override { return false; }
  bool WritesOutput() const override { return false; }

  // Returns a copy made under m_, so the caller can go through it while frame threads add more.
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
  // Takes m_, which is not recursive, so it must not be called with m_ held.
  void Log(const std::string& s) {
    std::lock_guard<std::mutex> l(m_);
    calls_.push_back(s);
  }

  // Written by the source and frame threads while the test thread polls them, hence atomic.
  std::atomic<int> avtFrames{0}, pgrFrames{0}, fileSteps{0}, inStep{0}, maxConcurrentSteps{0}, stopActs{0};
  std::atomic<int> cameraRate{30}, maxRecordingRate{1000};
  std::atomic<bool> freeRunning{true}, triggered{false}, fileLoaded{false};
  std::vector<bool> noiseClearedUnderLock;
  // modelCode starts at -1, which no test expects, so a matching code proves that the source has
  // set it.
  int outputMode = 0, modelCode = -1, frameCounterResets = 0, showFlagsSet = 0, playbackState = 1;
  double trackingRate = 0;
  QObject* notifyWindow = nullptr;
  std::atomic<int64_t> filePosition{0};
  int64_t fileFrameCount = 0;
  std::string filePath;
  std::function<void()> onFrame;
  int slot_ = -1, cameraCount_ = -1;

 private:
  // The lock handed out by EngineLock(), which sources and tests take around engine work. The
  // records have their own m_, so they can be read without stopping the engine; lock_ is never
  // taken here while m_ is held, which keeps the two from deadlocking.
  platform::CriticalSection lock_;
  std::mutex m_;
  std::vector<AvtFrameSeen> avt_, pgr_;
  std::vector<std::string> calls_;
};

}  // namespace sourcetest
