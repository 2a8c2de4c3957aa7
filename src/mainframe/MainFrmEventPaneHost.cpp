// The behaviour event panes' host on the running program: the engines of
// the source table, the frame's tracking and recording state, the current
// experiment's settings saves, the colour dialog, and the analysis
// parameters pane and chart that follow a sequence's analysis element.
#include <QApplication>
#include <QColorDialog>
#include <QPointer>

#include "analysis/ui/CAnalParamPropPane.h"
#include "analysis/ui/CAnalysisGraphPane.h"
#include "display/ui/ShapeEdits.h"
#include "engine/SourceEngine.h"
#include "events/ui/EventPaneHost.h"
#include "experiments/ZQM_ExperimentList.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmPaneLinks.h"
#include "sync/DaqmxDigitalDevice.h"
#include "tracking/TrackingModeState.h"
#include "video/VideoSourceTable.h"

// Fills a table of callbacks through which the event panes query and drive the frame, then hands
// it over as the panes' host. The callbacks may outlive the frame, so they hold it by QPointer,
// which turns null when the frame is destroyed; from then on queries answer false or 0 and
// commands do nothing. Engines, source mode and the experiment list are read from globals at each
// call, so the answers follow the current state and not the one at installation.
void InstallEventPaneHost(CMainFrame& frame) {
  QPointer<CMainFrame> self(&frame);
  // The tracking state is fetched anew at each call and may be null, hence the test in each
  // callback that uses it.
  auto tracking = [self]() -> const TrackingModeState* { return self ? self->GetTrackingState() : nullptr; };
  EventPaneHost h;
  h.engineAt = [](int s) { return EngineOf(s); };
  h.sourceCount = [] { return ConfiguredSourceCount(); };
  h.trackingMode = [tracking] {
    const TrackingModeState* t = tracking();
    return t ? t->GetTrackingMode() : 0;
  };
  h.armedForRemoteControl = [tracking] {
    const TrackingModeState* t = tracking();
    return t && t->IsArmedForRemoteControl();
  };
  h.allSourcesRecording = [self] { return self && self->AreAllSourcesRecording(); };
  h.settingsLocked = [tracking](int s) {
    const TrackingModeState* t = tracking();
    return t && t->IsSourceSettingsLocked(s);
  };
  h.experimentCurrent = [] { return MainExperimentList().GetCurrentExperimentIndex() >= 0; };
  h.recordingStartPending = [self] {
    // Either kind of delayed start counts as pending, the global one or the frame's other one.
    return self && (self->IsGlobalDelayedStartPending() || self->IsDelayedStartPending());
  };
  h.outputDeviceReady = [] { return IsDigitalOutputReady() != 0; };
  h.rewriteTrackEventSection = [self](int s, int e) {
    if (self) self->UpdateExperimentSettingsSection(10083, s, e, -1);
  };
  h.appendTrackEventSections = [self](int e) {
    if (self) self->SaveNewTrackEvent(e);
  };
  h.saveSettings = [self] {
    if (self) self->SaveExperimentSettings();
  };
  h.rewriteSection = [self](int tag, int a, int b, int c) {
    // The section tag is narrowed to 16 bits, so a tag must lie within 0 to 65535 to arrive
    // unchanged.
    if (self) self->UpdateExperimentSettingsSection(uint16_t(tag), a, b, c);
  };
  h.appendZoneSequenceSections = [self](int sequence) {
    if (self) self->SaveNewZoneSequence(sequence);
  };
  h.appendZoneSequenceStepSections = [self](int sequence, int step) {
    if (self) self->SaveNewZoneSequenceZone(sequence, step);
  };
  h.appendCombinationSections = [self](int combination) {
    if (self) self->SaveNewCameraEventCombination(combination);
  };
  h.appendInputEventSection = [self](int input) {
    if (self) self->SaveNewInputEvent(input);
  };
  h.fileMode = [] { return g_SourceMode.load() == 2; };
  h.stopPlayback = [self] {
    if (self) self->MediaTimer1().Stop();
  };
  h.chooseColor = [](uint32_t& rgb) {
    // The colour is packed with red in the lowest byte: 0xFF8040 opens the dialog at red 64, green
    // 128, blue 255.
    const QColor initial(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF));
    const QColor c = QColorDialog::getColor(initial, QApplication::activeWindow());
    // A cancelled dialog returns an invalid colour; rgb then keeps its value.
    if (!c.isValid()) return false;
    rgb = uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
    return true;
  };
  h.analysisElementsChanged = [self](bool removed) {
    CAnalParamPropWnd* w = AnalParamPropWnd();
    // The chart takes its selection from this pane, so without the pane there is nothing to pass
    // on and the chart is left alone too.
    if (!w) return;
    // The grid is rebuilt before the selection is set, so that the selection is made against the
    // current elements.
    w->RebuildGrid();
    if (removed)
      w->ResetSelection();
    else
      w->SelectCurrentParameterItem();
    CAnalysisGraphView* v = AnalysisGraphView();
    if (!v) return;
    // Copied after the pane has reset or chosen its selection; earlier, the chart could keep
    // pointing at an element that has been removed.
    v->selectedElement = w->selectedElement;
    v->selectedParameter = w->selectedParameter;
    // The graph is updated here after a removal only; for other changes the chart just receives
    // the new selection.
    if (removed && self) self->UpdateAnalysisGraph();
  };
  SetEventPaneHost(std::move(h));
}
