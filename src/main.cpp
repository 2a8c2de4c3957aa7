// Morvexa: starts the core services. The application object and its main
// frame take over here once they exist.
#include <QCoreApplication>

#include "app/CaptureLog.h"
#include "app/CrashHandler.h"
#include "app/ZorvLog.h"
#include "app/ZorvPaths.h"

static ZorvLog s_log;

int main(int argc, char** argv) {
  CrashHandlerSetup::SetupProcess();
  CrashHandlerSetup::SetupThread();
  QCoreApplication app(argc, argv);
  const ZorvPaths paths;
  const QString name = ZorvPaths::RemoveExtension(ZorvPaths::GetFileName(paths.GetModulePath()));
  g_CaptureLog.Open(ZorvPaths::GetConfigFolder(name));
  const CModuleVersionInfo version;
  ZQM_REPORT("C100", "Morvexa version %s Starting...", version.GetVersionText().toLatin1().constData());
  return 0;
}
