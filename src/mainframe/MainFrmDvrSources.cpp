// The program's source table over g_pVideoSources, the engines and their
// recorders.
#include "mainframe/MainFrmDvrSources.h"

#include <algorithm>
#include <mutex>

#include "engine/SourceEngine.h"
#include "experiments/ZQM_ExperimentList.h"
#include "recording/SourceRecorder.h"
#include "sync/IoBoard.h"
#include "sync/IoCardLock.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace {

// Adapter from one slot index to the TrackingSource interface. It keeps no engine pointer: each
// call looks the engine up again, so a Slot outlives its engine, and without one the queries give
// neutral values and the commands do nothing to an engine. The state it carries between calls is
// armResult_, which StartRecordingAt sets, RequestRecording tests and CloseRecordingFiles resets.
class Slot final : public TrackingSource {
 public:
  explicit Slot(int32_t index) : index_(index) {}

  SourceEngine* Engine() const { return EngineOf(index_); }
  // Null without an engine, without a recorder, or when the recorder is not a SourceRecorder, so
  // callers test the result before use.
  SourceRecorder* Recorder() const {
    SourceEngine* e = Engine();
    return e ? dynamic_cast<SourceRecorder*>(e->GetRecorder()) : nullptr;
  }

  int32_t GetSourceType() const override {
    SourceEngine* e = Engine();
    return e ? e->GetSourceType() : -1;
  }
  bool IsLiveCamera() const override { return GetSourceType() == 1; }
  bool HasEngine() const override { return Engine() != nullptr; }
  // A reference has to be returned even without an engine; spare_ then stands in, and holding it
  // excludes no frame processing.
  platform::CriticalSection& GetEngineLock() override { return Engine() ? Engine()->EngineLock() : spare_; }

  bool IsRecordingActive() const override { return Engine() && Engine()->IsRecordingActive(); }
  bool IsRecordingPaused() const override { return Engine() && Engine()->IsRecordingPaused(); }
  bool IsRecording() const override { return Engine() && Engine()->IsRecording(); }
  bool IsArmedForRemoteControl() const override { return Engine() && Engine()->IsArmed(); }
  void SetArmedForRemoteControl(bool armed) override {
    if (SourceEngine* e = Engine()) {
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      e->SetArmed(armed);
    }
  }
  bool IsClockDetected() const override { return Engine() && Engine()->IsClockPresentReported(); }
  bool IsRetrackAviMode() const override { return Engine() && Engine()->IsRetrackAviMode(); }
  bool IsVideoFileLoaded() const override { return Engine() && Engine()->IsVideoFileLoaded(); }
  // Any non-zero level of the record line counts as out of sync.
  bool GetOutOfSync() const override { return Engine() && Engine()->GetRecordLineLevel() != 0; }

  void SetTrackingMode(int32_t mode) override {
    if (SourceEngine* e = Engine()) e->SetTrackingMode(mode);
  }
  void ResetBodyTracking() override {
    if (SourceEngine* e = Engine()) e->ResetBodyTracking();
  }
  void UpdateLedColorModel() override {
    if (SourceEngine* e = Engine()) e->UpdateLedColorModel();
  }
  void ResetLedTracking() override {
    if (SourceEngine* e = Engine()) e->ResetLedTracking();
  }
  void ResetMarkerTracking() override {
    if (SourceEngine* e = Engine()) e->ResetMarkerTracking();
  }
  void ResetEventsAndLines() override {
    if (SourceEngine* e = Engine()) e->ResetEventsAndLines();
  }
  void ClearTracks(bool refreshView) override {
    if (SourceEngine* e = Engine()) e->ClearTracks(refreshView);
  }
  void ClearOverlay(bool refreshView) override {
    if (SourceEngine* e = Engine()) e->ClearOverlay(refreshView);
  }

  QString GetRecordingFolder() const override { return Engine() ? Engine()->GetRecordingFolder() : QString(); }
  QString GetTemporaryAviPath() const override { return Engine() ? Engine()->GetTemporaryAviPath() : QString(); }
  QString GetTemporaryDvtPath() const override { return Engine() ? Engine()->GetTemporaryDvtPath() : QString(); }
  QString GetAviDisplayName() const override { return Engine() ? Engine()->GetAviFileName() : QString(); }
  QString GetDvtDisplayName() const override { return Engine() ? Engine()->GetDvtFileName() : QString(); }
  double GetFreeDiskSpace() const override { return Engine() ? double(Engine()->GetFreeDiskSpace()) : 0.0; }
  // The recorded time without pauses (the frame time runs from the
  // camera's start, not from the recording's).
  double GetRecordedTime() const override {
    SourceRecorder* r = Recorder();
    // A recorder that exists but is not running reads as 0.0, so no duration is reported outside a
    // recording.
    return r && r->IsRunning() ? r->GetDuration() : 0.0;
  }
  // Free space now at the rate written so far: seconds recorded per byte.
  double GetRemainingTime() const override {
    SourceRecorder* r = Recorder();
    if (!r || !r->IsRunning()) return 0.0;
    const double bytes = double(r->GetRing().GetBytesWritten());
    // With 300 MB written in 60 s and 6000 MB free, this gives 6000 * 60 / 300 = 1200 s. Before
    // the first byte is written there is no rate, and 0.0 also avoids the division by zero.
    return bytes > 0.0 ? double(r->GetFreeDiskSpace()) * r->GetDuration() / bytes : 0.0;
  }
  // Unlike the two times above, this does not ask whether the recorder is running.
  int64_t GetAviFileSize() const override {
    SourceRecorder* r = Recorder();
    return r ? int64_t(r->GetRing().GetBytesWritten()) : 0;
  }

  // Armed with the one start stamp: the files open ahead of the start.
  void StartRecordingAt(int64_t) override {
    // The stamp is ignored here: arming only makes the recorder ready, and RequestRecording later
    // hands the engine the frame time to start from.
    SourceEngine* e = Engine();
    if (!e || !e->GetRecorder()) return;
    // The last recording's files are finalised first, without the engine
    // lock, so that the frames go on meanwhile.
    if (SourceRecorder* r = Recorder()) r->WaitWriterIdle();
    // One hold covers both the header and the arming, so the object list is filled in before the
    // recorder is armed.
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    // A session's track file declares the objects it holds.
    if (e->IsTimedOutputMode()) e->FillRecordedObjectsHeader();
    e->GetRecorder()->SetLocalControl(true);
    // The result is kept because the start comes in a later call: 0 lets RequestRecording go on,
    // anything else blocks it.
    armResult_ = e->GetRecorder()->Arm();
  }
  // A camera's pause, resume and stop act on the first frame taken at or
  // after the stamp.
  void PauseRecordingAt(int64_t stamp) override {
    SourceEngine* e = Engine();
    if (!e || !e->GetRecorder()) return;
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    e->PauseRecordingAtStamp(stamp);
  }
  void ResumeRecordingAt(int64_t stamp) override {
    SourceEngine* e = Engine();
    if (!e || !e->GetRecorder()) return;
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    e->ResumeRecordingAtStamp(stamp);
  }
  void StopRecordingAt(int64_t stamp) override {
    SourceEngine* e = Engine();
    // Pause and resume also need a recorder; a stop reaches the engine without one.
    if (!e) return;
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    e->StopRecordingAt(stamp);
  }
  // The armed recording starts on the stamped frame.
  void RequestRecording(int64_t stamp) override {
    SourceEngine* e = Engine();
    // StartRecordingAt must have armed this slot with result 0 first. A source whose arming failed
    // is passed over silently, while the others can still start on the same stamp.
    if (!e || !e->GetRecorder() || armResult_ != 0) return;
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    // The request lets a recording from a file end with the file.
    e->SetRecordingRequest(true);
    // Set under the same lock hold as the request, so code that takes the engine lock never sees
    // the request without its stamp.
    e->RequestRecordingStartAt(stamp);
  }
  void PrepareRecording() override {
    if (SourceEngine* e = Engine()) {
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      e->ResetEventOutputs();
    }
  }
  // Withdraws the request only; armResult_ keeps its value until CloseRecordingFiles or
  // ClearArmResults.
  void AbortRecording() override {
    if (SourceEngine* e = Engine()) {
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      e->CancelRecordingRequest();
    }
  }
  void CloseRecordingFiles() override {
    if (SourceEngine* e = Engine()) {
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      e->CloseRecordingFiles();
    }
    // Outside the engine test on purpose of order: the slot loses its old result even when its
    // engine is already gone.
    armResult_ = ProgramTrackingSources::kNotArmed;
  }
  void UpdateFreeDiskSpace() override {
    if (SourceEngine* e = Engine()) e->UpdateFreeDiskSpace();
  }

  // Public because Table reads and clears it directly.
  int32_t armResult_ = ProgramTrackingSources::kNotArmed;

 private:
  int32_t index_;
  platform::CriticalSection spare_;
};

// Owns one Slot for every possible index and answers the table-wide questions from the program's
// globals at the moment of the call.
class Table final : public ProgramTrackingSources {
 public:
  Table() {
    // All slots exist from construction on, so the other methods index slots_ without a null test.
    for (int32_t i = 0; i < kMaxSlots; ++i) slots_[size_t(i)] = std::make_unique<Slot>(i);
  }
  // Clamped so that a loop up to this count stays inside slots_: a negative count reads as 0, one
  // above kMaxSlots as kMaxSlots.
  int32_t GetSourceCount() const override { return std::clamp(g_NumSourceSlots.load(), 0, int(kMaxSlots)); }
  int32_t GetSourceKind() const override { return g_SourceMode.load(); }
  bool IsKindStarted(int32_t kind) const override { return kind == g_SourceMode.load() && !IsSourceTableEmpty(); }
  // Reads the switch of the kind asked for, whatever the current source mode is; an unknown kind
  // or slot counts as off.
  bool IsSlotSwitchedOn(int32_t kind, int32_t slot) const override {
    if (slot < 0 || slot >= kMaxSlots) return false;
    if (kind == kKindCameras) return g_CameraSwitches[slot].load() != 0;
    if (kind == kKindFiles) return g_FileSwitches[slot].load() != 0;
    return false;
  }
  // The Table keeps ownership of the returned pointer, which stays valid as long as the Table
  // does, even if the engine goes away later.
  TrackingSource* GetSource(int32_t slot) const override {
    if (slot < 0 || slot >= kMaxSlots || !slots_[size_t(slot)]->HasEngine()) return nullptr;
    return slots_[size_t(slot)].get();
  }
  bool IsAnyFileSourceOpen() const override {
    for (int32_t i = 0; i < kMaxSlots; ++i)
      if (g_FileSwitches[i].load() && slots_[size_t(i)]->IsVideoFileLoaded()) return true;
    return false;
  }
  bool IsDisplayWindowCreated() const override {
    for (int32_t i = 0; i < kMaxSlots; ++i)
      if (IsVideoViewCreated(i)) return true;
    return false;
  }
  bool IsVideoViewCreated(int32_t slot) const override {
    // The range test comes before the array access, and the pointer is loaded once so that the
    // null test and HasView use the same source.
    VideoSource* s = slot >= 0 && slot < kMaxSlots ? g_pVideoSources[slot].load() : nullptr;
    return s && s->HasView();
  }
  int32_t GetCurrentExperimentIndex() const override { return MainExperimentList().GetCurrentExperimentIndex(); }
  platform::CriticalSection& GetSyncOutputLock() override { return GetIoCardLock(); }
  void SetSyncOutputRow(int32_t slot, int32_t flag, int32_t frames) override {
    SetSyncOutputRecording(slot, flag != 0, frames);
  }
  // Reads the slot directly, not through GetSource, so the result can still be read when the
  // engine is gone.
  int32_t GetArmResult(int32_t slot) const override {
    return slot >= 0 && slot < kMaxSlots ? slots_[size_t(slot)]->armResult_ : kNotArmed;
  }
  // Closes no files. It makes sure that a 0 left from an earlier arming cannot let
  // RequestRecording start a source that was not armed again.
  void ClearArmResults() override {
    for (auto& s : slots_) s->armResult_ = kNotArmed;
  }

 private:
  std::array<std::unique_ptr<Slot>, kMaxSlots> slots_;
};

}  // namespace

// The caller owns the table; arm results belong to each table and are not shared between two of
// them.
std::unique_ptr<ProgramTrackingSources> MakeProgramTrackingSources() { return std::make_unique<Table>(); }
