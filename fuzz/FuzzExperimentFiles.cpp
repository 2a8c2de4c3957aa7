// Feeds arbitrary bytes to the experiment file, session index and overlay
// catalogue parsers. The input is cut into the three files by its first
// eight bytes (two little-endian 32-bit lengths); every index entry's
// record is then parsed as the folder reader does.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "experiments/ExperimentFiles.h"
#include "platform/ByteCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const size_t a = platform::LoadLE32(data) % (size - 8 + 1);
  const size_t b = platform::LoadLE32(data + 4) % (size - 8 - a + 1);
  const std::vector<uint8_t> xf(data + 8, data + 8 + a);
  const std::vector<uint8_t> xi(data + 8 + a, data + 8 + a + b);
  const std::vector<uint8_t> ov(data + 8 + a + b, data + size);
  ZQM_Experiment e;
  if (ParseExperimentHead(xf, e) == ExperimentFileStatus::Ok) {
    std::vector<SessionIndexEntry> entries;
    if (ParseSessionIndex(xi, entries) == ExperimentFileStatus::Ok)
      for (const auto& en : entries)
        if (auto s = ParseSessionRecord(xf, e, en)) {
          const std::vector<uint8_t> again = EncodeSessionRecord(e, *s);
          (void)again;
        }
    (void)EncodeExperimentHead(e);
  }
  std::vector<std::unique_ptr<ZQM_Overlay>> overlays;
  if (ParseOverlayCatalogue(ov, overlays) == ExperimentFileStatus::Ok) (void)EncodeOverlayCatalogue(overlays);
  return 0;
}
