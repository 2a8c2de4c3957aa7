// Structural edits repeated on the other sources: a new shape appended
// where sources have fewer, deletions where they have more, all shapes
// deleted everywhere, the refusals when events use a zone (checked on every
// source the deletion reaches), Copy Zone, and each edit's update request.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <opencv2/core/mat.hpp>
#include <thread>

#include "VideoViewRig.h"
#include "app/ZorvLog.h"
#include "events/ZQM_TrackEvent.h"
#include "tracking/TrackingWorkspace.h"

using vtest::ViewRig;

namespace {

// The codes and texts logged since construction.
class LogWatch {
 public:
  // Starts one past the newest entry, so whatever the rig's setup or an earlier step logged stays
  // out of the result. Create the watch right before the action under test.
  LogWatch() : first_(g_pZorvLog->GetLastIndex() + 1) {}
  // Reads the log afresh on each call, up to and including the newest entry, and keeps log order.
  // The tests compare the whole list, so an extra, missing or reordered line fails them.
  QStringList Messages(const QString& code) const {
    QStringList out;
    for (int i = first_; i <= g_pZorvLog->GetLastIndex(); ++i)
      if (g_pZorvLog->GetCode(i) == code) out << g_pZorvLog->GetMessage(i);
    return out;
  }

 private:
  int first_;
};

// Shape counts by source index: of the arenas when `zone` is negative, otherwise of that zone. A
// source without the zone gives -1, which keeps a missing zone apart from an empty one (0).
std::vector<int> ShapeCounts(ViewRig& rig, int zone = -1) {
  std::vector<int> n;
  for (size_t i = 0; i < rig.sources.size(); ++i) {
    // The cast gives both branches of the conditional the same pointer type.
    ZQM_BasicZOI* t = zone < 0 ? static_cast<ZQM_BasicZOI*>(&rig.Arena(int(i))) : rig.Arena(int(i)).Zone(zone);
    n.push_back(t ? t->ShapeCount() : -1);
  }
  return n;
}

// Source i's arena gets `n` rectangles along the top.
void GiveArenaShapes(ViewRig& rig, int i, int n) {
  // Centres lie 100 apart: three shapes sit at x = 60, 160 and 260 with y = 60. The deletion tests
  // tell the shapes apart by these numbers.
  for (int k = 0; k < n; ++k) rig.Engine(i).AddArenaRectangle(60 + 100 * k, 60, 20, 20, 0, kShapeUnion);
  RefreshZoneGeometry(i, nullptr);
}

// Zone 0 of every source, with `counts[i]` circles; events of the sources
// in `used` target it.
void GiveZones(ViewRig& rig, const std::vector<int>& counts, const std::vector<int>& used = {}) {
  // Sources past the end of `counts` get no zone at all, while a count of 0 makes a zone without
  // shapes. The circles go to zone index 0, so the source must have had no zone before.
  for (size_t i = 0; i < counts.size(); ++i) {
    ZQM_BasicZOI& z = rig.AddZone(int(i));
    for (int k = 0; k < counts[i]; ++k) rig.Engine(int(i)).AddZoneCircle(0, 100 + 60 * k, 300, 20, 20, 0, kShapeUnion);
    z.RebuildArea();
  }
  for (int i : used) {
    rig.Engine(i).AddTrackEvent();
    // The event just added is the last in the list, hence count - 1.
    ZQM_TrackEvent* ev = rig.Engine(i).GetTrackEvent(rig.Engine(i).GetTrackEventCount() - 1);
    ev->target = kTargetZone;
    ev->targetIndex = 0;
  }
}

TEST(MirroredEdits, ANewShapeEndsAsTheLastShapeOfEverySourceWithFewer) {
  ViewRig rig(3);
  GiveArenaShapes(rig, 0, 2);
  GiveArenaShapes(rig, 1, 2);
  GiveArenaShapes(rig, 2, 1);
  rig.UseTool(0, VideoEditState::kCircle);
  // View points are half the frame's scale here: the drag runs from (200, 300) to (220, 300) in
  // the frame. The circle spans the drag, so its centre is the midpoint 210 and its radius 10.
  rig.Drag(0, {100, 150}, {110, 150});  // a circle at (210, 300), radius 10
  // Source 1 started level with source 0 and has fewer only once the edit has made source 0's
  // third shape. Source 2 goes from 1 to 2: it receives the new shape, and the older gap is not
  // filled up.
  EXPECT_EQ(ShapeCounts(rig), (std::vector<int>{3, 3, 2}));
  for (int i = 0; i < 3; ++i) {
    const ZQM_Shape* last = rig.Arena(i).Shape(rig.Arena(i).ShapeCount() - 1);
    EXPECT_EQ(last->type, kArenaObjectCircle) << "source " << i;
    EXPECT_FLOAT_EQ(last->centreX, 210) << "source " << i;
    EXPECT_FLOAT_EQ(last->halfWidth, 10) << "source " << i;
    // Handles may show on the edited source alone. For source 0 the condition is false either way,
    // so nothing is demanded of it here.
    EXPECT_FALSE(last->handlesShown && i != 0) << "source " << i;
    // The copy reached the other source's area and tracking mask.
    EXPECT_TRUE(rig.Arena(i).IsInside(210, 300)) << "source " << i;
  }
  // One request covers the edit on all three sources. Across these tests the second number is the
  // zone index and the third the shape index, with -1 where the edit names none.
  EXPECT_EQ(rig.requests.updates, (std::vector<std::tuple<int, int, int>>{{1, -1, -1}}));
}

TEST(MirroredEdits, APolygonIsCopiedVertexByVertex) {
  ViewRig rig(2);
  rig.UseTool(0, VideoEditState::kPolygon);
  // Each left click sets a vertex. In the frame they are (100, 100), (200, 100) and (200, 200).
  for (QPoint p : {QPoint(50, 50), QPoint(100, 50), QPoint(100, 100)}) {
    rig.Press(0, p.x(), p.y());
    rig.Release(0, p.x(), p.y());
  }
  // The right click ends the polygon without adding a vertex of its own.
  rig.Press(0, 100, 100, Qt::RightButton);
  rig.Release(0, 100, 100, Qt::RightButton);
  // Fatal on a mismatch, because the lines below dereference shape 0 of both arenas.
  ASSERT_EQ(ShapeCounts(rig), (std::vector<int>{1, 1}));
  const ZQM_Shape& a = *rig.Arena(0).Shape(0);
  const ZQM_Shape& b = *rig.Arena(1).Shape(0);
  ASSERT_EQ(b.type, kArenaObjectPolygon);
  ASSERT_EQ(b.VertexCount(), a.VertexCount());
  for (int k = 0; k < a.VertexCount(); ++k) {
    EXPECT_NEAR(b.outline[size_t(k)].x, a.outline[size_t(k)].x, 0.01) << k;
    EXPECT_NEAR(b.outline[size_t(k)].y, a.outline[size_t(k)].y, 0.01) << k;
  }
  // The long side of the triangle is the diagonal x = y. (180, 120) lies on the filled side and
  // (120, 180) on the empty one, though both are within the bounding box, so a copy that kept just
  // the box would fail.
  EXPECT_TRUE(rig.Arena(1).IsInside(180, 120));
  EXPECT_FALSE(rig.Arena(1).IsInside(120, 180));
}

TEST(MirroredEdits, DeletingAnArenaShapeDeletesItWhereSourcesHaveMore) {
  ViewRig rig(3);
  GiveArenaShapes(rig, 0, 3);
  GiveArenaShapes(rig, 1, 3);
  GiveArenaShapes(rig, 2, 2);
  LogWatch log;
  // The index counts from 0, so this is the shape the log calls #2.
  DeleteArenaShape(0, 1);
  // Source 0 drops to 2. Source 1 still has 3, which is more, and loses its shape too; source 2
  // already has 2 and is left alone. That is why no log line for View 3 is expected below.
  EXPECT_EQ(ShapeCounts(rig), (std::vector<int>{2, 2, 2}));
  // Shape #2 went: the first and the third stay in sources 1 and 2.
  for (int i : {0, 1}) {
    // The third rectangle, centred at 260, has moved down to index 1.
    EXPECT_FLOAT_EQ(rig.Arena(i).Shape(1)->centreX, 260) << i;
    EXPECT_FALSE(rig.Arena(i).IsInside(160, 60)) << i;
  }
  EXPECT_EQ(log.Messages("C174"), (QStringList{QStringLiteral("Shape #2 deleted from Arena of View 1"),
                                               QStringLiteral("Shape #2 deleted from Arena of View 2")}));
  EXPECT_EQ(rig.requests.updates, (std::vector<std::tuple<int, int, int>>{{4, -1, 1}}));
  // A deletion also asks for one whole save, however many sources it touched.
  EXPECT_EQ(rig.requests.wholeSaves, 1);
  // The Delete key on the selected shape takes the same road.
  rig.View(0).Edit().selectedArenaShape = 0;
  // All arenas are level at 2 now, so once source 0 is down to 1 both others have more and follow.
  QTest::keyClick(&rig.View(0), Qt::Key_Delete);
  EXPECT_EQ(ShapeCounts(rig), (std::vector<int>{1, 1, 1}));
  // So does the context menu's command: one line per source, then the
  // command's own line.
  LogWatch menuLog;
  // The selection is set again for the command, which deletes the selected shape. `menuLog` was
  // made after the key press, so that deletion's lines are not in it.
  rig.View(0).Edit().selectedArenaShape = 0;
  EXPECT_TRUE(rig.View(0).OnCommand(VideoViewCmd::kDeleteArenaShape));
  EXPECT_EQ(ShapeCounts(rig), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(menuLog.Messages("C174"), (QStringList{QStringLiteral("Shape #1 deleted from Arena of View 1"),
                                                   QStringLiteral("Shape #1 deleted from Arena of View 2"),
                                                   QStringLiteral("Shape #1 deleted from Arena of View 3"),
                                                   QStringLiteral("Shape deleted from arena")}));
}

TEST(MirroredEdits, TheMenusDeleteShapeFromZoneLogsTheZoneAfterEachSourcesLine) {
  ViewRig rig(2);
  // Two shapes each and no events: one shape remains after the deletion, and the refusals tested
  // further down do not come into play.
  GiveZones(rig, {2, 2});
  // The command takes its target from the view's edit state, so the zone, zone mode and the shape
  // all have to be set first.
  rig.View(0).SetSelectedZone(0);
  rig.View(0).Edit().zoneMode = true;
  rig.View(0).Edit().selectedZoneShape = 1;
  LogWatch log;
  EXPECT_TRUE(rig.View(0).OnCommand(VideoViewCmd::kDeleteZoneShape));
  EXPECT_EQ(ShapeCounts(rig, 0), (std::vector<int>{1, 1}));
  EXPECT_EQ(log.Messages("C175"), (QStringList{QStringLiteral("Shape #2 deleted from Zone #1 of Arena in View 1"),
                                               QStringLiteral("Shape #2 deleted from Zone #1 of Arena in View 2"),
                                               QStringLiteral("Shape deleted from Zone #1")}));
}

TEST(MirroredEdits, DeletingAllArenaShapesEmptiesEveryArena) {
  ViewRig rig(3);
  GiveArenaShapes(rig, 0, 2);
  GiveArenaShapes(rig, 1, 3);
  GiveArenaShapes(rig, 2, 1);
  LogWatch log;
  // Called for the middle source, which has the most shapes. Unlike the deletion of a single
  // shape, this does not compare counts: source 2 has fewer and is emptied as well.
  DeleteAllArenaShapes(1);
  EXPECT_EQ(ShapeCounts(rig), (std::vector<int>{0, 0, 0}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(rig.Arena(i).IsInside(60, 60)) << i;
    // The operation is set in every view, not just in the one whose source was edited.
    EXPECT_EQ(rig.View(i).Edit().operation, 3) << i;
  }
  EXPECT_EQ(log.Messages("C179").size(), 3);
  EXPECT_EQ(rig.requests.updates, (std::vector<std::tuple<int, int, int>>{{5, -1, -1}}));
}

TEST(MirroredEdits, ZoneShapesUsedByEventsAreRefusedOnEverySourceTheDeletionReaches) {
  // One row: shape counts of zone 0 by source, the sources whose events target it, one shape or
  // all of them, the expected refusal, and the counts afterwards.
  struct Case {
    const char* what;
    std::vector<int> counts, used;
    bool all;
    const char* box;  // null: deleted
    std::vector<int> after;
  };
  const QString c924 = QStringLiteral(
      "C924 Can't delete the last remaining shape from the selected zone since it is used for generation of "
      "tracking event(s). Modify the event(s) first.");
  const QString c922 = QStringLiteral(
      "C922 Can't delete all shapes from the selected zone since it is used for generation of tracking event(s). "
      "Modify the event(s) first.");
  // Deleting one shape is refused when it would empty a zone that events use, in the edited source
  // or in another one reached. With {2, 2} both zones drop to 1, so the events keep a shape to
  // work with. Deleting all shapes empties the zones whatever their counts, so one event on either
  // source is enough to refuse it.
  const Case cases[] = {
      {"the only shape, the edited source's events use it", {1, 1}, {0}, false, "C924", {1, 1}},
      {"the only shape, another source's events use it", {1, 1}, {1}, false, "C924", {1, 1}},
      {"another source keeps a shape: not reached", {2, 2}, {1}, false, nullptr, {1, 1}},
      {"no events on the zone", {1, 1}, {}, false, nullptr, {0, 0}},
      {"all shapes, whatever their number", {3, 1}, {0}, true, "C922", {3, 1}},
      {"all shapes, another source's events", {3, 1}, {1}, true, "C922", {3, 1}},
      {"all shapes without events", {3, 1}, {}, true, nullptr, {0, 0}},
  };
  for (const Case& c : cases) {
    // A new rig for each row, so boxes and requests start from none and the counts below belong to
    // this row.
    ViewRig rig(2);
    GiveZones(rig, c.counts, c.used);
    LogWatch log;
    if (c.all)
      DeleteAllZoneShapes(0, 0);
    else
      DeleteZoneShape(0, 0, 0);
    // A refusal must leave all sources as they were, including those without events; a partial
    // deletion would show up here.
    EXPECT_EQ(ShapeCounts(rig, 0), c.after) << c.what;
    if (c.box) {
      // Fatal, because the first text and caption are read next. It ends the whole test, so the
      // remaining rows would not run.
      ASSERT_EQ(rig.boxes.Count(), 1) << c.what;
      EXPECT_EQ(rig.boxes.Texts()[0], c.all ? c922 : c924) << c.what;
      EXPECT_EQ(rig.boxes.Captions()[0], QStringLiteral("Morvexa")) << c.what;
      EXPECT_TRUE(rig.requests.updates.empty()) << c.what;
    } else {
      EXPECT_EQ(rig.boxes.Count(), 0) << c.what;
      ASSERT_EQ(rig.requests.updates.size(), 1u) << c.what;
      // Deleting all shapes names just the zone; deleting one names the zone and the shape, both
      // index 0 here.
      EXPECT_EQ(rig.requests.updates[0], c.all ? std::make_tuple(8, 0, -1) : std::make_tuple(7, 0, 0)) << c.what;
      EXPECT_EQ(log.Messages(c.all ? "C180" : "C175").size(), c.all ? 2 : 2) << c.what;
    }
  }
}

TEST(MirroredEdits, CopyZoneIsRefusedForAnotherActiveSourcesEmptyZone) {
  ViewRig rig(2);
  // Source 1 does have the zone, but with no shapes in it.
  GiveZones(rig, {2, 0});
  rig.View(0).SetSelectedZone(0);
  rig.View(0).Edit().zoneMode = true;
  rig.View(0).OnCommand(VideoViewCmd::kCopyZone);
  ASSERT_EQ(rig.boxes.Count(), 1);
  EXPECT_EQ(rig.boxes.Texts()[0], QStringLiteral("C231 Cannot copy zone ZS1.1, since it doesn't have any shapes in View 2."));
  // The check comes before any copying: source 0, whose zone could be copied, gets no new zone
  // either.
  EXPECT_EQ(rig.Arena(0).ZoneCount(), 1);
  EXPECT_EQ(rig.Arena(1).ZoneCount(), 1);
  // A switched-off source does not count.
  g_CameraSwitches[1].store(0);
  rig.View(0).OnCommand(VideoViewCmd::kCopyZone);
  // Still the one box from the first attempt; the second try raised none.
  EXPECT_EQ(rig.boxes.Count(), 1);
  EXPECT_EQ(rig.Arena(0).ZoneCount(), 2);
}

TEST(MirroredEdits, ACopiedZoneIsCentredNamedAfterTheLastZoneAndSelected) {
  ViewRig rig(2);
  GiveZones(rig, {2, 1});  // source 0: circles at (100, 300) and (160, 300), radius 20
  // The copy gets number 4 + 1 = 5, and its name and code show the number plus one, hence 1.6. A
  // number taken from the zone count would give 1.2 instead.
  rig.Arena(0).Zone(0)->zoneNumber = 4;  // the last zone's number decides the new one
  LogWatch log;
  rig.View(0).SetSelectedZone(0);
  rig.View(0).Edit().zoneMode = true;
  CZorvCmdUI ui;
  // Asks for the command's state before sending it: it must be both handled and enabled with a
  // zone selected in zone mode.
  ASSERT_TRUE(rig.View(0).OnUpdateCommand(VideoViewCmd::kCopyZone, ui));
  EXPECT_TRUE(ui.enabled);
  rig.View(0).OnCommand(VideoViewCmd::kCopyZone);
  ASSERT_EQ(rig.Arena(0).ZoneCount(), 2);
  ZQM_BasicZOI& copy = *rig.Arena(0).Zone(1);
  EXPECT_EQ(copy.name, QStringLiteral("Zone 1.6"));
  EXPECT_EQ(copy.code, QStringLiteral("ZS1.6"));
  EXPECT_EQ(copy.zoneNumber, 5);
  ASSERT_EQ(copy.ShapeCount(), 2);
  // The area's box (80..180, 280..320) centred on the frame (320, 240).
  EXPECT_FLOAT_EQ(copy.Shape(0)->centreX, 290);
  // The box's centre (130, 300) goes to (320, 240), a shift of +190 and -60 for all shapes. So 100
  // becomes 290, 160 becomes 350 and 300 becomes 240, and the circles keep their distance of 60.
  EXPECT_FLOAT_EQ(copy.Shape(1)->centreX, 350);
  EXPECT_FLOAT_EQ(copy.Shape(0)->centreY, 240);
  EXPECT_NE(copy.outlineColor.Pixel(), rig.Arena(0).Zone(0)->outlineColor.Pixel());
  EXPECT_TRUE(rig.View(0).Edit().zoneMode);
  // Selection moves to the copy, as pointer and as index; both must name the same zone. The
  // grouping flag moves along with it.
  EXPECT_EQ(rig.View(0).Edit().selectedZone, &copy);
  EXPECT_EQ(rig.View(0).Edit().selectedZoneIndex, 1);
  EXPECT_TRUE(copy.grouped);
  EXPECT_TRUE(copy.areaHandlesShown);
  EXPECT_FALSE(rig.Arena(0).Zone(0)->grouped);
  // The other source copied its own zone 0 (one circle at (100, 300)).
  ASSERT_EQ(rig.Arena(1).ZoneCount(), 2);
  // Numbering is per source: this one's last zone kept its own number, so its copy is 2.2 and not
  // 2.6.
  EXPECT_EQ(rig.Arena(1).Zone(1)->code, QStringLiteral("ZS2.2"));
  // The shift is worked out per source too. With a single circle the box's centre is the circle's,
  // so it lands on 320.
  EXPECT_FLOAT_EQ(rig.Arena(1).Zone(1)->Shape(0)->centreX, 320);
  // The log names the zone copied from, not the new one.
  EXPECT_EQ(log.Messages("C225"), (QStringList{QStringLiteral("Zone #1 copied for View #1"),
                                               QStringLiteral("Zone #1 copied for View #2")}));
  EXPECT_EQ(rig.requests.updates, (std::vector<std::tuple<int, int, int>>{{2, -1, -1}}));
  // The events' dwell tables follow the new zone count.
  EXPECT_TRUE(rig.Arena(0).Zone(1)->IsInside(290, 240));
}

TEST(MirroredEdits, ANewZoneShapeIsCopiedToTheSameZoneOfTheOtherSources) {
  ViewRig rig(3);
  // All three zones exist; source 2's already holds a shape.
  GiveZones(rig, {0, 0, 1});
  rig.UseTool(0, VideoEditState::kRectangle, false, 0);
  // In the frame this is (100, 100) to (140, 120), so the rectangle's centre is (120, 110).
  rig.Drag(0, {50, 50}, {70, 60});
  // Source 1 has fewer than source 0's new count of 1 and gets the copy. Source 2 is level with it
  // and stays at 1.
  EXPECT_EQ(ShapeCounts(rig, 0), (std::vector<int>{1, 1, 1}));
  EXPECT_FLOAT_EQ(rig.Arena(1).Zone(0)->Shape(0)->centreX, 120);
  EXPECT_TRUE(rig.Arena(1).Zone(0)->IsInside(120, 110));
  EXPECT_EQ(rig.requests.updates, (std::vector<std::tuple<int, int, int>>{{3, 0, -1}}));
}

}  // namespace

namespace {

// Frame threads as the engines run them: each holds its engine's lock while
// it reads the arena's shapes, areas and mask for a frame, 60 times a second.
TEST(MirroredEdits, EditsUnderLoadKeepToEachEnginesLock) {
  ViewRig rig(4);
  for (int i = 0; i < 4; ++i) GiveArenaShapes(rig, i, 1);
  std::atomic<bool> running{true};
  std::atomic<int> frames{0}, sink{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      SourceEngine& e = rig.Engine(i);
      auto next = std::chrono::steady_clock::now();
      while (running) {
        {
          // Held for the whole frame and released at the end of the inner block, before the sleep.
          // Holding it while sleeping would keep the edits waiting most of the time.
          std::lock_guard<platform::CriticalSection> guard(e.EngineLock());
          ZQM_Arena& a = *e.GetArena();
          int inside = 0;
          for (int y = 0; y < 480; y += 16)
            for (int x = 0; x < 640; x += 16) inside += a.IsInside(x, y);
          for (int s = 0; s < a.ShapeCount(); ++s) inside += int(a.Shape(s)->centreX) & 1;
          // The mask is checked for being empty before the pixel is read, as `at` needs an
          // existing element.
          const cv::Mat& mask = e.GetWorkspace().full.arenaMask.mat;
          if (!mask.empty()) inside += mask.at<uint8_t>(240, 320);
          sink += inside;
        }
        ++frames;
        // The deadline advances by a fixed step from the previous one, so the time a frame takes
        // does not add to the period.
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
      }
    });
  rig.UseTool(1, VideoEditState::kRectangle);
  // The frame rectangle is (200, 200) to (300, 260) with its centre at (250, 230), which is where
  // the press at (125, 115) grabs it.
  rig.Drag(1, {100, 100}, {150, 130});
  rig.View(1).Edit().arenaMode = true;
  rig.Press(1, 125, 115);
  // x sweeps through 40 columns again and again while y climbs from 115 to 120, giving 200 edits
  // against the reading threads.
  for (int k = 1; k <= 200; ++k) rig.Move(1, 125 + k % 40, 115 + k / 40);
  rig.Release(1, 125 + 200 % 40, 120);
  // The release is 5 view rows below the press, 10 in the frame: 230 + 10 = 240. The check must
  // not be fatal: returning with threads still joinable would terminate the process.
  EXPECT_FLOAT_EQ(rig.Arena(1).Shape(1)->centreY, 240);
  DeleteArenaShape(1, 1);
  // Must come before the joins, since the threads loop until they see it.
  running = false;
  for (auto& t : threads) t.join();
  EXPECT_GT(frames.load(), 4);
  // The drawn rectangle had been copied to all four arenas, and deleting it brings them all back
  // to the one shape they began with.
  EXPECT_EQ(ShapeCounts(rig), (std::vector<int>{1, 1, 1, 1}));
}

}  // namespace
