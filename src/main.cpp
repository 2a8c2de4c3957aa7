// Morvexa: the global objects in their order, then the application object's
// start-up and event loop.
#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "app/ZorvPaths.h"
#include "app/ui/SarnelApp.h"

static ZorvLog s_log;

int main(int argc, char** argv) {
  // Builds the toolkit's application and installs the crash handlers.
  CSarnelApp app(argc, argv);
  const ZorvPaths paths;
  const QString name = ZorvPaths::RemoveExtension(ZorvPaths::GetFileName(paths.GetModulePath()));
  g_CaptureLog.Open(ZorvPaths::GetConfigFolder(name));
  const CModuleVersionInfo version;
  ZQM_REPORT("C100", "Morvexa version %s Starting...", version.GetVersionText().toLatin1().constData());
  if (!app.InitInstance()) return 1;
  return app.Run();
}
