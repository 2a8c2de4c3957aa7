// Writes a recorder's frames as an OpenDML AVI file of MPEG-4 part 2 video
// (encoded by libavcodec; the container is written here so that the file can
// carry the source's settings and the per-frame data records: a JQDN header
// list with JQST and JQRN, and one 01jq chunk behind every frame).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ByteCodec.h"
#include "avi/AviStructure.h"
#include "avi/MjpegAviWriter.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

struct Mpeg4Settings {
  int32_t codec = 0;      // 0: MPEG-4 part 2, the only one
  int32_t inputKind = 2;  // 2 bytes per pixel
  float frameRate = 25.0f;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitRate = 2000000;
  int32_t gopSize = 12;
};

class Mpeg4AviWriter {
 public:
  enum OpenResult { kOpened = 0, kFailed = 1 };

  explicit Mpeg4AviWriter(AviSegmentLimits limits = {});
  ~Mpeg4AviWriter();
  Mpeg4AviWriter(const Mpeg4AviWriter&) = delete;
  Mpeg4AviWriter& operator=(const Mpeg4AviWriter&) = delete;

  // Creates the file, sets up the encoder and writes the header with the
  // two blobs (either may be empty). 0 opened, 1 failed.
  int Open(const std::string& path, const Mpeg4Settings& settings, const uint8_t* settingsBlob,
           uint32_t settingsBlobSize, const uint8_t* dataHeader, uint32_t dataHeaderSize, uint32_t frameDataSize);
  // Encodes one packed 4:2:2 frame in the byte order Cb Y0 Cr Y1 (width x
  // height x 2 bytes) and writes it with its per-frame data record
  // (frameDataSize bytes). False when encoding or writing failed.
  bool WriteFrame(const uint8_t* frame, const uint8_t* frameData);
  // Drains the encoder and finalises the file; false when anything failed.
  bool Close();
  // The same as Close; the caller deletes the file.
  bool Discard() { return Close(); }
  // Takes over a recording of this writer that its program never finished
  // (`path`: the file, or a copy of its whole chunks, as ReadCutShortState
  // read it): the writer then stands behind its last whole chunk, with no
  // encoder, and Close finishes the file as it would have. False (nothing
  // written) for a state that is not this writer's.
  bool Resume(const std::string& path, const avi::CutShortState& state);

  bool IsOpen() const { return open_; }
  uint64_t GetBytesWritten() const;
  double GetFrameRate() const { return frameRate_; }
  uint32_t GetTotalFrames() const { return chunkCount_[0]; }

  // Packed Cb Y0 Cr Y1 to planar 4:2:0 (chroma averaged over row pairs).
  static void ConvertUyvyTo420(const uint8_t* src, int width, int height, uint8_t* y, int yStride, uint8_t* u,
                               int uStride, uint8_t* v, int vStride);

 private:
  bool WriteHeader(const uint8_t* settingsBlob, uint32_t settingsBlobSize, const uint8_t* dataHeader,
                   uint32_t dataHeaderSize);
  bool WriteChunk(int stream, const uint8_t* data, uint32_t size, uint32_t flags);
  bool FinaliseSegment();
  bool WriteLegacyIndex();
  bool ReceivePackets();
  void ReleaseEncoder();

  AviSegmentLimits limits_;
  platform::FileByteWriter file_;
  bool open_ = false;
  int width_ = 0, height_ = 0, bitRate_ = 0, gopSize_ = 12;
  double frameRate_ = 0;
  int timeBaseNum_ = 1, timeBaseDen_ = 25;
  uint32_t frameDataSize_ = 0;
  int64_t pts_ = 0;
  bool encodeFailed_ = false;

  AVCodecContext* encoder_ = nullptr;
  AVFrame* picture_ = nullptr;
  AVPacket* packet_ = nullptr;
  // Frame-data records waiting for their encoded frame (the encoder may
  // hand frames out later than it takes them): a ring of buffers made at
  // open, grown only if the encoder ever holds more frames back.
  void PushRecord(const uint8_t* frameData);
  const uint8_t* PopRecord();
  std::vector<std::vector<uint8_t>> records_;
  size_t recordHead_ = 0, recordCount_ = 0;
  std::vector<uint8_t> zeroRecord_;
  std::vector<uint8_t> padded_;

  uint32_t segments_ = 0;
  int64_t riffSizePos_ = 0;
  int64_t moviSizePos_ = 0;
  int64_t moviTypePos_ = 0;
  int64_t odmlPos_ = 0;
  int64_t avihTotalFramesPos_ = 0;
  int64_t strhLengthPos_ = 0;
  int64_t superIndexPos_ = 0;
  int64_t firstFramePos_ = 0;
  int64_t lastFrameEnd_ = 0;
  uint32_t chunkCount_[2] = {0, 0};
  static constexpr size_t kIndexBlock = 16384;  // entries added at a time
  std::vector<avi::IndexEntry> entries_;         // current segment, stream 0
};
