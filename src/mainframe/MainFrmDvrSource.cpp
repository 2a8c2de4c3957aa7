// CMainFrame: the per-source items of the DVR menu (a source's own start,
// countdown, pause and stop) and the file-mode transport (record while the
// files play, playback, pause, stop).
#include <QDir>
#include <mutex>
#include <vector>

#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "display/ui/CVideoEditView.h"
#include "engine/SourceEngine.h"
#include "experiments/ZQM_ExperimentList.h"
#include "framelib/ZQMStatusPanes.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmDvrState.h"
#include "mainframe/MainFrmSyncSources.h"
#include "platform/MessageBox.h"
#include "platform/TickClock.h"
#include "recording/SourceRecorder.h"
#include "settings/RecordingStartStopConditions.h"
#include "sync/IoBoard.h"
#include "tracking/TrackingModeState.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace {
// The logs are UTF-8 throughout.
QByteArray Utf8Of(const QString& s) { return s.toUtf8(); }
bool IsActiveCamera(int slot) {
  return slot >= 0 && slot < kMaxSourceSlots && g_SourceMode.load() == ZQM_VIDEO_SRC_CAMERAS &&
         g_CameraSwitches[slot].load() != 0;
}
}  // namespace

// ---- per source ----

void CMainFrame::OnDvrSourceRecord(int slot) {
  if (slot < 0 || slot >= kSourceSlots) return;
  if (IsVideoViewOpen(slot) && m_dvr->polygonInProgress && m_dvr->polygonInProgress(slot)) {
    DvrBox(QStringLiteral("C905 Can not start recording before arena definition is finished"), true);
    return;
  }
  if (IsWizardRunning()) {
    DvrBox(QStringLiteral("C915 Can not start recording until Wizard is exited."), true);
    return;
  }
  switch (GetRecordingStartStopConditions().startMode) {
    case 0: StartSourceRecording(slot, true); break;
    case 1:
      StartSourceRecording(slot, false);
      if (m_dvr->sourceNamesReady[size_t(slot)]) SetSourceDelayedStart(slot, true);
      break;
    default: break;
  }
}

void CMainFrame::StartSourceRecording(int slot, bool startNow) {
  SourceEngine* e = EngineOf(slot);
  if (!e) return;
  // The folder is checked before anything is named or added.
  const QString folder = GetTrackingState()->GetRecordingFolder(0);
  if (folder.isEmpty() || !QDir(folder).exists()) {
    DvrBox(QStringLiteral("C911 Recording folder doesn't exist. Please choose another one."), true);
    return;
  }
  e->SetRecorderNotifyWindow(this);
  if (!CheckFirstSourceVolume()) return;
  if (!CheckFirstSourceStartSpace()) {
    LogRecordingEvent(slot, "C162", "Can not start recording \"%s\" due to low disk space.");
    DvrBox(QStringLiteral("C162 Can not start recording due to low disk space."), true);
    return;
  }
  if (IsActiveCamera(slot) && IsVideoViewOpen(slot)) m_dvr->deselectArenaShape(slot);
  m_dvr->dropSceneSelection(slot);
  {
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    e->SetSavedFillAllContours(e->GetFillAllContours());
  }
  if (e->IsRecordingActive()) return;
  m_dvr->sourceNamesReady[size_t(slot)] = NameRecordingFiles(slot);
  if (!m_dvr->sourceNamesReady[size_t(slot)]) return;
  const bool standalone = m_sync->setup.control == RecordingControl::Standalone;
  if (standalone && GetRecordingStartStopConditions().startMode == 0) AddSessionForSourceRecording(slot);
  if (e->GetCompression() == 1) {
    CopySettingsToRecording(slot);
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    e->BuildFrameDataHeader();
  }
  const bool started = startNow && StartArmedSourceRecording(slot);
  ResetSourceEventStates(slot);
  GetTrackingState()->UpdateFreeDiskSpace();
  if (started) {
    ZQM_REPORT("C134", "%s of disk space remaining",
               Utf8Of(FormatByteSize(GetTrackingState()->GetSourceFreeDiskSpace(slot))).constData());
    LogRecordingEvent(slot, "C141", standalone ? "Recording \"%s\" started" : "Recording \"%s\" started locally");
  } else if (!startNow) {
    LogRecordingEvent(slot, "C224", "Waiting to start recording \"%s\"");
  }
}

bool CMainFrame::StartArmedSourceRecording(int slot) {
  SourceEngine* e = EngineOf(slot);
  if (!e) return false;
  const QString folder = GetTrackingState()->GetRecordingFolder(0);
  if (folder.isEmpty() || !QDir(folder).exists()) {
    DvrBox(QStringLiteral("C911 Recording folder doesn't exist. Please choose another one."), true);
    return false;
  }
  if (m_pDvrPane) {
    m_pDvrPane->SetText(QString());
    m_pDvrPane->show();
    m_bDvrStatusShown = true;
  }
  RefreshSourcePanes(slot);
  e->SetRecorderNotifyWindow(this);
  int32_t result = SourceRecorder::kNoWriterThread;
  // The last recording's files are finalised before new ones open; that
  // wait is not made under the engine lock, which would stop the frames.
  if (auto* rec = dynamic_cast<SourceRecorder*>(e->GetRecorder())) rec->WaitWriterIdle();
  {
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    // A session's track file declares the objects it holds.
    if (e->IsTimedOutputMode()) e->FillRecordedObjectsHeader();
    if (ISourceRecorder* r = e->GetRecorder()) {
      r->SetLocalControl(true);
      result = r->Arm();
    }
  }
  if (!IsActiveCamera(slot)) return false;
  if (result != SourceRecorder::kOpened) {
    // This source's files did not open: nothing of it is kept.
    const RecordingFileNames& n = e->GetRecordingSettings().names;
    const QString name = e->GetOutputAvi() ? n.temporaryAviName : n.temporaryDvtName;
    {
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      e->CloseRecordingFiles();
    }
    ZQM_REPORT("C168", "Can not start recording \"%s\": the file could not be created.", Utf8Of(name).constData());
    DvrBox(QStringLiteral("C168 Can not start recording \"%1\": the file could not be created.").arg(name), true);
    return false;
  }
  {
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    e->SetRecordingAllSources(false);
    // The frames from now on: taken under the engine lock, no frame of
    // this source is being processed.
    e->RequestRecordingStartAt(platform::PerfCounter());
  }
  const int card = m_sync->setup.ioCardMode;
  if (m_sync->setup.control == RecordingControl::Linked && card == 2) SetSyncOutputRecording(slot, true, 9);
  if (m_sync->setup.control == RecordingControl::Standalone) RefreshIdleSourceItemStates(slot);
  return true;
}

// Under Standalone with sessions, the other sources that do not record show
// the items a camera's sessions allow.
void CMainFrame::RefreshIdleSourceItemStates(int slot) {
  if (!MainExperimentList().CurrentExperimentHasSessions()) return;
  for (int i = 0; i < kSourceSlots; ++i)
    if (SourceEngine* f = EngineOf(i); i != slot && f && !f->IsRecordingActive()) RefreshSourceItemStates(i);
}

void CMainFrame::SetSourceDelayedStart(int slot, bool on) {
  if (slot < 0 || slot >= kSourceSlots) return;
  const RecordingStartStopConditions& c = GetRecordingStartStopConditions();
  SetStartDelay(c.startDelay);
  if (on) {
    StartSourceCountdown(slot);
  } else {
    KillFrameTimer(FrameTimer::kSourceCountdown + slot);
    m_sourceCountdown[size_t(slot)] = 0;
    m_sourceCountdownRunning[size_t(slot)] = false;
  }
  if (SourceEngine* e = EngineOf(slot); e && IsActiveCamera(slot)) {
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    e->SetRecordingAllSources(false);
    e->SetStartCountdownVisible(on);
    e->SetStartCountdownSeconds(int32_t(c.startDelay));
  }
}

void CMainFrame::ToggleSourcePause(int slot) {
  SourceEngine* e = EngineOf(slot);
  if (!e || !e->GetRecorder()) return;
  if (e->IsRecordingPaused()) {
    LogRecordingEvent(slot, "C144", "Recording \"%s\" resumed locally");
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    e->ResumeRecordingAtStamp(platform::PerfCounter());
  } else {
    LogRecordingEvent(slot, "C143", "Recording \"%s\" paused locally");
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    e->PauseRecordingAtStamp(platform::PerfCounter());
  }
}

void CMainFrame::StopSourceRecording(int slot) {
  if (slot < 0 || slot >= kSourceSlots) return;
  StopSourceRecorder(slot);
  if (g_SourceMode.load() != ZQM_VIDEO_SRC_CAMERAS) return;
  if (m_sourceCountdownRunning[size_t(slot)]) SetSourceDelayedStart(slot, false);
  if (IsActiveCamera(slot) && EngineOf(slot)) {
    const SyncSetup& setup = m_sync->setup;
    const bool card01 = setup.control == RecordingControl::Linked && (setup.ioCardMode == 0 || setup.ioCardMode == 1);
    LogRecordingStopped(slot, "C142",
                        card01 ? "Recording \"%s\" stopped locally (%d dropped frame(s), %d MQU)"
                               : "Recording \"%s\" stopped (%d dropped frame(s), %d MQU)");
  }
}

void CMainFrame::StopSourceRecorder(int slot) {
  SourceEngine* e = EngineOf(slot);
  if (!e) return;
  {
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    e->StopRecording();
  }
  for (int i = 0; i < kSourceSlots; ++i)
    if (SourceEngine* f = EngineOf(i)) {
      std::lock_guard<platform::CriticalSection> guard(f->EngineLock());
      f->CancelZoneSequenceEvents();
    }
  // Without a card (card mode 3) there is no sync output to drive.
  const SyncSetup& setup = m_sync->setup;
  const bool outputs = setup.control == RecordingControl::Standalone || setup.ioCardMode == 2;
  if (outputs && IsActiveCamera(slot)) SetSyncOutputRecording(slot, false, 0);
  TrackingModeState& t = *GetTrackingState();
  if (t.IsArmedForRemoteControl()) return;
  CloseUnstartedRecordings();
  if (t.AreOtherSourcesIdle(slot)) {
    if (m_pDvrPane) {
      m_pDvrPane->hide();
      m_bDvrStatusShown = false;
    }
    m_dvr->localRecording = false;
    for (int i = 0; i < kSourceSlots; ++i)
      if (SourceEngine* f = EngineOf(i)) {
        std::lock_guard<platform::CriticalSection> guard(f->EngineLock());
        f->SetRecordingAllSources(false);
      }
  }
  if (g_SourceMode.load() == ZQM_VIDEO_SRC_FILES && !IsFirstFileSourceRetracking()) return;
  UnlockSourcePanes(slot);
  if (setup.control == RecordingControl::Standalone) RefreshIdleSourceItemStates(slot);
}

// ---- file mode ----

void CMainFrame::OnDvrFileRecord() {
  if (!NoDrawingOrWizard()) return;
  if (IsAnyFileSourceAtEnd()) {
    DvrBox(QStringLiteral("C160 End of File. Can not start recording"));
    return;
  }
  m_mediaTimer1.Stop();
  if (!MayRecordNow()) return;  // the playback timer stays stopped
  // Every file source starts again from a fresh tracker and an empty track.
  for (int i = 0; i < kSourceSlots; ++i) {
    SourceEngine* e = EngineOf(i);
    if (!e || !g_FileSwitches[i].load() || !e->IsVideoFileLoaded()) continue;
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    e->UpdatePlaybackRate();
    e->ResetTrackerOfMode();
    e->ClearTracks(IsVideoViewOpen(i));
    e->SetFilePlaybackState(3);
  }
  m_dvr->namesReady = false;
  StartRecordingLocally(true);
  if (!m_dvr->namesReady) return;  // the playback timer stays stopped
  if (m_dvr->enablePlaybackControls) m_dvr->enablePlaybackControls(false);
  FilePlaybackClock::SetState(FilePlaybackClock::kPlayingWhileRecording);
  m_mediaTimer1.Start();
}

void CMainFrame::OnDvrFilePlayback() {
  m_mediaTimer1.Stop();
  // Played to its end, playback stands on the last frame of the longest
  // file with every file at its end: it starts again from the first frame.
  // A file left at its end on its own cannot be played.
  const bool playedToEnd = IsPlaybackAtItsEnd();
  if (!playedToEnd && IsAnyFileSourceAtEnd()) {
    platform::ShowMessageBox(QStringLiteral("C161 End of File. Can not start playing"),
                             platform::MB_OK | platform::MB_ICONWARNING);
    return;
  }
  ZQM_REPORT("C118", "Play file started");
  for (int i = 0; i < kSourceSlots; ++i) {
    SourceEngine* e = EngineOf(i);
    if (!e) continue;
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    if (playedToEnd || e->GetFileFrameCount() == int32_t(FilePlaybackClock::GetPosition())) {
      if (g_pVideoEditView) g_pVideoEditView->ShowFrameNumber(0);
      FilePlaybackClock::Reset();
      e->SetPlaybackFrame(0);
      e->SetLastFileFrameIndex(-1);
      e->SetSequentialFileRead(false);
    }
    if (e->IsVideoFileLoaded()) e->UpdatePlaybackRate();
    e->SetFilePlaybackState(0);
  }
  FilePlaybackClock::SetState(FilePlaybackClock::kPlaying);
  if (g_pVideoEditView) g_pVideoEditView->UpdatePlaybackState();
  m_mediaTimer1.Start();
}

void CMainFrame::OnDvrFilePause() {
  for (int i = 0; i < kSourceSlots; ++i)
    if (SourceEngine* e = EngineOf(i)) {
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      e->SetFilePlaybackState(2);
    }
  FilePlaybackClock::SetState(FilePlaybackClock::kPaused);
  if (g_SourceMode.load() != ZQM_VIDEO_SRC_FILES) return;
  const int first = GetFirstActiveFileSource();
  SourceEngine* f = EngineOf(first);
  if (!f || !f->IsVideoFileLoaded()) return;
  const int32_t position = int32_t(FilePlaybackClock::GetPosition());
  // Every file source shows the paused frame, and so does the 3-D view;
  // the sources' locks are held until all of them are there.
  std::vector<std::unique_lock<platform::CriticalSection>> held;
  for (int i = 0; i < kSourceSlots; ++i) {
    SourceEngine* e = EngineOf(i);
    if (!e || !g_FileSwitches[i].load() || !e->IsVideoFileLoaded()) continue;
    held.emplace_back(e->EngineLock());
    e->SetPlaybackFrame(position);
    e->SetSequentialFileRead(false);
    e->AdvanceFilePlayback();
  }
  ShowPlaybackFrame(position);
}

void CMainFrame::OnDvrFileStop() {
  if (GetTrackingState()->AreAllSourcesRecording() && GetTrackingState()->IsAnySourceRecording()) {
    StopAllRecordings();
  } else {
    for (int i = 0; i < kSourceSlots; ++i)
      if (SourceEngine* e = EngineOf(i)) {
        std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
        e->SetSequentialFileRead(false);
        e->SetFilePlaybackState(1);
      }
    FilePlaybackClock::SetState(FilePlaybackClock::kStopped);
    // A recording still waiting for its first played frame, or whose first
    // frame is being played right now, would wait for a frame that no longer
    // comes: it ends with the playback.
    if (IsAnySourceRecording()) StopAllRecordings();
  }
  // No event stays active past the playback: each ends with its line back at
  // rest, and the next Playback begins every event afresh. The zone
  // sequences in progress are cancelled first, while they still are in
  // progress: the event statistics hear that each was broken off.
  for (int i = 0; i < kSourceSlots; ++i) {
    SourceEngine* e = EngineOf(i);
    if (!e || !g_FileSwitches[i].load()) continue;
    {
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      e->CancelZoneSequenceEvents();
      e->EndAllEventOccurrences();
    }
    ResetSourceEventStates(i);
  }
  // The files stand at the frame the playback stopped on.
  SeekPlayback(FilePlaybackClock::GetPosition());
  if (m_dvr->enablePlaybackControls) m_dvr->enablePlaybackControls(true);
}
