/*
 * Runs the session-file update on a below-normal priority thread. Start joins an ended worker,
 * reserves the update, then gives the thread its own copy of the request.
 */
#include "experiments/ExperimentUpdateWorker.h"

void ExperimentUpdateWorker(ZQM_ExperimentList& list, SessionUpdateRequest request) {
  list.RunSessionUpdate(request);
}

bool ExperimentUpdateThread::Start(ZQM_ExperimentList& list, QObject* progressWindow) {
  if (list.IsUpdateRunning()) return false;
  thread_.Join();
  if (!list.StartSessionUpdate(progressWindow)) return false;
  const SessionUpdateRequest request = list.GetSessionUpdateRequest();
  if (!thread_.Start("ExperUpdate", [&list, request](platform::NamedThread&) { ExperimentUpdateWorker(list, request); },
                     platform::ThreadPriority::BelowNormal)) {
    // No thread: end the update at once so the panes are released.
    list.RunSessionUpdate({-1, -1, -1});
    return false;
  }
  return true;
}
