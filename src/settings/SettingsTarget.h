// What the settings readers and writers see of the program: a narrow target
// that describes the configuration (sources, items, what exists), and one
// codec per settings section that builds and applies that section's record.
// The engine and the main frame implement the target; each subsystem
// registers the codecs of the sections it owns.
#pragma once

#include <algorithm>

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "settings/SettingsCatalog.h"

namespace platform {
class ByteReader;
class ByteWriter;
}  // namespace platform
class SettingsBlock;
class SettingsBlockSet;
class TextSettingsWriter;

enum class SettingsShapeKind : uint8_t { Circle, Ellipse, Rectangle, Freehand };

// Section of the shape kinds (1025 circle, 1026 ellipse, 1027 rectangle, 1028 freehand).
constexpr SettingsSectionId ShapeSectionOf(SettingsShapeKind k) { return 1025 + int(k); }

class SettingsTarget {
 public:
  virtual ~SettingsTarget() = default;

  // The configuration.
  virtual int GetConfiguredSourceCount() const = 0;
  virtual int GetCameraFrameRate(int source) const = 0;
  virtual int GetFilePlaySpeed() const = 0;
  virtual int GetTrackingMode(int source) const = 0;
  virtual int GetImageWidth(int source) const = 0;
  virtual int GetImageHeight(int source) const = 0;

  // What the save sequences write for each source: the camera section
  // (1007, 1040, 1048, 1079, 1081, or 0 for none), the arena and its items.
  virtual int GetCameraSection(int source) const = 0;
  virtual bool HasArena(int source) const = 0;
  virtual int GetArenaShapeCount(int source) const = 0;
  virtual SettingsShapeKind GetArenaShapeKind(int source, int shape) const = 0;
  virtual int GetZoneCount(int source) const = 0;
  virtual bool IsDynamicZone(int source, int zone) const = 0;
  virtual int GetZoneShapeCount(int source, int zone) const = 0;
  virtual SettingsShapeKind GetZoneShapeKind(int source, int zone, int shape) const = 0;
  virtual int GetZoneSeqCount(int source) const = 0;
  virtual int GetZoneSeqStepCount(int source, int sequence) const = 0;
  virtual int GetTrackEventCount(int source) const = 0;
  virtual int GetSourceCombinationCount(int source) const = 0;
  virtual int GetLedConnectionCount(int source) const = 0;
  virtual int GetMarkerConnectionCount(int source) const = 0;
  // Application-wide lists.
  virtual int GetGlobalCombinationCount() const = 0;
  virtual int Get3DConnectionCount() const = 0;
  virtual bool HasExternalDataSender() const = 0;
  virtual int GetInputEventCount() const = 0;
  // The 3-D calibration carried by a recording's block stream.
  virtual bool IsCalibrated3D() const = 0;
  virtual bool IsPairwiseCalibrated3D() const = 0;
  virtual bool IsSlotSwitchedOn(int source) const = 0;
  virtual bool CameraPairHasData(int pair) const = 0;

  // What the compatibility probes compare with.
  virtual bool GetMotionMeasure(int source) const = 0;
  virtual bool GetLedActive(int source, int led) const = 0;
  virtual bool GetMarkerActive(int source, int marker) const = 0;
};

// An operand of a combination read by position, waiting for the object it
// names to be read: list (source, -1 global), combination position, operand
// (0 first, 1 second), the named object's position and its source (-1 a
// combination of the same list).
struct SettingsPendingOperand {
  int list = -1, index = 0, which = 0, position = -1, view = -1;
};

// The state a loader keeps while it reads one file or block set.
struct SettingsLoaderState {
  int sourcesToApply = 0;  // from section 1000, capped at the configured sources
  int configuredSources = 0;
  int currentSource = 0;   // text form: set by each section 1004
  int ledCount = 3;
  int markerCount = 12;
  int frameWidth = 640;    // from section 1039
  int frameHeight = 480;
  int trackingMode = 0;    // from section 1000: 1..4 as stored, else 0
  bool probeOnly = false;  // read every record, apply nothing
  bool loadArenas = true;
  // A load that takes only part of a file (an overlay made from one): the
  // 3-D sections and the global combination events may be left out.
  bool apply3D = true;
  bool applyGlobalCombinations = true;
  // Counts that section 1004 keeps for the event and sequence sections.
  int zoneSeqCount = 0;
  int trackEventCount = 0;
  // Block form: the program version of the recording whose blocks are
  // applied (major, minor, build, revision).
  std::array<int32_t, 4> recordingVersion{4, 0, 0, 0};
  // Block form: the check of the per-camera pose blocks (1057) as the 3-D
  // reader made it: -1 not made (no such block, or no calibration manager),
  // 0 applied, 2 fewer blocks than the reference chain holds cameras, 4
  // blocks of another row count; 2 and 4 leave the calibration as it was.
  int cameraPoseCheck = -1;
  std::vector<SettingsPendingOperand> pendingOperands;
};

// Section 1000 as every form stores it.
struct SettingsCommonRecord {
  int32_t version = 0;
  int32_t sourceCount = 0;
  int32_t cameraFrameRate = 0;
  int32_t filePlaySpeed = 0;
  int32_t trackingMode = 0;
};

enum class SettingsForm : uint8_t { Binary, Text, Block };

// The record of one section in the forms it has. Every method has a neutral
// default so that a codec implements only the forms its section carries.
class SettingsSectionCodec {
 public:
  virtual ~SettingsSectionCodec() = default;

  // Section 1000, read by any form: the loader has already set the source
  // count and the tracking mode in `state`; the codec applies the rest.
  virtual void ApplyCommonSettings(const SettingsCommonRecord& record, SettingsForm form, SettingsLoaderState& state) {
    (void)record, (void)form, (void)state;
  }

  // Binary record (after the chunk header) of section `id` for `keys` (the
  // source and item indices; -1 where they do not apply). false: the section
  // has nothing to write and no chunk is made.
  virtual bool WriteBinaryRecord(SettingsSectionId id, const SettingsKeys& keys, platform::ByteWriter& out) {
    (void)id, (void)keys, (void)out;
    return false;
  }
  // Applies a record read from a binary file; holds exactly the record's
  // bytes. Not called while probing.
  virtual void ApplyBinaryRecord(SettingsSectionId id, SettingsLoaderState& state, platform::ByteReader& record) {
    (void)id, (void)state, (void)record;
  }

  // Text form: writes the head line and the value lines. false: nothing written.
  virtual bool WriteTextSection(SettingsSectionId id, const SettingsKeys& keys, TextSettingsWriter& out) {
    (void)id, (void)keys, (void)out;
    return false;
  }
  // Reads the value lines after the section's head (all of them, also while
  // probing) and applies them unless state.probeOnly. false: this codec does
  // not read that section and the loader passes its lines over one by one.
  virtual bool ReadTextSection(SettingsSectionId id, SettingsLoaderState& state, std::FILE* file) {
    (void)id, (void)state, (void)file;
    return false;
  }

  // Block form: the payload after the block's id (for a variable-length id,
  // starting with the count). false: no block.
  virtual bool WriteBlockPayload(SettingsSectionId id, const SettingsKeys& keys, platform::ByteWriter& out) {
    (void)id, (void)keys, (void)out;
    return false;
  }
  // Applies the blocks of `id` (and of the earlier versions the codec also
  // reads) from a source's block set. A result other than 0 ends the
  // application of that source's blocks and is returned to the caller.
  virtual int ApplyBlocks(SettingsSectionId id, SettingsLoaderState& state, const SettingsBlockSet& set,
                          int source) {
    (void)id, (void)state, (void)set, (void)source;
    return 0;
  }
  // Once a reader has read every section of a file or a block set: checks
  // that need the whole of it (references to objects read later).
  virtual void FinishLoad(SettingsLoaderState& state) { (void)state; }
};

// Codecs by section id. The registry does not own them.
class SettingsSectionRegistry {
 public:
  // A null codec leaves the section without one.
  void Register(SettingsSectionId id, SettingsSectionCodec* codec) { codecs_[id] = codec; }
  SettingsSectionCodec* Find(SettingsSectionId id) const {
    auto it = codecs_.find(id);
    return it == codecs_.end() ? nullptr : it->second;
  }
  // FinishLoad of every codec once (not while probing).
  void FinishLoad(SettingsLoaderState& state) const {
    if (state.probeOnly) return;
    std::vector<SettingsSectionCodec*> done;
    for (const auto& [id, codec] : codecs_)
      if (codec && std::find(done.begin(), done.end(), codec) == done.end()) {
        done.push_back(codec);
        codec->FinishLoad(state);
      }
  }

 private:
  std::map<SettingsSectionId, SettingsSectionCodec*> codecs_;
};

// Takes the source count (capped at the configured sources) and the tracking
// mode (1..4, else 0) into the state and, unless probing, hands the record to
// the codec of section 1000.
void ApplyCommonRecord(const SettingsCommonRecord& record, SettingsForm form, SettingsLoaderState& state,
                       const SettingsSectionRegistry& codecs);

// Coded results of the settings readers and writers.
enum class SettingsError {
  Ok = 0,
  OpenFailed,       // the file cannot be opened or read
  WriteFailed,      // a write, the flush or the close failed
  RenameFailed,     // the written name.tmp could not replace the file
  BadHeader,        // not a settings file
  NotFirstChunk,    // the first chunk is not the common settings
  OldVersion,       // version 29 or lower
  TruncatedHeader,  // the file ends inside a chunk header
  TruncatedRecord,  // the file ends inside a record
  BadCount,         // a negative count or one larger than the bytes that remain
  UnknownTag,       // a tag that is not valid here; reading stopped at it
  TooLarge,         // larger than any settings file the program writes
  BadRecord,        // a section codec built a record of the wrong size
  NotIndexed,       // the index has no entry for the key
  WrongFile,        // the index describes another file, or the file changed
  NoRewrite,        // the tag has no in-place rewrite
  SizeChanged,      // the record's size differs from the stored one
  EndsEarly,        // the file ends between sections, before the last one every save writes
};

const char* SettingsErrorText(SettingsError e);
