#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace platform {

namespace {

std::mutex g_renameMutex;
RenameFunction g_rename;

int DoRename(const char* from, const char* to) {
  RenameFunction fn;
  {
    std::lock_guard<std::mutex> lock(g_renameMutex);
    fn = g_rename;
  }
  return fn ? fn(from, to) : ::rename(from, to);
}

bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= size_t(w);
  }
  return true;
}

}  // namespace

void SetRenameFunctionForTesting(RenameFunction fn) {
  std::lock_guard<std::mutex> lock(g_renameMutex);
  g_rename = std::move(fn);
}

FileReplaceResult ReplaceFileAtomically(const std::string& path, const void* data, size_t size) {
  const std::string tmp = path + ".tmp";
  // A .tmp left by an earlier crash is ours to replace; unlink never follows
  // a symlink, and O_EXCL | O_NOFOLLOW refuse anything planted meanwhile.
  ::unlink(tmp.c_str());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return FileReplaceResult::CreateFailed;
  bool ok = size == 0 || WriteAll(fd, static_cast<const uint8_t*>(data), size);
  ok = (::fsync(fd) == 0) && ok;
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlink(tmp.c_str());
    return FileReplaceResult::WriteFailed;
  }
  if (DoRename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return FileReplaceResult::RenameFailed;
  }
  return FileReplaceResult::Ok;
}

FileReadResult ReadWholeFile(const std::string& path, int64_t maxSize, std::vector<uint8_t>& bytes) {
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FileReadResult::OpenFailed;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return FileReadResult::OpenFailed;
  }
  if (st.st_size > maxSize) {
    ::close(fd);
    return FileReadResult::TooLarge;
  }
  bytes.resize(size_t(st.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t r = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += size_t(r);
  }
  ::close(fd);
  if (got != bytes.size()) {
    bytes.clear();
    return FileReadResult::ReadFailed;
  }
  return FileReadResult::Ok;
}

}  // namespace platform
