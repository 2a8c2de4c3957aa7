// Eight simulated FireWire cameras at 60 fps into counting engines through
// the camera frame threads: frames delivered / frames produced, and the time
// from a frame's cycle-time stamp to the engine call. 10 s (0.5 s under
// MORVEXA_BENCH_SMOKE).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../tests/video/SourceCountingEngine.h"
#include "BenchCommon.h"
#include "devices/CycleTime.h"
#include "devices/firegrab/FGCamera.h"
#include "video/CameraList.h"
#include "video/SourceThreads.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace {

constexpr int kCameras = 8;
// Slots per engine, far above the roughly 600 frames one camera makes in 10 s at 60 fps.
constexpr size_t kMaxSamples = 1 << 16;

// Counts frames whose counter lies in the measured window and keeps the
// stamp-to-call latency of each.
class LatencyEngine : public sourcetest::CountingEngine {
 public:
  // All slots exist before the first frame, so the frame call never allocates and writing one
  // never moves the others.
  LatencyEngine() { latencies_.resize(kMaxSamples); }
  void ProcessAvtFrame(const uint8_t*, uint32_t stamp, uint32_t number) override {
    // Read before anything else, so the filtering and storing below do not add to the latency.
    const double latency = devices::CycleTimeDiffSeconds(devices::CycleTimeNow(), stamp);
    // The window excludes lo and includes hi: lo = 18 and hi = 618 count frames 19 to 618, which
    // is 600, the same as the difference of the two produced counts. Until lo is set, its starting
    // value of the largest uint32_t rejects every number.
    if (number <= lo.load() || number > hi.load()) return;
    // Each call gets a slot of its own. The count runs on past kMaxSamples, so the delivered ratio
    // stays right even when latencies are no longer kept.
    const size_t i = count.fetch_add(1);
    if (i < kMaxSamples) latencies_[i] = latency;
  }
  std::atomic<uint32_t> lo{0xFFFFFFFFu}, hi{0xFFFFFFFFu};
  std::atomic<size_t> count{0};
  std::vector<double> latencies_;
};

// The casts to LatencyEngine below rely on this factory, so it must be set before any source
// creates its engine.
std::unique_ptr<VideoSourceEngine> MakeLatencyEngine() { return std::make_unique<LatencyEngine>(); }

void BM_FrameDelivery(benchmark::State& state) {
  const double seconds = morvexa::bench::IsSmoke() ? 0.5 : 10.0;
  const char* home = std::getenv("HOME");
  const std::string folder = std::string(home ? home : "/tmp") + "/bench_frame_delivery";
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/devices.ini";
  {
    // The inner scope closes the file, and so flushes it, before the cameras are detected. Serials
    // rise with i, from 256 to 263, which keeps node i and slot i the same camera.
    std::ofstream out(path, std::ios::trunc);
    for (int i = 0; i < kCameras; ++i)
      out << "[camera" << i << "]\nfamily=firegrab\nmodel=AVT - Pike F032C\nserial=" << 0x100 + i << "\ncard=" << i
          << "\nspeed=3\n";
  }
  setenv("MORVEXA_DEVICES", path.c_str(), 1);
  SetVideoSourceEngineFactory(&MakeLatencyEngine);
  for (auto _ : state) {
    g_CameraList = CameraList();
    g_CameraList.DetectAvtCameras();
    g_SourceMode = ZQM_VIDEO_SRC_CAMERAS;
    std::vector<VideoSource*> sources;
    for (int i = 0; i < kCameras; ++i) {
      g_CameraSwitches[i] = 1;
      g_HoldFlags[3][i] = 0;
      auto* s = new VideoSource;
      s->CreateEngine(nullptr, nullptr, 640, 480, i);
      s->SetSourceType(1);
      g_pVideoSources[i] = s;
      sources.push_back(s);
    }
    // Started ahead of the cameras, so the threads are there when the first frames come.
    StartCameraFrameThreads();
    for (VideoSource* s : sources) {
      s->SetStartDeferred(false);
      s->StartAvtCamera();
      s->SetFrameRate(60);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // settle
    uint64_t produced0[kCameras], produced1[kCameras];
    for (int i = 0; i < kCameras; ++i) {
      firegrab::SimDeviceStats st;
      firegrab::GetSimDeviceStats(i, &st);
      produced0[i] = st.produced;
      // Opens this camera's window at its own produced count, so the cameras need not be read at
      // the same instant.
      static_cast<LatencyEngine*>(sources[size_t(i)]->GetEngine())->lo = uint32_t(st.produced);
    }
    // The node order is the serial order here, so node i is slot i.
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    double rate = 0;
    for (int i = 0; i < kCameras; ++i) {
      firegrab::SimDeviceStats st;
      firegrab::GetSimDeviceStats(i, &st);
      produced1[i] = st.produced;
      rate += st.rate;
      static_cast<LatencyEngine*>(sources[size_t(i)]->GetEngine())->hi = uint32_t(st.produced);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the window's last frames arrive
    uint64_t produced = 0, delivered = 0;
    std::vector<double> all;
    for (int i = 0; i < kCameras; ++i) {
      auto* e = static_cast<LatencyEngine*>(sources[size_t(i)]->GetEngine());
      produced += produced1[i] - produced0[i];
      delivered += e->count.load();
      // Only the first min(count, kMaxSamples) slots were written; the rest still hold zeros and
      // would pull the median down.
      all.insert(all.end(), e->latencies_.begin(), e->latencies_.begin() + long(std::min(e->count.load(), kMaxSamples)));
    }
    ShutDownVideoSources({});
    std::sort(all.begin(), all.end());
    state.counters["cameras"] = kCameras;
    state.counters["fps_per_camera"] = rate / kCameras;
    state.counters["produced"] = double(produced);
    state.counters["delivered_ratio"] = produced ? double(delivered) / double(produced) : 0;
    state.counters["latency_median_ms"] = all.empty() ? 0 : all[all.size() / 2] * 1000.0;
    // Picks by index from the sorted seconds and converts to milliseconds: 4800 samples give index
    // 2400 for the median and 4752 for p99.
    state.counters["latency_p99_ms"] = all.empty() ? 0 : all[std::min(all.size() - 1, all.size() * 99 / 100)] * 1000.0;
  }
}

}  // namespace

// One iteration already spans the whole measured window. Wall time is reported because this thread
// mostly sleeps, so its processor time would say little.
BENCHMARK(BM_FrameDelivery)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
