/*
 * Spreads one tracking mode, one question or one recording command over the slots of the source
 * table. The loops get their bounds from one clamped slot count, and it is zero without a table.
 * Most recording commands pass over slots of type -1, while several queries look only at
 * switched-on slots of the current kind. Pausing, resuming, stopping and requesting a recording
 * hold the engine locks of the sources in use while one clock stamp is taken and handed out. The
 * stamp is also kept here, so the getters return the very value the sources received.
 */
#include "tracking/TrackingModeState.h"

#include "platform/TickClock.h"

#include <mutex>
#include <vector>

namespace {
constexpr int32_t kCameras = TrackingSourceTable::kKindCameras;
constexpr int32_t kFiles = TrackingSourceTable::kKindFiles;
}  // namespace

// Clamps the table's count to 0..kMaxSlots: a count of 12 gives 8 and a count of -1 gives 0.
// Without a table the result is 0, which lets loop bodies use sources_ without a null test of
// their own.
int32_t TrackingModeState::SlotCount() const {
  if (sources_ == nullptr)
    return 0;
  const int32_t n = sources_->GetSourceCount();
  return n < 0 ? 0 : (n > TrackingSourceTable::kMaxSlots ? TrackingSourceTable::kMaxSlots : n);
}

// The range test uses kMaxSlots and not the current count, so an index from outside is checked
// before it reaches the table. Callers must expect null for an empty slot as well as for a bad
// index.
TrackingSource* TrackingModeState::Source(int32_t slot) const {
  if (sources_ == nullptr || slot < 0 || slot >= TrackingSourceTable::kMaxSlots)
    return nullptr;
  return sources_->GetSource(slot);
}

TrackingSource* TrackingModeState::TypedSource(int32_t slot) const {
  TrackingSource* s = Source(slot);
  return s != nullptr && s->GetSourceType() != -1 ? s : nullptr;
}

// ---- mode ----

void TrackingModeState::SetTrackingMode(int32_t mode) {
  // The value is stored before the range test, so a mode outside kModeNone to kModeExtendedMarkers
  // is still what GetTrackingMode returns, but no source is told of it.
  trackingMode = mode;
  if (mode < kModeNone || mode > kModeExtendedMarkers)
    return;
  for (int32_t slot = 0; slot < SlotCount(); ++slot) {
    TrackingSource* s = Source(slot);
    if (s == nullptr)
      continue;
    // Clearing needs a slot in use and a display window; handing the cleared images to the display
    // also needs this slot's own video view. Without the view the images are cleared but not
    // shown.
    const bool clear = s->GetSourceType() != -1 && sources_->IsDisplayWindowCreated();
    const bool refresh = clear && sources_->IsVideoViewCreated(slot);
    {
      // The mode change and the matching reset happen under one hold of the lock, so code that
      // takes this lock cannot meet the new mode together with tracking state left from the old
      // one.
      platform::CSLock guard(s->GetEngineLock());
      s->SetTrackingMode(mode);
      switch (mode) {
        case kModeWholeBody:
          s->ResetBodyTracking();
          break;
        case kModeLeds:
          s->UpdateLedColorModel();
          s->ResetLedTracking();
          break;
        case kModeMarkers:
        case kModeExtendedMarkers:
          s->ResetMarkerTracking();
          break;
        default:
          break;
      }
      // Events are no longer judged as in the old mode; none keeps its
      // output line active.
      s->ResetEventsAndLines();
      // Under the engine's lock for every mode: the camera's frame thread
      // rebuilds the track images the clearing writes.
      if (clear) {
        s->ClearTracks(refresh);
        s->ClearOverlay(refresh);
      }
    }
  }
}

// Sets the flag here and on every source present, including those of type -1. SetArmedFlag changes
// only the flag of this object.
void TrackingModeState::SetArmedForRemoteControl(bool armed) {
  armedForRemoteControl = armed;
  for (int32_t slot = 0; slot < SlotCount(); ++slot)
    if (TrackingSource* s = Source(slot))
      s->SetArmedForRemoteControl(armed);
}

// ---- queries ----

bool TrackingModeState::AllSwitchedOnRecording(int32_t kind) const {
  // The callers have already ruled out a missing table. A kind that is not started counts as not
  // recording, but a started kind with no switched-on source gives true, since nothing contradicts
  // it.
  if (!sources_->IsKindStarted(kind))
    return false;
  for (int32_t slot = 0; slot < SlotCount(); ++slot) {
    TrackingSource* s = Source(slot);
    if (s != nullptr && sources_->IsSlotSwitchedOn(kind, slot) && !s->IsRecordingActive())
      return false;
  }
  return true;
}

// True is also the answer when there is nothing to ask: no table, or a kind that is neither
// cameras nor files. IsSourceSettingsLocked relies on this and reports locked in those cases.
bool TrackingModeState::AreAllSourcesRecording() const {
  if (sources_ == nullptr)
    return true;
  const int32_t kind = sources_->GetSourceKind();
  return IsCamerasOrFiles(kind) ? AllSwitchedOnRecording(kind) : true;
}

bool TrackingModeState::IsAnySourceRecording() const { return ::IsAnySourceRecording(sources_); }

bool IsAnySourceRecording(const TrackingSourceTable* sources) {
  if (sources == nullptr)
    return false;
  const int32_t kind = sources->GetSourceKind();
  if ((kind != kCameras && kind != kFiles) || !sources->IsKindStarted(kind))
    return false;
  // The count is limited in the loop condition because SlotCount belongs to the class; a negative
  // count simply runs no pass.
  const int32_t count = sources->GetSourceCount();
  for (int32_t slot = 0; slot < count && slot < TrackingSourceTable::kMaxSlots; ++slot) {
    TrackingSource* s = sources->GetSource(slot);
    if (s != nullptr && sources->IsSlotSwitchedOn(kind, slot) && s->IsRecordingActive())
      return true;
  }
  return false;
}

// Slot `index` itself is left out, so a source can ask about the others while it is recording.
// HasEngine is tested before the recording state, and a source without an engine counts as idle.
bool TrackingModeState::AreOtherSourcesIdle(int32_t index) const {
  if (sources_ == nullptr)
    return true;
  const int32_t kind = sources_->GetSourceKind();
  if (!IsCamerasOrFiles(kind) || !sources_->IsKindStarted(kind))
    return true;
  for (int32_t slot = 0; slot < SlotCount(); ++slot) {
    if (slot == index || !sources_->IsSlotSwitchedOn(kind, slot))
      continue;
    TrackingSource* s = Source(slot);
    if (s != nullptr && s->HasEngine() && s->IsRecordingActive())
      return false;
  }
  return true;
}

// Only a camera table can give false; with files, or with no table, the answer is true.
bool TrackingModeState::AreAllCamerasRecording() const {
  if (sources_ == nullptr || sources_->GetSourceKind() != kCameras)
    return true;
  return AllSwitchedOnRecording(kCameras);
}

bool TrackingModeState::IsSourceRecording(int32_t index) const {
  if (sources_ == nullptr)
    return false;
  const int32_t kind = sources_->GetSourceKind();
  if (!IsCamerasOrFiles(kind) || !sources_->IsSlotSwitchedOn(kind, index))
    return false;
  TrackingSource* s = Source(index);
  return s != nullptr && s->IsRecordingActive();
}

// Looks at every slot in use, whether switched on or not, so one unpaused source gives false even
// if it is switched off. With no slot in use the result is true.
bool TrackingModeState::AreAllSourcesPaused() const {
  for (int32_t slot = 0; slot < SlotCount(); ++slot) {
    TrackingSource* s = TypedSource(slot);
    if (s != nullptr && !s->IsRecordingPaused())
      return false;
  }
  return true;
}

bool TrackingModeState::IsAnySourcePaused() const {
  if (sources_ == nullptr)
    return false;
  const int32_t kind = sources_->GetSourceKind();
  if (!IsCamerasOrFiles(kind) || !sources_->IsKindStarted(kind))
    return false;
  for (int32_t slot = 0; slot < SlotCount(); ++slot) {
    TrackingSource* s = Source(slot);
    if (s != nullptr && sources_->IsSlotSwitchedOn(kind, slot) && s->IsRecordingPaused())
      return true;
  }
  return false;
}

// Armed means here that the recording files are open (IsRecording), not the remote-control flag.
// The order of the tests settles the special cases: files give false, no kind gives true, and
// cameras that are not started give false.
bool TrackingModeState::AreAllCamerasArmed() const {
  if (sources_ == nullptr)
    return true;
  const int32_t kind = sources_->GetSourceKind();
  if (kind == kFiles)
    return false;
  if (kind != kCameras)
    return true;
  if (!sources_->IsKindStarted(kCameras))
    return false;
  for (int32_t slot = 0; slot < SlotCount(); ++slot) {
    TrackingSource* s = TypedSource(slot);
    if (s != nullptr && sources_->IsSlotSwitchedOn(kCameras, slot) && !s->IsRecording())
      return false;
  }
  return true;
}

// Uses the same meaning of armed as AreAllCamerasArmed, but anything that rules out a running
// camera table gives false.
bool TrackingModeState::IsAnyCameraArmed() const {
  if (sources_ == nullptr || sources_->GetSourceKind() != kCameras || !sources_->IsKindStarted(kCameras))
    return false;
  for (int32_t slot = 0; slot < TrackingSourceTable::kMaxSlots; ++slot) {
    TrackingSource* s = TypedSource(slot);
    if (s != nullptr && sources_->IsSlotSwitchedOn(kCameras, slot) && s->IsRecording())
      return true;
  }
  return false;
}

// Asks each source for its own remote-control flag and not the flag kept in this object, so the
// two can differ after SetArmedFlag.
bool TrackingModeState::AreNoSourcesArmed() const {
  for (int32_t slot = 0; slot < SlotCount(); ++slot) {
    TrackingSource* s = Source(slot);
    if (s != nullptr && s->IsArmedForRemoteControl())
      return false;
  }
  return true;
}

bool TrackingModeState::IsClockDetectedOnAllSources() const {
  if (sources_ == nullptr)
    return true;
  const int32_t kind = sources_->GetSourceKind();
  if (kind == kCameras) {
    for (int32_t slot = 0; slot < SlotCount(); ++slot) {
      TrackingSource* s = Source(slot);
      if (s != nullptr && sources_->IsSlotSwitchedOn(kCameras, slot) && !s->IsClockDetected())
        return false;
    }
    return true;
  }
  // A file source can only fail the test once its video is loaded; switched-on slots without a
  // video are passed over. With no file source open the clock counts as detected.
  if (kind == kFiles && sources_->IsAnyFileSourceOpen()) {
    for (int32_t slot = 0; slot < SlotCount(); ++slot) {
      TrackingSource* s = Source(slot);
      if (s != nullptr && sources_->IsSlotSwitchedOn(kFiles, slot) && s->IsVideoFileLoaded() &&
          !s->IsClockDetected())
        return false;
    }
  }
  return true;
}

// Any single reason locks the settings: everything recording, armed for remote control, a file
// source that is missing or not in retrack mode, or no current experiment. With two switched-on
// cameras of which one records, the first test fails and the later ones decide.
bool TrackingModeState::IsSourceSettingsLocked(int32_t index) const {
  if (AreAllSourcesRecording() || armedForRemoteControl)
    return true;
  if (sources_ != nullptr && sources_->GetSourceKind() == kFiles) {
    TrackingSource* s = Source(index);
    if (s == nullptr || !s->IsRetrackAviMode())
      return true;
  }
  return sources_ == nullptr || sources_->GetCurrentExperimentIndex() < 0;
}

// ---- per-source values ----

QString TrackingModeState::GetRecordingFolder(int32_t index) const {
  TrackingSource* s = Source(index);
  return s != nullptr ? s->GetRecordingFolder() : QString();
}
QString TrackingModeState::GetTemporaryAviPath(int32_t index) const {
  TrackingSource* s = Source(index);
  return s != nullptr ? s->GetTemporaryAviPath() : QString();
}
QString TrackingModeState::GetTemporaryDvtPath(int32_t index) const {
  TrackingSource* s = Source(index);
  return s != nullptr ? s->GetTemporaryDvtPath() : QString();
}
QString TrackingModeState::GetAviDisplayName(int32_t index) const {
  TrackingSource* s = Source(index);
  return s != nullptr ? s->GetAviDisplayName() : QString();
}
QString TrackingModeState::GetDvtDisplayName(int32_t index) const {
  TrackingSource* s = Source(index);
  return s != nullptr ? s->GetDvtDisplayName() : QString();
}

// Unlike the path and name getters, this one also treats a slot of type -1 as empty and returns 0.
double TrackingModeState::GetSourceFreeDiskSpace(int32_t index) const {
  TrackingSource* s = TypedSource(index);
  return s != nullptr ? s->GetFreeDiskSpace() : 0.0;
}

// The first slot in order that is recording or out of sync supplies the value; later slots are not
// compared. 0 means that no slot qualified.
double TrackingModeState::GetRecordingFreeDiskSpace() const {
  for (int32_t slot = 0; slot < SlotCount(); ++slot) {
    TrackingSource* s = TypedSource(slot);
    if (s != nullptr && (s->IsRecordingActive() || s->GetOutOfSync()))
      return s->GetFreeDiskSpace();
  }
  return 0.0;
}

// A recording live camera decides at once, the first in slot order, even if a file source has run
// longer. Only without one are the file sources compared: 12.0 and 30.5 give 30.5.
double TrackingModeState::GetLongestRecordedTime() const {
  for (int32_t slot = 0; slot < SlotCount(); ++slot) {
    TrackingSource* s = TypedSource(slot);
    if (s != nullptr && s->IsLiveCamera() && s->IsRecordingActive())
      return s->GetRecordedTime();
  }
  double longest = 0.0;
  for (int32_t slot = 0; slot < SlotCount(); ++slot) {
    TrackingSource* s = TypedSource(slot);
    if (s != nullptr && !s->IsLiveCamera() && s->IsRecordingActive() && s->GetRecordedTime() > longest)
      longest = s->GetRecordedTime();
  }
  return longest;
}

double TrackingModeState::GetShortestRemainingTime() const {
  int32_t count = 0;
  double shortest = 0.0;
  for (int32_t slot = 0; slot < SlotCount(); ++slot) {
    TrackingSource* s = TypedSource(slot);
    if (s == nullptr || !s->IsRecordingActive())
      continue;
    const double remaining = s->GetRemainingTime();
    // The count test lets the first active source set the value; otherwise the initial 0.0 would
    // stay the smallest.
    if (count == 0 || remaining < shortest)
      shortest = remaining;
    count++;
  }
  // The smallest remaining time is divided by the number of active sources: 600 and 900 on two
  // sources give 600 / 2 = 300. The count test also prevents a division by zero when none is
  // active.
  return count > 0 ? shortest / double(count) : 0.0;
}

double TrackingModeState::GetTotalRecordedBytes() const {
  // Summed as an integer so that adding the file sizes stays exact; only the total is converted.
  int64_t total = 0;
  for (int32_t slot = 0; slot < SlotCount(); ++slot)
    if (TrackingSource* s = TypedSource(slot))
      total += s->GetAviFileSize();
  return double(total);
}

// ---- all-source operations ----

// Every engine in use is held while the one stamp is taken and handed
// out: no frame thread is inside a frame then, so no source can have gone
// past the stamped frame before it has the stamp. Frames taken meanwhile
// wait in their drivers and meet the stamp when they are processed.
void TrackingModeState::WithAllSourcesHeld(const std::function<void(int64_t)>& command) {
  // The locks are taken in ascending slot order, so two calls of this method cannot block each
  // other. They are held until `held` goes out of scope, after `command` has returned or thrown.
  std::vector<std::unique_lock<platform::CriticalSection>> held;
  for (int32_t slot = 0; slot < SlotCount(); ++slot)
    if (TrackingSource* s = TypedSource(slot)) held.emplace_back(s->GetEngineLock());
  command(platform::PerfCounter());
}

void TrackingModeState::StartAllSources() {
  // One clock reading serves all sources, so their recordings count from the same value.
  startTime = platform::PerfCounter();
  for (int32_t slot = 0; slot < SlotCount(); ++slot)
    if (TrackingSource* s = TypedSource(slot))
      s->StartRecordingAt(startTime);
}

void TrackingModeState::PauseAllSources() {
  WithAllSourcesHeld([this](int64_t stamp) {
    pauseTime = stamp;
    for (int32_t slot = 0; slot < SlotCount(); ++slot)
      if (TrackingSource* s = TypedSource(slot))
        s->PauseRecordingAt(pauseTime);
  });
}

void TrackingModeState::ResumeAllSources() {
  WithAllSourcesHeld([this](int64_t stamp) {
    resumeTime = stamp;
    for (int32_t slot = 0; slot < SlotCount(); ++slot)
      if (TrackingSource* s = TypedSource(slot))
        s->ResumeRecordingAt(resumeTime);
  });
}

void TrackingModeState::StopAllSources() {
  WithAllSourcesHeld([this](int64_t stamp) {
    stopTime = stamp;
    for (int32_t slot = 0; slot < SlotCount(); ++slot)
      if (TrackingSource* s = TypedSource(slot))
        s->StopRecordingAt(stopTime);
  });
  // Runs after the engine locks are released. Only live cameras that are switched on have a row to
  // set back, and without a table the loop makes no pass.
  for (int32_t slot = 0; slot < SlotCount(); ++slot) {
    TrackingSource* s = TypedSource(slot);
    if (s != nullptr && s->IsLiveCamera() && sources_->IsSlotSwitchedOn(kCameras, slot))
      sources_->SetSyncOutputRow(slot, 0, 9);
  }
}

void TrackingModeState::RequestRecordingOnAllSources() {
  // The recording starts with the frames taken from now on: its files are
  // open on every source by this time.
  WithAllSourcesHeld([this](int64_t stamp) {
    startTime = stamp;
    for (int32_t slot = 0; slot < SlotCount(); ++slot)
      if (TrackingSource* s = TypedSource(slot))
        s->RequestRecording(startTime);
  });
  // The null test is needed here because the table's lock is taken before the loop. The engine
  // locks are already released, so the two kinds of lock are not nested in this method.
  if (sources_ != nullptr) {
    platform::CSLock guard(sources_->GetSyncOutputLock());
    for (int32_t slot = 0; slot < SlotCount(); ++slot) {
      TrackingSource* s = TypedSource(slot);
      if (s != nullptr && s->IsLiveCamera() && sources_->IsSlotSwitchedOn(kCameras, slot))
        sources_->SetSyncOutputRow(slot, 1, 0);
    }
  }
  // Preparation comes last, after each source has its start stamp, and runs without the engine
  // locks taken above.
  for (int32_t slot = 0; slot < SlotCount(); ++slot)
    if (TrackingSource* s = TypedSource(slot))
      s->PrepareRecording();
}

// Takes no stamp and leaves the stored start and stop times as they are.
void TrackingModeState::AbortAllRecordings() {
  for (int32_t slot = 0; slot < SlotCount(); ++slot)
    if (TrackingSource* s = TypedSource(slot))
      s->AbortRecording();
}

void TrackingModeState::CloseAllSourceFiles() {
  for (int32_t slot = 0; slot < SlotCount(); ++slot)
    if (TrackingSource* s = TypedSource(slot))
      s->CloseRecordingFiles();
}

void TrackingModeState::UpdateFreeDiskSpace() {
  for (int32_t slot = 0; slot < SlotCount(); ++slot)
    if (TrackingSource* s = TypedSource(slot))
      s->UpdateFreeDiskSpace();
}
