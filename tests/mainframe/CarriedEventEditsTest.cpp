// Tracking events kept alike on three simulated cameras through the
// frame's Events panes, with the current experiment's settings file on
// disk: a deletion reaches only the sources that then hold more events,
// and the file changes only once every source agrees.
#include <gtest/gtest.h>

#include <QFile>

#include "FramePanes.h"
#include "MainFrameRig.h"
#include "arena/ZQM_Arena.h"
#include "engine/SourceEngine.h"
#include "events/ui/EventPaneHost.h"
#include "events/ui/TrackEventsPane.h"
#include "experiments/ZQM_ExperimentList.h"
#include "framelib/ZorvCommands.h"
#include "framelib/ZorvPane.h"
#include "mainframe/MainFrmModeIds.h"
#include "panes/ZQMCustomGridItem.h"
#include "tracking/TrackingModeState.h"

namespace carried_event_edits {

using namespace mftest;
using namespace TrackEventItem;

QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct CarriedEventEdits : ::testing::Test {
  void SetUp() override {
    InstallSourceEngineFactory();
    Devices d;
    d.cameras = 3;
    frame = &rig.Start(d);
    ASSERT_TRUE(CreateAndActivate(*frame));
    AddCurrentExperiment(rig.folder, "Carried");
    frame->OnModeCommand(ModeCmd::kObjectContour);
    ASSERT_EQ(frame->GetTrackingState()->GetTrackingMode(), TrackingModeState::kModeWholeBody);
    for (int s = 0; s < 3; ++s) ASSERT_NE(Pane(s), nullptr) << s;
  }
  void TearDown() override {
    framepanes::CloseFrameAndExperiments(rig);
    SetVideoSourceEngineFactory(nullptr);
  }
  // The Events pane of camera s as the View menu presents it.
  CTrackEventsPropWnd* Pane(int s) {
    framepanes::PresentWithWindow(*frame, PaneId::kTrackEvents[s]);
    return TrackEventsWnd(s);
  }
  void Command(int s, unsigned id) { framepanes::RunEnabledCommand(*Pane(s), id); }
  void Select(int s, int e) {
    CTrackEventsPropWnd& w = *Pane(s);
    w.GetGrid()->SetSelectedItem(w.Item(e, kCategory));
    Pump();
    ASSERT_EQ(w.GetSelectedEvent(), e);
  }
  static void Choose(CZQMCustomEnumItem* item, int value) {
    ASSERT_NE(item, nullptr);
    for (const auto& c : item->GetConstraints())
      if (c.value == value) {
        item->OnValueChanged(c.text);
        Pump();
        return;
      }
    ADD_FAILURE() << "no choice " << value;
  }

  Rig rig{QStringLiteral("carried-event-edits")};
  CMainFrame* frame = nullptr;
};

// Three cameras with four events each; camera 3 has lost its last two (as a
// settings file of another count leaves it). Deleting event 2 on camera 1
// deletes it on camera 2, keeps camera 3's two events, and leaves the file.
TEST_F(CarriedEventEdits, DeletingAnEventReachesOnlyLongerListsAndSavesOnlyWhenTheCountsAgree) {
  frame->SaveExperimentSettings();
  const QString path = frame->GetExperimentSettingsPath();
  for (int k = 0; k < 4; ++k) Command(0, TrackEventsCmd::kAddEvent);
  for (int s = 0; s < 3; ++s) ASSERT_EQ(EngineOf(s)->GetTrackEventCount(), 4) << s;
  {
    AllEngineLocks locks;
    EngineOf(2)->DeleteTrackEvent(3);
    EngineOf(2)->DeleteTrackEvent(2);
  }
  Pane(2)->RebuildGrid();
  const QString secondOfThird = EngineOf(2)->GetEventName(1);
  const QByteArray before = Bytes(path);
  ASSERT_FALSE(before.isEmpty());

  Select(0, 1);
  Command(0, TrackEventsCmd::kDeleteEvent);
  EXPECT_EQ(rig.boxes.Count(), 0) << rig.boxes.Texts().join('|').toStdString();
  EXPECT_EQ(EngineOf(0)->GetTrackEventCount(), 3);
  EXPECT_EQ(EngineOf(1)->GetTrackEventCount(), 3);
  ASSERT_EQ(EngineOf(2)->GetTrackEventCount(), 2);
  EXPECT_EQ(EngineOf(2)->GetEventName(1), secondOfThird);
  EXPECT_NE(Pane(2)->Item(1, kName), nullptr) << "camera 3's pane keeps its second event";
  EXPECT_EQ(Bytes(path), before) << "the sources disagree: the file stays";

  // The counts agree again: the next deletion is saved.
  Select(0, 2);
  Command(0, TrackEventsCmd::kDeleteEvent);
  for (int s = 0; s < 3; ++s) EXPECT_EQ(EngineOf(s)->GetTrackEventCount(), 2) << s;
  EXPECT_NE(Bytes(path), before);
}

// A zone chosen for event 1 on camera 1 reaches the sources whose arena has
// that zone; camera 1's section is written, and so is every camera's that
// took the zone, while camera 3 (one zone fewer) keeps its own.
TEST_F(CarriedEventEdits, AZoneChoiceIsWrittenForTheEditedCameraAndEveryCameraThatTakesIt) {
  // Every source's arena has the two zones but camera 3's, which has one.
  for (int s = 0; s < kMaxSourceSlots; ++s) {
    AllEngineLocks locks;
    SourceEngine* e = EngineOf(s);
    if (!e) continue;
    if (!e->GetArena()) e->CreateArena();
    while (e->GetArena()->ZoneCount() < (s == 2 ? 1 : 2)) {
      auto zone = std::make_unique<ZQM_BasicZOI>(s);
      zone->kind = kArenaObjectStaticZone;
      zone->code = QStringLiteral("ZS%1.%2").arg(s + 1).arg(e->GetArena()->ZoneCount() + 1);
      zone->name = QStringLiteral("Zone %1").arg(e->GetArena()->ZoneCount() + 1);
      e->GetArena()->AddZone(std::move(zone));
    }
    e->ResizeEventZoneTables();
  }
  Command(0, TrackEventsCmd::kAddEvent);
  for (int s = 0; s < 3; ++s) ASSERT_EQ(EngineOf(s)->GetTrackEventCount(), 1) << s;
  frame->SaveExperimentSettings();
  const QString path = frame->GetExperimentSettingsPath();
  const QByteArray before = Bytes(path);
  ASSERT_FALSE(before.isEmpty());
  for (int s = 0; s < 3; ++s) Pane(s)->RebuildGrid();

  Choose(Pane(0)->EnumItem(0, kZone), 3);  // "ZS1.2"
  EXPECT_EQ(EngineOf(0)->GetTrackEvent(0)->targetIndex, 1);
  EXPECT_EQ(EngineOf(1)->GetTrackEvent(0)->targetIndex, 1);
  EXPECT_NE(EngineOf(2)->GetTrackEvent(0)->targetIndex, 1);
  const QByteArray edited = Bytes(path);
  EXPECT_NE(edited, before) << "the edited camera's section is written";

  Choose(Pane(0)->EnumItem(0, kZone), 2);  // "ZS1.1", which every camera has
  for (int s = 0; s < 3; ++s) ASSERT_EQ(EngineOf(s)->GetTrackEvent(0)->targetIndex, 0) << s;
  const QByteArray after = Bytes(path);
  EXPECT_NE(after, edited);
  // As at the next start: the file gives every camera the zone chosen.
  for (int s = 0; s < 3; ++s) {
    AllEngineLocks locks;
    EngineOf(s)->GetTrackEvent(0)->targetIndex = -1;
  }
  ASSERT_TRUE(frame->LoadBinarySettings(path));
  for (int s = 0; s < 3; ++s) {
    ASSERT_EQ(EngineOf(s)->GetTrackEventCount(), 1) << s;
    EXPECT_EQ(EngineOf(s)->GetTrackEvent(0)->targetIndex, 0) << s;
  }
}

}  // namespace carried_event_edits
