// Period error of the media timer beside std::this_thread::sleep_for of the
// same period, over 200 ticks (10 under MORVEXA_BENCH_SMOKE).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "BenchCommon.h"
#include "platform/Event.h"
#include "platform/TickClock.h"
#include "video/CMediaTimer.h"

namespace {

// Times 200 ticks (10 in a smoke run) from two sources and reports how far each gap strays from
// the period. Each benchmark collects performance counter stamps, one more than the ticks because
// n gaps need n + 1 stamps, then passes them to Report.
int Ticks() { return morvexa::bench::IsSmoke() ? 10 : 200; }

void Report(benchmark::State& state, const std::vector<int64_t>& stamps, double periodMs) {
  double sum = 0, worst = 0;
  for (size_t i = 1; i < stamps.size(); ++i) {
    // Early and late ticks both count as positive error: at 50 ms, gaps of 49 and 51 average 1,
    // not 0.
    const double err = std::fabs(platform::PerfCountsToSeconds(stamps[i] - stamps[i - 1]) * 1000.0 - periodMs);
    sum += err;
    worst = std::max(worst, err);
  }
  // With fewer than two stamps the loop adds nothing, and a divisor of 1 gives a mean of 0 instead
  // of 0/0.
  const double n = double(stamps.size() > 1 ? stamps.size() - 1 : 1);
  state.counters["mean_err_ms"] = sum / n;
  state.counters["worst_err_ms"] = worst;
  state.counters["period_ms"] = periodMs;
}

struct StampListener : CMediaTimerListener {
  void OnMediaTimer(CMediaTimer*) override {
    // Ticks arriving after the last wanted stamp, before Stop, add nothing.
    if (int(stamps.size()) < wanted) stamps.push_back(platform::PerfCounter());
    if (int(stamps.size()) == wanted) done.Set();
  }
  std::vector<int64_t> stamps;
  int wanted = 0;
  platform::Event done{true, false};
};

// Media timer periods are whole milliseconds: 1000/27 ms plays as 37 ms.
void BM_MediaTimer(benchmark::State& state) {
  const uint32_t period = uint32_t(state.range(0));
  for (auto _ : state) {
    StampListener l;
    l.wanted = Ticks() + 1;
    l.stamps.reserve(size_t(l.wanted));
    // Declared after the listener, so it is destroyed first.
    CMediaTimer timer;
    TIMECAPS caps;
    CMediaTimer::GetDevCaps(&caps);
    timer.AddListener(&l);
    timer.SetPeriod(period);
    timer.SetResolution(caps.wPeriodMax);
    timer.Start();
    l.done.Wait();
    timer.Stop();
    Report(state, l.stamps, double(period));
  }
}

void BM_SleepFor(benchmark::State& state) {
  const auto period = std::chrono::milliseconds(state.range(0));
  for (auto _ : state) {
    std::vector<int64_t> stamps;
    stamps.push_back(platform::PerfCounter());
    for (int i = 0; i < Ticks(); ++i) {
      // Each sleep starts after the previous stamp, so an overshoot is never made up later.
      std::this_thread::sleep_for(period);
      stamps.push_back(platform::PerfCounter());
    }
    Report(state, stamps, double(state.range(0)));
  }
}

}  // namespace

BENCHMARK(BM_MediaTimer)->Arg(50)->Arg(37)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SleepFor)->Arg(50)->Arg(37)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
