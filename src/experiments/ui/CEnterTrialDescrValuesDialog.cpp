/*
 * Asks for a new session's variable values and comment, and separately for the variable that
 * groups sessions. FillFromExperiment builds one value object and one grid row per variable;
 * finished cell edits go through SetValueFromText into the working session, and accept refuses to
 * close while a cell is empty. AskSessionValues runs the dialog on the main list's current
 * experiment and passes the working session on after OK. Grid row and value index must stay equal,
 * because edits find their value by row number.
 */
#include "experiments/ui/CEnterTrialDescrValuesDialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "experiments/ExperConversionFiles.h"
#include "experiments/ExperimentSessionNaming.h"
#include "experiments/ZQM_ExperimentList.h"
#include "experiments/ui/CAddNewExperDlg.h"
#include "experiments/ui/ExperGridLook.h"
#include "framelib/ZQMEdits.h"
#include "platform/MessageBox.h"

namespace {

CEnterTrialDescrValuesDialog* g_pDlg = nullptr;
const QColor kHeading(182, 207, 242);
const QColor kValue(238, 255, 238);


QString TypeText(int type) {
  switch (type) {
    case kDescrInt: return QStringLiteral("Integer");
    case kDescrFloat: return QStringLiteral("Numeric");
    case kDescrString: return QStringLiteral("Text");
    case kDescrComment: return QStringLiteral("Comment");
    default: return QString();
  }
}

}  // namespace

void UGEnterTrialDescrValuesGrid::OnSetup() {
  SetUpExperGrid(*this, {{QStringLiteral("Variable"), 150}, {QStringLiteral("Value"), 150}, {QStringLiteral("Type"), 50}},
                 kValue, 10);
}

void UGEnterTrialDescrValuesGrid::AddValueRow(const ZQM_BasicDescr& d) {
  EnableUpdate(false);
  const int row = AppendRow();
  QuickSetBackColor(-1, row, kHeading);
  QuickSetText(0, row, QString::fromLatin1(d.GetName()));
  QuickSetParam(0, row, 0);
  QuickSetText(1, row, DescrValueText(d));
  // The cell parameter is the type plus one; OnEditVerify reads it back as the tag that selects
  // the key rules.
  QuickSetParam(1, row, d.GetType() + 1);
  QuickSetText(2, row, TypeText(d.GetType()));
  EnableUpdate(true);
}

void UGEnterTrialDescrValuesGrid::EditValueAt(int row) {
  GotoCell(1, row);
  RedrawAll();
  // What the user types replaces the value shown: "25" typed over a new
  // session's "0.00" is 25, not 0.0025.
  if (StartEdit(1, row, 0) && GetEditCtrl()) GetEditCtrl()->selectAll();
}

void UGEnterTrialDescrValuesGrid::OnDClicked(int col, int row, const QPoint&, bool) {
  if (col == 1 && row >= 0) StartEdit(1, row, 0);
}

void UGEnterTrialDescrValuesGrid::OnSH_LClicked(int col, int row, int updn, bool) {
  if (!updn || row < 0) return;
  GotoCell(col < 0 ? 0 : col, row);
  selectRow(row);
}

int UGEnterTrialDescrValuesGrid::OnEditStart(int col, int, CUGEdit*) { return col == 1; }

int UGEnterTrialDescrValuesGrid::OnEditVerify(int col, int row, CUGEdit* edit, int* key) {
  if (*key == Qt::Key_Tab) {
    // Tab goes on to the next value.
    if (row + 1 < GetNumberRows()) {
      // The open edit is finished before the next one starts, so its text is stored first. With
      // three rows, Tab in row 1 opens row 2, while Tab in row 2 leaves the edit where it is. The
      // key itself is refused in both cases.
      EndEdit(false);
      EditValueAt(row + 1);
    }
    return 0;
  }
  const int tag = int(QuickGetParam(col, row));
  // A parameter outside 1 to 3 becomes -1, a tag for which the key filter has no rule, so the key
  // passes.
  return ExperCellKeyAccepted(tag >= 1 && tag <= 3 ? tag : -1, *edit, *key);
}

int UGEnterTrialDescrValuesGrid::OnEditFinish(int col, int row, CUGEdit*, const QString& text, bool cancelFlag) {
  // A cancelled edit leaves the value in the working session as it was.
  if (col == 1 && !cancelFlag) m_pDlg->SetValueFromText(text, row);
  return 1;
}

CEnterTrialDescrValuesDialog::CEnterTrialDescrValuesDialog(const ZQM_Experiment* experiment, QWidget* parent)
    : QDialog(parent) {
  g_pDlg = this;
  auto* v = new QVBoxLayout(this);
  m_pGrid = new UGEnterTrialDescrValuesGrid(this, this);
  m_pGrid->AttachGrid();
  // Wide enough for every column: a narrower grid scrolls to the value
  // being typed and hides the variable's name beside it.
  int columns = m_pGrid->GetSH_Width() + 2 * m_pGrid->frameWidth() +
                m_pGrid->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  for (int c = 0; c < m_pGrid->GetNumberCols(); ++c) columns += m_pGrid->GetColWidth(c);
  m_pGrid->setMinimumWidth(columns);
  v->addWidget(m_pGrid, 1);
  v->addWidget(new QLabel(QStringLiteral("Session Comment (Optional)"), this));
  m_pComment = new CZQMCommentEdit(this);
  m_pComment->SetBackgroundColor(kValue);
  v->addWidget(m_pComment);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  // Without auto-default, Enter typed while filling in the grid does not press OK or Cancel.
  ok->setAutoDefault(false);
  cancel->setAutoDefault(false);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  v->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, [this] { accept(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(m_pComment, &QPlainTextEdit::textChanged, this, [this] {
    const QString t = m_pComment->toPlainText();
    if (t.size() > 200) m_pComment->setPlainText(t.left(200));
  });
  // The grid must exist and be attached by now, since this adds its rows.
  FillFromExperiment(experiment);
  setWindowTitle(m_caption);
}

CEnterTrialDescrValuesDialog::~CEnterTrialDescrValuesDialog() {
  if (g_pDlg == this) g_pDlg = nullptr;
}

void CEnterTrialDescrValuesDialog::FillFromExperiment(const ZQM_Experiment* e) {
  ClearLastFirst(m_session.values);
  ClearLastFirst(m_session.commentValues);
  m_pGrid->SetNumberRows(0);
  if (e) {
    for (const auto& def : e->sessionVariables) {
      auto value = ZQM_BasicDescr::Make(def->GetType());
      // The skip comes before both the row and the value are added, so the two stay in step:
      // integer, comment, text gives rows 0 and 1 and values 0 and 1.
      if (!value || def->GetType() == kDescrComment) continue;
      value->SetName(def->GetName());
      m_pGrid->AddValueRow(*value);
      m_session.values.push_back(std::move(value));
    }
    for (const auto& def : e->sessionCommentVariables) {
      auto c = std::make_unique<ZQM_CommentDescr>();
      c->SetName(def->GetName());
      m_session.commentValues.push_back(std::move(c));
    }
  }
  if (m_session.values.empty()) {
    m_pGrid->setEnabled(false);
  } else {
    // The first value opens for typing once the dialog is on screen.
    QTimer::singleShot(0, this, [this] {
      if (m_pGrid->isVisible()) m_pGrid->EditValueAt(0);
    });
  }
}

void CEnterTrialDescrValuesDialog::SetValueFromText(const QString& text, int row) {
  if (row < 0 || size_t(row) >= m_session.values.size()) return;
  // The key filter allows ten digits: a value above the range stays 0.
  SetDescrFromText(*m_session.values[size_t(row)], text, true);
}

void CEnterTrialDescrValuesDialog::accept() {
  // A value still being typed must reach its cell first, because the loop below reads the cells'
  // text.
  if (m_pGrid->IsEditing()) m_pGrid->EndEdit(false);
  bool empty = false;
  for (int r = 0; r < m_pGrid->GetNumberRows(); ++r)
    if (m_pGrid->QuickGetText(1, r).isEmpty()) {
      platform::ShowMessageBox(QStringLiteral("There are descriptors with undefined value. Please enter the vaule(s)."),
                               platform::MB_OK);
      empty = true;
      break;
    }
  // FillFromExperiment puts nothing but comment entries in this list, which makes the cast valid.
  // The comment is stored even when a value is missing; the dialog then stays open and the next OK
  // stores it again.
  if (!m_session.commentValues.empty())
    static_cast<ZQM_CommentDescr&>(*m_session.commentValues.front()).SetComment(m_pComment->toPlainText().toLatin1().toStdString());
  if (!empty) QDialog::accept();
}

CSelectDescrForGroupDlg::CSelectDescrForGroupDlg(const ZQM_Experiment* e, int chosen, QWidget* parent)
    : QDialog(parent), m_nChosen(chosen) {
  setWindowTitle(QStringLiteral("Select Variable to Group Sessions"));
  auto* v = new QVBoxLayout(this);
  m_pCombo = new QComboBox(this);
  m_pCombo->setEditable(true);
  m_pCombo->addItem(QStringLiteral("No Grouping"));
  if (e)
    for (const auto& d : e->sessionVariables) m_pCombo->addItem(QString::fromLatin1(d->GetName()));
  // Entry 0 is "No Grouping", so variable n sits at entry n + 1. With three variables the box has
  // four entries: chosen 2 selects entry 3, while chosen 5 is past the end and selects entry 0.
  m_pCombo->setCurrentIndex(chosen + 1 < m_pCombo->count() ? chosen + 1 : 0);
  v->addWidget(m_pCombo);
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  v->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, [this] { accept(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

void CSelectDescrForGroupDlg::accept() {
  // Text typed into the box selects nothing: -2, which callers treat as -1.
  const int i = m_pCombo->currentIndex();
  const bool typed = i < 0 || m_pCombo->currentText() != m_pCombo->itemText(i);
  // The reverse of the constructor's shift: entry 3 gives variable 2, and entry 0 gives -1.
  m_nChosen = typed ? -2 : i - 1;
  QDialog::accept();
}

namespace {
// When set, this answers in place of the modal loop in AskSessionValues.
std::function<int(CEnterTrialDescrValuesDialog&)> g_exec;
}

void SetSessionValuesExecForTesting(std::function<int(CEnterTrialDescrValuesDialog&)> exec) { g_exec = std::move(exec); }

bool AskSessionValues(int32_t, const QString& caption, QWidget* parent) {
  CEnterTrialDescrValuesDialog dlg(MainExperimentList().GetCurrentExperiment(), parent);
  dlg.SetCaptionText(caption);
  if ((g_exec ? g_exec(dlg) : dlg.exec()) != QDialog::Accepted) return false;
  // The values are taken while dlg, which owns them, still exists; on Cancel the naming record is
  // not touched.
  ProgramSessionNaming().DialogRecord().CopyValuesFrom(dlg.WorkingSession());
  return true;
}
