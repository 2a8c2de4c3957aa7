// Feeds arbitrary bytes to a session's arena-and-zones file reader (parsed,
// then applied to a real engine's arena of a polygon, circles and both zone
// kinds, and checked against it) or, with FUZZ_SESSION_CALIBRATION, to the
// calibration file reader over the same engine.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzArena.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  SourceEngine& e = Engine();
#ifdef FUZZ_SESSION_CALIBRATION
  if (ApplySessionCalibration(bytes, e)) (void)EncodeSessionCalibration(e);
#else
  ArenaFileLayout layout;
  if (ParseSessionArenaFile(bytes, layout) == ArenaFileParse::Ok) {
    e.SetArena(MakeFuzzArena());
    (void)SessionArenaDiffers(layout, e.GetArena(), true);
    ApplySessionArena(layout, e.GetArena(), e.GetFrame());
    (void)EncodeSessionArena(e.GetArena());
  }
#endif
  return 0;
}
