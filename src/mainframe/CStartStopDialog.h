// Edits the program's start and stop conditions of recordings: on the
// button, after a time, or at an input event. Works on a copy; OK writes
// the whole record back once every chosen condition is complete.
#pragma once

#include <QDialog>
#include <QStringList>

#include "settings/RecordingStartStopConditions.h"

class QComboBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

class CStartStopDialog : public QDialog {
  Q_OBJECT
 public:
  // Control ids.
  static constexpr int kStartImmediately = 1100, kStartAfter = 1101, kStartAtInput = 1118;
  static constexpr int kStopOnButton = 1102, kStopAfter = 1109, kStopAtInput = 1122;
  static constexpr int kStartHours = 1090, kStartMinutes = 1091, kStartSeconds = 1092;
  static constexpr int kStopHours = 1093, kStopMinutes = 1094, kStopSeconds = 1095;
  static constexpr int kStartInput = 1142, kStopInput = 1143;

  // `record` is the record OK writes to; `inputEvents` the names offered.
  CStartStopDialog(QWidget* parent, RecordingStartStopConditions& record, QStringList inputEvents);
  ~CStartStopDialog() override;

  void LoadConditions();
  void OnStartImmediately() { SetStartMode(0); }
  void OnStartAfter() { SetStartMode(1); }
  void OnStartAtInput() { SetStartMode(2); }
  void OnStopOnButton() { SetStopMode(0); }
  void OnStopAfter() { SetStopMode(1); }
  void OnStopAtInput() { SetStopMode(2); }
  void OnStartInputChanged(int index);
  void OnStopInputChanged(int index);
  void OnTimeEditChanged(int id);
  // The checks in order; false (dialog open, record untouched) on the first
  // that fails, with its warning.
  bool OnOK();

  QWidget* Control(int id) const;
  QLineEdit* Edit(int id) const;
  const RecordingStartStopConditions& Working() const { return m_work; }

 public slots:
  void accept() override;

 private:
  void SetStartMode(int mode);
  void SetStopMode(int mode);
  void EnableStartGroup(int mode);
  void EnableStopGroup(int mode);

  RecordingStartStopConditions& m_record;
  RecordingStartStopConditions m_work;
  QStringList m_inputs;
  QRadioButton* m_start[3] = {};
  QRadioButton* m_stop[3] = {};
  QLineEdit* m_edits[6] = {};
  QSpinBox* m_spins[6] = {};
  QComboBox* m_startList = nullptr;
  QComboBox* m_stopList = nullptr;
  bool m_bLoading = false;
};
