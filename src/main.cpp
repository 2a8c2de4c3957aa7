// Morvexa: starts the core services. The application object and its main
// frame take over here once they exist.
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include "app/CaptureLog.h"
#include "app/ZorvLog.h"

static ZorvLog s_log;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ZQM_REPORT("C100", "Morvexa %s started", MORVEXA_VERSION_TEXT);
  return 0;
}
