// Morvexa: the global objects in their order, then the application object's
// start-up and event loop.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstring>

#include "app/CrashHandler.h"
#include "app/ZorvLog.h"
#include "app/ui/SarnelApp.h"

static ZorvLog s_log;

namespace {
// The program started again by a crashed one: only its message, then out.
int TellUserOfTheCrash(int argc, char** argv) {
  const QString text = CCrashHandler::CrashMessageText();
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("offscreen")) {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    return 0;
  }
  QApplication app(argc, argv);
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Morvexa"), text, QMessageBox::Ok);
  box.exec();
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], CCrashHandler::kMessageArgument) == 0) return TellUserOfTheCrash(argc, argv);
  // Builds the toolkit's application and installs the crash handlers.
  CSarnelApp app(argc, argv);
  CCrashHandler::TellUserThroughProgram();
  if (!app.InitInstance()) return 1;
  return app.Run();
}
