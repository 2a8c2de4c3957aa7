/*
 * Sends every message box through one process-wide hook kept behind a mutex; without a hook the
 * text is printed and a default answer returned. MessageBoxScript puts a recording hook there when
 * built and puts the earlier one back when destroyed, so nested scripts must end in reverse order.
 */
#include "platform/MessageBox.h"

#include <cstdio>

namespace platform {

namespace {
std::mutex& HookMutex() {
  static std::mutex m;
  return m;
}
MessageBoxHook& Hook() {
  static MessageBoxHook hook;
  return hook;
}
}  // namespace

int DefaultAnswer(unsigned type) {
  // The low four bits hold the button set and the icon lies above them: MB_YESNO | MB_ICONQUESTION
  // is 0x24, masked to 4, which answers IDYES.
  switch (type & 0xF) {
    case MB_YESNO:
    case MB_YESNOCANCEL: return IDYES;
    default: return IDOK;
  }
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard<std::mutex> lock(HookMutex());
  MessageBoxHook old = std::move(Hook());
  Hook() = std::move(hook);
  return old;
}

int ShowMessageBox(const QString& text, unsigned type, const QString& caption) {
  MessageBoxHook hook;
  {
    std::lock_guard<std::mutex> lock(HookMutex());
    // The hook is copied under the lock but called after its release, so a hook may show another
    // box or replace the hook without deadlocking on this non-recursive mutex.
    hook = Hook();
  }
  if (hook) return hook(text, caption, type);
  std::fprintf(stderr, "%s: %s\n", caption.toLocal8Bit().constData(), text.toLocal8Bit().constData());
  return DefaultAnswer(type);
}

void Warn(const QString& text) { ShowMessageBox(text, MB_OK | MB_ICONWARNING); }

MessageBoxScript::MessageBoxScript() {
  previous_ = SetMessageBoxHook([this](const QString& text, const QString& caption, unsigned type) {
    std::lock_guard<std::mutex> lock(mutex_);
    texts_.append(text);
    captions_.append(caption);
    types_.append(type);
    if (answers_.empty()) return DefaultAnswer(type);
    int a = answers_.front();
    answers_.pop_front();
    return a;
  });
}

MessageBoxScript::~MessageBoxScript() { SetMessageBoxHook(std::move(previous_)); }

void MessageBoxScript::Answer(int result) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_.push_back(result);
}
QStringList MessageBoxScript::Texts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return texts_;
}
QStringList MessageBoxScript::Captions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return captions_;
}
QList<unsigned> MessageBoxScript::Types() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return types_;
}
int MessageBoxScript::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return int(texts_.size());
}
void MessageBoxScript::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  texts_.clear();
  captions_.clear();
  types_.clear();
  answers_.clear();
}

}  // namespace platform
