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

const char* SettingsErrorText(SettingsError e) {
  switch (e) {
    case SettingsError::Ok: return "no error";
    case SettingsError::OpenFailed: return "the file cannot be opened or read";
    case SettingsError::WriteFailed: return "the file cannot be written";
    case SettingsError::RenameFailed: return "the written file cannot replace the old one";
    case SettingsError::BadHeader: return "not a settings file";
    case SettingsError::NotFirstChunk: return "the file does not begin with the common settings";
    case SettingsError::OldVersion: return "the settings file is of an old version";
    case SettingsError::TruncatedHeader: return "the file ends inside a chunk header";
    case SettingsError::TruncatedRecord: return "the file ends inside a record";
    case SettingsError::BadCount: return "a stored count does not fit the file";
    case SettingsError::UnknownTag: return "unknown section tag";
    case SettingsError::TooLarge: return "the file is too large";
    case SettingsError::BadRecord: return "a section record has the wrong size";
    case SettingsError::NotIndexed: return "the section is not in the index";
    case SettingsError::WrongFile: return "the index describes another file";
    case SettingsError::NoRewrite: return "the section cannot be rewritten in place";
    case SettingsError::SizeChanged: return "the section changed its size";
  }
  return "unknown error";
}
