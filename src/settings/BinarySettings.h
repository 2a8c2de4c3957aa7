// The binary settings file: the saver writes every section of every source
// as tagged chunks (filling the settings index), the loader reads them back
// and hands each record to its section's codec, and the probes answer the
// compatibility checks without applying anything.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ByteCodec.h"
#include "settings/SettingsIndex.h"
#include "settings/SettingsTarget.h"

class BinarySettingsSaver {
 public:
  BinarySettingsSaver(SettingsTarget& target, const SettingsSectionRegistry& codecs,
                      SettingsIndex& index = SettingsIndex::Instance());

  const int chunkHeaderSize = 6;

  // The whole save sequence, written through name.tmp. The index describes
  // the new file only when the save succeeded.
  SettingsError Save(const std::string& path);
  // The file's bytes and the entries of its chunks.
  SettingsError BuildFile(std::vector<uint8_t>& bytes, std::vector<SettingsChunkRef>& entries);

  // Appends the chunk of (tag, keys) to `file`; tag 10000 is preceded by the
  // file header. Nothing is written when the section has nothing to write.
  // false when its codec built a record of the wrong size.
  bool WriteSection(platform::ByteWriter& file, uint16_t tag, const SettingsKeys& keys);
  bool WriteSection(platform::ByteWriter& file, uint16_t tag, int sourceIndex) {
    return WriteSection(file, tag, SettingsKeys{sourceIndex, -1, -1});
  }

  // Adds a zone's chunk (with its shape chunks) at the end of the file the
  // index describes, unless the index already has it.
  SettingsError AppendZoneSection(const std::string& path, int source, int zone, bool dynamic);
  // Adds one indexed chunk of `section` (its tag's record for `keys`) at the
  // end of the file the index describes, unless the index already has it:
  // the arena (1022), a shape (1025..1028), a zone sequence (1030), a step
  // (1090) or any other single item.
  SettingsError AppendSection(const std::string& path, SettingsSectionId section, const SettingsKeys& keys);
  // Rewrites the experiment-visualisation record in place, or appends it.
  SettingsError StoreExperimentVisualisation(const std::string& path);
  // Rewrites one record in place; a record whose size changed makes a full
  // save of the file instead (savedWhole set).
  SettingsError RewriteSection(const std::string& path, uint16_t tag, int32_t a, int32_t b, int32_t c,
                               bool* savedWhole = nullptr);

 private:
  // The record of (tag, keys) as the file holds it after the chunk header;
  // false when the tag has nothing to write.
  bool BuildRecord(uint16_t tag, const SettingsKeys& keys, platform::ByteWriter& record);
  SettingsRecordBuilder RecordBuilder();
  void WriteSourceChunks(platform::ByteWriter& file, int s);
  void WriteShapes(platform::ByteWriter& file, int source, int zone);
  void WriteZoneChunks(platform::ByteWriter& file, int source, int zone);
  SettingsError Append(const std::string& path, const std::function<void(platform::ByteWriter&)>& write);

  SettingsTarget& target_;
  const SettingsSectionRegistry& codecs_;
  SettingsIndex& index_;
  // The entries of the chunks written since the last BuildFile/Append began,
  // with positions relative to `base_`.
  std::vector<SettingsChunkRef>* entries_ = nullptr;
  int64_t base_ = 0;
  bool failed_ = false;
};

class BinarySettingsLoader {
 public:
  BinarySettingsLoader(SettingsTarget& target, const SettingsSectionRegistry& codecs,
                       SettingsIndex& index = SettingsIndex::Instance());

  void Reset();
  SettingsLoaderState& State() { return state_; }
  bool probeOnly() const { return state_.probeOnly; }
  void SetProbeOnly(bool on) { state_.probeOnly = on; }

  // Checks the file, resets, reads the common section and every chunk, sorts
  // the index and binds it to the file. A refused file changes nothing.
  SettingsScanReport Load(const std::string& path);

  // The steps, over the file's bytes.
  // Reader of tag 10000: from the start of the file; gives the number of
  // sources to apply and the stored tracking mode in the state.
  SettingsError ReadCommonSection(platform::ByteReader& file);
  SettingsScanReport ReadAll(platform::ByteReader& file);
  // Reads chunks up to the header of `tag`; true with the reader at its record.
  bool SeekSection(platform::ByteReader& file, uint16_t tag);

  // Probes; each starts from the beginning of the bytes given.
  int ReadFrameRate(platform::ByteReader& file);
  int ProbeFrameSize(platform::ByteReader& file) { return ProbeFrameSizeImpl(file, false); }
  int ProbeFrameSizeScaled(platform::ByteReader& file) { return ProbeFrameSizeImpl(file, true); }
  int ProbeTrackerSettings(platform::ByteReader& file, int trackingMode);
  int ProbeBodySettings(platform::ByteReader& file);
  int ProbeLedSettings(platform::ByteReader& file);
  int ProbeMarkerSettings(platform::ByteReader& file);

  bool AllSourcesHaveZone(int n, int k) const;

 private:
  void HandleChunk(const struct BinaryChunk& chunk);
  int ProbeFrameSizeImpl(platform::ByteReader& file, bool scaled);
  bool StartProbe(platform::ByteReader& file);
  int ProbeActiveFlags(platform::ByteReader& file, uint16_t tag, int limit, bool markers);

  SettingsTarget& target_;
  const SettingsSectionRegistry& codecs_;
  SettingsIndex& index_;
  SettingsLoaderState state_;
};
