/*
 * Tests how one source's lists number, name and colour what is added to them, and how items are
 * then found, renumbered and deleted. In the cases here a new item is numbered one above the last
 * one left, while the visible texts count source and item from one. Script stands in for the
 * colour draw, so redraws are repeatable.
 */
#include <gtest/gtest.h>

#include <deque>

#include "app/ZorvUtil.h"
#include "events/EventColors.h"
#include "events/ZQM_SourceEvents.h"

namespace {

// A colour draw that hands out the given colours in order.
ColorDrawFn Script(std::deque<uint32_t> colors) {
  // Copies of the returned lambda share this queue, so the draws go on in order even if the
  // function object is copied. A script needs at least as many colours as are drawn, since front()
  // on an empty deque is undefined.
  auto queue = std::make_shared<std::deque<uint32_t>>(std::move(colors));
  return [queue](uint8_t& r, uint8_t& g, uint8_t& b) {
    const uint32_t c = queue->front();
    queue->pop_front();
    r = ColorRefRed(c);
    g = ColorRefGreen(c);
    b = ColorRefBlue(c);
  };
}

}  // namespace

TEST(SourceEvents, TrackingEventsAreNumberedNamedAndSized) {
  ZQM_SourceEvents s(2);
  ZQM_TrackEvent* ev = s.AddTrackEvent(4, Script({MakeColorRef(10, 20, 30)}));
  EXPECT_EQ(ev->number, 0);
  EXPECT_EQ(ev->name, "Event 3.1");
  EXPECT_EQ(ev->shortName, "EV3.1");
  EXPECT_EQ(ev->color, MakeColorRef(10, 20, 30));
  EXPECT_EQ(ev->compute.zoneCount, 4);
  s.AddTrackEvent(4, Script({MakeColorRef(200, 0, 0)}));
  s.trackEvents.erase(s.trackEvents.begin());
  // Only number 1 is left, so numbering by count would give 1 twice. The new event gets 2, shown
  // as 3 in its name.
  ZQM_TrackEvent* third = s.AddTrackEvent(4, Script({MakeColorRef(50, 50, 50)}));
  EXPECT_EQ(third->number, 2);
  EXPECT_EQ(third->name, "Event 3.3");
  s.ResizeEventZoneTables(1);
  EXPECT_EQ(third->compute.zoneCount, 1);
  EXPECT_EQ(s.FindTrackEvent(2), 1);
  EXPECT_EQ(s.FindTrackEvent(0), -1);
  EXPECT_EQ(s.GetTrackEvent(5), nullptr);
}

TEST(SourceEvents, ColoursAreDrawnUntilDistinct) {
  struct Case {
    uint32_t draw;
    bool tooClose;
  } cases[] = {
      {MakeColorRef(105, 95, 100), true},   // within 5 in every channel
      {MakeColorRef(106, 100, 100), false},  // 6 apart in red
      {MakeColorRef(100, 100, 94), false},
      {MakeColorRef(100, 100, 100), true},
  };
  const uint32_t used = MakeColorRef(100, 100, 100);
  for (const Case& c : cases)
    EXPECT_EQ(IsColorTooClose(used, ColorRefRed(c.draw), ColorRefGreen(c.draw), ColorRefBlue(c.draw)), c.tooClose);

  ZQM_SourceEvents s(0);
  s.AddTrackEvent(0, Script({used}));
  // Against (100, 100, 100) the first draw differs by 3, 2 and 5 and the second not at all, so
  // both are rejected. The third is 6 away in red, and one channel is enough.
  ZQM_TrackEvent* ev =
      s.AddTrackEvent(0, Script({MakeColorRef(103, 98, 105), MakeColorRef(100, 100, 100), MakeColorRef(106, 100, 100)}));
  EXPECT_EQ(ev->color, MakeColorRef(106, 100, 100));
}

TEST(SourceEvents, NewZoneSequenceAfterGapWithLightenedFill) {
  ZQM_SourceEvents s(1);
  s.AddZoneSequence(Script({MakeColorRef(0, 0, 200)}));
  // Each script holds one colour and must be accepted at once, so blue rises in steps of 20, well
  // beyond the limit of 5.
  for (int i = 0; i < 3; ++i)
    s.AddZoneSequence(Script({MakeColorRef(0, 100, uint8_t(20 * i))}));
  s.zoneSequences.erase(s.zoneSequences.begin() + 1, s.zoneSequences.begin() + 3);  // numbers 0 and 3 left
  ASSERT_EQ(s.zoneSequences.back()->number, 3);

  // Pure red is drawn after one colour too close to sequence 0's.
  ZQM_ZoneSeq* seq = s.AddZoneSequence(Script({MakeColorRef(2, 3, 197), MakeColorRef(255, 0, 0)}));
  EXPECT_EQ(seq->number, 4);
  EXPECT_EQ(seq->name, "Sequence 2.5");
  EXPECT_EQ(seq->shortName, "SQ2.5");
  EXPECT_EQ(seq->label, "Sequence 5");
  EXPECT_TRUE(seq->outline);
  EXPECT_FALSE(seq->fill);
  EXPECT_TRUE(seq->steps.empty());
  EXPECT_EQ(seq->outlineColor.red, 255);
  EXPECT_EQ(seq->outlineColor.green, 0);
  EXPECT_EQ(seq->outlineColor.blue, 0);
  EXPECT_EQ(seq->outlineColor.alpha, 255);
  EXPECT_EQ(seq->fillColor.alpha, 255);
  int h = 0, l = 0, sat = 0;
  ColorRGBToHLS(MakeColorRef(255, 0, 0), h, l, sat);
  EXPECT_EQ(l, 120);
  // The fill keeps the outline's hue and saturation; only the lightness goes up, from 120 to 180.
  ColorRGBToHLS(MakeColorRef(seq->fillColor.red, seq->fillColor.green, seq->fillColor.blue), h, l, sat);
  EXPECT_EQ(l, 180);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(sat, 240);

  // A new number rebuilds the short name and the label, not the name.
  seq->name = "Left then right";
  // The first argument is a position, the second a number counted from zero, so 7 is shown as 8.
  // Position 3 is past the end of the three sequences left.
  ASSERT_TRUE(s.SetZoneSeqIndex(2, 7));
  EXPECT_EQ(seq->shortName, "SQ2.8");
  EXPECT_EQ(seq->label, "Sequence 8");
  EXPECT_EQ(seq->name, "Left then right");
  EXPECT_FALSE(s.SetZoneSeqIndex(3, 1));
}

TEST(SourceEvents, AnalysisEventsAndCombinations) {
  ZQM_SourceEvents s(0);
  ZQM_TrackEventAnal* a = s.AddAnalysisEvent(3);
  EXPECT_EQ(a->compute.zoneCount, 3);
  EXPECT_EQ(a->name, "Event 1.1");
  EXPECT_EQ(a->shortName, "EV1.1");
  EXPECT_EQ(a->color, 0x00FF00u);  // no colour is drawn
  EXPECT_EQ(s.AddAnalysisEvent(3)->number, 1);
  EXPECT_TRUE(s.DeleteAnalysisEvent(0));
  EXPECT_FALSE(s.DeleteAnalysisEvent(-1));
  EXPECT_EQ(s.GetAnalEventCount(), 1);
  ZQM_EventComb* c = s.AddCombinationEvent();
  EXPECT_EQ(c->name, "Comb 1.1");
  EXPECT_EQ(c->ev1N, -1);
  EXPECT_EQ(c->ev1ViewN, -1);
  EXPECT_EQ(c->operation, kCombAnd);
}
