/*
 * Parses an AVI recording's own index structures and decodes its frames to RGB24 through FFmpeg.
 * Opening fills the segment table, from the super index, a chunk walk or both, and then sets up
 * demuxer and decoder; the outcome is kept in openResult_. Random reads go from frame number to
 * file positions through FindFrame, seek to the key frame and decode forward, while sequential
 * reads go on from wherever the demuxer and the queue of sent packets stand. The two kinds of read
 * share sent_, picture_ and the decoder, so a random read also moves the sequential position.
 * file_ is a second handle on the same recording, used for indexes and data records and
 * independent of FFmpeg's own reading.
 */
#include "avi/FfmpegAviReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <new>

#include "avi/AviStructure.h"
#include "imaging/ParallelImageOps.h"

FfmpegAviReader::FfmpegAviReader(const std::string& path) {
  // Sizes are checked against the file before anything is allocated; a
  // failed allocation still only refuses the file.
  try {
    Parse(path);
  } catch (const std::bad_alloc&) {
    // Parsing may have stopped anywhere, so whatever decoder objects exist are released; file_
    // itself stays open until the destructor.
    Close();
    openResult_ = kDamaged;
  }
}

// Fills the members step by step and returns at the first problem with openResult_ set. Fields
// read before that point keep their values.
void FfmpegAviReader::Parse(const std::string& path) {
  if (!file_.Open(path)) {
    openResult_ = kCannotOpen;
    return;
  }
  avi::ParsedAvi parsed;
  const avi::ParseResult pr = avi::ParseAviHeader(file_, parsed);
  // The form type is tested together with NotRiff, so a RIFF file of another kind is reported as
  // kNotAvi and not as damaged.
  if (pr == avi::ParseResult::NotRiff || parsed.formType != avi::kAvi) {
    openResult_ = kNotAvi;
    return;
  }
  if (pr != avi::ParseResult::Ok || !parsed.hasAvih) {
    openResult_ = kDamaged;
    return;
  }
  width_ = parsed.avih.width;
  height_ = parsed.avih.height;
  framePeriod_ = parsed.avih.microSecPerFrame;
  std::memcpy(reserved_, parsed.avih.reserved, sizeof reserved_);
  // Without a dmlh total the count is 0, and FindFrame then refuses every frame unless a walk
  // below replaces the total.
  totalFrames_ = parsed.hasDmlh ? parsed.dmlhTotalFrames : 0;
  if (parsed.videoStream >= 0) {
    const avi::ParsedStream& v = parsed.streams[size_t(parsed.videoStream)];
    codec_ = v.handler;
    suggestedBufferSize_ = v.suggestedBufferSize;
    isMpeg4_ = avi::IsMpeg4Codec(codec_);
    isMjpeg_ = avi::IsMjpegCodec(codec_);
    if (v.hasIndx) {
      hasSuperIndex_ = true;
      // Running frame number at which each segment starts: durations of 100 and 50 give first
      // frames 0 and 100. It is 64 bits wide so that the test below sees a sum too large for the
      // 32-bit firstFrame.
      uint64_t first = 0;
      for (const avi::SuperIndexEntry& e : v.superIndex) {
        if (first + e.duration > 0xFFFFFFFFull) {
          openResult_ = kDamaged;
          return;
        }
        segments_.push_back(Segment{e.offset, e.duration, uint32_t(first), false, {}, {}});
        first += e.duration;
      }
    }
  }
  // A recording cut short: the segment its writer never finished, and any
  // after it, are walked.
  if (parsed.moviUnfinished) {
    // Here the index entries are dropped altogether and the walk starts in the first movi list, 4
    // bytes on, behind its list type.
    segments_.clear();
    hasSuperIndex_ = false;
    if (!WalkUnfinishedSegments(parsed.moviTypePos + 4, parsed.moviTypePos)) {
      openResult_ = kDamaged;
      return;
    }
  } else if (hasSuperIndex_) {
    // Only a positive result is a place to walk from. The walked segments are appended behind the
    // indexed ones, and -1 says that the walk starts at a segment and not inside a movi list.
    const int64_t unfinished = avi::FindUnfinishedSegment(file_);
    if (unfinished > 0 && !WalkUnfinishedSegments(unfinished, -1)) {
      openResult_ = kDamaged;
      return;
    }
  }
  hasSettings_ = parsed.hasSettingsBlob;
  settings_ = std::move(parsed.settingsBlob);
  hasDataHeader_ = parsed.hasDataHeaderBlob;
  dataHeader_ = std::move(parsed.dataHeaderBlob);
  // The limits also keep later sizes in range: a row is at most 16384 * 3 = 49152 bytes, which
  // fits the int stride in Convert.
  if (width_ == 0 || height_ == 0 || width_ > 16384 || height_ > 16384 || framePeriod_ == 0) {
    openResult_ = kDamaged;
    return;
  }
  // Loading the first segment now makes an unreadable index refuse the file at opening and not at
  // the first read.
  if (HasFrameIndex() && !segments_.empty() && !LoadSegment(0)) {
    openResult_ = kDamaged;
    return;
  }
  // Comes last because it overwrites openResult_. When it fails, the parsed header and segments
  // remain, so frame lookup and ReadFrameDataAt still work without a decoder.
  OpenDecoder(path);
}

// Turns the walked chunks into segments shaped like indexed ones, numbered on from those already
// in segments_, so that FindFrame needs no separate path for them.
bool FfmpegAviReader::WalkUnfinishedSegments(int64_t from, int64_t moviTypePos) {
  std::vector<avi::WalkedSegment> walked;
  if (!avi::WalkMovieChunks(file_, from, moviTypePos, avi::kVideoChunk, walked)) return false;
  uint64_t first = 0;
  for (const Segment& s : segments_) first += s.duration;
  for (const avi::WalkedSegment& w : walked) {
    Segment s;
    s.walked = true;
    s.offset = uint64_t(w.moviTypePos);
    s.firstFrame = uint32_t(first);
    for (const avi::WalkedChunk& c : w.frames) {
      // The walk gives the chunk header, but an index entry points at the data 8 bytes on,
      // relative to the movi list type. With the list type at 1000 and a chunk at 1004 the offset
      // is 12, and 1000 + 12 = 1012 is the data.
      const int64_t offset = c.pos + 8 - w.moviTypePos;
      // Entries are 32 bits wide. The first offset or frame number that does not fit ends this
      // segment, and the frames before it are kept.
      if (offset < 0 || offset > int64_t(0xFFFFFFFFu) || first + s.offsets.size() >= 0xFFFFFFFFull) break;
      // Every frame counts as a key frame unless the codec is MPEG-4. There the stream's very
      // first frame is taken as one unseen, so the walk back in FindFrame has a place to stop, and
      // later frames are judged by their data.
      const bool key = !isMpeg4_ || (first == 0 && s.offsets.empty()) || avi::IsIntraVopAt(file_, c.pos + 8, c.size);
      s.offsets.push_back(uint32_t(offset));
      // The flag shares the word with the size, as in a standard index; FindFrame masks it off
      // before using the size.
      s.sizes.push_back(c.size | (key ? 0u : avi::kNotKeyFrameBit));
    }
    s.duration = uint32_t(s.offsets.size());
    first += s.duration;
    segments_.push_back(std::move(s));
  }
  file_.ClearError();
  // Replaces the dmlh total with the frames actually listed, indexed and walked together.
  totalFrames_ = uint32_t(first);
  cutShort_ = true;
  return true;
}

// Close() leaves file_ open, so it is closed here separately.
FfmpegAviReader::~FfmpegAviReader() {
  Close();
  file_.Close();
}

// Can be called repeatedly and on a half-built decoder: the FFmpeg calls given a pointer's address
// accept null and reset it. sws_freeContext takes the pointer by value, so scaler_ is cleared by
// hand. The segments and file_ are kept.
void FfmpegAviReader::Close() {
  sws_freeContext(scaler_);
  scaler_ = nullptr;
  av_frame_free(&picture_);
  av_frame_free(&scratch_);
  av_packet_free(&packet_);
  avcodec_free_context(&decoder_);
  avformat_close_input(&format_);
  videoStream_ = -1;
}

void FfmpegAviReader::OpenDecoder(const std::string& path) {
  // Set first so that every early return below reports it; only the last line changes it to
  // kOpenOk.
  openResult_ = kNoDecoder;
  // A failed open leaves format_ null, so there is nothing to release here, unlike in the steps
  // that follow.
  if (avformat_open_input(&format_, path.c_str(), nullptr, nullptr) < 0) return;
  if (avformat_find_stream_info(format_, nullptr) < 0) return Close();
  // The first video stream is the one decoded; packets of other streams are skipped in
  // NextVideoPacket.
  for (unsigned i = 0; i < format_->nb_streams; ++i) {
    if (format_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      videoStream_ = int(i);
      break;
    }
  }
  if (videoStream_ < 0) return Close();
  const AVCodecParameters* par = format_->streams[videoStream_]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec) return Close();
  decoder_ = avcodec_alloc_context3(codec);
  if (!decoder_ || avcodec_parameters_to_context(decoder_, par) < 0) return Close();
  // Frames are decoded on several threads (a picture then comes out some
  // packets after its own; NextDecoded matches them by packet position).
  decoder_->thread_count = std::clamp(UsableCores(), 1, 8);
  // Thread count and type must be set before avcodec_open2, which creates the threads.
  decoder_->thread_type = FF_THREAD_FRAME;
  if (avcodec_open2(decoder_, codec, nullptr) < 0) return Close();
  picture_ = av_frame_alloc();
  scratch_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!picture_ || !scratch_ || !packet_) return Close();
  openResult_ = kOpenOk;
}

void FfmpegAviReader::GetReservedWords(uint8_t dst[16]) const {
  for (int i = 0; i < 4; ++i) platform::StoreLE32(dst + 4 * i, reserved_[i]);
}

// The entry counts within the loaded segment and is not a frame number. One past the end is
// reported as no key frame.
bool FfmpegAviReader::IsKeyFrame(uint32_t entry) const {
  return entry < entrySizes_.size() && !(entrySizes_[entry] & avi::kNotKeyFrameBit);
}

// Keeps the entries of one segment at a time in entryOffsets_, entrySizes_ and baseOffset_. Each
// call may replace all three, so entry numbers obtained before it no longer apply.
bool FfmpegAviReader::LoadSegment(uint32_t segment) {
  if (segment >= segments_.size()) return false;
  if (int(segment) == loadedSegment_) return true;
  uint64_t base = 0;
  const Segment& s = segments_[segment];
  if (s.walked) {
    entryOffsets_ = s.offsets;
    entrySizes_ = s.sizes;
    baseOffset_ = s.offset;
    loadedSegment_ = int(segment);
    return true;
  }
  bool read = false;
  try {
    // The offset is compared unsigned before the cast, so a huge value cannot turn into a negative
    // position.
    read = s.offset <= uint64_t(file_.Size()) &&
           avi::ReadStandardIndex(file_, int64_t(s.offset), s.duration, base, entryOffsets_, entrySizes_);
  } catch (const std::bad_alloc&) {
    read = false;
  }
  if (!read) {
    // A failed read may leave the tables half filled. They are emptied, and -1 makes the next call
    // read the index again instead of taking it as loaded.
    loadedSegment_ = -1;
    entryOffsets_.clear();
    entrySizes_.clear();
    return false;
  }
  baseOffset_ = base;
  loadedSegment_ = int(segment);
  return true;
}

// Finds the segment, loads its index and derives all positions from the entry. Afterwards the
// loaded segment is that of the key frame, which may lie before the frame's own.
int FfmpegAviReader::FindFrame(uint32_t frame, int64_t& framePos, int64_t& keyFramePos, int64_t& dataPos,
                               uint32_t& dataSize) {
  if (frame >= totalFrames_) return kOutOfRange;
  if (segments_.empty()) return kNoIndex;
  // Segments are in frame order. With durations 100 and 50, frame 120 passes the first (120 >=
  // 100), stops in the second (120 < 150) and becomes entry 20 there.
  uint32_t seg = 0;
  while (seg < segments_.size() && frame >= segments_[seg].firstFrame + uint64_t(segments_[seg].duration)) ++seg;
  if (seg == segments_.size()) return kOutOfRange;
  if (!LoadSegment(seg)) return kBadIndex;
  uint32_t entry = frame - segments_[seg].firstFrame;
  currentEntry_ = entry;
  const uint64_t pos = baseOffset_ + entryOffsets_[entry];
  const uint64_t size = entrySizes_[entry] & ~avi::kNotKeyFrameBit;
  // A frame that ends the file (its record never written) is whole.
  if (pos < 8 || pos + size > uint64_t(file_.Size())) return kBadIndex;
  framePos = int64_t(pos);
  // The record chunk follows the frame data, and its own data starts 8 bytes later: a frame at
  // 5000 of 1000 bytes has the record header at 6000 and dataPos 6008.
  dataPos = int64_t(pos + size + 8);
  file_.ClearError();
  uint32_t tag = 0, recordSize = 0;
  dataSize = 0;  // no data record behind this frame
  // Only the upper half of the tag is compared, so the lower half may differ. Anything else behind
  // the frame means no record, which is not an error.
  if (file_.Seek(dataPos - 8) && file_.ReadU32(tag) && file_.ReadU32(recordSize) &&
      (tag >> 16) == (avi::kFrameDataChunk >> 16)) {
    // A record that claims more bytes than the file has left refuses the frame, before a caller
    // relies on its size.
    if (int64_t(recordSize) > file_.Size() - dataPos) return kBadIndex;
    dataSize = recordSize;
  }
  file_.ClearError();
  // Walk back to the key frame, across segments when needed.
  while (!IsKeyFrame(entry)) {
    if (entry > 0) {
      --entry;
    } else if (seg > 0) {
      // Loading the earlier segment swaps the entry tables, so the search goes on from that
      // segment's last entry.
      if (!LoadSegment(--seg) || entryOffsets_.empty()) return kBadIndex;
      entry = uint32_t(entryOffsets_.size() - 1);
    } else {
      // The first frame of the recording has nothing before it and serves as the starting point
      // even when not flagged as a key frame.
      break;
    }
  }
  keyFramePos = int64_t(baseOffset_ + entryOffsets_[entry]);
  if (keyFramePos < 8 || keyFramePos > file_.Size()) return kBadIndex;
  return kFound;
}

// dataSize is the number of bytes to read and is not changed here. With 0 nothing is touched, so
// data may then be null.
bool FfmpegAviReader::ReadRecord(int64_t dataPos, uint8_t* data, size_t dataCapacity, uint32_t& dataSize) {
  if (dataSize == 0) return true;
  if (!data || dataSize > dataCapacity) return false;
  file_.ClearError();
  return file_.Seek(dataPos) && file_.ReadBytes(data, dataSize);
}

// A packet's position is its chunk header or its data.
bool FfmpegAviReader::IsPacketAt(int64_t packetPos, int64_t framePos) {
  return packetPos == framePos || packetPos == framePos - 8;
}

// The record chunk right behind a frame chunk; the packet position may be
// the chunk header or its data.
bool FfmpegAviReader::RecordBehindPacket(int64_t packetPos, int packetSize, int64_t& dataPos) {
  // Gives the same dataPos for both kinds of position. A 1000-byte frame with its header at 5000
  // has data at 5008, so the record header lies at 6008 and dataPos is 6016, whether packetPos was
  // 5000 or 5008.
  file_.ClearError();
  uint32_t tag = 0;
  if (packetPos < 0 || !file_.Seek(packetPos) || !file_.ReadU32(tag)) return false;
  const int64_t frameData = (tag >> 16) == (avi::kVideoChunk >> 16) ? packetPos + 8 : packetPos;
  dataPos = frameData + packetSize + 8;
  return dataPos <= file_.Size();
}

// Takes the next decoded picture into picture_; a failed receive would
// clear the frame it is given, so it receives into a scratch frame.
bool FfmpegAviReader::ReceivePicture() {
  // Any nonzero result counts as no picture, including the ordinary case of a decoder that wants
  // more packets first.
  if (avcodec_receive_frame(decoder_, scratch_) != 0) return false;
  av_frame_unref(picture_);
  av_frame_move_ref(picture_, scratch_);
  return true;
}

bool FfmpegAviReader::Convert(uint8_t* rgb) {
  // The output rows and the caller's buffer are sized from the header's width and height, so a
  // picture of another size is refused before anything is written.
  if (uint32_t(picture_->width) != width_ || uint32_t(picture_->height) != height_) return false;
  // Created from the first picture and kept until Close(). Source and target sizes are equal, so
  // only the pixel format is converted.
  if (!scaler_) {
    scaler_ = sws_getContext(picture_->width, picture_->height, AVPixelFormat(picture_->format), picture_->width,
                             picture_->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
    if (!scaler_) return false;
  }
  uint8_t* dst[4] = {rgb, nullptr, nullptr, nullptr};
  const int stride[4] = {int(width_) * 3, 0, 0, 0};
  return sws_scale(scaler_, picture_->data, picture_->linesize, 0, picture_->height, dst, stride) == int(height_);
}

int FfmpegAviReader::SeekToKeyFrame(int64_t keyFramePos) {
  // Pictures and packets from before the jump are dropped first; otherwise NextDecoded would go on
  // delivering them ahead of the new position.
  ForgetSentPackets();
  // keyFramePos is the frame's data; the demuxer has to start 8 bytes earlier, at the chunk
  // header.
  if (av_seek_frame(format_, -1, keyFramePos - 8, AVSEEK_FLAG_BYTE) < 0) return kReadFailed;
  return kRead;
}

void FfmpegAviReader::ForgetSentPackets() {
  // Flushing also ends the draining begun at the end of the file, so the decoder takes packets
  // again after a seek.
  if (decoder_) avcodec_flush_buffers(decoder_);
  decoderDrained_ = false;
  sent_.clear();
  stashed_ = false;
}

// Reads packets up to the next one of the video stream (left in packet_).
int FfmpegAviReader::NextVideoPacket() {
  for (;;) {
    const int r = av_read_frame(format_, packet_);
    // Any read error is treated as the end of the file.
    if (r < 0) return kEndOfFile;
    if (packet_->stream_index == videoStream_) return kRead;
    av_packet_unref(packet_);
  }
}

// Takes waiting pictures first and sends another packet only when there are none. If A, B and C
// are waiting and the picture of A arrives, A is returned with it. If that of C comes next, B is
// returned without a picture and C's stays stashed for the following call.
bool FfmpegAviReader::NextDecoded(SentPacket& packet, bool& picture) {
  picture = false;
  for (;;) {
    if (!stashed_ && ReceivePicture()) stashed_ = true;
    if (stashed_) {
      // A picture without a position (negative) skips the search and is taken for the front
      // packet.
      const int64_t pos = picture_->pkt_pos;
      size_t at = 0;
      while (pos >= 0 && at < sent_.size() && sent_[at].pos != pos) ++at;
      if (at == sent_.size()) {
        // A picture of a packet no longer waited for (its record was read
        // alone), or one with no packet at all: dropped.
        stashed_ = false;
        continue;
      }
      packet = sent_.front();
      sent_.pop_front();
      // A picture for a later packet: the front one gave none.
      picture = at == 0;
      if (picture) stashed_ = false;
      return true;
    }
    if (decoderDrained_) {
      // Once the decoder is empty, packets still waiting are handed out one by one without a
      // picture; false comes only after the last.
      if (sent_.empty()) return false;
      packet = sent_.front();
      sent_.pop_front();
      return true;
    }
    if (NextVideoPacket() != kRead) {
      // End of the file: what the decoder still holds comes out.
      avcodec_send_packet(decoder_, nullptr);
      decoderDrained_ = true;
      continue;
    }
    SentPacket sent;
    // Position and size are copied now because packet_ is released right after sending.
    sent.pos = packet_->pos;
    sent.size = packet_->size;
    const int r = avcodec_send_packet(decoder_, packet_);
    av_packet_unref(packet_);
    // A refused packet is queued all the same, so each video packet still counts as one frame in
    // sequential reading.
    sent.refused = r < 0;
    sent_.push_back(sent);
  }
}

int FfmpegAviReader::ReadFrameAt(uint8_t* rgb, size_t rgbSize, uint8_t* data, size_t dataCapacity,
                                 uint32_t& dataSize, uint32_t frame) {
  dataSize = 0;
  if (!format_) return kReadFailed;
  if (!rgb || rgbSize < GetRgbFrameSize()) return kBufferTooSmall;
  int64_t framePos = 0, keyPos = 0, dataPos = 0;
  uint32_t recordSize = 0;
  if (FindFrame(frame, framePos, keyPos, dataPos, recordSize) != kFound) return kReadFailed;
  // Checked before the seek, so a data buffer that is too small leaves the sequential position
  // unchanged.
  if (recordSize > dataCapacity || (recordSize && !data)) return kBufferTooSmall;
  if (SeekToKeyFrame(keyPos) != kRead) return kReadFailed;
  // Decoded from the key frame on; the packets sent past the frame stay with
  // the decoder, so that sequential reading goes on from the next frame.
  SentPacket packet;
  bool picture = false, reached = false;
  while (!reached && NextDecoded(packet, picture)) reached = IsPacketAt(packet.pos, framePos);
  if (!reached || !picture || !Convert(rgb)) return kReadFailed;
  // ReadRecord takes dataSize as the byte count, so it is set first and returned to 0 if the read
  // fails.
  dataSize = recordSize;
  if (!ReadRecord(dataPos, data, dataCapacity, dataSize)) {
    dataSize = 0;
    return kReadFailed;
  }
  return kRead;
}

// Returns one video packet per call and needs no index, since the record is found from the
// packet's position. If the packet gave no picture, the result is still kRead and rgb is left
// unwritten.
int FfmpegAviReader::ReadSequentialFrame(uint8_t* rgb, size_t rgbSize, uint8_t* data, size_t dataCapacity,
                                         uint32_t& dataSize) {
  dataSize = 0;
  if (!format_) return kReadFailed;
  if (!rgb || rgbSize < GetRgbFrameSize()) return kBufferTooSmall;
  SentPacket packet;
  bool picture = false;
  if (!NextDecoded(packet, picture)) return kEndOfFile;
  if (packet.refused) return kReadFailed;
  if (picture && !Convert(rgb)) return kReadFailed;
  int64_t dataPos = 0;
  if (RecordBehindPacket(packet.pos, packet.size, dataPos)) return ReadChunkedRecord(dataPos, data, dataCapacity, dataSize);
  return kRead;
}

int FfmpegAviReader::ReadFrameDataAt(uint8_t* data, size_t dataCapacity, uint32_t& dataSize, uint32_t frame) {
  dataSize = 0;
  int64_t framePos = 0, keyPos = 0, dataPos = 0;
  uint32_t recordSize = 0;
  if (FindFrame(frame, framePos, keyPos, dataPos, recordSize) != kFound) return kReadFailed;
  if (recordSize > dataCapacity || (recordSize && !data)) return kBufferTooSmall;
  if (format_) {
    // Leave the demuxer on this frame so that sequential reading goes on from it.
    if (SeekToKeyFrame(keyPos) != kRead) return kReadFailed;
    // Packets are read past without decoding. The record's position comes from the index, so it is
    // read below even if the demuxer ends before meeting the frame.
    bool reached = false;
    while (!reached && NextVideoPacket() == kRead) {
      reached = IsPacketAt(packet_->pos, framePos);
      av_packet_unref(packet_);
    }
  }
  dataSize = recordSize;
  if (!ReadRecord(dataPos, data, dataCapacity, dataSize)) {
    dataSize = 0;
    return kReadFailed;
  }
  return kRead;
}

int FfmpegAviReader::ReadSequentialFrameData(uint8_t* data, size_t dataCapacity, uint32_t& dataSize) {
  dataSize = 0;
  if (!format_) return kReadFailed;
  int64_t pos = 0;
  int size = 0;
  // Packets the decoder took ahead come first, or their frames would be skipped. NextDecoded later
  // drops the picture of a packet removed here.
  if (!sent_.empty()) {
    // The next packet was read already, for the decoder.
    pos = sent_.front().pos;
    size = sent_.front().size;
    sent_.pop_front();
  } else {
    if (NextVideoPacket() != kRead) return kEndOfFile;
    pos = packet_->pos;
    size = packet_->size;
    av_packet_unref(packet_);
  }
  int64_t dataPos = 0;
  if (!RecordBehindPacket(pos, size, dataPos)) return kReadFailed;
  return ReadChunkedRecord(dataPos, data, dataCapacity, dataSize);
}

int FfmpegAviReader::ReadChunkedRecord(int64_t dataPos, uint8_t* data, size_t dataCapacity, uint32_t& dataSize) {
  uint32_t tag = 0, recordSize = 0;
  file_.ClearError();
  if (!file_.Seek(dataPos - 8) || !file_.ReadU32(tag) || !file_.ReadU32(recordSize) ||
      (tag >> 16) != (avi::kFrameDataChunk >> 16))
    return kRead;  // no record behind this frame
  // A record cut off by the end of the file is an error, unlike a missing one.
  if (int64_t(recordSize) > file_.Size() - dataPos) return kReadFailed;
  if (recordSize > dataCapacity || (recordSize && !data)) return kBufferTooSmall;
  dataSize = recordSize;
  if (!ReadRecord(dataPos, data, dataCapacity, dataSize)) {
    dataSize = 0;
    return kReadFailed;
  }
  return kRead;
}
