// Widget tests need the application object, the message log and folders of
// their own before any test runs.
#include <QApplication>
#include <gtest/gtest.h>

#include "app/ZorvLog.h"
#include "support/OwnTestFolders.h"

int main(int argc, char** argv) {
  static ZorvLog log;
  UseOwnTestFolders();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
