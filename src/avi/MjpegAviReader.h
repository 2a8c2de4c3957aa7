// Reads the program's MJPEG AVI recordings (AVI 1.0 with idx1, or OpenDML
// with super and standard indexes): any frame decoded to a 24-bit top-down
// DIB, and the frame times stored in the jqdn chunk behind each frame.
// One reader per source; nothing is shared between readers. Every size,
// count and offset read from the file is checked before use.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ByteCodec.h"

struct MjpegAviInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t frameCount = 0;
  float frameRate = 0;
  uint32_t frameSize = 0;  // bytes of one decoded frame, rows padded to 4 bytes
  uint32_t bytesPerPixel = 0;
};

class MjpegAviReader {
 public:
  enum OpenResult {
    kOpened = 0,
    kJpegInitFailed = 1,
    kCannotOpen = 2,
    kWrongCodec = 3,
    kNoIndexFlag = 4,
    kBadStructure = 5,
    kNot24Bit = 6,
    kBadHeaderValues = 7,  // zero frame time, impossible frame size
  };
  enum ReadResult {
    kDone = 0,
    kNotOpen = 1,
    kNoDestination = 2,  // none, or too small for header and frame
    kFrameOutOfRange = 3,
    kBadJpegParameters = 4,  // no start of scan, unreadable or wrong-sized image
    kDecodeFailed = 5,
    kBadChunk = 6,  // the frame's chunk is not where the index says or does not fit the file
  };
  enum FrameTimeResult { kTimeDone = 0, kTimeNotOpen = 1, kNoFrameTime = 2, kAborted = 3, kArrayTooSmall = 4 };
  static constexpr size_t kDibHeaderSize = 40;
  static constexpr size_t kHuffmanSegmentSize = 420;

  MjpegAviReader() = default;
  ~MjpegAviReader();
  MjpegAviReader(const MjpegAviReader&) = delete;
  MjpegAviReader& operator=(const MjpegAviReader&) = delete;

  int Open(const std::string& path, MjpegAviInfo* info);
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }
  bool HasFrameTimes() const { return hasFrameTimes_; }
  // The file was never finished: its frames were found by walking it.
  bool IsCutShort() const { return cutShort_; }
  // Decodes a frame into dst: a 40-byte bitmap information header followed
  // by GetFrameSize() bytes of BGR pixels, top row first.
  int ReadFrame(uint32_t frame, uint8_t* dst, size_t dstSize);
  int ReadFrameTime(uint32_t frame, double& time);
  uint32_t GetFrameCount() const { return info_.frameCount; }
  float GetFrameRate() const { return info_.frameRate; }
  uint32_t GetFrameSize() const { return info_.frameSize; }
  bool SetFilePosition(int64_t pos);
  // Reads the chunk header at the file position; with readData the data
  // into the work buffer (refused when larger than the file holds), else
  // skips it; then moves to an even position.
  bool ReadChunk(uint32_t& tag, uint32_t& size, bool readData);

  // The standard Huffman tables as one DHT segment.
  static const uint8_t* StandardHuffmanSegment();

 private:
  int OpenFile(const std::string& path, MjpegAviInfo* info);
  int DecodeFrame(uint32_t frame, uint8_t* dst, size_t dstSize);
  bool BuildFromStandardIndexes(const void* parsed);
  bool BuildFromIdx1(const void* parsed);
  bool CheckFrameTimes();
  int FrameTimeAt(int64_t pos, double& time);

  platform::FileByteReader file_;
  void* decoder_ = nullptr;  // tjhandle
  MjpegAviInfo info_;
  std::vector<int64_t> positions_;  // chunk header of every frame
  uint32_t videoChunk_ = 0;
  bool hasFrameTimes_ = false;
  // The writer never finished the file (the program was killed, the power
  // lost): the frames its index does not cover were found by walking.
  bool cutShort_ = false;
  std::vector<uint8_t> buffer_;
};
