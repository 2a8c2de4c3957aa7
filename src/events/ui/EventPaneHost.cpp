/*
 * Connects the event panes to the running program through a table of functions, so that a pane
 * asks the table and not the main frame. The table starts as the program's own and can be replaced
 * whole, with gaps filled from the program's. Its functions look up the frame, tracking state or
 * engine at each call and keep no pointers between calls. The optional hooks to neighbouring
 * windows are kept here too, as are the scoped engine locks.
 */
#include "events/ui/EventPaneHost.h"

#include <QApplication>
#include <QColorDialog>
#include <algorithm>

#include "analysis/ui/CAnalParamPropPane.h"
#include "analysis/ui/CAnalysisGraphPane.h"
#include "display/ui/ShapeEdits.h"
#include "engine/SourceEngine.h"
#include "experiments/ZQM_ExperimentList.h"
#include "framelib/ZorvMainFrame.h"
#include "mainframe/MainFrm.h"
#include "sync/DaqmxDigitalDevice.h"
#include "tracking/TrackingModeState.h"
#include "video/VideoSourceTable.h"

namespace {

// Null when no main frame exists or the instance is of another class, so callers test the result.
CMainFrame* Frame() { return dynamic_cast<CMainFrame*>(CZorvMainFrame::s_pInstance); }

const TrackingModeState* Tracking() {
  CMainFrame* f = Frame();
  return f ? f->GetTrackingState() : nullptr;
}

EventPaneHost& Installed() {
  // Built from the program's functions on first use, so a pane that asks before any
  // SetEventPaneHost call still finds every member filled.
  static EventPaneHost host = ProgramEventPaneHost();
  return host;
}

std::function<void(int)>& OperandRefresh() {
  static std::function<void(int)> refresh;
  return refresh;
}

}  // namespace

EventPaneHost ProgramEventPaneHost() {
  EventPaneHost h;
  h.engineAt = [](int s) { return EngineOf(s); };
  h.sourceCount = [] { return ConfiguredSourceCount(); };
  // Without a frame this answers mode 0, and the yes-or-no questions about the frame or tracking
  // answer false.
  h.trackingMode = [] {
    const TrackingModeState* t = Tracking();
    return t ? t->GetTrackingMode() : 0;
  };
  h.armedForRemoteControl = [] {
    const TrackingModeState* t = Tracking();
    return t && t->IsArmedForRemoteControl();
  };
  h.allSourcesRecording = [] {
    CMainFrame* f = Frame();
    return f && f->AreAllSourcesRecording();
  };
  h.settingsLocked = [](int s) {
    const TrackingModeState* t = Tracking();
    return t && t->IsSourceSettingsLocked(s);
  };
  h.experimentCurrent = [] { return MainExperimentList().GetCurrentExperimentIndex() >= 0; };
  h.recordingStartPending = [] {
    CMainFrame* f = Frame();
    return f && (f->IsGlobalDelayedStartPending() || f->IsDelayedStartPending());
  };
  h.outputDeviceReady = [] { return IsDigitalOutputReady() != 0; };
  h.rewriteTrackEventSection = [](int s, int e) {
    if (CMainFrame* f = Frame()) f->UpdateExperimentSettingsSection(10083, s, e, -1);
  };
  h.appendTrackEventSections = [](int e) {
    if (CMainFrame* f = Frame()) f->SaveNewTrackEvent(e);
  };
  h.saveSettings = [] {
    if (CMainFrame* f = Frame()) f->SaveExperimentSettings();
  };
  h.rewriteSection = [](int tag, int a, int b, int c) {
    if (CMainFrame* f = Frame()) f->UpdateExperimentSettingsSection(uint16_t(tag), a, b, c);
  };
  h.appendZoneSequenceSections = [](int sequence) {
    if (CMainFrame* f = Frame()) f->SaveNewZoneSequence(sequence);
  };
  h.appendZoneSequenceStepSections = [](int sequence, int step) {
    if (CMainFrame* f = Frame()) f->SaveNewZoneSequenceZone(sequence, step);
  };
  h.appendCombinationSections = [](int combination) {
    if (CMainFrame* f = Frame()) f->SaveNewCameraEventCombination(combination);
  };
  h.appendInputEventSection = [](int input) {
    if (CMainFrame* f = Frame()) f->SaveNewInputEvent(input);
  };
  h.fileMode = [] { return g_SourceMode.load() == 2; };
  h.stopPlayback = [] {
    if (CMainFrame* f = Frame()) f->MediaTimer1().Stop();
  };
  // The low byte is red: 0x00CEFFFF opens the dialog at red 255, green 255, blue 206. A cancelled
  // dialog gives an invalid colour, and rgb then keeps its value.
  h.chooseColor = [](uint32_t& rgb) {
    const QColor initial(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF));
    const QColor c = QColorDialog::getColor(initial, QApplication::activeWindow());
    if (!c.isValid()) return false;
    rgb = uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
    return true;
  };
  h.analysisElementsChanged = [](bool removed) {
    CAnalParamPropWnd* w = AnalParamPropWnd();
    // The chart takes its selection from the parameters pane, so without that pane it is left
    // alone too.
    if (!w) return;
    w->RebuildGrid();
    if (removed)
      w->ResetSelection();
    else
      w->SelectCurrentParameterItem();
    CAnalysisGraphView* v = AnalysisGraphView();
    if (!v) return;
    // Copied after the rebuild and the selection step above, so that the chart gets the pane's new
    // selection and not the earlier one.
    v->selectedElement = w->selectedElement;
    v->selectedParameter = w->selectedParameter;
    if (removed)
      if (CMainFrame* f = Frame()) f->UpdateAnalysisGraph();
  };
  return h;
}

EventPaneHost& GetEventPaneHost() { return Installed(); }

void SetEventPaneHost(EventPaneHost host) {
  const EventPaneHost program = ProgramEventPaneHost();
  // A host may set only the functions it wants to replace. A member added to EventPaneHost needs
  // its own fill line below, or it can stay empty, and calling it then throws
  // std::bad_function_call.
  auto fill = [](auto& member, const auto& fallback) {
    if (!member) member = fallback;
  };
  fill(host.engineAt, program.engineAt);
  fill(host.sourceCount, program.sourceCount);
  fill(host.trackingMode, program.trackingMode);
  fill(host.armedForRemoteControl, program.armedForRemoteControl);
  fill(host.allSourcesRecording, program.allSourcesRecording);
  fill(host.settingsLocked, program.settingsLocked);
  fill(host.experimentCurrent, program.experimentCurrent);
  fill(host.recordingStartPending, program.recordingStartPending);
  fill(host.outputDeviceReady, program.outputDeviceReady);
  fill(host.rewriteTrackEventSection, program.rewriteTrackEventSection);
  fill(host.appendTrackEventSections, program.appendTrackEventSections);
  fill(host.saveSettings, program.saveSettings);
  fill(host.chooseColor, program.chooseColor);
  fill(host.rewriteSection, program.rewriteSection);
  fill(host.appendCombinationSections, program.appendCombinationSections);
  fill(host.appendInputEventSection, program.appendInputEventSection);
  fill(host.fileMode, program.fileMode);
  fill(host.stopPlayback, program.stopPlayback);
  fill(host.appendZoneSequenceSections, program.appendZoneSequenceSections);
  fill(host.appendZoneSequenceStepSections, program.appendZoneSequenceStepSections);
  fill(host.analysisElementsChanged, program.analysisElementsChanged);
  // Assigned into the one static object, so references from GetEventPaneHost stay valid and see
  // the new functions.
  Installed() = std::move(host);
}

EventStatRowHooks& GetEventStatRowHooks() {
  static EventStatRowHooks hooks;
  return hooks;
}

void SetCombinationOperandRefresh(std::function<void(int)> refresh) { OperandRefresh() = std::move(refresh); }

void RefreshCombinationOperands(int source) {
  if (OperandRefresh()) OperandRefresh()(source);
}

AllEngineLocks::AllEngineLocks() {
  const EventPaneHost& h = GetEventPaneHost();
  // Limited to slots 0 to 7: a count of 12 covers 8 slots, a negative one none.
  const int n = std::clamp(h.sourceCount(), 0, 8);
  for (int s = 0; s < n; ++s)
    if (SourceEngine* e = h.engineAt(s)) {
      e->Lock().lock();
      // Records just what was locked. Slots without an engine leave no entry, and the destructor
      // need not ask the host again, which may have changed.
      held_.push_back(e);
    }
}

AllEngineLocks::~AllEngineLocks() {
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) (*it)->Lock().unlock();
}

// The engine must outlive this object, as the destructor unlocks through the same pointer.
EngineLockOf::EngineLockOf(SourceEngine* engine) : engine_(engine) {
  if (engine_) engine_->Lock().lock();
}

EngineLockOf::~EngineLockOf() {
  if (engine_) engine_->Lock().unlock();
}
