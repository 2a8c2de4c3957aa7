// The input events pane: the limit, the line list, deletions refused for
// the recording conditions' events and the conditions following a gap,
// and the lines the global combinations drive.
#include "events/ui/InputEventsPane.h"
#include "events_ui/EventPaneRig.h"
#include "settings/RecordingStartStopConditions.h"
#include "sync/DaqmxDigitalDevice.h"

using namespace evtest;
namespace I = InputEventItem;

namespace {

// Drives the input events pane through its commands and grid items and checks the event registry,
// the message boxes and the saves. Input events and the recording start and stop conditions are
// global, not kept per engine, so the fixture copies the conditions before a test and puts them
// back after it. The device is reported ready before the window is built, because that decides
// which lines are offered. Tests add events, select one, then delete or edit it.
class InputEventsPaneTest : public EventPaneRig {
 protected:
  void SetUp() override {
    EventPaneRig::SetUp();
    saved = GetRecordingStartStopConditions();
    deviceReady = true;
    window = std::make_unique<CInputEventPropWnd>(nullptr);
  }
  void TearDown() override {
    // The window goes first, as the base tear-down deletes the input events and engines it works
    // on.
    window.reset();
    SetRecordingStartStopConditions(saved);
    EventPaneRig::TearDown();
  }
  void Add(int n) {
    for (int i = 0; i < n; ++i) window->OnAddInputEvent();
  }
  void Select(int i) {
    // Stands in for a click: the pane learns its selection from this notification, and
    // DeleteSelectedInputEvent acts on it.
    window->OnGridNotify(ZQMGridNotify::kSelectionChanged, reinterpret_cast<intptr_t>(window->Item(i, I::kCategory)));
  }
  RecordingStartStopConditions saved;
  std::unique_ptr<CInputEventPropWnd> window;
};

TEST_F(InputEventsPaneTest, HundredAtMostAndTheLineList) {
  Add(100);
  EXPECT_EQ(GetEventRegistry().GetInputEventCount(), 100);
  EXPECT_EQ(boxes.Count(), 0);
  window->OnAddInputEvent();
  EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("C807 The number of input events can not exceed 100.")});
  EXPECT_EQ(GetEventRegistry().GetInputEventCount(), 100);
  CZorvCmdUI ui;
  window->OnUpdateCommand(InputEventsCmd::kAdd, ui);
  EXPECT_FALSE(ui.enabled);
  // Each text is paired with the line number stored for it: "High True Input 5" gives 23, and
  // "N/A" gives -1.
  struct Case {
    const char* text;
    int line;
  } cases[] = {{"High True Input 5", 23}, {"High True Input 6", 22}, {"Low True Input 1", 21},
               {"High True Input 4", 12}, {"N/A", -1}};
  for (const Case& c : cases) {
    Choose(window->Item(0, I::kLine), QString::fromLatin1(c.text));
    EXPECT_EQ(GetEventRegistry().GetInputEvent(0)->bitNumber, c.line) << c.text;
  }
  // All the choices concern event 0 and the set folds repeats, so 1 says the section was written,
  // not how often.
  EXPECT_EQ(sections.count({10086, -1, 0, -1}), 1u);
}

TEST_F(InputEventsPaneTest, ConditionEventsAreKeptAndFollowTheGap) {
  Add(3);
  // The start condition holds event 2 and the stop condition event 1, which leaves only event 0
  // free to delete.
  RecordingStartStopConditions c = GetRecordingStartStopConditions();
  c.startMode = 2;
  c.startInput = 2;
  c.stopMode = 2;
  c.stopInput = 1;
  SetRecordingStartStopConditions(c);
  Select(2);
  window->DeleteSelectedInputEvent();
  EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("Cannot delete this input event, since it is used to start recording.")});
  Select(1);
  window->DeleteSelectedInputEvent();
  EXPECT_EQ(boxes.Texts().last(), QStringLiteral("Cannot delete this input event, since it is used to stop recording."));
  EXPECT_EQ(GetEventRegistry().GetInputEventCount(), 3);
  // Deleting the first keeps both conditions on their events.
  const int startNumber = GetEventRegistry().GetInputEvent(2)->number;
  // Once event 0 is gone, start input 2 must become 1 and stop input 1 must become 0. The event's
  // number does not shift with its index, so it proves that the condition still means the same
  // event.
  Select(0);
  window->DeleteSelectedInputEvent();
  ASSERT_EQ(GetEventRegistry().GetInputEventCount(), 2);
  EXPECT_EQ(GetEventRegistry().GetInputEvent(GetRecordingStartStopConditions().startInput)->number, startNumber);
  EXPECT_EQ(GetRecordingStartStopConditions().stopInput, 0);
  // The later category now carries index 1.
  EXPECT_EQ(window->Item(1, I::kName)->GetValue(), GetEventRegistry().GetInputEvent(1)->name);
  EXPECT_EQ(window->Item(2, I::kName), nullptr);
  // The two refused deletions saved nothing.
  EXPECT_EQ(fullSaves, 1);
}

// A deleted event's line is given back: no longer assigned to an event, an
// output line again.
TEST_F(InputEventsPaneTest, DeletingAnEventGivesItsLineBack) {
  Add(1);
  Choose(window->Item(0, I::kLine), QStringLiteral("High True Input 5"));
  ASSERT_EQ(GetEventRegistry().GetInputEvent(0)->bitNumber, 23);
  GetDaqmxDigitalDevice().SetLineAssigned(23, true);  // as a settings load marks it
  Select(0);
  window->DeleteSelectedInputEvent();
  ASSERT_EQ(GetEventRegistry().GetInputEventCount(), 0);
  EXPECT_EQ(GetDaqmxDigitalDevice().GetLineEntry(23).assigned, 0);
  EXPECT_EQ(GetDaqmxDigitalDevice().GetLinePolarity(23), int32_t(kLineOutputActiveHigh));
}

TEST_F(InputEventsPaneTest, AGlobalCombinationsLineIsRefusedAndNamesAreChecked) {
  Add(2);
  {
    // The braces release the engine locks before the pane is used.
    AllEngineLocks locks;
    AddGlobalCombinationEvent()->bitNumber = 23;
  }
  Choose(window->Item(0, I::kLine), QStringLiteral("High True Input 5"));
  EXPECT_EQ(boxes.Count(), 1);
  EXPECT_EQ(GetEventRegistry().GetInputEvent(0)->bitNumber, -1);
  EXPECT_EQ(window->Item(0, I::kLine)->GetValue(), QStringLiteral("N/A"));
  CZQMPropertyGridItem* name = window->Item(0, I::kName);
  // An event's own name is no duplicate, so no second box appears until the other event's name is
  // tried.
  name->OnValueChanged(GetEventRegistry().GetInputEvent(0)->name);
  EXPECT_EQ(boxes.Count(), 1);
  name->OnValueChanged(GetEventRegistry().GetInputEvent(1)->name);
  EXPECT_EQ(boxes.Texts().last(), QStringLiteral("Input event name must be unique."));
  // Without the device only "N/A" is offered.
  deviceReady = false;
  // The choices were made while the device was ready and change only when the grid is rebuilt.
  window->RebuildGrid();
  EXPECT_EQ(dynamic_cast<CZQMCustomEnumItem*>(window->Item(0, I::kLine))->GetConstraints().size(), 1u);
}

}  // namespace

namespace inputeventcolours {
TEST_F(InputEventsPaneTest, ItemsShowTheirCaptionAndValueColours) {
  Add(1);
  for (uint32_t code : {I::kName, I::kLine}) {
    CZQMPropertyGridItem* item = window->Item(0, code);
    ASSERT_NE(item, nullptr) << code;
    EXPECT_EQ(item->GetCaptionBackColor(), QColor(202, 202, 0)) << code;
    EXPECT_EQ(item->GetBackColor(), QColor(255, 255, 206)) << code;
  }
}
}  // namespace inputeventcolours
