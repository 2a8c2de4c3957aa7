// The message log and the settings line readers: what every report and every
// text settings file costs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "app/ZorvLog.h"
#include "app/ZorvUtil.h"

namespace {

void BM_LogMessage(benchmark::State& state) {
  ZorvLog log;
  int i = 0;
  for (auto _ : state) {
    log.SetLocation(__FILE__, __LINE__, 0);
    log.LogMessage("C100", "Frame %d of source %d dropped", i++, 3);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogMessage)->Threads(1)->Threads(4);

// A text settings file of 1000 value lines, TAB and comment, CR LF.
void BM_ReadSettingsLines(benchmark::State& state) {
  std::FILE* f = std::tmpfile();
  for (int i = 0; i < 500; ++i) std::fprintf(f, "%d\t// value %d\r\n/home/anna/data/%d\t// folder\r\n", i, i, i);
  std::string text;
  for (auto _ : state) {
    std::rewind(f);
    int sum = 0;
    for (int i = 0; i < 500; ++i) {
      sum += ReadIntLine(f);
      ReadValueTextLine(f, text);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  std::fclose(f);
}
BENCHMARK(BM_ReadSettingsLines);

}  // namespace

BENCHMARK_MAIN();
