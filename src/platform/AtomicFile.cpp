#include "platform/AtomicFile.h"

#include "platform/FileSteps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace platform {

namespace {

// name.tmp beside the file, created for writing: a .tmp left by an earlier
// crash is ours to replace; unlink never follows a symlink, and O_EXCL |
// O_NOFOLLOW refuse anything planted meanwhile. -1 when it cannot be made.
int CreateTemporary(const std::string& tmp) {
  ::unlink(tmp.c_str());
  return FdCreate(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

// The last step of every replace: name.tmp, written whole, renamed over the
// file; removed when it was not written or cannot be renamed.
FileReplaceResult PutInPlace(bool written, const std::string& tmp, const std::string& path) {
  if (!written) {
    ::unlink(tmp.c_str());
    return FileReplaceResult::WriteFailed;
  }
  if (FileRename(tmp, path) != 0) {
    ::unlink(tmp.c_str());
    return FileReplaceResult::RenameFailed;
  }
  return FileReplaceResult::Ok;
}

}  // namespace

FileReplaceResult ReplaceFileAtomically(const std::string& path, const void* data, size_t size) {
  const std::string tmp = path + ".tmp";
  // A rename over a device, a pipe or a socket would put a file in its
  // place; such a name is refused. (Over a folder the rename fails itself.)
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 &&
      (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
    return FileReplaceResult::CreateFailed;
  const int fd = CreateTemporary(tmp);
  if (fd < 0) return FileReplaceResult::CreateFailed;
  bool ok = size == 0 || FdWriteAll(fd, tmp, data, size);
  ok = (FdSync(fd, tmp) == 0) && ok;
  ok = (FdClose(fd, tmp) == 0) && ok;
  return PutInPlace(ok, tmp, path);
}

FileReplaceResult ReplaceWithFinishedCopy(const std::string& path, uint64_t keep, uint32_t zeros,
                                          const std::function<bool(const std::string& tmp)>& finish,
                                          const std::function<void(uint64_t copied)>& progress) {
  const std::string tmp = path + ".tmp";
  const int src = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (src < 0) return FileReplaceResult::CreateFailed;
  struct stat st {};
  int fd = -1;
  if (::fstat(src, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) < keep || (fd = CreateTemporary(tmp)) < 0) {
    ::close(src);
    return FileReplaceResult::CreateFailed;
  }
  std::vector<uint8_t> buffer(size_t(1) << 20);
  bool copied = true;
  for (uint64_t left = keep; copied && left > 0;) {
    const ssize_t r = ::read(src, buffer.data(), size_t(std::min<uint64_t>(left, buffer.size())));
    if (r < 0 && errno == EINTR) continue;
    copied = r > 0 && FdWriteAll(fd, tmp, buffer.data(), size_t(r));
    if (copied) left -= uint64_t(r);
    if (copied && progress) progress(keep - left);
  }
  ::close(src);
  std::fill(buffer.begin(), buffer.end(), 0);
  for (uint64_t left = zeros; copied && left > 0;) {
    const size_t n = size_t(std::min<uint64_t>(left, buffer.size()));
    copied = FdWriteAll(fd, tmp, buffer.data(), n);
    left -= n;
  }
  copied = FdClose(fd, tmp) == 0 && copied;
  // The finishing step writes through its own handle; what both wrote
  // reaches the disk before the rename.
  bool ok = copied && finish(tmp);
  if (ok) {
    fd = ::open(tmp.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    ok = fd >= 0 && FdSync(fd, tmp) == 0;
    if (fd >= 0) ok = FdClose(fd, tmp) == 0 && ok;
  }
  return PutInPlace(ok, tmp, path);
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
