/*
 * Runs updates that carry an edit of a source's arena, or its calibration, into the files of an
 * experiment's sessions, and checks the bytes, the session flags and the posted messages. Rig
 * prepares the folder with an arena file per session; a test then edits the arena in memory and
 * starts the request, an order that matters because the update takes the new content from the
 * edited arena. Rig::Run does the work on the calling thread, while ExperimentUpdateThread does it
 * on its own. Messages reach Receiver once sendPostedEvents is called.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <functional>

#include "ExperimentFixtures.h"
#include "experiments/ExperimentFiles.h"
#include "experiments/ExperimentUpdateWorker.h"
#include "experiments/SessionArenaFile.h"
#include "experiments/ZQM_ExperimentList.h"
#include "platform/AtomicFile.h"
#include "platform/FileSteps.h"
#include "platform/PostMessage.h"
#include "support/FileFaults.h"
#include "app/ZorvLog.h"

// The units of a test program are compiled together; this file's helpers
// and tests keep to their own namespace.
namespace session_update_test {

namespace {

// Keeps the update's messages as pairs of WParam and LParam: 0 in the first marks progress, 1 the
// end. Events are delivered on the thread that owns the receiver, so a worker's posts do not touch
// the vector from the worker's thread.
class Receiver : public QObject {
public:
    std::vector<std::pair<intptr_t, intptr_t>> messages;
    bool event(QEvent* e) override
    {
        if (!platform::IsPostedMessage(e))
            return QObject::event(e);
        auto* m = static_cast<platform::PostedMessageEvent*>(e);
        if (m->Message() == kSessionUpdateMessage)
            messages.emplace_back(m->WParam(), m->LParam());
        return true;
    }
};

// Three arena shapes; a static zone of two shapes and a dynamic zone of one circle.
ZQM_Arena* ThreeShapesTwoZones()
{
    auto* a = new ZQM_Arena(0, QStringLiteral("Arena"));
    a->AddShape(fx::Circle(0, 20, 20, 10));
    a->AddShape(fx::Circle(0, 40, 24, 6));
    a->AddShape(fx::Rectangle(0, 30, 30, 9, 4));
    a->RebuildArea();
    // Zones are addressed by the order they are added: this static one is zone 0, the dynamic one
    // below is zone 1, and the requests in the tests use these indexes.
    auto z = std::make_unique<ZQM_BasicZOI>(0);
    z->AddShape(fx::Rectangle(0, 30, 20, 8, 5));
    z->AddShape(fx::Circle(0, 12, 14, 3));
    z->RebuildArea();
    a->AddZone(std::move(z));
    auto d = std::make_unique<ZQM_DynamicZOI>(0);
    d->kind = kArenaObjectDynamicZone;
    d->zoneNumber = 1;
    d->ledNumber = 0;
    d->AddShape(fx::Circle(0, 10, 10, 5));
    d->RebuildArea();
    a->AddZone(std::move(d));
    return a;
}

// The order of the members matters: root and folder are built from dir, and list is given the
// address of sources. Destruction runs in reverse, so list goes before sources, and the scratch
// folder is removed last.
struct Rig {
    QTemporaryDir dir;
    std::string root = dir.path().toStdString() + "/";
    std::string folder = root + "E/";
    fx::Sources sources{2};
    ZQM_ExperimentList list{&sources};
    Receiver receiver;
    Rig(uint16_t build = 3, int sessions = 3)
    {
        fx::App();
        sources.OpenEngines();
        Engine().SetArena(ThreeShapesTwoZones());
        fx::Experiment e;
        e.major = 4;
        e.minor = 1;
        e.build = build;
        for (int i = 0; i < sessions; ++i) {
            fx::Session s;
            s.number = i;
            s.track = "s" + std::to_string(i) + ".tvtk";
            s.arena = "s" + std::to_string(i) + ".tvsc";
            s.calib = "s" + std::to_string(i) + ".tvcb";
            e.sessions.push_back(s);
        }
        const fx::Bytes cat = fx::MasterCatalogue();
        fx::WriteExperiment(dir.path().toStdString(), "E", e, build >= 2 ? ".tvov" : ".tvst", cat);
        std::filesystem::create_directories(folder + "Overlays/0");
        list.ReadFolder(root);
        list.SetCurrentExperimentIndex(0);
        list.SetCurrentOverlayIndex(0);
        // Written before a test edits the arena, so the sessions start with the same old content
        // and an update has something to change.
        for (int i = 0; i < sessions; ++i) {
            ZQM_Trial& s = Session(i);
            list.WriteSessionArena(list.SessionArenaPath(Experiment(), s), s);
        }
    }
    SourceEngine& Engine() { return *sources.engines[0]; }
    ZQM_Arena& Arena() { return *Engine().GetArena(); }
    ZQM_Experiment& Experiment() { return *list.experiments[0]; }
    ZQM_Trial& Session(int i) { return *Experiment().sessions[size_t(i)]; }
    std::string ArenaPath(int i) { return list.SessionArenaPath(Experiment(), Session(i)); }
    // Takes the request through the three calls on this thread. The run reads the request back
    // from the list, so what RequestSessionUpdate stored is tested too. A failed ASSERT_TRUE
    // leaves this method, not the calling test.
    void Run(SessionUpdateRequest r)
    {
        list.RequestSessionUpdate(r);
        ASSERT_TRUE(list.StartSessionUpdate(&receiver));
        list.RunSessionUpdate(list.GetSessionUpdateRequest());
        QCoreApplication::sendPostedEvents(&receiver);
    }
};

}  // namespace

TEST(SessionUpdate, EveryKindLeavesTheFilesAsTheEditedSourceWouldWriteThem)
{
    struct Case {
        const char* what;
        // The numbers after the kind are a zone index and a shape index, with -1 where the kind
        // needs none: {kDeleteZoneShape, 0, 0} removes shape 0 of zone 0.
        SessionUpdateRequest request;
        std::function<void(ZQM_Arena&)> edit;
    } cases[] = {
        {"append arena shape", {kAppendArenaShape, -1, -1},
         [](ZQM_Arena& a) { a.AddShape(fx::Rectangle(0, 5, 6, 2, 2)); }},
        {"append zone", {kAppendZone, -1, -1},
         [](ZQM_Arena& a) {
             auto z = std::make_unique<ZQM_BasicZOI>(0);
             z->zoneNumber = 2;
             z->AddShape(fx::Circle(0, 8, 8, 2));
             a.AddZone(std::move(z));
         }},
        {"append zone shape", {kAppendZoneShape, 0, -1},
         [](ZQM_Arena& a) { a.Zone(0)->AddShape(fx::Rectangle(0, 50, 40, 3, 3)); }},
        {"delete arena shape 1 of 3", {kDeleteArenaShape, -1, 1}, [](ZQM_Arena& a) { a.DeleteShape(1); }},
        {"delete arena shapes", {kDeleteArenaShapes, -1, -1}, [](ZQM_Arena& a) { a.DeleteAllShapes(); }},
        {"delete the dynamic zone", {kDeleteZone, 1, -1}, [](ZQM_Arena& a) { a.DeleteZone(1); }},
        {"delete zone shape", {kDeleteZoneShape, 0, 0}, [](ZQM_Arena& a) { a.Zone(0)->DeleteShape(0); }},
        {"delete zone shapes", {kDeleteZoneShapes, 0, -1}, [](ZQM_Arena& a) { a.Zone(0)->DeleteAllShapes(); }},
        {"rewrite every file", {kUpdateAllSessionArenas, -1, -1}, [](ZQM_Arena& a) { a.Shape(0)->centreX = 3; }},
    };
    for (const Case& c : cases) {
        Rig r;
        c.edit(r.Arena());
        r.Run(c.request);
        // The expected bytes are a full encoding of the edited arena, so a kind that changes part
        // of a file must give the same result as a complete rewrite.
        const fx::Bytes want = EncodeSessionArena(&r.Arena());
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(fx::ReadFile(r.ArenaPath(i)), want) << c.what << ", session " << i;
            EXPECT_EQ(r.Session(i).arenaChanged + r.Session(i).arenaFileProblem, 0) << c.what;
        }
        EXPECT_FALSE(r.list.IsUpdateRunning()) << c.what;
    }
}

TEST(SessionUpdate, DeletingAnArenaShapeKeepsTheZonePartByteForByte)
{
    Rig r;
    ArenaFileLayout before;
    const fx::Bytes old = fx::ReadFile(r.ArenaPath(0));
    ASSERT_EQ(ParseSessionArenaFile(old, before), ArenaFileParse::Ok);
    r.Arena().DeleteShape(1);
    r.Run({kDeleteArenaShape, -1, 1});
    const fx::Bytes now = fx::ReadFile(r.ArenaPath(0));
    ArenaFileLayout after;
    ASSERT_EQ(ParseSessionArenaFile(now, after), ArenaFileParse::Ok);
    EXPECT_EQ(after.shapes.size(), 2u);
    // The zone part follows the shapes, so it moves when a shape goes. Each file is therefore
    // compared from its own zoneCountAt to its end.
    EXPECT_EQ(fx::Bytes(now.begin() + ptrdiff_t(after.zoneCountAt), now.end()),
              fx::Bytes(old.begin() + ptrdiff_t(before.zoneCountAt), old.end()));
}

TEST(SessionUpdate, AShapeAppendedToADynamicZoneCarriesNoPosition)
{
    Rig r;
    // The circle is added at 33, 44 but read back at 0, 0: in a dynamic zone's file record the
    // size, here radius 7, is kept and the place is not.
    r.Arena().Zone(1)->AddShape(fx::Circle(0, 33, 44, 7));
    r.Run({kAppendZoneShape, 1, -1});
    ArenaFileLayout f;
    ASSERT_EQ(ParseSessionArenaFile(fx::ReadFile(r.ArenaPath(2)), f), ArenaFileParse::Ok);
    const ArenaFileShape& s = f.zones[1].shapes.back();
    EXPECT_EQ(s.centreX, 0);
    EXPECT_EQ(s.centreY, 0);
    EXPECT_EQ(s.halfWidth, 7);
}

TEST(SessionUpdate, FlaggedAndDamagedSessionsAreLeftAlone)
{
    // Four sessions cover four outcomes: 0 is updated, 1 is skipped because of its flag, 2 is too
    // short to parse and gets arenaFileProblem, and 3 says it has no arena and keeps its four
    // bytes.
    Rig r(3, 4);
    r.Session(1).arenaChanged = 1;
    const fx::Bytes flagged = fx::ReadFile(r.ArenaPath(1));
    fx::WriteFile(r.ArenaPath(2), fx::Bytes{1, 0, 0});  // cut inside the arena index
    fx::WriteFile(r.ArenaPath(3), fx::Bytes(4, 0));     // no arena: readers ignore the rest
    r.Arena().AddShape(fx::Circle(0, 1, 1, 1));
    r.Run({kAppendArenaShape, -1, -1});
    EXPECT_EQ(fx::ReadFile(r.ArenaPath(1)), flagged);
    EXPECT_EQ(r.Session(2).arenaFileProblem, 1);
    EXPECT_EQ(fx::ReadFile(r.ArenaPath(2)), (fx::Bytes{1, 0, 0}));
    EXPECT_EQ(fx::ReadFile(r.ArenaPath(3)), fx::Bytes(4, 0));
    EXPECT_EQ(fx::ReadFile(r.ArenaPath(0)), EncodeSessionArena(&r.Arena()));
    EXPECT_EQ(r.receiver.messages.size(), 5u);  // every session counts, skipped or not
}

TEST(SessionUpdate, AFailedRenameKeepsTheOldFileAndFlagsTheSession)
{
    Rig r;
    const fx::Bytes old = fx::ReadFile(r.ArenaPath(1));
    const std::string victim = r.ArenaPath(1);
    // The plan returns the error a file step is to fail with, or 0 to let the step go on; here the
    // rename onto session 1's arena file fails.
    platform::SetFileFaultPlanForTesting([victim](platform::FileStep step, const std::string& path, size_t&) {
        return step == platform::FileStep::Rename && victim == path ? EIO : 0;
    });
    r.Arena().DeleteShape(0);
    r.Run({kDeleteArenaShape, -1, 0});
    // The plan stays in force until it is removed, so it goes before the checks.
    platform::SetFileFaultPlanForTesting(nullptr);
    EXPECT_EQ(fx::ReadFile(victim), old);
    EXPECT_FALSE(std::filesystem::exists(victim + ".tmp"));
    EXPECT_EQ(r.Session(1).arenaFileProblem, 1);
    EXPECT_EQ(r.Session(0).arenaFileProblem, 0);
    // Session 2 comes after the failed one: the run goes on past a failure.
    EXPECT_EQ(fx::ReadFile(r.ArenaPath(2)), EncodeSessionArena(&r.Arena()));
}

// The same with every step of the arena file's writing failing in turn.
TEST(SessionUpdate, EachFailedStepKeepsTheOldArenaFileAndFlagsTheSession)
{
    for (testsupport::FileFault f : testsupport::AllFileFaults()) {
        SCOPED_TRACE(testsupport::FileFaultName(f));
        Rig r;
        ZorvLog own;  // the log, unless the program's is installed already
        ZorvLog& log = *g_pZorvLog;
        // The log may hold earlier entries, so the search below starts after the last one present
        // now.
        const int firstEntry = log.GetLastIndex() + 1;
        const std::string victim = r.ArenaPath(1);
        const fx::Bytes old = fx::ReadFile(victim);
        {
            // The scope ends before the files are read, so that the fault cannot hit the checks,
            // and Struck must be asked while it lasts.
            testsupport::FileFaultScope fault(f, victim, 1, 16);
            r.Arena().DeleteShape(0);
            r.Run({kDeleteArenaShape, -1, 0});
            EXPECT_TRUE(fault.Struck());
        }
        EXPECT_EQ(fx::ReadFile(victim), old);
        EXPECT_TRUE(testsupport::TemporariesIn(std::filesystem::path(victim).parent_path().string()).empty());
        EXPECT_EQ(r.Session(1).arenaFileProblem, 1);
        EXPECT_EQ(r.Session(0).arenaFileProblem, 0);
        EXPECT_EQ(fx::ReadFile(r.ArenaPath(2)), EncodeSessionArena(&r.Arena()));
        bool logged = false;
        for (int i = firstEntry; i <= log.GetLastIndex(); ++i)
            logged = logged || (log.GetCode(i) == QStringLiteral("C873") && log.GetMessage(i).contains(QString::fromStdString(victim)));
        EXPECT_TRUE(logged);
    }
}

// The test holds the list's lock so that the worker cannot finish before the second Start, which
// could then be accepted. Join comes before sendPostedEvents, so the messages are complete when
// they are delivered.
TEST(SessionUpdate, ProgressOnTheWorkerThreadThenTheEnd)
{
    Rig r(3, 5);
    ExperimentUpdateThread worker;
    r.list.RequestSessionUpdate({kUpdateAllSessionCalibrations, -1, -1});
    platform::CSUniqueLock hold(r.list.GetLock());  // the worker waits at its first session
    ASSERT_TRUE(worker.Start(r.list, &r.receiver));
    EXPECT_FALSE(worker.Start(r.list, &r.receiver));  // one update at a time
    hold.unlock();
    worker.Join();
    QCoreApplication::sendPostedEvents(&r.receiver);
    std::vector<int32_t> percents;
    for (const auto& [w, l] : r.receiver.messages)
        if (w == 0)
            percents.push_back(ZQM_ExperimentList::UpdatePercent(int32_t(l), r.list.GetUpdateTotal()));
    // One step per session: with five sessions, 100 / 5 = 20 a step.
    EXPECT_EQ(percents, (std::vector<int32_t>{20, 40, 60, 80, 100}));
    ASSERT_FALSE(r.receiver.messages.empty());
    EXPECT_EQ(r.receiver.messages.back(), (std::pair<intptr_t, intptr_t>{1, 0}));
    EXPECT_FALSE(r.list.IsUpdateRunning());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(fx::ReadFile(r.list.SessionCalibrationPath(r.Experiment(), r.Session(i))).size(), 85u) << i;
    // The ended worker is joined and the next one may start.
    r.receiver.messages.clear();
    r.list.RequestSessionUpdate({kUpdateAllSessionCalibrationHeaders, -1, -1});
    ASSERT_TRUE(worker.Start(r.list, &r.receiver));
    worker.Join();
    QCoreApplication::sendPostedEvents(&r.receiver);
    EXPECT_EQ(r.receiver.messages.size(), 6u);
}

// A lone message with 1 is the end without progress; had the two sessions been visited there would
// be three. Experiments of build 1 have no calibration files to update, and the bare numbers 11
// and -1 end the same way.
TEST(SessionUpdate, CalibrationKindsEndAtOnceWithoutCalibrationFiles)
{
    for (int32_t kind : {int32_t(kUpdateAllSessionCalibrations), int32_t(kUpdateAllSessionCalibrationHeaders), 11, -1}) {
        Rig r(1, 2);
        r.Run({kind, -1, -1});
        ASSERT_EQ(r.receiver.messages.size(), 1u) << kind;
        EXPECT_EQ(r.receiver.messages[0].first, 1) << kind;
        EXPECT_FALSE(r.list.IsUpdateRunning()) << kind;
        for (const auto& e : std::filesystem::directory_iterator(r.folder))
            EXPECT_NE(e.path().extension(), ".tvcb") << kind;
    }
    // Kinds that need an argument end at once without it.
    Rig r;
    const fx::Bytes old = fx::ReadFile(r.ArenaPath(0));
    // Zone 0 is given but no shape, so no file changes, although this build supports the kind.
    r.Run({kDeleteZoneShape, 0, -1});
    EXPECT_EQ(r.receiver.messages.size(), 1u);
    EXPECT_EQ(fx::ReadFile(r.ArenaPath(0)), old);
}

// Version 4.0.0 is refused by StartSessionUpdate itself, while the 4.1.1 experiments of the test
// before start and then end at once. No run means no messages, hence the null receivers.
TEST(SessionUpdate, OlderExperimentsStartNoUpdate)
{
    for (uint16_t build : {0}) {
        QTemporaryDir dir;
        fx::Sources sources(1);
        ZQM_ExperimentList list(&sources);
        fx::Experiment e;
        e.minor = 0;
        e.build = build;
        fx::WriteExperiment(dir.path().toStdString(), "E", e);
        list.ReadFolder(dir.path().toStdString() + "/");
        list.SetCurrentExperimentIndex(0);
        EXPECT_FALSE(list.StartSessionUpdate(nullptr));
        EXPECT_FALSE(list.IsUpdateRunning());
        ExperimentUpdateThread worker;
        EXPECT_FALSE(worker.Start(list, nullptr));
    }
}

TEST(SessionUpdate, EndToEndThreeRecordingsThenAShapeForAll)
{
    Rig r(3, 0);
    ZQM_Experiment& e = r.Experiment();
    for (int i = 0; i < 3; ++i) {
        auto s = std::make_unique<ZQM_Trial>();
        const std::string stem = "202612160000" + std::to_string(i + 1);
        s->videoFileName = stem + ".AVI";
        s->trackFileName = stem + ".tvtk";
        s->arenaFileName = stem + ".tvsc";
        s->calibrationFileName = stem + ".tvcb";
        fx::WriteFile(r.folder + s->trackFileName, fx::TrackFile(2, 0, 0, false, 1.0 + i));
        // Set to the size before the push, which is the index the new session gets.
        // AddSessionToFiles is given the source, 0, and not the session, so this entry is what
        // ties the two together.
        e.newestSessionPerSource[0] = int32_t(e.sessions.size());
        e.sessions.push_back(std::move(s));
        ASSERT_TRUE(r.list.AddSessionToFiles(0));
    }
    // Added after the recordings, so their files hold three shapes and the update must bring the
    // fourth, index 3.
    r.Arena().AddShape(fx::Rectangle(0, 50, 10, 4, 4));
    r.Arena().RebuildArea();
    ExperimentUpdateThread worker;
    r.list.RequestSessionUpdate({kAppendArenaShape, -1, -1});
    ASSERT_TRUE(worker.Start(r.list, &r.receiver));
    worker.Join();

    ZQM_ExperimentList fresh(&r.sources);
    fresh.ReadFolder(r.root);
    ASSERT_EQ(fresh.experiments.size(), 1u);
    fresh.SetCurrentExperimentIndex(0);
    fresh.SetCurrentOverlayIndex(0);
    const ZQM_Experiment& got = *fresh.experiments[0];
    ASSERT_EQ(got.sessions.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got.sessions[size_t(i)]->includedInAnalysis, 1) << i;
        ArenaFileLayout f;
        ASSERT_EQ(ParseSessionArenaFile(fx::ReadFile(fresh.SessionArenaPath(got, *got.sessions[size_t(i)])), f),
                  ArenaFileParse::Ok);
        ASSERT_EQ(f.shapes.size(), 4u) << i;
        EXPECT_EQ(f.shapes[3].type, kArenaObjectRectangle);
        EXPECT_EQ(f.shapes[3].centreX, 50);
    }
    // The first session's track file was made with 1.0 + 0 seconds, which gives the end of 1; the
    // later ones were made with 2 and 3.
    fresh.SetIntervalToFirstSessionDuration();
    EXPECT_EQ(fresh.GetAnalysisInterval().endSeconds, 1);
}

}  // namespace session_update_test
