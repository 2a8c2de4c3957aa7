/*
 * Shows the sessions of an experiment list's current experiment in a grid and carries edits and
 * analysis marks back to the data. Grid events become calls on the view, which checks the indexes,
 * changes the experiment or its file, and reports to the main frame through the shared callback
 * table. Row r of the grid stands for session r, and the list's current session index is the
 * selection that editing, comments and commands work on. The pane creates the view and offers it
 * commands before its own base class. OnInitialUpdate must build the grid before anything can be
 * displayed.
 */
#include "experiments/ui/CTrialsView.h"

#include <QFontMetrics>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>
#include <mutex>

#include "app/ZorvLog.h"
#include "experiments/ExperConversionFiles.h"
#include "experiments/ZQM_ExperimentList.h"
#include "experiments/ui/CAddNewExperDlg.h"
#include "experiments/ui/CEditCommentDialog.h"
#include "experiments/ui/ExperGridLook.h"
#include "platform/MessageBox.h"

namespace {

// Callbacks into the main frame, shared by every view. Any of them may be empty, so each use in
// this file tests the callback first and falls back to doing nothing or to a default.
TrialsViewHost g_host;
// The view constructed last, not owned. It is null before the first one exists and after that one
// is destroyed.
CTrialsView* g_pTrialsView = nullptr;

const QColor kHeading(182, 207, 242);
const QColor kValue(238, 255, 238);
const QColor kChanged(230, 230, 230);
const QColor kProblem(210, 210, 210);
// Columns 0 to 19 hold variable values and 20 to 24 hold the fixed fields, 25 in all. The fixed
// columns must stay consecutive from kCam, because SetColumnWidths and the tags in FillRow are
// computed as offsets from it.
constexpr int kCols = 25, kCam = 20, kDate = 21, kTime = 22, kDuration = 23, kAnalyze = 24;


// A refill cuts floats to 6 characters and leaves comments out; a row just
// added shows both in full.
QString ValueText(const ZQM_BasicDescr& d, bool cut) {
  if (d.GetType() == kDescrComment)
    return cut ? QString() : QString::fromLatin1(static_cast<const ZQM_CommentDescr&>(d).GetComment());
  return DescrValueText(d, cut ? 6 : 0);
}

}  // namespace

// Replaces the whole table, so a callback left unset in the new one is gone even if the previous
// table had it. To change a single entry, assign it through GetTrialsViewHost.
void SetTrialsViewHost(TrialsViewHost host) { g_host = std::move(host); }
TrialsViewHost& GetTrialsViewHost() { return g_host; }
// A view counts as open only once OnInitialUpdate has made its grid, so one that is merely
// constructed gives false.
bool IsTrialsViewOpen() { return g_pTrialsView != nullptr && g_pTrialsView->Grid() != nullptr; }
CTrialsView* GetTrialsView() { return g_pTrialsView; }

void RegisterTrialsCommands() {
  static std::once_flag once;
  // Every pane constructor comes through here. The once flag keeps a second pane from registering
  // the same command and toolbar ids again.
  std::call_once(once, [] {
    using namespace TrialsCmd;
    zorvcmd::RegisterCommand(kTrajectory, QStringLiteral("View trajectory"), QKeySequence(),
                             QStringLiteral("View trajectory for one session"));
    zorvcmd::RegisterCommand(kVideo, QStringLiteral("Video for session"), QKeySequence(),
                             QStringLiteral("Open session video"));
    zorvcmd::RegisterCommand(kComment, QStringLiteral("Comment"), QKeySequence(),
                             QStringLiteral("View or edit session comment"));
    zorvcmd::RegisterToolBar(kToolBar, {kTrajectory, kVideo, kComment});
  });
}

// ---- UGTrialsGrid --------------------------------------------------------------------------

void UGTrialsGrid::OnSetup() {
  SetNumberCols(kCols);
  SetNumberRows(0);
  EnableMenu(true);
  EmptyMenu();
  AddMenuItem(TrialsCmd::kMarkAllIncluded, QStringLiteral("Mark All Sessions as Included to Analysis"));
  AddMenuItem(TrialsCmd::kMarkAllExcluded, QStringLiteral("Mark All Sessions as Excluded from Analysis"));
  SetTH_NumberRows(1);
  SetTH_Height(20);
  SetSH_NumberCols(1);
  SetSH_Width(60);
  SetMultiSelectMode(false);
  CUGCell def = GetGridDefault();
  def.SetBackColor(kValue);
  def.SetFont(ExperGridFont(2));
  SetGridDefault(def);
  CUGCell head = GetHeadingDefault();
  head.SetBackColor(kHeading);
  head.SetFont(ExperGridFont(700));
  head.SetAlignment(UGAlign::kCenter | UGAlign::kVCenter);
  head.SetCellTypeEx(UGCellTypeEx::kMultiLine);
  SetHeadingDefault(head);
  ApplyHeadingDefault();
  QuickSetText(-1, -1, QStringLiteral("#"));
  // All columns start with no width. SetColumnWidths opens the ones in use once there is an
  // experiment to show.
  for (int c = 0; c < kCols; ++c) SetColWidth(c, 0);
}

// Each part is rounded down and padded to two digits by hand. For example 3725.9 seconds gives h =
// 1, leaving 125.9, so m = 2 and s = floor(5.9) = 5, shown as "01:02:05". A negative value means
// that no duration is known; hours may run to more than two digits.
QString UGTrialsGrid::DurationText(double seconds) {
  if (seconds < 0) return QStringLiteral("N/A");
  const double h = std::floor(seconds / 3600);
  const double m = std::floor((seconds - 3600 * h) / 60);
  const double s = std::floor(seconds - 3600 * h - 60 * m);
  auto part = [](double v) { return QString::asprintf(v > 9 ? "%d" : "0%d", int(v)); };
  return part(h) + QLatin1Char(':') + part(m) + QLatin1Char(':') + part(s);
}

void UGTrialsGrid::SetDurationText(int row, double seconds) {
  QuickSetText(kDuration, row, DurationText(seconds));
  QuickSetAlignment(kDuration, row, (seconds < 0 ? UGAlign::kCenter : UGAlign::kLeft) | UGAlign::kVCenter);
}

// Writes one session into a row that must already exist, with `row` also a valid index into
// e.sessions. `justAdded` marks a row for a session added while the grid is open: its values are
// shown in full and its duration is not looked up. Besides text and colours it stores a tag in
// each cell it fills, which OnEditVerify and ColourSessionRow read later.
void UGTrialsGrid::FillRow(const ZQM_Experiment& e, int row, bool justAdded) {
  const ZQM_Trial& s = *e.sessions[size_t(row)];
  QuickSetText(-1, row, QString::asprintf("%d", s.number + 1));
  QuickSetAlignment(-1, row, UGAlign::kRight | UGAlign::kVCenter);
  QuickSetParam(-1, row, s.number);
  int col = 0;
  for (const auto& v : s.values) {
    // Variables beyond the twentieth are not shown; without this stop they would overwrite the
    // camera, date and later fixed columns.
    if (col >= 20) break;
    const int type = v->GetType();
    if (type == kDescrComment && !justAdded) {
      // The column is still passed over, so that the values after a comment stay under their own
      // headings.
      ++col;
      continue;
    }
    QuickSetText(col, row, ValueText(*v, !justAdded));
    // The tag is the value type plus one, which leaves 0 for cells that were never tagged.
    // OnEditVerify turns it back into a key filter.
    QuickSetParam(col, row, type + 1);
    QuickSetBackColor(col, row, kValue);
    QuickSetAlignment(col, row, UGAlign::kLeft | UGAlign::kVCenter);
    ++col;
  }
  const struct {
    int col;
    QString text;
  } fixed[] = {
      {kCam, QString::asprintf("%d", s.sourceIndex + 1)},
      {kDate, QString::asprintf("%02d.%02d.%04d", s.recorded.month, s.recorded.day, s.recorded.year)},
      {kTime, QString::asprintf("%02d:%02d:%02d", s.recorded.hour, s.recorded.minute, s.recorded.second)},
  };
  for (const auto& f : fixed) {
    QuickSetText(f.col, row, f.text);
    QuickSetBackColor(f.col, row, kHeading);
    QuickSetAlignment(f.col, row, UGAlign::kLeft | UGAlign::kVCenter);
    // Tags 5, 6 and 7 go to camera, date and time (for kTime: 22 - 20 + 5 = 7), and the two lines
    // after the loop add 8 and 9. ColourSessionRow recognises the fixed columns by this range of 5
    // to 9.
    QuickSetParam(f.col, row, f.col - kCam + 5);
  }
  QuickSetParam(kDuration, row, 8);
  QuickSetParam(kAnalyze, row, 9);
  QuickSetBackColor(kDuration, row, kHeading);
  QuickSetBackColor(kAnalyze, row, kHeading);
  // Stays at -1 for a row just added, whose duration cell gets no text here; SetDurationText can
  // fill it in later.
  double duration = -1;
  if (!justAdded) {
    duration = e.GetSessionDuration(row, m_pView->List().ExperimentFolder(e));
    SetDurationText(row, duration);
  }
  const bool tracking = m_pView->TrackingMode() != 0;
  // A box is offered only while tracking is on. A refilled row also needs a duration above zero,
  // so a session of 0 seconds shows "00:00:00" beside "N/A". A row just added gets its box without
  // that test, as its duration has not been looked up.
  if (tracking && (justAdded || duration > 0)) {
    QuickSetCellType(kAnalyze, row, UGCellType::kCheckBox);
    QuickSetBool(kAnalyze, row, s.includedInAnalysis != 0);
    QuickSetText(kAnalyze, row, QString());
  } else {
    QuickSetCellType(kAnalyze, row, UGCellType::kNormal);
    QuickSetText(kAnalyze, row, QStringLiteral("N/A"));
    QuickSetAlignment(kAnalyze, row, UGAlign::kCenter | UGAlign::kVCenter);
  }
}

// Rebuilds the headings and all rows, with updates switched off between the two EnableUpdate
// calls. Rows are removed first and appended in session order, which is what makes the row number
// equal the session index that FillRow and the click handlers rely on.
void UGTrialsGrid::Fill(const ZQM_Experiment& e) {
  EnableUpdate(false);
  SetNumberRows(0);
  for (int c = 0; c < 20; ++c)
    QuickSetText(c, -1, size_t(c) < e.sessionVariables.size() ? QString::fromLatin1(e.sessionVariables[size_t(c)]->GetName())
                                                              : QString());
  QuickSetText(kDate, -1, QStringLiteral("Date"));
  QuickSetText(kTime, -1, QStringLiteral("Time"));
  QuickSetText(kCam, -1, QStringLiteral("Cam #"));
  QuickSetText(kDuration, -1, QStringLiteral("Duration"));
  QuickSetText(kAnalyze, -1, QStringLiteral("Analyze"));
  for (size_t r = 0; r < e.sessions.size(); ++r) {
    const int row = AppendRow();
    FillRow(e, row, false);
  }
  EnableUpdate(true);
  if (GetNumberRows() > 0) GotoCell(0, 0);
}

// The arena flags colour the entire row, and a changed arena takes precedence over a problem with
// its file. With neither flag set, the cell tags decide between heading and value colour, so
// FillRow must have run on the row before.
void UGTrialsGrid::ColourSessionRow(const ZQM_Experiment& e, int row) {
  if (row < 0 || size_t(row) >= e.sessions.size() || row >= GetNumberRows()) return;
  const ZQM_Trial& s = *e.sessions[size_t(row)];
  for (int c = 0; c < kCols; ++c) {
    QColor colour;
    if (s.arenaChanged)
      colour = kChanged;
    else if (s.arenaFileProblem)
      colour = kProblem;
    else {
      const long tag = QuickGetParam(c, row);
      colour = tag >= 5 && tag <= 9 ? kHeading : kValue;
    }
    QuickSetBackColor(c, row, colour);
  }
  RedrawRow(row);
}

void UGTrialsGrid::ColourAllRows(const ZQM_Experiment& e) {
  for (int r = 0; r < GetNumberRows(); ++r) ColourSessionRow(e, r);
  RedrawAll();
}

void UGTrialsGrid::OnLClicked(int, int row, int updn, const QPoint&, bool) {
  if (updn && row >= 0) m_pView->SelectSession(row);
}

// Acts on the call with `updn` zero, whereas OnLClicked acts on the non-zero one. The grid's
// current cell is moved as well, so that arrow keys continue from the selected row.
void UGTrialsGrid::OnSH_LClicked(int, int row, int updn, bool) {
  if (updn || row < 0) return;
  GotoCell(0, row);
  m_pView->SelectSession(row);
}

void UGTrialsGrid::OnDClicked(int col, int row, const QPoint&, bool) {
  if (row < 0) return;
  // The selection has to come before StartEdit, because OnEditStart refuses any row that is not
  // the current session.
  m_pView->SelectSession(row);
  const ZQM_Experiment* e = m_pView->List().GetCurrentExperiment();
  if (e && size_t(row) < e->sessions.size() && col >= 0 && size_t(col) < e->sessions[size_t(row)]->values.size())
    StartEdit(col, row, 0);
}

// Works out the target row from the current one and the key, and selects that session. Up on the
// first row gives -1 and Down on the last gives the row count; both fail the range test and leave
// the selection alone.
void UGTrialsGrid::OnKeyDown(int* key, bool) {
  const int row = GetCurrentRow();
  int next = -1;
  if (*key == Qt::Key_Up) next = row - 1;
  if (*key == Qt::Key_Down) next = row + 1;
  // The row that becomes current is the session selected.
  if (next >= 0 && next < GetNumberRows()) m_pView->SelectSession(next);
}

int UGTrialsGrid::OnCellTypeNotify(int type, int col, int row, int msg, long param) {
  if (type != UGCellType::kCheckBox || col != kAnalyze || row < 0 || msg != UGCellTypeMsg::kCheckBoxSet) return 1;
  // SetIncluded may refuse and clear the box again when the session's source is not configured.
  // The row is selected in either case.
  m_pView->SetIncluded(row, param != 0);
  m_pView->SelectSession(row);
  return 1;
}

// Returning 0 refuses the edit. Only the current session's row can be edited, and only in columns
// that have a value behind them, which keeps out the fixed columns and unused ones as long as a
// session has at most 20 values.
int UGTrialsGrid::OnEditStart(int col, int row, CUGEdit*) {
  const ZQM_ExperimentList& list = m_pView->List();
  const ZQM_Experiment* e = list.GetCurrentExperiment();
  const int s = list.GetCurrentSessionIndex();
  if (!e || s < 0 || size_t(s) >= e->sessions.size() || row != s) return 0;
  return col >= 0 && size_t(col) < e->sessions[size_t(s)]->values.size();
}

// Filters typing by the tag FillRow stored: a cell with tag 3 holds type 2 and uses filter 3. Any
// tag outside 1 to 4, such as that of an untagged cell, uses filter -1.
int UGTrialsGrid::OnEditVerify(int col, int row, CUGEdit* edit, int* key) {
  const int tag = int(QuickGetParam(col, row));
  static const int kTagToFilter[] = {-1, 1, 2, 3, 4};
  const int filter = tag >= 1 && tag <= 4 ? kTagToFilter[tag] : -1;
  return ExperCellKeyAccepted(filter, *edit, *key);
}

// Returns 0 only when SetSessionValue refused the text, after it has shown its own message. A
// cancelled edit or one whose session or column no longer exists returns 1 without storing
// anything.
int UGTrialsGrid::OnEditFinish(int col, int row, CUGEdit*, const QString& text, bool cancelFlag) {
  // Escape stores nothing.
  if (cancelFlag) return 1;
  const ZQM_ExperimentList& list = m_pView->List();
  const ZQM_Experiment* e = list.GetCurrentExperiment();
  const int s = list.GetCurrentSessionIndex();
  if (!e || s < 0 || size_t(s) >= e->sessions.size() || col < 0 || size_t(col) >= e->sessions[size_t(s)]->values.size())
    return 1;
  return m_pView->SetSessionValue(row, col, text.trimmed()) ? 1 : 0;
}

int UGTrialsGrid::OnMenuStart(int, int, int) {
  const ZQM_ExperimentList& list = m_pView->List();
  // Worked out afresh each time the menu opens, since the experiment, the tracking mode and a
  // running analysis can all change in between. OnMenuCommand uses the stored result.
  m_bMarkAllGreyed = !list.GetCurrentExperiment() || m_pView->TrackingMode() == 0 || list.IsAnalysisRunning();
  return 1;
}

void UGTrialsGrid::OnMenuCommand(int, int, int, int item) {
  if (item == TrialsCmd::kMarkAllIncluded && !m_bMarkAllGreyed) m_pView->MarkAll(true);
  if (item == TrialsCmd::kMarkAllExcluded) m_pView->MarkAll(false);
}

// ---- CTrialsView -------------------------------------------------------------------------------

CTrialsView::CTrialsView(QWidget* parent, ZQM_ExperimentList* list)
    : QWidget(parent), m_list(list ? *list : MainExperimentList()) {
  g_pTrialsView = this;
}

CTrialsView::~CTrialsView() {
  // Another view may have been constructed since and taken over the pointer, in which case it must
  // be left in place.
  if (g_pTrialsView == this) g_pTrialsView = nullptr;
}

// Gives 0 when the frame supplied no callback. Zero counts as no tracking: FillRow shows "N/A" for
// the mark and MarkAll does nothing.
int CTrialsView::TrackingMode() const { return g_host.firstSourceTrackingMode ? g_host.firstSourceTrackingMode() : 0; }

std::string CTrialsView::ExperimentFolder() const {
  const ZQM_Experiment* e = m_list.GetCurrentExperiment();
  return e ? m_list.ExperimentFolder(*e) : std::string();
}

void CTrialsView::OnInitialUpdate() {
  // Makes a repeated call harmless: the grid and the layout are created once.
  if (m_pGrid) return;
  m_pGrid = new UGTrialsGrid(this, this);
  m_pGrid->AttachGrid();
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->addWidget(m_pGrid);
  m_pGrid->show();
  FillGrid();
}

void CTrialsView::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (m_pGrid && m_list.GetCurrentExperiment()) SetColumnWidths();
}

// Gives the fixed columns their set widths, 290 in all, and divides the rest among the variables,
// never going below a title's width. With a view 800 wide, a scroll bar of 15 and three variables,
// 800 - 290 - 60 - 15 = 435 leaves 145 each; a title needing 200 gets 200, so the columns may then
// exceed the view. The 60 matches the side heading set in OnSetup.
void CTrialsView::SetColumnWidths() {
  const ZQM_Experiment* e = m_list.GetCurrentExperiment();
  if (!e || !m_pGrid) return;
  const int fixedWidths[] = {50, 65, 55, 60, 60};
  int fixedSum = 0;
  for (int i = 0; i < 5; ++i) {
    m_pGrid->SetColWidth(kCam + i, fixedWidths[i]);
    fixedSum += fixedWidths[i];
  }
  const int n = int(std::min<size_t>(e->sessionVariables.size(), 20));
  const int remaining = width() - fixedSum - 60 - m_pGrid->verticalScrollBar()->sizeHint().width();
  const int share = n > 0 ? int(double(remaining) / n) : 0;
  const QFontMetrics fm(ExperGridFont(700));
  for (int c = 0; c < 20; ++c) {
    if (c >= n) {
      m_pGrid->SetColWidth(c, 0);
      continue;
    }
    const int title = fm.horizontalAdvance(QString::fromLatin1(e->sessionVariables[size_t(c)]->GetName())) + 10;
    m_pGrid->SetColWidth(c, share >= 10 && share > title ? share : title);
  }
}

// Reloads the grid from the current experiment, holding the list's settings-update scope until it
// returns. Without an experiment all columns are closed, the rows removed and the session index
// set to -1, so that no command finds a session.
void CTrialsView::FillGrid() {
  if (!m_pGrid) return;
  ZQM_ExperimentList::SettingsUpdateScope updating(m_list);
  const ZQM_Experiment* e = m_list.GetCurrentExperiment();
  if (!e) {
    for (int c = 0; c < kCols; ++c) m_pGrid->SetColWidth(c, 0);
    m_pGrid->SetNumberRows(0);
    m_pGrid->RedrawAll();
    m_list.SetCurrentSessionIndex(-1);
    return;
  }
  SetColumnWidths();
  m_pGrid->Fill(*e);
  // Set directly on the list rather than through SelectSession, so this step does not itself run
  // the host's selection callbacks.
  if (!e->sessions.empty()) m_list.SetCurrentSessionIndex(0);
  // Must follow Fill, as it reads the tags and replaces the plain colours that FillRow has just
  // set.
  m_pGrid->ColourAllRows(*e);
}

// Shows the newest session of one source without refilling the grid, so the other rows keep their
// contents. The row count only grows here: a session with index 7 needs at least 8 rows, and a
// grid that already has more keeps them.
void CTrialsView::AddNewSessionRow(int source) {
  const ZQM_Experiment* e = m_list.GetCurrentExperiment();
  if (!e || !m_pGrid || source < 0 || source >= ZQM_Experiment::kMaxSources) return;
  const int index = e->newestSessionPerSource[size_t(source)];
  if (index < 0 || size_t(index) >= e->sessions.size()) return;
  m_pGrid->SetNumberRows(std::max(m_pGrid->GetNumberRows(), index + 1));
  m_pGrid->FillRow(*e, index, true);
  m_pGrid->RedrawAll();
}

void CTrialsView::UpdateSessionRowColour(int session) {
  const ZQM_Experiment* e = m_list.GetCurrentExperiment();
  if (e && m_pGrid && session >= 0 && size_t(session) < e->sessions.size()) m_pGrid->ColourSessionRow(*e, session);
}

void CTrialsView::SelectSession(int row) {
  // The index is stored before the callbacks run, so that one which asks the list for its current
  // session gets the new one.
  m_list.SetCurrentSessionIndex(row);
  OnSessionSelected(row);
}

// The session's files and background are loaded only when files serve as sources and the data
// comes from existing sessions. The track view is repainted in other modes too.
void CTrialsView::OnSessionSelected(int session) {
  if (g_host.filesAsSources && g_host.filesAsSources() && m_list.IsDataFromSessionsMode()) {
    if (g_host.sessionSelected) g_host.sessionSelected(session);
    LoadSessionBackground(session);
  }
  if (g_host.repaintSingleTrackView) g_host.repaintSingleTrackView();
}

namespace {
void WarnNotWritten(const std::string& folder, expfiles::FieldWrite r) {
  ZORV_LOG("C886", "Session field in \"%s\" not changed: %s", folder.c_str(), expfiles::FieldWriteText(r));
  platform::ShowMessageBox(QStringLiteral("C886 The change could not be written to the experiment file in \"%1\" (%2); "
                                          "nothing was changed.")
                               .arg(QString::fromStdString(folder), QString::fromLatin1(expfiles::FieldWriteText(r))),
                           platform::MB_OK | platform::MB_ICONWARNING);
}
}  // namespace

// Changes one value in the file and then in memory. The text is parsed into a clone, so text that
// cannot be taken or a failed write leaves the session's value as it was. True is also returned
// when there is no such session or column: nothing is stored, and the grid's editor has nothing to
// refuse.
bool CTrialsView::SetSessionValue(int session, int column, const QString& text) {
  ZQM_Experiment* e = m_list.GetCurrentExperiment();
  if (!e || session < 0 || size_t(session) >= e->sessions.size() || column < 0) return true;
  ZQM_Trial& s = *e->sessions[size_t(session)];
  if (size_t(column) >= s.values.size() || size_t(column) >= e->sessionVariables.size()) return true;
  std::unique_ptr<ZQM_BasicDescr> next = s.values[size_t(column)]->Clone();
  if (!SetDescrFromText(*next, text)) {
    platform::ShowMessageBox(
        QStringLiteral("C887 The value %1 is out of range; integer values are at most 2147483647.").arg(text),
        platform::MB_OK | platform::MB_ICONWARNING);
    return false;
  }
  const std::string folder = ExperimentFolder();
  const expfiles::FieldWrite r =
      expfiles::PatchSessionField(folder, *e, size_t(session), column, expfiles::EncodeFieldValue(*next));
  if (r != expfiles::FieldWrite::Ok) {
    WarnNotWritten(folder, r);
    return false;
  }
  // Only after the file has accepted the field, so that memory and file keep showing the same
  // value.
  s.values[size_t(column)] = std::move(next);
  return true;
}

// Same order as SetSessionValue: file first, then memory. A session without a comment field or a
// bad index gives false with no message; a failed write gives false after a warning.
bool CTrialsView::WriteSessionComment(int session, const std::string& text) {
  ZQM_Experiment* e = m_list.GetCurrentExperiment();
  if (!e || session < 0 || size_t(session) >= e->sessions.size()) return false;
  ZQM_Trial& s = *e->sessions[size_t(session)];
  if (s.commentValues.empty()) return false;
  ZQM_CommentDescr next;
  next.SetComment(text);
  const std::string folder = ExperimentFolder();
  // Column -1 selects the session's comment instead of one of its variable values.
  const expfiles::FieldWrite r = expfiles::PatchSessionField(folder, *e, size_t(session), -1, expfiles::EncodeFieldValue(next));
  if (r != expfiles::FieldWrite::Ok) {
    WarnNotWritten(folder, r);
    return false;
  }
  static_cast<ZQM_CommentDescr&>(*s.commentValues.front()).SetComment(text);
  return true;
}

void CTrialsView::SetIncluded(int session, bool included) {
  ZQM_Experiment* e = m_list.GetCurrentExperiment();
  if (!e || session < 0 || size_t(session) >= e->sessions.size()) return;
  ZQM_Trial& s = *e->sessions[size_t(session)];
  // Without a callback one source is assumed, so only sessions with sourceIndex 0 can be marked.
  const int configured = g_host.sourceSlots ? g_host.sourceSlots() : 1;
  if (s.sourceIndex < configured) {
    {
      // A running analysis reads the mark under the list's lock.
      platform::CSLock l(m_list.GetLock());
      s.includedInAnalysis = included ? 1 : 0;
    }
    // Called after the lock's block has ended, so the host's saves do not run while this method
    // holds the list's lock.
    OnAnalysisSelectionChanged();
  } else {
    // Its source is not configured: it cannot be included.
    m_pGrid->QuickSetBool(kAnalyze, session, false);
    m_pGrid->RedrawCell(kAnalyze, session);
  }
}

// Marks every session but saves once, after the loop. The lock is taken anew for each session,
// which lets a running analysis get in between and keeps the grid calls outside it.
void CTrialsView::MarkAll(bool included) {
  ZQM_Experiment* e = m_list.GetCurrentExperiment();
  if (!e || TrackingMode() == 0) return;
  for (size_t i = 0; i < e->sessions.size(); ++i) {
    {
      platform::CSLock l(m_list.GetLock());
      e->sessions[i]->includedInAnalysis = included ? 1 : 0;
    }
    if (m_pGrid && int(i) < m_pGrid->GetNumberRows()) {
      CUGCell cell;
      m_pGrid->GetCell(kAnalyze, int(i), &cell);
      // Cells showing "N/A" are not check boxes and keep their text.
      if (cell.GetCellType() == UGCellType::kCheckBox) m_pGrid->QuickSetBool(kAnalyze, int(i), included);
    }
  }
  if (m_pGrid) m_pGrid->RedrawAll();
  OnAnalysisSelectionChanged();
}

// Tells the group view first, then saves the marks where the experiment's version keeps them.
// Without an experiment there is nothing to save.
void CTrialsView::OnAnalysisSelectionChanged() {
  if (g_host.groupsChanged) g_host.groupsChanged();
  const ZQM_Experiment* e = m_list.GetCurrentExperiment();
  if (!e) return;
  if (e->IsVersionAbove412()) {
    if (g_host.saveExcludedSessions) g_host.saveExcludedSessions();
  } else if (g_host.saveExperimentSettings) {
    g_host.saveExperimentSettings();
  }
}

void CTrialsView::OnSessionComment() {
  CEditCommentDialog dlg(this, &m_list);
  dlg.SetSessionMode();
  dlg.Prepare();
  if ((execDialog ? execDialog(dlg) : dlg.exec()) != QDialog::Accepted) return;
  // Fetched only after the dialog has closed, because events handled while it was open may have
  // changed the current experiment or session.
  ZQM_Experiment* e = m_list.GetCurrentExperiment();
  const int s = m_list.GetCurrentSessionIndex();
  if (!e || s < 0 || size_t(s) >= e->sessions.size() || e->sessions[size_t(s)]->commentValues.empty()) return;
  const auto& c = static_cast<const ZQM_CommentDescr&>(*e->sessions[size_t(s)]->commentValues.front());
  // The cut comes after the conversion to Latin-1, so the limit is 200 bytes: a text of 250
  // characters keeps its first 200.
  const std::string text = dlg.Result().toLatin1().left(200).toStdString();
  if (text == c.GetComment()) return;
  WriteSessionComment(s, text);
}

// Returns true for its own ids even if the callback is empty and nothing happens, so the pane does
// not pass them on to its base class.
bool CTrialsView::OnCommand(unsigned id) {
  switch (id) {
    case TrialsCmd::kTrajectory:
      if (g_host.showSingleTrackView) g_host.showSingleTrackView();
      return true;
    case TrialsCmd::kVideo:
      if (g_host.openSessionVideo)
        g_host.openSessionVideo();
      else
        OpenSessionVideo();
      return true;
    case TrialsCmd::kComment: OnSessionComment(); return true;
    default: return false;
  }
}

bool CTrialsView::OnUpdateCommand(unsigned id, CZorvCmdUI& ui) {
  const ZQM_Experiment* e = m_list.GetCurrentExperiment();
  const int s = m_list.GetCurrentSessionIndex();
  const bool session = e && s >= 0 && size_t(s) < e->sessions.size();
  // All three commands are disabled while an analysis or an update of the list is running.
  const bool busy = m_list.IsAnalysisRunning() || m_list.IsUpdateRunning();
  const bool files = g_host.filesAsSources && g_host.filesAsSources();
  switch (id) {
    case TrialsCmd::kTrajectory:
      // With files as sources, blocked recording does not matter and is not asked about.
      ui.enabled = session && !busy && bool(g_host.showSingleTrackView) &&
                   (files || !(g_host.recordingBlocked && g_host.recordingBlocked()));
      return true;
    case TrialsCmd::kVideo:
      ui.shown = files;
      ui.enabled = files && session && m_list.IsDataFromSessionsMode() && !busy;
      return true;
    case TrialsCmd::kComment:
      ui.enabled = session && !e->sessions[size_t(s)]->commentValues.empty() && !busy;
      return true;
    default: return false;
  }
}

// ---- The pane -------------------------------------------------------------------------------------

CTrialsPane::CTrialsPane() : CZorvPane(TrialsCmd::kPaneId) {
  // Comes before SetToolBar, which names the toolbar that this call registers.
  RegisterTrialsCommands();
  SetToolBar(TrialsCmd::kToolBar, QStringLiteral("Sessions"));
  setWindowTitle(GetTitle());
}

QWidget* CTrialsPane::CreateClientWnd(QWidget* parent) {
  auto* v = new CTrialsView(parent);
  // Held in a QPointer, which becomes null when the view is destroyed; the command handlers below
  // test it for that reason.
  m_pTrialsView = v;
  SetView(v);
  SetToolBarPosition(2);
  v->OnInitialUpdate();
  return v;
}

bool CTrialsPane::OnCommand(unsigned id) {
  if (m_pTrialsView && m_pTrialsView->OnCommand(id)) return true;
  return CZorvPane::OnCommand(id);
}

bool CTrialsPane::OnUpdateCommand(unsigned id, CZorvCmdUI& ui) {
  if (m_pTrialsView && m_pTrialsView->OnUpdateCommand(id, ui)) return true;
  return CZorvPane::OnUpdateCommand(id, ui);
}
