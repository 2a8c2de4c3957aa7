// The built program itself, started as scripts/run starts it for a new user
// (a fresh home folder, the demo devices) and driven from outside with X
// input: Help > User Manual opens the manual the build made, and what the
// program keeps of a run (its capture log, its layout) lands in the one
// configuration folder the README names.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "support/OwnScreen.h"

namespace {

bool Eventually(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QThread::msleep(100);
  }
  return true;
}

// xdotool on the display of the program's own screen.
QString Xdotool(const QString& display, const QStringList& args) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display);
  p.setProcessEnvironment(env);
  p.start(QStringLiteral("xdotool"), args);
  if (!p.waitForFinished(20000)) return QString();
  return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

class ProgramRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
      GTEST_SKIP() << "xdotool (scripts/setup installs it) is missing";
    ASSERT_TRUE(home.isValid());
    // A screen of its own: the keys go to the program, not to the windows
    // of tests running beside it.
    screen = std::make_unique<OwnScreen>(QStringLiteral("1600x1000"));
    ASSERT_FALSE(screen->Display().isEmpty()) << "no X server could be started";
    QDir(home.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(home.path() + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The desktop's opener of files, standing in for the PDF reader: it
    // writes down what it was asked to open.
    QDir(home.path()).mkpath(QStringLiteral("bin"));
    opener = home.path() + QStringLiteral("/bin/xdg-open");
    opened = home.path() + QStringLiteral("/opened.txt");
    QFile script(opener);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(opened).toLocal8Bit());
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // As scripts/run starts it: a fresh home, the demo devices.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "MORVEXA_ZORV_SERVER",
                            "QT_QPA_PLATFORM"})
      env.remove(QLatin1String(var));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("DISPLAY"), screen->Display());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/run"));
    env.insert(QStringLiteral("MORVEXA_DEVICES"), QStringLiteral(MORVEXA_DEMO_DEVICES));
    env.insert(QStringLiteral("GOMP_SPINCOUNT"), QStringLiteral("10000"));
    env.insert(QStringLiteral("PATH"), home.path() + QStringLiteral("/bin:") + env.value(QStringLiteral("PATH")));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
  }
  void TearDown() override {
    if (program.state() != QProcess::NotRunning) {
      program.kill();
      program.waitForFinished(10000);
    }
    screen.reset();
  }
  QString Zorvan() const { return home.path() + QStringLiteral("/.local/share/Zorvan/"); }
  // The program's main window, once shown and its cameras started.
  QString StartAndWaitForTheWindow() {
    program.start(QStringLiteral(MORVEXA_EXECUTABLE), {});
    if (!program.waitForStarted(10000)) return QString();
    QString window;
    Eventually(
        [&] {
          window = Xdotool(screen->Display(),
                       {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                        QStringLiteral("^Morvexa with Tracking")})
                       .section(QLatin1Char('\n'), 0, 0);
          return !window.isEmpty() || program.state() == QProcess::NotRunning;
        },
        60000);
    // The camera initialisation has ended when the capture log says so.
    Eventually(
        [&] {
          QFile log(Zorvan() + QStringLiteral("Config_Morvexa/ZQMCaptureLog1.txt"));
          return log.open(QIODevice::ReadOnly) && log.readAll().count("C110") >= 2;
        },
        60000);
    QThread::msleep(1000);
    return window;
  }
  // Help > User Manual chosen with the keyboard in the program's window.
  void ChooseUserManual(const QString& window) {
  Xdotool(screen->Display(), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
  Xdotool(screen->Display(), {QStringLiteral("key"), QStringLiteral("--window"), window, QStringLiteral("alt+h")});
  QThread::msleep(500);
  Xdotool(screen->Display(), {QStringLiteral("key"), QStringLiteral("m")});
  }
  // Ends the program as the desktop does at log-out (it closes in order).
  bool Close() {
    ::kill(pid_t(program.processId()), SIGTERM);
    return program.waitForFinished(60000) && program.exitStatus() == QProcess::NormalExit;
  }

  std::unique_ptr<OwnScreen> screen;
  QTemporaryDir home;
  QString opener, opened;
  QProcess program;
};

}  // namespace

// Help > User Manual, chosen with the keyboard, opens the manual the build
// made beside the program's folder; nothing says it cannot be found.
TEST_F(ProgramRun, TheUserManualCommandOpensTheBuiltManual) {
  const QString manual = QFileInfo(QFileInfo(QStringLiteral(MORVEXA_EXECUTABLE)).absolutePath()).absolutePath() +
                         QStringLiteral("/Manual/MorvexaV4Manual.pdf");
  QFile pdf(manual);
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << manual.toStdString();
  const QByteArray bytes = pdf.readAll();
  EXPECT_TRUE(bytes.startsWith("%PDF-"));
  // The guide's pictures are in it.
  EXPECT_GT(bytes.count("/Subtype /Image"), 10);
  const QString window = StartAndWaitForTheWindow();
  ASSERT_FALSE(window.isEmpty()) << "no window";
  ChooseUserManual(window);
  ASSERT_TRUE(Eventually([&] { return QFileInfo::exists(opened); }, 20000)) << "the manual was not opened";
  QFile asked(opened);
  ASSERT_TRUE(asked.open(QIODevice::ReadOnly));
  const QString url = QString::fromLocal8Bit(asked.readAll()).trimmed();
  EXPECT_EQ(QUrl(url).toLocalFile(), QFileInfo(manual).absoluteFilePath()) << url.toStdString();
  EXPECT_TRUE(Close());
}

// Help > User Manual on a desktop without a PDF reader: its opener of files
// fails (as xdg-open does, exit code 3, a line on standard error), and the
// program says so in a box titled "Morvexa" that names where the manual is.
TEST_F(ProgramRun, TheUserManualCommandSaysWhereTheManualIsWhenNoReaderOpensIt) {
  const QString manual = QFileInfo(QFileInfo(QStringLiteral(MORVEXA_EXECUTABLE)).absolutePath()).absolutePath() +
                         QStringLiteral("/Manual/MorvexaV4Manual.pdf");
  ASSERT_TRUE(QFileInfo::exists(manual)) << manual.toStdString();
  {
    QFile script(opener);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n"
                                "echo 'xdg-open: no method available for opening' \"$1\" >&2\nexit 3\n")
                     .arg(opened)
                     .toLocal8Bit());
  }
  const QString window = StartAndWaitForTheWindow();
  ASSERT_FALSE(window.isEmpty()) << "no window";
  ChooseUserManual(window);
  ASSERT_TRUE(Eventually([&] { return QFileInfo::exists(opened); }, 20000)) << "the opener was not asked";
  // The box, a window of its own titled "Morvexa".
  EXPECT_TRUE(Eventually(
      [&] {
        return !Xdotool(screen->Display(), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                            QStringLiteral("--name"), QStringLiteral("^Morvexa$")})
                    .isEmpty();
      },
      20000))
      << "no box";
  // What it says, as the capture log has it.
  QString said;
  EXPECT_TRUE(Eventually(
      [&] {
        QFile log(Zorvan() + QStringLiteral("Config_Morvexa/ZQMCaptureLog1.txt"));
        if (!log.open(QIODevice::ReadOnly)) return false;
        for (const QString& line : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n')))
          if (line.contains(QStringLiteral("C906"))) said = line;
        return !said.isEmpty();
      },
      20000));
  EXPECT_TRUE(said.contains(QStringLiteral("The manual is at: ") + QFileInfo(manual).absoluteFilePath()))
      << said.toStdString();
}

// A run from a fresh home: the capture log, the layout and the profile's
// folder of the program are the README's, ~/.local/share/Zorvan/Config_Morvexa/,
// and no second configuration folder is made beside it.
TEST_F(ProgramRun, KeepsItsFilesInTheOneConfigurationFolder) {
  ASSERT_FALSE(StartAndWaitForTheWindow().isEmpty()) << "no window";
  ASSERT_TRUE(Close());
  EXPECT_EQ(QDir(Zorvan()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{QStringLiteral("Config_Morvexa")});
  const QStringList kept = QDir(Zorvan() + QStringLiteral("Config_Morvexa")).entryList(QDir::Files);
  EXPECT_TRUE(kept.contains(QStringLiteral("ZQMCaptureLog1.txt"))) << kept.join(QLatin1Char(',')).toStdString();
  EXPECT_TRUE(kept.contains(QStringLiteral("morvexa_gui.xml"))) << kept.join(QLatin1Char(',')).toStdString();
}

// Screens of their own started at the same moment, as test programs running
// side by side start them, each get a display of their own that stays up.
TEST(OwnScreens, StartedAtOnceEachGetAServerOfTheirOwn) {
  constexpr int kScreens = 4;
  std::unique_ptr<OwnScreen> screens[kScreens];
  {
    std::vector<std::thread> starters;
    for (int i = 0; i < kScreens; ++i)
      starters.emplace_back([&screens, i] { screens[i] = std::make_unique<OwnScreen>(QStringLiteral("320x240")); });
    for (std::thread& t : starters) t.join();
  }
  QStringList displays;
  for (const auto& s : screens) {
    ASSERT_FALSE(s->Display().isEmpty());
    displays << s->Display();
  }
  displays.removeDuplicates();
  EXPECT_EQ(displays.size(), kScreens);
  // Each answers as long as it lives, also once the others are gone.
  for (int i = 0; i < kScreens; ++i) {
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), screens[i]->Display());
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")});
    ASSERT_TRUE(probe.waitForFinished(10000));
    EXPECT_EQ(probe.exitCode(), 0) << screens[i]->Display().toStdString();
    EXPECT_EQ(QString::fromLatin1(probe.readAllStandardOutput()).trimmed(), QStringLiteral("320 240"));
    screens[i].reset();
  }
}
