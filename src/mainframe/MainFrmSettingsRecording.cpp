// CMainFrame: restoring into one file source the settings its recording
// carries in its block stream, so that it replays with the data it was made
// with. A recording of another source, or one without a source number, is
// refused before anything is cleared.
#include <mutex>

#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "calib3d/CMetr3D.h"
#include "calib3d/CMrkConnect.h"
#include "calib3d/CZyrema.h"
#include "engine/SourceEngine.h"
#include "events/ZQM_EventGlobal.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmSettings.h"
#include "platform/MessageBox.h"
#include "sections/SettingsPersistence.h"
#include "settings/SettingsBlockSet.h"
#include "video/VideoSourceTable.h"

namespace {

using Guard = std::lock_guard<platform::CriticalSection>;

using platform::Warn;

// 0 the stream names this source, 1 another source, 2 no source number (no
// view-information block, or more than one).
int CheckStreamSource(const SettingsBlockSet* set, int source) {
  if (!set || set->GetBlockCount(1004) != 1) return 2;
  platform::ByteReader r = set->GetBlock(1004, 0)->PayloadReader();
  int32_t named = -1;
  if (!r.ReadI32(named)) return 2;
  return named == source ? 0 : 1;
}

}  // namespace

bool CMainFrame::LoadRecordingSettings(int source) {
  SourceEngine* e = EngineOf(source);
  if (!e) return false;
  const SettingsBlockSet* set = nullptr;
  {
    Guard g(e->Lock());
    e->LoadDataStreamRecords();
    set = e->GetDataStreamRecords();
  }
  switch (CheckStreamSource(set, source)) {
    case 1:
      Warn(QStringLiteral("This file has been recorded from the camera having different number than this source and "
                          "cannot be opened here. \n Please load this AVI file to source with mathcing number to "
                          "restore 3D calibration."));
      return false;
    case 2: Warn(QStringLiteral("This file doesn't information on source number.")); return false;
    default: break;
  }
  BindSettingsTarget();
  int mode = ApplicationTrackingMode();
  if (set->GetBlockCount(1000) == 1) {
    platform::ByteReader r = set->GetBlock(1000, 0)->PayloadReader();
    int32_t v[5] = {};
    for (int32_t& x : v) r.ReadI32(x);
    mode = v[4] >= 1 && v[4] <= 4 ? v[4] : 0;
    SetApplicationTrackingMode(mode);
  }
  if (!ApplyRecordingSettings(source, *set, mode)) return false;

  // 3-D: what the loader's check of the pose blocks decided is what is
  // said, so a calibration applied is never called ignored, nor one ignored
  // passed over in silence.
  if (GetZyrema() && set->GetBlockCount(1056) > 0) {
    if (set->GetBlockCount(1057) == 0)
      ZQM_REPORT("C222", "No calibration data present");
    else if (m_settings->blockLoader.State().cameraPoseCheck == 2)
      ZQM_REPORT("C221", "3D settings ignored due to mismatch between number of cameras used for this calibration and "
                 "number of available sources");
  }
  const int now = ApplicationTrackingMode();
  if (settingsViews) {
    settingsViews->RefreshGlobalPane(now);
    settingsViews->RebuildSourcePanes(source, now);
    settingsViews->RebuildEventPanes();
    settingsViews->Rebuild3DPane();
  }
  return true;
}

bool CMainFrame::ApplyRecordingSettings(int source, const SettingsBlockSet& set, int mode) {
  SourceEngine* e = EngineOf(source);
  if (!e || CheckStreamSource(&set, source) != 0) return false;
  if (settingsViews) settingsViews->EmptySourcePanes(source);
  {
    Guard g(e->Lock());
    SettingsLoadingFlags()[source].store(1);
    e->SetTrackingMode(mode);
    e->DeleteAllEvents();
    e->DeleteAllCombinationEvents();
    e->DeleteAllZoneSequences();
    e->DeleteArena();
    e->GetLedConnections().Clear();
    e->GetMarkerConnections().Clear();
  }
  {
    ZQM_EventRegistry& registry = GetEventRegistry();
    Guard g(registry.GetGlobalEvaluationLock());
    registry.DeleteAllGlobalCombinationEvents();
  }
  if (settingsViews) settingsViews->EmptyEventPanes();
  if (CMetr3D* m = GetMetr3D()) m->Reset();
  // Source check, the source's own blocks, then tracking, events,
  // combinations, the common event settings and the 3-D blocks.
  // Some sections mean what the version that made the recording wrote; the
  // sets of this program's own (duplication) are read as its own again.
  BlockSettingsLoader& loader = m_settings->blockLoader;
  std::array<int32_t, 4> version;
  {
    Guard g(e->Lock());
    version = e->GetRecordingVersion();
  }
  loader.SetRecordingVersion(version);
  const int result = loader.Apply(source, set);
  loader.SetRecordingVersion(SettingsLoaderState().recordingVersion);
  {
    Guard g(e->Lock());
    if (mode == 2) e->UpdateActiveLedCount();
    if (mode == 3 || mode == 4) e->UpdateActiveMarkerCount();
  }
  AfterObjectsApplied();
  if (settingsViews && IsVideoViewOpen(source)) settingsViews->RedrawArena(source);
  {
    Guard g(e->Lock());
    e->RebuildArenaMask();
    e->ApplyTrackingArea();
    e->ResetEventsAndOutputs();
    e->ResetCombinationOutputs();
  }
  ResetCombinationEventOutputs();
  if (e->GetTrackEventCount() > 0 && !e->IsDigitalDeviceReady())
    ZQM_REPORT("C178", "Output lines for the loaded tracking events ignored since no digital output device found");
  {
    Guard g(e->Lock());
    SettingsLoadingFlags()[source].store(0);
  }
  return result == 0;
}
