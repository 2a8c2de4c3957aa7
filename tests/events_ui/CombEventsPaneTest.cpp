// The combination panes over three real engines: the add refusals, the
// formula, deletions refused while a combination is operand 1, the
// operation and operands carried by position, cycles refused, and the
// global list's 24 lines.
#include "events/ui/CombEventsPane.h"
#include "events_ui/EventPaneRig.h"

using namespace evtest;
namespace C = CombEventItem;

namespace {

class CombEventsPaneTest : public EventPaneRig {
 protected:
  CEventCombWnd& P(int s) {
    auto& slot = s < 0 ? global : perSource[size_t(s)];
    if (!slot) {
      slot = std::make_unique<CEventCombWnd>(nullptr, s);
      slot->RebuildGrid();
    }
    return *slot;
  }
  ZQM_EventComb& Comb(int s, int i) { return *E(s).GetSourceEvents().GetCombinationEvent(i); }
  void Select(CEventCombWnd& w, int i) {
    w.OnGridNotify(ZQMGridNotify::kSelectionChanged, reinterpret_cast<intptr_t>(w.Item(i, C::kCategory)));
  }
  // Combination i of source s set on the model: operation and two operands
  // given as (number, view).
  void SetComb(int s, int i, int op, std::pair<int, int> a, std::pair<int, int> b) {
    AllEngineLocks locks;
    Comb(s, i).operation = op;
    ASSERT_TRUE(GetEventRegistry().SetCombinationOperand(s, i, 0, a.first, a.second));
    ASSERT_TRUE(GetEventRegistry().SetCombinationOperand(s, i, 1, b.first, b.second));
  }
  void TearDown() override {
    for (auto& w : perSource) w.reset();
    global.reset();
    EventPaneRig::TearDown();
  }
  std::unique_ptr<CEventCombWnd> perSource[8];
  std::unique_ptr<CEventCombWnd> global;
};

TEST_F(CombEventsPaneTest, AddRefusalsThenEverySourceGetsTheCombination) {
  struct Case {
    std::function<void()> prepare;
    const char* text;
  };
  const Case cases[] = {
      {[this] { mode = 0; AddEvents(0, 1); }, "C931 Can not add event combination since tracking mode is not selected."},
      {[this] { mode = 2; E(0).DeleteAllTrackAndAnalysisEvents(); },
       "C932 Can not add event combination since no single events are defined."},
      {[this] {
         AddEvents(0, 1);
         E(0).AddCombinationEvent();
       },
       "C933 Can not add new event combination since not all events for the last combination are defined."},
      {[this] {
         while (E(0).GetSourceEvents().GetCombinationEventCount() < 100) E(0).AddCombinationEvent();
       },
       "C804 The number of event combinations can not exceed 100."},
  };
  for (const Case& c : cases) {
    c.prepare();
    boxes.Clear();
    const int before = E(0).GetSourceEvents().GetCombinationEventCount();
    P(0).OnAddCombination();
    EXPECT_EQ(boxes.Texts(), QStringList{QString::fromLatin1(c.text)});
    EXPECT_EQ(E(0).GetSourceEvents().GetCombinationEventCount(), before);
  }
  E(0).DeleteAllCombinationEvents();
  // A NOT with its Event 1 set is complete.
  E(0).AddCombinationEvent();
  E(1).AddCombinationEvent();
  E(2).AddCombinationEvent();
  for (int s = 1; s < 3; ++s) AddEvents(s, 1);
  SetComb(1, 0, kCombNot, {E(1).GetEventIndex(0), 1}, {-1, -1});
  boxes.Clear();
  P(1).OnAddCombination();
  EXPECT_EQ(boxes.Count(), 0) << boxes.Texts().join('|').toStdString();
  for (int s = 0; s < 3; ++s) EXPECT_EQ(E(s).GetSourceEvents().GetCombinationEventCount(), 2) << s;
  EXPECT_EQ(appendedCombinations, std::vector<int>{1});
}

TEST_F(CombEventsPaneTest, FormulaOfNestedCombinations) {
  AddEvents(0, 2);
  for (int i = 0; i < 3; ++i) E(0).AddCombinationEvent();
  // EC1.1 = NOT EV1.1; EC1.3 = EV1.2 AND EC1.1; EC1.2 refers to itself through EC1.3.
  SetComb(0, 0, kCombNot, {E(0).GetEventIndex(0), 0}, {-1, -1});
  SetComb(0, 2, kCombAnd, {E(0).GetEventIndex(1), 0}, {Comb(0, 0).number, -1});
  EXPECT_EQ(P(0).Item(2, C::kFormula)->GetValue(), QStringLiteral("(EV1.2 &  !(EV1.1))"));
  EXPECT_EQ(P(0).Item(1, C::kFormula)->GetValue(), QStringLiteral("N/A"));
  // Event 1 lists the tracking events, then the other combinations.
  QStringList texts;
  for (const auto& c : dynamic_cast<CZQMCustomEnumItem*>(P(0).Item(2, C::kEvent1))->GetConstraints()) texts << c.text;
  EXPECT_EQ(texts, (QStringList{"N/A", "EV1.1", "EV1.2", "EC1.1", "EC1.2"}));
  // EC1.1 can not take EC1.3, which reads EC1.1: refused, the stored kept.
  boxes.Clear();
  Choose(P(0).Item(0, C::kEvent1), QStringLiteral("EC1.3"));
  EXPECT_EQ(boxes.Count(), 1);
  EXPECT_EQ(Comb(0, 0).ev1N, E(0).GetEventIndex(0));
  EXPECT_EQ(P(0).Item(0, C::kEvent1)->GetValue(), QStringLiteral("EV1.1"));
}

TEST_F(CombEventsPaneTest, DeleteRefusedForAnOperandOneUserAndClearsAnOperandTwoUser) {
  for (int s = 0; s < 3; ++s) {
    AddEvents(s, 1);
    E(s).AddCombinationEvent();
    E(s).AddCombinationEvent();
  }
  // Source 3's EC2 uses EC1 as Event 1: refused, "#2".
  SetComb(2, 1, kCombAnd, {Comb(2, 0).number, -1}, {E(2).GetEventIndex(0), 2});
  Select(P(0), 0);
  P(0).DeleteSelectedCombination();
  EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("Cannot delete selected combination event, since it is included "
                                                      "into the Combination Event #2 of each video source.")});
  for (int s = 0; s < 3; ++s) EXPECT_EQ(E(s).GetSourceEvents().GetCombinationEventCount(), 2) << s;
  // Used only as Event 2: deleted everywhere, the user's Event 2 shows "N/A".
  SetComb(2, 1, kCombAnd, {E(2).GetEventIndex(0), 2}, {Comb(2, 0).number, -1});
  P(2);
  boxes.Clear();
  Select(P(0), 0);
  P(0).DeleteSelectedCombination();
  EXPECT_EQ(boxes.Count(), 0);
  for (int s = 0; s < 3; ++s) EXPECT_EQ(E(s).GetSourceEvents().GetCombinationEventCount(), 1) << s;
  EXPECT_EQ(Comb(2, 0).ev2N, -1);
  EXPECT_EQ(P(2).Item(0, C::kEvent2)->GetValue(), QStringLiteral("N/A"));
  EXPECT_EQ(P(2).Item(0, C::kFormula)->GetValue(), QStringLiteral("N/A"));
  EXPECT_EQ(fullSaves, 1);
}

TEST_F(CombEventsPaneTest, NotClearsEventTwoEverywhereAndOperandsCarryByPosition) {
  for (int s = 0; s < 3; ++s) {
    AddEvents(s, 2);
    E(s).AddCombinationEvent();
    SetComb(s, 0, kCombAnd, {E(s).GetEventIndex(0), s}, {E(s).GetEventIndex(1), s});
  }
  P(1);
  Choose(P(0).Item(0, C::kOperation), QStringLiteral("NOT"));
  for (int s = 0; s < 3; ++s) {
    EXPECT_EQ(Comb(s, 0).operation, kCombNot) << s;
    EXPECT_EQ(Comb(s, 0).ev2N, -1) << s;
    EXPECT_EQ(sections.count({10084, s, 0, -1}), 1u) << s;
  }
  EXPECT_TRUE(P(1).Item(0, C::kEvent2)->IsHidden());
  // Renaming stays on source 1.
  P(0).Item(0, C::kName)->OnValueChanged(QStringLiteral("Mine"));
  EXPECT_EQ(Comb(0, 0).name, QStringLiteral("Mine"));
  EXPECT_NE(Comb(1, 0).name, QStringLiteral("Mine"));
  // Event 1 := the second tracking event: each source takes its own second one.
  E(2).DeleteTrackEvent(1);  // source 3 has none there: keeps its own
  Choose(P(0).Item(0, C::kEvent1), QStringLiteral("EV1.2"));
  EXPECT_EQ(Comb(0, 0).ev1N, E(0).GetEventIndex(1));
  EXPECT_EQ(Comb(1, 0).ev1N, E(1).GetEventIndex(1));
  EXPECT_EQ(Comb(1, 0).ev1ViewN, 1);
  EXPECT_EQ(Comb(2, 0).ev1N, E(2).GetEventIndex(0));
  EXPECT_EQ(P(1).Item(0, C::kEvent1)->GetValue(), QStringLiteral("EV2.2"));
}

TEST_F(CombEventsPaneTest, GlobalLinesByPortAndBitAndInputLinesRefused) {
  deviceReady = true;
  AddEvents(0, 1);
  {
    AllEngineLocks locks;
    AddGlobalCombinationEvent();
    AddInputEvent()->bitNumber = 12;
  }
  CZQMCustomEnumItem* line = dynamic_cast<CZQMCustomEnumItem*>(P(-1).Item(0, C::kOutputLine));
  ASSERT_EQ(line->GetConstraints().size(), 25u);
  Choose(line, 10);
  EXPECT_EQ(GetEventRegistry().GetGlobalCombinationEvent(0)->bitNumber, 8);
  EXPECT_EQ(line->GetValue(), QStringLiteral("P1.0"));
  Choose(line, 14);  // line 12, read by the input event
  EXPECT_EQ(boxes.Count(), 1);
  EXPECT_EQ(GetEventRegistry().GetGlobalCombinationEvent(0)->bitNumber, 8);
  EXPECT_EQ(line->GetValue(), QStringLiteral("P1.0"));
  // The global operands offer every source's tracking events.
  AddEvents(1, 1);
  P(-1).RefreshOperandLists();
  QStringList texts;
  for (const auto& c : dynamic_cast<CZQMCustomEnumItem*>(P(-1).Item(0, C::kEvent1))->GetConstraints()) texts << c.text;
  EXPECT_EQ(texts, (QStringList{"N/A", "EV1.1", "EV2.1"}));
}

// The global pane describes a combination's signal type by its own words as
// the category is built: a pulse, or which level it takes while true.
TEST_F(CombEventsPaneTest, GlobalSignalTypeDescribedAsBuilt) {
  AddEvents(0, 1);
  {
    AllEngineLocks locks;
    for (int type : {0, 1, 2}) AddGlobalCombinationEvent()->signalType = type;
  }
  const QString sn[3] = {GetEventRegistry().GetGlobalCombinationEvent(0)->shortName,
                         GetEventRegistry().GetGlobalCombinationEvent(1)->shortName,
                         GetEventRegistry().GetGlobalCombinationEvent(2)->shortName};
  EXPECT_EQ(P(-1).Item(0, C::kSignalType)->GetDescription(),
            QStringLiteral("Digital output signal for Combination %1 is a pulse").arg(sn[0]));
  EXPECT_EQ(P(-1).Item(1, C::kSignalType)->GetDescription(),
            QStringLiteral("Digital output signal for Combination %1 is a continuous level. It changes from high to low "
                           "when Event Combination %1 happens and stays low while the event is true")
                .arg(sn[1]));
  EXPECT_EQ(P(-1).Item(2, C::kSignalType)->GetDescription(),
            QStringLiteral("Digital output signal for Combination %1 is a continuous level. It changes from low to high "
                           "when Event Combination %1 happens and stays high while the event is true")
                .arg(sn[2]));
}

}  // namespace

namespace combeventcolours {
TEST_F(CombEventsPaneTest, ItemsShowTheirCaptionAndValueColours) {
  mode = 2;
  AddEvents(0, 2);
  E(0).AddCombinationEvent();
  P(0).RebuildGrid();
  CZQMPropertyGridItem* name = P(0).Item(0, C::kName);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->GetCaptionBackColor(), QColor(255, 201, 147));
  EXPECT_EQ(name->GetBackColor(), QColor(255, 233, 210));
}
}  // namespace combeventcolours
