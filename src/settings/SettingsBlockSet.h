// The block stream that every recording carries: a source's settings
// sections as typed blocks (id, then a payload whose size the id fixes, or a
// count and arrays for the variable-length ids), with no header, count or end
// marker. SettingsBlockSet holds the blocks read back from a recording;
// BlockSettingsSaver writes a source's stream and BlockSettingsLoader applies
// a block set through the section codecs.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ByteCodec.h"
#include "settings/SettingsCatalog.h"
#include "settings/SettingsIndex.h"
#include "settings/SettingsTarget.h"

// One block. A fixed-size block has one part, its payload; a variable-length
// block has its count and one part per field or array of its layout.
class SettingsBlock {
 public:
  // A block of `id` with its parts sized from n (n ignored for fixed ids).
  // nullptr for an id outside 1000..1089 or a negative n.
  static std::unique_ptr<SettingsBlock> Make(SettingsSectionId id, int32_t n = 0);

  SettingsSectionId Id() const { return id_; }
  bool IsFixedSize() const { return count_ < 0; }
  int32_t Count() const { return count_ < 0 ? 0 : count_; }
  int PartCount() const { return int(parts_.size()); }
  std::vector<uint8_t>& Part(int i) { return parts_[size_t(i)]; }
  const std::vector<uint8_t>& Part(int i) const { return parts_[size_t(i)]; }
  // The payload of a fixed-size block.
  const std::vector<uint8_t>& Payload() const { return parts_[0]; }
  platform::ByteReader PayloadReader() const { return platform::ByteReader(parts_[0]); }
  // Bytes in the stream, the id included.
  int64_t StoredSize() const;
  void Write(platform::ByteWriter& stream) const;

 private:
  SettingsBlock() = default;
  SettingsSectionId id_ = 0;
  int32_t count_ = -1;
  std::vector<std::vector<uint8_t>> parts_;
};

class SettingsBlockSet {
 public:
  SettingsBlockSet() = default;
  SettingsBlockSet(const SettingsBlockSet&) = delete;
  SettingsBlockSet& operator=(const SettingsBlockSet&) = delete;

  // Reads every block of a stored stream from its start and adds it. Reading
  // stops at an id outside 1000..1089, at a block that the stream cuts short
  // (it is dropped), and at the padding byte of an odd stream.
  SettingsScanReport ReadAll(const uint8_t* data, size_t size);
  SettingsScanReport ReadAll(const std::vector<uint8_t>& stream) { return ReadAll(stream.data(), stream.size()); }
  // One block at the reader's position; nullptr (with the reason) when none.
  static std::unique_ptr<SettingsBlock> ReadBlock(platform::ByteReader& r, SettingsError* error = nullptr);

  void Add(std::unique_ptr<SettingsBlock> block);
  int GetBlockCount(SettingsSectionId id) const;
  const SettingsBlock* GetBlock(SettingsSectionId id, int index) const;
  // The block k places after `block` in the order added.
  const SettingsBlock* FindFollowing(const SettingsBlock* block, int k) const;
  // Passes the m-th block of id x, then gives the n-th block after it whose
  // id is y or z (n >= 1; m = 0 passes nothing and counts from the start).
  const SettingsBlock* FindNthAfter(SettingsSectionId x, int m, SettingsSectionId y, SettingsSectionId z,
                                    int n) const;
  void FreeAll();
  const std::vector<std::unique_ptr<SettingsBlock>>& Blocks() const { return list_; }

 private:
  std::vector<const SettingsBlock*> byId_[kBlockIdCount];
  std::vector<std::unique_ptr<SettingsBlock>> list_;
};

// The sections of a source's stream that follow the site's setup: a
// recording carries those its setup uses; copying a source's settings to
// the others takes every one (the default).
struct RecordingStreamSetup {
  bool cardSyncOutputs = true;      // 1041: the BNC control box's sync outputs
  bool sourceEventLists = true;     // the source's combination events and the input events
  bool globalCombinations = true;   // the program-wide combination events
  bool externalSender = true;       // 1060 (when the sender exists)
  bool commonEventSettings = true;  // 1075
  // What a recording made under this control (standalone or linked) and
  // card mode (0..3) carries.
  static RecordingStreamSetup ForRecording(bool standalone, int ioCardMode);
};

class BlockSettingsSaver {
 public:
  BlockSettingsSaver(SettingsTarget& target, const SettingsSectionRegistry& codecs);

  // Writes the block of `id` for `keys` (1000 and 1039 from the target, the
  // others through their codecs). false when a codec built a payload that
  // does not fit its id's layout; nothing is written then.
  bool WriteSection(platform::ByteWriter& stream, SettingsSectionId id, const SettingsKeys& keys);
  bool WriteSection(platform::ByteWriter& stream, SettingsSectionId id, int sourceIndex) {
    return WriteSection(stream, id, SettingsKeys{sourceIndex, -1, -1});
  }
  // The whole stream of one source for its recording, padded with a zero
  // byte to an even length. `ok` false when a section could not be written.
  std::vector<uint8_t> WriteRecordingStream(int source, bool* ok = nullptr,
                                            const RecordingStreamSetup& setup = RecordingStreamSetup());

 private:
  void WriteShapes(platform::ByteWriter& f, int source, int zone);
  SettingsTarget& target_;
  const SettingsSectionRegistry& codecs_;
  bool failed_ = false;
};

// The stream's length rounded up to an even number, and the copy into a
// buffer of that length (the padding byte is 0).
int64_t GetEvenLength(const platform::ByteWriter& stream);
void CopyStreamTo(const platform::ByteWriter& stream, std::vector<uint8_t>& buffer);

class BlockSettingsLoader {
 public:
  BlockSettingsLoader(SettingsTarget& target, const SettingsSectionRegistry& codecs);

  void Reset();
  SettingsLoaderState& State() { return state_; }
  // The version of the recording the next sets come from; kept by Reset.
  void SetRecordingVersion(const std::array<int32_t, 4>& version) { state_.recordingVersion = version; }

  // The whole sequence for one source's block set: common settings, the
  // source's blocks, then the application-wide blocks. Returns the result of
  // the source's blocks (0, or the view-info result that ended them).
  int Apply(int source, const SettingsBlockSet& set);
  // Section 1000 of the set (its first block): source count and tracking mode.
  void ApplyCommonBlock(const SettingsBlockSet& set);
  int ApplySourceBlocks(int source, const SettingsBlockSet& set);

 private:
  int ApplyGroup(std::initializer_list<SettingsSectionId> ids, const SettingsBlockSet& set, int source);
  SettingsTarget& target_;
  const SettingsSectionRegistry& codecs_;
  SettingsLoaderState state_;
};
