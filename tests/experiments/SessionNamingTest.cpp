/*
 * Checks that recordings named for an experiment end up as sessions in its files. The recorder's
 * naming asks ExperimentSessionNaming for the session number, hands the finished names to
 * NoSources and fills a working session per slot; AddRecordedSession then appends that session to
 * the list and to the files on disk. The names must be made before a session is added. A second
 * test drives the working session directly, and a third checks a reset of view options.
 */
#include <gtest/gtest.h>

#include "ExperimentFixtures.h"
#include "experiments/ExperimentFiles.h"
#include "experiments/ExperimentSessionNaming.h"
#include "sections/SettingsApplication.h"

namespace {

// Names recordings through the recorder's naming with no dialogs.
class NoSources : public RecordingNamingSources {
public:
    int32_t GetSourceMode() const override { return 1; }
    int32_t GetSlotCount() const override { return 2; }
    bool IsCameraOn(int32_t) const override { return true; }
    bool IsFileOn(int32_t) const override { return false; }
    bool WritesAvi(int32_t) const override { return true; }
    bool WritesDvt(int32_t) const override { return true; }
    QString GetPlayedFilePath(int32_t) const override { return {}; }
    bool IsFileLoaded(int32_t) const override { return false; }
    // Both setters write the same entry, so the later call wins; slot must be below the eight
    // entries of names.
    void SetRecordingFileNames(int32_t slot, const RecordingNames& n) override { names[size_t(slot)] = n; }
    void SetFinalRecordingFileNames(int32_t slot, const RecordingNames& n) override { names[size_t(slot)] = n; }
    std::array<RecordingNames, 8> names;
};

}  // namespace

TEST(SessionNaming, RecordingsNamedByTheRecorderBecomeSessionsOfTheExperiment)
{
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString() + "/";
    fx::Sources sources(2);
    sources.OpenEngines();
    for (auto& e : sources.engines)
        e->SetArena(fx::TwoCirclesAndAZone(0));
    ZQM_ExperimentList list(&sources);
    list.SetDateSource([] { return QDate(2026, 12, 16); });
    fx::Experiment e;  // 4.1.1, no session variables
    const std::string folder = fx::WriteExperiment(dir.path().toStdString(), "E", e);
    // The experiment has no sessions yet, so the next number, 5, comes from this file: the date
    // 20261216, then 00004, plus one.
    fx::Touch(folder + "2026121600004.AVI");
    list.ReadFolder(root);
    list.SetCurrentExperimentIndex(0);
    ExperimentSessionNaming naming(list);
    EXPECT_EQ(naming.GetFolder().toStdString(), folder);
    EXPECT_EQ(naming.GetNextSessionNumber(), 5);
    EXPECT_EQ(naming.GetSessionVariableCount(), 0);

    NoSources srcs;
    RecordingFileNaming::Config config;
    config.folder = QString::fromStdString(root);
    RecordingFileNaming recorderNaming(srcs, config);
    recorderNaming.SetExperiment(&naming);
    recorderNaming.SetClock([] { return QDateTime(QDate(2026, 12, 16), QTime(9, 8, 7)); });
    // Both slots share number 5 and differ in the suffix, slot + 1, so slot 1 gets _2. The number
    // then moves on by one for the pair, to 6.
    ASSERT_TRUE(recorderNaming.NameAllSessionFiles());
    EXPECT_EQ(srcs.names[1].aviName, QStringLiteral("2026121600005_2.AVI"));
    EXPECT_EQ(naming.GetNextSessionNumber(), 6);

    // Both recordings end: two sessions, numbered and appended in order.
    EXPECT_EQ(naming.AddRecordedSession(1), 0);
    // The result is the session's index, which follows the order in which the recordings end: slot
    // 1 ended first and took 0.
    EXPECT_EQ(naming.AddRecordedSession(0), 1);
    EXPECT_EQ(list.GetCurrentSessionIndex(), 0);
    // A second list reads the folder afresh, so the checks see what reached the disk.
    ZQM_ExperimentList fresh(&sources);
    fresh.ReadFolder(root);
    ASSERT_EQ(fresh.experiments.size(), 1u);
    const auto& s = fresh.experiments[0]->sessions;
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0]->sourceIndex, 1);
    EXPECT_EQ(s[0]->videoFileName, "2026121600005_2.AVI");
    EXPECT_EQ(s[1]->trackFileName, "2026121600005_1.tvtk");
    // 9 is the hour of the clock given to the recorder's naming, 09:08:07.
    EXPECT_EQ(s[0]->recorded.hour, 9);
    EXPECT_EQ(s[0]->recorded.year, 2026);
    EXPECT_EQ(fx::ReadFile(folder + "2026121600005_2.tvsc").size(), 112u);
    // The working session's default comment travelled with it.
    ASSERT_EQ(list.experiments[0]->sessions[0]->commentValues.size(), 1u);
    EXPECT_STREQ(list.experiments[0]->sessions[0]->commentValues[0]->GetName(), "Session Comment 1");
}

// The flag chooses whose values the working session gets. With true the dialog's record replaces
// them and the default comment goes; with false the dialog's value goes and one comment is back,
// though the call before had removed it.
TEST(SessionNaming, ValuesFromTheDialogReplaceTheWorkingSessionsOwn)
{
    ZQM_ExperimentList list;
    ExperimentSessionNaming naming(list);
    auto v = std::make_unique<ZQM_IntDescr>();
    v->SetName("Dose");
    v->SetValue(3);
    naming.DialogRecord().values.push_back(std::move(v));
    naming.WorkingSession(0).AddDefaultSessionComment();
    SessionRecordFields f;
    f.slot = 0;
    f.aviName = QStringLiteral("a.AVI");
    naming.FillSessionRecord(f, true);
    ASSERT_EQ(naming.WorkingSession(0).values.size(), 1u);
    EXPECT_TRUE(naming.WorkingSession(0).commentValues.empty());
    naming.FillSessionRecord(f, false);
    EXPECT_TRUE(naming.WorkingSession(0).values.empty());
    EXPECT_EQ(naming.WorkingSession(0).commentValues.size(), 1u);
    EXPECT_EQ(naming.WorkingSession(0).videoFileName, "a.AVI");
    EXPECT_EQ(naming.AddRecordedSession(0), -1);  // no current experiment
}

TEST(SessionNaming, GroupViewOptionsResetToTopLeftOnBlack)
{
    ZQM_ExperVisualiz v;
    // Both fields start non-zero so that the zeros below can come from Reset alone.
    v.groupNameBottomLeft = 1;
    v.groupBackgroundWhite = 1;
    v.Reset();
    EXPECT_EQ(v.groupNameBottomLeft, 0);
    EXPECT_EQ(v.groupBackgroundWhite, 0);
}
