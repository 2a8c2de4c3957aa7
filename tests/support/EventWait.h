// Waiting for the program's threads from a test's interface thread.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace testsupport {

// Handles the calling thread's pending events; when none are pending, sleeps
// in the event dispatcher until one arrives or `maxWaitMs` has passed. A loop
// that waits for a condition calls this, not processEvents(flags, maxtime),
// which returns at once when nothing is pending and so keeps a whole core
// busy for as long as the test waits: cores the cameras, trackers and
// writers under test (and the other tests run beside it) then lack.
inline void ProcessEventsOrWait(int maxWaitMs = 5) {
  QTimer wake;
  wake.setSingleShot(true);
  wake.start(maxWaitMs > 0 ? maxWaitMs : 0);
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace testsupport
