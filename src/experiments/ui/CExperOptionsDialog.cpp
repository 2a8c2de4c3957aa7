/*
 * Shows a single check box in a modal dialog. Edit is the usual way in: it builds the dialog from
 * the caller's option, runs it and writes the state back after OK.
 */
#include "experiments/ui/CExperOptionsDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

CExperOptionsDialog::CExperOptionsDialog(bool alwaysShowCommentDialog, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Experiment Options"));
  setObjectName(QStringLiteral("392"));
  check_ = new QCheckBox(
      QStringLiteral("Show dialog to enter session comment before start recording even if trials don't have variables"),
      this);
  check_->setObjectName(QStringLiteral("1147"));
  check_->setChecked(alwaysShowCommentDialog);
  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  cancel_ = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  // Enter accepts the dialog unless another button has the focus.
  ok_->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(check_);
  layout->addWidget(buttons);
}

bool CExperOptionsDialog::IsChecked() const { return check_->isChecked(); }

bool CExperOptionsDialog::Edit(bool& option, QWidget* parent) {
  CExperOptionsDialog dialog(option, parent);
  // Returning before the assignment is what keeps the option unchanged on Cancel; the state is
  // read while the dialog, which owns the check box, still exists.
  if (dialog.exec() != QDialog::Accepted) return false;
  option = dialog.IsChecked();
  return true;
}
