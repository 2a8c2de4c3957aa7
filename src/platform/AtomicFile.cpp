#include "platform/AtomicFile.h"

#include "platform/FileSteps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform {

FileReplaceResult ReplaceFileAtomically(const std::string& path, const void* data, size_t size) {
  const std::string tmp = path + ".tmp";
  // A rename over a device, a pipe or a socket would put a file in its
  // place; such a name is refused. (Over a folder the rename fails itself.)
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 &&
      (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
    return FileReplaceResult::CreateFailed;
  // A .tmp left by an earlier crash is ours to replace; unlink never follows
  // a symlink, and O_EXCL | O_NOFOLLOW refuse anything planted meanwhile.
  ::unlink(tmp.c_str());
  const int fd = FdCreate(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return FileReplaceResult::CreateFailed;
  bool ok = size == 0 || FdWriteAll(fd, tmp, data, size);
  ok = (FdSync(fd, tmp) == 0) && ok;
  ok = (FdClose(fd, tmp) == 0) && ok;
  if (!ok) {
    ::unlink(tmp.c_str());
    return FileReplaceResult::WriteFailed;
  }
  if (FileRename(tmp, path) != 0) {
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
