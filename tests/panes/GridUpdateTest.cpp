// A rebuild of the whole grid inside an update bracket keeps what the user
// had open: expanded categories, the selected row and the first visible row,
// all found again by item id.
#include <QLabel>
#include <gtest/gtest.h>

#include "GridTestUtil.h"

namespace {

// Checks how the grid keeps its list of visible rows and its view state when rows are rebuilt,
// hidden, removed or selected. Fill creates four categories with ids 1000 to 1003 and ten rows in
// each, with the row id being category * 100 + position + 1, so id 305 is "Row 3.4". Because the
// ids repeat exactly, a second Fill after ResetContent gives new items that can be matched with
// the old ones.
void Fill(CZQMPropertyGrid* grid) {
  for (int c = 0; c < 4; ++c) {
    auto* cat = grid->AddCategory(QStringLiteral("Section %1").arg(c));
    cat->SetID(uint32_t(1000 + c));
    for (int i = 0; i < 10; ++i) {
      auto* item = cat->AddChildItem(new CZQMPropertyGridItem(QStringLiteral("Row %1.%2").arg(c).arg(i)));
      item->SetID(uint32_t(c * 100 + i + 1));
    }
    cat->Expand();
  }
}

TEST(GridUpdateTest, RebuildInABracketKeepsExpansionSelectionAndFirstVisibleRow) {
  // The pass without a bracket is the control: the same steps must lose the state, which shows
  // that the bracket is what keeps it.
  for (bool bracket : {true, false}) {
    SCOPED_TRACE(bracket ? "in a bracket" : "without one");
    test::ShownGrid g;
    // Removes the category that ShownGrid added, so that GetCategory(1) is "Section 1" with id
    // 1001.
    g.grid->ResetContent();
    g.grid->resize(300, 200);
    Fill(g.grid.get());
    g.grid->GetCategory(1)->Collapse();
    g.grid->FindItem(305)->Select();
    g.grid->GetView()->scrollToItem(g.grid->FindItem(203), QAbstractItemView::PositionAtTop);
    QApplication::processEvents();
    ASSERT_EQ(g.grid->GetView()->ItemAt(QPoint(1, 1))->GetID(), 203u);

    CZQMPropertyGridUpdateContext context;
    // The Select above has already notified, so its note is dropped before the rebuild.
    g.owner.notes.clear();
    if (bracket) g.grid->BeginUpdate(context);
    g.grid->ResetContent();
    Fill(g.grid.get());  // a fresh grid: every category expanded, nothing selected
    if (bracket) g.grid->EndUpdate(context);
    QApplication::processEvents();

    const bool collapsed = !g.grid->GetCategory(1)->IsExpanded();
    const CZQMPropertyGridItem* selected = g.grid->GetSelectedItem();
    const CZQMPropertyGridItem* first = g.grid->GetView()->ItemAt(QPoint(1, 1));
    EXPECT_EQ(collapsed, bracket);
    // No selection and a selection of another row both count as lost.
    EXPECT_EQ(selected && selected->GetID() == 305, bracket);
    EXPECT_EQ(first && first->GetID() == 203, bracket);
    EXPECT_TRUE(g.grid->GetCategory(2)->IsExpanded());
    EXPECT_EQ(g.owner.Count(ZQMGridNotify::kSelectionChanged), 0) << "the restore is not a user's selection";
    if (bracket) {
      // Hidden rows are out of the visible list, the others numbered in order.
      EXPECT_FALSE(g.grid->FindItem(101)->IsVisible());
      // Section 1 is collapsed again, so its ten rows take no index and the next category follows
      // it directly.
      EXPECT_EQ(g.grid->FindItem(1002)->GetIndex(), g.grid->FindItem(1001)->GetIndex() + 1);
      EXPECT_EQ(g.grid->FindItem(201)->GetIndex(), g.grid->FindItem(1002)->GetIndex() + 1);
    }
  }
}

TEST(GridUpdateTest, FindItemSearchesEveryCategoryAndHiddenRowsLeaveTheList) {
  test::ShownGrid g;
  g.grid->ResetContent();
  Fill(g.grid.get());
  EXPECT_EQ(g.grid->FindItem(310)->GetCaption(), QStringLiteral("Row 3.9"));
  EXPECT_EQ(g.grid->FindItem(999), nullptr);
  CZQMPropertyGridItem* row = g.grid->FindItem(102);
  // Read before the row is hidden; afterwards row 103 must have moved up by exactly one.
  const int next = g.grid->FindItem(103)->GetIndex();
  row->SetHidden(true);
  EXPECT_FALSE(row->IsVisible());
  EXPECT_EQ(row->GetIndex(), -1);
  EXPECT_EQ(g.grid->FindItem(103)->GetIndex(), next - 1);
  EXPECT_EQ(g.grid->FindItem(102), row) << "a hidden row is still found";
  row->Remove();
  EXPECT_EQ(g.grid->FindItem(102), nullptr);
}

TEST(GridUpdateTest, DescriptionAreaShowsTheSelectedRow) {
  test::ShownGrid g;
  auto* item = g.Add(new CZQMPropertyGridItem(QStringLiteral("Threshold")), 5);
  item->SetDescription(QStringLiteral("Grey level <b>above</b> which a pixel counts."));
  g.grid->ShowHelp(true);
  EXPECT_TRUE(g.grid->IsHelpVisible());
  item->Select();
  EXPECT_TRUE(g.grid->GetHelpArea()->text().contains(QStringLiteral("Threshold")));
  // The angle brackets must arrive escaped, so that a description is shown as plain text and not
  // taken as markup.
  EXPECT_TRUE(g.grid->GetHelpArea()->text().contains(QStringLiteral("&lt;b&gt;above")));
  EXPECT_EQ(g.owner.Count(ZQMGridNotify::kSelectionChanged), 1);
  EXPECT_EQ(g.owner.notes.back().lParam, reinterpret_cast<intptr_t>(item));
}

}  // namespace
