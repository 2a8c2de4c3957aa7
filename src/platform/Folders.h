// The user's special folders, from QStandardPaths. Folder texts carry no
// trailing separator; the folder is created when it is missing.
#pragma once

#include <QString>

namespace platform {

// Roaming application data (the XDG data home, ~/.local/share).
QString RoamingAppDataFolder();
// The per-user runtime folder ($XDG_RUNTIME_DIR); single-instance locks live here.
QString RuntimeFolder();
// The temporary folder.
QString TempFolder();

// Creates folder (and its parents) when missing; true when it exists then.
bool EnsureFolder(const QString& folder);

}  // namespace platform
