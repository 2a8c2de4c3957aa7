// The file-mode transport over a recording made by our MJPEG writer: Record
// names the recording after the played file and restarts playback as
// recording; a naming the user cancels leaves the playback timer stopped;
// Playback at the end of the file refuses; Stop ends the played files'
// events.
#include <gtest/gtest.h>

#include <functional>

#include "DvrRig.h"
#include "EventLineRig.h"
#include "avi/AviTestFrames.h"
#include "avi/MjpegAviWriter.h"
#include "engine/FilePlaybackClock.h"
#include "mainframe/MainFrmDvrStates.h"
#include "mainframe/MainFrmModeIds.h"
#include "sync/DaqmxDigitalDevice.h"
#include "tracking/TrackingModeState.h"

using namespace dvrtest;

namespace {

// A short gray recording at the frame size the sources use.
void WriteGrayRecording(const QString& path) {
  MjpegAviWriter w;
  MjpegSettings s;
  s.frameRate = 30.0f;
  s.width = 640;
  s.height = 480;
  EXPECT_EQ(w.Open(path.toStdString(), s), 0);
  const std::vector<uint8_t> gray(size_t(640 * 480 * 2), 0x80);
  for (int k = 0; k < 30; ++k) EXPECT_TRUE(w.WriteFrame(gray.data(), k / 30.0));
  EXPECT_TRUE(w.Close());
}

// A frame in file mode whose one file source plays the recording `write`
// made; with the NI-DAQmx device and its lines when asked.
struct FileRig {
  Rig rig;
  CMainFrame* frame = nullptr;
  QString played;
  explicit FileRig(const QString& name = QStringLiteral("DvrFileMode"),
                   const std::function<void(const QString&)>& write = WriteGrayRecording,
                   bool digitalLines = false)
      : rig(name) {
    // A new user's start (the recordings go to the default data folder).
    rig.BecomeNewUser();
    played = rig.folder + QStringLiteral("/rat3.AVI");
    write(played);
    frame = &StartFileModeFrame(rig, digitalLines);
    for (int i = 1; i < kMaxSourceSlots; ++i) {
      g_FileSwitches[i] = 0;
      frame->DeactivateSource(i);
    }
    g_ActiveFileCount = 1;
    {
      std::lock_guard<platform::CriticalSection> guard(Engine(0)->EngineLock());
      Engine(0)->SetVideoFilePath(played, int32_t(played.size()));
      Engine(0)->SetOutputDvt(false);
    }
    frame->ActivateFileSource(0);
  }
  ~FileRig() {
    rig.frame.reset();
    Pump();
    ClearProfile();
  }
};

}  // namespace

TEST(DvrFileMode, RecordStopAndRefusals) {
  FileRig f;
  CMainFrame& frame = *f.frame;
  ASSERT_EQ(g_SourceMode.load(), ZQM_VIDEO_SRC_FILES);
  ASSERT_TRUE(Engine(0)->IsVideoFileLoaded());
  {
    SCOPED_TRACE("the naming cancelled");
    frame.GetDvrState().fileDialog = [](const QString&, const QString&, bool, QString&) { return false; };
    frame.OnDvrFileRecord();
    EXPECT_FALSE(frame.MediaTimer1().IsRunning());
    EXPECT_NE(FilePlaybackClock::GetState(), FilePlaybackClock::kPlayingWhileRecording);
    EXPECT_FALSE(Engine(0)->IsRecording());
  }
  frame.GetDvrState().naming.reset();
  frame.GetDvrState().fileDialog = [](const QString&, const QString& proposed, bool, QString& typed) {
    typed = proposed;
    return true;
  };
  frame.OnDvrFileRecord();
  EXPECT_EQ(f.rig.boxes.Count(), 0) << f.rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(Engine(0)->GetTemporaryAviFileName(), QStringLiteral("rat3-01.AVI"));
  EXPECT_EQ(FilePlaybackClock::GetState(), FilePlaybackClock::kPlayingWhileRecording);
  EXPECT_TRUE(frame.MediaTimer1().IsRunning());
  // Stop stops the playback and ends the recording with it, whether the
  // recording still waits for its first played frame or has just written
  // it: no later frame comes to end it.
  frame.OnDvrFileStop();
  EXPECT_EQ(FilePlaybackClock::GetState(), FilePlaybackClock::kStopped);
  EXPECT_TRUE(PumpUntil([] { return !Engine(0)->IsRecording(); }, 5000));
  frame.MediaTimer1().Stop();
  {
    SCOPED_TRACE("playback at the end of the file");
    f.rig.boxes.Clear();
    {
      std::lock_guard<platform::CriticalSection> guard(Engine(0)->EngineLock());
      Engine(0)->SetPlaybackFrame(Engine(0)->GetFileFrameCount());
    }
    frame.OnDvrFilePlayback();
    EXPECT_EQ(f.rig.boxes.Texts(), QStringList{QStringLiteral("C161 End of File. Can not start playing")});
    EXPECT_FALSE(frame.MediaTimer1().IsRunning());
  }
}

// File mode: a tracking event holds its digital output line active while the
// animal of the played recording stays in its zone; the DVR menu's Stop ends
// the event with the playback, its line back at rest on the device (its
// lines file shows every level written), not only at the next Play.
namespace filestop {

constexpr int kLine = 5;
constexpr int kW = 640, kH = 480;

// Ten seconds of a bright animal wandering a little in a dark arena.
void WriteAnimalRecording(const QString& path) {
  MjpegAviWriter writer;
  MjpegSettings s;
  s.frameRate = 30.0f;
  s.width = kW;
  s.height = kH;
  s.quality = 80;
  EXPECT_EQ(writer.Open(path.toStdString(), s), 0);
  for (int k = 0; k < 300; ++k) {
    std::vector<uint8_t> rgb(size_t(kW) * kH * 3, 20);
    const int cx = 300 + (k % 40), cy = 220 + (k % 20);
    for (int y = cy; y < cy + 40; ++y)
      for (int x = cx; x < cx + 40; ++x) std::fill_n(&rgb[(size_t(y) * kW + x) * 3], 3, uint8_t(240));
    EXPECT_TRUE(writer.WriteFrame(avitest::RgbTo422(rgb, kW, kH, true, avitest::kYuyv).data(), k / 30.0));
  }
  EXPECT_TRUE(writer.Close());
}

bool EventActive(SourceEngine& e) {
  std::lock_guard<platform::CriticalSection> g(e.EngineLock());
  const ZQM_TrackEvent* ev = e.GetTrackEvent(0);
  return ev && ev->live.active.load();
}

TEST(FileStopEvents, StopEndsAnActiveEventAndPutsItsLineAtRest) {
  FileRig f(QStringLiteral("FileStopEvents"), WriteAnimalRecording, true);
  CMainFrame& frame = *f.frame;
  ASSERT_TRUE(Engine(0)->IsVideoFileLoaded());
  ASSERT_TRUE(Engine(0)->IsDigitalDeviceReady());
  mftest::LineFile lines(f.rig.folder);
  // The tracking modes are an experiment's.
  MainExperimentList().ClearExperiments();
  AddCurrentExperimentIn(frame.GetRecordingFolder(), "Played");
  if (frame.GetTrackingState()->GetTrackingMode() != 1) ChooseWhenEnabled(frame, ModeCmd::kObjectContour);
  ASSERT_EQ(frame.GetTrackingState()->GetTrackingMode(), 1);
  mftest::ZoneEventOnLine(*Engine(0), kLine);
  ASSERT_FALSE(HasFatalFailure());

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ChooseWhenEnabled(frame, DvrCmd::kFilePlayback);
    ASSERT_TRUE(PumpUntil([&] { return lines.Last(kLine) == 1; }, 10000)) << lines.Last(kLine);
    ASSERT_TRUE(EventActive(*Engine(0)));
    ChooseWhenEnabled(frame, DvrCmd::kFileStop);
    EXPECT_EQ(FilePlaybackClock::GetState(), FilePlaybackClock::kStopped);
    EXPECT_EQ(lines.Last(kLine), 0);
    EXPECT_FALSE(GetDaqmxDigitalDevice().IsLineActive(kLine));
    EXPECT_FALSE(EventActive(*Engine(0)));
    // The stopped playback shows its frame again; the event stays ended.
    PumpFor(1000);
    EXPECT_EQ(lines.Last(kLine), 0);
    EXPECT_FALSE(EventActive(*Engine(0)));
  }
  MainExperimentList().ClearExperiments();
  MainExperimentList().SetCurrentExperimentIndex(-1);
}

// A zone sequence in progress when Stop is pressed is broken off, as a
// sequence the animal leaves is: the time of its unfinished occurrence
// leaves the event's totals, which the event statistics show.
TEST(FileStopEvents, StopBreaksOffAZoneSequenceInProgress) {
  FileRig f(QStringLiteral("FileStopSequence"), WriteAnimalRecording);
  CMainFrame& frame = *f.frame;
  ASSERT_TRUE(Engine(0)->IsVideoFileLoaded());
  MainExperimentList().ClearExperiments();
  AddCurrentExperimentIn(frame.GetRecordingFolder(), "Played");
  if (frame.GetTrackingState()->GetTrackingMode() != 1) ChooseWhenEnabled(frame, ModeCmd::kObjectContour);
  ASSERT_EQ(frame.GetTrackingState()->GetTrackingMode(), 1);
  // The animal's zone first, then a corner it never reaches.
  SourceEngine& e = *Engine(0);
  {
    std::lock_guard<platform::CriticalSection> g(e.EngineLock());
    e.CreateArena();
    e.AddArenaRectangle(320, 240, 318, 238, 0.0f, kShapeUnion);
    e.GetArena()->RebuildArea();
  }
  ASSERT_TRUE(AddStaticZoneToSource(0, nullptr));
  ASSERT_TRUE(AddStaticZoneToSource(0, nullptr));
  {
    std::lock_guard<platform::CriticalSection> g(e.EngineLock());
    e.AddZoneRectangle(0, 320, 240, 316, 236, 0.0f, kShapeUnion);
    e.GetArena()->Zone(0)->RebuildArea();
    e.AddZoneRectangle(1, 20, 20, 10, 10, 0.0f, kShapeUnion);
    e.GetArena()->Zone(1)->RebuildArea();
    e.AddZoneSequence();
    e.AddZoneSequenceStep(0);
    e.SetZoneSeqZone(0, 0, 0);
    e.AddZoneSequenceStep(0);
    e.SetZoneSeqZone(0, 1, 1);
    e.AddTrackEvent();
    e.SetEventTarget(0, kTargetZoneSequence);
    e.SetEventZoneSequence(0, e.GetZoneSeqIndex(0));
  }
  auto inProgressFor = [&e] {
    std::lock_guard<platform::CriticalSection> g(e.EngineLock());
    const ZQM_TrackEvent* ev = e.GetTrackEvent(0);
    return ev && ev->compute.inProgress ? ev->live.totalDuration : -1.0;
  };
  ChooseWhenEnabled(frame, DvrCmd::kFilePlayback);
  ASSERT_TRUE(PumpUntil([&] { return inProgressFor() > 0.5; }, 10000)) << inProgressFor();
  ChooseWhenEnabled(frame, DvrCmd::kFileStop);
  {
    std::lock_guard<platform::CriticalSection> g(e.EngineLock());
    const ZQM_TrackEvent* ev = e.GetTrackEvent(0);
    ASSERT_NE(ev, nullptr);
    EXPECT_FALSE(ev->compute.inProgress);
    EXPECT_EQ(ev->live.occurrences, 0);
    EXPECT_EQ(ev->live.totalDuration, 0.0) << "the unfinished sequence's time stayed in the totals";
  }
  MainExperimentList().ClearExperiments();
  MainExperimentList().SetCurrentExperimentIndex(-1);
}

}  // namespace filestop
