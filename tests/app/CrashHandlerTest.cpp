/*
 * Checks what a fatal failure leaves behind: the dump file, the exit code and the message to the
 * user. Such a failure ends the process, so RunChild starts a helper program with a word naming
 * the failure, waits for it, and collects its exit state, error output and dumps into a ChildRun.
 * The tests then compare that record with the texts expected for each failure. Only the test of
 * names and message text calls the handler in this process.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdlib>

#include "app/CrashHandler.h"

namespace {

// The exit code starts at -1, so a child that never ran does not pass for one that ended with 0 or
// 1.
struct ChildRun {
  QProcess::ExitStatus status = QProcess::NormalExit;
  int exitCode = -1;
  QString stderrText;
  QStringList dumps;  // file names in <data>/Zorvan
  QString firstDump;  // its content
};

// Runs the crash helper with its user folders in a fresh scratch folder.
ChildRun RunChild(const QStringList& args, bool terminate = false) {
  // The folder is deleted when this function returns, so the dump's text is copied into the result
  // and not just its name.
  QTemporaryDir home;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), home.path());
  env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(CRASH_CHILD_PATH), args);
  EXPECT_TRUE(p.waitForStarted(30000));
  if (terminate) {
    // Waits for the child's first output, so the request to end does not arrive while it is still
    // starting up.
    EXPECT_TRUE(p.waitForReadyRead(30000));
    p.terminate();
  }
  EXPECT_TRUE(p.waitForFinished(60000));
  ChildRun r;
  r.status = p.exitStatus();
  r.exitCode = p.exitCode();
  r.stderrText = QString::fromLocal8Bit(p.readAllStandardError());
  const QDir dumps(home.filePath(QStringLiteral("data/Zorvan")));
  r.dumps = dumps.entryList({QStringLiteral("*.dmp")}, QDir::Files);
  if (!r.dumps.isEmpty()) {
    QFile f(dumps.filePath(r.dumps.first()));
    if (f.open(QIODevice::ReadOnly)) r.firstDump = QString::fromLocal8Bit(f.readAll());
  }
  return r;
}

}  // namespace

TEST(CrashHandler, DumpBaseNames) {
  struct Case {
    const char* exe;
    const char* base;
  };
  // The ending .exe is cut from the seven characters of abc.exe but kept on the five of a.exe.
  // Names with other endings, or none, stay whole.
  const Case cases[] = {{"abc.exe", "abc"},   {"Morvexa.exe", "Morvexa"}, {"a.exe", "a.exe"},
                        {"morvexa", "morvexa"}, {"abcdef", "abcdef"},     {"x.tar.gz", "x.tar.gz"}};
  for (const Case& c : cases)
    EXPECT_EQ(CCrashHandler::DumpBaseName(QString::fromLatin1(c.exe)), QString::fromLatin1(c.base)) << c.exe;
  EXPECT_TRUE(CCrashHandler::CrashMessageText().startsWith(
      QStringLiteral("Morvexa program encountered an error and needs to close.\n\nError information is being saved to")));
}

namespace {

struct FatalCase {
  const char* mode;
  const char* signalLine;  // expected in the dump
  const char* detail;      // expected in the dump too
  bool messageBox;         // told the user first (only where that is safe)
};

// Runs one failure without the "tell" argument, so the child has no user-interface hook. The
// ASSERT below leaves only this helper, and the caller's loop goes on to its next case.
void ExpectDumpAndExitOne(const FatalCase& c) {
  SCOPED_TRACE(c.mode);
  const QRegularExpression name(QStringLiteral("^crash_child-\\d{4}-\\d{2}-\\d{2}-\\d{2}-\\d{2}-\\d{2}\\.dmp$"));
  const ChildRun r = RunChild({QString::fromLatin1(c.mode)});
  EXPECT_EQ(r.status, QProcess::NormalExit);
  EXPECT_EQ(r.exitCode, 1);
  ASSERT_EQ(r.dumps.size(), 1) << r.dumps.join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(name.match(r.dumps.first()).hasMatch()) << r.dumps.first().toStdString();
  // The name carries the local time of the failure.
  const QDateTime stamp = QDateTime::fromString(r.dumps.first().mid(12, 19), QStringLiteral("yyyy-MM-dd-hh-mm-ss"));
  // Two minutes leave room for a slow child between its failure and this check.
  EXPECT_LE(std::abs(stamp.secsTo(QDateTime::currentDateTime())), 120) << r.dumps.first().toStdString();
  EXPECT_TRUE(r.firstDump.contains(QLatin1String(c.signalLine))) << r.firstDump.toStdString();
  EXPECT_TRUE(r.firstDump.contains(QLatin1String(c.detail))) << r.firstDump.toStdString();
  EXPECT_TRUE(r.firstDump.contains(QStringLiteral("crash_child"))) << "back-trace names the program";
  // Without a user-interface hook the box text goes to standard error.
  EXPECT_EQ(r.stderrText.contains(QStringLiteral("Morvexa program encountered an error")), c.messageBox)
      << r.stderrText.toStdString();
}

}  // namespace

TEST(CrashHandler, FatalFailuresLeaveADumpAndExitWithOne) {
  // Only the uncaught exception is expected to print the box text here. The signal cases must
  // leave their dump without it, and a failure that is no signal is recorded as signal 0.
  const FatalCase cases[] = {
      {"segv", "Signal: 11 SIGSEGV", "Address: 0x0000000000000010", false},
      {"abort", "Signal: 6 SIGABRT", "Back-trace:", false},
      {"overflow", "Signal: 11 SIGSEGV", "Registers:", false},
      // The program's own threads overflow into the handler too.
      {"overflow-thread", "Signal: 11 SIGSEGV", "Registers:", false},
      {"overflow-timer", "Signal: 11 SIGSEGV", "Registers:", false},
      {"throw", "Signal: 0 none", "Reason: uncaught exception of type", true},
  };
  for (const FatalCase& c : cases) ExpectDumpAndExitOne(c);
}

// With the program's own message run installed, every fatal failure tells
// the user, after its dump is on disk, also on a worker thread while the
// interface thread cannot show a box.
TEST(CrashHandler, WithTheMessageRunEveryFatalFailureTellsTheUserAfterItsDump) {
  const struct {
    const char* mode;
    const char* signalLine;
  } cases[] = {{"segv", "Signal: 11 SIGSEGV"},
               {"abort", "Signal: 6 SIGABRT"},
               {"overflow", "Signal: 11 SIGSEGV"},
               {"overflow-thread", "Signal: 11 SIGSEGV"},
               {"throw", "Reason: uncaught exception of type"},
               {"throw-worker", "Reason: uncaught exception of type"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // "tell" makes the child install the message run, which is what makes the signal cases report
    // to the user too.
    const ChildRun r = RunChild({QString::fromLatin1(c.mode), QStringLiteral("tell")});
    EXPECT_EQ(r.status, QProcess::NormalExit);
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_EQ(r.dumps.size(), 1);
    EXPECT_TRUE(r.firstDump.contains(QLatin1String(c.signalLine))) << r.firstDump.toStdString();
    // Exactly one message: a failure must not be announced twice.
    EXPECT_EQ(r.stderrText.count(QStringLiteral("Morvexa program encountered an error")), 1) << r.stderrText.toStdString();
    // The child prints how many dumps existed when the message came; 1 shows that the dump was
    // written first.
    EXPECT_TRUE(r.stderrText.contains(QStringLiteral("Dumps written before the message: 1"))) << r.stderrText.toStdString();
  }
}

TEST(CrashHandler, AllocationFailureLeavesADumpAndExitsWithOne) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's operator new ends the process itself on a failed allocation; "
                  "the new-handler never runs";
#else
  ExpectDumpAndExitOne({"alloc", "Signal: 0 none", "Reason: memory allocation failed", true});
#endif
}

TEST(CrashHandler, NoDumpWithoutTheZorvanFolderButStillExitOne) {
  // Without the folder there is nowhere to put a dump, yet the failure must still end in exit code
  // 1 and not in a second crash.
  const ChildRun r = RunChild({QStringLiteral("segv"), QStringLiteral("nofolder")});
  EXPECT_EQ(r.status, QProcess::NormalExit);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.dumps.isEmpty());
}

TEST(CrashHandler, TerminationRequestIsNotACrash) {
  const ChildRun r = RunChild({QStringLiteral("wait")}, true);
  // QProcess reports a child ended by a signal as CrashExit, so here that value means the handler
  // left the termination request alone.
  EXPECT_EQ(r.status, QProcess::CrashExit);  // ended by SIGTERM, not by the handler
  EXPECT_TRUE(r.dumps.isEmpty());
}
