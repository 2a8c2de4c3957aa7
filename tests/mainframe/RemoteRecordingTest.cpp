// Recordings the acquisition system controls: the program is armed from the
// DVR menu with the simulated acquisition server running, and the card's
// record line of the devices file's [iocard] starts and stops the
// recordings on the frames of its edges. ffprobe counts the frames.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "DvrRig.h"
#include "app/CaptureLog.h"
#include "devices/aiowdm/SimIoCard.h"
#include "mainframe/MainFrmDvrStates.h"
#include "mainframe/MainFrmModeIds.h"
#include "panes/PropPanes.h"
#include "panes/ZQMButtonItems.h"
#include "panes/ZQMCheckBoxItems.h"
#include "panes/ZQMSliderItems.h"
#include "platform/MessageBox.h"
#include "platform/TickClock.h"
#include "recording/SourceRecorder.h"
#include "sync/AcqSimulator.h"
#include "sync/AcquisitionLink.h"
#include "sync/DioCard.h"
#include "tracking/TrackingModeState.h"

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

// Arming for the acquisition system from the DVR menu when a camera cannot
// record, and while the last recording's writer still finishes its file;
// recording names the simulated acquisition server sends that cannot name a
// recording.
namespace remotearm {

QString Joined(const QStringList& l) { return l.join(QLatin1Char('|')); }
// A list as a failed check shows it.
std::string Listed(const QStringList& l) { return Joined(l).toStdString(); }

// A link in the recording folder under `name`, pointing nowhere: the naming
// finds no file of that name, and no recording can create one there.
void BlockName(const QString& folder, const QString& name) {
  ASSERT_TRUE(QFile::link(folder + QStringLiteral("gone/nowhere"), folder + name));
  ASSERT_FALSE(QFileInfo::exists(folder + name));
}

QString Refusal(const QString& name) {
  return QStringLiteral("Can not start recording \"%1\": the file could not be created.").arg(name);
}

bool IsArmed(CMainFrame& frame) {
  return frame.GetTrackingState()->IsArmedForRemoteControl() || Engine(0)->IsArmed() || Engine(1)->IsArmed();
}

// The recording folder's files, the links that block names left out.
QStringList Files(const QString& folder) {
  QStringList out;
  for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::System, QDir::Name))
    if (!f.isSymLink()) out << f.fileName();
  return out;
}

// One recording of the acquisition system: its record line up for `ms`,
// then down, until both cameras' ends are handled.
void RecordOnce(LiveRig& live, int ms) {
  aiowdm::sim::SetPortCInput(kRecordLine);
  ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }));
  PumpFor(ms);
  const int ended = live.rig.log.Count(QStringLiteral("C140"));
  aiowdm::sim::SetPortCInput(0);
  ASSERT_TRUE(PumpUntil([&] { return live.rig.log.Count(QStringLiteral("C140")) == ended + 2; }));
}


// Arm with camera 2's files impossible to create: nothing is armed (camera
// 1 would record alone), the refusal names camera 2's file, and the
// acquisition system's start is then reported as discarded.
TEST(RemoteArm, ACameraThatCannotCreateItsFilesLeavesEveryCameraDisarmed) {
  LiveRig live(QStringLiteral("RemoteArmRefused"), 0);
  CMainFrame& frame = StartReady(live, 0, true, kRate);
  const QString blocked = Today() + QStringLiteral("001_2.AVI");
  BlockName(live.recordings, blocked);
  ChooseWhenEnabled(frame, DvrCmd::kArm);
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C135")), 0);
  EXPECT_EQ(Listed(live.rig.log.Messages(QStringLiteral("C168"))), Listed({Refusal(blocked)}));
  EXPECT_EQ(Listed(live.rig.boxes.Texts()), Listed({QStringLiteral("C168 ") + Refusal(blocked)}));
  EXPECT_FALSE(IsArmed(frame));
  // Camera 1's files, opened before camera 2 failed, went with the refusal.
  EXPECT_EQ(Listed(Files(live.recordings)), "");
  aiowdm::sim::SetPortCInput(kRecordLine);
  EXPECT_TRUE(PumpUntil([&] { return live.rig.log.Count(QStringLiteral("C127")) == 2; }))
      << Joined(live.rig.log.Codes()).toStdString();
  EXPECT_FALSE(Engine(0)->IsRecordingActive() || Engine(1)->IsRecordingActive());
  aiowdm::sim::SetPortCInput(0);
  PumpFor(300);
  live.rig.boxes.Clear();
}

// Armed, the acquisition system's recording ends and the next one's files
// cannot all be created: the program does not stay armed for a recording
// camera 2 would miss; the recording made stays whole.
TEST(RemoteArm, TheNextRecordingsFilesThatCannotBeCreatedDisarm) {
  LiveRig live(QStringLiteral("RemoteRearmRefused"), 0);
  CMainFrame& frame = StartReady(live, 0, true, kRate);
  ChooseWhenEnabled(frame, DvrCmd::kArm);
  ASSERT_EQ(live.rig.log.Count(QStringLiteral("C135")), 1);
  // No name comes from the acquisition system: the recording keeps its
  // numbered names, and the next one takes the next number.
  const QString blocked = Today() + QStringLiteral("002_2.AVI");
  BlockName(live.recordings, blocked);
  RecordOnce(live, 1500);
  EXPECT_EQ(Listed(live.rig.log.Messages(QStringLiteral("C168"))), Listed({Refusal(blocked)}));
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C136")), 1);
  EXPECT_EQ(Listed(live.rig.boxes.Texts()), Listed({QStringLiteral("C168 ") + Refusal(blocked)}));
  EXPECT_FALSE(IsArmed(frame));
  ASSERT_TRUE(WaitStopped());
  PumpFor(300);
  const QString d = Today();
  EXPECT_EQ(Listed(Files(live.recordings)), Listed({d + QStringLiteral("001_1.AVI"), d + QStringLiteral("001_1.DVT"),
                                                d + QStringLiteral("001_2.AVI"), d + QStringLiteral("001_2.DVT")}));
  for (int c = 1; c <= 2; ++c) {
    const QString stem = live.recordings + d + QStringLiteral("001_%1").arg(c);
    const int frames = ProbeFrames(stem + QStringLiteral(".AVI"));
    EXPECT_GT(frames, 0) << c;
    EXPECT_EQ(frames, DvtRecords(stem + QStringLiteral(".DVT"))) << c;
  }
  live.rig.boxes.Clear();
}

// Arm right after a local recording's Stop, while camera 1's writer still
// has that recording's frames and its close to write: the arming waits for
// the writer without holding camera 1's engine, whose frames go on.
TEST(RemoteArm, ArmingWaitsForTheLastRecordingsWriterWithoutStoppingTheFrames) {
  LiveRig live(QStringLiteral("RemoteArmWriter"), 0);
  CMainFrame& frame = StartReady(live, 0, true, kRate);
  ChooseWhenEnabled(frame, DvrCmd::kRecord);
  ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }));
  auto* writer = dynamic_cast<SourceRecorder*>(Engine(0)->GetRecorder());
  ASSERT_NE(writer, nullptr);
  writer->HoldWriter(true);
  PumpFor(1000);
  ChooseWhenEnabled(frame, DvrCmd::kStop);
  ASSERT_TRUE(PumpUntil([] { return !Engine(0)->IsRecordingActive() && !Engine(1)->IsRecordingActive(); }));
  ASSERT_TRUE(PumpUntil([] { return Finalised(1); }));
  PumpFor(300);  // the command states follow the stopped recordings
  ASSERT_FALSE(Finalised(0));  // the close waits behind the held frames
  // Beside the arming: a second later the engine is asked for its frame
  // count, as the panes do, and then the writer goes on.
  std::atomic<int64_t> engineWaitMs{-1};
  std::thread beside([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto asked = std::chrono::steady_clock::now();
    FramesOf(Engine(0));
    engineWaitMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
    writer->HoldWriter(false);
  });
  QAction* arm = frame.Actions().Find(DvrCmd::kArm);
  ASSERT_TRUE(arm && arm->isEnabled());
  arm->trigger();
  beside.join();
  Pump();
  // The writer's wait is bounded at 30 s; the engine was free at once.
  EXPECT_LT(engineWaitMs.load(), 10000);
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C135")), 1) << Joined(live.rig.log.Codes()).toStdString();
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C168")), 0);
  EXPECT_TRUE(Engine(0)->IsArmed() && Engine(1)->IsArmed());
  ChooseWhenEnabled(frame, DvrCmd::kArm);
  EXPECT_FALSE(IsArmed(frame));
  ASSERT_TRUE(WaitStopped());
  // The local recording was written whole before the next files opened.
  const QString stem = live.recordings + Today() + QStringLiteral("001_1");
  const int frames = ProbeFrames(stem + QStringLiteral(".AVI"));
  EXPECT_GT(frames, 0);
  EXPECT_EQ(frames, DvtRecords(stem + QStringLiteral(".DVT")));
  live.rig.boxes.Clear();
}

// Names the acquisition server sends during a recording that cannot name
// its files: each is refused on one coded line that says why, the recording
// keeps its own names and nothing is written outside the recording folder.
TEST(RemoteArm, ARecordingNameThatCannotNameTheFilesIsRefusedWithItsReason) {
  LiveRig live(QStringLiteral("RemoteNames"), 0);
  ASSERT_TRUE(g_CaptureLog.Open(live.rig.folder + QLatin1Char('/')));
  synctest::AcqSimulator server(QStringLiteral("Quenlith"), live.rig.folder + QStringLiteral("/server"));
  ASSERT_TRUE(server.IsStarted());
  CMainFrame& frame = StartReady(live, 0, true, kRate);
  ASSERT_TRUE(server.WaitFor(QStringLiteral("registered ")));
  ChooseWhenEnabled(frame, DvrCmd::kArm);
  aiowdm::sim::SetPortCInput(kRecordLine);
  ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }));
  struct Case {
    const char* what;
    QString command;  // to the server
    QString shown;    // the name as the refusal shows it
    QString reason;
  };
  const QString a254 = QString(254, QLatin1Char('a'));
  const QString b250 = QString(250, QLatin1Char('b'));
  const Case cases[] = {
      {"a path whose last dot is in a folder's name", QStringLiteral("name foo.bar/bazA"), QStringLiteral("foo.bar/bazA"),
       QStringLiteral("it holds the path separator '/'")},
      {"up a folder", QStringLiteral("name ../up.dat"), QStringLiteral("../up.dat"),
       QStringLiteral("it holds the path separator '/'")},
      {"an absolute path", QStringLiteral("name /tmp/morvexa-remote-abs.dat"), QStringLiteral("/tmp/morvexa-remote-abs.dat"),
       QStringLiteral("it holds the path separator '/'")},
      {"a backslash", QStringLiteral("name back\\slash.dat"), QStringLiteral("back\\slash.dat"),
       QStringLiteral("it holds the path separator '\\'")},
      // "line1\nline2.dat" and its terminator
      {"a newline", QStringLiteral("bytes 60 6c696e65310a6c696e65322e64617400"), QStringLiteral("line1\\x0aline2.dat"),
       QStringLiteral("it holds the control character \\x0a")},
      {"no name before the extension", QStringLiteral("name .dat"), QStringLiteral(".dat"),
       QStringLiteral("it has no name before its extension")},
      {"a folder", QStringLiteral("name .."), QStringLiteral(".."),
       QStringLiteral("\".\" is not a file name")},
      {"4,000 characters", QStringLiteral("raw 60 4000 65"),
       QString(80, QLatin1Char('A')) + QStringLiteral("... (4000 characters)"),
       QStringLiteral("it is 4000 characters long, more than the 255 a recording name may have")},
      {"258 characters", QStringLiteral("name ") + a254 + QStringLiteral(".dat"),
       QString(80, QLatin1Char('a')) + QStringLiteral("... (258 characters)"),
       QStringLiteral("it is 258 characters long, more than the 255 a recording name may have")},
      {"files names longer than a file name may be", QStringLiteral("name ") + b250 + QStringLiteral(".dat"),
       QString(80, QLatin1Char('b')) + QStringLiteral("... (254 characters)"),
       QStringLiteral("the file name \"%1... (256 characters)\" made from it would be longer than 255 bytes")
           .arg(QString(40, QLatin1Char('b')))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int refused = live.rig.log.Count(QStringLiteral("C177"));
    server.Post(c.command);
    ASSERT_TRUE(PumpUntil([&] { return live.rig.log.Count(QStringLiteral("C177")) == refused + 1; }, 5000))
        << Joined(live.rig.log.Codes()).toStdString();
    EXPECT_EQ(live.rig.log.Messages(QStringLiteral("C177")).last().toStdString(),
              QStringLiteral("File name \"%1\" received from Zorvan Server refused: %2; the recording keeps its own name")
                  .arg(c.shown, c.reason)
                  .toStdString());
  }
  // None was taken as the recording's name.
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C186")), 0);
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C137")), 0);
  PumpFor(500);
  const int ended = live.rig.log.Count(QStringLiteral("C140"));
  aiowdm::sim::SetPortCInput(0);
  ASSERT_TRUE(PumpUntil([&] { return live.rig.log.Count(QStringLiteral("C140")) == ended + 2; }));
  ChooseWhenEnabled(frame, DvrCmd::kArm);
  ASSERT_TRUE(WaitStopped());
  PumpFor(300);
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C182")) + live.rig.log.Count(QStringLiteral("C184")), 0);
  const QString d = Today();
  EXPECT_EQ(Listed(Files(live.recordings)), Listed({d + QStringLiteral("001_1.AVI"), d + QStringLiteral("001_1.DVT"),
                                                d + QStringLiteral("001_2.AVI"), d + QStringLiteral("001_2.DVT")}));
  EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/morvexa-remote-abs_1.AVI")));
  EXPECT_FALSE(QFileInfo::exists(live.rig.folder + QStringLiteral("/up_1.AVI")));
  // Every refusal is one whole line of the capture log too.
  QFile capture(g_CaptureLog.FilePath());
  ASSERT_TRUE(capture.open(QIODevice::ReadOnly));
  int lines = 0;
  for (const QByteArray& line : capture.readAll().split('\n'))
    lines += line.contains("C177") && line.contains("File name \"") && line.trimmed().endsWith("keeps its own name") ? 1 : 0;
  EXPECT_EQ(lines, int(std::size(cases)));
  g_CaptureLog.Close();
}

}  // namespace remotearm

// The event words the acquisition server receives from the first camera's
// whole-body tracking, its centre of gravity and motion measure pressed to be
// sent: armed, one entry of three words per recorded frame, stamped from the
// recording's own time zero; disarmed with "Send when Armed" ticked, each
// frame's words sent at once on consecutive ticks.
namespace remotewords {

struct Word {
  uint16_t tag, value;
  uint64_t stamp;
};

// The words the server reported after the first `from` of them.
std::vector<Word> WordsFrom(synctest::AcqSimulator& server, int from) {
  std::vector<Word> out;
  const QStringList all = server.Words();
  for (int i = from; i < all.size(); ++i) {
    const QStringList f = all[i].split(QLatin1Char(' '));
    if (f.size() != 3) continue;
    const unsigned w = f[1].toUInt();
    out.push_back({uint16_t(w & 0xFC00), uint16_t(w & 0x3FF), f[2].toULongLong()});
  }
  return out;
}

// Every frame's three words: the body's x and y and the motion measure, on
// three consecutive ticks, the frames in stamp order. The frames' first
// stamps.
std::vector<uint64_t> FrameStamps(const std::vector<Word>& words) {
  std::vector<uint64_t> frames;
  EXPECT_EQ(words.size() % 3, 0u);
  for (size_t i = 0; i + 2 < words.size(); i += 3) {
    const Word &x = words[i], &y = words[i + 1], &m = words[i + 2];
    EXPECT_EQ(x.tag, 0x4000) << i;
    EXPECT_EQ(y.tag, 0x4400) << i;
    EXPECT_EQ(m.tag, 0x5000) << i;
    EXPECT_EQ(y.stamp, x.stamp + 1) << i;
    EXPECT_EQ(m.stamp, x.stamp + 2) << i;
    if (!frames.empty()) { EXPECT_GT(x.stamp, frames.back() + 2) << i; }
    frames.push_back(x.stamp);
  }
  return frames;
}

// Whole-body tracking with the send buttons of the first camera's centre of
// gravity and motion measure pressed, as the Tracking pane offers them once
// "Send when Armed" is ticked.
void SendBodyWords(CMainFrame& frame, const QString& recordings) {
  // The buttons are drawn with their rows, on the shown frame.
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  frame.PresentPane(PaneId::kGlobalConfig);
  if (CZorvPane* pane = frame.FindPane(PaneId::kGlobalConfig); pane && !pane->HasWindow()) pane->CreatePaneWindow();
  ASSERT_NE(g_pPropWndGlobal, nullptr);
  auto* sendArmed = dynamic_cast<CZQMCustomCheckBoxItem*>(g_pPropWndGlobal->FindItem(776));
  ASSERT_NE(sendArmed, nullptr);
  sendArmed->SetCheck(true);
  // The tracking modes are an experiment's.
  MainExperimentList().ClearExperiments();
  AddCurrentExperimentIn(recordings, "Words");
  if (frame.GetTrackingState()->GetTrackingMode() != 1) ChooseWhenEnabled(frame, ModeCmd::kObjectContour);
  ASSERT_EQ(frame.GetTrackingState()->GetTrackingMode(), 1);
  frame.PresentPane(PaneId::kTracking[0]);
  if (CZorvPane* pane = frame.FindPane(PaneId::kTracking[0]); pane && !pane->HasWindow()) pane->CreatePaneWindow();
  CPropWndTracker* tracker = g_pPropWndTracker[0];
  ASSERT_NE(tracker, nullptr);
  auto* motion = dynamic_cast<CZQMCustomColorCheckBoxButtonItem*>(
      tracker->FindItem(CPropWndTracker::Id(CPropWndTracker::kContourKind, 0, 810)));
  auto* cog = dynamic_cast<CZQMCustomColorCheckBoxButtonItem*>(
      tracker->FindItem(CPropWndTracker::Id(CPropWndTracker::kVisualizationKind, 0, 1012)));
  ASSERT_TRUE(motion && cog);
  // Untuned, the tracker takes the whole arena for the animal, which the
  // commands read as no clock; with the threshold at its top nothing is
  // tracked, and each frame's words carry the body's place as not found.
  auto* threshold = dynamic_cast<CZQMCustomSliderItem*>(
      tracker->FindItem(CPropWndTracker::Id(CPropWndTracker::kContourKind, 0, 804)));
  ASSERT_NE(threshold, nullptr);
  threshold->SetFloatValue(255.0f);
  motion->SetCheck(true);
  for (auto* item : {cog, motion}) {
    ASSERT_TRUE(item->IsButtonShown());
    item->Select();
    ASSERT_TRUE(PumpUntil([&] { return item->GetButton() && item->GetButton()->isVisible(); }, 5000));
    QTest::mouseClick(item->GetButton(), Qt::LeftButton);
    Pump();
  }
  ASSERT_EQ(GetAcquisitionLink().wordCount.load(), 3);
}


TEST(RemoteWords, EachRecordedFrameSendsItsWordsStampedFromItsOwnRecordingsTimeZero) {
  LiveRig live(QStringLiteral("RemoteWords"), 0);
  synctest::AcqSimulator server(QStringLiteral("Quenlith"), live.rig.folder + QStringLiteral("/server"));
  ASSERT_TRUE(server.IsStarted());
  CMainFrame& frame = StartReady(live, 0, true, kRate);
  ASSERT_TRUE(server.WaitFor(QStringLiteral("registered ")));
  SendBodyWords(frame, live.recordings);
  ASSERT_FALSE(HasFatalFailure());
  // Tracked and not armed, no time zero yet: nothing is sent.
  PumpFor(1000);
  EXPECT_TRUE(server.Words().isEmpty());
  // The cameras restarted in the new mode.
  ASSERT_TRUE(PumpUntil([&] { return frame.Actions().Find(DvrCmd::kArm)->isEnabled(); }));
  ChooseWhenEnabled(frame, DvrCmd::kArm);
  ASSERT_EQ(live.rig.log.Count(QStringLiteral("C135")), 1);

  const uint64_t zeros[] = {1000000, 9000000};
  int sent = 0;
  uint64_t lastStamp = 0;
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    // Armed and waiting for the acquisition system's start: still nothing.
    PumpFor(1000);
    aiowdm::sim::SetPortCInput(kRecordLine);
    ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }));
    // The recording's words wait for its own time zero (the last one
    // belonged to the last recording).
    PumpFor(1000);
    EXPECT_EQ(server.Words().size(), sent);
    ASSERT_TRUE(server.Command(QStringLiteral("zero %1").arg(zeros[k])));
    PumpFor(1500);
    const int ended = live.rig.log.Count(QStringLiteral("C140"));
    aiowdm::sim::SetPortCInput(0);
    ASSERT_TRUE(PumpUntil([&] { return live.rig.log.Count(QStringLiteral("C140")) == ended + 2; }));
    const double lineHigh = platform::PerfCountsToSeconds(GetDioCard().GetStopTime() - GetDioCard().GetStartTime());
    // Camera 1's recording written (its next files are open already).
    const QString stem = live.recordings + Today() + QStringLiteral("%1_1").arg(k + 1, 3, 10, QLatin1Char('0'));
    ASSERT_TRUE(PumpUntil([&] { return ProbeFrames(stem + QStringLiteral(".AVI")) > 0; }));
    const std::vector<Word> words = WordsFrom(server, sent);
    sent += int(words.size());
    const std::vector<uint64_t> frames = FrameStamps(words);
    // One entry per recorded frame, the first at the recording's time zero
    // and the last as long after it as the recording ran.
    EXPECT_EQ(int(frames.size()), DvtRecords(stem + QStringLiteral(".DVT")));
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front(), zeros[k]);
    EXPECT_NEAR(double(frames.back() - zeros[k]) / 40000.0, lineHigh, 0.25 * lineHigh + 0.2);
    lastStamp = words.back().stamp;
  }
  // Disarmed with "Send when Armed" ticked, every frame's words go at once,
  // stamped from the last time zero on the ticks after the recording's.
  ChooseWhenEnabled(frame, DvrCmd::kArm);
  ASSERT_FALSE(Engine(0)->IsArmed());
  PumpFor(1500);
  std::vector<Word> live_ = WordsFrom(server, sent);
  // The words keep coming: the reading may end inside a frame's three.
  live_.resize(live_.size() - live_.size() % 3);
  const std::vector<uint64_t> frames = FrameStamps(live_);
  EXPECT_GE(int(frames.size()), kRate / 2);
  ASSERT_FALSE(frames.empty());
  EXPECT_GT(frames.front(), lastStamp);
  live.rig.boxes.Clear();
  MainExperimentList().ClearExperiments();
  MainExperimentList().SetCurrentExperimentIndex(-1);
}

}  // namespace remotewords

// A lab's day in little: armed once from the DVR menu, the acquisition system
// runs twenty recordings in a row on the card's record line, naming each one
// through the simulated acquisition server. Every camera's recording must
// end up whole under the name sent for it. It runs for minutes: ctest starts
// it first (SoakTestProperties.cmake).
namespace remotesoak {

constexpr int kRecordings = 20;

TEST(RemoteSoak, TwentyRecordingsAfterOneArmEachKeepEveryFrameUnderTheNameSentForIt) {
  QElapsedTimer ran;
  ran.start();
  LiveRig live(QStringLiteral("RemoteSoak"), 0);
  synctest::AcqSimulator server(QStringLiteral("Quenlith"), live.rig.folder + QStringLiteral("/server"));
  ASSERT_TRUE(server.IsStarted());
  CMainFrame& frame = StartReady(live, 0, true, kRate);
  ASSERT_TRUE(server.WaitFor(QStringLiteral("registered ")));
  ChooseWhenEnabled(frame, DvrCmd::kArm);
  ASSERT_EQ(live.rig.log.Count(QStringLiteral("C135")), 1) << live.rig.log.Codes().join(QLatin1Char(' ')).toStdString();

  struct Take {
    QString stem;
    double seconds;  // the record line's time high, from the card's stamps of its edges
  };
  std::vector<Take> takes;
  for (int k = 0; k < kRecordings; ++k) {
    SCOPED_TRACE(k);
    Take take{QStringLiteral("soak%1").arg(k, 2, 10, QLatin1Char('0')), 2.0 + k % 4};
    aiowdm::sim::SetPortCInput(kRecordLine);
    QElapsedTimer high;
    high.start();
    ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }))
        << live.rig.log.Codes().join(QLatin1Char(' ')).toStdString();
    const int named = live.rig.log.Count(QStringLiteral("C137"));
    server.Post(QStringLiteral("name ") + take.stem + QStringLiteral(".dat"));
    ASSERT_TRUE(PumpUntil([&] { return live.rig.log.Count(QStringLiteral("C137")) == named + 2; }));
    PumpFor(int(take.seconds * 1000 - high.elapsed()));
    const int ended = live.rig.log.Count(QStringLiteral("C140"));
    aiowdm::sim::SetPortCInput(0);
    ASSERT_TRUE(PumpUntil([&] { return live.rig.log.Count(QStringLiteral("C140")) == ended + 2; }));
    take.seconds = platform::PerfCountsToSeconds(GetDioCard().GetStopTime() - GetDioCard().GetStartTime());
    takes.push_back(take);
    PumpFor(1000);
  }
  // Disarmed, the files opened for a next recording go.
  ChooseWhenEnabled(frame, DvrCmd::kArm);
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C136")), 1);
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C182")) + live.rig.log.Count(QStringLiteral("C184")), 0)
      << live.rig.log.Messages(QStringLiteral("C182")).join(QLatin1Char('|')).toStdString();
  ASSERT_TRUE(WaitStopped());
  PumpFor(300);

  // Exactly each recording's two cameras' files: no temporary name is left.
  QStringList expected;
  for (const Take& t : takes)
    for (int c = 1; c <= 2; ++c)
      for (const char* ext : {".AVI", ".DVT"}) expected << QStringLiteral("%1_%2%3").arg(t.stem).arg(c).arg(QLatin1String(ext));
  expected.sort();
  const QStringList onDisk = QDir(live.recordings).entryList(QDir::Files, QDir::Name);
  EXPECT_EQ(onDisk.join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());

  for (const Take& t : takes) {
    for (int c = 1; c <= 2; ++c) {
      const QString stem = live.recordings + QStringLiteral("%1_%2").arg(t.stem).arg(c);
      SCOPED_TRACE(stem.toStdString());
      const int frames = ProbeFrames(stem + QStringLiteral(".AVI"));
      EXPECT_EQ(frames, DvtRecords(stem + QStringLiteral(".DVT")));
      // Its own recording's frames: neither empty nor holding another
      // recording's (the line's edges are matched to frames through the
      // camera clock, which a loaded machine makes uncertain).
      const int nominal = int(t.seconds * kRate + 0.5);
      EXPECT_NEAR(frames, nominal, 4 + nominal / 4);
    }
  }
  std::printf("[ soak ] %d remote recordings of two cameras in %.1f s\n", kRecordings, ran.elapsed() / 1000.0);
}

}  // namespace remotesoak

// The acquisition link when the other side has a bad day: the simulated
// acquisition server reports its clock lost and goes away, is killed and
// started again, or floods the main window's socket. Message boxes are real
// modal boxes here, each closed with OK after a while: a box runs its own
// event loop, as the user's does.
namespace acqfaults {

// Message boxes shown as the program shows them, modal with their own event
// loop, each answered OK once it has been up for `upMs`.
class ModalBoxes {
 public:
  explicit ModalBoxes(int upMs = 1500) : upMs_(upMs) {
    previous_ = platform::SetMessageBoxHook([this](const QString& text, const QString& caption, unsigned) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        texts_.append(text);
      }
      QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok);
      QTimer::singleShot(upMs_, &box, [&box] { box.accept(); });
      box.exec();
      return int(platform::IDOK);
    });
  }
  ~ModalBoxes() { platform::SetMessageBoxHook(std::move(previous_)); }
  QStringList Texts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
  }

 private:
  int upMs_;
  mutable std::mutex mutex_;
  QStringList texts_;
  platform::MessageBoxHook previous_;
};

QString Joined(const QStringList& l) { return l.join(QLatin1Char('|')); }

QStringList Files(const QString& folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }

// The capture log's lines of `code`.
QStringList CaptureLines(const char* code) {
  QFile f(g_CaptureLog.FilePath());
  QStringList out;
  if (!f.open(QIODevice::ReadOnly)) return out;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.contains(QByteArray("\t") + code + "\t")) out << QString::fromUtf8(line).trimmed();
  return out;
}

// Armed and idle, the acquisition server reports its clock lost and closes
// its connection at once, as a server that shuts down does. The box is
// shown once the message's handling is over, the program stays up, and the
// files opened for the next recording go: nothing was recording, and the
// log says so instead of naming a recording that never started.
TEST(AcquisitionFaults, AClockLostNoticeFromAServerThatGoesAwayLeavesTheProgramUp) {
  LiveRig live(QStringLiteral("AcqClockGone"), 0);
  synctest::AcqSimulator server(QStringLiteral("Quenlith"), live.rig.folder + QStringLiteral("/server"));
  ASSERT_TRUE(server.IsStarted());
  CMainFrame& frame = StartReady(live, 0, true, kRate);
  ASSERT_TRUE(server.WaitFor(QStringLiteral("registered ")));
  ChooseWhenEnabled(frame, DvrCmd::kArm);
  ASSERT_EQ(live.rig.log.Count(QStringLiteral("C135")), 1);
  // The next recording's files are open, waiting for the record line.
  ASSERT_TRUE(PumpUntil([&] { return Files(live.recordings).size() == 4; }))
      << Joined(Files(live.recordings)).toStdString();
  ModalBoxes boxes;
  ASSERT_TRUE(server.Command(QStringLiteral("clock 2")));
  ASSERT_TRUE(server.Command(QStringLiteral("close")));
  ASSERT_TRUE(PumpUntil([&] { return boxes.Texts().size() == 1; })) << Joined(live.rig.log.Codes()).toStdString();
  EXPECT_TRUE(boxes.Texts().front().startsWith(QStringLiteral("C902 RECORDING STOPPED AND/OR DISABLED!")))
      << boxes.Texts().front().toStdString();
  // The box has been closed and the program goes on.
  PumpFor(2500);
  EXPECT_EQ(boxes.Texts().size(), 1);
  EXPECT_FALSE(Engine(0)->IsArmed() || Engine(1)->IsArmed());
  EXPECT_FALSE(frame.GetTrackingState()->IsArmedForRemoteControl());
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C900")), 1);
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C140")), 0) << Joined(live.rig.log.Messages(QStringLiteral("C140"))).toStdString();
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C902")), 0);
  EXPECT_EQ(Joined(live.rig.log.Messages(QStringLiteral("C136"))).toStdString(),
            "Remote control disabled - DVR control by Zorvan HVQS system is now disabled; no recording was in progress");
  ASSERT_TRUE(WaitStopped());
  EXPECT_EQ(Joined(Files(live.recordings)).toStdString(), "");
  EXPECT_TRUE(FramesOf(Engine(0)) > 0);
}

}  // namespace acqfaults
