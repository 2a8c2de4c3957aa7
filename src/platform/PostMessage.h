// Window messages between threads: a value-carrying Qt event posted to a
// QObject, dispatched by its receiver by message number. WM_USER + n keeps
// its number so the program's message table reads as before.
#pragma once

#include <QEvent>
#include <QObject>
#include <cstdint>

namespace platform {

constexpr int WM_USER = 0x0400;

class PostedMessageEvent : public QEvent {
 public:
  PostedMessageEvent(int msg, intptr_t wParam, intptr_t lParam)
      : QEvent(EventType()), msg_(msg), wParam_(wParam), lParam_(lParam) {}
  static QEvent::Type EventType();
  int Message() const { return msg_; }
  intptr_t WParam() const { return wParam_; }
  intptr_t LParam() const { return lParam_; }

 private:
  int msg_;
  intptr_t wParam_;
  intptr_t lParam_;
};

// Posts the message to target's thread; safe from any thread. False when
// there is no target. The receiver handles it in QObject::event or
// customEvent by checking PostedMessageEvent::EventType().
bool PostMessage(QObject* target, int msg, intptr_t wParam, intptr_t lParam);

}  // namespace platform
