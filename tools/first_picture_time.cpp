// Measures how long after its window a program shows its first live
// picture, from outside the program: it starts the program given on its
// command line (with the environment it is started with) and looks at the
// X screen every few milliseconds. The window counts as shown when the
// screen first differs from the empty screen over a tenth of its area; the
// first picture when the black of a video view that has no picture yet
// gives way to the camera's picture (a fifteenth of the screen that was
// black turns non-black). It prints both times, ends the program and exits
// 0, or 1 when either is not seen within the time limit.
//
//   first_picture_time [--limit-ms N] [--save FOLDER] program [arguments...]
//
// --save keeps the screens it judged by (window.png, picture.png).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <cstdio>

namespace {

// The screen, 1 pixel in 4 each way (enough to count areas).
QImage Grab() {
  QScreen* screen = QGuiApplication::primaryScreen();
  const QImage full = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
  return full.scaled(full.width() / 4, full.height() / 4, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

bool Black(QRgb p) { return qRed(p) < 8 && qGreen(p) < 8 && qBlue(p) < 8; }

// Pixels that differ from the same pixel of `other`.
qint64 Differing(const QImage& a, const QImage& other) {
  qint64 n = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* q = reinterpret_cast<const QRgb*>(other.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) n += p[x] != q[x];
  }
  return n;
}

// Pixels that were black in `before` and are not in `now`.
qint64 NoLongerBlack(const QImage& before, const QImage& now) {
  qint64 n = 0;
  for (int y = 0; y < now.height(); ++y) {
    const auto* p = reinterpret_cast<const QRgb*>(before.constScanLine(y));
    const auto* q = reinterpret_cast<const QRgb*>(now.constScanLine(y));
    for (int x = 0; x < now.width(); ++x) n += Black(p[x]) && !Black(q[x]);
  }
  return n;
}

qint64 BlackCount(const QImage& a) {
  qint64 n = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) n += Black(p[x]);
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  int limitMs = 60000;
  QString save;
  while (args.size() >= 2 && args[0].startsWith(QLatin1String("--"))) {
    if (args[0] == QLatin1String("--limit-ms")) limitMs = args[1].toInt();
    else if (args[0] == QLatin1String("--save")) save = args[1];
    args = args.mid(2);
  }
  if (args.isEmpty()) {
    std::fprintf(stderr, "usage: first_picture_time [--limit-ms N] [--save FOLDER] program [arguments...]\n");
    return 2;
  }
  QScreen* screen = QGuiApplication::primaryScreen();
  const QImage empty = Grab();
  const qint64 area = qint64(empty.width()) * empty.height();
  QProcess program;
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(args[0], args.mid(1));
  if (!program.waitForStarted(10000)) {
    std::fprintf(stderr, "first_picture_time: cannot start %s\n", qPrintable(args[0]));
    return 1;
  }
  QElapsedTimer clock;
  clock.start();
  qint64 windowMs = -1, pictureMs = -1;
  QImage atWindow;
  while (clock.elapsed() < limitMs && program.state() == QProcess::Running) {
    const QImage now = Grab();
    const qint64 at = clock.elapsed();
    if (windowMs < 0) {
      if (Differing(now, empty) > area / 10) {
        windowMs = at;
        atWindow = now;
        if (!save.isEmpty()) screen->grabWindow(0).save(save + QStringLiteral("/window.png"));
      }
    } else {
      // The black of the first look may still grow while the layout
      // settles: the darkest look so far is the one compared with.
      if (BlackCount(now) > BlackCount(atWindow)) atWindow = now;
      if (NoLongerBlack(atWindow, now) > area / 15) {
        pictureMs = at;
        if (!save.isEmpty()) screen->grabWindow(0).save(save + QStringLiteral("/picture.png"));
        break;
      }
    }
    QThread::msleep(20);
  }
  if (windowMs >= 0) std::printf("window after %lld ms\n", windowMs);
  if (pictureMs >= 0)
    std::printf("first picture after %lld ms, %lld ms after the window\n", pictureMs, pictureMs - windowMs);
  else
    std::printf("no picture within %d ms\n", limitMs);
  std::fflush(stdout);
  program.terminate();
  if (!program.waitForFinished(20000)) {
    program.kill();
    program.waitForFinished(5000);
  }
  return windowMs >= 0 && pictureMs >= 0 ? 0 : 1;
}
