// The analysis-element list: its make-up from the first source, where new
// elements go, and how removals follow the arena's renumbering.
#include <gtest/gtest.h>

#include "analysis/AnalysisSettingsBridge.h"
#include "analysis/ZQM_AnalElem.h"

namespace {

// "G", "Z<i>", "S<i>" per element.
std::vector<std::string> Shape(const ZQM_AnalElemList& l) {
  // Flattening the list to strings lets a single vector comparison check kind, target index and
  // order together.
  std::vector<std::string> v;
  for (int32_t i = 0; i < l.Count(); ++i) {
    const ZQM_AnalElemBasic& e = *l.At(i);
    // The + binds tighter than the outer ?:, so the index is appended to "Z" and "S" but not to
    // "G".
    v.push_back(e.kind == kAnalElemGlobal ? "G" : (e.kind == kAnalElemZone ? "Z" : "S") + std::to_string(e.TargetIndex()));
  }
  return v;
}

}  // namespace

TEST(AnalysisElements, RebuildAddAndRemove) {
  using V = std::vector<std::string>;
  struct Case {
    const char* what;
    std::function<void(ZQM_AnalElemList&)> act;
    V expected;
  };
  const std::vector<Case> cases = {
      {"no arena: the global element alone", [](auto& l) { l.Rebuild(false, 3, 2); }, V{"G"}},
      {"zones, then sequences", [](auto& l) { l.Rebuild(true, 3, 1); }, V{"G", "Z0", "Z1", "Z2", "S0"}},
      {"zone 3 goes before the sequence",
       [](auto& l) {
         // The list is G, Z0, Z1, Z2, S0 before the call. The new zone lands at position 4, right
         // after the last zone, and S0 moves to 5.
         l.Rebuild(true, 3, 1);
         l.AddZoneElement(3);
       },
       V{"G", "Z0", "Z1", "Z2", "Z3", "S0"}},
      {"with only the global element a zone is appended",
       [](auto& l) {
         l.Rebuild(false, 0, 0);
         l.AddZoneElement(0);
       },
       V{"G", "Z0"}},
      {"with no zone element a zone goes before the sequences",
       [](auto& l) {
         // There is no zone to follow here, so the new one takes position 1, straight after the
         // global element.
         l.Rebuild(true, 0, 2);
         l.AddZoneElement(0);
       },
       V{"G", "Z0", "S0", "S1"}},
      {"a sequence after the run of sequences",
       [](auto& l) {
         l.Rebuild(true, 1, 1);
         l.AddSequenceElement(1);
       },
       V{"G", "Z0", "S0", "S1"}},
      {"deleting zone 1 renumbers zone 2; sequences keep theirs",
       [](auto& l) {
         // Z1 leaves position 2 and the old Z2 becomes Z1. Zones and sequences are numbered apart,
         // so S1 stays S1.
         l.Rebuild(true, 3, 2);
         l.RemoveZoneElement(1);
       },
       V{"G", "Z0", "Z1", "S0", "S1"}},
      {"deleting sequence 0 renumbers sequence 1",
       [](auto& l) {
         l.Rebuild(true, 1, 2);
         l.RemoveSequenceElement(0);
       },
       V{"G", "Z0", "S0"}},
      {"deleting a zone that has no element changes nothing",
       [](auto& l) {
         l.Rebuild(true, 2, 0);
         l.RemoveZoneElement(5);
       },
       V{"G", "Z0", "Z1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh list, so no case depends on the one before it.
    ZQM_AnalElemList l;
    c.act(l);
    EXPECT_EQ(Shape(l), c.expected);
  }
}

TEST(AnalysisElements, QueriesAndDefaults) {
  ZQM_AnalElemList l;
  l.Rebuild(false, 0, 0);
  EXPECT_FALSE(l.HasZoneElement(0));
  EXPECT_FALSE(l.HasSequenceElement(0));
  EXPECT_EQ(l.FindZoneElement(0), nullptr);
  EXPECT_EQ(l.FindSequenceElementPosition(0), -1);
  l.Rebuild(true, 2, 1);
  // Positions count the global element at 0, so zone 1 is at 1 + 1 = 2 and sequence 0 at 1 + 2 =
  // 3.
  EXPECT_EQ(l.FindZoneElementPosition(1), 2);
  EXPECT_EQ(l.FindSequenceElementPosition(0), 3);
  // The global element's index is no zone's.
  EXPECT_EQ(l.FindZoneElementPosition(-1), -1);
  for (int32_t i = 0; i < l.Count(); ++i) {
    const ZQM_AnalElemBasic& e = *l.At(i);
    // Slot counts differ by kind (3 for the global element, 5 for a zone), so the loop asks each
    // element for its own.
    for (int32_t k = 0; k < e.SlotCount(); ++k) EXPECT_TRUE(e.IsSlotSelected(k));
    EXPECT_EQ(e.ledIndex, -1);
    EXPECT_EQ(e.markerIndex, -1);
  }
  EXPECT_EQ(l.At(0)->SlotCount(), 3);
  EXPECT_EQ(l.At(1)->SlotCount(), 5);
}

TEST(AnalysisElements, ChangesOfTheMakeUpAreTold) {
  ZQM_AnalElemList l;
  int told = 0;
  l.SetChangeListener([&] { ++told; });
  // Rebuild, the add and the first remove each tell the listener once, which makes the 3 expected
  // below.
  l.Rebuild(true, 2, 0);
  l.AddZoneElement(2);
  l.RemoveZoneElement(0);
  l.RemoveZoneElement(9);  // nothing removed
  l.At(1)->SetSlotSelected(0, false);  // a flag is no change of the make-up
  EXPECT_EQ(told, 3);
}

TEST(AnalysisElements, SettingsSeeAndSetTheListsElements) {
  ZQM_AnalElemList l;
  l.Rebuild(true, 2, 1);
  AnalysisSettingsApplication app(&l);
  EXPECT_EQ(app.GetAnalysisElementCount(), 4);
  // Position 2 of G, Z0, Z1, S0 is zone 1. The element is held by value, so the edits below reach
  // the list only through SetAnalysisElement.
  SettingsAnalysisElement e = app.GetAnalysisElement(2);
  EXPECT_EQ(e.kind, 1);
  EXPECT_EQ(e.zoneOrSequence, 1);
  EXPECT_TRUE(e.frequency);
  e.frequency = false;
  e.activeLed = 2;
  app.SetAnalysisElement(2, e);
  // Clearing `frequency` on the settings side shows up as computeEntries 0 in the list's element.
  EXPECT_EQ(l.FindZoneElement(1)->computeEntries, 0);
  EXPECT_EQ(l.At(2)->ledIndex, 2);
  EXPECT_FALSE(app.HasZoneElement(2));
  app.AddZoneElement(2);
  EXPECT_EQ(l.FindZoneElementPosition(2), 3);  // before the sequence
  EXPECT_TRUE(app.HasSequenceElement(0));
}
