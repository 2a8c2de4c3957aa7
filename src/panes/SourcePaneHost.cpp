/*
 * Holds the one table of host entries that the panes share and answers their common questions
 * through it. The tracking queries fetch the state anew on each call and fall back to false or 0
 * while there is none. Re-saves pass through the same table, while reports go to the logs and
 * warnings to a message box.
 */
#include "panes/SourcePaneHost.h"

#include <mutex>

#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "engine/SourceEngine.h"
#include "experiments/ZQM_ExperimentList.h"
#include "platform/MessageBox.h"
#include "tracking/TrackingModeState.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

PropPaneHost& GetPropPaneHost() {
  static PropPaneHost host;
  return host;
}


// The engines are asked one after another, so the answer is not a snapshot of all sources at one
// moment.
bool IsAnySourceRecordingOrArmed() {
  for (int i = 0; i < kMaxSourceSlots; ++i) {
    SourceEngine* e = EngineOf(i);
    if (!e) continue;
    std::lock_guard<platform::CriticalSection> lock(e->EngineLock());
    if (e->IsRecording() || e->IsArmed()) return true;
  }
  return false;
}

namespace {
TrackingModeState* TrackingState() {
  const PropPaneHost& h = GetPropPaneHost();
  return h.trackingState ? h.trackingState() : nullptr;
}
}  // namespace

bool AreAllSourcesRecordingNow() {
  TrackingModeState* t = TrackingState();
  return t && t->AreAllSourcesRecording();
}

bool IsSourceSettingsLockedNow(int slot) {
  TrackingModeState* t = TrackingState();
  return t && t->IsSourceSettingsLocked(slot);
}

int CurrentTrackingMode() {
  TrackingModeState* t = TrackingState();
  return t ? t->GetTrackingMode() : 0;
}

void ResaveSection(uint16_t tag, int a, int b, int c) {
  // Changes the program makes itself (loads, refreshes) are not the user's.
  if (MainExperimentList().IsSettingsUpdateInProgress()) return;
  const PropPaneHost& h = GetPropPaneHost();
  if (h.resaveSection) h.resaveSection(tag, a, b, c);
}

void PaneReport(const char* location, const char* code, const QString& text) {
  // The text is passed as an argument to "%s", so a percent sign in a file path is not read as a
  // format.
  const QByteArray bytes = text.toUtf8();
  if (g_pZorvLog) g_pZorvLog->Log(location, 0, 0, code, "%s", bytes.constData());
  g_CaptureLog.Print(code, "%s", bytes.constData());
}

void PaneWarning(const QString& text) { platform::ShowMessageBox(text, platform::MB_OK | platform::MB_ICONWARNING); }
