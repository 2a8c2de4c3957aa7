// The main frame's tests need the toolkit's application (with the shared
// OpenGL surface format the video views use) and the message log before any
// test runs.
#include <QApplication>
#include <gtest/gtest.h>

#include "app/ZorvLog.h"
#include "display/ZQD3DSurface.h"
#include "support/OwnTestFolders.h"

int main(int argc, char** argv)
{
    static ZorvLog log;
    UseOwnTestFolders();
    ZQD3DSurface::PrepareApplication();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
