// The analysis-parameters and excluded-sessions files: their bytes, what
// reading them applies, and damaged files that must change nothing.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstring>

#include "analysis/AnalysisSelectionFiles.h"
#include "analysis/ZQM_AnalElem.h"
#include "experiments/ZQM_Experiment.h"

namespace {

// Converts whole 32-bit words in the machine's own byte order. A tail of one to three bytes is
// dropped, so 11 bytes give two numbers; a test that cares about the exact length has to check the
// byte size as well.
std::vector<int32_t> Ints(const std::vector<uint8_t>& b) {
  std::vector<int32_t> v(b.size() / 4);
  std::memcpy(v.data(), b.data(), v.size() * 4);
  return v;
}
std::vector<uint8_t> Bytes(const std::vector<int32_t>& v) {
  std::vector<uint8_t> b(v.size() * 4);
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

// Every flag of every element, with the object selection.
std::vector<int32_t> State(const ZQM_AnalElemList& l) {
  // Each element adds four numbers and then one per slot, so two lists compare equal only if their
  // element order, targets and flags agree.
  std::vector<int32_t> v;
  for (int32_t i = 0; i < l.Count(); ++i) {
    const ZQM_AnalElemBasic& e = *l.At(i);
    v.insert(v.end(), {e.useAveragedCG, e.ledIndex, e.markerIndex, e.TargetIndex()});
    for (int32_t k = 0; k < e.SlotCount(); ++k) v.push_back(e.IsSlotSelected(k));
  }
  return v;
}

}  // namespace

// The file starts with the element count and the three selection values. Each entry then has its
// position and a code, an index for zones and sequences but not for the global element, and one
// word per flag.
TEST(AnalysisParametersFile, WritesTheListAndReadsItBack) {
  ZQM_AnalElemList l;
  l.Rebuild(true, 1, 1);
  l.Global()->SetSlotSelected(1, false);
  l.At(1)->SetSlotSelected(3, false);
  l.SetObjectSelection(false, 1, -1);
  const auto bytes = EncodeAnalysisParameters(l, true);
  EXPECT_EQ(Ints(bytes), (std::vector<int32_t>{3, 0, 1, -1,                //
                                               0, 0, 1, 0, 1,              // global: 1, 0, 1
                                               1, 1, 0, 1, 1, 1, 0, 1,     // zone 0: entries off
                                               2, 1, 0, 1, 1, 1, 1, 1}));  // sequence 0
  // Four header words, five for the global entry and eight for each of the other two make 25
  // words, or 100 bytes.
  EXPECT_EQ(bytes.size(), 16u + 20 + 32 + 32);
  ZQM_AnalElemList back;
  // Reading sets flags in a list that already has its elements, so the target is first rebuilt
  // with the same zone and sequence counts.
  back.Rebuild(true, 1, 1);
  ASSERT_TRUE(DecodeAnalysisParameters(bytes, back, 1, 1));
  EXPECT_EQ(State(back), State(l));
  EXPECT_EQ(Ints(EncodeAnalysisParameters(l, false)), std::vector<int32_t>{0});
}

// Each measure of each element, the last one included, comes back as it was
// written: one measure switched off at a time.
TEST(AnalysisParametersFile, EveryMeasureOfEveryElementComesBack) {
  // Serves only as the bounds of the loops; each round builds its own pair of lists.
  ZQM_AnalElemList shape;
  shape.Rebuild(true, 2, 2);
  for (int32_t i = 0; i < shape.Count(); ++i)
    for (int32_t k = 0; k < shape.At(i)->SlotCount(); ++k) {
      SCOPED_TRACE(testing::Message() << "element " << i << ", measure " << k);
      ZQM_AnalElemList l;
      l.Rebuild(true, 2, 2);
      l.At(i)->SetSlotSelected(k, false);
      ZQM_AnalElemList back;
      back.Rebuild(true, 2, 2);
      ASSERT_TRUE(DecodeAnalysisParameters(EncodeAnalysisParameters(l, true), back, 2, 2));
      // Comparing states alone would also pass if switching the slot off had no effect on either
      // list, so the flag is checked directly too.
      EXPECT_FALSE(back.At(i)->IsSlotSelected(k));
      EXPECT_EQ(State(back), State(l));
    }
}

TEST(AnalysisParametersFile, FilesThatDoNotFitChangeNothing) {
  ZQM_AnalElemList three;
  three.Rebuild(true, 2, 0);
  // A rebuilt list has its flags on. With slot 0 off in every entry, an entry applied before the
  // file is refused would show up in the state.
  for (int i = 0; i < three.Count(); ++i) three.At(i)->SetSlotSelected(0, false);
  const auto good = EncodeAnalysisParameters(three, true);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t zones;
  };
  // Drops exactly one word, the last flag, so the earlier entries are still complete and could be
  // applied by a reader that checks too late.
  auto cut = good;
  cut.resize(cut.size() - 4);
  auto longer = good;
  longer.insert(longer.end(), {0, 0, 0, 0});
  // Read with a zone count of 4, so its zone indices are valid and what does not fit is its five
  // elements against a list of three.
  ZQM_AnalElemList five;
  five.Rebuild(true, 4, 0);
  const std::vector<Case> cases = {
      {"cut short", cut, 2},
      {"bytes past its entries", longer, 2},
      {"written for five elements", EncodeAnalysisParameters(five, true), 4},
      {"empty", {}, 2},
      {"E = 0", Bytes({0}), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZQM_AnalElemList l;
    l.Rebuild(true, 2, 0);
    const auto before = State(l);
    EXPECT_FALSE(DecodeAnalysisParameters(c.bytes, l, c.zones, 0));
    EXPECT_EQ(State(l), before);
  }
}

// Unlike a wrong length, a misplaced entry does not make the reading fail: the call returns true,
// earlier entries stay applied and the bad one is skipped.
TEST(AnalysisParametersFile, AnEntryOutOfPlaceEndsTheReading) {
  struct Case {
    const char* what;
    std::vector<int32_t> zone1Entry;  // position, code, index, 5 flags
    int32_t zoneCount;
    bool zone1Applied;
  };
  const std::vector<Case> cases = {
      {"in place", {2, 1, 1, 0, 0, 0, 0, 0}, 2, true},
      {"position 0 with a zone code", {0, 1, 1, 0, 0, 0, 0, 0}, 2, false},
      {"position past the list", {7, 1, 1, 0, 0, 0, 0, 0}, 2, false},
      {"a zone the first source does not have", {2, 1, 5, 0, 0, 0, 0, 0}, 2, false},
      {"the zone index equal to the zone count", {2, 1, 2, 0, 0, 0, 0, 0}, 2, false},
      {"a negative zone index", {2, 1, -1, 0, 0, 0, 0, 0}, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Header, global entry and zone 0 entry with their flags off: 4 + 5 + 8 words. The case adds
    // eight more, which gives the length expected for three elements.
    std::vector<int32_t> v = {3, 1, -1, -1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0};
    v.insert(v.end(), c.zone1Entry.begin(), c.zone1Entry.end());
    ZQM_AnalElemList l;
    l.Rebuild(true, 2, 0);
    ASSERT_TRUE(DecodeAnalysisParameters(Bytes(v), l, c.zoneCount, 0));
    EXPECT_FALSE(l.Global()->IsSlotSelected(0));  // entries before it are applied
    EXPECT_FALSE(l.At(1)->IsSlotSelected(0));
    EXPECT_EQ(l.At(2)->IsSlotSelected(0), !c.zone1Applied);
    // The index in the file is not copied into the element: position 2 keeps zone 1 even when the
    // entry says 5.
    EXPECT_EQ(l.At(2)->TargetIndex(), 1);
  }
}

TEST(ExcludedSessionsFile, WritesNumbersAndClearsExactlyThose) {
  ZQM_Experiment e;
  for (int i = 0; i < 6; ++i) {
    e.sessions.push_back(std::make_unique<ZQM_Trial>());
    // Number and position are equal here, which lets the loop below look up cleared numbers by
    // position.
    e.sessions.back()->number = i;
  }
  e.sessions[2]->includedInAnalysis = 0;
  e.sessions[5]->includedInAnalysis = 0;
  QTemporaryDir dir;
  const std::string path = dir.filePath("x.tves").toStdString();
  ASSERT_TRUE(WriteExcludedSessions(path, &e));
  const auto bytes = EncodeExcludedSessions(&e);
  EXPECT_EQ(Ints(bytes), (std::vector<int32_t>{2, 2, 5}));
  EXPECT_EQ(bytes.size(), 12u);
  EXPECT_TRUE(EncodeExcludedSessions(nullptr).empty());

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<int> cleared;
  };
  // Removes a single byte, leaving 11, so the count of 2 promises more than is there and not even
  // the complete number 2 is applied.
  auto cut = Bytes({2, 2, 5});
  cut.pop_back();
  const std::vector<Case> cases = {
      {"the written file", bytes, {2, 5}},
      {"numbers in any order", Bytes({2, 5, 2}), {2, 5}},
      {"a number of no session", Bytes({1, 9}), {}},
      {"cut short", cut, {}},
      {"bytes past its numbers", Bytes({1, 2, 5}), {}},
      {"a negative count", Bytes({-1}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts back what the previous case cleared, so each case is judged on its own bytes.
    for (auto& s : e.sessions) s->includedInAnalysis = 1;
    DecodeExcludedSessions(c.bytes, &e);
    for (int i = 0; i < 6; ++i) {
      const bool cleared = std::find(c.cleared.begin(), c.cleared.end(), i) != c.cleared.end();
      EXPECT_EQ(e.sessions[size_t(i)]->includedInAnalysis, cleared ? 0 : 1) << i;
    }
  }
  // Sessions 2 and 5 must be included again before the reading, or the zeros below could be left
  // over from earlier steps.
  for (auto& s : e.sessions) s->includedInAnalysis = 1;
  ASSERT_TRUE(ReadExcludedSessions(path, &e));
  EXPECT_EQ(e.sessions[2]->includedInAnalysis, 0);
  EXPECT_EQ(e.sessions[5]->includedInAnalysis, 0);
  EXPECT_EQ(e.sessions[3]->includedInAnalysis, 1);
}
