// The replay of recorded positions through zones and zone sequences: a table
// of walks at 30 fps with the zones' threshold of 10 frames, each row with
// the figures worked out by hand from the entry rules.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "AnalysisFixtures.h"
#include "analysis/AnalysisReplay.h"
#include "analysis/ZQM_AnalElem.h"
#include "analysis/ZQM_Group.h"
#include "events/ZoneSequenceEvaluation.h"
#include "platform/AtomicFile.h"

using namespace afx;

// The units of a test program are compiled together; this file's helpers
// and tests keep to their own namespace.
namespace replay_rules_test {

namespace {

constexpr double kDt = 1.0 / kRate;
const Pt kOut{20, 20};
const Pt kA{100, 100}, kB{200, 100}, kC{300, 100}, kD{100, 300};

struct Scene {
  Sources sources{1};
  SourceEngine& e = *sources.engines[0];
  ZQM_AnalElemList elements;
  QTemporaryDir dir;
  std::string path = dir.filePath("s.tvtk").toStdString();

  // Zones A, B, C, D (0-3) and the sequences A, B, C; A, B; and C, B.
  explicit Scene(int32_t threshold = 10) {
    AddZone(e, "A", kA.x, kA.row, 20, threshold);
    AddZone(e, "B", kB.x, kB.row, 20, threshold);
    AddZone(e, "C", kC.x, kC.row, 20, threshold);
    AddZone(e, "D", kD.x, kD.row, 20, threshold);
    AddSequence(e, "ABC", {0, 1, 2});
    AddSequence(e, "AB", {0, 1});
    AddSequence(e, "CB", {2, 1});
    elements.Rebuild(true, 4, 3);
  }
  std::vector<AnalysisSessionValues> Run(const std::vector<Rec>& recs, ReplayRange range = {}) {
    WriteTrack(path, 3, {0}, recs);
    ReplaySource src;
    CopyReplaySource(e, 0, src);
    src.PrepareMasks();
    std::vector<AnalysisSessionValues> v;
    EXPECT_EQ(ReplaySession(src, path, range, elements, v, {}), TrackFileCheck::Ok);
    return v;
  }
};

// Element positions: 0 global, 1-4 zones A-D, 5 sequence ABC, 6 sequence AB,
// 7 sequence CB.
enum { kGlobal = 0, kZoneA = 1, kZoneD = 4, kSeqABC = 5, kSeqAB = 6, kSeqCB = 7 };

struct Row {
  const char* what;
  std::vector<Pt> walk;
  int element;
  int32_t count;
  double time;
  double latency;  // record index of the first entry, -1 none
};

std::vector<Pt> Build(std::initializer_list<std::pair<Pt, int>> parts) {
  std::vector<Pt> v;
  for (auto& [p, n] : parts) Repeat(v, p, n);
  return v;
}

double T(int record) { return 1.0 + record * kDt; }

// An LED track of the given objects replayed through the engine's copy.
std::vector<AnalysisSessionValues> ReplayLeds(const SourceEngine& e, const ZQM_AnalElemList& elements,
                                              const std::vector<int32_t>& leds, const std::vector<Rec>& recs) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("leds.tvtk").toStdString();
  WriteTrack(path, 1, leds, recs);
  ReplaySource src;
  CopyReplaySource(e, 0, src);
  src.PrepareMasks();
  std::vector<AnalysisSessionValues> v;
  EXPECT_EQ(ReplaySession(src, path, {}, elements, v, {}), TrackFileCheck::Ok);
  return v;
}

}  // namespace

TEST(ReplayRules, ZoneAndSequenceWalks) {
  App();
  // Record 0 only gives the first time stamp; record 1 is the first step
  // (dt 1/30 from then on).
  const std::vector<Row> rows = {
      {"a stay shorter than the threshold gives nothing", Build({{kOut, 2}, {kA, 5}, {kOut, 3}}), kZoneA, 0, 0, -1},
      {"confirmed at the 11th record inside (pending 10 frames), pending counted",
       Build({{kOut, 2}, {kA, 15}, {kOut, 1}}), kZoneA, 1, 15 * kDt, 12},
      {"leaving ends the stay at once; a second stay counts again",
       Build({{kOut, 2}, {kA, 12}, {kOut, 1}, {kA, 12}, {kOut, 1}}), kZoneA, 2, 24 * kDt, 12},
      {"A, B, C counts at C's confirmation, timed from A's entry to leaving C (leaving A and B count twice)",
       Build({{kOut, 2}, {kA, 12}, {kB, 12}, {kC, 12}, {kOut, 3}}), kSeqABC, 1, 39 * kDt, 37},
      {"A, B, then a confirmed stay in D abandons the sequence",
       Build({{kOut, 2}, {kA, 12}, {kB, 12}, {kD, 12}, {kOut, 3}}), kSeqABC, 0, 0, -1},
      {"a sequence still open at the end adds nothing", Build({{kOut, 2}, {kA, 12}, {kB, 12}}), kSeqABC, 0, 0, -1},
      {"a two-zone sequence completes in B (leaving A counts twice)",
       Build({{kOut, 2}, {kA, 12}, {kB, 12}, {kOut, 1}}), kSeqAB, 1, 26 * kDt, 25},
      // Records 17 (back in C: B's short dwell abandons the attempt) to 27
      // hold C's dwell, as the zone spared after the abandonment is A (the
      // arena's first zone), not C; C is confirmed at 27, left at 29 (twice),
      // B confirmed at 40 and left at 41: 11 + 1 + 2 + 11 + 1 steps.
      {"after an abandoned attempt the spared zone is the arena's first",
       Build({{kOut, 2}, {kC, 12}, {kB, 3}, {kC, 12}, {kB, 12}, {kOut, 1}}), kSeqCB, 1, 26 * kDt, 40},
      {"D on its own is a zone entry", Build({{kOut, 2}, {kD, 12}, {kOut, 1}}), kZoneD, 1, 12 * kDt, 12},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Scene s;
    const auto v = s.Run(Walk(r.walk));
    const AnalysisSessionValues& x = v[size_t(r.element)];
    EXPECT_TRUE(x.analysed);
    EXPECT_EQ(x.count, r.count);
    EXPECT_NEAR(x.value[0], r.time, 1e-9);
    // The walks' stamps start at 1 s, as those of recordings made on a
    // camera's running clock did: the latency counts from the first record.
    EXPECT_NEAR(x.latency, r.latency < 0 ? 0.0 : T(r.latency) - T(0), 1e-9);
  }
}

TEST(ReplayRules, LeavingAHeldStepOtherThanTheLastAddsItsStepTwice) {
  App();
  // Through A, B, C: the records that leave A and B each add their time
  // step and their path twice (A to B and B to C are 100 px), the one that
  // leaves C once (sqrt(200^2 + 300^2)); the path of the step into A is part
  // of A's dwell.
  Scene s;
  const auto v = s.Run(Walk(Build({{kOut, 2}, {kA, 12}, {kB, 12}, {kC, 12}, {Pt{500, 400}, 3}})));
  EXPECT_EQ(v[kSeqABC].count, 1);
  EXPECT_NEAR(v[kSeqABC].value[0], 39 * kDt, 1e-9);
  const double intoA = std::hypot(100.0 - 20.0, 100.0 - 20.0);
  EXPECT_NEAR(v[kSeqABC].value[1], intoA + 2 * 100.0 + 2 * 100.0 + std::sqrt(200.0 * 200 + 300.0 * 300), 1e-3);
}

TEST(ReplayRules, AGapBreaksTheZonePathButTheGlobalLengthBridgesIt) {
  App();
  Scene s(0);  // threshold 0: every inside record confirms at once
  const std::vector<Pt> walk = {kOut, {100, 100}, {102, 100}, {104, 100}, {kMissing, kMissing}, {108, 100},
                                {110, 100}};
  const auto v = s.Run(Walk(walk));
  // Zone A: 2 + 2 before the gap, nothing across it, 2 after.
  EXPECT_NEAR(v[kZoneA].value[1], 6.0, 1e-6);
  EXPECT_EQ(v[kZoneA].count, 2);
  // Global: from the first found position on (record 0 gives only its
  // time); 104 to 108 across the gap.
  EXPECT_NEAR(v[kGlobal].value[1], 2 + 2 + 4 + 2, 1e-3);
  EXPECT_NEAR(v[kGlobal].value[0], 6 * kDt, 1e-9);
}

// A damaged record holds a coordinate far beyond the frame or no number at
// all: it counts as no position, the lengths stay those of the real walk.
TEST(ReplayRules, ACoordinateNoFrameHoldsIsNoPosition) {
  App();
  Scene s(0);
  const float inf = std::numeric_limits<float>::infinity();
  for (const Pt damaged : {Pt{2.66e23f, 100}, Pt{inf, 100}, Pt{104, -inf}, Pt{104, -3e9f}}) {
    SCOPED_TRACE(testing::Message() << damaged.x << ", " << damaged.row);
    const auto v = s.Run(Walk({kOut, {100, 100}, {102, 100}, damaged, {104, 100}, {106, 100}}));
    EXPECT_NEAR(v[kGlobal].value[1], 2 + 2 + 2, 1e-3);
    EXPECT_NEAR(v[kZoneA].value[1], 2 + 2, 1e-3);
  }
}

TEST(ReplayRules, RangesThatHoldNoStepGiveZeros) {
  App();
  struct Case {
    const char* what;
    std::vector<Pt> walk;
    ReplayRange range;
  };
  ReplayRange pastEnd;
  pastEnd.wholeSession = false;
  pastEnd.startSeconds = 10;
  pastEnd.endSeconds = 20;
  pastEnd.rangeRate = kRate;
  const std::vector<Case> cases = {
      {"one record", {kA}, {}},
      {"an interval past the last record", Build({{kA, 30}}), pastEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene s;
    const auto v = s.Run(Walk(c.walk), c.range);
    for (const auto& x : v) {
      EXPECT_EQ(x.count, 0);
      EXPECT_EQ(x.value[0], 0.0);
      EXPECT_EQ(x.value[1], 0.0);
    }
  }
}

TEST(ReplayRules, IntervalSelectsRecordsByTheFirstSourcesRate) {
  App();
  Scene s;
  // Records 0-59 are in A; the interval 1 s - 1.5 s takes records 30-44.
  ReplayRange r;
  r.wholeSession = false;
  r.startSeconds = 1.0;
  r.endSeconds = 1.5;
  r.rangeRate = kRate;
  const auto v = s.Run(Walk(Build({{kA, 60}})), r);
  EXPECT_NEAR(v[kGlobal].value[0], 14 * kDt, 1e-9);
}

TEST(ReplayRules, CalibratedLengthsInMetres) {
  App();
  Scene s;
  SourceEngine& e = s.e;
  // 0.5 cm per pixel both ways: a bar of 200 px for 100 cm.
  e.SetUseCalib(true);
  e.SetCalibUnits(0);
  e.SetOneBarEnds({0, 0, 200, 0});
  e.SetOneBarNumUnits(100.0);
  ASSERT_NEAR(e.GetMeanScale(), 0.5, 1e-9);
  const auto v = s.Run(Walk({{300, 300}, {300, 300}, {500, 300}}));
  EXPECT_NEAR(v[kGlobal].value[1], 1.0, 1e-9);
  EXPECT_NEAR(v[kGlobal].value[2], 1.0 / (2 * kDt), 1e-6);
}

TEST(ReplayRules, AveragedLedsTakeTheirOwnPointsOfTheRecord) {
  App();
  Sources sources(1);
  SourceEngine& e = *sources.engines[0];
  e.GetTrackedAnimal()->leds[0].active = true;
  e.GetTrackedAnimal()->leds[2].active = true;
  // A zone round the LEDs' mean (150, 100) that neither LED is in.
  AddZone(e, "Mid", 150, 100, 5, 0);
  ZQM_AnalElemList elements;
  elements.Rebuild(true, 1, 0);
  // LEDs 0 and 2 are present: their points are 0 and 1 of each record.
  std::vector<Rec> recs;
  for (int i = 0; i < 5; ++i) recs.push_back({1.0 + i * kDt, {{100, 100}, {200, 100}}});
  auto v = ReplayLeds(e, elements, {0, 2}, recs);
  EXPECT_EQ(v[1].count, 1);
  EXPECT_NEAR(v[1].value[0], 3 * kDt, 1e-9);

  // Following LED 3 (the second point) alone: never in the zone.
  elements.SetObjectSelection(false, 2, -1);
  e.GetAnalEvent(0)->useAveragedCentGrav = false;
  e.GetAnalEvent(0)->activeLed = 2;
  v = ReplayLeds(e, elements, {0, 2}, recs);
  EXPECT_EQ(v[1].count, 0);
  EXPECT_NEAR(v[0].value[0], 4 * kDt, 1e-9);
}

TEST(ReplayRules, ADynamicZoneMovesWithItsLed) {
  App();
  Sources sources(1);
  SourceEngine& e = *sources.engines[0];
  e.GetTrackedAnimal()->leds[0].active = true;
  e.GetTrackedAnimal()->leds[1].active = true;
  AddDynamicZone(e, 1, 15);
  ZQM_AnalElemList elements;
  elements.Rebuild(true, 1, 0);
  // The event follows LED 1; the zone follows LED 2, which moves away from
  // LED 1 after three records.
  e.GetAnalEvent(0)->useAveragedCentGrav = false;
  e.GetAnalEvent(0)->activeLed = 0;
  std::vector<Rec> recs;
  for (int i = 0; i < 8; ++i) {
    const float far = i < 4 ? 0.0f : 200.0f;
    recs.push_back({1.0 + i * kDt, {{100, 100}, {105 + far, 100}}});
  }
  const auto v = ReplayLeds(e, elements, {0, 1}, recs);
  // Inside on records 1-3 (dt 0 on the first), then left.
  EXPECT_EQ(v[1].count, 1);
  EXPECT_NEAR(v[1].value[0], 2 * kDt, 1e-9);
  // The engine's own zone did not move.
  EXPECT_EQ(e.GetArena()->Zone(0)->Shape(0)->centreX, 0.0f);
}

TEST(ReplayRules, SequenceFiguresAreTheStepMachinesUnderTheAnalysisRules) {
  App();
  Scene s;
  const std::vector<Pt> walk =
      Build({{kOut, 2}, {kA, 12}, {kB, 3}, {kA, 4}, {kB, 12}, {kC, 14}, {kD, 2}, {kA, 11}, {kB, 12}, {kC, 12}, {kOut, 2}});
  const auto v = s.Run(Walk(walk));
  // The same positions through a tracking event of the live engine's kind,
  // under the analysis rules and under the live ones.
  struct Figures {
    int32_t occurrences;
    double totalDuration, totalPath;
  };
  auto evaluate = [&](bool analysis) {
    ZQM_TrackEvent live;
    live.target = kTargetZoneSequence;
    live.SetZoneCount(s.e.GetArena()->ZoneCount());
    const ZQM_ZoneSeq* seq = s.e.GetZoneSeq(0);
    const auto recs = Walk(walk);
    for (size_t i = 1; i < recs.size(); ++i) {
      ZoneSequenceFrame f;
      f.sequence = seq;
      f.arena = s.e.GetArena();
      f.x = recs[i].pts[0].x;
      f.y = recs[i].pts[0].row;
      f.analysis = analysis;
      EventFrameContext ctx;
      ctx.frameTime = recs[i].t;
      ctx.frameRate = kRate;
      EvaluateZoneSequence(live, live.compute, f, ctx);
    }
    CancelZoneSequence(live, live.compute, EventFrameContext{}, nullptr);
    return Figures{live.live.occurrences, live.live.totalDuration, live.live.totalPath};
  };
  const Figures analysed = evaluate(true);
  EXPECT_EQ(v[kSeqABC].count, analysed.occurrences);
  EXPECT_GT(v[kSeqABC].count, 0);
  EXPECT_DOUBLE_EQ(v[kSeqABC].value[0], analysed.totalDuration);
  EXPECT_DOUBLE_EQ(v[kSeqABC].value[1], analysed.totalPath);
  // Live, the same occurrences; each completed one is shorter by the
  // frames that left A and B (one step each, 100 px each).
  const Figures live = evaluate(false);
  EXPECT_EQ(live.occurrences, analysed.occurrences);
  EXPECT_NEAR(analysed.totalDuration - live.totalDuration, 2 * analysed.occurrences * kDt, 1e-9);
  EXPECT_NEAR(analysed.totalPath - live.totalPath, 2 * analysed.occurrences * 100.0, 1e-3);
}

TEST(ReplayRules, ReplayLeavesTheEngineUntouched) {
  App();
  Scene s;
  s.Run(Walk(Build({{kOut, 2}, {kA, 15}})));
  EXPECT_EQ(s.e.GetAnalEvent(0)->live.occurrences, 0);
  EXPECT_EQ(s.e.GetAnalEvent(0)->live.totalDuration, 0.0);
}

TEST(ReplayRules, DamagedTrackFilesAreCutOrRefused) {
  App();
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    TrackFileCheck check;
    double duration;  // of the records replayed
  };
  // 20 records of 1/30 s: 19 steps.
  const std::vector<Case> cases = {
      {"intact", [](auto&) {}, TrackFileCheck::Ok, 19 * kDt},
      {"N promises more records than the file holds", [](auto& b) { b[4] = 200; }, TrackFileCheck::Ok, 19 * kDt},
      {"the last record cut short", [](auto& b) { b.resize(b.size() - 3); }, TrackFileCheck::Ok, 18 * kDt},
      {"object kind 4", [](auto& b) { b[8] = 4; }, TrackFileCheck::BadKind, 0},
      {"13 objects a record", [](auto& b) { b[12] = 13; }, TrackFileCheck::BadCount, 0},
      {"the header cut short", [](auto& b) { b.resize(20); }, TrackFileCheck::Unreadable, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene s;
    WriteTrack(s.path, 3, {0}, Walk(Build({{kA, 20}})));
    std::vector<uint8_t> bytes;
    ASSERT_EQ(platform::ReadWholeFile(s.path, 1 << 20, bytes), platform::FileReadResult::Ok);
    c.damage(bytes);
    ASSERT_EQ(platform::ReplaceFileAtomically(s.path, bytes), platform::FileReplaceResult::Ok);
    ReplaySource src;
    CopyReplaySource(s.e, 0, src);
    src.PrepareMasks();
    std::vector<AnalysisSessionValues> v;
    EXPECT_EQ(ReplaySession(src, s.path, {}, s.elements, v, {}), c.check);
    EXPECT_NEAR(v[kGlobal].value[0], c.duration, 1e-9);
    EXPECT_EQ(v[kGlobal].analysed, c.check == TrackFileCheck::Ok);
  }
}

TEST(ReplayRules, AStopIsSeenWithinALongSession) {
  App();
  Scene s;
  WriteTrack(s.path, 3, {0}, Walk(Build({{kA, 25000}})));
  ReplaySource src;
  CopyReplaySource(s.e, 0, src);
  src.PrepareMasks();
  int asked = 0;
  ReplayStop stop{[&] { return ++asked == 2; }};  // the second look says stop
  std::vector<AnalysisSessionValues> v;
  bool stopped = false;
  EXPECT_EQ(ReplaySession(src, s.path, {}, s.elements, v, stop, &stopped), TrackFileCheck::Ok);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(asked, 2);  // at records 10,000 and 20,000
  EXPECT_FALSE(v[kGlobal].analysed);
}

}  // namespace replay_rules_test
