/*
 * Opens Motion JPEG AVI files and decodes single frames by number into a DIB, a bitmap header
 * followed by BGR rows. Opening reduces whichever index the file has (standard indexes, idx1 or a
 * walk over the chunks of an unfinished recording) to one list, positions_, holding the file
 * position of each frame's chunk header. Frame and time reads go through that list, bounded by
 * info_.frameCount, which is never larger than the list. JPEG data without Huffman tables gets the
 * standard ones inserted before TurboJPEG sees it. Reads share file_ and buffer_, so each one
 * moves the file position and may overwrite the previous chunk's data.
 */
#include "avi/MjpegAviReader.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "avi/AviStructure.h"

namespace {

// DHT segment with the four standard tables: DC luminance, DC chrominance,
// AC luminance, AC chrominance.
constexpr uint8_t kStandardDht[420] = {
    0xFF, 0xC4, 0x01, 0xA2,
    0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
    0x01, 0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
    0x10, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d,
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07,
    0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0,
    0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28,
    0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49,
    0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
    0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,
    0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
    0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5,
    0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8,
    0xf9, 0xfa,
    0x11, 0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77,
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71,
    0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0,
    0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26,
    0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,
    0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68,
    0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87,
    0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5,
    0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8,
    0xf9, 0xfa};
// DecodeFrame copies kHuffmanSegmentSize bytes out of this table, so the two sizes have to agree.
static_assert(sizeof kStandardDht == 420);

// Also keeps the frame size within 32 bits: 16384 * 3 * 16384 is 805306368 bytes.
constexpr uint32_t kMaxDimension = 16384;

// Finds the start-of-scan marker by walking the marker segments, and tells
// whether a DHT segment came before it. -1 when there is no scan.
int64_t FindStartOfScan(const uint8_t* p, size_t n, bool& hasDht) {
  hasDht = false;
  // The walk starts behind the two bytes of the start-of-image marker tested below.
  size_t i = 2;
  if (n >= 2 && p[0] == 0xFF && p[1] == 0xD8) {
    while (i + 4 <= n && p[i] == 0xFF) {
      const uint8_t m = p[i + 1];
      // A marker may be preceded by any number of 0xFF fill bytes, so the walk moves on by one and
      // looks again.
      if (m == 0xFF) {
        ++i;
        continue;
      }
      if (m == 0xDA) return int64_t(i);
      if (m == 0xC4) hasDht = true;
      // These markers stand alone, with no length field, so only their two bytes are skipped.
      if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
        i += 2;
        continue;
      }
      // The big-endian length counts its own two bytes but not the marker: length bytes 00 10 mean
      // 16, so the next marker is 18 bytes on.
      i += 2 + (size_t(p[i + 2]) << 8 | p[i + 3]);
    }
  }
  // Not a clean marker sequence: look for the bytes themselves.
  hasDht = false;
  for (size_t k = 0; k + 1 < n; ++k) {
    if (p[k] != 0xFF) continue;
    if (p[k + 1] == 0xC4) hasDht = true;
    if (p[k + 1] == 0xDA) return int64_t(k);
  }
  return -1;
}

}  // namespace

// Points at static data that lasts as long as the program; the caller must not free it.
const uint8_t* MjpegAviReader::StandardHuffmanSegment() { return kStandardDht; }

MjpegAviReader::~MjpegAviReader() { Close(); }

// Returns the reader to its empty state and gives back the memory of the buffers, which clear()
// alone would keep. It can be called on a reader that was never opened, and OpenFile starts with
// it.
void MjpegAviReader::Close() {
  if (decoder_) tjDestroy(static_cast<tjhandle>(decoder_));
  decoder_ = nullptr;
  buffer_.clear();
  buffer_.shrink_to_fit();
  positions_.clear();
  positions_.shrink_to_fit();
  file_.Close();
  info_ = MjpegAviInfo{};
  hasFrameTimes_ = false;
  cutShort_ = false;
}

// Any file opened before is closed first, even if the new one is refused. info may be null and is
// written only on success.
int MjpegAviReader::Open(const std::string& path, MjpegAviInfo* info) {
  // Sizes are checked against the file before anything is allocated; a
  // failed allocation still only refuses the file.
  try {
    return OpenFile(path, info);
  } catch (const std::bad_alloc&) {
    Close();
    return kBadStructure;
  }
}

// Checks the file from the outside in, and each refusal closes again, so no half-opened state
// remains. The order of the checks decides which code a file with several problems gets.
int MjpegAviReader::OpenFile(const std::string& path, MjpegAviInfo* info) {
  Close();
  decoder_ = tjInitDecompress();
  if (!decoder_) return kJpegInitFailed;
  if (!file_.Open(path)) {
    Close();
    return kCannotOpen;
  }
  avi::ParsedAvi parsed;
  if (avi::ParseAviHeader(file_, parsed) != avi::ParseResult::Ok || !parsed.hasAvih) {
    Close();
    return kBadStructure;
  }
  if (parsed.videoStream < 0 || !avi::IsMjpegCodec(parsed.streams[size_t(parsed.videoStream)].handler)) {
    Close();
    return kWrongCodec;
  }
  // The flag is required of every file, including those whose frames are then found by super index
  // or by walking.
  if (!(parsed.avih.flags & avi::kAvifHasIndex)) {
    Close();
    return kNoIndexFlag;
  }
  const avi::ParsedStream& video = parsed.streams[size_t(parsed.videoStream)];
  // A missing stream format counts as 0 and is refused below. The division drops the remainder: 24
  // / 8 gives 3 and passes, 32 / 8 gives 4 and does not.
  const uint32_t bpp = video.hasStrf ? video.bitCount / 8u : 0u;
  if (bpp != 3) {
    Close();
    return kNot24Bit;
  }
  const avi::MainHeader& mh = parsed.avih;
  // microSecPerFrame is the divisor of the frame rate below, so zero has to be refused here.
  if (mh.microSecPerFrame == 0 || mh.width == 0 || mh.height == 0 || mh.width > kMaxDimension ||
      mh.height > kMaxDimension) {
    Close();
    return kBadHeaderValues;
  }
  // The frame chunk's tag depends on the stream's number, and only streams 0 and 1 have one here;
  // a later stream is refused next.
  videoChunk_ = parsed.videoStream == 0 ? avi::kVideoChunk : avi::kVideoChunk1;
  if (parsed.videoStream > 1) {
    Close();
    return kBadStructure;
  }
  // A super index without entries does not count, and idx1 is used instead.
  const bool useStandard = video.hasIndx && !video.superIndex.empty();
  // A recording cut short: the segment its writer never finished, and any
  // after it, are walked.
  int64_t unfinished = -1, unfinishedMovi = -1;
  if (parsed.moviUnfinished) {
    // With the first movi list unfinished no index is read at all, and every position comes from
    // the walk, which starts 4 bytes on, behind the list type.
    unfinished = parsed.moviTypePos + 4;
    unfinishedMovi = parsed.moviTypePos;
  } else if (!(useStandard ? BuildFromStandardIndexes(&parsed) : BuildFromIdx1(&parsed))) {
    Close();
    return kBadStructure;
  } else if (useStandard) {
    // The indexes were read in full, but segments behind them may lack one. Their frames are
    // appended, so the frame order stays that of the file.
    unfinished = avi::FindUnfinishedSegment(file_);
    if (unfinished == 0) unfinished = -1;
  }
  if (unfinished > 0) {
    std::vector<avi::WalkedSegment> walked;
    if (!avi::WalkMovieChunks(file_, unfinished, unfinishedMovi, videoChunk_, walked)) {
      Close();
      return kBadStructure;
    }
    // A walked position is that of the chunk header, the same as the index builders store.
    for (const avi::WalkedSegment& w : walked)
      for (const avi::WalkedChunk& c : w.frames) positions_.push_back(c.pos);
    cutShort_ = true;
  }
  info_.width = mh.width;
  info_.height = mh.height;
  // The dmlh total is used only along with the super index; otherwise the main header's count
  // applies.
  const uint32_t declared = parsed.hasDmlh && useStandard ? parsed.dmlhTotalFrames : mh.totalFrames;
  // The count never exceeds positions_, so a frame number below it is a valid subscript: 500
  // declared frames with 480 positions give 480. After a walk the declared total is ignored.
  info_.frameCount = cutShort_ ? uint32_t(std::min<size_t>(positions_.size(), 0xFFFFFFFFu))
                               : uint32_t(std::min<uint64_t>(declared, positions_.size()));
  // For example, 40000 microseconds per frame give 25 frames per second.
  info_.frameRate = float(1000000.0 / double(mh.microSecPerFrame));
  info_.bytesPerPixel = bpp;
  // DIB rows are padded to a multiple of 4 bytes: a width of 642 needs 1926 bytes and takes 1928.
  info_.frameSize = ((bpp * mh.width + 3) & ~3u) * mh.height;
  // Needs positions_ and info_.frameCount, so it runs after both are set.
  hasFrameTimes_ = CheckFrameTimes();
  if (info) *info = info_;
  return kOpened;
}

// p must point to an avi::ParsedAvi with a valid videoStream. Segments are read in super index
// order, and one unreadable index or one position outside the file refuses the whole file.
bool MjpegAviReader::BuildFromStandardIndexes(const void* p) {
  const auto& parsed = *static_cast<const avi::ParsedAvi*>(p);
  const avi::ParsedStream& video = parsed.streams[size_t(parsed.videoStream)];
  std::vector<uint32_t> offsets, sizes;
  for (const avi::SuperIndexEntry& seg : video.superIndex) {
    uint64_t base = 0;
    if (seg.offset > uint64_t(parsed.fileSize) ||
        !avi::ReadStandardIndex(file_, int64_t(seg.offset), seg.duration, base, offsets, sizes))
      return false;
    for (uint32_t off : offsets) {
      const uint64_t pos = base + off;
      // Entries point at the frame data, and the chunk header lies 8 bytes before it; a smaller
      // position would wrap around in the subtraction.
      if (pos < 8 || pos > uint64_t(parsed.fileSize)) return false;
      positions_.push_back(int64_t(pos - 8));
    }
  }
  return true;
}

bool MjpegAviReader::BuildFromIdx1(const void* p) {
  const auto& parsed = *static_cast<const avi::ParsedAvi*>(p);
  if (parsed.idx1Pos < 0) return false;
  // Entries are 16 bytes long and a partial one at the end is ignored, so 40 bytes hold 2 entries.
  const uint32_t count = parsed.idx1Size / 16;
  std::vector<uint8_t> raw(size_t(count) * 16);
  if (!file_.Seek(parsed.idx1Pos + 8) || (count && !file_.ReadBytes(raw.data(), raw.size()))) return false;
  // Offsets run from the movi list type to the chunk header; the program's
  // older recordings point 8 bytes further, at the data. The first entry
  // tells which.
  int64_t shift = -1;
  const int64_t base = parsed.moviTypePos;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = &raw[16 * size_t(i)];
    // Entries of other streams are skipped. If none belongs to the video, the result is true with
    // no positions, and the file opens with 0 frames.
    if (platform::LoadLE32(e) != videoChunk_) continue;
    const int64_t pos = base + int64_t(platform::LoadLE32(e + 8));
    if (shift < 0) {
      // With the list type at 1000 and the first chunk at 1004, an offset of 4 finds the tag at
      // once and the shift is 0. An offset of 12 leads to 1012, where only the second try, 8 bytes
      // back, finds it. The shift then holds for all later entries without looking again.
      for (int64_t candidate : {int64_t(0), int64_t(8)}) {
        uint32_t tag = 0;
        if (pos - candidate >= 0 && file_.Seek(pos - candidate) && file_.ReadU32(tag) && tag == videoChunk_) {
          shift = candidate;
          break;
        }
        // A seek or read that failed on the first candidate must not spoil the attempt with the
        // second.
        file_.ClearError();
      }
      if (shift < 0) return false;
    }
    // The 8-byte chunk header must lie within the file; the tag and size in it are checked when
    // the frame is read.
    if (pos - shift + 8 > parsed.fileSize) return false;
    positions_.push_back(pos - shift);
  }
  file_.ClearError();
  return true;
}

bool MjpegAviReader::SetFilePosition(int64_t pos) {
  file_.ClearError();
  return file_.Seek(pos);
}

// Reads the chunk at the current file position and leaves the file behind it, so repeated calls
// step through neighbouring chunks. With readData the bytes end up in buffer_, which only grows
// and may be longer than size.
bool MjpegAviReader::ReadChunk(uint32_t& tag, uint32_t& size, bool readData) {
  file_.ClearError();
  tag = file_.U32();
  size = file_.U32();
  if (!file_.ok() || int64_t(size) > file_.Remaining()) return false;
  if (readData) {
    if (size > avi::kMaxBlobBytes) return false;
    try {
      if (buffer_.size() < size) buffer_.resize(size);
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (size && !file_.ReadBytes(buffer_.data(), size)) return false;
  } else {
    file_.Skip(size);
  }
  // Chunks are padded to an even length, and the pad byte is not part of size.
  if (size & 1) file_.Skip(1);
  // The last chunk of a file may lack its pad byte, so a failed skip is accepted when nothing
  // remains.
  return file_.ok() || file_.Remaining() == 0;
}

// The time is stored in a chunk of its own directly behind the frame's, so the frame chunk is
// stepped over without reading its data.
int MjpegAviReader::FrameTimeAt(int64_t pos, double& time) {
  uint32_t tag = 0, size = 0;
  if (!SetFilePosition(pos) || !ReadChunk(tag, size, false)) return kNoFrameTime;
  // Stepping over the chunk can succeed at the end of the file with an error still set.
  file_.ClearError();
  const uint32_t nextTag = file_.U32();
  const uint32_t nextSize = file_.U32();
  // The time is an 8-byte floating-point value, so a shorter chunk cannot hold it.
  if (!file_.ok() || nextTag != avi::kFrameTimeChunk || nextSize < 8) return kNoFrameTime;
  if (!file_.ReadF64(time)) return kNoFrameTime;
  return kTimeDone;
}

// Samples up to the first 10 frames, and one without a time makes the answer false. With no frames
// it is true.
bool MjpegAviReader::CheckFrameTimes() {
  const size_t n = std::min<size_t>(10, info_.frameCount);
  for (size_t i = 0; i < n; ++i) {
    double t = 0;
    if (FrameTimeAt(positions_[i], t) != kTimeDone) return false;
  }
  return true;
}

// Looks at the frame itself and not at hasFrameTimes_, so a time can be read even if the check at
// opening failed.
int MjpegAviReader::ReadFrameTime(uint32_t frame, double& time) {
  if (!IsOpen()) return kTimeNotOpen;
  if (frame >= info_.frameCount) return kNoFrameTime;
  return FrameTimeAt(positions_[frame], time);
}

int MjpegAviReader::ReadFrame(uint32_t frame, uint8_t* dst, size_t dstSize) {
  try {
    return DecodeFrame(frame, dst, dstSize);
  } catch (const std::bad_alloc&) {
    return kBadChunk;
  }
}

int MjpegAviReader::DecodeFrame(uint32_t frame, uint8_t* dst, size_t dstSize) {
  if (!IsOpen()) return kNotOpen;
  // dst receives the bitmap header and the pixels in one block, so it needs room for both.
  if (!dst || dstSize < kDibHeaderSize + info_.frameSize) return kNoDestination;
  if (frame >= info_.frameCount) return kFrameOutOfRange;
  file_.ClearError();
  if (!file_.Seek(positions_[frame])) return kBadChunk;
  const uint32_t tag = file_.U32();
  const uint32_t size = file_.U32();
  if (!file_.ok() || tag != videoChunk_ || int64_t(size) > file_.Remaining() || size > avi::kMaxBlobBytes)
    return kBadChunk;
  // Room for the Huffman segment is reserved before reading, so inserting it below needs no second
  // allocation.
  if (buffer_.size() < size_t(size) + kHuffmanSegmentSize) buffer_.resize(size_t(size) + kHuffmanSegmentSize);
  if (size && !file_.ReadBytes(buffer_.data(), size)) return kBadChunk;
  bool hasDht = false;
  // Only size bytes are searched, since buffer_ may still hold the rest of an earlier, longer
  // frame.
  const int64_t sos = FindStartOfScan(buffer_.data(), size, hasDht);
  if (sos < 0) return kBadJpegParameters;
  size_t length = size;
  if (!hasDht) {
    // The tables must come before the scan that uses them. With the scan at 600 in 10000 bytes and
    // a segment of 420, the tail moves to 1020, the tables fill 600 to 1019 and the length becomes
    // 10420. The ranges can overlap, hence memmove, and the tail has to move before the tables
    // overwrite its start.
    std::memmove(buffer_.data() + sos + kHuffmanSegmentSize, buffer_.data() + sos, size - size_t(sos));
    std::memcpy(buffer_.data() + sos, kStandardDht, kHuffmanSegmentSize);
    length += kHuffmanSegmentSize;
  }
  tjhandle tj = static_cast<tjhandle>(decoder_);
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  // dst was measured against the size in the AVI header, so a JPEG of other dimensions is refused
  // before it is decoded.
  if (tjDecompressHeader3(tj, buffer_.data(), length, &w, &h, &subsamp, &colorspace) != 0 ||
      uint32_t(w) != info_.width || uint32_t(h) != info_.height)
    return kBadJpegParameters;
  // Written only after the JPEG header was accepted, so the refusals above leave dst untouched.
  avi::StoreDibHeader(dst, info_.width, info_.height);
  const int pitch = int((3 * info_.width + 3) & ~3u);
  // TurboJPEG also reports failure for data it could decode with warnings; such a picture is kept,
  // and only other errors refuse the frame.
  if (tjDecompress2(tj, buffer_.data(), length, dst + kDibHeaderSize, w, pitch, h, TJPF_BGR, 0) != 0 &&
      tjGetErrorCode(tj) != TJERR_WARNING)
    return kDecodeFailed;
  return kDone;
}
