// The replay skips the rules on idle records (the animal outside a zone,
// nothing pending). The figures and the events' final state must be those
// of every record through the rules: long random walks with gaps, points
// outside the frame and a zone reaching past its edge, thresholds 0 and 10,
// an out-of-zone event, sequences whose first zone is static or dynamic,
// whole-body and LED tracks, an arena smaller than the frame (points beyond
// it not found, the arena answered from the mask's word) and damaged
// coordinates; walks from zone to zone that take the
// sequences through their steps, where the sequences answer for the static
// zones from the mask's word rather than by each zone's test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "AnalysisFixtures.h"
#include "analysis/AnalysisReplay.h"
#include "analysis/ZQM_AnalElem.h"
#include "analysis/ZQM_Group.h"

using namespace afx;

namespace {

// A walk that crosses the zones, sits in them for a while, leaves the frame
// and loses the animal now and then.
std::vector<Rec> RandomWalk(uint32_t seed, int n, int points) {
  std::vector<Rec> recs;
  float x = 320, y = 240, vx = 3, vy = 2;
  int dwell = 0;
  for (int i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t r = seed >> 8;
    if (dwell > 0) {
      --dwell;
    } else {
      vx = std::max(-9.0f, std::min(9.0f, vx + float(int(r % 7) - 3)));
      vy = std::max(-9.0f, std::min(9.0f, vy + float(int((r >> 4) % 7) - 3)));
      x += vx;
      y += vy;
      if (x < -30 || x > kW + 30) vx = -vx;
      if (y < 5 || y > kH - 5) vy = -vy;
      if ((r >> 12) % 40 == 0) dwell = int((r >> 18) % 25);  // a stay
    }
    Rec rec{1.0 + double(i) / kRate, {}};
    const bool lost = (r >> 20) % 50 == 0;
    for (int k = 0; k < points; ++k) {
      Pt p{x + 12.0f * float(k), y};
      if (lost || (k == 1 && (r >> 5) % 9 == 0)) p = Pt{};
      rec.pts.push_back(p);
    }
    recs.push_back(rec);
  }
  return recs;
}

// A walk from stop to stop (the zones' centres, a point past the frame's
// edge): mostly on to the next stop, which takes the zone sequences through
// their steps, now and then to any stop, which breaks them; stays shorter
// and longer than the thresholds, zones crossed on the way, lost points.
std::vector<Rec> Tour(uint32_t seed, int n, int points, const std::vector<Pt>& stops) {
  std::vector<Rec> recs;
  float x = 320, y = 240;
  size_t target = 0;
  int dwell = -1;  // -1: on the way
  for (int i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t r = seed >> 8;
    const Pt& goal = stops[target];
    if (dwell < 0) {
      const float dx = goal.x - x, dy = goal.row - y, dist = std::sqrt(dx * dx + dy * dy);
      const float step = 3.0f + float(r % 5);
      if (dist <= step) {
        x = goal.x;
        y = goal.row;
        dwell = int((r >> 4) % 30);
      } else {
        x += dx / dist * step;
        y += dy / dist * step;
      }
    } else if (dwell-- == 0) {
      target = (r >> 9) % 6 == 0 ? (r >> 11) % stops.size() : (target + 1) % stops.size();
      dwell = -1;
    } else {
      x = goal.x + float(int((r >> 4) % 5) - 2);
      y = goal.row + float(int((r >> 7) % 5) - 2);
    }
    Rec rec{1.0 + double(i) / kRate, {}};
    const bool lost = (r >> 3) % 400 == 0;
    for (int k = 0; k < points; ++k) {
      Pt p{x + 12.0f * float(k), y};
      if (lost || (k == 1 && (r >> 5) % 9 == 0)) p = Pt{};
      rec.pts.push_back(p);
    }
    recs.push_back(rec);
  }
  return recs;
}

struct Outcome {
  std::vector<AnalysisSessionValues> values;
  std::vector<double> previous;  // every event's previous time, x, y
};

Outcome Replay(const SourceEngine& e, const ZQM_AnalElemList& elements, const std::string& path, bool shortcuts) {
  ReplaySource src;
  CopyReplaySource(e, 0, src);
  src.useShortcuts = shortcuts;
  src.PrepareMasks();
  Outcome o;
  EXPECT_EQ(ReplaySession(src, path, {}, elements, o.values, {}), TrackFileCheck::Ok);
  for (const auto& ev : src.events) {
    o.previous.push_back(ev->live.previousTime);
    o.previous.push_back(ev->live.previousX);
    o.previous.push_back(ev->live.previousY);
  }
  return o;
}

void ExpectSame(const Outcome& a, const Outcome& b) {
  ASSERT_EQ(a.values.size(), b.values.size());
  int32_t counted = 0;
  for (size_t i = 0; i < a.values.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a.values[i].count, b.values[i].count);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(a.values[i].value[k], b.values[i].value[k]);
    EXPECT_EQ(a.values[i].latency, b.values[i].latency);
    counted += a.values[i].count;
  }
  EXPECT_GT(counted, 0);  // the walk does enter zones
  EXPECT_EQ(a.previous, b.previous);
}

}  // namespace

TEST(ReplayShortcuts, GiveTheFiguresOfEveryRecordThroughTheRules) {
  App();
  struct Case {
    const char* what;
    int32_t kind;  // 3 whole body, 1 LEDs
    int32_t threshold;
    uint32_t seed;
    bool tour;  // from zone to zone: the sequences in progress, completed, broken
    bool drawnArena = false;  // an arena smaller than the frame, damaged records
  };
  const Case cases[] = {
      {"whole body, threshold 10", 3, 10, 7, false},
      {"whole body, threshold 0", 3, 0, 11, false},
      {"LEDs with a dynamic zone, threshold 10", 1, 10, 5, false},
      {"LEDs with a dynamic zone, threshold 0", 1, 0, 3, false},
      {"whole body touring the zones, threshold 10", 3, 10, 7, true},
      {"whole body touring the zones, threshold 0", 3, 0, 13, true},
      {"LEDs with a dynamic zone touring the zones, threshold 10", 1, 10, 5, true},
      {"whole body in a drawn arena, damaged records, threshold 10", 3, 10, 17, false, true},
      {"whole body in a drawn arena touring the zones, threshold 0", 3, 0, 19, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sources sources(1);
    SourceEngine& e = *sources.engines[0];
    e.GetTrackedAnimal()->leds[0].active = true;
    e.GetTrackedAnimal()->leds[1].active = true;
    for (int i = 0; i < 6; ++i)
      AddZone(e, QString("Z%1").arg(i), 90.0f + 110.0f * float(i % 5), 120.0f + 230.0f * float(i / 5), 40,
              c.threshold, i == 5);
    // Past the frame's right edge the mask cannot answer; the zone's own
    // test does.
    const int32_t edge = AddZone(e, "Edge", float(kW) - 10.0f, 240.0f, 40, c.threshold);
    const int32_t dynamicZone = c.kind == 1 ? AddDynamicZone(e, 1, 30, c.threshold) : -1;
    AddSequence(e, "S1", {0, 1, 2});
    AddSequence(e, "S2", {edge, 2});
    if (dynamicZone >= 0) AddSequence(e, "S3", {dynamicZone, 4});
    if (c.kind == 1) {
      // One zone event follows LED 1 alone, the others the LEDs' mean.
      e.GetAnalEvent(1)->useAveragedCentGrav = false;
      e.GetAnalEvent(1)->activeLed = 0;
    }
    if (c.drawnArena) {
      // Points beyond it are not found; its answer is a bit of the mask's word.
      e.GetArena()->AddShape(Rect(0, float(kW) / 2, float(kH) / 2, float(kW) / 2 - 70, float(kH) / 2 - 60));
      e.GetArena()->RebuildArea();
    }
    ZQM_AnalElemList elements;
    elements.Rebuild(true, e.GetArena()->ZoneCount(), e.GetZoneSeqCount());
    QTemporaryDir dir;
    const std::string path = dir.filePath("walk.tvtk").toStdString();
    const int points = c.kind == 1 ? 2 : 1;
    const std::vector<Pt> stops{{90, 120},  {200, 120}, {310, 120}, {float(kW) - 10.0f, 240.0f},
                                {310, 120}, {530, 120}, {420, 120}, {float(kW) + 15.0f, 240.0f},
                                {90, 350},  {200, 120}};
    std::vector<Rec> recs = c.tour ? Tour(c.seed, 20000, points, stops) : RandomWalk(c.seed, 20000, points);
    if (c.drawnArena)
      for (size_t i = 5; i < recs.size(); i += 97)
        recs[i].pts[0] = i % 2 ? Pt{std::nanf(""), 100.0f} : Pt{200.0f, -3e9f};  // no position
    WriteTrack(path, c.kind, c.kind == 1 ? std::vector<int32_t>{0, 1} : std::vector<int32_t>{0}, recs);
    const Outcome fast = Replay(e, elements, path, true);
    ExpectSame(fast, Replay(e, elements, path, false));
    if (c.tour) {
      // The sequences (the last elements) do happen.
      int32_t happened = 0;
      for (size_t k = fast.values.size() - size_t(e.GetZoneSeqCount()); k < fast.values.size(); ++k)
        happened += fast.values[k].count;
      EXPECT_GT(happened, 0);
    }
  }
}

// A sequence under way crosses another zone twice, each time for fewer
// records than its threshold, with a few records in no zone between: the
// dwell gathered in that zone is cleared on the way out, so the two short
// crossings do not add up to a stay that breaks the sequence, and the
// sequence completes once, as every record through the step machine has it.
TEST(ReplayShortcuts, ASequenceUnderWayClearsAShortCrossingOfAnotherZone) {
  App();
  Sources sources(1);
  SourceEngine& e = *sources.engines[0];
  AddZone(e, "A", 90, 120, 40);
  AddZone(e, "B", 200, 120, 40);
  AddZone(e, "C", 310, 120, 40);
  AddZone(e, "Crossed", 90, 350, 40);
  AddSequence(e, "ABC", {0, 1, 2});
  ZQM_AnalElemList elements;
  elements.Rebuild(true, e.GetArena()->ZoneCount(), e.GetZoneSeqCount());
  std::vector<Rec> recs;
  auto stay = [&](float x, float row, int n) {
    for (int i = 0; i < n; ++i) recs.push_back(Rec{1.0 + double(recs.size()) / kRate, {Pt{x, row}}});
  };
  stay(90, 120, 15);  // A held
  stay(90, 220, 3);
  stay(90, 330, 6);   // Crossed, 6 of its 10 records
  stay(90, 250, 3);
  stay(90, 330, 6);   // and 6 more
  stay(90, 250, 2);
  stay(200, 120, 15);  // B held
  stay(255, 120, 3);
  stay(310, 120, 15);  // C held: the sequence counts
  stay(310, 250, 3);
  QTemporaryDir dir;
  const std::string path = dir.filePath("crossing.tvtk").toStdString();
  WriteTrack(path, 3, {0}, recs);
  const Outcome fast = Replay(e, elements, path, true);
  ExpectSame(fast, Replay(e, elements, path, false));
  EXPECT_EQ(fast.values.back().count, 1);
}

// The replay's zone mask answers every pixel as the per-pixel mask does:
// from its block table where a block lies wholly inside or outside each zone
// (tilted edges, a zone of one pixel, blocks cut by the frame's edge), from
// the pixel elsewhere, with 16 bits a pixel and with more zones than fit.
TEST(ReplayShortcuts, TheZoneMaskAnswersEveryPixelAsThePixelMaskDoes) {
  for (int zones : {3, 20}) {
    SCOPED_TRACE(zones);
    ZQM_Arena arena(0, QStringLiteral("Arena"));
    for (int i = 0; i < zones; ++i) {
      auto zone = std::make_unique<ZQM_BasicZOI>(0);
      zone->kind = kArenaObjectStaticZone;
      auto r = std::make_unique<ZQM_RectangleShape>(0, 40.0f + 29.0f * float(i), 60.0f + 17.0f * float(i % 7),
                                                    i == 2 ? 0.4f : 25.0f + float(i), i == 2 ? 0.4f : 41.0f,
                                                    0.13f * float(i), kShapeUnion, 0, 2);
      r->RecomputeGeometry();
      zone->AddShape(std::move(r));
      zone->RebuildArea();
      arena.AddZone(std::move(zone));
    }
    ReplayZoneMask mask;
    mask.Build(arena, 637, 479);
    mask.Compact(zones);
    mask.Forget();
    int differing = 0, inZones = 0;
    for (int y = 0; y < 479; ++y)
      for (int x = 0; x < 637; ++x) {
        const uint64_t bits = mask.ZonesAt(x, y);
        inZones += bits != 0;
        differing += mask.CachedZonesAt(x, y) != bits;
        // Asked again, from the last look-up.
        differing += mask.CachedZonesAt(x, y) != bits;
      }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(inZones, 1000);
  }
}

