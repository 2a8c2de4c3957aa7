// Names read from experiment files join a folder only as bare file names;
// anything else (a separator, "..", a control character, an empty name)
// counts as missing.
#pragma once

#include <cstdint>
#include <string>

// folder + name, or empty when the name is not a bare file name.
std::string JoinBareName(const std::string& folder, const std::string& name);
// The joined file exists (a missing or non-bare name does not).
bool BareFileExists(const std::string& folder, const std::string& name);
// The joined file exists but cannot be opened for reading.
bool ExistsUnreadable(const std::string& folder, const std::string& name);
// The folder of overlay `number` under the experiment folder; empty for a
// negative number.
std::string OverlayFolder(const std::string& experimentFolder, int32_t number);
