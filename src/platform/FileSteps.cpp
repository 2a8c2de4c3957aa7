#include "platform/FileSteps.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace platform {

namespace {

std::mutex g_planMutex;
FileFaultPlan g_plan;
std::atomic<bool> g_planSet{false};
// Which path each open stream writes, so that a plan can name the file of a
// write, flush or close. Kept whether or not a plan is set: a plan may be set
// while a recording has its files open.
std::unordered_map<std::FILE*, std::string> g_streamPaths;

// 0 when the step may run; otherwise errno is set and returned.
int Fault(FileStep step, const std::string& path, size_t& allowed) {
  if (!g_planSet.load(std::memory_order_acquire)) return 0;
  FileFaultPlan plan;
  {
    std::lock_guard<std::mutex> lock(g_planMutex);
    plan = g_plan;
  }
  const int e = plan ? plan(step, path, allowed) : 0;
  if (e != 0) errno = e;
  return e;
}

int Fault(FileStep step, const std::string& path) {
  size_t all = SIZE_MAX;
  return Fault(step, path, all);
}

std::string StreamPath(std::FILE* f) {
  if (!g_planSet.load(std::memory_order_acquire)) return {};
  std::lock_guard<std::mutex> lock(g_planMutex);
  auto it = g_streamPaths.find(f);
  return it == g_streamPaths.end() ? std::string() : it->second;
}

}  // namespace

void SetFileFaultPlanForTesting(FileFaultPlan plan) {
  std::lock_guard<std::mutex> lock(g_planMutex);
  g_plan = std::move(plan);
  g_planSet.store(bool(g_plan), std::memory_order_release);
}

std::FILE* FileOpen(const std::string& path, const char* mode) {
  if (Fault(FileStep::Create, path) != 0) return nullptr;
  std::FILE* f = std::fopen(path.c_str(), mode);
  if (f) {
    std::lock_guard<std::mutex> lock(g_planMutex);
    g_streamPaths[f] = path;
  }
  return f;
}

size_t FileWrite(const void* p, size_t size, std::FILE* f) {
  if (!g_planSet.load(std::memory_order_acquire)) return std::fwrite(p, 1, size, f);
  size_t allowed = size;
  if (const int e = Fault(FileStep::Write, StreamPath(f), allowed); e != 0) {
    const size_t part = allowed < size ? std::fwrite(p, 1, allowed, f) : 0;
    errno = e;
    return part;
  }
  return std::fwrite(p, 1, size, f);
}

int FileFlush(std::FILE* f) {
  if (g_planSet.load(std::memory_order_acquire) && Fault(FileStep::Flush, StreamPath(f)) != 0) return EOF;
  return std::fflush(f);
}

int FileClose(std::FILE* f) {
  std::string path;
  {
    std::lock_guard<std::mutex> lock(g_planMutex);
    auto it = g_streamPaths.find(f);
    if (it != g_streamPaths.end()) {
      path = std::move(it->second);
      g_streamPaths.erase(it);
    }
  }
  // The stream is released either way; a failed close is reported, as a
  // close that could not write its buffer would be.
  const int e = Fault(FileStep::Close, path);
  const int r = std::fclose(f);
  if (e != 0) {
    errno = e;
    return EOF;
  }
  return r;
}

int FdCreate(const std::string& path, int flags, int mode) {
  if (Fault(FileStep::Create, path) != 0) return -1;
  return ::open(path.c_str(), flags, mode);
}

bool FdWriteAll(int fd, const std::string& path, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t allowed = n;
  const int e = Fault(FileStep::Write, path, allowed);
  if (e != 0) n = allowed < n ? allowed : 0;
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= size_t(w);
  }
  if (e != 0) errno = e;
  return e == 0;
}

int FdSync(int fd, const std::string& path) {
  if (Fault(FileStep::Flush, path) != 0) return -1;
  return ::fsync(fd);
}

int FdClose(int fd, const std::string& path) {
  const int e = Fault(FileStep::Close, path);
  const int r = ::close(fd);
  if (e != 0) {
    errno = e;
    return -1;
  }
  return r;
}

int FileRename(const std::string& from, const std::string& to) {
  if (Fault(FileStep::Rename, to) != 0) return -1;
  return ::rename(from.c_str(), to.c_str());
}

}  // namespace platform
