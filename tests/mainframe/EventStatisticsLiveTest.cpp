// The event statistics pane of the running program while a simulated
// camera tracks its animal: the animal walks through a zone, and the pane's
// Count cell of the zone's event follows what the engine counts.
#include <gtest/gtest.h>

#include <QLocale>
#include <QTest>

#include "DvrRig.h"
#include "analysis/ui/CEventStatPane.h"
#include "arena/ZQM_Arena.h"
#include "arena/ZQM_BasicZOI.h"
#include "tracking/TrackingModeState.h"

using namespace dvrtest;

namespace {

TEST(EventStatisticsLive, TheCountOfAZoneEventRisesWhileTheCameraTracksTheAnimalThroughIt) {
  PrepareEngines();
  Rig rig(QStringLiteral("event-stat-live"));
  Devices d;
  d.cameras = 1;
  CMainFrame& frame = rig.Start(d);
  ASSERT_TRUE(CreateAndActivate(frame));
  frame.resize(1600, 1000);
  ASSERT_TRUE(PumpUntil([] { return FramesOf(Engine(0)) > 5; }, 20000));
  AddCurrentExperiment(rig.folder, "Stats");
  frame.GetTrackingState()->SetTrackingMode(1);
  SourceEngine* e = Engine(0);
  {
    // A bright animal on a dark floor; a zone over the left half of the
    // arena, which the animal's path crosses, and its in-zone event.
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    e->SetObjectBackgroundType(1);
    e->GetTrackedAnimal()->body.threshold = 100;
    e->ResetBodyTracking();
    if (!e->GetArena()) e->CreateArena();
    auto zone = std::make_unique<ZQM_BasicZOI>(0);
    zone->kind = kArenaObjectStaticZone;
    zone->name = QStringLiteral("Left");
    zone->timeThreshold = 0;
    auto r = std::make_unique<ZQM_RectangleShape>(0, 160.0f, 240.0f, 160.0f, 240.0f, 0.0f, kShapeUnion, 0, 1);
    r->RecomputeGeometry();
    zone->AddShape(std::move(r));
    zone->RebuildArea();
    e->GetArena()->AddZone(std::move(zone));
    e->RebuildArenaMask();
    e->AddTrackEvent();
    e->ResizeEventZoneTables();
    ZQM_TrackEvent* ev = e->GetTrackEvent(0);
    ev->target = kTargetZone;
    ev->targetIndex = 0;
    ev->condition = kConditionInZone;
  }
  frame.PresentPane(PaneId::kEventStatistics);
  Pump();
  CEventStatView* table = EventStatView();
  ASSERT_NE(table, nullptr);
  // The table lists the event made above.
  table->RebuildTable();
  int row = -1;
  for (int r = 0; r < table->RowCount(); ++r) {
    int source = -1, index = -1, kind = -1;
    table->GetRowInfo(r, source, index, kind);
    if (source == 0 && index == 0 && kind == 0) row = r;
  }
  ASSERT_GE(row, 0);
  auto occurrences = [e] {
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    return e->GetTrackEvent(0)->live.occurrences;
  };
  const QString before = table->Text(5, row);
  ASSERT_TRUE(PumpUntil([&] { return occurrences() >= 2; }, 30000)) << "the animal never entered the zone twice";
  // The pane follows while the animal is inside; it shows the engine's
  // count once the animal has been inside since the last entry.
  EXPECT_TRUE(PumpUntil([&] { return table->Text(5, row) != before && !table->Text(5, row).isEmpty(); }, 10000))
      << table->Text(5, row).toStdString();
  const int shown = QLocale().toInt(table->Text(5, row));
  EXPECT_GE(shown, 1);
  EXPECT_LE(shown, occurrences());
  g_pMainFrame = nullptr;
}

}  // namespace
