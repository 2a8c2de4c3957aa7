// The events pane over three real engines: adding and deleting carried to
// every source, the items per target and mode, the refusals of edits and
// the values carried to the other sources.
#include <QTest>
#include <future>
#include <thread>

#include "events_ui/EventPaneRig.h"
#include "framelib/ZQMPropertyGrid.h"
#include "panes/ZQMCheckBoxItems.h"
#include "panes/ZQMSliderItems.h"

using namespace evtest;
using namespace trackevents;

namespace {

using TrackEventsPaneTest = EventPaneRig;

// Checks the events pane from edit to save: a change made in one source's window is tested, stored
// in that engine, carried to the other sources where their own state allows it, shown in the other
// open windows, and passed to the host as section rewrites or a full save. Tests set up the model
// directly, so they open the window afterwards or rebuild its grid before using an item. Sources
// are numbered from 0 in code and from 1 in texts, so engine 2 is "source 3". The helper here
// turns a choice list into "text=value" strings, so one comparison covers entries, order and
// values.
QStringList ChoiceTexts(CZQMCustomEnumItem* item) {
  QStringList out;
  for (const auto& c : item->GetConstraints()) out << c.text + QLatin1Char('=') + QString::number(c.value);
  return out;
}

TEST_F(TrackEventsPaneTest, AddOnOneSourceReachesTheOthersInItsColourAndAppendsTheSections) {
  for (int s = 0; s < 3; ++s) AddEvents(s, 2);
  // Windows 0 and 2 are opened before the event is added, so they can show it later only if the
  // pane refreshes them.
  W(0);
  W(2);
  W(1).SelectEvent(-1);
  W(1).OnAddEvent();
  EXPECT_EQ(boxes.Count(), 0) << boxes.Texts().join('|').toStdString();
  for (int s = 0; s < 3; ++s) ASSERT_EQ(E(s).GetTrackEventCount(), 3) << s;
  EXPECT_EQ(E(0).GetEventColor(2), E(1).GetEventColor(2));
  EXPECT_EQ(E(2).GetEventColor(2), E(1).GetEventColor(2));
  // The new category's items carry (2 << 16) | code, and it is selected.
  for (uint32_t code : {kCategory, kName, kTarget, kOutputLine, kPulseDuration})
    EXPECT_NE(W(1).GetGrid()->FindItem((2u << 16) | code), nullptr) << code;
  CZQMPropertyGridItem* cat = W(1).Item(2, kCategory);
  EXPECT_TRUE(cat->IsExpanded());
  EXPECT_EQ(W(1).GetGrid()->GetSelectedItem(), cat);
  // The other open windows show it too; the file gains the event's sections.
  EXPECT_NE(W(0).Item(2, kName), nullptr);
  EXPECT_NE(W(2).Item(2, kName), nullptr);
  // One entry for the index 2, although three sources gained the event: the append is asked for
  // once per event, not per source.
  EXPECT_EQ(appended, std::vector<int>{2});
  EXPECT_EQ(fullSaves, 0);
}

TEST_F(TrackEventsPaneTest, AddReachesOnlySourcesOneEventShortAndUnequalCountsLeaveTheFile) {
  AddEvents(0, 2);
  AddEvents(1, 3);
  AddEvents(2, 1);
  // Source 1 goes from 2 to 3 events. Source 2 already holds 3, and source 3 with 1 would only
  // reach 2, so neither is given one.
  W(0).OnAddEvent();
  EXPECT_EQ(E(0).GetTrackEventCount(), 3);
  EXPECT_EQ(E(1).GetTrackEventCount(), 3);
  EXPECT_EQ(E(2).GetTrackEventCount(), 1);
  // The sources disagree: the file keeps what they last agreed on.
  EXPECT_TRUE(appended.empty());
  EXPECT_EQ(fullSaves, 0);
}

TEST_F(TrackEventsPaneTest, AddRefusals) {
  // Each row removes just one condition. The mode 2 row keeps its markers and the rows for modes 3
  // and 4 keep their LEDs, so the refusal must come from the kind of object that the mode tracks.
  struct Case {
    int mode;
    bool leds, markers;
    int events;
    const char* text;
  } cases[] = {
      {0, true, true, 0, "C937 Can't add event since tracking mode is not selected."},
      {2, false, true, 0, "C938 Can't add event since no LEDs selected."},
      {3, true, false, 0, "C939 Can't add event since no markers selected."},
      {4, true, false, 0, "C939 Can't add event since no markers selected."},
      {2, true, true, 100, "C923 The number of events can't exceed 100."},
  };
  for (const Case& c : cases) {
    mode = c.mode;
    // The same engine and window serve every row, so events left from the row before must go
    // first.
    E(0).DeleteAllTrackAndAnalysisEvents();
    AddEvents(0, c.events);
    for (int i = 0; i < 3; ++i) E(0).SetLedActive(i, c.leds);
    for (int i = 0; i < 12; ++i) E(0).SetMarkerActive(i, c.markers);
    E(0).UpdateActiveLedCount();
    E(0).UpdateActiveMarkerCount();
    boxes.Clear();
    W(0).OnAddEvent();
    EXPECT_EQ(boxes.Texts(), QStringList{QString::fromLatin1(c.text)}) << c.text;
    EXPECT_EQ(E(0).GetTrackEventCount(), c.events) << c.text;
    // A refused add must not reach the other sources either.
    EXPECT_EQ(E(1).GetTrackEventCount(), 0) << c.text;
  }
  // The command itself is disabled at 100 events.
  CZorvCmdUI ui;
  // Relies on the last row having left 100 events in source 1.
  W(0).OnUpdateCommand(TrackEventsCmd::kAddEvent, ui);
  EXPECT_FALSE(ui.enabled);
}

TEST_F(TrackEventsPaneTest, CommandsNeedAnExperimentAndNoRemoteArm) {
  AddEvents(0, 1);
  struct Case {
    bool experiment, armed, add, del;
  } cases[] = {{true, false, true, true}, {false, false, false, false}, {true, true, false, false}};
  // The host reads both fields at each call, so the same window answers differently without being
  // rebuilt.
  for (const Case& c : cases) {
    experiment = c.experiment;
    armed = c.armed;
    CZorvCmdUI add, del;
    W(0).OnUpdateCommand(TrackEventsCmd::kAddEvent, add);
    W(0).OnUpdateCommand(TrackEventsCmd::kDeleteEvent, del);
    EXPECT_EQ(add.enabled, c.add);
    EXPECT_EQ(del.enabled, c.del);
  }
}

TEST_F(TrackEventsPaneTest, ObjectListHoldsTheActiveLedsAndAnInactiveObjectShowsNotAvailable) {
  AddEvents(0, 1);
  E(0).SetLedActive(1, false);
  E(0).SetEventActiveLed(0, 1);
  // With the averaged centre in use the object list is hidden, so it is switched off to bring the
  // list into play.
  E(0).SetEventUseAveragedCentGrav(0, false);
  CZQMCustomEnumItem* objects = W(0).EnumItem(0, kAvailableObjects);
  ASSERT_NE(objects, nullptr);
  // The values are places in the list, not LED numbers: with LED 2 inactive, LED 3 moves up to
  // value 3. The event still stores LED index 1, which has no entry, so the item shows value 1,
  // "N/A".
  EXPECT_EQ(ChoiceTexts(objects), (QStringList{"N/A=1", "LED 1=2", "LED 3=3"}));
  EXPECT_EQ(objects->GetEnum(), 1);
  EXPECT_FALSE(objects->IsHidden());
}

TEST_F(TrackEventsPaneTest, LockedItemsLeaveColourAndTimeThresholdEditable) {
  AddEvents(0, 1);
  W(0).SetItemsEditable(false);
  CZQMPropertyGridItem* cat = W(0).Item(0, kCategory);
  // Collecting the captions of every editable child also catches an item that should have been
  // locked but was not. The leading spaces belong to the caption.
  QStringList editable;
  for (int i = 0; i < cat->GetChildCount(); ++i)
    if (!cat->GetChild(i)->GetReadOnly()) editable << cat->GetChild(i)->GetCaption();
  EXPECT_EQ(editable, (QStringList{"Color", "     Time Threshold (frames)"}));
  W(0).SetItemsEditable(true);
  EXPECT_FALSE(W(0).Item(0, kName)->GetReadOnly());
}

TEST_F(TrackEventsPaneTest, FiftyFirstCharacterOfANameBeepsAndFiftyStay) {
  AddEvents(0, 1);
  int beeps = 0;
  SetZQMBeepHook([&beeps] { ++beeps; });
  CZQMPropertyGridInplaceEdit* edit = W(0).GetGrid()->GetInplaceEdit();
  edit->SetItem(W(0).Item(0, kName));
  edit->setText(QString(50, QLatin1Char('a')));
  W(0).OnGridNotify(ZQMGridNotify::kEditChanged, reinterpret_cast<intptr_t>(edit));
  EXPECT_EQ(beeps, 0);
  // One character too many: the pane cuts the text back to 50 and beeps once, while the 50
  // characters before passed silently.
  edit->setText(QString(51, QLatin1Char('b')));
  W(0).OnGridNotify(ZQMGridNotify::kEditChanged, reinterpret_cast<intptr_t>(edit));
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(edit->text(), QString(50, QLatin1Char('b')));
  edit->SetItem(nullptr);
  // The hook refers to the local counter, so it must be removed before the test returns.
  SetZQMBeepHook(nullptr);
}

// Each refusal shows its text and leaves model and item at the stored value.
TEST_F(TrackEventsPaneTest, RefusedEditsRestoreTheStoredValue) {
  AddEvents(0, 2);
  // This dynamic zone follows LED index 2, which the list shows as "LED 3"; the case on the
  // dynamic zone depends on it.
  AddZone(0, kArenaObjectDynamicZone, 2);
  E(0).AddZoneSequence();  // no zones: C929
  CMrkConnect& links = E(0).GetLedConnections();
  // Two connections, 0-1 and 1-2, so that the "same connections" case can pick "Connection 1.2",
  // index 1, which the second connection already holds.
  links.Add(0, 1);
  links.Add(1, 2);
  struct Case {
    const char* what;
    std::function<void()> prepare;
    uint32_t code;
    QString choice;
    const char* text;
    std::function<bool()> unchanged;
  };
  ZQM_TrackEvent& ev = *E(0).GetTrackEvent(0);
  // The cases share one event and build on each other, so their order matters. "Vector start on
  // object" needs the head direction target and the start point 0 set by the case before it, and
  // "object on vector" is refused for LED 1 because that start point is still 0.
  const Case cases[] = {
      {"blank name", [] {}, kName, QString(), "Event name can't be blank.",
       [&] { return ev.name == QStringLiteral("Event 1.1") || !ev.name.isEmpty(); }},
      {"duplicate name", [] {}, kName, E(0).GetTrackEvent(1)->name, "Event name must be unique.",
       [&] { return ev.name != E(0).GetTrackEvent(1)->name; }},
      {"vector start on end", [&] { ev.target = kTargetHeadDirection; ev.ledVectorPoints[0] = 0; ev.ledVectorPoints[1] = 1; },
       kVectorStart, "LED 2", "C958 Start and end point of head direction vector should be different.",
       [&] { return ev.ledVectorPoints[0] == 0; }},
      {"vector start on object", [&] { ev.activeLed = 2; }, kVectorStart, "LED 3",
       "C959 Start point of head direction vector and end point of reference vector should be different.",
       [&] { return ev.ledVectorPoints[0] == 0; }},
      {"object on vector", [&] { ev.activeLed = -1; ev.useAveragedCentGrav = false; }, kAvailableObjects, "LED 1",
       "C959 Start point of head direction vector and end point of reference vector should be different.",
       [&] { return ev.activeLed == -1; }},
      {"object of the dynamic zone", [&] { ev.target = kTargetZone; ev.targetIndex = 0; ev.activeLed = 0; },
       kAvailableObjects, "LED 3",
       "C960 Can't associate selected LED with event since this LED is associated with dynamic zone used for "
       "generation of this event. Select another LED.",
       [&] { return ev.activeLed == 0; }},
      {"left on right", [&] { ev.target = kTargetHeadDirectionToZone; ev.ledHeadType = 0; ev.ledHeadPoints[1] = 1; },
       kLedLeft, "LED 2", "C800 Left and right point of head direction vector should be different.",
       [&] { return ev.ledHeadPoints[0] == -1; }},
      {"neck on nose", [&] { ev.ledHeadType = 1; ev.ledHeadPoints[2] = 2; }, kLedNeck, "LED 3",
       "C801 Neck and nose point of head direction vector should be different.",
       [&] { return ev.ledHeadPoints[3] == -1; }},
      {"same connections", [&] { ev.target = kTargetAngle; ev.ledConnections[0] = 0; ev.ledConnections[1] = 1; },
       kFirstConnection, "Connection 1.2", "C983 Connections should be different.",
       [&] { return ev.ledConnections[0] == 0; }},
      {"sequence without zones", [&] { ev.target = kTargetZoneSequence; ev.targetIndex = -1; }, kSequence, "SQ1.1",
       "C929 Sequence can't be used in tracking event since it doesn't contain zones. Add zones to the sequence and "
       "try again.",
       [&] { return ev.targetIndex == -1; }},
  };
  for (const Case& c : cases) {
    c.prepare();
    // The preparation wrote straight to the event, so the grid must be rebuilt before the item's
    // value is taken as the one to be restored.
    W(0).RebuildGrid();
    boxes.Clear();
    rewritten.clear();
    CZQMPropertyGridItem* item = W(0).Item(0, c.code);
    ASSERT_NE(item, nullptr) << c.what;
    const QString before = item->GetValue();
    // A name is set on the item first and then reported by the grid's notification; the other
    // items take the choice directly.
    if (c.code == kName) {
      item->SetValue(c.choice);
      W(0).OnGridNotify(ZQMGridNotify::kValueChanged, reinterpret_cast<intptr_t>(item));
    } else {
      Choose(item, c.choice);
    }
    EXPECT_EQ(boxes.Texts(), QStringList{QString::fromLatin1(c.text)}) << c.what;
    EXPECT_TRUE(c.unchanged()) << c.what;
    if (c.code != kSequence) {
      EXPECT_EQ(item->GetValue(), before) << c.what;
    }
    // A refused name writes nothing; a refused carried value leaves the
    // stored one, which the sources' sections hold once they agree.
    if (c.code == kName) { EXPECT_TRUE(rewritten.empty()) << c.what; }
  }
}

TEST_F(TrackEventsPaneTest, AcceptedNamesAndNotAvailableChoices) {
  AddEvents(0, 2);
  AddEvents(1, 2);
  ZQM_TrackEvent& ev = *E(0).GetTrackEvent(0);
  ev.target = kTargetHeadDirection;
  // Only source 1 gets a start point. Source 2 stays at -1, so choosing "N/A" below makes the two
  // agree.
  ev.ledVectorPoints[0] = 0;
  W(0).RebuildGrid();
  // Other capitals, or another source's name, are no duplicates.
  CZQMPropertyGridItem* name = W(0).Item(0, kName);
  name->SetValue(E(0).GetTrackEvent(1)->name.toUpper());
  W(0).OnGridNotify(ZQMGridNotify::kValueChanged, reinterpret_cast<intptr_t>(name));
  EXPECT_EQ(ev.name, E(0).GetTrackEvent(1)->name.toUpper());
  // Renaming rewrites this source's section only.
  EXPECT_EQ(rewritten, (std::set<std::pair<int, int>>{{0, 0}}));
  Choose(W(0).Item(0, kVectorStart), QStringLiteral("N/A"));
  EXPECT_EQ(ev.ledVectorPoints[0], -1);
  EXPECT_EQ(boxes.Count(), 0);
  // "N/A" is carried: both sources now agree, and both are written.
  EXPECT_EQ(rewritten, (std::set<std::pair<int, int>>{{0, 0}, {1, 0}}));
}

TEST_F(TrackEventsPaneTest, SpeedValueInCalibratedUnitsCarriesByEachSourcesScale) {
  for (int s = 0; s < 3; ++s) {
    AddEvents(s, 1);
    E(s).SetEventTarget(0, kTargetSpeed);
    E(s).SetEventCondition(0, kConditionHigherThan);
  }
  auto calibrate = [this](int s, double scale) {
    ZQM_CalibrDirectView& c = E(s).GetCalibrationView();
    // The comparison is false for zero and for NaN, so neither turns calibration on here.
    c.useCalibration = scale > 0;
    c.horizScale = c.vertScale = scale;
    c.units = 0;
  };
  calibrate(0, 0.05);
  calibrate(1, 0.1);
  // The stored threshold is not in calibrated units. Shown value is threshold times scale: 200 *
  // 0.05 = 10.0 cm/s.
  E(0).SetEventThreshold(0, 200.0);
  E(2).SetEventThreshold(0, 77.0);
  auto* slider = dynamic_cast<CZQMCustomSliderItem*>(W(0).Item(0, kSpeedValue));
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->GetValue(), QStringLiteral("10.0"));
  EXPECT_EQ(slider->GetCaption(), QStringLiteral("     Value (cm/s)"));
  EXPECT_EQ(slider->GetRangeMax(), 500);
  // The other sources receive the speed in calibrated units, not the stored number. 12.5 cm/s is
  // 12.5 / 0.05 = 250 in source 1 and 12.5 / 0.1 = 125 in source 2; source 3 has no scale to
  // convert with and keeps 77.
  slider->SetFloatValue(12.5f);
  EXPECT_DOUBLE_EQ(E(0).GetEventThreshold(0), 250.0);
  EXPECT_DOUBLE_EQ(E(0).GetEventCalibratedSpeedThreshold(0), 12.5);
  EXPECT_DOUBLE_EQ(E(1).GetEventThreshold(0), 125.0);
  EXPECT_DOUBLE_EQ(E(2).GetEventThreshold(0), 77.0);  // uncalibrated: kept
  // A scale that is no number counts as no calibration.
  calibrate(1, std::nan(""));
  // Set by hand, since calibrate leaves it off for NaN. This way it is the scale itself that
  // SpeedScale has to reject.
  E(1).GetCalibrationView().useCalibration = true;
  EXPECT_EQ(SpeedScale(E(1)), 0.0);
}

TEST_F(TrackEventsPaneTest, TargetChangeMakesTheEventASpeedEventEverywhere) {
  for (int s = 0; s < 3; ++s) {
    AddEvents(s, 3);
    AddZone(s);
    // A zone and a threshold of 5.0 are stored first, so that the change to a speed event has
    // something visible to replace.
    E(s).SetEventZoneNumber(2, 0);
    E(s).SetEventThreshold(2, 5.0);
  }
  W(1);
  mode = 1;
  // The mode changed after window 1 was built, so both windows must renew their target lists
  // before a choice is made by its value.
  W(0).UpdateEventTypeLists();
  W(1).UpdateEventTypeLists();
  // The values depend on the mode: "Speed" is 3 here but 4 in mode 2.
  Choose(W(0).EnumItem(2, kTarget), 3);  // "Speed" in whole-body mode
  for (int s = 0; s < 3; ++s) {
    EXPECT_EQ(E(s).GetEventTarget(2), kTargetSpeed) << s;
    EXPECT_EQ(E(s).GetEventThreshold(2), 0.0) << s;
    EXPECT_EQ(E(s).GetEventCondition(2), kConditionHigherThan) << s;
    EXPECT_EQ(rewritten.count({s, 2}), 1u) << s;
  }
  // The other open window shows the speed items.
  EXPECT_FALSE(W(1).Item(2, kSpeedValue)->IsHidden());
  // Window 1 was never edited itself, so its items changed only through the edit in window 0.
  EXPECT_TRUE(W(1).Item(2, kZone)->IsHidden());
  EXPECT_EQ(W(1).EnumItem(2, kTarget)->GetEnum(), 3);
}

TEST_F(TrackEventsPaneTest, WholeBodyModeKeepsHeadDirectionEventsWithoutAChoice) {
  AddEvents(0, 1);
  E(0).SetEventTarget(0, kTargetHeadDirection);
  E(0).SetEventThreshold(0, 0.5);
  W(0);
  mode = 1;
  // Renewing the list drops the entry for this event's target. That must not write back into the
  // event, so the target and the threshold of 0.5 have to survive.
  W(0).UpdateEventTypeLists();
  EXPECT_EQ(E(0).GetEventTarget(0), kTargetHeadDirection);
  EXPECT_EQ(E(0).GetEventThreshold(0), 0.5);
  EXPECT_EQ(W(0).EnumItem(0, kTarget)->GetConstraints().size(), 3u);
  // Zero means that none of the three entries is selected.
  EXPECT_EQ(W(0).EnumItem(0, kTarget)->GetEnum(), 0);
  for (uint32_t code : {kHeadAngle, kTolerance, kVectorStart, kObject, kAvailableObjects})
    EXPECT_TRUE(W(0).Item(0, code)->IsHidden()) << code;
}

TEST_F(TrackEventsPaneTest, ItemsShownPerTarget) {
  AddEvents(0, 1);
  struct Case {
    int target;
    std::vector<uint32_t> shown;
  } cases[] = {
      {kTargetZone, {kZone, kZoneCondition}},
      {kTargetZoneSequence, {kSequence}},
      {kTargetSpeed, {kSpeedValue, kTimeThreshold, kValueCondition}},
      {kTargetHeadDirection, {kHeadAngle, kTolerance, kTimeThreshold, kVectorStart, kVectorEnd}},
      {kTargetAngle, {kConnectionAngle, kTimeThreshold, kValueCondition, kFirstConnection, kSecondConnection}},
      {kTargetHeadDirectionToZone, {kTimeThreshold, kHeadMount, kLedLeft, kLedRight, kHeadZone, kCorrection}},
  };
  // Going through the full list also proves that items absent from a row are hidden. In the
  // head-to-zone row the marker items stay hidden because mode 2 tracks LEDs, and the neck and
  // nose items because they belong to the other head mount.
  const std::vector<uint32_t> all = {kZone, kZoneCondition, kSequence, kSpeedValue, kValueCondition, kTimeThreshold,
                                     kHeadAngle, kTolerance, kConnectionAngle, kVectorStart, kVectorEnd, kHeadMount,
                                     kHeadZone, kCorrection, kLedLeft, kLedRight, kLedNeck, kLedNose, kMarkerLeft,
                                     kMarkerRight, kMarkerNeck, kMarkerNose, kFirstConnection, kSecondConnection};
  for (const Case& c : cases) {
    E(0).SetEventTarget(0, c.target);
    // With the averaged centre in use, the object item is shown and the list of single objects is
    // hidden, whatever the target.
    E(0).SetEventUseAveragedCentGrav(0, true);
    W(0).RebuildGrid();
    for (uint32_t code : all) {
      const bool want = std::find(c.shown.begin(), c.shown.end(), code) != c.shown.end();
      EXPECT_EQ(!W(0).Item(0, code)->IsHidden(), want) << "target " << c.target << " code " << code;
    }
    EXPECT_FALSE(W(0).Item(0, kObject)->IsHidden());
    EXPECT_TRUE(W(0).Item(0, kAvailableObjects)->IsHidden());
  }
}

TEST_F(TrackEventsPaneTest, OutputLineChoicesAndPulseDurations) {
  AddEvents(0, 1);
  deviceReady = true;
  struct Line {
    int line, choice;
  } lines[] = {{5, 2}, {0, 7}, {11, 8}, {6, 13}, {12, 1}, {-1, 1}};
  for (const Line& l : lines) {
    E(0).GetTrackEvent(0)->bitNumber = l.line;
    W(0).RebuildGrid();
    EXPECT_EQ(W(0).EnumItem(0, kOutputLine)->GetEnum(), l.choice) << l.line;
    EXPECT_EQ(W(0).Item(0, kSignalType)->IsHidden(), l.line < 0) << l.line;
  }
  E(0).GetTrackEvent(0)->bitNumber = -1;
  struct Pulse {
    // 1.000001 must still find the one-second entry, so durations are matched with some tolerance.
    // 0.3 matches no entry and gives 0.
    double seconds;
    int choice;
  } pulses[] = {{0.3, 0}, {1.000001, 4}, {5.0, 6}};
  for (const Pulse& p : pulses) {
    E(0).SetEventPulseDuration(0, p.seconds);
    W(0).RebuildGrid();
    EXPECT_EQ(W(0).EnumItem(0, kPulseDuration)->GetEnum(), p.choice) << p.seconds;
  }
  // Without the device only "N/A" is offered, whatever the event stores.
  deviceReady = false;
  E(0).GetTrackEvent(0)->bitNumber = 5;
  W(0).RebuildGrid();
  EXPECT_EQ(W(0).EnumItem(0, kOutputLine)->GetConstraints().size(), 1u);
  EXPECT_EQ(W(0).EnumItem(0, kOutputLine)->GetEnum(), 1);
}

TEST_F(TrackEventsPaneTest, ChoosingAnOutputLineShowsTheSignalTypeAndRewritesThisSourceOnly) {
  AddEvents(0, 1);
  AddEvents(1, 1);
  deviceReady = true;
  Choose(W(0).Item(0, kOutputLine), QStringLiteral("Low True Output 1"));
  EXPECT_EQ(E(0).GetEventBitNumber(0), 5);
  EXPECT_FALSE(W(0).Item(0, kSignalType)->IsHidden());
  // A level signal has no pulse, so the duration item disappears.
  Choose(W(0).Item(0, kSignalType), QStringLiteral("Level"));
  EXPECT_EQ(E(0).GetEventSignalType(0), kSignalLevelRestingActive);
  EXPECT_TRUE(W(0).Item(0, kPulseDuration)->IsHidden());
  Choose(W(0).Item(0, kOutputLine), QStringLiteral("N/A"));
  EXPECT_EQ(E(0).GetEventBitNumber(0), -1);
  EXPECT_TRUE(W(0).Item(0, kSignalType)->IsHidden());
  EXPECT_EQ(E(1).GetEventBitNumber(0), -1);
  // The set has gathered entries since the first choice, so the absence of source 2 shows that
  // neither the line nor the signal type was carried there.
  EXPECT_EQ(rewritten, (std::set<std::pair<int, int>>{{0, 0}}));
}

TEST_F(TrackEventsPaneTest, CarriedValuesReachOnlySourcesWhoseOwnChecksPass) {
  for (int s = 0; s < 3; ++s) {
    AddEvents(s, 1);
    E(s).SetEventTarget(0, kTargetHeadDirection);
  }
  // Source 3's end point is LED 2: the start point LED 2 fails its C958.
  E(2).SetEventLedVectorPoint2(0, 1);
  Choose(W(0).Item(0, kVectorStart), QStringLiteral("LED 2"));
  EXPECT_EQ(E(0).GetEventLedVectorPoint1(0), 1);
  EXPECT_EQ(E(1).GetEventLedVectorPoint1(0), 1);
  EXPECT_EQ(E(2).GetEventLedVectorPoint1(0), -1);
  // Source 3 keeps its own start point and its section; the edited source's
  // and source 2's, which took the point, are rewritten.
  EXPECT_EQ(rewritten, (std::set<std::pair<int, int>>{{0, 0}, {1, 0}}));
  // Cleared so that the next check sees only what the tolerance edit writes.
  rewritten.clear();
  // Tolerance reaches every source; each source's section is rewritten.
  E(1).SetEventAngleTolerance(0, DegreesToRadians(30.0f));
  auto* tolerance = dynamic_cast<CZQMCustomSliderItem*>(W(0).Item(0, kTolerance));
  tolerance->SetFloatValue(30.0f);
  for (int s = 0; s < 3; ++s) EXPECT_DOUBLE_EQ(E(s).GetEventAngleTolerance(0), 30.0 * kPi / 180.0) << s;
  EXPECT_EQ(rewritten, (std::set<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}}));
  // 90 degrees is stored with the single-precision pi.
  auto* angle = dynamic_cast<CZQMCustomSliderItem*>(W(0).Item(0, kHeadAngle));
  angle->SetFloatValue(90.0f);
  // An exact comparison: double precision would give 1.5707963267948966, which differs from the
  // eighth decimal on and would fail here.
  EXPECT_EQ(E(0).GetEventThreshold(0), 1.5707963705062866);
}

TEST_F(TrackEventsPaneTest, EditsOtherThanNameAndColourResetTheEvent) {
  AddEvents(0, 1);
  ZQM_TrackEvent& ev = *E(0).GetTrackEvent(0);
  // A count other than zero serves as the marker: it drops to 0 if the edit resets the event and
  // stays at 4 if not.
  ev.live.occurrences = 4;
  Choose(W(0).Item(0, kZoneCondition), QStringLiteral("Absent from Zone"));
  EXPECT_EQ(ev.condition, kConditionOutOfZone);
  EXPECT_EQ(ev.live.occurrences, 0);
  // Set again because the zone condition edit has just cleared it.
  ev.live.occurrences = 4;
  auto* color = dynamic_cast<CZQMCustomColorCheckBoxItem*>(W(0).Item(0, kColor));
  color->SetCheck(false);
  EXPECT_FALSE(ev.animation);
  EXPECT_EQ(ev.live.occurrences, 4);
  // The swatch opens the colour chooser; a cancel changes nothing.
  const uint32_t before = ev.color;
  // The item serves both a check box and a swatch. This flag makes the next value change count as
  // a click on the swatch, and it is set anew for each click. With colorAnswer still empty, the
  // chooser is cancelled.
  color->SetColorClicked(true);
  color->OnValueChanged(color->GetValue());
  EXPECT_EQ(ev.color, before);
  colorAnswer = 0x00102030;
  color->SetColorClicked(true);
  color->OnValueChanged(color->GetValue());
  EXPECT_EQ(ev.color, 0x00102030u);
  EXPECT_EQ(color->GetColor(), 0x00102030u);
}

TEST_F(TrackEventsPaneTest, DeletingRenumbersTheLaterCategoriesAndKeepsOperandsByNumber) {
  for (int s = 0; s < 3; ++s) AddEvents(s, 3);
  // Opened before the deletion, so that its later categories have to be renumbered as well.
  W(1);
  {
    AllEngineLocks locks;
    ZQM_EventComb* comb = AddGlobalCombinationEvent();
    // The arguments are -1 for a global combination, the combination's index, the operand's place
    // (0 or 1), the event's number and the source that owns it.
    ASSERT_TRUE(GetEventRegistry().SetCombinationOperand(-1, 0, 0, E(0).GetEventIndex(2), 0));
    (void)comb;
  }
  // Despite its name, GetEventIndex gives a lasting number and not the place in the list. The
  // third event moves from place 2 to 1 below, and this number must stay the same.
  const int third = E(0).GetEventIndex(2);
  W(0).SelectEvent(1);
  // The name item is reported instead of the category, which shows that selecting any item of an
  // event selects the event.
  W(0).OnGridNotify(ZQMGridNotify::kSelectionChanged, reinterpret_cast<intptr_t>(W(0).Item(1, kName)));
  ASSERT_EQ(W(0).GetSelectedEvent(), 1);
  W(0).OnDeleteEvent();
  EXPECT_EQ(boxes.Count(), 0) << boxes.Texts().join('|').toStdString();
  for (int s = 0; s < 3; ++s) EXPECT_EQ(E(s).GetTrackEventCount(), 2) << s;
  // The third event's items now carry the index 1 in both open windows.
  EXPECT_EQ(W(0).Item(1, kName)->GetValue(), E(0).GetEventName(1));
  EXPECT_EQ(W(0).Item(2, kName), nullptr);
  EXPECT_EQ(W(1).Item(1, kName)->GetValue(), E(1).GetEventName(1));
  EXPECT_EQ(E(0).GetEventIndex(1), third);
  EXPECT_EQ(GetEventRegistry().GetGlobalCombinationEvent(0)->ev1N, third);
  // The operand pointer must follow the event to its new place as well; keeping only the number
  // right would leave evaluation on the wrong object.
  EXPECT_EQ(GetEventRegistry().GetGlobalCombinationEvent(0)->firstOperand, E(0).GetTrackEvent(1));
  EXPECT_EQ(W(0).GetSelectedEvent(), -1);
  EXPECT_EQ(fullSaves, 1);
}

// Only this source's combinations keep its event; another source's
// combination loses the operand with the event there.
TEST_F(TrackEventsPaneTest, DeleteIsRefusedOnlyForThisSourcesOperandsAndClearsTheOthers) {
  for (int s = 0; s < 3; ++s) AddEvents(s, 2);
  {
    AllEngineLocks locks;
    AddGlobalCombinationEvent();
    AddGlobalCombinationEvent();
    // Source 3's first event is an operand of combination 1, source 1's of 2.
    ASSERT_TRUE(GetEventRegistry().SetCombinationOperand(-1, 0, 1, E(2).GetEventIndex(0), 2));
    ASSERT_TRUE(GetEventRegistry().SetCombinationOperand(-1, 1, 0, E(0).GetEventIndex(0), 0));
  }
  // From source 1 it is refused: combination 2 holds source 1's event.
  W(0).SelectEvent(0);
  W(0).OnGridNotify(ZQMGridNotify::kSelectionChanged, reinterpret_cast<intptr_t>(W(0).Item(0, kCategory)));
  W(0).OnDeleteEvent();
  // The text counts combinations from 1, so the one at index 1 is named as #2.
  EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("Cannot delete selected event, since it is included into the "
                                                      "Combination Event #2 of each video source.")});
  for (int s = 0; s < 3; ++s) EXPECT_EQ(E(s).GetTrackEventCount(), 2) << s;
  EXPECT_EQ(fullSaves, 0);
  // From source 2 it goes everywhere, and combination 1 loses source 3's.
  boxes.Clear();
  W(1).SelectEvent(0);
  W(1).OnGridNotify(ZQMGridNotify::kSelectionChanged, reinterpret_cast<intptr_t>(W(1).Item(0, kCategory)));
  // Neither combination has an operand from source 2, so nothing stops the deletion there. It then
  // removes the first event of sources 1 and 3 too, and both combinations lose an operand.
  W(1).OnDeleteEvent();
  EXPECT_EQ(boxes.Count(), 0) << boxes.Texts().join('|').toStdString();
  for (int s = 0; s < 3; ++s) EXPECT_EQ(E(s).GetTrackEventCount(), 1) << s;
  const ZQM_EventComb* first = GetEventRegistry().GetGlobalCombinationEvent(0);
  const ZQM_EventComb* second = GetEventRegistry().GetGlobalCombinationEvent(1);
  // The event number and its source are cleared together, so no operand is left half set.
  EXPECT_EQ(first->ev2N, -1);
  EXPECT_EQ(first->ev2ViewN, -1);
  EXPECT_EQ(second->ev1N, -1);
  EXPECT_EQ(second->ev1ViewN, -1);
  EXPECT_EQ(fullSaves, 1);
}

// With three sources of four events, deleting event 2 in source 1 deletes
// it in the sources that then hold more events; a source that held only
// two keeps them, and nothing is saved while the counts differ.
TEST_F(TrackEventsPaneTest, DeleteReachesOnlySourcesThatThenHoldMoreEventsAndSavesOnlyWhenCountsAgree) {
  // Each row is compared with source 1's count after its own deletion. In {4, 4, 2} it drops to 3:
  // source 2 with 4 loses its event, while source 3 with 2 keeps both. In {4, 3, 5} the 3 is not
  // more than 3 and stays, while 5 becomes 4.
  struct Case {
    int counts[3];
    int after[3];
    bool saved;
  } cases[] = {
      {{4, 4, 4}, {3, 3, 3}, true},
      {{4, 4, 2}, {3, 3, 2}, false},
      {{4, 3, 5}, {3, 3, 4}, false},
      {{3, 4, 3}, {2, 3, 2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.counts[0] << " " << c.counts[1] << " " << c.counts[2]);
    for (int s = 0; s < 3; ++s) {
      AllEngineLocks locks;
      E(s).DeleteAllTrackAndAnalysisEvents();
    }
    for (int s = 0; s < 3; ++s) {
      AddEvents(s, c.counts[s]);
      // The windows outlive a row, so their grids must be brought back in line with the new lists
      // before an event is selected.
      W(s).RebuildGrid();
    }
    // The source that keeps its second event keeps that very event.
    std::vector<int> second;
    for (int s = 0; s < 3; ++s) second.push_back(E(s).GetEventIndex(1));
    fullSaves = 0;
    W(0).SelectEvent(1);
    W(0).OnGridNotify(ZQMGridNotify::kSelectionChanged, reinterpret_cast<intptr_t>(W(0).Item(1, kCategory)));
    W(0).OnDeleteEvent();
    for (int s = 0; s < 3; ++s) {
      EXPECT_EQ(E(s).GetTrackEventCount(), c.after[s]) << s;
      if (c.after[s] == c.counts[s]) { EXPECT_EQ(E(s).GetEventIndex(1), second[size_t(s)]) << s; }
      // An open window follows its own source's list.
      EXPECT_EQ(W(s).Item(c.after[s], kCategory), nullptr) << s;
      // Together with the check above, this pins the number of categories to the source's own
      // count.
      EXPECT_NE(W(s).Item(c.after[s] - 1, kCategory), nullptr) << s;
    }
    EXPECT_EQ(fullSaves, c.saved ? 1 : 0);
  }
}

TEST_F(TrackEventsPaneTest, BoxesAreShownWithoutAnyEngineLockHeld) {
  AddEvents(0, 2);
  mode = 0;
  bool othersLocked = false;
  platform::SetMessageBoxHook([&](const QString&, const QString&, unsigned) {
    // Another thread has to try the locks, since a try on the thread that shows the box would say
    // nothing about locks it holds itself. Waiting for the answer inside the hook keeps the box
    // open meanwhile.
    auto other = std::async(std::launch::async, [&] {
      for (auto& e : engines) {
        if (!e->Lock().try_lock()) return false;
        e->Lock().unlock();
      }
      return true;
    });
    othersLocked = other.get();
    return int(platform::IDOK);
  });
  W(0).OnAddEvent();  // C937
  EXPECT_TRUE(othersLocked);
  // Reset so that the second box, raised by the blank name, has to prove it again.
  othersLocked = false;
  mode = 2;
  CZQMPropertyGridItem* name = W(0).Item(0, kName);
  name->SetValue(QString());
  W(0).OnGridNotify(ZQMGridNotify::kValueChanged, reinterpret_cast<intptr_t>(name));
  EXPECT_TRUE(othersLocked);
  // The hook refers to locals of this test and must not outlive them.
  platform::SetMessageBoxHook(nullptr);
}

TEST_F(TrackEventsPaneTest, DeleteKeyDeletesTheSelectedEvent) {
  AddEvents(0, 2);
  W(0).show();
  W(0).Item(0, kCategory)->Select();
  W(0).OnGridNotify(ZQMGridNotify::kSelectionChanged, reinterpret_cast<intptr_t>(W(0).Item(0, kCategory)));
  armed = true;
  // The key must obey the same remote arm as the delete command; the event goes on the release
  // after the arm is lifted.
  QTest::keyRelease(W(0).GetGrid()->GetView(), Qt::Key_Delete);
  EXPECT_EQ(E(0).GetTrackEventCount(), 2);
  armed = false;
  QTest::keyRelease(W(0).GetGrid()->GetView(), Qt::Key_Delete);
  EXPECT_EQ(E(0).GetTrackEventCount(), 1);
}

}  // namespace

namespace {

// Frame threads evaluate every source's events under their own locks while
// the pane adds, edits and deletes (a ThreadSanitizer build checks the locks).
TEST_F(TrackEventsPaneTest, FrameThreadsEvaluateWhileThePaneChangesEveryList) {
  for (int s = 0; s < 3; ++s) AddEvents(s, 2);
  {
    AllEngineLocks locks;
    // Every source's thread evaluates this combination, whose operand belongs to source 2, so the
    // threads read data beyond their own engine while the pane changes it.
    AddGlobalCombinationEvent();
    ASSERT_TRUE(GetEventRegistry().SetCombinationOperand(-1, 0, 0, E(1).GetEventIndex(1), 1));
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> frames;
  for (int s = 0; s < 3; ++s)
    frames.emplace_back([this, s, &stop] {
      while (!stop) {
        // A frame thread holds only its own engine's lock. Changes to the shared combinations are
        // therefore safe for it only while the changing side holds every engine's lock.
        std::lock_guard<platform::CriticalSection> lock(E(s).Lock());
        E(s).EvaluateTrackEvents();
        E(s).EvaluateCombinationEvents();
      }
    });
  // Each round adds the event at index 2, edits it and deletes it again, so every round starts
  // from two events per source.
  for (int round = 0; round < 20; ++round) {
    W(0).OnAddEvent();
    Choose(W(0).EnumItem(2, kTarget), 4);  // Speed
    Choose(W(0).Item(2, kValueCondition), QStringLiteral("Less than value threshold"));
    W(0).SelectEvent(2);
    W(0).OnGridNotify(ZQMGridNotify::kSelectionChanged, reinterpret_cast<intptr_t>(W(0).Item(2, kCategory)));
    W(0).OnDeleteEvent();
  }
  // Must come before the joins, as the loops end only when they see it.
  stop = true;
  for (auto& t : frames) t.join();
  for (int s = 0; s < 3; ++s) EXPECT_EQ(E(s).GetTrackEventCount(), 2) << s;
  EXPECT_EQ(boxes.Count(), 0) << boxes.Texts().join('|').toStdString();
}

}  // namespace

namespace {

// A zone's shapes edited: the zone events on it and the sequence events
// passing through it restart; events on other zones keep their state.
TEST_F(TrackEventsPaneTest, EditingAZoneResetsTheEventsThatTestIt) {
  AddZone(0);
  AddZone(0);
  AddEvents(0, 3);
  E(0).AddZoneSequence();
  E(0).AddZoneSequenceStep(0);
  // The sequence's only step is zone 1, so event 2 depends on that zone through the sequence and
  // not through a zone of its own.
  E(0).SetZoneSeqZone(0, 0, 1);
  E(0).SetEventZoneNumber(0, 1);
  E(0).SetEventZoneNumber(1, 0);
  E(0).SetEventTarget(2, kTargetZoneSequence);
  // The event refers to the sequence by the number GetZoneSeqIndex returns, not by its place in
  // the list.
  E(0).SetEventZoneSequence(2, E(0).GetZoneSeqIndex(0));
  for (int e = 0; e < 3; ++e) E(0).GetTrackEvent(e)->live.occurrences = 5;
  // Zone 1 is tested by event 0 directly and by event 2 through its sequence, so both restart.
  // Event 1 is on zone 0 and keeps its 5.
  W(0).ResetEventsUsingZone(1);
  EXPECT_EQ(E(0).GetTrackEvent(0)->live.occurrences, 0);
  EXPECT_EQ(E(0).GetTrackEvent(1)->live.occurrences, 5);
  EXPECT_EQ(E(0).GetTrackEvent(2)->live.occurrences, 0);
}

}  // namespace

namespace trackeventcolours {
// This pane has its own pair of colours, different from that of the input events pane.
TEST_F(TrackEventsPaneTest, ItemsShowTheirCaptionAndValueColours) {
  AddEvents(0, 1);
  CZQMPropertyGridItem* name = W(0).Item(0, kName);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->GetCaptionBackColor(), QColor(233, 254, 167));
  EXPECT_EQ(name->GetBackColor(), QColor(245, 254, 218));
}
}  // namespace trackeventcolours
