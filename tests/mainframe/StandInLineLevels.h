// The levels the NI-DAQmx stand-in saw written to the digital lines, read
// from the library the program loaded (which stays loaded: the program's
// device writes its lines again when the frame closes).
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace mftest {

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
