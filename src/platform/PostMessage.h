// Window messages between threads: a value-carrying Qt event posted to a
// QObject, dispatched by its receiver by message number. WM_USER + n keeps
// its number so the program's message table reads as before.
#pragma once

#include <QEvent>
#include <QObject>
#include <cstdint>
#include <functional>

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
// customEvent by checking IsPostedMessage(event).
bool PostMessage(QObject* target, int msg, intptr_t wParam, intptr_t lParam);

// Posts an event of the caller's making to target's thread (the toolkit
// takes it); safe from any thread. False (the event deleted) when there is
// no target.
bool PostEvent(QObject* target, QEvent* event);

// Everything a thread did before its PostMessage or PostEvent happens before
// what the caller does next. The toolkit's queue hands a posted event over
// under a lock of its own that ThreadSanitizer does not always see; a
// receiver calls this before it reads an event (or what the poster wrote)
// that may come from another thread, so that the hand-over is also one of
// our own: a release by every poster, an acquire by the receiver.
void SyncWithPosters();

// Whether `e` is a posted window message; a receiver's first look at an
// event that may come from another thread (it syncs with the posters).
bool IsPostedMessage(const QEvent* e);

// An object whose thread runs the calls posted to it with PostCall (in
// posting order, by its event loop).
class CallReceiver : public QObject {
 public:
  using QObject::QObject;
  bool event(QEvent* e) override;
};

// Posts `call` to run on the receiver's thread; safe from any thread. The
// call (and what it holds) is made before the post, so that everything the
// poster did before happens before the call runs, as with PostEvent. False
// (nothing runs) when there is no receiver.
bool PostCall(CallReceiver* receiver, std::function<void()> call);

}  // namespace platform
