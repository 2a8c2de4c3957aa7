/*
 * Wraps numbered messages and function calls in Qt events and queues them to the receiver's
 * thread. PostMessage and PostCall both go through PostEvent, which raises a shared counter before
 * queuing; receivers load that counter before they read the event.
 */
#include "platform/PostMessage.h"

#include <QCoreApplication>
#include <atomic>
#include <cstdint>

namespace platform {

namespace {
// Every post is a release on this counter and every receiver's look an
// acquire: the order the toolkit's queue lock gives, made by our own code.
std::atomic<uint64_t> g_posted{0};
}  // namespace

QEvent::Type PostedMessageEvent::EventType() {
  static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
  return type;
}

bool PostMessage(QObject* target, int msg, intptr_t wParam, intptr_t lParam) {
  if (!target) return false;
  return PostEvent(target, new PostedMessageEvent(msg, wParam, lParam));
}

bool PostEvent(QObject* target, QEvent* event) {
  if (!target) {
    delete event;
    return false;
  }
  // Must come before postEvent: the receiver may handle the event before postEvent returns.
  g_posted.fetch_add(1, std::memory_order_release);
  QCoreApplication::postEvent(target, event);
  return true;
}

// Each increment continues the release sequence, so one load also synchronizes with the posters
// counted before the value it sees.
void SyncWithPosters() { (void)g_posted.load(std::memory_order_acquire); }

bool IsPostedMessage(const QEvent* e) {
  SyncWithPosters();
  return e && e->type() == PostedMessageEvent::EventType();
}

namespace {

class CallEvent : public QEvent {
 public:
  explicit CallEvent(std::function<void()> call) : QEvent(Type()), call_(std::move(call)) {}
  static QEvent::Type Type() {
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
  }
  void Run() { call_(); }

 private:
  std::function<void()> call_;
};

}  // namespace

bool CallReceiver::event(QEvent* e) {
  SyncWithPosters();
  // The type check is what makes the cast below valid; other events keep QObject's handling.
  if (e->type() != CallEvent::Type()) return QObject::event(e);
  static_cast<CallEvent*>(e)->Run();
  return true;
}

bool PostCall(CallReceiver* receiver, std::function<void()> call) {
  if (!receiver) return false;
  return PostEvent(receiver, new CallEvent(std::move(call)));
}

}  // namespace platform
