/*
 * Drives one SourceEngine through arming, link polling, start, stop and close, and checks what it
 * leaves behind in itself and in three process-wide objects: the acquisition link, the recording
 * notice flags and the first active camera. A test typically sets the link or a fake recorder by
 * hand, calls the engine, then reads both sides. The recorder log counts the calls that reach the
 * fakes. Tests that install link queries or an I/O board take them out again before they end,
 * since those are shared too.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "EngineFakes.h"

namespace {

// Link state and the first active camera are process-wide; each test starts
// from a known state and leaves none behind.
class EngineRunState : public ::testing::Test {
protected:
    // Camera 0 is made the first active one and the engine is initialised as source 0, so by
    // default the engine under test is the one that may drive the link. If Init fails, the ASSERT
    // keeps the test body from running.
    void SetUp() override
    {
        GetAcquisitionLink().Reset();
        GetRecordingNoticeFlags() = RecordingNoticeFlags();
        SetFirstActiveCamera(0);
        engine.SetOutputLines(&lines);
        ASSERT_TRUE(engine.Init(0, 1, 64, 48));
    }
    void TearDown() override
    {
        GetAcquisitionLink().Reset();
        SetFirstActiveCamera(-1);
    }
    // Declaration order matters: the fakes are built before the engine and destroyed after it, so
    // the address of lines given to the engine stays valid for the engine's whole life.
    ScopedFakeRecorders recorders;
    FakeOutputLines lines;
    SourceEngine engine;
};

// The link takes plain functions as its queries, so the answers are steered through these globals.
// They keep their values between tests, so a test sets them before it polls.
const char* g_linkName = "";
void LinkName(char* buffer, int32_t size)
{
    // strncpy writes no terminator when the name has size or more characters, so the caller must
    // bound the text itself. For an empty name it fills the whole buffer with zeros.
    std::strncpy(buffer, g_linkName, size_t(size));
}
uint64_t g_linkTimeZero = 0;
uint64_t LinkTimeZero() { return g_linkTimeZero; }

TEST_F(EngineRunState, ArmingTheFirstCameraStartsLinkPolling)
{
    AcquisitionLink& link = GetAcquisitionLink();
    link.kind = 1;
    // Moves the packet indices on first, so that the zeros checked below come from arming and not
    // from the fresh link.
    for (int i = 0; i < 5; ++i)
        link.AdvancePacket();
    link.timeZeroReceived = true;
    engine.SetArmed(true);
    EXPECT_TRUE(engine.IsArmed());
    EXPECT_TRUE(engine.GetRecordingSettings().armed);
    EXPECT_FALSE(link.timeZeroReceived);
    EXPECT_TRUE(link.fileNamePolling);
    EXPECT_TRUE(link.timeZeroPolling);
    EXPECT_EQ(link.GetFillIndex(), 0);
    EXPECT_EQ(link.GetSendIndex(), 0);

    // Disarming with a time zero in store marks it received.
    link.timeZero = 77;
    engine.SetArmed(false);
    EXPECT_TRUE(link.timeZeroReceived);
}

TEST_F(EngineRunState, ArmingAnotherSourceOrOtherLinkKindPollsNothing)
{
    AcquisitionLink& link = GetAcquisitionLink();
    // Each half breaks one condition only: first the link kind is 0 while camera 0 is first, then
    // the kind is 1 but camera 3 is first, which this engine (source 0) is not.
    link.kind = 0;
    engine.SetArmed(true);
    EXPECT_FALSE(link.fileNamePolling);
    link.kind = 1;
    SetFirstActiveCamera(3);
    engine.SetArmed(true);
    EXPECT_FALSE(link.timeZeroPolling);
}

TEST_F(EngineRunState, ArmedFlagClearsTheStartNotice)
{
    // The notice is the inverse of the flag: true clears startNotice, false sets it.
    engine.SetArmedFlag(true);
    EXPECT_FALSE(GetRecordingNoticeFlags().startNotice);
    engine.SetArmedFlag(false);
    EXPECT_TRUE(GetRecordingNoticeFlags().startNotice);
}

TEST_F(EngineRunState, FileNamePollingWaitsForANameAndBoundsIt)
{
    AcquisitionLink& link = GetAcquisitionLink();
    link.SetModuleQueries(&LinkName, nullptr);
    link.fileNamePolling = true;
    // An empty name means the link has none yet, so polling must stay on and nothing is stored.
    g_linkName = "";
    engine.PollRecordingFileName();
    EXPECT_TRUE(link.fileNamePolling);
    EXPECT_TRUE(engine.GetLinkFileName().isEmpty());

    // 599 characters are filled and the last byte stays zero as the terminator. The array is
    // static because g_linkName still points to it after the test returns.
    static char longName[600];
    std::memset(longName, 'a', sizeof longName - 1);
    g_linkName = longName;
    engine.PollRecordingFileName();
    EXPECT_FALSE(link.fileNamePolling);
    EXPECT_EQ(engine.GetLinkFileName().size(), 256);
    link.SetModuleQueries(nullptr, nullptr);
}

TEST_F(EngineRunState, TimeZeroPollingStoresForTheFirstCameraOnly)
{
    AcquisitionLink& link = GetAcquisitionLink();
    link.SetModuleQueries(nullptr, &LinkTimeZero);
    link.timeZeroPolling = true;
    // Zero counts as "no time yet" and keeps the polling alive; the first non-zero answer, 1234,
    // is stored and ends it.
    g_linkTimeZero = 0;
    engine.PollRecordingTimeZero();
    EXPECT_TRUE(link.timeZeroPolling);
    EXPECT_FALSE(link.timeZeroReceived);
    g_linkTimeZero = 1234;
    engine.PollRecordingTimeZero();
    EXPECT_FALSE(link.timeZeroPolling);
    EXPECT_TRUE(link.timeZeroReceived);
    EXPECT_EQ(link.timeZero, 1234u);

    // With camera 1 first, the 99 from source 0 is dropped and 1234 stays; once camera 0 is first
    // again the same call overwrites it.
    SetFirstActiveCamera(1);
    engine.StoreRecordingTimeZero(99);
    EXPECT_EQ(link.timeZero, 1234u);
    SetFirstActiveCamera(0);
    engine.StoreRecordingTimeZero(99);
    EXPECT_EQ(link.timeZero, 99u);
    link.SetModuleQueries(nullptr, nullptr);
}

TEST_F(EngineRunState, CameraRateOfSourceZeroClearsTheLink)
{
    AcquisitionLink& link = GetAcquisitionLink();
    link.timeZero = 5;
    link.timeZeroReceived = link.fileNamePolling = link.timeZeroPolling = true;
    engine.SetCameraFrameRate(25);
    EXPECT_EQ(link.timeZero, 0u);
    EXPECT_FALSE(link.timeZeroReceived || link.fileNamePolling || link.timeZeroPolling);
}

TEST_F(EngineRunState, AcquisitionSendNeedsEveryCondition)
{
    FakeRecorder* rec = FakeRecorderOf(engine);
    GetAcquisitionLink().wordCount = 4;
    engine.SetSourceType(1);
    engine.SetArmed(true);
    // Armed, the files wait for the acquisition system's start: no frame of
    // them is recorded, and none sends.
    rec->filesOpen = true;
    EXPECT_FALSE(engine.IsAcquisitionSendDue());
    // From here every condition holds. Each step below breaks one and restores it before the next,
    // so a false result has a single cause.
    rec->running = rec->started = rec->frameWriting = true;
    EXPECT_TRUE(engine.IsAcquisitionSendDue());
    engine.SetRemoteLinesOff(true);
    EXPECT_FALSE(engine.IsAcquisitionSendDue());
    engine.SetRemoteLinesOff(false);
    GetAcquisitionLink().wordCount = 0;
    EXPECT_FALSE(engine.IsAcquisitionSendDue());
    GetAcquisitionLink().wordCount = 4;
    engine.SetSourceType(0);
    EXPECT_FALSE(engine.IsAcquisitionSendDue());
    EXPECT_EQ(engine.GetRecordingSettings().sourceType, 0);
    engine.SetSourceType(1);
    // A paused recording sends no event words.
    rec->paused = true;
    EXPECT_FALSE(engine.IsAcquisitionSendDue());
    rec->paused = false;
    // The frame that ends the recording is not written.
    rec->frameWriting = false;
    EXPECT_FALSE(engine.IsAcquisitionSendDue());
}

TEST_F(EngineRunState, StopAndStartTouchNoticesByOutputMode)
{
    FakeRecorder* rec = FakeRecorderOf(engine);
    for (int mode = 0; mode <= 6; ++mode) {
        // In modes 2, 4, 5 and 6 a start clears the stop notice and a stop clears the start
        // notice. In modes 0, 1 and 3 both stay as they were, which is why the flags are set to
        // true again on each pass.
        const bool noticeMode = mode == 2 || mode == 4 || mode == 5 || mode == 6;
        engine.SetOutputMode(mode);
        GetRecordingNoticeFlags() = {true, true};
        engine.SetStopNoticeFlag(true);
        engine.RequestRemoteStart();
        EXPECT_TRUE(engine.IsStartRequested());
        EXPECT_EQ(GetRecordingNoticeFlags().stopNotice, !noticeMode) << mode;
        EXPECT_EQ(engine.GetStopNoticeFlag(), !noticeMode) << mode;
        engine.SetRecordingRequest(true);
        engine.StopRecording();
        EXPECT_FALSE(engine.GetRecordingSettings().recordingRequest);
        EXPECT_EQ(GetRecordingNoticeFlags().startNotice, !noticeMode) << mode;
    }
    // The log runs on through the loop: seven modes, one call for each pass.
    EXPECT_EQ(RecorderLog().clearStartedAndPaused, 7);
    // Only a client-mode recorder takes the stop stamp.
    engine.StopRecordingAt(500);
    EXPECT_NE(engine.GetStopStamp(), 500);
    rec->clientMode = true;
    engine.StopRecordingAt(500);
    EXPECT_EQ(engine.GetStopStamp(), 500);
}

TEST_F(EngineRunState, CloseClearsBoardFlagsOnlyWhenNotRecording)
{
    FakeIoBoard board;
    board.running = true;
    SetEngineIoBoard(&board);
    FakeRecorderOf(engine)->filesOpen = true;
    engine.CloseRecordingFiles();
    // Open files protect the board's output state, yet the recorder is still asked to close; hence
    // two closeFiles calls below but only one clear.
    EXPECT_EQ(board.clearedOutputState, 0);
    FakeRecorderOf(engine)->filesOpen = false;
    engine.CloseRecordingFiles();
    EXPECT_EQ(board.clearedOutputState, 1);
    EXPECT_EQ(RecorderLog().closeFiles, 2);
    // The board is a local object, so the shared pointer to it must go before the test returns.
    SetEngineIoBoard(nullptr);
}

TEST_F(EngineRunState, DurationAndElapsedOnlyWhileRecording)
{
    FakeRecorder* rec = FakeRecorderOf(engine);
    rec->duration = 12.5;
    rec->elapsed = 3.0;
    // The fake already holds 12.5, so the zero shows that closed files hide it. Elapsed time needs
    // hasElapsed as well as open files.
    EXPECT_EQ(engine.GetRecordingDuration(), 0.0);
    rec->filesOpen = true;
    EXPECT_EQ(engine.GetRecordingDuration(), 12.5);
    EXPECT_EQ(engine.GetRecordingElapsed(), 0.0);
    rec->hasElapsed = true;
    EXPECT_EQ(engine.GetRecordingElapsed(), 3.0);
}

TEST_F(EngineRunState, OneShotRequestsAndFlags)
{
    // Only switching the freeze on asks for a snapshot; switching it off does not.
    engine.SetFreezeFrame(false);
    EXPECT_FALSE(engine.IsSnapshotRequested());
    engine.SetFreezeFrame(true);
    EXPECT_TRUE(engine.IsFrozen());
    EXPECT_TRUE(engine.IsSnapshotRequested());

    // The range is 1 to 6. Numbers 0 and 7 lie just outside it: setting them has no visible effect
    // and they read as false.
    for (int n = 0; n <= 7; ++n)
        engine.SetCalibrationSnapshotRequest(n, true);
    for (int n = 0; n <= 7; ++n)
        EXPECT_EQ(engine.GetCalibrationSnapshotRequest(n), n >= 1 && n <= 6) << n;
    engine.SetCalibrationSnapshotRequest(4, false);
    EXPECT_FALSE(engine.GetCalibrationSnapshotRequest(4));

    engine.SetTriggerMode(true);
    EXPECT_TRUE(engine.IsTriggered());
    EXPECT_EQ(engine.GetFirstFrameNumber(), 1);
    EXPECT_EQ(RecorderLog().restartTiming, 1);

    engine.SetMagnifierPoint(12, 34);
    int32_t x, y;
    engine.GetMagnifierPoint(x, y);
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 34);
}

}  // namespace
