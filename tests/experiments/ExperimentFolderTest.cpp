/*
 * Runs the experiment list over small folders written to a temporary directory and checks what it
 * keeps, skips or excludes from the analysis. The usual path is to fill an fx::Experiment, write
 * it with fx::WriteExperiment, add the track files a case needs, call Folder::Read and then look
 * at the list. Files must be in place before Read, and questions about the current experiment need
 * its index to be set after Read. Tables of cases build a new Folder for each row, so no state
 * passes from one row to the next.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "ExperimentFixtures.h"
#include "experiments/ExperimentFiles.h"
#include "experiments/ZQM_ExperimentList.h"

namespace {

fx::Experiment WithVersion(uint8_t a, uint8_t b, uint16_t c) {
    fx::Experiment e;
    e.major = a;
    e.minor = b;
    e.build = c;
    return e;
}

// Names four files after one stem but creates none of them. Marker 1, source 0 and an index number
// equal to the record's stay at their defaults, so the session is accepted unless a test changes
// it; to be analysed it also needs its track file.
fx::Session NamedSession(int32_t number, const std::string& stem) {
    fx::Session s;
    s.number = number;
    s.video = stem + ".AVI";
    s.track = stem + ".tvtk";
    s.arena = stem + ".tvsc";
    s.calib = stem + ".tvcb";
    return s;
}

// The order of the members matters: root is made from dir, and the list is given a pointer to
// sources, so both must be built first and outlive what uses them. Four sources are configured and
// no engine is opened.
struct Folder {
    QTemporaryDir dir;
    std::string root = dir.path().toStdString();
    fx::Sources sources{4};
    ZQM_ExperimentList list{&sources};
    void Read() { list.ReadFolder(root + "/"); }
};

}  // namespace

// firstValue is the offset of the first value inside a session record: 22 bytes of numbers and
// dates plus 40 for each name. Two names give 102, three give 142 and four give 182.
TEST(ExperimentFolder, EachVersionReadsItsFileNamesAndFindsTheFirstValue)
{
    struct Case {
        uint8_t a, b;
        uint16_t c;
        int names;
        size_t firstValue;
    } cases[] = {{4, 0, 0, 0, 102}, {4, 1, 0, 0, 102}, {4, 1, 1, 1, 142}, {4, 1, 2, 2, 182}, {4, 1, 3, 2, 182}};
    for (const Case& c : cases) {
        Folder f;
        fx::Experiment e = WithVersion(c.a, c.b, c.c);
        e.definitions = {{"Dose", 0}};
        fx::Session s = NamedSession(0, "20261216000001");
        s.values = {{"Dose", 0, 1234567}};
        e.sessions = {s};
        // Versions with both extra names get a catalogue of four zero bytes, which is a count of 0
        // and thus no overlays.
        const std::string folder = fx::WriteExperiment(f.root, "E", e, c.names == 2 ? ".tvov" : ".tvst", fx::Bytes(4, 0));
        std::vector<int64_t> starts;
        // Build gives the same bytes for the same experiment, so the offsets found here also hold
        // for the file just written.
        const auto [xf, xi] = fx::Build(e, &starts);
        // The value sits where the version says; the reader finds it there.
        int32_t stored = 0;
        std::memcpy(&stored, xf.data() + starts[0] + c.firstValue, 4);
        EXPECT_EQ(stored, 1234567);
        f.Read();
        ASSERT_EQ(f.list.experiments.size(), 1u);
        const ZQM_Experiment& got = *f.list.experiments[0];
        EXPECT_EQ(SessionRecordValueOffset(got), c.firstValue);
        ASSERT_EQ(got.sessions.size(), 1u);
        const ZQM_Trial& t = *got.sessions[0];
        EXPECT_EQ(t.videoFileName, "20261216000001.AVI");
        EXPECT_EQ(t.trackFileName, "20261216000001.tvtk");
        // A name the version does not store must come back empty, although the fixture's session
        // has one; otherwise the reader would have taken value bytes for a name.
        EXPECT_EQ(t.arenaFileName, c.names >= 1 ? "20261216000001.tvsc" : "");
        EXPECT_EQ(t.calibrationFileName, c.names >= 2 ? "20261216000001.tvcb" : "");
        ASSERT_EQ(t.values.size(), 1u);
        EXPECT_EQ(static_cast<const ZQM_IntDescr&>(*t.values[0]).GetValue(), 1234567);
        EXPECT_STREQ(t.values[0]->GetName(), "Dose");
    }
}

// Two of the four records are dropped, for a number that differs from the index and for marker 0.
// A source that is not configured does not drop the session, it just takes it out of the analysis.
TEST(ExperimentFolder, OnlyValidIndexEntriesBecomeSessions)
{
    Folder f;
    fx::Experiment e = WithVersion(4, 1, 1);
    fx::Session good = NamedSession(0, "a"), renumbered = NamedSession(1, "b"), cleared = NamedSession(2, "c"),
                foreign = NamedSession(3, "d");
    renumbered.indexNumber = 7;  // the index names another session
    cleared.marker = 0;
    foreign.source = 5;  // four sources configured
    e.sessions = {good, renumbered, cleared, foreign};
    const std::string folder = fx::WriteExperiment(f.root, "E", e);
    // "d" gets its track file too, so its exclusion can come only from source 5 and not from a
    // missing track.
    for (const char* t : {"a.tvtk", "d.tvtk"}) fx::Touch(folder + t);
    f.Read();
    ASSERT_EQ(f.list.experiments.size(), 1u);
    const ZQM_Experiment& got = *f.list.experiments[0];
    EXPECT_EQ(got.sessionCount, 4);  // the header's count is kept as read
    ASSERT_EQ(got.sessions.size(), 2u);
    EXPECT_EQ(got.sessions[0]->number, 0);
    EXPECT_EQ(got.sessions[0]->includedInAnalysis, 1);
    EXPECT_EQ(got.sessions[1]->number, 3);
    EXPECT_EQ(got.sessions[1]->includedInAnalysis, 0);
}

// A session's source index against the configured sources (four): the last
// source is analysed, an index equal to the count and the largest one are not.
TEST(ExperimentFolder, ASessionOfASourceAtTheCountIsLeftOutOfTheAnalysis)
{
    Folder f;
    fx::Experiment e = WithVersion(4, 1, 1);
    // 0xFFFF is there for the sign: held in a signed 16-bit number it would become -1 and pass a
    // check that looks at the upper bound alone.
    const struct {
        uint16_t source;
        int32_t included;
    } cases[] = {{0, 1}, {3, 1}, {4, 0}, {5, 0}, {0xFFFF, 0}};
    int32_t number = 0;
    for (const auto& c : cases) {
        fx::Session s = NamedSession(number, "s" + std::to_string(number));
        s.source = c.source;
        e.sessions.push_back(s);
        ++number;
    }
    const std::string folder = fx::WriteExperiment(f.root, "E", e);
    // Every session gets a track file, which leaves the source index as the one reason for
    // exclusion.
    for (int32_t i = 0; i < number; ++i)
        fx::Touch(folder + "s" + std::to_string(i) + ".tvtk");
    f.Read();
    ASSERT_EQ(f.list.experiments.size(), 1u);
    const ZQM_Experiment& got = *f.list.experiments[0];
    ASSERT_EQ(got.sessions.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The index is kept as read even when it is out of range; it is not clamped to a
        // configured source.
        EXPECT_EQ(got.sessions[i]->sourceIndex, cases[i].source) << i;
        EXPECT_EQ(got.sessions[i]->includedInAnalysis, cases[i].included) << "source " << cases[i].source;
    }
}

// All four sessions stay in the list and just the flag changes. "ok" has no arena or calibration
// file either and is still included, so the absence of those does not exclude a session, while a
// calibration file that exists and cannot be read does.
TEST(ExperimentFolder, FilesThatAreMissingOrUnreadableExcludeTheSession)
{
    Folder f;
    fx::Experiment e = WithVersion(4, 1, 3);
    e.sessions = {NamedSession(0, "ok"), NamedSession(1, "notrack"), NamedSession(2, "locked"),
                  NamedSession(3, "dotdot")};
    e.sessions[3].track = "../ok.tvtk";  // not a bare name: counts as missing
    const std::string folder = fx::WriteExperiment(f.root, "E", e, ".tvov", fx::Bytes(4, 0));
    for (const char* t : {"ok.tvtk", "locked.tvtk"}) fx::Touch(folder + t);
    // Makes "../ok.tvtk" lead to a real file. The session is then excluded because of the form of
    // the name, not because nothing is there.
    fx::Touch(f.root + "/ok.tvtk");
    // The calibration file is looked for under the folder of overlay 0. Its permissions are
    // removed after it is written, since the write itself needs them.
    fx::Touch(folder + "Overlays/0/locked.tvcb");
    std::filesystem::permissions(folder + "Overlays/0/locked.tvcb", std::filesystem::perms::none);
    f.Read();
    ASSERT_EQ(f.list.experiments.size(), 1u);
    const auto& s = f.list.experiments[0]->sessions;
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0]->includedInAnalysis, 1);
    EXPECT_EQ(s[1]->includedInAnalysis, 0);
    EXPECT_EQ(s[2]->includedInAnalysis, geteuid() == 0 ? 1 : 0);  // root reads every file
    EXPECT_EQ(s[3]->includedInAnalysis, 0);
}

// Texts that fill their field have no zero after them in the file, so the reader has to end them
// itself or they would run on into the next field.
TEST(ExperimentFolder, TextsOfFullWidthAndInterleavedKindsAreReadWhole)
{
    Folder f;
    fx::Experiment e = WithVersion(4, 0, 0);
    const std::string name40(40, 'N'), text30(30, 't'), comment200(200, 'c');
    // 4.0.0 lets the comment stand anywhere among the descriptors; type 7 has no value.
    e.descriptors = {{name40, 2, 0, 0, text30}, {"Note", 3, 0, 0, comment200}, {"Odd", 7}, {"Rate", 1, 0, 2.5f}};
    e.definitions = {{"Group", 2}, {"Remark", 3}, {"Count", 0}};
    fx::Session s = NamedSession(0, "s");
    // The values carry no names because the record has no room for them. The names checked below
    // come from the definitions.
    s.values = {{"", 2, 0, 0, text30}, {"", 3, 0, 0, comment200}, {"", 0, 17}};
    e.sessions = {s};
    fx::WriteExperiment(f.root, "E", e);
    f.Read();
    ASSERT_EQ(f.list.experiments.size(), 1u);
    const ZQM_Experiment& got = *f.list.experiments[0];
    // The list of types keeps all four in file order, type 7 included, while the values are split:
    // text and number types go to descriptors, the comment to commentDescriptors, and type 7
    // leaves no object.
    EXPECT_EQ(got.descriptorTypes, (std::vector<int32_t>{2, 3, 7, 1}));
    ASSERT_EQ(got.descriptors.size(), 2u);
    EXPECT_EQ(std::string(got.descriptors[0]->GetName()), name40);
    EXPECT_EQ(std::string(static_cast<const ZQM_StringDescr&>(*got.descriptors[0]).GetValue()), text30);
    EXPECT_FLOAT_EQ(static_cast<const ZQM_FloatDescr&>(*got.descriptors[1]).GetValue(), 2.5f);
    ASSERT_EQ(got.commentDescriptors.size(), 1u);
    EXPECT_EQ(std::string(static_cast<const ZQM_CommentDescr&>(*got.commentDescriptors[0]).GetComment()), comment200);
    ASSERT_EQ(got.sessions.size(), 1u);
    const ZQM_Trial& t = *got.sessions[0];
    // The same split applies to session values: Remark stands between Group and Count in the
    // record, but lands in commentValues, so Count moves up to index 1.
    ASSERT_EQ(t.values.size(), 2u);
    ASSERT_EQ(t.commentValues.size(), 1u);
    EXPECT_STREQ(t.values[0]->GetName(), "Group");
    EXPECT_STREQ(t.values[1]->GetName(), "Count");
    EXPECT_EQ(static_cast<const ZQM_IntDescr&>(*t.values[1]).GetValue(), 17);
    EXPECT_EQ(std::string(static_cast<const ZQM_CommentDescr&>(*t.commentValues[0]).GetComment()), comment200);
}

TEST(ExperimentFolder, CataloguesBelongToVersionsWithOverlays)
{
    // Two entries numbered 0 and 3. The gap shows whether an overlay's number is read from the
    // file or taken from its position.
    auto catalogue = [] {
        fx::Writer w;
        w.I32(2);
        for (int32_t n : {0, 3}) {
            w.I32(n);
            w.Text(n ? "Second" : "Master", 40);
            w.Text("Overlay for recording", 200);
        }
        return w.b;
    }();
    struct Case {
        uint8_t a, b;
        uint16_t c;
        bool withCatalogue;
        size_t overlays;
    } cases[] = {{4, 1, 3, true, 2}, {4, 1, 1, true, 0}, {4, 1, 3, false, 0}};
    for (const Case& c : cases) {
        Folder f;
        fx::Experiment e = WithVersion(c.a, c.b, c.c);
        // The settings file is written in each case, so the experiment is found even without a
        // catalogue and its overlay count can be checked.
        const std::string folder = fx::WriteExperiment(f.root, "E", e, ".tvst");
        if (c.withCatalogue)
            fx::WriteFile(folder + "E.tvov", catalogue);
        f.Read();
        ASSERT_EQ(f.list.experiments.size(), 1u);
        const auto& ov = f.list.experiments[0]->overlays;
        // A catalogue beside a 4.1.1 experiment is ignored, and a 4.1.3 experiment without one is
        // still listed with no overlays. ASSERT stops here on a wrong count, before ov[1] is used.
        ASSERT_EQ(ov.size(), c.overlays) << int(c.c) << " " << c.withCatalogue;
        if (c.overlays) {
            EXPECT_EQ(ov[1]->number, 3);
            EXPECT_EQ(ov[0]->name.Str(), "Master");
            EXPECT_EQ(ov[1]->comment.Str(), "Overlay for recording");
        }
    }
}

// A and C share number 5 and must keep their name order after the sort by number; B with number 2
// moves to the front.
TEST(ExperimentFolder, ScanFindsExperimentsByTheirFilesInNameOrderAndSortsByNumber)
{
    Folder f;
    fx::Experiment e;
    e.number = 5;
    fx::WriteExperiment(f.root, "A", e, ".tvst");
    e.number = 2;
    fx::WriteExperiment(f.root, "B", e, ".tvov", fx::Bytes(4, 0));
    e.number = 5;
    fx::WriteExperiment(f.root, "C", e, ".tvst");
    fx::WriteExperiment(f.root, "D", e, "");  // neither settings nor catalogue: not an experiment
    // Both a settings file and a catalogue: listed once.
    e.number = 9;
    const std::string both = fx::WriteExperiment(f.root, "F", e, ".tvst");
    fx::WriteFile(both + "F.tvov", fx::Bytes(4, 0));
    fx::Touch(f.root + "/G.tvxf");  // files beside the folders are not experiments
    f.Read();
    std::vector<std::string> names;
    for (const auto& x : f.list.experiments)
        names.push_back(x->name + std::to_string(x->number));
    // D and G are absent: D has neither a settings file nor a catalogue, and G has no folder of
    // its own. F has both files and appears once.
    EXPECT_EQ(names, (std::vector<std::string>{"B2", "A5", "C5", "F9"}));
    EXPECT_TRUE(f.list.ContainsExperiment("A"));
    // Names are compared with case, so "a" is not "A".
    EXPECT_FALSE(f.list.ContainsExperiment("a"));
}

// A link is judged by where it leads: "Out" points to another temporary folder and is skipped,
// "Deep" points below the recording folder and is taken.
TEST(ExperimentFolder, SymlinkedFoldersCountOnlyInsideTheRecordingFolder)
{
    Folder f;
    QTemporaryDir outside;
    fx::Experiment e;
    fx::WriteExperiment(outside.path().toStdString(), "Out", e);
    fx::WriteExperiment(f.root, "In", e);
    std::filesystem::create_directories(f.root + "/nested");
    // "nested" is not an experiment itself and the scan does not go down into it. Deep is
    // therefore listed once, through its link; a scan of subfolders would list it twice.
    fx::WriteExperiment(f.root + "/nested", "Deep", e);
    std::filesystem::create_directory_symlink(outside.path().toStdString() + "/Out", f.root + "/Out");
    std::filesystem::create_directory_symlink(f.root + "/nested/Deep", f.root + "/Deep");
    f.Read();
    std::vector<std::string> names;
    for (const auto& x : f.list.experiments)
        names.push_back(x->name);
    EXPECT_EQ(names, (std::vector<std::string>{"Deep", "In"}));
}

// Reading a folder that does not exist must drop the old list and set the current experiment and
// overlay to -1, or they would point into a list that is gone. The session index is left at 3.
TEST(ExperimentFolder, AMissingFolderLeavesAnEmptyList)
{
    Folder f;
    fx::WriteExperiment(f.root, "A", fx::Experiment{});
    f.Read();
    ASSERT_EQ(f.list.experiments.size(), 1u);
    f.list.SetCurrentExperimentIndex(0);
    f.list.SetCurrentOverlayIndex(0);
    f.list.SetCurrentSessionIndex(3);
    f.list.ReadFolder(f.root + "/none/");
    EXPECT_TRUE(f.list.experiments.empty());
    EXPECT_EQ(f.list.GetCurrentExperimentIndex(), -1);
    EXPECT_EQ(f.list.GetCurrentOverlayIndex(), -1);
    EXPECT_EQ(f.list.GetCurrentSessionIndex(), 3);
    // Without a current experiment both questions are answered with false; the second is not the
    // negation of the first.
    EXPECT_FALSE(f.list.CurrentExperimentHasSessions());
    EXPECT_FALSE(f.list.CurrentExperimentHasNoSessions());
}

// The expected source count is the highest used source plus one, limited to the configured number.
// Sources 0 and 2 give 3 when three are configured and 2 when two are, while the table still
// counts the session of source 2.
TEST(ExperimentFolder, SessionsPerSource)
{
    struct Case {
        int32_t configured;
        std::vector<uint16_t> sources;
        std::vector<int32_t> perSource;
        int32_t count;
    } cases[] = {
        {3, {0, 2}, {1, 0, 1}, 3},
        {2, {0, 2}, {1, 0, 1}, 2},
        {4, {1, 1, 1}, {0, 3, 0}, 2},
        {4, {9, 0}, {1, 0, 0}, 1},  // an index past the table is not counted
    };
    for (const Case& c : cases) {
        Folder f;
        f.sources.SetCount(c.configured);
        fx::Experiment e;
        for (size_t i = 0; i < c.sources.size(); ++i) {
            e.sessions.push_back(NamedSession(int32_t(i), "s" + std::to_string(i)));
            e.sessions.back().source = c.sources[i];
        }
        // No track files are written, so none of these sessions is included in the analysis. The
        // count covers them all the same.
        fx::WriteExperiment(f.root, "E", e);
        f.Read();
        f.list.SetCurrentExperimentIndex(0);
        f.list.CountSessionsPerSource();
        for (size_t i = 0; i < c.perSource.size(); ++i)
            EXPECT_EQ(f.list.GetSessionsPerSource(int32_t(i)), c.perSource[i]) << c.configured << " source " << i;
        EXPECT_EQ(f.list.GetSessionSourceCount(), c.count) << c.configured;
    }
    Folder f;
    // Setting the count directly works without an experiment: 2 marks sources 0 and 1 with one
    // session each and leaves source 2 at none.
    f.list.SetSessionSourceCount(2);
    EXPECT_EQ(f.list.GetSessionsPerSource(1), 1);
    EXPECT_EQ(f.list.GetSessionsPerSource(2), 0);
}

// The end comes from the time stamp of the last track record with its fraction cut off: 3725.5 s
// is 1 h (3600) + 2 min (120) + 5 s, and 59.9 s stays 59 instead of rounding up to a minute.
TEST(ExperimentFolder, IntervalFromTheFirstIncludedSession)
{
    struct Case {
        bool trackFile;
        double seconds;
        int32_t h, m, s;
    } cases[] = {
        {true, 3725.5, 1, 2, 5},
        {true, 59.9, 0, 0, 59},
        {false, 0, 0, 1, 0},  // no readable track file: the whole-session default
    };
    for (const Case& c : cases) {
        Folder f;
        fx::Experiment e;
        e.sessions = {NamedSession(0, "skip"), NamedSession(1, "first")};
        e.sessions[0].source = 6;  // not configured: excluded, so the second counts
        const std::string folder = fx::WriteExperiment(f.root, "E", e);
        // Without any track file no session is included, and the first one
        // in list order counts.
        if (c.trackFile) {
            fx::WriteFile(folder + "first.tvtk", fx::TrackFile(3, 3, 1, true, c.seconds));
            // The excluded session gets a different length, 11 s, so that choosing it by mistake
            // would show in the result.
            fx::WriteFile(folder + "skip.tvtk", fx::TrackFile(3, 3, 1, true, 11.0));
        }
        f.Read();
        f.list.SetCurrentExperimentIndex(0);
        f.list.SetIntervalToFirstSessionDuration();
        const AnalysisInterval& a = f.list.GetAnalysisInterval();
        EXPECT_EQ(a.endHours, c.h) << c.seconds;
        EXPECT_EQ(a.endMinutes, c.m) << c.seconds;
        EXPECT_EQ(a.endSeconds, c.s) << c.seconds;
        EXPECT_EQ(a.startHours + a.startMinutes + a.startSeconds, 0);
        // The total is made from the whole hours, minutes and seconds, so it is 3725 and not
        // 3725.5.
        EXPECT_DOUBLE_EQ(a.endTotalSeconds, c.h * 3600.0 + c.m * 60.0 + c.s);
        EXPECT_TRUE(a.wholeSession);
    }
}

// Just "a" has a track file, so one of the two sessions is excluded.
TEST(ExperimentFolder, QueriesOverTheCurrentExperiment)
{
    Folder f;
    fx::Experiment e = WithVersion(4, 1, 1);
    e.sessions = {NamedSession(0, "a"), NamedSession(1, "b")};
    const std::string folder = fx::WriteExperiment(f.root, "E", e);
    fx::Touch(folder + "a.tvtk");
    f.Read();
    EXPECT_EQ(f.list.CountExcludedSessions(), 0);  // none current
    f.list.SetCurrentExperimentIndex(0);
    EXPECT_TRUE(f.list.CurrentExperimentHasSessions());
    EXPECT_EQ(f.list.CountExcludedSessions(), 1);
    EXPECT_FALSE(f.list.AnySessionArenaChanged());
    // Set by hand on one session to show that a single changed arena is enough.
    f.list.experiments[0]->sessions[1]->arenaChanged = 1;
    EXPECT_TRUE(f.list.AnySessionArenaChanged());
    // The changed session is still in the list here; false can come only from there being no
    // current experiment.
    f.list.SetCurrentExperimentIndex(5);  // out of range: no current experiment
    EXPECT_FALSE(f.list.AnySessionArenaChanged());
    EXPECT_EQ(f.list.CountExcludedSessions(), 0);
}

// The scopes count: the end of the inner one must not clear the flag while the outer one is open.
// The list is built without sources, which this state does not need.
TEST(ExperimentFolder, SettingsUpdatesNest)
{
    ZQM_ExperimentList list;
    EXPECT_FALSE(list.IsSettingsUpdateInProgress());
    {
        ZQM_ExperimentList::SettingsUpdateScope outer(list);
        {
            ZQM_ExperimentList::SettingsUpdateScope inner(list);
            EXPECT_TRUE(list.IsSettingsUpdateInProgress());
        }
        EXPECT_TRUE(list.IsSettingsUpdateInProgress());  // the outer command is still loading
    }
    EXPECT_FALSE(list.IsSettingsUpdateInProgress());
}

// An update is needed when a used source lacks a pane or an unused one has a pane. The three calls
// show panes that match, source 0 closed in the second answer, and source 2 open in the first.
TEST(ExperimentFolder, PaneLayoutFollowsTheSourcesTheSessionsUse)
{
    Folder f;
    f.sources.SetCount(3);
    f.list.SetSessionSourceCount(1);  // source 0 used, 1 and 2 not
    // The inner lambda holds its own copy of the vector, because the parameter is gone when the
    // predicate is called. It indexes without a check, so each vector needs one entry for each of
    // the three configured sources.
    auto open = [](std::vector<bool> v) { return [v](int32_t i) { return bool(v[size_t(i)]); }; };
    EXPECT_FALSE(f.list.NeedsSourcePaneUpdate(open({true, false, false}), open({true, false, false})));
    EXPECT_TRUE(f.list.NeedsSourcePaneUpdate(open({true, false, false}), open({false, false, false})));
    EXPECT_TRUE(f.list.NeedsSourcePaneUpdate(open({true, false, true}), open({true, false, false})));
}
