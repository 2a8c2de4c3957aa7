// The pane's commands with three sources: adds carried everywhere or
// nowhere, deletes checked on every source they reach, the drawing tool
// and the saves asked for once per command.
#include <gtest/gtest.h>

#include "PaneRig.h"

using atest::PaneRig;

namespace {

// Takes a braced list through a function call because the EXPECT macros would split a bare
// std::vector<int>{2, 2, 2} at its commas; parentheses protect commas from the preprocessor,
// braces do not.
std::vector<int> Counts(std::initializer_list<int> l) { return std::vector<int>(l); }

}  // namespace

TEST(ArenaPaneAdd, AnArenaAddedOnTheSecondSourceGivesAllThreeOneAndSavesOnce) {
  PaneRig rig;
  // The arenas go from all three sources, and the rows are rebuilt afterwards, so the null row
  // below proves that the add starts from nothing rather than from stale rows.
  for (int i = 0; i < 3; ++i) rig.Engine(i).DeleteArena();
  rig.RebuildAll();
  // Row takes the window, 0 for arena rows or 1 for zone rows, the zone's index from zero, the
  // shape's number from one (0 for none) and the row's id.
  ASSERT_EQ(rig.Row(1, 0, 0, 0, 0), nullptr);
  // Run on the middle window, so the arena has to be carried both to an earlier source and to a
  // later one.
  rig.Wnd(1).OnAddArena();
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(rig.Arena(i), nullptr) << i;
    EXPECT_NE(rig.Row(i, 0, 0, 0, 0), nullptr) << "the Arena rows of window " << i;
    EXPECT_TRUE(rig.views.View(i).Edit().arenaMode) << i;
  }
  EXPECT_EQ(rig.calls.newArenas, 1);
  ASSERT_EQ(rig.Saves().updates.size(), 1u) << "kind 0 once, not once per carried window";
  EXPECT_EQ(rig.Saves().updates[0], std::make_tuple(0, -1, -1));
  // The settings update must be closed again by the time the command returns.
  EXPECT_FALSE(MainExperimentList().IsSettingsUpdateInProgress());
}

TEST(ArenaPaneAdd, AStaticZoneIsCarriedWithTheFirstSourcesColoursAndItsOwnNumber) {
  PaneRig rig;
  // Each source starts with two zones, so the new one has index 2 and shows as number 3.
  rig.GiveZones({2, 2, 2});
  rig.Wnd(0).OnAddStaticZone();
  const ZQM_BasicZOI& mine = *rig.Arena(0)->Zone(2);
  for (int i = 1; i < 3; ++i) {
    const ZQM_BasicZOI* z = rig.Arena(i)->Zone(2);
    ASSERT_NE(z, nullptr) << i;
    // Names and codes hold the source number and then the zone number, both counted from one: i =
    // 1 with zone index 2 gives "Zone 2.3" and "ZS2.3". Only the colours are copied from the first
    // source.
    EXPECT_EQ(z->name, QStringLiteral("Zone %1.3").arg(i + 1));
    EXPECT_EQ(z->code, QStringLiteral("ZS%1.3").arg(i + 1));
    EXPECT_EQ(z->outlineColor.Pixel(), mine.outlineColor.Pixel()) << i;
    EXPECT_EQ(z->fillColor.Pixel(), mine.fillColor.Pixel()) << i;
    ASSERT_NE(rig.Row(i, 1, 2, 0, 0), nullptr) << "the carried zone's rows in window " << i;
    EXPECT_EQ(rig.Row(i, 1, 2, 0, 0)->GetCaption(), QStringLiteral("Zone ZS%1.3").arg(i + 1));
    EXPECT_EQ(rig.Row(i, 0, 0, 0, ArenaRow::kZoneCount)->GetValue(), QStringLiteral("3"));
  }
  // One entry for the whole command, not one per source; false marks a static zone, as the dynamic
  // add further down records true.
  EXPECT_EQ(rig.calls.newZones, std::vector<bool>{false});
  ASSERT_EQ(rig.Saves().updates.size(), 1u);
  EXPECT_EQ(rig.Saves().updates[0], std::make_tuple(2, -1, -1));
  EXPECT_TRUE(rig.Boxes().isEmpty());
}

TEST(ArenaPaneAdd, EveryRefusalAddsNothingAnywhere) {
  const QString c916 = QStringLiteral("C916 Can not add new zone: number of zones of interest can not exceed 100.");
  const QString c917 =
      QStringLiteral("C917 Can not add new zone: the boundary of the last existing zone is not defined.");
  const QString view =
      QStringLiteral("Can not add a new zone: the boundary of the last existing zone for the View is not defined.");
  const QString c926 = QStringLiteral("C926 Can not add event since LED or Marker tracking mode is not selected.");
  const QString c927 = QStringLiteral("C927 Can not add event since no LEDs selected.");
  const QString c928 = QStringLiteral("C928 Can not add event since no markers selected.");
  struct Case {
    const char* what;
    // Zone count of each source, in source order.
    std::vector<int> zones;
    int emptyLastZoneOf;  // -1: none
    bool dynamic;
    // As the cases use it, 2 needs an LED on and 3 needs a marker on; 0 and 1 refuse a dynamic
    // zone whatever is selected.
    int mode;
    std::vector<int> withoutObjects;  // sources with no LED or marker on
    QString box;
  };
  const Case cases[] = {
      {"100 zones", {100, 100, 100}, -1, false, 0, {}, c916},
      {"this source's last zone has no shape", {1, 1, 1}, 0, false, 0, {}, c917},
      {"source 3's last zone has no shape", {1, 1, 1}, 2, false, 0, {}, view},
      {"a dynamic zone in whole-body mode", {1, 1, 1}, -1, true, 1, {}, c926},
      {"a dynamic zone with no tracking mode", {1, 1, 1}, -1, true, 0, {}, c926},
      {"only source 3 has no LED", {1, 1, 1}, -1, true, 2, {2}, c927},
      {"only source 2 has no marker", {1, 1, 1}, -1, true, 3, {1}, c928},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh rig for each case keeps message boxes, saves and zones of one refusal out of the
    // next one's counts.
    PaneRig rig;
    rig.GiveZones(c.zones);
    if (c.emptyLastZoneOf >= 0) {
      ZQM_Arena& a = *rig.Arena(c.emptyLastZoneOf);
      // The zone itself stays and loses only its shapes, so the count is unchanged and the refusal
      // can come only from the missing boundary.
      a.Zone(a.ZoneCount() - 1)->DeleteAllShapes();
    }
    rig.SetMode(c.mode);
    for (int i = 0; i < 3; ++i) {
      // Sources that are not listed get LED 0 and marker 0, so a case is refused because of the
      // one source it names and nothing else.
      const bool none = std::find(c.withoutObjects.begin(), c.withoutObjects.end(), i) != c.withoutObjects.end();
      rig.SetLeds(i, none ? std::vector<int>{} : std::vector<int>{0});
      // All twelve markers are written, not just the first, so none stays on from the rig's own
      // set-up. The count is refreshed only after the last flag is set.
      for (int k = 0; k < 12; ++k) rig.Engine(i).SetMarkerActive(k, !none && k == 0);
      rig.Engine(i).UpdateActiveMarkerCount();
    }
    // Taken after the set-up, so the comparison below sees only what the command changed.
    const std::vector<int> before = rig.ZoneCounts();
    if (c.dynamic)
      rig.Wnd(0).OnAddDynamicZone();
    else
      rig.Wnd(0).OnAddStaticZone();
    // Comparing the whole list also proves that a refusal shows exactly one box, even when the
    // cause lies in another source.
    EXPECT_EQ(rig.Boxes(), QStringList{c.box});
    EXPECT_EQ(rig.ZoneCounts(), before);
    EXPECT_TRUE(rig.Saves().updates.empty());
    EXPECT_TRUE(rig.calls.newZones.empty());
    EXPECT_EQ(rig.Saves().wholeSaves, 0);
  }
}

TEST(ArenaPaneAdd, AtOneHundredZonesTheAddCommandsAreDisabled) {
  PaneRig rig;
  // One below the limit: the command must still be enabled here, and a single add then brings
  // every source to exactly 100.
  rig.GiveZones({99, 99, 99});
  CZorvCmdUI ui;
  ASSERT_TRUE(rig.Wnd(0).OnUpdateCommand(ArenaPaneCmd::kAddStaticZone, ui));
  EXPECT_TRUE(ui.enabled);
  rig.Wnd(0).OnAddStaticZone();
  ASSERT_EQ(rig.ZoneCounts(), Counts({100, 100, 100}));
  for (unsigned id : {ArenaPaneCmd::kAddStaticZone, ArenaPaneCmd::kAddDynamicZone}) {
    CZorvCmdUI off;
    rig.Wnd(0).OnUpdateCommand(id, off);
    EXPECT_FALSE(off.enabled) << id;
  }
}

TEST(ArenaPaneAdd, ANewDynamicZoneIsACircleAtOneOneWithHalfSizesOneHundred) {
  PaneRig rig;
  rig.GiveZones({1, 1, 1});
  // The tracking mode and an LED on every source are both needed, or the add would be refused with
  // C926 or C927 before a zone is made.
  rig.SetMode(2);
  for (int i = 0; i < 3; ++i) rig.SetLeds(i, {0});
  rig.Wnd(0).OnAddDynamicZone();
  for (int i = 0; i < 3; ++i) {
    const ZQM_BasicZOI* z = rig.Arena(i)->Zone(1);
    ASSERT_NE(z, nullptr) << i;
    EXPECT_EQ(z->kind, kArenaObjectDynamicZone);
    EXPECT_EQ(z->code, QStringLiteral("ZD%1.2").arg(i + 1));
    ASSERT_EQ(z->ShapeCount(), 1);
    const ZQM_Shape& s = *z->Shape(0);
    EXPECT_EQ(s.type, kArenaObjectCircle);
    EXPECT_EQ(std::make_tuple(s.centreX, s.centreY, s.halfWidth, s.halfHeight),
              std::make_tuple(1.0f, 1.0f, 100.0f, 100.0f));
    // The shape carries its zone's number, so the two have to be set alike on every source.
    EXPECT_EQ(s.zoneNumber, z->zoneNumber);
  }
  EXPECT_EQ(rig.calls.newZones, std::vector<bool>{true});
}

TEST(ArenaPaneAdd, CountsThatDisagreeAfterAnAddLeaveTheSettingsAndStartNoJob) {
  PaneRig rig;
  // Adding on source 1 brings it from 2 to 3, and source 3 follows; source 2 is there already. The
  // counts end equal, so this first add does start its job.
  rig.GiveZones({2, 3, 2});
  // Source 2 already holds three zones: it takes nothing, the others one.
  rig.Wnd(0).OnAddStaticZone();
  EXPECT_EQ(rig.ZoneCounts(), Counts({3, 3, 3}));
  EXPECT_EQ(rig.Saves().updates.size(), 1u);
  // A last zone without a shape would have the next add refused, so each source's third zone gets
  // a circle first.
  for (int i = 0; i < 3; ++i) rig.Engine(i).AddZoneCircle(2, 300, 300, 20, 20, 0, kShapeUnion);
  // Leaves the counts at 3, 3 and 2, two steps apart from what one more add on source 2 could
  // level.
  rig.Engine(2).DeleteArenaZone(2);
  rig.RebuildAll();
  // Cleared so that the checks below see only the second add. The list of new zones is not
  // cleared, which is why it is still expected to hold one entry.
  rig.Saves().updates.clear();
  rig.Saves().wholeSaves = 0;
  // Sources 1 (3 zones) and 3 (2) both take source 2's fourth zone.
  rig.Wnd(1).OnAddStaticZone();
  // Each source gains at most one zone per command: 3, 3, 2 becomes 4, 4, 3, so source 3 stays one
  // behind.
  EXPECT_EQ(rig.ZoneCounts(), Counts({4, 4, 3}));
  EXPECT_TRUE(rig.Saves().updates.empty()) << "the job needs every source alike";
  EXPECT_TRUE(rig.calls.newZones.size() == 1) << "only the first add appended zones";
  // The file keeps what the sources last agreed on.
  EXPECT_EQ(rig.Saves().wholeSaves, 0);
}

TEST(ArenaPaneDelete, TheSecondOfThreeZonesRenamesNothingAndNumbersTheThirdsRowsDown) {
  PaneRig rig;
  rig.GiveZones({3, 3, 3});
  // Gives the third zone a second shape, so that its shape rows, and not only its heading, have to
  // move from index 2 to index 1.
  for (int i = 0; i < 3; ++i) rig.Engine(i).AddZoneCircle(2, 400, 300, 10, 10, 0, kShapeUnion);
  rig.RebuildAll();
  rig.Select(0, rig.Row(0, 1, 1, 0, 0));
  rig.Wnd(0).OnDelete();
  EXPECT_TRUE(rig.Boxes().isEmpty()) << rig.Boxes().join('\n').toStdString();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(rig.Arena(i)->ZoneCount(), 2);
    // The zone now sits at index 1 but keeps the number 3 in its name and code: position and name
    // part ways after a delete, so neither can be worked out from the other.
    EXPECT_EQ(rig.Arena(i)->Zone(1)->name, QStringLiteral("Zone %1.3").arg(i + 1));
    // No rows may stay behind under the old index, or they would point past the end of the two
    // remaining zones.
    EXPECT_EQ(rig.Row(i, 1, 2, 0, 0), nullptr);
    const CZQMPropertyGridItem* cat = rig.Row(i, 1, 1, 0, 0);
    ASSERT_NE(cat, nullptr);
    EXPECT_EQ(cat->GetCaption(), QStringLiteral("Zone ZS%1.3").arg(i + 1));
    ASSERT_NE(rig.Row(i, 1, 1, 0, ArenaRow::kName), nullptr);
    EXPECT_EQ(rig.Row(i, 1, 1, 0, ArenaRow::kName)->GetValue(), QStringLiteral("Zone %1.3").arg(i + 1));
    EXPECT_NE(rig.Row(i, 1, 1, 2, ArenaRow::kZoneShapes), nullptr) << "its second shape row";
    EXPECT_EQ(rig.Row(i, 0, 0, 0, ArenaRow::kZoneCount)->GetValue(), QStringLiteral("2"));
  }
  EXPECT_EQ(rig.Saves().wholeSaves, 1);
  ASSERT_EQ(rig.Saves().updates.size(), 1u);
  EXPECT_EQ(rig.Saves().updates[0], std::make_tuple(6, 1, -1));
}

TEST(ArenaPaneDelete, AZoneUsedAnywhereItWouldGoIsRefusedByTheCommandAndTheDeleteKey) {
  const QString c921 = QStringLiteral(
      "C921 Can't delete selected zone since it is used for generation of tracking event(s). Modify the event(s) "
      "first.");
  const QString c922 =
      QStringLiteral("C922 Can't delete selected zone since it is used in sequence(s). Modify sequence(s) first.");
  struct Case {
    const char* what;
    // Index, from zero, of the source whose event or sequence uses the zone; -1 for none. So 1
    // means source 2.
    int eventOn, sequenceOn;
    bool key;
    QString box;
  };
  const Case cases[] = {
      {"an event of source 2, command", 1, -1, false, c921},
      {"an event of source 2, Delete key", 1, -1, true, c921},
      {"an event of this source", 0, -1, false, c921},
      {"a sequence of source 3", -1, 2, false, c922},
      {"a sequence of source 3, Delete key", -1, 2, true, c922},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PaneRig rig;
    rig.GiveZones({2, 2, 2});
    if (c.eventOn >= 0) rig.AddZoneEvent(c.eventOn, 1);
    if (c.sequenceOn >= 0) {
      // The order matters: the sequence must exist before its step 0 can be added, and the step
      // before zone index 1 can be set in it.
      rig.Engine(c.sequenceOn).AddZoneSequence();
      rig.Engine(c.sequenceOn).AddZoneSequenceStep(0);
      rig.Engine(c.sequenceOn).SetZoneSeqZone(0, 0, 1);
    }
    // The row is always selected in the first window, while in most cases the use lies in another
    // source that the delete would also reach.
    rig.Select(0, rig.Row(0, 1, 1, 0, 0));
    if (c.key) {
      // The key counts as handled even though the delete is refused.
      EXPECT_TRUE(rig.Wnd(0).OnDeleteKey());
    } else {
      rig.Wnd(0).OnDelete();
    }
    EXPECT_EQ(rig.Boxes(), QStringList{c.box});
    EXPECT_EQ(rig.ZoneCounts(), Counts({2, 2, 2}));
    EXPECT_EQ(rig.Saves().wholeSaves, 0);
  }
}

TEST(ArenaPaneDelete, TheDeleteKeyOnAZoneObeysTheCommandsEnablingRule) {
  PaneRig rig;
  rig.GiveZones({2, 2, 2});
  rig.Select(0, rig.Row(0, 1, 1, 0, 0));
  // With no current experiment the key must do nothing, just as the command would; the selected
  // row is left as it is.
  MainExperimentList().SetCurrentExperimentIndex(-1);
  rig.Wnd(0).OnDeleteKey();
  EXPECT_EQ(rig.ZoneCounts(), Counts({2, 2, 2})) << "no experiment: nothing is deleted";
  // Only the experiment index is restored. The same selection then deletes the zone, which shows
  // that the index alone held it back.
  MainExperimentList().SetCurrentExperimentIndex(0);
  EXPECT_TRUE(rig.Wnd(0).OnDeleteKey());
  EXPECT_EQ(rig.ZoneCounts(), Counts({1, 1, 1})) << "the whole command: every source";
  EXPECT_EQ(rig.Saves().wholeSaves, 1);
  EXPECT_EQ(rig.Saves().updates.size(), 1u);
}

TEST(ArenaPaneDelete, ShapeTwoOfFourLeavesRowsOneToThreeAndShapesThree) {
  PaneRig rig(1);
  rig.GiveZones({1});
  // Three rectangles join the circle that the rig's zone already has, making four shapes.
  for (int k = 0; k < 3; ++k) rig.Engine(0).AddZoneRectangle(0, 300 + 40 * k, 100, 10, 10, 0, kShapeUnion);
  rig.RebuildAll();
  ASSERT_EQ(rig.Row(0, 1, 0, 0, ArenaRow::kZoneShapes)->GetValue(), QStringLiteral("4"));
  // The shape index counts from zero, so 1 is the row numbered 2. Only the grid row goes: the zone
  // still holds four shapes, which is why the rebuild below brings the fourth row back.
  rig.Wnd(0).RemoveZoneShapeItem(0, 1);
  EXPECT_EQ(rig.Row(0, 1, 0, 0, ArenaRow::kZoneShapes)->GetValue(), QStringLiteral("3"));
  // Captions start with the shape's current number, so the old rows 3 and 4 must be captioned anew
  // as 2 and 3.
  const char* captions[] = {"1: Circle", "2: Rectangle", "3: Rectangle"};
  for (int n = 1; n <= 3; ++n) {
    ASSERT_NE(rig.Row(0, 1, 0, n, ArenaRow::kZoneShapes), nullptr) << n;
    EXPECT_EQ(rig.Row(0, 1, 0, n, ArenaRow::kZoneShapes)->GetCaption(), QString::fromLatin1(captions[n - 1]));
  }
  EXPECT_EQ(rig.Row(0, 1, 0, 4, ArenaRow::kZoneShapes), nullptr);
  // Through the Delete key the model loses the shape and the rows follow:
  // the view has the pane take the row out before the shape goes.
  rig.RebuildAll();
  rig.Select(0, rig.Row(0, 1, 0, 2, ArenaRow::kZoneShapes));
  EXPECT_TRUE(rig.Wnd(0).OnDeleteKey());
  // Down from four to three: the key removes one shape from the model, and the row removal above
  // had taken none.
  EXPECT_EQ(rig.Arena(0)->Zone(0)->ShapeCount(), 3);
  EXPECT_EQ(rig.Row(0, 1, 0, 0, ArenaRow::kZoneShapes)->GetValue(), QStringLiteral("3"));
  for (int n = 1; n <= 3; ++n) EXPECT_NE(rig.Row(0, 1, 0, n, ArenaRow::kZoneShapes), nullptr) << n;
  EXPECT_EQ(rig.Row(0, 1, 0, 4, ArenaRow::kZoneShapes), nullptr);
}

TEST(ArenaPaneTools, TheCircleToolTwiceIsNoToolAndAFullListRefusesAnyTool) {
  PaneRig rig(1);
  CVideoView& v = rig.views.View(0);
  v.Edit().arenaMode = true;
  rig.Wnd(0).OnDrawTool(VideoEditState::kCircle);
  EXPECT_EQ(v.Edit().tool, VideoEditState::kCircle);
  // Choosing the tool that is already active switches back to picking.
  rig.Wnd(0).OnDrawTool(VideoEditState::kCircle);
  EXPECT_EQ(v.Edit().tool, VideoEditState::kPick);
  // Exactly the limit, so the next tool is refused before anything can be drawn and the view stays
  // with picking.
  for (int k = 0; k < 100; ++k) rig.Engine(0).AddArenaCircle(50, 50, 5, 5, 0, kShapeUnion);
  rig.Wnd(0).OnDrawTool(VideoEditState::kRectangle);
  EXPECT_EQ(v.Edit().tool, VideoEditState::kPick);
  EXPECT_EQ(rig.Boxes(), QStringList{QStringLiteral("C918 The number of shapes in arena can not exceed 100.")});
}

TEST(ArenaPaneTools, TheZoneFormsOfC919AreKeptAsWritten) {
  // The expected texts are compared letter for letter, and the circle's differs from the other
  // two, so making the messages uniform would break this test.
  struct Case {
    int tool;
    const char* box;
  };
  const Case cases[] = {
      {VideoEditState::kCircle, "C919 The number of shapes in zone can not exceed 100."},
      {VideoEditState::kEllipse, "C919 The number of shapes zone can not exceed 100."},
      {VideoEditState::kPolygon, "C919 The number of shapes zone can not exceed 100."},
  };
  for (const Case& c : cases) {
    PaneRig rig(1);
    rig.GiveZones({1});
    // With the zone's own first shape these 99 circles make 100, the limit.
    for (int k = 0; k < 99; ++k) rig.Engine(0).AddZoneCircle(0, 50, 50, 5, 5, 0, kShapeUnion);
    rig.views.UseTool(0, VideoEditState::kPick, false, 0);
    rig.Wnd(0).OnDrawTool(c.tool);
    EXPECT_EQ(rig.views.View(0).Edit().tool, VideoEditState::kPick);
    EXPECT_EQ(rig.Boxes(), QStringList{QString::fromLatin1(c.box)});
  }
}

TEST(ArenaPaneTools, TheToolAndOperationStatesFollowTheView) {
  PaneRig rig(1);
  CVideoView& v = rig.views.View(0);
  auto state = [&](unsigned id) {
    // A fresh object for every query, so no flag is carried over from an earlier command. The pair
    // returned is enabled first, then checked.
    CZorvCmdUI ui;
    rig.Wnd(0).OnUpdateCommand(id, ui);
    return std::make_pair(ui.enabled, ui.checked);
  };
  EXPECT_EQ(state(ArenaPaneCmd::kDrawCircle), std::make_pair(false, false)) << "not in arena or zone editing";
  v.Edit().arenaMode = true;
  rig.Wnd(0).OnDrawTool(VideoEditState::kEllipse);
  EXPECT_EQ(state(ArenaPaneCmd::kDrawEllipse), std::make_pair(true, true));
  EXPECT_EQ(state(ArenaPaneCmd::kUnion), std::make_pair(true, true)) << "an empty list shows Union";
  // With no shape in the list there is nothing to intersect with, so the operation is disabled and
  // not merely unchecked.
  EXPECT_EQ(state(ArenaPaneCmd::kIntersect), std::make_pair(false, false));
  // One existing shape is enough to make the other operations available.
  rig.Engine(0).AddArenaCircle(50, 50, 5, 5, 0, kShapeUnion);
  rig.Wnd(0).OnOperation(kShapeSubtract);
  EXPECT_EQ(v.Edit().operation, kShapeSubtract);
  EXPECT_EQ(state(ArenaPaneCmd::kSubtract), std::make_pair(true, true));
  // The operations exclude one another: choosing Subtract takes the check mark from Union but
  // leaves it enabled.
  EXPECT_EQ(state(ArenaPaneCmd::kUnion), std::make_pair(true, false));
}
