// CMainFrame: the answers to the recorders' and engines' reports (WM_USER+1),
// the two logging helpers of every recording message, the renaming of the
// temporary files at the end of a remotely named recording, and the DVR
// status and progress texts of the status bar.
#include <QFile>
#include <QFileInfo>
#include <QStatusBar>
#include <mutex>
#include <vector>

#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "engine/Calib3DBridge.h"
#include "engine/SourceEngine.h"
#include "events/ZQM_EventGlobal.h"
#include "framelib/ZQMStatusPanes.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmDvrProgress.h"
#include "mainframe/MainFrmDvrState.h"
#include "mainframe/MainFrmSyncSources.h"
#include "platform/FileSteps.h"
#include "platform/MessageBox.h"
#include "recording/SourceRecorder.h"
#include "settings/RecordingStartStopConditions.h"
#include "tracking/TrackingModeState.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace {

// The logs are UTF-8 throughout.
QByteArray Utf8Bytes(const QString& s) { return s.toUtf8(); }

// The tries of a rename that failed (every 100 ms, about 2 s).
constexpr int kRenameTries = 20;

// Through the program's file steps, like every other step of a recording's files.
bool RenameRecordingFile(const QString& from, const QString& to) {
  // FileRename reports success with 0. The names are turned into the file system's own encoding,
  // not the UTF-8 used for the logs.
  return platform::FileRename(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString()) == 0;
}


void Box(const QString& text) { platform::ShowMessageBox(text, platform::MB_OK | platform::MB_ICONWARNING); }

}  // namespace

// ---- logging ----

void CMainFrame::LogRecordingEvent(int slot, const char* code, const char* format) {
  // The start mode decides what is logged. In mode 0 a source gives one line, for its open AVI or
  // else its open DVT. In mode 1 it gives one line for each selected output, open or not. In any
  // other mode nothing is logged. With both outputs open that makes one line in mode 0 and two in
  // mode 1.
  const int mode = GetRecordingStartStopConditions().startMode;
  auto one = [&](int i) {
    SourceEngine* e = EngineOf(i);
    // A slot without an engine or with source type -1 has nothing to log.
    if (!e || e->GetSourceType() == -1) return;
    QString name;
    if (mode == 0) {
      if (e->IsAviFileOpen())
        name = e->GetAviFileName();
      else if (e->IsDvtFileOpen())
        name = e->GetDvtFileName();
      else
        return;
      ZQM_REPORT(code, format, Utf8Bytes(name).constData());
    } else if (mode == 1) {
      if (e->GetOutputAvi()) ZQM_REPORT(code, format, Utf8Bytes(e->GetAviFileName()).constData());
      if (e->GetOutputDvt()) ZQM_REPORT(code, format, Utf8Bytes(e->GetDvtFileName()).constData());
    }
  };
  // A negative slot stands for all sources, and one past the last slot is ignored.
  if (slot >= 0) {
    if (slot < kSourceSlots) one(slot);
    return;
  }
  for (int i = 0; i < g_NumSourceSlots && i < kSourceSlots; ++i) one(i);
}

// Goes by the outputs selected and not by the open files, since the files may be closed by the
// time the end is logged. A source with neither output logs nothing. The format must take the
// name, the dropped frames and the MQU count, in this order.
void CMainFrame::LogRecordingStopped(int slot, const char* code, const char* format) {
  SourceEngine* e = EngineOf(slot);
  if (!e) return;
  QString name;
  if (e->GetOutputAvi())
    name = e->GetAviFileName();
  else if (e->GetOutputDvt())
    name = e->GetDvtFileName();
  else
    return;
  ZQM_REPORT(code, format, Utf8Bytes(name).constData(), int(e->GetDroppedFrameCount()), int(e->GetMquCount()));
}

// ---- the reports ----

void CMainFrame::OnRecorderStatus(intptr_t wParam, intptr_t lParam) {
  // A signed 32-bit code: -1 arrives as 0xFFFFFFFF.
  const int32_t code = int32_t(uint32_t(uintptr_t(wParam) & 0xFFFFFFFFu));
  // lParam carries the source slot. It is checked before use, because it indexes arrays throughout
  // the code below.
  const bool inRange = lParam >= 0 && lParam < kSourceSlots;
  const int s = inRange ? int(lParam) : -1;
  // This report concerns the file numbering and no source, so it is answered before the slot is
  // required to be valid.
  if (code == 6) {
    ZQM_REPORT("C167", "Date has changed since the last file was recorded. The file number reset to 001.");
    return;
  }
  if (!inRange) return;
  NoteRecorderStatusInJournal(s, code);
  // Codes -1, 0, 2 and 11 report a recording that has ended, and finish with OnRecorderEnded.
  // Codes 3, 4 and 5 report a start that was refused: they stop and disarm, but have no ended
  // recording to finish.
  switch (code) {
    case -1:
      // Unlike a full disk or a write error, this end does not stop and disarm the other sources.
      LogRecordingStopped(s, "C158",
                          "Recording \"%s\" stopped since file size on on FAT32 drive cannot exceed 4GB (%d dropped "
                          "frame(s), %d MQU)");
      Box(QStringLiteral("C158 Can't create AVI files more than 4GB on FAT32 drive. \n Please consult the manual "
                         "about changing the external hard drive format to NTFS."));
      OnRecorderEnded(s);
      return;
    case 0:
      // The stop is worked through first, which may already open the next recording's files, and
      // OnRecorderEnded comes last. While the program is closing, the recording lock is not
      // released.
      OnRecorderStopped(s);
      if (!m_dvr->closeAfterStop) FollowRecordingLock(false);
      if (GetStatusBar()) GetStatusBar()->update();
      OnRecorderEnded(s);
      return;
    case 1: OnRecorderStarted(s); return;
    case 2:
      // Logged before everything is stopped, while the name and the counts are still those of the
      // recording that ended. The box follows the stop, so recording does not go on while it waits
      // for an answer.
      LogRecordingStopped(s, "C159", "Recording \"%s\" stopped due to low disk space (%d dropped frame(s), %d MQU)");
      StopAndDisarmAll();
      Box(QStringLiteral("C159 Recording stopped due to low disk space."));
      OnRecorderEnded(s);
      return;
    case 11:
      // Same order as for the full disk: log, stop and disarm, box, end.
      LogRecordingStopped(s, "C170",
                          "Recording \"%s\" stopped: the file could not be written (%d dropped frame(s), %d MQU)");
      StopAndDisarmAll();
      Box(QStringLiteral("C170 Recording stopped: the file could not be written."));
      OnRecorderEnded(s);
      return;
    case 3:
      ZORV_LOG("C967", "Can not start recording since disk information cannot be retrieved");
      StopAndDisarmAll();
      Box(QStringLiteral("C967 Can not start recording since disk information cannot be retrieved."));
      return;
    case 4: {
      const char* text =
          "Can not start recording. File number cannot exceed 999. Delete or rename video (*.AVI and *.DVT) files in "
          "the recording folder and try again.";
      ZORV_LOG("C968", "%s", text);
      StopAndDisarmAll();
      Box(QStringLiteral("C968 ") + QString::fromLatin1(text));
      return;
    }
    case 5:
      ZORV_LOG("C969", "Can not start recording due to low disk space.");
      StopAndDisarmAll();
      Box(QStringLiteral("C969 Can not start recording due to low disk space."));
      return;
    case 7:
      // A recording started for all sources ends for all of them; one started for a single source
      // ends alone.
      if (m_dvr->localRecording)
        OnDvrStop();
      else
        StopSourceRecording(s);
      return;
    case 8: {
      // With stopMode 2 an existing event stops all sources, while an index outside the list does
      // nothing: with three events, stopInput 3 is ignored. In the other stop modes only the
      // reporting source stops.
      const RecordingStartStopConditions& c = GetRecordingStartStopConditions();
      const ZQM_EventRegistry& r = GetEventRegistry();
      // An index past the end of the list names no event.
      if (c.stopMode == 2 && c.stopInput >= 0 && c.stopInput < r.GetInputEventCount())
        OnDvrStop();
      else if (c.stopMode != 2)
        StopSourceRecording(s);
      return;
    }
    case 9: {
      // Answers the start of an armed Standalone recording. The names and settings were made ready
      // in advance, so sessions, event states and the start itself are what is left to do.
      if (m_sync->setup.control != RecordingControl::Standalone) return;
      TrackingModeState& t = *GetTrackingState();
      AddSessionsForRecording();
      // The prepared recording is being used up now. Clearing the flag lets OnRecorderStopped
      // prepare another one when this one ends.
      m_dvr->nextRecordingPrepared = false;
      t.UpdateFreeDiskSpace();
      ZQM_REPORT("C134", "%s of disk space remaining", Utf8Bytes(FormatByteSize(t.GetSourceFreeDiskSpace(0))).constData());
      LogRecordingEvent(-1, "C141", "Recording \"%s\" started");
      ResetAllEventStates();
      ShowRecordingPanes(true);
      // Must be set before the next call, since StartArmedRecordings returns without recording
      // when it is clear under Standalone control.
      m_dvr->localRecording = true;
      StartArmedRecordings();
      return;
    }
    case 10: OnTrackFileClosed(s); return;
    default: return;
  }
}

void CMainFrame::ShowRecordingPanes(bool started) {
  // The queue and motion panes are used below without a test of their own, so they have to exist
  // whenever the progress pane does.
  if (!m_pProgressPane) return;
  const bool armed = GetTrackingState()->IsArmedForRemoteControl();
  // In the compact layout the progress and motion panes are hidden at the start and at the end
  // alike. The queue pane is hidden at the end and left as it is at the start.
  if (m_bLayoutShrunk) {
    m_pProgressPane->hide();
    if (!started) m_pQueuePane->hide();
    m_pMotionPane->hide();
    UpdateStatusPaneWidths(m_bDvrStatusShown);
    return;
  }
  m_pProgressPane->setVisible(started);
  m_pQueuePane->setVisible(started);
  // The motion pane takes the place of the recording panes while nothing records, and stays away
  // while the program is armed.
  m_pMotionPane->setVisible(!started && !armed);
  if (m_pDvrPane && started) {
    m_pDvrPane->SetText(QString());
    m_pDvrPane->show();
    m_bDvrStatusShown = true;
  }
  UpdateStatusPaneWidths(m_bDvrStatusShown);
}

// Logs the start where the record line caused it, resets the event states and shows the recording
// panes. How far the reset goes depends on control and card mode, because with several sources
// this method runs once for each.
void CMainFrame::OnRecorderStarted(int s) {
  const SyncSetup& setup = m_sync->setup;
  const bool standalone = setup.control == RecordingControl::Standalone;
  const bool card01 = !standalone && (setup.ioCardMode == 0 || setup.ioCardMode == 1);
  TrackingModeState& t = *GetTrackingState();
  SourceEngine* e = EngineOf(s);
  if (!card01 && m_dvr->localRecording) {
    // A locally started recording was logged by the command already. This message is for an armed
    // engine whose record line is up.
    if (e && e->IsArmed() && e->GetRecordLineLevel() != 0) {
      t.UpdateFreeDiskSpace();
      ZQM_REPORT("C134", "%s of disk space remaining",
                 Utf8Bytes(FormatByteSize(t.GetRecordingFreeDiskSpace())).constData());
      LogRecordingEvent(s, "C185", "Standalone recording \"%s\" started");
    }
    ResetSourceEventStates(s);
  } else {
    // The standalone message applies to card mode 0 when armed with the record line up and the
    // acquisition program not running as a process.
    if (setup.ioCardMode == 0 && !standalone && t.IsArmedForRemoteControl() && e && e->GetRecordLineLevel() != 0 &&
        !m_sync->isProcessRunning(QStringLiteral("Quenlith.exe"))) {
      ZQM_REPORT("C134", "%s of disk space remaining",
                 Utf8Bytes(FormatByteSize(t.GetRecordingFreeDiskSpace())).constData());
      LogRecordingEvent(s, "C185", "Standalone recording \"%s\" started");
    }
    if (!standalone && setup.ioCardMode == 0) {
      // With card mode 0 the sources share one full reset, made at the report of the highest slot
      // in use. With slots 0, 1 and 3 on, the reports of 0 and 1 reset nothing and that of 3
      // resets all.
      int last = -1;
      for (int i = 0; i < kSourceSlots; ++i)
        if (IsSlotOnInMode(i)) last = i;
      if (s == last) ResetAllEventStates();
    } else if (!card01 && !standalone) {
      // Reached under Linked control with neither card mode 0 nor 1. With card mode 1 nothing is
      // reset here.
      ResetSourceEventStates(s);
    }
  }
  ShowRecordingPanes(true);
  FollowRecordingLock(true);
}

// Takes one of three ways: Linked with card mode 0 or 1 renames the files and prepares the next
// remote recording; Standalone while armed prepares the next one once all sources are idle; the
// rest closes up. In each the ended recording must be dealt with before new names are given, as
// those replace the old ones.
void CMainFrame::OnRecorderStopped(int s) {
  const SyncSetup& setup = m_sync->setup;
  const bool standalone = setup.control == RecordingControl::Standalone;
  const bool card01 = !standalone && (setup.ioCardMode == 0 || setup.ioCardMode == 1);
  TrackingModeState& t = *GetTrackingState();
  const bool files = g_SourceMode.load() == ZQM_VIDEO_SRC_FILES;
  SourceEngine* e = EngineOf(s);
  if (m_dvr->closeAfterStop) return;  // the close completes when every source has ended
  // Stopped and disarmed while it ran (a lost clock, a full disk). Under
  // Standalone its engine leaves the arming now that the recording is over,
  // so that no input event starts another while nothing shows armed; an
  // engine armed for the acquisition system stays so (its recorder is not:
  // nothing starts), following the lines for the next Arm.
  const bool endedDisarmed = m_sync->endsDisarmed[size_t(s)];
  // The mark counts for one stop only, so it is cleared as soon as it has been read.
  m_sync->endsDisarmed[size_t(s)] = false;
  if (endedDisarmed && m_sync->setup.control == RecordingControl::Standalone)
    m_sync->sources->SetArmedForConditions(s, false);
  if (card01) {
    ShowRecordingPanes(false);
    // Read before a lost clock or video signal may clear the arming just below. The recording that
    // ended is still logged and its 3-D file ended by this value, while the later test asks for
    // the state again.
    const bool armed = t.IsArmedForRemoteControl();
    if (armed) {
      if (t.IsClockLost() || t.IsVideoSignalLost()) {
        t.CloseAllSourceFiles();
        m_sync->armedForRemote = false;
        t.SetArmedFlag(false);
      }
      // A record line at 0 shows that the acquisition system ended the recording; with the line
      // still up the message would be untrue.
      if (e && e->GetRecordLineLevel() == 0)
        LogRecordingStopped(s, "C140",
                            "Recording \"%s\" stopped by Zorvan HVQS system (%d dropped frame(s), %d MQU)");
      // The DV3 file must be closed before RenameTemporaryFiles runs, which takes over only a
      // closed one.
      EndRecording3D();
    }
    if (files) {
      bool anyPlaying = false;
      // State 1 is the stopped state that StopFilePlaybackOf sets, so any other value counts as
      // still playing.
      for (int i = 0; i < kSourceSlots; ++i)
        if (SourceEngine* f = EngineOf(i); f && IsSlotOnInMode(i) && f->GetFilePlaybackState() != 1) anyPlaying = true;
      if (anyPlaying) {
        StopAllRecordings();
        LogRecordingStopped(s, "C142", "Recording \"%s\" stopped locally (%d dropped frame(s), %d MQU)");
        FilePlaybackClock::SetState(FilePlaybackClock::kStopped);
      }
      StopFilePlaybackOf(s);
    }
    // Asked anew because the loss of the clock or video signal above may have disarmed the program
    // meanwhile.
    if (!t.IsArmedForRemoteControl()) {
      // Stopped and disarmed while it ran (a lost clock, a full disk): the
      // recording still takes the name the acquisition system sent.
      if (endedDisarmed) {
        // The same order as for an armed program: end the 3-D file, rename, and only then clear
        // the marks, since the rename depends on remoteNameReceived.
        EndRecording3D();
        RenameTemporaryFiles(s);
        m_sync->remoteNameReceived[size_t(s)] = false;
        m_sync->remotelyArmed[size_t(s)] = false;
      }
      return;
    }
    // Renaming reads the temporary and final paths from the engine, so it has to happen before
    // NameRecordingFiles gives the next ones.
    RenameTemporaryFiles(s);
    m_sync->remoteNameReceived[size_t(s)] = false;
    m_sync->remotelyArmed[size_t(s)] = false;
    // A file source has no next remote recording to be prepared for.
    if (files) return;
    int cameras = 0;
    for (int i = 0; i < kSourceSlots; ++i) cameras += g_CameraSwitches[i].load() && EngineOf(i) ? 1 : 0;
    // Each camera named for the next recording is armed for it: the next
    // names wait for the last of them to end, so that no camera's files are
    // renamed over while it still writes them.
    std::vector<int> refused;
    if (cameras >= 2) {
      // With cameras 0 and 1 armed, the stop of 0 clears its own mark, finds that of 1 still set
      // and returns. The stop of 1 then finds none set, and both get their next names together.
      for (int i = 0; i < kSourceSlots; ++i)
        if (g_CameraSwitches[i].load() && m_sync->remotelyArmed[size_t(i)]) return;
      if (NameRecordingFiles(-1)) {
        OpenNextRecording3DFile();
        // Every camera's recorder opens its next files, not only one: a
        // camera left without them would never start again.
        for (int i = 0; i < kSourceSlots; ++i)
          if (g_CameraSwitches[i].load() && EngineOf(i)) {
            m_sync->remotelyArmed[size_t(i)] = true;
            // Only failures the recorder has not reported itself are collected; the others have
            // reached the user through their own status.
            if (SourceRecorder::IsUnreportedOpenFailure(PrepareNextRecording(i))) refused.push_back(i);
          }
      }
    } else if (NameRecordingFiles(s)) {
      // With a single camera there is nobody to wait for, so its next names and files follow at
      // once.
      m_sync->remotelyArmed[size_t(s)] = true;
      if (SourceRecorder::IsUnreportedOpenFailure(PrepareNextRecording(s))) refused.push_back(s);
    }
    // A camera that cannot record the next recording: nothing stays armed.
    if (!refused.empty()) RefuseRemoteArm(refused, true);
    return;
  }
  if (standalone && t.IsArmedForRemoteControl()) {
    LogRecordingStopped(s, "C142", "Recording \"%s\" stopped (%d dropped frame(s), %d MQU)");
    // Several sources may report their stop after all have gone idle. The first of these reports
    // prepares the next recording and sets the flag, and the others return here. Status 9 clears
    // the flag when that recording starts.
    if (m_dvr->nextRecordingPrepared || !t.AreOtherSourcesIdle(s)) return;
    m_dvr->nextRecordingPrepared = true;
    ShowRecordingPanes(false);
    int active = 0, first = -1;
    for (int i = 0; i < kSourceSlots; ++i)
      if (IsSlotOnInMode(i) && EngineOf(i)) {
        ++active;
        if (first < 0) first = i;
      }
    m_dvr->namesReady = active > 0 && NameRecordingFiles(active >= 2 ? -1 : first);
    // Without names the next recording cannot be written. The program is armed at this point, so
    // the toggle disarms it.
    if (!m_dvr->namesReady) {
      ToggleConditionsArm();
      return;
    }
    // The settings go in after the naming succeeded and before the wait begins, so the start
    // itself finds them ready.
    PrepareRecordingSettings();
    ResetAllEventStates();
    ZQM_REPORT("C224", "Waiting to start recording");
    return;
  }
  // Card mode 2 (or no card), and standalone while not armed.
  if (t.AreOtherSourcesIdle(s)) ShowRecordingPanes(false);
  // After a lost clock or video signal nothing may stay armed: the files opened in advance are
  // closed and both arming flags are cleared.
  if (!t.AreNoSourcesArmed() && (t.IsClockLost() || t.IsVideoSignalLost())) {
    t.CloseAllSourceFiles();
    m_sync->armedForRemote = false;
    t.SetArmedFlag(false);
  }
  if (files) {
    // The recorder is stopped before the end is logged, and the playback clock and the source
    // follow.
    StopSourceRecorder(s);
    LogRecordingStopped(s, "C142", "Recording \"%s\" stopped (%d dropped frame(s), %d MQU)");
    FilePlaybackClock::SetState(FilePlaybackClock::kStopped);
    StopFilePlaybackOf(s);
  }
  // An engine that stays armed gets new names now, so that its next recording does not take those
  // of the one just ended.
  if (e && e->IsArmed() && !files) NameRecordingFiles(s);
}

// The source's recorder, armed for the acquisition system, ready for its next
// recording: the settings and the per-frame data header go in before the
// files open under the names just given.
int32_t CMainFrame::PrepareNextRecording(int s) {
  // Returns -1 without an engine, and otherwise the recorder's own result, which OnRecorderStopped
  // tests with IsUnreportedOpenFailure.
  SourceEngine* e = EngineOf(s);
  if (!e) return -1;
  // Only compression 1 carries the settings stream and the frame data header.
  // CopySettingsToRecording takes the engine lock itself, so the lock is taken here only after it
  // has returned.
  if (e->GetCompression() == 1) {
    CopySettingsToRecording(s);
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    e->BuildFrameDataHeader();
  }
  // The writer finishes with the ended recording's files first, without the
  // engine lock: the frames go on meanwhile.
  if (ISourceRecorder* r = e->GetRecorder()) r->WaitWriterIdle();
  std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
  return e->ResetRecorderForNextRecording();
}

// A file source whose recording has ended stops playing; the playback
// pane's controls come back.
void CMainFrame::StopFilePlaybackOf(int s) {
  if (SourceEngine* e = EngineOf(s)) {
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    // OnRecorderStopped reads this value as not playing when it looks for file sources still
    // running.
    e->SetFilePlaybackState(1);
    e->SetSequentialFileRead(false);
  }
  if (m_dvr->enablePlaybackControls) m_dvr->enablePlaybackControls(true);
}

// ---- renaming ----

void CMainFrame::RenameTemporaryFiles(int s) {
  // Without a name from the acquisition system the recording keeps the name it was written under.
  // The callers clear the mark after this call.
  if (s < 0 || s >= kSourceSlots || !m_sync->remoteNameReceived[size_t(s)]) return;
  SourceEngine* e = EngineOf(s);
  if (!e) return;
  // One file to rename, with the log codes and texts for both outcomes, so that the loop below
  // treats AVI, DVT and DV3 alike. Files that were not selected as outputs are switched off
  // through the first field.
  struct Pair {
    bool on;
    QString from, to;
    const char *failCode, *failText, *doneCode, *doneText;
  };
  std::vector<Pair> pairs = {
      {e->GetOutputAvi(), e->GetTemporaryAviPath(), e->GetAviPath(), "C182", "Renaming temporary AVI file \"%s\" failed",
       "C181", "Temporary AVI file \"%s\" renamed to \"%s\""},
      {e->GetOutputDvt(), e->GetTemporaryDvtPath(), e->GetDvtPath(), "C184", "Renaming temporary DVT file \"%s\" failed",
       "C183", "Temporary DVT file \"%s\" renamed to \"%s\""}};
  // The recording's DV3 file, once closed, follows its video to the name
  // the acquisition system sent.
  QString dv3, finalDv3;
  // The bridge hands over the DV3 paths only when such files are recorded and one has been closed,
  // which is why EndRecording3D has to come first.
  if (Calib3DBridge* bridge = GetCalibration3D();
      bridge && bridge->RecordsDv3File() && bridge->TakeClosedRecording3DFile(dv3, finalDv3))
    pairs.push_back({true, dv3, finalDv3, "C182", "Renaming temporary DV3 file \"%s\" failed", "C181",
                     "Temporary DV3 file \"%s\" renamed to \"%s\""});
  for (const Pair& p : pairs) {
    // An unselected output or a file that was never written is passed over without a message.
    if (!p.on || p.from.isEmpty() || !QFileInfo::exists(p.from)) continue;
    // Nothing is deleted: a final name already taken keeps the recording
    // under its temporary name, and the message names both.
    if (p.to.isEmpty() || QFileInfo::exists(p.to)) {
      const QByteArray both = Utf8Bytes(p.from + QStringLiteral("\" (\"") + p.to + QStringLiteral("\" exists)"));
      ZQM_REPORT(p.failCode, p.failText, both.constData());
      continue;
    }
    if (RenameRecordingFile(p.from, p.to)) {
      ZQM_REPORT(p.doneCode, p.doneText, Utf8Bytes(p.from).constData(), Utf8Bytes(p.to).constData());
      continue;
    }
    // A rename that fails at first may only be waiting for the file to be let go, so it is queued
    // and not yet reported. The message of failure comes from TryRenames when the tries run out.
    m_dvr->renames.push_back({p.from, p.to, p.failCode, p.failText, p.doneCode, p.doneText, kRenameTries});
  }
  // The timer is left alone if it runs already for an earlier recording's files.
  if (!m_dvr->renames.empty() && !m_dvr->renameTimer.isActive()) m_dvr->renameTimer.start();
}

// Goes through the whole list once per tick. An entry leaves it when the rename succeeds or its
// tries are used up: starting at 20, the twentieth failing tick brings triesLeft to 0 and logs the
// failure.
void CMainFrame::TryRenames() {
  auto& list = m_dvr->renames;
  for (size_t i = 0; i < list.size();) {
    MainFrmDvrState::Rename& r = list[i];
    bool done = false;
    // The final name is looked up at each try, since a file may have taken it since the last one.
    // Such a file is not overwritten; the try counts as failed.
    if (!QFileInfo::exists(r.to) && RenameRecordingFile(r.from, r.to)) {
      ZQM_REPORT(r.doneCode, r.doneText, Utf8Bytes(r.from).constData(), Utf8Bytes(r.to).constData());
      done = true;
    } else if (--r.triesLeft <= 0) {
      ZQM_REPORT(r.failCode, r.failText, Utf8Bytes(r.from).constData());
      done = true;
    }
    // After an erase the next entry moves to index i, so i advances only when the entry stays.
    if (done)
      list.erase(list.begin() + long(i));
    else
      ++i;
  }
  if (list.empty()) m_dvr->renameTimer.stop();
}

// ---- status texts ----

void CMainFrame::ShowDvrStatusPane(bool shown) {
  // Clears the text whichever way the pane is switched, so an old message does not come back with
  // it. Callers set a new text after this call.
  if (!m_pDvrPane) return;
  m_pDvrPane->SetText(QString());
  m_pDvrPane->setVisible(shown);
  m_bDvrStatusShown = shown;
  UpdateStatusPaneWidths(shown);
}

void CMainFrame::ShowDvrStatusText(const QString& text) {
  if (!m_pDvrPane) return;
  ShowDvrStatusPane(true);
  // The status refresh leaves it while nothing records or waits armed.
  m_dvr->stopTextHeld = true;
  // Set after ShowDvrStatusPane, which empties the pane.
  m_pDvrPane->SetText(text);
  m_pDvrPane->update();
}

void CMainFrame::RefreshDvrStatus() {
  if (!m_pDvrPane) return;
  TrackingModeState& t = *GetTrackingState();
  // A held text stays while any engine's recording is still active. Then the hold ends, and the
  // text goes when one of the states below has something to show.
  if (m_dvr->stopTextHeld) {
    for (int i = 0; i < kSourceSlots; ++i)
      if (SourceEngine* e = EngineOf(i); e && e->IsRecordingActive()) return;
    m_dvr->stopTextHeld = false;
  }
  int first = -1;
  // The first source in use that records and has an output selected gives its name to the status
  // line. Without one, first stays -1, the engine is null and the name is empty.
  for (int i = 0; i < kSourceSlots && first < 0; ++i)
    if (SourceEngine* e = EngineOf(i); e && IsSlotOnInMode(i) && e->IsRecordingActive() && (e->GetOutputAvi() || e->GetOutputDvt()))
      first = i;
  SourceEngine* e = EngineOf(first);
  const bool outAvi = e && e->GetOutputAvi(), aviOpen = e && e->IsAviFileOpen();
  const bool outDvt = e && e->GetOutputDvt(), dvtOpen = e && e->IsDvtFileOpen();
  const QString name = !e ? QString() : (outAvi && aviOpen ? e->GetAviFileName() : (outDvt && dvtOpen ? e->GetDvtFileName() : QString()));
  const SyncSetup& setup = m_sync->setup;
  const bool standalone = setup.control == RecordingControl::Standalone;
  const bool card01 = !standalone && (setup.ioCardMode == 0 || setup.ioCardMode == 1);
  QString text;
  bool shown = false;
  if (standalone) {
    // The order sets the priority: one paused source is enough to show the pause, even while
    // others record, and the armed state shows only when nothing records.
    if (t.IsAnySourcePaused())
      text = QStringLiteral("Recording paused..."), shown = true;
    else if (t.IsAnySourceRecording())
      text = QStringLiteral("Recording..."), shown = true;
    else if (t.IsArmedForRemoteControl())
      text = QStringLiteral("Ready to record..."), shown = true;
  } else {
    // With card mode 0 or 1 all sources must be paused and at least one recording for the pause to
    // show. In the other Linked modes a single paused source is enough.
    const bool paused = card01 ? t.AreAllSourcesPaused() && t.IsAnySourceRecording() : t.IsAnySourcePaused();
    const bool recording = card01 ? t.AreAllSourcesRecording() && t.IsAnySourceRecording() : t.IsAnySourceRecording();
    if (paused) {
      if (outAvi && aviOpen) text = QStringLiteral("Paused recording %1").arg(e->GetAviFileName()), shown = true;
    } else if (recording) {
      text = QStringLiteral("Recording %1").arg(name), shown = true;
    } else if (t.AreAllCamerasArmed() && t.IsArmedForRemoteControl()) {
      text = QStringLiteral("Ready to record %1").arg(name), shown = true;
    }
  }
  // With nothing to show the pane and the progress bar keep what they have, which lets a text such
  // as that of ShowDvrStatusText stay.
  if (!shown) return;
  m_pDvrPane->SetText(text);
  m_pDvrPane->update();
  UpdateRecordingProgress(outAvi, aviOpen, outDvt, dvtOpen);
}

// Chooses the text from the values alone, without reading any program state. Files selected but
// not open are taken as a lack of free space under Linked control.
QString RecordingProgressText(const RecordingProgressValues& v) {
  const QString recorded = CMainFrame::FormatDuration(v.recordedSeconds, 0);
  const QString running = QStringLiteral("%1 (%2) recorded - est. %3 (%4) remaining")
                              .arg(recorded, CMainFrame::FormatByteSize(v.bytesRecorded),
                                   CMainFrame::FormatDuration(v.remainingSeconds, 2),
                                   CMainFrame::FormatByteSize(v.freeBytes));
  // Standalone looks only at the video: the full text needs an AVI that is selected and open, and
  // a DVT alone still reads as video disabled.
  if (v.standalone) return v.outputAvi && v.aviOpen ? running : QStringLiteral("Video recording disabled");
  if (!v.outputAvi) {
    if (!v.outputDvt) return QStringLiteral("No files being recorded");
    return v.dvtOpen ? QStringLiteral("%1 recorded - Video recording disabled").arg(recorded)
                     : QStringLiteral("No free space available - recording disabled");
  }
  // An open AVI gives the full text whatever the DVT does. The DVT matters only in telling a
  // partial loss of space from a complete one.
  if (v.aviOpen) return running;
  return v.dvtOpen ? QStringLiteral("No free space - Video recording disabled")
                   : QStringLiteral("No free space available - recording disabled");
}

void CMainFrame::UpdateRecordingProgress(bool outputAvi, bool aviOpen, bool outputDvt, bool dvtOpen) {
  if (!m_pProgressPane) return;
  TrackingModeState& t = *GetTrackingState();
  const double recorded = t.GetLongestRecordedTime();
  const double remaining = t.GetShortestRemainingTime();
  const double total = recorded + remaining;
  int percent = 0;
  // 30 s recorded with 90 s remaining give a total of 120 and 25 percent. A total of 0 skips the
  // division, and when nothing remains the recorded time equals the total and the value stays 0.
  if (total > 0 && std::abs(recorded - total) > 1e-5) percent = int(recorded * 100.0 / total);
  // A bar standing at 0 is not moved straight to 100.
  if (!(m_pProgressPane->GetPercent() == 0 && percent == 100)) m_pProgressPane->SetPercent(percent);
  const bool standalone = m_sync->setup.control == RecordingControl::Standalone;
  // Under Standalone control one recording source shows the bar. Under Linked control all of them
  // have to record.
  const bool shownBar = standalone ? t.IsAnySourceRecording() : t.AreAllSourcesRecording() && t.IsAnySourceRecording();
  m_pProgressPane->ShowProgress(shownBar);
  if (!shownBar) return;
  // The compact layout's linked recording shows neither the text nor the queue.
  if (!standalone && m_bLayoutShrunk) return;
  RecordingProgressValues v;
  v.standalone = standalone;
  v.outputAvi = outputAvi, v.aviOpen = aviOpen, v.outputDvt = outputDvt, v.dvtOpen = dvtOpen;
  v.recordedSeconds = recorded;
  v.remainingSeconds = remaining;
  v.bytesRecorded = t.GetTotalRecordedBytes();
  // The free space shown goes with the remaining time in the same text; both are read at this
  // refresh, as is the number of bytes recorded.
  v.freeBytes = t.GetRecordingFreeDiskSpace();
  m_pProgressPane->SetText(RecordingProgressText(v));
  // The queue pane shows the sum over the sources in use, not the count of the source named in the
  // status line.
  if (!m_bLayoutShrunk && m_pQueuePane) {
    int mqu = 0;
    for (int i = 0; i < kSourceSlots; ++i)
      if (SourceEngine* f = EngineOf(i); f && IsSlotOnInMode(i)) mqu += f->GetMquCount();
    m_pQueuePane->SetText(QStringLiteral("MQU: %1").arg(mqu));
    m_pQueuePane->update();
  }
}
