// The crash handler: every fatal failure of the process ends the same way,
// with a dump file in the user's application-data folder
// ("<data>/Zorvan/<program>-YYYY-MM-DD-hh-mm-ss.dmp": signal, faulting
// address, registers, back-trace) and exit code 1. Fatal signals are handled
// on an alternate stack and write the dump with async-signal-safe calls only;
// a call of terminate and a failed allocation first tell the user through a
// message box. SIGINT and SIGTERM are an orderly close and are not handled
// here.
#pragma once

#include <QString>

class CCrashHandler {
 public:
  virtual ~CCrashHandler() = default;

  // The allocation-failure handler and SIGABRT; computes the dump folder and
  // the program's base name once, so the handlers need not.
  static void InstallProcessHandlers();
  // The terminate handler and the SIGFPE, SIGILL, SIGSEGV and SIGBUS
  // handlers, with an alternate signal stack for the calling thread (so a
  // stack overflow still writes its dump there).
  static void InstallThreadHandlers();

  // The dump's base name of an executable file name: a name longer than 5
  // characters loses its extension when the last 4 characters are one
  // (".exe"); other names stay whole.
  static QString DumpBaseName(const QString& executableFileName);
  // The folder the dumps go to (the Zorvan folder of the roaming
  // application data); it is created by ZorvPaths::GetConfigFolder, not here.
  static QString DumpFolder();
  // The text of the message box that tells the user.
  static QString CrashMessageText();
  // Once installed, every fatal failure tells the user after its dump is
  // written by starting this program again with kMessageArgument alone
  // (a signal handler cannot show a window, and a failing worker thread
  // must not wait for the interface thread); the crashed process ends when
  // that one has. Without it a signal ends without a message and a call of
  // terminate shows the box in this process first.
  static void TellUserThroughProgram();
  static constexpr const char* kMessageArgument = "--crash-message";

  CCrashHandler() = delete;
};

class CrashHandlerSetup {
 public:
  virtual ~CrashHandlerSetup() = default;
  static void SetupProcess() { CCrashHandler::InstallProcessHandlers(); }
  static void SetupThread() { CCrashHandler::InstallThreadHandlers(); }
  CrashHandlerSetup() = delete;
};
