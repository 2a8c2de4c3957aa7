// Whole-file reads and safe whole-file writes for the settings files: a file
// is written as name.tmp, every write and the close are checked, and only
// then is it renamed over the old file, so a failed save leaves the old file
// as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/SettingsTarget.h"

// Larger settings files are refused; the program's own are a few kilobytes
// (a background image travels only in the block stream).
constexpr int64_t kMaxSettingsFileSize = 64ll << 20;

SettingsError ReadSettingsFileBytes(const std::string& path, std::vector<uint8_t>& bytes);
SettingsError WriteSettingsFileAtomically(const std::string& path, const void* data, size_t size);
inline SettingsError WriteSettingsFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
  return WriteSettingsFileAtomically(path, bytes.data(), bytes.size());
}
// The path as the index remembers it (absolute, normalised).
std::string CanonicalSettingsPath(const std::string& path);
