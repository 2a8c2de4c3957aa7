/*
 * Walks tagged chunks through the caller's ByteReader: each read takes a header, gets the record's
 * size from the tag's layout and moves past the record, so a loop runs until End or Stop. A chunk
 * points into the reader's bytes, which must outlive it. The two file checks run over raw bytes
 * and in order, since the whole-file walk skips the header without comparing it.
 */
#include "settings/BinaryChunkReader.h"

#include <cstring>

ChunkRead ReadBinaryChunk(platform::ByteReader& r, BinaryChunk& chunk, SettingsError& error,
                          bool (*accept)(const BinaryRecordLayout&)) {
  error = SettingsError::Ok;
  if (r.Remaining() == 0) return ChunkRead::End;
  uint32_t marker = 0;
  uint16_t tag = 0;
  if (!r.ReadU32(marker) || !r.ReadU16(tag)) {  // the marker is not compared
    error = SettingsError::TruncatedHeader;
    return ChunkRead::Stop;
  }
  chunk = BinaryChunk{};
  chunk.tag = tag;
  chunk.position = int64_t(r.Position());
  const BinaryRecordLayout* layout = FindBinaryRecordLayout(tag);
  if (!layout || (accept && !accept(*layout))) {
    error = SettingsError::UnknownTag;
    return ChunkRead::Stop;
  }
  chunk.layout = layout;
  // The fixed part must be there before the size is worked out from the record's own bytes.
  if (r.Remaining() < size_t(layout->base)) {
    error = SettingsError::TruncatedRecord;
    return ChunkRead::Stop;
  }
  const int64_t size = BinaryRecordSize(*layout, r.Current(), r.Remaining());
  if (size < 0 || uint64_t(size) > r.Remaining()) {
    error = layout->perCount ? SettingsError::BadCount : SettingsError::TruncatedRecord;
    return ChunkRead::Stop;
  }
  chunk.record = r.Current();
  chunk.size = size_t(size);
  r.Skip(chunk.size);
  return ChunkRead::Chunk;
}

bool IsWellFormedRecord(const BinaryRecordLayout& layout, const uint8_t* record, size_t size) {
  if (size < size_t(layout.base)) return false;
  const int64_t expected = BinaryRecordSize(layout, record, size);
  return expected >= 0 && uint64_t(expected) == size;
}

SettingsError CheckBinarySettingsBytes(const uint8_t* data, size_t size) {
  if (size < kBinaryHeaderSize || std::memcmp(data, kBinarySettingsHeader, kBinaryHeaderSize) != 0)
    return SettingsError::BadHeader;
  platform::ByteReader r(data, size);
  // Skips the 29-byte header and the 4 marker bytes, so the tag is read at offset 33 and the
  // version at 35.
  r.Skip(kBinaryHeaderSize + 4);
  uint16_t tag = 0;
  if (!r.ReadU16(tag)) return SettingsError::TruncatedHeader;
  if (tag != BinaryTagOf(1000)) return SettingsError::NotFirstChunk;
  int32_t version = 0;
  if (!r.ReadI32(version)) return SettingsError::TruncatedRecord;
  if (version <= 29) return SettingsError::OldVersion;
  return SettingsError::Ok;
}

SettingsError CheckBinarySettingsWhole(const uint8_t* data, size_t size, int64_t* stop) {
  platform::ByteReader r(data, size);
  r.Skip(kBinaryHeaderSize);
  bool last = false;  // the events' common setting was met: every source's part is there
  for (;;) {
    // Noted before each read, so a failure inside a chunk reports where its header starts, not
    // where reading broke off.
    if (stop) *stop = int64_t(r.Position());
    BinaryChunk chunk;
    SettingsError error = SettingsError::Ok;
    const ChunkRead got = ReadBinaryChunk(r, chunk, error);
    if (got == ChunkRead::End) return last ? SettingsError::Ok : SettingsError::EndsEarly;
    if (got == ChunkRead::Stop) return error == SettingsError::UnknownTag ? SettingsError::Ok : error;
    if (chunk.tag == BinaryTagOf(1075)) last = true;
  }
}
