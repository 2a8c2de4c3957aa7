// Every settings section the program knows in any of its three forms (binary
// settings file, text settings file, block stream of a recording), with the
// record sizes, index keys and block sizes that the readers, the writers and
// the chunk index share. A section has one number N: the text form heads it
// with N (1091 with 10091), the block form uses N as its id, and the binary
// form tags its chunk with N + 9000.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using SettingsSectionId = int;

enum class SettingsScope : uint8_t {
  Global,
  GlobalAsSource0,  // global in content, written in the place of source 0 and keyed with 0
  PerSource,
  PerItem,
};

// What one form does with a section.
enum SettingsFormUse : uint8_t {
  kFormNone = 0,
  kFormWrite = 1,  // the form's save sequence writes it
  kFormRead = 2,   // the form's reader accepts it
  kFormProbe = 4,  // recognised only by the compatibility probes
};

struct SettingsSectionInfo {
  SettingsSectionId id;
  const char* title;  // the text head's comment without "//", or a plain name
  bool hasTextHead;   // the title is the text head's comment
  SettingsScope scope;
  uint8_t text;
  uint8_t binary;
  uint8_t block;
};

constexpr int kBinaryTagOffset = 9000;
constexpr int kFirstBlockId = 1000;
constexpr int kLastBlockId = 1089;
constexpr int kBlockIdCount = kLastBlockId - kFirstBlockId + 1;

constexpr uint16_t BinaryTagOf(SettingsSectionId id) { return uint16_t(id + kBinaryTagOffset); }
constexpr SettingsSectionId SectionOfBinaryTag(uint16_t tag) { return int(tag) - kBinaryTagOffset; }
// The number on a section's text head line.
constexpr int TextHeadIdOf(SettingsSectionId id) { return id == 1091 ? 10091 : id; }

// The camera sections a save writes for a source's camera model.
constexpr bool IsCameraSection(SettingsSectionId id) {
  return id == 1007 || id == 1040 || id == 1048 || id == 1079 || id == 1081;
}

// The sections of the 3-D calibration, reconstruction and connections.
constexpr bool IsThreeDSection(SettingsSectionId id) {
  return id == 1042 || id == 1044 || id == 1046 || id == 1047 || id == 1051 || (id >= 1056 && id <= 1059) ||
         id == 1061 || id == 1064 || (id >= 1067 && id <= 1071);
}

// The catalogue in ascending id order; nullptr for an id no form knows.
const std::vector<SettingsSectionInfo>& SettingsSections();
const SettingsSectionInfo* FindSettingsSection(SettingsSectionId id);

// ---- Binary records ----

// Where a record's index keys come from.
enum class ChunkKeySource : uint8_t {
  None,    // (-1, -1, -1)
  A0,      // a = int32 at 0
  A24,     // a = int32 at 24
  A48,     // a = int32 at 48
  AB,      // a, b = int32 at 0, 4
  ABC,     // a, b, c = int32 at 0, 4, 8
  B4,      // b = int32 at 4
  B0,      // b = int32 at 0
};

// Which keys the in-place rewrite of a tag hands to the record's builder.
enum class ChunkRewriteKeys : uint8_t { NoRewrite, None, A, AB, ABC, B };

struct BinaryRecordLayout {
  uint16_t tag;
  // Fixed records: size. Variable records: size = base + perCount * n, with
  // the int32 n at countOffset inside the base.
  int32_t base;
  int32_t perCount;  // 0 for a fixed-size record
  int32_t countOffset;
  ChunkKeySource keys;
  ChunkRewriteKeys rewrite;
  bool readByLoader;  // a tag the loader's chunk loop hands to a section reader
};

// nullptr for a tag that is not valid in a binary settings file.
const BinaryRecordLayout* FindBinaryRecordLayout(uint16_t tag);

// Size of a record whose bytes (at least the layout's base) are given;
// -1 when the count is negative or the size does not fit in 32 bits.
int64_t BinaryRecordSize(const BinaryRecordLayout& layout, const uint8_t* record, size_t available);

struct SettingsKeys {
  int32_t a = -1;
  int32_t b = -1;
  int32_t c = -1;
  bool operator==(const SettingsKeys&) const = default;
};

// The index keys taken from a record's own fields (the record holds at least
// the layout's base).
SettingsKeys ChunkKeysOf(const BinaryRecordLayout& layout, const uint8_t* record);
// The keys a rewrite hands to the record builder, from the index keys.
SettingsKeys RewriteKeysOf(ChunkRewriteKeys kind, const SettingsKeys& keys);

// ---- Block stream ----

// Whole block size (id included) of a fixed-size id, -1 for a variable-length
// id, 0 for an id outside 1000..1089.
int SettingsBlockSize(SettingsSectionId id);
bool IsFixedSizeBlock(SettingsSectionId id);

// One part of a variable-length block after its id and count: mul * n + add bytes.
struct BlockPart {
  int32_t mul;
  int32_t add;
};
// The parts of a variable-length block in stored order (empty for a fixed id).
const std::vector<BlockPart>& VariableBlockParts(SettingsSectionId id);
