#include <gtest/gtest.h>

#include <memory>

#include "FakeOutputLines.h"
#include "events/ZQM_EventComb.h"
#include "events/ZQM_EventGlobal.h"

namespace {

struct ActiveEvent : ZQM_TrackEvent {
  explicit ActiveEvent(bool on) { live.active = on; }
};

EventFrameContext Frame(double t, FakeOutputLines* lines = nullptr) {
  EventFrameContext ctx;
  ctx.frameTime = t;
  ctx.frameRate = 25;
  ctx.lines = lines;
  return ctx;
}

}  // namespace

TEST(CombinationEvent, FormulaTable) {
  ActiveEvent on(true), off(false);
  struct Case {
    int operation;
    const ZQM_TrackEventBasic* a;
    const ZQM_TrackEventBasic* b;
    bool result;
  } cases[] = {
      {kCombAnd, &on, &on, true},    {kCombAnd, &on, &off, false},  {kCombAnd, &off, &off, false},
      {kCombOr, &on, &off, true},    {kCombOr, &off, &on, true},    {kCombOr, &off, &off, false},
      {kCombXor, &on, &off, true},   {kCombXor, &on, &on, false},   {kCombXor, &off, &off, false},
      {kCombNot, &on, nullptr, false}, {kCombNot, &off, nullptr, true}, {kCombNot, &off, &on, true},
      // Missing operands: never dereferenced, false.
      {kCombAnd, &on, nullptr, false}, {kCombOr, nullptr, &on, false}, {kCombXor, &on, nullptr, false},
      {kCombNot, nullptr, &on, false}, {kCombNot, nullptr, nullptr, false},
      {7, &on, &on, false},  // unknown operation
  };
  for (const Case& c : cases) {
    ZQM_EventComb comb;
    comb.operation = c.operation;
    comb.firstOperand = c.a;
    comb.secondOperand = c.b;
    EXPECT_EQ(ComputeCombinationFormula(comb), c.result)
        << "operation " << c.operation << " a " << (c.a == &on) << " b " << (c.b == &on);
  }
}

TEST(CombinationEvent, NestedCombinationIsRecomputedNotRead) {
  ActiveEvent on(true), off(false);
  ZQM_EventComb inner;  // on OR off = true, though its stored result says false
  inner.operation = kCombOr;
  inner.firstOperand = &on;
  inner.secondOperand = &off;
  inner.live.active = false;
  ZQM_EventComb outer;
  outer.operation = kCombAnd;
  outer.firstOperand = &inner;
  outer.secondOperand = &on;
  EXPECT_TRUE(ComputeCombinationFormula(outer));
  inner.secondOperand = nullptr;  // incomplete inner combination counts as false
  EXPECT_FALSE(ComputeCombinationFormula(outer));
  outer.operation = kCombNot;
  EXPECT_TRUE(ComputeCombinationFormula(outer));
}

TEST(CombinationEvent, EvaluationHappensWithoutThresholdAndLeavesIncompleteAlone) {
  ActiveEvent a(true);
  ZQM_EventComb comb;
  comb.operation = kCombNot;
  comb.firstOperand = &a;
  comb.bitNumber = 9;
  comb.signalType = kSignalLevelRestingInactive;
  FakeOutputLines lines;
  EvaluateCombinationEvent(comb, Frame(1.0, &lines));
  EXPECT_FALSE(comb.live.active);
  a.live.active = false;
  EvaluateCombinationEvent(comb, Frame(1.04, &lines));  // first frame true: happens
  EXPECT_TRUE(comb.live.active);
  EXPECT_EQ(comb.live.occurrences, 1);
  EXPECT_EQ(lines.writes, std::vector<std::string>{"+9"});

  comb.firstOperand = nullptr;  // incomplete: not active, its line back to rest
  EvaluateCombinationEvent(comb, Frame(1.08, &lines));
  EXPECT_FALSE(comb.live.active);
  EXPECT_EQ(comb.live.occurrences, 1);
  EXPECT_EQ(lines.writes, (std::vector<std::string>{"+9", "-9"}));
  EvaluateCombinationEvent(comb, Frame(1.12, &lines));  // and nothing more
  EXPECT_EQ(lines.writes.size(), 2u);
}

TEST(CombinationEvent, CycleIsRefusedAndEvaluationStops) {
  ZQM_EventRegistry reg;
  ZQM_EventComb* c0 = reg.AddGlobalCombinationEvent();
  ZQM_EventComb* c1 = reg.AddGlobalCombinationEvent();
  ZQM_EventComb* c2 = reg.AddGlobalCombinationEvent();
  ASSERT_TRUE(reg.SetCombinationOperand(-1, 0, 0, 1, -1));   // c0 <- c1
  ASSERT_TRUE(reg.SetCombinationOperand(-1, 1, 0, 2, -1));   // c1 <- c2
  EXPECT_FALSE(reg.SetCombinationOperand(-1, 2, 1, 0, -1));  // c2 <- c0 would close the loop
  EXPECT_FALSE(reg.SetCombinationOperand(-1, 2, 0, 2, -1));  // itself
  EXPECT_EQ(c2->ev1N, -1);
  EXPECT_EQ(c2->ev2N, -1);
  EXPECT_EQ(c2->secondOperand, nullptr);
  EXPECT_TRUE(reg.SetCombinationOperand(-1, 2, 0, 5, -1));  // names nothing: kept, null operand
  EXPECT_EQ(c2->ev1N, 5);
  EXPECT_EQ(c2->firstOperand, nullptr);
  EXPECT_FALSE(reg.SetCombinationOperand(-1, 3, 0, 0, -1));  // no such combination

  // A loop that got in some other way (for example a settings file) still
  // ends: the combination met again counts as false, so whichever the
  // ring is entered at, it reads NOT NOT NOT false.
  c0->operation = kCombNot;
  c1->operation = kCombNot;
  c2->operation = kCombNot;
  c2->firstOperand = c0;
  EXPECT_TRUE(ComputeCombinationFormula(*c0));
  EXPECT_TRUE(ComputeCombinationFormula(*c1));
  EXPECT_TRUE(ComputeCombinationFormula(*c2));
  EvaluateCombinationEvent(*c0, Frame(1.0));
  EXPECT_TRUE(WouldMakeCombinationCycle(*c0, c1));
}

TEST(CombinationEvent, CycleThroughEitherOperandIsRefused) {
  // Every way of linking c0 <- c1 <- c2 through first or second operands;
  // c2 <- c0 through either operand would close the ring.
  for (int mask = 0; mask < 8; ++mask) {
    const int first = mask & 1, second = (mask >> 1) & 1, closing = (mask >> 2) & 1;
    SCOPED_TRACE(::testing::Message() << "operands " << first << second << closing);
    ZQM_EventRegistry reg;
    ZQM_EventComb* c0 = reg.AddGlobalCombinationEvent();
    reg.AddGlobalCombinationEvent();
    ZQM_EventComb* c2 = reg.AddGlobalCombinationEvent();
    ASSERT_TRUE(reg.SetCombinationOperand(-1, 0, first, 1, -1));    // c0 <- c1
    ASSERT_TRUE(reg.SetCombinationOperand(-1, 1, second, 2, -1));   // c1 <- c2
    EXPECT_FALSE(reg.SetCombinationOperand(-1, 2, closing, 0, -1));  // c2 <- c0
    EXPECT_EQ(closing ? c2->secondOperand : c2->firstOperand, nullptr);
    EXPECT_FALSE(WouldMakeCombinationCycle(*c2, nullptr));
    // The other way round is no ring: c1 may also read c2 through its other operand.
    EXPECT_TRUE(reg.SetCombinationOperand(-1, 1, 1 - second, 2, -1));
    EXPECT_TRUE(WouldMakeCombinationCycle(*c2, c0));
  }
}

TEST(GlobalCombinations, NumberingAndNamesWithGaps) {
  ZQM_EventRegistry reg;
  ZQM_EventComb* first = reg.AddGlobalCombinationEvent();
  EXPECT_EQ(first->number, 0);
  EXPECT_EQ(first->name, "Comb. 1");
  EXPECT_EQ(first->shortName, "EC1");
  EXPECT_EQ(first->kind, kEventKindCombination);
  EXPECT_EQ(first->color, 0x00FF00u);
  reg.AddGlobalCombinationEvent();
  ASSERT_TRUE(reg.DeleteGlobalCombinationEvent(0, nullptr));
  ASSERT_EQ(reg.GetGlobalCombinationEventCount(), 1);
  EXPECT_EQ(reg.GetGlobalCombinationEvent(0)->number, 1);
  EXPECT_EQ(reg.GetGlobalCombinationEvent(0)->name, "Comb. 2");
  ZQM_EventComb* next = reg.AddGlobalCombinationEvent();
  EXPECT_EQ(next->number, 2);
  EXPECT_EQ(next->name, "Comb. 3");
  EXPECT_EQ(next->shortName, "EC3");
  EXPECT_FALSE(reg.DeleteGlobalCombinationEvent(5, nullptr));
  reg.DeleteAllGlobalCombinationEvents();
  EXPECT_EQ(reg.GetGlobalCombinationEventCount(), 0);
}

// Three sources' lists attached to a registry, with gaps in every numbering.
class RegistryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int s = 0; s < 2; ++s) {
      sources[s] = std::make_unique<ZQM_SourceEvents>(s);
      ASSERT_TRUE(reg.AttachSource(sources[s].get()));
      // Tracking events numbered 0, 2, 3 (1 was deleted).
      for (int i = 0; i < 4; ++i)
        sources[s]->AddTrackEvent(2);
      sources[s]->trackEvents.erase(sources[s]->trackEvents.begin() + 1);
    }
    // Global combinations numbered 0, 2, 3.
    for (int i = 0; i < 4; ++i)
      reg.AddGlobalCombinationEvent();
    reg.DeleteGlobalCombinationEvent(1, nullptr);
  }
  ZQM_TrackEvent* Track(int s, int number) {
    return sources[s]->GetTrackEvent(sources[s]->FindTrackEvent(number));
  }
  ZQM_EventRegistry reg;
  std::unique_ptr<ZQM_SourceEvents> sources[2];
  FakeOutputLines lines;
};

TEST_F(RegistryFixture, OperandsResolveByNumberAcrossGaps) {
  ASSERT_TRUE(reg.SetCombinationOperand(-1, 0, 0, 3, 1));   // source 1, event number 3 (position 2)
  ASSERT_TRUE(reg.SetCombinationOperand(-1, 0, 1, 3, -1));  // global combination number 3 (position 2)
  const ZQM_EventComb* c = reg.GetGlobalCombinationEvent(0);
  EXPECT_EQ(c->firstOperand, Track(1, 3));
  EXPECT_EQ(c->secondOperand, reg.GetGlobalCombinationEvent(2));
  ASSERT_TRUE(reg.SetCombinationOperand(-1, 0, 0, 1, 0));  // number 1 was deleted
  EXPECT_EQ(c->firstOperand, nullptr);
  ASSERT_TRUE(reg.SetCombinationOperand(-1, 0, 0, 0, 5));  // no source 5
  EXPECT_EQ(c->firstOperand, nullptr);
}

TEST_F(RegistryFixture, DeletingATrackingEventClearsEveryReference) {
  // Global combination 0 and a per-source combination of source 0 name
  // source 0's event 2; other operands name events 3 of both sources.
  ASSERT_TRUE(reg.SetCombinationOperand(-1, 0, 0, 2, 0));
  ASSERT_TRUE(reg.SetCombinationOperand(-1, 0, 1, 3, 0));
  ZQM_EventComb* local = sources[0]->AddCombinationEvent();
  EXPECT_EQ(local->name, "Comb 1.1");
  EXPECT_EQ(local->shortName, "EC1.1");
  ASSERT_TRUE(reg.SetCombinationOperand(0, 0, 0, 2, 0));
  ASSERT_TRUE(reg.SetCombinationOperand(0, 0, 1, 2, 1));  // same number, other source
  Track(0, 2)->bitNumber = 4;

  ASSERT_TRUE(reg.DeleteTrackEvent(0, 1, &lines));  // position 1 = number 2
  const ZQM_EventComb* g = reg.GetGlobalCombinationEvent(0);
  EXPECT_EQ(g->ev1N, -1);
  EXPECT_EQ(g->ev1ViewN, -1);
  EXPECT_EQ(g->firstOperand, nullptr);
  // The later event keeps its number and so stays named (no shifted index).
  EXPECT_EQ(g->ev2N, 3);
  EXPECT_EQ(g->ev2ViewN, 0);
  EXPECT_EQ(g->secondOperand, Track(0, 3));
  EXPECT_EQ(local->ev1N, -1);
  EXPECT_EQ(local->firstOperand, nullptr);
  EXPECT_EQ(local->ev2N, 2);
  EXPECT_EQ(local->ev2ViewN, 1);
  EXPECT_EQ(local->secondOperand, Track(1, 2));
  // The event's line is released.
  EXPECT_EQ(lines.writes, std::vector<std::string>{"-4"});
  EXPECT_EQ(lines.cleared, std::vector<int>{4});
  EXPECT_FALSE(reg.DeleteTrackEvent(0, 7, &lines));
  EXPECT_FALSE(reg.DeleteTrackEvent(6, 0, &lines));
}

TEST_F(RegistryFixture, DeletingACombinationClearsReferencesInItsListOnly) {
  // Global 0 <- global number 2; global 3 <- global number 3? not allowed
  // (itself); global 3 <- global number 2 and source 0's event 2.
  ASSERT_TRUE(reg.SetCombinationOperand(-1, 0, 0, 2, -1));
  ASSERT_TRUE(reg.SetCombinationOperand(-1, 2, 0, 2, -1));
  ASSERT_TRUE(reg.SetCombinationOperand(-1, 2, 1, 2, 0));
  sources[0]->AddCombinationEvent();
  sources[0]->AddCombinationEvent();
  ASSERT_TRUE(reg.SetCombinationOperand(0, 1, 0, 2, -1));  // source 0's combination number... 2 does not exist
  ASSERT_TRUE(reg.SetCombinationOperand(0, 1, 1, 0, -1));  // source 0's combination number 0
  reg.GetGlobalCombinationEvent(1)->bitNumber = 17;

  ASSERT_TRUE(reg.DeleteGlobalCombinationEvent(1, &lines));  // number 2
  ASSERT_EQ(reg.GetGlobalCombinationEventCount(), 2);
  const ZQM_EventComb* g0 = reg.GetGlobalCombinationEvent(0);
  const ZQM_EventComb* g3 = reg.GetGlobalCombinationEvent(1);
  EXPECT_EQ(g3->number, 3);
  EXPECT_EQ(g0->ev1N, -1);
  EXPECT_EQ(g0->firstOperand, nullptr);
  EXPECT_EQ(g3->ev1N, -1);
  EXPECT_EQ(g3->ev2N, 2);  // a tracking event of source 0 is not a combination
  EXPECT_EQ(g3->ev2ViewN, 0);
  EXPECT_EQ(g3->secondOperand, Track(0, 2));
  // Per-source combinations that happen to use number 2 are left alone.
  const ZQM_EventComb* local1 = sources[0]->GetCombinationEvent(1);
  EXPECT_EQ(local1->ev1N, 2);
  EXPECT_EQ(lines.writes, std::vector<std::string>{"-17"});
  EXPECT_EQ(lines.cleared, std::vector<int>{17});

  // Deleting a per-source combination fixes up its own list.
  ASSERT_TRUE(reg.DeleteCombinationEvent(0, 0, &lines));
  EXPECT_EQ(local1->ev2N, -1);
  EXPECT_EQ(local1->secondOperand, nullptr);
}

TEST_F(RegistryFixture, NotWithDeletedOperandEvaluatesSafely) {
  ASSERT_TRUE(reg.SetCombinationOperand(-1, 0, 0, 0, 1));
  ZQM_EventComb* c = reg.GetGlobalCombinationEvent(0);
  c->operation = kCombNot;
  EXPECT_TRUE(ComputeCombinationFormula(*c));
  ASSERT_TRUE(reg.DeleteTrackEvent(1, 0, nullptr));
  EXPECT_EQ(c->firstOperand, nullptr);
  EXPECT_FALSE(ComputeCombinationFormula(*c));
  EvaluateCombinationEvent(*c, Frame(2.0));
  EXPECT_FALSE(c->live.active);
}

TEST_F(RegistryFixture, DetachingASourceNullsItsOperands) {
  ASSERT_TRUE(reg.SetCombinationOperand(-1, 0, 0, 0, 1));
  reg.DetachSource(1);
  const ZQM_EventComb* c = reg.GetGlobalCombinationEvent(0);
  EXPECT_EQ(c->firstOperand, nullptr);
  EXPECT_EQ(c->ev1N, 0);  // the pair is kept for when the source comes back
  reg.AttachSource(sources[1].get());
  EXPECT_EQ(c->firstOperand, Track(1, 0));
}

TEST_F(RegistryFixture, DeletingSequencesAndZonesClearsTheirReferences) {
  ZQM_SourceEvents& s = *sources[0];
  s.AddZoneSequence();
  s.AddZoneSequence();
  s.AddZoneSequence();
  s.zoneSequences.erase(s.zoneSequences.begin());  // numbers 1, 2
  ZQM_TrackEvent* onSeq = Track(0, 0);
  onSeq->target = kTargetZoneSequence;
  onSeq->targetIndex = 2;
  ZQM_TrackEvent* onZone = Track(0, 2);
  onZone->target = kTargetZone;
  onZone->targetIndex = 2;  // zone number 2, not sequence 2
  onZone->ledHeadZone = 5;
  onZone->markerHeadZone = 5;
  ZQM_TrackEventAnal* anal = s.AddAnalysisEvent(2);
  anal->target = kTargetZoneSequence;
  anal->targetIndex = 2;

  ASSERT_TRUE(reg.DeleteZoneSequence(0, 1));  // number 2
  EXPECT_EQ(onSeq->targetIndex, -1);
  EXPECT_EQ(anal->targetIndex, -1);
  EXPECT_EQ(onZone->targetIndex, 2);
  EXPECT_FALSE(reg.DeleteZoneSequence(0, 3));

  sources[1]->GetTrackEvent(0)->targetIndex = 5;  // zone 5 of the other source
  ASSERT_TRUE(s.AddZoneSequenceStep(0));
  ASSERT_TRUE(s.AddZoneSequenceStep(0));
  ASSERT_TRUE(s.AddZoneSequenceStep(0));
  EXPECT_EQ(s.GetZoneSeq(0)->steps, (std::vector<int32_t>{-1, -1, -1}));
  s.SetZoneSeqZone(0, 0, 5);
  s.SetZoneSeqZone(0, 1, 2);
  s.SetZoneSeqZone(0, 2, 5);
  EXPECT_FALSE(s.SetZoneSeqZone(0, 3, 5));
  reg.ShiftZoneReferencesAfterDelete(0, 5);
  EXPECT_EQ(s.GetZoneSeq(0)->steps, (std::vector<int32_t>{-1, 2, -1}));
  EXPECT_EQ(onZone->ledHeadZone, -1);
  EXPECT_EQ(onZone->markerHeadZone, -1);
  EXPECT_EQ(onZone->targetIndex, 2);
  reg.ShiftZoneReferencesAfterDelete(0, 2);
  EXPECT_EQ(onZone->targetIndex, -1);
  EXPECT_EQ(s.GetZoneSeq(0)->steps, (std::vector<int32_t>{-1, -1, -1}));
  // The other source is untouched.
  EXPECT_EQ(sources[1]->GetTrackEvent(0)->targetIndex, 5);
  EXPECT_TRUE(s.DeleteZoneSeqStep(0, 1));
  EXPECT_EQ(s.GetZoneSeq(0)->steps.size(), 2u);
  EXPECT_FALSE(s.DeleteZoneSeqStep(0, 2));
}

TEST(GlobalCombinations, ResetOutputs) {
  ZQM_EventRegistry reg;
  FakeOutputLines lines;
  reg.ResetCombinationEventOutputs(&lines);
  EXPECT_EQ(lines.writes, std::vector<std::string>{"reset"});  // empty list: only the lines
  ZQM_EventComb* a = reg.AddGlobalCombinationEvent();
  ZQM_EventComb* b = reg.AddGlobalCombinationEvent();
  a->bitNumber = 13;
  a->live.active = true;
  a->pulseTimer = 0.2;
  b->live.occurrences = 4;
  b->statisticsActiveMark = true;
  lines.writes.clear();
  reg.ResetCombinationEventOutputs(&lines);
  EXPECT_EQ(lines.writes, (std::vector<std::string>{"reset", "-13"}));
  EXPECT_FALSE(a->live.active);
  EXPECT_EQ(a->pulseTimer, -1.0);
  EXPECT_EQ(b->live.occurrences, 0);
  EXPECT_FALSE(b->statisticsActiveMark);
  a->live.active = true;
  lines.writes.clear();
  reg.ResetCombinationEventOutput(0, &lines);
  EXPECT_EQ(lines.writes, std::vector<std::string>{"-13"});
  EXPECT_FALSE(a->live.active);
}

TEST(InputEvents, NumberingNamesAndLines) {
  ZQM_EventRegistry reg;
  ZQM_InputEvent* first = reg.AddInputEvent();
  EXPECT_EQ(first->number, 0);
  EXPECT_EQ(first->name, "Input Event 1");
  EXPECT_EQ(first->shortName, "IE1");
  EXPECT_EQ(first->bitNumber, -1);
  EXPECT_EQ(first->kind, kEventKindInput);
  EXPECT_FALSE(first->animation);
  EXPECT_TRUE(reg.IsInputLineUsed(-1));  // an event without a line
  first->bitNumber = 14;
  EXPECT_FALSE(reg.IsInputLineUsed(-1));
  EXPECT_TRUE(reg.IsInputLineUsed(14));
  reg.AddInputEvent()->bitNumber = 20;
  reg.AddInputEvent();
  ASSERT_TRUE(reg.DeleteInputEvent(1));
  EXPECT_EQ(reg.GetInputEvent(1)->number, 2);  // no renumbering
  EXPECT_FALSE(reg.IsInputLineUsed(20));
  EXPECT_EQ(reg.AddInputEvent()->number, 3);
  EXPECT_FALSE(reg.DeleteInputEvent(-1));
  reg.DeleteAllInputEvents();
  EXPECT_EQ(reg.GetInputEventCount(), 0);
}

TEST_F(RegistryFixture, DeletingWholeListsFixesUpReferences) {
  ASSERT_TRUE(reg.SetCombinationOperand(-1, 0, 0, 3, 0));
  ASSERT_TRUE(reg.SetCombinationOperand(-1, 0, 1, 3, 1));
  sources[0]->AddAnalysisEvent(0);
  Track(0, 0)->bitNumber = 2;
  Track(0, 3)->bitNumber = 8;
  reg.DeleteAllTrackAndAnalysisEvents(0, &lines);
  EXPECT_EQ(sources[0]->GetTrackEventCount(), 0);
  EXPECT_EQ(sources[0]->GetAnalEventCount(), 0);
  const ZQM_EventComb* c = reg.GetGlobalCombinationEvent(0);
  EXPECT_EQ(c->ev1N, -1);
  EXPECT_EQ(c->firstOperand, nullptr);
  EXPECT_EQ(c->secondOperand, Track(1, 3));
  EXPECT_EQ(lines.writes, (std::vector<std::string>{"-8", "-2"}));  // last first

  ZQM_TrackEvent* onSeq = Track(1, 0);
  sources[1]->AddZoneSequence();
  sources[1]->AddZoneSequence();
  onSeq->target = kTargetZoneSequence;
  onSeq->targetIndex = 1;
  reg.DeleteAllZoneSequences(1);
  EXPECT_EQ(sources[1]->GetZoneSeqCount(), 0);
  EXPECT_EQ(onSeq->targetIndex, -1);
}
