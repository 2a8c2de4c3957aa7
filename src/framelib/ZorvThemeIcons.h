// The commands' images from the desktop's icon theme: each command id names
// a freedesktop icon (for example "media-record"), drawn at 16 x 16 and
// 24 x 24; where the theme has no image of that meaning (a source's views,
// a tracker mode) a badge with the source number or the mode's letter is
// drawn on a theme image.
#pragma once

#include <QIcon>
#include <QString>
#include <vector>

namespace zorvcmd {

// The theme the program's images come from: one folder of that name below
// one of QIcon::themeSearchPaths().
constexpr const char* kIconTheme = "breeze";

void RegisterThemeIcon(unsigned id, const QString& name, const QString& badge = QString());
// The theme's image of that name with the badge in its lower right corner;
// null when the theme lacks it.
QIcon ThemeIcon(const QString& name, const QString& badge = QString());
// Every command id that a registered menu or toolbar holds.
std::vector<unsigned> RegisteredCommandIds();

}  // namespace zorvcmd
