// Two engines with every value off its default are saved in each form,
// loaded into fresh engines and compared through the getters; the only
// differences are the losses each form is known for.
#include "SectionsFixture.h"
#include "events/ZQM_EventGlobal.h"

using namespace sectiontest;

namespace {

class RoundTrip : public SectionsFixture, public ::testing::WithParamInterface<Form> {};

TEST_P(RoundTrip, EveryValueComesBackButTheFormsKnownLosses) {
  const Form form = GetParam();
  SetOffDefault(E(0), 0);
  SetOffDefault(E(1), 1);
  SetSharedOffDefault();
  SettingsApplication& app = settings->App();
  app.recordingFolder = QString::fromStdString(ScratchFolder());
  app.SetStartStop({1, 2, 3, 4, 5, 2, 6, 7, 8, 9});
  // The inputs name input events 5 and 9.
  for (int i = 0; i < 10; ++i) GetEventRegistry().AddInputEvent();
  app.experVisualiz = {1, 1};
  Snapshot before[2] = {TakeSnapshot(E(0)), TakeSnapshot(E(1))};
  Save(form);

  MakeEngines();
  app.recordingFolder.clear();
  app.SetStartStop({});
  app.experVisualiz = {};
  Load(form);

  for (int s = 0; s < 2; ++s) {
    Snapshot expected = before[s];
    if (form != Form::Text) expected["close contour"] = "1";  // a flag in these forms
    if (form == Form::Text) expected["one bar length"] = "12.35";  // two decimals
    // The whole part in a binary file; recordings of this version show their frames as recorded.
    expected["file brightness"] = form == Form::Text ? "1.25" : "1";
    expected["file contrast"] = form == Form::Text ? "1.5" : "1";
    if (s == 1) {
      // Narrow frames keep their texts in these corners.
      expected["timecode location"] = "1";
      expected["filename location"] = "4";
    }
    const Snapshot after = TakeSnapshot(E(s));
    for (const auto& [name, value] : expected)
      EXPECT_EQ(after.at(name), value) << FormName(form) << ", source " << s << ": " << name;
  }
  // Loaded into the one record the recording commands and the engines read.
  const RecordingStartStopConditions& c = GetRecordingStartStopConditions();
  EXPECT_EQ(std::vector<int>({c.startMode, c.startHours, c.startMinutes, c.startSeconds, c.startInput, c.stopMode,
                              c.stopHours, c.stopMinutes, c.stopSeconds, c.stopInput}),
            std::vector<int>({1, 2, 3, 4, 5, 2, 6, 7, 8, 9}));
  EXPECT_DOUBLE_EQ(c.startDelay, 2 * 3600 + 3 * 60 + 4);
  // The folder travels in text files only; no form but the files keeps the group display.
  EXPECT_EQ(app.recordingFolder.toStdString(), form == Form::Text ? ScratchFolder() : "");
  EXPECT_EQ(app.experVisualiz.groupNameBottomLeft, form == Form::Block ? 0 : 1);
  EXPECT_EQ(app.experVisualiz.groupBackgroundWhite, form == Form::Block ? 0 : 1);
  GetEventRegistry().DeleteAllInputEvents();
}

// The start and stop inputs are checked once the input events are read: an
// input naming none of them becomes none. The list is emptied before the
// load, as the load commands do: every form brings the input events back
// with the conditions that name them.
TEST_P(RoundTrip, StartAndStopInputsNamingNoInputEventBecomeNone) {
  const Form form = GetParam();
  ZQM_EventRegistry& registry = GetEventRegistry();
  registry.DeleteAllInputEvents();
  for (int i = 0; i < 2; ++i) registry.AddInputEvent();
  registry.GetInputEvent(1)->name = QStringLiteral("Door/beam");
  registry.GetInputEvent(1)->bitNumber = 14;
  registry.GetInputEvent(1)->color = 0x3020A0;
  registry.GetInputEvent(1)->animation = true;
  settings->App().SetStartStop({2, 0, 0, 0, 1, 2, 0, 0, 0, 2});
  Save(form);
  if (form == Form::Text) {
    EXPECT_NE(ReadFile(Path(form)).find("ZQM_1086\t//Input Event\n1\t//Input Event IE2 index\nDoor/beam\t//Input "
                                        "Event IE2 name\n160\t32\t48\t//Input Event IE2 color\n1\t//Input Event "
                                        "IE2 animation\n14\t//input Event IE2 bit number\n"),
              std::string::npos);
  }
  registry.DeleteAllInputEvents();
  settings->App().SetStartStop({});
  Load(form);
  ASSERT_EQ(registry.GetInputEventCount(), 2);
  EXPECT_EQ(registry.GetInputEvent(1)->name, QStringLiteral("Door/beam"));
  EXPECT_EQ(registry.GetInputEvent(1)->shortName, QStringLiteral("IE2"));
  EXPECT_EQ(registry.GetInputEvent(1)->color, 0x3020A0u);
  EXPECT_TRUE(registry.GetInputEvent(1)->animation);
  EXPECT_EQ(settings->App().StartStop().startMode, 2);
  EXPECT_EQ(settings->App().StartStop().startInput, 1);
  EXPECT_EQ(settings->App().StartStop().stopInput, -1);
  registry.DeleteAllInputEvents();
}

INSTANTIATE_TEST_SUITE_P(Forms, RoundTrip, ::testing::Values(Form::Binary, Form::Text, Form::Block),
                         [](const auto& info) { return std::string(FormName(info.param)); });

}  // namespace
