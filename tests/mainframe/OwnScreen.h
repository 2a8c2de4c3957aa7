// An X server of a test's own: a whole-program test whose windows must not
// meet other tests' windows (a screen of another size, X input from outside
// the program) starts one on a display nobody uses.
#pragma once

#include <QProcess>
#include <QString>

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
