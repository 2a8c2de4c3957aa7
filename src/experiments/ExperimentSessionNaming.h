// The current experiment as the recorder's naming sees it, and the working
// session of every source: what the next recording of that source will
// append to the experiment when it ends. The session-values dialog edits
// its own working record, which a named recording takes over.
#pragma once

#include <array>
#include <memory>

#include "experiments/ZQM_ExperimentList.h"
#include "recording/RecordingFileNaming.h"

class ExperimentSessionNaming final : public SessionNamingExperiment {
 public:
  explicit ExperimentSessionNaming(ZQM_ExperimentList& list) : list_(list) {}

  bool HasCurrentExperiment() const override { return list_.GetCurrentExperiment() != nullptr; }
  QString GetFolder() const override;
  int32_t GetNextSessionNumber() const override;
  void SetNextSessionNumber(int32_t n) override;
  // The session-variable definitions of every kind but the comment.
  int32_t GetSessionVariableCount() const override;
  void FillSessionRecord(const SessionRecordFields& fields, bool fromDialog) override;

  // Source k's working session (k 0-7; others get slot 0's).
  ZQM_Trial& WorkingSession(int32_t k) { return working_[Slot(k)]; }
  // The record the session-values dialog fills.
  ZQM_Trial& DialogRecord() { return dialog_; }
  // The end of source k's recording: a copy of its working session becomes
  // the current experiment's newest session of that source and is appended
  // to the files; session 0 becomes current when it is the first. Returns
  // the new session's index, or -1 without a current experiment.
  int32_t AddRecordedSession(int32_t k);

 private:
  static size_t Slot(int32_t k) { return k >= 0 && k < ZQM_ExperimentList::kMaxSources ? size_t(k) : 0; }
  ZQM_ExperimentList& list_;
  std::array<ZQM_Trial, ZQM_ExperimentList::kMaxSources> working_;
  ZQM_Trial dialog_;
};

// The program's, over the main experiment list.
ExperimentSessionNaming& ProgramSessionNaming();
