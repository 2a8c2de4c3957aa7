/*
 * Connects the recorder to the current experiment. When a recording is named, its details fill the
 * working session of its source; when it ends, a copy of that session joins the experiment and is
 * written to its files. Without a current experiment the getters return neutral defaults and
 * nothing is added.
 */
#include "experiments/ExperimentSessionNaming.h"

QString ExperimentSessionNaming::GetFolder() const {
  const ZQM_Experiment* e = list_.GetCurrentExperiment();
  return e ? QString::fromStdString(list_.ExperimentFolder(*e)) : QString();
}

int32_t ExperimentSessionNaming::GetNextSessionNumber() const {
  const ZQM_Experiment* e = list_.GetCurrentExperiment();
  return e ? e->nextFileNumber : 1;
}

void ExperimentSessionNaming::SetNextSessionNumber(int32_t n) {
  if (ZQM_Experiment* e = list_.GetCurrentExperiment()) e->nextFileNumber = n;
}

int32_t ExperimentSessionNaming::GetSessionVariableCount() const {
  const ZQM_Experiment* e = list_.GetCurrentExperiment();
  return e ? int32_t(e->sessionVariables.size()) : 0;
}

// Overwrites the slot's date, names and values. The values come from the dialog record or, without
// a dialog, are cleared and given a default comment, so nothing typed for an earlier recording
// carries over.
void ExperimentSessionNaming::FillSessionRecord(const SessionRecordFields& f, bool fromDialog) {
  ZQM_Trial& s = WorkingSession(f.slot);
  s.sourceIndex = uint16_t(Slot(f.slot));
  RecordDateTime& d = s.recorded;
  d.year = uint16_t(f.dateTime[0]);
  d.month = uint16_t(f.dateTime[1]);
  d.day = uint16_t(f.dateTime[2]);
  d.dayOfWeek = uint16_t(f.dateTime[3]);
  d.hour = uint16_t(f.dateTime[4]);
  d.minute = uint16_t(f.dateTime[5]);
  d.second = uint16_t(f.dateTime[6]);
  // Latin-1, as the records store their texts.
  s.videoFileName = f.aviName.toLatin1().toStdString();
  s.trackFileName = f.trackName.toLatin1().toStdString();
  s.arenaFileName = f.arenaName.toLatin1().toStdString();
  s.calibrationFileName = f.calibrationName.toLatin1().toStdString();
  s.includedInAnalysis = 1;
  if (fromDialog) {
    s.CopyValuesFrom(dialog_);
  } else {
    ClearLastFirst(s.values);
    ClearLastFirst(s.commentValues);
    s.AddDefaultSessionComment();
  }
}

int32_t ExperimentSessionNaming::AddRecordedSession(int32_t k) {
  ZQM_Experiment* e = list_.GetCurrentExperiment();
  if (!e) return -1;
  const size_t slot = Slot(k);
  const int32_t index = int32_t(e->sessions.size());
  // Must be set before AddSessionToFiles, which finds the new session through this entry.
  e->newestSessionPerSource[slot] = index;
  auto s = std::make_unique<ZQM_Trial>();
  s->CopyFrom(working_[slot]);
  // Provisional: AddSessionToFiles replaces it with one more than the highest number in the index,
  // once both files have been read.
  s->number = index;
  {
    // The session-file update walks the sessions on its own thread.
    platform::CSLock l(list_.GetLock());
    e->sessions.push_back(std::move(s));
  }
  if (index == 0 && list_.GetCurrentSessionIndex() < 0) list_.SetCurrentSessionIndex(0);
  list_.AddSessionToFiles(int32_t(slot));
  return index;
}

ExperimentSessionNaming& ProgramSessionNaming() {
  static ExperimentSessionNaming naming(MainExperimentList());
  return naming;
}
