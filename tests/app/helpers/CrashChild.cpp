// A small program for the crash-handler tests: installs the handlers as the
// application does, then fails in the way its first argument names.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

#include "app/CrashHandler.h"
#include "app/ZorvPaths.h"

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
  // The application creates its configuration folder (and with it the
  // folder the dumps go to) early in the start-up.
  if (std::strcmp(argc > 2 ? argv[2] : "", "nofolder") != 0) ZorvPaths::GetConfigFolder(QStringLiteral("CrashChild"));
  CrashHandlerSetup::SetupProcess();
  CrashHandlerSetup::SetupThread();

  if (!std::strcmp(mode, "segv")) {
    volatile int* p = reinterpret_cast<volatile int*>(std::strtoul("16", nullptr, 10));
    *p = 1;
  } else if (!std::strcmp(mode, "abort")) {
    std::abort();
  } else if (!std::strcmp(mode, "throw")) {
    throw std::runtime_error("nobody catches this");
  } else if (!std::strcmp(mode, "overflow")) {
    g_sink = Recurse(0);
  } else if (!std::strcmp(mode, "alloc")) {
    const size_t huge = size_t(std::strtoull("4611686018427387904", nullptr, 10));  // 2^62 bytes
    char* p = new char[huge];
    g_sink = p[0];
  } else if (!std::strcmp(mode, "wait")) {
    std::puts("ready");
    std::fflush(stdout);
    for (;;) pause();
  }
  return 0;
}
