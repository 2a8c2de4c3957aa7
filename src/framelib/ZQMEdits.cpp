/*
 * Filters what enters two line edits in two stages: the key handler drops a refused character
 * before the edit sees it, and the validator then judges the text as a whole. The comment edit
 * stands apart and only recolours its background through the palette.
 */
#include "framelib/ZQMEdits.h"

#include <QKeyEvent>
#include <QPalette>

CZQMCommentEdit::CZQMCommentEdit(QWidget* parent) : QPlainTextEdit(parent) {}

void CZQMCommentEdit::SetBackgroundColor(const QColor& color) {
  m_color = color;
  m_bHasBrush = true;
  QPalette p = palette();
  p.setColor(QPalette::Base, color);
  setPalette(p);
  viewport()->update();
}

QValidator::State CZQMDigitsValidator::validate(QString& text, int&) const {
  // The plain range test also refuses the digits of other scripts, which QChar::isDigit() would
  // let through. Empty text passes.
  for (QChar c : text)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return Invalid;
  return Acceptable;
}

bool CZQMNameValidator::IsRefusedChar(QChar c) {
  static const QString refused = QStringLiteral("\"#%&*/:<>?\\{|}~");
  return refused.contains(c);
}

// Stricter than validate(): an empty text is acceptable while editing but is no usable name here.
bool CZQMNameValidator::IsAcceptableName(const QString& name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
  for (QChar c : name)
    if (IsRefusedChar(c)) return false;
  return true;
}

QValidator::State CZQMNameValidator::validate(QString& text, int&) const {
  for (QChar c : text)
    if (IsRefusedChar(c)) return Invalid;
  // "." and ".." may be on the way to a longer name, but are no name.
  if (text == QLatin1String(".") || text == QLatin1String("..")) return Intermediate;
  return Acceptable;
}

namespace {
bool IsCharacterKey(const QKeyEvent* e) {
  // Keys held with Ctrl, Alt or Meta do not count, so shortcuts such as Ctrl+V still reach the
  // line edit.
  return !e->text().isEmpty() && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}
}  // namespace

CZQMEditCheck::CZQMEditCheck(QWidget* parent) : QLineEdit(parent) { setValidator(new CZQMDigitsValidator(this)); }

void CZQMEditCheck::keyPressEvent(QKeyEvent* e) {
  // Only typed characters other than digits are dropped: Return, Escape,
  // Tab and Backspace keep their work (a dialog's OK and Cancel with them).
  if (IsCharacterKey(e)) {
    const QChar c = e->text().at(0);
    if (c.isPrint() && !(c >= QLatin1Char('0') && c <= QLatin1Char('9'))) return;  // dropped
  }
  QLineEdit::keyPressEvent(e);
}

CZQMExperNameEditCheck::CZQMExperNameEditCheck(QWidget* parent) : QLineEdit(parent) {
  setValidator(new CZQMNameValidator(this));
}

void CZQMExperNameEditCheck::keyPressEvent(QKeyEvent* e) {
  // The refused characters are all printable, so no isPrint() test is needed to spare the control
  // keys.
  if (IsCharacterKey(e) && CZQMNameValidator::IsRefusedChar(e->text().at(0))) return;
  QLineEdit::keyPressEvent(e);
}
