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

#include "SourceCountingEngine.h"
#include "video/CameraDelay.h"
#include "video/CameraList.h"
#include "video/SourceThreads.h"
#include "video/VideoSource.h"
#include "video/VideoSourceEngine.h"
#include "video/VideoSourceTable.h"

namespace sourcetest {

inline std::unique_ptr<VideoSourceEngine> MakeCountingEngine() { return std::make_unique<CountingEngine>(); }
inline CountingEngine* EngineOf(VideoSource* s) { return static_cast<CountingEngine*>(s->GetEngine()); }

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
    SetSourceThreadStarter(nullptr);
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
