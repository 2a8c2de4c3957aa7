// The main frame's two background workers over the current experiment's
// sessions: the session analysis (the job the analysis role installs) and
// the session-file update (the experiment list's own worker). One of each
// kind at a time; both are joined at close.
#pragma once

#include <atomic>
#include <cstdint>

#include "experiments/ExperimentUpdateWorker.h"
#include "platform/Thread.h"

struct MainFrmWorkers {
  ~MainFrmWorkers() {
    analysisStop.store(true);
    analysis.Join();
    update.Join();
  }
  platform::NamedThread analysis;
  std::atomic<bool> analysisStop{false};
  std::atomic<bool> analysisRunning{false};
  // The latest analysis run's number: its end message carries it, so the
  // end of a run that a restart replaced does not end the new one.
  std::atomic<intptr_t> analysisRun{0};
  // Progress messages (wParam 0) carry no run number: the worker counts
  // those it posts and the frame those it handled, so that a restart, with
  // the replaced worker joined, knows how many queued ones are stale.
  std::atomic<uint64_t> analysisProgressPosted{0};
  uint64_t analysisProgressHandled = 0;  // interface thread only
  uint64_t analysisProgressStale = 0;    // interface thread only
  ExperimentUpdateThread update;
};

// WM_USER+17's progress carries both counts: done in the low half of
// lParam, the total in the high half (as the analysis run posts them).
inline intptr_t PackSessionAnalysisProgress(uint32_t done, uint32_t total) {
  return intptr_t((uint64_t(total) << 32) | uint64_t(done));
}
inline void UnpackSessionAnalysisProgress(intptr_t lParam, uint32_t& done, uint32_t& total) {
  done = uint32_t(uint64_t(lParam) & 0xFFFFFFFFu);
  total = uint32_t(uint64_t(lParam) >> 32);
}
