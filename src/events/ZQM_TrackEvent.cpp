/*
 * Puts an event's running state back to its start and sizes its per-zone dwell tables.
 * ZQM_TrackEvent and ZQM_TrackEventAnal pass their own compute block to the same two helpers, so
 * both behave alike. ResetState and ResetComputation are separate: neither clears what the other
 * covers.
 */
#include "events/ZQM_TrackEvent.h"

#include <algorithm>

void ZQM_TrackEventComputeBasic::Reset() {
  active.store(false, std::memory_order_relaxed);
  activeAtPreviousFrame = false;
  previousTime = 0.0;
  pendingTime = 0.0;
  pendingPath = 0.0;
  occurrenceDuration = 0.0;
  totalDuration = 0.0;
  occurrencePath = 0.0;
  totalPath = 0.0;
  occurrences = 0;
  previousX = -1.0f;
  previousY = -1.0f;
}

void ZQM_TrackEventBasic::ResetState() {
  live.Reset();
  statisticsActiveMark = false;
  pulseTimer = -1.0;
}

void ZQM_TrackEventCompute::FreeTables() {
  zoneEntered.clear();
  zoneEntered.shrink_to_fit();
  zoneTime.clear();
  zoneTime.shrink_to_fit();
  zoneCount = 0;
}

void ZQM_TrackEventCompute::ResetProgress() {
  step = -1;
  inProgress = false;
  std::fill(zoneEntered.begin(), zoneEntered.end(), uint8_t(0));
  std::fill(zoneTime.begin(), zoneTime.end(), 0.0);
}

namespace {
void ResetCompute(ZQM_TrackEventCompute& c) { c.ResetProgress(); }

void ResizeCompute(ZQM_TrackEventCompute& c, int32_t n) {
  // Resizing discards the dwell times but leaves step and inProgress as they were. With n <= 0 the
  // tables stay empty and CoversZone fails for every zone.
  c.FreeTables();
  if (n <= 0)
    return;
  c.zoneEntered.assign(size_t(n), 0);
  c.zoneTime.assign(size_t(n), 0.0);
  c.zoneCount = n;
}
}  // namespace

void ZQM_TrackEvent::ResetComputation() { ResetCompute(compute); }
void ZQM_TrackEvent::SetZoneCount(int32_t n) { ResizeCompute(compute, n); }
void ZQM_TrackEventAnal::ResetComputation() { ResetCompute(compute); }
void ZQM_TrackEventAnal::SetZoneCount(int32_t n) { ResizeCompute(compute, n); }
