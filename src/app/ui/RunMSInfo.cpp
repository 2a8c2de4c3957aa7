/*
 * Offers a choice between showing a system report and saving it, and carries out the choice when
 * OK is pressed. The button box leads to accept, which looks at the checked radio button and
 * either opens a separate report window or asks prompt_ for a path and writes the file. Child
 * widgets belong to the dialog through their Qt parent.
 */
#include "app/ui/RunMSInfo.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/SystemReport.h"
#include "platform/MessageBox.h"

CRunMSInfo::CRunMSInfo(QWidget* parent) : QDialog(parent), prompt_(&CRunMSInfo::AskForSavePath) {
  setWindowTitle(QStringLiteral("System Report"));
  auto* layout = new QVBoxLayout(this);
  display_ = new QRadioButton(QStringLiteral("Run a System Report on your computer, display the results"), this);
  save_ = new QRadioButton(QStringLiteral("Run a System Report and save the results in a file"), this);
  mail_ = new QRadioButton(QStringLiteral("Run a System Report and send the results to Zorvan by e-mail"), this);
  // The object names are the numeric ids as text, such as "46020", so a button can also be looked
  // up by name.
  display_->setObjectName(QString::number(IDC_RUN_DISPLAY));
  save_->setObjectName(QString::number(IDC_RUN_SAVE));
  mail_->setObjectName(QString::number(IDC_RUN_MAIL));
  // The e-mail choice cannot be made: it is hidden and disabled.
  mail_->setEnabled(false);
  mail_->setVisible(false);
  // Radio buttons with the same parent exclude each other, so this start value ensures accept
  // finds a choice.
  display_->setChecked(true);
  layout->addWidget(display_);
  layout->addWidget(save_);
  layout->addWidget(mail_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CRunMSInfo::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CRunMSInfo::reject);
  layout->addWidget(buttons);
}

QRadioButton* CRunMSInfo::Choice(int id) const {
  switch (id) {
    case IDC_RUN_DISPLAY: return display_;
    case IDC_RUN_SAVE: return save_;
    case IDC_RUN_MAIL: return mail_;
    default: return nullptr;
  }
}

QString CRunMSInfo::AskForSavePath(QWidget* parent) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // A name typed without an extension gets one: "report" becomes "report.txt".
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  dialog.setNameFilter(QStringLiteral("Text Files (*.txt)"));
  // False keeps the question before an existing file is overwritten.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

void CRunMSInfo::ShowReport(const QString& text) {
  // The report window outlives this dialog, as the report program did.
  auto* view = new QDialog(parentWidget());
  view->setObjectName(QStringLiteral("SystemReportView"));
  // No pointer to the window is kept, so closing it must free it. If it is still open when its
  // parent is destroyed, it goes too.
  view->setAttribute(Qt::WA_DeleteOnClose);
  view->setWindowTitle(QStringLiteral("System Report"));
  auto* layout = new QVBoxLayout(view);
  auto* edit = new QPlainTextEdit(view);
  edit->setReadOnly(true);
  edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  edit->setPlainText(text);
  layout->addWidget(edit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, view);
  // The Close button has the reject role, so its click arrives as rejected.
  connect(buttons, &QDialogButtonBox::rejected, view, &QDialog::close);
  layout->addWidget(buttons);
  view->resize(640, 480);
  // show returns at once, which lets accept go on and close this dialog.
  view->show();
}

void CRunMSInfo::accept() {
  if (display_->isChecked()) {
    ShowReport(BuildSystemReport());
  } else if (save_->isChecked()) {
    // An empty prompt function acts like a cancelled one: no path, no file and no message.
    const QString path = prompt_ ? prompt_(this) : QString();
    QString error;
    if (!path.isEmpty() && !SaveSystemReport(path, &error))
      platform::ShowMessageBox(QStringLiteral("Cannot generate the report: %1").arg(error),
                               platform::MB_OK | platform::MB_ICONERROR);
  }
  // Reached after a cancelled prompt or a failed save too, so an accepted result does not tell the
  // caller that a file was written.
  QDialog::accept();
}
