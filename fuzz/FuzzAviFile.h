// The fuzzed bytes as a file the readers can open by name: one scratch file
// per fuzzing process, rewritten for every input.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

inline const std::string& FuzzFilePath(const char* kind) {
  static const std::string path = [kind] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/morvexa-fuzz-" + kind + "-" + std::to_string(getpid()) +
           ".avi";
  }();
  return path;
}

inline bool WriteFuzzFile(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = (size == 0 || std::fwrite(data, 1, size, f) == size);
  return std::fclose(f) == 0 && ok;
}
