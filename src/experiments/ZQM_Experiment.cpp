/*
 * Handles the lifetime and deep copying of experiment records, and looks up a session's length in
 * its track file. Descriptors are held through unique pointers, so copying a session clones each
 * one.
 */
#include "experiments/ZQM_Experiment.h"

#include "recording/TrackFileHeader.h"

// Pops from the back because clear() does not promise an order of destruction.
void ClearLastFirst(DescrList& list) {
  while (!list.empty()) list.pop_back();
}

ZQM_Trial::~ZQM_Trial() {
  ClearLastFirst(values);
  ClearLastFirst(commentValues);
}

void ZQM_Trial::AddDefaultSessionComment() {
  auto c = std::make_unique<ZQM_CommentDescr>();
  c->SetName("Session Comment 1");
  commentValues.push_back(std::move(c));
}

void ZQM_Trial::CopyFrom(const ZQM_Trial& other) {
  number = other.number;
  sourceIndex = other.sourceIndex;
  recorded = other.recorded;
  videoFileName = other.videoFileName;
  trackFileName = other.trackFileName;
  arenaFileName = other.arenaFileName;
  calibrationFileName = other.calibrationFileName;
  includedInAnalysis = other.includedInAnalysis;
  CopyValuesFrom(other);
}

void ZQM_Trial::CopyValuesFrom(const ZQM_Trial& other) {
  // Without this, copying a session onto itself would clear the values before they could be
  // cloned.
  if (&other == this) return;
  ClearLastFirst(values);
  ClearLastFirst(commentValues);
  for (const auto& v : other.values) values.push_back(v->Clone());
  for (const auto& v : other.commentValues) commentValues.push_back(v->Clone());
}

void ZQM_Overlay::CopyTo(ZQM_Overlay& other) const {
  other.number = number;
  other.name.Set(name.Str());
  other.comment.Set(comment.Str());
}

ZQM_Experiment::~ZQM_Experiment() {
  ClearLastFirst(descriptors);
  ClearLastFirst(commentDescriptors);
  ClearLastFirst(sessionVariables);
  ClearLastFirst(sessionCommentVariables);
  while (!overlays.empty()) overlays.pop_back();
  while (!sessions.empty()) sessions.pop_back();
}

double ZQM_Experiment::GetSessionDuration(int32_t sessionIndex, const std::string& folder) const {
  // An index outside the list gives the same -1.0 as an unreadable track file, so callers need one
  // test only.
  if (sessionIndex < 0 || size_t(sessionIndex) >= sessions.size()) return -1.0;
  return ReadTrackFileDuration(folder + sessions[size_t(sessionIndex)]->trackFileName);
}
