// Fault plans for the program's file steps (platform/FileSteps.h): one step
// of one file fails, or the volume fills up, for the lifetime of a scope.
// A file is named by its path; the steps on its name.tmp count as its own.
#pragma once

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/FileSteps.h"

namespace testsupport {

inline bool IsFileOrItsTemporary(const std::string& path, const std::string& file) {
  return !file.empty() && (path == file || path == file + ".tmp");
}

// The kinds of failure every writer is driven through.
enum class FileFault { Create, Write, Flush, Close, Rename, FullVolume };

inline const char* FileFaultName(FileFault f) {
  switch (f) {
    case FileFault::Create: return "create";
    case FileFault::Write: return "write";
    case FileFault::Flush: return "flush";
    case FileFault::Close: return "close";
    case FileFault::Rename: return "rename";
    case FileFault::FullVolume: return "full volume";
  }
  return "?";
}

inline const std::vector<FileFault>& AllFileFaults() {
  static const std::vector<FileFault> all{FileFault::Create, FileFault::Write, FileFault::Flush,
                                          FileFault::Close, FileFault::Rename, FileFault::FullVolume};
  return all;
}

// While alive, `fault` strikes the file `file` (an empty name: every file):
// a step fails once, at its `nth` call on that file, with EIO; a full volume
// lets `bytesLeft` more bytes reach the file and refuses every write after
// that with ENOSPC. `Struck()` tells whether the fault was reached at all.
class FileFaultScope {
 public:
  FileFaultScope(FileFault fault, std::string file, int nth = 1, size_t bytesLeft = 0)
      : state_(std::make_shared<State>()) {
    state_->fault = fault;
    state_->file = std::move(file);
    state_->nth = nth;
    state_->left = bytesLeft;
    auto st = state_;
    platform::SetFileFaultPlanForTesting([st](platform::FileStep step, const std::string& path, size_t& allowed) {
      if (!st->file.empty() && !IsFileOrItsTemporary(path, st->file)) return 0;
      std::lock_guard<std::mutex> lock(st->mutex);
      if (st->struck && step == platform::FileStep::Write) ++st->writesAfter;
      if (st->fault == FileFault::FullVolume) {
        if (step != platform::FileStep::Write) return 0;
        if (allowed <= st->left) {
          st->left -= allowed;
          return 0;
        }
        allowed = st->left;
        st->left = 0;
        st->struck = true;
        return ENOSPC;
      }
      if (int(step) != int(st->fault)) return 0;
      if (++st->calls != st->nth) return 0;
      st->struck = true;
      return EIO;
    });
  }
  ~FileFaultScope() { platform::SetFileFaultPlanForTesting(nullptr); }
  FileFaultScope(const FileFaultScope&) = delete;
  FileFaultScope& operator=(const FileFaultScope&) = delete;

  // Write steps on the file after the fault struck (a writer that stops at
  // its first failure makes none).
  int WritesAfter() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->writesAfter;
  }
  bool Struck() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->struck;
  }

 private:
  struct State {
    std::mutex mutex;  // writer threads meet the plan too
    FileFault fault = FileFault::Write;
    std::string file;
    int nth = 1;
    int calls = 0;
    int writesAfter = 0;
    size_t left = 0;
    bool struck = false;
  };
  std::shared_ptr<State> state_;
};

inline std::string ReadBytesOf(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Names of the files in `folder` ending in ".tmp" (none is ever left).
inline std::vector<std::string> TemporariesIn(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) out.push_back(it->path().string());
  }
  return out;
}

}  // namespace testsupport
