// The overlay grids over folders made by code, and the behaviour grid.
#include <gtest/gtest.h>

#include "experiments/ui/ExperBrowserFixtures.h"
#include "experiments/ui/UGOverlayGrids.h"
#include "framelib/UGBehavGrid.h"

using bx::Scratch;

namespace {

// Borders are sums of bit values, so a test compares the whole number: 2304 is 256 + 2048, and a
// missing or extra bit fails it.
int Border(const CUGCtrl& g, int col, int row) {
  CUGCell c;
  g.GetCell(col, row, &c);
  return c.GetBorder();
}

// Sets only the build and leaves every other field at its default. In these tests build 3 gets an
// experiment into the grid, while build 2 keeps it out.
fx::Experiment Version(uint16_t build) {
  fx::Experiment e;
  e.build = build;
  return e;
}

}  // namespace

TEST(OverlayGrids, ExperimentsAndTheirOverlaysAreFramedBlocks) {
  Scratch s;
  bx::WriteVersioned(s.root, "A", Version(3), {0, 1});
  bx::WriteVersioned(s.root, "B", Version(3), {0, 1});
  bx::WriteVersioned(s.root, "Old", Version(2), {0});  // 4.1.2: not listed
  s.Read();
  // All three experiments are in the list, so leaving out "Old" is the work of the grid's Fill,
  // not of reading the folder.
  ASSERT_EQ(s.list.experiments.size(), 3u);
  ZQM_ExperimentList main;
  UGOverlaysForSettingsGrid g(s.list, main, nullptr);
  g.AttachGrid();
  g.Fill(s.root);
  // Two listed experiments, each with a header and two overlays: 2 * (1 + 2) = 6 rows. A takes
  // rows 0 to 2 and B rows 3 to 5.
  ASSERT_EQ(g.GetNumberRows(), 6);
  EXPECT_EQ(g.QuickGetText(0, 0), QStringLiteral("\"A\""));
  EXPECT_EQ(g.QuickGetText(0, 5), QStringLiteral("Overlay 1"));
  for (int r = 0; r < 6; ++r) {
    const bool header = r == 0 || r == 3;
    const bool last = r == 5;
    SCOPED_TRACE(r);
    if (header) {
      EXPECT_EQ(Border(g, 0, r), 1792);
    } else {
      // The grid's last row adds 2048 to what the other overlay rows carry: 256 + 2048 = 2304 in
      // column 0 and 1024 + 2048 = 3072 in column 1. Row 2 ends A's block without that addition.
      EXPECT_EQ(Border(g, 0, r), last ? 2304 : 256);
      EXPECT_EQ(Border(g, 1, r), last ? 3072 : 1024);
    }
  }
  // Marking an overlay without a row changes nothing.
  g.MarkOverlay(0, 7);
  // Experiment 1, overlay 1 is B's second overlay: header row 3, then overlay 0 on row 4 and
  // overlay 1 on row 5.
  g.MarkOverlay(1, 1);
  CUGCell c;
  g.GetCell(0, 5, &c);
  EXPECT_EQ(c.GetTextColor(), QColor(255, 0, 0));
  // A missing overlay folder hides that overlay only.
  std::filesystem::remove_all(s.root + "A/Overlays/0");
  // The list is not read again, so the row goes because Fill looks at the folders on disk. The
  // count also shows that a second Fill replaces the rows instead of adding to them.
  g.Fill(s.root);
  EXPECT_EQ(g.GetNumberRows(), 5);
}

// With folder 1 gone, row 1 stands for overlay 2. From here on row and overlay number differ, and
// each callback must receive the overlay number.
TEST(OverlayGrids, RowsKeepTheirOverlayWhenAFolderIsMissing) {
  Scratch s;
  bx::WriteVersioned(s.root, "A", Version(3), {0, 1, 2});
  std::filesystem::remove_all(s.root + "A/Overlays/1");
  s.Read();
  s.Select("A");
  s.list.SetCurrentOverlayIndex(2);
  std::vector<int> selected;
  std::vector<std::pair<int, QString>> renamed, comments;
  OverlayDialogCalls calls;
  calls.onOverlayRowSelected = [&selected](int o) { selected.push_back(o); };
  calls.renameOverlay = [&renamed](int o, const QString& n) {
    renamed.push_back({o, n});
    // Returning false refuses the name. The refused attempt is recorded too, so the later check
    // looks at the last entry only.
    return n != QStringLiteral("taken");
  };
  calls.setOverlayComment = [&comments](int o, const QString& t) { comments.push_back({o, t}); };
  SetOverlayDialogCalls(calls);
  UGOverlaysGrid g(s.list, s.root, nullptr);
  g.AttachGrid();
  g.show();
  g.Fill();
  ASSERT_EQ(g.GetNumberRows(), 2);
  EXPECT_EQ(g.OverlayOfRow(1), 2);
  CUGCell c;
  g.GetCell(0, 1, &c);
  EXPECT_EQ(c.GetTextColor(), QColor(255, 0, 0)) << "the current overlay is marked on its own row";
  g.OnLClicked(0, 1, 1, QPoint(), true);
  EXPECT_EQ(selected.back(), 2);
  // The first overlay keeps its name; the others are edited with their own number.
  g.OnDClicked(0, 0, QPoint(), true);
  EXPECT_FALSE(g.IsEditing());
  g.OnDClicked(0, 1, QPoint(), true);
  ASSERT_TRUE(g.IsEditing());
  g.GetEditCtrl()->setText(QStringLiteral("taken"));
  // EndEdit(false) stores the text and EndEdit(true) drops it. Only a storing end can be refused
  // by the rename callback.
  g.EndEdit(false);
  EXPECT_TRUE(g.IsEditing()) << "a refused name keeps the editor open";
  g.GetEditCtrl()->setText(QStringLiteral("  Bright  "));
  g.EndEdit(false);
  // The name arrives without its outer blanks: "  Bright  " becomes "Bright", with overlay number
  // 2 from row 1.
  EXPECT_EQ(renamed.back(), (std::pair<int, QString>{2, QStringLiteral("Bright")}));
  g.OnDClicked(1, 1, QPoint(), true);
  g.GetEditCtrl()->setText(QStringLiteral("typed"));
  g.EndEdit(true);
  EXPECT_TRUE(comments.empty()) << "Escape stores nothing";
  g.OnDClicked(1, 1, QPoint(), true);
  g.GetEditCtrl()->setText(QStringLiteral("lit"));
  g.EndEdit(false);
  EXPECT_EQ(comments.back(), (std::pair<int, QString>{2, QStringLiteral("lit")}));
}

// B is experiment 0 in the main list but 1 in the browsing list. Using the main index directly
// would change A's row 2 instead of B's row 5.
TEST(OverlayGrids, MainListUpdatesFindTheBrowsingRowByName) {
  Scratch s;
  bx::WriteVersioned(s.root, "A", Version(3), {0, 1});
  bx::WriteVersioned(s.root, "B", Version(3), {0, 1});
  s.Read();
  // The main list holds only B: its index differs from the browsing list's.
  fx::Sources sources(1);
  ZQM_ExperimentList main(&sources);
  main.ReadFolder(s.root);
  main.experiments.erase(main.experiments.begin());
  main.SetCurrentExperimentIndex(0);
  UGExperOverlaysGrid g(s.list, main, nullptr);
  g.AttachGrid();
  g.Fill(s.root);
  // Only the main list's overlay is renamed, so the new text on row 5 has to come from that list.
  main.experiments[0]->overlays[1]->name.Set("Renamed");
  g.UpdateOverlayName(1);
  EXPECT_EQ(g.QuickGetText(0, 5), QStringLiteral("Renamed"));
  EXPECT_EQ(g.QuickGetText(0, 2), QStringLiteral("Overlay 1")) << "A's row stays";
  // A new overlay of B lands below B's last one.
  auto o = std::make_unique<ZQM_Overlay>();
  o->number = 2;
  o->name.Set("Third");
  s.list.experiments[1]->overlays.push_back(std::move(o));
  // Fill hides overlays whose folder is missing, so the new overlay gets its folder before its row
  // is inserted.
  std::filesystem::create_directories(s.root + "B/Overlays/2");
  g.InsertNewOverlayRow();
  ASSERT_EQ(g.GetNumberRows(), 7);
  EXPECT_EQ(g.QuickGetText(0, 6), QStringLiteral("Third"));
  // The closing 2048 moves to the new last row, and row 5 falls back from 2304 to 256.
  EXPECT_EQ(Border(g, 0, 6), 2304);
  EXPECT_EQ(Border(g, 0, 5), 256);
}

TEST(BehaviourGrid, OnlyNamesAreEdited) {
  bx::GuiApp();
  UGBehavGrid g;
  g.AttachGrid();
  g.show();
  EXPECT_EQ(g.GetNumberCols(), 4);
  EXPECT_EQ(g.GetNumberRows(), 0);
  // Row -1 addresses the column headings, which exist even while the grid has no rows.
  EXPECT_EQ(g.QuickGetText(2, -1), QStringLiteral("Code"));
  // The grid starts empty, so a row is added to give the double clicks a cell to land on.
  g.SetNumberRows(1);
  for (int col : {1, 2, 3}) {
    g.OnDClicked(col, 0, QPoint(), true);
    EXPECT_FALSE(g.IsEditing()) << col;
  }
  g.OnDClicked(0, 0, QPoint(), true);
  EXPECT_TRUE(g.IsEditing());
  g.GetEditCtrl()->setText(QStringLiteral("Rearing"));
  g.EndEdit(false);
  EXPECT_EQ(g.QuickGetText(0, 0), QStringLiteral("Rearing"));
}
