/*
 * Lets the user choose between the whole session and a begin and end time, editing the `interval`
 * member in place. Each of the six time fields is a text edit paired with a spin box, indexed 0 to
 * 2 for begin and 3 to 5 for end, in the order hours, minutes, seconds. A spin arrow writes its
 * number into the edit, and the edit's change handler limits it, stores it in `interval` and sets
 * the spin box to match. The caller fills `interval` before showing the dialog, as each show loads
 * the controls from it.
 */
#include "analysis/ui/CAnalysisIntervalDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "framelib/ZQMEdits.h"
#include "platform/MessageBox.h"

namespace {
// Hours sit at indexes 0 and 3 and go up to 99, the most that two digits hold; minutes and seconds
// stop at 59.
int FieldTop(int i) { return i % 3 == 0 ? 99 : 59; }
}  // namespace

CAnalysisIntervalDialog::CAnalysisIntervalDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Analysis Interval"));
  m_pWhole = new QRadioButton(QStringLiteral("Analyze Whole Session"), this);
  m_pInterval = new QRadioButton(QStringLiteral("Interval"), this);
  // The two buttons are checked by hand, as the record says.
  m_pWhole->setAutoExclusive(false);
  m_pInterval->setAutoExclusive(false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_pWhole);
  layout->addWidget(m_pInterval);
  for (int part = 0; part < 2; ++part) {
    auto* box = new QGroupBox(part == 0 ? QStringLiteral("Begin") : QStringLiteral("End"), this);
    auto* grid = new QGridLayout(box);
    const char* heads[3] = {"HH", "MM", "SS"};
    for (int k = 0; k < 3; ++k) {
      const int i = part * 3 + k;
      grid->addWidget(new QLabel(QString::fromLatin1(heads[k]), box), 0, k * 3);
      auto* edit = new CZQMEditCheck(box);
      edit->setMaxLength(2);
      edit->setFixedWidth(32);
      auto* spin = new QSpinBox(box);
      spin->setRange(0, FieldTop(i));
      // Only the arrows show: the edit beside it is the buddy.
      spin->setFixedWidth(18);
      spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
      m_edits[size_t(i)] = edit;
      m_spins[size_t(i)] = spin;
      grid->addWidget(edit, 1, k * 3);
      grid->addWidget(spin, 1, k * 3 + 1);
      if (k < 2) grid->addWidget(new QLabel(QStringLiteral(":"), box), 1, k * 3 + 2);
      connect(edit, &QLineEdit::textChanged, this, [this, i] { OnFieldEdited(i); });
      connect(spin, qOverload<int>(&QSpinBox::valueChanged), this, [this, i](int v) {
        // Values set by code stop here. Otherwise typing "05" would move the spin box to 5, which
        // would rewrite the text as "5" under the user's cursor.
        if (m_bSetting) return;
        m_edits[size_t(i)]->setText(QString::number(v));
      });
    }
    layout->addWidget(box);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_pWhole, &QRadioButton::clicked, this, [this] { SetWholeSession(true); });
  connect(m_pInterval, &QRadioButton::clicked, this, [this] { SetWholeSession(false); });
}

int32_t& CAnalysisIntervalDialog::FieldValue(int i) {
  switch (i) {
    case 0: return interval.startHours;
    case 1: return interval.startMinutes;
    case 2: return interval.startSeconds;
    case 3: return interval.endHours;
    case 4: return interval.endMinutes;
    default: return interval.endSeconds;
  }
}

// Showing the dialog again loses no typed values, because OnFieldEdited has already stored them in
// `interval`.
void CAnalysisIntervalDialog::showEvent(QShowEvent* e) {
  UpdateControls();
  QDialog::showEvent(e);
}

void CAnalysisIntervalDialog::UpdateControls() {
  const bool whole = interval.wholeSession;
  m_pWhole->setChecked(whole);
  m_pInterval->setChecked(!whole);
  for (int i = 0; i < 6; ++i) {
    m_edits[size_t(i)]->setEnabled(!whole);
    m_spins[size_t(i)]->setEnabled(!whole);
    // Copied before the controls change, since setText below can run OnFieldEdited, which writes
    // the same field of `interval`.
    const int32_t v = FieldValue(i);
    m_bSetting = true;
    m_spins[size_t(i)]->setValue(v);
    m_bSetting = false;
    m_edits[size_t(i)]->setText(QString::number(v));
  }
}

// Sets both buttons because, with auto-exclusion off, clicking a checked one would uncheck it. The
// time values are kept, so switching back to the interval finds them again. setChecked does not
// emit clicked, so this is not re-entered.
void CAnalysisIntervalDialog::SetWholeSession(bool whole) {
  interval.wholeSession = whole;
  m_pWhole->setChecked(whole);
  m_pInterval->setChecked(!whole);
  for (int i = 0; i < 6; ++i) {
    m_edits[size_t(i)]->setEnabled(!whole);
    m_spins[size_t(i)]->setEnabled(!whole);
  }
}

void CAnalysisIntervalDialog::OnFieldEdited(int i) {
  QLineEdit* edit = m_edits[size_t(i)];
  bool ok = false;
  int v = edit->text().toInt(&ok);
  if (!ok) v = 0;  // an empty text is 0
  const int top = FieldTop(i);
  // Typing 75 in a minutes field puts 59 in the edit; that setText calls this method again, and
  // the inner call stores the 59 and moves the spin box.
  if (v > top) {
    v = top;
    edit->setText(QString::number(top));  // comes back here with the top
    return;
  }
  FieldValue(i) = v;
  m_bSetting = true;
  m_spins[size_t(i)]->setValue(v);
  m_bSetting = false;
}

void CAnalysisIntervalDialog::accept() {
  // Must come before the comparison: field edits change only hours, minutes and seconds, while the
  // check reads the totals.
  interval.UpdateSeconds();
  // Equal times are refused too, such as 00:05:00 to 00:05:00. The return skips QDialog::accept,
  // so the dialog stays open with its values; a whole session is accepted whatever the fields
  // hold.
  if (!interval.wholeSession && interval.startTotalSeconds >= interval.endTotalSeconds) {
    platform::ShowMessageBox(QStringLiteral("Interval start time exxceeds its end time. Please set valid values for "
                                            "the interval begin and end"),
                             platform::MB_OK | platform::MB_ICONWARNING);
    return;
  }
  QDialog::accept();
}
