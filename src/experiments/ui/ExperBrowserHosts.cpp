// The experiment browser and the sessions pane reach the running program:
// the main frame's experiment switch, settings, video files and modes.
#include "experiments/ui/ExperBrowserHosts.h"

#include <QFile>

#include "analysis/AnalysisRun.h"
#include "app/ZorvLog.h"
#include "analysis/AnalysisSelectionFiles.h"
#include "analysis/ZQM_AnalElem.h"
#include "analysis/ui/CAnalParamPropPane.h"
#include "analysis/ui/CTrackViewPanes.h"
#include "engine/SourceEngine.h"
#include "experiments/ExperConversion.h"
#include "platform/MessageBox.h"
#include "experiments/ZQM_ExperimentList.h"
#include "arena/ZQM_Arena.h"
#include "arena/ui/CArenaZonesPropPane.h"
#include "experiments/ui/CExperOptionsDialog.h"
#include "experiments/ui/CExperView.h"
#include "experiments/ui/COverlayDlg.h"
#include "experiments/ui/COverlaysForSettingsDlg.h"
#include "framelib/ZQMDialogs.h"
#include "panes/PropPanes.h"
#include "experiments/ui/CTrialsView.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmSettings.h"
#include "platform/PostMessage.h"
#include "tracking/TrackingModeState.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace {

// Slot 0 answers for the program wherever one source is asked for its mode, arena or sequences;
// null when that slot has no engine.
SourceEngine* FirstEngine() { return EngineOf(0); }

}  // namespace

// Fills three tables of functions and hands each over by move: browser, overlay dialogs and
// sessions pane. Many of the functions keep the frame's address, so the frame must outlive their
// use.
void InstallExperBrowserHosts(CMainFrame& frame) {
  CMainFrame* f = &frame;
  // Rec Folder runs the global pane's folder change, which works through
  // the property panes' host (installed once).
  CMainFrame::InstallPropPaneHost();
  // Reads the mode at each call, so the copies held by the browser and the sessions pane both
  // follow a later change.
  auto files = [] { return g_SourceMode.load() == ZQM_VIDEO_SRC_FILES; };
  // One rule for both panes: blocked while remote control is armed, all sources record, the wizard
  // runs or a camera initialises. The tracking state may be null and then counts as not armed.
  auto blocked = [f] {
    const TrackingModeState* t = f->GetTrackingState();
    return (t && t->IsArmedForRemoteControl()) || f->AreAllSourcesRecording() || f->IsWizardRunning() ||
           f->IsCameraInitialising();
  };
  ExperBrowserHost h;
  h.recordingFolder = [f] {
    std::string s = QFile::encodeName(f->GetRecordingFolder()).toStdString();
    // The slash is added because callers append names directly. An empty folder stays empty, as a
    // lone slash would turn it into the root.
    if (!s.empty() && s.back() != '/') s += '/';
    return s;
  };
  h.filesAsSources = files;
  h.sourceSlots = [] { return g_NumSourceSlots.load(); };
  h.activeSourceCount = [] { return CountActiveSources(); };
  // Posted instead of called, so the switch is left to the frame's message handling and does not
  // run inside the browser's own call.
  h.postSelectExperiment = [f](int index) { platform::PostMessage(f, FrameMsg::kSelectExperiment, 0, index); };
  h.closeVideoFiles = [f] { f->OnCloseVideoFiles(); };
  h.armedForRemoteControl = [f] {
    const TrackingModeState* t = f->GetTrackingState();
    return t && t->IsArmedForRemoteControl();
  };
  h.anyDelayedStart = [f] { return f->IsDelayedStartPending() || f->IsGlobalDelayedStartPending(); };
  h.anySourceRecording = [f] { return f->IsAnySourceRecording(); };
  h.recordingBlocked = blocked;
  h.firstSourceExists = [] { return FirstEngine() != nullptr; };
  h.saveFactorySettings = [f](const std::string& path) {
    // A new experiment is of the binary form whatever the current one is;
    // selecting it makes its settings file the current one.
    f->RestoreFactoryDefaults();
    return f->WriteBinarySettingsFile(QFile::decodeName(path.c_str()));
  };
  h.adoptSettingsFile = [f](const std::string& path) { f->SetCurrentSettingsPath(QFile::decodeName(path.c_str())); };
  h.writeAnalysisParameters = [](const std::string& path) {
    const ZQM_ExperimentList& list = MainExperimentList();
    // The selection is written only when an experiment and one of its overlays are current;
    // otherwise the elements go out without it.
    const bool selection = list.GetCurrentExperiment() && list.GetCurrentOverlayIndex() >= 0;
    return WriteAnalysisParameters(path, MainAnalysis().Elements(), selection);
  };
  h.rebuildAnalysisElements = [f] { f->RebuildAnalysisElementsAndPane(); };
  h.afterDelete = [f] {
    // Emptied before the views are reset, so that the reset finds no elements of the deleted
    // experiment.
    MainAnalysis().Elements().Clear();
    // The chart and track views showed the deleted experiment's results.
    f->ResetViewsForExperiment();
    f->OnFileRestoreFactorySettings();
    f->SwitchToDataFromSessions();
    f->OnSessionsModeSelected(0);
    // The panes' items as for an experiment without sessions: what the
    // deleted experiment's sessions fixed is editable again.
    if (f->settingsViews) f->settingsViews->ResetPaneItemStates();
  };
  h.showOptions = [f] {
    // The dialog edits a copy. The frame's option changes only when Edit returns true, so a
    // cancelled dialog leaves it as it was.
    bool option = f->GetAlwaysShowCommentDialog();
    if (CExperOptionsDialog::Edit(option, f)) f->SetAlwaysShowCommentDialog(option);
  };
  h.changeRecordingFolder = [f] { ChooseRecordingFolder(f); };
  h.showOverlays = [f] {
    COverlayDlg dlg(MainExperimentList(), BrowsingExperimentList(), f);
    dlg.exec();
  };
  // The three strings are written only when the dialog is accepted with a settings path. After
  // false they hold what the caller put in.
  h.chooseOverlay = [f](std::string& settings, std::string& parameters, std::string& folder) {
    // The recording folder is asked for through the installed host when the dialog opens, so it is
    // the folder of that moment and not of the installation.
    COverlaysForSettingsDlg dlg(BrowsingExperimentList(), GetExperBrowserHost().recordingFolder(), f);
    if (dlg.exec() != QDialog::Accepted || dlg.GetSettingsPath().empty()) return false;
    settings = dlg.GetSettingsPath();
    parameters = dlg.GetParametersPath();
    folder = dlg.GetFolder();
    return true;
  };
  h.setNumFilesForNewExperiment = [f](int n) { f->SetNumFilesForNewExperiment(n); };
  h.convertCurrent = [f] {
    // The hooks live for this one conversion. They give the converter the frame's reading and
    // writing of settings without its knowing the frame.
    ConversionHooks c;
    c.loadTextSettings = [f](const std::string& p) { return f->LoadTextSettings(QFile::decodeName(p.c_str())); };
    c.saveBinarySettings = [f](const std::string& p) { return f->WriteBinarySettingsFile(QFile::decodeName(p.c_str())); };
    c.writeAnalysisParameters = [](const std::string& p) {
      // The selection is asked for here without looking at the current overlay, unlike in the
      // browser's own writeAnalysisParameters.
      return WriteAnalysisParameters(p, MainAnalysis().Elements(), true);
    };
    c.writeExcludedSessions = [](const std::string& p) {
      return WriteExcludedSessions(p, MainExperimentList().GetCurrentExperiment());
    };
    c.loadExperimentSettings = [f] { f->LoadExperimentSettings(false); };
    std::string error;
    if (!ConvertCurrentExperiment(MainExperimentList(), c, error)) {
      // The reason goes both to the log and into the message.
      ZORV_LOG("C892", "The experiment was not converted: %s", error.c_str());
      platform::ShowMessageBox(QStringLiteral("C892 The experiment could not be converted: %1. It keeps its former "
                                              "version and stays readable.")
                                   .arg(QString::fromStdString(error)),
                               platform::MB_OK | platform::MB_ICONWARNING);
    }
  };
  h.numFilesForNewExperiment = [f] { return f->GetNumFilesForNewExperiment(); };
  h.busy = [] { return MainExperimentList().IsAnalysisRunning() || MainExperimentList().IsUpdateRunning(); };
  // `h` is moved from here, so each of its functions has to be set above this line.
  SetExperBrowserHost(std::move(h));

  OverlayDialogHost o;
  // Turns the path's bytes into a QString by the file system's encoding. The functions below
  // capture it by value because they are called after this installation has returned.
  auto local = [](const std::string& p) { return QFile::decodeName(QByteArray::fromStdString(p)); };
  o.loadBinarySettings = [f, local](const std::string& p) { return f->LoadBinarySettings(local(p)); };
  o.loadBinarySettingsQuietly = [f, local](const std::string& p) { f->LoadBinarySettingsQuietly(local(p)); };
  o.loadSettingsFile = [f, local](const std::string& p, bool warn) { f->LoadSettingsFile(local(p), warn); };
  // Reads the elements first, then rebuilds the events and the parameters grid from them; the
  // other order would show the former values.
  o.readAnalysisParameters = [f](const std::string& p) {
    SourceEngine* e = FirstEngine();
    // Without a first engine or its arena the count is 0, so the reader is still called with
    // defined numbers.
    const int32_t zones = e && e->GetArena() ? e->GetArena()->ZoneCount() : 0;
    const int32_t sequences = e ? e->GetZoneSeqCount() : 0;
    ReadAnalysisParameters(p, MainAnalysis().Elements(), zones, sequences);
    // The overlay's object is the one the zone and sequence figures follow,
    // and the parameters pane shows its choices.
    f->RebuildAnalysisEvents();
    if (CAnalParamPropWnd* w = AnalParamPropWnd()) w->RebuildGrid();
  };
  o.chooseFolder = [](QWidget* parent, const QString& title, const QString& start) {
    CFolderDialog dialog(title, start, parent);
    // Only a result of 1 gives the chosen path. Any other way out of the dialog returns an empty
    // string.
    return dialog.DoModal() == 1 ? dialog.GetFolderPath() : QString();
  };
  SetOverlayDialogHost(std::move(o));

  TrialsViewHost t;
  t.firstSourceTrackingMode = [] {
    SourceEngine* e = FirstEngine();
    // Without an engine the mode is 0. The background loading, which asks for mode 1, then does
    // nothing.
    return e ? e->GetTrackingMode() : 0;
  };
  t.filesAsSources = files;
  t.sourceSlots = [] { return g_NumSourceSlots.load(); };
  t.recordingBlocked = blocked;
  t.saveExcludedSessions = [] {
    ZQM_ExperimentList& list = MainExperimentList();
    const std::string path = OverlaySelectionPath(list, ".tves");
    // Nothing is written without a path or while one of these four states holds; the call is then
    // dropped, not put off.
    if (!path.empty() && !list.IsReadingSessionArenas() && !list.IsSwitchingTrackingMode() &&
        !list.IsOverlaySaveBlocked() && !list.IsSettingsUpdateInProgress())
      WriteExcludedSessions(path, list.GetCurrentExperiment());
  };
  t.saveExperimentSettings = [f] { f->SaveExperimentSettings(); };
  t.sessionSelected = [](int session) {
    ZQM_ExperimentList& list = MainExperimentList();
    // The files are loaded first because the pane updates below show what they brought to the
    // source.
    list.LoadSessionFiles(session);
    // The panes of the session's source show what its files brought.
    const ZQM_Experiment* e = list.GetCurrentExperiment();
    // Sessions of 4.1.1 and earlier end here: their files are loaded, but the two panes are not
    // refreshed.
    if (!e || !e->IsVersionAbove411() || session < 0 || size_t(session) >= e->sessions.size()) return;
    const int source = e->sessions[size_t(session)]->sourceIndex;
    // The index comes from the session's data and is used on a fixed array, so it is checked
    // against the number of slots first.
    if (source < 0 || source >= kMaxSourceSlots) return;
    // Lives to the end of the function, so both pane updates run within it. An unnamed object
    // would end on this line already.
    ZQM_ExperimentList::SettingsUpdateScope quiet(list);
    if (CPropWndRec* w = g_pPropWndRec[source]) w->UpdateDvrItems();
    if (CArenaZonesPropWnd* w = ArenaZonesPropWnd(source)) w->RebuildGrid();
  };
  t.engineAt = [](int slot) { return EngineOf(slot); };
  // True needs a slot in range, its file switch on and a video source of type 0. The range test
  // comes first because it protects the array access beside it.
  t.fileSourceOn = [](int slot) {
    if (slot < 0 || slot >= kMaxSourceSlots || g_FileSwitches[slot].load() == 0) return false;
    // Loaded once into a local, so that the null test and the type query use the same pointer even
    // if the table changes in between.
    VideoSource* v = g_pVideoSources[slot].load();
    return v && v->GetSourceType() == 0;
  };
  t.allSourcesRecording = [f] { return f->AreAllSourcesRecording(); };
  t.stopFileRecording = [f] { f->OnDvrFileStop(); };
  t.stopPlaybackTimer = [f] { f->MediaTimer1().Stop(); };
  // The session's file keeps the experiment's settings and frame size, and
  // its source takes the session's arena and calibration back.
  t.prepareOpenedFile = [f](int slot) { f->ReloadSessionFileSource(slot); };
  // The slot is ignored: each engine is asked for a fresh frame, not only the one whose file was
  // opened.
  t.wakePlayback = [](int) {
    for (int i = 0; i < kMaxSourceSlots; ++i)
      if (SourceEngine* e = EngineOf(i)) e->RequestFileFrameRefresh();
  };
  t.showSingleTrackView = [f] { f->ShowSingleTrackView(); };
  t.repaintSingleTrackView = [] {
    if (CSingleTrackView* v = SingleTrackView()) v->update();
  };
  t.groupsChanged = [f] { f->OnSessionGroupsChanged(); };
  // The path is not used, so callers must open or close the file before they call this. Slots out
  // of range and panes not yet made are passed over.
  t.showRecordingFile = [](int slot, const QString&) {
    // The file item shows what the source holds (nothing after a refusal).
    if (slot >= 0 && slot < kMaxSourceSlots)
      if (CPropWndRec* w = g_pPropWndRec[slot]) w->UpdateFileItems();
  };
  // Copies the function, not its result, so both names give the mode of the moment. It has to
  // follow the assignment of firstSourceTrackingMode, or the copy would be empty.
  t.applicationTrackingMode = t.firstSourceTrackingMode;
  t.videoViewExists = [f](int slot) { return f->IsVideoViewOpen(slot); };
  SetTrialsViewHost(std::move(t));
}
