// Message boxes from code that must not depend on the user interface. The
// GUI installs a hook that shows a QMessageBox; tests install a script that
// records every text and answers in turn. Without a hook the text goes to
// standard error and the default answer is taken.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <mutex>

namespace platform {

// Button sets, icons and answers, with the Windows values so stored or
// compared numbers stay the same.
enum MessageBoxType : unsigned {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40,
};
enum MessageBoxResult : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

using MessageBoxHook = std::function<int(const QString& text, const QString& caption, unsigned type)>;

// Installs the hook (an empty one restores the default); returns the old one.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);
// Shows a message box through the hook. The caption defaults to "Morvexa".
int ShowMessageBox(const QString& text, unsigned type = MB_OK, const QString& caption = QStringLiteral("Morvexa"));
// A warning with an OK button under the caption "Morvexa".
void Warn(const QString& text);
// The answer taken when nobody can be asked: OK, or Yes for a question.
int DefaultAnswer(unsigned type);

// A test script: records each box and answers from a queue (the default
// answer once the queue is empty). Installs itself for its lifetime.
class MessageBoxScript {
 public:
  MessageBoxScript();
  ~MessageBoxScript();
  void Answer(int result);
  QStringList Texts() const;
  QStringList Captions() const;
  QList<unsigned> Types() const;
  int Count() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::deque<int> answers_;
  QStringList texts_;
  QStringList captions_;
  QList<unsigned> types_;
  MessageBoxHook previous_;
};

}  // namespace platform
