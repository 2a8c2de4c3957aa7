/*
 * Runs two modal dialogs, one that settles the name of a recording file and one that picks a
 * folder. The name dialog hands the typed text to AcceptRecordingFileName and keeps the verdict,
 * which the hook built here copies into the caller's result after the dialog has closed with OK.
 * The folder picker wraps a QFileDialog and shows it again while the chosen path is not an
 * existing folder.
 */
#include "framelib/ZQMDialogs.h"

#include "recording/RecordingFileNaming.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/ZorvUtil.h"
#include "platform/MessageBox.h"

// Judges the whole text on every change, so a pasted "a/b" is refused just like a typed separator.
// Empty text passes here.
QValidator::State CZQMFileNameValidator::validate(QString& text, int&) const {
  if (text.contains(QLatin1Char('/')) || text.contains(QLatin1Char('\\'))) return Invalid;
  return Acceptable;
}

CFileNameDialog::CFileNameDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("File Name Options"));
  auto* label = new QLabel(QStringLiteral("File Name :"), this);
  m_pEdit = new QLineEdit(this);
  m_pEdit->setValidator(new CZQMFileNameValidator(m_pEdit));
  m_pEdit->setMinimumWidth(360);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CFileNameDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* row = new QHBoxLayout;
  row->addWidget(label);
  row->addWidget(m_pEdit, 1);
  auto* v = new QVBoxLayout(this);
  v->addLayout(row);
  v->addWidget(buttons);
}

void CFileNameDialog::SetFileName(const QString& name) {
  m_strFileName = name;
  m_pEdit->setText(name);
}

void CFileNameDialog::accept() {
  // The recording naming's own rule: a bare name, the extension appended
  // unless the name ends with it, a question before either file of the pair
  // is overwritten.
  const AcceptedFileName r = AcceptRecordingFileName(m_strFolder, m_pEdit->text(), m_bVideoMode);
  m_bAccepted = r.result == AcceptedFileName::kAccepted;
  // The overwrite answer counts only together with an accepted name.
  m_bOverwrite = m_bAccepted && r.overwrite;
  // A declined name leaves m_strFileName as SetFileName() set it, so GetFileName() then gives the
  // proposed name, not the typed one.
  if (m_bAccepted) m_strFileName = r.name;
  QDialog::accept();
}

// The returned hook keeps the bare parent pointer, so it must not run after that widget is gone.
// It returns false on Cancel and leaves the result untouched; true with kDeclined means OK was
// pressed but the name was not accepted.
FileNameDialogHook MakeRecordingFileNameDialog(QWidget* parent) {
  return [parent](const QString& folder, const QString& proposed, bool aviMode, AcceptedFileName& result) {
    CFileNameDialog dlg(parent);
    dlg.SetFolder(folder);
    dlg.SetFileName(proposed);
    dlg.SetVideoMode(aviMode);
    if (dlg.exec() != QDialog::Accepted) return false;
    result.result = dlg.IsAccepted() ? AcceptedFileName::kAccepted : AcceptedFileName::kDeclined;
    result.name = dlg.GetFileName();
    result.overwrite = dlg.IsOverwriteConfirmed();
    return true;
  };
}

CFolderDialog::CFolderDialog(const QString& title, const QString& initialFolder, QWidget* parent, unsigned flags)
    : QObject(parent), m_strTitle(title), m_strInitial(initialFolder), m_nFlags(flags) {
  m_pPicker = new QFileDialog(parent, title);
  m_pPicker->setFileMode(QFileDialog::Directory);
  m_pPicker->setOption(QFileDialog::ShowDirsOnly, true);
  m_pPicker->setOption(QFileDialog::DontUseNativeDialog, true);
  connect(m_pPicker, &QFileDialog::currentChanged, this, [this](const QString& path) { OnBrowseSelChange(path); });
}

CFolderDialog::~CFolderDialog() { delete m_pPicker; }

void CFolderDialog::OnBrowseInit() {
  if (!m_strInitial.isEmpty()) m_pPicker->setDirectory(m_strInitial);
}

void CFolderDialog::OnBrowseSelChange(const QString& path) {
  // The default flags are 0x1 | 0x10 | 0x40 = 0x51, which lacks 0x4, so the path is shown only if
  // the caller passes BIF_STATUSTEXT.
  if (!(m_nFlags & BIF_STATUSTEXT)) return;
  if (!path.isEmpty()) {
    m_strStatus = path;
    m_pPicker->setLabelText(QFileDialog::LookIn, path);
  }
}

int CFolderDialog::OnBrowseValidateFailed(const QString&) {
  QApplication::beep();
  return 1;
}

int CFolderDialog::DoModal() {
  OnBrowseInit();
  for (;;) {
    if (m_pPicker->exec() != QDialog::Accepted) return 2;
    const QStringList files = m_pPicker->selectedFiles();
    const QString path = files.isEmpty() ? QString() : files.front();
    if (!path.isEmpty() && QFileInfo(path).isDir()) {
      m_strSelected = QFileInfo(path).absoluteFilePath();
      return 1;
    }
    if (path.isEmpty()) return -1;
    // An override that returns 0 ends the dialog with -1 instead.
    if (OnBrowseValidateFailed(path) == 0) return -1;  // 1 keeps the picker open
  }
}
