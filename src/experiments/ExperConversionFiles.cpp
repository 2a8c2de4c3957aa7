/*
 * Carries out guarded changes to experiment files and folders, and overwrites single fields inside
 * an experiment file. Wrappers such as RenameNoReplace and MakeFolder ask InjectedFailure before
 * the system call, so a test can make a chosen step fail. A field edit first turns the type arrays
 * of a parsed ZQM_Experiment into a byte offset. A Patch function then reads the whole file,
 * checks the target and hands the changed copy to the atomic replacer. The test hook is the one
 * piece of global state, and its mutex guards it.
 */
#include "experiments/ExperConversionFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "experiments/ExperimentFiles.h"
#include "experiments/ZQM_Experiment.h"
#include "platform/AtomicFile.h"
#include "platform/ByteCodec.h"

namespace expfiles {

namespace {

std::mutex g_hookMutex;
FailureHook g_hook;

// Width of a value alone, without the name and type stored before it. The offset walks take 0 as
// the sign of an unknown type, which has no object in the parsed lists. These widths must agree
// with ValueSize in ExperimentFiles.cpp, or offsets would drift from what the parser read.
size_t FieldWidth(int32_t type) {
  switch (type) {
    case kDescrInt:
    case kDescrFloat: return 4;
    case kDescrString: return kTextValueSize;
    case kDescrComment: return kCommentValueSize;
    default: return 0;
  }
}

int SysRenameNoReplace(const char* from, const char* to) {
#ifdef SYS_renameat2
  const long r = ::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
  if (r == 0) return 0;
  // ENOSYS and EINVAL lead on to the fallback, since they can mean that the call or its flag is
  // unsupported. Any other error, EEXIST included, is the final answer.
  if (errno != ENOSYS && errno != EINVAL) return -1;
#endif
  // A file system without the flag: a hard link refuses an existing target
  // for files; folders are checked just before (a narrow window only there).
  struct stat st;
  if (::lstat(from, &st) != 0) return -1;
  if (!S_ISDIR(st.st_mode)) {
    if (::link(from, to) != 0) return -1;
    // The file has both names at this point. If the old one cannot be removed, the new one is
    // dropped again, so that a failed rename does not leave two names.
    if (::unlink(from) != 0) {
      ::unlink(to);
      return -1;
    }
    return 0;
  }
  if (::lstat(to, &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from, to);
}

// Empties the folder open as dirFd, depth first, adding to `left` what stays behind. The system
// calls work relative to dirFd; `path` serves just the reports and the failure hook, so renaming a
// parent meanwhile does not redirect the removal.
void RemoveEntries(int dirFd, const std::string& path, std::vector<std::string>& left) {
  // closedir closes the descriptor given to fdopendir. Listing through a duplicate keeps dirFd
  // open for the calls below and for the caller, who closes it.
  const int listFd = ::dup(dirFd);
  if (listFd < 0) {
    left.push_back(path);
    return;
  }
  DIR* d = ::fdopendir(listFd);
  if (!d) {
    ::close(listFd);
    left.push_back(path);
    return;
  }
  // Names are gathered before anything is deleted, because removing entries during readdir may
  // change what it still returns.
  std::vector<std::string> names;
  while (dirent* ent = ::readdir(d)) {
    const char* n = ent->d_name;
    if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
    names.emplace_back(n);
  }
  ::closedir(d);
  for (const std::string& n : names) {
    const std::string child = path + "/" + n;
    struct stat st;
    if (::fstatat(dirFd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      left.push_back(child);
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW makes the open fail if the entry became a link after the check above.
      const int sub = ::openat(dirFd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        left.push_back(child);
        continue;
      }
      // Growth of `left` during the recursion means something inside survived, so rmdir could not
      // succeed. The folder is then reported after its contents: a stuck a/b/c gives a/b/c, then
      // a/b.
      const size_t before = left.size();
      RemoveEntries(sub, child, left);
      ::close(sub);
      if (left.size() != before) {
        left.push_back(child);
        continue;
      }
      if (InjectedFailure("rmdir", child) || ::unlinkat(dirFd, n.c_str(), AT_REMOVEDIR) != 0) left.push_back(child);
    } else if (InjectedFailure("unlink", child) || ::unlinkat(dirFd, n.c_str(), 0) != 0) {
      left.push_back(child);
    }
  }
}

}  // namespace

void SetFailureHookForTesting(FailureHook hook) {
  std::lock_guard<std::mutex> l(g_hookMutex);
  g_hook = std::move(hook);
}

bool InjectedFailure(const char* op, const std::string& path) {
  FailureHook h;
  {
    // The hook is copied under the lock and called outside it, so a hook may itself install
    // another hook without deadlocking.
    std::lock_guard<std::mutex> l(g_hookMutex);
    h = g_hook;
  }
  return h && h(op, path);
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (InjectedFailure("rename", from)) return false;
  return SysRenameNoReplace(from.c_str(), to.c_str()) == 0;
}

bool RenameReplace(const std::string& from, const std::string& to) {
  if (InjectedFailure("rename", from)) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool MakeFolder(const std::string& path) {
  if (InjectedFailure("mkdir", path)) return false;
  return ::mkdir(path.c_str(), 0755) == 0;
}

bool RemoveFile(const std::string& path) {
  if (InjectedFailure("unlink", path)) return false;
  return ::unlink(path.c_str()) == 0;
}

bool HardLink(const std::string& from, const std::string& to) {
  if (InjectedFailure("link", to)) return false;
  return ::link(from.c_str(), to.c_str()) == 0;
}

bool CopyFileReplacing(const std::string& from, const std::string& to) {
  // The hook receives the destination here, as in HardLink, whereas the renames pass their source.
  // A link as source is refused, because IsRegularFile does not follow it.
  if (InjectedFailure("copy", to) || !IsRegularFile(from)) return false;
  std::vector<uint8_t> bytes;
  if (platform::ReadWholeFile(from, kMaxExperimentFileSize, bytes) != platform::FileReadResult::Ok) return false;
  return platform::ReplaceFileAtomically(to, bytes) == platform::FileReplaceResult::Ok;
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsRealFolder(const std::string& path) {
  // With a trailing slash lstat would resolve a link and report its target, so "link/" would pass
  // as a real folder.
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool RenameJournal::Rename(const std::string& from, const std::string& to) {
  if (!RenameNoReplace(from, to)) return false;
  done_.emplace_back(from, to);
  return true;
}

// Reverse order matters when names are reused: after A to B and then C to A, A must go back to C
// before B can return to A. Calling SysRenameNoReplace directly keeps an injected "rename" failure
// from blocking the rollback.
void RenameJournal::Undo() {
  for (auto it = done_.rbegin(); it != done_.rend(); ++it) SysRenameNoReplace(it->second.c_str(), it->first.c_str());
  done_.clear();
}

std::vector<std::string> RemoveTree(const std::string& folder) {
  std::string p = folder;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  std::vector<std::string> left;
  const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    left.push_back(p);
    return left;
  }
  RemoveEntries(fd, p, left);
  ::close(fd);
  // The folder itself is tried once nothing inside was left behind.
  if (left.empty() && (InjectedFailure("rmdir", p) || ::rmdir(p.c_str()) != 0)) left.push_back(p);
  return left;
}

// ---- Fields ------------------------------------------------------------------

const char* FieldWriteText(FieldWrite r) {
  switch (r) {
    case FieldWrite::Ok: return "written";
    case FieldWrite::Unreadable: return "the experiment file or its index cannot be read";
    case FieldWrite::NoEntry: return "no index entry stands for the session";
    case FieldWrite::RecordChanged: return "the record no longer belongs to the session";
    case FieldWrite::OutOfBounds: return "the field lies outside the file";
    case FieldWrite::WriteFailed: return "the file could not be replaced";
  }
  return "";
}

// Comments and unknown types take up file space but do not count towards `index`. For the types
// int, comment, string, index 1 is the string: 30 + 48 + 244 = 322.
int64_t DescriptorOffset(const ZQM_Experiment& e, size_t index) {
  int64_t at = int64_t(kExperimentHeaderSize);
  size_t plain = 0;
  for (int32_t type : e.descriptorTypes) {
    // Unknown types make no descriptor object, as the reader has it.
    if (type != kDescrComment && FieldWidth(type) > 0) {
      if (plain == index) return at;
      ++plain;
    }
    at += int64_t(kNameFieldSize + 4 + FieldWidth(type));
  }
  return -1;
}

int64_t ExperimentCommentOffset(const ZQM_Experiment& e) {
  int64_t at = int64_t(kExperimentHeaderSize);
  for (int32_t type : e.descriptorTypes) {
    if (type == kDescrComment) return at + int64_t(kNameFieldSize + 4);
    at += int64_t(kNameFieldSize + 4 + FieldWidth(type));
  }
  return -1;
}

// Records hold bare values, without names or types. With a value offset of 102 and the types int,
// comment, float, column 1 lies at 102 + 4 + 200 = 306 and the comment at 106.
int64_t SessionFieldOffset(const ZQM_Experiment& e, int32_t column) {
  int64_t at = int64_t(SessionRecordValueOffset(e));
  int32_t plain = 0;
  for (int32_t type : e.sessionVariableTypes) {
    if (type == kDescrComment) {
      if (column < 0) return at;
    } else if (FieldWidth(type) > 0) {
      if (plain == column) return at;
      ++plain;
    }
    at += int64_t(FieldWidth(type));
  }
  return -1;
}

namespace {
int64_t RecordSize(const ZQM_Experiment& e) {
  int64_t n = int64_t(SessionRecordValueOffset(e));
  for (int32_t type : e.sessionVariableTypes) n += int64_t(FieldWidth(type));
  return n;
}
// Zero fill to the full width also wipes the tail of a longer old text when the field is patched.
// Longer input is cut at `width`, and a text of exactly that width has no closing NUL.
void PutText(std::vector<uint8_t>& out, const std::string& s, size_t width) {
  out.assign(width, 0);
  std::memcpy(out.data(), s.data(), std::min(s.size(), width));
}
}  // namespace

std::vector<uint8_t> EncodeFieldValue(const ZQM_BasicDescr& d) {
  std::vector<uint8_t> out;
  switch (d.GetType()) {
    case kDescrInt:
      out.resize(4);
      platform::StoreLE32(out.data(), uint32_t(static_cast<const ZQM_IntDescr&>(d).GetValue()));
      break;
    case kDescrFloat: {
      out.resize(4);
      const float f = static_cast<const ZQM_FloatDescr&>(d).GetValue();
      uint32_t u;
      // Copies the float's bit pattern, not its rounded value: 1.0 is stored as the bytes 00 00 80
      // 3F.
      std::memcpy(&u, &f, 4);
      platform::StoreLE32(out.data(), u);
      break;
    }
    case kDescrString: PutText(out, static_cast<const ZQM_StringDescr&>(d).GetValue(), kTextValueSize); break;
    case kDescrComment: PutText(out, static_cast<const ZQM_CommentDescr&>(d).GetComment(), kCommentValueSize); break;
    default: break;
  }
  return out;
}

std::vector<uint8_t> EncodeNameField(const std::string& name) {
  std::vector<uint8_t> out;
  PutText(out, name, kNameFieldSize);
  return out;
}

// All checks run on the copy in memory before anything is written. For a first descriptor of type
// int, the name starts at 30, its type at 70 and its value at 74. The lower bound on `offset`
// keeps patches out of the header.
FieldWrite PatchExperimentHead(const std::string& path, int64_t offset, const std::vector<uint8_t>& bytes,
                               int64_t descriptorOffset, int32_t expectedType) {
  std::vector<uint8_t> xf;
  if (platform::ReadWholeFile(path, kMaxExperimentFileSize, xf) != platform::FileReadResult::Ok)
    return FieldWrite::Unreadable;
  if (offset < int64_t(kExperimentHeaderSize) || uint64_t(offset) + bytes.size() > xf.size())
    return FieldWrite::OutOfBounds;
  if (descriptorOffset >= 0) {
    if (uint64_t(descriptorOffset) + kNameFieldSize + 4 > xf.size()) return FieldWrite::OutOfBounds;
    if (int32_t(platform::LoadLE32(xf.data() + descriptorOffset + kNameFieldSize)) != expectedType)
      return FieldWrite::RecordChanged;
  }
  std::memcpy(xf.data() + offset, bytes.data(), bytes.size());
  if (InjectedFailure("write", path) || platform::ReplaceFileAtomically(path, xf) != platform::FileReplaceResult::Ok)
    return FieldWrite::WriteFailed;
  return FieldWrite::Ok;
}

FieldWrite PatchSessionField(const std::string& folder, const ZQM_Experiment& e, size_t position, int32_t column,
                             const std::vector<uint8_t>& bytes) {
  if (position >= e.sessions.size()) return FieldWrite::NoEntry;
  const int64_t field = SessionFieldOffset(e, column);
  if (field < 0) return FieldWrite::NoEntry;
  // No separator is added, so `folder` must already end with a slash.
  const std::string xfPath = folder + e.name + ".tvxf", xiPath = folder + e.name + ".tvif";
  std::vector<uint8_t> xf, xi;
  std::vector<SessionIndexEntry> entries;
  if (platform::ReadWholeFile(xfPath, kMaxExperimentFileSize, xf) != platform::FileReadResult::Ok ||
      platform::ReadWholeFile(xiPath, kMaxExperimentFileSize, xi) != platform::FileReadResult::Ok ||
      ParseSessionIndex(xi, entries) != ExperimentFileStatus::Ok)
    return FieldWrite::Unreadable;
  // The reader kept the sessions of the valid entries in index order, so the
  // session's own entry is the position-th valid one.
  const int64_t recordSize = RecordSize(e);
  // Counts by the same tests as ParseSessionRecord: the record fits, its number matches and its
  // marker is 1. If the second of three entries fails them, position 1 means the third entry.
  size_t valid = 0;
  const SessionIndexEntry* own = nullptr;
  for (const SessionIndexEntry& en : entries) {
    if (en.position < 0 || uint64_t(en.position) + uint64_t(recordSize) > xf.size()) continue;
    const uint8_t* rec = xf.data() + en.position;
    if (int32_t(platform::LoadLE32(rec)) != en.number || platform::LoadLE16(rec + 4) != 1) continue;
    if (valid++ == position) {
      own = &en;
      break;
    }
  }
  if (!own) return FieldWrite::NoEntry;
  // The files may have changed since `e` was loaded, so the entry found must still carry the
  // number of the session in memory.
  if (own->number != e.sessions[position]->number) return FieldWrite::RecordChanged;
  // Bounds the patch by the record, not just the file, so it cannot spill into the following
  // record.
  if (uint64_t(field) + bytes.size() > uint64_t(recordSize)) return FieldWrite::OutOfBounds;
  std::memcpy(xf.data() + own->position + field, bytes.data(), bytes.size());
  if (InjectedFailure("write", xfPath) || platform::ReplaceFileAtomically(xfPath, xf) != platform::FileReplaceResult::Ok)
    return FieldWrite::WriteFailed;
  return FieldWrite::Ok;
}

bool ParseIntValue(const std::string& text, int32_t& out) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    // One above INT32_MAX is let through for the sake of -2147483648; the range test after the
    // sign refuses a positive 2147483648. Stopping here also keeps a long digit string from
    // overflowing v.
    if (v > int64_t(INT32_MAX) + 1) return false;
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  out = int32_t(v);
  return true;
}

float ParseFloatValue(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  float v = 0;
  const char* first = text.data() + i;
  // from_chars accepts neither leading blanks nor a plus sign, so both are skipped by hand.
  // Parsing stops at the first character that does not fit: "1.5cm" gives 1.5.
  if (i < text.size() && text[i] == '+') ++first;
  const auto r = std::from_chars(first, text.data() + text.size(), v, std::chars_format::general);
  return r.ec == std::errc() ? v : 0.0f;
}

}  // namespace expfiles
