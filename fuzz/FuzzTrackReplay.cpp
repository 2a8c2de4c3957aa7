// Feeds arbitrary bytes as a session's track file to the analysis replay:
// the header checks, the record count against the file's size, and every
// record through the arena of a polygon and a circle with a static and a
// dynamic zone, for the whole session or a range of it. The replay opens
// the file by name, so each input goes to a scratch file under TMPDIR.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzArena.h"
#include "FuzzAviFile.h"
#include "analysis/AnalysisReplay.h"
#include "analysis/ZQM_AnalElem.h"
#include "analysis/ZQM_Group.h"
#include "engine/SourceEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SourceEngine* engine = [] {
    auto* e = new SourceEngine;
    e->Init(0, 1, 64, 48);
    e->SetArena(MakeFuzzArena());
    return e;
  }();
  const std::string& path = FuzzFilePath("track");
  if (!WriteFuzzFile(path, data, size)) return 0;
  ReplaySource src;
  CopyReplaySource(*engine, 0, src);
  src.useShortcuts = size % 2 == 0;
  src.PrepareMasks();
  ZQM_AnalElemList elements;
  elements.Rebuild(true, 2, 0);
  ReplayRange range;
  if (size % 3 == 1) {
    range.wholeSession = false;
    range.startSeconds = 0.05;
    range.endSeconds = 0.2;
    range.rangeRate = 30;
  }
  std::vector<AnalysisSessionValues> values;
  bool stopped = false;
  (void)ReplaySession(src, path, range, elements, values, {}, &stopped);
  if (values.size() != size_t(elements.Count()) || stopped) __builtin_trap();
  return 0;
}
