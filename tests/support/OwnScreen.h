// An X server of a test's own: a whole-program test whose windows must not
// meet other tests' windows (a screen of another size, X input from outside
// the program) starts one on a display nobody uses.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include "support/TestWaits.h"

// An X server with one screen of the given size on a display nobody uses.
class OwnScreen {
 public:
  // The server picks a free display itself and writes its number once it
  // listens: two test programs choosing a number at once could start
  // servers on the same one, and the loser then took the winner's display,
  // which went away with the winner's test.
  explicit OwnScreen(const QString& size) {
    server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                           QStringLiteral("0"), size + QStringLiteral("x24"), QStringLiteral("-nolisten"),
                                           QStringLiteral("tcp")});
    if (!server_.waitForStarted(5000)) return;
    for (int i = 0; i < 600 && server_.state() == QProcess::Running && !server_.canReadLine(); ++i)
      server_.waitForReadyRead(50);
    bool ok = false;
    const int n = server_.canReadLine() ? QString::fromLatin1(server_.readLine()).trimmed().toInt(&ok) : -1;
    if (ok && n >= 0 && server_.state() == QProcess::Running) {
      display_ = QStringLiteral(":%1").arg(n);
    } else {
      server_.kill();
      server_.waitForFinished(2000);
    }
  }
  ~OwnScreen() {
    if (server_.state() != QProcess::NotRunning) {
      server_.terminate();
      if (!server_.waitForFinished(5000)) server_.kill();
      server_.waitForFinished(2000);
    }
  }
  QString Display() const { return display_; }

 private:
  QProcess server_;
  QString display_;
};

// Set, to the screen's size, for the tests RunOnOwnScreen starts.
constexpr char kOwnScreenVariable[] = "MORVEXA_OWN_SCREEN";

// The size of the screen of its own a test runs on (empty when it runs on
// the test server's screen, which other tests' windows share).
inline QString OwnScreenSize() { return QString::fromLocal8Bit(qgetenv(kOwnScreenVariable)); }

// This test program's one test `test` run on a screen of its own of `size`:
// a test that looks at the screen then sees only its own windows. It must
// pass there, not be skipped.
inline void ExpectPassesOnOwnScreen(const QString& test, const QString& size = QStringLiteral("1920x1080")) {
  SCOPED_TRACE(size.toStdString());
  OwnScreen screen(size);
  ASSERT_FALSE(screen.Display().isEmpty()) << "no X server could be started";
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), screen.Display());
  env.insert(QString::fromLatin1(kOwnScreenVariable), size);
  env.remove(QStringLiteral("XAUTHORITY"));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test});
  ASSERT_TRUE(child.waitForStarted(10000));
  ASSERT_TRUE(child.waitForFinished(testsupport::ScaledWaitMs(240000)));
  const QByteArray out = child.readAll();
  EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}
