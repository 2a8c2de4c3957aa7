// Widget tests need the toolkit's application and the message log before
// any test runs.
#include <QApplication>
#include <gtest/gtest.h>

#include "FrameTestUtil.h"
#include "app/ZorvLog.h"
#include "display/ZQD3DSurface.h"

int main(int argc, char** argv) {
  static ZorvLog log;
  // The main frame's video views share one OpenGL surface format, set
  // before the application exists (as the program does).
  ZQD3DSurface::PrepareApplication();
  test::TestApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
