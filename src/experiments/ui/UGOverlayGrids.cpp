/*
 * Fills and runs the grids that list overlays: one base lists the overlays of many experiments for
 * two dialogs, and a separate grid lists those of the current experiment. An overlay gets a row
 * only if its folder exists, so row numbers and overlay numbers can differ. The base finds its
 * rows by an id stored in the cells, the separate grid by a list kept in step with its rows.
 * Clicks and finished edits leave through one shared set of callbacks, each tested before it is
 * called.
 */
#include "experiments/ui/UGOverlayGrids.h"

#include <QScrollBar>

#include "app/ZorvUtil.h"
#include "experiments/ExperConversionFiles.h"
#include "experiments/ExperimentPaths.h"
#include "experiments/ZQM_ExperimentList.h"
#include "experiments/ui/CAddNewExperDlg.h"
#include "experiments/ui/ExperGridLook.h"

namespace {

// Shared by the grids in this file and replaced as a whole by SetOverlayDialogCalls. An entry may
// be empty, which is why each use tests it first.
OverlayDialogCalls g_calls;
const QColor kHeading(182, 207, 242);
const QColor kOverlayBack(230, 230, 255);
const QColor kOverlayText(30, 88, 168);
const QColor kMarked(255, 0, 0);
const QColor kNormal(0, 0, 0);


// The kind is in the top four bits: 0 for an experiment's heading row, 1 for an overlay row. The
// cast to 32 bits comes first so that a negative long brings no extra sign bits.
int Kind(long id) { return int((uint32_t(id) >> 28) & 0xF); }

// The experiment's name is appended directly, so `folder` has to end with a slash.
std::string OverlayDir(const std::string& folder, const ZQM_Experiment& e, const ZQM_Overlay& o) {
  return OverlayFolder(folder + e.name + "/", o.number);
}

// The overlay grids' look: the two columns under a bold heading, rows on
// the overlays' colour; `rowFont` only when the grid's rows set one.
void SetupOverlayColumns(CUGCtrl& g, int headingAlign, int headingHeight, const QFont* rowFont) {
  g.SetNumberCols(2);
  g.SetNumberRows(0);
  g.EnableMenu(false);
  g.SetMultiSelectMode(false);
  // The heading and grid defaults are copies and count only once they are set back.
  CUGCell head = g.GetHeadingDefault();
  head.SetAlignment(headingAlign | UGAlign::kVCenter);
  head.SetCellTypeEx(UGCellTypeEx::kMultiLine);
  head.SetFont(ExperGridFont(700, headingHeight));
  head.SetBackColor(kHeading);
  g.SetHeadingDefault(head);
  g.ApplyHeadingDefault();
  g.QuickSetText(0, -1, QStringLiteral("Overlay Name"));
  g.QuickSetText(1, -1, QStringLiteral("Overlay Comment"));
  CUGCell def = g.GetGridDefault();
  def.SetBackColor(kOverlayBack);
  if (rowFont) def.SetFont(*rowFont);
  g.SetGridDefault(def);
  g.SetColWidth(0, 200);
  g.SetColWidth(1, 500);
}

}  // namespace

void SetOverlayDialogCalls(OverlayDialogCalls calls) { g_calls = std::move(calls); }

// ---- Experiments and their overlays ---------------------------------------------------

UGExperOverlaysGridBase::UGExperOverlaysGridBase(ZQM_ExperimentList& browsing, ZQM_ExperimentList& main, QWidget* parent)
    : CUGCtrl(parent), m_browsing(browsing), m_main(main) {}

// The id holds positions in the browsing list, not the row, so it stays right when rows are
// inserted above it.
uint32_t UGExperOverlaysGridBase::RowId(uint32_t kind, uint32_t experiment, uint32_t overlay) {
  uint32_t id = 0;
  PackWideItemId(id, kind, experiment, overlay);
  return id;
}

void UGExperOverlaysGridBase::OnSetup() {
  SetTH_NumberRows(2);
  SetTH_Height(20);
  SetSH_NumberCols(0);
  SetSH_Width(0);
  // The grid base has one heading row: it carries the lower headings.
  SetupOverlayColumns(*this, UGAlign::kCenter, 11, nullptr);
}

// Writes one overlay into an existing row. Both indices are used unchecked and must be valid in
// the browsing list.
void UGExperOverlaysGridBase::WriteOverlayRow(int row, int experiment, int overlay) {
  const ZQM_Experiment& e = *m_browsing.experiments[size_t(experiment)];
  const ZQM_Overlay& o = *e.overlays[size_t(overlay)];
  int sc = 0, sr = 0;
  // The row may still carry the join of a former heading, which would hide the comment column. It
  // is taken apart only when the join starts at this very row.
  if (UnjoinsOverlayRows() && GetJoinStartCell(1, row, sc, sr) && sc == 0 && sr == row) UnJoinCells(0, row);
  for (int c = 0; c < 2; ++c) {
    QuickSetBackColor(c, row, kOverlayBack);
    QuickSetAlignment(c, row, UGAlign::kLeft | UGAlign::kVCenter);
    QuickSetTextColor(c, row, kOverlayText);
    QuickSetParam(c, row, long(RowId(1, uint32_t(experiment), uint32_t(overlay))));
  }
  QuickSetText(0, row, QString::fromLatin1(o.name.Get()));
  QuickSetText(1, row, QString::fromLatin1(o.comment.Get()));
  QuickSetFont(0, row, ExperGridFont(700, 11));
  QuickSetFont(1, row, ExperGridFont(7, 13));
  // The whole cell is read, given its border and written back, so the text, colours and id set
  // above are kept.
  CUGCell cell;
  GetCell(0, row, &cell);
  cell.SetBorder(UGBorder::kThickLeft);
  SetCell(0, row, &cell);
  GetCell(1, row, &cell);
  cell.SetBorder(UGBorder::kThickRight);
  SetCell(1, row, &cell);
}

void UGExperOverlaysGridBase::FrameLastRow() {
  // Only the grid's last row closes the frame: the last listed experiment's
  // last shown overlay (an unlisted experiment after it changes nothing).
  for (int r = 0; r < GetNumberRows(); ++r)
    for (int c = 0; c < 2; ++c) {
      CUGCell cell;
      GetCell(c, r, &cell);
      // A heading can be the last row when none of its overlays has a folder; it then gets no
      // bottom line.
      const bool last = r + 1 == GetNumberRows() && Kind(cell.GetParam()) == 1;
      // Clears the bottom line everywhere before setting it on the last row, so a row that was
      // last before loses it. The other borders stay.
      cell.SetBorder((cell.GetBorder() & ~UGBorder::kThickBottom) | (last ? UGBorder::kThickBottom : 0));
      SetCell(c, r, &cell);
    }
}

// Builds a joined heading row per experiment, followed by its overlays. Experiments of 4.1.2 and
// earlier are skipped but still count in `i`, so the ids keep matching the browsing list.
void UGExperOverlaysGridBase::Fill(const std::string& folder) {
  // Drawing is off while the rows are built; the single redraw at the end shows the finished list.
  EnableUpdate(false);
  SetNumberRows(0);
  for (size_t i = 0; i < m_browsing.experiments.size(); ++i) {
    const ZQM_Experiment& e = *m_browsing.experiments[i];
    if (!e.IsVersionAbove412()) continue;
    const int header = AppendRow();
    for (int c = 0; c < 2; ++c) {
      QuickSetParam(c, header, long(RowId(0, uint32_t(i), 0)));
      QuickSetFont(c, header, ExperGridFont(7, 13));
      QuickSetBackColor(c, header, kHeading);
      QuickSetAlignment(c, header, UGAlign::kCenter | UGAlign::kVCenter);
    }
    QuickSetText(0, header, QStringLiteral("\"%1\"").arg(QString::fromStdString(e.name)));
    QuickSetTextColor(0, header, kNormal);
    JoinCells(0, header, 1, header);
    CUGCell cell;
    GetCell(0, header, &cell);
    cell.SetBorder(UGBorder::kThickLeft | UGBorder::kThickTop | UGBorder::kThickRight);
    SetCell(0, header, &cell);
    for (size_t k = 0; k < e.overlays.size(); ++k) {
      // An overlay whose folder is missing is left out; the listing goes on.
      const std::string dir = OverlayDir(folder, e, *e.overlays[k]);
      if (dir.empty() || !expfiles::IsRealFolder(dir)) continue;
      WriteOverlayRow(AppendRow(), int(i), int(k));
    }
  }
  FrameLastRow();
  EnableUpdate(true);
  RedrawAll();
}

// Returns -1 for an overlay that got no row, either because its folder is missing or because its
// experiment is too old to be listed.
int UGExperOverlaysGridBase::FindOverlayRow(int experiment, int overlay) const {
  const long want = long(RowId(1, uint32_t(experiment), uint32_t(overlay)));
  for (int r = 0; r < GetNumberRows(); ++r)
    if (QuickGetParam(0, r) == want) return r;
  return -1;
}

// ---- The overlays dialog's grid of experiments ----------------------------------------

void UGExperOverlaysGrid::UnjoinAllRows() {
  for (int r = 0; r < GetNumberRows(); ++r) {
    int sc = 0, sr = 0;
    // Both cells of a heading report the same join; only the row where it starts is taken apart.
    if (GetJoinStartCell(0, r, sc, sr) && sc == 0 && sr == r) UnJoinCells(0, r);
  }
}

// The main and the browsing list are separate objects whose positions need not agree, so the
// experiment is matched by its name. Returns -1 when there is no match.
int UGExperOverlaysGrid::BrowsingIndexOfCurrent() const {
  const ZQM_Experiment* e = m_main.GetCurrentExperiment();
  if (!e) return -1;
  for (size_t i = 0; i < m_browsing.experiments.size(); ++i)
    if (m_browsing.experiments[i]->name == e->name) return int(i);
  return -1;
}

// Expects the new overlay to be the last one in the browsing list already, since its row is filled
// from there.
void UGExperOverlaysGrid::InsertNewOverlayRow() {
  const int b = BrowsingIndexOfCurrent();
  if (b < 0) return;
  const ZQM_Experiment& e = *m_browsing.experiments[size_t(b)];
  const int n = int(e.overlays.size());
  if (n < 1) return;
  // The row goes below that of the overlay before it: with three overlays the row of index 1 is
  // looked up and index 2 is written under it. Without such a row nothing is inserted.
  const int after = n >= 2 ? FindOverlayRow(b, n - 2) : -1;
  if (after < 0) return;
  int row = after + 1;
  if (row >= GetNumberRows())
    row = AppendRow();
  else
    InsertRow(row);
  WriteOverlayRow(row, b, n - 1);
  // Needed because the new row may now be the last one and has to take over the bottom line.
  FrameLastRow();
  RedrawAll();
}

// The row is looked up through the browsing list but the text comes from the main one, so the
// index must mean the same overlay in both.
void UGExperOverlaysGrid::UpdateOverlayName(int overlay) {
  const int b = BrowsingIndexOfCurrent();
  const ZQM_Experiment* e = m_main.GetCurrentExperiment();
  const int row = b < 0 ? -1 : FindOverlayRow(b, overlay);
  if (row < 0 || !e || overlay < 0 || size_t(overlay) >= e->overlays.size()) return;
  QuickSetText(0, row, QString::fromLatin1(e->overlays[size_t(overlay)]->name.Get()));
  RedrawRow(row);
}

// Follows the same two-list lookup as the name and changes column 1 only.
void UGExperOverlaysGrid::UpdateOverlayComment(int overlay) {
  const int b = BrowsingIndexOfCurrent();
  const ZQM_Experiment* e = m_main.GetCurrentExperiment();
  const int row = b < 0 ? -1 : FindOverlayRow(b, overlay);
  if (row < 0 || !e || overlay < 0 || size_t(overlay) >= e->overlays.size()) return;
  QuickSetText(1, row, QString::fromLatin1(e->overlays[size_t(overlay)]->comment.Get()));
  RedrawRow(row);
}

// The scroll bar's width is taken off whether or not it is shown: with 900 in all, 200 for the
// names and a bar of 16, the comments get 684.
void UGExperOverlaysGrid::FitCommentColumn(int width) {
  SetColWidth(1, width - GetColWidth(0) - verticalScrollBar()->sizeHint().width());
}

void UGExperOverlaysGrid::OnLClicked(int, int row, int updn, const QPoint&, bool) {
  // Acts on the press and not on the release, and passes over heading rows, which have kind 0.
  if (!updn || row < 0 || Kind(QuickGetParam(0, row)) != 1) return;
  if (g_calls.onExperimentOverlayClicked) g_calls.onExperimentOverlayClicked(row);
}

// Keeps the current cell in the name column. The column test leaves out a move to where the cell
// already is.
void UGExperOverlaysGrid::OnRowChange(int, int newRow) {
  if (newRow >= 0 && GetCurrentCol() != 0) GotoCell(0, newRow);
}

// ---- The overlay chooser's grid -----------------------------------------------------------

void UGOverlaysForSettingsGrid::MarkOverlay(int experiment, int overlay) {
  // Marking does not clear an earlier mark; the caller unmarks the former overlay itself.
  const int row = FindOverlayRow(experiment, overlay);
  if (row < 0) return;
  for (int c = 0; c < 2; ++c) QuickSetTextColor(c, row, kMarked);
  RedrawRow(row);
}

void UGOverlaysForSettingsGrid::UnmarkOverlay(int experiment, int overlay) {
  const int row = FindOverlayRow(experiment, overlay);
  if (row < 0) return;
  for (int c = 0; c < 2; ++c) QuickSetTextColor(c, row, kNormal);
  RedrawRow(row);
}

void UGOverlaysForSettingsGrid::FitCommentColumn(int width) {
  // Leaves one and a half scroll bars free: 900 in all, 200 for the names and a bar of 16 give
  // 676.
  SetColWidth(1, int(width - GetColWidth(0) - 1.5 * verticalScrollBar()->sizeHint().width()));
}

// ---- The current experiment's overlays ------------------------------------------------------

UGOverlaysGrid::UGOverlaysGrid(ZQM_ExperimentList& main, const std::string& recordingFolder, QWidget* parent)
    : CUGCtrl(parent), m_main(main), m_folder(recordingFolder) {}

void UGOverlaysGrid::OnSetup() {
  SetTH_NumberRows(1);
  SetSH_NumberCols(1);
  SetSH_Width(10);
  const QFont rows = ExperGridFont(2, 13);
  SetupOverlayColumns(*this, UGAlign::kLeft, 13, &rows);
}

void UGOverlaysGrid::Fill() {
  EnableUpdate(false);
  SetNumberRows(0);
  // Entry r is the overlay shown in row r, so this list has to be emptied together with the rows.
  m_rowOverlay.clear();
  const ZQM_Experiment* e = m_main.GetCurrentExperiment();
  if (e)
    for (size_t i = 0; i < e->overlays.size(); ++i) {
      AddOverlayRow(int(i));
      // Without a row for the current overlay the lookup gives -1, which MarkRow ignores.
      if (int(i) == m_main.GetCurrentOverlayIndex()) MarkRow(RowOfOverlay(int(i)));
    }
  EnableUpdate(true);
  RedrawAll();
}

void UGOverlaysGrid::AddOverlayRow(int overlay) {
  const ZQM_Experiment* e = m_main.GetCurrentExperiment();
  if (!e || overlay < 0 || size_t(overlay) >= e->overlays.size()) return;
  // Fill calls this with drawing off. Restoring the former state, instead of switching drawing on,
  // keeps it off until Fill is done.
  const bool was = IsUpdateEnabled();
  EnableUpdate(false);
  const ZQM_Overlay& o = *e->overlays[size_t(overlay)];
  const std::string dir = OverlayDir(m_folder, *e, o);
  // Overlays without a folder add neither a row nor an entry: if overlay 1 of 0, 1 and 2 has none,
  // row 1 stands for overlay 2.
  if (!dir.empty() && expfiles::IsRealFolder(dir)) {
    const int row = AppendRow();
    m_rowOverlay.push_back(overlay);
    QuickSetBackColor(-1, row, kHeading);
    for (int c = 0; c < 2; ++c) {
      QuickSetTextColor(c, row, kNormal);
      QuickSetBackColor(c, row, kOverlayBack);
      QuickSetAlignment(c, row, UGAlign::kLeft | UGAlign::kVCenter);
    }
    QuickSetText(0, row, QString::fromLatin1(o.name.Get()));
    QuickSetText(1, row, QString::fromLatin1(o.comment.Get()));
  }
  EnableUpdate(was);
}

// Gives -1 for the heading row and for rows beyond the list, so callers need no range test of
// their own.
int UGOverlaysGrid::OverlayOfRow(int row) const {
  return row >= 0 && size_t(row) < m_rowOverlay.size() ? m_rowOverlay[size_t(row)] : -1;
}

int UGOverlaysGrid::RowOfOverlay(int overlay) const {
  for (size_t r = 0; r < m_rowOverlay.size(); ++r)
    if (m_rowOverlay[r] == overlay) return int(r);
  return -1;
}

void UGOverlaysGrid::MarkRow(int row) {
  if (row < 0 || row >= GetNumberRows()) return;
  for (int c = 0; c < 2; ++c) QuickSetTextColor(c, row, kMarked);
  RedrawRow(row);
}

void UGOverlaysGrid::UnmarkRow(int row) {
  if (row < 0 || row >= GetNumberRows()) return;
  for (int c = 0; c < 2; ++c) QuickSetTextColor(c, row, kNormal);
  RedrawRow(row);
}

void UGOverlaysGrid::FitCommentColumn(int width) {
  // This grid has a side heading, so its width comes off as well.
  SetColWidth(1, width - GetSH_Width() - GetColWidth(0) - verticalScrollBar()->sizeHint().width());
}

void UGOverlaysGrid::OnLClicked(int, int row, int updn, const QPoint&, bool) {
  if (updn && row >= 0 && OverlayOfRow(row) >= 0 && g_calls.onOverlayRowSelected)
    g_calls.onOverlayRowSelected(OverlayOfRow(row));
}

void UGOverlaysGrid::OnRowChange(int, int newRow) {
  const bool current = m_main.GetCurrentOverlayIndex() >= 0;
  // Goes through all rows so that the former arrow disappears. With no current overlay no row gets
  // one.
  for (int r = 0; r < GetNumberRows(); ++r)
    QuickSetCellType(-1, r, current && r == newRow ? UGCellType::kArrow : UGCellType::kNormal);
  // Reached for row changes by keyboard as well as by mouse, so the callback may come again after
  // a click on the same row.
  if (newRow >= 0 && OverlayOfRow(newRow) >= 0 && g_calls.onOverlayRowSelected)
    g_calls.onOverlayRowSelected(OverlayOfRow(newRow));
}

void UGOverlaysGrid::OnDClicked(int col, int row, const QPoint&, bool) {
  if ((col == 0 || col == 1) && row >= 0) StartEdit(col, row, 0);
}

// The comparison with 0 also refuses rows without an overlay, for which OverlayOfRow gives -1.
int UGOverlaysGrid::OnEditStart(int col, int row, CUGEdit*) {
  // The experiment's first overlay keeps its name and comment.
  return (col == 0 || col == 1) && OverlayOfRow(row) > 0;
}

int UGOverlaysGrid::OnEditVerify(int col, int, CUGEdit* edit, int* key) {
  // Names and comments are typed under different key rules, chosen by the first argument.
  return ExperCellKeyAccepted(col == 0 ? 0 : 4, *edit, *key);
}

// Returns 1 when the edit is settled and 0 when a new name was not taken. The texts are stored by
// the callbacks, not here.
int UGOverlaysGrid::OnEditFinish(int col, int row, CUGEdit*, const QString& text, bool cancelFlag) {
  // Escape keeps the name and the comment as they were.
  if (cancelFlag) return 1;
  const QString t = text.trimmed();
  const int overlay = OverlayOfRow(row);
  if (col == 1) {
    if (g_calls.setOverlayComment) g_calls.setOverlayComment(overlay, t);
    return 1;
  }
  // A comment cannot be refused but a name can: the callback's answer decides, and without a
  // callback the name counts as refused.
  if (col == 0) return g_calls.renameOverlay && g_calls.renameOverlay(overlay, t) ? 1 : 0;
  return 1;
}
