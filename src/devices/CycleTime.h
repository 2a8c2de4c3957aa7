// The IEEE 1394 cycle timer that camera stamps are read in: 7 bits of
// seconds (wrapping every 128 s), 13 bits of 125 us cycles (8000 a second)
// and 12 bits of 24.576 MHz offsets (3072 a cycle). The simulated cameras
// run it from the program's performance counter.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/TickClock.h"

namespace devices {

// The first moment after `now` at which a simulated camera of `period`
// exposes: the period's multiples of the steady clock, so that cameras of
// one rate expose together, as the cameras that one trigger clock fires do
// (and the frames of several cameras show the scene at the same time).
inline std::chrono::steady_clock::time_point NextExposure(std::chrono::steady_clock::time_point now,
                                                          std::chrono::nanoseconds period) {
  const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
  return std::chrono::steady_clock::time_point((since / period + 1) * period);
}

constexpr uint32_t kCycleOffsetsPerCycle = 3072;
constexpr uint32_t kCyclesPerSecond = 8000;

// The register value of a moment `offsets` 1/24.576 MHz offsets after the
// timer's origin.
inline uint32_t CycleTimeFromOffsets(int64_t offsets) {
  const uint32_t offset = uint32_t(offsets % kCycleOffsetsPerCycle);
  const int64_t cycles = offsets / kCycleOffsetsPerCycle;
  const uint32_t cycle = uint32_t(cycles % kCyclesPerSecond);
  const uint32_t seconds = uint32_t((cycles / kCyclesPerSecond) & 0x7F);
  return (seconds << 25) | (cycle << 12) | offset;
}
// Offsets of 1/24.576 MHz since the performance counter's origin.
inline uint32_t CycleTimeFromPerf(int64_t perf) {
  return CycleTimeFromOffsets(int64_t((__int128)perf * 24'576'000 / platform::kPerfFrequency));
}
inline uint32_t CycleTimeNow() { return CycleTimeFromPerf(platform::PerfCounter()); }
// The register value of a moment t seconds after the timer's origin.
inline uint32_t CycleTimeFromSeconds(double t) {
  return CycleTimeFromOffsets(int64_t(t * double(kCyclesPerSecond) * kCycleOffsetsPerCycle));
}
inline double CycleTimeToSeconds(uint32_t ct) {
  return double(ct >> 25) + double((ct >> 12) & 0x1FFF) / kCyclesPerSecond +
         double(ct & 0xFFF) / (double(kCyclesPerSecond) * kCycleOffsetsPerCycle);
}
// later - earlier in seconds, across the 128 s wrap.
inline double CycleTimeDiffSeconds(uint32_t later, uint32_t earlier) {
  double d = CycleTimeToSeconds(later) - CycleTimeToSeconds(earlier);
  if (d < 0) d += 128.0;
  return d;
}

}  // namespace devices
