// Recordings the acquisition system controls: the program is armed from the
// DVR menu with the simulated acquisition server running, and the card's
// record line of the devices file's [iocard] starts and stops the
// recordings on the frames of its edges. ffprobe counts the frames.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "DvrRig.h"
#include "app/CaptureLog.h"
#include "devices/aiowdm/SimIoCard.h"
#include "mainframe/MainFrmDvrStates.h"
#include "platform/TickClock.h"
#include "sync/AcqSimulator.h"
#include "sync/DioCard.h"

using namespace dvrtest;

namespace {

constexpr uint8_t kRecordLine = 0x04, kPauseLine = 0x02;

// The size of the first chunk `code` of the AVI, -1 when there is none.
int64_t ChunkSize(const QByteArray& avi, const char* code) {
  const int at = avi.indexOf(code);
  if (at < 0 || at + 8 > avi.size()) return -1;
  const auto* p = reinterpret_cast<const uint8_t*>(avi.constData() + at + 4);
  return int64_t(p[0]) | int64_t(p[1]) << 8 | int64_t(p[2]) << 16 | int64_t(p[3]) << 24;
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList Avis(const QString& folder) {
  return QDir(folder).entryList({QStringLiteral("*.AVI")}, QDir::Files, QDir::Name);
}

// The cameras' 30 fps; 6 in a sanitizer build, whose simulated cameras
// beside the whole suite delivered three frames in four at 30.
const int kRate = testsupport::LiveCameraRate(30);

// Frames of `seconds` at the cameras' rate.
int FramesIn(double seconds) { return int(seconds * kRate + 0.5); }

}  // namespace

TEST(RemoteRecording, TheRecordLineRecordsFromItsRisingToItsFallingEdge) {
  LiveRig live(QStringLiteral("RemoteLine"), 0);
  // The capture log the program opens at its start.
  ASSERT_TRUE(g_CaptureLog.Open(live.rig.folder + QLatin1Char('/')));
  synctest::AcqSimulator server(QStringLiteral("Quenlith"), live.rig.folder + QStringLiteral("/server"));
  ASSERT_TRUE(server.IsStarted());
  CMainFrame& frame = StartReady(live, 0, true, kRate);
  ASSERT_TRUE(frame.OnCommand(DvrCmd::kArm));
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C135")), 1);
  ASSERT_TRUE(Engine(0)->IsArmed() && Engine(1)->IsArmed());
  EXPECT_TRUE(live.rig.boxes.Texts().isEmpty()) << live.rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
  // Armed, nothing records until the acquisition system raises its line.
  PumpFor(1000);
  EXPECT_FALSE(Engine(0)->IsRecordingActive() || Engine(1)->IsRecordingActive());

  ASSERT_TRUE(server.WaitFor(QStringLiteral("registered ")));
  struct Take {
    const char* name;    // the name the acquisition system sends (none: the numbered name stays)
    int number;          // the recording's number in its numbered names (the
                         // first, renamed, leaves its number free)
    double pauseAfter;   // seconds after the start the pause line rises (< 0 none)
  };
  for (const Take take : {Take{"rec0042.dat", 1, -1.0}, Take{nullptr, 1, 1.5}}) {
    SCOPED_TRACE(take.number);
    aiowdm::sim::SetPortCInput(kRecordLine);
    ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }));
    if (take.name) {
      const int before = live.rig.log.Count(QStringLiteral("C137"));
      server.Post(QStringLiteral("name ") + QLatin1String(take.name));
      EXPECT_TRUE(PumpUntil([&] { return live.rig.log.Count(QStringLiteral("C137")) == before + 2; }, 20000))
          << live.rig.log.Codes().join(QLatin1Char(' ')).toStdString();
    }
    // The card stamps the rising record line; a falling pause line stamps
    // the same place again.
    const int64_t raised = GetDioCard().GetStartTime();
    double pausedFor = 0.0;
    if (take.pauseAfter >= 0.0) {
      PumpFor(int(take.pauseAfter * 1000));
      aiowdm::sim::SetPortCInput(kRecordLine | kPauseLine);
      ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingPaused() && Engine(1)->IsRecordingPaused(); }));
      const int64_t pausedAt = GetDioCard().GetPauseTime();
      PumpFor(1500);
      aiowdm::sim::SetPortCInput(kRecordLine);
      ASSERT_TRUE(PumpUntil([] { return !Engine(0)->IsRecordingPaused() && !Engine(1)->IsRecordingPaused(); }));
      pausedFor = platform::PerfCountsToSeconds(GetDioCard().GetStartTime() - pausedAt);
    }
    PumpFor(2500);
    // Each camera's end is logged once its file is finalised (the next
    // recording's files open at once, so the files stay open).
    const int ended = live.rig.log.Count(QStringLiteral("C140"));
    aiowdm::sim::SetPortCInput(0);
    ASSERT_TRUE(PumpUntil([&] { return live.rig.log.Count(QStringLiteral("C140")) == ended + 2; }));
    // The card's stamps of the two record-line edges: the recording holds
    // the frames between them, less the paused stretch.
    const double lineHigh = platform::PerfCountsToSeconds(GetDioCard().GetStopTime() - raised);
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      const QString stem = take.name ? live.recordings + QStringLiteral("rec0042_%1").arg(i + 1)
                                     : live.recordings + Today() + QStringLiteral("%1_%2").arg(take.number, 3, 10, QLatin1Char('0')).arg(i + 1);
      ASSERT_TRUE(PumpUntil([&] { return QFileInfo::exists(stem + QStringLiteral(".AVI")); }, 5000))
          << Avis(live.recordings).join(QLatin1Char(' ')).toStdString() << " | "
          << live.rig.log.Codes().join(QLatin1Char(' ')).toStdString() << " | "
          << live.rig.log.Messages(QStringLiteral("C140")).join(QLatin1Char('|')).toStdString() << " | "
          << live.rig.log.Messages(QStringLiteral("C968")).join(QLatin1Char('|')).toStdString();
      const int frames = ProbeFrames(stem + QStringLiteral(".AVI"));
      EXPECT_EQ(frames, DvtRecords(stem + QStringLiteral(".DVT")));
      // The frames are matched to the stamps through the camera clock's
      // estimate, which a loaded machine makes uncertain by up to a fifth.
      const int expected = FramesIn(lineHigh - pausedFor);
      EXPECT_NEAR(frames, expected, 4 + expected / 5 + Engine(i)->GetDroppedFrameCount());
      // From its first frame the recording carries the source's settings
      // and one per-frame record per frame.
      const QByteArray avi = ReadAll(stem + QStringLiteral(".AVI"));
      EXPECT_GT(ChunkSize(avi, "JQST"), 8);
      EXPECT_GT(ChunkSize(avi, "JQRN"), 8);
      EXPECT_EQ(avi.count("01jq"), frames);
    }
  }
  // Disarmed, the files opened for a third recording go: only the two
  // recordings of each camera are left.
  ASSERT_TRUE(frame.OnCommand(DvrCmd::kArm));
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C136")), 1);
  PumpFor(300);
  const QString d = Today();
  EXPECT_EQ(Avis(live.recordings), (QStringList{d + QStringLiteral("001_1.AVI"), d + QStringLiteral("001_2.AVI"),
                                                QStringLiteral("rec0042_1.AVI"), QStringLiteral("rec0042_2.AVI")}));
  // The acquisition system's start of each camera's named recording is in
  // the capture log too.
  const QByteArray capture = ReadAll(g_CaptureLog.FilePath());
  EXPECT_EQ(capture.count("C137"), 2) << g_CaptureLog.FilePath().toStdString();
  g_CaptureLog.Close();
}

// File > External Equipment: equipment the program controls has its record
// line ignored by every engine (a raised line is not even reported as a
// discarded remote start); the choice is the one the program keeps.
TEST(RemoteRecording, TheEquipmentChoiceReachesTheEnginesAndOutlivesTheFrame) {
  struct Case {
    int entry;  // of the dialog's list
    const char* name;
    int discarded;  // remote starts and stops reported (one per camera)
  };
  for (const Case& c : {Case{1, "External equipment controlled by Sarnel", 0}, Case{0, "Zorvan ZMU", 2}}) {
    SCOPED_TRACE(c.name);
    LiveRig live(QStringLiteral("RemoteEquipment"), 0);
    CMainFrame& frame = StartReady(live, 0, false);
    QTimer::singleShot(0, [&] {
      auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dlg, nullptr);
      dlg->findChild<QComboBox*>(QStringLiteral("1423"))->setCurrentIndex(c.entry);
      dlg->accept();
    });
    ASSERT_TRUE(frame.OnCommand(CMainFrame::kExternalEquipmentCommand));
    aiowdm::sim::SetPortCInput(kRecordLine);
    PumpFor(1000);
    aiowdm::sim::SetPortCInput(0);
    PumpFor(1000);
    EXPECT_EQ(live.rig.log.Count(QStringLiteral("C127")), c.discarded);
    EXPECT_EQ(live.rig.log.Count(QStringLiteral("C128")), c.discarded);
    live.rig.CloseFrame();
    EXPECT_EQ(platform::GetProfileString(QStringLiteral("Config"), QStringLiteral("Equipment")), QLatin1String(c.name));
  }
}

// Every frame of a process registers with the acquisition server as it
// starts and ends its registration as it closes: the link a closed frame
// leaves behind is not taken for the next frame's own.
TEST(RemoteRecording, EachFrameOfTheProcessRegistersWithTheServerAndLeavesIt) {
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    LiveRig live(QStringLiteral("RemoteAgain"), 0);
    synctest::AcqSimulator server(QStringLiteral("Quenlith"), live.rig.folder + QStringLiteral("/server"));
    ASSERT_TRUE(server.IsStarted());
    StartReady(live, 0, true);
    ASSERT_TRUE(server.WaitFor(QStringLiteral("registered ")));
    live.rig.CloseFrame();
    EXPECT_TRUE(server.WaitFor(QStringLiteral("closed")));
  }
}

// The acquisition server reports its clock lost while the cameras record
// locally: every recording stops, and the stop message of each camera
// gives the frames its writer queue held at most, which a running
// recording has (at least the frame in hand).
TEST(RemoteRecording, AClockLostByTheServerStopsTheRecordingsWithTheirQueueUse) {
  LiveRig live(QStringLiteral("RemoteClockLost"), 0);
  synctest::AcqSimulator server(QStringLiteral("Quenlith"), live.rig.folder + QStringLiteral("/server"));
  ASSERT_TRUE(server.IsStarted());
  CMainFrame& frame = StartReady(live, 0, true);
  ASSERT_TRUE(server.WaitFor(QStringLiteral("registered ")));
  ASSERT_TRUE(frame.OnCommand(DvrCmd::kRecord));
  ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }));
  PumpFor(1000);
  ASSERT_TRUE(server.Command(QStringLiteral("clock 2")));
  ASSERT_TRUE(PumpUntil([&] { return live.rig.log.Count(QStringLiteral("C140")) == 2; }))
      << live.rig.log.Codes().join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C902")), 2);
  ASSERT_TRUE(WaitStopped());
  const QStringList stops = live.rig.log.Messages(QStringLiteral("C140"));
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(\\d+) MQU\\)")).match(stops[i]);
    ASSERT_TRUE(m.hasMatch()) << stops[i].toStdString();
    EXPECT_GE(m.captured(1).toInt(), 1) << stops[i].toStdString();
  }
  live.rig.boxes.Clear();
}
