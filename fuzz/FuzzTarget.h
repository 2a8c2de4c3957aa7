// A fixed settings target and a codec that reads every byte it is handed,
// for the fuzz targets.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ByteCodec.h"
#include "settings/SettingsBlockSet.h"
#include "settings/SettingsTarget.h"

// Stands in for a configured program when settings loaders run on arbitrary input. A loader is
// built from a FuzzTarget, which answers its questions about sources, zones and connections with
// fixed values, and from a registry in which one codec is registered for the section ids. The
// codec adds the bytes it is handed to a running sum and feeds that back into the loader's state,
// so the input also steers what the loader does next.
class FuzzTarget : public SettingsTarget {
 public:
  int GetConfiguredSourceCount() const override { return 2; }
  int GetCameraFrameRate(int) const override { return 30; }
  int GetFilePlaySpeed() const override { return 0; }
  int GetTrackingMode(int) const override { return 1; }
  int GetImageWidth(int) const override { return 640; }
  int GetImageHeight(int) const override { return 480; }
  int GetCameraSection(int) const override { return 1007; }
  bool HasArena(int) const override { return true; }
  int GetArenaShapeCount(int) const override { return 1; }
  SettingsShapeKind GetArenaShapeKind(int, int) const override { return SettingsShapeKind::Freehand; }
  int GetZoneCount(int) const override { return 2; }
  // Of the two zones, 0 is static and 1 is dynamic, so both kinds occur.
  bool IsDynamicZone(int, int z) const override { return z == 1; }
  int GetZoneShapeCount(int, int) const override { return 1; }
  SettingsShapeKind GetZoneShapeKind(int, int, int) const override { return SettingsShapeKind::Circle; }
  int GetZoneSeqCount(int) const override { return 1; }
  int GetZoneSeqStepCount(int, int) const override { return 2; }
  int GetTrackEventCount(int) const override { return 1; }
  int GetSourceCombinationCount(int) const override { return 1; }
  int GetLedConnectionCount(int) const override { return 1; }
  int GetMarkerConnectionCount(int) const override { return 1; }
  int GetGlobalCombinationCount() const override { return 1; }
  int Get3DConnectionCount() const override { return 1; }
  bool HasExternalDataSender() const override { return true; }
  int GetInputEventCount() const override { return 1; }
  bool IsCalibrated3D() const override { return true; }
  bool IsPairwiseCalibrated3D() const override { return true; }
  // Slots 0 and 1 are on, in step with the two configured sources.
  bool IsSlotSwitchedOn(int s) const override { return s < 2; }
  bool CameraPairHasData(int p) const override { return p == 0; }
  bool GetMotionMeasure(int) const override { return false; }
  bool GetLedActive(int, int) const override { return true; }
  bool GetMarkerActive(int, int) const override { return false; }
};

// Touches every byte of what it is given, so that a record or block larger
// than its storage shows up under the address sanitizer.
class FuzzCodec : public SettingsSectionCodec {
 public:
  // Carries over from record to record and wraps on overflow, as it is unsigned; a derived codec
  // can read it too.
  uint32_t sum = 0;
  void ApplyBinaryRecord(SettingsSectionId, SettingsLoaderState& state, platform::ByteReader& r) override {
    while (r.Remaining()) sum += r.U8();
    // Keeps the count within 0 to 3: bytes 5 and 6 on a fresh codec sum to 11, which gives 3.
    state.ledCount = int(sum % 4);
  }
  int ApplyBlocks(SettingsSectionId id, SettingsLoaderState&, const SettingsBlockSet& set, int) override {
    for (int i = 0; i < set.GetBlockCount(id); ++i) {
      const SettingsBlock* b = set.GetBlock(id, i);
      // A block's bytes are split into parts, so each part is walked by its own bounds.
      for (int p = 0; p < b->PartCount(); ++p)
        for (uint8_t v : b->Part(p)) sum += v;
    }
    return 0;
  }
};
