// Whole-file reads under a size cap, and the one safe way the program
// replaces a file: the bytes go to name.tmp (created exclusively, never
// through a symlink), are flushed to disk, and only then is name.tmp renamed
// over the old file. A failure at any step removes name.tmp and leaves the
// old file byte-identical. Each step goes through FileSteps.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

enum class FileReplaceResult {
  Ok = 0,
  CreateFailed,  // name.tmp could not be created (folder missing, read-only, a symlink in the way),
                 // or the name is a device, a pipe or a socket
  WriteFailed,   // a write, the flush or the close failed
  RenameFailed,  // name.tmp could not replace the file
};

FileReplaceResult ReplaceFileAtomically(const std::string& path, const void* data, size_t size);
inline FileReplaceResult ReplaceFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
  return ReplaceFileAtomically(path, bytes.data(), bytes.size());
}

// Replaces `path` with a finished copy of itself: its first `keep` bytes,
// then `zeros` zero bytes, go to name.tmp (created exclusively, never through
// a symlink); `finish` completes name.tmp in place (false: it could not);
// name.tmp is flushed to disk and only then renamed over `path`. A failure at
// any step removes name.tmp and leaves `path` byte-identical (CreateFailed
// also when `path` cannot be read or holds fewer than `keep` bytes).
// `copied`, when given, hears of the bytes copied so far every mebibyte.
FileReplaceResult ReplaceWithFinishedCopy(const std::string& path, uint64_t keep, uint32_t zeros,
                                          const std::function<bool(const std::string& tmp)>& finish,
                                          const std::function<void(uint64_t copied)>& copied = nullptr);

enum class FileReadResult {
  Ok = 0,
  OpenFailed,  // missing, unreadable, or not a regular file
  TooLarge,    // larger than the cap
  ReadFailed,
};

// The whole file into bytes (emptied first); files larger than maxSize are refused.
FileReadResult ReadWholeFile(const std::string& path, int64_t maxSize, std::vector<uint8_t>& bytes);

}  // namespace platform
