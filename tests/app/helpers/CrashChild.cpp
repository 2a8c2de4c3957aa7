// A small program for the crash-handler tests: installs the handlers as the
// application does, then fails in the way its first argument names.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

#include <QDir>
#include <chrono>
#include <thread>

#include "app/CrashHandler.h"
#include "app/ZorvPaths.h"
#include "platform/MessageBox.h"
#include "platform/PeriodicTimer.h"
#include "platform/Thread.h"

namespace {
volatile int g_sink = 0;

int Recurse(int depth) {
  volatile char frame[4096];
  if (depth < 0) return 0;  // never: the stack runs out first
  frame[0] = char(depth);
  frame[sizeof frame - 1] = char(depth);
  return Recurse(depth + 1) + frame[0] + frame[sizeof frame - 1];
}
}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  // Started again by a crashed run to tell the user: the message, and how
  // many dumps were there by then.
  if (!std::strcmp(mode, CCrashHandler::kMessageArgument)) {
    const QDir dumps(CCrashHandler::DumpFolder());
    std::fprintf(stderr, "%s\nDumps written before the message: %d\n",
                 CCrashHandler::CrashMessageText().toLocal8Bit().constData(),
                 int(dumps.entryList({QStringLiteral("*.dmp")}, QDir::Files).size()));
    return 0;
  }
  // The application creates its configuration folder (and with it the
  // folder the dumps go to) early in the start-up.
  if (std::strcmp(argc > 2 ? argv[2] : "", "nofolder") != 0) ZorvPaths::GetConfigFolder(QStringLiteral("CrashChild"));
  CrashHandlerSetup::SetupProcess();
  CrashHandlerSetup::SetupThread();
  if (std::strcmp(argc > 2 ? argv[2] : "", "tell") == 0) CCrashHandler::TellUserThroughProgram();

  if (!std::strcmp(mode, "segv")) {
    volatile int* p = reinterpret_cast<volatile int*>(std::strtoul("16", nullptr, 10));
    *p = 1;
  } else if (!std::strcmp(mode, "abort")) {
    std::abort();
  } else if (!std::strcmp(mode, "throw")) {
    throw std::runtime_error("nobody catches this");
  } else if (!std::strcmp(mode, "overflow")) {
    g_sink = Recurse(0);
  } else if (!std::strcmp(mode, "overflow-thread")) {
    // On a thread the program starts, as its workers are.
    platform::NamedThread worker;
    worker.Start("Overflow", [](platform::NamedThread&) { g_sink = Recurse(0); });
    worker.Join();
  } else if (!std::strcmp(mode, "overflow-timer")) {
    platform::PeriodicTimer timer;
    timer.Start("OverflowTick", std::chrono::milliseconds(1), [] { g_sink = Recurse(0); });
    for (;;) pause();
  } else if (!std::strcmp(mode, "alloc")) {
    const size_t huge = size_t(std::strtoull("4611686018427387904", nullptr, 10));  // 2^62 bytes
    char* p = new char[huge];
    g_sink = p[0];
  } else if (!std::strcmp(mode, "throw-worker")) {
    // The interface thread is busy for good: a box asked of it never shows.
    platform::SetMessageBoxHook([](const QString&, const QString&, unsigned) {
      for (;;) pause();
      return 0;
    });
    std::thread([] { throw std::runtime_error("nobody catches this either"); }).join();
  } else if (!std::strcmp(mode, "wait")) {
    std::puts("ready");
    std::fflush(stdout);
    for (;;) pause();
  }
  return 0;
}
