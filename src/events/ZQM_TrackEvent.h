// Behaviour events of a video source: the common identity and output part,
// what a tracking or analysis event tests, and the running state that the
// engine keeps per event (accumulators and zone-sequence progress).
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <vector>

#include "events/EventTypes.h"

// Accumulators of one event, kept by the engine frame by frame (seconds,
// pixels).
class ZQM_TrackEventComputeBasic {
 public:
  ZQM_TrackEventComputeBasic() { Reset(); }
  virtual ~ZQM_TrackEventComputeBasic() = default;
  ZQM_TrackEventComputeBasic(const ZQM_TrackEventComputeBasic&) = delete;
  ZQM_TrackEventComputeBasic& operator=(const ZQM_TrackEventComputeBasic&) = delete;

  void Reset();

  // Read by the frame threads of other sources through combination events.
  std::atomic<bool> active{false};
  bool activeAtPreviousFrame = false;
  double previousTime = 0.0;
  double pendingTime = 0.0;
  double pendingPath = 0.0;
  double occurrenceDuration = 0.0;
  double totalDuration = 0.0;
  double occurrencePath = 0.0;
  double totalPath = 0.0;
  int32_t occurrences = 0;
  float previousX = -1.0f;
  float previousY = -1.0f;
};

// The same accumulators, kept apart for the offline analysis.
class ZQM_TrackEventComputeBasicLite : public ZQM_TrackEventComputeBasic {
 public:
  ~ZQM_TrackEventComputeBasicLite() override = default;
};

class ZQM_TrackEventBasic {
 public:
  explicit ZQM_TrackEventBasic(int32_t kind) : kind(kind) {}
  virtual ~ZQM_TrackEventBasic() = default;
  ZQM_TrackEventBasic(const ZQM_TrackEventBasic&) = delete;
  ZQM_TrackEventBasic& operator=(const ZQM_TrackEventBasic&) = delete;

  // Live block reset, statistics mark cleared, no pulse running.
  void ResetState();

  int32_t number = 0;
  int32_t kind = kEventKindTrack;
  QString name;
  QString shortName;
  int32_t statisticsRow = -1;
  int32_t bitNumber = -1;
  int32_t signalType = kSignalPulse;
  double pulseDuration = 1.0;
  double pulseTimer = -1.0;
  uint32_t color = kDefaultEventColor;
  bool animation = true;
  bool statisticsActiveMark = false;
  ZQM_TrackEventComputeBasic live;
  ZQM_TrackEventComputeBasicLite analysis;
};

// What is tested. Targets 0 and 1 read an index (zone number, zone-sequence
// number), targets 2..4 a threshold; both are kept so that switching the
// target loses neither.
class ZQM_TrackEventMain : public ZQM_TrackEventBasic {
 public:
  ZQM_TrackEventMain() : ZQM_TrackEventBasic(kEventKindTrack) {}
  ~ZQM_TrackEventMain() override = default;

  // Speed threshold (pixels/s) or angle (radians) for targets 2..4.
  double GetThreshold() const { return threshold; }
  void SetThreshold(double v) { threshold = v; }

  int32_t condition = kConditionInZone;
  int32_t target = kTargetZone;
  bool useAveragedCentGrav = false;
  int32_t activeLed = -1;
  int32_t activeMarker = -1;
  // The index the target reads: zone number for target 0, zone-sequence
  // number for target 1.
  int32_t targetIndex = -1;
  double threshold = 0.0;
  double measuredValue = 0.0;
  int32_t ledConnections[2] = {-1, -1};
  int32_t markerConnections[2] = {-1, -1};
  double calibratedSpeedThreshold = 0.0;
  double angleTolerance = 0.0;
  int32_t ledVectorPoints[2] = {-1, -1};
  int32_t markerVectorPoints[2] = {-1, -1};
  // Head direction to a zone, LED form and marker form. Points: left, right,
  // nose, neck.
  int32_t ledHeadType = 0;
  int32_t ledHeadPoints[4] = {-1, -1, -1, -1};
  int32_t ledHeadZone = -1;
  float ledHeadCorrection = 0.0f;
  int32_t markerHeadType = 0;
  int32_t markerHeadPoints[4] = {-1, -1, -1, -1};
  int32_t markerHeadZone = -1;
  float markerHeadCorrection = 0.0f;
  int32_t timeThreshold = 10;  // frames
};

// Zone-sequence progress and the per-zone tables (indexed by the zone's
// position in the arena; sized to the arena's zone count).
class ZQM_TrackEventCompute {
 public:
  virtual ~ZQM_TrackEventCompute() = default;

  void FreeTables();
  // Not started: no step done, not in progress, every dwell flag and time 0
  // (the tables keep their size).
  void ResetProgress();
  // The tables cover a zone position (checked before every use).
  bool CoversZone(int32_t zone) const {
    return zone >= 0 && size_t(zone) < zoneEntered.size() && size_t(zone) < zoneTime.size();
  }

  int32_t step = -1;
  bool inProgress = false;
  std::vector<uint8_t> zoneEntered;
  std::vector<double> zoneTime;
  int32_t zoneCount = 0;
};

class ZQM_TrackEvent : public ZQM_TrackEventMain {
 public:
  ~ZQM_TrackEvent() override = default;
  void ResetComputation();
  void SetZoneCount(int32_t n);
  ZQM_TrackEventCompute compute;
};

class ZQM_TrackEventAnal : public ZQM_TrackEventMain {
 public:
  ~ZQM_TrackEventAnal() override = default;
  void ResetComputation();
  void SetZoneCount(int32_t n);
  ZQM_TrackEventCompute compute;
};
