// The source table as the application-wide tracking state sees it: every
// slot's source and engine of the program's table, the source mode, the
// video views and the I/O card's sync-output rows. The main frame installs
// it once its sources exist, so that the tracking mode and the questions
// over all sources reach the real engines.
#include "engine/SourceEngine.h"
#include "experiments/ZQM_ExperimentList.h"
#include "mainframe/MainFrm.h"
#include "sync/DioCard.h"
#include "sync/IoCardLock.h"
#include "tracking/TrackingModeState.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace {

class EngineTrackingSource final : public TrackingSource {
 public:
  explicit EngineTrackingSource(int slot) : slot_(slot) {}
  VideoSource* Source() const { return g_pVideoSources[slot_].load(); }
  SourceEngine* Engine() const {
    VideoSource* s = Source();
    return s ? dynamic_cast<SourceEngine*>(s->GetEngine()) : nullptr;
  }

  int32_t GetSourceType() const override { return Source() ? Source()->GetSourceType() : -1; }
  bool IsLiveCamera() const override { return GetSourceType() == 1; }
  bool HasEngine() const override { return Engine() != nullptr; }
  platform::CriticalSection& GetEngineLock() override { return Engine()->EngineLock(); }
  bool IsRecordingActive() const override { return Engine()->IsRecordingActive(); }
  bool IsRecordingPaused() const override { return Engine()->IsRecordingPaused(); }
  bool IsRecording() const override { return Engine()->IsRecording(); }
  bool IsArmedForRemoteControl() const override { return Engine()->IsArmed(); }
  void SetArmedForRemoteControl(bool armed) override { Engine()->SetArmedFlag(armed); }
  bool IsClockDetected() const override { return true; }
  bool IsRetrackAviMode() const override { return Engine()->IsRetrackAviMode(); }
  bool IsVideoFileLoaded() const override { return Engine()->IsVideoFileLoaded(); }
  bool GetOutOfSync() const override { return false; }
  void SetTrackingMode(int32_t mode) override { Engine()->SetTrackingMode(mode); }
  void ResetBodyTracking() override { Engine()->ResetBodyTracking(); }
  void UpdateLedColorModel() override { Engine()->UpdateLedColorModel(); }
  void ResetLedTracking() override { Engine()->ResetLedTracking(); }
  void ResetMarkerTracking() override { Engine()->ResetMarkerTracking(); }
  void ClearTracks(bool refreshView) override { Engine()->ClearTracks(refreshView); }
  void ClearOverlay(bool refreshView) override { Engine()->ClearOverlay(refreshView); }
  QString GetRecordingFolder() const override { return Engine()->GetRecordingFolder(); }
  QString GetTemporaryAviPath() const override { return Engine()->GetTemporaryAviPath(); }
  QString GetTemporaryDvtPath() const override { return Engine()->GetTemporaryDvtPath(); }
  QString GetAviDisplayName() const override { return Engine()->GetTemporaryAviFileName(); }
  QString GetDvtDisplayName() const override { return Engine()->GetTemporaryDvtFileName(); }
  double GetFreeDiskSpace() const override { return double(Engine()->GetFreeDiskSpace()); }
  double GetRecordedTime() const override { return Engine()->GetRecordingElapsed(); }
  double GetRemainingTime() const override { return Engine()->GetRecordingDuration() - Engine()->GetRecordingElapsed(); }
  int64_t GetAviFileSize() const override { return 0; }
  // The engine records from its own request; the stamps of a start, pause
  // and resume are kept by the tracking state and the link.
  void StartRecordingAt(int64_t) override { Engine()->SetRecordingRequest(true); }
  void PauseRecordingAt(int64_t) override {}
  void ResumeRecordingAt(int64_t) override {}
  void StopRecordingAt(int64_t stamp) override { Engine()->StopRecordingAt(stamp); }
  void RequestRecording() override { Engine()->SetRecordingRequest(true); }
  void PrepareRecording() override {}
  void AbortRecording() override { Engine()->CancelRecording(); }
  void CloseRecordingFiles() override { Engine()->CloseRecordingFiles(); }
  void UpdateFreeDiskSpace() override { Engine()->UpdateFreeDiskSpace(); }

 private:
  int slot_;
};

class ProgramTrackingSources final : public TrackingSourceTable {
 public:
  ProgramTrackingSources() {
    for (int i = 0; i < kMaxSlots; ++i) slots_[size_t(i)] = std::make_unique<EngineTrackingSource>(i);
  }
  int32_t GetSourceCount() const override { return std::clamp(g_NumSourceSlots, 0, int(kMaxSlots)); }
  int32_t GetSourceKind() const override { return g_SourceMode.load(); }
  bool IsKindStarted(int32_t kind) const override { return kind == g_SourceMode.load() && !IsSourceTableEmpty(); }
  bool IsSlotSwitchedOn(int32_t kind, int32_t slot) const override {
    if (slot < 0 || slot >= kMaxSlots) return false;
    return kind == kKindCameras ? g_CameraSwitches[slot].load() != 0 : g_FileSwitches[slot].load() != 0;
  }
  TrackingSource* GetSource(int32_t slot) const override {
    if (slot < 0 || slot >= kMaxSlots) return nullptr;
    EngineTrackingSource* s = slots_[size_t(slot)].get();
    return s->Engine() ? s : nullptr;
  }
  bool IsAnyFileSourceOpen() const override { return ::IsAnyFileSourceOpen(); }
  bool IsDisplayWindowCreated() const override {
    for (int i = 0; i < kMaxSlots; ++i)
      if (IsVideoViewCreated(i)) return true;
    return false;
  }
  bool IsVideoViewCreated(int32_t slot) const override {
    VideoSource* s = slot >= 0 && slot < kMaxSlots ? g_pVideoSources[slot].load() : nullptr;
    return s && s->HasView();
  }
  int32_t GetCurrentExperimentIndex() const override { return MainExperimentList().GetCurrentExperimentIndex(); }
  platform::CriticalSection& GetSyncOutputLock() override { return GetIoCardLock(); }
  void SetSyncOutputRow(int32_t slot, int32_t flag, int32_t framesBetweenPulses) override {
    GetDioCard().EditRow(slot, [&](SyncOutputRow& r) {
      r.recording = flag != 0;
      r.frameCounter = framesBetweenPulses;
    });
  }

 private:
  std::array<std::unique_ptr<EngineTrackingSource>, kMaxSlots> slots_;
};

}  // namespace

void CMainFrame::InstallTrackingSources() {
  static ProgramTrackingSources sources;
  if (TrackingModeState* t = GetTrackingState()) t->SetSourceTable(&sources);
}
