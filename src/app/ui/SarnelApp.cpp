#include "app/ui/SarnelApp.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QThread>
#include <clocale>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "app/CaptureLog.h"
#include "app/CrashHandler.h"
#include "app/ZorvLog.h"
#include "app/ZorvPaths.h"
#include "app/ZorvUtil.h"
#include "app/ui/RunMSInfo.h"
#include "display/ZQD3DSurface.h"
#include "engine/SourceEngineNeighbours.h"
#include "engine/SourceEngine.h"
#include "framelib/ZQMAboutDlg.h"
#include "mainframe/MainFrm.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "recording/SourceRecorder.h"

CSarnelApp* theApp = nullptr;
CMainFrame* g_pMainFrame = nullptr;

const char* const kAlreadyRunningMessage = "An instance of Morvexa is already running.\nOnly one instance of Morvexa can run.";

namespace {

int g_signalPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
  const char c = 1;
  // Only async-signal-safe work here: the event loop does the rest.
  [[maybe_unused]] ssize_t n = write(g_signalPipe[1], &c, 1);
}

int ShowQtMessageBox(const QString& text, const QString& caption, unsigned type) {
  // Worker threads (a file that turns out corrupted, a fatal failure) ask the
  // user-interface thread to show the box and wait for the answer there.
  QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() != app->thread()) {
    int result = platform::DefaultAnswer(type);
    QMetaObject::invokeMethod(
        app, [&] { result = ShowQtMessageBox(text, caption, type); }, Qt::BlockingQueuedConnection);
    return result;
  }
  QMessageBox box;
  box.setWindowTitle(caption);
  box.setText(text);
  switch (type & 0xF0) {
    case platform::MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case platform::MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case platform::MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case platform::MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
  }
  switch (type & 0xF) {
    case platform::MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case platform::MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case platform::MB_YESNOCANCEL:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
  }
  switch (box.exec()) {
    case QMessageBox::Yes: return platform::IDYES;
    case QMessageBox::No: return platform::IDNO;
    case QMessageBox::Cancel: return platform::IDCANCEL;
    default: return platform::IDOK;
  }
}

}  // namespace

int CheckProcessorWith(int cores, const platform::ProcessorFeatures& f) {
  if (cores < 2) return 1;
  if (!(f.mmx && f.sse && f.sse2 && f.sse3 && f.ssse3)) return 3;
  return 0;
}

int CheckProcessor() { return CheckProcessorWith(CountProcessorCores(), platform::GetProcessorFeatures()); }

QString ProcessorMessage(int result) {
  if (result == 1) return QStringLiteral("Morvexa requires minimum two Intel Core 2 Duo processors (or later) to run.");
  if (result == 2 || result == 3) return QStringLiteral("Morvexa can run only on Intel Core 2 Duo processors or later.");
  return QString();
}

CSarnelApp::CSarnelApp(int& argc, char** argv) {
  // A toolkit application built before (as by a test) is used as it is.
  if (!QCoreApplication::instance()) {
    // The video views and the 3-D view share one surface format and their
    // OpenGL objects; both must be set before the application object.
    ZQD3DSurface::PrepareApplication();
    m_pApp = std::make_unique<QApplication>(argc, argv);
  }
  // Numbers in files are written and read with a "." whatever the locale.
  std::setlocale(LC_NUMERIC, "C");
  QCoreApplication::setOrganizationName(QString::fromLatin1(platform::kProfileOrganization));
  QCoreApplication::setApplicationName(QString::fromLatin1(platform::kProfileApplication));
  // Message boxes show as dialogs, unless a hook is in place already.
  if (platform::MessageBoxHook old = platform::SetMessageBoxHook(ShowQtMessageBox)) platform::SetMessageBoxHook(old);
  // The about box's "System Report ..." button opens the report dialog.
  CZQMAboutDlg::SetSystemReportOpener([](QWidget* parent) {
    CRunMSInfo dlg(parent);
    dlg.exec();
  });
  CrashHandlerSetup::SetupProcess();
  CrashHandlerSetup::SetupThread();
  if (!theApp) theApp = this;
}

CSarnelApp::~CSarnelApp() {
  delete m_pMainWnd;
  g_pMainFrame = nullptr;
  m_pMainWnd = nullptr;
  if (g_signalPipe[0] >= 0) {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    delete m_pSignalNotifier;
    close(g_signalPipe[0]);
    close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
  }
  if (theApp == this) theApp = nullptr;
}

void CSarnelApp::InstallSignalHandlers() {
  if (g_signalPipe[0] >= 0 || pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  m_pSignalNotifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read);
  QObject::connect(m_pSignalNotifier, &QSocketNotifier::activated, QCoreApplication::instance(), [this] {
    char buf[16];
    while (read(g_signalPipe[0], buf, sizeof buf) > 0) {
    }
    CloseInOrder();
  });
  struct sigaction sa = {};
  sa.sa_handler = OnTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

void CSarnelApp::CloseInOrder() {
  if (m_pMainWnd) m_pMainWnd->close();
  QCoreApplication::quit();
}

bool CSarnelApp::InitInstance(int showCommand) {
  if (!m_instance.Acquire()) {
    platform::ShowMessageBox(QString::fromLatin1(kAlreadyRunningMessage), platform::MB_OK);
    return false;
  }
  const int cpu = CheckProcessor();
  if (cpu != 0) {
    platform::ShowMessageBox(ProcessorMessage(cpu), platform::MB_OK);
    return false;
  }
  // Only the one running instance opens (and so rotates) the capture log.
  g_CaptureLog.Open(ZorvPaths::GetProgramConfigFolder());
  ZQM_REPORT("C100", "Morvexa version %s Starting...", CModuleVersionInfo().GetVersionText().toLatin1().constData());
  LoadStdProfileSettings(kRecentFileCount);
  InstallSignalHandlers();
  // Every engine opened from now on records through its own recorder.
  SetSourceRecorderFactory(&MakeSourceRecorder);
  // Every source the main frame creates gets its engine.
  InstallSourceEngineFactory();

  auto* frame = new CMainFrame(CMainFrame::kResourceId);
  if (!frame->Create()) {
    delete frame;
    return false;
  }
  m_pMainWnd = frame;
  g_pMainFrame = frame;
  frame->SetCommandFallback(this);
  // The command line never opens a document.
  frame->ShowWithSavedPlacement(showCommand);
  frame->repaint();
  frame->DestroyActiveChild();
  // The first activation: sources, threads, status bar, layout, timers.
  frame->OnActivate();
  return true;
}

int CSarnelApp::Run() {
  return QApplication::exec();
}

void CSarnelApp::LoadStdProfileSettings(int count) {
  m_recentFiles.clear();
  for (int i = 1; i <= count; ++i) {
    const QString f = platform::GetProfileString(QStringLiteral("Recent File List"), QStringLiteral("File%1").arg(i));
    if (!f.isEmpty()) m_recentFiles.append(f);
  }
}

QString CSarnelApp::BuildDate() { return QString::fromLatin1(__DATE__); }

void CSarnelApp::OnAppAbout() {
  CZQMAboutDlg dlg(nullptr);
  dlg.SetBuildText(BuildDate());
  dlg.SetAgreementPath(m_pMainWnd ? m_pMainWnd->GetProgramFolder() : QString());
  dlg.exec();
}

void CSarnelApp::OnFileNew() {
  if (m_pMainWnd) m_pMainWnd->OpenDocumentWindow(QStringLiteral("Morvexa1"));
}

bool CSarnelApp::OnCommand(unsigned id) {
  switch (id) {
    case ZorvCmd::kAppAbout: OnAppAbout(); return true;
    case ZorvCmd::kFileNew: OnFileNew(); return true;
    default: return false;
  }
}
