// The 3-D view under live data: a thread writes a 3-D frame under the 3-D
// lock and posts the frame notice 60 times a second for 5 s, the interface
// thread shows each (SetShowLive, RebuildScene, a coalesced repaint), and a
// 50 ms interface timer measures its own worst and mean gap. The baseline
// is the same view and timer without live frames. Needs an X display
// (xvfb-run).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "BenchCommon.h"
#include "calib3d/CMetr3D.h"
#include "display/CGLView.h"
#include "display/ZQD3DSurface.h"
#include "platform/PostMessage.h"
#include "video/VideoSourceTable.h"

namespace {

// Stands where the main frame's notice handler stands.
class Notice : public QObject {
 public:
  explicit Notice(CGLView* view) : view_(view) {}
  int handled = 0;

 protected:
  bool event(QEvent* e) override {
    if (e->type() != platform::PostedMessageEvent::EventType()) return QObject::event(e);
    if (static_cast<platform::PostedMessageEvent*>(e)->Message() == kFrame3DDoneMessage) {
      view_->SetShowLive(true);
      view_->RebuildScene();
      ++handled;
    }
    return true;
  }

 private:
  CGLView* view_;
};

// The view shown with two enabled targets, and the notice that shows each
// live frame.
struct LiveView {
  CMetr3D metr;
  CGLView view;
  Notice notice{&view};
  LiveView(int width, int height) {
    g_SourceMode = ZQM_VIDEO_SRC_CAMERAS;
    SetMetr3D(&metr);
    metr.SetTargetEnabledFlag(0, true);
    metr.SetTargetEnabledFlag(1, true);
    view.resize(width, height);
    view.show();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  ~LiveView() { SetMetr3D(nullptr); }
  // Frame i written under the 3-D lock, then its notice posted.
  void Post(int i) {
    {
      platform::CSLock hold(metr.Lock());
      const float a = float(i) * 0.05f;
      metr.SetOutputPoint(0, Point3D{400.0f * std::cos(a), 400.0f * std::sin(a), 200.0f, 1});
      metr.SetOutputPoint(1, Point3D{-300.0f, 200.0f * std::sin(a), 100.0f, 1});
    }
    platform::PostMessage(&notice, kFrame3DDoneMessage, 0, 0);
  }
};

void BM_InterfaceTimerGap(benchmark::State& state) {
  const int fps = int(state.range(0)), width = int(state.range(1)), height = width * 84 / 100;
  const int seconds_ms = morvexa::bench::IsSmoke() ? 300 : 5000;
  LiveView live3d(width, height);
  Notice& notice = live3d.notice;
  double worst = 0, mean = 0;
  int gaps = 0;
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::thread producer;
    if (fps > 0)
      producer = std::thread([&] {
        const auto period = std::chrono::microseconds(1000000 / fps);
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; !stop; ++i) {
          live3d.Post(i);
          next += period;
          std::this_thread::sleep_until(next);
        }
      });
    QTimer timer;
    QElapsedTimer clock;
    clock.start();
    qint64 last = -1;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      const qint64 now = clock.elapsed();
      if (last >= 0) {
        worst = std::max(worst, double(now - last));
        mean += double(now - last);
        ++gaps;
      }
      last = now;
    });
    timer.start(50);
    while (clock.elapsed() < seconds_ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    stop = true;
    if (producer.joinable()) producer.join();
    QCoreApplication::processEvents();
  }
  state.counters["worst_gap_ms"] = worst;
  state.counters["mean_gap_ms"] = gaps ? mean / gaps : 0.0;
  state.counters["frames_shown"] = notice.handled;
}

// {live frames a second, view width}: the baseline without frames beside 60.
BENCHMARK(BM_InterfaceTimerGap)
    ->Args({0, 500})
    ->Args({60, 500})
    ->Args({0, 1000})
    ->Args({60, 1000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

// The same timer with and without live frames in one run: the producer
// posts frames in every other window of 1 s (windows alternate, so the
// machine's load falls on both halves alike), and each timer gap counts in
// the window it ends in. Medians, 99th percentiles and worst gaps of each
// half; ratio_p99 = live p99 / baseline p99. Pin it with taskset to the
// cores it may use: the interface thread and the producer then compete for
// those only.
void BM_InterfaceTimerPaired(benchmark::State& state) {
  const int width = int(state.range(0)), height = width * 84 / 100;
  const int windows = morvexa::bench::IsSmoke() ? 2 : 20;
  LiveView live3d(width, height);
  Notice& notice = live3d.notice;
  std::vector<double> liveGaps, baseGaps;
  int liveShown = 0, livePosted = 0;
  for (auto _ : state) {
    std::atomic<bool> stop{false}, live{false};
    std::atomic<int> posted{0};
    std::thread producer([&] {
      const auto period = std::chrono::microseconds(1000000 / 60);
      auto next = std::chrono::steady_clock::now();
      for (int i = 0; !stop; ++i) {
        if (live) {
          live3d.Post(i);
          ++posted;
        }
        next += period;
        std::this_thread::sleep_until(next);
      }
    });
    QTimer timer;
    QElapsedTimer clock;
    clock.start();
    qint64 last = -1;
    bool liveWindow = false;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      const qint64 now = clock.elapsed();
      if (last >= 0) (liveWindow ? liveGaps : baseGaps).push_back(double(now - last));
      last = now;
    });
    timer.start(50);
    const int shownBefore = notice.handled;
    for (int w = 0; w < windows; ++w) {
      liveWindow = w % 2 == 1;
      live = liveWindow;
      // The first gap of a window ends in it but began in the last one.
      last = -1;
      const qint64 end = (w + 1) * 1000;
      while (clock.elapsed() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    live = false;
    stop = true;
    producer.join();
    QCoreApplication::processEvents();
    liveShown += notice.handled - shownBefore;
    livePosted += posted;
  }
  auto worst = [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
  state.counters["base_median_ms"] = Quantile(baseGaps, 0.5);
  state.counters["base_p99_ms"] = Quantile(baseGaps, 0.99);
  state.counters["base_worst_ms"] = worst(baseGaps);
  state.counters["live_median_ms"] = Quantile(liveGaps, 0.5);
  state.counters["live_p99_ms"] = Quantile(liveGaps, 0.99);
  state.counters["live_worst_ms"] = worst(liveGaps);
  state.counters["ratio_p99"] = Quantile(liveGaps, 0.99) / std::max(Quantile(baseGaps, 0.99), 1.0);
  state.counters["live_gaps"] = double(liveGaps.size());
  state.counters["live_over_100ms"] = double(std::count_if(liveGaps.begin(), liveGaps.end(), [](double g) { return g > 100; }));
  state.counters["base_over_100ms"] = double(std::count_if(baseGaps.begin(), baseGaps.end(), [](double g) { return g > 100; }));
  state.counters["frames_posted"] = livePosted;
  state.counters["frames_shown"] = liveShown;
}
BENCHMARK(BM_InterfaceTimerPaired)->Arg(500)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  ZQD3DSurface::PrepareApplication();
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
