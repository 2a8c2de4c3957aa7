// A termination request (SIGTERM, as a session's log-out or `kill` sends)
// reaches the running program through the application object's own handler:
// while every camera records, the program ends only after the recordings
// have finalised their files, and stores the profile and the GUI state.
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>

#include "DvrRig.h"
#include "app/ui/SarnelApp.h"
#include "mainframe/MainFrmDvrState.h"
#include "mainframe/MainFrmModeIds.h"

using namespace dvrtest;

namespace signalclose {

// The AVI's writer has ended it: the RIFF header holds the file's size and
// the index follows the frames.
bool AviClosed(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = f.readAll();
  if (bytes.size() < 12 || !bytes.startsWith("RIFF")) return false;
  const qint64 riff = qint64(uchar(bytes[4])) | qint64(uchar(bytes[5])) << 8 | qint64(uchar(bytes[6])) << 16 |
                      qint64(uchar(bytes[7])) << 24;
  return riff + 8 == bytes.size() && bytes.contains("idx1");
}

// The program's command line, as the desktop starts it.
struct CommandLine {
  int argc = 1;
  char name[8] = "morvexa";
  char* argv[2] = {name, nullptr};
};

// A termination request, then the program's own event loop until it ends;
// false when it did not end by itself within the bound (ended from outside
// then: not with quit(), which asks the windows to close first).
bool RunAfterTermination(CSarnelApp& app) {
  ::kill(::getpid(), SIGTERM);
  bool bounded = false;
  QTimer bound;
  bound.setSingleShot(true);
  QObject::connect(&bound, &QTimer::timeout, [&] {
    bounded = true;
    QCoreApplication::exit(1);
  });
  bound.start(testsupport::ScaledWaitMs(30000));
  app.Run();
  return !bounded;
}

TEST(SignalClose, TerminationWhileEveryCameraRecordsSavesTheProfileTheStateAndTheFiles) {
  // Two cameras and no I/O card: the hardware check's test mode question
  // is answered Yes.
  LiveRig live(QStringLiteral("SignalClose"), 3);
  PrepareEngines();
  Devices devices;
  devices.card = false;
  live.rig.boxes.Answer(platform::IDYES);
  InstallDevices(devices, live.rig.folder);
  const QString maxSrc = QStringLiteral("Max Src");
  ASSERT_EQ(platform::GetProfileInt(QStringLiteral("Config"), maxSrc, -1), -1);

  CommandLine line;
  CSarnelApp app(line.argc, line.argv);
  ASSERT_TRUE(app.InitInstance(ZorvShow::kShowNormal));
  CMainFrame* frame = app.GetMainWnd();
  ASSERT_NE(frame, nullptr);
  frame->GetDvrState().fileDialog = [](const QString&, const QString& proposed, bool, QString& typed) {
    typed = proposed;
    return true;
  };
  const QString state = frame->GetGUIStateFile();
  ASSERT_FALSE(state.isEmpty());
  QFile::remove(state);
  live.rig.boxes.Clear();
  ASSERT_TRUE(WaitForFrames());
  SetDvt(true);
  frame->OnDvrRecord();
  ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }));
  PumpFor(1500);

  ASSERT_TRUE(RunAfterTermination(app)) << "the program did not end after SIGTERM";

  EXPECT_FALSE(frame->isVisible());
  EXPECT_FALSE(frame->IsExitPending());
  EXPECT_EQ(platform::GetProfileInt(QStringLiteral("Config"), maxSrc, -1), CMainFrame::kSourceSlots);
  EXPECT_EQ(platform::GetProfileString(QStringLiteral("Config"), QStringLiteral("Recording Dir")), live.recordings);
  EXPECT_TRUE(QFileInfo(state).size() > 0) << state.toStdString();
  // Each recording was finalised before the program ended: its AVI holds an
  // index ffprobe reads, and a DVT record for each of its frames.
  for (int i = 0; i < 2; ++i) {
    const QString stem = live.recordings + Today() + QStringLiteral("001_%1").arg(i + 1);
    EXPECT_TRUE(AviClosed(stem + QStringLiteral(".AVI"))) << i;
    const int frames = ProbeFrames(stem + QStringLiteral(".AVI"));
    EXPECT_GT(frames, 20) << i;
    EXPECT_EQ(frames, DvtRecords(stem + QStringLiteral(".DVT"))) << i;
  }
}

// The acquisition demo as a new user starts it (scripts/run acquisition):
// armed for the acquisition system, the next recording's files are open but
// nothing records until the acquisition system's record line rises. A
// termination then ends the program at once, and the files that no frame
// was written to go, as a disarm leaves them.
TEST(SignalClose, TerminationWhileArmedForTheAcquisitionSystemEndsTheProgram) {
  LiveRig live(QStringLiteral("SignalCloseArmed"), LiveRig::NewUser{});
  PrepareEngines();
  qputenv("MORVEXA_DEVICES", DemoFile("acquisition").toLocal8Bit());
  aiowdm::sim::Install(devices::LoadSimDeviceConfig().ioCard);
  CommandLine line;
  CSarnelApp app(line.argc, line.argv);
  ASSERT_TRUE(app.InitInstance(ZorvShow::kShowNormal));
  CMainFrame* frame = app.GetMainWnd();
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(WaitForFrames());
  ChooseWhenEnabled(*frame, DvrCmd::kArm);
  ASSERT_TRUE(Engine(0)->IsArmed() && Engine(1)->IsArmed()) << live.rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
  const QStringList armed = QDir(live.recordings).entryList({QStringLiteral("*.AVI")}, QDir::Files);
  ASSERT_EQ(armed.size(), 2) << armed.join(QLatin1Char(' ')).toStdString();
  ASSERT_FALSE(Engine(0)->IsRecordingActive() || Engine(1)->IsRecordingActive());

  EXPECT_TRUE(RunAfterTermination(app)) << "the program did not end after SIGTERM";
  EXPECT_FALSE(frame->isVisible());
  EXPECT_EQ(QDir(live.recordings).entryList({QStringLiteral("*.AVI")}, QDir::Files).join(QLatin1Char(' ')), QString());
  live.rig.boxes.Clear();
  qunsetenv("MORVEXA_DEVICES");
}

}  // namespace signalclose
