#include "settings/SettingsFileIo.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/ByteCodec.h"

SettingsError ReadSettingsFileBytes(const std::string& path, std::vector<uint8_t>& bytes) {
  bytes.clear();
  platform::FileByteReader f;
  if (!f.Open(path)) return SettingsError::OpenFailed;
  if (f.Size() > kMaxSettingsFileSize) return SettingsError::TooLarge;
  bytes.resize(size_t(f.Size()));
  if (!bytes.empty() && !f.ReadBytes(bytes.data(), bytes.size())) {
    bytes.clear();
    return SettingsError::OpenFailed;
  }
  return SettingsError::Ok;
}

SettingsError WriteSettingsFileAtomically(const std::string& path, const void* data, size_t size) {
  const std::string tmp = path + ".tmp";
  platform::FileByteWriter w;
  if (!w.Create(tmp)) return SettingsError::OpenFailed;
  const bool written = size == 0 || w.WriteBytes(data, size);
  const bool closed = w.Close();
  if (!written || !closed) {
    std::remove(tmp.c_str());
    return SettingsError::WriteFailed;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::remove(tmp.c_str());
    return SettingsError::RenameFailed;
  }
  return SettingsError::Ok;
}

std::string CanonicalSettingsPath(const std::string& path) {
  std::error_code ec;
  auto p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return ec ? path : p.string();
}

