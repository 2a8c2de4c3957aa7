#include "platform/PostMessage.h"

#include <QCoreApplication>

namespace platform {

QEvent::Type PostedMessageEvent::EventType() {
  static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
  return type;
}

bool PostMessage(QObject* target, int msg, intptr_t wParam, intptr_t lParam) {
  if (!target) return false;
  QCoreApplication::postEvent(target, new PostedMessageEvent(msg, wParam, lParam));
  return true;
}

}  // namespace platform
