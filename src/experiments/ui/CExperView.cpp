/*
 * Runs the experiment browser: a pane whose view shows the recording folder, the experiments and
 * the current experiment's descriptors in three grids over one experiment list. Clicks and edits
 * in the grids call the view, which checks the input, changes the disk and then the list and the
 * cells. Work that belongs to the main frame goes through the callbacks in g_host; a switch of
 * experiment is posted there, and NotifyExperimentSelected later redraws the view from the list.
 * Grid rows equal list indexes, so the experiment grid must be refilled whenever entries are
 * removed.
 */
#include "experiments/ui/CExperView.h"

#include <QDateTime>
#include <QHeaderView>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>
#include <mutex>

#include "analysis/AnalysisSelectionFiles.h"
#include "app/ZorvLog.h"
#include "experiments/ExperConversionFiles.h"
#include "experiments/ExperimentFiles.h"
#include "experiments/ZQM_ExperimentList.h"
#include "experiments/ui/CAddNewExperDlg.h"
#include "experiments/ui/CEditCommentDialog.h"
#include "experiments/ui/CTrialsView.h"
#include "experiments/ui/ExperBrowserEdits.h"
#include "experiments/ui/ExperGridLook.h"
#include "platform/MessageBox.h"

namespace {

// The main frame's callbacks. Each may be empty, so they are called through Ask or after a test.
ExperBrowserHost g_host;
// The view built last. A view clears the pointer on destruction just when it still points to
// itself, so destroying an older view does not hide a newer one.
CExperView* g_pExperView = nullptr;

const QColor kHeading(182, 207, 242);
const QColor kList(255, 255, 240);
const QColor kValue(228, 239, 250);
const QColor kHighlight(255, 0, 0);
const QColor kNormal(0, 0, 0);


// Calls f if it is set and otherwise returns the fallback. The result type comes from the
// fallback, so Ask(g_host.sourceSlots, 1) yields an int and a false fallback yields a bool.
template <class R, class F, class... A>
R Ask(const F& f, R fallback, A... a) {
  return f ? f(a...) : fallback;
}

void WarnBox(const QString& text, unsigned icon = platform::MB_ICONWARNING) {
  platform::ShowMessageBox(text, platform::MB_OK | icon);
}

QString Latin1(const char* s) { return QString::fromLatin1(s); }

// The set-up widths of the columns that take the lists' spare width.
constexpr int kNameColumnWidth = 100;
constexpr int kValueColumnWidth = 100;

// Titles and widths are read with the same index, so widths needs at least as many entries as
// titles. Row -1 is the top heading and column -1 the side heading, here as in the row code below.
void SetUpListGrid(CUGCtrl& g, const std::vector<QString>& titles, const std::vector<int>& widths) {
  g.SetNumberCols(int(titles.size()));
  g.SetNumberRows(0);
  g.SetTH_NumberRows(1);
  g.SetTH_Height(20);
  g.SetSH_NumberCols(1);
  g.SetSH_Width(10);
  g.SetMultiSelectMode(false);
  CUGCell def = g.GetGridDefault();
  def.SetBackColor(kList);
  def.SetFont(ExperGridFont(2));
  def.SetCellTypeEx(UGCellTypeEx::kEllipsis);
  g.SetGridDefault(def);
  CUGCell head = g.GetHeadingDefault();
  head.SetBackColor(kHeading);
  head.SetFont(ExperGridFont(700));
  head.SetAlignment(UGAlign::kCenter | UGAlign::kVCenter);
  g.SetHeadingDefault(head);
  g.ApplyHeadingDefault();
  for (size_t c = 0; c < titles.size(); ++c) {
    g.QuickSetText(int(c), -1, titles[c]);
    g.SetColWidth(int(c), widths[c]);
  }
}

// Column `col` takes the width the others, the side heading and the
// vertical scroll bar leave, and never less than its own `least`. It is
// reckoned from the list's own width, which is set even while the pane is
// hidden (its viewport and side heading follow only once it is shown), and
// it narrows again with the list: a width the pane had for a moment while a
// layout was restored does not push the other columns out of sight.
void FillWidth(CUGCtrl& g, int col, int least) {
  const int side = g.verticalHeader()->isHidden() ? 0 : g.verticalHeader()->width();
  int others = side + g.verticalScrollBar()->sizeHint().width();
  for (int c = 0; c < g.GetNumberCols(); ++c)
    if (c != col) others += g.GetColWidth(c);
  // For a list 400 wide with a frame of 1, a side heading of 10, a scroll bar of 16 and other
  // columns of 70, 65 and 50, others is 211 and the column gets 400 - 2 - 211 = 187. At a list
  // width of 250 the sum gives 37, so the column stays at its least width of 100.
  const int w = g.width() - 2 * g.frameWidth() - others;
  g.SetColWidth(col, std::max(least, w));
}

// The cell parameter tells the editor which input rules apply.
int DescriptorParam(const ZQM_BasicDescr& d, QString& type) {
  // Integers and floats both read "Numeric" on screen, so the parameter is what tells them apart.
  // Other types get -1 and an empty type text, and OnEditStart then refuses to edit their value.
  switch (d.GetType()) {
    case kDescrInt: type = QStringLiteral("Numeric"); return 1;
    case kDescrFloat: type = QStringLiteral("Numeric"); return 2;
    case kDescrString: type = QStringLiteral("Text"); return 3;
    default: return -1;
  }
}

}  // namespace

void SetExperBrowserHost(ExperBrowserHost host) { g_host = std::move(host); }
ExperBrowserHost& GetExperBrowserHost() { return g_host; }

void RegisterExperBrowserCommands() {
  static std::once_flag once;
  // Each new CExperPane calls this function; the once flag keeps the commands and the tool bar
  // from being registered twice.
  std::call_once(once, [] {
    using namespace ExperCmd;
    const struct {
      unsigned id;
      const char* text;
      const char* tip;
    } commands[] = {
        {kRecFolder, "Rec Folder", "Change Recording Folder"},
        {kAdd, "Add Exper", "Add new experiment"},
        {kDelete, "Delete Exper", "Delete selected experiment"},
        {kOverlays, "Overlays", "Edit and select overlays"},
        {kOriginalOverlay, "Original Overlay", "Restore original overlay for the experiment"},
        {kOptions, "Options", "Experiment Options"},
        {kComment, "Comment", "View or edit experiment comment"},
        {kConvert, "Convert", "Convert experiment to its new version with flexible scenes per session"},
    };
    for (const auto& c : commands)
      zorvcmd::RegisterCommand(c.id, Latin1(c.text), QKeySequence(), Latin1(c.tip));
    zorvcmd::RegisterToolBar(kToolBar, {kRecFolder, 0, kAdd, kDelete, 0, kOverlays, kOriginalOverlay, kOptions, kComment,
                                        0, kConvert});
  });
}

// ---- UGExperConfigGrid ---------------------------------------------------------------

void UGExperConfigGrid::OnSetup() {
  // The view writes these cells by number: row 0 is the folder, row 1 the experiment and row 2 the
  // overlay, with the value in column 1. Reordering the labels means changing those methods as
  // well.
  SetNumberCols(2);
  SetNumberRows(3);
  SetTH_NumberRows(0);
  SetSH_NumberCols(0);
  SetMultiSelectMode(false);
  SetColWidth(0, 130);
  SetColWidth(1, 500);
  CUGCell def = GetGridDefault();
  def.SetBackColor(kValue);
  def.SetFont(ExperGridFont(700));
  def.SetCellTypeEx(UGCellTypeEx::kEllipsis);
  SetGridDefault(def);
  const QString labels[] = {QStringLiteral("Recording Folder"), QStringLiteral("Showing Sessions in"),
                            QStringLiteral("Current Overlay")};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 2; ++c) {
      QuickSetAlignment(c, r, UGAlign::kLeft | UGAlign::kVCenter);
      QuickSetFont(c, r, ExperGridFont(700));
    }
    QuickSetText(0, r, labels[r]);
    QuickSetBackColor(0, r, kHeading);
    QuickSetBackColor(1, r, kValue);
  }
}

// ---- UGExperGrid ------------------------------------------------------------------------

void UGExperGrid::OnSetup() {
  SetUpListGrid(*this, {QStringLiteral("Name"), QStringLiteral("N Sessions"), QStringLiteral("Date"), QStringLiteral("Time")},
                {kNameColumnWidth, 70, 65, 50});
}

// Guards both switching and renaming. Armed mode is the one case that shows a message; a delayed
// start, a running analysis or a recording refuses silently. A callback that is not set counts as
// "no".
bool UGExperGrid::CanSwitchExperiment() {
  const ExperBrowserHost& h = g_host;
  if (Ask(h.armedForRemoteControl, false)) {
    WarnBox(QStringLiteral("Cannot switch to another experiment, since the system is in the Armed mode."));
    return false;
  }
  if (Ask(h.anyDelayedStart, false)) return false;
  if (m_pView->List().IsAnalysisRunning()) return false;
  if (Ask(h.anySourceRecording, false)) return false;
  return true;
}

void UGExperGrid::RequestSwitch(int row) {
  // A click on the current experiment does nothing. Otherwise the list is not changed here: the
  // row is posted to the host, and the grids follow when NotifyExperimentSelected is called.
  if (row < 0 || row >= GetNumberRows() || row == m_pView->List().GetCurrentExperimentIndex()) return;
  if (!CanSwitchExperiment()) return;
  if (g_host.postSelectExperiment) g_host.postSelectExperiment(row);
}

void UGExperGrid::OnLClicked(int, int row, int updn, const QPoint&, bool) {
  if (updn) RequestSwitch(row);
}

void UGExperGrid::OnSH_LClicked(int, int row, int, bool) { RequestSwitch(row); }

void UGExperGrid::OnDClicked(int col, int row, const QPoint&, bool) {
  if (col != 0 || row < 0 || !CanSwitchExperiment()) return;
  // The flag is set before the edit opens and taken back if OnEditStart refuses it, as it does for
  // a row that is not current.
  m_bNameEdit = true;
  if (!StartEdit(0, row, 0)) m_bNameEdit = false;
}

// Only the current experiment's name can be edited, because RenameExperiment works on the current
// experiment whatever row it is given. A refused edit moves the cursor back to that experiment.
int UGExperGrid::OnEditStart(int col, int row, CUGEdit*) {
  const int current = m_pView->List().GetCurrentExperimentIndex();
  if (col == 0 && row == current) return 1;
  if (current >= 0) GotoCell(0, current);
  return 0;
}

int UGExperGrid::OnEditVerify(int, int, CUGEdit* edit, int* key) {
  // Qt numbers its non-character keys, such as the arrows and Escape, from 0x01000000; they and
  // the deletion keys pass even when the name is full.
  if (IsDeletionKey(*key) || *key >= 0x01000000) return 1;
  if (edit->text().size() >= 40) return 0;
  // Qt's codes for these keys equal ASCII, so the list refuses, among others, slash (0x2F), colon
  // (0x3A) and backslash (0x5C). RenameExperiment checks the whole name again with
  // CheckExperimentName when the edit ends.
  const int k = *key;
  const bool refused = k == 0x21 || (k >= 0x23 && k <= 0x27) || k == 0x2A || k == 0x2B || k == 0x2F || k == 0x3A ||
                       (k >= 0x3C && k <= 0x40) || k == 0x5C || k == 0x60 || (k >= 0x7B && k <= 0x7D);
  return refused ? 0 : 1;
}

int UGExperGrid::OnEditFinish(int col, int row, CUGEdit*, const QString& text, bool cancelFlag) {
  const QString name = TrimmedName(text);
  // In file mode the video files are closed before RenameExperiment renames anything on disk.
  if (Ask(g_host.filesAsSources, false) && g_host.closeVideoFiles) g_host.closeVideoFiles();
  ZQM_Experiment* e = m_pView->List().GetCurrentExperiment();
  if (cancelFlag) {
    m_bNameEdit = false;
    return 1;
  }
  // The state is tested again because a recording or an analysis may have started while the editor
  // was open. The editor then gets the stored name back and the edit is refused.
  if (!CanSwitchExperiment()) {
    if (e && GetEditCtrl()) GetEditCtrl()->setText(QString::fromStdString(e->name));
    return 0;
  }
  if (!m_pView->RenameExperiment(row, name)) return 0;
  // The cell shows the name as stored (trimmed), once the editor has put
  // back what was typed.
  QMetaObject::invokeMethod(this, [this, col, row, name] { QuickSetText(col, row, name); }, Qt::QueuedConnection);
  m_bNameEdit = false;
  return 1;
}

// ---- UGExperInfoGrid ----------------------------------------------------------------------

void UGExperInfoGrid::OnSetup() {
  SetUpListGrid(*this, {QStringLiteral("Descriptor"), QStringLiteral("Value"), QStringLiteral("Type")}, {100, kValueColumnWidth, 50});
}

void UGExperInfoGrid::OnDClicked(int col, int row, const QPoint&, bool) {
  if (row >= 0 && (col == 0 || col == 1)) StartEdit(col, row, 0);
}

int UGExperInfoGrid::OnEditStart(int col, int row, CUGEdit*) {
  // The name can be edited in each row, the value only where FillDescriptorGrid stored a positive
  // parameter, and the type not at all.
  return (col == 0 || (col == 1 && QuickGetParam(1, row) > 0)) ? 1 : 0;
}

int UGExperInfoGrid::OnEditVerify(int col, int row, CUGEdit* edit, int* key) {
  const int tag = col == 0 ? 0 : int(QuickGetParam(col, row));
  // Selected text is left out, since the typed character replaces it: a full cell can be typed
  // over once its text is selected.
  const QString t = TextKeptWhenTyping(*edit);
  if (!ExperCellKeyAccepted(tag, int(t.size()), t, *key)) return 0;
  // A floating-point value keeps at most two digits after its point.
  if (tag == 2 && *key >= '0' && *key <= '9') {
    const qsizetype dot = t.indexOf(QLatin1Char('.'));
    // With "3.1" the point is at 1 and 3 - 1 - 1 = 1 digit follows it, so a further 4 passes and
    // gives "3.14". There two digits follow the point, and the next digit is refused.
    if (dot >= 0 && t.size() - dot - 1 > 1) return 0;
  }
  return 1;
}

int UGExperInfoGrid::OnEditFinish(int col, int row, CUGEdit*, const QString& text, bool cancelFlag) {
  // The view's methods return true both for a stored change and when there is nothing to change;
  // false means the text was refused or could not be written.
  if (cancelFlag) return 1;
  if (col == 0) return m_pView->RenameDescriptor(row, text.trimmed()) ? 1 : 0;
  if (col == 1) return m_pView->SetDescriptorValue(row, text.trimmed()) ? 1 : 0;
  return 1;
}

// ---- CExperView ------------------------------------------------------------------------------

CExperView::CExperView(QWidget* parent, ZQM_ExperimentList* list)
    : QWidget(parent), m_list(list ? *list : MainExperimentList()) {
  g_pExperView = this;
}

CExperView::~CExperView() {
  if (g_pExperView == this) g_pExperView = nullptr;
}

CExperView* GetExperView() { return g_pExperView; }

std::string CExperView::RecordingFolder() const {
  // The host's folder takes precedence over the list's own. Callers append names directly, so
  // "/data" becomes "/data/"; an empty folder stays empty.
  std::string f = Ask(g_host.recordingFolder, m_list.GetRecordingFolder());
  if (!f.empty() && f.back() != '/') f += '/';
  return f;
}

// A set execDialog answers in place of the modal loop, so each dialog the view opens through here
// can be run without a user.
int CExperView::Exec(QDialog& dlg) { return execDialog ? execDialog(dlg) : dlg.exec(); }

void CExperView::OnInitialUpdate() {
  // A second call would build a second set of grids over the first.
  if (m_bInitialised) return;
  m_bInitialised = true;
  m_pConfigGrid = new UGExperConfigGrid(this);
  m_pConfigGrid->AttachGrid();
  m_pExperGrid = new UGExperGrid(this, this);
  m_pExperGrid->AttachGrid();
  m_pInfoGrid = new UGExperInfoGrid(this, this);
  m_pInfoGrid->AttachGrid();
  for (QWidget* g : {static_cast<QWidget*>(m_pConfigGrid), static_cast<QWidget*>(m_pExperGrid), static_cast<QWidget*>(m_pInfoGrid)})
    g->show();
  ShowRecordingFolder(QString::fromStdString(RecordingFolder()));
  for (int r = 1; r <= 2; ++r) {
    m_pConfigGrid->QuickSetText(1, r, QStringLiteral("N/A"));
    m_pConfigGrid->QuickSetTextColor(1, r, kNormal);
  }
  FillExperimentGrid();
  const int current = m_list.GetCurrentExperimentIndex();
  // This marks a row, so the experiment grid must have been filled first.
  if (m_list.GetCurrentExperiment()) ShowSelectedExperiment(current);
  // A browser made while sessions are being added says so.
  ShowSessionsModeLabel();
  Layout();
}

void CExperView::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  Layout();
}

void CExperView::Layout() {
  // The info grid is created last, so once it exists the other two do as well. Resize events that
  // come earlier are ignored, and OnInitialUpdate lays out the grids itself at its end.
  if (!m_pInfoGrid) return;
  const QRect r = rect();
  // With rows of 20 and a scroll bar of 16, h is 24 + 60 = 84. A pane 587 high leaves 503; 503 / 5
  // is cut to 100, so the experiment list gets 300 and the descriptor list the remaining 203.
  const int rowHeight = m_pConfigGrid->rowHeight(0) > 0 ? m_pConfigGrid->rowHeight(0) : 20;
  const int h = int(1.5 * m_pConfigGrid->horizontalScrollBar()->sizeHint().height() + 3 * rowHeight);
  m_pConfigGrid->setGeometry(0, 0, r.width(), h);
  const int rest = r.height() - h;
  const int eh = 3 * (rest / 5);
  m_pExperGrid->setGeometry(0, h, r.width(), eh);
  FillWidth(*m_pExperGrid, 0, kNameColumnWidth);
  m_pInfoGrid->setGeometry(0, h + eh, r.width(), std::max(0, r.height() - h - eh));
  FillWidth(*m_pInfoGrid, 1, kValueColumnWidth);
}

void CExperView::FillExperimentGrid() {
  if (!m_pExperGrid) return;
  // Rows are rebuilt in list order, so row i shows experiments[i]; clicks depend on this, as they
  // pass the row on as an index. The highlight of the selected row is lost and comes back with
  // ShowSelectedExperiment.
  m_pExperGrid->SetNumberRows(0);
  for (size_t i = 0; i < m_list.experiments.size(); ++i) AddExperimentRow(int(i));
  ShowCurrentExperiment();
}

void CExperView::AddExperimentRow(int index) {
  if (!m_pExperGrid || index < 0 || size_t(index) >= m_list.experiments.size()) return;
  const ZQM_Experiment& e = *m_list.experiments[size_t(index)];
  UGExperGrid& g = *m_pExperGrid;
  g.EnableUpdate(false);
  // The row goes to the end of the grid, so row and index agree only if the grid already shows the
  // experiments before this one. The side heading's arrow marks the list's current experiment.
  const int row = g.AppendRow();
  g.QuickSetBackColor(-1, row, kHeading);
  g.QuickSetCellType(-1, row, index == m_list.GetCurrentExperimentIndex() ? UGCellType::kArrow : UGCellType::kNormal);
  g.QuickSetText(0, row, QString::fromStdString(e.name));
  g.QuickSetText(1, row, QString::asprintf("%d", e.sessionCount));
  g.QuickSetText(2, row, QString::asprintf("%02d.%02d.%04d", e.created.month, e.created.day, e.created.year));
  g.QuickSetText(3, row, QString::asprintf("%02d:%02d:%02d", e.created.hour, e.created.minute, e.created.second));
  for (int c = 0; c < 4; ++c) {
    g.QuickSetBackColor(c, row, kList);
    g.QuickSetTextColor(c, row, kNormal);
    g.QuickSetAlignment(c, row, UGAlign::kLeft | UGAlign::kVCenter);
  }
  g.EnableUpdate(true);
  g.RedrawAll();
}

void CExperView::ShowCurrentExperiment() {
  if (!m_pConfigGrid) return;
  const ZQM_Experiment* e = m_list.GetCurrentExperiment();
  if (!e) {
    // Covers the configuration grid only: rows 1 and 2 fall back to "N/A" and the folder in row 0
    // stays.
    for (int r = 1; r <= 2; ++r) {
      m_pConfigGrid->QuickSetText(1, r, QStringLiteral("N/A"));
      m_pConfigGrid->QuickSetTextColor(1, r, kNormal);
    }
  } else {
    m_pConfigGrid->QuickSetText(1, 1, QString::fromStdString(e->name));
    m_pConfigGrid->QuickSetTextColor(1, 1, kHighlight);
    ShowCurrentOverlay();
  }
  m_pConfigGrid->RedrawAll();
}

void CExperView::ShowCurrentOverlay() {
  if (!m_pConfigGrid) return;
  const ZQM_Experiment* e = m_list.GetCurrentExperiment();
  const int o = m_list.GetCurrentOverlayIndex();
  // The overlay index is used only when the version test passes and the index lies inside the
  // overlay list; otherwise the row reads "N/A".
  if (e && e->IsVersionAbove411() && o >= 0 && size_t(o) < e->overlays.size()) {
    m_pConfigGrid->QuickSetText(1, 2, Latin1(e->overlays[size_t(o)]->name.Get()));
    m_pConfigGrid->QuickSetTextColor(1, 2, kHighlight);
  } else {
    m_pConfigGrid->QuickSetText(1, 2, QStringLiteral("N/A"));
    m_pConfigGrid->QuickSetTextColor(1, 2, kNormal);
  }
  m_pConfigGrid->RedrawRow(2);
}

void CExperView::ShowSelectedExperiment(int row) {
  if (!m_pExperGrid || row < 0 || row >= m_pExperGrid->GetNumberRows()) return;
  UGExperGrid& g = *m_pExperGrid;
  g.GotoCell(0, row);
  for (int r = 0; r < g.GetNumberRows(); ++r) {
    // The red text follows the row passed in, but the arrow and the descriptors below follow the
    // list's current experiment. Callers pass the current index, so that all three show the same
    // experiment.
    for (int c = 0; c < 4; ++c) g.QuickSetTextColor(c, r, r == row ? kHighlight : kNormal);
    g.QuickSetCellType(-1, r, r == m_list.GetCurrentExperimentIndex() ? UGCellType::kArrow : UGCellType::kNormal);
  }
  g.RedrawAll();
  FillDescriptorGrid();
}

void CExperView::ClearSelectedExperiment() {
  // Clears the display and leaves the list alone; DeselectExperiment resets the list as well. The
  // overlay row is not touched here, so NotifyExperimentSelected refreshes it separately.
  if (!m_pExperGrid) return;
  m_pInfoGrid->SetNumberRows(0);
  for (int r = 0; r < m_pExperGrid->GetNumberRows(); ++r) {
    for (int c = 0; c < 4; ++c) m_pExperGrid->QuickSetTextColor(c, r, kNormal);
    m_pExperGrid->QuickSetCellType(-1, r, UGCellType::kNormal);
  }
  m_pExperGrid->RedrawAll();
  m_pConfigGrid->QuickSetText(1, 1, QStringLiteral("N/A"));
  m_pConfigGrid->QuickSetTextColor(1, 1, kNormal);
  m_pConfigGrid->RedrawRow(1);
}

void CExperView::DeselectExperiment() {
  // Both indexes are reset before the display is cleared, so that later redraws find no current
  // experiment. Without a host the source count falls back to 1.
  m_list.SetCurrentExperimentIndex(-1);
  m_list.SetCurrentSessionIndex(-1);
  m_list.SetSessionSourceCount(Ask(g_host.activeSourceCount, 1));
  ClearSelectedExperiment();
}

void CExperView::FillDescriptorGrid() {
  const ZQM_Experiment* e = m_list.GetCurrentExperiment();
  if (!m_pInfoGrid || !e) return;
  UGExperInfoGrid& g = *m_pInfoGrid;
  g.EnableUpdate(false);
  // Row i stands for descriptors[i], and the edit methods use the row as that index. Without a
  // current experiment the function has already returned and the old rows stay;
  // ClearSelectedExperiment is what removes them.
  g.SetNumberRows(int(e->descriptors.size()));
  for (size_t i = 0; i < e->descriptors.size(); ++i) {
    const int row = int(i);
    const ZQM_BasicDescr& d = *e->descriptors[i];
    g.QuickSetBackColor(-1, row, kHeading);
    for (int c = 0; c < 3; ++c) {
      g.QuickSetBackColor(c, row, kList);
      g.QuickSetAlignment(c, row, UGAlign::kLeft | UGAlign::kVCenter);
    }
    g.QuickSetText(0, row, Latin1(d.GetName()));
    g.QuickSetParam(0, row, 0);
    QString type;
    const int param = DescriptorParam(d, type);
    g.QuickSetText(1, row, DescrValueText(d, 6));
    g.QuickSetParam(1, row, param);
    g.QuickSetText(2, row, type);
  }
  g.EnableUpdate(true);
  g.RedrawAll();
}

void CExperView::ShowSessionsModeLabel() {
  // The label changes in file mode only; otherwise the text from the grid's set-up stays.
  if (!m_pConfigGrid || !Ask(g_host.filesAsSources, false)) return;
  m_pConfigGrid->QuickSetText(0, 1, m_list.IsDataFromSessionsMode() ? QStringLiteral("Showing Sessions in")
                                                                     : QStringLiteral("Adding Sessions to"));
  m_pConfigGrid->RedrawRow(1);
}

void CExperView::ShowRecordingFolder(const QString& text) {
  if (!m_pConfigGrid) return;
  m_pConfigGrid->QuickSetText(1, 0, text);
  m_pConfigGrid->QuickSetTextColor(1, 0, kNormal);
  m_pConfigGrid->RedrawCell(1, 0);
}

void CExperView::UpdateSessionCount() {
  const ZQM_Experiment* e = m_list.GetCurrentExperiment();
  const int row = m_list.GetCurrentExperimentIndex();
  // The count is read from the experiment, so sessionCount must be up to date before this is
  // called. A row the grid does not have yet is skipped.
  if (!e || !m_pExperGrid || row >= m_pExperGrid->GetNumberRows()) return;
  m_pExperGrid->QuickSetText(1, row, QString::asprintf("%d", e->sessionCount));
  m_pExperGrid->RedrawRow(row);
}

// ---- In-place edits -----------------------------------------------------------------------------

bool CExperView::RenameExperiment(int, const QString& name) {
  // The checks run from the text itself to the list and then to the disk, and the first failure
  // shows its message and returns false, which refuses the edit. The row is ignored: the current
  // experiment is the one renamed.
  ZQM_Experiment* e = m_list.GetCurrentExperiment();
  if (!e) return false;
  if (name.isEmpty()) {
    WarnBox(QStringLiteral("Experiment name cannot be blank"), 0);
    return false;
  }
  if (name.endsWith(QLatin1Char('.'))) {
    WarnBox(QStringLiteral("Experiment name cannot end with dot symbol"), 0);
    return false;
  }
  if (const QString why = CheckExperimentName(name); !why.isEmpty()) {
    WarnBox(why, 0);
    return false;
  }
  const std::string newName = name.toStdString();
  const std::string oldName = e->name;
  // An unchanged name is let through here, since the list naturally contains it; the rename below
  // then reports Unchanged, which counts as success.
  if (newName != oldName && m_list.ContainsExperiment(newName)) {
    WarnBox(QStringLiteral("Folder with such name already exists in the current recording folder. Please pick up a "
                       "different experiment name."),
        0);
    return false;
  }
  std::string failed;
  const ExperRename r =
      RenameExperimentOnDisk(RecordingFolder(), *e, newName, ZQM_ExperimentList::kMaxSources, failed);
  switch (r) {
    case ExperRename::Unchanged: return true;
    case ExperRename::BadName:
      WarnBox(CheckExperimentName(name), 0);
      return false;
    // The list test above knows just the listed experiments; this result covers a name found to be
    // taken during the rename itself.
    case ExperRename::TargetExists:
      WarnBox(QStringLiteral("Folder with such name already exists in the current recording folder. Please pick up a "
                         "different experiment name."),
          0);
      return false;
    case ExperRename::Failed:
      ZORV_LOG("C885", "Experiment \"%s\" not renamed: \"%s\" could not be renamed", oldName.c_str(), failed.c_str());
      WarnBox(e->IsVersionAbove411() ? QStringLiteral("Cannot rename experiment. Please press ESC to cancel.")
                                 : QStringLiteral("Cannot rename experiment.Please press ESC to cancel."),
          0);
      return false;
    case ExperRename::Ok: break;
  }
  if (m_pConfigGrid) {
    m_pConfigGrid->QuickSetText(1, 1, name);
    m_pConfigGrid->QuickSetTextColor(1, 1, kHighlight);
    m_pConfigGrid->RedrawRow(1);
  }
  return true;
}

namespace {
// The folder must end with a slash, as RecordingFolder ensures: "/rec/" and experiment "A" give
// "/rec/A/A.tvxf".
std::string ExperimentFilePath(const std::string& recordingFolder, const ZQM_Experiment& e) {
  return recordingFolder + e.name + "/" + e.name + ".tvxf";
}
void WarnFieldWrite(const std::string& path, expfiles::FieldWrite r) {
  ZORV_LOG("C886", "\"%s\" not changed: %s", path.c_str(), expfiles::FieldWriteText(r));
  WarnBox(QStringLiteral("C886 The change could not be written to \"%1\" (%2); nothing was changed.")
          .arg(QString::fromStdString(path), Latin1(expfiles::FieldWriteText(r))));
}
}  // namespace

bool CExperView::RenameDescriptor(int row, const QString& name) {
  if (name.isEmpty()) {
    WarnBox(QStringLiteral("Descriptor name cannot be blank"), 0);
    return false;
  }
  ZQM_Experiment* e = m_list.GetCurrentExperiment();
  if (!e || row < 0 || size_t(row) >= e->descriptors.size()) return true;
  ZQM_BasicDescr& d = *e->descriptors[size_t(row)];
  // The name is cut to 40 Latin-1 characters before it is compared, because that is the form
  // stored. Two names of 41 characters that differ only in the last one therefore count as
  // duplicates.
  const std::string n = name.toLatin1().left(40).toStdString();
  if (n == d.GetName()) return true;
  for (size_t i = 0; i < e->descriptors.size(); ++i)
    if (int(i) != row && n == e->descriptors[i]->GetName()) {
      WarnBox(QStringLiteral("Descriptor with such name already exists for this experiment. Please pick up a different "
                         "descriptor name"),
          0);
      return false;
    }
  const int64_t at = expfiles::DescriptorOffset(*e, size_t(row));
  const std::string path = ExperimentFilePath(RecordingFolder(), *e);
  // The file is written first and the name in memory follows only on Ok, so a failed write leaves
  // both as they were. A negative offset means that no entry was found, and nothing is written.
  // The name is patched at the very start of the entry.
  const expfiles::FieldWrite r = at < 0 ? expfiles::FieldWrite::NoEntry
                                        : expfiles::PatchExperimentHead(path, at, expfiles::EncodeNameField(n), at,
                                                                        d.GetType());
  if (r != expfiles::FieldWrite::Ok) {
    WarnFieldWrite(path, r);
    return false;
  }
  d.SetName(n);
  return true;
}

bool CExperView::SetDescriptorValue(int row, const QString& text) {
  ZQM_Experiment* e = m_list.GetCurrentExperiment();
  if (!e || row < 0 || size_t(row) >= e->descriptors.size()) return true;
  const ZQM_BasicDescr& d = *e->descriptors[size_t(row)];
  // Other types are left alone, and the edit still counts as finished.
  if (d.GetType() != kDescrInt && d.GetType() != kDescrFloat && d.GetType() != kDescrString) return true;
  // The text is converted into a copy, so neither a value out of range nor a failed write can
  // disturb the descriptor in the list.
  std::unique_ptr<ZQM_BasicDescr> next = d.Clone();
  if (!SetDescrFromText(*next, text)) {
    WarnBox(QStringLiteral("C887 The value %1 is out of range; integer values are at most 2147483647.").arg(text));
    return false;
  }
  const int64_t at = expfiles::DescriptorOffset(*e, size_t(row));
  const std::string path = ExperimentFilePath(RecordingFolder(), *e);
  // The value lies 44 bytes after the start of its entry: for an entry at 100 the name is patched
  // at 100 and the value at 144. The entry's start and type are passed along as well.
  const expfiles::FieldWrite r = at < 0 ? expfiles::FieldWrite::NoEntry
                                        : expfiles::PatchExperimentHead(path, at + 44, expfiles::EncodeFieldValue(*next),
                                                                        at, d.GetType());
  if (r != expfiles::FieldWrite::Ok) {
    WarnFieldWrite(path, r);
    return false;
  }
  // This destroys the old descriptor, so the reference d must not be used after this line.
  e->descriptors[size_t(row)] = std::move(next);
  return true;
}

void CExperView::OnExperimentComment() {
  CEditCommentDialog dlg(this, &m_list);
  dlg.Prepare();
  if (Exec(dlg) != QDialog::Accepted) return;
  ZQM_Experiment* e = m_list.GetCurrentExperiment();
  // Without a comment entry there is nothing to write into, and the typed text is dropped.
  if (!e || e->commentDescriptors.empty()) return;
  auto& c = static_cast<ZQM_CommentDescr&>(*e->commentDescriptors.front());
  // Converted and cut before the comparison, so an unchanged comment causes no write.
  const std::string text = dlg.Result().toLatin1().left(200).toStdString();
  if (text == c.GetComment()) return;
  ZQM_CommentDescr next;
  next.SetComment(text);
  const int64_t at = expfiles::ExperimentCommentOffset(*e);
  const std::string path = ExperimentFilePath(RecordingFolder(), *e);
  // Here the offset is that of the comment text, so the entry's start lies 44 bytes before it: 144
  // leads back to 100. As with the descriptors, memory changes only after the file was written.
  const expfiles::FieldWrite r = at < 0 ? expfiles::FieldWrite::NoEntry
                                        : expfiles::PatchExperimentHead(path, at, expfiles::EncodeFieldValue(next),
                                                                        at - 44, kDescrComment);
  if (r != expfiles::FieldWrite::Ok) {
    WarnFieldWrite(path, r);
    return;
  }
  c.SetComment(text);
}

// ---- Add and delete ----------------------------------------------------------------------------

void CExperView::OnAddExperiment() {
  // Without a host the browser counts as running on cameras, which disables the number of sources
  // in the dialog.
  const bool cameras = !Ask(g_host.filesAsSources, false);
  CAddNewExperDlg dlg(RecordingFolder(), Ask(g_host.sourceSlots, 1), cameras, Ask(g_host.numFilesForNewExperiment, 1),
                      this);
  if (Exec(dlg) != QDialog::Accepted) return;
  if (g_host.setNumFilesForNewExperiment) g_host.setNumFilesForNewExperiment(dlg.numFilesForNew);
  CreateExperimentFrom(dlg);
}

bool CExperView::CreateExperimentFrom(const CAddNewExperDlg& dlg) {
  const std::string rec = RecordingFolder();
  const std::string n = dlg.name.toStdString();
  // A set localTime replaces the clock, which makes the creation time in the file predictable.
  const QDateTime now = localTime ? localTime() : QDateTime::currentDateTime();
  RecordDateTime t;
  t.month = uint16_t(now.date().month());
  t.day = uint16_t(now.date().day());
  t.year = uint16_t(now.date().year());
  // Qt counts Monday as 1 to Sunday as 7; the remainder turns Sunday into 0 and leaves Monday to
  // Saturday at 1 to 6.
  t.dayOfWeek = uint16_t(now.date().dayOfWeek() % 7);
  t.hour = uint16_t(now.time().hour());
  t.minute = uint16_t(now.time().minute());
  t.second = uint16_t(now.time().second());
  // One more than the last entry's number, not the count: if the last experiment has number 7, the
  // new one gets 8 even if only three are listed.
  const int32_t number = m_list.experiments.empty() ? 0 : m_list.experiments.back()->number + 1;
  // With folder "/rec/" and name "A", f is "/rec/A/" and m is "/rec/A/Overlays/0/". The new files
  // are named after the experiment.
  const std::string f = rec + n + "/", m = f + "Overlays/0/";
  std::string failed;
  // Logs and reports only. It serves failures before the folder is known to be new; once the
  // folder has been made, undo must be used, or a half-made experiment stays on disk and in the
  // list.
  auto refuse = [&](const std::string& path) {
    ZORV_LOG("C888", "Experiment \"%s\" not added: \"%s\" could not be written", n.c_str(), path.c_str());
    WarnBox(QStringLiteral("C888 The experiment could not be created: \"%1\" could not be written.")
            .arg(QString::fromStdString(path)));
    return false;
  };
  auto undo = [&](const std::string& path) {
    // Only the folder made a moment ago goes, and the list's new last entry.
    expfiles::RemoveTree(rec + n);
    // The name is compared because reading may have failed before an entry was added; an older
    // experiment at the end of the list must not be removed.
    if (!m_list.experiments.empty() && m_list.experiments.back()->name == n) m_list.experiments.pop_back();
    return refuse(path);
  };
  const std::vector<uint8_t> xf = EncodeNewExperimentFile(number, t, dlg.descriptors, dlg.commentDescriptors,
                                                          dlg.sessionVariables, dlg.sessionCommentVariables);
  // This must not call undo, which deletes the whole folder of that name: if creation failed, the
  // folder may have been there before.
  if (!CreateExperimentFolder(rec, n, xf, failed)) return refuse(failed);
  if (!m_list.ReadExperiment(f, n, f + n + ".tvxf", f + n + ".tvif", f + n + ".tvov")) return undo(f + n + ".tvxf");
  // Relies on ReadExperiment having added the new experiment at the end of the list. The reference
  // is dead once undo removes that entry, so each undo is returned at once.
  ZQM_Experiment& e = *m_list.experiments.back();
  if (g_host.closeVideoFiles) g_host.closeVideoFiles();
  const std::string settings = m + n + ".tvst";
  bool fromOverlay = dlg.baseKind == 1 && expfiles::IsRegularFile(dlg.settingsPath);
  if (dlg.baseKind == 1 && !fromOverlay)
    WarnBox(QStringLiteral("Cannot find all required files in the selected overlay to create a new experiment - the new "
                       "experiment will be based on factory defaults."));
  if (fromOverlay) {
    // The settings are required, so a failed copy undoes the experiment. The parameters are
    // optional: they are skipped when the file is absent, but a failed copy of an existing file
    // still undoes everything.
    if (!expfiles::CopyFileReplacing(dlg.settingsPath, settings)) return undo(settings);
    if (g_host.adoptSettingsFile) g_host.adoptSettingsFile(settings);
    if (expfiles::IsRegularFile(dlg.parametersPath) && !expfiles::CopyFileReplacing(dlg.parametersPath, m + n + ".tvap"))
      return undo(m + n + ".tvap");
    if (!WriteExcludedSessions(m + n + ".tves", &e)) return undo(m + n + ".tves");
    const std::string baseMaster = dlg.baseFolder + (dlg.baseFolder.empty() || dlg.baseFolder.back() == '/' ? "" : "/") +
                                   dlg.baseName + "/Overlays/0/";
    // Up to eight numbered files are copied and take the new name: "B3.tvbg" from base "B" becomes
    // "A3.tvbg" for experiment "A". Numbers without a file are skipped.
    for (int k = 1; k <= 8; ++k) {
      const std::string from = baseMaster + dlg.baseName + std::to_string(k) + ".tvbg";
      const std::string to = m + n + std::to_string(k) + ".tvbg";
      if (!dlg.baseName.empty() && expfiles::IsRegularFile(from) && !expfiles::CopyFileReplacing(from, to))
        return undo(to);
    }
  } else {
    // The fallback is false, so without a host callback to write the settings the experiment is
    // undone.
    if (!Ask(g_host.saveFactorySettings, false, settings)) return undo(settings);
    if (dlg.baseKind == 0) {
      if (!WriteExcludedSessions(m + n + ".tves", &e)) return undo(m + n + ".tves");
      if (!Ask(g_host.writeAnalysisParameters, false, m + n + ".tvap")) return undo(m + n + ".tvap");
    }
  }
  // The factory settings deselect through the frame, which fills the grid
  // again (with the new experiment's row already).
  const int added = int(m_list.experiments.size()) - 1;
  if (!m_pExperGrid || m_pExperGrid->GetNumberRows() <= added) AddExperimentRow(added);
  ShowCurrentExperiment();
  if (g_host.rebuildAnalysisElements) g_host.rebuildAnalysisElements();
  if (g_host.postSelectExperiment) g_host.postSelectExperiment(added);
  return true;
}

void CExperView::OnDeleteExperiment() {
  ZQM_Experiment* e = m_list.GetCurrentExperiment();
  if (!e) return;
  if (platform::ShowMessageBox(QStringLiteral("Selected experiment with all files and subfolders will be deleted. Proceed?"),
                               platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES)
    return;
  // Copied because the experiment, and its name with it, is destroyed when the list entry is
  // erased below.
  const std::string name = e->name;
  const ExperDelete r = DeleteExperimentFolder(RecordingFolder(), name);
  // A refusal leaves the list and the selection as they were. Files that merely could not be
  // deleted are reported further down, and the entry is still taken out of the list.
  if (r.refused) {
    ZORV_LOG("C889", "Experiment folder \"%s\" is not a folder inside the recording folder; it is not deleted",
             r.left.empty() ? name.c_str() : r.left.front().c_str());
    WarnBox(QStringLiteral("C889 \"%1\" is a link or lies outside the recording folder; it was not deleted.")
            .arg(QString::fromStdString(r.left.empty() ? name : r.left.front())));
    return;
  }
  if (!r.left.empty()) {
    QStringList paths;
    for (const std::string& p : r.left) {
      paths << QString::fromStdString(p);
      ZORV_LOG("C889", "\"%s\" could not be deleted", p.c_str());
    }
    WarnBox(QStringLiteral("C889 These files and folders could not be deleted:\n%1").arg(paths.join(QLatin1Char('\n'))));
  }
  // Read before DeselectExperiment, which sets the current index to -1. The selection is reset
  // right after the erase, because the old index would now name the following experiment or lie
  // past the end.
  const size_t index = size_t(m_list.GetCurrentExperimentIndex());
  m_list.experiments.erase(m_list.experiments.begin() + ptrdiff_t(index));
  DeselectExperiment();
  // What remains on disk is what the list shows: read the folder again.
  if (!r.left.empty()) m_list.ReadFolder(RecordingFolder());
  ShowCurrentExperiment();
  // Removing an entry shifts the rows after it, so the whole grid is rebuilt; erasing row 1 of 4
  // turns rows 2 and 3 into 1 and 2.
  FillExperimentGrid();
  if (g_host.afterDelete) g_host.afterDelete();
  if (IsTrialsViewOpen()) GetTrialsView()->FillGrid();
}

// ---- Folder, overlays, options, convert -------------------------------------------------------------

void CExperView::OnChangeRecordingFolder() {
  if (g_host.changeRecordingFolder) g_host.changeRecordingFolder();
  // The folder is asked for again rather than taken from the callback, so the old path simply
  // stays on screen if nothing was changed.
  ShowRecordingFolder(QString::fromStdString(RecordingFolder()));
}

void CExperView::OnOverlays() {
  if (!m_list.IsDataFromSessionsMode()) {
    WarnBox(QStringLiteral("Selecting and editing overlays is available in \"Use Existing Sessions\" mode only. Please "
                       "switch from \"Add New Sessions\" mode to \"Use Existing Sessions\" mode"),
        platform::MB_ICONINFORMATION);
    return;
  }
  // The overlays use the browsing list, which is separate from the view's own, so it is read
  // afresh from the recording folder before they are shown.
  BrowsingExperimentList().ReadFolder(RecordingFolder());
  if (g_host.showOverlays) g_host.showOverlays();
}

void CExperView::OnExperimentOptions() {
  if (g_host.showOptions) g_host.showOptions();
}

void CExperView::OnConvertExperiment() {
  ZQM_Experiment* e = m_list.GetCurrentExperiment();
  if (!e) return;
  const bool files = Ask(g_host.filesAsSources, false);
  if (files && g_host.closeVideoFiles) g_host.closeVideoFiles();
  // Decided before the conversion, because the version test may give another answer afterwards. An
  // experiment that needs no conversion still gets its grid refilled and, in file mode, its
  // selection posted again.
  const bool needed = !e->IsVersionAbove412();
  if (needed && g_host.convertCurrent) g_host.convertCurrent();
  if (needed) ShowCurrentOverlay();
  FillExperimentGrid();
  if (files && g_host.postSelectExperiment) g_host.postSelectExperiment(m_list.GetCurrentExperimentIndex());
}

// ---- Commands ----------------------------------------------------------------------------------------

bool CExperView::OnCommand(unsigned id) {
  // True means the command is handled; on false the pane passes it to its base class.
  switch (id) {
    case ExperCmd::kRecFolder: OnChangeRecordingFolder(); return true;
    case ExperCmd::kAdd: OnAddExperiment(); return true;
    case ExperCmd::kDelete: OnDeleteExperiment(); return true;
    case ExperCmd::kOverlays: OnOverlays(); return true;
    case ExperCmd::kOptions: OnExperimentOptions(); return true;
    case ExperCmd::kComment: OnExperimentComment(); return true;
    case ExperCmd::kConvert: OnConvertExperiment(); return true;
    case ExperCmd::kOriginalOverlay: return true;
    default: return false;
  }
}

bool CExperView::OnUpdateCommand(unsigned id, CZorvCmdUI& ui) {
  // Work reported by the host and an analysis or update running on the list block the commands
  // alike.
  const bool busy = Ask(g_host.busy, false) || m_list.IsAnalysisRunning() || m_list.IsUpdateRunning();
  const bool blocked = Ask(g_host.recordingBlocked, false);
  const bool files = Ask(g_host.filesAsSources, false);
  const ZQM_Experiment* e = m_list.GetCurrentExperiment();
  switch (id) {
    case ExperCmd::kRecFolder:
    case ExperCmd::kAdd:
      // If the host reports no first source, the state passed in ui stays as it came. Without a
      // host the source counts as present.
      if (Ask(g_host.firstSourceExists, true)) ui.enabled = !blocked && !busy;
      return true;
    case ExperCmd::kOptions: ui.enabled = !blocked && !busy; return true;
    // Needs a current experiment. In file mode blocked recording does not matter; with cameras it
    // disables deletion too.
    case ExperCmd::kDelete: ui.enabled = e && (files ? !busy : !blocked && !busy); return true;
    case ExperCmd::kComment: ui.enabled = e && !e->commentDescriptors.empty() && !busy; return true;
    case ExperCmd::kOverlays:
      ui.shown = files;
      // Overlays need a version that passes the same test that hides Convert, so the two commands
      // are not enabled for the same experiment.
      ui.enabled = files && e && e->IsVersionAbove412() && !busy;
      return true;
    case ExperCmd::kOriginalOverlay: ui.shown = false; return true;
    case ExperCmd::kConvert:
      ui.shown = e && !e->IsVersionAbove412();
      ui.enabled = ui.shown;
      return true;
    default: return false;
  }
}

// ---- The pane ------------------------------------------------------------------------------------------

CExperPane::CExperPane() : CZorvPane(ExperCmd::kPaneId) {
  RegisterExperBrowserCommands();
  SetToolBar(ExperCmd::kToolBar, QStringLiteral("Experiments"));
  setWindowTitle(GetTitle());
}

CExperPane::~CExperPane() {
  // Clears the global pointer before the pane's base class is destroyed, so GetExperView does not
  // return this pane's view during the rest of the teardown.
  if (m_pExperView && g_pExperView == m_pExperView) g_pExperView = nullptr;
}

void CExperPane::SetView(QWidget* view) {
  CZorvPane::SetView(view);
  // Another kind of widget gives null here, and the command methods below then go straight to the
  // base class.
  m_pExperView = qobject_cast<CExperView*>(view);
}

QWidget* CExperPane::CreateClientWnd(QWidget* parent) {
  auto* v = new CExperView(parent);
  SetView(v);
  SetToolBarPosition(2);
  // The view is registered with the pane before its grids are built and filled; this call is what
  // creates them, as the constructor of CExperView does not.
  v->OnInitialUpdate();
  return v;
}

bool CExperPane::OnCommand(unsigned id) {
  // The view is asked first; what it does not handle goes to the base class, so pane commands keep
  // working.
  if (m_pExperView && m_pExperView->OnCommand(id)) return true;
  return CZorvPane::OnCommand(id);
}

bool CExperPane::OnUpdateCommand(unsigned id, CZorvCmdUI& ui) {
  if (m_pExperView && m_pExperView->OnUpdateCommand(id, ui)) return true;
  return CZorvPane::OnUpdateCommand(id, ui);
}

// ---- The main frame's switch ------------------------------------------------------------------------------

void NotifyExperimentSelected(int index) {
  if (CExperView* v = GetExperView()) {
    v->FillExperimentGrid();
    // The index only says whether something was selected; the row comes from the list. The list's
    // current experiment must therefore be set before this is called. The grid is refilled first,
    // since the highlight needs its rows.
    if (index >= 0 && v->List().GetCurrentExperiment()) {
      v->ShowSelectedExperiment(v->List().GetCurrentExperimentIndex());
      v->ShowCurrentExperiment();
    } else {
      v->ClearSelectedExperiment();
      v->ShowCurrentOverlay();
    }
  }
  if (IsTrialsViewOpen()) GetTrialsView()->FillGrid();
}

void NotifySessionAdded(int source) {
  // The session must already be counted in the list, because both views only show what it holds.
  // An open sessions view gains one row instead of being refilled.
  if (CExperView* v = GetExperView()) v->UpdateSessionCount();
  if (IsTrialsViewOpen()) GetTrialsView()->AddNewSessionRow(source);
}
