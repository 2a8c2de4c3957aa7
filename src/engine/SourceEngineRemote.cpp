// SourceEngine: the recording start and stop conditions checked on every
// frame, the remote record and pause lines watched while the source is not
// armed, the frame hooks that run the remote steps while it is armed
// (SourceEngineRemoteSteps.cpp), and the status bits written back to the
// I/O board.
#include "engine/SourceEngine.h"
#include "events/ZQM_EventGlobal.h"
#include "platform/PostMessage.h"
#include "settings/RecordingStartStopConditions.h"
#include "sync/DaqmxDigitalDevice.h"

#include <utility>

namespace {
constexpr int kRecordingNotice = platform::WM_USER + 1;
constexpr int kRemoteCommand = platform::WM_USER + 4;
constexpr intptr_t kStopAfterDuration = 7;
constexpr intptr_t kStopAtInput = 8;
constexpr intptr_t kStartAtInput = 9;
constexpr intptr_t kRemoteStart = 0, kRemotePause = 1, kRemoteStop = 2;

// An input event is on while its digital input line is at its active
// state: a line already active when the source is armed starts the
// recording, and a stop line already active when it starts stops it.
bool IsInputEventOn(int32_t index)
{
    const ZQM_InputEvent* input = GetEventRegistry().GetInputEvent(index);
    return input && input->bitNumber >= 0 && GetDaqmxDigitalDevice().IsInputLineActive(input->bitNumber);
}
}  // namespace

void SourceEngine::CheckRecordingConditions(double recordingTime)
{
    // A whole copy: the interface may change the record meanwhile.
    const RecordingStartStopConditions c = CopyRecordingStartStopConditions();
    RecordingNoticeFlags& shared = GetRecordingNoticeFlags();
    // The shared flags are taken by exchange: of several sources' frame
    // threads that see the condition at once, one posts the notice.
    if (IsRecordingActive()) {
        if (c.stopMode == 1 && recordingTime > c.stopDuration) {
            // Point Grey frames of a source recording alone keep their own flag.
            const bool ownFlag = source_.outputMode == 6 && !run_.recordingAllSources;
            const bool posted = ownFlag ? std::exchange(run_.stopNotice, true) : shared.stopNotice.exchange(true);
            if (!posted)
                platform::PostMessage(notifyWindow_, kRecordingNotice, kStopAfterDuration, sourceIndex_);
        } else if (c.stopMode == 2 && !shared.stopNotice.load() && IsInputEventOn(c.stopInput) &&
                   !shared.stopNotice.exchange(true)) {
            platform::PostMessage(notifyWindow_, kRecordingNotice, kStopAtInput, sourceIndex_);
        }
        return;
    }
    // A start condition concerns only an armed source.
    if (!run_.armed)
        return;
    if (c.startMode == 2 && !shared.startNotice.load() && IsInputEventOn(c.startInput) &&
        !shared.startNotice.exchange(true))
        platform::PostMessage(notifyWindow_, kRecordingNotice, kStartAtInput, sourceIndex_);
}

// ---- Remote lines while not armed ---------------------------------------

void SourceEngine::PostOrHoldRemote(bool& waiting, intptr_t command)
{
    if (notifyWindow_) {
        waiting = false;
        platform::PostMessage(notifyWindow_, kRemoteCommand, command, 0);
    } else {
        waiting = true;
    }
}

void SourceEngine::MonitorRemoteLines()
{
    if (run_.remoteLinesOff)
        return;
    RemoteLineState& r = remote_;
    if (run_.equipmentCode & 2) {
        r = RemoteLineState();
        return;
    }
    EngineIoBoard* board = GetEngineIoBoard();
    const uint16_t word = board ? board->ReadInputWord() : 0;
    const bool record = (word & 2) != 0, pause = (word & 1) != 0;
    if (record && !r.recordLine)
        PostOrHoldRemote(r.waitingStart, kRemoteStart);
    if (!record && r.recordLine)
        PostOrHoldRemote(r.waitingStop, kRemoteStop);
    if (pause && !r.pauseLine)
        PostOrHoldRemote(r.waitingPause, kRemotePause);
    r.recordLine = record;
    r.pauseLine = pause;
}

void SourceEngine::DeliverPendingRemoteCommands()
{
    if (run_.remoteLinesOff)
        return;
    RemoteLineState& r = remote_;
    // The recorder takes the levels the held commands left on the lines, so
    // that a line already high is no new edge once the source is armed.
    if (r.waitingStart) {
        r.waitingStart = false;
        if (recorder_)
            recorder_->UpdateLineB(true);
        platform::PostMessage(notifyWindow_, kRemoteCommand, kRemoteStart, 0);
    }
    if (r.waitingStop) {
        r.waitingStop = false;
        if (recorder_)
            recorder_->UpdateLineB(false);
        platform::PostMessage(notifyWindow_, kRemoteCommand, kRemoteStop, 0);
    }
    if (r.waitingPause) {
        r.waitingPause = false;
        if (recorder_)
            recorder_->UpdateLineA(true);
        platform::PostMessage(notifyWindow_, kRemoteCommand, kRemotePause, 0);
    }
}

// ---- Status bits --------------------------------------------------------

void SourceEngine::WriteStatusBits()
{
    if (run_.remoteLinesOff || remote_.manualEnable)
        return;
    EngineIoBoard* board = GetEngineIoBoard();
    if (!board)
        return;
    uint8_t value = 0;
    const bool running = IsRecordingActive(), paused = IsPauseInEffect();
    if (run_.equipmentCode & 1) {
        if (running && !paused)
            value |= 0x40;
    } else {
        if (running)
            value |= 0x40;
        if (paused)
            value |= 0x20;
    }
    if (remote_.manualBits[2])
        value |= 0x10;
    board->WriteOutputByte(value);
}

// ---- The remote part of the frame steps ---------------------------------

void SourceEngine::CameraFrameRemoteHook()
{
    bool startNow = false;
    int32_t unused = 0;
    RunRemoteStep(true, startNow, unused);
    if (startNow) {
        if (run_.armed && !remoteStep_.localCommands)
            BeginRemoteRecording(cameraTime_, remoteStep_.startFrame);
        else
            StartStampedRecording(cameraTime_, remoteStep_.startFrame);
    }
    WriteStatusBits();
}

void SourceEngine::CountedFrameRemoteHook(int32_t& frameCount, int32_t startFrame)
{
    bool startNow = false;
    RunRemoteStep(false, startNow, startFrame);
    if (startNow) {
        if (run_.armed && !remoteStep_.localCommands)
            BeginRemoteRecording(cameraTime_, startFrame);
        else
            StartStampedRecording(cameraTime_, startFrame);
        // The recorder counts this recording's frames from here.
        frameCount = 0;
    }
    if (frameCount < 0)
        frameCount = 0;
    WriteStatusBits();
}

void SourceEngine::LockedFrameRemoteHook(double frameTime, int32_t startFrame)
{
    platform::CSLock guard(lock_);
    if (!run_.armed && !remoteStep_.clientMode) {
        MonitorRemoteLines();
        return;
    }
    bool startNow = false;
    RunRemoteStep(false, startNow, startFrame);
    if (startNow) {
        if (run_.armed && !remoteStep_.localCommands)
            BeginRemoteRecording(frameTime, startFrame);
        else
            StartStampedRecording(frameTime, startFrame);
        // The start and stop conditions count from this frame.
        pipe_.recordingStartTime = frameTime;
    }
}

int32_t SourceEngine::CancelRecording()
{
    // Without a request nothing is cancelled, and the recorder's start is
    // not run again: a recording the record line started would have its
    // counters reset under it.
    if (!recording_.recordingRequest)
        return -1;
    recording_.recordingRequest = false;
    recording_.names.ResetNames();
    // A start still waiting for its stamped frame goes with the request.
    run_.startRequest = false;
    if (remoteStep_.localCommands && !IsRecordingActive())
        remoteStep_.clientMode = remoteStep_.localCommands = false;
    if (recorder_)
        recorder_->ClearStartedAndPaused();
    return 0;
}
