// The replay of one recorded session: its track file read in bounded
// blocks, every record's positions fed through copies of its source's
// arena, zones, analysis events and zone sequences (the live engine is never
// written), giving per element the session's duration or time, track
// length, speed, entries or occurrences and latency.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "arena/ZoneMask.h"
#include "calib3d/ZQM_CalibrDirectView.h"
#include "events/ZQM_TrackEvent.h"
#include "events/ZQM_ZoneSeq.h"
#include "recording/TrackFileHeader.h"

class SourceEngine;
class ZQM_Arena;
class ZQM_AnalElemList;
struct AnalysisSessionValues;

// The zone mask of a replay, answering the many zone questions of one record
// (every event asks about the same few positions) from the last look-up.
// Most 8 x 8 blocks of a frame lie wholly inside or outside each zone: their
// bits come from a block table small enough to stay in the fastest cache, so
// the walk of an animal across the arena rarely reaches the per-pixel bits.
// The blocks on a zone's edge keep their pixels' bits side by side, 16 bits
// a pixel when the zones fit (a few dozen kilobytes where the whole frame's
// copy would miss the cache); with more zones they read the pixel mask.
class ReplayZoneMask : public ZoneMask {
 public:
  static constexpr int32_t kBlockShift = 3;
  // After Build: the block table, and the edge blocks' pixels when bits
  // 0-15 hold every zone.
  void Compact(int32_t bitsUsed);
  uint64_t CachedZonesAt(int32_t x, int32_t y) const {
    if (x != lastX_ || y != lastY_) {
      lastX_ = x;
      lastY_ = y;
      const uint32_t block = blocks_.empty() ? kMixed
                                             : blocks_[size_t(y >> kBlockShift) * size_t(blockColumns_) +
                                                       size_t(x >> kBlockShift)];
      if (!(block & kEdgeBlock))
        lastBits_ = block;
      else if (block != kMixed)
        lastBits_ = edgePixels_[(size_t(block & ~kEdgeBlock) << (2 * kBlockShift)) +
                                (size_t(y & kBlockMask) << kBlockShift) + size_t(x & kBlockMask)];
      else
        lastBits_ = ZonesAt(x, y);
    }
    return lastBits_;
  }
  void Forget() const { lastX_ = lastY_ = -1; }

 private:
  static constexpr int32_t kBlockMask = (1 << kBlockShift) - 1;
  // A block whose pixels differ: the top bit and its place among the edge
  // blocks, or kMixed to read the pixel mask. Whole blocks hold bits 0-30.
  static constexpr uint32_t kEdgeBlock = 0x80000000u;
  static constexpr uint32_t kMixed = 0xFFFFFFFFu;
  std::vector<uint32_t> blocks_;
  int32_t blockColumns_ = 0;
  std::vector<uint16_t> edgePixels_;  // per edge block, its rows of pixels
  mutable int32_t lastX_ = -1, lastY_ = -1;
  mutable uint64_t lastBits_ = 0;
};

// What one source is made of for a replay, copied under the engine's lock.
struct ReplaySource {
  ReplaySource();
  ~ReplaySource();
  ReplaySource(const ReplaySource&) = delete;
  ReplaySource& operator=(const ReplaySource&) = delete;

  int32_t sourceIndex = 0;
  std::unique_ptr<ZQM_Arena> arena;  // null: none
  std::vector<std::unique_ptr<ZQM_TrackEventAnal>> events;
  std::vector<std::unique_ptr<ZQM_ZoneSeq>> sequences;
  bool ledUsed[3] = {};
  bool markerUsed[12] = {};
  int32_t trackingRate = 0;
  int32_t trackingMode = 0;
  int32_t frameWidth = 0;
  int32_t frameHeight = 0;
  ZQM_CalibrDirectView calib;
  // Idle records skip the rules and the sequences take the static zones'
  // answers from one look-up of the mask (the figures are the same either
  // way; off runs every record through the rules, each zone asked by its
  // own test).
  bool useShortcuts = true;

  // Static zones (bits 0..Z-1) and the arena's own area (bit Z) in one
  // lookup; rebuilt when the geometry changes (PrepareMasks).
  ReplayZoneMask mask;
  std::vector<uint8_t> maskKey;
  int32_t arenaBit = -1;  // -1: the arena is tested by its polygon

  // Analysis event of a zone (target 0) or sequence (target 1), or -1.
  int32_t FindEvent(int32_t target, int32_t index) const;
  // Zone tests of the copied arena answer from the mask from now on.
  void PrepareMasks();
};

// Copies the engine's replay state; the caller holds the engine's lock.
void CopyReplaySource(const SourceEngine& engine, int32_t sourceIndex, ReplaySource& out);
// A deep copy of an arena, its shapes and zones.
std::unique_ptr<ZQM_Arena> CopyArena(const ZQM_Arena& arena);

// Why a track file was refused.
enum class TrackFileCheck { Ok, Missing, Unreadable, BadKind, BadCount };

struct ReplayRange {
  bool wholeSession = true;
  double startSeconds = 0.0, endSeconds = 0.0;
  int32_t rangeRate = 0;  // the first video source's tracking rate
};

// Record range [start, end) of N records.
void IntervalRecordRange(const ReplayRange& r, uint32_t n, int64_t& start, int64_t& end);

struct ReplayStop {
  std::function<bool()> requested;  // empty: never
  bool Stopped() const { return requested && requested(); }
};

// One session into `values` (one per element of `elements`, in order).
// Returns Ok when the file was replayed (also for an empty range); a refused
// file leaves the values zero and not analysed. A stop seen every 10,000
// records ends the replay early (`stopped` set, values not analysed).
TrackFileCheck ReplaySession(ReplaySource& src, const std::string& trackPath, const ReplayRange& range,
                             const ZQM_AnalElemList& elements, std::vector<AnalysisSessionValues>& values,
                             const ReplayStop& stop, bool* stopped = nullptr);
