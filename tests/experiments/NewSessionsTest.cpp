/*
 * Tests how a finished recording becomes a session of an experiment on disk: a record appended to
 * the .tvxf file, an entry in the .tvif index, and arena, calibration and background files in the
 * overlay folders. Rig gives a test its own temporary folder, engines and experiment list. A
 * session is put in memory and noted as its source's newest before AddSessionToFiles writes it;
 * the outcome is checked as raw bytes or by reading the folder again, in some tests with file
 * steps made to fail. The first test covers the number offered for the next recording's file name.
 */
#include <gtest/gtest.h>

#include "ExperimentFixtures.h"
#include "experiments/ExperimentFiles.h"
#include "experiments/ZQM_ExperimentList.h"
#include "platform/AtomicFile.h"
#include "platform/FileSteps.h"
#include "support/FileFaults.h"
#include "app/ZorvLog.h"

// The units of a test program are compiled together; this file's helpers
// and tests keep to their own namespace.
namespace new_sessions_test {

namespace {

// The list gets this fixed day as its date, so names starting with 20261216 count as today's
// whenever the tests run.
const QDate kToday(2026, 12, 16);

// A 4.1.3 experiment written by the store itself: one integer variable and
// the session comment, an empty index, a catalogue of the given overlays.
std::string MakeStoreExperiment(const std::string& root, const std::string& name, std::vector<int32_t> overlays) {
    ZQM_Experiment e;
    e.versionMajor = 4;
    e.versionMinor = 1;
    e.versionBuild = 3;
    e.number = 0;
    auto v = std::make_unique<ZQM_IntDescr>();
    v->SetName("Trial");
    e.sessionVariables.push_back(std::move(v));
    auto c = std::make_unique<ZQM_CommentDescr>();
    c->SetName("Session Comment 1");
    e.sessionCommentVariables.push_back(std::move(c));
    e.sessionVariableTypes = {0, 3};
    for (int32_t n : overlays) {
        auto o = std::make_unique<ZQM_Overlay>();
        o->number = n;
        o->name.Set(n == 0 ? "Master" : "Other");
        e.overlays.push_back(std::move(o));
    }
    const std::string folder = root + name + "/";
    fx::WriteFile(folder + name + ".tvxf", EncodeExperimentHead(e));
    fx::WriteFile(folder + name + ".tvif", EncodeSessionIndex({}));
    fx::WriteFile(folder + name + ".tvov", EncodeOverlayCatalogue(e.overlays));
    // A negative number gets its catalogue entry but no folder: {0, -4} creates Overlays/0 alone,
    // which lets a test see whether the append creates Overlays/-4 by itself.
    for (int32_t n : overlays)
        if (n >= 0)
            std::filesystem::create_directories(folder + "Overlays/" + std::to_string(n));
    return folder;
}

// The order of the members matters: root is built from dir, and list holds a pointer to sources.
// Being destroyed in reverse, the list goes before the sources it points to, and the temporary
// folder goes last.
struct Rig {
    QTemporaryDir dir;
    std::string root = dir.path().toStdString() + "/";
    fx::Sources sources{2};
    ZQM_ExperimentList list{&sources};
    Rig() {
        sources.OpenEngines();
        list.SetDateSource([] { return kToday; });
    }
    ZQM_Experiment& Current() { return *list.GetCurrentExperiment(); }
    SourceEngine& Engine(int i) { return *sources.engines[size_t(i)]; }
    // Reads the root folder afresh and looks the experiment up by name, so a test need not know
    // its position in the list. A name that is not found selects nothing, and the tests then fail
    // on what they read from the current experiment.
    void Select(const std::string& name) {
        list.ReadFolder(root);
        for (size_t i = 0; i < list.experiments.size(); ++i)
            if (list.experiments[i]->name == name)
                list.SetCurrentExperimentIndex(int32_t(i));
        list.SetCurrentOverlayIndex(0);
    }
    // Experiment "E" current, with a new session of source 0 not yet in its
    // files; its folder.
    std::string ExperimentWithASessionToAdd() {
        const std::string folder = MakeStoreExperiment(root, "E", {0});
        Select("E");
        Current().sessions.push_back(std::make_unique<ZQM_Trial>());
        // The value is a position in sessions, here that of the one session just added;
        // AddSessionToFiles is given the source, not the session.
        Current().newestSessionPerSource[0] = 0;
        return folder;
    }
    // What the main frame does when source k's recording ends.
    ZQM_Trial& Record(int32_t k, const std::string& stem, int32_t trial) {
        ZQM_Experiment& e = Current();
        auto s = std::make_unique<ZQM_Trial>();
        s->sourceIndex = uint16_t(k);
        s->videoFileName = stem + ".AVI";
        s->trackFileName = stem + ".tvtk";
        s->arenaFileName = stem + ".tvsc";
        s->calibrationFileName = stem + ".tvcb";
        auto v = std::make_unique<ZQM_IntDescr>();
        v->SetName("Trial");
        v->SetValue(trial);
        s->values.push_back(std::move(v));
        s->AddDefaultSessionComment();
        static_cast<ZQM_CommentDescr&>(*s->commentValues[0]).SetComment("take " + std::to_string(trial));
        // Taken before the push_back, so the size is the position the new session is about to get.
        e.newestSessionPerSource[size_t(k)] = int32_t(e.sessions.size());
        e.sessions.push_back(std::move(s));
        // EXPECT and not ASSERT: the fatal macros return without a value and do not compile in a
        // function that returns one.
        EXPECT_TRUE(list.AddSessionToFiles(k));
        return *e.sessions.back();
    }
};

// Copies the bytes out because an offset such as 22 is not aligned for an int32. The caller must
// make sure that at + 4 lies within b; an ASSERT or EXPECT on the size does not happen here.
int32_t At32(const fx::Bytes& b, size_t at) {
    int32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

}  // namespace

TEST(NewSessions, NextFileNumberFromTodaysFiles)
{
    // The answer is one more than the highest number among today's files, whichever of the known
    // extensions carries it: 7, 12 and 3 give 13, and the _2 after the 12 plays no part. In the
    // last case the five characters are 00009, hence 10. The folder numbered 99 made below would
    // turn the answers into 100 if it counted.
    struct Case {
        std::vector<std::string> files;
        int32_t next;
    } cases[] = {
        {{}, 1},
        {{"2026121600007.AVI", "2026121600012_2.tvtk", "2026121600003.tvsc"}, 13},
        {{"2026121500044.AVI", "2026121500045.tvtk"}, 1},  // yesterday's
        {{"20261216abcde.AVI"}, 1},                        // letters count as 0
        {{"2026121600090.DVT", "2026121600002.avi"}, 3},   // other extensions ignored, any case
        {{"20261216000091.tvtk"}, 10},                     // five characters after the date
    };
    for (const Case& c : cases) {
        Rig r;
        fx::WriteExperiment(r.dir.path().toStdString(), "E", fx::Experiment{});
        for (const std::string& f : c.files)
            fx::Touch(r.root + "E/" + f);
        std::filesystem::create_directories(r.root + "E/2026121600099.AVI");  // a folder does not count
        r.list.ReadFolder(r.root);
        ASSERT_EQ(r.list.experiments.size(), 1u);
        EXPECT_EQ(r.list.experiments[0]->nextFileNumber, c.next) << (c.files.empty() ? "" : c.files[0]);
    }
}

TEST(NewSessions, AppendingToAnExperimentWithOverlays)
{
    Rig r;
    const std::string folder = MakeStoreExperiment(r.root, "E", {0, 1});
    r.Select("E");
    SourceEngine& engine = r.Engine(1);
    engine.SetArena(fx::TwoCirclesAndAZone(1));
    engine.SetCalibType(1);
    engine.SetTrackingMode(1);
    // The frame buffers have to exist before a background can be taken from the frame. Their size
    // comes back in the .tvbg file checked below: 8 + 64 * 48 * 4 = 12296 bytes.
    engine.AllocateFileFrameBuffers(64, 48, false);
    engine.TakeBackgroundFromFrame();
    ASSERT_TRUE(engine.GetBackgroundLoaded());
    const size_t indexBefore = fx::ReadFile(folder + "E.tvif").size();
    const size_t fileBefore = fx::ReadFile(folder + "E.tvxf").size();

    r.Record(1, "2026121600001_2", 7);
    const fx::Bytes xf = fx::ReadFile(folder + "E.tvxf"), xi = fx::ReadFile(folder + "E.tvif");
    // An index entry takes 12 bytes, the session's int32 number and then the int64 offset of its
    // record. After the count at 0, the first entry has its number at 4 and its offset at 8.
    EXPECT_EQ(xi.size(), indexBefore + 12);
    EXPECT_EQ(At32(xf, 22), 1);
    EXPECT_EQ(At32(xi, 0), 1);
    EXPECT_EQ(r.Current().sessionCount, 1);
    EXPECT_EQ(At32(xi, 4), 0);  // the number
    int64_t at = 0;
    std::memcpy(&at, xi.data() + 8, 8);
    // The record starts where the experiment file used to end, so the bytes before it stay in
    // place.
    EXPECT_EQ(size_t(at), fileBefore);
    // 386 bytes more: 182, then 4 for the integer variable and 200 for the comment, which takes
    // its full width although "take 7" is short.
    EXPECT_EQ(xf.size(), fileBefore + 182 + 4 + 200);
    // Both overlays of the catalogue get their copies, not just the current one at index 0.
    for (const char* o : {"Overlays/0/", "Overlays/1/"}) {
        EXPECT_EQ(fx::ReadFile(folder + o + "2026121600001_2.tvsc").size(), 112u) << o;
        EXPECT_EQ(fx::ReadFile(folder + o + "2026121600001_2.tvcb").size(), 85u) << o;
        EXPECT_EQ(fx::ReadFile(folder + o + "2026121600001_2.tvbg").size(), 8u + 64 * 48 * 4) << o;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();

    // Read afresh: the record as it was appended.
    fx::Touch(folder + "2026121600001_2.tvtk");
    r.Record(0, "2026121600002_1", 8);
    r.list.ReadFolder(r.root);
    ASSERT_EQ(r.list.experiments.size(), 1u);
    const ZQM_Experiment& e = *r.list.experiments[0];
    ASSERT_EQ(e.sessions.size(), 2u);
    EXPECT_EQ(e.sessionCount, 2);
    EXPECT_EQ(e.sessions[1]->number, 1);
    const ZQM_Trial& first = *e.sessions[0];
    EXPECT_EQ(first.sourceIndex, 1);
    EXPECT_EQ(first.calibrationFileName, "2026121600001_2.tvcb");
    EXPECT_EQ(first.includedInAnalysis, 1);
    EXPECT_EQ(static_cast<const ZQM_IntDescr&>(*first.values[0]).GetValue(), 7);
    EXPECT_STREQ(static_cast<const ZQM_CommentDescr&>(*first.commentValues[0]).GetComment(), "take 7");
    // The second session's 00002 stands in its record, but no recording of that name was put in
    // the experiment folder, so the answer is 2 and not 3.
    EXPECT_EQ(e.nextFileNumber, 2);  // today's 00001 track file
}

TEST(NewSessions, EachFileGrowsFromItsOwnCountAndNumbersFollowTheIndex)
{
    Rig r;
    fx::Experiment old;
    old.major = 4;
    old.minor = 1;
    old.build = 1;
    old.headerCount = 5;  // the header says more than the index lists
    fx::Session a, b;
    a.number = 0;
    b.number = 3;  // a skipped entry left a gap
    b.marker = 0;
    old.sessions = {a, b};
    const std::string folder = fx::WriteExperiment(r.dir.path().toStdString(), "Old", old);
    r.Select("Old");
    r.Engine(0).SetArena(fx::TwoCirclesAndAZone(0));
    const ZQM_Trial& s = r.Record(0, "2026121600001", 1);
    // One more than the highest number listed, 3, and not the count of two sessions or the
    // header's 5.
    EXPECT_EQ(s.number, 4);
    const fx::Bytes xf = fx::ReadFile(folder + "Old.tvxf"), xi = fx::ReadFile(folder + "Old.tvif");
    // The header goes from 5 to 6 and the index from 2 to 3: neither count is corrected by the
    // other.
    EXPECT_EQ(At32(xf, 22), 6);
    EXPECT_EQ(At32(xi, 0), 3);
    // The third entry starts after the count and two entries of 12 bytes, at 28.
    EXPECT_EQ(At32(xi, 4 + 24), 4);
    // Three file names, the arena file beside the experiment file, no calibration.
    EXPECT_EQ(xf.size() - size_t(fx::Build(old).first.size()), 142u);
    EXPECT_EQ(fx::ReadFile(folder + "2026121600001.tvsc").size(), 112u);
    EXPECT_FALSE(std::filesystem::exists(folder + "2026121600001.tvcb"));
}

TEST(NewSessions, AFailedAppendChangesNothing)
{
    Rig r;
    const std::string folder = r.ExperimentWithASessionToAdd();
    const fx::Bytes xf = fx::ReadFile(folder + "E.tvxf"), xi = fx::ReadFile(folder + "E.tvif");
    ZQM_Experiment& e = r.Current();
    // Fails the renames with EIO and lets the other steps through, so the new content is written
    // but never takes the place of the old file.
    platform::SetFileFaultPlanForTesting([](platform::FileStep step, const std::string&, size_t&) {
      return step == platform::FileStep::Rename ? EIO : 0;
    });
    EXPECT_FALSE(r.list.AddSessionToFiles(0));
    // The plan stays in force until it is replaced; it must be gone before the second half, where
    // the damaged index has to be the one cause of failure.
    platform::SetFileFaultPlanForTesting(nullptr);
    EXPECT_EQ(fx::ReadFile(folder + "E.tvxf"), xf);
    EXPECT_EQ(fx::ReadFile(folder + "E.tvif"), xi);
    // The session is still in e.sessions; the count follows the files and not the vector.
    EXPECT_EQ(e.sessionCount, 0);
    EXPECT_FALSE(std::filesystem::exists(folder + "E.tvxf.tmp"));
    // A damaged index: nothing is appended either.
    fx::WriteFile(folder + "E.tvif", fx::Bytes{9, 0, 0, 0});
    // The index now claims nine entries, 108 bytes, and holds none. It has to be refused before
    // the experiment file grows.
    EXPECT_FALSE(r.list.AddSessionToFiles(0));
    EXPECT_EQ(fx::ReadFile(folder + "E.tvxf"), xf);
}

// Appending a session with each step failing, of the experiment file (the
// first written: both files keep their bytes) or of the session index (the
// experiment file already holds the record, which no index entry lists: the
// experiment reads back as it was). No name.tmp is left, C873 is logged.
TEST(NewSessions, EachFailedStepOfAnAppendKeepsTheExperimentReadable)
{
    for (const bool index : {false, true}) {
        for (testsupport::FileFault f : testsupport::AllFileFaults()) {
            SCOPED_TRACE(std::string(index ? "index, " : "experiment file, ") + testsupport::FileFaultName(f));
            Rig r;
            ZorvLog own;  // the log, unless the program's is installed already
            ZorvLog& log = *g_pZorvLog;
            // Entries before this one belong to earlier rounds when the log is shared, and must
            // not pass for this round's error.
            const int firstEntry = log.GetLastIndex() + 1;
            const std::string folder = r.ExperimentWithASessionToAdd();
            const fx::Bytes xf = fx::ReadFile(folder + "E.tvxf"), xi = fx::ReadFile(folder + "E.tvif");
            ZQM_Experiment& e = r.Current();
            {
                // The scope ends before the files are compared and read again, so that the fault
                // hits the append alone.
                testsupport::FileFaultScope fault(f, folder + (index ? "E.tvif" : "E.tvxf"), 1, 8);
                EXPECT_FALSE(r.list.AddSessionToFiles(0));
                // Without this, a fault that was never reached could go unnoticed.
                EXPECT_TRUE(fault.Struck());
            }
            EXPECT_EQ(fx::ReadFile(folder + "E.tvif"), xi);
            if (!index) {
                EXPECT_EQ(fx::ReadFile(folder + "E.tvxf"), xf);
                EXPECT_EQ(e.sessionCount, 0);
            }
            EXPECT_TRUE(testsupport::TemporariesIn(folder).empty());
            ASSERT_GE(log.GetLastIndex(), firstEntry);
            EXPECT_EQ(log.GetCode(log.GetLastIndex()), QStringLiteral("C873"));
            // The session that failed to be added is still in memory; it is dropped so that Select
            // shows what the files hold.
            r.list.ClearExperiments();
            r.Select("E");
            ASSERT_NE(r.list.GetCurrentExperiment(), nullptr);
            EXPECT_TRUE(r.Current().sessions.empty());
        }
    }
}

TEST(NewSessions, OverlayFoldersAndNamesFromFilesStayInsideTheExperiment)
{
    Rig r;
    const std::string folder = MakeStoreExperiment(r.root, "E", {0, -4});
    r.Select("E");
    r.Engine(0).SetArena(fx::TwoCirclesAndAZone(0));
    ZQM_Experiment& e = r.Current();
    auto s = std::make_unique<ZQM_Trial>();
    // Seen from Overlays/0/, this name leads two folders up, into the experiment folder itself.
    s->arenaFileName = "../../escape.tvsc";
    s->calibrationFileName = "ok.tvcb";
    e.sessions.push_back(std::move(s));
    e.newestSessionPerSource[0] = 0;
    EXPECT_TRUE(r.list.AddSessionToFiles(0));  // the record is appended
    EXPECT_FALSE(std::filesystem::exists(r.root + "escape.tvsc"));
    EXPECT_FALSE(std::filesystem::exists(folder + "escape.tvsc"));
    // The refused arena name is flagged on the session, while the calibration name is judged by
    // itself and its file is written.
    EXPECT_EQ(e.sessions[0]->arenaFileProblem, 1);
    EXPECT_EQ(fx::ReadFile(folder + "Overlays/0/ok.tvcb").size(), 85u);
    EXPECT_FALSE(std::filesystem::exists(folder + "Overlays/-4"));
}

}  // namespace new_sessions_test
