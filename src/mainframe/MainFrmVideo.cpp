// CMainFrame: the video panes of the sources. Each pane's surface joins the
// shared video window when the pane's window exists; a pane that goes takes
// its source's view away under the engine lock first. A change of frame
// resolution makes the shared window again for every view.
#include <QCoreApplication>
#include <QTimer>
#include <mutex>

#include "analysis/ui/CEventStatPane.h"
#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "display/SharedVideoWindow.h"
#include "display/ZQD3DSurface.h"
#include "display/ui/CVideoPane.h"
#include "display/ui/CVideoView.h"
#include "display/ui/VideoViewHost.h"
#include "engine/SourceEngine.h"
#include "experiments/ZQM_ExperimentList.h"
#include "experiments/ui/CTrialsView.h"
#include "framelib/ZorvPane.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmDvrState.h"
#include "mainframe/MainFrmDvrStates.h"
#include "mainframe/MainFrmPaneLinks.h"
#include "mainframe/MainFrmPanes.h"
#include "mainframe/MainFrmSettings.h"
#include "settings/RecordingStartStopConditions.h"
#include "tracking/TrackingModeState.h"
#include "video/SourceThreads.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace {

// Every engine of the table, locked in ascending slot order.
void WithEveryEngineLocked(const std::function<void()>& fn) {
  std::vector<std::unique_lock<platform::CriticalSection>> held;
  for (auto& slot : g_pVideoSources)
    if (VideoSource* s = slot.load(); s && s->GetEngine()) held.emplace_back(s->GetEngine()->EngineLock());
  fn();
}

void ReloadEngineWindows() {
  for (auto& slot : g_pVideoSources)
    if (VideoSource* s = slot.load(); s && s->GetEngine() && s->HasView()) s->GetEngine()->SetVideoWindowAttached(true);
}

void ShowOnView(int slot, QObject* owner, ZQD3DSurface* surface) {
  VideoSource* source = g_pVideoSources[slot].load();
  if (!source || !source->GetEngine()) return;
  std::lock_guard<platform::CriticalSection> guard(source->GetEngine()->EngineLock());
  if (surface)
    source->AttachView(owner, surface);
  else
    source->DetachView();
  // The engine hands its frames to the view only while its display is on.
  if (auto* engine = dynamic_cast<SourceEngine*>(source->GetEngine())) engine->SetDisplayEnabled(surface != nullptr);
}

}  // namespace

void CMainFrame::AttachVideoViews() {
  InstallVideoViewHost();
  display::SetEngineAccess({&WithEveryEngineLocked, &ReloadEngineWindows});
  display::SetRendererStartFailureHandler([this] {
    // The normal close, then the program ends with exit code 1.
    QTimer::singleShot(0, this, [this] {
      close();
      QCoreApplication::exit(1);
    });
  });
  const display::DisplayGrid grid =
      display::ComputeDisplayGridOnScreen(kSourceSlots, m_frameSize.width(), m_frameSize.height());
  for (int slot = 0; slot < kSourceSlots; ++slot) {
    auto* pane = dynamic_cast<CVideoSurfacePane*>(FindPane(PaneId::kVideo[slot]));
    if (!pane) continue;
    pane->CreatePaneWindow();
    ZQD3DSurface* surface = pane->Surface();
    if (!surface || !g_pVideoSources[slot].load()) continue;
    // The first view starts the renderer; a failed start ends the program.
    if (display::AttachVideoView(surface, kSourceSlots, grid, m_frameSize.width(), m_frameSize.height())) return;
    ShowOnView(slot, this, surface);
    if (CVideoView* view = pane->View()) {
      view->OnInitialUpdate();
      view->UpdateLayout(view->width(), view->height());
      view->ApplyLayerCoefficients();
    }
  }
}

void CMainFrame::InstallVideoViewHost() {
  VideoViewHost host;
  host.isArmedOrRecording = [this] {
    const TrackingModeState* t = GetTrackingState();
    return t && (t->IsArmedForRemoteControl() || t->IsAnyCameraArmed() || t->IsAnySourceRecording());
  };
  host.areAllArmedAndRecording = [this] {
    const TrackingModeState* t = GetTrackingState();
    return t && t->AreAllCamerasArmed() && t->AreAllSourcesRecording();
  };
  host.isDelayedStartPending = [this] { return IsGlobalDelayedStartPending() || IsDelayedStartPending(); };
  host.isWizardOpen = [this] { return IsWizardRunning(); };
  host.playbackState = [] { return int(FilePlaybackClock::GetState()); };
  host.currentFrame = [] { return int(FilePlaybackClock::GetPosition()); };
  host.setRepeat = [this](bool on) { m_playback.SetRepeat(on); };
  host.setPlaybackTimer = [this](bool on) {
    if (on)
      m_mediaTimer1.Start();
    else
      m_mediaTimer1.Stop();
  };
  host.isBackgroundUpdateRunning = [] { return MainExperimentList().IsUpdateRunning(); };
  host.isAnalysisRunning = [] { return MainExperimentList().IsAnalysisRunning(); };
  // The experiment's overlay settings and its sessions.
  host.saveNewArenaShapeSections = [this](int) { SaveNewArenaShape(); };
  host.saveNewZoneShapeSections = [this](int zone, int shape, int) { SaveNewZoneShape(zone, shape); };
  host.updateExperimentSettingsSection = [this](int tag, int a, int b, int c) {
    UpdateExperimentSettingsSection(uint16_t(tag), a, b, c);
  };
  host.saveExperimentSettings = [this] { SaveExperimentSettings(); };
  host.startExperimentUpdate = [this](int kind, int zone, int shape) {
    MainExperimentList().RequestSessionUpdate({kind, zone, shape});
    StartSessionUpdate();
  };
  // Only while the files are existing sessions: the session's arena file
  // written back, its row in the sessions view recoloured, and the group
  // view (not while a source records) drawn again.
  host.saveSessionArena = [this](int source) {
    SourceEngine* e = EngineOf(source);
    ZQM_ExperimentList& list = MainExperimentList();
    const int session = e ? e->GetSessionIndex() : -1;
    if (session < 0 || !list.IsDataFromSessionsMode()) return;
    list.SaveSessionArena(session);
    if (CTrialsView* v = IsTrialsViewOpen() ? GetTrialsView() : nullptr) v->UpdateSessionRowColour(session);
    if (!IsAnySourceRecording() && settingsViews) settingsViews->RepaintTrackViews();
  };
  // Per-source recording: the DVR menu's per-source commands.
  host.recordingStartMode = [] { return int(GetRecordingStartStopConditions().startMode); };
  host.startSourceRecording = [this](int source, bool now) {
    StartSourceRecording(source, now);
    return m_dvr && m_dvr->sourceNamesReady[size_t(source)];
  };
  host.setSourceDelayedStart = [this](int source, bool on) { SetSourceDelayedStart(source, on); };
  host.toggleSourcePause = [this](int source) { ToggleSourcePause(source); };
  host.stopSourceRecording = [this](int source) { StopSourceRecording(source); };
  host.updateSourceRecordingCommand = [this](unsigned id, int source, CZorvCmdUI& ui) {
    const int item = id == VideoViewCmd::kRecord  ? DvrCmd::kSourceRecord
                     : id == VideoViewCmd::kPause ? DvrCmd::kSourcePause
                                                  : DvrCmd::kSourceStop;
    if (source < 0 || source >= kSourceSlots || !OnUpdateRecordingCommand(DvrCmd::kSource[source][item], ui))
      ui.enabled = false;
  };
  // The file transport of the playback pane.
  host.filePause = [this] { OnDvrFilePause(); };
  host.filePlayback = [this] { OnDvrFilePlayback(); };
  host.seekPlayback = [this](int frame) { SeekPlayback(frame); };
  host.setPlaybackFrame = [this](int frame) { SetPlaybackFrame(frame); };
  // Play from the Video Edit pane: the file threads step at once rather than
  // at the next tick, and the event statistics drop the marks of the events
  // that start afresh (the source's events and combinations, the global ones).
  host.signalPlaybackEvents = [] { StepFileSources(); };
  host.clearActiveEventMarks = [](int source) {
    if (CEventStatView* v = EventStatView()) {
      v->ClearActiveEvents(source, false);
      v->ClearActiveEvents(source, true);
      v->ClearActiveEvents(-1, true);
    }
  };
  InstallArenaPaneHooks(host);
  LinkVideoViewNeighbours(host);
  SetVideoViewHost(std::move(host));
}

void CMainFrame::StopVideoViews() {
  for (int slot = 0; slot < kSourceSlots; ++slot)
    if (auto* pane = dynamic_cast<CVideoSurfacePane*>(FindPane(PaneId::kVideo[slot])); pane && pane->Surface())
      ShowOnView(slot, nullptr, nullptr);
  display::DeleteSharedVideoWindow();
  display::SetEngineAccess({});
  display::SetRendererStartFailureHandler(nullptr);
  SetVideoViewHost({});
}
