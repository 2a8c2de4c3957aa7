/*
 * Translates the results of the platform layer's whole-file read and atomic replace into the
 * SettingsError codes of the settings loaders and savers, and brings paths into the one form in
 * which the index compares them.
 */
#include "settings/SettingsFileIo.h"

#include <filesystem>
#include <system_error>

#include "platform/AtomicFile.h"

SettingsError ReadSettingsFileBytes(const std::string& path, std::vector<uint8_t>& bytes) {
  switch (platform::ReadWholeFile(path, kMaxSettingsFileSize, bytes)) {
    case platform::FileReadResult::Ok: return SettingsError::Ok;
    case platform::FileReadResult::TooLarge: return SettingsError::TooLarge;
    default: return SettingsError::OpenFailed;
  }
}

SettingsError WriteSettingsFileAtomically(const std::string& path, const void* data, size_t size) {
  switch (platform::ReplaceFileAtomically(path, data, size)) {
    case platform::FileReplaceResult::Ok: return SettingsError::Ok;
    case platform::FileReplaceResult::CreateFailed: return SettingsError::OpenFailed;
    case platform::FileReplaceResult::WriteFailed: return SettingsError::WriteFailed;
    case platform::FileReplaceResult::RenameFailed: return SettingsError::RenameFailed;
  }
  return SettingsError::WriteFailed;
}

std::string CanonicalSettingsPath(const std::string& path) {
  std::error_code ec;
  // weakly_canonical needs only the leading part of the path to exist, so a file that has not been
  // saved yet gets its normalised form too.
  auto p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return ec ? path : p.string();
}

