// The main frame's tests need the toolkit's application (with the shared
// OpenGL surface format the video views use) and the message log before any
// test runs.
#include <QApplication>
#include <QDir>
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/ZorvLog.h"
#include "display/ZQD3DSurface.h"

int main(int argc, char** argv)
{
    static ZorvLog log;
    // CTest runs several of these programs at once: each keeps its profile,
    // configuration and scratch folders to itself.
    const QString own = QString::fromLocal8Bit(qgetenv("MORVEXA_TEST_SCRATCH")) +
                        QStringLiteral("/process-%1").arg(::getpid());
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "MORVEXA_TEST_SCRATCH"}) {
        const QString dir = own + QLatin1Char('/') + QLatin1String(var);
        QDir().mkpath(dir);
        qputenv(var, dir.toLocal8Bit());
    }
    ZQD3DSurface::PrepareApplication();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
