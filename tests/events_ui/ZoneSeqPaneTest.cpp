// The sequences pane over three real engines: the refusals of its four
// commands, sequences and steps carried to the sources whose lists differ,
// step ids after a deletion and a step's zone carried by position.
#include <QTest>

#include "events_ui/EventPaneRig.h"
#include "events/ui/ZoneSeqPane.h"

using namespace evtest;
namespace Z = ZoneSeqItem;

namespace {

// Opens up to three sequence panes on the rig's engines, runs a command or edits an item in one
// pane, then checks the engines, the message boxes and the saves the rig recorded. Tests set up
// the engines directly through E(s) and act through S(s), mostly on pane 0, so whatever appears on
// sources 1 and 2 was carried there by the pane. Another pane shows such a change only if it was
// opened first. Grid items must be looked up again after a rebuild.
class ZoneSeqPaneTest : public EventPaneRig {
 protected:
  // Makes the pane of source s on first use and returns the same one afterwards. The vector may
  // grow and move its pointers, but the panes stay put, so references handed out earlier remain
  // valid.
  CZoneSeqPropWnd& S(int s) {
    while (int(seqWindows.size()) <= s) seqWindows.emplace_back();
    if (!seqWindows[size_t(s)]) {
      seqWindows[size_t(s)] = std::make_unique<CZoneSeqPropWnd>(nullptr, s);
      seqWindows[size_t(s)]->RebuildGrid();
    }
    return *seqWindows[size_t(s)];
  }
  // Selecting the item is followed by the grid's notification, sent by hand with the item's
  // address as its parameter. The ASSERT leaves only this helper, so after a null item the test
  // itself goes on.
  void Select(CZoneSeqPropWnd& w, CZQMPropertyGridItem* item) {
    ASSERT_NE(item, nullptr);
    item->Select();
    w.OnGridNotify(ZQMGridNotify::kSelectionChanged, reinterpret_cast<intptr_t>(item));
  }
  // Sequence `a` of source s with zones given by position.
  void Steps(int s, int a, std::vector<int> zones) {
    // Each step is appended first and its zone then set at position count - 1. A call on a
    // sequence that already has steps therefore extends it: {0} on one step sets the zone of step
    // 1.
    for (int z : zones) {
      E(s).AddZoneSequenceStep(a);
      E(s).SetZoneSeqZone(a, E(s).GetZoneSeqZoneCount(a) - 1, z);
    }
  }
  void TearDown() override {
    // The panes must go before the base class tears down the rig; as members they would otherwise
    // outlive it.
    seqWindows.clear();
    EventPaneRig::TearDown();
  }
  std::vector<std::unique_ptr<CZoneSeqPropWnd>> seqWindows;
};

TEST_F(ZoneSeqPaneTest, CommandRefusals) {
  for (int s = 0; s < 3; ++s) AddZone(s);
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::function<void(CZoneSeqPropWnd&)> run;
    const char* text;
  };
  // The cases build on each other and must keep this order: the sequence made by the first gets an
  // undefined step in the second, which the third needs as it is.
  const Case cases[] = {
      {"last sequence without steps", [this] { E(0).AddZoneSequence(); },
       [](CZoneSeqPropWnd& w) { w.OnAddSequence(); },
       "C948 Can't add new sequence since the previously added sequence contains no zones."},
      {"last step undefined", [this] { E(0).AddZoneSequenceStep(0); }, [](CZoneSeqPropWnd& w) { w.OnAddSequence(); },
       "C949 Can not add new sequence since the last zone in the previously added sequence is undefined."},
      {"add a step after an undefined one", [] {}, [](CZoneSeqPropWnd& w) { w.OnAddZone(); },
       "C952 Can not add new zone to the current sequence since the last zone in the sequence is undefined."},
      {"101st step",
       [this] {
         // Defining step 0 and adding 99 more gives exactly 100 steps, so the next add would be
         // the 101st.
         E(0).SetZoneSeqZone(0, 0, 0);
         Steps(0, 0, std::vector<int>(99, 0));
       },
       [](CZoneSeqPropWnd& w) { w.OnAddZone(); }, "C953 Sequence can not contain more than 100 zones."},
      {"no zones in the arena", [this] { E(0).DeleteArenaZone(0); }, [](CZoneSeqPropWnd& w) { w.OnAddZone(); },
       "C954 Can not add new zone to the current sequence since no zones are defined."},
  };
  for (const Case& c : cases) {
    c.prepare();
    // The preparation changed the engine behind the pane's back, so the grid is rebuilt before the
    // item is looked up and selected.
    S(0).RebuildGrid();
    Select(S(0), S(0).Item(0, 0, Z::kCategory));
    boxes.Clear();
    // Counted after the preparation, so that only a change made by the refused command itself
    // would show.
    const int sequences = E(0).GetZoneSeqCount(), steps = E(0).GetZoneSeqZoneCount(0);
    c.run(S(0));
    EXPECT_EQ(boxes.Texts(), QStringList{QString::fromLatin1(c.text)}) << c.what;
    EXPECT_EQ(E(0).GetZoneSeqCount(), sequences) << c.what;
    EXPECT_EQ(E(0).GetZoneSeqZoneCount(0), steps) << c.what;
  }
  // A hundred sequences are the most.
  while (E(1).GetZoneSeqCount() < 100) {
    E(1).AddZoneSequence();
    // The last sequence needs a step with a defined zone; otherwise C948 or C949 would be the
    // reason for the refusal instead of the limit.
    Steps(1, E(1).GetZoneSeqCount() - 1, {0});
  }
  boxes.Clear();
  S(1).OnAddSequence();
  EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("C950 The number of sequences can not exceed 100.")});
  // At the limit the command is also expected to be disabled, besides being refused when run.
  CZorvCmdUI ui;
  S(1).OnUpdateCommand(ZoneSeqCmd::kAddSequence, ui);
  EXPECT_FALSE(ui.enabled);
}

TEST_F(ZoneSeqPaneTest, AddedSequenceReachesSourcesWithFewerAndItsSectionsAreAppended) {
  // Opens the second pane before the command. The test never rebuilds it afterwards, so the Name
  // item found below shows that the pane followed by itself.
  S(1);
  S(0).OnAddSequence();
  for (int s = 0; s < 3; ++s) EXPECT_EQ(E(s).GetZoneSeqCount(), 1) << s;
  // Each gets its analysis event on the sequence.
  for (int s = 0; s < 3; ++s) EXPECT_EQ(E(s).FindAnalysisEventForSequence(E(s).GetZoneSeqIndex(0)), 0) << s;
  EXPECT_NE(S(1).Item(0, 0, Z::kName), nullptr);
  // One entry for three sources: the new sequence is reported once by its position, not once per
  // engine.
  EXPECT_EQ(appendedSequences, std::vector<int>{0});
}

TEST_F(ZoneSeqPaneTest, AStepReachesOnlySourcesWithFewerSteps) {
  for (int s = 0; s < 3; ++s) {
    AddZone(s);
    E(s).AddZoneSequence();
  }
  Steps(1, 0, {0});  // source 2 already has one step
  Select(S(0), S(0).Item(0, 0, Z::kCategory));
  S(1);
  // Source 0 goes from no step to one. Source 1 already has one and gets nothing, while source 2
  // has none and gets the step; adding without comparing would leave source 1 with two.
  S(0).OnAddZone();
  EXPECT_EQ(E(0).GetZoneSeqZoneCount(0), 1);
  EXPECT_EQ(E(1).GetZoneSeqZoneCount(0), 1);
  EXPECT_EQ(E(2).GetZoneSeqZoneCount(0), 1);
  EXPECT_EQ(E(1).GetZoneSeqZone(0, 0), 0);  // its own step kept
  EXPECT_EQ(S(0).Item(0, 0, Z::kZones)->GetValue(), QStringLiteral("1"));
  EXPECT_EQ(appendedSteps, (std::vector<std::pair<int, int>>{{0, 0}}));
}

TEST_F(ZoneSeqPaneTest, DeletingStepTwoOfFourRenumbersTheStepItems) {
  for (int s = 0; s < 3; ++s) {
    AddZone(s);
    AddZone(s);
    E(s).AddZoneSequence();
    Steps(s, 0, {0, 1, 0, 1});
  }
  // Step items are numbered from 1, since 0 stands for the sequence's own rows, while
  // GetSelectedStep counts from 0. Item 2 is therefore step 1.
  Select(S(0), S(0).Item(0, 2, Z::kStep));
  ASSERT_EQ(S(0).GetSelectedStep(), 1);
  S(0).OnDeleteZone();
  for (int s = 0; s < 3; ++s) EXPECT_EQ(E(s).GetZoneSeqZoneCount(0), 3) << s;
  // Four steps less one must leave items 1 to 3 without a gap, and no item 4.
  for (int k = 1; k <= 3; ++k) EXPECT_NE(S(0).Item(0, k, Z::kStep), nullptr) << k;
  EXPECT_EQ(S(0).Item(0, 4, Z::kStep), nullptr);
  EXPECT_EQ(S(0).Item(0, 0, Z::kZones)->GetValue(), QStringLiteral("3"));
  EXPECT_EQ(fullSaves, 1);
  // The Zones row deletes every step.
  Select(S(0), S(0).Item(0, 0, Z::kZones));
  QTest::keyRelease(S(0).GetGrid()->GetView(), Qt::Key_Delete);
  for (int s = 0; s < 3; ++s) EXPECT_EQ(E(s).GetZoneSeqZoneCount(0), 0) << s;
  EXPECT_EQ(S(0).Item(0, 0, Z::kZones)->GetValue(), QStringLiteral("0"));
}

TEST_F(ZoneSeqPaneTest, DeleteIsRefusedWhileAnEventOnAnySourceTestsTheSequence) {
  for (int s = 0; s < 3; ++s) {
    AddZone(s);
    E(s).AddZoneSequence();
    Steps(s, 0, {0});
    AddEvents(s, 1);
  }
  E(2).SetEventTarget(0, kTargetZoneSequence);
  // The event refers to the sequence by the value of GetZoneSeqIndex, not by its position in the
  // list.
  E(2).SetEventZoneSequence(0, E(2).GetZoneSeqIndex(0));
  Select(S(0), S(0).Item(0, 0, Z::kCategory));
  S(0).OnDeleteSequence();
  EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("C951 Can't delete selected sequence since it is used for "
                                                      "generation of tracking event(s). Modify the event(s) first.")});
  // The refusal covers all sources: although only source 2 has the event, the sequence must not
  // vanish from the other two.
  for (int s = 0; s < 3; ++s) EXPECT_EQ(E(s).GetZoneSeqCount(), 1) << s;
  // Changing the target is enough to release the sequence; the event's sequence setting is not
  // reset here.
  E(2).SetEventTarget(0, kTargetZone);
  S(0).OnDeleteSequence();
  for (int s = 0; s < 3; ++s) EXPECT_EQ(E(s).GetZoneSeqCount(), 0) << s;
  for (int s = 0; s < 3; ++s) EXPECT_EQ(E(s).GetAnalEventCount(), 0) << s;
  EXPECT_EQ(fullSaves, 1);
}

TEST_F(ZoneSeqPaneTest, AStepsZoneIsCarriedAndNamesAreChecked) {
  for (int s = 0; s < 3; ++s) {
    AddZone(s);
    AddZone(s);
    E(s).AddZoneSequence();
    // The second sequence only supplies a name that the first one may not take.
    E(s).AddZoneSequence();
    E(s).AddZoneSequenceStep(0);
  }
  E(2).DeleteArenaZone(1);  // source 3 has no second zone to take
  S(1);
  auto* step = dynamic_cast<CZQMCustomEnumItem*>(S(0).Item(0, 1, Z::kStep));
  ASSERT_NE(step, nullptr);
  // The number after the dot counts zones from 1, so "ZS1.2" selects zone position 1 and "ZS1.1"
  // position 0.
  step->OnValueChanged(QStringLiteral("ZS1.2"));
  EXPECT_EQ(E(0).GetZoneSeqZone(0, 0), 1);
  EXPECT_EQ(E(1).GetZoneSeqZone(0, 0), 1);
  // The step was added without a zone and stays undefined (-1), because this source has no zone at
  // position 1.
  EXPECT_EQ(E(2).GetZoneSeqZone(0, 0), -1);
  EXPECT_EQ(dynamic_cast<CZQMCustomEnumItem*>(S(1).Item(0, 1, Z::kStep))->GetEnum(), 2);
  // Source 3 keeps its own step: the file is left as it is.
  EXPECT_TRUE(sections.empty());
  // A zone every source has: each source's step is written.
  step->OnValueChanged(QStringLiteral("ZS1.1"));
  for (int s = 0; s < 3; ++s) EXPECT_EQ(E(s).GetZoneSeqZone(0, 0), 0) << s;
  // One entry per source, told apart by the second number.
  EXPECT_EQ(sections, (std::set<std::vector<int>>{{10090, 0, 0, 0}, {10090, 1, 0, 0}, {10090, 2, 0, 0}}));
  sections.clear();
  // Names: its own name again is accepted, another sequence's refused.
  CZQMPropertyGridItem* name = S(0).Item(0, 0, Z::kName);
  const QString own = name->GetValue();
  // The uniqueness check must leave out the sequence being renamed, or confirming an unchanged
  // name would fail.
  name->OnValueChanged(own);
  EXPECT_EQ(boxes.Count(), 0);
  name->OnValueChanged(E(0).GetZoneSeqName(1));
  EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("Sequence name must be unique.")});
  // After a refusal both the engine and the row must hold the former name again.
  EXPECT_EQ(E(0).GetZoneSeqName(0), own);
  EXPECT_EQ(name->GetValue(), own);
}

}  // namespace

namespace zoneseqcolours {
TEST_F(ZoneSeqPaneTest, ItemsShowTheirCaptionAndValueColours) {
  // The row is created by the pane's own command, so its colours are those an added sequence gets
  // without a rebuild by the test.
  S(0).OnAddSequence();
  CZQMPropertyGridItem* name = S(0).Item(0, 0, Z::kName);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->GetCaptionBackColor(), QColor(255, 255, 195));
  EXPECT_EQ(name->GetBackColor(), QColor(255, 255, 240));
  EXPECT_EQ(name->GetTextColor(), QColor(0, 0, 0));
}
}  // namespace zoneseqcolours
