/*
 * Turns packed 4:2:2 frames into JPEG and appends them to an AVI file of one or more RIFF
 * segments. Open writes the headers with zero sizes and notes where those fields lie. WriteFrame
 * adds a frame chunk and its time chunk at endPos_, and closes a full segment with FinaliseSegment
 * before BeginSegment starts the next. FinaliseSegment turns entries_ into indexes and patches the
 * sizes; Close does this for the last segment. Resume restores the same positions and entries so
 * that Close can finish that file.
 */
#include "avi/MjpegAviWriter.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>

using platform::ByteWriter;
namespace {
constexpr uint32_t kOdmlDataSize = 1036;  // "odml" + dmlh header + 1,024 bytes
}

MjpegAviWriter::MjpegAviWriter(AviSegmentLimits limits) : limits_(limits) {
  // Zero would start a new segment before every frame, and too many entries would overrun the
  // reserved index: 262138 entries take 24 + 8 * 262138 = 2097128 of its 2097144 bytes.
  if (limits_.maxSegmentFrames == 0 || limits_.maxSegmentFrames > kEntryCapacity - 1)
    limits_.maxSegmentFrames = kEntryCapacity - 1;
}

MjpegAviWriter::~MjpegAviWriter() {
  if (open_) Close();
  ReleaseEncoder();
}

void MjpegAviWriter::ReleaseEncoder() {
  if (encoder_) tjDestroy(static_cast<tjhandle>(encoder_));
  encoder_ = nullptr;
}

int MjpegAviWriter::Open(const std::string& path, const MjpegSettings& settings) {
  if (open_) Close();
  // A zero or negative rate would make the frame period a division by zero;
  // odd widths do not fit packed 4:2:2.
  if (!(settings.frameRate > 0.0f) || settings.width <= 0 || settings.height <= 0 || (settings.width & 1) ||
      settings.width > 16384 || settings.height > 16384)
    return kBadSettings;
  settings_ = settings;
  if (settings_.quality < 1 || settings_.quality > 100) settings_.quality = 75;
  if (!file_.Create(path)) return kCannotCreate;
  if (!encoder_) encoder_ = tjInitCompress();
  if (!encoder_) {
    file_.Close();
    return kBadSettings;
  }
  const size_t w = size_t(settings_.width), h = size_t(settings_.height);
  // tjBufSize gives the largest JPEG this picture size can need, so WriteFrame can compress with
  // TJFLAG_NOREALLOC and the output stays in jpeg_.
  jpeg_.resize(tjBufSize(int(w), int(h), TJSAMP_422));
  planes_.resize(w * h * 2);
  entries_.clear();
  entries_.reserve(kEntryCapacity);
  segments_ = 0;
  totalFrames_ = 0;
  closing_ = false;
  open_ = true;
  if (!WriteHeader()) {
    file_.Close();
    open_ = false;
    return kWriteFailed;
  }
  return kOpened;
}

bool MjpegAviWriter::WriteHeader() {
  const uint32_t w = uint32_t(settings_.width), h = uint32_t(settings_.height);
  // Microseconds per frame, cut to a whole number: 25 fps gives 40000, 30 fps gives 33333.
  const uint32_t period = uint32_t(1000000.0f / settings_.frameRate);
  ByteWriter b(20000);
  b.PutU32(avi::kRiff);
  b.PutU32(0);  // patched when the segment is finalised
  b.PutU32(avi::kAvi);
  b.PutU32(avi::kList);
  const size_t hdrlSize = b.Size();
  b.PutU32(0);
  b.PutU32(avi::kHdrl);
  b.PutU32(avi::kAvih);
  b.PutU32(56);
  avi::MainHeader mh;
  mh.microSecPerFrame = period;
  mh.flags = avi::kAvifHasIndex;
  mh.streams = 1;
  mh.suggestedBufferSize = w * h * 3;
  mh.width = w;
  mh.height = h;
  // The buffer is written at the start of the file, so offsets in it are also file offsets and can
  // be kept for later patches.
  avihTotalFramesPos_ = int64_t(b.Size()) + avi::kAvihTotalFramesOffset;
  avi::PutMainHeader(b, mh);
  b.PutU32(avi::kList);
  const size_t strlSize = b.Size();
  b.PutU32(0);
  b.PutU32(avi::kStrl);
  b.PutU32(avi::kStrh);
  b.PutU32(56);
  avi::StreamHeader sh;
  sh.handler = avi::kMjpgLower;
  sh.scale = period;
  sh.rate = 1000000;
  sh.suggestedBufferSize = w * h * 3;
  sh.frame[2] = uint16_t(w);
  sh.frame[3] = uint16_t(h);
  strhLengthPos_ = int64_t(b.Size()) + avi::kStrhLengthOffset;
  avi::PutStreamHeader(b, sh);
  b.PutU32(avi::kStrf);
  b.PutU32(40);
  avi::BitmapInfo bi;
  bi.width = w;
  bi.height = h;
  bi.compression = avi::kMjpgUpper;
  bi.imageSize = w * h * 3;
  avi::PutBitmapInfo(b, bi);
  superIndexPos_ = int64_t(b.Size());
  avi::PutSuperIndexPlaceholder(b, avi::kVideoChunk);
  b.PatchU32(strlSize, avi::SizeBetween(int64_t(strlSize), int64_t(b.Size())));
  // Holds the place of the odml list as JUNK, which readers skip; FinaliseSegment changes the tag
  // to LIST once there is a second segment.
  odmlPos_ = int64_t(b.Size());
  b.PutU32(avi::kJunk);
  b.PutU32(kOdmlDataSize);
  b.PutU32(avi::kOdml);
  b.PutU32(avi::kDmlh);
  b.PutU32(1024);
  b.PutZeros(1024);
  b.PatchU32(hdrlSize, avi::SizeBetween(int64_t(hdrlSize), int64_t(b.Size())));
  riffSizePos_ = 4;
  if (!file_.Write(b)) return false;
  moviSizePos_ = file_.Position() + 4;
  file_.WriteU32(avi::kList);
  file_.WriteU32(0);
  file_.WriteU32(avi::kMovi);
  segments_ = 1;
  stdIndexPos_ = file_.Position();
  // The index space is reserved as JUNK and skipped by a seek, so the index can later be written
  // ahead of the frames without moving them.
  file_.WriteU32(avi::kJunk);
  file_.WriteU32(kStdIndexDataSize);
  file_.Seek(stdIndexPos_ + 8 + kStdIndexDataSize);
  firstFramePos_ = endPos_ = file_.Position();
  return file_.Flush();
}

bool MjpegAviWriter::BeginSegment() {
  file_.Seek(endPos_);
  riffSizePos_ = endPos_ + 4;
  ByteWriter b(24);
  b.PutU32(avi::kRiff);
  b.PutU32(0);
  b.PutU32(avi::kAvix);
  b.PutU32(avi::kList);
  b.PutU32(0);
  b.PutU32(avi::kMovi);
  moviSizePos_ = endPos_ + 16;
  stdIndexPos_ = endPos_ + 24;
  b.PutU32(avi::kJunk);
  b.PutU32(kStdIndexDataSize);
  file_.Write(b);
  file_.Seek(stdIndexPos_ + 8 + kStdIndexDataSize);
  endPos_ = file_.Position();
  ++segments_;
  entries_.clear();
  return file_.ok();
}

bool MjpegAviWriter::FinaliseSegment() {
  closing_ = true;
  const int64_t moviTypePos = moviSizePos_ + 4;
  const uint32_t n = uint32_t(entries_.size());
  if (segments_ <= avi::kSuperIndexEntries) {
    ByteWriter ix(32 + 8 * size_t(n));
    ix.PutU32(avi::kIx00);
    // The chunk claims the whole reserved space, however few entries it has, so the first frame
    // chunk still follows it directly.
    ix.PutU32(kStdIndexDataSize);
    avi::PutStandardIndexBody(ix, avi::kVideoChunk, uint64_t(moviTypePos), entries_.data(), n);
    file_.Seek(stdIndexPos_);
    file_.Write(ix);
    avi::UpdateSuperIndex(file_, superIndexPos_, segments_, uint64_t(stdIndexPos_), kStdIndexDataSize + 8, n);
  }
  // Must come before idx1 is appended below: that moves endPos_, and idx1 lies behind the movi
  // list, not in it.
  file_.PatchU32(moviSizePos_, avi::SizeBetween(moviSizePos_, endPos_));
  if (segments_ == 1) {
    ByteWriter ix1(8 + 16 * size_t(n));
    ix1.PutU32(avi::kIdx1);
    ix1.PutU32(16 * n);
    avi::PutLegacyIndexEntries(ix1, avi::kVideoChunk, entries_.data(), n);
    file_.Seek(endPos_);
    file_.Write(ix1);
    endPos_ = file_.Position();
    file_.PatchU32(riffSizePos_, avi::SizeBetween(riffSizePos_, endPos_));
    // At this point totalFrames_ counts the first segment alone, and the field keeps that count in
    // a file of several segments.
    file_.PatchU32(avihTotalFramesPos_, totalFrames_);
  } else {
    file_.PatchU32(riffSizePos_, avi::SizeBetween(riffSizePos_, endPos_));
    file_.PatchU32(odmlPos_, avi::kList);
    // The list tag, its size, odml, dmlh and its size take 20 bytes, so this is the first field of
    // dmlh. Each later segment overwrites it with the new total.
    file_.PatchU32(odmlPos_ + 20, totalFrames_);
  }
  file_.Flush();
  closing_ = false;
  return file_.ok();
}

bool MjpegAviWriter::WriteFrame(const uint8_t* frame, double frameTime) {
  if (!open_ || !frame || !file_.ok()) return false;
  const int w = settings_.width, h = settings_.height;
  const int64_t segmentBytes = endPos_ - (riffSizePos_ + 4) - 4;
  // Tested before the frame is added, so a segment can end up over the byte limit by its last
  // frame. The old segment must be finalised first, since BeginSegment replaces its positions and
  // clears its entries.
  if (uint64_t(segmentBytes) > limits_.maxSegmentBytes || entries_.size() >= limits_.maxSegmentFrames) {
    if (!FinaliseSegment() || !BeginSegment()) return false;
  }
  // Packed Y0 Cb Y1 Cr into the three planes the encoder takes.
  uint8_t* y = planes_.data();
  uint8_t* cb = y + size_t(w) * h;
  uint8_t* cr = cb + size_t(w / 2) * h;
  const size_t pairs = size_t(w / 2) * h;
  for (size_t i = 0; i < pairs; ++i) {
    const uint8_t* p = frame + 4 * i;
    y[2 * i] = p[0];
    cb[i] = p[1];
    y[2 * i + 1] = p[2];
    cr[i] = p[3];
  }
  const unsigned char* src[3] = {y, cb, cr};
  const int strides[3] = {w, w / 2, w / 2};
  unsigned char* out = jpeg_.data();
  unsigned long len = jpeg_.size();
  // A failed compression returns before any of the frame is written, so the next frame takes the
  // same place.
  if (tjCompressFromYUVPlanes(static_cast<tjhandle>(encoder_), src, w, strides, h, TJSAMP_422, &out, &len,
                              settings_.quality, TJFLAG_NOREALLOC) != 0)
    return false;

  const int64_t header = endPos_;
  uint8_t head[8];
  platform::StoreLE32(head, avi::kVideoChunk);
  platform::StoreLE32(head + 4, uint32_t(len));
  file_.WriteBytes(head, sizeof head);
  file_.WriteBytes(jpeg_.data(), len);
  // The pad byte keeps chunks at even positions and is left out of the chunk size: with a JPEG of
  // 1001 bytes the time chunk starts 1010 bytes after the start of the frame chunk.
  if (len & 1) file_.WriteU8(0);
  platform::StoreLE32(head, avi::kFrameTimeChunk);
  platform::StoreLE32(head + 4, 8);
  file_.WriteBytes(head, sizeof head);
  file_.WriteF64(frameTime);
  if (!file_.Flush()) return false;
  avi::IndexEntry e;
  e.flags = avi::kIndexFlagKeyFrame;
  e.size = uint32_t(len);
  // Index offsets run from the movi tag to the frame's data, not to its chunk header. The first
  // frame of a segment gets 4 + 8 + 2097144 + 8 = 2097164.
  e.offset = uint64_t(header + 8 - (moviSizePos_ + 4));
  entries_.push_back(e);
  endPos_ = file_.Position();
  ++totalFrames_;
  return true;
}

bool MjpegAviWriter::Close() {
  if (!open_) return false;
  FinaliseSegment();
  file_.PatchU32(strhLengthPos_, totalFrames_);
  entries_.clear();
  entries_.shrink_to_fit();
  const bool ok = file_.Close();
  open_ = false;
  jpeg_.clear();
  jpeg_.shrink_to_fit();
  return ok;
}

bool MjpegAviWriter::Resume(const std::string& path, const avi::CutShortState& state) {
  if (open_) Close();
  if (state.mpeg4 || state.stdIndexPos < 0 || state.segments == 0 || state.entries.size() >= kEntryCapacity ||
      state.framesBefore + state.entries.size() > 0xFFFFFFFFull)
    return false;
  if (!file_.OpenForUpdate(path)) return false;
  riffSizePos_ = state.riffSizePos;
  moviSizePos_ = state.moviSizePos;
  odmlPos_ = state.odmlPos;
  avihTotalFramesPos_ = state.avihTotalFramesPos;
  strhLengthPos_ = state.strhLengthPos;
  superIndexPos_ = state.superIndexPos;
  stdIndexPos_ = state.stdIndexPos;
  segments_ = state.segments;
  entries_ = state.entries;
  totalFrames_ = uint32_t(state.framesBefore + state.entries.size());
  // A segment killed before its first frame ends at its reserved index,
  // whose space the file may not hold yet.
  firstFramePos_ = stdIndexPos_ + 8 + kStdIndexDataSize;
  endPos_ = std::max<int64_t>(state.end, firstFramePos_);
  closing_ = false;
  open_ = true;
  return file_.ok();
}

void MjpegAviWriter::Discard() {
  if (!open_) return;
  file_.Close();
  open_ = false;
  entries_.clear();
}

// Counts from the first frame and includes later segment headers and index spaces. After Resume it
// counts from the first frame of the segment taken over.
uint64_t MjpegAviWriter::GetBytesWritten() const {
  return endPos_ > firstFramePos_ ? uint64_t(endPos_ - firstFramePos_) : 0;
}
