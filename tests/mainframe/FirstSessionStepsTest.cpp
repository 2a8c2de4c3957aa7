// A new lab user's first session on the demo cameras, step by step through
// the real frame (UserSteps.h): the times read after a recording, the Event
// Statistics pane, drawing the arena and a zone, and the figures the status
// bar and the tracking pane show.
#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>

#include "UserSteps.h"
#include "support/AnswerFileDialog.h"
#include "analysis/AnalysisRun.h"
#include "analysis/ZQM_AnalElem.h"
#include "analysis/ZQM_Group.h"
#include "analysis/ui/CAnalParamPropPane.h"
#include "analysis/ui/CEventStatPane.h"
#include "experiments/ui/CExperView.h"
#include "experiments/ui/CTrialsView.h"
#include "framelib/ZQMStatusPanes.h"
#include "mainframe/CStartStopDialog.h"
#include "panes/PropPanes.h"
#include "panes/ZQMButtonItems.h"
#include "panes/ZQMCheckBoxItems.h"
#include "recording/TrackFileHeader.h"
#include "settings/RecordingStartStopConditions.h"


// The times a new user reads after a recording of both demo cameras: the
// track file of each session counts from the recording's first frame, and
// the Sessions pane's Duration, the analysis's Session Duration, the
// latencies and the exported results agree with it, for a zone the animal
// enters and for one it never enters. Recordings made before the records
// counted from the recording's start (their stamps on the camera's running
// clock) read the same after a restart, without being rewritten.
namespace session_clock_test {
using namespace usersteps;

constexpr int kFps = 30;
constexpr int kDurationColumn = 23;
// The zone in the middle of the floor, which the animal crosses, and one in
// a corner of the arena it never reaches (frame pixels).
const QRectF kCentre(QPointF(220, 140), QPointF(420, 340));
const QRectF kCorner(QPointF(50, 30), QPointF(100, 80));

// Every record's time stamp moved by `by` seconds, as a recording whose
// stamps ran on the camera's clock from the program's start carries them.
void ShiftStamps(const QString& path, double by) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  QByteArray b = f.readAll();
  TrackFileHeader h;
  ASSERT_TRUE(h.Parse(reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size())));
  const size_t size = h.RecordSize();
  for (size_t i = 0; 32 + (i + 1) * size <= size_t(b.size()) && i < h.recordCount; ++i) {
    double s;
    std::memcpy(&s, b.constData() + 32 + i * size + 4, 8);
    s += by;
    std::memcpy(b.data() + 32 + i * size + 4, &s, 8);
  }
  f.seek(0);
  f.write(b);
}

// Whether the track ever steps into the zone (image rows from the top).
bool Enters(const Track& t, const QRectF& zone, int height) {
  for (const QPointF& p : t.body)
    if (p.x() >= 0 && p.y() >= 0 && zone.contains(QPointF(p.x(), height - p.y()))) return true;
  return false;
}

struct Analysed {
  double duration = -1;
  AnalysisSessionValues centre, corner;
};

// Analyze on the Analysis Parameters pane: the values of each session.
std::vector<Analysed> Analyze(CMainFrame& frame, size_t sessions) {
  std::vector<Analysed> out(sessions);
  Trigger(frame, QStringLiteral("View"), QStringLiteral("Analysis Parameters"));
  CZorvPane* pane = frame.FindPane(AnalysisCmd::kPaneId);
  EXPECT_NE(pane, nullptr);
  if (!pane) return out;
  ClickButton(pane->GetToolBar(), AnalysisCmd::kAnalyze, pane);
  ZQM_ExperimentAnalysis& a = MainAnalysis();
  EXPECT_TRUE(PumpUntil([&] { return a.IsAnalysisDone() && !MainExperimentList().IsAnalysisRunning(); }, 60000));
  EXPECT_EQ(a.GetDoneCount(), int(sessions));
  const int centre = AnalysisElements().FindZoneElementPosition(0);
  const int corner = AnalysisElements().FindZoneElementPosition(1);
  EXPECT_GT(centre, 0);
  EXPECT_GT(corner, 0);
  for (const auto& g : a.groups) {
    if (g->sessions.size() != 1 || size_t(g->sessions[0]) >= sessions || g->results.size() <= size_t(std::max(centre, corner)))
      continue;
    Analysed& s = out[size_t(g->sessions[0])];
    s.duration = g->results[0]->values[0].value[0];
    s.centre = g->results[size_t(centre)]->values[0];
    s.corner = g->results[size_t(corner)]->values[0];
  }
  return out;
}

// The Sessions pane's Duration texts, row by row.
QStringList PaneDurations(CMainFrame& frame) {
  Trigger(frame, QStringLiteral("View"), QStringLiteral("Sessions"));
  QStringList out;
  CTrialsView* v = GetTrialsView();
  if (!v) return out;
  for (int r = 0; r < v->Grid()->GetNumberRows(); ++r) out << v->Grid()->QuickGetText(kDurationColumn, r);
  return out;
}

// Export Results through its save dialog: the lines of the file.
QStringList ExportResults(CMainFrame& frame, const QString& csv) {
  CZorvPane* pane = frame.FindPane(AnalysisCmd::kPaneId);
  if (!pane) return {};
  testsupport::AnswerNextFileDialog(csv);
  ClickButton(pane->GetToolBar(), AnalysisCmd::kExportResults, pane);
  EXPECT_TRUE(PumpUntil([&] { return QFileInfo::exists(csv); }, 20000));
  QFile f(csv);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

TEST(SessionClock, DurationsAndLatenciesCountFromTheRecordingsStartAlsoInRecordingsMadeBefore) {
  Rig rig(QStringLiteral("SessionClock"));
  CMainFrame* frame = &StartOnTheDemoCameras(rig);
  ASSERT_NO_FATAL_FAILURE(AddExperiment(*frame, QStringLiteral("Clock")));
  ASSERT_NO_FATAL_FAILURE(TrackObjectContour(*frame));
  CArenaZonesPropPane* scenes = OpenScenes(*frame);
  ASSERT_NE(scenes, nullptr);
  ASSERT_NO_FATAL_FAILURE(DrawArena(*frame, *scenes, {40, 20}, {600, 460}));
  ASSERT_NO_FATAL_FAILURE(DrawStaticZone(*frame, *scenes, 0, kCentre.topLeft(), kCentre.bottomRight()));
  ASSERT_NO_FATAL_FAILURE(DrawStaticZone(*frame, *scenes, 1, kCorner.topLeft(), kCorner.bottomRight()));
  for (int i = 0; i < 2; ++i) ASSERT_EQ(Engine(i)->GetArena()->ZoneCount(), 2) << i;
  // The cameras have run for a while when the recording starts.
  PumpFor(2000);

  // Record on the DVR toolbar, Stop about 6 s later.
  QElapsedTimer wall;
  wall.start();
  ASSERT_NO_FATAL_FAILURE(ClickFrameButton(*frame, QStringLiteral("DVR"), DvrCmd::kRecord));
  ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive() && Engine(1)->IsRecordingActive(); }))
      << rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
  const int32_t from = FramesOf(Engine(0));
  ASSERT_TRUE(PumpUntil([&] { return FramesOf(Engine(0)) > from + 6 * kFps; }, 60000));
  ASSERT_NO_FATAL_FAILURE(ClickFrameButton(*frame, QStringLiteral("DVR"), DvrCmd::kStop));
  ASSERT_TRUE(WaitStopped());
  const double seconds = wall.elapsed() / 1000.0;
  Pump();
  EXPECT_EQ(rig.boxes.Count(), 0) << rig.boxes.Texts().join(QLatin1Char('|')).toStdString();

  ZQM_Experiment* e = MainExperimentList().GetCurrentExperiment();
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->sessions.size(), 2u);
  const QString folder = QString::fromStdString(MainExperimentList().ExperimentFolder(*e));
  const int height = Engine(0)->GetFrameHeight();
  std::vector<Track> tracks;
  std::vector<double> spans;
  for (const auto& s : e->sessions) {
    SCOPED_TRACE(s->trackFileName);
    tracks.push_back(ReadTrack(folder + QString::fromStdString(s->trackFileName)));
    const Track& t = tracks.back();
    ASSERT_GT(t.stamps.size(), size_t(5 * kFps));
    EXPECT_EQ(t.headerCount, t.stamps.size());
    EXPECT_EQ(ProbeFrames(folder + QString::fromStdString(s->videoFileName)), int(t.stamps.size()));
    // The recording's first frame is its time 0; each later one is as far
    // on as the frames taken (and any dropped) make it, within the time
    // between Record and Stop.
    EXPECT_EQ(t.stamps.front(), 0.0);
    EXPECT_GE(t.stamps.back(), (t.stamps.size() - 1) / double(kFps) - 0.1);
    EXPECT_LE(t.stamps.back(), seconds);
    spans.push_back(t.stamps.back() - t.stamps.front());
    EXPECT_TRUE(Enters(t, kCentre, height));
    EXPECT_FALSE(Enters(t, kCorner, height));
  }

  // The Sessions pane, the analysis and the exported results.
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    const QStringList shown = PaneDurations(*frame);
    ASSERT_EQ(shown.size(), 2);
    const std::vector<Analysed> a = Analyze(*frame, 2);
    for (size_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(a[i].duration, spans[i], 1e-9);
      EXPECT_EQ(shown[int(i)], UGTrialsGrid::DurationText(a[i].duration));
      // The animal is in the middle zone at some time of the session, and
      // never in the corner: no latency there.
      EXPECT_GE(a[i].centre.count, 1);
      EXPECT_GT(a[i].centre.latency, 0.0);
      EXPECT_LE(a[i].centre.latency, a[i].duration);
      EXPECT_EQ(a[i].corner.count, 0);
      EXPECT_EQ(a[i].corner.latency, 0.0);
    }
    const QStringList lines = ExportResults(*frame, rig.folder + QStringLiteral("/results-%1.csv").arg(when));
    ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('|')).toStdString();
    const QStringList head = lines[0].split(QLatin1Char(','));
    const int durationColumn = int(head.indexOf(QStringLiteral("Session Duration (s)")));
    ASSERT_GE(durationColumn, 0) << lines[0].toStdString();
    for (int l = 1; l < 3; ++l) {
      const QStringList f = lines[l].split(QLatin1Char(','));
      ASSERT_EQ(f.size(), head.size()) << lines[l].toStdString();
      const double duration = f[durationColumn].toDouble();
      EXPECT_NEAR(duration, spans[size_t(l - 1)], 0.0005);
      for (int c = 0; c < head.size(); ++c)
        if (head[c].startsWith(QStringLiteral("Latency"))) {
          EXPECT_LE(f[c].toDouble(), duration) << head[c].toStdString();
        }
    }
  };
  check("recorded now");

  // The same sessions as recordings made before: their stamps ran on the
  // camera's clock from the program's start. The program started again and
  // the experiment chosen, they read as before.
  for (const auto& s : e->sessions) ShiftStamps(folder + QString::fromStdString(s->trackFileName), 45.897);
  rig.CloseFrame();
  frame = &StartAsTheApplication(rig, 0);
  ASSERT_TRUE(WaitForFrames());
  CExperView* browser = GetExperView();
  if (!browser) {
    Trigger(*frame, QStringLiteral("View"), QStringLiteral("Experiments"));
    browser = GetExperView();
  }
  ASSERT_NE(browser, nullptr);
  browser->ExperGrid()->OnLClicked(0, 0, 1, QPoint(), false);
  ASSERT_TRUE(PumpUntil([] { return MainExperimentList().GetCurrentExperimentIndex() == 0; }, 20000));
  ASSERT_TRUE(WaitFor([] { return !MainExperimentList().IsUpdateRunning(); }, 10000));
  Pump();
  check("recorded before");
  CloseTheProgram(rig);
}

// DVR > Start/Stop Conditions, Stop After 2 s: a recording started after
// the cameras have run longer than that still records its 2 s.
TEST(SessionClock, AStopAfterATimeCountsFromTheRecordingsStart) {
  Rig rig(QStringLiteral("SessionClockStop"));
  CMainFrame& frame = StartOnTheDemoCameras(rig);
  ASSERT_NO_FATAL_FAILURE(AddExperiment(frame, QStringLiteral("Timed")));
  const RecordingStartStopConditions saved = GetRecordingStartStopConditions();
  bool seen = false;
  WhenModal([&seen](QWidget* w) {
    auto* d = dynamic_cast<CStartStopDialog*>(w);
    if (!d) {
      w->close();
      return;
    }
    seen = true;
    QTest::mouseClick(static_cast<QAbstractButton*>(d->Control(CStartStopDialog::kStopAfter)), Qt::LeftButton);
    for (int id : {CStartStopDialog::kStopHours, CStartStopDialog::kStopMinutes, CStartStopDialog::kStopSeconds}) {
      d->Edit(id)->selectAll();
      QTest::keyClicks(d->Edit(id), id == CStartStopDialog::kStopSeconds ? QStringLiteral("2") : QStringLiteral("0"));
    }
    d->accept();
  });
  ASSERT_NO_FATAL_FAILURE(Trigger(frame, QStringLiteral("DVR"), QStringLiteral("Start/Stop Conditions")));
  ASSERT_TRUE(seen);
  ASSERT_EQ(GetRecordingStartStopConditions().stopMode, 1);
  ASSERT_DOUBLE_EQ(GetRecordingStartStopConditions().stopDuration, 2.0);
  PumpFor(3000);

  ASSERT_NO_FATAL_FAILURE(ClickFrameButton(frame, QStringLiteral("DVR"), DvrCmd::kRecord));
  ASSERT_TRUE(PumpUntil([] { return Engine(0)->IsRecordingActive(); }))
      << rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
  // It ends by itself.
  ASSERT_TRUE(PumpUntil([] { return Finalised(0) && Finalised(1); }, 30000));
  Pump();
  ZQM_Experiment* e = MainExperimentList().GetCurrentExperiment();
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->sessions.size(), 2u);
  const QString folder = QString::fromStdString(MainExperimentList().ExperimentFolder(*e));
  for (const auto& s : e->sessions) {
    SCOPED_TRACE(s->trackFileName);
    const Track t = ReadTrack(folder + QString::fromStdString(s->trackFileName));
    ASSERT_GT(t.stamps.size(), size_t(kFps));
    EXPECT_GE(t.stamps.back(), 2.0 - 0.1);
    EXPECT_LE(t.stamps.back(), 3.0);
  }
  SetRecordingStartStopConditions(saved);
  CloseTheProgram(rig);
}

}  // namespace session_clock_test

// The Event Statistics pane as a new user meets it on the demo cameras: the
// zone event added on the first camera's events pane is carried to the
// second camera, and that camera's row names the zone at once (its own
// events pane never opened); after Window > Layout > Reset to Default
// Layout the pane, built anew, still counts the entries the cameras see.
namespace event_statistics_follow_test {
using namespace usersteps;

int RowOf(const CEventStatView& table, int source, int event) {
  for (int r = 0; r < table.RowCount(); ++r) {
    int s = -1, i = -1, kind = -1;
    table.GetRowInfo(r, s, i, kind);
    if (s == source && i == event && kind == 0) return r;
  }
  return -1;
}

int32_t Occurrences(int source, int event) {
  std::lock_guard<platform::CriticalSection> guard(Engine(source)->EngineLock());
  const ZQM_TrackEvent* ev = Engine(source)->GetTrackEvent(event);
  return ev ? ev->live.occurrences : -1;
}

// A new experiment tracked with Object Contour, an arena and a zone drawn
// on the first camera, the Event Statistics pane shown and the zone's event
// added.
void AddTheZoneEventWithItsStatistics(CMainFrame& frame) {
  ASSERT_NO_FATAL_FAILURE(AddExperiment(frame, QStringLiteral("Counts")));
  ASSERT_NO_FATAL_FAILURE(TrackObjectContour(frame));
  CArenaZonesPropPane* scenes = OpenScenes(frame);
  ASSERT_NE(scenes, nullptr);
  ASSERT_NO_FATAL_FAILURE(DrawArena(frame, *scenes, {40, 20}, {600, 460}));
  ASSERT_NO_FATAL_FAILURE(DrawStaticZone(frame, *scenes, 0, {220, 140}, {420, 340}));
  ASSERT_NO_FATAL_FAILURE(Trigger(frame, QStringLiteral("View"), QStringLiteral("Event Statistics")));
  ASSERT_NE(EventStatView(), nullptr);
  ASSERT_NO_FATAL_FAILURE(AddZoneEvent(frame, 0));
}

TEST(EventStatisticsFollow, TheSecondCamerasZoneEventIsNamedAndCountedAlsoAfterALayoutReset) {
  Rig rig(QStringLiteral("EventStatisticsFollow"));
  CMainFrame& frame = StartOnTheDemoCameras(rig);
  ASSERT_NO_FATAL_FAILURE(AddTheZoneEventWithItsStatistics(frame));

  // Both cameras' rows show the zone the event watches: each camera's own.
  {
    CEventStatView* table = EventStatView();
    ASSERT_NE(table, nullptr);
    for (int source = 0; source < 2; ++source) {
      SCOPED_TRACE(source);
      const int row = RowOf(*table, source, 0);
      ASSERT_GE(row, 0);
      const ZQM_BasicZOI* zone = Engine(source)->GetArena()->Zone(0);
      ASSERT_NE(zone, nullptr);
      EXPECT_EQ(table->Text(1, row), QStringLiteral("Zone ") + zone->GetCode());
      EXPECT_EQ(table->Text(2, row), zone->GetName());
    }
  }

  // Window > Layout > Reset to Default Layout: the pane is built again, the
  // old one goes after it.
  ASSERT_NO_FATAL_FAILURE(Trigger(frame, QStringLiteral("Window"), QStringLiteral("Reset to Default Layout")));
  PumpFor(500);
  CEventStatView* table = EventStatView();
  ASSERT_NE(table, nullptr);
  // The animal walks through the zone on both videos; the pane shows each
  // camera's count as the engines count it.
  const int32_t before[2] = {Occurrences(0, 0), Occurrences(1, 0)};
  ASSERT_TRUE(PumpUntil([&] { return Occurrences(0, 0) > before[0] + 1 && Occurrences(1, 0) > before[1] + 1; }, 60000))
      << "the animal did not enter the zone twice";
  for (int source = 0; source < 2; ++source) {
    SCOPED_TRACE(source);
    const int row = RowOf(*table, source, 0);
    ASSERT_GE(row, 0);
    EXPECT_TRUE(PumpUntil([&] { return QLocale().toInt(table->Text(5, row)) > before[source]; }, 20000))
        << "Count shows " << table->Text(5, row).toStdString() << ", the camera counted " << Occurrences(source, 0);
    EXPECT_LE(QLocale().toInt(table->Text(5, row)), Occurrences(source, 0));
  }
  EXPECT_EQ(rig.boxes.Count(), 0) << rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
  CloseTheProgram(rig);
}

// The figures a new user reads in the pane stay through every layout
// change while the cameras go on tracking: the pane is made anew by each,
// and its rows start from what the engines have counted, not from 0.
TEST(EventStatisticsFollow, TheCountsAndTimesStayThroughResetShrinkAndExpand) {
  Rig rig(QStringLiteral("EventStatisticsStay"));
  CMainFrame& frame = StartOnTheDemoCameras(rig);
  ASSERT_NO_FATAL_FAILURE(AddTheZoneEventWithItsStatistics(frame));
  ASSERT_TRUE(PumpUntil([] { return Occurrences(0, 0) >= 2; }, 60000)) << "the animal did not enter the zone twice";
  auto outside = [] {
    std::lock_guard<platform::CriticalSection> guard(Engine(0)->EngineLock());
    return !Engine(0)->GetTrackEvent(0)->live.active.load();
  };
  auto figures = [](int32_t& count, double& total) {
    std::lock_guard<platform::CriticalSection> guard(Engine(0)->EngineLock());
    count = Engine(0)->GetTrackEvent(0)->live.occurrences;
    total = Engine(0)->GetTrackEvent(0)->live.totalDuration;
  };
  // The commands that end with the pane made anew; true once its row was
  // compared with the engine's figures while the animal stayed outside the
  // zone (no refresh of an event in progress wrote them meanwhile).
  auto changeAndCompare = [&](const QStringList& commands) -> bool {
    int32_t counted = 0;
    double total = 0;
    EXPECT_TRUE(PumpUntil(
        [&] {
          figures(counted, total);
          return counted >= 1 && outside();
        },
        60000));
    for (const QString& command : commands) Trigger(frame, QStringLiteral("Window"), command);
    // The pane made anew, with the event's row.
    EXPECT_TRUE(PumpUntil([] {
      CEventStatView* t = EventStatView();
      return t && RowOf(*t, 0, 0) >= 0;
    }));
    int32_t now = 0;
    double nowTotal = 0;
    figures(now, nowTotal);
    CEventStatView* table = EventStatView();
    EXPECT_NE(table, nullptr);
    if (!table) return true;
    const int row = RowOf(*table, 0, 0);
    EXPECT_GE(row, 0);
    if (row < 0) return true;
    // The animal back in the zone meanwhile: another try.
    if (now > counted || !outside()) return false;
    EXPECT_EQ(now, counted) << "the layout change made the camera's count start again";
    EXPECT_EQ(QLocale().toInt(table->Text(5, row)), counted) << "Count shows " << table->Text(5, row).toStdString();
    EXPECT_GT(total, 0.0);
    EXPECT_NEAR(QLocale().toDouble(table->Text(7, row)), total, 0.0005) << table->Text(7, row).toStdString();
    return true;
  };
  for (const QStringList& commands : {QStringList{QStringLiteral("Reset to Default Layout")},
                                      QStringList{QStringLiteral("Shrink"), QStringLiteral("Expand")}}) {
    SCOPED_TRACE(commands.join(QLatin1Char(',')).toStdString());
    // Tries until one change falls in a stretch the animal spends outside
    // the zone; a loaded machine makes the change take longer, so more of
    // them meet the animal inside.
    bool compared = false;
    QElapsedTimer trying;
    trying.start();
    int attempts = 0;
    while (!compared && !HasFatalFailure() && trying.elapsed() < testsupport::ScaledWaitMs(180000)) {
      compared = changeAndCompare(commands);
      ++attempts;
    }
    EXPECT_TRUE(compared) << "the animal was in the zone at each of " << attempts << " attempts";
  }
  EXPECT_EQ(rig.boxes.Count(), 0) << rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
  CloseTheProgram(rig);
}

}  // namespace event_statistics_follow_test

// The arena and a zone drawn on the demo cameras as a new user does it. A
// shape drawn ends its tool: after the arena's rectangle, "Add static zone"
// and a click on the zone's Shapes row leave no tool chosen, so a drag
// inside the arena moves it; the second camera's copy of the arena follows
// the first camera's, as it took the drawing. Rectangle chosen again draws
// the zone on both cameras. An arena set in place on the second camera's
// own view stays there.
namespace zone_drawing_test {
using namespace usersteps;

QPointF ArenaCentre(int source) {
  std::lock_guard<platform::CriticalSection> guard(Engine(source)->EngineLock());
  const ZQM_Shape* s = Engine(source)->GetArena()->Shape(0);
  return s ? QPointF(s->centreX, s->centreY) : QPointF(-1, -1);
}

TEST(ZoneDrawing, AMovedArenaIsCarriedAsADrawnOneAndTheZoneIsDrawnWithRectangleChosenAgain) {
  Rig rig(QStringLiteral("ZoneDrawing"));
  CMainFrame& frame = StartOnTheDemoCameras(rig);
  ASSERT_NO_FATAL_FAILURE(AddExperiment(frame, QStringLiteral("Zones")));
  CArenaZonesPropPane* scenes = OpenScenes(frame);
  ASSERT_NE(scenes, nullptr);
  QToolBar* tools = scenes->GetToolBar();
  CArenaZonesPropWnd* rows = scenes->GetArenaWindow();
  ASSERT_NE(rows, nullptr);
  ASSERT_NO_FATAL_FAILURE(DrawArena(frame, *scenes, {40, 20}, {600, 460}));
  for (int i = 0; i < 2; ++i) ASSERT_EQ(Engine(i)->GetArena()->ShapeCount(), 1) << i;
  const QPointF drawn = ArenaCentre(0);
  EXPECT_NEAR(drawn.x(), 320, 1.0);
  EXPECT_NEAR(drawn.y(), 240, 1.0);
  EXPECT_EQ(ArenaCentre(1), drawn);
  EXPECT_FALSE(Pressed(tools, ArenaPaneCmd::kDrawRectangle, scenes)) << "the drawn rectangle ends the tool";

  // "Add static zone", its Shapes row: zone editing, no tool chosen.
  ASSERT_NO_FATAL_FAILURE(ClickButton(tools, ArenaPaneCmd::kAddStaticZone, scenes));
  ASSERT_TRUE(WaitFor([] { return !MainExperimentList().IsUpdateRunning(); }, 10000));
  for (int i = 0; i < 2; ++i) ASSERT_EQ(Engine(i)->GetArena()->ZoneCount(), 1) << i;
  ASSERT_NO_FATAL_FAILURE(ClickRow(rows->GetGrid(), rows->FindItem(ArenaRowId(1, 0, 0, ArenaRow::kZoneShapes))));
  CVideoView* first = VideoViewOf(frame, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->Edit().zoneMode);
  EXPECT_EQ(first->Edit().selectedZoneIndex, 0);
  EXPECT_EQ(first->Edit().tool, int(VideoEditState::kPick));
  QAction* rectangle = BarAction(tools, ArenaPaneCmd::kDrawRectangle, scenes);
  ASSERT_NE(rectangle, nullptr);
  EXPECT_TRUE(rectangle->isEnabled());
  EXPECT_FALSE(Pressed(tools, ArenaPaneCmd::kDrawRectangle, scenes));

  // A drag inside the arena (the zone has no shape yet) moves the arena, on
  // both cameras.
  ASSERT_NO_FATAL_FAILURE(Drag(frame, 0, {300, 240}, {340, 260}));
  EXPECT_EQ(Engine(0)->GetArena()->Zone(0)->ShapeCount(), 0);
  const QPointF moved = ArenaCentre(0);
  EXPECT_NEAR(moved.x(), drawn.x() + 40, 1.0);
  EXPECT_NEAR(moved.y(), drawn.y() + 20, 1.0);
  EXPECT_EQ(ArenaCentre(1), moved) << "the second camera's arena stayed at " << ArenaCentre(1).x() << ", "
                                   << ArenaCentre(1).y();

  // Rectangle chosen on the zone's Shapes row, a drag in the middle: the
  // zone's square on both cameras; the arenas stay.
  ASSERT_NO_FATAL_FAILURE(ClickRow(rows->GetGrid(), rows->FindItem(ArenaRowId(1, 0, 0, ArenaRow::kZoneShapes))));
  ASSERT_NO_FATAL_FAILURE(ClickButton(tools, ArenaPaneCmd::kDrawRectangle, scenes));
  EXPECT_TRUE(Pressed(tools, ArenaPaneCmd::kDrawRectangle, scenes));
  ASSERT_NO_FATAL_FAILURE(Drag(frame, 0, {260, 180}, {460, 380}));
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(Engine(i)->GetArena()->Zone(0)->ShapeCount(), 1);
    const ZQM_Shape* z = Engine(i)->GetArena()->Zone(0)->Shape(0);
    EXPECT_NEAR(z->centreX, 360, 1.0);
    EXPECT_NEAR(z->centreY, 280, 1.0);
    EXPECT_EQ(ArenaCentre(i), moved);
  }
  EXPECT_FALSE(Pressed(tools, ArenaPaneCmd::kDrawRectangle, scenes));

  // The second camera's arena set in place on its own view (a drag inside
  // the arena, outside the zone): it stays its own, and a later move of the
  // first camera's arena leaves it where it was put.
  ASSERT_NO_FATAL_FAILURE(Drag(frame, 1, {120, 100}, {100, 90}));
  const QPointF own = ArenaCentre(1);
  EXPECT_NEAR(own.x(), moved.x() - 20, 1.0);
  EXPECT_NEAR(own.y(), moved.y() - 10, 1.0);
  EXPECT_EQ(ArenaCentre(0), moved);
  ASSERT_NO_FATAL_FAILURE(Drag(frame, 0, {120, 100}, {110, 100}));
  EXPECT_NEAR(ArenaCentre(0).x(), moved.x() - 10, 1.0);
  EXPECT_EQ(ArenaCentre(1), own);
  EXPECT_EQ(rig.boxes.Count(), 0) << rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
  CloseTheProgram(rig);
}

}  // namespace zone_drawing_test

// Two figures of the engines the main frame and the tracking pane show on
// the demo cameras: each switched-on camera's image noise in the tool tip
// of the status bar's frame-rate pane, a line a camera, and the first
// camera's count of active objects in the caption of the tracking pane's
// category of the tracked objects, following the motion measure's tick.
namespace noise_and_objects_shown_test {
using namespace usersteps;

constexpr unsigned kFrameRatePane = 50156;

QString NoiseLines() {
  QStringList lines;
  for (int s = 0; s < 2; ++s) {
    std::lock_guard<platform::CriticalSection> guard(Engine(s)->EngineLock());
    lines << QString::asprintf("Source %d noise level: %3.2f", s + 1, double(Engine(s)->GetNoiseLevel()));
  }
  return lines.join(QLatin1Char('\n'));
}

TEST(NoiseAndObjectsShown, TheFrameRateTipShowsEachCamerasNoiseAndTheTrackingPaneTheActiveObjects) {
  Rig rig(QStringLiteral("NoiseAndObjectsShown"));
  CMainFrame& frame = StartOnTheDemoCameras(rig);
  ASSERT_NO_FATAL_FAILURE(AddExperiment(frame, QStringLiteral("Figures")));
  QWidget* rate = frame.FindStatusPane(kFrameRatePane);
  ASSERT_NE(rate, nullptr);
  // The status bar is refreshed once a second: its tip shows the noise the
  // engines measured, one line per camera.
  EXPECT_TRUE(PumpUntil([&] { return rate->toolTip() == NoiseLines(); }, 10000))
      << rate->toolTip().toStdString() << " | " << NoiseLines().toStdString();
  const QStringList lines = rate->toolTip().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 2);
  const QRegularExpression form(QStringLiteral("^Source [12] noise level: +\\d+\\.\\d\\d$"));
  for (const QString& l : lines) EXPECT_TRUE(form.match(l).hasMatch()) << l.toStdString();

  // Tracker > Object Contour, View > Source 1 > Tracking: the body, and the
  // motion measure once it is ticked.
  ASSERT_NO_FATAL_FAILURE(TrackObjectContour(frame));
  ASSERT_NO_FATAL_FAILURE(Trigger(frame, QStringLiteral("View"), QStringLiteral("Tracking")));
  CPropWndTracker* pane = g_pPropWndTracker[0];
  ASSERT_NE(pane, nullptr);
  CZQMPropertyGridItem* category =
      pane->FindItem(CPropWndTracker::Id(CPropWndTracker::kContourKind, 0, CPropWndTracker::kContourKind));
  ASSERT_NE(category, nullptr);
  auto* motion = dynamic_cast<CZQMCustomColorCheckBoxButtonItem*>(
      pane->FindItem(CPropWndTracker::Id(CPropWndTracker::kContourKind, 0, 810)));
  ASSERT_NE(motion, nullptr);
  for (const bool on : {true, false, true}) {
    SCOPED_TRACE(on);
    if (motion->GetCheck() != on) motion->SetCheck(on);
    Pump();
    {
      std::lock_guard<platform::CriticalSection> guard(Engine(0)->EngineLock());
      ASSERT_EQ(Engine(0)->GetMotionMeasure(), on);
    }
    EXPECT_EQ(category->GetCaption(), QStringLiteral("Object Contour Tracker (Active Objects: %1)").arg(on ? 2 : 1));
  }
  // The second camera's pane keeps its plain caption: the count is the
  // first camera's, which the acquisition system's words carry.
  ASSERT_NO_FATAL_FAILURE(frame.PresentPane(PaneId::kTracking[1]));
  Pump();
  if (CPropWndTracker* second = g_pPropWndTracker[1]) {
    CZQMPropertyGridItem* c2 =
        second->FindItem(CPropWndTracker::Id(CPropWndTracker::kContourKind, 0, CPropWndTracker::kContourKind));
    ASSERT_NE(c2, nullptr);
    EXPECT_EQ(c2->GetCaption(), QStringLiteral("Object Contour Tracker"));
  }
  CloseTheProgram(rig);
}

}  // namespace noise_and_objects_shown_test
