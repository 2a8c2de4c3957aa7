// The "Analysis Interval" dialog: the whole session, or an interval from a
// start to an end given as hours, minutes and seconds. Each field is a
// two-character digit edit with a spin beside it; a typed value above the
// field's range becomes the range's top (99 hours, 59 minutes or seconds).
#pragma once

#include <QDialog>
#include <array>

#include "experiments/AnalysisInterval.h"

class QLineEdit;
class QRadioButton;
class QSpinBox;

class CAnalysisIntervalDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CAnalysisIntervalDialog(QWidget* parent = nullptr);

  // The record shown; set it before exec(), read it after OK.
  AnalysisInterval interval;
  // Controls from the record (exec() does it on showing).
  void UpdateControls();

  // The fields (tests type into them). Fields 0-2 start h, m, s; 3-5 end.
  QLineEdit* Field(int i) const { return m_edits[size_t(i)]; }
  QSpinBox* Spin(int i) const { return m_spins[size_t(i)]; }

  void accept() override;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void SetWholeSession(bool whole);
  void OnFieldEdited(int i);
  int32_t& FieldValue(int i);

  QRadioButton* m_pWhole = nullptr;
  QRadioButton* m_pInterval = nullptr;
  std::array<QLineEdit*, 6> m_edits{};
  std::array<QSpinBox*, 6> m_spins{};
  bool m_bSetting = false;
};
