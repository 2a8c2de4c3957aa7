/*
 * Turns Qt's standard locations into folder paths without a trailing slash and asks for each
 * folder to be created on the way; an empty location comes back empty.
 */
#include "platform/Folders.h"

#include <QDir>
#include <QStandardPaths>

namespace platform {

namespace {
QString Location(QStandardPaths::StandardLocation where) {
  QString p = QStandardPaths::writableLocation(where);
  if (p.isEmpty()) return p;
  while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
  EnsureFolder(p);
  return p;
}
}  // namespace

bool EnsureFolder(const QString& folder) {
  if (folder.isEmpty()) return false;
  // mkpath also succeeds on an existing folder, so repeated calls return true.
  return QDir().mkpath(folder);
}

QString RoamingAppDataFolder() { return Location(QStandardPaths::GenericDataLocation); }
QString RuntimeFolder() { return Location(QStandardPaths::RuntimeLocation); }
QString TempFolder() { return Location(QStandardPaths::TempLocation); }

}  // namespace platform
