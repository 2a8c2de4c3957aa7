// The program's one monotonic clock. Stamps inside the program are counts of
// a fixed 10 MHz frequency (what performance counters report on current
// Windows machines, so stored stamps keep their magnitude); millisecond ticks
// stand for GetTickCount.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

constexpr int64_t kPerfFrequency = 10'000'000;

inline int64_t PerfCounter() {
  using namespace std::chrono;
  return duration_cast<duration<int64_t, std::ratio<1, kPerfFrequency>>>(steady_clock::now().time_since_epoch())
      .count();
}
// The count of a moment of the steady clock, for stamps of events that were
// due at a known time rather than now.
inline int64_t PerfCountAt(std::chrono::steady_clock::time_point t) {
  using namespace std::chrono;
  return duration_cast<duration<int64_t, std::ratio<1, kPerfFrequency>>>(t.time_since_epoch()).count();
}
inline double PerfCountsToSeconds(int64_t counts) { return double(counts) / double(kPerfFrequency); }
inline int64_t SecondsToPerfCounts(double s) { return int64_t(s * double(kPerfFrequency)); }

// Milliseconds since an arbitrary start, 64 bits (never wraps).
inline uint64_t TickCount64() {
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
// The 32-bit form, which wraps like GetTickCount.
inline uint32_t TickCount() { return uint32_t(TickCount64()); }

}  // namespace platform
