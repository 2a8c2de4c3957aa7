// The table-grid base: cell operations as a table of cases, the
// notifications a derived grid receives from real input, and editing with
// key verification and the cancel flag.
#include <QHeaderView>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

#include "framelib/UGCtrl.h"

namespace {

// A grid whose overrides write each notification as one line of text, so that a test can compare
// both the content and the order of events. The public fields change what the overrides answer.
class RecordingGrid : public CUGCtrl {
 public:
  std::vector<std::string> log;
  bool refuseDigits = false;
  // How many of the next finishes to refuse; each refusal takes one off.
  int refuseFinishes = 0;
  // Lower limit for a column's width; 0 leaves the widths as they are.
  int minWidth = 0;

  // The three columns and four rows set here are the limits that the cases with outside cells rely
  // on.
  void OnSetup() override {
    SetNumberCols(3);
    SetNumberRows(4);
    log.push_back("setup");
  }
  void OnSH_LClicked(int col, int row, int updn, bool) override { Add("sh", col, row, updn); }
  void OnRowChange(int oldRow, int newRow) override { Add("row", oldRow, newRow); }
  int OnCellTypeNotify(int type, int col, int row, int msg, long param) override {
    Add("type", type, col, row, msg, int(param));
    return 1;
  }
  // The width is changed through the pointer before it is logged, so the log shows the corrected
  // value: 12 with a limit of 30 is logged as 30.
  void OnColSized(int col, int* width) override {
    if (*width < minWidth) *width = minWidth;
    Add("colsized", col, *width);
  }
  // Returning 0 makes the editor drop the key; any other key gives 1 and passes.
  int OnEditVerify(int, int, CUGEdit*, int* key) override { return !(refuseDigits && *key >= '0' && *key <= '9'); }
  // The finish is logged before the answer is chosen, so refused finishes appear in the log as
  // well. Returning 0 keeps the editor open.
  int OnEditFinish(int col, int row, CUGEdit*, const QString& text, bool cancel) override {
    log.push_back("finish " + std::to_string(col) + "," + std::to_string(row) + " " + text.toStdString() +
                  (cancel ? " cancel" : ""));
    if (refuseFinishes > 0) {
      --refuseFinishes;
      return 0;
    }
    return 1;
  }
  // Appends the numbers to the name with a space before each, so Add("row", -1, 2) logs "row -1
  // 2".
  template <class... T>
  void Add(const char* what, T... v) {
    std::string s = what;
    ((s += " " + std::to_string(v)), ...);
    log.push_back(s);
  }
};

// A visible grid ready for input. The log is cleared last, so a test sees just the events it
// causes itself and not those of the set-up.
struct Shown {
  Shown() {
    grid.resize(400, 300);
    grid.AttachGrid();
    grid.show();
    grid.log.clear();
  }
  // The grid's own calls take the column first, while Qt's model takes the row first, hence the
  // swap. The point is in viewport coordinates, as the mouse clicks need.
  QPoint CellCentre(int col, int row) { return grid.visualRect(grid.model()->index(row, col)).center(); }
  RecordingGrid grid;
};

TEST(UGCtrlTest, CellOperations) {
  struct Case {
    const char* name;
    std::function<bool(CUGCtrl&)> run;
  };
  const Case cases[] = {
      {"text of a cell, a top heading and a side heading",
       [](CUGCtrl& g) {
         // Row -1 addresses the top heading and column -1 the side heading, so these calls reach
         // Qt's header items and not table cells.
         return g.QuickSetText(1, 2, "Name") && g.QuickSetText(1, -1, "Value") && g.QuickSetText(-1, 2, "3") &&
                g.QuickGetText(1, 2) == "Name" && g.horizontalHeaderItem(1)->text() == "Value" &&
                g.verticalHeaderItem(2)->text() == "3" && g.QuickGetText(0, 0).isEmpty();
       }},
      {"cells outside the grid are refused",
       [](CUGCtrl& g) {
         // Valid columns are 0 to 2 and rows 0 to 3, so (3, 0) and (0, 4) are each one past the
         // end. The corner (-1, -1) is refused too. Reading outside gives an empty text or 0.
         return !g.QuickSetText(3, 0, "x") && !g.QuickSetText(0, 4, "x") && !g.QuickSetText(-1, -1, "x") &&
                !g.QuickSetText(-2, 0, "x") && g.QuickGetText(7, 7).isEmpty() && g.QuickGetParam(9, 0) == 0;
       }},
      {"alignment, colours, border and font round trip",
       [](CUGCtrl& g) {
         QFont f(QStringLiteral("Tahoma"));
         f.setPixelSize(13);
         f.setBold(true);
         g.QuickSetAlignment(2, 0, UGAlign::kCenter | UGAlign::kVCenter);
         g.QuickSetTextColor(2, 0, QColor(255, 0, 0));
         g.QuickSetBackColor(2, 0, QColor(182, 207, 242));
         g.QuickSetFont(2, 0, f);
         CUGCell c;
         // Reading the cell before writing it back keeps the alignment, colours and font set
         // above; the border is the one thing changed.
         g.GetCell(2, 0, &c);
         c.SetBorder(UGBorder::kTop | UGBorder::kBottom);
         g.SetCell(2, 0, &c);
         // The neighbouring cell is read as well, to show that the formats did not spread and that
         // unset colours read as invalid.
         CUGCell d, plain;
         g.GetCell(2, 0, &d);
         g.GetCell(1, 0, &plain);
         return d.GetAlignment() == (UGAlign::kCenter | UGAlign::kVCenter) &&
                g.item(0, 2)->textAlignment() == int(Qt::AlignHCenter | Qt::AlignVCenter) &&
                d.GetTextColor() == QColor(255, 0, 0) && d.GetBackColor() == QColor(182, 207, 242) &&
                d.GetBorder() == (UGBorder::kTop | UGBorder::kBottom) && d.HasFont() && d.GetFont().bold() &&
                !plain.GetTextColor().isValid() && !plain.GetBackColor().isValid() && !plain.HasFont();
       }},
      {"tags move with their rows",
       [](CUGCtrl& g) {
         // The tags 3 and 4 start in rows 1 and 2. Inserting at row 0 moves them to rows 2 and 3;
         // deleting row 2 then removes tag 3 and brings tag 4 back up to row 2. With four rows
         // left, row 4 cannot be deleted and row 6 cannot be inserted.
         g.QuickSetParam(1, 1, 3);
         g.QuickSetParam(1, 2, 4);
         g.InsertRow(0);
         const bool moved = g.QuickGetParam(1, 2) == 3 && g.QuickGetParam(1, 3) == 4 && g.GetNumberRows() == 5;
         g.DeleteRow(2);
         return moved && g.QuickGetParam(1, 2) == 4 && g.GetNumberRows() == 4 && !g.DeleteRow(4) && !g.InsertRow(6);
       }},
      {"joined cells",
       [](CUGCtrl& g) {
         int c = -1, r = -1;
         // The arguments are start column, start row, end column and end row. Any cell of the join
         // leads back to its start, so (2, 1) gives (0, 1), while (2, 2) lies one row below and
         // belongs to no join.
         const bool joined = g.JoinCells(0, 1, 2, 1) && g.columnSpan(1, 0) == 3 && g.GetJoinStartCell(2, 1, c, r) &&
                             c == 0 && r == 1 && !g.GetJoinStartCell(2, 2, c, r);
         // A join can be undone from a cell in its middle. The second call finds nothing left to
         // undo and returns false, and ranges that run backwards or leave the grid are refused.
         return joined && g.UnJoinCells(1, 1) && g.columnSpan(1, 0) == 1 && !g.UnJoinCells(1, 1) &&
                !g.JoinCells(2, 0, 0, 0) && !g.JoinCells(0, 0, 5, 0);
       }},
      {"check box, arrow and extension types",
       [](CUGCtrl& g) {
         g.QuickSetCellType(0, 3, UGCellType::kCheckBox);
         g.QuickSetBool(0, 3, true);
         g.QuickSetCellType(-1, 2, UGCellType::kArrow);
         g.QuickSetCellTypeEx(1, 3, UGCellTypeEx::kMultiLine | UGCellTypeEx::kEllipsis);
         CUGCell c;
         g.GetCell(1, 3, &c);
         return g.item(3, 0)->checkState() == Qt::Checked && !g.verticalHeaderItem(2)->icon().isNull() &&
                c.GetCellTypeEx() == (UGCellTypeEx::kMultiLine | UGCellTypeEx::kEllipsis);
       }},
      {"defaults: new cells and headings",
       [](CUGCtrl& g) {
         CUGCell def;
         def.SetBackColor(QColor(255, 255, 240));
         // The default is set before the text goes into cell (2, 2), so that the cell then shows
         // the default's background.
         g.SetGridDefault(def);
         CUGCell head;
         head.SetBackColor(QColor(182, 207, 242));
         head.SetAlignment(UGAlign::kCenter);
         g.SetHeadingDefault(head);
         g.ApplyHeadingDefault();
         g.QuickSetText(2, 2, "new");
         CUGCell c, h;
         g.GetCell(2, 2, &c);
         g.GetCell(0, -1, &h);
         return c.GetBackColor() == QColor(255, 255, 240) && h.GetBackColor() == QColor(182, 207, 242);
       }},
      {"suspended redrawing",
       [](CUGCtrl& g) {
         g.EnableUpdate(false);
         const bool off = !g.updatesEnabled() && !g.IsUpdateEnabled();
         g.EnableUpdate(true);
         return off && g.updatesEnabled();
       }},
      {"sizes of headings and columns",
       [](CUGCtrl& g) {
         g.SetSH_Width(10);
         g.SetTH_Height(20);
         g.SetColWidth(0, 130);
         return g.GetColWidth(0) == 130 && g.verticalHeader()->width() == 10 && g.horizontalHeader()->height() == 20;
       }},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh grid, so that rows, joins or defaults from one case cannot affect the
    // next.
    Shown s;
    EXPECT_TRUE(c.run(s.grid)) << c.name;
  }
}

TEST(UGCtrlTest, NotificationsFromRealInput) {
  Shown s;
  RecordingGrid& g = s.grid;
  g.QuickSetCellType(0, 1, UGCellType::kCheckBox);
  g.QuickSetBool(0, 1, false);  // from code: no event
  g.QuickSetCellType(2, 2, UGCellType::kButton);
  g.QuickSetText(2, 2, "...");
  g.minWidth = 30;
  EXPECT_TRUE(g.log.empty());

  // The check box toggles where Qt draws its indicator.
  QStyleOptionViewItem opt;
  opt.initFrom(g.viewport());
  // Row 1, column 0 is the same cell as the check box set with (0, 1) above. The style needs its
  // rectangle to work out where the indicator lies, since a click at the cell's centre could miss
  // it.
  opt.rect = g.visualRect(g.model()->index(1, 0));
  opt.features = QStyleOptionViewItem::HasCheckIndicator;
  const QRect box = g.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, &g);
  QTest::mouseClick(g.viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
  QTest::mouseClick(g.viewport(), Qt::LeftButton, Qt::NoModifier, s.CellCentre(2, 2));
  // Half a row height below the top of row 3 is the middle of that row's heading.
  QTest::mouseClick(g.verticalHeader()->viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(g.verticalHeader()->width() / 2, g.verticalHeader()->sectionViewportPosition(3) + g.rowHeight(3) / 2));
  g.setColumnWidth(1, 12);
  // One click on the side heading gives two entries, ending in 1 for the press and 0 for the
  // release. The row change comes before the button's own entry, and its old row is still -1 after
  // the check box click.
  const std::vector<std::string> want = {
      "type 1 0 1 1 1", "row -1 2", "type 3 2 2 2 0", "sh -1 3 1", "sh -1 3 0", "colsized 1 30", "colsized 1 30",
  };
  std::vector<std::string> got;
  // Finding the prefix at position 0 is a starts-with test, so other kinds of entry do not count.
  for (const std::string& e : g.log)
    if (e.rfind("row", 0) == 0 || e.rfind("type", 0) == 0 || e.rfind("sh", 0) == 0 || e.rfind("colsized", 0) == 0)
      got.push_back(e);
  EXPECT_EQ(got, want);
  EXPECT_EQ(g.columnWidth(1), 30) << "the grid may correct a sizing";
  EXPECT_TRUE(g.item(1, 0)->checkState() == Qt::Checked);
}

TEST(UGCtrlTest, EditingVerifiesKeysAndFinishesWithACancelFlag) {
  Shown s;
  RecordingGrid& g = s.grid;
  g.QuickSetText(1, 0, "old");
  g.refuseDigits = true;
  ASSERT_TRUE(g.StartEdit(1, 0, 0));
  ASSERT_TRUE(g.IsEditing());
  // Selecting the old text makes the first typed key replace it.
  g.GetEditCtrl()->selectAll();
  // The digit is refused by OnEditVerify while the letters around it pass, so "ab1c" arrives as
  // "abc".
  QTest::keyClicks(g.GetEditCtrl(), "ab1c");
  EXPECT_EQ(g.GetEditCtrl()->text().toStdString(), "abc");
  QTest::keyClick(g.GetEditCtrl(), Qt::Key_Return);
  EXPECT_FALSE(g.IsEditing());
  EXPECT_EQ(g.QuickGetText(1, 0).toStdString(), "abc");

  ASSERT_TRUE(g.StartEdit(1, 0, 0));
  // Nothing is selected by the test here, and the keys are added to the present text: the
  // cancelled finish reports "abczz" while the cell keeps "abc".
  QTest::keyClicks(g.GetEditCtrl(), "zz");
  QTest::keyClick(g.GetEditCtrl(), Qt::Key_Escape);
  EXPECT_FALSE(g.IsEditing());
  EXPECT_EQ(g.QuickGetText(1, 0).toStdString(), "abc") << "cancelled";

  g.refuseFinishes = 1;  // the grid refuses the first finish: the edit goes on
  ASSERT_TRUE(g.StartEdit(1, 0, 0));
  g.GetEditCtrl()->setText("new");
  // The refusal uses up the counter, leaves the editor open and does not store the text. The
  // second Return is then accepted without typing again.
  QTest::keyClick(g.GetEditCtrl(), Qt::Key_Return);
  EXPECT_TRUE(g.IsEditing());
  EXPECT_EQ(g.QuickGetText(1, 0).toStdString(), "abc");
  QTest::keyClick(g.GetEditCtrl(), Qt::Key_Return);
  EXPECT_FALSE(g.IsEditing());
  EXPECT_EQ(g.QuickGetText(1, 0).toStdString(), "new");

  std::vector<std::string> finishes;
  for (const std::string& e : g.log)
    if (e.rfind("finish", 0) == 0) finishes.push_back(e);
  // Four finishes in order: accepted, cancelled, refused and accepted. Escape also goes through
  // OnEditFinish, with the cancel flag set.
  EXPECT_EQ(finishes, (std::vector<std::string>{"finish 1,0 abc", "finish 1,0 abczz cancel", "finish 1,0 new",
                                                "finish 1,0 new"}));
  // Column 5 is outside the three columns, so no edit starts.
  EXPECT_FALSE(g.StartEdit(5, 0, 0));
}

}  // namespace
