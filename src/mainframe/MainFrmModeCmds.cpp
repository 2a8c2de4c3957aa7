// CMainFrame: the source, data and tracker mode commands, their menus and
// command-bar combos, the data-from-file, retrack and session modes, the
// four tracker modes, the set-up wizard and the modes' posted messages.
#include "events/ui/TrackEventsPane.h"
#include <QComboBox>
#include <QToolBar>
#include <QAbstractItemView>
#include <QPointer>
#include <QTimer>
#include <utility>

#include "analysis/AnalysisRun.h"
#include "analysis/ZQM_AnalElem.h"
#include "analysis/ui/CAnalParamPropPane.h"
#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "calib3d/CMetr3D.h"
#include "display/ui/CVideoEditView.h"
#include "engine/FilePlaybackClock.h"
#include "engine/SourceEngine.h"
#include "experiments/ExperimentSources.h"
#include "experiments/ZQM_ExperimentList.h"
#include "experiments/ui/CExperView.h"
#include "events/ZQM_EventGlobal.h"
#include "mainframe/CStartStopDialog.h"
#include "mainframe/CWizard.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmPaneLinks.h"
#include "mainframe/MainFrmDvrState.h"
#include "mainframe/MainFrmModeIds.h"
#include "panes/PropPanes.h"
#include "platform/MessageBox.h"
#include "tracking/TrackingModeState.h"
#include "video/CameraList.h"
#include "video/SourceThreads.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace {

// Ties a menu command to the tracking mode number it stands for, with the texts for its message
// box and reports. FindTracker searches the rows by id and TrackerOfMode by mode.
struct TrackerCommand {
  unsigned id;
  int mode;
  const char* name;  // in the refusal box
  const char* onCode;
  const char* onText;
  const char* offCode;
  const char* offText;
};

// The mode numbers 1 to 4 are also written as literals in ToggleTrackingMode and
// OnUpdateModeCommand, so renumbering a row means changing those tests too. Mode 0 stands for no
// tracking and must not get a row. Take the report codes from the row, as they follow no common
// step.
constexpr TrackerCommand kTrackers[] = {
    {ModeCmd::kObjectContour, 1, "Object Contour", "C145", "Tracking switched to Object Contour mode", "C146",
     "Object Contour tracking stopped"},
    {ModeCmd::kLed, 2, "LED", "C148", "Tracking switched to LED mode", "C149", "LED tracking stopped"},
    {ModeCmd::kColorMarkers, 3, "Color Markers", "C151", "Tracking switched to Color Markers mode", "C152",
     "Color Markers tracking stopped"},
    {ModeCmd::kExtendedColorMarkers, 4, "Extended Color Markers", "C217",
     "Tracking switched to Extended Color Markers mode", "C216", "Extended Color Markers tracking stopped"},
};

// A null result means the id is no tracker command; both command handlers use that to fall through
// to their switch.
const TrackerCommand* FindTracker(unsigned id) {
  for (const TrackerCommand& t : kTrackers)
    if (t.id == id) return &t;
  return nullptr;
}

// Mode 0 has no row and gives null, so ToggleTrackingMode(0) returns without doing anything.
const TrackerCommand* TrackerOfMode(int mode) {
  for (const TrackerCommand& t : kTrackers)
    if (t.mode == mode) return &t;
  return nullptr;
}

// Holds one engine's lock at a time, for the length of one fn call, and skips slots without an
// engine. Since fn runs under the lock, it must not do anything that waits for another thread
// needing the same lock; OnFileDataModeSelected has its own loop for that reason.
template <typename Fn>
void ForEachEngineLocked(Fn fn) {
  for (int i = 0; i < kMaxSourceSlots; ++i)
    if (SourceEngine* e = EngineOf(i)) {
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      fn(i, *e);
    }
}

bool IsFilesMode() { return g_SourceMode.load() == ZQM_VIDEO_SRC_FILES; }

}  // namespace

// ---- registration and menus ----

void CMainFrame::RegisterModeCommands() {
  using zorvcmd::RegisterCommand;
  // This id and the next two name the combo controls themselves. OnModeCommand does not handle
  // them: a choice in a combo arrives through its activated signal, and a choice in the menu
  // through the item ids registered at the end.
  RegisterCommand(ModeCmd::kVideoSource, QStringLiteral("Video Source"), {}, QStringLiteral("Source"));
  RegisterCommand(ModeCmd::kFileData, QStringLiteral("Get data from AVI file or retrack"), {},
                  QStringLiteral("File Data or Retrack"));
  RegisterCommand(ModeCmd::kSessionsMode, QStringLiteral("Get tracking data from existing sessions or create new data"),
                  {}, QStringLiteral("Existing or New Data"));
  // Ids count from 0 and labels from 1: i = 2 registers 33035 as "Video Camera 3" and 33043 as
  // "Video File 3". The camera ids end at 33040, right before the first file id, so a ninth camera
  // would collide with it.
  for (int i = 0; i < 8; ++i) {
    RegisterCommand(ModeCmd::kVideoCamera1 + unsigned(i), QStringLiteral("Video Camera %1").arg(i + 1), {},
                    QStringLiteral("Cam %1").arg(i + 1));
    RegisterCommand(ModeCmd::kVideoFile1 + unsigned(i), QStringLiteral("Video File %1").arg(i + 1), {},
                    QStringLiteral("File %1").arg(i + 1));
  }
  RegisterCommand(ModeCmd::kCloseVideoFiles, QStringLiteral("Close Video &Files"), {},
                  QStringLiteral("Close all video files"));
  RegisterCommand(ModeCmd::kResetCameras, QStringLiteral("Reset &Cameras"), {},
                  QStringLiteral("Reset all video cameras and restore factory settings"));
  RegisterCommand(ModeCmd::kObjectContour, QStringLiteral("&Object Contour"), {},
                  QStringLiteral("Start object contour tracking"));
  RegisterCommand(ModeCmd::kLed, QStringLiteral("&LED"), {}, QStringLiteral("Start tracking LEDs"));
  RegisterCommand(ModeCmd::kColorMarkers, QStringLiteral("Color &Markers"), {},
                  QStringLiteral("Start tracking color markers"));
  RegisterCommand(ModeCmd::kExtendedColorMarkers, QStringLiteral("&Extended Color Markers"), {},
                  QStringLiteral("Start extended tracking of color markers"));
  RegisterCommand(ModeCmd::kWizard, QStringLiteral("&Wizard"), {}, QStringLiteral("Use wizard to setup tracker"));
  // The menu forms of the three combos' items.
  RegisterCommand(ModeCmd::kVideoSourceItem, QStringLiteral("Cameras"));
  RegisterCommand(ModeCmd::kVideoSourceItem + 1, QStringLiteral("Files"));
  RegisterCommand(ModeCmd::kFileDataItem, QStringLiteral("Data from AVI"));
  RegisterCommand(ModeCmd::kFileDataItem + 1, QStringLiteral("Retrack AVI"));
  RegisterCommand(ModeCmd::kSessionsItem, QStringLiteral("Use Existing Sessions"));
  RegisterCommand(ModeCmd::kSessionsItem + 1, QStringLiteral("Add New Sessions"));
}

// Builds the Source, Data and Tracker popups from ids alone. Whether an entry is checked or
// enabled is decided in OnUpdateModeCommand, so a new entry needs a case there and in
// OnModeCommand as well.
std::vector<CZorvMenuItem> CMainFrame::ModeMenus() {
  using M = CZorvMenuItem;
  std::vector<M> source = {M::Popup(QStringLiteral("Video &Source"), {M::Command(ModeCmd::kVideoSourceItem),
                                                                       M::Command(ModeCmd::kVideoSourceItem + 1)}),
                           M::Separator()};
  for (unsigned i = 0; i < 8; ++i) source.push_back(M::Command(ModeCmd::kVideoCamera1 + i));
  source.push_back(M::Separator());
  for (unsigned i = 0; i < 8; ++i) source.push_back(M::Command(ModeCmd::kVideoFile1 + i));
  std::vector<M> data = {M::Command(ModeCmd::kFileDataItem), M::Command(ModeCmd::kFileDataItem + 1), M::Separator(),
                         M::Command(ModeCmd::kSessionsItem), M::Command(ModeCmd::kSessionsItem + 1)};
  std::vector<M> tracker = {M::Command(ModeCmd::kObjectContour), M::Command(ModeCmd::kLed),
                            M::Command(ModeCmd::kColorMarkers), M::Command(ModeCmd::kExtendedColorMarkers),
                            M::Separator(), M::Command(ModeCmd::kWizard)};
  return {M::Popup(QStringLiteral("&Source"), std::move(source)), M::Popup(QStringLiteral("D&ata"), std::move(data)),
          M::Popup(QStringLiteral("T&racker"), std::move(tracker))};
}

// Makes the control for one of the three combo ids and returns null for other ids. The handlers
// hang on activated, which Qt emits for a user's choice but not for setCurrentIndex; that lets
// UpdateModeCombo move the selection without starting a mode switch.
QWidget* CMainFrame::CreateModeComboControl(unsigned id, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QString::number(id));
  if (id == ModeCmd::kVideoSource) {
    // The items follow the order of g_SourceConfigs, because g_SelectedSourceConfig and
    // OnVideoSourceSelected both use the place in that list and not the mode's value.
    for (ZQM_VIDEO_SRC_CONFIG c : g_SourceConfigs)
      combo->addItem(c == ZQM_VIDEO_SRC_CAMERAS ? QStringLiteral("Cameras") : QStringLiteral("Files"));
    combo->setFixedWidth(100);
    combo->setCurrentIndex(g_SelectedSourceConfig);
    connect(combo, qOverload<int>(&QComboBox::activated), this, [this](int i) { OnVideoSourceSelected(i); });
  } else if (id == ModeCmd::kFileData) {
    combo->addItems({QStringLiteral("Data from AVI"), QStringLiteral("Retrack AVI")});
    combo->setFixedWidth(100);
    combo->setCurrentIndex(m_nFileDataSelection);
    connect(combo, qOverload<int>(&QComboBox::activated), this, [this](int i) { OnFileDataModeSelected(i); });
  } else if (id == ModeCmd::kSessionsMode) {
    combo->addItems({QStringLiteral("Use Existing Sessions"), QStringLiteral("Add New Sessions")});
    combo->setFixedWidth(130);
    combo->setCurrentIndex(m_nSessionsSelection);
    // A result of 0 means the switch was refused. The combo already shows the user's choice by
    // then, so it is set back to the selection still in force.
    connect(combo, qOverload<int>(&QComboBox::activated), this, [this, combo](int i) {
      if (OnSessionsModeSelected(i) == 0) combo->setCurrentIndex(m_nSessionsSelection);
    });
  } else {
    // The combo already has its parent, so without this delete it would stay behind as a stray
    // child of the toolbar.
    delete combo;
    return nullptr;
  }
  // The combo follows the state as command states do: asked while idle.
  auto* poll = new QTimer(combo);
  // The timer is a child of the combo and the combo is the connection's context, so polling ends
  // with the combo. The first tick comes 250 ms after the start, hence the direct UpdateModeCombo
  // call below.
  connect(poll, &QTimer::timeout, combo, [this, combo, id] { UpdateModeCombo(id, combo); });
  poll->start(250);
  UpdateModeCombo(id, combo);
  return combo;
}

namespace {
// A widget on a toolbar is shown and hidden through its action there.
void ShowModeCombo(QComboBox* combo, bool visible) {
  // On a toolbar the widget's visibility belongs to its action, so the action is looked up and
  // switched in place of the widget.
  if (auto* bar = qobject_cast<QToolBar*>(combo->parentWidget())) {
    for (QAction* a : bar->actions())
      if (bar->widgetForAction(a) == combo) {
        a->setVisible(visible);
        return;
      }
  }
  // Reached when the parent is no toolbar, and also on the first call from CreateModeComboControl,
  // when the new combo has no action on the bar yet.
  combo->setVisible(visible);
}
}  // namespace

// Copies the program's state into a combo, so that changes made through menus, file loading or
// session switches show up there within a quarter of a second.
void CMainFrame::UpdateModeCombo(unsigned id, QComboBox* combo) {
  int selection = -1;
  bool enabled = false;
  if (id == ModeCmd::kVideoSource) {
    selection = g_SelectedSourceConfig;
    CZorvCmdUI ui;
    // Asks about the mode that is not active, since that is the one the user could switch to. In
    // files mode the Cameras item is asked; if cameras are not among the offered configurations,
    // the combo is disabled.
    OnUpdateModeCommand(g_SourceMode.load() == ZQM_VIDEO_SRC_FILES ? ModeCmd::kVideoSourceItem
                                                                    : ModeCmd::kVideoSourceItem + 1,
                        ui);
    enabled = ui.enabled;
    ShowModeCombo(combo, !IsLayoutShrunk());
  } else if (id == ModeCmd::kFileData) {
    // Taken from the engine's actual retrack state and not from m_nFileDataSelection, so the combo
    // follows what the source really does.
    selection = IsFirstFileSourceRetracking() ? 1 : 0;
    enabled = IsFileDataComboEnabled();
    ShowModeCombo(combo, IsFilesMode());
  } else {
    selection = MainExperimentList().IsDataFromSessionsMode() ? 0 : 1;
    enabled = IsSessionsComboEnabled();
  }
  // While the drop-down list is open the selection is left alone, or a poll tick would move it
  // under the user's pointer.
  if (combo->currentIndex() != selection && !combo->view()->isVisible()) combo->setCurrentIndex(selection);
  combo->setEnabled(enabled);
}

// ---- commands ----

bool CMainFrame::OnModeCommand(unsigned id) {
  // Camera and file ids are consecutive blocks of eight, so the offset is the slot: 33036 - 33033
  // gives slot 3. The result true tells the caller that the id was handled here, even if the
  // action changed nothing.
  if (id >= ModeCmd::kVideoCamera1 && id < ModeCmd::kVideoCamera1 + 8) {
    ToggleCamera(int(id - ModeCmd::kVideoCamera1));
    return true;
  }
  if (id >= ModeCmd::kVideoFile1 && id < ModeCmd::kVideoFile1 + 8) {
    ToggleVideoFile(int(id - ModeCmd::kVideoFile1));
    return true;
  }
  // The tracker ids do not form one block (33272 lies far from 32820 to 32822), so they are found
  // through the table and not by a range test.
  if (const TrackerCommand* t = FindTracker(id)) {
    ToggleTrackingMode(t->mode);
    return true;
  }
  switch (id) {
    case ModeCmd::kVideoSourceItem:
    case ModeCmd::kVideoSourceItem + 1: {
      // The menu names a mode; the combo's selection is its place in the list.
      const ZQM_VIDEO_SRC_CONFIG want = id == ModeCmd::kVideoSourceItem ? ZQM_VIDEO_SRC_CAMERAS : ZQM_VIDEO_SRC_FILES;
      // If the wanted mode is not in the list, no switch takes place, yet the command still counts
      // as handled.
      for (size_t i = 0; i < g_SourceConfigs.size(); ++i)
        if (g_SourceConfigs[i] == want) OnVideoSourceSelected(int(i));
      return true;
    }
    case ModeCmd::kFileDataItem:
    case ModeCmd::kFileDataItem + 1: OnFileDataModeSelected(int(id - ModeCmd::kFileDataItem)); return true;
    case ModeCmd::kSessionsItem:
    // The result can be dropped here: after a refusal m_nSessionsSelection is still 0, and the
    // menu's check mark is drawn from that member.
    case ModeCmd::kSessionsItem + 1: OnSessionsModeSelected(int(id - ModeCmd::kSessionsItem)); return true;
    case ModeCmd::kCloseVideoFiles: OnCloseVideoFiles(); return true;
    case ModeCmd::kResetCameras: OnResetCameras(); return true;
    case ModeCmd::kWizard: OnTrackerWizard(); return true;
    default: return false;
  }
}

// Fills in the checked and enabled state for one command without changing the modes, and returns
// false for ids that are not its own. The tracking state may be null, so each use of t below tests
// it first.
bool CMainFrame::OnUpdateModeCommand(unsigned id, CZorvCmdUI& ui) {
  const TrackingModeState* t = GetTrackingState();
  const bool anyArmed = t && t->IsAnyCameraArmed();
  const bool anyRecording = IsAnySourceRecording();
  const int mode = g_SourceMode.load();
  const bool idle = IsModeIdle();
  const bool calibrating = IsCalibrationRunning();
  const bool delayed = IsGlobalDelayedStartPending() || IsDelayedStartPending();
  ZQM_ExperimentList& list = MainExperimentList();
  if (id >= ModeCmd::kVideoCamera1 && id < ModeCmd::kVideoCamera1 + 8) {
    const int n = int(id - ModeCmd::kVideoCamera1);
    // A hidden command (another mode, no camera there) cannot be chosen.
    const bool visible = mode == ZQM_VIDEO_SRC_CAMERAS && n < GetDetectedCameraCount();
    ui.checkable = true;
    ui.checked = g_CameraSwitches[n].load() != 0;
    ui.enabled = visible && idle && !calibrating && !delayed;
    return true;
  }
  if (id >= ModeCmd::kVideoFile1 && id < ModeCmd::kVideoFile1 + 8) {
    const int n = int(id - ModeCmd::kVideoFile1);
    // The source count is tested before GetSessionsPerSource(n), so the list is not asked about a
    // source it does not have.
    const bool visible = mode == ZQM_VIDEO_SRC_FILES && n < list.GetSessionSourceCount() && list.GetSessionsPerSource(n) > 0;
    ui.checkable = true;
    ui.checked = g_FileSwitches[n].load() != 0;
    // Looser than for cameras: idleness, calibration and delayed starts are not asked about here.
    // An armed camera, a running recording or the open wizard blocks the command.
    ui.enabled = visible && !anyArmed && !anyRecording && !m_bWizardRunning;
    return true;
  }
  if (id >= ModeCmd::kDuplicateFromCamera1 && id < ModeCmd::kDuplicateFromCamera1 + 16) {
    // Tools > Duplicate All Settings from: a switched-on source of the
    // current kind, not the only one on.
    const bool files = id >= ModeCmd::kDuplicateFromFile1;
    // The sixteen ids are eight cameras followed by eight files: 33233 lies past 33231, so it
    // means file slot 2, while 33225 means camera slot 2. This function gives their state, but
    // OnModeCommand does not carry them out.
    const int n = int(id - (files ? ModeCmd::kDuplicateFromFile1 : ModeCmd::kDuplicateFromCamera1));
    const std::atomic<uint8_t>* on = files ? g_FileSwitches : g_CameraSwitches;
    const bool visible = mode == (files ? ZQM_VIDEO_SRC_FILES : ZQM_VIDEO_SRC_CAMERAS) && n < g_NumSourceSlots &&
                         on[n].load() != 0;
    const int count = files ? g_ActiveFileCount : g_ActiveCameraCount;
    ui.enabled = visible && !(t && t->IsArmedForRemoteControl()) && !anyArmed && !anyRecording && !m_bWizardRunning &&
                 list.GetCurrentExperimentIndex() >= 0 && count > 1;
    return true;
  }
  if (const TrackerCommand* tc = FindTracker(id)) {
    // With a Firefly mono camera present in cameras mode, the LED and marker modes are withheld
    // and Object Contour stays available. In files mode the attached cameras do not matter.
    const bool hidden = tc->mode != 1 && mode == ZQM_VIDEO_SRC_CAMERAS && g_CameraList.GetFireflyMonoCount() > 0;
    ui.checkable = true;
    ui.checked = t && t->GetTrackingMode() == tc->mode;
    // Sessions in the current experiment block a change of tracker, and without a source in slot 0
    // there is nothing to track.
    ui.enabled = !hidden && idle && !calibrating && !delayed && !list.CurrentExperimentHasSessions() &&
                 g_pVideoSources[0].load() != nullptr;
    return true;
  }
  switch (id) {
    case ModeCmd::kVideoSourceItem:
    case ModeCmd::kVideoSourceItem + 1: {
      const ZQM_VIDEO_SRC_CONFIG want = id == ModeCmd::kVideoSourceItem ? ZQM_VIDEO_SRC_CAMERAS : ZQM_VIDEO_SRC_FILES;
      bool offered = false;
      for (ZQM_VIDEO_SRC_CONFIG c : g_SourceConfigs) offered = offered || c == want;
      ui.checkable = true;
      ui.checked = mode == want;
      // A mode missing from g_SourceConfigs stays disabled even when the program is idle.
      // UpdateModeCombo reads this result for its own combo, so a change here changes the combo
      // too.
      ui.enabled = offered && !IsLayoutShrunk() && idle && !calibrating && !delayed && !IsBackgroundJobRunning();
      return true;
    }
    case ModeCmd::kFileDataItem:
    case ModeCmd::kFileDataItem + 1:
    case ModeCmd::kSessionsItem:
    case ModeCmd::kSessionsItem + 1: {
      // A combo's item as a menu entry: checked when it is the selection.
      const bool fileData = id < ModeCmd::kSessionsItem;
      // The split relies on the file-data ids lying below the session ids. The offset is then the
      // item's place: 59221 - 59220 gives 1, "Add New Sessions", which is checked when
      // m_nSessionsSelection is 1.
      const unsigned first = fileData ? ModeCmd::kFileDataItem : ModeCmd::kSessionsItem;
      ui.checkable = true;
      ui.checked = (fileData ? m_nFileDataSelection : m_nSessionsSelection) == int(id - first);
      ui.enabled = fileData ? IsFileDataComboEnabled() : IsSessionsComboEnabled();
      return true;
    }
    case ModeCmd::kCloseVideoFiles:
      // Blocked when all cameras are armed or all sources are recording, not at the first one as
      // in the commands around it.
      ui.enabled = mode == ZQM_VIDEO_SRC_FILES && !(t && t->AreAllCamerasArmed()) && !AreAllSourcesRecording();
      return true;
    case ModeCmd::kResetCameras: ui.enabled = mode == ZQM_VIDEO_SRC_CAMERAS && !anyArmed && !anyRecording; return true;
    case ModeCmd::kWizard: ui.enabled = true; return true;
    default: return false;
  }
}

// ---- data from the file, retrack and sessions ----

uint32_t CMainFrame::FilePacingPeriod(int fps) {
  // The timer ticks at most 20 times a second: 25 fps gives 50 ms, 20 fps also 50, 15 fps gives 66
  // (1000 / 15 rounded down) and 10 fps gives 100. The test also keeps a zero rate, as from an
  // unread file, out of the division.
  if (fps <= 0 || fps > 20) return 50;
  return uint32_t(1000 / fps);
}

// Choosing between stored and new tracking data makes sense with open files that carry such data,
// while playback stands still and no session data are loaded. One switched-on file of another type
// disables the choice for the whole program, because the mode is set on all engines together.
bool CMainFrame::IsFileDataComboEnabled() const {
  if (!IsFilesMode() || !g_pVideoSources[0].load() || !AreFileSourcesOpen()) return false;
  for (int i = 0; i < kSourceSlots; ++i) {
    // Files that are switched off, and slots whose file is not loaded, have no say.
    if (!g_FileSwitches[i].load()) continue;
    SourceEngine* e = EngineOf(i);
    // Only the program's own compressed recordings carry tracking data.
    if (e && e->IsVideoFileLoaded() && e->GetVideoFileType() != 1) return false;
  }
  const int state = FilePlaybackClock::GetState();
  return state != FilePlaybackClock::kPlaying && state != FilePlaybackClock::kPlayingWhileRecording &&
         !m_bSessionDataLoaded;
}

// Existing sessions can be chosen or added to when the selected experiment has some. Playback and
// background jobs block the change, since it closes the files and resets the trackers.
bool CMainFrame::IsSessionsComboEnabled() const {
  const ZQM_ExperimentList& list = MainExperimentList();
  const int state = FilePlaybackClock::GetState();
  return list.GetCurrentExperimentIndex() >= 0 && list.CurrentExperimentHasSessions() &&
         state != FilePlaybackClock::kPlaying && state != FilePlaybackClock::kPlayingWhileRecording &&
         !IsBackgroundJobRunning();
}

// Sets the mode alone: tracks are not cleared and the file is not reloaded. OnFileDataModeSelected
// does that for a user's choice, while ApplyFileDataModeForType comes here after looking at the
// file's type.
void CMainFrame::SwitchToDataFromAvi() {
  m_nFileDataSelection = 0;
  // The engines must have their mode before LockSettingsPanes runs, as the lock of the source
  // panes reads it from them.
  ForEachEngineLocked([](int, SourceEngine& e) { e.SetRetrackAviMode(false); });
  ZQM_REPORT("C206", "Switched to 'Data from AVI' mode");
  // The files' own data are shown: the global, 3-D and source panes lock.
  LockSettingsPanes();
}

// Which panes are refreshed depends on the experiment list's sessions flag, so a caller that
// changes the sessions mode must set that flag first, as SwitchToDataFromSessions and
// SwitchToAddTrackingData do.
void CMainFrame::SwitchToRetrackAvi() {
  ForEachEngineLocked([](int, SourceEngine& e) { e.SetRetrackAviMode(true); });
  m_nFileDataSelection = 1;
  const ZQM_ExperimentList& list = MainExperimentList();
  if (list.GetCurrentExperiment() && list.IsDataFromSessionsMode()) {
    // The sessions fix the settings: only the tracking panes' file items
    // change, and whatever the user has open in the other panes stays.
    for (CPropWndTracker* w : g_pPropWndTracker)
      if (w) w->UpdateItemsForFileSource();
  } else {
    RefreshPropertyPanes();
  }
  ZQM_REPORT("C207", "Switched to 'Retrack AVI' mode");
}

// Drops what the trackers have gathered so that tracks of the old mode do not run on into the new
// one. Both calls stay inside the engine, so they can share one hold of its lock.
void CMainFrame::ResetSourceTrackers() {
  ForEachEngineLocked([this](int i, SourceEngine& e) {
    e.ResetTrackerOfMode();
    e.ClearTracks(IsVideoViewOpen(i));
  });
}

// Handles a choice from the combo or the menu. Each engine is reset and switched under its lock,
// then its file is reloaded or the panes refreshed with the lock released. The result is 1 on
// every path, as this switch has no refusal to report.
int CMainFrame::OnFileDataModeSelected(int selection) {
  if (selection < 0 || selection > 1) return 1;
  const bool retracking = IsFirstFileSourceRetracking();
  // Choosing the mode already in force changes nothing: with the first file source retracking,
  // selection 1 gives true == true and returns, so the tracks are kept.
  if ((selection == 1) == retracking) return 1;
  for (int i = 0; i < kSourceSlots; ++i) {
    SourceEngine* e = EngineOf(i);
    if (!e) continue;
    {
      // Only the engine's own state under its lock: the reload below may ask
      // the user about the file and restarts the playback timer, whose tick
      // waits for this lock.
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      e->ResetTrackerOfMode();
      e->ClearTracks(IsVideoViewOpen(i));
      e->SetRetrackAviMode(selection == 1);
    }
    if (selection == 1) {
      RefreshPropertyPanes();
      ZQM_REPORT("C207", "Switched to 'Retrack AVI' mode");
    } else {
      // Called after the engine has left retrack mode, so the file is prepared again with the new
      // mode in place.
      ReloadFileForDataMode(i);
      ZQM_REPORT("C206", "Switched to 'Data from AVI' mode");
    }
  }
  m_nFileDataSelection = selection;
  // Once every source has its mode (the source panes' lock reads them all).
  if (selection == 0) {
    LockSettingsPanes();
    if (g_pPropWndGlobal) g_pPropWndGlobal->RefreshItems();
  }
  ResetAllEventStates();
  return 1;
}

// Prepares slot n's file again after the switch to stored data. Call it without the engine lock,
// since preparing may open a message box and restart the playback timer. A slot that is switched
// off or has no loaded file is left as it is.
void CMainFrame::ReloadFileForDataMode(int n) {
  SourceEngine* e = EngineOf(n);
  if (!e || !g_FileSwitches[n].load() || !e->IsVideoFileLoaded()) return;
  // The frame rate is taken over only if the file could be prepared; the playback controls below
  // are updated in both cases.
  if (PrepareLoadedFile(n)) TakeFileFrameRate(n);
  if (g_pVideoEditView) g_pVideoEditView->UpdatePlaybackState();
}

// Returns 0 when the switch is refused, which makes the combo go back, and 1 otherwise, including
// when nothing had to change. In sessions mode selection 0 is such a case; in adding mode
// selection 1 is.
int CMainFrame::OnSessionsModeSelected(int selection) {
  if (selection < 0 || selection > 1) return 1;
  ZQM_ExperimentList& list = MainExperimentList();
  if (list.IsDataFromSessionsMode()) {
    if (selection != 1) return 1;
    // Overlay index 0 is the master overlay. With index 2 applied, for example, the message
    // appears and the mode stays on existing sessions.
    if (list.GetCurrentOverlayIndex() > 0) {
      platform::ShowMessageBox(QStringLiteral("Adding new sessions is possible only with Master Overlay. Please apply "
                                              "Master Overlay first."),
                               platform::MB_OK | platform::MB_ICONINFORMATION);
      m_nSessionsSelection = 0;
      return 0;
    }
  } else if (selection != 0) {
    return 1;
  }
  ResetSourceTrackers();
  if (selection == 1)
    SwitchToAddTrackingData();
  else
    SwitchToDataFromSessions();
  ResetAllEventStates();
  return 1;
}

// Keeps the experiment list, the combo and menu selection, the engines, the view's label and the
// profile in step. Note the inversion: fromSessions true is selection 0.
void CMainFrame::SetSessionsMode(bool fromSessions) {
  MainExperimentList().SetDataFromSessionsMode(fromSessions);
  m_nSessionsSelection = fromSessions ? 0 : 1;
  ForEachEngineLocked([fromSessions](int, SourceEngine& e) { e.SetDataFromSessionsMode(fromSessions); });
  if (CExperView* v = GetExperView()) v->ShowSessionsModeLabel();
  KeepSessionsModeInProfile();
}

void CMainFrame::SwitchToDataFromSessions() {
  ZQM_ExperimentList& list = MainExperimentList();
  // Set ahead of SetSessionsMode below, because SwitchToRetrackAvi reads this flag to decide that
  // the sessions fix the settings and just the tracking panes' file items change.
  list.SetDataFromSessionsMode(true);
  OnCloseVideoFiles();
  SwitchToRetrackAvi();
  SetSessionsMode(true);
  // The selected session is shown again.
  if (list.GetCurrentSessionIndex() >= 0) list.LoadSessionFiles(list.GetCurrentSessionIndex());
  ZQM_REPORT("C239", "Switched to 'Data from Sessions' mode");
}

void CMainFrame::SwitchToAddTrackingData() {
  ZQM_ExperimentList& list = MainExperimentList();
  // Cleared early for the same reader: with the flag off, SwitchToRetrackAvi refreshes all the
  // property panes, whose settings are open to change again.
  list.SetDataFromSessionsMode(false);
  OnCloseVideoFiles();
  SwitchToRetrackAvi();
  SetSessionsMode(false);
  const int mode = g_SourceMode.load();
  if (mode == ZQM_VIDEO_SRC_CAMERAS || mode == ZQM_VIDEO_SRC_FILES) {
    // Skipped while the list is itself refreshing after a selection. The arena masks are rebuilt
    // either way.
    if (!list.IsRefreshingAfterSelection()) LoadExperimentSettings(false);
    UpdateEngineArenas();
  }
  ZQM_REPORT("C240", "Switched to 'Add tracking data' mode");
}

void CMainFrame::UpdateEngineArenas() {
  ForEachEngineLocked([](int, SourceEngine& e) { e.RebuildArenaMask(); });
}

void CMainFrame::RestartFileClock() {
  // In sessions mode this refreshes just the tracking panes' file items, so the full refresh below
  // is still needed.
  SwitchToRetrackAvi();
  RefreshPropertyPanes();
  // The file threads step again from a clean state: no stale step request,
  // no slot counted as stepping.
  RearmFileFrameEvents();
  StartFilePacing();
}

// One timer paces all open files. Its period comes from the first slot that qualifies: with 10 fps
// in slot 0 and 20 fps in slot 1, both step every 100 ms.
void CMainFrame::StartFilePacing() {
  bool any = false;
  int fps = 0;
  for (int i = 0; i < kSourceSlots; ++i) {
    VideoSource* s = g_pVideoSources[i].load();
    SourceEngine* e = EngineOf(i);
    // A slot counts if it is a file source (type 0) with a path and a view to show it in.
    if (!s || !e || s->GetSourceType() != 0 || !e->HasVideoFilePath() || !s->HasView()) continue;
    if (!any) fps = e->GetFileFrameRate();
    any = true;
  }
  // With no file to pace, the timer is left as it is and is not stopped.
  if (!any) return;
  // Start keeps the period of a running timer: stop it before the new one.
  m_mediaTimer1.Stop();
  m_mediaTimer1.SetPeriod(FilePacingPeriod(fps));
  m_mediaTimer1.Start();
}

// Picks the data mode from the type of the file in slot n: type 1, the program's own recording,
// shows its stored data, and type 0 is tracked anew. Other types leave the mode alone. The pacing
// is restarted in each case.
void CMainFrame::ApplyFileDataModeForType(int n) {
  SourceEngine* e = EngineOf(n);
  if (e && IsFilesMode()) {
    const int type = e->GetVideoFileType();
    if (type == 1) {
      SwitchToDataFromAvi();
    } else if (type == 0) {
      SwitchToRetrackAvi();
      RefreshPropertyPanes();
    }
  }
  StartFilePacing();
}

// The counterpart of ApplyFileDataModeForType for files that belong to sessions: here even type 1
// is put in retrack mode and not shown from its stored data.
void CMainFrame::ApplySessionFileModeForType(int n) {
  SourceEngine* e = EngineOf(n);
  if (e && IsFilesMode()) {
    const int type = e->GetVideoFileType();
    if (type == 1 || type == 0) SwitchToRetrackAvi();
    if (type == 1 && e->IsDataFromSessionsMode()) {
      // The sessions fix the tracking items; only their file state changes.
      for (CPropWndTracker* w : g_pPropWndTracker)
        if (w) w->UpdateItemsForFileSource();
    } else {
      RefreshPropertyPanes();
    }
  }
  StartFilePacing();
}

// ---- tracker modes ----

// Only the given targets of every source stay enabled in the reconstruction.
template <typename EngineOf, typename Active>
void EnableReconstructionTargets(CMetr3D* metr, EngineOf engineOf, int count, Active active) {
  // Without a reconstruction there is nothing to set. Otherwise all 12 targets of each source are
  // cleared first and the first count ones set from the engine. With LEDs (count 3) targets 3 to
  // 11 therefore stay off, as do all targets of a slot without an engine.
  if (!metr) return;
  for (int i = 0; i < CMainFrame::kSourceSlots; ++i)
    for (int j = 0; j < 12; ++j) metr->SetTargetEnabled(i, j, false);
  for (int i = 0; i < CMainFrame::kSourceSlots; ++i)
    if (SourceEngine* e = engineOf(i))
      for (int j = 0; j < count; ++j) metr->SetTargetEnabled(i, j, active(*e, j));
}

void CMainFrame::UpdateReconstructionTargetsFromLeds() {
  EnableReconstructionTargets(GetMetr3D(), [this](int i) { return EngineOf(i); }, 3, [](SourceEngine& e, int j) { return e.GetLedActive(j); });
}

void CMainFrame::UpdateReconstructionTargetsFromMarkers() {
  EnableReconstructionTargets(GetMetr3D(), [this](int i) { return EngineOf(i); }, 12, [](SourceEngine& e, int j) { return e.GetMarkerActive(j); });
}

// Choosing the active mode turns tracking off; choosing another switches straight to it. With mode
// 3 active, a call with 3 leads to mode 0, and a call with 2 leads to mode 2 without an off step
// or its report.
void CMainFrame::ToggleTrackingMode(int mode) {
  TrackingModeState* t = GetTrackingState();
  const TrackerCommand* tc = TrackerOfMode(mode);
  if (!t || !tc) return;
  ZQM_ExperimentList& list = MainExperimentList();
  const bool on = t->GetTrackingMode() != mode;
  // Asked before anything is stopped, so a refusal leaves cameras and mode untouched. Switching
  // off needs no experiment.
  if (on && list.GetCurrentExperimentIndex() < 0) {
    platform::ShowMessageBox(QStringLiteral("Can not switch to %1 mode, since experiment is not selected")
                                 .arg(QLatin1String(tc->name)),
                             platform::MB_OK | platform::MB_ICONWARNING);
    return;
  }
  // Stays set until the engines, panes and analysis elements agree on the new mode. A return added
  // between here and the reset below would leave the flag on and the cameras stopped.
  list.SetSwitchingTrackingMode(true);
  StopCameras();
  OnDvrFileStop();
  t->SetTrackingMode(on ? mode : 0);
  // The events panes offer the targets and objects of the new mode.
  UpdateAllTrackEventTypeLists();
  // Gets both the mode asked for and the mode now in force, which is 0 after switching off.
  RefreshModeDependentPanes(*this, mode, t->GetTrackingMode());
  // The engines' mode sets the marker tracker's extended flag (mode 4 only).
  if (on) {
    // The order differs by mode: LED updates the link status before the first rebuild, the marker
    // modes after it, and Object Contour has no first rebuild. The last rebuild comes after the
    // reconstruction targets are set, so the elements and grid are made from the final state.
    if (mode == 2) UpdateLinkStatusFromFirstCamera();
    if (mode != 1) RebuildAnalysisElementsAndPane();
    if (mode != 2) UpdateLinkStatusFromFirstCamera();
    for (int i = 0; i < kSourceSlots; ++i)
      if (::IsSourceActive(i)) PresentPane(PaneId::kTracking[i]);
    if (mode == 2) UpdateReconstructionTargetsFromLeds();
    if (mode == 3 || mode == 4) UpdateReconstructionTargetsFromMarkers();
    RebuildAnalysisElementsAndPane();
    StartCameras();
    ZQM_REPORT(tc->onCode, "%s", tc->onText);
  } else {
    // With tracking off the elements are emptied and not rebuilt, and the grid is then redrawn
    // from the empty set.
    AnalysisElements().Clear();
    if (CAnalParamPropWnd* w = AnalParamPropWnd()) w->RebuildGrid();
    UpdateLinkStatusFromFirstCamera();
    if (mode != 1) UpdateReconstructionTargetsFromLeds();
    StartCameras();
    ZQM_REPORT(tc->offCode, "%s", tc->offText);
  }
  list.SetSwitchingTrackingMode(false);
  // The experiment comes back in the mode it was left in.
  UpdateExperimentSettingsSection(10000, -1, -1, -1);
}

// ---- set-up wizard ----

CZorvPane* CMainFrame::CreateWizardPane() { return new CWizardPane; }

// Works as a toggle: the command closes an open wizard without asking. Opening saves the current
// layout, removes the panes and puts the wizard alone in the frame.
void CMainFrame::OnTrackerWizard() {
  if (FindPane(PaneId::kWizard)) {
    CloseWizard();
    return;
  }
  if (platform::ShowMessageBox(QStringLiteral("This will change current layout to the default wizard layout. Continue?"),
                               platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES)
    return;
  // The layout the wizard replaces comes back when it closes.
  m_layoutBeforeWizard = SaveGUIStateToString();
  // The video panes go with the rest: the cameras stop around it.
  StopCameras();
  StopVideoViews();
  // The layout must be saved by now, since it can no longer be read from the frame once the panes
  // are gone.
  DestroyAllPanes();
  StartCameras();
  update();
  ZQM_REPORT("C163", "Wizard opened");
  // If no pane comes back, m_bWizardRunning stays false and the commands that ask for it remain
  // usable.
  if (CZorvPane* pane = CreateWizardPane()) {
    AddPane(pane, ZorvDock::kRight);
    pane->show();
    ShowDockingPane(pane);
    // The flag lives exactly as long as the pane, however the pane goes.
    m_bWizardRunning = true;
    // (Not with the frame as receiver: a removed pane loses those.)
    QPointer<CMainFrame> self(this);
    connect(pane, &QObject::destroyed, [self] {
      if (self) self->m_bWizardRunning = false;
    });
    // Closed by its caption the pane is gone already; the wizard still
    // finishes (once the pane's close is over).
    connect(pane, &CZorvPane::paneClosed, [self] {
      if (self) QMetaObject::invokeMethod(self.data(), [self] { if (self) self->CloseWizard(); }, Qt::QueuedConnection);
    });
  }
}

// Reached from the menu command, from the posted kWizardDone message and from the pane's own
// close. The view and pane may therefore be gone already, and each is looked up before use.
void CMainFrame::CloseWizard() {
  // The view belongs to the pane, so it is told of the end before the pane is removed.
  if (CWizardView* view = CWizardPane::PublishedView()) view->OnFrameNotify();
  if (CZorvPane* pane = FindPane(PaneId::kWizard)) RemovePane(pane);
  m_bWizardRunning = false;
  ZQM_REPORT("C164", "Wizard finished");
  // The frame is not left empty: the panes the wizard replaced come back
  // (the default layout when the wizard came with a restored one).
  if (!Panes().empty()) return;
  // Takes the saved layout and empties the member in one step, so the same layout is not restored
  // a second time.
  const QByteArray before = std::exchange(m_layoutBeforeWizard, QByteArray());
  StopCameras();
  StopVideoViews();
  // A state that cannot be read gives the default layout as well.
  if (before.isEmpty())
    CreatePanes(true);
  else
    LoadGUIStateFromString(before);
  // Runs after both ways of building the panes and before the cameras start, so frames arrive in a
  // finished layout.
  AfterLayoutLoaded();
  update();
  StartCameras();
}

// ---- posted messages ----

bool CMainFrame::OnModeMessage(int msg, intptr_t wParam, intptr_t lParam) {
  // Dispatches the modes' posted messages; false means that the message is not one of them. The
  // meaning of the two parameters depends on the message, and some ignore them.
  switch (msg) {
    case ModeMsg::kWizardDone: CloseWizard(); return true;
    case ModeMsg::kAnalysisProgress: OnAnalysisProgress(wParam, lParam); return true;
    case ModeMsg::kSessionUpdateProgress: OnSessionUpdateProgress(wParam, lParam); return true;
    case ModeMsg::kCalibrationFinished: OnCalibrationFinished(wParam); return true;
    case ModeMsg::k3DFrameDone: On3DFrameDone(); return true;
    case ModeMsg::kCalibrationTimer: StartFrameTimer(FrameTimer::kCalibration, int(wParam)); return true;
    default: return false;
  }
}

// ---- start and stop conditions ----

int CMainFrame::ShowStartStopConditions() {
  QStringList names;
  for (const auto& e : GetEventRegistry().InputEvents()) names << e->name;
  // The dialog works on a copy: the frame threads read the record meanwhile,
  // and OK puts the new one in whole.
  RecordingStartStopConditions record = GetRecordingStartStopConditions();
  CStartStopDialog dlg(this, record, names);
  const int result = dlg.exec();
  // Cancelling leaves the record and the start delay as they were, because the dialog changed just
  // the local copy.
  if (result == QDialog::Accepted) {
    SetRecordingStartStopConditions(record);
    // The delayed starts count down the delay the dialog set.
    SetStartDelay(record.startDelay);
  }
  return result;
}

// What the recording commands ask of the modes: the conditions dialog and
// whether a calibration runs.
void CMainFrame::RebuildAnalysisElementsAndPane() {
  // The elements come first, since the grid is built from them. The pane may not exist, and then
  // the elements alone are updated.
  RebuildAnalysisElements(AnalysisElements(), ProgramExperimentSources());
  if (CAnalParamPropWnd* w = AnalParamPropWnd()) w->RebuildGrid();
}

// Gives the recording side two callbacks into the frame. The dialog's result is reduced to
// accepted or not, so a cancelled dialog reads as false. Without m_dvr there is nothing to
// connect, so it must exist before this call.
void CMainFrame::InstallModeConnections() {
  if (!m_dvr) return;
  m_dvr->startStopDialog = [this] { return ShowStartStopConditions() == QDialog::Accepted; };
  m_dvr->calibrating = [this] { return IsCalibrationRunning(); };
}
