// The main frame's tests need the toolkit's application (with the shared
// OpenGL surface format the video views use) and the message log before any
// test runs.
#include <QApplication>
#include <gtest/gtest.h>

#include "app/ZorvLog.h"
#include "display/ZQD3DSurface.h"
#include "support/OwnTestFolders.h"

namespace {
// A run split into shares picks its tests before the environments are set up;
// from then on the share variables would only make a test that starts this
// program again for one of its tests run that test's share of one.
class ShareOfTheRunTold : public ::testing::Environment {
  void SetUp() override {
    qunsetenv("GTEST_TOTAL_SHARDS");
    qunsetenv("GTEST_SHARD_INDEX");
  }
};
}  // namespace

int main(int argc, char** argv)
{
    static ZorvLog log;
    UseOwnTestFolders();
    ZQD3DSurface::PrepareApplication();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ShareOfTheRunTold);
    return RUN_ALL_TESTS();
}
