// The main frame's tests need the toolkit's application and the message log
// before any test runs.
#include <QApplication>
#include <gtest/gtest.h>

#include "app/ZorvLog.h"

int main(int argc, char** argv)
{
    static ZorvLog log;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
