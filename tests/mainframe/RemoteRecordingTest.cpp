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
#include <QStringDecoder>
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
#include "framelib/ZQMStatusPanes.h"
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

// The cameras' 30 fps; 5 in a sanitizer build, whose simulated cameras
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
  CMainFrame& frame = StartDemoReady(live, "acquisition", true);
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
    SetRemoteLines(kRecordLine);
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
      SetRemoteLines(kRecordLine | kPauseLine);
      ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingPaused() && Engine(1)->IsRecordingPaused(); }));
      const int64_t pausedAt = GetDioCard().GetPauseTime();
      PumpFor(1500);
      SetRemoteLines(kRecordLine);
      ASSERT_TRUE(PumpUntil([] { return !Engine(0)->IsRecordingPaused() && !Engine(1)->IsRecordingPaused(); }));
      pausedFor = platform::PerfCountsToSeconds(GetDioCard().GetStartTime() - pausedAt);
    }
    PumpFor(2500);
    // Each camera's end is logged once its file is finalised (the next
    // recording's files open at once, so the files stay open).
    const int ended = live.rig.log.Count(QStringLiteral("C140"));
    SetRemoteLines(0);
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
    CMainFrame& frame = StartDemoReady(live, "acquisition", false);
    QTimer::singleShot(0, [&] {
      auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dlg, nullptr);
      dlg->findChild<QComboBox*>(QStringLiteral("1423"))->setCurrentIndex(c.entry);
      dlg->accept();
    });
    ASSERT_TRUE(frame.OnCommand(CMainFrame::kExternalEquipmentCommand));
    SetRemoteLines(kRecordLine);
    PumpFor(1000);
    SetRemoteLines(0);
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
    StartDemoReady(live, "acquisition", true);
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
  CMainFrame& frame = StartDemoReady(live, "acquisition", true);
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
  SetRemoteLines(kRecordLine);
  ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }));
  PumpFor(ms);
  const int ended = live.rig.log.Count(QStringLiteral("C140"));
  SetRemoteLines(0);
  ASSERT_TRUE(PumpUntil([&] { return live.rig.log.Count(QStringLiteral("C140")) == ended + 2; }));
}


// Arm with camera 2's files impossible to create: nothing is armed (camera
// 1 would record alone), the refusal names camera 2's file, and the
// acquisition system's start is then reported as discarded.
TEST(RemoteArm, ACameraThatCannotCreateItsFilesLeavesEveryCameraDisarmed) {
  LiveRig live(QStringLiteral("RemoteArmRefused"), 0);
  CMainFrame& frame = StartDemoReady(live, "acquisition", true);
  const QString blocked = Today() + QStringLiteral("001_2.AVI");
  BlockName(live.recordings, blocked);
  ChooseWhenEnabled(frame, DvrCmd::kArm);
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C135")), 0);
  EXPECT_EQ(Listed(live.rig.log.Messages(QStringLiteral("C168"))), Listed({Refusal(blocked)}));
  EXPECT_EQ(Listed(live.rig.boxes.Texts()), Listed({QStringLiteral("C168 ") + Refusal(blocked)}));
  EXPECT_FALSE(IsArmed(frame));
  // Camera 1's files, opened before camera 2 failed, went with the refusal.
  EXPECT_EQ(Listed(Files(live.recordings)), "");
  SetRemoteLines(kRecordLine);
  EXPECT_TRUE(PumpUntil([&] { return live.rig.log.Count(QStringLiteral("C127")) == 2; }))
      << Joined(live.rig.log.Codes()).toStdString();
  EXPECT_FALSE(Engine(0)->IsRecordingActive() || Engine(1)->IsRecordingActive());
  SetRemoteLines(0);
  PumpFor(300);
  live.rig.boxes.Clear();
}

// Armed, the acquisition system's recording ends and the next one's files
// cannot all be created: the program does not stay armed for a recording
// camera 2 would miss; the recording made stays whole.
TEST(RemoteArm, TheNextRecordingsFilesThatCannotBeCreatedDisarm) {
  LiveRig live(QStringLiteral("RemoteRearmRefused"), 0);
  CMainFrame& frame = StartDemoReady(live, "acquisition", true);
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
  CMainFrame& frame = StartDemoReady(live, "acquisition", true);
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

// The recording folder's AVI and DVT files of each numbered recording, in
// the order the recordings were made, with ffprobe's frame count of each
// AVI equal to its DVT records.
void ExpectWholeRecordings(const QString& folder, const QStringList& stems) {
  QStringList expected;
  for (const QString& stem : stems) expected << stem + QStringLiteral(".AVI") << stem + QStringLiteral(".DVT");
  expected.sort();
  EXPECT_EQ(Listed(Files(folder)), Listed(expected));
  for (const QString& stem : stems) {
    SCOPED_TRACE(stem.toStdString());
    const int frames = ProbeFrames(folder + stem + QStringLiteral(".AVI"));
    EXPECT_GT(frames, 0);
    EXPECT_EQ(frames, DvtRecords(folder + stem + QStringLiteral(".DVT")));
  }
}

// A lab records locally first, then arms the program for the acquisition
// system in the same run: every recording the system makes after it has
// the files its arming or the last recording's end prepared, not only the
// first.
TEST(RemoteArm, ArmedAfterALocalRecordingEveryRemoteRecordingHasItsFiles) {
  LiveRig live(QStringLiteral("RemoteAfterLocal"), 0);
  CMainFrame& frame = StartDemoReady(live, "acquisition", true);
  ChooseWhenEnabled(frame, DvrCmd::kRecord);
  ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }));
  PumpFor(1000);
  ChooseWhenEnabled(frame, DvrCmd::kStop);
  ASSERT_TRUE(WaitStopped());
  ChooseWhenEnabled(frame, DvrCmd::kArm);
  ASSERT_EQ(live.rig.log.Count(QStringLiteral("C135")), 1) << Joined(live.rig.log.Codes()).toStdString();
  for (int take = 0; take < 2; ++take) {
    SCOPED_TRACE(take);
    ASSERT_NO_FATAL_FAILURE(RecordOnce(live, 1500));
  }
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C168")), 0);
  EXPECT_TRUE(IsArmed(frame));
  ChooseWhenEnabled(frame, DvrCmd::kArm);
  EXPECT_FALSE(IsArmed(frame));
  ASSERT_TRUE(WaitStopped());
  PumpFor(300);
  // The local recording, then the acquisition system's two; the files
  // opened for a third went with the disarm.
  const QString d = Today();
  ExpectWholeRecordings(live.recordings, {d + QStringLiteral("001_1"), d + QStringLiteral("001_2"),
                                          d + QStringLiteral("002_1"), d + QStringLiteral("002_2"),
                                          d + QStringLiteral("003_1"), d + QStringLiteral("003_2")});
  EXPECT_TRUE(live.rig.boxes.Texts().isEmpty()) << Listed(live.rig.boxes.Texts());
}

// Camera 2's track file, not its AVI, cannot be created: at Arm nothing is
// armed, and at the end of a remote recording the program does not stay
// armed for a next one camera 2 would record without files. Each time the
// refusal names the recording (by its AVI) and no camera keeps files.
TEST(RemoteArm, ATrackFileThatCannotBeCreatedRefusesTheArmingAndTheNextRecording) {
  LiveRig live(QStringLiteral("RemoteTrackFileRefused"), 0);
  CMainFrame& frame = StartDemoReady(live, "acquisition", true);
  const QString d = Today();
  BlockName(live.recordings, d + QStringLiteral("001_2.DVT"));
  ChooseWhenEnabled(frame, DvrCmd::kArm);
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C135")), 0);
  const QString first = d + QStringLiteral("001_2.AVI");
  EXPECT_EQ(Listed(live.rig.log.Messages(QStringLiteral("C168"))), Listed({Refusal(first)}));
  EXPECT_EQ(Listed(live.rig.boxes.Texts()), Listed({QStringLiteral("C168 ") + Refusal(first)}));
  EXPECT_FALSE(IsArmed(frame));
  EXPECT_EQ(Listed(Files(live.recordings)), "");
  live.rig.boxes.Clear();

  // The track file's name free again: armed, and the next recording's
  // track file of camera 2 blocked.
  ASSERT_TRUE(QFile::remove(live.recordings + d + QStringLiteral("001_2.DVT")));
  ChooseWhenEnabled(frame, DvrCmd::kArm);
  ASSERT_EQ(live.rig.log.Count(QStringLiteral("C135")), 1) << Joined(live.rig.log.Codes()).toStdString();
  BlockName(live.recordings, d + QStringLiteral("002_2.DVT"));
  RecordOnce(live, 1500);
  const QString next = d + QStringLiteral("002_2.AVI");
  EXPECT_EQ(Listed(live.rig.log.Messages(QStringLiteral("C168"))), Listed({Refusal(first), Refusal(next)}));
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C136")), 1);
  EXPECT_EQ(Listed(live.rig.boxes.Texts()), Listed({QStringLiteral("C168 ") + Refusal(next)}));
  EXPECT_FALSE(IsArmed(frame));
  ASSERT_TRUE(WaitStopped());
  PumpFor(300);
  ExpectWholeRecordings(live.recordings, {d + QStringLiteral("001_1"), d + QStringLiteral("001_2")});
  live.rig.boxes.Clear();
}

// With one camera, as with two: armed, the acquisition system's recording
// ends and the next one's files cannot be created; the program does not
// stay armed for a recording that would have none.
TEST(RemoteArm, OneCamerasNextRecordingsFilesThatCannotBeCreatedDisarm) {
  LiveRig live(QStringLiteral("RemoteOneCameraRearm"), 0);
  // The acquisition demo with its camera 2 switched off, as a lab with one
  // camera uses it.
  CMainFrame& frame = StartDemoReady(live, "acquisition", true);
  Trigger(frame, QStringLiteral("Source"), QStringLiteral("Video Camera 2"));
  ASSERT_TRUE(PumpUntil([&] { return g_CameraSwitches[1].load() == 0 && live.rig.log.Count(QStringLiteral("C197")) == 1; }))
      << Joined(live.rig.log.Codes()).toStdString();
  live.rig.boxes.Clear();
  ASSERT_TRUE(PumpUntil([] { return FramesOf(Engine(0)) > 5; })) << FramesOf(Engine(0));
  ChooseWhenEnabled(frame, DvrCmd::kArm);
  ASSERT_EQ(live.rig.log.Count(QStringLiteral("C135")), 1) << Joined(live.rig.log.Codes()).toStdString();
  ASSERT_TRUE(Engine(0)->IsArmed());
  const QString d = Today();
  const QString blocked = d + QStringLiteral("002.AVI");
  BlockName(live.recordings, blocked);
  SetRemoteLines(kRecordLine);
  ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive(); }));
  PumpFor(1500);
  SetRemoteLines(0);
  ASSERT_TRUE(PumpUntil([&] { return live.rig.log.Count(QStringLiteral("C140")) == 1; }))
      << Joined(live.rig.log.Codes()).toStdString();
  ASSERT_TRUE(PumpUntil([&] { return live.rig.log.Count(QStringLiteral("C168")) > 0; }, 5000))
      << Joined(live.rig.log.Codes()).toStdString();
  EXPECT_EQ(Listed(live.rig.log.Messages(QStringLiteral("C168"))), Listed({Refusal(blocked)}));
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C136")), 1);
  EXPECT_EQ(Listed(live.rig.boxes.Texts()), Listed({QStringLiteral("C168 ") + Refusal(blocked)}));
  EXPECT_FALSE(frame.GetTrackingState()->IsArmedForRemoteControl() || Engine(0)->IsArmed());
  ASSERT_TRUE(PumpUntil([] { return Finalised(0); }));
  PumpFor(300);
  ExpectWholeRecordings(live.recordings, {d + QStringLiteral("001")});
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
  CMainFrame& frame = StartDemoReady(live, "acquisition", true);
  ASSERT_TRUE(server.WaitFor(QStringLiteral("registered ")));
  ChooseWhenEnabled(frame, DvrCmd::kArm);
  SetRemoteLines(kRecordLine);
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
  SetRemoteLines(0);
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
  CMainFrame& frame = StartDemoReady(live, "acquisition", true);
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
    SetRemoteLines(kRecordLine);
    ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }));
    // The recording's words wait for its own time zero (the last one
    // belonged to the last recording).
    PumpFor(1000);
    EXPECT_EQ(server.Words().size(), sent);
    ASSERT_TRUE(server.Command(QStringLiteral("zero %1").arg(zeros[k])));
    PumpFor(1500);
    const int ended = live.rig.log.Count(QStringLiteral("C140"));
    SetRemoteLines(0);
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

// The files the recordings' `stem`s name: each camera's AVI and DVT, sorted.
template <class Takes>
QStringList CameraFilesOf(const Takes& takes) {
  QStringList files;
  for (const auto& t : takes)
    for (int c = 1; c <= 2; ++c)
      for (const char* ext : {".AVI", ".DVT"}) files << QStringLiteral("%1_%2%3").arg(t.stem).arg(c).arg(QLatin1String(ext));
  files.sort();
  return files;
}

TEST(RemoteSoak, TwentyRecordingsAfterOneArmEachKeepEveryFrameUnderTheNameSentForIt) {
  QElapsedTimer ran;
  ran.start();
  LiveRig live(QStringLiteral("RemoteSoak"), 0);
  synctest::AcqSimulator server(QStringLiteral("Quenlith"), live.rig.folder + QStringLiteral("/server"));
  ASSERT_TRUE(server.IsStarted());
  CMainFrame& frame = StartDemoReady(live, "acquisition", true);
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
    SetRemoteLines(kRecordLine);
    QElapsedTimer high;
    high.start();
    ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }))
        << live.rig.log.Codes().join(QLatin1Char(' ')).toStdString();
    const int named = live.rig.log.Count(QStringLiteral("C137"));
    server.Post(QStringLiteral("name ") + take.stem + QStringLiteral(".dat"));
    ASSERT_TRUE(PumpUntil([&] { return live.rig.log.Count(QStringLiteral("C137")) == named + 2; }));
    PumpFor(int(take.seconds * 1000 - high.elapsed()));
    const int ended = live.rig.log.Count(QStringLiteral("C140"));
    SetRemoteLines(0);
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
  const QStringList expected = CameraFilesOf(takes);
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

using remotearm::Files;
using remotearm::Joined;

// The capture log's lines of `code`.
QStringList CaptureLines(const char* code) {
  QFile f(g_CaptureLog.FilePath());
  QStringList out;
  if (!f.open(QIODevice::ReadOnly)) return out;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.contains(QByteArray("\t") + code + "\t")) out << QString::fromUtf8(line).trimmed();
  return out;
}

// A new user's program on two simulated cameras with the card in mode 0,
// the simulated acquisition server running as Quenlith and the capture log
// of the run open; armed from the DVR menu once the server has the main
// window.
struct ServerRig {
  explicit ServerRig(const QString& name)
      : live(name, 0), server(QStringLiteral("Quenlith"), live.rig.folder + QStringLiteral("/server")) {}
  ~ServerRig() {
    g_CaptureLog.Close();
    live.rig.boxes.Clear();
    MainExperimentList().ClearExperiments();
    MainExperimentList().SetCurrentExperimentIndex(-1);
  }
  // `words`: the first camera's body words sent first, as the Tracking pane
  // offers them; `fps`: the cameras' rate chosen first (0: as it starts).
  void StartArmed(bool words = false, int fps = 0) {
    ASSERT_TRUE(g_CaptureLog.Open(live.rig.folder + QLatin1Char('/')));
    ASSERT_TRUE(server.IsStarted());
    frame = &StartDemoReady(live, "acquisition", true);
    ASSERT_TRUE(server.WaitFor(QStringLiteral("registered ")));
    if (fps > 0) {
      ASSERT_NO_FATAL_FAILURE(ChooseFrameRate(*frame, fps));
    }
    if (words) {
      ASSERT_NO_FATAL_FAILURE(remotewords::SendBodyWords(*frame, live.recordings));
      ASSERT_TRUE(PumpUntil([&] { return frame->Actions().Find(DvrCmd::kArm)->isEnabled(); }));
    }
    ChooseWhenEnabled(*frame, DvrCmd::kArm);
    ASSERT_EQ(live.rig.log.Count(QStringLiteral("C135")), 1) << Joined(live.rig.log.Codes()).toStdString();
  }
  // The rig's parts once started: auto&& [live, server, frame] = rig.Parts().
  struct Started {
    LiveRig& live;
    synctest::AcqSimulator& server;
    CMainFrame& frame;
  };
  Started Parts() { return Started{live, server, *frame}; }
  LiveRig live;
  synctest::AcqSimulator server;
  CMainFrame* frame = nullptr;
};

// Armed and idle, the acquisition server reports its clock lost and closes
// its connection at once, as a server that shuts down does. The box is
// shown once the message's handling is over, the program stays up, and the
// files opened for the next recording go: nothing was recording, and the
// log says so instead of naming a recording that never started.
TEST(AcquisitionFaults, AClockLostNoticeFromAServerThatGoesAwayLeavesTheProgramUp) {
  ServerRig rig(QStringLiteral("AcqClockGone"));
  ASSERT_NO_FATAL_FAILURE(rig.StartArmed());
  auto&& [live, server, frame] = rig.Parts();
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


// The DVR status pane of the status bar: shown, and its text.
struct DvrPaneLook {
  bool shown = false;
  QString text;
};
DvrPaneLook DvrPane(CMainFrame& frame) {
  auto* pane = dynamic_cast<ZQMStatusTextPane*>(frame.FindStatusPane(50149));
  return pane ? DvrPaneLook{!pane->isHidden(), pane->GetText()} : DvrPaneLook{};
}

bool BothRecording() { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }

// Recording with the record line high, named `name` by the server once it
// runs (both cameras' C137).
void StartNamedRecording(LiveRig& live, synctest::AcqSimulator& server, const QString& name) {
  SetRemoteLines(kRecordLine);
  ASSERT_TRUE(PumpUntil(BothRecording)) << Joined(live.rig.log.Codes()).toStdString();
  const int named = live.rig.log.Count(QStringLiteral("C137"));
  server.Post(QStringLiteral("name ") + name);
  ASSERT_TRUE(PumpUntil([&] { return live.rig.log.Count(QStringLiteral("C137")) == named + 2; }))
      << Joined(live.rig.log.Codes()).toStdString();
}

// The record line down, and both cameras' ends handled.
void EndRecording(LiveRig& live) {
  const int ended = live.rig.log.Count(QStringLiteral("C140"));
  SetRemoteLines(0);
  ASSERT_TRUE(PumpUntil([&] { return live.rig.log.Count(QStringLiteral("C140")) == ended + 2; }));
}

// The acquisition server loses its clock in the middle of a recording it
// named: the recording ends, its files take the name sent for it as at a
// stop by the record line, and the status bar says why it stopped.
TEST(AcquisitionFaults, AClockLostDuringARecordingEndsItUnderTheNameTheServerSent) {
  ServerRig rig(QStringLiteral("AcqClockMid"));
  ASSERT_NO_FATAL_FAILURE(rig.StartArmed());
  auto&& [live, server, frame] = rig.Parts();
  ASSERT_NO_FATAL_FAILURE(StartNamedRecording(live, server, QStringLiteral("Clock01.dat")));
  PumpFor(1500);
  ASSERT_TRUE(server.Command(QStringLiteral("clock 2")));
  // Each camera's two files renamed (C181, C183).
  auto renamed = [&] {
    int n = 0;
    for (const char* code : {"C181", "C183"})
      for (const QString& m : live.rig.log.Messages(QLatin1String(code))) n += m.startsWith(QStringLiteral("Temporary ")) ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(PumpUntil([&] { return renamed() == 4; })) << Joined(live.rig.log.Codes()).toStdString();
  ASSERT_TRUE(WaitStopped());
  EXPECT_EQ(Joined(live.rig.log.Messages(QStringLiteral("C902"))).toStdString(),
            "Recording \"Clock01_1.AVI\" stopped due to loss of clock|Recording \"Clock01_2.AVI\" stopped due to loss "
            "of clock");
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C182")) + live.rig.log.Count(QStringLiteral("C184")), 0);
  EXPECT_EQ(Joined(Files(live.recordings)).toStdString(), "Clock01_1.AVI|Clock01_1.DVT|Clock01_2.AVI|Clock01_2.DVT");
  for (int c = 1; c <= 2; ++c) {
    const QString stem = live.recordings + QStringLiteral("Clock01_%1").arg(c);
    const int frames = ProbeFrames(stem + QStringLiteral(".AVI"));
    EXPECT_GT(frames, kRate);
    EXPECT_EQ(frames, DvtRecords(stem + QStringLiteral(".DVT")));
  }
  EXPECT_FALSE(frame.GetTrackingState()->IsArmedForRemoteControl());
  ASSERT_EQ(live.rig.boxes.Count(), 1);
  EXPECT_TRUE(live.rig.boxes.Texts()[0].startsWith(QStringLiteral("C902 ")));
  // The status bar no longer says it records or waits.
  PumpFor(1500);
  const DvrPaneLook pane = DvrPane(frame);
  EXPECT_TRUE(pane.shown);
  EXPECT_EQ(pane.text.toStdString(), "Recording stopped - clock signal lost");
  SetRemoteLines(0);
  PumpFor(300);
  live.rig.boxes.Clear();
}

// A stop takes effect at each camera's next frame: the status bar's refresh
// in between (its timer's, here at once on the clock-lost notice, with the
// cameras at 5 frames a second so that the next frame is far) keeps the
// stop's text instead of putting the recording's name back.
TEST(AcquisitionFaults, AStatusRefreshBeforeTheStopsFrameKeepsTheStopText) {
  ServerRig rig(QStringLiteral("AcqClockRefresh"));
  ASSERT_NO_FATAL_FAILURE(rig.StartArmed(false, 5));
  auto&& [live, server, frame] = rig.Parts();
  ASSERT_NO_FATAL_FAILURE(StartNamedRecording(live, server, QStringLiteral("Refresh01.dat")));
  PumpFor(500);
  const int lost = live.rig.log.Count(QStringLiteral("C900"));
  ASSERT_TRUE(server.Command(QStringLiteral("clock 2")));
  ASSERT_TRUE(PumpUntil([&] { return live.rig.log.Count(QStringLiteral("C900")) > lost; }));
  ASSERT_TRUE(Engine(0)->IsRecordingActive() || Engine(1)->IsRecordingActive());
  frame.RefreshDvrStatus();
  EXPECT_EQ(DvrPane(frame).text.toStdString(), "Recording stopped - clock signal lost");
  ASSERT_TRUE(WaitStopped());
  frame.RefreshDvrStatus();
  EXPECT_EQ(DvrPane(frame).text.toStdString(), "Recording stopped - clock signal lost");
  ASSERT_TRUE(PumpUntil([&] { return live.rig.boxes.Count() == 1; }));
  SetRemoteLines(0);
  PumpFor(300);
  live.rig.boxes.Clear();
}

// A recording named `stem` with the time zero `zero`, recorded for 1.5 s
// after the last one's end, its words read before the disarm (after which
// every frame's words go at once): a word entry for every frame it holds,
// the first stamped with its time zero.
void RecordWithItsOwnTimeZero(ServerRig& rig, const QString& stem, uint64_t zero) {
  auto&& [live, server, frame] = rig.Parts();
  const int sent = int(server.Words().size());
  ASSERT_NO_FATAL_FAILURE(StartNamedRecording(live, server, stem + QStringLiteral(".dat")));
  ASSERT_TRUE(server.Command(QStringLiteral("zero %1").arg(zero)));
  PumpFor(1500);
  ASSERT_NO_FATAL_FAILURE(EndRecording(live));
  ASSERT_TRUE(PumpUntil([&] { return ProbeFrames(live.recordings + stem + QStringLiteral("_1.AVI")) > 0; }));
  const std::vector<remotewords::Word> words = remotewords::WordsFrom(server, sent);
  ChooseWhenEnabled(frame, DvrCmd::kArm);
  ASSERT_TRUE(WaitStopped());
  PumpFor(300);
  const std::vector<uint64_t> stamps = remotewords::FrameStamps(words);
  EXPECT_EQ(int(stamps.size()), DvtRecords(live.recordings + stem + QStringLiteral("_1.DVT")));
  ASSERT_FALSE(stamps.empty());
  EXPECT_EQ(stamps.front(), zero);
}

// The acquisition system ends a recording and starts the next before the
// cameras' next frame (at 5 fps a frame is 200 ms, and the line rises as
// soon as both cameras have ended the first): the second recording's words
// wait for its own time zero and count from its own first frame.
TEST(RemoteRecording, ARecordingStartedBeforeTheNextFrameCountsItsWordsFromItsOwnTimeZero) {
  ServerRig rig(QStringLiteral("WithinAFrame"));
  ASSERT_NO_FATAL_FAILURE(rig.StartArmed(true, 5));
  auto&& [live, server, frame] = rig.Parts();
  ASSERT_NO_FATAL_FAILURE(StartNamedRecording(live, server, QStringLiteral("First.dat")));
  ASSERT_TRUE(server.Command(QStringLiteral("zero 1000000")));
  PumpFor(1500);
  ASSERT_NO_FATAL_FAILURE(EndRecording(live));
  ASSERT_NO_FATAL_FAILURE(RecordWithItsOwnTimeZero(rig, QStringLiteral("Second"), 9000000));
}

// The acquisition server is killed in the middle of a recording and started
// again: the frames recorded while it is gone lose their words, which the
// log says once, naming the recording; the program registers again, and the
// words come back with the next frames of that recording and every frame of
// the next one. The video stays whole.
TEST(AcquisitionFaults, AServerKilledAndStartedAgainGetsTheWordsOfTheFramesAfterItsReturn) {
  ServerRig rig(QStringLiteral("AcqServerBack"));
  ASSERT_NO_FATAL_FAILURE(rig.StartArmed(true));
  auto&& [live, server, frame] = rig.Parts();

  // Recording 1: words, then none while the server is gone, then words again.
  ASSERT_NO_FATAL_FAILURE(StartNamedRecording(live, server, QStringLiteral("Back01.dat")));
  ASSERT_TRUE(server.Command(QStringLiteral("zero 1000000")));
  PumpFor(1500);
  const int before = int(server.Words().size());
  EXPECT_GT(before, 3 * kRate / 2);
  server.Kill();
  ASSERT_TRUE(PumpUntil([&] { return live.rig.log.Count(QStringLiteral("C903")) == 1; }))
      << Joined(live.rig.log.Codes()).toStdString();
  EXPECT_EQ(Joined(live.rig.log.Messages(QStringLiteral("C903"))).toStdString(),
            "Event words of recording \"Back01_1.AVI\" could not be sent to the acquisition server; the words of the "
            "frames recorded until it answers again are lost");
  PumpFor(1500);
  ASSERT_TRUE(server.Restart());
  ASSERT_TRUE(PumpUntil([&] { return live.rig.log.Count(QStringLiteral("C191")) == 1; }))
      << Joined(live.rig.log.Codes()).toStdString();
  ASSERT_TRUE(server.WaitFor(QStringLiteral("registered ")));
  PumpFor(1500);
  const int resumed = int(server.Words().size()) - before;
  EXPECT_GT(resumed, 3 * kRate / 2) << "no words after the server came back";
  ASSERT_NO_FATAL_FAILURE(EndRecording(live));
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C903")), 1);

  // Recording 2, with its own time zero: a word entry for every frame.
  ASSERT_NO_FATAL_FAILURE(RecordWithItsOwnTimeZero(rig, QStringLiteral("Back02"), 9000000));
  // Both recordings' video whole, under their names.
  for (const char* stem : {"Back01_1", "Back01_2", "Back02_1", "Back02_2"}) {
    SCOPED_TRACE(stem);
    const QString path = live.recordings + QLatin1String(stem);
    const int frames = ProbeFrames(path + QStringLiteral(".AVI"));
    EXPECT_GT(frames, kRate);
    EXPECT_EQ(frames, DvtRecords(path + QStringLiteral(".DVT")));
  }
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C903")), 1);
  live.rig.boxes.Clear();
  MainExperimentList().ClearExperiments();
  MainExperimentList().SetCurrentExperimentIndex(-1);
}

// Names as an acquisition server may send them: what of a name does not
// reach the files is said in the line that takes it, a name whose files
// would overwrite a recording in the folder is refused naming that
// recording, and the capture log holds every name in one encoding (UTF-8).
TEST(AcquisitionFaults, ARecordingNameSaysWhatItLosesAndNeverOverwritesARecording) {
  ServerRig rig(QStringLiteral("AcqNames"));
  ASSERT_NO_FATAL_FAILURE(rig.StartArmed());
  auto&& [live, server, frame] = rig.Parts();
  struct Take {
    const char* command;  // to the server, during the recording
    const char* files;    // the recording's files afterwards (its AVI of camera 1)
    const char* said;     // the end of the line that took the name, or the refusal's reason
  };
  const Take takes[] = {
      {"name Trial.5", "Trial_1.AVI", "; its extension \".5\" is not part of the files' names (Trial_1.AVI, Trial_2.AVI)"},
      // The same files as the last: refused, the recording keeps its number.
      {"name Trial.6", nullptr, "its files would overwrite the recording \"Trial_1.AVI\" in the recording folder"},
      // "Lab" NUL "junk" NUL
      {"bytes 60 4c6162006a756e6b00", "Lab_1.AVI", "; the 4 bytes after its NUL character were dropped"},
      // "Caf" e-acute in Latin-1 ".dat"
      {"bytes 60 436166e92e64617400", "Caf\u00e9_1.AVI",
       "; its bytes are not UTF-8 and were read as Latin-1; its extension \".dat\" is not part of the files' names "
       "(Caf\u00e9_1.AVI, Caf\u00e9_2.AVI)"},
  };
  int number = 1;
  for (const Take& t : takes) {
    SCOPED_TRACE(t.command);
    SetRemoteLines(kRecordLine);
    ASSERT_TRUE(PumpUntil(BothRecording));
    const int taken = live.rig.log.Count(QStringLiteral("C186")), refused = live.rig.log.Count(QStringLiteral("C177"));
    server.Post(QLatin1String(t.command));
    ASSERT_TRUE(PumpUntil([&] {
      return live.rig.log.Count(QStringLiteral("C186")) + live.rig.log.Count(QStringLiteral("C177")) > taken + refused;
    })) << Joined(live.rig.log.Codes()).toStdString();
    if (t.files) {
      ASSERT_EQ(live.rig.log.Count(QStringLiteral("C186")), taken + 1);
      EXPECT_TRUE(live.rig.log.Messages(QStringLiteral("C186")).last().endsWith(QString::fromUtf8(t.said)))
          << live.rig.log.Messages(QStringLiteral("C186")).last().toStdString();
    } else {
      ASSERT_EQ(live.rig.log.Count(QStringLiteral("C177")), refused + 1);
      EXPECT_TRUE(live.rig.log.Messages(QStringLiteral("C177")).last().contains(QString::fromUtf8(t.said)))
          << live.rig.log.Messages(QStringLiteral("C177")).last().toStdString();
    }
    PumpFor(800);
    ASSERT_NO_FATAL_FAILURE(EndRecording(live));
    const QString avi = t.files ? QString::fromUtf8(t.files) : Today() + QStringLiteral("%1_1.AVI").arg(number, 3, 10, QLatin1Char('0'));
    if (!t.files) ++number;
    ASSERT_TRUE(PumpUntil([&] { return ProbeFrames(live.recordings + avi) > 0; })) << avi.toStdString();
  }
  ChooseWhenEnabled(frame, DvrCmd::kArm);
  ASSERT_TRUE(WaitStopped());
  PumpFor(300);
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C182")) + live.rig.log.Count(QStringLiteral("C184")), 0);
  // The first recording's files are the first recording's.
  EXPECT_EQ(ProbeFrames(live.recordings + QStringLiteral("Trial_1.AVI")),
            DvtRecords(live.recordings + QStringLiteral("Trial_1.DVT")));
  // One encoding: the capture log is UTF-8, and the name is written the
  // same in the line that took it and in the lines of the recording.
  QFile capture(g_CaptureLog.FilePath());
  ASSERT_TRUE(capture.open(QIODevice::ReadOnly));
  const QByteArray bytes = capture.readAll();
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString text = utf8.decode(bytes);
  EXPECT_FALSE(utf8.hasError());
  const QByteArray cafe = QStringLiteral("Caf\u00e9").toUtf8();
  for (const char* code : {"C186", "C137", "C181"}) {
    SCOPED_TRACE(code);
    bool found = false;
    for (const QString& line : CaptureLines(code)) found = found || line.toUtf8().contains(cafe);
    EXPECT_TRUE(found);
  }
  g_CaptureLog.Close();
  live.rig.boxes.Clear();
}

// Ten thousand malformed messages in a row: the first is logged and the
// rest counted, in both logs; the message log still holds what came before.
TEST(AcquisitionFaults, AFloodOfMalformedMessagesIsCountedNotLoggedOneByOne) {
  ServerRig rig(QStringLiteral("AcqFlood"));
  ASSERT_NO_FATAL_FAILURE(rig.StartArmed());
  auto&& [live, server, frame] = rig.Parts();
  server.Post(QStringLiteral("flood 10000 88 4 65"));
  // Every message counted: the first's line and the counts that follow.
  auto counted = [&] {
    int n = 0;
    for (const QString& m : live.rig.log.Messages(QStringLiteral("C899"))) {
      const QRegularExpressionMatch more = QRegularExpression(QStringLiteral("and (\\d+) more in the last second$")).match(m);
      n += more.hasMatch() ? more.captured(1).toInt() : 1;
    }
    return n;
  };
  ASSERT_TRUE(PumpUntil([&] { return counted() == 10000; }, 30000)) << counted();
  PumpFor(1500);
  EXPECT_EQ(counted(), 10000);
  EXPECT_LE(live.rig.log.Count(QStringLiteral("C899")), 30);
  EXPECT_EQ(live.rig.log.Messages(QStringLiteral("C899")).first().toStdString(),
            "Message 88 of 4 bytes from Zorvan Server ignored");
  EXPECT_EQ(CaptureLines("C899").size(), live.rig.log.Count(QStringLiteral("C899")));
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C135")), 1) << "the message log lost what came before the flood";
  // Still listening, still armed.
  EXPECT_TRUE(Engine(0)->IsArmed() && Engine(1)->IsArmed());
  ASSERT_TRUE(server.Command(QStringLiteral("zero 5")));
  EXPECT_TRUE(PumpUntil([&] { return live.rig.log.Count(QStringLiteral("C185")) == 1; }));
  ChooseWhenEnabled(frame, DvrCmd::kArm);
  g_CaptureLog.Close();
  live.rig.boxes.Clear();
}
}  // namespace acqfaults

// A lab's bad day in little: armed from the DVR menu, the acquisition system
// runs twenty recordings on the card's record line, naming each and giving
// each its own time zero, while its server is killed and started again three
// times in the middle of a recording and once reports its clock lost. Every
// recording must end up whole under the name sent for it, its event words
// there for every frame recorded while the server was up and their loss
// logged for the rest, and the capture log must hold each fault once. It
// runs for minutes: ctest starts it early (SoakTestProperties.cmake).
namespace faultsoak {
using namespace acqfaults;
using remotesoak::CameraFilesOf;

constexpr int kRecordings = 20;
constexpr int kClockLost = 7;             // the recording the lost clock stops
constexpr int kKilled[] = {3, 11, 16};    // the recordings the server dies in
constexpr uint64_t kZeroSpacing = 10000000;  // ticks between the recordings' time zeros

bool Killed(int k) { return std::find(std::begin(kKilled), std::end(kKilled), k) != std::end(kKilled); }

// A DVT file's frame times.
std::vector<double> DvtTimes(const QString& path) {
  std::vector<double> times;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return times;
  for (const QByteArray& line : f.readAll().split('\n')) {
    const QList<QByteArray> fields = line.split(',');
    if (fields.size() >= 2) times.push_back(fields[1].trimmed().toDouble());
  }
  return times;
}

TEST(RemoteSoak, TwentyRecordingsThroughThreeServerRestartsAndALostClockKeepEveryFrameAndWord) {
  QElapsedTimer ran;
  ran.start();
  ServerRig rig(QStringLiteral("FaultSoak"));
  ASSERT_NO_FATAL_FAILURE(rig.StartArmed(true));
  auto&& [live, server, frame] = rig.Parts();

  struct Take {
    QString stem;
    uint64_t zero = 0;
    double seconds = 0.0;  // the record line's time high, from the card's stamps of its edges
  };
  std::vector<Take> takes;
  for (int k = 0; k < kRecordings; ++k) {
    SCOPED_TRACE(k);
    Take take{QStringLiteral("soak%1").arg(k, 2, 10, QLatin1Char('0')), uint64_t(k + 1) * kZeroSpacing};
    const double high = 1.5 + 0.5 * (k % 3);
    QElapsedTimer up;
    up.start();
    ASSERT_NO_FATAL_FAILURE(StartNamedRecording(live, server, take.stem + QStringLiteral(".dat")));
    const int zeros = live.rig.log.Count(QStringLiteral("C185"));
    ASSERT_TRUE(server.Command(QStringLiteral("zero %1").arg(take.zero)));
    ASSERT_TRUE(PumpUntil([&] { return live.rig.log.Count(QStringLiteral("C185")) == zeros + 1; }));
    if (k == kClockLost) {
      PumpFor(800);
      const int boxes = live.rig.boxes.Count();
      ASSERT_TRUE(server.Command(QStringLiteral("clock 2")));
      ASSERT_TRUE(PumpUntil([&] { return live.rig.boxes.Count() == boxes + 1 && WaitStopped(); }));
      // The acquisition system ends its recording too; the user arms again.
      SetRemoteLines(0);
      PumpFor(500);
      takes.push_back(take);
      ChooseWhenEnabled(frame, DvrCmd::kArm);
      ASSERT_TRUE(Engine(0)->IsArmed() && Engine(1)->IsArmed()) << Joined(live.rig.log.Codes()).toStdString();
      continue;
    }
    if (Killed(k)) {
      PumpFor(500);
      const int lost = live.rig.log.Count(QStringLiteral("C903")), back = live.rig.log.Count(QStringLiteral("C191"));
      server.Kill();
      ASSERT_TRUE(PumpUntil([&] { return live.rig.log.Count(QStringLiteral("C903")) == lost + 1; }));
      ASSERT_TRUE(server.Restart());
      ASSERT_TRUE(PumpUntil([&] { return live.rig.log.Count(QStringLiteral("C191")) == back + 1; }));
      ASSERT_TRUE(server.WaitFor(QStringLiteral("registered ")));
      // Recorded on for a second with the server back.
      up.restart();
    }
    PumpFor(std::max(0, int((Killed(k) ? 1.0 : high) * 1000 - up.elapsed())));
    ASSERT_NO_FATAL_FAILURE(EndRecording(live));
    take.seconds = platform::PerfCountsToSeconds(GetDioCard().GetStopTime() - GetDioCard().GetStartTime());
    takes.push_back(take);
    PumpFor(300);
  }
  // Every recording's words read before the disarm (after it, every
  // frame's words go at once).
  ASSERT_TRUE(PumpUntil([&] { return ProbeFrames(live.recordings + takes.back().stem + QStringLiteral("_1.AVI")) > 0; }));
  const std::vector<remotewords::Word> words = remotewords::WordsFrom(server, 0);
  ChooseWhenEnabled(frame, DvrCmd::kArm);
  ASSERT_TRUE(WaitStopped());
  PumpFor(300);

  // Exactly each recording's two cameras' files: no temporary name is left.
  const QStringList expected = CameraFilesOf(takes);
  EXPECT_EQ(Joined(Files(live.recordings)).toStdString(), Joined(expected).toStdString());

  int frames = 0, entries = 0, lostFrames = 0;
  for (size_t k = 0; k < takes.size(); ++k) {
    const Take& t = takes[k];
    SCOPED_TRACE(t.stem.toStdString());
    for (int c = 1; c <= 2; ++c) {
      const QString stem = live.recordings + QStringLiteral("%1_%2").arg(t.stem).arg(c);
      const int n = ProbeFrames(stem + QStringLiteral(".AVI"));
      EXPECT_EQ(n, DvtRecords(stem + QStringLiteral(".DVT"))) << c;
      EXPECT_GT(n, int(k) == kClockLost ? kRate / 2 : kRate) << c;
      frames += n;
      // Its own recording's frames: the record line's time at the cameras'
      // rate (the stopped one ended at the lost clock instead).
      if (int(k) != kClockLost) {
        EXPECT_NEAR(n, t.seconds * kRate, 1.0) << c;
      }
    }
    // The words of camera 1's frames, stamped from the recording's time
    // zero at each frame's time: every frame's while the server was up.
    const std::vector<double> times = DvtTimes(live.recordings + t.stem + QStringLiteral("_1.DVT"));
    // (After the lost clock, until Arm again, the frames' words went at
    // once, stamped from the same time zero after the recording's.)
    const uint64_t end = int(k) == kClockLost && !times.empty()
                             ? AcquisitionLink::StampOf(t.zero, times.back()) + 3
                             : t.zero + kZeroSpacing;
    std::vector<remotewords::Word> own;
    for (const remotewords::Word& w : words)
      if (w.stamp >= t.zero && w.stamp < end) own.push_back(w);
    const std::vector<uint64_t> stamps = remotewords::FrameStamps(own);
    std::vector<bool> sent(times.size(), false);
    for (uint64_t s : stamps) {
      const double at = double(s - t.zero) / AcquisitionLink::kTicksPerSecond;
      size_t f = 0;
      while (f < times.size() && std::abs(times[f] - at) > 1.5 / AcquisitionLink::kTicksPerSecond) ++f;
      ASSERT_LT(f, times.size()) << "a word entry of no recorded frame, at " << at << " s";
      EXPECT_FALSE(sent[f]) << "two entries for frame " << f;
      sent[f] = true;
    }
    // The frames without words: none, or one run while the server was away.
    int runs = 0, missing = 0;
    for (size_t f = 0; f < sent.size(); ++f) {
      missing += sent[f] ? 0 : 1;
      runs += !sent[f] && (f == 0 || sent[f - 1]) ? 1 : 0;
    }
    EXPECT_EQ(runs, Killed(int(k)) ? 1 : 0) << missing << " frames without words";
    if (!sent.empty()) {
      EXPECT_TRUE(sent.front());
      EXPECT_TRUE(sent.back());
    }
    entries += int(stamps.size());
    lostFrames += missing;
  }

  // The capture log: one encoding, each fault once.
  QFile capture(g_CaptureLog.FilePath());
  ASSERT_TRUE(capture.open(QIODevice::ReadOnly));
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString text = utf8.decode(capture.readAll());
  EXPECT_FALSE(utf8.hasError());
  EXPECT_EQ(CaptureLines("C900").size(), 1);
  const QStringList lost = CaptureLines("C903");
  ASSERT_EQ(lost.size(), int(std::size(kKilled)));
  for (size_t i = 0; i < std::size(kKilled); ++i)
    EXPECT_TRUE(lost[int(i)].contains(QStringLiteral("\"soak%1_1.AVI\"").arg(kKilled[i], 2, 10, QLatin1Char('0'))))
        << lost[int(i)].toStdString();
  EXPECT_EQ(CaptureLines("C191").size(), int(std::size(kKilled)));
  const QStringList stopped = CaptureLines("C902");
  ASSERT_EQ(stopped.size(), 2);
  EXPECT_TRUE(stopped[0].contains(QStringLiteral("\"soak%1_1.AVI\"").arg(kClockLost, 2, 10, QLatin1Char('0'))));
  for (const char* code : {"C182", "C184", "C177", "C899", "C898", "C168"})
    EXPECT_EQ(CaptureLines(code).size(), 0) << code;
  EXPECT_EQ(CaptureLines("C181").size(), 2 * kRecordings);
  g_CaptureLog.Close();
  live.rig.boxes.Clear();
  MainExperimentList().ClearExperiments();
  MainExperimentList().SetCurrentExperimentIndex(-1);
  std::printf("[ soak ] %d remote recordings of two cameras in %.1f s: %d frames, %d word entries of camera 1 "
              "(%d frames without, while the server was away), %d server restarts, 1 lost clock\n",
              kRecordings, ran.elapsed() / 1000.0, frames, entries, lostFrames, int(std::size(kKilled)));
}

}  // namespace faultsoak
