// Where every chunk's record lies in the last binary settings file that was
// saved, loaded or indexed, so that one section can be rewritten in place.
// The index belongs to that one file: a rewrite is refused for any other
// path, for a chunk whose stored tag no longer matches, and for a record
// whose size would change.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "settings/SettingsCatalog.h"
#include "settings/SettingsTarget.h"

struct SettingsChunkRef {
  uint16_t tag = 0;
  int32_t a = -1;
  int32_t b = -1;
  int32_t c = -1;
  int64_t position = 0;  // first byte of the record, just after the 6-byte chunk header
  bool operator==(const SettingsChunkRef&) const = default;
};

// Ascending by tag (unsigned), then a, b, c (signed); the position is not a key.
bool SettingsChunkRefLess(const SettingsChunkRef& x, const SettingsChunkRef& y);

// What a scan of binary settings bytes read, and why it stopped.
struct SettingsScanReport {
  SettingsError error = SettingsError::Ok;  // Ok: read to the end
  int chunks = 0;                           // chunks read, the version chunk included
  int64_t stopPosition = 0;                 // where reading stopped
  uint16_t stopTag = 0;                     // the tag at which it stopped, if any
};

namespace platform {
class ByteWriter;
}

// Builds the record of (tag, keys) as the file's writer does; false when
// there is nothing to write for it.
using SettingsRecordBuilder =
    std::function<bool(uint16_t tag, const SettingsKeys& keys, platform::ByteWriter& record)>;

class SettingsIndex {
 public:
  // The application's index.
  static SettingsIndex& Instance();

  // Deletes every entry and forgets the file.
  void Clear();
  void Add(uint16_t tag, const SettingsKeys& keys, int64_t position);
  void Sort();
  bool Find(uint16_t tag, int32_t a, int32_t b, int32_t c, int64_t* position = nullptr) const;

  // Rebuilds the index from a file and binds it to that path.
  SettingsScanReport Build(const std::string& path);
  // Rebuilds the entries from the bytes of a file (the file is not bound).
  SettingsScanReport Build(const uint8_t* data, size_t size);

  // The file the index describes (empty when none).
  const std::string& FilePath() const { return path_; }
  void BindToFile(const std::string& path);
  bool DescribesFile(const std::string& path) const;

  // Overwrites the record of (tag, a, b, c) in the bound file with the
  // record `build` makes now. NotIndexed and NoRewrite leave the file
  // untouched; SizeChanged too (the caller saves the whole file).
  SettingsError RewriteSection(const std::string& path, uint16_t tag, int32_t a, int32_t b, int32_t c,
                               const SettingsRecordBuilder& build);

  const std::vector<SettingsChunkRef>& Entries() const { return entries_; }
  size_t Count() const { return entries_.size(); }
  // Replaces the entries (a save builds them aside and commits on success).
  void Assign(std::vector<SettingsChunkRef> entries, const std::string& path);

 private:
  std::vector<SettingsChunkRef> entries_;
  std::string path_;
};
