// The user's profile: what the program kept under the registry key
// "Zorvan Inc"\"Morvexa", here in QSettings("Zorvan Inc", "Morvexa") (an INI
// file in the user's config folder). Values are addressed by section and key.
#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

constexpr const char* kProfileOrganization = "Zorvan Inc";
constexpr const char* kProfileApplication = "Morvexa";

// defaultValue when the value is missing or not a number.
int GetProfileInt(const QString& section, const QString& key, int defaultValue);
bool WriteProfileInt(const QString& section, const QString& key, int value);
QString GetProfileString(const QString& section, const QString& key, const QString& defaultValue = QString());
bool WriteProfileString(const QString& section, const QString& key, const QString& value);
// False (data cleared) when the value is missing.
bool GetProfileBinary(const QString& section, const QString& key, QByteArray& data);
bool WriteProfileBinary(const QString& section, const QString& key, const QByteArray& data);
// Removes one value; true when it is gone.
bool RemoveProfileValue(const QString& section, const QString& key);

// The file the profile lives in.
QString ProfileFilePath();

}  // namespace platform
