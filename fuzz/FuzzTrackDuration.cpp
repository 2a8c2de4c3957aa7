// Feeds arbitrary bytes to the track file's duration reader. The reader
// opens the file by name, so each input goes to a scratch file under TMPDIR.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "recording/TrackFileHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp ? tmp : "/tmp") + "/fuzz_track_" + std::to_string(getpid()) + ".tvtk";
  }();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  TrackFileHeader h;
  if (h.Parse(data, size)) (void)h.RecordSize();
  (void)ReadTrackFileDuration(path);
  return 0;
}
