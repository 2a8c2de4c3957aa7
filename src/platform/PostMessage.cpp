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
  g_posted.fetch_add(1, std::memory_order_release);
  QCoreApplication::postEvent(target, event);
  return true;
}

void SyncWithPosters() { (void)g_posted.load(std::memory_order_acquire); }

bool IsPostedMessage(const QEvent* e) {
  SyncWithPosters();
  return e && e->type() == PostedMessageEvent::EventType();
}

}  // namespace platform
