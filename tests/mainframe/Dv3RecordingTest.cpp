// The DV3 file of a recording made through the frame's own commands: three
// simulated LED cameras, a 3-D calibration saved to a KCF file by code and
// loaded back, the frame's Record and Stop. The file is named by the
// recording's naming, holds one line per matched frame and is closed at the
// stop; a recording without 3-D writes none. Armed for the acquisition
// system, the file waits under the numbered name, takes the name the system
// sends, and is deleted when the program is disarmed before any recording.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Dv3Rig.h"
#include "../calib3d/BoardScene.h"
#include "support/FileFaults.h"
#include "calib3d/CMetr3D.h"
#include "calib3d/CZyrema.h"
#include "engine/Calib3DBridge.h"
#include "mainframe/MainFrmSyncSources.h"
#include "tracking/TrackingModeState.h"

using namespace dvrtest;

namespace {

constexpr int kCameras = 3;

// Three LED cameras delivering frames, card mode 0 (the local start opens
// the DV3 file; the Arm command arms for the acquisition system).
CMainFrame& StartLedCameras(LiveRig& live) {
  CMainFrame& f = StartLedCameras(live, kCameras);
  live.rig.boxes.Clear();
  return f;
}

// The cameras' calibration made by code, saved to a KCF file and loaded
// into the program's calibration manager; every LED takes part.
void LoadCalibration(const QString& folder) {
  const QString kcf = folder + QStringLiteral("/three.kcf");
  {
    CZyrema made(calibtest::kW, calibtest::kH, false);
    calibtest::SetExactCalibration(made, calibtest::FrontCameras(kCameras));
    made.SetCalibrated(true);
    ASSERT_TRUE(made.SaveCalibration(kcf));
  }
  CZyrema* z = GetZyrema();
  CMetr3D* metr = GetMetr3D();
  ASSERT_TRUE(z && metr);
  {
    platform::CSLock hold(Get3DLock());
    z->ReleaseCalibrationData();
    z->Reset(calibtest::kW, calibtest::kH);
    ASSERT_EQ(z->LoadCalibrationFile(kcf), 1);
  }
  ASSERT_TRUE(z->IsCalibrated());
  for (int c = 0; c < kCameras; ++c)
    for (int j = 0; j < 3; ++j) metr->SetTargetEnabled(c, j, true);
}

QStringList Dv3Files(const QString& folder) {
  return QDir(folder).entryList({QStringLiteral("*.DV3"), QStringLiteral("*.dv3")}, QDir::Files, QDir::Name);
}

bool AllRecording() {
  for (int i = 0; i < kCameras; ++i)
    if (!Engine(i)->IsRecordingActive()) return false;
  return true;
}

bool AllFinalised() {
  for (int i = 0; i < kCameras; ++i)
    if (!Finalised(i)) return false;
  return true;
}

// Whole lines written so far.
int Dv3Lines(const QString& path) {
  QFile in(path);
  return in.open(QIODevice::ReadOnly) ? int(in.readAll().count('\n')) : 0;
}

// The frame numbers of the lines of a DV3 file of three LEDs (each line
// checked for its fields and its line end), and their times as written.
std::vector<int> Dv3FrameNumbers(const QString& path, QStringList* times = nullptr) {
  std::vector<int> numbers;
  QFile in(path);
  EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << path.toStdString();
  for (const QByteArray& line : in.readAll().split('\n')) {
    if (line.isEmpty()) continue;
    EXPECT_TRUE(line.endsWith('\r')) << line.toStdString();
    // Frame number, time, then x, y, z and the valid flag of 3 LEDs.
    const QList<QByteArray> fields = line.split(',');
    EXPECT_EQ(fields.size(), 2 + 3 * 4) << line.toStdString();
    numbers.push_back(fields[0].toInt());
    if (times && fields.size() > 1) times->append(QString::fromLatin1(fields[1]));
  }
  return numbers;
}

// The times of a text track file's records ("number, time, ...").
QStringList DvtTimes(const QString& path) {
  QStringList times;
  QFile in(path);
  if (!in.open(QIODevice::ReadOnly)) return times;
  for (const QByteArray& line : in.readAll().split('\n')) {
    const QList<QByteArray> fields = line.split(',');
    if (fields.size() >= 2) times.append(QString::fromLatin1(fields[1].trimmed()));
  }
  return times;
}

TEST(Dv3Recording, TheFramesRecordCommandWritesTheDv3FileOnlyWith3D) {
  LiveRig live(QStringLiteral("dv3-recording"), 0);
  CMainFrame& f = StartLedCameras(live);
  LoadCalibration(live.rig.folder);
  if (HasFatalFailure()) return;
  CMetr3D* metr = GetMetr3D();
  CZyrema* z = GetZyrema();
  f.GetTrackingState()->SetTrackingMode(2);
  for (int i = 0; i < kCameras; ++i) {
    std::lock_guard<platform::CriticalSection> guard(Engine(i)->EngineLock());
    Engine(i)->SetOutputDvt(true);
  }

  struct Row {
    const char* name;
    bool calibrated;
    bool recordDv3;
    bool written;
    bool blocked;  // a folder already holds the file's name
  };
  const Row rows[] = {
      {"calibrated, DV3 recorded online", true, true, true, false},
      {"calibrated, DV3 file off", true, false, false, false},
      {"no calibration", false, true, false, false},
      {"the DV3 file cannot be created: the recording goes on without it", true, true, false, true},
  };
  int number = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ++number;
    z->SetCalibrated(r.calibrated);
    metr->SetRecordDv3(r.recordDv3);
    const QStringList before = Dv3Files(live.recordings);
    // Several cameras: the recording's stem (date and number) with ".DV3".
    const QString named =
        live.recordings + Today() + QString::asprintf("%03d", number) + QStringLiteral(".DV3");
    if (r.blocked) { ASSERT_TRUE(QDir().mkpath(named)); }
    LogWatch log;
    f.OnDvrRecord();
    ASSERT_TRUE(PumpUntil(AllRecording));
    EXPECT_EQ(log.Count(QStringLiteral("C169")), r.blocked ? 1 : 0);
    EXPECT_EQ(metr->IsFileOpen(), r.written);
    if (r.written) {
      EXPECT_EQ(QDir::cleanPath(metr->GetFileName()), QDir::cleanPath(named));
    }
    // A few seconds of matched frames.
    if (r.written)
      ASSERT_TRUE(PumpUntil([&] { return Dv3Lines(named) >= 40; }, 30000));
    else
      PumpFor(1500);
    f.OnDvrStop();
    EXPECT_FALSE(metr->IsFileOpen());
    ASSERT_TRUE(PumpUntil(AllFinalised));
    PumpFor(500);
    if (!r.written) {
      EXPECT_EQ(Dv3Files(live.recordings), before);
      continue;
    }
    EXPECT_EQ(Dv3Files(live.recordings), before + QStringList{QFileInfo(named).fileName()});
    QStringList times;
    const std::vector<int> numbers = Dv3FrameNumbers(named, &times);
    EXPECT_GE(numbers.size(), 40u);
    // The times are the recording's, as the first camera's track file has
    // them for the same frames: from the recording's first frames on, not
    // from the cameras' start.
    const QStringList dvtTimes = DvtTimes(Engine(0)->GetTemporaryDvtPath());
    ASSERT_FALSE(times.isEmpty());
    EXPECT_LT(times.front().toDouble(), 0.5) << times.front().toStdString();
    QStringList strange;
    for (const QString& t : times)
      if (!dvtTimes.contains(t)) strange.append(t);
    EXPECT_TRUE(strange.isEmpty()) << strange.size() << " of " << times.size() << ", the first "
                                   << strange.value(0).toStdString();
    // One line per matched frame: each frame once, in order (a frame
    // triangulated after a camera stopped would repeat the last stamp).
    for (size_t i = 1; i < numbers.size(); ++i) EXPECT_LT(numbers[i - 1], numbers[i]) << i;
    // No more than any camera recorded.
    for (int c = 0; c < kCameras; ++c) {
      const int records = DvtRecords(Engine(c)->GetTemporaryDvtPath());
      EXPECT_LE(int(numbers.size()), records) << c;
    }
    // Closed at the stop: the tracking that goes on adds nothing.
    const qint64 size = QFileInfo(named).size();
    PumpFor(500);
    EXPECT_EQ(QFileInfo(named).size(), size);
  }
  f.GetTrackingState()->SetTrackingMode(0);
  z->SetCalibrated(false);
  metr->SetRecordDv3(true);
}

// The volume fills while the recording's DV3 file is written: the file ends
// at its last whole line and takes nothing more, the loss is logged once,
// and every camera's AVI and DVT files go on to the stop.
TEST(Dv3Recording, AFullVolumeEndsTheDv3FileAtAWholeLineWhileTheCamerasRecordOn) {
  LiveRig live(QStringLiteral("dv3-full-volume"), 0);
  CMainFrame& f = StartLedCameras(live);
  LoadCalibration(live.rig.folder);
  if (HasFatalFailure()) return;
  CMetr3D* metr = GetMetr3D();
  f.GetTrackingState()->SetTrackingMode(2);
  for (int i = 0; i < kCameras; ++i) {
    std::lock_guard<platform::CriticalSection> guard(Engine(i)->EngineLock());
    Engine(i)->SetOutputDvt(true);
  }
  const QString named = live.recordings + Today() + QStringLiteral("001.DV3");
  // Room for some fifteen lines of three LEDs, the last one cut short.
  constexpr size_t kRoom = 2000;
  LogWatch log;
  f.OnDvrRecord();
  ASSERT_TRUE(PumpUntil(AllRecording));
  ASSERT_TRUE(metr->IsFileOpen());
  ASSERT_EQ(QDir::cleanPath(metr->GetFileName()), QDir::cleanPath(named));
  // From here on the volume has kRoom bytes left for the file.
  const qint64 before = QFileInfo(named).size();
  testsupport::FileFaultScope full(testsupport::FileFault::FullVolume,
                                   QFile::encodeName(metr->GetFileName()).toStdString(), 1, kRoom);
  ASSERT_TRUE(PumpUntil([&] { return full.Struck(); }, 30000));
  // The cameras record on: every DVT file grows by forty records more.
  std::vector<int> atFault;
  for (int c = 0; c < kCameras; ++c) atFault.push_back(DvtRecords(Engine(c)->GetTemporaryDvtPath()));
  ASSERT_TRUE(PumpUntil(
      [&] {
        for (int c = 0; c < kCameras; ++c)
          if (DvtRecords(Engine(c)->GetTemporaryDvtPath()) < atFault[size_t(c)] + 40) return false;
        return true;
      },
      30000));
  EXPECT_TRUE(AllRecording());
  f.OnDvrStop();
  EXPECT_FALSE(metr->IsFileOpen());
  ASSERT_TRUE(PumpUntil(AllFinalised));
  PumpFor(500);

  EXPECT_EQ(full.WritesAfter(), 0);
  QFile in(named);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  const QByteArray bytes = in.readAll();
  EXPECT_LE(bytes.size(), before + qint64(kRoom));
  EXPECT_TRUE(bytes.endsWith("\r\n"));
  const std::vector<int> numbers = Dv3FrameNumbers(named);
  EXPECT_GE(numbers.size(), 5u);
  // Said once, with the file and the frames it keeps; not as a recording
  // that stopped.
  const QStringList said = log.Messages(QStringLiteral("C169"));
  ASSERT_EQ(said.size(), 1) << log.Codes().join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(said[0].contains(QFileInfo(named).fileName())) << said[0].toStdString();
  EXPECT_TRUE(said[0].contains(QStringLiteral("after %1 frame(s)").arg(numbers.size()))) << said[0].toStdString();
  EXPECT_EQ(log.Count(QStringLiteral("C170")), 0);
  // Every camera's recording holds the frames after the fault.
  for (int c = 0; c < kCameras; ++c) {
    SCOPED_TRACE(c);
    EXPECT_GE(DvtRecords(Engine(c)->GetTemporaryDvtPath()), atFault[size_t(c)] + 40);
    EXPECT_GE(ProbeFrames(Engine(c)->GetTemporaryAviPath()), atFault[size_t(c)] + 40);
  }
  f.GetTrackingState()->SetTrackingMode(0);
  GetZyrema()->SetCalibrated(false);
}

TEST(Dv3Recording, ArmedTheFileWaitsUnderTheNumberedNameAndTakesTheSystemsName) {
  LiveRig live(QStringLiteral("dv3-armed"), 0);
  CMainFrame& f = StartLedCameras(live);
  LoadCalibration(live.rig.folder);
  if (HasFatalFailure()) return;
  CMetr3D* metr = GetMetr3D();
  f.GetTrackingState()->SetTrackingMode(2);

  // Armed: named for all cameras and opened at once.
  f.ToggleRemoteArm();
  ASSERT_TRUE(f.GetTrackingState()->IsArmedForRemoteControl());
  const QString numbered = live.recordings + Today() + QStringLiteral("001.DV3");
  EXPECT_TRUE(metr->IsFileOpen());
  EXPECT_EQ(QDir::cleanPath(metr->GetFileName()), QDir::cleanPath(numbered));
  EXPECT_TRUE(QFileInfo::exists(numbered));

  // The acquisition system's name becomes the file's final name.
  f.GetSyncState().sources->ApplyRemoteRecordingName(QStringLiteral("rec0042.dat"));
  EXPECT_EQ(QDir::cleanPath(metr->GetFinalFileName()), QDir::cleanPath(live.recordings + QStringLiteral("rec0042.DV3")));

  // The end of the remotely named recording renames the closed file.
  f.EndRecording3D();
  EXPECT_FALSE(metr->IsFileOpen());
  f.GetSyncState().remoteNameReceived[0] = true;
  LogWatch log;
  f.RenameTemporaryFiles(0);
  f.GetSyncState().remoteNameReceived[0] = false;
  EXPECT_FALSE(QFileInfo::exists(numbered));
  EXPECT_TRUE(QFileInfo::exists(live.recordings + QStringLiteral("rec0042.DV3")));
  // Arm opened the cameras' files too: their renames are logged beside it.
  EXPECT_EQ(log.Messages(QStringLiteral("C181")).filter(QStringLiteral("DV3 file")).size(), 1);

  // The next recording's file, named, opened and then given up by
  // disarming, goes.
  ASSERT_TRUE(f.NameRecordingFiles(-1));
  f.OpenNextRecording3DFile();
  ASSERT_TRUE(metr->IsFileOpen());
  const QString waiting = metr->GetFileName();
  EXPECT_TRUE(QFileInfo::exists(waiting));
  f.ToggleRemoteArm();
  EXPECT_FALSE(f.GetTrackingState()->IsArmedForRemoteControl());
  EXPECT_FALSE(metr->IsFileOpen());
  EXPECT_FALSE(QFileInfo::exists(waiting));
  EXPECT_TRUE(QFileInfo::exists(live.recordings + QStringLiteral("rec0042.DV3")));
  f.GetTrackingState()->SetTrackingMode(0);
  GetZyrema()->SetCalibrated(false);
}

// The volume refuses the rename of the recording's DV3 file to the name the
// acquisition system sent: refused once, the rename is tried again until
// the file has its final name; refused every time, the file stays whole
// under its numbered name and the failure is logged.
TEST(Dv3Recording, ARefusedRenameKeepsTheDv3FileWholeUnderOneOfItsNames) {
  LiveRig live(QStringLiteral("dv3-rename"), 0);
  CMainFrame& f = StartLedCameras(live);
  LoadCalibration(live.rig.folder);
  if (HasFatalFailure()) return;
  CMetr3D* metr = GetMetr3D();
  f.GetTrackingState()->SetTrackingMode(2);
  struct Row {
    const char* name;
    bool always;
    const char* code;
  };
  const Row rows[] = {{"refused once", false, "C181"}, {"refused every time", true, "C182"}};
  int number = 42;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    f.ToggleRemoteArm();
    ASSERT_TRUE(f.GetTrackingState()->IsArmedForRemoteControl());
    ASSERT_TRUE(metr->IsFileOpen());
    const QString numbered = metr->GetFileName();
    f.GetSyncState().sources->ApplyRemoteRecordingName(QStringLiteral("rec%1.dat").arg(number++, 4, 10, QLatin1Char('0')));
    const QString named = metr->GetFinalFileName();
    ASSERT_FALSE(named.isEmpty());
    f.EndRecording3D();
    ASSERT_FALSE(metr->IsFileOpen());
    QFile in(numbered);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    in.close();

    const std::string refusedName = QFile::encodeName(named).toStdString();
    auto refusals = std::make_shared<std::atomic<int>>(0);
    const bool always = r.always;
    platform::SetFileFaultPlanForTesting([=](platform::FileStep step, const std::string& path, size_t&) {
      if (step != platform::FileStep::Rename || path != refusedName) return 0;
      if (!always && refusals->load() > 0) return 0;
      ++*refusals;
      return EIO;
    });
    LogWatch log;
    f.GetSyncState().remoteNameReceived[0] = true;
    f.RenameTemporaryFiles(0);
    f.GetSyncState().remoteNameReceived[0] = false;
    const bool said = PumpUntil(
        [&] { return log.Messages(QString::fromLatin1(r.code)).filter(QStringLiteral("DV3 file")).size() == 1; },
        20000);
    platform::SetFileFaultPlanForTesting(nullptr);
    EXPECT_TRUE(said) << log.Codes().join(QLatin1Char(' ')).toStdString();
    const QString kept = r.always ? numbered : named;
    const QString gone = r.always ? named : numbered;
    EXPECT_FALSE(QFileInfo::exists(gone));
    QFile out(kept);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), bytes);
    if (r.always) {
      EXPECT_GT(refusals->load(), 1);
    } else {
      EXPECT_EQ(refusals->load(), 1);
    }
    f.ToggleRemoteArm();
    ASSERT_FALSE(f.GetTrackingState()->IsArmedForRemoteControl());
  }
  f.GetTrackingState()->SetTrackingMode(0);
  GetZyrema()->SetCalibrated(false);
}

}  // namespace
