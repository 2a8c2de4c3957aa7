// Common settings (1000), experiment common settings (1003), the view info
// of each source (1004) and the speed window (1037).
#include <algorithm>

#include "app/ZorvUtil.h"
#include "arena/ZQM_Arena.h"
#include "engine/SourceEngine.h"
#include "sections/SectionBlockDecoders.h"
#include "sections/SectionCodecs.h"
#include "sections/SectionRows.h"
#include "sections/SettingsApplication.h"
#include "sections/SourceSettingsTarget.h"
#include "settings/TextSettings.h"
#include "tracking/ZQM_VisualizStruct.h"

namespace {

// Carries each settings group between the running engines and its stored forms: binary records,
// recording blocks and text sections. Writers take a snapshot of current values, while readers
// parse first and then hand the values to shared apply helpers, so a setting lands the same way
// whichever form it came from. ViewInfo is the carrier for a source's view section and is filled
// either from live state or from stored bytes. Applying a view info also updates the loader state:
// it selects the current source and records how many zone sequences and tracking events belong to
// it.
struct ViewInfo {
  int32_t source = 0;
  int32_t sourceType = -1;
  // Written as 0 or 1, yet ApplyViewInfo tests for above zero, so a stored 4 still creates a
  // single arena.
  int32_t hasArena = 0;
  float transparency = 0.5f;
  int32_t zoneSeqs = 0;
  int32_t events = 0;
};

// Tolerates a source without an engine: the writers put zeros for engine values, and the apply
// loops skip that source. Engines are locked one at a time, for the duration of their own update.
class GlobalViewSections : public SectionCodecBase {
 public:
  using SectionCodecBase::SectionCodecBase;

  // Works through the first state.sourcesToApply sources. Block form touches just the engine's
  // camera rate and play speed, while the other forms also reset file playback and pass the rate
  // on to the target and the recorder.
  void ApplyCommonSettings(const SettingsCommonRecord& record, SettingsForm form, SettingsLoaderState& state) override {
    int rate = record.cameraFrameRate;
    for (int s = 0; s < state.sourcesToApply; ++s) {
      SourceEngine* e = target_.Engine(s);
      if (!e) continue;
      platform::CSLock lock(e->Lock());
      if (form == SettingsForm::Block) {
        // A recording's stream only sets the engine's rate, capped for any source.
        if (rate > 0) e->SetCameraFrameRate(std::min(rate, app_.GetMaxCameraFrameRate()));
      } else {
        // Happens before any new rate is set, and also when the record carries no usable rate.
        if (e->IsVideoFileLoaded()) e->ResetFilePlayback();
        // A rate of zero or below means there is nothing to set, so the engine, target and
        // recording rates all keep their values.
        if (rate > 0) {
          if (target_.SourceType(s) == 1) rate = std::min(rate, app_.GetMaxCameraFrameRate());
          e->SetCameraFrameRate(rate);
          target_.ApplySourceFrameRate(s, rate);
          e->SetRecordingFrameRate(rate);
          if (target_.SourceType(s) != 1 && target_.Avt(s)) target_.StopCameraCapture(s);
        }
      }
      // Applies to both forms. A speed outside 0 to 5, such as -1 or 6, is ignored and the engine
      // keeps the one it had.
      if (record.filePlaySpeed >= 0 && record.filePlaySpeed <= 5) e->SetFilePlaySpeed(record.filePlaySpeed);
    }
  }

  // Produces the same bytes as WriteBlockPayload: 8 for 1003, 24 for 1004 and 8 for 1037. A false
  // result means the id is not handled here and nothing was written.
  bool WriteBinaryRecord(SettingsSectionId id, const SettingsKeys& keys, platform::ByteWriter& out) override {
    switch (id) {
      case 1003: WriteExperimentCommon(out); return true;
      case 1004: WriteViewInfo(keys.a, out); return true;
      case 1037: out.PutF64(SpeedWindow()); return true;
      default: return false;
    }
  }

  // Returns nothing, so an unhandled id or a refused view info passes silently.
  void ApplyBinaryRecord(SettingsSectionId id, SettingsLoaderState& state, platform::ByteReader& r) override {
    const RecordView v(r);
    switch (id) {
      case 1003: ApplyExperimentCommon(state, v.I32(0), v.I32(4) != 0); break;
      case 1004: {
        ViewInfo info = ReadViewInfo(v);
        // Must come before currentSource is changed. With two configured sources, 0 and 1 pass,
        // while 2 or -1 leaves the loader state exactly as it was.
        if (info.source < 0 || info.source >= state.configuredSources) return;
        state.currentSource = info.source;
        // The final false keeps the engine's own arena transparency; the visualisation rows still
        // receive the stored one.
        ApplyViewInfo(state, info, state.loadArenas, false);
        break;
      }
      case 1037: ApplySpeedWindow(state, v.F64(0)); break;
      default: break;
    }
  }

  // The order of the lines is the format: ReadTextSection reads them back by position, so both
  // methods have to change together.
  bool WriteTextSection(SettingsSectionId id, const SettingsKeys& keys, TextSettingsWriter& out) override {
    switch (id) {
      case 1003: {
        SourceEngine* e = target_.Engine(0);
        out.Head(1003);
        out.Int(e ? e->GetSendingCoords() : 0, "//Sending coords to JQD");
        out.Int(e ? uint8_t(e->GetSingleAnimal()) : 0, "//Single or multiple animals");
        return true;
      }
      case 1004: {
        const ViewInfo info = CurrentViewInfo(keys.a);
        out.Head(1004);
        out.Int(info.source, "//View num");
        out.Int(info.sourceType, "//Src type");
        out.Int(info.hasArena, "//Num arenas");
        out.Real(info.transparency, "//Arena transpar", 2);
        out.Int(info.zoneSeqs, "//Num zone sequences");
        out.Int(info.events, "//Num tracking events");
        return true;
      }
      case 1037:
        out.Head(1037);
        out.Real(SpeedWindow(), "//Speed window size");
        return true;
      default: return false;
    }
  }

  // Reads all lines of a section before deciding whether to use them, so the file stands at the
  // next section even in a probe. True means the id was recognised, not that anything was applied.
  bool ReadTextSection(SettingsSectionId id, SettingsLoaderState& state, std::FILE* f) override {
    switch (id) {
      case 1003: {
        const int coords = ReadIntLine(f);
        const bool single = ReadFlagLine(f);
        if (!state.probeOnly) ApplyExperimentCommon(state, coords, single);
        return true;
      }
      case 1004: {
        ViewInfo info;
        info.source = ReadIntLine(f);
        info.sourceType = ReadIntLine(f);
        info.hasArena = ReadIntLine(f);
        info.transparency = ReadFloatLine(f);
        info.zoneSeqs = ReadIntLine(f);
        info.events = ReadIntLine(f);
        state.currentSource = info.source;
        // A probe or an unusable source number still records the counts, because they come from
        // the section itself and need no engine.
        if (info.source < 0 || info.source >= state.configuredSources || state.probeOnly) {
          KeepCounts(state, info, state.loadArenas);
          return true;
        }
        // Unlike the binary path, text also sets the transparency on the engine.
        ApplyViewInfo(state, info, state.loadArenas, true);
        return true;
      }
      case 1037: {
        const double seconds = ReadDoubleLine(f);
        if (!state.probeOnly) ApplySpeedWindow(state, seconds);
        return true;
      }
      default: return false;
    }
  }

  bool WriteBlockPayload(SettingsSectionId id, const SettingsKeys& keys, platform::ByteWriter& out) override {
    switch (id) {
      case 1003: WriteExperimentCommon(out); return true;
      case 1004: WriteViewInfo(keys.a, out); return true;
      case 1037: out.PutF64(SpeedWindow()); return true;
      default: return false;
    }
  }

  // Just 1004 can give a nonzero result. A set without a 1003 or 1037 block counts as success and
  // leaves those settings alone.
  int ApplyBlocks(SettingsSectionId id, SettingsLoaderState& state, const SettingsBlockSet& set, int source) override {
    if (id == 1004) {
      const SettingsBlock* b = OnlyBlock(set, 1004);
      if (!b) return 2;  // no view info
      ViewInfo info = ReadViewInfo(RecordView(*b, 0));
      // Checked before any state changes: if source 1 is being loaded and the block says 0,
      // currentSource and the counts stay untouched.
      if (info.source != source) return 1;  // the stream of another source
      state.currentSource = source;
      // The first true asks for the arena regardless of state.loadArenas. With no engine for the
      // source, the counts are kept and the transparency is not applied to the rows.
      if (EngineOf(state, source)) ApplyViewInfo(state, info, true, true);
      else KeepCounts(state, info, true);
      return 0;
    }
    const SettingsBlock* b = OnlyBlock(set, id);
    if (!b) return 0;
    const RecordView v(*b, 0);
    if (id == 1003) ApplyExperimentCommon(state, v.I32(0), v.I32(4) != 0);
    if (id == 1037) ApplySpeedWindow(state, v.F64(0));
    return 0;
  }

 private:
  // Engine 0 can speak for the rest because ApplySpeedWindow gives one value to each engine it
  // reaches. Without that engine the stored window is 0.0.
  double SpeedWindow() const {
    SourceEngine* e = target_.Engine(0);
    return e ? e->GetSpeedWindowSize() : 0.0;
  }

  // Two 32-bit values, read back at offsets 0 and 4. Both are taken from engine 0, as
  // ApplyExperimentCommon distributes them to the sources alike.
  void WriteExperimentCommon(platform::ByteWriter& out) const {
    SourceEngine* e = target_.Engine(0);
    out.PutI32(e ? e->GetSendingCoords() : 0);
    out.PutI32(e ? int32_t(e->GetSingleAnimal()) : 0);
  }

  // The two values are judged separately: coords 7 with single true leaves the coordinate mode
  // unchanged but still switches to a single animal.
  void ApplyExperimentCommon(const SettingsLoaderState& state, int coords, bool single) {
    for (int s = 0; s < state.sourcesToApply; ++s) {
      SourceEngine* e = target_.Engine(s);
      if (!e) continue;
      platform::CSLock lock(e->Lock());
      if (coords >= 0 && coords <= 3) e->SetSendingCoords(coords);
      e->SetSingleAnimal(single);
      e->SetSingleAnimalMarkers(single);
    }
  }

  void ApplySpeedWindow(const SettingsLoaderState& state, double seconds) {
    for (int s = 0; s < state.sourcesToApply; ++s) {
      if (SourceEngine* e = target_.Engine(s)) {
        platform::CSLock lock(e->Lock());
        e->SetSpeedWindowSize(seconds);
      }
    }
  }

  // The binary, block and text writers all draw on this snapshot, which keeps the three forms
  // consistent.
  ViewInfo CurrentViewInfo(int s) const {
    ViewInfo info;
    info.source = s;
    info.sourceType = target_.SourceType(s);
    info.hasArena = target_.HasArena(s) ? 1 : 0;
    // One transparency for all sources: every writer takes row 0's.
    info.transparency = g_VisualizStruct[0].arenaTransparency;
    info.zoneSeqs = target_.GetZoneSeqCount(s);
    info.events = target_.GetTrackEventCount(s);
    return info;
  }

  // The order of the puts fixes the offsets ReadViewInfo expects; a field inserted in the middle
  // would shift those after it.
  void WriteViewInfo(int s, platform::ByteWriter& out) const {
    const ViewInfo info = CurrentViewInfo(s);
    out.PutI32(info.source);
    out.PutI32(info.sourceType);
    out.PutI32(info.hasArena);
    out.PutF32(info.transparency);
    out.PutI32(info.zoneSeqs);
    out.PutI32(info.events);
  }

 public:
  // Lets DecodeViewInfoBlock reach the private reader without a codec object or any loader state.
  static ViewInfo DecodeBlock(const RecordView& v) { return ReadViewInfo(v); }

 private:
  // Serves binary records and blocks alike, since both start with the source number at offset 0.
  // The range of that number is left to the callers.
  static ViewInfo ReadViewInfo(const RecordView& v) {
    ViewInfo info;
    info.source = v.I32(0);
    info.sourceType = v.I32(4);
    info.hasArena = v.I32(8);
    info.transparency = v.F32(12);
    info.zoneSeqs = v.I32(16);
    info.events = v.I32(20);
    return info;
  }

  // Negative counts become zero, so -2 sequences and 5 events are kept as 0 and 5. With arenas
  // false both are cleared.
  static void KeepCounts(SettingsLoaderState& state, const ViewInfo& info, bool arenas) {
    state.zoneSeqCount = arenas ? std::max(0, info.zoneSeqs) : 0;
    state.trackEventCount = arenas ? std::max(0, info.events) : 0;
  }

  // Expects a source number the caller has already checked. A missing engine skips the arena and
  // engine part, but the rows and the counts are still updated.
  void ApplyViewInfo(SettingsLoaderState& state, const ViewInfo& info, bool createArena, bool engineTransparency) {
    const int s = info.source;
    if (SourceEngine* e = EngineOf(state, s)) {
      platform::CSLock lock(e->Lock());
      if (createArena && info.hasArena > 0) {
        e->SetArena(new ZQM_Arena(s, QStringLiteral("Arena")));
        // Follows SetArena so that the engine already has the new arena when an existing view is
        // given it.
        if (app_.IsVideoViewCreated(s)) app_.GiveViewArena(s);
      }
      if (engineTransparency) e->SetArenaTransparency(info.transparency);
    }
    // Since one transparency serves all sources, the last view info applied wins: 0.5 from source
    // 0 followed by 0.8 from source 1 leaves 0.8 in the rows.
    SetAllRows(target_, [&](ZQM_VisualizStruct& row) { row.arenaTransparency = info.transparency; });
    KeepCounts(state, info, state.loadArenas);
  }
};

}  // namespace

// The class is local to this file, so callers get it through the codec interface.
std::unique_ptr<SettingsSectionCodec> MakeGlobalViewSections(SourceSettingsTarget& target) {
  return std::make_unique<GlobalViewSections>(target);
}

// Copies field by field because ViewInfo is local to this file. Nothing is applied and the values
// are passed on unchecked.
ViewInfoBlock DecodeViewInfoBlock(const SettingsBlock& block) {
  const ViewInfo info = GlobalViewSections::DecodeBlock(RecordView(block, 0));
  ViewInfoBlock out;
  out.view = info.source;
  out.sourceType = info.sourceType;
  out.arenas = info.hasArena;
  out.transparency = info.transparency;
  out.zoneSeqs = info.zoneSeqs;
  out.events = info.events;
  return out;
}
