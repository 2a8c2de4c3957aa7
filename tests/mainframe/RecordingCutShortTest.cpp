// A recording the program never finished: a copy of this test program,
// recording two sessions from the two simulated cameras of a standalone
// experiment, is killed (SIGKILL) in the middle. The program started again
// on the same profile and folder finishes each recording's files as their
// writers would have (ffprobe then reads their frames and duration from the
// headers, the track files count their records) and names them in a box by
// experiment and camera (C260), shows each session's duration (the time of
// its track file's last record) with its Analyze mark, opens each session's
// video, plays every frame ffprobe finds in it, and analyses both
// sessions.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QToolBar>
#include <csignal>
#include <cstdlib>

#include "DvrRig.h"
#include "analysis/AnalysisRun.h"
#include "analysis/ZQM_AnalElem.h"
#include "analysis/ui/CAnalParamPropPane.h"
#include "arena/ZQM_Arena.h"
#include "experiments/ZQM_ExperimentList.h"
#include "experiments/ui/CAddNewExperDlg.h"
#include "experiments/ui/CEnterTrialDescrValuesDialog.h"
#include "experiments/ui/CExperView.h"
#include "experiments/ui/CTrialsView.h"
#include "framelib/ZQMEdits.h"
#include "framelib/ZorvCommands.h"
#include "mainframe/MainFrmModeIds.h"
#include "platform/ByteCodec.h"
#include "recording/TrackFileHeader.h"
#include "video/VideoSourceTable.h"

using namespace dvrtest;

// The units of a test program are compiled together: these helpers keep to
// their own namespace.
namespace recording_cut_short_test {

namespace {

const QString kName = QStringLiteral("cut-short-sessions");
constexpr const char* kChildVariable = "MORVEXA_CUT_SHORT_CHILD";
constexpr int kDurationColumn = 23, kAnalyzeColumn = 24;

void AddExperiment(CExperView* browser, const QString& name) {
  const int before = int(MainExperimentList().experiments.size());
  browser->execDialog = [name](QDialog& dlg) {
    auto& d = static_cast<CAddNewExperDlg&>(dlg);
    d.show();
    d.NameEdit()->setText(name);
    d.accept();
    return d.result();
  };
  ASSERT_TRUE(browser->OnCommand(ExperCmd::kAdd));
  ASSERT_TRUE(PumpUntil([before] { return MainExperimentList().GetCurrentExperimentIndex() == before; }, 10000));
  browser->execDialog = nullptr;
}

// The child: a standalone experiment, both cameras tracking the whole body,
// Record, and the kill some 100 frames later, while both still record.
[[noreturn]] void RecordAndDie(const char* scratch) {
  qputenv("MORVEXA_TEST_SCRATCH", scratch);
  LiveRig live(kName, 0, QStringLiteral("Standalone"));
  SetSessionValuesExecForTesting([](CEnterTrialDescrValuesDialog& d) {
    d.accept();
    return d.result();
  });
  CMainFrame& frame = live.Start(0, 2, 30);
  frame.resize(1600, 1000);
  frame.show();
  (void)QTest::qWaitForWindowExposed(&frame);
  if (!WaitForFrames()) _exit(3);
  frame.PresentPane(PaneId::kExperiments);
  Pump();
  AddExperiment(GetExperView(), QStringLiteral("Killed"));
  if (::testing::Test::HasFailure()) _exit(4);
  if (!frame.OnModeCommand(ModeCmd::kObjectContour)) _exit(5);
  Pump();
  for (int i = 0; i < 2; ++i) {
    platform::CSLock l(Engine(i)->Lock());
    if (!Engine(i)->GetArena()) Engine(i)->SetArena(new ZQM_Arena(i, QStringLiteral("Arena")));
  }
  frame.OnDvrRecord();
  if (!PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); })) _exit(6);
  const int32_t from = FramesOf(Engine(0));
  if (!PumpUntil([&] { return FramesOf(Engine(0)) > from + 100; })) _exit(7);
  raise(SIGKILL);
  _exit(8);
}

// The video stream's duration as ffprobe reads it from the headers, -1
// when it cannot.
double ProbeDuration(const QString& path) {
  QProcess p;
  p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                      QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                                      QStringLiteral("stream=duration"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
                                      path});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return -1;
  bool ok = false;
  const double d = QString::fromLatin1(p.readAllStandardOutput()).trimmed().toDouble(&ok);
  return ok ? d : -1;
}

// The record count in a track file's header.
uint32_t HeaderCount(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QByteArray head = f.read(8);
  return head.size() == 8 ? platform::LoadLE32(reinterpret_cast<const uint8_t*>(head.constData()) + 4) : 0;
}

// The time stamp of the last whole record of a track file, read here.
double LastStamp(const QString& path, uint64_t& records) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray bytes = f.readAll();
  TrackFileHeader h;
  if (!h.Parse(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()))) return -1;
  const uint32_t size = h.RecordSize();
  records = size ? uint64_t(bytes.size() - 32) / size : 0;
  if (records == 0) return -1;
  double t = 0;
  std::memcpy(&t, bytes.constData() + 32 + (records - 1) * size + 4, 8);
  return t;
}
double FirstStamp(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray bytes = f.readAll();
  double t = 0;
  if (bytes.size() < 44) return -1;
  std::memcpy(&t, bytes.constData() + 36, 8);
  return t;
}

QString DurationText(double seconds) {
  const int h = int(seconds / 3600), m = int((seconds - 3600 * h) / 60), s = int(seconds - 3600 * h - 60 * m);
  return QStringLiteral("%1:%2:%3").arg(h, 2, 10, QLatin1Char('0')).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
}

QAction* PaneButton(CMainFrame& frame, unsigned pane, unsigned id) {
  CZorvPane* p = frame.FindPane(pane);
  if (!p || !p->GetToolBar()) return nullptr;
  for (QAction* a : p->GetToolBar()->actions())
    if (!a->isSeparator() && a->data().toUInt() == id) {
      zorvcmd::ApplyCmdUI(a, p);
      return a;
    }
  return nullptr;
}

}  // namespace

TEST(RecordingCutShort, AKilledRecordingReopensPlaysAndIsAnalysedAfterARestart) {
  if (const char* scratch = std::getenv(kChildVariable)) RecordAndDie(scratch);

  LiveRig live(kName, 0, QStringLiteral("Standalone"));
  {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVariable), QString::fromLocal8Bit(qgetenv("MORVEXA_TEST_SCRATCH")));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                {QStringLiteral("--gtest_filter=RecordingCutShort.AKilledRecordingReopensPlaysAndIsAnalysedAfterARestart")});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(child.waitForFinished(300000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << "exit code " << child.exitCode();
    ASSERT_EQ(child.exitCode(), SIGKILL);
  }

  // What the killed program left: two sessions' videos that ffprobe reads
  // and track files whose count was never written.
  const QString folder = live.recordings + QStringLiteral("Killed/");
  const QStringList avis = QDir(folder).entryList({QStringLiteral("*.AVI")}, QDir::Files, QDir::Name);
  const QStringList tracks = QDir(folder).entryList({QStringLiteral("*.tvtk")}, QDir::Files, QDir::Name);
  ASSERT_EQ(avis.size(), 2) << QDir(folder).entryList().join(QLatin1Char(' ')).toStdString();
  ASSERT_EQ(tracks.size(), 2);
  int frames[2];
  double last[2], first[2];
  uint64_t records[2];
  for (int i = 0; i < 2; ++i) {
    frames[i] = ProbeFrames(folder + avis[i]);
    ASSERT_GT(frames[i], 60) << avis[i].toStdString();
    EXPECT_LT(ProbeDuration(folder + avis[i]), 0.5) << "the killed file's headers give no duration";
    last[i] = LastStamp(folder + tracks[i], records[i]);
    first[i] = FirstStamp(folder + tracks[i]);
    ASSERT_GT(last[i], 1.0);
    EXPECT_NEAR(double(records[i]), double(frames[i]), 2.0);
    EXPECT_EQ(HeaderCount(folder + tracks[i]), 0u);
  }

  // The program again, with the recordings as its sources.
  SetSessionValuesExecForTesting([](CEnterTrialDescrValuesDialog& d) {
    d.accept();
    return d.result();
  });
  CMainFrame& frame = StartFileModeFrame(live.rig);
  g_pMainFrame = &frame;
  frame.resize(1600, 1000);
  frame.show();
  (void)QTest::qWaitForWindowExposed(&frame);
  ASSERT_EQ(g_SourceMode.load(), int(ZQM_VIDEO_SRC_FILES));
  const QStringList named = live.rig.log.Messages(QStringLiteral("C260"));
  for (const QString& f : avis + tracks)
    EXPECT_EQ(named.filter(folder + f).size(), 1) << f.toStdString() << " in " << named.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(named.size(), 4);
  EXPECT_EQ(live.rig.log.Messages(QStringLiteral("C261")).size(), 4);
  // Told where the user looks, each file by its session's experiment and
  // camera, with what it holds.
  ASSERT_TRUE(PumpUntil([&] { return live.rig.boxes.Count() > 0; }, 10000));
  ASSERT_EQ(live.rig.boxes.Count(), 1) << live.rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
  const QString box = live.rig.boxes.Texts()[0];
  EXPECT_TRUE(box.startsWith(QStringLiteral("C260 The program ended while these recordings were being made")))
      << box.toStdString();
  // The finished files: every frame and record they held, the counts in
  // their headers, nothing left beside them.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ProbeFrames(folder + avis[i]), frames[i]);
    EXPECT_NEAR(ProbeDuration(folder + avis[i]), frames[i] / 30.0, 0.5 / 30.0);
    EXPECT_EQ(HeaderCount(folder + tracks[i]), uint32_t(records[i]));
    uint64_t now = 0;
    EXPECT_EQ(LastStamp(folder + tracks[i], now), last[i]);
    EXPECT_EQ(now, records[i]);
    EXPECT_FALSE(QFileInfo::exists(folder + avis[i] + QStringLiteral(".tmp")));
    EXPECT_FALSE(QFileInfo::exists(folder + tracks[i] + QStringLiteral(".tmp")));
    EXPECT_TRUE(box.contains(QStringLiteral("%1 finished: %2 frames, ").arg(avis[i]).arg(frames[i]))) << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("%1 finished: %2 records").arg(tracks[i]).arg(records[i])))
        << box.toStdString();
  }
  for (int camera = 1; camera <= 2; ++camera)
    EXPECT_EQ(box.count(QStringLiteral("Experiment \"Killed\", camera %1: ").arg(camera)), 2) << box.toStdString();
  live.rig.boxes.Clear();
  for (unsigned id : {PaneId::kExperiments, PaneId::kSessions, PaneId::kAnalysisParameters}) frame.PresentPane(id);
  Pump();
  CExperView* browser = GetExperView();
  ASSERT_NE(browser, nullptr);
  ASSERT_EQ(MainExperimentList().experiments.size(), 1u);
  browser->ExperGrid()->OnLClicked(0, 0, 1, QPoint(), false);
  ASSERT_TRUE(PumpUntil([] { return MainExperimentList().GetCurrentExperimentIndex() == 0; }, 20000));
  Pump();
  ZQM_Experiment* e = MainExperimentList().GetCurrentExperiment();
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->sessions.size(), 2u);
  CTrialsView* sessions = GetTrialsView();
  ASSERT_NE(sessions, nullptr);
  for (int row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    const int i = int(tracks.indexOf(QString::fromStdString(e->sessions[size_t(row)]->trackFileName)));
    ASSERT_GE(i, 0);
    QTableWidgetItem* duration = sessions->Grid()->item(row, kDurationColumn);
    ASSERT_NE(duration, nullptr);
    EXPECT_EQ(duration->text(), DurationText(last[i]));
    QTableWidgetItem* mark = sessions->Grid()->item(row, kAnalyzeColumn);
    ASSERT_NE(mark, nullptr);
    EXPECT_NE(mark->text(), QStringLiteral("N/A"));
    EXPECT_EQ(mark->checkState(), Qt::Checked);
  }

  // Each session's video on its source, as Video for session opens it.
  ASSERT_TRUE(MainExperimentList().IsDataFromSessionsMode());
  for (int i = 0; i < 2; ++i)
    if (!g_FileSwitches[i].load()) mftest::Trigger(frame, QStringLiteral("Source"), QStringLiteral("Video File %1").arg(i + 1));
  live.rig.boxes.Clear();
  int framesOf[2] = {0, 0};  // by source
  for (int row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    const int source = e->sessions[size_t(row)]->sourceIndex;
    const int i = int(avis.indexOf(QString::fromStdString(e->sessions[size_t(row)]->videoFileName)));
    ASSERT_GE(i, 0);
    sessions->Grid()->OnLClicked(0, row, 1, QPoint(), false);
    Pump();
    QAction* video = PaneButton(frame, PaneId::kSessions, TrialsCmd::kVideo);
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(video->isEnabled());
    video->trigger();
    Pump();
    EXPECT_EQ(live.rig.boxes.Texts(), QStringList{});
    ASSERT_TRUE(Engine(source)->IsVideoFileLoaded());
    EXPECT_EQ(Engine(source)->GetFileFrameCount(), frames[i]);
    ASSERT_TRUE(source == 0 || source == 1);
    framesOf[source] = frames[i];
  }
  {
    // Played to the end: each source reaches its file's last frame.
    PlaybackToTheEnd played0([] {
      std::lock_guard<platform::CriticalSection> guard(Engine(0)->EngineLock());
      return Engine(0)->GetFilePosition();
    });
    PlaybackToTheEnd played1([] {
      std::lock_guard<platform::CriticalSection> guard(Engine(1)->EngineLock());
      return Engine(1)->GetFilePosition();
    });
    mftest::Trigger(frame, QStringLiteral("DVR"), QStringLiteral("Playback"));
    EXPECT_TRUE(PumpUntil([&] { return played0.Reached(framesOf[0]) && played1.Reached(framesOf[1]); }, 60000))
        << "played up to frames " << played0.Played() << " of " << framesOf[0] << " and " << played1.Played() << " of "
        << framesOf[1];
    EXPECT_TRUE(PumpUntil([] { return FilePlaybackClock::GetState() == FilePlaybackClock::kStopped; }, 20000));
  }

  // Analyze: both sessions take part, each with its track's duration.
  CZorvCmdUI ui;
  ASSERT_TRUE(AnalParamPropWnd()->OnUpdateCommand(AnalysisCmd::kAnalyze, ui));
  ASSERT_TRUE(ui.enabled && ui.shown);
  ASSERT_TRUE(AnalParamPropWnd()->OnCommand(AnalysisCmd::kAnalyze));
  ZQM_ExperimentAnalysis& a = MainAnalysis();
  ASSERT_TRUE(PumpUntil([&] { return a.IsAnalysisDone() && !MainExperimentList().IsAnalysisRunning(); }, 60000));
  std::vector<int32_t> analysed;
  for (const auto& g : a.groups) {
    ASSERT_FALSE(g->results.empty());
    for (size_t k = 0; k < g->sessions.size(); ++k) {
      const int32_t s = g->sessions[k];
      analysed.push_back(s);
      const AnalysisSessionValues& v = g->results[0]->values[k];
      EXPECT_TRUE(v.analysed) << s;
      const int i = int(tracks.indexOf(QString::fromStdString(e->sessions[size_t(s)]->trackFileName)));
      ASSERT_GE(i, 0);
      EXPECT_NEAR(v.value[0], last[i] - first[i], 1e-6) << s;
    }
  }
  std::sort(analysed.begin(), analysed.end());
  EXPECT_EQ(analysed, (std::vector<int32_t>{0, 1}));

  frame.JoinWorkers();
  SetSessionValuesExecForTesting(nullptr);
  g_pMainFrame = nullptr;
  live.rig.CloseFrame();
  MainExperimentList().ClearExperiments();
  MainExperimentList().SetCurrentExperimentIndex(-1);
  AnalysisElements().Clear();
  MainAnalysis().ClearGroups();
}

}  // namespace recording_cut_short_test
