#include "framelib/ZQMDialogs.h"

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
  QString name = m_pEdit->text();
  const QString upper = name.toUpper();
  const QString ext = m_bVideoMode ? QStringLiteral(".AVI") : QStringLiteral(".DVT");
  if (!upper.contains(ext)) name += ext;
  const QString full = m_strFolder + name;
  if (!FileExists(full)) {
    m_strFileName = name;
    m_bAccepted = true;
  } else {
    const QString text = (m_bVideoMode ? QStringLiteral("AVI file %1 already exists.\nDo you want to overwrite this file?")
                                       : QStringLiteral("DVT file %1 already exists.\nDo you want to overwrite this file?"))
                             .arg(full);
    if (platform::ShowMessageBox(text, platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES) {
      m_bAccepted = true;
      m_strFileName = name;
    } else {
      m_bAccepted = false;
    }
  }
  QDialog::accept();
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
    if (OnBrowseValidateFailed(path) == 0) return -1;  // 1 keeps the picker open
  }
}
