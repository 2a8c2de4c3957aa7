// Naming recording files in a real folder, with the dialogs and question
// boxes answered from a script: numbered camera files, files named after a
// played video, sessions, remote names and the names refused.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <deque>
#include <map>

#include "app/ZorvLog.h"
#include "platform/MessageBox.h"
#include "recording/RecorderRig.h"
#include "recording/RecordingFileNaming.h"

using namespace rectest;

namespace {

// The log is a function-local static, built at the first call and kept until the program ends, so
// the tests share it. Entries written by one test are still there when a later one searches.
ZorvLog& TestLog()
{
    static ZorvLog log;
    return log;
}

// Stands in for the engine's slots: tests set the public fields directly and read back what the
// naming stored. Slot numbers count from 0 and index arrays of eight, while the camera numbers in
// names and captions count from 1.
struct FakeSources : RecordingNamingSources {
    int32_t mode = 1;
    int32_t slotCount = 8;
    std::array<bool, 8> cameraOn = {}, fileOn = {}, loaded = {};
    // These two have no initialiser here and hold no defined value until the constructor fills
    // them with true. A source therefore writes both files unless a test turns one off.
    std::array<bool, 8> avi, dvt;
    std::array<QString, 8> played;
    // A map rather than an array, so that a slot never given names (count is 0) can be told from
    // one whose names were cleared (an entry that is empty). Several tests depend on that
    // difference.
    std::map<int32_t, RecordingNames> names, finals;
    // Slots in the order their names were set. A call that sets empty names is listed too.
    std::vector<int32_t> order;
    FakeSources()
    {
        avi.fill(true);
        dvt.fill(true);
    }
    int32_t GetSourceMode() const override { return mode; }
    int32_t GetSlotCount() const override { return slotCount; }
    bool IsCameraOn(int32_t s) const override { return cameraOn[size_t(s)]; }
    bool IsFileOn(int32_t s) const override { return fileOn[size_t(s)]; }
    bool WritesAvi(int32_t s) const override { return avi[size_t(s)]; }
    bool WritesDvt(int32_t s) const override { return dvt[size_t(s)]; }
    QString GetPlayedFilePath(int32_t s) const override { return played[size_t(s)]; }
    bool IsFileLoaded(int32_t s) const override { return loaded[size_t(s)]; }
    void SetRecordingFileNames(int32_t s, const RecordingNames& n) override
    {
        names[s] = n;
        order.push_back(s);
    }
    void SetFinalRecordingFileNames(int32_t s, const RecordingNames& n) override { finals[s] = n; }
};

// An experiment whose next session number starts at 12, so the first session name of a new rig
// ends in 00012. Each record is kept with its flag telling whether it came from the dialog.
struct FakeExperiment : SessionNamingExperiment {
    QString folder;
    int32_t next = 12;
    int32_t variables = 0;
    std::vector<std::pair<SessionRecordFields, bool>> records;
    bool HasCurrentExperiment() const override { return true; }
    QString GetFolder() const override { return folder; }
    int32_t GetNextSessionNumber() const override { return next; }
    void SetNextSessionNumber(int32_t n) override { next = n; }
    int32_t GetSessionVariableCount() const override { return variables; }
    void FillSessionRecord(const SessionRecordFields& f, bool fromDialog) override { records.push_back({f, fromDialog}); }
};

// One scripted answer per dialog: the typed text, or Cancel.
struct Answer {
    bool ok;
    QString typed;  // empty: keep the proposed name
};

// Ties the naming to the fakes and answers its dialogs from queues. The callbacks capture this, so
// a rig must stay where it was built and must not be copied or moved.
struct NamingRig {
    QString folder;
    FakeSources sources;
    FakeExperiment experiment;
    std::deque<Answer> answers;
    std::vector<QString> proposed;
    std::vector<QString> captions;
    std::deque<bool> sessionAnswers;
    platform::MessageBoxScript boxes;
    std::vector<QString> udp, threeD, final3d;
    // Must stay declared after folder and sources: members are initialised in declaration order,
    // and building this one takes a reference to sources and calls Configure, which reads folder.
    RecordingFileNaming naming;

    // The folder ends in a slash so that paths can be made by plain concatenation. ScratchFolder
    // deletes what an earlier rig of the same name left, so numbering starts from an empty folder.
    explicit NamingRig(const QString& name, RecordingFileNaming::Config config = {})
        : folder(ScratchFolder(name) + "/"), naming(sources, Configure(config))
    {
        // Makes the shared log exist before the naming runs, since LogHas looks for its messages
        // there.
        TestLog();
        // A fixed date keeps the expected names constant: names made from the date begin with
        // 20241214 whatever day the tests run.
        naming.SetClock([] { return QDateTime(QDate(2024, 12, 14), QTime(10, 30, 5)); });
        naming.SetFileNameDialog([this](const QString& f, const QString& p, bool aviMode, AcceptedFileName& r) {
            // Recorded before the answer is looked at, so a cancelled dialog still counts as one
            // that was shown.
            proposed.push_back(p);
            // With no answer left the dialog is cancelled, so a dialog the test did not plan for
            // makes the naming fail instead of passing unnoticed.
            if (answers.empty())
                return false;
            const Answer a = answers.front();
            answers.pop_front();
            if (!a.ok)
                return false;
            // The test is for a null string, not an empty one. QString() keeps the proposal, while
            // a typed "" is empty but not null and goes to the acceptance check as the user's own
            // text.
            r = AcceptRecordingFileName(f, a.typed.isNull() ? p : a.typed, aviMode);
            return true;
        });
        naming.SetSessionDialog([this](int32_t, const QString& caption) {
            captions.push_back(caption);
            // The opposite default to the file-name dialog: without a scripted answer the session
            // dialog is accepted, and only a queued false cancels it.
            if (sessionAnswers.empty())
                return true;
            const bool a = sessionAnswers.front();
            sessionAnswers.pop_front();
            return a;
        });
        experiment.folder = folder;
        naming.SetExperiment(&experiment);
        naming.SetUdpLayoutSink([this](const QString& p) { udp.push_back(p); });
        naming.Set3dFileSink([this](const QString& p) { threeD.push_back(p); });
        naming.Set3dFinalFileSink([this](const QString& p) { final3d.push_back(p); });
    }
    // Runs from the constructor's initialiser list. It replaces only the folder; the other
    // settings stay as the test gave them.
    RecordingFileNaming::Config Configure(RecordingFileNaming::Config c)
    {
        c.folder = folder;
        return c;
    }
    void Touch(const QString& name)
    {
        QFile f(folder + name);
        // Opening for writing creates the file, and the destructor closes it. It stays empty,
        // because these tests only need the name to be taken.
        f.open(QIODevice::WriteOnly);
    }
    // Asks count first because operator[] would insert an empty entry, and later checks that a
    // slot was never named would then fail. A slot without names reads as "-".
    QString NameOf(int32_t slot) { return sources.names.count(slot) ? sources.names[slot].aviName : QString("-"); }
};

bool LogHas(const char* code, const QString& text)
{
    ZorvLog& log = TestLog();
    // Looks at the newest 51 entries at most, starting at 0 while the log is still short. The
    // searched text should be specific, as entries of earlier tests can fall within that range.
    for (int i = std::max(0, log.GetLastIndex() - 50); i <= log.GetLastIndex(); ++i)
        if (log.GetCode(i) == QLatin1String(code) && log.GetMessage(i).contains(text))
            return true;
    return false;
}

}  // namespace

TEST(RecordingFileNaming, NumberedCameraFiles)
{
    {
        SCOPED_TRACE("one camera: the first number neither of whose files exists");
        NamingRig rig("name_single");
        rig.sources.cameraOn[0] = true;
        rig.Touch("20241214001.AVI");
        // One file of a pair is enough to take its number: 001 is taken by an AVI and 002 by a
        // DVT, so 003 is proposed.
        rig.Touch("20241214002.DVT");
        rig.answers = {{true, QString()}};
        EXPECT_TRUE(rig.naming.NameRecordingFiles(0));
        EXPECT_EQ(rig.proposed, std::vector<QString>{"20241214003.AVI"});
        EXPECT_EQ(rig.sources.names[0].aviPath, rig.folder + "20241214003.AVI");
        EXPECT_EQ(rig.sources.names[0].dvtName, "20241214003.DVT");
        EXPECT_FALSE(rig.sources.names[0].overwriteConfirmed);
        EXPECT_TRUE(rig.naming.IsSourceNamed(0));
    }
    {
        SCOPED_TRACE("two cameras number on their own, camera 1 asked first");
        NamingRig rig("name_two");
        rig.sources.cameraOn[0] = rig.sources.cameraOn[1] = true;
        // Only names ending in _1 are taken, so camera 1 moves on to 006 while camera 2, which
        // looks for _2, still starts at 001.
        for (int n = 1; n <= 5; ++n)
            rig.Touch(QString::asprintf("20241214%03d_1.AVI", n));
        rig.answers = {{true, QString()}, {true, QString()}};
        // -1 names the sources that are switched on, where a slot number names that one alone.
        EXPECT_TRUE(rig.naming.NameRecordingFiles(-1));
        EXPECT_EQ(rig.proposed, (std::vector<QString>{"20241214006_1.AVI", "20241214001_2.AVI"}));
        EXPECT_EQ(rig.sources.order, (std::vector<int32_t>{0, 1}));
    }
    {
        SCOPED_TRACE("the user types a name");
        NamingRig rig("name_trial");
        rig.sources.cameraOn[0] = true;
        rig.answers = {{true, "trial"}};
        EXPECT_TRUE(rig.naming.NameRecordingFiles(0));
        EXPECT_EQ(rig.sources.names[0].aviPath, rig.folder + "trial.AVI");
        EXPECT_EQ(rig.sources.names[0].dvtPath, rig.folder + "trial.DVT");
    }
    {
        SCOPED_TRACE("cancelling camera 1 of 3: the others are still asked");
        NamingRig rig("name_cancel");
        rig.sources.cameraOn[0] = rig.sources.cameraOn[1] = rig.sources.cameraOn[2] = true;
        rig.answers = {{false, {}}, {true, QString()}, {true, QString()}};
        EXPECT_FALSE(rig.naming.NameRecordingFiles(-1));
        EXPECT_EQ(rig.proposed.size(), 3u);
        // Slot 0 is missing altogether: cancelling a camera in a local start does not even store
        // empty names for it. The call returns false although the two other cameras were named.
        EXPECT_EQ(rig.sources.order, (std::vector<int32_t>{1, 2}));
        EXPECT_FALSE(rig.naming.IsSourceNamed(0));
    }
    {
        SCOPED_TRACE("a source writing neither file gets names without a dialog");
        NamingRig rig("name_nodialog");
        rig.sources.cameraOn[0] = true;
        rig.sources.avi[0] = rig.sources.dvt[0] = false;
        EXPECT_TRUE(rig.naming.NameRecordingFiles(0));
        EXPECT_TRUE(rig.proposed.empty());
        EXPECT_EQ(rig.NameOf(0), "20241214001.AVI");
    }
}

TEST(RecordingFileNaming, NoFreeNumberAndArmedFailures)
{
    // The same full folder is met in two ways: a local start tells the user and leaves the names
    // alone, while an armed one shows no box and clears them.
    for (bool armed : {false, true}) {
        SCOPED_TRACE(armed ? "armed" : "local start");
        RecordingFileNaming::Config c;
        c.armedForRemote = armed;
        NamingRig rig(armed ? "name_999_armed" : "name_999", c);
        rig.sources.cameraOn[0] = true;
        // Takes 001 to 999, the whole range of the three-digit number, so the search ends without
        // a free one.
        for (int n = 1; n <= 999; ++n)
            rig.Touch(QString::asprintf("20241214%03d.AVI", n));
        EXPECT_FALSE(rig.naming.NameRecordingFiles(0));
        if (armed) {
            EXPECT_EQ(rig.boxes.Count(), 0);
            // The last recording's names are cleared: a remote start cannot
            // write under them.
            ASSERT_EQ(rig.sources.names.count(0), 1u);
            EXPECT_TRUE(rig.sources.names[0].IsEmpty());
        } else {
            ASSERT_EQ(rig.boxes.Count(), 1);
            EXPECT_TRUE(rig.boxes.Texts()[0].startsWith("C968 Can not start recording. File number cannot exceed 999."));
            EXPECT_TRUE(LogHas("C968", "File number cannot exceed 999."));
            EXPECT_EQ(rig.sources.names.count(0), 0u);
        }
        EXPECT_FALSE(rig.naming.IsSourceNamed(0));
    }
    {
        SCOPED_TRACE("armed: names taken without a dialog; one camera of several names nothing");
        RecordingFileNaming::Config c;
        c.armedForRemote = true;
        c.ioCardMode = 3;  // no card: names as card mode 2
        NamingRig rig("name_armed", c);
        rig.sources.cameraOn[0] = rig.sources.cameraOn[1] = true;
        EXPECT_TRUE(rig.naming.NameRecordingFiles(-1));
        EXPECT_TRUE(rig.proposed.empty());
        EXPECT_EQ(rig.NameOf(1), "20241214001_2.AVI");
        // The same rig has just named both cameras with -1. Asking for slot 1 alone while two
        // cameras are on is refused when armed.
        EXPECT_FALSE(rig.naming.NameRecordingFiles(1));
    }
}

TEST(RecordingFileNaming, DerivedNames)
{
    RecordingFileNaming::Config c;
    c.ioCardMode = 2;
    c.udpSenderConnected = true;
    c.record3dOnline = true;
    NamingRig rig("name_derived", c);
    rig.sources.cameraOn[0] = rig.sources.cameraOn[1] = true;
    rig.answers = {{true, QString()}, {true, QString()}};
    EXPECT_TRUE(rig.naming.NameRecordingFiles(-1));
    // One header file serves both cameras, so its name carries no _1 or _2 and the sink is called
    // once.
    EXPECT_EQ(rig.udp, std::vector<QString>{rig.folder + "20241214001_UDPHeader.txt"});
    EXPECT_EQ(rig.threeD, std::vector<QString>{rig.folder + "20241214001.DV3"});
    // Only the file-name part is cut; the final ".AVI" is the one removed.
    EXPECT_EQ(RecordingFileNaming::UdpHeaderName("/data/a_b.AVI.d/20241214003.AVI"),
              "/data/a_b.AVI.d/20241214003_UDPHeader.txt");
    // The camera suffix _2 goes together with the extension, while the underscore in the folder
    // x_y stays.
    EXPECT_EQ(RecordingFileNaming::CoordinateFileName("/data/x_y/20241214003_2.AVI"), "/data/x_y/20241214003.DV3");
}

TEST(RecordingFileNaming, FilesNamedAfterThePlayedVideo)
{
    NamingRig rig("name_files");
    rig.sources.mode = 2;
    rig.sources.fileOn[0] = rig.sources.loaded[0] = true;
    // A Windows path on purpose: the name must be taken after the last backslash on other
    // platforms too. The second source below uses forward slashes.
    rig.sources.played[0] = "C:\\Videos\\rat3.avi";
    rig.answers = {{true, QString()}};
    EXPECT_TRUE(rig.naming.NameRecordingFiles(0));
    EXPECT_EQ(rig.NameOf(0), "rat3-01.AVI");
    // Two sources share the first number free for both.
    rig.Touch("rat3-01.AVI");
    // Number 1 is taken for the first source and number 2 for the second, the latter by a DVT
    // alone. The first number free for both is 3, hence rat3-03.
    rig.Touch("mouse-02.DVT");
    rig.sources.fileOn[1] = rig.sources.loaded[1] = true;
    rig.sources.played[1] = "/videos/mouse.avi";
    rig.answers = {{true, QString()}, {false, {}}};
    EXPECT_FALSE(rig.naming.NameRecordingFiles(-1));
    EXPECT_EQ(rig.NameOf(0), "rat3-03.AVI");
    EXPECT_TRUE(rig.sources.names[1].IsEmpty());  // cancelled: cleared
    // A source whose file is not open: nothing named.
    rig.sources.loaded[1] = false;
    rig.sources.names.clear();
    // Slot 0 is still on and loaded, yet it gets no names either: one source without an open file
    // stops the whole call before names are set or cleared.
    EXPECT_FALSE(rig.naming.NameRecordingFiles(-1));
    EXPECT_TRUE(rig.sources.names.empty());
}

TEST(RecordingFileNaming, NamesRefusedOrConfirmed)
{
    struct Case {
        const char* typed;
        int box;  // answer to an overwrite question (0: none expected)
        bool named;
        const char* name;
        bool overwrite;
    };
    // An .avi ending is recognised in upper, lower or mixed case and kept as typed. It must be the
    // last extension, so "a.avi.txt" gets .AVI added. A lone DVT is enough to raise the overwrite
    // question, as "dvtonly.avi" shows.
    const Case cases[] = {
        {"../x", 0, false, "", false},
        {"a/b", 0, false, "", false},
        {"a\\b", 0, false, "", false},
        {"", 0, false, "", false},
        {"x\ty", 0, false, "", false},
        {"pair", platform::IDNO, false, "", false},
        {"pair", platform::IDYES, true, "pair.AVI", true},
        {"dvtonly.avi", platform::IDYES, true, "dvtonly.avi", true},
        {"a.avi.txt", 0, true, "a.avi.txt.AVI", false},
        {"Mixed.Avi", 0, true, "Mixed.Avi", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The name is reused for each case, which is fine because the folder is emptied first.
        // Each case sees only the three files touched below.
        NamingRig rig("name_refused");
        rig.Touch("pair.AVI");
        rig.Touch("pair.DVT");
        rig.Touch("dvtonly.DVT");
        rig.sources.cameraOn[0] = true;
        rig.answers = {{true, QString::fromLatin1(c.typed)}};
        // An answer is queued only where a question is expected; the count checked below catches a
        // box that appears without one.
        if (c.box)
            rig.boxes.Answer(c.box);
        EXPECT_EQ(rig.naming.NameRecordingFiles(0), c.named);
        ASSERT_EQ(rig.boxes.Count(), c.box ? 1 : 0);
        if (QString(c.typed) == "pair") {
            EXPECT_EQ(rig.boxes.Texts()[0], "AVI file " + rig.folder + "pair.AVI and DVT file " + rig.folder +
                                        "pair.DVT already exist.\nDo you want to overwrite these files?");
        }
        if (c.named) {
            EXPECT_EQ(rig.NameOf(0), c.name);
            EXPECT_EQ(rig.sources.names[0].overwriteConfirmed, c.overwrite);
        } else {
            EXPECT_EQ(rig.sources.names.count(0), 0u);
        }
    }
    // 255 characters is the longest name accepted, and 256 is refused.
    EXPECT_FALSE(IsBareFileName(QString(256, 'a')));
    EXPECT_TRUE(IsBareFileName(QString(255, 'a')));
}

TEST(RecordingFileNaming, Sessions)
{
    RecordingFileNaming::Config c;
    c.control = RecordingControl::Standalone;
    {
        SCOPED_TRACE("one camera, no variables, no dialog");
        NamingRig rig("name_session", c);
        rig.sources.cameraOn[0] = true;
        EXPECT_TRUE(rig.naming.NameRecordingFiles(0));
        EXPECT_TRUE(rig.captions.empty());
        // The session name is the date followed by the session number in five digits: 20241214 and
        // 00012.
        EXPECT_EQ(rig.sources.names[0].aviPath, rig.folder + "2024121400012.AVI");
        EXPECT_EQ(rig.sources.names[0].dvtName, "2024121400012.tvtk");
        ASSERT_EQ(rig.experiment.records.size(), 1u);
        const SessionRecordFields& f = rig.experiment.records[0].first;
        EXPECT_FALSE(rig.experiment.records[0].second);
        EXPECT_EQ(f.arenaName, "2024121400012.tvsc");
        EXPECT_EQ(f.calibrationName, "2024121400012.tvcb");
        // The fourth value is the day of the week: 14 December 2024 is a Saturday, 6. Hour, minute
        // and second follow it.
        EXPECT_EQ(f.dateTime, (std::array<int16_t, 7>{2024, 12, 14, 6, 10, 30, 5}));
        EXPECT_EQ(rig.experiment.next, 13);
        // A number whose files exist is skipped.
        rig.Touch("2024121400013.AVI");
        // The experiment proposes 13, whose AVI exists, so 14 is used and the counter moves to 15,
        // one past the number used rather than one past the number proposed.
        EXPECT_TRUE(rig.naming.NameRecordingFiles(0));
        EXPECT_EQ(rig.NameOf(0), "2024121400014.AVI");
        EXPECT_EQ(rig.experiment.next, 15);
    }
    {
        SCOPED_TRACE("three cameras with variables, the second cancelled");
        NamingRig rig("name_sessions3", c);
        rig.experiment.variables = 2;
        rig.sources.cameraOn[0] = rig.sources.cameraOn[1] = rig.sources.cameraOn[2] = true;
        // Two answers for three cameras: cancelling the second ends the round, so the third is not
        // asked, as the two captions below show.
        rig.sessionAnswers = {true, false};
        EXPECT_FALSE(rig.naming.NameRecordingFiles(-1));
        EXPECT_EQ(rig.captions, (std::vector<QString>{"Enter Variable Values for Session from Camera 1",
                                                      "Enter Variable Values for Session from Camera 2"}));
        EXPECT_EQ(rig.NameOf(0), "2024121400012_1.AVI");
        EXPECT_EQ(rig.sources.names.count(2), 0u);
        // The counter stays at 12 after a cancelled round, although camera 1 already holds names
        // with that number. The next round can use 12 again because no file was created.
        EXPECT_EQ(rig.experiment.next, 12);
        rig.captions.clear();
        EXPECT_TRUE(rig.naming.NameRecordingFiles(-1));
        EXPECT_EQ(rig.captions.size(), 3u);
        EXPECT_EQ(rig.NameOf(2), "2024121400012_3.AVI");
        // The three cameras share session number 12 and differ only in their suffix, so the
        // counter moves by one, not by three.
        EXPECT_EQ(rig.experiment.next, 13);
    }
    {
        SCOPED_TRACE("next session number 100000");
        NamingRig rig("name_session_limit", c);
        // The first number that no longer fits the five digits of a session name.
        rig.experiment.next = 100000;
        rig.sources.cameraOn[0] = true;
        EXPECT_FALSE(rig.naming.NameRecordingFiles(0));
        ASSERT_EQ(rig.boxes.Count(), 1);
        EXPECT_TRUE(rig.boxes.Texts()[0].startsWith("C968 Can not start recording. File number cannot exceed 99999."));
        EXPECT_TRUE(rig.captions.empty());
    }
}

// What the acquisition system may name a recording: its text as sent, or a
// reason it is refused (nothing is cut to fit).
TEST(RecordingFileNaming, RemoteNamesAreTakenAsSentOrRefusedWithTheirReason)
{
    struct Case {
        QString name;
        int cameras;
        QString refusal;  // empty: taken
    };
    // One character but two bytes in UTF-8. 126 of them make 252 bytes, and with ".AVI" 256, one
    // too many, although the name is far below 255 characters.
    const QString e = QString(QChar(0xE9));
    // The limit applies to the file name made from the text, after its last extension is cut and
    // the suffix added. With one camera 251 + 4 gives 255 and passes; with two, "_2.AVI" adds 6,
    // so 249 passes and 250 does not. The cut also explains "..", which leaves "." as the name.
    const Case cases[] = {
        {"rec0042.dat", 2, ""},
        {"plain", 1, ""},
        {QString(251, 'x'), 1, ""},  // 251 + ".AVI" fills a file name
        {QString(252, 'x'), 1, "the file name \"" + QString(40, 'x') + "... (256 characters)\" made from it would be longer than 255 bytes"},
        {QString(249, 'x'), 2, ""},  // "_2.AVI"
        {QString(250, 'x') + ".dat", 2, "the file name \"" + QString(40, 'x') + "... (256 characters)\" made from it would be longer than 255 bytes"},
        // Two bytes each on disk.
        {e.repeated(126) + ".dat", 1, "the file name \"" + e.repeated(40) + "... (130 characters)\" made from it would be longer than 255 bytes"},
        {QString(256, 'y'), 1, "it is 256 characters long, more than the 255 a recording name may have"},
        {"", 1, "it is empty"},
        {"foo.bar/bazA", 2, "it holds the path separator '/'"},
        {"C:\\Data\\rec1.dat", 2, "it holds the path separator '\\'"},
        {"tab\there.dat", 2, "it holds the control character \\x09"},
        {"del\x7f.dat", 2, "it holds the control character \\x7f"},
        {QString("c1") + QChar(0x85) + ".dat", 2, "it holds the control character \\x85"},
        {".dat", 2, "it has no name before its extension"},
        {"..", 2, "\".\" is not a file name"},
        {"a..b.dat", 2, "\"a..b\" is not a file name"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RemoteRecordingNameRefusal(c.name, c.cameras), c.refusal) << c.name.toStdString();
    // Control characters become \x and two hex digits, so a name holding a line break cannot split
    // a log entry.
    EXPECT_EQ(LoggableName("a\nb\r"), "a\\x0ab\\x0d");
    // The second argument limits the characters shown; the full length is given after them.
    EXPECT_EQ(LoggableName(QString(10, 'z'), 4), "zzzz... (10 characters)");
}

TEST(RecordingFileNaming, RemoteRecordingNames)
{
    RecordingFileNaming::Config c;
    c.record3dOnline = true;
    NamingRig rig("name_remote", c);
    rig.sources.cameraOn[0] = rig.sources.cameraOn[1] = true;
    rig.naming.ApplyRemoteRecordingName("rec0042.dat");
    // Remote names go to the final names of both cameras without a dialog, and the temporary names
    // are not involved.
    ASSERT_EQ(rig.sources.finals.size(), 2u);
    EXPECT_EQ(rig.sources.finals[0].aviPath, rig.folder + "rec0042_1.AVI");
    EXPECT_EQ(rig.sources.finals[0].dvtName, "rec0042_1.DVT");
    EXPECT_EQ(rig.sources.finals[1].aviName, "rec0042_2.AVI");
    EXPECT_EQ(rig.final3d, std::vector<QString>{rig.folder + "rec0042.DV3"});
    EXPECT_TRUE(LogHas("C137", "Recording \"rec0042_2.AVI\" started by Zorvan HVQS system"));
    // A name without a '.' is taken whole; names that would leave the folder
    // are not used; file mode changes nothing.
    rig.sources.cameraOn[1] = false;
    rig.naming.ApplyRemoteRecordingName("plain");
    // With one camera left the suffix is dropped. This value then serves as the marker for the
    // checks below: a refused name must leave it as it is.
    EXPECT_EQ(rig.sources.finals[0].aviName, "plain.AVI");
    for (const char* bad : {"../evil.dat", "a/b.dat", ".dat"}) {
        rig.naming.ApplyRemoteRecordingName(bad);
        EXPECT_EQ(rig.sources.finals[0].aviName, "plain.AVI") << bad;
    }
    rig.naming.ApplyRemoteRecordingName(QString(300, 'r') + ".dat");
    EXPECT_EQ(rig.sources.finals[0].aviName, "plain.AVI");
    // Camera 0 is still switched on, so it is the source mode alone that makes the next remote
    // name have no effect.
    rig.sources.mode = 2;
    rig.sources.fileOn[0] = true;
    rig.naming.ApplyRemoteRecordingName("other.dat");
    EXPECT_EQ(rig.sources.finals[0].aviName, "plain.AVI");
}
