/*
 * Turns the fixed 32-byte header of a track file into fields and back, and works out from those
 * fields how long each record is and how many a file holds. Both file functions go the same way:
 * read the header, get the record size, then count the whole records against the file's length.
 * One uses the count to find the last time stamp, the other to repair a header whose count is
 * still 0.
 */
#include "recording/TrackFileHeader.h"

#include <algorithm>

#include "platform/AtomicFile.h"
#include "platform/ByteCodec.h"

bool TrackFileHeader::Parse(const uint8_t* bytes, size_t size) {
  platform::ByteReader r(bytes, size);
  // Checked before any field is assigned, so a short buffer leaves the header as it was.
  if (size < kSize) return false;
  formatMajor = r.U8();
  formatMinor = r.U8();
  formatBuild = r.U16();
  recordCount = r.U32();
  objectKind = r.I32();
  objectCount = r.I32();
  motionFlag = r.U8();
  r.ReadBytes(present, kMaxObjects);
  return r.ok();
}

void TrackFileHeader::Encode(uint8_t out[kSize]) const {
  platform::ByteWriter w(kSize);
  w.PutU8(formatMajor);
  w.PutU8(formatMinor);
  w.PutU16(formatBuild);
  w.PutU32(recordCount);
  w.PutI32(objectKind);
  w.PutI32(objectCount);
  w.PutU8(motionFlag);
  w.PutBytes(present, kMaxObjects);
  // The fields take 29 bytes; the padding brings the buffer to the full 32 copied out.
  w.PutZeros(kSize - w.Size());
  std::copy(w.Buffer().begin(), w.Buffer().end(), out);
}

uint32_t TrackFileHeader::RecordSize() const {
  if (objectKind == 0) return 12;
  if (objectKind < 0 || objectKind > 3 || objectCount < 0 || objectCount > kMaxObjects) return 0;
  // Two LEDs give 12 + 16 = 28 bytes a record.
  const uint32_t points = 8u * uint32_t(objectCount);
  if (objectKind == 3 && motionFlag) return 16 + points;
  return 12 + points;
}

uint64_t TrackFileHeader::RecordsIn(int64_t fileSize) const {
  const uint32_t size = RecordSize();
  if (size == 0 || fileSize <= int64_t(kSize)) return 0;
  // Division drops a torn tail: 282 bytes with 20-byte records leave 250, so 12 records.
  const uint64_t whole = uint64_t(fileSize - int64_t(kSize)) / size;
  return recordCount == 0 ? whole : std::min<uint64_t>(whole, recordCount);
}

double ReadTrackFileDuration(const std::string& path) {
  platform::FileByteReader f;
  if (!f.Open(path)) return -1.0;
  uint8_t head[TrackFileHeader::kSize];
  TrackFileHeader h;
  if (!f.ReadBytes(head, sizeof head) || !h.Parse(head, sizeof head)) return -1.0;
  const uint32_t size = h.RecordSize();
  const uint64_t records = h.RecordsIn(f.Size());
  // A count that promises more records than the file holds: damaged.
  if (records == 0 || (h.recordCount != 0 && records < h.recordCount)) return -1.0;
  const int64_t end = int64_t(TrackFileHeader::kSize) + int64_t(records) * int64_t(size);
  // Recordings made before the records counted from the recording's first
  // frame carry the camera's running clock: the duration is measured from
  // the first record, which is 0 in the files written now.
  uint32_t frame = 0;
  double first = 0, last = 0;
  if (!f.Seek(int64_t(TrackFileHeader::kSize)) || !f.ReadU32(frame) || !f.ReadF64(first)) return -1.0;
  // With a single record both reads hit the same one and the duration is 0.
  if (!f.Seek(end - int64_t(size)) || !f.ReadU32(frame) || !f.ReadF64(last)) return -1.0;
  return last - first;
}

TrackFileFinish FinishCutShortTrackFile(const std::string& path, uint64_t& records) {
  records = 0;
  TrackFileHeader h;
  int64_t size = 0;
  {
    platform::FileByteReader f;
    uint8_t head[TrackFileHeader::kSize];
    if (!f.Open(path) || !f.ReadBytes(head, sizeof head) || !h.Parse(head, sizeof head))
      return TrackFileFinish::kNotCutShort;
    size = f.Size();
  }
  if (h.formatMajor != 4 || h.formatMinor != 0 || h.recordCount != 0 || h.RecordSize() == 0)
    return TrackFileFinish::kNotCutShort;
  records = h.RecordsIn(size);
  // The header's count field has 32 bits, so a larger number cannot be stored.
  if (records == 0 || records > 0xFFFFFFFFull) return TrackFileFinish::kNotCutShort;
  const uint64_t keep = TrackFileHeader::kSize + records * h.RecordSize();
  const uint32_t count = uint32_t(records);
  const auto finish = [count](const std::string& tmp) {
    platform::FileByteWriter w;
    // Offset 4 is recordCount, after the two version bytes and the 16-bit build.
    return w.OpenForUpdate(tmp) && w.PatchU32(4, count) && w.Close();
  };
  return platform::ReplaceWithFinishedCopy(path, keep, 0, finish) == platform::FileReplaceResult::Ok
             ? TrackFileFinish::kFinished
             : TrackFileFinish::kWriteFailed;
}
