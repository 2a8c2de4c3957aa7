// Small helpers shared by the benchmark programs.
#pragma once
#include <cstdlib>

namespace morvexa::bench {

// True when CI smoke-runs the benchmarks: fixed-duration benchmarks should
// then run for a small fraction of their normal time.
inline bool IsSmoke() { return std::getenv("MORVEXA_BENCH_SMOKE") != nullptr; }

}  // namespace morvexa::bench
