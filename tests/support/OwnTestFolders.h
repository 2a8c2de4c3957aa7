// CTest runs several test programs of one folder at once, and the main frame
// writes its profile when it closes: each process keeps its profile,
// configuration and scratch folders to itself.
#pragma once
#include <QByteArray>
#include <QDir>
#include <QString>
#include <unistd.h>

inline void UseOwnTestFolders()
{
    const QString own = QString::fromLocal8Bit(qgetenv("MORVEXA_TEST_SCRATCH")) +
                        QStringLiteral("/process-%1").arg(::getpid());
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "MORVEXA_TEST_SCRATCH"}) {
        const QString dir = own + QLatin1Char('/') + QLatin1String(var);
        QDir().mkpath(dir);
        qputenv(var, dir.toLocal8Bit());
    }
}
