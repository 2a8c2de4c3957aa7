// The event statistics table following a live source: a simulated camera's
// animal walks through a zone while the engine tracks it, and after every
// frame the table gets WM_USER+6 as the result-ready thread sends it. The
// Count and Cumulative cells end on the engine's own figures.
#include <gtest/gtest.h>

#include <QApplication>

#include "analysis/ui/ViewTestApp.h"
#include <QLocale>

#include "analysis/ui/CEventStatPane.h"
#include "arena/ZQM_Arena.h"
#include "devices/SimScene.h"
#include "engine/SourceEngine.h"
#include "events/ZQM_EventGlobal.h"
#include "platform/PostMessage.h"
#include "platform/TickClock.h"

namespace {

uint32_t CycleTime(double t) {
  const double seconds = std::floor(t);
  const double cycles = (t - seconds) / 0.000125;
  const uint32_t c = uint32_t(cycles);
  const uint32_t offset = uint32_t((cycles - double(c)) * 3072.0);
  return uint32_t(seconds) << 25 | c << 12 | offset;
}

class Forwarder : public QObject {
 public:
  CEventStatView* view = nullptr;
  int refreshes = 0;

 protected:
  bool event(QEvent* e) override {
    if (!platform::IsPostedMessage(e)) return QObject::event(e);
    auto* m = static_cast<platform::PostedMessageEvent*>(e);
    if (m->Message() == 0x0400 + 6 && view) {
      view->RefreshActiveRows();
      ++refreshes;
    }
    return true;
  }
};

TEST(EventStatLive, TheAnimalCrossingAZoneIsCountedAsTheEngineCountsIt) {
  ViewTestApp();
  DeleteAllGlobalCombinationEvents();
  CameraTimeStamp* ref = GetCameraTimeStamp(0);
  ref->counter = platform::PerfCounter();
  ref->seconds = 0.0;
  SourceEngine engine;
  ASSERT_TRUE(engine.Init(0, 1, 640, 480));
  engine.SetSourceType(1);
  engine.SetCameraModelCode(2);
  engine.SetTrackingMode(1);
  engine.ReinitWholeBody();
  engine.SetObjectBackgroundType(1);
  engine.GetTrackedAnimal()->body.threshold = 100;
  engine.SetCameraFrameRate(30);
  engine.SetTrackingFrameRate(30);
  devices::SimScene scene{640, 480, devices::SimPixelFormat::Uyvy, false, false};
  // A zone that the animal's path enters twice in 10 s; its event.
  struct {
    double x = 250, y = 300;
  } at;
  {
    platform::CSLock lock(engine.EngineLock());
    engine.CreateArena();
    auto zone = std::make_unique<ZQM_BasicZOI>(0);
    zone->kind = kArenaObjectStaticZone;
    zone->name = QStringLiteral("Nest");
    zone->timeThreshold = 0;
    auto r = std::make_unique<ZQM_RectangleShape>(0, float(at.x), float(at.y), 40.0f, 40.0f, 0.0f, kShapeUnion, 0, 1);
    r->RecomputeGeometry();
    zone->AddShape(std::move(r));
    zone->RebuildArea();
    engine.GetArena()->AddZone(std::move(zone));
    engine.RebuildArenaMask();
    engine.AddTrackEvent();
    engine.ResizeEventZoneTables();
    ZQM_TrackEvent* ev = engine.GetTrackEvent(0);
    ev->target = kTargetZone;
    ev->targetIndex = 0;
    ev->condition = kConditionInZone;
      }
  Forwarder window;
  EventStatHooks hooks;
  hooks.shownSourceCount = [] { return 1; };
  hooks.trackingMode = [] { return 1; };
  hooks.window = &window;
  SetEventStatHooks(hooks);
  {
    CEventStatView view;
    window.view = &view;
    ASSERT_EQ(view.RowCount(), 1);
    EXPECT_EQ(view.Text(1, 0), "Zone " + engine.GetArena()->Zone(0)->GetCode());
    EXPECT_EQ(view.Text(2, 0), "Nest");
    EXPECT_EQ(view.Text(3, 0), "CG");
    std::vector<uint8_t> frame(scene.FrameBytes());
    bool wasActive = false;
    for (int k = 0; k < 300; ++k) {
      const double t = 1.0 + k / 30.0;
      scene.Render(frame.data(), t);
      {
        platform::CSLock lock(engine.EngineLock());
        engine.ProcessAvtFrame(frame.data(), CycleTime(t), uint32_t(k + 1));
        wasActive |= engine.GetTrackEvent(0)->live.active.load();
      }
      platform::PostMessage(&window, 0x0400 + 6, 0, 0);
      QCoreApplication::processEvents();
    }
    ASSERT_TRUE(wasActive) << "the animal never reached the zone";
    int count = 0;
    double cumulative = 0;
    bool activeAtEnd = false;
    {
      platform::CSLock lock(engine.EngineLock());
      const ZQM_TrackEvent* ev = engine.GetTrackEvent(0);
      count = ev->live.occurrences;
      cumulative = ev->live.totalDuration;
      activeAtEnd = ev->live.active.load();
    }
    EXPECT_GE(count, 2);
    // (Without a recorder the frames carry no time stamps: the durations
    // the engine sums stay 0, and the table shows that.)
    EXPECT_EQ(view.Text(5, 0), QLocale().toString(double(count), 'f', 0));
    // An occurrence still going shows its live figure; an ended one the
    // figure of its last refresh, which is the engine's final one.
    EXPECT_EQ(view.Text(7, 0), EventStatText::Fixed3(cumulative)) << activeAtEnd;
    EXPECT_EQ(window.refreshes, 300);
    window.view = nullptr;
  }
  SetEventStatHooks({});
  engine.Release();
}

}  // namespace
