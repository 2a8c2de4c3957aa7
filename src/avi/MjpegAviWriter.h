// Writes a recorder's frames as an OpenDML AVI file of baseline JPEG frames,
// each followed by a jqdn chunk holding the frame's time, so recordings can
// be replayed with the timing they were recorded with and grow past 1 GB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ByteCodec.h"
#include "avi/AviStructure.h"

// The writer's settings as the recording ring hands them over.
struct MjpegSettings {
  float frameRate = 25.0f;
  int32_t width = 0;
  int32_t height = 0;
  int32_t quality = 75;
  int32_t reserved = 0;
};

// When a segment is closed and the next AVIX segment begun. The defaults are
// the recording limits; tests shrink them.
struct AviSegmentLimits {
  uint64_t maxSegmentBytes = avi::kDefaultSegmentBytes;
  uint32_t maxSegmentFrames = 262138;
};

class MjpegAviWriter {
 public:
  enum OpenResult { kOpened = 0, kCannotCreate = 1, kBadSettings = 2, kWriteFailed = 3 };
  static constexpr uint32_t kStdIndexDataSize = 2097144;  // the reserved ix00 space of a segment
  static constexpr uint32_t kEntryCapacity = 262139;

  explicit MjpegAviWriter(AviSegmentLimits limits = {});
  ~MjpegAviWriter();
  MjpegAviWriter(const MjpegAviWriter&) = delete;
  MjpegAviWriter& operator=(const MjpegAviWriter&) = delete;

  // Creates the file and writes its header; an OpenResult.
  int Open(const std::string& path, const MjpegSettings& settings);
  // Compresses one packed YCbCr 4:2:2 frame (Y0 Cb Y1 Cr, width x height x 2
  // bytes) and writes it with its time in seconds. False when the frame
  // could not be encoded or written; the file then stays as it was written.
  bool WriteFrame(const uint8_t* frame, double frameTime);
  // Finalises the file; false when any write since Open failed.
  bool Close();
  // Flushes and closes without finalising (the caller deletes the file).
  void Discard();
  // Takes over a recording of this writer that its program never finished
  // (`path`: the file, or a copy of its whole chunks, as ReadCutShortState
  // read it): the writer then stands where it stood behind its last whole
  // frame, and Close finishes the file as it would have. False (nothing
  // written) for a state that is not this writer's.
  bool Resume(const std::string& path, const avi::CutShortState& state);

  bool IsOpen() const { return open_; }
  uint64_t GetBytesWritten() const;
  float GetFrameRate() const { return settings_.frameRate; }
  uint32_t GetTotalFrames() const { return totalFrames_; }

 private:
  bool WriteHeader();
  bool BeginSegment();
  bool FinaliseSegment();
  void ReleaseEncoder();

  AviSegmentLimits limits_;
  MjpegSettings settings_;
  platform::FileByteWriter file_;
  bool open_ = false;
  bool closing_ = false;
  void* encoder_ = nullptr;  // tjhandle
  std::vector<uint8_t> jpeg_;
  std::vector<uint8_t> planes_;  // Y, Cb, Cr planes of one frame

  uint32_t segments_ = 0;
  int64_t riffSizePos_ = 0;
  int64_t moviSizePos_ = 0;
  int64_t odmlPos_ = 0;
  int64_t avihTotalFramesPos_ = 0;
  int64_t strhLengthPos_ = 0;
  int64_t superIndexPos_ = 0;
  int64_t stdIndexPos_ = 0;
  int64_t firstFramePos_ = 0;
  int64_t endPos_ = 0;
  uint32_t totalFrames_ = 0;
  std::vector<avi::IndexEntry> entries_;
};
