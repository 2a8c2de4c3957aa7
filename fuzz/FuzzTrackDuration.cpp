// Feeds arbitrary bytes to the track file's duration reader, and its header
// to the count of records a file of that size holds (what the start-up
// reports of a recording cut short). The reader opens the file by name, so
// each input goes to a scratch file under TMPDIR.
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
  if (h.Parse(data, size)) {
    const uint32_t record = h.RecordSize();
    const uint64_t records = h.RecordsIn(int64_t(size));
    // Never more records than the bytes behind the header hold.
    if (record != 0 && records * record > size - TrackFileHeader::kSize) __builtin_trap();
    if (record == 0 && records != 0) __builtin_trap();
  }
  (void)ReadTrackFileDuration(path);
  return 0;
}
