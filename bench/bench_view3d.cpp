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
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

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

void BM_InterfaceTimerGap(benchmark::State& state) {
  const int fps = int(state.range(0)), width = int(state.range(1)), height = width * 84 / 100;
  const int seconds_ms = morvexa::bench::IsSmoke() ? 300 : 5000;
  g_SourceMode = ZQM_VIDEO_SRC_CAMERAS;
  CMetr3D metr;
  SetMetr3D(&metr);
  metr.SetTargetEnabledFlag(0, true);
  metr.SetTargetEnabledFlag(1, true);
  CGLView view;
  view.resize(width, height);
  view.show();
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  Notice notice(&view);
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
          {
            platform::CSLock hold(metr.Lock());
            const float a = float(i) * 0.05f;
            metr.SetOutputPoint(0, Point3D{400.0f * std::cos(a), 400.0f * std::sin(a), 200.0f, 1});
            metr.SetOutputPoint(1, Point3D{-300.0f, 200.0f * std::sin(a), 100.0f, 1});
          }
          platform::PostMessage(&notice, kFrame3DDoneMessage, 0, 0);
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
  SetMetr3D(nullptr);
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

}  // namespace

int main(int argc, char** argv) {
  ZQD3DSurface::PrepareApplication();
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
