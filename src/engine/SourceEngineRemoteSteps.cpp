// SourceEngine: remote recording while the source is armed. On every frame
// the engine decides whether the acquisition system's start, pause, resume
// or stop takes effect on this frame: in client mode from the commands'
// stamps, in line mode from the card's record and pause lines. The
// clock-aligned forms turn the frame's camera time into a counter value
// (the camera clock measurement) and act on the first frame at or after
// the command's stamp; the immediate forms act on the frame that sees it.
#include "engine/SourceEngine.h"
#include "app/ZorvLog.h"
#include "platform/TickClock.h"
#include "sync/AcquisitionLink.h"

namespace {
constexpr uint16_t kRecordLine = 2, kPauseLine = 1;
}  // namespace

// ---- Time tests -------------------------------------------------------------

bool SourceEngine::IsStartTimeReached()
{
    if (!CameraTimeReaches(remoteStep_.startStamp))
        return false;
    remoteStep_.startFrame = GetCurrentFrameNumber();
    remoteStep_.frameCount = remoteStep_.previousFrameCount = 1;
    return true;
}

void SourceEngine::TestLineEdge(EngineIoBoard::LineEdge edge, bool& reached)
{
    EngineIoBoard* board = GetEngineIoBoard();
    reached = CameraTimeReaches(board ? board->GetLineEdgeStamp(edge) : 0);
    if (reached || !recorder_)
        return;
    // Not yet: the recorder sees the line at its old level again, so the
    // next frame finds the same edge.
    const bool record = edge == EngineIoBoard::LineEdge::RecordRising || edge == EngineIoBoard::LineEdge::RecordFalling;
    if (record) {
        remoteStep_.recordLevel = !remoteStep_.recordLevel;
        recorder_->UpdateLineB(remoteStep_.recordLevel);
    } else {
        remoteStep_.pauseLevel = !remoteStep_.pauseLevel;
        recorder_->UpdateLineA(remoteStep_.pauseLevel);
    }
}

void SourceEngine::TestRecordLineRising(bool& reached)
{
    TestLineEdge(EngineIoBoard::LineEdge::RecordRising, reached);
    if (reached) {
        remoteStep_.startFrame = GetCurrentFrameNumber();
        remoteStep_.frameCount = remoteStep_.previousFrameCount = 1;
    }
}

void SourceEngine::TestRecordLineFalling(bool& reached) { TestLineEdge(EngineIoBoard::LineEdge::RecordFalling, reached); }

void SourceEngine::TestPauseLineRising(bool& reached) { TestLineEdge(EngineIoBoard::LineEdge::PauseRising, reached); }

void SourceEngine::TestPauseLineFalling(bool& reached) { TestLineEdge(EngineIoBoard::LineEdge::PauseFalling, reached); }

// ---- Pause and resume ---------------------------------------------------------

void SourceEngine::PauseRecordingAtStamp(int64_t stamp)
{
    if (!recorder_)
        return;
    if (remoteStep_.clientMode) {
        // A resume still waiting goes first: it holds the earlier stamp.
        SetPauseStamp(stamp);
        remoteStep_.pausePending = true;
        commandedPause_ = 1;
        return;
    }
    recorder_->Pause();
}

void SourceEngine::ResumeRecordingAtStamp(int64_t stamp)
{
    if (!recorder_)
        return;
    if (remoteStep_.clientMode) {
        SetResumeStamp(stamp);
        remoteStep_.resumePending = true;
        commandedPause_ = 0;
        return;
    }
    recorder_->Resume();
}

void SourceEngine::PauseRecordingNow() { PauseRecordingAtStamp(platform::PerfCounter()); }

void SourceEngine::ResumeRecordingNow() { ResumeRecordingAtStamp(platform::PerfCounter()); }

// ---- The program's stamped commands ----------------------------------------

void SourceEngine::RequestRecordingStartAt(int64_t stamp)
{
    if (!recorder_)
        return;
    if (sourceType_ != 1) {
        // A file's frames are stepped by the playback clock, all sources
        // together: its recording starts on the next step.
        recorder_->Start();
        return;
    }
    remoteStep_.pausePending = remoteStep_.resumePending = remoteStep_.stopPending = false;
    commandedPause_ = -1;
    SetRemoteClientMode(true);
    remoteStep_.localCommands = true;
    SetStartStamp(stamp);
    RequestRemoteStart();
}

bool SourceEngine::HasWaitingCommands() const
{
    return remoteStep_.clientMode && (run_.startRequest || remoteStep_.pausePending || remoteStep_.resumePending ||
                                      remoteStep_.stopPending);
}

void SourceEngine::EndStampedStop()
{
    remoteStep_.stopPending = remoteStep_.pausePending = remoteStep_.resumePending = false;
    commandedPause_ = -1;
    recorder_->ClearStartedAndPaused();
    // The program's own commands end with their recording; an acquisition
    // client's stay for its next one.
    if (remoteStep_.localCommands) {
        remoteStep_.clientMode = false;
        remoteStep_.localCommands = false;
    }
}

bool SourceEngine::ActOnReachedCommands(bool aligned)
{
    RemoteStepState& r = remoteStep_;
    // A pause and the resume after it may both wait; each acts on the first
    // frame at or after its own stamp, the earlier first.
    for (bool acted = false;;) {
        const bool pauseFirst = r.pausePending && (!r.resumePending || pauseStamp_ <= resumeStamp_);
        const bool resumeFirst = r.resumePending && !pauseFirst;
        const int64_t stamp = pauseFirst ? pauseStamp_ : resumeFirst ? resumeStamp_ : 0;
        if (r.stopPending && ((!pauseFirst && !resumeFirst) || stopStamp_ <= stamp)) {
            if (aligned && !IsStopTimeReached())
                return acted;
            EndStampedStop();
            return true;
        }
        if (!pauseFirst && !resumeFirst) {
            commandedPause_ = -1;
            return acted;
        }
        if (aligned && !(pauseFirst ? IsPauseTimeReached() : IsResumeTimeReached()))
            return acted;
        if (pauseFirst) {
            r.pausePending = false;
            if (!recorder_->IsPaused())
                recorder_->Pause();
        } else {
            r.resumePending = false;
            if (recorder_->IsPaused())
                recorder_->Resume();
        }
        if (!r.pausePending && !r.resumePending)
            commandedPause_ = -1;
        acted = true;
    }
}

void SourceEngine::ActOnWaitingCommandsAtStop()
{
    if (!recorder_ || !HasWaitingCommands())
        return;
    const char* what = run_.startRequest            ? "start"
                       : remoteStep_.stopPending    ? "stop"
                       : remoteStep_.pausePending   ? "pause"
                                                    : "resume";
    ZORV_LOG("C147", "Source %d: the camera gave no frame at or after the %s command's time; the command acted when "
             "the frames stopped", int(sourceIndex_ + 1), what);
    if (run_.startRequest) {
        // The recording begins with the camera's next frame, should one come.
        run_.startRequest = false;
        StartStampedRecording(cameraTime_, GetCurrentFrameNumber());
    }
    if (!recorder_->IsRunning() && !recorder_->IsStarted())
        return;
    if (!ActOnReachedCommands(false) || recorder_->IsStarted())
        return;
    // Stopped: no further frame ends the recording, so it ends here.
    if (recorder_->IsRunning())
        recorder_->EndFrameIfStopping();
    else
        CloseRecordingFiles();
}

// ---- The steps ----------------------------------------------------------------

void SourceEngine::RemoteStepClientForm(bool aligned, bool& startNow)
{
    if (run_.startRequest) {
        if (aligned && sourceIndex_ == 0 && !remoteStep_.localCommands) {
            AcquisitionLink& link = GetAcquisitionLink();
            link.timeZeroReceived = false;
            if (link.kind.load() == kLinkDeviceModule)
                StartLinkPolling();
        }
        if (!IsRecordingActive() && (!aligned || IsStartTimeReached())) {
            startNow = true;
            run_.startRequest = false;
        }
        return;
    }
    if (!recorder_ || (!IsRecordingActive() && !recorder_->IsStarted()))
        return;
    ActOnReachedCommands(aligned);
}

void SourceEngine::RemoteStepLines(bool aligned, bool& startNow, int32_t& startFrame)
{
    if (!recorder_ || run_.remoteLinesOff)
        return;
    EngineIoBoard* board = GetEngineIoBoard();
    // With the equipment ignoring the remote lines they read as low.
    const uint16_t word = (run_.equipmentCode & 2) || !board ? 0 : board->ReadInputWord();
    remoteStep_.recordLevel = (word & kRecordLine) != 0;
    remoteStep_.pauseLevel = (word & kPauseLine) != 0;
    recorder_->UpdateLineB(remoteStep_.recordLevel);
    recorder_->UpdateLineA(remoteStep_.pauseLevel);
    const RecorderLineEdges edges = recorder_->GetLineEdges();
    if (!recorder_->IsFilesOpen())
        return;
    bool reached = true;
    if (IsRecordingActive()) {
        if (edges.bFalling) {
            if (aligned)
                TestRecordLineFalling(reached);
            if (reached) {
                StopRecording();
                ClearTracks(true);
            }
        } else if (edges.aRising) {
            if (aligned)
                TestPauseLineRising(reached);
            if (reached)
                PauseRecordingNow();
        } else if (edges.aFalling) {
            if (aligned)
                TestPauseLineFalling(reached);
            if (reached)
                ResumeRecordingNow();
        }
        return;
    }
    if (!edges.bRising)
        return;
    if (!aligned) {
        startNow = true;
        startFrame = 0;
        return;
    }
    if (IsFirstActiveCamera() && GetAcquisitionLink().kind.load() == kLinkDeviceModule && run_.armed)
        PollRecordingFileName();
    if (ticksPerCameraSecond_ > 0.0) {
        TestRecordLineRising(reached);
        startNow = reached;
    } else {
        // No camera clock: the start waits, the edge is kept for later.
        remoteStep_.recordLevel = false;
        recorder_->UpdateLineB(false);
    }
}

void SourceEngine::RemoteStepClockAligned(bool& startNow)
{
    int32_t unused = 0;
    // Without a measured camera clock the stamps cannot be placed: the
    // commands act on the next frame.
    if (remoteStep_.clientMode)
        RemoteStepClientForm(HasCameraClock(), startNow);
    else
        RemoteStepLines(true, startNow, unused);
}

void SourceEngine::RemoteStepImmediate(bool& startNow, int32_t& startFrame)
{
    if (remoteStep_.clientMode)
        RemoteStepClientForm(false, startNow);
    else
        RemoteStepLines(false, startNow, startFrame);
}

void SourceEngine::BeginRemoteRecording(double startTime, int32_t startFrame)
{
    ClearTracks(true);
    StartStampedRecording(startTime, startFrame);
}

void SourceEngine::StartStampedRecording(double startTime, int32_t startFrame)
{
    remoteStep_.startTime = startTime;
    remoteStep_.startFrame = startFrame;
    // The acquisition system may end a recording and start the next within
    // one frame: the first is over for the words also when no frame saw it
    // stopped, so the new one's words wait for its own time zero and count
    // from its own first frame.
    EndWordRecording();
    if (recorder_)
        recorder_->Start();
}

void SourceEngine::RunRemoteStep(bool aligned, bool& startNow, int32_t& startFrame)
{
    // The lines are watched while not armed, whatever the program records.
    if (!run_.armed)
        MonitorRemoteLines();
    if (!remoteStep_.clientMode && !run_.armed)
        return;
    if (aligned)
        RemoteStepClockAligned(startNow);
    else
        RemoteStepImmediate(startNow, startFrame);
}

// ---- Arming and manual status bits -------------------------------------------

int32_t SourceEngine::ArmRecorderForRemote()
{
    // Armed, the card's lines drive the recordings.
    remoteStep_ = RemoteStepState();
    commandedPause_ = -1;
    if (EngineIoBoard* board = GetEngineIoBoard(); board && board->IsRunning())
        board->ClearOutputStateFlags();
    if (!recorder_)
        return -1;
    recorder_->SetRemoteArmed(true);
    // A session's track file declares the objects it holds.
    if (IsTimedOutputMode())
        FillRecordedObjectsHeader();
    return recorder_->Arm();
}

int32_t SourceEngine::ResetRecorderForNextRecording()
{
    if (!recorder_)
        return -1;
    if (!recorder_->IsClientMode()) {
        recorder_->SetLocalControl(false);
        recording_.names.ResetNames();
        return -1;
    }
    if (!recorder_->IsArmed() || recorder_->IsFilesOpen())
        return -1;
    if (IsTimedOutputMode())
        FillRecordedObjectsHeader();
    return recorder_->Arm();
}

void SourceEngine::SetManualStatusBits(bool enable, bool first, bool second, bool third)
{
    remote_.manualEnable = enable;
    remote_.manualBits[0] = first;
    remote_.manualBits[1] = second;
    remote_.manualBits[2] = third;
}
