// "Experiment Options": whether the session values and comment are asked
// for before every recording even when the sessions have no variables.
#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;

class CExperOptionsDialog : public QDialog {
 public:
  // Opens showing `alwaysShowCommentDialog`.
  explicit CExperOptionsDialog(bool alwaysShowCommentDialog, QWidget* parent = nullptr);

  bool IsChecked() const;

  // Shows the dialog modally; OK stores the check box's state in `option`,
  // Cancel leaves it unchanged. True on OK.
  static bool Edit(bool& option, QWidget* parent = nullptr);

 private:
  QCheckBox* check_;
  QPushButton* ok_;
  QPushButton* cancel_;
};
