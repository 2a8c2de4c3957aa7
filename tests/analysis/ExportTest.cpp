// CSV files of an analysis, from sessions replayed by the run: the golden
// files of the per-session, grouped and statistics forms.
#include <gtest/gtest.h>

#include <functional>

#include "AnalysisFixtures.h"
#include "analysis/AnalysisExport.h"
#include "platform/AtomicFile.h"
#include "platform/FileSteps.h"
#include "platform/MessageBox.h"
#include "analysis/AnalysisSelectionFiles.h"
#include "support/FileFaults.h"

using namespace afx;

// The units of a test program are compiled together; this file's helpers
// and tests keep to their own namespace.
namespace export_test {

namespace {

// Binary mode keeps "\r\n" as written, so the golden texts are compared byte for byte.
std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// `entries` stays of 12 records in zone "Center" at (100, 100).
std::vector<Rec> Visits(int entries) {
  // The walk starts outside the zone and goes back out after every stay, so each stay counts as an
  // entry of its own. Visits(2) gives 2 + 2 * (12 + 2) = 30 records.
  std::vector<Pt> walk;
  Repeat(walk, {20, 20}, 2);
  for (int i = 0; i < entries; ++i) {
    Repeat(walk, {100, 100}, 12);
    Repeat(walk, {20, 20}, 2);
  }
  return Walk(walk);
}

// Sets one slot of one element and clears the others, which leaves a single result column in the
// exported file. Five is the slot count of a zone element, the larger of the two kinds used here.
void OnlySlot(ZQM_AnalElemList& l, int32_t element, int32_t slot) {
  for (int32_t i = 0; i < l.Count(); ++i)
    for (int32_t k = 0; k < 5; ++k) l.At(i)->SetSlotSelected(k, i == element && k == slot);
}

}  // namespace

TEST(AnalysisExport, PerSessionResults) {
  Store st;
  st.AddVariable<ZQM_IntDescr>("Age");
  st.AddValue<ZQM_IntDescr>(st.AddSession(10), 5);
  st.AddValue<ZQM_IntDescr>(st.AddSession(0), 6);  // no duration: in no group
  st.AddValue<ZQM_IntDescr>(st.AddSession(12), 7);
  OnlySlot(st.elements, 0, 0);
  st.Analyse();
  ASSERT_TRUE(st.analysis.IsAnalysisDone());
  const std::string path = st.dir.filePath("r.csv").toStdString();
  ASSERT_TRUE(ExportResults(path, st.analysis));
  // The session without duration has no row, yet the last one is still "Session 3": the names
  // follow the session's place in the experiment, not the row.
  EXPECT_EQ(ReadText(path),
            "Trials,Age,Session Duration (s)\r\n"
            "Session 1,5,10.000\r\n"
            "Session 3,7,12.000\r\n");
}

TEST(AnalysisExport, GroupedResultsAndStatistics) {
  Store st;
  // The zone must exist in the engine before UseEngineElements, so that the list has an element
  // for it at position 1, the one selected below.
  AddZone(*st.sources.engines[0], "Center", 100, 100, 20);
  st.UseEngineElements();
  st.AddVariable<ZQM_StringDescr>("Cage");
  st.AddVariable<ZQM_FloatDescr>("Dose");
  // Index 0 is "Cage", the first variable added; sessions with equal cage text form one group.
  st.e->groupingVariableIndex = 0;
  // The comma and quotes in the first cage name make the writer quote it, as group and as variable
  // value: a,"b" becomes "a,""b""" in the file.
  const std::pair<const char*, int> sessions[] = {{"a,\"b\"", 4}, {"a,\"b\"", 2}, {"a,\"b\"", 3}, {"K", 1}};
  for (auto [cage, entries] : sessions) {
    ZQM_Trial& s = st.AddSession(Visits(entries));
    st.AddValue<ZQM_StringDescr>(s, std::string(cage));
    st.AddValue<ZQM_FloatDescr>(s, 0.5f);
  }
  // Entries of the zone alone; the global element selects nothing.
  OnlySlot(st.elements, 1, 3);
  st.Analyse();
  ASSERT_TRUE(st.analysis.IsAnalysisDone());
  const std::string results = st.dir.filePath("g.csv").toStdString();
  const std::string stats = st.dir.filePath("s.csv").toStdString();
  ASSERT_TRUE(ExportResults(results, st.analysis));
  ASSERT_TRUE(ExportStatistics(stats, st.analysis));
  EXPECT_EQ(ReadText(results),
            "Group,Session,Cage,Dose,Number of Entries to 'Center' Zone \r\n"
            "\"a,\"\"b\"\"\",Session 1,\"a,\"\"b\"\"\",0.500,4.000\r\n"
            "\"a,\"\"b\"\"\",Session 2,\"a,\"\"b\"\"\",0.500,2.000\r\n"
            "\"a,\"\"b\"\"\",Session 3,\"a,\"\"b\"\"\",0.500,3.000\r\n"
            "K,Session 4,K,0.500,1.000\r\n");
  // Entries 4, 2 and 3 have mean 3 and squared deviations 1 + 1 + 0 = 2. Divided by n - 1 = 2 this
  // gives SD 1.000; dividing by n would give 0.816. A group of one session gets SD 0.000.
  EXPECT_EQ(ReadText(stats),
            "Parameter,Group,Mean,SD, N\r\n"
            "\r\n"
            "Number of Entries to 'Center' Zone ,\"a,\"\"b\"\"\",3.000,1.000,3\r\n"
            "Number of Entries to 'Center' Zone ,K,1.000,0.000,1\r\n"
            "\r\n");
}

TEST(AnalysisExport, ASkippedSessionHasEmptyFields) {
  Store st;
  st.AddSession(4);
  st.AddSession(6);
  st.Analyse();
  OnlySlot(st.elements, 0, 0);
  // The track file goes after the groups were built.
  st.analysis.PrepareAnalysis();
  // PrepareAnalysis has already put both sessions in the groups, so the second keeps its row when
  // its track cannot be read; only the value is left empty. Removing the file before
  // PrepareAnalysis would not test this.
  std::filesystem::remove(st.Folder() + "s1.tvtk");
  st.analysis.BeginAnalysisRun(nullptr);
  st.analysis.RunAnalysis();
  // The formatter takes the experiment, elements and groups directly, so the text is checked
  // without writing a file.
  const AnalysisExportInput in{st.e, &st.elements, &st.analysis.groups};
  EXPECT_EQ(FormatSessionResults(in), "Trials,Session Duration (s)\r\nSession 1,4.000\r\nSession 2,\r\n");
}

TEST(AnalysisExport, AFailedWriteKeepsTheOldFileAndWarns) {
  Store st;
  st.AddSession(3);
  st.Analyse();
  const std::string path = st.dir.filePath("old.csv").toStdString();
  { std::ofstream(path) << "old"; }
  platform::MessageBoxScript boxes;
  // Only the rename step fails, with EIO. The new text can be written to the temporary file, but
  // it must not replace the old one.
  platform::SetFileFaultPlanForTesting([](platform::FileStep step, const std::string&, size_t&) {
    return step == platform::FileStep::Rename ? EIO : 0;
  });
  EXPECT_FALSE(ExportStatistics(path, st.analysis));
  // The plan is global to the program: left in place, it would make the renames of later tests
  // fail too.
  platform::SetFileFaultPlanForTesting(nullptr);
  EXPECT_EQ(ReadText(path), "old");
  // A fatal check, because the next two lines index the first box.
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Texts()[0], "Cannot open the file for writing. The file may be opened already.");
  EXPECT_EQ(boxes.Captions()[0], "Morvexa");
}

// The CSV export and the two selection files of an overlay (analysis
// parameters, excluded sessions) with each step of their writing failing:
// the old file keeps its bytes, no name.tmp is left, and the writer says it
// failed (the export with its warning).
TEST(AnalysisExport, EachFailedStepKeepsTheOldFileOfEveryWriter) {
  Store st;
  st.AddSession(3);
  st.Analyse();
  const std::string folder = st.dir.path().toStdString();
  // One table drives the writers through the same faults. `warns` tells which of them shows a
  // message box on failure; the selection files report it by their return value alone.
  const struct {
    const char* what;
    std::string path;
    std::function<bool(const std::string&)> write;
    bool warns;
  } writers[] = {
      {"statistics", folder + "/s.csv", [&](const std::string& p) { return ExportStatistics(p, st.analysis); }, true},
      {"analysis parameters", folder + "/p.tvap",
       [&](const std::string& p) { return WriteAnalysisParameters(p, st.elements, true); }, false},
      {"excluded sessions", folder + "/x.tves", [&](const std::string& p) { return WriteExcludedSessions(p, st.e); },
       false},
  };
  for (const auto& w : writers) {
    // A first write without faults creates the file whose bytes each failed write must then leave
    // alone.
    ASSERT_TRUE(w.write(w.path)) << w.what;
    const std::string old = ReadText(w.path);
    for (testsupport::FileFault f : testsupport::AllFileFaults()) {
      SCOPED_TRACE(std::string(w.what) + ", " + testsupport::FileFaultName(f));
      // A new script for each fault, so the count below covers one failed write.
      platform::MessageBoxScript boxes;
      {
        testsupport::FileFaultScope fault(f, w.path, 1, 3);
        EXPECT_FALSE(w.write(w.path));
        // Without this check, a write that failed for some other reason, before reaching the
        // chosen step, would pass as well.
        EXPECT_TRUE(fault.Struck());
      }
      EXPECT_EQ(ReadText(w.path), old);
      EXPECT_TRUE(testsupport::TemporariesIn(folder).empty());
      EXPECT_EQ(boxes.Count(), w.warns ? 1 : 0);
    }
  }
}

TEST(AnalysisExport, CsvFieldsAsRfc4180) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"}, {"a,b", "\"a,b\""}, {"a\"b", "\"a\"\"b\""}, {"a\nb", "\"a\nb\""}, {"a\rb", "\"a\rb\""}, {"", ""}};
  // Comma, quote, CR or LF puts the field in quotes, with inner quotes doubled. An empty field
  // stays empty, without quotes.
  for (auto& [in, out] : cases) EXPECT_EQ(CsvField(in), out) << in;
}

}  // namespace export_test
