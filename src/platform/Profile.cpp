/*
 * Keeps typed values in QSettings under section and key. Each call opens its own QSettings object;
 * writes go through Store, while reads fetch the raw QVariant first, so that a missing value can
 * be told from a stored one.
 */
#include "platform/Profile.h"

#include <QSettings>
#include <QVariant>

namespace platform {

namespace {
QString ProfileKey(const QString& section, const QString& key) {
  // Section "View" with key "Zoom" gives "View/Zoom"; an empty section puts the key at the top
  // level.
  return section.isEmpty() ? key : section + QLatin1Char('/') + key;
}
QSettings OpenProfile() {
  // QSettings can be neither copied nor moved, so this must stay a directly returned temporary,
  // built in the caller's variable.
  return QSettings(QString::fromLatin1(kProfileOrganization), QString::fromLatin1(kProfileApplication));
}
// Each write is synced at once, so the file holds it even if the program
// does not end normally, and the status tells whether it was written.
bool Store(const QString& section, const QString& key, const QVariant& value) {
  QSettings s = OpenProfile();
  s.setValue(ProfileKey(section, key), value);
  s.sync();
  return s.status() == QSettings::NoError;
}
}  // namespace

int GetProfileInt(const QString& section, const QString& key, int defaultValue) {
  QSettings s = OpenProfile();
  const QVariant v = s.value(ProfileKey(section, key));
  bool ok = false;
  // An invalid QVariant also leaves ok false, so a missing value and a non-numeric one share the
  // default.
  const int n = v.toInt(&ok);
  return ok ? n : defaultValue;
}

bool WriteProfileInt(const QString& section, const QString& key, int value) { return Store(section, key, value); }

QString GetProfileString(const QString& section, const QString& key, const QString& defaultValue) {
  QSettings s = OpenProfile();
  const QVariant v = s.value(ProfileKey(section, key));
  return v.isValid() ? v.toString() : defaultValue;
}

bool WriteProfileString(const QString& section, const QString& key, const QString& value) {
  return Store(section, key, value);
}

bool GetProfileBinary(const QString& section, const QString& key, QByteArray& data) {
  QSettings s = OpenProfile();
  const QVariant v = s.value(ProfileKey(section, key));
  data = v.isValid() ? v.toByteArray() : QByteArray();
  return v.isValid();
}

bool WriteProfileBinary(const QString& section, const QString& key, const QByteArray& data) {
  return Store(section, key, data);
}

bool RemoveProfileValue(const QString& section, const QString& key) {
  QSettings s = OpenProfile();
  // Removes keys nested below this one too; an absent key is no error.
  s.remove(ProfileKey(section, key));
  s.sync();
  return s.status() == QSettings::NoError;
}

QString ProfileFilePath() { return OpenProfile().fileName(); }

}  // namespace platform
