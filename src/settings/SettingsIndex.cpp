/*
 * Keeps a table of where chunk records start in one binary settings file and uses it to overwrite
 * a single record in place. Entries come from a scan (Build) or from a save's own list (Assign);
 * both leave them sorted, which the binary search in Find relies on. The remembered path ties the
 * table to its file. RewriteSection looks the entry up, has the caller's builder make the new
 * record, compares tag and size with what the file holds, and only then opens the file for
 * writing.
 */
#include "settings/SettingsIndex.h"

#include <algorithm>
#include <tuple>

#include "platform/ByteCodec.h"
#include "settings/BinaryChunkReader.h"
#include "settings/SettingsFileIo.h"

bool SettingsChunkRefLess(const SettingsChunkRef& x, const SettingsChunkRef& y) {
  return std::tie(x.tag, x.a, x.b, x.c) < std::tie(y.tag, y.a, y.b, y.c);
}

SettingsIndex& SettingsIndex::Instance() {
  static SettingsIndex index;
  return index;
}

void SettingsIndex::Clear() {
  entries_.clear();
  path_.clear();
}

// Appends without keeping the order, so Sort has to run after the last Add and before the next
// Find.
void SettingsIndex::Add(uint16_t tag, const SettingsKeys& k, int64_t position) {
  entries_.push_back({tag, k.a, k.b, k.c, position});
}

void SettingsIndex::Sort() { std::sort(entries_.begin(), entries_.end(), SettingsChunkRefLess); }

bool SettingsIndex::Find(uint16_t tag, int32_t a, int32_t b, int32_t c, int64_t* position) const {
  const SettingsChunkRef key{tag, a, b, c, 0};
  // lower_bound gives the first entry not less than the key, which may be another chunk's, hence
  // the field-by-field test after it.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key, SettingsChunkRefLess);
  if (it == entries_.end() || it->tag != tag || it->a != a || it->b != b || it->c != c) return false;
  if (position) *position = it->position;
  return true;
}

void SettingsIndex::BindToFile(const std::string& path) { path_ = path.empty() ? path : CanonicalSettingsPath(path); }

bool SettingsIndex::DescribesFile(const std::string& path) const {
  return !path_.empty() && path_ == CanonicalSettingsPath(path);
}

void SettingsIndex::Assign(std::vector<SettingsChunkRef> entries, const std::string& path) {
  entries_ = std::move(entries);
  Sort();
  BindToFile(path);
}

SettingsScanReport SettingsIndex::Build(const std::string& path) {
  // Cleared before the read, so a file that cannot be read leaves an empty, unbound index and a
  // later rewrite ends with NotIndexed.
  Clear();
  std::vector<uint8_t> bytes;
  SettingsScanReport report;
  report.error = ReadSettingsFileBytes(path, bytes);
  if (report.error != SettingsError::Ok) return report;
  report = Build(bytes.data(), bytes.size());
  BindToFile(path);
  return report;
}

SettingsScanReport SettingsIndex::Build(const uint8_t* data, size_t size) {
  entries_.clear();
  SettingsScanReport report;
  platform::ByteReader r(data, size);
  // The header and the first chunk's tag are not checked here.
  if (!r.Skip(kBinaryHeaderSize + kChunkHeaderSize)) {
    report.error = SettingsError::TruncatedHeader;
    report.stopPosition = int64_t(size);
    Sort();
    return report;
  }
  // The version chunk is entered by hand under tag 10000 with the keys -1, -1, -1; its record is
  // the 20 bytes skipped next.
  Add(BinaryTagOf(1000), {}, int64_t(r.Position()));
  report.chunks = 1;
  if (!r.Skip(20)) {
    report.error = SettingsError::TruncatedRecord;
    report.stopPosition = int64_t(size);
    Sort();
    return report;
  }
  for (;;) {
    BinaryChunk chunk;
    SettingsError error;
    // Taken before the read, so that stopPosition names the start of the chunk that could not be
    // read.
    const size_t at = r.Position();
    const ChunkRead got = ReadBinaryChunk(r, chunk, error);
    if (got == ChunkRead::End) break;
    if (got == ChunkRead::Stop) {
      report.error = error;
      report.stopPosition = int64_t(at);
      report.stopTag = chunk.tag;
      break;
    }
    Add(chunk.tag, ChunkKeysOf(*chunk.layout, chunk.record), chunk.position);
    report.chunks++;
  }
  if (report.error == SettingsError::Ok) report.stopPosition = int64_t(r.Position());
  Sort();
  return report;
}

SettingsError SettingsIndex::RewriteSection(const std::string& path, uint16_t tag, int32_t a, int32_t b, int32_t c,
                                            const SettingsRecordBuilder& build) {
  int64_t position = 0;
  if (!Find(tag, a, b, c, &position)) return SettingsError::NotIndexed;
  const BinaryRecordLayout* layout = FindBinaryRecordLayout(tag);
  if (!layout || layout->rewrite == ChunkRewriteKeys::NoRewrite) return SettingsError::NoRewrite;
  if (!DescribesFile(path)) return SettingsError::WrongFile;
  platform::ByteWriter record;
  if (!build(tag, RewriteKeysOf(layout->rewrite, {a, b, c}), record)) return SettingsError::NoRewrite;
  if (!IsWellFormedRecord(*layout, record.Buffer().data(), record.Size())) return SettingsError::BadRecord;

  // The chunk in the file must still be the one indexed, with the same size.
  // Only the tag and the record's fixed head are read.
  platform::FileByteReader in;
  if (!in.Open(path)) return SettingsError::OpenFailed;
  if (position < int64_t(kChunkHeaderSize) || position > in.Size()) return SettingsError::WrongFile;
  const uint64_t remaining = uint64_t(in.Size() - position);
  std::vector<uint8_t> head(size_t(layout->base));
  uint16_t storedTag = 0;
  // The tag is the last two bytes of the chunk header, directly before the record; the range check
  // above keeps this seek from going negative.
  if (!in.Seek(position - 2) || !in.ReadU16(storedTag) || storedTag != tag) return SettingsError::WrongFile;
  if (remaining < head.size() || !in.ReadBytes(head.data(), head.size())) return SettingsError::WrongFile;
  in.Close();
  // The fixed head is enough to work out the stored size: with base 8, perCount 4 and a stored
  // count of 3 it is 20 bytes. A new record with a count of 4 has 24 bytes and is refused, since
  // it would run over the next chunk.
  const int64_t stored = BinaryRecordSize(*layout, head.data(), head.size());
  if (stored < 0 || uint64_t(stored) > remaining) return SettingsError::WrongFile;
  if (uint64_t(stored) != record.Size()) return SettingsError::SizeChanged;

  platform::FileByteWriter w;
  if (!w.OpenForUpdate(path)) return SettingsError::OpenFailed;
  const bool ok = w.Seek(position) && w.Write(record) && w.Flush();
  // Close runs even after a failed write, and its own failure also counts as WriteFailed.
  const bool closed = w.Close();
  return ok && closed ? SettingsError::Ok : SettingsError::WriteFailed;
}
