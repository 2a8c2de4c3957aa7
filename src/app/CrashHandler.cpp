#include "app/CrashHandler.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <exception>
#include <new>

#include "platform/Folders.h"
#include "platform/MessageBox.h"
#include "platform/SignalStack.h"

namespace {

constexpr const char* kSupportMailAddress = "support@zorvan.com";
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// Computed at install time: a handler may not allocate, read the
// environment or take locks.
char g_dumpFolder[PATH_MAX];
char g_baseName[NAME_MAX + 1];
char g_executable[PATH_MAX];
// The program that tells the user (empty: none).
char g_messageProgram[PATH_MAX];
std::atomic<long> g_utcOffsetSeconds{0};
std::atomic<pid_t> g_crashingThread{0};

// ---- async-signal-safe text building into a fixed buffer ----

struct Text {
  char buf[8192];
  size_t len = 0;
  void Add(const char* s) {
    while (s && *s && len + 1 < sizeof buf) buf[len++] = *s++;
    buf[len] = '\0';
  }
  void AddChar(char c) {
    if (len + 1 < sizeof buf) buf[len++] = c;
    buf[len] = '\0';
  }
  void AddDec(long long v, int minDigits = 1) {
    char tmp[24];
    int n = 0;
    unsigned long long u = v < 0 ? 0ull - (unsigned long long)v : (unsigned long long)v;
    do {
      tmp[n++] = char('0' + u % 10);
      u /= 10;
    } while (u && n < 22);
    while (n < minDigits && n < 22) tmp[n++] = '0';
    if (v < 0) AddChar('-');
    while (n) AddChar(tmp[--n]);
  }
  void AddHex(unsigned long long v) {
    static const char digits[] = "0123456789abcdef";
    Add("0x");
    for (int shift = 60; shift >= 0; shift -= 4) AddChar(digits[(v >> shift) & 0xF]);
  }
};

void WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w <= 0) return;
    p += w;
    n -= size_t(w);
  }
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "none";
  }
}

// Broken-down civil time of a count of seconds since 1970 (no library call:
// localtime takes a lock).
struct CivilTime {
  long long year;
  int month, day, hour, minute, second;
};
CivilTime ToCivil(long long secs) {
  long long days = secs / 86400;
  long long rem = secs % 86400;
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long doe = days - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  CivilTime t;
  t.day = int(doy - (153 * mp + 2) / 5 + 1);
  t.month = int(mp < 10 ? mp + 3 : mp - 9);
  t.year = yoe + era * 400 + (t.month <= 2 ? 1 : 0);
  t.hour = int(rem / 3600);
  t.minute = int(rem / 60 % 60);
  t.second = int(rem % 60);
  return t;
}

// "YYYY<d>MM<d>DD<m>hh<t>mm<t>ss"
void AddDateTime(Text& t, const CivilTime& lt, char dateSep, char middle, char timeSep) {
  t.AddDec(lt.year, 4);
  t.AddChar(dateSep);
  t.AddDec(lt.month, 2);
  t.AddChar(dateSep);
  t.AddDec(lt.day, 2);
  t.AddChar(middle);
  t.AddDec(lt.hour, 2);
  t.AddChar(timeSep);
  t.AddDec(lt.minute, 2);
  t.AddChar(timeSep);
  t.AddDec(lt.second, 2);
}

void AddRegisters(Text& t, const ucontext_t* uc) {
  if (!uc) return;
  t.Add("Registers:\n");
#if defined(__x86_64__)
  static const struct {
    const char* name;
    int index;
  } regs[] = {{"RIP", REG_RIP}, {"RSP", REG_RSP}, {"RBP", REG_RBP}, {"RAX", REG_RAX}, {"RBX", REG_RBX},
              {"RCX", REG_RCX}, {"RDX", REG_RDX}, {"RSI", REG_RSI}, {"RDI", REG_RDI}, {"R8", REG_R8},
              {"R9", REG_R9},   {"R10", REG_R10}, {"R11", REG_R11}, {"R12", REG_R12}, {"R13", REG_R13},
              {"R14", REG_R14}, {"R15", REG_R15}, {"EFL", REG_EFL}, {"ERR", REG_ERR}, {"TRAPNO", REG_TRAPNO}};
  for (const auto& r : regs) {
    t.Add("  ");
    t.Add(r.name);
    t.Add(" = ");
    t.AddHex((unsigned long long)uc->uc_mcontext.gregs[r.index]);
    t.AddChar('\n');
  }
#elif defined(__aarch64__)
  for (int i = 0; i < 31; ++i) {
    t.Add("  X");
    t.AddDec(i);
    t.Add(" = ");
    t.AddHex(uc->uc_mcontext.regs[i]);
    t.AddChar('\n');
  }
  t.Add("  SP = ");
  t.AddHex(uc->uc_mcontext.sp);
  t.Add("\n  PC = ");
  t.AddHex(uc->uc_mcontext.pc);
  t.AddChar('\n');
#else
  t.Add("  (not available on this processor)\n");
#endif
}

// Writes the dump file; async-signal-safe. reason may be null.
void WriteDump(int sig, const siginfo_t* info, const ucontext_t* uc, const char* reason) {
  if (!g_dumpFolder[0]) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const CivilTime lt = ToCivil((long long)now.tv_sec + g_utcOffsetSeconds.load());

  Text path;
  path.Add(g_dumpFolder);
  path.AddChar('/');
  path.Add(g_baseName);
  path.AddChar('-');
  AddDateTime(path, lt, '-', '-', '-');
  path.Add(".dmp");
  if (path.len >= PATH_MAX) return;
  // The folder is not created here (see ZorvPaths::GetConfigFolder); without
  // it there is no dump.
  const int fd = open(path.buf, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;

  Text t;
  t.Add("Morvexa crash dump\nProgram: ");
  t.Add(g_executable);
  t.Add("\nProcess: ");
  t.AddDec(getpid());
  t.Add("\nThread: ");
  t.AddDec(long(syscall(SYS_gettid)));
  t.Add("\nTime: ");
  AddDateTime(t, lt, '-', ' ', ':');
  t.Add("\nSignal: ");
  t.AddDec(sig);
  t.AddChar(' ');
  t.Add(SignalName(sig));
  t.AddChar('\n');
  if (info) {
    t.Add("Signal code: ");
    t.AddDec(info->si_code);
    t.Add("\nAddress: ");
    t.AddHex((unsigned long long)(uintptr_t)info->si_addr);
    t.AddChar('\n');
  }
  if (reason) {
    t.Add("Reason: ");
    t.Add(reason);
    t.AddChar('\n');
  }
  AddRegisters(t, uc);
  t.Add("Back-trace:\n");
  WriteAll(fd, t.buf, t.len);
  void* frames[128];
  const int n = backtrace(frames, 128);
  backtrace_symbols_fd(frames, n, fd);
  close(fd);
}

// Only the first failing thread writes a dump; another one that fails
// meanwhile waits for the process to end, and a failure inside the handler
// ends the process at once.
bool EnterCrash() {
  const pid_t self = pid_t(syscall(SYS_gettid));
  pid_t expected = 0;
  if (g_crashingThread.compare_exchange_strong(expected, self)) return true;
  if (expected == self) _exit(1);
  for (;;) pause();
}

// Starts the message program and waits until the user has read it;
// async-signal-safe (fork, execve, waitpid).
void TellUser() {
  if (!g_messageProgram[0]) return;
  const pid_t child = fork();
  if (child == 0) {
    char* const argv[] = {g_messageProgram, const_cast<char*>(CCrashHandler::kMessageArgument), nullptr};
    execve(g_messageProgram, argv, environ);
    _exit(127);
  }
  if (child < 0) return;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

void OnFatalSignal(int sig, siginfo_t* info, void* context) {
  EnterCrash();
  WriteDump(sig, info, static_cast<const ucontext_t*>(context), nullptr);
  TellUser();
  _exit(1);
}

// Terminate and allocation failure are not signals. With a message program
// the dump comes first and the message after it, from that program; without
// one the box is shown here first.
[[noreturn]] void FailWithMessage(const char* reason) {
  if (!g_messageProgram[0]) platform::ShowMessageBox(CCrashHandler::CrashMessageText(), platform::MB_OK);
  ucontext_t uc;
  const bool haveContext = getcontext(&uc) == 0;
  WriteDump(0, nullptr, haveContext ? &uc : nullptr, reason);
  TellUser();
  _exit(1);
}

void OnTerminate() {
  EnterCrash();
  static char reason[512];
  std::strcpy(reason, "terminate called");
  if (std::type_info* type = abi::__cxa_current_exception_type()) {
    std::strcpy(reason, "uncaught exception of type ");
    std::strncat(reason, type->name(), sizeof reason - std::strlen(reason) - 1);
  }
  FailWithMessage(reason);
}

void OnAllocationFailure() {
  EnterCrash();
  FailWithMessage("memory allocation failed");
}

void InstallSignal(int sig) {
  struct sigaction sa{};
  sa.sa_sigaction = OnFatalSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

void CopyText(char* dst, size_t size, const QByteArray& src) {
  const size_t n = std::min(size - 1, size_t(src.size()));
  std::memcpy(dst, src.constData(), n);
  dst[n] = '\0';
}

}  // namespace

QString CCrashHandler::DumpBaseName(const QString& executableFileName) {
  if (executableFileName.size() > 5 && executableFileName.at(executableFileName.size() - 4) == QLatin1Char('.'))
    return executableFileName.left(executableFileName.size() - 4);
  return executableFileName;
}

QString CCrashHandler::DumpFolder() { return platform::RoamingAppDataFolder() + QStringLiteral("/Zorvan"); }

QString CCrashHandler::CrashMessageText() {
  return QStringLiteral(
             "Morvexa program encountered an error and needs to close.\n\nError information is being saved to\n\n"
             "%1/Zorvan.\n\nPlease report the problem to Zorvan technical support: %2.")
      .arg(platform::RoamingAppDataFolder(), QString::fromLatin1(kSupportMailAddress));
}

void CCrashHandler::InstallProcessHandlers() {
  QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
  CopyText(g_executable, sizeof g_executable, QFile::encodeName(exe));
  CopyText(g_baseName, sizeof g_baseName, QFile::encodeName(DumpBaseName(QFileInfo(exe).fileName())));
  CopyText(g_dumpFolder, sizeof g_dumpFolder, QFile::encodeName(DumpFolder()));
  // The local time of a dump comes from this offset; localtime cannot be
  // called in a signal handler. A change of daylight saving time after the
  // start shifts the dump's name by that hour.
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  g_utcOffsetSeconds.store(tm.tm_gmtoff);
  // The first back-trace loads the unwinder; do it now, not in a handler.
  void* frames[4];
  backtrace(frames, 4);

  std::set_new_handler(OnAllocationFailure);
  InstallSignal(SIGABRT);
}

void CCrashHandler::TellUserThroughProgram() {
  CopyText(g_messageProgram, sizeof g_messageProgram,
           QFile::encodeName(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()));
}

void CCrashHandler::InstallThreadHandlers() {
  // The handler's own stack for this thread; the program's other threads
  // take theirs when they start (platform/SignalStack.h).
  platform::EnsureThreadSignalStack();
  std::set_terminate(OnTerminate);
  for (int sig : kFatalSignals) InstallSignal(sig);
}
