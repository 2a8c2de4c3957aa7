/*
 * Writes the header and index records of AVI files, and walks such files to collect their streams,
 * indexes and patchable positions. ParseAviHeader stops at the first movi list;
 * FindUnfinishedSegment and WalkMovieChunks cover what lies beyond it. ReadCutShortState joins
 * these three to rebuild the state a writer needs to carry on. The reading functions share the
 * FileByteReader's position and sticky error state, so they seek first and clear errors around
 * reads that may fail.
 */
#include "avi/AviStructure.h"

#include <algorithm>

namespace avi {

using platform::ByteWriter;
using platform::FileByteReader;
using platform::FileByteWriter;

bool IsMjpegCodec(uint32_t fcc) { return fcc == kMjpgUpper || fcc == kMjpgLower || fcc == kFfds; }
bool IsMpeg4Codec(uint32_t fcc) { return fcc == kFmp4 || fcc == kFfp4; }

// The size field's own four bytes do not count: a field at 4 with data ending at 1004 gives 996.
uint32_t SizeBetween(int64_t sizePos, int64_t endPos) { return uint32_t(endPos - sizePos - 4); }

void PutMainHeader(ByteWriter& w, const MainHeader& h) {
  w.PutU32(h.microSecPerFrame);
  w.PutU32(h.maxBytesPerSec);
  w.PutU32(h.paddingGranularity);
  w.PutU32(h.flags);
  w.PutU32(h.totalFrames);
  w.PutU32(h.initialFrames);
  w.PutU32(h.streams);
  w.PutU32(h.suggestedBufferSize);
  w.PutU32(h.width);
  w.PutU32(h.height);
  for (uint32_t r : h.reserved) w.PutU32(r);
}

void PutStreamHeader(ByteWriter& w, const StreamHeader& h) {
  w.PutU32(h.type);
  w.PutU32(h.handler);
  w.PutU32(h.flags);
  w.PutU16(h.priority);
  w.PutU16(h.language);
  w.PutU32(h.initialFrames);
  w.PutU32(h.scale);
  w.PutU32(h.rate);
  w.PutU32(h.start);
  w.PutU32(h.length);
  w.PutU32(h.suggestedBufferSize);
  w.PutU32(h.quality);
  w.PutU32(h.sampleSize);
  for (uint16_t v : h.frame) w.PutU16(v);
}

void PutBitmapInfo(ByteWriter& w, const BitmapInfo& b) {
  // The first field is the record's own size. The fields below, with the 16 zero bytes that stand
  // for the last four, must add up to these 40 bytes.
  w.PutU32(40);
  w.PutU32(b.width);
  w.PutU32(b.height);
  w.PutU16(1);
  w.PutU16(b.bitCount);
  w.PutU32(b.compression);
  w.PutU32(b.imageSize);
  w.PutZeros(16);
}

// The compression and image size fields keep the zeros of the memset, which means plain
// uncompressed rows. The height is stored bit for bit, so the row order that its sign selects is
// up to the caller.
void StoreDibHeader(uint8_t* dst, uint32_t width, uint32_t height) {
  std::memset(dst, 0, 40);
  platform::StoreLE32(dst, 40);
  platform::StoreLE32(dst + 4, width);
  platform::StoreLE32(dst + 8, height);
  platform::StoreLE16(dst + 12, 1);
  platform::StoreLE16(dst + 14, 24);
}

// The body is already laid out as an empty super index. UpdateSuperIndex therefore has to change
// just the tag, the count and one entry, and the chunk keeps its size.
void PutSuperIndexPlaceholder(ByteWriter& w, uint32_t chunkCode) {
  w.PutU32(kJunk);
  w.PutU32(kSuperIndexDataSize);
  w.PutU16(4);  // longs per entry
  w.PutU8(0);   // sub-type
  w.PutU8(0);   // index of indexes
  w.PutU32(0);  // entries in use
  w.PutU32(chunkCode);
  w.PutZeros(12);
  w.PutZeros(16 * kSuperIndexEntries);
}

bool UpdateSuperIndex(FileByteWriter& f, int64_t chunkPos, uint32_t segments, uint64_t stdIndexPos,
                      uint32_t stdIndexSize, uint32_t duration) {
  // The writer is in the middle of appending, so its position is put back after the patch.
  const int64_t back = f.Position();
  const int64_t data = chunkPos + 8;
  f.Seek(chunkPos);
  f.WriteU32(kIndx);
  f.Seek(data + 4);
  f.WriteU32(segments);
  // Entries are 16 bytes behind the 24-byte head, so segment 3 goes to data + 56. The number must
  // lie between 1 and kSuperIndexEntries, or the write lands outside the table.
  f.Seek(data + 24 + 16 * int64_t(segments - 1));
  f.WriteU64(stdIndexPos);
  f.WriteU32(stdIndexSize);
  f.WriteU32(duration);
  f.Seek(back);
  return f.ok();
}

void PutStandardIndexBody(ByteWriter& w, uint32_t chunkCode, uint64_t baseOffset, const IndexEntry* entries,
                          size_t count) {
  w.PutU16(2);  // longs per entry
  w.PutU8(0);
  w.PutU8(1);  // index of chunks
  w.PutU32(uint32_t(count));
  w.PutU32(chunkCode);
  w.PutU64(baseOffset);
  w.PutU32(0);
  for (size_t i = 0; i < count; ++i) {
    // Entry offsets are 32 bits wide and count from baseOffset, which lets a segment lie beyond 4
    // GB in the file.
    w.PutU32(uint32_t(entries[i].offset));
    const bool key = (entries[i].flags & kIndexFlagKeyFrame) != 0;
    // The top bit of the size marks a frame that is not a key frame: 5000 bytes become 0x80001388
    // for such a frame and stay 0x1388 for a key frame.
    w.PutU32((entries[i].size & ~kNotKeyFrameBit) | (key ? 0 : kNotKeyFrameBit));
  }
}

void PutLegacyIndexEntries(ByteWriter& w, uint32_t chunkCode, const IndexEntry* entries, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    w.PutU32(chunkCode);
    w.PutU32(entries[i].flags);
    // IndexEntry offsets point at the chunk data, while idx1 wants the chunk header 8 bytes
    // earlier. A frame right behind the movi type has offset 12 and is written as 4.
    w.PutU32(uint32_t(entries[i].offset - 8));
    w.PutU32(entries[i].size);
  }
}

namespace {

// Compares against the bytes left instead of adding pos and bytes, so a huge size cannot overflow.
// The position tests come first and keep the subtraction from going negative.
bool Fits(const ParsedAvi& out, int64_t pos, uint64_t bytes) {
  return pos >= 0 && pos <= out.fileSize && bytes <= uint64_t(out.fileSize - pos);
}

// Reads a blob chunk's data whole; the program's older recordings put no pad
// byte behind an odd-sized blob, newer ones do: a zero byte there is a pad
// (a chunk code never starts with one).
bool ReadBlob(FileByteReader& f, const ParsedAvi& out, int64_t dataPos, uint32_t size, std::vector<uint8_t>& blob,
              int64_t& next) {
  if (size > kMaxBlobBytes || !Fits(out, dataPos, size)) return false;
  blob.resize(size);
  if (!f.Seek(dataPos) || (size && !f.ReadBytes(blob.data(), size))) return false;
  // Replaces the caller's usual padded step: data at 100 with size 5 gives 105, or 106 when a zero
  // byte follows.
  next = dataPos + size;
  if ((size & 1) && next < out.fileSize) {
    uint8_t b = 1;
    if (f.ReadU8(b) && b == 0) ++next;
  }
  return true;
}

}  // namespace

// Walks the chunks in one flat loop without a stack: a list is entered by stepping over its type,
// and its children are then met like any other chunk. The stream chunks strf and indx belong to
// the latest strh, held in current. Positions in out are set as they are found, so a Damaged
// result can still leave part of them filled in, which ReadCutShortState uses to tell whose file
// it is.
ParseResult ParseAviHeader(FileByteReader& f, ParsedAvi& out) {
  out = ParsedAvi{};
  f.ClearError();
  out.fileSize = f.Size();
  if (out.fileSize < 12 || !f.Seek(0)) return ParseResult::NotRiff;
  const uint32_t riff = f.U32();
  out.riffSize = f.U32();
  out.formType = f.U32();
  if (!f.ok() || riff != kRiff) return ParseResult::NotRiff;

  int64_t pos = 12;
  ParsedStream* current = nullptr;
  while (pos + 8 <= out.fileSize) {
    if (!f.Seek(pos)) return ParseResult::Damaged;
    const uint32_t tag = f.U32();
    const uint32_t size = f.U32();
    if (!f.ok()) return ParseResult::Damaged;
    const int64_t data = pos + 8;
    if (tag == kList || tag == kRiff) {
      if (!Fits(out, data, 4)) return ParseResult::Damaged;
      const uint32_t type = f.U32();
      // A list must hold at least its type. The movi list is the exception, because an unfinished
      // one still has size 0 with the type already behind it.
      if (size < 4 && !(type == kMovi && size == 0)) return ParseResult::Damaged;
      if (type == kOdml && out.odmlPos < 0) out.odmlPos = pos;
      if (type == kMovi) {
        out.moviTypePos = data;
        out.moviSize = size;
        if (size == 0) {
          out.moviUnfinished = true;
          f.ClearError();
          return ParseResult::Ok;
        }
        if (!Fits(out, data, size)) return ParseResult::Damaged;
        const int64_t after = data + size + (size & 1);
        // The idx1 chunk is optional, so a failed seek or another tag here is no damage; but once
        // the tag is found, its size has to fit the file.
        if (after + 8 <= out.fileSize && f.Seek(after) && f.U32() == kIdx1) {
          out.idx1Size = f.U32();
          out.idx1Pos = after;
          if (!f.ok() || !Fits(out, after + 8, out.idx1Size)) return ParseResult::Damaged;
        }
        f.ClearError();
        return ParseResult::Ok;
      }
      if (!Fits(out, data, size)) return ParseResult::Damaged;
      pos = data + 4;  // walk into the list
      continue;
    }
    if (!Fits(out, data, size)) return ParseResult::Damaged;
    int64_t next = data + size + (size & 1);
    // At least four bytes are needed because the odml test below reads the first word of the data.
    if (tag == kJunk && size >= 4) {
      // The writers' placeholders: the super index of the stream whose
      // strl it closes, and the odml header.
      if (current && size == kSuperIndexDataSize && out.superIndexPos < 0 && int(out.streams.size()) - 1 == out.videoStream)
        out.superIndexPos = pos;
      else if (f.U32() == kOdml && out.odmlPos < 0)
        out.odmlPos = pos;
      f.ClearError();
    } else if (tag == kAvih) {
      out.avihPos = data;
      if (size < 56) return ParseResult::Damaged;
      MainHeader& h = out.avih;
      h.microSecPerFrame = f.U32();
      h.maxBytesPerSec = f.U32();
      h.paddingGranularity = f.U32();
      h.flags = f.U32();
      h.totalFrames = f.U32();
      h.initialFrames = f.U32();
      h.streams = f.U32();
      h.suggestedBufferSize = f.U32();
      h.width = f.U32();
      h.height = f.U32();
      for (uint32_t& r : h.reserved) r = f.U32();
      out.hasAvih = f.ok();
    } else if (tag == kStrh) {
      if (size < 48 || out.streams.size() >= 16) return ParseResult::Damaged;
      ParsedStream s;
      const int64_t strhPos = data;
      s.type = f.U32();
      s.handler = f.U32();
      // Skips flags up to length: with type and handler read, 8 + 28 leads to the suggested buffer
      // size at offset 36.
      f.Skip(28);
      s.suggestedBufferSize = f.U32();
      out.streams.push_back(s);
      // push_back may move the vector's elements, so the pointer is taken anew after each one.
      current = &out.streams.back();
      if ((s.type == kVids || s.type == kVidsUpper) && out.videoStream < 0) {
        out.videoStream = int(out.streams.size()) - 1;
        out.videoStrhPos = strhPos;
      }
    } else if (tag == kStrf) {
      if (current && size >= 16) {
        f.Skip(14);
        current->bitCount = f.U16();
        current->hasStrf = true;
      }
    } else if (tag == kIndx) {
      if (current && out.superIndexPos < 0 && int(out.streams.size()) - 1 == out.videoStream) out.superIndexPos = pos;
      if (current) {
        if (size < 24) return ParseResult::Damaged;
        const uint16_t longsPerEntry = f.U16();
        f.Skip(2);
        const uint32_t inUse = f.U32();
        f.Skip(16);
        // The count is checked against the chunk, which already fits the file, before the resize
        // below. A chunk of 16,376 bytes allows at most 1,022 entries.
        if (longsPerEntry != 4 || inUse > (size - 24) / 16) return ParseResult::Damaged;
        current->hasIndx = true;
        current->superIndex.resize(inUse);
        for (SuperIndexEntry& e : current->superIndex) {
          f.ReadU64(e.offset);
          e.size = f.U32();
          e.duration = f.U32();
        }
      }
    } else if (tag == kDmlh) {
      if (size < 4) return ParseResult::Damaged;
      out.dmlhTotalFrames = f.U32();
      out.hasDmlh = true;
    } else if (tag == kSettingsBlob || tag == kDataHeaderBlob) {
      std::vector<uint8_t>& blob = tag == kSettingsBlob ? out.settingsBlob : out.dataHeaderBlob;
      if (!ReadBlob(f, out, data, size, blob, next)) return ParseResult::Damaged;
      (tag == kSettingsBlob ? out.hasSettingsBlob : out.hasDataHeaderBlob) = true;
    }
    // One check covers the reads of all branches above that did not clear their errors.
    if (!f.ok()) return ParseResult::Damaged;
    pos = next;
  }
  return ParseResult::Damaged;  // no movi list
}

// Hops from one RIFF header to the next by its size: a segment at 0 with size 1001 leads to 1010,
// pad byte included. The zero test must come before the hop, since a size of 0 is the mark being
// looked for.
int64_t FindUnfinishedSegment(FileByteReader& f) {
  f.ClearError();
  const int64_t fileSize = f.Size();
  int64_t pos = 0;
  while (pos + 12 <= fileSize) {
    if (!f.Seek(pos)) break;
    const uint32_t tag = f.U32();
    const uint32_t size = f.U32();
    if (!f.ok() || tag != kRiff) break;
    if (size == 0) return pos;
    pos += 8 + int64_t(size) + (size & 1);
  }
  f.ClearError();
  return -1;
}

namespace {
// Zero bytes fail the test, so a zero-filled tail ends the walk instead of reading as a run of
// empty chunks.
bool IsChunkCode(uint32_t code) {
  for (int i = 0; i < 4; ++i) {
    const uint8_t c = uint8_t(code >> (8 * i));
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}
}  // namespace

// Uses the sizes of plain chunks alone; the sizes of RIFF and LIST headers are read but not used,
// because an open segment still has 0 there. A chunk that passes the checks moves the walk at
// least 8 bytes on, so it ends.
bool WalkMovieChunks(FileByteReader& f, int64_t from, int64_t moviTypePos, uint32_t videoChunk,
                     std::vector<WalkedSegment>& out, int64_t* end) {
  out.clear();
  f.ClearError();
  const int64_t fileSize = f.Size();
  if (end) *end = from;
  if (from < 0 || from > fileSize) return false;
  // Opens the segment by hand when the walk starts inside a movi list, whose header it will not
  // meet.
  if (moviTypePos >= 0) out.push_back(WalkedSegment{moviTypePos, {}});
  int64_t pos = from;
  while (pos + 8 <= fileSize) {
    if (!f.Seek(pos)) break;
    const uint32_t tag = f.U32();
    const uint32_t size = f.U32();
    if (!f.ok() || !IsChunkCode(tag)) break;
    const int64_t data = pos + 8;
    if (tag == kRiff || tag == kList) {
      if (data + 4 > fileSize) break;
      const uint32_t type = f.U32();
      if (!f.ok()) break;
      if (type == kMovi) out.push_back(WalkedSegment{data, {}});
      pos = data + 4;  // into the list
      continue;
    }
    if (uint64_t(size) > uint64_t(fileSize - data)) break;  // the chunk the crash cut
    // Frames met before any movi list are stepped over but not collected, as they have no segment
    // to belong to.
    if (tag == videoChunk && !out.empty()) out.back().frames.push_back(WalkedChunk{pos, size});
    pos = data + int64_t(size) + (size & 1);
  }
  if (end) *end = pos;
  f.ClearError();
  return !out.empty();
}

bool IsIntraVopAt(FileByteReader& f, int64_t dataPos, uint32_t size) {
  uint8_t head[kVopSearchBytes];
  // Short frames are read whole. The loop below stops early enough that head[i + 4], the byte with
  // the coding type, is still among the n bytes read.
  const uint32_t n = std::min(size, kVopSearchBytes);
  f.ClearError();
  if (!f.Seek(dataPos) || !f.ReadBytes(head, n)) {
    f.ClearError();
    return false;
  }
  // The two bits after the VOP start code 00 00 01 B6 give the coding type,
  // 0 intra.
  for (uint32_t i = 0; i + 4 < n; ++i)
    if (head[i] == 0 && head[i + 1] == 0 && head[i + 2] == 1 && head[i + 3] == 0xB6) return (head[i + 4] >> 6) == 0;
  return false;
}

// Works in steps: header, unfinished segment, patch positions, frames of the earlier segments,
// then the frames of the open one. out is filled along the way and is complete just when Found is
// returned.
CutShortRead ReadCutShortState(FileByteReader& f, CutShortState& out) {
  out = CutShortState{};
  ParsedAvi parsed;
  const ParseResult pr = ParseAviHeader(f, parsed);
  // Tested before damage, so a header that breaks off before its first video stream counts as
  // NotOurs and not as Unrecoverable.
  if (pr == ParseResult::NotRiff || parsed.formType != kAvi || parsed.videoStream < 0) return CutShortRead::NotOurs;
  if (pr != ParseResult::Ok) return CutShortRead::Unrecoverable;
  const ParsedStream& video = parsed.streams[size_t(parsed.videoStream)];
  out.microSecPerFrame = parsed.avih.microSecPerFrame;
  if (IsMpeg4Codec(video.handler))
    out.mpeg4 = true;
  else if (!IsMjpegCodec(video.handler))
    return CutShortRead::NotOurs;
  int64_t from = 0, moviTypePos = -1;
  if (parsed.moviUnfinished) {
    out.segments = 1;
    out.riffSizePos = 4;
    from = parsed.moviTypePos + 4;
    moviTypePos = parsed.moviTypePos;
  } else {
    // The first movi list has a size, so the open segment is a later one, or the first with its
    // RIFF size still 0. In that last case from is 0 and the loop below does not run.
    from = FindUnfinishedSegment(f);
    if (from < 0) return CutShortRead::Finished;
    // The segments before it, each finished.
    for (int64_t pos = 0; pos < from;) {
      f.ClearError();
      if (!f.Seek(pos + 4)) return CutShortRead::Unrecoverable;
      const uint32_t size = f.U32();
      ++out.segments;
      pos += 8 + int64_t(size) + (size & 1);
    }
    ++out.segments;
    out.riffSizePos = from + 4;
  }
  // Finishing the file means patching these places, so a header that lacks one of them cannot be
  // completed.
  if (parsed.avihPos < 0 || parsed.videoStrhPos < 0 || parsed.superIndexPos < 0 || parsed.odmlPos < 0)
    return CutShortRead::Unrecoverable;
  out.avihTotalFramesPos = parsed.avihPos + kAvihTotalFramesOffset;
  out.strhLengthPos = parsed.videoStrhPos + kStrhLengthOffset;
  out.superIndexPos = parsed.superIndexPos;
  out.odmlPos = parsed.odmlPos;
  // The frames of the finished segments, as their indexes count them.
  if (out.segments > 1) {
    // With segment 3 open, the super index must hold entries for segments 1 and 2, and their
    // durations are added up.
    if (video.superIndex.size() < out.segments - 1) return CutShortRead::Unrecoverable;
    for (uint32_t i = 0; i + 1 < out.segments; ++i) out.framesBefore += video.superIndex[i].duration;
  }
  std::vector<WalkedSegment> walked;
  // The writers start a segment's movi list with the segment: one list.
  if (!WalkMovieChunks(f, from, moviTypePos, kVideoChunk, walked, &out.end) || walked.size() != 1)
    return CutShortRead::Unrecoverable;
  const WalkedSegment& w = walked.front();
  // The list's size field lies right before its type.
  out.moviSizePos = w.moviTypePos - 4;
  if (!out.mpeg4) {
    // The segment's reserved standard index, right at the start of its list.
    f.ClearError();
    const int64_t ix = w.moviTypePos + 4;
    if (!f.Seek(ix)) return CutShortRead::Unrecoverable;
    const uint32_t tag = f.U32();
    // Both tags are accepted: JUNK for the reserved space, and ix00 for an index already written
    // there.
    if (!f.ok() || (tag != kJunk && tag != kIx00)) return CutShortRead::Unrecoverable;
    out.stdIndexPos = ix;
  }
  for (const WalkedChunk& c : w.frames) {
    IndexEntry e;
    // True for the first frame of the whole recording, not of each segment, hence the test of
    // framesBefore.
    const bool first = out.framesBefore == 0 && out.entries.empty();
    // The file is searched for a coding type last, so MJPEG frames and the first frame cost no
    // extra read.
    e.flags = !out.mpeg4 || first || IsIntraVopAt(f, c.pos + 8, c.size) ? kIndexFlagKeyFrame : 0;
    e.size = c.size;
    e.offset = uint64_t(c.pos + 8 - w.moviTypePos);
    out.entries.push_back(e);
  }
  f.ClearError();
  return CutShortRead::Found;
}

// Returns the first expectedEntries entries, though the chunk may hold more. The sizes come back
// raw, with kNotKeyFrameBit still set where the writer set it. On failure baseOffset may already
// have changed.
bool ReadStandardIndex(FileByteReader& f, int64_t pos, uint32_t expectedEntries, uint64_t& baseOffset,
                       std::vector<uint32_t>& offsets, std::vector<uint32_t>& sizes) {
  f.ClearError();
  const int64_t fileSize = f.Size();
  // 32 bytes are the 8-byte chunk header and the 24-byte index head, so the entries start at pos +
  // 32.
  if (pos < 0 || pos + 32 > fileSize || !f.Seek(pos)) return false;
  f.U32();  // ix## tag
  const uint32_t size = f.U32();
  const uint16_t longsPerEntry = f.U16();
  uint8_t subType = 0, indexType = 0;
  f.ReadU8(subType);
  f.ReadU8(indexType);
  const uint32_t inUse = f.U32();
  f.U32();  // chunk id
  f.ReadU64(baseOffset);
  f.U32();
  if (!f.ok() || longsPerEntry != 2 || indexType != 1) return false;
  // The count must fit both the entries in use and the chunk: a size of 824 has room for (824 -
  // 24) / 8 = 100.
  if (size < 24 || expectedEntries > inUse || expectedEntries > (size - 24) / 8) return false;
  // Checked before the buffer is allocated, so a false count cannot ask for more memory than the
  // file has bytes.
  if (uint64_t(expectedEntries) * 8 > uint64_t(fileSize - (pos + 32))) return false;
  std::vector<uint8_t> raw(size_t(expectedEntries) * 8);
  if (!raw.empty() && !f.ReadBytes(raw.data(), raw.size())) return false;
  offsets.resize(expectedEntries);
  sizes.resize(expectedEntries);
  for (uint32_t i = 0; i < expectedEntries; ++i) {
    offsets[i] = platform::LoadLE32(&raw[8 * i]);
    sizes[i] = platform::LoadLE32(&raw[8 * i + 4]);
  }
  return true;
}

}  // namespace avi
