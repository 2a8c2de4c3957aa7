// Morvexa: the global objects in their order, then the application object's
// start-up and event loop.
#include "app/ZorvLog.h"
#include "app/ui/SarnelApp.h"

static ZorvLog s_log;

int main(int argc, char** argv) {
  // Builds the toolkit's application and installs the crash handlers.
  CSarnelApp app(argc, argv);
  if (!app.InitInstance()) return 1;
  return app.Run();
}
