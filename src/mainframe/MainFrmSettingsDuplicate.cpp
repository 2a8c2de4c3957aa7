// CMainFrame: Tools > Duplicate All Settings from Camera n / File n. The
// source's settings are taken as its block stream under its lock (what a
// recording of it would carry) and applied to every other source under that
// source's lock with its settings-loading flag set; the copied objects then
// take the names of their new source, their operands bind to the target's
// own events, and the experiment's settings are saved whole.
#include <mutex>

#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "arena/ZQM_Arena.h"
#include "calib3d/CMrkConnect.h"
#include "engine/SourceEngine.h"
#include "events/EventTypes.h"
#include "events/ZQM_EventGlobal.h"
#include "experiments/ZQM_ExperimentList.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmSettings.h"
#include "platform/MessageBox.h"
#include "sections/SettingsPersistence.h"
#include "settings/SettingsBlockSet.h"
#include "video/VideoSourceTable.h"

namespace {

using Guard = std::lock_guard<platform::CriticalSection>;

// A slot the copy of the command's kind reaches: switched on as a file or
// as a camera.
bool IsDuplicateTarget(int slot, bool fromFile) {
  return (fromFile ? g_FileSwitches[slot].load() : g_CameraSwitches[slot].load()) != 0;
}

// A colour of three zero components is stored as red 1.
void NonBlack(ZQM_ColorBytes& c) {
  if (c.red == 0 && c.green == 0 && c.blue == 0) c.red = 1;
  c.alpha = 255;
}

// The stream of one source made the stream of `target`: every block
// copied, the view information naming the target.
std::unique_ptr<SettingsBlockSet> RetargetStream(const std::vector<uint8_t>& stream, int target) {
  SettingsBlockSet parsed;
  parsed.ReadAll(stream);
  auto set = std::make_unique<SettingsBlockSet>();
  for (const auto& b : parsed.Blocks()) {
    auto copy = SettingsBlock::Make(b->Id(), b->IsFixedSize() ? 0 : b->Count());
    if (!copy) continue;
    for (int p = 0; p < b->PartCount() && p < copy->PartCount(); ++p) copy->Part(p) = b->Part(p);
    if (b->Id() == 1004 && copy->Part(0).size() >= 4) {
      platform::ByteWriter w;
      w.PutI32(target);
      std::copy(w.Buffer().begin(), w.Buffer().end(), copy->Part(0).begin());
    }
    set->Add(std::move(copy));
  }
  return set;
}

// What a copy carries of one analysis event.
struct AnalysisEventCopy {
  int32_t target = 0, index = -1;
  bool averaged = true;
  int32_t led = -1, marker = -1;
};

// The analysis events of a source (under its lock), which the block stream
// of its settings does not carry.
std::vector<AnalysisEventCopy> AnalysisEventsOf(const SourceEngine& e) {
  std::vector<AnalysisEventCopy> out;
  for (int32_t k = 0; k < e.GetAnalEventCount(); ++k) {
    AnalysisEventCopy c;
    c.target = e.GetAnalEventTarget(k);
    c.index = c.target == kTargetZoneSequence ? e.GetAnalEventZoneSequence(k) : e.GetAnalEventZoneNumber(k);
    c.averaged = e.GetAnalEventUseAveragedCentGrav(k);
    c.led = e.GetAnalEventActiveLed(k);
    c.marker = e.GetAnalEventActiveMarker(k);
    out.push_back(c);
  }
  return out;
}

// The target's analysis events made those of the source (under its lock).
void SetAnalysisEvents(SourceEngine& e, const std::vector<AnalysisEventCopy>& events) {
  e.DeleteAllAnalysisEvents();
  for (const AnalysisEventCopy& c : events) {
    e.AddAnalysisEvent();
    const int32_t k = e.GetAnalEventCount() - 1;
    e.SetAnalEventTarget(k, c.target);
    if (c.target == kTargetZoneSequence)
      e.SetAnalEventZoneSequence(k, c.index);
    else
      e.SetAnalEventZoneNumber(k, c.index);
    e.SetAnalEventUseAveragedCentGrav(k, c.averaged);
    e.SetAnalEventActiveLed(k, c.led);
    e.SetAnalEventActiveMarker(k, c.marker);
  }
}

// The names of a source's objects for source i (0-based).
void RenameForSource(SourceEngine& e, int i) {
  const int s = i + 1;
  if (ZQM_Arena* a = e.GetArena()) {
    NonBlack(a->outlineColor);
    NonBlack(a->fillColor);
    for (auto& z : a->zones) {
      if (!z) continue;
      const bool dynamic = z->kind == kArenaObjectDynamicZone;
      z->name = QStringLiteral("Zone %1.%2").arg(s).arg(z->zoneNumber + 1);
      z->code = QStringLiteral("%1%2.%3").arg(dynamic ? QLatin1String("ZD") : QLatin1String("ZS")).arg(s).arg(
          z->zoneNumber + 1);
      z->sourceIndex = i;
      NonBlack(z->outlineColor);
      NonBlack(z->fillColor);
    }
  }
  ZQM_SourceEvents& ev = e.GetSourceEvents();
  for (auto& t : ev.trackEvents) {
    t->name = QStringLiteral("Event %1.%2").arg(s).arg(t->number + 1);
    t->shortName = QStringLiteral("EV%1.%2").arg(s).arg(t->number + 1);
    if (t->target == kTargetSpeed)
      t->calibratedSpeedThreshold = e.GetUseCalib() ? t->threshold * e.GetMeanScale() : t->threshold;
  }
  for (auto& q : ev.zoneSequences) {
    q->name = QStringLiteral("Sequence %1.%2").arg(s).arg(q->number + 1);
    q->shortName = QStringLiteral("SQ%1.%2").arg(s).arg(q->number + 1);
  }
  for (auto& c : ev.combinationEvents) {
    c->name = QStringLiteral("Comb %1.%2").arg(s).arg(c->number + 1);
    c->shortName = QStringLiteral("EC%1.%2").arg(s).arg(c->number + 1);
  }
  for (CMrkConnect* list : {&e.GetLedConnections(), &e.GetMarkerConnections()})
    for (int k = 0; k < list->GetCount(); ++k) list->SetName(k, QStringLiteral("Connection %1.%2").arg(s).arg(k + 1));
}

}  // namespace

void CMainFrame::ClearOtherSources(int n) {
  ZQM_EventRegistry& registry = GetEventRegistry();
  {
    Guard g(registry.GetGlobalEvaluationLock());
    if (registry.GetGlobalCombinationEventCount() > 0)
      ZQM_REPORT("C205", "All combination events are removed when copying settings");
    registry.DeleteAllGlobalCombinationEvents();
  }
  if (settingsViews) settingsViews->EmptyEventPanes();
  std::vector<int> cleared;
  for (int i = 0; i < g_NumSourceSlots && i < kSourceSlots; ++i) {
    SourceEngine* e = EngineOf(i);
    // Only the sources the copy reaches lose their objects: a switched-off
    // one would otherwise be saved empty.
    if (i == n || !e || !IsDuplicateTarget(i, g_SourceMode.load() == ZQM_VIDEO_SRC_FILES)) continue;
    if (settingsViews) settingsViews->EmptySourcePanes(i);
    {
      Guard g(e->Lock());
      e->DeleteArena();
      e->ClearOverlay(false);
      e->GetMarkerConnections().Clear();
      e->GetLedConnections().Clear();
      e->DeleteAllZoneSequences();
      e->DeleteAllEvents();
      e->DeleteAllCombinationEvents();
    }
    cleared.push_back(i);
  }
  ClearSourceTiles(cleared);
}

void CMainFrame::RefreshOtherSourcePanes(const std::vector<int>& targets) {
  if (!settingsViews) return;
  const int mode = ApplicationTrackingMode();
  for (int i : targets) {
    settingsViews->RebuildSourcePanes(i, mode);
    // The video shows the copied arena and zones at once.
    if (IsVideoViewOpen(i)) settingsViews->RedrawArena(i);
  }
  // The statistics table holds the rows of the copied events.
  settingsViews->RebuildEventPanes();
}

void CMainFrame::DuplicateSettings(int n, bool fromFile) {
  SourceEngine* source = EngineOf(n);
  if (!source) return;
  if ((fromFile ? g_ActiveFileCount : g_ActiveCameraCount) == 1) {
    platform::ShowMessageBox(QStringLiteral("Cannot copy file settings to themselves"),
                             platform::MB_OK | platform::MB_ICONINFORMATION, QStringLiteral("Kestrova Sarnel"));
    return;
  }
  const bool timerWasRunning = m_mediaTimer1.IsRunning();
  int mode = ApplicationTrackingMode();
  if (fromFile) {
    m_mediaTimer1.Stop();
  } else {
    StopCameras();
    OnDvrFileStop();
    if (mode >= 1 && mode <= 4) SetApplicationTrackingMode(0);
  }
  BindSettingsTarget();
  ClearOtherSources(n);
  if (!fromFile) SetApplicationTrackingMode(mode);

  std::vector<uint8_t> stream;
  std::vector<AnalysisEventCopy> analysisEvents;
  {
    Guard g(source->Lock());
    stream = m_settings->blockSaver.WriteRecordingStream(n);
    analysisEvents = AnalysisEventsOf(*source);
  }
  // The other switched-on sources of the command's kind (the ones emptied
  // above).
  std::vector<int> targets;
  for (int i = 0; i < g_NumSourceSlots && i < kSourceSlots; ++i)
    if (i != n && EngineOf(i) && IsDuplicateTarget(i, fromFile)) targets.push_back(i);
  for (int i : targets) {
    SourceEngine* e = EngineOf(i);
    const std::unique_ptr<SettingsBlockSet> set = RetargetStream(stream, i);
    Guard g(e->Lock());
    SettingsLoadingFlags()[i].store(1);
    BlockSettingsLoader& loader = m_settings->blockLoader;
    loader.Reset();
    loader.ApplySourceBlocks(i, *set);
    if (fromFile) e->DeleteAllCombinationEvents();
    // The zone and sequence figures of the target's sessions need them.
    SetAnalysisEvents(*e, analysisEvents);
    RenameForSource(*e, i);
    // Every event of the target exists now: operands naming a track event
    // name the target's own, operands naming a combination its own list.
    ZQM_SourceEvents& ev = e->GetSourceEvents();
    for (int c = 0; c < ev.GetCombinationEventCount(); ++c) {
      ZQM_EventComb* comb = ev.GetCombinationEvent(c);
      const int v1 = comb->ev1ViewN < 0 ? -1 : i, v2 = comb->ev2ViewN < 0 ? -1 : i;
      const int n1 = comb->ev1N, n2 = comb->ev2N;
      GetEventRegistry().SetCombinationOperand(i, c, 0, n1, v1);
      GetEventRegistry().SetCombinationOperand(i, c, 1, n2, v2);
    }
    e->RebuildArenaMask();
    e->ApplyTrackingArea();
    if (e->IsLedMode()) e->UpdateActiveLedCount();
    if (e->IsMarkerTrackingMode()) e->UpdateActiveMarkerCount();
    SettingsLoadingFlags()[i].store(0);
    ZQM_REPORT("C232", "Source parameters for Source %d have been applied to all available sources", n + 1);
  }
  GetEventRegistry().ResolveOperands();
  ZQM_REPORT("C233", "Tracking parameters for Source %d have been applied to all available sources", n + 1);
  ZQM_REPORT("C234", "Scene parameters for Source %d have been applied to all available sources", n + 1);
  ZQM_REPORT("C235", "Sequences parameters for Source %d have been applied to all available sources", n + 1);
  ZQM_REPORT("C236", "Tracking events parameters for Source %d have been applied to all available sources", n + 1);
  if (!fromFile) {
    ZORV_LOG("C238", "Combination events parameters for Source %d have been applied to all available sources", n + 1);
    g_CaptureLog.Print("C238", "Combination  events parameters for Source %d have been applied to all available sources",
                       n + 1);
  }
  RefreshOtherSourcePanes(targets);
  if (fromFile) {
    SwitchToRetrackAvi();
  } else {
    SetApplicationTrackingMode(0);
    if (mode >= 1 && mode <= 4) {
      SetApplicationTrackingMode(mode);
      if (SourceEngine* first = EngineOf(GetFirstActiveCamera())) {
        Guard g(first->Lock());
        first->UpdateLinkWordCount();
      }
    }
  }
  SaveExperimentSettingsAndIndex();
  if (fromFile) {
    if (timerWasRunning) m_mediaTimer1.Start();
  } else {
    StartCameras();
  }
}

bool CMainFrame::CanDuplicateFrom(int n, bool fromFile) const {
  if (n < 0 || n >= g_NumSourceSlots || n >= kSourceSlots) return false;
  const int want = fromFile ? ZQM_VIDEO_SRC_FILES : ZQM_VIDEO_SRC_CAMERAS;
  if (g_SourceMode.load() != want) return false;
  if (!(fromFile ? g_FileSwitches[n].load() : g_CameraSwitches[n].load())) return false;
  if ((fromFile ? g_ActiveFileCount : g_ActiveCameraCount) <= 1) return false;
  if (!CanUseSettingsFileCommands()) return false;
  return MainExperimentList().GetCurrentExperiment() != nullptr;
}
