// The controls of a dialog as the user finds them: by the caption they
// show. A test that presses "OK" presses the button the user sees so named.
#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>

namespace testsupport {

// The child button of `parent` (any depth) whose caption, without its
// mnemonic marks, is `caption`; null when there is none.
template <class Button = QAbstractButton>
Button* ButtonCaptioned(const QWidget* parent, const QString& caption) {
  if (!parent) return nullptr;
  for (Button* b : parent->findChildren<Button*>())
    if (QString(b->text()).remove(QLatin1Char('&')) == caption) return b;
  return nullptr;
}

}  // namespace testsupport
