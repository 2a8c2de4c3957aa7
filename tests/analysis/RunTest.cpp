// The analysis run on its worker thread: progress messages, a stop, a
// restart while running, skipped sessions and the session's own arena.
#include <gtest/gtest.h>

#include <QObject>
#include <thread>

#include "AnalysisFixtures.h"
#include "analysis/AnalysisReplay.h"
#include "experiments/SessionArenaFile.h"
#include "platform/AtomicFile.h"
#include "platform/PostMessage.h"

using namespace afx;

namespace {

using Receiver = ProgressReceiver;

// The store's sources, with a call on every engine look-up made off the
// test's thread.
class GateSources : public ExperimentSources {
 public:
  explicit GateSources(ExperimentSources& inner) : inner_(inner) {}
  int32_t GetSourceCount() const override { return inner_.GetSourceCount(); }
  SourceEngine* GetEngine(int32_t i) const override {
    if (std::this_thread::get_id() != main_ && onWorker) onWorker();
    return inner_.GetEngine(i);
  }
  std::function<void()> onWorker;

 private:
  ExperimentSources& inner_;
  std::thread::id main_ = std::this_thread::get_id();
};

void Drain() { QCoreApplication::processEvents(); }

}  // namespace

TEST(AnalysisRun, ProgressCarriesDoneAndTotalAndTheRunFinishes) {
  Store st;
  for (double d : {2.0, 3.0, 4.0}) st.AddSession(d);
  Receiver r;
  AnalysisThread t;
  ASSERT_TRUE(t.Restart(st.analysis, &r));
  t.Join();
  Drain();
  ASSERT_EQ(r.Count(kAnalysisSessionDone), 3);
  EXPECT_EQ(AnalysisProgressDone(r.got[2].second), 3);
  EXPECT_EQ(AnalysisProgressTotal(r.got[2].second), 3);
  EXPECT_EQ(r.got.back().first, kAnalysisFinished);
  EXPECT_EQ(r.Count(kAnalysisStopped), 0);
  EXPECT_TRUE(st.analysis.IsAnalysisDone());
  EXPECT_NEAR(st.analysis.groups[2]->results[0]->statistic[0].mean, 4.0, 1e-9);
  // The frame's handler ends the run.
  st.analysis.EndAnalysis();
  EXPECT_FALSE(st.analysis.IsRunning());
  EXPECT_EQ(AnalysisPercentText(AnalysisPercent(0, 0)), "0 %");
  EXPECT_EQ(AnalysisPercentText(AnalysisPercent(2, 3)), "66 %");
}

// The stopped run still ends as a finished one, with what it analysed
// (here nothing).
TEST(AnalysisRun, AStopInTheFirstGroupPostsOneStopAndEndsWithTheResultsSoFar) {
  Store st;
  for (double d : {2.0, 3.0, 4.0}) st.AddSession(d);
  GateSources gate(st.sources);
  ZQM_ExperimentAnalysis a(st.list, st.elements, &gate);
  // The Stop command arrives while the worker starts on the first group.
  std::atomic<bool> fired{false};
  gate.onWorker = [&] {
    if (!fired.exchange(true)) a.EndAnalysis();
  };
  Receiver r;
  AnalysisThread t;
  ASSERT_TRUE(t.Restart(a, &r));
  t.Join();
  Drain();
  EXPECT_FALSE(t.IsRunning());
  EXPECT_EQ(r.Count(kAnalysisStopped), 1);
  EXPECT_EQ(r.Count(kAnalysisFinished), 1);
  EXPECT_EQ(r.Count(kAnalysisSessionDone), 0);
  EXPECT_TRUE(a.IsAnalysisDone());
  for (const auto& g : a.groups) EXPECT_EQ(g->results[0]->n, 0);
}

TEST(AnalysisRun, ARestartWhileRunningJoinsTheOldWorkerFirst) {
  Store st;
  for (double d : {60.0, 60.0, 60.0}) st.AddSession(d);
  Receiver r;
  AnalysisThread t;
  ASSERT_TRUE(t.Restart(st.analysis, &r));
  // The object selection changed: a new run at once, over new groups.
  ASSERT_TRUE(t.Restart(st.analysis, &r));
  t.Join();
  Drain();
  // The replaced run tells nobody it stopped; the new one finishes.
  EXPECT_EQ(r.Count(kAnalysisStopped), 0);
  EXPECT_EQ(r.Count(kAnalysisFinished), 1);
  EXPECT_TRUE(st.analysis.IsAnalysisDone());
  for (const auto& g : st.analysis.groups) EXPECT_NEAR(g->results[0]->statistic[0].mean, 60.0, 1e-9);
}

TEST(AnalysisRun, SkippedSessionsAreLoggedAndCountInNoStatistic) {
  Store st;
  st.AddVariable<ZQM_IntDescr>("G");
  st.e->groupingVariableIndex = 0;
  st.AddValue<ZQM_IntDescr>(st.AddSession(10), 1);
  st.AddValue<ZQM_IntDescr>(st.AddSession(20), 1);
  ZQM_Trial& beyond = st.AddSession(30);
  st.AddValue<ZQM_IntDescr>(beyond, 1);
  beyond.sourceIndex = 3;  // only one source is configured
  ZQM_Trial& refused = st.AddSession(30);
  st.AddValue<ZQM_IntDescr>(refused, 1);
  QStringList logged;
  st.analysis.SetLogHook([&](const QString& s) { logged << s; });
  st.analysis.PrepareAnalysis();
  // Refused after the groups were built: an object count past 12.
  std::vector<uint8_t> bytes;
  const std::string path = st.Folder() + refused.trackFileName;
  ASSERT_EQ(platform::ReadWholeFile(path, 1 << 24, bytes), platform::FileReadResult::Ok);
  bytes[12] = 13;
  ASSERT_EQ(platform::ReplaceFileAtomically(path, bytes), platform::FileReplaceResult::Ok);
  st.analysis.BeginAnalysisRun(nullptr);
  st.analysis.RunAnalysis();
  ASSERT_EQ(st.analysis.groups.size(), 1u);
  const AnalysisResultRecord& r = *st.analysis.groups[0]->results[0];
  EXPECT_EQ(r.n, 2);
  EXPECT_NEAR(r.statistic[0].mean, 15.0, 1e-9);
  EXPECT_NEAR(r.statistic[0].sd, 7.071, 1e-3);
  ASSERT_EQ(logged.size(), 2);
  EXPECT_TRUE(logged[0].contains("Session 3"));
  EXPECT_TRUE(logged[1].contains(QString::fromStdString(refused.trackFileName)));
}

TEST(AnalysisRun, ChangingTheElementsClearsTheFinishedResults) {
  Store st;
  st.AddSession(2);
  st.Analyse();
  ASSERT_TRUE(st.analysis.IsAnalysisDone());
  st.elements.AddZoneElement(0);
  EXPECT_FALSE(st.analysis.IsAnalysisDone());
}

TEST(AnalysisRun, TheSessionsOwnArenaIsReplayedAndTheEngineKeepsItsOwn) {
  Store st;
  SourceEngine& e = *st.sources.engines[0];
  AddZone(e, "Center", 100, 100, 20);
  st.UseEngineElements();
  // The session was recorded with the zone at (300, 300).
  ZQM_Trial& s = st.AddSession(Walk([] {
    std::vector<Pt> w;
    Repeat(w, {20, 20}, 2);
    Repeat(w, {300, 300}, 15);
    return w;
  }()));
  s.arenaFileName = "s0.tvsc";
  {
    ZQM_Arena moved(0, "Arena");
    moved.zones.clear();
    auto z = std::make_unique<ZQM_BasicZOI>(0);
    z->AddShape(Rect(0, 300, 300, 20, 20));
    z->RebuildArea();
    moved.AddZone(std::move(z));
    ASSERT_EQ(platform::ReplaceFileAtomically(st.Folder() + "s0.tvsc", EncodeSessionArena(&moved)),
              platform::FileReplaceResult::Ok);
  }
  st.Analyse();
  EXPECT_EQ(st.analysis.groups[0]->results[1]->values[0].count, 1);
  EXPECT_FLOAT_EQ(e.GetArena()->Zone(0)->Shape(0)->centreX, 100.0f);
  EXPECT_EQ(e.GetAnalEvent(0)->live.occurrences, 0);
  EXPECT_FALSE(e.IsAnalysisRunning() && !st.analysis.IsRunning());
}

TEST(AnalysisRun, TheWorkerKeepsTheElementsItBeganWith) {
  Store st;
  st.AddSession(5);
  st.analysis.PrepareAnalysis();
  st.analysis.BeginAnalysisRun(nullptr);
  // A settings file loaded meanwhile replaces the program's elements.
  st.elements.Rebuild(true, 3, 1);
  st.elements.Global()->useAveragedCG = 0;
  st.elements.Global()->ledIndex = -1;
  st.analysis.RunAnalysis();
  ASSERT_EQ(st.analysis.groups[0]->results.size(), 1u);
  EXPECT_NEAR(st.analysis.groups[0]->results[0]->statistic[0].mean, 5.0, 1e-9);
}

TEST(AnalysisRun, AsTheJobOfTheMainFramesWorker) {
  Store st;
  for (double d : {2.0, 3.0}) st.AddSession(d);
  struct Case {
    bool stopFirst;
    bool finished;
    std::vector<std::pair<uint32_t, uint32_t>> progress;
  };
  // Stopped before its first session, a run ends with its (empty) results.
  const std::vector<Case> cases = {{false, true, {{1, 2}, {2, 2}}}, {true, true, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stopFirst);
    st.analysis.PrepareAnalysis();
    st.analysis.BeginRunForWorker();
    EXPECT_FALSE(st.list.IsAnalysisRunning());  // the frame's worker sets it
    st.list.SetAnalysisRunning(true);
    std::atomic<bool> stop{c.stopFirst};
    std::vector<std::pair<uint32_t, uint32_t>> got;
    bool finished = false;
    std::thread worker([&] {
      finished = st.analysis.RunAnalysisJob(stop, [&](uint32_t d, uint32_t t) { got.push_back({d, t}); });
    });
    worker.join();
    st.analysis.EndAnalysis();
    EXPECT_EQ(finished, c.finished);
    EXPECT_EQ(got, c.progress);
  }
}
