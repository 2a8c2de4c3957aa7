// Feeds arbitrary bytes as a recording to the compressed-file reader: its own
// RIFF/OpenDML parse, the index segments, FindFrame, the per-frame data
// records, and one decoded frame.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "FuzzAviFile.h"
#include "avi/FfmpegAviReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    av_log_set_level(AV_LOG_QUIET);
    return true;
  }();
  (void)quiet;
  const std::string& path = FuzzFilePath("ffmpeg");
  if (!WriteFuzzFile(path, data, size)) return 0;
  FfmpegAviReader r(path);
  uint8_t reserved[16];
  r.GetReservedWords(reserved);
  const uint32_t total = r.GetTotalFrames();
  std::vector<uint8_t> record(4096);
  uint32_t recordSize = 0;
  for (uint32_t k : {0u, 1u, total / 2, total - 1, total, total + 1}) {
    int64_t framePos = 0, keyFramePos = 0, dataPos = 0;
    uint32_t dataSize = 0;
    r.FindFrame(k, framePos, keyFramePos, dataPos, dataSize);
    r.IsKeyFrame(k);
    r.ReadFrameDataAt(record.data(), record.size(), recordSize, k);
    r.ReadFrameDataAt(record.data(), 3, recordSize, k);  // too small for most records
  }
  for (uint32_t s = 0; s < 3; ++s) r.LoadSegment(s);
  r.ReadSequentialFrameData(record.data(), record.size(), recordSize);
  if (r.GetOpenResult() == FfmpegAviReader::kOpenOk && r.GetRgbFrameSize() <= (16u << 20)) {
    std::vector<uint8_t> rgb(r.GetRgbFrameSize());
    r.ReadFrameAt(rgb.data(), rgb.size(), record.data(), record.size(), recordSize, 0);
    r.ReadSequentialFrame(rgb.data(), rgb.size(), record.data(), record.size(), recordSize);
  }
  return 0;
}
