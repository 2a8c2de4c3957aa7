// An X server of a test's own: a whole-program test whose windows must not
// meet other tests' windows (a screen of another size, X input from outside
// the program) starts one on a display nobody uses.
#pragma once

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QThread>

// An X server with one screen of the given size on a display nobody uses.
class OwnScreen {
 public:
  explicit OwnScreen(const QString& size) {
    for (int n = 140 + int(QCoreApplication::applicationPid() % 40); n < 400 && display_.isEmpty(); n += 7) {
      if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
          QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
        continue;
      server_.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"), QStringLiteral("0"),
                                             size + QStringLiteral("x24"), QStringLiteral("-nolisten"),
                                             QStringLiteral("tcp")});
      if (!server_.waitForStarted(5000)) return;
      for (int i = 0; i < 100 && server_.state() == QProcess::Running; ++i) {
        if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) {
          display_ = QStringLiteral(":%1").arg(n);
          break;
        }
        QThread::msleep(50);
      }
      if (display_.isEmpty()) {
        server_.kill();
        server_.waitForFinished(2000);
      }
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
