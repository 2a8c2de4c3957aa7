// Eight cameras as a lab cables them, started as a new user starts the
// program on the shipped devices files (scripts/demo-eight-cameras*.ini):
// the cameras on one FireWire card share its bus, run at the rate it leaves
// them, the start-up log says so, and their recordings last as long as they
// are asked to; the start waits for no camera longer than it needs.
#include <gtest/gtest.h>

#include <algorithm>

#include <QElapsedTimer>
#include <QFileInfo>

#include "UserSteps.h"
#include "devices/firegrab/FGCamera.h"
#include "framelib/ZQMDialogs.h"
#include "mainframe/MainFrmDvrStates.h"

using namespace usersteps;

namespace eight_cameras_test {

constexpr int kCameras = 8;

// A shipped devices file, beside the first session's demo file.
QByteArray ShippedDevices(const char* name) {
  return QFileInfo(QString::fromLatin1(MORVEXA_DEMO_DEVICES)).absolutePath().toLocal8Bit() + '/' + name;
}

// The program started as a new user on the devices file at `path`.
CMainFrame& StartOn(Rig& rig, const QByteArray& path) {
  qputenv("MORVEXA_DEVICES", path);
  aiowdm::sim::Install(devices::LoadSimDeviceConfig().ioCard);
  return StartAsTheApplication(rig, 0);
}

bool AllCamerasDeliver(int32_t atLeast) {
  for (int i = 0; i < kCameras; ++i)
    if (FramesOf(Engine(i)) < atLeast) return false;
  return true;
}

bool AllRecording() {
  for (int i = 0; i < kCameras; ++i)
    if (!Engine(i) || !Engine(i)->IsRecordingActive()) return false;
  return true;
}

bool AllFinalised() {
  for (int i = 0; i < kCameras; ++i)
    if (!Finalised(i)) return false;
  return true;
}

}  // namespace eight_cameras_test

using namespace eight_cameras_test;

// Eight cameras on one card, linked to the acquisition system (the lab's own
// devices file: the shipped one-card file with its recording control
// Linked): the HVQS hardware triggers them at the 10 fps the card's bus
// leaves each camera, which the program gives it, and the program's watch
// of the clock judges that rate: a recording asked for 40 s runs 40 s,
// every camera's recording holding ffprobe frames = DVT records = 10 x its
// recorded time within two frames.
TEST(EightCameras, OnOneCardTheyRecordAtTheBusRateForAsLongAsAsked) {
  Rig rig(QStringLiteral("EightOneCard"));
  QFile shipped(QString::fromLocal8Bit(ShippedDevices("demo-eight-cameras-one-card.ini")));
  ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
  const QByteArray linked = shipped.readAll().replace("recordingcontrol=Standalone", "recordingcontrol=Linked");
  ASSERT_TRUE(linked.contains("recordingcontrol=Linked"));
  const QString own = rig.folder + QStringLiteral("/eight-linked.ini");
  {
    QFile f(own);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(linked);
  }
  CMainFrame& frame = StartOn(rig, own.toLocal8Bit());
  EXPECT_EQ(rig.log.Messages(QStringLiteral("C250")),
            QStringList{QStringLiteral("8 cameras share the bus of FireWire card 0: every camera runs at 10 fps, not "
                                       "30 fps; fewer cameras on each card run faster")});
  EXPECT_EQ(rig.boxes.Count(), 0) << rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
  ASSERT_TRUE(PumpUntil([] { return AllCamerasDeliver(5); }, 30000));
  constexpr int kRate = 10, kAskedSeconds = 40;
  for (int i = 0; i < kCameras; ++i) {
    std::lock_guard<platform::CriticalSection> guard(Engine(i)->EngineLock());
    ASSERT_EQ(Engine(i)->GetCameraFrameRate(), kRate) << i;
    ASSERT_TRUE(Engine(i)->IsTriggered()) << i;
  }

  // Record asks each camera's recording name; the user takes the one proposed.
  int named = 0;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&named] {
    if (auto* d = dynamic_cast<CFileNameDialog*>(QApplication::activeModalWidget()); d && d->isVisible()) {
      ++named;
      d->accept();
    }
  });
  answer.start(20);
  ASSERT_NO_FATAL_FAILURE(ClickFrameButton(frame, QStringLiteral("DVR"), DvrCmd::kRecord));
  ASSERT_TRUE(PumpUntil(AllRecording)) << rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
  answer.stop();
  EXPECT_EQ(named, kCameras);
  // The recording runs until the first camera has taken the frames of the
  // time asked, on a loaded machine as long as that takes.
  const int32_t from = FramesOf(Engine(0));
  ASSERT_TRUE(PumpUntil([&] { return FramesOf(Engine(0)) >= from + kRate * kAskedSeconds || !AllRecording(); },
                        kAskedSeconds * 4000));
  EXPECT_TRUE(AllRecording()) << "a recording stopped by itself: " << rig.log.Codes().join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(rig.log.Count(QStringLiteral("C900")), 0);
  EXPECT_EQ(rig.log.Count(QStringLiteral("C140")), 0);
  ASSERT_NO_FATAL_FAILURE(ClickFrameButton(frame, QStringLiteral("DVR"), DvrCmd::kStop));
  ASSERT_TRUE(PumpUntil(AllFinalised, 60000));
  EXPECT_EQ(rig.boxes.Count(), 0) << rig.boxes.Texts().join(QLatin1Char('|')).toStdString();

  const QString folder = CMainFrame::DefaultDataFolder();
  const QStringList avis = QDir(folder).entryList({QStringLiteral("*.AVI")}, QDir::Files, QDir::Name);
  ASSERT_EQ(avis.size(), kCameras) << folder.toStdString();
  for (const QString& avi : avis) {
    SCOPED_TRACE(avi.toStdString());
    QFile dvt(folder + QFileInfo(avi).completeBaseName() + QStringLiteral(".DVT"));
    ASSERT_TRUE(dvt.open(QIODevice::ReadOnly));
    const QList<QByteArray> records = dvt.readAll().trimmed().split('\n');
    ASSERT_GE(records.size(), 2);
    // Each record's second field is its time in the recording.
    const double recorded = records.back().split(',').value(1).trimmed().toDouble() + 1.0 / kRate;
    EXPECT_GE(recorded, kAskedSeconds - 1.0);
    const int frames = ProbeFrames(folder + avi);
    EXPECT_EQ(frames, int(records.size()));
    EXPECT_NEAR(frames, kRate * recorded, 2.0);
  }
  CloseTheProgram(rig);
}

// The shipped eight-camera demo, four cameras on each of two cards: the
// start opens every camera without waiting longer than the camera needs
// (the camera clock's first measurement took a second a camera, eight
// seconds in all, before the window showed a picture), the log says what
// the cards' buses leave each camera, and one camera switched off and on
// again comes back.
TEST(EightCameras, TheDemoStartsWithoutWaitingLongerThanTheCamerasNeed) {
  Rig rig(QStringLiteral("EightDemo"));
  QElapsedTimer start;
  start.start();
  CMainFrame& frame = StartOn(rig, QByteArray(MORVEXA_EIGHT_CAMERAS_DEVICES));
  const qint64 started = start.elapsed();
  EXPECT_FALSE(frame.IsInitializingCameras());
  // A second a camera would be eight seconds before the program's own
  // start is counted: a start below that waited for no clock measurement,
  // however loaded the machine.
  EXPECT_LT(started, std::max(8000, testsupport::ScaledWaitMs(6000)));
  const QString share = QStringLiteral(
      "4 cameras share the bus of FireWire card %1: every camera runs at 20 fps, not 30 fps; fewer cameras on each "
      "card run faster");
  EXPECT_EQ(rig.log.Messages(QStringLiteral("C250")), (QStringList{share.arg(0), share.arg(1)}));
  ASSERT_TRUE(PumpUntil([] { return AllCamerasDeliver(5); }, 30000));
  for (int i = 0; i < kCameras; ++i) {
    std::lock_guard<platform::CriticalSection> guard(Engine(i)->EngineLock());
    EXPECT_EQ(Engine(i)->GetCameraFrameRate(), 20) << i;
  }
  ASSERT_NO_FATAL_FAILURE(Trigger(frame, QStringLiteral("Source"), QStringLiteral("Video Camera 8")));
  EXPECT_EQ(rig.log.Messages(QStringLiteral("C197")), QStringList{QStringLiteral("Camera 8 stopped")});
  ASSERT_NO_FATAL_FAILURE(Trigger(frame, QStringLiteral("Source"), QStringLiteral("Video Camera 8")));
  EXPECT_EQ(rig.log.Messages(QStringLiteral("C196")), QStringList{QStringLiteral("Camera 8 started")});
  const int32_t back = FramesOf(Engine(7));
  EXPECT_TRUE(PumpUntil([&] { return FramesOf(Engine(7)) > back + 5; }));
  CloseTheProgram(rig);
}
