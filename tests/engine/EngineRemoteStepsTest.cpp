// Remote recording control in the engine: the lines watched while not
// armed (notices now or once a window exists), the armed steps in line and
// client mode, clock-aligned against the camera clock or at once, and the
// status bits written back to the board.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <vector>

#include "EngineFakes.h"
#include "app/ZorvLog.h"
#include "EngineTestAccess.h"
#include "engine/SourceEngine.h"
#include "devices/flycapture2/FlyCapture2.h"
#include "platform/PostMessage.h"

namespace {

constexpr int kRemoteNotice = platform::WM_USER + 4;
constexpr uint16_t kRecord = 2, kPause = 1;

class Notices : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (!platform::IsPostedMessage(e))
            return QObject::event(e);
        auto* m = static_cast<platform::PostedMessageEvent*>(e);
        if (m->Message() == kRemoteNotice)
            values.push_back(m->WParam());
        return true;
    }
    std::vector<intptr_t> Take()
    {
        QCoreApplication::sendPostedEvents(this);
        std::vector<intptr_t> v;
        v.swap(values);
        return v;
    }
    std::vector<intptr_t> values;
};

// An open engine with a recorder and a board; counter 1000 at camera time
// 2 s, 10 counts per camera second, so camera time t is counter 1000 + 10 (t - 2).
struct RemoteRig {
    RemoteRig()
    {
        TestApplication();
        SetEngineIoBoard(&board);
        EXPECT_TRUE(engine.Init(0, 1, 64, 48));
        engine.SetCameraClock(2.0, 1000, 10.0);
        recorder = FakeRecorderOf(engine);
    }
    ~RemoteRig() { SetEngineIoBoard(nullptr); }
    // One camera frame at counter `counter` with the lines at `word`.
    void Frame(int64_t counter, uint16_t word)
    {
        board.inputWord = word;
        SourceEngineTestAccess::SetCurrentFrameNumber(engine, ++frameNumber);
        engine.SetCameraTime(2.0 + double(counter - 1000) / 10.0);
        engine.CameraFrameRemoteHook();
    }
    void Arm()
    {
        engine.SetArmedFlag(true);
        engine.ArmRecorderForRemote();
    }
    ScopedFakeRecorders recorders;
    FakeIoBoard board;
    SourceEngine engine;
    FakeRecorder* recorder = nullptr;
    int32_t frameNumber = 0;
};

TEST(EngineRemoteLines, NotArmedTheLinesPostTheirCommandsOrKeepThemForTheWindow)
{
    struct Case {
        bool window;
        std::vector<uint16_t> words;
        std::vector<intptr_t> posted, delivered;
    };
    const Case cases[] = {
        {true, {kRecord, 0, kPause, kPause}, {0, 2, 1}, {}},
        {true, {0, kRecord | kPause, kRecord | kPause}, {0, 1}, {}},
        // Without a window each kind waits once; delivery posts start, stop, pause.
        {false, {kRecord, 0, kPause}, {}, {0, 2, 1}},
        {false, {kPause, 0, kPause}, {}, {1}},
    };
    for (const Case& c : cases) {
        RemoteRig rig;
        Notices notices;
        if (c.window)
            rig.engine.SetNotifyWindow(&notices);
        for (uint16_t w : c.words)
            rig.Frame(1000, w);
        EXPECT_EQ(notices.Take(), c.posted);
        rig.engine.SetNotifyWindow(&notices);
        rig.engine.DeliverPendingRemoteCommands();
        EXPECT_EQ(notices.Take(), c.delivered);
        EXPECT_FALSE(rig.recorder->started);  // a source not armed never starts
    }
}

// Commands held for a missing window leave their levels with the recorder:
// a record line that rose before the window existed and stays high is no
// new edge once the source is armed; only its next rise starts.
TEST(EngineRemoteLines, HeldCommandsDeliveredLeaveTheLineLevelsWithTheRecorder)
{
    struct Case {
        std::vector<uint16_t> held;  // the lines while there was no window
        bool record, pause;          // the recorder's levels after delivery
    };
    const Case cases[] = {
        {{kRecord}, true, false},
        {{kRecord, 0}, false, false},
        {{kRecord | kPause}, true, true},
    };
    for (const Case& c : cases) {
        RemoteRig rig;
        Notices notices;
        for (uint16_t w : c.held)
            rig.Frame(1000, w);
        rig.engine.SetNotifyWindow(&notices);
        rig.engine.DeliverPendingRemoteCommands();
        EXPECT_EQ(rig.recorder->lineB, c.record);
        EXPECT_EQ(rig.recorder->lineA, c.pause);
    }
    RemoteRig rig;
    Notices notices;
    rig.Frame(1000, kRecord);
    rig.engine.SetNotifyWindow(&notices);
    rig.engine.DeliverPendingRemoteCommands();
    EXPECT_EQ(notices.Take(), std::vector<intptr_t>{0});
    rig.Arm();
    rig.board.edgeStamps = {1000, 5000, 5000, 5000};
    rig.Frame(1010, kRecord);
    rig.Frame(1020, kRecord);
    EXPECT_FALSE(rig.recorder->started);
    rig.Frame(1030, 0);
    rig.Frame(1040, kRecord);
    EXPECT_TRUE(rig.recorder->started);
}

TEST(EngineRemoteLines, EquipmentIgnoringTheLinesNeverStartsARecording)
{
    RemoteRig rig;
    Notices notices;
    rig.engine.SetNotifyWindow(&notices);
    rig.engine.SetEquipmentCode(3);
    rig.Frame(1000, 0);
    rig.Frame(1010, kRecord);
    EXPECT_TRUE(notices.Take().empty());
    rig.Arm();
    rig.Frame(1020, 0);
    rig.Frame(1030, kRecord);
    rig.Frame(1040, kRecord);
    EXPECT_FALSE(rig.recorder->started);
}

TEST(EngineRemoteSteps, ArmedLinesStartPauseResumeAndStopOnTheFrameThatReachesTheirStamp)
{
    RemoteRig rig;
    rig.Arm();
    ASSERT_TRUE(rig.recorder->filesOpen);
    rig.board.edgeStamps = {1030, 1100, 1050, 1070};
    rig.Frame(1000, 0);
    // The record line rose at counter 1030: frames before it see the edge
    // again and again, the first frame at or after it starts.
    rig.Frame(1010, kRecord);
    rig.Frame(1029, kRecord);
    EXPECT_FALSE(rig.recorder->started);
    rig.Frame(1030, kRecord);
    EXPECT_TRUE(rig.recorder->started);
    EXPECT_EQ(rig.engine.GetRecordingStartFrame(), rig.frameNumber);
    EXPECT_DOUBLE_EQ(rig.engine.GetRecordingStartTime(), 5.0);
    EXPECT_EQ(rig.engine.GetRecordingFrameCount(), 1);
    rig.recorder->running = true;

    struct Step {
        int64_t counter;
        uint16_t word;
        bool paused;
        int stops;
    };
    const Step steps[] = {
        {1040, kRecord | kPause, false, 0},  // pause stamped 1050
        {1050, kRecord | kPause, true, 0},   {1060, kRecord, true, 0},  // resume stamped 1070
        {1070, kRecord, false, 0},           {1090, 0, false, 0},       // stop stamped 1100
        {1100, 0, false, 1},
    };
    const int before = RecorderLog().clearStartedAndPaused;
    for (const Step& s : steps) {
        rig.Frame(s.counter, s.word);
        EXPECT_EQ(rig.recorder->paused, s.paused) << s.counter;
        EXPECT_EQ(RecorderLog().clearStartedAndPaused - before, s.stops) << s.counter;
    }
}

TEST(EngineRemoteSteps, WithoutACameraClockAnAlignedStartWaitsAndTheImmediateFormDoesNot)
{
    RemoteRig rig;
    rig.engine.SetCameraClock(2.0, 1000, 0.0);
    rig.Arm();
    rig.Frame(1000, 0);
    for (int i = 0; i < 5; ++i)
        rig.Frame(1000, kRecord);
    EXPECT_FALSE(rig.recorder->started);
    // A camera without a clock (the counted step) starts on the edge, its
    // recorder's frame count starting again.
    int32_t count = 57, startFrame = -1;
    rig.engine.CountedFrameRemoteHook(count, startFrame);
    EXPECT_TRUE(rig.recorder->started);
    EXPECT_EQ(count, 0);
}

TEST(EngineRemoteSteps, ClientCommandsTakeEffectOnTheFrameThatReachesTheirStamp)
{
    RemoteRig rig;
    rig.Arm();
    rig.engine.SetRemoteClientMode(true);
    rig.engine.SetStartStamp(1030);
    rig.engine.RequestRemoteStart();
    rig.Frame(1020, 0);
    EXPECT_FALSE(rig.recorder->started);
    rig.Frame(1030, 0);
    EXPECT_TRUE(rig.recorder->started);
    EXPECT_FALSE(rig.engine.IsStartRequested());
    EXPECT_EQ(rig.engine.GetRecordingStartFrame(), rig.frameNumber);
    rig.recorder->running = true;

    rig.engine.PauseRecordingAtStamp(1050);
    rig.Frame(1040, kPause);  // the lines mean nothing in client mode
    EXPECT_FALSE(rig.recorder->paused);
    rig.Frame(1050, 0);
    EXPECT_TRUE(rig.recorder->paused);
    rig.engine.ResumeRecordingAtStamp(1060);
    rig.Frame(1055, 0);
    EXPECT_TRUE(rig.recorder->paused);
    rig.Frame(1061, 0);
    EXPECT_FALSE(rig.recorder->paused);

    // Line mode pauses at once.
    rig.engine.SetRemoteClientMode(false);
    rig.engine.PauseRecordingAtStamp(5000);
    EXPECT_TRUE(rig.recorder->paused);
}

// The program's own Record, Pause and Stop of a camera are stamped: each
// acts on the first frame taken at or after its stamp, however late the
// frame thread processes the frames (a backlog of older frames meets the
// stamp unaffected).
TEST(EngineStampedCommands, EachActsOnTheFirstFrameAtOrAfterItsStamp)
{
    RemoteRig rig;
    rig.engine.SetSourceType(1);
    const int cleared = RecorderLog().clearStartedAndPaused;
    rig.engine.RequestRecordingStartAt(1030);
    EXPECT_TRUE(rig.engine.HasWaitingCommands());
    rig.Frame(1020, 0);
    rig.Frame(1029, 0);
    EXPECT_FALSE(rig.recorder->started);
    rig.Frame(1033, 0);
    EXPECT_TRUE(rig.recorder->started);
    EXPECT_DOUBLE_EQ(rig.engine.GetRecordingStartTime(), 5.3);
    rig.recorder->running = true;

    // Paused as commanded at once; the frames follow on the stamped frame.
    rig.engine.PauseRecordingAtStamp(1050);
    EXPECT_TRUE(rig.engine.IsRecordingPaused());
    rig.Frame(1043, 0);
    EXPECT_FALSE(rig.recorder->paused);
    rig.Frame(1053, 0);
    EXPECT_TRUE(rig.recorder->paused);
    rig.engine.ResumeRecordingAtStamp(1070);
    EXPECT_FALSE(rig.engine.IsRecordingPaused());
    rig.Frame(1063, 0);
    EXPECT_TRUE(rig.recorder->paused);
    rig.Frame(1073, 0);
    EXPECT_FALSE(rig.recorder->paused);

    // The stop: the frames before it are still the recording's.
    rig.engine.StopRecordingAt(1090);
    EXPECT_TRUE(rig.recorder->started);
    rig.Frame(1083, 0);
    EXPECT_EQ(RecorderLog().clearStartedAndPaused, cleared);
    rig.Frame(1093, 0);
    EXPECT_EQ(RecorderLog().clearStartedAndPaused, cleared + 1);
    EXPECT_FALSE(rig.engine.HasWaitingCommands());
    // The recording over, the commands of the next come from the lines again.
    EXPECT_FALSE(rig.engine.IsRemoteClientMode());
}

TEST(EngineStampedCommands, APauseAndItsResumeBothWaitingActInTheirOrder)
{
    struct Case {
        int64_t frame;       // the one frame after both commands
        bool pausedAfter;    // the recorder's pause on that frame
    };
    // Pause stamped 1050, resume 1060.
    for (const Case& c : {Case{1045, false}, Case{1055, true}, Case{1065, false}}) {
        RemoteRig rig;
        rig.engine.SetSourceType(1);
        rig.engine.RequestRecordingStartAt(1000);
        rig.Frame(1000, 0);
        rig.recorder->running = true;
        rig.engine.PauseRecordingAtStamp(1050);
        rig.engine.ResumeRecordingAtStamp(1060);
        EXPECT_FALSE(rig.engine.IsRecordingPaused());
        rig.Frame(c.frame, 0);
        EXPECT_EQ(rig.recorder->paused, c.pausedAfter) << c.frame;
        EXPECT_EQ(rig.engine.HasWaitingCommands(), c.frame < 1060) << c.frame;
    }
}

// A camera that gives no further frame: what still waits for its frame acts
// when the frames stop (the capture stopped, or no frame within the frame
// thread's wait), and the log says so.
TEST(EngineStampedCommands, ACommandWhoseFrameNeverComesActsAtTheStopLogged)
{
    struct Case {
        const char* name;
        bool started;   // the recording had begun
        char command;   // s stop, p pause, r record, - none
        bool startedAfter, pausedAfter, runningAfter;
        bool logged;
    };
    const Case cases[] = {
        {"stop", true, 's', false, false, false, true},
        {"pause", true, 'p', true, true, true, true},
        // Started: the recording begins with the camera's next frame.
        {"record", false, 'r', true, false, false, true},
        {"nothing waiting", true, '-', true, false, true, false},
    };
    static ZorvLog log;  // the program's log, when no earlier test made one
    ASSERT_NE(g_pZorvLog, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoteRig rig;
        rig.engine.SetSourceType(1);
        rig.engine.RequestRecordingStartAt(c.started ? 1000 : 5000);
        rig.Frame(1000, 0);
        if (c.started)
            rig.recorder->running = true;
        if (c.command == 's')
            rig.engine.StopRecordingAt(1100);
        else if (c.command == 'p')
            rig.engine.PauseRecordingAtStamp(1100);
        const int before = g_pZorvLog->GetLastIndex();
        rig.engine.ActOnWaitingCommandsAtStop();
        EXPECT_FALSE(rig.engine.HasWaitingCommands());
        EXPECT_EQ(rig.recorder->started, c.startedAfter);
        EXPECT_EQ(rig.recorder->paused, c.pausedAfter);
        EXPECT_EQ(rig.recorder->running, c.runningAfter);
        const bool logged = g_pZorvLog->GetLastIndex() > before && g_pZorvLog->GetCode(g_pZorvLog->GetLastIndex()) == "C147";
        EXPECT_EQ(logged, c.logged);
    }
}

TEST(EngineStampedCommands, AStopBeforeTheStartFrameGivesTheStartUp)
{
    RemoteRig rig;
    rig.engine.SetSourceType(1);
    rig.engine.RequestRecordingStartAt(1050);
    rig.Frame(1040, 0);
    rig.engine.StopRecordingAt(1045);
    EXPECT_FALSE(rig.engine.IsStartRequested());
    EXPECT_FALSE(rig.engine.HasWaitingCommands());
    rig.Frame(1060, 0);
    EXPECT_FALSE(rig.recorder->started);
}

TEST(EngineStampedCommands, WithoutACameraClockOrForAFileTheNextFrameStarts)
{
    {
        RemoteRig rig;
        rig.engine.SetSourceType(1);
        rig.engine.SetCameraClock(2.0, 1000, 0.0);
        rig.engine.RequestRecordingStartAt(5000);
        rig.Frame(1000, 0);
        EXPECT_TRUE(rig.recorder->started);
    }
    // A file's recording begins on its next step, as the file steps begin it.
    RemoteRig rig;
    rig.engine.SetSourceType(0);
    rig.engine.RequestRecordingStartAt(5000);
    EXPECT_TRUE(rig.recorder->started);
    EXPECT_FALSE(rig.engine.HasWaitingCommands());
}

// Cancelling without a recording request changes nothing: the recorder's
// start is not run again, neither while it waits for its first frame nor
// while it writes (a recording the record line started would have its
// counters reset under it).
TEST(EngineStampedCommands, CancellingWithoutARequestLeavesTheRecordersStartAlone)
{
    struct Case {
        bool startPending, running;
    };
    for (const Case& c : {Case{true, false}, Case{false, true}, Case{false, false}}) {
        RemoteRig rig;
        rig.recorder->startRequested = c.startPending;
        rig.recorder->running = c.running;
        rig.recorder->started = c.running;
        EXPECT_EQ(rig.engine.CancelRecording(), -1) << c.startPending << c.running;
        EXPECT_EQ(rig.recorder->started, c.running) << c.startPending << c.running;
    }
}

TEST(EngineRemoteSteps, StatusBitsFollowTheRecordingAndTheEquipmentStyle)
{
    struct Case {
        int32_t equipment;
        bool running, paused, thirdManual;
        uint8_t written;
    };
    const Case cases[] = {
        {0, false, false, false, 0x00}, {0, true, false, false, 0x40}, {0, true, true, false, 0x60},
        {1, true, false, false, 0x40},  {1, true, true, false, 0x00},  {0, true, false, true, 0x50},
    };
    for (const Case& c : cases) {
        RemoteRig rig;
        rig.engine.SetEquipmentCode(c.equipment);
        rig.recorder->running = c.running;
        rig.recorder->paused = c.paused;
        rig.engine.SetManualStatusBits(false, false, false, c.thirdManual);
        rig.Frame(1000, 0);
        ASSERT_EQ(rig.board.outputBytes.size(), 1u);
        EXPECT_EQ(rig.board.outputBytes.back(), c.written) << c.equipment << c.running << c.paused;
    }
    // With the manual bits enabled the frames write nothing.
    RemoteRig rig;
    rig.engine.SetManualStatusBits(true, true, false, true);
    rig.Frame(1000, 0);
    EXPECT_TRUE(rig.board.outputBytes.empty());
}

// A Point Grey camera (counted frames): the frame the record line starts a
// recording on is the recording's frame 0 for its recorder, and the frames
// after it count on from there, however long the camera ran before.
TEST(EngineRemoteSteps, APointGreyRecordingCountsItsFramesFromTheFrameItStartedOn)
{
    RemoteRig rig;
    rig.engine.SetCameraModelCode(6);
    rig.engine.SetOutputMode(0);
    rig.engine.BuildCameraFrameBuffers(64, 48, 64, 48, true);
    std::vector<uint8_t> image(size_t(64) * 48 * 4, 0);
    const auto frame = [&](uint32_t counter, uint16_t word) {
        rig.board.inputWord = word;
        platform::CSLock lock(rig.engine.EngineLock());
        rig.engine.ProcessPgrFrame(image.data(), FlyCapture2::TimeStamp{}, counter);
    };
    rig.Arm();
    for (uint32_t c = 500; c < 510; ++c)
        frame(c, 0);
    EXPECT_FALSE(rig.recorder->started);
    EXPECT_EQ(rig.recorder->lastCounterSinceFirst, 509);
    frame(510, kRecord);
    ASSERT_TRUE(rig.recorder->started);
    EXPECT_EQ(rig.recorder->lastCounterSinceFirst, 0);
    rig.recorder->running = true;
    frame(511, kRecord);
    frame(512, kRecord);
    EXPECT_EQ(rig.recorder->lastCounterSinceFirst, 2);
}

}  // namespace
