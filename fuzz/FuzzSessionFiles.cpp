// Feeds arbitrary bytes to a session's arena-and-zones file reader (parsed,
// then applied to a real engine's arena of a polygon, circles and both zone
// kinds, and checked against it) or, with FUZZ_SESSION_CALIBRATION, to the
// calibration file reader over the same engine.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "arena/ZQM_Arena.h"
#include "engine/SourceEngine.h"
#include "experiments/SessionArenaFile.h"
#include "experiments/SessionCalibrationFile.h"

namespace {

SourceEngine& Engine() {
  static SourceEngine* engine = [] {
    auto* e = new SourceEngine;
    e->Init(0, 1, 64, 48);
    return e;
  }();
  return *engine;
}

ZQM_Arena* FreshArena() {
  auto* a = new ZQM_Arena(0, QStringLiteral("Arena"));
  auto p = std::make_unique<ZQM_FreehandShape>(0, 0.0f, kShapeUnion, 0, 1);
  for (auto [x, y] : {std::pair{5.0f, 5.0f}, {50.0f, 8.0f}, {40.0f, 40.0f}})
    p->AddPoint(x, y);
  p->NormalizePoints();
  p->RecomputeGeometry();
  a->AddShape(std::move(p));
  a->AddShape(std::make_unique<ZQM_CircleShape>(0, 30.0f, 24.0f, 9.0f, 9.0f, 0.0f, kShapeUnion, 0, 1));
  a->RebuildArea();
  auto z = std::make_unique<ZQM_BasicZOI>(0);
  z->AddShape(std::make_unique<ZQM_RectangleShape>(0, 20.0f, 20.0f, 4.0f, 3.0f, 0.0f, kShapeUnion, 0, 1));
  a->AddZone(std::move(z));
  auto d = std::make_unique<ZQM_DynamicZOI>(0);
  d->kind = kArenaObjectDynamicZone;
  d->AddShape(std::make_unique<ZQM_CircleShape>(0, 10.0f, 10.0f, 5.0f, 5.0f, 0.0f, kShapeUnion, 0, 1));
  a->AddZone(std::move(d));
  for (auto& s : a->shapes) s->RecomputeGeometry();
  for (auto& zone : a->zones)
    for (auto& s : zone->shapes) s->RecomputeGeometry();
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  SourceEngine& e = Engine();
#ifdef FUZZ_SESSION_CALIBRATION
  if (ApplySessionCalibration(bytes, e)) (void)EncodeSessionCalibration(e);
#else
  ArenaFileLayout layout;
  if (ParseSessionArenaFile(bytes, layout) == ArenaFileParse::Ok) {
    e.SetArena(FreshArena());
    (void)SessionArenaDiffers(layout, e.GetArena(), true);
    ApplySessionArena(layout, e.GetArena(), e.GetFrame());
    (void)EncodeSessionArena(e.GetArena());
  }
#endif
  return 0;
}
