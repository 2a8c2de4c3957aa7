// Reads the program's compressed recordings: parses the RIFF/OpenDML
// structure itself (main header, dmlh, super and standard indexes, the JQST
// settings and JQRN data-header blobs, the per-frame data records behind
// the frames) and decodes the frames through libavformat/libavcodec into
// RGB24. One reader per opened file; every value read from the file is
// checked against the file and the caller's buffers before use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/ByteCodec.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class FfmpegAviReader {
 public:
  enum OpenResult { kOpenOk = 0, kCannotOpen = 1, kNotAvi = 2, kDamaged = 3, kNoDecoder = 4 };
  enum FindResult { kFound = 0, kOutOfRange = 1, kNoIndex = 3, kBadIndex = 4 };
  enum ReadResult { kRead = 0, kEndOfFile = 1, kReadFailed = -1, kBufferTooSmall = -2 };

  explicit FfmpegAviReader(const std::string& path);
  ~FfmpegAviReader();
  FfmpegAviReader(const FfmpegAviReader&) = delete;
  FfmpegAviReader& operator=(const FfmpegAviReader&) = delete;

  // Releases the decoder and the input.
  void Close();
  // Why the file cannot be used (kOpenOk when parsed and the decoder is open).
  int GetOpenResult() const { return openResult_; }

  bool IsMjpeg() const { return isMjpeg_; }
  bool IsMpeg4() const { return isMpeg4_; }
  bool HasSuperIndex() const { return hasSuperIndex_; }
  // The writer never finished the file (the program was killed, the power
  // lost): the frames its index does not cover were found by walking its
  // chunks.
  bool IsCutShort() const { return cutShort_; }
  // Every frame can be found: by the super index, or by the walk.
  bool HasFrameIndex() const { return hasSuperIndex_ || cutShort_; }
  bool HasFrameData() const { return HasFrameIndex() && hasSettings_ && hasDataHeader_; }
  uint32_t GetWidth() const { return width_; }
  uint32_t GetHeight() const { return height_; }
  uint32_t GetFramePeriod() const { return framePeriod_; }
  uint32_t GetTotalFrames() const { return totalFrames_; }
  void GetReservedWords(uint8_t dst[16]) const;
  const uint8_t* GetSettingsBlob() const { return hasSettings_ ? settings_.data() : nullptr; }
  int64_t GetSettingsBlobSize() const { return hasSettings_ ? int64_t(settings_.size()) : -1; }
  const uint8_t* GetDataHeaderBlob() const { return hasDataHeader_ ? dataHeader_.data() : nullptr; }
  int64_t GetDataHeaderBlobSize() const { return hasDataHeader_ ? int64_t(dataHeader_.size()) : -1; }
  uint32_t GetCodec() const { return codec_; }
  uint32_t GetSuggestedBufferSize() const { return suggestedBufferSize_; }
  size_t GetRgbFrameSize() const { return size_t(width_) * height_ * 3; }

  // Entry of the loaded standard index.
  bool IsKeyFrame(uint32_t entry) const;
  bool LoadSegment(uint32_t segment);
  // Positions of frame n: its data, the data of the key frame it is decoded
  // from, and its per-frame data record with the record's size.
  int FindFrame(uint32_t frame, int64_t& framePos, int64_t& keyFramePos, int64_t& dataPos, uint32_t& dataSize);

  // rgb: width x height x 3 bytes, rows unpadded. data: the per-frame data
  // record (dataSize 0 when the frame has none).
  int ReadFrameAt(uint8_t* rgb, size_t rgbSize, uint8_t* data, size_t dataCapacity, uint32_t& dataSize,
                  uint32_t frame);
  int ReadSequentialFrame(uint8_t* rgb, size_t rgbSize, uint8_t* data, size_t dataCapacity, uint32_t& dataSize);
  int ReadFrameDataAt(uint8_t* data, size_t dataCapacity, uint32_t& dataSize, uint32_t frame);
  int ReadSequentialFrameData(uint8_t* data, size_t dataCapacity, uint32_t& dataSize);

 private:
  void Parse(const std::string& path);
  // The segments from the unfinished one at `from` on, walked (moviTypePos:
  // that of the movi list `from` lies in, -1 when it starts a segment).
  bool WalkUnfinishedSegments(int64_t from, int64_t moviTypePos);
  void OpenDecoder(const std::string& path);
  bool ReadRecord(int64_t dataPos, uint8_t* data, size_t dataCapacity, uint32_t& dataSize);
  bool RecordBehindPacket(int64_t packetPos, int packetSize, int64_t& dataPos);
  // The data chunk whose record starts at dataPos: kRead with dataSize 0 when
  // no data chunk lies there.
  int ReadChunkedRecord(int64_t dataPos, uint8_t* data, size_t dataCapacity, uint32_t& dataSize);
  int NextVideoPacket();
  int SeekToKeyFrame(int64_t keyFramePos);
  static bool IsPacketAt(int64_t packetPos, int64_t framePos);
  bool ReceivePicture();
  // A video packet handed to the decoder, in file order.
  struct SentPacket {
    int64_t pos = 0;
    int size = 0;
    bool refused = false;  // the decoder did not take it
  };
  // The next video packet in file order with its decoded picture (left in
  // picture_; `picture` false when the decoder gave none for it). The
  // decoder works on several threads and so gives a picture some packets
  // after its own; the packets sent in between wait in sent_, and a picture
  // is matched to its packet by the packet position it carries.
  bool NextDecoded(SentPacket& packet, bool& picture);
  void ForgetSentPackets();
  bool Convert(uint8_t* rgb);

  platform::FileByteReader file_;
  int openResult_ = kCannotOpen;
  bool isMjpeg_ = false, isMpeg4_ = false, hasSuperIndex_ = false, cutShort_ = false;
  bool hasSettings_ = false, hasDataHeader_ = false;
  uint32_t width_ = 0, height_ = 0, framePeriod_ = 0, totalFrames_ = 0;
  uint32_t codec_ = 0, suggestedBufferSize_ = 0;
  uint32_t reserved_[4] = {0, 0, 0, 0};
  std::vector<uint8_t> settings_, dataHeader_;

  struct Segment {
    uint64_t offset = 0;
    uint32_t duration = 0;
    uint32_t firstFrame = 0;
    // A walked segment holds its entries itself, as a standard index would
    // (offsets of the frames' data from the movi list type at `offset`).
    bool walked = false;
    std::vector<uint32_t> offsets, sizes;
  };
  std::vector<Segment> segments_;
  int loadedSegment_ = -1;
  uint64_t baseOffset_ = 0;
  std::vector<uint32_t> entryOffsets_, entrySizes_;
  uint32_t currentEntry_ = 0;

  AVFormatContext* format_ = nullptr;
  AVCodecContext* decoder_ = nullptr;
  AVFrame* picture_ = nullptr;  // the last decoded picture
  AVFrame* scratch_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* scaler_ = nullptr;
  int videoStream_ = -1;
  bool decoderDrained_ = false;
  std::deque<SentPacket> sent_;
  bool stashed_ = false;  // picture_ holds a picture not yet delivered
};
