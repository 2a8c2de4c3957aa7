// SourceEngine: run-state flags, recording stop and close, and the
// acquisition-system link.
#include <QFileInfo>

#include "platform/PostMessage.h"
#include "platform/TickClock.h"
#include "engine/SourceEngine.h"

namespace {
// Output modes in which starting and stopping a recording touch the shared
// notice flags.
bool IsNoticeMode(int32_t mode) { return mode == 2 || mode == 4 || mode == 5 || mode == 6; }
constexpr int kFileNameReceived = platform::WM_USER + 14;
constexpr int kTimeZeroReceived = platform::WM_USER + 15;
}  // namespace

void SourceEngine::SetSourceType(int32_t type)
{
    sourceType_ = type;
    recording_.sourceType = type;
}

void SourceEngine::SetSourceIndex(int32_t index)
{
    sourceIndex_ = index;
    workspace_.SetSourceIndex(index);
    markerTracker_.SetSourceIndex(index);
    AttachTrackerFrames();
}

void SourceEngine::StartLinkPolling()
{
    if (!IsFirstActiveCamera())
        return;
    AcquisitionLink& link = GetAcquisitionLink();
    link.timeZeroReceived = false;
    if (link.kind == 1) {
        link.fileNamePolling = true;
        link.timeZeroPolling = true;
        link.ClearWordRing();
    }
}

void SourceEngine::SetArmed(bool armed)
{
    run_.armed = armed;
    recording_.armed = armed;
    StartLinkPolling();
    if (!armed) {
        platform::CSLock guard(lock_);
        AcquisitionLink& link = GetAcquisitionLink();
        if (link.timeZero != 0)
            link.timeZeroReceived = true;
    }
}

void SourceEngine::SetArmedFlag(bool armed)
{
    run_.armed = armed;
    recording_.armed = armed;
    GetRecordingNoticeFlags().startNotice = !armed;
}

void SourceEngine::SetTriggerMode(bool on)
{
    run_.triggered = on;
    run_.restartFrameNumber = file_.currentFrameNumber;
    run_.restartFrameTime = cameraTime_;
    run_.timingChanged = true;
    run_.firstFrameNumber = 1;
    if (recorder_)
        recorder_->RestartTiming();
}

void SourceEngine::SetFreezeFrame(bool on)
{
    run_.freeze = on;
    if (on)
        run_.snapshotRequest = true;
}

void SourceEngine::SetCalibrationSnapshotRequest(int32_t n, bool on)
{
    if (n >= 1 && n <= int32_t(run_.calibrationSnapshot.size()))
        run_.calibrationSnapshot[size_t(n - 1)] = on;
}

bool SourceEngine::GetCalibrationSnapshotRequest(int32_t n) const
{
    return n >= 1 && n <= int32_t(run_.calibrationSnapshot.size()) && run_.calibrationSnapshot[size_t(n - 1)];
}

bool SourceEngine::IsAcquisitionSendDue() const
{
    // A paused recording sends no event words.
    // The words of a frame the recording writes: while armed the files are
    // open long before the acquisition system starts the recording, and the
    // frame that ends it is not recorded either; none of those makes an entry.
    return sourceType_ == 1 && run_.armed && !run_.remoteLinesOff && recorder_ && recorder_->IsFrameWriting() &&
           !IsPauseInEffect() &&
           GetAcquisitionLink().wordCount > 0;
}

bool SourceEngine::IsLiveCoordinateSending() const
{
    return sourceType_ == 1 && !run_.armed && source_.sendingCoords == 1 && GetAcquisitionLink().wordCount > 0;
}

void SourceEngine::PollRecordingFileName()
{
    AcquisitionLink& link = GetAcquisitionLink();
    if (!link.fileNamePolling)
        return;
    linkFileName_.fill('\0');
    if (!link.QueryRecordingFileName(linkFileName_.data(), int32_t(linkFileName_.size())) ||
        linkFileName_[0] == '\0')
        return;
    link.fileNamePolling = false;
    platform::PostMessage(notifyWindow_, kFileNameReceived, 0, 0);
}

void SourceEngine::PollRecordingTimeZero()
{
    AcquisitionLink& link = GetAcquisitionLink();
    if (!link.timeZeroPolling)
        return;
    const uint64_t t = link.QueryRecordingTimeZero();
    if (t == 0)
        return;
    link.timeZeroReceived = true;
    if (IsFirstActiveCamera())
        link.timeZero = t;
    link.timeZeroPolling = false;
    platform::PostMessage(notifyWindow_, kTimeZeroReceived, 0, 0);
}

void SourceEngine::StoreRecordingTimeZero(uint64_t t)
{
    if (IsFirstActiveCamera())
        GetAcquisitionLink().timeZero = t;
}

void SourceEngine::StopRecordingAt(int64_t stamp)
{
    recording_.recordingRequest = false;
    if (remoteStep_.clientMode) {
        // A stamped recording ends on the first frame taken at or after the
        // stop: the frames before it are still written, that one is not. A
        // start still waiting for its frame is given up (its files hold
        // nothing and are closed by the caller).
        stopStamp_ = stamp;
        run_.startRequest = false;
        if (recorder_ && (recorder_->IsRunning() || recorder_->IsStarted()))
            remoteStep_.stopPending = true;
        else if (remoteStep_.localCommands)
            remoteStep_.clientMode = remoteStep_.localCommands = false;
    } else if (recorder_) {
        if (recorder_->IsClientMode())
            stopStamp_ = stamp;
        recorder_->ClearStartedAndPaused();
    }
    if (IsNoticeMode(source_.outputMode))
        GetRecordingNoticeFlags().startNotice = false;
}

void SourceEngine::StopRecording() { StopRecordingAt(platform::PerfCounter()); }

void SourceEngine::CloseRecordingFiles()
{
    EngineIoBoard* board = GetEngineIoBoard();
    if (!IsRecording() && board && board->IsRunning())
        board->ClearOutputStateFlags();
    if (recorder_)
        recorder_->CloseFiles();
    recording_.names.ResetNames();
}

void SourceEngine::RequestRemoteStart()
{
    if (IsNoticeMode(source_.outputMode)) {
        GetRecordingNoticeFlags().stopNotice = false;
        run_.stopNotice = false;
    }
    run_.startRequest = true;
}

double SourceEngine::GetRecordingDuration() const
{
    return IsRecording() ? recorder_->GetDuration() : 0.0;
}

double SourceEngine::GetRecordingElapsed() const
{
    return IsRecording() && recorder_->HasElapsedTime() ? recorder_->GetElapsed() : 0.0;
}
