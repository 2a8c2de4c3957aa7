#include "analysis/AnalysisReplay.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "analysis/ZQM_AnalElem.h"
#include "analysis/ZQM_Group.h"
#include "arena/ZQM_Arena.h"
#include "engine/SourceEngine.h"
#include "events/EventEvaluation.h"
#include "events/ZoneSequenceEvaluation.h"
#include "experiments/SessionArenaFile.h"
#include "platform/ByteCodec.h"

namespace {

// A static zone of a replayed arena: inside the frame it answers from the
// replay's mask (the same answers as its polygon test, in one lookup).
class MaskedZone : public ZQM_BasicZOI {
 public:
  MaskedZone(int32_t source, const ReplayZoneMask* mask, int32_t index)
      : ZQM_BasicZOI(source), mask_(mask), index_(index) {}
  bool IsInside(int32_t x, int32_t y) const override {
    if (mask_ != nullptr && mask_->Covers(index_) && x >= 0 && y >= 0 && x < mask_->Width() &&
        y < mask_->Height())
      return (mask_->CachedZonesAt(x, y) >> index_) & 1u;
    return ZQM_BasicZOI::IsInside(x, y);
  }

 private:
  const ReplayZoneMask* mask_;
  int32_t index_;
};

template <class T>
std::unique_ptr<ZQM_Shape> CloneAs(const ZQM_Shape& s) {
  return std::make_unique<T>(static_cast<const T&>(s));
}

std::unique_ptr<ZQM_Shape> CloneShape(const ZQM_Shape& s) {
  // Most derived kinds first.
  if (dynamic_cast<const ZQM_FreehandShape*>(&s)) return CloneAs<ZQM_FreehandShape>(s);
  if (dynamic_cast<const ZQM_RectangleShape*>(&s)) return CloneAs<ZQM_RectangleShape>(s);
  if (dynamic_cast<const ZQM_CircleShape*>(&s)) return CloneAs<ZQM_CircleShape>(s);
  if (dynamic_cast<const ZQM_EllipseShape*>(&s)) return CloneAs<ZQM_EllipseShape>(s);
  return nullptr;
}

void CopyZoneFields(const ZQM_BasicZOI& from, ZQM_BasicZOI& to) {
  to.kind = from.kind;
  to.name = from.name;
  to.code = from.code;
  to.caption = from.caption;
  to.grouped = from.grouped;
  to.hidden = from.hidden;
  to.lineWidth = from.lineWidth;
  to.sourceIndex = from.sourceIndex;
  to.selectedShape = from.selectedShape;
  to.timeThreshold = from.timeThreshold;
  to.outlineOn = from.outlineOn;
  to.fillOn = from.fillOn;
  to.zoneNumber = from.zoneNumber;
  to.ledNumber = from.ledNumber;
  to.markerNumber = from.markerNumber;
  to.area = from.area;
  to.areaCentreX = from.areaCentreX;
  to.areaCentreY = from.areaCentreY;
  to.areaHandles = from.areaHandles;
  to.areaHandlesShown = from.areaHandlesShown;
  to.handleSize = from.handleSize;
  to.outlineColor = from.outlineColor;
  to.fillColor = from.fillColor;
  to.transparency = from.transparency;
  to.shapes.clear();
  for (const auto& s : from.shapes)
    if (s) to.shapes.push_back(CloneShape(*s));
}

std::unique_ptr<ZQM_Arena> CopyArenaWith(const ZQM_Arena& arena, const ReplayZoneMask* mask) {
  auto copy = std::make_unique<ZQM_Arena>(arena.sourceIndex, arena.name);
  copy->zones.clear();
  CopyZoneFields(arena, *copy);
  copy->boundsMaxX = arena.boundsMaxX;
  copy->boundsMaxY = arena.boundsMaxY;
  copy->boundsMinX = arena.boundsMinX;
  copy->boundsMinY = arena.boundsMinY;
  for (size_t i = 0; i < arena.zones.size(); ++i) {
    const ZQM_BasicZOI& z = *arena.zones[i];
    std::unique_ptr<ZQM_BasicZOI> zone;
    if (z.kind == kArenaObjectDynamicZone)
      zone = std::make_unique<ZQM_DynamicZOI>(z.sourceIndex);
    else if (mask != nullptr)
      zone = std::make_unique<MaskedZone>(z.sourceIndex, mask, int32_t(i));
    else
      zone = std::make_unique<ZQM_BasicZOI>(z.sourceIndex);
    CopyZoneFields(z, *zone);
    copy->zones.push_back(std::move(zone));
  }
  return copy;
}

// The tracked positions of one record, in engine coordinates.
struct Point {
  float x = -1.0f, y = -1.0f;
  bool found = false;
};

// Where an event finds its followed point in a record: an object, the
// averaged point, or none.
constexpr int32_t kAveragedSlot = TrackFileHeader::kMaxObjects;

// A record's objects and, in the slot after them, the averaged point.
struct RecordObjects {
  Point points[kAveragedSlot + 1];
};

// Stored coordinates beyond this are damage, not positions (frames are a
// few thousand pixels at most).
constexpr float kMaxTrackCoordinate = 1e7f;
const Point* PointAt(const RecordObjects& r, int32_t slot) {
  if (slot < 0) return nullptr;
  return &r.points[slot];
}

// Per analysis event, what the event block does not keep.
struct EventExtra {
  bool inState = false;
  bool firstEntryPending = true;
  double latency = 0.0;
  int32_t zone = -1;  // target 0: the zone's position in the arena
  const ZQM_ZoneSeq* sequence = nullptr;
  bool isZone = false;      // a zone event with its zone
  bool isSequence = false;  // a zone-sequence event
  int32_t slot = -1;        // the followed point
  const ZQM_BasicZOI* zoneObject = nullptr;  // target 0: the zone itself
  bool maskedZone = false;  // target 0: a static zone the mask answers for
  // Target 1: a zone's dwell time may be under way (false: every one is 0).
  bool dwells = true;
};

class Replay {
 public:
  Replay(ReplaySource& src, const TrackFileHeader& h) : src_(src), h_(h) {
    int32_t k = 0;
    for (int32_t j = 0; j < TrackFileHeader::kMaxObjects; ++j) pointIndex_[j] = h.present[j] ? k++ : -1;
    recordSize_ = h.RecordSize();
    extras_.resize(src.events.size());
    const int32_t zoneCount = src.arena ? src.arena->ZoneCount() : 0;
    for (size_t i = 0; i < src.events.size(); ++i) {
      ZQM_TrackEventAnal& ev = *src.events[i];
      ev.ResetComputation();
      ev.live.Reset();
      ev.pulseTimer = -1.0;
      ev.SetZoneCount(zoneCount);
      EventExtra& x = extras_[i];
      if (ev.target == kTargetZone && ev.targetIndex >= 0 && ev.targetIndex < zoneCount) {
        x.zone = ev.targetIndex;
        x.zoneObject = src.arena->Zone(x.zone);
      }
      // Events name their sequence by its number, as the live evaluation
      // finds it (a deletion leaves the other sequences' numbers).
      if (ev.target == kTargetZoneSequence && ev.targetIndex >= 0)
        for (const auto& q : src.sequences)
          if (q->number == ev.targetIndex) x.sequence = q.get();
    }
    ctx_.frameRate = src.trackingRate;
    // Every point inside the arena when it has no outline (the outline
    // does not change during a replay).
    wholeFrameArena_ = src.arena == nullptr || src.arena->area.empty();
    if (src.arena)
      for (auto& z : src.arena->zones)
        if (z->kind == kArenaObjectDynamicZone && !z->shapes.empty()) dynamicZones_.push_back(z.get());
    for (size_t i = 0; i < src.events.size(); ++i) {
      const ZQM_TrackEventAnal& ev = *src.events[i];
      EventExtra& x = extras_[i];
      x.slot = FollowedSlot(ev.useAveragedCentGrav, ev.activeLed, ev.activeMarker);
      x.isZone = ev.target == kTargetZone && x.zone >= 0;
      x.maskedZone = x.isZone && IsMaskedStatic(x.zone);
      x.isSequence = ev.target == kTargetZoneSequence;
      // Idle records (the animal elsewhere, nothing pending) change nothing
      // but the previous values, so they may skip the rules: zone events on
      // a static zone of the mask with the in-zone condition, sequences
      // whose first zone is one. The first 64 events take part.
      if (!src.useShortcuts || i >= 64) continue;
      int32_t waited = -1;
      if (x.isZone && ev.condition != kConditionOutOfZone && IsMaskedStatic(x.zone)) waited = x.zone;
      if (x.sequence != nullptr && !x.sequence->steps.empty() && zoneCount > 0 &&
          ev.compute.CoversZone(zoneCount - 1)) {
        const int32_t z = x.sequence->steps[0];
        if (z >= 0 && z < zoneCount && IsMaskedStatic(z)) waited = z;
      }
      if (waited < 0) continue;
      const uint64_t bit = uint64_t(1) << i;
      shortcuts_ |= bit;
      idle_ |= bit;  // nothing pending after the reset
      if (x.isZone) zoneEvents_ |= bit;
      zoneWaiters_[waited] |= bit;
      waitedZones_ |= uint64_t(1) << waited;
      if (x.slot < 0) {
        noPointEvents_ |= bit;
        continue;
      }
      if (slotEvents_[x.slot] == 0) usedSlots_.push_back(x.slot);
      slotEvents_[x.slot] |= bit;
    }
    for (size_t i = 0; i < extras_.size() && i < 64; ++i) firstEvents_ |= uint64_t(1) << i;
    // The sequences take the static zones' answers from the mask's word.
    if (src.useShortcuts)
      for (int32_t z = 0; z < zoneCount && z < ZoneMask::kMaxZones; ++z)
        if (IsMaskedStatic(z)) maskedZones_ |= uint64_t(1) << z;
  }

  bool IsMaskedStatic(int32_t zone) const {
    return src_.mask.Covers(zone) && src_.arena->Zone(zone)->kind != kArenaObjectDynamicZone;
  }

  bool InsideArena(float x, float y) const {
    if (wholeFrameArena_) return true;
    const int32_t ix = int32_t(x), iy = int32_t(y);
    const ReplayZoneMask& m = src_.mask;
    if (src_.arenaBit >= 0 && ix >= 0 && iy >= 0 && ix < m.Width() && iy < m.Height())
      return (m.CachedZonesAt(ix, iy) >> src_.arenaBit) & 1u;
    return src_.arena->ZQM_BasicZOI::IsInside(ix, iy);
  }

  void SetPositions(const uint8_t* rec) {
    const float H = float(src_.frameHeight);
    const uint8_t* pts = rec + 12;
    auto read = [&](int32_t j, float& x, float& y) {
      const int32_t k = pointIndex_[j];
      if (k < 0 || k >= h_.objectCount) {
        x = y = -1.0f;
        return false;
      }
      std::memcpy(&x, pts + 8 * k, 4);
      std::memcpy(&y, pts + 8 * k + 4, 4);
      // A damaged file can hold any float: a coordinate that is not a
      // number or lies far beyond any frame is no position.
      if (!(std::fabs(x) <= kMaxTrackCoordinate) || !(std::fabs(y) <= kMaxTrackCoordinate)) {
        x = y = -1.0f;
        return false;
      }
      return true;
    };
    if (h_.objectKind == 3) {
      float x, y;
      Point p;
      if (read(0, x, y) && x >= 0.0f && y >= 0.0f) {
        p.x = x;
        p.y = H - y;
        p.found = InsideArena(p.x, p.y);
      }
      Cur().points[0] = p;
      Cur().points[kAveragedSlot] = p;
      return;
    }
    const int32_t count = h_.objectKind == 1 ? 3 : 12;
    const bool* used = h_.objectKind == 1 ? src_.ledUsed : src_.markerUsed;
    double sx = 0.0, sy = 0.0;
    int32_t n = 0;
    for (int32_t j = 0; j < count; ++j) {
      float x, y;
      Point p;
      if (read(j, x, y) && x >= 0.0f && y >= 0.0f) {
        p.x = x;
        p.y = H - y;
        p.found = InsideArena(p.x, p.y);
        if (used[j]) {
          sx += p.x;
          sy += p.y;
          ++n;
        }
      }
      Cur().points[j] = p;
    }
    Point a;
    if (n > 0) {
      a.x = float(sx / n);
      a.y = float(sy / n);
      a.found = InsideArena(a.x, a.y);
    }
    Cur().points[kAveragedSlot] = a;
  }

  // The object an element or event follows; null when none.
  int32_t FollowedSlot(bool averaged, int32_t led, int32_t marker) const {
    if (averaged || h_.objectKind == 3) return kAveragedSlot;
    if (h_.objectKind == 1) return led >= 0 && led < 3 ? led : -1;
    if (h_.objectKind == 2) return marker >= 0 && marker < 12 ? marker : -1;
    return -1;
  }

  // The global element's followed point, noted once (-1: none).
  void FollowGlobal(const ZQM_AnalElemBasic* g) {
    globalSlot_ = -1;
    if (g == nullptr || (h_.objectKind == 3 && g->useAveragedCG == 0)) return;
    globalSlot_ = FollowedSlot(g->useAveragedCG != 0, g->ledIndex, g->markerIndex);
  }
  // The square of the step walked by the global element's point (0 when
  // none); its root is taken later, a block of records at a time.
  float GlobalStepSquare() {
    const Point* p = PointAt(Cur(), globalSlot_);
    if (p == nullptr || !p->found) return 0.0f;
    float square = 0.0f;
    if (prevGX_ >= 0.0f && prevGY_ >= 0.0f && p->x > 0.0f && p->y > 0.0f) {
      const float dx = p->x - prevGX_, dy = p->y - prevGY_;
      square = dx * dx + dy * dy;
    }
    prevGX_ = p->x;
    prevGY_ = p->y;
    return square;
  }

  void MoveDynamicZones() {
    for (ZQM_BasicZOI* z : dynamicZones_) {
      const Point* p = nullptr;
      if (h_.objectKind == 1 && z->ledNumber >= 0 && z->ledNumber < 3) p = &Cur().points[z->ledNumber];
      if (h_.objectKind == 2 && z->markerNumber >= 0 && z->markerNumber < 12) p = &Cur().points[z->markerNumber];
      if (p == nullptr || !p->found) continue;
      ZQM_Shape& s = *z->shapes[0];
      s.centreX = p->x;
      s.centreY = p->y;
      s.RecomputeGeometry();
    }
  }

  // The event's followed point (its slot was found when the replay began).
  void EventPosition(const EventExtra& xtra, float& x, float& y) const {
    const Point* p = PointAt(Cur(), xtra.slot);
    if (p != nullptr && p->found) {
      x = p->x;
      y = p->y;
    } else {
      x = y = -1.0f;
    }
  }

  // A static zone answers from the mask's bits of the point, others by
  // their own test.
  bool ZoneHolds(const ZQM_BasicZOI& zone, const EventExtra& xtra, int32_t x, int32_t y) const {
    const ReplayZoneMask& m = src_.mask;
    if (xtra.maskedZone && x >= 0 && y >= 0 && x < m.Width() && y < m.Height())
      return (m.CachedZonesAt(x, y) >> xtra.zone) & 1u;
    return zone.IsInside(x, y);
  }

  void UpdateZoneEvent(ZQM_TrackEventAnal& ev, EventExtra& xtra, double t) {
    const ZQM_BasicZOI& zone = *xtra.zoneObject;
    ZQM_TrackEventComputeBasic& b = ev.live;
    float x, y;
    EventPosition(xtra, x, y);
    // Idle outside its zone (most records of most zones): nothing but the
    // previous values change.
    if (!xtra.inState && b.pendingTime == 0.0 && b.pendingPath == 0.0 && ev.condition != kConditionOutOfZone &&
        x > 0.0f && y > 0.0f && !ZoneHolds(zone, xtra, int32_t(x), int32_t(y))) {
      b.previousTime = t;
      b.previousX = x;
      b.previousY = y;
      return;
    }
    const double dt = b.previousTime > 0.0 ? std::fabs(t - b.previousTime) : 0.0;
    // The path step only where it is added (most records add nothing).
    const float px = b.previousX, py = b.previousY;
    auto pathStep = [&]() -> double {
      if (px >= 0.0f && py >= 0.0f && x > 0.0f && y > 0.0f) {
        const float dx = x - px, dy = y - py;
        return double(float(std::sqrt(double(dx) * dx + double(dy) * dy)));
      }
      return 0.0;
    };
    auto clearPending = [&] {
      b.pendingTime = 0.0;
      b.pendingPath = 0.0;
    };
    auto confirm = [&] {
      xtra.inState = true;
      if (xtra.firstEntryPending) {
        xtra.firstEntryPending = false;
        xtra.latency = t;
      }
      b.occurrences++;
      b.totalDuration += b.pendingTime + dt;
      b.totalPath += b.pendingPath + pathStep();
      clearPending();
    };
    if (x <= 0.0f || y <= 0.0f) {
      clearPending();
      xtra.inState = false;
    } else {
      const bool inside = ZoneHolds(zone, xtra, int32_t(x), int32_t(y));
      const bool wanted = ev.condition == kConditionOutOfZone ? !inside : inside;
      if (wanted) {
        if (xtra.inState) {
          b.totalDuration += dt;
          b.totalPath += pathStep();
        } else if (IsPendingTimeReached(b.pendingTime, src_.trackingRate, zone.timeThreshold)) {
          confirm();
        } else {
          b.pendingTime += dt;
          // Outside-zone events gather no pending length.
          if (ev.condition != kConditionOutOfZone) b.pendingPath += pathStep();
        }
      } else if (xtra.inState) {
        xtra.inState = false;
        clearPending();
      } else if (b.pendingTime > 0.0) {
        clearPending();
      }
    }
    b.previousTime = t;
    b.previousX = x;
    b.previousY = y;
  }

  void UpdateSequenceEvent(ZQM_TrackEventAnal& ev, EventExtra& xtra, double t) {
    if (xtra.sequence == nullptr || src_.arena == nullptr) return;
    ZoneSequenceFrame f;
    f.sequence = xtra.sequence;
    f.arena = src_.arena.get();
    f.trackingMode = src_.trackingMode;
    f.analysis = true;
    EventPosition(xtra, f.x, f.y);
    const int32_t ix = int32_t(f.x), iy = int32_t(f.y);
    const ReplayZoneMask& m = src_.mask;
    if (maskedZones_ != 0 && ix >= 0 && iy >= 0 && ix < m.Width() && iy < m.Height()) {
      f.zonesKnown = maskedZones_;
      f.zonesHolding = m.CachedZonesAt(ix, iy);
    }
    ctx_.frameTime = t;
    if (f.zonesKnown != 0 && src_.useShortcuts && StepZoneSequenceInPassing(ev, ev.compute, f, ctx_, xtra.dwells))
      return;
    const int32_t before = ev.live.occurrences;
    EvaluateZoneSequence(ev, ev.compute, f, ctx_);
    xtra.dwells = AnyZoneDwellUnderWay(ev.compute);
    if (ev.live.occurrences > before && xtra.firstEntryPending) {
      xtra.firstEntryPending = false;
      xtra.latency = t;
    }
  }

  // The shortcut events that skip this record: idle, and their point
  // unknown (which only clears what is already clear) or, by the mask,
  // outside the zone they wait for. Outside the frame the rules decide.
  uint64_t IdleThisRecord() const {
    const ReplayZoneMask& m = src_.mask;
    uint64_t skip = noPointEvents_;
    for (int32_t slot : usedSlots_) {
      const Point& p = *PointAt(Cur(), slot);
      if (!(p.found && p.x > 0.0f && p.y > 0.0f)) {
        skip |= slotEvents_[slot];
        continue;
      }
      const int32_t ix = int32_t(p.x), iy = int32_t(p.y);
      if (ix >= m.Width() || iy >= m.Height()) continue;
      uint64_t holders = 0;
      for (uint64_t z = m.CachedZonesAt(ix, iy) & waitedZones_; z != 0; z &= z - 1)
        holders |= zoneWaiters_[std::countr_zero(z)];
      skip |= slotEvents_[slot] & ~holders;
    }
    return skip & idle_;
  }

  // What the rules would have written as the previous values on the
  // records an event skipped (the last of them is the previous record).
  void RestorePrevious(size_t i) {
    const uint64_t bit = uint64_t(1) << i;
    if (!(deferred_ & bit)) return;
    deferred_ &= ~bit;
    ZQM_TrackEventComputeBasic& b = src_.events[i]->live;
    const Point* p = PointAt(Prev(), extras_[i].slot);
    b.previousTime = prevT_;
    if (zoneEvents_ & bit) {
      const bool found = p != nullptr && p->found;
      b.previousX = found ? p->x : -1.0f;
      b.previousY = found ? p->y : -1.0f;
    } else {
      // The step machine keeps only known positions.
      const bool known = p != nullptr && p->found && p->x > 0.0f && p->y > 0.0f;
      b.previousX = known ? p->x : -1.0f;
      b.previousY = known ? p->y : -1.0f;
      b.activeAtPreviousFrame = b.active.load(std::memory_order_relaxed);
    }
  }

  void RunEvent(size_t i, double t) {
    ZQM_TrackEventAnal& ev = *src_.events[i];
    EventExtra& x = extras_[i];
    if (i < 64) RestorePrevious(i);
    if (x.isZone)
      UpdateZoneEvent(ev, x, t);
    else if (x.isSequence)
      UpdateSequenceEvent(ev, x, t);
    if (i >= 64 || !(shortcuts_ & (uint64_t(1) << i))) return;
    const bool idle = x.isZone ? !x.inState && ev.live.pendingTime == 0.0 && ev.live.pendingPath == 0.0
                               : ev.compute.step == -1 && !ev.compute.inProgress && ev.pulseTimer < 0.0;
    if (idle)
      idle_ |= uint64_t(1) << i;
    else
      idle_ &= ~(uint64_t(1) << i);
  }

  void ReplayEvents(double t) {
    MoveDynamicZones();
    const uint64_t skip = shortcuts_ != 0 ? IdleThisRecord() : 0;
    deferred_ |= skip;
    for (uint64_t run = firstEvents_ & ~skip; run != 0; run &= run - 1) RunEvent(size_t(std::countr_zero(run)), t);
    for (size_t i = 64; i < extras_.size(); ++i) RunEvent(i, t);
    prevT_ = t;
    cur_ ^= 1;
  }

  // The previous values of every event as the rules leave them.
  void Finish() {
    for (size_t i = 0; i < extras_.size() && i < 64; ++i) RestorePrevious(i);
  }

  // An unfinished sequence adds nothing.
  void CloseOpenSequences() {
    for (auto& ev : src_.events)
      if (ev->target == kTargetZoneSequence) CancelZoneSequence(*ev, ev->compute, ctx_, nullptr);
  }

  const EventExtra& Extra(size_t i) const { return extras_[i]; }
  uint32_t RecordSize() const { return recordSize_; }

 private:
  ReplaySource& src_;
  const TrackFileHeader& h_;
  int32_t pointIndex_[TrackFileHeader::kMaxObjects];
  uint32_t recordSize_ = 0;
  // Bit i: event i. Events that may skip idle records, those idle now,
  // those whose previous values wait to be written, the zone events among
  // them, those following no point, and the first 64 events.
  uint64_t shortcuts_ = 0, idle_ = 0, deferred_ = 0, zoneEvents_ = 0, noPointEvents_ = 0, firstEvents_ = 0;
  uint64_t slotEvents_[kAveragedSlot + 1] = {};      // per followed point
  uint64_t zoneWaiters_[ZoneMask::kMaxZones] = {};   // per zone waited for
  uint64_t waitedZones_ = 0;
  uint64_t maskedZones_ = 0;  // static zones the mask answers for
  std::vector<int32_t> usedSlots_;
  // This record's points and the last replayed record's, taking turns.
  RecordObjects rec_[2];
  int32_t cur_ = 0;
  double prevT_ = 0.0;
  RecordObjects& Cur() { return rec_[cur_]; }
  const RecordObjects& Cur() const { return rec_[cur_]; }
  const RecordObjects& Prev() const { return rec_[cur_ ^ 1]; }
  std::vector<EventExtra> extras_;
  std::vector<ZQM_BasicZOI*> dynamicZones_;
  EventFrameContext ctx_;
  int32_t globalSlot_ = -1;
  float prevGX_ = -1.0f, prevGY_ = -1.0f;
  bool wholeFrameArena_ = true;
};

struct FileCloser {
  std::FILE* f;
  ~FileCloser() {
    if (f) std::fclose(f);
  }
};

constexpr uint32_t kBlockRecords = 8192;
constexpr uint32_t kStopEvery = 10000;

void StoreValues(ReplaySource& src, const Replay& r, const TrackFileHeader& h, const ZQM_AnalElemList& elements,
                 double duration, double length, std::vector<AnalysisSessionValues>& values) {
  double scale = 1.0;
  if (src.calib.useCalibration) {
    scale = src.calib.MeanScale();
    if (src.calib.units == ZQM_CalibrDirectView::kCentimetres) scale /= 100.0;
  }
  values.assign(size_t(elements.Count()), AnalysisSessionValues{});
  for (int32_t i = 0; i < elements.Count(); ++i) {
    const ZQM_AnalElemBasic& e = *elements.At(i);
    AnalysisSessionValues& v = values[size_t(i)];
    v.analysed = true;
    if (e.kind == kAnalElemGlobal) {
      double d = duration;
      if (e.useAveragedCG == 0 &&
          ((h.objectKind == 1 && e.ledIndex < 0) || (h.objectKind == 2 && e.markerIndex < 0)))
        d = 0.0;
      v.value[0] = d;
      v.value[1] = length * scale;
      v.value[2] = v.value[0] > 0.0 ? v.value[1] / v.value[0] : 0.0;
      continue;
    }
    // A sequence element names the sequence by its place in the list; its
    // event, by the sequence's number (which a deletion does not change).
    int32_t target = e.TargetIndex();
    if (e.kind != kAnalElemZone) {
      if (target < 0 || size_t(target) >= src.sequences.size()) continue;
      target = src.sequences[size_t(target)]->number;
    }
    const int32_t k = src.FindEvent(e.kind == kAnalElemZone ? kTargetZone : kTargetZoneSequence, target);
    if (k < 0) continue;
    const ZQM_TrackEventAnal& ev = *src.events[size_t(k)];
    v.count = ev.live.occurrences;
    v.value[0] = ev.live.totalDuration;
    v.value[1] = ev.live.totalPath * scale;
    v.value[2] = v.value[0] > 0.0 ? v.value[1] / v.value[0] : 0.0;
    v.latency = r.Extra(size_t(k)).latency;
  }
}

}  // namespace

ReplaySource::ReplaySource() = default;
ReplaySource::~ReplaySource() = default;

int32_t ReplaySource::FindEvent(int32_t target, int32_t index) const {
  for (size_t i = 0; i < events.size(); ++i)
    if (events[i]->target == target && events[i]->targetIndex == index) return int32_t(i);
  return -1;
}

void ReplaySource::PrepareMasks() {
  if (!arena) {
    mask.Clear();
    maskKey.clear();
    arenaBit = -1;
    return;
  }
  // The geometry's bytes decide whether the last mask still holds.
  std::vector<uint8_t> key = EncodeSessionArena(arena.get());
  platform::ByteWriter w;
  w.PutI32(frameWidth);
  w.PutI32(frameHeight);
  const std::vector<uint8_t> size = w.Take();
  key.insert(key.end(), size.begin(), size.end());
  if (key == maskKey && mask.Width() == frameWidth) return;
  maskKey = std::move(key);
  ZQM_Arena scratch(sourceIndex, QStringLiteral("mask"));
  scratch.zones.clear();
  const int32_t z = arena->ZoneCount();
  for (int32_t i = 0; i < z && i < ZoneMask::kMaxZones; ++i) {
    auto zone = std::make_unique<ZQM_BasicZOI>(sourceIndex);
    zone->kind = arena->Zone(i)->kind;
    zone->area = arena->Zone(i)->area;
    scratch.zones.push_back(std::move(zone));
  }
  arenaBit = -1;
  if (z < ZoneMask::kMaxZones && !arena->area.empty()) {
    auto zone = std::make_unique<ZQM_BasicZOI>(sourceIndex);
    zone->kind = kArenaObjectStaticZone;
    zone->area = arena->area;
    scratch.zones.push_back(std::move(zone));
    arenaBit = z;
  }
  mask.Build(scratch, frameWidth, frameHeight);
  mask.Compact(int32_t(scratch.zones.size()));
  mask.Forget();
}

void ReplayZoneMask::Compact(int32_t bitsUsed) {
  edgePixels_.clear();
  blocks_.clear();
  blockColumns_ = 0;
  const int32_t w = Width(), h = Height();
  if (w <= 0 || h <= 0) return;
  // Callers look up points inside the frame only.
  const int32_t size = 1 << kBlockShift;
  blockColumns_ = (w + size - 1) / size;
  const int32_t blockRows = (h + size - 1) / size;
  blocks_.assign(size_t(blockColumns_) * size_t(blockRows), kMixed);
  const bool keepPixels = bitsUsed <= 16;
  uint32_t edges = 0;
  for (int32_t by = 0; by < blockRows; ++by)
    for (int32_t bx = 0; bx < blockColumns_; ++bx) {
      const int32_t x0 = bx * size, y0 = by * size;
      const int32_t x1 = std::min(w, x0 + size), y1 = std::min(h, y0 + size);
      const uint64_t first = ZonesAt(x0, y0);
      bool same = first < uint64_t(kEdgeBlock);
      for (int32_t y = y0; same && y < y1; ++y)
        for (int32_t x = x0; same && x < x1; ++x) same = ZonesAt(x, y) == first;
      uint32_t& entry = blocks_[size_t(by) * size_t(blockColumns_) + size_t(bx)];
      if (same) {
        entry = uint32_t(first);
        continue;
      }
      if (!keepPixels) continue;
      entry = kEdgeBlock | edges++;
      // Pixels of a block past the frame's edge are never asked for.
      edgePixels_.resize(size_t(edges) << (2 * kBlockShift), 0);
      uint16_t* pixels = edgePixels_.data() + (size_t(edges - 1) << (2 * kBlockShift));
      for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) pixels[(y - y0) * size + (x - x0)] = uint16_t(ZonesAt(x, y));
    }
}

std::unique_ptr<ZQM_Arena> CopyArena(const ZQM_Arena& arena) { return CopyArenaWith(arena, nullptr); }

void CopyReplaySource(const SourceEngine& engine, int32_t sourceIndex, ReplaySource& out) {
  out.sourceIndex = sourceIndex;
  out.arena = engine.GetArena() ? CopyArenaWith(*engine.GetArena(), &out.mask) : nullptr;
  out.events.clear();
  const ZQM_SourceEvents& lists = engine.GetSourceEvents();
  for (const auto& ev : lists.analysisEvents) {
    auto c = std::make_unique<ZQM_TrackEventAnal>();
    c->number = ev->number;
    c->name = ev->name;
    c->target = ev->target;
    c->targetIndex = ev->targetIndex;
    c->condition = ev->condition;
    c->useAveragedCentGrav = ev->useAveragedCentGrav;
    c->activeLed = ev->activeLed;
    c->activeMarker = ev->activeMarker;
    c->timeThreshold = ev->timeThreshold;
    c->bitNumber = -1;  // a replay drives no output line
    out.events.push_back(std::move(c));
  }
  out.sequences.clear();
  for (const auto& s : lists.zoneSequences) out.sequences.push_back(std::make_unique<ZQM_ZoneSeq>(*s));
  if (const ZQM_OneRat* rat = engine.GetTrackedAnimal()) {
    for (int i = 0; i < 3; ++i) out.ledUsed[i] = rat->leds[i].active;
    for (int i = 0; i < 12; ++i) out.markerUsed[i] = rat->markers[i].active;
  }
  out.trackingRate = engine.GetTrackingFrameRate();
  out.trackingMode = engine.GetTrackingMode();
  out.frameWidth = engine.GetFrameWidth();
  out.frameHeight = engine.GetFrameHeight();
  out.calib = const_cast<SourceEngine&>(engine).GetCalibrationView();
}

void IntervalRecordRange(const ReplayRange& r, uint32_t n, int64_t& start, int64_t& end) {
  if (r.wholeSession) {
    start = 0;
    end = n;
    return;
  }
  start = int64_t(r.startSeconds * r.rangeRate);
  end = int64_t(r.endSeconds * r.rangeRate);
  if (start < 0) start = 0;
  if (end > int64_t(n)) end = n;
}

TrackFileCheck ReplaySession(ReplaySource& src, const std::string& trackPath, const ReplayRange& range,
                             const ZQM_AnalElemList& elements, std::vector<AnalysisSessionValues>& values,
                             const ReplayStop& stop, bool* stopped) {
  if (stopped) *stopped = false;
  values.assign(size_t(elements.Count()), AnalysisSessionValues{});
  FileCloser file{std::fopen(trackPath.c_str(), "rb")};
  if (file.f == nullptr) return TrackFileCheck::Missing;
  uint8_t head[TrackFileHeader::kSize];
  TrackFileHeader h;
  if (std::fread(head, 1, sizeof head, file.f) != sizeof head || !h.Parse(head, sizeof head))
    return TrackFileCheck::Unreadable;
  if (h.objectKind < 0 || h.objectKind > 3) return TrackFileCheck::BadKind;
  if (h.objectCount < 0 || h.objectCount > TrackFileHeader::kMaxObjects) return TrackFileCheck::BadCount;
  Replay replay(src, h);
  const uint32_t recSize = replay.RecordSize();
  // The count in the header may promise more records than the file holds;
  // a recording cut short never wrote it (0) and counts its whole records.
  uint32_t n = h.recordCount;
  if (h.objectKind != 0) {
    if (recSize == 0) return TrackFileCheck::BadCount;
    if (std::fseek(file.f, 0, SEEK_END) != 0) return TrackFileCheck::Unreadable;
    n = uint32_t(std::min<uint64_t>(h.RecordsIn(std::ftell(file.f)), 0xFFFFFFFFu));
  }
  int64_t start = 0, end = 0;
  IntervalRecordRange(range, n, start, end);
  double duration = 0.0, length = 0.0;
  if (h.objectKind != 0 && start < end) {
    // Latencies count from the session's first record: 0 in the files
    // written now, the camera's running clock in older recordings.
    double origin = 0.0;
    if (std::fseek(file.f, long(TrackFileHeader::kSize + 4), SEEK_SET) != 0 || std::fread(&origin, 8, 1, file.f) != 1)
      return TrackFileCheck::Unreadable;
    if (std::fseek(file.f, long(32 + uint64_t(start) * recSize), SEEK_SET) != 0) return TrackFileCheck::Unreadable;
    const bool pointsOk = h.objectKind == 3 || (h.objectCount >= 1 && h.objectCount <= 12);
    const ZQM_AnalElemBasic* global = elements.Global();
    replay.FollowGlobal(global);
    std::vector<uint8_t> block(size_t(kBlockRecords) * recSize);
    // The block's global steps, squared; their roots are summed in record
    // order once the block is done, so they no longer wait on each record.
    std::vector<float> squares(global ? kBlockRecords : 0);
    double first = 0.0, last = 0.0;
    int64_t done = 0, nextStopCheck = kStopEvery;
    const int64_t total = end - start;
    while (done < total) {
      const uint32_t want = uint32_t(std::min<int64_t>(kBlockRecords, total - done));
      if (std::fread(block.data(), recSize, want, file.f) != want) return TrackFileCheck::Unreadable;
      uint32_t steps = 0;
      for (uint32_t i = 0; i < want; ++i, ++done) {
        const uint8_t* rec = block.data() + size_t(i) * recSize;
        double t;
        std::memcpy(&t, rec + 4, 8);
        if (done == 0) {
          first = last = t;
          continue;
        }
        last = t;
        if (!pointsOk) continue;
        if (done == nextStopCheck) {
          nextStopCheck += kStopEvery;
          if (stop.Stopped()) {
            if (stopped) *stopped = true;
            values.assign(size_t(elements.Count()), AnalysisSessionValues{});
            return TrackFileCheck::Ok;
          }
        }
        replay.SetPositions(rec);
        if (global) squares[steps++] = replay.GlobalStepSquare();
        replay.ReplayEvents(t - origin);
      }
      for (uint32_t k = 0; k < steps; ++k) length += double(std::sqrt(squares[k]));
    }
    duration = last - first;
    if (pointsOk) {
      replay.Finish();
      replay.CloseOpenSequences();
    }
  }
  StoreValues(src, replay, h, elements, duration, length, values);
  return TrackFileCheck::Ok;
}
