// "View/Edit Comment": the comment of the current experiment (mode 0) or of
// the current session (mode 1) of the main experiment list, at most 200
// characters. It writes nothing; its callers store the text.
#pragma once

#include <QDialog>
#include <QString>

class CZQMCommentEdit;
class QLabel;
class ZQM_ExperimentList;

class CEditCommentDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CEditCommentDialog(QWidget* parent = nullptr, ZQM_ExperimentList* list = nullptr);
  void SetSessionMode() { m_nMode = 1; }
  int Mode() const { return m_nMode; }
  // Fills caption, label, colour and text by the mode (the opening).
  void Prepare();
  void accept() override;
  QString Result() const { return m_result; }
  CZQMCommentEdit* Edit() const { return m_pEdit; }
  QLabel* Label() const { return m_pLabel; }

 private:
  ZQM_ExperimentList& m_list;
  int m_nMode = 0;
  CZQMCommentEdit* m_pEdit;
  QLabel* m_pLabel;
  QString m_result;
};
