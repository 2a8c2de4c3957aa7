// SourceEngine: one step of a file source's frame thread (the frames the
// shared playback clock asks for) and the processing of one file frame.
#include <algorithm>
#include <cstring>

#include "engine/SourceEngine.h"
#include "engine/SourceEnginePlayback.h"
#include "platform/ByteCodec.h"
#include "platform/PostMessage.h"
#include "settings/AviFrameData.h"
#include "video/VideoSourceTable.h"

namespace {
constexpr int kSnapshotTaken = platform::WM_USER + 19;
}

void SourceEngine::AdvanceFilePlayback()
{
    if (closed_ || !file_.fileLoaded || extractionInProgress_)
        return;
    const int32_t count = file_.frameCount;
    const int32_t transport = GetSharedFilePlayback().transportState;
    if (transport == 1 || transport == 2) {
        // Transport states 1 and 2 jump straight to the requested frame. The value is loaded once,
        // so the range test and the call use the same number even if the clock moves on.
        const int64_t requested = g_RequestedFileFrame.load();
        if (requested >= 0 && requested < count) {
            ProcessFileFrame(int32_t(requested), true);
        } else if (count > 0) {
            // With 100 frames, a request for frame 100 processes frame 99 and cancels the zone
            // sequence events.
            ProcessFileFrame(count - 1, true);
            CancelZoneSequenceEvents();
        }
        return;
    }
    if (transport != 0 && transport != 3)
        return;
    // In states 0 and 3 frames are taken one after another, and a step starts only when the
    // source's own position equals the requested frame.
    if (int64_t(file_.playbackFrame) != g_RequestedFileFrame.load())
        return;
    const int64_t target = g_TargetFileFrame.load();
    if (file_.playbackFrame < target && file_.playbackFrame < count) {
        // Frames are not skipped while catching up, only hidden. With position and request at 10
        // and the target at 13, frames 10, 11 and 12 are processed and the position ends at 13; 11
        // and 12 are shown only if the request has reached them by then.
        while (file_.playbackFrame < count) {
            // The requested frame is read again on every pass: the clock may
            // move on while the source catches up.
            const int64_t requested = g_RequestedFileFrame.load();
            ProcessFileFrame(file_.playbackFrame, int64_t(file_.playbackFrame) == requested);
            ++file_.playbackFrame;
            if (file_.playbackFrame >= g_TargetFileFrame.load())
                break;
        }
        return;
    }
    // No frame is due. The results are signalled all the same, and the last frame is presented
    // again if it was a shown one.
    if (IsMasterSource())
        SignalResultReady();
    if (pipe_.show) {
        if (file_.displayEnabled)
            PresentFrame();
        if (IsMasterSource())
            SignalRenderEvent();
    }
}

std::array<int32_t, 4> SourceEngine::GetRecordingVersion() const
{
    std::array<int32_t, 4> v{};
    // Each word is four bytes, lowest byte first: i = 2 reads bytes 8 to 11.
    for (size_t i = 0; i < 4; ++i)
        v[i] = int32_t(platform::LoadLE32(files_.reservedWords.data() + 4 * i));
    return v;
}

void SourceEngine::ProcessFileFrame(int32_t index, bool show)
{
    if (index < 0 || index >= file_.frameCount)
        return;
    const bool last = index == file_.frameCount - 1;
    // Tested before the flag is set below, so the step that finds the last frame still runs with
    // the recording on and the following call ends it.
    if (pipe_.fileEndReached) {
        // The file's end ends the recording: this frame is its last.
        recording_.recordingRequest = false;
        pipe_.fileEndReached = false;
        if (recorder_)
            recorder_->ClearStartedAndPaused();
    }
    if (file_.playbackState == 3 && recording_.recordingRequest && last)
        pipe_.fileEndReached = true;  // the recording ends with the next step

    pipe_.show = show;
    pipe_.status = show;
    workspace_.drawOverlays = show;  // the trackers draw the marks of shown frames
    // The comparison is with the last frame that was tracked. A step held by the extraction or
    // ended by FreezePath leaves that number alone, so the same index still counts as new next
    // time.
    const bool isNew = index != file_.lastFrameRead;
    if (!pipe_.extractionHold) {
        // Cleared before the read below, so the FFmpeg reader fetches the last frame by its
        // position and not in sequence.
        if (last)
            file_.sequentialRead = false;
        // Must come before the time and number are taken: decoding loads the frame's data record,
        // which the decoder is asked for below.
        if (isNew)
            ShowFileFrame(index, show);

        double frameTime = 0.0;
        int32_t relative = index + 1;
        // Stored frame times win; without one the time follows from the index, so at 25 frames per
        // second index 50 gives 50 * 0.04 = 2 seconds.
        if (file_.readerKind == 0) {
            double stored = 0.0;
            frameTime = files_.mjpeg.HasFrameTimes() &&
                                files_.mjpeg.ReadFrameTime(uint32_t(index), stored) == MjpegAviReader::kDone
                            ? stored
                            : double(index) * files_.framePeriod;
            if (source_.outputMode == 0)
                frameCounter_ = relative;
        } else if (file_.readerKind == 1 && files_.decoder) {
            frameTime = files_.decoder->GetTime();
            relative = files_.decoder->GetFrameNumber();
            if (source_.outputMode == 0 || source_.outputMode == 6)
                frameCounter_ = relative;
            // Stored positions are loaded once per new frame, and not at all when the file is
            // tracked afresh without session data.
            if (isNew && (!file_.retrackAvi || file_.dataFromSessions))
                LoadStoredTrackingData();
        }
        pipe_.relativeNumber = relative;
        file_.currentFrameNumber = relative;
        cameraTime_ = frameTime;
        workspace_.AttachFrame(buffers_.processed.Data());

        if (FreezePath(nullptr, false))
            return;
        ServeBackgroundSnapshot(IsTimedOutputMode());
        // Must run before the subtraction below, as it sets the start time and first frame while a
        // start is pending. If index 40 is the first frame and its number is 41, the recording
        // counts it as 41 - 40 = 1, at time 0.
        FileFrameRemoteHook(frameTime, index);
        if (recorder_ && (recorder_->IsStartPending() || recorder_->IsRunning())) {
            const int32_t number = relative - files_.recordingFirstFrame;
            recorder_->SetFileFrameTime(frameTime - files_.recordingStartTime, number);
            pipe_.displayedNumber = number;
        } else {
            if (recorder_)
                recorder_->SetFileFrameTime(frameTime, relative);
            pipe_.displayedNumber = relative;
        }
        if (show && !IsRecordingActive() && isNew)
            MeasureImageNoise();

        bool track = false;
        // Tracking afresh repeats even for an unchanged index. Otherwise an unchanged frame is
        // tracked only on a reprocess request, which serves one step, or as the last frame of a
        // recording whose request has ended.
        if (file_.retrackAvi && !file_.dataFromSessions) {
            track = true;
        } else if (file_.reprocessFrame) {
            file_.reprocessFrame = false;
            track = true;
        } else if (isNew) {
            file_.reprocessFrame = false;
            track = true;
        } else if (last && !recording_.recordingRequest && IsRecordingActive()) {
            track = true;  // the last frame is recorded too
        }
        if (track) {
            file_.lastFrameRead = index;
            TrackFrame();
            if (IsMasterSource())
                SignalResultReady();
        }
    }
    // Reached during an extraction hold too, but not when FreezePath has ended the step.
    FinishShownFrame();
    UpdateTrackingLost(file_.workingFrameRate);
}

void SourceEngine::FileFrameRemoteHook(double frameTime, int32_t index)
{
    // A file has no remote lines: a recording from it starts on the step
    // after its request, at this frame's time and number.
    if (recorder_ && recorder_->IsStartPending()) {
        // Overwritten on each frame while the start is pending, so the last such frame becomes the
        // origin.
        files_.recordingStartTime = frameTime;
        files_.recordingFirstFrame = index;
    }
}
