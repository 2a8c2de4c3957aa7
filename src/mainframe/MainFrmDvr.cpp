// CMainFrame: the DVR menu. Arm, Record, Pause and Stop of all sources in
// camera mode with their checks, the local start (naming, sessions, the
// settings copied into each recording, arming every source with one stamp)
// and the countdown of a delayed start; the item states from one snapshot.
#include <QDialog>
#include <QDir>
#include <mutex>

#include "analysis/ui/CEventStatPane.h"
#include "arena/ui/CArenaZonesPropPane.h"
#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "display/ui/CVideoEditView.h"
#include "display/ui/CVideoView.h"
#include "calib3d/CMetr3D.h"
#include "engine/Calib3DBridge.h"
#include "engine/SourceEngine.h"
#include "events/ZQM_EventComb.h"
#include "events/ZQM_EventGlobal.h"
#include "events/ZQM_InputEvent.h"
#include "experiments/ZQM_ExperimentList.h"
#include "framelib/ZQMStatusPanes.h"
#include "experiments/ui/CExperView.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmDvrState.h"
#include "mainframe/MainFrmSyncSources.h"
#include "platform/MessageBox.h"
#include "recording/SourceRecorder.h"
#include "settings/RecordingStartStopConditions.h"
#include "sync/DaqmxDigitalDevice.h"
#include "sync/IoBoard.h"
#include "tracking/TrackingModeState.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace {

// The logs are UTF-8 throughout.
QByteArray Utf8Of(const QString& s) { return s.toUtf8(); }

// Shown by MayRecordNow under Linked control, when no source in use has an AVI or DVT output
// selected.
const char* const kNoOutput = "Can not start recording, since no AVI and DVT files are selected to record.";
// Shared by ArmRecording and MayRecordNow. Both take overlay index 0 as the original overlay and
// refuse an index above it.
const char* const kOriginalOverlay =
    "Morvexa will only be able to start recording with an original overlay. Please load an original overlay using "
    "Restore original overlay button from Experiments View.";

// The digital line of an input event, -2 when the index names no event of
// the list (a deleted event counts as none).
int32_t InputEventLine(int32_t index) {
  // An event's bitNumber passes through unchanged, so a caller can tell an event whose line is -1,
  // the case ArmRecording refuses, from an index that names no event (-2). With three events,
  // index 3 gives -2.
  const ZQM_EventRegistry& r = GetEventRegistry();
  if (index < 0 || index >= r.GetInputEventCount()) return -2;
  const ZQM_InputEvent* e = r.GetInputEvent(index);
  return e ? e->bitNumber : -2;
}


}  // namespace

// ---- registration, dispatch and states ----

void CMainFrame::RegisterRecordingCommands() {
  using zorvcmd::RegisterCommand;
  // The menu built by DvrMenuItems carries ids alone; the texts belong to the same ids and are
  // registered here. A command added to the menu needs its entry here, its case in
  // OnRecordingCommand and its state in DvrCommandState.
  RegisterCommand(DvrCmd::kArm, QStringLiteral("&Arm"));
  RegisterCommand(DvrCmd::kRecord, QStringLiteral("&Record"));
  RegisterCommand(DvrCmd::kPause, QStringLiteral("&Pause"));
  RegisterCommand(DvrCmd::kStop, QStringLiteral("&Stop"));
  RegisterCommand(DvrCmd::kFileRecord, QStringLiteral("&Record"));
  RegisterCommand(DvrCmd::kFilePlayback, QStringLiteral("Play&back"));
  RegisterCommand(DvrCmd::kFilePause, QStringLiteral("&Pause"));
  RegisterCommand(DvrCmd::kFileStop, QStringLiteral("&Stop"));
  RegisterCommand(DvrCmd::kConditions, QStringLiteral("Start/Stop &Conditions"));
  for (int s = 0; s < 8; ++s) {
    RegisterCommand(DvrCmd::kSource[s][0], QStringLiteral("&Arm"));
    RegisterCommand(DvrCmd::kSource[s][1], QStringLiteral("&Record"));
    RegisterCommand(DvrCmd::kSource[s][2], s == 5 ? QStringLiteral("Pause") : QStringLiteral("&Pause"));
    RegisterCommand(DvrCmd::kSource[s][3], QStringLiteral("&Stop"));
  }
}

// The eight source popups come first, then the commands for all sources and for file playback.
// Which of them show is not decided here: OnUpdateRecordingCommand sets that for each item from
// the current snapshot.
std::vector<CZorvMenuItem> CMainFrame::DvrMenuItems() {
  using M = CZorvMenuItem;
  std::vector<M> items;
  for (int s = 0; s < 8; ++s)
    items.push_back(M::Popup(QStringLiteral("Source &%1").arg(s + 1),
                             {M::Command(DvrCmd::kSource[s][0]), M::Command(DvrCmd::kSource[s][1]),
                              M::Command(DvrCmd::kSource[s][2]), M::Command(DvrCmd::kSource[s][3])}));
  for (unsigned id : {DvrCmd::kArm, DvrCmd::kRecord, DvrCmd::kPause, DvrCmd::kStop, DvrCmd::kFileRecord,
                      DvrCmd::kFilePlayback, DvrCmd::kFilePause, DvrCmd::kFileStop})
    items.push_back(M::Command(id));
  items.push_back(M::Separator());
  items.push_back(M::Command(DvrCmd::kConditions));
  return items;
}

// True means the id belongs to this menu, even where the command did nothing, as with a source's
// Arm. False lets the caller offer the id elsewhere.
bool CMainFrame::OnRecordingCommand(unsigned id) {
  switch (id) {
    case DvrCmd::kArm: OnDvrArm(); return true;
    case DvrCmd::kRecord: OnDvrRecord(); return true;
    case DvrCmd::kPause: OnDvrPause(); return true;
    case DvrCmd::kStop: OnDvrStop(); return true;
    case DvrCmd::kFileRecord: OnDvrFileRecord(); return true;
    case DvrCmd::kFilePlayback: OnDvrFilePlayback(); return true;
    case DvrCmd::kFilePause: OnDvrFilePause(); return true;
    case DvrCmd::kFileStop: OnDvrFileStop(); return true;
    case DvrCmd::kConditions: OnDvrStartStopConditions(); return true;
    default: break;
  }
  int slot = 0, item = 0;
  // Ids outside the fixed commands are split into a source slot and one of its four items. An id
  // that does not decode belongs to another menu.
  if (!DvrCmd::DecodeSourceCommand(id, slot, item)) return false;
  switch (item) {
    case DvrCmd::kSourceRecord: OnDvrSourceRecord(slot); break;
    case DvrCmd::kSourcePause: ToggleSourcePause(slot); break;
    case DvrCmd::kSourceStop: StopSourceRecording(slot); break;
    default: break;  // the per-source Arm items do nothing
  }
  return true;
}

// Each call takes a new snapshot, so an item reflects the state at the moment it is updated. An id
// unknown to DvrCommandState leaves ui untouched.
bool CMainFrame::OnUpdateRecordingCommand(unsigned id, CZorvCmdUI& ui) {
  DvrItemState state;
  if (!DvrCommandState(id, BuildDvrSnapshot(), state)) return false;
  ui.shown = state.shown;
  // A hidden item is reported disabled and unchecked, whatever the computed state says about it.
  ui.enabled = state.shown && state.enabled;
  ui.checked = state.shown && state.checked;
  return true;
}

// Gathers what the item states depend on into plain values, so that DvrCommandState can decide
// without reaching into the engines or the tracking state. A new condition for a menu item needs
// its field filled here.
DvrStateSnapshot CMainFrame::BuildDvrSnapshot() const {
  DvrStateSnapshot s;
  const TrackingModeState* t = GetTrackingState();
  const RecordingStartStopConditions& c = GetRecordingStartStopConditions();
  const ZQM_ExperimentList& list = MainExperimentList();
  s.sourceMode = g_SourceMode.load();
  s.standalone = m_sync->setup.control == RecordingControl::Standalone;
  s.ioCardMode = m_sync->setup.ioCardMode;
  s.startMode = c.startMode;
  // Holds -2 when the start condition names no existing event, and otherwise the line number of
  // that event.
  s.startInputLine = InputEventLine(c.startInput);
  s.transport = FilePlaybackClock::GetState();
  s.clockPresent = t->IsClockPresent();
  s.clockLost = t->IsClockLost();
  s.videoLost = t->IsVideoSignalLost();
  s.cameraInit = m_bInitializingCameras.load();
  // The calibration callback is set by InitRecordingCommands; while it is unset, the program
  // counts as not calibrating.
  s.calibrating = m_dvr->calibrating && m_dvr->calibrating();
  s.analysisRunning = list.IsAnalysisRunning();
  s.updateRunning = list.IsUpdateRunning();
  s.experimentSelected = list.GetCurrentExperimentIndex() >= 0;
  s.experimentGridEditing = GetExperView() && GetExperView()->IsEditingExperimentName();
  s.dataFromSessions = list.IsDataFromSessionsMode();
  s.testMode = m_bTestMode;
  s.equipmentControlled = EquipmentModeOf(m_strEquipment) == 3;
  s.armed = t->IsArmedForRemoteControl();
  s.allCamerasArmed = t->AreAllCamerasArmed();
  s.anyCameraArmed = t->IsAnyCameraArmed();
  s.allSourcesRecording = t->AreAllSourcesRecording();
  s.anySourceRecording = t->IsAnySourceRecording();
  s.allSourcesPaused = t->AreAllSourcesPaused();
  s.clockDetectedAll = t->IsClockDetectedOnAllSources();
  s.localRecording = m_dvr->localRecording;
  s.delayedStartPending = IsGlobalDelayedStartPending();
  s.sourceCountdownPending = IsDelayedStartPending();
  s.slot1Exists = EngineOf(0) != nullptr;
  // The two flags are kept apart because allOpen stays true when no file switch is on at all;
  // anyFile catches that case further down.
  bool anyFile = false, allOpen = true;
  for (int i = 0; i < kSourceSlots; ++i) {
    SourceEngine* e = EngineOf(i);
    DvrSourceSnapshot& d = s.sources[size_t(i)];
    // The file switch is looked at before the engine test, so that a slot switched on without an
    // engine counts as a file that is not open.
    if (g_FileSwitches[i].load()) {
      anyFile = true;
      allOpen = allOpen && e && e->IsVideoFileLoaded();
    }
    // A slot without an engine keeps the default values of its entry.
    if (!e) continue;
    d.exists = true;
    // A camera switch left on while the program plays files does not make the source an active
    // camera.
    d.activeCamera = s.sourceMode == ZQM_VIDEO_SRC_CAMERAS && g_CameraSwitches[i].load() != 0;
    d.running = e->IsRecordingActive();
    d.recording = e->IsRecording();
    d.paused = e->IsRecordingPaused();
    d.clockDetected = e->IsClockPresentReported();
    d.countdownPending = m_sourceCountdownRunning[size_t(i)];
    d.engineArmedForRemote = e->IsArmed();
  }
  // Outside file mode this holds without any file. In file mode at least one switch must be on and
  // each switched source loaded: with slots 0 and 1 on and only slot 0 loaded, allOpen turns false
  // and so does this.
  s.fileSourcesOpen = s.sourceMode != ZQM_VIDEO_SRC_FILES || (anyFile && allOpen);
  return s;
}

// ---- set-up ----

void CMainFrame::InitRecordingCommands() {
  // The state object comes first, because the table, the timers and the callbacks below are stored
  // in it.
  m_dvr = std::make_unique<MainFrmDvrState>();
  m_dvr->table = MakeProgramTrackingSources();
  // The tracking state gets a bare pointer while m_dvr keeps the ownership, so the table must live
  // as long as the tracking state works with it.
  m_sync->tracking->SetSourceTable(m_dvr->table.get());
  // The naming the acquisition-link routines reach through their hooks.
  SetRecordingNamingHooks([this](int source) { return NameRecordingFiles(source); },
                          [this](const QString& name) {
                            NameRecordingFiles(-2);  // makes the naming exist
                            m_dvr->naming->ApplyRemoteName(name);
                          });
  // Only the interval is set here. RenameTemporaryFiles starts this timer when a rename has to be
  // tried again, and TryRenames stops it once the list is empty.
  m_dvr->renameTimer.setInterval(100);
  QObject::connect(&m_dvr->renameTimer, &QTimer::timeout, this, [this] { TryRenames(); });
  // Unlike the rename timer this one runs from here on, and refreshes the status and progress
  // texts once a second.
  m_dvr->statusTimer.setInterval(1000);
  QObject::connect(&m_dvr->statusTimer, &QTimer::timeout, this, [this] { RefreshDvrStatus(); });
  m_dvr->statusTimer.start();
  // The neighbours the commands reach: the settings save, the conditions
  // dialog and its section, the video views' drawing, the calibration run,
  // the playback pane.
  m_dvr->saveSettings = [this] { OnFileSaveSettings(); };
  // Reduced to whether the dialog was accepted, which is all that OnDvrStartStopConditions asks.
  m_dvr->startStopDialog = [this] { return ShowStartStopConditions() == QDialog::Accepted; };
  m_dvr->updateExperimentSection = [this](int tag, int a, int b, int c) {
    UpdateExperimentSettingsSection(uint16_t(tag), a, b, c);
  };
  // A slot out of range or without a view answers that nothing is being drawn.
  m_dvr->polygonInProgress = [](int slot) {
    CVideoView* v = slot >= 0 && slot < 8 ? g_pVideoViews[slot] : nullptr;
    return v && v->IsPolygonInProgress();
  };
  // Besides dropping the selection this ends the arena and zone modes and goes back to the pick
  // tool, so that no drawing mode stays on when a recording starts.
  m_dvr->deselectArenaShape = [](int slot) {
    CVideoView* v = slot >= 0 && slot < 8 ? g_pVideoViews[slot] : nullptr;
    if (!v) return;
    v->DeselectArenaShape();
    VideoEditState& e = v->Edit();
    e.arenaMode = e.zoneMode = false;
    e.tool = VideoEditState::kPick;
  };
  m_dvr->dropSceneSelection = [](int slot) {
    if (CArenaZonesPropWnd* w = ArenaZonesPropWnd(slot)) w->ClearGridSelection();
  };
  m_dvr->calibrating = [this] { return IsCalibrationRunning(); };
  m_dvr->enablePlaybackControls = [](bool on) {
    if (g_pVideoEditView) g_pVideoEditView->EnableControls(on);
  };
  // A start that failed (no folder, files that did not open) has told the
  // user why; only a recording that runs is logged as started.
  onCountdownDone = [this](int slot) {
    // A negative slot stands for the countdown of all sources; any other value is the one source
    // whose own countdown has ended.
    if (slot < 0) {
      // The all-sources countdown has run out.
      SetDelayedStart(false);
      // For cameras StartRecordingLocally leaves the sessions out when the start is delayed, so
      // they are added here, once the delay is over. A countdown that was cancelled therefore
      // leaves no session behind.
      if (MainExperimentList().GetCurrentExperimentIndex() >= 0) AddSessionsForRecording();
      if (StartArmedRecordings())
        LogRecordingEvent(-1, "C141", "Recording \"%s\" started");
      else
        DiscardRecording3D();
    } else {
      // The session is added before the start, so that the engine already has its session index
      // when its recording begins.
      if (MainExperimentList().GetCurrentExperimentIndex() >= 0) AddSessionForSourceRecording(slot);
      if (StartArmedSourceRecording(slot)) LogRecordingEvent(slot, "C141", "Recording \"%s\" started");
    }
  };
}

// -2 only makes the naming exist. The naming is made at the first use, when
// the profile's recording folder is known.
bool CMainFrame::NameRecordingFiles(int source) {
  // The control and card mode are taken into the naming once, at this first use. The folder, the
  // arming, the comment setting and the 3-D request can change later and are passed on again at
  // each naming below.
  if (!m_dvr->naming) {
    DvrNamingSetup setup;
    setup.standalone = m_sync->setup.control == RecordingControl::Standalone;
    setup.ioCardMode = m_sync->setup.ioCardMode;
    setup.alwaysShowCommentDialog = m_bAlwaysShowComment;
    setup.dialogParent = this;
    setup.fileDialog = m_dvr->fileDialog;
    m_dvr->naming = MakeProgramDvrNaming(setup);
  }
  // The false here is no failure: nothing was asked to be named, and the caller that passes -2
  // ignores the result.
  if (source == -2) return false;
  QString folder = GetTrackingState()->GetRecordingFolder(0);
  // Source 0's folder stands for all sources, with the frame's own recording folder as the
  // fallback when it is empty.
  if (folder.isEmpty()) folder = m_strRecordingFolder;
  // The folder is handed on with a closing slash: "/data/rec" becomes "/data/rec/". An empty one
  // stays empty, since a lone slash would name the root directory.
  if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  m_dvr->naming->SetFolder(folder);
  m_dvr->naming->SetArmedForRemote(GetTrackingState()->IsArmedForRemoteControl());
  m_dvr->naming->SetAlwaysShowCommentDialog(m_bAlwaysShowComment);
  const CMetr3D* metr = GetMetr3D();
  m_dvr->naming->Set3dRequest(metr && metr->GetRecordDv3());
  // The callers pass -1 when two or more sources are to be named together, and the slot number
  // when there is just one. False means that no names were given, and they go no further with the
  // recording.
  return m_dvr->naming->Name(source);
}

// The lowest slot that is switched on in the current mode and has an engine, or -1 when there is
// none. Callers hand the result straight to EngineOf and test the engine for null, which covers
// the -1.
int CMainFrame::FirstActiveSource() const {
  for (int i = 0; i < kSourceSlots; ++i)
    if (IsSlotOnInMode(i) && EngineOf(i)) return i;
  return -1;
}

void CMainFrame::DvrBox(const QString& text, bool kestrovaTitle) {
  platform::ShowMessageBox(text, platform::MB_OK | platform::MB_ICONWARNING,
                           kestrovaTitle ? QStringLiteral("Kestrova Sarnel") : QStringLiteral("Morvexa"));
}

// Both switch arrays are looked at, whatever the source mode. A source counts only while its view
// is open, and without the callback nothing counts as drawn.
bool CMainFrame::IsArenaBeingDrawn() const {
  if (!m_dvr->polygonInProgress) return false;
  for (int i = 0; i < kSourceSlots; ++i)
    if ((g_CameraSwitches[i].load() || g_FileSwitches[i].load()) && IsVideoViewOpen(i) && m_dvr->polygonInProgress(i))
      return true;
  return false;
}

// The first source in use stands for all of them. With no source in use the answer is false, which
// stops the start just as a failed check does.
bool CMainFrame::CheckFirstSourceVolume() {
  SourceEngine* e = EngineOf(FirstActiveSource());
  return e && e->CheckRecordingDrive();
}

// Asks the same source as CheckFirstSourceVolume, which StartRecordingLocally calls before this
// one.
bool CMainFrame::CheckFirstSourceStartSpace() {
  SourceEngine* e = EngineOf(FirstActiveSource());
  return e && e->HasDiskSpace();
}

// ---- Arm ----

void CMainFrame::OnDvrArm() {
  // Arm is a toggle. When the program is already armed this click disarms, and neither an
  // unfinished arena nor an open wizard may stand in the way of that.
  if (GetTrackingState()->IsArmedForRemoteControl()) {
    ArmRecording();
    return;
  }
  if (IsArenaBeingDrawn()) {
    DvrBox(QStringLiteral("C905 Can not be armed for remote recording before arena definition is finished."));
    return;
  }
  if (IsWizardRunning()) {
    DvrBox(QStringLiteral("C914 Can not be armed for remote recording until Wizard is exited."));
    return;
  }
  ArmRecording();
}

void CMainFrame::ArmRecording() {
  const SyncSetup& setup = m_sync->setup;
  // Under Linked control the arming belongs to the acquisition link, and only card modes 0 and 1
  // toggle it from here; in any other card mode the command does nothing.
  if (setup.control == RecordingControl::Linked) {
    if (setup.ioCardMode == 0 || setup.ioCardMode == 1) ToggleRemoteArm();
    return;
  }
  // Leaving the armed state needs none of the checks below.
  if (GetTrackingState()->IsArmedForRemoteControl()) {
    ToggleConditionsArm();
    return;
  }
  const RecordingStartStopConditions& c = GetRecordingStartStopConditions();
  // The checks do not stop at the first failure. Each shows its own box and clears ok, so the user
  // learns of all the obstacles in one attempt.
  bool ok = true;
  SourceEngine* first = EngineOf(FirstActiveSource());
  if (!first || !first->IsDigitalDeviceReady()) {
    ok = false;
    DvrBox(QStringLiteral("Cannot arm Morvexa to start recording from a digital input event, since Morvexa USB DIO "
                          "Interface has not been detected. Close Morvexa, connect the Interface and start Morvexa "
                          "again."));
  }
  // Asked only when the recording starts from an input event (startMode 2). The events count from
  // 0 in the list and from 1 in the message, so startInput 0 is shown as event 1.
  if (c.startMode == 2 && InputEventLine(c.startInput) == -1) {
    ok = false;
    DvrBox(QString::asprintf("Cannot arm Morvexa to start recording from a digital input event %d, since no digital "
                             "inputs are associated with this event. Check if Morvexa USB DIO Interface is connected "
                             "and associate a digital input line with this event.",
                             int(c.startInput + 1)));
  }
  // The same test for the event that ends the recording. It applies whatever the start mode is,
  // since the two conditions are set separately.
  if (c.stopMode == 2 && InputEventLine(c.stopInput) == -1) {
    ok = false;
    DvrBox(QString::asprintf("Cannot arm Morvexa to start recording, since no digital inputs are associated with "
                             "input event %d responsible for stop recording.",
                             int(c.stopInput + 1)));
  }
  const ZQM_ExperimentList& list = MainExperimentList();
  if (list.GetCurrentExperimentIndex() < 0) {
    ok = false;
    DvrBox(QStringLiteral("Cannot arm Morvexa to start recording from a digital input event, since experiment has "
                          "not been selected."));
  }
  if (list.GetCurrentOverlayIndex() > 0) {
    ok = false;
    DvrBox(QString::fromLatin1(kOriginalOverlay));
  }
  if (ok) ToggleConditionsArm();
}

// ---- Record ----

// No arena polygon is being drawn and the wizard is not open (each refuses
// a start with its box).
bool CMainFrame::NoDrawingOrWizard() {
  // The first obstacle found ends the check, so the user gets one box at most.
  if (IsArenaBeingDrawn()) {
    DvrBox(QStringLiteral("C905 Can not start recording before arena definition is finished"));
    return false;
  }
  if (IsWizardRunning()) {
    DvrBox(QStringLiteral("C915 Can not start recording until Wizard is exited."));
    return false;
  }
  return true;
}

// Linked: some source writes a file. Standalone: an experiment is current,
// in its original overlay; the settings are saved into it.
bool CMainFrame::MayRecordNow() {
  // One source with an AVI or DVT output is enough, and sources that are switched off do not
  // count. The experiment and its overlay are not looked at under Linked control.
  if (m_sync->setup.control == RecordingControl::Linked) {
    for (int i = 0; i < kSourceSlots; ++i)
      if (SourceEngine* e = EngineOf(i); e && IsSlotOnInMode(i) && (e->GetOutputAvi() || e->GetOutputDvt()))
        return true;
    DvrBox(QString::fromLatin1(kNoOutput));
    return false;
  }
  ZQM_ExperimentList& list = MainExperimentList();
  ZQM_Experiment* e = list.GetCurrentExperiment();
  // This refusal shows no box, unlike the others in this method.
  if (list.GetCurrentExperimentIndex() < 0 || !e) return false;
  if (list.GetCurrentOverlayIndex() > 0 && !e->overlays.empty()) {
    DvrBox(QString::fromLatin1(kOriginalOverlay));
    return false;
  }
  // The save comes after all the checks, so that a refused start changes nothing in the stored
  // settings.
  if (m_dvr->saveSettings) m_dvr->saveSettings();
  return true;
}

void CMainFrame::OnDvrRecord() {
  // The drawing and wizard check goes first because MayRecordNow has an effect of its own: under
  // Standalone control it saves the settings.
  if (!NoDrawingOrWizard()) return;
  if (!MayRecordNow()) return;
  // Under Linked control the start conditions are not consulted, and the recording starts at once.
  if (m_sync->setup.control == RecordingControl::Linked) {
    StartRecordingLocally(true);
    return;
  }
  const RecordingStartStopConditions& c = GetRecordingStartStopConditions();
  // Mode 0 starts at once. Mode 1 makes everything ready without starting and leaves the start to
  // the countdown. In any other mode, such as 2 for an input event, this command starts nothing.
  if (c.startMode == 0) {
    StartRecordingLocally(true);
  } else if (c.startMode == 1) {
    StartRecordingLocally(false);
    if (m_dvr->namesReady) SetDelayedStart(true);
  }
}

// Runs in a fixed order: checks, names, sessions, settings, 3-D files, the local flag and last the
// start itself. With startNow false it goes through the same preparation and stops short of the
// start, which onCountdownDone makes later.
void CMainFrame::StartRecordingLocally(bool startNow) {
  TrackingModeState& t = *GetTrackingState();
  const SyncSetup& setup = m_sync->setup;
  const bool standalone = setup.control == RecordingControl::Standalone;
  // Linked control with card mode 0 or 1. Such a recording leaves m_dvr->localRecording clear, and
  // StartArmedRecordings and OnDvrStop make the same distinction.
  const bool card01 = !standalone && (setup.ioCardMode == 0 || setup.ioCardMode == 1);
  const bool cameras = g_SourceMode.load() == ZQM_VIDEO_SRC_CAMERAS;
  // The folder is checked before anything else: nothing is named or added
  // for a folder that is not there.
  const QString folder = t.GetRecordingFolder(0);
  if (folder.isEmpty() || !QDir(folder).exists()) {
    DvrBox(QStringLiteral("C911 Recording folder doesn't exist. Please choose another one."));
    return;
  }
  // This has to come before the drive check, because the recorder reports a failure there by
  // posting a status to this window.
  for (int i = 0; i < kSourceSlots; ++i)
    if (SourceEngine* e = EngineOf(i)) e->SetRecorderNotifyWindow(this);
  if (!CheckFirstSourceVolume()) return;  // the recorder has posted status 3
  if (!CheckFirstSourceStartSpace()) {
    LogRecordingEvent(-1, "C162", "Can not start recording \"%s\" due to low disk space.");
    DvrBox(QStringLiteral("C162 Can not start recording due to low disk space."));
    return;
  }
  // Only sources in use are touched. The arena tool and the selection are dropped before the
  // engine lock is taken, so the lock covers just the engine's own values.
  for (int i = 0; i < kSourceSlots; ++i)
    if (SourceEngine* e = EngineOf(i); e && IsSlotOnInMode(i)) {
      if (IsVideoViewOpen(i)) m_dvr->deselectArenaShape(i);
      m_dvr->dropSceneSelection(i);
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      e->SetSavedFillAllContours(e->GetFillAllContours());
    }
  // When all sources record already there is nothing left to start, and going on would give new
  // names to running recordings.
  if (t.AreAllSourcesRecording()) return;
  int active = 0;
  for (int i = 0; i < kSourceSlots; ++i) active += IsSlotOnInMode(i) && EngineOf(i) ? 1 : 0;
  // Two or more sources are named together, a single one by its slot. With slots 0 and 2 in use
  // active is 2 and -1 is passed; with slot 2 alone it is 1 and 2 is passed. With none in use no
  // naming is tried.
  m_dvr->namesReady = active > 0 && NameRecordingFiles(active >= 2 ? -1 : FirstActiveSource());
  if (!m_dvr->namesReady) return;
  // Holds for Standalone control, except for cameras whose start is delayed or waits for an event:
  // their sessions are added when the recording really begins.
  if (standalone && ((cameras && GetRecordingStartStopConditions().startMode == 0) || !cameras))
    AddSessionsForRecording();
  // The settings have to be in the recording's stream before the files are opened, and
  // StartArmedRecordings opens them.
  PrepareRecordingSettings();
  // 3-D: the cameras' synchronisation queues and the DV3 file (under
  // Linked control only; with card mode 2 the UDP sender's queues too).
  if (cameras && !standalone) {
    if (setup.ioCardMode == 2) PrepareUdpLayout();
    // The bridge may be missing, in which case the UDP sender's queues are not asked for.
    Calib3DBridge* bridge = GetCalibration3D();
    PrepareRecording3D(!card01 && bridge && bridge->IsUdpSendingOn());
  }
  // StartArmedRecordings refuses to go on without this flag unless card mode 0 or 1 is in use, so
  // it must be set before the call below.
  if (!card01) {
    m_dvr->localRecording = true;
    for (int i = 0; i < kSourceSlots; ++i)
      if (SourceEngine* e = EngineOf(i)) {
        std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
        e->SetRecordingAllSources(true);
      }
  }
  // With startNow false the right side is not evaluated and started stays false, so the later
  // steps must look at startNow to tell a waiting start from a failed one.
  const bool started = startNow && StartArmedRecordings();
  // A start that failed leaves no empty DV3 file behind.
  if (startNow && !started) DiscardRecording3D();
  // Done for a delayed or failed start as well, so that no event is left active from an earlier
  // recording.
  ResetAllEventStates();
  if (started) {
    // The figure is measured again first, since the next line logs the stored value.
    t.UpdateFreeDiskSpace();
    ZQM_REPORT("C134", "%s of disk space remaining", Utf8Of(FormatByteSize(t.GetSourceFreeDiskSpace(0))).constData());
    LogRecordingEvent(-1, "C141", card01 ? "Recording \"%s\" started locally" : "Recording \"%s\" started");
  } else if (!startNow && standalone) {
    ZQM_REPORT("C224", "Waiting to start recording");
  }
}

// Takes in each source with an engine, also one that is switched off in the current mode, where
// StartRecordingLocally limits the same step to the sources in use.
void CMainFrame::ResetViewsForArming() {
  for (int i = 0; i < kSourceSlots; ++i) {
    if (!EngineOf(i)) continue;
    if (IsVideoViewOpen(i)) m_dvr->deselectArenaShape(i);
    m_dvr->dropSceneSelection(i);
  }
}

// Starts in two steps: first each source in use arms and opens its files, then, if all of them
// opened, recording is requested for all at once. The result is true only when that request was
// made, and the callers log the start on the strength of it.
bool CMainFrame::StartArmedRecordings() {
  TrackingModeState& t = *GetTrackingState();
  const QString folder = t.GetRecordingFolder(0);
  // Checked here too, because this method is also reached at the end of a countdown and from a
  // recorder's report, when the folder may have gone since the preparation.
  if (folder.isEmpty() || !QDir(folder).exists()) {
    DvrBox(QStringLiteral("C911 Recording folder doesn't exist. Please choose another one."));
    return false;
  }
  if (m_pDvrPane) {
    m_pDvrPane->SetText(QString());
    m_pDvrPane->show();
    m_bDvrStatusShown = true;
  }
  LockSettingsPanes();
  for (int i = 0; i < kSourceSlots; ++i)
    if (SourceEngine* e = EngineOf(i)) e->SetRecorderNotifyWindow(this);
  // The results of an earlier start must go first: a source that did not arm this time would
  // otherwise still show its old kOpened and pass the check below.
  m_dvr->table->ClearArmResults();
  t.StartAllSources();  // one stamp; every source in use arms and opens its files
  const SyncSetup& setup = m_sync->setup;
  const bool card01 = setup.control == RecordingControl::Linked && (setup.ioCardMode == 0 || setup.ioCardMode == 1);
  // Outside card modes 0 and 1 the local flag must have been set by the caller, as
  // StartRecordingLocally and the answer to status 9 do.
  if (!card01 && !m_dvr->localRecording) return false;
  if (FirstActiveSource() < 0) return false;
  // Every source's files must have opened; otherwise none starts.
  std::vector<int> failed;
  for (int i = 0; i < kSourceSlots; ++i)
    if (IsSlotOnInMode(i) && EngineOf(i) && m_dvr->table->GetArmResult(i) != SourceRecorder::kOpened) failed.push_back(i);
  // One source that failed stops them all. With slots 0 and 1 in use and only slot 1 refused, the
  // file of slot 0 is closed again and nothing records.
  if (!failed.empty()) {
    QStringList names;
    for (int i : failed) {
      SourceEngine* e = EngineOf(i);
      // The names reported are the temporary ones, the AVI if the source writes one and the DVT
      // otherwise.
      const RecordingFileNames& n = e->GetRecordingSettings().names;
      names << (e->GetOutputAvi() ? n.temporaryAviName : n.temporaryDvtName);
    }
    // The files that did open are closed before the boxes come up, so none is held open while the
    // user reads them.
    t.CloseAllSourceFiles();
    for (const QString& name : names) {
      ZQM_REPORT("C168", "Can not start recording \"%s\": the file could not be created.", Utf8Of(name).constData());
      DvrBox(QStringLiteral("C168 Can not start recording \"%1\": the file could not be created.").arg(name));
    }
    return false;
  }
  // Reached only with the files of each source in use open.
  t.RequestRecordingOnAllSources();
  return true;
}

// ---- the delayed start ----

void CMainFrame::SetDelayedStart(bool on) {
  const RecordingStartStopConditions& c = GetRecordingStartStopConditions();
  // The delay is passed on when the countdown is switched off too, so the stored value follows the
  // conditions in both cases.
  SetStartDelay(c.startDelay);
  if (on)
    StartAllSourcesCountdown();
  else
    KillFrameTimer(FrameTimer::kAllCountdown);
  for (int i = 0; i < kSourceSlots; ++i) {
    // Only switched-on cameras take part and show the countdown.
    if (!g_CameraSwitches[i].load()) continue;
    if (SourceEngine* e = EngineOf(i)) {
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      // Set also when on is false, because the recording of all sources follows a countdown that
      // has run out. EndLocalRecording, which switches the countdown off to give up the start,
      // clears the flag itself afterwards.
      e->SetRecordingAllSources(true);
      e->SetStartCountdownVisible(on);
      e->SetStartCountdownSeconds(int32_t(c.startDelay));
    }
  }
}

// ---- Pause and Stop ----

void CMainFrame::OnDvrPause() {
  TrackingModeState& t = *GetTrackingState();
  // The command resumes only when all sources are paused. With one of two paused it pauses, which
  // brings both into the same state, and the next click resumes them.
  if (t.AreAllSourcesPaused()) {
    LogRecordingEvent(-1, "C144", "Recording \"%s\" resumed locally");
    t.ResumeAllSources();
  } else {
    LogRecordingEvent(-1, "C143", "Recording \"%s\" paused locally");
    t.PauseAllSources();
  }
}

void CMainFrame::EndLocalRecording() {
  if (!m_dvr->localRecording) return;
  // The countdown must be ended before the loop below, because SetDelayedStart sets the
  // all-sources flag that the loop clears.
  if (m_sync->setup.control == RecordingControl::Standalone && IsGlobalDelayedStartPending()) SetDelayedStart(false);
  m_dvr->localRecording = false;
  for (int i = 0; i < kSourceSlots; ++i)
    if (SourceEngine* e = EngineOf(i)) {
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      e->SetRecordingAllSources(false);
    }
}

void CMainFrame::OnDvrStop() {
  StopAllRecordings();
  // For files the rest is left to OnRecorderStopped, which logs the end and stops the playback
  // when the recorder reports it.
  if (g_SourceMode.load() != ZQM_VIDEO_SRC_CAMERAS) return;
  const SyncSetup& setup = m_sync->setup;
  const bool standalone = setup.control == RecordingControl::Standalone;
  // The DV3 file ends with the recording. Every local start opened it, also
  // one with card mode 0 or 1 (which leaves local recording clear); an armed
  // program keeps it for the acquisition system's recording.
  if (!GetTrackingState()->IsArmedForRemoteControl()) EndRecording3D();
  // Linked control with card mode 1 is the one case left out. A start still counting down is given
  // up here as well.
  if (standalone || setup.ioCardMode != 1) EndLocalRecording();
  const bool card01 = !standalone && (setup.ioCardMode == 0 || setup.ioCardMode == 1);
  for (int i = 0; i < kSourceSlots; ++i)
    if (g_CameraSwitches[i].load() && EngineOf(i))
      LogRecordingStopped(i, "C142",
                          card01 ? "Recording \"%s\" stopped locally (%d dropped frame(s), %d MQU)"
                                 : "Recording \"%s\" stopped (%d dropped frame(s), %d MQU)");
}

void CMainFrame::StopAllRecordings() {
  TrackingModeState& t = *GetTrackingState();
  // The sources are told to stop first; the pending zone sequence events are cancelled after that,
  // each under its engine's lock.
  t.StopAllSources();
  for (int i = 0; i < kSourceSlots; ++i)
    if (SourceEngine* e = EngineOf(i)) {
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      e->CancelZoneSequenceEvents();
    }
  // An armed program goes on waiting for its next recording, so its files stay open, its status
  // pane stays visible and its settings panes stay locked.
  if (t.IsArmedForRemoteControl()) return;
  CloseUnstartedRecordings();
  if (m_pDvrPane) {
    m_pDvrPane->hide();
    m_bDvrStatusShown = false;
  }
  if (g_SourceMode.load() == ZQM_VIDEO_SRC_FILES && !IsFirstFileSourceRetracking()) return;
  UnlockSettingsPanes();
}

// A recording stopped before its first frame never runs, so no frame ends
// it: its files (nothing written) are closed here. Nor does a frame come to
// end a file recording whose playback has stopped: it ends here as its next
// frame would have ended it, with every frame written so far.
void CMainFrame::CloseUnstartedRecordings() {
  // A running recording whose playback is stopped will get no further frame, while a running
  // camera recording ends with its next one and must not be ended here.
  const bool playbackStopped =
      g_SourceMode.load() == ZQM_VIDEO_SRC_FILES && FilePlaybackClock::GetState() == FilePlaybackClock::kStopped;
  for (int i = 0; i < kSourceSlots; ++i) {
    SourceEngine* e = EngineOf(i);
    if (!e || !e->IsRecording()) continue;
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    ISourceRecorder* r = e->GetRecorder();
    // A recorder still marked as started has not been stopped and is left alone.
    if (!r || r->IsStarted()) continue;
    // Not running means that no frame was recorded, so the files can be closed directly. A running
    // one goes through EndFrameIfStopping, the step its next frame would have taken.
    if (!r->IsRunning())
      e->CloseRecordingFiles();
    else if (playbackStopped)
      r->EndFrameIfStopping();
  }
}

void CMainFrame::OnDvrStartStopConditions() {
  // A cancelled dialog leaves the experiment's section as it was.
  if (!m_dvr->startStopDialog || !m_dvr->startStopDialog()) return;
  if (m_dvr->updateExperimentSection) m_dvr->updateExperimentSection(10085, -1, -1, -1);
}

// ---- settings, sessions, events ----

void CMainFrame::AddSessionsForRecording() {
  ZQM_ExperimentList& list = MainExperimentList();
  if (!list.GetCurrentExperiment()) return;
  for (int i = 0; i < kSourceSlots; ++i) {
    if (!IsSlotOnInMode(i)) continue;
    const int32_t n = AddRecordedSession(i);
    // A negative index means that no session was added: the engine keeps its old index and no one
    // is notified.
    if (SourceEngine* e = EngineOf(i); e && n >= 0) {
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      e->SetSessionIndex(n);
    }
    if (n >= 0) NotifySessionAdded(i);
  }
}

void CMainFrame::AddSessionForSourceRecording(int slot) {
  ZQM_ExperimentList& list = MainExperimentList();
  // Without a current experiment there is nowhere to put a session, and the recording goes on
  // without one.
  if (!list.GetCurrentExperiment() || slot < 0 || slot >= kSourceSlots) return;
  // One source's session leaves the current session as it is.
  const int32_t current = list.GetCurrentSessionIndex();
  const int32_t n = AddRecordedSession(slot);
  list.SetCurrentSessionIndex(current);
  if (SourceEngine* e = EngineOf(slot); e && n >= 0) {
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    e->SetSessionIndex(n);
  }
  if (n >= 0) NotifySessionAdded(slot);
}

void CMainFrame::ResetAllEventStates() {
  for (int i = 0; i < kSourceSlots; ++i)
    if (SourceEngine* e = EngineOf(i)) {
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      e->ResetEventsAndOutputs();
    }
  ZQM_EventRegistry& r = GetEventRegistry();
  // Global combination events belong to no single source, so they are reset apart from the
  // engines.
  for (int32_t k = 0; k < r.GetGlobalCombinationEventCount(); ++k)
    if (ZQM_EventComb* c = r.GetGlobalCombinationEvent(k)) c->ResetState();
  // The digital lines are reset as well, which is why this method suits a start of all sources and
  // ResetSourceEventStates the start of one.
  GetDaqmxDigitalDevice().ResetAllLines();
  // The statistics table shows no event as still active from before.
  if (CEventStatView* v = EventStatView()) v->ClearAllActiveEvents();
}

// Leaves the global combination events and the digital lines alone, since other sources may be
// recording and using them.
void CMainFrame::ResetSourceEventStates(int slot) {
  if (SourceEngine* e = EngineOf(slot)) {
    {
      // The inner block gives the engine lock back before the statistics view is touched.
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      e->ResetEventsAndOutputs();
    }
    if (CEventStatView* v = EventStatView()) {
      // The view is cleared for both values of its flag, so that nothing of this source stays
      // active in either.
      v->ClearActiveEvents(slot, false);
      v->ClearActiveEvents(slot, true);
    }
  }
}
