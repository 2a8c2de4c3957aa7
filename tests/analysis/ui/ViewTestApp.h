// The toolkit's application of the result views' tests (made once, before
// any fixture's core application).
#pragma once

#include <QApplication>

inline QApplication* ViewTestApp() {
  static int argc = 1;
  static char name[] = "test_analysis_ui";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}
