// The session-file update on its own thread: the worker's body, and the
// main frame's thread that runs it (one at a time, joined before the next).
#pragma once

#include "experiments/ZQM_ExperimentList.h"
#include "platform/Thread.h"

class QObject;

// The worker: runs the request's kind on the list's current experiment.
void ExperimentUpdateWorker(ZQM_ExperimentList& list, SessionUpdateRequest request);

class ExperimentUpdateThread {
 public:
  ExperimentUpdateThread() = default;
  ~ExperimentUpdateThread() { Join(); }
  ExperimentUpdateThread(const ExperimentUpdateThread&) = delete;
  ExperimentUpdateThread& operator=(const ExperimentUpdateThread&) = delete;

  // Starts the list's stored request. Refused (false) while an update runs,
  // or when the list has no experiment whose sessions keep files; a worker
  // that has ended is joined first.
  bool Start(ZQM_ExperimentList& list, QObject* progressWindow);
  void Join() { thread_.Join(); }

 private:
  platform::NamedThread thread_;
};
