// OpenGL tests need the shared contexts and the default surface format set
// before the application object, as the program does.
#include <QApplication>
#include <gtest/gtest.h>

#include "app/ZorvLog.h"
#include "display/ZQD3DSurface.h"

int main(int argc, char** argv) {
  static ZorvLog log;
  ZQD3DSurface::PrepareApplication();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
