// Edits of the pane's rows: refusals that give the old value back, values
// carried to the other sources with each changed section rewritten, the
// followed LED, names while they are typed, and the engine locks left free
// while a box or the colour dialog is up.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "PaneRig.h"
#include "framelib/ZQMPropertyGrid.h"

using atest::PaneRig;

namespace {

// Another thread takes every engine lock; true when it got them all.
bool OtherThreadTakesEveryLock(PaneRig& rig, int count) {
  // The locks are tried from a second thread because a try on the thread that already holds one
  // would not show whether anybody else could take it.
  std::atomic<bool> all{true};
  std::thread t([&] {
    for (int i = 0; i < count; ++i) {
      platform::CriticalSection& lock = rig.Engine(i).EngineLock();
      if (!lock.try_lock()) {
        all = false;
        // A lock that was not obtained must not be released, so the unlock is skipped; the
        // remaining engines are still tried.
        continue;
      }
      lock.unlock();
    }
  });
  // The thread writes to a local by reference, so it has to end before the result is read and the
  // local goes away.
  t.join();
  return all;
}

// Looks for one exact match of all four values. The callers here pass the source as a and the zone
// as b, both counted from 0, and -1 where a place does not apply: (10076, 0, 1, -1) concerns the
// second zone of the first source.
bool HasSection(PaneRig& rig, int tag, int a, int b, int c) {
  const auto& s = rig.Saves().sections;
  return std::find(s.begin(), s.end(), std::make_tuple(tag, a, b, c)) != s.end();
}

// A dynamic zone (zone 1) on every source, in LED mode with LEDs 1 and 2 on.
void GiveDynamicZones(PaneRig& rig) {
  // The mode and the LEDs are set on the three sources before the zone is added. The add goes
  // through the first source's pane alone, and the counts going from 1 to 2 everywhere show that
  // it reached the others.
  rig.GiveZones({1, 1, 1});
  rig.SetMode(2);
  for (int i = 0; i < 3; ++i) rig.SetLeds(i, {0, 1});
  rig.Wnd(0).OnAddDynamicZone();
  ASSERT_EQ(rig.ZoneCounts(), (std::vector<int>{2, 2, 2}));
}

// Picks a choice by its visible text: the matching constraint's value goes into the item first,
// then the change handler runs. An unknown text fails the test, but FAIL returns only from this
// helper, so the caller carries on.
void Choose(CZQMCustomEnumItem& item, const QString& text) {
  for (const auto& c : item.GetConstraints())
    if (c.text == text) {
      item.SetEnum(c.value);
      item.OnValueChanged(text);
      return;
    }
  FAIL() << "no choice " << text.toStdString();
}

}  // namespace

// Each case gets a fresh rig with two zones and renames the second, "Zone 1.2". A refusal must
// leave that name in both model and row, show one box and write no section; an accepted name shows
// no box and is written.
TEST(ArenaPaneEdits, NamesAreRefusedBlankOrTakenAndTheOldNameReturns) {
  struct Case {
    const char* what;
    QString typed;
    const char* box;  // null: taken
  };
  const Case cases[] = {
      {"blank", QStringLiteral(""), "Zone name can not be blank."},
      {"spaces", QStringLiteral("   "), "Zone name can not be blank."},
      {"zone 1's name", QStringLiteral("Zone 1.1"), "Zone name must be unique."},
      {"a new name", QStringLiteral("Nest"), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PaneRig rig(1);
    rig.GiveZones({2});
    CZQMPropertyGridItem* name = rig.Row(0, 1, 1, 0, ArenaRow::kName);
    rig.Type(name, c.typed);
    const QString expected = c.box ? QStringLiteral("Zone 1.2") : c.typed;
    EXPECT_EQ(rig.Arena(0)->Zone(1)->name, expected);
    EXPECT_EQ(name->GetValue(), expected);
    EXPECT_EQ(rig.Boxes(), c.box ? QStringList{QString::fromLatin1(c.box)} : QStringList{});
    EXPECT_EQ(HasSection(rig, 10076, 0, 1, -1), c.box == nullptr);
  }
}

TEST(ArenaPaneEdits, ABlankArenaNameIsRefused) {
  PaneRig rig(1);
  CZQMPropertyGridItem* name = rig.Row(0, 0, 0, 0, ArenaRow::kName);
  rig.Type(name, QString());
  EXPECT_EQ(rig.Boxes(), QStringList{QStringLiteral("Arena name can not be blank.")});
  EXPECT_EQ(name->GetValue(), QStringLiteral("Arena"));
  // The same row takes a valid name after the refusal, so a refused edit does not block the next
  // one.
  rig.Type(name, QStringLiteral("Open field"));
  EXPECT_EQ(rig.Arena(0)->name, QStringLiteral("Open field"));
  EXPECT_TRUE(HasSection(rig, 10022, 0, -1, -1));
}

// Setting the text from code stands in for typing, and the change notification is sent by hand
// with the editor's pointer as its argument. At 50 characters nothing happens; at 51 there is one
// beep and the trailing "b" is cut off again.
TEST(ArenaPaneEdits, AFiftyFirstCharacterBeepsAndFiftyAreKept) {
  PaneRig rig(1);
  int beeps = 0;
  SetZQMBeepHook([&] { ++beeps; });
  CZQMPropertyGrid& grid = *rig.Wnd(0).GetGrid();
  CZQMPropertyGridItem* name = rig.Row(0, 0, 0, 0, ArenaRow::kName);
  rig.Select(0, name);
  grid.OpenInplaceEdit(name);
  CZQMPropertyGridInplaceEdit* edit = grid.GetInplaceEdit();
  ASSERT_NE(edit, nullptr);
  edit->setText(QString(50, QChar('a')));
  rig.Wnd(0).OnGridNotify(ZQMGridNotify::kEditChanged, reinterpret_cast<intptr_t>(edit));
  EXPECT_EQ(beeps, 0);
  edit->setText(QString(50, QChar('a')) + QChar('b'));
  rig.Wnd(0).OnGridNotify(ZQMGridNotify::kEditChanged, reinterpret_cast<intptr_t>(edit));
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(edit->text(), QString(50, QChar('a')));
  SetZQMBeepHook(nullptr);
}

// A threshold is carried to sources with the same zone count, and the sections are written only
// when all sources then hold the same value. With counts 2, 2, 3 the third source stays at 10 and
// nothing is written; with 2, 2, 2 all three become 25 and each section is written.
TEST(ArenaPaneEdits, AThresholdReachesEverySourceWithAsManyZonesAndIsWrittenOnceAllAgree) {
  {
    PaneRig rig;
    rig.GiveZones({2, 2, 3});
    rig.Type(rig.Row(0, 1, 1, 0, ArenaRow::kThreshold), QStringLiteral("25"));
    EXPECT_EQ(rig.Arena(0)->Zone(1)->timeThreshold, 25);
    EXPECT_EQ(rig.Arena(1)->Zone(1)->timeThreshold, 25);
    EXPECT_EQ(rig.Row(1, 1, 1, 0, ArenaRow::kThreshold)->GetValue(), QStringLiteral("25"));
    EXPECT_EQ(rig.Arena(2)->Zone(1)->timeThreshold, 10) << "another zone count: not the same zone";
    // Source 3's zone 2 keeps another threshold: the file stays as it is.
    for (int s = 0; s < 3; ++s) EXPECT_FALSE(HasSection(rig, 10076, s, 1, -1)) << s;
  }
  PaneRig rig;
  rig.GiveZones({2, 2, 2});
  rig.Type(rig.Row(0, 1, 1, 0, ArenaRow::kThreshold), QStringLiteral("25"));
  // Every source agrees: each source's section is written.
  for (int s = 0; s < 3; ++s) {
    EXPECT_EQ(rig.Arena(s)->Zone(1)->timeThreshold, 25) << s;
    EXPECT_TRUE(HasSection(rig, 10076, s, 1, -1)) << s;
  }
}

TEST(ArenaPaneEdits, AnEditWithoutTheVideoViewChangesNothingAndTheRowShowsTheModel) {
  PaneRig rig(1);
  rig.GiveZones({1});
  // Hiding the view is what makes IsVideoViewCreated report false, the condition under which the
  // edits below must be turned down.
  rig.views.View(0).hide();
  ASSERT_FALSE(IsVideoViewCreated(0));
  CZQMPropertyGridItem* threshold = rig.Row(0, 1, 0, 0, ArenaRow::kThreshold);
  rig.Type(threshold, QStringLiteral("42"));
  EXPECT_EQ(rig.Arena(0)->Zone(0)->timeThreshold, 10);
  EXPECT_EQ(threshold->GetValue(), QStringLiteral("10"));
  // A check box changes through SetCheck and not through typed text, so the way back to the
  // model's value is tested for it separately.
  auto* group = dynamic_cast<CZQMCustomCheckBoxItem*>(rig.Row(0, 1, 0, 0, ArenaRow::kGroup));
  group->SetCheck(true);
  EXPECT_FALSE(rig.Arena(0)->Zone(0)->grouped);
  EXPECT_FALSE(group->GetCheck());
  EXPECT_TRUE(rig.Saves().sections.empty());
}

TEST(ArenaPaneEdits, AnLedUsedByAZoneEventIsRefusedWithC971AndTheZoneKeepsItsLed) {
  PaneRig rig;
  GiveDynamicZones(rig);
  auto* objects = dynamic_cast<CZQMCustomEnumItem*>(rig.Row(0, 1, 1, 0, ArenaRow::kObjects));
  ASSERT_NE(objects, nullptr);
  // LED 1 is followed before the event exists, so that the later refusal has a real value to fall
  // back to.
  Choose(*objects, QStringLiteral("LED 1"));
  ASSERT_EQ(rig.Arena(0)->Zone(1)->ledNumber, 0);
  rig.AddZoneEvent(0, 1, 1);
  Choose(*objects, QStringLiteral("LED 2"));
  EXPECT_EQ(rig.Boxes(),
            QStringList{QStringLiteral("C971 Can't associate dynamic zone with selected LED since this LED is used for "
                                       "generation of event associated with this zone. Select another LED.")});
  EXPECT_EQ(rig.Arena(0)->Zone(1)->ledNumber, 0);
  // The row's value runs two ahead of the zero-based ledNumber for the LEDs: LED 1 is ledNumber 0
  // and value 2, LED 2 is ledNumber 1 and value 3.
  EXPECT_EQ(objects->GetEnum(), 2) << "the row shows LED 1 again";
  Choose(*objects, QStringLiteral("N/A"));
  EXPECT_EQ(rig.Arena(0)->Zone(1)->ledNumber, -1) << "N/A follows nothing";
}

// A conflict in another source is passed over silently, unlike one in the edited source, which
// shows a box. LED 2 therefore gives 0-based numbers 1, 1, -1 and no section is written; LED 1
// clashes with no event, gives 0, 0, 0 and is written for each source.
TEST(ArenaPaneEdits, AFollowedLedReachesOnlySourcesWhoseEventsAllowIt) {
  PaneRig rig;
  GiveDynamicZones(rig);
  rig.AddZoneEvent(2, 1, 1);  // source 3's zone event uses LED 2 itself
  auto* objects = dynamic_cast<CZQMCustomEnumItem*>(rig.Row(0, 1, 1, 0, ArenaRow::kObjects));
  Choose(*objects, QStringLiteral("LED 2"));
  EXPECT_TRUE(rig.Boxes().isEmpty()) << "no box for another source";
  EXPECT_EQ(rig.Arena(0)->Zone(1)->ledNumber, 1);
  EXPECT_EQ(rig.Arena(1)->Zone(1)->ledNumber, 1);
  EXPECT_EQ(rig.Arena(2)->Zone(1)->ledNumber, -1) << "source 3 keeps its own";
  // The sources disagree: the file stays as it is.
  for (int s = 0; s < 3; ++s) EXPECT_FALSE(HasSection(rig, 10077, s, 1, -1)) << s;
  auto* theirs = dynamic_cast<CZQMCustomEnumItem*>(rig.Row(1, 1, 1, 0, ArenaRow::kObjects));
  EXPECT_EQ(theirs->GetEnum(), 3) << "source 2's row names LED 2";
  // LED 1, which every source may follow: each source's section is written.
  Choose(*objects, QStringLiteral("LED 1"));
  for (int s = 0; s < 3; ++s) {
    EXPECT_EQ(rig.Arena(s)->Zone(1)->ledNumber, 0) << s;
    EXPECT_TRUE(HasSection(rig, 10077, s, 1, -1)) << s;
  }
}

TEST(ArenaPaneEdits, TheColourDialogAndTheBoxesRunWithEveryEngineLockFree) {
  PaneRig rig;
  rig.GiveZones({2, 2, 2});
  // Starts as false, so the later check passes only if the chooser really ran its callback and the
  // other thread got the three locks.
  bool freeInChooser = false;
  rig.insideChooser = [&] { freeInChooser = OtherThreadTakesEveryLock(rig, 3); };
  rig.chosen = QColor(0, 0, 0);
  auto* outline = dynamic_cast<CZQMCustomColorCheckBoxItem*>(rig.Row(0, 1, 0, 0, ArenaRow::kOutline));
  // The flag marks the change as a click on the swatch; the handler called next then opens the
  // dialog.
  outline->SetColorClicked(true);
  outline->OnValueChanged(outline->GetValue());
  EXPECT_EQ(rig.calls.colourDialogs, 1);
  EXPECT_TRUE(freeInChooser);
  const ZQM_ColorBytes c = rig.Arena(0)->Zone(0)->outlineColor;
  EXPECT_EQ(std::make_tuple(c.red, c.green, c.blue), std::make_tuple(1, 0, 0)) << "black is stored as red 1";
  EXPECT_TRUE(HasSection(rig, 10076, 0, 0, -1));

  bool freeInBox = true;
  int boxes = 0;
  platform::MessageBoxHook previous = platform::SetMessageBoxHook([&](const QString&, const QString&, unsigned) {
    ++boxes;
    // The result is accumulated over the boxes, so one held lock in any of them fails the test. As
    // it starts true, the box count is needed to prove that the hook ran.
    freeInBox = freeInBox && OtherThreadTakesEveryLock(rig, 3);
    return int(platform::IDOK);
  });
  // Three refusals follow, one box each. The order matters: the event on source 2 keeps the delete
  // from removing zone 1, which the blank name and the emptied shapes then use. Adding a zone is
  // refused once that zone has no shape.
  rig.AddZoneEvent(1, 1);
  rig.Select(0, rig.Row(0, 1, 1, 0, 0));
  rig.Wnd(0).OnDelete();                                               // C921 from source 2
  rig.Type(rig.Row(0, 1, 1, 0, ArenaRow::kName), QStringLiteral(""));  // blank name
  rig.Arena(0)->Zone(1)->DeleteAllShapes();
  rig.Wnd(0).OnAddStaticZone();  // C917
  // The hook refers to locals of this test, so the earlier one is put back before they go.
  platform::SetMessageBoxHook(previous);
  EXPECT_EQ(boxes, 3);
  EXPECT_TRUE(freeInBox);
}

// No colour is set in the rig here, which makes the chooser answer as cancelled. The dialog count
// shows that it was still opened.
TEST(ArenaPaneEdits, ACancelledColourDialogChangesNothing) {
  PaneRig rig(1);
  const uint32_t before = rig.Arena(0)->outlineColor.Pixel();
  auto* outline = dynamic_cast<CZQMCustomColorCheckBoxItem*>(rig.Row(0, 0, 0, 0, ArenaRow::kOutline));
  outline->SetColorClicked(true);
  outline->OnValueChanged(outline->GetValue());
  EXPECT_EQ(rig.calls.colourDialogs, 1);
  EXPECT_EQ(rig.Arena(0)->outlineColor.Pixel(), before);
  EXPECT_TRUE(rig.Saves().sections.empty());
}

TEST(ArenaPaneEdits, SelectingRowsPutsTheArenaOrAStaticZoneIntoEditingOnTheView) {
  PaneRig rig(1);
  rig.GiveZones({1});
  rig.Engine(0).AddArenaRectangle(300, 200, 100, 80, 0, kShapeIntersect);
  // The rectangle was added straight to the engine, so the rows are rebuilt before its row can be
  // selected.
  rig.RebuildAll();
  CVideoView& v = rig.views.View(0);
  // Shape rows count from 1 and the view's indices from 0: row 1 selects shape 0. The view also
  // takes over that shape's operation, here intersect.
  rig.Select(0, rig.Row(0, 0, 0, 1, ArenaRow::kArenaShapes));
  EXPECT_TRUE(v.Edit().arenaMode);
  EXPECT_FALSE(v.Edit().zoneMode);
  EXPECT_EQ(v.Edit().selectedArenaShape, 0);
  EXPECT_EQ(v.Edit().operation, kShapeIntersect);
  EXPECT_TRUE(rig.Arena(0)->Shape(0)->handlesShown);
  // Moving to a zone's shape must undo the arena's editing completely: mode off, selected arena
  // shape back to -1 and its handles hidden.
  rig.Select(0, rig.Row(0, 1, 0, 1, ArenaRow::kZoneShapes));
  EXPECT_FALSE(v.Edit().arenaMode);
  EXPECT_TRUE(v.Edit().zoneMode);
  EXPECT_EQ(v.Edit().selectedZoneIndex, 0);
  EXPECT_EQ(v.Edit().selectedZoneShape, 0);
  EXPECT_EQ(v.Edit().selectedArenaShape, -1);
  EXPECT_FALSE(rig.Arena(0)->Shape(0)->handlesShown);
}
