// The framing of the binary settings file: the 29-byte file header, chunk
// headers (marker "ZQM_" and a u16 tag) and records whose size the tag gives.
// The format has no lengths, so a reader can only go on past a tag whose
// record size it knows; it stops at the first other tag.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ByteCodec.h"
#include "settings/SettingsCatalog.h"
#include "settings/SettingsTarget.h"

constexpr char kBinarySettingsHeader[] = "Morvexa Application Settings";  // 28 characters and a NUL
constexpr size_t kBinaryHeaderSize = 29;
constexpr size_t kChunkHeaderSize = 6;
constexpr int64_t kVersionRecordPosition = 35;
constexpr int32_t kBinarySettingsVersion = 410;

struct BinaryChunk {
  uint16_t tag = 0;
  const BinaryRecordLayout* layout = nullptr;
  int64_t position = 0;  // first byte of the record
  const uint8_t* record = nullptr;
  size_t size = 0;
};

enum class ChunkRead {
  Chunk,  // a whole chunk was read
  End,    // no byte remains
  Stop,   // reading stops here; see the error
};

// Reads the chunk header and record at the reader's position. A tag whose
// layout is unknown, or for which `accept` is false, stops the read with
// UnknownTag and leaves the reader just after the tag.
ChunkRead ReadBinaryChunk(platform::ByteReader& r, BinaryChunk& chunk, SettingsError& error,
                          bool (*accept)(const BinaryRecordLayout&) = nullptr);

// Checks that a record built for a tag has the size its layout gives.
bool IsWellFormedRecord(const BinaryRecordLayout& layout, const uint8_t* record, size_t size);

// The checks the load commands make before reading a binary file: header,
// first tag 10000, version above 29.
SettingsError CheckBinarySettingsBytes(const uint8_t* data, size_t size);

// Whether a file that passed CheckBinarySettingsBytes is whole, walked chunk
// by chunk before anything of it is applied: TruncatedHeader,
// TruncatedRecord or BadCount when it ends inside a chunk (a count larger
// than the bytes left is one the cut took away), EndsEarly when it ends
// between chunks before the events' common setting (10075), which every
// save writes behind the parts of all sources. (What follows it, the input
// events and the experiment-visualisation chunk, which files written before
// the group view had options lack, cannot be told from a file that ends
// there.) The walk knows every tag of the format; at a tag it does not know
// it can go no further and judges nothing (Ok), as the loader applies what
// comes before it. `stop`, when given, is where the walk stopped.
SettingsError CheckBinarySettingsWhole(const uint8_t* data, size_t size, int64_t* stop = nullptr);
