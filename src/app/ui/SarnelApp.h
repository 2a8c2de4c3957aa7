// CSarnelApp: the application object. Building it builds the toolkit's
// application and installs the crash handlers; InitInstance makes sure only
// one instance runs, checks the processor, sets up the profile and creates,
// loads and shows the main frame. SIGINT and SIGTERM close the program in
// order, as closing the main window does.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "framelib/ZorvCommands.h"
#include "platform/SingleInstance.h"
#include "platform/SystemInfo.h"

class CMainFrame;
class QApplication;
class QSocketNotifier;

// 0 passes; 1 fewer than two cores; 3 a feature of MMX, SSE, SSE2, SSE3 or
// SSSE3 missing.
int CheckProcessor();
int CheckProcessorWith(int cores, const platform::ProcessorFeatures& features);
// The message shown for a processor result (empty for 0).
QString ProcessorMessage(int result);

extern const char* const kAlreadyRunningMessage;

class CSarnelApp : public CZorvCommandTarget {
 public:
  static constexpr int kRecentFileCount = 10;

  CSarnelApp(int& argc, char** argv);
  ~CSarnelApp() override;
  CSarnelApp(const CSarnelApp&) = delete;
  CSarnelApp& operator=(const CSarnelApp&) = delete;

  // The start-up sequence; false ends the program before the event loop.
  bool InitInstance(int showCommand = 5);
  // The event loop; its exit code.
  int Run();
  // Closes the main frame (storing its state) and ends the event loop.
  void CloseInOrder();

  void OnAppAbout();
  void OnFileNew();
  bool OnCommand(unsigned id) override;

  CMainFrame* GetMainWnd() const { return m_pMainWnd; }
  // The build date in the compiler's form ("Nov  4 2016").
  static QString BuildDate();

 private:
  void LoadStdProfileSettings(int count);
  void InstallSignalHandlers();

  std::unique_ptr<QApplication> m_pApp;
  platform::SingleInstance m_instance;
  CMainFrame* m_pMainWnd = nullptr;
  QStringList m_recentFiles;
  QSocketNotifier* m_pSignalNotifier = nullptr;
};

// The one application object and the main frame (null until loaded).
extern CSarnelApp* theApp;
extern CMainFrame* g_pMainFrame;
