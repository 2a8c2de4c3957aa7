#include "sync/SyncSetup.h"

#include <QString>

#include "platform/Profile.h"

SyncSetup ReadSyncSetup()
{
    SyncSetup s;
    const QString control =
        platform::GetProfileString(QStringLiteral("Config"), QStringLiteral("Recording Control"), QStringLiteral("Linked"));
    s.control = control.compare(QLatin1String("Standalone"), Qt::CaseInsensitive) == 0 ? RecordingControl::Standalone
                                                                                         : RecordingControl::Linked;
    const int mode = platform::GetProfileInt(QStringLiteral("Config"), QStringLiteral("IO Card Mode"), 0);
    s.ioCardMode = mode >= 0 && mode <= 3 ? mode : 3;
    return s;
}
