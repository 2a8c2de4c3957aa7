/*
 * Builds the Start and Stop groups in one loop, then edits a working copy of the conditions until
 * OK validates it and copies it into the caller's record. User input arrives through Qt signals:
 * radio clicks set a mode and enable the matching controls, while time edits and lists write their
 * fields of the copy. Programmatic changes raise some of the same signals, so a loading flag and
 * blocked spin signals keep them from writing back. Cancel leaves the caller's record untouched.
 */
#include "mainframe/CStartStopDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "framelib/ZQMEdits.h"
#include "platform/MessageBox.h"

namespace {
// The position in this table is the shared index for kLimits, m_edits, m_spins and the value lists
// below: 0 to 2 for start, 3 to 5 for stop. A change of order has to be made in all of them.
constexpr int kTimeIds[6] = {CStartStopDialog::kStartHours, CStartStopDialog::kStartMinutes,
                             CStartStopDialog::kStartSeconds, CStartStopDialog::kStopHours,
                             CStartStopDialog::kStopMinutes, CStartStopDialog::kStopSeconds};
constexpr int kLimits[6] = {99, 59, 59, 99, 59, 59};

// Gives -1 for an id that is not one of the six time fields; callers test for it before indexing.
int TimeIndex(int id) {
  for (int i = 0; i < 6; ++i)
    if (kTimeIds[i] == id) return i;
  return -1;
}
}  // namespace

// Keeps a reference to the record, which must therefore outlive the dialog. The signals are
// connected before LoadConditions fills the controls, so that call depends on m_bLoading to mute
// the handlers.
CStartStopDialog::CStartStopDialog(QWidget* parent, RecordingStartStopConditions& record, QStringList inputEvents)
    : QDialog(parent), m_record(record), m_inputs(std::move(inputEvents)) {
  setWindowTitle(QStringLiteral("Start/Stop Conditions"));
  auto* layout = new QVBoxLayout(this);
  const char* startTexts[3] = {"Immediately after REC button pressed", "After", "Input Event"};
  const char* stopTexts[3] = {"When STOP REC button pressed", "After", "Input Event"};
  for (int g = 0; g < 2; ++g) {
    auto* box = new QGroupBox(g == 0 ? QStringLiteral("Start") : QStringLiteral("Stop"), this);
    auto* grid = new QGridLayout(box);
    QRadioButton** radios = g == 0 ? m_start : m_stop;
    for (int i = 0; i < 3; ++i) {
      radios[i] = new QRadioButton(QString::fromLatin1(g == 0 ? startTexts[i] : stopTexts[i]), box);
      // Qt refuses to uncheck the checked button of an auto-exclusive group. With this off, the
      // SetMode functions check and uncheck all three themselves, which also restores a button
      // that a second click has just toggled off.
      radios[i]->setAutoExclusive(false);
    }
    grid->addWidget(radios[0], 0, 0, 1, 8);
    grid->addWidget(radios[1], 1, 0);
    const char* units[3] = {"HH", "MM", "SS"};
    for (int k = 0; k < 3; ++k) {
      // Stop minutes, for instance, have g = 1 and k = 1, giving index 4.
      const int i = g * 3 + k;
      // The edit is the field; its spin only steps it.
      m_edits[i] = new CZQMEditCheck(box);
      m_edits[i]->setMaxLength(2);
      m_edits[i]->setFixedWidth(32);
      m_spins[i] = new QSpinBox(box);
      m_spins[i]->setRange(0, kLimits[i]);
      m_spins[i]->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
      m_spins[i]->setFixedWidth(18);
      grid->addWidget(m_edits[i], 1, 1 + 2 * k);
      grid->addWidget(m_spins[i], 1, 2 + 2 * k);
      grid->addWidget(new QLabel(QString::fromLatin1(units[k]), box), 2, 1 + 2 * k);
      const int id = kTimeIds[i];
      connect(m_edits[i], &QLineEdit::textChanged, this, [this, id] { OnTimeEditChanged(id); });
      // A spin step travels through the edit: the new text calls OnTimeEditChanged, which stores
      // the value. That handler blocks the spin's signals, so the round trip ends there.
      connect(m_spins[i], qOverload<int>(&QSpinBox::valueChanged), this, [this, i](int v) {
        if (!m_bLoading) m_edits[i]->setText(QString::number(v));
      });
    }
    if (g == 1) grid->addWidget(new QLabel(QStringLiteral("of Recording"), box), 1, 7);
    grid->addWidget(radios[2], 3, 0);
    // A reference to the member pointer, so the assignment below sets m_startList or m_stopList
    // itself.
    QComboBox*& list = g == 0 ? m_startList : m_stopList;
    list = new QComboBox(box);
    grid->addWidget(list, 3, 1, 1, 7);
    layout->addWidget(box);
  }
  // clicked comes from user action and not from setChecked, so the SetMode functions can set the
  // buttons without calling themselves again.
  connect(m_start[0], &QRadioButton::clicked, this, [this] { OnStartImmediately(); });
  connect(m_start[1], &QRadioButton::clicked, this, [this] { OnStartAfter(); });
  connect(m_start[2], &QRadioButton::clicked, this, [this] { OnStartAtInput(); });
  connect(m_stop[0], &QRadioButton::clicked, this, [this] { OnStopOnButton(); });
  connect(m_stop[1], &QRadioButton::clicked, this, [this] { OnStopAfter(); });
  connect(m_stop[2], &QRadioButton::clicked, this, [this] { OnStopAtInput(); });
  connect(m_startList, qOverload<int>(&QComboBox::currentIndexChanged), this,
          [this](int i) { OnStartInputChanged(i); });
  connect(m_stopList, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) { OnStopInputChanged(i); });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // The call is virtual and reaches this class's accept, so OK passes through the checks in OnOK
  // first.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  LoadConditions();
}

CStartStopDialog::~CStartStopDialog() = default;

// Mode 1 enables the time fields and mode 2 the input list; any other value disables both.
void CStartStopDialog::EnableStartGroup(int mode) {
  for (int i = 0; i < 3; ++i) {
    m_edits[i]->setEnabled(mode == 1);
    m_spins[i]->setEnabled(mode == 1);
  }
  m_startList->setEnabled(mode == 2);
}

void CStartStopDialog::EnableStopGroup(int mode) {
  for (int i = 3; i < 6; ++i) {
    m_edits[i]->setEnabled(mode == 1);
    m_spins[i]->setEnabled(mode == 1);
  }
  m_stopList->setEnabled(mode == 2);
}

// Discards unsaved edits by copying the record again, then brings the controls into line with it.
void CStartStopDialog::LoadConditions() {
  m_bLoading = true;
  m_work = m_record;
  // Another stored mode leaves its group's controls as they are.
  if (m_work.startMode >= 0 && m_work.startMode <= 2) {
    for (int i = 0; i < 3; ++i) m_start[i]->setChecked(i == m_work.startMode);
    EnableStartGroup(m_work.startMode);
  }
  if (m_work.stopMode >= 0 && m_work.stopMode <= 2) {
    for (int i = 0; i < 3; ++i) m_stop[i]->setChecked(i == m_work.stopMode);
    EnableStopGroup(m_work.stopMode);
  }
  const int values[6] = {m_work.startHours, m_work.startMinutes, m_work.startSeconds,
                         m_work.stopHours,  m_work.stopMinutes,  m_work.stopSeconds};
  // Both controls are set explicitly because the raised flag stops the spin from passing its value
  // on to the edit.
  for (int i = 0; i < 6; ++i) {
    m_spins[i]->setValue(values[i]);
    m_edits[i]->setText(QString::number(values[i]));
  }
  m_startList->clear();
  m_stopList->clear();
  // Adding items to an empty combo box selects entry 0. Without the raised flag that would
  // overwrite the stored input index in m_work.
  m_startList->addItems(m_inputs);
  m_stopList->addItems(m_inputs);
  // An index outside the offered names shows as no selection.
  m_startList->setCurrentIndex(m_work.startInput >= 0 && m_work.startInput < m_inputs.size() ? m_work.startInput : -1);
  m_stopList->setCurrentIndex(m_work.stopInput >= 0 && m_work.stopInput < m_inputs.size() ? m_work.stopInput : -1);
  m_bLoading = false;
  // The lists may have moved their selection while filling.
  m_startList->setCurrentIndex(m_work.startInput >= 0 && m_work.startInput < m_inputs.size() ? m_work.startInput : -1);
  m_stopList->setCurrentIndex(m_work.stopInput >= 0 && m_work.stopInput < m_inputs.size() ? m_work.stopInput : -1);
}

// Only the mode changes here. Times and input already entered stay in m_work, so they are still
// there when the user switches back.
void CStartStopDialog::SetStartMode(int mode) {
  m_work.startMode = mode;
  for (int i = 0; i < 3; ++i) m_start[i]->setChecked(i == mode);
  EnableStartGroup(mode);
}

void CStartStopDialog::SetStopMode(int mode) {
  m_work.stopMode = mode;
  for (int i = 0; i < 3; ++i) m_stop[i]->setChecked(i == mode);
  EnableStopGroup(mode);
}

// Index -1, meaning no selection, is stored too; OnOK refuses it when the input mode is chosen.
void CStartStopDialog::OnStartInputChanged(int index) {
  if (!m_bLoading) m_work.startInput = index;
}

void CStartStopDialog::OnStopInputChanged(int index) {
  if (!m_bLoading) m_work.stopInput = index;
}

void CStartStopDialog::OnTimeEditChanged(int id) {
  const int i = TimeIndex(id);
  if (i < 0 || m_bLoading) return;
  QLineEdit* edit = m_edits[i];
  // For "75" in a minutes field, the nested call stores 59 and sets the spin; returning here then
  // keeps 75 out of the working copy. Empty or non-numeric text converts to 0 and is stored as
  // such.
  if (edit->text().toInt() > kLimits[i]) {
    // Replacing the text comes back here with the limit.
    edit->setText(QString::number(kLimits[i]));
    return;
  }
  const int value = edit->text().toInt();
  int32_t* fields[6] = {&m_work.startHours, &m_work.startMinutes, &m_work.startSeconds,
                        &m_work.stopHours,  &m_work.stopMinutes,  &m_work.stopSeconds};
  *fields[i] = value;
  // An unblocked spin would write its number back into the edit while the user types, turning "05"
  // into "5".
  const bool was = m_spins[i]->blockSignals(true);
  m_spins[i]->setValue(value);
  m_spins[i]->blockSignals(was);
}

bool CStartStopDialog::OnOK() {
  // Returns false so that each check can show its warning and leave OnOK in one statement.
  auto warn = [](const char* text) {
    platform::ShowMessageBox(QString::fromLatin1(text), platform::MB_OK | platform::MB_ICONWARNING);
    return false;
  };
  const RecordingStartStopConditions& w = m_work;
  // Times and inputs are checked only for the mode that uses them, so an unused field may be zero
  // or unset.
  if (w.startMode == 1 && w.startHours == 0 && w.startMinutes == 0 && w.startSeconds == 0)
    return warn("Start recording after 00:00:00 is selected. Please set a valid time.");
  if (w.stopMode == 1 && w.stopHours == 0 && w.stopMinutes == 0 && w.stopSeconds == 0)
    return warn("Stop recording after 00:00:00 is selected. Please set a valid time.");
  if (w.startMode == 2 && w.startInput < 0)
    return warn("Start recording at input event selected. Please set a valid input event.");
  if (w.stopMode == 2 && w.stopInput < 0)
    return warn("Stop recording at input event selected. Please set a valid input event.");
  // Nothing is written before every check has passed. UpdateSeconds then runs on the caller's
  // record, after the new times are in it.
  m_record = m_work;
  m_record.UpdateSeconds();
  return true;
}

void CStartStopDialog::accept() {
  if (OnOK()) QDialog::accept();
}

QWidget* CStartStopDialog::Control(int id) const {
  switch (id) {
    case kStartImmediately: return m_start[0];
    case kStartAfter: return m_start[1];
    case kStartAtInput: return m_start[2];
    case kStopOnButton: return m_stop[0];
    case kStopAfter: return m_stop[1];
    case kStopAtInput: return m_stop[2];
    case kStartInput: return m_startList;
    case kStopInput: return m_stopList;
    // Time ids resolve to their edits, not to the spins beside them; unknown ids give null.
    default: {
      const int i = TimeIndex(id);
      return i >= 0 ? m_edits[i] : nullptr;
    }
  }
}

QLineEdit* CStartStopDialog::Edit(int id) const {
  const int i = TimeIndex(id);
  return i >= 0 ? m_edits[i] : nullptr;
}
