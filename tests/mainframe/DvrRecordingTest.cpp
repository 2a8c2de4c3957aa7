// The DVR commands over the running frame: two simulated cameras record
// through the real engines, recorders and writers; ffprobe reads the AVIs.
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "DvrRig.h"
#include "engine/SourceEngineTextStrips.h"
#include "framelib/ZQMStatusPanes.h"
#include "imaging/ParallelImageOps.h"
#include "mainframe/MainFrmModeIds.h"
#include "settings/RecordingStartStopConditions.h"
#include "tracking/TrackingModeState.h"

using namespace dvrtest;


TEST(DvrRecording, TwoCamerasRecordFiveSecondsAndStop) {
  for (int cardMode : {2, 3}) {
    SCOPED_TRACE(cardMode);
    LiveRig live(QStringLiteral("DvrTwoCameras"), cardMode);
    CMainFrame& frame = live.Start(cardMode);
    live.rig.boxes.Clear();
    ASSERT_EQ(g_SourceMode.load(), ZQM_VIDEO_SRC_CAMERAS);
    ASSERT_TRUE(WaitForFrames());
    for (int i = 0; i < 2; ++i) {
      std::lock_guard<platform::CriticalSection> guard(Engine(i)->EngineLock());
      Engine(i)->SetOutputDvt(true);
    }
    frame.OnDvrRecord();
    EXPECT_EQ(live.rig.boxes.Count(), 0) << live.rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }));
    EXPECT_EQ(live.rig.log.Count(QStringLiteral("C134")), 1);
    const QStringList started = live.rig.log.Messages(QStringLiteral("C141"));
    ASSERT_EQ(started.size(), 2);
    const QString date = CMainFrame::LocalNow().toString(QStringLiteral("yyyyMMdd"));
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(started[i], QStringLiteral("Recording \"") + date + QStringLiteral("001_%1.AVI\" started").arg(i + 1));
    PumpFor(1500);
    frame.RefreshDvrStatus();
    EXPECT_TRUE(frame.GetDvrState().localRecording);
    auto* dvr = dynamic_cast<ZQMStatusTextPane*>(frame.FindStatusPane(50149));
    auto* progress = dynamic_cast<ZQMRecordingProgressPane*>(frame.FindStatusPane(50150));
    ASSERT_TRUE(dvr && progress);
    EXPECT_EQ(dvr->GetText(), QStringLiteral("Recording ") + date + QStringLiteral("001_1.AVI"));
    EXPECT_TRUE(progress->GetText().contains(QStringLiteral(" recorded - est. "))) << progress->GetText().toStdString();
    EXPECT_TRUE(progress->IsProgressShown());
    {
      // The recorded time is the recording's own, not the cameras'; the
      // estimate is the free space at the rate written so far.
      TrackingModeState& t = *frame.GetTrackingState();
      const double recorded = t.GetLongestRecordedTime();
      EXPECT_GT(recorded, 0.5);
      EXPECT_LT(recorded, 5.0);
      EXPECT_TRUE(progress->GetText().startsWith(QStringLiteral("00:00:0"))) << progress->GetText().toStdString();
      const double bytes = t.GetTotalRecordedBytes();
      ASSERT_GT(bytes, 0.0);
      const double remaining = t.GetShortestRemainingTime();
      EXPECT_GT(remaining, 0.0);
      // The writers may trail the frames by a few seconds on a loaded machine;
      // a camera's running time (hours) would be far beyond this.
      EXPECT_LE(remaining, t.GetRecordingFreeDiskSpace() * 60.0 / bytes);
    }
    {
      // Every pane shown while recording fits the bar beside the message
      // pane: none is squeezed below its own width.
      frame.resize(1920, 1000);
      frame.show();
      Pump();
      frame.RefreshDvrStatus();
      frame.UpdateStatusPaneWidths(!frame.FindStatusPane(50149)->isHidden());
      PumpFor(200);
      EXPECT_TRUE(progress->isVisible());
      EXPECT_GE(progress->sizeHint().width(), QFontMetrics(progress->GetPaneFont()).horizontalAdvance(progress->GetText()));
      for (unsigned id : {50145u, 50147u, 50149u, 50150u, 50158u, 50151u, 50159u, 50152u, 50153u, 50154u, 50157u, 50156u})
        if (QWidget* pane = frame.FindStatusPane(id); pane && pane->isVisible()) {
          // The toolkit's spacing between panes may take a few pixels more.
          EXPECT_GE(pane->width(), pane->sizeHint().width() - 6) << id;
        }
    }
    PumpFor(3500);
    frame.OnDvrStop();
    ASSERT_TRUE(PumpUntil([] { return Finalised(0) && Finalised(1); }));
    PumpFor(200);
    const QStringList stopped = live.rig.log.Messages(QStringLiteral("C142"));
    ASSERT_EQ(stopped.size(), 2);
    // Drops depend on how busy the machine is (the soak benchmark measures
    // them); here every drop must be counted in the text and no written
    // frame may lack its DVT record.
    const QRegularExpression stopText(QStringLiteral("^Recording \"") + date + QStringLiteral("001_(\\d)\\.AVI\" stopped \\((\\d+) dropped frame\\(s\\), (\\d+) MQU\\)"));
    for (int i = 0; i < 2; ++i) {
      const QRegularExpressionMatch m = stopText.match(stopped[i]);
      ASSERT_TRUE(m.hasMatch()) << stopped[i].toStdString();
      EXPECT_EQ(m.captured(1).toInt(), i + 1);
    }
    for (int i = 0; i < 2; ++i) {
      const QString stem = live.recordings + date + QStringLiteral("001_%1").arg(i + 1);
      const int frames = ProbeFrames(stem + QStringLiteral(".AVI"));
      EXPECT_GT(frames, 100);
      EXPECT_EQ(frames, DvtRecords(stem + QStringLiteral(".DVT")));
    }
    EXPECT_FALSE(frame.GetDvrState().localRecording);
  }
}

// Closing while both cameras record waits until both writers have finalised
// their files: ffprobe reads every frame of both.
TEST(DvrRecording, CloseWhileRecordingFinalisesEveryFile) {
  LiveRig live(QStringLiteral("DvrClose"), 2);
  CMainFrame& frame = StartReady(live, 2, true);
  frame.OnDvrRecord();
  ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }));
  PumpFor(1500);
  // Camera 2's writer is held: its file cannot be finalised yet.
  auto* held = dynamic_cast<SourceRecorder*>(Engine(1)->GetRecorder());
  auto* first = dynamic_cast<SourceRecorder*>(Engine(0)->GetRecorder());
  ASSERT_TRUE(held && first);
  held->HoldWriter(true);
  PumpFor(300);  // frames wait for the held writer, the close behind them
  frame.close();
  EXPECT_TRUE(frame.IsExitPending());
  ASSERT_TRUE(PumpUntil([&] { return !Engine(0)->IsRecording(); }));
  ASSERT_TRUE(first->WaitWriterIdle());
  PumpFor(500);
  // Camera 1 has ended; the frame waits for camera 2.
  EXPECT_TRUE(frame.IsExitPending());
  EXPECT_TRUE(frame.GetDvrState().closeAfterStop);
  held->HoldWriter(false);
  ASSERT_TRUE(PumpUntil([&] { return !frame.IsExitPending(); }));
  EXPECT_FALSE(frame.GetDvrState().closeAfterStop);
  for (int i = 0; i < 2; ++i) {
    const QString stem = live.recordings + Today() + QStringLiteral("001_%1").arg(i + 1);
    const int frames = ProbeFrames(stem + QStringLiteral(".AVI"));
    EXPECT_GT(frames, 20);
    EXPECT_EQ(frames, DvtRecords(stem + QStringLiteral(".DVT")));
  }
}

// A start refused: nothing starts, nothing named where the folder is
// missing, each source whose file could not be created is named.
TEST(DvrRecording, RefusedStarts) {
  LiveRig live(QStringLiteral("DvrRefused"), 2);
  CMainFrame& frame = StartReady(live, 2, false);
  const QString date = Today();
  {
    SCOPED_TRACE("camera 2's file cannot be created");
    QDir().mkpath(live.recordings + QStringLiteral("blocked.AVI"));
    frame.GetDvrState().naming.reset();
    frame.GetDvrState().fileDialog = [](const QString&, const QString& proposed, bool, QString& typed) {
      typed = proposed.contains(QLatin1String("_2")) ? QStringLiteral("blocked.AVI") : proposed;
      return true;
    };
    live.rig.boxes.Answer(platform::IDYES);  // overwrite "blocked.AVI"
    frame.OnDvrRecord();
    PumpFor(500);
    EXPECT_FALSE(Engine(0)->IsRecording());
    EXPECT_FALSE(Engine(1)->IsRecording());
    const QStringList texts = live.rig.boxes.Texts();
    EXPECT_TRUE(texts.contains(QStringLiteral("C168 Can not start recording \"blocked.AVI\": the file could not be created.")))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(live.rig.log.Count(QStringLiteral("C141")), 0);
    // Camera 1's file, never started, is not left behind.
    EXPECT_FALSE(QFileInfo::exists(live.recordings + date + QStringLiteral("001_1.AVI")));
    QDir(live.recordings + QStringLiteral("blocked.AVI")).removeRecursively();
    frame.GetDvrState().naming.reset();
    frame.GetDvrState().fileDialog = [](const QString&, const QString& proposed, bool, QString& typed) {
      typed = proposed;
      return true;
    };
  }
  {
    SCOPED_TRACE("folder missing");
    live.rig.boxes.Clear();
    const QString moved = live.rig.folder + QStringLiteral("/moved");
    ASSERT_TRUE(QDir().rename(live.recordings, moved));
    frame.OnDvrRecord();
    EXPECT_EQ(live.rig.boxes.Texts(),
              QStringList{QStringLiteral("C911 Recording folder doesn't exist. Please choose another one.")});
    EXPECT_EQ(Engine(0)->GetAviFileName(), QStringLiteral("filename"));  // nothing named
    EXPECT_FALSE(Engine(0)->IsRecording());
    ASSERT_TRUE(QDir().rename(moved, live.recordings));
  }
  {
    SCOPED_TRACE("volume information unavailable");
    live.rig.boxes.Clear();
    auto* rec = dynamic_cast<SourceRecorder*>(Engine(0)->GetRecorder());
    ASSERT_TRUE(rec);
    rec->SetVolumeQuery([](const QString&) { return RecordingVolumeInfo{}; });
    frame.OnDvrRecord();
    ASSERT_TRUE(PumpUntil([&] { return live.rig.log.Count(QStringLiteral("C967")) == 1; }, 5000));
    EXPECT_TRUE(live.rig.boxes.Texts().contains(
        QStringLiteral("C967 Can not start recording since disk information cannot be retrieved.")));
    EXPECT_FALSE(Engine(0)->IsRecording());
    {
      SCOPED_TRACE("no room to start");
      live.rig.boxes.Clear();
      rec->SetVolumeQuery([](const QString&) {
        RecordingVolumeInfo v;
        v.valid = true;
        v.freeBytes = 1024;
        return v;
      });
      frame.OnDvrRecord();
      EXPECT_EQ(live.rig.boxes.Texts(), QStringList{QStringLiteral("C162 Can not start recording due to low disk space.")});
      // The per-source message names open files only (start on the command).
      EXPECT_EQ(live.rig.log.Count(QStringLiteral("C162")), 0);
      EXPECT_FALSE(Engine(0)->IsRecording());
      rec->SetVolumeQuery(DefaultRecordingVolumeQuery());
    }
  }
}

// A source's own start after the delay: C224 at once, the start on the
// sixth tick of its timer; pause and resume; a stop during the countdown
// kills the timer and still logs the stop.
TEST(DvrRecording, SourceDelayPauseAndStop) {
  LiveRig live(QStringLiteral("DvrDelays"), 2);
  CMainFrame& frame = StartReady(live, 2, false);
  RecordingStartStopConditions c = GetRecordingStartStopConditions();
  const RecordingStartStopConditions saved = c;
  c.startMode = 1;
  c.startDelay = 5;
  SetRecordingStartStopConditions(c);
  const QString date = Today();
  frame.OnDvrSourceRecord(0);
  EXPECT_EQ(live.rig.log.Messages(QStringLiteral("C224")),
            QStringList{QStringLiteral("Waiting to start recording \"") + date + QStringLiteral("001_1.AVI\"")});
  EXPECT_TRUE(frame.IsFrameTimerRunning(FrameTimer::kSourceCountdown));
  for (int tick = 1; tick <= 5; ++tick) {
    frame.OnTimer(FrameTimer::kSourceCountdown);
    EXPECT_EQ(Engine(0)->GetStartCountdownSeconds(), 5 - tick);
    EXPECT_FALSE(Engine(0)->IsRecording()) << tick;
  }
  frame.OnTimer(FrameTimer::kSourceCountdown);
  EXPECT_FALSE(frame.IsFrameTimerRunning(FrameTimer::kSourceCountdown));
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C141")), 1);
  ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive(); }));
  EXPECT_FALSE(Engine(1)->IsRecording());
  frame.ToggleSourcePause(0);
  EXPECT_TRUE(Engine(0)->IsRecordingPaused());
  frame.ToggleSourcePause(0);
  EXPECT_FALSE(Engine(0)->IsRecordingPaused());
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C143")), 1);
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C144")), 1);
  frame.StopSourceRecording(0);
  ASSERT_TRUE(PumpUntil([] { return Finalised(0); }));
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C142")), 1);
  // Source 2 stopped during its countdown.
  frame.OnDvrSourceRecord(1);
  EXPECT_TRUE(frame.IsFrameTimerRunning(FrameTimer::kSourceCountdown + 1));
  frame.OnTimer(FrameTimer::kSourceCountdown + 1);
  frame.StopSourceRecording(1);
  EXPECT_FALSE(frame.IsFrameTimerRunning(FrameTimer::kSourceCountdown + 1));
  EXPECT_FALSE(frame.IsDelayedStartPending());
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C142")), 2);
  SetRecordingStartStopConditions(saved);
}

// The all-sources countdown: 30 at the command, 0 after the thirtieth tick,
// the start on the thirty-first.
TEST(DvrRecording, AllSourcesCountdownStartsOnTheThirtyFirstTick) {
  LiveRig live(QStringLiteral("DvrCountdown"), 2);
  CMainFrame& frame = StartReady(live, 2, false);
  RecordingStartStopConditions c = GetRecordingStartStopConditions();
  const RecordingStartStopConditions saved = c;
  c.startMode = 1;
  c.startDelay = 30;
  SetRecordingStartStopConditions(c);
  frame.StartRecordingLocally(false);
  ASSERT_TRUE(frame.GetDvrState().namesReady);
  frame.SetDelayedStart(true);
  EXPECT_EQ(Engine(0)->GetStartCountdownSeconds(), 30);
  EXPECT_TRUE(Engine(0)->IsStartCountdownVisible());
  for (int tick = 1; tick <= 30; ++tick) frame.OnTimer(FrameTimer::kAllCountdown);
  EXPECT_EQ(Engine(0)->GetStartCountdownSeconds(), 0);
  EXPECT_FALSE(Engine(0)->IsRecording());
  frame.OnTimer(FrameTimer::kAllCountdown);
  EXPECT_FALSE(frame.IsGlobalDelayedStartPending());
  EXPECT_TRUE(Engine(0)->IsRecording());
  EXPECT_TRUE(Engine(1)->IsRecording());
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C141")), 2);
  frame.OnDvrStop();
  ASSERT_TRUE(PumpUntil([] { return Finalised(0) && Finalised(1); }));
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C142")), 2);
  SetRecordingStartStopConditions(saved);
}

// With the acquisition system's card modes the local commands say
// "locally", leave local recording clear, and Pause toggles every source.
TEST(DvrRecording, CardMode0RecordsPausesAndStopsLocally) {
  LiveRig live(QStringLiteral("DvrCard0"), 0);
  CMainFrame& frame = StartDemoReady(live, "acquisition", false);
  frame.OnDvrRecord();
  ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }));
  EXPECT_FALSE(frame.GetDvrState().localRecording);
  const QStringList started = live.rig.log.Messages(QStringLiteral("C141"));
  ASSERT_EQ(started.size(), 2);
  EXPECT_TRUE(started[0].endsWith(QStringLiteral("\" started locally")));
  frame.OnDvrPause();
  EXPECT_TRUE(Engine(0)->IsRecordingPaused() && Engine(1)->IsRecordingPaused());
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C143")), 2);
  frame.OnDvrPause();
  EXPECT_FALSE(Engine(0)->IsRecordingPaused() || Engine(1)->IsRecordingPaused());
  EXPECT_EQ(live.rig.log.Count(QStringLiteral("C144")), 2);
  frame.OnDvrStop();
  ASSERT_TRUE(WaitStopped());
  const QStringList stopped = live.rig.log.Messages(QStringLiteral("C142"));
  ASSERT_EQ(stopped.size(), 2);
  EXPECT_TRUE(stopped[1].contains(QStringLiteral("\" stopped locally (")));
}

// A disk that fills up during the recording: the writers' failed writes stop
// every recording with C170 and a box, and the files written so far stay
// readable. The file-size limit of the process stands in for the full disk.
TEST(DvrRecording, FullDiskMidRecordingStopsWithC170) {
  LiveRig live(QStringLiteral("DvrFull"), 2);
  CMainFrame& frame = StartReady(live, 2, false);
  frame.OnDvrRecord();
  ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }));
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  limited.rlim_cur = 600 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const bool ended = PumpUntil([] { return !Engine(0)->IsRecordingActive() && !Engine(1)->IsRecordingActive(); }, 30000);
  ASSERT_TRUE(WaitStopped());
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  ASSERT_TRUE(ended);
  PumpFor(300);
  EXPECT_GE(live.rig.log.Count(QStringLiteral("C170")), 2);
  EXPECT_TRUE(live.rig.boxes.Texts().contains(QStringLiteral("C170 Recording stopped: the file could not be written.")))
      << live.rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
}

// A start delay that is not a whole number of seconds: the seconds left
// shown in each video on every tick, and the start on the first tick at or
// past the delay (a delay of 0 starts on the first tick).
TEST(DvrRecording, AllSourcesCountdownOfPartSeconds) {
  LiveRig live(QStringLiteral("DvrCountdownPart"), 2);
  CMainFrame& frame = StartReady(live, 2, false);
  RecordingStartStopConditions c = GetRecordingStartStopConditions();
  const RecordingStartStopConditions saved = c;
  struct Case {
    double delay;
    std::vector<std::string> shown;  // in each video on ticks 1..n; the start on tick n + 1
  };
  const Case cases[] = {
      {2.5, {"00:00:01", "00:00:00", "00:00:00"}},
      {0.0, {}},
  };
  int recordings = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.delay);
    c.startMode = 1;
    c.startDelay = k.delay;
    SetRecordingStartStopConditions(c);
    frame.StartRecordingLocally(false);
    ASSERT_TRUE(frame.GetDvrState().namesReady);
    frame.SetDelayedStart(true);
    EXPECT_TRUE(frame.IsGlobalDelayedStartPending());
    for (size_t tick = 0; tick < k.shown.size(); ++tick) {
      frame.OnTimer(FrameTimer::kAllCountdown);
      for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(FormatHms(Engine(i)->GetStartCountdownSeconds()), k.shown[tick]) << "tick " << tick + 1;
        EXPECT_TRUE(Engine(i)->IsStartCountdownVisible());
        EXPECT_FALSE(Engine(i)->IsRecording()) << "tick " << tick + 1;
      }
    }
    EXPECT_EQ(live.rig.log.Count(QStringLiteral("C141")), 2 * recordings);
    frame.OnTimer(FrameTimer::kAllCountdown);
    EXPECT_FALSE(frame.IsGlobalDelayedStartPending());
    EXPECT_TRUE(Engine(0)->IsRecording() && Engine(1)->IsRecording());
    ++recordings;
    EXPECT_EQ(live.rig.log.Count(QStringLiteral("C141")), 2 * recordings);
    ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }));
    frame.OnDvrStop();
    ASSERT_TRUE(WaitStopped());
  }
  SetRecordingStartStopConditions(saved);
}

namespace {
// Threads of this process whose names start with one of the prefixes.
QStringList ThreadsNamed(const QStringList& prefixes) {
  QStringList n;
  for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile f(QStringLiteral("/proc/self/task/%1/comm").arg(task));
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QString name = QString::fromLatin1(f.readAll()).trimmed();
    for (const QString& p : prefixes)
      if (name.startsWith(p)) n << name;
  }
  return n;
}
}  // namespace

// Closing while camera 1 records and camera 2 waits for its delayed start:
// the frame closes at once, camera 1's file holds every queued frame (as
// ffprobe counts them, one per DVT record), camera 2 leaves nothing behind,
// and no writer or source thread is left.
TEST(DvrRecording, CloseWhileOneOfTwoRecords) {
  const QStringList sourceThreads{QStringLiteral("RecWriter"), QStringLiteral("CamFrame"),
                                  QStringLiteral("FileFrame"), QStringLiteral("CamInit"),
                                  QStringLiteral("MediaTimer")};
  RecordingStartStopConditions c = GetRecordingStartStopConditions();
  const RecordingStartStopConditions saved = c;
  // The process-wide core sampler of the image stripes lives until the
  // process ends: started here, it does not carry a source thread's name.
  (void)FreeCoresForStripes();
  LiveRig live(QStringLiteral("DvrCloseOne"), 2);
  {
    CMainFrame& frame = StartReady(live, 2, true);
    EXPECT_FALSE(ThreadsNamed(sourceThreads).isEmpty());
    c = GetRecordingStartStopConditions();
    c.startMode = 0;
    SetRecordingStartStopConditions(c);
    frame.OnDvrSourceRecord(0);
    ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive(); }));
    c.startMode = 1;
    c.startDelay = 30;
    SetRecordingStartStopConditions(c);
    frame.OnDvrSourceRecord(1);
    EXPECT_TRUE(frame.IsFrameTimerRunning(FrameTimer::kSourceCountdown + 1));
    PumpFor(1500);
    // Frames wait in camera 1's ring for its held writer when the close comes.
    auto* rec = dynamic_cast<SourceRecorder*>(Engine(0)->GetRecorder());
    ASSERT_TRUE(rec);
    rec->HoldWriter(true);
    PumpFor(300);
    // The close waits on the interface thread for the writer to drain: the
    // writer is let go from another thread.
    std::thread release([rec] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      rec->HoldWriter(false);
    });
    frame.close();
    release.join();
    EXPECT_FALSE(frame.IsExitPending());
    EXPECT_FALSE(frame.GetDvrState().closeAfterStop);
  }
  live.rig.frame.reset();
  Pump();
  // Helpers a source thread started (its image stripes' workers carry its
  // name) end just after it.
  PumpUntil([&] { return ThreadsNamed(sourceThreads).isEmpty(); }, 5000);
  EXPECT_EQ(ThreadsNamed(sourceThreads).join(QLatin1Char(' ')).toStdString(), "");
  const QString stem = live.recordings + Today() + QStringLiteral("001_1");
  const int frames = ProbeFrames(stem + QStringLiteral(".AVI"));
  EXPECT_GT(frames, 20);
  EXPECT_EQ(frames, DvtRecords(stem + QStringLiteral(".DVT")));
  EXPECT_EQ(QDir(live.recordings).entryList(QDir::Files),
            (QStringList{Today() + QStringLiteral("001_1.AVI"), Today() + QStringLiteral("001_1.DVT")}));
  SetRecordingStartStopConditions(saved);
}

// LED tracking for the acquisition system (its link's output mode): every
// line of a camera's text DVT holds the words of each of its active LEDs
// after the frame number and time, two LEDs on camera 1 and one on camera 2.
TEST(DvrRecording, ActiveLedsWordsFillEveryDvtLineOfALinkedRecording) {
  LiveRig live(QStringLiteral("DvrLedWords"), 2);
  CMainFrame& frame = StartReady(live, 2, true);
  MainExperimentList().ClearExperiments();
  AddCurrentExperimentIn(live.recordings, "Leds");
  ASSERT_NO_FATAL_FAILURE(ChooseWhenEnabled(frame, ModeCmd::kLed));
  ASSERT_EQ(frame.GetTrackingState()->GetTrackingMode(), 2) << live.rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
  const int leds[2] = {2, 1};
  for (int i = 0; i < 2; ++i) {
    std::lock_guard<platform::CriticalSection> guard(Engine(i)->EngineLock());
    EXPECT_EQ(Engine(i)->GetOutputMode(), 1);
    for (int j = 0; j < 3; ++j) Engine(i)->SetLedActive(j, j < leds[i]);
  }
  ASSERT_TRUE(WaitForFrames());
  frame.OnDvrRecord();
  ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }));
  PumpFor(1500);
  frame.OnDvrStop();
  ASSERT_TRUE(WaitStopped());
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    QFile f(live.recordings + Today() + QStringLiteral("001_%1.DVT").arg(i + 1));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
    const QList<QByteArray> lines = f.readAll().split('\n');
    int records = 0;
    for (const QByteArray& line : lines) {
      if (line.trimmed().isEmpty()) continue;
      ++records;
      // number, time, then x and y of each LED
      ASSERT_EQ(line.count(','), 1 + 2 * leds[i]) << line.toStdString();
    }
    EXPECT_GT(records, 20);
  }
  MainExperimentList().ClearExperiments();
  MainExperimentList().SetCurrentExperimentIndex(-1);
}
