// A tracking event on a digital output line of the first source, and the
// levels the NI-DAQmx stand-in saw written to the lines, read from the
// library the program loaded (which stays loaded: the program's device
// writes its lines again when the frame closes).
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "arena/ZQM_Arena.h"
#include "arena/ui/CArenaZonesPropPane.h"
#include "engine/SourceEngine.h"

namespace mftest {

// An arena over the whole 640 x 480 picture and one zone as large: the
// animal is always inside, so the event on it (on `line`) turns active and
// stays so.
inline void ZoneEventOnLine(SourceEngine& e, int line) {
  {
    std::lock_guard<platform::CriticalSection> g(e.EngineLock());
    e.CreateArena();
    e.AddArenaRectangle(320, 240, 318, 238, 0.0f, kShapeUnion);
    e.GetArena()->RebuildArea();
  }
  ASSERT_TRUE(AddStaticZoneToSource(0, nullptr));
  std::lock_guard<platform::CriticalSection> g(e.EngineLock());
  e.AddZoneRectangle(0, 320, 240, 316, 236, 0.0f, kShapeUnion);
  e.GetArena()->Zone(0)->RebuildArea();
  e.AddTrackEvent();
  e.SetEventName(0, QStringLiteral("Anywhere"));
  e.SetEventTarget(0, 0);
  e.SetEventZoneNumber(0, 0);
  e.SetEventBitNumber(0, line);
}

class StandInLineLevels {
 public:
  StandInLineLevels() {
    void* lib = dlopen(NIDAQMX_STANDIN_PATH, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(lib, nullptr) << "the program has not loaded the stand-in";
    if (!lib) return;
    count_ = reinterpret_cast<CountFn>(dlsym(lib, "StandIn_GetWriteCount"));
    get_ = reinterpret_cast<GetFn>(dlsym(lib, "StandIn_GetWrite"));
    EXPECT_TRUE(count_ && get_);
  }
  // The last level written to `line`, -1 none.
  int Last(int line) const {
    const std::string channel = "Dev1/port" + std::to_string(line / 8) + "/line" + std::to_string(line % 8);
    int out = -1;
    char name[64];
    uint8_t level = 0;
    int64_t stamp = 0;
    for (int32_t i = 0; count_ && get_ && i < count_(); ++i)
      if (get_(i, name, int32_t(sizeof name), &level, &stamp) && channel == name) out = level;
    return out;
  }

 private:
  using CountFn = int32_t (*)();
  using GetFn = bool (*)(int32_t, char*, int32_t, uint8_t*, int64_t*);
  CountFn count_ = nullptr;
  GetFn get_ = nullptr;
};

}  // namespace mftest
