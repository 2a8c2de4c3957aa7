// The whole program as a user starts it (build/bin/morvexa as scripts/run
// starts it: a fresh home folder, the devices file in MORVEXA_DEVICES), on
// the demo's two cameras and on eight cameras at 30 fps: the processor time
// of the program's process (every thread, the software renderer's included)
// per second and per displayed camera frame while its video panes show the
// cameras, beside the same run with the video panes closed (the floor:
// capture, tracking and the overlays the engines draw).
//
// Each repetition starts the program, waits for its live pictures, lets it
// settle, measures with the panes shown, closes the video panes with their
// close buttons (as a user does), measures again and ends the program.
// Displayed camera frames are counted from the screen: each view's picture
// is looked at every 12 ms, and every change is one frame shown (a frame is
// shown for at least 33 ms at 30 fps).
//
// Needs an X display (xvfb-run): 1600 x 1000 for the demo, 1920 x 1080 for
// eight cameras, whose eight panes in one row are wider than 1600; xdotool,
// and the program and tools/screen_look built. Options before the benchmark's own:
//   --seconds=N         each measured phase (default 60)
//   --program-cores=L   run the program under `taskset -c L`
//   --save=FOLDER       keep the screens the close buttons were found on
//   --program=PATH      another build of the program (its tools are this
//                       build's)
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchCommon.h"

namespace {

struct Options {
  int seconds = 60;
  int settle = 10;
  QString programCores;
  QString save;
  QString program = QStringLiteral(MORVEXA_BIN_DIR "/morvexa");
};
Options g_options;

QString BinPath(const char* name) { return QStringLiteral(MORVEXA_BIN_DIR "/") + QLatin1String(name); }

// Runs a helper program and returns its standard output ("" when it failed).
QString Run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(30000)) {
    p.kill();
    p.waitForFinished();
    return QString();
  }
  return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// Morvexa as scripts/run starts it for a new user.
class Program {
 public:
  bool Start(const QString& devices) {
    if (!m_home.isValid()) return false;
    QDir(m_home.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(m_home.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "MORVEXA_DEVICES"})
      env.remove(QLatin1String(name));
    env.insert(QStringLiteral("HOME"), m_home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("MORVEXA_DEVICES"), devices);
    if (!env.contains(QStringLiteral("GOMP_SPINCOUNT"))) env.insert(QStringLiteral("GOMP_SPINCOUNT"), QStringLiteral("10000"));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    if (g_options.programCores.isEmpty())
      m_process.start(g_options.program, {});
    else
      m_process.start(QStringLiteral("taskset"), {QStringLiteral("-c"), g_options.programCores, g_options.program});
    return m_process.waitForStarted(10000);
  }
  ~Program() {
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.terminate();
    if (!m_process.waitForFinished(20000)) {
      m_process.kill();
      m_process.waitForFinished(5000);
    }
  }
  bool Running() const { return m_process.state() == QProcess::Running; }
  // Processor time of every thread of the process so far.
  double CpuSeconds() const {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(m_process.processId()));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    // Fields 14 and 15 of the line: user and system time in clock ticks.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
  }

 private:
  QTemporaryDir m_home{QDir::tempPath() + QStringLiteral("/morvexa-live-view.XXXXXX")};
  QProcess m_process;
};

// The live video pictures on the screen: the bright floors of the simulated
// cameras, in the frame's aspect, that change while they are looked at (a
// white table of the same shape does not).
std::vector<QRect> FindPictures() {
  std::vector<QRect> candidates;
  const QStringList lines = Run(BinPath("screen_look"), {QStringLiteral("pictures")}).split('\n', Qt::SkipEmptyParts);
  for (const QString& line : lines) {
    const QStringList v = line.split(' ', Qt::SkipEmptyParts);
    if (v.size() != 4) continue;
    const QRect r(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt());
    const double aspect = double(r.width()) / double(std::max(r.height(), 1));
    if (aspect > 1.25 && aspect < 1.42) candidates.push_back(r);
  }
  QScreen* screen = QGuiApplication::primaryScreen();
  std::vector<QImage> first;
  for (const QRect& r : candidates) first.push_back(screen->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage());
  std::vector<QRect> out;
  std::vector<bool> live(candidates.size(), false);
  for (int look = 0; look < 10; ++look) {
    QThread::msleep(100);
    for (size_t i = 0; i < candidates.size(); ++i)
      if (!live[i]) {
        const QRect& r = candidates[i];
        live[i] = screen->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage() != first[i];
      }
  }
  for (size_t i = 0; i < candidates.size(); ++i)
    if (live[i]) out.push_back(candidates[i]);
  return out;
}

std::optional<QPoint> FindText(const QString& text) {
  const QStringList lines = Run(BinPath("screen_look"), {QStringLiteral("text"), text, QStringLiteral("--min"),
                                                         QStringLiteral("0.99")})
                                .split('\n', Qt::SkipEmptyParts);
  if (lines.isEmpty()) return std::nullopt;
  const QStringList v = lines.front().split(' ', Qt::SkipEmptyParts);
  if (v.size() < 2) return std::nullopt;
  return QPoint(v[0].toInt(), v[1].toInt());
}

void Wait(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(10);
  }
}

// Closes the pane whose caption is `caption` with the close button at the
// right end of its title bar: the bar's colour, read above the caption's
// text, ends where the pane ends; the button sits just inside.
bool ClosePane(const QString& caption) {
  const std::optional<QPoint> at = FindText(caption);
  if (!at) return false;
  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  const int row = at->y() - 8;
  if (row < 0) return false;
  const QRgb bar = screen.pixel(at->x(), row);
  int end = at->x();
  while (end + 1 < screen.width() && (screen.pixel(end, row) == bar || screen.pixel(end + 1, row) == bar)) ++end;
  if (!g_options.save.isEmpty()) screen.save(g_options.save + QStringLiteral("/before-closing-") + caption + ".png");
  const QPoint button(end - 9, at->y());
  Run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(button.x()), QString::number(button.y()),
                                  QStringLiteral("click"), QStringLiteral("1")});
  // Away from the panes, so that no hover is painted.
  Run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("1590"), QStringLiteral("990")});
  for (int i = 0; i < 50; ++i) {
    Wait(100);
    if (!FindText(caption)) return true;
  }
  return false;
}

struct Phase {
  double cpu = 0, wall = 0;
  long frames = 0;
  // How often the views were looked at: below two looks a frame (60 a
  // second at 30 fps), changes are missed and `frames` counts too few.
  long looks = 0;
};

// `seconds` of the program's processor time; with views, their pictures
// looked at every 12 ms and their changes counted.
Phase Measure(const Program& program, int seconds, const std::vector<QRect>& views) {
  QScreen* screen = QGuiApplication::primaryScreen();
  std::vector<size_t> last(views.size(), 0);
  for (size_t i = 0; i < views.size(); ++i) {
    const QImage img = screen->grabWindow(0, views[i].x(), views[i].y(), views[i].width(), views[i].height()).toImage();
    last[i] = qHashBits(img.constBits(), size_t(img.sizeInBytes()));
  }
  Phase p;
  const double cpu0 = program.CpuSeconds();
  QElapsedTimer t;
  t.start();
  qint64 next = 0;
  while (t.elapsed() < qint64(seconds) * 1000) {
    for (size_t i = 0; i < views.size(); ++i) {
      const QImage img = screen->grabWindow(0, views[i].x(), views[i].y(), views[i].width(), views[i].height()).toImage();
      const size_t h = qHashBits(img.constBits(), size_t(img.sizeInBytes()));
      if (h != last[i]) ++p.frames;
      last[i] = h;
    }
    if (!views.empty()) ++p.looks;
    next += views.empty() ? 100 : 12;
    const qint64 rest = next - t.elapsed();
    if (rest > 0) QThread::msleep(ulong(rest));
    QCoreApplication::processEvents();
  }
  p.wall = double(t.nsecsElapsed()) * 1e-9;
  p.cpu = program.CpuSeconds() - cpu0;
  return p;
}

double Load() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

void BM_LiveView(benchmark::State& state, const char* devices, int cameras) {
  Phase shown, hidden;
  double loadStart = Load();
  for (auto _ : state) {
    Program program;
    if (!program.Start(QString::fromLatin1(devices))) {
      state.SkipWithError("the program did not start");
      return;
    }
    std::vector<QRect> views;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 120000 && program.Running() && int((views = FindPictures()).size()) < cameras) Wait(500);
    if (int(views.size()) != cameras) {
      if (!g_options.save.isEmpty())
        QGuiApplication::primaryScreen()->grabWindow(0).save(g_options.save + QStringLiteral("/no-pictures.png"));
      state.SkipWithError("the cameras' pictures did not show");
      return;
    }
    Run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("1590"), QStringLiteral("990")});
    Wait(g_options.settle * 1000);
    views = FindPictures();
    if (int(views.size()) != cameras) {
      state.SkipWithError("the cameras' pictures moved");
      return;
    }
    const Phase a = Measure(program, g_options.seconds, views);
    for (int i = cameras; i >= 1; --i)
      if (!ClosePane(QStringLiteral("Video %1").arg(i))) {
        state.SkipWithError("a video pane did not close");
        return;
      }
    Wait(g_options.settle * 1000 / 2);
    if (!FindPictures().empty()) {
      state.SkipWithError("a picture is still shown with the video panes closed");
      return;
    }
    const Phase b = Measure(program, g_options.seconds, {});
    if (!program.Running()) {
      state.SkipWithError("the program ended");
      return;
    }
    state.SetIterationTime(a.wall + b.wall);
    shown.cpu += a.cpu, shown.wall += a.wall, shown.frames += a.frames, shown.looks += a.looks;
    hidden.cpu += b.cpu, hidden.wall += b.wall;
  }
  const double cores = shown.cpu / shown.wall, floor = hidden.cpu / hidden.wall;
  const double framesPerSecond = double(shown.frames) / shown.wall;
  state.counters["cores"] = cores;
  state.counters["floor_cores"] = floor;
  state.counters["ratio"] = floor > 0 ? cores / floor : 0;
  state.counters["frames_per_s"] = framesPerSecond;
  state.counters["looks_per_s"] = double(shown.looks) / shown.wall;
  state.counters["ms_per_frame"] = framesPerSecond > 0 ? cores * 1e3 / framesPerSecond : 0;
  state.counters["display_ms_per_frame"] = framesPerSecond > 0 ? (cores - floor) * 1e3 / framesPerSecond : 0;
  state.counters["load_start"] = loadStart;
  state.counters["load_end"] = Load();
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--seconds=", 0) == 0)
      g_options.seconds = std::atoi(a.c_str() + 10);
    else if (a.rfind("--program-cores=", 0) == 0)
      g_options.programCores = QString::fromStdString(a.substr(16));
    else if (a.rfind("--program=", 0) == 0)
      g_options.program = QString::fromStdString(a.substr(10));
    else if (a.rfind("--save=", 0) == 0)
      g_options.save = QString::fromStdString(a.substr(7));
    else
      rest.push_back(argv[i]);
  }
  if (morvexa::bench::IsSmoke()) {
    g_options.seconds = 2;
    g_options.settle = 2;
  }
  int count = int(rest.size());
  benchmark::RegisterBenchmark("BM_LiveView/demo_2_cameras", BM_LiveView, MORVEXA_SOURCE_DIR "/scripts/demo-devices.ini", 2)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kSecond);
  // Eight cameras start for long: not in the smoke run.
  if (!morvexa::bench::IsSmoke())
    benchmark::RegisterBenchmark("BM_LiveView/eight_cameras", BM_LiveView, MORVEXA_SOURCE_DIR "/scripts/demo-eight-cameras.ini", 8)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
