// The analysis replay against a plain read of the same track files: 100
// sessions of one hour at 30 fps (108,000 whole-body records each) through
// 10 static zones and two three-zone sequences, and the same cached files
// read record by record with their x summed. MORVEXA_BENCH_SMOKE=1 makes
// the files short for the CI smoke run.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "analysis/AnalysisReplay.h"
#include "analysis/ZQM_AnalElem.h"
#include "analysis/ZQM_Group.h"
#include "arena/ZQM_Arena.h"
#include "engine/SourceEngine.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

bool Smoke() { return std::getenv("MORVEXA_BENCH_SMOKE") != nullptr; }
int Sessions() { return Smoke() ? 2 : 100; }
uint32_t Records() { return Smoke() ? 3000 : 108000; }

struct Data {
  QTemporaryDir dir;
  std::vector<std::string> paths;
  std::unique_ptr<SourceEngine> engine;
  ZQM_AnalElemList elements;

  Data() {
    engine = std::make_unique<SourceEngine>();
    engine->Init(0, 1, kWidth, kHeight);
    engine->SetTrackingFrameRate(30);
    auto* arena = new ZQM_Arena(0, "Arena");
    engine->SetArena(arena);
    for (int i = 0; i < 10; ++i) {
      auto zone = std::make_unique<ZQM_BasicZOI>(0);
      const float cx = 80 + 120 * (i % 5), cy = 130 + 220 * (i / 5);
      auto s = std::make_unique<ZQM_RectangleShape>(0, cx, cy, 45, 80, 0.1f * i, kShapeUnion, 0, 2);
      s->RecomputeGeometry();
      zone->AddShape(std::move(s));
      zone->RebuildArea();
      arena->AddZone(std::move(zone));
      engine->ResizeEventZoneTables();
      engine->AddAnalysisEvent();
      ZQM_TrackEventAnal* ev = engine->GetAnalEvent(engine->GetAnalEventCount() - 1);
      ev->target = kTargetZone;
      ev->targetIndex = i;
      ev->useAveragedCentGrav = true;
    }
    ZQM_SourceEvents& lists = engine->GetSourceEvents();
    const int32_t sequences[2][3] = {{0, 1, 2}, {5, 6, 7}};
    for (const auto& zones : sequences) {
      lists.AddZoneSequence();
      const int32_t position = lists.GetZoneSeqCount() - 1;
      for (int32_t z : zones) {
        lists.AddZoneSequenceStep(position);
        lists.SetZoneSeqZone(position, int32_t(lists.GetZoneSeq(position)->steps.size()) - 1, z);
      }
      engine->AddAnalysisEvent();
      ZQM_TrackEventAnal* ev = engine->GetAnalEvent(engine->GetAnalEventCount() - 1);
      ev->target = kTargetZoneSequence;
      ev->targetIndex = position;
      ev->useAveragedCentGrav = true;
    }
    for (auto& ev : lists.analysisEvents) ev->SetZoneCount(10);
    elements.Rebuild(true, 10, 2);
    // A slow random walk across the arena, one file per session.
    uint32_t seed = 1;
    std::vector<uint8_t> rec(20);
    for (int s = 0; s < Sessions(); ++s) {
      const std::string path = dir.filePath(QString("s%1.tvtk").arg(s)).toStdString();
      std::FILE* f = std::fopen(path.c_str(), "wb");
      TrackFileHeader h;
      h.recordCount = Records();
      h.objectKind = 3;
      h.objectCount = 1;
      h.present[0] = 1;
      uint8_t head[32];
      h.Encode(head);
      std::fwrite(head, 1, 32, f);
      float x = 320, y = 240, vx = 2, vy = 1;
      for (uint32_t i = 0; i < Records(); ++i) {
        seed = seed * 1103515245u + 12345u;
        vx += float(int((seed >> 16) % 5) - 2) * 0.3f;
        vy += float(int((seed >> 24) % 5) - 2) * 0.3f;
        vx = std::max(-4.0f, std::min(4.0f, vx));
        vy = std::max(-4.0f, std::min(4.0f, vy));
        x += vx;
        y += vy;
        if (x < 10 || x > kWidth - 10) vx = -vx, x = std::max(10.0f, std::min(float(kWidth - 10), x));
        if (y < 10 || y > kHeight - 10) vy = -vy, y = std::max(10.0f, std::min(float(kHeight - 10), y));
        const double t = i / 30.0;
        std::memcpy(rec.data(), &i, 4);
        std::memcpy(rec.data() + 4, &t, 8);
        std::memcpy(rec.data() + 12, &x, 4);
        std::memcpy(rec.data() + 16, &y, 4);
        std::fwrite(rec.data(), 1, rec.size(), f);
      }
      std::fclose(f);
      paths.push_back(path);
    }
  }
};

Data& Files() {
  static Data d;
  return d;
}

// The baseline: every record of every file read in blocks, its x summed.
void BM_PlainRead(benchmark::State& state) {
  Data& d = Files();
  std::vector<uint8_t> block(8192 * 20);
  for (auto _ : state) {
    double sum = 0;
    for (const std::string& p : d.paths) {
      std::FILE* f = std::fopen(p.c_str(), "rb");
      std::fseek(f, 32, SEEK_SET);
      size_t n;
      while ((n = std::fread(block.data(), 20, 8192, f)) > 0)
        for (size_t i = 0; i < n; ++i) {
          float x;
          std::memcpy(&x, block.data() + i * 20 + 12, 4);
          sum += x;
        }
      std::fclose(f);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * Sessions() * Records());
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The analysis of every session: the source copied under its lock, the
// masks (built once for the unchanged zones), the replay. Idle records skip
// the rules unless shortcuts is 0.
void BM_AnalysisReplay(benchmark::State& state) {
  Data& d = Files();
  ReplaySource src;
  std::vector<AnalysisSessionValues> values;
  int32_t entries = 0;
  for (auto _ : state) {
    for (const std::string& p : d.paths) {
      {
        platform::CSLock lock(d.engine->Lock());
        CopyReplaySource(*d.engine, 0, src);
      }
      src.useShortcuts = state.range(0) != 0;
      src.PrepareMasks();
      ReplaySession(src, p, {}, d.elements, values, {});
      entries += values[1].count + values[11].count;
    }
  }
  benchmark::DoNotOptimize(entries);
  state.counters["entries+occurrences/session"] = double(entries) / double(state.iterations() * Sessions());
  state.SetItemsProcessed(int64_t(state.iterations()) * Sessions() * Records());
}
// shortcuts:0 runs every record through the rules (the same figures).
BENCHMARK(BM_AnalysisReplay)->ArgName("shortcuts")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
