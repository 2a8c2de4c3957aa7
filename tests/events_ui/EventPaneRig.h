// Three (or more) real engines behind the event panes' host: the tracking
// mode, the recording flags and the experiment are the test's, and every
// settings save the panes ask for is recorded.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "arena/ZQM_Arena.h"
#include "arena/ZQM_BasicZOI.h"
#include "engine/SourceEngine.h"
#include "events/ZQM_EventGlobal.h"
#include "events/ui/EventPaneHost.h"
#include "events/ui/TrackEventsPane.h"
#include "events/ui/TrackEventsShared.h"
#include "panes/ZQMCustomGridItem.h"
#include "platform/MessageBox.h"

namespace evtest {

using namespace TrackEventItem;

// Runs event panes against real SourceEngine objects while the rest of the program is played by
// plain fields of the fixture. SetUp opens three engines and installs a host whose callbacks read
// those fields or record what the panes ask to have saved. A test changes the model or the fields,
// gets a pane through W, edits it with Choose or a grid notification, and then reads the engines,
// the message boxes and the records. The host's callbacks capture the fixture itself, so it must
// be replaced before the fixture dies.
class EventPaneRig : public ::testing::Test {
 protected:
  void SetUp() override { Open(3); }
  void TearDown() override {
    // Panes go before the engines they were built on. The combination and input events are global
    // and would otherwise leak into the next test, and the empty host drops callbacks that point
    // into this fixture.
    windows.clear();
    DeleteAllGlobalCombinationEvents();
    DeleteAllInputEvents();
    for (auto& e : engines) e->Release();
    engines.clear();
    SetEventPaneHost(EventPaneHost{});
  }

  void Open(int count) {
    for (int s = 0; s < count; ++s) {
      engines.push_back(std::make_unique<SourceEngine>());
      // A failure here leaves Open before the host is installed; googletest then skips the test
      // body but still runs TearDown.
      ASSERT_TRUE(engines.back()->Init(s, 1, 64, 48));
      for (int led = 0; led < 3; ++led) engines.back()->SetLedActive(led, true);
      engines.back()->UpdateActiveLedCount();
    }
    EventPaneHost h;
    // An index out of range gives null, and the pointer is only lent: engines stays the owner.
    h.engineAt = [this](int s) { return s >= 0 && s < int(engines.size()) ? engines[size_t(s)].get() : nullptr; };
    h.sourceCount = [this] { return int(engines.size()); };
    h.trackingMode = [this] { return mode; };
    h.armedForRemoteControl = [this] { return armed; };
    h.allSourcesRecording = [] { return false; };
    h.settingsLocked = [](int) { return false; };
    h.experimentCurrent = [this] { return experiment; };
    h.recordingStartPending = [] { return false; };
    h.outputDeviceReady = [this] { return deviceReady; };
    // A set folds repeated rewrites of one section, while the vectors filled by the append
    // callbacks keep order and duplicates.
    h.rewriteTrackEventSection = [this](int s, int e) { rewritten.insert({s, e}); };
    h.appendTrackEventSections = [this](int e) { appended.push_back(e); };
    h.saveSettings = [this] { ++fullSaves; };
    h.rewriteSection = [this](int tag, int a, int b, int c) { sections.insert({tag, a, b, c}); };
    h.appendZoneSequenceSections = [this](int a) { appendedSequences.push_back(a); };
    h.appendZoneSequenceStepSections = [this](int a, int b) { appendedSteps.push_back({a, b}); };
    h.appendCombinationSections = [this](int c) { appendedCombinations.push_back(c); };
    h.appendInputEventSection = [this](int i) { appendedInputs.push_back(i); };
    h.fileMode = [] { return false; };
    h.stopPlayback = [] {};
    h.analysisElementsChanged = [this](bool removed) { elementChanges.push_back(removed); };
    // Without a colorAnswer this acts as a cancelled chooser and leaves rgb untouched.
    h.chooseColor = [this](uint32_t& rgb) {
      if (!colorAnswer) return false;
      rgb = *colorAnswer;
      return true;
    };
    SetEventPaneHost(h);
  }

  SourceEngine& E(int s) { return *engines[size_t(s)]; }

  // The open events window of a source, built from its engine.
  CTrackEventsPropWnd& W(int s) {
    while (int(windows.size()) <= s) windows.emplace_back();
    // A window is built once and then kept, so a test that changes the model directly afterwards
    // must call RebuildGrid. Growing the vector leaves earlier references valid, since it holds
    // pointers.
    if (!windows[size_t(s)]) {
      windows[size_t(s)] = std::make_unique<CTrackEventsPropWnd>(nullptr, s);
      windows[size_t(s)]->RebuildGrid();
    }
    return *windows[size_t(s)];
  }

  // n events on each listed source, added on the model.
  void AddEvents(int source, int n) {
    for (int i = 0; i < n; ++i) E(source).AddTrackEvent();
  }

  // A user's choice of the entry with that text.
  static void Choose(CZQMPropertyGridItem* item, const QString& text) {
    ASSERT_NE(item, nullptr);
    item->OnValueChanged(text);
  }
  static void Choose(CZQMCustomEnumItem* item, int value) {
    ASSERT_NE(item, nullptr);
    // Items take the text of a choice, so the number is first looked up in the list offered now.
    for (const auto& c : item->GetConstraints())
      if (c.value == value) {
        item->OnValueChanged(c.text);
        return;
      }
    ADD_FAILURE() << "no choice " << value;
  }
  // A static zone appended to the source's arena (made when missing).
  void AddZone(int s, int kind = kArenaObjectStaticZone, int led = -1) {
    if (!E(s).GetArena()) E(s).CreateArena();
    auto zone = std::make_unique<ZQM_BasicZOI>(s);
    zone->kind = kind;
    zone->ledNumber = led;
    zone->code = QStringLiteral("ZS%1.%2").arg(s + 1).arg(E(s).GetArena()->ZoneCount() + 1);
    zone->name = QStringLiteral("Zone %1").arg(E(s).GetArena()->ZoneCount() + 1);
    E(s).GetArena()->AddZone(std::move(zone));
    // Runs after the zone is in the arena, so that the events' tables are sized with it counted.
    E(s).ResizeEventZoneTables();
  }

  std::vector<std::unique_ptr<SourceEngine>> engines;
  std::vector<std::unique_ptr<CTrackEventsPropWnd>> windows;
  // Mode 2 needs active LEDs to add an event, 3 and 4 need markers, 1 is whole-body and 0 means
  // none selected.
  int mode = 2;
  bool armed = false;
  bool experiment = true;
  bool deviceReady = false;
  std::optional<uint32_t> colorAnswer;
  std::set<std::pair<int, int>> rewritten;
  std::vector<int> appended;
  int fullSaves = 0;
  std::set<std::vector<int>> sections;
  std::vector<int> appendedSequences;
  std::vector<int> appendedInputs;
  std::vector<bool> elementChanges;
  std::vector<int> appendedCombinations;
  std::vector<std::pair<int, int>> appendedSteps;
  platform::MessageBoxScript boxes;
};

}  // namespace evtest
