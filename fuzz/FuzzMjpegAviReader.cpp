// Feeds arbitrary bytes as a recording to the MJPEG reader: its RIFF and
// OpenDML parse at open, then frame reads and the stored frame times.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzAviFile.h"
#include "avi/MjpegAviReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = FuzzFilePath("mjpeg");
  if (!WriteFuzzFile(path, data, size)) return 0;
  MjpegAviReader r;
  MjpegAviInfo info;
  if (r.Open(path, &info) != 0) return 0;
  // The reader refuses frames it cannot hold; the fuzzer need not hold more.
  if (r.GetFrameSize() > (64u << 20)) return 0;
  std::vector<uint8_t> dib(MjpegAviReader::kDibHeaderSize + r.GetFrameSize());
  const uint32_t count = r.GetFrameCount();
  for (uint32_t k : {0u, 1u, 2u, count / 2, count - 1, count, count + 1}) {
    r.ReadFrame(k, dib.data(), dib.size());
    double t = 0;
    r.ReadFrameTime(k, t);
  }
  r.ReadFrame(0, dib.data(), dib.size() - 1);  // one byte short
  return 0;
}
