/*
 * Builds the dialog that collects everything a new experiment needs before it is created: name,
 * default source count, base settings, descriptors and session variables. Two grids show the
 * descriptor vectors the dialog owns, and a grid row number is also the index into its vector, so
 * adding and deleting must keep both in step. Finished cell edits go from the grid through the
 * dialog's setters into the vectors, while clicks report the selected row for the Delete buttons.
 * Choosing an overlay as base goes through the shared browsing list, which the destructor empties.
 * Accepting ends open edits, runs the checks in order and only then fills in the name, the
 * comments and the source count; no experiment file is written here.
 */
#include "experiments/ui/CAddNewExperDlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "experiments/ExperConversionFiles.h"
#include "experiments/ZQM_ExperimentList.h"
#include "experiments/ui/CExperView.h"
#include "experiments/ui/ExperBrowserEdits.h"
#include "experiments/ui/ExperGridLook.h"
#include "framelib/ZQMEdits.h"
#include "platform/MessageBox.h"

namespace {

// Enter in the experiment's name presses OK: the name is what the user
// types last before confirming; elsewhere Enter keeps the default button.
class EnterPressesButton : public QObject {
 public:
  EnterPressesButton(QPushButton* button, QObject* parent) : QObject(parent), m_button(button) {}
  // Returning true consumes the key, so the dialog does not also press its default button, which
  // is a different one. Qt reports the main key as Key_Return and the keypad's as Key_Enter, so
  // both are tested.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    m_button->click();
    return true;
  }

 private:
  QPushButton* m_button;
};

}  // namespace

namespace {

CAddNewExperDlg* g_pDlg = nullptr;

const QColor kHeading(182, 207, 242);
const QColor kDescrValue(255, 255, 240);
const QColor kVarValue(238, 255, 238);


// The same descriptor type is worded differently in the two grids: an integer reads "Integer" as a
// session variable but "Numeric" as an experiment descriptor, and a comment has a label only as a
// session variable. Types without a label give an empty string.
QString TypeText(const ZQM_BasicDescr& d, bool sessionVariable) {
  switch (d.GetType()) {
    case kDescrInt: return sessionVariable ? QStringLiteral("Integer") : QStringLiteral("Numeric");
    case kDescrFloat: return QStringLiteral("Numeric");
    case kDescrString: return QStringLiteral("Text");
    case kDescrComment: return sessionVariable ? QStringLiteral("Comment") : QString();
    default: return QString();
  }
}

using platform::Warn;

QPushButton* Button(const QString& text, const QString& tip, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  if (!tip.isEmpty()) b->setToolTip(tip);
  // Push buttons in a QDialog are auto-default, so one that gains focus would take over Enter.
  // Turning this off leaves Enter with the button made default explicitly.
  b->setAutoDefault(false);
  return b;
}

}  // namespace

// Accepts both the character codes (8 and 127) and Qt's own key codes, so callers may pass either
// form.
bool IsDeletionKey(int key) { return key == 8 || key == 127 || key == Qt::Key_Backspace || key == Qt::Key_Delete; }

// Decides whether a key may be typed into a cell that already holds `length` characters. The
// limits are strict because the key adds one more: for tag 0, length 39 is accepted and gives 40,
// and at 40 the next key is refused. Tag 0 is a name; for a value the tag is its descriptor type
// plus 1, as AddRow stores it.
bool ExperCellKeyAccepted(int tag, int length, const QString& text, int key) {
  // Movement and other keys that type nothing always pass.
  if (key >= 0x01000000 && !IsDeletionKey(key)) return true;
  // Must come before the length limits, or a full cell could not be shortened.
  if (IsDeletionKey(key)) return true;
  const bool digit = key >= '0' && key <= '9';
  switch (tag) {
    case 0: return length < 40;
    case 1: return length < 10 && digit;
    // Up to six characters with one decimal point: after "12.5" another digit passes, but a second
    // point does not. A minus sign is refused.
    case 2: return length < 6 && (digit || (key == '.' && !text.contains(QLatin1Char('.'))));
    case 3: return length < 30;
    case 4: return length < 200;
    default: return true;
  }
}

// Typing replaces the selection, so the selected part must not count against the limits. A full
// 40-character name with 5 characters selected counts as 35 and takes a key, and a selected
// decimal point does not block a new one.
QString TextKeptWhenTyping(const QLineEdit& edit) {
  QString t = edit.text();
  if (edit.hasSelectedText()) t.remove(edit.selectionStart(), edit.selectedText().size());
  return t;
}

bool ExperCellKeyAccepted(int tag, const QLineEdit& edit, int key) {
  const QString kept = TextKeptWhenTyping(edit);
  return ExperCellKeyAccepted(tag, int(kept.size()), kept, key);
}

// ---- The definition grids ----------------------------------------------------------

void UGDefinitionGrid::AddRow(const ZQM_BasicDescr& d) {
  // The descriptor must already be at the matching index of the dialog's vector, because the
  // selection and the edit started below refer back to it by row number.
  EnableUpdate(false);
  const int row = AppendRow();
  QuickSetBackColor(-1, row, kHeading);
  QuickSetText(0, row, QString::fromLatin1(d.GetName()));
  QuickSetParam(0, row, 0);
  if (m_bValues) {
    // The type is shifted by one so that 0 stays free to mark the name column. OnEditVerify reads
    // this number back to pick the typing rule.
    QuickSetParam(1, row, d.GetType() + 1);
    QuickSetText(1, row, DescrValueText(d));
  }
  // Without a value column the type moves from column 2 to column 1. A grid without values is the
  // session variable grid, hence the negated flag passed to TypeText.
  QuickSetText(m_bValues ? 2 : 1, row, TypeText(d, !m_bValues));
  EnableUpdate(true);
  GotoCell(0, row);
  Select(row);
  RedrawAll();
  // A new row opens with its name being edited. Code that only rebuilds rows has to end this edit
  // after each one.
  StartEdit(0, row, 0);
}

void UGDefinitionGrid::OnLClicked(int, int row, int updn, const QPoint&, bool) {
  if (updn && row >= 0) Select(row);
}

// A click on the row heading comes with a negative column, which is turned into column 0 so that
// the current cell is a real one.
void UGDefinitionGrid::OnSH_LClicked(int col, int row, int updn, bool) {
  if (!updn || row < 0) return;
  GotoCell(col < 0 ? 0 : col, row);
  selectRow(row);
  Select(row);
}

// Only the name and, where there is one, the value can be edited; the type column ignores double
// clicks. OnEditStart applies the same column rule to edits started in other ways.
void UGDefinitionGrid::OnDClicked(int col, int row, const QPoint&, bool) {
  if (row < 0 || (col != 0 && !(m_bValues && col == 1))) return;
  Select(row);
  StartEdit(col, row, 0);
}

int UGDefinitionGrid::OnEditStart(int col, int, CUGEdit*) { return col == 0 || (m_bValues && col == 1); }

int UGDefinitionGrid::OnEditVerify(int col, int row, CUGEdit* edit, int* key) {
  // The name column uses tag 0 directly; other columns use the number AddRow stored with the cell.
  const int tag = col == 0 ? 0 : int(QuickGetParam(col, row));
  // Names, text values (30) and float values have their rules.
  if (tag != 0 && tag != 2 && tag != 3) return 1;
  return ExperCellKeyAccepted(tag, *edit, *key);
}

void UGExperDescriptGrid::OnSetup() {
  SetUpExperGrid(*this, {{QStringLiteral("Descriptor"), 120}, {QStringLiteral("Value"), 150}, {QStringLiteral("Type"), 50}},
                 kDescrValue, 10);
}

void UGExperDescriptGrid::Select(int row) { m_pDlg->SelectExperimentDescriptor(row); }

// The name is compared and stored without surrounding blanks. A duplicate returns 0 before
// anything is stored, so the descriptor keeps its former name. An empty value is let through here,
// since AddDescriptor and accept look for empty cells.
int UGExperDescriptGrid::OnEditFinish(int col, int row, CUGEdit*, const QString& text, bool) {
  const QString t = text.trimmed();
  if (col == 0) {
    if (m_pDlg->IsExperimentDescriptorNameUsed(t, row)) {
      Warn(QStringLiteral("Descriptor with such name already exists. Please pick up a different name"));
      return 0;
    }
    m_pDlg->SetExperimentDescriptorName(t, row);
  } else if (col == 1) {
    m_pDlg->SetExperimentDescriptorValue(t, row);
  }
  return 1;
}

void UGTrialDescriptGrid::OnSetup() {
  SetUpExperGrid(*this, {{QStringLiteral("Variable"), 270}, {QStringLiteral("Type"), 50}}, kVarValue, 10);
}

void UGTrialDescriptGrid::Select(int row) { m_pDlg->SelectSessionVariable(row); }

// The type column holds nothing to store, so only column 0 reaches the dialog. A duplicate name
// returns 0 with the variable unchanged.
int UGTrialDescriptGrid::OnEditFinish(int col, int row, CUGEdit*, const QString& text, bool) {
  if (col != 0) return 1;
  const QString t = text.trimmed();
  if (m_pDlg->IsSessionVariableNameUsed(t, row)) {
    Warn(QStringLiteral("Variable with such name already exists. Please pick up a different name"));
    return 0;
  }
  m_pDlg->SetSessionVariableName(t, row);
  return 1;
}

// ---- The dialog -----------------------------------------------------------------------

CAddNewExperDlg::CAddNewExperDlg(const std::string& recordingFolder, int sourceSlots, bool camerasAsSources,
                                 int numFilesForNewIn, QWidget* parent)
    : QDialog(parent), numFilesForNew(numFilesForNewIn), m_recordingFolder(recordingFolder) {
  g_pDlg = this;
  setWindowTitle(QStringLiteral("Add New Experiment"));
  auto* top = new QVBoxLayout(this);
  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(new QLabel(QStringLiteral("Experiment Name:"), this));
  m_pName = new CZQMExperNameEditCheck(this);
  m_pName->setMaxLength(40);
  nameRow->addWidget(m_pName, 1);
  top->addLayout(nameRow);

  auto* srcRow = new QHBoxLayout;
  auto* srcLabel = new QLabel(QStringLiteral("Default Number of Sources for New Experiment in File Mode:"), this);
  srcRow->addWidget(srcLabel);
  m_pSources = new QComboBox(this);
  m_pSources->setEditable(true);
  // Entry i of the list stands for i + 1 sources, and at least "1" is offered even when
  // `sourceSlots` is 0 or negative.
  for (int i = 1; i <= std::max(1, sourceSlots); ++i) m_pSources->addItem(QString::asprintf("%d", i));
  srcRow->addWidget(m_pSources);
  top->addLayout(srcRow);
  if (camerasAsSources) {
    srcLabel->setEnabled(false);
    m_pSources->setEnabled(false);
  }
  // A request beyond the list is pulled to its nearest end: with 4 entries, 3 files select index 2
  // and 9 files select index 3. The list is never empty here, so the clamp's bounds are in order.
  m_pSources->setCurrentIndex(std::clamp(numFilesForNew - 1, 0, m_pSources->count() - 1));

  auto* baseBox = new QGroupBox(QStringLiteral("Base New Experiment on"), this);
  auto* baseLayout = new QGridLayout(baseBox);
  m_pBase = new QComboBox(baseBox);
  m_pBase->addItem(QStringLiteral("Factory Defaults"));
  m_pBase->addItem(QStringLiteral("Overlay"));
  // Set before the signal is connected further down, so OnBaseChanged does not run during
  // construction. The disabled Browse button and the label text are therefore set by hand to match
  // this first choice.
  m_pBase->setCurrentIndex(0);
  m_pBrowse = Button(QStringLiteral("Browse ..."), QString(), baseBox);
  m_pBrowse->setEnabled(false);
  m_pBaseLabel = new QLabel(QStringLiteral("New Experiment based on: Factory Defaults"), baseBox);
  baseLayout->addWidget(m_pBase, 0, 0);
  baseLayout->addWidget(m_pBrowse, 0, 1);
  baseLayout->addWidget(m_pBaseLabel, 1, 0, 1, 2);
  top->addWidget(baseBox);

  top->addWidget(new QLabel(QStringLiteral("Experiment Descriptors"), this));
  m_pDescrGrid = new UGExperDescriptGrid(this, this);
  m_pDescrGrid->AttachGrid();
  top->addWidget(m_pDescrGrid, 1);
  auto* descrButtons = new QHBoxLayout;
  auto* addText = Button(QStringLiteral("Add Text"), QStringLiteral("Add text descriptor to the experiment"), this);
  auto* addNum = Button(QStringLiteral("Add Numeric"), QStringLiteral("Add numeric descriptor for the experiment"), this);
  m_pDelDescr = Button(QStringLiteral("Delete"), QStringLiteral("Delete selected experiment descriptor"), this);
  descrButtons->addWidget(addText);
  descrButtons->addWidget(addNum);
  descrButtons->addWidget(m_pDelDescr);
  top->addLayout(descrButtons);

  top->addWidget(new QLabel(QStringLiteral("Experiment Comment (Optional)"), this));
  m_pComment = new CZQMCommentEdit(this);
  m_pComment->SetBackgroundColor(kDescrValue);
  top->addWidget(m_pComment);

  top->addWidget(new QLabel(QStringLiteral("Sessions Variables"), this));
  m_pVarGrid = new UGTrialDescriptGrid(this, this);
  m_pVarGrid->AttachGrid();
  top->addWidget(m_pVarGrid, 1);
  auto* varButtons = new QHBoxLayout;
  auto* addTextVar = Button(QStringLiteral("Add Text"), QStringLiteral("Add text variable for the session"), this);
  auto* addNumVar = Button(QStringLiteral("Add Numeric"), QStringLiteral("Add numeric variable for the session"), this);
  m_pDelVar = Button(QStringLiteral("Delete"), QStringLiteral("Delete selected session variable"), this);
  varButtons->addWidget(addTextVar);
  varButtons->addWidget(addNumVar);
  varButtons->addWidget(m_pDelVar);
  top->addLayout(varButtons);

  auto* okRow = new QHBoxLayout;
  okRow->addStretch(1);
  auto* ok = Button(QStringLiteral("OK"), QString(), this);
  auto* cancel = Button(QStringLiteral("Cancel"), QString(), this);
  okRow->addWidget(ok);
  okRow->addWidget(cancel);
  top->addLayout(okRow);

  // Enter adds a text descriptor.
  addText->setDefault(true);
  // Nothing is selected yet; selecting or adding a row enables these buttons.
  m_pDelDescr->setEnabled(false);
  m_pDelVar->setEnabled(false);
  connect(addText, &QPushButton::clicked, this, [this] { OnAddTextDescriptor(); });
  connect(addNum, &QPushButton::clicked, this, [this] { OnAddNumericDescriptor(); });
  connect(m_pDelDescr, &QPushButton::clicked, this, [this] { OnDeleteDescriptor(); });
  connect(addTextVar, &QPushButton::clicked, this, [this] { OnAddTextVariable(); });
  connect(addNumVar, &QPushButton::clicked, this, [this] { OnAddNumericVariable(); });
  connect(m_pDelVar, &QPushButton::clicked, this, [this] { OnDeleteVariable(); });
  // In Qt 5 this signal also exists with a text argument, so the int form has to be picked
  // explicitly.
  connect(m_pBase, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) { OnBaseChanged(i); });
  connect(m_pBrowse, &QPushButton::clicked, this, [this] { OnBrowse(); });
  connect(ok, &QPushButton::clicked, this, [this] { accept(); });
  // The filter sits on the name field alone, so Enter elsewhere still reaches the default button.
  // The dialog is its parent and deletes it.
  m_pName->installEventFilter(new EnterPressesButton(ok, this));
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  m_pName->setFocus();
}

CAddNewExperDlg::~CAddNewExperDlg() {
  // A dialog built later may have taken over the pointer, so it is cleared only if it still refers
  // to this one.
  if (g_pDlg == this) g_pDlg = nullptr;
  // The browsing list outlives the dialog, so the experiments OnBrowse read into it would
  // otherwise stay loaded.
  BrowsingExperimentList().ClearExperiments();
}

// The row is kept as the index OnDeleteDescriptor will erase; a negative row means no selection
// and disables Delete.
void CAddNewExperDlg::SelectExperimentDescriptor(int row) {
  m_nSelDescr = row;
  m_pDelDescr->setEnabled(row >= 0);
}

void CAddNewExperDlg::SelectSessionVariable(int row) {
  m_nSelVar = row;
  m_pDelVar->setEnabled(row >= 0);
}

// Rows outside the vector are ignored. Names are stored as Latin-1, which is also how AddRow turns
// them back into text for the grid.
void CAddNewExperDlg::SetExperimentDescriptorName(const QString& n, int row) {
  if (row >= 0 && size_t(row) < descriptors.size()) descriptors[size_t(row)]->SetName(n.toLatin1().toStdString());
}

void CAddNewExperDlg::SetExperimentDescriptorValue(const QString& text, int row) {
  if (row < 0 || size_t(row) >= descriptors.size()) return;
  SetDescrFromText(*descriptors[size_t(row)], text);
}

void CAddNewExperDlg::SetSessionVariableName(const QString& n, int row) {
  if (row >= 0 && size_t(row) < sessionVariables.size()) sessionVariables[size_t(row)]->SetName(n.toLatin1().toStdString());
}

// Compares in the stored Latin-1 form, and case matters: "Dose" and "dose" are different names.
// The row being edited is skipped, so confirming a name unchanged is not reported as a duplicate.
bool CAddNewExperDlg::IsExperimentDescriptorNameUsed(const QString& n, int row) const {
  const std::string s = n.toLatin1().toStdString();
  for (size_t i = 0; i < descriptors.size(); ++i)
    if (int(i) != row && s == descriptors[i]->GetName()) return true;
  return false;
}

bool CAddNewExperDlg::IsSessionVariableNameUsed(const QString& n, int row) const {
  const std::string s = n.toLatin1().toStdString();
  for (size_t i = 0; i < sessionVariables.size(); ++i)
    if (int(i) != row && s == sessionVariables[i]->GetName()) return true;
  return false;
}

void CAddNewExperDlg::AddDescriptor(bool numeric) {
  // With 19 descriptors the twentieth is still added; with 20 the request is refused.
  if (descriptors.size() >= 20) {
    Warn(QStringLiteral("Experiment cannot have more than 20 descriptors."));
    return;
  }
  // An edit still open is ended first, so that the checks below read the last row as the user left
  // it.
  if (m_pDescrGrid->IsEditing()) m_pDescrGrid->EndEdit(false);
  // Only the last row is checked here. An earlier row can be emptied later, which is why accept
  // goes through all of them again.
  const int last = m_pDescrGrid->GetNumberRows() - 1;
  if (last >= 0) {
    if (m_pDescrGrid->QuickGetText(0, last).isEmpty()) {
      Warn(QStringLiteral("Cannot add new experiment descriptor since the last added one doesn't have name."));
      return;
    }
    if (m_pDescrGrid->QuickGetText(1, last).isEmpty()) {
      Warn(QStringLiteral("Cannot add new experiment descriptor since the last added one doesn't have value."));
      return;
    }
  }
  std::unique_ptr<ZQM_BasicDescr> d;
  if (numeric)
    d = std::make_unique<ZQM_FloatDescr>();
  else
    d = std::make_unique<ZQM_StringDescr>();
  // Stored before the row is added, because AddRow selects the row and opens its name cell, and
  // both report to the dialog by index.
  descriptors.push_back(std::move(d));
  m_pDescrGrid->AddDescriptorRow(*descriptors.back());
  m_pDelDescr->setEnabled(true);
}

void CAddNewExperDlg::AddVariable(bool numeric) {
  if (sessionVariables.size() >= 20) {
    Warn(QStringLiteral("Sessions cannot have more than 20 variables."));
    return;
  }
  if (m_pVarGrid->IsEditing()) m_pVarGrid->EndEdit(false);
  const int last = m_pVarGrid->GetNumberRows() - 1;
  // Variables have only a name here, so unlike AddDescriptor there is no value to require.
  if (last >= 0 && m_pVarGrid->QuickGetText(0, last).isEmpty()) {
    Warn(QStringLiteral("Cannot add new session variable since the last added one doesn't have name."));
    return;
  }
  std::unique_ptr<ZQM_BasicDescr> d;
  if (numeric)
    d = std::make_unique<ZQM_FloatDescr>();
  else
    d = std::make_unique<ZQM_StringDescr>();
  sessionVariables.push_back(std::move(d));
  m_pVarGrid->AddVariableRow(*sessionVariables.back());
  m_pDelVar->setEnabled(true);
}

void CAddNewExperDlg::OnDeleteDescriptor() {
  if (m_nSelDescr < 0 || size_t(m_nSelDescr) >= descriptors.size()) return;
  // The edit has to be closed while row numbers still match the vector; after the erase its row
  // could belong to the next descriptor.
  if (m_pDescrGrid->IsEditing()) m_pDescrGrid->EndEdit(true);
  descriptors.erase(descriptors.begin() + m_nSelDescr);
  m_nSelDescr = -1;
  // The grid is rebuilt from the vector so that rows and indexes agree again: after deleting row 1
  // of three, the former row 2 becomes row 1.
  m_pDescrGrid->SetNumberRows(0);
  for (const auto& d : descriptors) {
    m_pDescrGrid->AddDescriptorRow(*d);
    // AddRow leaves the name cell in editing, which is not wanted for rows that are only being
    // shown again.
    m_pDescrGrid->EndEdit(true);
  }
  // Each rebuilt row selected itself through AddRow, leaving the last index here, so the selection
  // has to be cleared again after the loop.
  m_nSelDescr = -1;
  m_pDelDescr->setEnabled(false);
}

void CAddNewExperDlg::OnDeleteVariable() {
  if (m_nSelVar < 0 || size_t(m_nSelVar) >= sessionVariables.size()) return;
  if (m_pVarGrid->IsEditing()) m_pVarGrid->EndEdit(true);
  sessionVariables.erase(sessionVariables.begin() + m_nSelVar);
  // Rebuilt in the same way as the descriptor grid; the selection is reset only after the loop
  // because each added row selects itself.
  m_pVarGrid->SetNumberRows(0);
  for (const auto& d : sessionVariables) {
    m_pVarGrid->AddVariableRow(*d);
    m_pVarGrid->EndEdit(true);
  }
  m_nSelVar = -1;
  m_pDelVar->setEnabled(false);
}

// Any change of base drops the overlay chosen before, together with the browsing list's selection.
// accept relies on this: an empty settingsPath with baseKind 1 means that no overlay has been
// picked since the switch.
void CAddNewExperDlg::OnBaseChanged(int index) {
  settingsPath.clear();
  parametersPath.clear();
  baseFolder.clear();
  baseName.clear();
  BrowsingExperimentList().SetCurrentExperimentIndex(-1);
  BrowsingExperimentList().SetCurrentOverlayIndex(-1);
  baseKind = index == 1 ? 1 : 0;
  // The overlay chooser lives with the settings commands; without it an
  // overlay cannot be chosen.
  m_pBrowse->setEnabled(baseKind == 1 && bool(GetExperBrowserHost().chooseOverlay));
  m_pBaseLabel->setText(baseKind == 1 ? QStringLiteral("New Experiment based on: Overlay (N/A)")
                                      : QStringLiteral("New Experiment based on: Factory Defaults"));
}

void CAddNewExperDlg::OnBrowse() {
  if (baseKind != 1 || !GetExperBrowserHost().chooseOverlay) return;
  ZQM_ExperimentList& browsing = BrowsingExperimentList();
  // Read before the chooser opens, because the chosen experiment and overlay are looked up in this
  // list afterwards.
  browsing.ReadFolder(m_recordingFolder);
  std::string s, p, f;
  // Cancelling leaves an earlier choice and its label as they were.
  if (!GetExperBrowserHost().chooseOverlay(s, p, f)) return;
  settingsPath = s;
  parametersPath = p;
  baseFolder = f;
  const ZQM_Experiment* e = browsing.GetCurrentExperiment();
  const int o = browsing.GetCurrentOverlayIndex();
  // The paths come from the chooser, but the names come from the browsing list's current indexes.
  // These may point to nothing, so both are checked before use.
  if (e && o >= 0 && size_t(o) < e->overlays.size()) {
    baseName = e->name;
    m_pBaseLabel->setText(QString::asprintf("New Experiment based on: Overlay \"%s\" from experiment \"%s\" (folder %s)",
                                            e->overlays[size_t(o)]->name.Get(), e->name.c_str(), f.c_str()));
  } else {
    m_pBaseLabel->setText(QStringLiteral("New Experiment based on: Overlay (N/A)"));
  }
}

// Any failed check warns and returns with the dialog still open and the entries kept. The edits
// are ended first because the checks read the grids' cells.
void CAddNewExperDlg::accept() {
  if (m_pDescrGrid->IsEditing()) m_pDescrGrid->EndEdit(false);
  if (m_pVarGrid->IsEditing()) m_pVarGrid->EndEdit(false);
  const QString typed = m_pName->text();
  // Catches only a field with nothing in it. A name made of blanks passes here, becomes empty when
  // trimmed and is refused by the folder check below.
  if (typed.isEmpty()) {
    Warn(QStringLiteral("Experiment name cannot be blank"));
    return;
  }
  const QString n = TrimmedName(typed);
  // Windows drops trailing dots from folder names, so "Run1." would end up as "Run1".
  if (n.endsWith(QLatin1Char('.'))) {
    Warn(QStringLiteral("Experiment name cannot end with dot symbol"));
    return;
  }
  // The name is appended directly to the recording folder, which must therefore end with a
  // separator. It is looked for both on disk and in the loaded main list.
  const std::string folderName = n.toStdString();
  // A name of blanks names the recording folder itself, which exists.
  if (n.isEmpty() || expfiles::PathExists(m_recordingFolder + folderName) ||
      MainExperimentList().ContainsExperiment(folderName)) {
    Warn(QStringLiteral("Folder with such name already exists in the current recording folder. Please pick up a "
                        "different experiment name."));
    return;
  }
  // An empty answer means the name is acceptable; otherwise the text is the reason shown to the
  // user.
  if (const QString why = CheckExperimentName(n); !why.isEmpty()) {
    Warn(why);
    return;
  }
  if (baseKind == 1 && settingsPath.empty()) {
    Warn(QStringLiteral("The new experiment was defined to be based on an existing overlay, but the overlay has not "
                        "been selected. Please select an overlay."));
    return;
  }
  // Each loop stops at its first bad row, but the variables are checked even when a descriptor has
  // failed, so the user can get one warning of each kind before the return.
  bool ok = true;
  for (int r = 0; r < m_pDescrGrid->GetNumberRows(); ++r) {
    if (m_pDescrGrid->QuickGetText(0, r).isEmpty()) {
      Warn(QStringLiteral("Cannot add new experiment, since one of its descriptors has blank name"));
      ok = false;
      break;
    }
    if (m_pDescrGrid->QuickGetText(1, r).isEmpty()) {
      Warn(QStringLiteral("Cannot add new experiment, since one of its descriptors has undefined value"));
      ok = false;
      break;
    }
  }
  for (int r = 0; r < m_pVarGrid->GetNumberRows(); ++r)
    if (m_pVarGrid->QuickGetText(0, r).isEmpty()) {
      Warn(QStringLiteral("Cannot add new experiment, since one of the session descriptors has blank name"));
      ok = false;
      break;
    }
  if (!ok) return;
  name = n;
  // The comments are added once, when every check has passed.
  ClearLastFirst(commentDescriptors);
  // Both lists are emptied before one comment is added to each, so nothing already in them is
  // carried along.
  ClearLastFirst(sessionCommentVariables);
  auto comment = std::make_unique<ZQM_CommentDescr>();
  comment->SetName("Experiment Comment 1");
  comment->SetComment(m_pComment->toPlainText().toLatin1().toStdString());
  commentDescriptors.push_back(std::move(comment));
  auto sessionComment = std::make_unique<ZQM_CommentDescr>();
  // Only the name is set; the dialog has no field for a session comment's text.
  sessionComment->SetName("Session Comment 1");
  sessionCommentVariables.push_back(std::move(sessionComment));
  // Entry 0 reads "1", so the count is the index plus one.
  numFilesForNew = m_pSources->currentIndex() + 1;
  // Called last, because it closes the dialog and the results must be in place by then.
  QDialog::accept();
}
