// SourceEngine: file playback settings and closing the video file.
#include "engine/SourceEnginePlayback.h"
#include "video/VideoSourceTable.h"

#include <algorithm>

#include "engine/SourceEngine.h"

namespace {
// Holds the one playback state that all file sources share and the SourceEngine methods that
// change it along with each source's own file settings. A play speed and the source's working
// frame rate give the clock's rate, and the rate gives its period in milliseconds. Setting the
// speed alone leaves both as they were until UpdatePlaybackRate runs. Methods that change how a
// frame looks set lastFrameRead to -1, so no frame counts as already read.
SharedFilePlayback g_playback;

// Playback rate for a working rate and a play speed (outside 0..5 the
// nearest speed).
double RateForSpeed(int32_t workingRate, int32_t speed)
{
    speed = std::clamp(speed, 0, 5);
    // Speed 5 ignores the working rate; the others double it per step, so 25 fps at speed 3 gives
    // 25 * 8 = 200.
    if (speed == 5)
        return 200.0;
    return double(workingRate) * double(1 << speed);
}

// The fraction is cut off: 30 fps gives 33 ms. The test for a positive rate avoids dividing by
// zero.
uint32_t PeriodForRate(double rate) { return rate > 0.0 ? uint32_t((1.0 / rate) * 1000.0) : 0u; }
}  // namespace

SharedFilePlayback& GetSharedFilePlayback() { return g_playback; }
int32_t GetFilePlaySpeed() { return g_playback.playSpeed; }
double GetPlaybackRate() { return g_playback.playbackRate; }
uint32_t GetPlaybackPeriod() { return g_playback.playbackPeriod; }

void ResetPlaybackPosition()
{
    g_TargetFileFrame.store(0);
    // A twentieth of the rate is 50 ms of frames: from frame 100 at 40 fps the position becomes
    // 102.
    g_playback.position = double(g_RequestedFileFrame.load()) + GetPlaybackRate() / 20.0;
}

void SourceEngine::ResetSharedPlaybackPosition()
{
    g_RequestedFileFrame.store(0);
    g_playback.position = 0.0;
}

void SourceEngine::SetVideoFilePath(const QString& text, int32_t length)
{
    // A negative length takes the whole text.
    file_.videoFilePath = length >= 0 ? text.left(length) : text;
    file_.hasPath = true;
}

void SourceEngine::SetFileBrightness(float factor)
{
    file_.brightness = std::clamp(factor, kMinFileImageFactor, kMaxFileImageFactor);
    file_.lastFrameRead = -1;
}

void SourceEngine::SetFileContrast(float factor)
{
    file_.contrast = std::clamp(factor, kMinFileImageFactor, kMaxFileImageFactor);
    file_.lastFrameRead = -1;
}

void SourceEngine::SetFilePlaySpeed(int32_t speed)
{
    g_playback.playSpeed = speed;
    file_.refreshRequest = true;
}

void SourceEngine::UpdatePlaybackRate()
{
    g_playback.playbackRate = RateForSpeed(file_.workingFrameRate, g_playback.playSpeed);
    g_playback.playbackPeriod = PeriodForRate(g_playback.playbackRate);
    file_.refreshRequest = true;
}

void SourceEngine::ResetFilePlayback()
{
    // Must come before UpdatePlaybackRate, which reads the speed.
    g_playback.playSpeed = 0;
    file_.refreshRequest = true;
    UpdatePlaybackRate();
    // A loaded file keeps its reader and position.
    if (!file_.fileLoaded) {
        file_.readerKind = -1;
        g_RequestedFileFrame.store(0);
        g_playback.position = 0.0;
        file_.playbackFrame = 0;
    }
    ResetFileDisplaySettings();
}

void SourceEngine::ResetFileDisplaySettings()
{
    file_.sequentialRead = false;
    file_.brightness = 1.0f;
    file_.contrast = 1.0f;
    file_.lastFrameRead = -1;
    file_.playbackState = 1;
    if (file_.fileLoaded)
        file_.workingFrameRate = int32_t(file_.nativeFrameRate);
}

void SourceEngine::RequestFileFrameRefresh()
{
    file_.sequentialRead = false;
    file_.lastFrameRead = -1;
}

void SourceEngine::CloseVideoFile(bool forgetPath)
{
    // Without a loaded file the path stays, even with forgetPath set, but the readers are still
    // released.
    if (file_.hasPath && file_.fileLoaded) {
        file_.fileLoaded = false;
        if (forgetPath) {
            file_.videoFilePath.clear();
            file_.hasPath = false;
        }
        file_.sessionIndex = -1;
        file_.readerKind = -1;
    }
    // The readers, the data-stream objects and the file image belong to the
    // loaded file; none of them outlives it.
    ReleaseFileReaders();
}

void SourceEngine::ResetEventsForReplay()
{
    CancelZoneSequenceEvents();
    ResetEventsAndOutputs();
}
