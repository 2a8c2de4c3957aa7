/*
 * Encodes packed UYVY frames to MPEG-4 with libavcodec and writes each as a video chunk followed
 * by a chunk with the caller's data record for that frame. WriteFrame converts the picture, hands
 * it to the encoder and queues the record. ReceivePackets takes what the encoder has ready, pairs
 * each packet with the oldest record and passes both to WriteChunk, which starts a new segment
 * when the current one is too large. Close drains the encoder before it writes the last indexes
 * and patches the sizes and totals that WriteHeader left at zero.
 */
#include "avi/Mpeg4AviWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/rational.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

using platform::ByteWriter;

namespace {
constexpr uint32_t kOdmlDataSize = 260;  // "odml" + dmlh header + 248 bytes
}

Mpeg4AviWriter::Mpeg4AviWriter(AviSegmentLimits limits) : limits_(limits) {}

Mpeg4AviWriter::~Mpeg4AviWriter() {
  if (open_) Close();
  ReleaseEncoder();
}

void Mpeg4AviWriter::ReleaseEncoder() {
  avcodec_free_context(&encoder_);
  av_frame_free(&picture_);
  av_packet_free(&packet_);
}

void Mpeg4AviWriter::ConvertUyvyTo420(const uint8_t* src, int width, int height, uint8_t* y, int yStride, uint8_t* u,
                                      int uStride, uint8_t* v, int vStride) {
  const size_t rowBytes = size_t(width) * 2;
  for (int r = 0; r < height; r += 2) {
    const uint8_t* a = src + size_t(r) * rowBytes;
    // The last row of an odd height is paired with itself: its chroma stays as it is and no second
    // luma row is written.
    const uint8_t* b = r + 1 < height ? a + rowBytes : a;
    uint8_t* y0 = y + size_t(r) * yStride;
    uint8_t* y1 = r + 1 < height ? y0 + yStride : nullptr;
    uint8_t* ur = u + size_t(r / 2) * uStride;
    uint8_t* vr = v + size_t(r / 2) * vStride;
    for (int k = 0; k < width / 2; ++k) {
      const uint8_t* pa = a + 4 * k;
      const uint8_t* pb = b + 4 * k;
      y0[2 * k] = pa[1];
      y0[2 * k + 1] = pa[3];
      if (y1) {
        y1[2 * k] = pb[1];
        y1[2 * k + 1] = pb[3];
      }
      // 4:2:0 keeps one chroma row for two picture rows, so the two are averaged, rounding down:
      // 100 and 103 give 101.
      ur[k] = uint8_t((pa[0] + pb[0]) >> 1);
      vr[k] = uint8_t((pa[2] + pb[2]) >> 1);
    }
  }
}

int Mpeg4AviWriter::Open(const std::string& path, const Mpeg4Settings& s, const uint8_t* settingsBlob,
                         uint32_t settingsBlobSize, const uint8_t* dataHeader, uint32_t dataHeaderSize,
                         uint32_t frameDataSize) {
  if (open_) Close();
  if (!(s.frameRate > 0.0f) || s.width <= 0 || s.height <= 0 || (s.width & 1) || (s.height & 1) ||
      s.width > 16384 || s.height > 16384 || s.bitRate <= 0 || s.codec != 0 ||
      (settingsBlobSize && !settingsBlob) || (dataHeaderSize && !dataHeader))
    return kFailed;
  width_ = s.width;
  height_ = s.height;
  bitRate_ = s.bitRate;
  gopSize_ = s.gopSize > 0 ? s.gopSize : 12;
  frameRate_ = s.frameRate;
  // The frame period as a fraction, 1/25 for 25 fps; WriteHeader stores it as the stream's scale
  // and rate and divides by the denominator, so a zero part is refused.
  const AVRational tb = av_d2q(1.0 / frameRate_, 1001000);
  if (tb.num <= 0 || tb.den <= 0) return kFailed;
  timeBaseNum_ = tb.num;
  timeBaseDen_ = tb.den;

  ReleaseEncoder();
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  if (!codec) {
    std::fputs("codec not found\n", stderr);
    return kFailed;
  }
  encoder_ = avcodec_alloc_context3(codec);
  picture_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!encoder_ || !picture_ || !packet_) {
    std::fputs("Memory error\n", stderr);
    ReleaseEncoder();
    return kFailed;
  }
  encoder_->bit_rate = bitRate_;
  encoder_->width = width_;
  encoder_->height = height_;
  // The encoder's own time base only steers its rate control; MPEG-4 limits
  // its denominator to 16 bits.
  encoder_->time_base = av_d2q(1.0 / frameRate_, 65535);
  encoder_->gop_size = gopSize_;
  // Without B-frames, packets leave the encoder in the order the frames went in, which the pairing
  // of each packet with the oldest record relies on.
  encoder_->max_b_frames = 0;
  encoder_->pix_fmt = AV_PIX_FMT_YUV420P;
  if (avcodec_open2(encoder_, codec, nullptr) < 0) {
    std::fputs("could not open codec\n", stderr);
    ReleaseEncoder();
    return kFailed;
  }
  picture_->format = AV_PIX_FMT_YUV420P;
  picture_->width = width_;
  picture_->height = height_;
  if (av_frame_get_buffer(picture_, 32) < 0) {
    std::fputs("Could not allocate picture\n", stderr);
    ReleaseEncoder();
    return kFailed;
  }
  // Created only after the encoder is ready, so a codec that cannot be opened leaves no new file
  // behind.
  if (!file_.Create(path)) {
    ReleaseEncoder();
    return kFailed;
  }
  frameDataSize_ = frameDataSize;
  records_.assign(4, std::vector<uint8_t>(frameDataSize));
  recordHead_ = recordCount_ = 0;
  zeroRecord_.assign(frameDataSize, 0);
  padded_.reserve(1 << 20);
  entries_.clear();
  entries_.reserve(kIndexBlock);
  chunkCount_[0] = chunkCount_[1] = 0;
  pts_ = 0;
  encodeFailed_ = false;
  open_ = true;
  if (!WriteHeader(settingsBlob, settingsBlobSize, dataHeader, dataHeaderSize)) {
    file_.Close();
    open_ = false;
    ReleaseEncoder();
    return kFailed;
  }
  return kOpened;
}

bool Mpeg4AviWriter::WriteHeader(const uint8_t* settingsBlob, uint32_t settingsBlobSize, const uint8_t* dataHeader,
                                 uint32_t dataHeaderSize) {
  const uint32_t w = uint32_t(width_), h = uint32_t(height_);
  ByteWriter b(20000 + settingsBlobSize + dataHeaderSize);
  b.PutU32(avi::kRiff);
  b.PutU32(0);
  b.PutU32(avi::kAvi);
  b.PutU32(avi::kList);
  const size_t hdrlSize = b.Size();
  b.PutU32(0);
  b.PutU32(avi::kHdrl);
  b.PutU32(avi::kAvih);
  b.PutU32(56);
  avi::MainHeader mh;
  mh.microSecPerFrame = uint32_t(int64_t(timeBaseNum_) * 1000000 / timeBaseDen_);
  mh.maxBytesPerSec = uint32_t(bitRate_ / 8);
  mh.flags = 0x910;
  mh.streams = 1;
  mh.suggestedBufferSize = w * h * 3;
  mh.width = w;
  mh.height = h;
  avihTotalFramesPos_ = int64_t(b.Size()) + avi::kAvihTotalFramesOffset;
  avi::PutMainHeader(b, mh);
  b.PutU32(avi::kList);
  const size_t strlSize = b.Size();
  b.PutU32(0);
  b.PutU32(avi::kStrl);
  b.PutU32(avi::kStrh);
  b.PutU32(56);
  avi::StreamHeader sh;
  sh.handler = avi::kFmp4;
  sh.scale = uint32_t(timeBaseNum_);
  sh.rate = uint32_t(timeBaseDen_);
  sh.suggestedBufferSize = w * h * 3;
  sh.quality = 0xFFFFFFFFu;
  sh.frame[2] = uint16_t(w);
  sh.frame[3] = uint16_t(h);
  strhLengthPos_ = int64_t(b.Size()) + avi::kStrhLengthOffset;
  avi::PutStreamHeader(b, sh);
  b.PutU32(avi::kStrf);
  b.PutU32(40);
  avi::BitmapInfo bi;
  bi.width = w;
  bi.height = h;
  bi.compression = avi::kFmp4;
  bi.imageSize = w * h;
  avi::PutBitmapInfo(b, bi);
  superIndexPos_ = int64_t(b.Size());
  avi::PutSuperIndexPlaceholder(b, avi::kVideoChunk);
  b.PatchU32(strlSize, avi::SizeBetween(int64_t(strlSize), int64_t(b.Size())));

  b.PutU32(avi::kList);
  const size_t jqdnSize = b.Size();
  b.PutU32(0);
  b.PutU32(avi::kSettingsList);
  // An empty blob still gets its chunk, with size 0. An odd one is padded but keeps its true size:
  // 5 bytes are stored as size 5 and six bytes.
  const auto putBlob = [&b](uint32_t code, const uint8_t* p, uint32_t n) {
    b.PutU32(code);
    b.PutU32(n);
    if (n) b.PutBytes(p, n);
    if (n & 1) b.PutU8(0);
  };
  putBlob(avi::kSettingsBlob, settingsBlob, settingsBlobSize);
  putBlob(avi::kDataHeaderBlob, dataHeader, dataHeaderSize);
  b.PatchU32(jqdnSize, avi::SizeBetween(int64_t(jqdnSize), int64_t(b.Size())));

  // A JUNK chunk with the layout of the odml list; Close changes its tag to LIST and fills in the
  // frame total.
  odmlPos_ = int64_t(b.Size());
  b.PutU32(avi::kJunk);
  b.PutU32(kOdmlDataSize);
  b.PutU32(avi::kOdml);
  b.PutU32(avi::kDmlh);
  b.PutU32(248);
  b.PutZeros(248);
  b.PatchU32(hdrlSize, avi::SizeBetween(int64_t(hdrlSize), int64_t(b.Size())));
  riffSizePos_ = 4;
  moviSizePos_ = int64_t(b.Size()) + 4;
  moviTypePos_ = moviSizePos_ + 4;
  b.PutU32(avi::kList);
  b.PutU32(0);
  b.PutU32(avi::kMovi);
  segments_ = 1;
  file_.Write(b);
  firstFramePos_ = lastFrameEnd_ = file_.Position();
  return file_.Flush();
}

// Appends the segment's index where the file stands, so the position must be behind the last
// chunk; Close seeks to the end for this. The index is as long as its entries need: 100 frames
// take 24 + 800 = 824 bytes, 832 with the chunk header.
bool Mpeg4AviWriter::FinaliseSegment() {
  const uint32_t n = uint32_t(entries_.size());
  if (segments_ <= avi::kSuperIndexEntries) {
    const int64_t ixPos = file_.Position();
    ByteWriter ix(32 + 8 * size_t(n));
    ix.PutU32(avi::kIx00);
    ix.PutU32(24 + 8 * n);
    avi::PutStandardIndexBody(ix, avi::kVideoChunk, uint64_t(moviTypePos_), entries_.data(), n);
    file_.Write(ix);
    avi::UpdateSuperIndex(file_, superIndexPos_, segments_, uint64_t(ixPos), 32 + 8 * n, n);
  }
  // Taken after the index is written, because here ix00 lies inside the movi list.
  file_.PatchU32(moviSizePos_, avi::SizeBetween(moviSizePos_, file_.Position()));
  return file_.ok();
}

// Writes idx1 behind the movi list of the first segment, so FinaliseSegment has to run before it.
// Both counts hold that segment's frames for now; Close puts the full total into the stream
// header.
bool Mpeg4AviWriter::WriteLegacyIndex() {
  const uint32_t n = uint32_t(entries_.size());
  ByteWriter ix1(8 + 16 * size_t(n));
  ix1.PutU32(avi::kIdx1);
  ix1.PutU32(16 * n);
  avi::PutLegacyIndexEntries(ix1, avi::kVideoChunk, entries_.data(), n);
  file_.Write(ix1);
  file_.PatchU32(strhLengthPos_, n);
  file_.PatchU32(avihTotalFramesPos_, n);
  return file_.ok();
}

bool Mpeg4AviWriter::WriteChunk(int stream, const uint8_t* data, uint32_t size, uint32_t flags) {
  // Only a video chunk can start a new segment and gets an index entry, so a frame and its data
  // record stay in the same segment.
  if (stream == 0) {
    const int64_t segmentBytes = file_.Position() - (riffSizePos_ + 8);
    if (uint64_t(segmentBytes) > limits_.maxSegmentBytes) {
      FinaliseSegment();
      if (segments_ == 1) WriteLegacyIndex();
      file_.PatchU32(riffSizePos_, avi::SizeBetween(riffSizePos_, file_.Position()));
      const int64_t start = file_.Position();
      ByteWriter b(24);
      b.PutU32(avi::kRiff);
      b.PutU32(0);
      b.PutU32(avi::kAvix);
      b.PutU32(avi::kList);
      b.PutU32(0);
      b.PutU32(avi::kMovi);
      file_.Write(b);
      riffSizePos_ = start + 4;
      moviSizePos_ = start + 16;
      moviTypePos_ = start + 20;
      ++segments_;
      entries_.clear();
    }
    avi::IndexEntry e;
    e.flags = flags;
    e.size = size;
    // Measured from the movi tag to the frame's data: the first frame of a segment gets 4 + 8 =
    // 12.
    e.offset = uint64_t(file_.Position() + 8 - moviTypePos_);
    try {
      // Grows by a fixed block, not by doubling. If memory runs out the chunk is not written, so
      // no frame lands in the file without an entry.
      if (entries_.size() == entries_.capacity()) entries_.reserve(entries_.capacity() + kIndexBlock);
      entries_.push_back(e);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  uint8_t h[8];
  platform::StoreLE32(h, stream == 0 ? avi::kVideoChunk : avi::kFrameDataChunk);
  platform::StoreLE32(h + 4, size);
  file_.WriteBytes(h, sizeof h);
  if (size) file_.WriteBytes(data, size);
  if (size & 1) file_.WriteU8(0);
  if (!file_.Flush()) return false;
  ++chunkCount_[stream];
  return true;
}

void Mpeg4AviWriter::PushRecord(const uint8_t* frameData) {
  if (recordCount_ == records_.size()) {
    // The oldest record is turned to the front before a slot is added, or the new slot would sit
    // in the middle of the order. With head 2, slots C D A B become A B C D, and the new record
    // goes to slot (0 + 4) % 5 = 4.
    std::rotate(records_.begin(), records_.begin() + long(recordHead_), records_.end());
    recordHead_ = 0;
    records_.emplace_back(frameDataSize_);
  }
  std::vector<uint8_t>& slot = records_[(recordHead_ + recordCount_) % records_.size()];
  if (frameDataSize_) {
    if (frameData)
      std::memcpy(slot.data(), frameData, frameDataSize_);
    else
      std::memset(slot.data(), 0, frameDataSize_);
  }
  ++recordCount_;
}

// The record of the oldest frame still with the encoder (zeros when the
// encoder produced a frame nobody gave: it never does).
const uint8_t* Mpeg4AviWriter::PopRecord() {
  if (recordCount_ == 0) return zeroRecord_.data();
  const uint8_t* r = records_[recordHead_].data();
  recordHead_ = (recordHead_ + 1) % records_.size();
  --recordCount_;
  return r;
}

bool Mpeg4AviWriter::ReceivePackets() {
  bool ok = true;
  for (;;) {
    const int r = avcodec_receive_packet(encoder_, packet_);
    // EAGAIN means the encoder wants more frames first, EOF that it is drained; both end the loop
    // without an error.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
    if (r < 0) return false;
    const uint8_t* data = packet_->data;
    uint32_t size = uint32_t(packet_->size);
    // An even frame size puts the data record right behind the frame.
    if (size & 1) {
      // Here the pad byte counts as part of the frame: 1001 bytes are stored and indexed as 1002,
      // so WriteChunk adds none of its own.
      padded_.assign(data, data + size);
      padded_.push_back(0);
      data = padded_.data();
      ++size;
    }
    const uint32_t flags = (packet_->flags & AV_PKT_FLAG_KEY) ? avi::kIndexFlagKeyFrame : 0;
    const uint8_t* record = PopRecord();
    // ok stands last so that a packet after a failed one is still tried. Once a write has failed,
    // ok stays false for this call and lastFrameEnd_ stops moving.
    ok = WriteChunk(0, data, size, flags) && WriteChunk(1, record, frameDataSize_, 0) && ok;
    av_packet_unref(packet_);
    if (ok) lastFrameEnd_ = file_.Position();
  }
  return ok;
}

bool Mpeg4AviWriter::WriteFrame(const uint8_t* frame, const uint8_t* frameData) {
  if (!open_ || !frame || !file_.ok()) return false;
  // The encoder may still refer to the last picture's buffers; this gives the frame buffers of its
  // own before they are overwritten.
  if (av_frame_make_writable(picture_) < 0) return false;
  ConvertUyvyTo420(frame, width_, height_, picture_->data[0], picture_->linesize[0], picture_->data[1],
                   picture_->linesize[1], picture_->data[2], picture_->linesize[2]);
  picture_->pts = pts_++;
  if (avcodec_send_frame(encoder_, picture_) < 0) {
    encodeFailed_ = true;
    return false;
  }
  // Queued only once the encoder has accepted the frame, so the records match the frames it holds.
  // If no packet comes back yet, that still counts as success.
  PushRecord(frameData);
  return ReceivePackets();
}

bool Mpeg4AviWriter::Close() {
  if (!open_) return false;
  bool ok = !encodeFailed_;
  // (A writer that took over a file cut short has no encoder to drain.)
  if (encoder_ && avcodec_send_frame(encoder_, nullptr) >= 0)
    ok = ReceivePackets() && ok;
  ReleaseEncoder();
  file_.SeekEnd();
  FinaliseSegment();
  if (segments_ == 1) WriteLegacyIndex();
  file_.PatchU32(riffSizePos_, avi::SizeBetween(riffSizePos_, file_.Position()));
  file_.PatchU32(odmlPos_, avi::kList);
  file_.PatchU32(odmlPos_ + 20, chunkCount_[0]);
  file_.PatchU32(strhLengthPos_, chunkCount_[0]);
  // With several segments the main header keeps the count of the first one, which WriteLegacyIndex
  // stored when that segment ended.
  if (segments_ == 1) file_.PatchU32(avihTotalFramesPos_, chunkCount_[0]);
  entries_.clear();
  recordCount_ = 0;
  ok = file_.Close() && ok;
  open_ = false;
  return ok;
}

bool Mpeg4AviWriter::Resume(const std::string& path, const avi::CutShortState& state) {
  if (open_) Close();
  if (!state.mpeg4 || state.segments == 0 || state.framesBefore + state.entries.size() > 0xFFFFFFFFull) return false;
  ReleaseEncoder();
  if (!file_.OpenForUpdate(path)) return false;
  riffSizePos_ = state.riffSizePos;
  moviSizePos_ = state.moviSizePos;
  moviTypePos_ = moviSizePos_ + 4;
  odmlPos_ = state.odmlPos;
  avihTotalFramesPos_ = state.avihTotalFramesPos;
  strhLengthPos_ = state.strhLengthPos;
  superIndexPos_ = state.superIndexPos;
  segments_ = state.segments;
  entries_ = state.entries;
  chunkCount_[0] = chunkCount_[1] = uint32_t(state.framesBefore + state.entries.size());
  firstFramePos_ = lastFrameEnd_ = state.end;
  recordHead_ = recordCount_ = 0;
  encodeFailed_ = false;
  open_ = true;
  return file_.SeekEnd() && file_.ok();
}

// Runs to the end of the last whole frame, including any segment headers and indexes in between.
// After Resume it starts again at zero.
uint64_t Mpeg4AviWriter::GetBytesWritten() const {
  return lastFrameEnd_ > firstFramePos_ ? uint64_t(lastFrameEnd_ - firstFramePos_) : 0;
}
