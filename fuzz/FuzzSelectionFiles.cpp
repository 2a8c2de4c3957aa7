// Feeds arbitrary bytes to the overlay's two selection files: the first byte
// picks the analysis parameters (.tvap, over element lists of several
// shapes) or the excluded sessions (.tves, over an experiment of six
// sessions); the rest is the file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/AnalysisSelectionFiles.h"
#include "analysis/ZQM_AnalElem.h"
#include "experiments/ZQM_Experiment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::vector<uint8_t> bytes(data + 1, data + size);
  const int zones = data[0] >> 4 & 3, sequences = data[0] >> 6;
  if (data[0] & 1) {
    ZQM_Experiment e;
    for (int i = 0; i < 6; ++i) {
      e.sessions.push_back(std::make_unique<ZQM_Trial>());
      e.sessions.back()->number = i * 3 - 2;
    }
    (void)DecodeExcludedSessions(bytes, &e);
    (void)EncodeExcludedSessions(&e);
  } else {
    ZQM_AnalElemList l;
    l.Rebuild(data[0] & 2, zones, sequences);
    (void)DecodeAnalysisParameters(bytes, l, zones, sequences);
    (void)EncodeAnalysisParameters(l, true);
  }
  return 0;
}
