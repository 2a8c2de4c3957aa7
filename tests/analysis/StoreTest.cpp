// An analysis as a new user runs it: three recorded sessions of an
// experiment read by the store (format 4.1.3, the master overlay holding
// each session's arena and calibration file), analysed on the worker with
// progress, exported; the entries equal what the live zone event counts for
// the same positions.
#include <gtest/gtest.h>

#include <QObject>

#include "AnalysisFixtures.h"
#include "analysis/AnalysisExport.h"
#include "events/EventEvaluation.h"
#include "experiments/ExperimentFixtures.h"
#include "experiments/SessionArenaFile.h"
#include "experiments/SessionCalibrationFile.h"
#include "platform/PostMessage.h"

using namespace afx;

namespace {

using Progress = ProgressReceiver;

std::vector<Pt> Visits(int entries, int stay) {
  std::vector<Pt> walk;
  Repeat(walk, {20, 20}, 2);
  for (int i = 0; i < entries; ++i) {
    Repeat(walk, {100, 100}, stay);
    Repeat(walk, {40, 100}, 3);
  }
  return walk;
}

// The live engine's zone event over the same positions (record 0 gives
// only its time, as in the replay).
int32_t LiveEntries(const std::vector<Rec>& recs, const ZQM_BasicZOI& zone) {
  ZQM_TrackEvent ev;
  ev.target = kTargetZone;
  for (size_t i = 1; i < recs.size(); ++i) {
    EventFrameContext ctx;
    ctx.frameTime = recs[i].t;
    ctx.frameRate = kRate;
    const Pt p = recs[i].pts[0];
    const bool inside = zone.IsInside(int32_t(p.x), int32_t(p.row));
    UpdateTrackEventFrame(ev, ctx, inside ? EventReading::kHolds : EventReading::kDoesNotHold, p.x, p.row,
                          zone.timeThreshold);
  }
  return ev.live.occurrences;
}

}  // namespace

TEST(AnalysisOfRecordedSessions, ThreeSessionsAnalysedAndExported) {
  App();
  QTemporaryDir dir;
  Sources sources(1);
  SourceEngine& engine = *sources.engines[0];
  AddZone(engine, "Center", 100, 100, 20);
  ZQM_ExperimentList list(&sources);
  ZQM_AnalElemList elements;
  elements.Rebuild(true, 1, 0);
  ZQM_ExperimentAnalysis analysis(list, elements, &sources);

  fx::Experiment x;
  x.major = 4;
  x.minor = 1;
  x.build = 3;
  x.definitions.push_back({"Group", 0, 0, 0.0f, ""});
  const int entries[3] = {3, 5, 1};
  const int groups[3] = {1, 1, 2};
  for (int i = 0; i < 3; ++i) {
    fx::Session s;
    s.number = i;
    s.track = "s" + std::to_string(i) + ".tvtk";
    s.arena = "s" + std::to_string(i) + ".tvsc";
    s.calib = "s" + std::to_string(i) + ".tvcb";
    s.values.push_back({"Group", 0, groups[i], 0.0f, ""});
    x.sessions.push_back(s);
  }
  const std::string folder = fx::WriteExperiment(dir.path().toStdString(), "E", x, ".tvov", fx::MasterCatalogue());
  // Recorded with the engine's arena and a calibration of 0.5 cm per pixel.
  SourceEngine recorded;
  recorded.Init(0, 1, kW, kH);
  recorded.SetUseCalib(true);
  recorded.SetCalibUnits(0);
  recorded.SetOneBarEnds({0, 0, 200, 0});
  recorded.SetOneBarNumUnits(100.0);
  std::vector<std::vector<Rec>> tracks;
  for (int i = 0; i < 3; ++i) {
    tracks.push_back(Walk(Visits(entries[i], 12 + i)));
    WriteTrack(folder + x.sessions[size_t(i)].track, 3, {0}, tracks.back());
    fx::WriteFile(folder + "Overlays/0/" + x.sessions[size_t(i)].arena, EncodeSessionArena(engine.GetArena()));
    fx::WriteFile(folder + "Overlays/0/" + x.sessions[size_t(i)].calib, EncodeSessionCalibration(recorded));
  }
  list.ReadFolder(dir.path().toStdString() + "/");
  ASSERT_EQ(list.experiments.size(), 1u);
  list.SetCurrentExperimentIndex(0);
  list.SetCurrentOverlayIndex(0);
  list.GetCurrentExperiment()->groupingVariableIndex = 0;

  Progress progress;
  AnalysisThread worker;
  ASSERT_TRUE(worker.Restart(analysis, &progress));
  worker.Join();
  QCoreApplication::processEvents();
  ASSERT_EQ(progress.got.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(AnalysisPercent(AnalysisProgressDone(progress.got[size_t(i)].second), 3),
                                        (i + 1) * 100 / 3);
  EXPECT_EQ(progress.got.back().first, kAnalysisFinished);
  ASSERT_TRUE(analysis.IsAnalysisDone());

  ASSERT_EQ(analysis.groups.size(), 2u);
  const ZQM_BasicZOI& zone = *engine.GetArena()->Zone(0);
  for (int g = 0, k = 0; g < 2; ++g)
    for (size_t p = 0; p < analysis.groups[size_t(g)]->sessions.size(); ++p, ++k) {
      const AnalysisSessionValues& v = analysis.groups[size_t(g)]->results[1]->values[p];
      EXPECT_EQ(v.count, entries[k]);
      EXPECT_EQ(v.count, LiveEntries(tracks[size_t(k)], zone));
    }
  // The calibration of the sessions' files: 60 px out and back per visit of
  // session 1 (from (20, 20) to the zone first), in metres.
  const double first = std::hypot(80.0, 80.0) + 60.0 * (2 * entries[0] - 1);
  EXPECT_NEAR(analysis.groups[0]->results[0]->values[0].value[1], first * 0.005, 1e-4);

  const std::string stats = dir.filePath("stats.csv").toStdString();
  ASSERT_TRUE(ExportStatistics(stats, analysis));
  std::ifstream f(stats, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(f)), {});
  EXPECT_NE(text.find("Number of Entries to 'Center' Zone ,1,4.000,1.414,2\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Number of Entries to 'Center' Zone ,2,1.000,0.000,1\r\n"), std::string::npos) << text;
}
