/*
 * Builds paths by plain concatenation, so a folder passed in must already end in a separator. A
 * refused name or number becomes an empty string, which the existence checks treat as a missing
 * file.
 */
#include "experiments/ExperimentPaths.h"

#include <QString>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "recording/RecordingFileNaming.h"

std::string JoinBareName(const std::string& folder, const std::string& name) {
  if (!IsBareFileName(QString::fromLatin1(name.data(), qsizetype(name.size())))) return std::string();
  return folder + name;
}

bool BareFileExists(const std::string& folder, const std::string& name) {
  const std::string path = JoinBareName(folder, name);
  // With an error code, exists returns false on failure instead of throwing.
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(path, ec);
}

bool ExistsUnreadable(const std::string& folder, const std::string& name) {
  if (!BareFileExists(folder, name)) return false;
  std::FILE* f = std::fopen(JoinBareName(folder, name).c_str(), "rb");
  if (!f) return true;
  std::fclose(f);
  return false;
}

// Number 3 gives "Overlays/3/" under the experiment folder, ready for JoinBareName.
std::string OverlayFolder(const std::string& experimentFolder, int32_t number) {
  if (number < 0) return std::string();
  return experimentFolder + "Overlays/" + std::to_string(number) + "/";
}
