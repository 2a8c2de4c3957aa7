// "Enter Variable Values for Session": the values of the current
// experiment's session variables and the session comment, asked for when a
// recording starts a new session; and "Select Variable to Group Sessions".
// Neither writes files: their callers take the results.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "experiments/ZQM_Experiment.h"
#include "framelib/UGCtrl.h"

class CEnterTrialDescrValuesDialog;
class CZQMCommentEdit;
class QComboBox;

class UGEnterTrialDescrValuesGrid : public CUGCtrl {
  Q_OBJECT
 public:
  explicit UGEnterTrialDescrValuesGrid(CEnterTrialDescrValuesDialog* dlg, QWidget* parent)
      : CUGCtrl(parent), m_pDlg(dlg) {}
  void OnSetup() override;
  void AddValueRow(const ZQM_BasicDescr& d);
  void EditValueAt(int row);
  void OnDClicked(int col, int row, const QPoint& point, bool processed) override;
  void OnSH_LClicked(int col, int row, int updn, bool processed) override;
  int OnEditStart(int col, int row, CUGEdit* edit) override;
  int OnEditVerify(int col, int row, CUGEdit* edit, int* key) override;
  int OnEditFinish(int col, int row, CUGEdit* edit, const QString& text, bool cancelFlag) override;

 private:
  CEnterTrialDescrValuesDialog* m_pDlg;
};

class CEnterTrialDescrValuesDialog : public QDialog {
  Q_OBJECT
 public:
  // `experiment` null: no variables, no comment entries.
  explicit CEnterTrialDescrValuesDialog(const ZQM_Experiment* experiment, QWidget* parent = nullptr);
  ~CEnterTrialDescrValuesDialog() override;
  void SetCaptionText(const QString& caption) {
    m_caption = caption;
    setWindowTitle(caption);
  }
  void FillFromExperiment(const ZQM_Experiment* experiment);
  void SetValueFromText(const QString& text, int row);
  void accept() override;

  ZQM_Trial& WorkingSession() { return m_session; }
  UGEnterTrialDescrValuesGrid* Grid() const { return m_pGrid; }
  CZQMCommentEdit* CommentEdit() const { return m_pComment; }

 private:
  ZQM_Trial m_session;
  QString m_caption = QStringLiteral("Enter Variable Values for Session");
  UGEnterTrialDescrValuesGrid* m_pGrid;
  CZQMCommentEdit* m_pComment;
};

class CSelectDescrForGroupDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CSelectDescrForGroupDlg(const ZQM_Experiment* experiment, int chosen = -1, QWidget* parent = nullptr);
  void accept() override;
  int Chosen() const { return m_nChosen; }
  QComboBox* Combo() const { return m_pCombo; }

 private:
  int m_nChosen;
  QComboBox* m_pCombo;
};

// The recording's session-values dialog for source `slot` over the main
// list's current experiment: on OK its values go to the record the
// recording naming takes; false on Cancel. Tests answer through `exec`.
bool AskSessionValues(int32_t slot, const QString& caption, QWidget* parent);
void SetSessionValuesExecForTesting(std::function<int(CEnterTrialDescrValuesDialog&)> exec);
