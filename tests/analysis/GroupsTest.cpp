// Groups of an experiment's sessions and their statistics: grouping keys,
// means and SDs, and the titles of the result records.
#include <gtest/gtest.h>

#include <QLocale>
#include <clocale>
#include <filesystem>

#include "AnalysisFixtures.h"

using namespace afx;

namespace {

using G = std::vector<std::pair<std::string, std::vector<int32_t>>>;

}  // namespace

TEST(AnalysisGroups, OnePerSessionTakesOnlyIncludedSessionsThatLast) {
  Store st;
  // Sessions are numbered from zero in the groups and from one in the titles, so the third session
  // is index 2 and "Session 3". Durations of 0 and -1 drop out, and so does the last session,
  // which is excluded in spite of its 5 s.
  for (double d : {10.0, 0.0, 12.0, -1.0}) st.AddSession(d);
  st.AddSession(5.0).includedInAnalysis = 0;
  st.analysis.BuildGroups(-1);
  EXPECT_EQ(st.Groups(), (G{{"Session 1", {0}}, {"Session 3", {2}}}));
}

TEST(AnalysisGroups, KeysByTheValuesType) {
  // Float keys have two decimals in every locale.
  const char* old = std::setlocale(LC_ALL, nullptr);
  // Copied at once, because a later setlocale call may overwrite the string that the pointer
  // refers to.
  const std::string saved = old ? old : "C";
  for (const char* loc : {"C", "de_DE.UTF-8"}) {
    SCOPED_TRACE(loc);
    // A locale that is not installed leaves the C locale as it was. The round still runs with Qt's
    // German locale, and a failure message says so.
    const bool set = std::setlocale(LC_ALL, loc) != nullptr;
    QLocale::setDefault(QLocale(std::string(loc) == "C" ? QLocale::C : QLocale::German));
    Store st;
    // 1.234 and 1.2349 both round to 1.23 and share a group, while 1.3 becomes 1.30. A decimal
    // comma would show up here as 1,23.
    for (float f : {1.234f, 1.2349f, 1.3f}) st.AddValue<ZQM_FloatDescr>(st.AddSession(2), f);
    st.analysis.BuildGroups(0);
    EXPECT_EQ(st.Groups(), (G{{"1.23", {0, 1}}, {"1.30", {2}}})) << (set ? "" : "(locale not installed)");
  }
  // Both locales are global to the process, so they are put back for the tests that follow.
  std::setlocale(LC_ALL, saved.c_str());
  QLocale::setDefault(QLocale::c());

  Store st;
  for (const char* t : {"a", "A", "a"}) st.AddValue<ZQM_StringDescr>(st.AddSession(2), std::string(t));
  st.AddValue<ZQM_IntDescr>(st.AddSession(2), 7);
  st.AddSession(2);  // no value 0: the empty key
  st.analysis.BuildGroups(0);
  // Groups stand in the order in which their keys first appear, and text keys keep upper and lower
  // case apart.
  EXPECT_EQ(st.Groups(), (G{{"a", {0, 2}}, {"A", {1}}, {"7", {3}}, {"", {4}}}));
}

TEST(AnalysisGroups, MeanAndSdOverAnalysedSessions) {
  struct Case {
    const char* what;
    std::vector<std::pair<double, bool>> values;  // duration, analysed
    double mean, sd;
    int32_t n;
  };
  // The deviation divides by n - 1: for 10 and 20 the squares add up to 25 + 25 = 50, divided by
  // 1, and the root is 7.0710678. With a single session that divisor would be zero, and the result
  // is defined as 0.
  const std::vector<Case> cases = {
      {"10 and 20 s", {{10, true}, {20, true}}, 15.0, 7.0710678, 2},
      {"one session", {{10, true}}, 10.0, 0.0, 1},
      {"a skipped session counts in nothing", {{10, true}, {0, false}, {20, true}}, 15.0, 7.0710678, 2},
      {"nothing analysed", {{0, false}}, 0.0, 0.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AnalysisResultRecord r;
    for (auto [v, a] : c.values) {
      AnalysisSessionValues x;
      x.value[0] = v;
      // The count gets the same number as the duration, so statistic 3, which averages the counts,
      // must reach the same mean.
      x.count = int32_t(v);
      x.analysed = a;
      r.values.push_back(x);
    }
    r.ComputeStatistics(5);
    EXPECT_NEAR(r.statistic[0].mean, c.mean, 1e-6);
    EXPECT_NEAR(r.statistic[0].sd, c.sd, 1e-6);
    EXPECT_NEAR(r.statistic[3].mean, c.mean, 1e-6);
    EXPECT_EQ(r.n, c.n);
  }
}

TEST(AnalysisGroups, TitlesFollowTheObjectAndTheCalibration) {
  struct Case {
    int32_t mode;
    bool averaged, calib;
    int32_t units, led, marker;
    const char* global1;
    const char* zone0;
    const char* zone2;
  };
  // The mode picks the object named at the end: CG for 1, LEDs for 2, markers for 3. LED index 1
  // shows as LED 2 and marker index 4 as Mrk 5. With calibration, units 0 gives m and 1 gives in.;
  // without it, track length and speed both show pix.
  const std::vector<Case> cases = {
      {1, true, false, 0, -1, -1, "Total Track Length (pix) for CG", "Time in 'Center' Zone (s) for CG",
       "Average Speed for 'Center' Zone (pix) for CG"},
      {2, true, true, 0, -1, -1, "Total Track Length (m) for Avg LED CG", "Time in 'Center' Zone (s) for Avg LED CG",
       "Average Speed for 'Center' Zone (m/s) for Avg LED CG"},
      {2, false, true, 1, 1, -1, "Total Track Length (in.) for LED 2", "Time in 'Center' Zone (s) for LED 2",
       "Average Speed for 'Center' Zone (in./s) for LED 2"},
      {3, false, false, 0, -1, 4, "Total Track Length (pix) for Mrk 5", "Time in 'Center' Zone (s) for Mrk 5",
       "Average Speed for 'Center' Zone (pix) for Mrk 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.global1);
    ZQM_AnalElemBasic g;
    ZQM_AnalElemZone z(0);
    // Both elements get the same settings through their common base; the cast gives the list a
    // single pointer type.
    for (ZQM_AnalElemBasic* e : {&g, static_cast<ZQM_AnalElemBasic*>(&z)}) {
      e->useAveragedCG = c.averaged;
      e->ledIndex = c.led;
      e->markerIndex = c.marker;
    }
    AnalysisTitleContext ctx{c.mode, c.calib, c.units, "Center"};
    AnalysisResultRecord rg, rz;
    FillResultTitles(rg, g, ctx);
    FillResultTitles(rz, z, ctx);
    // The session's duration does not depend on the tracked object, so its title stays the same in
    // all the cases.
    EXPECT_EQ(rg.statistic[0].fullTitle, "Session Duration (s)");
    EXPECT_EQ(rg.statistic[1].fullTitle, c.global1);
    EXPECT_EQ(rz.statistic[0].fullTitle, c.zone0);
    EXPECT_EQ(rz.statistic[2].fullTitle, c.zone2);
  }
  ZQM_AnalElemZone z(0);
  AnalysisResultRecord r;
  FillResultTitles(r, z, {1, false, 0, "Center"});
  EXPECT_EQ(r.name, " for 'Center' Zone for CG");
  EXPECT_EQ(r.statistic[3].fullTitle, "Number of Entries to 'Center' Zone for CG");
  EXPECT_EQ(r.statistic[4].fullTitle, "Latency to First Entry to 'Center' Zone (s) for CG");
}

TEST(AnalysisGroups, ElementsFollowTheFirstSource) {
  App();
  Sources sources(2);
  AddZone(*sources.engines[0], "A", 100, 100, 10);
  AddSequence(*sources.engines[0], "S", {0});
  AddZone(*sources.engines[1], "B", 100, 100, 10);
  AddZone(*sources.engines[1], "C", 200, 100, 10);
  ZQM_AnalElemList l;
  RebuildAnalysisElements(l, sources);
  EXPECT_EQ(l.Count(), 3);
  // The count alone proves little, as the second source's two zones would also give three
  // elements. A sequence at position 2 can come from the first source only.
  EXPECT_EQ(l.FindSequenceElementPosition(0), 2);
  sources.engines[0]->SetArena(nullptr);
  RebuildAnalysisElements(l, sources);
  // Without an arena the zone and the sequence go and the basic element remains. A count of 1 also
  // shows that the rebuild replaces the old list and does not add to it.
  EXPECT_EQ(l.Count(), 1);
}
